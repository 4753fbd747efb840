/*
 * Turns audio into envelopes that rise where new sound starts, and reads them back at fractional
 * frames. Each frame is a windowed spectrum centred on its hop position; the rises of its bins
 * over the frame before are summed into three raw series, which normaliseEnvelope flattens and
 * smooths. Ranges of frames run on several threads, write to separate indices of shared vectors
 * and share one stop flag. combScore reads a finished envelope through envelopeAt on a regular
 * lattice, so a period and start that meet the onsets score high.
 */
#include "audio/OnsetEnvelope.h"

#include "audio/Fft.h"
#include "audio/ParallelRanges.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace ks
{
namespace
{
// 2048 samples a transform, about 21.5 Hz a bin at 44.1 kHz.
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;
constexpr int half = fftSize / 2;
} // namespace

bool computeOnsetEnvelope (const juce::AudioBuffer<float>& audio, double rate, OnsetEnvelopes& out,
                           const std::atomic<bool>* cancel)
{
    const auto n = (int64_t) audio.getNumSamples();
    // The hop is a whole number of samples, so the frame rate can miss 100: at 22050 Hz the hop is
    // 221 and the rate about 99.77. Convert frames to seconds with out.frameRate.
    const auto hop = std::max<int64_t> (1, (int64_t) std::llround (rate / 100.0));
    out.frameRate = rate / (double) hop;
    const auto frames = n / hop;
    out.frameCount = (int) frames;

    // Band edges as bins: at 44100 Hz, 8000 Hz falls in bin 371 and 100 Hz in bin 4. The limits
    // keep high inside the half spectrum at low rates and leave bin 1 in the low band at high
    // ones.
    const auto high = std::min (half, (int) (8000.0 / rate * fftSize));
    const auto low = std::max (2, (int) (100.0 / rate * fftSize));

    std::vector<float> window ((size_t) fftSize);
    for (int k = 0; k < fftSize; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / (fftSize - 1)));

    // A cleared buffer holds silence whatever its memory says.
    const auto channels = audio.hasBeenCleared() ? 0 : audio.getNumChannels();
    const auto channelGain = channels > 0 ? 1.0f / (float) channels : 0.0f;

    // Sized before the threads start, so each range can write its own frames without a lock.
    std::vector<float> raw ((size_t) frames), rawLow ((size_t) frames), rawLog ((size_t) frames);
    std::atomic<bool> stopped { false };

    // Every frame differs only from the one before it, so ranges of frames run on threads of their own,
    // each seeded by the frame before its first. Two real frames share one complex transform: frame l in
    // the real part, frame l + 1 in the imaginary part, parted again by the symmetry of real spectra.
    forEachRange (frames, 1024, [&] (int64_t begin, int64_t end) {
        // The transform and its buffers are scratch space, so each range has its own.
        ComplexFft fft ((size_t) fftSize);
        std::vector<float> re ((size_t) fftSize), im ((size_t) fftSize);
        std::array<std::vector<float>, 2> magnitudes { std::vector<float> ((size_t) half + 1),
                                                       std::vector<float> ((size_t) half + 1) };
        std::vector<float> previous ((size_t) half + 1, 0.0f), previousLog ((size_t) half + 1, 0.0f);

        const auto fill = [&] (int64_t l, float* data)
        {
            std::fill (data, data + fftSize, 0.0f);
            // The frame is centred on l * hop, and what lies outside the audio stays zero. Frame 0
            // has first = -1024, so only its second half, k = 1024 ... 2047, is filled.
            const auto first = l * hop - half;
            const auto from = std::max<int64_t> (0, -first);
            const auto to = std::min<int64_t> (fftSize, n - first);
            for (int c = 0; c < channels; ++c)
            {
                const auto* x = audio.getReadPointer (c);
                for (auto k = from; k < to; ++k)
                    data[k] += x[first + k];
            }
            for (auto k = from; k < to; ++k)
                data[k] *= channelGain * window[(size_t) k];
        };

        for (auto l = std::max<int64_t> (0, begin - 1); l < end; l += 2)
        {
            // l moves in twos and may be odd throughout a range, so both frames of the pair are
            // tested; otherwise such a range would never poll.
            if ((l % 256 == 0 || (l + 1) % 256 == 0)
                && ((cancel != nullptr && cancel->load (std::memory_order_relaxed)) || stopped.load()))
            {
                stopped = true;
                return;
            }

            const auto pair = l + 1 < end ? 2 : 1;
            fill (l, re.data());
            if (pair == 2)
                fill (l + 1, im.data());
            else
                std::fill (im.begin(), im.end(), 0.0f);
            fft.forward (re.data(), im.data());
            for (int k = 0; k < high; ++k)
            {
                // m is the mirror of bin k, and bin 0 mirrors itself. A real signal has conjugate
                // values there, so the sum of the real parts and the difference of the imaginary
                // parts belong to frame l, the other two to frame l + 1.
                const auto m = (fftSize - k) % fftSize;
                const auto sumRe = re[(size_t) k] + re[(size_t) m], diffRe = re[(size_t) k] - re[(size_t) m];
                const auto sumIm = im[(size_t) k] + im[(size_t) m], diffIm = im[(size_t) k] - im[(size_t) m];
                magnitudes[0][(size_t) k] = 0.5f * std::sqrt (sumRe * sumRe + diffIm * diffIm);
                magnitudes[1][(size_t) k] = 0.5f * std::sqrt (sumIm * sumIm + diffRe * diffRe);
            }

            for (int j = 0; j < pair; ++j)
            {
                const auto frame = l + j;
                const auto& mag = magnitudes[(size_t) j];
                double sum = 0.0, sumLow = 0.0, sumLog = 0.0;
                // Bin 0, the constant offset, is left out.
                for (int k = 1; k < high; ++k)
                {
                    const auto magnitude = mag[(size_t) k];
                    const auto d = magnitude - previous[(size_t) k];
                    if (d > 0.0f)
                    {
                        sum += d;
                        if (k < low)
                            sumLow += d;
                    }
                    // The logarithm lets quiet onsets count: a rise from 0 to 0.01 adds 0.69, one
                    // from 1.0 to 1.01 only about 0.01.
                    const auto logMagnitude = std::log (1.0f + 100.0f * magnitude);
                    const auto dLog = logMagnitude - previousLog[(size_t) k];
                    if (dLog > 0.0f)
                        sumLog += dLog;
                    // Stored after every frame, so the second frame of a pair is compared with the
                    // first.
                    previous[(size_t) k] = magnitude;
                    previousLog[(size_t) k] = logMagnitude;
                }
                // The first frame has nothing to differ from; its magnitudes only seed the next one, as
                // the frame before a range only seeds the range.
                if (frame > 0 && frame >= begin)
                {
                    raw[(size_t) frame] = (float) sum;
                    rawLow[(size_t) frame] = (float) sumLow;
                    rawLog[(size_t) frame] = (float) sumLog;
                }
            }
        }
    });
    if (stopped.load())
        return false;

    out.logFlux = normaliseEnvelope (rawLog, out.frameRate);
    out.lowFlux = normaliseEnvelope (rawLow, out.frameRate);
    out.flux = normaliseEnvelope (raw, out.frameRate);
    return true;
}

