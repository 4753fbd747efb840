// The per-block spectral work of the time stretcher: phase prediction along time, the frequency map
// built from spectral peaks, and phase correction across neighbouring bands and channels.
#include "audio/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ks
{
namespace
{
constexpr float noiseFloor = 1e-15f;
using Complex = TimeStretcher::Complex;

// Linear read between the two neighbouring bands; a band outside the array reads as zero.
template <typename T, typename Get>
T readAt (Get get, int count, float x) noexcept
{
    const float fl = std::floor (x);
    const int i = (int) fl;
    const float f = x - fl;
    const T a = (i >= 0 && i < count) ? get (i) : T {};
    const T b = (i + 1 >= 0 && i + 1 < count) ? get (i + 1) : T {};
    return a + (b - a) * f;
}

// Phase from the neighbours, scaled to the magnitude the prediction holds.
inline Complex withEnergy (Complex phase, const Complex& fallback, float targetEnergy) noexcept
{
    float n = std::norm (phase);
    if (n <= noiseFloor)
    {
        phase = fallback;
        n = std::norm (fallback) + noiseFloor;
    }
    return phase * std::sqrt (targetEnergy / n);
}
} // namespace

void TimeStretcher::spectralStep (uint64_t index)
{
    const uint64_t ch = (uint64_t) channels;
    uint64_t i = index;
    if (newSpectrum)
    {
        if (i < ch)
            return rotate ((int) i);
        i -= ch;
    }
    if (mappedFrequencies)
    {
        if (i < 3)
            return measureEnergy ((int) i);
        if (i == 3)
            return findPeaks();
        i -= 4;
    }
    if (i == 0)
    {
        if (mappedFrequencies)
            return updateOutputMap();
        for (int c = 0; c < channels; ++c)
        {
            Band* b = bandsOf (c);
            for (int k = 0; k < bands; ++k)
                b[k].inputEnergy = std::norm (b[k].input);
        }
        for (int k = 0; k < bands; ++k)
            outputMap[(size_t) k] = { (float) k, 1.0f };
        return;
    }
    i -= 1;
    if (i < ch)
        return predict ((int) i);
    i -= ch;
    if (i < 8)
        return repredict ((int) i);
    i -= 8;
    if (newSpectrum && i == 0)
        for (auto& b : bandData)
            b.previousInput = b.input;
}

void TimeStretcher::rotate (int channel)
{
    // Advance of each band's centre frequency over one interval, by a single-precision recurrence.
    const double n = (double) stft.fftSize, hop = (double) stft.interval;
    const double start = 2.0 * std::numbers::pi * hop * 0.5 / n;
    const double delta = 2.0 * std::numbers::pi * hop * (1.5 / n - 0.5 / n);
    Complex z ((float) std::cos (start), (float) std::sin (start));
    const Complex stepFactor ((float) std::cos (delta), (float) std::sin (delta));
    // With a frequency map the previous input is read between bands; it is turned by the advance of the
    // position read (in predict) instead, since the bands' own factors do not interpolate to it.
    const bool turnPrevious = ! mappedFrequencies;
    Band* b = bandsOf (channel);
    for (int k = 0; k < bands; ++k)
    {
        b[k].output *= z;
        if (turnPrevious)
            b[k].previousInput *= z;
        z *= stepFactor;
    }
}

void TimeStretcher::measureEnergy (int pass)
{
    if (pass == 0)
    {
        std::fill (energy.begin(), energy.end(), 0.0f);
        for (int c = 0; c < channels; ++c)
        {
            Band* b = bandsOf (c);
            for (int k = 0; k < bands; ++k)
            {
                b[k].inputEnergy = std::norm (b[k].input);
                energy[(size_t) k] += b[k].inputEnergy;
            }
        }
        smoothedEnergy = energy;
        smoothingState = 0.0f;
        return;
    }
    const float smoothingBins = (float) stft.fftSize / (float) stft.interval;
    const float k = 1.0f / (smoothingBins / 2.0f + 1.0f);
    float state = smoothingState;
    for (int b = bands; b-- > 0;)
    {
        state += (smoothedEnergy[(size_t) b] - state) * k;
        smoothedEnergy[(size_t) b] = state;
    }
    for (int b = 0; b < bands; ++b)
    {
        state += (smoothedEnergy[(size_t) b] - state) * k;
        smoothedEnergy[(size_t) b] = state;
    }
    smoothingState = state;
}

void TimeStretcher::findPeaks()
{
    peaks.clear();
    const float n = (float) stft.fftSize;
    for (int b = 0; b < bands; ++b)
    {
        if (! (energy[(size_t) b] > smoothedEnergy[(size_t) b]))
            continue;
        float s = 0.0f, e = 0.0f;
        int loudest = b;
        while (b < bands && energy[(size_t) b] > smoothedEnergy[(size_t) b])
        {
            s += energy[(size_t) b] * (float) b;
            e += energy[(size_t) b];
            if (energy[(size_t) b] > energy[(size_t) loudest])
                loudest = b;
            ++b;
        }
        const float centre = peakFrequency (loudest, s / e);
        peaks.push_back ({ centre, mapFrequency ((centre + 0.5f) / n) * n - 0.5f });
    }
}

float TimeStretcher::peakFrequency (int band, float centroid) const noexcept
{
    // The energy centroid of a tone's lobe leans towards the middle of its band; the phase change over
    // one interval at the loudest band gives the tone's own frequency, which the transposed peak must
    // carry exactly. Where the two disagree by a band or more (a transient, noise) the centroid stays.
    Complex change {};
    for (int c = 0; c < channels; ++c)
    {
        const Band& k = bandsOf (c)[band];
        change += k.input * std::conj (k.previousInput);
    }
    if (! (std::norm (change) > noiseFloor))
        return centroid;
    const double hop = (double) stft.interval, fft = (double) stft.fftSize;
    const double centreTurns = ((double) band + 0.5) * hop / fft;
    double deviation = std::arg (change) / (2.0 * std::numbers::pi) - centreTurns;
    deviation -= std::round (deviation);
    const float position = (float) ((double) band + deviation * fft / hop);
    return std::abs (position - centroid) < 1.0f ? position : centroid;
}

void TimeStretcher::updateOutputMap()
{
    // Each output band belongs to the nearest peak, by the peaks' output positions.
    size_t nearest = 0;
    for (int b = 0; b < bands; ++b)
    {
        while (nearest + 1 < peaks.size() && (float) b > 0.5f * (peaks[nearest].output + peaks[nearest + 1].output))
            ++nearest;
        toneOf[(size_t) b] = (int) nearest;
    }

    if (peaks.empty())
    {
        for (int b = 0; b < bands; ++b)
            outputMap[(size_t) b] = { (float) b, 1.0f };
        return;
    }
    const Peak& first = peaks.front();
    const int firstEnd = std::min ((int) std::ceil (first.output), bands);
    for (int b = 0; b < firstEnd; ++b)
        outputMap[(size_t) b] = { first.input - first.output + (float) b, 1.0f };

    // A tone's lobe spans about smoothingBins bands: within half of that on either side of a peak the
    // bands keep the peak's own offset, so the whole lobe moves to the transposed frequency; the blend
    // between two peaks' offsets runs over the bands between their lobes.
    const float hold = (float) stft.fftSize / (float) stft.interval * 0.5f;
    for (size_t i = 0; i + 1 < peaks.size(); ++i)
    {
        const Peak& p = peaks[i];
        const Peak& q = peaks[i + 1];
        const float op = p.input - p.output, oq = q.input - q.output, w = q.output - p.output;
        const float h = std::min (hold, w * 0.5f), from = p.output + h, span = w - 2.0f * h;
        const int end = std::min ((int) std::ceil (q.output), bands);
        for (int b = std::max (0, (int) std::ceil (p.output)); b < end; ++b)
        {
            if ((float) b <= from)
                outputMap[(size_t) b] = { (float) b + op, 1.0f };
            else if ((float) b >= q.output - h)
                outputMap[(size_t) b] = { (float) b + oq, 1.0f };
            else
            {
                const float r = ((float) b - from) / span;
                outputMap[(size_t) b] = { (float) b + op + (3.0f - 2.0f * r) * r * r * (oq - op),
                                          1.0f + 6.0f * r * (1.0f - r) * (oq - op) / span };
            }
        }
    }

    const Peak& last = peaks.back();
    for (int b = std::max (0, (int) std::ceil (last.output)); b < bands; ++b)
        outputMap[(size_t) b] = { (float) b + last.input - last.output, 1.0f };
}

void TimeStretcher::predict (int channel)
{
    Band* band = bandsOf (channel);
    Prediction* pred = predictionsOf (channel);
    const int n = bands;
    const double hop = (double) stft.interval, fft = (double) stft.fftSize;
    for (int b = 0; b < n; ++b)
    {
        const float x = outputMap[(size_t) b].inputBand, g = outputMap[(size_t) b].slope;
        Prediction& p = pred[b];
        const float previousEnergy = p.energy;
        p.energy = readAt<float> ([band] (int i) { return band[i].inputEnergy; }, n, x) * std::max (0.0f, g);
        p.input = readAt<Complex> ([band] (int i) { return band[i].input; }, n, x);
        Complex before = readAt<Complex> ([band] (int i) { return band[i].previousInput; }, n, x);
        if (mappedFrequencies)
        {
            const double turns = ((double) x + 0.5) * hop / fft;
            const double angle = 2.0 * std::numbers::pi * (turns - std::floor (turns));
            before *= Complex ((float) std::cos (angle), (float) std::sin (angle));
        }
        band[b].output = band[b].output * (p.input * std::conj (before))
                         / (std::max (previousEnergy, p.energy) + noiseFloor);
    }
}

float TimeStretcher::randomTimeFactor (float tau) noexcept
{
    const uint32_t r = (uint32_t) random();
    const float u = (float) (r >> 8) * (1.0f / 16777216.0f);
    return (4.0f - tau) + u * (tau - (4.0f - tau));
}

void TimeStretcher::repredict (int part)
{
    const int n = bands;
    const int from = (int) ((int64_t) n * part / 8), to = (int) ((int64_t) n * (part + 1) / 8);
    const float tau = std::max (0.5f, timeFactor);
    const int longStep = (int) std::roundf ((float) stft.fftSize / (float) stft.interval);

    for (int b = from; b < to; ++b)
    {
        int m = 0;
        for (int c = 1; c < channels; ++c)
            if (predictionsOf (c)[b].energy > predictionsOf (m)[b].energy)
                m = c;
        Band* band = bandsOf (m);
        const Prediction* pred = predictionsOf (m);
        const Prediction& P = pred[b];
        auto inputAt = [band, n] (float x) { return readAt<Complex> ([band] (int i) { return band[i].input; }, n, x); };
        const float x = outputMap[(size_t) b].inputBand;

        // A neighbour passes its phase on only when it belongs to the same peak: next to a harmonic a few
        // bands away it moves another tone by another amount and turns at another frequency, and its phase
        // would pull this band off its own. Without a frequency map all bands lock together.
        const int tone = toneOf[(size_t) b];
        auto sameTone = [this, tone] (int k) { return ! mappedFrequencies || toneOf[(size_t) k] == tone; };
        Complex phase {};
        bool locked = false;
        if (b >= 1)
        {
            const float t = tau > 2.0f ? randomTimeFactor (tau) : tau;
            if (sameTone (b - 1))
            {
                phase += band[b - 1].output * (P.input * std::conj (inputAt (x - t)));
                locked = true;
            }
            if (b >= longStep && sameTone (b - longStep))
            {
                phase += band[b - longStep].output * (P.input * std::conj (inputAt (x - (float) longStep * t)));
                locked = true;
            }
        }
        if (b < n - 1)
        {
            const float t = tau > 2.0f ? randomTimeFactor (tau) : tau;
            const float x1 = outputMap[(size_t) b + 1].inputBand;
            if (sameTone (b + 1))
            {
                phase += band[b + 1].output * std::conj (pred[b + 1].input * std::conj (inputAt (x1 - t)));
                locked = true;
            }
            if (b < n - longStep && sameTone (b + longStep))
            {
                const float xl = outputMap[(size_t) (b + longStep)].inputBand;
                phase += band[b + longStep].output
                         * std::conj (pred[b + longStep].input * std::conj (inputAt (xl - (float) longStep * t)));
                locked = true;
            }
        }
        if (! locked)
            phase = band[b].output;
        band[b].output = withEnergy (phase, P.input, P.energy);

        // The other channels keep their own magnitude and their phase offset to the loudest one.
        for (int c = 0; c < channels; ++c)
        {
            if (c == m)
                continue;
            const Prediction& pc = predictionsOf (c)[b];
            const Complex twist = pc.input * std::conj (P.input);
            bandsOf (c)[b].output = withEnergy (band[b].output * twist, pc.input, pc.energy);
        }
    }
}
} // namespace ks
