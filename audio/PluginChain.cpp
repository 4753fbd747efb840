/*
 * Runs plug-ins in series on the audio thread while another thread loads, prepares, moves and
 * removes them. The controlling side edits the slots and a working list, active; publish copies
 * that list, swaps the copy in and waits until no reader holds the old one. Once it returns, the
 * audio thread is out of whatever was taken off the list, which is why a removal deactivates,
 * takes the instance, rebuilds and only then destroys. process uses one list for a whole chunk and
 * answers a held plug-in with a faded silence. Failures are flags on the slots, collected later by
 * takeNewFailures.
 */
#include "audio/PluginChain.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace ks
{
namespace
{
// getActiveEntry and moveSlot pull a stray index to the nearest slot; the other methods that take
// a slot index it directly and need a valid one.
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
    // Gone before the second callback, so its receiver can count on the deletion being done.
    instance.reset();
    if (onInstancesDeleted)
        onInstancesDeleted();
}

//==============================================================================
bool PluginChain::Slot::fail (const juce::String& context, const juce::String& detail)
{
    // The return value tells whether the slot had already failed. The audio thread raises the flag
    // without a text, and takeNewFailures supplies one later.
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
    // Any count other than 1 gives stereo; the layouts tried in this chain are 1 or 2 wide.
    return channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

bool trySetBusLayout (juce::AudioProcessor& processor, int inputChannels, int outputChannels)
{
    // Without a main input and a main output there is nothing to set, and rebuild falls back to
    // the channel counts it finds.
    const auto current = processor.getBusesLayout();
    if (current.inputBuses.isEmpty() || current.outputBuses.isEmpty())
        return false;

    // The layout comes in by value, so a refused first attempt leaves the second one's starting
    // point untouched.
    auto attempt = [&] (juce::AudioProcessor::BusesLayout layout)
    {
        layout.inputBuses.getReference (0) = makeChannelSet (inputChannels);
        layout.outputBuses.getReference (0) = makeChannelSet (outputChannels);
        return layout.inputBuses.size() == processor.getBusCount (true)
            && layout.outputBuses.size() == processor.getBusCount (false)
            && processor.checkBusesLayoutSupported (layout)
            && processor.setBusesLayout (layout);
    };

    // Extra buses such as side-chains are tried switched off first, since the chain feeds them
    // only silence. A plug-in that insists on them gets a second attempt with those buses as they
    // were.
    auto others = current;
    for (int i = 1; i < others.inputBuses.size(); ++i)
        others.inputBuses.getReference (i) = juce::AudioChannelSet::disabled();
    for (int i = 1; i < others.outputBuses.size(); ++i)
        others.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();

    return attempt (others) || attempt (current);
}

//==============================================================================
// A reader of the published list: counted on its generation's side for as long as it holds the list.
class PluginChain::ReadScope
{
public:
    explicit ReadScope (const PluginChain& c) noexcept : chain (c)
    {
        // Counted first, then the generation checked again: a publish that moved on meanwhile may
        // not have seen this reader, which then counts itself on the new side.
        for (;;)
        {
            const auto g = chain.generation.load();
            side = (int) (g & 1u);
            chain.readers[side].fetch_add (1);
            if (chain.generation.load() == g)
                break;
            chain.readers[side].fetch_sub (1);
        }
        // Loaded only once the count stands. publish swaps the list before it steps the
        // generation, so a reader on the new side gets the new list or a later one, and a reader
        // on the old side is waited for.
        list = chain.published.load();
    }
    ~ReadScope() { chain.readers[side].fetch_sub (1); }

    ReadScope (const ReadScope&) = delete;
    ReadScope& operator= (const ReadScope&) = delete;

    const ActiveList* list = nullptr;

private:
    const PluginChain& chain;
    int side = 0;
};

juce::Optional<juce::AudioPlayHead::PositionInfo> PluginChain::StoppedPlayHead::getPosition() const
{
    // A fixed answer for plug-ins that ask for the position while they are being prepared: stopped
    // at zero, 120 BPM.
    PositionInfo info;
    info.setIsPlaying (false);
    info.setTimeInSamples (0);
    info.setTimeInSeconds (0.0);
    info.setBpm (120.0);
    info.setTimeSignature (TimeSignature {});
    info.setPpqPosition (0.0);
    info.setPpqPositionOfLastBarStart (0.0);
    return info;
}

//==============================================================================
PluginChain::PluginChain()
{
    // Reserved here so that small amounts of MIDI need no allocation on the audio thread.
    midi.ensureSize (392);
    // An empty list from the start lets process run before the first rebuild.
    published = new ActiveList();
}

PluginChain::~PluginChain()
{
    // destroy would otherwise call back into an owner that may itself be going away.
    onInstanceDeleting = nullptr;
    onInstancesDeleted = nullptr;
    // Publishes an empty list and waits for the reader, so the instances can be deleted below.
    suspend();
    midi.clear();
    for (auto& s : slots)
        destroy (std::move (s.instance));
    delete published.exchange (nullptr);
}

void PluginChain::publish()
{
    // The list is allocated and freed on the calling thread, which spares the audio thread both.
    // The fade is 4 ms, 176 samples at 44.1 kHz, and at least 1 because process divides by it.
    auto* fresh = new ActiveList();
    fresh->entries = active;
    fresh->smoothLength = juce::jmax (1, (int) (sampleRate * 0.004));

    ActiveList* old = nullptr;
    unsigned before = 0;
    {
        // The swap comes before the step, as ReadScope relies on. fetch_add returns the old
        // generation, and its lowest bit names the side to wait for: generation 6 waits for side 0
        // while new readers count on side 1.
        const juce::ScopedLock sl (lock);
        old = published.exchange (fresh);
        before = generation.fetch_add (1);
    }
    // A reader on the old side may still run the old list's plug-ins; one chunk at most.
    const auto side = (int) (before & 1u);
    // Never call this while the same thread holds a ReadScope: it would wait for itself.
    for (int spins = 0; readers[side].load() != 0; ++spins)
        if (spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::microseconds (100));
    delete old;
}

PluginChain::ActiveEntry PluginChain::getActiveEntry (int slot) const noexcept
{
    const ReadScope read (*this);
    // The entry is copied while the list is held. Its pointers last only as long as the slot keeps
    // its instance.
    return read.list->entries[(size_t) clampSlot (slot)];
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
    // The same channel count as rebuild records for process, so the plug-in meets its real width
    // here, at the full block size.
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
    // Returns only when the audio thread has left the old list, so the caller may then work on an
    // instance it has taken out or held.
    active[slot] = entry;
    publish();
}

// Works in two passes. The first keeps every plug-in whose preparation still fits, holds or drops
// the others and publishes at most once; the second prepares the others one by one, with the audio
// thread off them. With everything set, no earlier preparation is reused.
void PluginChain::rebuild (bool everything)
{
    auto entryFor = [this] (size_t i, const Prepared& r)
    {
        auto& s = slots[i];
        ActiveEntry entry;
        entry.processor = s.instance.get();
        // The entry points at the slot's own flags, so a bypass or a failure takes effect without
        // a publish.
        entry.bypassed = &s.bypassed;
        entry.nonFinite = &s.nonFinite;
        entry.failed = &s.failed;
        entry.in = r.in;
        entry.out = r.out;
        entry.total = r.total;
        return entry;
    };

    // First what stays, and what must be prepared: those are out of the list (held, when they were
    // part of the sound) until they are ready, all in one publish.
    std::array<bool, numSlots> toPrepare {};
    std::array<bool, numSlots> monoFirstAt {};
    bool first = true;
    bool changed = false;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& s = slots[i];
        ActiveEntry wanted;
        // wanted stays empty for an empty or failed slot, which takes it out of the list. Such a
        // slot does not use up first.
        if (s.instance == nullptr || s.failed.load())
        {
            prepared[i] = {};
        }
        else
        {
            auto& p = *s.instance;
            // Only the first working plug-in may be asked for mono input, and only when the input
            // is not stereo. With slot 0 empty and slot 1 loaded, that is slot 1. A bypassed
            // plug-in still counts as the first.
            monoFirstAt[i] = first && ! stereoInput;
            first = false;

            const auto& record = prepared[i];
            if (! everything && record.processor == &p && record.monoFirst == monoFirstAt[i])
            {
                // Prepared as it is; a move may have taken it out of the list, or left the position's
                // channel counts behind.
                s.in = record.in;
                s.out = record.out;
                wanted = entryFor (i, record);
            }
            else
            {
                toPrepare[i] = true;
                prepared[i] = {};
                if (active[i].processor == &p)
                {
                    // A plug-in that was in the sound keeps its old entry, held, so the chain
                    // fades out instead of jumping to a sound without it. One that is new was not
                    // heard yet, so it stays off the list and silences nothing.
                    wanted = active[i];
                    wanted.bypassed = &s.bypassed;
                    wanted.nonFinite = &s.nonFinite;
                    wanted.failed = &s.failed;
                    wanted.held = true;
                }
            }
        }

        // A publish waits for the audio thread, so it is done only for a real change.
        const auto& a = active[i];
        if (a.processor != wanted.processor || a.held != wanted.held || a.in != wanted.in || a.out != wanted.out
            || a.total != wanted.total || a.bypassed != wanted.bypassed || a.failed != wanted.failed)
        {
            active[i] = wanted;
            changed = true;
        }
    }
    if (changed)
        publish();

    for (size_t i = 0; i < slots.size(); ++i)
    {
        if (! toPrepare[i])
            continue;
        auto& s = slots[i];
        auto& p = *s.instance;
        const bool monoFirst = monoFirstAt[i];

        juce::String detail;
        const bool ok = guarded ([&] {
            // A plug-in may refuse a new bus layout while it is prepared, so it is released first.
            p.releaseResources();

            // Pairs of input and output channels, best first. A mono source prefers a plug-in that
            // widens it to stereo; a stereo source prefers to stay stereo throughout.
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
                // No pair was accepted, so the main buses are taken as they stand, limited to what
                // the chain can carry: a six-channel bus counts as 2, a missing one as 1.
                auto busChannels = [&] (bool isInput)
                {
                    auto* bus = p.getBus (isInput, 0);
                    const auto n = bus != nullptr ? bus->getNumberOfChannels() : 0;
                    return juce::jlimit (1, 2, n);
                };
                s.in = busChannels (true);
                s.out = busChannels (false);
            }

            p.setPlayHead (&stoppedPlayHead);
            // prepareToPlay does not store these values itself; without this call the plug-in's
            // getSampleRate and getBlockSize would give old ones.
            p.setRateAndBufferSizeDetails (sampleRate, blockSize);
            p.prepareToPlay (sampleRate, blockSize);

        }, detail);

        if (ok)
            warmUp (p);

        // The real play head only once nothing runs the plug-in on this thread any more.
        juce::String headDetail;
        const bool headOk = ok && guarded ([&] { p.setPlayHead (playHead); }, headDetail);
        if (! ok || ! headOk)
        {
            // The record was emptied in the first pass and stays so. If preparing went well, the
            // error came from handing over the play head, hence the choice of text.
            s.fail ("getting ready to play", ok ? headDetail : detail);
            // Takes out the held entry, if there is one; the chain then goes on without this
            // plug-in.
            if (active[i].processor != nullptr)
                setActive (i, {});
            continue;
        }

        Prepared r;
        r.processor = &p;
        r.monoFirst = monoFirst;
        r.in = s.in;
        r.out = s.out;
        // process gives the plug-in this many channels of the caller's buffer, so that buffer must
        // have at least as many: 2 for a plain stereo plug-in, up to 16 with extra buses.
        r.total = juce::jmin (16, juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
        prepared[i] = r;
        // Each plug-in goes in as soon as it is ready, but the sound returns only when no other
        // one in use is still held.
        setActive (i, entryFor (i, r));
    }
}

void PluginChain::suspend()
{
    // The plug-ins stay loaded but leave the list. With the records cleared, the next rebuild
    // prepares all of them again.
    for (auto& entry : active)
        entry = {};
    publish();
    prepared = {};
}

void PluginChain::setPlayConfig (double rate, int block)
{
    sampleRate = rate;
    // Blocks below 16 samples are prepared as 16. Chunks given to process must not be longer than
    // this size.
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
    // The setting matters only to the first working plug-in, so this rebuild prepares that one and
    // leaves the rest as they are.
    stereoInput = stereo;
    rebuild (false);
}

int PluginChain::process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    // An empty chunk leaves the fades alone; the code below also needs a last sample to read.
    if (numSamples <= 0)
        return numChannels;

    const ReadScope read (*this);
    const auto& list = *read.list;

    // A held plug-in that is bypassed or has failed is not part of the sound, so it does not
    // silence the chunk.
    bool held = false;
    for (const auto& entry : list.entries)
        if (entry.held && entry.processor != nullptr && ! entry.bypassed->load() && ! entry.failed->load())
            held = true;

    // A chunk that a plug-in of the sound cannot process is silent: the last samples heard fall to
    // silence over the fade time, and the chunk after it fades in. The input is never heard raw.
    const auto smooth = list.smoothLength;
    int c = numChannels;
    if (held)
    {
        // Only the first missed chunk starts the fade. Later ones let it run on: 176 samples take
        // three chunks of 64.
        if (! missedLast)
        {
            for (int k = 0; k < 2; ++k)
            {
                tailValue[k] = lastOut[k];
                tailStep[k] = lastOut[k] / (float) smooth;
            }
            tailLeft = smooth;
        }
        missedLast = true;
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.clear (ch, 0, numSamples);
    }
    else
    {
        if (missedLast)
        {
            missedLast = false;
            // The gain climbs from 0 by 1 / smooth a sample and may take several chunks, so it is
            // kept between calls.
            resumeGain = 0.0f;
        }
        c = runEntries (list, buffer, numChannels, numSamples);

        if (resumeGain < 1.0f)
        {
            const auto step = 1.0f / (float) smooth;
            for (int i = 0; i < numSamples && resumeGain < 1.0f; ++i)
            {
                for (int ch = 0; ch < c; ++ch)
                    buffer.getWritePointer (ch)[i] *= resumeGain;
                resumeGain = std::min (1.0f, resumeGain + step);
            }
        }
    }

    // This runs for both branches: after a very short hold the rest of the old sound fades out
    // under the returning one. The step is taken before the sample, so a last value of 0.8 over 4
    // samples adds 0.6, 0.4, 0.2 and 0. Both channels step even when one is written, which keeps
    // them in line.
    for (int i = 0; i < numSamples && tailLeft > 0; ++i, --tailLeft)
        for (int k = 0; k < 2; ++k)
        {
            tailValue[k] -= tailStep[k];
            if (k < c)
                buffer.getWritePointer (k)[i] += tailValue[k];
        }

    // Read after the fades, so a hold in the next chunk starts from what was really heard. Mono
    // fills both values in case the output is stereo by then.
    lastOut[0] = buffer.getSample (0, numSamples - 1);
    lastOut[1] = c > 1 ? buffer.getSample (1, numSamples - 1) : lastOut[0];
    return c;
}

