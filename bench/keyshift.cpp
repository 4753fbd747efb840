// Key changes on low bass notes: E1, A1 and B1 shifted by every step from -12 to +12 semitones by our
// render and by Rubber Band's command line with its finer engine (its default one lands tens of cents
// off on these notes), each output's pitch read over 1 s windows (how far it lands off) and over 0.1 s
// windows (how much it wobbles from one window to the next). Then the same for a recorded fingered E1,
// read against the recording's own pitch in the same windows.

#include "audio/SpeedKeyRender.h"
#include "tests/audio/BassTones.h"
#include "support/ReadAudio.h"
#include "support/Report.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
bool writeWav (const juce::File& file, const std::vector<float>& x, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    const float* channels[] = { x.data(), nullptr };
    return writer->writeFromFloatArrays (channels, 1, (int) x.size());
}

struct Worst
{
    double cents = 0.0, wobble = 0.0;
    void add (const ks::test::PitchSteadiness& s)
    {
        cents = std::max (cents, s.worstCents);
        wobble = std::max (wobble, s.wobbleCents);
    }
};

// Rubber Band's output for the file at a key change; empty when it fails.
std::vector<float> peerShift (const juce::File& in, const juce::File& out, int step)
{
    out.deleteFile();
    const auto command = "rubberband -q --fine -p " + juce::String (step) + " '" + in.getFullPathName() + "' '"
                         + out.getFullPathName() + "' > /dev/null 2>&1";
    double rate = 0.0;
    return std::system (command.toRawUTF8()) == 0 ? ks::bench::readMono (out, rate) : std::vector<float> {};
}

void print (const char* what, int step, const ks::test::PitchSteadiness& a, const ks::test::PitchSteadiness& b)
{
    std::printf ("  %-10s %+3d semitones: ours %6.2f cents, wobble %5.2f  rubberband %6.2f cents, wobble %5.2f\n",
                 what, step, a.worstCents, a.wobbleCents, b.worstCents, b.wobbleCents);
}

// A recorded note at every step, each window read against the recording's same window.
bool recordedNote (const juce::File& folder)
{
    const auto file = juce::File (KS_SHARED_DIR).getChildFile ("eval/tuner/audio/bass_finger_E1_00c.flac");
    const double pitch = 41.29833; // the note's measured pitch in the tuner's table
    double rate = 0.0;
    const auto x = ks::bench::readMono (file, rate);
    if (x.empty())
    {
        std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    const int n = (int) x.size();
    juce::AudioBuffer<float> audio (1, n);
    audio.copyFrom (0, 0, x.data(), n);
    const auto song = ks::makeSong (std::move (audio), rate, file, rate);
    const auto out = folder.getChildFile ("note.wav");
    Worst ours, peer;
    for (int step = -12; step <= 12; ++step)
    {
        if (step == 0)
            continue;
        const double want = pitch * std::pow (2.0, step / 12.0);
        const auto rendered = ks::renderSpeedKey (*song, 1.0, step, nullptr);
        if (rendered == nullptr)
            return false;
        const auto a = ks::test::pitchSteadiness (rendered->audio.getReadPointer (0),
                                                  std::min (n, rendered->audio.getNumSamples()), rate, want, x.data(), pitch);
        const auto y = peerShift (file, out, step);
        ks::test::PitchSteadiness b { 1200.0, 1200.0 };
        if (! y.empty())
            b = ks::test::pitchSteadiness (y.data(), std::min (n, (int) y.size()), rate, want, x.data(), pitch);
        print ("E1 note", step, a, b);
        ours.add (a);
        peer.add (b);
    }
    ks::bench::ratio ("keyshift_bass_note_worst_cents_vs_rubberband", ours.cents, peer.cents);
    ks::bench::ratio ("keyshift_bass_note_wobble_cents_vs_rubberband", ours.wobble, peer.wobble);
    return true;
}
} // namespace

int main()
{
    const double rate = 44100.0;
    const int n = (int) (3.0 * rate);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-keyshift");
    folder.createDirectory();
    const auto in = folder.getChildFile ("in.wav"), out = folder.getChildFile ("out.wav");

    Worst ours, peer;
    for (double note : ks::test::lowBassNotes)
    {
        const auto tone = ks::test::bassTone (note, rate, n);
        if (! writeWav (in, tone, rate))
        {
            std::fprintf (stderr, "cannot write %s\n", in.getFullPathName().toRawUTF8());
            return 1;
        }
        juce::AudioBuffer<float> audio (1, n);
        audio.copyFrom (0, 0, tone.data(), n);
        const auto song = ks::makeSong (std::move (audio), rate, in, rate);
        for (int step = -12; step <= 12; ++step)
        {
            if (step == 0)
                continue;
            const double want = note * std::pow (2.0, step / 12.0);
            const auto rendered = ks::renderSpeedKey (*song, 1.0, step, nullptr);
            if (rendered == nullptr)
            {
                std::fprintf (stderr, "render failed at %g Hz, %d semitones\n", note, step);
                return 1;
            }
            const auto a = ks::test::pitchSteadiness (rendered->audio.getReadPointer (0),
                                                      rendered->audio.getNumSamples(), rate, want);

            const auto y = peerShift (in, out, step);
            ks::test::PitchSteadiness b { 1200.0, 1200.0 };
            if (! y.empty())
                b = ks::test::pitchSteadiness (y.data(), (int) y.size(), rate, want);
            print ((juce::String (note, 3) + " Hz").toRawUTF8(), step, a, b);
            ours.add (a);
            peer.add (b);
        }
    }
    ks::bench::figure ("keyshift_low_bass_worst_cents", ours.cents, "cents");
    ks::bench::figure ("keyshift_low_bass_wobble_cents", ours.wobble, "cents");
    ks::bench::ratio ("keyshift_low_bass_worst_cents_vs_rubberband", ours.cents, peer.cents);
    ks::bench::ratio ("keyshift_low_bass_wobble_cents_vs_rubberband", ours.wobble, peer.wobble);
    const bool read = recordedNote (folder);
    folder.deleteRecursively();
    return read ? 0 : 1;
}
