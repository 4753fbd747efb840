/*
 * Drives a PluginChain through its four slots: layout negotiation, audio processing, failures,
 * resets, moves, latency and saved state. The test's own thread plays the message thread,
 * installing and changing plug-ins, while process is called either in between or from a second
 * thread that stands for the audio thread. Small test bundles cover faults and layouts, and
 * processors defined here count calls or run hooks at chosen moments. What a test looks at is the
 * slot, with its flags and failure text, and the active entry, whose processor is null while the
 * plug-in is out of the running chain.
 */
#include <gtest/gtest.h>

#include "audio/PluginChain.h"
#include "support/TestPlugins.h"
#include "support/ProbeProcessor.h"
#include "support/SlowResetAmp.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
// The frames in a chunk, given both to setPlayConfig and to process so that the two agree.
constexpr int block = 256;

// Makes a chunk with constant left and right values, so that a gain or a mix can be read from a
// single sample. It has 16 channels because process works in place and a plug-in may need more
// than the signal has: KsEightChannel takes 8. How many channels carry signal is told to process
// separately.
juce::AudioBuffer<float> signal (float left, float right)
{
    juce::AudioBuffer<float> b (16, block);
    b.clear();
    for (int i = 0; i < block; ++i)
    {
        b.setSample (0, i, left);
        b.setSample (1, i, right);
    }
    return b;
}

// Loads a test bundle and hands it to the slot. A failed ASSERT leaves only this helper, and the
// calling test goes on with the slot unfilled.
void install (ks::PluginChain& chain, int slot, const juce::String& name, const juce::MemoryBlock& state = {})
{
    auto instance = ks::test::loadTestPlugin (name);
    ASSERT_NE (instance, nullptr) << name;
    // Taken before the call below, since the order in which arguments are evaluated is not fixed
    // and the instance might already have been moved away.
    const auto description = instance->getPluginDescription();
    chain.setSlotPlugin (slot, std::move (instance), description, state);
}

// The throwing bundle fails where its "Throw in" parameter says.
void throwIn (ks::PluginChain& chain, int slot, int where)
{
    // The parameter is set as a fraction of 6, so where 2 becomes 0.333. The tests use 1 for
    // prepareToPlay, 2 for reset, 3 for getStateInformation and 4 for setStateInformation.
    ASSERT_TRUE (ks::test::setTestParameter (*chain.getSlot (slot).instance, "Throw in", (float) where / 6.0f));
}

// A description with no bundle behind it, enough for placeholders and for processors built in the
// tests.
juce::PluginDescription named (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    return d;
}
} // namespace

TEST (PluginChain, EmptyOrBypassedSlotsPassTheSignalThrough)
{
    ks::PluginChain chain;
    chain.setPlayConfig (48000, block);
    auto b = signal (0.25f, -0.5f);
    EXPECT_EQ (chain.process (b, 2, block), 2);
    EXPECT_EQ (chain.process (b, 1, block), 1);
    EXPECT_EQ (b.getSample (0, 10), 0.25f);
    EXPECT_EQ (b.getSample (1, 10), -0.5f);

    // KsMono would hand back a single channel if it ran, so a result of 2 and an unchanged right
    // sample show that the bypass skips it.
    install (chain, 1, "KsMono");
    chain.getSlot (1).bypassed = true;
    EXPECT_EQ (chain.process (b, 2, block), 2);
    EXPECT_EQ (b.getSample (1, 10), -0.5f);
}

