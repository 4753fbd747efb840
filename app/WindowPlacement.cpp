#include "app/WindowPlacement.h"

namespace ks
{
juce::Point<int> limitedPosition (juce::Point<int> p)
{
    return { juce::jlimit (-kMaxWindowCoordinate, kMaxWindowCoordinate, p.x),
             juce::jlimit (-kMaxWindowCoordinate, kMaxWindowCoordinate, p.y) };
}

double fitZoomForArea (juce::Rectangle<int> area)
{
    return std::min ((area.getHeight() * 0.96 - 32.0) / 552.0, (area.getWidth() * 0.96) / 920.0);
}

bool savedPositionFits (juce::Point<int> saved, int width, int height, juce::Rectangle<int> area)
{
    const auto p = limitedPosition (saved);
    // The position is the frame's, the title bar below it: a frame in the area's top-left corner fits.
    return area.getX() <= p.x && area.getY() <= p.y && p.x + width <= area.getRight() && p.y + height <= area.getBottom();
}

juce::Point<int> centredPosition (int width, int height, juce::Rectangle<int> area)
{
    // Each half is an integer division rounded toward zero.
    return { area.getX() + (area.getWidth() / 2 - width / 2), area.getY() + (area.getHeight() / 2 - height / 2) };
}

const juce::Displays::Display* displayForWindow (const juce::Displays& displays, std::optional<juce::Point<int>> savedPosition)
{
    if (savedPosition.has_value())
    {
        const auto probe = limitedPosition (*savedPosition) + juce::Point<int> (40, 40);
        for (const auto& display : displays.displays)
            if (display.totalArea.contains (probe))
                return &display;
    }
    return displays.getPrimaryDisplay();
}
} // namespace ks
