/*
 * Opens and closes the one overlay. Opening runs the full close first, so the tuner, its button,
 * the plug-in list and the displays are reset before new content goes in. Dismissing the overlay
 * or answering a message closes it through a posted call, after the handler has returned.
 */
#include "ui/main/MainComponent.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
void MainComponent::showInOverlay (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim,
                                   bool closeOnOutsideClick)
{
    closeOverlay();
    auto& shown = overlay.open (std::move (content), bounds, dim, closeOnOutsideClick);
    shown.onDismiss = [this] { postCloseOverlay(); };
    // JUCE expects a component to be on screen before it takes the keyboard focus.
    if (shown.isShowing())
        shown.grabKeyboardFocus();
}

void MainComponent::closeOverlay()
{
    // Runs even when nothing is open, as showInOverlay always calls it, and the flows may still be
    // null then.
    if (tuner != nullptr)
        tuner->overlayClosed();
    inputCard.tunerButton.setToggleState (false, juce::dontSendNotification);
    overlay.close();
    // What the overlay now shows replaces an open plug-in list too.
    if (slotRack != nullptr)
        slotRack->closePicker();

    refreshDisplays();
    if (device != nullptr)
        device->updateLatencyText();
}

void MainComponent::postCloseOverlay()
{
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive)] {
        if (weak.lock() != nullptr)
            closeOverlay();
    });
}

void MainComponent::showMessage (const juce::String& title, const juce::String& text)
{
    auto dialog = std::make_unique<MessageDialog> (title, text, juce::StringArray { "OK" });
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int) {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                closeOverlay();
        });
    };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}
} // namespace ks
