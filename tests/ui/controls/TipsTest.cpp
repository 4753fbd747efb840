// The main screen's tips: every control's text with its key caps, the switch that empties them all and
// survives a restart, and the texts that follow the key map, the mute and the loaded song.

#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "ui/main/MainComponent.h"
#include "ui/main/TipTexts.h"
#include "ui/controls/ControlsAccess.h"

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

// juce::String's plain char constructor expects ASCII, so the escaped bytes go through
// CharPointer_UTF8: \xc2\xb7 then becomes one middle dot instead of two characters.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// GoogleTest builds a new fixture for each test, so no settings pass from one test to another. The
// data member is initialised from folder and has to stay declared after it.
struct Tips : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";

    void SetUp() override { ks::Log::open (folder / "Logs"); }
    void TearDown() override { ks::Log::close(); }

    // What the settings file on disk holds now, read by a reader of its own.
    juce::String storedValue (const juce::String& key)
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        // A new PropertiesFile reads the file when it is constructed, so a value the main screen
        // holds only in memory isn't seen here. The fallback below tells an absent key from an
        // empty one.
        juce::PropertiesFile file (data.getChildFile ("Kestrolin.settings"), o);
        return file.getValue (key, "(missing)");
    }

    // A song of known loudness handed over as a finished load.
    static void installSong (ks::MainComponent& main, double loudness, double gainDb)
    {
        // Four seconds of silence: loudness and gain are written into the song afterwards, so the
        // level text depends on the two arguments and not on the samples.
        juce::AudioBuffer<float> audio (1, 48000 * 4);
        audio.clear();
        auto song = ks::makeSong (std::move (audio), 48000.0, juce::File ("/tmp/Level.wav"), 48000.0);
        song->loudness = loudness;
        song->gainDb = gainDb;
        main.getSongs().songLoaded (song, {}, std::nullopt, Access::generation (main), nullptr);
    }
};
} // namespace

TEST (TipTexts, KeysJumpAndLevel)
{
    ks::KeyMap keys;
    EXPECT_EQ (ks::keySuffixText (keys, (int) ks::KeyAction::playPause), " [Space]");
    EXPECT_EQ (ks::jumpText (keys), utf8 (" \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 5 s"));

    struct Case { double step; bool back, forward; const char* expected; };
    // The step is rounded to one decimal, and a whole number loses it: 2.26 gives 2.3 and 15.0
    // gives 15. A direction without a key drops only its own cap; with neither key the whole text
    // is empty, the words included.
    const Case cases[] = {
        { 2.5, true, true, " \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 2.5 s" },
        { 15.0, true, true, " \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 15 s" },
        { 2.26, true, true, " \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 2.3 s" },
        { 5.0, false, true, " \xc2\xb7 [\xe2\x86\x92] jump 5 s" },
        { 5.0, true, false, " \xc2\xb7 [\xe2\x86\x90] jump 5 s" },
        { 5.0, false, false, "" },
    };
    for (const auto& c : cases)
    {
        ks::KeyMap map;
        map.seekSeconds = c.step;
        // Assigning an empty stroke is how an action is left without a key.
        if (! c.back)
            map.keys[(size_t) ks::KeyAction::back] = {};
        if (! c.forward)
            map.keys[(size_t) ks::KeyAction::forward] = {};
        EXPECT_EQ (ks::jumpText (map), utf8 (c.expected)) << c.step << c.back << c.forward;
    }

    keys.keys[(size_t) ks::KeyAction::record] = {};
    EXPECT_EQ (ks::keySuffixText (keys, (int) ks::KeyAction::record), "");
    EXPECT_EQ (ks::keySuffixText (keys, 12), "");

    // The gain comes first and the loudness second; in both calls they add up to the playing level
    // in the text: -14.0 - 9.0 = -23 and -27.26 + 4.26 = -23. The literal is split after each
    // minus sign because a hex escape would otherwise take in the digits that follow it.
    EXPECT_EQ (ks::songLevelTip (-9.0, -14.0),
               utf8 ("Level \xe2\x88\x92" "9.0 dB \xc2\xb7 song \xe2\x88\x92" "14.0 LUFS, plays at \xe2\x88\x92" "23 LUFS"));
    // A positive gain is shown without a sign, and both values are rounded to one decimal: 4.26 to
    // 4.3 and 27.26 to 27.3.
    EXPECT_EQ (ks::songLevelTip (4.26, -27.26),
               utf8 ("Level 4.3 dB \xc2\xb7 song \xe2\x88\x92" "27.3 LUFS, plays at \xe2\x88\x92" "23 LUFS"));
}

