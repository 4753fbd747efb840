#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "documents/DocumentFiles.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/main/MainComponent.h"

#include <sys/stat.h>

#include "ui/sets/SetAccess.h"

namespace
{
using ks::test::runMessageLoopUntil;

struct SetFlow : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";
    juce::File config = folder / "config";
    juce::File sets = config.getChildFile ("Velkaron/Kestrolin/Sets");

    void SetUp() override
    {
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ks::Log::open (folder / "Logs");
    }
    void TearDown() override
    {
        ks::Log::close();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    juce::File writeSong (const juce::String& name, double seconds, double bpm = 120.0)
    {
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (bpm, 0.5, seconds - 0.5), seconds, 44100.0);
        EXPECT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        return file;
    }

    static ks::Set readBack (const juce::String& path)
    {
        auto s = ks::readSetFile (juce::File (path));
        EXPECT_TRUE (s.has_value()) << path;
        return s.value_or (ks::Set());
    }

    static std::shared_ptr<const ks::BeatGrid> gridAt (double bpm, int beatsPerBar = 4)
    {
        return std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (bpm, 0.5, 30.0, beatsPerBar));
    }
};
} // namespace

TEST_F (SetFlow, AddedSongsAreWrittenAtOnceAndTheirTempoIsFoundOncePerFile)
{
    const auto a = writeSong ("Alpha.wav", 30.0, 120.0);
    const auto b = writeSong ("Beta.wav", 24.0, 100.0);
    const auto text = folder / "notes.txt";
    text.replaceWithText ("not audio");
    const auto fifo = folder / "Pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    main.addSongsToSet ({ a, b, a, text, fifo, folder / "Missing.wav", folder.get() });

    // Written at once under the first free name; the file added twice is analysed once.
    ASSERT_EQ (m.set().songs.size(), 3u);
    EXPECT_EQ (m.set().name, "New set");
    EXPECT_EQ (m.setFile(), sets.getChildFile ("New set.kestrolinset").getFullPathName());
    EXPECT_EQ (readBack (m.setFile()).songs.size(), 3u);
    EXPECT_EQ (m.queued(), juce::StringArray (a.getFullPathName(), b.getFullPathName()));
    EXPECT_TRUE (log().contains ("Set: added 3 songs")) << log();
    EXPECT_NEAR (m.set().songs[0].length, 30.0, 1e-3);  // measured from the file's header

    ASSERT_TRUE (runMessageLoopUntil ([&] { return m.queued().isEmpty(); }, 60000));
    const auto back = readBack (m.setFile());
    for (const auto& [index, bpm] : { std::pair { 0, 120.0 }, std::pair { 1, 100.0 }, std::pair { 2, 120.0 } })
    {
        SCOPED_TRACE (index);
        const auto& song = back.songs[(size_t) index];
        ASSERT_NE (song.settings.grid, nullptr);
        EXPECT_NEAR (song.tempoAtStart(), bpm, 1.5);
        EXPECT_GE (song.settings.songStart, 0.0);
        EXPECT_GT (song.length, 23.0);
    }

    // One more added to a named set: logged for one song, the strip scrolled so the add card shows.
    main.addSongsToSet ({ b });
    EXPECT_TRUE (log().contains ("Set: added 1 songs"));
    EXPECT_EQ (readBack (m.setFile()).songs.size(), 4u);
}

