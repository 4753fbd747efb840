#pragma once

#include <juce_core/juce_core.h>

// Value-to-text and text-to-value forms of the pedal board's parameters; the length argument is ignored.
juce::String pedalOneDecimalText (float value, int maximumLength);
juce::String pedalDecibelText (float value, int maximumLength);
juce::String rateText (float value, int maximumLength);
juce::String millisecondsText (float value, int maximumLength);
juce::String percentText (float value, int maximumLength);

// All read the leading decimal number of the text ("+3.0 dB" gives 3).
float pedalFloatFromText (const juce::String& text);
float pedalDecibelFromText (const juce::String& text);
float rateFromText (const juce::String& text);
float millisecondsFromText (const juce::String& text);
float percentFromText (const juce::String& text);
