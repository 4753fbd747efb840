// The practice panels and the settings dialog: a full paint of each at zoom 2.0, the tempo panel's
// 200 ms status refresh on a 10-minute detected grid while the song plays, and each kind of grid edit
// from the button's action to the owner's callback.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/KeyMap.h"
#include "audio/Song.h"
#include "ui/look/Look.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/SettingsDialog.h"
#include "ui/panels/SpeedKeyPanel.h"
#include "ui/panels/TempoPanel.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
template <typename Fn>
double median (int runs, Fn&& once, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        if (before)
            before();
        times.push_back (ks::bench::secondsOf (once));
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}

using ks::bench::medianPaintSeconds;

// A 10-minute song's detected grid: a band drifting between 116 and 124 BPM.
ks::BeatGrid bandGrid (double seconds)
{
    ks::BeatGrid g;
    double t = 0.5;
    for (int i = 0; t < seconds; ++i)
    {
        g.beats.push_back (t);
        t += 60.0 / (120.0 + 4.0 * std::sin (i * 0.01));
    }
    g.detected = true;
    g.update();
    return g;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        constexpr double length = 600.0;
        ks::SongPlayer player;
        juce::AudioBuffer<float> audio (1, (int) (length * 48000.0));
        audio.clear();
        player.setSong (ks::makeSong (std::move (audio), 48000.0, juce::File ("/songs/Ten Minutes.wav"), 48000.0));
        player.songStart = 0.4;
        const auto band = std::make_shared<const ks::BeatGrid> (bandGrid (length));
        player.setBeatGrid (band);

        ks::SpeedKeyPanel speedKey (0.85, 2.3, 120.0);
        speedKey.setBounds (0, 0, 330, 300);
        ks::bench::figure ("panel_paint_speedkey_200", medianPaintSeconds (speedKey, 2.0f, 100) * 1.0e3, "ms");

        ks::TempoPanel tempo (player);
        tempo.setBounds (0, 0, 420, 238);
        int gridChanges = 0;
        tempo.onGridChanged = [&] { ++gridChanges; };
        tempo.moveBarOne (1);
        ks::bench::figure ("panel_paint_tempo_200", medianPaintSeconds (tempo, 2.0f, 100) * 1.0e3, "ms");

        ks::CountInPanel countIn (player, 0);
        countIn.setBounds (0, 0, 432, ks::CountInPanel::heightWithGrid);
        ks::bench::figure ("panel_paint_countin_200", medianPaintSeconds (countIn, 2.0f, 100) * 1.0e3, "ms");
        countIn.showTab (1);
        ks::bench::figure ("panel_paint_click_200", medianPaintSeconds (countIn, 2.0f, 100) * 1.0e3, "ms");

        // The dialog on the JACK server when one runs, as the application opens it; else without a device.
        juce::AudioDeviceManager devices;
        auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
        setup->setAttribute ("deviceType", "JACK");
        setup->setAttribute ("audioOutputDeviceName", "system");
        setup->setAttribute ("audioInputDeviceName", "system");
        devices.initialise (2, 2, setup.get(), false);
        ks::KeyMap keys;
        ks::SettingsDialog settings (devices, keys, false, 0);
        settings.setBounds (0, 0, 580, 500);
        settings.getStatusText = [] { return juce::String ("Latency: 6.0 ms in + 6.7 ms out = 12.7 ms. Smaller buffer = less delay, more CPU."); };
        settings.showTab (0);
        ks::bench::figure ("panel_paint_audio_200", medianPaintSeconds (settings, 2.0f, 60) * 1.0e3, "ms");
        settings.showTab (1);
        ks::bench::figure ("panel_paint_controls_200", medianPaintSeconds (settings, 2.0f, 60) * 1.0e3, "ms");
        devices.closeAudioDevice();

        // The status refresh while the song plays: the position moves on by 200 ms each time.
        player.setBeatGrid (band);
        player.publishedPlaying = true;
        int64_t position = 0;
        const auto status = median (2000, [&] { tempo.updateStatus(); }, [&] {
            position = (position + 9600) % (int64_t) (length * 48000.0);
            player.rawPosition = position;
        });
        ks::bench::figure ("tempo_update_status", status * 1.0e6, "us");

        // Each edit from the detected grid (or the steady one it makes) to the owner's callback.
        const auto steady = std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.4, length, 4));
        double tapAt = 1000.0;
        const std::pair<const char*, std::function<void()>> edits[] = {
            { "half", [&] { tempo.halfTempo(); } },
            { "double", [&] { tempo.doubleTempo(); } },
            { "bar_one", [&] { tempo.moveBarOne (1); } },
            { "time_signature", [&] { tempo.setTimeSignature (1); } },
            { "fixed", [&] { tempo.makeSteady(); } },
            { "typed", [&] { tempo.tempoLabel.setText ("128,5", juce::dontSendNotification); tempo.applyTypedTempo(); } },
            { "tap", [&] { tempo.tapAt (tapAt += 0.5); } },
            { "song_start", [&] { tempo.setSongStart (2.0); } },
            { "auto", [&] { tempo.useAutomaticTempo(); } },
        };
        for (const auto& [kind, edit] : edits)
        {
            const std::string name = kind;
            const auto us = median (200, edit, [&] {
                const bool fromSteady = name == "auto" || name == "song_start";
                player.setBeatGrid (fromSteady ? steady : band);
                if (name == "auto")
                {
                    // The detected grid is the song's: AUTO brings it back from the steady one.
                    player.setBeatGrid (band);
                    player.setBeatGrid (steady);
                }
                tempo.tapTimes = { tapAt - 1.0, tapAt - 0.5, tapAt };
            }) * 1.0e6;
            ks::bench::figure (std::string ("tempo_edit_") + kind, us, "us");
        }
        if (gridChanges == 0)
            return 1;
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
