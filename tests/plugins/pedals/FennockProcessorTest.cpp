// The pedal board as a plug-in: parameters, synced delay, pedal order, programs, state and layouts.

#include "PedalTestSupport.h"

#include "plugins/pedals/DelayNote.h"
#include "plugins/pedals/PedalInfo.h"
#include "plugins/pedals/PedalProgram.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Order = FennockProcessor::PedalOrder;

// Returns the value in the parameter's own unit (380 for 380 ms), not the 0 to 1 value a host
// sees. The pointer is dereferenced unchecked, so the id must be an existing one.
float plain (FennockProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// One block of silence, so that the processor reads its parameters and the play head.
void runBlock (FennockProcessor& p, int n = 64)
{
    juce::AudioBuffer<float> buffer (2, n);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// The order is part of the contract: a host addresses parameters by index, and the tests below
// index getParameters() the same way, so inserting an id in the middle breaks them all.
TEST (FennockParameters, EighteenInOrderWithTheirRangesAndTexts)
{
    FennockProcessor p;
    const char* ids[] = { "comp_on", "comp_sustain", "comp_level", "drive_on", "drive_drive", "drive_tone", "drive_level",
                          "drive_mode", "chorus_on", "chorus_mode", "chorus_rate", "chorus_depth", "delay_on", "delay_sync",
                          "delay_note", "delay_time", "delay_mix", "delay_repeats" };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 18);
    for (int i = 0; i < 18; ++i)
    {
        // The cast can give null for a parameter without an id, so the assert after it has to stop
        // the test before the pointer is used.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), ids[i]);
        EXPECT_EQ (withId->getVersionHint(), 1);
    }

    auto* rate = p.parameters.getParameter ("chorus_rate");
    auto* time = p.parameters.getParameter ("delay_time");
    // The skew puts a chosen value at the middle of the knob: ln 0.5 / ln ((middle - min) / (max -
    // min)). For a delay of 40 to 1200 ms with 300 in the middle, that is ln 0.5 / ln (260 / 1160)
    // = 0.4635.
    EXPECT_NEAR (rate->getNormalisableRange().skew, 0.4090f, 1e-4f);
    EXPECT_NEAR (time->getNormalisableRange().skew, 0.4635f, 1e-4f);
    EXPECT_NEAR (rate->convertFrom0to1 (0.5f), 1.0f, 1e-4f);
    EXPECT_NEAR (time->convertFrom0to1 (0.5f), 300.0f, 1e-2f);

    // The pairs cover the edges of the formatting: a level gets a plus sign, but one that rounds
    // to zero gets no sign at all (0.04 and -0.04 both read "0.0 dB"), and a slow rate shows two
    // decimals where 2.5 Hz shows one.
    struct TextCase { const char* id; float value; const char* text; };
    for (const auto& c : { TextCase { "comp_sustain", 5.0f, "5.0" }, TextCase { "comp_level", 3.0f, "+3.0 dB" },
                           TextCase { "comp_level", 0.04f, "0.0 dB" }, TextCase { "drive_level", -6.5f, "-6.5 dB" },
                           TextCase { "drive_level", -0.04f, "0.0 dB" }, TextCase { "chorus_rate", 0.6f, "0.60 Hz" },
                           TextCase { "chorus_rate", 2.5f, "2.5 Hz" }, TextCase { "delay_time", 380.0f, "380 ms" },
                           TextCase { "delay_mix", 25.0f, "25 %" }, TextCase { "delay_note", 2.0f, "1/8." },
                           TextCase { "drive_mode", 2.0f, "Distortion" }, TextCase { "chorus_mode", 0.0f, "Flanger" } })
    {
        // getText takes a normalised value, so the plain value of the case is converted first.
        auto* param = p.parameters.getParameter (c.id);
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 0), c.text) << c.id;
    }
    // The way back from text has to accept the plus sign and the unit that getText writes. The
    // result is normalised, hence the conversion before comparing with 3.
    auto* level = p.parameters.getParameter ("comp_level");
    EXPECT_NEAR (level->convertFrom0to1 (level->getValueForText ("+3.0 dB")), 3.0f, 1e-4f);
    EXPECT_EQ (level->getLabel(), "dB");
}

