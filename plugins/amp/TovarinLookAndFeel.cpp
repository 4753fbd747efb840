/*
 * Paints the knobs, combo boxes and titled cards of the plug-in editors and supplies their default
 * colours, fonts and small texts. The constructor fills the look's colour table once; after that
 * JUCE calls the draw methods with a widget's geometry and state. A knob is painted in two layers:
 * a still face from drawKnobFace, which goes through CachedPicture on larger knobs, and over it
 * the arc, pointer and hover ring that follow the value and the mouse. The free functions at the
 * end keep no state, so their results depend on their arguments and the model table alone.
 */
#include "plugins/amp/TovarinLookAndFeel.h"

#include "app/ExcludeCovered.h"
#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/CachedPicture.h"

#include <cmath>

using namespace PluginColours;

TovarinLookAndFeel::TovarinLookAndFeel()
{
    // These are defaults: a component that sets one of these ids on itself keeps its own colour.
    // The zero-alpha outline and background leave a knob's value text without a box around it.
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (ink));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    // Teal at alpha 0x4c, 76 of 255 or about 30 %, so the ink text stays readable under the
    // selection.
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x4c2f6e6a));
    setColour (juce::Label::textColourId, juce::Colour (ink));
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (ink));
    setColour (juce::TextEditor::textColourId, juce::Colour (ink));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (paper));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x4c2f6e6a));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (ink));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (ink));
    setColour (juce::ComboBox::textColourId, juce::Colour (paper));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (paper));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (menu));
    setColour (juce::PopupMenu::textColourId, juce::Colour (paper));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (outlineHover));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (orange));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (paper));
}

void TovarinLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    // The half-pixel inset puts the one-pixel outline on whole pixels: at width 100 the rectangle
    // runs from 0.5 to 99.5 and its stroke covers 0 to 100. The lower limit of zero keeps a tiny
    // box from getting a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (juce::Colour (boxFill));
    g.fillRoundedRectangle (r, 6.0f);
    // Under the mouse by the framework's enter and exit events, as the knob's hover ring.
    g.setColour (juce::Colour (box.isMouseOverOrDragging (true) ? outlineHover : outline));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    juce::Path arrow;
    // Placed from the right edge and the middle height, not from the button rectangle JUCE passes
    // in. At 100 by 28 the top edge runs from x 79.5 to 88.5 at y 11.5 and the tip is at (84, 17).
    arrow.addTriangle (w - 20.5f, h / 2.0f - 2.5f, w - 11.5f, h / 2.0f - 2.5f, w - 16.0f, h / 2.0f + 3.0f);
    g.setColour (juce::Colour (paper).withAlpha ((juce::uint8) 0xd9));
    g.fillPath (arrow);
}

juce::Font TovarinLookAndFeel::getComboBoxFont (juce::ComboBox&) { return getLatoFont (14.0f, false); }

juce::Font TovarinLookAndFeel::getPopupMenuFont() { return getLatoFont (14.0f, false); }

namespace
{
// What of a knob does not move: the ticks, the track, the shadow, the body and its rim.
void drawKnobFace (juce::Graphics& g, juce::Point<float> c, float size, float a0, float a1, const juce::PathStrokeType& arcStroke)
{
    g.setColour (juce::Colour (tickGrey));
    // Eleven ticks divide the sweep into tenths, so tick i stands where the pointer stands at
    // slider position i / 10. Both ends and the middle are thicker.
    for (int i = 0; i <= 10; ++i)
    {
        const auto angle = a0 + ((float) i / 10.0f) * (a1 - a0);
        const auto thickness = (i == 0 || i == 5 || i == 10) ? 1.6f : 1.0f;
        g.drawLine ({ pointOnCircle (c, 0.47f * size, angle), pointOnCircle (c, 0.5f * size, angle) }, thickness);
    }

    const auto arcRadius = 0.43f * size;
    juce::Path track;
    track.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, a0, a1, true);
    g.setColour (juce::Colour (arcTrack));
    g.strokePath (track, arcStroke);

