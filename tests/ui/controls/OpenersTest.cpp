// The practice panels opened from their own controls on the main screen: where each opens, what opening
// it does to the song and the tuner, and that a click beside it closes it again.

#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "ui/controls/ControlsAccess.h"
#include "ui/look/Palette.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/TempoPanel.h"
#include "ui/panels/TunerPanel.h"

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

struct Openers : ::testing::Test
{
    ks::test::TempFolder folder;
    std::unique_ptr<ks::MainComponent> main;

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { folder / "data", false });
    }
    void TearDown() override
    {
        main.reset();
        ks::Log::close();
    }

    // A 20 s drum song at 120 BPM, loaded and analysed.
    void loadSong()
    {
        const auto file = folder / "Groove.wav";
        const auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, 19.5), 20.0, 44100.0);
        ASSERT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        main->getSongs().load (file, std::nullopt);
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            auto& p = main->getEngine().player;
            return p.getSong() != nullptr && p.getBeatGrid() != nullptr;
        }, 30000));
    }
};
} // namespace

TEST_F (Openers, TheTunerButtonPausesTheSongAndAClickBesideClosesIt)
{
    loadSong();
    auto& engine = main->getEngine();
    main->getTransport().togglePlay();
    ASSERT_TRUE (engine.player.playIntent.load());

    Access::clickTuner (*main);
    EXPECT_FALSE (engine.player.playIntent.load());
    EXPECT_TRUE (Access::tunerOpen (*main));
    EXPECT_TRUE (Access::tunerButtonOn (*main));
    EXPECT_TRUE (engine.tunerOn.load());
    ASSERT_NE (dynamic_cast<ks::TunerPanel*> (Access::overlay (*main)->getContent()), nullptr);
    EXPECT_EQ (Access::contentBounds (*main), juce::Rectangle<int> (240, 128, 440, 296));
    // Lit: the paper face with the label in orange (the panel hides it on the screen).
    EXPECT_EQ (Access::tunerButtonFace (*main), ks::Palette::paper);

    // Inside the panel nothing closes; beside it the tuner goes with everything it switched on.
    Access::clickOverlayAt (*main, { 300, 200 });
    ks::test::runMessageLoopFor (100);
    EXPECT_TRUE (Access::tunerOpen (*main));
    Access::clickOverlayAt (*main, { 20, 500 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; }));
    EXPECT_FALSE (Access::tunerOpen (*main));
    EXPECT_FALSE (Access::tunerButtonOn (*main));
    EXPECT_FALSE (engine.tunerOn.load());
    EXPECT_FALSE (engine.player.playIntent.load()); // the song stays paused
    EXPECT_NE (Access::tunerButtonFace (*main), ks::Palette::paper);

    // The button opens and closes it; the second click is the one that closes.
    Access::clickTuner (*main);
    EXPECT_TRUE (Access::tunerOpen (*main));
    Access::clickTuner (*main);
    EXPECT_FALSE (Access::tunerOpen (*main));
    EXPECT_FALSE (Access::tunerButtonOn (*main));
    EXPECT_FALSE (engine.tunerOn.load());
}

TEST_F (Openers, TheCountInPanelOpensUnderItsGearAndLeavesThePlayKeyWorking)
{
    // Without a song there is no grid: the tall panel, lifted to stay on the screen.
    const auto gear = Access::bounds (*main, "countInSettings");
    Access::clickCountInSettings (*main);
    ASSERT_NE (dynamic_cast<ks::CountInPanel*> (Access::overlay (*main)->getContent()), nullptr);
    EXPECT_EQ (Access::contentBounds (*main), juce::Rectangle<int> (gear.getRight() - 432, 192, 432, 352));
    EXPECT_LE (Access::contentBounds (*main).getBottom(), ks::MainComponent::designHeight);
    Access::clickOverlayAt (*main, { 20, 20 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; }));

    loadSong();
    Access::clickCountInSettings (*main);
    EXPECT_EQ (Access::contentBounds (*main), juce::Rectangle<int> (gear.getRight() - 432, 214, 432, 318));

    // The play key still plays and pauses while the panel is open.
    ks::KeyStroke space;
    space.keyCode = 32;
    space.text = "Space";
    auto& player = main->getEngine().player;
    EXPECT_TRUE (main->getHotkeys().handleKeyStroke (space));
    EXPECT_TRUE (player.playIntent.load());
    EXPECT_TRUE (main->getHotkeys().handleKeyStroke (space));
    EXPECT_FALSE (player.playIntent.load());
    EXPECT_NE (Access::overlay (*main), nullptr);

    Access::clickOverlayAt (*main, { gear.getRight() - 440, 300 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; }));
}

TEST_F (Openers, TheTempoPanelReplacesTheTunerAndAnalysesAnew)
{
    loadSong();
    const auto tempo = Access::tempoText (*main);
    EXPECT_TRUE (tempo.contains ("BPM")) << tempo;

    Access::clickTuner (*main);
    ASSERT_TRUE (Access::tunerOpen (*main));
    Access::clickTempo (*main);
    EXPECT_FALSE (Access::tunerOpen (*main));
    EXPECT_FALSE (Access::tunerButtonOn (*main));
    EXPECT_FALSE (main->getEngine().tunerOn.load());
    auto* panel = dynamic_cast<ks::TempoPanel*> (Access::overlay (*main)->getContent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (Access::contentBounds (*main), juce::Rectangle<int> (466, 214, 420, 238));

    // AUTO on a detected grid asks for the analysis again: no grid meanwhile, then the tempo once more.
    panel->autoButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::analysing (*main); }, 30000));
    EXPECT_EQ (main->getEngine().player.getBeatGrid(), nullptr);
    EXPECT_TRUE (runMessageLoopUntil ([&] {
        return Access::tempoText (*main) == juce::String (juce::CharPointer_UTF8 ("ANALYSING\xe2\x80\xa6"));
    }, 2000)) << Access::tempoText (*main);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! Access::analysing (*main); }, 30000));
    EXPECT_NE (main->getEngine().player.getBeatGrid(), nullptr);
    EXPECT_EQ (Access::tempoText (*main), tempo);
    EXPECT_TRUE (main->getSession().hasChanges());
    EXPECT_NE (Access::overlay (*main), nullptr);

    Access::clickOverlayAt (*main, { 100, 100 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; }));
}

TEST_F (Openers, ReanalysingWithoutASongDoesNothing)
{
    // Without a song the chip opens nothing.
    Access::clickTempo (*main);
    EXPECT_EQ (Access::overlay (*main), nullptr);

    // The panel's request arriving once the song has been closed.
    loadSong();
    Access::clickTempo (*main);
    auto* panel = dynamic_cast<ks::TempoPanel*> (Access::overlay (*main)->getContent());
    ASSERT_NE (panel, nullptr);
    const auto reanalyse = panel->onReanalyse;
    main->getSongs().handleFileMenu (2); // Close file
    ASSERT_EQ (main->getEngine().player.getSong(), nullptr);
    main->getSession().changesWritten();
    reanalyse();
    ks::test::runMessageLoopFor (100);
    EXPECT_FALSE (Access::analysing (*main));
    EXPECT_FALSE (main->getSession().hasChanges());
    EXPECT_EQ (Access::tempoText (*main), "TEMPO");
}
