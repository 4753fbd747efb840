/*
 * Draws the amp editor's controls and ties them to the parameters. A press on the model tiles or
 * the cabinet switch only writes the parameter; the attachment's callback then updates the shown
 * state and repaints, so presses and host changes take the same path. The knob leaves that
 * exchange to its slider attachment. The instrument switch has no attachment: it reports a press
 * through onChange and shows whatever setState gives it.
 */
#include "plugins/amp/AmpWidgets.h"

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/TovarinLookAndFeel.h"

namespace
{
// The kerning is a proportion of the font height, so 0.1 at height 12 adds 1.2 pixels between
// letters.
juce::Font kerned (float height, bool bold, float kerning)
{
    auto f = getLatoFont (height, bold);
    f.setExtraKerningFactor (kerning);
    return f;
}

// One pixel less than the component, for outlines that start at 0.5: a width of 100 gives 99, and
// the one-pixel stroke centred on 0.5 and 99.5 stays within 0 to 100.
float innerW (const juce::Component& c) { return (float) juce::jmax (c.getWidth() - 1, 0); }
float innerH (const juce::Component& c) { return (float) juce::jmax (c.getHeight() - 1, 0); }
} // namespace

//==============================================================================
Knob::Knob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& captionText)
    : caption (captionText)
{
    const auto pi = juce::MathConstants<float>::pi;
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 90, 20);
    // Angles run clockwise from twelve o'clock, so this is 225 to 495 degrees: a 270-degree sweep
    // with its gap at the bottom. The last argument stops the knob at its ends.
    slider.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    slider.setMouseDragSensitivity (220);
    addAndMakeVisible (slider);

    // With an unknown id the attachment stays null and the slider moves no parameter.
    if (auto* parameter = tree.getParameter (parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, parameterId, slider);
        const auto range = parameter->getNormalisableRange();
        // The parameter reports its default normalised, while the slider works in plain units, so
        // it is converted and snapped to a legal step before it becomes the value for a
        // double-click or Alt-click.
        const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue())));
        slider.setDoubleClickReturnValue (true, (double) plain, juce::ModifierKeys::altModifier);
        slider.setName (parameter->getName (40));
    }
}

Knob::~Knob() = default;

void Knob::setAccentColour (juce::Colour colour)
{
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.repaint();
}

// The top 16 pixels are left to the caption drawn in paint.
void Knob::resized() { slider.setBounds (0, 16, getWidth(), juce::jmax (getHeight() - 16, 0)); }

void Knob::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff2b2621));
    g.setFont (kerned (12.0f, true, 0.1f));
    g.drawText (caption, 0, 0, getWidth(), juce::jmin (getHeight(), 16), juce::Justification::centred, true);
}

//==============================================================================
ModelTiles::ModelTiles (juce::RangedAudioParameter& modelParameter, int instrumentIndex)
    : instrument (instrumentIndex)
{
    attachment = std::make_unique<juce::ParameterAttachment> (
        modelParameter,
        [this] (float value) {
            selectedIndex = juce::roundToInt (value);
            repaint();
        },
        nullptr);
    // The attachment by itself reports only later changes; without this call tile 0 would show as
    // selected until the parameter first moved.
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ModelTiles::~ModelTiles() = default;

juce::Rectangle<float> ModelTiles::getTileBounds (int i) const
{
    // The tiles share what the 8-pixel gaps leave: at width 424 with four tiles each is (424 - 24)
    // / 4 = 100 wide, and tile 2 starts at 216.
    const auto n = getNumTiles();
    const auto tw = ((float) getWidth() - 8.0f * (float) (n - 1)) / (float) n;
    return { (tw + 8.0f) * (float) i, 0.0f, tw, (float) getHeight() };
}

void ModelTiles::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    for (int i = 0; i < getNumTiles(); ++i)
    {
        const auto t = getTileBounds (i);
        // A press in a gap matches no tile, and one on the selected tile is ignored so that it
        // sends the host no empty gesture.
        if (p.x >= t.getX() && p.y >= 0.0f && p.x < t.getRight() && p.y < (float) getHeight() && i != selectedIndex)
            attachment->setValueAsCompleteGesture ((float) i);
    }
}

void ModelTiles::paint (juce::Graphics& g)
{
    const auto n = getNumTiles();
    // The same layout as getTileBounds, which mouseDown uses; change both together or presses will
    // miss the drawn tiles.
    const auto tw = ((float) getWidth() - 8.0f * (float) (n - 1)) / (float) n;
    for (int i = 0; i < n; ++i)
    {
        const auto& info = getModelInfo (instrument, i);
        const bool selected = i == selectedIndex;
        const auto model = juce::Colour (info.colour);
        const juce::Rectangle<float> r ((tw + 8.0f) * (float) i + 0.5f, 0.5f, juce::jmax (tw - 1.0f, 0.0f), innerH (*this));
        g.setColour (selected ? model : juce::Colour (0xfff1ead9));
        g.fillRoundedRectangle (r, 7.0f);
        g.setColour (selected ? model : juce::Colour (0xffc9bea6));
        g.drawRoundedRectangle (r, 7.0f, 1.0f);

        const juce::Rectangle<float> a (r.getX() + 10.0f, 8.5f, juce::jmax (r.getWidth() - 20.0f, 0.0f), juce::jmax (r.getHeight() - 16.0f, 0.0f));
        auto rest = a;
        const auto nameArea = rest.removeFromTop (juce::jmin (a.getHeight(), 17.0f));
        g.setColour (juce::Colour (selected ? 0xfff3ecdb : 0xff2b2621));
        g.setFont (kerned (13.0f, true, 0.1f));
        g.drawText (juce::String (info.name).toUpperCase(), nameArea, juce::Justification::centredLeft, true);

        g.setColour (juce::Colour (selected ? 0xd9f3ecdb : 0xff6b6156));
        g.setFont (getLatoFont (11.5f, false));
        // At most two lines, and the minimum scale of 1 keeps the letters from being squeezed to
        // fit.
        g.drawFittedText (info.description, rest.toNearestInt(), juce::Justification::topLeft, 2, 1.0f);
    }
}

