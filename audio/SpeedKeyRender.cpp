#include "audio/SpeedKeyRender.h"
#include "platform/ThreadSetup.h"

#include "app/Log.h"
#include "audio/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace ks
{
bool isSpeedKeyNeutral (double speed, double semitones)
{
    return std::abs (speed - 1.0) < 1e-4 && std::abs (semitones) < 1e-4;
}

int speedKeyThreadCount (unsigned h)
{
    return h < 2 ? 1 : (int) std::min (h - 1, 8u);
}

std::vector<SpeedKeySegment> planSpeedKeySegments (int64_t len, double rate, double speed, int threads)
{
    const int64_t minimum = std::max<int64_t> (1, (int64_t) (20.0 * rate));
    const int64_t n = len / minimum;
    const int count = n >= 1 ? (int) std::min<int64_t> (std::max (1, threads), n) : 1;
    const int64_t overlap = (int64_t) rate;
    const int64_t outLen = std::max<int64_t> (1, std::llrint ((double) len / speed));

    std::vector<SpeedKeySegment> segments ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        auto& s = segments[(size_t) i];
        s.index = i;
        s.inputStart = (int) std::max<int64_t> (0, len * i / count - (i >= 1 ? overlap : 0));
        s.inputEnd = (int) std::min<int64_t> (len, len * (i + 1) / count + (i < count - 1 ? overlap : 0));
        s.outputStart = (int) std::llrint (s.inputStart / speed);
        s.outputEnd = (int) std::min<int64_t> (std::llrint (s.inputEnd / speed), outLen);
    }
    return segments;
}

float speedKeyFadeGain (int i, int count, int64_t j, int64_t d, int64_t fade)
{
    float g = 1.0f;
    if (i >= 1 && j < fade)
    {
        const float s = std::sin (1.5707964f * (float) j / (float) fade);
        g = s * s;
    }
    if (i < count - 1 && j >= d - fade)
    {
        const float c = std::cos (1.5707964f * (float) (j + fade - d) / (float) fade);
        g *= c * c;
    }
    return g;
}

void renderSpeedKeySegment (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& piece, int inputStart,
                            int inputEnd, int outputLength, double rate, double semitones,
                            const std::atomic<bool>* cancel, const std::atomic<bool>* stop)
{
    const int channels = std::min (source.getNumChannels(), piece.getNumChannels());
    outputLength = std::min (outputLength, piece.getNumSamples());
    if (channels <= 0 || outputLength <= 0)
        return;

    TimeStretcher stretcher;
    const float r = (float) rate;
    stretcher.configure (channels, (int) (r * 0.12f), (int) (r * 0.03f));
    stretcher.transposeFactor = std::pow (2.0f, (float) semitones / 12.0f);
    stretcher.scaleLimit = 1.0f;
    stretcher.setStopFlags (cancel, stop);

    std::vector<const float*> input ((size_t) channels);
    std::vector<float*> output ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        input[(size_t) c] = source.getReadPointer (c) + inputStart;
        output[(size_t) c] = piece.getWritePointer (c); // marks the piece as not clear
    }

    const int inLen = inputEnd - inputStart;
    const float ratio = (float) inLen / (float) outputLength;
    const int preRoll = (int) ((float) stretcher.outputLatency() * ratio + (float) stretcher.inputLatency());
    if (inLen < preRoll)
    {
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (output[(size_t) c], outputLength);
        return;
    }

    stretcher.seek (input.data(), preRoll);
    const int k = std::clamp ((int) ((float) outputLength - (float) preRoll / ratio), 0, outputLength);
    for (int c = 0; c < channels; ++c)
        input[(size_t) c] += preRoll;
    stretcher.process (input.data(), inLen - preRoll, output.data(), k);
    if (stretcher.stopRequested())
        return;
    for (int c = 0; c < channels; ++c)
        output[(size_t) c] += k;
    stretcher.flush (output.data(), outputLength - k, ratio);
}

