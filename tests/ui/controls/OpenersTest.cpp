// The practice panels opened from their own controls on the main screen: where each opens, what opening
// it does to the song and the tuner, and that a click beside it closes it again.

#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "ui/controls/ControlsAccess.h"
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
        main->loadSong (file, std::nullopt);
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
    main->togglePlay();
    ASSERT_TRUE (engine.player.playIntent.load());

    Access::clickTuner (*main);
    EXPECT_FALSE (engine.player.playIntent.load());
    EXPECT_TRUE (Access::tunerOpen (*main));
    EXPECT_TRUE (Access::tunerButtonOn (*main));
    EXPECT_TRUE (engine.tunerOn.load());
    ASSERT_NE (dynamic_cast<ks::TunerPanel*> (Access::overlay (*main)->getContent()), nullptr);
    EXPECT_EQ (Access::contentBounds (*main), juce::Rectangle<int> (240, 128, 440, 296));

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

    // The button opens and closes it; the second click is the one that closes.
    Access::clickTuner (*main);
    EXPECT_TRUE (Access::tunerOpen (*main));
    Access::clickTuner (*main);
    EXPECT_FALSE (Access::tunerOpen (*main));
    EXPECT_FALSE (Access::tunerButtonOn (*main));
    EXPECT_FALSE (engine.tunerOn.load());
}
