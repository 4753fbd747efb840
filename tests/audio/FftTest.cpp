/*
 * Checks the complex and the real transform in single precision against sums worked out term by
 * term in double precision. The complex tests feed a seeded signal to both the fast transform and
 * the direct sum, and compare the largest difference with a bound that grows with the size. The
 * real tests evaluate the half-bin sum on the spot, send the spectrum back through the inverse,
 * and use impulses whose spectra are known in closed form. The seeds come from the size, so a
 * failing size gets the same raw random numbers on each run.
 */
#include <gtest/gtest.h>

#include "audio/Fft.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using C = std::complex<double>;

// Neither direction divides by n, so the comparison also pins the inverse under test to being
// unscaled.
std::vector<C> directDft (const std::vector<C>& x, bool inverse)
{
    const size_t n = x.size();
    std::vector<C> y (n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k)
    {
        C s {};
        // Taking j * k modulo n drops whole turns and keeps the angle small, so the reference
        // stays exact at large sizes: for n = 8, j = 5, k = 7 the product 35 becomes 3, the same
        // point on the circle.
        for (size_t j = 0; j < n; ++j)
            s += x[j] * std::polar (1.0, sign * 2.0 * std::numbers::pi * (double) ((j * k) % n) / (double) n);
        y[k] = s;
    }
    return y;
}

// Each value passes through float before it is stored as double, so narrowing it later for the
// transform loses nothing and both sides see the same input.
std::vector<C> randomSignal (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    std::vector<C> x (n);
    for (auto& v : x)
        v = { (double) (float) d (rng), (double) (float) d (rng) };
    return x;
}

double maxError (const std::vector<C>& a, const std::vector<C>& b)
{
    double e = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        e = std::max (e, std::abs (a[i] - b[i]));
    return e;
}
} // namespace

// Every radix path against the textbook DFT: powers of two with odd and even log2, and odd rests 3, 5
// and 7 (the last without a butterfly of its own).
TEST (ComplexFft, MatchesDirectDftForEveryRadix)
{
    for (size_t n : { 1u, 2u, 4u, 8u, 16u, 32u, 128u, 3u, 6u, 12u, 24u, 96u, 384u, 5u, 10u, 20u, 80u, 320u, 7u, 28u, 3072u })
        for (bool inverse : { false, true })
        {
            const auto x = randomSignal (n, (unsigned) n);
            std::vector<float> re (n), im (n);
            for (size_t i = 0; i < n; ++i)
            {
                re[i] = (float) x[i].real();
                im[i] = (float) x[i].imag();
            }
            ks::ComplexFft fft (n);
            // The transform works in place: re and im now hold the spectrum, and only x still has
            // the input for the reference.
            inverse ? fft.inverse (re.data(), im.data()) : fft.forward (re.data(), im.data());
            std::vector<C> y (n);
            for (size_t i = 0; i < n; ++i)
                y[i] = { re[i], im[i] };
            const auto expected = directDft (x, inverse);
            // Single precision: the error grows with sqrt(n) log n; 2e-6 * n bounds it loosely but would
            // catch a wrong twiddle by orders of magnitude.
            EXPECT_LT (maxError (y, expected), 1e-6 * std::sqrt ((double) n) * std::log2 ((double) n + 1.0) + 1e-6)
                << "size " << n << (inverse ? " inverse" : " forward");
        }
}

// The half-bin real transform against its defining sum, and the round trip scaled by N.
TEST (RealFft, MatchesHalfBinSumAndRoundTrips)
{
    for (size_t n : { 4u, 8u, 12u, 20u, 24u, 40u, 48u, 64u, 96u, 160u, 6144u, 12288u })
    {
        std::mt19937 rng ((unsigned) n);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        std::vector<float> x (n);
        for (auto& v : x)
            v = d (rng);

        ks::RealFft fft (n);
        std::vector<std::complex<float>> spectrum (n / 2);
        fft.forward (x.data(), spectrum.data());

        const size_t checked = n > 1000 ? 64 : n / 2; // the sum is O(N^2): spot-check the large sizes
        double err = 0.0;
        for (size_t b = 0; b < checked; ++b)
        {
            // 97 shares no factor with n / 2 for either large size, so the 64 bins are distinct
            // and spread out: with n = 6144, b = 31 gives 3007 and b = 32 wraps to 32.
            const size_t bin = n > 1000 ? (b * 97) % (n / 2) : b;
            C s {};
            for (size_t j = 0; j < n; ++j)
                s += (double) x[j] * std::polar (1.0, -2.0 * std::numbers::pi * ((double) bin + 0.5) * (double) j / (double) n);
            err = std::max (err, std::abs (s - C (spectrum[bin])));
        }
        EXPECT_LT (err, 2e-6 * (double) n) << "size " << n;

        // The inverse returns n times the input, hence the division by n before comparing.
        std::vector<float> back (n);
        fft.inverse (spectrum.data(), back.data());
        double roundTrip = 0.0;
        for (size_t j = 0; j < n; ++j)
            roundTrip = std::max (roundTrip, std::abs ((double) back[j] / (double) n - x[j]));
        EXPECT_LT (roundTrip, 1e-5) << "size " << n;
    }
}

// An impulse at sample 0 must give 1 in each bin; moved to sample 1, it turns bin b by -2 pi (b +
// 0.5) / n, which shows up a wrong half-bin offset or sign.
TEST (RealFft, ImpulsesGiveUnitAndShiftedSpectra)
{
    for (size_t n : { 6144u, 10240u, 8192u })
    {
        ks::RealFft fft (n);
        std::vector<float> x (n, 0.0f);
        std::vector<std::complex<float>> s (n / 2);
        x[0] = 1.0f;
        fft.forward (x.data(), s.data());
        double e0 = 0.0;
        for (auto v : s)
            e0 = std::max (e0, (double) std::abs (v - std::complex<float> (1.0f, 0.0f)));
        EXPECT_LT (e0, 1e-5) << n;

        x[0] = 0.0f;
        x[1] = 1.0f;
        fft.forward (x.data(), s.data());
        double e1 = 0.0;
        for (size_t b = 0; b < n / 2; ++b)
            e1 = std::max (e1, std::abs (C (s[b]) - std::polar (1.0, -2.0 * std::numbers::pi * ((double) b + 0.5) / (double) n)));
        EXPECT_LT (e1, 1e-5) << n;
    }
}