TEST (PluginChain, NegotiatesLayoutsForTheSignalThatReachesEachSlot)
{
    struct Case
    {
        // in and out are the negotiated main channel counts, total is the number of channels in
        // the active entry, and result is what process returns for the next stage. The total can
        // exceed both sides: KsEightChannel plays stereo in 8 channels.
        const char* bundle;
        bool stereoInput;
        int in, out, total, result;
        const char* label;
    };
    const Case cases[] {
        { "KsMonoToStereo", false, 1, 2, 2, 2, "M\xe2\x86\x92S" },
        { "KsGain", false, 1, 1, 2, 1, "MONO" },
        { "KsGain", true, 2, 2, 2, 2, "ST" },
        { "KsMono", true, 1, 1, 2, 1, "MONO" },
        { "KsEightChannel", true, 2, 2, 8, 2, "ST" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle);
        ks::PluginChain chain;
        chain.setStereoInput (c.stereoInput);
        chain.setPlayConfig (48000, block);
        install (chain, 0, c.bundle);

        const auto& slot = chain.getSlot (0);
        EXPECT_FALSE (slot.failed.load()) << slot.failureText;
        EXPECT_EQ (slot.in, c.in);
        EXPECT_EQ (slot.out, c.out);
        EXPECT_EQ (chain.getActiveEntry (0).total, c.total);
        // The label goes through fromUTF8 because one of them holds a character outside ASCII.
        EXPECT_EQ (slot.getChannelLabel(), juce::String::fromUTF8 (c.label));

        auto b = signal (0.5f, 0.25f);
        EXPECT_EQ (chain.process (b, c.stereoInput ? 2 : 1, block), c.result);
    }
}

TEST (PluginChain, StereoIntoAMonoPluginIsMixedDown)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    install (chain, 0, "KsMono");
    auto b = signal (0.5f, 0.25f);
    // The result is 1 because the signal stays mono after this slot. The sample below is the mean
    // of the two sides, (0.5 + 0.25) / 2 = 0.375, where a plain sum would give 0.75.
    ASSERT_EQ (chain.process (b, 2, block), 1);
    EXPECT_FLOAT_EQ (b.getSample (0, 100), 0.375f);
}

TEST (PluginChain, AThrowingProcessBlockSilencesItsChunkAndIsReportedOnce)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    install (chain, 0, "KsThrowProcess");
    install (chain, 1, "KsGain");

    auto b = signal (0.5f, 0.5f);
    // Slot 0 throws here. Its chunk is zeroed, so KsGain in slot 1 gets silence and not a
    // half-processed buffer.
    chain.process (b, 2, block);
    EXPECT_TRUE (chain.getSlot (0).failed.load());
    EXPECT_EQ (b.getSample (0, 0), 0.0f);

    // Later chunks skip the failed plug-in; the next one still plays.
    b = signal (0.5f, 0.5f);
    EXPECT_EQ (chain.process (b, 2, block), 2);
    EXPECT_FLOAT_EQ (b.getSample (0, 5), 0.5f);

    // takeNewFailures hands over the slots that failed since it was last asked, so the second call
    // comes back empty although the slot is still marked as failed.
    EXPECT_EQ (chain.takeNewFailures(), std::vector<int> { 0 });
    EXPECT_EQ (chain.getSlot (0).failureText, "processing audio");
    EXPECT_TRUE (chain.takeNewFailures().empty());
}

TEST (PluginChain, NonFiniteOutputIsZeroedAndTheSlotResetOnTheMessageThread)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    install (chain, 0, "KsNaN");

    auto b = signal (0.5f, 0.5f);
    chain.process (b, 2, block);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            ASSERT_EQ (b.getSample (ch, i), 0.0f);
    // Invalid samples set nonFinite and not failed: the plug-in can come back after a reset, while
    // a failed one stays out.
    EXPECT_TRUE (chain.getSlot (0).nonFinite.load());
    EXPECT_FALSE (chain.getSlot (0).failed.load());

    // Returns true when there was a slot to reset. The second call finds the flag cleared and has
    // nothing to do.
    EXPECT_TRUE (chain.resetBlownSlots());
    EXPECT_FALSE (chain.getSlot (0).nonFinite.load());
    EXPECT_EQ (chain.getSlot (0).resetCount, 1);
    EXPECT_FALSE (chain.resetBlownSlots());
}

