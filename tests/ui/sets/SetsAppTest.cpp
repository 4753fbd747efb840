// The SET tab of the real executable under Xvfb, openbox and the tests' JACK server: a set made through
// the set menu, songs added through the chooser, a card dragged into place and edited in its panel, the
// set renamed and deleted, every step read back from the set file; and the tab's colours at zoom 1.25
// and 2.0 in screenshots.

#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <jack/jack.h>
#include "platform/JackClients.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatSignals.h"
#include "documents/Project.h"
#include "documents/Set.h"
#include "support/AppScreen.h"
#include "support/MessageLoop.h"
#include "ui/look/Palette.h"

namespace
{
// 30 s drum songs at 100, 120 and 140 BPM, made once for all tests of this program.
juce::File songFolder()
{
    static const juce::File folder = [] {
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-sets-app-" + juce::String ((int) ::getpid()));
        f.createDirectory();
        for (const auto bpm : { 100, 120, 140 })
        {
            const auto audio = ks::test::drumPattern (ks::test::beatTimes (bpm, 0.5, 29.5), 30.0, 44100.0);
            juce::WavAudioFormat format;
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                new juce::FileOutputStream (f.getChildFile ("Beat " + juce::String (bpm) + ".wav")), 44100.0, 1, 16, {}, 0));
            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
        return f;
    }();
    return folder;
}

juce::File song (int bpm) { return songFolder().getChildFile ("Beat " + juce::String (bpm) + ".wav"); }

// 4 s at 120 BPM: a tone of the frequency on every beat, so that a recording tells the songs apart. The
// first and the last are long, so that no cycle a loaded JACK server drops can lose them: the first (300
// ms) marks the song's start, the last (3.5 s to 3.85 s) its end, which follows 150 ms after it.
constexpr double afterLastTone = 0.15;

juce::File beeps (double frequency)
{
    const auto file = songFolder().getChildFile ("Beeps " + juce::String ((int) frequency) + ".wav");
    if (! file.existsAsFile())
    {
        juce::AudioBuffer<float> audio (1, 4 * 48000);
        audio.clear();
        for (int beat = 0; beat < 8; ++beat)
        {
            const auto length = beat == 0 ? 14400 : beat == 7 ? 24000 - (int) (afterLastTone * 48000) : 2400;
            for (int i = 0; i < length; ++i)
                audio.setSample (0, beat * 24000 + i, (float) (0.5 * std::sin (2.0 * M_PI * frequency * i / 48000.0)));
        }
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return file;
}

// Records the first output of Kestrolin's JACK client from the moment it is connected, with the server's
// frame time of each block: on a loaded machine this client misses cycles, and its samples alone would
// pull everything after a missed cycle forward.
class Recorder
{
public:
    ~Recorder()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    bool open()
    {
        client = ks::Platform::openJackClient ("ks-sets-recorder");
        if (client == nullptr)
            return false;
        port = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &Recorder::process, this);
        return port != nullptr && jack_activate (client) == 0;
    }

    bool connect()
    {
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            const char** ports = jack_get_ports (client, "Kestrolin.*:out_1", nullptr, 0);
            juce::String source;
            if (ports != nullptr && ports[0] != nullptr)
                source = ports[0];
            jack_free (ports);
            if (source.isNotEmpty())
                return jack_connect (client, source.toRawUTF8(), (juce::String (jack_get_client_name (client)) + ":in").toRawUTF8()) == 0;
            juce::Thread::sleep (50);
        }
        return false;
    }

    // A tone from its first to its last sound, as sample indices of the recording.
    struct Tone
    {
        int64_t start, end;
        double frequency;
    };

    // Tones that follow at least 100 ms of silence, with the frequency their zero crossings give.
    std::vector<Tone> tones() const
    {
        std::vector<Tone> found;
        const auto n = written.load();
        int64_t quiet = 48000;
        for (int64_t i = 0; i + 960 < n; ++i)
        {
            if (std::abs (samples[(size_t) i]) < 0.003f)
            {
                ++quiet;
                continue;
            }
            if (quiet >= 4800)
            {
                int crossings = 0;
                for (int64_t k = i + 1; k < i + 960; ++k)
                    crossings += (samples[(size_t) k - 1] < 0.0f) != (samples[(size_t) k] < 0.0f) ? 1 : 0;
                found.push_back ({ i, i, crossings * 48000.0 / 960.0 / 2.0 });
            }
            found.back().end = i + 1;
            quiet = 0;
        }
        return found;
    }

    // The server's time of a recorded sample in seconds from the first block: that of its block's cycle
    // plus its place in the block.
    double serverSeconds (int64_t sample) const
    {
        const auto blocks = blockCount.load();
        if (blocks == 0)
            return 0.0;
        size_t block = 0;
        while (block + 1 < blocks && blockStarts[block + 1] <= sample)
            ++block;
        const auto frames = (jack_nframes_t) (blockFrames[block] - blockFrames[0]);
        return ((double) frames + (double) (sample - blockStarts[block])) / 48000.0;
    }

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Recorder*> (arg);
        const auto* in = static_cast<const float*> (jack_port_get_buffer (self.port, n));
        auto w = self.written.load();
        const auto b = self.blockCount.load();
        if (b < self.blockStarts.size())
        {
            self.blockStarts[b] = w;
            self.blockFrames[b] = jack_last_frame_time (self.client);
            self.blockCount.store (b + 1);
        }
        for (jack_nframes_t i = 0; i < n && w < (int64_t) self.samples.size(); ++i)
            self.samples[(size_t) w++] = in[i];
        self.written.store (w);
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::vector<float> samples = std::vector<float> ((size_t) 48000 * 60, 0.0f);
    std::atomic<int64_t> written { 0 };
    // Where each block begins among the samples, and its cycle's frame time.
    std::vector<int64_t> blockStarts = std::vector<int64_t> (48000 * 60 / 16, 0);
    std::vector<jack_nframes_t> blockFrames = std::vector<jack_nframes_t> (48000 * 60 / 16, 0);
    std::atomic<size_t> blockCount { 0 };
};

