/*
 * Covers its parent, shows the content as its child and turns Escape or an outside press into a
 * call of onDismiss. Without onDismiss both do nothing.
 */
#include "ui/look/Overlay.h"

namespace ks
{
Overlay::Overlay (std::unique_ptr<juce::Component> c, bool shouldDim, bool closeOnOutside)
    : content (std::move (c)), dim (shouldDim), closeOnOutsideClick (closeOnOutside)
{
    if (content != nullptr)
        addAndMakeVisible (*content);
    // Without this the overlay could not take the focus itself, and Escape would arrive only
    // through a focused child.
    setWantsKeyboardFocus (true);
}

void Overlay::parentHierarchyChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void Overlay::paint (juce::Graphics& g)
{
    if (dim)
        g.fillAll (juce::Colour (dimColour));
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (onDismiss == nullptr || key.getKeyCode() != juce::KeyPress::escapeKey || mods.isShiftDown() || mods.isCtrlDown()
        || mods.isAltDown())
        return false;
    // onDismiss may delete this overlay, so no member is used after the call.
    onDismiss();
    return true;
}

void Overlay::mouseDown (const juce::MouseEvent& e)
{
    if (! closeOnOutsideClick || onDismiss == nullptr)
        return;
    const auto inside = content != nullptr && content->getBounds().contains (e.getPosition());
    if (! inside)
        onDismiss();
}
} // namespace ks