TEST (PluginChain, AResetThatThrowsFailsTheSlotAndReleasesTheLock)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    install (chain, 0, "KsThrowing");
    install (chain, 1, "KsGain");
    throwIn (chain, 0, 2);

    // The audio thread saw invalid audio from slot 0.
    chain.getSlot (0).nonFinite = true;
    // Still true although the reset threw: the slot was dealt with, but it ends up failed instead
    // of playing again.
    EXPECT_TRUE (chain.resetBlownSlots());
    EXPECT_TRUE (chain.getSlot (0).failed.load());
    EXPECT_TRUE (chain.getSlot (0).failureText.contains ("KsThrowing fails in reset")) << chain.getSlot (0).failureText;

    // The lock is free again: the chain processes, and slot 1 still runs.
    EXPECT_TRUE (chain.getLock().tryEnter());
    chain.getLock().exit();
    // Only the slot that threw loses its processor; its neighbour keeps its place in the running
    // chain.
    EXPECT_EQ (chain.getActiveEntry (0).processor, nullptr);
    EXPECT_NE (chain.getActiveEntry (1).processor, nullptr);
    EXPECT_EQ (chain.takeNewFailures(), std::vector<int> { 0 });
}

TEST (PluginChain, GuardedCallsNameWhatThePluginWasDoing)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);

    install (chain, 0, "KsThrowing");
    // A successful read, which the chain remembers. It is what the slot falls back on once reading
    // starts to throw.
    const auto goodState = chain.getSlotState (0);
    ASSERT_GT (goodState.getSize(), 0u);

    throwIn (chain, 0, 3);
    const auto state = chain.getSlotState (0);
    // The text is built from what the chain was doing, followed by the exception's own message in
    // brackets.
    EXPECT_EQ (chain.getSlot (0).failureText, "saving its settings (KsThrowing fails in getStateInformation)");
    EXPECT_TRUE (chain.getSlot (0).failed.load());
    EXPECT_EQ (state, goodState);  // the last state it gave

    throwIn (chain, 0, 1);
    // A failed plug-in is not called again, so the flag is cleared by hand to let prepare reach it
    // and run into the next fault.
    chain.getSlot (0).failed = false;
    chain.prepare();
    EXPECT_EQ (chain.getSlot (0).failureText, "getting ready to play (KsThrowing fails in prepareToPlay)");
    EXPECT_EQ (chain.getActiveEntry (0).processor, nullptr);

    // A state that makes setStateInformation throw is kept, so the next save still records it.
    {
        auto instance = ks::test::loadTestPlugin ("KsThrowing");
        // Choice 4 throws only when settings are restored, so getStateInformation below still
        // works and yields a state to pass on.
        ASSERT_TRUE (ks::test::setTestParameter (*instance, "Throw in", 4.0f / 6.0f));
        juce::MemoryBlock throwingState;
        instance->getStateInformation (throwingState);
        const auto description = instance->getPluginDescription();
        chain.setSlotPlugin (2, std::move (instance), description, throwingState);
        EXPECT_EQ (chain.getSlot (2).failureText, "restoring its settings (KsThrowing fails in setStateInformation)");
        EXPECT_EQ (chain.getSlotState (2), throwingState);
    }

    // Slot 3 is empty, so there is nothing to call and the answer is false.
    EXPECT_FALSE (chain.callOnSlot (3, "opening its window", [] (juce::AudioProcessor&) {}));
}

TEST (PluginChain, MovingCarriesASlotAndShiftsTheOthers)
{
    struct Case
    {
        int from, to;
        const char* order;
    };
    // Moving 0 to 3 takes A out and closes the gap, giving BCDA, and is not a swap. Positions
    // outside the chain are clamped, so -5 to 9 equals 0 to 3, and a move onto itself changes
    // nothing.
    for (auto c : { Case { 0, 3, "BCDA" }, Case { 3, 0, "DABC" }, Case { -5, 9, "BCDA" }, Case { 2, 2, "ABCD" }, Case { 1, 2, "ACBD" } })
    {
        ks::PluginChain chain;
        for (int i = 0; i < 4; ++i)
            chain.setSlotPlaceholder (i, named (juce::String::charToString ((juce::juce_wchar) ('A' + i))), {});
        chain.getSlot (0).bypassed = true;

        // Placeholders are enough here: the move has to carry description and bypass even when no
        // plug-in is loaded.
        chain.moveSlot (c.from, c.to);
        juce::String order;
        for (int i = 0; i < 4; ++i)
            order += chain.getSlot (i).description.name;
        EXPECT_EQ (order, c.order) << c.from << " to " << c.to;
        // The bypass travels with the plug-in.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (chain.getSlot (i).bypassed.load(), chain.getSlot (i).description.name == "A");
    }
}

