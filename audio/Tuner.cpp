/*
 * Turns instrument input into a tuner reading. Samples cross from the audio thread through
 * TunerInput into a history on the reading side; detectPitch finds the lag at which such a stretch
 * best repeats itself, and the match functions convert the frequency into a note and a deviation
 * in cents. Apart from the ring, only per-thread work buffers and the fixed tuning table outlive a
 * call. The string index of one reading is meant to be passed into the next match, which keeps the
 * display from flickering between strings.
 */
#include "audio/Tuner.h"

#include <cmath>
#include <complex>

namespace ks
{
//==============================================================================
TunerInput::TunerInput() : buffer ((size_t) capacity, 0.0f) {}

void TunerInput::write (const float* left, const float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    // The free space may wrap round the end of the ring, so it comes in two parts. With the write
    // position at 32700 and 512 samples to store, size1 is 68 and size2 is 444. When the ring is
    // nearly full their sum is below numSamples, and the newest samples are the ones dropped.
    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    auto copy = [&] (int dest, int from, int count)
    {
        for (int i = 0; i < count; ++i)
            buffer[(size_t) (dest + i)] = right != nullptr ? (left[from + i] + right[from + i]) * 0.5f
                                                           : left[from + i];
    };

    copy (start1, 0, size1);
    copy (start2, size1, size2);
    // Publishes the samples only after they are copied, so the reader cannot see unfinished slots.
    fifo.finishedWrite (size1 + size2);
}

// Empties the ring completely, however small n is, so that the writer regains its space. A
// negative n keeps the whole history.
void TunerInput::readLatest (std::vector<float>& history, int n)
{
    const auto ready = fifo.getNumReady();
    int start1, size1, start2, size2;
    fifo.prepareToRead (ready, start1, size1, start2, size2);
    history.insert (history.end(), buffer.begin() + start1, buffer.begin() + start1 + size1);
    history.insert (history.end(), buffer.begin() + start2, buffer.begin() + start2 + size2);
    fifo.finishedRead (size1 + size2);

    if (n >= 0 && history.size() > (size_t) n)
    {
        history.erase (history.begin(), history.end() - n);
    }
}

//==============================================================================
int Tuning::nearestString (double m, int current) const
{
    if (notes.empty())
        return -1;

    // The comparison is strict, so of two equally distant strings the one with the lower index
    // wins.
    int nearest = 0;
    for (int i = 1; i < (int) notes.size(); ++i)
        if (std::abs (m - notes[(size_t) i]) < std::abs (m - notes[(size_t) nearest]))
            nearest = i;

    // An index outside this tuning, such as -1 or one left over from a tuning with more strings,
    // is ignored. Between notes 40 and 45 with 40 current, m = 42.6 stays (2.6 against 2.4 + 0.3),
    // while m = 42.7 moves on to 45 (2.7 against 2.3 + 0.3).
    if (current >= 0 && current < (int) notes.size())
    {
        const auto nearestDistance = std::abs (m - notes[(size_t) nearest]);
        if (current == nearest || std::abs (m - notes[(size_t) current]) <= nearestDistance + 0.3)
            return current;
    }
    return nearest;
}

juce::String Tuning::getNotesText() const
{
    juce::StringArray names;
    for (auto n : notes)
        names.add (getNoteName (n, flats));
    return names.joinIntoString (" ");
}

const std::vector<Tuning>& getTunings()
{
    // Built on the first call and never changed, so references into it stay valid. Notes are MIDI
    // numbers from the lowest string up. The chromatic entry has no notes, which matchTuningNote
    // takes as free matching, and it must stay first because findTuning falls back to index 0.
    static const std::vector<Tuning> table {
        { "chromatic", "", "Chromatic", {}, false },
        { "g6-standard", "Guitar 6", "Standard", { 40, 45, 50, 55, 59, 64 }, false },
        { "g6-eb", "Guitar 6", "Eb Standard", { 39, 44, 49, 54, 58, 63 }, true },
        { "g6-d", "Guitar 6", "D Standard", { 38, 43, 48, 53, 57, 62 }, false },
        { "g6-drop-d", "Guitar 6", "Drop D", { 38, 45, 50, 55, 59, 64 }, false },
        { "g6-drop-cs", "Guitar 6", "Drop C#", { 37, 44, 49, 54, 58, 63 }, false },
        { "g6-drop-c", "Guitar 6", "Drop C", { 36, 43, 48, 53, 57, 62 }, false },
        { "g6-open-g", "Guitar 6", "Open G", { 38, 43, 50, 55, 59, 62 }, false },
        { "g6-open-d", "Guitar 6", "Open D", { 38, 45, 50, 54, 57, 62 }, false },
        { "g6-dadgad", "Guitar 6", "DADGAD", { 38, 45, 50, 55, 57, 62 }, false },
        { "g7-standard", "Guitar 7", "Standard", { 35, 40, 45, 50, 55, 59, 64 }, false },
        { "g7-drop-a", "Guitar 7", "Drop A", { 33, 40, 45, 50, 55, 59, 64 }, false },
        { "g8-standard", "Guitar 8", "Standard", { 30, 35, 40, 45, 50, 55, 59, 64 }, false },
        { "g8-drop-e", "Guitar 8", "Drop E", { 28, 35, 40, 45, 50, 55, 59, 64 }, false },
        { "bt-b", "Baritone", "B Standard", { 35, 40, 45, 50, 54, 59 }, false },
        { "bt-a", "Baritone", "A Standard", { 33, 38, 43, 48, 52, 57 }, false },
        { "bt-c", "Baritone", "C Standard", { 36, 41, 46, 51, 55, 60 }, true },
        { "bt-drop-a", "Baritone", "Drop A", { 33, 40, 45, 50, 54, 59 }, false },
        { "b4-standard", "Bass 4", "Standard", { 28, 33, 38, 43 }, false },
        { "b4-eb", "Bass 4", "Eb Standard", { 27, 32, 37, 42 }, true },
        { "b4-drop-d", "Bass 4", "Drop D", { 26, 33, 38, 43 }, false },
        { "b5-standard", "Bass 5", "Standard", { 23, 28, 33, 38, 43 }, false },
        { "b6-standard", "Bass 6", "Standard", { 23, 28, 33, 38, 43, 48 }, false },
    };
    return table;
}

// An unknown id gives 0, the chromatic entry, so the result can index the table without a check.
int findTuning (const std::string& id)
{
    const auto& table = getTunings();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id)
            return (int) i;
    return 0;
}

