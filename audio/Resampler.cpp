/*
 * Converts audio between sample rates by weighing the source samples around each output position
 * with a windowed sinc, taken from a table with one row of taps per fractional position. resample
 * copies its source between zero margins and hands it to resamplePadded, which sizes the
 * destination, builds the table through designFor and makeTaps, and runs ranges of each channel's
 * output on threads. The ranges share the source and the table read-only and write separate
 * outputs, so they need no lock. The inner loop checks no bounds: the margin from resamplerMargin,
 * for the same length and rates, keeps its reads inside the buffer.
 */
#include "audio/Resampler.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

namespace ks
{
namespace
{
struct Design
{
    double rho = 1.0;  // input samples per output sample
    int phases = 1024;
    double cutoff = 0.94;
    int halfWidth = 0;
    int stride = 0;
    int margin = 0;
};

bool isWhole (double x) noexcept
{
    return std::abs (x - std::round (x)) < 1e-6;
}

Design designFor (double sourceRate, double destinationRate) noexcept
{
    Design d;
    d.rho = sourceRate / destinationRate;
    if (isWhole (sourceRate) && isWhole (destinationRate) && sourceRate >= 1.0 && destinationRate >= 1.0)
    {
        const auto s = (long long) std::llround (sourceRate);
        const auto t = (long long) std::llround (destinationRate);
        // Between whole rates every output position lies on a multiple of 1/l between two source
        // samples, so l phases are exact: 44100 to 48000 has the divisor 300 and needs 160. Above
        // 1024, as for 44100 to 44101, the table keeps 1024 phases and the nearest one stands in.
        const auto l = t / std::gcd (s, t);
        if (l <= 1024)
            d.phases = (int) l;
    }
    // A fraction of the source's Nyquist frequency. Going down in rate lowers it, so that what the
    // new rate can't carry is filtered out instead of folding back, and the filter widens to
    // match: 48000 to 24000 gives 0.47 and a half width of 35.
    d.cutoff = 0.94 * std::min (1.0, 1.0 / d.rho);
    d.halfWidth = (int) std::ceil (16.0 / d.cutoff);
    // Whole groups of eight for the inner loop: 70 taps take 72 places, the last two zero. The
    // loop reads samples for those as well, so the margin is counted from the stride.
    d.stride = (2 * d.halfWidth + 7) / 8 * 8;
    d.margin = d.stride + 2;
    return d;
}

// Sums the power series of the Bessel function, the squares of (x/2)^k / k!, until a term no
// longer matters beside the sum. For x = 0 it ends at k = 1 with 1.
double besselI0 (double x) noexcept
{
    double sum = 0.0, term = 1.0;
    const auto half = x / 2.0;
    for (int k = 0; k < 40; ++k)
    {
        if (k > 0)
            term *= half / (double) k;
        const auto t2 = term * term;
        sum += t2;
        if (t2 < 1e-12 * sum)
            break;
    }
    return sum;
}

std::vector<float> makeTaps (const Design& d)
{
    const auto L = d.phases, S = d.stride, v = d.halfWidth;
    const auto pi = juce::MathConstants<double>::pi;
    const auto i0Beta = besselI0 (8.6);
    std::vector<float> taps ((size_t) L * (size_t) S, 0.0f);
    for (int p = 0; p < L; ++p)
    {
        auto* row = taps.data() + (size_t) p * (size_t) S;
        float sum = 0.0f;
        for (int j = 0; j < 2 * v; ++j)
        {
            // Distance from the output position to the sample this tap weighs, which is j - v + 1
            // from the sample at or before that position. convertRangeBody starts its reads at the
            // same offset, so the two must change together.
            const auto x = (double) p / (double) L - (double) (j - v + 1);
            const auto arg = pi * d.cutoff * x;
            const auto sinc = std::abs (arg) < 1e-9 ? 1.0 : std::sin (arg) / arg;
            const auto r = x / (double) v;
            const auto window = std::abs (r) < 1.0 ? besselI0 (8.6 * std::sqrt (1.0 - r * r)) / i0Beta : 0.0;
            row[j] = (float) (window * sinc);
            sum += row[j];
        }
        // Each row sums to 1, so a constant input keeps its level whichever phase is used.
        for (int j = 0; j < 2 * v; ++j)
            row[j] /= sum;
    }
    return taps;
}

// One range of output samples of one channel; in points at the first source sample (margins around it).
inline __attribute__ ((always_inline)) void convertRangeBody (const float* in, float* out, int64_t from, int64_t to,
                                                              const Design& d, const float* taps) noexcept
{
    const auto L = d.phases, S = d.stride;
    const auto offset = 1 - d.halfWidth;
    for (int64_t a = from; a < to; ++a)
    {
        // Computed from the index and not by adding rho repeatedly: no error builds up, and a
        // range gives the same samples wherever the split falls.
        const auto pos = (double) a * d.rho;
        auto i = (int64_t) std::floor (pos);
        auto p = (int) std::rint ((double) L * (pos - (double) i)); // as llrint: to nearest, ties to even
        // A fraction just below 1 rounds up to L, one row past the table: with 160 phases 0.999
        // becomes 160, which is phase 0 of the next sample.
        if (p >= L)
        {
            ++i;
            p -= L;
        }
        const auto* x = in + i + offset;
        const auto* t = taps + (size_t) p * (size_t) S;
        float acc[8] = {};
        for (int k = 0; k < S; k += 8)
            for (int m = 0; m < 8; ++m)
                acc[m] += x[k + m] * t[k + m];
        out[a] = ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7]));
    }
}

