/*
 * Takes an update from offer to installer through four states: offer, downloading, ready and
 * failed. The transfer writes to a .part file and is polled by a timer; once it has ended the file
 * gets its final name, and verification decides between ready and failed. Unpacking runs on its
 * own thread and posts its result back to the message thread, where the dialog's state is changed.
 * paint() and the button handlers branch on that state, and both the transfer and the unpacking
 * must have ended before the dialog is gone.
 */
#include "ui/main/UpdateDialog.h"

#include "app/Log.h"
#include "platform/OpenExternally.h"
#include "platform/ThreadSetup.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"

namespace ks
{
namespace
{
const juce::Colour ink (0xff2b2621), muted (0xff6b6156), accent (0xff2f6e6a), track (0xffd6cbb0);

const juce::String bullet (juce::CharPointer_UTF8 ("\xe2\x80\xa2"));
const juce::String checkFailedText (juce::CharPointer_UTF8 (
    "The download didn\xe2\x80\x99t arrive complete (check failed). Please try again \xe2\x80\x93 or get it from the shop."));
const juce::String noStartText (juce::CharPointer_UTF8 (
    "Couldn\xe2\x80\x99t start the download. Please try again \xe2\x80\x93 or get it from the shop."));
const juce::String noInstallerText (juce::CharPointer_UTF8 (
    "Couldn\xe2\x80\x99t start the installer. It is in your Downloads folder \xe2\x80\x93 please start it there."));

struct ButtonTexts
{
    const char* secondary;
    const char* primary;
};
// Indexed by state, so the rows must stay in the order of the state values, and the clamp in
// setState() must match their number.
constexpr ButtonTexts buttonTexts[] = { { "LATER", "DOWNLOAD" }, { "CANCEL", "INSTALL" }, { "LATER", "INSTALL" },
                                        { "SHOP", "TRY AGAIN" } };

int buttonWidth (const juce::TextButton& button)
{
    return juce::jmax (90, (int) std::ceil (makeFont (12.0f, true).getStringWidthFloat (button.getButtonText())) + 30);
}
} // namespace

// The note lines are built from the update member, as offered has been moved from by then. That
// needs update to be declared before lines in the class.
UpdateDialog::UpdateDialog (UpdateInfo offered, juce::String versionText)
    : DialogPanel ("UPDATE"), update (std::move (offered)), currentVersionText (std::move (versionText)),
      lines (noteLines (update))
{
    setStyle (secondaryButton, "chip", 0, 12.0f, true);
    setStyle (primaryButton, "accent", 0xff8a7a3a, 12.0f, true);
    secondaryButton.onClick = [this] { secondaryButtonClicked(); };
    primaryButton.onClick = [this] { primaryButtonClicked(); };
    addAndMakeVisible (secondaryButton);
    addAndMakeVisible (primaryButton);

    targetFile = Updater::downloadTarget (update);
    partFile = targetFile.getSiblingFile (targetFile.getFileName() + ".part");
    // A complete download from an earlier run passes the check and opens the dialog at ready,
    // without a second transfer.
    setState (Updater::verifyDownload (targetFile, update) ? ready : offer);
}

UpdateDialog::~UpdateDialog()
{
    stopUnpacking();
    // Read before discardTransfer(), which drops the task. The part file is deleted after that,
    // when no transfer thread can still be writing to it.
    const bool running = downloadTask != nullptr && ! downloadTask->isFinished();
    discardTransfer();
    if (running)
        partFile.deleteFile();
}

void UpdateDialog::stopUnpacking()
{
    // A closed dialog or a quitting application ends the unpacking, which stops within one block.
    alive.reset();
    // The weak pointers have expired by now, so a result already posted is ignored. The join has
    // to follow, because destroying a std::thread that is still joinable ends the program.
    unpackStop->store (true);
    if (unpacking.joinable())
        unpacking.join();
}

void UpdateDialog::discardTransfer()
{
    stopTimer();
    downloadTask.reset(); // stops a running transfer and waits for its thread
}

void UpdateDialog::setState (int newState)
{
    state = juce::jlimit (0, 3, newState);
    secondaryButton.setButtonText (buttonTexts[state].secondary);
    primaryButton.setButtonText (buttonTexts[state].primary);
    primaryButton.setEnabled (state != downloading && ! isInstalling());
    // Called by hand because the new button texts change the widths while the dialog keeps its
    // size.
    resized();
    repaint();
}

void UpdateDialog::primaryButtonClicked()
{
    if (state == offer || state == failed)
        startDownload();
    else if (state == ready && ! isInstalling())
        install();
}

void UpdateDialog::secondaryButtonClicked()
{
    if (state == downloading)
    {
        // The transfer has to end before its file is deleted. onClose comes last, as it may
        // destroy this dialog.
        discardTransfer();
        partFile.deleteFile();
        if (onClose)
            onClose();
    }
    else if (state == failed)
        Platform::openUrl (Updater::shopPageUrl());
    else if (onClose)
        onClose();
}

void UpdateDialog::startDownload()
{
    targetFile = Updater::downloadTarget (update);
    partFile = targetFile.getSiblingFile (targetFile.getFileName() + ".part");
    // An earlier transfer is ended first, so it can't write into the part file that the new one
    // starts from empty.
    discardTransfer();
    partFile.deleteFile();
    errorText.clear();

    downloadTask = juce::URL (update.url).downloadToFile (
        partFile, juce::URL::DownloadTaskOptions().withExtraHeaders ("User-Agent: " + Updater::userAgent()));
    // No answer from the server, no status: nothing was started, although the framework's transfer over
    // curl comes back even for a connection that was refused.
    if (downloadTask != nullptr && downloadTask->statusCode() <= 0)
        discardTransfer();
    // Covers both a task that could not be created and one dropped just above for want of a
    // status.
    if (downloadTask == nullptr)
    {
        partFile.deleteFile();
        Log::write ("Update: couldn't start the download");
        errorText = noStartText;
        setState (failed);
        return;
    }
    setState (downloading);
    // Ten times a second the timer redraws the progress and asks whether the transfer has ended.
    startTimer (100);
}

void UpdateDialog::timerCallback()
{
    if (downloadTask == nullptr)
    {
        stopTimer();
        return;
    }
    repaint();
    if (downloadTask->isFinished())
    {
        // Stopped before finishDownload(), which drops the task this callback polls.
        stopTimer();
        finishDownload();
    }
}

void UpdateDialog::finishDownload()
{
    // Everything needed from the task is read before discardTransfer() destroys it. The status
    // counts too: a 404 page may arrive without a transfer error and still isn't the package.
    const bool transferFailed = downloadTask == nullptr || downloadTask->hadError() || downloadTask->statusCode() >= 400;
    discardTransfer();

    if (! transferFailed)
    {
        targetFile.deleteFile();
        // The check reads the file under its final name, so it has to follow the move. If either
        // fails, both files are deleted below and the state becomes failed.
        if (partFile.moveFileTo (targetFile) && Updater::verifyDownload (targetFile, update))
        {
            setState (ready);
            return;
        }
    }
    partFile.deleteFile();
    targetFile.deleteFile();
    errorText = checkFailedText;
    setState (failed);
}

void UpdateDialog::install()
{
    // Checked again right before unpacking: the file may have changed since it was verified.
    if (! Updater::verifyDownload (targetFile, update))
    {
        partFile.deleteFile();
        targetFile.deleteFile();
        errorText = checkFailedText;
        setState (failed);
        return;
    }

    // A package may hold thousands of entries: the screen keeps drawing while they are written.
    unpacking = std::thread ([this, package = targetFile, stop = unpackStop, weak = std::weak_ptr<bool> (alive)] {
        Platform::prepareThread();
        const auto result = Updater::unpackAndStartInstaller (package, stop.get());
        // The worker uses its own copies of the file and of the pointer to the stop flag. It
        // passes the dialog's address on, but that is used on the message thread alone, after the
        // weak pointer has shown that the dialog still exists.
        juce::MessageManager::callAsync ([this, weak, result] {
            if (weak.lock() != nullptr)
                installFinished (result);
        });
    });
    // Reached while the thread is still working, so a second click can't start another unpacking.
    // The other button stays usable.
    primaryButton.setEnabled (false);
}

void UpdateDialog::installFinished (const Updater::InstallResult& result)
{
    // The thread posts its result as its last step, so this wait is short.
    if (unpacking.joinable())
        unpacking.join();
    if (result.started)
    {
        if (onInstallerStarted)
            onInstallerStarted();
        return;
    }
    errorText = noInstallerText;
    // An empty folder means there is nothing to show, and the error text stands alone.
    if (result.folder != juce::File())
        Platform::revealInFileManager (result.folder);
    setState (failed);
}

juce::StringArray UpdateDialog::noteLines (const UpdateInfo& info)
{
    juce::StringArray result;
    for (auto line : juce::StringArray::fromLines (info.notes))
    {
        line = line.trim();
        // paint() draws its own bullets, so one in the notes would appear twice. A line holding
        // just a bullet ends up empty and is dropped.
        if (line.startsWith (bullet))
            line = line.substring (1).trim();
        if (line.isNotEmpty())
            result.add (line);
    }
    return result;
}

juce::TextLayout UpdateDialog::noteLayout (const juce::String& line)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (line, makeFont (12.5f, false), ink);
    juce::TextLayout layout;
    // Matches the text column that paint() leaves in a dialog 460 px wide: 22 px margins on both
    // sides and 14 px for the bullet. Measuring and drawing share this layout, so the heights
    // agree.
    layout.createLayout (text, 402.0f);
    return layout;
}

