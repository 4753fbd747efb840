/*
 * Turns audio into one gated, K-weighted loudness figure and that figure into a gain. The peak is
 * taken in parallel ranges; the filters then run through the audio in one sequential pass that
 * keeps the energy of each 100 ms hop. Four neighbouring hops form a 400 ms block, so blocks
 * overlap by three quarters, and two passes over the blocks apply an absolute and then a relative
 * gate. The gain is plain arithmetic on the two results and relies on the -70 floor that the
 * measurement returns for silence.
 */
#include "audio/Loudness.h"
#include "audio/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ks
{
namespace
{
// One biquad in transposed direct form II.
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // These two delays carry the filter from one sample to the next, so samples must arrive in
    // order and each channel needs a filter of its own.
    double s1 = 0, s2 = 0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + s1;
        // s1 takes the old s2, so this line must come before the one that overwrites s2.
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting of BS.1770 designed for the actual rate by the bilinear transform.
void designKWeighting (double rate, Biquad& shelf, Biquad& highPass)
{
    const auto pi = juce::MathConstants<double>::pi;
    {
        const auto K = std::tan (pi * 1681.974450955533 / rate);
        const auto Vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const auto Vb = std::pow (Vh, 0.4996667741545416);
        const auto Q = 0.7071752369554196;
        // Dividing by a0 scales the recursive part to a leading 1, the form that Biquad::process
        // assumes.
        const auto a0 = 1.0 + K / Q + K * K;
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const auto K = std::tan (pi * 38.13547087602444 / rate);
        const auto Q = 0.5003270373238773;
        const auto a0 = 1.0 + K / Q + K * K;
        // The numerator is not divided by a0 here. It sums to zero, so a constant offset adds
        // nothing once the filter has settled.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (K * K - 1.0) / a0;
        highPass.a2 = (1.0 - K / Q + K * K) / a0;
    }
}

double blockLoudness (double z) noexcept
{
    // The floor keeps the logarithm finite: a silent block gives -0.691 - 200 = -200.691, which
    // the -70 gate then drops.
    return -0.691 + 10.0 * std::log10 (std::max (z, 1e-20));
}
} // namespace

double measureLoudness (const juce::AudioBuffer<float>& buffer, double rate, double* peakDb)
{
    const auto channels = buffer.getNumChannels();
    const auto n = (int64_t) buffer.getNumSamples();
    const auto clear = buffer.hasBeenCleared();

    if (peakDb != nullptr)
    {
        float peak = 0.0f;
        if (! clear && channels > 0)
        {
            std::mutex guard;
            // Each range finds its own maximum and takes the lock once at its end, so the order in
            // which threads finish does not matter.
            forEachRange (n, 1 << 19, [&] (int64_t from, int64_t to) {
                float part = 0.0f;
                for (int c = 0; c < channels; ++c)
                    part = std::max (part, buffer.getMagnitude (c, (int) from, (int) (to - from)));
                const std::lock_guard<std::mutex> lock (guard);
                peak = std::max (peak, part);
            });
        }
        *peakDb = (peak > 0.0f && channels > 0) ? std::max (-120.0, 20.0 * std::log10 ((double) peak)) : -120.0;
    }

    // At 44100 Hz a hop is 4410 samples, so anything under 17640 samples returns -70 below. The
    // negated rate test also catches a rate that is not a number.
    const auto h = std::max<int64_t> (1, (int64_t) std::llround (0.1 * rate));
    if (channels < 1 || n < 4 * h || ! (rate > 0))
        return -70.0;

    // A tail shorter than one hop is left out. At least four hops remain, so there is at least one
    // block.
    const auto hops = n / h;
    std::vector<double> e ((size_t) hops, 0.0);
    // Loudness takes the first two channels only, while the peak above covers all of them.
    if (! clear && channels >= 2)
    {
        // Both channels in one pass, one in each lane: the same arithmetic as one channel at a time.
        Biquad shelf, highPass;
        designKWeighting (rate, shelf, highPass);
        const auto* l = buffer.getReadPointer (0);
        const auto* r = buffer.getReadPointer (1);
#if defined(__SSE2__)
        const auto sb0 = _mm_set1_pd (shelf.b0), sb1 = _mm_set1_pd (shelf.b1), sb2 = _mm_set1_pd (shelf.b2);
        const auto sa1 = _mm_set1_pd (shelf.a1), sa2 = _mm_set1_pd (shelf.a2);
        const auto hb0 = _mm_set1_pd (highPass.b0), hb1 = _mm_set1_pd (highPass.b1), hb2 = _mm_set1_pd (highPass.b2);
        const auto ha1 = _mm_set1_pd (highPass.a1), ha2 = _mm_set1_pd (highPass.a2);
        // The states live outside the hop loop: a hop cuts the energy sum, not the filtering. The
        // left channel is in the low lane, the right in the high one.
        auto s1 = _mm_setzero_pd(), s2 = _mm_setzero_pd(), h1 = _mm_setzero_pd(), h2 = _mm_setzero_pd();
        for (int64_t j = 0; j < hops; ++j)
        {
            auto sum = _mm_setzero_pd();
            for (int64_t s = j * h, end = s + h; s < end; ++s)
            {
                const auto x = _mm_set_pd ((double) r[s], (double) l[s]);
                const auto y = _mm_add_pd (_mm_mul_pd (sb0, x), s1);
                s1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (sb1, x), _mm_mul_pd (sa1, y)), s2);
                s2 = _mm_sub_pd (_mm_mul_pd (sb2, x), _mm_mul_pd (sa2, y));
                const auto z = _mm_add_pd (_mm_mul_pd (hb0, y), h1);
                h1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (hb1, y), _mm_mul_pd (ha1, z)), h2);
                h2 = _mm_sub_pd (_mm_mul_pd (hb2, y), _mm_mul_pd (ha2, z));
                sum = _mm_add_pd (sum, _mm_mul_pd (z, z));
            }
            double lanes[2];
            _mm_storeu_pd (lanes, sum);
            e[(size_t) j] = lanes[0] + lanes[1];
        }
