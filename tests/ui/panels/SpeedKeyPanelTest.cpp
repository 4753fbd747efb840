/*
 * Checks a panel that holds a playback speed and a pitch in semitones, from its buttons, chips and
 * fine-tune slider to its texts and pixels. The fixture builds a panel from start values and
 * records every pair it reports, so a test can compare the panel's own values with what its owner
 * was told. Most handlers are called directly and drags are made from hand-built mouse events; the
 * chip clicks go through the message loop, which must run before their result is read.
 */
#include <gtest/gtest.h>

#include "ui/look/LookTestSupport.h"
#include "ui/panels/PanelPictures.h"
#include "ui/panels/SpeedKeyPanel.h"

#include <vector>

namespace
{
using ks::SpeedKeyPanel;

struct SpeedKey : ks::test::LookTest
{
    // Speed first, then pitch. All panels of a test add to this list, so it is cleared before a
    // part that counts or checks the reports.
    std::vector<std::pair<double, double>> changes;

    std::unique_ptr<SpeedKeyPanel> make (double speed, double pitch, double bpm = 120.0)
    {
        auto p = std::make_unique<SpeedKeyPanel> (speed, pitch, bpm);
        p->setSize (330, 300);
        // Set after construction, so the start values themselves are not recorded.
        p->onChange = [this] (double s, double k) { changes.emplace_back (s, k); };
        return p;
    }

    // A press on the slider, moves to the given x positions and the release, as the mouse gives them.
    static void drag (juce::Slider& slider, std::initializer_list<float> xs)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto y = (float) slider.getHeight() / 2.0f;
        // The press and the first drag event share this point, so the drag begins without a
        // movement. xs must not be empty, as its first and last values are read without a check.
        const auto start = juce::Point<float> (*xs.begin(), y);
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::Point<float> at, juce::ModifierKeys mods, bool dragged) {
            return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, now, start, now,
                                     1, dragged);
        };
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (event (start, left, false));
        for (auto x : xs)
            slider.mouseDrag (event ({ x, y }, left, true));
        // The release carries no button, because the button is already up when the event arrives.
        slider.mouseUp (event ({ *(xs.end() - 1), y }, juce::ModifierKeys(), true));
    }

    // Reads the button itself, so it can be checked against getSelectedIndex.
    static bool chipOn (const SpeedKeyPanel& p, int i) { return p.speedChips.buttons[i]->getToggleState(); }
};
} // namespace

TEST_F (SpeedKey, SpeedStepsMoveToTheNextFivePercentAndStopAtTheEnds)
{
    struct Case
    {
        double speed;
        int direction;
        bool alt;
        double expected;
    };
    // A plain step goes to the next multiple of 5 %, so 0.97 gives 1.0 upwards and 0.95 downwards,
    // while 1.0, already on a multiple, moves the full step to 1.05. With Alt the step is 1 %.
    // Beyond 0.5 and 1.5 nothing moves.
    const Case cases[] = {
        { 0.5, +1, true, 0.51 },  { 0.5, +1, false, 0.55 }, { 1.5, -1, false, 1.45 }, { 0.97, -1, false, 0.95 },
        { 0.97, +1, false, 1.0 }, { 1.0, -1, false, 0.95 }, { 1.0, +1, false, 1.05 }, { 0.51, -1, true, 0.5 },
        { 1.49, +1, false, 1.5 }, { 1.5, +1, true, 1.5 },   { 0.5, -1, false, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + (c.direction > 0 ? " up" : " down") + (c.alt ? " alt" : ""));
        auto p = make (c.speed, 0.0);
        changes.clear();
        // onClick has no event to carry Alt, so the key is set in JUCE's global modifier state and
        // cleared right after the call; left set, it would leak into the next case.
        juce::ModifierKeys::currentModifiers = c.alt ? juce::ModifierKeys (juce::ModifierKeys::altModifier) : juce::ModifierKeys();
        (c.direction > 0 ? p->fasterButton : p->slowerButton).onClick();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        EXPECT_NEAR (p->speed, c.expected, 1e-9);
        // One report is due even where the speed is already at its end and stays the same.
        ASSERT_EQ (changes.size(), 1u);
        EXPECT_NEAR (changes[0].first, c.expected, 1e-9);
    }
}

