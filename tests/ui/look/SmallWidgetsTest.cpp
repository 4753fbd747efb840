/*
 * Checks how the small look widgets format text, measure themselves, react to the mouse and paint.
 * The drawing tests give a widget its state and bounds, take a snapshot into an image, then
 * compare sampled pixels, or counts of nearly matching pixels, with palette colours. Tolerances
 * and minimum counts absorb antialiasing, while sizes and states are compared exactly. Expected
 * widths are rebuilt here from fonts and paddings, so a change to a widget's font, kerning or
 * padding has to be repeated in the test. Mouse handlers are called directly with constructed
 * events.
 */
#include "LookTestSupport.h"

#include "ui/look/ChipSwitch.h"
#include "ui/look/Colours.h"
#include "ui/look/CountBadge.h"
#include "ui/look/Icons.h"
#include "ui/look/IconButton.h"
#include "ui/look/LoadLamp.h"
#include "ui/look/MuteButton.h"
#include "ui/look/Palette.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/TabSwitch.h"
#include "ui/look/TakeButton.h"

#include <cmath>

namespace
{
using namespace ks::Palette;

// A juce::String made from a plain const char* expects ASCII, so the UTF-8 minus signs and middle
// dots below must go through CharPointer_UTF8 to be decoded properly.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// The nearest whole semitone comes first and the signed remainder follows in whole cents, so the
// two signs can differ: 2.5 gives +3 and then 50 cents down. A remainder that rounds to zero cents
// is left out, as with 1.999, which is 0.1 cent short of +2. A zero semitone part carries no sign,
// even for -0.006, where the cents alone show the direction.
TEST (KeyShiftText, WholeSemitonesThenCents)
{
    const struct
    {
        double semitones;
        // The literals are split after \x92 because a hex escape takes in every hex digit that
        // follows it: \x922 would be a single out-of-range escape instead of a minus sign and a 2.
        const char* text;
    } cases[] = {
        { 0.0, "0" },
        { 0.3, "0 +30 ct" },
        { -2.25, "\xe2\x88\x92" "2 \xe2\x88\x92" "25 ct" },
        { 12.0, "+12" },
        { -12.0, "\xe2\x88\x92" "12" },
        { -0.006, "0 \xe2\x88\x92" "1 ct" },
        { 0.004, "0" },
        { 2.5, "+3 \xe2\x88\x92" "50 ct" }, // halves round away from zero
        { -2.5, "\xe2\x88\x92" "3 +50 ct" },
        { 1.999, "+2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::SpeedKeyChip::formatKeyShift (c.semitones), utf8 (c.text)) << c.semitones;
}

// Adds nothing to LookTest; it gives the tests that use the fixture a suite name of their own.
class Widgets : public ks::test::LookTest
{
};

TEST_F (Widgets, SpeedKeyChipIsLightAwayFromNormalAndMeasuresItsRuns)
{
    // This local hides the palette colour of the same name, so the chip colour can't be written
    // unqualified inside this test.
    ks::SpeedKeyChip chip;
    chip.setBounds (0, 0, 200, 24);
    auto image = ks::test::snapshot (chip);
    // Before any setState the chip is at normal speed and key, painted as black at alpha 0x33,
    // which is 20 % of 255.
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 12, 0x33000000));

    // A key shift too small to show still makes the chip active.
    chip.setState (1.0, 0.004, false);
    EXPECT_EQ (ks::SpeedKeyChip::formatKeyShift (chip.getSemitones()), "0");
    image = ks::test::snapshot (chip);
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 12, paper));
    EXPECT_GT (ks::test::countPixelsNear (image, image.getBounds(), teal, 40), 20);

    // Changes below 1e-6 are ignored.
    chip.setState (1.0000005, 0.0040005, false);
    // Both values moved by only 5e-7. The exact comparison with 1.0 proves that the old speed was
    // kept, since a stored 1.0000005 would fail.
    EXPECT_EQ (chip.getSpeed(), 1.0);

    chip.setState (0.5, -2.25, false);
    EXPECT_EQ (chip.percentText(), "50 %");
    // Label and value are measured in their own fonts and rounded up separately before the 22
    // pixels of padding are added. Rounding the sum instead could come out a pixel narrower: 40.2
    // and 60.2 give 41 + 61 = 102, not 101.
    const auto expected = (int) std::ceil (ks::SpeedKeyChip::labelFont().getStringWidthFloat ("SPEED KEY "))
                        + (int) std::ceil (ks::SpeedKeyChip::valueFont().getStringWidthFloat (
                            "50 %" + utf8 ("  \xc2\xb7  ") + utf8 ("\xe2\x88\x92" "2 \xe2\x88\x92" "25 ct")))
                        + 22;
    EXPECT_EQ (chip.getIdealWidth(), expected);

    chip.setEnabled (false);
    image = ks::test::snapshot (chip);
    // The chip is still active at speed 0.5, so disabling it leaves the light paper fill at alpha
    // 0x80, about half, and not the dark fill of the normal state.
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 12, 0x80f3ecdb));
}

