/*
 * Runs a rack of plug-in slots: it turns card, menu and picker actions into changes on host.chain,
 * then redraws the cards and tells the host something changed. A choice travels from picker to
 * pluginChosen to load, which installs a built-in plug-in at once or waits for instanceCreated to
 * receive a hosted one. A generation number per slot lets late results be recognised and dropped.
 * Plug-in windows are keyed by their instance, so they must close before that instance is deleted.
 * Deferred callbacks hold a weak reference to alive and do nothing once the rack is gone.
 */
#include "ui/flows/SlotRack.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
namespace
{
// Slots count from 0 in code and from 1 in text, so slot 0 is shown as "1".
juce::String slotNumber (int slot) { return juce::String (slot + 1); }

// The separator is a UTF-8 middle dot: slot 1 holding "Echo" gives "2 · Echo".
juce::String windowTitle (int slot, const juce::String& name)
{
    return slotNumber (slot) + juce::String::fromUTF8 (" \xc2\xb7 ") + name;
}

// A slot counts as occupied without an instance too: while it loads, when its plug-in isn't
// installed, or when loading failed. In those states it still has a description and settings that
// must not be overwritten unasked.
bool isOccupied (const PluginChain::Slot& s)
{
    return s.instance != nullptr || s.notLoaded || s.pending || s.loadError.isNotEmpty();
}
} // namespace

// Restores the picker's saved lists, then wires each card to its slot. The lambdas capture the
// index and not a slot reference, so after a move they act on whatever the slot then holds.
SlotRack::SlotRack (Host h) : host (std::move (h))
{
    pickerState = PickerState::fromXml (host.settings.getValue ("pluginList"));

    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto card = std::make_unique<SlotCard> (i);
        card->onAdd = [this, i] { showPicker (i); };
        // Clicking the name also offers a reload after an error. It is ignored while a load is
        // pending, as the result of that load is still to come.
        card->onChoose = [this, i] {
            if (! host.chain.getSlot (i).pending)
                showPicker (i);
        };
        card->onOpen = [this, i] { openWindow (i); };
        card->onRemove = [this, i] { remove (i); };
        card->onMenu = [this, i] { showSlotMenu (i); };
        card->onPresets = [this, i] { showPresetMenu (i); };
        card->onBypass = [this, i] (bool bypassed) { setBypassed (i, bypassed); };
        card->onMove = [this] (int from, int to) { move (from, to); };
        card->onPedal = [this, i] (int pedal) { togglePedal (i, pedal); };
        cards[(size_t) i] = std::move (card);
        host.screen.addAndMakeVisible (*cards[(size_t) i]);
    }

    // A window goes before its plug-in, whichever path deletes it; the crash handler's module table then
    // forgets code that was unloaded with it.
    host.chain.onInstanceDeleting = [this] (juce::AudioProcessor& p) { closeWindow (&p); };
    host.chain.onInstancesDeleted = [] { Log::markUnloadedPluginModules(); };
}

// The picker and the windows hold callbacks into this object, so they go first. The deletion hook
// also captures this and is cleared last, so that the chain can't call into a destroyed rack. The
// other hook captures nothing and may stay.
SlotRack::~SlotRack()
{
    picker.reset();
    closeAllWindows();
    host.chain.onInstanceDeleting = nullptr;
}

// Redraws and reports a change only when the toggle succeeded; an empty slot or a plug-in without
// that pedal leaves everything as it was.
void SlotRack::togglePedal (int slot, int pedal)
{
    auto& s = host.chain.getSlot (slot);
    if (s.instance != nullptr && toggleFennockPedal (s.instance.get(), pedal))
    {
        refreshCards();
        host.changed();
    }
}

// Hands the new list to an open picker, then tries the slots whose plug-in wasn't found before,
// since a scan may just have found it.
void SlotRack::catalogChanged()
{
    auto* catalog = host.catalog();
    if (picker != nullptr && catalog != nullptr)
        picker->setPlugins (catalog->visible);
    retryMissing();
}

void SlotRack::setBypassed (int slot, bool bypassed)
{
    host.chain.getSlot (slot).bypassed = bypassed;
    refreshCards();
    host.changed();
}

