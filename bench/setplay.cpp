// Playing a set on a JACK dummy server of its own, with a client of the benchmark recording Kestrolin's
// output: the gap from the last sample of song 1 to the first of song 2 (decoded ahead, pause 0, no
// count-in) against a song chosen on the set bar that was not decoded ahead; applying a sound whose four
// plug-ins are in place and one whose plug-ins must be loaded; the once-a-second store with long grids.

#include "support/Screens.h"
#include "tests/support/TestPlugins.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BuiltinPlugins.h"
#include "documents/DocumentFiles.h"
#include "ui/main/MainComponent.h"

#include <jack/jack.h>
#include "platform/JackClients.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ks
{
class MainComponentTestAccess
{
public:
    static Set& set (MainComponent& m) { return const_cast<Set&> (m.getSets().getSet()); }
    static SetView& view (MainComponent& m) { return m.getSets().getView(); }
    static PluginCatalog& catalog (MainComponent& m) { return *m.getCatalog(); }
    static void store (MainComponent& m) { m.getSets().storeCurrentSetSong(); }
    static bool preparedFor (MainComponent& m, const juce::File& f) { return m.getSongs().hasPreparedSong() && m.getSongs().getPreparedFile() == f.getFullPathName(); }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::bench::runLoopUntil;

// Records the first output of Kestrolin, sample by sample, into one long buffer.
struct Recorder
{
    jack_client_t* client = nullptr;
    jack_port_t* in = nullptr;
    std::vector<float> samples = std::vector<float> ((size_t) 48000 * 120, 0.0f);
    std::atomic<int64_t> written { 0 };

    bool open()
    {
        client = ks::Platform::openJackClient ("ks-bench-recorder");
        if (client == nullptr)
            return false;
        in = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback (client, &Recorder::process, this);
        return jack_activate (client) == 0;
    }

    bool connect()
    {
        const char** ports = jack_get_ports (client, ".*:out_1", nullptr, JackPortIsOutput);
        bool done = false;
        for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
            if (! juce::String (ports[i]).startsWith ("ks-bench-recorder") && ! juce::String (ports[i]).startsWith ("system"))
                done = jack_connect (client, ports[i], (juce::String (jack_get_client_name (client)) + ":in").toRawUTF8()) == 0 || done;
        if (ports != nullptr)
            jack_free (ports);
        return done;
    }

    ~Recorder()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<Recorder*> (arg);
        const auto* data = static_cast<const float*> (jack_port_get_buffer (self.in, n));
        auto w = self.written.load();
        for (jack_nframes_t i = 0; i < n && w < (int64_t) self.samples.size(); ++i)
            self.samples[(size_t) w++] = data[i];
        self.written.store (w);
        return 0;
    }

    // The first sample at or after from whose 20 ms window crosses zero about as often as the frequency says.
    int64_t firstOf (double frequency, int64_t from, int64_t to) const
    {
        const int window = 960;
        const auto expected = frequency * 2.0 * window / 48000.0;
        for (auto i = std::max<int64_t> (from, 1); i + window < to; i += 24)
        {
            int crossings = 0;
            float peak = 0.0f;
            for (int k = 0; k < window; ++k)
            {
                const auto a = samples[(size_t) (i + k - 1)], b = samples[(size_t) (i + k)];
                crossings += (a < 0.0f) != (b < 0.0f) ? 1 : 0;
                peak = std::max (peak, std::abs (b));
            }
            if (peak > 0.01f && std::abs (crossings - expected) <= 2.5)
            {
                auto j = i;
                while (j > from && std::abs (samples[(size_t) j - 1]) > 1.0e-4f)
                    --j;
                return j;
            }
        }
        return -1;
    }

    // The last audible sample before a silence of at least 5 ms, looking from 'from' on.
    int64_t lastBeforeSilence (int64_t from, int64_t to) const
    {
        int64_t lastLoud = -1;
        int quiet = 0;
        for (auto i = from; i < to; ++i)
        {
            if (std::abs (samples[(size_t) i]) > 1.0e-4f)
            {
                lastLoud = i;
                quiet = 0;
            }
            else if (lastLoud >= 0 && ++quiet >= 240)
                return lastLoud;
        }
        return -1;
    }
};

juce::File writeTone (const juce::File& file, double frequency, double seconds, bool asMp3)
{
    const double rate = 48000.0;
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = (float) (0.4 * std::sin (2.0 * M_PI * frequency * i / rate));
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    if (asMp3)
        return ks::bench::writeMp3 (file, audio, rate);
    return ks::bench::writeWav (file, audio, rate) ? file : juce::File();
}

ks::SetSong songFor (const juce::File& file, double seconds, int beats)
{
    ks::SetSong s;
    s.settings.file = file;
    s.settings.countInOn = false;
    s.settings.songStart = 0.0;
    s.settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, beats * 0.5, 4));
    s.pauseAfter = 0;
    s.length = seconds;
    return s;
}
} // namespace

