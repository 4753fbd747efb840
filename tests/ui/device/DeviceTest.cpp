/*
 * Tests how the main screen deals with audio devices: channel menus and labels, latency texts, the
 * load lamp, the log, the settings menu, the manual and a change of sample rate. Some tests call
 * the text and monitor functions directly with numbers, while the others build a whole main screen
 * on a temporary folder and open a JACK, ALSA or refusing device. Changes reach the screen through
 * the message loop, so the tests run it until a condition holds or for a fixed time when nothing
 * should happen. The log file is the shared witness for what was reported and how often.
 */
#include <gtest/gtest.h>

#include "app/Log.h"
#include "app/NamedResource.h"
#include "app/Updater.h"
#include "audio/PluginChain.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/TestPlugins.h"
#include "ui/look/LoadLamp.h"
#include "ui/look/MessageDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/flows/StatusTexts.h"
#include "ui/device/DeviceFixtures.h"

#include <cmath>

namespace ks
{
// Reaches the main screen's private state for the device tests.
class MainComponentTestAccess
{
public:
    static juce::String inputLabel (MainComponent& m) { return m.inputCard.inputButton.getButtonText(); }
    static juce::String outputLabel (MainComponent& m) { return m.mixCard.outputButton.getButtonText(); }
    static juce::String latencyText (MainComponent& m) { return m.statusStrip.latencyLabel.getText(); }
    static juce::String latencyTip (MainComponent& m) { return m.statusStrip.latencyLabel.getTooltip(); }
    static LoadLamp& lamp (MainComponent& m) { return m.statusStrip.loadLamp; }
    static bool slotLoading (MainComponent& m, int i) { return m.engine.chain.getSlot (i).pending; }
    static bool loading (MainComponent& m) { return m.getSongs().isLoading(); }
    static double speed (MainComponent& m) { return m.getSongs().getSpeed(); }
    static double pitch (MainComponent& m) { return m.getSongs().getPitch(); }
    static int generation (MainComponent& m) { return m.getSongs().getGeneration(); }
    // Returns null both when nothing lies over the screen and when the overlay shows something
    // other than a message.
    static MessageDialog* dialog (MainComponent& m)
    {
        return m.overlay != nullptr ? dynamic_cast<MessageDialog*> (m.overlay->getContent()) : nullptr;
    }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

// The log is opened before a test builds its main screen, so the device lines of the start are in
// it. The fixtures for the manual and the rate change extend this one and call its SetUp() first
// and its TearDown() last.
struct Device : ::testing::Test
{
    ks::test::TempFolder folder;

    void SetUp() override { ks::Log::open (folder / "Logs"); }
    void TearDown() override { ks::Log::close(); }

