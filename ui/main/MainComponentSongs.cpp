#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "audio/SpeedKeyRender.h"
#include "platform/UserFolders.h"

namespace ks
{
namespace
{
double lengthOf (const Song& song) { return song.sampleRate > 0 ? song.audio.getNumSamples() / song.sampleRate : 0.0; }

// A song load's result, carried back to the message thread.
struct LoadResult
{
    std::shared_ptr<const Song> song;
    std::shared_ptr<const Song> unrendered;
    juce::String error;
    std::optional<PlaybackSettings> settings;
    int generation = 0;
};
} // namespace

//======================================================================================================
void MainComponent::showFileMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Load audio file" + kEllipsis);
    if (! recentFiles.isEmpty())
    {
        menu.addSectionHeader ("RECENT");
        for (int i = 0; i < recentFiles.size(); ++i)
        {
            const juce::File file (recentFiles[i]);
            menu.addItem (100 + i, recentFiles[i].fromLastOccurrenceOf ("/", false, false), file.existsAsFile());
        }
    }
    if (engine.player.getSong() != nullptr)
    {
        menu.addSeparator();
        menu.addItem (2, "Close file");
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&songButton),
                        [this, weak = std::weak_ptr<bool> (alive)] (int result) {
                            if (weak.lock() != nullptr)
                                handleFileMenu (result);
                        });
}

void MainComponent::handleFileMenu (int itemId)
{
    if (itemId == 1)
        chooseAudioFile ([this] (const juce::File& f) { loadSongFile (f); });
    else if (itemId == 2)
    {
        ++loadGeneration;
        closeSong (nullptr, nullptr);
        session.markChanged();
    }
    else if (itemId >= 100 && itemId - 100 < recentFiles.size())
        loadSong (juce::File (recentFiles[itemId - 100]), std::nullopt);
}

