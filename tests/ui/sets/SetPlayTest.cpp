#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/BuiltinPlugins.h"
#include "audio/SongFixtures.h"
#include "documents/DocumentFiles.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/sets/SetAccess.h"

namespace
{
using ks::test::runMessageLoopUntil;

struct SetPlay : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";
    juce::File config = folder / "config";
    juce::File projects = config.getChildFile ("Velkaron/Kestrolin/Projects");
    std::unique_ptr<ks::MainComponent> main;
    std::unique_ptr<ks::MainComponentTestAccess> m;

    void SetUp() override
    {
        ::setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        ks::Log::open (folder / "Logs");
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { data, false });
        m = std::make_unique<ks::MainComponentTestAccess> (*main);
    }
    void TearDown() override
    {
        m.reset();
        main.reset();
        ks::Log::close();
        ::unsetenv ("XDG_CONFIG_HOME");
    }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    juce::File writeSong (const juce::String& name, double seconds)
    {
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.25, seconds - 0.25), seconds, 48000.0);
        EXPECT_TRUE (ks::test::writeWav (file, audio, 48000.0));
        return file;
    }

    // Three short songs with a grid, no count-in, in a set with the given pauses after them.
    void makeSet (std::initializer_list<int> pauses)
    {
        juce::Array<juce::File> files;
        for (const auto* name : { "Alpha.wav", "Beta.wav", "Gamma.wav" })
            files.add (writeSong (name, 2.0));
        main->addSongsToSet (files);
        auto& songs = set().songs;
        int i = 0;
        for (auto p : pauses)
        {
            songs[(size_t) i].pauseAfter = p;
            songs[(size_t) i].settings.countInOn = false;
            songs[(size_t) i].settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.25, 2.0, 4));
            songs[(size_t) i].settings.songStart = 0.0;
            ++i;
        }
        main->setChanged();
    }

    ks::Set& set() { return const_cast<ks::Set&> (m->set()); }

    bool setSongReady (int i) { return runMessageLoopUntil ([&] { return main->isSetSongLoaded (i); }, 30000); }

    // Ticks until the pending song has started.
    bool started()
    {
        return runMessageLoopUntil ([&] { m->tickOnly(); return m->pending() < 0 && m->player().playIntent.load(); }, 30000);
    }

    // Plays the player as the device would until the song has ended and the tick has seen it.
    void playToTheEnd()
    {
        const auto before = m->player().songEndCount.load();
        for (int i = 0; i < 400 && m->player().songEndCount.load() == before; ++i)
            m->render (0.05);
        ASSERT_NE (m->player().songEndCount.load(), before);
        m->tickOnly();
    }
};
} // namespace

TEST_F (SetPlay, AtTheEndOfASongTheNextFollowsAfterItsPauseUnlessTheSetSaysStop)
{
    struct Case { const char* what; bool autoNext; bool stopAfter; int from; bool goesOn; };
    for (const auto& c : { Case { "automatic next song", true, false, 0, true }, Case { "AUTO-NEXT off", false, false, 0, false },
                           Case { "the song says stop", true, true, 0, false }, Case { "the last song", true, false, 2, false } })
    {
        SCOPED_TRACE (c.what);
        main->newSet ("Gig");
        makeSet ({ 1, 0, 0 });
        set().songs[(size_t) c.from].stopAfter = c.stopAfter;
        m->setAutoNext (c.autoNext);

        main->playSetSong (c.from, true, 0.0, false);
        EXPECT_TRUE (log().contains ("Set: song " + juce::String (c.from + 1) + " " + set().songs[(size_t) c.from].settings.file.getFileNameWithoutExtension() + " (play)"));
        ASSERT_TRUE (setSongReady (c.from));
        ASSERT_TRUE (started());
        EXPECT_FALSE (m->player().returnOnStop.load()) << "set mode";
        playToTheEnd();
        if (! c.goesOn)
        {
            EXPECT_FALSE (m->playing());
            EXPECT_EQ (m->current(), c.from);
            continue;
        }
        // The next song is current at once and waits through its pause with GET READY.
        const auto endedAt = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (m->current(), 1);
        EXPECT_EQ (m->pending(), 1);
        main->setSetTab (true);
        EXPECT_TRUE (m->status().gettingReady);
        EXPECT_EQ (m->status().getReadyText, juce::String (juce::CharPointer_UTF8 ("GET READY \xc2\xb7 BETA")));
        EXPECT_TRUE (m->status().playing);
        ASSERT_TRUE (started());
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - endedAt, 950.0);
        main->stopSet();
        EXPECT_FALSE (m->playing());
    }
}

