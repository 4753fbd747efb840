/*
 * Feeds synthetic signals to a tuner panel whose clock the tests move, then checks what it shows,
 * reports and asks to redraw. A step of play() writes samples into the ring of the fixture's
 * engine, advances the panel's clock and ticks it once. Buttons, the string lock and the hold time
 * are reached through TunerPanelTestAccess. Panels built one after another in a test share that
 * engine, so they rely on the constructor emptying the ring, while their clock and sample time
 * start over. Menu tests call the panel's result handler directly, except one that opens the real
 * menu on a display.
 */
#include "TunerSupport.h"

#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace
{
using ks::test::midiToHz;
using ks::test::Silence;
using ks::test::Sine;
using ks::test::SteppedTuner;

// Indices into ks::getTunings(). The ids of the menu items are one higher, because JUCE answers 0
// for a dismissed menu: drop D is index 4 and item 5.
constexpr int chromatic = 0, guitarStandard = 1, dropD = 4;

class Tuner : public ks::test::LookTest
{
protected:
    // GoogleTest builds a new fixture for each test, so the ring and the mute flag carry over
    // between the panels of one test but not from test to test.
    ks::AudioEngine engine;
};

// The cents the panel should show for the newest 0.1 s it was fed: the detector and the matcher on the
// same samples, before smoothing.
double rawCents (double hz, int tuning, int locked = -1, double a4 = 440.0)
{
    // At this rate 4800 samples make the 0.1 s window. SteppedTuner::play() takes its rate from
    // the engine, so an exact comparison with the panel relies on the engine having the same one.
    const auto rate = 48000.0;
    std::vector<float> x (4800);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    // The pitch search runs from 27 to 1400 Hz. With locked left at -1 the matcher gets no string
    // to stay on, like a panel that has just been built.
    const auto p = ks::detectPitch (x.data(), (int) x.size(), rate, 27.0, 1400.0);
    return ks::matchTuningNote (ks::getTunings()[(size_t) tuning], p.frequency, a4, locked).cents;
}

TEST_F (Tuner, TheConstructorClampsAndEmptiesTheRingWithTheMuteSetAsGiven)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // The reference is clamped to 430..450 Hz and a value that is not finite becomes 440. The
    // tuning index is clamped to 0..22, so -1 gives 0 and 99 gives 22.
    struct Case
    {
        double reference, expectedReference;
        int tuning, expectedTuning;
        bool muted;
    };
    for (const auto& c : { Case { 425.0, 430.0, -1, 0, false }, Case { 455.0, 450.0, 99, 22, true },
                           Case { nan, 440.0, 4, 4, false }, Case { inf, 440.0, 0, 0, true },
                           Case { -inf, 440.0, 22, 22, false }, Case { -1.0, 430.0, 1, 1, true },
                           Case { 99.0, 430.0, 1, 1, false }, Case { 441.0, 441.0, 1, 1, false } })
    {
        SCOPED_TRACE (juce::String (c.reference) + " / " + juce::String (c.tuning));
        // Samples left over from before must not reach the new panel: without these 3000 the check
        // for an empty ring would pass even if the constructor left the ring alone.
        std::vector<float> waiting (3000, 0.25f);
        engine.tunerInput.write (waiting.data(), nullptr, (int) waiting.size());
        // The engine starts with the opposite mute, so the equality below can only come from the
        // constructor setting it.
        engine.setTunerMute (! c.muted);

        SteppedTuner panel (engine, c.reference, c.muted, c.tuning);
        EXPECT_EQ (panel.getReference(), c.expectedReference);
        EXPECT_EQ (panel.getTuningIndex(), c.expectedTuning);
        EXPECT_EQ (engine.tunerInput.getNumReady(), 0);
        EXPECT_EQ (engine.tunerMute.load(), c.muted);
        ks::TunerPanelTestAccess a (panel);
        EXPECT_EQ (a.muteSwitch().getToggleState(), c.muted);
        EXPECT_EQ (a.lockedString(), -1);
        EXPECT_FALSE (panel.getReading().valid);
        EXPECT_EQ (panel.getReading().stringIndex, -1);
    }
    // Ties the upper clamp to a tuning: adding or reordering tunings changes what index 22 means,
    // and the numbers in the cases with it.
    EXPECT_EQ (ks::getTunings()[22].id, "b6-standard");
}

