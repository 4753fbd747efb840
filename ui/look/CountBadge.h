#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A small orange disc with a count; clicks pass through to what lies below.
class CountBadge : public juce::Component
{
public:
    CountBadge();
    void paint (juce::Graphics&) override;

    juce::String text { "1" };
};
} // namespace ks
