/*
 * Drives a set of songs end to end: making a song current, loading its audio, starting it,
 * following on to the next, practising it and switching its plug-ins. The tests give orders to the
 * SetFlow inside a SetRig, then run the message loop for background work and tick the rig, because
 * a start asked for by playSetSong() stays pending until a later tick takes it up. What came of it
 * is read from the flow, the player, the plug-in chain, the log and the set file on disk. Song and
 * slot indexes count from 0, while the log and the labels count from 1. Some tests also build a
 * MainComponent, with its own folder and its own set, to check the same behaviour through the
 * screen.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/BuiltinPlugins.h"
#include "audio/SongFixtures.h"
#include "documents/DocumentFiles.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Overlay.h"
#include "ui/main/MainComponent.h"
#include "ui/sets/SetRig.h"

namespace
{
using ks::test::runMessageLoopUntil;

struct SetPlay : ::testing::Test
{
    // Each test gets its own temporary folder for songs, data, config and log. It is declared
    // first because the paths below are built from it, and members are initialised in order of
    // declaration.
    ks::test::TempFolder folder;
    juce::File data = folder / "data";
    juce::File config = folder / "config";
    // The sounds live here as project files. The path has to match the place the program derives
    // from XDG_CONFIG_HOME, or applySetSound() would not find what the tests write.
    juce::File projects = config.getChildFile ("Velkaron/Kestrolin/Projects");
    std::unique_ptr<ks::test::SetRig> rig;

    void SetUp() override
    {
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        // The variable and the log both come before the rig, so that nothing the rig does while it
        // is built can reach the user's own config folder or go unlogged.
        ks::Log::open (folder / "Logs");
        rig = std::make_unique<ks::test::SetRig> (data);
    }
    void TearDown() override
    {
        // The reverse of SetUp(): the rig goes first, while the log is still open and the config
        // path still points into the temporary folder.
        rig.reset();
        ks::Log::close();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    // Reads the whole file again on each call, so a check sees every line written so far in the
    // test, not just those of the last step.
    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    juce::File writeSong (const juce::String& name, double seconds)
    {
        // The drum hits are 0.5 s apart (120 a minute) and start at 0.25 s, which is the same
        // tempo and first beat as the grid makeSet() gives the songs.
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.25, seconds - 0.25), seconds, 48000.0);
        EXPECT_TRUE (ks::test::writeWav (file, audio, 48000.0));
        return file;
    }

    // Three short songs with a grid, no count-in, in a set with the given pauses after them.
    void makeSet (std::initializer_list<int> pauses)
    {
        // The songs are added to the open set, but the loop below configures indexes 0, 1 and 2.
        // The set must therefore be empty beforehand, and there may be no more than three pauses.
        // With fewer, the remaining songs keep the settings they were added with.
        juce::Array<juce::File> files;
        for (const auto* name : { "Alpha.wav", "Beta.wav", "Gamma.wav" })
            files.add (writeSong (name, 2.0));
        sets().addSongsToSet (files);
        auto& songs = set().songs;
        int i = 0;
        for (auto p : pauses)
        {
            songs[(size_t) i].pauseAfter = p;
            songs[(size_t) i].settings.countInOn = false;
            // The grid has the drum pattern's tempo and first beat, so a song's timing is known
            // without waiting for an analysis.
            songs[(size_t) i].settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.25, 2.0, 4));
            songs[(size_t) i].settings.songStart = 0.0;
            ++i;
        }
        // The loop changed the songs behind the flow's back, so the flow has to be told.
        sets().setChanged();
    }

    ks::SetFlow& sets() { return **rig; }
    // Gives write access to the flow's own set, so that tests can change songs in place. The flow
    // does not notice such a change by itself; call setChanged() when it has to.
    ks::Set& set() { return const_cast<ks::Set&> (sets().getSet()); }

    // Loading runs in the background and needs the message loop, hence the wait, which gives up
    // after 30 s.
    bool setSongReady (int i) { return runMessageLoopUntil ([&] { return sets().isSetSongLoaded (i); }, 30000); }

    // Ticks until the pending song has started.
    bool started()
    {
        // The tick belongs inside the condition because it is what turns a pending song into a
        // playing one. Both halves are needed: pending also drops to -1 when a load fails, and the
        // play intent alone could still be that of the song before.
        return runMessageLoopUntil ([&] { rig->tick(); return sets().getPending() < 0 && rig->engine.player.playIntent.load(); }, 30000);
    }

    // Makes the song current as the set's play does (none: the set opened afresh), nothing waiting.
    void placeAt (int index)
    {
        // Opening the set file again is the way back to no current song: getCurrent() is then -1.
        if (index < 0)
            sets().openSet (juce::File (sets().getSetFile()));
        else
            sets().playSetSong (index, false, 0.0, false);
    }

    // Plays the player as the device would until the song has ended and the tick has seen it.
    void playToTheEnd()
    {
        // The counter is compared with its value at the start, so songs that ended earlier in the
        // test don't count. At 0.05 s a step, 400 steps cover 20 s, while a song of 2 s needs
        // about 40.
        const auto before = rig->engine.player.songEndCount.load();
        for (int i = 0; i < 400 && rig->engine.player.songEndCount.load() == before; ++i)
            rig->render (0.05);
        // A failed ASSERT leaves only this helper; the calling test runs on and fails at its own
        // checks.
        ASSERT_NE (rig->engine.player.songEndCount.load(), before);
        // The count rises while rendering, but the flow reacts to the end of the song only here.
        // Without this tick the set would neither move on nor stop.
        rig->tick();
    }
};
} // namespace

TEST_F (SetPlay, AtTheEndOfASongTheNextFollowsAfterItsPauseUnlessTheSetSaysStop)
{
    // from is the index of the song played to its end; goesOn says whether the set should then
    // move to the next one.
    struct Case { const char* what; bool autoNext; bool stopAfter; int from; bool goesOn; };
    for (const auto& c : { Case { "automatic next song", true, false, 0, true }, Case { "AUTO-NEXT off", false, false, 0, false },
                           Case { "the song says stop", true, true, 0, false }, Case { "the last song", true, false, 2, false } })
    {
        SCOPED_TRACE (c.what);
        // A new set for each case, because makeSet() adds its songs to the open set and configures
        // the first three.
        sets().newSet ("Gig");
        // Only the first song has a pause, of one second. It is the one timed below.
        makeSet ({ 1, 0, 0 });
        set().songs[(size_t) c.from].stopAfter = c.stopAfter;
        sets().setAutoNextOn (c.autoNext);

        sets().playSetSong (c.from, true, 0.0, false);
        // The log counts from 1: index 0 gives "Set: song 1 Alpha (play)".
        EXPECT_TRUE (log().contains ("Set: song " + juce::String (c.from + 1) + " " + set().songs[(size_t) c.from].settings.file.getFileNameWithoutExtension() + " (play)"));
        ASSERT_TRUE (setSongReady (c.from));
        ASSERT_TRUE (started());
        EXPECT_FALSE (rig->engine.player.returnOnStop.load()) << "set mode";
        playToTheEnd();
        // Where the set ends, the song that was played stays current, so the place in the set is
        // not lost.
        if (! c.goesOn)
        {
            EXPECT_FALSE (sets().isPlaying());
            EXPECT_EQ (sets().getCurrent(), c.from);
            continue;
        }
        // The next song is current at once and waits through its pause with GET READY.
        const auto endedAt = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (sets().getCurrent(), 1);
        EXPECT_EQ (sets().getPending(), 1);
        sets().setSetTab (true);
        EXPECT_TRUE (sets().getStatus().gettingReady);
        // The two escaped bytes are a middle dot in UTF-8. They need CharPointer_UTF8 because a
        // juce::String made from a plain literal expects ASCII.
        EXPECT_EQ (sets().getStatus().getReadyText, juce::String (juce::CharPointer_UTF8 ("GET READY \xc2\xb7 BETA")));
        EXPECT_TRUE (sets().getStatus().playing);
        ASSERT_TRUE (started());
        // The pause is 1000 ms, but endedAt is taken after the tick that began it, so the measured
        // time can come out slightly short. The 50 ms of slack allow for that.
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - endedAt, 950.0);
        sets().stopSet();
        EXPECT_FALSE (sets().isPlaying());
    }
}

TEST_F (SetPlay, TheSameAudioIsReusedAndAnotherSpeedIsLoadedAgain)
{
    makeSet ({ 0, 0, 0 });
    // With false as its second argument the call makes the song current and loads it, without
    // starting the set.
    sets().playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    // The generation changes with each new load, so an equal number later proves that the audio
    // was reused.
    const auto generation = rig->songs->getGeneration();

    // Played again: the audio stays, the start waits for the next tick.
    sets().playSetSong (0, true, 0.0, false);
    EXPECT_EQ (rig->songs->getGeneration(), generation);
    EXPECT_TRUE (sets().isSetSongLoaded (0));
    EXPECT_EQ (sets().getPending(), 0);
    ASSERT_TRUE (started());

    // The same file as another song: reused at the same speed, loaded (rendered) again at another.
    set().songs[1].settings.file = set().songs[0].settings.file;
    set().songs[2].settings.file = set().songs[0].settings.file;
    set().songs[2].settings.speed = 0.8;
    sets().playSetSong (1, false, 0.0, false);
    EXPECT_EQ (rig->songs->getGeneration(), generation);
    EXPECT_EQ (sets().getCurrent(), 1);
    // The speed is part of what was loaded: the file is the same, but 0.8 in place of the normal
    // speed makes the audio in memory unusable.
    sets().playSetSong (2, false, 0.0, false);
    EXPECT_NE (rig->songs->getGeneration(), generation);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets().isSetSongLoaded (2); }, 30000));
    EXPECT_NEAR (rig->songs->getPlaybackSettings().speed, 0.8, 1e-9);

    // Reloaded by the screen at a new device rate, it is still the set's song.
    ks::MainComponent main ({ folder / "screen", false });
    auto& screenSets = main.getSets();
    auto& engine = main.getEngine();
    // The screen's set is separate from the rig's and borrows only the audio file.
    screenSets.addSongsToSet ({ set().songs[0].settings.file });
    screenSets.playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return screenSets.isSetSongLoaded (0); }, 30000));
    const auto played = main.getSongs().getGeneration();
    engine.sampleRate = 44100.0;
    main.onAudioDeviceChanged();
    // The reload begins inside the call above, so the generation has already moved although the
    // new audio is not there yet.
    EXPECT_NE (main.getSongs().getGeneration(), played);
    // The old song may still be in the player for a while, so the wait also looks at the sample
    // rate. The null check must come before the rate is read.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main.getSongs().isLoading() && engine.player.getSong() != nullptr
                                                   && std::abs (engine.player.getSong()->sampleRate - 44100.0) < 1.0; }, 30000));
    EXPECT_TRUE (screenSets.isSetSongLoaded (0));
}

TEST_F (SetPlay, TheNextSongIsDecodedAheadAndAgainWhenTheRateMoves)
{
    makeSet ({ 0, 0, 0 });
    sets().playSetSong (0, true, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    // The tick asks for the decoding ahead, so it has to run while waiting.
    ASSERT_TRUE (runMessageLoopUntil ([&] { rig->tick(); return rig->songs->hasPreparedSong(); }, 30000));
    EXPECT_EQ (rig->songs->getPreparedFile(), set().songs[1].settings.file.getFullPathName());

    struct Case { double rate; bool again; };
    // The two rates lie on either side of the tolerance: 0.4 Hz above 48000 keeps the decoded
    // copy, 0.6 Hz above has it decoded again.
    for (const auto& c : { Case { 48000.4, false }, Case { 48000.6, true } })
    {
        SCOPED_TRACE (c.rate);
        rig->engine.sampleRate = c.rate;
        rig->tick();
        EXPECT_EQ (sets().isPreparing(), c.again);
        // Waits out the decoding, so that neither the next case nor the step below meets a
        // half-finished copy.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! sets().isPreparing(); }, 30000));
    }

    // The next song then starts from the decoded copy.
    rig->engine.sampleRate = 48000.6;
    sets().stepSetSong (1);
    // The step uses the copy up: it is handed over as the current song, and nothing stays
    // prepared.
    EXPECT_FALSE (rig->songs->hasPreparedSong());
    EXPECT_EQ (rig->songs->getPreparedFile(), "");
    ASSERT_TRUE (setSongReady (1));
}

TEST_F (SetPlay, SteppingStaysWithinTheSet)
{
    makeSet ({ 0, 0, 0 });
    struct Case { int current; int delta; int expected; };
    // With no current song (-1) a step in either direction lands on the first. At the ends the
    // index is held: 2 + 1 stays 2, and 0 - 1 stays 0.
    for (const auto& c : { Case { -1, 1, 0 }, Case { -1, -1, 0 }, Case { 0, -1, 0 }, Case { 2, 1, 2 }, Case { 1, 1, 2 }, Case { 1, -1, 0 } })
    {
        SCOPED_TRACE (juce::String (c.current) + " " + juce::String (c.delta));
        placeAt (c.current);
        // Checks the starting point first, so a failed placing is not mistaken for a wrong step.
        ASSERT_EQ (sets().getCurrent(), c.current);
        sets().stepSetSong (c.delta);
        EXPECT_EQ (sets().getCurrent(), c.expected);
    }

    // The screen's hotkeys step too; Play / Pause on the SET tab plays the set.
    ks::MainComponent main ({ folder / "screen", false });
    auto& screenSets = main.getSets();
    screenSets.addSongsToSet ({ set().songs[0].settings.file, set().songs[1].settings.file, set().songs[2].settings.file });
    screenSets.playSetSong (0, false, 0.0, false);
    main.getHotkeys().performKeyAction ((int) ks::KeyAction::nextSong);
    EXPECT_EQ (screenSets.getCurrent(), 1);
    main.getHotkeys().performKeyAction ((int) ks::KeyAction::previousSong);
    EXPECT_EQ (screenSets.getCurrent(), 0);
    screenSets.setSetTab (true);
    main.getHotkeys().performKeyAction ((int) ks::KeyAction::playPause);
    EXPECT_TRUE (screenSets.isPlaying());
    EXPECT_EQ (screenSets.getPending(), 0);
}

TEST_F (SetPlay, AMissingOrBrokenSongStopsTheSetAndNothingWaitsForIt)
{
    makeSet ({ 0, 0, 0 });
    // Deleted: the message, the set stops, the current song stays.
    placeAt (1);
    const auto gone = set().songs[0].settings.file;
    gone.deleteFile();
    sets().playSetSong (0, true, 0.0, false);
    auto* dialog = rig->content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "WHERE IS THE AUDIO FILE?");
    EXPECT_EQ (dialog->message, "Kestrolin can't find Alpha.wav. It used to be in " + folder.get().getFullPathName() + ".");
    EXPECT_FALSE (sets().isPlaying());
    // Song 0 was asked for, but song 1 was current before and still is: a missing file is noticed
    // before the current song changes.
    EXPECT_EQ (sets().getCurrent(), 1);
    // The dialog must go, or the lookup further down could find this one again.
    rig->close();

    // Damaged: "CAN'T LOAD THE FILE", and neither GET READY nor the set's play stays.
    const auto damaged = set().songs[2].settings.file.getSiblingFile ("Damaged.mp3");
    // This file does exist, so the song gets past the check for a missing file and fails only
    // while loading. That is why pending is 2 at first and falls back to -1 afterwards.
    damaged.replaceWithText ("ID3 this is no audio at all");
    set().songs[2].settings.file = damaged;
    sets().playSetSong (2, true, 0.0, false);
    EXPECT_EQ (sets().getPending(), 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig->songs->isLoading(); }, 30000));
    dialog = rig->content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T LOAD THE FILE");
    EXPECT_EQ (sets().getPending(), -1);
    EXPECT_FALSE (sets().isPlaying());
    sets().setSetTab (true);
    EXPECT_FALSE (sets().getStatus().gettingReady);
    EXPECT_FALSE (sets().getStatus().playing);
}

TEST_F (SetPlay, APractisedSongKeepsItsChangesInTheSet)
{
    makeSet ({ 0, 0, 0 });
    sets().setSetTab (true);
    sets().practiseSetSong (1);
    EXPECT_FALSE (sets().isSetTabShown());
    ASSERT_TRUE (setSongReady (1));
    EXPECT_TRUE (rig->engine.player.returnOnStop.load()) << "practice keeps the song's own return-on-stop";
    rig->tickAndStore();
    EXPECT_TRUE (sets().getBackButton().isVisible());
    // Index 1 of three songs reads 2/3. "New set" is the name of a set that was not given one.
    EXPECT_TRUE (sets().getBackButton().getButtonText().endsWith ("2/3  New set"));

    // A loop range made while practising reaches the set file at the next periodic store.
    rig->engine.player.setLoop ({ true, 0.5, 1.5 });
    rig->tickAndStore();
    // Read back from disk, since the set in memory would not show whether the store wrote
    // anything.
    const auto back = ks::readSetFile (juce::File (sets().getSetFile()));
    ASSERT_TRUE (back.has_value());
    EXPECT_NEAR (back->songs[1].settings.loopStart, 0.5, 1e-3);
    EXPECT_NEAR (back->songs[1].settings.loopEnd, 1.5, 1e-3);
    // Only the range is taken over. The loop switch stays off in the set, although the player's
    // loop was set with true.
    EXPECT_FALSE (back->songs[1].settings.loop);

    // Play / Pause on the SET tab plays the set; a seek on the current song moves the player.
    sets().setSetTab (true);
    sets().playPauseSet();
    EXPECT_TRUE (sets().isPlaying());
    EXPECT_FALSE (rig->engine.player.returnOnStop.load());
    // The position is a fraction of the song: 0.5 of 2 s is 1.0 s. The render lets the player
    // carry out the seek and moves it on by 0.05 s, which the tolerance of 0.1 covers.
    sets().seekSetSong (1, 0.5);
    rig->render (0.05);
    EXPECT_NEAR (rig->engine.player.getDisplayPosition(), 1.0, 0.1);
    sets().playPauseSet();
    EXPECT_TRUE (sets().isPlaying()) << "a pause keeps the set playing for the resume";
}

TEST_F (SetPlay, ASoundPutsItsPluginsIntoTheSlots)
{
    makeSet ({ 0, 0, 0 });
    auto& chain = rig->engine.chain;
    const auto builtins = ks::getBuiltinPluginDescriptions();
    ASSERT_GE (builtins.size(), 2);
    const auto amp = builtins[0], board = builtins[1];

    // "Drive": slot 1 the amp, slot 2 the board; "Clean": the amp alone; "Rare": a plug-in not installed.
    const auto write = [&] (const juce::String& name, std::vector<std::optional<juce::PluginDescription>> slots) {
        // An entry's place in the list is its slot, and nullopt leaves that slot empty. So "Rare",
        // third in its list, ends up in slot index 2.
        ks::Project p;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].has_value())
            {
                p.slots[i].hasPlugin = true;
                p.slots[i].description = *slots[i];
                // Only the second slot is stored bypassed, which shows later that the bypass comes
                // back with the sound.
                p.slots[i].bypass = i == 1;
            }
        projects.createDirectory();
        ASSERT_TRUE (p.writeToFile (projects.getChildFile (name + ".kestrolin")));
    };
    juce::PluginDescription rare;
    rare.name = "Rare";
    rare.fileOrIdentifier = "/nowhere/Rare.vst3";
    rare.pluginFormatName = "VST3";
    rare.uniqueId = 77;
    write ("Drive", { amp, board });
    write ("Clean", { amp });
    write ("Rare", { std::nullopt, std::nullopt, rare });

    sets().applySetSound ("Drive");
    // Plug-ins are created in the background; a slot's instance may be looked at only once pending
    // is off.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chain.getSlot (0).pending && ! chain.getSlot (1).pending; }, 30000));
    ASSERT_NE (chain.getSlot (0).instance, nullptr);
    ASSERT_NE (chain.getSlot (1).instance, nullptr);
    EXPECT_TRUE (chain.getSlot (1).bypassed.load());
    EXPECT_EQ (rig->session->getProjectName(), "Drive");
    EXPECT_TRUE (log().contains ("Set: sound Drive"));
    // Kept only to compare addresses: the same address after the next sound means the plug-in was
    // not created anew.
    const auto* ampInstance = chain.getSlot (0).instance.get();

    // The same plug-in stays in its slot, only its settings are restored; the board goes.
    sets().applySetSound ("Clean");
    EXPECT_FALSE (chain.getSlot (0).pending);
    EXPECT_EQ (chain.getSlot (0).instance.get(), ampInstance);
    EXPECT_EQ (chain.getSlot (1).instance, nullptr);
    EXPECT_FALSE (log().contains ("Session saved before loading a plugin"));

    // Not installed: a placeholder keeps what the project says; the slots it leaves empty are emptied.
    sets().applySetSound ("Rare");
    EXPECT_EQ (chain.getSlot (0).instance, nullptr);
    EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    EXPECT_EQ (chain.getSlot (2).instance, nullptr);

    // A sound whose project is gone, or is a FIFO: only the log line; the slots stay.
    const auto fifo = projects.getChildFile ("Pipe.kestrolin");
    // Opening a FIFO for reading normally blocks until somebody writes to it. The name has the
    // right ending, so a lookup that simply opened it would hang here.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto* name : { "Gone", "Pipe" })
    {
        sets().applySetSound (name);
        EXPECT_TRUE (log().contains (juce::String ("Set: sound not found: ") + name));
        EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    }

    // A song's sound: keep (no change) leaves the slots; a chosen sound of the loaded song applies at once.
    sets().playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    sets().setSongSound (0, {});
    EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    sets().setSongSound (0, "Clean");
    // The choice is already in the set file when the call returns, with no periodic store in
    // between.
    EXPECT_EQ (ks::readSetFile (juce::File (sets().getSetFile()))->songs[0].sound, "Clean");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chain.getSlot (0).pending; }, 30000));
    EXPECT_NE (chain.getSlot (0).instance, nullptr);
    EXPECT_EQ (chain.getSlot (2).instance, nullptr);
    // The placeholder's mark has to go with it, or the emptied slot would still count as a plug-in
    // that failed to load.
    EXPECT_FALSE (chain.getSlot (2).notLoaded);

    // SAVE SOUND over an existing name reads REPLACE and replaces the file; the song then uses it.
    sets().showSaveSoundDialog (1);
    auto* dialog = rig->content<ks::NameDialog>();
    ASSERT_NE (dialog, nullptr);
    // Song 1 was given no sound, so the box offers the one applied last.
    EXPECT_EQ (dialog->editor.getText(), "Clean");
    dialog->editor.setText ("Drive", true);
    // Called directly, so the button's text can be checked without running the message loop for
    // the editor's change message.
    dialog->updateOkButton();
    EXPECT_EQ (dialog->okButton.getButtonText(), "REPLACE");
    const auto before = projects.getChildFile ("Drive.kestrolin").loadFileAsString();
    dialog->submit();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return set().songs[1].sound == "Drive"; }, 30000));
    // "Drive" was written with two plug-ins and the chain now holds only the one from "Clean", so
    // a real replacement must change the text.
    EXPECT_NE (projects.getChildFile ("Drive.kestrolin").loadFileAsString(), before);
    EXPECT_EQ (rig->overlay.get(), nullptr);
}

TEST_F (SetPlay, TheNextSongIsDecodedAheadOfTheSetsAnalyses)
{
    // Two short songs to play, three long ones whose tempo is still to be found: five analyses queued.
    juce::Array<juce::File> files;
    // No grids are set here, unlike in makeSet(), so each of the five songs needs an analysis.
    for (const auto* name : { "Alpha.wav", "Beta.wav" })
        files.add (writeSong (name, 2.0));
    for (const auto* name : { "Long 1.wav", "Long 2.wav", "Long 3.wav" })
        files.add (writeSong (name, 40.0));
    sets().addSongsToSet (files);
    ASSERT_EQ (sets().getAnalysesQueued().size(), 5);

    sets().playSetSong (0, true, 0.0, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { rig->tick(); return rig->songs->hasPreparedSong(); }, 120000));
    EXPECT_EQ (rig->songs->getPreparedFile(), files[1].getFullPathName());
    // Had the decoding queued up behind the analyses, the list would be empty or nearly so by now.
    EXPECT_GE (sets().getAnalysesQueued().size(), 2) << "the decode-ahead waited for no more than the analysis under way";
    // Lets the remaining analyses finish, so none is still queued when TearDown() destroys the
    // rig.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return sets().getAnalysesQueued().isEmpty(); }, 120000));
}

TEST_F (SetPlay, ASongWhoseSoundCannotBeReadSaysSoAndKeepsThePlugins)
{
    makeSet ({ 0, 0, 0 });
    set().songs[0].sound = "Gone";
    sets().setChanged();
    // Taken after setChanged(), so the comparison at the end covers only what playing the song
    // does to the file.
    const auto before = juce::File (sets().getSetFile()).loadFileAsString();

    // The sound is applied even though the set is not started. Here the failure opens a dialog,
    // whereas applySetSound() with an unknown name only logs it.
    sets().playSetSong (0, false, 0.0, false);
    auto* dialog = rig->content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T LOAD THE SOUND");
    EXPECT_EQ (dialog->message, "Kestrolin can't read the sound Gone. The plugins stay as they are.");
    EXPECT_TRUE (log().contains ("Set: sound not found: Gone"));
    for (int slot = 0; slot < ks::PluginChain::numSlots; ++slot)
        EXPECT_EQ (rig->engine.chain.getSlot (slot).instance, nullptr);
    // A sound that can't be read stays the song's choice, both in the file and in memory, so it
    // works again once its project is back.
    EXPECT_EQ (juce::File (sets().getSetFile()).loadFileAsString(), before);
    EXPECT_EQ (set().songs[0].sound, "Gone");
}

TEST_F (SetPlay, TheSongTheSessionRestoresIsTheSetSong)
{
    makeSet ({ 0, 0, 0 });
    sets().playSetSong (1, false, 0.0, false);
    ASSERT_TRUE (setSongReady (1));
    // A copy, because the set it comes from is destroyed with the rig.
    const auto played = set().songs[1].settings;

    // The next start: the session brings the song back before the set is reopened.
    rig.reset();
    // The old rig has to be gone by now. Assigning alone would build the new one first, and two
    // rigs would share one data folder.
    rig = std::make_unique<ks::test::SetRig> (data);
    rig->songs->load (played.file, played);
    // Comes after the load, as at a real start: restore() has to recognise the song already being
    // loaded as song 1 of the set.
    sets().restore();
    ASSERT_EQ (sets().getCurrent(), 1);
    ASSERT_TRUE (setSongReady (1));
    const auto generation = rig->songs->getGeneration();
    rig->tickAndStore();
    EXPECT_TRUE (sets().getBackButton().isVisible());

    // Practice goes into the set; playing it reads nothing again.
    ASSERT_EQ (set().songs[1].settings.countInBars, 1);
    rig->engine.player.countInBars = 2;
    rig->tickAndStore();
    EXPECT_EQ (ks::readSetFile (juce::File (sets().getSetFile()))->songs[1].settings.countInBars, 2);
    sets().playSetSong (1, true, 0.0, false);
    // A changed count-in does not make the loaded audio stale, unlike a changed speed.
    EXPECT_EQ (rig->songs->getGeneration(), generation);
    EXPECT_TRUE (started());
}
