#include "ui/main/MainComponent.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
void MainComponent::showInOverlay (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim,
                                   bool closeOnOutsideClick)
{
    closeOverlay();
    overlayAllowsHotkeys = ! dim && closeOnOutsideClick;

    auto* shown = content.get();
    overlay = std::make_unique<Overlay> (std::move (content), dim, closeOnOutsideClick);
    overlay->onDismiss = [this] { postCloseOverlay(); };
    addAndMakeVisible (*overlay);
    overlay->setBounds (getLocalBounds());
    if (shown != nullptr)
        shown->setBounds (bounds);
    if (overlay->isShowing())
        overlay->grabKeyboardFocus();
}

void MainComponent::closeOverlay()
{
    if (tuner != nullptr)
        tuner->overlayClosed();
    tunerButton.setToggleState (false, juce::dontSendNotification);

    overlayAllowsHotkeys = false;
    settingsDialog = nullptr;
    if (overlay != nullptr)
    {
        // A dialog may close the overlay from its own click handler: hidden and taken off the screen now,
        // deleted once that handler has returned.
        overlay->onDismiss = nullptr;
        overlay->setVisible (false);
        removeChildComponent (overlay.get());
        closedOverlays.push_back (std::move (overlay));
        juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive)] {
            if (weak.lock() != nullptr)
                closedOverlays.clear();
        });
    }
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
