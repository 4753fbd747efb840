/*
 * Draws one pedal card and ties its controls to the processor's parameters. PedalView picks its
 * knobs and switches by pedal index, places them in fixed rows and reports header drags through
 * callbacks. Each switch writes through an attachment and takes its state back from that
 * attachment's callback, so host changes and mouse presses arrive by one path. Such a callback
 * repaints just the switch itself; the veil, the choice of TIME knob and the delay readout follow
 * when refresh is called.
 */
#include "plugins/pedals/PedalView.h"

#include "app/ExcludeCovered.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "plugins/pedals/FennockProcessor.h"
#include "plugins/pedals/PedalInfo.h"

#include <cmath>

namespace fk
{
namespace
{
constexpr juce::uint32 body = 0xffe8dfc8, shadow = 0x40000000, paper = 0xfff3ecdb, divider = 0xffd3c8b0;
// The colours are ARGB. The veil's alpha of 0x66 is 40 percent, so a switched-off pedal stays
// readable beneath it.
constexpr juce::uint32 veil = 0x662b2824, ink = 0xff2b2621, grey = 0xff6b6156;
constexpr juce::uint32 track = 0xffd9cfb6, trackOutline = 0xffb9ae98, thumb = 0xfff6efdf;
constexpr juce::uint32 lamp = 0xfff2c23a, bezel = 0xff3b3630, lampOff = 0xff6f613d, capShadow = 0x38000000;

// Whole numbers as the readout shows them: to the nearest, halves to the even neighbour.
juce::String wholeNumber (float v) { return juce::String ((long long) std::nearbyint ((double) v)); }

// The darker cap while the footswitch is held: each channel divided by 1.12, truncated.
juce::Colour pressedFill (juce::uint32 argb)
{
    const juce::Colour c (argb);
    // A channel of 0xb9 (185) gives 165.18 and becomes 165. Dividing can't overflow the byte, and
    // alpha is passed on unchanged.
    const auto darker = [] (juce::uint8 v) { return (juce::uint8) (int) ((float) v / 1.12f); };
    return juce::Colour (darker (c.getRed()), darker (c.getGreen()), darker (c.getBlue()), c.getAlpha());
}
} // namespace

juce::String makeDelayReadout (bool sync, float delayMs, float hostBpm)
{
    if (! sync)
        return "free time";
    // Written as a negation so that NaN lands here together with zero and negative tempos.
    if (! (hostBpm > 0.0f))
        return wholeNumber (delayMs) + " ms";
    // The tempo as the player's tempo chip shows it (tenths first, then whole), and the delay at that tempo:
    // a quarter at 100.2 BPM reads "600 ms at 100 BPM", not 599. Out of the synced range the delay is left as it is.
    const auto tenths = std::round ((double) hostBpm * 10.0);
    // 101.46 BPM becomes 101.5 and then 102, where rounding once would give 101.
    const auto shown = std::nearbyint (tenths / 10.0);
    // Scaling by hostBpm / shown makes the two printed numbers agree: 598.8 ms at 100.2 BPM
    // becomes 600 at 100. The lower bound also keeps shown at 20 or more here, so the division
    // can't meet a zero.
    const auto ms = hostBpm > 20.0f && hostBpm < 400.0f ? (double) delayMs * (double) hostBpm / shown : (double) delayMs;
    return juce::String ((long long) std::nearbyint (ms)) + " ms at " + juce::String ((long long) shown) + " BPM";
}

//==============================================================================
SmallKnob::SmallKnob (juce::AudioProcessorValueTreeState& tree, const juce::String& parameterId, const juce::String& captionText,
                      juce::Colour accent)
    : caption (captionText)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    // Angles run clockwise from the top: 225 degrees is lower left and 495 is lower right, a 270
    // degree sweep with the gap at the bottom. The last argument stops a drag at the ends instead
    // of wrapping round.
    slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    slider.setMouseDragSensitivity (200);
    slider.setColour (juce::Slider::rotarySliderFillColourId, accent);
    addAndMakeVisible (slider);

