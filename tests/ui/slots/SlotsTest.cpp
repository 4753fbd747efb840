/*
 * Drives the slot rack through gtest, once on its own with a recording host and once inside the
 * whole main component, using real test VST3 bundles and the built-in plug-ins. A test asks the
 * rack to load, replace, move, remove or open something, runs the message loop until the slot is
 * no longer pending, then compares the chain's slot, the card, the log text and the list of saves.
 * VST3 loads finish on the message loop, so checks made before it runs see the loading state and
 * checks after it see the result. The timer is not relied on: tests call tick(), reportFailures()
 * and refreshCards() themselves where a card has to catch up. The last test exports a take and
 * compares the file with a render built by hand from fresh plug-in copies.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include <unistd.h>
#include <array>
#include "plugins/amp/TovarinProcessor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "ui/flows/SlotRack.h"
#include "ui/look/MessageDialog.h"
#include "ui/main/MainComponent.h"
#include "support/MessageLoop.h"

namespace
{
using ks::test::runMessageLoopUntil;

// Reads the description from the bundle itself, so a test needs no scanned catalog. The array owns
// what it found and deletes it on return, hence the copy. The count is checked with EXPECT because
// gtest's ASSERT macros need a void function; with nothing found the caller gets an empty
// description and the test is already marked failed.
juce::PluginDescription describe (const juce::String& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (KS_TEST_PLUGIN_DIR).getChildFile (bundle + ".vst3").getFullPathName());
    EXPECT_EQ (found.size(), 1) << bundle;
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// Finds a built-in by its identifier string, such as "builtin:tovarin". An unknown id records a
// failure and returns an empty description rather than stopping the test.
juce::PluginDescription builtin (const char* id)
{
    for (const auto& d : ks::getBuiltinPluginDescriptions())
        if (d.fileOrIdentifier == id)
            return d;
    ADD_FAILURE() << id;
    return {};
}

// The fixture also hands PropertiesFile an explicit file, so the name and suffix here do not
// decide where the settings are written.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "Kestrolin";
    o.filenameSuffix = ".settings";
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

// A slot rack on a chain of its own, in a screen-sized component, with the log open in its own folder.
// Its host keeps the dialog it is asked to show, notes each save asked for before a plug-in call (with
// what the session would hold at that moment) and counts the changes.
class Slots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log opens before anything else so that whatever the rack writes, from its
        // construction on, lands in this test's folder.
        ks::Log::open (folder.get().getChildFile ("logs"));
        formats.addDefaultFormats();
        screen.setSize (920, 552);
        // Registered before the rack exists. The lambda reads the rack pointer when a change
        // fires, so no change may fire until the next statement has filled it.
        catalogListener = catalog.onChange.add ([this] { rack->catalogChanged(); });
        rack = std::make_unique<ks::SlotRack> (ks::SlotRack::Host {
            .chain = chain,
            .formats = formats,
            .settings = settings,
            .screen = screen,
            .catalog = [this] { return &catalog; },
            .showDialog = [this] (std::unique_ptr<juce::Component> shown, juce::Rectangle<int>) { dialog = std::move (shown); },
            .closeDialog = [this] { dialog.reset(); },
            .saveSessionBefore = [this] (const juce::String& reason) {
                // Reason, captured session and log line are stored together while the rack is
                // still waiting to make its plug-in call. The log line lets a test prove the order
                // by comparing text positions, and the capture shows what a session saved at that
                // moment would contain.
                saves.add (reason);
                ks::Project captured;
                rack->capture (captured);
                savedSessions.push_back (captured);
                ks::Log::write ("Session saved before " + reason);
            },
            .changed = [this] { ++changes; } });
        rack->refreshCards();
    }

    // The order matters: the listener goes first because its lambda would follow a null rack
    // pointer, the rack goes before the chain it works on, and the log closes last so that the
    // teardown of both can still write to it.
    void TearDown() override
    {
        catalog.onChange.remove (catalogListener);
        rack.reset();
        chain.clear();
        ks::Log::close();
    }

    // Slots count from 0 here and in the rack's calls, but from 1 in log lines and window names:
    // slot (0) is "Slot 1:" in the log.
    ks::PluginChain::Slot& slot (int i) { return chain.getSlot (i); }
    const ks::SlotCardState& card (int i) { return rack->getCard (i).getSlot(); }
    // Null both when no dialog is up and when the component shown is of another type.
    ks::MessageDialog* shownDialog() { return dynamic_cast<ks::MessageDialog*> (dialog.get()); }

    juce::String logText() { return folder.get().getChildFile ("logs/Kestrolin.log").loadFileAsString(); }
    // A missing file also reads as empty text, so tests that want the marker gone check
    // existsAsFile() instead.
    juce::String loadingMarker() { return folder.get().getChildFile ("logs/loading").loadFileAsString(); }

    // True means that the slot is no longer pending, not that it holds a plug-in: a failed start
    // ends the wait too, so callers check the instance separately.
    bool loaded (int i) { return runMessageLoopUntil ([&] { return ! slot (i).pending; }, 30000); }

    // Loads with an empty state and waits for the instance. The ASSERTs return from this helper,
    // not from the test that called it.
    void load (int i, const juce::String& bundle)
    {
        rack->load (i, describe (bundle), {}, false);
        ASSERT_TRUE (loaded (i)) << bundle;
        ASSERT_NE (slot (i).instance, nullptr) << bundle;
    }

    // Arms one callback of the throwing test plug-in through its "Throw in" parameter. The seven
    // names have indices 0 to 6, and dividing by 6 gives the normalised value: "createEditor" is 5
    // / 6, "setCurrentProgram" is 6 / 6 = 1. The list must keep the same order as the plug-in's
    // own choices, and a name not in it would give -1 / 6.
    void setThrowIn (int i, const juce::String& where)
    {
        for (auto* p : slot (i).instance->getParameters())
            if (p->getName (64) == "Throw in")
                p->setValueNotifyingHost ((float) juce::StringArray { "nothing", "prepareToPlay", "reset", "getStateInformation", "setStateInformation", "createEditor", "setCurrentProgram" }.indexOf (where) / 6.0f);
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // settings and the catalog take paths from it, and the formats come before the catalog that
    // refers to them.
    ks::test::TempFolder folder;
    juce::AudioPluginFormatManager formats;
    juce::PropertiesFile settings { folder / "Kestrolin.settings", settingsOptions() };
    ks::PluginCatalog catalog { formats, folder / "plugins.xml" };
    // The handle returned by onChange.add, needed to remove the listener in TearDown.
    int catalogListener = 0;
    ks::PluginChain chain;
    juce::Component screen;
    std::unique_ptr<juce::Component> dialog;
    juce::StringArray saves;
    // Grows in step with the reasons in saves, but a test that clears saves leaves this list as it
    // is.
    std::vector<ks::Project> savedSessions;
    int changes = 0;
    // Declared last because its host holds references to the members above, so it would be
    // destroyed before them even without the explicit reset.
    std::unique_ptr<ks::SlotRack> rack;
};

// The whole screen without a device, for what the screen adds around the rack.
class SlotsOnTheScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ks::Log::open (folder.get().getChildFile ("logs"));
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { folder / "data", false });
    }

    void TearDown() override
    {
        // The component goes before the log closes, so what it writes on its way out still reaches
        // the file.
        main.reset();
        ks::Log::close();
    }

    ks::PluginChain::Slot& slot (int i) { return main->getEngine().chain.getSlot (i); }
    juce::String logText() { return folder.get().getChildFile ("logs/Kestrolin.log").loadFileAsString(); }
    bool loaded (int i) { return runMessageLoopUntil ([&] { return ! slot (i).pending; }, 30000); }

    // The same steps as in the other fixture, but through the rack that the main component owns.
    void load (int i, const juce::String& bundle)
    {
        main->getSlotRack().load (i, describe (bundle), {}, false);
        ASSERT_TRUE (loaded (i)) << bundle;
        ASSERT_NE (slot (i).instance, nullptr) << bundle;
    }

    ks::test::TempFolder folder;
    std::unique_ptr<ks::MainComponent> main;
};

TEST_F (Slots, AChoiceForAnEmptySlotIsRecentSavedFirstAndLoadsWithItsBadge)
{
    const auto chosen = describe ("KsMonoToStereo");
    rack->pluginChosen (0, false, chosen);

    EXPECT_EQ (rack->getPickerState().recent[0], chosen.createIdentifierString());
    EXPECT_TRUE (settings.getValue ("pluginList").contains ("KsMonoToStereo"));
    // No message loop has run since the choice, so this and the checks down to the marker see the
    // slot while its load is still pending.
    EXPECT_TRUE (card (0).loading);
    EXPECT_EQ (card (0).name, "KsMonoToStereo");

    // The session saved first names the plug-in before any of its code has run.
    ASSERT_EQ (saves, juce::StringArray { "loading a plugin" });
    ASSERT_EQ (savedSessions.size(), 1u);
    EXPECT_TRUE (savedSessions[0].slots[0].hasPlugin);
    EXPECT_EQ (savedSessions[0].slots[0].description.name, "KsMonoToStereo");
    EXPECT_TRUE (loadingMarker().contains ("KsMonoToStereo"));

    ASSERT_TRUE (loaded (0));
    EXPECT_FALSE (card (0).loading);
    // The escapes are the UTF-8 bytes of a middle dot and a right arrow, so the badge reads as
    // mono in, stereo out.
    EXPECT_EQ (card (0).badge, juce::String::fromUTF8 ("VST3 \xc2\xb7 M\xe2\x86\x92S"));
    EXPECT_FALSE (folder.get().getChildFile ("logs/loading").existsAsFile());

    rack->load (1, describe ("KsLatency"), {}, false);
    ASSERT_TRUE (loaded (1));
    const auto log = logText();
    // indexOf finds the first occurrence, so although two loads are in the log by now, the order
    // checked is that of the first one. Starting the chain with saved >= 0 also rules out the -1
    // of a line that is not there.
    const auto saved = log.indexOf ("Session saved before loading a plugin");
    const auto slotLine = log.indexOf ("Slot 1:");
    const auto loading = log.indexOf ("Loading plugin: ");
    EXPECT_TRUE (saved >= 0 && saved < slotLine && slotLine < loading) << log;
    EXPECT_TRUE (log.contains ("Plugin loaded: KsLatency, latency 64 samples")) << log;
    EXPECT_EQ (card (1).badge, juce::String::fromUTF8 ("VST3 \xc2\xb7 ST"));
}

// In the other fixture the recording host logs a save for each load. Here the main component
// answers the request, and with no device running the same kind of load must leave no such line
// while still filling the card.
TEST_F (SlotsOnTheScreen, WithoutAudioOrWhileAProjectIsAppliedALoadDoesNotSave)
{
    load (0, "KsGain");
    EXPECT_FALSE (logText().contains ("Session saved before"));
    EXPECT_TRUE (main->getSlotRack().getCard (0).getSlot().isLoaded());
}

TEST_F (Slots, BadgesFollowTheBusesTheChainChose)
{
    struct Case { const char* bundle; const char* badge; };
    // The slot is emptied after each case so that the second load does not replace the first.
    // KsGain gets the mono badge as well, which is why it is listed beside KsMono.
    for (const auto& c : { Case { "KsMono", "VST3 \xc2\xb7 MONO" }, Case { "KsGain", "VST3 \xc2\xb7 MONO" } })
    {
        load (0, c.bundle);
        EXPECT_EQ (card (0).badge, juce::String::fromUTF8 (c.badge)) << c.bundle;
        rack->remove (0);
        EXPECT_TRUE (card (0).empty);
    }
    rack->load (3, builtin ("builtin:tovarin"), {}, false);
    // Checked without running the message loop: a built-in is finished when load() returns, unlike
    // a VST3.
    EXPECT_FALSE (slot (3).pending);
    // Compares just the word before the first space, which leaves the bus part of the badge open.
    EXPECT_EQ (card (3).badge.upToFirstOccurrenceOf (" ", false, false), "BUILT-IN");
}

TEST_F (Slots, ReplacingAsksAndCancelKeepsEverything)
{
    load (0, "KsGain");
    // The address serves as identity: a plug-in reloaded under the same name would fail the
    // comparison after the cancel.
    auto* before = slot (0).instance.get();
    rack->pluginChosen (0, true, describe ("KsMono"));
    auto* asked = shownDialog();
    ASSERT_NE (asked, nullptr);
    EXPECT_EQ (asked->title, "REPLACE PLUGIN");

    // Result 0 is the cancel and result 1, further down, the confirmation.
    asked->onResult (0);
    runMessageLoopUntil ([&] { return dialog == nullptr; });
    EXPECT_EQ (slot (0).instance.get(), before);
    EXPECT_EQ (card (0).name, "KsGain");

    rack->pluginChosen (0, true, describe ("KsMono"));
    shownDialog()->onResult (1);
    // Waits for the new name as well as for the end of the load. Until the replacement has begun,
    // the slot still holds KsGain and is not pending, so the second condition alone could be met
    // too early.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return slot (0).description.name == "KsMono" && ! slot (0).pending; }, 30000));
    EXPECT_EQ (rack->getPickerState().recent[0], describe ("KsMono").createIdentifierString());

    // The same running plug-in chosen again changes nothing.
    auto* mono = slot (0).instance.get();
    rack->pluginChosen (0, true, describe ("KsMono"));
    EXPECT_EQ (slot (0).instance.get(), mono);
    EXPECT_EQ (dialog, nullptr);
}

TEST_F (Slots, ASupersededLoadIsDroppedAndBothMarksClear)
{
    // Both loads start before the message loop runs, so the second takes over the slot while the
    // first result is still outstanding.
    rack->load (0, describe ("KsGain"), {}, false);
    rack->load (0, describe ("KsMono"), {}, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logText().contains ("Plugin loaded: KsMono"); }, 30000));
    // Extra time for a late KsGain result to arrive. Without it the checks below could pass merely
    // because the dropped load had not reported yet.
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (slot (0).description.name, "KsMono");
    EXPECT_NE (slot (0).instance, nullptr);
    EXPECT_FALSE (logText().contains ("Plugin loaded: KsGain"));
    EXPECT_FALSE (folder.get().getChildFile ("logs/loading").existsAsFile());

    // Removed while loading: empty when the result arrives.
    rack->load (1, describe ("KsGain"), {}, false);
    rack->remove (1);
    ks::test::runMessageLoopFor (500);
    EXPECT_TRUE (card (1).empty);
    EXPECT_EQ (slot (1).instance, nullptr);
}

TEST_F (Slots, NoMoveWhileLoadingAndTheMenuKnowsTheEnds)
{
    load (0, "KsGain");
    load (1, "KsMono");
    rack->load (2, describe ("KsLatency"), {}, false);
    // Neither slot 0 nor slot 3 is the one loading, yet the move is refused: one pending slot
    // holds up the whole row.
    rack->move (0, 3);
    EXPECT_EQ (slot (0).description.name, "KsGain");
    ASSERT_TRUE (loaded (2));
    // The same call now works and the plug-ins in between shift by one instead of swapping: gain,
    // mono, latency, empty becomes mono, latency, empty, gain. That leaves slot 2 as the empty one
    // for the menu checks below.
    rack->move (0, 3);
    EXPECT_EQ (slot (3).description.name, "KsGain");
    EXPECT_EQ (card (0).name, "KsMono");

    // Maps item id to enabled state. Items without a positive id, such as separators, are skipped.
    // Looking up an id the menu lacks also gives false, so EXPECT_FALSE cannot tell a disabled
    // item from an absent one.
    const auto items = [&] (int i) {
        std::map<int, bool> enabled;
        const auto menu = rack->makeSlotMenu (i); // the iterator keeps only a reference
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID > 0)
                enabled[it.getItem().itemID] = it.getItem().isEnabled;
        return enabled;
    };
    // Item 4 is off in the first slot and item 5 in the last, so each end of the row blocks one of
    // the two.
    EXPECT_FALSE (items (0)[4]);
    EXPECT_TRUE (items (0)[5]);
    EXPECT_TRUE (items (3)[4]);
    EXPECT_FALSE (items (3)[5]);
    EXPECT_FALSE (items (2)[1]); // empty after the move: no Open

    // Bypass from the menu twice is where it started, and the session is marked changed.
    changes = 0;
    rack->handleSlotMenu (3, 2);
    EXPECT_TRUE (card (3).bypassed);
    rack->handleSlotMenu (3, 2);
    EXPECT_FALSE (slot (3).bypassed.load());
    EXPECT_GT (changes, 0);
}

TEST_F (Slots, AnErrorWhileProcessingShowsAndChoosingAgainReloads)
{
    load (0, "KsThrowProcess");
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    chain.process (buffer, 2, 256);
    // Processing just flags the slot as failed. This call turns the flag into the card's error
    // text and the log line.
    rack->reportFailures();
    EXPECT_TRUE (card (0).pluginError);
    EXPECT_EQ (card (0).errorText, "Plugin error while processing audio. Bypassed. Click the name to reload it.");
    EXPECT_TRUE (logText().contains ("Plugin error in slot 1: KsThrowProcess threw an exception while processing audio - bypassed"));

    // Choosing the running plug-in again would change nothing, but a failed one is loaded afresh,
    // and the log line is there as soon as the call returns.
    rack->pluginChosen (0, true, describe ("KsThrowProcess"));
    EXPECT_TRUE (logText().contains ("Slot 1: reloading KsThrowProcess after a plugin error"));
    ASSERT_TRUE (loaded (0));
    EXPECT_FALSE (slot (0).failed.load());
    EXPECT_NE (slot (0).instance.get(), nullptr);
    EXPECT_FALSE (card (0).pluginError);
}

TEST_F (Slots, AFailedStartKeepsItsStateAndChoosingItRetries)
{
    auto missing = describe ("KsGain");
    // Just the path is broken. The name stays KsGain, so the card and the log can still say which
    // plug-in failed.
    missing.fileOrIdentifier = (folder / "gone.vst3").getFullPathName();
    juce::MemoryBlock state ("kept", 4);
    rack->load (0, missing, state, true);
    ASSERT_TRUE (loaded (0));
    EXPECT_EQ (slot (0).instance, nullptr);
    EXPECT_FALSE (card (0).empty);
    EXPECT_TRUE (card (0).errorText.isNotEmpty());
    EXPECT_TRUE (logText().contains ("Plugin failed: KsGain"));
    // The rack hands back the state it was given although no instance ever took it, so saving
    // after a failed start does not lose the settings.
    EXPECT_EQ (rack->getState (0), state);
    EXPECT_FALSE (folder.get().getChildFile ("logs/loading").existsAsFile());

    // Not installed, then the catalog finds it: it is loaded with its state and bypass.
    rack->keepNotInstalled (1, describe ("KsGain"), {}, true);
    catalog.visible.push_back (describe ("KsGain"));
    rack->retryMissing();
    ASSERT_TRUE (loaded (1));
    EXPECT_NE (slot (1).instance, nullptr);
    EXPECT_TRUE (slot (1).bypassed.load());
}

TEST_F (Slots, GuardedCallsNameWhatThePluginWasDoing)
{
    struct Case { const char* throwIn; const char* context; };
    for (const auto& c : { Case { "createEditor", "opening its window" }, Case { "setCurrentProgram", "changing its preset" },
                           Case { "getStateInformation", "saving its settings" } })
    {
        load (0, "KsThrowing");
        // Armed after the load, so the load itself goes through. One callback throws per case: the
        // session capture that comes before opening a window or changing a preset passes, and the
        // error names the action under test.
        setThrowIn (0, c.throwIn);
        if (juce::String (c.throwIn) == "createEditor")
        {
            rack->openWindow (0);
            // An editor that throws while being created must not leave a window behind.
            EXPECT_EQ (rack->getWindowCount(), 0u);
        }
        else if (juce::String (c.throwIn) == "setCurrentProgram")
            rack->selectPreset (0, 2);
        else
        {
            // Capturing a session asks the running plug-in for its state, which is where this case
            // throws.
            ks::Project project;
            rack->capture (project);
        }
        rack->refreshCards();
        EXPECT_EQ (card (0).errorText, "Plugin error while " + juce::String (c.context) + ". Bypassed. Click the name to reload it.")
            << c.throwIn;
        rack->remove (0);
    }
}

TEST_F (Slots, AUserPresetOfABuiltInPlugInNamesItsCardAndHeadsItsMenuTickingNoFactoryProgram)
{
    // Every ticked item of a menu and its submenus.
    std::function<juce::StringArray (const juce::PopupMenu&)> ticked = [&] (const juce::PopupMenu& menu) {
        // The lambda calls itself for submenus, so it is held in a std::function and captured by
        // reference. A plain auto lambda could not name itself.
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (it.getItem().isTicked)
                result.add (it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                result.addArray (ticked (*it.getItem().subMenu));
        }
        return result;
    };
    // Saving and loading preset files belongs to each concrete processor class, not to
    // AudioProcessor, so every case brings its own casts. A cast to the wrong class would throw
    // std::bad_cast.
    struct Case
    {
        const char* id;
        std::function<juce::File (juce::AudioProcessor&, const juce::String&)> save;
        std::function<bool (juce::AudioProcessor&, const juce::File&)> load;
    };
    const Case cases[] {
        { "builtin:tovarin",
          [] (juce::AudioProcessor& p, const juce::String& n) { return dynamic_cast<TovarinProcessor&> (p).savePresetFile (n); },
          [] (juce::AudioProcessor& p, const juce::File& f) { return dynamic_cast<TovarinProcessor&> (p).loadPresetFile (f); } },
        { "builtin:fennock",
          [] (juce::AudioProcessor& p, const juce::String& n) { return dynamic_cast<FennockProcessor&> (p).savePresetFile (n); },
          [] (juce::AudioProcessor& p, const juce::File& f) { return dynamic_cast<FennockProcessor&> (p).loadPresetFile (f); } },
    };
    for (const auto& c : cases)
    {
        rack->load (0, builtin (c.id), {}, false);
        ASSERT_TRUE (loaded (0)) << c.id;
        auto& p = *slot (0).instance;
        const auto factory = card (0).programName;
        ASSERT_TRUE (factory.isNotEmpty()) << c.id;
        // Before a user preset is loaded, exactly one item is ticked: the current factory program.
        EXPECT_EQ (ticked (rack->makePresetMenu (0)).size(), 1) << c.id;

        // The process id keeps test runs going on at the same time from using the same preset
        // name.
        const auto name = "Sunday Lead " + juce::String ((int) ::getpid());
        const auto file = c.save (p, name);
        ASSERT_TRUE (file.existsAsFile()) << c.id;
        ASSERT_TRUE (c.load (p, file)) << c.id;
        // The preset was loaded on the processor behind the rack's back, so the card learns of it
        // from the poll, and eight ticks are sure to include one.
        for (int i = 0; i < 8; ++i)
            rack->tick();
        EXPECT_EQ (card (0).programName, name) << c.id;
        const auto menu = rack->makePresetMenu (0);
        juce::PopupMenu::MenuItemIterator first (menu);
        ASSERT_TRUE (first.next()) << c.id;
        EXPECT_EQ (first.getItem().text, name) << c.id;
        EXPECT_EQ (ticked (menu), juce::StringArray { name }) << c.id;

        // A factory program chosen from the menu names the card again.
        rack->selectPreset (0, 2);
        EXPECT_EQ (card (0).programName, p.getProgramName (1)) << c.id;
        EXPECT_FALSE (ticked (rack->makePresetMenu (0)).contains (name)) << c.id;
        file.deleteFile();
        rack->remove (0);
    }
}

TEST_F (Slots, PresetMenusGroupListOrSplitInRanges)
{
    // Lists the top level alone; submenus are read separately below.
    const auto titles = [] (const juce::PopupMenu& menu) {
        juce::StringArray result;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            result.add (it.getItem().text);
        return result;
    };
    load (0, "KsPrograms");
    // Program names carry their group before a colon: "Clean: Bright" becomes the item "Bright" in
    // the submenu "Clean".
    const auto grouped = rack->makePresetMenu (0);
    EXPECT_EQ (titles (grouped), (juce::StringArray { "Clean", "Drive" }));
    juce::PopupMenu::MenuItemIterator first (grouped);
    ASSERT_TRUE (first.next());
    EXPECT_EQ (titles (*first.getItem().subMenu), (juce::StringArray { "Bright", "Warm" }));
    EXPECT_TRUE (first.getItem().subMenu->containsAnyActiveItems());

    load (1, "KsManyPrograms");
    const auto many = rack->makePresetMenu (1);
    // Sixty programs without groups are split into runs of 25, the last one holding the remaining
    // ten. The literals are broken after \x93 because a hex escape takes in every hex digit that
    // follows, and the digits of "25" would become part of it.
    EXPECT_EQ (titles (many), (juce::StringArray { juce::String::fromUTF8 ("1\xe2\x80\x93" "25"),
                                                   juce::String::fromUTF8 ("26\xe2\x80\x93" "50"),
                                                   juce::String::fromUTF8 ("51\xe2\x80\x93" "60") }));
    juce::PopupMenu::MenuItemIterator range (many);
    ASSERT_TRUE (range.next());
    EXPECT_EQ (titles (*range.getItem().subMenu)[0], "Preset 1");

    // A program changed inside the plug-in shows on the next poll (every 8th tick).
    EXPECT_EQ (card (0).programName, "Clean: Bright");
    slot (0).instance->setCurrentProgram (2);
    changes = 0;
    for (int i = 0; i < 8; ++i)
        rack->tick();
    EXPECT_EQ (card (0).programName, "Drive: Crunch");
    EXPECT_GT (changes, 0);

    // The ticked preset chosen again still saves first.
    saves.clear();
    // Result 3 is program 2, the one already current after the change above.
    rack->selectPreset (0, 3);
    EXPECT_EQ (saves, juce::StringArray { "changing a preset" });
    EXPECT_TRUE (logText().contains ("Session saved before changing a preset"));
    EXPECT_EQ (slot (0).instance->getCurrentProgram(), 2);
    const auto lines = juce::StringArray::fromLines (logText()).size();
    // Result 0 is what a closed menu returns. The unchanged line count shows that nothing was
    // logged, and the size of saves that nothing was saved.
    rack->selectPreset (0, 0);  // dismissed
    EXPECT_EQ (juce::StringArray::fromLines (logText()).size(), lines);
    EXPECT_EQ (saves.size(), 1);
}

TEST_F (Slots, WindowsCascadeFollowTheirPluginAndCloseBeforeItGoes)
{
    // The rack's component needs a window of its own here, since the plug-in windows are placed by
    // its position on the screen.
    screen.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    screen.setTopLeftPosition (200, 150);
    screen.setVisible (true);
    load (0, "KsGain");
    load (2, "KsPrograms");
    rack->openWindow (0);
    rack->openWindow (2);
    ASSERT_EQ (rack->getWindowCount(), 2u);
    const auto origin = screen.getScreenBounds().getPosition();
    // Offsets are from the screen's top left corner. Slot 0 is at (40, 60) and slot 2 at (100,
    // 120), which comes to 30 pixels per slot in both directions.
    EXPECT_EQ (rack->getWindow (0)->getScreenPosition() - origin, juce::Point<int> (40, 60));
    EXPECT_EQ (rack->getWindow (2)->getScreenPosition() - origin, juce::Point<int> (100, 120));
    EXPECT_EQ (saves, (juce::StringArray { "loading a plugin", "loading a plugin", "opening a plugin window", "opening a plugin window" }));

    // Opening again only raises: no second window, no save.
    const auto lines = juce::StringArray::fromLines (logText()).size();
    rack->openWindow (0);
    EXPECT_EQ (rack->getWindowCount(), 2u);
    EXPECT_EQ (juce::StringArray::fromLines (logText()).size(), lines);
    EXPECT_EQ (saves.size(), 4);

    // Through a move the window stays with its plug-in.
    auto* window = rack->getWindow (0);
    rack->move (0, 1);
    EXPECT_EQ (rack->getWindow (1), window);
    EXPECT_EQ (&window->processor, slot (1).instance.get());

    // Every path that deletes a plug-in closes its window first.
    rack->load (1, describe ("KsMono"), {}, false);
    EXPECT_EQ (rack->getWindowCount(), 1u);
    chain.clear();
    EXPECT_EQ (rack->getWindowCount(), 0u);
    ASSERT_TRUE (loaded (1));
    screen.removeFromDesktop();
}

TEST_F (Slots, AWindowNamesTheSlotItsPluginMovedToAndClosesWhenThePluginFails)
{
    screen.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    screen.setVisible (true);
    load (0, "KsGain");
    load (1, "KsThrowProcess");
    rack->openWindow (0);
    rack->openWindow (1);
    ASSERT_EQ (rack->getWindowCount(), 2u);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // A window is named by its slot number counted from 1, a middle dot and the plug-in's name.
    EXPECT_EQ (rack->getWindow (1)->getName(), "2" + dot + "KsThrowProcess");

    // The gain moves to the last slot; the one after it moves up into the first.
    rack->move (0, 2);
    ASSERT_EQ (slot (2).description.name, "KsGain");
    EXPECT_EQ (rack->getWindow (2)->getName(), "3" + dot + "KsGain");
    EXPECT_EQ (rack->getWindow (0)->getName(), "1" + dot + "KsThrowProcess");

    // The plug-in throws while processing: once the failure is reported its window is gone, the other stays.
    juce::AudioBuffer<float> buffer (2, 256);
    // Blocks are fed until the slot is flagged as failed, with the message loop running in
    // between, so the test does not depend on the first block reaching the plug-in.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        buffer.clear();
        chain.process (buffer, 2, 256);
        return slot (0).failed.load();
    }, 30000));
    rack->reportFailures();
    EXPECT_TRUE (card (0).pluginError);
    EXPECT_EQ (rack->getWindow (0), nullptr);
    EXPECT_EQ (rack->getWindowCount(), 1u);
    EXPECT_NE (rack->getWindow (2), nullptr);
    screen.removeFromDesktop();
}

TEST_F (Slots, TheOpenPickersStatusLineFollowsTheScanEverySecond)
{
    // A scan of a bundle that hangs until the child's time-out, so the scan shows for a while.
    const auto vst3 = folder / "VST3";
    vst3.createDirectory();
    for (const auto* bundle : { "KsGain", "KsHang" })
        ASSERT_TRUE (juce::File (KS_TEST_PLUGIN_DIR).getChildFile (juce::String (bundle) + ".vst3")
                         .createSymbolicLink (vst3.getChildFile (juce::String (bundle) + ".vst3"), true));
    catalog.folders = { vst3 };
    catalog.childExecutable = juce::File (KS_BINARY_DIR "/tests/plugins/ks_test_host");
    // Long enough for the status line to be seen naming KsHang, and far below the limits of the
    // waits that follow.
    catalog.childTimeoutMs = 3000;

    rack->showPicker (0);
    auto* picker = rack->getPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_TRUE (picker->statusText.isEmpty());

    // The scan starts after the picker opened; the timer's ticks bring its progress, then its end.
    catalog.startScan (false);
    // Each pass ticks the rack by hand in place of its timer, since the status text is refreshed
    // from there.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        rack->tick();
        return picker->statusText.contains ("KsHang");
    }, 60000)) << picker->statusText;
    // Waits for the thread as well as the text, so the scan is really over and its last status has
    // been cleared.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        rack->tick();
        return ! catalog.isThreadRunning() && picker->statusText.isEmpty();
    }, 60000)) << picker->statusText;
    // The picker was updated in place, not closed and opened again.
    EXPECT_EQ (rack->getPicker(), picker);
}

TEST_F (Slots, TheBuiltInEditorsFollowTheWindowsZoomAndOtherEditorsKeepTheirSize)
{
    screen.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    screen.setVisible (true);
    rack->load (0, builtin ("builtin:tovarin"), {}, false);
    ASSERT_TRUE (loaded (0));
    rack->load (1, builtin ("builtin:fennock"), {}, false);
    ASSERT_TRUE (loaded (1));
    load (2, "KsGain");
    // The sizes at 100 %.
    std::array<juce::Point<int>, 3> own;
    for (int i = 0; i < 3; ++i)
    {
        rack->openWindow (i);
        ASSERT_NE (rack->getWindow (i), nullptr) << i;
        const auto* content = rack->getWindow (i)->getContentComponent();
        own[(size_t) i] = { content->getWidth(), content->getHeight() };
        EXPECT_EQ (rack->getWindow (i)->getEditorScale(), 1.0f) << i;
    }
    struct Case { float scale; };
    // Each scale applies to the size at 100 %, not to the one before it: 0.6 after 1.6 must give
    // 0.6 of the original width, not 0.96. The last value, 1.5, is the zoom that the reopened
    // window is checked against.
    for (const auto c : { Case { 1.6f }, Case { 0.6f }, Case { 1.5f } })
    {
        rack->setEditorScale (c.scale);
        for (int i = 0; i < 2; ++i)
        {
            const auto* content = rack->getWindow (i)->getContentComponent();
            EXPECT_EQ (content->getWidth(), juce::roundToInt ((float) own[(size_t) i].x * c.scale)) << i << " at " << c.scale;
            EXPECT_EQ (content->getHeight(), juce::roundToInt ((float) own[(size_t) i].y * c.scale)) << i << " at " << c.scale;
            // The window holds what it shows.
            EXPECT_GE (rack->getWindow (i)->getWidth(), content->getWidth()) << i;
        }
        // KsGain's editor is not a built-in one, so its size must stay the same through all three
        // scales.
        const auto* other = rack->getWindow (2)->getContentComponent();
        EXPECT_EQ (juce::Point<int> (other->getWidth(), other->getHeight()), own[2]) << c.scale;
    }
    // A window opened at a zoom opens at it.
    rack->getWindow (0)->closeButtonPressed();
    ASSERT_EQ (rack->getWindow (0), nullptr);
    rack->openWindow (0);
    ASSERT_NE (rack->getWindow (0), nullptr);
    EXPECT_EQ (rack->getWindow (0)->getContentComponent()->getWidth(), juce::roundToInt ((float) own[0].x * 1.5f));
    chain.clear();
    EXPECT_EQ (rack->getWindowCount(), 0u);
    screen.removeFromDesktop();
}

TEST_F (Slots, ThePickerOpensFromTheCardAndFollowsTheCatalog)
{
    // Calls the card's callback directly, as its add button would.
    rack->getCard (2).onAdd();
    auto* picker = rack->getPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (rack->getPickerSlot(), 2);
    EXPECT_EQ (picker->getParentComponent(), &screen);
    EXPECT_EQ (picker->getBounds(), screen.getLocalBounds());
    EXPECT_TRUE (logText().contains ("Opening plugin list for slot 3: "));
    EXPECT_TRUE (logText().contains ("Plugin list shown"));

    catalog.visible.push_back (describe ("KsGain"));
    // Fired by hand because adding to the list does not announce itself. The listener from SetUp
    // passes it to the rack, which updates the open picker.
    catalog.onChange();
    EXPECT_EQ (picker->getPlugins().size(), catalog.visible.size());

    picker->onChoose (describe ("KsGain"));
    // A choice both closes the picker and starts a load, so the wait covers the two together.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rack->getPicker() == nullptr && slot (2).instance != nullptr; }, 30000));
    EXPECT_TRUE (logText().contains ("Plugin chosen for slot 3: Kestrolin Tests: KsGain (VST3)"));
}

TEST_F (SlotsOnTheScreen, ThePickerCoversTheScreenAndFollowsItsCatalog)
{
    auto& rack = main->getSlotRack();
    rack.getCard (2).onAdd();
    auto* picker = rack.getPicker();
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getParentComponent(), main.get());
    EXPECT_EQ (picker->getBounds(), main->getLocalBounds());

    auto& catalog = *main->getCatalog();
    catalog.visible.push_back (describe ("KsGain"));
    catalog.onChange();
    EXPECT_EQ (picker->getPlugins().size(), catalog.visible.size());

    // The overlay's next content replaces the picker.
    main->showMessage ("TITLE", "text");
    EXPECT_EQ (rack.getPicker(), nullptr);
    main->closeOverlay();
}

TEST_F (SlotsOnTheScreen, AnExportRunsFreshCopiesOfTheRunningSlots)
{
    // Slots 0 and 1 should be heard and slot 2 not: it is bypassed, and its gain is set to 0 so
    // that running it by mistake would silence the export and fail the comparison.
    load (0, "KsLatency");
    main->getSlotRack().load (1, builtin ("builtin:tovarin"), {}, false);
    load (2, "KsGain");
    main->getSlotRack().setBypassed (2, true);
    slot (2).instance->getParameters()[0]->setValueNotifyingHost (0.0f); // silent, if it were used

    auto& engine = main->getEngine();
    const double rate = 48000.0;
    juce::AudioBuffer<float> songAudio (2, (int) rate * 3);
    for (int i = 0; i < songAudio.getNumSamples(); ++i)
        songAudio.setSample (0, i, 0.2f * std::sin (i * 0.01f)), songAudio.setSample (1, i, songAudio.getSample (0, i));
    engine.player.setSong (ks::makeSong (std::move (songAudio), rate, {}, rate));

    ks::Take::Snapshot take;
    // One second of mono take, placed half a second into the three-second song: offset 24000,
    // recorded range 24000 to 72000, song length 144000.
    take.audio.setSize (1, (int) rate);
    for (int i = 0; i < take.audio.getNumSamples(); ++i)
        take.audio.setSample (0, i, 0.3f * std::sin (i * 0.03f));
    take.offset = (int64_t) rate / 2;
    take.songLength = (int64_t) rate * 3;
    take.ranges = { { take.offset, take.offset + (int64_t) rate } };
    ASSERT_TRUE (engine.take.restore (take));
    engine.setBlend (0.3f);

    const auto file = folder / "take.wav";
    std::optional<double> seconds;
    main->getTakes().onTakeExported = [&] (bool ok, double s) { EXPECT_TRUE (ok); seconds = s; };
    main->getTakes().exportTake (ks::TakeExport::takeAndPlayback, file, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return seconds.has_value(); }, 30000));

    // The same export made directly.
    ks::TakeRenderJob job;
    job.kind = ks::TakeExport::takeAndPlayback;
    job.sampleRate = rate;
    const auto ranges = engine.take.getRecordedRanges();
    const auto start = ranges.front().first, end = ranges.back().second;
    job.takeAudio = engine.take.copyRange (start, end);
    job.startSeconds = (double) start / rate;
    job.takeGain = ks::blendInstrumentGain (0.3f);
    job.songGain = ks::blendSongGain (0.3f);
    const auto* song = engine.player.getSong().get();
    // The song part runs on for up to one second past the end of the take but not beyond the song:
    // min (144000, 72000 + 48000) - 24000 = 96000 samples.
    const auto songCount = (int) (std::min<int64_t> (song->audio.getNumSamples(), end + (int64_t) rate) - start);
    job.songAudio.setSize (2, songCount);
    for (int ch = 0; ch < 2; ++ch)
        job.songAudio.copyFrom (ch, 0, song->audio, ch, (int) start, songCount);
    job.chain = std::make_unique<ks::PluginChain>();
    // The fresh chain must take its input the same way as the running one, or the plug-ins could
    // be given different buses.
    job.chain->setStereoInput (engine.chain.isStereoInput());
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::String error;
    // New instances in slots 0 and 1 alone. The amp also gets the running slot's state, so its
    // settings match those of the export, and the bypassed gain is left out.
    job.chain->setSlotPlugin (0, formats.createPluginInstance (describe ("KsLatency"), rate, 512, error), describe ("KsLatency"), {});
    job.chain->setSlotPlugin (1, ks::createBuiltinPlugin (builtin ("builtin:tovarin")), builtin ("builtin:tovarin"),
                              engine.chain.getSlotState (1));
    // The job has to be complete, chain included, before it is prepared, and prepared before it is
    // rendered.
    ks::prepareTakeRenderJob (job);
    const auto direct = ks::renderTake (job);

    juce::AudioFormatManager readers;
    readers.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (readers.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ ((int) reader->lengthInSamples, direct.getNumSamples());
    EXPECT_NEAR (*seconds, direct.getNumSamples() / rate, 1e-9);
    juce::AudioBuffer<float> written (direct.getNumChannels(), direct.getNumSamples());
    reader->read (&written, 0, written.getNumSamples(), 0, true, true);
    // The largest difference over all samples of both renders. The small tolerance allows for the
    // trip through the file's sample format.
    float worst = 0.0f;
    for (int ch = 0; ch < direct.getNumChannels(); ++ch)
        for (int i = 0; i < direct.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (written.getSample (ch, i) - direct.getSample (ch, i)));
    EXPECT_LT (worst, 1.0e-5f);
    // Two silent renders would match perfectly, so this makes sure there was something to compare.
    EXPECT_GT (direct.getMagnitude (0, direct.getNumSamples()), 0.01f);
}
} // namespace
