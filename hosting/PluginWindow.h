#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ks
{
// The window of one hosted plug-in's editor, beside the main window. It owns the editor, never the
// plug-in: the slot does, and closes this window before it deletes the plug-in.
class PluginWindow final : public juce::DocumentWindow
{
public:
    static constexpr juce::uint32 backgroundColour = 0xff2b2824;

    // Asks the plug-in for its editor; one that gives none, or whose editor is already shown elsewhere,
    // gets the generic parameter editor. The plug-in's exceptions pass through to the caller. With a
    // scale, the plug-in's own editor is drawn at that scale (editors of the framework's own kind only:
    // another's native view cannot be transformed).
    PluginWindow (const juce::String& title, juce::AudioProcessor& processor, std::function<void()> onClose,
                  float editorScale = 0.0f);
    ~PluginWindow() override;

    // The scale of a window opened with one; nothing for the others.
    void setEditorScale (float scale);
    float getEditorScale() const noexcept { return holder != nullptr ? holderScale : 1.0f; }

    void closeButtonPressed() override;

    juce::AudioProcessor& processor;
    std::function<void()> onClose;
    // Whether the window shows the plug-in's own editor (else the generic one).
    bool showsOwnEditor() const noexcept { return ownEditor; }

private:
    class ScaledHolder;

    bool ownEditor = false;
    juce::AudioProcessorEditor* editor = nullptr;
    ScaledHolder* holder = nullptr;
    float holderScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
} // namespace ks