    if (auto* parameter = tree.getParameter (parameterId))
    {
        // Passing the tree's undo manager makes knob moves undoable. The attachment also gives the
        // slider its range, so the reset value is set after it.
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, slider, tree.undoManager);
        const auto& range = parameter->getNormalisableRange();
        // The default is stored as 0 to 1; it is converted and then snapped to the range's steps,
        // so that a reset lands on a value the knob can hold. A double click or an Alt-click
        // triggers it.
        const auto defaultValue = range.snapToLegalValue (parameter->convertFrom0to1 (parameter->getDefaultValue()));
        slider.setDoubleClickReturnValue (true, (double) defaultValue, juce::ModifierKeys::altModifier);
        slider.setName (parameter->getName (40));
    }
}

// Members are destroyed in reverse order, so the attachment, declared after the slider, lets go of
// it while it still exists.
SmallKnob::~SmallKnob() = default;

void SmallKnob::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (ink));
    g.setFont (getLatoFont (10.5f, true).withExtraKerningFactor (0.12f));
    g.drawText (caption, 0, 0, getWidth(), std::min (getHeight(), 15), juce::Justification::centred, true);
}

// The top 15 pixels belong to the caption drawn in paint. The clamp keeps the height from going
// negative before the knob has a real size.
void SmallKnob::resized() { slider.setBounds (0, 15, getWidth(), std::max (getHeight() - 15, 0)); }

//==============================================================================
Footswitch::Footswitch (juce::RangedAudioParameter& onParameter, const juce::String& title)
{
    // The one place where the switch's state changes. mouseDown only writes the parameter and
    // relies on this callback, so the lamp shows what the parameter holds.
    attachment = std::make_unique<juce::ParameterAttachment> (onParameter, [this] (float v) {
        on = v > 0.5f;
        repaint();
    });
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Switch " + title + " on or off");
    // Runs the callback once now. Without it the switch would start as off until the parameter
    // next changed, and PedalView's constructor would read the wrong state in refresh.
    attachment->sendInitialUpdate();
}

Footswitch::~Footswitch() = default;

void Footswitch::mouseDown (const juce::MouseEvent&)
{
    // The toggle happens on the press, not the release. This flag only darkens the cap, so letting
    // go elsewhere doesn't cancel the change.
    pressed = true;
    attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
    repaint();
}

void Footswitch::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    repaint();
}

void Footswitch::drawRing (juce::Graphics& g, juce::Point<float> centre, float radius, juce::Colour fill, juce::Colour outline)
{
    const auto circle = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setColour (fill);
    g.fillEllipse (circle);
    g.setColour (outline);
    g.drawEllipse (circle, 1.0f);
}

void Footswitch::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto cx = w / 2.0f;
    if (on)
    {
        // A radial glow around the lamp's centre at y 12, fading over 15 pixels. Both ends share
        // one RGB and differ in alpha, so the edge fades out without a tint; the ellipse below
        // covers just that circle.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x8cf2c23a), cx, 12.0f, juce::Colour (0x00f2c23a), cx + 15.0f, 12.0f, true));
        g.fillEllipse (cx - 15.0f, -3.0f, 30.0f, 30.0f);
    }
    g.setColour (juce::Colour (bezel));
    g.fillEllipse (cx - 7.5f, 4.5f, 15.0f, 15.0f);
    g.setColour (juce::Colour (on ? lamp : lampOff));
    g.fillEllipse (cx - 5.0f, 7.0f, 10.0f, 10.0f);
    if (on)
    {
        g.setColour (juce::Colour (0xb2ffffff));
        g.fillEllipse (cx - 2.6f, 8.8f, 3.4f, 3.4f);
    }
    g.setColour (juce::Colour (capShadow));
    g.fillEllipse (cx - 21.0f, 35.0f, 42.0f, 42.0f);

    // The cap's centre lies 2 pixels above that of its shadow, which spans y 35 to 77. The three
    // rings are drawn from the largest inwards, since each is filled and would hide a smaller one.
    const juce::Point<float> centre (cx, 54.0f);
    const auto fill = [this] (juce::uint32 argb) { return pressed ? pressedFill (argb) : juce::Colour (argb); };
    drawRing (g, centre, 21.0f, fill (0xffb9b2a4), juce::Colour (0xff7d766a));
    drawRing (g, centre, 15.0f, fill (0xffd9d3c6), juce::Colour (0xff9a9283));
    drawRing (g, centre, 9.0f, fill (0xffece7dc), juce::Colour (0xffaaa294));

    g.setColour (juce::Colour (on ? ink : grey));
    g.setFont (getLatoFont (10.5f, true).withExtraKerningFactor (0.14f));
    g.drawText (on ? "ON" : "OFF", 0, 82, getWidth(), 16, juce::Justification::centred, true);
}

