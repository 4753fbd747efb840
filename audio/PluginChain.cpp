#include "audio/PluginChain.h"

#include <cmath>

namespace ks
{
namespace
{
int clampSlot (int slot) { return juce::jlimit (0, PluginChain::numSlots - 1, slot); }

// Runs fn; an exception becomes its detail text. Returns true when fn returned normally.
template <typename Fn>
bool guarded (Fn&& fn, juce::String& detail)
{
    try
    {
        fn();
        return true;
    }
    catch (const std::exception& e)
    {
        detail = e.what();
    }
    catch (...)
    {
        detail = "unknown exception";
    }
    return false;
}
} // namespace

// Deletes an instance that no active entry refers to any more. Its owner hears of it first (an open
// editor must go before its plug-in). Its resources are released under a guard: a plug-in that throws
// while stopping (a VST3 throwing from reset does, through releaseResources) would otherwise throw from
// its destructor and end the process.
void PluginChain::destroy (std::unique_ptr<juce::AudioProcessor> instance)
{
    if (instance == nullptr)
        return;
    if (onInstanceDeleting)
        onInstanceDeleting (*instance);
    juce::String ignored;
    guarded ([&] { instance->releaseResources(); }, ignored);
    instance.reset();
    if (onInstancesDeleted)
        onInstancesDeleted();
}

//==============================================================================
bool PluginChain::Slot::fail (const juce::String& context, const juce::String& detail)
{
    failureText = detail.isEmpty() ? context : context + " (" + detail + ")";
    return failed.exchange (true);
}

juce::String PluginChain::Slot::getChannelLabel() const
{
    if (instance == nullptr)
        return {};
    if (in == 1 && out == 2)
        return juce::String::fromUTF8 ("M\xe2\x86\x92S");
    if (in == 1 && out == 1)
        return "MONO";
    return "ST";
}

juce::String getFormatBadge (const juce::PluginDescription& description)
{
    if (description.pluginFormatName == "AudioUnit")
        return "AU";
    if (description.pluginFormatName == "Built-in")
        return "BUILT-IN";
    return description.pluginFormatName;
}

juce::AudioChannelSet makeChannelSet (int channels)
{
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

bool trySetBusLayout (juce::AudioProcessor& processor, int inputChannels, int outputChannels)
{
    const auto current = processor.getBusesLayout();
    if (current.inputBuses.isEmpty() || current.outputBuses.isEmpty())
        return false;

    auto attempt = [&] (juce::AudioProcessor::BusesLayout layout)
    {
        layout.inputBuses.getReference (0) = makeChannelSet (inputChannels);
        layout.outputBuses.getReference (0) = makeChannelSet (outputChannels);
        return layout.inputBuses.size() == processor.getBusCount (true)
            && layout.outputBuses.size() == processor.getBusCount (false)
            && processor.checkBusesLayoutSupported (layout)
            && processor.setBusesLayout (layout);
    };

    auto others = current;
    for (int i = 1; i < others.inputBuses.size(); ++i)
        others.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    for (int i = 1; i < others.outputBuses.size(); ++i)
        others.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();

    return attempt (others) || attempt (current);
}

//==============================================================================
PluginChain::PluginChain()
{
    midi.ensureSize (392);
}

PluginChain::~PluginChain()
{
    onInstanceDeleting = nullptr;
    onInstancesDeleted = nullptr;
    suspend();
    midi.clear();
    for (auto& s : slots)
        destroy (std::move (s.instance));
}

void PluginChain::prepare()
{
    rebuild (true);
}

void PluginChain::warmUp (juce::AudioProcessor& p)
{
    // One block of silence off the audio thread: what a plug-in, or the framework's wrapper around a
    // VST3, sets up on its first block after preparing is then not set up on the audio thread. A plug-in
    // that throws here throws again on the audio thread and fails there, as any processing failure does.
    const auto total = juce::jmin (16, juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
    warmUpBuffer.setSize (total, blockSize, false, false, true);
    warmUpBuffer.clear();
    warmUpMidi.clear();
    juce::String ignored;
    if (! p.isSuspended())
        guarded ([&] { p.processBlock (warmUpBuffer, warmUpMidi); }, ignored);
    warmUpMidi.clear();
}

void PluginChain::setActive (size_t slot, const ActiveEntry& entry)
{
    const juce::ScopedLock sl (lock);
    active[slot] = entry;
}

void PluginChain::rebuild (bool everything)
{
    bool first = true;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& s = slots[i];
        if (s.instance == nullptr || s.failed.load())
        {
            if (active[i].processor != nullptr)
                setActive (i, {});
            prepared[i] = {};
            continue;
        }

        auto& p = *s.instance;
        const bool monoFirst = first && ! stereoInput;
        first = false;

        auto entryFor = [&] (const Prepared& r)
        {
            ActiveEntry entry;
            entry.processor = &p;
            entry.bypassed = &s.bypassed;
            entry.nonFinite = &s.nonFinite;
            entry.failed = &s.failed;
            entry.in = r.in;
            entry.out = r.out;
            entry.total = r.total;
            return entry;
        };

        const auto& record = prepared[i];
        if (! everything && record.processor == &p && record.monoFirst == monoFirst)
        {
            // Prepared as it is; a move may have taken it out of the list, or left the position's
            // channel counts behind.
            s.in = record.in;
            s.out = record.out;
            if (active[i].processor != &p)
                setActive (i, entryFor (record));
            continue;
        }

        // Out of the list while it is prepared: the audio thread never runs a plug-in mid-preparation.
        if (active[i].processor != nullptr)
            setActive (i, {});
        prepared[i] = {};

        juce::String detail;
        const bool ok = guarded ([&] {
            p.releaseResources();

            static constexpr int monoOrder[3][2] { { 1, 2 }, { 1, 1 }, { 2, 2 } };
            static constexpr int stereoOrder[3][2] { { 2, 2 }, { 1, 2 }, { 1, 1 } };
            const auto& order = monoFirst ? monoOrder : stereoOrder;

            bool accepted = false;
            for (const auto& candidate : order)
                if (trySetBusLayout (p, candidate[0], candidate[1]))
                {
                    s.in = candidate[0];
                    s.out = candidate[1];
                    accepted = true;
                    break;
                }

            if (! accepted)
            {
                auto busChannels = [&] (bool isInput)
                {
                    auto* bus = p.getBus (isInput, 0);
                    const auto n = bus != nullptr ? bus->getNumberOfChannels() : 0;
                    return juce::jlimit (1, 2, n);
                };
                s.in = busChannels (true);
                s.out = busChannels (false);
            }

            p.setPlayHead (playHead);
            p.setRateAndBufferSizeDetails (sampleRate, blockSize);
            p.prepareToPlay (sampleRate, blockSize);

        }, detail);

        if (! ok)
        {
            s.fail ("getting ready to play", detail);
            continue;
        }

        warmUp (p);

        Prepared r;
        r.processor = &p;
        r.monoFirst = monoFirst;
        r.in = s.in;
        r.out = s.out;
        r.total = juce::jmin (16, juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
        prepared[i] = r;
        setActive (i, entryFor (r));
    }
}

void PluginChain::suspend()
{
    {
        const juce::ScopedLock sl (lock);
        for (auto& entry : active)
            entry = {};
    }
    prepared = {};
}

void PluginChain::setPlayConfig (double rate, int block)
{
    sampleRate = rate;
    blockSize = juce::jmax (block, 16);
    prepare();
}

void PluginChain::setPlayHead (juce::AudioPlayHead* head)
{
    playHead = head;
    prepared = {};  // the next rebuild hands every plug-in the new head
}

void PluginChain::setStereoInput (bool stereo)
{
    if (stereo == stereoInput)
        return;
    stereoInput = stereo;
    rebuild (false);
}

int PluginChain::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return numChannels;

    int c = numChannels;
    for (auto& entry : active)
    {
        if (entry.processor == nullptr || entry.bypassed->load() || entry.failed->load())
            continue;

        if (entry.in == 1 && c == 2)
        {
            auto* l = buffer.getWritePointer (0);
            const auto* r = buffer.getReadPointer (1);
            for (int i = 0; i < numSamples; ++i)
                l[i] = (l[i] + r[i]) * 0.5f;
        }
        else if (entry.in == 2 && c == 1)
        {
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        }

        for (int ch = entry.in; ch < entry.total; ++ch)
            buffer.clear (ch, 0, numSamples);

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), entry.total, numSamples);

        if (entry.processor->isSuspended())
            continue;

        bool threw = false;
        try
        {
            entry.processor->processBlock (view, midi);
        }
        catch (...)
        {
            threw = true;
        }

        if (threw)
        {
            for (int ch = 0; ch < entry.total; ++ch)
                buffer.clear (ch, 0, numSamples);
            entry.failed->store (true);
            midi.clear();
            continue;
        }

        midi.clear();
        c = entry.out;

        bool bad = false;
        for (int ch = 0; ch < entry.out && ! bad; ++ch)
        {
            const auto* data = buffer.getReadPointer (ch);
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (data[i]))
                {
                    bad = true;
                    break;
                }
        }
        if (bad)
        {
            for (int ch = 0; ch < entry.total; ++ch)
                buffer.clear (ch, 0, numSamples);
            entry.nonFinite->store (true);
        }
    }
    return c;
}

