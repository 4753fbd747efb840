#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/BuiltinPlugins.h"
#include "audio/TakeExport.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"
#include "support/ProbeProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

juce::AudioBuffer<float> noise (int channels, int length, float level, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

juce::AudioBuffer<float> constant (int channels, int length, float value)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, length);
    return b;
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        p = std::max (p, b.getMagnitude (c, 0, b.getNumSamples()));
    return p;
}

// Loads a plug-in into a chain standing in for the engine's, as slot management does.
void load (ks::PluginChain& chain, int slot, const juce::String& testPlugin, float gain = -1.0f)
{
    auto instance = ks::test::loadTestPlugin (testPlugin, rate, 512);
    ASSERT_NE (instance, nullptr) << testPlugin;
    if (gain >= 0.0f)
    {
        ASSERT_TRUE (ks::test::setTestParameter (*instance, "Gain", gain / 2.0f));
    }
    const auto description = instance->getPluginDescription();
    chain.setSlotPlugin (slot, std::move (instance), description, {});
}

// The export job as the main screen builds it, on the message thread: for every slot of the engine's
// chain that holds an instance and is not bypassed, a fresh instance restored with that slot's state;
// the copy takes the engine chain's stereo-input flag and is prepared before the render starts.
std::unique_ptr<ks::TakeRenderJob> makeJob (ks::TakeExport kind, juce::AudioBuffer<float> take,
                                            ks::PluginChain* engineChain = nullptr)
{
    auto job = std::make_unique<ks::TakeRenderJob>();
    job->kind = kind;
    job->sampleRate = rate;
    job->takeAudio = std::move (take);
    if (engineChain != nullptr && kind != ks::TakeExport::dry)
    {
        auto copy = std::make_unique<ks::PluginChain>();
        copy->setStereoInput (engineChain->isStereoInput());
        int slots = 0;
        for (int s = 0; s < ks::PluginChain::numSlots; ++s)
        {
            auto& slot = engineChain->getSlot (s);
            if (slot.instance == nullptr || slot.bypassed.load())
                continue;
            std::unique_ptr<juce::AudioProcessor> fresh;
            if (ks::isBuiltinPlugin (slot.description))
                fresh = ks::createBuiltinPlugin (slot.description);
            else
            {
                juce::VST3PluginFormat format;
                juce::String error;
                fresh = format.createInstanceFromDescription (slot.description, rate, 512, error);
            }
            EXPECT_NE (fresh, nullptr) << slot.description.name;
            copy->setSlotPlugin (slots++, std::move (fresh), slot.description, engineChain->getSlotState (s));
        }
        if (slots > 0)
            job->chain = std::move (copy);
    }
    ks::prepareTakeRenderJob (*job);
    return job;
}

juce::AudioBuffer<float> render (ks::TakeExport kind, juce::AudioBuffer<float> take, ks::PluginChain* engineChain = nullptr)
{
    return ks::renderTake (*makeJob (kind, std::move (take), engineChain));
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}

juce::MemoryBlock contentsOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

// A processor that notes the threads it is prepared, run and destroyed on.
struct ThreadLog
{
    std::mutex mutex;
    std::thread::id prepared, processed, destroyed;
    bool gone = false;
};

class ThreadProbe : public ks::test::ProbeProcessor
{
public:
    explicit ThreadProbe (std::shared_ptr<ThreadLog> l)
        : ProbeProcessor ("Probe"), log (std::move (l))
    {
    }
    ~ThreadProbe() override
    {
        std::lock_guard<std::mutex> g (log->mutex);
        log->destroyed = std::this_thread::get_id();
        log->gone = true;
    }

    void prepareToPlay (double, int) override
    {
        std::lock_guard<std::mutex> g (log->mutex);
        log->prepared = std::this_thread::get_id();
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        std::lock_guard<std::mutex> g (log->mutex);
        log->processed = std::this_thread::get_id();
    }

private:
    std::shared_ptr<ThreadLog> log;
};

