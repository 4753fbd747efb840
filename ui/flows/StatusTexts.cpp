/*
 * Turns engine and device readings into the lamp level, latency figures, log lines and tooltips of
 * the status line, and decides when a device pair needs a feedback warning. LoadMonitor carries
 * its state from run to run, and decideFeedback keeps its memory in the caller's warnedFor; the
 * other functions work from their arguments. Latency is built in steps: deviceLatency fills the
 * interface part, addPluginLatency adds the plug-in part to the same struct, and the label and
 * tooltip functions format the sum.
 */
#include "ui/flows/StatusTexts.h"

#include "audio/PluginChain.h"
#include "ui/look/TimeText.h"

#include <algorithm>
#include <cmath>

namespace ks
{
int LoadMonitor::run (double now, float peakLoad, int total, int startCount)
{
    lastMs = now;

    // One counter drives both rings. Entries not yet written are 0, so they can't count as high
    // load in the first runs.
    ring4[reads % 4] = peakLoad;
    ring8[reads % 8] = peakLoad;
    ++reads;
    peak = *std::max_element (std::begin (ring4), std::end (ring4));

    const auto high = std::count_if (std::begin (ring8), std::end (ring8), [] (float v) { return v >= 0.9f; });
    // Three of the last eight readings must reach 0.9, so a lone spike doesn't light the lamp. The
    // state then holds for 4 s after the last run that met the condition.
    if (high >= 3)
    {
        tight = true;
        tightUntilMs = now + 4000.0;
    }
    else if (tight && now >= tightUntilMs)
    {
        tight = false;
    }

    // The seen count starts at -1, so the first run with a count of 0 or more also opens the 3 s
    // grace period.
    if (startCount != startCountSeen)
    {
        startCountSeen = startCount;
        graceUntilMs = now + 3000.0;
    }

    // A device that just started, or a new device whose count is lower, only sets the base.
    if (now < graceUntilMs || total < dropoutBase)
    {
        dropoutBase = total;
    }
    else if (total > dropoutBase)
    {
        // With base 5 and total 8, fresh is 3 and three equal times are stored, which is enough
        // for level 2 in this same run. Dropouts beyond 64 stored times still count for the log.
        const auto fresh = total - dropoutBase;
        dropoutsCounted += fresh;
        for (int i = 0; i < fresh && timeCount < 64; ++i)
            times[timeCount++] = now;
        tight = true;
        tightUntilMs = std::max (now + 4000.0, tightUntilMs);
        dropoutBase = total;
    }

    // Drops times older than 10 s in place; kept can't pass i, so no unread entry is overwritten.
    // Order stays oldest first, which makes the last entry the newest dropout.
    int kept = 0;
    for (int i = 0; i < timeCount; ++i)
        if (now - times[i] <= 10000.0)
            times[kept++] = times[i];
    timeCount = kept;
    if (timeCount >= 3)
        crackleUntilMs = times[timeCount - 1] + 10000.0;

    int report = 0;
    // Dropouts gather while the last report is 10 s old or less, then go out as one number: 12
    // counted and 7 logged gives 5.
    if (dropoutsCounted > dropoutsLogged && now - lastLogMs > 10000.0)
    {
        lastLogMs = now;
        report = dropoutsCounted - dropoutsLogged;
        dropoutsLogged = dropoutsCounted;
    }

    level = now < crackleUntilMs ? 2 : (tight ? 1 : 0);
    return report;
}

//==============================================================================
juce::String oneDecimal (double value)
{
    return juce::String (value, 1);
}

LatencyFigures deviceLatency (double rate, int bufferSize, int inputLatency, int outputLatency)
{
    LatencyFigures f;
    // Without a rate both figures stay 0, which the label and tooltip read as no device. Example:
    // 16 samples latency plus a 128 buffer at 48000 Hz is 144 * 1000 / 48000 = 3.0 ms.
    if (rate > 0.0)
    {
        f.inMs = (inputLatency + bufferSize) * 1000.0 / rate;
        f.outMs = (outputLatency + bufferSize) * 1000.0 / rate;
    }
    return f;
}

LatencyFigures deviceLatency (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return {};
    return deviceLatency (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                          device->getInputLatencyInSamples(), device->getOutputLatencyInSamples());
}

void addPluginLatency (LatencyFigures& figures, const PluginChain& chain, double rate)
{
    // Written as a negated comparison so that NaN is turned away as well as zero and negative
    // rates.
    if (! (rate > 0.0))
        return;
    int samples = 0;
    for (int i = 0; i < 4; ++i)
    {
        const auto& slot = chain.getSlot (i);
        if (slot.instance == nullptr || slot.bypassed.load())
            continue;
        const auto latency = slot.instance->getLatencySamples();
        if (latency > 0)
        {
            // Latencies add up over the slots: 64 and 32 samples at 48000 Hz give 2.0 ms. Names
            // are appended to the struct, so pass figures that have had no plug-ins added yet.
            samples += latency;
            figures.pluginNames.add (slot.description.name.isNotEmpty() ? slot.description.name : slot.instance->getName());
        }
    }
    figures.pluginMs = samples * 1000.0 / rate;
}

juce::String latencyLabelText (const LatencyFigures& f, const juce::String& version)
{
    if (f.device() > 0.0)
        return oneDecimal (f.total()) + " ms" + kDotSeparator + "v" + version;
    return "v" + version;
}

juce::String latencyTooltip (const LatencyFigures& f)
{
    if (! (f.device() > 0.0))
        return {};
    const auto names = f.pluginNames.isEmpty() ? juce::String() : " (" + f.pluginNames.joinIntoString (", ") + ")";
    // The last line converts time to distance at 0.343 m per ms, so a total of 10.0 ms reads as
    // 3.4 m.
    return juce::StringArray {
        "Instrument to output: " + oneDecimal (f.total()) + " ms",
        "Interface in (incl. buffer): " + oneDecimal (f.inMs) + " ms",
        "Plugins" + names + ": " + oneDecimal (f.pluginMs) + " ms",
        "Interface out (incl. buffer): " + oneDecimal (f.outMs) + " ms",
        "Like standing " + oneDecimal (f.total() * 0.343) + " m from your amp (sound travels 34 cm per ms)"
    }.joinIntoString ("\n");
}

juce::String loadLampTooltip (int level)
{
    switch (level)
    {
        case 1: return juce::CharPointer_UTF8 ("Load: tight \xe2\x80\x93 if it crackles, take a bigger buffer (gear \xe2\x80\xba Audio settings)");
        case 2: return juce::CharPointer_UTF8 ("Load: it crackles \xe2\x80\x93 take a bigger buffer (gear \xe2\x80\xba Audio settings) or fewer plugins");
        default: return "Load: fine";
    }
}

juce::String deviceLine (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return "Audio device: none";
    return "Audio device: " + device->getName() + " / " + device->getTypeName() + ", "
         + juce::String (juce::roundToInt (device->getCurrentSampleRate())) + " Hz, "
         + juce::String (device->getCurrentBufferSizeSamples()) + " samples, "
         + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " in / "
         + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " out";
}

PluginListing makePluginListing (const std::vector<juce::PluginDescription>& plugins, bool scanRunning)
{
    // Formats other than the two named ones are counted as built-in.
    int au = 0, vst3 = 0, builtIn = 0;
    juce::String listing;
    listing.preallocateBytes (plugins.size() * 96);
    for (const auto& d : plugins)
    {
        if (d.pluginFormatName == "AudioUnit")
            ++au;
        else if (d.pluginFormatName == "VST3")
            ++vst3;
        else
            ++builtIn;
        listing << "    " << d.pluginFormatName.paddedRight (' ', 9) << " " << d.manufacturerName << ": " << d.name
                << "  [" << d.fileOrIdentifier << ", " << d.version << "]\n";
    }

    PluginListing result;
    // Hashed before the heading is added, so a scan starting or ending doesn't look like a changed
    // list. The same plug-ins in another order do give another hash.
    result.hash = listing.hashCode64();
    result.text = "Plugin list: " + juce::String ((int) plugins.size()) + " (AU " + juce::String (au) + ", VST3 "
                + juce::String (vst3) + ", built-in " + juce::String (builtIn)
                + (scanRunning ? ", VST3 scan running" : "") + ")\n" + listing.trimEnd();
    return result;
}

FeedbackDecision decideFeedback (bool deviceOpen, const juce::String& inputName, const juce::String& outputName,
                                 const std::function<bool (const juce::String&, bool)>& isBuiltIn,
                                 juce::String& warnedFor)
{
    // The null test comes before the calls to isBuiltIn. Its second argument is true for the input
    // and false for the output.
    const bool risky = deviceOpen && isBuiltIn != nullptr && inputName.isNotEmpty() && outputName.isNotEmpty()
                    && isBuiltIn (inputName, true) && isBuiltIn (outputName, false);
    const auto pair = inputName + " / " + outputName;
    if (! risky)
    {
        // Forgetting the pair here means that leaving a risky pair and coming back to it mutes and
        // warns again.
        warnedFor = {};
        return FeedbackDecision::none;
    }
    if (pair == warnedFor)
        return FeedbackDecision::alreadyWarned;
    warnedFor = pair;
    return FeedbackDecision::muteAndWarn;
}
} // namespace ks
