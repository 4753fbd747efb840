// Speed, key and takes in the real executable under Xvfb, openbox and the tests' JACK server: the song
// slowed down and transposed through the chip's panel and heard so, a take recorded over it and replayed,
// exported through the take menu, the save dialog and the chooser, and cleared; screenshots at zoom 1.25
// and 2.0.

#include <gtest/gtest.h>
#include <csignal>
#include <jack/jack.h>
#include "platform/JackClients.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/MeasuredFrequency.h"
#include "support/AppScreen.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

namespace
{
// A JACK client of the test's own: a 220 Hz sine into Kestrolin's first input, and its first output
// recorded while asked to.
class Peer
{
public:
    static constexpr double rate = 48000.0;

    ~Peer()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    // The tests' server may still be starting on a busy machine: tries for a while.
    bool open()
    {
        recorded.assign ((size_t) (rate * 8), 0.0f);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            client = ks::Platform::openJackClient ("ks-takes-peer");
            if (client != nullptr)
            {
                sine = jack_port_register (client, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
                left = jack_port_register (client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
                jack_set_process_callback (client, &Peer::process, this);
                if (sine != nullptr && left != nullptr && jack_activate (client) == 0)
                    return true;
                ks::Platform::closeJackClient (client);
                client = nullptr;
            }
            juce::Thread::sleep (200);
        }
        return false;
    }

    bool connect()
    {
        const auto ours = juce::String (jack_get_client_name (client));
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            const char** ports = jack_get_ports (client, "Kestrolin.*:in_1", nullptr, 0);
            juce::String input;
            if (ports != nullptr && ports[0] != nullptr)
                input = ports[0];
            jack_free (ports);
            if (input.isNotEmpty())
            {
                const auto app = input.upToLastOccurrenceOf (":", false, false);
                return jack_connect (client, (ours + ":sine").toRawUTF8(), input.toRawUTF8()) == 0
                    && jack_connect (client, (app + ":out_1").toRawUTF8(), (ours + ":left").toRawUTF8()) == 0;
            }
            juce::Thread::sleep (50);
        }
        return false;
    }

    // Records the next seconds of the first output and returns them.
    std::vector<float> record (double seconds)
    {
        written = 0;
        recording = true;
        const auto wanted = (int64_t) std::min ((double) recorded.size(), seconds * rate);
        ks::test::runMessageLoopUntil ([&] { return written.load() >= wanted; }, (int) (seconds * 1000) + 10000);
        recording = false;
        return { recorded.begin(), recorded.begin() + written.load() };
    }

    std::atomic<bool> on { false };

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Peer*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (self.sine, n));
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = self.on.load() ? 0.5f * (float) std::sin (self.phase) : 0.0f;
            self.phase = std::fmod (self.phase + 2.0 * juce::MathConstants<double>::pi * 220.0 / rate, 2.0 * juce::MathConstants<double>::pi);
        }
        if (self.recording.load())
        {
            const auto* in = static_cast<const float*> (jack_port_get_buffer (self.left, n));
            auto w = self.written.load();
            for (jack_nframes_t i = 0; i < n && w < (int64_t) self.recorded.size(); ++i)
                self.recorded[(size_t) w++] = in[i];
            self.written = w;
        }
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* sine = nullptr;
    jack_port_t* left = nullptr;
    double phase = 0.0;
    std::vector<float> recorded;
    std::atomic<bool> recording { false };
    std::atomic<int64_t> written { 0 };
};

// The median of zero-crossing fits over 100 ms windows: the click's windows fall out.
double toneFrequency (const std::vector<float>& x)
{
    std::vector<double> fits;
    const auto window = (int) (Peer::rate / 10);
    for (int from = 0; from + window <= (int) x.size(); from += window)
        if (const auto f = ks::test::measuredFrequency (x.data(), from, from + window, Peer::rate); f > 0.0)
            fits.push_back (f);
    if (fits.empty())
        return 0.0;
    std::sort (fits.begin(), fits.end());
    return fits[fits.size() / 2];
}