TEST_F (SetFlow, NamesRenamesAndDeletesFollowTheFilesInTheSetsFolder)
{
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);

    main.newSet ("New set");
    main.newSet ("New set");
    EXPECT_EQ (m.set().name, "New set 2");
    EXPECT_TRUE (sets.getChildFile ("New set.kestrolinset").existsAsFile());
    EXPECT_TRUE (sets.getChildFile ("New set 2.kestrolinset").existsAsFile());

    // Renaming: its own name keeps the file; a name whose file another set has is refused.
    main.newSet ("a-b");
    main.newSet ("Gig");
    struct Case { const char* name; bool refused; const char* file; };
    for (const auto& c : { Case { "Gig", false, "Gig" }, Case { "a/b", true, "Gig" }, Case { "a:b", true, "Gig" },
                           Case { "a--b", false, "a--b" }, Case { "Friday", false, "Friday" } })
    {
        SCOPED_TRACE (c.name);
        main.renameSet (c.name);
        auto* dialog = m.content<ks::MessageDialog>();
        EXPECT_EQ (dialog != nullptr, c.refused);
        if (dialog != nullptr)
        {
            EXPECT_EQ (dialog->title, "NAME IN USE");
            EXPECT_EQ (dialog->message, juce::String ("There is already a set called ") + c.name + ".");
            main.closeOverlay();
        }
        EXPECT_EQ (m.setFile(), sets.getChildFile (juce::String (c.file) + ".kestrolinset").getFullPathName());
        EXPECT_TRUE (juce::File (m.setFile()).existsAsFile());
    }
    EXPECT_FALSE (sets.getChildFile ("Gig.kestrolinset").exists());
    EXPECT_EQ (readBack (m.setFile()).name, "Friday");

    // The menu: a set file opens by its item; the pause items set the pause.
    const auto files = juce::Array<juce::File> { sets.getChildFile ("New set.kestrolinset"), sets.getChildFile ("a-b.kestrolinset") };
    main.handleSetMenuResult (1001, files);
    EXPECT_EQ (m.set().name, "a-b");
    main.handleSetMenuResult (205, files);
    EXPECT_EQ (m.set().pause, 5);
    EXPECT_EQ (readBack (m.setFile()).pause, 5);
    main.handleSetMenuResult (1002, files);  // beyond the list: nothing
    EXPECT_EQ (m.set().name, "a-b");

    // Deleting opens another set; deleting the last leaves a new "New set" written at once.
    main.deleteCurrentSet (0);
    EXPECT_TRUE (sets.getChildFile ("a-b.kestrolinset").existsAsFile());
    while (sets.getNumberOfChildFiles (juce::File::findFiles, "*.kestrolinset") > 1)
    {
        const auto before = m.setFile();
        main.deleteCurrentSet (1);
        EXPECT_FALSE (juce::File (before).exists());
        EXPECT_NE (m.setFile(), before);
    }
    const auto last = m.setFile();
    main.deleteCurrentSet (1);
    EXPECT_FALSE (juce::File (last).exists() && last != sets.getChildFile ("New set.kestrolinset").getFullPathName());
    EXPECT_EQ (m.set().name, "New set");
    EXPECT_TRUE (sets.getChildFile ("New set.kestrolinset").existsAsFile());
    EXPECT_TRUE (log().contains ("Set deleted: "));
}

TEST_F (SetFlow, ADeletedSetDoesNotComeBackWhenItsLoadedSongIsStored)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    main.newSet ("Other");
    main.newSet ("Doomed");
    main.addSongsToSet ({ song });
    const auto doomed = m.setFile();

    main.getSongs().load (song, m.set().songs[0].settings);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m.loading() && m.player().getSong() != nullptr; }, 30000));
    m.holdAsSetSong (0);
    m.player().countInBars = 2;  // a change the store would write

    main.deleteCurrentSet (1);
    m.tick();
    EXPECT_EQ (m.current(), -1);
    EXPECT_FALSE (juce::File (doomed).exists());
    EXPECT_EQ (m.set().name, "Other");
}

TEST_F (SetFlow, OnlyTheLoadTheSetStartedCountsAsTheSetSong)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    main.addSongsToSet ({ song });
    auto& stored = const_cast<ks::Set&> (m.set()).songs[0];
    stored.settings.grid = gridAt (90.0);
    stored.settings.countInBars = 2;
    main.setChanged();

    // The set's own load: edits of the player are stored back.
    main.getSongs().load (song, stored.settings);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m.loading() && m.player().getSong() != nullptr; }, 30000));
    m.holdAsSetSong (0);
    EXPECT_TRUE (main.isSetSongLoaded (0));
    m.player().countInOn = false;
    m.tick();
    EXPECT_FALSE (readBack (m.setFile()).songs[0].settings.countInOn);

    // The same file opened again without the set (recent list, a drop): the set song is left alone.
    main.getSongs().load (song, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m.loading() && m.player().getSong() != nullptr; }, 30000));
    EXPECT_FALSE (main.isSetSongLoaded (0));
    m.player().countInBars = 1;
    m.tick();
    main.storeCurrentSetSong();
    const auto back = readBack (m.setFile()).songs[0].settings;
    EXPECT_EQ (back.countInBars, 2);
    ASSERT_NE (back.grid, nullptr);
    EXPECT_NEAR (back.grid->getBpmAt (2.0), 90.0, 0.01);
}