int PluginChain::runEntries (const ActiveList& list, juce::AudioBuffer<float>& buffer, int numChannels,
                             int numSamples) noexcept
{
    // c is the width of the signal as it moves along: mono input becomes 2 after a plug-in with
    // one input and two outputs. A bypassed, failed or empty entry leaves both the width and the
    // sound as they are.
    int c = numChannels;
    for (const auto& entry : list.entries)
    {
        if (entry.processor == nullptr || entry.held || entry.bypassed->load() || entry.failed->load())
            continue;

        if (entry.in == 1 && c == 2)
        {
            auto* l = buffer.getWritePointer (0);
            const auto* r = buffer.getReadPointer (1);
            // Halving the sum keeps the level of a signal that is equal on both sides: 0.5 and 0.5
            // give 0.5.
            for (int i = 0; i < numSamples; ++i)
                l[i] = (l[i] + r[i]) * 0.5f;
        }
        else if (entry.in == 2 && c == 1)
        {
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        }

        // Channels past the main input may hold leftovers from the plug-in before, which would
        // otherwise reach a side-chain.
        for (int ch = entry.in; ch < entry.total; ++ch)
            buffer.clear (ch, 0, numSamples);

        // The view uses the buffer's own memory, so the plug-in works in place and sees exactly
        // the channel count it was prepared for.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), entry.total, numSamples);

        if (entry.processor->isSuspended())
            continue;

        bool threw = false;
        // This method is noexcept, so an exception that got out would end the process.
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
            // The plug-in may have written half a chunk, so its channels are silenced. The flag
            // takes it out from the next chunk on without a publish, and c keeps the width it had
            // before.
            for (int ch = 0; ch < entry.total; ++ch)
                buffer.clear (ch, 0, numSamples);
            entry.failed->store (true);
            midi.clear();
            continue;
        }

        // Events that a plug-in puts out are dropped, so the next one starts with none.
        midi.clear();
        c = entry.out;

        // One infinite or not-a-number sample silences the whole chunk, before it can lodge in the
        // filters of a later plug-in. The plug-in stays in the list; the flag asks resetBlownSlots
        // to reset it.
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
    // rebuild recognises a prepared plug-in by its address. Without this, a new instance placed at
    // the same address could pass for prepared. The caller must have taken the slot out of the
    // active list first.
    prepared[(size_t) slot] = {};
    return std::move (slots[(size_t) slot].instance);
}

