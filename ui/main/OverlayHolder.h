#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Overlay.h"

namespace ks
{
// The one overlay over a screen and the overlays closed during a call: a dialog may close the overlay
// from its own click handler, so a closed one is hidden at once and deleted once that call has returned.
class OverlayHolder final
{
public:
    explicit OverlayHolder (juce::Component& screen) : screen (screen) {}

    OverlayHolder (const OverlayHolder&) = delete;
    OverlayHolder& operator= (const OverlayHolder&) = delete;

    // Shows the content over the whole screen; the open overlay must have been closed first.
    Overlay& open (std::unique_ptr<juce::Component> content, juce::Rectangle<int> bounds, bool dim, bool closeOnOutsideClick);
    // Hides the open overlay, if any, and takes it off the screen.
    void close();
    // Deletes every closed overlay now.
    void clear();
    // The open overlay covers the whole screen.
    void layOut();

    Overlay* get() const noexcept { return current.get(); }
    Overlay* operator->() const noexcept { return current.get(); }
    bool operator== (std::nullptr_t) const noexcept { return current == nullptr; }
    // Hotkeys still work over a light popup that neither dims nor holds the screen.
    bool allowsHotkeys() const noexcept { return hotkeysAllowed; }
    size_t closedCount() const noexcept { return closed.size(); }

private:
    juce::Component& screen;
    std::unique_ptr<Overlay> current;
    std::vector<std::unique_ptr<Overlay>> closed;
    bool hotkeysAllowed = false;
    // Last, so it is destroyed first: a deletion posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