    // The file is read again on each call, so a condition that polls it sees lines written in the
    // meantime.
    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }
    int logCount (const juce::String& text) const
    {
        int n = 0;
        // Counts lines, not occurrences: a line that holds the text twice adds one.
        for (const auto& line : juce::StringArray::fromLines (log()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    std::unique_ptr<ks::MainComponent> makeMain()
    {
        return std::make_unique<ks::MainComponent> (ks::MainComponent::Options { folder / "data", false });
    }

    static juce::String dialogText (ks::MainComponent& m)
    {
        auto* d = Access::dialog (m);
        // An empty string stands for no dialog, so a comparison with an expected message fails
        // instead of dereferencing null.
        return d != nullptr ? d->title + ": " + d->message : juce::String();
    }
};

//==============================================================================
TEST (ChannelTexts, NamesAddOnlyWhatTheNumberDoesNotSay)
{
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    struct Case { juce::StringArray names; juce::String base; int first, second; juce::String expected; };
    // A second index of -1 means a single channel. A pair can only add what both names share
    // without their numbers: "Analog Out 1" and "Analog Out 2" add "Analog Out", while "Left" and
    // "Right" share nothing. A name that is only the number, or empty, adds nothing either.
    const Case cases[] = {
        { { "playback_1", "playback_2" }, "Out 1", 0, -1, "Out 1" + dot + "playback_1" },
        { { "playback_1", "playback_2" }, "Out 1+2", 0, 1, "Out 1+2" },
        { { "Analog Out 1", "Analog Out 2" }, "Out 1+2", 0, 1, "Out 1+2" + dot + "Analog Out" },
        { { "Analog Out 1", "Analog Out 2" }, "Out 2", 1, -1, "Out 2" + dot + "Analog Out 2" },
        { { "Left", "Right" }, "Out 1+2", 0, 1, "Out 1+2" },
        { { "1", "2" }, "Out 1", 0, -1, "Out 1" },
        { { "channel 1", "channel 2" }, "Out 1+2", 0, 1, "Out 1+2" + dot + "channel" },
        { { "", "" }, "Out 1+2", 0, 1, "Out 1+2" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::DeviceFlow::channelItemText (c.names, c.base, c.first, c.second), c.expected) << c.base << " " << c.names[0];

    struct InputCase { juce::StringArray names; int index; juce::String expected; };
    // The index counts from 0 and the text from 1. "INPUT 1 (front)" adds nothing because it
    // already begins with the item's own words, whatever their case.
    const InputCase inputs[] = {
        { { "Hi-Z 1", "Line 2" }, 0, "Input 1" + dot + "Hi-Z 1" },
        { { "capture_1", "capture_2" }, 1, "Input 2" + dot + "capture_2" },
        { { "INPUT 1 (front)", "x" }, 0, "Input 1" },
        { { "1", "2" }, 1, "Input 2" },
        { { "", "" }, 0, "Input 1" },
    };
    for (const auto& c : inputs)
        EXPECT_EQ (ks::DeviceFlow::inputItemText (c.names, c.index), c.expected) << c.names[c.index];
}

//==============================================================================
// Three inputs and one output, on a JACK server of the test's own.
TEST_F (Device, MenusFollowTheInterfacesChannels)
{
    ks::test::OwnJackServer server (3, 1);
    // A full server table is a state of the machine, so the test is skipped; any other failure to
    // start is an error.
    if (! server.running() && server.tableFull())
        GTEST_SKIP() << "JACK's table of servers is full on this machine";
    ASSERT_TRUE (server.running());
    auto main = makeMain();
    auto& engine = main->getEngine();
    // The two strings are channel masks in binary, inputs first: input 1 and outputs 1 and 2. The
    // server has a single output, so only one opens. An empty result means success.
    ASSERT_EQ (engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get()), "");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    // The screen hears of the new device on its own tick: wait for it to name the one output.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.getOutputChannelNames().size() == 1 && Access::outputLabel (*main) == "Out 1"; }));

    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    const auto ellipsis = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    // Joined into one string, both lists are printed whole when they differ.
    const auto joined = [] (const juce::StringArray& a) { return a.joinIntoString (" | "); };
    // With one output channel there is no pair to offer, so the mono item is followed directly by
    // the single channel.
    const juce::StringArray outputs { "MONO (both sides mixed)", "Out 1" + dot + "playback_1 [x]", "Audio settings" + ellipsis };
    EXPECT_EQ (joined (ks::test::textsOf (main->getDevice().makeOutputMenu())), joined (outputs));
    EXPECT_EQ (Access::outputLabel (*main), "Out 1");

    // MONO and STEREO are section headers, which the helper keeps. Three channels give three mono
    // items but one pair, since channel 3 has no partner.
    const juce::StringArray inputs { "MONO", "Input 1" + dot + "capture_1 [x]", "Input 2" + dot + "capture_2",
                                     "Input 3" + dot + "capture_3", "STEREO", "Input 1+2", "Audio settings" + ellipsis };
    EXPECT_EQ (joined (ks::test::textsOf (main->getDevice().makeInputMenu())), joined (inputs));
    EXPECT_EQ (Access::inputLabel (*main), "Input 1 (mono)");

    // A pair chosen from the menu is what the device then runs and the label says.
    main->getSession().changesWritten();
    // The change mark was cleared just before, so hasChanges() shows that this choice set it. The
    // number 1000 stands for the pair that begins at channel index 0.
    main->getDevice().applyInputMenuChoice (1000);
    EXPECT_TRUE (main->getSession().hasChanges());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::inputLabel (*main) == "Input 1+2 (stereo)"; }));
    // The active channels are a bit set: bits 0 and 1 give 1 + 2 = 3.
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().toInteger(), 3);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return engine.chain.isStereoInput(); }));

    // A pair on channels 2 and 3 (from a project) ticks nothing; the label still names it.
    ASSERT_EQ (engine.setInputChannels ({ 1, true }), "");
    // The index given to the engine counts from 0, so index 1 with stereo on is the pair 2+3. The
    // menu offers only 1+2, which is why no item can carry the tick.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::inputLabel (*main) == "Input 2+3 (stereo)"; }));
    for (const auto& e : ks::test::entriesOf (main->getDevice().makeInputMenu()))
        EXPECT_FALSE (e.ticked) << e.text;

    // Dismissing still refreshes and marks the session.
    main->getSession().changesWritten();
    // JUCE reports 0 for a menu closed without a choice.
    main->getDevice().applyOutputMenuChoice (0);
    EXPECT_TRUE (main->getSession().hasChanges());
    EXPECT_EQ (Access::outputLabel (*main), "Out 1");
    // The device is closed while its server still runs; the server goes only when the locals are
    // destroyed at the end of the test.
    engine.closeDevice();
}

TEST_F (Device, NoDeviceListsNothingButTheSettings)
{
    auto main = makeMain();
    for (const auto& menu : { main->getDevice().makeInputMenu(), main->getDevice().makeOutputMenu() })
    {
        const auto entries = ks::test::entriesOf (menu);
        ASSERT_EQ (entries.size(), 2u);
        EXPECT_EQ (entries[0].text, "No audio device");
        // The line is there to be read: it is disabled, and its number differs from the 0 that
        // JUCE reports for a dismissed menu.
        EXPECT_EQ (entries[0].id, -1);
        EXPECT_FALSE (entries[0].enabled);
        EXPECT_EQ (entries[1].id, 2000);
    }
    EXPECT_EQ (Access::inputLabel (*main), "No input");
    // Without a device the output label falls back to the pair, while the input label says that
    // there is none.
    EXPECT_EQ (Access::outputLabel (*main), "Out 1+2");
    EXPECT_EQ (Access::latencyText (*main), "v" + ks::shortVersionText());
    EXPECT_EQ (Access::latencyTip (*main), "");
}

