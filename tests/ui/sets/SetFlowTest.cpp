/*
 * Runs the set features from end to end: adding, naming, playing, editing, dropping and deleting,
 * mostly through a SetRig and once through the whole main component. A test acts on the set, then
 * reads the set file back from disk, so a change that stayed in memory fails. The fixture points
 * the configuration folder and the log into a temporary folder before the test builds its rig.
 * Song loads and tempo analyses finish through the message loop, which is why tests run it until a
 * condition holds. Where a test writes into the set directly, it calls setChanged or a later edit
 * to get the change on disk.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "documents/DocumentFiles.h"
#include "support/ChooserFolders.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Overlay.h"
#include "ui/main/MainComponent.h"

#include <sys/stat.h>

#include "ui/sets/SetRig.h"

namespace
{
using ks::test::runMessageLoopUntil;

struct SetFlow : ::testing::Test
{
    // Declared first because the paths below are built from it, and members are initialised in the
    // order they are declared.
    ks::test::TempFolder folder;
    juce::File data = folder / "data";
    juce::File config = folder / "config";
    juce::File setsFolder = config.getChildFile ("Velkaron/Kestrolin/Sets");

    void SetUp() override
    {
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ks::Log::open (folder / "Logs");
    }
    void TearDown() override
    {
        // Closed here because the temporary folder, a member, is destroyed only after TearDown has
        // run.
        ks::Log::close();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    // A regular file in the sets folder's place, until the test deletes it.
    juce::File blockSetsFolder() const
    {
        // The parent has to exist before the blocking file can be written. With a file at that
        // path, the sets folder can't be created, so every write of a set in it fails.
        config.getChildFile ("Velkaron/Kestrolin").createDirectory();
        setsFolder.replaceWithText ("in the way");
        return setsFolder;
    }

    // Writes a drum pattern with a known tempo, so the analysis has a right answer to be checked
    // against. The data is WAV whatever extension the name has.
    juce::File writeSong (const juce::String& name, double seconds, double bpm = 120.0)
    {
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (bpm, 0.5, seconds - 0.5), seconds, 44100.0);
        // EXPECT rather than ASSERT, since a gtest ASSERT can only be used in a function that
        // returns void.
        EXPECT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        return file;
    }

    static ks::Set readBack (const juce::String& path)
    {
        auto s = ks::readSetFile (juce::File (path));
        EXPECT_TRUE (s.has_value()) << path;
        // An unreadable file has failed the test by now. The empty set only lets the caller go on.
        return s.value_or (ks::Set());
    }

    // What the screen's overlay shows, when it is open.
    template <typename T>
    static T* shown (ks::MainComponent& main)
    {
        // Looks at direct children only and stops at the first visible overlay, so the result is
        // null when that overlay holds content of another type.
        for (auto* child : main.getChildren())
            if (auto* overlay = dynamic_cast<ks::Overlay*> (child); overlay != nullptr && overlay->isVisible())
                return dynamic_cast<T*> (overlay->getContent());
        return nullptr;
    }

    static bool waveformVisible (ks::MainComponent& main)
    {
        // The screen's widgets sit in its cards and bars: searched at every depth.
        const std::function<const juce::Component* (const juce::Component&)> find = [&find] (const juce::Component& parent)
            -> const juce::Component* {
            for (auto* child : parent.getChildren())
            {
                if (dynamic_cast<const ks::Waveform*> (child) != nullptr)
                    return child;
                // Depth first: a child's whole subtree is searched before its next sibling, and
                // the first waveform found ends the search.
                if (auto* w = find (*child))
                    return w;
            }
            return nullptr;
        };
        const auto* waveform = find (main);
        // isVisible is the widget's own flag. It doesn't depend on the parents or on a window
        // being on screen, so this works without showing the main component.
        return waveform != nullptr && waveform->isVisible();
    }

    // The grid is shared as const, so an edit of a song has to put a new grid in its place and
    // can't alter this one.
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
    // Opening a FIFO for reading blocks until something writes to it. This one has an audio
    // extension, so only a check of the file's type keeps the add from hanging.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    ks::test::SetRig rig (data);
    auto& sets = *rig;
    // Seven entries go in and three songs come out: Alpha, Beta and Alpha again. The text file,
    // the FIFO, the missing file and the folder are skipped, while a repeated song is kept.
    sets.addSongsToSet ({ a, b, a, text, fifo, folder / "Missing.wav", folder.get() });

    // Written at once under the first free name; the file added twice is analysed once.
    ASSERT_EQ (sets.getSet().songs.size(), 3u);
    EXPECT_EQ (sets.getSet().name, "New set");
    EXPECT_EQ (sets.getSetFile(), setsFolder.getChildFile ("New set.kestrolinset").getFullPathName());
    EXPECT_EQ (readBack (sets.getSetFile()).songs.size(), 3u);
    // The message loop hasn't run since the add, so both analyses are still queued, in the order
    // the files were first given.
    EXPECT_EQ (sets.getAnalysesQueued(), juce::StringArray (a.getFullPathName(), b.getFullPathName()));
    EXPECT_TRUE (log().contains ("Set: added 3 songs")) << log();
    EXPECT_NEAR (sets.getSet().songs[0].length, 30.0, 1e-3);  // measured from the file's header

    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets.getAnalysesQueued().isEmpty(); }, 60000));
    const auto back = readBack (sets.getSetFile());
    // Songs 0 and 2 are the same file, so the single analysis of Alpha has to reach both. The
    // tempo is measured from audio, hence the tolerance of 1.5 BPM.
    for (const auto& [index, bpm] : { std::pair { 0, 120.0 }, std::pair { 1, 100.0 }, std::pair { 2, 120.0 } })
    {
        SCOPED_TRACE (index);
        const auto& song = back.songs[(size_t) index];
        ASSERT_NE (song.settings.grid, nullptr);
        EXPECT_NEAR (song.tempoAtStart(), bpm, 1.5);
        EXPECT_GE (song.settings.songStart, 0.0);
        // The shorter of the two files lasts 24 s.
        EXPECT_GT (song.length, 23.0);
    }

    // One more added to a named set: logged for one song, the strip scrolled so the add card shows.
    sets.addSongsToSet ({ b });
    // The logged number is that of this add, not the set's total, and the wording stays plural for
    // one song.
    EXPECT_TRUE (log().contains ("Set: added 1 songs"));
    EXPECT_EQ (readBack (sets.getSetFile()).songs.size(), 4u);
}

TEST_F (SetFlow, TheSongChooserOpensInTheLastSongsFolderElseTheMusicFolderElseHome)
{
    // The chooser is a real dialog, which needs a display to open on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    ks::test::SetRig rig (data);
    ks::test::forEachChooserFolderCase (folder / "chooser", [&] (const ks::test::ChooserFolderCase& c) {
        rig.songs->setRecentFiles (c.recent);
        // The strip's add button.
        rig->getView().strip.onAdd();
        // A failed ASSERT in here leaves only this lambda, not the test, so the case name is
        // printed to tell which one failed.
        ASSERT_NE (rig.chooser, nullptr) << c.name;
        ASSERT_NE (rig.chooser->getDialog(), nullptr) << c.name;
        // The file browser is nested somewhere inside the dialog, so it is searched for at every
        // depth. The lambda calls itself, which needs the named std::function type.
        const std::function<juce::FileBrowserComponent* (juce::Component&)> browser = [&] (juce::Component& in) -> juce::FileBrowserComponent* {
            if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (&in))
                return b;
            for (auto* child : in.getChildren())
                if (auto* found = browser (*child))
                    return found;
            return nullptr;
        };
        ASSERT_NE (browser (*rig.chooser->getDialog()), nullptr) << c.name;
        EXPECT_EQ (browser (*rig.chooser->getDialog())->getRoot(), c.expected) << c.name;
        // Dropped after each case, so the null check of the next one proves that a new chooser was
        // opened.
        rig.chooser.reset();
    });
}

TEST_F (SetFlow, NamesRenamesAndDeletesFollowTheFilesInTheSetsFolder)
{
    ks::test::SetRig rig (data);
    auto& sets = *rig;

    // The second call asks for a name already taken and gets the first free number after it,
    // leaving the first set's file alone.
    sets.newSet ("New set");
    sets.newSet ("New set");
    EXPECT_EQ (sets.getSet().name, "New set 2");
    EXPECT_TRUE (setsFolder.getChildFile ("New set.kestrolinset").existsAsFile());
    EXPECT_TRUE (setsFolder.getChildFile ("New set 2.kestrolinset").existsAsFile());

    // Renaming: its own name keeps the file; a name whose file another set has is refused.
    sets.newSet ("a-b");
    sets.newSet ("Gig");
    // The last field is the base name of the set's file after the rename, which is the old one
    // when the rename is refused.
    struct Case { const char* name; bool refused; const char* file; };
    // The cases run in order on one set, each starting from the name the last one left. "a/b" and
    // "a:b" differ from "a-b" as names but lead to the same file, a-b.kestrolinset, which another
    // set has, so both are refused and the file stays Gig. "a--b" leads to a file of its own and
    // is accepted.
    for (const auto& c : { Case { "Gig", false, "Gig" }, Case { "a/b", true, "Gig" }, Case { "a:b", true, "Gig" },
                           Case { "a--b", false, "a--b" }, Case { "Friday", false, "Friday" } })
    {
        SCOPED_TRACE (c.name);
        sets.renameSet (c.name);
        auto* dialog = rig.content<ks::MessageDialog>();
        EXPECT_EQ (dialog != nullptr, c.refused);
        if (dialog != nullptr)
        {
            EXPECT_EQ (dialog->title, "NAME IN USE");
            EXPECT_EQ (dialog->message, juce::String ("There is already a set called ") + c.name + ".");
            // Closes the message, so the next case's dialog check doesn't find this one.
            rig.close();
        }
        EXPECT_EQ (sets.getSetFile(), setsFolder.getChildFile (juce::String (c.file) + ".kestrolinset").getFullPathName());
        EXPECT_TRUE (juce::File (sets.getSetFile()).existsAsFile());
    }
    // A rename moves the file: the old one is gone, not left beside the new.
    EXPECT_FALSE (setsFolder.getChildFile ("Gig.kestrolinset").exists());
    EXPECT_EQ (readBack (sets.getSetFile()).name, "Friday");

    // The menu: a set file opens by its item; the pause items set the pause.
    const auto files = juce::Array<juce::File> { setsFolder.getChildFile ("New set.kestrolinset"), setsFolder.getChildFile ("a-b.kestrolinset") };
    // The result carries an index or a value: 1001 opens files[1], which is a-b, and 205 sets a
    // pause of 5.
    sets.handleSetMenuResult (1001, files);
    EXPECT_EQ (sets.getSet().name, "a-b");
    sets.handleSetMenuResult (205, files);
    EXPECT_EQ (sets.getSet().pause, 5);
    EXPECT_EQ (readBack (sets.getSetFile()).pause, 5);
    sets.handleSetMenuResult (1002, files);  // beyond the list: nothing
    EXPECT_EQ (sets.getSet().name, "a-b");

    // Deleting opens another set; deleting the last leaves a new "New set" written at once.
    sets.deleteCurrentSet (0);
    // The argument is the answer to the confirmation: 0 keeps the set, 1 deletes it.
    EXPECT_TRUE (setsFolder.getChildFile ("a-b.kestrolinset").existsAsFile());
    // Four sets exist here: New set, New set 2, a-b and Friday. The loop deletes three of them,
    // and each time a different file has to be open afterwards.
    while (setsFolder.getNumberOfChildFiles (juce::File::findFiles, "*.kestrolinset") > 1)
    {
        const auto before = sets.getSetFile();
        sets.deleteCurrentSet (1);
        EXPECT_FALSE (juce::File (before).exists());
        EXPECT_NE (sets.getSetFile(), before);
    }
    const auto last = sets.getSetFile();
    sets.deleteCurrentSet (1);
    // If the last set was New set itself, its path exists again because the replacement takes the
    // same name. A last set with any other name has to be gone.
    EXPECT_FALSE (juce::File (last).exists() && last != setsFolder.getChildFile ("New set.kestrolinset").getFullPathName());
    EXPECT_EQ (sets.getSet().name, "New set");
    EXPECT_TRUE (setsFolder.getChildFile ("New set.kestrolinset").existsAsFile());
    EXPECT_TRUE (log().contains ("Set deleted: "));
}

TEST_F (SetFlow, ADeletedSetDoesNotComeBackWhenItsLoadedSongIsStored)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.newSet ("Other");
    sets.newSet ("Doomed");
    sets.addSongsToSet ({ song });
    const auto doomed = sets.getSetFile();

    sets.playSetSong (0, false, 0.0, false);
    // The load runs in the background, and the player's edits belong to the set song only once it
    // is loaded.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets.isSetSongLoaded (0); }, 30000));
    rig.engine.player.countInBars = 2;  // a change the store would write

    sets.deleteCurrentSet (1);
    // The deleted set's song is still in the player with an unsaved change. If the set still held
    // it as current, this store would write it out again, so the delete has to clear the current
    // index to -1 first.
    rig.tickAndStore();
    EXPECT_EQ (sets.getCurrent(), -1);
    EXPECT_FALSE (juce::File (doomed).exists());
    EXPECT_EQ (sets.getSet().name, "Other");
}

TEST_F (SetFlow, OnlyTheLoadTheSetStartedCountsAsTheSetSong)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.addSongsToSet ({ song });
    // The getter is const, so the test casts that away to prepare the song. Nothing notices such a
    // write, which is why setChanged has to follow.
    auto& stored = const_cast<ks::Set&> (sets.getSet()).songs[0];
    stored.settings.grid = gridAt (90.0);
    stored.settings.countInBars = 2;
    sets.setChanged();

    // The set's own load: edits of the player are stored back.
    sets.playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.songs->isLoading() && rig.engine.player.getSong() != nullptr; }, 30000));
    EXPECT_TRUE (sets.isSetSongLoaded (0));
    // An edit made in the player, not in the set. The store has to carry it into the set's file.
    rig.engine.player.countInOn = false;
    rig.tickAndStore();
    EXPECT_FALSE (readBack (sets.getSetFile()).songs[0].settings.countInOn);

    // The same file opened again without the set (recent list, a drop): the set song is left alone.
    rig.songs->load (song, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.songs->isLoading() && rig.engine.player.getSong() != nullptr; }, 30000));
    // The path is the same as the set song's, so comparing files couldn't tell the two loads
    // apart. What counts is who started the load.
    EXPECT_FALSE (sets.isSetSongLoaded (0));
    rig.engine.player.countInBars = 1;
    rig.tickAndStore();
    // Called directly as well as through the tick: both ways have to refuse a load that isn't the
    // set's.
    sets.storeCurrentSetSong();
    const auto back = readBack (sets.getSetFile()).songs[0].settings;
    EXPECT_EQ (back.countInBars, 2);
    ASSERT_NE (back.grid, nullptr);
    // The audio runs at 120 BPM and the stored grid at 90, so a store from this load couldn't
    // leave 90 in place. The count-in works the same way: the player has 1 bar, the set keeps 2.
    EXPECT_NEAR (back.grid->getBpmAt (2.0), 90.0, 0.01);
}

TEST_F (SetFlow, BadInputGetsAMessageAndLosesNothing)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.addSongsToSet ({ song });
    // Each failed open has to leave this file as the open set.
    const auto kept = sets.getSetFile();

    // A text file named like a set, and a FIFO named like one: the message, the set stays.
    const auto fake = folder / "Fake.kestrolinset";
    fake.replaceWithText ("hello");
    const auto pipe = folder / "Pipe.kestrolinset";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    // One file can be read but isn't a set, the other can't be read without blocking. Both must
    // end in the same message.
    for (const auto& file : { fake, pipe })
    {
        sets.openSet (file);
        auto* dialog = rig.content<ks::MessageDialog>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->title, "CAN'T OPEN THE SET");
        EXPECT_EQ (dialog->message, file.getFileName() + " isn't a Kestrolin set.");
        // Takes the message down, so the second file has to bring up its own.
        rig.close();
        EXPECT_EQ (sets.getSetFile(), kept);
        EXPECT_EQ (sets.getSet().songs.size(), 1u);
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
    // Written by the set itself, so the file is valid and only the song inside it is bad.
    ASSERT_TRUE (s.writeToFile (stuckFile));
    sets.openSet (stuckFile);
    EXPECT_EQ (sets.getSet().name, "Stuck");
    EXPECT_FALSE (sets.getAnalysesQueued().contains (fifoSong.getFullPathName()));
}

TEST_F (SetFlow, AnUnwritableSetIsWrittenOnceItCanBe)
{
    // The sets folder lies under a regular file: nothing can be written there.
    const auto blocker = blockSetsFolder();

    const auto song = writeSong ("Alpha.wav", 8.0);
    {
        // Scoped so that the rig is destroyed, and its shutdown write done, before the file is
        // read again below.
        ks::test::SetRig rig (data);
        auto& sets = *rig;
        sets.addSongsToSet ({ song });
        sets.getSongEdits().setSongPause (0, 5);
        sets.getSongEdits().setSongStopAfter (0, true);
        const auto path = sets.getSetFile();
        const auto line = "Set: can't write " + path;
        // The add and both edits try to write and fail, yet the line is logged once. The two
        // positions also match when the line is absent, as both are then -1, so the next check is
        // needed too.
        EXPECT_EQ (log().indexOf (line), log().lastIndexOf (line)) << "logged once";
        EXPECT_TRUE (log().contains (line));

        // Once the folder can be made, the periodic store writes the last change.
        blocker.deleteFile();
        // No edit is made after the folder is unblocked, so this write can only come from the set
        // remembering that its last one failed.
        rig.tickAndStore();
        const auto back = readBack (path);
        ASSERT_EQ (back.songs.size(), 1u);
        EXPECT_TRUE (back.songs[0].stopAfter);
        EXPECT_EQ (back.songs[0].pauseAfter, 5);

        // Blocked again: the change before quitting is written at shutdown once it can be.
        juce::File (path).getParentDirectory().deleteRecursively();
        // The folder now exists, so it had to be deleted before a file could take its place.
        blocker.replaceWithText ("in the way");
        sets.getSongEdits().setSongStopAfter (0, false);
        // Unblocked only after the edit's write has failed and with no tick after it, so the write
        // at the rig's destruction is the one left to save the change.
        blocker.deleteFile();
    }
    const auto back = readBack (setsFolder.getChildFile ("New set.kestrolinset").getFullPathName());
    ASSERT_EQ (back.songs.size(), 1u);
    EXPECT_FALSE (back.songs[0].stopAfter);
}

TEST_F (SetFlow, PanelEditsChangeTheSongAndAreOnDisk)
{
    const auto song = writeSong ("Alpha.wav", 8.0);
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.addSongsToSet ({ song, song, song });
    // Waits for the analyses, so that a late result can't replace the grid set by hand below.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets.getAnalysesQueued().isEmpty(); }, 60000));
    auto& songs = const_cast<ks::Set&> (sets.getSet()).songs;
    songs[0].settings.grid = gridAt (100.0);
    songs[0].settings.songStart = 0.5;
    songs[0].settings.countInBars = 2;
    sets.setChanged();

    // Reads the file anew on each call, so every check below proves that the edit before it was
    // written without a tick.
    const auto disk = [&] { return readBack (sets.getSetFile()).songs[0]; };
    sets.getSongEdits().setSongCountIn (0, 0);
    EXPECT_FALSE (disk().settings.countInOn);
    EXPECT_EQ (disk().settings.countInBars, 2);  // OFF keeps the bars
    sets.getSongEdits().setSongCountIn (0, 1);
    EXPECT_TRUE (disk().settings.countInOn);
    EXPECT_EQ (disk().settings.countInBars, 1);

    // Counted before the tempo is halved. The check after the meter change therefore also shows
    // that halving and doubling give back the same number of beats.
    const auto beats = songs[0].settings.grid->beats.size();
    // A step of -1 halves the tempo, 100 to 50, and a step of 1 doubles it again.
    sets.getSongEdits().scaleSetSongTempo (0, -1);
    EXPECT_NEAR (disk().tempoAtStart(), 50.0, 0.01);
    sets.getSongEdits().scaleSetSongTempo (0, 1);
    EXPECT_NEAR (disk().tempoAtStart(), 100.0, 0.01);
    sets.getSongEdits().setSetSongBeatsPerBar (0, 6);
    EXPECT_EQ (disk().settings.grid->beatsPerBar, 6);
    // Six beats to the bar only groups the beats differently; none is added or dropped.
    EXPECT_EQ (disk().settings.grid->beats.size(), beats);
    sets.getSongEdits().shiftSetSongBarOne (0, 1);
    EXPECT_EQ (disk().settings.grid->barShift, songs[0].settings.grid->barShift);
    EXPECT_EQ (disk().settings.grid->barShift, 1);
    sets.getSongEdits().setSongPause (0, 10);
    EXPECT_EQ (disk().pauseAfter, 10);
    sets.getSongEdits().setSongPause (0, -1);
    EXPECT_EQ (disk().pauseAfter, -1);

    // The panel opens under its card, shows the song and sends its edits here.
    sets.setSetTab (true);
    sets.openSetSongPanel (0);
    auto* panel = rig.content<ks::SetSongPanel>();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (34, 180, 300, 366));
    EXPECT_EQ (panel->title, juce::String (juce::CharPointer_UTF8 ("SONG 1 \xc2\xb7 ALPHA")));
    // The third entry stands for the six beats per bar set above.
    EXPECT_EQ (panel->timeSignature.getSelectedIndex(), 2);
    // triggerClick posts the click instead of running it at once, so each click is followed by a
    // wait for its effect.
    panel->afterSong.buttons[1]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return disk().stopAfter; }, 30000));
    panel->halfButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (disk().tempoAtStart() - 50.0) < 0.01; }, 30000));
    EXPECT_EQ (panel->tempoValue, "50 BPM");
    panel->removeButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets.getSet().songs.size() == 2; }, 30000));
    EXPECT_EQ (readBack (sets.getSetFile()).songs.size(), 2u);
    // Removing the panel's song closes the panel as well, since its song no longer exists.
    EXPECT_EQ (rig.overlay.get(), nullptr);
}

TEST_F (SetFlow, RemovingAndMovingKeepTheCurrentAndPendingSongs)
{
    const auto song = writeSong ("Alpha.wav", 4.0);
    ks::test::SetRig rig (data);
    auto& sets = *rig;

    // For a removal, a is the index and b is unused. For a move, a is the old place and b the new
    // one. -1 means no song.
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
        // The index arithmetic is checked on its own first. With song 2 current, moving song 0 to
        // place 3 shifts it to 1, while moving song 2 itself to 0 takes the index along.
        const ks::SetPlace before { c.current, c.pending };
        const auto after = c.remove ? before.removed (c.a) : before.moved (c.a, c.b);
        EXPECT_EQ (after, (ks::SetPlace { c.wantCurrent, c.wantPending }));

        // The flow from the place the set's play leaves: the current song waiting to start, or not.
        sets.newSet ("Order");
        // Five copies of one file, so only the pauses set below tell the songs apart.
        sets.addSongsToSet ({ song, song, song, song, song });
        auto& songs = const_cast<ks::Set&> (sets.getSet()).songs;
        // Written straight into the set without setChanged: the remove or move that follows writes
        // the whole set and takes these values with it.
        for (int i = 0; i < 5; ++i)
            songs[(size_t) i].pauseAfter = i;  // tells the songs apart
        sets.playSetSong (c.current, c.pending >= 0, 0.0, false);
        const ks::SetPlace played { sets.getCurrent(), sets.getPending() };
        // Play can leave only the current song pending. The case with current 2 and pending 3 thus
        // runs here as 2 and 2, and its separate pending index is covered by the arithmetic above
        // alone.
        ASSERT_EQ (played, (ks::SetPlace { c.current, c.pending >= 0 ? c.current : -1 }));
        if (c.remove)
            sets.removeSetSong (c.a);
        else
            sets.moveSetSong (c.a, c.b);
        // Expected from the place that was really played, since it can differ from the one in the
        // case.
        EXPECT_EQ ((ks::SetPlace { sets.getCurrent(), sets.getPending() }), c.remove ? played.removed (c.a) : played.moved (c.a, c.b));
        const auto back = readBack (sets.getSetFile());
        EXPECT_EQ (back.songs.size(), c.remove ? 4u : 5u);
        if (! c.remove)
        {
            // The pause equals the song's old index, so finding a at place b shows that the right
            // song moved.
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

    // The drop is the screen's: the whole main component, reached only through its public parts.
    ks::MainComponent main ({ data, false });
    auto& sets = main.getSets();
    EXPECT_FALSE (sets.isSetTabShown());

    // The set wins wherever it lies in the list; the SET tab shows it.
    main.filesDropped ({ a.getFullPathName(), setOnDisk.getFullPathName() }, 0, 0);
    EXPECT_EQ (sets.getSet().name, "Dropped");
    EXPECT_TRUE (sets.isSetTabShown());
    EXPECT_TRUE (sets.getView().isVisible());
    // The SET tab takes the waveform's place on the screen.
    EXPECT_FALSE (waveformVisible (main));
    EXPECT_EQ (sets.getMenuButton().getButtonText(), "Dropped");

    // A text file named like a set: the message stays on screen, the set stays open.
    const auto fake = folder / "Fake.kestrolinset";
    fake.replaceWithText ("not a set");
    main.filesDropped ({ fake.getFullPathName() }, 0, 0);
    auto* dialog = shown<ks::MessageDialog> (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T OPEN THE SET");
    EXPECT_EQ (sets.getSet().name, "Dropped");
    main.closeOverlay();

    // On the SET tab audio files are added, anything else skipped.
    main.filesDropped ({ (folder / "readme.txt").getFullPathName(), a.getFullPathName(), b.getFullPathName() }, 0, 0);
    ASSERT_EQ (sets.getSet().songs.size(), 2u);
    // The set lies outside the sets folder, and its changes go back to the file it was opened
    // from.
    EXPECT_EQ (readBack (setOnDisk.getFullPathName()).songs.size(), 2u);

    // Back on the SONG tab an audio file is loaded, not added.
    sets.getTabs().onChange (0);
    // Calls the tab bar's handler directly, as a change of tab would.
    EXPECT_FALSE (sets.isSetTabShown());
    EXPECT_TRUE (waveformVisible (main));
    main.filesDropped ({ a.getFullPathName() }, 0, 0);
    EXPECT_EQ (sets.getSet().songs.size(), 2u);
    // Checked before the message loop runs, while the load is still under way.
    EXPECT_TRUE (main.getSongs().isLoading());
}

TEST_F (SetFlow, TheSnapshotNamesMissingSoundsOnceAndTheSetIsRestoredAtStart)
{
    const auto song = writeSong ("Alpha.wav", 4.0);
    config.getChildFile ("Velkaron/Kestrolin/Projects").createDirectory();
    // Gives the sound Clean a project file to be found by. Crunch has none, so it alone is
    // missing.
    config.getChildFile ("Velkaron/Kestrolin/Projects/Clean.kestrolin").replaceWithText ("<KESTROLIN/>");
    {
        ks::test::SetRig rig (data);
        auto& sets = *rig;
        sets.addSongsToSet ({ song, song, song });
        auto& songs = const_cast<ks::Set&> (sets.getSet()).songs;
        songs[0].sound = "Crunch";
        songs[1].sound = "Clean";
        songs[2].sound = "Crunch";
        sets.setChanged();
        // Two songs use Crunch, but it is listed once.
        EXPECT_EQ (sets.getStatus().missingSounds, juce::StringArray ("Crunch"));
        sets.setSetTab (true);
        // Turns Crunch, Clean, Crunch into Clean, Crunch, Crunch. Finding Clean first after the
        // restart shows that the move was saved.
        sets.moveSetSong (0, 2);
        // Beyond the three songs on purpose: the restore has to bring 7 down to the last index, 2.
        rig.settings->setValue ("setCur", 7);
    }
    // Reopened the way the start-up does it: the set from "setFile", the current song limited to the set.
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    // A new rig has no set until restore is called.
    EXPECT_EQ (sets.getSet().name, "");
    sets.restore();
    EXPECT_EQ (sets.getSet().name, "New set");
    ASSERT_EQ (sets.getSet().songs.size(), 3u);
    EXPECT_EQ (sets.getSet().songs[0].sound, "Clean");
    EXPECT_EQ (sets.getCurrent(), 2);
}

TEST_F (SetFlow, OpeningASetStopsTheLastSetsWorkAndNoneOfItReachesTheNewSet)
{
    // The last set analyses three long songs; the new one holds the first of them with its grid and a length of its own.
    const auto a = writeSong ("Long A.wav", 60.0), b = writeSong ("Long B.wav", 60.0), c = writeSong ("Long C.wav", 60.0);
    ks::Set last;
    last.name = "Last";
    for (const auto& f : { a, b, c })
    {
        ks::SetSong s;
        s.settings.file = f;
        last.songs.push_back (s);
    }
    ks::Set next;
    next.name = "Next";
    ks::SetSong kept;
    kept.settings.file = a;
    kept.settings.grid = gridAt (120.0);
    // The file lasts 60 s, so a length measured for the last set and applied here by its path
    // would show at once.
    kept.length = 5.0;
    next.songs.push_back (kept);
    const auto lastFile = folder / "Last.kestrolinset", nextFile = folder / "Next.kestrolinset";
    ASSERT_TRUE (last.writeToFile (lastFile));
    ASSERT_TRUE (next.writeToFile (nextFile));

    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.openSet (lastFile);
    EXPECT_EQ (sets.getAnalysesQueued().size(), 3);
    // Opened without running the message loop in between, so results of the last set may still
    // arrive later. The new song has its grid and needs no analysis, which is why the queue is
    // empty.
    sets.openSet (nextFile);
    EXPECT_TRUE (sets.getAnalysesQueued().isEmpty()) << "the last set's analyses are not the new set's";

    // Whatever the pool still held has run and posted when a job queued behind it has.
    bool behind = false;
    // The flag is set on the message thread, where the wait reads it. Posted messages keep their
    // order, so by then the results posted earlier have been handled.
    sets.addPoolJob ([&behind] { juce::MessageManager::callAsync ([&behind] { behind = true; }); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return behind; }, 120000));
    EXPECT_NEAR (sets.getSet().songs[0].length, 5.0, 1e-9);
    EXPECT_NEAR (readBack (nextFile.getFullPathName()).songs[0].length, 5.0, 1e-9);
    EXPECT_TRUE (sets.getStatus().analysing.isEmpty());
}

TEST_F (SetFlow, ASetThatCannotBeWrittenIsToldOnceAndARenameThatCannotMoveChangesNothing)
{
    // The sets folder lies under a regular file: the first write says so, the next ones only try again.
    const auto blocker = blockSetsFolder();
    const auto song = writeSong ("Alpha.wav", 8.0);
    {
        ks::test::SetRig rig (data);
        auto& sets = *rig;
        sets.addSongsToSet ({ song });
        auto* dialog = rig.content<ks::MessageDialog>();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->title, "CAN'T SAVE");
        EXPECT_EQ (dialog->message, "Kestrolin couldn't write " + sets.getSetFile());
        rig.close();
        // This write fails too, but the message has been shown, so no second dialog opens.
        sets.getSongEdits().setSongPause (0, 5);
        EXPECT_EQ (rig.overlay, nullptr) << "told once until a write succeeds";
        // The failed writes must not replace or delete the file in their way.
        EXPECT_EQ (blocker.loadFileAsString(), "in the way");
        blocker.deleteFile();
        rig.tickAndStore();
        // The edit made while the folder was blocked has to be in the file now.
        EXPECT_EQ (readBack (sets.getSetFile()).songs[0].pauseAfter, 5);
    }

    // A name whose file the system refuses (longer than a file name may be): the message, the set as it was.
    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.newSet ("Gig");
    const auto gig = sets.getSetFile();
    ASSERT_TRUE (juce::File (gig).existsAsFile());
    // The euro sign takes three bytes in UTF-8, so 100 of them make 300 bytes, above the usual
    // limit of 255 for a file name, though the name has only 100 characters.
    const auto tooLong = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")), 100);
    sets.renameSet (tooLong);
    auto* dialog = rig.content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T RENAME THE SET");
    // Only the start is compared, as the rest holds the overlong target name.
    EXPECT_TRUE (dialog->message.startsWith ("Kestrolin couldn't move " + gig + " to ")) << dialog->message;
    EXPECT_EQ (sets.getSetFile(), gig);
    EXPECT_EQ (sets.getSet().name, "Gig");
    EXPECT_EQ (readBack (gig).name, "Gig");
    // Counts files of any kind, so a leftover from the failed move would show. New set comes from
    // the first half of the test.
    EXPECT_EQ (setsFolder.getNumberOfChildFiles (juce::File::findFiles, "*"), 2) << "New set and Gig, no third";
}

TEST_F (SetFlow, SetFilesAreFoundWhateverTheLetterCaseOfTheirExtension)
{
    // The set is written before any rig exists, so the test has to make the folder itself.
    setsFolder.createDirectory();
    ks::Set other;
    other.name = "Loud";
    ASSERT_TRUE (other.writeToFile (setsFolder.getChildFile ("Loud.KESTROLINSET")));

    ks::test::SetRig rig (data);
    auto& sets = *rig;
    sets.newSet ("Doomed");
    // Loud is the only other set. A search for the lower-case extension alone would miss it and
    // start a new set instead.
    sets.deleteCurrentSet (1);
    EXPECT_EQ (sets.getSet().name, "Loud");
    // The extension is kept as it was on disk, not rewritten in lower case.
    EXPECT_EQ (sets.getSetFile(), setsFolder.getChildFile ("Loud.KESTROLINSET").getFullPathName());
}
