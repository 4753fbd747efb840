/*
 * Checks the named button styles from the inside out. The first tests call the functions that turn
 * a style and its state into fill, outline and text colours, read the style properties of a
 * button, and work out the text area. Their results are compared exactly, since nothing has been
 * drawn yet. The fixture tests then paint real text and toggle buttons, and sample pixels to see
 * that those results reach the screen.
 */
#include "LookTestSupport.h"

#include "ui/look/Palette.h"
#include "ui/look/Style.h"

namespace
{
using namespace ks::Palette;

// The style name is matched exactly: an empty name, different case or a trailing space falls back
// to the chip colours. Disabled outranks down, and down outranks over.
TEST (ButtonStyle, FillAndOutlineByStyleAndState)
{
    const struct
    {
        // Alphas come from fractions of 255: 0x66 is 0.4 for disabled, 0x0d is 0.05 for hover and
        // 0x14 is 0.08 for a press. The chip's hover red goes from 58 to 255 - 197 / 1.12 = 79.1,
        // truncated to 0x4f, and its pressed red to 58 / 1.2 = 48.3, or 0x30. An accent of 0 means
        // no colour, so fill and outline both vanish, while pick keeps its look when on or
        // pressed.
        const char* style;
        std::uint32_t accent;
        bool on, disabled, over, down;
        std::uint32_t fill, outline;
    } cases[] = {
        { "chip", 0, false, false, false, false, chip, slate },
        { "chip", 0, true, false, false, false, teal, teal },
        { "chip", 0, false, false, true, false, 0xff4f4a45, slate },  // brighter by 0.12, truncated
        { "chip", 0, false, false, false, true, 0xff302c27, slate },  // darker by 0.2, truncated
        { "chip", 0, false, false, true, true, 0xff302c27, slate },   // down wins over over
        { "chip", 0, false, true, false, false, 0x663a352f, 0x665a5148 },
        { "chip", 0, false, true, true, true, 0x663a352f, 0x665a5148 }, // disabled wins
        { "", 0, false, false, false, false, chip, slate },
        { "Chip", 0, true, false, false, false, teal, teal },
        { "accent ", 0, false, false, false, false, chip, slate },
        { "ACCENT", 0, false, false, false, false, chip, slate },
        { "accent", 0, false, false, false, false, 0x00000000, 0x00000000 },
        { "accent", orange, false, false, false, false, orange, orange },
        { "accent", orange, true, false, false, false, orange, orange },
        { "accent", orange, false, true, false, false, 0x66b5652a, 0x66b5652a },
        { "outline", 0, false, false, false, false, 0x00000000, stone },
        { "outline", 0, true, false, false, false, 0x00000000, olive },
        { "outline", 0, false, false, true, false, 0x0d2b2621, stone },
        { "pick", 0, false, false, false, false, 0x33000000, 0x40ffffff },
        { "pick", 0, false, false, true, false, 0x331b1b1b, 0x40ffffff },
        { "pick", 0, true, false, false, true, 0x33000000, 0x40ffffff },
        { "seg", 0, false, false, false, false, 0x00000000, slate },
        { "seg", 0, false, false, true, false, 0x0d2b2621, slate },
        { "seg", 0, false, false, false, true, 0x142b2621, slate },
        { "seg", 0, true, false, false, false, teal, slate },
        { "segLight", 0, false, false, false, false, 0x00000000, 0xffc9bd9f },
        { "segLight", 0, true, false, false, false, olive, 0xffc9bd9f },
        { "segLight", 0, true, true, false, false, 0x668a7a3a, 0x66c9bd9f },
    };
    for (const auto& c : cases)
    {
        // Names the row in a failure message, since all rows share the same two checks.
        SCOPED_TRACE (testing::Message() << '"' << c.style << "\" on " << c.on << " disabled " << c.disabled
                                         << " over " << c.over << " down " << c.down);
        const auto colours = ks::getButtonColours (c.style, c.accent, c.on, c.disabled, c.over, c.down);
        // Prints the actual colour in hex, because the macro shows these integers in decimal.
        EXPECT_EQ (colours.fill.getARGB(), c.fill) << std::hex << colours.fill.getARGB();
        EXPECT_EQ (colours.outline.getARGB(), c.outline) << std::hex << colours.outline.getARGB();
    }
}

// The two flags are on and disabled, in that order. A disabled chip keeps the paper colour but at
// alpha 0x80.
TEST (ButtonStyle, TextColourByStyle)
{
    EXPECT_EQ (ks::getButtonTextColour ("outline", true, false).getARGB(), olive);
    EXPECT_EQ (ks::getButtonTextColour ("outline", false, false).getARGB(), muted);
    EXPECT_EQ (ks::getButtonTextColour ("segLight", true, false).getARGB(), paper);
    EXPECT_EQ (ks::getButtonTextColour ("segLight", false, false).getARGB(), ink);
    EXPECT_EQ (ks::getButtonTextColour ("accent", false, false).getARGB(), paper);
    EXPECT_EQ (ks::getButtonTextColour ("chip", false, true).getARGB(), 0x80f3ecdbu);
}

TEST (ButtonStyle, PropertiesHaveTheirDefaultsAndSetStyleKeepsPadLeft)
{
    juce::TextButton b;
    // A button that was never styled has no properties, so these are the fallbacks each getter
    // supplies itself.
    EXPECT_EQ (ks::getStyle (b), "");
    EXPECT_EQ (ks::getStyleAccent (b), 0u);
    EXPECT_EQ (ks::getStyleFontSize (b), 12.0f);
    EXPECT_TRUE (ks::getStyleBold (b));
    EXPECT_EQ (ks::getStylePadLeft (b), 0);

    // Set before setStyle on purpose: the left padding isn't among its arguments, so a style
    // change has to leave it as it was.
    b.getProperties().set ("padLeft", 9);
    ks::setStyle (b, "accent", orange, 14.5f, false);
    EXPECT_EQ (ks::getStyle (b), "accent");
    EXPECT_EQ (ks::getStyleAccent (b), orange);
    EXPECT_EQ (ks::getStyleFontSize (b), 14.5f);
    EXPECT_FALSE (ks::getStyleBold (b));
    EXPECT_EQ (ks::getStylePadLeft (b), 9);
    // setStyle also gives the button the pointing hand cursor.
    EXPECT_TRUE (b.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}

// The text keeps 6 pixels free on both sides, and the left padding comes on top: 100 - 12 - 10 =
// 78 wide, starting at 16. A width of 10 with padding 4 would give -6 and is clamped to 0.
TEST (ButtonStyle, TextAreaIsInsetAndNeverNegative)
{
    EXPECT_EQ (ks::getButtonTextArea (100, 24, 0), juce::Rectangle<int> (6, 0, 88, 24));
    EXPECT_EQ (ks::getButtonTextArea (100, 24, 10), juce::Rectangle<int> (16, 0, 78, 24));
    EXPECT_EQ (ks::getButtonTextArea (10, 24, 4).getWidth(), 0);
    EXPECT_EQ (ks::getButtonTextArea (4, 24, 0).getWidth(), 0);
}

class StyledButtonPaint : public ks::test::LookTest
{
};

TEST_F (StyledButtonPaint, ButtonsDrawTheirStyleFillOutlineAndText)
{
    juce::TextButton b ("OPEN");
    b.setBounds (0, 0, 90, 26);
    ks::setStyle (b, "accent", orange);
    auto image = ks::test::snapshot (b);
    // The sample near the left edge lies clear of the centred text, so it sees the fill alone.
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 13, orange));
    EXPECT_TRUE (ks::test::pixelNear (image, 45, 1, orange));
    EXPECT_GT (ks::test::countPixelsNear (image, { 20, 4, 50, 18 }, paper), 15);