//==================================================================================================
// The picker.
void SlotRack::showPicker (int slot)
{
    host.closeDialog();
    picker.reset();

    auto* catalog = host.catalog();
    std::vector<juce::PluginDescription> plugins;
    if (catalog != nullptr)
        plugins = catalog->visible;

    const auto& s = host.chain.getSlot (slot);
    // Remembered now and passed along with the choice, so pluginChosen knows whether the user was
    // filling a slot or replacing its content.
    const bool occupied = isOccupied (s);

    Log::write ("Opening plugin list for slot " + slotNumber (slot)
                + (occupied ? " (replace " + s.description.name + ")" : juce::String())
                + ": " + juce::String ((int) plugins.size()) + " plugins, "
                + juce::String (pickerState.favorites.size()) + " favorites, "
                + juce::String (pickerState.recent.size()) + " recent, "
                + juce::String (pickerState.hidden.size()) + " hidden, open: "
                + (pickerState.open.isEmpty() ? juce::String ("none") : pickerState.open.joinIntoString (", ")));

    const auto current = s.description;
    // The rectangle moves 152 to the right per slot: slot 0 starts at x = 74 and slot 3 at 530.
    // The current plug-in is passed only for an occupied slot.
    picker = std::make_unique<PluginPicker> (std::move (plugins), slot,
                                             juce::Rectangle<int> (slot * 152 + 74, 276, 132, 186), &pickerState,
                                             occupied ? &current : nullptr);
    // Each picker gets its own serial, captured by its close callback, so a late close request
    // can't shut a picker opened after it.
    const int serial = ++pickerSerial;
    pickerSlot = slot;
    picker->onClose = [this, serial] { postClosePicker (serial); };
    picker->onStateChanged = [this] { savePickerState(); };
    picker->onChoose = [this, slot, occupied] (const juce::PluginDescription& chosen) {
        postPluginChoice (slot, occupied, chosen);
    };
    picker->onRescan = [this] { rescan(); };
    if (catalog != nullptr)
        picker->setStatusText (catalog->getScanStatusText());

    host.screen.addAndMakeVisible (*picker);
    picker->setBounds (host.screen.getLocalBounds());
    picker->focusSearchBox();
    Log::write ("Plugin list shown");
}

// Runs inside the picker's own callback, so nothing may destroy the picker here. The close is
// posted first and the choice second; messages run in that order, so the picker is gone before a
// dialog or a load begins. The description is copied into the lambda because the picker's copy may
// not survive the close.
void SlotRack::postPluginChoice (int slot, bool occupied, const juce::PluginDescription& chosen)
{
    if (picker != nullptr && picker->onClose)
        picker->onClose();
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), slot, occupied, chosen] {
        if (! weak.expired())
            pluginChosen (slot, occupied, chosen);
    });
}

// Deferred so the picker is not deleted while its own code is still on the stack. If picker 4 asks
// to close and picker 5 opens before the message runs, 4 no longer equals pickerSerial and picker
// 5 stays.
void SlotRack::postClosePicker (int serial)
{
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), serial] {
        if (! weak.expired() && picker != nullptr && pickerSerial == serial)
            picker.reset();
    });
}

// Only hands the value to the settings object; noteCrash shows the extra call for when it must
// reach the disk at once.
void SlotRack::savePickerState()
{
    host.settings.setValue ("pluginList", pickerState.toXml());
}

void SlotRack::noteCrash (const juce::String& pluginId)
{
    pickerState.addCrash (pluginId, juce::Time::getCurrentTime());
    savePickerState();
    // Written now: a start that crashes again keeps the note.
    host.settings.saveIfNeeded();
}

// Starts a scan and shows its status right away; later updates come from tick, and the new list
// through catalogChanged.
void SlotRack::rescan()
{
    auto* catalog = host.catalog();
    if (catalog == nullptr)
        return;
    catalog->startScan (true);
    if (picker != nullptr)
        picker->setStatusText (catalog->getScanStatusText());
}

