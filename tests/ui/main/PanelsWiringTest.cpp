/*
 * Runs the real main screen to check that its settings, count-in and tempo panels open in the
 * right place, act on the engine and store their values. Each wiring test builds a MainComponent
 * on a temporary data folder, opens a panel through it, then fetches that panel from the visible
 * overlay and works its controls. Clicks, closing and song analysis finish later, so the tests run
 * the message loop until the result shows or a time limit passes. The latency text and the
 * count-in placement are static calculations and need no screen.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/TempoPanel.h"
#include "support/MessageLoop.h"
#include "ui/main/MainComponent.h"

namespace
{
using ks::test::runMessageLoopUntil;

// Looks at direct children only and skips hidden overlays, so null also means that no panel is
// showing.
ks::Overlay* overlayOf (ks::MainComponent& main)
{
    for (auto* c : main.getChildren())
        if (auto* o = dynamic_cast<ks::Overlay*> (c); o != nullptr && o->isVisible())
            return o;
    return nullptr;
}

// Gives null both when no overlay is showing and when it holds a panel of another type. The tests
// fetch the pointer again after each opening, since a panel is replaced or closed along the way.
template <typename T>
T* contentOf (ks::MainComponent& main)
{
    auto* o = overlayOf (main);
    return o != nullptr ? dynamic_cast<T*> (o->getContent()) : nullptr;
}

// The member order matters: data is built from folder, so folder must be declared first. TearDown
// runs before the members are destroyed, so the log is closed while its folder object still
// exists.
struct PanelsWiring : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";

    void SetUp() override { ks::Log::open (folder / "Logs"); }
    void TearDown() override { ks::Log::close(); }
};
} // namespace

TEST (LatencyText, SumsBufferAndDeviceLatencyInMilliseconds)
{
    struct Case
    {
        double rate;
        int buffer, in, out;
        const char* text;
    };
    const Case cases[] = {
        { 48000.0, 256, 32, 64, "Latency: 6.0 ms in + 6.7 ms out = 12.7 ms. Smaller buffer = less delay, more CPU." },
        { 44100.0, 512, 0, 0, "Latency: 11.6 ms in + 11.6 ms out = 23.2 ms. Smaller buffer = less delay, more CPU." },
        { 48000.0, 0, 0, 48, "Latency: 0.0 ms in + 1.0 ms out = 1.0 ms. Smaller buffer = less delay, more CPU." },
        { 0.0, 256, 32, 64, "No audio device" },
        { 48000.0, 0, 0, 0, "No audio device" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::DeviceFlow::latencyText (c.rate, c.buffer, c.in, c.out), c.text);
}

TEST_F (PanelsWiring, TheSettingsDialogLearnsThroughTheKeysAndSavesOnEscape)
{
    ks::MainComponent main ({ data, false });
    main.showAudioSettings (1);
    auto* dialog = contentOf<ks::SettingsDialog> (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (170, 26, 580, 500));
    EXPECT_EQ (dialog->getTab(), 1);
    EXPECT_TRUE (overlayOf (main)->dim);
    EXPECT_FALSE (overlayOf (main)->closeOnOutsideClick);
    // The status text is filled in while the message loop runs, so it can't be checked right after
    // opening.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->statusLabel.getText() == "No audio device"; }, 30000));

    // LEARN, then a key through the key dispatch: it binds instead of acting.
    const auto loopRow = ks::SettingsDialog::rowOfAction ((int) ks::KeyAction::loop);
    // triggerClick posts the click, so the row starts learning only once the loop has run.
    dialog->keyRows[loopRow]->learnButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->getLearningRow() == loopRow; }, 30000));
    ks::KeyStroke ctrlL;
    // Key code 76 is the letter L. The stored form checked below is key code, modifier value and
    // text, joined by colons.
    ctrlL.keyCode = 76;
    ctrlL.modifiers = ks::KeyStroke::ctrl;
    ctrlL.text = "Ctrl+L";
    // True means that the stroke was used up, here by learning. The last action must not be loop,
    // or the new key would have acted while being bound.
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (ctrlL));
    EXPECT_NE (main.getHotkeys().getLastKeyAction(), (int) ks::KeyAction::loop);
    EXPECT_TRUE (main.getHotkeys().getKeyMap().keys[(size_t) ks::KeyAction::loop].sameBinding (ctrlL));
    EXPECT_TRUE (main.getSettings().getValue ("keys").contains ("76:2:Ctrl+L")) << main.getSettings().getValue ("keys");

    // Escape saves and closes; the dialog no longer takes keys.
    main.getHotkeys().getKeyMap().seekSeconds = 10.0;
    overlayOf (main)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main.isOverlayOpen(); }, 30000));
    EXPECT_TRUE (main.getSettings().getValue ("keys").startsWith ("10")) << main.getSettings().getValue ("keys");
    // The same stroke now reaches the action it was bound to.
    EXPECT_TRUE (main.getHotkeys().handleKeyStroke (ctrlL));
    EXPECT_EQ (main.getHotkeys().getLastKeyAction(), (int) ks::KeyAction::loop);

    // DONE closes too; the global switch's answer is stored at once.
    main.showAudioSettings (0);
    dialog = contentOf<ks::SettingsDialog> (main);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTab(), 0);
    dialog->onGlobalKeysChanged (true);
    // The fallback passed here is the opposite of the expected answer, so a missing entry would
    // fail the check. The same holds for the other getBoolValue checks in these tests.
    EXPECT_TRUE (main.getSettings().getBoolValue ("globalKeys", false));
    dialog->onGlobalKeysChanged (false);
    EXPECT_FALSE (main.getSettings().getBoolValue ("globalKeys", true));
    dialog->doneButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main.isOverlayOpen(); }, 30000));
}

// The right edge stays at 886 in both cases (454 + 432). Kept at y 214, the tall panel would end
// at 566; lifted by 22 to 192 it ends at 544.
TEST (CountInPlacement, TheTallPanelIsLiftedToStayOnTheScreen)
{
    EXPECT_EQ (ks::MainComponent::countInPanelBounds (886, true), juce::Rectangle<int> (454, 214, 432, 318));
    EXPECT_EQ (ks::MainComponent::countInPanelBounds (886, false), juce::Rectangle<int> (454, 192, 432, 352));
    EXPECT_LE (ks::MainComponent::countInPanelBounds (886, false).getBottom(), ks::MainComponent::designHeight - 8);
}

TEST_F (PanelsWiring, CountInAndTempoPanelsOpenUnderTheGearAndSave)
{
    const auto file = folder / "Groove.wav";
    // A 30 s drum pattern at 120 BPM, with its first beat at 0.5 s, gives the analysis a clear
    // tempo to find.
    ASSERT_TRUE (ks::test::writeWav (file, ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, 29.5), 30.0, 44100.0), 44100.0));
    ks::MainComponent main ({ data, false });
    main.setSize (ks::MainComponent::designWidth, ks::MainComponent::designHeight);

    // Without a song: the tall count-in panel; a change writes the click settings.
    main.showCountInPanel();
    auto* countIn = contentOf<ks::CountInPanel> (main);
    ASSERT_NE (countIn, nullptr);
    EXPECT_EQ (countIn->getHeight(), 352);
    EXPECT_EQ (countIn->getY(), 192);
    EXPECT_LE (countIn->getBottom(), ks::MainComponent::designHeight);
    EXPECT_FALSE (overlayOf (main)->dim);
    EXPECT_TRUE (overlayOf (main)->closeOnOutsideClick);
    // The second tab is shown first, as the accent switch is clicked there. This one click stores
    // the other click settings too, as the clickFromSongStart check shows.
    countIn->showTab (1);
    countIn->accentSwitch.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main.getSettings().containsKey ("clickAccent"); }, 30000));
    EXPECT_FALSE (main.getSettings().getBoolValue ("clickAccent", true));
    EXPECT_FALSE (main.getSettings().getBoolValue ("clickFromSongStart", true));

    main.getSongs().load (file, std::nullopt);
    auto& player = main.getEngine().player;
    // The grid is missing until the analysis has delivered it, so a grid that isn't null marks the
    // end of loading and analysing.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player.getBeatGrid() != nullptr; }, 40000));
    ks::test::runMessageLoopFor (200);

    main.showCountInPanel();
    countIn = contentOf<ks::CountInPanel> (main);
    ASSERT_NE (countIn, nullptr);
    // With a song and its grid the panel is the lower one, 318 high. Its x is masked out because
    // only the height, width and y are fixed here.
    EXPECT_EQ (countIn->getBounds().withX (0), juce::Rectangle<int> (0, 214, 432, 318));

    // The tempo panel replaces it, right-aligned with it.
    const auto right = countIn->getRight();
    main.showTempoPanel();
    auto* tempo = contentOf<ks::TempoPanel> (main);
    ASSERT_NE (tempo, nullptr);
    EXPECT_EQ (tempo->getBounds(), juce::Rectangle<int> (right - 420, 214, 420, 238));
    EXPECT_TRUE (player.getBeatGrid()->detected);

    // A decimal comma is accepted like a point. The label is set silently, so the tempo is applied
    // by the explicit call and not by a label callback.
    tempo->tempoLabel.setText ("128,5", juce::dontSendNotification);
    tempo->applyTypedTempo();
    EXPECT_FALSE (player.getBeatGrid()->detected);
    EXPECT_NEAR (player.getBeatGrid()->getBpmAt (10.0), 128.5, 1e-6);

    // AUTO twice: back to the detected grid, then a new analysis from the song's first sound.
    tempo->useAutomaticTempo();
    EXPECT_TRUE (player.getBeatGrid()->detected);
    // Moved by hand so that the reset to the song's own start can be seen. As the grid is already
    // the detected one, this second call drops it and analyses anew.
    player.songStart = 3.0;
    tempo->useAutomaticTempo();
    EXPECT_EQ (player.getBeatGrid(), nullptr);
    EXPECT_DOUBLE_EQ (player.songStart.load(), player.getSong()->songStart);
    tempo->updateStatus();
    EXPECT_EQ (tempo->statusLabel.getText(), juce::String (juce::CharPointer_UTF8 ("analysing the song\xe2\x80\xa6")));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player.getBeatGrid() != nullptr; }, 40000));
    // No updateStatus call this time: the panel has to notice the new grid by itself.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tempo->statusLabel.getText().startsWith ("tempo here"); }, 30000));
}