TEST_F (Tuner, TheReferenceButtonsStepByOneHertzAndReportEvenAtTheLimits)
{
    SteppedTuner panel (engine, 431.0, false, chromatic);
    ks::TunerPanelTestAccess a (panel);
    std::vector<double> reported;
    panel.onReferenceChanged = [&] (double hz) { reported.push_back (hz); };

    // From 431 the first step gives 430, the second is clamped to 430 and still reported, and the
    // step up gives 431.
    a.down().onClick();
    a.down().onClick();
    a.up().onClick();
    EXPECT_EQ (reported, (std::vector<double> { 430.0, 430.0, 431.0 }));

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    reported.clear();
    // setReference() follows the constructor's clamping and reports the value kept, not the one
    // asked for: 455 arrives as 450 and NaN as 440. It ends on 449, so the two steps up below
    // reach 450 and then stay there.
    for (const auto hz : { 455.0, 425.0, nan, 449.0 })
        panel.setReference (hz);
    EXPECT_EQ (reported, (std::vector<double> { 450.0, 430.0, 440.0, 449.0 }));
    a.up().onClick();
    a.up().onClick();
    EXPECT_EQ (panel.getReference(), 450.0);
    EXPECT_EQ (reported.back(), 450.0);
}

TEST_F (Tuner, APlayedStringReadsThroughTheRingAgainstTheReference)
{
    struct Case
    {
        // note is the target the cents are measured from, not the nearest semitone to hz: B2 on
        // the A string is still note 45, at 200 cents. Against A4 = 430 the A string belongs at
        // 107.5 Hz, so 110 Hz reads about 39.8 cents sharp. The chromatic tuning has no strings,
        // hence -1.
        double hz, a4;
        int tuning, note, string;
        double cents;
    };
    // A2 in tune, A2 seven cents sharp, B2 on the A string two semitones high, A2 against A4 = 430 Hz,
    // Bb3 in the chromatic tuning; the frequency is what was played.
    for (const auto& c : { Case { 110.0, 440.0, guitarStandard, 45, 1, 0.0 },
                           Case { midiToHz (45.07), 440.0, guitarStandard, 45, 1, 7.0 },
                           Case { 123.47, 440.0, guitarStandard, 45, 1, 200.0 },
                           Case { 110.0, 430.0, guitarStandard, 45, 1, 1200.0 * std::log2 (440.0 / 430.0) },
                           Case { midiToHz (58.0), 440.0, chromatic, 58, -1, 0.0 } })
    {
        SCOPED_TRACE (c.hz);
        SteppedTuner panel (engine, c.a4, false, c.tuning);
        // 33 ms leave the 0.1 s window short; the 70 ms that follow bring it to 103 ms, enough for
        // a reading.
        panel.play (engine, Sine { c.hz }, 33.0);
        EXPECT_FALSE (panel.getReading().valid) << "a third of the window is not enough";
        panel.play (engine, Sine { c.hz }, 70.0);
        const auto& r = panel.getReading();
        ASSERT_TRUE (r.valid);
        EXPECT_EQ (r.note, c.note);
        EXPECT_EQ (r.stringIndex, c.string);
        EXPECT_NEAR (r.cents, c.cents, 0.5);
        // A relative error of 0.0003 is about half a cent, the same tolerance as for the cents
        // above.
        EXPECT_NEAR (r.frequency, c.hz, c.hz * 0.0003);
        // The hold counts from the tick that made the reading: the clock stands at 10000 + 33 + 70
        // = 10103, so it ends at 10803.
        EXPECT_EQ (ks::TunerPanelTestAccess (panel).holdUntilMs(), panel.now + 700.0);
    }
}

TEST_F (Tuner, NoiseSilenceAndPitchesOutsideTheRangeGiveNoReading)
{
    // A fixed seed gives the same noise on every run.
    juce::Random random (7);
    struct Noise
    {
        // A pointer, because std::function copies the functor and its operator is const: the
        // copies go on drawing from the one generator.
        juce::Random* random;
        float operator() (double) const { return random->nextFloat() - 0.5f; }
    };
    // Each after a held reading has run out.
    const std::function<float (double)> signals[] { Silence {}, Noise { &random }, Sine { 20.0 }, Sine { 0.0 } };
    // 20 Hz is a clean tone below the 27 Hz limit, and a sine of 0 Hz is a constant zero.
    for (const auto& signal : signals)
    {
        SteppedTuner panel (engine, 440.0, false, chromatic);
        panel.play (engine, Sine { 220.0 }, 100.0);
        ASSERT_TRUE (panel.getReading().valid);
        // Longer than the 700 ms hold, so the 220 Hz reading has run out and a valid one in the
        // ticks below would have to come from the signal itself.
        panel.play (engine, signal, 800.0);
        for (int i = 0; i < 10; ++i)
        {
            panel.play (engine, signal, 33.0);
            EXPECT_FALSE (panel.getReading().valid) << i;
        }
    }
}