// An interface that lists channels it cannot open: the choice is refused in words and the sound stays.
TEST_F (Device, ARefusedChoiceIsSaidAndTheAudioStaysOn)
{
    auto main = makeMain();
    auto& engine = main->getEngine();
    // The device manager takes ownership of the type, so the test later reaches the device only
    // through the manager.
    engine.deviceManager.addAudioDeviceType (std::make_unique<ks::test::RefusingDeviceType>());
    auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    xml->setAttribute ("deviceType", "Refusing");
    xml->setAttribute ("audioOutputDeviceName", "Picky interface");
    xml->setAttribute ("audioInputDeviceName", "Picky interface");
    // Both masks stay within the first two channels, so this first open succeeds and there is a
    // working state to return to.
    xml->setAttribute ("audioDeviceInChans", "1");
    xml->setAttribute ("audioDeviceOutChans", "11");
    ASSERT_EQ (engine.openDevice (xml.get()), "");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (Access::outputLabel (*main), "Out 1+2");

    for (const bool input : { false, true })
    {
        // Closes the message of the round before, so the text read below can only come from this
        // round's choice.
        main->closeOverlay();
        // Pair items are numbered 1000 plus the index of their first channel, so 1002 asks for
        // channels 3 and 4. That sets bits 2 and 3, which the device refuses.
        if (input)
            main->getDevice().applyInputMenuChoice (1002);
        else
            main->getDevice().applyOutputMenuChoice (1002);

        EXPECT_EQ (dialogText (*main), "CAN'T USE THESE CHANNELS: Channels 3 and 4 are not connected");
        // The pointer is fetched in each round, because changing channels may have replaced the
        // device.
        auto* device = dynamic_cast<ks::test::RefusingDeviceType::Device*> (engine.deviceManager.getCurrentAudioDevice());
        ASSERT_NE (device, nullptr);
        EXPECT_TRUE (device->isPlaying());
        const auto blocks = device->blocks.load();
        // A playing flag alone doesn't prove that sound runs, so the block counter has to move on
        // by more than five.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return device->blocks.load() > blocks + 5; }));
        EXPECT_EQ (Access::outputLabel (*main), "Out 1+2");
        EXPECT_EQ (Access::inputLabel (*main), "Input 1 (mono)");
    }
    // One line for each of the two refusals: a message that is repeated is still logged.
    EXPECT_EQ (logCount ("Audio device: Channels 3 and 4 are not connected"), 2);
    engine.closeDevice();
}

//==============================================================================
TEST (LatencyTexts, DeviceAndPluginsAddUp)
{
    const auto version = ks::shortVersionText();
    // The buffer counts on both sides: (256 + 32) / 48 = 6.0 ms in and (256 + 64) / 48 = 6.67 ms
    // out. The sum is rounded only at the end, 12.67 to 12.7.
    auto f = ks::deviceLatency (48000.0, 256, 32, 64);
    EXPECT_EQ (ks::oneDecimal (f.inMs), "6.0");
    EXPECT_EQ (ks::oneDecimal (f.outMs), "6.7");
    EXPECT_EQ (ks::latencyLabelText (f, version), juce::String (juce::CharPointer_UTF8 ("12.7 ms \xc2\xb7 v")) + version);

    // A rate of 0 stands for no device: nothing is divided by it, the label keeps only the version
    // and the tooltip is empty.
    const auto none = ks::deviceLatency (0.0, 256, 32, 64);
    EXPECT_EQ (ks::latencyLabelText (none, version), "v" + version);
    EXPECT_EQ (ks::latencyTooltip (none), "");

    // A plug-in that reports 64 samples adds 1.3 ms at 48 kHz and is named; bypassed it adds nothing.
    ks::PluginChain chain;
    auto instance = ks::test::loadTestPlugin ("KsLatency");
    ASSERT_NE (instance, nullptr);
    const auto description = ks::test::describeTestPlugin ("KsLatency");
    chain.setSlotPlugin (1, std::move (instance), description, {});
    // Adds to the figures already in f: 64 / 48 = 1.33 ms. The total is (288 + 64 + 320) / 48 =
    // 14.0 ms, and 14.0 times 34 cm gives the 4.8 m of the tooltip.
    ks::addPluginLatency (f, chain, 48000.0);
    EXPECT_EQ (ks::oneDecimal (f.pluginMs), "1.3");
    EXPECT_EQ (ks::latencyTooltip (f),
               "Instrument to output: 14.0 ms\nInterface in (incl. buffer): 6.0 ms\nPlugins (" + description.name
                   + "): 1.3 ms\nInterface out (incl. buffer): 6.7 ms\n"
                     "Like standing 4.8 m from your amp (sound travels 34 cm per ms)");

    chain.getSlot (1).bypassed = true;
    // Starts from new figures, because f already contains the plug-in's share.
    auto bypassed = ks::deviceLatency (48000.0, 256, 32, 64);
    ks::addPluginLatency (bypassed, chain, 48000.0);
    EXPECT_EQ (bypassed.pluginMs, 0.0);
    EXPECT_TRUE (bypassed.pluginNames.isEmpty());
    EXPECT_TRUE (ks::latencyTooltip (bypassed).contains ("\nPlugins: 0.0 ms\n"));
    chain.clear();
}

