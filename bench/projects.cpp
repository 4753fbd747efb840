// Projects and the session: saving a project with four running slots and with four kept 4 MB states, a
// project's take copied from the session against encoded, the timer tick that writes the session, the
// start with a session (a 5-minute FLAC song, its take and four slots) against loading the song alone, the
// screen's teardown after it included (and a figure of its own), and the real executable's quit with song,
// take and four slots.

#include "support/Screens.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "audio/Song.h"
#include "documents/DocumentFiles.h"
#include "platform/SongFormats.h"
#include "support/AppProcess.h"
#include "ui/main/MainComponent.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <vector>

namespace ks
{
class MainComponentTestAccess
{
public:
    static void restore (MainComponent& m)
    {
        m.getSession().restore (m.getSettings().getValue ("projectName"), { getProjectsFolder(), getSetsFolder() });
    }
    static PluginCatalog& catalog (MainComponent& m) { return *m.catalog; }
    static void makeDirty (MainComponent& m)
    {
        m.getSession().markChanged();
        m.getSession().makeDue();
    }
    static bool sessionTakeCurrent (MainComponent& m)
    {
        return m.getTakes().getSessionTake().has_value() && ! m.getTakes().isSessionTakeSaving() && m.getTakes().getSessionTakeStamp() == m.getTakes().getTakeStamp();
    }
    static bool loading (MainComponent& m) { return m.getSongs().isLoading(); }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;

using ks::bench::median;
const auto describe = ks::test::describeTestPlugin;
const auto builtin = ks::bench::builtinPlugin;
const auto runUntil = ks::bench::runLoopUntil;

// A stereo song of drum-like clicks over quiet noise, as 16-bit FLAC.
bool writeFlacSong (const juce::File& file, double seconds)
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
    juce::Random random (7);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const auto beatPhase = std::fmod (i / rate, 0.5);
        const float click = beatPhase < 0.01 ? 0.8f * (float) std::exp (-beatPhase * 400.0) : 0.0f;
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, click + 0.02f * (random.nextFloat() - 0.5f));
    }
    file.deleteFile();
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), rate, 2, 16, {}, 1));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

ks::TakeSnapshot takeOver (const ks::Song& song, double from, double to)
{
    ks::TakeSnapshot s;
    s.songLength = song.audio.getNumSamples();
    const auto a = (int64_t) (from * song.sampleRate), b = (int64_t) (to * song.sampleRate);
    s.offset = a;
    s.audio.setSize (1, (int) (b - a));
    juce::Random random (3);
    for (int i = 0; i < s.audio.getNumSamples(); ++i)
        s.audio.setSample (0, i, 0.3f * (float) std::sin (i * 0.031) + 0.05f * random.nextFloat());
    s.ranges = { { a, b } };
    return s;
}

bool slotsRunning (ks::MainComponent& main)
{
    auto& chain = main.getEngine().chain;
    for (int i = 0; i < 4; ++i)
        if (chain.getSlot (i).instance == nullptr || chain.getSlot (i).pending)
            return false;
    return true;
}

void loadFourSlots (ks::MainComponent& main)
{
    main.getSlotRack().load (0, builtin ("builtin:tovarin"), {}, false);
    main.getSlotRack().load (1, builtin ("builtin:fennock"), {}, false);
    main.getSlotRack().load (2, describe ("KsGain"), {}, false);
    main.getSlotRack().load (3, describe ("KsPrograms"), {}, false);
    runUntil ([&] { return slotsRunning (main); }, 20000);
}

bool songShown (ks::MainComponent& main, const juce::File& file)
{
    return runUntil ([&] {
        const auto song = main.getEngine().player.getSong();
        return ! Access::loading (main) && song != nullptr && song->file == file;
    }, 60000);
}

