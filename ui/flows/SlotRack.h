#pragma once
// Owns the four plug-in slots as the player works them: their cards, the picker and its state, the loads
// with their generations, the plug-in windows and preset menus. The only caller of the chain's slot writes.

#include <array>
#include <functional>
#include <map>
#include <memory>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/PluginChain.h"
#include "documents/Project.h"
#include "hosting/PickerState.h"
#include "hosting/PluginCatalog.h"
#include "hosting/PluginPicker.h"
#include "hosting/PluginWindow.h"
#include "ui/look/SlotCard.h"

namespace ks
{
// Message thread only.
class SlotRack
{
public:
    // What the rack is handed by the screen around it.
    struct Host
    {
        PluginChain& chain;
        juce::AudioPluginFormatManager& formats;
        // Keeps the picker's state as "pluginList".
        juce::PropertiesFile& settings;
        // The cards and the picker are its children, the menus open in it, windows cascade from its window.
        juce::Component& screen;
        // The plug-ins found; may give null.
        std::function<PluginCatalog*()> catalog;
        // A dimmed dialog over the screen that only its buttons close, and closing what the overlay shows.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog;
        // Writes the session before a risky plug-in call (the screen skips it while audio is off or a
        // project is being applied).
        std::function<void (const juce::String& reason)> saveSessionBefore;
        // What the session keeps has changed.
        std::function<void()> changed;
    };

    explicit SlotRack (Host host);
    ~SlotRack();

    SlotRack (const SlotRack&) = delete;
    SlotRack& operator= (const SlotRack&) = delete;

    SlotCard& getCard (int slot) { return *cards[(size_t) slot]; }
    const PluginChain::Slot& getSlot (int slot) const { return host.chain.getSlot (slot); }

    // The picker over the screen, beside the slot's card.
    void showPicker (int slot);
    void closePicker() { picker.reset(); }
    PluginPicker* getPicker() const { return picker.get(); }
    // The slot the open picker chooses for, else -1.
    int getPickerSlot() const { return picker != nullptr ? pickerSlot : -1; }
    PickerState& getPickerState() { return pickerState; }
    // The last run crashed in this plug-in: the picker notes it from today on.
    void noteCrash (const juce::String& pluginId);
    // The picker's choice: loads an empty slot, asks before replacing, reloads a failed plug-in.
    void pluginChosen (int slot, bool occupied, const juce::PluginDescription& chosen);

    // The one way a plug-in gets into a slot.
    void load (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state, bool bypassed);
    void remove (int slot);
    // Refused while a load is in flight.
    void move (int from, int to);
    void setBypassed (int slot, bool bypassed);
    // Loads the slots whose plug-in was not installed and that the catalog has found since.
    void retryMissing();
    void catalogChanged();

    juce::PopupMenu makeSlotMenu (int slot) const;
    void showSlotMenu (int slot);
    void handleSlotMenu (int slot, int result);

    void openWindow (int slot);
    // The built-in plug-ins' editors follow the main window's zoom: 1 is its 100 %.
    void setEditorScale (float scale);
    PluginWindow* getWindow (int slot) const;
    size_t getWindowCount() const { return windows.size(); }
    void closeAllWindows();

    juce::PopupMenu makePresetMenu (int slot) const;
    void showPresetMenu (int slot);
    // result: the menu's item, 0 when dismissed.
    void selectPreset (int slot, int result);

    void refreshCards();
    // Shows a preset changed inside a plug-in; the main timer's tick does so every 8th time.
    void pollPresets();
    void tick();
    // Resets the slots that gave invalid audio, and logs and shows the new plug-in errors.
    void resetBlownSlots();
    void reportFailures();

    // A project's plug-ins: every slot emptied (loads in flight are dropped when they arrive), then each
    // stored one loaded, held back with the reason, or kept not installed.
    void clear();
    void holdBack (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state, bool bypassed,
                   const juce::String& reason);
    void keepNotInstalled (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state,
                           bool bypassed);
    // A set song's sound: a slot already running the same plug-in takes the settings, others are loaded,
    // kept not installed or emptied.
    void applySound (const Project& project);
    // Every occupied slot's plug-in, settings and bypass.
    void capture (Project& project);
    // The plug-ins whose settings the last capture could not read (they had failed): those settings are
    // the last ones read from them.
    juce::StringArray getUnreadStates() const;

    // Whether a plug-in is loading in any slot.
    bool isLoading() const;
    // The slot's settings, asked from its plug-in (guarded), else the ones kept for it.
    juce::MemoryBlock getState (int slot) { return host.chain.getSlotState (slot); }

private:
    void postPluginChoice (int slot, bool occupied, const juce::PluginDescription& chosen);
    void postClosePicker (int serial);
    void savePickerState();
    void rescan();
    void confirmReplace (int slot, const juce::PluginDescription& chosen);
    void handleReplaceChoice (int slot, const juce::PluginDescription& chosen, int button);
    void instanceCreated (int slot, int generation, const juce::PluginDescription& description,
                          const juce::MemoryBlock& state, std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::String& error);
    void closeWindow (juce::AudioProcessor* instance);
    void togglePedal (int slot, int pedal);
    juce::String presetSignature (int slot) const;

    Host host;
    PickerState pickerState;
    std::array<std::unique_ptr<SlotCard>, PluginChain::numSlots> cards;
    std::unique_ptr<PluginPicker> picker;
    // Counts the pickers opened: a late close names its own, since a newer picker may get the same address.
    int pickerSerial = 0, pickerSlot = -1;
    // At most one window per plug-in instance; keyed by the instance, so a window follows its plug-in
    // through moves.
    std::map<juce::AudioProcessor*, std::unique_ptr<PluginWindow>> windows;
    float editorScale = 1.0f;
    // A load whose generation is no longer its slot's is dropped when it arrives.
    std::array<int, PluginChain::numSlots> generations {};
    std::array<juce::String, PluginChain::numSlots> presetSignatures;
    int presetPollTick = 0;
    juce::uint32 lastStatusMs = 0;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