//==============================================================================
std::unique_ptr<juce::AudioProcessor> PluginChain::takeInstance (int slot)
{
    prepared[(size_t) slot] = {};
    return std::move (slots[(size_t) slot].instance);
}

void PluginChain::deactivateSlot (int slot)
{
    if (active[(size_t) slot].processor != nullptr)
        setActive ((size_t) slot, {});
}

void PluginChain::deactivate (juce::AudioProcessor* processor)
{
    const juce::ScopedLock sl (lock);
    for (auto& entry : active)
        if (entry.processor == processor)
            entry = {};
}

void PluginChain::setSlotPlugin (int slot, std::unique_ptr<juce::AudioProcessor> instance,
                                 const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    auto& s = slots[(size_t) slot];
    // The old instance leaves the active list before any flag changes: a plug-in that failed or is
    // bypassed must not be heard while its slot is refilled. It is deleted only after the rebuild.
    deactivateSlot (slot);
    auto old = takeInstance (slot);
    s.instance = std::move (instance);
    s.description = description;
    s.notLoaded = false;
    s.pending = false;
    s.loadError = {};
    s.failed = false;
    s.failureText = {};
    s.failureReported = false;
    s.savedState.reset();

    if (s.instance != nullptr && state.getSize() > 0)
    {
        if (! callOnSlot (slot, "restoring its settings",
                          [&state] (juce::AudioProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); }))
            s.savedState = state;
    }

    rebuild (false);
    destroy (std::move (old));
}

