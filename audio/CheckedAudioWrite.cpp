#include "audio/CheckedAudioWrite.h"

#include <algorithm>
#include <memory>

namespace ks
{
namespace
{
struct WriteRecord
{
    bool failed = false;
    juce::int64 end = 0;  // furthest position written
};

// The stream the writer owns and deletes when it finishes. The file stream stays with us, so that it can
// be flushed and checked after the writer is gone; refused writes and seeks are remembered, and a short
// write at the last flush shows up as a file shorter than the furthest position written.
class CheckingStream : public juce::OutputStream
{
public:
    CheckingStream (juce::FileOutputStream& s, WriteRecord& r) : stream (s), record (r) {}

    bool write (const void* data, size_t numBytes) override
    {
        const auto ok = stream.write (data, numBytes);
        record.failed = record.failed || ! ok;
        record.end = std::max (record.end, stream.getPosition());
        return ok;
    }

    bool setPosition (juce::int64 position) override
    {
        const auto ok = stream.setPosition (position);
        record.failed = record.failed || ! ok;
        return ok;
    }

    juce::int64 getPosition() override { return stream.getPosition(); }
    void flush() override { stream.flush(); }

private:
    juce::FileOutputStream& stream;
    WriteRecord& record;
};
} // namespace

bool writeAudioCompletely (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                           double rate, int qualityOptionIndex, const std::function<bool()>& stop)
{
    if (audio.getNumChannels() <= 0 || audio.getNumSamples() <= 0 || ! (rate > 0.0))
        return false;

    WriteRecord record;
    bool ok = false;
    {
        // The stream appends, so a leftover file of that name must go first.
        if (file.exists() && ! file.deleteFile())
            return false;
        juce::FileOutputStream stream (file, 16384);
        if (! stream.openedOk())
            return false;

        auto checking = std::make_unique<CheckingStream> (stream, record);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (checking.get(), rate, (unsigned int) audio.getNumChannels(), 24, {},
                                    qualityOptionIndex));
        if (writer == nullptr)
            return false;
        checking.release();  // the writer owns it now

        constexpr int block = 1 << 16;
        ok = true;
        for (int from = 0; ok && from < audio.getNumSamples(); from += block)
        {
            if (stop != nullptr && stop())
                ok = false;
            else
                ok = writer->writeFromAudioSampleBuffer (audio, from, std::min (block, audio.getNumSamples() - from));
        }
        writer.reset();  // finishes the stream: the last frames, the header rewrite, a flush
        stream.flush();
        ok = ok && ! record.failed && stream.getStatus().wasOk();
    }
    return ok && record.end > 0 && file.getSize() == record.end;
}
} // namespace ks