// A 5-minute 440 Hz tone over a 120 BPM click, made by sox and encoded by lame, once for all tests here.
juce::File songFile()
{
    static const juce::File file = [] {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("ks-takes-app-" + juce::String ((int) ::getpid()));
        folder.createDirectory();
        const auto tone = folder.getChildFile ("tone.wav"), click = folder.getChildFile ("click.wav");
        const auto mixed = folder.getChildFile ("mixed.wav"), mp3 = folder.getChildFile ("Tone Song.mp3");
        const auto sox = [] (const juce::StringArray& args) { return ks::test::runTool (args).has_value(); };
        if (! sox ({ "sox", "-n", "-r", "44100", "-c", "2", tone.getFullPathName(), "synth", "300", "sine", "440", "vol", "0.3" })
            || ! sox ({ "sox", "-n", "-r", "44100", "-c", "2", click.getFullPathName(), "synth", "0.01", "sine", "2000", "vol",
                        "0.3", "pad", "0", "0.49", "repeat", "599" })
            || ! sox ({ "sox", "-m", tone.getFullPathName(), click.getFullPathName(), mixed.getFullPathName() })
            || ! sox ({ "lame", "--quiet", "-b", "192", mixed.getFullPathName(), mp3.getFullPathName() }))
            return juce::File();
        return mp3;
    }();
    return file;
}

struct TakesApp : ::testing::Test, ks::test::AppScreen
{
    static void TearDownTestSuite() { songFile().getParentDirectory().deleteRecursively(); }

    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (songFile().existsAsFile());
        // Without zenity or kdialog the export's chooser is the framework's own, which xdotool can type into.
        for (const auto* program : { "zenity", "kdialog" })
            ASSERT_FALSE (ks::test::runTool ({ "which", program }).has_value()) << program;
        // The exports' first folder, and the test bundles where the application looks for plug-ins.
        ASSERT_TRUE (music().createDirectory());
        const auto vst3 = home.get().getChildFile (".vst3");
        vst3.createDirectory();
        juce::File (KS_TEST_PLUGIN_DIR).getChildFile ("KsGain.vst3").createSymbolicLink (vst3.getChildFile ("KsGain.vst3"), true);
    }

    juce::File music() const { return home.get().getChildFile ("Music"); }
    void start (double zoomToUse) { ASSERT_TRUE (AppScreen::start (zoomToUse)); }

    void quit() { EXPECT_EQ (AppScreen::quit(), std::optional<int> (0)); }

    juce::Image shot (const juce::String& name) override
    {
        const auto file = juce::File (KS_BINARY_DIR).getChildFile ("screens").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            if (ks::test::runTool ({ "xwininfo", "-id", window }).value_or ("").contains ("IsViewable"))
                break;
            juce::Thread::sleep (50);
        }
        // A picture that failed is taken again; after the third failure it is empty.
        juce::Image image;
        for (int attempt = 0; attempt < 3 && ! image.isValid(); ++attempt)
            image = ks::test::windowPicture ("root", file);
        // The window's own part of the root window.
        const auto info = ks::test::runTool ({ "xwininfo", "-id", window }).value_or ("");
        const auto coordinate = [&] (const char* label) {
            return info.fromFirstOccurrenceOf (label, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue();
        };
        if (image.isValid() && info.contains ("Absolute upper-left Y:"))
        {
            const auto area = juce::Rectangle<int> (coordinate ("Absolute upper-left X:"), coordinate ("Absolute upper-left Y:"),
                                                    juce::roundToInt (920 * zoom), juce::roundToInt (552 * zoom));
            image = image.getClippedImage (area.getIntersection (image.getBounds()));
            juce::PNGImageFormat png;
            file.deleteFile();
            juce::FileOutputStream out (file);
            png.writeImageToStream (image, out);
        }
        return image;
    }

    juce::Colour at (const juce::Image& image, double x, double y) const
    {
        return image.getPixelAt ((int) std::lround (x * zoom), (int) std::lround (y * zoom));
    }


    // The speed and key panel below its chip.
    bool panelShown (const juce::Image& image) const { return at (image, 245 + 165, 97 + 290).getARGB() == panelColour; }

    juce::Image openPanel (const juce::String& name)
    {
        click (318, 80);
        auto image = shotWhen (name, [&] (const juce::Image& i) { return panelShown (i); });
        EXPECT_TRUE (panelShown (image)) << name;
        return image;
    }

    // Shots until the playhead has passed that time of a song of that length.
    juce::Image playedTo (const juce::String& name, double seconds, double length)
    {
        const auto x = 34.0 + 852.0 * seconds / length;
        auto image = shotWhen (name, [&] (const juce::Image& i) { return playhead (i) >= x; }, 120000);
        EXPECT_GE (playhead (image), x) << name;
        return image;
    }

    // REC takes a click once a loaded song has enabled it: only then does the pointer over it brighten it.
    void clickRec()
    {
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (266), px (194) });
        const auto image = shotWhen ("takes-" + px (100) + "-rec-enabled",
                                     [&] (const juce::Image& i) { return at (i, 266, 184).getARGB() != ks::Palette::chip; });
        ASSERT_NE (at (image, 266, 184).getARGB(), ks::Palette::chip);
        click (266, 194);
    }

    void loadSong()
    {
        ready ("takes-" + px (100) + "-started");
        ASSERT_TRUE (chooseSong (songFile()));
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: 300.0 s").isNotEmpty());
    }

    static constexpr juce::uint32 panelColour = 0xff26231fu;

    // A red run of the waveform's take strip between the design x0 and x1.
    bool takeStripBetween (const juce::Image& image, double x0, double x1) const
    {
        for (double y = 160.0; y <= 178.0; y += 0.5)
            for (double x = x0; x <= x1; x += 1.0)
            {
                const auto c = at (image, x, y);
                if (c.getRed() > 170 && c.getGreen() < 110 && c.getBlue() < 110)
                    return true;
            }
        return false;
    }
};

