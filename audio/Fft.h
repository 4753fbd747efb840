#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace ks
{
// Unnormalised complex FFT of size 2^k * q (q odd; 1, 3 and 5 have their own butterflies), on split
// real and imaginary arrays. Forward uses e^(-2 pi i jk/M), inverse e^(+2 pi i jk/M).
class ComplexFft
{
public:
    ComplexFft() = default;
    explicit ComplexFft (size_t size) { setSize (size); }

    void setSize (size_t size);
    size_t size() const noexcept { return total; }

    // In place; re and im hold size() values each.
    void forward (float* re, float* im) noexcept { run<false> (re, im); }
    void inverse (float* re, float* im) noexcept { run<true> (re, im); }

private:
    template <bool inverse> void run (float* re, float* im) noexcept;
    template <bool inverse>
    void pow2 (const float* inRe, const float* inIm, size_t stride, float* outRe, float* outIm, size_t n) noexcept;

    size_t total = 0, pow2Size = 1, odd = 1;
    std::vector<float> twRe, twIm;        // 3P/4 factors e^(-2 pi i k/P)
    std::vector<float> mixRe, mixIm;      // (q - 1) * P factors e^(-2 pi i r k/M)
    std::vector<float> rootRe, rootIm;    // q factors e^(-2 pi i s/q), for the odd rest without a butterfly
    std::vector<float> scratchRe, scratchIm, partRe, partIm;
};

// Real FFT of even size N whose M = N/2 bins sit half a bin up: X[b] = sum x[n] e^(-2 pi i (b + 1/2) n/N).
// inverse(forward(x)) = N x.
class RealFft
{
public:
    RealFft() = default;
    explicit RealFft (size_t size) { setSize (size); }

    void setSize (size_t size);
    size_t size() const noexcept { return n; }

    // time: N samples; spectrum: N/2 bins.
    void forward (const float* time, std::complex<float>* spectrum) noexcept;
    void inverse (const std::complex<float>* spectrum, float* time) noexcept;

private:
    size_t n = 0;
    ComplexFft fft;
    std::vector<float> aRe, aIm;      // e^(-2 pi i (k + 1/2)/N - i pi/2), k = 0 .. N/4
    std::vector<float> packRe, packIm; // e^(-2 pi i j/N), j < N/2
    std::vector<float> zRe, zIm;
};
} // namespace ks
