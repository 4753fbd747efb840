/*
 * Computes complex transforms by splitting the size M into a power of two P and an odd rest q, and
 * real ones by packing N samples into N/2 complex values for one such transform. run() copies the
 * input aside, lets pow2() transform q interleaved sequences, twists them and joins them with a
 * q-point butterfly. setSize() must come first: it builds the tables and work buffers, so the
 * transforms themselves allocate nothing. Those buffers belong to the object, so two threads must
 * not transform with the same one at once.
 */
#include "audio/Fft.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace ks
{
namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
}

void ComplexFft::setSize (size_t size)
{
    total = size;
    pow2Size = 1;
    // Doubles P while twice its value still divides the size: 480 ends at P = 32 with q = 15. The
    // test for 0 keeps an empty size from looping forever, since 0 is divisible by everything.
    while (size > 0 && (size % (pow2Size * 2)) == 0)
        pow2Size *= 2;
    odd = size > 0 ? size / pow2Size : 1;

    const size_t p = pow2Size;
    // 3P/4 entries are enough because the highest index pow2() reads is 3 (n/4 - 1) P/n, which is
    // 3P/4 - 3P/n.
    twRe.assign (3 * p / 4, 0.0f);
    twIm.assign (3 * p / 4, 0.0f);
    for (size_t k = 0; k < twRe.size(); ++k)
    {
        twRe[k] = (float) std::cos (-twoPi * (double) k / (double) p);
        twIm[k] = (float) std::sin (-twoPi * (double) k / (double) p);
    }

    // Row r - 1 belongs to sequence r; sequence 0 would be multiplied by 1 and has no row.
    mixRe.assign (odd > 1 ? (odd - 1) * p : 0, 0.0f);
    mixIm.assign (mixRe.size(), 0.0f);
    for (size_t r = 1; r < odd; ++r)
        for (size_t k = 0; k < p; ++k)
        {
            // The angle is worked out in double for each entry and rounded once, so no error
            // builds up along the table as it would with repeated multiplication.
            const double a = -twoPi * (double) (r * k) / (double) size;
            mixRe[(r - 1) * p + k] = (float) std::cos (a);
            mixIm[(r - 1) * p + k] = (float) std::sin (a);
        }

    rootRe.assign (odd, 0.0f);
    rootIm.assign (odd, 0.0f);
    for (size_t s = 0; s < odd; ++s)
    {
        rootRe[s] = (float) std::cos (-twoPi * (double) s / (double) odd);
        rootIm[s] = (float) std::sin (-twoPi * (double) s / (double) odd);
    }

    scratchRe.assign (size, 0.0f);
    scratchIm.assign (size, 0.0f);
    partRe.assign (size, 0.0f);
    partIm.assign (size, 0.0f);
}