// While a render prepares, the chip shows the values asked for over a bar of the share done; pictures at
// zoom 1.25 and 2.0 are written under the build tree for a person to look at.
TEST_F (Widgets, SpeedKeyChipShowsTheValuesAskedForAndTheRendersProgress)
{
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("look-gallery");
    folder.createDirectory();
    ks::SpeedKeyChip chip;
    chip.setState (0.8, -2.0, false);
    // The ideal width depends on the text, so the state has to be set before the bounds are taken
    // from it.
    chip.setBounds (0, 0, chip.getIdealWidth(), 22);
    // The reference for the preparing pictures: same values, size and zoom, but with no render
    // under way.
    const auto settled = ks::test::snapshot (chip);
    // Counts teal pixels in a one-pixel row 4 pixels above the bottom, between two shares of the
    // bar. The bar starts 6.5 pixels in and is 13 pixels narrower than the chip, so in a 113-pixel
    // chip share 0 lies at 6.5 and share 1 at 106.5. The area is kept at least one pixel wide.
    const auto track = [&] (const juce::Image& image, float scale, float from, float to) {
        const auto y = (int) ((22.0f - 4.0f) * scale);
        const auto x0 = juce::roundToInt ((6.5f + from * ((float) chip.getWidth() - 13.0f)) * scale);
        const auto x1 = juce::roundToInt ((6.5f + to * ((float) chip.getWidth() - 13.0f)) * scale);
        return ks::test::countPixelsNear (image, { x0, y, juce::jmax (1, x1 - x0), 1 }, teal, 30);
    };

    // -1 is also the value the chip reports when it isn't preparing. Here it is passed with
    // preparing set, and the bar must then be as empty as at 0.
    for (const auto progress : { -1.0f, 0.0f, 0.4f, 1.0f })
    {
        SCOPED_TRACE (progress);
        chip.setState (0.8, -2.0, true, progress);
        EXPECT_TRUE (chip.isPreparing());
        EXPECT_EQ (chip.getProgress(), progress);
        const auto image = ks::test::snapshot (chip);
        // The values' text where the settled chip has it, only dimmer.
        const auto textArea = juce::Rectangle<int> (0, 4, chip.getWidth(), 12);
        // The text area ends at y 16, above the row sampled at y 18, so the bar can't add to these
        // counts. The first check wants something drawn over the paper; the second wants fewer
        // pixels of full teal than in the settled chip, which is what dimming does.
        EXPECT_GT (ks::test::countPixelsDiffering (image, textArea, ks::colourOf (paper), 60), 40);
        EXPECT_LT (ks::test::countPixelsNear (image, textArea, teal, 8), ks::test::countPixelsNear (settled, textArea, teal, 8));
        // The bar: done in the text's colour up to the share, the rest a faint track.
        const auto width = chip.getWidth() - 13;
        // Both checks stay 0.05 away from the end of the filled part, where pixels may be blended.
        // At 0.4 on a 100-pixel bar, shares 0 to 0.35 must hold at least 35 - 2 = 33 teal pixels
        // and shares 0.45 to 1 none. At 1 only the first check runs, at -1 and 0 only the second.
        if (progress > 0.05f)
        {
            EXPECT_GE (track (image, 1.0f, 0.0f, progress - 0.05f), (int) ((progress - 0.05f) * (float) width) - 2);
        }
        if (progress < 0.95f)
        {
            EXPECT_EQ (track (image, 1.0f, juce::jmax (0.0f, progress) + 0.05f, 1.0f), 0);
        }

        for (const auto zoom : { 1.25f, 2.0f })
        {
            const auto big = ks::test::snapshot (chip, zoom);
            const auto file = folder.getChildFile ("speedkey-preparing-" + juce::String (progress, 1) + "-" + juce::String (zoom, 2) + ".png");
            // juce::FileOutputStream opens an existing file at its end, so without this a second
            // run would append its picture to the old one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            // A fatal assertion, because writing to a stream that failed to open would make no
            // sense.
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (big, out));
        }
    }

    // Progress steps too small to move the bar by a pixel repaint nothing; leaving the state clears it.
    chip.setState (0.8, -2.0, true, 0.5f);
    chip.setState (0.8, -2.0, true, 0.5001f);
    EXPECT_EQ (chip.getProgress(), 0.5f);
    // The 0.7 passed along is dropped: once preparing is false the progress reads -1, whatever the
    // caller hands over.
    chip.setState (0.8, -2.0, false, 0.7f);
    EXPECT_EQ (chip.getProgress(), -1.0f);
}