    // Without an accent colour only the text is drawn.
    juce::TextButton bare ("OPEN");
    bare.setBounds (0, 0, 90, 26);
    ks::setStyle (bare, "accent", 0);
    image = ks::test::snapshot (bare);
    EXPECT_EQ (image.getPixelAt (4, 13).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (45, 0).getAlpha(), 0);
    EXPECT_GT (ks::test::countPixelsNear (image, { 20, 4, 50, 18 }, paper), 15);

    // A disabled chip: translucent fill, half-transparent text.
    juce::TextButton disabled ("CANCEL");
    disabled.setBounds (0, 0, 90, 26);
    ks::setStyle (disabled, "chip");
    disabled.setEnabled (false);
    image = ks::test::snapshot (disabled);
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 13, 0x663a352f));
}

// 10 - 12 - 4 is below zero, so the text area is empty and the label must be skipped, not squeezed
// in.
TEST_F (StyledButtonPaint, PadLeftLeavingNoRoomDrawsNoText)
{
    juce::TextButton b ("WIDE TEXT");
    b.setBounds (0, 0, 10, 24);
    ks::setStyle (b, "seg");
    b.getProperties().set ("padLeft", 4);
    const auto image = ks::test::snapshot (b);
    // Only the slate outline: nothing paper-coloured.
    EXPECT_EQ (ks::test::countPixelsNear (image, image.getBounds(), paper, 30), 0);
}

TEST_F (StyledButtonPaint, ToggleBoxSitsCentredOrThreePixelsFromTheTop)
{
    // One pixel above a centred box in an 18-pixel button means the box is 16 high. In a 40-pixel
    // button centring would put it at 12, so the limit of 3 applies and keeps the box beside the
    // label band at the top.
    for (const auto& [height, boxTop] : { std::pair { 40, 3 }, std::pair { 18, 1 } })
    {
        SCOPED_TRACE (height);
        juce::ToggleButton t ("Loop");
        t.setBounds (0, 0, 120, height);
        t.setToggleState (true, juce::dontSendNotification);
        const auto image = ks::test::snapshot (t);
        EXPECT_TRUE (ks::test::pixelNear (image, 8, boxTop + 2, olive));
        // The row just above the box must stay empty, which pins its top edge exactly.
        EXPECT_EQ (image.getPixelAt (8, boxTop - 1).getAlpha(), 0);
        EXPECT_TRUE (ks::test::pixelNear (image, 2, boxTop + 14, olive));
        // The label: ink text right of the box, within the 22-pixel label band.
        EXPECT_GT (ks::test::countPixelsNear (image, { 26, 0, 60, 22 }, ink), 10);
    }

    juce::ToggleButton off ("Loop");
    off.setBounds (0, 0, 120, 22);
    off.setEnabled (false);
    const auto image = ks::test::snapshot (off);
    // At height 22 both rules agree on a top of 3, so y 11 is the middle of the box.
    EXPECT_TRUE (ks::test::pixelNear (image, 8, 11, 0x73f3ecdb)); // paper at 0.45
}
} // namespace
