#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Look.h"

#include <cstdint>

namespace ks::test
{
// A test with the application look as the default look-and-feel, as the main component sets it up.
class LookTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ks::Look look;
};

// The component drawn on its own, on a transparent image.
inline juce::Image snapshot (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Paints with a function into a transparent image.
template <typename Fn>
juce::Image paintImage (int w, int h, Fn&& fn)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    fn (g);
    return image;
}

// Colours equal to within a small rounding difference per channel.
inline ::testing::AssertionResult colourNear (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    const auto diff = [] (int a, int b) { return std::abs (a - b); };
    const auto alphaOk = diff (actual.getAlpha(), expected.getAlpha()) <= tolerance;
    // At low alpha the unpremultiplied channels lose precision; compare them loosely there.
    const auto channelTolerance = expected.getAlpha() < 64 ? tolerance * 6 : tolerance;
    const auto rgbOk = expected.getAlpha() == 0
                    || (diff (actual.getRed(), expected.getRed()) <= channelTolerance
                        && diff (actual.getGreen(), expected.getGreen()) <= channelTolerance
                        && diff (actual.getBlue(), expected.getBlue()) <= channelTolerance);
    if (alphaOk && rgbOk)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString (true) << " expected "
                                         << expected.toDisplayString (true);
}

inline ::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, std::uint32_t expected,
                                             int tolerance = 3)
{
    auto r = colourNear (image.getPixelAt (x, y), juce::Colour (expected), tolerance);
    if (! r)
        r << " at (" << x << ", " << y << ")";
    return r;
}

// The number of pixels in an area whose colour is close to the given one: text present or not.
inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, std::uint32_t argb, int tolerance = 40)
{
    const juce::Colour target (argb);
    auto n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() > 128 && std::abs (c.getRed() - target.getRed()) <= tolerance
                && std::abs (c.getGreen() - target.getGreen()) <= tolerance
                && std::abs (c.getBlue() - target.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

// The number of pixels in an area that differ clearly from a colour (marks on a plain fill).
inline int countPixelsDiffering (const juce::Image& image, juce::Rectangle<int> area, juce::Colour plain, int threshold)
{
    auto n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - plain.getRed()) + std::abs (c.getGreen() - plain.getGreen())
                    + std::abs (c.getBlue() - plain.getBlue()) > threshold)
                ++n;
        }
    return n;
}

// The smallest rectangle that holds every pixel that is not fully transparent.
inline juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    int x0 = image.getWidth(), y0 = image.getHeight(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                x0 = std::min (x0, x);
                y0 = std::min (y0, y);
                x1 = std::max (x1, x);
                y1 = std::max (y1, y);
            }
    return x1 < 0 ? juce::Rectangle<int>() : juce::Rectangle<int> (x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// A mouse event on a component, as the framework would deliver it.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> pos, juce::Point<float> downPos,
                                    juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, downPos, now, clicks, pos != downPos);
}
} // namespace ks::test
