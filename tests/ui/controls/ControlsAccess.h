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
        return {
            { "toStart", m.toStartButton.getTooltip() },
            { "play", m.playButton.getTooltip() },
            { "stop", m.stopButton.getTooltip() },
            { "loop", m.loopButton.getTooltip() },
            { "return", m.returnButton.getTooltip() },
            { "take", m.takeButton.getTooltip() },
            { "clearTake", m.clearTakeButton.getTooltip() },
            { "tempo", m.tempoChip.getTooltip() },
            { "countIn", m.countInButton.getTooltip() },
            { "click", m.clickButton.getTooltip() },
            { "countInSettings", m.countInSettingsButton.getTooltip() },
            { "mute", m.muteButton.getTooltip() },
            { "tuner", m.tunerButton.getTooltip() },
            { "song", m.songButton.getTooltip() },
            { "help", m.helpButton.getTooltip() },
            { "settings", m.settingsButton.getTooltip() },
            { "tabs", m.getSets().getTabs().getTooltip() },
            { "setMenu", m.getSets().getMenuButton().getTooltip() },
            { "setBack", m.getSets().getBackButton().getTooltip() },
            { "speedKey", m.speedKeyChip.getTooltip() },
            { "setPrevious", m.getSets().getView().previousButton.getTooltip() },
            { "setNext", m.getSets().getView().nextButton.getTooltip() },
            { "setPlay", m.getSets().getView().playButton.getTooltip() },
            { "setStop", m.getSets().getView().stopButton.getTooltip() },
            { "setAutoNextChip", m.getSets().getView().autoNextChip.getTooltip() },
            { "setAutoNextSwitch", m.getSets().getView().autoNextSwitch.getTooltip() },
            { "setPractise", m.getSets().getView().practiseButton.getTooltip() },
        };
    }
    static juce::String tipsButtonTip (MainComponent& m) { return m.tipsButton.getTooltip(); }
    static bool tipsButtonOn (MainComponent& m) { return m.tipsButton.getToggleState(); }
    static bool waveformTips (MainComponent& m) { return m.waveform.getShowTooltips(); }
    static bool cardTips (MainComponent& m, int i) { return m.getSlotRack().getCard (i).showTooltips; }
    static int generation (MainComponent& m) { return m.getSongs().getGeneration(); }
    static Overlay* overlay (MainComponent& m) { return m.overlay.get(); }
    static SettingsDialog* settingsDialog (MainComponent& m) { return m.settingsDialog.getComponent(); }
    static PluginPicker* picker (MainComponent& m) { return m.getSlotRack().getPicker(); }
    static int pickerSlot (MainComponent& m) { return m.getSlotRack().getPickerSlot(); }
    static SlotCard& card (MainComponent& m, int i) { return m.getSlotRack().getCard (i); }
    static void enableAudio (MainComponent& m) { m.options.audioEnabled = true; }

    static juce::String tempoText (MainComponent& m) { return m.tempoChip.getButtonText(); }
    static bool analysing (MainComponent& m) { return m.getSongs().isAnalysing(); }
    static bool tunerOpen (MainComponent& m) { return m.getTuner().isOpen(); }
    static bool tunerButtonOn (MainComponent& m) { return m.tunerButton.getToggleState(); }
    // The TUNER button's face as it paints itself, a point above its label.
    static juce::uint32 tunerButtonFace (MainComponent& m)
    {
        const auto image = m.tunerButton.createComponentSnapshot (m.tunerButton.getLocalBounds(), true, 2.0f);
        return image.getPixelAt (image.getWidth() / 2, 4).getARGB();
    }
    static juce::Rectangle<int> contentBounds (MainComponent& m)
    {
        return m.overlay != nullptr && m.overlay->getContent() != nullptr ? m.overlay->getContent()->getBounds() : juce::Rectangle<int>();
    }
    static juce::Rectangle<int> bounds (MainComponent& m, const char* control)
    {
        const juce::String name (control);
        if (name == "countInSettings") return m.countInSettingsButton.getBounds();
        if (name == "tempo") return m.tempoChip.getBounds();
        if (name == "tuner") return m.tunerButton.getBounds();
        return {};
    }

    // A press on the overlay beside its content, as the mouse would give it.
    static void clickOverlayAt (MainComponent& m, juce::Point<int> at)
    {
        if (m.overlay == nullptr)
            return;
        const auto now = juce::Time::getCurrentTime();
        m.overlay->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f, 0.0f,
                                                0.0f, 0.0f, 0.0f, m.overlay.get(), m.overlay.get(), now, at.toFloat(), now, 1, false));
    }

    // The controls pressed as a click would.
    static void clickTips (MainComponent& m) { m.tipsButton.triggerClick(); flush(); }
    static void clickMute (MainComponent& m) { m.muteButton.triggerClick(); flush(); }
    static void clickSettings (MainComponent& m) { m.settingsButton.triggerClick(); flush(); }
    static void clickTuner (MainComponent& m) { m.tunerButton.triggerClick(); flush(); }
    static void clickTempo (MainComponent& m) { m.tempoChip.triggerClick(); flush(); }
    static void clickCountInSettings (MainComponent& m) { m.countInSettingsButton.triggerClick(); flush(); }

    // A control of the main screen by a short name, pressed as a click would.
    static void press (MainComponent& m, const juce::String& name)
    {
        const std::map<juce::String, juce::Button*> buttons {
            { "settings", &m.settingsButton }, { "help", &m.helpButton }, { "tips", &m.tipsButton },
            { "song", &m.songButton }, { "speedKey", &m.speedKeyChip }, { "tempo", &m.tempoChip },
            { "input", &m.inputButton }, { "output", &m.outputButton }, { "mute", &m.muteButton },
            { "tuner", &m.tunerButton }, { "project", &m.projectButton }, { "save", &m.saveButton },
            { "toStart", &m.toStartButton }, { "play", &m.playButton }, { "stop", &m.stopButton },
            { "loop", &m.loopButton }, { "return", &m.returnButton }, { "countIn", &m.countInButton },
            { "click", &m.clickButton }, { "countInSettings", &m.countInSettingsButton }, { "take", &m.takeButton },
            { "clearTake", &m.clearTakeButton }, { "setMenu", &m.getSets().getMenuButton() }, { "setBack", &m.getSets().getBackButton() },
        };
        const auto found = buttons.find (name);
        if (found == buttons.end())
            return;
        found->second->triggerClick();
        flush();
    }
    static void selectTab (MainComponent& m, int index) { m.getSets().getTabs().onChange (index); flush(); }
    static bool setTab (MainComponent& m) { return m.getSets().isSetTabShown(); }

    // triggerClick posts the click: runs the loop until it has been handled.
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }
};
} // namespace ks
