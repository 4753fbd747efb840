#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace ks
{
// Decoding a FLAC file in contiguous pieces at once, one decoder on its own input stream per piece: FLAC
// frames are independent and seeking is sample-exact, so a clean file gives the same samples as the
// framework's reader read from start to end.
enum class FlacPieces
{
    decoded,   // every sample of [0, length) written
    declined,  // the file is not plainly clean (damage, a frame out of place, an early end, a failed seek)
               // or a thread could not start: read it the ordinary way; what was written means nothing
    cancelled  // the cancel flag was raised
};

// How many pieces a file of length samples is worth: 1 (read it the ordinary way) for short ones.
int flacPiecesFor (juce::int64 length);

// Writes samples [0, length) of the file's first numChannels channels to channels[c][0 ... length), as
// the framework's FLAC reader converts them to float, cut into the given number of pieces (the calling
// thread decodes one of them).
FlacPieces decodeFlacInPieces (const juce::File& file, int numChannels, juce::int64 length, float* const* channels,
                               int pieces, const std::atomic<bool>* cancel = nullptr);
} // namespace ks