TEST_F (SpeedKey, ButtonsAndChipsFollowTheValues)
{
    struct Case
    {
        double speed, pitch;
        bool slower, faster, keyDown, keyUp;
        int chip;
    };
    // The chips stand for 0.5, 0.75, 1.0 and 1.25, and -1 means that none is lit. The key buttons
    // go by the nearest semitone: -11.8 counts as -12 and disables the way down, 11.6 counts as 12
    // and disables the way up.
    const Case cases[] = {
        { 0.5, 0.0, false, true, true, true, 0 },     { 1.5, 0.0, true, false, true, true, -1 },
        { 0.97, 0.0, true, true, true, true, -1 },    { 0.75, 0.0, true, true, true, true, 1 },
        { 1.0, -11.8, true, true, false, true, 2 },   { 1.25, 11.6, true, true, true, false, 3 },
        { 1.0, 12.4, true, true, true, false, 2 },    { 0.4, -13.0, false, true, false, true, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.speed) + " / " + juce::String (c.pitch));
        auto p = make (c.speed, c.pitch);
        EXPECT_EQ (p->slowerButton.isEnabled(), c.slower);
        EXPECT_EQ (p->fasterButton.isEnabled(), c.faster);
        EXPECT_EQ (p->keyDownButton.isEnabled(), c.keyDown);
        EXPECT_EQ (p->keyUpButton.isEnabled(), c.keyUp);
        EXPECT_EQ (p->speedChips.getSelectedIndex(), c.chip);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (chipOn (*p, i), i == c.chip);
        EXPECT_DOUBLE_EQ (p->speed, c.speed) << "values beyond the limits are shown as given";
    }
}

