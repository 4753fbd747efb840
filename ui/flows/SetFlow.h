#pragma once
// Owns the open set and its playing: the set file, the SET tab (switch, menu and back buttons, the set view
// and its status), the current and waiting songs with their sounds, the analyses, decode-ahead and set pool.

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/JobPool.h"
#include "app/ZoomedFileChooser.h"
#include "audio/AudioEngine.h"
#include "audio/BeatAnalysis.h"
#include "documents/Project.h"
#include "documents/Set.h"
#include "documents/SetStatus.h"
#include "ui/flows/SongsInterface.h"
#include "ui/look/TabSwitch.h"
#include "ui/panels/SetSongPanel.h"
#include "ui/panels/SetView.h"

namespace ks
{
// The current and the waiting song as indices into the set (-1: none), as a removal or a move leaves them.
struct SetPlace
{
    int current = -1, pending = -1;

    SetPlace removed (int index) const;
    SetPlace moved (int from, int to) const;
    bool operator== (const SetPlace&) const = default;
};

// The edits of one set song that its panel sends; each changes the set and writes it.
class SetSongEdits
{
public:
    virtual void setSongCountIn (int index, int bars) = 0;
    virtual void setSongStopAfter (int index, bool stop) = 0;
    virtual void setSongPause (int index, int seconds) = 0;
    virtual void shiftSetSongBarOne (int index, int delta) = 0;
    virtual void scaleSetSongTempo (int index, int direction) = 0;
    virtual void setSetSongBeatsPerBar (int index, int beatsPerBar) = 0;

protected:
    ~SetSongEdits() = default;
};

// Message thread only.
class SetFlow : private SetSongEdits
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        AudioEngine& engine;
        juce::AudioFormatManager& formats;
        // Keeps "setFile", "setCur", "setTab", "setAutoNext" and "setTimeMode".
        juce::PropertiesFile& settings;
        SongsInterface& songs;
        // The tab switch, the set menu and back buttons and the set view are its children; menus open in it.
        juce::Component& screen;
        // Whether a plug-in is loading in any slot.
        std::function<bool()> slotsLoading;
        // A sound's four slots into the chain, without the session saves a plug-in load makes.
        std::function<void (const Project&)> applySound;
        // The plug-ins as they are, as a project without playback.
        std::function<Project()> captureSound;
        // The open project's name, and giving it another (the title follows).
        std::function<juce::String()> projectName;
        std::function<void (const juce::String&)> nameProject;
        // The overlay: a panel or dialog in it, closing it, what it shows (null for nothing), a message.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>, bool dim, bool closeOnOutsideClick)> showInOverlay;
        std::function<void()> closeOverlay;
        std::function<juce::Component*()> overlayContent;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        // The screen's one file chooser: replaces the one before and launches.
        std::function<void (std::unique_ptr<ZoomedFileChooser>, int flags, std::function<void (const ZoomedFileChooser&)>)> launchChooser;
        // The screen shows the tab: its song widgets and take controls, and its layout.
        std::function<void (bool setTab)> tabShown;
        // The displays follow the player.
        std::function<void()> refreshDisplays;
    };

    explicit SetFlow (Host host);
    ~SetFlow();

    SetFlow (const SetFlow&) = delete;
    SetFlow& operator= (const SetFlow&) = delete;

    // The widgets the screen lays out.
    TabSwitch& getTabs() { return tabs; }
    juce::TextButton& getMenuButton() { return setMenuButton; }
    juce::TextButton& getBackButton() { return setBackButton; }
    SetView& getView() { return setView; }

    //==================================================================================================
    // The open set, written to its file after every change.
    const Set& getSet() const { return set; }
    const juce::String& getSetFile() const { return setFile; }
    bool isSetTabShown() const { return setTab; }
    int getCurrent() const { return setCurrent; }
    int getPending() const { return setPending; }
    bool isPlaying() const { return setPlaying; }
    const juce::StringArray& getAnalysesQueued() const { return setAnalysesQueued; }
    bool isPreparing() const { return preparing; }
    // The status the set view shows now.
    const SetStatus& getStatus() const { return lastSetStatus; }

    void handleSetMenuResult (int result, const juce::Array<juce::File>& setFiles);
    void newSet (const juce::String& name);
    void openSet (const juce::File& file);
    void renameSet (const juce::String& name);
    void deleteCurrentSet (int buttonIndex);
    void addSongsToSet (const juce::Array<juce::File>& files);
    // Counts the change, writes the set and shows it.
    void setChanged();
    void setSetTab (bool showSet);
    void refreshSetView();

    // The set stored under "setFile", its current song from "setCur" and its tab from "setTab".
    void restore();

    //==================================================================================================
    // Editing songs: the panel under a song's card sends its edits to getSongEdits().
    void openSetSongPanel (int index);
    SetSongEdits& getSongEdits() { return *this; }
    void removeSetSong (int index);
    void moveSetSong (int from, int to);

    //==================================================================================================
    // Playing the set.
    bool isSetSongLoaded (int index) const;
    void playSetSong (int index, bool play, double delaySeconds, bool practise);
    void playPauseSet();
    void stopSet();
    void stepSetSong (int delta);
    void seekSetSong (int index, double fraction);
    void practiseSetSong (int index);
    void setAutoNextOn (bool on);
    // Copies the current song's practice settings back into the set.
    void storeCurrentSetSong();
    // The main timer's: a song's end, the waiting start, the decode-ahead, and once a second the store.
    void tick (double nowMs);
    // The once-a-second part: the current song stored, a write that failed tried again, the back button.
    void store();
    // The song session's news: a load ended with nothing, or carries on as a newer one.
    void songLoadFailed (int generation);
    void carrySongLoad (int from, int to);

    //==================================================================================================
    // Sounds: a saved project's four slots for a song.
    void showSaveSoundDialog (int songIndex);
    void setSongSound (int songIndex, const juce::String& name);
    void applySetSound (const juce::String& name);

    //==================================================================================================
    // The quit's halves: every job told to stop, then waited for up to the deadline shared with the other
    // flows (juce::Time::getMillisecondCounter()); false when one still ran then.
    void stopJobs();
    bool waitForJobs (juce::uint32 deadlineMs);
    // Runs a job on the set pool, ahead of any set work asked for later.
    void addPoolJob (std::function<void()> job) { setPool.addJob (std::move (job)); }
    // The quit's store: the current song, and a change that could not be written yet.
    void saveOnQuit();

