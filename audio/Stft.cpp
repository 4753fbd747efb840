/*
 * Turns blocks of input into spectra and adds changed spectra back into a continuous signal by
 * weighted overlap-add. setSize comes first, then setInterval, which builds the windows, then
 * reset, which prepares the rings. From there samples go through writeInput and advanceInput into
 * a ring per channel, analyse fills a channel's spectrum, synthesise adds it to the output ring,
 * and readOutput followed by moveOutput takes the result. All channels share the ring positions,
 * the time buffer and one running sum of window products, by which the output is divided.
 */
#include "audio/Stft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ks
{
// Power series of the modified Bessel function: each term is the one before times q / k². For x =
// 2, q is 1 and the terms 1, 1, 0.25, 0.028, 0.0017 add up to about 2.28.
double besselI0 (double x)
{
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1;; ++k)
    {
        term *= q / ((double) k * (double) k);
        // Written as a negation so that a NaN term ends the loop too.
        if (! (term > 1e-4))
            break;
        sum += term;
    }
    return sum;
}

// Window shape from the overlap: 4 intervals per block give b = 4 + 8/49 = 4.163 and a beta of
// about 5.74.
double kaiserBeta (double blockPerInterval)
{
    double b = blockPerInterval;
    b = b + 8.0 / ((b + 3.0) * (b + 3.0)) + 0.25 * std::max (0.0, 3.0 - b);
    // Below 2 the square root would get a negative argument.
    b = std::max (2.0, b);
    return std::numbers::pi * std::sqrt (b * b / 4.0 - 1.0);
}

void Stft::setSize (uint64_t channels, uint64_t blockSize, uint64_t size)
{
    analysisChannels = synthesisChannels = channels;
    block = blockSize;
    fftSize = size;
    bins = size / 2;
    historyLength = block + 1; // grows with the interval in setInterval
    analysisWindow.assign (block, 0.0f);
    synthesisWindow.assign (block, 0.0f);
    windowProductSum.assign (block, 0.0f);
    outputRings.assign (synthesisChannels * block, 0.0f);
    spectrum.assign (std::max (analysisChannels, synthesisChannels) * bins, {});
    // Holds a windowed block before the forward transform and the result of the inverse one, so
    // each use overwrites the last.
    timeBuffer.assign (std::max (block, fftSize), 0.0f);
    fft.setSize (fftSize);
}

// Clears the input history but not the output rings or the product sum, which still belong to the
// old windows until reset runs.
void Stft::setInterval (uint64_t newInterval, Window kind)
{
    interval = newInterval;
    historyLength = block + interval + 1;
    inputRings.assign (analysisChannels * historyLength, 0.0f);

    std::vector<double> w (block, 0.0);
    if (kind == Window::kaiser)
    {
        const double beta = kaiserBeta ((double) block / (double) interval);
        const double norm = besselI0 (beta);
        // Puts a sample exactly at r = 0 for either parity: 5 samples give -0.8 ... 0.8, 4 give
        // -0.5, 0, 0.5, 1.
        const double o = (block % 2 == 1) ? 1.0 : 2.0;
        for (uint64_t i = 0; i < block; ++i)
        {
            const double r = (2.0 * (double) i + o) / (double) block - 1.0;
            w[i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        }
    }
    else
    {
        // Only a stand-in until the Kaiser window replaces it.
        const double o = (block % 2 == 1) ? 1.0 : 2.0;
        for (uint64_t i = 0; i < block; ++i)
        {
            const double r = (2.0 * (double) i + o) / (double) block - 1.0;
            w[i] = std::exp (-0.5 * (3.0 * r) * (3.0 * r));
        }
    }

    // Squares of samples one interval apart sum to 1 at every position.
    for (uint64_t i = 0; i < interval && i < block; ++i)
    {
        double s = 0.0;
        for (uint64_t j = i; j < block; j += interval)
            s += w[j] * w[j];
        // With block 4 and interval 2, values 0.5 and 1 have s = 1.25 and become 0.447 and 0.894,
        // whose squares are 0.2 and 0.8.
        const double g = s > 0.0 ? 1.0 / std::sqrt (s) : 0.0;
        for (uint64_t j = i; j < block; j += interval)
            w[j] *= g;
    }

    for (uint64_t i = 0; i < block; ++i)
        synthesisWindow[i] = analysisWindow[i] = (float) w[i];

    auto peakOf = [this] (const std::vector<float>& v) {
        // Starting in the middle with a strict comparison keeps the middle when the window is
        // flat.
        uint64_t offset = block / 2;
        for (uint64_t j = 0; j < block; ++j)
            if (v[j] > v[offset])
                offset = j;
        return offset;
    };
    analysisOffset = peakOf (analysisWindow);
    synthesisOffset = peakOf (synthesisWindow);
}

// A weight of 1 counts the silent past as full blocks, so output fades in; a weight near 0 lets
// the first block come out at its own level.
void Stft::reset (float weight)
{
    inputWritePos = block % historyLength;
    outputReadPos = 0;
    std::fill (inputRings.begin(), inputRings.end(), 0.0f);
    std::fill (outputRings.begin(), outputRings.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), std::complex<float> {});
    std::fill (windowProductSum.begin(), windowProductSum.end(), 0.0f);

    // The products of a block at position 0 and of all blocks whole intervals before it.
    addWindowProduct();
    // Runs downwards so that the entry one interval ahead is already a full sum when it is added.
    if (block > interval)
        for (uint64_t i = block - interval; i-- > 0;)
            windowProductSum[i] += windowProductSum[i + interval];
    for (auto& v : windowProductSum)
        v = v * weight + 1e-30f;
    moveOutput (interval);
}