void PluginChain::setSlotPlaceholder (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state)
{
    auto& s = slots[(size_t) slot];
    deactivateSlot (slot);
    auto old = takeInstance (slot);
    s.description = description;
    s.savedState = state;
    s.notLoaded = true;
    s.pending = false;
    s.failed = false;
    s.failureText = {};
    s.failureReported = false;
    rebuild (false);
    destroy (std::move (old));
}

void PluginChain::setSlotPending (int slot, const juce::PluginDescription& description)
{
    auto& s = slots[(size_t) slot];
    deactivateSlot (slot);
    auto old = takeInstance (slot);
    s.description = description;
    s.notLoaded = false;
    s.loadError = {};
    s.failed = false;
    s.failureText = {};
    s.failureReported = false;
    s.pending = true;
    rebuild (false);
    destroy (std::move (old));
}

void PluginChain::resetSlotFields (Slot& s)
{
    s.description = {};
    s.savedState.reset();
    s.notLoaded = false;
    s.pending = false;
    s.loadError = {};
    s.bypassed = false;
    s.failed = false;
    s.failureText = {};
    s.failureReported = false;
}

void PluginChain::removeSlot (int slot)
{
    deactivateSlot (slot);
    auto old = takeInstance (slot);
    resetSlotFields (slots[(size_t) slot]);
    rebuild (false);
    destroy (std::move (old));
}

