// Every test bundle is built and behaves as designed in a real VST3 host: the framework's VST3 format,
// as the application hosts plug-ins. Bundles that crash or hang are watched from a child process.

#include "HostingSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
using ks::test::testBundle;

// One expected plug-in type. A scan result must match the entry at the same position, so the order
// inside a bundle's list counts as much as the values. The channel counts are those of the default
// layout, before any host asks for another.
struct Expected
{
    juce::String name;
    bool instrument;
    int ins, outs;
};

// The healthy bundles and what a scan finds in each.
const std::map<juce::String, std::vector<Expected>> healthyBundles {
    { "KsGain", { { "KsGain", false, 2, 2 } } },
    { "KsMono", { { "KsMono", false, 1, 1 } } },
    { "KsMonoToStereo", { { "KsMonoToStereo", false, 1, 2 } } },
    { "KsEightChannel", { { "KsEightChannel", false, 8, 8 } } },
    { "KsLatency", { { "KsLatency", false, 2, 2 } } },
    { "KsPrograms", { { "KsPrograms", false, 2, 2 } } },
    { "KsManyPrograms", { { "KsManyPrograms", false, 2, 2 } } },
    { "KsThrowProcess", { { "KsThrowProcess", false, 2, 2 } } },
    { "KsNaN", { { "KsNaN", false, 2, 2 } } },
    { "KsThrowing", { { "KsThrowing", false, 2, 2 } } },
    { "KsStall", { { "KsStall", false, 2, 2 } } },
    { "KsSynth", { { "KsSynth", true, 0, 2 } } },
    { "KsSdkMulti",
      { { "KsSdk Pass", false, 2, 2 }, { "KsSdk Half", false, 2, 2 }, { "KsSdk Synth", true, 0, 2 } } },
};

// Shared tools for tests that load bundles into the test process itself. A crash or a hang here
// would take the whole run with it, so KsCrash and KsHang stay out of this fixture and are run
// through child processes further down.
class TestBundles : public ::testing::Test
{
protected:
    // Asks the format for the types in one bundle and copies the descriptions out, because the
    // OwnedArray deletes its own when the method returns. A bundle in which nothing is found gives
    // an empty vector, not a failure.
    std::vector<juce::PluginDescription> scan (const juce::String& bundle)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, testBundle (bundle).getFullPathName());
        std::vector<juce::PluginDescription> result;
        for (auto* d : found)
            result.push_back (*d);
        return result;
    }

    // Scans the bundle afresh, then creates the type at `index` in scan order, set up for 48 kHz
    // and blocks of 256. An index past the last type returns null without recording a failure,
    // while a failed creation records one and returns null as well. Either way the test goes on,
    // so callers assert on the pointer before using it.
    std::unique_ptr<juce::AudioPluginInstance> create (const juce::String& bundle, int index = 0)
    {
        const auto types = scan (bundle);
        if (index >= static_cast<int> (types.size()))
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription (types[static_cast<size_t> (index)], 48000.0, 256, error);
        EXPECT_NE (instance, nullptr) << bundle << ": " << error;
        return instance;
    }

    // One block through the plug-in, every input channel holding `value`; returns the buffer.
    static juce::AudioBuffer<float> process (juce::AudioPluginInstance& p, float value, int n = 256)
    {
        // processBlock works in place, so the buffer needs room for the larger side.
        // KsMonoToStereo gets max (1, 2) = 2 channels: channel 0 holds `value` and channel 1
        // starts silent. KsSynth, with no inputs, gets two silent channels.
        juce::AudioBuffer<float> buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), n);
        buffer.clear();
        for (int ch = 0; ch < p.getTotalNumInputChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, n);
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        return buffer;
    }

    // Finds a parameter by its displayed name, cut to 64 characters, and returns the first match
    // or null. The pointer belongs to the plug-in and is valid only as long as the instance is.
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == name)
                return param;
        return nullptr;
    }

    // Google Test builds a new fixture for each test, so each has its own format object. Instances
    // are locals of the test bodies and are therefore gone before it is destroyed.
    juce::VST3PluginFormat format;
};