juce::String getNoteName (int midiNote, bool flats)
{
    static const char* const sharpNames[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    static const char* const flatNames[] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again: -1 becomes 11, a B.
    const auto pc = ((midiNote % 12) + 12) % 12;
    return flats ? flatNames[pc] : sharpNames[pc];
}

int getOctave (int midiNote)
{
    // Floor, not truncation, keeps negative notes in the right octave: 60 gives 4, 40 gives 2 and
    // -1 gives -2.
    return (int) std::floor (midiNote / 12.0) - 1;
}

//==============================================================================
namespace
{
// An in-place radix-2 complex FFT in double precision, with its twiddles and bit reversal kept per size.
class DoubleFft
{
public:
    // The size must be a power of two; both the bit reversal and the doubling butterfly stages
    // depend on it.
    explicit DoubleFft (int sizeToUse) : size (sizeToUse), twiddles ((size_t) size / 2), reversed ((size_t) size)
    {
        for (int k = 0; k < size / 2; ++k)
            twiddles[(size_t) k] = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k / size);

        int bits = 0;
        while ((1 << bits) < size)
            ++bits;
        for (int i = 0; i < size; ++i)
        {
            int r = 0;
            // Mirrors the low bits of the index. For size 8, index 1 (001) goes to 4 (100) and 3
            // (011) to 6 (110).
            for (int b = 0; b < bits; ++b)
                r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed[(size_t) i] = r;
        }
    }

    int getSize() const noexcept { return size; }

    // Neither direction scales the result, so a forward and an inverse pass together multiply by
    // size; the caller has to divide.
    void perform (std::complex<double>* data, bool inverse) const
    {
        // Each pair is swapped only from its lower index; swapping at both would put the data back
        // in its old order.
        for (int i = 0; i < size; ++i)
            if (i < reversed[(size_t) i])
                std::swap (data[i], data[reversed[(size_t) i]]);

        for (int len = 2; len <= size; len <<= 1)
        {
            const auto step = size / len;
            const auto half = len / 2;
            for (int i = 0; i < size; i += len)
                for (int j = 0; j < half; ++j)
                {
                    // One table serves all stages by striding through it: for size 8 and len 4 the
                    // step is 2, so entries 0 and 2 are used.
                    auto w = twiddles[(size_t) (j * step)];
                    if (inverse)
                        w = std::conj (w);
                    const auto u = data[i + j];
                    const auto v = data[i + j + half] * w;
                    data[i + j] = u + v;
                    data[i + j + half] = u - v;
                }
        }
    }

private:
    // Must be declared before the two vectors, whose initialisers read it.
    int size;
    std::vector<std::complex<double>> twiddles;
    std::vector<int> reversed;
};

// r[tau] = sum over i < w of x[i] * x[i + tau], for tau = 0 ... maxTau, by one complex FFT that carries
// both real sequences at once and one inverse FFT of the cross spectrum.
void crossCorrelate (const float* x, int n, int w, int maxTau, std::vector<double>& r)
{
    // Room for n + w values keeps the circular correlation from wrapping: products that run past
    // the samples meet zeros, not the start of the signal.
    int size = 1;
    while (size < n + w)
        size <<= 1;

    // Kept per thread, so repeated calls of the same size reuse the tables and buffers.
    thread_local std::unique_ptr<DoubleFft> fft;
    thread_local std::vector<std::complex<double>> z, p;
    if (fft == nullptr || fft->getSize() != size)
        fft = std::make_unique<DoubleFft> (size);
    z.assign ((size_t) size, {});
    p.resize ((size_t) size);

    for (int i = 0; i < n; ++i)
        z[(size_t) i] = { i < w ? (double) x[i] : 0.0, (double) x[i] };

    fft->perform (z.data(), false);

    // a = the first w samples, b = all n samples; their spectra from Z: A = (Z[k] + Z*[-k]) / 2,
    // B = (Z[k] - Z*[-k]) / 2i; the correlation's spectrum is conj(A) * B.
    for (int k = 0; k < size; ++k)
    {
        const auto zk = z[(size_t) k];
        // The outer remainder maps k = 0 onto itself instead of reading one past the end.
        const auto zm = std::conj (z[(size_t) ((size - k) % size)]);
        const auto a = (zk + zm) * 0.5;
        const auto b = (zk - zm) * std::complex<double> (0.0, -0.5);
        p[(size_t) k] = std::conj (a) * b;
    }

    fft->perform (p.data(), true);

    r.resize ((size_t) maxTau + 1);
    for (int t = 0; t <= maxTau; ++t)
        r[(size_t) t] = p[(size_t) t].real() / size;
}
// A low string with a strong second harmonic dips under the threshold at half its period while the
// full period dips far deeper, so the note would read an octave up. The dips at the multiples of the
// lag found, up to the lowest pitch allowed, are checked; the first much deeper one is taken.
int deeperMultiple (const std::vector<double>& d, int tau, int minLag, int maxLag)
{
    const auto first = d[(size_t) tau];
    // Multiples are tried in ascending order, so the shortest qualifying period wins. With tau =
    // 100 and k = 2 the lags 198 to 202 are searched.
    for (int k = 2; k * tau <= maxLag; ++k)
    {
        // k times the lag found is within k/2 of k times the true lag.
        int at = -1;
        for (int t = std::max (minLag, k * tau - k / 2 - 1); t <= std::min (maxLag, k * tau + k / 2 + 1); ++t)
            if (at < 0 || d[(size_t) t] < d[(size_t) at])
                at = t;
        // Both tests must hold. A dip of 0.10 gives way to 0.02 at the double lag. A dip of 0.02
        // does not give way to 0.001, since the gain of 0.019 is too small, so an already clear
        // note is not pushed down an octave.
        if (at >= 0 && d[(size_t) at] < first * 0.25 && first - d[(size_t) at] > 0.025)
        {
            while (at + 1 <= maxLag && d[(size_t) at + 1] < d[(size_t) at])
                ++at;
            while (at - 1 >= minLag && d[(size_t) at - 1] < d[(size_t) at])
                --at;
            return at;
        }
    }
    return tau;
}
} // namespace