// The waveform's busy band: the dark veil over its middle.
bool busy (const juce::Colour c) { return c.getBrightness() < 0.25f; }
} // namespace

TEST_F (TakesApp, TheSongIsSlowedAndTransposedRecordedOverAndExported)
{
    // The peer first: the application finds the server up when it starts.
    Peer peer;
    ASSERT_TRUE (peer.open());
    ASSERT_NO_FATAL_FAILURE (start (1.25));
    ASSERT_TRUE (peer.connect());
    ASSERT_NO_FATAL_FAILURE (loadSong());

    // The blend all the way to the song's side: what comes out is the song alone. Its pointer then
    // points down to the right.
    ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (805), px (346), "mousedown", "1" });
    for (int y = 336; y >= 196; y -= 20)
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (805), px (y) });
    ks::test::runTool ({ "xdotool", "mouseup", "1" });
    const auto songSide = [&] (const juce::Image& i) { return at (i, 805 + 15.5, 346 + 15.5).getBrightness() > 0.8f; };
    EXPECT_TRUE (songSide (shotWhen ("takes-125-blend", songSide)));

    // The chip's panel: four steps slower, two semitones up.
    ASSERT_TRUE (panelShown (openPanel ("takes-125-panel")));
    for (int i = 0; i < 4; ++i)
        click (245 + 33, 97 + 77);
    click (245 + 217, 97 + 183);
    click (245 + 217, 97 + 183);
    // While the render prepares them, the chip shows the values asked for over a bar of its progress (the
    // waveform's band lasts only until the part around the play head is there).
    const auto progressBar = [&] (const juce::Image& i) { return at (i, 245 + 9, 87).getBrightness() < 0.6f; };
    const auto preparing = shotWhen ("takes-125-preparing", progressBar);
    EXPECT_TRUE (progressBar (preparing));
    EXPECT_TRUE (app->waitForLogLine ("Speed & key: 80 %, 2.00 semitones").isNotEmpty()) << app->logText();
    const auto slowed = app->waitForLogLine ("Song loaded: 375.0 s", 180000);
    EXPECT_TRUE (slowed.isNotEmpty()) << app->logText();
    click (600, 30);  // outside the panel
    const auto slowedShot = shotWhen ("takes-125-slowed", [&] (const juce::Image& i) { return ! busy (at (i, 800, 150)); });
    EXPECT_FALSE (busy (at (slowedShot, 800, 150)));

    // Played: the tone is two semitones up. Heard once the count-in is over and the song moves.
    peer.on = true;
    click (91, 194);
    playedTo ("takes-125-playing", 0.5, 375.0);
    const auto heard = toneFrequency (peer.record (3.0));
    EXPECT_NEAR (1200.0 * std::log2 (heard / (440.0 * std::pow (2.0, 2.0 / 12.0))), 0.0, 2.0) << heard << " Hz";

    // TAKE records while the song plays; the button blinks.
    const auto recordedFrom = playhead (shot ("takes-125-rec-start"));
    ASSERT_NO_FATAL_FAILURE (clickRec());
    EXPECT_TRUE (app->waitForLogLine ("Take: REC (latency ").isNotEmpty());
    // Shots until the dot has shown lit and dimmed.
    std::set<juce::uint32> dot;
    const auto lit = ks::Palette::paper;
    shotWhen ("takes-125-rec", [&] (const juce::Image& i) {
        dot.insert (at (i, 251, 194).getARGB());
        return dot.count (lit) > 0 && dot.size() > 1;
    });
    EXPECT_TRUE (dot.count (lit) > 0 && dot.size() > 1) << "the dot never blinked";
    // Six seconds of the song recorded (at least four go into the export).
    playedTo ("takes-125-recorded", (recordedFrom - 34.0) / 852.0 * 375.0 + 6.0, 375.0);

    // Stopped: the take replays without a click, its range shows, and the cross stands beside the button.
    click (131, 194);
    auto image = shotWhen ("takes-125-take", [&] (const juce::Image& i) { return takeStripBetween (i, 34, 880); });
    EXPECT_TRUE (takeStripBetween (image, 34, 880));
    EXPECT_NE (at (image, 316, 194), at (preparing, 316, 194));

    // The take menu's export opens the save dialog on its TAKE tab; its EXPORT asks for the file.
    // The menu opens below the button, over the input card's header.
    ASSERT_TRUE (clickUntilChanged (266, 194, 340, 236, 3));
    key ("Down Down Return");
    dialog ("takes-125-save-dialog");
    click (658, 375);
    ASSERT_TRUE (typeIntoChooser ("Export take", "Riff", true));
    const auto exported = app->waitForLogLine ("Take exported (", 120000);
    EXPECT_TRUE (exported.isNotEmpty()) << app->logText();
    dialog ("takes-125-exported");
    const auto riff = music().getChildFile ("Riff.wav");
    ASSERT_TRUE (riff.existsAsFile());
    EXPECT_EQ (ks::test::runTool ({ "soxi", "-b", riff.getFullPathName() }), std::optional<juce::String> ("24"));
    EXPECT_EQ (ks::test::runTool ({ "soxi", "-c", riff.getFullPathName() }), std::optional<juce::String> ("2"));
    const auto seconds = ks::test::runTool ({ "soxi", "-D", riff.getFullPathName() }).value_or ("0").getDoubleValue();
    EXPECT_GT (seconds, 4.0);
    EXPECT_LT (seconds, 15.0);
    click (622, 316);  // OK

    // The cross clears the take.
    ready ("takes-125-export-closed");
    click (316, 194);
    image = shotWhen ("takes-125-cleared", [&] (const juce::Image& i) { return ! takeStripBetween (i, 34, 880); });
    EXPECT_FALSE (takeStripBetween (image, 34, 880));

    peer.on = false;
    quit();
}