TEST_F (TestBundles, ScanFindsEveryHealthyBundlesTypes)
{
    for (const auto& [bundle, expected] : healthyBundles)
    {
        SCOPED_TRACE (bundle.toStdString());
        // Checked before the scan so that a bundle that was not built shows up as a missing binary
        // rather than as an empty scan. The path is that of a 64-bit x86 Linux build.
        ASSERT_TRUE (testBundle (bundle).getChildFile ("Contents/x86_64-linux/" + bundle + ".so").existsAsFile());
        const auto types = scan (bundle);
        // Has to be fatal: the loop below indexes `expected` by the number of scanned types and
        // would read past its end if the scan found more.
        ASSERT_EQ (types.size(), expected.size());
        for (size_t i = 0; i < types.size(); ++i)
        {
            EXPECT_EQ (types[i].name, expected[i].name);
            EXPECT_EQ (types[i].pluginFormatName, "VST3");
            EXPECT_EQ (types[i].manufacturerName, "Kestrolin Tests");
            EXPECT_EQ (types[i].isInstrument, expected[i].instrument);
            EXPECT_EQ (types[i].numInputChannels, expected[i].ins);
            EXPECT_EQ (types[i].numOutputChannels, expected[i].outs);
            EXPECT_EQ (types[i].fileOrIdentifier, testBundle (bundle).getFullPathName());
        }
    }
}

// Goes by the position in the expected list, which create() uses as the index into a new scan. For
// KsSdkMulti that means three separate instances, 0 to 2, each checked against its own entry.
TEST_F (TestBundles, EveryHealthyTypeIsCreatedAndPrepared)
{
    for (const auto& [bundle, expected] : healthyBundles)
    {
        for (size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ((bundle + " / " + expected[i].name).toStdString());
            auto p = create (bundle, static_cast<int> (i));
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getName(), expected[i].name);
            EXPECT_EQ (p->getTotalNumInputChannels(), expected[i].ins);
            EXPECT_EQ (p->getTotalNumOutputChannels(), expected[i].outs);
            // These two are still created and checked for name and channels, but not run: one
            // throws from its process call and the other puts out NaN, which would fail the finite
            // check. MisbehavingAudioIsAsDesigned covers them.
            if (bundle != "KsThrowProcess" && bundle != "KsNaN")
            {
                p->prepareToPlay (48000.0, 256);
                const auto out = process (*p, 0.25f);
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    for (int s = 0; s < out.getNumSamples(); ++s)
                        ASSERT_TRUE (std::isfinite (out.getSample (ch, s)));
                p->releaseResources();
            }
        }
    }
}

