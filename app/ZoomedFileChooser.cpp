#include "app/ZoomedFileChooser.h"

#include <utility>

namespace ks
{
// The framework's dialog box as a window drawn at a scale of its own. A desktop window cannot carry a
// transform as the main screen's content does; its desktop scale is what the framework's own dialogs
// and alerts use to follow the component they belong to, and the overwrite question asked from this box
// takes it over.
class ZoomedFileChooser::Box final : public juce::FileChooserDialogBox
{
public:
    Box (const juce::String& title, juce::FileBrowserComponent& browser, bool warnAboutOverwriting, float scaleToUse)
        : juce::FileChooserDialogBox (title, {}, browser, warnAboutOverwriting,
                                      browser.findColour (juce::AlertWindow::backgroundColourId)),
          scale (scaleToUse)
    {
    }

    float getDesktopScaleFactor() const override { return scale * juce::Desktop::getInstance().getGlobalScaleFactor(); }

private:
    const float scale;
};

ZoomedFileChooser::ZoomedFileChooser (const juce::String& titleToUse, const juce::File& startToUse,
                                      const juce::String& patternsToUse, bool desktopDialogToUse)
    : title (titleToUse),
      patterns (patternsToUse.containsNonWhitespaceChars() ? patternsToUse : juce::String ("*")),
      start (startToUse),
      desktopDialog (desktopDialogToUse)
{
}

ZoomedFileChooser::~ZoomedFileChooser()
{
    if (box != nullptr)
        box->exitModalState (0);
}

juce::Component* ZoomedFileChooser::getDialog() const { return box.get(); }

void ZoomedFileChooser::launchAsync (int flags, juce::Component* over, double zoom,
                                     std::function<void (const ZoomedFileChooser&)> callback)
{
    if (box != nullptr)
        box->exitModalState (0);
    box.reset();
    browser.reset();
    filter.reset();
    results.clear();
    done = std::move (callback);
    const std::weak_ptr<bool> weak (alive);
    // An answer from a chooser this one replaced is dropped.
    const auto launch = ++launches;

    if (desktopDialog && juce::FileChooser::isPlatformDialogAvailable())
    {
        desktopChooser = std::make_unique<juce::FileChooser> (title, start, patterns, true);
        desktopChooser->launchAsync (flags, [this, weak, launch] (const juce::FileChooser& chooser) {
            if (weak.lock() == nullptr || launch != launches)
                return;
            results = chooser.getResults();
            finish();
        });
        return;
    }

    const bool files = (flags & juce::FileBrowserComponent::canSelectFiles) != 0;
    const bool folders = (flags & juce::FileBrowserComponent::canSelectDirectories) != 0;
    filter = std::make_unique<juce::WildcardFileFilter> (files ? patterns : juce::String(), folders ? "*" : juce::String(),
                                                         juce::String());
    browser = std::make_unique<juce::FileBrowserComponent> (flags, start, filter.get(), nullptr);
    box = std::make_unique<Box> (title, *browser, (flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                                 (float) juce::jlimit (0.5, 4.0, zoom));
    box->centreWithDefaultSize (over);
    box->enterModalState (true, juce::ModalCallbackFunction::create ([this, weak, launch] (int result) {
                              if (weak.lock() == nullptr || launch != launches || browser == nullptr)
                                  return;
                              if (result != 0)
                                  for (int i = 0; i < browser->getNumSelectedFiles(); ++i)
                                      results.add (browser->getSelectedFile (i));
                              finish();
                          }),
                          false);
}

void ZoomedFileChooser::finish()
{
    // The window goes before the answer is handled, as the framework's chooser does.
    box.reset();
    browser.reset();
    filter.reset();
    if (auto callback = std::exchange (done, nullptr))
        callback (*this);
}
} // namespace ks