TEST (PluginChain, LatencyCountsLoadedUnbypassedSlots)
{
    ks::PluginChain chain;
    chain.setPlayConfig (48000, block);
    install (chain, 0, "KsLatency");
    install (chain, 2, "KsLatency");
    // Each KsLatency adds 64 samples, so two give 128. Bypassing one leaves 64, and removing the
    // other leaves only the bypassed slot and 0.
    EXPECT_EQ (chain.getLatencySamples(), 128);
    chain.getSlot (2).bypassed = true;
    EXPECT_EQ (chain.getLatencySamples(), 64);
    chain.removeSlot (0);
    EXPECT_EQ (chain.getLatencySamples(), 0);

    juce::PluginDescription d;
    d.pluginFormatName = "Built-in";
    // The badge is the format name in capitals, except that AudioUnit is shortened.
    EXPECT_EQ (ks::getFormatBadge (d), "BUILT-IN");
    d.pluginFormatName = "AudioUnit";
    EXPECT_EQ (ks::getFormatBadge (d), "AU");
    d.pluginFormatName = "VST3";
    EXPECT_EQ (ks::getFormatBadge (d), "VST3");
}

//======================================================================================================
namespace
{
// A plug-in of the tests' own: counts its processBlock calls (the count outlives the instance), can
// throw from processBlock, and runs a hook while its state is restored.
class Probe : public ks::test::ProbeProcessor
{
public:
    explicit Probe (std::shared_ptr<std::atomic<int>> counter, bool throws = false)
        : ProbeProcessor ("Probe"), calls (std::move (counter)), throwsInProcess (throws)
    {
    }

    // Hooks that run inside setStateInformation and prepareToPlay, on the thread that makes the
    // call. They let a test look at the chain, or process audio, in the middle of an installation.
    std::function<void()> onRestore, onPrepare;
    // A plain int, as it is written and read on the thread that prepares the plug-ins, unlike the
    // shared call count.
    int prepares = 0;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Counted before the throw, so a call that fails is counted too.
        ++*calls;
        if (throwsInProcess)
            throw std::runtime_error ("probe fails");
        // Halving makes it plain whether the probe ran: 0.5 comes out as 0.25.
        buffer.applyGain (0.5f);
    }
    void setStateInformation (const void*, int) override
    {
        // The check is needed because calling an empty std::function throws, and the chain would
        // take that for a failure of the plug-in.
        if (onRestore)
            onRestore();
    }
    void getStateInformation (juce::MemoryBlock& m) override { m.setSize (4, true); }

    void prepareToPlay (double, int) override
    {
        ++prepares;
        if (onPrepare)
            onPrepare();
    }
    bool isBusesLayoutSupported (const BusesLayout& l) const override
    {
        // Accepts a layout whose input and output sets are equal, so a probe never changes the
        // channel count.
        return l.getMainInputChannelSet() == l.getMainOutputChannelSet();
    }

private:
    // Shared with the test, which still reads it after the chain has destroyed the probe. It is
    // atomic because the audio thread may add to it meanwhile.
    std::shared_ptr<std::atomic<int>> calls;
    bool throwsInProcess;
};

std::shared_ptr<std::atomic<int>> counter() { return std::make_shared<std::atomic<int>> (0); }

// Uses a made-up description instead of asking the probe for one. Without a state there is nothing
// to restore.
void installProbe (ks::PluginChain& chain, int slot, std::unique_ptr<Probe> probe, const juce::MemoryBlock& state = {})
{
    chain.setSlotPlugin (slot, std::move (probe), named ("Probe"), state);
}
} // namespace

