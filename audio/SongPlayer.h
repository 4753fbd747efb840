#pragma once

#include "audio/BeatGrid.h"
#include "audio/CountIn.h"
#include "audio/Song.h"

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

namespace ks
{
// Plays the loaded song on the audio thread with fades around every jump, a sample-exact loop, a
// count-in over the bars of the beat grid, a pre-roll without a grid and a metronome click.
//
// Threads: the message thread writes the settings (atomics), posts transport commands (it is the only
// writer of the queue) and swaps the song and the grid under the lock; the audio thread runs render(),
// holding the lock it only ever tries, and publishes what the screen and the plug-ins' play head read.
class SongPlayer
{
public:
    enum CommandType : int
    {
        commandPlay = 0,
        commandStop = 1,           // with returnOnStop it goes back to where playing started
        commandStopAndReturn = 2,  // stop and go to the start point
        commandReturnToStart = 3,  // the start point (the loop start when looping); keeps playing
        commandSkip = 4,           // by value seconds
        commandSeek = 5            // to value seconds
    };

    struct Command
    {
        int type = commandPlay;
        double value = 0.0;
    };

    // The grid's tempo and bar position at a time, as plug-ins are told them.
    struct GridReading
    {
        double bpm = 0.0;
        double ppq = 0.0;
        double barStart = 0.0;
        int beatsPerBar = 4;
    };

    static constexpr int queueSize = 64;
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();

    SongPlayer();
    ~SongPlayer();

    // The loop, in seconds of the song. The audio thread takes it whole once per chunk, never half an edit.
    struct LoopRange
    {
        bool on = false;
        double start = 0.0, end = 0.0;
        bool operator== (const LoopRange&) const = default;
    };

    //==================================================================================================
    // Settings: written by the message thread, read by the audio thread (the loop once per chunk, the
    // click every sample, count-in fields at the next start or loop restart).
    void setLoop (const LoopRange& range) noexcept;
    void setLoopOn (bool on) noexcept;
    void setLoopRange (double start, double end) noexcept;
    LoopRange getLoop() const noexcept { return loopSet; }  // message thread: the range last set

    std::atomic<double> songStart { 0.0 };                   // seconds; the first bar of the music
    std::atomic<bool> countInOn { true };
    std::atomic<int> countInBars { 1 };                      // used clamped to 1..4
    std::atomic<int> midSong { 0 };                          // 0 back to the bar, 1 on to the next, 2 none
    std::atomic<int> loopRestart { 0 };                      // 0 jump, 1 count in again, 2 pause
    std::atomic<float> loopPause { 2.0f };                   // seconds of silence in pause mode
    std::atomic<float> preRoll { 0.0f };                     // seconds of silence without a grid
    std::atomic<float> click { 0.6f };                       // level of count-in and metronome clicks
    std::atomic<bool> clickOn { false };
    std::atomic<bool> clickFromSongStart { false };
    std::atomic<bool> clickOnlyOne { false };
    std::atomic<bool> clickAccent { true };
    std::atomic<bool> returnOnStop { true };

    //==================================================================================================
    // Published by the audio thread once per chunk (playIntent also by the transport wrappers).
    std::atomic<bool> publishedPlaying { false };
    std::atomic<bool> playIntent { false };
    std::atomic<bool> inCountIn { false };
    std::atomic<bool> songInCountIn { false };   // counting in over an intro that is already heard
    std::atomic<int64_t> displayPosition { 0 };
    std::atomic<int64_t> rawPosition { 0 };      // position at the start of the last chunk
    std::atomic<int> publishedCountInBeat { 0 };
    std::atomic<int> songEndCount { 0 };
    std::atomic<int64_t> countInDownbeat { 0 };
    std::atomic<double> uiSampleRate { 48000.0 };

    //==================================================================================================
    // Message thread.
    void setSong (std::shared_ptr<const Song> newSong);
    void setBeatGrid (std::shared_ptr<const BeatGrid> newGrid);
    void setSampleRate (double rate);

    std::shared_ptr<const Song> getSong() const { return song; }
    std::shared_ptr<const BeatGrid> getBeatGrid() const { return grid; }
    // The last detected grid, only while it belongs to the loaded song.
    std::shared_ptr<const BeatGrid> getAnalysedGrid() const;

    // False when the queue is full (the command is dropped).
    bool post (int type, double value = 0.0);
    void play();
    void stop();
    void togglePlay();
    void stopAndReturn();
    void returnToStart();
    void skip (double seconds);
    void seek (double seconds);

    double getPosition() const noexcept;
    double getDisplayPosition() const noexcept;

