// A small sine synthesiser: the instrument among the test bundles, which effect lists must leave out.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Accepts every note on every channel, so whether a voice can play it is decided by type alone, in
// SineVoice::canPlaySound.
struct SineSound final : juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

class SineVoice final : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound* s) override { return dynamic_cast<SineSound*> (s) != nullptr; }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int) override
    {
        // Full velocity gives a peak of 0.2, so the four voices together reach at most 0.8 and
        // stay below full scale.
        level = 0.2 * velocity;
        phase = 0.0;
        // Radians to advance per sample: note 69 is 440 Hz, which at 48000 Hz gives about 0.0576.
        // It is worked out once, when the note starts.
        step = juce::MathConstants<double>::twoPi * juce::MidiMessage::getMidiNoteInHertz (note) / getSampleRate();
    }

    void stopNote (float, bool) override
    {
        // There is no release: the tail-off flag is ignored and the note ends at once. The zero
        // level also makes renderNextBlock return early, and clearing the note frees the voice for
        // the next one.
        level = 0.0;
        clearCurrentNote();
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}

    void renderNextBlock (juce::AudioBuffer<float>& out, int start, int n) override
    {
        if (level == 0.0)
            return;
        for (int i = start; i < start + n; ++i)
        {
            const auto v = static_cast<float> (level * std::sin (phase));
            phase += step;
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.addSample (ch, i, v);
        }
    }

private:
    double level = 0.0, phase = 0.0, step = 0.0;
};
} // namespace

class TestSynth final : public juce::AudioProcessor
{
public:
    TestSynth()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        // The synthesiser takes ownership of the voices and the sound. Four voices allow four
        // notes at once.
        for (int i = 0; i < 4; ++i)
            synth.addVoice (new SineVoice());
        synth.addSound (new SineSound());
    }

    const juce::String getName() const override { return JucePlugin_Name; }

    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        // Zero inputs and exactly two outputs are what mark this plug-in as an instrument rather
        // than an effect.
        return layout.getMainInputChannels() == 0 && layout.getMainOutputChannels() == 2;
    }

    void prepareToPlay (double rate, int) override { synth.setCurrentPlaybackSampleRate (rate); }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Voices add to the buffer instead of overwriting it, so whatever the host left there must
        // be removed first.
        buffer.clear();
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    }

    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::Synthesiser synth;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestSynth();
}