TEST_F (SpeedKey, KeyStepsKeepTheCentsAndChipsKeepTheKey)
{
    // -11.8 is semitone -12 with +20 cents. One key up gives -11 with the same 20 cents, so -10.8
    // and not -11.
    auto p = make (1.0, -11.8);
    p->keyUpButton.onClick();
    EXPECT_NEAR (p->pitch, -10.8, 1e-9);

    auto q = make (1.0, 2.0);
    // 20 cents on top of semitone 2 make 2.2; the key step that follows moves the semitone to 3
    // and leaves the slider at 20.
    q->centsSlider.setValue (20.0, juce::sendNotificationSync);
    EXPECT_NEAR (q->pitch, 2.2, 1e-9);
    q->keyUpButton.onClick();
    EXPECT_NEAR (q->pitch, 3.2, 1e-9);
    EXPECT_EQ (q->centsSlider.getValue(), 20.0);

    changes.clear();
    q->speedChips.buttons[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_DOUBLE_EQ (q->speed, 0.75);
    EXPECT_NEAR (q->pitch, 3.2, 1e-9);
    EXPECT_TRUE (chipOn (*q, 1));

    // A chip clicked twice and RESET at the defaults still report.
    q->speedChips.buttons[1]->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    q->resetButton.onClick();
    // Two clicks on the same chip and one RESET, counted since the list was cleared.
    ASSERT_EQ (changes.size(), 3u);
    EXPECT_EQ (changes.back(), std::make_pair (1.0, 0.0));
    EXPECT_EQ (q->centsSlider.getValue(), 0.0);
    q->resetButton.onClick();
    EXPECT_EQ (changes.size(), 4u);

    // 12.3 counts as semitone 12, the highest, so the step is refused and the 30 cents stay.
    auto top = make (1.0, 12.3);
    top->keyUpButton.onClick();
    EXPECT_NEAR (top->pitch, 12.3, 1e-9) << "the key stops at +12";
}

TEST_F (SpeedKey, TextsTellTheTempoKeyAndCents)
{
    // The second number is the tempo times the speed: 120 x 0.85 = 102. A tempo of 0 means that
    // none is known, whatever the speed.
    EXPECT_EQ (SpeedKeyPanel::describeTempo (120.0, 0.85), juce::String (juce::CharPointer_UTF8 ("120 \xe2\x86\x92 102 BPM")));
    EXPECT_EQ (SpeedKeyPanel::describeTempo (120.0, 0.75), juce::String (juce::CharPointer_UTF8 ("120 \xe2\x86\x92 90 BPM")));
    EXPECT_EQ (SpeedKeyPanel::describeTempo (0.0, 0.75), "no tempo yet");
    EXPECT_EQ (SpeedKeyPanel::describeTempo (0.0, 1.5), "no tempo yet");

    // The text names the nearest semitone, and halves round away from zero: 0.3 is still the
    // original key, 2.5 reads as 3 up and -2.5 as 3 down.
    const std::pair<double, const char*> keys[] = {
        { 0.0, "original key" }, { 0.3, "original key" }, { 1.0, "a semitone up" }, { -1.2, "a semitone down" },
        { 2.0, "a whole tone up" }, { -2.0, "a whole tone down" }, { -5.0, "5 semitones down" },
        { 2.5, "3 semitones up" }, { -2.5, "3 semitones down" }, { 12.0, "12 semitones up" },
    };
    for (auto [k, text] : keys)
        EXPECT_EQ (SpeedKeyPanel::describeKey (k), text) << k;

    // Cents are what is left after that rounding. 2.5 counts as semitone 3, so 2.5 - 3 leaves -50,
    // and -2.5 - (-3) leaves +50.
    const std::pair<double, const char*> cents[] = { { 2.0, "0 ct" }, { -0.07, "-7 ct" }, { 0.12, "+12 ct" },
                                                     { 2.5, "-50 ct" }, { -2.5, "+50 ct" }, { 3.2, "+20 ct" } };
    for (auto [k, text] : cents)
        EXPECT_EQ (SpeedKeyPanel::describeCents (k), text) << k;

    auto p = make (1.0, 2.5);
    EXPECT_EQ (p->centsSlider.getValue(), -50.0);
}

TEST_F (SpeedKey, DraggingTheFineTuneNeverRunsPastTheSemitoneShownAtTheStart)
{
    // The semitone has to be held for the whole drag. If it were worked out anew on each move, 2.5
    // would count as 3, the right end would then mean 3.5, and every further pixel would climb one
    // more key.
    auto p = make (1.0, 2.0);
    auto& s = p->centsSlider;
    const auto right = (float) s.getWidth() - 1.0f;
    // To the right end, then ten 1-px moves there.
    drag (s, { (float) s.getWidth() / 2.0f, right - 10.0f, right - 9.0f, right - 8.0f, right - 7.0f, right - 6.0f,
               right - 5.0f, right - 4.0f, right - 3.0f, right - 2.0f, right - 1.0f, right });
    EXPECT_NEAR (p->pitch, 2.5, 1e-9);
    for (const auto& c : changes)
        EXPECT_LE (c.second, 2.5 + 1e-9);
    EXPECT_EQ (SpeedKeyPanel::describeCents (p->pitch), "-50 ct");
    // 2.5 reads as semitone 3 with -50 cents, so on release the thumb jumps from the right end to
    // the left.
    EXPECT_EQ (s.getValue(), -50.0) << "after the drag the thumb shows the cents of the new key";

    // From the top key the pitch stays within the main screen's limit.
    auto q = make (1.0, 12.0);
    // The end lies on the slider's full width, so the value is held at +50 cents: 12 + 0.5 = 12.5.
    drag (q->centsSlider, { 100.0f, (float) q->centsSlider.getWidth() });
    EXPECT_NEAR (q->pitch, 12.5, 1e-9);
    auto r = make (1.0, -12.0);
    drag (r->centsSlider, { 100.0f, 0.0f });
    EXPECT_NEAR (r->pitch, -12.5, 1e-9);

    // A drag down from +3 -50 ct stays in +3's range.
    auto t = make (1.0, 2.5);
    changes.clear();
    // 2.5 starts as semitone 3 at its left end, so the lowest value within reach is 3 - 0.5 = 2.5,
    // however often the mouse returns there.
    drag (t->centsSlider, { 50.0f, 0.0f, 1.0f, 0.0f });
    EXPECT_NEAR (t->pitch, 2.5, 1e-9);
    for (const auto& c : changes)
        EXPECT_GE (c.second, 2.5 - 1e-9);
}

TEST_F (SpeedKey, PaintsItsCardAndTexts)
{
    auto p = make (0.75, 2.0);
    const auto image = ks::test::snapshot (*p, 2.0f);
    ks::test::keepPicture (image, "speedkey-200.png");
    // The snapshot is at twice the size, so this pixel is the point (310, 60) of the panel, on the
    // card and clear of the text.
    EXPECT_TRUE (ks::test::pixelNear (image, 620, 120, 0xff26231f));
    // The speed value is drawn in light ink between the arrows.
    int light = 0;
    for (int y = 116; y < 160; ++y)
        for (int x = 100; x < 400; ++x)
            light += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    // The area searched has 300 x 44 = 13200 pixels. The low limit asks for some light text there
    // without depending on how the font is drawn.
    EXPECT_GT (light, 50);
}
