/*
 * Checks how the meter's display follows a level over time and where its colours change, and how
 * the knob turns mouse input into a value, callbacks and a drawing. The meter is fed linear levels
 * with an elapsed time, then read back in decibels or as pixels. The knob gets its mouse events by
 * direct calls, so no window or message loop is needed. A press must come before a drag, because
 * the drag is worked out from the value at the press.
 */
#include "LookTestSupport.h"

#include "ui/look/Knob.h"
#include "ui/look/Meter.h"
#include "ui/look/Palette.h"

namespace
{
using namespace ks::Palette;

TEST (Meter, RisesAtOnceAndFallsAtMost24DbPerSecond)
{
    ks::Meter meter;
    EXPECT_EQ (meter.getLevelDb(), -90.0f);
    meter.setLevel (1.0f, 0.033f);
    EXPECT_FLOAT_EQ (meter.getLevelDb(), 0.0f);
    meter.setLevel (0.0f, 0.033f);
    // The fall is 24 dB per second times 0.033 s, which is 0.792 dB a step.
    EXPECT_NEAR (meter.getLevelDb(), -0.792f, 1e-4f);
    meter.setLevel (0.0f, 0.033f);
    EXPECT_NEAR (meter.getLevelDb(), -1.584f, 1e-4f);
    // A level below the falling display does not pull it down faster.
    meter.setLevel (0.5f, 0.033f);
    // A level of 0.5 is about -6.02 dB, well below the display, so the usual step applies: -1.584
    // - 0.792 = -2.376.
    EXPECT_NEAR (meter.getLevelDb(), -2.376f, 1e-4f);
    // 200 steps would fall by 158.4 dB, far more than the way down to -90, so this reaches the
    // floor and checks that the display stays there.
    for (int i = 0; i < 200; ++i)
        meter.setLevel (0.0f, 0.033f);
    EXPECT_EQ (meter.getLevelDb(), -90.0f);
    // A falling level stops at the new level, not below it.
    meter.setLevel (1.0f, 0.0f);
    // One second allows a fall of 24 dB, but 0.99 is only about 0.087 dB down, so the level itself
    // sets the limit.
    meter.setLevel (0.99f, 1.0f);
    EXPECT_NEAR (meter.getLevelDb(), 20.0f * std::log10 (0.99f), 1e-4f);
    // A level above the display takes over at once.
    meter.setLevel (0.0f, 100.0f);
    meter.setLevel (0.5f, 0.033f);
    EXPECT_NEAR (meter.getLevelDb(), -6.0206f, 1e-3f);
    meter.setLevel (2.0f, 0.033f);
    EXPECT_NEAR (meter.getLevelDb(), 6.0206f, 1e-3f);
    // A negative level has no logarithm and must read as the floor.
    meter.setLevel (-1.0f, 100.0f);
    EXPECT_EQ (meter.getLevelDb(), -90.0f);
}

TEST (Meter, ScaleRunsFromMinus60AtTheBottomTo0AtTheTop)
{
    ks::Meter meter;
    // With 100 pixels for 60 dB, each pixel is 0.6 dB, and a level of -30 dB fills up to y = 50.
    meter.setBounds (0, 0, 8, 100);
    const auto levelFor = [] (float db) { return std::pow (10.0f, db / 20.0f); };

    // The elapsed time is zero throughout, which works only because each level is higher than the
    // last: rises are immediate, but a fall would not move at all.
    meter.setLevel (levelFor (-60.0f), 0.0f);
    auto image = ks::test::snapshot (meter);
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 98, chip));

    meter.setLevel (levelFor (-30.0f), 0.0f); // half way
    image = ks::test::snapshot (meter);
    // The samples sit two or three pixels either side of the edge at y = 50, clear of any blended
    // row.
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 52, teal));
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 47, chip));

    meter.setLevel (levelFor (-10.0f), 0.0f); // into the amber zone (-18 .. -7.2 dB)
    image = ks::test::snapshot (meter);
    // A level of -10 dB fills 83 percent, up to about y = 17. Amber starts at -18 dB, or y = 30,
    // so y = 25 is amber and y = 15 is still unlit.
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 25, amber));
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 15, chip));

    meter.setLevel (2.0f, 0.0f); // above 0 dB: full, red at the top
    image = ks::test::snapshot (meter);
    // On this scale y = 5 is -3 dB, y = 20 is -12 dB and y = 60 is -36 dB, one sample for each
    // zone.
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 5, red));
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 20, amber));
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 60, teal));
}

class KnobTest : public ::testing::Test
{
protected:
    // The distance is measured from the press point, not from the previous drag. Negative values
    // move up and raise the knob.
    void drag (ks::Knob& knob, float dy, juce::ModifierKeys mods = {})
    {
        const juce::Point<float> press (20, 50);
        knob.mouseDrag (ks::test::mouseEvent (knob, press + juce::Point<float> (0, dy), press, mods));
    }
    void press (ks::Knob& knob)
    {
        const juce::Point<float> p (20, 50);
        knob.mouseDown (ks::test::mouseEvent (knob, p, p));
    }
};

TEST_F (KnobTest, DragLawFromThePressPoint)
{
    ks::Knob knob (false, false);
    knob.setBounds (0, 0, 40, 40);
    knob.setValue (0.5f, false);
    press (knob);
    drag (knob, -300.0f);
    EXPECT_EQ (knob.getValue(), 1.0f);
    drag (knob, -200.0f); // still above the top: the value is worked out from the press
    EXPECT_EQ (knob.getValue(), 1.0f);
    drag (knob, -50.0f);
    // 200 pixels cover the whole range, so 50 pixels up add 0.25 to the 0.5 held at the press.
    EXPECT_FLOAT_EQ (knob.getValue(), 0.75f);
    drag (knob, 0.0f);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.5f);
    drag (knob, 40.4f); // rounded to whole pixels
    EXPECT_FLOAT_EQ (knob.getValue(), 0.3f);

    // A new press takes 0.3 as its start. With shift, 200 pixels move the value by only 0.25, a
    // quarter of the normal rate.
    press (knob);
    drag (knob, -200.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_FLOAT_EQ (knob.getValue(), 0.55f);
}