// While a slot that held a failed plug-in gets its new one (whose state takes a while to restore), the
// audio thread runs on: it must never call the plug-in that threw, and the new one must not inherit a
// failure.
TEST (PluginChain, AFailedPluginIsNeverCalledAgainWhileItsSlotIsRefilled)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    const auto failing = counter(), next = counter();
    installProbe (chain, 0, std::make_unique<Probe> (failing, true));

    auto b = signal (0.5f, 0.5f);
    chain.process (b, 2, block);
    ASSERT_TRUE (chain.getSlot (0).failed.load());
    const auto failedAfter = failing->load();  // a warm-up block when prepared, and the one that failed

    auto replacement = std::make_unique<Probe> (next);
    // Runs within installProbe on the same thread, so a chunk is processed at a known point: after
    // the old plug-in should be gone and before the new one is ready. No second thread or lucky
    // timing is needed.
    replacement->onRestore = [&] {
        auto during = signal (0.5f, 0.5f);
        chain.process (during, 2, block);  // the audio thread, mid-restore
    };
    juce::MemoryBlock state;
    // The bytes do not matter to the probe. There only has to be a state, as restoring it is what
    // sets off the hook.
    state.setSize (4, true);
    installProbe (chain, 0, std::move (replacement), state);

    EXPECT_EQ (failing->load(), failedAfter);
    EXPECT_FALSE (chain.getSlot (0).failed.load()) << chain.getSlot (0).failureText;
    // Read after the installation, because warming up may already have counted calls. Only the
    // difference of one is checked.
    const auto nextBefore = next->load();
    b = signal (0.5f, 0.5f);
    chain.process (b, 2, block);
    EXPECT_EQ (next->load(), nextBefore + 1);
    EXPECT_FLOAT_EQ (b.getSample (0, 3), 0.25f);
}

// Every operation that empties, replaces or moves a slot takes its old plug-in out before any flag
// changes: a bypassed or failed plug-in is never heard, with the audio thread running all along.
TEST (PluginChain, ABypassedOrFailedPluginIsNeverHeardWhileItsSlotChanges)
{
    // The six ways to change a slot, each run for a bypassed and for a failed plug-in, with a
    // fresh chain and audio thread for each pair.
    enum Op { remove, clear, placeholder, pending, replace, move };
    for (const bool failedNotBypassed : { false, true })
        for (const auto op : { remove, clear, placeholder, pending, replace, move })
        {
            SCOPED_TRACE (juce::String (failedNotBypassed ? "failed, op " : "bypassed, op ") + juce::String ((int) op));
            ks::PluginChain chain;
            chain.setStereoInput (true);
            chain.setPlayConfig (48000, block);
            std::atomic<bool> stop { false };
            // Processes without a pause, so that over 200 rounds chunks fall at many different
            // points of each operation. The buffer is not refilled, because this test looks at
            // call counts and not at samples.
            std::thread audio ([&] {
                auto buffer = signal (0.1f, 0.1f);
                while (! stop.load())
                    chain.process (buffer, 2, block);
            });

            // Counts calls of the plug-in that must stay silent. Once a round has set it to 0, a
            // later call means the audio thread reached a plug-in it should have skipped.
            const auto heard = counter();
            for (int round = 0; round < 200; ++round)
            {
                if (failedNotBypassed)
                {
                    installProbe (chain, 1, std::make_unique<Probe> (heard, true));
                    // Waits for the audio thread to run into the exception. The probe counts its
                    // call before it throws, so once the flag is up that call is already in the
                    // count and cannot arrive after the reset to 0.
                    while (! chain.getSlot (1).failed.load())
                        std::this_thread::yield();
                    heard->store (0);  // its warm-up block and the one call that failed
                }
                else
                {
                    // Set before the probe goes in, so the audio thread has no chance to run it
                    // unbypassed.
                    chain.getSlot (1).bypassed = true;
                    installProbe (chain, 1, std::make_unique<Probe> (heard));
                    heard->store (0);  // its warm-up block when it was prepared
                }

                switch (op)
                {
                    case remove: chain.removeSlot (1); break;
                    case clear: chain.clear(); break;
                    case placeholder: chain.setSlotPlaceholder (1, named ("Gone"), {}); break;
                    case pending: chain.setSlotPending (1, named ("Coming")); break;
                    // The replacement gets a counter of its own, since it may play and its calls
                    // must not be taken for the old plug-in's.
                    case replace: installProbe (chain, 1, std::make_unique<Probe> (counter())); break;
                    case move:
                        // First the flag has to travel with the plug-in, then the removal has to
                        // take it out of slot 3. That leaves slot 1 ready for the next round.
                        chain.moveSlot (1, 3);
                        chain.removeSlot (3);
                        break;
                }
                // Leaves only the loop over the rounds, so that the thread is still stopped and
                // joined below.
                if (heard->load() != 0)
                    break;
            }
            stop = true;
            // Joined before the chain goes out of scope, as the thread uses it. Destroying a
            // std::thread that is still joinable would end the program.
            audio.join();
            EXPECT_EQ (heard->load(), 0);
        }
}

