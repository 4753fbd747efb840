/*
 * Checks the amplifier plug-in's processor from the host's side: programs, parameter texts, saved
 * state, bus layouts and audio. Each test builds its own processor, so no settings carry over from
 * one test to the next. Two helpers serve the parameter and state tests: one reads a parameter in
 * its own units, the other rewrites a genuine saved state so that a single detail is wrong. The
 * audio tests call prepareToPlay before processBlock, except the one that leaves it out on
 * purpose, and one of them compares the output sample by sample with an AmpChannel driven by hand.
 */
#include "plugins/amp/AmpChannel.h"
#include "plugins/amp/TovarinProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Gives the value in the parameter's own units, such as 5.5, not the host's 0 to 1. The id must
// exist: an unknown one yields a null pointer, which is dereferenced here.
float plain (TovarinProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

// Decodes the processor's real state, lets the caller edit the XML and encodes it again. The
// result therefore keeps the binary header that getXmlFromBinary looks for, and only the edit can
// make a load behave differently. The processor passed in is only read.
juce::MemoryBlock stateWith (TovarinProcessor& p, const std::function<void (juce::XmlElement&)>& edit)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    edit (*xml);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}
} // namespace

TEST (TovarinProcessor, DefaultsAreTheTwoDefaultPrograms)
{
    TovarinProcessor p;
    EXPECT_EQ (p.getName(), "Tovarin");
    EXPECT_EQ (p.getNumPrograms(), 10);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (7), "Vintage Bass");
    EXPECT_EQ (p.getProgramName (10), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.presetName[0], "British Crunch");
    EXPECT_EQ (p.presetName[1], "Vintage Bass");
    EXPECT_EQ (p.getTailLengthSeconds(), 3.0);
    EXPECT_TRUE (p.hasEditor());
    // The instrument switch plus six g_ and six b_ parameters.
    EXPECT_EQ (p.getParameters().size(), 13);

    // The snapshot holds the selected instrument's values, with the knobs scaled down by ten:
    // g_tone 6.0 becomes 0.6 and g_reverb 1.5 becomes 0.15. The bass defaults are not in it while
    // the guitar is selected, so they are read directly below.
    const auto s = p.snapshotParameters();
    EXPECT_EQ (s.instrument, 0);
    EXPECT_EQ (s.model, 0);
    EXPECT_FLOAT_EQ (s.gain, 0.55f);
    EXPECT_FLOAT_EQ (s.tone, 0.6f);
    EXPECT_FLOAT_EQ (s.reverbOrComp, 0.15f);
    EXPECT_TRUE (s.cabOn);
    EXPECT_FLOAT_EQ (plain (p, "b_gain"), 4.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_comp"), 3.5f);
}

TEST (TovarinProcessor, ParameterTexts)
{
    TovarinProcessor p;
    auto* volume = p.parameters.getParameter ("g_volume");
    // getText expects a normalised value, so the decibels are converted first; 32 is the longest
    // text allowed.
    const auto text = [&] (float v) { return volume->getText (volume->convertTo0to1 (v), 32); };
    EXPECT_EQ (text (3.5f), "+3.5 dB");
    EXPECT_EQ (text (0.0f), "0.0 dB");
    // The sign has to follow the rounded value: 0.02 and 0.04 both round to zero and must not read
    // "+0.0 dB", while -0.06 rounds to -0.1 and keeps its minus.
    EXPECT_EQ (TovarinProcessor::decibelText (0.02f), "0.0 dB");
    EXPECT_EQ (TovarinProcessor::decibelText (0.04f), "0.0 dB");
    EXPECT_EQ (TovarinProcessor::decibelText (-0.06f), "-0.1 dB");
    EXPECT_EQ (text (-12.0f), "-12.0 dB");
    EXPECT_EQ (volume->getLabel(), "dB");
    // Typed text must survive the round trip, with the leading plus and the unit accepted.
    // getValueForText returns a normalised value, hence the conversion back to decibels.
    EXPECT_NEAR (volume->convertFrom0to1 (volume->getValueForText ("+3.5 dB")), 3.5f, 1e-4f);
    EXPECT_NEAR (volume->convertFrom0to1 (volume->getValueForText ("-6.0 dB")), -6.0f, 1e-4f);

    auto* gain = p.parameters.getParameter ("g_gain");
    EXPECT_EQ (gain->getText (gain->convertTo0to1 (5.5f), 32), "5.5");
    EXPECT_NEAR (gain->convertFrom0to1 (gain->getValueForText ("7.2 units")), 7.2f, 1e-4f);
    // A normalised 1.0 picks the last entry of the choice list.
    EXPECT_EQ (p.parameters.getParameter ("b_model")->getText (1.0f, 32), "Growl");
}