int inChildWithFileLimit (rlim_t limit, const std::function<bool()>& fn)
{
    const auto pid = fork();
    if (pid == 0)
    {
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit r { limit, limit };
        setrlimit (RLIMIT_FSIZE, &r);
        _exit (fn() ? 0 : 1);
    }
    int status = 0;
    waitpid (pid, &status, 0);
    return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
}
} // namespace

//==============================================================================
TEST (TakeExport, LengthsAndChannelsOfTheThreeKinds)
{
    ks::test::TempFolder temp;
    const int T = 30000;
    const auto mono = noise (1, T, 0.3f);

    struct Case { ks::TakeExport kind; int channels; int length; };
    for (const auto& c : { Case { ks::TakeExport::dry, 1, T }, Case { ks::TakeExport::take, 2, T + 48000 },
                           Case { ks::TakeExport::takeAndPlayback, 2, T + 48000 } })
    {
        const auto out = render (c.kind, mono);
        ASSERT_EQ (out.getNumChannels(), c.channels);
        ASSERT_EQ (out.getNumSamples(), c.length);

        const auto file = temp / ks::getTakeExportFileName ("Song", c.kind);
        ASSERT_TRUE (ks::writeTakeWav (file, out, rate));
        auto reader = openWav (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->lengthInSamples, c.length);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, rate);

        // As recorded (kind 2) or copied to both sides, between the fades; a second of silence after.
        juce::AudioBuffer<float> back ((int) reader->numChannels, c.length);
        ASSERT_TRUE (reader->read (&back, 0, c.length, 0, true, true));
        for (int i = 1000; i < T - 1000; i += 997)
            for (int ch = 0; ch < c.channels; ++ch)
                EXPECT_NEAR (back.getSample (ch, i), mono.getSample (0, i), 1.0e-6f);
        if (c.kind != ks::TakeExport::dry)
        {
            EXPECT_EQ (out.getMagnitude (0, T, 48000), 0.0f);
        }
    }

    // A stereo dry take stays stereo; an empty span gives a second of silence, or nothing when dry.
    EXPECT_EQ (render (ks::TakeExport::dry, noise (2, 1000, 0.1f)).getNumChannels(), 2);
    const auto empty = render (ks::TakeExport::take, juce::AudioBuffer<float>());
    EXPECT_EQ (empty.getNumSamples(), 48000);
    EXPECT_EQ (peakOf (empty), 0.0f);
    EXPECT_EQ (render (ks::TakeExport::dry, juce::AudioBuffer<float>()).getNumSamples(), 0);
}

TEST (TakeExport, FadesInOverTenMillisecondsAndOutOverTheLastHalfSecond)
{
    const int T = 96000;
    const auto out = render (ks::TakeExport::take, constant (1, T, 0.5f));
    const int N = T + 48000;
    ASSERT_EQ (out.getNumSamples(), N);

    // Through the tail the take is silent; the song sounds all along, 0.25 alone and 0.5 with the take.
    auto job = makeJob (ks::TakeExport::takeAndPlayback, constant (2, T, 0.25f));
    job->songAudio = constant (1, N + 100, 0.25f);
    job->songGain = 1.0f;
    const auto mixed = ks::renderTake (*job);
    for (int k : { 0, 1, 240, 479 })
        EXPECT_NEAR (mixed.getSample (0, k), 0.5f * (float) k / 480.0f, 1.0e-6f) << k;
    EXPECT_NEAR (mixed.getSample (1, 480), 0.5f, 1.0e-6f);
    const int f = 24000;
    for (int k : { 0, 1, 12000, f - 1 })
        EXPECT_NEAR (mixed.getSample (1, N - f + k), 0.25f * (1.0f - (float) k / (float) f), 1.0e-6f) << k;
    EXPECT_NEAR (mixed.getSample (0, N - f - 1), 0.25f, 1.0e-6f);

    // Take only: the take fades in, then its end falls in the tail's silence.
    EXPECT_NEAR (out.getSample (0, 240), 0.25f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, T - 1), 0.5f, 1.0e-6f);

    // A dry export fades out over 10 ms.
    const auto dry = render (ks::TakeExport::dry, constant (1, T, 0.5f));
    EXPECT_NEAR (dry.getSample (0, T - 1), 0.5f / 480.0f, 1.0e-6f);
    EXPECT_NEAR (dry.getSample (0, T - 480), 0.5f, 1.0e-6f);
    EXPECT_NEAR (dry.getSample (0, T - 481), 0.5f, 1.0e-6f);
}

