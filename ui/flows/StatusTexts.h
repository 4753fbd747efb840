#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace ks
{
class PluginChain;

// The status line's rules that need no window: the load and dropout monitor, the latency figures and
// their texts, the device line and the plug-in listing for the log, and the feedback guard's decision.

// Follows the engine's peak load and dropout count, run by the main timer at most every 250 ms.
class LoadMonitor
{
public:
    static constexpr double interval = 250.0;

    bool isDue (double nowMs) const noexcept { return nowMs - lastMs >= interval; }

    // One run with the peak load taken since the last, the device's dropout total and its start count;
    // gives the number of dropouts to log now (0 while there is nothing to report or the last line is
    // less than 10 s old).
    int run (double nowMs, float peakLoad, int dropoutTotal, int deviceStartCount);

    int getLevel() const noexcept { return level; }    // 0 fine, 1 tight, 2 crackles
    float getPeak() const noexcept { return peak; }    // the largest of the last four peak loads

private:
    double lastMs = 0.0;
    float ring4[4] {}, ring8[8] {};
    juce::int64 reads = 0;
    bool tight = false;
    double tightUntilMs = 0.0;
    int startCountSeen = -1;
    double graceUntilMs = 0.0;
    int dropoutBase = 0, dropoutsCounted = 0, dropoutsLogged = 0;
    double lastLogMs = 0.0;
    double times[64] {};
    int timeCount = 0;
    double crackleUntilMs = 0.0;
    float peak = 0.0f;
    int level = 0;
};

// Instrument to output, in milliseconds.
struct LatencyFigures
{
    double inMs = 0.0, outMs = 0.0, pluginMs = 0.0;
    juce::StringArray pluginNames;  // the plug-ins that add latency, in slot order

    double device() const noexcept { return inMs + outMs; }
    double total() const noexcept { return device() + pluginMs; }
};

// The device part: (latency + buffer) x 1000 / rate each way; nothing without a rate.
LatencyFigures deviceLatency (double rate, int bufferSize, int inputLatency, int outputLatency);
LatencyFigures deviceLatency (juce::AudioIODevice* device);
// Adds the plug-ins that are loaded and not bypassed, at the engine's rate; negative latency counts 0.
void addPluginLatency (LatencyFigures& figures, const PluginChain& chain, double engineRate);

// "6.0 ms · v1.1.1", or "v1.1.1" without a device.
juce::String latencyLabelText (const LatencyFigures& figures, const juce::String& version);
// The five-line breakdown, empty without a device.
juce::String latencyTooltip (const LatencyFigures& figures);
juce::String loadLampTooltip (int level);

// "Audio device: none" or "Audio device: name / type, rate Hz, buffer samples, n in / m out".
juce::String deviceLine (juce::AudioIODevice* device);

// The plug-in list as logged, with the hash that tells a change.
struct PluginListing
{
    juce::String text;
    juce::int64 hash = 0;
};
PluginListing makePluginListing (const std::vector<juce::PluginDescription>& plugins, bool scanRunning);

// The feedback guard: whether a device change must mute and warn. Updates warnedFor as the guard does.
enum class FeedbackDecision { none, alreadyWarned, muteAndWarn };
FeedbackDecision decideFeedback (bool deviceOpen, const juce::String& inputName, const juce::String& outputName,
                                 const std::function<bool (const juce::String&, bool)>& isBuiltIn,
                                 juce::String& warnedFor);

// A number with exactly one decimal: 5.0, 12.3.
juce::String oneDecimal (double value);
} // namespace ks
