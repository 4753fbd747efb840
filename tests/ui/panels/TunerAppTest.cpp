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
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <atomic>
#include <cmath>

namespace
{
// Plays a sine of a settable frequency into Kestrolin's first input and keeps the last second of its
// first output.
class Peer
{
public:
    ~Peer()
    {
        if (client != nullptr)
        {
            jack_deactivate (client);
            jack_client_close (client);
        }
    }

    bool open()
    {
        jack_status_t status;
        client = jack_client_open ("ks-tuner-peer", JackNoStartServer, &status);
        if (client == nullptr)
            return false;
        out = jack_port_register (client, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in = jack_port_register (client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &Peer::process, this);
        return out != nullptr && in != nullptr && jack_activate (client) == 0;
    }

    // The JUCE clients on the server now: the application's own is the one that was not there before it
    // started (other tests may have JUCE clients of their own on the same server).
    juce::StringArray clients() const
    {
        const char** ports = jack_get_ports (client, "JUCEJack.*:in_1", nullptr, 0);
        juce::StringArray names;
        for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
            names.add (juce::String (ports[i]).upToFirstOccurrenceOf (":", false, false));
        jack_free (ports);
        return names;
    }

    // Connects to the first input and output of the application's client, once it has them.
    bool connect (const juce::StringArray& before)
    {
        const auto name = juce::String (jack_get_client_name (client));
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            for (const auto& app : clients())
                if (! before.contains (app))
                    return jack_connect (client, (name + ":sine").toRawUTF8(), (app + ":in_1").toRawUTF8()) == 0
                        && jack_connect (client, (app + ":out_1").toRawUTF8(), (name + ":record").toRawUTF8()) == 0;
            juce::Thread::sleep (50);
        }
        return false;
    }

    // The recorded output's level at the sine's frequency over the last half second (the amplitude of
    // that sine in it), and its RMS.
    double toneLevel() const
    {
        const auto n = 24000;
        double re = 0.0, im = 0.0;
        const auto end = written.load();
        for (int i = 0; i < n; ++i)
        {
            const auto k = (end - n + i + (int) ring.size()) % (int) ring.size();
            const auto w = 2.0 * juce::MathConstants<double>::pi * hz.load() * i / 48000.0;
            re += ring[(size_t) k] * std::cos (w);
            im += ring[(size_t) k] * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / n;
    }

    double rms() const
    {
        double sum = 0.0;
        for (auto x : ring)
            sum += (double) x * x;
        return std::sqrt (sum / (double) ring.size());
    }

    std::atomic<double> hz { 0.0 };

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Peer*> (arg);
        auto* o = static_cast<float*> (jack_port_get_buffer (self.out, n));
        const auto* r = static_cast<const float*> (jack_port_get_buffer (self.in, n));
        const auto f = self.hz.load();
        auto w = self.written.load();
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            o[i] = f > 0.0 ? 0.4f * (float) std::sin (self.phase) : 0.0f;
            self.phase = std::fmod (self.phase + 2.0 * juce::MathConstants<double>::pi * f / 48000.0, 2.0 * juce::MathConstants<double>::pi);
            self.ring[(size_t) w] = r[i];
            w = (w + 1) % (int) self.ring.size();
        }
        self.written = w;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* out = nullptr;
    jack_port_t* in = nullptr;
    double phase = 0.0;
    std::vector<float> ring = std::vector<float> (48000, 0.0f);
    std::atomic<int> written { 0 };
};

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
    Peer peer;
    ASSERT_TRUE (peer.open());
    const auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (1.25, "g6-standard"));
    ASSERT_TRUE (peer.connect (before));

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 10000).isNotEmpty());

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
    Peer peer;
    ASSERT_TRUE (peer.open());
    auto before = peer.clients();
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    ASSERT_TRUE (peer.connect (before));

    key ("t");
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 10000).isNotEmpty());
    shot ("tuner-200-chromatic");

    // The menu by keyboard: Chromatic, then the Guitar 6 group, into it and down to Drop D.
    clickPanel (220, 20);
    juce::Thread::sleep (600);
    shot ("tuner-200-menu");
    key ("Down Down Right");
    juce::Thread::sleep (400);
    key ("Down Down Down Return");
    EXPECT_TRUE (app->waitForLogLine ("Tuner: tuning g6-drop-d", 5000).isNotEmpty()) << app->logText();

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
    ASSERT_TRUE (app->waitForLogLine ("Tuner opened", 10000).isNotEmpty());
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
