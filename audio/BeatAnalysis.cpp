#include "audio/BeatAnalysis.h"

#include "audio/OnsetEnvelope.h"
#include "audio/ParallelRanges.h"
#include "audio/Song.h"
#include "audio/TempoEstimate.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace ks
{
namespace
{
bool cancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load (std::memory_order_relaxed);
}

// Whether tempo t lies strictly within percent % of reference r on a log scale.
bool within (double t, double r, double percent) noexcept
{
    return std::abs (std::log (t / r)) < std::log (1.0 + percent / 100.0);
}

std::vector<double> positives (const std::vector<double>& values)
{
    std::vector<double> out;
    for (auto v : values)
        if (v > 0.0)
            out.push_back (v);
    return out;
}

// Windows whose tempo another window next to them shares (within 6 %): a tempo that holds.
std::vector<bool> heldTempos (const std::vector<double>& T)
{
    std::vector<bool> held (T.size(), false);
    for (size_t i = 0; i + 1 < T.size(); ++i)
        if (T[i] > 0.0 && T[i + 1] > 0.0 && within (T[i + 1], T[i], 6.0))
            held[i] = held[i + 1] = true;
    return held;
}

// A window whose tempo lies strictly between its two neighbours' on a move from one to the other.
bool betweenNeighbours (const std::vector<double>& T, size_t i)
{
    if (i == 0 || i + 1 >= T.size() || T[i - 1] <= 0.0 || T[i + 1] <= 0.0)
        return false;
    return (T[i - 1] < T[i] && T[i] < T[i + 1]) || (T[i - 1] > T[i] && T[i] > T[i + 1]);
}

// Whether a tempo holds somewhere in the song: at least one neighbouring pair of windows agrees. Steps
// and ramps of a band may go either way and by any amount between their levels; irregular material
// has no confident windows (the gate's other half).
bool tempoHoldsSomewhere (const std::vector<double>& T)
{
    std::vector<double> t;
    for (auto v : T)
        if (v > 0.0)
            t.push_back (v);
    for (size_t i = 0; i + 1 < t.size(); ++i)
        if (within (t[i + 1], t[i], 6.0))
            return true;
    return false;
}

// Whether a path slips off the beat it started on over its first four bars: its beats fall behind or
// run ahead of the tempo curve's beats from its first by a quarter of a beat or more.
bool slipsOffItsFirstBeat (const std::vector<double>& beats, const std::vector<double>& period, double fr)
{
    double slip = 0.0;
    for (size_t i = 1; i < std::min<size_t> (beats.size(), 17) && ! period.empty(); ++i)
    {
        const auto f = (size_t) std::clamp ((beats[i - 1] - 0.01) * fr, 0.0, (double) period.size() - 1.0);
        const auto p = period[f] / fr;
        slip += (beats[i] - beats[i - 1] - p) / p;
        if (std::abs (slip) >= 0.25)
            return true;
    }
    return false;
}

// Index of the window centre nearest to frame f; the earlier centre wins only when strictly nearer.
size_t nearestCentre (const std::vector<int>& centres, int f) noexcept
{
    auto k = (size_t) (std::lower_bound (centres.begin(), centres.end(), f) - centres.begin());
    if (k == centres.size())
        return centres.size() - 1;
    if (k > 0 && f - centres[k - 1] < centres[k] - f)
        return k - 1;
    return k;
}
} // namespace