void MainComponent::chooseAudioFile (std::function<void (const juce::File&)> callback)
{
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

void MainComponent::loadSongFile (const juce::File& file)
{
    loadSong (file, std::nullopt);
}

void MainComponent::loadSong (const juce::File& file, std::optional<PlaybackSettings> playback)
{
    const auto name = file.getFileName();
    Log::write ("Loading song: " + name);

    const auto generation = ++loadGeneration;
    loadCancel->store (true);
    loadCancel = std::make_shared<std::atomic<bool>> (false);
    songLoading = true;
    songAnalysing = false;

    engine.player.stopAndReturn();
    engine.player.setSong (nullptr);
    engine.take.clear();
    waveform.setSong (nullptr);
    waveform.setMessage ("Loading " + name + kEllipsis);
    songButton.setButtonText (name);
    resized();

    const auto rate = engine.sampleRate.load();
    const auto speed = playback.has_value() ? playback->speed : 1.0;
    const auto pitch = playback.has_value() ? playback->pitch : 0.0;
    const bool neutral = std::abs (speed - 1.0) < 1e-4 && std::abs (pitch) < 1e-4;

    const auto post = [this, weak = std::weak_ptr<bool> (alive)] (std::shared_ptr<LoadResult> result) {
        juce::MessageManager::callAsync ([this, weak, result] {
            if (weak.lock() != nullptr)
                songLoaded (result->song, result->error, result->settings, result->generation, result->unrendered);
        });
    };

    // A set song decoded ahead for this file and rate needs no decode.
    if (preparedSong != nullptr && preparedFile == file.getFullPathName() && std::abs (preparedRate - rate) < 0.5)
    {
        auto prepared = preparedSong;
        preparedSong = nullptr;
        preparedFile = {};
        if (neutral)
        {
            songLoaded (prepared, {}, playback, generation, prepared);
            return;
        }
        waveform.setMessage ("Preparing " + name + kEllipsis);
        songPool.addJob ([prepared, speed, pitch, playback, generation, post, cancel = loadCancel] {
            auto rendered = renderSpeedKey (*prepared, speed, pitch, cancel.get());
            if (cancel->load())
                return;
            post (std::make_shared<LoadResult> (LoadResult { rendered, prepared, {}, playback, generation }));
        });
        refreshDisplays();
        return;
    }

    songPool.addJob ([file, rate, speed, pitch, neutral, playback, generation, post, cancel = loadCancel,
                      formats = &audioFormatManager] {
        juce::String error;
        std::shared_ptr<const Song> decoded = ks::loadSong (file, *formats, rate, error, cancel.get());
        if (cancel->load())
            return;  // superseded: a newer load or the shutdown
        auto song = decoded;
        if (decoded != nullptr && ! neutral)
        {
            song = renderSpeedKey (*decoded, speed, pitch, cancel.get());
            if (cancel->load())
                return;
        }
        post (std::make_shared<LoadResult> (LoadResult { song, decoded, error, playback, generation }));
    });
    refreshDisplays();
}

void MainComponent::songLoaded (std::shared_ptr<const Song> song, const juce::String& error,
                                std::optional<PlaybackSettings> playback, int generation,
                                std::shared_ptr<const Song> unrendered)
{
    if (generation != loadGeneration)
        return;

    songLoading = false;
    waveform.setMessage ({});

    if (song == nullptr)
    {
        Log::write ("Song failed: " + error);
        songButton.setButtonText ("No file");
        resized();
        waveform.setSong (nullptr);
        refreshDisplays();
        showMessage ("CAN'T LOAD THE FILE", error);
        setSongLoadFailed (generation);
        songInstalledAfterDeviceChange (generation);
        return;
    }

    const auto length = lengthOf (*song);
    Log::write ("Song loaded: " + juce::String (length, 1) + " s, file " + juce::String (song->fileSampleRate) + " Hz, "
                + juce::String (song->loudness, 1) + " LUFS");

    engine.player.setSong (song);
    engine.take.clear();
    waveform.setSong (song);
    originalSong = unrendered != nullptr ? unrendered : song;
    currentSpeed = requestedSpeed = playback.has_value() ? juce::jlimit (0.5, 1.5, playback->speed) : 1.0;
    currentPitch = requestedPitch = playback.has_value() ? playback->pitch : 0.0;
    addToRecentFiles (recentFiles, song->file.getFullPathName());

    applyPlaybackSettings (playback);
    if (playback.has_value() && playback->take.has_value())
        restoreSessionTake (*playback->take, song, generation);
    songInstalledAfterDeviceChange (generation);

    refreshDisplays();
    session.markChanged();
    refreshTooltips();
}

void MainComponent::applyPlaybackSettings (const std::optional<PlaybackSettings>& playback)
{
    auto& player = engine.player;
    const auto song = player.getSong();
    const auto L = lengthOf (*song);

    if (! playback.has_value())
    {
        player.setLoop ({ false, 0.0, 0.0 });
        player.songStart = song->songStart;
        setBeatGrid (nullptr);
        if (song->songStart > 0.0)
            player.seek (song->songStart);
        startAnalysis();
        return;
    }

    const auto& s = *playback;
    const auto c = currentSpeed;
    player.setLoop ({ s.loop, s.loopStart / c, std::min (L, s.loopEnd / c) });
    player.countInOn = s.countInOn;
    player.countInBars = s.countInBars;
    player.midSong = s.midSong;
    player.loopRestart = s.loopRestart;
    player.loopPause = s.loopPause;
    player.preRoll = s.preRoll;
    player.click = s.click;
    player.returnOnStop = s.returnOnStop;
    player.songStart = s.songStart >= 0.0 ? std::min (L, s.songStart / c) : song->songStart;

    if (s.grid != nullptr)
        setBeatGrid (scaledGrid (s.grid));
    else if (s.bpm > 1.0)
        setBeatGrid (std::make_shared<const BeatGrid> (BeatGrid::makeConstant (s.bpm * c, s.downbeat / c, L, 4)));
    else
    {
        setBeatGrid (nullptr);
        startAnalysis();
    }

    if (s.position > 0.0)
        player.seek (std::min (L, s.position / c));
}

PlaybackSettings MainComponent::getPlaybackSettings() const
{
    const auto& player = engine.player;
    PlaybackSettings s;
    if (const auto song = player.getSong())
        s.file = song->file;
    const auto c = currentSpeed;
    s.speed = currentSpeed;
    s.pitch = currentPitch;
    const auto loop = player.getLoop();
    s.loop = loop.on;
    s.loopStart = loop.start * c;
    s.loopEnd = loop.end * c;
    s.grid = player.getBeatGrid();
    if (s.grid != nullptr && std::abs (c - 1.0) > 1e-9)
        s.grid = std::make_shared<const BeatGrid> (s.grid->scaled (c));
    s.songStart = player.songStart.load() * c;
    s.countInOn = player.countInOn.load();
    s.countInBars = player.countInBars.load();
    s.midSong = player.midSong.load();
    s.loopRestart = player.loopRestart.load();
    s.preRoll = player.preRoll.load();
    s.loopPause = player.loopPause.load();
    s.click = player.click.load();
    s.returnOnStop = player.returnOnStop.load();
    s.position = player.getDisplayPosition() * c;
    return s;
}

std::shared_ptr<const BeatGrid> MainComponent::scaledGrid (std::shared_ptr<const BeatGrid> grid) const
{
    if (grid != nullptr && std::abs (currentSpeed - 1.0) >= 1e-9)
        return std::make_shared<const BeatGrid> (grid->scaled (1.0 / currentSpeed));
    return grid;
}

void MainComponent::setBeatGrid (std::shared_ptr<const BeatGrid> grid)
{
    engine.player.setBeatGrid (std::move (grid));
    waveform.setBeatGrid (engine.player.getBeatGrid());
    refreshDisplays();
}

void MainComponent::startAnalysis()
{
    const auto song = engine.player.getSong();
    if (song == nullptr)
        return;
    songAnalysing = true;
    songPool.addJob ([this, weak = std::weak_ptr<bool> (alive), song, generation = loadGeneration, cancel = loadCancel] {
        auto analysis = std::make_shared<const BeatAnalysis> (analyseBeats (song->audio, song->sampleRate, cancel.get()));
        if (cancel->load())
            return;
        juce::MessageManager::callAsync ([this, weak, analysis, generation] {
            if (weak.lock() != nullptr)
                analysisFinished (analysis, generation);
        });
    });
}

void MainComponent::analysisFinished (std::shared_ptr<const BeatAnalysis> analysis, int generation)
{
    if (generation != loadGeneration)
        return;
    songAnalysing = false;
    if (analysis->grid.beats.size() >= 2)
        setBeatGrid (std::make_shared<const BeatGrid> (analysis->grid));
    refreshDisplays();
    session.markChanged();
}

void MainComponent::closeSong (std::shared_ptr<const Song> song, std::shared_ptr<const BeatGrid> grid)
{
    ++loadGeneration;
    originalSong = song;
    currentSpeed = requestedSpeed = 1.0;
    currentPitch = requestedPitch = 0.0;
    engine.player.setSong (song);
    engine.take.clear();
    engine.player.songStart = song != nullptr ? song->songStart : 0.0;
    waveform.setMessage ({});
    waveform.setSong (song);
    setBeatGrid (std::move (grid));
    songButton.setButtonText (song != nullptr ? song->file.getFileName() : juce::String ("No file"));
    resized();
    refreshDisplays();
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
    const auto plan = planDrop (files, setTab, audioFormatManager);
    switch (plan.action)
    {
        case DropPlan::Action::loadAudio:
            loadSong (juce::File (plan.files[0]), std::nullopt);
            break;
        case DropPlan::Action::openProject:
            openProject (juce::File (plan.files[0]));
            break;
        case DropPlan::Action::openSet:
            // The tab first: switching it closes the overlay, which would take "CAN'T OPEN THE SET" with it.
            setSetTab (true);
            openSet (juce::File (plan.files[0]));
            break;
        case DropPlan::Action::addToSet:
        {
            juce::Array<juce::File> songs;
            for (const auto& f : plan.files)
                if (juce::File::isAbsolutePath (f))
                    songs.add (juce::File (f));
            addSongsToSet (songs);
            break;
        }
        case DropPlan::Action::nothing:
            break;
    }
}
} // namespace ks