TEST_F (Tuner, AStringPlayedAfterDigitalSilenceNamesNoOtherNoteWhileItStarts)
{
    for (double midi : { 38.0, 45.0, 55.0, 64.0, 76.0 })
    {
        SCOPED_TRACE (midi);
        const auto hz = midiToHz (midi);
        SteppedTuner panel (engine, 440.0, false, chromatic);
        // The panel's sample time starts at zero, so the 1000 ms played first are silent and the
        // sine begins at phase zero with the first tick of the loop.
        const auto string = [hz] (double t) {
            return t < 1.0 ? 0.0f : 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (t - 1.0));
        };
        panel.play (engine, string, 1000.0);
        int readings = 0;
        // The window fills over several ticks: after the first it holds about 67 ms of silence and
        // 33 ms of string, which is only some 2.4 periods of the lowest note, 73.4 Hz. A tick may
        // give no reading, but one that is given has to name the right note.
        for (int tick = 0; tick < 8; ++tick)
        {
            panel.play (engine, string, 33.0);
            const auto& r = panel.getReading();
            if (r.valid)
            {
                ++readings;
                EXPECT_EQ (r.note, (int) midi) << (tick + 1) * 33 << " ms into the string, " << r.frequency << " Hz";
            }
        }
        // Without this a panel that stayed blank through the whole start would pass.
        EXPECT_GT (readings, 0);
    }
}

TEST_F (Tuner, AReadingIsHeld700MillisecondsAfterTheLastConfidentOne)
{
    struct Case
    {
        double gapMs;
        bool stillValid;
    };
    // The end of the hold is inclusive. The reading is made at 10100 and held until 10800: a gap
    // of 700 lands on 10800 and is still valid, 701 is not.
    for (const auto& c : { Case { 600.0, true }, Case { 700.0, true }, Case { 701.0, false }, Case { 800.0, false } })
    {
        SCOPED_TRACE (c.gapMs);
        SteppedTuner panel (engine, 440.0, false, guitarStandard);
        panel.play (engine, Sine { 110.0 }, 100.0);
        ASSERT_TRUE (panel.getReading().valid);
        // The whole window silent at once, then a tick after the gap.
        panel.play (engine, Silence {}, c.gapMs);
        EXPECT_EQ (panel.getReading().valid, c.stillValid);
        // The other fields stay; the string lock too.
        EXPECT_EQ (panel.getReading().note, 45);
        EXPECT_EQ (ks::TunerPanelTestAccess (panel).lockedString(), 1);
    }

    // Readings every tick keep renewing the hold.
    SteppedTuner panel (engine, 440.0, false, guitarStandard);
    // 60 ticks of 33 ms last 1980 ms, well past a single hold, so a hold that was set once and not
    // renewed would have started over rather than lasted.
    for (int i = 0; i < 60; ++i)
        panel.play (engine, Sine { 110.0 }, 33.0);
    EXPECT_TRUE (panel.getReading().valid);
}