struct SetsApp : ::testing::Test, ks::test::AppScreen
{
    static void TearDownTestSuite() { songFolder().deleteRecursively(); }

    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (song (120).existsAsFile());
    }

    juce::File configFolder() const { return home.get().getChildFile (".config/Velkaron/Kestrolin"); }
    juce::File sets() const { return configFolder().getChildFile ("Sets"); }

    void start (double zoomToUse, const std::function<void (juce::PropertiesFile&)>& more = {})
    {
        ASSERT_TRUE (AppScreen::start (zoomToUse, [&] (juce::PropertiesFile& s) {
            s.setValue ("setTab", true);
            s.setValue ("tips", false);
            if (more)
                more (s);
        }));
    }

    void quit()
    {
        app->sendSignal (SIGTERM);
        EXPECT_EQ (app->waitForExit (60000), std::optional<int> (0));
    }

    void move (double x, double y) { ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (x), px (y) }); }
    void key (const juce::String& keys) { AppScreen::key (keys, 80); }
    static constexpr double songTabX = 136;


    // The set menu, once it shows, then the keys that pick its item.
    void setMenu (const juce::String& keys)
    {
        // It opens over the strip below the button.
        ASSERT_TRUE (openSongMenu());
        key (keys);
    }

    bool areaHas (const juce::Image& image, juce::Rectangle<double> design, juce::uint32 argb) const
    {
        for (auto y = design.getY(); y < design.getBottom(); y += 1.0 / zoom)
            for (auto x = design.getX(); x < design.getRight(); x += 1.0 / zoom)
                if (at (image, x, y) == argb)
                    return true;
        return false;
    }

    // Waits until the set file at path reads back and passes the check.
    std::optional<ks::Set> readWhen (const juce::File& file, const std::function<bool (const ks::Set&)>& check, int timeoutMs = 15000)
    {
        std::optional<ks::Set> s;
        const bool passed = ks::test::runMessageLoopUntil ([&] {
            s = ks::readSetFile (file);
            return s.has_value() && check (*s);
        }, timeoutMs);
        return passed ? s : std::nullopt;
    }

    // A real drag of the files out of the tests' drag source, carried onto the main window by xdotool.
    void drop (const juce::StringArray& paths, double x, double y)
    {
        juce::ChildProcess source;
        juce::StringArray command { juce::File (KS_BINARY_DIR).getChildFile ("tests/ks_drag_source").getFullPathName() };
        command.addArray (paths);
        ASSERT_TRUE (source.start (command, 0));
        // The source's window is found, then placed by the window manager.
        const auto id = chooserWindow ("Drag source", 60000);
        ASSERT_TRUE (id.isNotEmpty());
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] {
            return ks::test::runTool ({ "xwininfo", "-id", id }).value_or ("").contains ("IsViewable");
        }));
        ks::test::runTool ({ "xdotool", "mousemove", "--window", id, "100", "100", "mousedown", "1" });
        for (int i = 1; i <= 5; ++i)
        {
            ks::test::runTool ({ "xdotool", "mousemove", "--window", id, juce::String (100 + 4 * i), "100" });
            juce::Thread::sleep (50);
        }
        for (int i = 0; i < 8; ++i)
        {
            move (x + i, y);
            juce::Thread::sleep (80);
        }
        ks::test::runTool ({ "xdotool", "mouseup", "1" });
        // The source quits once the drop is done.
        source.waitForProcessToFinish (60000);
        source.kill();
    }

    // The framework's chooser: the path typed into its file box.
    void choose (const juce::String& title, const juce::File& file)
    {
        const auto chooser = chooserWindow (title, 60000);
        ASSERT_TRUE (chooser.isNotEmpty());
        // Placed by the window manager and given the focus first.
        ks::test::runMessageLoopUntil ([&] { return ks::test::runTool ({ "xdotool", "getwindowfocus" }).value_or ("") == chooser; });
        const auto geometry = ks::test::runTool ({ "xdotool", "getwindowgeometry", chooser }).value_or ("");
        const auto size = juce::StringArray::fromTokens (geometry.fromFirstOccurrenceOf ("Geometry: ", false, false).upToFirstOccurrenceOf ("\n", false, false), "x", "");
        ASSERT_EQ (size.size(), 2) << geometry;
        // With several files to choose the file box is read-only: the folder goes into the path box at the
        // top, then the file is picked in the list (its rows in name order, 22 points apart from y = 93 of
        // the dialog's 600 x 500, drawn at the screen's zoom) and Return opens it.
        const auto w = size[0].getIntValue();
        const auto scaled = [s = w / 600.0] (double points) { return (int) std::lround (points * s); };
        ks::test::runTool ({ "xdotool", "mousemove", "--window", chooser, juce::String (w / 2), juce::String (scaled (60)), "click", "1" });
        key ("ctrl+a");
        ks::test::runTool ({ "xdotool", "type", "--delay", "5", file.getParentDirectory().getFullPathName() });
        key ("Return");
        auto names = file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false);
        std::sort (names.begin(), names.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
        const auto index = names.indexOf (file);
        ASSERT_GE (index, 0);

        const auto picture = juce::File (KS_BINARY_DIR).getChildFile ("screens/sets-chooser.png");
        const auto chooserShot = [&] { return ks::test::windowPicture (chooser, picture); };
        const auto rowY = [&] (int row) { return scaled (93 + 22 * row); };
        // A row shows a name: dark text at its left.
        const auto named = [&] (const juce::Image& image, int row) {
            for (int x = scaled (50); x < scaled (250); ++x)
                if (image.getPixelAt (x, rowY (row)).getBrightness() < 0.4f)
                    return true;
            return false;
        };
        // The folder is listed: as many named rows as it holds.
        const auto listed = ks::test::runMessageLoopUntil ([&] {
            const auto image = chooserShot();
            return image.isValid() && named (image, names.size() - 1) && ! named (image, names.size());
        }, 60000);
        ASSERT_TRUE (listed);
        // The first row clicked, then Down to the file: its row is the highlighted one.
        ks::test::runTool ({ "xdotool", "mousemove", "--window", chooser, juce::String (w / 2), juce::String (rowY (0)), "click", "1" });
        for (int i = 0; i < index; ++i)
            key ("Down");
        const auto empty = juce::jmin (names.size() + 1, 10);
        const auto picked = ks::test::runMessageLoopUntil ([&] {
            const auto image = chooserShot();
            return image.isValid() && image.getPixelAt (w / 2, rowY (index)) != image.getPixelAt (w / 2, rowY (empty));
        }, 60000);
        ASSERT_TRUE (picked);
        key ("Return");
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return chooserWindow (title, 0).isEmpty(); }, 60000));
    }
};
} // namespace

