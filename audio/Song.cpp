/*
 * Turns decoded samples into a Song with the time of its first audible sound and an overview of
 * minimum and maximum pairs, and keeps track of which blocks of an unfinished render can be read.
 * Both forms of makeSongOutline reduce their input through outlineOf and end in makeSong, so an
 * outline is an ordinary Song at a low rate. The measuring loops are split by forEachRange, and
 * each index fills its own slot of the result. RenderedBlocks passes progress between threads by
 * atomics, so samples must be written before their block is marked.
 */
#include "audio/Song.h"
#include "audio/ParallelRanges.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
// Windows and overview pairs stand alone: a long song's are measured on several threads.
constexpr int64_t minSamplesPerThread = 1 << 19;
} // namespace

// The count rounds up, so 4097 samples make two blocks, and it relies on length being declared,
// and so initialised, before it. An empty song still gets one flag, though its count is 0.
RenderedBlocks::RenderedBlocks (int64_t n)
    : length (std::max<int64_t> (0, n)), count ((length + (1 << shift) - 1) >> shift),
      blocks (new std::atomic<uint8_t>[(size_t) std::max<int64_t> (1, count)])
{
    for (int64_t b = 0; b < std::max<int64_t> (1, count); ++b)
        blocks[(size_t) b].store (0, std::memory_order_relaxed);
}

float RenderedBlocks::fraction() const noexcept
{
    // An empty song counts as fully there, which also avoids dividing by zero.
    if (complete.load (std::memory_order_acquire) || count == 0)
        return 1.0f;
    return (float) marked.load (std::memory_order_relaxed) / (float) count;
}

// Rounds from up to a block's start and stops at the first block that ends after to: in a long
// song, 1000 to 10000 marks only block 1, samples 4096 to 8191. Coverage is not added up between
// calls, so two calls with half a block each leave it unmarked.
void RenderedBlocks::mark (int64_t from, int64_t to) noexcept
{
    from = std::max<int64_t> (0, from);
    to = std::min (to, length);
    const int64_t size = (int64_t) 1 << shift;
    for (int64_t b = (from + size - 1) >> shift; b < count; ++b)
    {
        const auto end = std::min (length, (b + 1) << shift);
        if (end > to)
            break;
        // The release pairs with the acquire in has(), so a reader that sees the flag also sees
        // the samples. The old value keeps a block marked twice from being counted twice.
        if (blocks[(size_t) b].exchange (1, std::memory_order_release) == 0)
            marked.fetch_add (1, std::memory_order_relaxed);
    }
}

void RenderedBlocks::markAll() noexcept
{
    mark (0, length);
    complete.store (true, std::memory_order_release);
}

double findSongStart (const juce::AudioBuffer<float>& buffer, double rate)
{
    const auto W = std::max<int64_t> (1, (int64_t) (0.01 * rate));
    const auto n = (int64_t) buffer.getNumSamples();
    const auto windows = n / W;
    const auto channels = buffer.hasBeenCleared() ? 0 : buffer.getNumChannels();

    std::vector<double> values ((size_t) windows, 0.0);
    forEachRange (windows, std::max<int64_t> (1, minSamplesPerThread / W), [&] (int64_t from, int64_t to) {
        for (int64_t k = from; k < to; ++k)
        {
            double value = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const auto* x = buffer.getReadPointer (c) + k * W;
                // Four partial sums let the loop run in vector registers.
                double part[4] = {};
                int64_t s = 0;
                for (; s + 4 <= W; s += 4)
                    for (int m = 0; m < 4; ++m)
                        part[m] += (double) x[s + m] * (double) x[s + m];
                double sum = (part[0] + part[1]) + (part[2] + part[3]);
                for (; s < W; ++s)
                    sum += (double) x[s] * (double) x[s];
                // The louder channel decides, so a sound in one channel alone is not averaged
                // down.
                value = std::max (value, std::sqrt (sum / (double) W));
            }
            values[(size_t) k] = value;
        }
    });
    double M = 0.0;
    for (const auto v : values)
        M = std::max (M, v);

    // Audible means 1 % of the loudest window's RMS, but at least 1e-4, so that faint noise in a
    // nearly silent song does not count. If window 50 is the first to reach it, the start is 0.49
    // s; if none does, it is 0.
    const auto threshold = std::max (0.01f * (float) M, 1e-4f);
    for (int64_t k = 0; k < windows; ++k)
        if (values[(size_t) k] >= (double) threshold)
            return std::max (0.0, 0.01 * (double) k - 0.01);
    return 0.0;
}

