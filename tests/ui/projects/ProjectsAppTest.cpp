// The real executable under Xvfb, openbox and the tests' JACK server, with a home and XDG folders of its
// own and the test bundles in ~/.vst3: projects saved through the dialog, stepped through and shown in the
// file manager; the session back after SIGTERM; a plug-in that hung held back after kill -9; a moved song
// found again; and project files that stay whole whenever a save is killed.

#include <gtest/gtest.h>
#include <csignal>

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/TakeFile.h"
#include "documents/Project.h"
#include "support/AppScreen.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"
#include "ui/look/Palette.h"
#include "ui/main/MainTexts.h"

namespace
{
// The lit bypass lamp of a running slot card.
constexpr juce::uint32 lampOn = 0xffd64a2au;

struct ProjectsApp : ::testing::Test, ks::test::AppScreen
{
    juce::File song;

    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        const auto vst3 = home / ".vst3";
        vst3.createDirectory();
        for (const auto* name : { "KsGain", "KsStall", "KsCrashProcess" })
            ASSERT_TRUE (ks::test::testBundle (name).createSymbolicLink (vst3.getChildFile (juce::String (name) + ".vst3"), true));
        // Twenty seconds of a plucked line, made by sox.
        song = home / "Music/Riff.wav";
        song.getParentDirectory().createDirectory();
        ASSERT_TRUE (ks::test::runTool ({ "sox", "-n", "-r", "44100", "-c", "1", song.getFullPathName(), "synth", "20",
                                          "pluck", "220", "tremolo", "4", "60" }).has_value());
    }

    void TearDown() override
    {
        if (app != nullptr && app->pid() > 0)
            app->sendSignal (SIGKILL);
        app.reset();
    }

    juce::File data() const { return home / ".config/Velkaron/Kestrolin"; }
    juce::File projects() const { return data().getChildFile ("Projects"); }

    // The zoom of the starts to come; each start writes it with the tests' JACK device.
    void writeSettings (double zoomToUse)
    {
        zoom = zoomToUse;
        data().createDirectory();
    }

    // A session holding the song with a loop, and the slots given.
    ks::Project sessionWith (const juce::File& file, std::initializer_list<const char*> plugins = {})
    {
        ks::Project p;
        p.hasPlayback = true;
        p.playback.file = file;
        p.playback.loop = true;
        p.playback.loopStart = 2.0;
        p.playback.loopEnd = 6.0;
        p.playback.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (100.0, 0.0, 20.0, 4));
        size_t i = 0;
        for (const auto* name : plugins)
            p.slots[i++] = { true, ks::test::describeTestPlugin (name), {}, false };
        return p;
    }

    void start (const juce::StringArray& variables = {})
    {
        environment = variables;
        ASSERT_TRUE (AppScreen::start (zoom)) << (app != nullptr ? app->logText() : juce::String());
    }

    void quit()
    {
        app->sendSignal (SIGTERM);
        EXPECT_EQ (app->waitForExit (120000), std::optional<int> (0));
    }

    void kill()
    {
        app->sendSignal (SIGKILL);
        app->waitForExit();
    }

    void type (const juce::String& text) { ks::test::runTool ({ "xdotool", "type", "--delay", "30", text }); }


    // Save, a name typed over the one offered once the dialog shows, Return; the screen is first seen
    // ready unless it was just now.
    void saveAs (const juce::String& name, bool seenReady = false)
    {
        if (! seenReady)
            ready ("projects-before-save-" + px (100));
        click (410, 529);
        dialog ("projects-save-dialog-" + px (100));
        click (450, 193);
        key ("ctrl+a");
        type (name);
        key ("Return");
    }

    // REC takes a click once a loaded song has enabled it: only then does the pointer over it brighten it.
    void clickRec()
    {
        ks::test::runTool ({ "xdotool", "mousemove", "--window", window, px (266), px (194) });
        const auto image = shotWhen ("projects-rec-" + px (100), [&] (const juce::Image& i) { return at (i, 266, 184) != ks::Palette::chip; });
        ASSERT_NE (at (image, 266, 184), ks::Palette::chip);
        AppScreen::click (266, 194);
    }

    // A report offered after the last run went wrong dims the screen: NOT NOW.
    void dismissReport (const juce::String& name)
    {
        dialog (name);
        click (410, 326);
        ready (name + "-dismissed");
    }

    // The whole screen, for menus that open windows of their own.
    juce::Image screen (const juce::String& name)
    {
        const auto file = juce::File (KS_BINARY_DIR).getChildFile ("screens").getChildFile (name + ".png");
        return ks::test::windowPicture ("root", file);
    }

    static int count (const juce::Image& image, juce::Rectangle<double> design, double zoomUsed, juce::uint32 argb)
    {
        int n = 0;
        const auto area = design * zoomUsed;
        for (int y = (int) area.getY(); y < (int) area.getBottom(); ++y)
            for (int x = (int) area.getX(); x < (int) area.getRight(); ++x)
                n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
        return n;
    }

    // Log lines that contain the text, in order.
    int occurrences (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : app->logLines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }
};