//==================================================================================================
// Choosing, replacing, loading.
void SlotRack::pluginChosen (int slot, bool occupied, const juce::PluginDescription& chosen)
{
    Log::write ("Plugin chosen for slot " + slotNumber (slot) + ": " + chosen.manufacturerName + ": " + chosen.name
                + " (" + chosen.pluginFormatName + ")");

    auto& s = host.chain.getSlot (slot);
    if (! occupied)
    {
        pickerState.addRecent (chosen.createIdentifierString());
        savePickerState();
        load (slot, chosen, {}, false);
        return;
    }

    // Identifiers are compared, not names, so the same product in another format counts as a
    // replacement and asks first.
    if (chosen.createIdentifierString() != s.description.createIdentifierString())
    {
        confirmReplace (slot, chosen);
        return;
    }

    if (s.pending)
        return;

    // A placeholder for a missing or failed plug-in: try again with the settings that were kept
    // for it.
    if (s.instance == nullptr)
    {
        // Copied, because load takes the state by reference while it rewrites this very slot.
        const auto state = s.savedState;
        load (slot, chosen, state, s.bypassed.load());
    }
    else if (s.failed.load())
    {
        Log::write ("Slot " + slotNumber (slot) + ": reloading " + s.description.name + " after a plugin error");
        // Read from the chain before load, which gives up the running instance.
        const auto state = host.chain.getSlotState (slot);
        load (slot, chosen, state, s.bypassed.load());
    }
}

// The answer is handled in a later message, because handleReplaceChoice closes the dialog and must
// not delete it from inside its own callback. The slot stays untouched until then.
void SlotRack::confirmReplace (int slot, const juce::PluginDescription& chosen)
{
    const auto oldName = host.chain.getSlot (slot).description.name;
    auto dialog = std::make_unique<MessageDialog> (
        "REPLACE PLUGIN",
        "Replace " + oldName + " in slot " + slotNumber (slot) + " with " + chosen.name + "?\n\n"
            + "The settings of " + oldName + " will be lost.",
        juce::StringArray { "CANCEL", "REPLACE" });
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive), slot, chosen] (int button) {
        juce::MessageManager::callAsync ([this, weak, slot, chosen, button] {
            if (! weak.expired())
                handleReplaceChoice (slot, chosen, button);
        });
    };
    host.showDialog (std::move (dialog), { 230, 150, 460, 200 });
}

// Buttons are numbered in the order given to the dialog: 0 is CANCEL and 1 is REPLACE. Anything
// but 1 only closes the dialog. The plug-in joins the recent list here, not at the choice, so a
// cancelled replacement isn't recorded.
void SlotRack::handleReplaceChoice (int slot, const juce::PluginDescription& chosen, int button)
{
    host.closeDialog();
    if (button != 1)
        return;
    pickerState.addRecent (chosen.createIdentifierString());
    savePickerState();
    load (slot, chosen, {}, false);
    host.changed();
}

// The one way a plug-in gets into a slot. It closes the old window, marks the slot pending with
// its new description, state and bypass, and then creates the plug-in. Built-in ones are installed
// before it returns; hosted ones arrive later in instanceCreated. Callers must pass a state that
// doesn't live in the slot.
void SlotRack::load (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state,
                     bool bypassed)
{
    auto& chain = host.chain;
    auto& s = chain.getSlot (slot);
    if (s.instance != nullptr)
        closeWindow (s.instance.get());

    // Makes earlier loads for this slot stale. If load 7 is still running when the user picks
    // another plug-in, that one becomes 8 and the result of 7 is thrown away on arrival.
    const int generation = ++generations[(size_t) slot];
    chain.setSlotPending (slot, description);
    // Kept in the slot during the load, so that a project captured meanwhile or a later retry
    // still has the settings.
    s.savedState = state;
    s.bypassed = bypassed;
    refreshCards();

    // Saved after the slot is marked pending but before any code of the new plug-in runs, so a
    // crash in that code costs no earlier work.
    host.saveSessionBefore ("loading a plugin");

    Log::write ("Slot " + slotNumber (slot) + ":");
    // Sets a loading mark that names the plug-in if the program dies or hangs. Each way out of the
    // load must clear it with pluginLoadFinished.
    Log::pluginLoadStarted (description);

    if (auto builtin = createBuiltinPlugin (description))
    {
        chain.setSlotPlugin (slot, std::move (builtin), description, state);
        // Cleared only once restoring and preparing have returned: a hang there is named at the next start.
        Log::pluginLoadFinished (description);
        refreshCards();
        host.changed();
        return;
    }

    host.formats.createPluginInstanceAsync (
        description, chain.getSampleRate(), chain.getBlockSize(),
        [this, weak = std::weak_ptr<bool> (alive), slot, generation, description, state] (
            std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) mutable {
            // The rack is gone, so no member may be touched. The instance is deleted first and the
            // modules are marked after, since the unloading happens with the deletion.
            if (weak.expired())
            {
                Log::pluginLoadFinished (description);
                instance.reset();
                Log::markUnloadedPluginModules();
                return;
            }
            instanceCreated (slot, generation, description, state, std::move (instance), error);
        });
    host.changed();
}