TEST (FennockParameters, DefaultsAreTheFirstProgram)
{
    FennockProcessor p;
    // Takes the normalised values of a fresh processor before anything is set, as the reference
    // for the program applied below.
    const auto defaults = [&] {
        std::vector<float> v;
        for (auto* param : p.getParameters())
            v.push_back (param->getValue());
        return v;
    }();
    // Moves one parameter off its default first, so that applying program 0 has something to undo
    // and cannot pass by doing nothing.
    p.setParameterValue ("comp_sustain", 9.0f);
    p.applyFactoryProgram (0);
    for (int i = 0; i < 18; ++i)
        EXPECT_FLOAT_EQ (p.getParameters()[i]->getValue(), defaults[static_cast<size_t> (i)]) << i;
    EXPECT_EQ (p.getPresetName(), "Clean Ambient");
    EXPECT_EQ (p.getProgramIndex(), 0);
}

TEST (FennockParameters, SetParameterValueSnapsAndIsOneGesture)
{
    // Counts what a host would be told. A host records automation between a gesture's begin and
    // end, so each accepted call has to give exactly one begin, one change and one end.
    struct Listener : juce::AudioProcessorListener
    {
        int begins = 0, ends = 0, changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    } listener;
    FennockProcessor p;
    p.addListener (&listener);
    // 380.4 snaps to whole milliseconds and 5000 is held at the maximum of 1200. The unknown id is
    // ignored without a gesture, which is why three calls leave each counter at 2.
    p.setParameterValue ("delay_time", 380.4f);
    EXPECT_FLOAT_EQ (plain (p, "delay_time"), 380.0f);
    p.setParameterValue ("delay_time", 5000.0f);
    EXPECT_FLOAT_EQ (plain (p, "delay_time"), 1200.0f);
    p.setParameterValue ("no_such_thing", 1.0f);
    EXPECT_EQ (listener.begins, 2);
    EXPECT_EQ (listener.ends, 2);
    EXPECT_EQ (listener.changes, 2);
    p.removeListener (&listener);

    // Pedal indices run from 0 to 3. Reading outside them gives false and writing outside them
    // does nothing, so neither end may reach the first pedal's switch.
    EXPECT_FALSE (p.isPedalOn (4));
    EXPECT_FALSE (p.isPedalOn (-1));
    const auto before = plain (p, "comp_on");
    p.setPedalOn (-1, false);
    p.setPedalOn (4, false);
    EXPECT_EQ (plain (p, "comp_on"), before);
    p.setPedalOn (1, true);
    EXPECT_TRUE (p.isPedalOn (1));
}

TEST (FennockSettings, CompressorFollowsSustainAndLevel)
{
    FennockProcessor p;
    // Sustain sets ratio and threshold together: 0 gives 2.5 and -12 dB, 10 gives 8 and -38 dB.
    // The expected make-up fits 0.55 * -threshold * (1 - 1 / ratio), so 0.55 * 38 * 0.875 = 18.29
    // dB, and the level is added on top.
    p.setParameterValue ("comp_sustain", 10.0f);
    p.setParameterValue ("comp_level", 2.0f);
    p.prepareToPlay (48000.0, 64);
    EXPECT_FLOAT_EQ (p.compressor.ratio, 8.0f);
    EXPECT_FLOAT_EQ (p.compressor.threshold, -38.0f);
    EXPECT_NEAR (p.compressor.makeUp, 18.29f + 2.0f, 0.01f);

    p.setParameterValue ("comp_sustain", 0.0f);
    p.setParameterValue ("comp_level", 0.0f);
    // Once prepared, the compressor takes new parameter values when a block is processed, so the
    // checks need this block first.
    runBlock (p);
    EXPECT_FLOAT_EQ (p.compressor.ratio, 2.5f);
    EXPECT_FLOAT_EQ (p.compressor.threshold, -12.0f);
    EXPECT_NEAR (p.compressor.makeUp, 3.96f, 0.01f);
}

