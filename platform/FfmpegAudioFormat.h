#pragma once

#include "platform/SongFormats.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace ks
{
// Reads every song file that the framework's own readers do not take (MP3, M4A/AAC, CAF, Opus, ...)
// through FFmpeg's libraries. Gapless: encoder delay and padding are not part of the audio. Reading only.
// Only the listed containers are opened, never a playlist, and nothing besides the file itself; a stream
// that names more than 64 channels is refused; a read stops when its thread or pool job is asked to exit.
// When decoding ends before the counted length, the reader lowers lengthInSamples to what it decoded.
// While one lives on a thread, FFmpeg reads on that thread stop once the flag is set.
class ScopedReadCancel
{
public:
    explicit ScopedReadCancel (const std::atomic<bool>* flag) noexcept;
    ~ScopedReadCancel();
    ScopedReadCancel (const ScopedReadCancel&) = delete;
    ScopedReadCancel& operator= (const ScopedReadCancel&) = delete;

private:
    const std::atomic<bool>* previous;
};

// Its readers name the stream's codec under this key of their metadata ("mp3", "aac", ...).
inline constexpr const char* ffmpegCodecKey = "codec";

// Decoding an MP3 stream in contiguous pieces at once, each on a decoder of its own that starts a few
// frames early and drops what they give, once its state is that of a decoder that read on from the start.
// A clean stream gives the same samples as one reader read from start to end.
enum class Mp3Pieces
{
    decoded,   // every sample of [0, length) written
    declined,  // not plainly clean (a packet that gives no samples or other than its length, trimming
               // inside the stream, a decoder that never caught up) or a thread could not start: read it
               // the ordinary way; what was written means nothing
    cancelled  // the cancel flag was raised
};

// Writes samples [0, length) of the file's first numChannels channels to channels[c][0 ... length), as
// the reader decodes them, in up to the given number of pieces (the calling thread decodes one of them).
Mp3Pieces decodeMp3InPieces (const juce::File& file, int numChannels, juce::int64 length, float* const* channels,
                             int pieces, const std::atomic<bool>* cancel = nullptr);

class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace ks
