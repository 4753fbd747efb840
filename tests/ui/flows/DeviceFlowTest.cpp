#include <gtest/gtest.h>

#include "app/Log.h"
#include "app/Updater.h"
#include "support/MessageLoop.h"
#include "ui/device/DeviceFixtures.h"
#include "ui/flows/DeviceFlow.h"
#include "ui/look/MessageDialog.h"

#include <vector>

namespace
{
using ks::test::runMessageLoopUntil;

// The device flow on an engine of its own, on the test's interface that lists four channels of which only
// two work; what the flow shows of it is written down, and whether the overlay is open is the test's to say.
struct DeviceFlowTest : ::testing::Test
{
    ks::test::TempFolder folder;
    ks::AudioEngine engine;
    juce::Component screen;
    juce::StringArray inputs, outputs, messages, audioSettings;
    std::vector<bool> muted;
    juce::String latency, latencyTip;
    std::vector<std::unique_ptr<juce::Component>> dialogs;
    int closes = 0, changes = 0;
    bool overlayOpen = false;
    std::unique_ptr<ks::DeviceFlow> flow;

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        flow = std::make_unique<ks::DeviceFlow> (ks::DeviceFlow::Host {
            .engine = engine,
            .screen = screen,
            .catalog = [] { return nullptr; },
            .showInput = [this] (const juce::String& t) { inputs.add (t); },
            .showOutput = [this] (const juce::String& t) { outputs.add (t); },
            .showMuted = [this] (bool m) { muted.push_back (m); },
            .showLatency = [this] (const juce::String& t, const juce::String& tip, const juce::String&) {
                latency = t;
                latencyTip = tip;
            },
            .showLoad = [] (int) {},
            .showScanStatus = [] (const juce::String&) {},
            .showAudioSettings = [this] { audioSettings.add ("shown"); },
            .showMessage = [this] (const juce::String& title, const juce::String& text) { messages.add (title + ": " + text); },
            .showDialog = [this] (std::unique_ptr<juce::Component> d, juce::Rectangle<int>) { dialogs.push_back (std::move (d)); },
            .closeDialog = [this] { ++closes; },
            .isOverlayOpen = [this] { return overlayOpen; },
            .changed = [this] { ++changes; } });
    }

    void TearDown() override
    {
        flow.reset();
        engine.closeDevice();
        ks::Log::close();
    }

    void openInterface()
    {
        engine.deviceManager.addAudioDeviceType (std::make_unique<ks::test::RefusingDeviceType>());
        auto xml = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        xml->setAttribute ("deviceType", "Refusing");
        xml->setAttribute ("audioOutputDeviceName", "Picky interface");
        xml->setAttribute ("audioInputDeviceName", "Picky interface");
        xml->setAttribute ("audioDeviceInChans", "1");
        xml->setAttribute ("audioDeviceOutChans", "11");
        ASSERT_EQ (engine.openDevice (xml.get()), "");
        ASSERT_NE (engine.deviceManager.getCurrentAudioDevice(), nullptr);
    }

    ks::MessageDialog* lastDialog() const
    {
        return dialogs.empty() ? nullptr : dynamic_cast<ks::MessageDialog*> (dialogs.back().get());
    }

    int logCount (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines ((folder / "Logs/Kestrolin.log").loadFileAsString()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }
};
} // namespace

// Without a device the labels and texts say so, and the menus' only choice opens the audio settings.
TEST_F (DeviceFlowTest, WithoutADeviceTheTextsSaySoAndOnlyTheSettingsAreOffered)
{
    flow->deviceChanged();
    EXPECT_EQ (inputs.strings.getLast(), "No input");
    EXPECT_EQ (outputs.strings.getLast(), "Out 1+2");
    EXPECT_EQ (latency, "v" + ks::shortVersionText());
    EXPECT_EQ (latencyTip, "");
    EXPECT_EQ (flow->latencyText(), "No audio device");
    EXPECT_TRUE (muted.empty());  // no device, no guard

    flow->applyInputMenuChoice (2000);
    flow->applyOutputMenuChoice (2000);
    EXPECT_EQ (audioSettings.size(), 2);
    EXPECT_TRUE (messages.isEmpty());
    EXPECT_EQ (changes, 2);
}