// Ends an asynchronous load in one of three ways: a stale result is discarded, a good one is
// installed, and a failure becomes a placeholder that keeps the settings. A stale result leaves
// the slot alone, as it now belongs to a newer load or was emptied.
void SlotRack::instanceCreated (int slot, int generation, const juce::PluginDescription& description,
                                const juce::MemoryBlock& state, std::unique_ptr<juce::AudioPluginInstance> instance,
                                const juce::String& error)
{
    const bool current = generation == generations[(size_t) slot];
    // A result that will not be installed clears its loading mark at once; one that will keeps it until
    // the chain has restored and prepared it.
    if (! current || instance == nullptr)
        Log::pluginLoadFinished (description);

    if (! current)
    {
        instance.reset();
        Log::markUnloadedPluginModules();
        return;
    }

    auto& chain = host.chain;
    if (instance != nullptr)
    {
        // Registered before setSlotPlugin, which runs plug-in code to restore and prepare it, so a
        // crash there can already be matched to its module.
        if (Log::isOpen())
            Log::registerPluginModules (description);
        chain.setSlotPlugin (slot, std::move (instance), description, state);
        // A hosted plug-in reports its latency once it is prepared.
        const auto* installed = chain.getSlot (slot).instance.get();
        Log::write ("Plugin loaded: " + description.name + ", latency "
                    + juce::String (installed != nullptr ? installed->getLatencySamples() : 0) + " samples");
        Log::pluginLoadFinished (description);
    }
    else
    {
        Log::write ("Plugin failed: " + description.name + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        chain.setSlotPlaceholder (slot, description, state);
        auto& s = chain.getSlot (slot);
        // The slot is marked as failed rather than not installed, so retryMissing won't load it
        // again by itself; the user retries by choosing the plug-in again. The error text is never
        // empty, because that text is what keeps the slot occupied.
        s.notLoaded = false;
        s.loadError = error.isNotEmpty() ? error : juce::String ("The plugin didn't start.");
    }
    refreshCards();
    host.changed();
}

//==================================================================================================
// Cards and presets.
juce::String SlotRack::presetSignature (int slot) const
{
    auto* p = host.chain.getSlot (slot).instance.get();
    if (p == nullptr)
        return {};
    const int current = p->getCurrentProgram();
    juce::String signature = juce::String (current) + ":" + (p->getNumPrograms() > 1 ? p->getProgramName (current) : juce::String());
    if (const auto userPreset = getBuiltinUserPresetName (p); userPreset.isNotEmpty())
        signature << ":user:" << userPreset;
    juce::StringArray names;
    int mask = 0;
    if (getFennockPedalStates (p, names, mask))
        signature << ":" << mask << names.joinIntoString ({});
    return signature;
}

// Rebuilds each card from the chain, which is the only source of truth, so it can be called after
// any change. It also stores the preset signatures, which means a change made here in the program
// isn't taken by pollPresets for one made in the plug-in's own window.
void SlotRack::refreshCards()
{
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto& s = host.chain.getSlot (i);
        SlotCardState st;
        st.empty = ! isOccupied (s);
        st.loading = s.pending;
        st.notInstalled = s.notLoaded;
        st.errorText = s.loadError;
        if (s.failed.load() && s.instance != nullptr)
        {
            st.pluginError = true;
            // Cuts the detail in brackets: "changing its preset (bad index)" shows as "changing
            // its preset". An empty text falls back to "processing audio".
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
            juce::String bus = "ST";
            // One input and two outputs shows "M→S", one input otherwise "MONO"; any other input
            // count keeps "ST".
            if (s.in == 1)
                bus = s.out == 2 ? juce::String::fromUTF8 ("M\xe2\x86\x92S") : juce::String ("MONO");
            st.badge = getFormatBadge (s.description) + juce::String::fromUTF8 (" \xc2\xb7 ") + bus;
            st.hasPrograms = p->getNumPrograms() > 1;
            if (st.hasPrograms)
            {
                // A user preset's name wins over the factory program's, as in the preset menu.
                st.programName = getBuiltinUserPresetName (p);
                if (st.programName.isEmpty())
                    st.programName = p->getProgramName (p->getCurrentProgram());
            }
            getFennockPedalStates (p, st.pedalNames, st.pedalMask);
            presetSignatures[(size_t) i] = presetSignature (i);
        }
        cards[(size_t) i]->setSlot (st);
    }
}