UpdateDialog::NoteLayout UpdateDialog::layoutNotes (const juce::StringArray& noteTexts)
{
    NoteLayout fitted;
    for (int i = 0; i < juce::jmin (8, noteTexts.size()); ++i)
    {
        const auto row = (int) std::ceil (noteLayout (noteTexts[i]).getHeight()) + 4;
        // Notes are taken whole and in order, and the first that doesn't fit ends the list. With
        // ten notes of 40 px a row, six make 240 and a seventh would make 280, so six are shown.
        if (fitted.height + row > 264)
            break;
        ++fitted.lines;
        fitted.height += row;
    }
    fitted.more = fitted.lines < noteTexts.size();
    if (fitted.more)
        fitted.height += 19;
    return fitted;
}

int UpdateDialog::preferredHeight (const UpdateInfo& info)
{
    // The 168 px cover the 116 px that paint() keeps outside its text area, 24 for the title and
    // 18 for the heading, with 10 to spare.
    return layoutNotes (noteLines (info)).height + 168;
}

juce::String UpdateDialog::megabytesText (juce::int64 bytes)
{
    // Decimal megabytes: 12345678 bytes read "12.3 MB".
    return juce::String ((double) bytes / 1000000.0, 1) + " MB";
}

void UpdateDialog::resized()
{
    // Works from the right edge leftwards, so the primary button ends up outermost, with 8 px
    // between the two.
    auto right = getWidth() - 22;
    for (auto* button : { &primaryButton, &secondaryButton })
    {
        const auto w = buttonWidth (*button);
        button->setBounds (right - w, getHeight() - 48, w, 30);
        right -= w + 8;
    }
}

