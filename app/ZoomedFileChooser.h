#pragma once

#include <functional>
#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A file chooser at the window's zoom: the framework's dialog with its window, texts and the question
// before a file is overwritten drawn at that scale, centred over the component it opens from. Where the
// desktop's own dialog is asked for and zenity or kdialog is installed, that one opens instead, at the
// desktop's own scale.
class ZoomedFileChooser final
{
public:
    // Patterns as "*.wav;*.mp3", empty for every file.
    ZoomedFileChooser (const juce::String& title, const juce::File& start, const juce::String& patterns,
                       bool desktopDialog = false);
    ~ZoomedFileChooser();

    ZoomedFileChooser (const ZoomedFileChooser&) = delete;
    ZoomedFileChooser& operator= (const ZoomedFileChooser&) = delete;

    // Opens it with the framework's browser flags; the callback runs once, when it closes, and not after
    // this is destroyed. `over` may be null (the active window).
    void launchAsync (int flags, juce::Component* over, double zoom, std::function<void (const ZoomedFileChooser&)> done);

    // The first chosen file, none when cancelled; every chosen file.
    juce::File getResult() const { return results.isEmpty() ? juce::File() : results.getFirst(); }
    const juce::Array<juce::File>& getResults() const { return results; }

    // The framework's dialog while it is open (null for the desktop's own).
    juce::Component* getDialog() const;

private:
    class Box;
    void finish();

    const juce::String title, patterns;
    const juce::File start;
    const bool desktopDialog;
    juce::Array<juce::File> results;
    std::function<void (const ZoomedFileChooser&)> done;
    int launches = 0;

    std::unique_ptr<juce::FileChooser> desktopChooser;
    // The box refers to the browser and the browser to the filter: destroyed in the reverse order.
    std::unique_ptr<juce::WildcardFileFilter> filter;
    std::unique_ptr<juce::FileBrowserComponent> browser;
    std::unique_ptr<Box> box;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
// The one chooser a window keeps: a new one replaces the one open before.
class ChooserHolder final
{
public:
    void launch (std::unique_ptr<ZoomedFileChooser> chooser, int flags, juce::Component* over, double zoom,
                 std::function<void (const ZoomedFileChooser&)> done)
    {
        current = std::move (chooser);
        current->launchAsync (flags, over, zoom, std::move (done));
    }
    void reset() { current.reset(); }

private:
    std::unique_ptr<ZoomedFileChooser> current;
};
} // namespace ks
