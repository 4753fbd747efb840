/*
 * Plays the songs of a set one after another and gives a song its sound, the four slots of a saved
 * project. playSetSong makes a song current, reuses or loads its audio and leaves the start to
 * setPlayTick, which has to be called repeatedly and waits for the pause, the song and the slots.
 * setPending is the index waiting to start, or -1; setPlaying tells whether the set moves on when
 * a song ends. The tick also has the next song decoded on a pool thread, and the result returns
 * through the message queue.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/SafeFile.h"
#include "ui/look/NameDialog.h"

namespace ks
{
namespace
{
// A File without a path counts as missing and is not passed on to the platform check.
bool fileExists (const juce::File& f) { return f.getFullPathName().isNotEmpty() && Platform::isRegularFile (f); }

// A running counter that does not depend on the time of day; it is only compared with
// setStartAtMs.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

//======================================================================================================
void MainComponent::wireSetPlay()
{
    auto& strip = setView.strip;
    strip.onPlay = [this] (int song) { playSetSong (song, true, 0.0, false); };
    strip.onSeek = [this] (int song, double fraction) { seekSetSong (song, fraction); };
    // The area arrives in the strip's coordinates. Adding the positions of the strip and of
    // setView turns it into this component's coordinates.
    strip.onSoundMenu = [this] (int song, juce::Rectangle<int> area) {
        showSoundMenu (song, area + setView.strip.getPosition() + setView.getPosition());
    };
    setView.bar.onSongClicked = [this] (int song) {
        // A click on the bar keeps the current state: the new song starts if one was playing or
        // waiting to start, and is otherwise only made ready.
        playSetSong (song, engine.player.playIntent.load() || setPending >= 0, 0.0, false);
    };
    setView.bar.onSeek = [this] (int song, double fraction) { seekSetSong (song, fraction); };
    setView.previousButton.onClick = [this] { stepSetSong (-1); };
    setView.nextButton.onClick = [this] { stepSetSong (1); };
    setView.playButton.onClick = [this] { playPauseSet(); };
    // Before any song is current setCurrent is negative, and practice begins with the first one.
    setView.practiseButton.onClick = [this] { practiseSetSong (std::max (setCurrent, 0)); };
}

void MainComponent::wireSetSongPanelPlay (SetSongPanel& panel, int index)
{
    panel.onSoundMenu = [this, index] (juce::Component& button) {
        showSoundMenu (index, getLocalArea (button.getParentComponent(), button.getBounds()));
    };
    panel.onPractise = [this, index, weak = std::weak_ptr<bool> (alive)] {
        // Closing the overlay destroys the panel whose callback is running, so this waits until
        // the callback has returned. By then the component may be gone too, hence the weak
        // pointer.
        juce::MessageManager::callAsync ([this, index, weak] {
            if (weak.lock() == nullptr)
                return;
            closeOverlay();
            practiseSetSong (index);
        });
    };
}

//======================================================================================================
void MainComponent::playSetSong (int index, bool play, double delaySeconds, bool practise)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // Has to come while setCurrent still names the song being left, and before the settings are
    // read below, because the same song may be started again.
    storeCurrentSetSong();

    const auto& song = set.songs[(size_t) index];
    const auto file = song.settings.file;
    if (! fileExists (file))
    {
        // A missing file ends the run: nothing stays pending, and the tick does not go on to the
        // next song.
        setPlaying = false;
        setPending = -1;
        showMessage ("WHERE IS THE AUDIO FILE?", "Kestrolin can't find " + file.getFileName() + ". It used to be in "
                                                     + file.getParentDirectory().getFullPathName() + ".");
        updateSetStatus (true);
        return;
    }
    Log::write ("Set: song " + juce::String (index + 1) + " " + file.getFileNameWithoutExtension() + (play ? " (play)" : ""));

    // Changes go into a copy, so the song's own loop, position and stop behaviour stay in the set.
    // The loop is switched off so that playback can reach the end, and a negative start counts as
    // 0.
    auto copy = song.settings;
    copy.loop = false;
    copy.position = std::max (copy.songStart, 0.0);
    if (! practise)
        copy.returnOnStop = false;
    inSetMode = ! practise;

    auto& player = engine.player;
    // Loaded audio is reused only if it has the wanted speed and pitch. They are floating-point
    // values, hence the small tolerance.
    if (isSetSongLoaded (index) && std::abs (songs.getSpeed() - copy.speed) < 1e-6 && std::abs (songs.getPitch() - copy.pitch) < 1e-6)
    {
        // The audio is there already: only the song's own settings are put back.
        setCurrent = index;
        player.stopAndReturn();
        auto loop = player.getLoop();
        loop.on = false;
        player.setLoop (loop);
        player.returnOnStop = copy.returnOnStop;
        player.countInOn = copy.countInOn;
        player.countInBars = copy.countInBars;
        // A song without a stored grid leaves the player's present grid in place.
        if (copy.grid != nullptr)
            songs.setBeatGrid (songs.scaledGrid (copy.grid));
        // Stored times refer to the song at normal speed, the player's to the audio at the current
        // speed: a start at 12 s with speed 1.5 is 8 s in the player. A negative start is not
        // passed on.
        if (copy.songStart >= 0.0)
            player.songStart = copy.songStart / songs.getSpeed();
        // Repeated because songStart may have changed since the first call.
        player.stopAndReturn();
        refreshDisplays();
    }
    else
    {
        setCurrent = index;
        songs.load (file, copy);
        // Remembered so that setSongLoadFailed can tell this load from one started elsewhere.
        setSongLoad = songs.getGeneration();
    }

    // Slots may still be loading after this; the tick holds the start back until they are done. An
    // empty name keeps the slots as they are.
    if (song.sound.isNotEmpty())
        applySetSound (song.sound);

    // Even with no delay the start is left to the tick. Without play, a start still waiting from
    // an earlier call is cancelled.
    setPending = play ? index : -1;
    // A negative delay counts as none; 2.5 seconds put the start 2500 ms ahead.
    setStartAtMs = nowMs() + std::max (delaySeconds, 0.0) * 1000.0;
    if (play)
        setPlaying = true;

    setView.strip.scrollToCard (index);
    settings->setValue ("setCur", setCurrent);
    refreshSetView();
}

// The generation tells whether the failed load is the one playSetSong started last. Failures of
// other loads do not stop the set.
void MainComponent::setSongLoadFailed (int generation)
{
    // A set song that cannot be loaded never starts: nothing may wait for it.
    if (generation != setSongLoad)
        return;
    setPending = -1;
    setPlaying = false;
    updateSetStatus (true);
}

// Follows a load whose generation number changes from one value to another, so that a later
// failure is still recognised. Other loads are ignored.
void MainComponent::carrySetSongLoad (int from, int to)
{
    if (setSongLoad == from)
        setSongLoad = to;
}

void MainComponent::setPlayTick()
{
    auto& player = engine.player;
    const auto n = (int) set.songs.size();

    // 1: the end of a song.
    const auto ends = player.songEndCount.load();
    if (ends != setEndCount)
    {
        // The counter is compared, not reset, so each change is handled once; several ends between
        // two ticks count as one. It is taken over even when the set is not playing, so an end
        // during practice cannot trigger a step later.
        setEndCount = ends;
        if (setPlaying && isSetSongLoaded (setCurrent))
        {
            // Kept in a local because playSetSong changes setCurrent.
            const auto c = setCurrent;
            if (setAutoNext && ! set.songs[(size_t) c].stopAfter && c + 1 < n)
                playSetSong (c + 1, true, set.pauseAfter (c), false);
            else
            {
                setPlaying = false;
                updateSetStatus (true);
            }
        }
    }

    // 2: the pending start, once the pause has passed, the song is there and no slot is loading.
    if (setPending >= 0 && nowMs() >= setStartAtMs && isSetSongLoaded (setPending))
    {
        // While a slot is loading setPending stays set, and the next tick tries again.
        if (! slotRack->isLoading())
        {
            // Cleared before playing, so the start happens only once.
            setPending = -1;
            player.playIntent = true;
            player.play();
            refreshDisplays();
            updateSetStatus (true);
        }
    }

    // 3: the next song decoded ahead at the device rate.
    const auto c = setCurrent;
    // preparing allows one decoding job at a time; applyPreparedSong clears it.
    if (setPlaying && c >= 0 && c + 1 < n && ! preparing)
    {
        const auto next = set.songs[(size_t) c + 1].settings.file;
        const auto f = next.getFullPathName();
        const auto r = engine.sampleRate.load();
        if (! songs.isPreparedFor (f, r) && fileExists (next))
        {
            preparing = true;
            // The earlier prepared song is released first, so it is not held in memory beside the
            // new one.
            songs.dropPrepared();
            // Runs on a pool thread and works on copies of the path, rate and cancel flag. The
            // format manager is passed as a pointer and must outlive the job. this is used only
            // back on the message thread, after the weak pointer has been checked. The flag is
            // tested again after decoding, so a cancelled job posts nothing.
            setPool.addJob ([this, f, r, cancel = setCancel, weak = std::weak_ptr<bool> (alive), formats = &audioFormatManager] {
                if (cancel->load())
                    return;
                juce::String error;
                std::shared_ptr<const Song> song = ks::loadSong (juce::File (f), *formats, r, error, cancel.get());
                if (cancel->load())
                    return;
                juce::MessageManager::callAsync ([this, weak, song, f, r] {
                    if (weak.lock() != nullptr)
                        applyPreparedSong (song, f, r);
                });
            });
        }
    }
}

void MainComponent::applyPreparedSong (std::shared_ptr<const Song> song, const juce::String& file, double rate)
{
    // The path and rate go along because isPreparedFor asks for both: audio decoded for another
    // device rate does not count as ready.
    songs.offerPrepared (std::move (song), file, rate);
    preparing = false;
}

void MainComponent::playPauseSet()
{
    const auto n = (int) set.songs.size();
    if (n == 0)
        return;
    auto& player = engine.player;
    const bool loaded = isSetSongLoaded (setCurrent);
    if (loaded)
    {
        // Switched off before the stop below, so that the button works as a pause. Using it also
        // brings a practised song back into the set.
        player.returnOnStop = false;
        inSetMode = true;
    }
    // A start that is still waiting counts as playing, so pressing the button in the pause between
    // two songs cancels it.
    if (player.playIntent.load() || setPending >= 0)
    {
        player.stop();
        setPending = -1;
    }
    else
    {
        // With no current song setCurrent is -1 and target becomes 0; the two differ, so the first
        // song goes through playSetSong.
        const auto target = juce::jlimit (0, n - 1, setCurrent);
        if (target == setCurrent && loaded)
        {
            setPlaying = true;
            player.play();
        }
        else
            playSetSong (target, true, 0.0, false);
    }
    refreshDisplays();
    updateSetStatus (true);
}

void MainComponent::stepSetSong (int delta)
{
    const auto n = (int) set.songs.size();
    if (n == 0)
        return;
    const bool keepPlaying = engine.player.playIntent.load() || setPending >= 0;
    // Steps stop at both ends: in a set of five, a step forward from index 4 gives 4 again and
    // restarts that song. Before any song is current, either direction picks the first.
    const auto target = setCurrent < 0 ? 0 : juce::jlimit (0, n - 1, setCurrent + delta);
    playSetSong (target, keepPlaying, 0.0, false);
}

void MainComponent::seekSetSong (int index, double fraction)
{
    // Only the current song can be sought, and only once its audio is loaded.
    if (index != setCurrent || ! isSetSongLoaded (index))
        return;
    const auto& song = set.songs[(size_t) index];
    const auto s = std::max (song.settings.songStart, 0.0);
    const auto playable = std::max (song.length - s, 0.0);
    // fraction covers the part after the song's start. With a length of 200 s, a start at 20 s,
    // fraction 0.5 and speed 1.25 this is (180 * 0.5 + 20) / 1.25 = 88 s in the player.
    engine.player.seek ((playable * juce::jlimit (0.0, 1.0, fraction) + s) / songs.getSpeed());
    updateSetStatus (true);
}

void MainComponent::practiseSetSong (int index)
{
    if (index < 0 || index >= (int) set.songs.size())
        return;
    // Ends the run first, so that reaching the end while practising does not lead to the next
    // song.
    setPlaying = false;
    setPending = -1;
    engine.player.stop();
    // A song that is already there keeps its audio and only gets its own returnOnStop back. Any
    // other is loaded for practice without being started.
    if (index == setCurrent && isSetSongLoaded (index))
    {
        engine.player.returnOnStop = set.songs[(size_t) index].settings.returnOnStop;
        inSetMode = false;
    }
    else
        playSetSong (index, false, 0.0, true);
    refreshDisplays();
    setTab = false;
    settings->setValue ("setTab", false);
    refreshSetView();
}

//======================================================================================================
// Sounds: a saved project's four slots for a song.
bool MainComponent::projectExists (const juce::String& name) const
{
    // Only the file name is used, so the lookup stays inside the projects folder.
    return getProjectsFolder().getChildFile (projectFileFor (name).getFileName()).exists();
}

void MainComponent::showSoundMenu (int songIndex, juce::Rectangle<int> area)
{
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    const auto& song = set.songs[(size_t) songIndex];
    const auto files = listProjectsIn (getProjectsFolder());

    juce::PopupMenu menu;
    menu.addSectionHeader ("SOUND FOR " + song.settings.file.getFileNameWithoutExtension().toUpperCase());
    // Ids 1 to 3 are fixed items, and projects start at 100 with their index in files added.
    menu.addItem (1, "Keep sound (no change)", true, song.sound.isEmpty());
    menu.addSeparator();
    for (int i = 0; i < files.size(); ++i)
        menu.addItem (100 + i, files[i].getFileNameWithoutExtension(), true, files[i].getFileNameWithoutExtension() == song.sound);
    if (files.isEmpty())
        menu.addItem (3, "No saved projects yet", false);
    menu.addSeparator();
    menu.addItem (2, "Save current sound as" + kEllipsis);
    // files is captured by value, so an id still means the project shown in the menu even if the
    // folder changes meanwhile.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (area)).withParentComponent (this),
                        [this, weak = std::weak_ptr<bool> (alive), songIndex, files] (int result) {
                            if (weak.lock() != nullptr)
                                handleSoundMenuResult (songIndex, result, files);
                        });
}

void MainComponent::handleSoundMenuResult (int songIndex, int result, const juce::Array<juce::File>& files)
{
    // Checked again because the set may have become shorter while the menu was open. A dismissed
    // menu gives 0, which matches no branch below.
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    if (result == 1)
        setSongSound (songIndex, {});
    else if (result == 2)
        showSaveSoundDialog (songIndex);
    else if (result >= 100 && result - 100 < files.size())
        setSongSound (songIndex, files[result - 100].getFileNameWithoutExtension());
}

void MainComponent::showSaveSoundDialog (int songIndex)
{
    // Proposes the open project's name, or the song's file name if the project has none.
    const auto proposal = session.getProjectName().isNotEmpty() ? session.getProjectName()
                                                   : set.songs[(size_t) songIndex].settings.file.getFileNameWithoutExtension();
    auto dialog = std::make_unique<NameDialog> ("SAVE SOUND", proposal,
                                                "The plugins with their settings, saved as a project. Songs with this sound load it when they start.",
                                                "SAVE", [this] (const juce::String& name) { return projectExists (name); });
    const auto weak = std::weak_ptr<bool> (alive);
    // Closing destroys the dialog, so it has to wait until the dialog's own handler has returned.
    dialog->onCancel = [this, weak] {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                closeOverlay();
        });
    };
    // Saved after the dialog's own handler has returned: a failure replaces the dialog with its message.
    dialog->onResult = [this, weak, songIndex] (const juce::String& name) {
        juce::MessageManager::callAsync ([this, weak, songIndex, name] {
            if (weak.lock() != nullptr)
                saveSoundAs (songIndex, name);
        });
    };
    showInOverlay (std::move (dialog), { 230, 140, 460, 196 }, true, false);
}

void MainComponent::saveSoundAs (int songIndex, const juce::String& name)
{
    const auto file = getProjectsFolder().getChildFile (projectFileFor (name).getFileName());
    file.getParentDirectory().createDirectory();
    // false leaves playback out: a sound holds slots, input channels and mix, but no song.
    if (! captureProject (false).writeToFile (file))
    {
        showMessage ("CAN'T SAVE", "Kestrolin couldn't write " + file.getFullPathName());
        return;
    }
    // The name comes from the file that was written, which may differ from the text typed in.
    session.setProjectName (file.getFileNameWithoutExtension());
    updateProjectTitle();
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive), songIndex, sound = session.getProjectName()] {
        if (weak.lock() == nullptr)
            return;
        closeOverlay();
        setSongSound (songIndex, sound);
    });
}

void MainComponent::setSongSound (int songIndex, const juce::String& name)
{
    if (songIndex < 0 || songIndex >= (int) set.songs.size())
        return;
    set.songs[(size_t) songIndex].sound = name;
    // Only the current, loaded song changes the slots at once. Other songs get their sound when
    // playSetSong reaches them, and clearing a name leaves the slots alone.
    if (name.isNotEmpty() && songIndex == setCurrent && isSetSongLoaded (songIndex))
        applySetSound (name);
    // The overlay may be showing something other than a song panel, which the cast then skips.
    if (overlay != nullptr)
        if (auto* panel = dynamic_cast<SetSongPanel*> (overlay->getContent()))
            panel->setSoundName (name, false);
    setChanged();
}

// If the project is missing or cannot be read, the slots and the project name stay as they were
// and playback goes on with the present sound.
void MainComponent::applySetSound (const juce::String& name)
{
    const auto file = getProjectsFolder().getChildFile (projectFileFor (name).getFileName());
    // Only a regular file is read: a FIFO named like the project would hold the screen.
    const auto project = Platform::isRegularFile (file) ? readProjectFile (file) : std::nullopt;
    if (! project.has_value())
    {
        Log::write ("Set: sound not found: " + name);
        return;
    }
    Log::write ("Set: sound " + name);
    {
        // Loads started here do not save the session first.
        const SessionFlow::Applying applying (session);
        // Has to stay inside this block, because applying takes effect only until the closing
        // brace.
        slotRack->applySound (*project);
    }
    session.setProjectName (name);
    updateProjectTitle();
    slotRack->refreshCards();
    session.markChanged();
}
} // namespace ks