// Radix-4 decimation in time from a strided input into a contiguous output; a radix-2 stage ends the
// recursion when log2 n is odd.
template <bool inverse>
void ComplexFft::pow2 (const float* inRe, const float* inIm, size_t stride, float* outRe, float* outIm,
                       size_t n) noexcept
{
    // Reached only when P itself is 1, that is for an odd size: the recursion below starts at n =
    // 8 or more and ends at 2 or 4.
    if (n == 1)
    {
        outRe[0] = inRe[0];
        outIm[0] = inIm[0];
        return;
    }
    if (n == 2)
    {
        const float ar = inRe[0], ai = inIm[0], br = inRe[stride], bi = inIm[stride];
        outRe[0] = ar + br;
        outIm[0] = ai + bi;
        outRe[1] = ar - br;
        outIm[1] = ai - bi;
        return;
    }
    if (n == 4)
    {
        const float ar = inRe[0], ai = inIm[0];
        const float br = inRe[stride], bi = inIm[stride];
        const float cr = inRe[2 * stride], ci = inIm[2 * stride];
        const float dr = inRe[3 * stride], di = inIm[3 * stride];
        const float t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
        const float t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
        outRe[0] = t0r + t2r;
        outIm[0] = t0i + t2i;
        outRe[2] = t0r - t2r;
        outIm[2] = t0i - t2i;
        // Outputs 1 and 3 need t1 -+ i t3. Multiplying by i just swaps the real and imaginary
        // parts and flips one sign, so no multiplication is spent; the direction decides which
        // output gets which sign.
        if constexpr (inverse)
        {
            outRe[1] = t1r - t3i;
            outIm[1] = t1i + t3r;
            outRe[3] = t1r + t3i;
            outIm[3] = t1i - t3r;
        }
        else
        {
            outRe[1] = t1r + t3i;
            outIm[1] = t1i - t3r;
            outRe[3] = t1r - t3i;
            outIm[3] = t1i + t3r;
        }
        return;
    }

    // The four interleaved subsequences go to four consecutive quarters of the output, which the
    // loop below then combines in place. Input and output must not overlap, as later calls still
    // read input after earlier ones have written. For n = 32 the lengths run 32, 8, 2; for n = 64
    // they run 64, 16, 4.
    const size_t q = n / 4;
    for (size_t m = 0; m < 4; ++m)
        pow2<inverse> (inRe + m * stride, inIm + m * stride, stride * 4, outRe + m * q, outIm + m * q, q);

    // One table made for P serves each shorter length by striding through it. With P = 32 and n =
    // 8 the step is 4, so k = 1 reads entries 4, 8 and 12, which are 1/8, 2/8 and 3/8 of a turn.
    const size_t step = pow2Size / n;
    float* r0 = outRe;
    float* i0 = outIm;
    float* r1 = outRe + q;
    float* i1 = outIm + q;
    float* r2 = outRe + 2 * q;
    float* i2 = outIm + 2 * q;
    float* r3 = outRe + 3 * q;
    float* i3 = outIm + 3 * q;
    for (size_t k = 0; k < q; ++k)
    {
        const float w1r = twRe[k * step], w2r = twRe[2 * k * step], w3r = twRe[3 * k * step];
        // The table holds the forward factors; the inverse uses their conjugates.
        const float w1i = inverse ? -twIm[k * step] : twIm[k * step];
        const float w2i = inverse ? -twIm[2 * k * step] : twIm[2 * k * step];
        const float w3i = inverse ? -twIm[3 * k * step] : twIm[3 * k * step];

        const float ar = r0[k], ai = i0[k];
        const float br = r1[k] * w1r - i1[k] * w1i, bi = r1[k] * w1i + i1[k] * w1r;
        const float cr = r2[k] * w2r - i2[k] * w2i, ci = r2[k] * w2i + i2[k] * w2r;
        const float dr = r3[k] * w3r - i3[k] * w3i, di = r3[k] * w3i + i3[k] * w3r;

        const float t0r = ar + cr, t0i = ai + ci, t1r = ar - cr, t1i = ai - ci;
        const float t2r = br + dr, t2i = bi + di, t3r = br - dr, t3i = bi - di;
        r0[k] = t0r + t2r;
        i0[k] = t0i + t2i;
        r2[k] = t0r - t2r;
        i2[k] = t0i - t2i;
        if constexpr (inverse)
        {
            r1[k] = t1r - t3i;
            i1[k] = t1i + t3r;
            r3[k] = t1r + t3i;
            i3[k] = t1i - t3r;
        }
        else
        {
            r1[k] = t1r + t3i;
            i1[k] = t1i - t3r;
            r3[k] = t1r - t3i;
            i3[k] = t1i + t3r;
        }
    }
}