private:
    void setSongCountIn (int index, int bars) override;
    void setSongStopAfter (int index, bool stop) override;
    void setSongPause (int index, int seconds) override;
    void shiftSetSongBarOne (int index, int delta) override;
    void scaleSetSongTempo (int index, int direction) override;
    void setSetSongBeatsPerBar (int index, int beatsPerBar) override;

    juce::File getSetsFolder() const;
    juce::File getProjectsFolder() const;
    void showSetMenu();
    void showSetNameDialog (const juce::String& title, const juce::String& proposal,
                            std::function<void (const juce::String&)> onName);
    void confirmDeleteSet();
    void chooseSongsForSet();
    void writeSet();
    juce::String uniqueSetName (const juce::String& name) const;
    void updateSetStatus (bool force);
    SetStatus buildSetStatus() const;
    void setSongGridChanged (int index, const std::function<BeatGrid (const BeatGrid&)>& transform);
    void analyseSetSong (const juce::String& file);
    void applySetAnalysis (const juce::String& file, std::shared_ptr<const BeatAnalysis> analysis, double length,
                           double songStart);
    void applyPreparedSong (std::shared_ptr<const Song> song, const juce::String& file, double rate);
    void showSoundMenu (int songIndex, juce::Rectangle<int> area);
    void handleSoundMenuResult (int songIndex, int result, const juce::Array<juce::File>& projectFiles);
    void saveSoundAs (int songIndex, const juce::String& name);
    bool projectExists (const juce::String& name) const;
    // Stops the set pool and waits for it; called once, before the flow goes.
    void shutdown();
    void wireView();
    void playTick();
    // Onto the set pool, first (the decode-ahead) or after what is queued (the analyses).
    void queueWork (std::function<void()> task, bool first);
    // Stops the set's analyses and its decode-ahead, queued or running; their results are dropped.
    void cancelSetWork();
    void wireSetSongPanelPlay (SetSongPanel& panel, int index);
    void repaintStrip();

    Host host;
    TabSwitch tabs { juce::StringArray { "SONG", "SET" } };
    juce::TextButton setMenuButton;
    juce::TextButton setBackButton;
    SetView setView;

    Set set;
    juce::String setFile;
    bool setTab = false, setPlaying = false, setAutoNext = true, inSetMode = false;
    int setCurrent = -1, setPending = -1;
    double setStartAtMs = 0.0;
    int setEndCount = 0, setChangeCount = 0, setStatusCount = -1;
    juce::StringArray setAnalysesQueued;
    // One token per request: an analysis per file, and the decode-ahead.
    std::map<juce::String, std::shared_ptr<std::atomic<bool>>> analysisTokens;
    std::shared_ptr<std::atomic<bool>> prepareToken = std::make_shared<std::atomic<bool>> (false);
    struct WorkQueue;
    std::shared_ptr<WorkQueue> work;
    bool preparing = false;
    SetStatus lastSetStatus;
    // The load the set started: a set song counts as loaded only while the player holds that load.
    int setSongLoad = -1;
    // A set change that could not be written yet; the periodic store and the shutdown try again.
    bool setUnwritten = false;
    double lastSetStoreMs = 0.0;
    bool quitting = false;
    JobPool setPool;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