void PluginChain::deactivateSlot (int slot)
{
    // An empty entry needs no publish and so no wait for the audio thread.
    if (active[(size_t) slot].processor != nullptr)
        setActive ((size_t) slot, {});
}

void PluginChain::deactivate (juce::AudioProcessor* processor)
{
    // Searches by instance, so the caller need not know which entry holds it.
    bool changed = false;
    for (auto& entry : active)
        if (entry.processor == processor)
        {
            entry = {};
            changed = true;
        }
    if (changed)
        publish();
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
    // bypassed is left as it is, so a replacement takes over the slot's bypass state.
    s.notLoaded = false;
    s.pending = false;
    s.loadError = {};
    s.failed = false;
    s.failureText = {};
    s.failureReported = false;
    s.savedState.reset();
    s.lastGoodState.reset();
    s.stateUnread = false;

    // The settings go in while the plug-in is still off the list and before it is prepared. If it
    // throws, the slot counts as failed and rebuild leaves it out, but the given settings are kept
    // for getSlotState to return.
    if (s.instance != nullptr && state.getSize() > 0)
    {
        if (callOnSlot (slot, "restoring its settings",
                        [&state] (juce::AudioProcessor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); }))
            s.lastGoodState = state;
        else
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
    // With no instance in the slot, getSlotState returns these bytes, so saving does not lose the
    // settings of a plug-in that is not there.
    s.savedState = state;
    s.lastGoodState.reset();
    s.stateUnread = false;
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
    // savedState is not touched here, so getSlotState still returns what it held while the slot is
    // pending.
    s.lastGoodState.reset();
    s.stateUnread = false;
    s.pending = true;
    rebuild (false);
    destroy (std::move (old));
}