template <bool inverse>
void ComplexFft::run (float* re, float* im) noexcept
{
    if (total == 0)
        return;
    const size_t p = pow2Size, q = odd;
    // The results land in re and im while the input is still being read in strides, so the
    // transform has to work from a copy.
    std::copy (re, re + total, scratchRe.data());
    std::copy (im, im + total, scratchIm.data());

    if (q == 1)
    {
        pow2<inverse> (scratchRe.data(), scratchIm.data(), 1, re, im, p);
        return;
    }

    // Sequence r holds x[q j + r]; each is transformed on its own, then twisted by e^(-+2 pi i r k/M).
    for (size_t r = 0; r < q; ++r)
        pow2<inverse> (scratchRe.data() + r, scratchIm.data() + r, q, partRe.data() + r * p, partIm.data() + r * p, p);
    // Starts at 1 because sequence 0 needs no twist.
    for (size_t r = 1; r < q; ++r)
    {
        float* pr = partRe.data() + r * p;
        float* pi = partIm.data() + r * p;
        const float* mr = mixRe.data() + (r - 1) * p;
        const float* mi = mixIm.data() + (r - 1) * p;
        for (size_t k = 0; k < p; ++k)
        {
            const float wi = inverse ? -mi[k] : mi[k];
            const float xr = pr[k], xi = pi[k];
            pr[k] = xr * mr[k] - xi * wi;
            pi[k] = xr * wi + xi * mr[k];
        }
    }

    const float sign = inverse ? -1.0f : 1.0f; // y = a -+ i b for the first half of the outputs
    // With the roots at a third of a turn, x1 and x2 share the cosine -0.5 and have sines of
    // opposite sign, 0.8660254 in size. Their sum therefore gives the part a and their difference
    // the part b, which serve bins k + P and k + 2P together.
    if (q == 3)
    {
        const float* x0r = partRe.data(); const float* x0i = partIm.data();
        const float* x1r = x0r + p; const float* x1i = x0i + p;
        const float* x2r = x1r + p; const float* x2i = x1i + p;
        for (size_t k = 0; k < p; ++k)
        {
            const float sr = x1r[k] + x2r[k], si = x1i[k] + x2i[k];
            const float ar = x0r[k] - 0.5f * sr, ai = x0i[k] - 0.5f * si;
            const float br = sign * 0.8660254f * (x1r[k] - x2r[k]), bi = sign * 0.8660254f * (x1i[k] - x2i[k]);
            re[k] = x0r[k] + sr;
            im[k] = x0i[k] + si;
            re[k + p] = ar + bi; // a - i b
            im[k + p] = ai - br;
            re[k + 2 * p] = ar - bi;
            im[k + 2 * p] = ai + br;
        }
        return;
    }
    // Inputs 1 and 4, and 2 and 3, sit at mirrored angles, so sums take cosines and differences
    // take sines. For bins k + 2P and k + 3P the angle of x2 is four fifths of a turn, which is
    // minus one fifth: hence c1 again, and s1 with a minus sign.
    if (q == 5)
    {
        const float c1 = (float) std::cos (twoPi / 5.0), c2 = (float) std::cos (2.0 * twoPi / 5.0);
        const float s1 = sign * (float) std::sin (twoPi / 5.0), s2 = sign * (float) std::sin (2.0 * twoPi / 5.0);
        const float* x0r = partRe.data(); const float* x0i = partIm.data();
        const float* x1r = x0r + p; const float* x1i = x0i + p;
        const float* x2r = x1r + p; const float* x2i = x1i + p;
        const float* x3r = x2r + p; const float* x3i = x2i + p;
        const float* x4r = x3r + p; const float* x4i = x3i + p;
        for (size_t k = 0; k < p; ++k)
        {
            const float t1r = x1r[k] + x4r[k], t1i = x1i[k] + x4i[k];
            const float t2r = x2r[k] + x3r[k], t2i = x2i[k] + x3i[k];
            const float t3r = x1r[k] - x4r[k], t3i = x1i[k] - x4i[k];
            const float t4r = x2r[k] - x3r[k], t4i = x2i[k] - x3i[k];
            const float a1r = x0r[k] + c1 * t1r + c2 * t2r, a1i = x0i[k] + c1 * t1i + c2 * t2i;
            const float a2r = x0r[k] + c2 * t1r + c1 * t2r, a2i = x0i[k] + c2 * t1i + c1 * t2i;
            const float b1r = s1 * t3r + s2 * t4r, b1i = s1 * t3i + s2 * t4i;
            const float b2r = s2 * t3r - s1 * t4r, b2i = s2 * t3i - s1 * t4i;
            re[k] = x0r[k] + t1r + t2r;
            im[k] = x0i[k] + t1i + t2i;
            re[k + p] = a1r + b1i;
            im[k + p] = a1i - b1r;
            re[k + 4 * p] = a1r - b1i;
            im[k + 4 * p] = a1i + b1r;
            re[k + 2 * p] = a2r + b2i;
            im[k + 2 * p] = a2i - b2r;
            re[k + 3 * p] = a2r - b2i;
            im[k + 3 * p] = a2i + b2r;
        }
        return;
    }

    // Direct q-point sum for each other odd rest, such as 7, 9 or 15. It costs q * q complex
    // products per k, 225 for q = 15, so sizes with a small q are much faster.
    for (size_t k = 0; k < p; ++k)
        for (size_t s = 0; s < q; ++s)
        {
            float yr = 0.0f, yi = 0.0f;
            for (size_t r = 0; r < q; ++r)
            {
                // The roots repeat after q steps, so the exponent is folded into the table: r = 4,
                // s = 5 and q = 7 give 20 mod 7 = 6.
                const size_t e = (r * s) % q;
                const float wr = rootRe[e], wi = inverse ? -rootIm[e] : rootIm[e];
                const float xr = partRe[r * p + k], xi = partIm[r * p + k];
                yr += xr * wr - xi * wi;
                yi += xr * wi + xi * wr;
            }
            re[k + p * s] = yr;
            im[k + p * s] = yi;
        }
}

