// Two quits of the real executable, each from SIGTERM to the end of the process: one whose message thread
// hangs in a plug-in (KsStall never returns from prepareToPlay while the session restores it), and one
// that comes while a take of a long song is exported through the amp (the song still being analysed).

#include "audio/BuiltinPlugins.h"
#include "audio/TakeFile.h"
#include "documents/Project.h"
#include "support/AppProcess.h"
#include "support/AppScreen.h"
#include "support/Report.h"
#include "support/TestPlugins.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace
{
double quitWithStalledPlugin (const juce::File& home)
{
    if (! ks::test::AppProcess::haveDisplay())
        return -1.0;
    const auto vst3 = home.getChildFile (".vst3");
    vst3.createDirectory();
    if (! ks::test::testBundle ("KsStall").createSymbolicLink (vst3.getChildFile ("KsStall.vst3"), true))
        return -1.0;
    const auto data = home.getChildFile (".config/Velkaron/Kestrolin");
    data.createDirectory();
    ks::Project session;
    session.slots[0] = { true, ks::test::describeTestPlugin ("KsStall"), {}, false };
    if (! session.writeToFile (data.getChildFile ("session.kestrolin")))
        return -1.0;

    ks::test::AppProcess app (home);
    app.environment = { "KS_STALL_IN=prepareToPlay" };
    if (! app.start())
        return -1.0;
    const auto loading = app.logFolder().getChildFile ("loading");
    for (int i = 0; i < 1200 && ! loading.loadFileAsString().contains ("KsStall"); ++i)
        juce::Thread::sleep (50);
    if (! loading.loadFileAsString().contains ("KsStall"))
        return -1.0;
    juce::Thread::sleep (500);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    app.sendSignal (SIGTERM);
    const auto status = app.waitForExit (30000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    if (! status.has_value())
    {
        app.sendSignal (SIGKILL);
        app.waitForExit();
        return 30000.0;
    }
    return ms;
}

// A ten-minute song at the device's rate with a take over all of it, the amp in the first slot: the
// session that the start restores. Then the take menu's export, and the quit once the render runs.
struct ExportingApp : ks::test::AppScreen
{
    static constexpr double rate = 48000.0;
    static constexpr double seconds = 600.0;

    bool prepare()
    {
        const auto data = home / ".config/Velkaron/Kestrolin";
        data.createDirectory();
        home.get().getChildFile ("Music").createDirectory();

        const auto length = (int) (rate * seconds);
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * i / rate)
                                       * (i % 24000 < 2400 ? 1.0f : 0.3f));
        const auto song = home / "Long song.wav";
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (song.createOutputStream().release(), rate, 1, 16, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, length))
                return false;
        }

        ks::TakeSnapshot take;
        take.audio = audio;
        take.songLength = length;
        take.ranges = { { 0, (int64_t) length } };
        const auto takeFile = data.getChildFile ("session.take.flac");
        if (! ks::writeTakeFile (takeFile, take, rate))
            return false;

        ks::Project session;
        session.slots[0] = { true, ks::getBuiltinPluginDescriptions()[0], {}, false };
        session.hasPlayback = true;
        session.playback.file = song;
        session.playback.take = ks::makeTakeInfo (take, rate, takeFile.getFileName());
        return session.writeToFile (data.getChildFile ("session.kestrolin"));
    }

    // The export under way; false when a step did not come.
    bool startExport()
    {
        if (! start (1.25) || app->waitForLogLine ("Take restored", 120000).isEmpty())
            return false;
        ready ("quit-exporting-started");
        // The take menu opens below the take button, over the input card's header.
        if (! clickUntilChanged (266, 194, 340, 236, 3))
            return false;
        key ("Down Down Return");
        dialog ("quit-exporting-save-dialog");
        click (658, 375);
        if (! typeIntoChooser ("Export take", "Long", true))
            return false;
        return app->waitForLogLine ("Exporting take (", 60000).isNotEmpty();
    }

    juce::File exported() const { return home / "Music/Long.wav"; }
};

double quitWhileExporting (bool& leftNothing)
{
    if (! ks::test::AppScreen::available())
        return -1.0;
    ExportingApp screen;
    if (! screen.prepare() || ! screen.startExport())
    {
        if (screen.app != nullptr)
            std::printf ("%s\n", screen.app->logText().toRawUTF8());
        return -1.0;
    }
    // Well into the render, which takes far longer than this.
    juce::Thread::sleep (1000);
    // Still rendering: neither finished nor refused.
    const auto log = screen.app->logText();
    if (log.contains ("Take exported (") || log.contains (" the export.") || log.contains ("Kestrolin couldn't write"))
    {
        std::printf ("%s\n", log.toRawUTF8());
        return -1.0;
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    screen.app->sendSignal (SIGTERM);
    const auto status = screen.app->waitForExit (30000);
    const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
    if (! status.has_value())
    {
        screen.app->sendSignal (SIGKILL);
        screen.app->waitForExit();
        return 30000.0;
    }
    // An orderly quit, with nothing of the export left in the folder it went to.
    leftNothing = *status == 0 && screen.exported().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles) == 0;
    if (! leftNothing)
        std::printf ("quit while exporting: exit status %d, files left: %d\n%s\n", *status,
                     screen.exported().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles),
                     screen.app->logText().toRawUTF8());
    return ms;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto home = juce::File::createTempFile ("ks-bench-quit");
    home.createDirectory();
    const auto ms = quitWithStalledPlugin (home);
    home.deleteRecursively();
    if (ms >= 0.0)
        ks::bench::figure ("quit_with_stalled_plugin_ms", ms, "ms");
    else
        std::printf ("quit_with_stalled_plugin_ms: not measured (no display, or the plug-in did not load)\n");

    bool leftNothing = false;
    const auto exporting = quitWhileExporting (leftNothing);
    if (exporting >= 0.0)
    {
        ks::bench::figure ("quit_while_exporting_ms", exporting, "ms");
        std::printf ("quit while exporting: %s\n", leftNothing ? "ended in order, no file left" : "see above");
    }
    else
        std::printf ("quit_while_exporting_ms: not measured (needs a display of its own and the tests' JACK server)\n");
    return 0;
}
