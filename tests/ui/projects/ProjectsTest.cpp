// Projects and the automatic session on real files in a temporary folder: the title's menu and stepping,
// saving and opening, applying a project, the missing-song dialog, and the session with its take across a
// destroyed and a new main screen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/BuiltinPlugins.h"
#include "audio/SongFixtures.h"
#include "documents/DocumentFiles.h"
#include "platform/TemporaryFiles.h"
#include "support/TakeFixtures.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/SaveDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/flows/ProjectTexts.h"
#include "support/TestPlugins.h"

namespace ks
{
// Drives a real main screen over files in a temporary folder and checks what reaches the engine,
// the log and the disk. This class reads the main screen's private parts and runs steps that the
// tests trigger by hand. A test starts a screen, acts through the session or the engine, and runs
// the message loop until loading, saving or closing has finished; then it compares. It holds a
// plain reference, so it must not be used once its main screen is gone. Tests of a restart drop
// both and build a new pair over the same folder.
class MainComponentTestAccess
{
public:
    explicit MainComponentTestAccess (MainComponent& m) : main (m) {}

    juce::String title() const { return main.statusStrip.projectButton.getButtonText(); }
    // Needs both buttons enabled, so a false result doesn't tell which of the two is off.
    bool stepButtonsEnabled() const { return main.statusStrip.previousProjectButton.isEnabled() && main.statusStrip.nextProjectButton.isEnabled(); }
    const juce::String& projectName() const { return main.getSession().getProjectName(); }
    Overlay* overlay() const { return main.overlay.get(); }
    // Null when nothing is open and also when the overlay holds another kind of content, so one
    // null check covers both presence and type.
    MessageDialog* dialog() const { return main.overlay != nullptr ? dynamic_cast<MessageDialog*> (main.overlay->getContent()) : nullptr; }
    SaveDialog* saveDialog() const { return main.overlay != nullptr ? dynamic_cast<SaveDialog*> (main.overlay->getContent()) : nullptr; }
    // Reads through the overlay without a check: call it only once an overlay is known to be open.
    juce::Rectangle<int> contentBounds() const { return main.overlay->getContent()->getBounds(); }
    AudioEngine& engine() { return main.engine; }
    bool loading() const { return main.getSongs().isLoading(); }
    float blendShown() const { return main.mixCard.blendKnob.getValue(); }
    float outputShown() const { return main.mixCard.outputKnob.getValue(); }
    const juce::StringArray& notLoaded() const { return main.getReports().getNotLoaded(); }
    PluginCatalog& catalog() { return *main.catalog; }
    bool takeSaving() const { return main.getTakes().isSessionTakeSaving(); }
    int readsPending() const { return main.getTakes().getReadsPending(); }
    const std::optional<TakeRef>& sessionTake() const { return main.getTakes().getSessionTake(); }
    // Overlays already taken off the screen but not yet destroyed. The count is 1 just after a
    // dialog is replaced from its own handler and drops to 0 once the message loop has run.
    size_t closedOverlays() const { return main.overlay.closedCount(); }
    bool includeTake() const { return main.getSession().getIncludeTake(); }

    // The start's session steps, as the constructor runs them with a device.
    void restoreAtStart()
    {
        // What the log kept about the run before this one: plug-ins it was still loading, and the
        // one it crashed in, if there was one.
        const auto& last = Log::lastRun();
        // A copy, because the id of the crashed plug-in is added to it below.
        auto skip = last.loadingIds;
        if (last.crashedInId.isNotEmpty())
            skip.addIfNotAlreadyThere (last.crashedInId);
        // The list has to be in place before the restore, because applying the session consults it
        // slot by slot. A plug-in that ended the last run would otherwise be loaded again at once.
        main.getSession().holdBackWhileApplying (skip);
        main.getSession().restore (main.getSettings().getValue ("projectName"), { getProjectsFolder(), getSetsFolder() });
        // Emptied afterwards, so that projects applied later are not held back by what happened in
        // the last run.
        main.getSession().holdBackWhileApplying ({});
    }
    void saveSession() { main.getSession().save(); }
    // Hands the handler an item id as the menu would, with the projects listed at that moment. The
    // tests use 2 for a new project and 3 for showing the folder.
    void clickTitleItem (int id) { main.getSession().handleProjectMenuResult (id, listProjects()); }

private:
    MainComponent& main;
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

const auto describe = ks::test::describeTestPlugin;

// Takes one byte from the start of each int, which on a little-endian machine is its lowest: { 9,
// 8 } gives the two bytes 09 08. Values should stay within 0 to 255, as the rest of the int is
// dropped.
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1);
    return block;
}

using ks::test::takeOver;