int main()
{
    // A JACK server of the benchmark's own, on the dummy driver, ended with it on every way out.
    const ks::test::OwnJackServer jack (2, 2);
    const auto server = jack.name;

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-setplay-" + server);
    folder.createDirectory();
    setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    const auto one = writeTone (folder.getChildFile ("One.wav"), 440.0, 3.0, false);
    const auto two = writeTone (folder.getChildFile ("Two.mp3"), 880.0, 300.0, true);
    const auto three = writeTone (folder.getChildFile ("Three.mp3"), 660.0, 300.0, true);
    if (! two.existsAsFile() || ! three.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the songs\n");
        return 1;
    }
    ks::bench::writeJackSettings (folder.getChildFile ("data"));
    Recorder recorder;
    {
        ks::MainComponent main ({ folder.getChildFile ("data"), true });
        if (! recorder.open() || ! recorder.connect())
        {
            std::fprintf (stderr, "no JACK recorder\n");
                return 1;
        }
        auto& set = Access::set (main);
        set.songs = { songFor (one, 3.0, 6), songFor (two, 300.0, 600), songFor (three, 300.0, 600) };
        set.pause = 0;
        main.getSets().setChanged();

        // Song 1 plays; song 2 is decoded ahead; at the end of song 1, song 2 follows.
        main.getSets().playSetSong (0, true, 0.0, false);
        runLoopUntil ([&] { return Access::preparedFor (main, two); }, 60000);
        const auto startedAt = recorder.written.load();
        runLoopUntil ([&] { return recorder.firstOf (880.0, startedAt, recorder.written.load()) >= 0; }, 20000);
        juce::Thread::sleep (200);
        const auto now = recorder.written.load();
        const auto end1 = recorder.lastBeforeSilence (startedAt, now);
        const auto start2 = recorder.firstOf (880.0, startedAt, now);
        const auto gap = end1 >= 0 && start2 > end1 ? (double) (start2 - end1) / 48.0 : -1.0;
        ks::bench::figure ("set_switch_gap", gap, "ms");

        // Song 3, not decoded ahead, chosen on the set bar while song 2 plays: the click to its first sample.
        const auto clickedAt = recorder.written.load();
        Access::view (main).bar.onSongClicked (2);
        runLoopUntil ([&] { return recorder.firstOf (660.0, clickedAt, recorder.written.load()) >= 0; }, 60000);
        juce::Thread::sleep (100);
        const auto start3 = recorder.firstOf (660.0, clickedAt, recorder.written.load());
        const auto cold = start3 >= 0 ? (double) (start3 - clickedAt) / 48.0 : -1.0;
        ks::bench::ratio ("set_switch", gap, cold);
        main.getSets().stopSet();

        // Sounds: Tovarin, Fennock and two KsGain.
        const auto builtins = ks::getBuiltinPluginDescriptions();
        const auto gain = ks::test::describeTestPlugin ("KsGain");
        Access::catalog (main).visible.push_back (gain);
        ks::Project four;
        const juce::PluginDescription plugins[] = { builtins[0], builtins[1], gain, gain };
        for (int i = 0; i < 4; ++i)
        {
            four.slots[(size_t) i].hasPlugin = true;
            four.slots[(size_t) i].description = plugins[i];
        }
        four.writeToFile (ks::projectFileFor ("Four"));
        auto& chain = main.getEngine().chain;
        const auto allRunning = [&] {
            for (int i = 0; i < 4; ++i)
                if (chain.getSlot (i).instance == nullptr || chain.getSlot (i).pending)
                    return false;
            return true;
        };
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        main.getSets().applySetSound ("Four");
        runLoopUntil (allRunning, 20000);
        ks::bench::figure ("apply_sound_new", allRunning() ? juce::Time::getMillisecondCounterHiRes() - t0 : -1.0, "ms");
        // The sound saved with the running plug-ins' states, then applied over them again and again.
        main.captureProject (false).writeToFile (ks::projectFileFor ("Four"));
        std::vector<double> same;
        for (int i = 0; i < 20; ++i)
            same.push_back (ks::bench::secondsOf ([&] { main.getSets().applySetSound ("Four"); }) * 1.0e6);
        std::sort (same.begin(), same.end());
        ks::bench::figure ("apply_sound_same", same[same.size() / 2], "us");

        // The once-a-second store of a loaded song with a 3600-beat grid that has not changed.
        set.songs[0].settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 1800.0, 4));
        main.getSets().setChanged();
        main.getSets().playSetSong (0, false, 0.0, false);
        runLoopUntil ([&] { return main.getSets().isSetSongLoaded (0); }, 20000);
        Access::store (main);
        std::vector<double> stores;
        for (int i = 0; i < 30; ++i)
            stores.push_back (ks::bench::secondsOf ([&] { Access::store (main); }) * 1.0e6);
        std::sort (stores.begin(), stores.end());
        ks::bench::figure ("store_current_song_3600", stores[stores.size() / 2], "us");
    }
    folder.deleteRecursively();
    return 0;
}