TEST (TovarinProcessor, BassProgramOnGuitarSwitchesToBassAndLeavesTheRest)
{
    TovarinProcessor p;
    p.setParameterValue ("g_volume", -3.0f);
    p.setParameterValue ("b_volume", 2.0f);
    p.setParameterValue ("b_cab", 0.0f);
    p.setParameterValue ("g_gain", 7.04f); // snaps to the 0.1 grid
    EXPECT_FLOAT_EQ (plain (p, "g_gain"), 7.0f);

    // Program 8 belongs to the bass, so choosing it also moves the instrument switch from guitar
    // to bass.
    p.setCurrentProgram (8);
    EXPECT_FLOAT_EQ (plain (p, "instrument"), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_model"), 1.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_gain"), 2.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_tone"), 5.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_comp"), 5.5f);
    // Volume and cabinet are not part of a program: the 2.0 and 0.0 set above survive the change.
    EXPECT_FLOAT_EQ (plain (p, "b_volume"), 2.0f);
    EXPECT_FLOAT_EQ (plain (p, "b_cab"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "g_model"), 0.0f);
    EXPECT_FLOAT_EQ (plain (p, "g_gain"), 7.0f);
    EXPECT_FLOAT_EQ (plain (p, "g_tone"), 6.0f);
    EXPECT_FLOAT_EQ (plain (p, "g_reverb"), 1.5f);
    EXPECT_FLOAT_EQ (plain (p, "g_volume"), -3.0f);
    // Each instrument remembers its own program, slot 0 for guitar and slot 1 for bass.
    // getCurrentProgram reports the slot of the selected instrument, here 8, while the guitar slot
    // stays at 0.
    EXPECT_EQ (p.programIndex[1], 8);
    EXPECT_EQ (p.presetName[1], "Studio DI");
    EXPECT_EQ (p.programIndex[0], 0);
    EXPECT_EQ (p.getCurrentProgram(), 8);

    // Valid programs are 0 to 9; a number on either side of that range is ignored, not clamped.
    p.setCurrentProgram (12);
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.getCurrentProgram(), 8);

    // A user preset's -1 is reported as program 0.
    p.programIndex[1] = -1;
    p.presetName[1] = "My Bass";
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.hasUserPresetName());

    // The answer depends on the selected instrument: the guitar slot still holds factory program
    // 0, although the bass slot keeps its user preset.
    p.setInstrument (false);
    EXPECT_FALSE (p.hasUserPresetName());
    // An unknown id must be ignored; the test passes if this call simply returns.
    p.setParameterValue ("no_such_parameter", 1.0f);
}

TEST (TovarinProcessor, StateRoundTripsWithProgramMemory)
{
    TovarinProcessor a;
    a.setCurrentProgram (6);
    a.setParameterValue ("g_volume", -7.5f);
    a.setParameterValue ("b_cab", 0.0f);
    // A user preset is remembered as index -1 together with its name, so both have to travel in
    // the state.
    a.programIndex[1] = -1;
    a.presetName[1] = "Sunday Bass";
    juce::MemoryBlock block;
    a.getStateInformation (block);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Tovarin");
    EXPECT_EQ (xml->getStringAttribute ("program0"), "6");
    EXPECT_EQ (xml->getStringAttribute ("presetName0"), "Modern Lead");
    EXPECT_EQ (xml->getStringAttribute ("program1"), "-1");
    EXPECT_EQ (xml->getStringAttribute ("presetName1"), "Sunday Bass");
    // One child element for each parameter; the program memory sits in attributes of the root.
    EXPECT_EQ (xml->getNumChildElements(), 13);

    TovarinProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    for (auto* id : { "instrument", "g_model", "g_gain", "g_tone", "g_volume", "g_reverb", "g_cab", "b_model",
                      "b_gain", "b_tone", "b_volume", "b_comp", "b_cab" })
        EXPECT_FLOAT_EQ (plain (b, id), plain (a, id)) << id;
    EXPECT_EQ (b.programIndex, a.programIndex);
    EXPECT_EQ (b.presetName, a.presetName);
}

