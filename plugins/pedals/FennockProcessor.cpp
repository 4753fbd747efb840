/*
 * Runs a four-pedal board as a JUCE plug-in: it sets up the parameters, saves and restores the
 * state, and processes the audio in place. For each block it handles, processBlock stores the host
 * tempo, lets updateParameters turn parameter values into pedal settings, then sends the buffer
 * through processPedal once per pedal in the active order. Edits reach the audio thread through
 * atomics, the parameter values and requestedOrder, and a new order takes over only behind a fade
 * to silence. prepareToPlay has to come first, since processBlock leaves the buffer alone until it
 * has run.
 */
#include "plugins/pedals/FennockProcessor.h"
#include "app/PluginStateValues.h"

#include "plugins/pedals/DelayNote.h"
#include "plugins/pedals/FennockEditor.h"
#include "plugins/pedals/PedalInfo.h"
#include "plugins/pedals/PedalParameterText.h"
#include "plugins/pedals/PedalProgram.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Parameter identifiers, in creation order; the values array is indexed the same way.
enum Param
{
    // These numbers index values, paramIds and the settings array in applyFactoryProgram, so a new
    // entry has to take the same place in each of them, and the array size in the header has to
    // follow numParams.
    compOn, compSustain, compLevel,
    driveOn, driveDrive, driveTone, driveLevel, driveMode,
    chorusOn, chorusMode, chorusRate, chorusDepth,
    delayOn, delaySync, delayNote, delayTime, delayMix, delayRepeats,
    numParams
};

constexpr const char* paramIds[numParams] = {
    "comp_on", "comp_sustain", "comp_level",
    "drive_on", "drive_drive", "drive_tone", "drive_level", "drive_mode",
    "chorus_on", "chorus_mode", "chorus_rate", "chorus_depth",
    "delay_on", "delay_sync", "delay_note", "delay_time", "delay_mix", "delay_repeats",
};

// Indexed by pedal number, the number that a PedalOrder holds and processPedal switches on: 0
// compressor, 1 drive, 2 modulation, 3 delay.
constexpr int pedalOnParams[4] = { compOn, driveOn, chorusOn, delayOn };

// Samples of each delay line cleared per block once the delay has faded out: 64 KB a line, so clearing
// 2.5 s at 48 kHz takes eight blocks.
constexpr int delayClearShare = 16384;

using FloatAttributes = juce::AudioParameterFloatAttributes;

juce::ParameterID idOf (int p) { return { paramIds[p], 1 }; }

std::unique_ptr<juce::RangedAudioParameter> makePedalKnobParameter (int p, const juce::String& name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (p), name, juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f), defaultValue,
        FloatAttributes().withStringFromValueFunction (pedalOneDecimalText).withValueFromStringFunction (pedalFloatFromText));
}

std::unique_ptr<juce::RangedAudioParameter> makeLevelParameter (int p, const juce::String& name)
{
    return std::make_unique<juce::AudioParameterFloat> (
        idOf (p), name, juce::NormalisableRange<float> (-12.0f, 12.0f, 0.1f), 0.0f,
        FloatAttributes().withLabel ("dB").withStringFromValueFunction (pedalDecibelText).withValueFromStringFunction (pedalDecibelFromText));
}

std::unique_ptr<juce::RangedAudioParameter> makePedalSwitchParameter (int p, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (idOf (p), name, defaultValue);
}

std::unique_ptr<juce::RangedAudioParameter> makeChoice (int p, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (idOf (p), name, choices, defaultIndex);
}

// The skew puts centre at the middle of the control's travel: with 0.1 to 5 Hz centred on 1, a
// normalised 0.5 gives 1 Hz instead of 2.55, which leaves more travel for the low values.
juce::NormalisableRange<float> centredRange (float start, float end, float interval, float centre)
{
    juce::NormalisableRange<float> range (start, end, interval);
    range.setSkewForCentre (centre);
    return range;
}

juce::String orderText (const FennockProcessor::PedalOrder& order)
{
    return juce::String (order[0]) + "," + juce::String (order[1]) + "," + juce::String (order[2]) + "," + juce::String (order[3]);
}
} // namespace

FennockProcessor::FennockProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      UserPresetStore (&getPedalPresetFolder, ".fkpreset"),
      parameters (*this, nullptr, "Fennock", createParameterLayout())
{
    // The raw value pointers belong to parameters and stay valid as long as it does, so the audio
    // thread can read values by index with no lookup by name.
    for (int p = 0; p < numParams; ++p)
        values[static_cast<size_t> (p)] = parameters.getRawParameterValue (paramIds[p]);

    presetName = getPedalPrograms()[0].name;
}