TEST_F (Widgets, TabWidthsFollowTheLabelsAndTheMark)
{
    ks::TabSwitch tabs ({ "SONG", "SET" });
    tabs.setBounds (0, 0, 200, 26);
    // Must match the font and kerning the tabs draw with, or each expected width below is off.
    auto font = ks::makeFont (10.5f, true);
    font.setExtraKerningFactor (0.12f);
    const auto w1 = (int) std::ceil (font.getStringWidthFloat ("SONG"));
    const auto w2 = (int) std::ceil (font.getStringWidthFloat ("SET"));
    // Each tab takes its label plus 20 pixels and a gap of 2, and 4 more cover the ends. With
    // labels 30 and 20 wide that makes 4 + 52 + 42 = 98, and the second tab starts at 2 + 52 = 54.
    EXPECT_EQ (tabs.getIdealWidth(), 4 + (w1 + 22) + (w2 + 22));
    EXPECT_EQ (tabs.getTabBounds (0), juce::Rectangle<int> (2, 2, w1 + 20, 22));
    EXPECT_EQ (tabs.getTabBounds (1), juce::Rectangle<int> (2 + w1 + 22, 2, w2 + 20, 22));

    tabs.markedTab = 1;
    tabs.markColour = red;
    // The mark widens its own tab by 13 pixels, from 22 to 35 over the label.
    EXPECT_EQ (tabs.getIdealWidth(), 4 + (w1 + 22) + (w2 + 35));

    const auto image = ks::test::snapshot (tabs);
    const auto first = tabs.getTabBounds (0);
    EXPECT_TRUE (ks::test::pixelNear (image, first.getX() + 2, first.getCentreY(), paper)); // selected
    EXPECT_GT (ks::test::countPixelsNear (image, first, teal, 40), 10);                     // its label
    const auto second = tabs.getTabBounds (1).toFloat();
    // Mark and label are centred together as one run of w2 + 13 pixels, and the dot's centre lies
    // 3.5 into it. In a 60-pixel tab with a 27-pixel label that is 30 - 20 + 3.5 = 13.5 from the
    // tab's left edge.
    const auto dotX = second.getX() + second.getWidth() / 2.0f - ((float) w2 + 13.0f) / 2.0f + 3.5f;
    EXPECT_TRUE (ks::test::pixelNear (image, (int) dotX, (int) second.getCentreY(), red, 40));
}

