#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A row of mutually exclusive text buttons. Made with a style name, the segments are equally wide with
// gaps; otherwise they are sized by their texts and share their border pixels.
class Segmented : public juce::Component
{
public:
    Segmented (const juce::StringArray& labels, bool light, const juce::String& styleName = {});

    void setSelectedIndex (int index);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    void setSegmentText (int index, const juce::String& text);
    int getNumSegments() const noexcept { return buttons.size(); }

    void resized() override;

    std::function<void (int)> onChange;
    juce::OwnedArray<juce::TextButton> buttons;
    int selectedIndex = -1;
    bool equalWidths = false;
};
} // namespace ks