    const auto r = 0.32f * size;
    {
        // The opaque body covers the shadow but for its lower rim: the square inside the body is left out.
        const juce::Graphics::ScopedSaveState state (g);
        // A square with side 1.4 r has a half diagonal of about 0.99 r, so its corners stay just
        // inside the body and no visible shadow is cut away. The saved state ends with this block,
        // because the body drawn next must not be clipped.
        ks::excludeCovered (g, juce::Rectangle<float> (1.4f * r, 1.4f * r).withCentre (c));
        g.setColour (juce::Colour (0xff000000).withAlpha ((juce::uint8) 0x40));
        g.fillEllipse (c.x - r, c.y - r + 2.0f, 2.0f * r, 2.0f * r);
    }

    // A radial gradient centred up and left of the middle, which makes the knob look lit from
    // there.
    juce::ColourGradient body (juce::Colour (knobLight), c.x - 0.2f * r, c.y - 0.3f * r, juce::Colour (knobDark),
                               c.x + 0.9f * r, c.y + 0.9f * r, true);
    body.addColour (0.6, juce::Colour (knobMid));
    g.setGradientFill (body);
    g.fillEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);

    g.setColour (juce::Colour (knobRim));
    g.drawEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r, 1.5f);
}
} // namespace

void TovarinLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float a0, float a1, juce::Slider& slider)
{
    const auto size = (float) juce::jmin (width, height);
    const juce::Point<float> c ((float) x + 0.5f * (float) width, (float) y + 0.5f * (float) height);
    const auto accent = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // The slider position is a proportion from 0 to 1. With a sweep from 1.0 to 5.0 radians,
    // position 0.25 gives the angle 2.0.
    const auto av = a0 + sliderPos * (a1 - a0);
    // This radius and the next repeat those in drawKnobFace and must stay equal to them, or the
    // value arc leaves its track and the hover ring its body. At size 56 the arc covers radii 22.6
    // to 25.6, between the shadow's furthest reach of 19.9 and the ticks' start at 26.3.
    const auto arcRadius = 0.43f * size;
    const auto r = 0.32f * size;
    const juce::PathStrokeType arcStroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // The face is the same for every knob of a size. The value arc, drawn over the track, keeps clear of the
    // shadow and the body above this size, so drawing it after them changes no pixel.
    if (size >= 56.0f)
    {
        // The key holds the position, size and sweep, which are all the face depends on besides
        // constants. Value, accent and hover are left out because they are drawn afterwards; a new
        // input to the face has to join the key.
        const auto key = "knob " + juce::String (x) + " " + juce::String (y) + " " + juce::String (width) + " "
                         + juce::String (height) + " " + juce::String (a0) + " " + juce::String (a1);
        // The ticks end at half the size, right on the square's edge, so two pixels are added
        // around it for their thickness and smoothing.
        CachedPicture::draw (g, juce::Rectangle<float> (size, size).withCentre (c).expanded (2.0f), key,
                             [&] (juce::Graphics& pg) { drawKnobFace (pg, c, size, a0, a1, arcStroke); });
    }
    else
        drawKnobFace (g, c, size, a0, a1, arcStroke);

    // At the minimum the arc is skipped, since its rounded ends would otherwise show as a dot.
    if (av - a0 > 0.01f)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (c.x, c.y, arcRadius, arcRadius, 0.0f, a0, av, true);
        g.setColour (accent);
        g.strokePath (valueArc, arcStroke);
    }

    g.setColour (juce::Colour (paper));
    // The thickness grows with the knob but never falls below 2.5: size 100 gives 2.8, while size
    // 56 would give only 1.6.
    g.drawLine ({ pointOnCircle (c, 0.35f * r, av), pointOnCircle (c, 0.9f * r, av) }, juce::jmax (0.028f * size, 2.5f));

    if (slider.isMouseOverOrDragging())
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x59));
        g.drawEllipse (c.x - r - 2.0f, c.y - r - 2.0f, 2.0f * (r + 2.0f), 2.0f * (r + 2.0f), 1.5f);
    }
}