TEST_F (SetFlow, BadInputGetsAMessageAndLosesNothing)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    main.addSongsToSet ({ song });
    const auto kept = m.setFile();

    // A text file named like a set, and a FIFO named like one: the message, the set stays.
    const auto fake = folder / "Fake.kestrolinset";
    fake.replaceWithText ("hello");
    const auto pipe = folder / "Pipe.kestrolinset";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& file : { fake, pipe })
    {
        main.openSet (file);
        auto* dialog = m.content<ks::MessageDialog>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->title, "CAN'T OPEN THE SET");
        EXPECT_EQ (dialog->message, file.getFileName() + " isn't a Kestrolin set.");
        main.closeOverlay();
        EXPECT_EQ (m.setFile(), kept);
        EXPECT_EQ (m.set().songs.size(), 1u);
    }

    // A set whose song names a FIFO opens at once: no analysis for it, its card reads the file as missing.
    const auto fifoSong = folder / "Stuck.wav";
    ASSERT_EQ (::mkfifo (fifoSong.getFullPathName().toRawUTF8(), 0600), 0);
    ks::Set s;
    s.name = "Stuck";
    ks::SetSong stuck;
    stuck.settings.file = fifoSong;
    s.songs.push_back (stuck);
    const auto stuckFile = folder / "Stuck.kestrolinset";
    ASSERT_TRUE (s.writeToFile (stuckFile));
    main.openSet (stuckFile);
    EXPECT_EQ (m.set().name, "Stuck");
    EXPECT_FALSE (m.queued().contains (fifoSong.getFullPathName()));
}

TEST_F (SetFlow, AnUnwritableSetIsWrittenOnceItCanBe)
{
    // The sets folder lies under a regular file: nothing can be written there.
    config.getChildFile ("Velkaron/Kestrolin").createDirectory();
    const auto blocker = config.getChildFile ("Velkaron/Kestrolin/Sets");
    blocker.replaceWithText ("in the way");

    const auto song = writeSong ("Alpha.wav", 8.0);
    {
        ks::MainComponent main ({ data, false });
        ks::MainComponentTestAccess m (main);
        main.addSongsToSet ({ song });
        main.setSongPause (0, 5);
        main.setSongStopAfter (0, true);
        const auto path = m.setFile();
        const auto line = "Set: can't write " + path;
        EXPECT_EQ (log().indexOf (line), log().lastIndexOf (line)) << "logged once";
        EXPECT_TRUE (log().contains (line));

        // Once the folder can be made, the periodic store writes the last change.
        blocker.deleteFile();
        m.tick();
        const auto back = readBack (path);
        ASSERT_EQ (back.songs.size(), 1u);
        EXPECT_TRUE (back.songs[0].stopAfter);
        EXPECT_EQ (back.songs[0].pauseAfter, 5);

        // Blocked again: the change before quitting is written at shutdown once it can be.
        juce::File (path).getParentDirectory().deleteRecursively();
        blocker.replaceWithText ("in the way");
        main.setSongStopAfter (0, false);
        blocker.deleteFile();
    }
    const auto back = readBack (sets.getChildFile ("New set.kestrolinset").getFullPathName());
    ASSERT_EQ (back.songs.size(), 1u);
    EXPECT_FALSE (back.songs[0].stopAfter);
}

