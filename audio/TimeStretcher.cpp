/*
 * Stretches audio by placing output blocks one interval apart and choosing, for each block, the
 * input position it is analysed at. A call feeds the rings of stft up to that position, copies the
 * spectra into bandData, runs the spectral steps and synthesises their output bands.
 * samplesSinceBlock and previousInputOffset carry the block grid from call to call, so calls need
 * not end on a block boundary. configure has to run first because it sizes the buffers; seek can
 * then load history before process, and flush ends the stream.
 */
#include "audio/TimeStretcher.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
// Returns an FFT size of at least block, as 4 * d * q with d a power of two and q at most 8. For
// block = 5000, c is 1250, d grows to 256, q is 5 and the size is 5120.
int fftSizeForBlock (int block)
{
    // A quarter of the block, rounded up at both halvings, so that 4 * c never falls below block.
    const int c = ((block + 1) / 2 + 1) / 2;
    int d = 1;
    while (d < c)
    {
        d *= 2;
        if (d >= 16)
            break;
    }
    while (8 * d < c)
        d *= 2;
    int q = (c + d - 1) / d;
    // A factor of 7 is avoided by going up to 8: block = 7000 gives c = 1750, d = 256, q = 7, and
    // so 8192 instead of 7168.
    if (q == 7)
        q = 8;
    return 4 * d * q;
}
} // namespace

TimeStretcher::TimeStretcher() : random (std::random_device {}()) {}

void TimeStretcher::configure (int numChannels, int block, int interval)
{
    channels = std::max (1, numChannels);
    block = std::max (2, block);
    interval = std::clamp (interval, 1, block);
    const int n = fftSizeForBlock (block);
    bands = n / 2;

    stft.setSize ((uint64_t) channels, (uint64_t) block, (uint64_t) n);
    stft.setInterval ((uint64_t) std::max (1, block / 4), Stft::Window::gaussian);
    stft.reset (1.0f);
    // The Kaiser setting comes second and is the one that stays in force for processing.
    stft.setInterval ((uint64_t) interval, Stft::Window::kaiser);
    stft.reset (0.1f);

    bandData.assign ((size_t) channels * (size_t) bands, Band {});
    peaks.clear();
    peaks.reserve ((size_t) bands / 2);
    energy.assign ((size_t) bands, 0.0f);
    smoothedEnergy.assign ((size_t) bands, 0.0f);
    outputMap.assign ((size_t) bands, MapPoint {});
    toneOf.assign ((size_t) bands, 0);
    predictions.assign ((size_t) channels * (size_t) bands, Prediction {});

    // The largest value is at least any interval, so the next run starts a block before it reads
    // any output.
    samplesSinceBlock = std::numeric_limits<uint64_t>::max();
    stepCount = step = 0;
    newSpectrum = reanalysePrevious = mappedFrequencies = seekPending = false;
    timeFactor = 0.0f;
    // With -1 a first block at input offset 0 still has a hop of 1, which counts as new input and
    // gets a spectrum.
    previousInputOffset = -1;
    silenceCount = 0;
    silenceFirst = true;
    // block + interval is the longest stretch handed to the rings in one go; primeInput,
    // writeInput through zeros, and flush rely on this size.
    inputScratch.assign ((size_t) (block + interval), 0.0f);
    zeros.assign ((size_t) (block + interval), 0.0f);
    preRoll.assign ((size_t) channels * (size_t) outputLatency(), 0.0f);
    outputPointers.assign ((size_t) channels, nullptr);
    inputPointers.assign ((size_t) channels, nullptr);
}

void TimeStretcher::clearBands()
{
    for (auto& b : bandData)
        b = Band {};
}

// Loads the newest block + interval samples as history. Shorter input is right-aligned behind
// zeros: with a total of 5120 and n = 3000, pad is 2120. The next block then takes its time factor
// from playbackRatio, as there is no earlier hop to measure.
void TimeStretcher::primeInput (const float* const* input, int n, float playbackRatio)
{
    const int total = (int) (stft.block + stft.interval);
    const int start = std::max (0, n - total);
    const int pad = total + start - n;
    double e = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        std::fill (inputScratch.begin(), inputScratch.end(), 0.0f);
        for (int i = start; i < n; ++i)
        {
            const float v = input[c][i];
            inputScratch[(size_t) (pad + i - start)] = v;
            e += (double) v * v;
        }
        stft.writeInput ((uint64_t) c, (uint64_t) total, inputScratch.data());
    }
    stft.advanceInput ((uint64_t) total);
    if (e >= 1e-15)
    {
        silenceCount = 0;
        silenceFirst = true;
    }
    seekPending = true;
    // Limits the input hop to at least one sample, which also covers a ratio of 0. For an interval
    // of 1024, a ratio of 0.5 gives 2 and a ratio of 0 gives 1024.
    seekTimeFactor = (float) stft.interval * playbackRatio > 1.0f ? 1.0f / playbackRatio : (float) stft.interval;
}