//==============================================================================
CabSwitch::CabSwitch (juce::RangedAudioParameter& cabParameter)
{
    attachment = std::make_unique<juce::ParameterAttachment> (
        cabParameter,
        [this] (float value) {
            isOn = value > 0.5f;
            repaint();
        },
        nullptr);
    attachment->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

CabSwitch::~CabSwitch() = default;

void CabSwitch::setCabinetText (juce::Colour colour, const juce::String& text)
{
    if (colour == accentColour && text == cabinetText)
        return;
    accentColour = colour;
    cabinetText = text;
    repaint();
}

void CabSwitch::mouseDown (const juce::MouseEvent& e)
{
    // isOn is not touched here; it flips when the attachment calls back with the new value.
    if (e.position.x < 76.0f)
        attachment->setValueAsCompleteGesture (isOn ? 0.0f : 1.0f);
}

void CabSwitch::paint (juce::Graphics& g)
{
    const auto h = (float) getHeight();
    const auto cy = h * 0.5f;
    g.setColour (isOn ? accentColour : juce::Colour (0xffb9ae98));
    g.fillRoundedRectangle (0.0f, cy - 8.0f, 30.0f, 16.0f, 8.0f);
    g.setColour (juce::Colour (0xfff6efdf));
    // The 12-pixel dot keeps 2 pixels from either end of the 30-pixel track: 30 - 12 - 2 = 16 when
    // on.
    g.fillEllipse (isOn ? 16.0f : 2.0f, cy - 6.0f, 12.0f, 12.0f);

    g.setColour (juce::Colour (0xff2b2621));
    g.setFont (kerned (11.5f, true, 0.1f));
    g.drawText ("CAB", 38, 0, 40, getHeight(), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff6b6156));
    g.setFont (getLatoFont (12.0f, false));
    // The dash is UTF-8 bytes outside ASCII, so the literal needs CharPointer_UTF8 to be read
    // correctly.
    g.drawText (isOn ? cabinetText : juce::String (juce::CharPointer_UTF8 ("Off \xe2\x80\x93 for your own cabinet or IR")), 78, 0,
                getWidth() - 78, getHeight(), juce::Justification::centredLeft, true);
}

//==============================================================================
InstrumentSwitch::InstrumentSwitch() = default;
InstrumentSwitch::~InstrumentSwitch() = default;

void InstrumentSwitch::setState (int index, juce::Colour colour)
{
    if (index == selectedIndex && colour == accentColour)
        return;
    selectedIndex = index;
    accentColour = colour;
    repaint();
}

void InstrumentSwitch::mouseDown (const juce::MouseEvent& e)
{
    const int chosen = e.position.x >= (float) getWidth() * 0.5f ? 1 : 0;
    // selectedIndex is left for the owner to change through setState, and an empty onChange is
    // skipped because calling it would throw.
    if (chosen != selectedIndex && onChange)
        onChange (chosen);
}

void InstrumentSwitch::paint (juce::Graphics& g)
{
    const auto W = innerW (*this), H = innerH (*this);
    const juce::Rectangle<float> body (0.5f, 0.5f, W, H);
    g.setColour (juce::Colour (0xff1f1d1a));
    g.fillRoundedRectangle (body, 7.0f);
    g.setColour (juce::Colour (0xff5a5148));
    g.drawRoundedRectangle (body, 7.0f, 1.0f);

    const auto W6 = juce::jmax (W - 6.0f, 0.0f), H6 = juce::jmax (H - 6.0f, 0.0f), half = W6 * 0.5f;
    // The right half takes the remainder, so the two meet exactly: at width 187, W6 is 180 and the
    // halves span 3.5 to 93.5 and 93.5 to 183.5.
    const juce::Rectangle<float> left (3.5f, 3.5f, half, H6), right (3.5f + half, 3.5f, W6 - half, H6);
    const auto sel = selectedIndex == 0 ? left : right;
    g.setColour (accentColour);
    g.fillRoundedRectangle (sel.getX() + 1.0f, sel.getY(), juce::jmax (sel.getWidth() - 2.0f, 0.0f), sel.getHeight(), 5.0f);

    g.setFont (kerned (12.0f, true, 0.14f));
    g.setColour (juce::Colour (selectedIndex == 0 ? 0xfff6efdf : 0xffa59c8c));
    g.drawText ("GUITAR", left, juce::Justification::centred, true);
    g.setColour (juce::Colour (selectedIndex != 0 ? 0xfff6efdf : 0xffa59c8c));
    g.drawText ("BASS", right, juce::Justification::centred, true);
}