TEST_F (SetFlow, PanelEditsChangeTheSongAndAreOnDisk)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    main.addSongsToSet ({ song, song, song });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return m.queued().isEmpty(); }, 60000));
    auto& songs = const_cast<ks::Set&> (m.set()).songs;
    songs[0].settings.grid = gridAt (100.0);
    songs[0].settings.songStart = 0.5;
    songs[0].settings.countInBars = 2;
    main.setChanged();

    const auto disk = [&] { return readBack (m.setFile()).songs[0]; };
    main.setSongCountIn (0, 0);
    EXPECT_FALSE (disk().settings.countInOn);
    EXPECT_EQ (disk().settings.countInBars, 2);  // OFF keeps the bars
    main.setSongCountIn (0, 1);
    EXPECT_TRUE (disk().settings.countInOn);
    EXPECT_EQ (disk().settings.countInBars, 1);

    const auto beats = songs[0].settings.grid->beats.size();
    main.scaleSetSongTempo (0, -1);
    EXPECT_NEAR (disk().tempoAtStart(), 50.0, 0.01);
    main.scaleSetSongTempo (0, 1);
    EXPECT_NEAR (disk().tempoAtStart(), 100.0, 0.01);
    main.setSetSongBeatsPerBar (0, 6);
    EXPECT_EQ (disk().settings.grid->beatsPerBar, 6);
    EXPECT_EQ (disk().settings.grid->beats.size(), beats);
    main.shiftSetSongBarOne (0, 1);
    EXPECT_EQ (disk().settings.grid->barShift, songs[0].settings.grid->barShift);
    EXPECT_EQ (disk().settings.grid->barShift, 1);
    main.setSongPause (0, 10);
    EXPECT_EQ (disk().pauseAfter, 10);
    main.setSongPause (0, -1);
    EXPECT_EQ (disk().pauseAfter, -1);

    // The panel opens under its card, shows the song and sends its edits here.
    main.setSetTab (true);
    main.openSetSongPanel (0);
    auto* panel = m.content<ks::SetSongPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (34, 180, 300, 366));
    EXPECT_EQ (panel->title, juce::String (juce::CharPointer_UTF8 ("SONG 1 \xc2\xb7 ALPHA")));
    EXPECT_EQ (panel->timeSignature.getSelectedIndex(), 2);
    panel->afterSong.buttons[1]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return disk().stopAfter; }, 30000));
    panel->halfButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (disk().tempoAtStart() - 50.0) < 0.01; }, 30000));
    EXPECT_EQ (panel->tempoValue, "50 BPM");
    panel->removeButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return m.set().songs.size() == 2; }, 30000));
    EXPECT_EQ (readBack (m.setFile()).songs.size(), 2u);
    EXPECT_EQ (m.overlay(), nullptr);
}

TEST_F (SetFlow, RemovingAndMovingKeepTheCurrentAndPendingSongs)
{
    const auto song = writeSong ("Alpha.wav", 4.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);

    struct Case { const char* what; bool remove; int a, b, current, pending, wantCurrent, wantPending; };
    for (const auto& c : { Case { "remove before the pending current song", true, 1, 0, 4, 4, 3, 3 },
                           Case { "remove after", true, 4, 0, 2, -1, 2, -1 },
                           Case { "remove the current song", true, 2, 0, 2, 3, -1, 2 },
                           Case { "move the first card to the fourth place", false, 0, 3, 2, -1, 1, -1 },
                           Case { "move the current card itself", false, 2, 0, 2, 2, 0, 0 },
                           Case { "move 0 to 2 while 1 is current", false, 0, 2, 1, -1, 0, -1 },
                           Case { "move 0 to 2 while 0 is current", false, 0, 2, 0, -1, 2, -1 } })
    {
        SCOPED_TRACE (c.what);
        main.newSet ("Order");
        main.addSongsToSet ({ song, song, song, song, song });
        auto& songs = const_cast<ks::Set&> (m.set()).songs;
        for (int i = 0; i < 5; ++i)
            songs[(size_t) i].pauseAfter = i;  // tells the songs apart
        m.current() = c.current;
        m.pending() = c.pending;
        if (c.remove)
            main.removeSetSong (c.a);
        else
            main.moveSetSong (c.a, c.b);
        EXPECT_EQ (m.current(), c.wantCurrent);
        EXPECT_EQ (m.pending(), c.wantPending);
        const auto back = readBack (m.setFile());
        EXPECT_EQ (back.songs.size(), c.remove ? 4u : 5u);
        if (! c.remove)
        {
            EXPECT_EQ (back.songs[(size_t) c.b].pauseAfter, c.a);
        }
    }
}