TEST_F (TestBundles, GainPassesCleanlyAndFollowsItsParameter)
{
    auto p = create ("KsGain");
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    // Nothing has touched the parameter yet, so this also fixes the default gain at unity: 0.5 in,
    // 0.5 out.
    auto out = process (*p, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_FLOAT_EQ (out.getSample (ch, 100), 0.5f);

    auto* gain = parameterNamed (*p, "Gain");
    ASSERT_NE (gain, nullptr);
    // Host values are normalised to 0..1, so 0.25 over a range of 0..2 is a gain of 0.5, and an
    // input of 0.5 comes out as 0.25. The check at sample 100 needs the change to be in force by
    // then in the very next block.
    gain->setValueNotifyingHost (0.25f); // 0.5 of the 0..2 range
    out = process (*p, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (out.getSample (ch, 100), 0.25f, 1e-5f);

    // Its state survives a round trip.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    // A second instance starts at the default gain, so finding 0.25 there can only come from the
    // restored state.
    auto q = create ("KsGain");
    ASSERT_NE (q, nullptr);
    q->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    EXPECT_NEAR (parameterNamed (*q, "Gain")->getValue(), 0.25f, 1e-4f);
}

TEST_F (TestBundles, LayoutsAreOnlyTheDesignedOnes)
{
    using Set = juce::AudioChannelSet;
    // One layout request: a single input bus and a single output bus, and whether the plug-in
    // should agree to it.
    struct Case
    {
        juce::String bundle;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { "KsGain", Set::stereo(), Set::stereo(), true },
        { "KsMono", Set::mono(), Set::mono(), true },
        { "KsMono", Set::stereo(), Set::stereo(), false },
        { "KsMono", Set::mono(), Set::stereo(), false },
        { "KsMonoToStereo", Set::mono(), Set::stereo(), true },
        { "KsMonoToStereo", Set::mono(), Set::mono(), false },
        { "KsMonoToStereo", Set::stereo(), Set::stereo(), false },
        { "KsEightChannel", Set::mono(), Set::stereo(), false },
        { "KsEightChannel", Set::mono(), Set::mono(), false },
        { "KsEightChannel", Set::stereo(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.bundle + " " + c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        // A new instance for each case, so that a layout accepted earlier cannot influence the
        // next answer.
        auto p = create (c.bundle);
        ASSERT_NE (p, nullptr);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p->setBusesLayout (layout), c.accepted);
    }

    // Mono into stereo feeds both outputs.
    auto p = create ("KsMonoToStereo");
    p->prepareToPlay (48000.0, 256);
    // Only channel 0 is filled with 0.5 and channel 1 goes in silent, so 0.5 on channel 1 shows
    // that the plug-in itself copied the mono input across.
    const auto out = process (*p, 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.5f);
}

// Compares the reported latency with the measured one. A single impulse goes in at sample 0 and
// has to come out at sample 64 with its full height, while sample 0 must be silent. The delay is
// shorter than the block of 256, so one call is enough to see it.
TEST_F (TestBundles, LatencyIsReportedAndReal)
{
    auto p = create ("KsLatency");
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    EXPECT_EQ (p->getLatencySamples(), 64);

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 64), 1.0f);
}

TEST_F (TestBundles, ProgramsAreListed)
{
    auto named = create ("KsPrograms");
    ASSERT_NE (named, nullptr);
    ASSERT_EQ (named->getNumPrograms(), 3);
    EXPECT_EQ (named->getProgramName (0), "Clean: Bright");
    EXPECT_EQ (named->getProgramName (1), "Clean: Warm");
    EXPECT_EQ (named->getProgramName (2), "Drive: Crunch");
    // Program indices start at 0, so 2 is the last of the three and differs from the first, which
    // a plug-in that ignored the call might well report.
    named->setCurrentProgram (2);
    EXPECT_EQ (named->getCurrentProgram(), 2);

    auto many = create ("KsManyPrograms");
    ASSERT_NE (many, nullptr);
    EXPECT_EQ (many->getNumPrograms(), 60);
}

TEST_F (TestBundles, MisbehavingAudioIsAsDesigned)
{
    auto thrower = create ("KsThrowProcess");
    ASSERT_NE (thrower, nullptr);
    thrower->prepareToPlay (48000.0, 256);
    // The exception has to travel from the bundle through the host's processBlock up to the test.
    // If the host layer swallowed it, this would fail.
    EXPECT_ANY_THROW (process (*thrower, 0.5f));

    auto nan = create ("KsNaN");
    ASSERT_NE (nan, nullptr);
    nan->prepareToPlay (48000.0, 256);
    const auto out = process (*nan, 0.5f);
    // The first sample of the first channel and the last sample of the second stand for the whole
    // block.
    EXPECT_TRUE (std::isnan (out.getSample (0, 0)));
    EXPECT_TRUE (std::isnan (out.getSample (1, 255)));
}

TEST_F (TestBundles, ThrowingFailsWhereItsParameterSays)
{
    using Call = std::function<void (juce::AudioPluginInstance&)>;
    // The order is part of the test: entry i belongs to choice i + 1 of the plug-in's "Throw in"
    // parameter, and choice 0 means nowhere. Adding, removing or moving an entry has to go along
    // with the same change in the plug-in, because the length of this list also sets the scale
    // used by `choose`.
    const std::vector<std::pair<juce::String, Call>> calls {
        { "prepareToPlay", [] (auto& p) { p.prepareToPlay (48000.0, 256); } },
        { "reset", [] (auto& p) { p.reset(); } },
        { "getStateInformation",
          [] (auto& p)
          {
              juce::MemoryBlock m;
              p.getStateInformation (m);
          } },
        { "setStateInformation",
          [] (auto& p)
          {
              // Takes a state from the plug-in itself first, so that the set call is handed data
              // in the plug-in's own form. With the parameter on setStateInformation, the get
              // before it is expected to go through.
              juce::MemoryBlock m;
              p.getStateInformation (m);
              p.setStateInformation (m.getData(), static_cast<int> (m.getSize()));
          } },
        { "createEditor", [] (auto& p) { std::unique_ptr<juce::AudioProcessorEditor> e (p.createEditor()); } },
        { "setCurrentProgram", [] (auto& p) { p.setCurrentProgram (1); } },
    };

    // Turns a choice into the normalised value the host sets. With six calls there are seven
    // choices, 0 to 6, spaced a sixth apart: choice 3 becomes 3 / 6 = 0.5. The assertion inside
    // leaves only this lambda, not the test that called it.
    const auto choose = [] (juce::AudioPluginInstance& p, size_t choice, size_t numChoices)
    {
        auto* throwIn = parameterNamed (p, "Throw in");
        ASSERT_NE (throwIn, nullptr);
        throwIn->setValueNotifyingHost (static_cast<float> (choice) / static_cast<float> (numChoices));
    };

    // Set to throw nowhere, every call goes through.
    {
        auto p = create ("KsThrowing");
        ASSERT_NE (p, nullptr);
        choose (*p, 0, calls.size());
        for (const auto& [what, call] : calls)
            EXPECT_NO_THROW (call (*p)) << what;
        p->releaseResources();
    }

    // Set to one of them, that one throws. The host prepares the plug-in again when it resets it, so
    // every call but the first runs on a prepared plug-in.
    for (size_t i = 0; i < calls.size(); ++i)
    {
        SCOPED_TRACE (calls[i].first.toStdString());
        auto p = create ("KsThrowing");
        ASSERT_NE (p, nullptr);
        // Entry 0 is prepareToPlay itself and must not have run before it is tested. For the
        // others, preparing comes before choosing, while the parameter still stands at its
        // default.
        if (i > 0)
            p->prepareToPlay (48000.0, 256);
        choose (*p, i + 1, calls.size());
        EXPECT_ANY_THROW (calls[i].second (*p));
        // Tearing down resets the plug-in too: let it go quietly.
        choose (*p, 0, calls.size());
        p->releaseResources();
    }
}

TEST_F (TestBundles, SdkBundleHoldsTwoEffectsAndAnInstrument)
{
    // Index 1 is KsSdk Half in scan order, which halves its input: 0.5 becomes 0.25 on both
    // channels. Index 2 is the instrument.
    auto half = create ("KsSdkMulti", 1);
    ASSERT_NE (half, nullptr);
    half->prepareToPlay (48000.0, 256);
    const auto out = process (*half, 0.5f);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.25f);
    EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.25f);

    auto synth = create ("KsSdkMulti", 2);
    ASSERT_NE (synth, nullptr);
    EXPECT_TRUE (synth->getPluginDescription().isInstrument);
}

