/*
 * Connects the song session to the window, and takes in audio files from a dialog or a drop.
 * SongSession reaches the waveform, the takes and the set list only through the functions that
 * songCallbacks hands out. For a drop, planDrop decides from the files and the visible tab what
 * will happen; the outline during the drag and the drop itself both ask it, so the marked area and
 * the action follow the same rule.
 */
#include "ui/main/MainComponent.h"

#include "platform/UserFolders.h"
#include "ui/look/Colours.h"
#include "ui/look/Palette.h"

#include <utility>

namespace ks
{
SongSession::Callbacks MainComponent::songCallbacks()
{
    // The functions hold a plain "this", so they may be called only while the component exists.
    SongSession::Callbacks c;
    c.showSong = [this] (std::shared_ptr<const Song> song) { playbackCard.waveform.setSong (std::move (song)); };
    c.showName = [this] (const juce::String& name) {
        playbackCard.songButton.setButtonText (name);
        resized();
    };
    c.showMessage = [this] (const juce::String& text) { playbackCard.waveform.setMessage (text); };
    c.showBusy = [this] (const juce::String& text) { playbackCard.waveform.setBusyText (text); };
    c.gridChanged = [this] {
        // The grid is read from the player at this moment, so the player must have the new one
        // before gridChanged is called.
        playbackCard.waveform.setBeatGrid (engine.player.getBeatGrid());
        refreshDisplays();
    };
    c.refresh = [this] { refreshDisplays(); };
    c.installed = [this] (std::shared_ptr<const Song> song, const std::optional<PlaybackSettings>& playback, int generation) {
        // Settings can come without a take, or not at all; the song is then shown without
        // restoring one.
        if (playback.has_value() && playback->take.has_value())
            takes.restoreSessionTake (*playback->take, song, generation);
        refreshDisplays();
        refreshTooltips();
        // The same song at another speed or rate: the view stays zoomed into its loop.
        if (std::exchange (zoomToLoopCarried, false))
            playbackCard.waveform.setZoomedToLoop (true);
    };
    c.failed = [this] (const juce::String& error, int generation) {
        // The load that should have taken over the zoom is over, so the flag must not reach the
        // next song.
        zoomToLoopCarried = false;
        showMessage ("CAN'T LOAD THE FILE", error);
        sets->songLoadFailed (generation);
    };
    c.carried = [this] (int from, int to) {
        // Remembered for one load: "installed" reads and clears the flag in one step, and "failed"
        // clears it. Both conditions are needed, since the mode can be on while the view isn't
        // zoomed.
        zoomToLoopCarried = playbackCard.waveform.isZoomedToLoopMode() && playbackCard.waveform.isZoomed();
        sets->carrySongLoad (from, to);
    };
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
juce::File MainComponent::getAudioChooserFolder() const
{
    return songChooserFolder (songs.getRecentFiles());
}

void MainComponent::chooseAudioFile (std::function<void (const juce::File&)> callback)
{
    const auto start = getAudioChooserFolder();

    // The framework's own dialog: the same on every desktop, with or without zenity or kdialog.
    auto chooser = std::make_unique<ZoomedFileChooser> ("Load an audio file", start,
                                                        "*.wav;*.aif;*.aiff;*.mp3;*.m4a;*.aac;*.flac;*.ogg;*.caf");
    fileChooser.launch (std::move (chooser), juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                        this, uiScale, [this, weak = std::weak_ptr<bool> (alive), callback] (const ZoomedFileChooser& c) {
                            if (weak.lock() == nullptr)
                                return;
                            // Without an existing file, as after a cancel, the callback isn't
                            // called at all.
                            const auto file = c.getResult();
                            if (file.existsAsFile() && callback != nullptr)
                                callback (file);
                        });
}

//======================================================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable file is enough to accept the drag; what happens with a mixed selection is left to
    // planDrop.
    for (const auto& f : files)
        if (classifyDroppedFile (f, audioFormatManager) != DroppedKind::none)
            return true;
    return false;
}

juce::Rectangle<int> MainComponent::dropTargetFor (const juce::StringArray& files)
{
    // The targets sit in different parents, so their areas are converted to this component's
    // coordinates, in which the outline is placed. An empty rectangle means that the drop would do
    // nothing.
    const auto areaOf = [this] (juce::Component& c) { return getLocalArea (&c, c.getLocalBounds()); };
    switch (planDrop (files, sets->isSetTabShown(), audioFormatManager).action)
    {
        case DropPlan::Action::loadAudio: return areaOf (playbackCard.waveform);
        case DropPlan::Action::addToSet: return areaOf (sets->getView());
        case DropPlan::Action::openProject: return areaOf (statusStrip.projectButton);
        case DropPlan::Action::openSet: return areaOf (sets->getTabs());
        case DropPlan::Action::nothing: break;
    }
    return {};
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int, int)
{
    const auto target = dropTargetFor (files);
    if (target.isEmpty())
        return;
    // Added at the first drag that needs it. addChildComponent leaves it invisible, so it appears
    // only once its bounds are set.
    if (dropOutline.getParentComponent() == nullptr)
        addChildComponent (dropOutline);
    dropOutline.setBounds (target.expanded (3));
    dropOutline.setVisible (true);
    dropOutline.toFront (false);
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    dropOutline.setVisible (false);
}

void MainComponent::DropOutline::paint (juce::Graphics& g)
{
    // A 3 px line is drawn half to each side of its path, so an inset of 1.5 px keeps it whole. As
    // the bounds are 3 px larger than the target on each side, the line runs just around the
    // target.
    const auto area = getLocalBounds().toFloat().reduced (1.5f);
    g.setColour (colourOf (Palette::teal).withAlpha (0.12f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (colourOf (Palette::teal));
    g.drawRoundedRectangle (area, 6.0f, 3.0f);
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dropOutline.setVisible (false);
    // Planned afresh from the files that were dropped and the tab shown now. The three actions
    // that take files[0] rely on a plan with at least one file.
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
            // Entries that aren't absolute paths are left out, because juce::File needs a full
            // path.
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