void TimeStretcher::seek (const float* const* input, int length)
{
    stft.reset (0.1f);
    previousInputOffset = -1;
    clearBands();
    silenceCount = 0;
    samplesSinceBlock = std::numeric_limits<uint64_t>::max();
    stepCount = step = 0;
    newSpectrum = reanalysePrevious = mappedFrequencies = seekPending = false;

    const int latencyIn = inputLatency(), latencyOut = outputLatency();
    const int surplus = std::max (0, length - latencyIn);
    // Only the first inputLatency() samples are primed. The surplus is run through below to make
    // exactly outputLatency() samples, hence this ratio. It must follow the resets above, which
    // clear the seekPending it sets.
    primeInput (input, length - surplus, (float) surplus / (float) latencyOut);

    preRoll.resize ((size_t) channels * (size_t) latencyOut);
    for (int c = 0; c < channels; ++c)
    {
        outputPointers[(size_t) c] = preRoll.data() + (size_t) c * (size_t) latencyOut;
        inputPointers[(size_t) c] = input[c] + (length - surplus);
    }
    run (inputPointers.data(), false, surplus, outputPointers.data(), latencyOut);

    // What was produced for the time before the start is folded onto it, mirrored and negated.
    for (int c = 0; c < channels; ++c)
    {
        float* p = outputPointers[(size_t) c];
        std::reverse (p, p + latencyOut);
        for (int i = 0; i < latencyOut; ++i)
            p[i] = -p[i];
        stft.addOutput ((uint64_t) c, (uint64_t) latencyOut, p);
    }
}

void TimeStretcher::process (const float* const* input, int inputLength, float* const* output, int outputLength)
{
    run (input, false, inputLength, output, outputLength);
}

void TimeStretcher::writeInput (const float* const* input, bool silentInput, int from, int count)
{
    if (count <= 0)
        return;
    for (int c = 0; c < channels; ++c)
        stft.writeInput ((uint64_t) c, (uint64_t) count, silentInput ? zeros.data() : input[c] + from);
    stft.advanceInput ((uint64_t) count);
}

void TimeStretcher::copyRemainingInput (const float* const* input, bool silentInput, int inLen, int copiedUpTo)
{
    // Anything older than block + interval samples is skipped, which also keeps the read inside
    // zeros when the input is silent.
    const int count = std::min (inLen - copiedUpTo, (int) (stft.block + stft.interval));
    writeInput (input, silentInput, inLen - count, count);
}

// Shared by process, seek and flush. With silentInput set, input is never dereferenced and may be
// null.
void TimeStretcher::run (const float* const* input, bool silentInput, int inLen, float* const* output, int outLen)
{
    inLen = std::max (0, inLen);
    outLen = std::max (0, outLen);
    double e = 0.0;
    if (! silentInput)
        for (int c = 0; c < channels; ++c)
        {
            const float* x = input[c];
            float s = 0.0f;
            for (int i = 0; i < inLen; ++i)
                s += x[i] * x[i];
            e += s;
        }

    if (e < 1e-15)
    {
        // The count is in input samples from earlier calls. With a block of 4096 and silent calls
        // of 512, sixteen calls are processed normally and the seventeenth takes this shortcut, so
        // the tail of the sound has time to leave the rings.
        if (silenceCount >= 2 * (int64_t) stft.block)
        {
            if (silenceFirst)
            {
                silenceFirst = false;
                samplesSinceBlock = std::numeric_limits<uint64_t>::max();
                stepCount = step = 0;
                newSpectrum = reanalysePrevious = mappedFrequencies = false;
                clearBands();
            }
            for (int c = 0; c < channels; ++c)
                for (int j = 0; j < outLen; ++j)
                    output[c][j] = (inLen > 0 && ! silentInput) ? input[c][j % inLen] : 0.0f;
            // The rings still receive the input, so the first block after the silence finds
            // current history.
            copyRemainingInput (input, silentInput, inLen, 0);
            return;
        }
        silenceCount += inLen;
    }
    else
    {
        silenceFirst = true;
        silenceCount = 0;
    }

    const uint64_t interval = stft.interval;
    int copiedUpTo = 0;
    for (int j = 0; j < outLen;)
    {
        if (samplesSinceBlock >= interval)
        {
            if (stopRequested())
                return;
            startBlock (input, silentInput, j, inLen, outLen, copiedUpTo);
            runBlock();
        }
        // Up to the next block the output is read straight from the rings.
        const int count = (int) std::min<uint64_t> ((uint64_t) (outLen - j), interval - samplesSinceBlock);
        for (int c = 0; c < channels; ++c)
            stft.readOutput ((uint64_t) c, 0, (uint64_t) count, output[c] + j);
        stft.moveOutput ((uint64_t) count);
        samplesSinceBlock += (uint64_t) count;
        j += count;
    }
    copyRemainingInput (input, silentInput, inLen, copiedUpTo);
    // Rebases the offset to the start of the next call. With inLen = 1000 and a last block at 800
    // it becomes -200, so a next block at 100 sees the true hop of 300.
    previousInputOffset -= inLen;
}

