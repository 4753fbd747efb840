#pragma once
// Owns what the screen knows of the audio device: the routing menus and their choices, the feedback guard
// with its warning, the load monitor, and the status texts (latency, load, scan, the device and plug-in lines).

#include <functional>
#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/AudioEngine.h"
#include "hosting/PluginCatalog.h"
#include "ui/flows/StatusTexts.h"

namespace ks
{
// Message thread only.
class DeviceFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        AudioEngine& engine;
        // The menus open in it.
        juce::Component& screen;
        // The plug-ins found; may give null.
        std::function<PluginCatalog*()> catalog;
        // What the screen shows: the routing buttons' texts, the mute button, the latency line with its
        // tooltip and the load lamp's tooltip, the lamp's level and the scan status.
        std::function<void (const juce::String&)> showInput, showOutput;
        std::function<void (bool muted)> showMuted;
        std::function<void (const juce::String& text, const juce::String& tooltip, const juce::String& lampTooltip)> showLatency;
        std::function<void (int level)> showLoad;
        std::function<void (const juce::String&)> showScanStatus;
        // The routing menus' "Audio settings…".
        std::function<void()> showAudioSettings;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        // A dimmed dialog over the screen that only its buttons close, closing it, and whether the overlay
        // shows anything.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog;
        std::function<bool()> isOverlayOpen;
        // What the session keeps has changed.
        std::function<void()> changed;
    };

    explicit DeviceFlow (Host host);
    ~DeviceFlow();

    DeviceFlow (const DeviceFlow&) = delete;
    DeviceFlow& operator= (const DeviceFlow&) = delete;

    //==================================================================================================
    // Routing.
    juce::PopupMenu makeInputMenu() const;
    juce::PopupMenu makeOutputMenu() const;
    void showInputMenu (juce::Component& target);
    void showOutputMenu (juce::Component& target);
    void applyInputMenuChoice (int identifier);
    void applyOutputMenuChoice (int identifier);
    void refreshInputLabel();
    void refreshOutputLabel();
    // An output item's text with the driver's channel name when it says more; secondIndex -1 for mono.
    static juce::String channelItemText (const juce::StringArray& names, const juce::String& baseText, int firstIndex,
                                         int secondIndex);
    // A mono input item: "Input N", with the channel's name when it says more.
    static juce::String inputItemText (const juce::StringArray& names, int index);

    //==================================================================================================
    // Input mute and the feedback guard.
    void setInputMuted (bool muted);
    void checkFeedbackRisk();
    // The test for a built-in endpoint; tests put a predicate of their own here.
    std::function<bool (const juce::String& deviceName, bool isInput)> isBuiltInEndpoint;

    //==================================================================================================
    // The device changed: its log line, the guard, the routing labels and the latency.
    void deviceChanged();
    // The catalog changed: the plug-in list in the log.
    void updatePluginListStatus();
    void updateDeviceText();
    void updateLatencyText();
    // The main timer's: the load lamp, the dropouts in the log and the scan status, every 250 ms.
    void updateDropoutText (double nowMs);

    // "Latency: 6.0 ms in + 6.7 ms out = 12.7 ms. ...", or "No audio device".
    juce::String latencyText() const;
    static juce::String latencyText (double sampleRate, int bufferSize, int inputLatency, int outputLatency);

private:
    void applyRoutingChoice (bool input, int identifier);

    Host host;
    juce::String feedbackWarnedFor;
    LoadMonitor loadMonitor;
    int loadLevel = 0;
    juce::String scanText, deviceText;
    juce::int64 pluginListState = 0;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
