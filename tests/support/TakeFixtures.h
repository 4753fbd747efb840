#pragma once

#include "audio/Song.h"
#include "audio/TakeSnapshot.h"

#include <cmath>

namespace ks::test
{
// A take over [from, to) seconds of the song, as a recording would leave it.
inline TakeSnapshot takeOver (const Song& song, double from, double to)
{
    TakeSnapshot s;
    s.songLength = song.audio.getNumSamples();
    const auto a = (int64_t) (from * song.sampleRate), b = (int64_t) (to * song.sampleRate);
    s.offset = a;
    s.audio.setSize (1, (int) (b - a));
    for (int i = 0; i < s.audio.getNumSamples(); ++i)
        s.audio.setSample (0, i, 0.25f * (float) std::sin (i * 0.05));
    s.ranges = { { a, b } };
    return s;
}
} // namespace ks::test
