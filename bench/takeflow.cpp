// The main screen's speed-and-key and take flows on JACK (its own dummy server), with a 5-minute 44.1 kHz
// stereo MP3 playing: the last speed-and-key request to the first block of the new song, the flow after
// the debounce against a bare render of the same song, and the installation of a rendered song; a
// 3-minute stereo take exported through four gain plug-ins in each kind against the bare render and
// write, the message thread's part of an export, and the take state's refresh with nothing changed.

#include "support/Screens.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/SpeedKeyRender.h"
#include "tests/support/TestPlugins.h"
#include "ui/main/MainComponent.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ks
{
class MainComponentTestAccess
{
public:
    static bool rendering (MainComponent& m) { return m.getSongs().isRendering(); }
    static bool analysing (MainComponent& m) { return m.getSongs().isAnalysing(); }
    static bool renderPending (MainComponent& m) { return m.getSongs().isRenderPending(); }
    static int renderGeneration (MainComponent& m) { return m.getSongs().getRenderGeneration(); }
    static std::shared_ptr<const Song> originalSong (MainComponent& m) { return m.getSongs().getOriginalSong(); }
    static int exportJobs (MainComponent& m) { return m.getTakes().getExportPoolJobs(); }
    static void refreshTakeState (MainComponent& m) { m.refreshTakeState(); }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::bench::runLoopUntil;
using ks::bench::median;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void speedAndKey (ks::MainComponent& main)
{
    auto& player = main.getEngine().player;
    const auto source = Access::originalSong (main);

    // The bare render once before the flow and once after it, so that neither has the warmer machine.
    const auto bareRender = [&] { return ks::bench::secondsOf ([&] { ks::renderSpeedKey (*source, 0.8, 2.0, nullptr); }) * 1000.0; };
    const auto bareBefore = bareRender();

    // The last of a few requests, as a panel drag ends, to the first block the device plays of the result.
    main.getSongs().requestSpeedKey (0.9, 1.0);
    main.getSongs().requestSpeedKey (0.85, 1.5);
    const auto asked = nowMs();
    main.getSongs().requestSpeedKey (0.8, 2.0);
    double renderStart = 0.0;
    runLoopUntil ([&] {
        if (renderStart == 0.0 && Access::rendering (main))
            renderStart = nowMs();
        return Access::rendering (main);
    }, 5000);
    const auto position = player.rawPosition.load();
    std::shared_ptr<const ks::Song> installed;
    runLoopUntil ([&] {
        const auto song = player.getSong();
        if (song != source && installed == nullptr)
            installed = song;
        // The device has played a block of the new song once its position moved on.
        return installed != nullptr && player.publishedPlaying.load() && player.rawPosition.load() != position;
    }, 60000);
    const auto sounding = nowMs();
    if (installed == nullptr)
    {
        std::fprintf (stderr, "the rendered song never arrived\n");
        return;
    }
    ks::bench::figure ("speedkey_to_sound_5min", sounding - asked, "ms");

    const auto bare = (bareBefore + bareRender()) / 2.0;
    ks::bench::ratio ("speedkey_flow_5min", sounding - renderStart, bare);

    // The installation alone, with a result already rendered.
    const auto rendered = ks::renderSpeedKey (*source, 0.75, -1.0, nullptr);
    std::vector<double> installs;
    for (int i = 0; i < 7; ++i)
    {
        const auto generation = Access::renderGeneration (main);
        installs.push_back (ks::bench::secondsOf ([&] {
            main.getSongs().applySpeedKey ({ source, rendered, i % 2 == 0 ? 0.75 : 0.8, -1.0, generation });
        }) * 1000.0);
        runLoopUntil ([] { return false; }, 50);
    }
    ks::bench::figure ("speedkey_install_block", median (installs), "ms");
}

ks::TakeSnapshot threeMinuteTake (int64_t songLength, double rate)
{
    ks::TakeSnapshot s;
    const auto n = (int) (180.0 * rate);
    s.audio.setSize (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            s.audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (c + 1) * i / rate));
    s.offset = (int64_t) (30.0 * rate) / ks::TakeBuffer::blockSize * ks::TakeBuffer::blockSize;
    s.songLength = songLength;
    s.ranges = { { s.offset, s.offset + n } };
    s.mode = 0;
    return s;
}

void exports (ks::MainComponent& main, const juce::File& folder)
{
    auto& engine = main.getEngine();
    const auto song = engine.player.getSong();
    const auto rate = song->sampleRate;
    if (! engine.take.restore (threeMinuteTake (song->audio.getNumSamples(), rate)))
    {
        std::fprintf (stderr, "the take could not be restored\n");
        return;
    }
    const auto gain = ks::test::describeTestPlugin ("KsGain");
    for (int s = 0; s < 4; ++s)
        engine.chain.setSlotPlugin (s, ks::test::loadTestPlugin ("KsGain", rate, 512), gain, {});

    double prepareWorst = 0.0, kind0 = 0.0;
    for (int kind = 0; kind < 3; ++kind)
    {
        std::vector<double> flows;
        for (int run = 0; run < 3; ++run)
        {
            const auto file = folder.getChildFile ("export" + juce::String (kind) + ".wav");
            bool done = false;
            main.getTakes().onTakeExported = [&] (bool, double) { done = true; };
            const auto start = nowMs();
            main.getTakes().exportTake ((ks::TakeExport) kind, file, false);
            const auto returned = nowMs();
            runLoopUntil ([&] { return done || Access::exportJobs (main) > 0; }, 10000);
            prepareWorst = std::max (prepareWorst, nowMs() - start);
            std::fprintf (stderr, "kind %d: the call %.1f ms, to the job %.1f ms\n", kind, returned - start, nowMs() - start);
            runLoopUntil ([&] { return done; }, 60000);
            flows.push_back (nowMs() - start);
            main.getTakes().onTakeExported = nullptr;
        }
        ks::bench::figure ("export_flow_3min_kind" + std::to_string (kind), median (flows), "ms");
        if (kind == 0)
            kind0 = median (flows);
    }
    ks::bench::figure ("export_prepare_block", prepareWorst, "ms");

    // The same export made by hand: a copy of the chain, the render and the file.
    std::vector<double> bare;
    for (int run = 0; run < 3; ++run)
    {
        ks::TakeRenderJob job;
        job.kind = ks::TakeExport::take;
        job.sampleRate = rate;
        const auto ranges = engine.take.getRecordedRanges();
        job.takeAudio = engine.take.copyRange (ranges.front().first, ranges.back().second);
        job.startSeconds = (double) ranges.front().first / rate;
        job.chain = std::make_unique<ks::PluginChain>();
        job.chain->setStereoInput (engine.chain.isStereoInput());
        for (int s = 0; s < 4; ++s)
            job.chain->setSlotPlugin (s, ks::test::loadTestPlugin ("KsGain", rate, 512), gain, {});
        ks::prepareTakeRenderJob (job);
        const auto file = folder.getChildFile ("bare.wav");
        bare.push_back (ks::bench::secondsOf ([&] { ks::writeTakeWav (file, ks::renderTake (job), rate); }) * 1000.0);
    }
    ks::bench::ratio ("export_flow_3min", kind0, median (bare));
}

void refreshTicks (ks::MainComponent& main)
{
    auto& take = main.getEngine().take;
    const auto length = (int64_t) main.getEngine().player.getSong()->audio.getNumSamples();
    for (const auto mode : { ks::Take::modeOff, ks::Take::modeRecord })
    {
        take.setMode (mode, length, 2);
        Access::refreshTakeState (main);
        std::vector<double> us;
        for (int i = 0; i < 2000; ++i)
            us.push_back (ks::bench::secondsOf ([&] { Access::refreshTakeState (main); }) * 1.0e6);
        ks::bench::figure (std::string ("take_refresh_tick_") + (mode == ks::Take::modeOff ? "off" : "rec"), median (us), "us");
    }
    take.setMode (ks::Take::modeOff, length, 2);
}
} // namespace