TEST (TakeExport, BlendInTheMiddleMixesTakeAndSongAtEqualPower)
{
    const float blend = 0.0f;  // the middle of -1 (instrument only) ... 1 (song only)
    const int T = 48000;
    auto job = makeJob (ks::TakeExport::takeAndPlayback, constant (1, T, 0.4f));
    job->takeGain = ks::blendInstrumentGain (blend);
    job->songGain = ks::blendSongGain (blend);
    EXPECT_NEAR (job->takeGain, 0.70710678f, 1.0e-5f);
    EXPECT_NEAR (job->songGain, 0.70710678f, 1.0e-5f);

    // The song, one second longer than the span, differs between its channels.
    juce::AudioBuffer<float> song (2, T + 48000);
    juce::FloatVectorOperations::fill (song.getWritePointer (0), 0.2f, song.getNumSamples());
    juce::FloatVectorOperations::fill (song.getWritePointer (1), -0.2f, song.getNumSamples());
    job->songAudio = song;

    const auto out = ks::renderTake (*job);
    EXPECT_NEAR (out.getSample (0, 20000), 0.70710678f * (0.4f + 0.2f), 1.0e-5f);
    EXPECT_NEAR (out.getSample (1, 20000), 0.70710678f * (0.4f - 0.2f), 1.0e-5f);
    EXPECT_NEAR (out.getSample (0, 60000), 0.70710678f * 0.2f, 1.0e-5f);  // the song plays on in the tail

    // Kind 0 ignores the song entirely when its gain is 0.
    auto plain = makeJob (ks::TakeExport::take, constant (1, T, 0.4f));
    plain->songAudio = song;
    EXPECT_NEAR (ks::renderTake (*plain).getSample (1, 20000), 0.4f, 1.0e-6f);
}

TEST (TakeExport, PeakAboveMinusOneDecibelIsBroughtDownToIt)
{
    const int T = 48000;
    juce::AudioBuffer<float> loud (2, T);
    for (int i = 0; i < T; ++i)
    {
        loud.setSample (0, i, 1.3f * (float) std::sin (2.0 * pi * 220.0 * i / rate));
        loud.setSample (1, i, 0.2f);
    }
    const auto out = render (ks::TakeExport::dry, loud);
    EXPECT_NEAR (peakOf (out), 0.891251f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 20000), 0.2f * 0.891251f / 1.3f, 1.0e-4f);  // every channel scaled alike

    const auto quiet = render (ks::TakeExport::take, constant (1, T, 0.8f));
    EXPECT_NEAR (quiet.getSample (0, 20000), 0.8f, 1.0e-7f);
    EXPECT_NEAR (peakOf (quiet), 0.8f, 1.0e-7f);
}

