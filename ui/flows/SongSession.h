#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <juce_audio_formats/juce_audio_formats.h>

#include "app/JobPool.h"
#include "audio/AudioEngine.h"
#include "audio/BeatAnalysis.h"
#include "audio/RenderCache.h"
#include "audio/Song.h"
#include "audio/SpeedKeyRender.h"
#include "audio/TakeSnapshot.h"
#include "documents/PlaybackSettings.h"
#include "ui/flows/SongsInterface.h"

namespace ks
{
// Owns the song in the player: loading (and the reuse of a song decoded ahead), the beat analysis, the speed
// and key render with its panel, the reload at a new device rate, the recent files, the song pool and which
// load is current (its generation and cancel tokens).
class SongSession final : public SongsInterface
{
public:
    // What the screen shows of the session; each runs on the message thread.
    struct Callbacks
    {
        // The waveform's song (null: none); while a load is made, its outline once the file is decoded.
        std::function<void (std::shared_ptr<const Song>)> showSong;
        std::function<void (const juce::String&)> showName;          // the song row's text
        std::function<void (const juce::String&)> showMessage;       // the waveform's message, empty for none
        std::function<void (const juce::String&)> showBusy;          // the waveform's busy text, empty for none
        std::function<void()> gridChanged;                           // the player has another beat grid
        std::function<void()> refresh;                               // the displays follow the player
        // A load is in the player with its settings applied.
        std::function<void (std::shared_ptr<const Song>, const std::optional<PlaybackSettings>&, int generation)> installed;
        // A load ended with nothing in the player.
        std::function<void (const juce::String& error, int generation)> failed;
        // A load carries on as a newer one (a speed and key render, a reload at another rate).
        std::function<void (int from, int to)> carried;
        // The session's change signal.
        std::function<void()> changed;
        // While a take waits for the reload at a new device rate, the session's take file is neither
        // replaced nor deleted (true), until it is back or given up (false).
        std::function<void (bool held)> holdSessionTake;
        // The take came back with the reloaded song.
        std::function<void()> takeRestored;
        // Asks for an audio file (the file menu's "Load audio file…"); called back with the one chosen.
        std::function<void (std::function<void (const juce::File&)>)> chooseFile;
        // A new speed or key, or another song, would drop the recorded take: asks the player in those words,
        // then answers whether to go on. Unset, the take goes without asking.
        std::function<void (const juce::String& text, std::function<void (bool drop)>)> askToDropTake;
    };

    // Finished renders are kept in cacheFolder (none without one).
    SongSession (AudioEngine& engine, juce::AudioFormatManager& formats, Callbacks callbacks,
                 juce::File cacheFolder = RenderCache::defaultFolder());
    ~SongSession() override;

    SongSession (const SongSession&) = delete;
    SongSession& operator= (const SongSession&) = delete;

    // Decodes the file at the device rate (rendered at the settings' speed and key) and installs it; a
    // newer load or close supersedes it.
    void load (const juce::File& file, std::optional<PlaybackSettings> settings) override;
    // Installs a finished load, unless a newer one has started since.
    void songLoaded (std::shared_ptr<const Song> song, const juce::String& error, std::optional<PlaybackSettings> settings,
                     int generation, std::shared_ptr<const Song> unrendered);
    // Decodes the file at its own rate before a load of it is asked for (the session's song while the
    // device opens); the load, at whatever rate, takes that up. Anything else loaded drops it.
    void decodeAhead (const juce::File& file);
    // What was decoded ahead and not taken is let go.
    void dropDecodedAhead();
    // The song the session would load at its speed and key, before the device's rate is known: decoded
    // ahead, unless a render of it is kept (at a usual rate), which its load reads instead.
    void prepareStart (const PlaybackSettings& settings);
    // The file menu's "Close file": no song, and no load in flight counts any more.
    void close();
    // Puts the song (null for none) in the player at normal speed and key, with the grid given.
    void closeSong (std::shared_ptr<const Song> song, std::shared_ptr<const BeatGrid> grid);
    // Stops everything in flight and waits for the pools; called once, before the screen goes.
    void shutdown();
    // The quit's halves: every job told to stop, then waited for up to the deadline shared with the other
    // flows (juce::Time::getMillisecondCounter()); false when one still ran then.
    void stopJobs();
    bool waitForJobs (juce::uint32 deadlineMs);

