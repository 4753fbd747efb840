/*
 * Stores a button's look as named properties on the component and works out colours and text
 * bounds from a style name and button state. setStyle writes the properties and the getters read
 * them back, with defaults for a component that was never styled. The colour and area functions
 * keep no state and see only their arguments.
 */
#include "ui/look/Style.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

namespace ks
{
void setStyle (juce::Component& c, const juce::String& style, std::uint32_t accent, float fontSize, bool bold)
{
    auto& p = c.getProperties();
    p.set ("style", style);
    // juce::var has no unsigned 32-bit type, so the colour goes in as int, negative when its alpha
    // is 0x80 or more; getStyleAccent casts back to the same bits.
    p.set ("accent", (int) accent);
    p.set ("fontSize", fontSize);
    p.set ("bold", bold);
    c.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Gives an empty string when no style was set, which getButtonColours treats like "chip", its last
// branch.
juce::String getStyle (const juce::Component& c) { return c.getProperties()["style"].toString(); }

std::uint32_t getStyleAccent (const juce::Component& c)
{
    return (std::uint32_t) (int) c.getProperties().getWithDefault ("accent", 0);
}

float getStyleFontSize (const juce::Component& c) { return (float) c.getProperties().getWithDefault ("fontSize", 12.0); }

bool getStyleBold (const juce::Component& c) { return (bool) c.getProperties().getWithDefault ("bold", true); }

int getStylePadLeft (const juce::Component& c) { return (int) c.getProperties().getWithDefault ("padLeft", 0); }

ButtonColours getButtonColours (const juce::String& style, std::uint32_t accent, bool on, bool disabled, bool over,
                                bool down)
{
    using namespace Palette;
    const juce::Colour transparent (0x00000000u);
    ButtonColours c;
    if (style == "accent")
        c = { juce::Colour (accent), juce::Colour (accent) };
    else if (style == "outline")
        c = { transparent, colourOf (on ? olive : stone) };
    else if (style == "pick")
        c = { withAlphaByte (black, 0x33), withAlphaByte (white, 0x40) };
    else if (style == "segLight")
        c = { on ? colourOf (olive) : transparent, colourOf (lightOutline) };
    else if (style == "seg")
        c = { on ? colourOf (teal) : transparent, colourOf (slate) };
    else
        c = { colourOf (on ? teal : chip), colourOf (on ? teal : slate) };

    // Disabled wins over down, and down over hover.
    if (disabled)
    {
        c.fill = scaleAlpha (c.fill, 0.4f);
        c.outline = scaleAlpha (c.outline, 0.4f);
    }
    else if (down)
    {
        // darker and brighter keep the alpha, so a fully transparent fill would show no change; it
        // gets a thin ink tint instead.
        c.fill = c.fill.getAlpha() != 0 ? c.fill.darker (0.2f) : withAlphaByte (ink, 0x14);
    }
    else if (over)
    {
        c.fill = c.fill.getAlpha() != 0 ? c.fill.brighter (0.12f) : withAlphaByte (ink, 0x0d);
    }
    return c;
}

juce::Colour getButtonTextColour (const juce::String& style, bool on, bool disabled)
{
    using namespace Palette;
    auto c = colourOf (paper);
    if (style == "outline")
        c = colourOf (on ? olive : muted);
    else if (style == "segLight")
        c = colourOf (on ? paper : ink);
    return disabled ? scaleAlpha (c, 0.5f) : c;
}

juce::Rectangle<int> getButtonTextArea (int width, int height, int padLeft)
{
    // Width 100 with padLeft 20 gives x 26 and width 68, ending 6 pixels before the right edge;
    // narrow buttons end at width 0.
    const auto inner = juce::jmax (0, width - 12);
    return { padLeft + 6, 0, juce::jmax (0, inner - padLeft), juce::jmax (0, height) };
}
} // namespace ks