bool waitFor (const std::function<bool()>& done, int ms = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (50);
    return done();
}
} // namespace

TEST_F (ProjectsApp, ProjectsAreSavedSteppedThroughAndShownInTheFileManager)
{
    for (const double z : { 1.25, 2.0 })
    {
        data().deleteRecursively();
        writeSettings (z);
        ASSERT_TRUE (sessionWith (song).writeToFile (data().getChildFile ("session.kestrolin")));
        projects().deleteRecursively();
        const auto bin = home / "bin";
        bin.createDirectory();
        const auto opened = home / "opened.txt";
        opened.deleteFile();
        bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$1\" >> '" + opened.getFullPathName() + "'\n", false, false, "\n");
        bin.getChildFile ("xdg-open").setExecutePermission (true);

        // The child inherits PATH: a second PATH entry in its environment would not be the one it reads.
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", "");
        ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);
        ASSERT_NO_FATAL_FAILURE (start());
        ::setenv ("PATH", path.toRawUTF8(), 1);
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: ").isNotEmpty()) << app->logText();
        EXPECT_TRUE (app->logText().contains ("Restoring last session"));
        ready ("projects-untitled-" + px (100));

        saveAs ("B");
        ASSERT_TRUE (app->waitForLogLine ("Project saved: B.kestrolin").isNotEmpty()) << app->logText();
        saveAs ("A");
        ASSERT_TRUE (app->waitForLogLine ("Project saved: A.kestrolin").isNotEmpty()) << app->logText();
        ready ("projects-saved-" + px (100));

        const auto read = ks::readProjectFile (projects().getChildFile ("A.kestrolin"));
        ASSERT_TRUE (read.has_value());
        EXPECT_TRUE (read->hasPlayback);
        EXPECT_EQ (read->playback.file, song);
        EXPECT_NEAR (read->playback.loopStart, 2.0, 1e-3);
        EXPECT_NEAR (read->playback.loopEnd, 6.0, 1e-3);
        ASSERT_NE (read->playback.grid, nullptr);
        EXPECT_NEAR (read->playback.grid->getBpmAt (5.0), 100.0, 0.01);
        EXPECT_TRUE (read->hasInputFirst);

        // From A, ▶ opens B and ◀ goes back to A.
        click (131, 529);
        ASSERT_TRUE (waitFor ([&] { return app->logText().contains ("Applying project B"); })) << app->logText();
        click (99, 529);
        ASSERT_TRUE (waitFor ([&] { return occurrences ("Applying project A") == 1; })) << app->logText();

        // The title's menu: its last item shows the folder itself.
        // The menu opens over the slot cards above the title.
        ASSERT_TRUE (clickUntilChanged (262, 529, 304, 444));
        screen ("projects-menu-" + px (100));
        key ("Down Down Down Down Down Return");
        ASSERT_TRUE (waitFor ([&] { return opened.loadFileAsString().endsWith ("\n"); }));  // the line whole
        EXPECT_EQ (opened.loadFileAsString().trim(), projects().getFullPathName());

        quit();
        // The next start is back on A, with its song.
        ASSERT_NO_FATAL_FAILURE (start());
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: ").isNotEmpty()) << app->logText();
        EXPECT_TRUE (app->logText().contains ("Applying project A"));
        ready ("projects-restored-" + px (100));
        quit();
    }
}

