/*
 * Asks where a take should go and starts its export as a WAV file. The dialog answers later
 * through a callback; the name then gets its extension, and a second question follows if that
 * leads to a file the dialog didn't ask about.
 */
#include "ui/main/MainComponent.h"

#include "platform/UserFolders.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
std::unique_ptr<juce::FileChooser> makeExportTakeChooser (const juce::File& initialFile)
{
    // The desktop's own dialog where zenity or kdialog is installed, the framework's otherwise.
    return std::make_unique<juce::FileChooser> ("Export take", initialFile, "*.wav", true);
}

//======================================================================================================
void MainComponent::chooseTakeExportFile (int kind, bool wholeSong)
{
    // Stored before the check for a song, so the chosen options are kept even if no dialog opens.
    settings->setValue ("takeExport", kind);
    settings->setValue ("takeExportWhole", wholeSong);

    if (engine.player.getSong() == nullptr)
        return;

    // Destroys the old chooser first; the assignment alone would build the new one while the old
    // still exists.
    fileChooser.reset();
    fileChooser = makeExportTakeChooser (getTakeExportInitialFile (kind));
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this, kind, wholeSong, weak = std::weak_ptr<bool> (alive)] (const juce::FileChooser& chooser) {
                                  if (weak.lock() != nullptr)
                                      exportTakeToChosenFile (chooser.getResult(), kind, wholeSong);
                              });
}

juce::File MainComponent::getTakeExportInitialFile (int kind) const
{
    const auto song = engine.player.getSong();
    const auto lastFolder = settings->getValue ("takeExportDir");
    juce::File folder;
    // The last folder counts only if it still exists. Otherwise the music folder is used, and the
    // working directory if that is empty.
    if (juce::File::isAbsolutePath (lastFolder) && juce::File (lastFolder).isDirectory())
        folder = juce::File (lastFolder);
    else
        folder = Platform::musicFolder();

    const auto name = getTakeExportFileName (song != nullptr ? song->file.getFileNameWithoutExtension() : juce::String(),
                                             (TakeExport) kind);
    return (folder == juce::File() ? juce::File::getCurrentWorkingDirectory() : folder).getChildFile (name);
}

void MainComponent::exportTakeToChosenFile (const juce::File& chosen, int kind, bool wholeSong)
{
    if (chosen == juce::File())
        return;  // cancelled: the save dialog stays

    const auto file = chosen.withFileExtension ("wav");
    // Holds copies of its values, because it may run only after the question below has been
    // answered. The folder is remembered here, so a cancelled replacement leaves the stored one
    // alone.
    const auto go = [this, file, kind, wholeSong]
    {
        settings->setValue ("takeExportDir", file.getParentDirectory().getFullPathName());
        closeOverlay();
        takes.exportTake ((TakeExport) kind, file, wholeSong);
    };

    // The chooser asked about the name it was given; a file that only the added extension hits was not
    // asked about yet.
    if (file != chosen && file.existsAsFile())
    {
        // For example, "mix" was chosen and "mix.wav" exists: the chooser checked only "mix". If
        // "mix.wav" itself was chosen, the names are equal and the export starts directly.
        auto dialog = std::make_unique<MessageDialog> ("REPLACE THE FILE?", file.getFileName() + " exists already.",
                                                       juce::StringArray { "CANCEL", "REPLACE" });
        dialog->onResult = [this, go, weak = std::weak_ptr<bool> (alive)] (int button) {
            if (weak.lock() == nullptr)
                return;
            if (button == 1)
                go();
            else
                postCloseOverlay();
        };
        showInOverlay (std::move (dialog), { 250, 200, 420, 160 }, true, false);
        return;
    }
    go();
}
} // namespace ks
