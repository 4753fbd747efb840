// A picture drawn from its kept copy lands on the pixels the drawing itself covers, at every zoom and
// place on the pixel grid the editors are shown at.

#include "plugins/amp/CachedPicture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// A knob-like picture: ticks, an arc, a shadowed body with a gradient and a rim.
void paintFace (juce::Graphics& g)
{
    const juce::Point<float> c (65.0f, 55.0f);
    g.setColour (juce::Colour (0xff6b6156));
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = 3.9f + 0.47f * (float) i;
        g.drawLine ({ c.getPointOnCircumference (50.0f, a), c.getPointOnCircumference (54.0f, a) }, i % 5 == 0 ? 1.6f : 1.0f);
    }
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, 47.0f, 47.0f, 0.0f, 3.9f, 8.6f, true);
    g.setColour (juce::Colour (0xffd3c8b0));
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colour (0x40000000));
    g.fillEllipse (c.x - 35.0f, c.y - 33.0f, 70.0f, 70.0f);
    juce::ColourGradient body (juce::Colour (0xff4a433c), c.x - 7.0f, c.y - 10.0f, juce::Colour (0xff161411), c.x + 31.0f, c.y + 31.0f, true);
    g.setGradientFill (body);
    g.fillEllipse (c.x - 35.0f, c.y - 35.0f, 70.0f, 70.0f);
    g.setColour (juce::Colour (0xff0e0c0a));
    g.drawEllipse (c.x - 35.0f, c.y - 35.0f, 70.0f, 70.0f, 1.5f);
}

const juce::Rectangle<float> faceArea (8.0f, -2.0f, 114.0f, 114.0f);

juce::Image paintAt (float zoom, juce::Point<float> origin, bool cached, int& paints)
{
    juce::Image image (juce::Image::ARGB, 400, 400, true);
    image.clear (image.getBounds(), juce::Colour (0xffe8dfc8));
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::translation (origin).scaled (zoom));
    const auto paint = [&paints] (juce::Graphics& pg) { ++paints; paintFace (pg); };
    if (cached)
        CachedPicture::draw (g, faceArea, "test face", paint);
    else
        paint (g);
    return image;
}

// Pixels whose colour differs by more than a few levels, and the largest difference.
std::pair<int, int> compare (const juce::Image& a, const juce::Image& b)
{
    int differing = 0, largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const auto d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                       std::abs (p.getBlue() - q.getBlue()) });
            differing += d > 3 ? 1 : 0;
            largest = std::max (largest, d);
        }
    return { differing, largest };
}
} // namespace

TEST (CachedPicture, TheCopyLandsWhereTheDrawingWouldAtEveryZoomAndPhase)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    struct Case
    {
        float zoom;
        juce::Point<float> origin;
    };
    const Case cases[] = { { 1.0f, { 0.0f, 0.0f } },       { 1.0f, { 45.0f, 136.0f } },  { 1.25f, { 45.0f, 136.0f } },
                           { 1.25f, { 46.0f, 137.0f } },    { 1.5f, { 31.0f, 143.0f } },  { 1.875f, { 45.0f, 200.0f } },
                           { 2.0f, { 45.0f, 216.0f } },     { 2.0f, { 0.3f, 0.7f } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zoom) + " at " + c.origin.toString());
        int direct = 0, drawn = 0;
        const auto expected = paintAt (c.zoom, c.origin, false, direct);
        const auto first = paintAt (c.zoom, c.origin, true, drawn);
        const auto again = paintAt (c.zoom, c.origin, true, drawn);
        // Drawn once at most: a later draw, here or wherever the grid's phase is the same, is a copy.
        EXPECT_LE (drawn, 1);

        // Antialiased edges may round apart by a few levels; a copy off by a fraction of a pixel shifts
        // every edge of the picture, thousands of pixels.
        const auto [differing, largest] = compare (expected, first);
        EXPECT_LT (differing, 40);
        EXPECT_LE (largest, 40);
        EXPECT_EQ (compare (first, again), std::make_pair (0, 0));
    }
}

TEST (CachedPicture, KeepsABoundedNumberOfCopies)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    int paints = 0;
    const auto paint = [&paints] (juce::Graphics& pg) { ++paints; pg.fillAll (juce::Colours::red); };
    for (int k = 0; k < CachedPicture::maxKept + 1; ++k)
        CachedPicture::draw (g, { 10.0f, 10.0f }, "bounded " + juce::String (k), paint);
    // The first key was drawn least recently and has gone; the last one is still kept.
    CachedPicture::draw (g, { 10.0f, 10.0f }, "bounded " + juce::String (CachedPicture::maxKept), paint);
    EXPECT_EQ (paints, CachedPicture::maxKept + 1);
    CachedPicture::draw (g, { 10.0f, 10.0f }, "bounded 0", paint);
    EXPECT_EQ (paints, CachedPicture::maxKept + 2);
}
