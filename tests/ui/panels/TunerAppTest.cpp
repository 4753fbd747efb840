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
};
} // namespace

TEST_F (TunerApp, TheTunerReadsAStringAndLetsItThroughCleanOrMutes)
{
    ks::test::JackPeer peer ("ks-tuner-peer");
    ASSERT_TRUE (peer.open());
    const auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (1.25, "g6-standard"));
    ASSERT_TRUE (peer.connect (before));

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());

    // An open A string: the needle, the centre tick and the A chip turn green; it is heard dry.
    peer.hz = 110.0;
    auto image = shotWhen ("tuner-125-a", [&] (const juce::Image& i) { return near (i, 155, 227, green); });
    EXPECT_TRUE (near (image, 20, 60, card));
    EXPECT_TRUE (near (image, 220, 131, green));
    EXPECT_TRUE (near (image, 220, 165, green));
    EXPECT_TRUE (near (image, 155, 227, green));
    EXPECT_GT (peer.toneLevel(), 0.02);

    // Two semitones above it the A string is still the one lit, and the arrows say how far off.
    peer.hz = 123.47;
    image = shotWhen ("tuner-125-b", [&] (const juce::Image& i) { return near (i, 317, 149, amber); });
    EXPECT_TRUE (near (image, 317, 149, amber));
    EXPECT_TRUE (near (image, 155, 227, amber));

    // Silence: after the reading's hold nothing is lit and there is no needle.
    peer.hz = 0.0;
    image = shotWhen ("tuner-125-silence", [&] (const juce::Image& i) { return near (i, 155, 227, card); });
    EXPECT_TRUE (near (image, 155, 227, card));
    EXPECT_TRUE (near (image, 220, 165, card));
    EXPECT_FALSE (near (image, 317, 149, amber));

    // MUTE: the sine no longer reaches the output; off again, it does.
    clickPanel (407, 20);
    peer.hz = 110.0;
    juce::Thread::sleep (1500);
    EXPECT_LT (peer.toneLevel(), 1e-4);
    EXPECT_LT (peer.rms(), 1e-4);
    shot ("tuner-125-muted");
    clickPanel (407, 20);
    juce::Thread::sleep (1000);
    EXPECT_GT (peer.toneLevel(), 0.02);

    // T again closes the tuner.
    key ("t");
    image = shotWhen ("tuner-125-closed", [&] (const juce::Image& i) { return ! near (i, 20, 60, card); });
    EXPECT_FALSE (near (image, 20, 60, card));
    quit();
}

TEST_F (TunerApp, ATuningReferenceAndMuteChosenOnScreenAreThereAfterARestart)
{
    ks::test::JackPeer peer ("ks-tuner-peer");
    ASSERT_TRUE (peer.open());
    auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    ASSERT_TRUE (peer.connect (before));

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());
    shot ("tuner-200-chromatic");

    // The menu by keyboard: Chromatic, then the Guitar 6 group, into it and down to Drop D.
    clickPanel (220, 20);
    juce::Thread::sleep (600);
    shot ("tuner-200-menu");
    key ("Down Down Right");
    juce::Thread::sleep (400);
    key ("Down Down Down Return");
    EXPECT_TRUE (app->waitForLogLine ("Tuner: tuning g6-drop-d", 60000).isNotEmpty()) << app->logText();

    clickPanel (129, 272);
    clickPanel (407, 20);
    juce::Thread::sleep (500);
    shot ("tuner-200-chosen");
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
    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 60000).isNotEmpty());
    peer.hz = 0.0;
    juce::Thread::sleep (1200);
    const auto image = shot ("tuner-200-restarted");

    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        ks::AudioEngine engine;
        ks::test::SteppedTuner drawn (engine, 441.0, true, 4);
        drawn.resized();
        EXPECT_GT (sameAsDrawn (image, drawn, { 120, 8, 200, 24 }), 0.97) << "the tuning box";
        EXPECT_GT (sameAsDrawn (image, drawn, { 66, 262, 52, 20 }), 0.97) << "the reference";
        EXPECT_GT (sameAsDrawn (image, drawn, { 330, 8, 54, 24 }), 0.97) << "the MUTE label";
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    int red = 0;
    for (int y = 8; y < 32; ++y)
        for (int x = 330; x < 384; ++x)
            red += ks::test::colourNear (juce::Colour (at (image, x, y)), juce::Colour (0xffe06a4a), 30) ? 1 : 0;
    EXPECT_GT (red, 20);

    peer.hz = 110.0;
    juce::Thread::sleep (1500);
    EXPECT_LT (peer.rms(), 1e-4);
    quit();
}