//==============================================================================
ModeSwitch::ModeSwitch (juce::RangedAudioParameter& parameter, const juce::StringArray& labelTexts, juce::Colour accentColour)
    : labels (labelTexts), accent (accentColour)
{
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float v) {
        // Clamping keeps selected on one of the three segments, which paint and mouseDown both
        // count on.
        selected = juce::jlimit (0, 2, juce::roundToInt (v));
        repaint();
    });
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    attachment->sendInitialUpdate();
}

ModeSwitch::~ModeSwitch() = default;

juce::Rectangle<float> ModeSwitch::getSegmentBounds (int segment) const
{
    const auto s = (float) getWidth() / 3.0f;
    return { (float) segment * s, (float) getHeight() / 2.0f - 11.0f, s, 22.0f };
}

void ModeSwitch::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto s = (float) getWidth() / 3.0f;
    const auto mid = (float) getHeight() / 2.0f;
    // The target is 34 pixels high although the track is drawn 22 high, so near misses count.
    // Half-open ranges give a shared edge to one segment only, and pressing the current segment
    // sends no gesture to the host.
    for (int i = 0; i < 3; ++i)
        if (p.x >= (float) i * s && p.x < (float) (i + 1) * s && p.y >= mid - 17.0f && p.y < mid + 17.0f && i != selected)
            attachment->setValueAsCompleteGesture ((float) i);
}

void ModeSwitch::paint (juce::Graphics& g)
{
    const auto s = (float) getWidth() / 3.0f;
    const auto y0 = (float) getHeight() / 2.0f - 11.0f;
    g.setColour (juce::Colour (track));
    g.fillRoundedRectangle (0.5f, y0 + 0.5f, 3.0f * s - 1.0f, 21.0f, 11.0f);

    juce::Path segment;
    // Only the corners at the ends of the track are rounded: segment 0 on its left, segment 2 on
    // its right, segment 1 on neither. The width is clamped because a very narrow switch would
    // make it negative.
    segment.addRoundedRectangle ((float) selected * s + 1.5f, y0 + 1.5f, std::max (s - 3.0f, 0.0f), 19.0f, 9.5f, 9.5f,
                                 selected == 0, selected == 2, selected == 0, selected == 2);
    g.setColour (accent);
    g.fillPath (segment);

    g.setColour (juce::Colour (trackOutline));
    g.drawRoundedRectangle (0.5f, y0 + 0.5f, 3.0f * s - 1.0f, 21.0f, 11.0f, 1.0f);

    g.setFont (getLatoFont (9.5f, true).withExtraKerningFactor (0.05f));
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (juce::Colour (i == selected ? paper : grey));
        g.drawText (labels[i], juce::Rectangle<float> ((float) i * s, y0, s, 22.0f), juce::Justification::centred, true);
    }
}

