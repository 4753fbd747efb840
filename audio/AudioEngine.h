#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ks
{
class SongPlayer;

// The one object between the audio interface and the rest of the application. The device handling
// and the block processing join this class with the engine's own members; the play head given to
// hosted plug-ins is its nested type.
class AudioEngine
{
public:
    // Tells hosted plug-ins the song's tempo, time signature and bar position, read from the player's
    // position and beat grid; 120 BPM in 4/4 when there is no grid or the player is busy.
    class PlayHead : public juce::AudioPlayHead
    {
    public:
        PlayHead() = default;
        explicit PlayHead (const SongPlayer* p) noexcept : player (p) {}

        void bind (const SongPlayer* p) noexcept { player = p; }

        // Called by plug-ins on the audio thread, after the player has rendered the chunk.
        juce::Optional<PositionInfo> getPosition() const override;

    private:
        const SongPlayer* player = nullptr;
    };
};
} // namespace ks
