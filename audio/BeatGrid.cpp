/*
 * Converts between seconds and beat indices over a list of beat times that need not be evenly
 * spaced, and counts bars on top of that. update() derives from the list the periods that extend
 * the grid past both ends, so it has to run whenever the beat times change; the methods that build
 * a grid with other times end with it. timeOfBeat() and beatAt() are each other's inverse, and bar
 * questions turn a time into an index first, then count from barOffset, the index of a beat that
 * starts a bar.
 */
#include "audio/BeatGrid.h"

#include <charconv>
#include <string>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ks
{
namespace
{

// No grid may ask for more beats than this (about 58 hours at 300 BPM), whatever its arguments.
constexpr size_t maxConstantBeats = 1u << 20;
} // namespace

// Strictly increasing times matter because beatAt() searches the list as sorted and divides by the
// gap between neighbours.
bool BeatGrid::beatsAreUsable (const std::vector<double>& list) noexcept
{
    if (list.size() < 2)
        return false;
    for (size_t i = 0; i < list.size(); ++i)
    {
        if (! std::isfinite (list[i]))
            return false;
        if (i > 0 && ! (list[i] > list[i - 1]))
            return false;
    }
    return true;
}

// With fewer than two beats only the tempo range is cleared; both periods keep the values they
// had.
void BeatGrid::update()
{
    beatsPerBar = std::clamp (beatsPerBar, 2, 12);
    const auto n = (int64_t) beats.size();
    if (n < 2)
    {
        tempoMin = tempoMax = 0.0;
        return;
    }
    // Averages over 8 beat intervals, or over as many as there are: 3 beats give 2.
    const auto c = std::min<int64_t> (8, n - 1);
    const auto& t = beats;
    periodBefore = startPeriod > 0.0 ? startPeriod : (t[(size_t) c] - t[0]) / (double) c;
    periodAfter = (t[(size_t) (n - 1)] - t[(size_t) (n - 1 - c)]) / (double) c;

    // Windows overlap by half. The one at j = 0 exists for every n >= 2, so lo and hi are always
    // set. 20 beats give windows starting at 0, 4 and 8.
    const auto step = std::max<int64_t> (1, c / 2);
    double lo = 1.0e9, hi = 0.0;
    for (int64_t j = 0; j + c < n; j += step)
    {
        const auto tempo = 60.0 * (double) c / (t[(size_t) (j + c)] - t[(size_t) j]);
        lo = std::min (lo, tempo);
        hi = std::max (hi, tempo);
    }
    tempoMin = lo;
    tempoMax = hi;
}

BeatGrid BeatGrid::makeConstant (double bpm, double anchor, double lengthSeconds, int beatsPerBarIn)
{
    BeatGrid g;
    g.beatsPerBar = beatsPerBarIn;
    // Set here because update() leaves the periods alone when the grid ends up with fewer than two
    // beats.
    g.periodBefore = g.periodAfter = 0.5;

    // A typed tempo or a stored length may be anything: without finite values there is no grid.
    if (! std::isfinite (bpm) || ! std::isfinite (anchor) || ! std::isfinite (lengthSeconds))
    {
        g.update();
        return g;
    }

    // The floor of 20 BPM also keeps the period positive and finite for a zero or negative tempo.
    const auto p = 60.0 / std::max (bpm, 20.0);
    // Whole periods that fit before the anchor, so that the first beat lands in the first period
    // after 0. At 120 BPM with anchor 1.3, p is 0.5 and d is 2: beats start at 0.3, and barOffset
    // 2 makes the anchor a bar start.
    const auto d = std::floor (anchor / p);
    for (double k = -d;; k += 1.0)
    {
        const auto t = anchor + k * p;
        if (! (t <= lengthSeconds + p) || g.beats.size() >= maxConstantBeats)
            break;
        g.beats.push_back (t);
    }
    g.barOffset = toIndex (d);
    g.update();
    return g;
}

BeatGrid BeatGrid::scaled (double factor) const
{
    auto g = *this;
    for (auto& b : g.beats)
        b *= factor;
    if (g.startPeriod > 0.0)
        g.startPeriod *= factor;
    g.update();
    return g;
}

BeatGrid BeatGrid::halfTempo() const
{
    auto g = *this;
    // Keeps the beats with the parity of barOffset, so the bar start survives. With barOffset 3,
    // beats 1, 3, 5 stay and the new offset is 1, which is old beat 3.
    const auto q = positiveMod (barOffset, 2);
    g.beats.clear();
    for (size_t i = 0; i < beats.size(); ++i)
        if ((int64_t) (i % 2) == q)
            g.beats.push_back (beats[i]);
    g.barOffset = (barOffset - q) / 2;
    g.barShift = barShift / 2;
    g.startPeriod = startPeriod * 2.0;
    g.update();
    return g;
}

// Old beat i becomes 2i, with midpoints between, so n beats become 2n - 1.
BeatGrid BeatGrid::doubleTempo() const
{
    auto g = *this;
    g.beats.clear();
    for (size_t i = 0; i < beats.size(); ++i)
    {
        g.beats.push_back (beats[i]);
        if (i + 1 < beats.size())
            g.beats.push_back ((beats[i] + beats[i + 1]) * 0.5);
    }
    g.barOffset = barOffset * 2;
    g.barShift = barShift * 2;
    g.startPeriod = startPeriod * 0.5;
    g.update();
    return g;
}

// Only the bar count moves; the times stay, so update() is not needed.
BeatGrid BeatGrid::shifted (int64_t n) const
{
    auto g = *this;
    g.barOffset += n;
    g.barShift += n;
    return g;
}

std::vector<double> BeatGrid::parseBeats (const juce::String& text)
{
    // One pass over the text; a list longer than any song's beats is damage and gives no beats.
    constexpr size_t maxBeats = 1u << 20;
    std::vector<double> result;
    const auto utf8 = text.toStdString();
    size_t at = 0;
    while (at < utf8.size())
    {
        if (utf8[at] == ' ')
        {
            ++at;
            continue;
        }
        auto end = utf8.find (' ', at);
        if (end == std::string::npos)
            end = utf8.size();
        if (result.size() >= maxBeats)
            return {};
        result.push_back (juce::String::fromUTF8 (utf8.data() + at, (int) (end - at)).getDoubleValue());
        at = end;
    }
    return result;
}

double BeatGrid::timeOfBeat (int64_t i) const noexcept
{
    const auto n = (int64_t) beats.size();
    if (n == 0)
        return 0.0;
    if (i < 0)
        return beats[0] + (double) i * periodBefore;
    if (i < n)
        return beats[(size_t) i];
    return beats[(size_t) (n - 1)] + (double) (i - n + 1) * periodAfter;
}

double BeatGrid::beatAt (double x) const noexcept
{
    const auto n = beats.size();
    if (n < 2)
        return 0.0;
    if (x < beats[0])
        return (x - beats[0]) / periodBefore;
    // Takes the last beat itself too, as it has no following beat to interpolate towards.
    if (x >= beats[n - 1])
        return (double) (n - 1) + (x - beats[n - 1]) / periodAfter;
    // k is the first beat after x. For beats 1.0, 1.5, 2.1 and x = 1.8, k is 2 and the result 1 +
    // 0.3 / 0.6 = 1.5.
    const auto k = (size_t) (std::upper_bound (beats.begin(), beats.end(), x) - beats.begin());
    return (double) (k - 1) + (x - beats[k - 1]) / (beats[k] - beats[k - 1]);
}

int64_t BeatGrid::nearestBeat (double x) const noexcept
{
    const auto a = beatAt (x);
    // The clamp keeps the rounded value within what int64_t can hold.
    return std::isfinite (a) ? (int64_t) std::llrint (std::clamp (a, -9.0e15, 9.0e15)) : toIndex (a);
}

int64_t BeatGrid::floorBeat (double x) const noexcept
{
    // The small margin keeps a time that rounding left just short of a beat from falling to the
    // one before.
    return toIndex (std::floor (beatAt (x) + 1e-9));
}

bool BeatGrid::isDownbeat (int64_t i) const noexcept
{
    const int64_t b = std::max (1, beatsPerBar);
    return positiveMod (i - barOffset, b) == 0;
}

int64_t BeatGrid::nextDownbeat (double x) const noexcept
{
    // The first bar-starting index at or after ceil(beatAt(x)), found without stepping.
    const auto i = toIndex (std::ceil (beatAt (x) - 1e-9));
    const int64_t b = std::max (1, beatsPerBar);
    // With i = 5, barOffset 2 and 4 beats per bar, 1 is added, giving 6.
    return i + positiveMod (barOffset - i, b);
}

double BeatGrid::getBpmAt (double x) const noexcept
{
    if (beats.size() < 2)
        return 0.0;
    const auto i = floorBeat (x);
    const auto a = timeOfBeat (i - 4);
    const auto b = timeOfBeat (i + 4);
    // Eight beats times 60 seconds is 480; near the ends the outer beats come from the extended
    // periods.
    return a < b ? 480.0 / (b - a) : 0.0;
}

juce::String BeatGrid::beatsToText() const
{
    // Four decimals as juce::String (double, 4) writes them, without its stream: a long grid is written
    // with every set change.
    std::string text;
    text.reserve (beats.size() * 12);
    char buffer[64];
    for (size_t i = 0; i < beats.size(); ++i)
    {
        if (i > 0)
            text += ' ';
        const auto r = std::to_chars (buffer, buffer + sizeof (buffer), beats[i], std::chars_format::fixed, 4);
        if (r.ec == std::errc())
            text.append (buffer, r.ptr);
        else
            text += juce::String (beats[i], 4).toStdString();
    }
    return juce::String (text);
}

juce::String BeatGrid::describeStart (double songStart) const
{
    if (beats.size() < 2)
        return "no tempo yet";
    const auto k = nearestBeat (songStart);
    const int64_t b = beatsPerBar < 2 ? 1 : beatsPerBar;
    const auto c = positiveMod (k - barOffset, b);
    if (c == 0)
        return "the song starts on the 1";
    return "pick-up: starts on beat " + juce::String (c + 1);
}

int BeatGrid::getDisplayShift() const noexcept
{
    const int64_t b = beatsPerBar < 2 ? 1 : beatsPerBar;
    auto c = positiveMod (barShift, b);
    // Shows the shorter way round the bar: in 4, a shift of 3 reads as -1, while 2 and -2 both
    // read as 2.
    if (c > b / 2)
        c -= b;
    return (int) c;
}

juce::String BeatGrid::describeShift() const
{
    const auto c = getDisplayShift();
    if (c == 0)
        return {};
    return "moved " + juce::String (std::abs (c)) + (std::abs (c) == 1 ? " beat " : " beats ")
           + (c > 0 ? "later" : "earlier");
}

int64_t BeatGrid::getBarNumber (int64_t d, double songStart) const noexcept
{
    // A downbeat up to 0.08 s before the song start still counts as bar 1.
    const auto first = nextDownbeat (songStart - 0.08);
    const auto k = d - first;
    if (beatsPerBar < 2)
        return k + 1; // one beat per bar: the first downbeat is bar 1, the beat before it 0
    const int64_t c = beatsPerBar;
    if (k + 1 >= 0)
        return (k + 1) / c + 1;
    // Integer division truncates towards zero, so bars before the first need their own formula:
    // with c = 4, k = -4 gives bar 0 and k = -8 gives -1.
    return 1 - (c - k - 2) / c;
}

BarPosition BeatGrid::getBarPosition (double t, double songStart) const noexcept
{
    const auto a = beatAt (t);
    const auto f = toIndex (std::floor (a + 1e-6));
    const int64_t b = beatsPerBar < 2 ? 1 : beatsPerBar;
    const auto k = positiveMod (f - barOffset, b);
    BarPosition pos;
    // f - k is the downbeat of the bar holding t: for f = 7, barOffset 2 and 4 beats per bar, k is
    // 1, the downbeat 6 and the beat 2.
    pos.bar = getBarNumber (f - k, songStart);
    pos.beat = k + 1;
    // The margin in f can put it just above a, hence the floor at 0.
    pos.fraction = std::isfinite (a) ? std::max (0.0, a - (double) f) : 0.0;
    return pos;
}
} // namespace ks