juce::Label* TovarinLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base look builds the label first and the lines below override its font and colours, so
    // they must follow it. The slider that asked for the label takes ownership of it.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (getLatoFont (13.0f, false));
    label->setColour (juce::Label::textColourId, juce::Colour (ink));
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

// The framework's default sans-serif font in the style the application's look maps to its two typefaces,
// as the look's own makeFont makes it; the plug-ins do not depend on the application's look.
juce::Font getLatoFont (float height, bool bold)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular",
                       juce::jlimit (0.1f, 10000.0f, height));
}

juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
{
    // Screen y grows downwards, hence the minus. Around (50, 50) with radius 10, angle 0 gives
    // (50, 40) and a quarter turn gives (60, 50), the same convention as JUCE's arcs, so ticks and
    // pointer line up with the track.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

juce::Rectangle<float> drawPluginPanel (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour headerColour,
                                        const juce::String& title, const juce::String& subtitle, bool centreTitle)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    {
        // Only the shadow's edge shows below and beside the opaque panel: what the panel covers is left out.
        const juce::Graphics::ScopedSaveState state (g);
        ks::excludeCoveredRounded (g, area, 10.0f);
        g.setColour (juce::Colour (0xff000000).withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (x, y + 2.0f, w, h, 10.0f);
    }
    g.setColour (juce::Colour (cream));
    g.fillRoundedRectangle (area, 10.0f);

    const auto hh = juce::jmin (h, 36.0f);
    juce::Path header;
    // Only the top corners are rounded, so the header meets the body in a straight edge. The radii
    // are held to half the width and height for very small cards.
    header.addRoundedRectangle (x, y, w, hh, juce::jmin (10.0f, w / 2.0f), juce::jmin (10.0f, hh / 2.0f), true, true,
                                false, false);
    g.setColour (headerColour);
    g.fillPath (header);

    const juce::Rectangle<float> textArea (x + 16.0f, y, juce::jmax (w - 32.0f, 0.0f), hh);
    auto titleFont = getLatoFont (13.0f, true);
    // Set before the title is measured below, so the extra letter spacing counts in its width.
    titleFont.setExtraKerningFactor (0.16f);
    const auto subtitleFont = getLatoFont (12.5f, false);

    // A title that would run into the subtitle ends in an ellipsis before it instead.
    auto titleArea = textArea;
    if (subtitle.isNotEmpty())
    {
        const auto subtitleWidth = subtitleFont.getStringWidthFloat (subtitle);
        // A card 200 wide has 168 for text. A title of 100 and a subtitle of 70 need 176 with the
        // gap of 6, so the title is cut to 92. A centred title is then centred in that shorter
        // area.
        if (titleFont.getStringWidthFloat (title) + subtitleWidth + 6.0f > textArea.getWidth())
            titleArea.setWidth (juce::jmax (textArea.getWidth() - subtitleWidth - 6.0f, 0.0f));
    }
    g.setColour (juce::Colour (paper));
    g.setFont (titleFont);
    g.drawText (title, titleArea, centreTitle ? juce::Justification::centred : juce::Justification::centredLeft, true);

    if (subtitle.isNotEmpty())
    {
        g.setColour (juce::Colour (paper).withAlpha ((juce::uint8) 0xeb));
        g.setFont (subtitleFont);
        g.drawText (subtitle, textArea, juce::Justification::centredRight, true);
    }

    return area.withTrimmedTop (hh);
}

juce::String makeVersionText (const juce::String& version)
{
    // Needs exactly two dots, so "1.0" is not shortened to "1", while "2.0.0" becomes "2.0".
    if (version.endsWith (".0") && version.retainCharacters (".").length() == 2)
        return version.dropLastCharacters (2);
    return version;
}

juce::String getCabinetText (int instrument, int model)
{
    // The sign is spelled as its UTF-8 bytes, independent of the source file's encoding. Every
    // lower-case x in the text is replaced, not only one between numbers.
    return juce::String (getModelInfo (instrument, model).cabinet).replace ("x", juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
}

juce::Colour getModelColour (int instrument, int model) { return juce::Colour (getModelInfo (instrument, model).colour); }