// Meant to be called regularly. The status line goes by the clock, while presets are checked on
// each eighth call, so their pace depends on the caller's timer.
void SlotRack::tick()
{
    // The open picker's status line follows the scan, about once a second.
    const auto now = juce::Time::getMillisecondCounter();
    if (picker != nullptr && now - lastStatusMs >= 1000)
    {
        lastStatusMs = now;
        if (auto* catalog = host.catalog())
            picker->setStatusText (catalog->getScanStatusText());
    }
    if (++presetPollTick >= 8)
    {
        presetPollTick = 0;
        pollPresets();
    }
}

// Notices presets changed in a plug-in's own window. Plug-ins with one program or none are
// skipped. One difference is enough: refreshCards renews the signatures of all loaded slots, so
// the rest needn't be compared in this round.
void SlotRack::pollPresets()
{
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto* p = host.chain.getSlot (i).instance.get();
        if (p == nullptr || p->getNumPrograms() <= 1)
            continue;
        if (presetSignature (i) != presetSignatures[(size_t) i])
        {
            refreshCards();
            host.changed();
            return;
        }
    }
}

void SlotRack::resetBlownSlots()
{
    // Guarded and under a scoped lock: a plug-in that throws from its reset is bypassed like any other.
    if (host.chain.resetBlownSlots())
        juce::Logger::writeToLog ("Kestrolin: plugin returned invalid audio (NaN/Inf) and was reset");
}

// Logs each new failure and closes that plug-in's window, but leaves the instance in its slot. The
// card can then show the error, and pluginChosen can still ask for its state when the user reloads
// it.
void SlotRack::reportFailures()
{
    const auto failed = host.chain.takeNewFailures();
    for (const auto i : failed)
    {
        const auto& slot = host.chain.getSlot (i);
        Log::write ("Plugin error in slot " + juce::String (i + 1) + ": " + slot.description.name
                    + " threw an exception while " + slot.failureText + " - bypassed");
        if (slot.instance != nullptr)
            closeWindow (slot.instance.get());
    }
    if (! failed.empty())
        refreshCards();
}

//==================================================================================================
// Removing, moving, the slot menu, retries.
void SlotRack::remove (int slot)
{
    auto& s = host.chain.getSlot (slot);
    Log::write ("Slot " + slotNumber (slot) + ": removed " + s.description.name);
    if (s.instance != nullptr)
        closeWindow (s.instance.get());
    // Makes a load in flight stale, so a plug-in removed while loading doesn't reappear when its
    // result arrives.
    ++generations[(size_t) slot];
    host.chain.removeSlot (slot);
    refreshCards();
    host.changed();
}

// True while any slot waits for its plug-in; move uses it to hold still.
bool SlotRack::isLoading() const
{
    for (int i = 0; i < PluginChain::numSlots; ++i)
        if (host.chain.getSlot (i).pending)
            return true;
    return false;
}

void SlotRack::move (int from, int to)
{
    // A load in flight completes into the index it started in; a move would send it to the wrong slot.
    if (isLoading())
        return;
    // Both ends must lie in 0 to 3 and differ. The check also covers "Move left" from slot 0,
    // which would ask for -1.
    if (from < 0 || from > 3 || to < 0 || to > 3 || from == to)
        return;
    host.chain.moveSlot (from, to);
    // A window stays with its plug-in; its title names the slot the plug-in is in now.
    for (int i = 0; i < PluginChain::numSlots; ++i)
        if (auto* window = getWindow (i))
            window->setName (windowTitle (i, host.chain.getSlot (i).description.name));
    refreshCards();
    host.changed();
}

