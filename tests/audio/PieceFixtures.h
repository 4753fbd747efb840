#pragma once

// What the tests of the pieced decoders compare: a song read by one reader from start to end, against the
// pieces, sample for sample.

#include "audio/SongFixtures.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>

namespace ks::test
{
// The programme with a little noise, so that the frames are not all alike (and lean on their reservoir).
inline juce::AudioBuffer<float> noisyProgramme (int channels, int n, double rate, int seed)
{
    auto b = makeProgramme (channels, n, rate, 0.5f, 1000);
    juce::Random random (seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.addSample (c, i, 0.05f * (random.nextFloat() * 2 - 1));
    return b;
}

// A reader's samples from start to end, in the loader's blocks of 65536 samples.
inline juce::AudioBuffer<float> readInLoaderBlocks (juce::AudioFormatReader* reader, int channels, juce::int64 length)
{
    juce::AudioBuffer<float> b (channels, (int) length);
    b.clear();
    if (reader == nullptr)
        return {};
    for (juce::int64 done = 0; done < length; done += 1 << 16)
    {
        float* at[2] = {};
        for (int c = 0; c < channels; ++c)
            at[c] = b.getWritePointer (c) + done;
        reader->read (at, channels, done, (int) std::min<juce::int64> (1 << 16, length - done));
    }
    return b;
}

inline ::testing::AssertionResult sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return ::testing::AssertionFailure() << a.getNumChannels() << " x " << a.getNumSamples() << " against "
                                             << b.getNumChannels() << " x " << b.getNumSamples();
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (std::memcmp (a.getReadPointer (c) + i, b.getReadPointer (c) + i, sizeof (float)) != 0)
                    return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << a.getSample (c, i)
                                                         << " against " << b.getSample (c, i);
    return ::testing::AssertionSuccess();
}
} // namespace ks::test
