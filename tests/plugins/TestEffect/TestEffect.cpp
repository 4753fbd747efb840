// One effect source for the test bundles; KS_VARIANT picks the buses and the misbehaviour of each.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// Plain numbers, because the preprocessor can compare only integers. None is 0, the value an
// undefined name has in an #if, so a variant cannot match by a missing definition.
#define KS_VARIANT_GAIN 1
#define KS_VARIANT_MONO 2
#define KS_VARIANT_MONO_TO_STEREO 3
#define KS_VARIANT_EIGHT_CHANNEL 4
#define KS_VARIANT_LATENCY 5
#define KS_VARIANT_PROGRAMS 6
#define KS_VARIANT_MANY_PROGRAMS 7
#define KS_VARIANT_THROW_PROCESS 8
#define KS_VARIANT_NAN 9
#define KS_VARIANT_THROWING 10
#define KS_VARIANT_CRASH 11
#define KS_VARIANT_HANG 12
#define KS_VARIANT_CRASH_PROCESS 13
#define KS_VARIANT_STALL 14
#define KS_VARIANT_SPIN 15

#ifndef KS_VARIANT
 #error "KS_VARIANT must name the bundle's variant"
#endif

namespace
{
// Both the latency told to the host and the length of the delay line come from this value, so the
// two cannot drift apart.
constexpr int delaySamples = 64;

// Where the throwing variant fails, chosen by its "throwIn" parameter.
enum class ThrowIn
{
    nothing,
    prepareToPlay,
    reset,
    getStateInformation,
    setStateInformation,
    createEditor,
    setCurrentProgram
};

// The order must match ThrowIn, since failIf compares the index of the choice with the value of
// the enum: choosing "reset" gives 2, and ThrowIn::reset is 2.
const juce::StringArray throwInChoices { "nothing",
                                         "prepareToPlay",
                                         "reset",
                                         "getStateInformation",
                                         "setStateInformation",
                                         "createEditor",
                                         "setCurrentProgram" };

juce::AudioProcessorValueTreeState::ParameterLayout makeParameters()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain",
                                                             juce::NormalisableRange<float> (0.0f, 2.0f), 1.0f));
#if KS_VARIANT == KS_VARIANT_THROWING
    // The default is index 0, "nothing", so the plug-in can be scanned and created normally before
    // a failure is chosen.
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "throwIn", 1 }, "Throw in",
                                                              throwInChoices, 0));
#endif
    return layout;
}

[[maybe_unused]] juce::StringArray programNames()
{
#if KS_VARIANT == KS_VARIANT_PROGRAMS
    return { "Clean: Bright", "Clean: Warm", "Drive: Crunch" };
#elif KS_VARIANT == KS_VARIANT_MANY_PROGRAMS
    juce::StringArray names;
    // Sixty programs with empty names: the count is real, but there is no name to show.
    for (int i = 0; i < 60; ++i)
        names.add ({});
    return names;
#elif KS_VARIANT == KS_VARIANT_THROWING
    // Two programs, so that the host has a program to change to.
    return { "First", "Second" };
#else
    // With no names, getNumPrograms still reports one program.
    return {};
#endif
}
#if KS_VARIANT == KS_VARIANT_CRASH || KS_VARIANT == KS_VARIANT_HANG
// Misbehaves as soon as the host loads the module, so that both a scan and a creation (even from a
// description that names only the file) run into it.
const int misbehaveOnLoad = []
{
 #if KS_VARIANT == KS_VARIANT_CRASH
    // This runs while the module's static objects are initialised, before the host can call
    // anything in it.
    std::raise (SIGSEGV);
 #else
    std::fputs ("KsHang: hanging\n", stderr);
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
 #endif
    return 0;
}();
#endif

// The stalling variant never returns from the call that KS_STALL_IN names ("prepareToPlay" or
// "setStateInformation"); without it, it behaves like KsGain, so that scans and other hosts see nothing.
[[maybe_unused]] void stallIf ([[maybe_unused]] const char* where)
{
#if KS_VARIANT == KS_VARIANT_STALL
    // Read at each call, so the variable counts as it stands when the host makes the call, not
    // when it loads the module.
    const char* chosen = std::getenv ("KS_STALL_IN");
    if (chosen == nullptr || std::strcmp (chosen, where) != 0)
        return;
    std::fprintf (stderr, "KsStall: hanging in %s\n", where);
    // The message has to be out before the endless loop, as the process can then only be ended
    // from outside.
    std::fflush (stderr);
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
#endif
}
} // namespace

