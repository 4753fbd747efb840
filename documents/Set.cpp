/*
 * Holds the logic of a set: its XML form, the order of its songs, and the timing of the whole run.
 * Each song is stored as one element that carries the practice settings together with the set's
 * own attributes. Timing builds up from the tempo at the song's start, through the count-in and
 * the song's duration, to sums over the list that include the pauses. Grid positions and lengths
 * are in song time and are converted by the speed.
 */
#include "documents/Set.h"

#include "documents/DocumentXml.h"
#include "platform/TextBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ks
{
using namespace DocumentXml;

namespace
{
constexpr int maxNameLength = 256;
constexpr int maxNameBytes = 1024;

// Songs load for at most 30 minutes; a day is far beyond any file a set can hold.
constexpr double maxSongLength = 24.0 * 3600.0;

// The fallback is returned unclamped so that -1 can pass as "use the set's pause". A stored "-5"
// is clamped to 0 instead, and "90" to 60.
int readPause (const juce::XmlElement& e, const juce::String& name, int missing)
{
    if (! e.hasAttribute (name))
        return missing;
    return std::clamp (readInt (e, name, missing), 0, 60);
}
} // namespace

// Takes the tempo one second past the start. A start not found yet (-1) counts as 0, so the grid
// is asked at 1 s. Without at least two beats the result is 0, meaning no tempo.
double SetSong::tempoAtStart() const
{
    const auto& grid = settings.grid;
    if (grid == nullptr || grid->beats.size() < 2)
        return 0.0;
    return grid->getBpmAt (std::max (settings.songStart, 0.0) + 1.0);
}

double SetSong::playbackTempoAtStart() const { return tempoAtStart() * settings.speed; }

double SetSong::countInSeconds() const
{
    const auto tempo = playbackTempoAtStart();
    // Written as a negated comparison so that a NaN tempo is turned away as well as 0.
    if (! settings.countInOn || settings.grid == nullptr || settings.grid->beats.size() < 2 || ! (tempo > 0.0))
        return 0.0;
    // A grid of absurdly distant beats would give an endless count-in.
    const auto seconds = settings.grid->beatsPerBar * settings.countInBars * 60.0 / tempo;
    // Two bars of four beats at 120 bpm give 4 * 2 * 60 / 120 = 4 s.
    return std::isfinite (seconds) ? seconds : 0.0;
}

double SetSong::duration() const
{
    // The count-in is already in playback time, so only the song part is divided: 200 s long,
    // starting at 20 s, at speed 0.5 gives 360 s. An unmeasured length of 0 leaves just the
    // count-in.
    return countInSeconds() + std::max (0.0, length - std::max (settings.songStart, 0.0)) / settings.speed;
}

std::unique_ptr<juce::XmlElement> Set::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("KESTROLINSET");
    root->setAttribute ("version", "1");
    root->setAttribute ("name", name);
    root->setAttribute ("pause", pause);

    for (const auto& song : songs)
    {
        auto* element = root->createNewChildElement ("SONG");
        song.settings.writeToXml (*element);
        element->setAttribute ("length", song.length);
        if (song.stopAfter)
            element->setAttribute ("stopAfter", "1");
        // Negative means the set's pause and is left out, since readPause would turn a stored -1
        // into 0.
        if (song.pauseAfter >= 0)
            element->setAttribute ("pauseAfter", song.pauseAfter);
        if (song.sound.isNotEmpty())
            element->setAttribute ("sound", song.sound);
    }
    return root;
}

std::optional<Set> Set::fromXml (const juce::XmlElement& root)
{
    if (! hasTag (root, "KESTROLINSET"))
        return {};

    Set set;
    // Names are cut to what the screen can show; a sound name longer than any project's names none.
    set.name = Platform::firstCharacters (root.getStringAttribute ("name"), maxNameLength);
    set.pause = readPause (root, "pause", 2);

    for (auto* element : root.getChildIterator())
    {
        if (! hasTag (*element, "SONG"))
            continue;
        SetSong song;
        song.settings = PlaybackSettings::fromXml (*element);
        // Overrides what fromXml has just read, so a song loaded from a set does not loop.
        song.settings.loop = false;
        // A length that no song file can have counts as not measured yet, so it is measured again.
        song.length = readFiniteDouble (*element, "length", 0.0);
        if (! (song.length >= 0.0 && song.length <= maxSongLength))
            song.length = 0.0;
        song.stopAfter = element->getBoolAttribute ("stopAfter", false);
        song.pauseAfter = readPause (*element, "pauseAfter", -1);
        if (const auto sound = element->getStringAttribute ("sound"); std::strlen (sound.toRawUTF8()) <= (size_t) maxNameBytes)
            song.sound = sound;
        set.songs.push_back (std::move (song));
    }
    return set;
}

bool Set::writeToFile (const juce::File& file) const
{
    return DocumentXml::writeFile (*toXml(), file);
}

// The target is the song's final index, because it is inserted after the removal: moving 0 to 2 in
// A, B, C gives B, C, A. Indices outside the list change nothing.
void Set::moveSong (int from, int to)
{
    const auto count = (int) songs.size();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    auto song = std::move (songs[(size_t) from]);
    songs.erase (songs.begin() + from);
    songs.insert (songs.begin() + to, std::move (song));
}

// The last song has no pause after it, and neither has an index outside the list. A song's own 0
// counts as a real pause length, not as unset.
int Set::pauseAfter (int index) const
{
    if (index < 0 || index >= (int) songs.size() - 1)
        return 0;
    const auto own = songs[(size_t) index].pauseAfter;
    return own < 0 ? pause : own;
}

// Counts the pause after each song too, so the result is the moment the song at index count
// starts. Songs of 100 s and 200 s with a 2 s pause give 102 for one and 302 for two.
double Set::durationOfFirst (int count) const
{
    double total = 0.0;
    const auto n = std::min (count, (int) songs.size());
    for (int i = 0; i < n; ++i)
        total += songs[(size_t) i].duration() + pauseAfter (i);
    return total;
}

double Set::totalDuration() const { return durationOfFirst ((int) songs.size()); }

std::optional<Set> readSetFile (const juce::File& file)
{
    const auto root = DocumentXml::parseFile (file);
    if (root == nullptr)
        return {};

    auto set = Set::fromXml (*root);
    // Filled in here because only the file reader knows the file's name.
    if (set.has_value() && set->name.isEmpty())
        set->name = file.getFileNameWithoutExtension();
    return set;
}
} // namespace ks
