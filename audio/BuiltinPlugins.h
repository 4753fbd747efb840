#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ks
{
// The two plug-ins compiled into the application, amp first. They are told apart from hosted plug-ins by
// their format name "Built-in"; the identifier picks the plug-in.
juce::Array<juce::PluginDescription> getBuiltinPluginDescriptions();

// True when the description's format name is exactly "Built-in".
bool isBuiltinPlugin (const juce::PluginDescription& description);

// A new instance in its default state, created synchronously on the calling thread; none for a
// description that names no built-in.
std::unique_ptr<juce::AudioProcessor> createBuiltinPlugin (const juce::PluginDescription& description);

// For a pedal board: the short names of its pedals in chain order and a mask with bit i set when the
// pedal at chain position i is on. False, with both left untouched, for any other processor.
bool getFennockPedalStates (juce::AudioProcessor* processor, juce::StringArray& names, int& mask);

// The user preset a built-in plug-in plays (its factory programs then count as not chosen); empty while it
// plays a factory program, and for any other processor.
juce::String getBuiltinUserPresetName (juce::AudioProcessor* processor);

// Switches the pedal at a chain position (0..3) of a pedal board as a user gesture. False for any other
// processor or position.
bool toggleFennockPedal (juce::AudioProcessor* processor, int chainPosition);
} // namespace ks