double median (std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double chooseTempoOctave (double tempo, double reference)
{
    double best = tempo * 0.5, distance = std::abs (std::log (best / reference));
    for (auto x : { tempo, tempo * 2.0 })
    {
        const auto d = std::abs (std::log (x / reference));
        if (d < distance)
        {
            best = x;
            distance = d;
        }
    }
    return best;
}

namespace
{
// The low band's onset rises later than the broadband peak a beat sits on (its lowest bins fill a cycle
// of the note and a window of the transform), so the bass at a time is the low band's peak from a little
// before it to a little after it.
double bassAt (const std::vector<float>& lowFlux, double seconds, double fr)
{
    const int before = std::max (1, (int) std::lround (0.02 * fr)), after = std::max (1, (int) std::lround (0.04 * fr));
    const auto x = (seconds - 0.01) * fr;
    double peak = 0.0;
    for (int d = -before; d <= after; ++d)
        peak = std::max (peak, (double) envelopeAt (lowFlux, x + d));
    return peak;
}
} // namespace

bool moveOffBeatsToTheBass (std::vector<double>& beats, const std::vector<float>& lowFlux, double fr)
{
    if (beats.size() < 2)
        return false;
    double on = 0.0, between = 0.0;
    std::vector<double> halfway (beats.size() - 1);
    for (size_t i = 0; i + 1 < beats.size(); ++i)
    {
        halfway[i] = 0.5 * (beats[i] + beats[i + 1]);
        on += bassAt (lowFlux, beats[i], fr);
        between += bassAt (lowFlux, halfway[i], fr);
    }
    if (! (between > on))
        return false;
    // The beat before the first off-beat, when the song has it.
    const auto first = beats[0] - (halfway[0] - beats[0]);
    if (first >= 0.0)
        halfway.insert (halfway.begin(), first);
    beats = std::move (halfway);
    return true;
}

int64_t findBarOffset (const std::vector<double>& beats, const std::vector<float>& lowFlux, double fr,
                       int64_t startPhase)
{
    if (beats.size() < 2)
        return startPhase;
    std::vector<double> bass (beats.size());
    double sums[4] = {};
    for (size_t i = 0; i < beats.size(); ++i)
        sums[i % 4] += bass[i] = bassAt (lowFlux, beats[i], fr);
    int64_t best = startPhase;
    for (int64_t q = 0; q < 4; ++q)
        if (sums[q] > sums[best])
            best = q;
    if (best == startPhase)
        return startPhase;

    // The song starts on a downbeat unless the bass marks another phase consistently: more bass than on
    // the start's phase in three bars of four. A bass that plays every beat moves no bar line by chance.
    int bars = 0, wins = 0;
    for (auto i = (size_t) startPhase; i < beats.size(); i += 4)
    {
        const auto j = i + (size_t) ((best - startPhase + 4) % 4);
        if (j >= beats.size())
            break;
        ++bars;
        wins += bass[j] > bass[i] ? 1 : 0;
    }
    return wins * 4 >= bars * 3 ? best : startPhase;
}

int64_t songStartPhase (const std::vector<double>& beats, double songStart)
{
    if (beats.size() < 2)
        return 0;
    const auto period = beats[1] - beats[0];
    if (! (period > 0.0))
        return 0;
    const auto back = std::lround ((beats[0] - songStart) / period);
    if (back < 1 || back > 8 || std::abs (beats[0] - (double) back * period - songStart) >= period * 0.25 + 0.02)
        return 0;
    return (4 - back % 4) % 4;
}

namespace
{
using Chroma = std::array<float, 12>;

// Pitch classes of every beat: the energy of the tonal peaks between 110 Hz and 4 kHz (a bin above its
// neighbours and well above the bins around it) folded into twelve classes, from two transforms of about
// 0.17 s inside the beat, over the whole energy there. Noise and drums give short vectors, chords long ones.
std::vector<Chroma> beatChroma (const juce::AudioBuffer<float>& audio, double sampleRate,
                                const std::vector<double>& beats, const std::atomic<bool>* cancel)
{
    std::vector<Chroma> out (beats.size(), Chroma {});
    const auto channels = audio.hasBeenCleared() ? 0 : audio.getNumChannels();
    if (channels == 0 || beats.size() < 2)
        return out;
    // Only the partials below 4 kHz count, so the transforms run on the audio averaged over `step`
    // samples: a rate near 20 kHz, half the work of the full rate at 44.1 or 48 kHz.
    const auto step = std::max (1, (int) (sampleRate / 20000.0));
    const auto rate = sampleRate / step;
    const auto order = std::clamp ((int) std::lround (std::log2 (rate * 0.17)), 8, 15);
    const auto size = 1 << order;
    std::vector<float> window ((size_t) size);
    for (int k = 0; k < size; ++k)
        window[(size_t) k] = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * k / (size - 1)));
    constexpr int around = 8;
    const auto lo = std::max (around + 1, (int) std::ceil (110.0 * size / rate));
    const auto hi = std::min (size / 2 - around - 1, (int) (4000.0 * size / rate));
    if (hi <= lo)
        return out;
    std::vector<int> pitchClass ((size_t) size / 2 + 1);
    for (int k = 1; k <= size / 2; ++k)
        pitchClass[(size_t) k] = (int) (((std::lround (12.0 * std::log2 (k * rate / size / 440.0)) % 12) + 12) % 12);
    const auto n = (int64_t) audio.getNumSamples();
    std::vector<const float*> in;
    for (int c = 0; c < channels; ++c)
        in.push_back (audio.getReadPointer (c));
    std::atomic<bool> stopped { false };
    // Every beat's classes stand on their own, so ranges of beats run on threads of their own.
    forEachRange ((int64_t) beats.size(), 32, [&] (int64_t first, int64_t last) {
        juce::dsp::FFT fft (order);
        std::vector<float> data ((size_t) size * 2);
        std::vector<double> power ((size_t) size / 2 + 1), sums ((size_t) size / 2 + 2);
        for (auto i = (size_t) first; i < (size_t) last; ++i)
        {
            if ((i - (size_t) first) % 64 == 0 && (cancelled (cancel) || stopped.load()))
            {
                stopped = true;
                return;
            }
            const auto from = beats[i] - 0.01;
            const auto to = i + 1 < beats.size() ? beats[i + 1] - 0.01 : from + (beats[i] - beats[i - 1]);
            std::array<double, 12> tonal {};
            double total = 0.0;
            for (auto at : { 0.25, 0.75 })
            {
                const auto start = (int64_t) std::llround ((from + at * (to - from)) * rate) - size / 2;
                std::fill (data.begin(), data.end(), 0.0f);
                for (auto x = std::max<int64_t> (0, start); x < std::min<int64_t> (n / step, start + size); ++x)
                {
                    float v = 0.0f;
                    for (auto* samples : in)
                        for (int k = 0; k < step; ++k)
                            v += samples[x * step + k];
                    data[(size_t) (x - start)] = v * window[(size_t) (x - start)];
                }
                fft.performFrequencyOnlyForwardTransform (data.data(), true);
                for (int k = 0; k <= size / 2; ++k)
                {
                    power[(size_t) k] = (double) data[(size_t) k] * (double) data[(size_t) k];
                    sums[(size_t) k + 1] = sums[(size_t) k] + power[(size_t) k];
                }
                for (int k = lo; k <= hi; ++k)
                {
                    total += power[(size_t) k];
                    const auto p = power[(size_t) k];
                    if (! (p > power[(size_t) k - 1] && p >= power[(size_t) k + 1]))
                        continue;
                    const auto floor = (sums[(size_t) (k + around + 1)] - sums[(size_t) (k - around)]) / (2 * around + 1);
                    if (p > 4.0 * floor)
                        tonal[(size_t) pitchClass[(size_t) k]] += p + power[(size_t) k - 1] + power[(size_t) k + 1];
                }
            }
            if (total > 0.0)
                for (size_t c = 0; c < 12; ++c)
                    out[i][c] = (float) std::sqrt (tonal[c] / total);
        }
    });
    if (stopped.load())
        return {};
    return out;
}
} // namespace