// Replacing one slot's plug-in costs the others nothing: they are not prepared again, and the chain lock
// is free while the new plug-in gets ready, so the audio thread keeps running them.
TEST (PluginChain, ReplacingOneSlotLeavesTheOthersPlaying)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, block);
    auto first = std::make_unique<Probe> (counter());
    // The chain owns the probe from the next line on. The pointer stays good because slot 0 is
    // neither replaced nor emptied in this test.
    auto* firstProbe = first.get();
    installProbe (chain, 0, std::move (first));
    installProbe (chain, 3, std::make_unique<Probe> (counter()));
    ASSERT_EQ (firstProbe->prepares, 1);

    // Slots 1 and 2 are empty at first, and the second visit to slot 1 replaces a plug-in that is
    // already playing.
    for (const int slot : { 1, 2, 1 })
    {
        SCOPED_TRACE (slot);
        bool lockFree = false, othersActive = false;
        auto next = std::make_unique<Probe> (counter());
        next->onPrepare = [&] {
            // Tried from another thread, as the audio thread would do it: a lock that its holder
            // may enter twice would always look free from here. Waiting with get keeps the
            // captured variables alive until the answer is in.
            lockFree = std::async (std::launch::async, [&] {
                           if (! chain.getLock().tryEnter())
                               return false;
                           chain.getLock().exit();
                           return true;
                       }).get();
            // Looked at while the new plug-in is being prepared, which is when rebuilding the
            // whole list would show the others missing.
            othersActive = chain.getActiveEntry (0).processor != nullptr && chain.getActiveEntry (3).processor != nullptr;
        };
        auto* nextProbe = next.get();
        installProbe (chain, slot, std::move (next));
        // Its flags end with this pass; later prepares (the move below) must not write them.
        nextProbe->onPrepare = nullptr;
        EXPECT_TRUE (lockFree);
        EXPECT_TRUE (othersActive);
        EXPECT_NE (chain.getActiveEntry (slot).processor, nullptr);
    }
    EXPECT_EQ (firstProbe->prepares, 1);

    // A move prepares only the plug-ins whose place in the signal changed; a new play configuration
    // prepares them all.
    chain.moveSlot (3, 1);
    // Moving 3 to 1 shifts the plug-ins in 1 and 2 up by one. Slot 0 keeps its place in the
    // signal, so its count stays at 1.
    EXPECT_EQ (firstProbe->prepares, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NE (chain.getActiveEntry (i).processor, nullptr) << i;
    chain.setPlayConfig (96000, block);
    EXPECT_EQ (firstProbe->prepares, 2);
}