FennockProcessor::~FennockProcessor() = default;

// Runs while parameters is still being constructed, so it must not touch other members; being
// static enforces that. Defaults come from factory program 0, except the two levels, which start
// at 0 dB.
juce::AudioProcessorValueTreeState::ParameterLayout FennockProcessor::createParameterLayout()
{
    const auto& p0 = getPedalPrograms()[0];
    juce::StringArray notes;
    for (const auto& note : delayNotes)
        notes.add (note.label);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (makePedalSwitchParameter (compOn, "Comp On", p0.compOn));
    layout.add (makePedalKnobParameter (compSustain, "Comp Sustain", p0.compSustain));
    layout.add (makeLevelParameter (compLevel, "Comp Level"));
    layout.add (makePedalSwitchParameter (driveOn, "Drive On", p0.driveOn));
    layout.add (makePedalKnobParameter (driveDrive, "Drive", p0.driveAmount));
    layout.add (makePedalKnobParameter (driveTone, "Drive Tone", p0.driveTone));
    layout.add (makeLevelParameter (driveLevel, "Drive Level"));
    layout.add (makeChoice (driveMode, "Drive Mode", { "Boost", "Overdrive", "Distortion" }, p0.driveMode));
    layout.add (makePedalSwitchParameter (chorusOn, "Mod On", p0.modOn));
    layout.add (makeChoice (chorusMode, "Mod Type", { "Flanger", "Chorus", "Phaser" }, p0.modType));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (chorusRate), "Mod Rate", centredRange (0.1f, 5.0f, 0.01f, 1.0f), p0.modRate,
        FloatAttributes().withLabel ("Hz").withStringFromValueFunction (rateText).withValueFromStringFunction (rateFromText)));
    layout.add (makePedalKnobParameter (chorusDepth, "Mod Depth", p0.modDepth));
    layout.add (makePedalSwitchParameter (delayOn, "Delay On", p0.delayOn));
    layout.add (makePedalSwitchParameter (delaySync, "Delay Sync", p0.delaySync));
    layout.add (makeChoice (delayNote, "Delay Note", notes, p0.delayNote));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (delayTime), "Delay Time", centredRange (40.0f, 1200.0f, 1.0f, 300.0f), p0.delayTime,
        FloatAttributes().withLabel ("ms").withStringFromValueFunction (millisecondsText).withValueFromStringFunction (millisecondsFromText)));
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        idOf (delayMix), "Delay Mix", juce::NormalisableRange<float> (0.0f, 100.0f, 1.0f), p0.delayMix,
        FloatAttributes().withLabel ("%").withStringFromValueFunction (percentText).withValueFromStringFunction (percentFromText)));
    layout.add (makePedalKnobParameter (delayRepeats, "Delay Repeats", p0.delayRepeats));
    return layout;
}

const juce::String FennockProcessor::getName() const { return "Fennock"; }
void FennockProcessor::releaseResources() {}
double FennockProcessor::getTailLengthSeconds() const { return 4.0; }
bool FennockProcessor::acceptsMidi() const { return false; }
bool FennockProcessor::producesMidi() const { return false; }
bool FennockProcessor::supportsMPE() const { return false; }
bool FennockProcessor::isMidiEffect() const { return false; }
juce::AudioProcessorEditor* FennockProcessor::createEditor() { return new fk::FennockEditor (*this); }
bool FennockProcessor::hasEditor() const { return true; }
int FennockProcessor::getNumPrograms() { return static_cast<int> (getPedalPrograms().size()); }
// programIndex can be -1 after a state is loaded, but a host expects an index it can use, so that
// case is reported as 0.
int FennockProcessor::getCurrentProgram() { return std::max (programIndex, 0); }
void FennockProcessor::setCurrentProgram (int index) { applyFactoryProgram (index); }
void FennockProcessor::changeProgramName (int, const juce::String&) {}

const juce::String FennockProcessor::getProgramName (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return {};
    return getPedalPrograms()[static_cast<size_t> (index)].name;
}

// Stereo into mono is refused, as nothing here mixes two inputs down. Mono into stereo works
// because processBlock copies the one input to the second channel.
bool FennockProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto in = layout.getMainInputChannelSet();
    const auto out = layout.getMainOutputChannelSet();
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}