void PluginChain::resetSlotFields (Slot& s)
{
    // The instance and the count of resets are not part of this; the callers have already moved
    // the instance out.
    s.description = {};
    s.savedState.reset();
    s.lastGoodState.reset();
    s.stateUnread = false;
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
    // All entries leave in one publish, so there is one wait for the audio thread instead of one
    // for each slot.
    for (auto& entry : active)
        entry = {};
    publish();
    std::array<std::unique_ptr<juce::AudioProcessor>, numSlots> old;
    for (int i = 0; i < numSlots; ++i)
    {
        old[(size_t) i] = takeInstance (i);
        resetSlotFields (slots[(size_t) i]);
    }
    rebuild (false);
    // Deleted last, when neither the list nor the slots refer to them.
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
    std::swap (x.lastGoodState, y.lastGoodState);
    std::swap (x.stateUnread, y.stateUnread);
    std::swap (x.notLoaded, y.notLoaded);
    std::swap (x.pending, y.pending);
    std::swap (x.loadError, y.loadError);
    std::swap (x.failureText, y.failureText);
    std::swap (x.failureReported, y.failureReported);
    // The record travels with its plug-in, so rebuild can see that it is still prepared.
    std::swap (prepared[(size_t) a], prepared[(size_t) b]);
    // Atomics cannot be swapped directly: x's value goes into y, and the old value of y comes back
    // into x.
    x.failed = y.failed.exchange (x.failed.load());
    x.bypassed = y.bypassed.exchange (x.bypassed.load());
}