TEST_F (SetsApp, ASetIsMadeFilledOrderedEditedRenamedAndDeletedFromTheSetTab)
{
    ASSERT_NO_FATAL_FAILURE (start (1.25));
    const auto newSet = sets().getChildFile ("New set.kestrolinset");

    // The set menu, "New set…", Return keeps the proposal.
    ready ("sets-125-start");
    ASSERT_NO_FATAL_FAILURE (setMenu ("Down Return"));
    dialog ("sets-125-new-set");
    key ("Return");
    auto s = readWhen (newSet, [] (const ks::Set& x) { return x.name == "New set"; });
    ASSERT_TRUE (s.has_value());
    EXPECT_TRUE (s->songs.empty());

    // Three songs through the add card; their tempo is found in the background.
    for (const auto bpm : { 100, 120, 140 })
    {
        const auto n = (int) s->songs.size();
        ready ("sets-125-adding");
        click (100 + 140 * n, 140);
        ASSERT_NO_FATAL_FAILURE (choose ("Add songs to the set", song (bpm)));
        s = readWhen (newSet, [n] (const ks::Set& x) { return (int) x.songs.size() == n + 1; });
        ASSERT_TRUE (s.has_value());
    }
    shot ("sets-125-finding");
    s = readWhen (newSet, [] (const ks::Set& x) {
        for (const auto& song : x.songs)
            if (song.settings.grid == nullptr)
                return false;
        return true;
    }, 180000);
    ASSERT_TRUE (s.has_value());
    ASSERT_EQ (s->songs.size(), 3u);
    EXPECT_NEAR (s->songs[1].tempoAtStart(), 120.0, 2.0);
    EXPECT_NEAR (s->songs[0].length, 30.0, 0.01);
    shot ("sets-125-three");

    // Card 1 dragged to the third place.
    ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (100), px (140), "mousedown", "1" });
    for (int x = 110; x <= 380; x += 15)
    {
        move (x, 140);
        juce::Thread::sleep (20);
    }
    ks::test::runTool ({ "xdotool", "mouseup", "1" });
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs.size() == 3 && x.songs[2].settings.file == song (100); });
    ASSERT_TRUE (s.has_value());
    EXPECT_EQ (s->songs[0].settings.file, song (120));

    // Its gear opens the panel at (34, 180): 2 BARS, 6/8, ½, STOP, each on disk at once.
    click (154, 115);
    const auto panel = shotWhen ("sets-125-panel", [&] (const juce::Image& i) { return at (i, 34 + 250, 180 + 171) == 0xff26231fu; });
    ASSERT_EQ (at (panel, 34 + 250, 180 + 171), 0xff26231fu);
    click (298, 240);
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs[0].settings.countInOn && x.songs[0].settings.countInBars == 2; });
    ASSERT_TRUE (s.has_value());
    click (303, 288);
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs[0].settings.grid != nullptr && x.songs[0].settings.grid->beatsPerBar == 6; });
    ASSERT_TRUE (s.has_value());
    click (65, 288);
    s = readWhen (newSet, [] (const ks::Set& x) { return std::abs (x.songs[0].tempoAtStart() - 60.0) < 2.0; });
    ASSERT_TRUE (s.has_value());
    click (288, 384);
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs[0].stopAfter; });
    ASSERT_TRUE (s.has_value());
    shot ("sets-125-panel-edited");
    click (274, 519);
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs.size() == 2; });
    ASSERT_TRUE (s.has_value());
    EXPECT_EQ (s->songs[0].settings.file, song (140));

    // "Rename…": the file follows the name.
    ASSERT_NO_FATAL_FAILURE (setMenu ("Down Down Down Return"));
    dialog ("sets-125-rename");
    key ("ctrl+a");
    ks::test::runTool ({ "xdotool", "type", "--delay", "20", "Gig" });
    key ("Return");
    const auto gig = sets().getChildFile ("Gig.kestrolinset");
    s = readWhen (gig, [] (const ks::Set& x) { return x.name == "Gig" && x.songs.size() == 2; });
    ASSERT_TRUE (s.has_value());
    EXPECT_FALSE (newSet.exists());
    shot ("sets-125-renamed");

    // "Delete set…" and DELETE: the last set gone, a new empty "New set" in its place.
    ready ("sets-125-renamed-closed");
    ASSERT_NO_FATAL_FAILURE (setMenu ("Down Down Down Down Return"));
    dialog ("sets-125-delete");
    click (622, 316);
    s = readWhen (newSet, [] (const ks::Set& x) { return x.songs.empty(); });
    ASSERT_TRUE (s.has_value());
    EXPECT_FALSE (gig.exists());
    EXPECT_TRUE (app->logText().contains ("Set deleted: Gig"));
    quit();
}