// The item numbers are a contract with handleSlotMenu and must change in both. Open and Bypass
// need a loaded plug-in, while Replace and Remove also work on placeholders.
juce::PopupMenu SlotRack::makeSlotMenu (int slot) const
{
    const auto& s = host.chain.getSlot (slot);
    const bool loaded = s.instance != nullptr;
    juce::PopupMenu menu;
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

void SlotRack::showSlotMenu (int slot)
{
    makeSlotMenu (slot).showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (cards[(size_t) slot].get())
                            .withParentComponent (&host.screen),
                        [this, weak = std::weak_ptr<bool> (alive), slot] (int result) {
                            if (! weak.expired())
                                handleSlotMenu (slot, result);
                        });
}

// Also reached with 0 when the menu is dismissed, which falls to the default and does nothing. The
// slot may have changed while the menu was open, so each action checks its own conditions again.
void SlotRack::handleSlotMenu (int slot, int result)
{
    auto& s = host.chain.getSlot (slot);
    switch (result)
    {
        case 1: openWindow (slot); break;
        case 2:
        {
            // One exchange: the flag is never written from a value read before another writer's.
            auto was = s.bypassed.load();
            // When the exchange fails, was receives the present value and the next try inverts
            // that one, so each click flips the flag exactly once.
            while (! s.bypassed.compare_exchange_weak (was, ! was)) {}
            refreshCards();
            host.changed();
            break;
        }
        case 3: showPicker (slot); break;
        case 4: move (slot, slot - 1); break;
        case 5: move (slot, slot + 1); break;
        case 6: remove (slot); break;
        default: break;
    }
}

// Loads each slot marked not installed if the catalog now has a match, with the settings and
// bypass it was keeping. The catalog's description is used, since the one stored with a project
// may come from another machine or path.
void SlotRack::retryMissing()
{
    auto* catalog = host.catalog();
    if (catalog == nullptr)
        return;
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto& s = host.chain.getSlot (i);
        if (! s.notLoaded)
            continue;
        if (auto found = catalog->findMatching (s.description))
        {
            // A copy again, because load writes to savedState while it still reads its argument.
            const auto state = s.savedState;
            load (i, *found, state, s.bypassed.load());
        }
    }
}

//==================================================================================================
// Projects and set sounds.
void SlotRack::clear()
{
    closeAllWindows();
    for (auto& g : generations)
        ++g;
    host.chain.clear();
}

// Puts a plug-in in a slot without loading it, keeping its settings and showing the reason. With
// notLoaded off, retryMissing leaves it alone until the user chooses it again. The reason must not
// be empty, or the slot would count as empty.
void SlotRack::holdBack (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state,
                         bool bypassed, const juce::String& reason)
{
    host.chain.setSlotPlaceholder (slot, description, state);
    auto& s = host.chain.getSlot (slot);
    s.notLoaded = false;
    s.bypassed = bypassed;
    s.loadError = reason;
}

// Unlike holdBack it leaves notLoaded as the placeholder sets it, so retryMissing can load the
// plug-in once a scan finds it.
void SlotRack::keepNotInstalled (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state,
                                 bool bypassed)
{
    host.chain.setSlotPlaceholder (slot, description, state);
    host.chain.getSlot (slot).bypassed = bypassed;
}

// Brings the rack to a project's sound with as little loading as possible. A slot that already
// runs the right plug-in only gets new settings; otherwise the plug-in is loaded, or kept as a
// placeholder when the catalog has no match. Slots the project leaves empty are removed.
void SlotRack::applySound (const Project& project)
{
    auto* catalog = host.catalog();
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        const auto& P = project.slots[(size_t) i];
        auto& E = host.chain.getSlot (i);
        if (P.hasPlugin)
        {
            const auto match = catalog != nullptr ? catalog->findMatching (P.description) : std::nullopt;
            // The identifier comes from the installed match where there is one, because that is
            // what the running instance was loaded from; the project's own description may differ
            // in detail.
            const auto id = (match.has_value() ? *match : P.description).createIdentifierString();
            if (E.instance != nullptr && E.description.createIdentifierString() == id)
            {
                // An empty state means nothing was saved, so the plug-in keeps its present
                // settings.
                if (P.state.getSize() > 0)
                    host.chain.callOnSlot (i, "restoring its settings", [&P] (juce::AudioProcessor& processor) {
                        processor.setStateInformation (P.state.getData(), (int) P.state.getSize());
                    });
                E.bypassed = P.bypass;
            }
            else if (match.has_value())
                load (i, *match, P.state, P.bypass);
            else
            {
                if (E.instance != nullptr)
                    closeWindow (E.instance.get());
                keepNotInstalled (i, P.description, P.state, P.bypass);
            }
        }
        else if (E.instance != nullptr || E.notLoaded || E.pending || E.loadError.isNotEmpty() || E.failureText.isNotEmpty())
            remove (i);
    }
}

