/*
 * Turns a song's practice settings into XML attributes and back. Reading starts from a
 * default-constructed object and overwrites fields one by one, clamping most numbers, so a damaged
 * attribute costs only its own value. The beat grid travels as a BEATS child and is built
 * completely before it is shared as const. Two generations of the format are read, told apart by
 * which attributes are present, but only the newer one is written.
 */
#include "documents/PlaybackSettings.h"

#include "audio/TakeFile.h"

#include "documents/DocumentXml.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace ks
{
namespace
{
using namespace DocumentXml;

// Bar offsets beyond this cannot come from a real song and would overflow the grid's index arithmetic.
constexpr int64_t maxBarOffset = int64_t (1) << 40;

// Gives null for an unusable beat list, which leaves the settings without a grid, as if none had
// been stored.
std::shared_ptr<const BeatGrid> readGrid (const juce::XmlElement& beats)
{
    BeatGrid grid;
    grid.beats = BeatGrid::parseBeats (beats.getAllSubText());
    // A damaged list (not finite, not strictly ascending) gives no grid at all rather than a wrong one.
    if (! BeatGrid::beatsAreUsable (grid.beats))
        return {};

    grid.barOffset = std::clamp (readInt64 (beats, "barOffset", 0), -maxBarOffset, maxBarOffset);
    grid.barShift = std::clamp (readInt64 (beats, "barShift", 0), -maxBarOffset, maxBarOffset);
    grid.beatsPerBar = readInt (beats, "beatsPerBar", 4);
    grid.detected = beats.getBoolAttribute ("detected", false);
    grid.startPeriod = std::max (0.0, readFiniteDouble (beats, "startPeriod", 0.0));
    // Runs after every stored field is set and before the grid becomes const, since nothing can be
    // refreshed in it afterwards.
    grid.update();
    return std::make_shared<const BeatGrid> (std::move (grid));
}

void writeGrid (juce::XmlElement& parent, const BeatGrid& grid)
{
    auto* beats = parent.createNewChildElement ("BEATS");
    beats->setAttribute ("barOffset", juce::String (grid.barOffset));
    // Left out at 0 because the reader falls back to 0; startPeriod below follows the same rule.
    if (grid.barShift != 0)
        beats->setAttribute ("barShift", juce::String (grid.barShift));
    beats->setAttribute ("beatsPerBar", grid.beatsPerBar);
    beats->setAttribute ("detected", grid.detected ? "1" : "0");
    if (grid.startPeriod > 0.0)
        beats->setAttribute ("startPeriod", grid.startPeriod);
    beats->addTextElement (grid.beatsToText());
}

// Clamps as a double before narrowing, so a huge stored number meets the limit first and cannot
// overflow the float.
float readLevel (const juce::XmlElement& e, const juce::String& name, float fallback, float low, float high)
{
    return (float) std::clamp (readFiniteDouble (e, name, fallback), (double) low, (double) high);
}
} // namespace

PlaybackSettings PlaybackSettings::fromXml (const juce::XmlElement& e)
{
    PlaybackSettings s;

    // A path longer than the system takes names no file.
    if (const auto path = e.getStringAttribute ("file"); juce::File::isAbsolutePath (path) && std::strlen (path.toRawUTF8()) < PATH_MAX)
        s.file = juce::File (path);
    s.loop = e.getBoolAttribute ("loop", false);
    s.loopStart = readFiniteDouble (e, "loopStart", 0.0);
    s.loopEnd = readFiniteDouble (e, "loopEnd", 0.0);
    s.songStart = readFiniteDouble (e, "songStart", -1.0);

    // The presence of BEATS decides, not its quality: with a damaged list the grid stays null and
    // bpm and downbeat keep their 0.
    if (const auto* beats = firstChildTagged (e, "BEATS"))
    {
        s.grid = readGrid (*beats);
    }
    else
    {
        s.bpm = readFiniteDouble (e, "bpm", 0.0);
        s.downbeat = readFiniteDouble (e, "downbeat", 0.0);
    }

    // This attribute marks the newer format. Without it the older countIn and loopGap are
    // translated into the same fields.
    if (e.hasAttribute ("countInBars"))
    {
        s.countInOn = e.getBoolAttribute ("countInOn", true);
        s.countInBars = std::clamp (readInt (e, "countInBars", 1), 1, 2);
        s.midSong = std::clamp (readInt (e, "midSong", 0), 0, 2);
        s.loopRestart = std::clamp (readInt (e, "loopRestart", 0), 0, 2);
        s.loopPause = readLevel (e, "loopPause", 2.0f, 0.0f, 60.0f);
    }
    else
    {
        if (e.hasAttribute ("countIn"))
        {
            // The old value held both the switch and the bar count: 4 gives on with 2 bars, 0
            // gives off with 1 bar.
            const auto n = readInt (e, "countIn", 0);
            s.countInOn = n > 0;
            s.countInBars = n <= 0 ? 1 : std::min (n, 2);
        }
        const auto gap = readFiniteDouble (e, "loopGap", 0.0);
        // Needs countInOn settled above. A gap of 3 s becomes a count-in restart (1) when the
        // count-in is on, otherwise a pause (2); either way loopPause is 3. No gap gives 0 and the
        // default 2 s.
        s.loopRestart = gap <= 0.0 ? 0 : (s.countInOn ? 1 : 2);
        s.loopPause = gap > 0.0 ? (float) std::min (gap, 60.0) : 2.0f;
    }

    s.preRoll = readLevel (e, "preRoll", 0.0f, 0.0f, 4.0f);
    s.click = readLevel (e, "click", 0.6f, 0.0f, 1.0f);
    s.returnOnStop = e.getBoolAttribute ("returnOnStop", true);
    s.position = readFiniteDouble (e, "position", 0.0);
    s.speed = std::clamp (readFiniteDouble (e, "speed", 1.0), 0.5, 1.5);
    s.pitch = std::clamp (readFiniteDouble (e, "pitch", 0.0), -12.5, 12.5);

    s.take = readTakeElement (e);
    return s;
}

void PlaybackSettings::writeToXml (juce::XmlElement& e) const
{
    e.setAttribute ("file", file.getFullPathName());
    e.setAttribute ("loop", loop ? "1" : "0");
    e.setAttribute ("loopStart", loopStart);
    e.setAttribute ("loopEnd", loopEnd);
    // A negative start means not found; leaving it out makes the reader fall back to -1.
    if (songStart >= 0.0)
        e.setAttribute ("songStart", songStart);
    e.setAttribute ("countInOn", countInOn ? "1" : "0");
    e.setAttribute ("countInBars", countInBars);
    e.setAttribute ("midSong", midSong);
    e.setAttribute ("loopRestart", loopRestart);
    e.setAttribute ("loopPause", (double) loopPause);
    e.setAttribute ("preRoll", (double) preRoll);
    e.setAttribute ("click", (double) click);
    e.setAttribute ("returnOnStop", returnOnStop ? "1" : "0");
    e.setAttribute ("position", position);
    if (std::abs (speed - 1.0) > 0.000001)
        e.setAttribute ("speed", speed);
    if (std::abs (pitch) > 0.000001)
        e.setAttribute ("pitch", pitch);

    // A grid with fewer than two beats is not stored, so it reads back as no grid.
    if (grid != nullptr && grid->beats.size() >= 2)
        writeGrid (e, *grid);
    if (take.has_value())
        writeTakeElement (e, *take);
}
} // namespace ks
