#pragma once

#include "audio/Fft.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace ks
{
// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double x);
// Shape of the Kaiser window for a block that is the given number of intervals long.
double kaiserBeta (double blockPerInterval);

// Short-time Fourier transform with input history rings, overlap-add output rings and normalisation by
// the running sum of window products, so that an unchanged spectrum reproduces the input.
class Stft
{
public:
    enum class Window
    {
        gaussian,
        kaiser
    };

    // Sizes the rings for channels, block and FFT size; setInterval and reset must follow.
    void setSize (uint64_t channels, uint64_t blockSize, uint64_t fftSize);
    void setInterval (uint64_t interval, Window kind);
    void reset (float weight);

    void writeInput (uint64_t channel, uint64_t count, const float* samples) noexcept;
    void advanceInput (uint64_t count) noexcept;

    void analyse (uint64_t channel, uint64_t offset) noexcept;
    void synthesise (uint64_t channel) noexcept;

    void readOutput (uint64_t channel, uint64_t offset, uint64_t count, float* out) const noexcept;
    void addOutput (uint64_t channel, uint64_t count, const float* samples) noexcept;
    void moveOutput (uint64_t count) noexcept;
    void addWindowProduct() noexcept;

    std::complex<float>* spectrumOf (uint64_t channel) noexcept { return spectrum.data() + channel * bins; }

    uint64_t analysisChannels = 0, synthesisChannels = 0;
    uint64_t block = 0, interval = 0, fftSize = 0, bins = 0, historyLength = 0;
    std::vector<float> inputRings;
    uint64_t inputWritePos = 0;
    std::vector<float> outputRings;
    uint64_t outputReadPos = 0;
    std::vector<float> windowProductSum;
    std::vector<float> analysisWindow, synthesisWindow;
    uint64_t analysisOffset = 0, synthesisOffset = 0;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> timeBuffer;
    RealFft fft;
};
} // namespace ks