TEST_F (Tips, EveryControlExplainsItselfWithItsKey)
{
    ks::MainComponent main ({ data, false });
    const auto tips = Access::tips (main);

    // The caps in these texts come from the default key map, so a changed default key or jump step
    // changes this table too.
    const std::pair<const char*, const char*> expected[] = {
        { "toStart", "To the start (loop start) [Enter] \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 5 s" },
        { "play", "Play / pause [Space]" },
        { "stop", "Stop and go to the start" },
        { "loop", "Loop on / off [L] \xc2\xb7 drag in the waveform to set it" },
        { "return", "On pause, return to where you started" },
        { "take", "Record your input while the song plays [R]" },
        { "clearTake", "Clear take" },
        { "tempo", "Tempo \xe2\x80\x93 tap, \xc2\xbd, 2\xc3\x97, detect, bar 1" },
        { "countIn", "Count-in on / off [P]" },
        { "click", "Click on / off [C] \xc2\xb7 follows the bars like the count-in" },
        { "countInSettings", "Count-in and click settings" },
        { "mute", "Mute your instrument [M] \xc2\xb7 the song keeps playing" },
        { "tuner", "Tuner [T] \xc2\xb7 playback pauses, you hear your instrument clean" },
        { "song", "Load a song (or drop a file onto the window)" },
        { "help", "Manual" },
        { "settings", "Audio, keys, window size" },
        { "tabs", "SONG: practise one song \xc2\xb7 SET: play a whole set" },
        { "setMenu", "Your set: new, open, rename, add songs, pause between songs" },
        { "setBack", "Back to the set" },
        { "speedKey", "Speed and key: play the song slower or faster, or in another key" },
        { "setPrevious", "Previous song [Page Up]" },
        { "setNext", "Next song [Page Down]" },
        { "setPlay", "Play / pause the set [Space]" },
        { "setStop", "Stop and go to the start of the song" },
        { "setAutoNextChip", "After each song, go on to the next (after the pause)" },
        { "setAutoNextSwitch", "After each song, go on to the next (after the pause)" },
        { "setPractise", "Practise this song: waveform, loop, tempo" },
    };
    // The equal count makes the loop below exhaustive: the names in the table are distinct, so
    // once each is found the map can't hold a control that the table leaves out.
    ASSERT_EQ (tips.size(), std::size (expected));
    for (const auto& [name, text] : expected)
    {
        // This has to be fatal, because at() throws for a name that isn't in the map.
        ASSERT_TRUE (tips.count (name)) << name;
        EXPECT_EQ (tips.at (name), utf8 (text)) << name;
    }
    // The tips button isn't part of the map, since it keeps a text of its own when the others are
    // emptied.
    EXPECT_EQ (Access::tipsButtonTip (main), "Tips on / off");
    EXPECT_TRUE (Access::tipsButtonOn (main));
    EXPECT_TRUE (Access::waveformTips (main));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (Access::cardTips (main, i)) << i;
}

TEST_F (Tips, TheTipsButtonSwitchesThemOffForGood)
{
    {
        // The inner scope destroys this main screen before the next one is built on the same data
        // folder, which stands for a restart.
        ks::MainComponent main ({ data, false });
        Access::clickTips (main);

        // Written at once, not when the file's own save timer runs.
        EXPECT_EQ (storedValue ("tips"), "0");
        for (const auto& [name, text] : Access::tips (main))
            EXPECT_EQ (text, "") << name;
        EXPECT_EQ (Access::tipsButtonTip (main), "Tips are off. Click to show tips with keys.");
        EXPECT_FALSE (Access::tipsButtonOn (main));
        EXPECT_FALSE (Access::waveformTips (main));
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE (Access::cardTips (main, i)) << i;

        // Nothing else brings a text back while they are off.
        Access::clickMute (main);
        // With tips on, this same song fills the song button's tip with its level, as the test of
        // the followed texts shows; here it must stay empty.
        installSong (main, -14.0, -9.0);
        for (const auto& [name, text] : Access::tips (main))
            EXPECT_EQ (text, "") << name;
    }
    {
        ks::MainComponent main ({ data, false });
        for (const auto& [name, text] : Access::tips (main))
            EXPECT_EQ (text, "") << name;
        EXPECT_EQ (Access::tipsButtonTip (main), "Tips are off. Click to show tips with keys.");
        EXPECT_FALSE (Access::waveformTips (main));

        // The second click has to bring the texts back in the running screen as well as in the
        // file, without another restart.
        Access::clickTips (main);
        EXPECT_EQ (storedValue ("tips"), "1");
        EXPECT_EQ (Access::tips (main).at ("play"), "Play / pause [Space]");
        EXPECT_EQ (Access::tipsButtonTip (main), "Tips on / off");
        EXPECT_TRUE (Access::cardTips (main, 3));
    }
}