// Writes occupied slots only, placeholders and pending loads included, so saving never loses a
// plug-in that couldn't be loaded. Entries for empty slots aren't touched, so the project must
// come in with hasPlugin false for them.
void SlotRack::capture (Project& project)
{
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto& s = host.chain.getSlot (i);
        if (s.instance == nullptr && ! s.notLoaded && ! s.pending && s.loadError.isEmpty())
            continue;
        auto& out = project.slots[(size_t) i];
        out.hasPlugin = true;
        out.description = s.description;
        out.state = host.chain.getSlotState (i);
        out.bypass = s.bypassed.load();
    }
}

// Lists loaded plug-ins only; a placeholder has no instance whose state could be unread. A plug-in
// used in two slots can appear twice.
juce::StringArray SlotRack::getUnreadStates() const
{
    juce::StringArray names;
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        const auto& s = host.chain.getSlot (i);
        if (s.stateUnread && s.instance != nullptr)
            names.add (s.description.name);
    }
    return names;
}

//==================================================================================================
// Plug-in windows.
void SlotRack::setEditorScale (float scale)
{
    editorScale = scale;
    for (auto& [instance, window] : windows)
        if (window != nullptr)
            window->setEditorScale (scale);
}

// Opens the window for a loaded slot, or brings the existing one to the front. The editor is
// created through callOnSlot, so a plug-in that fails there ends with no window and a redrawn
// card.
void SlotRack::openWindow (int slot)
{
    auto& chain = host.chain;
    auto* instance = chain.getSlot (slot).instance.get();
    if (instance == nullptr)
        return;

    // Creates an empty entry when there is none; the failure path below has to erase it again.
    auto& entry = windows[instance];
    if (entry == nullptr)
    {
        const auto& name = chain.getSlot (slot).description.name;
        const auto title = windowTitle (slot, name);
        Log::write ("Opening plugin window: " + name);
        host.saveSessionBefore ("opening a plugin window");

        // Only built-in plug-ins get the editor scale; hosted ones are given 0.
        const auto scale = isBuiltinPlugin (chain.getSlot (slot).description) ? editorScale : 0.0f;
        chain.callOnSlot (slot, "opening its window", [this, &title, instance, scale] (juce::AudioProcessor& p) {
            auto window = std::make_unique<PluginWindow> (title, p, [this, instance] { closeWindow (instance); }, scale);
            windows[instance] = std::move (window);
        });

        // Searched again instead of using entry, because closeWindow may have erased it during the
        // call. A null window means the editor was never made.
        auto found = windows.find (instance);
        if (found == windows.end() || found->second == nullptr)
        {
            if (found != windows.end())
                windows.erase (found);
            refreshCards();
            return;
        }

        // Frame from frame: X11 window managers place the frame, so the offsets apply to the frames.
        auto* window = found->second.get();
        juce::Rectangle<int> mainArea;
        if (auto* top = host.screen.getTopLevelComponent())
            mainArea = top->getScreenBounds();
        // Each slot steps 30 further so the windows don't cover each other. With the main window
        // at (100, 50), slot 2 lands at x = 100 + 40 + 60 = 200 and y = 50 + 60 + 60 = 170. The
        // limits keep the title bar reachable near the top left.
        window->setTopLeftPosition (juce::jmax (0, mainArea.getX() + 40 + 30 * slot),
                                    juce::jmax (40, mainArea.getY() + 60 + 30 * slot));
        window->setVisible (true);
    }

    if (auto* window = windows[instance].get())
        window->toFront (true);
}