TEST (FennockSettings, SyncedDelayFollowsThePlayHeadTempo)
{
    struct Case { std::optional<double> bpm; int note; float ms; float reportedBpm; };
    // The time is 60000 / BPM * beats, so a dotted eighth at 120 BPM is 500 * 0.75 = 375 ms. Two
    // beats at 40 BPM would be 3000 ms but come out at 2400. At 20 BPM, at 400 BPM and with no
    // tempo, the result is that of 120 BPM, while getHostBpm still reports what the host said, or
    // 0 for none.
    const Case cases[] = {
        { 120.0, 2, 375.0f, 120.0f }, { 120.0, 3, 500.0f, 120.0f }, { 120.0, 5, 1000.0f, 120.0f },
        { 40.0, 5, 2400.0f, 40.0f }, { 400.0, 3, 500.0f, 400.0f }, { 20.0, 3, 500.0f, 20.0f },
        { 90.0, 0, 166.6667f, 90.0f }, { std::nullopt, 3, 500.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        FennockProcessor p;
        ks::test::FixedTempoPlayHead head;
        head.bpm = c.bpm;
        p.setPlayHead (&head);
        p.setParameterValue ("delay_note", static_cast<float> (c.note));
        p.prepareToPlay (48000.0, 64);
        runBlock (p);
        EXPECT_NEAR (p.getDelayTimeMs(), c.ms, 1e-3f) << c.bpm.value_or (0) << " BPM, note " << c.note;
        EXPECT_FLOAT_EQ (p.getHostBpm(), c.reportedBpm);
        // The delay line counts in samples, 48 per millisecond at this rate: 375 ms is 18000
        // samples.
        EXPECT_NEAR (p.delay.targetDelay, c.ms * 48.0f, 0.05f);
        // The head is declared after the processor and so is destroyed before it; clearing the
        // pointer keeps the processor from holding a dead one.
        p.setPlayHead (nullptr);
    }

    FennockProcessor p;
    // Before the first prepare no delay time has been worked out, and the getter answers 0.
    EXPECT_EQ (p.getDelayTimeMs(), 0.0f);
    p.setParameterValue ("delay_sync", 0.0f);
    p.setParameterValue ("delay_time", 40.0f);
    p.setParameterValue ("delay_repeats", 10.0f);
    p.setParameterValue ("delay_mix", 100.0f);
    p.prepareToPlay (48000.0, 64);
    // 40 ms * 48 = 1920 samples. Right after preparing, the current delay already equals the
    // target, so playback does not start with a glide from another time.
    EXPECT_FLOAT_EQ (p.delay.targetDelay, 1920.0f);
    EXPECT_FLOAT_EQ (static_cast<float> (p.delay.currentDelay), 1920.0f);
    EXPECT_FLOAT_EQ (p.delay.feedback, 0.85f);
    EXPECT_FLOAT_EQ (p.delay.mix, 1.0f);
    EXPECT_FLOAT_EQ (p.getDelayTimeMs(), 40.0f);
}

TEST (FennockOrder, OnlyPermutationsAreAccepted)
{
    FennockProcessor p;
    EXPECT_EQ (p.getPedalOrder(), (Order { 0, 1, 2, 3 }));
    // One duplicate, one index too high and one negative. A refused order returns false and leaves
    // the current one as it was.
    EXPECT_FALSE (p.setPedalOrder ({ 0, 0, 1, 2 }));
    EXPECT_FALSE (p.setPedalOrder ({ 0, 1, 2, 4 }));
    EXPECT_FALSE (p.setPedalOrder ({ -1, 1, 2, 3 }));
    EXPECT_EQ (p.getPedalOrder(), (Order { 0, 1, 2, 3 }));
    EXPECT_TRUE (p.setPedalOrder ({ 3, 2, 1, 0 }));
    EXPECT_EQ (p.getPedalOrder(), (Order { 3, 2, 1, 0 }));
    // Each pedal takes four bits with the first in the chain lowest, so the default order reads
    // backwards in hexadecimal.
    EXPECT_EQ (FennockProcessor::packOrder ({ 0, 1, 2, 3 }), 0x3210);
}

TEST (FennockOrder, ChangeFadesOutThenBackInOver12ms)
{
    FennockProcessor p;
    // With all four pedals off the chain passes its input, so whatever happens to the constant 0.5
    // below comes from the order fade alone.
    ks::test::setPedals (p, false, false, false, false);
    p.prepareToPlay (48000.0, 64);
    ASSERT_TRUE (p.setPedalOrder ({ 3, 2, 1, 0 }));

    std::vector<float> l (2400, 0.5f), r (2400, 0.5f);
    juce::AudioBuffer<float> scratch (2, 64);
    ks::test::processInBlocks (p, l, r, 64, scratch);
    // 12 ms is 576 samples and the gain drops by 1/576 per sample, starting with the first: sample
    // 100 has had 101 steps, which leaves 0.5 * 0.8247 = 0.412.
    EXPECT_NEAR (l[100], 0.5f * (1.0f - 101.0f / 576.0f), 1e-4f);
    EXPECT_EQ (l[576], 0.0f); // silent within 12 ms
    EXPECT_EQ (l[639], 0.0f); // until the end of the block in which it reached silence
    // Ten blocks of 64 end at sample 640, where the rise begins. It takes another 576 samples, so
    // full level is checked just after that, at 640 + 577.
    EXPECT_GT (l[700], 0.0f);
    EXPECT_FLOAT_EQ (l[640 + 577], 0.5f); // back in within 12 ms
    EXPECT_FLOAT_EQ (r[2399], 0.5f);
}

TEST (FennockOrder, NewOrderRunsAfterTheFade)
{
    // Drive then delay differs from delay then drive: the echo of a driven impulse is driven too.
    const auto render = [] (const Order& order) {
        FennockProcessor p;
        ks::test::setPedals (p, false, true, false, true);
        // Sync has to be off for delay_time to count. 100 ms is 4800 samples, half of the noise
        // rendered below, so the second half of the output carries echoes.
        p.setParameterValue ("delay_sync", 0.0f);
        p.setParameterValue ("delay_time", 100.0f);
        p.setParameterValue ("delay_repeats", 0.0f);
        p.setParameterValue ("delay_mix", 100.0f);
        p.prepareToPlay (48000.0, 64);
        p.setPedalOrder (order);
        // 4096 samples leave ample room for the fade out and back in, about 1152 samples, so the
        // noise meets only the new order at full level.
        std::vector<float> l (4096, 0.0f);
        juce::AudioBuffer<float> scratch (2, 64);
        auto r = l;
        ks::test::processInBlocks (p, l, r, 64, scratch); // the order fade runs on silence
        auto in = ks::test::noise (9600, 0.5f, 5);
        auto in2 = in;
        ks::test::processInBlocks (p, in, in2, 64, scratch);
        return in;
    };
    // The two orders differ only in drive and delay changing places, and the noise has the same
    // seed, so any difference comes from the order.
    const auto a = render ({ 1, 3, 2, 0 });
    const auto b = render ({ 3, 1, 2, 0 });
    float diff = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        diff = std::max (diff, std::fabs (a[i] - b[i]));
    EXPECT_GT (diff, 0.01f);
}

// Builds a state by saving a fresh processor and editing the XML, so everything but the attribute
// under test is valid. An empty order removes the attribute, and a void program leaves the saved
// one alone.
juce::MemoryBlock stateWith (const juce::String& order, const juce::var& program)
{
    FennockProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (order.isEmpty())
        xml->removeAttribute ("order");
    else
        xml->setAttribute ("order", order);
    if (! program.isVoid())
        xml->setAttribute ("program", program.toString());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

TEST (FennockState, OrderAndProgramAreRestoredOrRefused)
{
    struct Case { const char* order; Order expected; };
    for (const auto& c : { Case { "2,0,3,1", { 2, 0, 3, 1 } }, Case { "1,1,2,3", { 0, 1, 2, 3 } }, Case { "0,1,2", { 0, 1, 2, 3 } },
                           Case { "", { 0, 1, 2, 3 } }, Case { "3, 2, 1 ,0", { 3, 2, 1, 0 } }, Case { "a,b,c,d", { 0, 1, 2, 3 } } })
    {
        FennockProcessor p;
        // Starts from an order that is neither the default nor any expected one. This shows that a
        // bad or absent order falls back to 0,1,2,3 and does not keep what was there.
        p.setPedalOrder ({ 1, 0, 3, 2 });
        const auto state = stateWith (c.order, {});
        p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (p.getPedalOrder(), c.expected) << c.order;
    }
    struct ProgramCase { int stored, expected; };
    // A stored program is clamped to -1 up to 12, the last of the 13. -1 stands for no program,
    // but getCurrentProgram answers the host with 0 then, since a host expects a valid index.
    for (const auto& c : { ProgramCase { 40, 12 }, ProgramCase { -7, -1 }, ProgramCase { 5, 5 } })
    {
        FennockProcessor p;
        const auto state = stateWith ("0,1,2,3", c.stored);
        p.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        EXPECT_EQ (p.getProgramIndex(), c.expected);
        EXPECT_EQ (p.getCurrentProgram(), std::max (c.expected, 0));
    }
}

TEST (FennockState, ASavedStateRestoresAnotherInstanceExactly)
{
    FennockProcessor a;
    a.applyFactoryProgram (11);
    // Edits made after choosing a program keep its name and index, so the state has to carry both
    // the program and the changed values.
    a.setParameterValue ("delay_time", 777.0f);
    a.setParameterValue ("chorus_rate", 3.33f);
    a.setPedalOrder ({ 2, 0, 3, 1 });
    juce::MemoryBlock state;
    a.getStateInformation (state);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Fennock"));
    EXPECT_EQ (xml->getStringAttribute ("order"), "2,0,3,1");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Jet Flanger");
    EXPECT_EQ (xml->getIntAttribute ("program"), 11);
    EXPECT_EQ (xml->getNumChildElements(), 18);
    // Values are stored in plain units, not normalised, so a saved 777 ms reads as 777.
    EXPECT_EQ (xml->getChildByAttribute ("id", "delay_time")->getDoubleAttribute ("value"), 777.0);

    FennockProcessor b;
    b.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    // Compares with EXPECT_EQ, not a tolerance: the trip through XML text must not move any value,
    // not even 3.33 Hz.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ (b.getParameters()[i]->getValue(), a.getParameters()[i]->getValue()) << i;
    EXPECT_EQ (b.getPedalOrder(), (Order { 2, 0, 3, 1 }));
    EXPECT_EQ (b.getProgramIndex(), 11);
    EXPECT_EQ (b.getPresetName(), "Jet Flanger");

    // Not XML, or XML of another kind: nothing changes.
    const char junk[] = "not a state";
    b.setStateInformation (junk, sizeof (junk));
    // A well-formed binary XML state with a foreign tag gets past the decoding that stops the junk
    // above, so it tests the check of the tag name.
    juce::XmlElement other ("Tovarin");
    juce::MemoryBlock otherState;
    juce::AudioProcessor::copyXmlToBinary (other, otherState);
    b.setStateInformation (otherState.getData(), static_cast<int> (otherState.getSize()));
    EXPECT_EQ (b.getPresetName(), "Jet Flanger");
    EXPECT_FLOAT_EQ (plain (b, "delay_time"), 777.0f);
}

TEST (FennockPrograms, EveryProgramLandsExactlyAndOutOfRangeIsIgnored)
{
    FennockProcessor p;
    ASSERT_EQ (p.getNumPrograms(), 13);
    EXPECT_EQ (p.getProgramName (13), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    for (int i = 0; i < 13; ++i)
    {
        const auto& row = getPedalPrograms()[static_cast<size_t> (i)];
        p.setCurrentProgram (i);
        EXPECT_EQ (p.getCurrentProgram(), i);
        EXPECT_EQ (p.getProgramName (i), row.name);
        // Follows the order of the parameter list, with switches as 0 or 1 and choices as their
        // index. A new parameter has to be added here at the same position.
        const float expected[] = { row.compOn ? 1.0f : 0.0f, row.compSustain, row.compLevel, row.driveOn ? 1.0f : 0.0f,
                                   row.driveAmount, row.driveTone, row.driveLevel, static_cast<float> (row.driveMode),
                                   row.modOn ? 1.0f : 0.0f, static_cast<float> (row.modType), row.modRate, row.modDepth,
                                   row.delayOn ? 1.0f : 0.0f, row.delaySync ? 1.0f : 0.0f, static_cast<float> (row.delayNote),
                                   row.delayTime, row.delayMix, row.delayRepeats };
        for (int k = 0; k < 18; ++k)
        {
            auto* param = static_cast<juce::RangedAudioParameter*> (p.getParameters()[k]);
            EXPECT_NEAR (param->convertFrom0to1 (param->getValue()), expected[k], 1e-4f) << row.name << " #" << k;
        }
    }
    p.applyFactoryProgram (6);
    EXPECT_FLOAT_EQ (plain (p, "delay_sync"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "delay_time"), 110.0f);
    // An index just past the end and one below zero are ignored: the program, its name and its
    // values stay those of program 6.
    p.applyFactoryProgram (13);
    p.applyFactoryProgram (-1);
    EXPECT_EQ (p.getProgramIndex(), 6);
    EXPECT_EQ (p.getPresetName(), "Slapback");
}

TEST (FennockBlocks, UnpreparedOrEmptyBlocksPassUnchanged)
{
    FennockProcessor p;
    juce::AudioBuffer<float> buffer (2, 32);
    for (int i = 0; i < 32; ++i)
        buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.2f);
    juce::MidiBuffer midi;
    // prepareToPlay has not been called yet, so the samples must come out exactly as they went in,
    // with no pedal applied.
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 31), 0.3f);
    EXPECT_EQ (buffer.getSample (1, 31), -0.2f);

    p.prepareToPlay (48000.0, 32);
    // Some hosts send blocks of no samples, and a prepared processor has to accept them.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (empty.getNumSamples(), 0);
}