// A plug-in that resets slowly after invalid audio is out of the chain meanwhile: the audio thread runs
// on without waiting, and every chunk it cannot process is silent, never the input passed raw.
TEST (PluginChain, WhileAPluginResetsTheChunksFadeToSilenceInsteadOfPassingRaw)
{
    ks::PluginChain chain;
    chain.setStereoInput (true);
    chain.setPlayConfig (48000, 128);
    auto amp = std::make_unique<ks::test::SlowResetAmp>();
    // Kept to steer and watch the amp from both threads while the chain owns it.
    auto* ampPtr = amp.get();
    chain.setSlotPlugin (0, std::move (amp), named ("Amp"), {});

    constexpr float level = 0.5f;
    std::atomic<bool> stop { false };
    std::atomic<int> raw { 0 }, duringReset { 0 }, silentDuringReset { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> b (16, 128);
        while (! stop.load())
        {
            // Filled anew for each chunk because process overwrites the buffer. Otherwise one
            // silent chunk would make the later ones silent too, and input passed through raw
            // could no longer be told apart.
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b.getWritePointer (c), level, 128);
            // Sampled before the call and again after it, so that a chunk is counted only if the
            // reset was under way on both sides of it.
            const bool resetting = ampPtr->resetting.load();
            const auto channels = chain.process (b, 2, 128);
            raw += ks::test::isRawChunk (b, channels, 128, level) ? 1 : 0;
            if (resetting && ampPtr->resetting.load())
            {
                ++duringReset;
                // Not each chunk during a reset has to be silent, since the first may still carry
                // the fade. That is why the check below asks for more than 0 and not for equality
                // with duringReset.
                silentDuringReset += b.getMagnitude (0, 0, 128) == 0.0f ? 1 : 0;
            }
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        ampPtr->blowOnce = true;
        // The audio thread has to meet the invalid output first, or there would be nothing to
        // reset.
        while (! chain.getSlot (0).nonFinite.load())
            std::this_thread::yield();
        EXPECT_TRUE (chain.resetBlownSlots());
    }
    stop = true;
    audio.join();

    EXPECT_EQ (ampPtr->resets.load(), 3);
    EXPECT_EQ (raw.load(), 0);
    EXPECT_GT (duringReset.load(), 0);  // the audio thread never waited for the reset
    EXPECT_GT (silentDuringReset.load(), 0);
    // The amp is back in the list and no longer held, so the chain has left the state that
    // replaces its chunks with silence.
    EXPECT_NE (chain.getActiveEntry (0).processor, nullptr);
    EXPECT_FALSE (chain.getActiveEntry (0).held);

    // After the reset the amp plays again, faded back in from silence.
    juce::AudioBuffer<float> b (16, 128);
    // Gives the fade-in time to finish. The sample checked below is number 3 * 128 + 100 = 484 of
    // this run, and by then the full gain has to be reached.
    for (int i = 0; i < 4; ++i)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), level, 128);
        chain.process (b, 2, 128);
    }
    EXPECT_FLOAT_EQ (b.getSample (0, 100), level * ks::test::SlowResetAmp::gain);
}

// The plug-ins are prepared and warmed up on the message thread with a stopped play head of the chain's
// own; the engine's head, which only the audio thread may ask, is theirs once they are in the list.
TEST (PluginChain, WarmUpNeverAsksTheLivePlayHead)
{
    struct LiveHead final : juce::AudioPlayHead
    {
        // The thread that creates the head, here the one that installs and prepares. Questions
        // from it are counted apart from the total.
        std::thread::id owner = std::this_thread::get_id();
        mutable std::atomic<int> askedFromOwner { 0 }, asked { 0 };
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++asked;
            if (std::this_thread::get_id() == owner)
                ++askedFromOwner;
            PositionInfo info;
            // Says that it is playing, so a plug-in can tell this head from the stopped one used
            // for warming up.
            info.setIsPlaying (true);
            return info;
        }
    };
    struct Asking final : ks::test::ProbeProcessor
    {
        Asking() : ProbeProcessor ("Asking") {}
        std::atomic<int> stoppedAnswers { 0 };
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            // Counts only blocks that come with a head whose position is known and not playing. A
            // missing head or the live one adds nothing.
            if (auto* head = getPlayHead())
                if (auto position = head->getPosition(); position.hasValue() && ! position->getIsPlaying())
                    ++stoppedAnswers;
        }
    };

    LiveHead live;
    ks::PluginChain chain;
    chain.setPlayHead (&live);
    chain.setPlayConfig (48000, block);
    auto asking = std::make_unique<Asking>();
    auto* p = asking.get();
    chain.setSlotPlugin (0, std::move (asking), named ("Asking"), {});
    chain.setStereoInput (true);  // prepares it again
    chain.setPlayConfig (44100, block);

    EXPECT_EQ (live.askedFromOwner.load(), 0);
    // The installation, the change to stereo and the new play configuration each prepare the
    // plug-in, and each warm-up has to show it the stopped head at least once.
    EXPECT_GE (p->stoppedAnswers.load(), 3);
    EXPECT_EQ (p->getPlayHead(), &live);

    // A real second thread, so its id differs from the owner's. One chunk with one plug-in gives
    // exactly one question to the live head.
    std::thread ([&] {
        auto b = signal (0.1f, 0.1f);
        chain.process (b, 2, block);
    }).join();
    EXPECT_EQ (live.asked.load(), 1);
}