//==============================================================================
// The monitor over a clock the test drives, a reading every 250 ms.
TEST (LoadMonitor, DropoutsAndLoadSetTheLamp)
{
    // The time is in milliseconds from the start of the case and the load a fraction of 1. The
    // total is the running dropout count and starts the number of device starts so far. Level is
    // the lamp expected after the reading, and logged is what run() returns: the dropouts to
    // report now, or 0.
    struct Step { double at; float load; int total; int starts; int level; int logged; };
    struct Case { const char* what; std::vector<Step> steps; };
    // In the first case the dropout at 4000 is reported at once. Those at 5000 and 6000 are held
    // back and come out together as 2 at 15750, when more than 10 s have passed. The lamp is still
    // at 2 there, 9750 ms after the last dropout, and goes out at 16250, which is 10250 ms after
    // it.
    const Case cases[] = {
        { "three dropouts within 10 s crackle until 10 s after the last",
          { { 0, 0.1f, 0, 1, 0, 0 }, { 4000, 0.1f, 1, 1, 1, 1 }, { 5000, 0.1f, 2, 1, 1, 0 }, { 6000, 0.1f, 3, 1, 2, 0 },
            { 15750, 0.1f, 3, 1, 2, 2 }, { 16250, 0.1f, 3, 1, 0, 0 } } },
        { "one dropout is tight for 4 s",
          { { 0, 0.1f, 0, 1, 0, 0 }, { 4000, 0.1f, 1, 1, 1, 1 }, { 7750, 0.1f, 1, 1, 1, 0 }, { 8000, 0.1f, 1, 1, 0, 0 } } },
        { "no dropout counts in the first 3 s after a start",
          { { 0, 0.1f, 0, 1, 0, 0 }, { 1000, 0.1f, 5, 1, 0, 0 }, { 2750, 0.1f, 9, 1, 0, 0 }, { 3250, 0.1f, 9, 1, 0, 0 } } },
        { "a new device's lower count re-bases without counting",
          { { 0, 0.1f, 20, 1, 0, 0 }, { 4000, 0.1f, 20, 1, 0, 0 }, { 4250, 0.1f, 2, 1, 0, 0 }, { 4500, 0.1f, 2, 1, 0, 0 } } },
        { "a restarted device gets its grace again",
          { { 0, 0.1f, 0, 1, 0, 0 }, { 4000, 0.1f, 0, 2, 0, 0 }, { 5000, 0.1f, 3, 2, 0, 0 }, { 7250, 0.1f, 3, 2, 0, 0 } } },
        { "95 % is tight at the third high reading",
          { { 0, 0.95f, 0, 1, 0, 0 }, { 250, 0.95f, 0, 1, 0, 0 }, { 500, 0.95f, 0, 1, 1, 0 } } },
    };
    for (const auto& c : cases)
    {
        // A monitor remembers earlier readings, counts and starts, so each case needs a new one.
        ks::LoadMonitor monitor;
        const double base = 100000.0;
        for (const auto& s : c.steps)
        {
            // A reading is due 250 ms after the last one. The check further down, at 249 ms, fixes
            // the other side of that limit.
            ASSERT_TRUE (monitor.isDue (base + s.at)) << c.what << " at " << s.at;
            EXPECT_EQ (monitor.run (base + s.at, s.load, s.total, s.starts), s.logged) << c.what << " at " << s.at;
            EXPECT_EQ (monitor.getLevel(), s.level) << c.what << " at " << s.at;
            EXPECT_FALSE (monitor.isDue (base + s.at + 249.0));
        }
    }

    // A steady 95 % clears at the first run 4 s after the last one that still saw three high readings.
    ks::LoadMonitor monitor;
    double t = 100000.0;
    for (int i = 0; i < 8; ++i, t += 250.0)
        monitor.run (t, 0.95f, 0, 1);
    // The loop has already moved t one step on, so the last high reading lies 250 ms before it.
    const auto lastHigh = t - 250.0;
    // The loop runs well past the expected change, so a lamp that came on again would be noticed
    // too.
    for (; t < lastHigh + 10000.0; t += 250.0)
    {
        monitor.run (t, 0.1f, 0, 1);
        // The eight-reading window still holds three high ones for the first 5 quiet runs.
        const bool stillTight = t < lastHigh + 5 * 250.0 + 4000.0;
        EXPECT_EQ (monitor.getLevel(), stillTight ? 1 : 0) << (t - lastHigh);
    }
}

