/*
 * Checks icon and card drawing by painting each into a small image and reading back single pixels,
 * the bounds of all ink, or a count of pixels near a colour. The expected numbers follow from the
 * target rectangle, since icons are paths in a unit square stretched to fit it. The icon tests
 * need no fixture, while the card tests run on LookTest. The paint callbacks capture locals by
 * reference and hand results such as the card body back through them.
 */
#include "LookTestSupport.h"

#include "ui/look/Card.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"

namespace
{
using namespace ks::Palette;

TEST (Icons, ZeroStrokeWidthFillsAndAPositiveOneStrokes)
{
    const auto filled = ks::test::paintImage (40, 40, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makeStopIcon(), { 10, 10, 20, 20 }, red, 0.0f);
    });
    EXPECT_TRUE (ks::test::pixelNear (filled, 20, 20, red));
    EXPECT_EQ (ks::test::inkBounds (filled), juce::Rectangle<int> (10, 10, 20, 20));

    const auto stroked = ks::test::paintImage (40, 40, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makeStopIcon(), { 10, 10, 20, 20 }, red, 1.0f);
    });
    EXPECT_EQ (stroked.getPixelAt (20, 20).getAlpha(), 0);
    // A stroke 1 pixel wide is centred on the edge at y = 10, so half of it falls in pixel row 10
    // and the red arrives at about half alpha, 0x80.
    EXPECT_TRUE (ks::test::pixelNear (stroked, 20, 10, 0x80c0412a, 20));
}

TEST (Icons, AStrokedCrossSpansItsSquarePlusHalfTheStroke)
{
    const auto image = ks::test::paintImage (30, 30, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makeCrossIcon(), { 10, 10, 8, 8 }, paper, 2.0f);
    });
    // Half of the 2 pixel stroke lies outside the 8 pixel square on each side: 10 - 1 = 9 for the
    // corner and 8 + 2 = 10 for the size.
    EXPECT_EQ (ks::test::inkBounds (image), juce::Rectangle<int> (9, 9, 10, 10));
}

TEST (Icons, NonSquareTargetsStretchTheIcon)
{
    const auto image = ks::test::paintImage (60, 20, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makePlayIcon(), { 0, 5, 50, 10 }, paper, 0.0f);
    });
    // The triangle runs from x = 0.2 * 50 to 50, y = 5 to 15.
    EXPECT_EQ (ks::test::inkBounds (image), juce::Rectangle<int> (10, 5, 40, 10));
}

TEST (Icons, GearAndTipsShowTheirHoles)
{
    const auto gear = ks::test::paintImage (40, 40, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makeGearIcon(), { 0, 0, 40, 40 }, paper, 0.0f);
    });
    EXPECT_EQ (gear.getPixelAt (20, 20).getAlpha(), 0);       // the hub hole
    EXPECT_TRUE (ks::test::pixelNear (gear, 20, 10, paper)); // the ring
    EXPECT_TRUE (ks::test::pixelNear (gear, 20, 1, paper));  // the tooth at twelve o'clock
    EXPECT_EQ (gear.getPixelAt (28, 2).getAlpha(), 0);        // between two teeth

    const auto tips = ks::test::paintImage (40, 40, [] (juce::Graphics& g) {
        ks::drawIcon (g, ks::makeTipsIcon(), { 0, 0, 40, 40 }, paper, 0.0f);
    });
    // The three dots of the bubble, at x = 10, 20 and 30.
    for (const auto c : { 0.25f, 0.5f, 0.75f })
        EXPECT_EQ (tips.getPixelAt ((int) (c * 40.0f), 15).getAlpha(), 0) << c;
    EXPECT_TRUE (ks::test::pixelNear (tips, 10, 6, paper));
    EXPECT_TRUE (ks::test::pixelNear (tips, 10, 32, paper)); // the bubble's tail

    // The holes depend on even-odd filling, where an area enclosed twice is left empty. Under the
    // non-zero rule, inner outlines running the same way as the outer one would be filled in.
    EXPECT_FALSE (ks::makeGearIcon().isUsingNonZeroWinding());
    EXPECT_FALSE (ks::makeTipsIcon().isUsingNonZeroWinding());
    EXPECT_TRUE (ks::makePlayIcon().isUsingNonZeroWinding());
}

TEST (Icons, DrawingLeavesTheCallersPathAlone)
{
    // The icon is drawn at another size and place, so unchanged bounds show that drawIcon()
    // transforms a copy and that a stored path can be drawn again and again.
    const auto icon = ks::makeLoopIcon();
    const auto before = icon.getBounds();
    ks::test::paintImage (40, 40, [&] (juce::Graphics& g) { ks::drawIcon (g, icon, { 5, 5, 30, 30 }, paper, 1.5f); });
    EXPECT_EQ (icon.getBounds(), before);
    // Every icon lies in (or just beside) the unit square.
    for (const auto& p : { ks::makeGearIcon(), ks::makeReturnIcon(), ks::makeMetronomeIcon(), ks::makeLoopIcon(),
                           ks::makeTipsIcon(), ks::makeTuningForkIcon(), ks::makeDropDownIcon(), ks::makeArrowRightIcon(),
                           ks::makeCrossIcon(), ks::makeToStartIcon(), ks::makeStopIcon(), ks::makePauseIcon(),
                           ks::makePlayIcon() })
        EXPECT_TRUE (juce::Rectangle<float> (-0.05f, -0.05f, 1.1f, 1.1f).contains (p.getBounds()));
}

class Cards : public ks::test::LookTest
{
};

TEST_F (Cards, BodyBelowTheHeaderAndPaintedLayers)
{
    juce::Rectangle<float> card (10, 10, 300, 200);
    juce::Rectangle<float> body;
    const auto image = ks::test::paintImage (320, 220, [&] (juce::Graphics& g) { body = ks::drawCard (g, card, teal, "TUNER"); });
    // The header takes 32 off the top: y = 10 + 32 = 42 and height 200 - 32 = 168.
    EXPECT_EQ (body, juce::Rectangle<float> (10, 42, 300, 168));
    // The rectangle passed in is updated to the body as well as returned.
    EXPECT_EQ (card, body);

    EXPECT_TRUE (ks::test::pixelNear (image, 300, 26, teal));       // header, right of the title
    EXPECT_TRUE (ks::test::pixelNear (image, 160, 120, cream));     // body
    // The card ends at y = 210, so row 211 holds shadow alone: black at alpha 0x40, a quarter.
    EXPECT_TRUE (ks::test::pixelNear (image, 160, 211, 0x40000000)); // shadow below the body
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha() < 128, true);   // rounded corner
    EXPECT_GT (ks::test::countPixelsNear (image, { 24, 10, 80, 32 }, paper), 20); // the title
}

TEST_F (Cards, AShortCardIsAllHeader)
{
    juce::Rectangle<float> card (0, 0, 100, 20);
    juce::Rectangle<float> body;
    const auto image = ks::test::paintImage (100, 24, [&] (juce::Graphics& g) { body = ks::drawCard (g, card, orange, {}); });
    // A height of 20 is less than the header's 32, so the header stops at the card's end and the
    // body is empty, with height 0 and not -12.
    EXPECT_EQ (body, juce::Rectangle<float> (0, 20, 100, 0));
    EXPECT_TRUE (ks::test::pixelNear (image, 50, 19, orange)); // square bottom corners of the header
    // One pixel from the left in the last row, where a rounded corner would leave the colour thin.
    EXPECT_TRUE (ks::test::pixelNear (image, 1, 19, orange));
}
} // namespace
