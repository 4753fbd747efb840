#include "support/AppScreen.h"

#include <optional>
#include <gtest/gtest.h>
#include "support/JackServer.h"
#include "audio/BeatSignals.h"
#include "ui/look/Overlay.h"
#include "ui/look/Palette.h"

#include <csignal>
#include <cmath>
#include <unistd.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks::test
{
bool AppScreen::available()
{
    return juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isNotEmpty() && AppProcess::haveDisplay()
        && juce::SystemStats::getEnvironmentVariable ("JACK_DEFAULT_SERVER", {}).isNotEmpty();
}

juce::File AppScreen::settingsFile() const
{
    return home.get().getChildFile (".config/Velkaron/Kestrolin/Kestrolin.settings");
}

std::unique_ptr<juce::PropertiesFile> AppScreen::settings() const
{
    settingsFile().getParentDirectory().createDirectory();
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return std::make_unique<juce::PropertiesFile> (settingsFile(), o);
}

bool AppScreen::start (double zoomToUse, const std::function<void (juce::PropertiesFile&)>& configure,
                       const juce::StringArray& arguments)
{
    zoom = zoomToUse;
    {
        auto s = settings();
        s->setValue ("windowSize", zoom / 1.25);
        s->setValue ("audioDevice", ks::test::jackDeviceSetup ("1", "11").get());
        if (configure != nullptr)
            configure (*s);
        if (! s->saveIfNeeded())
            return false;
    }

    app = std::make_unique<AppProcess> (home.get());
    app->environment = environment;
    if (! app->start (arguments) || app->waitForLogLine ("Window: saved ", 60000).isEmpty())
        return false;
    // Clicks and pictures go to the window once the window manager has framed it (its frame extents are set)
    // and it is mapped: before that, a click can go to a window still being placed.
    const auto placed = [&] {
        window = app->windowId (0);
        return window.isNotEmpty() && runTool ({ "xwininfo", "-id", window }).value_or ("").contains ("IsViewable")
            && runTool ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" }).value_or ("").contains ("=");
    };
    return runMessageLoopUntil (placed, 60000);
}

std::optional<int> AppScreen::quit()
{
    app->sendSignal (SIGTERM);
    return app->waitForExit();
}

juce::String AppScreen::px (double design) const { return juce::String ((int) std::lround (design * zoom)); }

void AppScreen::click (double x, double y, int button) const
{
    runTool ({ "xdotool", "mousemove", "--window", window, px (x), px (y), "click", juce::String (button) });
}

void AppScreen::focus() const
{
    runTool ({ "xdotool", "windowfocus", "--sync", window });
}

void AppScreen::key (const juce::String& keys, int delayMs) const
{
    juce::StringArray command { "xdotool", "key", "--delay", juce::String (delayMs) };
    command.addTokens (keys, " ", "");
    runTool (command);
}

bool AppScreen::openSongMenu()
{
    // The menu opens over the drop area (or the waveform) below the button: dark where they are light. The
    // light area is waited for first, as a window not yet drawn there is dark too.
    const auto name = "probe-" + juce::String ((int) ::getpid());
    const auto brightness = [&] (const juce::Image& i) { return i.isValid() ? juce::Colour (at (i, 796, 101)).getBrightness() : 0.0f; };
    // The button's tooltip, dark too, shows over the same place while the pointer rests on the button (left
    // there by an earlier click on that spot): the pointer is moved off it first, and the tooltip has gone
    // once the card's light edge, which it covers too, shows again.
    const auto tooltipShows = [&] (const juce::Image& i) {
        const auto r = (juce::Rectangle<double> (889, 104, 8, 16) * zoom).toNearestInt();
        int dark = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                dark += i.getPixelAt (x, y).getBrightness() < 0.5f ? 1 : 0;
        return dark * 2 > r.getWidth() * r.getHeight();
    };
    const auto clear = [&] (const juce::Image& i) { return i.isValid() && brightness (i) >= 0.3f && ! tooltipShows (i); };
    const auto menuShows = [&] (const juce::Image& i) { return i.isValid() && brightness (i) < 0.3f; };
    // The pointer waits on the header, where nothing has a tooltip.
    runTool ({ "xdotool", "mousemove", "--window", window, px (700), px (20) });
    if (! clear (shotWhen (name, clear)))
        return false;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        click (811, 80);
        if (menuShows (shotWhen (name, menuShows, 10000)))
            return true;
    }
    return false;
}

bool AppScreen::chooseSong (const juce::File& file)
{
    if (! openSongMenu())
        return false;
    // The keys go where the X focus is: the window manager may not have moved it to the clicked window yet.
    focus();
    key ("Down Return");
    return openInChooser ("Load an audio file", file);
}