    // The tempo and bar position at the published position, read whole from the grid the message thread
    // set; false without a grid. Never touches the lock, so the screen cannot make the song drop a chunk.
    bool getBeatPosition (double& seconds, double& bpm, double& ppq, double& barStart, int& beatsPerBar) const;

    // Where a start at this time would lead.
    CountInPlan planAt (double seconds) const;

    //==================================================================================================
    // Audio thread. Fills the three channels (each numSamples long) and, when given, the song sample
    // played at each output sample (-1 for none) and its fade gain.
    void render (float* songLeft, float* songRight, float* clickOut, int numSamples, int64_t* positions,
                 float* gains) noexcept;

    // The lock the audio thread only ever tries (the tests hold it to make a chunk find it busy).
    juce::SpinLock& getLock() noexcept { return lock; }

    // The grid's reading at a time for a play head on the audio thread; false when there is no grid or
    // the lock is busy.
    bool tryReadGrid (double seconds, GridReading& out) const noexcept;

    static GridReading readGrid (const BeatGrid& g, double seconds) noexcept;

    // Sample position of the start point: the loop start when looping over a valid range, else the
    // song start, within the song. Audio thread (reads the song the audio thread sees).
    int64_t getStartPoint() const noexcept;

private:
    void handleCommand (const Command& c) noexcept;
    void startAt (int64_t p) noexcept;
    void locate (int64_t p, bool atLoopStart) noexcept;
    void clearCountIn() noexcept;
    void triggerClick (bool accent) noexcept;
    void rescheduleMetronome() noexcept;
    int64_t positionOfBeat (int64_t beat) const noexcept;
    int64_t songLength() const noexcept;
    void renderLocked (float* songLeft, float* songRight, float* clickOut, int numSamples, int64_t* positions,
                       float* gains) noexcept;
    void smoothAroundMissedChunk (bool rendered, float* songLeft, float* songRight, float* clickOut, int numSamples,
                                  float* gains) noexcept;
    void takeLoop() noexcept;
    void wrapLoop() noexcept;
    bool waitsForRender (const RenderedBlocks* rendered, int64_t length) const noexcept;
    bool loopIsValid (const LoopRange& l) const noexcept;

    // Swapped under lock by the message thread; the audio thread sees the raw pointers.
    std::shared_ptr<const Song> song;
    std::shared_ptr<const BeatGrid> grid;
    std::shared_ptr<const BeatGrid> analysedGrid;
    std::weak_ptr<const Song> analysedFor;
    const Song* audioSong = nullptr;
    const BeatGrid* audioGrid = nullptr;
    // Held by the audio thread for the whole of render and only ever tried there.
    juce::SpinLock lock;

    juce::AbstractFifo commandFifo { queueSize };
    Command commands[queueSize];

    double sampleRate = 48000.0;  // written under the lock

    // The loop as the message thread last set it, and its versioned copy for the audio thread: the
    // version is odd while a write is under way.
    LoopRange loopSet;
    std::atomic<uint32_t> loopVersion { 0 };
    std::atomic<bool> sharedLoopOn { false };
    std::atomic<double> sharedLoopStart { 0.0 }, sharedLoopEnd { 0.0 };

    // Audio thread state; positions in song samples, negative during a count-in before the song.
    bool playing = false;
    int64_t position = 0;
    int64_t audibleFrom = 0;
    int64_t returnPoint = 0;
    int64_t countInEnd = 0;
    int64_t countInIndex = 0, countInEndIndex = 0;
    int64_t nextCountInClick = none;
    float fadeGain = 0.0f;
    bool waiting = false;           // the play head waits for a render to reach it
    float gapGain = 1.0f;           // fades the song back in after a gap a stopped render left
    int fadeDirection = 0;
    bool hasPendingCommand = false;
    Command pendingCommand;
    double clickPhase = 0.0, clickStep = 0.0;
    float clickAmp = 0.0f, clickDecay = 0.0f, clickVoiceLevel = 0.0f;
    int clickSamplesLeft = 0;
    int countInBeat = 0;
    int64_t clickBeat = 0, nextClick = none;
    int64_t lastPosition = -1;
    const BeatGrid* lastGrid = nullptr;
    LoopRange loopNow;              // the range this chunk plays with
    bool wrapAtOnce = false;        // an edit moved the loop end behind the playhead: wrap before this chunk

    // Around a chunk that found the lock busy: the last samples heard (song left, right, click), the
    // ramp that takes them to silence, and the fade-in after it, each over smoothLength samples (4 ms).
    float lastOut[3] {};
    float tailValue[3] {}, tailStep[3] {};
    int tailLeft = 0;
    float resumeGain = 1.0f;
    bool missedLast = false;
    int smoothLength = 192;

    JUCE_DECLARE_NON_COPYABLE (SongPlayer)
};
} // namespace ks
