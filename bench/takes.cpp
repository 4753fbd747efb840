// Take export: a 3-minute stereo take rendered with the song (take and playback) through a copy of the
// plug-in chain and written as a 24-bit WAV file, in seconds of work per second of take. Once with the
// test gain plug-in in all four slots, once with the two built-ins.

#include "audio/AudioEngine.h"
#include "audio/BuiltinPlugins.h"
#include "audio/TakeExport.h"
#include "tests/support/TestPlugins.h"
#include "support/Report.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int takeSeconds = 180;

juce::AudioBuffer<float> signal (int length, double hz, float level)
{
    juce::AudioBuffer<float> b (2, length);
    juce::Random random (17);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (c + 1) * i / rate)
                                   + 0.01f * (random.nextFloat() - 0.5f));
    return b;
}

std::unique_ptr<juce::AudioProcessor> makeGain()
{
    return ks::test::loadTestPlugin ("KsGain", rate, 512);
}

// Builds the job as the main screen does on the message thread, then times the worker's part: the
// render and the WAV file.
double secondsPerSecond (const std::function<std::unique_ptr<juce::AudioProcessor> (int)>& makeSlot, int slots,
                         const juce::File& file)
{
    const auto T = (int) rate * takeSeconds;
    double best = 1.0e9;
    for (int run = 0; run < 3; ++run)
    {
        ks::TakeRenderJob job;
        job.kind = ks::TakeExport::takeAndPlayback;
        job.sampleRate = rate;
        job.takeAudio = signal (T, 220.0, 0.3f);
        job.songAudio = signal (T + (int) rate, 110.0, 0.3f);
        job.takeGain = ks::blendInstrumentGain (0.0f);
        job.songGain = ks::blendSongGain (0.0f);
        job.startSeconds = 10.0;
        job.grid = std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 200.0, 4));
        job.chain = std::make_unique<ks::PluginChain>();
        job.chain->setStereoInput (true);
        for (int s = 0; s < slots; ++s)
        {
            auto p = makeSlot (s);
            if (p == nullptr)
                return -1.0;
            const auto description = [&] {
                if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (p.get()))
                    return instance->getPluginDescription();
                return ks::getBuiltinPluginDescriptions()[s];
            }();
            job.chain->setSlotPlugin (s, std::move (p), description, {});
        }
        ks::prepareTakeRenderJob (job);

        bool ok = true;
        const auto seconds = ks::bench::secondsOf ([&] {
            const auto out = ks::renderTake (job);
            ok = ks::writeTakeWav (file, out, rate);
        });
        if (! ok)
            return -1.0;
        best = std::min (best, seconds);
    }
    return best / takeSeconds;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-bench-takes", "");
    folder.createDirectory();
    const auto file = folder.getChildFile ("export.wav");

    ks::bench::figure ("export_gain4", secondsPerSecond ([] (int) { return makeGain(); }, 4, file), "s/s");
    const auto builtins = ks::getBuiltinPluginDescriptions();
    ks::bench::figure ("export_builtins",
                       secondsPerSecond ([&] (int s) { return ks::createBuiltinPlugin (builtins[s]); }, 2, file), "s/s");
    folder.deleteRecursively();
    return 0;
}
