#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A vertical level meter from -60 dB (bottom) to 0 dB (top); it rises at once and falls at most 24 dB per
// second.
class Meter : public juce::Component
{
public:
    // A linear peak level and the seconds since the last call.
    void setLevel (float level, float dt);
    float getLevelDb() const { return levelDb; }
    void paint (juce::Graphics&) override;

private:
    float levelDb = -90.0f;
};
} // namespace ks