//==============================================================================
SyncSwitch::SyncSwitch (juce::RangedAudioParameter& syncParameter, juce::Colour accentColour)
    : accent (accentColour)
{
    attachment = std::make_unique<juce::ParameterAttachment> (syncParameter, [this] (float v) {
        on = v > 0.5f;
        repaint();
    });
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("SYNC on: the echo follows the song tempo (TIME picks a note value). Off: free time in milliseconds.");
    attachment->sendInitialUpdate();
}

SyncSwitch::~SyncSwitch() = default;

void SyncSwitch::mouseDown (const juce::MouseEvent& e)
{
    // Only the toggle line reacts; the readout starts at y 22, and a click on it changes nothing.
    if (e.position.y < 20.0f)
        attachment->setValueAsCompleteGesture (on ? 0.0f : 1.0f);
}

void SyncSwitch::paint (juce::Graphics& g)
{
    // Centres toggle and label as a group, floored to a whole pixel to keep the edges sharp. A
    // width of 184 gives x0 = 55.
    const auto x0 = std::floor ((float) getWidth() / 2.0f - 37.0f);
    g.setColour (on ? accent : juce::Colour (trackOutline));
    g.fillRoundedRectangle (x0, 1.0f, 30.0f, 16.0f, 8.0f);
    g.setColour (juce::Colour (thumb));
    // The 12 pixel thumb keeps a 2 pixel margin at either end of the 30 pixel track: 2 to 14 when
    // off, 16 to 28 when on.
    g.fillEllipse (on ? x0 + 16.0f : x0 + 2.0f, 3.0f, 12.0f, 12.0f);

    g.setColour (juce::Colour (ink));
    g.setFont (getLatoFont (10.5f, true).withExtraKerningFactor (0.14f));
    g.drawText ("SYNC", juce::Rectangle<float> (x0 + 38.0f, 0.0f, 40.0f, 18.0f), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (grey));
    g.setFont (getLatoFont (11.5f, false));
    g.drawFittedText (readout, 0, 22, getWidth(), 16, juce::Justification::centred, 1, 0.9f);
}

//==============================================================================
PedalView::PedalView (FennockProcessor& p, int index)
    : processor (p),
      pedalIndex (index),
      colour (pedalInfos[(size_t) index].colour),
      footswitch (*p.parameters.getParameter (pedalInfos[(size_t) index].onParameter), pedalInfos[(size_t) index].title)
{
    // The index must be 0 to 3, as it selects the pedalInfos row. Switch parameters are
    // dereferenced, so their ids must exist in the tree, while a knob tolerates a missing one.
    auto& tree = processor.parameters;
    switch (pedalIndex)
    {
        case 0:
            // Knob order matters here and in case 2, because resized places those two pedals'
            // knobs by array position.
            addKnob ("comp_sustain", "SUSTAIN");
            addKnob ("comp_level", "LEVEL");
            break;
        case 1:
            addKnob ("drive_drive", "DRIVE");
            addKnob ("drive_tone", "TONE");
            addKnob ("drive_level", "LEVEL");
            modeSwitch = std::make_unique<ModeSwitch> (*tree.getParameter ("drive_mode"), juce::StringArray { "BOOST", "OD", "DIST" }, colour);
            modeSwitch->setTooltip ("BOOST: louder, with a little hair.  OD: overdrive, from crunch to lead.  "
                                    "DIST: distortion, more gain and sustain. OD and DIST keep the volume even.");
            break;
        case 2:
            addKnob ("chorus_rate", "RATE");
            addKnob ("chorus_depth", "DEPTH");
            modeSwitch = std::make_unique<ModeSwitch> (*tree.getParameter ("chorus_mode"), juce::StringArray { "FLANGER", "CHORUS", "PHASER" }, colour);
            modeSwitch->setTooltip ("FLANGER: jet sweep.  CHORUS: wide and shimmery.  "
                                    "PHASER: swirling sweep. DEPTH also sets the resonance of flanger and phaser.");
            break;
        default:
            // Both TIME knobs are created and share one place; refresh shows the milliseconds knob
            // or the note knob according to sync.
            addKnob ("delay_time", "TIME");
            addKnob ("delay_note", "TIME");
            addKnob ("delay_mix", "MIX");
            addKnob ("delay_repeats", "REPEATS");
            syncSwitch = std::make_unique<SyncSwitch> (*tree.getParameter ("delay_sync"), colour);
            break;
    }
    if (modeSwitch != nullptr)
    {
        modeSwitch->setName ("mode");
        addAndMakeVisible (*modeSwitch);
    }
    if (syncSwitch != nullptr)
        addAndMakeVisible (*syncSwitch);
    addAndMakeVisible (footswitch);
    // Comes last because it reads the footswitch, the sync switch and the knobs, and sets veil,
    // visibility and readout before the first paint.
    refresh();
}