void TimeStretcher::startBlock (const float* const* input, bool silentInput, int j, int inLen, int outLen, int& copiedUpTo)
{
    samplesSinceBlock = stepCount = step = 0;
    const int interval = (int) stft.interval;
    // Maps the output position proportionally onto the input: j = 1024 with 1500 samples in and
    // 3000 out gives 512. outLen is above 0 here because run only calls this while j < outLen.
    const int inputOffset = (int) std::roundf ((float) j * (float) inLen / (float) outLen);
    const int inputHop = inputOffset - previousInputOffset;
    previousInputOffset = inputOffset;

    const int count = std::min (inputOffset - copiedUpTo, (int) (stft.block + stft.interval));
    writeInput (input, silentInput, inputOffset - count, count);
    copiedUpTo = inputOffset;

    // At strong stretching two blocks can round to the same input offset; the input spectra are
    // then kept and not analysed again.
    newSpectrum = seekPending || inputHop > 0;
    mappedFrequencies = transposeFactor != 1.0f;
    reanalysePrevious = false;
    if (newSpectrum)
    {
        // Unless the hop is within one sample of the interval, the last block's input does not lie
        // one interval back, so runBlock makes a separate analysis for previousInput.
        reanalysePrevious = seekPending || std::abs (inputHop - interval) > 1;
        stepCount += (uint64_t) ((reanalysePrevious ? channels + 1 : 0) + channels + 1);
    }
    timeFactor = seekPending ? seekTimeFactor : (float) interval / (float) std::max (1, inputHop);
    seekPending = false;
    // The bound of runBlock's loop over spectralStep. Stereo with new input and transposition
    // gives 4 + 2 + 2 + 9 + 1 = 18.
    spectralStepCount = (uint64_t) (4 * (mappedFrequencies ? 1 : 0) + (newSpectrum ? channels : 0) + channels + 9
                                    + (newSpectrum ? 1 : 0));
    stepCount += spectralStepCount + (uint64_t) channels + 1;
}

void TimeStretcher::runBlock()
{
    const int n = bands;
    if (newSpectrum && reanalysePrevious)
        for (int c = 0; c < channels; ++c)
        {
            // Must be copied out before the analysis below, which delivers its result through the
            // same spectrumOf buffer.
            stft.analyse ((uint64_t) c, stft.interval);
            const Complex* s = stft.spectrumOf ((uint64_t) c);
            Band* b = bandsOf (c);
            for (int i = 0; i < n; ++i)
                b[i].previousInput = s[i];
        }
    if (newSpectrum)
        for (int c = 0; c < channels; ++c)
        {
            stft.analyse ((uint64_t) c, 0);
            const Complex* s = stft.spectrumOf ((uint64_t) c);
            Band* b = bandsOf (c);
            for (int i = 0; i < n; ++i)
                b[i].input = s[i];
        }
    for (uint64_t s = 0; s < spectralStepCount; ++s)
        spectralStep (s);
    for (int c = 0; c < channels; ++c)
    {
        Complex* s = stft.spectrumOf ((uint64_t) c);
        const Band* b = bandsOf (c);
        for (int i = 0; i < n; ++i)
            s[i] = b[i].output;
    }
    for (int c = 0; c < channels; ++c)
        stft.synthesise ((uint64_t) c);
    step = stepCount;
}

// Runs silence through for all but the last interval of output, then reads the rest directly from
// the rings. For n = 3000 and an interval of 1024, extra is 1976 and rest is 1024.
void TimeStretcher::flush (float* const* output, int n, float playbackRatio)
{
    n = std::max (0, n);
    const int interval = (int) stft.interval;
    const int extra = std::max (0, n - interval);
    if (extra > 0)
        run (nullptr, true, (int) ((float) extra * playbackRatio), output, extra);
    const int rest = n - extra;

    // Hold the window-product sum at its running maximum, so the fading tail is not blown up.
    float held = 0.0f;
    for (uint64_t i = 0; i < stft.block; ++i)
    {
        float& v = stft.windowProductSum[(stft.outputReadPos + i) % stft.block];
        held = std::max (held, v);
        v = held;
    }
    for (int c = 0; c < channels; ++c)
    {
        float* out = output[c] + extra;
        stft.readOutput ((uint64_t) c, 0, (uint64_t) rest, out);
        stft.readOutput ((uint64_t) c, (uint64_t) rest, (uint64_t) rest, inputScratch.data());
        // What lies beyond the end is folded back, mirrored and negated, as seek does at the
        // start: the last output sample loses the first one after the end.
        for (int i = 0; i < rest; ++i)
            out[rest - 1 - i] -= inputScratch[(size_t) i];
    }

    stft.reset (0.1f);
    for (auto& b : bandData)
        b.previousInput = b.output = Complex {};
    samplesSinceBlock = std::numeric_limits<uint64_t>::max();
}
} // namespace ks
