#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The processing-load lamp with its "LOAD" caption; the owner sets the level and the tooltip.
class LoadLamp : public juce::Component, public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics&) override;
    int getIdealWidth() const;

    int level = 0; // 0 normal, 1 high, 2 overload
};
} // namespace ks