// Looks for the smallest lag at which the normalised difference between the signal and its shifted
// copy dips clearly, then converts that lag to a frequency. Unusable arguments, too few samples,
// near silence and a missing dip all return (0, 0).
PitchResult detectPitch (const float* x, int n, double rate, double fmin, double fmax)
{
    if (x == nullptr || n <= 0 || rate <= 0.0 || fmin <= 0.0 || fmax <= 0.0)
        return {};

    const int minLag = std::max (2, (int) std::floor (rate / fmax));
    // At least half the samples stay available for comparison, so a short input raises the lowest
    // detectable pitch: 1000 samples at 48 kHz stop at lag 500, or 96 Hz.
    const int maxLag = std::min ((int) std::ceil (rate / fmin), n / 2);
    // The extra 1 lets lag maxLag + 1 be computed as well, which the parabola below needs as right
    // neighbour.
    const int w = n - maxLag - 1;

    if (maxLag <= minLag + 2 || w < maxLag / 2)
        return {};

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * (double) x[i];
    // A mean square below 1e-7, about -70 dB relative to full scale, counts as silence.
    if (energy / n < 1e-7)
        return {};

    // d[tau] = sum (x[i] - x[i+tau])^2 = e(0, w) + e(tau, w) - 2 r[tau], with e from prefix sums of x^2.
    thread_local std::vector<double> prefix, r, d;
    prefix.resize ((size_t) n + 1);
    prefix[0] = 0.0;
    for (int i = 0; i < n; ++i)
        prefix[(size_t) i + 1] = prefix[(size_t) i] + (double) x[i] * (double) x[i];

    crossCorrelate (x, n, w, maxLag + 1, r);

    d.assign ((size_t) maxLag + 2, 1.0);
    const auto head = prefix[(size_t) w];
    double running = 0.0;
    // Starts at 1 even when minLag is larger, because the running sum has to contain all shorter
    // lags.
    for (int tau = 1; tau <= maxLag + 1; ++tau)
    {
        const auto tail = std::max (0.0, prefix[(size_t) (tau + w)] - prefix[(size_t) tau]);
        // The sum lies between (sqrt head - sqrt tail)^2 and (sqrt head + sqrt tail)^2. Held there, a part
        // of the window that is all zeros gives exactly what the direct sum gives, not the FFT's rounding.
        const auto low = std::sqrt (head) - std::sqrt (tail), high = std::sqrt (head) + std::sqrt (tail);
        const auto diff = juce::jlimit (low * low, high * high, head + tail - 2.0 * r[(size_t) tau]);
        running += diff;
        // Dividing by the mean difference so far makes lag 1 equal 1 whenever it differs at all,
        // so the trivial match near lag 0 is not mistaken for a period.
        d[(size_t) tau] = running > 0.0 ? tau * diff / running : 1.0;
    }

    int best = -1;
    // The first dip under the threshold is taken rather than the deepest, since multiples of the
    // true period dip as well. The walk then goes on to the bottom of that dip.
    for (int tau = minLag; tau <= maxLag; ++tau)
        if (d[(size_t) tau] < 0.12)
        {
            best = tau;
            while (best + 1 <= maxLag && d[(size_t) best + 1] < d[(size_t) best])
                ++best;
            best = deeperMultiple (d, best, minLag, maxLag);
            break;
        }

    // With no dip under 0.12 the lowest value is accepted up to 0.3, so a returned pitch has a
    // confidence of at least 0.7.
    if (best < 0)
    {
        double smallest = 1.0;
        for (int tau = minLag; tau <= maxLag; ++tau)
            if (d[(size_t) tau] < smallest)
            {
                smallest = d[(size_t) tau];
                best = tau;
            }
        if (best < 0 || smallest > 0.3)
            return {};
    }

    double refined = best;
    if (best > 1 && best < maxLag + 1)
    {
        const auto a = d[(size_t) best - 1], b = d[(size_t) best], c = d[(size_t) best + 1];
        const auto den = a - 2.0 * b + c;
        // Places the lag at the vertex of a parabola through three points. Values 0.10, 0.02 and
        // 0.06 around lag 100 give 100.17, at 48 kHz about 479.2 Hz instead of 480. A nearly flat
        // curve keeps the whole lag.
        if (std::abs (den) > 1e-12)
            refined = best + (a - c) / (2.0 * den);
    }

    return { rate / refined, 1.0 - juce::jlimit (0.0, 1.0, d[(size_t) best]) };
}

