/*
 * Paints cards back to front: shadow, body, then header and title, or just shadow and body for a
 * pop-over. drawCard copies the bounds first, since it ends by overwriting the caller's rectangle
 * with what is left below the header.
 */
#include "ui/look/Card.h"

#include "app/ExcludeCovered.h"
#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
juce::Rectangle<float> drawCard (juce::Graphics& g, juce::Rectangle<float>& card, std::uint32_t headerArgb,
                                 const juce::String& title)
{
    const auto x = card.getX(), y = card.getY(), w = card.getWidth(), h = card.getHeight();

    {
        // Only the shadow's edge shows below and beside the opaque card: what the card covers is left out.
        const juce::Graphics::ScopedSaveState state (g);
        // Two overlapping rectangles form a cross that spares the rounded corners, where shadow
        // must still show: a 200 x 100 card gives a corner of 11 and leaves out 198 x 78 and 178 x
        // 98.
        const auto corner = juce::jmin (10.0f, w / 2.0f, h / 2.0f) + 1.0f;
        excludeCovered (g, card.reduced (1.0f, corner));
        excludeCovered (g, card.reduced (corner, 1.0f));
        g.setColour (withAlphaByte (Palette::black, 0x40));
        g.fillRoundedRectangle (x, y + 2.0f, w, h, 10.0f);
    }
    g.setColour (colourOf (Palette::cream));
    g.fillRoundedRectangle (x, y, w, h, 10.0f);

    // A card under 32 px high is all header; one of height 200 leaves 168 for the body.
    const auto hh = juce::jmin (h, 32.0f);
    juce::Path header;
    header.addRoundedRectangle (x, y, w, hh, juce::jmin (10.0f, w / 2.0f), juce::jmin (10.0f, hh / 2.0f),
                                true, true, false, false);
    g.setColour (juce::Colour (headerArgb));
    g.fillPath (header);

    g.setColour (colourOf (Palette::paper));
    auto font = makeFont (13.0f, true);
    font.setExtraKerningFactor (0.14f);
    g.setFont (font);
    g.drawText (title, juce::Rectangle<float> (x + 14.0f, y, juce::jmax (w - 28.0f, 0.0f), juce::jmax (hh, 0.0f)),
                juce::Justification::centredLeft, true);

    card = { x, y + hh, w, h - hh };
    return card;
}
void drawPopoverCard (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.setColour (juce::Colour (0x59000000));
    // Its lowest 6 px fall below the given height and show only if the clip reaches there.
    g.fillRoundedRectangle (0.0f, 6.0f, w, h, 8.0f);
    g.setColour (juce::Colour (0xff26231f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
}
} // namespace ks