// Sets the pedal fade step for 10 ms, 1/480 per sample at 48 kHz, and the order fade step for 12
// ms, 1/576. sampleRate must be stored before updateParameters runs, which divides by it and uses
// it to convert the delay time.
void FennockProcessor::prepareToPlay (double rate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = rate;
    compressor.prepare (rate);
    drivePedal.prepare (rate, std::max (maximumExpectedSamplesPerBlock, 32));
    modulation.prepare (rate);
    delay.prepare (rate);

    for (auto& fade : fades)
        fade.step = static_cast<float> (1.0 / (0.01 * rate));

    orderFadeStep = static_cast<float> (1.0 / (0.012 * rate));
    activeOrder = requestedOrder.load();
    orderFade = 1.0f;
    orderChangePending = false;

    updateParameters (true);
    prepared = true;
}

void FennockProcessor::reset()
{
    drivePedal.reset();
    modulation.reset();
    delay.clear();
    updateParameters (true);
}

// With snap, modes, pedal fades and the delay time jump to their targets, for starting up; without
// it the targets move and a sounding pedal gets there gradually. In processBlock it must come
// after hostTempo is stored, because a synced delay time is derived from the tempo.
void FennockProcessor::updateParameters (bool snap) noexcept
{
    // Compressor: one sustain control sets ratio, threshold and make-up together.
    const auto s = value (compSustain) / 10.0f;
    compressor.ratio = 2.5f + 5.5f * s;
    compressor.threshold = -12.0f - 26.0f * s;
    // The threshold is negative, so the subtraction adds gain: it gives back 55 % of the reduction
    // that a steady 0 dB peak would get. Sustain 10 gives ratio 8 and threshold -38, so 0.875 x 38
    // x 0.55 = 18.3 dB on top of the level knob.
    compressor.makeUp = value (compLevel) - (1.0f - 1.0f / compressor.ratio) * compressor.threshold * 0.55f;

    // A mode change on a sounding pedal crosses over inside the pedal; a silent one switches at once.
    drivePedal.requestedMode = std::clamp (static_cast<int> (std::lround (value (driveMode))), 0, 2);
    if (snap || fades[1].isSilent())
    {
        drivePedal.currentMode = drivePedal.requestedMode;
        drivePedal.modeFade = 1.0f;
    }
    drivePedal.drive = value (driveDrive) / 10.0f;
    drivePedal.tone = value (driveTone) / 10.0f;
    drivePedal.level = value (driveLevel);
    drivePedal.updateCoefficients();

    modulation.requestedMode = std::clamp (static_cast<int> (std::lround (value (chorusMode))), 0, 2);
    if (snap || fades[2].isSilent())
    {
        modulation.currentMode = modulation.requestedMode;
        modulation.modeFade = 1.0f;
    }
    modulation.depth = value (chorusDepth) / 10.0f;
    modulation.phaseIncrement = static_cast<double> (value (chorusRate)) / sampleRate;

    const double tempo = hostTempo.load();

    double timeMs = value (delayTime);
    if (value (delaySync) > 0.5f)
    {
        // A host without a tempo leaves 0 here. That, or anything else outside 20 to 400, falls
        // back to 120, so syncedDelayMs gets a usable tempo.
        const auto usable = tempo > 20.0 && tempo < 400.0 ? tempo : 120.0;
        const auto note = std::clamp (static_cast<int> (std::lround (value (delayNote))), 0, static_cast<int> (delayNotes.size()) - 1);
        timeMs = syncedDelayMs (usable, note);
    }
    delayTimeMs.store (static_cast<float> (timeMs));

    // In samples, between 1 and 2.4 s: 300 ms at 48 kHz is 14400. Unsynced times end at 1200 ms,
    // so the upper limit matters only for long synced notes.
    delay.targetDelay = static_cast<float> (std::clamp (timeMs * 0.001 * sampleRate, 1.0, 2.4 * sampleRate));
    if (snap)
        delay.currentDelay = delay.targetDelay;
    delay.mix = value (delayMix) * 0.01f;
    // At most 0.85, so that each echo comes back weaker than the last and the repeats die out; a
    // knob at 5 gives 0.425.
    delay.feedback = value (delayRepeats) / 10.0f * 0.85f;

    for (size_t p = 0; p < fades.size(); ++p)
    {
        fades[p].on = value (pedalOnParams[p]) > 0.5f;
        if (snap)
            fades[p].value = fades[p].on ? 1.0f : 0.0f;
    }
}

void FennockProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto c = std::min (buffer.getNumChannels(), std::min (getTotalNumOutputChannels(), 2));
    if (n == 0 || c <= 0 || ! prepared)
        return;

    // With a mono input the second output channel carries no input of its own, so it gets a copy
    // of the first. A buffer flagged as cleared is already zero in both channels and needs no
    // copy.
    if (getTotalNumInputChannels() == 1 && c == 2 && ! buffer.hasBeenCleared())
        buffer.copyFrom (1, 0, buffer, 0, 0, n);

    // The host's play head may be asked only here, on the audio thread; preparing and resetting use
    // the tempo last read.
    double tempo = 0.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
    hostTempo.store (static_cast<float> (tempo));

    updateParameters (false);

    float* channels[2] = { buffer.getWritePointer (0), c > 1 ? buffer.getWritePointer (1) : nullptr };

    // Read once per block: the same value is compared here and made active below, so an order set
    // while this block runs waits for the next one.
    const auto requested = requestedOrder.load();
    if (requested != activeOrder)
        orderChangePending = true;

    const auto order = unpackOrder (activeOrder);
    for (const auto pedal : order)
        processPedal (pedal, channels, c, n);

    // Fades the whole board's output, not single pedals. At 48 kHz with 512-sample blocks, the
    // level reaches zero 64 samples into the second block, stays there until that block ends, and
    // the new order fades in from the third.
    if (orderChangePending || orderFade < 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            orderFade = orderChangePending ? std::max (orderFade - orderFadeStep, 0.0f)
                                           : std::min (orderFade + orderFadeStep, 1.0f);
            for (int k = 0; k < c; ++k)
                channels[k][i] *= orderFade;
        }
    }

    // Pedals swap places only at full silence, where the jump in the signal can't be heard. A
    // request that returns to the old order midway still finishes the fade-out before the sound
    // comes back up.
    if (orderChangePending && orderFade <= 0.0f)
    {
        activeOrder = requested;
        orderChangePending = false;
    }
}

void FennockProcessor::processPedal (int pedal, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (pedal < 0 || pedal >= 4)
        return;

    auto& fade = fades[static_cast<size_t> (pedal)];
    if (fade.isSilent())
    {
        if (pedal == 3)
            delay.continueClear (delayClearShare);
        return;
    }

    switch (pedal)
    {
        case 0:
            compressor.processSamples (channels, numChannels, numSamples, fade);
            break;
        case 1:
            drivePedal.process (channels, numChannels, numSamples, fade);
            break;
        case 2:
            modulation.processSamples (channels, numChannels, numSamples, fade);
            // The fade-out has just finished. Emptying the short delay lines now means that old
            // sound can't return when the pedal is switched on again.
            if (fade.isSilent())
                modulation.reset();
            break;
        default:
            // Switched on again before its line was cleared: no old echo may sound, and no one block may
            // clear the whole line. The pedal stays silent (its fade held at 0) until the clearing,
            // still a bounded share per block, is done.
            if (delay.isClearing())
            {
                delay.continueClear (delayClearShare);
                if (delay.isClearing())
                    return;
                // The line is empty now, so the delay time can jump to its target without being
                // heard.
                delay.currentDelay = delay.targetDelay;
            }
            delay.process (channels, numChannels, numSamples, fade);
            if (fade.isSilent())
            {
                delay.beginClear();
                delay.continueClear (delayClearShare);
            }
            break;
    }
}