TEST_F (Widgets, TabClicksSelectOnceAndHoverTracksTheMouse)
{
    ks::TabSwitch tabs ({ "SONG", "SET", "TAKES" });
    tabs.setBounds (0, 0, tabs.getIdealWidth(), 26);
    std::vector<int> changes;
    tabs.onChange = [&] (int i) { changes.push_back (i); };

    const auto centreOf = [&] (int i) { return tabs.getTabBounds (i).getCentre().toFloat(); };
    // The second press on tab 2 must not notify again, and the press at (1, 1) misses because the
    // first tab starts at (2, 2). That leaves just 2 and then 0 in the list.
    tabs.mouseDown (ks::test::mouseEvent (tabs, centreOf (2), centreOf (2)));
    tabs.mouseDown (ks::test::mouseEvent (tabs, centreOf (2), centreOf (2)));
    tabs.mouseDown (ks::test::mouseEvent (tabs, { 1.0f, 1.0f }, { 1.0f, 1.0f })); // outside every tab
    tabs.mouseDown (ks::test::mouseEvent (tabs, centreOf (0), centreOf (0)));
    EXPECT_EQ (changes, (std::vector<int> { 2, 0 }));
    EXPECT_EQ (tabs.selected, 0);

    tabs.mouseMove (ks::test::mouseEvent (tabs, centreOf (1), centreOf (1)));
    EXPECT_EQ (tabs.hover, 1);
    tabs.mouseExit (ks::test::mouseEvent (tabs, { -5.0f, 0.0f }, { -5.0f, 0.0f }));
    EXPECT_EQ (tabs.hover, -1);
}

TEST_F (Widgets, TakeButtonRightPressGoesToItsCallbackOnly)
{
    ks::TakeButton take;
    take.setBounds (0, 0, 80, 26);
    // A juce::Button goes into its down state only while visible, and a new component starts
    // hidden, so the left press below would fail without this.
    take.setVisible (true);
    int rightClicks = 0, clicks = 0;
    take.onRightClick = [&] (const juce::MouseEvent&) { ++rightClicks; };
    take.onClick = [&] { ++clicks; };

    const juce::Point<float> p (40, 13);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    take.mouseDown (ks::test::mouseEvent (take, p, p, right));
    EXPECT_EQ (rightClicks, 1);
    // The right press must not reach the normal button handling: had the button gone down, the
    // release that follows would count as a click.
    EXPECT_FALSE (take.isDown());
    // mouseUp is protected in juce::Button but public in juce::Component. Calling through the base
    // reference compiles, and virtual dispatch still runs the button's own handler.
    static_cast<juce::Component&> (take).mouseUp (ks::test::mouseEvent (take, p, p));
    EXPECT_EQ (clicks, 0);

    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    take.mouseDown (ks::test::mouseEvent (take, p, p, left));
    EXPECT_TRUE (take.isDown());
    static_cast<juce::Component&> (take).mouseUp (ks::test::mouseEvent (take, p, p));
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (rightClicks, 1);
}

TEST_F (Widgets, TakeButtonColoursByMode)
{
    ks::TakeButton take;
    take.setBounds (0, 0, 80, 26);
    for (const auto& [mode, colour] : { std::pair { 0, chip }, std::pair { 1, red }, std::pair { 2, teal } })
    {
        take.mode = mode;
        const auto image = ks::test::snapshot (take);
        EXPECT_TRUE (ks::test::pixelNear (image, 4, 13, colour)) << mode;
        EXPECT_GT (ks::test::countPixelsNear (image, image.getBounds(), paper, 30), 15) << mode;
    }
}

TEST_F (Widgets, DisabledIconButtonIsTranslucent)
{
    ks::IconButton button (ks::makeStopIcon(), {}, false);
    button.setBounds (0, 0, 30, 24);
    button.setEnabled (false);
    const auto image = ks::test::snapshot (button);
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 12, 0x593a352f));
    // Content: paper at alpha 128 over the translucent chip fill.
    const auto expected = ks::withAlphaByte (chip, 89).overlaidWith (ks::withAlphaByte (paper, 128));
    EXPECT_TRUE (ks::test::pixelNear (image, 15, 12, expected.getARGB()));
}

