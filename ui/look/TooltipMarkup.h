#pragma once

#include <juce_graphics/juce_graphics.h>
#include <vector>

namespace ks
{
// One run of a one-line tooltip: plain text or a key cap, in the primary or the dimmer secondary part.
struct TooltipSegment
{
    juce::String text;
    bool isKey = false;
    bool secondary = false;

    // Key caps: the key name in Bold 11 plus 16 (room in the cap and a gap); plain text in Regular 12.5.
    float getWidth() const;
};

// Tooltip markup: "primary · secondary", keys written in square brackets ("Snap off [Alt]").
std::vector<TooltipSegment> parseTooltipMarkup (const juce::String& tip);

// Appends the plain and key segments of one part of a tip.
void splitKeyCaps (std::vector<TooltipSegment>& segments, juce::String text, bool secondary);

// The width of a one-line tooltip's box.
int getTooltipWidth (const juce::String& tip);
} // namespace ks
