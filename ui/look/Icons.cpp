/*
 * Builds the icon outlines as paths in a unit square and draws them at whatever size is asked. The
 * make functions return new paths, assembled from polylines, arcs and plain shapes with y growing
 * downwards; drawIcon maps such a path onto a target rectangle and either strokes or fills it.
 * Icons made of open lines have to be stroked to be seen in full, since a bare line encloses no
 * area.
 */
#include "ui/look/Icons.h"

#include <cmath>

namespace ks
{
void drawIcon (juce::Graphics& g, const juce::Path& icon, juce::Rectangle<float> target, std::uint32_t argb,
               float strokeWidth)
{
    // The transform works on a copy, leaving the caller's path in unit coordinates. Scaling comes
    // before the stroke, so strokeWidth is in the target's units and isn't stretched along with
    // the shape.
    auto path = icon;
    path.applyTransform (juce::AffineTransform::scale (target.getWidth(), target.getHeight())
                             .translated (target.getX(), target.getY()));
    g.setColour (juce::Colour (argb));
    if (strokeWidth > 0.0f)
        g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    else
        g.fillPath (path);
}

namespace
{
// Angle 0 is the top of the circle and angles grow clockwise, because y points down.
juce::Point<float> onCircle (float radius, float angle)
{
    return { 0.5f + radius * std::sin (angle), 0.5f - radius * std::cos (angle) };
}

// Needs at least one point, as the first is read without a check.
juce::Path polyline (std::initializer_list<juce::Point<float>> points, bool closed)
{
    juce::Path p;
    auto it = points.begin();
    p.startNewSubPath (*it);
    for (++it; it != points.end(); ++it)
        p.lineTo (*it);
    if (closed)
        p.closeSubPath();
    return p;
}

void addPolyline (juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed)
{
    p.addPath (polyline (points, closed));
}
} // namespace

juce::Path makeGearIcon()
{
    juce::Path p;
    const auto twoPi = juce::MathConstants<float>::twoPi;
    for (int i = 0; i < 16; ++i)
    {
        // Sixteen stops 22.5 degrees apart alternate between radius 0.5 and 0.38, giving eight
        // teeth. Each stop spans 0.36 of its 0.393 radians, and the short remainder forms the
        // sloping flank.
        const auto a = (float) i * twoPi / 16.0f;
        const auto r = i % 2 == 0 ? 0.5f : 0.38f;
        const auto first = onCircle (r, a - 0.18f), second = onCircle (r, a + 0.18f);
        if (i == 0)
            p.startNewSubPath (first);
        else
            p.lineTo (first);
        p.lineTo (second);
    }
    p.closeSubPath();
    p.addEllipse (0.33f, 0.33f, 0.34f, 0.34f);
    // Even-odd filling turns the ellipse inside the outline into a hole.
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path makeReturnIcon()
{
    juce::Path p;
    addPolyline (p, { { 0.95f, 0.05f }, { 0.95f, 0.62f }, { 0.08f, 0.62f } }, false);
    addPolyline (p, { { 0.36f, 0.32f }, { 0.06f, 0.62f }, { 0.36f, 0.92f } }, false);
    return p;
}

juce::Path makeMetronomeIcon()
{
    juce::Path p;
    addPolyline (p, { { 0.38f, 0.04f }, { 0.62f, 0.04f }, { 0.86f, 0.96f }, { 0.14f, 0.96f } }, true);
    addPolyline (p, { { 0.5f, 0.74f }, { 0.8f, 0.14f } }, false);
    addPolyline (p, { { 0.24f, 0.78f }, { 0.76f, 0.78f } }, false);
    return p;
}

juce::Path makeLoopIcon()
{
    juce::Path p;
    // Runs clockwise from just right of the top almost all the way round; the arrow head sits in
    // the gap that's left.
    p.addCentredArc (0.5f, 0.5f, 0.42f, 0.42f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.2f, true);
    addPolyline (p, { { 0.5f, -0.02f }, { 0.68f, 0.12f }, { 0.5f, 0.26f } }, false);
    return p;
}

juce::Path makeTipsIcon()
{
    juce::Path p;
    p.addRoundedRectangle (0.0f, 0.04f, 1.0f, 0.68f, 0.16f);
    // The tail starts on the rounded rectangle's lower edge at 0.72 without overlapping it, since
    // even-odd filling would cut an overlap out.
    addPolyline (p, { { 0.2f, 0.72f }, { 0.46f, 0.72f }, { 0.18f, 0.98f } }, true);
    for (const auto c : { 0.25f, 0.5f, 0.75f })
        p.addEllipse (c - 0.075f, 0.305f, 0.15f, 0.15f);
    p.setUsingNonZeroWinding (false);
    return p;
}

juce::Path makeTuningForkIcon()
{
    juce::Path p;
    p.startNewSubPath (0.2f, 0.0f);
    p.lineTo (0.2f, 0.4f);
    p.quadraticTo (0.2f, 0.7f, 0.5f, 0.7f);
    p.quadraticTo (0.8f, 0.7f, 0.8f, 0.4f);
    p.lineTo (0.8f, 0.0f);
    addPolyline (p, { { 0.5f, 0.7f }, { 0.5f, 1.0f } }, false);
    return p;
}

juce::Path makeDropDownIcon() { return polyline ({ { 0.0f, 0.0f }, { 1.0f, 0.0f }, { 0.5f, 0.6f } }, true); }

juce::Path makeArrowRightIcon()
{
    juce::Path p;
    addPolyline (p, { { 0.0f, 0.5f }, { 1.0f, 0.5f } }, false);
    addPolyline (p, { { 0.62f, 0.15f }, { 1.0f, 0.5f }, { 0.62f, 0.85f } }, false);
    return p;
}

juce::Path makeCrossIcon()
{
    juce::Path p;
    addPolyline (p, { { 0.0f, 0.0f }, { 1.0f, 1.0f } }, false);
    addPolyline (p, { { 1.0f, 0.0f }, { 0.0f, 1.0f } }, false);
    return p;
}

juce::Path makeToStartIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 0.18f, 1.0f);
    // The tip stops at 0.22, which leaves 0.04 clear of the bar.
    addPolyline (p, { { 1.0f, 0.0f }, { 1.0f, 1.0f }, { 0.22f, 0.5f } }, true);
    return p;
}

juce::Path makeStopIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    return p;
}

juce::Path makePauseIcon()
{
    juce::Path p;
    p.addRectangle (0.12f, 0.0f, 0.28f, 1.0f);
    p.addRectangle (0.6f, 0.0f, 0.28f, 1.0f);
    return p;
}

juce::Path makePlayIcon() { return polyline ({ { 0.2f, 0.0f }, { 0.2f, 1.0f }, { 1.0f, 0.5f } }, true); }
} // namespace ks