TEST_F (Device, ADeviceThatGoesAwayLeavesTheNoDeviceTexts)
{
    auto main = makeMain();
    auto& engine = main->getEngine();
    ASSERT_EQ (engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get()), "");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (Access::inputLabel (*main), "Input 1 (mono)");
    EXPECT_TRUE (Access::latencyText (*main).endsWith (" ms" + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 v")) + ks::shortVersionText()))
        << Access::latencyText (*main);
    EXPECT_TRUE (Access::latencyTip (*main).startsWith ("Instrument to output: "));

    // Closes the device at the manager, past the engine's own closeDevice(), much as a device does
    // that disappears by itself.
    engine.deviceManager.closeAudioDevice();
    // The change is passed on by hand, so the texts can be checked at once without running the
    // message loop.
    main->onAudioDeviceChanged();
    EXPECT_EQ (Access::inputLabel (*main), "No input");
    EXPECT_EQ (Access::outputLabel (*main), "Out 1+2");
    EXPECT_EQ (Access::latencyText (*main), "v" + ks::shortVersionText());
    EXPECT_EQ (Access::latencyTip (*main), "");
    EXPECT_EQ (logCount ("Audio device: none"), 1);
    engine.closeDevice();
}

TEST (PluginListing, CountsByFormatAndChangesWithTheOrder)
{
    // Fills the fields that the listing prints, plus the format it counts by. The identifier is
    // derived from the name, so each entry stays distinct.
    const auto make = [] (const char* format, const char* maker, const char* name) {
        juce::PluginDescription d;
        d.pluginFormatName = format;
        d.manufacturerName = maker;
        d.name = name;
        d.fileOrIdentifier = juce::String ("/plugins/") + name;
        d.version = "1.2";
        return d;
    };
    const std::vector<juce::PluginDescription> plugins { make ("Built-in", "Velkaron", "Tovarin"), make ("VST3", "Acme", "Verb"),
                                                         make ("VST3", "Acme", "Delay") };
    // A format without plug-ins is still named with 0, and the entries keep the order they were
    // given in.
    const auto listing = ks::makePluginListing (plugins, true);
    EXPECT_EQ (listing.text, "Plugin list: 3 (AU 0, VST3 2, built-in 1, VST3 scan running)\n"
                             "    Built-in  Velkaron: Tovarin  [/plugins/Tovarin, 1.2]\n"
                             "    VST3      Acme: Verb  [/plugins/Verb, 1.2]\n"
                             "    VST3      Acme: Delay  [/plugins/Delay, 1.2]");
    // The scan state changes the text but not the hash, so the start or end of a scan alone
    // doesn't make the list look new.
    EXPECT_EQ (ks::makePluginListing (plugins, false).hash, listing.hash);
    auto reordered = plugins;
    // Swapping two entries of the same format keeps all the counts, so only the order can account
    // for the new hash.
    std::swap (reordered[1], reordered[2]);
    EXPECT_NE (ks::makePluginListing (reordered, true).hash, listing.hash);
}

//==============================================================================
TEST_F (Device, SettingsMenuSizesAndSwitches)
{
    auto main = makeMain();
    double zoomAsked = 0.0;
    // Keeps the zoom last asked of the window; no window exists here that could follow it.
    main->onZoomRequested = [&] (double z) { zoomAsked = z; };

    // The iterator goes into submenus, and numbers above 1000 are the sizes, 1000 plus the
    // percentage. Ticked texts are strung together, so two ticks at once would show up as a wrong
    // string.
    const auto tickedSize = [&] {
        juce::String ticked;
        const auto menu = main->getMenus().makeSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().isTicked && it.getItem().itemID > 1000)
                ticked << it.getItem().text;
        return ticked;
    };
    const auto sizes = [&] {
        juce::StringArray texts;
        const auto menu = main->getMenus().makeSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID > 1000)
                texts.add (it.getItem().text);
        return texts;
    };
    // A scale of 1.25 is what the menu calls 100 %, so the percentage is the scale divided by
    // 1.25: 0.75 gives 60 and 2.0 gives 160.
    main->setUiScale (1.25);
    EXPECT_EQ (tickedSize(), "100 %");
    // From the window's smallest size (0.75) to its largest (2.0).
    EXPECT_EQ (sizes(), (juce::StringArray { "60 %", "75 %", "100 %", "125 %", "150 %", "160 %" }));
    // A size between them, as a drag of the corner leaves it, is listed in its place and ticked.
    main->setUiScale (1.0);
    // 1.0 / 1.25 = 0.8.
    EXPECT_EQ (tickedSize(), "80 %");
    EXPECT_EQ (sizes(), (juce::StringArray { "60 %", "75 %", "80 %", "100 %", "125 %", "150 %", "160 %" }));
    main->setUiScale (2.0);
    EXPECT_EQ (tickedSize(), "160 %");
    main->getMenus().handleSettingsMenu (1060);
    // The way back from the number: 1060 is 60 %, and 0.6 times 1.25 = 0.75.
    EXPECT_DOUBLE_EQ (main->getUiScale(), 0.75);

    main->getMenus().handleSettingsMenu (1150);
    EXPECT_DOUBLE_EQ (main->getUiScale(), 1.875);
    // The setting keeps the share of the normal size, 1.5, and not the scale of 1.5 times 1.25 =
    // 1.875.
    EXPECT_DOUBLE_EQ (main->getSettings().getDoubleValue ("windowSize"), 1.5);
    // The window has to be asked for the scale, not the share: 920 times 1.875 = 1725, and 552
    // times 1.875 = 1035.
    EXPECT_EQ (juce::roundToInt (920 * zoomAsked), 1725);
    EXPECT_EQ (juce::roundToInt (552 * zoomAsked), 1035);
    EXPECT_EQ (tickedSize(), "150 %");

    // "Check automatically" twice restores what it was.
    const auto before = main->getSettings().getBoolValue ("updateAuto", true);
    // The state is read with true as its fallback, so an unset value counts as on and the first
    // click has to turn it off.
    main->getMenus().handleSettingsMenu (7);
    EXPECT_EQ (main->getSettings().getBoolValue ("updateAuto", true), ! before);
    main->getMenus().handleSettingsMenu (7);
    EXPECT_EQ (main->getSettings().getBoolValue ("updateAuto", true), before);

    // Returns false when the item is absent as well, so a missing entry fails the check just like
    // a disabled one.
    const auto checkEnabled = [&] {
        for (const auto& e : ks::test::entriesOf (main->getMenus().makeSettingsMenu()))
            if (e.id == 6)
                return e.enabled;
        return false;
    };
    // Disabled while a check runs: the updater's tests show it with a check of their own.
    EXPECT_TRUE (checkEnabled());

    // The problem report opens from the menu.
    main->getMenus().handleSettingsMenu (4);
    EXPECT_TRUE (dialogText (*main).startsWith ("SEND PROBLEM REPORT"));
    main->closeOverlay();
}

