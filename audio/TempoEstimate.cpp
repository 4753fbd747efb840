#include "audio/TempoEstimate.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
constexpr double slowest = 60.0, fastest = 220.0;
// A slow blues or a ballad can count below the candidates' range; the halving reaches it, down to
// the slowest tempo whose two periods the autocorrelation still spans.
constexpr double slowestHalved = 50.0;

// The phase in 0, 0.5, 1, ... below the period with the strongest comb on the envelope (first in ties).
std::pair<double, double> strongestHalfStepPhase (const std::vector<float>& e, double period, int s, int end)
{
    double bestPhase = 0.0, best = -1.0;
    for (int64_t k = 0;; ++k)
    {
        const auto phase = 0.5 * (double) k;
        if (phase >= period)
            break;
        const auto score = combScore (e, period, s + phase, end);
        if (k == 0 || score > best)
        {
            best = score;
            bestPhase = phase;
        }
    }
    return { bestPhase, best };
}
} // namespace

double estimateTempo (const OnsetEnvelopes& env, int s, int end, double* confidence)
{
    if (confidence != nullptr)
        *confidence = 0.0;

    const auto fr = env.frameRate;
    const auto& e = env.logFlux;
    s = std::max (0, s);
    end = std::min (end, (int) e.size());
    const auto len = end - s;
    if (len < (int) (4.0 * fr))
        return 0.0;

    double mean = 0.0;
    for (int i = s; i < end; ++i)
        mean += e[(size_t) i];
    mean /= (double) len;
    if (mean <= 1e-9)
        return 0.0;

    // Autocorrelation over lags up to a little past two periods of the slowest tempo (50 BPM).
    const auto maxLag = std::min (2 * (int) std::ceil (fr * 60.0 / 50.0) + 2, len - 1);
    std::vector<double> ac ((size_t) maxLag + 1, 0.0);
    const auto* w = e.data() + s;
    for (int lag = 1; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = lag; i < len; ++i)
            sum += (double) w[i] * (double) w[i - lag];
        ac[(size_t) lag] = sum / (double) (len - lag);
    }
    const auto A = [&] (double x)
    {
        const auto i = (int) x;
        if (i < 1 || i + 1 > maxLag)
            return 0.0;
        return ac[(size_t) i] + (x - i) * (ac[(size_t) i + 1] - ac[(size_t) i]);
    };

    // The best-scoring candidate, weighted towards 120 BPM on a log scale; the slowest in ties.
    double tempo = slowest, bestScore = -1.0;
    for (int k = 0; k <= 640; ++k)
    {
        const auto bpm = slowest + 0.25 * k;
        const auto lag = fr * 60.0 / bpm;
        const auto octaves = std::log2 (bpm / 120.0);
        const auto score = (A (lag) + 0.5 * A (2.0 * lag)) * std::exp (-0.5 * octaves * octaves);
        if (k == 0 || score > bestScore)
        {
            bestScore = score;
            tempo = bpm;
        }
    }

    // A lattice at 4/3 of the period meets the period's own beats only once in three points; when it
    // still carries nearly the onsets of the period's lattice, and the onsets recur at 4/3 of the period
    // nearly as surely as at twice it, the period is not a level of the metre but a dotted grouping
    // across it (the 3-3-2 of a clave, a tresillo or a pumping synth pairs onsets a dotted quarter
    // apart). The 4/3 period then is a level of the metre: the beat or two of them, which the doubling
    // below tells apart. A window whose tempo moves smears every lattice alike, but not the recurrence.
    const auto lattice = [&] (double bpm)
    {
        const auto period = fr * 60.0 / bpm;
        double best = 0.0;
        for (int phase = 0; phase < period; ++phase)
            best = std::max (best, combScore (e, period, s + phase, end));
        return best;
    };
    const auto lag = fr * 60.0 / tempo;
    if (tempo * 0.75 >= slowest && lattice (tempo * 0.75) >= 0.95 * lattice (tempo)
        && A (lag * 4.0 / 3.0) >= 0.8 * A (lag * 2.0))
        tempo *= 0.75;

    // Halve while the beats of the slower tempo stand out from the ones halfway between them.
    while (tempo / 2.0 >= slowestHalved)
    {
        const auto period = fr * 60.0 / (tempo / 2.0);
        const auto [phase, on] = strongestHalfStepPhase (env.flux, period, s, end);
        if (on <= 0.0)
            break;
        const auto off = combScore (env.flux, period, s + phase + period / 2.0, end);
        if (off / on >= 0.3)
            break;
        tempo /= 2.0;
    }

    // Double while the halfway points carry onsets of their own, at least half as strong as the beats'.
    // Weaker ones are a busy part between the beats (ghost notes, eighths of a shaker or a bass), and
    // between that and the halving's bound the candidate search's own choice stands.
    while (tempo * 2.0 <= fastest)
    {
        const auto period = fr * 60.0 / tempo;
        const auto [phase, on] = strongestHalfStepPhase (env.flux, period, s, end);
        if (! (on > 0.0))
        {
            tempo *= 2.0;
            continue;
        }
        const auto off = combScore (env.flux, period, s + phase + period / 2.0, end) / on;
        // A bass alike on the beats and halfway between them plays eighths under the beat (a rock
        // eight-beat, a line in eighths): the faster pulse is its subdivision, not the beat. (Which of the
        // two lattices the strongest phase found is does not matter here: in a fast two-feel the snare
        // can outweigh the kick and the bass.) A bass it is when the low band carries more of the onsets
        // than noise puts there, under 1 % (its bins are that share of the bins below 8 kHz): clicks or
        // a shaker alike on both lattices leave the choice to the onsets.
        const auto bassOn = combScore (env.lowFlux, period, s + phase, end);
        const auto bassOff = combScore (env.lowFlux, period, s + phase + period / 2.0, end);
        const auto bassLess = std::min (bassOn, bassOff), bassMore = std::max (bassOn, bassOff);
        if (bassMore > 0.015 * on && bassLess >= 0.85 * bassMore)
            break;
        // A bass line that plays on the beats and halfway between them, twice as much between (a line
        // under off-beat chops, as in ska), marks those points as beats of their own, however light the
        // rest is there. A bass that all but keeps off the beats (under a quarter of it there, what other
        // sounds leave in its band) is the beat under off-beat stabs, at this tempo.
        const auto bassBetween = bassMore > 0.015 * on && bassOff >= 2.0 * bassOn && bassOn >= 0.25 * bassOff;
        if (off < 0.5 && ! bassBetween)
            break;
        tempo *= 2.0;
    }

    if (confidence != nullptr)
    {
        const auto a = (int) (fr * 60.0 / fastest);
        double m = 0.0;
        if (a <= maxLag)
        {
            for (int lag = a; lag <= maxLag; ++lag)
                m += ac[(size_t) lag];
            m /= (double) std::max (1, maxLag - a + 1);
        }
        double energy = 0.0;
        for (int i = 0; i < len; ++i)
            energy += (double) w[i] * (double) w[i];
        energy /= (double) len;
        const auto c = A (fr * 60.0 / tempo);
        *confidence = energy > m ? (c - m) / (energy - m) : 0.0;
    }

    // Refine within +-3 % in steps of 0.05 BPM on the best-phased comb of the log flux.
    const auto from = 0.97 * tempo, to = 1.03 * tempo;
    double refined = from, refinedScore = -1.0;
    for (int64_t k = 0;; ++k)
    {
        const auto bpm = from + 0.05 * (double) k;
        if (bpm > to + 1e-9)
            break;
        const auto period = fr * 60.0 / bpm;
        double score = 0.0;
        for (int phase = 0; phase < period; ++phase)
            score = std::max (score, combScore (e, period, s + phase, end));
        if (k == 0 || score > refinedScore)
        {
            refinedScore = score;
            refined = bpm;
        }
    }
    return refined;
}
} // namespace ks