std::shared_ptr<Song> makeSong (juce::AudioBuffer<float>&& audio, double sampleRate, const juce::File& file,
                                double fileSampleRate)
{
    auto song = std::make_shared<Song>();
    song->file = file;
    song->audio = std::move (audio);
    song->sampleRate = sampleRate;
    song->fileSampleRate = fileSampleRate > 0 ? fileSampleRate : sampleRate;
    song->songStart = findSongStart (song->audio, sampleRate);

    const auto pairs = song->overviewPairs = 4096;
    song->overview.assign ((size_t) pairs * 2, 0.0f);
    const auto n = (int64_t) song->audio.getNumSamples();
    const auto channels = song->audio.hasBeenCleared() ? 0 : song->audio.getNumChannels();
    if (n > 0)
    {
        // Hides the parameter of the same name, whose samples have been moved into the song.
        const auto& audio = song->audio;
        auto* overview = song->overview.data();
        forEachRange (pairs, std::max<int64_t> (1, (int64_t) pairs * minSamplesPerThread / n), [&] (int64_t from, int64_t to) {
            for (int64_t i = from; i < to; ++i)
            {
                const auto start = i * n / pairs, end = (i + 1) * n / pairs;
                // With fewer samples than pairs some slices would be empty; each takes at least
                // one sample. start stays below n, so that sample exists.
                const auto count = std::max (start + 1, end) - start;
                // Starting from 0 keeps the zero line inside each pair, even where all samples
                // have one sign.
                float lo = 0.0f, hi = 0.0f;
                for (int c = 0; c < channels; ++c)
                {
                    const auto range = juce::FloatVectorOperations::findMinAndMax (audio.getReadPointer (c) + start, (int) count);
                    lo = std::min (lo, range.getStart());
                    hi = std::max (hi, range.getEnd());
                }
                overview[2 * i] = lo;
                overview[2 * i + 1] = hi;
            }
        });
    }
    return song;
}

namespace
{
// The outline of n samples: every step-th sample's window reduced to its sample furthest from 0. window
// (c, i) is where the step samples from sample i of channel c lie (fewer at the end).
template <typename Window>
std::shared_ptr<Song> outlineOf (int numChannels, int64_t n, double rate, const juce::File& file, int step, Window&& window)
{
    step = std::max (1, step);
    // A remainder shorter than step is left out: 100 samples at step 16 give 6, made from the
    // first 96. Fewer samples than one step still give one.
    const auto m = std::max<int64_t> (1, n / step);
    numChannels = std::clamp (numChannels, 1, 2);
    juce::AudioBuffer<float> coarse (numChannels, (int) m);
    coarse.clear();
    forEachRange (m, std::max<int64_t> (1, minSamplesPerThread / step), [&] (int64_t from, int64_t to) {
        for (int c = 0; c < numChannels; ++c)
        {
            auto* y = coarse.getWritePointer (c);
            for (int64_t j = from; j < to; ++j)
            {
                const auto* x = window (c, j * step);
                float best = 0.0f;
                // The sample is kept with its sign, so the overview made from the outline still
                // shows both sides of the wave.
                for (int64_t i = 0, count = std::min<int64_t> (step, n - j * step); i < count; ++i)
                    if (std::abs (x[i]) > std::abs (best))
                        best = x[i];
                y[j] = best;
            }
        }
    });
    // The coarse rate keeps the length: m samples last as long as the n decoded ones.
    return makeSong (std::move (coarse), rate * (double) m / (double) std::max<int64_t> (1, n), file, rate);
}
} // namespace

std::shared_ptr<Song> makeSongOutline (const float* const* channels, int numChannels, int64_t n, double rate,
                                       const juce::File& file, int step)
{
    return outlineOf (numChannels, n, rate, file, step, [channels] (int c, int64_t i) { return channels[c] + i; });
}

std::shared_ptr<Song> makeSongOutline (const std::vector<juce::AudioBuffer<float>>& pieces, int64_t pieceLength,
                                       int numChannels, int64_t n, double rate, const juce::File& file, int step)
{
    // outlineOf reads a whole window through one pointer, so no window may cross from one piece
    // into the next.
    jassert (pieceLength % std::max (1, step) == 0);
    return outlineOf (numChannels, n, rate, file, step, [&pieces, pieceLength] (int c, int64_t i) {
        return pieces[(size_t) (i / pieceLength)].getReadPointer (c) + i % pieceLength;
    });
}
} // namespace ks