//==============================================================================
TEST (TakeExport, ChainLatencyIsTakenOut)
{
    const int T = 10000;
    const auto take = noise (1, T, 0.5f, 7);
    const auto direct = render (ks::TakeExport::take, take);

    ks::PluginChain engineChain;
    load (engineChain, 0, "KsLatency");
    ASSERT_EQ (engineChain.getLatencySamples(), 64);
    const auto delayed = render (ks::TakeExport::take, take, &engineChain);

    // The plug-in's answer to the take's first sample is the export's first sample: the two exports are
    // the same sample for sample.
    ASSERT_EQ (delayed.getNumSamples(), direct.getNumSamples());
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < delayed.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (delayed.getSample (c, i) - direct.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_GT (std::abs (delayed.getSample (0, 600)), 0.0f);
}

TEST (TakeExport, ChainCopyPlaysWithTheSlotsSettingsAndSkipsBypassedSlots)
{
    const int T = 20000;
    ks::PluginChain engineChain;
    engineChain.setStereoInput (true);
    load (engineChain, 0, "KsGain", 0.5f);
    load (engineChain, 1, "KsLatency");
    load (engineChain, 2, "KsGain", 0.1f);
    engineChain.getSlot (2).bypassed = true;
    load (engineChain, 3, "KsMonoToStereo");

    juce::AudioBuffer<float> take (2, T);
    juce::FloatVectorOperations::fill (take.getWritePointer (0), 0.6f, T);
    juce::FloatVectorOperations::fill (take.getWritePointer (1), 0.2f, T);
    const auto job = makeJob (ks::TakeExport::take, take, &engineChain);
    ASSERT_NE (job->chain, nullptr);
    EXPECT_EQ (job->chain->getSlot (0).instance->getPlayHead(), &job->playHead);
    EXPECT_EQ (job->chain->getSlot (3).instance, nullptr);  // only the three that play are copied
    const auto out = ks::renderTake (*job);

    // Gain 0.5 (its state came with the copy), the delay taken out, then a mono plug-in: (L + R) / 2.
    EXPECT_NEAR (out.getSample (0, 5000), 0.5f * 0.4f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (1, 5000), 0.5f * 0.4f, 1.0e-6f);
    // The engine's own plug-ins were not touched.
    EXPECT_EQ (engineChain.getSlot (0).instance->getPlayHead(), nullptr);
}

TEST (TakeExport, ThrowingPluginInTheCopyIsSkippedAndTheExportCompletes)
{
    ks::test::TempFolder temp;
    const int T = 48000;
    ks::PluginChain engineChain;
    load (engineChain, 0, "KsGain", 0.5f);
    load (engineChain, 1, "KsThrowProcess");
    auto job = makeJob (ks::TakeExport::take, constant (1, T, 0.4f), &engineChain);
    const auto out = ks::renderTake (*job);

    ASSERT_EQ (out.getNumSamples(), T + 48000);
    EXPECT_TRUE (job->chain->getSlot (1).failed.load());
    EXPECT_FALSE (engineChain.getSlot (1).failed.load());
    // The failing block is silent; from the next one on the gain plays alone.
    EXPECT_EQ (out.getSample (0, 100), 0.0f);
    EXPECT_NEAR (out.getSample (0, 20000), 0.2f, 1.0e-6f);
    EXPECT_TRUE (ks::writeTakeWav (temp / "x.wav", out, rate));
}

TEST (TakeExport, BuiltInPluginsRenderThroughTheCopy)
{
    const int T = 24000;
    ks::PluginChain engineChain;
    const auto builtins = ks::getBuiltinPluginDescriptions();
    ASSERT_EQ (builtins.size(), 2);
    for (int slot = 0; slot < 2; ++slot)
        engineChain.setSlotPlugin (slot, ks::createBuiltinPlugin (builtins[slot]), builtins[slot], {});
    auto job = makeJob (ks::TakeExport::take, noise (1, T, 0.2f), &engineChain);
    ASSERT_NE (job->chain, nullptr);
    const auto out = ks::renderTake (*job);
    ASSERT_EQ (out.getNumSamples(), T + 48000);
    EXPECT_GT (out.getRMSLevel (0, 1000, T - 1000), 1.0e-3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    EXPECT_LE (peakOf (out), 0.891252f);
}

// Plug-ins of the copy are prepared and destroyed on the message thread; the worker only processes.
TEST (TakeExport, CopyIsPreparedAndDestroyedOnTheMessageThread)
{
    auto log = std::make_shared<ThreadLog>();
    const auto messageThread = std::this_thread::get_id();

    auto job = std::make_unique<ks::TakeRenderJob>();
    job->kind = ks::TakeExport::take;
    job->takeAudio = constant (1, 4800, 0.1f);
    job->chain = std::make_unique<ks::PluginChain>();
    juce::PluginDescription description;
    description.name = "Probe";
    job->chain->setSlotPlugin (0, std::make_unique<ThreadProbe> (log), description, {});
    ks::prepareTakeRenderJob (*job);

    std::thread worker ([j = std::move (job)]() mutable {
        const auto out = ks::renderTake (*j);
        EXPECT_EQ (out.getNumSamples(), 4800 + 48000);
        j.reset();  // the job ends on the worker
    });
    worker.join();

    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] {
        std::lock_guard<std::mutex> g (log->mutex);
        return log->gone;
    }));
    std::lock_guard<std::mutex> g (log->mutex);
    EXPECT_EQ (log->prepared, messageThread);
    EXPECT_NE (log->processed, messageThread);
    EXPECT_NE (log->processed, std::thread::id());
    EXPECT_EQ (log->destroyed, messageThread);
}

