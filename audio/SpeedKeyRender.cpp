#include "audio/SpeedKeyRender.h"
#include "platform/ThreadSetup.h"

#include "app/Log.h"
#include "audio/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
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

//======================================================================================================
namespace ks
{
namespace
{
// Boundaries of n nearly equal parts of [from, to).
void split (std::vector<int64_t>& bounds, int64_t from, int64_t to, int64_t longest)
{
    if (to <= from)
        return;
    const auto n = std::max<int64_t> (1, (to - from + longest - 1) / longest);
    for (int64_t k = 1; k <= n; ++k)
        bounds.push_back (from + (to - from) * k / n);
}

// The piece between two borders: it reads and writes the overlap beyond each border inside the song.
SpeedKeyPiece pieceBetween (int64_t from, int64_t to, int64_t len, int64_t outLen, double speed, int64_t overlap)
{
    SpeedKeyPiece p;
    p.from = from;
    p.to = to;
    p.inputStart = std::max<int64_t> (0, from - (from > 0 ? overlap : 0));
    p.inputEnd = std::min<int64_t> (len, to + (to < len ? overlap : 0));
    p.outputStart = std::llrint ((double) p.inputStart / speed);
    p.outputEnd = to >= len ? outLen : std::min<int64_t> (std::llrint ((double) p.inputEnd / speed), outLen);
    return p;
}

// The seconds a piece over the focus (or where the player asks) lasts: enough of them for every thread.
int64_t focusPieceLength (int64_t focusLength, int64_t second, int threads)
{
    return std::max<int64_t> (2 * second, (focusLength + threads - 1) / std::max (1, threads));
}
} // namespace

SpeedKeyPlan planSpeedKeyPieces (int64_t len, double rate, double speed, SpeedKeyFocus focus, int threads)
{
    SpeedKeyPlan plan;
    len = std::max<int64_t> (1, len);
    const int64_t outLen = std::max<int64_t> (1, std::llrint ((double) len / speed));
    const auto second = std::max<int64_t> (1, (int64_t) rate);
    // Neighbours share half a second on each side of their border, crossfaded.
    const int64_t overlap = second / 2;
    plan.fade = 2 * std::llrint ((double) overlap / speed);

    // The focus grows by the crossfades at its ends, so that all of it is final once its pieces are in.
    // Borders closer than two seconds to the song's ends or to each other are not worth a piece.
    auto fs = std::clamp<int64_t> ((int64_t) std::floor (focus.start * rate) - 2 * overlap, 0, len);
    auto fe = std::clamp<int64_t> ((int64_t) std::ceil (focus.end * rate) + 2 * overlap, fs, len);
    if (fe - fs < 2 * second)
        fe = std::min (len, fs + 2 * second);
    if (fs < 2 * second)
        fs = 0;
    if (len - fe < 2 * second)
        fe = len;

    // Small pieces over the focus, so that all threads share it; larger ones for the rest.
    const auto focusPiece = focusPieceLength (fe - fs, second, threads);
    const auto restPiece = 20 * second;
    std::vector<int64_t> bounds { 0 };
    split (bounds, 0, fs, restPiece);
    const auto firstFocus = (int) bounds.size() - 1;
    split (bounds, fs, fe, focusPiece);
    const auto afterFocus = (int) bounds.size() - 1;
    split (bounds, fe, len, restPiece);

    const auto count = (int) bounds.size() - 1;
    for (int i = 0; i < count; ++i)
        plan.pieces.push_back (pieceBetween (bounds[(size_t) i], bounds[(size_t) i + 1], len, outLen, speed, overlap));
    // The focus, then on from it, then what lies before it, nearest first.
    for (int i = firstFocus; i < afterFocus; ++i)
        plan.order.push_back (i);
    plan.focusPieces = afterFocus - firstFocus;
    for (int i = afterFocus; i < count; ++i)
        plan.order.push_back (i);
    for (int i = firstFocus - 1; i >= 0; --i)
        plan.order.push_back (i);
    return plan;
}

std::shared_ptr<Song> renderSpeedKeyAround (const Song& source, double speed, double semitones, SpeedKeyFocus focus,
                                            const std::atomic<bool>* cancel,
                                            const std::function<void (std::shared_ptr<const Song>)>& playable,
                                            std::atomic<float>* progress, int threadCount)
{
    speed = std::clamp (speed, 0.5, 1.5);
    const int64_t len = source.audio.getNumSamples();
    const int channels = std::max (1, source.audio.getNumChannels());
    const double rate = source.sampleRate;
    const int64_t outLen = std::max<int64_t> (1, std::llrint ((double) len / speed));
    const int threads = threadCount > 0 ? threadCount : speedKeyThreadCount (std::thread::hardware_concurrency());
    if (outLen > std::numeric_limits<int>::max())
        return {};
    if (len < (int64_t) (4.0 * rate))
    {
        // Too short to be worth pieces: all of it at once.
        auto whole = renderSpeedKey (source, speed, semitones, cancel, threads);
        if (whole != nullptr && (cancel == nullptr || ! cancel->load()) && playable)
            playable (whole);
        if (progress != nullptr && whole != nullptr)
            progress->store (1.0f);
        return whole;
    }
    const auto plan = planSpeedKeyPieces (len, rate, speed, focus, threads);
    const auto second = std::max<int64_t> (1, (int64_t) rate);
    const auto overlap = second / 2;

    std::shared_ptr<Song> song;
    std::shared_ptr<RenderedBlocks> blocks;
    try
    {
        song = std::make_shared<Song>();
        // Zeroed by the allocator: its pages are touched as the pieces come in, not all before the first.
        song->audio.setSize (channels, (int) outLen, false, true);
        blocks = std::make_shared<RenderedBlocks> (outLen);
    }
    catch (const std::exception& e)
    {
        Log::write ("Speed and key render could not allocate its buffers: " + juce::String (e.what()));
        return {};
    }
    song->file = source.file;
    song->sampleRate = source.sampleRate;
    song->fileSampleRate = source.fileSampleRate;
    song->loudness = source.loudness;
    song->gainDb = source.gainDb;
    song->songStart = source.songStart / speed;
    // Stretching keeps the shape of the song: its overview stands for the render's until that is done.
    song->overview = source.overview;
    song->overviewPairs = source.overviewPairs;
    song->rendered = blocks;
    std::vector<float*> out ((size_t) channels);
    for (int c = 0; c < channels; ++c)
        out[(size_t) c] = song->audio.getWritePointer (c);

    // The pieces as they are now: a waiting one may be split where the player asks. Under lock.
    enum class State { waiting, claimed, committed };
    struct Work
    {
        SpeedKeyPiece piece;
        State state = State::waiting;
        bool focus = false;
    };
    std::vector<Work> work;
    work.reserve (plan.pieces.size() + 64);
    for (size_t k = 0; k < plan.order.size(); ++k)
        work.push_back ({ plan.pieces[(size_t) plan.order[k]], State::waiting, (int) k < plan.focusPieces });
    int focusLeft = plan.focusPieces;
    // The source sample the render goes on from: the focus, then where the player last asked.
    int64_t lead = work.empty() ? 0 : work.front().piece.from;
    int64_t lastAsked = -1;

    std::atomic<bool> stop { false };
    std::mutex lock;
    int64_t samplesDone = 0;
    juce::String failure;

    // The player waits for (or soon reaches) asked: the render goes on from a second before it, in small
    // pieces over the stretch after it so that every thread shares it.
    const auto follow = [&] (int64_t asked) {
        lead = std::clamp<int64_t> (std::llrint ((double) asked * speed) - 2 * overlap, 0, len - 1);
        for (size_t k = 0; k < work.size(); ++k)
        {
            auto w = work[k].piece;
            if (work[k].state != State::waiting || lead < w.from || lead >= w.to)
                continue;
            const auto small = focusPieceLength (8 * second, second, threads);
            std::vector<int64_t> bounds;
            // Borders closer than two seconds to another are not worth a piece.
            if (lead - w.from >= 2 * second && w.to - lead >= 2 * second)
                bounds.push_back (lead);
            auto at = bounds.empty() ? w.from : lead;
            for (int n = 0; n < threads && w.to - at >= small + 2 * second; ++n)
                bounds.push_back (at += small);
            if (bounds.empty())
                return;
            bounds.push_back (w.to);
            work[k].piece = pieceBetween (w.from, bounds.front(), len, outLen, speed, overlap);
            for (size_t b = 1; b < bounds.size(); ++b)
                work.push_back ({ pieceBetween (bounds[b - 1], bounds[b], len, outLen, speed, overlap), State::waiting, work[k].focus });
            focusLeft += work[k].focus ? (int) bounds.size() - 1 : 0;
            return;
        }
    };

    // The next piece: the focus first; then from the lead on, in song order; then what lies before it,
    // nearest first. -1 when every piece is taken.
    const auto claim = [&] {
        const auto asked = blocks->askedFor();
        if (asked >= 0 && asked < outLen && asked != lastAsked && ! blocks->has (asked))
        {
            lastAsked = asked;
            follow (asked);
        }
        int best = -1;
        const auto rank = [&] (const Work& w) {
            if (focusLeft > 0 && w.focus)
                return std::pair<int, int64_t> (0, w.piece.from);
            if (w.piece.to > lead)
                return std::pair<int, int64_t> (1, w.piece.from);
            return std::pair<int, int64_t> (2, -w.piece.from);
        };
        for (size_t k = 0; k < work.size(); ++k)
            if (work[k].state == State::waiting && (best < 0 || rank (work[k]) < rank (work[(size_t) best])))
                best = (int) k;
        if (best >= 0)
            work[(size_t) best].state = State::claimed;
        return best;
    };

    // Adds a finished piece in and marks the blocks no piece adds to any more. Under lock.
    const auto commit = [&] (int k, const juce::AudioBuffer<float>& buffer) {
        const auto& p = work[(size_t) k].piece;
        const auto d = std::min<int64_t> (p.outputEnd - p.outputStart, buffer.getNumSamples());
        // The fades are those of a piece with a neighbour on the sides where the song goes on.
        const int i = p.from > 0 ? 1 : 0, count = i + (p.to < len ? 2 : 1);
        for (int c = 0; c < channels && c < buffer.getNumChannels(); ++c)
        {
            const float* in = buffer.getReadPointer (c);
            float* o = out[(size_t) c] + p.outputStart;
            for (int64_t j = 0; j < d; ++j)
                o[j] += in[j] * speedKeyFadeGain (i, count, j, d, plan.fade);
        }
        work[(size_t) k].state = State::committed;
        if (work[(size_t) k].focus)
            --focusLeft;
        samplesDone += p.outputEnd - p.outputStart;
        // A block is final once every piece that adds to it is in; only this piece's neighbours can still
        // add to the blocks it covers.
        const int64_t size = (int64_t) 1 << RenderedBlocks::shift;
        for (int64_t b0 = (p.outputStart >> RenderedBlocks::shift) << RenderedBlocks::shift; b0 < p.outputEnd; b0 += size)
        {
            const auto b1 = std::min (outLen, b0 + size);
            bool final = true;
            for (size_t j = 0; j < work.size() && final; ++j)
                if (work[j].piece.outputStart < b1 && work[j].piece.outputEnd > b0)
                    final = work[j].state == State::committed;
            if (final)
                blocks->mark (b0, b1);
        }
        if (progress != nullptr)
            progress->store ((float) std::min (1.0, (double) samplesDone / (double) outLen), std::memory_order_relaxed);
    };

    bool playableCalled = false;
    const auto run = [&] {
        for (;;)
        {
            bool callPlayable = false;
            try
            {
                SpeedKeyPiece p;
                int k = -1;
                {
                    const std::scoped_lock sl (lock);
                    if (stop.load() || (cancel != nullptr && cancel->load()))
                        return;
                    k = claim();
                    if (k < 0)
                        return;
                    p = work[(size_t) k].piece;
                }
                juce::AudioBuffer<float> buffer (channels, (int) std::max<int64_t> (1, p.outputEnd - p.outputStart));
                buffer.clear();
                renderSpeedKeySegment (source.audio, buffer, (int) p.inputStart, (int) p.inputEnd,
                                       (int) (p.outputEnd - p.outputStart), rate, semitones, cancel, &stop);
                if (stop.load() || (cancel != nullptr && cancel->load()))
                    return;
                const std::scoped_lock sl (lock);
                commit (k, buffer);
                if (focusLeft == 0 && ! playableCalled)
                    callPlayable = playableCalled = true;
            }
            catch (const std::exception& e)
            {
                const std::scoped_lock sl (lock);
                if (failure.isEmpty())
                    failure = "Speed and key render failed: " + juce::String (e.what());
                stop = true;
                return;
            }
            if (callPlayable && playable)
                playable (song);
        }
    };

    std::vector<std::thread> running;
    for (int t = 0; t < std::min (threads, (int) plan.pieces.size()); ++t)
    {
        try
        {
            running.emplace_back ([&run] {
                Platform::prepareThread();
                run();
            });
        }
        catch (const std::exception& e)
        {
            if (running.empty())
            {
                Log::write ("Speed and key render could not start a thread: " + juce::String (e.what()));
                blocks->abandon();
                return {};
            }
            break; // the threads that run do all of it
        }
    }
    for (auto& t : running)
        t.join();

    if (stop.load())
    {
        Log::write (failure);
        blocks->abandon();
        return {};
    }
    if (cancel != nullptr && cancel->load())
    {
        blocks->abandon();
        return {};
    }
    blocks->markAll();
    if (progress != nullptr)
        progress->store (1.0f);
    return song;
}
} // namespace ks
