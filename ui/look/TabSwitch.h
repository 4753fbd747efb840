#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A row of tabs on a dark pill; the selected tab is light. One tab may carry a coloured dot mark.
class TabSwitch : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit TabSwitch (juce::StringArray labels);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    int getIdealWidth() const;
    int getTabWidth (int index) const;
    juce::Rectangle<int> getTabBounds (int index) const;
    int getNumTabs() const { return labels.size(); }

    std::function<void (int)> onChange;
    juce::StringArray labels;
    int selected = 0;
    int hover = -1;
    int markedTab = -1;
    juce::uint32 markColour = 0;

private:
    int tabAt (juce::Point<int>, bool last) const;
    static juce::Font labelFont();
    static int labelWidth (const juce::String&);
};
} // namespace ks
