#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ks
{
// The four plug-in slots the instrument runs through. The audio thread runs only process(), which reads
// an immutable list of the running plug-ins that the owning thread swaps in whole; it never locks and
// never misses the list. Every other operation runs on the thread that owns the chain. Every call into a
// hosted plug-in is guarded: a plug-in that throws is switched off instead of taking the application
// down, and a failed one is never called again except to release it.
class PluginChain
{
public:
    static constexpr int numSlots = 4;

    struct Slot
    {
        std::unique_ptr<juce::AudioProcessor> instance;
        juce::PluginDescription description;
        juce::MemoryBlock savedState;
        // The state last read from or restored into the running instance: what a save records once the
        // instance has failed.
        juce::MemoryBlock lastGoodState;
        // The last getSlotState could not ask the plug-in (it had failed) and returned a kept state.
        bool stateUnread = false;
        bool notLoaded = false;
        bool pending = false;
        juce::String loadError;
        std::atomic<bool> bypassed { false };
        std::atomic<bool> nonFinite { false };
        std::atomic<bool> failed { false };
        juce::String failureText;
        bool failureReported = false;
        int resetCount = 0;
        int in = 2;
        int out = 2;

        // Marks the slot failed with "context (detail)"; returns whether it had failed before.
        bool fail (const juce::String& context, const juce::String& detail);

        juce::String getChannelLabel() const;
    };

    struct ActiveEntry
    {
        juce::AudioProcessor* processor = nullptr;
        std::atomic<bool>* bypassed = nullptr;
        std::atomic<bool>* nonFinite = nullptr;
        std::atomic<bool>* failed = nullptr;
        int in = 2;
        int out = 2;
        int total = 2;
        // The plug-in is part of the sound but cannot run just now (it is being reset or prepared
        // again): the chain fades to silence rather than let the signal through without it.
        bool held = false;
    };

    PluginChain();
    ~PluginChain();

    // Prepares every loaded plug-in again and rebuilds the active list.
    void prepare();
    // Empties the active list; the next prepare brings every plug-in back prepared afresh.
    void suspend();
    void setPlayConfig (double rate, int block);
    void setStereoInput (bool stereo);
    void setPlayHead (juce::AudioPlayHead* head);

    // Audio thread: runs the active plug-ins over the first channels of the buffer; returns the
    // channel count of the result (1 or 2).
    int process (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

    void setSlotPlugin (int slot, std::unique_ptr<juce::AudioProcessor> instance,
                        const juce::PluginDescription& description, const juce::MemoryBlock& state);
    void setSlotPlaceholder (int slot, const juce::PluginDescription& description, const juce::MemoryBlock& state);
    void setSlotPending (int slot, const juce::PluginDescription& description);
    void removeSlot (int slot);
    void clear();
    void moveSlot (int from, int to);
    void swapSlots (int a, int b);

    bool callOnSlot (int slot, const juce::String& context, const std::function<void (juce::AudioProcessor&)>& fn);

    juce::MemoryBlock getSlotState (int slot);
    std::vector<int> takeNewFailures();
    bool resetBlownSlots();
    int getLatencySamples() const;

    Slot& getSlot (int slot) { return slots[(size_t) slot]; }
    const Slot& getSlot (int slot) const { return slots[(size_t) slot]; }
    // The entry the audio thread runs now; any thread.
    ActiveEntry getActiveEntry (int slot) const noexcept;
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    bool isStereoInput() const noexcept { return stereoInput; }
    juce::CriticalSection& getLock() noexcept { return lock; }

    // Message thread: called with each instance just before the chain deletes it, and after it is gone.
    // Not called by the destructor.
    std::function<void (juce::AudioProcessor&)> onInstanceDeleting;
    std::function<void()> onInstancesDeleted;

private:
    // How a slot's instance was last prepared; a slot whose instance and place in the signal are
    // unchanged keeps running while its neighbours change.
    struct Prepared
    {
        const juce::AudioProcessor* processor = nullptr;
        bool monoFirst = false;
        int in = 2, out = 2, total = 2;
    };

    // What the audio thread reads: replaced whole, never changed once published.
    struct ActiveList
    {
        std::array<ActiveEntry, numSlots> entries;
        int smoothLength = 192;  // samples of a fade around a chunk the chain cannot process
    };

    // The plug-ins see this while they are prepared and warmed up on the owning thread, so that they
    // never ask the engine's play head from there.
    struct StoppedPlayHead final : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override;
    };

    class ReadScope;

    // Prepares the slots that need it (all when everything is set), one at a time: each is out of the
    // active list only while it is prepared, so the others play on.
    void rebuild (bool everything);
    void setActive (size_t slot, const ActiveEntry& entry);
    // Hands `active` to the audio thread and frees the list it replaces once no reader holds that.
    void publish();
    void warmUp (juce::AudioProcessor& p);
    int runEntries (const ActiveList& list, juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;
    std::unique_ptr<juce::AudioProcessor> takeInstance (int slot);
    void resetSlotFields (Slot& s);
    void deactivate (juce::AudioProcessor* processor);
    void deactivateSlot (int slot);
    void destroy (std::unique_ptr<juce::AudioProcessor> instance);

    std::array<Slot, numSlots> slots;
    // The owning thread's copy of the list last published.
    std::array<ActiveEntry, numSlots> active;
    std::atomic<ActiveList*> published { nullptr };
    // Readers count themselves on the side of the generation they entered in; a publish moves the
    // generation on and waits for the old side to empty.
    std::atomic<unsigned> generation { 0 };
    mutable std::atomic<int> readers[2] {};
    std::array<Prepared, numSlots> prepared;
    juce::CriticalSection lock;
    juce::MidiBuffer midi;
    bool stereoInput = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    juce::AudioPlayHead* playHead = nullptr;
    StoppedPlayHead stoppedPlayHead;
    // The audio thread's fade around chunks it cannot process.
    float lastOut[2] {}, tailValue[2] {}, tailStep[2] {};
    int tailLeft = 0;
    float resumeGain = 1.0f;
    bool missedLast = false;
    // The message thread's block for a plug-in's first run after preparing.
    juce::AudioBuffer<float> warmUpBuffer;
    juce::MidiBuffer warmUpMidi;

    JUCE_DECLARE_NON_COPYABLE (PluginChain)
};

juce::String getFormatBadge (const juce::PluginDescription& description);
bool trySetBusLayout (juce::AudioProcessor& processor, int inputChannels, int outputChannels);
juce::AudioChannelSet makeChannelSet (int channels);
} // namespace ks