TEST (TovarinProcessor, StateClampsProgramsAndIgnoresForeignData)
{
    TovarinProcessor source;
    const auto clamped = stateWith (source, [] (juce::XmlElement& x)
    {
        // The root tag is matched without regard to case, so this state is still accepted.
        x.setTagName ("TOVARIN");
        x.setAttribute ("program0", 25);
        x.setAttribute ("program1", -5);
        x.removeAttribute ("presetName1");
    });

    TovarinProcessor p;
    p.presetName[1] = "Kept";
    p.setStateInformation (clamped.getData(), (int) clamped.getSize());
    // Program numbers are clamped to -1 to 9 on loading: 25 becomes 9 and -5 becomes -1. A missing
    // name attribute leaves the present name alone.
    EXPECT_EQ (p.programIndex[0], 9);
    EXPECT_EQ (p.programIndex[1], -1);
    EXPECT_EQ (p.presetName[1], "Kept");

    // Another root word, plain garbage and an empty block change nothing.
    p.setParameterValue ("g_gain", 2.0f);
    const auto foreign = stateWith (source, [] (juce::XmlElement& x)
    {
        x.setTagName ("Fennock");
        x.setAttribute ("program0", 3);
    });
    p.setStateInformation (foreign.getData(), (int) foreign.getSize());
    const char garbage[] = "not a state at all";
    p.setStateInformation (garbage, (int) sizeof garbage);
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (p.programIndex[0], 9);
    EXPECT_FLOAT_EQ (plain (p, "g_gain"), 2.0f);

    // Parameter values outside their ranges are held to them.
    const auto wild = stateWith (source, [] (juce::XmlElement& x)
    {
        for (auto* param : x.getChildIterator())
            if (param->getStringAttribute ("id") == "g_volume")
                param->setAttribute ("value", 99.0);
    });
    p.setStateInformation (wild.getData(), (int) wild.getSize());
    EXPECT_FLOAT_EQ (plain (p, "g_volume"), 12.0f);
}

TEST (TovarinProcessor, AcceptsTheThreeLayouts)
{
    TovarinProcessor p;
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    // Refused: folding stereo down to mono, running without an input, and outputs wider than
    // stereo.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (Set::mono(), Set::create5point1())));
}

TEST (TovarinProcessor, StereoInputIsSummedAndMonoInputFillsBothOutputs)
{
    const double fs = 48000.0;
    const int n = 4800;
    // Runs the same sine through a fresh processor in the given input layout. The split halves
    // average to the mono signal, (0.25x + 1.75x) / 2 = x, so both runs should feed the amplifier
    // alike. The layout is set before prepareToPlay.
    auto run = [&] (const juce::AudioChannelSet& in, bool splitInput)
    {
        TovarinProcessor p;
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (p.setBusesLayout (l));
        p.prepareToPlay (fs, 512);
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.6f * (float) std::sin (2.0 * 3.14159265358979 * 220.0 * i / fs);
            buffer.setSample (0, i, splitInput ? 0.25f * x : x);
            buffer.setSample (1, i, splitInput ? 1.75f * x : 12345.0f); // mono: whatever the host left there
        }
        for (int start = 0; start < n; start += 480)
        {
            // The view shares the buffer's memory, so each of the ten blocks of 480 samples is
            // processed in place and the finished output collects in the buffer.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 480);
            p.processBlock (view, midi);
        }
        return buffer;
    };

    const auto mono = run (juce::AudioChannelSet::mono(), false);
    const auto stereo = run (juce::AudioChannelSet::stereo(), true);
    double difference = 0.0, level = 0.0;
    for (int i = 0; i < n; ++i)
    {
        difference = std::max (difference, (double) std::abs (mono.getSample (0, i) - stereo.getSample (0, i)));
        level = std::max (level, (double) std::abs (mono.getSample (1, i)));
    }
    // A small tolerance, because scaling and summing the two halves rounds differently from the
    // plain mono input. The upper level limit would catch the 12345 leaking into the output.
    EXPECT_LT (difference, 1e-5);
    EXPECT_GT (level, 0.01);
    EXPECT_LT (level, 4.0);
    // The right output is the dry signal plus the right reverb: close to, not equal to, the left.
    EXPECT_NE (mono.getSample (1, n - 1), mono.getSample (0, n - 1));
}

