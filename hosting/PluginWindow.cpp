#include "hosting/PluginWindow.h"

namespace ks
{
namespace
{
// The plug-in's own editor when it has none open (the framework sets it as the active editor under its
// lock), else the generic parameter editor.
juce::AudioProcessorEditor* makeEditor (juce::AudioProcessor& processor, bool& own)
{
    own = false;
    if (processor.getActiveEditor() == nullptr)
        if (auto* editor = processor.createEditorIfNeeded())
        {
            own = true;
            return editor;
        }
    return new juce::GenericAudioProcessorEditor (processor);
}
} // namespace

PluginWindow::PluginWindow (const juce::String& title, juce::AudioProcessor& p, std::function<void()> closeFn)
    : juce::DocumentWindow (title, juce::Colour (backgroundColour),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      processor (p),
      onClose (std::move (closeFn))
{
    setUsingNativeTitleBar (true);
    auto* editor = makeEditor (processor, ownEditor);
    const bool resizable = editor->isResizable();
    setContentOwned (editor, true);
    setResizable (resizable, false);
}

PluginWindow::~PluginWindow()
{
    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (getContentComponent()))
        processor.editorBeingDeleted (editor);
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace ks
