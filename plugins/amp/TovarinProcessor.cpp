/*
 * Runs the amplifier and connects it to the host. Each block turns the parameters into one
 * AmpSettings snapshot, hands it to the channel and lets the channel process the audio in place,
 * in chunks; two atomics carry the meter values back to the editor. Programs, presets and the
 * instrument switch all work by setting parameters, while programIndex and presetName remember
 * what each instrument shows and are saved with the state. prepareToPlay has to run before
 * processBlock produces sound.
 */
#include "plugins/amp/TovarinProcessor.h"
#include "plugins/amp/TovarinEditor.h"
#include "app/PluginStateValues.h"

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/AmpProgram.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// Names the root of the saved state. setStateInformation refuses a state with another root name,
// so changing this would shut out existing projects.
const juce::Identifier treeType { "Tovarin" };

// The 1 is JUCE's version hint for the parameter, which Audio Unit hosts use when ordering
// parameters.
juce::ParameterID pid (const char* id) { return { id, 1 }; }

juce::String oneDecimalText (float value, int) { return juce::String (value, 1); }
// Reads the leading number and ignores what follows, so "+3.0 dB" typed back gives 3. Text without
// a number gives 0.
float floatFromText (const juce::String& text) { return text.getFloatValue(); }

std::unique_ptr<juce::AudioParameterFloat> makeKnobParameter (const char* id, const char* name, float defaultValue)
{
    // Linear from 0 to 10 in steps of 0.1; snapshotParameters scales it to 0 to 1 for the channel.
    return std::make_unique<juce::AudioParameterFloat> (
        pid (id), name, juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction (oneDecimalText)
            .withValueFromStringFunction (floatFromText));
}

std::unique_ptr<juce::AudioParameterFloat> makeVolumeParameter (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterFloat> (
        pid (id), name, juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes()
            .withLabel ("dB")
            .withStringFromValueFunction ([] (float v, int) { return TovarinProcessor::decibelText (v); })
            .withValueFromStringFunction (floatFromText));
}

// Saving and restoring both build their property names here, so the two sides cannot drift apart.
// A changed name would make older states lose that entry.
juce::String programKey (int k) { return "program" + juce::String (k); }
juce::String presetNameKey (int k) { return "presetName" + juce::String (k); }
} // namespace

juce::String TovarinProcessor::decibelText (float value)
{
    // A value that would round to zero becomes exactly zero, so 0.04 reads "0.0 dB" and not "+0.0
    // dB". 3 gives "+3.0 dB" and -6 gives "-6.0 dB".
    if (std::abs (value) < 0.05f)
        value = 0.0f;
    return (value > 0.0f ? "+" : "") + juce::String (value, 1) + " dB";
}

juce::AudioProcessorValueTreeState::ParameterLayout TovarinProcessor::createParameterLayout()
{
    // The defaults come from the same two programs whose index and name the constructor stores, so
    // a new instance shows a program that matches its knobs. Volume and cabinet belong to no
    // program and start at 0 dB and on.
    const auto& guitar = ampPrograms[defaultGuitarProgram];
    const auto& bass = ampPrograms[defaultBassProgram];

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid ("instrument"), "Instrument",
                                                              juce::StringArray { "Guitar", "Bass" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid ("g_model"), "Guitar Model", getModelNames (0),
                                                              guitar.model));
    layout.add (makeKnobParameter ("g_gain", "Guitar Gain", guitar.gain));
    layout.add (makeKnobParameter ("g_tone", "Guitar Tone", guitar.tone));
    layout.add (makeVolumeParameter ("g_volume", "Guitar Volume"));
    layout.add (makeKnobParameter ("g_reverb", "Guitar Reverb", guitar.reverbOrComp));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("g_cab"), "Guitar Cab", true));
    layout.add (std::make_unique<juce::AudioParameterChoice> (pid ("b_model"), "Bass Model", getModelNames (1),
                                                              bass.model));
    layout.add (makeKnobParameter ("b_gain", "Bass Gain", bass.gain));
    layout.add (makeKnobParameter ("b_tone", "Bass Tone", bass.tone));
    layout.add (makeVolumeParameter ("b_volume", "Bass Volume"));
    layout.add (makeKnobParameter ("b_comp", "Bass Comp", bass.reverbOrComp));
    layout.add (std::make_unique<juce::AudioParameterBool> (pid ("b_cab"), "Bass Cab", true));
    return layout;
}