PedalView::~PedalView() = default;

void PedalView::addKnob (const juce::String& parameterId, const juce::String& caption)
{
    auto* knob = knobs.add (new SmallKnob (processor.parameters, parameterId, caption, colour));
    // findKnob looks knobs up by this id. The OwnedArray deletes the knobs with the view.
    knob->setComponentID (parameterId);
    addAndMakeVisible (knob);
}

SmallKnob* PedalView::findKnob (const juce::String& parameterId) const
{
    for (auto* k : knobs)
        if (k->getComponentID() == parameterId)
            return k;
    return nullptr;
}

void PedalView::placeKnob (SmallKnob* knob, float fraction, int top)
{
    // fraction is where the knob's centre falls across the width; 34 is half of its 68 pixels. At
    // a width of 200, 0.27 gives a centre of 54 and a left edge of 20. A null knob is skipped, so
    // findKnob's result can be passed straight in.
    if (knob != nullptr)
        knob->setBounds ((int) std::nearbyint ((double) getWidth() * fraction) - 34, top, 68, 106);
}

void PedalView::resized()
{
    const auto w = getWidth();
    // The rows stack without overlap: knobs 106 high fill 48 to 154 and 158 to 264, the mode or
    // sync switch 274 to 312, then paint's divider at 316 and the footswitch from 324.
    constexpr int row1 = 48, row2 = 158;
    switch (pedalIndex)
    {
        case 0:
        case 2:
            placeKnob (knobs[0], 0.27f, row1);
            placeKnob (knobs[1], 0.73f, row1);
            break;
        case 1:
            placeKnob (findKnob ("drive_drive"), 0.27f, row1);
            placeKnob (findKnob ("drive_level"), 0.73f, row1);
            placeKnob (findKnob ("drive_tone"), 0.5f, row2);
            break;
        default:
            placeKnob (findKnob ("delay_time"), 0.27f, row1);
            placeKnob (findKnob ("delay_note"), 0.27f, row1);
            placeKnob (findKnob ("delay_repeats"), 0.73f, row1);
            placeKnob (findKnob ("delay_mix"), 0.5f, row2);
            break;
    }
    if (modeSwitch != nullptr)
        modeSwitch->setBounds (10, 274, w - 20, 38);
    if (syncSwitch != nullptr)
        syncSwitch->setBounds (8, 274, w - 16, 38);
    footswitch.setBounds (w / 2 - 40, 324, 80, 100);
}

void PedalView::refresh()
{
    // shownOn is the state the veil was last drawn for. Repainting only on a difference keeps
    // repeated calls cheap.
    if (footswitch.on != shownOn)
    {
        shownOn = footswitch.on;
        repaint();
    }
    if (syncSwitch == nullptr)
        return;

    const auto sync = syncSwitch->on;
    if (auto* k = findKnob ("delay_time"))
        k->setVisible (! sync);
    if (auto* k = findKnob ("delay_note"))
        k->setVisible (sync);
    // The finished texts are compared rather than the raw numbers, so tempo jitter that rounds to
    // the same readout causes no repaint.
    const auto text = makeDelayReadout (sync, processor.getDelayTimeMs(), processor.getHostBpm());
    if (text != syncSwitch->readout)
    {
        syncSwitch->readout = text;
        syncSwitch->repaint();
    }
}