TEST_F (SetsApp, TheSetTabShowsTheCurrentPlayedNextAndMissingSongsAtEveryZoom)
{
    // Five songs, song 2 current, song 4's file missing.
    sets().createDirectory();
    ks::Set s;
    s.name = "Friday";
    for (int i = 0; i < 5; ++i)
    {
        ks::SetSong x;
        x.settings.file = i == 3 ? songFolder().getChildFile ("Gone.wav") : song (i % 2 == 0 ? 120 : 100);
        x.settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.5, 30.0, 4));
        x.settings.songStart = 0.5;
        x.length = 30.0;
        s.songs.push_back (x);
    }
    const auto file = sets().getChildFile ("Friday.kestrolinset");
    ASSERT_TRUE (s.writeToFile (file));

    for (const auto z : { 1.25, 2.0 })
    {
        SCOPED_TRACE (z);
        ks::test::TempFolder other;
        home.get().getChildFile (".config").deleteRecursively();
        sets().createDirectory();
        ASSERT_TRUE (s.writeToFile (file));
        ASSERT_NO_FATAL_FAILURE (start (z, [&] (juce::PropertiesFile& p) {
            p.setValue ("setFile", file.getFullPathName());
            p.setValue ("setCur", 1);
        }));
        const auto name = "sets-" + juce::String ((int) std::lround (z * 100));
        auto image = shotWhen (name, [&] (const juce::Image& i) { return at (i, 254, 162) == 0xff2f6e6au; });
        EXPECT_EQ (at (image, 254, 162), 0xff2f6e6au) << "card 2 current";
        EXPECT_NE (at (image, 114, 166), 0xfff3ecdbu) << "card 1 veiled";
        EXPECT_NE (at (image, 114, 166), 0xff2f6e6au);
        for (const auto x : { 394.0, 674.0 })
            EXPECT_EQ (at (image, x, 166), 0xfff3ecdbu) << x;
        EXPECT_TRUE (areaHas (image, { 314 + 132 - 52, 108, 28, 13 }, 0xff2f6e6a)) << "NEXT";
        EXPECT_TRUE (areaHas (image, { 462, 138, 110, 15 }, 0xffb5652a)) << "FILE NOT FOUND";
        EXPECT_EQ (at (image, 389, 197), 0xff9fb9b5u) << "the played song's segment";
        EXPECT_EQ (at (image, 526, 197), 0xffd6cbb0u);

        // The gear of card 2 opens its panel below the card.
        click (294, 115);
        image = shotWhen (name + "-panel", [&] (const juce::Image& i) { return at (i, 174 + 250, 180 + 171) == 0xff26231fu; });
        EXPECT_EQ (at (image, 174 + 250, 180 + 171), 0xff26231fu);
        quit();
    }
}