TEST_F (ProjectsApp, AMovedSongIsFoundAgainWithItsLoopAndGrid)
{
    writeSettings (1.25);
    const auto gone = home / "Old/Riff.wav";
    auto project = sessionWith (gone);
    projects().createDirectory();
    ASSERT_TRUE (project.writeToFile (projects().getChildFile ("Moved.kestrolin")));

    ASSERT_NO_FATAL_FAILURE (start());
    ready ("projects-moved-125");
    click (131, 529);
    ASSERT_TRUE (waitFor ([&] { return app->logText().contains ("Applying project Moved"); }));
    dialog ("projects-where-125");
    click (623, 317);
    ASSERT_TRUE (openInChooser ("Load an audio file", song));
    ASSERT_TRUE (app->waitForLogLine ("Song loaded: 20.0 s").isNotEmpty()) << app->logText();
    ready ("projects-located-125");
    quit();

    // The session keeps the located file with the project's loop and grid.
    const auto session = ks::readProjectFile (data().getChildFile ("session.kestrolin"));
    ASSERT_TRUE (session.has_value() && session->hasPlayback);
    EXPECT_EQ (session->playback.file, song);
    EXPECT_TRUE (session->playback.loop);
    EXPECT_NEAR (session->playback.loopStart, 2.0, 1e-3);
    EXPECT_NEAR (session->playback.loopEnd, 6.0, 1e-3);
    ASSERT_NE (session->playback.grid, nullptr);
    EXPECT_NEAR (session->playback.grid->getBpmAt (5.0), 100.0, 0.01);
}

TEST_F (ProjectsApp, APluginThatHungIsHeldBackAfterTheKillAndTheRestRestores)
{
    writeSettings (1.25);
    ASSERT_TRUE (sessionWith (song, { "KsGain", "KsStall" }).writeToFile (data().getChildFile ("session.kestrolin")));

    // The first run finds both bundles, loads them into the session's slots and hangs in KsStall: killed
    // once KsGain is in and only KsStall is still loading (both are marked while KsGain's load runs).
    ASSERT_NO_FATAL_FAILURE (start ({ "KS_STALL_IN=prepareToPlay" }));
    ASSERT_TRUE (waitFor ([&] {
        const auto loading = app->logFolder().getChildFile ("loading").loadFileAsString();
        return loading.contains ("KsStall") && ! loading.contains ("KsGain");
    }, 120000)) << app->logText();
    kill();

    ASSERT_NO_FATAL_FAILURE (start ({ "KS_STALL_IN=prepareToPlay" }));
    ASSERT_TRUE (app->waitForLogLine ("Plugin loaded: KsGain").isNotEmpty()) << app->logText();
    EXPECT_TRUE (app->logText().contains ("Slot 2: not loading KsStall (last run ended while loading it)")) << app->logText();
    EXPECT_FALSE (app->logText().contains ("not loading KsGain")) << app->logText();
    ASSERT_TRUE (app->waitForLogLine ("Song loaded: ").isNotEmpty());
    // The report offered after the kill goes first: it dims the screen.
    dismissReport ("projects-held-back-report-125");
    // The KsGain card runs, with its bypass lamp lit; the held-back card has no lamp, only its text.
    const auto lamp = [] (int slotIndex) { return juce::Rectangle<double> (74 + 152 * slotIndex + 10, 276 + 152, 112, 24); };
    const auto image = shotWhen ("projects-held-back-125", [&] (const juce::Image& i) { return count (i, lamp (0), zoom, lampOn) > 20; });
    EXPECT_GT (count (image, lamp (0), zoom, lampOn), 20);
    EXPECT_EQ (count (image, lamp (1), zoom, lampOn), 0);
    quit();

    // The session still names the held-back plug-in for a later retry.
    const auto session = ks::readProjectFile (data().getChildFile ("session.kestrolin"));
    ASSERT_TRUE (session.has_value());
    EXPECT_EQ (session->slots[0].description.name, "KsGain");
    EXPECT_EQ (session->slots[1].description.name, "KsStall");
}

