/*
 * Opens the list with the current choice ticked and passes a new pick on asynchronously, but also
 * calls onChange when the item picked is the one already selected.
 */
#include "plugins/amp/PresetComboBox.h"

PresetComboBox::PresetComboBox() : juce::ComboBox (juce::String()) {}

void PresetComboBox::showPopup()
{
    // A copy, so the ticks set below do not touch the box's own menu.
    auto menu = *getRootMenu();
    const auto selectedId = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
    {
        auto& item = iterator.getItem();
        if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (selectedId)
                             .withInitiallySelectedItem (selectedId)
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (getHeight());

    // The box may be deleted while the menu is open; the pointer then turns null and the callback
    // does nothing.
    juce::Component::SafePointer<PresetComboBox> safe (this);
    menu.showMenuAsync (options, [safe] (int result) { popupFinished (result, safe); });
}

void PresetComboBox::popupFinished (int result, juce::Component::SafePointer<PresetComboBox> box)
{
    if (box == nullptr)
        return;

    box->hidePopup();
    if (result == 0)
        return;

    // setSelectedId does not notify when the ID stays the same, hence the direct call below.
    if (result != box->getSelectedId())
        box->setSelectedId (result, juce::sendNotificationAsync);
    else if (box->onChange)
        box->onChange();
}