TEST_F (SetPlay, TheSameAudioIsReusedAndAnotherSpeedIsLoadedAgain)
{
    makeSet ({ 0, 0, 0 });
    main->playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    const auto generation = m->generation();

    // Played again: the audio stays, the start waits for the next tick.
    main->playSetSong (0, true, 0.0, false);
    EXPECT_EQ (m->generation(), generation);
    EXPECT_TRUE (main->isSetSongLoaded (0));
    EXPECT_EQ (m->pending(), 0);
    ASSERT_TRUE (started());

    // The same file as another song: reused at the same speed, loaded (rendered) again at another.
    set().songs[1].settings.file = set().songs[0].settings.file;
    set().songs[2].settings.file = set().songs[0].settings.file;
    set().songs[2].settings.speed = 0.8;
    main->playSetSong (1, false, 0.0, false);
    EXPECT_EQ (m->generation(), generation);
    EXPECT_EQ (m->current(), 1);
    main->playSetSong (2, false, 0.0, false);
    EXPECT_NE (m->generation(), generation);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->isSetSongLoaded (2); }, 30000));
    EXPECT_NEAR (main->getSongs().getPlaybackSettings().speed, 0.8, 1e-9);

    // Reloaded at a new device rate, it is still the set's song.
    m->rate() = 44100.0;
    m->followDeviceRate();
    EXPECT_NE (m->generation(), generation);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m->loading() && m->player().getSong() != nullptr
                                                   && std::abs (m->player().getSong()->sampleRate - 44100.0) < 1.0; }, 30000));
    EXPECT_TRUE (main->isSetSongLoaded (2));
}

TEST_F (SetPlay, TheNextSongIsDecodedAheadAndAgainWhenTheRateMoves)
{
    makeSet ({ 0, 0, 0 });
    main->playSetSong (0, true, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    ASSERT_TRUE (runMessageLoopUntil ([&] { m->tickOnly(); return m->hasPrepared(); }, 30000));
    EXPECT_EQ (m->preparedFile(), set().songs[1].settings.file.getFullPathName());

    struct Case { double rate; bool again; };
    for (const auto& c : { Case { 48000.4, false }, Case { 48000.6, true } })
    {
        SCOPED_TRACE (c.rate);
        m->rate() = c.rate;
        m->tickOnly();
        EXPECT_EQ (m->preparing(), c.again);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m->preparing(); }, 30000));
    }

    // The next song then starts from the decoded copy.
    m->rate() = 48000.6;
    main->stepSetSong (1);
    EXPECT_FALSE (m->hasPrepared());
    EXPECT_EQ (m->preparedFile(), "");
    ASSERT_TRUE (setSongReady (1));
}

TEST_F (SetPlay, SteppingStaysWithinTheSet)
{
    makeSet ({ 0, 0, 0 });
    struct Case { int current; int delta; int expected; };
    for (const auto& c : { Case { -1, 1, 0 }, Case { -1, -1, 0 }, Case { 0, -1, 0 }, Case { 2, 1, 2 }, Case { 1, 1, 2 }, Case { 1, -1, 0 } })
    {
        SCOPED_TRACE (juce::String (c.current) + " " + juce::String (c.delta));
        m->current() = c.current;
        main->stepSetSong (c.delta);
        EXPECT_EQ (m->current(), c.expected);
    }

    // The hotkeys step too; Play / Pause on the SET tab plays the set.
    m->current() = 0;
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::nextSong);
    EXPECT_EQ (m->current(), 1);
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::previousSong);
    EXPECT_EQ (m->current(), 0);
    main->setSetTab (true);
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::playPause);
    EXPECT_TRUE (m->playing());
    EXPECT_EQ (m->pending(), 0);
}

TEST_F (SetPlay, AMissingOrBrokenSongStopsTheSetAndNothingWaitsForIt)
{
    makeSet ({ 0, 0, 0 });
    // Deleted: the message, the set stops, the current song stays.
    m->current() = 1;
    const auto gone = set().songs[0].settings.file;
    gone.deleteFile();
    main->playSetSong (0, true, 0.0, false);
    auto* dialog = m->content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "WHERE IS THE AUDIO FILE?");
    EXPECT_EQ (dialog->message, "Kestrolin can't find Alpha.wav. It used to be in " + folder.get().getFullPathName() + ".");
    EXPECT_FALSE (m->playing());
    EXPECT_EQ (m->current(), 1);
    main->closeOverlay();

    // Damaged: "CAN'T LOAD THE FILE", and neither GET READY nor the set's play stays.
    const auto damaged = set().songs[2].settings.file.getSiblingFile ("Damaged.mp3");
    damaged.replaceWithText ("ID3 this is no audio at all");
    set().songs[2].settings.file = damaged;
    main->playSetSong (2, true, 0.0, false);
    EXPECT_EQ (m->pending(), 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! m->loading(); }, 30000));
    dialog = m->content<ks::MessageDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "CAN'T LOAD THE FILE");
    EXPECT_EQ (m->pending(), -1);
    EXPECT_FALSE (m->playing());
    main->setSetTab (true);
    EXPECT_FALSE (m->status().gettingReady);
    EXPECT_FALSE (m->status().playing);
}