TEST (FennockBlocks, MonoInputFeedsBothOutputs)
{
    FennockProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    p.applyFactoryProgram (2);
    p.prepareToPlay (48000.0, 256);
    auto l = ks::test::noise (4800, 0.5f, 11);
    // The right side starts at 0.9 because a host may hand over an output channel with old
    // content; it must be overwritten from the left input, not mixed in or processed.
    std::vector<float> r (l.size(), 0.9f); // whatever the host left there
    juce::AudioBuffer<float> scratch (2, 256);
    ks::test::processInBlocks (p, l, r, 256, scratch);
    float maxDiff = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < l.size(); ++i)
        maxDiff = std::max (maxDiff, std::fabs (l[i] - r[i])), peak = std::max (peak, std::fabs (r[i]));
    EXPECT_GT (peak, 0.05f);
    EXPECT_LT (peak, 2.0f);
    // The chorus's quarter-cycle lead makes the two sides differ a little, but both carry the left input.
    EXPECT_LT (maxDiff, peak);
}

TEST (FennockBlocks, LayoutsAndFixedAnswers)
{
    FennockProcessor p;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct Case { juce::AudioChannelSet in, out; bool ok; };
    // Accepted are mono to mono, mono to stereo and stereo to stereo. Folding stereo down, having
    // no input and surround output are refused.
    for (const auto& c : { Case { mono, mono, true }, Case { mono, stereo, true }, Case { stereo, stereo, true },
                           Case { stereo, mono, false }, Case { juce::AudioChannelSet::disabled(), stereo, false },
                           Case { stereo, juce::AudioChannelSet::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_EQ (p.getName(), "Fennock");
    EXPECT_EQ (p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect() || p.supportsMPE());
    EXPECT_EQ (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

TEST (FennockDelay, SwitchedOffItsLineIsClearedAndNoOldEchoReturns)
{
    // The delay is switched on again at different stages: after 1 or 3 extra blocks the clearing
    // may still be under way, after 40 the line must be empty.
    for (const int silentBlocks : { 1, 3, 40 })
    {
        FennockProcessor p;
        ks::test::setPedals (p, false, false, false, true);
        p.setParameterValue ("delay_sync", 0.0f);
        p.setParameterValue ("delay_time", 1000.0f);
        p.setParameterValue ("delay_repeats", 8.0f);
        p.prepareToPlay (48000.0, 128);
        // A full second of noise fills the 1000 ms delay, so any sample left in the line would be
        // heard later.
        auto l = ks::test::noise (48000, 0.8f, 2);
        auto r = l;
        juce::AudioBuffer<float> scratch (2, 128);
        ks::test::processInBlocks (p, l, r, 128, scratch);

        // Off: silent within 10 ms, then silent blocks while the line is being emptied.
        p.setPedalOn (3, false);
        // The first 640 samples are five blocks, enough for the 10 ms fade of 480 samples. The
        // check starts at 490, a little after the fade's end.
        std::vector<float> sl (static_cast<size_t> (640 + 128 * silentBlocks), 0.0f), sr = sl;
        ks::test::processInBlocks (p, sl, sr, 128, scratch);
        for (size_t i = 490; i < sl.size(); ++i)
            ASSERT_EQ (sl[i], 0.0f) << i;
        if (silentBlocks >= 40)
        {
            for (const auto& line : p.delay.lines)
                for (const auto x : line.samples)
                    ASSERT_EQ (x, 0.0f);
        }

        // On again, possibly in the middle of the clearing: only silence comes back.
        p.setPedalOn (3, true);
        // Two seconds is twice the delay time, so anything left in the line would have come round
        // by then.
        std::vector<float> ol (96000, 0.0f), orr = ol;
        ks::test::processInBlocks (p, ol, orr, 128, scratch);
        for (size_t i = 0; i < ol.size(); ++i)
            ASSERT_EQ (ol[i], 0.0f) << "silent blocks " << silentBlocks << ", sample " << i;
    }
}

// Switched on again while its line is being emptied, the delay keeps clearing a bounded share per block
// and stays silent until the line is empty: no block pays for the whole line.
TEST (FennockDelay, SwitchedOnMidClearingEveryBlockClearsABoundedShare)
{
    // At 96 kHz the same time takes twice as many samples, yet the share cleared per block must
    // keep the same limit.
    for (const double rate : { 48000.0, 96000.0 })
    {
        FennockProcessor p;
        ks::test::setPedals (p, false, false, false, true);
        p.setParameterValue ("delay_sync", 0.0f);
        p.setParameterValue ("delay_time", 40.0f);
        p.prepareToPlay (rate, 128);
        auto l = ks::test::noise (4800, 0.8f, 3);
        auto r = l;
        juce::AudioBuffer<float> scratch (2, 128);
        ks::test::processInBlocks (p, l, r, 128, scratch);

        p.setPedalOn (3, false);
        // Eight blocks are 1024 samples, just over the 10 ms fade at 96 kHz (960). The fade is
        // then done and the clearing has begun but not finished, which the assert confirms.
        std::vector<float> sl (static_cast<size_t> (128 * 8), 0.0f), sr = sl;
        ks::test::processInBlocks (p, sl, sr, 128, scratch);
        ASSERT_TRUE (p.delay.isClearing());

        p.setPedalOn (3, true);
        const auto length = p.delay.lines[0].samples.size();
        size_t blocks = 0, cleared = p.delay.clearCursor;
        while (p.delay.isClearing())
        {
            std::vector<float> bl (128, 0.25f), br = bl;
            ks::test::processInBlocks (p, bl, br, 128, scratch);
            // Once clearing has ended the cursor no longer tells the progress, so the last step is
            // counted up to the line's full length.
            const auto now = p.delay.isClearing() ? p.delay.clearCursor : length;
            ASSERT_LE (now - cleared, 16384u) << rate;
            // The constant input passes at its own level: the delay adds nothing, and the dry
            // signal is not interrupted.
            ASSERT_EQ (bl[100], 0.25f) << "held silent while clearing";
            cleared = now;
            // Ends the loop with a failure if the clearing never finishes.
            ASSERT_LT (++blocks, 64u);
        }
        // Then it sounds again: the echo of the constant input comes 40 ms later.
        std::vector<float> bl (static_cast<size_t> (rate * 0.2), 0.25f), br = bl;
        // 0.2 s is far longer than the 40 ms delay, so by the last sample an echo lies on top of
        // the dry 0.25 and lifts it above 0.26.
        ks::test::processInBlocks (p, bl, br, 128, scratch);
        EXPECT_GT (bl.back(), 0.26f);
    }
}

// The host's play head may be asked only inside processBlock: preparing and resetting (on the message
// thread) use the tempo last read there.
TEST (FennockSettings, ThePlayHeadIsAskedOnlyWhileProcessing)
{
    struct CountingHead : ks::test::FixedTempoPlayHead
    {
        // Mutable because getPosition is const and still has to count its calls.
        mutable int asked = 0;
        juce::Optional<PositionInfo> getPosition() const override
        {
            ++asked;
            return FixedTempoPlayHead::getPosition();
        }
    };
    FennockProcessor p;
    CountingHead head;
    head.bpm = 90.0;
    p.setPlayHead (&head);
    p.setParameterValue ("delay_note", 3.0f);
    p.prepareToPlay (48000.0, 64);
    p.reset();
    EXPECT_EQ (head.asked, 0);
    runBlock (p);
    EXPECT_EQ (head.asked, 1);
    EXPECT_NEAR (p.getDelayTimeMs(), 666.6667f, 1e-3f);

    p.reset();
    // Preparing again must keep the 90 BPM read in the last block: one beat is 60000 / 90 = 666.67
    // ms. Falling back to 120 BPM would give 500 ms.
    p.prepareToPlay (48000.0, 64);
    EXPECT_EQ (head.asked, 1);
    EXPECT_NEAR (p.delay.targetDelay, 666.6667f * 48.0f, 0.05f);
    p.setPlayHead (nullptr);
}

TEST (FennockModes, ASoundingPedalCrossesOverThroughTheDrySignal)
{
    struct Case { const char* on; const char* modeId; int pedal; };
    for (const auto& c : { Case { "drive_on", "drive_mode", 1 }, Case { "chorus_on", "chorus_mode", 2 } })
    {
        FennockProcessor p;
        ks::test::setPedals (p, false, false, false, false);
        p.setParameterValue (c.on, 1.0f);
        p.setParameterValue (c.modeId, 0.0f);
        p.prepareToPlay (48000.0, 64);
        auto l = ks::test::noise (4800, 0.5f, 3), r = l;
        juce::AudioBuffer<float> scratch (2, 64);
        // Lets the pedal settle in mode 0 while sounding, so that the change below has something
        // to fade from.
        ks::test::processInBlocks (p, l, r, 64, scratch);

        p.setParameterValue (c.modeId, 2.0f);
        const auto dry = ks::test::noise (4800, 0.5f, 4);
        auto ol = dry, orr = dry;
        ks::test::processInBlocks (p, ol, orr, 64, scratch);
        // Fading out over 10 ms: somewhere in the first 20 ms the pedal passes the input untouched.
        int untouched = 0;
        // Counts samples that equal the input exactly, which happens when the fade has reached the
        // fully dry signal and the mode can be swapped unheard.
        for (size_t i = 0; i < 960; ++i)
            untouched += ol[i] == dry[i] ? 1 : 0;
        EXPECT_GT (untouched, 0) << c.modeId;
        // The first sample is still processed, so the change starts as a fade and not as a jump to
        // dry; the last one shows that the pedal has come back.
        EXPECT_NE (ol[0], dry[0]) << c.modeId;
        EXPECT_NE (ol[4799], dry[4799]) << c.modeId;
        if (c.pedal == 1)
            EXPECT_EQ (p.drivePedal.currentMode, 2);
        else
            EXPECT_EQ (p.modulation.currentMode, 2);
    }

    // Switched off, a mode change takes effect at once.
    FennockProcessor p;
    ks::test::setPedals (p, false, false, false, false);
    p.prepareToPlay (48000.0, 64);
    p.setParameterValue ("drive_mode", 0.0f);
    p.setParameterValue ("chorus_mode", 2.0f);
    // One block of 64 samples is much shorter than a 10 ms fade of 480, so the new modes can be in
    // place after it only if no fade was run. A modeFade of 1 means none is pending.
    runBlock (p);
    EXPECT_EQ (p.drivePedal.currentMode, 0);
    EXPECT_EQ (p.modulation.currentMode, 2);
    EXPECT_EQ (p.drivePedal.modeFade, 1.0f);
}

TEST (FennockTables, PedalTableAndDelayNotes)
{
    // The third pedal is labelled MOD while its parameter ids start with chorus. Those ids are in
    // saved states, so the label and the ids must not be mixed up.
    EXPECT_STREQ (pedalInfos[2].shortName, "MOD");
    EXPECT_STREQ (pedalInfos[2].onParameter, "chorus_on");
    EXPECT_EQ (pedalInfos[3].colour, 0xFF566B80u);
    EXPECT_STREQ (delayNotes[2].label, "1/8.");
    // Beats are quarter notes, so 1.5 is a dotted quarter, 750 ms at 120 BPM.
    EXPECT_EQ (delayNotes[4].beats, 1.5);
}
} // namespace