TEST_F (Tips, TextsFollowTheKeysTheMuteAndTheSong)
{
    ks::MainComponent main ({ data, false });

    // Space learned for the loop in the settings dialog leaves play / pause without a key.
    main.showAudioSettings (1);
    auto* dialog = Access::settingsDialog (main);
    ASSERT_NE (dialog, nullptr);
    // The row now waits for a key, and the next stroke given to the hotkeys is assigned to its
    // action instead of triggering one.
    dialog->toggleLearning (ks::SettingsDialog::rowOfAction ((int) ks::KeyAction::loop));
    ks::KeyStroke space;
    space.keyCode = 32;
    space.text = "Space";
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (space));
    // The map is a copy, so it has to be fetched again after each change.
    auto tips = Access::tips (main);
    EXPECT_EQ (tips.at ("play"), "Play / pause");
    // The set's play button shows the same action's key, so it loses its cap together with the
    // player's.
    EXPECT_EQ (tips.at ("setPlay"), "Play / pause the set");
    EXPECT_EQ (tips.at ("loop"), utf8 ("Loop on / off [Space] \xc2\xb7 drag in the waveform to set it"));

    // A key with modifiers shows its whole label.
    dialog->toggleLearning (ks::SettingsDialog::rowOfAction ((int) ks::KeyAction::tuner));
    // Only the last part of the stored form, the label, appears in the tip.
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (ks::KeyStroke::fromString ("84:2:Ctrl+T")));
    EXPECT_EQ (Access::tips (main).at ("tuner"), utf8 ("Tuner [Ctrl+T] \xc2\xb7 playback pauses, you hear your instrument clean"));
    main.closeOverlay();

    Access::clickMute (main);
    EXPECT_EQ (Access::tips (main).at ("mute"), utf8 ("Your instrument is muted [M] \xc2\xb7 the song keeps playing"));
    // The second click has to restore the first wording exactly, key cap included.
    Access::clickMute (main);
    EXPECT_EQ (Access::tips (main).at ("mute"), utf8 ("Mute your instrument [M] \xc2\xb7 the song keeps playing"));

    installSong (main, -14.0, -9.0);
    EXPECT_EQ (Access::tips (main).at ("song"),
               utf8 ("Level \xe2\x88\x92" "9.0 dB \xc2\xb7 song \xe2\x88\x92" "14.0 LUFS, plays at \xe2\x88\x92" "23 LUFS"));
}

TEST_F (Tips, AStoredStepOfTwoAndAHalfSecondsIsNamed)
{
    {
        juce::PropertiesFile::Options o;
        o.storageFormat = juce::PropertiesFile::storeAsXML;
        data.createDirectory();
        juce::PropertiesFile file (data.getChildFile ("Kestrolin.settings"), o);
        // Only the step differs from the defaults, so the Enter and arrow caps expected below stay
        // the same.
        auto keys = ks::KeyMap();
        keys.seekSeconds = 2.5;
        file.setValue ("keys", keys.toString());
        file.setValue ("keysClick", true);
        // A failed save has to end the test here, or it would show up later as the default step of
        // 5 s. The scope then closes the file before the main screen reads it.
        ASSERT_TRUE (file.saveIfNeeded());
    }
    ks::MainComponent main ({ data, false });
    EXPECT_EQ (Access::tips (main).at ("toStart"),
               utf8 ("To the start (loop start) [Enter] \xc2\xb7 [\xe2\x86\x90] [\xe2\x86\x92] jump 2.5 s"));
}

TEST_F (Tips, ARealSongNamesItsOwnLevel)
{
    const auto file = folder / "Groove.wav";
    const auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, 9.5), 10.0, 44100.0);
    ASSERT_TRUE (ks::test::writeWav (file, audio, 44100.0));

    ks::MainComponent main ({ data, false });
    main.getSongs().load (file, std::nullopt);
    // The load finishes through the message loop, so the loop has to run while the test waits,
    // here for up to 30 s.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main.getEngine().player.getSong() != nullptr; }, 30000));
    const auto song = main.getEngine().player.getSong();
    const auto tip = Access::tips (main).at ("song");
    // The expected text is built from the values measured for this song, so the test fixes no
    // loudness for the drum pattern.
    EXPECT_EQ (tip, ks::songLevelTip (song->gainDb, song->loudness));
    EXPECT_TRUE (tip.startsWith ("Level ")) << tip;
    // A plain hyphen would mean that a number was printed without the typographic minus sign.
    EXPECT_FALSE (tip.contains ("-")) << tip;
}
