/*
 * Checks how the session flow writes, restores and names sessions and projects, using real files
 * in a temporary folder. The fixture plays the rest of the app: a save takes its content from the
 * fixture's fields through callbacks, and what the flow applies or tells the user lands in
 * vectors. Results are then read back from disk with readProjectFile, or from the log's text. The
 * log is opened before the flow exists and closed after it is gone. Time is passed to tick as an
 * argument, so no test waits.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/TemporaryFiles.h"
#include "support/MessageLoop.h"
#include "ui/flows/SessionFlow.h"

namespace
{
// A take reference as a one-second recording at the start of a ten-second song leaves it.
ks::TakeRef takeNamed (const juce::File& file)
{
    ks::TakeRef ref;
    ref.file = file.getFileName();
    ref.path = file.getFullPathName();
    ref.rate = 48000.0;
    // Lengths and ranges count samples: 480000 / 48000 is the ten seconds of song, and the range 0
    // to 48000 the one second recorded.
    ref.songLength = 480000;
    ref.ranges = { { 0, 48000 } };
    return ref;
}

// The session flow over a data folder of its own, its callbacks written down.
struct SessionFlowTest : ::testing::Test
{
    ks::test::TempFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in the order
    // of declaration.
    juce::File data = folder / "data";
    // What the capture callback returns. Changing it alters nothing on disk until the next save
    // that succeeds.
    ks::Project current;
    std::optional<ks::TakeRef> take;
    std::vector<std::pair<ks::Project, juce::String>> applied;
    int captures = 0;
    juce::StringArray unread;
    std::vector<std::pair<juce::String, juce::String>> messages;
    std::unique_ptr<ks::SessionFlow> session;

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        data.createDirectory();
        current.blend = 0.25f;
        current.out = 0.5f;
        makeSession (true);
    }

    void TearDown() override
    {
        // The callbacks hold this fixture's address and the flow writes to the log, so the flow
        // goes before either of them.
        session.reset();
        ks::Log::close();
    }

    // Replaces the flow but keeps the data folder, the log and everything recorded so far.
    // audioEnabled is copied into its callback and stays fixed for that flow's life; the other
    // callbacks read the fixture's fields when they are called.
    void makeSession (bool audioEnabled)
    {
        ks::SessionFlow::Callbacks c;
        c.capture = [this] (bool) { ++captures; return current; };
        c.sessionTake = [this] { return take; };
        c.apply = [this] (const ks::Project& p, const juce::String& name) { applied.emplace_back (p, name); };
        c.audioEnabled = [audioEnabled] { return audioEnabled; };
        c.unreadStates = [this] { return unread; };
        c.showMessage = [this] (const juce::String& title, const juce::String& text) { messages.emplace_back (title, text); };
        session = std::make_unique<ks::SessionFlow> (data, c);
    }

    // Reads the whole log since SetUp, so a line from an earlier step of the same test is still in
    // it and counts as an occurrence.
    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }
};
} // namespace

TEST_F (SessionFlowTest, AChangeIsWrittenByTheTick15SecondsAfterTheLastWrite)
{
    const auto file = session->getSessionFile();
    // A minute ahead would be long past due, so only the missing change can keep the file from
    // being written.
    session->tick (juce::Time::getMillisecondCounterHiRes() + 60000.0);
    EXPECT_FALSE (file.exists());  // nothing changed

    session->markChanged();
    session->save();
    EXPECT_FALSE (session->hasChanges());
    ASSERT_TRUE (file.existsAsFile());
    // Read after the save returned, so written + 15001 is more than 15 s after the write itself,
    // however long that took.
    const auto written = juce::Time::getMillisecondCounterHiRes();

    current.blend = -0.5f;
    session->markChanged();
    session->tick (written + 1000.0);
    EXPECT_TRUE (session->hasChanges());
    // The tick at one second left the file alone: it still holds 0.25 while the flow's source
    // already says -0.5.
    EXPECT_FLOAT_EQ (ks::readProjectFile (file)->blend, 0.25f);

    session->tick (written + 15001.0);
    EXPECT_FALSE (session->hasChanges());
    EXPECT_FLOAT_EQ (ks::readProjectFile (file)->blend, -0.5f);
}

TEST_F (SessionFlowTest, ASessionThatCannotBeWrittenStaysChangedAndIsLoggedOnce)
{
    const auto file = session->getSessionFile();
    // A directory where the session file belongs makes the write fail without touching any
    // permissions.
    ASSERT_TRUE (file.createDirectory());
    session->markChanged();
    session->save();
    session->save();
    EXPECT_TRUE (session->hasChanges());
    const auto line = "Session: can't write " + file.getFullPathName();
    EXPECT_TRUE (log().contains (line));
    // First and last position agree when the line occurs once. They would also agree at -1 with no
    // line at all, which the check above rules out.
    EXPECT_EQ (log().indexOf (line), log().lastIndexOf (line));

    file.deleteRecursively();
    // No new markChanged is needed: the failed saves kept the change pending.
    session->save();
    EXPECT_FALSE (session->hasChanges());
    EXPECT_TRUE (ks::readProjectFile (file).has_value());
}

TEST_F (SessionFlowTest, ASessionThatCannotBeWrittenIsToldOnceAndNoSaveBeforeIsClaimed)
{
    const auto file = session->getSessionFile();
    ASSERT_TRUE (file.createDirectory());
    session->markChanged();
    EXPECT_FALSE (session->save());
    EXPECT_FALSE (session->saveBefore ("loading a plugin"));
    // The third failure in a row, this time by way of the tick. All three together give the single
    // message checked next.
    session->tick (juce::Time::getMillisecondCounterHiRes() + 60000.0);
    ASSERT_EQ (messages.size(), 1u);
    EXPECT_EQ (messages[0].first, "CAN'T SAVE THE SESSION");
    EXPECT_EQ (messages[0].second, "Kestrolin couldn't write " + file.getFullPathName()
                                       + ". The session saved before stays as it was; Kestrolin tries again with your next change.");
    EXPECT_FALSE (log().contains ("Session saved before loading a plugin")) << log();
    // Nothing was put beside it, and what stood there stays.
    EXPECT_TRUE (file.isDirectory());
    // Counts files only, so the directory standing in for the session is left out, and a temporary
    // left by a failed write would show.
    EXPECT_EQ (data.getNumberOfChildFiles (juce::File::findFiles), 0);

    // Once a write has succeeded, the next failure is told again; the quit's save tells no one.
    file.deleteRecursively();
    EXPECT_TRUE (session->save());
    ASSERT_TRUE (file.deleteFile() && file.createDirectory());
    // With false the failure is returned but not shown, and it doesn't use up the message: the
    // plain save after it still tells.
    EXPECT_FALSE (session->save (false));
    EXPECT_EQ (messages.size(), 1u);
    EXPECT_FALSE (session->save());
    EXPECT_EQ (messages.size(), 2u);
}

TEST_F (SessionFlowTest, ASessionSavedWithSettingsThatCouldNotBeReadSaysSoInTheLogOncePerPlugIn)
{
    unread = { "KsGain" };
    ASSERT_TRUE (session->save());
    // The same plug-in is unread as in the save before, so no second line is logged, though this
    // save comes by another way.
    ASSERT_TRUE (session->saveBefore ("changing a preset"));
    unread = { "KsGain", "Tovarin" };
    ASSERT_TRUE (session->save());
    unread.clear();
    ASSERT_TRUE (session->save());
    const auto one = "Session saved: KsGain couldn't give its current settings after it failed: the last settings "
                     "Kestrolin read from it are kept.";
    const auto two = "Session saved: KsGain and Tovarin couldn't give their current settings after they failed: the "
                     "last settings Kestrolin read from them are kept.";
    EXPECT_TRUE (log().contains (one)) << log();
    // The longer line can't be mistaken for this one: after "KsGain" it goes on with "and", not
    // "couldn't".
    EXPECT_EQ (log().indexOf (one), log().lastIndexOf (one));
    EXPECT_TRUE (log().contains (two)) << log();
    EXPECT_TRUE (messages.empty());
    // The wording is a static function of the names alone: commas between them, "and" before the
    // last, and the plural from two names on.
    EXPECT_EQ (ks::SessionFlow::unreadStatesNote ({ "A", "B", "C" }),
               "A, B and C couldn't give their current settings after they failed: the last settings Kestrolin read from "
               "them are kept.");
}

TEST_F (SessionFlowTest, TheSavesBeforeARiskyCallWaitForAProjectToBeAppliedAndNeedAudio)
{
    struct Case { bool audio, applying, saved; };
    for (const auto c : { Case { true, false, true }, Case { true, true, false }, Case { false, false, false } })
    {
        SCOPED_TRACE (juce::String ((int) c.audio) + " " + juce::String ((int) c.applying));
        // Removes what the case before wrote, so a file found at the end comes from this case.
        session->getSessionFile().deleteFile();
        makeSession (c.audio);
        {
            // Applying marks the flow as busy for as long as the object lives. The optional lets
            // one block serve both kinds of case, and the block's end clears the mark before the
            // check after it.
            std::optional<ks::SessionFlow::Applying> applying;
            if (c.applying)
                applying.emplace (*session);
            EXPECT_EQ (session->isApplying(), c.applying);
            session->saveBefore ("loading a plugin");
        }
        EXPECT_FALSE (session->isApplying());
        EXPECT_EQ (session->getSessionFile().existsAsFile(), c.saved);
    }
    // Only the first case writes, so the two that are held back must not add a line claiming a
    // save.
    EXPECT_EQ (log().indexOf ("Session saved before loading a plugin"), log().lastIndexOf ("Session saved before loading a plugin"));
}

TEST_F (SessionFlowTest, TheSessionNamesItsTakeOnlyWithTheSong)
{
    take = takeNamed (data.getChildFile ("session.take.flac"));

    // save writes even without markChanged. The callback offers a take here, but hasPlayback is
    // not set, so the file names none.
    session->save();
    EXPECT_FALSE (ks::readProjectFile (session->getSessionFile())->playback.take.has_value());

    current.hasPlayback = true;
    current.playback.file = folder / "Song.wav";
    session->save();
    const auto read = ks::readProjectFile (session->getSessionFile());
    ASSERT_TRUE (read.has_value());
    ASSERT_TRUE (read->playback.take.has_value());
    EXPECT_EQ (read->playback.take->file, "session.take.flac");
}

TEST_F (SessionFlowTest, RestoringAppliesTheSessionUnderItsNameAndAnythingElseNothing)
{
    session->restore ("Verse", {});
    EXPECT_TRUE (applied.empty());  // no session yet

    ASSERT_TRUE (session->getSessionFile().replaceWithText ("<not a project"));
    session->restore ("Verse", {});
    EXPECT_TRUE (applied.empty());

    // Overwrites the unreadable text with a proper session, so the same restore call now has
    // something to apply.
    session->save();
    session->restore ("Verse", {});
    ASSERT_EQ (applied.size(), 1u);
    EXPECT_EQ (applied[0].second, "Verse");
    EXPECT_FLOAT_EQ (applied[0].first.blend, 0.25f);
    EXPECT_TRUE (log().contains ("Restoring last session"));

    // The session read ahead for the start's song is what the restore applies, unless the file changed
    // in between: then the file as it is now.
    const auto file = session->getSessionFile();
    current.hasPlayback = true;
    current.playback.file = folder / "Song.wav";
    ASSERT_TRUE ((folder / "Song.wav").replaceWithText ("not read here"));
    session->save();
    // Reads the session and hands back only its playback part; the flow keeps the rest for the
    // restore that follows.
    const auto ahead = session->playbackToRestore();
    ASSERT_TRUE (ahead.has_value());
    EXPECT_EQ (ahead->file, folder / "Song.wav");
    session->restore ("Chorus", {});
    ASSERT_EQ (applied.size(), 2u);
    EXPECT_EQ (applied[1].second, "Chorus");
    EXPECT_EQ (applied[1].first.playback.file, folder / "Song.wav");

    ASSERT_TRUE (session->playbackToRestore().has_value());
    current.blend = 0.75f;
    session->save();
    // Moves the file's time on by two seconds, so it differs from the one read ahead even where
    // the file system keeps coarse times. Without that, a save this soon could look like the same
    // file.
    ASSERT_TRUE (file.setLastModificationTime (file.getLastModificationTime() + juce::RelativeTime::seconds (2)));
    session->restore ("Chorus", {});
    ASSERT_EQ (applied.size(), 3u);
    EXPECT_FLOAT_EQ (applied[2].first.blend, 0.75f);

    // A read ahead serves one restore only: the next reads the file again.
    ASSERT_TRUE (file.replaceWithText ("<not a project"));
    session->restore ("Chorus", {});
    EXPECT_EQ (applied.size(), 3u);
}

TEST_F (SessionFlowTest, StepsWrapThroughTheProjectsFromTheOpenOne)
{
    const juce::Array<juce::File> files { folder / "A.kestrolin", folder / "B.kestrolin", folder / "C.kestrolin" };
    struct Case { const char* open; int direction; const char* target; };
    // An empty name steps to the first or last file by direction. From C, +1 wraps to A, and from
    // A, -1 wraps to C. A name not in the list, like "Gone", counts as none open.
    for (const auto c : { Case { "", 1, "A" }, Case { "", -1, "C" }, Case { "A", 1, "B" }, Case { "C", 1, "A" },
                          Case { "A", -1, "C" }, Case { "Gone", 1, "A" } })
    {
        session->setProjectName (c.open);
        const auto target = session->stepTarget (files, c.direction);
        ASSERT_TRUE (target.has_value());
        EXPECT_EQ (target->getFileNameWithoutExtension(), c.target) << c.open << " " << c.direction;
    }
    EXPECT_FALSE (session->stepTarget ({}, 1).has_value());
}

TEST_F (SessionFlowTest, AProjectIsWrittenWithItsTakeOrNotAtAllAndTheNameFollowsASave)
{
    const auto target = folder / "Projects/Verse.kestrolin";
    const auto takeFile = ks::takeFileFor (target);
    // Makes a take writer that succeeds or fails on demand. It writes to the temporary path but
    // names the final file in its reference, as the take is only moved there afterwards.
    const auto writer = [] (bool ok) {
        return [ok] (const juce::File& temp, const juce::File& file) -> std::optional<ks::TakeRef> {
            if (! ok || ! temp.replaceWithText ("take"))
                return std::nullopt;
            return takeNamed (file);
        };
    };
    current.hasPlayback = true;
    current.playback.file = folder / "Song.wav";

    // The Projects folder is not created here beforehand. The take comes from the writer, not from
    // the sessionTake callback, which has none in this test.
    EXPECT_EQ (session->writeProject (target, current, writer (true)), ks::SessionFlow::Written::ok);
    EXPECT_EQ (session->getProjectName(), "Verse");
    EXPECT_EQ (takeFile.loadFileAsString(), "take");
    ASSERT_TRUE (ks::readProjectFile (target)->playback.take.has_value());

    // A take that cannot be written leaves the old pair as it was.
    const auto before = target.loadFileAsString();
    session->setProjectName ("Other");
    current.blend = 0.9f;
    // The new blend of 0.9 must not reach the file either: project, take and open name change
    // together or not at all.
    EXPECT_EQ (session->writeProject (target, current, writer (false)), ks::SessionFlow::Written::takeFailed);
    EXPECT_EQ (target.loadFileAsString(), before);
    EXPECT_EQ (takeFile.loadFileAsString(), "take");
    EXPECT_EQ (session->getProjectName(), "Other");

    // Saved without a take, no older take stays beside it.
    EXPECT_EQ (session->writeProject (target, current, nullptr), ks::SessionFlow::Written::ok);
    EXPECT_FALSE (takeFile.exists());
    EXPECT_FALSE (ks::readProjectFile (target)->playback.take.has_value());
    EXPECT_FLOAT_EQ (ks::readProjectFile (target)->blend, 0.9f);
}

TEST_F (SessionFlowTest, RestoringRemovesWhatKilledWritesLeftInTheDocumentFolders)
{
    const auto projects = folder / "Projects";
    ASSERT_TRUE (projects.createDirectory());
    // Creates the temporary file at once, as a write killed halfway would leave it next to its
    // target.
    const auto inData = ks::Platform::createTemporaryBeside (session->getSessionFile());
    const auto inProjects = ks::Platform::createTemporaryBeside (projects.getChildFile ("Verse.kestrolin"));
    const auto kept = projects.getChildFile ("Verse.kestrolin");
    ASSERT_TRUE (kept.replaceWithText ("kept"));
    ASSERT_TRUE (inData.existsAsFile() && inProjects.existsAsFile());

    // There is no session to restore, yet the clean-up runs. The data folder is covered without
    // being listed; the project folders have to be passed in.
    session->restore ({}, { projects });
    EXPECT_FALSE (inData.exists());
    EXPECT_FALSE (inProjects.exists());
    EXPECT_TRUE (kept.existsAsFile());
    // The count is per folder: two files went in all, but only one of them from Projects.
    EXPECT_TRUE (log().contains ("Removed 1 unfinished file in " + projects.getFullPathName()));
}
