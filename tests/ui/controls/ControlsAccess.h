/*
 * Lets tests look at and operate the main screen without a real mouse. It holds no state: each
 * function takes the screen and reaches through its cards, set views, slot rack and overlay.
 * Readers return what the controls hold at that moment. Presses are posted as messages and
 * followed by flush(), which runs the message loop for 20 ms, so they belong on the message thread
 * and a test can usually check the effect on the next line.
 */
#pragma once

#include <map>

#include "ui/main/MainComponent.h"

namespace ks
{
// What the control tests read and press inside the main screen; one definition for this test program.
class MainComponentTestAccess
{
public:
    // Every tip the tips flow writes, by a short name of its control.
    static std::map<juce::String, juce::String> tips (MainComponent& m)
    {
        // Built anew at each call, so the texts are a snapshot: to see what switching tips
        // changes, call it before and after. Keys starting with "set", apart from "settings",
        // belong to the sets area, so "play" is the playback card's button and "setPlay" the set
        // view's.
        return {
            { "toStart", m.playbackCard.toStartButton.getTooltip() },
            { "play", m.playbackCard.playButton.getTooltip() },
            { "stop", m.playbackCard.stopButton.getTooltip() },
            { "loop", m.playbackCard.loopButton.getTooltip() },
            { "return", m.playbackCard.returnButton.getTooltip() },
            { "take", m.playbackCard.takeButton.getTooltip() },
            { "clearTake", m.playbackCard.clearTakeButton.getTooltip() },
            { "tempo", m.playbackCard.tempoChip.getTooltip() },
            { "countIn", m.playbackCard.countInButton.getTooltip() },
            { "click", m.playbackCard.clickButton.getTooltip() },
            { "countInSettings", m.playbackCard.countInSettingsButton.getTooltip() },
            { "mute", m.inputCard.muteButton.getTooltip() },
            { "tuner", m.inputCard.tunerButton.getTooltip() },
            { "song", m.playbackCard.songButton.getTooltip() },
            { "help", m.headerBar.helpButton.getTooltip() },
            { "settings", m.headerBar.settingsButton.getTooltip() },
            { "tabs", m.getSets().getTabs().getTooltip() },
            { "setMenu", m.getSets().getMenuButton().getTooltip() },
            { "setBack", m.getSets().getBackButton().getTooltip() },
            { "speedKey", m.playbackCard.speedKeyChip.getTooltip() },
            { "setPrevious", m.getSets().getView().previousButton.getTooltip() },
            { "setNext", m.getSets().getView().nextButton.getTooltip() },
            { "setPlay", m.getSets().getView().playButton.getTooltip() },
            { "setStop", m.getSets().getView().stopButton.getTooltip() },
            { "setAutoNextChip", m.getSets().getView().autoNextChip.getTooltip() },
            { "setAutoNextSwitch", m.getSets().getView().autoNextSwitch.getTooltip() },
            { "setPractise", m.getSets().getView().practiseButton.getTooltip() },
        };
    }
    // Not in the map above, so a check over the whole map leaves the tips button's own tip out.
    static juce::String tipsButtonTip (MainComponent& m) { return m.headerBar.tipsButton.getTooltip(); }
    static bool tipsButtonOn (MainComponent& m) { return m.headerBar.tipsButton.getToggleState(); }
    static bool waveformTips (MainComponent& m) { return m.playbackCard.waveform.getShowTooltips(); }
    static bool cardTips (MainComponent& m, int i) { return m.getSlotRack().getCard (i).showTooltips; }
    static int generation (MainComponent& m) { return m.getSongs().getGeneration(); }
    // Null while no overlay is up. The pointer doesn't keep the overlay alive, so fetch it again
    // after a press that may close or replace it.
    static Overlay* overlay (MainComponent& m) { return m.overlay.get(); }
    // Null both without an overlay and when the overlay holds some other content, which the cast
    // tells apart.
    static SettingsDialog* settingsDialog (MainComponent& m) { return m.overlay != nullptr ? dynamic_cast<SettingsDialog*> (m.overlay->getContent()) : nullptr; }
    static PluginPicker* picker (MainComponent& m) { return m.getSlotRack().getPicker(); }
    static int pickerSlot (MainComponent& m) { return m.getSlotRack().getPickerSlot(); }
    static SlotCard& card (MainComponent& m, int i) { return m.getSlotRack().getCard (i); }
    // Sets the option and nothing more: no device is opened here, so it matters to code that reads
    // the option afterwards.
    static void enableAudio (MainComponent& m) { m.options.audioEnabled = true; }