// Takes a value in the parameter's own units and normalises it for the host: 3.14 on a 0 to 10
// knob snaps to 3.1 and is sent as 0.31. An unknown ID changes nothing.
void FennockProcessor::setParameterValue (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

bool FennockProcessor::isPedalOn (int pedalIndex) const
{
    if (pedalIndex < 0 || pedalIndex >= 4)
        return false;
    return value (pedalOnParams[pedalIndex]) > 0.5f;
}

void FennockProcessor::setPedalOn (int pedalIndex, bool on)
{
    if (pedalIndex < 0 || pedalIndex >= 4)
        return;
    // The ID comes from pedalInfos while isPedalOn looks in pedalOnParams, so both tables must
    // list the pedals in the same order.
    setParameterValue (pedalInfos[static_cast<size_t> (pedalIndex)].onParameter, on ? 1.0f : 0.0f);
}

// The order 2, 0, 1, 3 packs to 0x3102. The mask stops an oversized index from spilling into its
// neighbour's four bits.
int FennockProcessor::packOrder (const PedalOrder& order) noexcept
{
    int packed = 0;
    for (int i = 0; i < 4; ++i)
        packed |= (order[static_cast<size_t> (i)] & 0xF) << (4 * i);
    return packed;
}

FennockProcessor::PedalOrder FennockProcessor::unpackOrder (int packed) noexcept
{
    PedalOrder order {};
    for (int i = 0; i < 4; ++i)
        order[static_cast<size_t> (i)] = (packed >> (4 * i)) & 0xF;
    return order;
}

// Four entries can set all four bits only if each pedal appears exactly once. The order 0, 0, 1, 2
// gives mask 7 and fails; so does 0, 1, 2, 7, whose last entry is skipped.
bool FennockProcessor::isValidOrder (const PedalOrder& order) noexcept
{
    int mask = 0;
    for (const auto pedal : order)
        if (pedal >= 0 && pedal < 4)
            mask |= 1 << pedal;
    return mask == 15;
}

FennockProcessor::PedalOrder FennockProcessor::getPedalOrder() const noexcept
{
    return unpackOrder (requestedOrder.load());
}

bool FennockProcessor::setPedalOrder (const PedalOrder& order) noexcept
{
    if (! isValidOrder (order))
        return false;
    requestedOrder.exchange (packOrder (order));
    return true;
}

// Loads a program through setParameterValue, so the host sees ordinary edits. An index out of
// range changes nothing, and the pedal order is left as it was.
void FennockProcessor::applyFactoryProgram (int index)
{
    if (index < 0 || index >= getNumPrograms())
        return;

    const auto& p = getPedalPrograms()[static_cast<size_t> (index)];
    const float settings[numParams] = {
        p.compOn ? 1.0f : 0.0f, p.compSustain, p.compLevel,
        p.driveOn ? 1.0f : 0.0f, p.driveAmount, p.driveTone, p.driveLevel, static_cast<float> (p.driveMode),
        p.modOn ? 1.0f : 0.0f, static_cast<float> (p.modType), p.modRate, p.modDepth,
        p.delayOn ? 1.0f : 0.0f, p.delaySync ? 1.0f : 0.0f, static_cast<float> (p.delayNote), p.delayTime, p.delayMix, p.delayRepeats,
    };
    for (int i = 0; i < numParams; ++i)
        setParameterValue (paramIds[i], settings[i]);

    programIndex = index;
    presetName = p.name;
}

void FennockProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("program", programIndex, nullptr);
    state.setProperty ("presetName", presetName, nullptr);
    state.setProperty ("order", orderText (getPedalOrder()), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void FennockProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = ks::readPluginStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    // Has to come before replaceState, which hands the tree's values to the parameters.
    ks::makeParameterValuesFinite (state, parameters);
    parameters.replaceState (state);

    programIndex = std::clamp (static_cast<int> (state.getProperty ("program", programIndex)), -1, 12);
    // The editor makes a file name of it; a name from a host or a shared project is cleaned like a typed one.
    presetName = sanitisePresetName (state.getProperty ("presetName", presetName).toString());

    // Four single digits between commas, blanks around them allowed ("2,0,1,3"); anything else keeps the
    // board's own order. Read from the bytes: a state's text need not be what it claims.
    PedalOrder order { 0, 1, 2, 3 };
    // A state without an order reads as 0,1,2,3, so loading it puts the pedals back in that order
    // and doesn't keep the present one.
    const auto text = state.getProperty ("order", "0,1,2,3").toString();
    const auto* raw = text.toRawUTF8();
    if (std::strlen (raw) <= 32)
    {
        PedalOrder parsed {};
        size_t count = 0;
        bool readable = true;
        // Each pass takes one digit and then needs either the end or a comma. The count test comes
        // before the store, so a fifth digit can't run past parsed. "0,1,2,3," fails because no
        // digit follows the last comma, and "12,0,3" fails because a 2 stands where a comma is
        // needed.
        for (auto* p = raw; readable;)
        {
            while (*p == ' ' || *p == '\t')
                ++p;
            readable = *p >= '0' && *p <= '9' && count < 4;
            if (! readable)
                break;
            parsed[count++] = *p++ - '0';
            while (*p == ' ' || *p == '\t')
                ++p;
            if (*p == 0)
                break;
            readable = *p++ == ',';
        }
        // A digit from 4 to 9 or a repeated one can get this far and is caught by isValidOrder.
        if (readable && count == 4 && isValidOrder (parsed))
            order = parsed;
    }
    requestedOrder.exchange (packOrder (order));
}