TEST_F (Tuner, AHeldNoteMovesFortyPercentOfTheWayAndANewNoteJumps)
{
    SteppedTuner panel (engine, 440.0, false, chromatic);
    const auto f1 = midiToHz (57.10), f2 = midiToHz (57.30), f3 = midiToHz (59.20);

    panel.play (engine, Sine { f1 }, 100.0);
    const auto first = panel.getReading().cents;
    // The first reading has nothing to be smoothed with, and its samples start at time zero as
    // those of rawCents() do, so it matches almost to the bit. Later windows start at another
    // phase and get a tolerance.
    EXPECT_DOUBLE_EQ (first, rawCents (f1, chromatic));

    panel.play (engine, Sine { f2 }, 100.0);
    const auto second = panel.getReading().cents;
    // The old value keeps 0.6 and the new one gets 0.4: 0.6 * 10 + 0.4 * 30 = 18 cents. The same
    // tone once more gives 0.6 * 18 + 0.4 * 30 = 22.8.
    EXPECT_NEAR (second, 0.6 * first + 0.4 * rawCents (f2, chromatic), 0.05);
    EXPECT_NEAR (second, 18.0, 0.5);

    panel.play (engine, Sine { f2 }, 100.0);
    EXPECT_NEAR (panel.getReading().cents, 0.6 * second + 0.4 * rawCents (f2, chromatic), 0.05);

    panel.play (engine, Sine { f3 }, 100.0);
    EXPECT_EQ (panel.getReading().note, 59);
    // Note 59 replaces 57, so the cents jump to the raw 20; blended with the old 22.8 they would
    // be about 21.7 and miss the tolerance.
    EXPECT_NEAR (panel.getReading().cents, rawCents (f3, chromatic), 0.05);

    // After the reading expired the same note starts afresh too.
    panel.play (engine, Silence {}, 800.0);
    // In tune reads 0 cents; smoothing with the expired 20 would show 12.
    panel.play (engine, Sine { midiToHz (59.0) }, 100.0);
    EXPECT_NEAR (panel.getReading().cents, rawCents (midiToHz (59.0), chromatic), 0.05);
}

TEST_F (Tuner, TheMatchedStringStaysLitBetweenNeighboursUntilTheTuningChanges)
{
    // MIDI 42.4 lies 2.4 from the low E and 2.6 from the A string.
    const auto between = midiToHz (42.4);
    {
        SteppedTuner fresh (engine, 440.0, false, guitarStandard);
        fresh.play (engine, Sine { between }, 100.0);
        EXPECT_EQ (fresh.getReading().stringIndex, 0);
    }

    SteppedTuner panel (engine, 440.0, false, guitarStandard);
    panel.play (engine, Sine { 110.0 }, 100.0);
    ASSERT_EQ (panel.getReading().stringIndex, 1);
    // Nearest alone would now choose string 0, as the fresh panel did. The lock on string 1 wins,
    // because the low E is only 0.2 semitones closer.
    panel.play (engine, Sine { between }, 100.0);
    EXPECT_EQ (panel.getReading().stringIndex, 1);
    EXPECT_EQ (panel.getReading().note, 45);

    // The lock outlives an expired reading.
    panel.play (engine, Silence {}, 800.0);
    ASSERT_FALSE (panel.getReading().valid);
    panel.play (engine, Sine { between }, 100.0);
    EXPECT_EQ (panel.getReading().stringIndex, 1);

    // Choosing the same tuning again clears the reading and the lock and still reports the tuning.
    juce::StringArray reported;
    panel.onTuningChanged = [&] (const juce::String& id) { reported.add (id); };
    panel.setTuning (guitarStandard);
    EXPECT_EQ (reported, juce::StringArray ("g6-standard"));
    EXPECT_FALSE (panel.getReading().valid);
    EXPECT_EQ (ks::TunerPanelTestAccess (panel).lockedString(), -1);
    panel.play (engine, Sine { between }, 100.0);
    EXPECT_EQ (panel.getReading().stringIndex, 0);

    // Out of range indices are clamped as in the constructor, and the id reported is that of the
    // tuning really chosen: -3 gives chromatic, 40 gives the last one.
    for (const auto index : { -3, 4, 40 })
        panel.setTuning (index);
    EXPECT_EQ (reported, juce::StringArray ({ "g6-standard", "chromatic", "g6-drop-d", "b6-standard" }));
}

// Where a component and everything in it asked to be drawn again, in its own coordinates.
struct RepaintLog : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        // Kept apart from areas, since this call carries no rectangle. Returning true lets JUCE
        // carry on with the repaint as it would without the log.
        all = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return true;
    }
    void releaseResources() override {}

    std::vector<juce::Rectangle<int>> areas;
    bool all = false;
};

