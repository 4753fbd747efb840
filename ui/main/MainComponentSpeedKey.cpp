/*
 * Opens the speed and key panel below its chip with the values last requested, and passes changes
 * on to songs.
 */
#include "ui/main/MainComponent.h"

#include "ui/panels/SpeedKeyPanel.h"

namespace ks
{
void MainComponent::showSpeedKeyPanel()
{
    if (engine.player.getSong() == nullptr)
        return;

    // The song's own tempo: the grid plays at the current speed.
    const auto grid = engine.player.getBeatGrid();
    const auto songStart = engine.player.songStart.load();
    // If the grid reads 60 BPM at speed 0.5, the song's own tempo is 120. Fewer than two beats
    // give no tempo, hence 0.
    const double sourceBpm = grid != nullptr && grid->beats.size() >= 2 ? grid->getBpmAt (songStart + 1.0) / songs.getSpeed() : 0.0;

    auto panel = std::make_unique<SpeedKeyPanel> (songs.getRequestedSpeed(), songs.getRequestedPitch(), sourceBpm);
    panel->onChange = [this] (double speed, double pitch) { songs.requestSpeedKey (speed, pitch); };
    showInOverlay (std::move (panel), { juce::jlimit (8, 582, speedKeyChip.getX()), speedKeyChip.getBottom() + 6, 330, 300 },
                   false, true);
}
} // namespace ks