TEST_F (ProjectsApp, APluginThatCrashedIsHeldBackWithTheCrashText)
{
    writeSettings (1.25);
    ASSERT_TRUE (sessionWith (song, { "KsGain", "KsCrashProcess" }).writeToFile (data().getChildFile ("session.kestrolin")));

    // The first run finds the bundles, loads the session's slots and crashes once audio runs through them,
    // perhaps before its window is up.
    app = std::make_unique<ks::test::AppProcess> (home.get());
    ASSERT_TRUE (app->start());
    const auto exit = app->waitForExit (180000);
    ASSERT_TRUE (exit.has_value()) << app->logText();
    ASSERT_TRUE (app->logFolder().getChildFile ("crashed-in").loadFileAsString().contains ("KsCrashProcess")) << app->logText();

    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_TRUE (app->waitForLogLine ("Plugin loaded: KsGain").isNotEmpty()) << app->logText();
    EXPECT_TRUE (app->logText().contains ("Slot 2: not loading KsCrashProcess (last run crashed in it)")) << app->logText();
    dismissReport ("projects-crashed-report-125");  // the report offered after the crash
    const auto lamp = [] (int slotIndex) { return juce::Rectangle<double> (74 + 152 * slotIndex + 10, 276 + 152, 112, 24); };
    const auto image = shotWhen ("projects-crashed-125", [&] (const juce::Image& i) { return count (i, lamp (0), zoom, lampOn) > 20; });
    EXPECT_GT (count (image, lamp (0), zoom, lampOn), 20);
    EXPECT_EQ (count (image, lamp (1), zoom, lampOn), 0);
    quit();
}

TEST_F (ProjectsApp, TheSessionTakeAlwaysFitsItsEntryWhenARunIsKilled)
{
    writeSettings (1.25);
    ASSERT_TRUE (sessionWith (song).writeToFile (data().getChildFile ("session.kestrolin")));
    juce::Random random (23);
    int named = 0;
    for (int round = 0; round < 6; ++round)
    {
        // The first session save of a run may come before its song is in: a run killed before the next
        // save leaves a session without the song, and the next round starts from the song again.
        if (const auto last = ks::readProjectFile (data().getChildFile ("session.kestrolin")); ! last.has_value() || ! last->hasPlayback)
            ASSERT_TRUE (sessionWith (song).writeToFile (data().getChildFile ("session.kestrolin")));
        ASSERT_NO_FATAL_FAILURE (start());
        ASSERT_TRUE (app->waitForLogLine ("Song loaded: ").isNotEmpty()) << "round " << round << "\n" << app->logText();
        // After a kill the start offers a problem report: NOT NOW.
        if (round > 0)
        {
            ASSERT_TRUE (app->waitForLogLine ("Offering crash report").isNotEmpty()) << app->logText();
            dismissReport ("projects-take-report-125");
        }
        ready ("projects-take-" + juce::String (round));
        // Play, record for a while that differs each round, stop: the take settles and is written. REC
        // takes a click once the loaded song has enabled it (its hover shows then).
        click (91, 194);
        ASSERT_NO_FATAL_FAILURE (clickRec());
        // A take restored from the last round may have left the button on TAKE: each click moves it on
        // (off, REC, TAKE) and says so in the log, and it is clicked on until REC.
        const auto modes = [&] {
            juce::StringArray found;
            for (const auto& line : app->logLines())
                if (line.contains ("Take: ") && line.contains (" (latency "))
                    found.add (line);
            return found;
        };
        for (int click = 0; click < 3; ++click)
        {
            ASSERT_TRUE (waitFor ([&] { return modes().size() > click; })) << app->logText().getLastCharacters (1500);
            if (modes()[click].contains ("Take: REC") || click == 2)
                break;
            AppScreen::click (266, 194);
        }
        ASSERT_TRUE (modes().strings.getLast().contains ("Take: REC")) << app->logText().getLastCharacters (1500);
        // The take's cross (a dark button) shows once the first recorded block is in, or a take was restored.
        const auto cross = [&] (const juce::Image& i) { return juce::Colour (at (i, 309, 194)).getBrightness() < 0.4f; };
        EXPECT_TRUE (cross (shotWhen ("projects-take-rec-" + juce::String (round), cross))) << "round " << round << "\n" << app->logText();
        juce::Thread::sleep (800 + 200 * round);
        click (131, 194);
        juce::Thread::sleep (random.nextInt (1500));
        kill();

        // Whatever the moment, the session names a take only when the file beside it is that take.
        const auto session = ks::readProjectFile (data().getChildFile ("session.kestrolin"));
        ASSERT_TRUE (session.has_value()) << "round " << round;
        if (session->hasPlayback && session->playback.take.has_value())
        {
            const auto& take = *session->playback.take;
            EXPECT_TRUE (ks::readTakeFile (take, take.rate, take.songLength).has_value()) << "round " << round;
            ++named;
        }
    }
    EXPECT_GT (named, 0);
}