void PluginChain::moveSlot (int from, int to)
{
    from = clampSlot (from);
    to = clampSlot (to);
    if (from == to)
        return;

    // The swaps are never seen half-done: the moved plug-ins are held meanwhile (the audio thread
    // fades to silence rather than run one against another slot's flags). They stay prepared; only one
    // whose place in the signal changed is prepared again.
    const int step = to > from ? 1 : -1;
    for (int i = std::min (from, to); i <= std::max (from, to); ++i)
        if (active[(size_t) i].processor != nullptr)
            active[(size_t) i].held = true;
    publish();
    // Swapping neighbour by neighbour shifts the slots in between and keeps their order: moving 0
    // to 2 turns A B C into B C A.
    for (int i = from; i != to; i += step)
    {
        swapSlots (i, i + step);
        std::swap (active[(size_t) i], active[(size_t) (i + step)]);
    }
    // Releases the holds: each plug-in that fits its new place gets a fresh entry, with that
    // slot's flags.
    rebuild (false);
}

bool PluginChain::callOnSlot (int slot, const juce::String& context, const std::function<void (juce::AudioProcessor&)>& fn)
{
    auto& s = slots[(size_t) slot];
    // False covers an empty slot, an earlier failure and a throw in this call alike.
    if (s.instance == nullptr || s.failed.load())
        return false;

    juce::String detail;
    if (guarded ([&] { fn (*s.instance); }, detail))
        return true;

    s.fail (context, detail);
    // The failed instance leaves the list but stays in its slot until that is refilled or emptied.
    deactivate (s.instance.get());
    return false;
}

