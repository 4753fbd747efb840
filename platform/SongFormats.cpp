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

// What one walk over an AIFF or AIFC file's chunks finds: the rate its COMM chunk stores (0 when none
// reads) and whether it has a sound chunk. The stream is left where it was.
struct AiffChunks
{
    double rate = 0.0;
    bool hasSound = false;
};

AiffChunks walkAiffChunks (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    AiffChunks found;
    bool rateRead = false;
    char id[4];
    if (stream.read (id, 4) == 4 && std::memcmp (id, "FORM", 4) == 0)
    {
        stream.readIntBigEndian();
        if (stream.read (id, 4) == 4 && (std::memcmp (id, "AIFF", 4) == 0 || std::memcmp (id, "AIFC", 4) == 0))
        {
            // A few dozen chunks at most in any real file.
            for (int chunk = 0; chunk < 64 && ! (rateRead && found.hasSound) && ! stream.isExhausted(); ++chunk)
            {
                if (stream.read (id, 4) != 4)
                    break;
                const auto size = (juce::int64) (juce::uint32) stream.readIntBigEndian();
                const auto next = stream.getPosition() + size + (size & 1);
                if (std::memcmp (id, "SSND", 4) == 0)
                {
                    found.hasSound = true;
                }
                else if (std::memcmp (id, "COMM", 4) == 0 && size >= 18 && ! rateRead)
                {
                    // The first COMM that can hold a rate is the one: a damaged one gives none.
                    rateRead = true;
                    juce::uint8 b[18];
                    if (stream.read (b, 18) == 18)
                    {
                        const int exponent = ((b[8] & 0x7f) << 8 | b[9]) - 16383;
                        juce::uint64 mantissa = 0;
                        for (int i = 10; i < 18; ++i)
                            mantissa = (mantissa << 8) | b[i];
                        if ((b[8] & 0x80) == 0 && mantissa != 0 && exponent > 0 && exponent < 64)
                            found.rate = std::ldexp ((double) mantissa, exponent - 63);
                    }
                }
                if (! (rateRead && found.hasSound) && ! stream.setPosition (next))
                    break;
            }
        }
    }
    stream.setPosition (start);
    if (! std::isfinite (found.rate))
        found.rate = 0.0;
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
        const auto chunks = walkAiffChunks (*stream);
        if (! chunks.hasSound)
        {
            if (deleteStreamIfOpeningFails)
                delete stream;
            return nullptr;
        }
        const auto rate = chunks.rate;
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
    return walkAiffChunks (stream).rate;
}

void registerSongFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new GuardedWavFormat(), true);
    formats.registerFormat (new ExactRateAiffFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new FfmpegAudioFormat(), false);
}
} // namespace ks