    // The current load; bumped by each load and close.
    int getGeneration() const override { return loadGeneration; }
    juce::File getFile() const override { return loadFile; }
    bool isLoading() const override { return songLoading; }
    bool isAnalysing() const { return songAnalysing; }
    std::shared_ptr<const Song> getOriginalSong() const { return originalSong; }

    // The player's settings in seconds of the source song.
    PlaybackSettings getPlaybackSettings() const override;
    // A grid of the source song in seconds of the audio playing.
    std::shared_ptr<const BeatGrid> scaledGrid (std::shared_ptr<const BeatGrid> grid) const override;
    void setBeatGrid (std::shared_ptr<const BeatGrid> grid) override;
    void startAnalysis();
    // A grid came from elsewhere: the analysis under way no longer counts as running.
    void analysisSuperseded() override { songAnalysing = false; }

    //==================================================================================================
    // Speed and key: a request is rendered 350 ms after the last one, on the speed and key pool.
    struct SpeedKeyResult
    {
        std::shared_ptr<const Song> source, rendered;  // rendered may still be filling in
        double speed = 1.0, pitch = 0.0;
        int generation = 0;
        int forLoad = 0;                                // the load it finishes, 0 for a change
        std::optional<PlaybackSettings> settings;       // that load's settings
    };
    void requestSpeedKey (double speed, double pitch);
    // Starts the render once a request is due; called by the main timer.
    void tick (double nowMs);
    // A render's result, on the message thread.
    void applySpeedKey (const SpeedKeyResult& result);
    double getSpeed() const override { return currentSpeed; }
    double getPitch() const override { return currentPitch; }
    double getRequestedSpeed() const { return requestedSpeed; }
    double getRequestedPitch() const { return requestedPitch; }
    bool isRenderPending() const { return renderPending; }
    bool isRendering() const { return rendering; }
    // How far the newest render has come, 0 ... 1; below 0 while it waits for its turn.
    float getRenderProgress() const { return renderProgress != nullptr ? renderProgress->load() : -1.0f; }
    // The player is being asked whether the new speed and key may drop the take.
    bool isAskingToDropTake() const { return askingToDrop; }
    int getRenderGeneration() const { return renderGeneration; }

    // The speed and key panel for the song in the player (null without one); its changes are requests here.
    std::unique_ptr<juce::Component> makeSpeedKeyPanel();

    //==================================================================================================
    // The device rate changed: a song at another rate is reloaded at the new one, at the same place, and its
    // take comes back with it. A load under way decodes at the rate it started with: the check runs again
    // once it has ended.
    void followDeviceRate();

    //==================================================================================================
    // A song decoded ahead (by the set); a load of that file at that rate takes it instead of decoding.
    void offerPrepared (std::shared_ptr<const Song> song, const juce::String& file, double rate) override;
    void dropPrepared() override { preparedSong = nullptr; }
    bool isPreparedFor (const juce::String& file, double rate) const override;
    bool hasPreparedSong() const { return preparedSong != nullptr; }
    const juce::String& getPreparedFile() const { return preparedFile; }

    // The file menu: "Load audio file…", the recent files (those still there enabled), "Close file" with a song.
    void showFileMenu (juce::Component& target);
    void handleFileMenu (int itemId);
    // Loads the file the player chose; over a recorded take, once the player has agreed to drop it.
    void loadChosen (const juce::File& file);