//==============================================================================
TEST_F (Device, TheSameDeviceReopenedLogsOneLine)
{
    auto main = makeMain();
    auto& engine = main->getEngine();
    ASSERT_EQ (engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get()), "");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    // The result isn't checked here: if no line arrives within the wait, the text test below fails
    // and prints what it found.
    runMessageLoopUntil ([&] { return logCount ("Audio device: ") > 0; });
    // Takes the first such line from the words "Audio device: " on, so whatever the log puts in
    // front of them doesn't matter.
    const auto line = juce::StringArray::fromLines (log()).joinIntoString ("\n").fromFirstOccurrenceOf ("Audio device: ", true, false)
                          .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (line.contains (" / JACK, 48000 Hz, 256 samples, 1 in / 2 out")) << line;

    EXPECT_EQ (logCount ("Audio device: "), 1);

    // The driver restarts the same device with the same settings: one change, nothing new to log.
    const auto starts = engine.getDeviceStartCount();
    engine.deviceManager.closeAudioDevice();
    // Opens the device again with the setup the manager remembers, so name, rate, buffer and
    // channels are the same as before.
    engine.deviceManager.restartLastAudioDevice();
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    // Change messages arrive through the message loop, so it needs time to deliver a second line
    // if there were one.
    ks::test::runMessageLoopFor (300);
    // Shows that the device really started again; without that the unchanged line count would
    // prove nothing.
    EXPECT_GT (engine.getDeviceStartCount(), starts);
    // Asks for the text once more directly, so the single line doesn't hang on whether a message
    // came in time.
    main->getDevice().updateDeviceText();
    EXPECT_EQ (logCount ("Audio device: "), 1);
    engine.closeDevice();
}
//==============================================================================
// A plug-in that takes one and a half blocks in every block: the JACK server counts the missed
// deadlines, the lamp turns to crackles and the log sums the dropouts up at most every 10 s.
TEST_F (Device, APluginTooSlowForTheBufferCrackles)
{
    auto main = makeMain();
    auto& engine = main->getEngine();
    ASSERT_EQ (engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get()), "");
    ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    // The lamp has to be quiet before the plug-in is loaded, or the crackles below couldn't be put
    // down to it.
    EXPECT_EQ (Access::lamp (*main).level, 0);

    const auto description = ks::test::describeTestPlugin ("KsSpin");
    ASSERT_TRUE (description.fileOrIdentifier.isNotEmpty());
    main->getSlotRack().load (0, description, {}, false);
    // The plug-in is loaded in the background, and the slot holds an instance only once it is
    // ready.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.chain.getSlot (0).instance != nullptr; }, 30000));

    // Level 2 takes three dropouts within 10 s, and those in the first 3 s after a device start
    // don't count, so the wait is long. A failure prints the log.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::lamp (*main).level == 2; }, 30000)) << log();
    EXPECT_GT (engine.getDropoutCount(), 3);
    EXPECT_EQ (Access::lamp (*main).getTooltip(),
               juce::String (juce::CharPointer_UTF8 ("Load: it crackles \xe2\x80\x93 take a bigger buffer (gear \xe2\x80\xba Audio settings) or fewer plugins")));

    // The lamp as drawn: the red of crackles in its middle.
    auto& lamp = Access::lamp (*main);
    // Drawn at twice the size, so x = 12 in the picture is 6 in the lamp's own coordinates.
    const auto image = lamp.createComponentSnapshot (lamp.getLocalBounds(), true, 2.0f);
    const auto pixel = image.getPixelAt (12, image.getHeight() / 2);
    // Wide limits instead of an exact colour: clearly red, with too little green for yellow or
    // orange.
    EXPECT_GT (pixel.getRed(), 150) << pixel.toDisplayString (true);
    EXPECT_LT (pixel.getGreen(), 110) << pixel.toDisplayString (true);

    // One line at once, the next not before 10 s have passed.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logCount ("Dropouts: ") == 1; }));
    EXPECT_TRUE (log().contains (" samples at 48000 Hz, peak load "));
    // 8 s stay below the 10 s between two lines, so a second line by then would be too early. The
    // plug-in goes on missing deadlines, which is why that line has to follow in the wait below.
    ks::test::runMessageLoopFor (8000);
    EXPECT_EQ (logCount ("Dropouts: "), 1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return logCount ("Dropouts: ") == 2; }, 30000));

    // The slow plug-in is taken out while the device still runs, so the device is closed with an
    // ordinary load.
    main->getSlotRack().remove (0);
    engine.closeDevice();
}

//==============================================================================
// The manual opens from this run's private folder through a script standing in for xdg-open.
struct Manual : Device
{
    void SetUp() override
    {
        Device::SetUp();
        // The old value is kept for TearDown(), because PATH belongs to the whole process and
        // later tests need it. getenv() may return null, which a string can't be built from.
        if (const char* p = std::getenv ("PATH"))
            path = p;
        // This folder becomes the whole PATH and isn't just put in front of it, so an opener
        // installed on the machine can't be found. The script manages with that, as it names its
        // shell by full path and uses only the shell's own commands.
        bin = folder / "bin";
        bin.createDirectory();
        ::setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        ::setenv ("PATH", path.toRawUTF8(), 1);
        Device::TearDown();
    }