TovarinProcessor::TovarinProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      UserPresetStore (&getAmpPresetFolder, ".tvpreset"),
      parameters (*this, nullptr, treeType, createParameterLayout()),
      programIndex { defaultGuitarProgram, defaultBassProgram },
      presetName { ampPrograms[defaultGuitarProgram].name, ampPrograms[defaultBassProgram].name }
{
    instrumentValue = parameters.getRawParameterValue ("instrument");
    // The position in these lists is the index used wherever the values are read, and both lists
    // keep the same order so that shared code only has to pick the array. Swapping two entries
    // would feed one control's value to another. The pointers stay valid as long as parameters
    // lives.
    const char* guitarIds[] = { "g_model", "g_gain", "g_tone", "g_volume", "g_reverb", "g_cab" };
    const char* bassIds[] = { "b_model", "b_gain", "b_tone", "b_volume", "b_comp", "b_cab" };
    for (size_t i = 0; i < 6; ++i)
    {
        guitarValues[i] = parameters.getRawParameterValue (guitarIds[i]);
        bassValues[i] = parameters.getRawParameterValue (bassIds[i]);
    }
}

TovarinProcessor::~TovarinProcessor() = default;

const juce::String TovarinProcessor::getName() const { return "Tovarin"; }

// The choice parameter's raw value is its index as a float, 0 for guitar and 1 for bass, so
// halfway separates them.
bool TovarinProcessor::isBass() const noexcept { return instrumentValue->load() > 0.5f; }

AmpSettings TovarinProcessor::snapshotParameters() const noexcept
{
    AmpSettings s;
    s.instrument = isBass() ? 1 : 0;
    // Chosen from the instrument already stored in s, not by a second read, so a switch in between
    // cannot mix bass settings with guitar values. The method only loads atomics, which suits the
    // audio thread.
    const auto& v = s.instrument == 1 ? bassValues : guitarValues;
    s.model = (int) std::lround (v[0]->load());
    // The knobs' 0 to 10 becomes 0 to 1 here, so 7.5 reaches the channel as 0.75.
    s.gain = v[1]->load() * 0.1f;
    s.tone = v[2]->load() * 0.1f;
    s.volumeDb = v[3]->load();
    // The same limit as in decibelText: a volume shown as "0.0 dB" is exactly 0 for the channel.
    if (std::abs (s.volumeDb) < 0.05f)
        s.volumeDb = 0.0f;
    s.reverbOrComp = v[4]->load() * 0.1f;
    s.cabOn = v[5]->load() > 0.5f;
    return s;
}

void TovarinProcessor::prepareToPlay (double sampleRate, int)
{
    // The channel needs the sample rate before reset forces the current parameters into it. The
    // host's block size is not used, because processBlock makes its own chunks.
    channel.prepare (sampleRate);
    reset();
}

void TovarinProcessor::reset()
{
    // Forcing makes the snapshot current and pending, loads the model, snaps every ramp, clears every
    // filter and the reverb, and opens the fade.
    channel.setParameters (snapshotParameters(), true);
}

void TovarinProcessor::releaseResources() {}

void TovarinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int inputs = getTotalNumInputChannels();
    const int outputs = getTotalNumOutputChannels();
    // Must come before the pointers are taken, since channel 0 may not exist.
    if (n == 0 || outputs == 0 || buffer.getNumChannels() == 0)
        return;

    // A host that processes before preparing gets silence rather than unsized delay lines.
    if (! channel.isPrepared())
    {
        buffer.clear();
        return;
    }

    float* left = buffer.getWritePointer (0);
    // Null stands for mono output and is passed on to the channel as such.
    float* right = outputs >= 2 && buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;

    // Stereo input is averaged into the left channel: 0.8 and 0.4 become 0.6, and a signal equal
    // on both sides keeps its level. With a single input the left channel already holds the
    // signal, and the second is not read here.
    if (inputs >= 2 && buffer.getNumChannels() >= 2)
    {
        const float* inRight = buffer.getReadPointer (1);
        for (int i = 0; i < n; ++i)
            left[i] = (left[i] + inRight[i]) * 0.5f;
    }

    // Set once for the whole block, so all its chunks get the same settings. Unlike in reset, the
    // change is not forced.
    channel.setParameters (snapshotParameters(), false);

    // The host may send any block length, but the channel gets at most maxChunk samples at a time.
    // If that were 64, 150 samples would run as 64, 64 and 22.
    for (int start = 0; start < n; start += AmpChannel::maxChunk)
    {
        const int len = std::min (AmpChannel::maxChunk, n - start);
        channel.process (left + start, right != nullptr ? right + start : nullptr, len);
    }

    // Asks the channel which instrument it is running, not the parameter, which may already have
    // changed. A guitar reports no reduction.
    compressorReduction.store (channel.currentSettings.instrument == 1 ? channel.compressor.minGainDb : 0.0f);
    reverbLevel.store (channel.reverbPeak);
}