void UpdateDialog::drawTextRow (juce::Graphics& g, juce::Rectangle<int>& area, const juce::String& text, int rowHeight) const
{
    // The row is cut off the caller's area, so successive calls stack downwards and draw in the
    // space that is left.
    const auto row = area.removeFromTop (juce::jmin (rowHeight, area.getHeight()));
    g.drawFittedText (text, row, juce::Justification::topLeft, 3, 1.0f);
}

void UpdateDialog::paint (juce::Graphics& g)
{
    DialogPanel::paint (g);

    auto area = juce::Rectangle<int> (22, 54, getWidth() - 44, getHeight() - 116);
    g.setColour (ink);
    g.setFont (makeFont (13.0f, false));

    // Shares the buttons' row, so each state passes a width that limits how far the text can run
    // towards them.
    const auto footer = [&] (const juce::String& text, int width) {
        g.setColour (muted);
        g.setFont (makeFont (11.5f, false));
        g.drawText (text, juce::Rectangle<int> (22, getHeight() - 48, juce::jmax (0, width), 30),
                    juce::Justification::centredLeft, true);
    };

    if (state == offer)
    {
        g.setFont (makeFont (13.0f, true));
        drawTextRow (g, area, "Kestrolin " + update.version + juce::String (juce::CharPointer_UTF8 (" is available \xe2\x80\x93 you have "))
                                  + currentVersionText + ".", 24);
        if (! lines.isEmpty())
        {
            g.setColour (muted);
            auto heading = makeFont (10.5f, true);
            heading.setExtraKerningFactor (0.12f);
            g.setFont (heading);
            drawTextRow (g, area, juce::String (juce::CharPointer_UTF8 ("WHAT\xe2\x80\x99S NEW")), 18);

            const auto fitted = layoutNotes (lines);
            for (int i = 0; i < fitted.lines; ++i)
            {
                const auto layout = noteLayout (lines[i]);
                const auto row = area.removeFromTop (juce::jmin ((int) std::ceil (layout.getHeight()) + 4, area.getHeight()));
                // The bullet is centred on the first line of a wrapped note, not on the whole
                // paragraph.
                const auto firstLine = layout.getNumLines() > 0
                                           ? (int) std::ceil (layout.getLine (0).ascent + layout.getLine (0).descent)
                                           : row.getHeight();
                g.setColour (ink);
                g.setFont (makeFont (12.5f, false));
                g.drawText (bullet, juce::Rectangle<int> (row.getX(), row.getY(), 14, firstLine), juce::Justification::centredLeft, false);
                layout.draw (g, juce::Rectangle<int> (row.getX() + 14, row.getY(), row.getWidth() - 14, row.getHeight()).toFloat());
            }
            if (fitted.more)
            {
                const auto row = area.removeFromTop (juce::jmin (19, area.getHeight()));
                g.setColour (muted);
                g.setFont (makeFont (12.5f, false));
                g.drawText (juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")), row.withTrimmedLeft (14), juce::Justification::topLeft, false);
            }
        }
        footer (megabytesText (update.size) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + "Linux", 180);
    }
    else if (state == downloading)
    {
        drawTextRow (g, area, "Downloading Kestrolin " + update.version + juce::String (juce::CharPointer_UTF8 (" to your Downloads folder \xe2\x80\xa6")), 26);
        const auto done = downloadTask != nullptr ? downloadTask->getLengthDownloaded() : (juce::int64) 0;
        // The server may not tell the length; the size from the update information then stands in.
        const auto total = downloadTask != nullptr && downloadTask->getTotalLength() > 0 ? downloadTask->getTotalLength() : update.size;
        const auto bar = area.removeFromTop (juce::jmin (8, area.getHeight())).toFloat();
        g.setColour (track);
        g.fillRoundedRectangle (bar, 4.0f);
        g.setColour (accent);
        // The divisor is at least 1, which avoids a division by zero, and the clamp keeps the bar
        // inside its track if more arrives than announced. 30 of 120 MB fill a quarter.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, (float) done / (float) juce::jmax<juce::int64> (total, 1))), 4.0f);
        footer (megabytesText (done) + " of " + megabytesText (total), 200);
    }
    else if (state == ready)
    {
        const auto row = area.removeFromTop (juce::jmin (20, area.getHeight())).toFloat();
        juce::Path tick;
        tick.startNewSubPath (row.getX() + 1, row.getY() + 9);
        tick.lineTo (row.getX() + 5, row.getY() + 13);
        tick.lineTo (row.getX() + 12, row.getY() + 4);
        g.setColour (accent);
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setFont (makeFont (13.0f, true));
        g.drawText ("Checked.", row.withTrimmedLeft (juce::jmin (18.0f, row.getWidth())), juce::Justification::topLeft, false);

        g.setColour (ink);
        g.setFont (makeFont (13.0f, false));
        drawTextRow (g, area, juce::String (juce::CharPointer_UTF8 ("The installer starts with INSTALL \xe2\x80\x93 Kestrolin closes so it can be replaced. Your project and session are saved.")), 60);
        // Starting at x 22, this width ends the text 8 px before the secondary button.
        footer (juce::String (juce::CharPointer_UTF8 ("Downloads \xe2\x80\xba ")) + targetFile.getFileName(), secondaryButton.getX() - 30);
    }
    else
        drawTextRow (g, area, errorText, 60);
}
} // namespace ks
