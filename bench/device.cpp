// Device and routing: a routing choice to the first callback that gets the new channels (against the
// device manager's own setup call), a switch from JACK at 48 kHz to an ALSA device at 44.1 kHz with a
// 5-minute MP3 to the song reloaded at the new rate, the device-change handler itself, and the status
// line's per-call costs: the dropout monitor, the latency text and an unchanged plug-in list of 200.

#include "support/Screens.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/main/MainComponent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ks
{
// Static forwarders that let the benchmark drive one piece of the main screen at a time: main
// times the status updates on their own and polls the song flags to know when a load has ended.
class MainComponentTestAccess
{
public:
    static void dropouts (MainComponent& m, double now) { m.getDevice().updateDropoutText (now); }
    static void latency (MainComponent& m) { m.getDevice().updateLatencyText(); }
    static void pluginList (MainComponent& m) { m.getDevice().updatePluginListStatus(); }
    // Returns the live list by reference, so main can replace its entries in place.
    static std::vector<juce::PluginDescription>& visible (MainComponent& m) { return m.catalog->visible; }
    static bool loading (MainComponent& m) { return m.getSongs().isLoading(); }
    static bool analysing (MainComponent& m) { return m.getSongs().isAnalysing(); }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::bench::runLoopUntil;
using ks::bench::median;

// Notes the time of the first callback that gets a given number of input channels.
struct InputWatch : juce::AudioIODeviceCallback
{
    // Written by the benchmark's thread and read in the audio callback, hence atomic. -1 matches
    // no channel count, so the watch is idle until a count is set.
    std::atomic<int> wanted { -1 };
    // Milliseconds of the first matching callback; 0.0 means none has come yet.
    std::atomic<double> seenAt { 0.0 };

    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        // The device adds up what its callbacks write, so this one must leave silence rather than
        // whatever the buffers held. An output pointer may be null for a channel that is not in
        // use.
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
        // The test for 0.0 keeps the first match: later callbacks with the same count leave the
        // time alone.
        if (numInputs == wanted.load() && seenAt.load() == 0.0)
            seenAt = juce::Time::getMillisecondCounterHiRes();
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    // Waits for the count already set, then sets the next one. Setting it here, before the caller
    // changes the routing, means a callback that arrives during the change itself is still caught.
    // A wait that runs out counts as 5000 ms, so it stays visible in the figures.
    double waitFor (int inputs, double start)
    {
        runLoopUntil ([&] { return seenAt.load() > 0.0; }, 5000);
        const auto at = seenAt.load();
        seenAt = 0.0;
        wanted = inputs;
        return at > 0.0 ? at - start : 5000.0;
    }
    // Starts a round, called while the watch is idle at -1, so nothing can note a time between the
    // two stores.
    void expect (int inputs)
    {
        seenAt = 0.0;
        wanted = inputs;
    }
};

// Five minutes of decaying 140 Hz thumps every half second, which is 120 BPM, with the right
// channel at 0.8 of the left.
juce::File makeMp3 (const juce::File& folder)
{
    const double rate = 44100.0;
    const int n = (int) (300.0 * rate);
    juce::AudioBuffer<float> audio (2, n);
    audio.clear();
    for (int beat = 0; beat < 600; ++beat)
    {
        // The first beat starts at sample 22050. The last, beat 599, starts at 300 s, which is
        // exactly n, so the bound in the inner loop leaves it out.
        const int start = (int) ((0.5 + beat * 0.5) * rate);
        for (int i = 0; i < 4000 && start + i < n; ++i)
        {
            // After 4000 samples the decay is down to about 0.0013, so cutting the thump there
            // makes no audible step.
            const auto v = (float) (std::exp (-i / 600.0) * std::sin (i * 0.02) * 0.6);
            audio.setSample (0, start + i, v);
            audio.setSample (1, start + i, v * 0.8f);
        }
    }
    return ks::bench::writeMp3 (folder.getChildFile ("Five minutes.mp3"), audio, rate);
}
} // namespace

int main()
{
    // ALSA reads the test device from this home; JACK runs on a server of the benchmark's own.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ks-bench-device-" + juce::String ((int) ::getpid()));
    folder.createDirectory();
    // The plug type converts sample rates, so this device can open at 44.1 kHz whatever rate the
    // JACK server behind it runs at. The hint puts it in ALSA's device list, and its description
    // is the name chosen for the switch below.
    folder.getChildFile (".asoundrc").replaceWithText ("pcm.kstestplug {\n  type plug\n  slave.pcm \"jack\"\n"
                                                       "  hint { show on description \"Kestrolin test plug\" }\n}\n",
                                                       false, false, "\n");
    ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    // Declared before JUCE and the main component, so it is destroyed after them and outlives
    // every client.
    ks::test::OwnJackServer server (2, 2);
    if (! server.running())
    {
        std::fprintf (stderr, "no JACK server\n");
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto mp3 = makeMp3 (folder);
    if (! mp3.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the song\n");
        return 1;
    }

    {
        // The inner block destroys this while JUCE is still initialised and before the folder with
        // its data is deleted.
        ks::MainComponent main ({ folder.getChildFile ("data"), false });
        // Keeps the component's own timer from running updates between the timed calls.
        main.stopTimer();
        auto& engine = main.getEngine();
        if (engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get()).isNotEmpty() || engine.deviceManager.getCurrentAudioDevice() == nullptr)
        {
            std::fprintf (stderr, "the JACK device did not open\n");
            return 1;
        }
        // The condition is never true, so this simply runs the message loop for 300 ms to let the
        // opening settle.
        runLoopUntil ([] { return false; }, 300);

        // "Input 1+2" chosen to the first callback with two inputs, and back to one; the same through
        // the device manager alone.
        InputWatch watch;
        engine.deviceManager.addAudioCallback (&watch);
        std::vector<double> ours, bare;
        for (int i = 0; i < 10; ++i)
        {
            // Set before the clock starts and before the choice is made, as the new channels may
            // arrive before the call returns.
            watch.expect (2);
            auto start = juce::Time::getMillisecondCounterHiRes();
            main.getDevice().applyInputMenuChoice (1000);
            ours.push_back (watch.waitFor (1, start));
            start = juce::Time::getMillisecondCounterHiRes();
            main.getDevice().applyInputMenuChoice (1);
            // The way back to one input is waited for but not recorded; -1 then idles the watch
            // until the next round.
            watch.waitFor (-1, start);
            runLoopUntil ([] { return false; }, 50);

            auto setup = engine.deviceManager.getAudioDeviceSetup();
            setup.inputChannels.setRange (0, 2, true);
            // With the default flag on, the device manager would ignore the channels set here.
            setup.useDefaultInputChannels = false;
            watch.expect (2);
            start = juce::Time::getMillisecondCounterHiRes();
            engine.deviceManager.setAudioDeviceSetup (setup, true);
            bare.push_back (watch.waitFor (1, start));
            setup.inputChannels.clear();
            setup.inputChannels.setBit (0);
            start = juce::Time::getMillisecondCounterHiRes();
            engine.deviceManager.setAudioDeviceSetup (setup, true);
            watch.waitFor (-1, start);
            runLoopUntil ([] { return false; }, 50);
        }
        // The watch is destroyed before the engine, so the device manager must let go of it first.
        engine.deviceManager.removeAudioCallback (&watch);
        ks::bench::figure ("route_change_to_audio", median (ours), "ms");
        ks::bench::ratio ("route_change", median (ours), median (bare));

        // The handler itself, with nothing to reload.
        std::vector<double> handler;
        for (int i = 0; i < 200; ++i)
            handler.push_back (ks::bench::secondsOf ([&] { main.onAudioDeviceChanged(); }) * 1000.0);
        ks::bench::figure ("device_changed_handler", median (handler), "ms");

        // The status line, per call.
        std::vector<double> gated, run;
        double now = juce::Time::getMillisecondCounterHiRes();
        // Gives the monitor a last-run time, so the calls 1 ms later all fall inside its interval.
        Access::dropouts (main, now);
        for (int i = 0; i < 2000; ++i)
            gated.push_back (ks::bench::secondsOf ([&] { Access::dropouts (main, now + 1.0); }) * 1.0e6);
        for (int i = 0; i < 2000; ++i)
        {
            // The time is an argument, so no waiting is needed: 2000 steps of 250 ms move it 500 s
            // ahead.
            now += 250.0;
            run.push_back (ks::bench::secondsOf ([&] { Access::dropouts (main, now); }) * 1.0e6);
        }
        ks::bench::figure ("dropout_monitor_gated", median (gated), "us");
        ks::bench::figure ("dropout_monitor_run", median (run), "us");

        std::vector<double> latency;
        for (int i = 0; i < 2000; ++i)
            latency.push_back (ks::bench::secondsOf ([&] { Access::latency (main); }) * 1.0e6);
        ks::bench::figure ("latency_text", median (latency), "us");

        auto& visible = Access::visible (main);
        visible.clear();
        for (int i = 0; i < 200; ++i)
        {
            juce::PluginDescription d;
            d.name = "Effect " + juce::String (i);
            d.manufacturerName = "Maker " + juce::String (i % 17);
            d.pluginFormatName = i % 5 == 0 ? "Built-in" : "VST3";
            d.fileOrIdentifier = "/usr/lib/vst3/Effect" + juce::String (i) + ".vst3";
            d.version = "1.0." + juce::String (i);
            visible.push_back (d);
        }
        // An untimed call takes in the new list, so the timed ones find it unchanged.
        Access::pluginList (main);
        std::vector<double> list;
        for (int i = 0; i < 500; ++i)
            list.push_back (ks::bench::secondsOf ([&] { Access::pluginList (main); }) * 1.0e6);
        ks::bench::figure ("plugin_list_status_200", median (list), "us");

        // A 5-minute song at 48 kHz, then the ALSA device at 44.1 kHz: from the new device running to the
        // song reloaded at the new rate, in place and playing.
        main.getSongs().load (mp3, std::nullopt);
        // Waiting for the analysis too keeps its work out of the switch timed next.
        runLoopUntil ([&] { return ! Access::loading (main) && ! Access::analysing (main) && engine.player.getSong() != nullptr; },
                      120000);
        auto& dm = engine.deviceManager;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        dm.setCurrentAudioDeviceType ("ALSA", true);
        // Read again after the type change, which can replace the device names and settings.
        auto setup = dm.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = "Kestrolin test plug";
        setup.sampleRate = 44100.0;
        setup.bufferSize = 512;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        const auto error = dm.setAudioDeviceSetup (setup, true);
        // The framework's part: the ALSA type scanned and the device opened, before anything of ours runs.
        const auto running = juce::Time::getMillisecondCounterHiRes();
        ks::bench::figure ("device_switch_open_alsa", running - start, "ms");
        // The 48 kHz song stays in the player until the reload replaces it, so the rate has to be
        // checked: a song merely being present would end the wait at once.
        runLoopUntil ([&] {
            const auto s = engine.player.getSong();
            return ! Access::loading (main) && s != nullptr && std::abs (s->sampleRate - 44100.0) < 0.5;
        }, 120000);
        engine.player.play();
        runLoopUntil ([&] { return engine.player.publishedPlaying.load(); }, 5000);
        const auto song = engine.player.getSong();
        // A failed switch prints the reason instead of a time that would mean nothing.
        if (error.isNotEmpty() || song == nullptr || std::abs (song->sampleRate - 44100.0) > 0.5)
            std::fprintf (stderr, "the switch to 44.1 kHz did not reload the song: %s\n", error.toRawUTF8());
        else
            ks::bench::figure ("device_switch_reload_5min", juce::Time::getMillisecondCounterHiRes() - running, "ms");
        // Closes the device while the JACK server behind it is still running.
        engine.closeDevice();
    }
    folder.deleteRecursively();
    return 0;
}
