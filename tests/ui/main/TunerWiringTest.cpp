/*
 * Checks the tuner from end to end on a real main screen: opening and closing it by key, button,
 * close control or another panel, and keeping its choices. Each way in must leave the panel, the
 * engine's tuner flag and the button's lit state in agreement, so the tests look at these
 * together. Choices go from the panel into the settings and the engine, and from the settings file
 * into the next main screen. Toggling takes effect within the call, while the panel's own close
 * needs the message loop.
 */
#include <gtest/gtest.h>

#include "app/KeyMap.h"
#include "app/Log.h"
#include "support/MessageLoop.h"
#include "ui/look/IconButton.h"
#include "ui/look/Overlay.h"
#include "ui/main/MainComponent.h"
#include "ui/panels/TunerPanel.h"

namespace
{
using ks::test::runMessageLoopUntil;

// The folder comes before data because data is initialised from it. Each test gets a new fixture,
// so stored settings don't leak from one test to another.
struct TunerWiring : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";

    void SetUp() override { ks::Log::open (folder / "Logs"); }
    void TearDown() override { ks::Log::close(); }

    // Reads the file anew on each call, so lines written since the last call are seen.
    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    // Settings as a damaged or older file may hold them, written before the main screen reads them.
    void writeSettings (const juce::StringPairArray& values)
    {
        data.createDirectory();
        juce::PropertiesFile::Options o;
        o.applicationName = "Kestrolin";
        o.filenameSuffix = ".settings";
        juce::PropertiesFile file (data.getChildFile ("Kestrolin.settings"), o);
        for (const auto& key : values.getAllKeys())
            file.setValue (key, values[key]);
        // Saved explicitly, so that the file is on disk before the main screen looks for it.
        ASSERT_TRUE (file.save());
    }

    // Null means that the first overlay found holds something else, or that there is no overlay.
    // Visibility isn't checked, so a hidden overlay that still held the tuner would count as open.
    static ks::TunerPanel* tuner (ks::MainComponent& main)
    {
        for (auto* child : main.getChildren())
            if (auto* overlay = dynamic_cast<ks::Overlay*> (child))
                return dynamic_cast<ks::TunerPanel*> (overlay->getContent());
        return nullptr;
    }

    static ks::IconButton& tunerButton (ks::MainComponent& main)
    {
        // The screen's widgets sit in its cards and bars: searched at every depth.
        const std::function<ks::IconButton* (juce::Component&)> find = [&find] (juce::Component& parent) -> ks::IconButton* {
            for (auto* child : parent.getChildren())
            {
                if (auto* b = dynamic_cast<ks::IconButton*> (child); b != nullptr && b->label == "TUNER")
                    return b;
                if (auto* b = find (*child))
                    return b;
            }
            return nullptr;
        };
        if (auto* b = find (main))
            return *b;
        // There is no button to refer to, so the test ends with an exception instead of a null
        // reference.
        throw std::runtime_error ("no tuner button");
    }
};

TEST_F (TunerWiring, TheTunerKeyPausesOpensAndClosesTheTuner)
{
    ks::MainComponent main ({ data, false });
    auto& engine = main.getEngine();
    // Playing comes first, so that the pause caused by the tuner shows as playIntent going from
    // true to false.
    engine.player.play();
    ASSERT_TRUE (engine.player.playIntent.load());

    // Runs the action directly, past the key bindings; the last test goes through real key
    // strokes.
    main.getHotkeys().performKeyAction ((int) ks::KeyAction::tuner);
    auto* panel = tuner (main);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (240, 128, 440, 296));
    EXPECT_FALSE (engine.player.playIntent.load());
    EXPECT_TRUE (engine.tunerOn.load());
    EXPECT_TRUE (tunerButton (main).getToggleState());
    EXPECT_TRUE (log().contains ("Tuner opened"));
    // Defaults: chromatic, 440 Hz, not muted.
    EXPECT_EQ (panel->getTuningIndex(), 0);
    EXPECT_EQ (panel->getReference(), 440.0);
    EXPECT_FALSE (engine.tunerMute.load());

    main.getHotkeys().performKeyAction ((int) ks::KeyAction::tuner);
    EXPECT_EQ (tuner (main), nullptr);
    EXPECT_FALSE (main.isOverlayOpen());
    EXPECT_FALSE (engine.tunerOn.load());
    EXPECT_FALSE (tunerButton (main).getToggleState());
}

TEST_F (TunerWiring, AnotherPanelOrTheCloseButtonEndsTheTuner)
{
    ks::MainComponent main ({ data, false });
    auto& engine = main.getEngine();

    main.getTuner().toggle();
    // The message takes the tuner's place within this call: the engine flag and the button are
    // already off before any message loop runs.
    main.showMessage ("TITLE", "text");
    EXPECT_EQ (tuner (main), nullptr);
    EXPECT_FALSE (engine.tunerOn.load());
    EXPECT_FALSE (tunerButton (main).getToggleState());

    // The message is still open, so this toggle also shows that the tuner can take over from
    // another panel.
    main.getTuner().toggle();
    ASSERT_NE (tuner (main), nullptr);
    tuner (main)->onClose();
    // Posted: the panel is still there until the message loop runs.
    EXPECT_TRUE (engine.tunerOn.load());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main.isOverlayOpen(); }));
    EXPECT_FALSE (engine.tunerOn.load());
    EXPECT_FALSE (tunerButton (main).getToggleState());
}

