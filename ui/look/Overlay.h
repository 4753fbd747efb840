#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace ks
{
// The layer over the whole window that holds one panel or dialog: it dims what lies behind (or leaves it
// visible but unclickable) and asks to close on Escape or, for light popups, on a press beside the content.
// The creator places the content and closes the overlay by deleting it.
class Overlay : public juce::Component
{
public:
    Overlay (std::unique_ptr<juce::Component> content, bool dim, bool closeOnOutsideClick);

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::Component* getContent() const noexcept { return content.get(); }

    static constexpr std::uint32_t dimColour = 0x9e141210;

    std::function<void()> onDismiss;
    std::unique_ptr<juce::Component> content;
    bool dim;
    bool closeOnOutsideClick;
};
} // namespace ks
