#pragma once

#include "app/KeyMap.h"
#include "ui/look/DialogPanel.h"

#include <functional>

namespace ks
{
// The settings dialog. This first form holds the hotkeys: one row per action with its key and LEARN, the
// key capture, and the switch for keys while another application is in front.
class SettingsDialog : public DialogPanel
{
public:
    static constexpr int rowHeight = 31;

    SettingsDialog (KeyMap& keys, bool globalKeysOn, bool globalKeysAvailable);

    // The key capture: true when the stroke was taken (a row is learning).
    bool handleLearnKey (const KeyStroke& stroke);
    void startLearning (int row);
    int getLearningRow() const { return learningRow; }
    void refreshKeyRows();

    void resized() override;

    std::function<void()> onKeysChanged;
    std::function<void (bool)> onGlobalKeysChanged;

    struct Row
    {
        juce::Label nameLabel, keyLabel;
        juce::TextButton learnButton;
    };

    class KeyList : public juce::Component
    {
    public:
        explicit KeyList (SettingsDialog& owner) : dialog (owner) {}
        void paint (juce::Graphics&) override;

    private:
        SettingsDialog& dialog;
    };

    KeyMap& keyMap;
    int learningRow = -1;
    juce::OwnedArray<Row> rows;
    KeyList keyList { *this };
    juce::Viewport keyViewport;
    juce::ToggleButton globalKeys { "Also when another app is in front" };
    juce::Label globalKeysHint;
};
} // namespace ks
