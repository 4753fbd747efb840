#include "LookTestSupport.h"

#include "ui/look/Style.h"

namespace
{
using ks::test::LookTest;

// Pixels that the text adds: the button drawn with and without its text, compared.
juce::Rectangle<int> textPixels (juce::TextButton& button, float scale, juce::Image* withText = nullptr)
{
    const auto text = button.getButtonText();
    const auto drawn = ks::test::snapshot (button, scale);
    button.setButtonText ({});
    const auto blank = ks::test::snapshot (button, scale);
    button.setButtonText (text);
    if (withText != nullptr)
        *withText = drawn;

    juce::Rectangle<int> box;
    bool any = false;
    for (int y = 0; y < drawn.getHeight(); ++y)
        for (int x = 0; x < drawn.getWidth(); ++x)
        {
            const auto a = drawn.getPixelAt (x, y), b = blank.getPixelAt (x, y);
            const auto d = std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                         + std::abs (a.getBlue() - b.getBlue());
            if (d > 90)
            {
                const juce::Rectangle<int> p (x, y, 1, 1);
                box = any ? box.getUnion (p) : p;
                any = true;
            }
        }
    return box;
}

float capHeight (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, false).getHeight();
}

// How many pixels of column x in the box differ from the button without text.
int columnHeight (const juce::Image& image, juce::Colour text, int x, juce::Rectangle<int> box)
{
    int n = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        if (ks::test::colourNear (image.getPixelAt (x, y), text, 40))
            ++n;
    return n;
}

class ArrowButtons : public LookTest
{
};

TEST_F (ArrowButtons, ALoneTriangleIsAFilledShapeAsTallAsTheCapitalsPointingItsWay)
{
    struct Case
    {
        const char* text;
        float fontSize, scale;
    };
    // Large, and as the tuner's reference buttons use it (bold 9) at zoom 2.0.
    for (const auto& c : { Case { "\xe2\x96\xb6", 40.0f, 1.0f }, Case { "\xe2\x97\x80", 40.0f, 1.0f },
                           Case { "\xe2\x96\xb6", 9.0f, 2.0f }, Case { "\xe2\x97\x80", 9.0f, 2.0f } })
    {
        const auto text = juce::String::fromUTF8 (c.text);
        SCOPED_TRACE (text + " " + juce::String (c.fontSize) + " x" + juce::String (c.scale));
        juce::TextButton button (text);
        ks::setStyle (button, "chip", 0, c.fontSize, true);
        button.setSize (c.fontSize > 20.0f ? 120 : 22, c.fontSize > 20.0f ? 80 : 20);

        juce::Image image;
        const auto box = textPixels (button, c.scale, &image);
        const auto cap = capHeight (ks::makeFont (c.fontSize, true)) * c.scale;
        EXPECT_NEAR ((float) box.getHeight(), cap, 2.0f);
        EXPECT_NEAR ((float) box.getWidth(), cap * 0.87f, 2.0f);
        // Centred in the button.
        EXPECT_NEAR (box.toFloat().getCentreX(), button.getWidth() * c.scale * 0.5f, 1.5f);
        EXPECT_NEAR (box.toFloat().getCentreY(), button.getHeight() * c.scale * 0.5f, 1.5f);

        // Filled in the text colour, its flat side away from where it points.
        const auto colour = ks::getButtonTextColour ("chip", false, false);
        EXPECT_TRUE (ks::test::colourNear (image.getPixelAt (box.getCentreX(), box.getCentreY()), colour, 40));
        const auto left = columnHeight (image, colour, box.getX() + 1, box);
        const auto right = columnHeight (image, colour, box.getRight() - 2, box);
        if (text == juce::String::fromUTF8 ("\xe2\x96\xb6"))
            EXPECT_GT (left, right);
        else
            EXPECT_LT (left, right);
        EXPECT_EQ (button.getButtonText(), text);
    }
}

TEST_F (ArrowButtons, ATriangleAmongOtherTextIsLeftToTheFont)
{
    // Only a text that is the triangle alone becomes the shape; "▶ PLAY" is drawn as text, so its
    // pixels reach well beyond one capital's width.
    juce::TextButton button (juce::String::fromUTF8 ("\xe2\x96\xb6 PLAY"));
    ks::setStyle (button, "chip", 0, 40.0f, true);
    button.setSize (300, 80);
    const auto box = textPixels (button, 1.0f);
    EXPECT_GT ((float) box.getWidth(), capHeight (ks::makeFont (40.0f, true)) * 3.0f);
}
} // namespace