// The header's inline forward() and inverse() call run(), whose body is seen only here. Without
// these two instantiations, other source files using them would not link.
template void ComplexFft::run<false> (float*, float*) noexcept;
template void ComplexFft::run<true> (float*, float*) noexcept;

void RealFft::setSize (size_t size)
{
    // The size must be even because two neighbouring samples form one complex value.
    assert (size % 2 == 0);
    n = size;
    const size_t m = n / 2;
    fft.setSize (m);
    aRe.assign (n / 4 + 1, 0.0f);
    aIm.assign (n / 4 + 1, 0.0f);
    for (size_t k = 0; k < aRe.size(); ++k)
    {
        // The extra quarter turn is a factor of -i, folded in here so that forward() needs no
        // separate step to divide the odd half by i.
        const double angle = -twoPi * ((double) k + 0.5) / (double) n - std::numbers::pi / 2.0;
        aRe[k] = (float) std::cos (angle);
        aIm[k] = (float) std::sin (angle);
    }
    packRe.assign (m, 0.0f);
    packIm.assign (m, 0.0f);
    for (size_t j = 0; j < m; ++j)
    {
        packRe[j] = (float) std::cos (-twoPi * (double) j / (double) n);
        packIm[j] = (float) std::sin (-twoPi * (double) j / (double) n);
    }
    zRe.assign (m, 0.0f);
    zIm.assign (m, 0.0f);
}

// Even samples become real parts and odd samples imaginary parts, each pair turned by e^(-2 pi i
// j/N). That turn moves the M-point transform half a bin up, so bin k mirrors bin M-1-k and no bin
// stands alone at zero frequency.
void RealFft::forward (const float* time, std::complex<float>* spectrum) noexcept
{
    const size_t m = n / 2;
    for (size_t j = 0; j < m; ++j)
    {
        const float xr = time[2 * j], xi = time[2 * j + 1];
        zRe[j] = xr * packRe[j] - xi * packIm[j];
        zIm[j] = xr * packIm[j] + xi * packRe[j];
    }
    fft.forward (zRe.data(), zIm.data());

    // Each pair (k, M-1-k) separates the even and odd halves; a self-paired middle bin takes the first form.
    for (size_t k = 0; k <= (m - 1) / 2; ++k)
    {
        const size_t k2 = m - 1 - k;
        const float t = aRe[k], u = aIm[k];
        const float h = zRe[k], l = zIm[k], mm = zRe[k2], o = zIm[k2];
        // s + i d is the transform of the even samples. v + i w is i times that of the odd ones,
        // and the factor t + i u removes the i and adds their one-sample delay. For M = 4 the
        // pairs are (0, 3) and (1, 2); for M = 3 bin 1 pairs with itself.
        const float v = (h - mm) * 0.5f, w = (l + o) * 0.5f, s = (h + mm) * 0.5f, d = (l - o) * 0.5f;
        const float a = v * t - w * u, tt = v * u + w * t;
        spectrum[k2] = { s - a, tt - d };
        spectrum[k] = { s + a, tt + d };
    }
}

// Runs the steps of forward() backwards with conjugate factors. The halving is left out here,
// which gives a factor of 2, and the complex inverse adds M, so together the result is scaled by
// N.
void RealFft::inverse (const std::complex<float>* spectrum, float* time) noexcept
{
    const size_t m = n / 2;
    for (size_t k = 0; k <= (m - 1) / 2; ++k)
    {
        const size_t k2 = m - 1 - k;
        const float t = aRe[k], u = aIm[k];
        const float g = spectrum[k].real(), e = spectrum[k].imag();
        const float f = spectrum[k2].real(), nn = spectrum[k2].imag();
        const float o = (e + nn) * u + (g - f) * t;
        const float p = (e + nn) * t - (g - f) * u;
        zRe[k2] = f + g - o;
        zIm[k2] = p - e + nn;
        zRe[k] = o + f + g;
        zIm[k] = p + e - nn;
    }
    fft.inverse (zRe.data(), zIm.data());
    for (size_t j = 0; j < m; ++j)
    {
        const float zr = zRe[j], zi = zIm[j];
        // The conjugate of the packing factor takes the half-bin shift out again before the parts
        // are split into even and odd samples.
        const float pr = packRe[j], pi = -packIm[j];
        time[2 * j] = zr * pr - zi * pi;
        time[2 * j + 1] = zr * pi + zi * pr;
    }
}
} // namespace ks
