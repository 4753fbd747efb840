/*
 * Turns a linear level into a held dB value and paints it as a bar in three colour zones. setLevel
 * updates the value and asks for a repaint; paint only reads it.
 */
#include "ui/look/Meter.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
void Meter::setLevel (float level, float dt)
{
    // Zero or less has no logarithm, so it counts as -90 dB; 0.5 gives about -6 dB.
    const auto db = level > 0.0f ? juce::jmax (20.0f * std::log10 (level), -90.0f) : -90.0f;
    if (db >= levelDb)
        levelDb = db;
    else
        levelDb = juce::jmax (levelDb - 24.0f * dt, db);
    repaint();
}

void Meter::paint (juce::Graphics& g)
{
    using namespace Palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> r (0.0f, 0.0f, w, h);
    g.setColour (colourOf (chip));
    g.fillRoundedRectangle (r, 3.0f);

    auto f = (levelDb + 60.0f) / 60.0f;
    if (! (f > 0.0f))
        return;
    f = juce::jmin (f, 1.0f);
    const auto top = h - f * h;

    juce::Path clip;
    clip.addRoundedRectangle (r, 3.0f);
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (clip);

    const struct
    {
        float a, b;
        std::uint32_t colour;
    } zones[] = { { 0.0f, 0.7f, teal }, { 0.7f, 0.88f, amber }, { 0.88f, 1.0f, red } };
    for (const auto& z : zones)
    {
        // Each zone is cut at the bar's top: at -12 dB and a height of 100, top is 20, so amber
        // fills 20 to 30 and red, 20 to 12, is skipped.
        const auto y1 = juce::jmax (h - z.b * h, top), y2 = h - z.a * h;
        if (y2 - y1 > 0.0f)
        {
            g.setColour (colourOf (z.colour));
            g.fillRect (juce::Rectangle<float> (0.0f, y1, w, y2 - y1));
        }
    }
}
} // namespace ks
