/*
 * Paints a button that shows an icon, a label or both, in a solid or a flat style. paintButton
 * first draws the rounded background from the toggle, hover, press and enabled states, settling a
 * content colour on the way, then draws the icon through drawIcon and the label in that colour.
 * Nothing is cached between paints, so a change to the fields shows at the next repaint; setIcon
 * asks for one itself.
 */
#include "ui/look/IconButton.h"

#include "ui/look/Colours.h"
#include "ui/look/Icons.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
IconButton::IconButton (juce::Path iconPath, const juce::String& text, bool isStroked)
    : juce::Button (text), icon (std::move (iconPath)), label (text), stroked (isStroked)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void IconButton::setIcon (juce::Path newIcon)
{
    icon = std::move (newIcon);
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    using namespace Palette;
    const auto on = getToggleState();
    const auto disabled = ! isEnabled();
    // The half-pixel inset with a size one less puts the 1-pixel outline on pixel centres, and the
    // clamp keeps a zero-sized button from giving a negative size.
    const auto d = juce::jmax ((float) getWidth() - 1.0f, 0.0f), e = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> r (0.5f, 0.5f, d, e);
    auto content = colourOf (paper);
    if (disabled)
        content = scaleAlpha (content, 0.5f);

    if (flat)
    {
        g.setColour (on ? colourOf (paper) : withAlphaByte (black, down ? 76 : over ? 31 : 51));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (on ? colourOf (paper) : withAlphaByte (white, 0x40));
        g.drawRoundedRectangle (r, 5.0f, 1.0f);
        if (on)
            content = colourOf (orange);
    }
    else
    {
        auto base = colourOf (on ? teal : chip);
        if (down)
            base = base.darker (0.2f);
        else if (over)
            base = base.brighter (0.12f);
        auto outline = colourOf (on ? teal : slate);
        if (disabled)
        {
            base = scaleAlpha (base, 0.35f);
            outline = scaleAlpha (outline, 0.35f);
        }
        g.setColour (base);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    const auto argb = content.getARGB();
    if (label.isNotEmpty() && icon.isEmpty())
    {
        g.setColour (content);
        g.setFont (makeFont (9.5f, true));
        g.drawText (label, r, juce::Justification::centred, false);
    }
    else if (label.isNotEmpty())
    {
        auto font = makeFont (11.0f, true);
        font.setExtraKerningFactor (0.08f);
        const auto tw = std::ceil (font.getStringWidthFloat (label));
        // Centres icon and text as one group: 11 for the icon, a gap of 5, then the text. At width
        // 100 with tw 40, d is 99 and x is 22, so the group covers 22 to 78.
        const auto x = d * 0.5f + 0.5f - (tw + 16.0f) * 0.5f;
        drawIcon (g, icon, { x, e * 0.5f + 0.5f - 5.5f, 11.0f, 11.0f }, argb, stroked ? 1.5f : 0.0f);
        g.setColour (content);
        g.setFont (font);
        g.drawText (label, juce::Rectangle<float> (x + 16.0f, 0.5f, tw + 2.0f, e), juce::Justification::centredLeft, false);
    }
    else
    {
        drawIcon (g, icon, { (d - 10.0f) * 0.5f + 0.5f, (e - 10.0f) * 0.5f + 0.5f, 10.0f, 10.0f }, argb,
                  stroked ? 1.6f : 0.0f);
    }
}
} // namespace ks
