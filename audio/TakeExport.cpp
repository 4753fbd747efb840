/*
 * Renders a recorded take to a WAV file. A job is prepared with its chain and play head, then
 * filled with private copies of the take and song, which renderTake turns into finished audio and
 * writeTakeWav stores. The order matters: rendering reads only the copies, and the chain must have
 * been configured for the block size used here. The rendering and the wait for the song poll
 * shouldStop, and a cancelled render yields an empty buffer.
 */
#include "audio/TakeExport.h"

#include "audio/CheckedAudioWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
// The chain is configured with this size, so the render loop must not pass it longer blocks.
constexpr int renderBlock = 512;
constexpr int workChannels = 16;  // the widest a plug-in of the chain may be
// About 0.891, one decibel below full scale.
const float ceiling = std::pow (10.0f, -1.0f / 20.0f);

// Expects both lengths to fit in the buffer. A fade-in of 4 scales by 0, 0.25, 0.5 and 0.75; a
// length of 0 skips the loop and its division.
void fade (juce::AudioBuffer<float>& out, int fadeIn, int fadeOut)
{
    const auto n = out.getNumSamples();
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        auto* d = out.getWritePointer (c);
        for (int k = 0; k < fadeIn; ++k)
            d[k] *= (float) k / (float) fadeIn;
        // The last sample keeps 1/f, the first of the fade 1.
        for (int k = 0; k < fadeOut; ++k)
            d[n - fadeOut + k] *= 1.0f - (float) k / (float) fadeOut;
    }
}

// Returns false when the job was cancelled on the way.
bool renderThroughChain (const TakeRenderJob& job, juce::AudioBuffer<float>& out, int T, int K)
{
    auto& chain = *job.chain;
    auto& head = job.playHead;
    head.grid = job.grid.get();
    head.startSeconds = job.startSeconds;
    head.sampleRate = job.sampleRate;

    const auto N = (int64_t) out.getNumSamples();
    // The chain answers L samples late, so it is fed L + N samples to get N useful ones.
    const auto L = (int64_t) std::max (0, chain.getLatencySamples());
    const auto inputs = (K == 1 || ! chain.isStereoInput()) ? 1 : 2;

    juce::AudioBuffer<float> work (workChannels, renderBlock);
    for (int64_t o = 0; o < L + N; o += renderBlock)
    {
        if (job.shouldStop())
            return false;
        const auto count = (int) std::min<int64_t> (renderBlock, L + N - o);
        work.clear();
        // Past the end of the take the chain gets silence, which lets its effects ring out into
        // the tail.
        if (o < T)
        {
            const auto n = (int) std::min<int64_t> (count, T - o);
            for (int i = 0; i < inputs; ++i)
                work.copyFrom (i, 0, job.takeAudio, std::min (i, K - 1), (int) o, n);
        }
        // Set before process, because plug-ins ask the play head for the time while they process.
        head.position = o;
        if (chain.process (work, inputs, count) == 1)
            work.copyFrom (1, 0, work, 0, 0, count);

        // Drop the chain's first L samples: the output starts with its answer to the take's first one.
        const auto first = std::max<int64_t> (0, L - o);
        // With L = 700, the first block of 512 is dropped whole; the second starts at first = 188
        // and puts 324 samples at the start of out.
        const auto last = std::min<int64_t> (count, N + L - o);
        for (int c = 0; c < 2; ++c)
            if (last > first)
                out.copyFrom (c, (int) (o + first - L), work, c, (int) first, (int) (last - first));
    }
    return true;
}
} // namespace

//==============================================================================
juce::Optional<juce::AudioPlayHead::PositionInfo> TakePlayHead::getPosition() const
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    const auto seconds = (double) position / rate + startSeconds;

    int beatsPerBar = 4;
    double bpm = 120.0;
    double ppq = 2.0 * seconds;
    // Fewer than two beats give no tempo, so the defaults of 120 bpm and four beats a bar stay.
    if (grid != nullptr && grid->beats.size() >= 2)
    {
        beatsPerBar = grid->beatsPerBar;
        // Subtracting the offset puts bar starts on multiples of beatsPerBar, which the last bar
        // start below relies on.
        ppq = grid->beatAt (seconds) - (double) grid->barOffset;
        bpm = grid->getBpmAt (seconds);
    }
    const auto bar = (double) std::max (1, beatsPerBar);

    PositionInfo info;
    info.setIsPlaying (true);
    info.setTimeInSamples ((int64_t) std::llrint (seconds * rate));
    info.setTimeInSeconds (seconds);
    info.setBpm (bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { beatsPerBar, beatsPerBar == 6 ? 8 : 4 });
    info.setPpqPosition (ppq);
    // Position 9.5 in bars of 4 gives 8. Rounding down also works before the first bar: -1 gives
    // -4.
    info.setPpqPositionOfLastBarStart (std::floor (ppq / bar) * bar);
    return info;
}

//==============================================================================
bool TakeRenderJob::shouldStop() const noexcept
{
    if (cancelled.load())
        return true;
    // Outside a thread pool there is no current job, and only the cancelled flag counts.
    auto* poolJob = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return poolJob != nullptr && poolJob->shouldExit();
}

TakeRenderJob::~TakeRenderJob()
{
    if (chain == nullptr)
        return;

    // Plug-ins are released and destroyed on the message thread. They must not keep pointing at this
    // job's play head, which goes with the job.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    // Here the chain can simply be destroyed along with the job.
    if (messages == nullptr || messages->isThisTheMessageThread())
        return;

    for (int s = 0; s < PluginChain::numSlots; ++s)
        if (auto& instance = chain->getSlot (s).instance)
            instance->setPlayHead (nullptr);
    chain->setPlayHead (nullptr);

    // The callback must be copyable, which a lambda holding a unique_ptr would not be.
    std::shared_ptr<PluginChain> handOver (chain.release());
    juce::MessageManager::callAsync ([handOver] {});
    // callAsync keeps a copy until the message runs; when the message loop is gone it is destroyed here.
}

