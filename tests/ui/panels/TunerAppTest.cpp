// The tuner of the real executable under Xvfb, openbox and the tests' JACK server: a JACK client of the
// test plays sines into Kestrolin's input and records its output; the tuner is opened with T, read in
// screenshots at zoom 1.25 and 2.0, its tuning picked from the menu by keyboard, and its choices found
// again after a restart.

#include <gtest/gtest.h>
#include <csignal>
#include <jack/jack.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "TunerSupport.h"
#include "support/AppScreen.h"
#include "support/JackPeer.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <atomic>
#include <cmath>

namespace
{
constexpr juce::uint32 card = 0xff26231f, green = 0xff5fae6e, amber = 0xffe7c08a;

struct TunerApp : ::testing::Test, ks::test::AppScreen
{
    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
    }

    void start (double zoomToUse, const juce::String& tuning = {})
    {
        ASSERT_TRUE (AppScreen::start (zoomToUse, [&] (juce::PropertiesFile& s) {
            s.setValue ("tips", false);
            if (tuning.isNotEmpty())
                s.setValue ("tunerTuning", tuning);
        }));
    }

    void quit() { EXPECT_EQ (AppScreen::quit(), std::optional<int> (0)); }

    void key (const juce::String& keys)
    {
        focus();
        AppScreen::key (keys, 80);
    }

    // A point of the tuner panel, which the main screen shows at (240, 128).
    void clickPanel (double x, double y) { click (240 + x, 128 + y); }

    // The screen's colour at a point of the panel.
    juce::uint32 at (const juce::Image& image, double x, double y) const { return AppScreen::at (image, 240 + x, 128 + y); }

    bool near (const juce::Image& image, double x, double y, juce::uint32 argb) const
    {
        return ks::test::colourNear (juce::Colour (at (image, x, y)), juce::Colour (argb), 12);
    }

    // Pixels of a panel area that match an in-process drawing of the panel in the same state.
    double sameAsDrawn (const juce::Image& screen, ks::TunerPanel& drawn, juce::Rectangle<int> area) const
    {
        const auto image = drawn.createComponentSnapshot (drawn.getLocalBounds(), true, (float) zoom);
        int same = 0, all = 0;
        const auto a = (area.toDouble() * zoom).toNearestInt();
        for (int y = a.getY(); y < a.getBottom(); ++y)
            for (int x = a.getX(); x < a.getRight(); ++x)
            {
                ++all;
                const auto s = screen.getPixelAt ((int) std::lround (240 * zoom) + x, (int) std::lround (128 * zoom) + y);
                same += ks::test::colourNear (s, image.getPixelAt (x, y), 40) ? 1 : 0;
            }
        return all > 0 ? (double) same / all : 0.0;
    }

    // The MUTE label's red pixels: the switch is on.
    int redInMute (const juce::Image& image) const
    {
        int red = 0;
        for (int y = 8; y < 32; ++y)
            for (int x = 330; x < 384; ++x)
                red += ks::test::colourNear (juce::Colour (at (image, x, y)), juce::Colour (0xffe06a4a), 30) ? 1 : 0;
        return red;
    }

    // Waits until the panel reads the A string (its chip lit: green in tune, amber off it), then until the
    // peer has recorded a second more: the last second of the output is then all of the time the sine was
    // read.
    bool readAndRecordASecond (const juce::String& name)
    {
        const auto lit = [&] (const juce::Image& i) { return near (i, 155, 227, green) || near (i, 155, 227, amber); };
        return lit (shotWhen (name, lit)) && peer->waitForRecorded (peer->recorded(), 1.0);
    }

    ks::test::JackPeer* peer = nullptr;
};
} // namespace

TEST_F (TunerApp, TheTunerReadsAStringAndLetsItThroughCleanOrMutes)
{
    ks::test::JackPeer peer ("ks-tuner-peer");
    this->peer = &peer;
    ASSERT_TRUE (peer.open());
    const auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (1.25, "g6-standard"));
    ASSERT_TRUE (peer.connect (before));

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());

    // An open A string: the needle, the centre tick and the A chip turn green; it is heard dry.
    peer.hz = 110.0;
    // The needle eases to its place: wait for all of it, not only the chip.
    const auto litA = [&] (const juce::Image& i) {
        return near (i, 220, 131, green) && near (i, 220, 165, green) && near (i, 155, 227, green);
    };
    auto image = shotWhen ("tuner-125-a", litA);
    EXPECT_TRUE (near (image, 20, 60, card));
    EXPECT_TRUE (near (image, 220, 131, green));
    EXPECT_TRUE (near (image, 220, 165, green));
    EXPECT_TRUE (near (image, 155, 227, green));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.toneLevel() > 0.02; })) << peer.toneLevel();

    // Two semitones above it the A string is still the one lit, and the arrows say how far off.
    peer.hz = 123.47;
    image = shotWhen ("tuner-125-b", [&] (const juce::Image& i) { return near (i, 317, 149, amber) && near (i, 155, 227, amber); });
    EXPECT_TRUE (near (image, 317, 149, amber));
    EXPECT_TRUE (near (image, 155, 227, amber));

    // Silence: after the reading's hold nothing is lit and there is no needle.
    peer.hz = 0.0;
    image = shotWhen ("tuner-125-silence", [&] (const juce::Image& i) {
        return near (i, 155, 227, card) && near (i, 220, 165, card) && ! near (i, 317, 149, amber);
    });
    EXPECT_TRUE (near (image, 155, 227, card));
    EXPECT_TRUE (near (image, 220, 165, card));
    EXPECT_FALSE (near (image, 317, 149, amber));

    // MUTE: the sine no longer reaches the output while the tuner still reads it; off again, it does.
    clickPanel (407, 20);
    image = shotWhen ("tuner-125-mute-on", [&] (const juce::Image& i) { return redInMute (i) > 20; });
    ASSERT_GT (redInMute (image), 20) << "the MUTE switch is on";
    peer.hz = 110.0;
    ASSERT_TRUE (readAndRecordASecond ("tuner-125-muted"));
    EXPECT_LT (peer.toneLevel(), 1e-4);
    EXPECT_LT (peer.rms(), 1e-4);
    clickPanel (407, 20);
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return peer.toneLevel() > 0.02; })) << peer.toneLevel();
    image = shotWhen ("tuner-125-mute-off", [&] (const juce::Image& i) { return redInMute (i) == 0; });
    EXPECT_EQ (redInMute (image), 0);

    // T again closes the tuner.
    key ("t");
    image = shotWhen ("tuner-125-closed", [&] (const juce::Image& i) { return ! near (i, 20, 60, card); });
    EXPECT_FALSE (near (image, 20, 60, card));
    quit();
}