TEST_F (TakesApp, TheTakeControlsAtZoomTwo)
{
    // The peer first: the application finds the server up when it starts.
    Peer peer;
    ASSERT_TRUE (peer.open());
    ASSERT_NO_FATAL_FAILURE (start (2.0));
    ASSERT_TRUE (peer.connect());
    ASSERT_NO_FATAL_FAILURE (loadSong());

    peer.on = true;
    ASSERT_NO_FATAL_FAILURE (clickRec());
    ASSERT_TRUE (app->waitForLogLine ("Take: REC (latency ").isNotEmpty());
    click (91, 194);
    // Past the count-in, four seconds into the song.
    playedTo ("takes-200-rec", 4.0, 300.0);
    click (131, 194);
    auto image = shotWhen ("takes-200-take", [&] (const juce::Image& i) { return takeStripBetween (i, 34, 880); });
    EXPECT_TRUE (takeStripBetween (image, 34, 880));

    // Played again, the take replaces the input, and the screen says so.
    const auto before = shot ("takes-200-before-replay");
    click (91, 194);
    image = shotWhen ("takes-200-replay", [&] (const juce::Image& i) { return at (i, 420, 245) != at (before, 420, 245); });
    EXPECT_NE (at (image, 420, 245), at (before, 420, 245));
    click (131, 194);
    shotWhen ("takes-200-replayed", [&] (const juce::Image& i) { return at (i, 420, 245) == at (before, 420, 245); });

    ASSERT_TRUE (clickUntilChanged (266, 194, 340, 236, 3));
    shot ("takes-200-menu");
    key ("Down Down Return");
    dialog ("takes-200-save-dialog");
    key ("Escape");
    ready ("takes-200-save-dialog-closed");

    EXPECT_TRUE (panelShown (openPanel ("takes-200-panel")));
    peer.on = false;
    quit();
}