#else
        // The copies share the coefficients but start their own delays for the right channel.
        auto shelfR = shelf, highPassR = highPass;
        for (int64_t j = 0; j < hops; ++j)
        {
            double sumL = 0.0, sumR = 0.0;
            for (int64_t s = j * h, end = s + h; s < end; ++s)
            {
                const auto yl = highPass.process (shelf.process ((double) l[s]));
                const auto yr = highPassR.process (shelfR.process ((double) r[s]));
                sumL += yl * yl;
                sumR += yr * yr;
            }
            e[(size_t) j] = sumL + sumR;
        }
#endif
    }
    else if (! clear)
    {
        Biquad shelf, highPass;
        designKWeighting (rate, shelf, highPass);
        const auto* x = buffer.getReadPointer (0);
        for (int64_t j = 0; j < hops; ++j)
        {
            double sum = 0.0;
            for (int64_t s = j * h, end = s + h; s < end; ++s)
            {
                const auto y = highPass.process (shelf.process ((double) x[s]));
                sum += y * y;
            }
            e[(size_t) j] = sum;
        }
    }
    // Doubling the energy adds about 3 dB, so a mono buffer measures the same as a stereo one with
    // that signal on both sides.
    if (channels == 1)
        for (auto& v : e)
            v *= 2.0;

    // Each block starts one hop after the last and needs three more after it: 10 hops give 7
    // blocks.
    const auto numBlocks = hops - 3;
    std::vector<double> z ((size_t) numBlocks);
    for (int64_t k = 0; k < numBlocks; ++k)
        z[(size_t) k] = (e[(size_t) k] + e[(size_t) k + 1] + e[(size_t) k + 2] + e[(size_t) k + 3]) / (double) (4 * h);

    double sum = 0.0;
    int64_t count = 0;
    for (auto v : z)
        if (blockLoudness (v) > -70.0)
        {
            sum += v;
            ++count;
        }
    if (count == 0)
        return -70.0;

    // Both averages are taken over energy, not decibels. If the blocks above -70 average -20 LUFS,
    // the second pass keeps those above -30.
    const auto gate = blockLoudness (sum / (double) count) - 10.0;
    sum = 0.0;
    count = 0;
    for (auto v : z)
        if (blockLoudness (v) > gate)
        {
            sum += v;
            ++count;
        }
    const auto mean = count > 0 ? sum / (double) count : 0.0;
    return mean > 0.0 ? blockLoudness (mean) : -70.0;
}

double computeNormalisationGain (double loudness, double peakDb, double target)
{
    // Near-silence is left alone; so is a measurement that is not a number (a damaged float file).
    if (loudness <= -69.0 || ! std::isfinite (loudness) || std::isnan (peakDb))
        return 0.0;
    // A cut passes straight to the clamp; a raise is limited by the room below -1 dBFS. Loudness
    // -20, target -14 and peak -3 give min (6, 2) = 2 dB. A peak already above -1 makes the room
    // negative, and the max then holds the gain at 0.
    auto g = target - loudness;
    if (g > 0.0)
        g = std::max (0.0, std::min (g, -1.0 - peakDb));
    return std::clamp (g, -40.0, 24.0);
}
} // namespace ks