// Gives each test its own folder, configuration path and log. No main screen exists until the test
// calls start(), so files and markers can be laid out first.
class Projects : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv ("XDG_CONFIG_HOME", (folder / "config").getFullPathName().toRawUTF8(), 1);
        // Opened after the configuration path is set and before a main screen exists, so that what
        // the screen logs while it is built is caught too.
        openLog();
    }

    void TearDown() override
    {
        // The main screen goes first, while the log is still open and the configuration path still
        // points into the temporary folder.
        main.reset();
        ks::Log::close();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    void openLog() { ks::Log::open (folder / "logs"); }

    // Builds a main screen over the data folder, which outlives it, so a second start() after
    // quit() meets the files of the first. The last session is not applied here; tests that need
    // it call restoreAtStart().
    void start()
    {
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { data, false });
        access = std::make_unique<Access> (*main);
    }

    void quit()
    {
        // The access object refers to the main screen, so it is released before the screen.
        access.reset();
        main.reset();
    }

    // Writes a song with a steady 120 BPM beat that leaves half a second free at both ends. Tests
    // that bring a grid of 90 or 100 BPM rely on this tempo being a different one.
    juce::File writeSong (const juce::String& name, double seconds = 20.0)
    {
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, seconds - 0.5), seconds, 44100.0);
        EXPECT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        return file;
    }

    // Loading goes on while the message loop runs. Both conditions count: loading must be over,
    // and the player must hold this very file, so a song from before can't pass for the new one.
    // Returns false when the time runs out.
    bool songShown (const juce::File& file)
    {
        return runMessageLoopUntil ([&] {
            const auto song = access->engine().player.getSong();
            return ! access->loading() && song != nullptr && song->file == file;
        }, 20000);
    }

    void loadSong (const juce::File& file)
    {
        // Loads without playback settings, so loop and grid don't come from a project.
        main->getSongs().load (file, std::nullopt);
        ASSERT_TRUE (songShown (file));
    }

    // Leaves the loaded song with a take and waits for the session's copy of it.
    void recordTake (double from, double to)
    {
        // Puts a finished take into the engine instead of playing one in. A song must be loaded,
        // since the take is made to fit it.
        auto& e = access->engine();
        ASSERT_TRUE (e.take.restore (takeOver (*e.player.getSong(), from, to)));
        // The session copies the take on its own while the message loop runs. Waiting for the
        // reference alone, or for the end of saving alone, could stop too early: before a save
        // begins nothing is being saved either.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return access->sessionTake().has_value() && ! access->takeSaving(); }, 30000));
    }

    // Read afresh from the disk at each call, so a test sees lines written since its last check.
    juce::String log() const { return (folder / "logs/Kestrolin.log").loadFileAsString(); }
    juce::File projectsFolder() const { return ks::getProjectsFolder(); }

    // Declared first for two reasons: the data path below is built from it, and members are
    // destroyed in reverse order, so the folder outlasts the main screen that writes into it.
    ks::test::TempFolder folder;
    // Where the session and its take are kept. It lies below the configuration path set in SetUp.
    juce::File data = folder / "config/Velkaron/Kestrolin";
    std::unique_ptr<ks::MainComponent> main;
    std::unique_ptr<Access> access;
};

// Writes a project file directly, without the session knowing. With no second argument it holds
// the defaults, which is enough where only the name matters.
void writeProject (const juce::String& name, const ks::Project& p = {})
{
    ASSERT_TRUE (p.writeToFile (ks::projectFileFor (name)));
}

//==================================================================================================
TEST_F (Projects, StepsWrapThroughTheSavedProjectsAndTheTitleFollows)
{
    // With no projects saved, stepping must leave the empty name alone instead of picking
    // something.
    start();
    EXPECT_EQ (access->title(), "Untitled");
    EXPECT_FALSE (access->stepButtonsEnabled());
    main->getSession().stepProject (1);
    EXPECT_EQ (access->projectName(), "");

    // Written in the order B, A, so that stepping in the order A, B can't come from the order of
    // writing.
    writeProject ("B");
    writeProject ("A");
    // The files were written behind the session's back, so the title has to be told to look again
    // before its buttons come on.
    main->getSession().refreshTitle();
    EXPECT_TRUE (access->stepButtonsEnabled());

    // With A and B saved, B forward wraps to A, and A backward wraps to B. The unnamed project
    // goes forward to the first and backward to the last. Gone has no file, so a step forward from
    // it lands on the first, A.
    struct Case { const char* from; int direction; const char* to; };
    for (const auto& c : { Case { "B", 1, "A" }, Case { "B", -1, "A" }, Case { "", 1, "A" }, Case { "", -1, "B" },
                           Case { "A", -1, "B" }, Case { "Gone", 1, "A" } })
    {
        // Sets the starting name without needing a file for it; this is how "" and "Gone" become
        // the current project.
        main->getSession().applyProject ({}, c.from, true);
        main->getSession().stepProject (c.direction);
        EXPECT_EQ (access->projectName(), c.to) << c.from << " " << c.direction;
        EXPECT_EQ (access->title(), c.to);
    }
    // The last case ended on A, so stepping also stores the name that the next start will read.
    EXPECT_EQ (main->getSettings().getValue ("projectName"), "A");
}

