#pragma once

#include "audio/AudioEngine.h"
#include "ui/panels/TunerPanel.h"

#include <cmath>
#include <functional>
#include <vector>

namespace ks
{
// What the tests set and read inside the tuner panel.
class TunerPanelTestAccess
{
public:
    explicit TunerPanelTestAccess (TunerPanel& p) : panel (p) {}

    int lockedString() const { return panel.lockedString; }
    double holdUntilMs() const { return panel.holdUntilMs; }
    void setReading (const TunerReading& r) { panel.reading = r; }
    ChipSwitch& muteSwitch() { return panel.muteSwitch; }
    juce::TextButton& down() { return panel.referenceDownButton; }
    juce::TextButton& up() { return panel.referenceUpButton; }
    IconButton& closeButton() { return panel.closeButton; }
    TunerPanel::TuningBox& tuningBox() { return panel.tuningBox; }

private:
    TunerPanel& panel;
};
} // namespace ks

namespace ks::test
{
// A tuner whose clock the test moves; its own timer is stopped so that only the test ticks it.
class SteppedTuner : public TunerPanel
{
public:
    SteppedTuner (AudioEngine& engine, double reference, bool muted, int tuning)
        : TunerPanel (engine, reference, muted, tuning)
    {
        stopTimer();
        setSize (440, 296);
    }

    // Writes ms of the signal into the engine's ring, as the audio thread would, then ticks at that time.
    template <typename Signal>
    void play (AudioEngine& engine, Signal&& signal, double ms)
    {
        const auto rate = engine.sampleRate.load();
        const auto n = (int) std::lround (rate * ms / 1000.0);
        std::vector<float> block ((size_t) n);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = signal (written++ / rate);
        engine.tunerInput.write (block.data(), nullptr, n);
        now += ms;
        timerCallback();
    }

    double now = 10000.0;
    long long written = 0;

protected:
    double nowMs() const override { return now; }
};

// A sine at a pitch given as a fractional MIDI note against A4 = 440 Hz.
inline double midiToHz (double midi, double a4 = 440.0)
{
    return a4 * std::pow (2.0, (midi - 69.0) / 12.0);
}

struct Sine
{
    double hz;
    float level = 0.5f;
    float operator() (double t) const { return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * t); }
};

struct Silence
{
    float operator() (double) const { return 0.0f; }
};
} // namespace ks::test