bool AppScreen::openInChooser (const juce::String& title, const juce::File& file)
{
    if (! typeIntoChooser (title, file.getFullPathName()))
        return false;
    // The first Return takes the typed path into the browser, the second opens the file: pressed again
    // while the chooser still shows, as a busy machine may take a while for either.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (chooserWindow (title, attempt == 0 ? 1000 : 0).isEmpty())
            return true;
        key ("Return");
        if (runMessageLoopUntil ([&] { return chooserWindow (title, 0).isEmpty(); }, 10000))
            return true;
    }
    return chooserWindow (title, 0).isEmpty();
}

juce::String AppScreen::chooserWindow (const juce::String& title, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto found = runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).value_or ("");
        if (found.isNotEmpty())
            return juce::StringArray::fromLines (found)[0];
        if (juce::Time::getMillisecondCounter() > end)
            return {};
        juce::Thread::sleep (50);
    }
}

juce::StringArray AppScreen::popups() const
{
    auto found = juce::StringArray::fromLines (
        runTool ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", juce::String (app->pid()) }).value_or (""));
    found.removeString (window);
    found.removeEmptyStrings();
    return found;
}

bool AppScreen::clickUntilChanged (double x, double y, double probeX, double probeY, int button, int timeoutMs)
{
    // A picture of this process's own: screen tests run side by side.
    const auto name = "probe-" + juce::String ((int) ::getpid());
    // What the probe shows is only trusted once two pictures in a row agree: a picture taken while the
    // window is still being placed or drawn shows a pixel that no click changed.
    const auto settled = [&] (const std::function<bool (juce::uint32)>& wanted, int ms) -> std::optional<juce::uint32> {
        std::optional<juce::uint32> last;
        std::optional<juce::uint32> found;
        shotWhen (name, [&] (const juce::Image& i) {
            const auto now = at (i, probeX, probeY);
            if (last == now && wanted (now))
                found = now;
            last = now;
            return found.has_value();
        }, ms);
        return found;
    };
    const auto before = settled ([] (juce::uint32) { return true; }, timeoutMs);
    if (! before.has_value())
        return false;
    // A busy machine can lose a click (the window still being placed): clicked again while nothing has
    // changed, up to three times.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        click (x, y, button);
        if (settled ([&] (juce::uint32 v) { return v != *before; }, timeoutMs / 3).has_value())
            return true;
    }
    return false;
}

bool AppScreen::waitForPopup (int timeoutMs) const
{
    return runMessageLoopUntil ([&] { return ! popups().isEmpty(); }, timeoutMs);
}

bool AppScreen::waitForNoPopup (int timeoutMs) const
{
    return runMessageLoopUntil ([&] { return popups().isEmpty(); }, timeoutMs);
}

bool AppScreen::typeIntoChooser (const juce::String& title, const juce::String& text, bool replaceName)
{
    auto chooser = chooserWindow (title, 60000);
    if (chooser.isEmpty())
        return false;
    const auto geometry = runTool ({ "xdotool", "getwindowgeometry", chooser }).value_or ("");
    const auto size = juce::StringArray::fromTokens (
        geometry.fromFirstOccurrenceOf ("Geometry: ", false, false).upToFirstOccurrenceOf ("\n", false, false), "x", "");
    if (size.size() != 2)
        return false;
    // The file name box lies across the dialog above its buttons, 63 of its 500 points from the bottom at
    // any zoom; it has the focus once the chooser does.
    const auto height = size[1].getIntValue();
    runTool ({ "xdotool", "mousemove", "--window", chooser, juce::String (size[0].getIntValue() / 2),
               juce::String (height - height * 63 / 500), "click", "1" });
    runMessageLoopUntil ([&] { return runTool ({ "xdotool", "getwindowfocus" }).value_or ("") == chooser; }, 10000);
    if (replaceName)
        key ("ctrl+a BackSpace");
    runTool ({ "xdotool", "type", "--delay", "5", text });
    key ("Return");
    return true;
}

juce::Image windowPicture (const juce::String& windowId, const juce::File& file)
{
    // Taken into a file of this process's own, then renamed into place: what is read back is always whole,
    // also while another run from the same build writes a picture of the same name.
    const auto part = file.getSiblingFile (file.getFileNameWithoutExtension() + "." + juce::String ((int) ::getpid()) + ".part.png");
    if (! runTool ({ "timeout", "30", "import", "-window", windowId, part.getFullPathName() }).has_value())
    {
        part.deleteFile();
        return {};
    }
    auto image = juce::ImageFileFormat::loadFrom (part);
    part.moveFileTo (file);
    return image;
}

