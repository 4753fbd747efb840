/*
 * Runs the four plug-in slots of the window, from a click on a card to a plug-in in the chain. The
 * cards and the picker pass on a slot index, loadPluginIntoSlot marks that slot as pending, and
 * the plug-in arrives at once if it is built in or later through a callback. The slots in
 * engine.chain hold the state; refreshSlotCards redraws the cards from them after a change. Late
 * results are checked against the alive token, for a component that is gone, and against a
 * counter: slotGenerations for loads, pickerSerial for pickers.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
namespace
{
// Slots count from 0 in the code and from 1 in the log and the dialogs: slot 0 reads "1".
juce::String slotNumber (int slot) { return juce::String (slot + 1); }

bool isOccupied (const PluginChain::Slot& s)
{
    // A slot without an instance can still be taken: a plug-in that is missing, still loading or
    // failed to start keeps its place, and choosing a different one there has to ask before it
    // replaces it.
    return s.instance != nullptr || s.notLoaded || s.pending || s.loadError.isNotEmpty();
}
} // namespace

//==================================================================================================
// The cards and their callbacks.
void MainComponent::buildSlotCards()
{
    // Read before a picker can open, because each picker works on this same object through a
    // pointer.
    pickerState = PickerState::fromXml (settings->getValue ("pluginList"));

    for (int i = 0; i < 4; ++i)
    {
        // A card belongs to a position, not to a plug-in. Its callbacks capture the index and look
        // the slot up when they run, so they still hold after a move or a replacement.
        auto card = std::make_unique<SlotCard> (i);
        card->onAdd = [this, i] { showPluginPicker (i); };
        card->onChoose = [this, i] {
            if (! engine.chain.getSlot (i).pending)
                showPluginPicker (i);
        };
        card->onOpen = [this, i] { openPluginWindow (i); };
        card->onRemove = [this, i] { removeSlot (i); };
        card->onMenu = [this, i] { showSlotMenu (i); };
        card->onPresets = [this, i] { showPresetMenu (i); };
        card->onBypass = [this, i] (bool bypassed) { setSlotBypassed (i, bypassed); };
        card->onMove = [this] (int from, int to) { moveSlot (from, to); };
        card->onPedal = [this, i] (int pedal) {
            auto& s = engine.chain.getSlot (i);
            // An empty slot stops at the null check, and a toggle that returns false neither
            // redraws the cards nor marks the session.
            if (s.instance != nullptr && toggleFennockPedal (s.instance.get(), pedal))
            {
                refreshSlotCards();
                session.markChanged();
            }
        };
        slotCards[(size_t) i] = std::move (card);
        addAndMakeVisible (*slotCards[(size_t) i]);
    }

    // A window goes before its plug-in, whichever path deletes it; the crash handler's module table then
    // forgets code that was unloaded with it.
    engine.chain.onInstanceDeleting = [this] (juce::AudioProcessor& p) { closePluginWindow (&p); };
    engine.chain.onInstancesDeleted = [] { Log::markUnloadedPluginModules(); };
}

void MainComponent::slotsCatalogChanged()
{
    // An open picker gets the new list in place. Slots whose plug-in was missing are then tried
    // again, since the catalog may contain it now.
    if (picker != nullptr && catalog != nullptr)
        picker->setPlugins (catalog->visible);
    retryMissingPlugins();
}

void MainComponent::setSlotBypassed (int slot, bool bypassed)
{
    // Stores the value the card passes, unlike the Bypass entry of the slot menu, which flips
    // whatever is set.
    engine.chain.getSlot (slot).bypassed = bypassed;
    refreshSlotCards();
    session.markChanged();
}

//==================================================================================================
// The picker.
void MainComponent::showPluginPicker (int slot)
{
    // One picker exists at a time, so an overlay and the previous picker go first. Without a
    // catalog the picker still opens, with an empty list.
    closeOverlay();
    picker.reset();

    std::vector<juce::PluginDescription> plugins;
    if (catalog != nullptr)
        plugins = catalog->visible;

    const auto& s = engine.chain.getSlot (slot);
    const bool occupied = isOccupied (s);

    Log::write ("Opening plugin list for slot " + slotNumber (slot)
                + (occupied ? " (replace " + s.description.name + ")" : juce::String())
                + ": " + juce::String ((int) plugins.size()) + " plugins, "
                + juce::String (pickerState.favorites.size()) + " favorites, "
                + juce::String (pickerState.recent.size()) + " recent, "
                + juce::String (pickerState.hidden.size()) + " hidden, open: "
                + (pickerState.open.isEmpty() ? juce::String ("none") : pickerState.open.joinIntoString (", ")));

    const auto current = s.description;
    // The rectangle follows the slot in steps of 152 px: slot 0 starts at x = 74, slot 2 at 2 *
    // 152 + 74 = 378.
    picker = std::make_unique<PluginPicker> (std::move (plugins), slot,
                                             juce::Rectangle<int> (slot * 152 + 74, 276, 132, 186), &pickerState,
                                             occupied ? &current : nullptr);
    // Each picker gets its own number. If picker 5 posts its close and picker 6 opens before that
    // message runs, the numbers differ and picker 6 stays open.
    const int serial = ++pickerSerial;
    pickerSlot = slot;
    picker->onClose = [this, serial] { postClosePicker (serial); };
    picker->onStateChanged = [this] { savePickerState(); };
    // Whether the slot was occupied is settled here, when the picker opens, and travels with the
    // choice to pluginChosen.
    picker->onChoose = [this, slot, occupied] (const juce::PluginDescription& chosen) {
        postPluginChoice (slot, occupied, chosen);
    };
    picker->onRescan = [this] { rescanPlugins(); };
    if (catalog != nullptr)
        picker->setStatusText (catalog->getScanStatusText());

    addAndMakeVisible (*picker);
    picker->setBounds (getLocalBounds());
    picker->focusSearchBox();
    Log::write ("Plugin list shown");
}

void MainComponent::postPluginChoice (int slot, bool occupied, const juce::PluginDescription& chosen)
{
    // Closing and choosing are both posted, so the picker isn't deleted while its own onChoose is
    // still running. The close is posted first: the picker is gone when pluginChosen opens the
    // replace dialog. The description is copied into the lambda and so doesn't depend on the
    // picker.
    if (picker != nullptr && picker->onClose)
        picker->onClose();
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), slot, occupied, chosen] {
        if (! weak.expired())
            pluginChosen (slot, occupied, chosen);
    });
}

void MainComponent::postClosePicker (int serial)
{
    // The token is tested first, because the other conditions read members through "this".
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), serial] {
        if (! weak.expired() && picker != nullptr && pickerSerial == serial)
            picker.reset();
    });
}

void MainComponent::savePickerState()
{
    // The same key that buildSlotCards reads at the start.
    settings->setValue ("pluginList", pickerState.toXml());
}

void MainComponent::rescanPlugins()
{
    if (catalog == nullptr)
        return;
    // The status text is fetched after the start, so an open picker shows the state of the scan
    // just asked for.
    catalog->startScan (true);
    if (picker != nullptr)
        picker->setStatusText (catalog->getScanStatusText());
}

//==================================================================================================
// Choosing, replacing, loading.
void MainComponent::pluginChosen (int slot, bool occupied, const juce::PluginDescription& chosen)
{
    // A free slot loads the choice fresh, and a different plug-in asks first. The same plug-in
    // again is a request to reload: it is ignored while a load is running, and otherwise keeps its
    // settings. If the plug-in is loaded and hasn't failed, nothing happens.
    Log::write ("Plugin chosen for slot " + slotNumber (slot) + ": " + chosen.manufacturerName + ": " + chosen.name
                + " (" + chosen.pluginFormatName + ")");

    auto& s = engine.chain.getSlot (slot);
    if (! occupied)
    {
        pickerState.addRecent (chosen.createIdentifierString());
        savePickerState();
        loadPluginIntoSlot (slot, chosen, {}, false);
        return;
    }

    // Compared by identifier and not by name, because the identifier includes the format: the same
    // product in two formats counts as two plug-ins.
    if (chosen.createIdentifierString() != s.description.createIdentifierString())
    {
        confirmReplacePlugin (slot, chosen);
        return;
    }

    // Starting over would raise the slot's generation and throw away the load already on its way.
    if (s.pending)
        return;

    if (s.instance == nullptr)
    {
        // A copy, because loadPluginIntoSlot changes the slot before it stores the state it was
        // given.
        const auto state = s.savedState;
        loadPluginIntoSlot (slot, chosen, state, s.bypassed.load());
    }
    else if (s.failed.load())
    {
        Log::write ("Slot " + slotNumber (slot) + ": reloading " + s.description.name + " after a plugin error");
        // The failed instance is still in the slot, so its state comes from the chain and not from
        // savedState. It has to be fetched before the load replaces the instance.
        const auto state = engine.chain.getSlotState (slot);
        loadPluginIntoSlot (slot, chosen, state, s.bypassed.load());
    }
}

void MainComponent::confirmReplacePlugin (int slot, const juce::PluginDescription& chosen)
{
    const auto oldName = engine.chain.getSlot (slot).description.name;
    auto dialog = std::make_unique<MessageDialog> (
        "REPLACE PLUGIN",
        "Replace " + oldName + " in slot " + slotNumber (slot) + " with " + chosen.name + "?\n\n"
            + "The settings of " + oldName + " will be lost.",
        juce::StringArray { "CANCEL", "REPLACE" });
    // The answer is posted, so the dialog's own callback has returned before handleReplaceChoice
    // closes the overlay.
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive), slot, chosen] (int button) {
        juce::MessageManager::callAsync ([this, weak, slot, chosen, button] {
            if (! weak.expired())
                handleReplaceChoice (slot, chosen, button);
        });
    };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::handleReplaceChoice (int slot, const juce::PluginDescription& chosen, int button)
{
    closeOverlay();
    // Buttons count from 0 in the order of their labels, so 1 is REPLACE. Any other answer leaves
    // the old plug-in and its settings as they are.
    if (button != 1)
        return;
    pickerState.addRecent (chosen.createIdentifierString());
    savePickerState();
    loadPluginIntoSlot (slot, chosen, {}, false);
    session.markChanged();
}

void MainComponent::loadPluginIntoSlot (int slot, const juce::PluginDescription& description,
                                        const juce::MemoryBlock& state, bool bypassed)
{
    // The common way in for a first choice, a replacement, a reload and a retry. The slot shows
    // the new description as pending right away; a built-in plug-in fills it before this returns,
    // others when pluginInstanceCreated runs.
    auto& chain = engine.chain;
    auto& s = chain.getSlot (slot);
    if (s.instance != nullptr)
        closePluginWindow (s.instance.get());

    // Makes an earlier load for this slot stale. If load 3 is still running when another plug-in
    // is chosen, the slot goes to 4 and the result of load 3 is dropped on arrival.
    const int generation = ++slotGenerations[(size_t) slot];
    chain.setSlotPending (slot, description);
    // Set after setSlotPending, so that nothing it does to the slot can undo these two values.
    s.savedState = state;
    s.bypassed = bypassed;
    refreshSlotCards();

    // Comes before any code of the plug-in runs, so that a crash while loading doesn't take the
    // latest changes with it. It is left out while a session is being applied.
    if (options.audioEnabled && ! session.isApplying())
        session.saveBefore ("loading a plugin");

    Log::write ("Slot " + slotNumber (slot) + ":");
    // Each way out has to clear this mark with pluginLoadFinished: the built-in branch, the
    // callback after the component is gone, and the stale, failed and installed results in
    // pluginInstanceCreated.
    Log::pluginLoadStarted (description);

    // Null means that the description isn't a built-in plug-in, and the format manager takes over.
    if (auto builtin = createBuiltinPlugin (description))
    {
        chain.setSlotPlugin (slot, std::move (builtin), description, state);
        // Cleared only once restoring and preparing have returned: a hang there is named at the next start.
        Log::pluginLoadFinished (description);
        refreshSlotCards();
        session.markChanged();
        return;
    }

    pluginFormatManager.createPluginInstanceAsync (
        description, chain.getSampleRate(), chain.getBlockSize(),
        [this, weak = std::weak_ptr<bool> (alive), slot, generation, description, state] (
            std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable {
            if (weak.expired())
            {
                // The component is gone, so only static Log functions are used here. The instance
                // is deleted before the module table is updated, because its code can be unloaded
                // only after that.
                Log::pluginLoadFinished (description);
                instance.reset();
                Log::markUnloadedPluginModules();
                return;
            }
            pluginInstanceCreated (weak, slot, generation, description, state, std::move (instance), error);
        });
    // The slot already carries the new description, so the session has changed whether or not the
    // load succeeds.
    session.markChanged();
}

void MainComponent::pluginInstanceCreated (const std::weak_ptr<bool>& aliveToken, int slot, int generation,
                                           const juce::PluginDescription& description, const juce::MemoryBlock& state,
                                           std::unique_ptr<juce::AudioPluginInstance> instance,
                                           const juce::String& error)
{
    // The token comes first in the condition: slotGenerations belongs to the component and may be
    // read only while that is alive.
    const bool current = ! aliveToken.expired() && generation == slotGenerations[(size_t) slot];
    // A result that will not be installed clears its loading mark at once; one that will keeps it until
    // the chain has restored and prepared it.
    if (! current || instance == nullptr)
        Log::pluginLoadFinished (description);

    if (! current)
    {
        // The slot was given to another load or emptied in the meantime, so this result is dropped
        // without touching the slot or the cards.
        instance.reset();
        Log::markUnloadedPluginModules();
        return;
    }

    auto& chain = engine.chain;
    if (instance != nullptr)
    {
        // Registered before the chain restores and prepares the plug-in, so that its modules are
        // already known if that goes wrong.
        if (Log::isOpen())
            Log::registerPluginModules (description);
        chain.setSlotPlugin (slot, std::move (instance), description, state);
        // A hosted plug-in reports its latency once it is prepared.
        const auto* installed = chain.getSlot (slot).instance.get();
        // The pointer was moved into the chain, so the latency is read from the slot; 0 is logged
        // if the slot holds no instance.
        Log::write ("Plugin loaded: " + description.name + ", latency "
                    + juce::String (installed != nullptr ? installed->getLatencySamples() : 0) + " samples");
        Log::pluginLoadFinished (description);
    }
    else
    {
        Log::write ("Plugin failed: " + description.name + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        chain.setSlotPlaceholder (slot, description, state);
        auto& s = chain.getSlot (slot);
        // With notLoaded off, retryMissingPlugins leaves a plug-in that failed to start alone. The
        // slot then counts as occupied only through loadError, which is why an empty error gets a
        // text of its own.
        s.notLoaded = false;
        s.loadError = error.isNotEmpty() ? error : juce::String ("The plugin didn't start.");
    }
    refreshSlotCards();
    session.markChanged();
}

//==================================================================================================
// Cards and presets.
juce::String MainComponent::presetSignature (int slot)
{
    // A text that changes with the program, its name or the pedals. Program 2 called "Warm" gives
    // "2:Warm"; with a single program the name is left out, as in "0:". Pedal states add a colon,
    // the mask and the pedal names. An empty slot gives an empty text.
    auto& s = engine.chain.getSlot (slot);
    auto* p = s.instance.get();
    if (p == nullptr)
        return {};
    const int current = p->getCurrentProgram();
    juce::String signature = juce::String (current) + ":" + (p->getNumPrograms() > 1 ? p->getProgramName (current) : juce::String());
    juce::StringArray names;
    int mask = 0;
    if (getFennockPedalStates (p, names, mask))
        signature << ":" << mask << names.joinIntoString ({});
    return signature;
}

void MainComponent::refreshSlotCards()
{
    // Each card gets a complete new state, so nothing from an earlier plug-in stays on it. Callers
    // change the chain first and then call this.
    for (int i = 0; i < 4; ++i)
    {
        auto& s = engine.chain.getSlot (i);
        SlotCardState st;
        st.empty = ! isOccupied (s);
        st.loading = s.pending;
        st.notInstalled = s.notLoaded;
        st.errorText = s.loadError;
        if (s.failed.load() && s.instance != nullptr)
        {
            st.pluginError = true;
            // Drops a detail in brackets: "loading a preset (code 3)" becomes "loading a preset".
            // Text without a bracket stays whole, and an empty result gets the general wording
            // below.
            auto context = s.failureText.upToFirstOccurrenceOf (" (", false, false);
            if (context.isEmpty())
                context = "processing audio";
            st.errorText = "Plugin error while " + context + ". Bypassed. Click the name to reload it.";
        }
        st.bypassed = s.bypassed.load();
        st.name = s.description.name;
        st.maker = s.description.manufacturerName;

        if (auto* p = s.instance.get())
        {
            // One input and two outputs give the mono-to-stereo badge, one input with any other
            // output count gives "MONO", and the rest stay "ST".
            juce::String bus = "ST";
            if (s.in == 1)
                bus = s.out == 2 ? juce::String::fromUTF8 ("M\xe2\x86\x92S") : juce::String ("MONO");
            st.badge = getFormatBadge (s.description) + juce::String::fromUTF8 (" \xc2\xb7 ") + bus;
            st.hasPrograms = p->getNumPrograms() > 1;
            if (st.hasPrograms)
                st.programName = p->getProgramName (p->getCurrentProgram());
            getFennockPedalStates (p, st.pedalNames, st.pedalMask);
            // Remembers what the card now shows, so that pollSlotPresets reacts only to later
            // changes.
            slotPresetNames[(size_t) i] = presetSignature (i);
        }
        if (auto* card = slotCards[(size_t) i].get())
            card->setSlot (st);
    }
}

void MainComponent::pollSlotPresets()
{
    for (int i = 0; i < 4; ++i)
    {
        // Finds program changes that didn't pass through the cards, such as one made in the
        // plug-in's own window.
        auto* p = engine.chain.getSlot (i).instance.get();
        if (p == nullptr || p->getNumPrograms() <= 1)
            continue;
        if (presetSignature (i) != slotPresetNames[(size_t) i])
        {
            // This renews the remembered signatures of all loaded slots, so one difference is
            // enough and the loop can end.
            refreshSlotCards();
            session.markChanged();
            return;
        }
    }
}

//==================================================================================================
// Removing, moving, the slot menu, retries.
void MainComponent::removeSlot (int slot)
{
    auto& s = engine.chain.getSlot (slot);
    // Logged before the removal, while the slot still has its description.
    Log::write ("Slot " + slotNumber (slot) + ": removed " + s.description.name);
    if (s.instance != nullptr)
        closePluginWindow (s.instance.get());
    // A load still running for this slot is now stale and can't fill it after the removal.
    ++slotGenerations[(size_t) slot];
    engine.chain.removeSlot (slot);
    refreshSlotCards();
    session.markChanged();
}

void MainComponent::moveSlot (int from, int to)
{
    // A load in flight completes into the index it started in; a move would send it to the wrong slot.
    for (int i = 0; i < 4; ++i)
        if (engine.chain.getSlot (i).pending)
            return;
    if (from < 0 || from > 3 || to < 0 || to > 3 || from == to)
        return;
    engine.chain.moveSlot (from, to);
    refreshSlotCards();
    session.markChanged();
}

juce::PopupMenu MainComponent::makeSlotMenu (int slot)
{
    const auto& s = engine.chain.getSlot (slot);
    const bool loaded = s.instance != nullptr;
    juce::PopupMenu menu;
    // These numbers come back in handleSlotMenuResult and have to match its cases. They start at 1
    // because JUCE reports 0 for a menu closed without a choice.
    menu.addItem (1, "Open", loaded);
    menu.addItem (2, "Bypass", loaded, s.bypassed.load());
    menu.addItem (3, juce::String::fromUTF8 ("Replace\xe2\x80\xa6"));
    menu.addSeparator();
    menu.addItem (4, "Move left", slot > 0);
    menu.addItem (5, "Move right", slot < 3);
    menu.addSeparator();
    menu.addItem (6, "Remove");
    return menu;
}

void MainComponent::showSlotMenu (int slot)
{
    makeSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (slotCards[(size_t) slot].get())
                            .withParentComponent (this),
                        [this, weak = std::weak_ptr<bool> (alive), slot] (int result) {
                            if (! weak.expired())
                                handleSlotMenuResult (slot, result);
                        });
}

void MainComponent::handleSlotMenuResult (int slot, int result)
{
    auto& s = engine.chain.getSlot (slot);
    switch (result)
    {
        case 1: openPluginWindow (slot); break;
        case 2:
        {
            // One exchange: the flag is never written from a value read before another writer's.
            auto was = s.bypassed.load();
            // A failed exchange puts the current value into "was", so the next round flips that
            // one. The weak form may also fail for no reason, which the loop covers.
            while (! s.bypassed.compare_exchange_weak (was, ! was)) {}
            refreshSlotCards();
            session.markChanged();
            break;
        }
        case 3: showPluginPicker (slot); break;
        case 4: moveSlot (slot, slot - 1); break;
        case 5: moveSlot (slot, slot + 1); break;
        case 6: removeSlot (slot); break;
        default: break;
    }
}

void MainComponent::retryMissingPlugins()
{
    if (catalog == nullptr)
        return;
    for (int i = 0; i < 4; ++i)
    {
        auto& s = engine.chain.getSlot (i);
        if (! s.notLoaded)
            continue;
        if (auto found = catalog->findMatching (s.description))
        {
            // State and bypass carry over to the new load, while the description comes from the
            // catalog, because the stored one may be out of date. The state is copied, as in
            // pluginChosen.
            const auto state = s.savedState;
            loadPluginIntoSlot (i, *found, state, s.bypassed.load());
        }
    }
}
} // namespace ks
