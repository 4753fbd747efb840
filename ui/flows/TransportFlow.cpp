/*
 * Turns presses and drags into changes on the engine's player, then calls the host back so that it
 * reads the new state. Play and stop only refresh the displays, while loop and return-on-stop
 * changes also signal the session. The click goes to the settings file instead and calls neither
 * callback.
 */
#include "ui/flows/TransportFlow.h"

#include <algorithm>

namespace ks
{
std::optional<juce::Range<double>> loopRangeFromDrag (double start, double end)
{
    // Clamping comes before the length test, so a drag from -0.5 to 0.08 counts as 0.08 s and is
    // refused. The negated comparison also refuses NaN and an end that lies before the start.
    start = std::max (start, 0.0);
    // Exactly 0.1 s is a loop; the tolerance keeps 3.0 .. 3.1 one, whatever the binary fractions say.
    if (! (end - start >= 0.1 - 1e-9))
        return std::nullopt;
    return juce::Range<double> (start, end);
}

TransportFlow::TransportFlow (Host h) : host (std::move (h))
{
    auto& player = host.engine.player;
    player.clickOn = host.settings.getBoolValue ("clickOn", false);
    player.clickFromSongStart = host.settings.getBoolValue ("clickFromSongStart", false);
    player.clickOnlyOne = host.settings.getBoolValue ("clickOnlyOne", false);
    player.clickAccent = host.settings.getBoolValue ("clickAccent", true);
}

void TransportFlow::togglePlay()
{
    host.engine.player.togglePlay();
    host.refresh();
}

void TransportFlow::stopAndReturn()
{
    host.engine.player.stopAndReturn();
    host.refresh();
}

void TransportFlow::toggleLoop()
{
    auto& player = host.engine.player;
    const auto song = player.getSong();
    if (song == nullptr)
        return;
    auto loop = player.getLoop();
    // A loop from 2.0 to 2.04 is widened before the switch flips; 441000 samples at 44100 Hz give
    // an end of 10 s. A sample rate of 0 skips the division.
    if (loop.start + 0.05 >= loop.end)
    {
        loop.start = 0.0;
        loop.end = song->sampleRate > 0 ? song->audio.getNumSamples() / song->sampleRate : 0.0;
    }
    loop.on = ! loop.on;
    player.setLoop (loop);
    host.refresh();
    host.changed();
}

void TransportFlow::setLoopRange (double start, double end)
{
    // A refused drag leaves the present loop as it was and calls neither callback.
    const auto range = loopRangeFromDrag (start, end);
    if (! range.has_value())
        return;
    host.engine.player.setLoop ({ true, range->getStart(), range->getEnd() });
    host.refresh();
    host.changed();
}

void TransportFlow::toggleReturnOnStop()
{
    auto& player = host.engine.player;
    player.returnOnStop = ! player.returnOnStop.load();
    host.refresh();
    host.changed();
}

void TransportFlow::toggleCountIn()
{
    auto& player = host.engine.player;
    player.countInOn = ! player.countInOn.load();
    host.changed();
}

void TransportFlow::toggleClick()
{
    auto& player = host.engine.player;
    player.clickOn = ! player.clickOn.load();
    saveClickSettings();
}

void TransportFlow::saveClickSettings()
{
    const auto& player = host.engine.player;
    host.settings.setValue ("clickOn", player.clickOn.load());
    host.settings.setValue ("clickFromSongStart", player.clickFromSongStart.load());
    host.settings.setValue ("clickOnlyOne", player.clickOnlyOne.load());
    host.settings.setValue ("clickAccent", player.clickAccent.load());
}
} // namespace ks
