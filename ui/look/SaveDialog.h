#pragma once

#include "ui/look/DialogPanel.h"
#include "ui/look/Segmented.h"
#include "ui/look/TabSwitch.h"

#include <functional>

namespace ks
{
// Saves the practice state as a named project and, when a take exists, exports it: a PROJECT page and a
// TAKE page. It decides nothing: it reports the choices and its creator saves, exports and closes it.
class SaveDialog : public DialogPanel
{
public:
    struct TakeInfo
    {
        double takeLength = -1.0; // seconds; negative when there is no take
        double songLength = 0.0;
        int exportKind = 0; // a take export kind: 0 take, 1 take and playback, 2 dry input
        bool wholeSong = false;
        bool includeTake = true;
    };

    // Where the project of a name is stored, to tell SAVE from REPLACE.
    using ProjectFileLookup = std::function<juce::File (const juce::String&)>;

    SaveDialog (const juce::String& defaultName, bool includePlaybackTicked, const juce::String& songDescription,
                const TakeInfo& take, bool openOnTakePage, ProjectFileLookup projectFileFor);

    void paint (juce::Graphics&) override;
    void resized() override;

    void updateTarget();
    void updateOptionText();
    void submit();
    void setPage (int page);

    // The clock label of a time: whole seconds, rounded, as m:ss.
    static juce::String clockLabel (double seconds);

    static constexpr int width = 540, height = 262, heightWithTake = 288;

    std::function<void (const juce::String&, bool, bool)> onSave;
    std::function<void()> onCancel;
    std::function<void (int, bool)> onExport;
    juce::TextEditor editor;
    juce::ToggleButton includePlayback { "Include playback" };
    juce::ToggleButton includeTake { "Include take" };
    juce::Label songLabel;
    juce::Label takeLabel;
    juce::Label projectNote;
    juce::Label takeNote;
    juce::TextButton cancelButton { "CANCEL" };
    juce::TextButton saveButton;
    juce::TextButton exportButton;
    TabSwitch tabs { { "PROJECT", "TAKE" } };
    Segmented takeKind { { "TAKE", "TAKE + PLAYBACK", "DRY (DI)" }, false, "chip" };
    Segmented takeRange { { "TAKE ONLY", "WHOLE SONG" }, false, "chip" };
    bool songLoaded = false;
    bool hasTake = false;
    int page = 0;
    ProjectFileLookup projectFileFor;

private:
    void applyPlaybackRule();
};
} // namespace ks