//==============================================================================
TEST (TakeExport, PlayHeadFollowsTheSongTimeAndItsGrid)
{
    ks::TakePlayHead head;
    head.sampleRate = 48000.0;
    head.startSeconds = 1.5;
    head.position = 48000;

    auto info = *head.getPosition();
    EXPECT_TRUE (info.getIsPlaying());
    EXPECT_DOUBLE_EQ (*info.getTimeInSeconds(), 2.5);
    EXPECT_EQ (*info.getTimeInSamples(), 120000);
    EXPECT_DOUBLE_EQ (*info.getBpm(), 120.0);
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), 5.0);
    EXPECT_DOUBLE_EQ (*info.getPpqPositionOfLastBarStart(), 4.0);
    EXPECT_EQ (info.getTimeSignature()->numerator, 4);
    EXPECT_EQ (info.getTimeSignature()->denominator, 4);
    EXPECT_FALSE (info.getIsLooping());
    EXPECT_FALSE (info.getBarCount().hasValue());
    EXPECT_FALSE (info.getHostTimeNs().hasValue());

    // 100 BPM from 0.3 s with the bar starting at beat 1, three beats to the bar; then six, shown as 6/8.
    auto grid = ks::BeatGrid::makeConstant (100.0, 0.3, 60.0, 3);
    grid.barOffset = 1;
    head.grid = &grid;
    info = *head.getPosition();
    const auto ppq = grid.beatAt (2.5) - 1.0;
    EXPECT_DOUBLE_EQ (*info.getPpqPosition(), ppq);
    EXPECT_NEAR (*info.getBpm(), 100.0, 1.0e-6);
    EXPECT_EQ (info.getTimeSignature()->numerator, 3);
    EXPECT_EQ (info.getTimeSignature()->denominator, 4);
    EXPECT_DOUBLE_EQ (*info.getPpqPositionOfLastBarStart(), std::floor (ppq / 3.0) * 3.0);

    auto six = ks::BeatGrid::makeConstant (90.0, 0.0, 60.0, 6);
    head.grid = &six;
    EXPECT_EQ (head.getPosition()->getTimeSignature()->numerator, 6);
    EXPECT_EQ (head.getPosition()->getTimeSignature()->denominator, 8);

    // A grid of one beat is no grid.
    ks::BeatGrid one;
    one.beats = { 1.0 };
    head.grid = &one;
    EXPECT_DOUBLE_EQ (*head.getPosition()->getBpm(), 120.0);
}

TEST (TakeExport, RenderMovesThePlayHeadAlongTheTake)
{
    // A gain plug-in sees the play head; the render leaves it at the last block it ran.
    ks::PluginChain engineChain;
    load (engineChain, 0, "KsGain");
    auto job = makeJob (ks::TakeExport::take, constant (1, 2000, 0.1f), &engineChain);
    job->startSeconds = 12.0;
    auto grid = std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (150.0, 0.0, 60.0, 4));
    job->grid = grid;
    ks::renderTake (*job);
    EXPECT_EQ (job->playHead.grid, grid.get());
    EXPECT_EQ (job->playHead.startSeconds, 12.0);
    EXPECT_EQ (job->playHead.position, (2000 + 48000 - 1) / 512 * 512);
    EXPECT_NEAR (*job->playHead.getPosition()->getBpm(), 150.0, 1.0e-6);
}