// Every bundle through the real scan child, in a process of its own: the designed outcome of each.
TEST (TestBundlesInChild, ScanChildGivesEachBundlesOutcome)
{
    enum class Outcome
    {
        types,
        crashes,
        hangs
    };
    struct Case
    {
        juce::String bundle;
        Outcome outcome;
        // The number of types the scan should write. It is read only for Outcome::types, so the
        // crashing and hanging cases carry 0.
        int types;
    };
    std::vector<Case> cases { { "KsCrash", Outcome::crashes, 0 }, { "KsHang", Outcome::hangs, 0 } };
    for (const auto& [bundle, expected] : healthyBundles)
        cases.push_back ({ bundle, Outcome::types, static_cast<int> (expected.size()) });

    ks::test::ScratchFolder temp;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bundle.toStdString());
        const auto result = temp / (c.bundle + ".xml");
        // The child gets the mode, the bundle and the file for its result. The final argument, a
        // text the bundle prints, is given only for the hanging bundle, whose child is expected to
        // end by being killed rather than by exiting.
        const auto outcome = ks::test::runChild ({ ks::test::testHostPath().toStdString(), "--scan-vst3",
                                                   testBundle (c.bundle).getFullPathName().toStdString(),
                                                   result.getFullPathName().toStdString() },
                                                 c.outcome == Outcome::hangs ? "KsHang: hanging" : "");
        ASSERT_TRUE (outcome.started);
        switch (c.outcome)
        {
            case Outcome::types:
            {
                // A good scan exits with 0 and leaves a SCAN element with one child element per
                // type, so KsSdkMulti must give three.
                EXPECT_TRUE (outcome.exited);
                EXPECT_EQ (outcome.exitCode, 0);
                const auto xml = juce::XmlDocument::parse (result);
                ASSERT_NE (xml, nullptr);
                EXPECT_EQ (xml->getTagName(), "SCAN");
                EXPECT_EQ (xml->getNumChildElements(), c.types);
                break;
            }
            case Outcome::crashes:
                EXPECT_EQ (outcome.signal, SIGSEGV);
                // A scan that died must leave no result file, not even a partial one, so the
                // file's presence can be taken as the sign of a finished scan.
                EXPECT_FALSE (result.exists());
                break;
            case Outcome::hangs:
                EXPECT_TRUE (outcome.killed);
                EXPECT_FALSE (result.exists());
                break;
        }
    }

    // The child never writes through an existing file or link.
    const auto existing = temp / "existing.xml";
    ASSERT_TRUE (existing.replaceWithText ("keep"));
    const auto outcome = ks::test::runChild ({ ks::test::testHostPath().toStdString(), "--scan-vst3",
                                               testBundle ("KsGain").getFullPathName().toStdString(),
                                               existing.getFullPathName().toStdString() });
    // The exit code is still 0 although nothing was written, so the code alone does not tell a
    // caller that the result file is new.
    EXPECT_EQ (outcome.exitCode, 0);
    EXPECT_EQ (existing.loadFileAsString(), "keep");
}