juce::MemoryBlock PluginChain::getSlotState (int slot)
{
    auto& s = slots[(size_t) slot];
    // Tells the caller, after the call, whether the plug-in's present settings could not be read
    // and an older copy was returned.
    s.stateUnread = false;
    if (s.instance == nullptr)
        return s.savedState;

    // A failed plug-in is not asked again: its last good state stands for it.
    auto kept = [&s] { return s.savedState.getSize() > 0 ? s.savedState : s.lastGoodState; };
    // Settings that could not be restored come first; otherwise the last state read or restored is
    // used. It may be empty if there was none.
    if (s.failed.load())
    {
        s.stateUnread = true;
        return kept();
    }

    juce::MemoryBlock state;
    juce::String detail;
    if (guarded ([&] { s.instance->getStateInformation (state); }, detail))
    {
        s.lastGoodState = state;
        return state;
    }

    // A plug-in that throws here is treated as failed for audio too and is taken off the list,
    // while the caller still gets the kept state.
    s.fail ("saving its settings", detail);
    deactivate (s.instance.get());
    s.stateUnread = true;
    return kept();
}

std::vector<int> PluginChain::takeNewFailures()
{
    std::vector<int> result;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        // Each failure is handed out once; the mark is cleared when the slot is refilled or reset.
        if (s.instance != nullptr && s.failed.load() && ! s.failureReported)
        {
            s.failureReported = true;
            // No text means that the audio thread raised the flag.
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
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& s = slots[i];
        if (s.instance == nullptr || ! s.nonFinite.load())
            continue;

        // The plug-in is out of the audio thread's list (held: the sound fades out meanwhile) while it
        // resets, so no plug-in code runs where the audio thread could wait for it.
        const auto entry = active[i];
        // A plug-in that is not in the list needs no hold and is not put back afterwards.
        const bool running = entry.processor == s.instance.get();
        if (running)
        {
            auto heldEntry = entry;
            heldEntry.held = true;
            setActive (i, heldEntry);
        }

        juce::String detail;
        // A plug-in that has already failed is not called again; only its flag is lowered.
        const bool ok = s.failed.load() || guarded ([&] { s.instance->reset(); }, detail);
        // Lowered while the plug-in is still held, so bad samples in the first chunk after its
        // return raise it anew.
        s.nonFinite = false;
        if (! ok)
            s.fail ("resetting after invalid audio", detail);
        // Puts back the entry as it was before the hold, or an empty one if the plug-in failed.
        if (running)
            setActive (i, ok && ! s.failed.load() ? entry : ActiveEntry {});
        ++s.resetCount;
        any = true;
    }
    return any;
}

int PluginChain::getLatencySamples() const
{
    // The plug-ins run one after another, so their delays add up: 64 and 128 samples give 192. A
    // bypassed one is skipped in process and delays nothing; a negative report counts as 0.
    int total = 0;
    for (const auto& s : slots)
        if (s.instance != nullptr && ! s.bypassed.load())
            total += juce::jmax (0, s.instance->getLatencySamples());
    return total;
}
} // namespace ks
