#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <vector>

namespace ks::bench
{
// The first channel of an audio file and its rate; empty when the file cannot be read.
inline std::vector<float> readMono (const juce::File& file, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    std::vector<float> samples ((size_t) buffer.getNumSamples());
    std::copy_n (buffer.getReadPointer (0), samples.size(), samples.data());
    return samples;
}
} // namespace ks::bench
