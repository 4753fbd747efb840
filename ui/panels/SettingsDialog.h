#pragma once

#include "app/KeyMap.h"
#include "ui/look/DialogPanel.h"
#include "ui/look/Segmented.h"

#include <functional>
#include <juce_audio_devices/juce_audio_devices.h>
#include <memory>
#include <vector>

namespace ks
{
// The settings dialog. AUDIO: driver type, input and output device, sample rate, buffer size, the test
// tone, the driver's own panel and a status line. CONTROLS: the twelve hotkeys with their learning, the
// back / forward jump and the switch for keys while another application is in front. It works on the
// engine's device manager and the application's key map and owns neither; saving is the owner's.
class SettingsDialog : public DialogPanel, private juce::Timer
{
public:
    static constexpr int rowHeight = 31;
    static constexpr int rowCount = 12;

    SettingsDialog (juce::AudioDeviceManager& devices, KeyMap& keys, bool globalKeysOn, int tabToShow);
    ~SettingsDialog() override;

    void showTab (int t);
    int getTab() const { return tab; }

    // The key capture: true when the stroke was taken (a row is learning).
    bool handleLearnKey (const KeyStroke& stroke);
    // LEARN on a row: learning moves there, or stops when the row was learning.
    void toggleLearning (int row);
    int getLearningRow() const { return learningRow; }
    void refreshKeyRows();
    void refreshDeviceSection();

    // The hotkey action shown on each row, top to bottom.
    static int actionOfRow (int row);
    static int rowOfAction (int action);

    // The buffer sizes offered: of 32 ... 1024 those the device offers or runs at, then the current size
    // when it is none of them, in ascending order.
    static std::vector<int> bufferSizeChoices (const juce::Array<int>& offered, int current);

    // The audio choices, each with the chosen item's text.
    void setDriverType (const juce::String& name);
    void setDevice (bool isInput, const juce::String& name);
    void setSampleRate (const juce::String& text);
    void setBufferSize (int index);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    class KeyRow : public juce::Component
    {
    public:
        juce::Label nameLabel, keyLabel;
        juce::TextButton learnButton;
        int action = 0;
    };

    class KeyList : public juce::Component
    {
    public:
        explicit KeyList (SettingsDialog& owner) : dialog (&owner) {}
        void paint (juce::Graphics&) override;

        SettingsDialog* dialog;
    };

    std::function<void()> onClose;
    std::function<void()> onKeysChanged;
    std::function<void (bool)> onGlobalKeysChanged;
    std::function<juce::String()> getStatusText;

    juce::AudioDeviceManager& deviceManager;
    KeyMap& keyMap;
    int tab = 0;
    int learningRow = -1;
    juce::TextButton doneButton { "DONE" };
    juce::ComboBox inputDevice, outputDevice, sampleRate;
    std::unique_ptr<Segmented> bufferSize;
    std::vector<int> bufferSizes;
    juce::TextButton testToneButton { "TEST TONE" };
    juce::ComboBox driver;
    juce::TextButton driverPanelButton { "DRIVER PANEL" };
    juce::Label statusLabel, channelsHint;
    juce::OwnedArray<KeyRow> keyRows;
    KeyList keyList { *this };
    juce::Viewport keyViewport;
    juce::ComboBox jumpBy;
    juce::ToggleButton globalKeys { "Also when another app is in front" };
    juce::ToggleButton instrumentControl;
    juce::Label globalKeysHint, instrumentControlHint;

private:
    void timerCallback() override;
    static void fillCombo (juce::ComboBox& box, const juce::StringArray& names, const juce::String& selected);
    // Applies a setup as the chosen device; when the device manager refuses it, the setup it ran before is
    // applied again, so a failed change never leaves the application without its device.
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    void showDriverPanel();
    bool currentDeviceHasPanel() const;
};
} // namespace ks