//==============================================================================
TEST (TakeExport, WavReplacesAFileOnlyWhenComplete)
{
    ks::test::TempFolder temp;
    const auto file = temp / "Song - Take.wav";
    const auto first = noise (2, 48000, 0.3f, 3);
    ASSERT_TRUE (ks::writeTakeWav (file, first, rate));
    const auto oldBytes = contentsOf (file);

    ASSERT_TRUE (ks::writeTakeWav (file, noise (2, 20000, 0.3f, 4), rate));
    EXPECT_NE (contentsOf (file), oldBytes);
    ASSERT_EQ (openWav (file)->lengthInSamples, 20000);
    ASSERT_TRUE (ks::writeTakeWav (file, first, rate));
    ASSERT_EQ (contentsOf (file), oldBytes);

    // The disk fills at the last bytes, or at the first: the earlier export stays as it was.
    const auto size = (rlim_t) file.getSize();
    const auto other = noise (2, 48000, 0.3f, 5);
    EXPECT_EQ (inChildWithFileLimit (size - 1, [&] { return ks::writeTakeWav (file, other, rate); }), 1);
    EXPECT_EQ (contentsOf (file), oldBytes);
    EXPECT_EQ (inChildWithFileLimit (1000, [&] { return ks::writeTakeWav (file, other, rate); }), 1);
    EXPECT_EQ (contentsOf (file), oldBytes);
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);  // no temporary left

    EXPECT_EQ (inChildWithFileLimit (size, [&] { return ks::writeTakeWav (file, other, rate); }), 0);
    EXPECT_NE (contentsOf (file), oldBytes);

    // No folder to write into, or nothing to write.
    EXPECT_FALSE (ks::writeTakeWav (temp.get().getChildFile ("missing/x.wav"), first, rate));
    EXPECT_FALSE (ks::writeTakeWav (temp.get(), first, rate));
    EXPECT_FALSE (ks::writeTakeWav (temp / "y.wav", first, 0.0));
}

TEST (TakeExport, DefaultFileNames)
{
    struct Case { const char* base; ks::TakeExport kind; const char* name; };
    for (const auto& c : { Case { "", ks::TakeExport::take, "Kestrolin - Take.wav" },
                           Case { "", ks::TakeExport::takeAndPlayback, "Kestrolin - Take + Playback.wav" },
                           Case { "", ks::TakeExport::dry, "Kestrolin - Take (DI).wav" },
                           Case { "Blue Train", ks::TakeExport::takeAndPlayback, "Blue Train - Take + Playback.wav" } })
        EXPECT_EQ (ks::getTakeExportFileName (c.base, c.kind), juce::String (c.name));
}

