/*
 * Opens, finds and closes plugin windows, and builds and applies the preset menu of a slot.
 * Windows are kept in pluginWindows by plugin instance, so a lookup by slot number first asks the
 * chain which instance the slot holds now. Opening a window and changing a program both call
 * session.saveBefore and then reach the plugin through callOnSlot. The preset menu answers later,
 * so the slot is checked again when its result arrives.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
void MainComponent::openPluginWindow (int slot)
{
    auto& chain = engine.chain;
    auto* instance = chain.getSlot (slot).instance.get();
    if (instance == nullptr)
        return;

    // operator[] inserts a null entry when the instance has no window yet, so the failure path
    // below has to take it out again.
    auto& entry = pluginWindows[instance];
    if (entry == nullptr)
    {
        const auto& name = chain.getSlot (slot).description.name;
        const auto title = juce::String (slot + 1) + juce::String::fromUTF8 (" \xc2\xb7 ") + name;
        Log::write ("Opening plugin window: " + name);
        session.saveBefore ("opening a plugin window");

        // The lambda borrows title by reference and the lookup below expects its result, so it has
        // to run before callOnSlot returns. The window's close callback carries the instance,
        // which is also its key in the map.
        chain.callOnSlot (slot, "opening its window", [this, &title, instance] (juce::AudioProcessor& p) {
            auto window = std::make_unique<PluginWindow> (title, p, [this, instance] { closePluginWindow (instance); });
            pluginWindows[instance] = std::move (window);
        });

        // The map is searched again instead of trusting entry. If no window was made, the null
        // entry is erased, so the next click tries again from the start.
        auto found = pluginWindows.find (instance);
        if (found == pluginWindows.end() || found->second == nullptr)
        {
            if (found != pluginWindows.end())
                pluginWindows.erase (found);
            refreshSlotCards();
            return;
        }

        // Frame from frame: X11 window managers place the frame, so the offsets apply to the frames.
        auto* window = found->second.get();
        juce::Rectangle<int> mainArea;
        if (auto* top = getTopLevelComponent())
            mainArea = top->getScreenBounds();
        // Each slot shifts its window by 30, so the windows do not cover each other fully. With
        // the main window at 100, 80, slot 2 opens at 200, 200. The lower limits keep the frame
        // from starting left of 0 or above 40.
        window->setTopLeftPosition (juce::jmax (0, mainArea.getX() + 40 + 30 * slot),
                                    juce::jmax (40, mainArea.getY() + 60 + 30 * slot));
        window->setVisible (true);
    }

    // Also reached when the window was open already: a second request only brings it to the front.
    if (auto* window = pluginWindows[instance].get())
        window->toFront (true);
}

void MainComponent::closePluginWindow (juce::AudioProcessor* instance)
{
    auto found = pluginWindows.find (instance);
    if (found == pluginWindows.end())
        return;
    // The entry leaves the map before the window is destroyed, so whatever runs during the
    // destruction no longer finds it there.
    auto window = std::move (found->second);
    pluginWindows.erase (found);
    window.reset();
}

void MainComponent::closeAllPluginWindows()
{
    // Same order as for a single window: the map is empty before the first one is destroyed. A
    // moved-from map has no guaranteed content, hence the clear().
    auto windows = std::move (pluginWindows);
    pluginWindows.clear();
    windows.clear();
}

PluginWindow* MainComponent::getPluginWindow (int slot) const
{
    // An empty slot looks up a null key. openPluginWindow returns before it would insert one, so
    // the answer is nullptr.
    const auto found = pluginWindows.find (engine.chain.getSlot (slot).instance.get());
    return found != pluginWindows.end() ? found->second.get() : nullptr;
}

juce::PopupMenu MainComponent::makePresetMenu (int slot)
{
    juce::PopupMenu menu;
    auto* p = engine.chain.getSlot (slot).instance.get();
    if (p == nullptr)
        return menu;

    const int n = p->getNumPrograms();
    const int current = p->getCurrentProgram();
    juce::StringArray names;
    // Grouping needs a colon in each name: "Bass: Warm" becomes the item Warm in the submenu Bass.
    // A single name without one, or a plugin without programs, turns it off.
    bool grouped = n > 0;
    for (int i = 0; i < n; ++i)
    {
        names.add (p->getProgramName (i));
        grouped = grouped && names[i].contains (":");
    }
    // An unnamed program gets its number, so index 2 shows as "Preset 3".
    const auto plainText = [&] (int i) { return names[i].isNotEmpty() ? names[i] : "Preset " + juce::String (i + 1); };

    if (grouped)
    {
        juce::StringArray groups;
        std::vector<juce::PopupMenu> subMenus;
        for (int i = 0; i < n; ++i)
        {
            const auto group = names[i].upToFirstOccurrenceOf (":", false, false).trim();
            auto index = groups.indexOf (group);
            if (index < 0)
            {
                // Both lists grow together, so an index into groups is valid for subMenus too.
                // Groups keep the order in which they first appear.
                groups.add (group);
                subMenus.emplace_back();
                index = groups.size() - 1;
            }
            // Item ids are the program index plus 1 in all three layouts, because a popup menu
            // returns 0 when it is dismissed.
            subMenus[(size_t) index].addItem (i + 1, names[i].fromFirstOccurrenceOf (":", false, false).trim(), true,
                                              i == current);
        }
        for (int g = 0; g < groups.size(); ++g)
            menu.addSubMenu (groups[g], subMenus[(size_t) g]);
    }
    else if (n <= 40)
    {
        for (int i = 0; i < n; ++i)
            menu.addItem (i + 1, plainText (i), true, i == current);
    }
    else
    {
        // Long lists are cut into blocks of 25: 60 programs give 1–25, 26–50 and 51–60. The ids
        // still count through the whole list.
        for (int first = 0; first < n; first += 25)
        {
            const int last = juce::jmin (n, first + 25);
            juce::PopupMenu sub;
            for (int i = first; i < last; ++i)
                sub.addItem (i + 1, plainText (i), true, i == current);
            menu.addSubMenu (juce::String (first + 1) + juce::String::fromUTF8 ("\xe2\x80\x93") + juce::String (last), sub);
        }
    }
    return menu;
}

void MainComponent::showPresetMenu (int slot)
{
    if (engine.chain.getSlot (slot).instance == nullptr)
        return;
    auto* card = slotCards[(size_t) slot].get();
    makePresetMenu (slot).showMenuAsync (juce::PopupMenu::Options()
                                             .withTargetComponent (card)
                                             .withTargetScreenArea (card->getScreenBounds())
                                             .withParentComponent (this)
                                             .withMinimumWidth (180),
                                         [this, weak = std::weak_ptr<bool> (alive), slot] (int result) {
                                             // The menu can outlive this component, so the weak
                                             // pointer is tested before this is used.
                                             if (! weak.expired())
                                                 selectPreset (slot, result);
                                         });
}

void MainComponent::selectPreset (int slot, int result)
{
    // 0 means the menu was dismissed. The plugin may also have left the slot while the menu was
    // open.
    if (result <= 0 || engine.chain.getSlot (slot).instance == nullptr)
        return;
    session.saveBefore ("changing a preset");
    engine.chain.callOnSlot (slot, "changing its preset", [result] (juce::AudioProcessor& p) { p.setCurrentProgram (result - 1); });
    refreshSlotCards();
    session.markChanged();
}
} // namespace ks
