/*
 * Paints a square icon centred in whatever bounds the button has, picking a question mark or a
 * chevron from kind; hover and press arrive as flags from juce::Button, so nothing is kept between
 * paints.
 */
#include "plugins/amp/EditorIconButton.h"

#include "plugins/amp/TovarinLookAndFeel.h"

EditorIconButton::EditorIconButton (const juce::String& text, int k) : juce::Button (text), kind (k)
{
    setTooltip (text);
}

EditorIconButton::~EditorIconButton() = default;

void EditorIconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    // The shorter side sets the square: 31 by 25 gives w 30, h 24 and s 24, so x0 is 3.5 and y0 is
    // 0.5.
    const auto s = juce::jmin (w, h);
    const auto x0 = (w - s) / 2.0f + 0.5f, y0 = (h - s) / 2.0f + 0.5f;
    const auto cx = x0 + s / 2.0f, cy = y0 + s / 2.0f;

    auto fill = juce::Colour (PluginColours::boxFill);
    if (down)
        fill = fill.darker (0.3f);
    else if (highlighted)
        fill = fill.brighter (0.15f);
    g.setColour (fill);
    g.fillRoundedRectangle (x0, y0, s, s, 6.0f);

    g.setColour (juce::Colour (highlighted ? PluginColours::outlineHover : PluginColours::outline));
    g.drawRoundedRectangle (x0 + 0.5f, y0 + 0.5f, juce::jmax (s - 1.0f, 0.0f), juce::jmax (s - 1.0f, 0.0f), 6.0f, 1.0f);

    g.setColour (juce::Colour (PluginColours::paper));
    if (kind == help)
    {
        g.setFont (getLatoFont (s / 2.0f, true));
        g.drawText ("?", juce::Rectangle<float> (x0, y0 - 0.5f, s, s), juce::Justification::centred, false);
        return;
    }

    // The tip lies at cx - k, so a positive k points left; at s 24 it is 2.16. Kinds other than
    // previous and help point right.
    const auto k = (kind == previous ? 0.09f : -0.09f) * s;
    juce::Path chevron;
    chevron.startNewSubPath (cx + k, cy - 0.17f * s);
    chevron.lineTo (cx - k, cy);
    chevron.lineTo (cx + k, cy + 0.17f * s);
    g.strokePath (chevron, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