// The play head gets its values before the chain is configured, so a plug-in that asks for the
// time during setup gets this job's start. Without a chain only the play head is set.
void prepareTakeRenderJob (TakeRenderJob& job)
{
    job.playHead.grid = job.grid.get();
    job.playHead.startSeconds = job.startSeconds;
    job.playHead.sampleRate = job.sampleRate;
    job.playHead.position = 0;
    if (job.chain == nullptr)
        return;
    job.chain->setPlayHead (&job.playHead);
    job.chain->setPlayConfig (job.sampleRate, renderBlock);
}

void fillTakeRenderAudio (TakeRenderJob& job)
{
    if (job.takeSource != nullptr)
        job.takeAudio = job.takeSource->copyRange (job.takeFrom, job.takeTo);
    // Let go at once: recording over the same take again needs no copy of its own after this.
    job.takeSource.reset();

    if (job.songSource != nullptr)
    {
        // A song still being rendered is copied once the render has filled it in, not with its gaps.
        if (const auto* rendered = job.songSource->rendered.get())
            while (! rendered->isComplete() && ! rendered->isAbandoned() && ! job.shouldStop())
                juce::Thread::sleep (10);

        const auto& song = job.songSource->audio;
        const auto from = std::clamp<int64_t> (job.songFrom, 0, song.getNumSamples());
        // A song of 1000 samples asked for 800 to 1500 gives 200; an end before the start gives
        // none.
        const auto count = (int) std::clamp<int64_t> (job.songTo - from, 0, song.getNumSamples() - from);
        job.songAudio.setSize (song.getNumChannels(), count);
        for (int ch = 0; ch < song.getNumChannels(); ++ch)
            job.songAudio.copyFrom (ch, 0, song, ch, (int) from, count);
    }
    job.songSource.reset();
}

// Without a take the result is silence: one second for the kinds with a tail, no samples for the
// dry one.
juce::AudioBuffer<float> renderTake (const TakeRenderJob& job)
{
    const auto dry = job.kind == TakeExport::dry;
    const auto takeChannels = job.takeAudio.getNumChannels();
    const auto T = takeChannels > 0 ? job.takeAudio.getNumSamples() : 0;
    const auto K = std::max (1, takeChannels);
    // One extra second lets reverbs and delays die away; the dry signal needs none.
    const auto tail = dry ? 0 : (int) job.sampleRate;
    const auto N = T + tail;

    if (job.shouldStop())
        return {};
    juce::AudioBuffer<float> out (dry ? K : 2, N);
    out.clear();

    if (T > 0)
    {
        if (dry)
        {
            for (int c = 0; c < K; ++c)
                out.copyFrom (c, 0, job.takeAudio, c, 0, T);
        }
        else
        {
            if (job.chain != nullptr)
            {
                if (! renderThroughChain (job, out, T, K))
                    return {};
            }
            else
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, 0, job.takeAudio, std::min (c, K - 1), 0, T);

            // The take's gain comes before the song is added, so it does not change the song's
            // level.
            out.applyGain (job.takeGain);
            const auto songLength = job.songAudio.getNumChannels() > 0 ? job.songAudio.getNumSamples() : 0;
            if (job.songGain > 0.0f && songLength > 0)
                for (int c = 0; c < 2; ++c)
                    out.addFrom (c, 0, job.songAudio, std::min (c, job.songAudio.getNumChannels() - 1), 0,
                                 std::min (songLength, N), job.songGain);
        }
    }

    // Each fade gets at most half the length, so the two cannot overlap. A dry take of 600 samples
    // at 48000 Hz fades over 300 instead of 480.
    const auto h = N / 2;
    const auto fadeIn = std::min ((int) (job.sampleRate * 0.01), h);
    const auto fadeOut = std::min ((int) (job.sampleRate * (tail > 0 ? 0.5 : 0.01)), h);
    fade (out, fadeIn, fadeOut);

    float peak = 0.0f;
    for (int c = 0; c < out.getNumChannels(); ++c)
        peak = std::max (peak, out.getMagnitude (c, 0, N));
    // Measured after mixing and fading, and only ever turned down: a peak of 1.782 is scaled by
    // about 0.5, while quiet takes keep their level.
    if (peak > ceiling)
        out.applyGain (ceiling / peak);
    if (job.shouldStop())
        return {};
    return out;
}

//==============================================================================
bool writeTakeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, const TakeRenderJob* job)
{
    if (file.isDirectory())
        return false;
    // The target is replaced only after a complete write, so a failed or cancelled export leaves
    // an existing file as it was.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    juce::WavAudioFormat wav;
    const auto stop = [job] { return job != nullptr && job->shouldStop(); };
    if (! writeAudioCompletely (wav, temporary.getFile(), buffer, rate, 0, stop))
        return false;  // the temporary file goes with its object
    return temporary.overwriteTargetFileWithTemporary();
}

juce::String getTakeExportFileName (const juce::String& baseName, TakeExport kind)
{
    const auto base = baseName.isEmpty() ? juce::String ("Kestrolin") : baseName;
    switch (kind)
    {
        case TakeExport::takeAndPlayback: return base + " - Take + Playback.wav";
        case TakeExport::dry: return base + " - Take (DI).wav";
        case TakeExport::take: break;
    }
    return base + " - Take.wav";
}
} // namespace ks