TEST_F (Tuner, ATickDrawsAgainOnlyWhatChangedInTheReadingAndNothingUnderThePanel)
{
    juce::Component screen;
    // The component takes ownership of the image, so the raw pointer is good for as long as screen
    // lives and must not be deleted here.
    auto* log = new RepaintLog();
    screen.setCachedComponentImage (log);
    screen.setSize (920, 552);
    SteppedTuner panel (engine, 440.0, false, guitarStandard);
    screen.addAndMakeVisible (panel);
    panel.setTopLeftPosition (240, 128);
    // JUCE drops repaint requests of a component that is not visible, so without this the log
    // would stay empty and prove nothing.
    screen.setVisible (true);
    // Between the top row and the bottom row, inside the card's frame.
    const auto reading = juce::Rectangle<int> (3, 33, 434, 219) + panel.getPosition();
    const auto clear = [&] {
        log->areas.clear();
        log->all = false;
    };

    // A note that moves: each tick asks for parts of the reading only, never for the panel's frame, its
    // rows of controls or the screen beneath.
    panel.play (engine, Sine { 110.0 }, 100.0);
    ASSERT_TRUE (panel.getReading().valid);
    for (int i = 1; i <= 10; ++i)
    {
        clear();
        // The pitch rises 10 cents a tick, so there is something to redraw each time; an empty log
        // would mean that the display stood still.
        panel.play (engine, Sine { midiToHz (45.0 + 0.1 * i) }, 33.0);
        ASSERT_TRUE (panel.getReading().valid);
        EXPECT_FALSE (log->areas.empty()) << i;
        EXPECT_FALSE (log->all);
        for (const auto& a : log->areas)
            EXPECT_TRUE (reading.contains (a)) << i << ": " << a.toString();
    }

    // Silence: the reading ends once, then ticks draw nothing at all.
    panel.play (engine, Silence {}, 800.0);
    ASSERT_FALSE (panel.getReading().valid);
    // Cleared after the tick that ended the reading, whose own redraw is allowed.
    clear();
    for (int i = 0; i < 10; ++i)
        panel.play (engine, Silence {}, 33.0);
    EXPECT_TRUE (log->areas.empty());
    EXPECT_FALSE (log->all);

    // A choice draws the whole panel again, and the log sees it.
    ks::TunerPanelTestAccess (panel).muteSwitch().onClick();
    // The log is in the coordinates of screen, so a repaint of the whole panel arrives as its
    // bounds within screen.
    EXPECT_TRUE (std::any_of (log->areas.begin(), log->areas.end(), [&] (const auto& a) { return a == panel.getBounds(); }));
}

TEST_F (Tuner, MuteTwiceReturnsTheEngineAndTheSwitchToWhereTheyStarted)
{
    for (const auto start : { false, true })
    {
        SCOPED_TRACE (start);
        SteppedTuner panel (engine, 440.0, start, chromatic);
        ks::TunerPanelTestAccess a (panel);
        std::vector<bool> reported;
        panel.onMuteChanged = [&] (bool m) { reported.push_back (m); };

        // Calling onClick directly bypasses the button's own click handling, so the toggle state
        // read below is what the panel's handler set.
        a.muteSwitch().onClick();
        EXPECT_EQ (engine.tunerMute.load(), ! start);
        EXPECT_EQ (a.muteSwitch().getToggleState(), ! start);
        a.muteSwitch().onClick();
        EXPECT_EQ (engine.tunerMute.load(), start);
        EXPECT_EQ (a.muteSwitch().getToggleState(), start);
        EXPECT_EQ (reported, (std::vector<bool> { ! start, start }));
    }
}

TEST_F (Tuner, TheCloseButtonAsksTheOwnerAndCallbacksAreOptional)
{
    SteppedTuner panel (engine, 440.0, false, chromatic);
    ks::TunerPanelTestAccess a (panel);
    // Nothing set: no call may fail.
    a.closeButton().onClick();
    a.muteSwitch().onClick();
    a.up().onClick();
    panel.setTuning (3);

    int closes = 0;
    panel.onClose = [&] { ++closes; };
    a.closeButton().onClick();
    EXPECT_EQ (closes, 1);
}

