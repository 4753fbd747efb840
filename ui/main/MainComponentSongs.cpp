#include "ui/main/MainComponent.h"

#include "platform/UserFolders.h"

namespace ks
{
SongSession::Callbacks MainComponent::songCallbacks()
{
    SongSession::Callbacks c;
    c.showSong = [this] (std::shared_ptr<const Song> song) { waveform.setSong (std::move (song)); };
    c.showName = [this] (const juce::String& name) {
        songButton.setButtonText (name);
        resized();
    };
    c.showMessage = [this] (const juce::String& text) { waveform.setMessage (text); };
    c.showBusy = [this] (const juce::String& text) { waveform.setBusyText (text); };
    c.gridChanged = [this] {
        waveform.setBeatGrid (engine.player.getBeatGrid());
        refreshDisplays();
    };
    c.refresh = [this] { refreshDisplays(); };
    c.installed = [this] (std::shared_ptr<const Song> song, const std::optional<PlaybackSettings>& playback, int generation) {
        if (playback.has_value() && playback->take.has_value())
            takes.restoreSessionTake (*playback->take, song, generation);
        refreshDisplays();
        refreshTooltips();
    };
    c.failed = [this] (const juce::String& error, int generation) {
        showMessage ("CAN'T LOAD THE FILE", error);
        sets->songLoadFailed (generation);
    };
    c.carried = [this] (int from, int to) { sets->carrySongLoad (from, to); };
    c.changed = session.changeSignal();
    c.holdSessionTake = [this] (bool held) {
        if (held)
            takes.holdSessionTake();
        else
            takes.releaseSessionTake();
    };
    c.takeRestored = [this] { refreshTakeState(); };
    c.chooseFile = [this] (std::function<void (const juce::File&)> chosen) { chooseAudioFile (std::move (chosen)); };
    c.askToDropTake = [this] (const juce::String& text, std::function<void (bool)> answer) {
        askToDropTake (text, std::move (answer));
    };
    return c;
}

//======================================================================================================
void MainComponent::chooseAudioFile (std::function<void (const juce::File&)> callback)
{
    const auto& recentFiles = songs.getRecentFiles();
    juce::File start;
    if (! recentFiles.isEmpty())
        start = juce::File (recentFiles[0]).getParentDirectory();
    else
        start = Platform::musicFolder();

    // The framework's own dialog: the same on every desktop, with or without zenity or kdialog.
    fileChooser = std::make_unique<juce::FileChooser> ("Load an audio file", start,
                                                       "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.ogg;*.caf", false);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, weak = std::weak_ptr<bool> (alive), callback] (const juce::FileChooser& chooser) {
                                  if (weak.lock() == nullptr)
                                      return;
                                  const auto file = chooser.getResult();
                                  if (file.existsAsFile() && callback != nullptr)
                                      callback (file);
                              });
}

//======================================================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (classifyDroppedFile (f, audioFormatManager) != DroppedKind::none)
            return true;
    return false;
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    const auto plan = planDrop (files, sets->isSetTabShown(), audioFormatManager);
    switch (plan.action)
    {
        case DropPlan::Action::loadAudio:
            songs.loadChosen (juce::File (plan.files[0]));
            break;
        case DropPlan::Action::openProject:
            session.openProject (juce::File (plan.files[0]));
            break;
        case DropPlan::Action::openSet:
            // The tab first: switching it closes the overlay, which would take "CAN'T OPEN THE SET" with it.
            sets->setSetTab (true);
            sets->openSet (juce::File (plan.files[0]));
            break;
        case DropPlan::Action::addToSet:
        {
            juce::Array<juce::File> songFiles;
            for (const auto& f : plan.files)
                if (juce::File::isAbsolutePath (f))
                    songFiles.add (juce::File (f));
            sets->addSongsToSet (songFiles);
            break;
        }
        case DropPlan::Action::nothing:
            break;
    }
}
} // namespace ks
