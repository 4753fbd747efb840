/*
 * Drives the main screen without a window: songs are loaded, analysed, looped, replaced and
 * closed, and messages and the feedback guard are exercised. An access class reaches the
 * component's buttons, player, engine and overlay, and the tests act through it or through the
 * component's own parts. Loading and analysis finish later, so each test starts the work, runs the
 * message loop until a condition holds, and then checks the state and the log. The fixture gives
 * each test a folder of its own for songs, settings and log, which lets a second component on the
 * same data stand for a restart.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/main/MainComponent.h"
#include "support/JackServer.h"

namespace ks
{
// What the tests read and drive inside the main screen.
class MainComponentTestAccess
{
public:
    // Keeps only a reference, so it must not be used after the component is gone.
    explicit MainComponentTestAccess (MainComponent& m) : main (m) {}

    juce::String songButtonText() const { return main.playbackCard.songButton.getButtonText(); }
    juce::String tempoText() const { return main.playbackCard.tempoChip.getButtonText(); }
    bool loading() const { return main.getSongs().isLoading(); }
    bool analysing() const { return main.getSongs().isAnalysing(); }
    int generation() const { return main.getSongs().getGeneration(); }
    const juce::StringArray& recent() const { return main.getSongs().getRecentFiles(); }
    SongPlayer& player() { return main.engine.player; }
    Overlay* overlay() const { return main.overlay.get(); }
    bool playShowsPause() const { return main.playbackCard.playButton.getToggleState(); }
    juce::Rectangle<int> bounds (const juce::Component& c) const { return c.getBounds(); }
    const juce::TextButton& songButton() const { return main.playbackCard.songButton; }
    const SpeedKeyChip& speedKeyChip() const { return main.playbackCard.speedKeyChip; }
    // Calls the handler at once, without the message loop and without the button changing its own
    // toggle state. The pause icon seen afterwards therefore comes from the handler's work.
    void clickPlay() { main.playbackCard.playButton.onClick(); }
    void clickLoop() { main.playbackCard.loopButton.onClick(); }
    void dragLoop (double start, double end) { main.playbackCard.waveform.onLoopChange (start, end); }
    bool muted() const { return main.engine.muted.load(); }
    bool muteButtonOn() const { return main.inputCard.muteButton.getToggleState(); }
    AudioEngine& engine() { return main.engine; }
    // An overlay that has been closed may still be waiting for deletion; tests wait for this to
    // reach zero before they count a close as finished.
    size_t closedOverlays() const { return main.overlay.closedCount(); }

    // Gives null when no overlay is open and also when the open one holds something other than a
    // message. The pointer is good only while that overlay lives, so tests fetch it again after
    // each change.
    MessageDialog* dialog() const
    {
        return main.overlay != nullptr ? dynamic_cast<MessageDialog*> (main.overlay->getContent()) : nullptr;
    }

private:
    MainComponent& main;
};
} // namespace ks

namespace
{
using ks::test::runMessageLoopUntil;

// Opens the log before a test creates its component and closes it before the temporary folder, a
// member, is destroyed.
struct MainScreen : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";

    void SetUp() override { ks::Log::open (folder / "Logs"); }
    void TearDown() override { ks::Log::close(); }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    // A drum pattern at a steady tempo, so the analysis has beats to find.
    juce::File writeSong (const juce::String& name, double seconds, double bpm = 120.0, double rate = 44100.0)
    {
        const auto file = folder / name;
        // Beats are asked for from 0.5 s until half a second before the end, so the pattern does
        // not begin or stop on the edge of the file.
        auto audio = ks::test::drumPattern (ks::test::beatTimes (bpm, 0.5, seconds - 0.5), seconds, rate);
        EXPECT_TRUE (ks::test::writeWav (file, audio, rate));
        return file;
    }

    // Both halves are needed: a failed load also stops loading but leaves no song, and during a
    // second load the earlier song may still be in the player.
    static bool loaded (ks::MainComponentTestAccess& a) { return ! a.loading() && a.player().getSong() != nullptr; }
};
} // namespace

TEST_F (MainScreen, ALoadShowsTheSongThenItsTempo)
{
    const auto song = writeSong ("Groove.wav", 30.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);
    EXPECT_EQ (a.songButtonText(), "No file");
    EXPECT_EQ (a.tempoText(), "TEMPO");

    main.getSongs().load (song, std::nullopt);
    // The name shows as soon as load returns, before the audio has been read; the message loop has
    // not run yet.
    EXPECT_EQ (a.songButtonText(), "Groove.wav");
    EXPECT_TRUE (a.loading());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loaded (a); }, 30000));
    // The song is installed before its tempo is known, so it can be played while the analysis is
    // still running.
    EXPECT_EQ (a.tempoText(), juce::String (juce::CharPointer_UTF8 ("ANALYSING\xe2\x80\xa6")));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.analysing(); }, 30000));
    EXPECT_EQ (a.tempoText(), juce::String (juce::CharPointer_UTF8 ("120 BPM \xc2\xb7 4/4")));

    EXPECT_TRUE (log().contains ("Loading song: Groove.wav"));
    EXPECT_TRUE (log().contains ("Song loaded: 30.0 s, file 44100 Hz, ")) << log();
    EXPECT_EQ (a.recent(), juce::StringArray (song.getFullPathName()));

    // Play shows the pause icon; the loop of a fresh song is the whole song.
    a.clickPlay();
    EXPECT_TRUE (a.playShowsPause());
    a.clickPlay();
    EXPECT_FALSE (a.playShowsPause());
    a.clickLoop();
    const auto loop = a.player().getLoop();
    EXPECT_TRUE (loop.on);
    EXPECT_DOUBLE_EQ (loop.start, 0.0);
    // The end comes from the length of the decoded audio, so a millisecond of difference is
    // allowed.
    EXPECT_NEAR (loop.end, 30.0, 1e-3);

    // Loop drags: from before the song start the loop begins at 0; shorter than 0.1 s changes nothing.
    a.dragLoop (-2.0, 5.0);
    EXPECT_EQ (a.player().getLoop(), (ks::SongPlayer::LoopRange { true, 0.0, 5.0 }));
    // The drag covers only 0.09 s, so the earlier loop of 0 to 5 s has to survive unchanged.
    a.dragLoop (3.0, 3.09);
    EXPECT_EQ (a.player().getLoop(), (ks::SongPlayer::LoopRange { true, 0.0, 5.0 }));
}

TEST_F (MainScreen, OfTwoQuickLoadsOnlyTheSecondIsInstalled)
{
    const auto first = writeSong ("First.wav", 40.0);
    const auto second = writeSong ("Second.wav", 20.0, 96.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);

    main.getSongs().load (first, std::nullopt);
    // The second load starts before the message loop has run again, so the first has had no chance
    // to deliver its result there.
    main.getSongs().load (second, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loaded (a) && ! a.analysing(); }, 40000));
    // Runs on after the second song is ready, so that a late result of the first would have time
    // to replace it and be caught below.
    ks::test::runMessageLoopFor (300);
    EXPECT_EQ (a.player().getSong()->file, second);
    EXPECT_EQ (a.songButtonText(), "Second.wav");
    EXPECT_EQ (a.recent(), juce::StringArray (second.getFullPathName()));
    EXPECT_FALSE (log().contains ("Song loaded: 40.0 s"));

    // "Close file" while a load runs: its result is ignored.
    main.getSongs().load (first, std::nullopt);
    main.getSongs().handleFileMenu (2);
    // Waits for a time instead of a condition, because the expected outcome is that nothing
    // happens when the abandoned load ends.
    ks::test::runMessageLoopFor (1500);
    EXPECT_EQ (a.player().getSong(), nullptr);
    EXPECT_EQ (a.songButtonText(), "No file");
}

TEST_F (MainScreen, StoredSettingsAreAppliedInAudioTime)
{
    const auto song = writeSong ("Slow.wav", 30.0);
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);

    // Speed 0.75: the rendered audio is 4/3 as long; the loop moves with it and reads back in song time.
    ks::PlaybackSettings slow;
    slow.speed = 0.75;
    slow.loop = true;
    slow.loopStart = 10.0;
    slow.loopEnd = 20.0;
    slow.bpm = 120.0;
    main.getSongs().load (song, slow);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loaded (a); }, 60000));
    const auto loop = a.player().getLoop();
    // Song time divided by the speed gives audio time: 10 / 0.75 = 13.3333 and 20 / 0.75 =
    // 26.6667. Reading the settings back multiplies by the speed again, so saved loops do not
    // drift.
    EXPECT_NEAR (loop.start, 13.3333, 1e-3);
    EXPECT_NEAR (loop.end, 26.6667, 1e-3);
    const auto back = main.getSongs().getPlaybackSettings();
    EXPECT_NEAR (back.loopStart, 10.0, 1e-9);
    EXPECT_NEAR (back.loopEnd, 20.0, 1e-9);
    EXPECT_DOUBLE_EQ (back.speed, 0.75);

    // A stored tempo gives a steady grid and no analysis; at 0.75 it plays at 90 BPM.
    EXPECT_FALSE (a.analysing());
    // The player's grid is in audio time and the one in the settings in song time. The same beats
    // therefore read as 120 x 0.75 = 90 BPM here and as 120 BPM there.
    ASSERT_NE (a.player().getBeatGrid(), nullptr);
    EXPECT_NEAR (a.player().getBeatGrid()->getBpmAt (5.0), 90.0, 1e-6);
    EXPECT_NEAR (back.grid->getBpmAt (5.0), 120.0, 1e-6);

    // An analysis that finds no beats (silence) leaves the song without a grid: "NO TEMPO".
    const auto quiet = folder / "Quiet.wav";
    ASSERT_TRUE (ks::test::writeWav (quiet, ks::test::silence (8.0, 44100.0), 44100.0));
    // Without stored settings the analysis runs, and the wait includes it because the text is
    // final only once it has ended.
    main.getSongs().load (quiet, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loaded (a) && ! a.analysing(); }, 30000));
    EXPECT_EQ (a.tempoText(), "NO TEMPO");
}

TEST_F (MainScreen, AnUnreadableFileSaysSoAndLeavesNoSong)
{
    const auto broken = folder / "Broken.mp3";
    ASSERT_TRUE (broken.replaceWithText ("ID3 this is not audio at all"));
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);

    main.getSongs().load (broken, std::nullopt);
    // Waits for the end of loading alone; loaded() needs a song and would never become true here.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.loading(); }, 30000));
    EXPECT_EQ (a.songButtonText(), "No file");
    EXPECT_EQ (a.player().getSong(), nullptr);
    ASSERT_NE (a.dialog(), nullptr);
    EXPECT_EQ (a.dialog()->title, "CAN'T LOAD THE FILE");
    EXPECT_TRUE (log().contains ("Song failed: "));

    // OK closes the message after its own handler has returned.
    a.dialog()->buttons[0]->triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.overlay() == nullptr && a.closedOverlays() == 0; }));
}

TEST_F (MainScreen, AMessageShownFromADialogsOwnHandlerReplacesIt)
{
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);

    main.showMessage ("FIRST", "One");
    auto* first = a.dialog();
    ASSERT_NE (first, nullptr);
    // Turns null when the dialog is deleted, which a plain pointer could not tell.
    juce::Component::SafePointer<juce::Component> firstAlive (first);
    // As the save and set flows do: a new message from inside the first one's result handler.
    first->onResult = [&] (int) {
        main.showMessage ("SECOND", "Two");
        EXPECT_NE (firstAlive.getComponent(), nullptr);  // still running: not deleted yet
    };
    // Called directly, so the second message is already up when this returns, while the first
    // dialog can be deleted only once the loop runs.
    first->buttons[0]->onClick();
    ASSERT_NE (a.dialog(), nullptr);
    EXPECT_EQ (a.dialog()->title, "SECOND");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return firstAlive == nullptr; }));
    // Checked again because the late deletion of the first dialog must not take the second one
    // with it.
    EXPECT_EQ (a.dialog()->title, "SECOND");

    main.postCloseOverlay();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.overlay() == nullptr; }));
}

TEST_F (MainScreen, SettingsSurviveARestartAndAFirstStartWritesNothing)
{
    const auto song = writeSong ("Kept.wav", 6.0);
    {
        // Built and destroyed with nothing changed, which must not create a settings file.
        ks::MainComponent main ({ data, false });
    }
    EXPECT_FALSE (data.getChildFile ("Kestrolin.settings").exists());

    {
        ks::MainComponent main ({ data, false });
        ks::MainComponentTestAccess a (main);
        main.getSongs().load (song, std::nullopt);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return loaded (a); }, 30000));
        a.player().clickOn = true;
        // Setting the flag changes only the player; this call puts it into the settings for the
        // next component to find.
        main.getTransport().saveClickSettings();
    }
    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);
    EXPECT_EQ (a.recent(), juce::StringArray (song.getFullPathName()));
    EXPECT_TRUE (a.player().clickOn.load());
    // The accent was not touched above, so this shows that saving the click settings kept its
    // default of on.
    EXPECT_TRUE (a.player().clickAccent.load());
}

TEST_F (MainScreen, TheFeedbackGuardMutesTheBuiltInPairOnce)
{
    if (juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isEmpty())
        GTEST_SKIP() << "needs the tests' JACK server (scripts/test starts one)";

    ks::MainComponent main ({ data, false });
    ks::MainComponentTestAccess a (main);
    // The test server's ports are named "system". Replacing the check makes them count as built-in
    // hardware, so the guard can be tried on a machine without any.
    main.getDevice().isBuiltInEndpoint = [] (const juce::String& name, bool) { return name == "system"; };
    // openDevice returns an error text, and an empty one means that the device is open. The guard
    // judges the open device's pair, so the check has to come after this.
    ASSERT_EQ (a.engine().openDevice (ks::test::jackDeviceSetup().get()), "");

    main.getDevice().checkFeedbackRisk();
    EXPECT_TRUE (a.muted());
    EXPECT_TRUE (a.muteButtonOn());
    ASSERT_NE (a.dialog(), nullptr);
    EXPECT_EQ (a.dialog()->title, "BUILT-IN MIC AND SPEAKERS");
    EXPECT_TRUE (log().contains ("Built-in mic and speakers (system / system): input muted to avoid feedback"));

    // UNMUTE; the same pair again (a buffer change) neither mutes nor asks.
    a.dialog()->buttons[0]->triggerClick();
    // Waits for the dialog to go, so that the null overlay checked below shows that no new one was
    // opened.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.overlay() == nullptr; }));
    EXPECT_FALSE (a.muted());
    main.getDevice().checkFeedbackRisk();
    EXPECT_FALSE (a.muted());
    EXPECT_EQ (a.overlay(), nullptr);

    // With a panel open the input is muted and logged, but no dialog pushes it aside.
    main.getDevice().isBuiltInEndpoint = [] (const juce::String&, bool) { return false; };
    // A pair that is not built-in makes the guard forget the last one. Without this step the next
    // check would see the same pair again and leave the input alone.
    main.getDevice().checkFeedbackRisk();
    main.getDevice().isBuiltInEndpoint = [] (const juce::String& name, bool) { return name == "system"; };
    main.showMessage ("OTHER", "Open");
    main.getDevice().checkFeedbackRisk();
    EXPECT_TRUE (a.muted());
    // Muting does not depend on the dialog: the input is silenced although the open message stays
    // in place.
    EXPECT_EQ (a.dialog()->title, "OTHER");
    // Closes the device while the component that owns the engine still exists.
    a.engine().closeDevice();
}
