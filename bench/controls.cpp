// The main screen's controls: every tooltip written with tips on and off, the tips switch with its
// settings file written, and each practice panel from its control's click to the end of the screen's
// first paint with it at zoom 1.25 and 2.0, the tuner against a bare component of its size shown in the
// same overlay.

#include "support/Report.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Log.h"
#include "audio/Song.h"
#include "ui/main/MainComponent.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace ks
{
class MainComponentTestAccess
{
public:
    static void clickTuner (MainComponent& m) { m.inputCard.tunerButton.onClick(); }
    static void clickTempo (MainComponent& m) { m.playbackCard.tempoChip.onClick(); }
    static void clickCountIn (MainComponent& m) { m.playbackCard.countInSettingsButton.onClick(); }
    static void clickTips (MainComponent& m) { m.headerBar.tipsButton.onClick(); }
    static bool tipsOn (MainComponent& m) { return m.headerBar.tipsOn; }
    static int generation (MainComponent& m) { return m.getSongs().getGeneration(); }
    static void settle (MainComponent& m)
    {
        m.closeOverlay();
        m.overlay.clear();
    }
};
} // namespace ks

namespace
{
using Access = ks::MainComponentTestAccess;

double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

// The first paint after a panel opens, as the window draws it: the overlay is added over the whole main
// screen, so the whole screen is painted again, the panel on top, at the window's zoom.
void paintScreen (juce::Component& main, juce::Image& image, double zoom)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) zoom));
    main.paintEntireComponent (g, true);
}

// Median milliseconds from the click to the end of the panel's first paint.
double openMs (ks::MainComponent& main, const std::function<void()>& click, double zoom, int runs)
{
    juce::Image image (juce::Image::ARGB, (int) std::ceil (main.getWidth() * zoom), (int) std::ceil (main.getHeight() * zoom), true);
    std::vector<double> times;
    for (int i = 0; i < runs + 5; ++i)
    {
        Access::settle (main);
        const auto s = ks::bench::secondsOf ([&] {
            click();
            paintScreen (main, image, zoom);
        });
        if (i >= 5)
            times.push_back (s * 1000.0);
    }
    Access::settle (main);
    return medianOf (times);
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ks-bench-controls-" + juce::String (juce::Random().nextInt64()));
    folder.createDirectory();
    ks::Log::open (folder.getChildFile ("Logs"));
    {
        ks::MainComponent main ({ folder.getChildFile ("data"), false });

        // A 5-minute song with a 120 BPM grid, as after its analysis.
        const double rate = 48000.0, seconds = 300.0;
        juce::AudioBuffer<float> audio (2, (int) (rate * seconds));
        audio.clear();
        auto song = ks::makeSong (std::move (audio), rate, folder.getChildFile ("Five.wav"), 44100.0);
        song->loudness = -14.0;
        song->gainDb = -9.0;
        ks::PlaybackSettings settings;
        settings.file = song->file.getFullPathName();
        auto grid = std::make_shared<ks::BeatGrid>();
        for (double t = 0.5; t < seconds; t += 0.5)
            grid->beats.push_back (t);
        grid->detected = true;
        grid->update();
        settings.grid = grid;
        main.getSongs().songLoaded (song, {}, settings, Access::generation (main), nullptr);

        // Every tooltip, tips on and off.
        for (const bool on : { true, false })
        {
            if (Access::tipsOn (main) != on)
                Access::clickTips (main);
            std::vector<double> times;
            for (int i = 0; i < 2000; ++i)
                times.push_back (ks::bench::secondsOf ([&] { main.refreshTooltips(); }) * 1e6);
            ks::bench::figure (on ? "refresh_tooltips_on" : "refresh_tooltips_off", medianOf (times), "us");
        }

        // The switch, the settings file written.
        std::vector<double> toggles;
        for (int i = 0; i < 100; ++i)
            toggles.push_back (ks::bench::secondsOf ([&] { Access::clickTips (main); }) * 1000.0);
        ks::bench::figure ("tips_toggle", medianOf (toggles), "ms");

        // Each panel from its control.
        const std::pair<const char*, std::function<void()>> panels[] = {
            { "tuner", [&] { Access::clickTuner (main); } },
            { "countin", [&] { Access::clickCountIn (main); } },
            { "tempo", [&] { Access::clickTempo (main); } },
        };
        double tuner200 = 0.0;
        for (const auto& [name, click] : panels)
            for (const double zoom : { 1.25, 2.0 })
            {
                const auto ms = openMs (main, click, zoom, 50);
                if (juce::String (name) == "tuner" && zoom == 2.0)
                    tuner200 = ms;
                ks::bench::figure (juce::String ("open_" + juce::String (name) + "_" + juce::String ((int) (zoom * 100)))
                                       .toStdString(),
                                   ms, "ms");
            }

        // A bare component of the tuner's size shown in the same overlay.
        const auto bare = openMs (main, [&] {
            main.showInOverlay (std::make_unique<juce::Component>(), { 240, 128, 440, 296 }, false, true);
        }, 2.0, 50);
        ks::bench::ratio ("open_tuner_200", tuner200, bare);
    }
    ks::Log::close();
    folder.deleteRecursively();
    return 0;
}
