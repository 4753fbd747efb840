// Time of one paint of the song strip at its main-screen size (852 x 70) at zoom 1.25 and 2.0, painted by
// the framework's software renderer as the main window does; the main timer repaints it 30 times a second.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatGrid.h"
#include "audio/Song.h"
#include "ui/look/Look.h"
#include "ui/main/Waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
constexpr int width = 852, height = 70;

// The strip reads only the song's 4096-pair overview, so the rate of the audio behind it does not matter
// to the paint; a low rate keeps a 30-minute song small.
std::shared_ptr<const ks::Song> makeSong (double seconds, double rate)
{
    const auto n = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> audio (1, n);
    auto* d = audio.getWritePointer (0);
    juce::Random random (7);
    for (int i = 0; i < n; ++i)
    {
        const auto t = (double) i / rate;
        // Swings between 0.2 and 1.0 about every 3.5 s (pi / 0.9), so the columns differ in height
        // and the strip is never silent for long.
        const auto env = 0.2 + 0.8 * std::abs (std::sin (t * 0.9));
        d[i] = (float) (env * (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
    }
    return ks::makeSong (std::move (audio), rate, juce::File(), rate);
}

std::shared_ptr<const ks::BeatGrid> steadyGrid (double seconds)
{
    return std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.25, seconds, 4));
}

// A grid as a stored document may hold it: a few beats a microsecond apart, extrapolated from there.
std::shared_ptr<const ks::BeatGrid> microsecondGrid()
{
    ks::BeatGrid g;
    // Sixteen beats from 1.0 to 1.000015 s. Carried on at that spacing, five minutes would hold
    // some 300 million beats, so a paint that visited each one would show up in the figure.
    for (int i = 0; i < 16; ++i)
        g.beats.push_back (1.0 + i * 1.0e-6);
    // Runs once the beats are in and before the grid is shared as const, after which it can no
    // longer be changed.
    g.update();
    return std::make_shared<const ks::BeatGrid> (g);
}

double millisecondsPerPaint (ks::Waveform& view, float zoom)
{
    return ks::bench::medianPaintSeconds (view, zoom, 60) * 1000.0;
}

// Calls the handler directly with a made-up left click, so no window or message loop is needed.
// The event's position and its mouse-down position are the same point.
void press (ks::Waveform& v, juce::Point<float> p)
{
    const auto now = juce::Time::getCurrentTime();
    v.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                   juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v, now, p,
                                   now, 1, false));
}

// Continues a press: from must be the point given to press, since it goes in as the mouse-down
// position, and the last argument marks the mouse as moved. No release follows, so the view is
// painted with the drag still under way.
void dragTo (ks::Waveform& v, juce::Point<float> from, juce::Point<float> to)
{
    const auto now = juce::Time::getCurrentTime();
    v.mouseDrag (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), to,
                                   juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &v, &v, now,
                                   from, now, 1, true));
}

// One state of the strip to time. The name ends up in the figure's name, the filter and the PNG's
// file name, so it must be unique and fit for a file name. setUp gets a new view that already has
// its size.
struct Case
{
    const char* name;
    std::function<void (ks::Waveform&)> setUp;
};
} // namespace

