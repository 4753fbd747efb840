/*
 * Maps the preset box's entries to ids and the chosen id back to an action. Program i has id i + 1
 * and listed file k has id 1000 + k, so the ids stay valid only as long as the file list they were
 * built from. Choosing or stepping changes the processor's sound first, then rebuilds the box and
 * reports the change. The constructor leaves the box empty: the owner sets sectionAbove and then
 * calls rebuild().
 */
#include "plugins/amp/PresetMenu.h"

#include <algorithm>

PresetMenu::PresetMenu (juce::AudioProcessor& p, UserPresetStore& store, PresetComboBox& presetBox, juce::Button& previous,
                        juce::Button& next, PresetDialog& presetDialog)
    : processor (p), presets (store), box (presetBox), dialog (presetDialog)
{
    box.setTextWhenNothingSelected ("(custom)");
    box.onChange = [this] { onChosen(); };
    previous.onClick = [this] { step (-1); };
    next.onClick = [this] { step (1); };
}

void PresetMenu::rebuild()
{
    files = presets.listPresets();
    box.clear (juce::dontSendNotification);

    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        if (const auto heading = sectionAbove != nullptr ? sectionAbove (i) : juce::String(); heading.isNotEmpty())
            box.addSectionHeading (heading);
        // Ids start at 1 because 0 means no selection to a combo box. A program without a name is
        // left out, yet the others keep their ids.
        if (const auto name = processor.getProgramName (i); name.isNotEmpty())
            box.addItem (name, i + 1);
    }

    box.addSectionHeading ("My Presets");
    if (files.isEmpty())
    {
        box.addItem ("(none yet)", noneYetId);
        box.setItemEnabled (noneYetId, false);
    }
    // At most 2000 files are listed, so the last id is 1000 + 1999 = 2999, below the commands.
    for (int k = 0; k < std::min (files.size(), maxListedPresets); ++k)
        if (const auto name = files[k].getFileNameWithoutExtension(); name.isNotEmpty())
            box.addItem (name, firstPresetId + k);

    box.addSeparator();
    box.addItem (juce::String (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6")), saveId);
    box.addItem ("Delete preset", deleteId);
    box.addItem ("Show preset folder", showFolderId);
    // Has to come last: it selects and renames entries that must already exist.
    updateDisplay();
}

void PresetMenu::refresh()
{
    if (shownProgram != presets.getProgramIndex() || shownPresetName != presets.getPresetName())
        rebuild();
}

void PresetMenu::rescan()
{
    // Compares paths in order, so added, removed or renamed files count but changed contents do
    // not. An open menu is left alone until a later call.
    if (! box.isPopupActive() && presets.listPresets() != files)
        rebuild();
}

// Matches the exact case, as names that differ only in case are separate files.
int PresetMenu::indexOf (const juce::String& name) const
{
    for (int k = files.size(); --k >= 0;)
        if (files[k].getFileNameWithoutExtension() == name)
            return k;
    return -1;
}

void PresetMenu::updateDisplay()
{
    shownProgram = presets.getProgramIndex();
    shownPresetName = presets.getPresetName();
    const auto user = presets.hasUserPresetName();

    // A program takes precedence over a user preset. A preset missing from the menu, or beyond the
    // listed 2000, leaves id 0, and the box then shows its name as the text for no selection.
    int id = 0;
    if (shownProgram >= 0)
        id = shownProgram + 1;
    else if (user)
        if (const int k = indexOf (shownPresetName); k >= 0 && k < maxListedPresets)
            id = firstPresetId + k;

    box.setTextWhenNothingSelected (shownPresetName.isEmpty() ? juce::String ("(custom)") : shownPresetName);
    box.setSelectedId (id, juce::dontSendNotification);
    box.changeItemText (deleteId, user ? "Delete \"" + shownPresetName + "\"" : juce::String ("Delete preset"));
    box.setItemEnabled (deleteId, user);
}

void PresetMenu::chooseProgram (int index)
{
    processor.setCurrentProgram (index);
    // Tells the host that the program changed, so that its own display can follow.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

void PresetMenu::loadPreset (const juce::File& file)
{
    if (! presets.loadPresetFile (file))
        dialog.showMessage ("PRESET", "This preset could not be loaded.");
}

void PresetMenu::onChosen()
{
    const int id = box.getSelectedId();
    if (id <= 0)
        return;
    // Only the listed presets have ids: the commands' ids lie above them however many files there are.
    const bool listed = id >= firstPresetId && id < firstPresetId + std::min (files.size(), maxListedPresets);
    if (id <= processor.getNumPrograms() || listed)
    {
        if (listed)
            loadPreset (files[id - firstPresetId]);
        else
            chooseProgram (id - 1);
        rebuild();
        if (onSoundChanged != nullptr)
            onSoundChanged();
        return;
    }

    // Picking a command made it the box's selection; this puts the current sound back before the
    // command runs.
    updateDisplay();
    if (id == saveId)
        showSaveDialog();
    else if (id == deleteId && presets.hasUserPresetName())
    {
        // Name and file are fixed now, so confirming deletes the preset that was asked about even
        // if the sound has changed meanwhile.
        const auto name = presets.getPresetName();
        const auto file = presets.getPresetFile (name);
        dialog.confirmDelete (name, [this, file] {
            presets.deletePresetFile (file);
            rebuild();
        });
    }
    else if (id == showFolderId)
        PresetDialog::showFolder (presets.getPresetFolder());
}

void PresetMenu::step (int delta)
{
    // Lists the folder afresh, so stepping also reaches new files and those beyond the menu's
    // limit.
    files = presets.listPresets();
    const int n = processor.getNumPrograms();
    const int total = n + files.size();
    if (total == 0)
        return;

    int c = presets.getProgramIndex();
    if (c < 0 && presets.hasUserPresetName())
        if (const int k = indexOf (presets.getPresetName()); k >= 0)
            c = n + k;

    // Programs come first, then files: with 12 programs and 3 files, entry 13 is files[1]. From
    // the last entry a step forward wraps to program 0.
    const int entry = PresetDialog::steppedEntry (c, total, delta);
    if (entry < n)
        chooseProgram (entry);
    else
        loadPreset (files[entry - n]);
    rebuild();
    if (onSoundChanged != nullptr)
        onSoundChanged();
}

void PresetMenu::showSaveDialog()
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileNameWithoutExtension());
    dialog.showSaveDialog (presets.getUserPresetName(), names, [this] (const juce::String& name) { saveNamed (name); });
}

void PresetMenu::saveNamed (const juce::String& name)
{
    // An empty file means that the save failed. The dialog has already hidden itself by then, so
    // it can show the message.
    if (presets.savePresetFile (name) == juce::File())
        dialog.showSaveFailed (presets.getPresetFolder());
    rebuild();
}
