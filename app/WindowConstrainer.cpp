/*
 * Turns a dragged window size into one led by the content width: the frame is taken off, the width
 * settled, the height derived from it and the frame added back.
 */
#include "app/WindowConstrainer.h"

#include <cmath>

namespace ks
{
void WindowConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                     const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                     bool isStretchingBottom, bool isStretchingRight)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    int contentWidth = bounds.getWidth() - frame.left - frame.right;
    const int contentHeight = bounds.getHeight() - frame.top - frame.bottom;

    // With only the top or bottom edge dragged, the width follows the height; in a corner drag the
    // width leads.
    if ((isStretchingTop || isStretchingBottom) && ! (isStretchingLeft || isStretchingRight))
        contentWidth = (int) std::lrint (contentHeight * aspect);

    // Limited before the height is derived, so the proportions hold here too: content height 300
    // gives width 500, raised to 690, then height 414.
    contentWidth = juce::jlimit (minWidth, maxWidth, contentWidth);

    const int newWidth = std::max (0, frame.left + frame.right + contentWidth);
    const int newHeight = std::max (0, frame.top + frame.bottom + (int) std::lrint (contentWidth / aspect));

    // The dragged edge moves; the opposite one stays where it was.
    const int x = isStretchingLeft ? bounds.getRight() - newWidth : bounds.getX();
    const int y = isStretchingTop ? bounds.getBottom() - newHeight : bounds.getY();
    bounds = { x, y, newWidth, newHeight };
}

void WindowConstrainer::resizeEnd()
{
    // The callback is optional; calling an empty std::function would throw.
    if (onResizeEnd)
        onResizeEnd();
}
} // namespace ks