namespace
{
// A take recorded over the song, then a step slower from the chip's panel: the dialog asks first;
// CANCEL keeps the song, its speed and the take with its file, DROP TAKE renders and drops it.
void askedBeforeTheTakeIsDropped (TakesApp& t, double zoom)
{
    const auto name = [&] (const char* what) { return "takes-" + t.px (100) + "-" + what; };
    const auto takeFile = t.home.get().getChildFile (".config/Velkaron/Kestrolin/session.take.flac");

    Peer peer;
    ASSERT_TRUE (peer.open());
    ASSERT_NO_FATAL_FAILURE (t.start (zoom));
    ASSERT_TRUE (peer.connect());
    t.ready (name ("drop-started"));
    ASSERT_TRUE (t.chooseSong (songFile()));
    ASSERT_TRUE (t.app->waitForLogLine ("Song loaded: 300.0 s").isNotEmpty()) << t.app->logText();

    peer.on = true;
    ASSERT_NO_FATAL_FAILURE (t.clickRec());
    ASSERT_TRUE (t.app->waitForLogLine ("Take: REC (latency ").isNotEmpty());
    t.click (91, 194);
    t.playedTo (name ("drop-recording"), 4.0, 300.0);
    t.click (131, 194);
    auto image = t.shotWhen (name ("drop-take"), [&] (const juce::Image& i) { return t.takeStripBetween (i, 34, 880); });
    ASSERT_TRUE (t.takeStripBetween (image, 34, 880));
    peer.on = false;
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return takeFile.existsAsFile(); }, 30000));
    const auto written = takeFile.getLastModificationTime();

    // A step slower asks; CANCEL keeps everything.
    ASSERT_TRUE (t.panelShown (t.openPanel (name ("drop-panel"))));
    t.click (245 + 33, 97 + 77);
    t.dialog (name ("drop-asked"));
    EXPECT_TRUE (t.app->waitForLogLine ("Asking before the take is dropped").isNotEmpty()) << t.app->logText();
    t.click (380, 317);  // CANCEL
    EXPECT_TRUE (t.app->waitForLogLine ("Take kept").isNotEmpty()) << t.app->logText();
    image = t.ready (name ("drop-kept"));
    EXPECT_TRUE (t.takeStripBetween (image, 34, 880));
    EXPECT_FALSE (t.app->logText().contains ("Speed & key: 95 %"));
    EXPECT_TRUE (takeFile.existsAsFile());
    EXPECT_EQ (takeFile.getLastModificationTime(), written);

    // Asked again, DROP TAKE renders the song slower and the take goes with its file.
    ASSERT_TRUE (t.panelShown (t.openPanel (name ("drop-panel-again"))));
    t.click (245 + 33, 97 + 77);
    t.dialog (name ("drop-asked-again"));
    t.click (640, 317);  // DROP TAKE
    EXPECT_TRUE (t.app->waitForLogLine ("Take dropped").isNotEmpty()) << t.app->logText();
    EXPECT_TRUE (t.app->waitForLogLine ("Speed & key: 95 %").isNotEmpty()) << t.app->logText();
    EXPECT_TRUE (t.app->waitForLogLine ("Song loaded: 315.8 s", 120000).isNotEmpty()) << t.app->logText();
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! takeFile.existsAsFile(); }, 30000));
    image = t.shotWhen (name ("drop-dropped"), [&] (const juce::Image& i) { return ! t.takeStripBetween (i, 34, 880); });
    EXPECT_FALSE (t.takeStripBetween (image, 34, 880));
    t.quit();
}
} // namespace

TEST_F (TakesApp, ASpeedChangeOverATakeAsksFirst) { askedBeforeTheTakeIsDropped (*this, 1.25); }

TEST_F (TakesApp, ASpeedChangeOverATakeAsksFirstAtZoomTwo) { askedBeforeTheTakeIsDropped (*this, 2.0); }