// The crashing and the hanging bundle, scanned and created from a child process.
TEST (TestBundlesInChild, CrashAndHangAreContained)
{
    ks::test::ScratchFolder temp;
    struct Case
    {
        juce::String bundle;
        bool crashes;
    };
    for (const auto& c : { Case { "KsCrash", true }, Case { "KsHang", false } })
    {
        const auto bundle = testBundle (c.bundle).getFullPathName().toStdString();
        const auto result = temp / (c.bundle + ".xml");
        // Two ways of loading the same bundle: a scan, which takes a result path, and a direct
        // creation, which takes none. Entry 1 of each is the mode, which the trace below uses to
        // tell the runs apart.
        const std::vector<std::vector<std::string>> runs {
            { ks::test::testHostPath().toStdString(), "--scan-vst3", bundle, result.getFullPathName().toStdString() },
            { ks::test::testHostPath().toStdString(), "--create-vst3", bundle },
        };
        for (const auto& args : runs)
        {
            SCOPED_TRACE (c.bundle + " " + args[1]);
            const auto outcome = ks::test::runChild (args, c.crashes ? "" : "KsHang: hanging");
            ASSERT_TRUE (outcome.started);
            if (c.crashes)
            {
                EXPECT_EQ (outcome.signal, SIGSEGV) << outcome.output;
            }
            else
            {
                EXPECT_TRUE (outcome.killed) << outcome.output;
                // Being killed is not enough on its own. The printed line shows that the child had
                // really reached the hanging code in the bundle.
                EXPECT_NE (outcome.output.find ("KsHang: hanging"), std::string::npos);
            }
            EXPECT_FALSE (result.exists());
        }
    }

    // The same host creates a healthy bundle from its file alone.
    const auto healthy = ks::test::runChild (
        { ks::test::testHostPath().toStdString(), "--create-vst3", testBundle ("KsGain").getFullPathName().toStdString() });
    EXPECT_TRUE (healthy.exited);
    EXPECT_EQ (healthy.exitCode, 0) << healthy.output;
}
} // namespace
