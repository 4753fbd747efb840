#pragma once

#include "support/AppProcess.h"
#include "support/MessageLoop.h"

#include <functional>
#include <memory>
#include <optional>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

namespace ks::test
{
// The real executable in a window on a display of the test's own, on the tests' JACK server, at a zoom:
// its settings are written before it starts, then clicks and keys go to design points and screenshots are
// read back at design points. Its home, settings and logs live in a temporary folder of its own.
// The picture of an X window ("root" for the whole screen) taken by import and kept in the file; empty when
// import fails, as a failed import can leave a truncated file, which is never read.
juce::Image windowPicture (const juce::String& windowId, const juce::File& file);

class AppScreen
{
public:

    // A display of the test's own and the tests' JACK server (ctest runs the screen tests so).
    static bool available();

    juce::File settingsFile() const;
    std::unique_ptr<juce::PropertiesFile> settings() const;

    // Writes the zoom, the JACK device (one input, two outputs) and what
    // `configure` adds, starts the executable and waits for its placed window. False when it does not come.
    bool start (double zoom, const std::function<void (juce::PropertiesFile&)>& configure = {},
                const juce::StringArray& arguments = {});
    // SIGTERM, then the exit status.
    std::optional<int> quit();

    juce::String px (double design) const;
    void click (double x, double y, int button = 1) const;
    // Keys go to the focused window, which can be a dialog of the application's.
    void key (const juce::String& keys, int delayMs = 60) const;
    void focus() const;

    // The process's other visible windows (plug-in windows, editors). Menus and dialogs of the main window
    // are drawn inside it: probe them with clickUntilChanged or shotWhen instead.
    juce::StringArray popups() const;
    // Waits until the process shows a window besides the main one, or until it shows none. Deadlines are
    // meant for a machine at full load.
    bool waitForPopup (int timeoutMs = 30000) const;
    bool waitForNoPopup (int timeoutMs = 30000) const;
    // Clicks at the design point and waits until the pixel at the probe point differs from what it was
    // before the click (a menu, panel or dialog drawn there): the click's effect, observed. A click with no
    // effect after a third of the time is sent again.
    bool clickUntilChanged (double x, double y, double probeX, double probeY, int button = 1, int timeoutMs = 30000);

    // The song button's file menu, clicked open until it shows.
    bool openSongMenu();
    // The song button's file menu, then the framework's chooser with the path typed into its file box.
    bool chooseSong (const juce::File& file);
    // The framework's chooser of that title: its file name box clicked, emptied when asked, the text typed
    // and Return pressed.
    bool typeIntoChooser (const juce::String& title, const juce::String& text, bool replaceName = false);
    // The framework's chooser of that title with the file's path typed into its file box, then opened;
    // false when the chooser does not show or does not close.
    bool openInChooser (const juce::String& title, const juce::File& file);
    // The visible window of that title (a chooser), waited for up to the time; empty when none shows.
    juce::String chooserWindow (const juce::String& title, int timeoutMs) const;

    // A drum groove at 120 BPM (mono, 44.1 kHz) of that length as an MP3 made by lame from a WAV that is
    // checked and removed; an empty file when a step fails.
    static juce::File writeGrooveMp3 (const juce::File& mp3, double seconds);

    virtual ~AppScreen() = default;

    // The window's picture, kept as build/screens/<name>.png; empty when it cannot be taken.
    virtual juce::Image shot (const juce::String& name);
    // Screenshots until one passes the check; the last one is returned either way.
    juce::Image shotWhen (const juce::String& name, const std::function<bool (const juce::Image&)>& check,
                          int timeoutMs = 30000);
    juce::uint32 at (const juce::Image& image, double x, double y) const;
    // The main screen is drawn (its bottom bar's ink shows); a dialog in front of it dims it.
    bool drawn (const juce::Image& image) const;
    bool dimmed (const juce::Image& image) const;
    // The screen drawn with no dialog in front, before a click goes to it; or the screen once a dialog dims it.
    juce::Image ready (const juce::String& name);
    juce::Image dialog (const juce::String& name);
    // The end of the process's log, for a failure's message.
    juce::String logTail() const;
    // The share of an area's pixels (design points) that differ between two pictures: what a menu or a
    // text shows where no single pixel is known to change.
    double changed (const juce::Image& a, const juce::Image& b, juce::Rectangle<double> area) const;
    // Where the played part of the waveform ends (design points): its teal bars, one every 3 points, from
    // the left edge on along the row y = 150; 0 before the song plays. The count-in's teal digits stand
    // apart from them.
    double playhead (const juce::Image& image) const;
    // Whether the row y holds the colour somewhere between x0 and x1 (design points).
    bool rowHas (const juce::Image& image, double y, double x0, double x1, juce::uint32 argb) const;

    TempFolder home;
    // "NAME=value" entries for every start.
    juce::StringArray environment;
    std::unique_ptr<AppProcess> app;
    juce::String window;
    double zoom = 1.25;
};
} // namespace ks::test
