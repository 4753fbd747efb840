#include "platform/SongFormats.h"
#include "platform/FfmpegAudioFormat.h"

#include <cmath>

namespace ks
{
namespace
{
// The framework's WAV and AIFF readers copy a frame at a time through a 5760-byte buffer and loop for ever
// on a frame larger than that (a damaged header's thousands of channels): no song has more than 64
// channels of at most 64 bits.
juce::AudioFormatReader* refuseHugeFrames (juce::AudioFormatReader* reader, juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (reader == nullptr || (reader->numChannels <= 64 && reader->bitsPerSample <= 64))
        return reader;
    reader->input = nullptr; // the stream stays the caller's, as after any failed open
    delete reader;
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}

class GuardedWavFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        return refuseHugeFrames (juce::WavAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails), stream,
                                 deleteStreamIfOpeningFails);
    }
    using juce::WavAudioFormat::createReaderFor;
};

bool hasSoundChunk (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    bool found = false;
    char id[4];
    if (stream.read (id, 4) == 4 && std::memcmp (id, "FORM", 4) == 0)
    {
        stream.readIntBigEndian();
        if (stream.read (id, 4) == 4 && (std::memcmp (id, "AIFF", 4) == 0 || std::memcmp (id, "AIFC", 4) == 0))
            for (int chunk = 0; chunk < 64 && ! stream.isExhausted(); ++chunk)
            {
                if (stream.read (id, 4) != 4)
                    break;
                const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();
                if (std::memcmp (id, "SSND", 4) == 0)
                {
                    found = true;
                    break;
                }
                if (! stream.setPosition (stream.getPosition() + size + (size & 1)))
                    break;
            }
    }
    stream.setPosition (start);
    return found;
}

// The framework's AIFF reader keeps only the whole hertz of the stored rate; this one keeps all of it.
class ExactRateAiffFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (stream == nullptr)
            return nullptr;
        // Without a sound chunk the framework's reader trusts the header's frame count and reads from a
        // position it never set.
        if (! hasSoundChunk (*stream))
        {
            if (deleteStreamIfOpeningFails)
                delete stream;
            return nullptr;
        }
        const auto rate = readAiffSampleRate (*stream);
        auto* reader = refuseHugeFrames (juce::AiffAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails), stream,
                                         deleteStreamIfOpeningFails);
        if (reader != nullptr && rate > 0 && std::abs (rate - reader->sampleRate) < 1.0)
            reader->sampleRate = rate;
        return reader;
    }
    using juce::AiffAudioFormat::createReaderFor;
};
} // namespace

double readAiffSampleRate (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    double rate = 0;
    char id[4];
    if (stream.read (id, 4) == 4 && std::memcmp (id, "FORM", 4) == 0)
    {
        stream.readIntBigEndian();
        if (stream.read (id, 4) == 4 && (std::memcmp (id, "AIFF", 4) == 0 || std::memcmp (id, "AIFC", 4) == 0))
        {
            // Walk the chunks up to COMM; a few dozen at most in any real file.
            for (int chunk = 0; chunk < 64 && ! stream.isExhausted(); ++chunk)
            {
                if (stream.read (id, 4) != 4)
                    break;
                const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();
                const auto next = stream.getPosition() + size + (size & 1);
                if (std::memcmp (id, "COMM", 4) == 0 && size >= 18)
                {
                    juce::uint8 b[18];
                    if (stream.read (b, 18) == 18)
                    {
                        const int exponent = ((b[8] & 0x7f) << 8 | b[9]) - 16383;
                        juce::uint64 mantissa = 0;
                        for (int i = 10; i < 18; ++i)
                            mantissa = (mantissa << 8) | b[i];
                        if ((b[8] & 0x80) == 0 && mantissa != 0 && exponent > 0 && exponent < 64)
                            rate = std::ldexp ((double) mantissa, exponent - 63);
                    }
                    break;
                }
                if (! stream.setPosition (next))
                    break;
            }
        }
    }
    stream.setPosition (start);
    return std::isfinite (rate) ? rate : 0.0;
}

void registerSongFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new GuardedWavFormat(), true);
    formats.registerFormat (new ExactRateAiffFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new FfmpegAudioFormat(), false);
}
} // namespace ks
