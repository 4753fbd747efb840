#include "ui/flows/TunerFlow.h"

#include "app/Log.h"
#include "ui/panels/TunerPanel.h"

#include <cmath>

namespace ks
{
TunerFlow::TunerFlow (Host h) : host (std::move (h))
{
    mute = host.settings.getBoolValue ("tunerMute", false);
    // "nan" in a damaged file reads as NaN, which the clamp would let through.
    if (const auto value = host.settings.getDoubleValue ("tunerA4", 440.0); std::isfinite (value))
        a4 = juce::jlimit (430.0, 450.0, value);
}

void TunerFlow::toggle()
{
    if (open)
    {
        host.closePanel();
        return;
    }

    if (host.engine.player.playIntent.load())
        host.engine.player.stop();

    Log::write ("Tuner opened");

    const auto tuning = findTuning (host.settings.getValue ("tunerTuning").toStdString());
    auto panel = std::make_unique<TunerPanel> (host.engine, a4, mute, tuning);
    panel->onReferenceChanged = [this] (double hz) {
        a4 = hz;
        host.settings.setValue ("tunerA4", hz);
    };
    panel->onMuteChanged = [this] (bool m) {
        mute = m;
        host.settings.setValue ("tunerMute", m);
    };
    panel->onTuningChanged = [this] (const juce::String& id) {
        host.settings.setValue ("tunerTuning", id);
        Log::write ("Tuner: tuning " + id);
    };
    panel->onClose = [this] { host.postClosePanel(); };
    host.showPanel (std::move (panel), { 240, 128, 440, 296 });

    // Only now, with the panel's ring emptied, does the audio thread start writing into it.
    open = true;
    host.engine.setTunerOn (true);
    host.showOpen (true);
}

void TunerFlow::overlayClosed()
{
    open = false;
    host.engine.setTunerOn (false);
}
} // namespace ks