void PluginChain::clear()
{
    {
        const juce::ScopedLock sl (lock);
        for (auto& entry : active)
            entry = {};
    }
    std::array<std::unique_ptr<juce::AudioProcessor>, numSlots> old;
    for (int i = 0; i < numSlots; ++i)
    {
        old[(size_t) i] = takeInstance (i);
        resetSlotFields (slots[(size_t) i]);
    }
    rebuild (false);
    for (auto& p : old)
        destroy (std::move (p));
}

void PluginChain::swapSlots (int a, int b)
{
    auto& x = slots[(size_t) a];
    auto& y = slots[(size_t) b];
    std::swap (x.instance, y.instance);
    std::swap (x.description, y.description);
    std::swap (x.savedState, y.savedState);
    std::swap (x.notLoaded, y.notLoaded);
    std::swap (x.pending, y.pending);
    std::swap (x.loadError, y.loadError);
    std::swap (x.failureText, y.failureText);
    std::swap (x.failureReported, y.failureReported);
    std::swap (prepared[(size_t) a], prepared[(size_t) b]);
    x.failed = y.failed.exchange (x.failed.load());
    x.bypassed = y.bypassed.exchange (x.bypassed.load());
}

void PluginChain::moveSlot (int from, int to)
{
    from = clampSlot (from);
    to = clampSlot (to);
    if (from == to)
        return;

    // The swaps are never seen half-done: the list is empty meanwhile. The plug-ins themselves stay
    // prepared; only one whose place in the signal changed is prepared again.
    {
        const juce::ScopedLock sl (lock);
        for (auto& entry : active)
            entry = {};
    }
    const int step = to > from ? 1 : -1;
    for (int i = from; i != to; i += step)
        swapSlots (i, i + step);
    rebuild (false);
}

bool PluginChain::callOnSlot (int slot, const juce::String& context, const std::function<void (juce::AudioProcessor&)>& fn)
{
    auto& s = slots[(size_t) slot];
    if (s.instance == nullptr)
        return false;

    juce::String detail;
    if (guarded ([&] { fn (*s.instance); }, detail))
        return true;

    s.fail (context, detail);
    deactivate (s.instance.get());
    return false;
}

juce::MemoryBlock PluginChain::getSlotState (int slot)
{
    auto& s = slots[(size_t) slot];
    if (s.instance == nullptr || (s.failed.load() && s.savedState.getSize() > 0))
        return s.savedState;

    juce::MemoryBlock state;
    juce::String detail;
    if (guarded ([&] { s.instance->getStateInformation (state); }, detail))
        return state;

    s.fail ("saving its settings", detail);
    deactivate (s.instance.get());
    return s.savedState;
}

std::vector<int> PluginChain::takeNewFailures()
{
    std::vector<int> result;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        if (s.instance != nullptr && s.failed.load() && ! s.failureReported)
        {
            s.failureReported = true;
            if (s.failureText.isEmpty())
                s.failureText = "processing audio";
            result.push_back (i);
        }
    }
    return result;
}

bool PluginChain::resetBlownSlots()
{
    bool any = false;
    for (auto& s : slots)
    {
        if (s.instance == nullptr || ! s.nonFinite.load())
            continue;

        juce::String detail;
        bool ok;
        {
            // A plug-in that throws from reset fails like any other guarded call; the scoped lock is
            // released whatever happens.
            const juce::ScopedLock sl (lock);
            ok = guarded ([&] { s.instance->reset(); }, detail);
            s.nonFinite = false;
            if (! ok)
            {
                s.fail ("resetting after invalid audio", detail);
                for (auto& entry : active)
                    if (entry.processor == s.instance.get())
                        entry = {};
            }
        }
        ++s.resetCount;
        any = true;
    }
    return any;
}

int PluginChain::getLatencySamples() const
{
    int total = 0;
    for (const auto& s : slots)
        if (s.instance != nullptr && ! s.bypassed.load())
            total += juce::jmax (0, s.instance->getLatencySamples());
    return total;
}
} // namespace ks
