#include <gtest/gtest.h>

#include "audio/Song.h"
#include "support/MessageLoop.h"
#include "ui/flows/TransportFlow.h"

namespace
{
// The transport flow on an engine without a device, over settings of its own.
struct TransportFlowTest : ::testing::Test
{
    ks::test::TempFolder folder;
    ks::AudioEngine engine;
    juce::PropertiesFile settings { folder / "Kestrolin.settings", juce::PropertiesFile::Options() };
    int refreshes = 0, changes = 0;

    std::unique_ptr<ks::TransportFlow> make()
    {
        return std::make_unique<ks::TransportFlow> (ks::TransportFlow::Host {
            .engine = engine, .settings = settings, .refresh = [this] { ++refreshes; }, .changed = [this] { ++changes; } });
    }

    // Ten seconds of silence at 48 kHz.
    void giveSong()
    {
        auto song = std::make_shared<ks::Song>();
        song->file = folder / "Ten.wav";
        song->audio.setSize (1, 480000);
        song->audio.clear();
        engine.player.setSong (song);
    }
};
} // namespace

// Without a song the loop key does nothing; with one, a loop too short becomes the whole song as it goes
// on, and a drag sets a loop from 0 on, a drag shorter than 0.1 s none.
TEST_F (TransportFlowTest, TheLoopCoversTheSongWhenItHasNoLengthAndADragSetsIt)
{
    const auto transport = make();
    transport->toggleLoop();
    EXPECT_FALSE (engine.player.getLoop().on);
    EXPECT_EQ (changes, 0);

    giveSong();
    transport->toggleLoop();
    auto loop = engine.player.getLoop();
    EXPECT_TRUE (loop.on);
    EXPECT_DOUBLE_EQ (loop.start, 0.0);
    EXPECT_DOUBLE_EQ (loop.end, 10.0);
    EXPECT_EQ (changes, 1);

    transport->setLoopRange (-2.0, 3.5);
    loop = engine.player.getLoop();
    EXPECT_TRUE (loop.on);
    EXPECT_DOUBLE_EQ (loop.start, 0.0);
    EXPECT_DOUBLE_EQ (loop.end, 3.5);
    transport->toggleLoop();  // a loop long enough keeps its range
    EXPECT_FALSE (engine.player.getLoop().on);
    EXPECT_DOUBLE_EQ (engine.player.getLoop().end, 3.5);

    transport->setLoopRange (5.0, 5.05);
    EXPECT_FALSE (engine.player.getLoop().on);
    EXPECT_EQ (changes, 3);
    EXPECT_GE (refreshes, 3);
}

// The click's four switches come from the settings and go back with every change; the count-in and return
// on stop are the session's.
TEST_F (TransportFlowTest, TheClickIsKeptInTheSettingsAndTheCountInInTheSession)
{
    settings.setValue ("clickOn", true);
    settings.setValue ("clickAccent", false);
    auto transport = make();
    EXPECT_TRUE (engine.player.clickOn.load());
    EXPECT_FALSE (engine.player.clickFromSongStart.load());
    EXPECT_FALSE (engine.player.clickOnlyOne.load());
    EXPECT_FALSE (engine.player.clickAccent.load());

    transport->toggleClick();
    EXPECT_FALSE (engine.player.clickOn.load());
    EXPECT_FALSE (settings.getBoolValue ("clickOn", true));
    engine.player.clickOnlyOne = true;
    transport->saveClickSettings();
    EXPECT_TRUE (settings.getBoolValue ("clickOnlyOne", false));
    EXPECT_EQ (changes, 0);

    const bool countIn = engine.player.countInOn.load();
    transport->toggleCountIn();
    EXPECT_NE (engine.player.countInOn.load(), countIn);
    const bool returns = engine.player.returnOnStop.load();
    transport->toggleReturnOnStop();
    EXPECT_NE (engine.player.returnOnStop.load(), returns);
    EXPECT_EQ (changes, 2);

    // A new flow over the same settings starts where the last one left off.
    transport.reset();
    engine.player.clickOnlyOne = false;
    transport = make();
    EXPECT_FALSE (engine.player.clickOn.load());
    EXPECT_TRUE (engine.player.clickOnlyOne.load());
}
