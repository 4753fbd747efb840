#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// Keeps the main window's content at the proportions of its design size (920 : 552) while the user drags
// an edge or a corner, and its width within 0.75 to 2.0 of the design width.
class WindowConstrainer final : public juce::ComponentBoundsConstrainer
{
public:
    struct Frame
    {
        int top = 0, left = 0, bottom = 0, right = 0;
    };

    Frame frame;                      // the system frame around the content, read once the window is shown
    double aspect = 920.0 / 552.0;
    int minWidth = 690;
    int maxWidth = 1840;
    std::function<void()> onResizeEnd;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
    void resizeEnd() override;
};
} // namespace ks