    // Each call rewrites the script, so a test can change the exit status between two openings.
    // The script adds its arguments to the calls file before it exits, so even a failing opening
    // leaves a trace.
    void fakeOpener (int exitStatus)
    {
        const auto script = bin.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\necho \"$@\" >> '" + calls.getFullPathName() + "'\nexit " + juce::String (exitStatus) + "\n",
                                 false, false, "\n");
        // A file just written isn't executable, and without this the script couldn't be started.
        script.setExecutePermission (true);
    }

    juce::String path;
    // Relies on folder, a member of the base fixture, which is constructed before this one.
    juce::File bin, calls = folder / "calls.txt";
};

TEST_F (Manual, OpensTheCopyInThePrivateFolderOrSaysWhyNot)
{
    auto main = makeMain();
    const auto manual = ks::MenuFlow::getManualFile();
    ASSERT_NE (manual, juce::File());
    EXPECT_EQ (manual.getFileName(), "Kestrolin-v" + ks::shortVersionText() + "-Manual.pdf");
    int size = 0;
    // The lookup also stores the length of the built-in manual in size, which the copy on disk is
    // compared with below.
    ASSERT_NE (ks::getNamedResource ("KestrolinManualWindows_pdf", size), nullptr);

    // A damaged copy is written again, then opened.
    manual.replaceWithText ("damaged");
    fakeOpener (0);
    main->getMenus().openManual();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls.loadFileAsString().endsWith ("\n"); }));  // the line whole
    EXPECT_EQ (calls.loadFileAsString().trim(), manual.getFullPathName());
    // The damaged copy held 7 bytes, so the full size shows that it was replaced.
    EXPECT_EQ (manual.getSize(), (juce::int64) size);
    // Leaves time for an error message to appear; only then does its absence mean that the opening
    // succeeded.
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (Access::dialog (*main), nullptr);

    // A copy of the right size is opened as it is.
    const auto written = manual.getLastModificationTime();
    // Moves the clock on, so that a rewritten file would get a different time from the one just
    // noted.
    juce::Thread::sleep (20);
    // The record of the first opening has to go, so that the file can only reappear through the
    // second.
    calls.deleteFile();
    main->getMenus().openManual();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls.existsAsFile(); }));
    EXPECT_EQ (manual.getLastModificationTime(), written);

    // No program for PDF files: xdg-open exits 3, and the message names the file.
    const auto message = "MANUAL: The manual couldn't be opened: " + manual.getFullPathName();
    fakeOpener (3);
    main->getMenus().openManual();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialogText (*main) == message; }));
    // The last case expects the same text, so the old dialog must be gone before it.
    main->closeOverlay();

    // No xdg-open at all.
    bin.getChildFile ("xdg-open").deleteFile();
    main->getMenus().openManual();
    // Checked without running the message loop: when no program can be started there is no exit
    // status to wait for, and the message is there at once.
    EXPECT_EQ (dialogText (*main), message);
}

//==============================================================================
// From JACK at 48000 Hz to an ALSA device at 44100 Hz and back: the song is decoded again at the new
// rate with everything the player had set, and the take comes back with it.
struct RateChange : Device
{
    void SetUp() override
    {
        Device::SetUp();
        // Comes before the main screen is made, so the configuration is in place when ALSA devices
        // are first looked for.
        ks::test::writeAlsaConfig (folder / "home");
        song = folder / "Groove.wav";
        // The file is at 44100 Hz while the first device runs at 48000 Hz, so the song is
        // resampled on its first load and not after the change.
        const auto audio = ks::test::drumPattern (ks::test::beatTimes (120.0, 0.5, 19.5), 20.0, 44100.0);
        ASSERT_TRUE (ks::test::writeWav (song, audio, 44100.0));
        main = makeMain();
        ASSERT_EQ (engine().openDevice (ks::test::jackDeviceSetup ("1", "11").get()), "");
        ASSERT_NE (engine().deviceManager.getCurrentAudioDevice(), nullptr);
    }

    void TearDown() override
    {
        // The main screen goes first, while the log is still open for what it writes as it closes.
        main.reset();
        Device::TearDown();
    }

    ks::AudioEngine& engine() { return main->getEngine(); }

    // Returns JUCE's error text, which is empty on success. The device type is changed only when
    // needed, because a setup can name only devices of the current type; with ALSA already chosen
    // just the rate and the buffer are new.
    juce::String switchTo (double rate, int buffer)
    {
        auto& dm = engine().deviceManager;
        if (dm.getCurrentAudioDeviceType() != "ALSA")
            dm.setCurrentAudioDeviceType ("ALSA", true);
        auto setup = dm.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = ks::test::alsaTestDeviceName();
        setup.sampleRate = rate;
        setup.bufferSize = buffer;
        setup.useDefaultInputChannels = setup.useDefaultOutputChannels = true;
        return dm.setAudioDeviceSetup (setup, true);
    }

    bool songAt (double rate)
    {
        const auto s = engine().player.getSong();
        // All three conditions are needed: a song of the old rate can still be in the player while
        // its replacement is being decoded. The rate is compared with a margin of half a hertz
        // because it is a floating-point number.
        return ! Access::loading (*main) && s != nullptr && std::abs (s->sampleRate - rate) < 0.5;
    }

