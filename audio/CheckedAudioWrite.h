#pragma once

#include <functional>

#include <juce_audio_formats/juce_audio_formats.h>

namespace ks
{
// Writes every sample of the buffer to the file (replacing one of that name) through a writer of the given format at 24 bits, and
// succeeds only when the whole file reached the disk: every write, the writer's closing header or
// stream-info rewrite and the last flush are checked, and the file's size must match what was written.
// The file is left as it is on failure; the caller deletes it. A stop that returns true, asked between
// blocks, ends the write early as a failure.
bool writeAudioCompletely (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio,
                           double rate, int qualityOptionIndex, const std::function<bool()>& stop = {});
} // namespace ks