class TestEffect final : public juce::AudioProcessor
{
public:
    TestEffect()
        : juce::AudioProcessor (makeBuses()),
          state (*this, nullptr, "STATE", makeParameters())
    {
        // The pointer belongs to state and stays valid as long as state does. It lets processBlock
        // read the value without looking the parameter up by name.
        gain = state.getRawParameterValue ("gain");
#if KS_VARIANT == KS_VARIANT_THROWING
        throwIn = state.getRawParameterValue ("throwIn");
#endif
#if KS_VARIANT == KS_VARIANT_LATENCY
        setLatencySamples (delaySamples);
#endif
    }

    const juce::String getName() const override { return JucePlugin_Name; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        const auto in = layout.getMainInputChannels();
        const auto out = layout.getMainOutputChannels();
#if KS_VARIANT == KS_VARIANT_MONO
        return in == 1 && out == 1;
#elif KS_VARIANT == KS_VARIANT_MONO_TO_STEREO
        return in == 1 && out == 2;
#elif KS_VARIANT == KS_VARIANT_EIGHT_CHANNEL
        // Only the count matters here, so another layout with eight channels passes as well as the
        // default 7.1.
        return in == 8 && out == 8;
#else
        // Mono works as well as the default stereo, as long as both sides match; a disabled main
        // bus has no channels and is refused.
        return in == out && (in == 1 || in == 2);
#endif
    }

    void prepareToPlay (double rate, [[maybe_unused]] int block) override
    {
        // The spinning variant divides by this rate, so zero or a negative value is replaced. It
        // is set before the calls below, which may throw or never return.
        preparedRate = rate > 0.0 ? rate : 48000.0;
        failIf (ThrowIn::prepareToPlay, "prepareToPlay");
        stallIf ("prepareToPlay");
#if KS_VARIANT == KS_VARIANT_LATENCY
        // One slot for each sample of latency in each output channel. The line is cleared, so the
        // first 64 samples that come out are silence and not leftovers from an earlier run.
        delay.setSize (getTotalNumOutputChannels(), delaySamples);
        delay.clear();
        delayPos = 0;
#endif
    }

    void releaseResources() override {}

    void reset() override { failIf (ThrowIn::reset, "reset"); }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto numIn = getTotalNumInputChannels();
        const auto numOut = getTotalNumOutputChannels();
        const auto n = buffer.getNumSamples();

#if KS_VARIANT == KS_VARIANT_THROW_PROCESS
        throw std::runtime_error ("KsThrowProcess fails in processBlock");
#elif KS_VARIANT == KS_VARIANT_CRASH_PROCESS
        // A write through a bad pointer in the plug-in's own code.
        *reinterpret_cast<volatile int*> ((std::uintptr_t) n * 0 + 0x10) = n;
#elif KS_VARIANT == KS_VARIANT_SPIN
        // Busy for one and a half blocks: the device misses its deadline every time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (1.5 * n / preparedRate);
        // Polls the clock instead of sleeping, so the audio thread really uses the processor. With
        // 480 samples at 48000 Hz the block lasts 10 ms and the loop 15 ms; the normal processing
        // follows after it.
        while (std::chrono::steady_clock::now() < until) {}
#elif KS_VARIANT == KS_VARIANT_NAN
        const auto nan = std::numeric_limits<float>::quiet_NaN();
        for (int ch = 0; ch < numOut; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), nan, n);
        // Returns before the gain step, so the NaN fill replaces the audio and the parameter has
        // no part in it.
        return;
#endif

        // Mono into stereo: the one input channel feeds both outputs.
        if (numIn == 1)
            for (int ch = 1; ch < numOut; ++ch)
                buffer.copyFrom (ch, 0, buffer, 0, 0, n);
        else
            for (int ch = numIn; ch < numOut; ++ch)
                buffer.clear (ch, 0, n);

        // The gain is read once for each block, so a change takes effect as a step at the next
        // block.
        buffer.applyGain (gain->load());

#if KS_VARIANT == KS_VARIANT_LATENCY
        // A true 64-sample delay, so that the reported latency is the real one.
        for (int i = 0; i < n; ++i)
        {
            for (int ch = 0; ch < numOut; ++ch)
            {
                auto* s = buffer.getWritePointer (ch);
                auto* d = delay.getWritePointer (ch);
                // The swap puts the new sample into the slot and takes out the one stored there 64
                // samples earlier. Sample 0 goes into slot 0, and at sample 64 the position is
                // back at 0 and it comes out.
                std::swap (s[i], d[delayPos]);
            }
            // Moves on only after all channels are done, because they share one position. It
            // carries over to the next block, so blocks need not be multiples of 64.
            delayPos = (delayPos + 1) % delaySamples;
        }