TEST_F (Widgets, IconButtonVariants)
{
    ks::IconButton flat (ks::makeGearIcon(), {}, false);
    flat.flat = true;
    flat.setBounds (0, 0, 30, 24);
    // Without a notification the toggle changes only the look, so no click callback runs.
    flat.setToggleState (true, juce::dontSendNotification);
    auto image = ks::test::snapshot (flat);
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 12, paper));
    EXPECT_GT (ks::test::countPixelsNear (image, image.getBounds(), orange, 30), 10);

    ks::IconButton labelled (ks::makeLoopIcon(), "LOOP", true);
    labelled.setBounds (0, 0, 80, 26);
    EXPECT_EQ (labelled.getName(), "LOOP");
    image = ks::test::snapshot (labelled);
    EXPECT_TRUE (ks::test::pixelNear (image, 3, 13, chip));
    EXPECT_GT (ks::test::countPixelsNear (image, image.getBounds(), paper, 40), 20);
}

TEST_F (Widgets, CountBadgeLetsClicksThrough)
{
    juce::Component parent;
    parent.setBounds (0, 0, 100, 100);
    // getComponentAt returns null for a hidden component, so the parent has to be visible for the
    // hit test to mean anything.
    parent.setVisible (true);
    ks::CountBadge badge;
    parent.addAndMakeVisible (badge);
    badge.setBounds (10, 10, 16, 16);
    badge.text = "12";
    // (18, 18) is the middle of the badge in the parent's coordinates. Getting the parent back
    // shows that the badge takes no mouse hits even where it is painted.
    EXPECT_EQ (parent.getComponentAt (18, 18), &parent);

    const auto image = ks::test::snapshot (badge);
    EXPECT_TRUE (ks::test::pixelNear (image, 8, 3, orange));
    // The dark edge is blended with what lies around it at the top row, hence the wide tolerance.
    EXPECT_TRUE (ks::test::pixelNear (image, 8, 0, inkDeep, 60));
    EXPECT_GT (ks::test::countPixelsNear (image, { 3, 3, 10, 10 }, paper, 40), 4);
}

TEST_F (Widgets, MuteLampAndSwitchColours)
{
    ks::MuteButton mute;
    mute.setBounds (0, 0, 22, 20);
    EXPECT_TRUE (ks::test::pixelNear (ks::test::snapshot (mute), 3, 10, paper));
    mute.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (ks::test::pixelNear (ks::test::snapshot (mute), 3, 10, red));

    ks::LoadLamp lamp;
    lamp.setBounds (0, 0, 60, 20);
    for (const auto& [level, colour] : { std::pair { 0, 0xff649390u }, std::pair { 1, amber }, std::pair { 2, red } })
        EXPECT_TRUE (ks::test::pixelNear (ks::test::snapshot (lamp), 6, 10, (lamp.level = level, colour))) << level;
    auto caption = ks::makeFont (10.0f, true);
    caption.setExtraKerningFactor (0.12f);
    // The caption and the separating dot use different fonts and are rounded up one by one, then
    // 16 pixels are added.
    EXPECT_EQ (lamp.getIdealWidth(), (int) std::ceil (caption.getStringWidthFloat ("LOAD"))
                                         + (int) std::ceil (ks::makeFont (12.0f, false).getStringWidthFloat (utf8 (" \xc2\xb7 "))) + 16);

    ks::ChipSwitch sw;
    sw.setBounds (0, 0, 40, 20);
    EXPECT_EQ (sw.onColour, ks::colourOf (teal).darker (0.55f).getARGB());
    auto image = ks::test::snapshot (sw);
    // The x positions are written as offsets from 7. The samples swap roles between the states:
    // near the left is the knob when off and the track when on, near the right the other way
    // round.
    EXPECT_TRUE (ks::test::pixelNear (image, 7 + 5, 10, 0xffcfc8bb)); // knob left when off
    EXPECT_TRUE (ks::test::pixelNear (image, 7 + 20, 10, slate));
    sw.setToggleState (true, juce::dontSendNotification);
    image = ks::test::snapshot (sw);
    EXPECT_TRUE (ks::test::pixelNear (image, 7 + 19, 10, paper)); // knob right when on
    EXPECT_TRUE (ks::test::pixelNear (image, 7 + 6, 10, 0xff1e4644));
}
} // namespace
