#pragma once

#include "app/Updater.h"
#include "ui/look/DialogPanel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace ks
{
// The offered update: what is new, the download's progress, the checked package, or why it failed. It
// owns the transfer; its owner closes it through onClose, never the dialog itself.
class UpdateDialog : public DialogPanel, private juce::Timer
{
public:
    enum State { offer = 0, downloading = 1, ready = 2, failed = 3 };

    struct NoteLayout
    {
        int lines = 0;
        bool more = false;
        int height = 0;
    };

    UpdateDialog (UpdateInfo update, juce::String currentVersionText);
    ~UpdateDialog() override;

    void setState (int newState);
    int getState() const { return state; }
    const juce::String& getErrorText() const { return errorText; }

    void primaryButtonClicked();
    void secondaryButtonClicked();

    void paint (juce::Graphics&) override;
    void resized() override;

    void startDownload();
    void finishDownload();
    // Verifies the package, then unpacks it and starts its installer on a thread of its own; the result
    // comes back on the message thread. INSTALL stays disabled meanwhile.
    void install();
    bool isInstalling() const { return unpacking.joinable(); }

    // Sizing needs no dialog: the main component places the dialog with these before showing it.
    static juce::StringArray noteLines (const UpdateInfo&);
    static juce::TextLayout noteLayout (const juce::String& line);
    static NoteLayout layoutNotes (const juce::StringArray& lines);
    static int preferredHeight (const UpdateInfo&);
    static juce::String megabytesText (juce::int64 bytes);

    std::function<void()> onClose;
    std::function<void()> onInstallerStarted;

    juce::TextButton secondaryButton, primaryButton;

private:
    void timerCallback() override;
    void drawTextRow (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& text, int rowHeight) const;
    void discardTransfer();
    void installFinished (const Updater::InstallResult&);
    void stopUnpacking();

    const UpdateInfo update;
    const juce::String currentVersionText;
    const juce::StringArray lines;
    int state = offer;
    juce::String errorText;
    std::unique_ptr<juce::URL::DownloadTask> downloadTask;
    juce::File targetFile, partFile;
    std::thread unpacking;
    std::shared_ptr<std::atomic<bool>> unpackStop = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