// Does nothing when the instance has no window, so callers needn't ask first. The entry leaves the
// map before the window is destroyed, so a second call made during the destruction finds nothing
// and returns.
void SlotRack::closeWindow (juce::AudioProcessor* instance)
{
    auto found = windows.find (instance);
    if (found == windows.end())
        return;
    auto window = std::move (found->second);
    windows.erase (found);
    window.reset();
}

// As in closeWindow, the map is emptied before the windows die, so a callback into closeWindow
// can't disturb the loop that destroys them.
void SlotRack::closeAllWindows()
{
    auto all = std::move (windows);
    windows.clear();
    all.clear();
}

// An empty slot looks up null, which openWindow never stores, so it gives null too.
PluginWindow* SlotRack::getWindow (int slot) const
{
    const auto found = windows.find (host.chain.getSlot (slot).instance.get());
    return found != windows.end() ? found->second.get() : nullptr;
}

// Programs get their index plus 1 as item number, because 0 means the menu was dismissed. The
// layout depends on the names: grouped by prefix, flat up to 40, or in blocks of 25.
juce::PopupMenu SlotRack::makePresetMenu (int slot) const
{
    juce::PopupMenu menu;
    auto* p = host.chain.getSlot (slot).instance.get();
    if (p == nullptr)
        return menu;

    const int n = p->getNumPrograms();
    // A user preset of a built-in plug-in heads the menu, ticked; no factory program is then chosen.
    const auto userPreset = getBuiltinUserPresetName (p);
    const int current = userPreset.isEmpty() ? p->getCurrentProgram() : -1;
    if (userPreset.isNotEmpty())
    {
        // Disabled, so it can't be picked; its number lies well above those of the programs.
        menu.addItem (n + 1000, userPreset, false, true);
        menu.addSeparator();
    }
    juce::StringArray names;
    // Grouping needs a colon in every name; a single plain name switches to the other layouts.
    bool grouped = n > 0;
    for (int i = 0; i < n; ++i)
    {
        names.add (p->getProgramName (i));
        grouped = grouped && names[i].contains (":");
    }
    const auto plainText = [&] (int i) { return names[i].isNotEmpty() ? names[i] : "Preset " + juce::String (i + 1); };

    if (grouped)
    {
        juce::StringArray groups;
        std::vector<juce::PopupMenu> subMenus;
        for (int i = 0; i < n; ++i)
        {
            // "Lead: Bright" goes into the submenu "Lead" as "Bright". Groups keep the order of
            // their first program, even when their members aren't adjacent.
            const auto group = names[i].upToFirstOccurrenceOf (":", false, false).trim();
            auto index = groups.indexOf (group);
            if (index < 0)
            {
                groups.add (group);
                subMenus.emplace_back();
                index = groups.size() - 1;
            }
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
        // 60 programs give "1–25", "26–50" and "51–60"; the last block is cut at n.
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

void SlotRack::showPresetMenu (int slot)
{
    if (host.chain.getSlot (slot).instance == nullptr)
        return;
    auto* card = cards[(size_t) slot].get();
    makePresetMenu (slot).showMenuAsync (juce::PopupMenu::Options()
                                             .withTargetComponent (card)
                                             .withTargetScreenArea (card->getScreenBounds())
                                             .withParentComponent (&host.screen)
                                             .withMinimumWidth (180),
                                         [this, weak = std::weak_ptr<bool> (alive), slot] (int result) {
                                             if (! weak.expired())
                                                 selectPreset (slot, result);
                                         });
}

// Zero is a dismissed menu, and the plug-in may have gone while the menu was open. The session is
// saved before the plug-in's code runs, and item 1 selects program 0. The refresh stores the new
// signature, so pollPresets doesn't report the same change again.
void SlotRack::selectPreset (int slot, int result)
{
    if (result <= 0 || host.chain.getSlot (slot).instance == nullptr)
        return;
    host.saveSessionBefore ("changing a preset");
    host.chain.callOnSlot (slot, "changing its preset", [result] (juce::AudioProcessor& p) { p.setCurrentProgram (result - 1); });
    refreshCards();
    host.changed();
}
} // namespace ks
