/*
 * Turns a tip's markup into runs of plain text and key caps, and sizes the tooltip's box by adding
 * up the widths of those runs.
 */
#include "ui/look/TooltipMarkup.h"

#include "ui/look/Look.h"

#include <cmath>

namespace ks
{
float TooltipSegment::getWidth() const
{
    if (isKey)
        return makeFont (11.0f, true).getStringWidthFloat (text) + 16.0f;
    return makeFont (12.5f, false).getStringWidthFloat (text);
}

std::vector<TooltipSegment> parseTooltipMarkup (const juce::String& tip)
{
    const juce::String separator (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    std::vector<TooltipSegment> segments;
    // Only the first separator splits the tip; a later one stays as text in the secondary part.
    const auto at = tip.indexOf (separator);
    splitKeyCaps (segments, at < 0 ? tip : tip.substring (0, at), false);
    if (at >= 0)
        splitKeyCaps (segments, "   " + tip.substring (at + separator.length()), true);
    return segments;
}

// Each round cuts the text after one closed bracket pair: "Snap off [Alt]" gives the plain "Snap
// off " and the key "Alt". A bracket that is never closed ends the loop and stays in the plain
// text.
void splitKeyCaps (std::vector<TooltipSegment>& segments, juce::String text, bool secondary)
{
    while (text.isNotEmpty())
    {
        const auto open = text.indexOfChar ('[');
        if (open < 0)
            break;
        const auto close = text.indexOfChar (open, ']');
        if (close < 0)
            break;
        if (open > 0)
            segments.push_back ({ text.substring (0, open), false, secondary });
        segments.push_back ({ text.substring (open + 1, close), true, secondary });
        text = text.substring (close + 1);
    }
    if (text.isNotEmpty())
        segments.push_back ({ text, false, secondary });
}

int getTooltipWidth (const juce::String& tip)
{
    auto sum = 20.0f;
    for (const auto& s : parseTooltipMarkup (tip))
        sum += s.getWidth();
    return (int) std::ceil (sum);
}
} // namespace ks