// SIGTERM to exit of the real executable restored with song, take and four slots; -1 when it cannot run.
double quitToExit (const juce::File& folder, const juce::File& song)
{
    if (! ks::test::AppProcess::haveDisplay())
        return -1.0;
    const auto home = folder.getChildFile ("home");
    const auto vst3 = home.getChildFile (".vst3");
    vst3.createDirectory();
    for (const auto* name : { "KsGain", "KsPrograms" })
        juce::File (KS_TEST_PLUGIN_DIR).getChildFile (juce::String (name) + ".vst3")
            .copyDirectoryTo (vst3.getChildFile (juce::String (name) + ".vst3"));

    // The first run scans the bundles; it is given the song, the take and the slots and quits, and the
    // measured run restores all of them.
    const auto data = home.getChildFile (".config/Velkaron/Kestrolin");
    {
        ks::test::AppProcess app (home);
        if (! app.start())
            return -1.0;
        const auto list = data.getChildFile ("plugins.xml");
        const auto end = juce::Time::getMillisecondCounter() + 90000;
        while (! list.loadFileAsString().contains ("KsPrograms") && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (100);
        app.sendSignal (SIGTERM);
        app.waitForExit (20000);
    }
    {
        // The session of a real run, written by a main screen of our own and read by the executable.
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        ks::MainComponent main ({ data, false });
        loadFourSlots (main);
        main.getSongs().load (song, std::nullopt);
        songShown (main, song);
        auto& e = main.getEngine();
        e.take.restore (takeOver (*e.player.getSong(), 10.0, 190.0));
        runUntil ([&] { return Access::sessionTakeCurrent (main); }, 20000);
    }
    ks::test::AppProcess app (home);
    if (! app.start())
        return -1.0;
    if (app.waitForLogLine ("Take restored", 60000).isEmpty())
        return -1.0;
    // The slots are loading after the song; give them the time a user would.
    juce::Thread::sleep (3000);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    app.sendSignal (SIGTERM);
    const auto status = app.waitForExit (30000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    return status.has_value() ? ms : -1.0;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("ks-bench-projects");
    folder.createDirectory();
    ::setenv ("XDG_CONFIG_HOME", folder.getChildFile ("config").getFullPathName().toRawUTF8(), 1);
    const auto data = folder.getChildFile ("config/Velkaron/Kestrolin");
    const auto song = folder.getChildFile ("Five minutes.flac");
    writeFlacSong (song, 300.0);
    {
        ks::MainComponent main ({ data, false });
        loadFourSlots (main);

        std::vector<double> saves;
        for (int round = 0; round < 30; ++round)
            saves.push_back (ks::bench::secondsOf ([&] { main.getSession().saveProject ("Four slots", false, false); }));
        ks::bench::figure ("project_save_4slots", median (saves) * 1000.0, "ms");

        // Four plug-ins that are not installed, each keeping a 4 MB state.
        ks::Project kept;
        juce::Random random (11);
        for (int i = 0; i < 4; ++i)
        {
            auto& s = kept.slots[(size_t) i];
            s.hasPlugin = true;
            s.description = describe ("KsGain");
            s.description.name = "Gone " + juce::String (i);
            s.description.fileOrIdentifier = "/nowhere/Gone" + juce::String (i) + ".vst3";
            s.description.uniqueId = s.description.deprecatedUid = 9000 + i;
            s.state.setSize (4 * 1024 * 1024);
            random.fillBitsRandomly (s.state.getData(), s.state.getSize());
        }
        main.getSession().applyProject (kept, "Kept", true);
        std::vector<double> big;
        for (int round = 0; round < 7; ++round)
            big.push_back (ks::bench::secondsOf ([&] { main.getSession().saveProject ("Kept states", false, false); }));
        ks::bench::figure ("project_save_4x4mb", median (big) * 1000.0, "ms");

        // A 3-minute take: copied from the session's file, against encoded afresh.
        main.getSession().applyProject ({}, {}, true);
        loadFourSlots (main);
        main.getSongs().load (song, std::nullopt);
        songShown (main, song);
        auto& e = main.getEngine();
        e.take.restore (takeOver (*e.player.getSong(), 60.0, 240.0));
        runUntil ([&] { return Access::sessionTakeCurrent (main); }, 30000);
        std::vector<double> reuse, encode;
        for (int round = 0; round < 5; ++round)
        {
            reuse.push_back (ks::bench::secondsOf ([&] { main.getSession().saveProject ("With take", true, true); }));
            // A restored take is a new take: the session's file no longer holds it.
            e.take.restore (takeOver (*e.player.getSong(), 60.0, 240.0));
            encode.push_back (ks::bench::secondsOf ([&] { main.getSession().saveProject ("With take", true, true); }));
            runUntil ([&] { return Access::sessionTakeCurrent (main); }, 30000);
        }
        ks::bench::ratio ("project_save_take", median (reuse) * 1000.0, median (encode) * 1000.0);

        // The playing tick that writes this session.
        e.player.play();
        std::vector<double> ticks;
        for (int round = 0; round < 30; ++round)
        {
            Access::makeDirty (main);
            ticks.push_back (ks::bench::secondsOf ([&] { main.timerCallback(); }));
        }
        e.player.stop();
        ks::bench::figure ("autosave_tick", median (ticks) * 1000.0, "ms");
    }

    // The start with that session: construction to song shown and slots running, against the song alone.
    {
        std::vector<double> ours, bare, teardown;
        juce::AudioFormatManager formats;
        ks::registerSongFormats (formats);
        for (int round = 0; round < 3; ++round)
        {
            ours.push_back (ks::bench::secondsOf ([&] {
                auto main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { data, false });
                auto& catalog = Access::catalog (*main);
                catalog.visible.push_back (describe ("KsGain"));
                catalog.visible.push_back (describe ("KsPrograms"));
                Access::restore (*main);
                songShown (*main, song);
                runUntil ([&] { return slotsRunning (*main); }, 20000);
                // The screen goes while the session's take may still be read.
                teardown.push_back (ks::bench::secondsOf ([&] { main.reset(); }));
            }));
            bare.push_back (ks::bench::secondsOf ([&] {
                juce::String error;
                auto loaded = ks::loadSong (song, formats, 48000.0, error, nullptr);
            }));
        }
        ks::bench::ratio ("session_restore", median (ours) * 1000.0, median (bare) * 1000.0);
        ks::bench::figure ("session_restore_teardown", median (teardown) * 1000.0, "ms");
    }

    const auto quit = quitToExit (folder, song);
    if (quit >= 0.0)
        ks::bench::figure ("quit_to_exit", quit, "ms");
    else
        std::printf ("quit_to_exit: not measured (no display, or the executable did not restore its session)\n");

    folder.deleteRecursively();
    return 0;
}