//==============================================================================
TunerReading matchChromaticNote (double frequency, double a4Reference)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative values.
    if (! (frequency > 0.0) || ! (a4Reference > 0.0))
        return {};

    // MIDI note 69 is the reference pitch and each octave spans 12. With a reference of 440, 445
    // Hz gives 69.196, read as note 69 and about +19.6 cents.
    const auto m = 12.0 * std::log2 (frequency / a4Reference) + 69.0;
    TunerReading reading;
    reading.valid = true;
    reading.note = (int) std::round (m);
    reading.cents = (m - reading.note) * 100.0;
    reading.frequency = frequency;
    return reading;
}

TunerReading matchTuningNote (const Tuning& tuning, double frequency, double a4Reference, int currentString)
{
    if (tuning.notes.empty())
        return matchChromaticNote (frequency, a4Reference);
    if (! (frequency > 0.0) || ! (a4Reference > 0.0))
        return {};

    const auto m = 12.0 * std::log2 (frequency / a4Reference) + 69.0;
    TunerReading reading;
    reading.valid = true;
    reading.stringIndex = tuning.nearestString (m, currentString);
    reading.note = tuning.notes[(size_t) reading.stringIndex];
    // Measured from the chosen string, so it can go far beyond 50 cents: 100 Hz in standard guitar
    // tuning with no current string is matched to note 45 at about -165 cents.
    reading.cents = (m - reading.note) * 100.0;
    reading.frequency = frequency;
    return reading;
}
} // namespace ks