// A working pair is what the device runs and the label says; a pair the interface refuses is said in words,
// logged, and leaves the channels and labels as they were; each choice raises the change signal.
TEST_F (DeviceFlowTest, RoutingChoicesReachTheDeviceOrAreRefusedInWords)
{
    openInterface();
    flow->deviceChanged();
    EXPECT_EQ (inputs.strings.getLast(), "Input 1 (mono)");
    EXPECT_EQ (outputs.strings.getLast(), "Out 1+2");

    flow->applyInputMenuChoice (1000);
    EXPECT_EQ (inputs.strings.getLast(), "Input 1+2 (stereo)");
    EXPECT_EQ (engine.deviceManager.getCurrentAudioDevice()->getActiveInputChannels().toInteger(), 3);
    flow->applyOutputMenuChoice (2);
    EXPECT_EQ (outputs.strings.getLast(), "Out 2");
    EXPECT_EQ (changes, 2);
    EXPECT_TRUE (messages.isEmpty());

    flow->applyOutputMenuChoice (1002);
    flow->applyInputMenuChoice (3);
    EXPECT_EQ (messages, juce::StringArray ({ "CAN'T USE THESE CHANNELS: Channels 3 and 4 are not connected",
                                              "CAN'T USE THESE CHANNELS: Channels 3 and 4 are not connected" }));
    EXPECT_EQ (outputs.strings.getLast(), "Out 2");
    EXPECT_EQ (inputs.strings.getLast(), "Input 1+2 (stereo)");
    EXPECT_EQ (logCount ("Audio device: Channels 3 and 4 are not connected"), 2);
    EXPECT_EQ (changes, 4);
    EXPECT_NE (flow->latencyText(), "No audio device");
}

// Built-in mic and speakers: the input is muted and the warning shown once for that pair, not over another
// dialog; UNMUTE unmutes, and an answer that comes after the flow is gone does nothing.
TEST_F (DeviceFlowTest, TheFeedbackGuardMutesOncePerPairAndUnmuteUndoesIt)
{
    flow->isBuiltInEndpoint = [] (const juce::String& name, bool) { return name == "Picky interface"; };
    openInterface();
    flow->deviceChanged();
    EXPECT_TRUE (engine.muted.load());
    EXPECT_EQ (muted, std::vector<bool> { true });
    ASSERT_EQ (dialogs.size(), 1u);
    ASSERT_NE (lastDialog(), nullptr);
    EXPECT_EQ (lastDialog()->title, "BUILT-IN MIC AND SPEAKERS");
    EXPECT_EQ (logCount ("input muted to avoid feedback"), 1);

    // The same pair again: warned already.
    flow->deviceChanged();
    EXPECT_EQ (dialogs.size(), 1u);
    EXPECT_EQ (muted.size(), 1u);

    ASSERT_NE (lastDialog()->onResult, nullptr);
    lastDialog()->onResult (0);  // UNMUTE
    ASSERT_TRUE (runMessageLoopUntil ([&] { return closes == 1; }, 10000));
    EXPECT_FALSE (engine.muted.load());
    EXPECT_EQ (muted, (std::vector<bool> { true, false }));

    // Not risky any more, then risky again with a dialog open: muted, but that dialog stays.
    flow->isBuiltInEndpoint = [] (const juce::String&, bool) { return false; };
    flow->checkFeedbackRisk();
    EXPECT_FALSE (engine.muted.load());
    flow->isBuiltInEndpoint = [] (const juce::String&, bool) { return true; };
    overlayOpen = true;
    flow->checkFeedbackRisk();
    EXPECT_TRUE (engine.muted.load());
    EXPECT_EQ (dialogs.size(), 1u);

    // The first warning answered once its flow is gone: nothing happens.
    flow.reset();
    lastDialog()->onResult (0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (engine.muted.load());
}

// The plug-in list goes into the log once per change, not on every call.
TEST_F (DeviceFlowTest, ThePluginListIsLoggedOncePerChange)
{
    juce::AudioPluginFormatManager formats;
    ks::PluginCatalog catalog (formats, folder / "plugins.xml");
    ks::DeviceFlow withCatalog ({ .engine = engine,
                                  .screen = screen,
                                  .catalog = [&catalog] { return &catalog; },
                                  .showInput = [] (const juce::String&) {},
                                  .showOutput = [] (const juce::String&) {},
                                  .showMuted = [] (bool) {},
                                  .showLatency = [] (const juce::String&, const juce::String&, const juce::String&) {},
                                  .showLoad = [] (int) {},
                                  .showScanStatus = [] (const juce::String&) {},
                                  .showAudioSettings = [] {},
                                  .showMessage = [] (const juce::String&, const juce::String&) {},
                                  .showDialog = [] (std::unique_ptr<juce::Component>, juce::Rectangle<int>) {},
                                  .closeDialog = [] {},
                                  .isOverlayOpen = [] { return false; },
                                  .changed = [] {} });
    const auto before = (folder / "Logs/Kestrolin.log").loadFileAsString();
    withCatalog.updatePluginListStatus();
    const auto once = (folder / "Logs/Kestrolin.log").loadFileAsString();
    EXPECT_GT (once.length(), before.length());
    withCatalog.updatePluginListStatus();
    withCatalog.updatePluginListStatus();
    EXPECT_EQ ((folder / "Logs/Kestrolin.log").loadFileAsString(), once);

    // No catalog: nothing to say.
    flow->updatePluginListStatus();
    EXPECT_EQ ((folder / "Logs/Kestrolin.log").loadFileAsString(), once);
}