TEST_F (TunerApp, ATuningReferenceAndMuteChosenOnScreenAreThereAfterARestart)
{
    ks::test::JackPeer peer ("ks-tuner-peer");
    this->peer = &peer;
    ASSERT_TRUE (peer.open());
    auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    ASSERT_TRUE (peer.connect (before));

    // The panel as it should look once the choices are made: Drop D, A = 441 Hz, MUTE on, no reading.
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    ks::AudioEngine engine;
    ks::test::SteppedTuner drawn (engine, 441.0, true, 4);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    const auto drawnAlike = [&] (const juce::Image& image, juce::Rectangle<int> area) {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        drawn.resized();
        const auto same = sameAsDrawn (image, drawn, area);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        return same;
    };
    const juce::Rectangle<int> tuningArea { 120, 8, 200, 24 }, referenceArea { 66, 262, 52, 20 }, muteArea { 330, 8, 54, 24 };
    const auto chosen = [&] (const juce::Image& i) {
        return drawnAlike (i, tuningArea) > 0.97 && drawnAlike (i, referenceArea) > 0.97 && drawnAlike (i, muteArea) > 0.97
            && redInMute (i) > 20;
    };

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());
    auto image = shotWhen ("tuner-200-chromatic", [&] (const juce::Image& i) { return near (i, 20, 60, card); });
    ASSERT_TRUE (near (image, 20, 60, card)) << "the tuner shows";

    // The menu by keyboard: Chromatic, then the Guitar 6 group, into it and down to Drop D.
    clickPanel (220, 20);
    const juce::Rectangle<double> menuArea { 240 + 122, 128 + 34, 96, 160 }, groupArea { 240 + 230, 128 + 50, 90, 50 };
    const auto menu = shotWhen ("tuner-200-menu", [&] (const juce::Image& i) { return changed (image, i, menuArea) > 0.05; });
    ASSERT_GT (changed (image, menu, menuArea), 0.05) << "the menu";
    key ("Down Down Right");
    image = shotWhen ("tuner-200-menu-guitar-6", [&] (const juce::Image& i) { return changed (menu, i, groupArea) > 0.05; });
    ASSERT_GT (changed (menu, image, groupArea), 0.05) << "the group's menu";
    key ("Down Down Down Return");
    EXPECT_TRUE (app->waitForLogLine ("Tuner: tuning g6-drop-d", 60000).isNotEmpty()) << app->logText();

    // A = 441 Hz and MUTE on; all shown before the quit, so that the settings hold them. (The tuning box
    // is drawn as the user sees it once the pointer has left it.)
    clickPanel (129, 272);
    image = shotWhen ("tuner-200-441", [&] (const juce::Image& i) { return drawnAlike (i, referenceArea) > 0.97; });
    EXPECT_GT (drawnAlike (image, referenceArea), 0.97) << "the reference";
    clickPanel (407, 20);
    image = shotWhen ("tuner-200-chosen", chosen);
    EXPECT_TRUE (chosen (image));
    quit();

    auto s = settings();
    EXPECT_EQ (s->getValue ("tunerTuning"), "g6-drop-d");
    EXPECT_EQ (s->getDoubleValue ("tunerA4"), 441.0);
    EXPECT_TRUE (s->getBoolValue ("tunerMute"));
    s.reset();

    // The restarted tuner shows the same choices, as the panel draws them, and lets no sound through.
    before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    ASSERT_TRUE (peer.connect (before));
    ready ("tuner-200-before-restart");
    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());
    peer.hz = 0.0;
    image = shotWhen ("tuner-200-restarted", chosen);
    EXPECT_GT (drawnAlike (image, tuningArea), 0.97) << "the tuning box";
    EXPECT_GT (drawnAlike (image, referenceArea), 0.97) << "the reference";
    EXPECT_GT (drawnAlike (image, muteArea), 0.97) << "the MUTE label";
    EXPECT_GT (redInMute (image), 20);

    peer.hz = 110.0;
    ASSERT_TRUE (readAndRecordASecond ("tuner-200-restarted-reading"));
    EXPECT_LT (peer.rms(), 1e-4);
    quit();
}