// A cancelled export stops within a block of its render, whether its flag is set or the pool it runs in
// is told to stop (as a quit does), and leaves no file behind, neither under the export's name nor a
// temporary one; an earlier export of that name stays as it was.
TEST (TakeExport, ACancelledRenderStopsWithinABlockAndWritesNothing)
{
    struct Counting final : ks::test::ProbeProcessor
    {
        Counting() : ProbeProcessor ("Counting") {}
        std::atomic<int> calls { 0 };
        std::function<void (int)> onCall;
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
        {
            const auto n = ++calls;
            if (onCall)
                onCall (n);
        }
    };

    for (const bool throughPool : { false, true })
    {
        SCOPED_TRACE (throughPool ? "pool told to stop" : "flag set");
        auto job = std::make_unique<ks::TakeRenderJob>();
        job->kind = ks::TakeExport::take;
        job->sampleRate = rate;
        job->takeAudio = constant (2, (int) rate * 120, 0.25f);  // two minutes: 11250 blocks
        job->chain = std::make_unique<ks::PluginChain>();
        job->chain->setStereoInput (true);
        auto counting = std::make_unique<Counting>();
        auto* p = counting.get();
        job->chain->setSlotPlugin (0, std::move (counting), {}, {});
        ks::prepareTakeRenderJob (*job);
        const auto warmUps = p->calls.load();

        std::atomic<int> cancelledAt { 0 };
        juce::AudioBuffer<float> out;
        if (throughPool)
        {
            std::atomic<bool> done { false };
            juce::ThreadPool pool (1);
            pool.addJob ([&] {
                out = ks::renderTake (*job);
                done = true;
            });
            while (p->calls.load() < warmUps + 20)
                std::this_thread::yield();
            EXPECT_TRUE (pool.removeAllJobs (true, 20000));
            cancelledAt = p->calls.load();
            EXPECT_TRUE (done.load());
        }
        else
        {
            p->onCall = [&] (int n) {
                if (n == warmUps + 20)
                {
                    job->cancelled = true;
                    cancelledAt = n;
                }
            };
            out = ks::renderTake (*job);
        }

        EXPECT_EQ (out.getNumChannels(), 0);
        EXPECT_LE (p->calls.load(), cancelledAt.load() + 1);

        ks::test::TempFolder temp;
        const auto file = temp / "Song - Take.wav";
        ASSERT_TRUE (ks::writeTakeWav (file, noise (2, 4800, 0.3f), rate));
        const auto before = contentsOf (file);
        EXPECT_FALSE (ks::writeTakeWav (file, out, rate));
        EXPECT_FALSE (ks::writeTakeWav (temp / "Other - Take.wav", out, rate));
        EXPECT_EQ (contentsOf (file), before);
        EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

// A quit that comes while the export's file is written stops the write too: nothing is left, neither
// under the export's name nor as a temporary, and an earlier export of that name stays as it was.
TEST (TakeExport, AWriteStopsOnceItsJobIsCancelled)
{
    ks::test::TempFolder temp;
    const auto file = temp / "Song - Take.wav";
    ASSERT_TRUE (ks::writeTakeWav (file, noise (2, 4800, 0.3f), rate));
    const auto before = contentsOf (file);

    ks::TakeRenderJob job;
    job.sampleRate = rate;
    const auto longTake = constant (2, (int) rate * 600, 0.25f);  // ten minutes
    std::atomic<bool> done { false }, written { true };
    juce::ThreadPool pool (1);
    pool.addJob ([&] {
        written = ks::writeTakeWav (file, longTake, rate, &job);
        done = true;
    });
    // Told to stop once the write is under way: its temporary shows beside the file.
    while (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*") < 2 && ! done.load())
        std::this_thread::yield();
    EXPECT_TRUE (pool.removeAllJobs (true, 20000));
    ASSERT_TRUE (done.load());
    EXPECT_FALSE (written.load());
    EXPECT_EQ (contentsOf (file), before);
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST (TakeExport, ASongStillBeingRenderedIsCopiedOnceItIsFilledIn)
{
    // The render fills the song in behind the export's back: the copy waits for it, or for the render to
    // give up; a stopped export does not wait at all.
    for (const auto ending : { "filled in", "abandoned", "export stopped" })
    {
        SCOPED_TRACE (ending);
        auto song = std::make_shared<ks::Song>();
        song->sampleRate = rate;
        song->audio.setSize (2, (int) rate);
        song->audio.clear();
        auto blocks = std::make_shared<ks::RenderedBlocks> ((int64_t) rate);
        song->rendered = blocks;

        ks::TakeRenderJob job;
        job.kind = ks::TakeExport::takeAndPlayback;
        job.sampleRate = rate;
        job.songSource = song;
        job.songFrom = 0;
        job.songTo = (int64_t) rate;
        if (juce::String (ending) == "export stopped")
            job.cancelled = true;

        std::thread render ([&] {
            juce::Thread::sleep (200);
            if (juce::String (ending) == "filled in")
            {
                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (song->audio.getWritePointer (c), 0.5f, song->audio.getNumSamples());
                blocks->markAll();
            }
            else
                blocks->abandon();
        });
        ks::fillTakeRenderAudio (job);
        const auto copied = job.songAudio.getNumSamples() > 0 ? job.songAudio.getSample (1, job.songAudio.getNumSamples() / 2) : -1.0f;
        render.join();

        EXPECT_EQ (job.songAudio.getNumSamples(), (int) rate);
        EXPECT_EQ (copied, juce::String (ending) == "filled in" ? 0.5f : 0.0f);
        EXPECT_EQ (job.songSource, nullptr);
    }
}
