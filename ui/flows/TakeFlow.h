#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>

#include "app/JobPool.h"
#include "app/ZoomedFileChooser.h"
#include "audio/AudioEngine.h"
#include "audio/TakeExport.h"
#include "audio/TakeFile.h"

namespace ks
{
// Owns the take around the recorder: its record modes and menu, the session's copy of it (the file, its
// stamps, the reads and writes on the take pool) and its exports (the file asked for, fresh copies of the
// running plug-ins, the export pool).
class TakeFlow
{
public:
    // What the take tells the screen and the other flows; each runs on the message thread.
    struct Callbacks
    {
        std::function<void()> takeChanged;                       // the take controls and ranges follow
        std::function<void (const juce::String&)> showBusy;      // the waveform's busy text, empty for none
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        std::function<int()> currentLoad;                        // the song session's generation
        std::function<void()> changed;                           // the session's change signal
        std::function<void()> saveSession;                       // writes the session document now
    };

    TakeFlow (AudioEngine& engine, juce::AudioPluginFormatManager& pluginFormats, juce::File sessionTakeFile,
              Callbacks callbacks);
    ~TakeFlow();

    TakeFlow (const TakeFlow&) = delete;
    TakeFlow& operator= (const TakeFlow&) = delete;

    // Stops the export and waits for both pools; called once, before the screen goes.
    void shutdown();
    // The quit's halves: the export cancelled and every job told to stop, then both pools waited for up to
    // the deadline shared with the other flows (juce::Time::getMillisecondCounter()); false when a job
    // still ran then.
    void stopJobs();
    bool waitForJobs (juce::uint32 deadlineMs);

    // What the take menu and the export's file choice are handed by the screen once it has its settings.
    struct ExportHost
    {
        // "takeExport", "takeExportWhole" and "takeExportDir".
        juce::PropertiesFile& settings;
        // A dimmed dialog over the screen that only its buttons close; closing what the overlay shows, now
        // or after the current call.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog, postCloseDialog;
        // The save dialog on its take tab: the menu's "Export take…".
        std::function<void()> showSaveDialog;
        // The screen's one file chooser: replaces the one before and launches.
        std::function<void (std::unique_ptr<ZoomedFileChooser>, int flags, std::function<void (const ZoomedFileChooser&)>)> launchChooser;
    };
    void attachExport (ExportHost host);

    // The take menu: "Clear take" and "Export take…", each only with a take.
    juce::PopupMenu makeMenu() const;
    void showMenu (juce::Component& target);
    void handleMenu (int itemId);

    //==================================================================================================
    // Record modes: off, REC, TAKE.
    void cycleMode();
    void clear();
    // The replay's read-ahead, and the session take written once the take has rested; the screen's take
    // refresh calls it.
    void update (double nowMs);

    //==================================================================================================
    // The session take: a copy of the take beside the session document, read back with its song.
    const juce::File& getSessionTakeFile() const { return sessionTakeFile; }
    // The recorder's two counters: new take buffers in the upper 32 bits, finished recordings in the lower.
    juce::int64 getTakeStamp() const;
    void restoreSessionTake (const TakeRef& take, std::shared_ptr<const Song> song, int generation);
    // Writes it at once, waiting; the shutdown's save.
    void saveSessionTakeNow();
    // What the session document names: the session take while it is the take as it is, or still being read.
    std::optional<TakeRef> takeForSession() const;
    // The file holds the take as it is now: written, and neither being written nor read.
    bool isSessionTakeCurrent() const;
    const std::optional<TakeRef>& getSessionTake() const { return sessionTake; }
    bool isSessionTakeSaving() const { return sessionTakeSaving; }
    juce::int64 getSessionTakeStamp() const { return sessionTakeStamp; }
    int getReadsPending() const { return takeReadsPending; }
    // A project save's take, into the temporary file given: the session take's file when it is current,
    // else the take written afresh; its reference names the take file it will be renamed to.
    std::optional<TakeRef> writeForProject (const juce::File& temp, const juce::File& takeFile) const;
    // A take held elsewhere (through a reload) counts as a read: the file is neither replaced nor deleted.
    void holdSessionTake() { ++takeReadsPending; }
    void releaseSessionTake() { takeReadsPending = std::max (0, takeReadsPending - 1); }

    //==================================================================================================
    // The save dialog's export: remembers the choice and asks for the file.
    void chooseExportFile (int kind, bool wholeSong);
    // The chooser's answer (empty when cancelled): the file as a WAV file, a file that only the added
    // extension hits asked about first.
    void exportToChosenFile (const juce::File& chosen, int kind, bool wholeSong);
    // Where the chooser starts: the last export folder, else the Music folder; the song's name and the kind.
    juce::File getExportInitialFile (int kind) const;
    // Renders the take through fresh copies of the running plug-ins and writes it as a WAV file.
    void exportTake (TakeExport kind, const juce::File& file, bool wholeSong);
    bool isExportRunning() const { return exportRunning; }
    const juce::String& getExportError() const { return exportError; }
    // Runs a job on the export pool, ahead of any export asked for later.
    void addExportPoolJob (std::function<void()> job) { takeExportPool.addJob (std::move (job)); }
    int getExportPoolJobs() const { return takeExportPool.getNumJobs(); }
    // Called with the outcome of each export on the message thread (tests and the export dialog).
    std::function<void (bool ok, double seconds)> onTakeExported;

private:
    // One running slot of an export: its place, identity and settings, and whether they could be read.
    struct ExportEntry
    {
        int slot = 0;
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool unusable = false;
    };
    struct ExportCollect;

    int channelCount() const;
    void saveSessionTakeLater (double nowMs);
    void sessionTakeSaved (bool ok, const TakeRef& take, juce::int64 stamp, const juce::File& written);
    void applyRestoredTake (std::shared_ptr<const std::optional<TakeSnapshot>> snapshot, std::shared_ptr<const Song> song,
                            int generation, bool fromSession);
    void collectExportPlugin (std::shared_ptr<ExportCollect> collect, const ExportEntry& entry,
                              std::unique_ptr<juce::AudioProcessor> instance);
    void startTakeExportJob (std::shared_ptr<TakeRenderJob> job, const juce::File& file);
    // The export pool's part: touches no member.
    void runTakeExportJob (std::weak_ptr<bool> weak, std::shared_ptr<TakeRenderJob> job, juce::File file);
    void takeExportFinished (std::shared_ptr<TakeRenderJob> job, const juce::File& file, bool ok, double seconds,
                             const juce::String& failure);
    void finishExportWithError (const juce::String& error);

    AudioEngine& engine;
    juce::AudioPluginFormatManager& pluginFormats;
    const juce::File sessionTakeFile;
    Callbacks callbacks;
    std::optional<ExportHost> exportHost;

    std::optional<TakeRef> sessionTake;
    juce::int64 sessionTakeStamp = -1, takeSeenStamp = -1;
    double takeChangedAtMs = 0.0;
    bool sessionTakeSaving = false;
    int takeReadsPending = 0;
    bool exportRunning = false;
    juce::String exportError;

    // The render of the export under way, so that a quit can cancel it.
    std::weak_ptr<TakeRenderJob> exportJob;

    JobPool takeExportPool;
    JobPool sessionTakePool;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
// The take export's file chooser: "Export take", WAV files, the desktop's own dialog where there is one.
std::unique_ptr<ZoomedFileChooser> makeExportTakeChooser (const juce::File& initialFile);
} // namespace ks