void PedalView::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (e.y < headerHeight ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
    // The grip dots brighten under the mouse, so the header strip is redrawn on each move,
    // including the one that leaves it for the card below.
    repaint (0, 0, getWidth(), std::min (getHeight(), headerHeight));
}

void PedalView::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // Only a press in the header arms a drag. It isn't reported as started until mouseDrag sees
    // enough movement.
    dragArmed = e.y < headerHeight;
    dragStartScreenX = e.getMouseDownScreenX();
}

void PedalView::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragArmed)
        return;
    // On the screen: the view itself moves under the mouse while it is dragged.
    const auto dx = e.getScreenX() - dragStartScreenX;
    if (! dragging)
    {
        // A movement of 3 pixels either way is still a click; 4 starts the drag. Once started, the
        // threshold no longer applies, so moving back towards the start is still reported.
        if (std::abs (dx) < dragThreshold)
            return;
        dragging = true;
        if (onDragStart)
            onDragStart();
    }
    // The offset is the total since the press, not since the last event, so the receiver must not
    // add the values up.
    if (onDrag)
        onDrag (dx);
}

void PedalView::mouseUp (const juce::MouseEvent&)
{
    // onDragEnd is called only if the drag had started, so it pairs with onDragStart; a plain
    // click on the header calls neither.
    if (dragging && onDragEnd)
        onDragEnd();
    dragArmed = false;
    dragging = false;
}

juce::String PedalView::getTooltip()
{
    // For whole pixels, 35 is the last row of the 36 pixel header. An empty string means no
    // tooltip.
    return getMouseXYRelative().y <= 35 ? juce::String ("Drag to change the order of the pedals") : juce::String();
}

void PedalView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto hb = std::min (h, (float) headerHeight);
    {
        // The opaque body covers the shadow but for its corners.
        const juce::Graphics::ScopedSaveState state (g);
        // The narrowed clip lasts until this block closes; the body below needs the full area
        // again.
        ks::excludeCoveredRounded (g, { w, h }, 10.0f);
        g.setColour (juce::Colour (shadow));
        g.fillRoundedRectangle (0.0f, 2.0f, w, h, 10.0f);
    }
    g.setColour (juce::Colour (body));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);

    juce::Path header;
    header.addRoundedRectangle (0.0f, 0.0f, w, hb, std::min (w / 2.0f, 10.0f), std::min (hb / 2.0f, 10.0f), true, true, false, false);
    g.setColour (colour);
    g.fillPath (header);

    g.setColour (juce::Colour (paper));
    g.setFont (getLatoFont (13.0f, true).withExtraKerningFactor (0.16f));
    g.drawText (pedalInfos[(size_t) pedalIndex].title, juce::Rectangle<float> (14.0f, 0.0f, std::max (w - 28.0f, 0.0f), hb),
                juce::Justification::centredLeft, true);

    // Passing false leaves the children out, so hovering over a knob doesn't count. The position
    // test then limits the highlight to the header.
    const auto overHeader = isMouseOverOrDragging (false) && getMouseXYRelative().y < headerHeight;
    g.setColour (juce::Colour (paper).withAlpha (overHeader ? 0.85f : 0.45f));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            g.fillEllipse (w - 30.0f + 6.0f * (float) j, hb / 2.0f - 4.0f + 6.0f * (float) i, 2.6f, 2.6f);

    g.setColour (juce::Colour (divider));
    g.fillRect (14.0f, 316.0f, w - 28.0f, 1.0f);
}

void PedalView::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, so knobs and switches are dimmed too. It is only paint: they still
    // take the mouse, and the pedal can be switched on again.
    if (! shownOn)
    {
        g.setColour (juce::Colour (veil));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    }
}
} // namespace fk
