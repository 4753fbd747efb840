/*
 * Turns mouse input into a clamped value and draws it as a rotary control. Drag, wheel and double
 * click all go through setValue, which stores, repaints and reports a change, and each is
 * bracketed by gesture (true) and gesture (false) so the owner can tell where an edit begins and
 * ends. paint derives everything from the stored value and the component's size. Angles are in
 * radians, clockwise from the top.
 */
#include "ui/look/Knob.h"

#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr float sweep = 4.712389f;       // 270 degrees
constexpr float startAngle = -2.3561945f; // -135 degrees
} // namespace

Knob::Knob (bool isBipolar, bool hasScale) : bipolar (isBipolar), withScale (hasScale)
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

void Knob::setValue (float newValue, bool notify)
{
    newValue = juce::jlimit (bipolar ? -1.0f : 0.0f, 1.0f, newValue);
    // An unchanged value causes neither a repaint nor a callback, so an owner that answers
    // onChange by setting the same value back doesn't loop.
    if (newValue == value)
        return;
    value = newValue;
    repaint();
    if (notify && onChange)
        onChange (value);
}

void Knob::gesture (bool starting)
{
    if (onGesture)
        onGesture (starting);
}

float Knob::snapped (float v) const { return bipolar && std::abs (v) < 0.03f ? 0.0f : v; }

void Knob::mouseDown (const juce::MouseEvent&)
{
    dragStartValue = value;
    gesture (true);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const auto range = bipolar ? 2.0f : 1.0f;
    const auto span = bipolar ? 240.0f : 200.0f;
    const auto dy = (float) juce::roundToInt (e.position.y - e.mouseDownPosition.y);
    const auto fine = e.mods.isShiftDown() ? 0.25f : 1.0f;
    // Works from the value at the press and the whole distance since, so snapping to 0 can't hold
    // the knob there. Dragging up gives a negative dy: from 0.5 on a unipolar knob, 50 pixels up
    // give 0.5 + 50 / 200 = 0.75.
    setValue (snapped (dragStartValue - range / span * fine * dy), true);
}

void Knob::mouseUp (const juce::MouseEvent&) { gesture (false); }

void Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    gesture (true);
    setValue (defaultValue, true);
    gesture (false);
}

void Knob::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    gesture (true);
    const auto next = bipolar ? snapped (value + wheel.deltaY * 0.25f) : value + wheel.deltaY * 0.12f;
    setValue (next, true);
    gesture (false);
}

void Knob::paint (juce::Graphics& g)
{
    using namespace Palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;
    const auto p = bipolar ? (value + 1.0f) / 2.0f : value;
    const auto angle = p * sweep + startAngle;
    // The scale needs 15 pixels of margin, as the long ticks reach radius + 14.
    const auto radius = juce::jmin (w, h) / 2.0f - (withScale ? 15.0f : 0.0f);
    const auto at = [&] (float t, float rad) { return juce::Point<float> (cx + rad * std::sin (t), cy - rad * std::cos (t)); };

    if (withScale)
    {
        g.setColour (colourOf (muted));
        for (int i = 0; i <= 10; ++i)
        {
            const auto t = (float) i / 10.0f * sweep + startAngle;
            const auto major = i == 0 || i == 5 || i == 10;
            g.drawLine (juce::Line<float> (at (t, radius + 6.0f), at (t, radius + (major ? 14.0f : 10.0f))),
                        major ? 1.8f : 1.0f);
        }
        // The arc grows from the top, the middle of the range, for a bipolar knob and from the
        // lower end otherwise.
        const auto origin = bipolar ? 0.0f : startAngle;
        if (std::abs (angle - origin) > 0.01f)
        {
            juce::Path arc;
            arc.addCentredArc (cx, cy, radius + 3.0f, radius + 3.0f, 0.0f, juce::jmin (angle, origin),
                               juce::jmax (angle, origin), true);
            g.setColour (colourOf (olive));
            g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    const auto m = 0.72f * radius;
    g.setColour (withAlphaByte (black, 0x59));
    g.fillEllipse (cx - m, cy - m + 3.0f, 2.0f * m, 2.0f * m);
    g.setColour (colourOf (olive));
    g.fillEllipse (cx - m - 2.0f, cy - m - 2.0f, 2.0f * m + 4.0f, 2.0f * m + 4.0f);

    juce::ColourGradient face (juce::Colour (0xff5a4f45u), cx - 0.28f * m, cy - 0.44f * m, juce::Colour (0xff120f0du),
                               cx + m, cy + m, true);
    face.addColour (0.6, juce::Colour (0xff2a2420u));
    g.setGradientFill (face);
    g.fillEllipse (cx - m, cy - m, 2.0f * m, 2.0f * m);

    const auto u = radius > 30.0f ? 4.0f : 3.0f;
    juce::Path pointer;
    // Drawn upright around the origin, then turned and moved to the centre: at radius 40 it
    // reaches from 8.8 to 26.4 pixels out, inside the face's 28.8.
    pointer.addRoundedRectangle (-u / 2.0f, -0.66f * radius, u, 0.44f * radius, u / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
    g.setColour (colourOf (paper));
    g.fillPath (pointer);
}
} // namespace ks