TEST_F (KnobTest, BipolarKnobSnapsToTheMiddle)
{
    ks::Knob knob (true, false);
    knob.setBounds (0, 0, 40, 40);
    knob.setValue (0.01f, false);
    press (knob);
    drag (knob, 1.0f);
    EXPECT_EQ (knob.getValue(), 0.0f);
    drag (knob, 120.0f);
    // The drag still counts from 0.01, the value at the press, and not from the snapped 0. On this
    // knob 120 pixels are worth 1.0.
    EXPECT_FLOAT_EQ (knob.getValue(), 0.01f - 1.0f);
    drag (knob, 1000.0f);
    EXPECT_EQ (knob.getValue(), -1.0f);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    knob.setValue (-0.02f, false);
    knob.mouseWheelMove (ks::test::mouseEvent (knob, { 20, 20 }, { 20, 20 }), wheel);
    EXPECT_EQ (knob.getValue(), 0.0f); // -0.02 + 0.1 * 0.25 lies within 0.03 of the middle
    wheel.deltaY = 0.4f;
    knob.mouseWheelMove (ks::test::mouseEvent (knob, { 20, 20 }, { 20, 20 }), wheel);
    // The wheel adds to the current value, which the snap left at exactly 0: 0 + 0.4 * 0.25 = 0.1.
    EXPECT_FLOAT_EQ (knob.getValue(), 0.1f);
}

TEST_F (KnobTest, CallbacksAndGestures)
{
    ks::Knob knob (false, false);
    knob.setBounds (0, 0, 40, 40);
    std::vector<float> changes;
    std::vector<bool> gestures;
    knob.onChange = [&] (float v) { changes.push_back (v); };
    knob.onGesture = [&] (bool g) { gestures.push_back (g); };

    // The first call changes the value but asks for no callback. The second asks for one but
    // changes nothing, so neither reports.
    knob.setValue (0.4f, false);
    knob.setValue (0.4f, true);
    EXPECT_TRUE (changes.empty());
    knob.setValue (2.0f, true);
    EXPECT_EQ (changes, (std::vector<float> { 1.0f }));
    knob.setValue (5.0f, true); // clamps to the current value: nothing
    EXPECT_EQ (changes.size(), 1u);

    knob.defaultValue = 0.25f;
    knob.mouseDoubleClick (ks::test::mouseEvent (knob, { 20, 20 }, { 20, 20 }, {}, 2));
    EXPECT_EQ (knob.getValue(), 0.25f);
    EXPECT_EQ (gestures, (std::vector<bool> { true, false }));

    press (knob);
    knob.mouseUp (ks::test::mouseEvent (knob, { 20, 50 }, { 20, 50 }));
    EXPECT_EQ (gestures, (std::vector<bool> { true, false, true, false }));

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    knob.mouseWheelMove (ks::test::mouseEvent (knob, { 20, 20 }, { 20, 20 }), wheel);
    // The step here is 0.5 * 0.12 = 0.06, added to the default of 0.25. A wheel move also opens
    // and closes a gesture of its own.
    EXPECT_FLOAT_EQ (knob.getValue(), 0.31f);
    EXPECT_EQ (gestures.size(), 6u);
}

TEST_F (KnobTest, PointerAndArcFollowTheValue)
{
    juce::LookAndFeel_V4 lf;
    ks::Knob knob (false, true);
    knob.setBounds (0, 0, 100, 100);
    knob.setValue (0.5f, false); // straight up
    // The pointer covers about 7.7 to 23.1 pixels above the centre, so a sample at 16 falls well
    // inside it.
    auto image = ks::test::snapshot (knob);
    // R = 50 - 15 = 35; the pointer runs from 0.66 R to 0.22 R above the centre.
    EXPECT_TRUE (ks::test::pixelNear (image, 50, 50 - 16, paper));
    EXPECT_TRUE (ks::test::pixelNear (image, 50, 50 - 38, olive)); // arc at R + 3, from the start to the top
    EXPECT_TRUE (ks::test::pixelNear (image, 50, 50 + 16, 0xff120f0d, 40) || image.getPixelAt (50, 66).getBrightness() < 0.2f);

    knob.setValue (0.0f, false); // -135 degrees: no arc, the pointer to the lower left
    image = ks::test::snapshot (knob);
    // The wide tolerance makes these negative checks stricter: even a faint trace close to the
    // colour would fail.
    EXPECT_FALSE (ks::test::pixelNear (image, 50, 50 - 16, paper, 60));
    EXPECT_FALSE (ks::test::pixelNear (image, 50, 50 - 38, olive, 60));
    // 16 * 0.7071 is about 11.3, which gives the pixel (38, 61) after truncation.
    const auto lowerLeft = juce::Point<float> (50.0f - 16.0f * 0.7071f, 50.0f + 16.0f * 0.7071f).toInt();
    EXPECT_TRUE (ks::test::pixelNear (image, lowerLeft.x, lowerLeft.y, paper, 30));
    // The major ticks at the ends and the middle.
    EXPECT_TRUE (ks::test::pixelNear (image, 50, 50 - 35 - 12, muted, 30));
}
} // namespace