#endif
    }

    bool hasEditor() const override { return true; }

    juce::AudioProcessorEditor* createEditor() override
    {
        // Fails before the editor is allocated, so a throw leaves nothing behind.
        failIf (ThrowIn::createEditor, "createEditor");
        return new juce::GenericAudioProcessorEditor (*this);
    }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    // A host expects at least one program, so a variant without names reports 1.
    int getNumPrograms() override { return std::max (1, programNames().size()); }
    int getCurrentProgram() override { return currentProgram; }

    void setCurrentProgram (int index) override
    {
        failIf (ThrowIn::setCurrentProgram, "setCurrentProgram");
        // Reached only if failIf did not throw, so a failed change keeps the old program. The
        // index is clamped: with three programs, 7 becomes 2 and -1 becomes 0.
        currentProgram = juce::jlimit (0, getNumPrograms() - 1, index);
    }

    // StringArray gives an empty string for an index outside its range, which also covers the
    // single program of the variants without names.
    const juce::String getProgramName (int index) override { return programNames()[index]; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& dest) override
    {
        failIf (ThrowIn::getStateInformation, "getStateInformation");
        auto tree = state.copyState();
        // The program is not a parameter, so it travels as an extra property. It is set on the
        // copy, which leaves the live state as it was.
        tree.setProperty ("program", currentProgram, nullptr);
        if (auto xml = tree.createXml())
            copyXmlToBinary (*xml, dest);
    }

    void setStateInformation (const void* data, int size) override
    {
        failIf (ThrowIn::setStateInformation, "setStateInformation");
        stallIf ("setStateInformation");
        // Data that is not in the format written by copyXmlToBinary gives no XML, and the current
        // state then stays unchanged.
        if (auto xml = getXmlFromBinary (data, size))
        {
            auto tree = juce::ValueTree::fromXml (*xml);
            // The root must have the type of the live state, "STATE"; a tree of another type is
            // ignored.
            if (tree.hasType (state.state.getType()))
            {
                // A state without this property selects program 0.
                currentProgram = tree.getProperty ("program", 0);
                state.replaceState (tree);
            }
        }
    }

private:
    // Static because it runs to build the base class, before any member of this object exists.
    static BusesProperties makeBuses()
    {
#if KS_VARIANT == KS_VARIANT_MONO
        const auto in = juce::AudioChannelSet::mono();
        const auto out = juce::AudioChannelSet::mono();
#elif KS_VARIANT == KS_VARIANT_MONO_TO_STEREO
        const auto in = juce::AudioChannelSet::mono();
        const auto out = juce::AudioChannelSet::stereo();
#elif KS_VARIANT == KS_VARIANT_EIGHT_CHANNEL
        // 7.1 has eight channels, which is the count isBusesLayoutSupported asks for in this
        // variant.
        const auto in = juce::AudioChannelSet::create7point1();
        const auto out = juce::AudioChannelSet::create7point1();
#else
        const auto in = juce::AudioChannelSet::stereo();
        const auto out = juce::AudioChannelSet::stereo();
#endif
        return BusesProperties().withInput ("Input", in, true).withOutput ("Output", out, true);
    }

    void failIf ([[maybe_unused]] ThrowIn where, [[maybe_unused]] const char* what) const
    {
#if KS_VARIANT == KS_VARIANT_THROWING
        // A choice parameter holds its index as a float, so it is rounded before it is compared
        // with the enum value. In the other variants the body is empty and the call does nothing.
        if (juce::roundToInt (throwIn->load()) == static_cast<int> (where))
            throw std::runtime_error (std::string ("KsThrowing fails in ") + what);
#endif
    }

    juce::AudioProcessorValueTreeState state;
    std::atomic<float>* gain = nullptr;
    double preparedRate = 48000.0;
    [[maybe_unused]] std::atomic<float>* throwIn = nullptr;
    int currentProgram = 0;
#if KS_VARIANT == KS_VARIANT_LATENCY
    juce::AudioBuffer<float> delay;
    int delayPos = 0;
#endif
};

// The plug-in wrapper calls this for each new instance and takes ownership of the returned object.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestEffect();
}
