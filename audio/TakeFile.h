#pragma once

#include <functional>

#include "audio/TakeRef.h"
#include "audio/TakeSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ks
{
// Writes the audio as 24-bit FLAC to target + ".part" and then moves it onto the target, so the previous
// take file stays whole until the new one is complete. False on any failure, including a stream that
// could not be finished (a full disk at the last flush).
bool writeTakeFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate);
bool writeTakeFile (const juce::File& target, const TakeSnapshot& snapshot, double rate);

// Writes the take as 24-bit FLAC straight into the file (replacing one of that name), for a caller that writes
// to a temporary of its own and renames it into place. False on any failure; the file is then left to the caller.
// A stop that returns true, asked between blocks, ends the write early as a failure.
bool writeTakeFileInto (const juce::File& file, const TakeSnapshot& snapshot, double rate,
                        const std::function<bool()>& stop = {});

TakeRef makeTakeInfo (const TakeSnapshot& snapshot, double rate, const juce::String& fileName);

// The take at another rate (its audio interpolated, its offset and ranges scaled), fitted to a song of
// songLength samples there; empty when the take does not belong to a song of that length.
std::optional<TakeSnapshot> convertTakeRate (const TakeSnapshot& take, double fromRate, double toRate, int64_t songLength);

// Reads the take file the record's path names, converted to the current rate and fitted to a song of
// songLength samples; empty when the file is missing, unreadable, wrongly shaped or belongs to another
// song. A file longer than the record says is refused before anything is decoded. A stop that returns
// true, asked between blocks, ends the read early with nothing.
std::optional<TakeSnapshot> readTakeFile (const TakeRef& take, double sampleRate, int64_t songLength,
                                          const std::function<bool()>& stop = {});

// The TAKE child of a song's playback settings. The writer adds it only for a usable record; the reader
// uses the parent's first TAKE child and accepts it only as a whole.
void writeTakeElement (juce::XmlElement& parent, const TakeRef& take);
std::optional<TakeRef> readTakeElement (const juce::XmlElement& parent);
} // namespace ks