namespace
{
void runSegment (SpeedKeySegment* job)
{
    const std::unique_ptr<SpeedKeySegment> owned (job);
    const bool cancelled = (job->cancel != nullptr && job->cancel->load()) || (job->stop != nullptr && job->stop->load());
    if (! cancelled)
        renderSpeedKeySegment (job->source->audio, (*job->pieces)[(size_t) job->index], job->inputStart,
                               job->inputEnd, job->outputEnd - job->outputStart, *job->rate, *job->semitones,
                               job->cancel, job->stop);
}
} // namespace

std::shared_ptr<Song> renderSpeedKey (const Song& source, double speed, double semitones,
                                      const std::atomic<bool>* cancel, int threadCount)
{
    speed = std::clamp (speed, 0.5, 1.5);
    const int64_t len = source.audio.getNumSamples();
    const int channels = std::max (1, source.audio.getNumChannels());
    double rate = source.sampleRate;
    const int64_t outLen = std::max<int64_t> (1, std::llrint ((double) len / speed));

    const int threads = threadCount > 0 ? threadCount : speedKeyThreadCount (std::thread::hardware_concurrency());
    auto segments = planSpeedKeySegments (len, rate, speed, threads);
    const int count = (int) segments.size();

    // Failures stop the render through its own flag: the caller's flag may belong to a larger job.
    std::atomic<bool> stop { false };
    juce::String failure;
    std::vector<juce::AudioBuffer<float>> pieces;
    std::vector<std::thread> running;
    juce::AudioBuffer<float> output;
    try
    {
        output.setSize (channels, (int) outLen);
        output.clear();
        pieces.resize ((size_t) count);
        running.reserve ((size_t) count);
        for (const auto& s : segments)
        {
            auto& piece = pieces[(size_t) s.index];
            piece.setSize (channels, std::max (1, s.outputEnd - s.outputStart));
            piece.clear();
        }
    }
    catch (const std::exception& e)
    {
        failure = "Speed and key render could not allocate its buffers: " + juce::String (e.what());
        stop = true;
    }

    if (! stop)
        for (const auto& s : segments)
        {
            auto job = std::make_unique<SpeedKeySegment> (s);
            job->cancel = cancel;
            job->stop = &stop;
            job->source = &source;
            job->pieces = &pieces;
            job->rate = &rate;
            job->semitones = &semitones;
            try
            {
                running.emplace_back ([segmentJob = job.get()] {
                    Platform::prepareThread();
                    runSegment (segmentJob);
                });
                job.release(); // the thread owns it now
            }
            catch (const std::exception& e)
            {
                failure = "Speed and key render could not start thread " + juce::String (s.index + 1) + " of "
                          + juce::String (count) + ": " + juce::String (e.what());
                stop = true;
                break; // the record of the thread that never started is freed here
            }
        }

    for (auto& t : running)
    {
        try
        {
            t.join();
        }
        catch (const std::exception& e)
        {
            // Cannot happen for a started thread joined from another one; never let it end the process.
            if (failure.isEmpty())
                failure = "Speed and key render could not join a thread: " + juce::String (e.what());
            stop = true;
            if (t.joinable())
                t.detach();
        }
    }

    if (stop)
    {
        Log::write (failure);
        return {};
    }
    if (cancel != nullptr && cancel->load())
        return {};

    const int64_t overlap = (int64_t) rate;
    const int64_t fade = 2 * std::llrint ((double) overlap / speed);
    for (const auto& s : segments)
    {
        const auto& piece = pieces[(size_t) s.index];
        const int64_t d = std::min<int64_t> (s.outputEnd - s.outputStart, piece.getNumSamples());
        for (int c = 0; c < channels && c < piece.getNumChannels(); ++c)
        {
            const float* in = piece.getReadPointer (c);
            float* out = output.getWritePointer (c) + s.outputStart;
            for (int64_t j = 0; j < d; ++j)
                out[j] += in[j] * speedKeyFadeGain (s.index, count, j, d, fade);
        }
    }

    auto song = makeSong (std::move (output), source.sampleRate, source.file, source.fileSampleRate);
    song->loudness = source.loudness;
    song->gainDb = source.gainDb;
    song->songStart = source.songStart / speed;
    return song;
}
} // namespace ks