TEST_F (ProjectsApp, AProjectFileIsAlwaysWholeWhenASaveIsKilled)
{
    writeSettings (1.25);
    // A plug-in that is not installed keeps a 32 MB state; each round the sound differs by its blend.
    auto project = sessionWith (song);
    auto& slot = project.slots[0];
    slot.hasPlugin = true;
    slot.description = ks::test::describeTestPlugin ("KsGain");
    slot.description.name = "Gone";
    slot.description.fileOrIdentifier = "/nowhere/Gone.vst3";
    slot.description.uniqueId = slot.description.deprecatedUid = 31337;
    slot.state.setSize (32 * 1024 * 1024);
    juce::Random (5).fillBitsRandomly (slot.state.getData(), slot.state.getSize());

    const auto target = projects().getChildFile ("Big.kestrolin");
    juce::Random random (17);
    juce::Array<float> written;
    for (int round = 0; round <= 20; ++round)
    {
        project.blend = (float) round / 20.0f;
        ASSERT_TRUE (project.writeToFile (data().getChildFile ("session.kestrolin")));
        ASSERT_NO_FATAL_FAILURE (start());
        ASSERT_TRUE (app->waitForLogLine ("Restoring last session").isNotEmpty());
        // After a kill the start offers a problem report, in front of the save button: NOT NOW.
        if (round > 1)
        {
            ASSERT_TRUE (app->waitForLogLine ("Offering crash report").isNotEmpty()) << app->logText();
            dismissReport ("projects-big-report-125");
        }
        saveAs ("Big", round > 1);
        written.add (project.blend);
        if (round == 0)
        {
            // The first version is saved to the end; the twenty after it are killed while saving.
            ASSERT_TRUE (app->waitForLogLine ("Project saved: Big.kestrolin").isNotEmpty()) << app->logText();
            quit();
            continue;
        }
        juce::Thread::sleep (random.nextInt (300));
        kill();

        // Either no save has arrived yet, or the file is one of the versions saved, whole.
        if (target.exists())
        {
            const auto read = ks::readProjectFile (target);
            ASSERT_TRUE (read.has_value()) << "round " << round;
            EXPECT_TRUE (written.contains (read->blend)) << "round " << round << " blend " << read->blend;
            EXPECT_EQ (read->slots[0].state, slot.state) << "round " << round;
        }
    }
    EXPECT_TRUE (target.existsAsFile());

    // Killed inside the shutdown's session save: the session is the old or the new one, whole.
    project.blend = -0.5f;
    ASSERT_TRUE (project.writeToFile (data().getChildFile ("session.kestrolin")));
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_TRUE (app->waitForLogLine ("Restoring last session").isNotEmpty());
    app->sendSignal (SIGTERM);
    juce::Thread::sleep (60);
    kill();
    const auto session = ks::readProjectFile (data().getChildFile ("session.kestrolin"));
    ASSERT_TRUE (session.has_value());
    EXPECT_FLOAT_EQ (session->blend, -0.5f);
    EXPECT_EQ (session->slots[0].state, slot.state);

    // What the kills left half-written is gone after the next start (looked at once that run has ended, so
    // that no save of its own is in flight).
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_TRUE (app->waitForLogLine ("Restoring last session").isNotEmpty());
    quit();
    for (const auto& f : { data(), projects() })
        for (const auto& entry : juce::RangedDirectoryIterator (f, false, "*.part*"))
            ADD_FAILURE() << "left behind: " << entry.getFile().getFileName();
}