std::vector<float> normaliseEnvelope (const std::vector<float>& x, double frameRate)
{
    const auto n = (int64_t) x.size();
    const auto w = std::max<int64_t> (1, (int64_t) std::llround (frameRate * 0.25));

    // With running sums the mean of a window costs two lookups, whatever its width.
    std::vector<double> prefix ((size_t) n + 1, 0.0);
    for (int64_t i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) x[(size_t) i];

    std::vector<float> y ((size_t) n);
    for (int64_t i = 0; i < n; ++i)
    {
        // At the ends the window shrinks and the mean divides by the real count, which is at least
        // 1 because i itself is inside.
        const auto a = std::max<int64_t> (0, i - w), b = std::min (n, i + w + 1);
        const auto mean = (prefix[(size_t) b] - prefix[(size_t) a]) / (double) (b - a);
        y[(size_t) i] = (float) std::max (0.0, (double) x[(size_t) i] - mean);
    }

    // The taps sum to 1 and are symmetric, so the level is kept and peaks stay in place.
    // Neighbours beyond the ends count as zero.
    static constexpr float taps[] = { 0.06f, 0.24f, 0.4f, 0.24f, 0.06f };
    std::vector<float> z ((size_t) n);
    for (int64_t i = 0; i < n; ++i)
    {
        float v = 0.0f;
        for (int64_t t = -2; t <= 2; ++t)
            if (i + t >= 0 && i + t < n)
                v += taps[t + 2] * y[(size_t) (i + t)];
        z[(size_t) i] = v;
    }
    return z;
}

float envelopeAt (const std::vector<float>& e, double x) noexcept
{
    if (x < 0.0)
        return 0.0f;
    // Both neighbours must exist: with 10 frames, 8.5 averages frames 8 and 9, while 9.0 already
    // gives 0.
    const auto i = (int64_t) x;
    if (i + 1 >= (int64_t) e.size())
        return 0.0f;
    const auto a = e[(size_t) i], b = e[(size_t) i + 1];
    return (float) (a + (x - (double) i) * (b - a));
}

double combScore (const std::vector<float>& e, double period, double start, int end) noexcept
{
    // A start below the limit ensures one lattice point at least, so the division at the end has a
    // count.
    const auto limit = (double) end - 1.0;
    if (start >= limit || period <= 0.0)
        return 0.0;
    double sum = 0.0;
    int64_t count = 0;
    for (int64_t k = 0;; ++k)
    {
        // Multiplied out from k, so rounding does not pile up. Start 2, period 50 and end 200
        // visit 2, 52, 102 and 152.
        const auto x = start + (double) k * period;
        if (x >= limit)
            break;
        sum += envelopeAt (e, x);
        ++count;
    }
    return sum / (double) count;
}
} // namespace ks