// With a folder as argument, also writes each case at zoom 2.0 as a PNG, to look at.
int main (int argc, char** argv)
{
    // Must come before any component or look is made and go after them all, which its place as the
    // first local ensures.
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // Built once and shared, as the songs are the costly part. The cases capture them by
        // reference, so both must be declared before the list and outlive it.
        const auto fiveMinutes = makeSong (300.0, 48000.0);
        const auto halfHour = makeSong (1800.0, 4000.0);
        const std::vector<Case> cases {
            { "song", [&] (ks::Waveform& v) {
                 v.setSong (fiveMinutes);
                 v.setBeatGrid (steadyGrid (300.0));
                 v.setSongStart (0.25);
                 v.setLoop (true, 64.25, 96.25);
                 v.setPlayhead (80.0);
                 v.setTakeRanges ({ { 10.0, 50.0 }, { 64.25, 96.25 }, { 200.0, 230.0 } });
             } },
            { "zoomed", [&] (ks::Waveform& v) {
                 v.setSong (fiveMinutes);
                 v.setBeatGrid (steadyGrid (300.0));
                 v.setSongStart (0.25);
                 v.setLoop (true, 64.25, 96.25);
                 v.setPlayhead (80.0);
                 v.setTakeRanges ({ { 10.0, 50.0 }, { 64.25, 96.25 } });
                 v.setZoomedToLoop (true);
                 v.createComponentSnapshot (v.getLocalBounds()); // lays out the areas the pointer hits
                 // Asked only after the zoom and the snapshot, so that the press lands on the
                 // loop's start as it is drawn zoomed in. The drag then moves 30 px to the right.
                 const juce::Point<float> from ((float) v.timeToX (64.25), 40.0f);
                 press (v, from);
                 dragTo (v, from, from + juce::Point<float> (30.0f, 0.0f));
             } },
            { "countin", [&] (ks::Waveform& v) {
                 v.setSong (fiveMinutes);
                 v.setBeatGrid (steadyGrid (300.0));
                 v.setLoop (true, 64.25, 96.25);
                 // Two seconds before the loop start, which is four beats at 120 a minute,
                 // matching the count of four below. The loop start lies 64 s or 128 beats after
                 // the grid's 0.25 s, hence bar 33.
                 v.setPlayhead (62.25);
                 v.setCountIn (3, 4, true, false, "THEN BAR 33");
             } },
            { "long_minimum", [&] (ks::Waveform& v) {
                 // With 4096 pairs for the whole song, one pair covers about 0.44 s here against
                 // 0.07 s in the five-minute song.
                 v.setSong (halfHour);
                 v.setBeatGrid (steadyGrid (1800.0));
                 v.setLoop (true, 0.0, 1800.0);
                 v.setPlayhead (900.0);
                 v.setVisibleRange (900.0, 0.0);
             } },
            { "microsecond_grid", [&] (ks::Waveform& v) {
                 v.setSong (fiveMinutes);
                 v.setBeatGrid (microsecondGrid());
                 // Far beyond the last stored beat at 1.000015 s, so the grid around the loop can
                 // come only from extrapolation.
                 v.setLoop (true, 64.25, 96.25);
                 v.setPlayhead (80.0);
             } },
        };
        const auto* only = std::getenv ("KS_WAVEFORM_CASE"); // one case alone, for profiling
        for (const auto& c : cases)
        {
            // The name must match exactly, case included. A value that matches no case runs
            // nothing and still returns 0.
            if (only != nullptr && juce::String (only) != c.name)
                continue;
            // A new view for each case, so no loop, zoom or drag carries over. The size is set
            // before setUp because the zoomed case takes a snapshot and turns times into x
            // positions.
            ks::Waveform view;
            view.setSize (width, height);
            c.setUp (view);
            for (const auto zoom : { 1.25f, 2.0f })
                ks::bench::figure (std::string ("waveform_paint_") + c.name + "_" + juce::String (zoom, 2).toStdString(),
                                   millisecondsPerPaint (view, zoom), "ms");
            if (argc > 1)
            {
                // Taken after the timing, so it cannot affect the figures. At scale 2 the image is
                // 1704 x 140 pixels.
                const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 2.0f);
                const auto file = juce::File::getCurrentWorkingDirectory()
                                      .getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])))
                                      .getChildFile (juce::String ("waveform-bench-") + c.name + ".png");
                file.getParentDirectory().createDirectory();
                // The framework's file stream appends to an existing file, so without this a
                // second run would leave the new image behind the old one's bytes.
                file.deleteFile();
                juce::FileOutputStream out (file);
                juce::PNGImageFormat().writeImageToStream (image, out);
            }
        }
    }
    // look is destroyed when main returns and must not still be the default then. The views are
    // already gone, with the scope above.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