    juce::File song;
    std::unique_ptr<ks::MainComponent> main;
};

TEST_F (RateChange, KeepsLoopGridPositionSpeedKeyAndTake)
{
    ks::PlaybackSettings settings;
    settings.file = song;
    settings.loop = true;
    settings.loopStart = 4.0;
    settings.loopEnd = 8.0;
    settings.grid = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.5, 20.0, 4));
    settings.songStart = 0.5;
    // The position lies inside the loop from 4 to 8 s, so the loop doesn't move it.
    settings.position = 6.0;
    settings.speed = 0.8;
    settings.pitch = 2.0;
    main->getSongs().load (song, settings);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return songAt (48000.0); }, 60000));
    // The position is waited for separately, since it may settle only after the song is in the
    // player.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (main->getSongs().getPlaybackSettings().position - 6.0) < 0.01; }));

    // A take over 2 s of the song, switched on.
    const auto length = engine().player.getSong()->audio.getNumSamples();
    ks::TakeSnapshot take;
    take.songLength = length;
    // At 48000 Hz, 96000 samples are 2 s. The take starts there and is as long again, so its range
    // ends at 192000, or 4 s into the song.
    take.offset = 96000;
    take.audio.setSize (1, 96000);
    // A sine with a peak of 0.25 gives a level that can be recognised after the rate change.
    for (int i = 0; i < 96000; ++i)
        take.audio.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
    take.ranges = { { 96000, 192000 } };
    take.mode = 2;
    ASSERT_TRUE (engine().take.restore (take));
    // In seconds, because sample positions at the two rates can't be compared.
    const auto takeBefore = engine().take.getRecordedRangesSeconds (48000.0);
    const auto before = main->getSongs().getPlaybackSettings();

    // A new buffer at the same rate reloads nothing.
    const auto generation = Access::generation (*main);
    // This already moves from JACK to ALSA and doubles the buffer, but keeps the rate. The
    // unchanged generation below shows that neither of these starts a new load.
    ASSERT_EQ (switchTo (48000.0, 512), "");
    ks::test::runMessageLoopFor (500);
    EXPECT_EQ (Access::generation (*main), generation);

    ASSERT_EQ (switchTo (44100.0, 512), "");
    ASSERT_EQ (engine().deviceManager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    // The song and the take are waited for together, as the take can only be put back once there
    // is a song at the new rate.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return songAt (44100.0) && engine().take.getMode() == 2; }, 60000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (main->getSongs().getPlaybackSettings().position - 6.0) < 0.01; }));
    EXPECT_TRUE (log().contains ("Audio device: " + ks::test::alsaTestDeviceName() + " / ALSA, 44100 Hz"));

    const auto after = main->getSongs().getPlaybackSettings();
    EXPECT_TRUE (after.loop);
    // Loop, grid and song start are kept in seconds, so a new rate mustn't move them at all; the
    // limit only allows for rounding. The position gets 10 ms.
    EXPECT_NEAR (after.loopStart, before.loopStart, 1e-6);
    EXPECT_NEAR (after.loopEnd, before.loopEnd, 1e-6);
    EXPECT_NEAR (after.position, before.position, 0.01);
    EXPECT_NEAR (after.songStart, before.songStart, 1e-6);
    EXPECT_DOUBLE_EQ (Access::speed (*main), 0.8);
    EXPECT_DOUBLE_EQ (Access::pitch (*main), 2.0);
    ASSERT_NE (after.grid, nullptr);
    ASSERT_EQ (after.grid->beats.size(), before.grid->beats.size());
    EXPECT_NEAR (after.grid->beats[10], before.grid->beats[10], 1e-6);

    const auto takeAfter = engine().take.getRecordedRangesSeconds (44100.0);
    ASSERT_EQ (takeAfter.size(), takeBefore.size());
    // The ends of the take are allowed 50 ms, much more than the loop points.
    EXPECT_NEAR (takeAfter[0].first, takeBefore[0].first, 0.05);
    EXPECT_NEAR (takeAfter[0].second, takeBefore[0].second, 0.05);
    // From 2.5 to 3.5 s lies well inside the take's 2 to 4 s, counted in samples of the new rate.
    // A peak above 0.2 shows that the sine itself came back and not just its range.
    const auto audio = engine().take.copyRange ((int64_t) (2.5 * 44100), (int64_t) (3.5 * 44100));
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.2f);
    engine().closeDevice();
}

TEST_F (RateChange, AChangeDuringALoadEndsAtTheNewRate)
{
    main->getSongs().load (song, std::nullopt);
    // The load has to be under way before the switch, or the test wouldn't cover a change in the
    // middle of one.
    ASSERT_TRUE (Access::loading (*main));
    ASSERT_EQ (switchTo (44100.0, 512), "");
    // The change arrives while the load still decodes at 48000 Hz.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log().contains ("ALSA, 44100 Hz"); }));
    EXPECT_TRUE (Access::loading (*main));
    // A song that finishes at 48000 Hz doesn't meet this, so the wait ends only after the song has
    // been decoded at the new rate.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return songAt (44100.0); }, 60000));
    // Gives a late result of the first load time to arrive; it mustn't replace the song at the new
    // rate.
    ks::test::runMessageLoopFor (300);
    EXPECT_TRUE (songAt (44100.0));
    engine().closeDevice();
}
} // namespace