TEST_F (SetPlay, APractisedSongKeepsItsChangesInTheSet)
{
    makeSet ({ 0, 0, 0 });
    main->setSetTab (true);
    main->practiseSetSong (1);
    EXPECT_FALSE (m->setTab());
    ASSERT_TRUE (setSongReady (1));
    EXPECT_TRUE (m->player().returnOnStop.load()) << "practice keeps the song's own return-on-stop";
    m->tick();
    EXPECT_TRUE (m->setBackButton().isVisible());
    EXPECT_TRUE (m->setBackButton().getButtonText().endsWith ("2/3  New set"));

    // A loop range made while practising reaches the set file at the next periodic store.
    main->setLoopRange (0.5, 1.5);
    m->tick();
    const auto back = ks::readSetFile (juce::File (m->setFile()));
    ASSERT_TRUE (back.has_value());
    EXPECT_NEAR (back->songs[1].settings.loopStart, 0.5, 1e-3);
    EXPECT_NEAR (back->songs[1].settings.loopEnd, 1.5, 1e-3);
    EXPECT_FALSE (back->songs[1].settings.loop);

    // Play / Pause on the SET tab plays the set; a seek on the current song moves the player.
    main->setSetTab (true);
    main->playPauseSet();
    EXPECT_TRUE (m->playing());
    EXPECT_FALSE (m->player().returnOnStop.load());
    main->seekSetSong (1, 0.5);
    m->render (0.05);
    EXPECT_NEAR (m->player().getDisplayPosition(), 1.0, 0.1);
    main->playPauseSet();
    EXPECT_TRUE (m->playing()) << "a pause keeps the set playing for the resume";
}

TEST_F (SetPlay, ASoundPutsItsPluginsIntoTheSlots)
{
    makeSet ({ 0, 0, 0 });
    auto& chain = m->chain();
    const auto builtins = ks::getBuiltinPluginDescriptions();
    ASSERT_GE (builtins.size(), 2);
    const auto amp = builtins[0], board = builtins[1];

    // "Drive": slot 1 the amp, slot 2 the board; "Clean": the amp alone; "Rare": a plug-in not installed.
    const auto write = [&] (const juce::String& name, std::vector<std::optional<juce::PluginDescription>> slots) {
        ks::Project p;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i].has_value())
            {
                p.slots[i].hasPlugin = true;
                p.slots[i].description = *slots[i];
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

    main->applySetSound ("Drive");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chain.getSlot (0).pending && ! chain.getSlot (1).pending; }, 30000));
    ASSERT_NE (chain.getSlot (0).instance, nullptr);
    ASSERT_NE (chain.getSlot (1).instance, nullptr);
    EXPECT_TRUE (chain.getSlot (1).bypassed.load());
    EXPECT_EQ (m->projectName(), "Drive");
    EXPECT_TRUE (log().contains ("Set: sound Drive"));
    const auto* ampInstance = chain.getSlot (0).instance.get();

    // The same plug-in stays in its slot, only its settings are restored; the board goes.
    main->applySetSound ("Clean");
    EXPECT_FALSE (chain.getSlot (0).pending);
    EXPECT_EQ (chain.getSlot (0).instance.get(), ampInstance);
    EXPECT_EQ (chain.getSlot (1).instance, nullptr);
    EXPECT_FALSE (log().contains ("Session saved before loading a plugin"));

    // Not installed: a placeholder keeps what the project says; the slots it leaves empty are emptied.
    main->applySetSound ("Rare");
    EXPECT_EQ (chain.getSlot (0).instance, nullptr);
    EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    EXPECT_EQ (chain.getSlot (2).instance, nullptr);

    // A sound whose project is gone, or is a FIFO: only the log line; the slots stay.
    const auto fifo = projects.getChildFile ("Pipe.kestrolin");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto* name : { "Gone", "Pipe" })
    {
        main->applySetSound (name);
        EXPECT_TRUE (log().contains (juce::String ("Set: sound not found: ") + name));
        EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    }

    // A song's sound: keep (no change) leaves the slots; a chosen sound of the loaded song applies at once.
    main->playSetSong (0, false, 0.0, false);
    ASSERT_TRUE (setSongReady (0));
    main->setSongSound (0, {});
    EXPECT_EQ (chain.getSlot (2).description.name, "Rare");
    main->setSongSound (0, "Clean");
    EXPECT_EQ (ks::readSetFile (juce::File (m->setFile()))->songs[0].sound, "Clean");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chain.getSlot (0).pending; }, 30000));
    EXPECT_NE (chain.getSlot (0).instance, nullptr);
    EXPECT_EQ (chain.getSlot (2).instance, nullptr);
    EXPECT_FALSE (chain.getSlot (2).notLoaded);

    // SAVE SOUND over an existing name reads REPLACE and replaces the file; the song then uses it.
    main->showSaveSoundDialog (1);
    auto* dialog = m->content<ks::NameDialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->editor.getText(), "Clean");
    dialog->editor.setText ("Drive", true);
    dialog->updateOkButton();
    EXPECT_EQ (dialog->okButton.getButtonText(), "REPLACE");
    const auto before = projects.getChildFile ("Drive.kestrolin").loadFileAsString();
    dialog->submit();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return set().songs[1].sound == "Drive"; }, 30000));
    EXPECT_NE (projects.getChildFile ("Drive.kestrolin").loadFileAsString(), before);
    EXPECT_EQ (m->overlay(), nullptr);
}
