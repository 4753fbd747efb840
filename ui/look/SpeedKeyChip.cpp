/*
 * Shows a playback speed and key shift as one line of text on a button, with a progress bar while
 * a render runs. setState stores the values and requests a repaint; paintButton later draws from
 * what is stored. getIdealWidth measures with the same fonts and text functions that paintButton
 * uses, so a change to the drawn runs must be made in both.
 */
#include "ui/look/SpeedKeyChip.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
namespace
{
// CharPointer_UTF8 is needed because juce::String reads a plain char literal as ASCII.
const juce::String separatorText() { return juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")); }
const juce::String minusSign() { return juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")); }

// The sign is added apart from the digits, so llabs must strip the ASCII hyphen first. Zero would
// read "+0"; formatKeyShift tests for it before calling.
juce::String signedMagnitude (long long v) { return (v < 0 ? minusSign() : juce::String ("+")) + juce::String (std::llabs (v)); }
} // namespace

SpeedKeyChip::SpeedKeyChip() : juce::Button ("speedkey") { setMouseCursor (juce::MouseCursor::PointingHandCursor); }

juce::Font SpeedKeyChip::labelFont()
{
    auto f = makeFont (11.0f, true);
    f.setExtraKerningFactor (0.1f);
    return f;
}

juce::Font SpeedKeyChip::valueFont() { return makeFont (11.5f, false); }

juce::String SpeedKeyChip::formatKeyShift (double semis)
{
    // llround takes halves away from zero, so the cents stay within -50 to 50: 1.5 gives whole 2
    // and cents -50, shown as "+2 −50 ct".
    const auto whole = std::llround (semis);
    const auto cents = std::llround ((semis - (double) whole) * 100.0);
    juce::String text = whole == 0 ? juce::String ("0") : signedMagnitude (whole);
    if (cents != 0)
        text << " " << signedMagnitude (cents) << " ct";
    return text;
}

void SpeedKeyChip::setState (double newSpeed, double newSemitones, bool newPreparing, float newProgress)
{
    // Progress is forced to -1 when not preparing, so a leftover value cannot cause a repaint.
    newProgress = newPreparing ? juce::jmin (1.0f, newProgress) : -1.0f;
    // The bar moves in whole pixels of the widest chip at the largest zoom: finer steps repaint for nothing.
    const auto step = [] (float p) { return p < 0.0f ? -1 : (int) (p * 400.0f); };
    // An early return keeps the old progress, so small steps add up against the last value stored:
    // after 0.5 (step 200), 0.501 is dropped, but 0.503 (step 201) repaints.
    if (std::abs (newSpeed - speed) < 1e-6 && std::abs (newSemitones - semitones) < 1e-6 && newPreparing == preparing
        && step (newProgress) == step (progress))
        return;
    speed = newSpeed;
    semitones = newSemitones;
    preparing = newPreparing;
    progress = newProgress;
    repaint();
}

// Tests the values, not the text: a speed of 1.004 reads "100 %" but is not neutral.
bool SpeedKeyChip::isNeutral() const { return std::abs (speed - 1.0) <= 1e-6 && std::abs (semitones) <= 1e-6; }

juce::String SpeedKeyChip::percentText() const { return juce::String (std::llround (speed * 100.0)) + " %"; }

int SpeedKeyChip::getIdealWidth() const
{
    // paintButton rounds up five runs, not two, so its line can be a few pixels wider; the added
    // 22 has to cover that as well as the margins.
    return (int) std::ceil (labelFont().getStringWidthFloat ("SPEED KEY "))
         + (int) std::ceil (valueFont().getStringWidthFloat (percentText() + separatorText() + formatKeyShift (semitones)))
         + 22;
}

void SpeedKeyChip::paintButton (juce::Graphics& g, bool over, bool down)
{
    using namespace Palette;
    const auto neutral = isNeutral();
    const auto disabled = ! isEnabled();
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset puts the one-pixel outline on whole pixels; the limits keep a tiny chip
    // from getting a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

    auto fill = neutral ? withAlphaByte (black, down ? 76 : over ? 31 : 51) : colourOf (paper);
    if (disabled)
        fill = scaleAlpha (fill, 0.5f);
    g.setColour (fill);
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (neutral ? withAlphaByte (white, 0x40) : colourOf (paper));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    auto textColour = colourOf (neutral ? paper : teal);
    if (disabled)
        textColour = scaleAlpha (textColour, 0.5f);
    g.setColour (textColour);

    if (preparing)
    {
        // The values asked for, dimmed, over the share of the render done.
        const auto track = juce::Rectangle<float> (r.getX() + 6.0f, r.getBottom() - 4.5f, juce::jmax (0.0f, r.getWidth() - 12.0f), 2.0f);
        g.setColour (textColour.withMultipliedAlpha (0.25f));
        g.fillRoundedRectangle (track, 1.0f);
        // Below 0 the render has not started, and only the faint track shows.
        if (progress > 0.0f)
        {
            g.setColour (textColour);
            // At least 2 pixels wide, so the first progress is visible.
            g.fillRoundedRectangle (track.withWidth (juce::jmax (2.0f, track.getWidth() * progress)), 1.0f);
        }
        g.setColour (textColour.withMultipliedAlpha (0.7f));
    }

    const std::pair<juce::String, juce::Font> runs[] = {
        { "SPEED ", labelFont() },
        { percentText(), valueFont() },
        { separatorText(), valueFont() },
        { "KEY ", labelFont() },
        { formatKeyShift (semitones), valueFont() },
    };
    juce::GlyphArrangement line;
    auto x = 0.0f;
    for (const auto& [text, font] : runs)
    {
        line.addLineOfText (font, text, x, 0.0f);
        x += std::ceil (font.getStringWidthFloat (text));
    }
    // The runs were laid out from x 0 on baseline 0; moving the box's centre to the chip's centre
    // places them on both axes.
    const auto box = line.getBoundingBox (0, -1, true);
    line.moveRangeOfGlyphs (0, -1, r.getCentreX() - box.getCentreX(), r.getCentreY() - box.getCentreY());
    line.draw (g);
}
} // namespace ks
