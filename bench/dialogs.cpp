// Time of one slot card's paint at zoom 2.0 in each of its states (cards repaint on every mouse move over
// them), and of the save dialog's full paint at 2.0, by the framework's software renderer as the main
// window paints them.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/SaveDialog.h"
#include "ui/look/SlotCard.h"
#include "ui/look/TimeText.h"

#include <algorithm>
#include <vector>

namespace
{
using ks::bench::medianPaintSeconds;

// Gives a loaded card's common fields one fixed set of values and leaves the rest at their
// defaults, so each caller sets only what marks out its own state.
ks::SlotCardState running (const juce::String& name)
{
    ks::SlotCardState s;
    s.empty = false;
    s.name = name;
    s.maker = "Ferrous Audio Works";
    s.badge = "VST3" + ks::kDotSeparator + "ST";
    return s;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Declared after the initialiser, so it is destroyed before the framework shuts down.
    ks::Look look;
    // The framework does not take ownership here, so the look has to outlive every component that
    // paints through it.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        auto presets = running ("Tovarin");
        presets.hasPrograms = true;
        presets.programName = "Clean Crunch";
        auto pedals = running ("Fennock");
        pedals.hasPrograms = true;
        pedals.programName = "Edge of Breakup";
        pedals.pedalNames = { "COMP", "DRIVE", "MOD", "DELAY" };
        pedals.pedalMask = 0b1111; // every lamp glowing: the heaviest card
        // Copied once the pedals are filled in, so the two cards differ in the bypass flag alone.
        auto pedalsBypassed = pedals;
        pedalsBypassed.bypassed = true;
        // Built without running(), so maker and badge keep their defaults while the plug-in loads.
        ks::SlotCardState loading;
        loading.empty = false;
        loading.loading = true;
        loading.name = "Tovarin";
        auto notInstalled = running ("Plate Reverb Pro");
        notInstalled.notInstalled = true;
        // Carries an error text with neither notInstalled nor pluginError set, which separates it
        // from the cards on both sides.
        auto couldNotLoad = running ("Plate Reverb Pro");
        couldNotLoad.errorText = "The plugin could not be loaded: its file is damaged.";
        auto pluginError = running ("Velvet Drive");
        pluginError.pluginError = true;
        pluginError.bypassed = true;
        pluginError.errorText = "Plugin error while processing audio. Bypassed. Click the name to reload it.";

        // The first two entries hold the same default state; only the name tells the loop to paint
        // the second as a drop target.
        const std::pair<const char*, ks::SlotCardState> states[] = {
            { "empty", {} },
            { "empty_hot", {} },
            { "loading", loading },
            { "running", running ("Velvet Overdrive Deluxe Plus") },
            { "presets", presets },
            { "pedals", pedals },
            { "pedals_bypassed", pedalsBypassed },
            { "not_installed", notInstalled },
            { "couldnt_load", couldNotLoad },
            { "plugin_error", pluginError },
        };
        for (const auto& [name, state] : states)
        {
            // A new card for each state, so nothing set for one carries over into the next figure.
            ks::SlotCard card (1);
            card.setBounds (0, 0, 132, 186);
            card.setSlot (state);
            // Wrapped in a String to compare the text; two plain char pointers would compare
            // addresses.
            card.dragOver = juce::String (name) == "empty_hot";
            // Seconds to microseconds: a median of 0.00025 s is reported as 250 us.
            ks::bench::figure (std::string ("slotcard_paint_") + name, medianPaintSeconds (card, 2.0f, 400) * 1.0e6, "us");
        }

        ks::SaveDialog::TakeInfo take;
        take.takeLength = 83.6;
        take.songLength = 200.0;
        ks::SaveDialog dialog ("Sunday rehearsal", true, "Intro Riff.wav, count-in 1 bar", take, false, {});
        dialog.setBounds (0, 0, ks::SaveDialog::width, ks::SaveDialog::heightWithTake);
        ks::bench::figure ("savedialog_paint", medianPaintSeconds (dialog, 2.0f, 100) * 1.0e3, "ms");
        // The same dialog turned to its other page, so this must follow the first page's
        // measurement.
        dialog.setPage (1);
        ks::bench::figure ("savedialog_paint_take_page", medianPaintSeconds (dialog, 2.0f, 100) * 1.0e3, "ms");
    }
    // The card and dialog are gone by the end of the block above, so the default can be cleared
    // while the look still exists.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