TEST_F (Projects, NewProjectEmptiesTheSlotsAndKeepsSongAndLevels)
{
    start();
    const auto song = writeSong ("Groove.wav");
    loadSong (song);
    auto& e = access->engine();
    // A plug-in in the first slot gives the new project something to remove.
    main->getSlotRack().load (0, describe ("KsGain"), {}, false);
    // The plug-in arrives through the message loop. Without this wait the slot could be empty just
    // because loading had not finished.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return e.chain.getSlot (0).instance != nullptr; }, 30000));
    // Two different levels, 0.4 and 0.6, so the checks below would also notice blend and output
    // being swapped.
    ks::Project named;
    named.blend = 0.4f;
    named.out = 0.6f;
    main->getSession().applyProject (named, "Named", true);
    e.player.play();

    // Item 2 is the new project. The slots are checked straight afterwards without running the
    // message loop, so they have to be empty by the time the handler returns.
    access->clickTitleItem (2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (e.chain.getSlot (i).instance, nullptr);
    EXPECT_EQ (access->title(), "Untitled");
    EXPECT_FLOAT_EQ (e.blend.load(), 0.4f);
    EXPECT_FLOAT_EQ (e.volume.load(), 0.6f);
    EXPECT_EQ (e.player.getSong()->file, song);
    // Playing was asked for before the click. The wish to play must survive, so a new project
    // doesn't stop the song.
    EXPECT_TRUE (e.player.playIntent.load());
    EXPECT_TRUE (log().contains ("Applying project (unnamed)"));
}

TEST_F (Projects, ShowProjectsFolderOpensTheFolderItself)
{
    // A script named xdg-open, placed first in PATH, takes the place of the desktop's opener and
    // notes what it was asked to open.
    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto record = folder / "opened.txt";
    const auto opener = bin.getChildFile ("xdg-open");
    // Each argument goes on a line of its own and is appended. A second argument or a second call
    // would therefore add a line and fail the comparison at the end.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.getFullPathName() + "'\n", false, false, "\n");
    opener.setExecutePermission (true);
    // Kept as a copy, because the pointer from getenv may no longer hold once setenv changes the
    // variable. The old value is put back at the end for the tests that follow in this process.
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    start();
    access->clickTitleItem (3);
    // The test itself doesn't make the folder; it has to exist by the time the opener is given its
    // path.
    EXPECT_TRUE (projectsFolder().isDirectory());
    // The stand-in opener makes its file before it writes the line: the line, whole, is what counts.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return record.loadFileAsString().endsWith ("\n"); }, 30000));
    EXPECT_EQ (record.loadFileAsString().trim(), projectsFolder().getFullPathName());
    ::setenv ("PATH", path.toRawUTF8(), 1);
}

//==================================================================================================
TEST_F (Projects, SavedProjectsHoldWhatWasAskedForAndReadBack)
{
    start();
    const auto song = writeSong ("Intro Riff.wav");
    loadSong (song);
    auto& e = access->engine();
    // Loop and blend are set in the engine, not in the session, so the saved file shows that
    // saving reads them from there.
    e.player.setLoop ({ true, 2.0, 6.0 });
    e.setBlend (-0.25f);

    // A colon becomes a dash, so "a:b" is saved as "a-b". Spaces around the name are cut, so "
    // Plain " becomes "Plain". The second case also leaves the playback settings out.
    struct Case { const char* typed; bool playback; const char* file; };
    for (const auto& c : { Case { "a:b", true, "a-b" }, Case { " Plain ", false, "Plain" } })
    {
        // An older take beside the project goes when the project is saved without one.
        const auto take = ks::takeFileFor (ks::projectFileFor (c.file));
        // The folder may not exist before the first save, and the old take has to be in it
        // beforehand.
        projectsFolder().createDirectory();
        take.replaceWithText ("old take");

        // The take is asked for in both cases, but the engine holds none. The project is therefore
        // saved without one.
        ASSERT_TRUE (main->getSession().saveProject (c.typed, c.playback, true)) << c.typed;
        const auto file = projectsFolder().getChildFile (juce::String (c.file) + ".kestrolin");
        const auto read = ks::readProjectFile (file);
        ASSERT_TRUE (read.has_value()) << c.typed;
        EXPECT_EQ (read->hasPlayback, c.playback);
        EXPECT_FLOAT_EQ (read->blend, -0.25f);
        if (c.playback)
        {
            EXPECT_EQ (read->playback.file, song);
            EXPECT_TRUE (read->playback.loop);
            EXPECT_NEAR (read->playback.loopStart, 2.0, 1e-6);
            EXPECT_NEAR (read->playback.loopEnd, 6.0, 1e-6);
            EXPECT_FALSE (read->playback.take.has_value());
        }
        EXPECT_FALSE (take.exists()) << c.typed;
        // The session goes on under the cleaned name, the one the file has, and not under the
        // typed one.
        EXPECT_EQ (access->projectName(), c.file);
        EXPECT_EQ (access->title(), c.file);
        // The line has to end right after the file name. A save with a take adds "with take" there
        // and would not match. Both kinds of line ending are accepted.
        EXPECT_TRUE (log().contains ("Project saved: " + juce::String (c.file) + ".kestrolin\n")
                     || log().contains ("Project saved: " + juce::String (c.file) + ".kestrolin\r\n")) << log();
    }
    // Nothing but the documents stays in the folder.
    EXPECT_EQ (projectsFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (Projects, ATakeGoesWithTheProjectAsACopyOfTheSessionTake)
{
    start();
    const auto song = writeSong ("My riff.wav");
    loadSong (song);
    recordTake (2.0, 8.0);

    // A marker only a copy carries: the session's file is reused, not encoded again.
    const auto sessionTake = data.getChildFile ("session.take.flac");
    // recordTake() has waited for this file, so the save below finds a session copy that is up to
    // date.
    ASSERT_TRUE (sessionTake.existsAsFile());
    juce::MemoryBlock sessionBytes;
    sessionTake.loadFileAsData (sessionBytes);

    ASSERT_TRUE (main->getSession().saveProject ("My song", true, true));
    const auto projectFile = projectsFolder().getChildFile ("My song.kestrolin");
    const auto takeFile = projectsFolder().getChildFile ("My song.take.flac");
    juce::MemoryBlock takeBytes;
    takeFile.loadFileAsData (takeBytes);
    // Equal byte for byte, not merely equal in sound, which is what shows that the file was
    // copied.
    EXPECT_EQ (takeBytes, sessionBytes);
    EXPECT_TRUE (log().contains ("Project saved: My song.kestrolin with take"));

    const auto read = ks::readProjectFile (projectFile);
    ASSERT_TRUE (read.has_value() && read->playback.take.has_value());
    // The project names its take by file name alone, without a folder.
    EXPECT_EQ (read->playback.take->file, "My song.take.flac");
    EXPECT_EQ (read->playback.take->ranges, access->engine().take.getRecordedRanges());

    // The SET tab, or the take left out: no take, and the old one goes.
    main->getSets().setSetTab (true);
    ASSERT_TRUE (main->getSession().saveProject ("My song", true, true));
    EXPECT_FALSE (takeFile.exists());
    EXPECT_FALSE (ks::readProjectFile (projectFile)->playback.take.has_value());
    // Back to where a save includes the take, so that the next part can show one being written
    // again.
    main->getSets().setSetTab (false);

    // A take that changed since the session's copy is encoded afresh and still read back whole.
    auto& e = access->engine();
    // Restored directly and not through recordTake(), so the save comes before the message loop
    // has run and the session's copy still holds the old range of 2 to 8 seconds.
    ASSERT_TRUE (e.take.restore (takeOver (*e.player.getSong(), 1.0, 4.0)));
    ASSERT_TRUE (main->getSession().saveProject ("My song", true, true));
    const auto again = ks::readProjectFile (projectFile);
    ASSERT_TRUE (again.has_value() && again->playback.take.has_value());
    // Read back for the engine's sample rate and the song's length in samples, so the ranges can
    // be compared with those in the engine.
    const auto restored = ks::readTakeFile (*again->playback.take, e.sampleRate.load(), e.player.getSong()->audio.getNumSamples());
    ASSERT_TRUE (restored.has_value());
    EXPECT_EQ (restored->ranges, e.take.getRecordedRanges());
    // One project and one take: saving three times under the same name leaves no other files
    // behind.
    EXPECT_EQ (projectsFolder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (Projects, AFailedSaveSaysSoAndLeavesTheDiskAsItWas)
{
    start();
    const auto song = writeSong ("Song.wav");
    loadSong (song);
    auto& e = access->engine();
    // Fifteen seconds, long enough for the encoded take to be far larger than the limit set
    // further down.
    ASSERT_TRUE (e.take.restore (takeOver (*e.player.getSong(), 0.0, 15.0)));

    // The old pair, saved first.
    ASSERT_TRUE (main->getSession().saveProject ("Old", true, true));
    const auto projectFile = projectsFolder().getChildFile ("Old.kestrolin");
    const auto takeFile = projectsFolder().getChildFile ("Old.take.flac");
    const auto oldProject = projectFile.loadFileAsString();
    juce::MemoryBlock oldTake;
    takeFile.loadFileAsData (oldTake);
    // Guards the test itself: the old take is more than four times the 16000 bytes allowed later,
    // so a take of the same length should run into that limit.
    ASSERT_GT (oldTake.getSize(), 64000u);

    // A file size limit below the take: the take cannot be written, the project is not either.
    e.setBlend (0.5f);
    // Another range of the same length. The session's copy no longer fits, so the take has to be
    // written anew.
    ASSERT_TRUE (e.take.restore (takeOver (*e.player.getSong(), 1.0, 16.0)));
    {
        // Writing past the limit sends SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error that the save can report.
        const auto previous = ::signal (SIGXFSZ, SIG_IGN);
        rlimit before {};
        ::getrlimit (RLIMIT_FSIZE, &before);
        // Just the soft limit is lowered. The hard one stays, so the process may raise the soft
        // limit again without special rights.
        rlimit small = before;
        small.rlim_cur = 16000;
        ::setrlimit (RLIMIT_FSIZE, &small);
        // Kept in a variable and checked after the limit is lifted, so a failure report is not
        // written under the limit itself.
        const bool saved = main->getSession().saveProject ("Old", true, true);
        ::setrlimit (RLIMIT_FSIZE, &before);
        ::signal (SIGXFSZ, previous);
        EXPECT_FALSE (saved);
    }
    ASSERT_NE (access->dialog(), nullptr);
    EXPECT_EQ (access->dialog()->title, "CAN'T SAVE THE TAKE");
    EXPECT_EQ (access->dialog()->message, "Kestrolin couldn't write " + takeFile.getFullPathName() + ".");
    // The blend was changed to 0.5 after the first save, so a rewritten project would differ here.
    // Unchanged text shows that a failed take holds back the project too.
    EXPECT_EQ (projectFile.loadFileAsString(), oldProject);
    juce::MemoryBlock takeNow;
    takeFile.loadFileAsData (takeNow);
    EXPECT_EQ (takeNow, oldTake);
    // The old project and its take, and no half-written file beside them.
    EXPECT_EQ (projectsFolder().getNumberOfChildFiles (juce::File::findFiles), 2);

    // A projects folder whose parent is a regular file: "CAN'T SAVE", nothing written.
    main->closeOverlay();
    // The real data folder from before the path was changed; it must still be there at the end.
    const auto blocked = folder / "config/Velkaron/Kestrolin";
    ::setenv ("XDG_CONFIG_HOME", (folder / "plainfile").getFullPathName().toRawUTF8(), 1);
    (folder / "plainfile").replaceWithText ("not a folder");
    // A folder can't be made below a regular file, whoever runs the test, so this fails without
    // relying on file permissions.
    EXPECT_FALSE (main->getSession().saveProject ("Nowhere", false, false));
    ASSERT_NE (access->dialog(), nullptr);
    EXPECT_EQ (access->dialog()->title, "CAN'T SAVE");
    // The expected path is built after the change of environment, so it names the place the save
    // really tried.
    EXPECT_EQ (access->dialog()->message, "Kestrolin couldn't write " + ks::projectFileFor ("Nowhere").getFullPathName());
    EXPECT_EQ ((folder / "plainfile").loadFileAsString(), "not a folder");
    EXPECT_TRUE (blocked.isDirectory());
}

TEST_F (Projects, AFailedSaveFromTheDialogReplacesItWithTheMessage)
{
    start();
    // Asks for the take page, which can't be shown without a song.
    main->getSession().showSaveDialog (true);
    auto* dialog = access->saveDialog();
    ASSERT_NE (dialog, nullptr);
    // Without a song: no take values, the shorter dialog, on the PROJECT page even when asked for the take.
    EXPECT_EQ (access->contentBounds(), juce::Rectangle<int> (190, 120, 540, 262));
    EXPECT_EQ (dialog->page, 0);

    ::setenv ("XDG_CONFIG_HOME", (folder / "plainfile").getFullPathName().toRawUTF8(), 1);
    (folder / "plainfile").replaceWithText ("not a folder");
    // Calls the dialog's handler as a click would. The handler puts up the message while the
    // dialog's own function is still running, so the dialog must not be destroyed yet. The pointer
    // is not used after this call.
    dialog->onSave ("Nowhere", false, false);
    // The dialog that asked is kept until its handler has returned; the message shows in its place.
    EXPECT_EQ (access->closedOverlays(), 1u);
    ASSERT_NE (access->dialog(), nullptr);
    EXPECT_EQ (access->dialog()->title, "CAN'T SAVE");
    // Lets the waiting clean-up run; it must remove the old dialog and leave the message that
    // replaced it.
    ks::test::runMessageLoopFor (100);
    EXPECT_EQ (access->closedOverlays(), 0u);
    ASSERT_NE (access->dialog(), nullptr);
}

TEST_F (Projects, AProjectSavedWithSettingsThatCouldNotBeReadSaysSo)
{
    start();
    // An amp that failed: its settings are no longer asked for.
    auto& chain = access->engine().chain;
    // The first built-in plug-in; the name in the message below comes from it.
    const auto amp = ks::getBuiltinPluginDescriptions()[0];
    // Placed in the chain directly, so there is no loading to wait for.
    chain.setSlotPlugin (1, ks::createBuiltinPlugin (amp), amp, {});
    // Marks the failure by hand instead of causing one. Saving looks at this mark to decide
    // whether the plug-in can still be asked.
    chain.getSlot (1).failed = true;

    main->getSession().showSaveDialog (false);
    ASSERT_NE (access->saveDialog(), nullptr);
    access->saveDialog()->onSave ("Failed amp", false, false);
    // The missing settings don't stop the save: the file is written first and the message comes on
    // top.
    EXPECT_TRUE (ks::projectFileFor ("Failed amp").existsAsFile());
    ASSERT_NE (access->dialog(), nullptr);
    EXPECT_EQ (access->dialog()->title, "PROJECT SAVED");
    EXPECT_EQ (access->dialog()->message, "Kestrolin saved Failed amp.kestrolin. Tovarin couldn't give its current settings "
                                          "after it failed: the last settings Kestrolin read from it are kept.");
    ks::test::runMessageLoopFor (100);
    EXPECT_NE (access->dialog(), nullptr) << "the message was closed with the dialog it replaced";

    // A plug-in that gives its settings: the dialog closes without a word.
    main->closeOverlay();
    // The same plug-in with the mark taken off, so this is the one difference from the first save.
    chain.getSlot (1).failed = false;
    main->getSession().showSaveDialog (false);
    ASSERT_NE (access->saveDialog(), nullptr);
    access->saveDialog()->onSave ("Working amp", false, false);
    // The dialog closes through the message loop, not within its handler, so its disappearance has
    // to be waited for.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return access->overlay() == nullptr; }, 10000));
    EXPECT_TRUE (ks::projectFileFor ("Working amp").existsAsFile());
}

TEST_F (Projects, TheDialogDescribesThePracticeSettings)
{
    struct Case { bool loop; double start, end; double bpm; bool countIn; int bars; const char* text; };
    // The second case drops the loop because its end lies before its start, and drops the tempo
    // because there is no grid; its 2 bars are ignored with the count-in off. Halves round to the
    // even number: 120.5 gives 120 and 121.5 gives 122. One bar is singular, two are plural.
    const Case cases[] = {
        { true, 12.0, 34.0, 120.0, true, 1, "Intro Riff.wav, loop 0:12 \xe2\x80\x93 0:34, 120 BPM, count-in 1 bar" },
        { true, 34.0, 12.0, 0.0, false, 2, "Intro Riff.wav, count-in off" },
        { false, 12.0, 34.0, 120.5, true, 2, "Intro Riff.wav, 120 BPM, count-in 2 bars" },
        { false, 0.0, 0.0, 121.5, true, 1, "Intro Riff.wav, 122 BPM, count-in 1 bar" },
    };
    for (const auto& c : cases)
    {
        // Stays empty for a tempo of 0, and a null pointer is then passed to stand for a song
        // without a grid.
        std::optional<ks::BeatGrid> grid;
        if (c.bpm > 0.0)
            grid = ks::BeatGrid::makeConstant (c.bpm, 0.0, 60.0, 4);
        // The expected text is read explicitly as UTF-8, because the dash between the loop times
        // takes several bytes.
        EXPECT_EQ (ks::describePlayback ("Intro Riff.wav", c.loop, c.start, c.end, grid ? &*grid : nullptr, 0.0, c.countIn, c.bars),
                   juce::String (juce::CharPointer_UTF8 (c.text)));
    }
}

TEST_F (Projects, SavingWithTheTakeSwitchedOffIsRemembered)
{
    start();
    loadSong (writeSong ("Song.wav"));
    auto& e = access->engine();
    ASSERT_TRUE (e.take.restore (takeOver (*e.player.getSong(), 0.0, 3.0)));
    main->getSession().showSaveDialog (false);
    ASSERT_NE (access->saveDialog(), nullptr);
    // Taller than the 262 of the dialog without a song.
    EXPECT_EQ (access->contentBounds().getHeight(), 288);
    // Playback on and take off; the last argument is the choice that has to be remembered.
    access->saveDialog()->onSave ("Song", true, false);
    EXPECT_FALSE (access->includeTake());
    main->getSettings().saveIfNeeded();
    // Falls back to true, so a value that was never stored fails the check instead of passing as
    // false.
    EXPECT_FALSE (main->getSettings().getBoolValue ("includeTake", true));
    EXPECT_FALSE (projectsFolder().getChildFile ("Song.take.flac").exists());
}

//==================================================================================================
TEST_F (Projects, WhatIsNotAProjectCannotBeOpenedAndChangesNothing)
{
    start();
    projectsFolder().createDirectory();
    // Carries the project extension, so its content is what has to be turned down.
    const auto text = projectsFolder().getChildFile ("Notes.kestrolin");
    text.replaceWithText ("just some words");
    // A named pipe. Opening one to read normally waits for a writer, so code that didn't check the
    // kind of file first could hang here.
    const auto fifo = projectsFolder().getChildFile ("Pipe.kestrolin");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto missing = projectsFolder().getChildFile ("Gone.kestrolin");

    // Gives the session a name that a failed opening could wrongly replace.
    main->getSession().applyProject ({}, "Kept", true);
    for (const auto& f : { text, fifo, missing })
    {
        // The message from the round before is still open, so each failure also has to replace an
        // overlay.
        main->getSession().openProject (f);
        ASSERT_NE (access->dialog(), nullptr) << f.getFileName();
        EXPECT_EQ (access->dialog()->title, "CAN'T OPEN THE PROJECT");
        EXPECT_EQ (access->dialog()->message, f.getFileName() + " isn't a Kestrolin project.");
        EXPECT_EQ (access->projectName(), "Kept");
    }
}

TEST_F (Projects, AProjectSetsLevelsRoutingAndItsSongWithItsSettings)
{
    start();
    const auto song = writeSong ("Verse.wav");
    ks::Project p;
    p.blend = 0.3f;
    // Above what the knob shows: the engine gets 2.0 while the knob stands at its end, 1.0.
    p.out = 2.0f;
    p.hasInputFirst = true;
    p.inputFirst = 3;
    p.inputStereo = true;
    p.hasPlayback = true;
    p.playback.file = song;
    p.playback.loop = true;
    p.playback.loopStart = 4.0;
    p.playback.loopEnd = 8.0;
    // 100 BPM against the 120 of the audio, so the check below can tell the project's grid from
    // one found in the song.
    p.playback.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (100.0, 0.0, 20.0, 4));
    writeProject ("Verse", p);

    main->getSession().openProject (ks::projectFileFor ("Verse"));
    // Loop and grid come with the song, so they are read after it has arrived.
    ASSERT_TRUE (songShown (song));
    auto& e = access->engine();
    EXPECT_FLOAT_EQ (e.volume.load(), 2.0f);
    EXPECT_FLOAT_EQ (access->outputShown(), 1.0f);
    EXPECT_FLOAT_EQ (access->blendShown(), 0.3f);
    EXPECT_EQ (e.getInputChannels().first, 0);  // no device: the routing stays
    EXPECT_EQ (e.player.getLoop(), (ks::SongPlayer::LoopRange { true, 4.0, 8.0 }));
    ASSERT_NE (e.player.getBeatGrid(), nullptr);
    EXPECT_NEAR (e.player.getBeatGrid()->getBpmAt (5.0), 100.0, 0.01);
    EXPECT_EQ (access->title(), "Verse");
    EXPECT_EQ (main->getSettings().getValue ("projectName"), "Verse");
    // The timer may have saved the session already, before or after the song came: either the change still
    // waits for it, or the saved session holds the project's song.
    const auto saved = ks::readProjectFile (data.getChildFile ("session.kestrolin"));
    EXPECT_TRUE (main->getSession().hasChanges() || (saved.has_value() && saved->hasPlayback && saved->playback.file == song));
}

TEST_F (Projects, AMissingSongAsksWhereItIsAndLocateLoadsTheChosenFileWithTheSettings)
{
    start();
    const auto moved = writeSong ("Moved.wav");
    // Exists on the disk but is no regular file, so a check for mere existence would not be
    // enough.
    auto fifo = folder / "Pipe.wav";
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    // Three ways for a song to be missing: no such file, a pipe, and a folder.
    for (const auto& missing : { folder / "Old/Moved.wav", fifo, folder.get() })
    {
        ks::Project p;
        p.hasPlayback = true;
        p.playback.file = missing;
        p.playback.loop = true;
        p.playback.loopStart = 3.0;
        p.playback.loopEnd = 5.0;
        p.playback.bpm = 90.0;

        // Quietly (the restore at start) nothing is asked and the song stays.
        main->getSession().applyProject (p, "Quiet", true);
        EXPECT_EQ (access->overlay(), nullptr);

        // The last argument is now false, so the user is asked.
        main->getSession().applyProject (p, "Asked", false);
        ASSERT_NE (access->dialog(), nullptr) << missing.getFullPathName();
        EXPECT_EQ (access->dialog()->title, "WHERE IS THE AUDIO FILE?");
        EXPECT_EQ (access->dialog()->message, "Kestrolin can't find " + missing.getFileName() + ". It used to be in "
                                              + missing.getParentDirectory().getFullPathName() + ".");
        EXPECT_EQ (access->contentBounds(), juce::Rectangle<int> (230, 150, 460, 200));
        EXPECT_EQ (access->engine().player.getSong(), nullptr);

        // SKIP closes it and loads nothing.
        access->dialog()->onResult (0);
        // The dialog closes a little later, through the message loop.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return access->overlay() == nullptr; }));
        EXPECT_EQ (access->engine().player.getSong(), nullptr);
        // Skipping the song doesn't undo the rest: the project stays applied under its name.
        EXPECT_EQ (access->projectName(), "Asked");
    }

    ks::PlaybackSettings settings;
    // Still the old path. The file to load is passed separately, and the settings bring loop and
    // tempo.
    settings.file = folder / "Old/Moved.wav";
    settings.loop = true;
    settings.loopStart = 3.0;
    settings.loopEnd = 5.0;
    // Differs from the song's 120 BPM, so the grid checked below must come from these settings.
    settings.bpm = 90.0;
    main->getSession().loadRelocatedSong (moved, settings);
    ASSERT_TRUE (songShown (moved));
    auto& e = access->engine();
    EXPECT_EQ (e.player.getLoop(), (ks::SongPlayer::LoopRange { true, 3.0, 5.0 }));
    ASSERT_NE (e.player.getBeatGrid(), nullptr);
    EXPECT_NEAR (e.player.getBeatGrid()->getBpmAt (4.0), 90.0, 0.01);
}

TEST_F (Projects, PluginsAreLoadedHeldBackOrKeptAsMissingWithTheirStates)
{
    start();
    auto& catalog = access->catalog();
    const auto gain = describe ("KsGain");
    const auto programs = describe ("KsPrograms");
    // Stops here if the test plug-ins were not found, since the checks below would mean nothing
    // without them.
    ASSERT_TRUE (gain.fileOrIdentifier.isNotEmpty() && programs.fileOrIdentifier.isNotEmpty());
    // Makes the two plug-ins known to the catalog; the one made up below is left out on purpose.
    catalog.visible.push_back (gain);
    catalog.visible.push_back (programs);

    juce::PluginDescription notInstalled = gain;
    notInstalled.name = "Nowhere";
    notInstalled.fileOrIdentifier = "/nowhere/Nowhere.vst3";
    // Both ids are changed along with name and path, so it can't be taken for the KsGain it was
    // copied from.
    notInstalled.uniqueId = notInstalled.deprecatedUid = 4242;

    ks::Project p;
    // The fields are: slot in use, description, saved state, bypass. Slot index 2 is left empty to
    // show that nothing happens to it.
    p.slots[0] = { true, gain, {}, false };
    p.slots[1] = { true, programs, bytes ({ 1, 2, 3 }), true };
    p.slots[3] = { true, notInstalled, bytes ({ 9, 8 }), true };
    // Set before applying, because the list is read while the slots are filled.
    main->getSession().holdBackWhileApplying ({ programs.createIdentifierString() });

    main->getSession().applyProject (p, "Rig", true);
    auto& chain = access->engine().chain;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return chain.getSlot (0).instance != nullptr; }, 30000));
    EXPECT_EQ (chain.getSlot (1).instance, nullptr);
    // Held back is kept apart from not installed: the first has a reason in loadError, the second
    // has notLoaded set.
    EXPECT_EQ (chain.getSlot (1).loadError, ks::kNotLoadedAfterHang);
    EXPECT_FALSE (chain.getSlot (1).notLoaded);
    EXPECT_TRUE (chain.getSlot (1).bypassed.load());
    // The log counts slots from 1, so index 1 appears as Slot 2.
    EXPECT_TRUE (log().contains ("Slot 2: not loading KsPrograms (last run ended while loading it)")) << log();
    // Just the held-back plug-in is listed; the one that isn't installed is not.
    EXPECT_EQ (access->notLoaded(), juce::StringArray ("KsPrograms"));
    EXPECT_TRUE (chain.getSlot (3).notLoaded);
    EXPECT_TRUE (chain.getSlot (3).bypassed.load());
    EXPECT_EQ (chain.getSlot (2).instance, nullptr);
    EXPECT_FALSE (chain.getSlot (2).notLoaded);

    // The held-back and the missing slot keep their states through the next session.
    access->saveSession();
    const auto session = ks::readProjectFile (data.getChildFile ("session.kestrolin"));
    ASSERT_TRUE (session.has_value());
    // Neither plug-in ran, so these bytes can't have been asked from one. They have to be carried
    // over from the project.
    EXPECT_EQ (session->slots[1].state, bytes ({ 1, 2, 3 }));
    EXPECT_TRUE (session->slots[1].bypass);
    EXPECT_EQ (session->slots[3].state, bytes ({ 9, 8 }));
    EXPECT_EQ (session->slots[3].description.name, "Nowhere");
    EXPECT_FALSE (session->slots[2].hasPlugin);
    EXPECT_TRUE (session->slots[0].hasPlugin);
}

//==================================================================================================
TEST_F (Projects, TheSessionComesBackAtTheNextStartWithItsTake)
{
    const auto song = writeSong ("Practice.wav");
    std::vector<std::pair<int64_t, int64_t>> ranges;
    {
        start();
        loadSong (song);
        auto& e = access->engine();
        e.player.setLoop ({ true, 5.0, 9.0 });
        e.setBlend (0.5f);
        // This project has no playback part, so the loaded song and its loop stay as they are
        // while name and levels change.
        main->getSession().applyProject (ks::Project { .blend = 0.5f, .out = 0.5f }, "Gig", true);
        // Stores the project's name, which the restore after the restart reads from the settings.
        main->saveSettings();
        recordTake (6.0, 8.5);
        // Kept outside the block for comparison, since the engine it comes from is destroyed with
        // the first main screen.
        ranges = e.take.getRecordedRanges();

        // The session named the new take as soon as its file was in place.
        const auto session = ks::readProjectFile (data.getChildFile ("session.kestrolin"));
        ASSERT_TRUE (session.has_value() && session->playback.take.has_value());
        EXPECT_EQ (session->playback.take->ranges, ranges);
        EXPECT_EQ (session->playback.take->file, "session.take.flac");
        quit();
    }

    start();
    access->restoreAtStart();
    ASSERT_TRUE (songShown (song));
    // The take is read separately from the song and can arrive after it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return access->readsPending() == 0; }, 30000));
    auto& e = access->engine();
    EXPECT_TRUE (log().contains ("Restoring last session"));
    EXPECT_TRUE (log().contains ("Take restored")) << log();
    EXPECT_EQ (e.take.getRecordedRanges(), ranges);
    EXPECT_EQ (e.player.getLoop(), (ks::SongPlayer::LoopRange { true, 5.0, 9.0 }));
    EXPECT_FLOAT_EQ (e.volume.load(), 0.5f);
    EXPECT_EQ (access->title(), "Gig");
    // The restored take is not written again.
    ks::test::runMessageLoopFor (800);
    EXPECT_FALSE (access->takeSaving());
    quit();

    // Without its take file the song still comes back.
    data.getChildFile ("session.take.flac").deleteFile();
    start();
    access->restoreAtStart();
    ASSERT_TRUE (songShown (song));
    EXPECT_TRUE (log().contains ("Take not found: session.take.flac"));
    EXPECT_TRUE (access->engine().take.getRecordedRanges().empty());
}

TEST_F (Projects, ClearingTheTakeRemovesTheSessionTake)
{
    start();
    loadSong (writeSong ("Song.wav"));
    recordTake (1.0, 3.0);
    const auto file = data.getChildFile ("session.take.flac");
    ASSERT_TRUE (file.existsAsFile());
    access->engine().take.clear();
    // The session notices the cleared take through the message loop. Once it has dropped its
    // reference, the file must be gone as well.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! access->sessionTake().has_value(); }, 30000));
    EXPECT_FALSE (file.exists());
    // Either the change still waits to be saved or the saved session names no take. The file is
    // read only in the second case.
    EXPECT_TRUE (main->getSession().hasChanges() || ! ks::readProjectFile (data.getChildFile ("session.kestrolin"))->playback.take.has_value());
}

TEST_F (Projects, ASessionThatCannotBeWrittenStaysDirtyAndIsLoggedOnce)
{
    start();
    const auto file = data.getChildFile ("session.kestrolin");
    file.deleteFile();
    // A folder in the session's place makes writing the file fail.
    ASSERT_TRUE (file.createDirectory());
    main->getSession().markChanged();
    access->saveSession();
    access->saveSession();
    EXPECT_TRUE (main->getSession().hasChanges());
    // Equal first and last positions mean no more than one such line. Both would also be -1 with
    // no line at all, which the check after this one rules out.
    EXPECT_EQ (log().indexOf ("Session: can't write " + file.getFullPathName()),
               log().lastIndexOf ("Session: can't write " + file.getFullPathName()));
    EXPECT_TRUE (log().contains ("Session: can't write " + file.getFullPathName()));

    file.deleteRecursively();
    // Nothing is marked as changed again: the failed saves left the mark in place, and that alone
    // must make this one write.
    access->saveSession();
    EXPECT_FALSE (main->getSession().hasChanges());
    EXPECT_TRUE (ks::readProjectFile (file).has_value());
}

TEST_F (Projects, TheStartRemovesWhatKilledWritesLeftBehind)
{
    start();
    projectsFolder().createDirectory();
    const auto sets = ks::getSetsFolder();
    sets.createDirectory();
    // Document names followed by .part, with or without more characters. Each is put into all
    // three folders, so cleaning just the folder where a name belongs would not be enough.
    const juce::StringArray leftovers { "My song.kestrolin.part", "My song.kestrolin.part2", "session.take.flac.part7f3a",
                                        "Gig.kestrolinset.part", "session.kestrolin.part1c" };
    // Names close to the leftovers that must stay: finished documents, .part after something that
    // is no document, and a longer word that merely begins with part.
    const juce::StringArray kept { "My song.kestrolin", "notes.part", "Song.take.flac", "a.kestrolin.partial", "x.wav.part" };
    for (const auto& name : leftovers)
        for (const auto& f : { data, projectsFolder(), sets })
            f.getChildFile (name).replaceWithText ("x");
    for (const auto& name : kept)
        projectsFolder().getChildFile (name).replaceWithText ("x");

    // Cleaning is part of the restore; building the main screen earlier came before these files
    // were there.
    access->restoreAtStart();
    for (const auto& name : leftovers)
        for (const auto& f : { data, projectsFolder(), sets })
            EXPECT_FALSE (f.getChildFile (name).exists()) << f.getChildFile (name).getFullPathName();
    for (const auto& name : kept)
        EXPECT_TRUE (projectsFolder().getChildFile (name).exists()) << name;
}

//==================================================================================================
class HeldBack : public Projects, public ::testing::WithParamInterface<bool>
{
};

// Runs once for each way the last run could end: false for dying while loading the plug-in, true
// for crashing in it later.
TEST_P (HeldBack, APluginTheLastRunDiedInIsNamedAndHeldBack)
{
    const bool crashed = GetParam();
    const auto gain = describe ("KsGain");
    // SetUp has already opened a log. It is closed here, so the markers can be laid out and then
    // found when it is opened again.
    ks::Log::close();
    // The markers a run leaves when it dies loading a plug-in or crashing in one.
    const auto logs = folder / "logs";
    logs.createDirectory();
    // An empty marker is enough: its presence says that the last run didn't end properly.
    logs.getChildFile ("running").replaceWithText ("");
    // Identifier, a tab, then the name; the file's name tells which way the run ended.
    logs.getChildFile (crashed ? "crashed-in" : "loading").replaceWithText (gain.createIdentifierString() + "\t" + gain.name);
    openLog();

    ks::Project session;
    session.slots[2] = { true, gain, bytes ({ 5, 6 }), true };
    // Written before the main screen exists, as a run before this one would have left it.
    ASSERT_TRUE (session.writeToFile (data.getChildFile ("session.kestrolin")));

    start();
    // The plug-in counts as installed, so the slot stays empty because of the last run and not
    // because the plug-in is missing.
    access->catalog().visible.push_back (gain);
    access->restoreAtStart();
    auto& s = access->engine().chain.getSlot (2);
    EXPECT_EQ (s.instance, nullptr);
    // The reason kept in the slot depends on how the run ended.
    EXPECT_EQ (s.loadError, crashed ? ks::kNotLoadedAfterCrash : ks::kNotLoadedAfterHang);
    EXPECT_TRUE (log().contains (crashed ? "Slot 3: not loading KsGain (last run crashed in it)"
                                         : "Slot 3: not loading KsGain (last run ended while loading it)")) << log();
    // restoreAtStart() has emptied the list again, so the hold lasts for this one restore.
    EXPECT_TRUE (main->getSession().getHoldBack().isEmpty());
    // The state from the session stays with the slot, though the plug-in was not loaded.
    EXPECT_EQ (s.savedState, bytes ({ 5, 6 }));
}

INSTANTIATE_TEST_SUITE_P (Projects, HeldBack, ::testing::Values (false, true));
} // namespace