TEST (TovarinProcessor, ChunksBy32AndMetersDescribeTheLastChunk)
{
    TovarinProcessor p;
    p.setParameterValue ("g_reverb", 8.0f);
    p.prepareToPlay (48000.0, 64);

    // The same sound run by hand in chunks of 32 and 1.
    AmpChannel reference;
    // The reference gets the same rate and settings as the processor, and below the same chunk
    // boundaries, because the samples are compared for exact equality.
    reference.prepare (48000.0);
    reference.setParameters (p.snapshotParameters(), true);

    juce::AudioBuffer<float> buffer (2, 33);
    juce::MidiBuffer midi;
    float left[33], right[33], lastChunkPeak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 33; ++i)
        {
            // The phase runs on across blocks. The array is filled anew each time because process
            // overwrites it with the left output.
            left[i] = 0.5f * (float) std::sin (0.05 * (block * 33 + i));
            buffer.setSample (0, i, left[i]);
            buffer.setSample (1, i, left[i]);
        }
        p.processBlock (buffer, midi);
        reference.process (left, right, 32);
        reference.process (left + 32, right + 32, 1);
        // Read after the one-sample call, so it excludes the 32 samples before it. A meter holding
        // the peak of the whole block would not match.
        lastChunkPeak = reference.reverbPeak;
        for (int i = 0; i < 33; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), left[i]) << block << " at " << i;
            ASSERT_EQ (buffer.getSample (1, i), right[i]) << block << " at " << i;
        }
    }
    // The meter is the last chunk's: one sample's mixed left reverb.
    const float level = p.reverbLevel.load();
    EXPECT_GT (level, 0.0f);
    EXPECT_EQ (level, lastChunkPeak);
    EXPECT_EQ (p.compressorReduction.load(), 0.0f);

    // A block without samples leaves the meters alone.
    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    EXPECT_EQ (p.reverbLevel.load(), level);

    // A bass program swaps the roles of the meters: the compressor now reports a negative
    // reduction and the reverb level must fall back to exactly zero.
    p.setCurrentProgram (9);
    for (int block = 0; block < 400; ++block)
    {
        for (int i = 0; i < 33; ++i)
            buffer.setSample (0, i, 0.8f * (float) std::sin (0.05 * (block * 33 + i)));
        p.processBlock (buffer, midi);
    }
    EXPECT_LT (p.compressorReduction.load(), 0.0f);
    EXPECT_EQ (p.reverbLevel.load(), 0.0f);
}

TEST (TovarinProcessor, UnpreparedProcessorGivesSilence)
{
    TovarinProcessor p;
    juce::AudioBuffer<float> buffer (2, 64);
    // A new buffer's samples are undefined, so it is zeroed before the left channel gets its
    // input.
    buffer.applyGain (0.0f);
    for (int i = 0; i < 64; ++i)
        buffer.setSample (0, i, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    // The magnitude covers both channels, so the 0.5 input must be cleared and not passed through.
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (TovarinProcessor, GenericEditorOpens)
{
    TovarinProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    // The caller owns the editor and must destroy it while the processor is still alive.
    editor.reset();
}