TEST_F (Tuner, TheMenuGroupsTheTuningsAndNamesTheirStrings)
{
    SteppedTuner panel (engine, 440.0, false, dropD);
    const auto menu = panel.makeTuningMenu();

    juce::StringArray top;
    // Points into menu, which owns its submenus and outlives the pointer.
    const juce::PopupMenu* guitar6 = nullptr;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        top.add (item.isSeparator ? "-" : item.text);
        if (item.text == "Chromatic")
        {
            EXPECT_EQ (item.itemID, 1);
            EXPECT_FALSE (item.isTicked);
        }
        if (item.subMenu != nullptr)
        {
            // The tick on a submenu leads to the current tuning: with drop D chosen only Guitar 6
            // has it.
            EXPECT_EQ (item.isTicked, item.text == "Guitar 6") << item.text;
        }
        if (item.text == "Guitar 6")
            guitar6 = item.subMenu.get();
    }
    EXPECT_EQ (top, juce::StringArray ({ "Chromatic", "-", "Guitar 6", "Guitar 7", "Guitar 8", "Baritone", "-", "Bass 4",
                                         "Bass 5", "Bass 6" }));

    ASSERT_NE (guitar6, nullptr);
    juce::StringArray rows;
    for (juce::PopupMenu::MenuItemIterator it (*guitar6); it.next();)
    {
        const auto& item = it.getItem();
        // One string per row holds id, name, strings and a star for the tick, so a single
        // comparison covers them together.
        rows.add (juce::String (item.itemID) + " " + item.text + " | " + item.shortcutKeyDescription
                  + (item.isTicked ? " *" : ""));
    }
    EXPECT_EQ (rows[0], "2 Standard | E A D G B E");
    EXPECT_EQ (rows[1], "3 Eb Standard | Eb Ab Db Gb Bb Eb");
    EXPECT_EQ (rows[3], "5 Drop D | D A D G B E *");
    EXPECT_EQ (rows[4], "6 Drop C# | C# G# C# F# A# D#");
    EXPECT_EQ (rows.size(), 9);
}

TEST_F (Tuner, AMenuAnswerChangesNothingWhenDismissedOrWhenThePanelIsGone)
{
    juce::StringArray reported;
    auto panel = std::make_unique<SteppedTuner> (engine, 440.0, false, guitarStandard);
    panel->onTuningChanged = [&] (const juce::String& id) { reported.add (id); };
    juce::Component::SafePointer<ks::TunerPanel> safe (panel.get());

    // 0 is JUCE's answer for a dismissed menu; no item has it or a negative id, so neither may
    // change or report the tuning.
    ks::TunerPanel::tuningMenuResult (safe, 0);
    ks::TunerPanel::tuningMenuResult (safe, -1);
    EXPECT_TRUE (reported.isEmpty());
    EXPECT_EQ (panel->getTuningIndex(), guitarStandard);

    ks::TunerPanel::tuningMenuResult (safe, dropD + 1);
    EXPECT_EQ (reported, juce::StringArray ("g6-drop-d"));
    EXPECT_EQ (panel->getTuningIndex(), dropD);

    panel.reset();
    // Item 3 would choose index 2, but the SafePointer became null with the panel, so the count
    // stays at the one report from before.
    ks::TunerPanel::tuningMenuResult (safe, 3);
    EXPECT_EQ (reported.size(), 1);
}

TEST_F (Tuner, ThePanelDeletedWhileItsMenuIsOpenIsLeftAlone)
{
    // The real menu, shown inside a window on the test display whose content is zoomed as the main
    // window zooms the main screen: the menu goes into the zoomed component, so it is drawn at the zoom.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";
    juce::Component window, zoomed, overlay;
    window.setBounds (100, 100, 1840, 1104);
    window.setOpaque (true);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    window.addAndMakeVisible (zoomed);
    zoomed.setBounds (0, 0, 920, 552);
    zoomed.setTransform (juce::AffineTransform::scale (2.0f));
    zoomed.addAndMakeVisible (overlay);
    overlay.setBounds (0, 0, 920, 552);

    juce::StringArray reported;
    auto panel = std::make_unique<SteppedTuner> (engine, 440.0, false, guitarStandard);
    panel->onTuningChanged = [&] (const juce::String& id) { reported.add (id); };
    overlay.addAndMakeVisible (*panel);
    panel->setTopLeftPosition (240, 128);

    panel->showTuningMenu();
    ks::test::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }, 30000);
    EXPECT_GT (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The children are overlay and the open menu. The window still has only zoomed, so the menu
    // did not land outside the scaled component.
    EXPECT_EQ (zoomed.getNumChildComponents(), 2);
    EXPECT_EQ (window.getNumChildComponents(), 1);

    // The order is the point: the panel goes while the menu is still open, and only then is the
    // menu dismissed, so its answer finds no panel.
    panel.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    ks::test::runMessageLoopUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 30000);
    // Leaves the message loop time for an answer delivered after the menu has stopped being modal;
    // checking at once could miss a late report.
    ks::test::runMessageLoopFor (50);
    EXPECT_TRUE (reported.isEmpty());
    window.removeFromDesktop();
}
} // namespace