    // Newest first, at most 8.
    const juce::StringArray& getRecentFiles() const override { return recentFiles; }
    void setRecentFiles (const juce::StringArray& files);

private:
    // A song load's result, carried back to the message thread.
    struct LoadResult
    {
        std::shared_ptr<const Song> song;
        std::shared_ptr<const Song> unrendered;
        juce::String error;
        std::optional<PlaybackSettings> settings;
        int generation = 0;
    };
    void decodeFinished (const LoadResult& result, bool neutral);
    void renderDecoded (const LoadResult& result);
    // The render kept for the load's file, speed and key (null for none), looked up while it decodes.
    void keptRenderLookedUp (std::shared_ptr<const Song> kept, const std::optional<PlaybackSettings>& settings,
                             int generation);
    // The decode of a song already playing from a kept render: its source.
    void adoptSource (const LoadResult& result);
    void forgetEarlyRender();
    void outlineArrived (std::shared_ptr<const Song> outline, int generation);
    void renderSpeedKey();
    // Queues a render of the source; with settings it finishes the load of that generation, else it is a
    // change of the song playing.
    void startRender (std::shared_ptr<const Song> source, double speed, double pitch, SpeedKeyFocus focus,
                      std::optional<PlaybackSettings> settings, int forLoad);
    void renderFinished (int generation);
    SpeedKeyFocus focusNow() const;
    // A new song: the render under way stops and no request waits any more.
    void stopRender();
    void installSpeedKey (const SpeedKeyResult& result);
    // Asks before a render's song replaces a take recorded since the player last agreed to drop one;
    // true when it asked (the answer comes later).
    bool askBeforeDroppingTake (std::function<void()> go);
    // The recorder's counters: they move whenever its take is replaced, cleared or recorded into.
    juce::int64 takeStamp() const;
    void keepSpeedKey();
    void analysisFinished (std::shared_ptr<const BeatAnalysis> analysis, int generation);
    void applyPlaybackSettings (const std::optional<PlaybackSettings>& settings);
    // A load ended (installed or failed): the take held for it comes back, a pending rate check runs.
    void loadEnded (int generation);
    void releaseHeldTake();

    AudioEngine& engine;
    juce::AudioFormatManager& formats;
    Callbacks callbacks;

    std::shared_ptr<std::atomic<bool>> loadCancel = std::make_shared<std::atomic<bool>> (false);
    int loadGeneration = 0;
    juce::File loadFile;
    bool songLoading = false, songAnalysing = false;
    std::shared_ptr<const Song> originalSong;
    juce::StringArray recentFiles;
    std::shared_ptr<const Song> preparedSong;
    juce::String preparedFile;
    double preparedRate = 0.0;

    // A load at another speed or key: the lookup of its kept render runs (earlyLookup), the decode that
    // ended first waits for it (decodedEarly), or the kept render plays while the source still decodes
    // (sourcePending, with the analysis waiting for it).
    bool earlyLookup = false, sourcePending = false, analysisWaits = false;
    std::optional<LoadResult> decodedEarly;
    // The decode of a load whose kept render is there, queued once that is read.
    std::function<void()> decodeAfterLookup;

    // A decode started before its load: filled in on the song pool, read there by the load's job after it.
    struct DecodedAhead
    {
        juce::File file;
        std::shared_ptr<DecodedSong> decoded;
        std::atomic<bool> wanted { true };
    };
    std::shared_ptr<DecodedAhead> decodedAhead;
    std::shared_ptr<std::atomic<bool>> aheadCancel = std::make_shared<std::atomic<bool>> (false);

    double currentSpeed = 1.0, currentPitch = 0.0, requestedSpeed = 1.0, requestedPitch = 0.0;
    double renderDueMs = 0.0;
    bool renderPending = false, rendering = false, askingToDrop = false;
    bool renderInstalled = false;  // the newest render plays while the rest of it fills in
    std::shared_ptr<std::atomic<float>> renderProgress;
    juce::int64 dropAgreedStamp = -1;
    int renderGeneration = 0;
    // One per render request: raised by the next request, a new song and the shutdown.
    std::shared_ptr<std::atomic<bool>> renderCancel = std::make_shared<std::atomic<bool>> (false);

    // A reload at a new device rate clears the take: it waits here for the reloaded song.
    struct HeldTake
    {
        TakeSnapshot snapshot;
        double rate = 0.0;
        int generation = 0;
    };
    std::optional<HeldTake> heldTake;
    bool rateCheckPending = false;

    // Shared with the render jobs: one left running past a quit still holds it.
    std::shared_ptr<const RenderCache> cache;
    JobPool songPool;
    JobPool speedKeyPool;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

// The recent list after a load: the path moved (or put) to the top, at most 8 entries.
void addToRecentFiles (juce::StringArray& recent, const juce::String& path);
} // namespace ks