// A plug-in that failed is never asked for its state again: a save records the last state it gave or
// was given, and says that the plug-in could not be read. Nothing else calls it either.
TEST (PluginChain, AFailedPluginKeepsItsLastGoodStateAndIsNeverCalledAgain)
{
    struct Stateful final : ks::test::ProbeProcessor
    {
        Stateful() : ProbeProcessor ("Stateful") {}
        std::atomic<bool> throwInProcess { false };
        // Counts reads of the state, so the test can show that a save after the failure leaves the
        // plug-in alone.
        int stateReads = 0;
        juce::String value = "initial";
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            if (throwInProcess.load())
                throw std::runtime_error ("stateful fails");
        }
        void getStateInformation (juce::MemoryBlock& m) override
        {
            ++stateReads;
            // Stores the text's bytes without a terminator, which is why setStateInformation goes
            // by the size it is given.
            m.replaceAll (value.toRawUTF8(), value.getNumBytesAsUTF8());
        }
        void setStateInformation (const void* data, int size) override
        {
            value = juce::String::fromUTF8 ((const char*) data, size);
        }
    };
    auto text = [] (const juce::MemoryBlock& m) { return m.toString(); };

    struct Case
    {
        const char* given;   // the state the slot was restored with
        bool savedOnce;      // a save read the plug-in before it failed
        const char* kept;
    };
    // What is kept is the latest state the chain has seen. With a save before the failure that is
    // "tweaked"; without one the chain knows only the "restored" it was given, and the later
    // change is lost.
    for (const auto c : { Case { "restored", false, "restored" }, Case { "restored", true, "tweaked" },
                          Case { "", true, "tweaked" }, Case { "", false, "" } })
    {
        SCOPED_TRACE (juce::String (c.given) + (c.savedOnce ? ", saved once" : ""));
        ks::PluginChain chain;
        chain.setStereoInput (true);
        chain.setPlayConfig (48000, block);
        auto instance = std::make_unique<Stateful>();
        auto* p = instance.get();
        juce::MemoryBlock given;
        given.append (c.given, std::strlen (c.given));
        chain.setSlotPlugin (0, std::move (instance), named ("Stateful"), given);
        // Changed behind the chain's back, as a user turning a knob would. The chain learns of it
        // only by reading the state.
        p->value = "tweaked";
        if (c.savedOnce)
        {
            // This read both returns the live value and becomes the state that is kept in case of
            // a failure.
            EXPECT_EQ (text (chain.getSlotState (0)), "tweaked");
            EXPECT_FALSE (chain.getSlot (0).stateUnread);
        }

        p->throwInProcess = true;
        auto b = signal (0.1f, 0.1f);
        chain.process (b, 2, block);
        ASSERT_TRUE (chain.getSlot (0).failed.load());

        // The starting point for the check below, as the installation or the earlier save may
        // already have read the state.
        const auto reads = p->stateReads;
        EXPECT_EQ (text (chain.getSlotState (0)), c.kept);
        // Asked twice because the kept state must survive being handed out: a second save has to
        // record the same.
        EXPECT_EQ (text (chain.getSlotState (0)), c.kept);
        EXPECT_TRUE (chain.getSlot (0).stateUnread);
        EXPECT_EQ (p->stateReads, reads);
        bool called = false;
        // Refused for a plug-in that is loaded but has failed, just as for an empty slot, and the
        // function passed in does not run.
        EXPECT_FALSE (chain.callOnSlot (0, "changing its preset", [&] (juce::AudioProcessor&) { called = true; }));
        EXPECT_FALSE (called);
        chain.getSlot (0).nonFinite = true;
        chain.resetBlownSlots();
    }
}
