// The main screen with a 5-minute song: the main timer's tick idle and while playing on JACK (its own
// dummy server), the full paint at zoom 1.25 and 2.0, what one playing tick repaints at 2.0, and a
// 5-minute 44.1 kHz MP3 from the choice to its waveform and to its tempo at 48 kHz.

#include "support/Screens.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
    static juce::String tempoText (MainComponent& m) { return m.playbackCard.tempoChip.getButtonText(); }
    static bool waveformHasSong (MainComponent& m) { return m.playbackCard.waveform.getSong() != nullptr; }
    static juce::RectangleList<int> tickAreas (MainComponent& m)
    {
        juce::RectangleList<int> areas;
        areas.add (m.getLocalArea (&m.playbackCard, m.playbackCard.readoutArea()));
        const auto onScreen = [&m] (juce::Component& c) { return m.getLocalArea (&c, c.getLocalBounds()); };
        areas.add (onScreen (m.playbackCard.waveform));
        for (auto* c : { static_cast<juce::Component*> (&m.inputCard.inputMeter), static_cast<juce::Component*> (&m.mixCard.outputMeterLeft),
                         static_cast<juce::Component*> (&m.mixCard.outputMeterRight) })
            areas.add (onScreen (*c));
        return areas;
    }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::bench::runLoopUntil;

// Beats at 120 BPM, stereo, as an MP3 made by lame.
juce::File makeMp3 (const juce::File& folder)
{
    const double rate = 44100.0;
    const int n = (int) (300.0 * rate);
    juce::AudioBuffer<float> audio (2, n);
    audio.clear();
    juce::Random random (3);
    for (int beat = 0; beat < 600; ++beat)
    {
        const int start = (int) ((0.5 + beat * 0.5) * rate);
        for (int i = 0; i < 4000 && start + i < n; ++i)
        {
            const auto env = std::exp (-i / 600.0);
            const auto v = (float) (env * (beat % 2 == 0 ? std::sin (i * 0.02) : random.nextFloat() - 0.5f) * 0.6);
            audio.setSample (0, start + i, v);
            audio.setSample (1, start + i, v * 0.8f);
        }
    }
    return ks::bench::writeMp3 (folder.getChildFile ("Five minutes.mp3"), audio, rate);
}

double paintMs (ks::MainComponent& main, float zoom, const juce::RectangleList<int>* clip)
{
    return ks::bench::medianPaintSeconds (main, zoom, 40, clip) * 1000.0;
}

void ticks (ks::MainComponent& main, const std::string& name)
{
    std::vector<double> us;
    for (int i = 0; i < 1000; ++i)
    {
        us.push_back (ks::bench::secondsOf ([&] { main.timerCallback(); }) * 1.0e6);
        const auto next = juce::Time::getMillisecondCounterHiRes() + 33.0;
        runLoopUntil ([&] { return juce::Time::getMillisecondCounterHiRes() >= next; }, 40.0);
    }
    std::sort (us.begin(), us.end());
    ks::bench::figure ("timer_tick_" + name + "_median", us[us.size() / 2], "us");
    ks::bench::figure ("timer_tick_" + name + "_worst", us.back(), "us");
}
} // namespace

int main()
{
    // A JACK server of the benchmark's own, on the dummy driver, ended with it on every way out.
    const ks::test::OwnJackServer jack (2, 2);
    const auto server = jack.name;

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-main-" + server);
    folder.createDirectory();
    const auto mp3 = makeMp3 (folder);
    if (! mp3.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the song\n");
        return 1;
    }
    ks::bench::writeJackSettings (folder.getChildFile ("data"));

    {
        ks::MainComponent main ({ folder.getChildFile ("data"), true });
        main.stopTimer();
        auto& player = main.getEngine().player;

        // The choice to the waveform's first paint, then to the tempo.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        main.getSongs().load (mp3, std::nullopt);
        runLoopUntil ([&] { return Access::waveformHasSong (main); }, 60000);
        ks::bench::medianPaintSeconds (main, 1.25f, 1);  // the first paint, not a median of many
        ks::bench::figure ("load_to_waveform_mp3_5min", juce::Time::getMillisecondCounterHiRes() - start, "ms");
        runLoopUntil ([&] { return player.getSong() != nullptr; }, 60000);
        ks::bench::figure ("load_to_playable_mp3_5min", juce::Time::getMillisecondCounterHiRes() - start, "ms");
        runLoopUntil ([&] { main.refreshDisplays(); return Access::tempoText (main).contains ("BPM"); }, 60000);
        ks::bench::figure ("load_to_tempo_mp3_5min", juce::Time::getMillisecondCounterHiRes() - start, "ms");
        if (! Access::tempoText (main).contains ("BPM"))
            std::fprintf (stderr, "no tempo found: %s\n", Access::tempoText (main).toRawUTF8());

        main.getTransport().setLoopRange (64.0, 96.0);
        ks::bench::figure ("main_paint_125", paintMs (main, 1.25f, nullptr), "ms");
        ks::bench::figure ("main_paint_200", paintMs (main, 2.0f, nullptr), "ms");

        ticks (main, "idle");
        main.getTransport().togglePlay();
        ticks (main, "playing");
        const auto areas = Access::tickAreas (main);
        ks::bench::figure ("tick_repaint_200", paintMs (main, 2.0f, &areas), "ms");
        main.getTransport().stopAndReturn();
    }
    folder.deleteRecursively();
    return 0;
}