// A fixed length, whatever the settings, that lets the host keep processing after the input ends
// so the reverb can ring out.
double TovarinProcessor::getTailLengthSeconds() const { return 3.0; }
bool TovarinProcessor::acceptsMidi() const { return false; }
bool TovarinProcessor::producesMidi() const { return false; }
bool TovarinProcessor::supportsMPE() const { return false; }
bool TovarinProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TovarinProcessor::createEditor()
{
    return new TovarinEditor (*this);
}

bool TovarinProcessor::hasEditor() const { return true; }

int TovarinProcessor::getNumPrograms() { return ampProgramCount; }

int TovarinProcessor::getCurrentProgram()
{
    // A host expects a valid index, so the -1 of a user preset is reported as 0. getProgramIndex
    // returns the -1 itself.
    return std::max (0, programIndex[isBass() ? 1 : 0]);
}

void TovarinProcessor::setCurrentProgram (int index) { applyFactoryProgram (index); }

const juce::String TovarinProcessor::getProgramName (int index)
{
    if (index < 0 || index >= ampProgramCount)
        return {};
    return ampPrograms[index].name;
}

void TovarinProcessor::changeProgramName (int, const juce::String&) {}

void TovarinProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameters.getParameterRange (id);
    parameter->beginChangeGesture();
    // Snapping clamps and rounds the value before it is normalised: 7.26 on a knob becomes 7.3 and
    // is sent as 0.73, and 11 becomes 10. An unknown id has already returned above without any
    // effect.
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

void TovarinProcessor::applySound (int instrument, int model, float gain, float tone, float reverbOrComp)
{
    const bool bass = instrument == 1;
    setParameterValue ("instrument", bass ? 1.0f : 0.0f);
    // The upper limits are the last indexes of the three bass and four guitar models and have to
    // follow the model lists. Volume and cabinet are not touched by this method.
    setParameterValue (bass ? "b_model" : "g_model", (float) std::clamp (model, 0, bass ? 2 : 3));
    setParameterValue (bass ? "b_gain" : "g_gain", gain);
    setParameterValue (bass ? "b_tone" : "g_tone", tone);
    setParameterValue (bass ? "b_comp" : "g_reverb", reverbOrComp);
}

void TovarinProcessor::applyFactoryProgram (int index)
{
    if (index < 0 || index >= ampProgramCount)
        return;

    const auto& p = ampPrograms[index];
    applySound (p.instrument, p.model, p.gain, p.tone, p.reverbOrComp);
    // The slot follows the program's own instrument, to which applySound has just switched. The
    // other instrument keeps its program and name.
    const size_t k = p.instrument == 1 ? 1 : 0;
    programIndex[k] = index;
    presetName[k] = p.name;
}

// Each instrument has its own parameters, so switching back brings back its earlier knob
// positions.
void TovarinProcessor::setInstrument (bool bass) { setParameterValue ("instrument", bass ? 1.0f : 0.0f); }

int TovarinProcessor::getProgramIndex() const { return programIndex[isBass() ? 1 : 0]; }

juce::String TovarinProcessor::getPresetName() const { return presetName[isBass() ? 1 : 0]; }

void TovarinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The program and name are added to a copy, so saving does not alter the live tree.
    auto state = parameters.copyState();
    for (int k = 0; k < 2; ++k)
    {
        state.setProperty (programKey (k), programIndex[(size_t) k], nullptr);
        state.setProperty (presetNameKey (k), presetName[(size_t) k], nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void TovarinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = ks::readPluginStateXml (data, sizeInBytes);
    // Unreadable data or a foreign state is ignored, and the current sound stays.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (treeType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;
    // Has to run before replaceState, which passes the tree's values on to the parameters.
    ks::makeParameterValuesFinite (tree, parameters);

    parameters.replaceState (tree);

    for (int k = 0; k < 2; ++k)
    {
        const auto slot = (size_t) k;
        // -1 stays allowed as the mark of a user preset, while an index past the end becomes the
        // last program. A state without this property leaves the slot unchanged.
        if (tree.hasProperty (programKey (k)))
            programIndex[slot] = std::clamp ((int) tree.getProperty (programKey (k)), -1, getNumPrograms() - 1);
        // The editor makes a file name of it; a name from a host or a shared project is cleaned like a
        // typed one.
        if (tree.hasProperty (presetNameKey (k)))
            presetName[slot] = sanitisePresetName (tree.getProperty (presetNameKey (k)).toString());
    }
}

bool TovarinProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    // Stereo input with mono output is refused, as is anything beyond two channels; processBlock
    // handles only channels 0 and 1.
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}