juce::Image AppScreen::shot (const juce::String& name)
{
    const auto file = juce::File (KS_BINARY_DIR).getChildFile ("screens").getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // import holds the server while it reads the window: a window the manager has not mapped yet would
    // never become viewable under that grab, so wait for it first, and never wait long.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (runTool ({ "xwininfo", "-id", window }).value_or ("").contains ("IsViewable"))
            break;
        juce::Thread::sleep (50);
    }
    // A picture that failed (the window made again, the time up on a busy machine) is taken again, and after
    // the third failure it is empty.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (auto image = windowPicture (window, file); image.isValid())
            return image;
        window = app->windowId();
    }
    return {};
}

juce::Image AppScreen::shotWhen (const juce::String& name, const std::function<bool (const juce::Image&)>& check,
                                 int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        auto image = shot (name);
        if ((image.isValid() && check (image)) || juce::Time::getMillisecondCounter() > end)
            return image;
        juce::Thread::sleep (100);
    }
}

juce::uint32 AppScreen::at (const juce::Image& image, double x, double y) const
{
    return image.getPixelAt ((int) std::lround (x * zoom), (int) std::lround (y * zoom)).getARGB();
}

double AppScreen::changed (const juce::Image& a, const juce::Image& b, juce::Rectangle<double> area) const
{
    const auto r = (area * zoom).toNearestInt();
    if (! a.isValid() || ! b.isValid() || r.isEmpty())
        return 0.0;
    int differ = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            differ += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return (double) differ / (double) (r.getWidth() * r.getHeight());
}

double AppScreen::playhead (const juce::Image& image) const
{
    const auto y = (int) std::lround (150 * zoom), left = (int) std::lround (34 * zoom), gap = (int) std::lround (5 * zoom);
    int last = -1;
    for (int x = left; x <= (int) std::lround (886 * zoom); ++x)
    {
        if (image.getPixelAt (x, y).getARGB() == ks::Palette::teal)
            last = x;
        else if (x - std::max (last, left) > gap)
            break;
    }
    return last < 0 ? 0.0 : last / zoom;
}

bool AppScreen::drawn (const juce::Image& image) const { return at (image, 500, 540) == ks::Palette::inkDeep; }

bool AppScreen::dimmed (const juce::Image& image) const
{
    // The header's background under one dimming layer or two (a dialog over a dialog): a window not drawn
    // yet is black, which is not dimmed.
    if (! image.isValid())
        return false;
    const auto pixel = juce::Colour (at (image, 10, 58));
    const auto once = juce::Colour (ks::Palette::windowBackground).overlaidWith (juce::Colour (ks::Overlay::dimColour));
    const auto near = [&] (juce::Colour c) {
        return std::abs (pixel.getRed() - c.getRed()) <= 3 && std::abs (pixel.getGreen() - c.getGreen()) <= 3
            && std::abs (pixel.getBlue() - c.getBlue()) <= 3;
    };
    return near (once) || near (once.overlaidWith (juce::Colour (ks::Overlay::dimColour)));
}

juce::String AppScreen::logTail() const
{
    return app != nullptr ? app->logText().getLastCharacters (2000) : juce::String();
}

juce::Image AppScreen::ready (const juce::String& name)
{
    auto image = shotWhen (name, [&] (const juce::Image& i) { return drawn (i) && ! dimmed (i); });
    EXPECT_TRUE (drawn (image) && ! dimmed (image)) << name << "\n" << logTail();
    return image;
}

juce::Image AppScreen::dialog (const juce::String& name)
{
    auto image = shotWhen (name, [&] (const juce::Image& i) { return dimmed (i); });
    EXPECT_TRUE (dimmed (image)) << name << "\n" << logTail();
    return image;
}

bool AppScreen::rowHas (const juce::Image& image, double y, double x0, double x1, juce::uint32 argb) const
{
    for (int x = (int) std::lround (x0 * zoom); x <= (int) std::lround (x1 * zoom); ++x)
        if (image.getPixelAt (x, (int) std::lround (y * zoom)).getARGB() == argb)
            return true;
    return false;
}
juce::File AppScreen::writeGrooveMp3 (const juce::File& mp3, double seconds)
{
    const auto wav = mp3.withFileExtension (".source.wav");
    const auto audio = drumPattern (beatTimes (120.0, 0.5, seconds - 0.5), seconds, 44100.0);
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    const auto length = runTool ({ "soxi", "-D", wav.getFullPathName() });
    if (! length.has_value() || std::abs (length->getDoubleValue() - seconds) > 0.01)
        return {};
    if (! runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() }).has_value())
        return {};
    wav.deleteFile();
    return mp3;
}
} // namespace ks::test
