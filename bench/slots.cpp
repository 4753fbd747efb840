// Plug-in slots: a KsGain load from the choice to the running card (the session save included) against
// a bare creation and preparation; the session save alone with four slots filled; and the preset poll
// of the main timer with four many-program plug-ins.

#include "support/Screens.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "ui/main/MainComponent.h"

#include <algorithm>
#include <vector>

namespace ks
{
// Times slot work on one live MainComponent, reaching its options and session through a
// friend-style access class. Loads run through the slot rack and finish later, so each stage pumps
// the message loop until the chain's slots are no longer pending before it goes on. The stages
// share that component and its chain: the slots filled for the save timing are then loaded over
// for the poll timing.
class MainComponentTestAccess
{
public:
    static void enableAudio (MainComponent& m) { m.options.audioEnabled = true; }
    static void saveSessionBefore (MainComponent& m) { m.getSession().saveBefore ("loading a plugin"); }
};
} // namespace ks

namespace
{
using ks::bench::median;
const auto describe = ks::test::describeTestPlugin;
const auto builtin = ks::bench::builtinPlugin;
const auto runUntil = ks::bench::runLoopUntil;
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    // createTempFile only picks an unused name, so the directory still has to be created under it.
    const auto folder = juce::File::createTempFile ("ks-bench-slots");
    folder.createDirectory();
    {
        // The inner scope destroys the component before its data folder is deleted at the end.
        ks::MainComponent main ({ folder.getChildFile ("data"), false });
        ks::MainComponentTestAccess::enableAudio (main);
        auto& chain = main.getEngine().chain;
        const auto gain = describe ("KsGain");

        std::vector<double> ours, bare;
        juce::AudioPluginFormatManager formats;
        formats.addDefaultFormats();
        // Both loads alternate within a round, so a slow drift of the machine weighs on the two
        // medians alike.
        for (int round = 0; round < 15; ++round)
        {
            ours.push_back (ks::bench::secondsOf ([&] {
                main.getSlotRack().pluginChosen (0, false, gain);
                runUntil ([&] { return ! chain.getSlot (0).pending; }, 20000);
            }));
            // Empties slot 0 so that the next round again loads into a free slot, not over a
            // running plug-in.
            main.getSlotRack().remove (0);

            // Deleting the instance is outside the time, as the slot's removal is outside ours.
            std::unique_ptr<juce::AudioPluginInstance> instance;
            bare.push_back (ks::bench::secondsOf ([&] {
                juce::String error;
                instance = formats.createPluginInstance (gain, 48000.0, 512, error);
                instance->prepareToPlay (48000.0, 512);
            }));
            instance.reset();
        }
        // secondsOf gives seconds, so a median of 0.012 is passed on as 12 ms.
        ks::bench::ratio ("load_gain", median (ours) * 1000.0, median (bare) * 1000.0);

        main.getSlotRack().load (0, builtin ("builtin:tovarin"), {}, false);
        main.getSlotRack().load (1, builtin ("builtin:fennock"), {}, false);
        main.getSlotRack().load (2, gain, {}, false);
        main.getSlotRack().load (3, describe ("KsPrograms"), {}, false);
        runUntil ([&] { return ! chain.getSlot (2).pending && ! chain.getSlot (3).pending; }, 20000);
        std::vector<double> saves;
        for (int round = 0; round < 30; ++round)
            saves.push_back (ks::bench::secondsOf ([&] { ks::MainComponentTestAccess::saveSessionBefore (main); }));
        ks::bench::figure ("session_save_before_load", median (saves) * 1000.0, "ms");

        const auto many = describe ("KsManyPrograms");
        for (int i = 0; i < 4; ++i)
            main.getSlotRack().load (i, many, {}, false);
        // The wait ends only when none of the four slots is pending, which keeps loading out of
        // the poll times.
        runUntil ([&] { for (int i = 0; i < 4; ++i) if (chain.getSlot (i).pending) return false; return true; }, 20000);
        main.getSlotRack().refreshCards();
        std::vector<double> polls;
        for (int round = 0; round < 2000; ++round)
            polls.push_back (ks::bench::secondsOf ([&] { main.getSlotRack().pollPresets(); }));
        // Seconds to microseconds: a median of 0.000003 is reported as 3 us.
        ks::bench::figure ("poll_slot_presets", median (polls) * 1.0e6, "us");
    }
    folder.deleteRecursively();
    return 0;
}
