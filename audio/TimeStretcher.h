#pragma once

#include "audio/Stft.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace ks
{
// Streaming phase vocoder: changes the duration of multichannel audio and, independently, transposes it.
// The ratio of input to output samples of one process call is the playback ratio of that call. One
// instance belongs to one thread.
class TimeStretcher
{
public:
    using Complex = std::complex<float>;

    struct Band
    {
        Complex input, previousInput, output;
        float inputEnergy = 0.0f;
    };
    struct Prediction
    {
        float energy = 0.0f;
        Complex input;
    };
    struct Peak
    {
        float input = 0.0f, output = 0.0f;
    };
    struct MapPoint
    {
        float inputBand = 0.0f, slope = 1.0f;
    };

    TimeStretcher();

    void configure (int channels, int block, int interval);

    // Consumes length samples so that the next process call's output starts at the first of them, when
    // length = input latency + playback ratio * output latency.
    void seek (const float* const* input, int length);
    void primeInput (const float* const* input, int length, float playbackRatio);
    void process (const float* const* input, int inputLength, float* const* output, int outputLength);
    // The tail after the last input; the stretcher then starts afresh.
    void flush (float* const* output, int outputLength, float playbackRatio);

    int fftSize() const noexcept { return (int) stft.fftSize; }
    int inputLatency() const noexcept { return (int) (stft.block - stft.analysisOffset); }
    int outputLatency() const noexcept { return (int) stft.synthesisOffset; }

    // Flags polled at every block start of process; once one is raised, process returns at once and leaves
    // the rest of its output as it is. Either may be null.
    void setStopFlags (const std::atomic<bool>* first, const std::atomic<bool>* second) noexcept
    {
        stopFlags[0] = first;
        stopFlags[1] = second;
    }
    bool stopRequested() const noexcept
    {
        for (auto* f : stopFlags)
            if (f != nullptr && f->load (std::memory_order_relaxed))
                return true;
        return false;
    }

    // Public for the render and for tests; written before processing.
    float transposeFactor = 1.0f;
    float scaleLimit = 0.5f;

    // Spectral phase processing of one block.
    void spectralStep (uint64_t index);
    void measureEnergy (int pass);
    void findPeaks();
    float peakFrequency (int band, float centroid) const noexcept;
    void updateOutputMap();

    // Frequency map of the transposition, in normalised frequency.
    float mapFrequency (float f) const noexcept
    {
        return f <= scaleLimit ? f * transposeFactor : f + (transposeFactor - 1.0f) * scaleLimit;
    }

    uint64_t samplesSinceBlock = std::numeric_limits<uint64_t>::max();
    uint64_t stepCount = 0;
    uint64_t step = 0;
    bool newSpectrum = false;
    bool reanalysePrevious = false;
    bool mappedFrequencies = false;
    float timeFactor = 0.0f;
    int64_t silenceCount = 0;
    bool silenceFirst = true;

    Stft stft;
    int channels = 0;
    int bands = 0;
    int previousInputOffset = -1;
    float seekTimeFactor = 1.0f;
    bool seekPending = false;
    std::vector<Band> bandData;
    std::vector<Peak> peaks;
    std::vector<float> energy, smoothedEnergy;
    std::vector<MapPoint> outputMap;
    std::vector<int> toneOf; // per output band, the peak it moves with
    std::vector<Prediction> predictions;
    std::mt19937 random;
    uint64_t spectralStepCount = 0;
    float smoothingState = 0.0f;
    std::vector<float> inputScratch;
    std::vector<float> preRoll;

private:
    void run (const float* const* input, bool silentInput, int inLen, float* const* output, int outLen);
    void startBlock (const float* const* input, bool silentInput, int j, int inLen, int outLen, int& copiedUpTo);
    void runBlock();
    void copyRemainingInput (const float* const* input, bool silentInput, int inLen, int copiedUpTo);
    void writeInput (const float* const* input, bool silentInput, int from, int count);
    void clearBands();

    void rotate (int channel);
    void predict (int channel);
    void repredict (int part);
    float randomTimeFactor (float tau) noexcept;

    Band* bandsOf (int channel) noexcept { return bandData.data() + (size_t) channel * (size_t) bands; }
    const Band* bandsOf (int channel) const noexcept { return bandData.data() + (size_t) channel * (size_t) bands; }
    Prediction* predictionsOf (int channel) noexcept { return predictions.data() + (size_t) channel * (size_t) bands; }

    const std::atomic<bool>* stopFlags[2] = { nullptr, nullptr };
    std::vector<float> zeros;
    std::vector<float*> outputPointers;
    std::vector<const float*> inputPointers;
};
} // namespace ks