// Leaves the write position alone, so that every channel writes at the same place before one
// advanceInput.
void Stft::writeInput (uint64_t channel, uint64_t count, const float* samples) noexcept
{
    float* ring = inputRings.data() + channel * historyLength;
    uint64_t p = inputWritePos;
    for (uint64_t i = 0; i < count; ++i)
    {
        ring[p] = samples[i];
        if (++p == historyLength)
            p = 0;
    }
}

void Stft::advanceInput (uint64_t count) noexcept
{
    inputWritePos = (inputWritePos + count) % historyLength;
}

void Stft::analyse (uint64_t channel, uint64_t offset) noexcept
{
    const float* ring = inputRings.data() + channel * historyLength;
    // The block ends offset samples before the write position. Adding two ring lengths keeps the
    // unsigned subtraction from wrapping.
    const uint64_t start = (inputWritePos + 2 * historyLength - block - offset) % historyLength;
    const uint64_t n = fftSize, a = analysisOffset;
    float* t = timeBuffer.data();
    uint64_t p = start;
    // Time 0 is the window peak; what lies before it wraps to the end with its sign flipped, since the
    // half-bin transform is anti-periodic.
    for (uint64_t j = 0; j < block; ++j)
    {
        const float v = ring[p] * analysisWindow[j];
        if (j < a)
            t[n + j - a] = -v;
        else
            t[j - a] = v;
        if (++p == historyLength)
            p = 0;
    }
    // Clears what the last use left between the two parts: with block 4, peak 1 and size 8,
    // entries 3 to 6.
    std::fill (t + (block - a), t + (n - a), 0.0f);
    fft.forward (t, spectrumOf (channel));
}

void Stft::synthesise (uint64_t channel) noexcept
{
    // The sum serves all channels, so it grows once per block, and channel 0 has to go first.
    if (channel == 0)
        addWindowProduct();
    fft.inverse (spectrumOf (channel), timeBuffer.data());
    const float* t = timeBuffer.data();
    float* ring = outputRings.data() + channel * block;
    const uint64_t n = fftSize, s = synthesisOffset;
    uint64_t p = outputReadPos;
    for (uint64_t j = 0; j < block; ++j)
    {
        // Undoes the wrap and sign flip made in analyse.
        const float v = j >= s ? t[j - s] : -t[n + j - s];
        ring[p] += v * synthesisWindow[j];
        if (++p == block)
            p = 0;
    }
}

void Stft::readOutput (uint64_t channel, uint64_t offset, uint64_t count, float* out) const noexcept
{
    const float* ring = outputRings.data() + channel * block;
    uint64_t p = (outputReadPos + offset) % block;
    for (uint64_t i = 0; i < count; ++i)
    {
        // The tiny floor in the sum keeps this from dividing by zero where no block has landed.
        out[i] = ring[p] / windowProductSum[p];
        if (++p == block)
            p = 0;
    }
}

// Scaled by the current sum, so that readOutput's division gives the samples back unchanged if no
// block is added in between.
void Stft::addOutput (uint64_t channel, uint64_t count, const float* samples) noexcept
{
    float* ring = outputRings.data() + channel * block;
    uint64_t p = outputReadPos;
    count = std::min (count, block);
    for (uint64_t i = 0; i < count; ++i)
    {
        ring[p] += samples[i] * windowProductSum[p];
        if (++p == block)
            p = 0;
    }
}

// Emptied places become the far end of the ring for later blocks, so read them out first.
void Stft::moveOutput (uint64_t count) noexcept
{
    for (uint64_t c = 0; c < synthesisChannels; ++c)
    {
        float* ring = outputRings.data() + c * block;
        uint64_t p = outputReadPos;
        for (uint64_t i = 0; i < count; ++i)
        {
            ring[p] = 0.0f;
            if (++p == block)
                p = 0;
        }
    }
    uint64_t p = outputReadPos;
    for (uint64_t i = 0; i < count; ++i)
    {
        windowProductSum[p] = 1e-30f;
        if (++p == block)
            p = 0;
    }
    outputReadPos = (outputReadPos + count) % block;
}

void Stft::addWindowProduct() noexcept
{
    // The two windows' peaks coincide in this engine (shift 0); the general shift is kept for clarity.
    const int64_t s = (int64_t) synthesisOffset - (int64_t) analysisOffset;
    // Once all overlapping blocks are in, the normalised windows make each sum about fftSize,
    // which the division in readOutput takes out again.
    const float n = (float) fftSize;
    for (int64_t j = 0; j < (int64_t) block; ++j)
    {
        const int64_t i = j - s;
        if (i < 0 || i >= (int64_t) block)
            continue;
        windowProductSum[(outputReadPos + (uint64_t) j) % block] += analysisWindow[(size_t) i] * synthesisWindow[(size_t) j] * n;
    }
}
} // namespace ks
