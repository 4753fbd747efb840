/*
 * Formats parameter values with a fixed number of decimals and a unit, and parses text through
 * getFloatValue, which stops at the unit.
 */
#include "plugins/pedals/PedalParameterText.h"

#include <cmath>

juce::String pedalOneDecimalText (float value, int)
{
    return juce::String (value, 1);
}

juce::String pedalDecibelText (float value, int)
{
    // Without this, -0.04 would print as "-0.0 dB"; now it prints as "0.0 dB", without a sign.
    if (std::fabs (value) < 0.05f)
        value = 0.0f;
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::String rateText (float value, int)
{
    // 0.25 prints as "0.25 Hz", 4.5 as "4.5 Hz".
    return juce::String (value, value < 1.0f ? 2 : 1) + " Hz";
}

juce::String millisecondsText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " ms";
}

juce::String percentText (float value, int)
{
    return juce::String (juce::roundToInt (value)) + " %";
}

float pedalFloatFromText (const juce::String& text) { return text.getFloatValue(); }
float pedalDecibelFromText (const juce::String& text) { return text.getFloatValue(); }
float rateFromText (const juce::String& text) { return text.getFloatValue(); }
float millisecondsFromText (const juce::String& text) { return text.getFloatValue(); }
float percentFromText (const juce::String& text) { return text.getFloatValue(); }