void convertRangeGeneric (const float* in, float* out, int64_t from, int64_t to, const Design& d, const float* taps) noexcept
{
    convertRangeBody (in, out, from, to, d, taps);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop for processors with AVX2 and FMA: eight taps in one instruction.
__attribute__ ((target ("avx2,fma"))) void convertRangeAvx2 (const float* in, float* out, int64_t from, int64_t to,
                                                             const Design& d, const float* taps) noexcept
{
    convertRangeBody (in, out, from, to, d, taps);
}
#endif

using ConvertRange = void (*) (const float*, float*, int64_t, int64_t, const Design&, const float*) noexcept;

ConvertRange chooseConvertRange() noexcept
{
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return convertRangeAvx2;
#endif
    return convertRangeGeneric;
}
} // namespace

int64_t resampledLength (int64_t n, double sourceRate, double destinationRate) noexcept
{
    const auto rho = sourceRate / destinationRate;
    return std::max<int64_t> (16, (int64_t) std::floor ((double) n / rho) - 4);
}

int resamplerMargin (int64_t n, double sourceRate, double destinationRate) noexcept
{
    // The minimum output length of 16 can reach beyond a tiny source: widen the zeros to match.
    const auto N = resampledLength (n, sourceRate, destinationRate);
    // How far the output reaches past the source's end. 10 samples from 48000 to 24000 still give
    // 16, which span 32, so 23 more zeros are needed; for 1000 samples the value is negative and
    // nothing is added.
    const auto beyond = (int64_t) std::ceil ((double) N * sourceRate / destinationRate) - n + 1;
    return designFor (sourceRate, destinationRate).margin + (int) std::clamp<int64_t> (beyond, 0, 1 << 30);
}

bool resamplePadded (const float* const* padded, int numChannels, int numSamples, double sourceRate,
                     double destinationRate, juce::AudioBuffer<float>& destination)
{
    const auto d = designFor (sourceRate, destinationRate);
    const auto N = resampledLength (numSamples, sourceRate, destinationRate);
    if (N > std::numeric_limits<int>::max())
    {
        destination.setSize (0, 0);
        return false;
    }
    destination.setSize (numChannels, (int) N, false, false, false);
    if (numChannels < 1)
        return true;

    const auto taps = makeTaps (d);
    const auto T = (int) std::clamp<unsigned> (std::thread::hardware_concurrency(), 1u, 8u);
    // Ranges per channel: with 8 threads a stereo source gets 4 each and a mono one 8. A channel
    // gets at least one.
    const auto F = std::max (1, T / numChannels);

    static const auto convert = chooseConvertRange();
    std::vector<std::thread> threads;
    threads.reserve ((size_t) (numChannels * F));
    bool started = true;
    for (int c = 0; c < numChannels && started; ++c)
    {
        for (int k = 0; k < F; ++k)
        {
            // Multiplied before dividing, so neighbouring ranges meet without gap or overlap and
            // the last ends at N: 10 samples in 4 ranges split at 2, 5 and 7.
            const auto from = (int64_t) k * N / F, to = (int64_t) (k + 1) * N / F;
            // Taken here: getWritePointer marks the buffer as not cleared, a write no two threads may share.
            auto* const out = destination.getWritePointer (c);
            try
            {
                threads.emplace_back ([&, c, from, to, out] {
                    Platform::prepareThread();
                    convert (padded[c], out, from, to, d, taps.data());
                });
            }
            catch (...) // no thread (std::system_error) or no memory for one: never leave one unjoined
            {
                started = false;
                break;
            }
        }
    }
    // Also after a failed start: the threads already running use the table and design, which are
    // locals here.
    for (auto& t : threads)
        t.join();
    if (! started)
        destination.clear();
    return started;
}

bool resample (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination, double sourceRate,
               double destinationRate)
{
    const auto n = source.getNumSamples(), channels = source.getNumChannels();
    const auto margin = resamplerMargin (n, sourceRate, destinationRate);
    const auto clear = source.hasBeenCleared();

    if ((int64_t) n + 2 * (int64_t) margin > std::numeric_limits<int>::max())
    {
        destination.setSize (0, 0);
        return false;
    }
    juce::AudioBuffer<float> padded (channels, n + 2 * margin);
    padded.clear();
    std::vector<const float*> pointers ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        if (! clear)
            padded.copyFrom (c, margin, source, c, 0, n);
        pointers[(size_t) c] = padded.getReadPointer (c) + margin;
    }
    return resamplePadded (pointers.data(), channels, n, sourceRate, destinationRate, destination);
}
} // namespace ks