TEST_F (SetsApp, PlaySongAfterSongWithThePauseAndTheCountInBetween)
{
    // Three songs of 4 s; 5 s after the first; a one-bar count-in on the second only.
    sets().createDirectory();
    ks::Set s;
    s.name = "Run";
    s.pause = 0;
    for (const auto f : { 440.0, 660.0, 880.0 })
    {
        ks::SetSong x;
        x.settings.file = beeps (f);
        x.settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 4.0, 4));
        x.settings.songStart = 0.0;
        x.settings.countInOn = f == 660.0;
        x.length = 4.0;
        s.songs.push_back (x);
    }
    s.songs[0].pauseAfter = 5;
    const auto file = sets().getChildFile ("Run.kestrolinset");
    ASSERT_TRUE (s.writeToFile (file));
    ASSERT_NO_FATAL_FAILURE (start (1.25, [&] (juce::PropertiesFile& p) { p.setValue ("setFile", file.getFullPathName()); }));
    Recorder recorder;
    ASSERT_TRUE (recorder.open());
    ASSERT_TRUE (recorder.connect());

    ready ("sets-125-run");
    click (91, 197);
    ASSERT_TRUE (app->waitForLogLine ("Set: song 1 Beeps 440 (play)").isNotEmpty());

    // During the pause the veil says GET READY over the strip.
    ASSERT_TRUE (app->waitForLogLine ("Set: song 2 Beeps 660 (play)").isNotEmpty());
    const auto getReady = [&] (const juce::Image& i) {
        return juce::Colour (at (i, 40, 110)).getBrightness() < 0.25f && areaHas (i, { 300, 120, 320, 40 }, 0xfff3ecdb);
    };
    auto image = shotWhen ("sets-125-get-ready", getReady);
    const auto veil = juce::Colour (at (image, 40, 110));
    EXPECT_LT (veil.getBrightness(), 0.25f) << veil.toDisplayString (true);
    EXPECT_TRUE (areaHas (image, { 300, 120, 320, 40 }, 0xfff3ecdb)) << "the GET READY text";

    ASSERT_TRUE (app->waitForLogLine ("Set: song 3 Beeps 880 (play)").isNotEmpty());

    // Each span is measured between the tones that bound it, in the clock it is made of. Songs and the
    // count-in run on the application's samples, the pauses on the clock: on a loaded machine the server
    // skips some of the application's cycles, which then plays its samples out slower (by a third under
    // full load), and some of the recorder's, whose samples then run short of the clock. So samples count
    // within a song or a count-in, the server's frame time across a pause. Song 1's first tone to song
    // 2's, as one span, came up to 0.15 s early on the recorder's samples and up to 0.75 s late on the
    // clock, though each pause and count-in came as the set says.
    std::vector<Recorder::Tone> tones;
    const auto ofSong = [&] (double frequency) {
        std::vector<Recorder::Tone> of;
        for (const auto& t : tones)
            if (std::abs (t.frequency - frequency) < 60.0)
                of.push_back (t);
        return of;
    };
    // Recorded until song 3's first tone is in.
    ks::test::runMessageLoopUntil ([&] {
        tones = recorder.tones();
        return ! ofSong (880.0).empty();
    }, 60000);
    const auto song1 = ofSong (440.0), song2 = ofSong (660.0), song3 = ofSong (880.0);
    // The first and the last tone of a song are long enough never to be lost.
    ASSERT_GE (song1.size(), 2u);
    ASSERT_GE (song2.size(), 2u);
    ASSERT_FALSE (song3.empty());
    const auto seconds = [] (int64_t samples) { return (double) samples / 48000.0; };
    // A song ends the file's 150 ms after its last tone.
    const auto endOf = [&] (const std::vector<Recorder::Tone>& song) {
        return song.back().end + (int64_t) (afterLastTone * 48000.0);
    };
    std::vector<Recorder::Tone> clicks;
    for (const auto& t : tones)
        if (t.start > endOf (song1) && t.start < song2.front().start)
            clicks.push_back (t);
    ASSERT_EQ (clicks.size(), 4u) << "the one-bar count-in";

    // The count-in begins after song 1's pause of 5 s, at the set's time of 9 s.
    EXPECT_NEAR (recorder.serverSeconds (clicks.front().start) - recorder.serverSeconds (endOf (song1)),
                 s.durationOfFirst (1) - s.songs[0].length, 0.08);
    // A bar of 2 s at 120 BPM: its clicks a beat apart, song 2 on the beat after the last.
    const auto beat = s.songs[1].countInSeconds() / 4.0;
    EXPECT_NEAR (seconds (clicks.back().start - clicks.front().start), 3.0 * beat, 0.08);
    EXPECT_NEAR (seconds (song2.front().start - clicks.back().start), beat, 0.08);
    // Song 3 follows song 2 at once (the set's pause of 0), at the set's time of 15 s.
    EXPECT_NEAR (recorder.serverSeconds (song3.front().start) - recorder.serverSeconds (endOf (song2)),
                 s.durationOfFirst (2) - s.durationOfFirst (1) - s.songs[1].countInSeconds() - s.songs[1].length, 0.08);
    quit();
}

