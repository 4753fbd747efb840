#include "hosting/PluginWindow.h"

#include <cmath>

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

// The window's content for a scaled editor: a window cannot manage a transformed content component, so
// the editor is transformed inside this one, which takes the editor's scaled size.
class PluginWindow::ScaledHolder final : public juce::Component, private juce::ComponentListener
{
public:
    explicit ScaledHolder (juce::AudioProcessorEditor& e) : editor (e)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
    }

    ~ScaledHolder() override { editor.removeComponentListener (this); }

    void setScale (float s)
    {
        scale = s;
        editor.setScaleFactor (s);
        follow();
    }

private:
    void follow()
    {
        setSize (juce::roundToInt ((float) editor.getWidth() * scale), juce::roundToInt ((float) editor.getHeight() * scale));
    }

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            follow();
    }

    juce::AudioProcessorEditor& editor;
    float scale = 1.0f;
};

PluginWindow::PluginWindow (const juce::String& title, juce::AudioProcessor& p, std::function<void()> closeFn,
                            float editorScale)
    : juce::DocumentWindow (title, juce::Colour (backgroundColour),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false),
      processor (p),
      onClose (std::move (closeFn))
{
    setUsingNativeTitleBar (true);
    editor = makeEditor (processor, ownEditor);
    const bool resizable = editor->isResizable();
    if (editorScale > 0.0f && ownEditor && ! resizable)
    {
        auto scaled = std::make_unique<ScaledHolder> (*editor);
        holder = scaled.get();
        holderScale = editorScale;
        holder->setScale (editorScale);
        setContentOwned (scaled.release(), true);
    }
    else
        setContentOwned (editor, true);
    setResizable (resizable && holder == nullptr, false);
    // On the desktop only now: a native window made earlier at the framework's smallest size, then made
    // again for the title bar and resized, was sometimes mapped by the window manager at that first size.
    addToDesktop();
}

PluginWindow::~PluginWindow()
{
    processor.editorBeingDeleted (editor);
    clearContentComponent();
    // A held editor is the holder's child, not the window's content: it goes after the holder.
    if (holder != nullptr)
        delete editor;
}

void PluginWindow::setEditorScale (float scale)
{
    if (holder == nullptr || scale <= 0.0f || std::abs (scale - holderScale) < 1e-4f)
        return;
    holderScale = scale;
    holder->setScale (scale);
}

void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
} // namespace ks