TEST_F (TunerWiring, ChoicesAreStoredAndOpenTheNextTuner)
{
    {
        ks::MainComponent main ({ data, false });
        main.getTuner().toggle();
        auto* panel = tuner (main);
        ASSERT_NE (panel, nullptr);
        panel->setTuning (4);
        panel->setReference (441.0);
        // Called directly, in place of a click on the mute control.
        panel->onMuteChanged (true);
        EXPECT_TRUE (log().contains ("Tuner: tuning g6-drop-d"));
        // The tuning is stored by its name and not by index 4, so a stored choice doesn't depend
        // on its place in the list.
        EXPECT_EQ (main.getSettings().getValue ("tunerTuning"), "g6-drop-d");
        EXPECT_EQ (main.getSettings().getDoubleValue ("tunerA4"), 441.0);
        EXPECT_TRUE (main.getSettings().getBoolValue ("tunerMute"));

        // Kept in the main screen for the next opening.
        main.getTuner().toggle();
        main.getTuner().toggle();
        panel = tuner (main);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getTuningIndex(), 4);
        EXPECT_EQ (panel->getReference(), 441.0);
        EXPECT_TRUE (main.getEngine().tunerMute.load());
    }

    // And after a restart, from the file.
    ks::MainComponent main ({ data, false });
    main.getTuner().toggle();
    auto* panel = tuner (main);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getTuningIndex(), 4);
    EXPECT_EQ (panel->getReference(), 441.0);
    EXPECT_TRUE (main.getEngine().tunerMute.load());
}

// Tuning and reference are judged separately: "inf" falls back to 440 while b6-standard beside it
// is kept. Finite references are limited to 430 to 450, so 425 becomes 430 and 455 becomes 450.
// "fish" reads as the number 0 and therefore ends at 430, not at the default. An unknown tuning
// name gives index 0.
TEST_F (TunerWiring, StoredValuesThatMakeNoSenseOpenTheDefaults)
{
    struct Case
    {
        const char *tuning, *a4;
        int expectedTuning;
        double expectedA4;
    };
    for (const auto& c : { Case { "no-such-tuning", "nan", 0, 440.0 }, Case { "b6-standard", "inf", 22, 440.0 },
                           Case { "", "425", 0, 430.0 }, Case { "g6-open-g", "455", 7, 450.0 },
                           Case { "chromatic", "fish", 0, 430.0 } })
    {
        SCOPED_TRACE (juce::String (c.tuning) + " " + c.a4);
        juce::StringPairArray values;
        values.set ("tunerTuning", c.tuning);
        values.set ("tunerA4", c.a4);
        // Each pass overwrites both entries in the same file. The main screen of the previous pass
        // is gone by then, as it lives inside the loop body.
        writeSettings (values);

        ks::MainComponent main ({ data, false });
        main.getTuner().toggle();
        auto* panel = tuner (main);
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (panel->getTuningIndex(), c.expectedTuning);
        EXPECT_EQ (panel->getReference(), c.expectedA4);
    }
}

TEST_F (TunerWiring, WhileTheTunerIsOpenOnlyItsOwnKeyWorksAndTheButtonTogglesItToo)
{
    ks::MainComponent main ({ data, false });
    auto& engine = main.getEngine();
    // Strokes are taken from the current key map, so the test holds whichever keys are bound to
    // these actions.
    const auto& keys = main.getHotkeys().getKeyMap().keys;

    tunerButton (main).onClick();
    ASSERT_NE (tuner (main), nullptr);

    // The play key does nothing with the tuner open; the tuner key closes it.
    EXPECT_FALSE (main.getHotkeys().handleKeyStroke (keys[(size_t) ks::KeyAction::playPause]));
    EXPECT_FALSE (engine.player.playIntent.load());
    EXPECT_NE (tuner (main), nullptr);

    // A copy is marked as a repeat, leaving the key map itself unchanged. The repeat is used up,
    // hence true, but must not toggle: otherwise holding the key would make the tuner flicker open
    // and shut.
    auto held = keys[(size_t) ks::KeyAction::tuner];
    held.isRepeat = true;
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (held));
    EXPECT_NE (tuner (main), nullptr) << "a held key acts once";
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (keys[(size_t) ks::KeyAction::tuner]));
    EXPECT_EQ (tuner (main), nullptr);
    EXPECT_FALSE (engine.tunerOn.load());

    // Closed, the tuner key opens it again and the button closes it.
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (keys[(size_t) ks::KeyAction::tuner]));
    EXPECT_NE (tuner (main), nullptr);
    tunerButton (main).onClick();
    EXPECT_EQ (tuner (main), nullptr);
    EXPECT_FALSE (tunerButton (main).getToggleState());
}
} // namespace
