#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ks
{
// A built-in's state as a host hands it over, in the framework's binary XML form, read through the guarded
// parse; none when it is not such a state.
std::unique_ptr<juce::XmlElement> readPluginStateXml (const void* data, int sizeInBytes);

// Makes every parameter value of a host-given state tree a finite number in its parameter's range before
// the tree replaces the parameters: the framework's ranges let NaN through, and a NaN knob ends up as an
// array index or in a filter. A value that is not a finite number takes the parameter's default; one out
// of range is clamped to it.
void makeParameterValuesFinite (juce::ValueTree& state, juce::AudioProcessorValueTreeState& parameters);
} // namespace ks
