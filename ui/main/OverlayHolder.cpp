/*
 * Puts an overlay over a screen and takes it off in two stages: close() hides and parks it, and a
 * posted message later deletes it through clear().
 */
#include "ui/main/OverlayHolder.h"

namespace ks
{
Overlay& OverlayHolder::open (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim,
                              bool closeOnOutsideClick)
{
    jassert (current == nullptr);
    hotkeysAllowed = ! dim && closeOnOutsideClick;
    // Taken before the move below, which leaves content null.
    auto* shown = content.get();
    current = std::make_unique<Overlay> (std::move (content), dim, closeOnOutsideClick);
    screen.addAndMakeVisible (*current);
    current->setBounds (screen.getLocalBounds());
    if (shown != nullptr)
        shown->setBounds (bounds);
    return *current;
}

void OverlayHolder::close()
{
    hotkeysAllowed = false;
    if (current == nullptr)
        return;
    // A parked overlay can no longer call back into its opener.
    current->onDismiss = nullptr;
    current->setVisible (false);
    screen.removeChildComponent (current.get());
    closed.push_back (std::move (current));
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive)] {
        if (weak.lock() != nullptr)
            clear();
    });
}

void OverlayHolder::layOut()
{
    if (current != nullptr)
        current->setBounds (screen.getLocalBounds());
}

void OverlayHolder::clear()
{
    closed.clear();
}
} // namespace ks
