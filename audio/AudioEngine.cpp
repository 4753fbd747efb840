/*
 * Turns the player's published sample position into the musical position that hosted plug-ins ask
 * for. Seconds come first and the grid is looked up at that time, so every field describes the
 * same moment.
 */
#include "audio/AudioEngine.h"

#include "audio/SongPlayer.h"

#include <cmath>

namespace ks
{
juce::Optional<juce::AudioPlayHead::PositionInfo> AudioEngine::PlayHead::getPosition() const
{
    const auto rate = player != nullptr ? player->uiSampleRate.load() : 0.0;
    // The position at the start of the chunk being processed.
    const auto seconds = (player != nullptr && rate > 0.0) ? (double) player->rawPosition.load() / rate : 0.0;

    SongPlayer::GridReading reading;
    const auto fromGrid = player != nullptr && player->tryReadGrid (seconds, reading) && reading.bpm > 0.0;
    if (! fromGrid)
    {
        reading.bpm = 120.0;
        reading.beatsPerBar = 4;
        // Two quarter notes pass per second at 120 BPM: 5.3 s gives 10.6, and its bar began at
        // floor (2.65) * 4 = 8.
        reading.ppq = 2.0 * seconds;
        reading.barStart = std::floor (reading.ppq * 0.25) * 4.0;
    }

    PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { reading.beatsPerBar,
                                                                reading.beatsPerBar == 6 ? 8 : 4 });
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples ((int64_t) std::llrint (rate * seconds));
    info.setPpqPosition (reading.ppq);
    info.setPpqPositionOfLastBarStart (reading.barStart);
    info.setBpm (reading.bpm);
    info.setIsPlaying (player != nullptr && player->publishedPlaying.load());
    return info;
}
} // namespace ks