TEST_F (SetFlow, DropsOpenSetsAndAddSongsOnTheSetTab)
{
    const auto a = writeSong ("Alpha.wav", 6.0);
    const auto b = writeSong ("Beta.flac", 6.0);
    ks::Set s;
    s.name = "Dropped";
    const auto setOnDisk = folder / "Dropped.kestrolinset";
    ASSERT_TRUE (s.writeToFile (setOnDisk));

    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    EXPECT_FALSE (m.setTab());

    // The set wins wherever it lies in the list; the SET tab shows it.
    main.filesDropped ({ a.getFullPathName(), setOnDisk.getFullPathName() }, 0, 0);
    EXPECT_EQ (m.set().name, "Dropped");
    EXPECT_TRUE (m.setTab());
    EXPECT_TRUE (m.view().isVisible());
    EXPECT_FALSE (m.waveformVisible());
    EXPECT_EQ (m.setMenuButton().getButtonText(), "Dropped");

    // A text file named like a set: the message stays on screen, the set stays open.
    const auto fake = folder / "Fake.kestrolinset";
    fake.replaceWithText ("not a set");
    main.filesDropped ({ fake.getFullPathName() }, 0, 0);
    auto* dialog = m.content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T OPEN THE SET");
    EXPECT_EQ (m.set().name, "Dropped");
    main.closeOverlay();

    // On the SET tab audio files are added, anything else skipped.
    main.filesDropped ({ (folder / "readme.txt").getFullPathName(), a.getFullPathName(), b.getFullPathName() }, 0, 0);
    ASSERT_EQ (m.set().songs.size(), 2u);
    EXPECT_EQ (readBack (setOnDisk.getFullPathName()).songs.size(), 2u);

    // Back on the SONG tab an audio file is loaded, not added.
    m.clickTab (0);
    EXPECT_FALSE (m.setTab());
    EXPECT_TRUE (m.waveformVisible());
    main.filesDropped ({ a.getFullPathName() }, 0, 0);
    EXPECT_EQ (m.set().songs.size(), 2u);
    EXPECT_TRUE (m.loading());
}

TEST_F (SetFlow, TheSnapshotNamesMissingSoundsOnceAndTheSetIsRestoredAtStart)
{
    const auto song = writeSong ("Alpha.wav", 4.0);
    config.getChildFile ("Velkaron/Kestrolin/Projects").createDirectory();
    config.getChildFile ("Velkaron/Kestrolin/Projects/Clean.kestrolin").replaceWithText ("<KESTROLIN/>");
    {
        ks::MainComponent main ({ data, false });
        ks::MainComponentTestAccess m (main);
        main.addSongsToSet ({ song, song, song });
        auto& songs = const_cast<ks::Set&> (m.set()).songs;
        songs[0].sound = "Crunch";
        songs[1].sound = "Clean";
        songs[2].sound = "Crunch";
        main.setChanged();
        EXPECT_EQ (m.status().missingSounds, juce::StringArray ("Crunch"));
        main.setSetTab (true);
        main.moveSetSong (0, 2);
        main.getSettings().setValue ("setCur", 7);
    }
    // Reopened the way the start-up does it: the set from "setFile", the current song limited to the set.
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess m (main);
    EXPECT_EQ (m.set().name, "");
    m.restore();
    EXPECT_EQ (m.set().name, "New set");
    ASSERT_EQ (m.set().songs.size(), 3u);
    EXPECT_EQ (m.set().songs[0].sound, "Clean");
    EXPECT_EQ (m.current(), 2);
}