HarmonyChanges harmonyChanges (const juce::AudioBuffer<float>& audio, double rate, const std::vector<double>& beats,
                               const std::atomic<bool>* cancel)
{
    HarmonyChanges out;
    const auto chroma = beatChroma (audio, rate, beats, cancel);
    if (chroma.size() < 8)
        return out;
    // The change at bar line b: the mean pitch classes of the four beats from b against the four before.
    int counts[3][4] = {};
    const auto middle = chroma.size() / 2;
    for (size_t b = 4; b + 4 <= chroma.size(); ++b)
    {
        double change = 0.0;
        for (size_t c = 0; c < 12; ++c)
        {
            double before = 0.0, after = 0.0;
            for (size_t k = 0; k < 4; ++k)
            {
                before += chroma[b - 4 + k][c];
                after += chroma[b + k][c];
            }
            change += (after - before) * (after - before) / 16.0;
        }
        auto& half = b < middle ? out.firstHalf : out.secondHalf;
        out.song[b % 4] += change;
        half[b % 4] += change;
        ++counts[0][b % 4];
        ++counts[b < middle ? 1 : 2][b % 4];
    }
    for (size_t q = 0; q < 4; ++q)
    {
        out.song[q] /= std::max (1, counts[0][q]);
        out.firstHalf[q] /= std::max (1, counts[1][q]);
        out.secondHalf[q] /= std::max (1, counts[2][q]);
    }
    return out;
}