TEST_F (SetsApp, DroppedFilesOpenASetAddSongsOrOpenAProject)
{
    const auto dropped = home.get().getChildFile ("Dropped.kestrolinset");
    ks::Set s;
    s.name = "Dropped";
    ASSERT_TRUE (s.writeToFile (dropped));
    ASSERT_NO_FATAL_FAILURE (start (1.25, [] (juce::PropertiesFile& p) { p.setValue ("setTab", false); }));
    ready ("sets-125-drops");

    // A set with an audio file: the set opens on the SET tab.
    ASSERT_NO_FATAL_FAILURE (drop ({ song (100).getFullPathName(), dropped.getFullPathName() }, 400, 300));
    ASSERT_TRUE (app->waitForLogLine ("Set opened: Dropped (0 songs)").isNotEmpty()) << app->logText();
    shot ("sets-125-dropped-set");

    // Audio files on the SET tab are added to it.
    ASSERT_NO_FATAL_FAILURE (drop ({ song (120).getFullPathName(), song (140).getFullPathName() }, 400, 300));
    const auto back = readWhen (dropped, [] (const ks::Set& x) { return x.songs.size() == 2; });
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->songs[1].settings.file, song (140));

    // A text file named like a set: the message, and the open set stays.
    const auto fake = home.get().getChildFile ("Fake.kestrolinset");
    fake.replaceWithText ("not a set");
    ASSERT_NO_FATAL_FAILURE (drop ({ fake.getFullPathName() }, 400, 300));
    auto image = shotWhen ("sets-125-cant-open", [&] (const juce::Image& i) { return at (i, 300, 165) == 0xff26231fu; });
    EXPECT_EQ (at (image, 300, 165), 0xff26231fu) << "the message's header";
    click (650, 316);  // its OK
    image = shotWhen ("sets-125-cant-open-closed", [&] (const juce::Image& i) { return at (i, 300, 165) != 0xff26231fu; });
    EXPECT_NE (at (image, 300, 165), 0xff26231fu);
    EXPECT_EQ (ks::readSetFile (dropped)->songs.size(), 2u);
    EXPECT_FALSE (app->logText().contains ("Set opened: Fake"));

    // On the SONG tab: a text file then a project opens the project; a backup copy counts for nothing.
    click (158, 79);
    const auto setTab = image;
    image = shotWhen ("sets-125-song-tab", [&] (const juce::Image& i) { return at (i, songTabX, 79) != at (setTab, songTabX, 79); });
    ASSERT_NE (at (image, songTabX, 79), at (setTab, songTabX, 79));
    const auto notes = home.get().getChildFile ("notes.txt");
    notes.replaceWithText ("text");
    const auto project = home.get().getChildFile ("Live.KESTROLIN");
    ASSERT_TRUE (ks::Project().writeToFile (project));
    const auto backup = home.get().getChildFile ("Old.kestrolin.bak");
    ASSERT_TRUE (project.copyFileTo (backup));
    ASSERT_NO_FATAL_FAILURE (drop ({ notes.getFullPathName(), project.getFullPathName() }, 400, 300));
    shot ("sets-125-project-dropped");
    ASSERT_TRUE (app->waitForLogLine ("Applying project Live").isNotEmpty()) << app->logText();
    ASSERT_NO_FATAL_FAILURE (drop ({ backup.getFullPathName() }, 400, 300));
    EXPECT_TRUE (app->waitForLogLine ("Applying project Old", 3000).isEmpty());
    EXPECT_EQ (ks::readSetFile (dropped)->songs.size(), 2u);
    quit();
}
