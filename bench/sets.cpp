// The open set on the SET tab: the timer's set tick with 50 songs, the song strip's and the set view's
// paint at zoom 2.0, opening a 100-song set with 600-beat grids, one song panel edit to the file, and how
// soon the last set's tempo analyses have stopped once another set is opened.

#include "support/Report.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/main/MainComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

namespace ks
{
class MainComponentTestAccess
{
public:
    static void tick (MainComponent& m) { m.getSets().tick (juce::Time::getMillisecondCounterHiRes()); }
    static Set& set (MainComponent& m) { return const_cast<Set&> (m.getSets().getSet()); }
    static SetView& view (MainComponent& m) { return m.getSets().getView(); }
    static void showSetTab (MainComponent& m) { m.getSets().setSetTab (true); }
    // As the start-up restores it: the written set reopened with its current song.
    static void current (MainComponent& m, int i)
    {
        m.getSettings().setValue ("setCur", i);
        m.getSets().restore();
    }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double nowUs() { return juce::Time::getMillisecondCounterHiRes() * 1000.0; }

ks::SetSong makeSong (const juce::File& folder, int i, int beats)
{
    ks::SetSong s;
    s.settings.file = folder.getChildFile ("Song " + juce::String (i + 1) + ".wav");
    if (! s.settings.file.existsAsFile())
        s.settings.file.replaceWithText ("x");
    s.settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (100.0 + i % 40, 0.2, beats * 0.6, 4));
    s.settings.songStart = 0.2;
    s.length = beats * 0.6;
    s.sound = i % 3 == 0 ? "Crunch" : (i % 3 == 1 ? "Clean" : "");
    return s;
}

// Five minutes of noise bursts, for an analysis that takes a while.
juce::File writeLongSong (const juce::File& folder, int i)
{
    const auto file = folder.getChildFile ("Long " + juce::String (i + 1) + ".wav");
    juce::AudioBuffer<float> audio (1, 300 * 44100);
    juce::Random random (i + 1);
    for (int n = 0; n < audio.getNumSamples(); ++n)
        audio.setSample (0, n, n % 22050 < 2000 ? random.nextFloat() - 0.5f : 0.0f);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

template <typename Fn>
double paintMs (juce::Component& c, float scale, Fn&& prepare)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * scale), juce::roundToInt ((float) c.getHeight() * scale), true);
    std::vector<double> runs;
    for (int i = 0; i < 60; ++i)
    {
        prepare();
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        c.paintEntireComponent (g, false);
        runs.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
    }
    return median (runs);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-sets-" + juce::Uuid().toString());
    folder.createDirectory();
    setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    folder.getChildFile ("config/Velkaron/Kestrolin/Projects").createDirectory();
    folder.getChildFile ("config/Velkaron/Kestrolin/Projects/Clean.kestrolin").replaceWithText ("<KESTROLIN/>");
    {
        ks::MainComponent main ({ folder.getChildFile ("data"), false });
        main.stopTimer();
        main.setSize (920, 552);

        // The tick on the SET tab with 50 songs that carry sounds.
        auto& set = Access::set (main);
        set.name = "Bench";
        for (int i = 0; i < 50; ++i)
            set.songs.push_back (makeSong (folder, i, 300));
        main.getSets().setChanged();
        Access::showSetTab (main);
        Access::current (main, 3);
        std::vector<double> ticks;
        for (int i = 0; i < 3000; ++i)
        {
            const auto t0 = nowUs();
            Access::tick (main);
            ticks.push_back (nowUs() - t0);
        }
        ks::bench::figure ("set_tab_tick_50_median", median (ticks), "us");
        ks::bench::figure ("set_tab_tick_50_worst", *std::max_element (ticks.begin(), ticks.end()), "us");

        // Six cards in all their states: played, current with progress, next with a sound, missing,
        // tempo being found, a missing sound, one hovered.
        set.songs.resize (6);
        set.songs[3].settings.file = folder.getChildFile ("Gone.wav");
        ks::SetStatus status;
        status.set = &set;
        status.currentSong = 1;
        status.progress = 0.4;
        status.analysing.add (set.songs[4].settings.file.getFullPathName());
        status.missingSounds.add ("Crunch");
        ks::SongStrip strip;
        strip.setBounds (0, 0, 852, 74);
        strip.setStatus (status);
        strip.mouseMove (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 720.0f, 30.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &strip, &strip, juce::Time::getCurrentTime(), { 720.0f, 30.0f },
                                           juce::Time::getCurrentTime(), 1, false));
        ks::bench::figure ("songstrip_paint_200", paintMs (strip, 2.0f, [] {}), "ms");

        ks::SetView view;
        view.setBounds (0, 0, 880, 118);
        status.countingIn = true;
        status.countInBeat = 3;
        status.beatsPerBar = 4;
        status.thenBarText = "THEN BAR 1";
        view.setStatus (status);
        ks::bench::figure ("setview_paint_200", paintMs (view, 2.0f, [] {}), "ms");

        // A 100-song set with 600-beat grids, opened until the strip has painted it.
        ks::Set big;
        big.name = "Hundred";
        for (int i = 0; i < 100; ++i)
            big.songs.push_back (makeSong (folder, i, 600));
        const auto bigFile = folder.getChildFile ("Hundred.kestrolinset");
        big.writeToFile (bigFile);
        std::vector<double> opens;
        for (int i = 0; i < 10; ++i)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            main.getSets().openSet (bigFile);
            juce::Image image (juce::Image::ARGB, 852, 74, true);
            juce::Graphics g (image);
            Access::view (main).strip.paintEntireComponent (g, false);
            opens.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        }
        ks::bench::figure ("set_open_100", median (opens), "ms");

        // One panel edit, on disk when the call returns.
        std::vector<double> edits;
        for (int i = 0; i < 30; ++i)
        {
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            main.getSets().getSongEdits().setSongStopAfter (5, i % 2 == 0);
            edits.push_back (juce::Time::getMillisecondCounterHiRes() - t0);
        }
        ks::bench::figure ("set_edit_write", median (edits), "ms");

        // A set of three long songs whose tempo is being found, then another set: from its opening to a job
        // queued behind the last set's work on the set pool.
        ks::Set slow;
        slow.name = "Slow";
        for (int i = 0; i < 3; ++i)
        {
            ks::SetSong s;
            s.settings.file = writeLongSong (folder, i);
            slow.songs.push_back (s);
        }
        const auto slowFile = folder.getChildFile ("Slow.kestrolinset");
        slow.writeToFile (slowFile);
        ks::Set quiet;
        quiet.name = "Quiet";
        const auto quietFile = folder.getChildFile ("Quiet.kestrolinset");
        quiet.writeToFile (quietFile);
        std::vector<double> stops;
        for (int i = 0; i < 5; ++i)
        {
            main.getSets().openSet (slowFile);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);  // the first analysis is under way
            if (main.getSets().getAnalysesQueued().size() < 2)
                continue;  // the analyses were over before they could be superseded
            std::atomic<double> reached { 0.0 };
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            main.getSets().openSet (quietFile);
            main.getSets().addPoolJob ([&reached] { reached = juce::Time::getMillisecondCounterHiRes(); });
            while (reached.load() == 0.0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            stops.push_back (reached.load() - t0);
        }
        if (! stops.empty())
        {
            ks::bench::figure ("set_superseded_work_stop_ms", median (stops), "ms");
            ks::bench::figure ("set_superseded_work_stop_ms_worst", *std::max_element (stops.begin(), stops.end()), "ms");
        }
    }
    folder.deleteRecursively();
    return 0;
}
