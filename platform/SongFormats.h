#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace ks
{
// The song formats of this platform: the framework's readers for WAV, AIFF (with its exact, possibly
// fractional rate) and FLAC first, then FfmpegAudioFormat for every other file. Ogg Vorbis is decoded by
// FFmpeg: libvorbis crashes on some damaged setup headers.
void registerSongFormats (juce::AudioFormatManager& formats);

// An AIFF file's sample rate as stored (an 80-bit float, e.g. 44100.3), read from the stream's COMM
// chunk; the stream is left where it was. 0 when there is none.
double readAiffSampleRate (juce::InputStream& stream);
} // namespace ks