int64_t chooseBarPhase (const HarmonyChanges& harmony, int64_t bassPhase)
{
    const auto top = [] (const std::array<double, 4>& h)
    {
        int64_t t = 0;
        for (int64_t q = 1; q < 4; ++q)
            if (h[(size_t) q] > h[(size_t) t])
                t = q;
        return t;
    };
    // Bar lines between steady chords change more than the lines a beat or two beside them, which cut
    // through a chord, in either half of the song. A harmony that hardly changes, changes as much on
    // the three (chords every half bar), or on another phase in one half, leaves the bar to the bass.
    const auto q = top (harmony.song);
    const auto h = harmony.song[(size_t) q];
    for (int64_t d = 1; d < 4; ++d)
        if (! (h >= 0.03 && h >= 1.3 * harmony.song[(size_t) ((q + d) % 4)]))
            return bassPhase;
    return top (harmony.firstHalf) == q && top (harmony.secondHalf) == q ? q : bassPhase;
}

BeatAnalysis analyseBeats (const juce::AudioBuffer<float>& audio, double rate, const std::atomic<bool>* cancel)
{
    BeatAnalysis result;
    result.songStart = findSongStart (audio, rate);
    if (audio.getNumSamples() < (int64_t) (4.0 * rate))
        return result;
    // Windows of a rate below a third of a hertz would never advance (nor can the envelope use it).
    if (! (3.0 * rate >= 1.0))
        return result;

    OnsetEnvelopes env;
    if (! computeOnsetEnvelope (audio, rate, env, cancel))
        return result;

    const auto fr = env.frameRate;
    const auto N = env.frameCount;
    const auto s0 = std::clamp ((int) (fr * result.songStart), 0, N - 1);
    const auto w = (int) (12.0 * fr), hop = (int) (3.0 * fr);

    // Tempo of overlapping 12 s windows from the song start on, estimated on threads of their own.
    std::vector<int> centres, starts, ends;
    if (w < N - s0)
    {
        for (int s = s0; s + w <= N; s += hop)
        {
            starts.push_back (s);
            ends.push_back (s + w);
            centres.push_back (s + w / 2);
        }
    }
    else
    {
        starts.push_back (s0);
        ends.push_back (N);
        centres.push_back ((s0 + N) / 2);
    }
    std::vector<double> T (starts.size(), 0.0);
    result.windowConfidences.assign (starts.size(), 0.0);
    std::atomic<bool> windowsCancelled { false };
    forEachRange ((int64_t) starts.size(), 4, [&] (int64_t from, int64_t to) {
        for (auto i = (size_t) from; i < (size_t) to; ++i)
        {
            if (cancelled (cancel))
            {
                windowsCancelled = true;
                return;
            }
            T[i] = estimateTempo (env, starts[i], ends[i], &result.windowConfidences[i]);
        }
    });
    if (windowsCancelled.load())
    {
        result.windowConfidences.clear();
        return result;
    }

    if (positives (T).empty())
        return result;

    // Bring single windows into the octave of the median tempo. A tempo that holds over neighbouring
    // windows is a tempo change and stays, unless it is that tempo's octave.
    const auto m = median (positives (T));
    const auto heldBefore = heldTempos (T);
    for (size_t i = 0; i < T.size(); ++i)
        if (T[i] > 0.0 && (! heldBefore[i] || within (T[i] * 0.5, m, 6.0) || within (T[i] * 2.0, m, 6.0)))
            T[i] = chooseTempoOctave (T[i], m);
    const auto G = result.globalTempo = median (positives (T));
    result.windowTempos = T;

    const auto windows = T.size();
    int pairs = 0, agreeing = 0;
    for (size_t i = 0; i + 1 < windows; ++i)
        if (T[i] > 0.0 && T[i + 1] > 0.0)
        {
            ++pairs;
            if (within (T[i + 1], T[i], 6.0))
                ++agreeing;
        }
    result.stability = pairs > 0 ? (float) agreeing / (float) pairs : 0.0f;
    result.medianConfidence = median (result.windowConfidences);

    // Only a confident tempo that is steady, or holds somewhere and steps or ramps between, gets beats.
    const auto steady = pairs > 0 && result.stability >= 0.7f;
    if (! (steady || tempoHoldsSomewhere (T)) || result.medianConfidence < 0.18)
        return result;

    // Clean-up: single windows off the global tempo are pulled back by a dotted or triplet relation, or
    // dropped; a tempo that holds, or one on the way between its neighbours, is kept.
    const auto held = heldTempos (T);
    std::vector<bool> kept (windows, false);
    for (size_t i = 0; i < windows; ++i)
        kept[i] = held[i] || betweenNeighbours (T, i);
    std::vector<double> corrected (windows, 0.0);
    std::vector<bool> unreliable (windows, false), good (windows, false);
    for (size_t i = 0; i < windows; ++i)
    {
        const auto t = T[i], c = result.windowConfidences[i];
        if (t <= 0.0 || c < 0.1)
            unreliable[i] = true;
        else if (within (t, G, 15.0) || kept[i])
            corrected[i] = t;
        else
        {
            unreliable[i] = true;
            for (auto f : { 0.75, 4.0 / 3.0, 2.0 / 3.0, 1.5 })
                if (within (t * f, G, 8.0))
                {
                    corrected[i] = t * f;
                    break;
                }
        }
        good[i] = corrected[i] > 0.0 && c >= 0.18;
    }

    // Tempo curve: good windows near their local median, the others interpolated between good ones.
    std::vector<double> S (windows, G);
    for (size_t i = 0; i < windows; ++i)
    {
        std::vector<double> local;
        const auto a = i >= 4 ? i - 4 : 0, b = std::min (windows - 1, i + 4);
        for (auto j = a; j <= b; ++j)
            if (good[j])
                local.push_back (corrected[j]);
        const auto r = local.empty() ? G : median (local);

        if (good[i])
        {
            S[i] = within (corrected[i], r, 8.0) || kept[i] ? corrected[i] : r;
            continue;
        }
        unreliable[i] = true;
        int before = -1, after = -1;
        for (auto j = (int) i - 1; j >= 0; --j)
            if (good[(size_t) j])
            {
                before = j;
                break;
            }
        for (auto j = i + 1; j < windows; ++j)
            if (good[j])
            {
                after = (int) j;
                break;
            }
        if (before >= 0 && after >= 0)
        {
            const auto x = (double) ((int) i - before) / (double) (after - before);
            S[i] = corrected[(size_t) before] + x * (corrected[(size_t) after] - corrected[(size_t) before]);
        }
        else if (before >= 0)
            S[i] = corrected[(size_t) before];
        else if (after >= 0)
            S[i] = corrected[(size_t) after];
        else
            S[i] = r;
    }

    // Rescue: a window that was not good keeps an octave, dotted or triplet reading of its own tempo
    // when its neighbours agree on one near the curve.
    std::vector<double> rescued (windows, 0.0);
    for (size_t i = 0; i < windows; ++i)
    {
        if (good[i] || T[i] <= 0.0)
            continue;
        double best = 0.0, distance = 0.0;
        for (auto f : { 1.0, 0.75, 4.0 / 3.0, 2.0 / 3.0, 1.5, 0.5, 2.0 })
        {
            const auto candidate = T[i] * f;
            const auto d = std::abs (std::log (candidate / S[i]));
            if (within (candidate, S[i], 6.0) && (best == 0.0 || d < distance))
            {
                best = candidate;
                distance = d;
            }
        }
        rescued[i] = best;
    }
    auto curve = S;
    for (size_t i = 0; i < windows; ++i)
    {
        if (good[i])
            continue;
        std::vector<double> near;
        const auto a = i >= 2 ? i - 2 : 0, b = std::min (windows - 1, i + 2);
        for (auto j = a; j <= b; ++j)
            if (rescued[j] > 0.0)
                near.push_back (rescued[j]);
        if (near.size() >= 2)
            curve[i] = median (near);
    }
    S = curve;

    // Beat period and tightness per frame from the curve.
    std::vector<double> period ((size_t) N), weight ((size_t) N);
    for (int f = 0; f < N; ++f)
    {
        double tempo;
        if (f <= centres.front())
            tempo = S.front();
        else if (f >= centres.back())
            tempo = S.back();
        else
        {
            const auto k = (size_t) (std::upper_bound (centres.begin(), centres.end(), f) - centres.begin());
            const auto x = (double) (f - centres[k - 1]) / (double) (centres[k] - centres[k - 1]);
            tempo = S[k - 1] + x * (S[k] - S[k - 1]);
        }
        period[(size_t) f] = fr * 60.0 / tempo;
        weight[(size_t) f] = unreliable[nearestCentre (centres, f)] ? 1500.0 : 250.0;
    }

    const auto& E = env.logFlux;
    double energy = 0.0;
    for (int f = s0; f < N; ++f)
        energy += (double) E[(size_t) f] * (double) E[(size_t) f];
    const auto R = std::sqrt (energy / (double) std::max (1, N - s0));
    if (! (R > 0.0))
        return result;

    // Dynamic-programming tracker: each beat's score is the best predecessor's score less a penalty for
    // leaving the local period, plus the onset strength; the song start begins the path.
    std::vector<double> logOf;
    const auto lnGap = [&] (int d)
    {
        if ((size_t) d >= logOf.size())
        {
            const auto old = logOf.size();
            logOf.resize ((size_t) d + 1);
            for (auto i = old; i < logOf.size(); ++i)
                logOf[i] = i > 0 ? std::log ((double) i) : 0.0;
        }
        return logOf[(size_t) d];
    };
    // The path from the song start (pulled there) or, with pull false, from wherever it scores best.
    bool wasCancelled = false;
    const auto track = [&] (bool pull)
    {
        std::vector<double> beats;
        std::vector<double> score ((size_t) N, 0.0);
        std::vector<int> back ((size_t) N, -1);
        for (int f = s0; f < N; ++f)
        {
            if (f % 1024 == 0 && cancelled (cancel))
            {
                wasCancelled = true;
                return std::vector<double>();
            }
            const auto p = period[(size_t) f];
            const auto lnP = std::log (p);
            const auto from = std::max (s0, f - (int) std::lround (2.0 * p));
            const auto to = f - (int) std::lround (p / 2.0);
            double best = 0.0;
            int bestJ = -1;
            for (auto j = from; j <= to; ++j)
            {
                const auto l = lnGap (f - j) - lnP;
                const auto value = score[(size_t) j] - weight[(size_t) f] * l * l;
                if (bestJ < 0 || value > best)
                {
                    best = value;
                    bestJ = j;
                }
            }
            const auto local = (double) E[(size_t) f] / R + (pull && f == s0 ? 1000.0 : 0.0);
            score[(size_t) f] = bestJ < 0 ? local : std::max (best, 0.0) + local;
            back[(size_t) f] = bestJ >= 0 && best > 0.0 ? bestJ : -1;
        }

        int end = N - 1;
        double endScore = -1e9;
        for (int f = std::max (s0, N - (int) std::lround (period[(size_t) N - 1])); f < N; ++f)
            if (score[(size_t) f] > endScore)
            {
                endScore = score[(size_t) f];
                end = f;
            }

        // Beat times from the path, each placed on the peak of its onset between frames.
        for (auto f = end; f >= 0; f = back[(size_t) f])
        {
            auto position = (double) f;
            if (f > 0 && f < N - 1)
            {
                const auto a = (double) E[(size_t) f - 1], b = (double) E[(size_t) f], c = (double) E[(size_t) f + 1];
                const auto curvature = a - 2.0 * b + c;
                if (a <= b && b >= c && curvature < 0.0)
                    position += std::clamp ((a - c) / (2.0 * curvature), -0.5, 0.5);
            }
            beats.push_back (position / fr + 0.01);
        }

        std::reverse (beats.begin(), beats.end());
        return beats;
    };

    auto beats = track (true);
    if (wasCancelled)
        return result;
    // A part louder on the off-beats than on the beats can lead the path onto it; the bass keeps to the
    // beats. A path pulled onto the song start's beat drifts onto such a part over its first beats, so
    // the path is tracked again without the pull, where it keeps to the off-beats from the start. A path
    // that keeps the song start's beat stays on it: the bass of dance music plays the off-beats.
    if (slipsOffItsFirstBeat (beats, period, fr) && moveOffBeatsToTheBass (beats, env.lowFlux, fr))
    {
        auto free = track (false);
        if (wasCancelled)
            return result;
        if (moveOffBeatsToTheBass (free, env.lowFlux, fr))
            beats = std::move (free);
    }
    if (beats.size() < 4)
        return result;

    BeatGrid grid;
    grid.beats = std::move (beats);
    grid.beatsPerBar = 4;
    grid.detected = true;
    const auto firstGood = std::find (good.begin(), good.end(), true);
    grid.startPeriod = 60.0 / (firstGood != good.end() ? corrected[(size_t) (firstGood - good.begin())] : S[0]);
    grid.update();
    // Bars start where the song starts, unless the bass marks another phase; chords that change on one
    // phase of the bar lines place the bars when a kick on the one and the three leaves the bass undecided.
    const auto start = songStartPhase (grid.beats, result.songStart);
    const auto bass = findBarOffset (grid.beats, env.lowFlux, fr, start);
    const auto harmony = harmonyChanges (audio, rate, grid.beats, cancel);
    if (cancelled (cancel))
        return result;
    grid.barOffset = chooseBarPhase (harmony, bass);
    result.grid = std::move (grid);
    return result;
}
} // namespace ks