int main()
{
    // A JACK server of the benchmark's own, on the dummy driver, ended with it on every way out.
    const ks::test::OwnJackServer jack (2, 2);
    const auto server = jack.name;
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::fprintf (stderr, "needs a display (run it under xvfb-run -a)\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-takeflow-" + server);
    folder.createDirectory();
    const auto mp3 = ks::bench::writeToneOverClickMp3 (folder);
    if (! mp3.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the song\n");
        return 1;
    }
    ks::bench::writeJackSettings (folder.getChildFile ("data"));

    {
        ks::MainComponent main ({ folder.getChildFile ("data"), true });
        auto& player = main.getEngine().player;
        main.getSongs().load (mp3, std::nullopt);
        runLoopUntil ([&] { return player.getSong() != nullptr; }, 60000);
        if (player.getSong() == nullptr)
        {
            std::fprintf (stderr, "the song did not load\n");
            return 1;
        }
        // The tempo is found first, as before any practice.
        runLoopUntil ([&] { return ! Access::analysing (main); }, 60000);
        player.countInOn = false;
        player.seek (20.0);
        main.getTransport().togglePlay();
        runLoopUntil ([&] { return player.publishedPlaying.load(); }, 5000);

        speedAndKey (main);
        main.getTransport().stopAndReturn();
        refreshTicks (main);
        exports (main, folder);
    }
    folder.deleteRecursively();
    return 0;
}
