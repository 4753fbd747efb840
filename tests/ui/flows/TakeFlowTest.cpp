/*
 * Exercises the take flow's handling of recorded takes: writing the session's take to a file,
 * naming it for the session, reading it back, exporting it and stopping its jobs at a quit. The
 * fixture joins an engine, a temporary folder and counting callbacks. Takes are put straight into
 * the engine with restore, then the flow is driven by pumping the message loop. Writing and
 * deleting the session file are waited for with update called at each poll; reads and exports are
 * waited for with the message loop alone.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "support/TakeFixtures.h"
#include "support/MessageLoop.h"
#include "ui/flows/TakeFlow.h"

#include <cmath>

namespace
{
using ks::test::runMessageLoopUntil;

using ks::test::takeOver;

// The take flow on an engine without a device and a song of quiet noise, its callbacks written down.
struct TakeFlowTest : ::testing::Test
{
    // Declared first and so destroyed last, after the engine and the flow that use files in it.
    ks::test::TempFolder folder;
    ks::AudioEngine engine;
    juce::AudioPluginFormatManager pluginFormats;
    // What the flow gets from currentLoad. Tests change it to act as if another song load had come
    // while a read was under way.
    int load = 1;
    int changes = 0, sessionSaves = 0, takeChanges = 0;
    juce::StringArray messages;
    std::unique_ptr<ks::TakeFlow> takes;

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        ks::TakeFlow::Callbacks c;
        c.takeChanged = [this] { ++takeChanges; };
        c.showBusy = [] (const juce::String&) {};
        c.showMessage = [this] (const juce::String& title, const juce::String&) { messages.add (title); };
        c.currentLoad = [this] { return load; };
        c.changed = [this] { ++changes; };
        c.saveSession = [this] { ++sessionSaves; };
        takes = std::make_unique<ks::TakeFlow> (engine, pluginFormats, folder / "session.take.flac", c);

        juce::AudioBuffer<float> audio (1, 48000 * 8);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, 0.1f * (float) std::sin (i * 0.01));
        engine.player.setSong (ks::makeSong (std::move (audio), 48000.0, folder / "Song.wav", 48000.0));
    }

    void TearDown() override
    {
        // The flow goes first, while the log is still open and the engine and counters its
        // callbacks reach are still there.
        takes.reset();
        ks::Log::close();
    }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    // The screen's timer: the take refresh runs every 33 ms.
    bool updateUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        // The condition is checked right after each update, so a state that update itself brings
        // about is seen in the same poll.
        return runMessageLoopUntil ([&] {
            takes->update (juce::Time::getMillisecondCounterHiRes());
            return done();
        }, timeoutMs);
    }

    // Puts a take over the given seconds into the engine and waits until the session file holds
    // it. A failed ASSERT here leaves only this helper, and the calling test goes on.
    void recordTake (double from, double to)
    {
        ASSERT_TRUE (engine.take.restore (takeOver (*engine.player.getSong(), from, to)));
        ASSERT_TRUE (updateUntil ([&] { return takes->isSessionTakeCurrent(); }));
    }
};
} // namespace

TEST_F (TakeFlowTest, ARestingTakeIsWrittenBesideTheSessionAndNamedByIt)
{
    const auto file = takes->getSessionTakeFile();
    EXPECT_FALSE (takes->takeForSession().has_value());
    recordTake (1.0, 3.0);

    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (sessionSaves, 1);
    EXPECT_GE (changes, 1);
    const auto named = takes->takeForSession();
    ASSERT_TRUE (named.has_value());
    EXPECT_EQ (named->path, file.getFullPathName());
    EXPECT_EQ (named->mode, 0);

    // A newer recording is no longer what the file holds, until it too is written.
    ASSERT_TRUE (engine.take.restore (takeOver (*engine.player.getSong(), 2.0, 5.0)));
    // No update has run since the restore, so the flow must notice by itself that the file holds 1
    // to 3 s while the engine holds 2 to 5 s.
    EXPECT_FALSE (takes->isSessionTakeCurrent());
    EXPECT_FALSE (takes->takeForSession().has_value());
    ASSERT_TRUE (updateUntil ([&] { return takes->isSessionTakeCurrent(); }));
    EXPECT_EQ (sessionSaves, 2);
}

TEST_F (TakeFlowTest, AClearedTakeTakesItsSessionFileWithIt)
{
    recordTake (1.0, 3.0);
    const auto file = takes->getSessionTakeFile();
    // Recording has already raised the count, so only a rise from here on shows that clearing
    // reports a change.
    const auto before = changes;
    takes->clear();
    EXPECT_GE (takeChanges, 1);
    ASSERT_TRUE (updateUntil ([&] { return ! takes->getSessionTake().has_value(); }));
    EXPECT_FALSE (file.exists());
    EXPECT_GT (changes, before);
}

TEST_F (TakeFlowTest, TheSessionTakeIsReadBackOnlyIntoTheLoadItCameWith)
{
    // Both cases ask for the read under load 1. If the load is still 1 when the result arrives,
    // the take goes in; if it has become 2, the result is dropped and the session no longer names
    // the take.
    struct Case { int loadAtArrival; bool restored; };
    for (const auto c : { Case { 1, true }, Case { 2, false } })
    {
        SCOPED_TRACE (c.loadAtArrival);
        load = 1;
        recordTake (1.0, 3.0);
        // A copy, since the flow's own entry is gone after the second case.
        const auto ref = *takes->getSessionTake();
        // Emptied in the engine rather than through takes->clear(), and with no update before the
        // read, so the session file stays there to be read.
        engine.take.clear();
        ASSERT_TRUE (engine.take.getRecordedRanges().empty());

        takes->restoreSessionTake (ref, engine.player.getSong(), 1);
        EXPECT_EQ (takes->getReadsPending(), 1);
        // While it is read, the session still names it, and the file is neither replaced nor deleted.
        EXPECT_TRUE (takes->takeForSession().has_value());
        // Set before the message loop runs again, so the result meets the new load when it is
        // delivered.
        load = c.loadAtArrival;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return takes->getReadsPending() == 0; }));
        EXPECT_EQ (! engine.take.getRecordedRanges().empty(), c.restored);
        EXPECT_EQ (takes->getSessionTake().has_value(), c.restored);
        // The log keeps the first round's lines, but "Take restored" is not part of "Take not
        // restored", so each round finds only its own outcome.
        EXPECT_TRUE (log().contains (c.restored ? "Take restored" : "Take not restored (doesn't fit the song)"));
    }
}

TEST_F (TakeFlowTest, AQuitWhileTheSessionTakeIsReadKeepsItNamedAndItsFileAsItWas)
{
    recordTake (1.0, 7.0);
    const auto ref = *takes->getSessionTake();
    const auto file = takes->getSessionTakeFile();
    juce::MemoryBlock before, after;
    ASSERT_TRUE (file.loadFileAsData (before));
    engine.take.clear();

    // The quit's order: the jobs stopped and waited for, then the take and the session saved.
    takes->restoreSessionTake (ref, engine.player.getSong(), 1);
    takes->stopJobs();
    // The argument is a point in time on the millisecond counter, not a duration: now plus 30 s.
    ASSERT_TRUE (takes->waitForJobs (juce::Time::getMillisecondCounter() + 30000));
    // The engine's take is empty here because the read never delivered. Saving must not treat that
    // as a cleared take, or the file would be lost; the byte comparison below shows it was left
    // alone.
    takes->saveSessionTakeNow();
    const auto named = takes->takeForSession();
    ASSERT_TRUE (named.has_value());
    EXPECT_EQ (named->path, file.getFullPathName());
    EXPECT_EQ (named->ranges, ref.ranges);
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
}

TEST_F (TakeFlowTest, RecordModesCycleOffRecTakeAndADryExportIsWritten)
{
    EXPECT_EQ (engine.take.getMode(), ks::Take::modeOff);
    takes->cycleMode();
    EXPECT_EQ (engine.take.getMode(), ks::Take::modeRecord);
    EXPECT_TRUE (log().contains ("Take: REC"));
    takes->cycleMode();
    // TAKE without a recording is off.
    EXPECT_EQ (engine.take.getMode(), ks::Take::modeOff);

    ASSERT_TRUE (engine.take.restore (takeOver (*engine.player.getSong(), 1.0, 3.0)));
    std::optional<std::pair<bool, double>> outcome;
    takes->onTakeExported = [&] (bool ok, double seconds) { outcome = std::make_pair (ok, seconds); };
    const auto wav = folder / "Take.wav";
    takes->exportTake (ks::TakeExport::dry, wav, false);
    EXPECT_TRUE (takes->isExportRunning());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return outcome.has_value(); }, 60000));
    EXPECT_TRUE (outcome->first) << takes->getExportError();
    // The take runs from 1 to 3 s, so the export reports about 2 s.
    EXPECT_NEAR (outcome->second, 2.0, 0.05);
    EXPECT_FALSE (takes->isExportRunning());
    EXPECT_TRUE (wav.existsAsFile());
    // Compares the whole list, so a second message would fail the test too.
    EXPECT_EQ (messages, juce::StringArray ("TAKE EXPORTED"));
}

TEST_F (TakeFlowTest, AQuitStopsTheSessionTakesWriteAndLeavesNothingOfIt)
{
    // Ten minutes of take, so that its write is still under way when the quit comes.
    const int length = 48000 * 600;
    juce::AudioBuffer<float> audio (1, length);
    for (int i = 0; i < length; ++i)
        audio.setSample (0, i, 0.1f * (float) std::sin (i * 0.01));
    engine.player.setSong (ks::makeSong (std::move (audio), 48000.0, folder / "Long.wav", 48000.0));
    ASSERT_TRUE (engine.take.restore (takeOver (*engine.player.getSong(), 0.0, 600.0)));

    // The write has begun once its temporary beside the session's take holds something.
    const auto writing = [&] {
        for (const auto& entry : juce::RangedDirectoryIterator (folder.get(), false, "session.take.flac.part*"))
            if (entry.getFileSize() > 0)
                return true;
        return false;
    };
    ASSERT_TRUE (updateUntil (writing, 60000));
    takes->stopJobs();
    EXPECT_TRUE (takes->waitForJobs (juce::Time::getMillisecondCounter() + 30000));
    // The pattern matches the finished file as well as its .part temporaries, so zero means that
    // neither is left.
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFiles, "session.take.flac*"), 0);
}