    static juce::String tempoText (MainComponent& m) { return m.playbackCard.tempoChip.getButtonText(); }
    static bool analysing (MainComponent& m) { return m.getSongs().isAnalysing(); }
    static bool tunerOpen (MainComponent& m) { return m.getTuner().isOpen(); }
    // The button's toggle state, apart from tunerOpen(), which asks the tuner itself; a test can
    // check that the two agree.
    static bool tunerButtonOn (MainComponent& m) { return m.inputCard.tunerButton.getToggleState(); }
    // The TUNER button's face as it paints itself, a point above its label.
    static juce::uint32 tunerButtonFace (MainComponent& m)
    {
        // Drawn at scale 2, so image pixels are half points: a button 80 wide gives an image 160
        // wide, read at x = 80, and row 4 lies 2 points below the top edge.
        const auto image = m.inputCard.tunerButton.createComponentSnapshot (m.inputCard.tunerButton.getLocalBounds(), true, 2.0f);
        return image.getPixelAt (image.getWidth() / 2, 4).getARGB();
    }
    static juce::Rectangle<int> contentBounds (MainComponent& m)
    {
        // Relative to the content's parent, whereas bounds() below converts to the main screen's
        // coordinates. Empty when there is no overlay or it has no content.
        return m.overlay != nullptr && m.overlay->getContent() != nullptr ? m.overlay->getContent()->getBounds() : juce::Rectangle<int>();
    }
    static juce::Rectangle<int> bounds (MainComponent& m, const char* control)
    {
        // Three names are known here, fewer than press() takes; any other gives an empty
        // rectangle, not a failure.
        const juce::String name (control);
        // In the screen's coordinates, where the panels are placed.
        const auto onScreen = [&m] (juce::Component& c) { return m.getLocalArea (&c, c.getLocalBounds()); };
        if (name == "countInSettings") return onScreen (m.playbackCard.countInSettingsButton);
        if (name == "tempo") return onScreen (m.playbackCard.tempoChip);
        if (name == "tuner") return onScreen (m.inputCard.tunerButton);
        return {};
    }

    // A press on the overlay beside its content, as the mouse would give it.
    static void clickOverlayAt (MainComponent& m, juce::Point<int> at)
    {
        // With no overlay up the press is dropped silently, so a test that depends on it should
        // check overlay() first.
        if (m.overlay == nullptr)
            return;
        const auto now = juce::Time::getCurrentTime();
        // Calls the handler directly, past hit testing and the message queue, so it has run on
        // return. The point is in the overlay's own coordinates, and serves as both the current
        // and the pressed position: a single click without a drag. There is no flush(), so
        // anything the handler posts waits for the caller to run the loop.
        m.overlay->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f, 0.0f,
                                                0.0f, 0.0f, 0.0f, m.overlay.get(), m.overlay.get(), now, at.toFloat(), now, 1, false));
    }

    // The controls pressed as a click would.
    static void clickTips (MainComponent& m) { m.headerBar.tipsButton.triggerClick(); flush(); }
    // A posted click is ignored by a button that is disabled when it arrives, just as a real one
    // would be.
    static void clickMute (MainComponent& m) { m.inputCard.muteButton.triggerClick(); flush(); }
    static void clickSettings (MainComponent& m) { m.headerBar.settingsButton.triggerClick(); flush(); }
    static void clickTuner (MainComponent& m) { m.inputCard.tunerButton.triggerClick(); flush(); }
    static void clickTempo (MainComponent& m) { m.playbackCard.tempoChip.triggerClick(); flush(); }
    static void clickCountInSettings (MainComponent& m) { m.playbackCard.countInSettingsButton.triggerClick(); flush(); }

    // A control of the main screen by a short name, pressed as a click would.
    static void press (MainComponent& m, const juce::String& name)
    {
        // Names shared with tips() mean the same control, but the lists differ: "input", "output",
        // "project" and "save" are found here alone, while the set view's "setPlay" and "setStop"
        // are not here.
        const std::map<juce::String, juce::Button*> buttons {
            { "settings", &m.headerBar.settingsButton }, { "help", &m.headerBar.helpButton }, { "tips", &m.headerBar.tipsButton },
            { "song", &m.playbackCard.songButton }, { "speedKey", &m.playbackCard.speedKeyChip }, { "tempo", &m.playbackCard.tempoChip },
            { "input", &m.inputCard.inputButton }, { "output", &m.mixCard.outputButton }, { "mute", &m.inputCard.muteButton },
            { "tuner", &m.inputCard.tunerButton }, { "project", &m.statusStrip.projectButton }, { "save", &m.statusStrip.saveButton },
            { "toStart", &m.playbackCard.toStartButton }, { "play", &m.playbackCard.playButton }, { "stop", &m.playbackCard.stopButton },
            { "loop", &m.playbackCard.loopButton }, { "return", &m.playbackCard.returnButton }, { "countIn", &m.playbackCard.countInButton },
            { "click", &m.playbackCard.clickButton }, { "countInSettings", &m.playbackCard.countInSettingsButton }, { "take", &m.playbackCard.takeButton },
            { "clearTake", &m.playbackCard.clearTakeButton }, { "setMenu", &m.getSets().getMenuButton() }, { "setBack", &m.getSets().getBackButton() },
        };
        const auto found = buttons.find (name);
        // An unknown name does nothing and doesn't run the loop, so a misspelt one shows up only
        // as a missing effect.
        if (found == buttons.end())
            return;
        found->second->triggerClick();
        flush();
    }
    // Calls the tabs' onChange itself instead of pressing a tab, then lets posted work run;
    // setTab() tells whether the set tab is the one shown.
    static void selectTab (MainComponent& m, int index) { m.getSets().getTabs().onChange (index); flush(); }
    static bool setTab (MainComponent& m) { return m.getSets().isSetTabShown(); }

    // triggerClick posts the click: runs the loop until it has been handled.
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
};
} // namespace ks
