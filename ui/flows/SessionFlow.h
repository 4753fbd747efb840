#pragma once

#include <functional>
#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/AudioEngine.h"
#include "documents/Project.h"

namespace ks
{
// Owns projects and the automatic session: the open project's name and save choices, its menu, opening,
// applying and saving, the session document (when it is written, a write that failed) and the one change
// signal every flow raises.
class SessionFlow
{
public:
    struct Callbacks
    {
        // The sound (and, with the flag, the song and its practice settings) as it is now.
        std::function<Project (bool withPlayback)> capture;
        // The take the session document names, if any.
        std::function<std::optional<TakeRef>()> sessionTake;
        // Applies a restored session quietly, under the project name it was saved with.
        std::function<void (const Project&, const juce::String& name)> apply;
        // Whether the screen runs with audio: without it, no risky plug-in call is saved for.
        std::function<bool()> audioEnabled;
        // The plug-ins whose settings the last capture could not read (they had failed), by name.
        std::function<juce::StringArray()> unreadStates;
        // A message to the user (title, text).
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
    };

    SessionFlow (juce::File dataFolder, Callbacks callbacks);

    SessionFlow (const SessionFlow&) = delete;
    SessionFlow& operator= (const SessionFlow&) = delete;

    // What opening, applying and saving projects are handed by the screen once the other flows exist.
    struct ProjectHost
    {
        AudioEngine& engine;
        // "takeExport" and "takeExportWhole": the save dialog's take export choices.
        juce::PropertiesFile& settings;
        // Empties the slots and puts a project's plug-ins in, holding back the ones the list names.
        std::function<void (const Project&, const juce::StringArray& holdBack)> applySlots;
        // Loads a project's song with its practice settings; asks for an audio file.
        std::function<void (const juce::File&, const PlaybackSettings&)> loadSong;
        std::function<void (std::function<void (const juce::File&)>)> chooseAudioFile;
        // The project row's title and whether there are projects to step through; the mix knobs' values.
        std::function<void (const juce::String& title, bool anyProjects)> showTitle;
        std::function<void (float blend, float out)> showMix;
        // A project was applied: the routing label, the slot cards and the displays follow.
        std::function<void()> applied;
        // A dimmed dialog over the screen that only its buttons close; closing it now, or after the current
        // call; a titled message with "OK".
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog, postCloseDialog;
        std::function<void (const juce::String& title, const juce::String& text)> showMessage;
        // What the overlay shows now, if anything.
        std::function<juce::Component*()> shownDialog;
        // Whether a save may write the take beside the project (not on the SET tab), and the writer.
        std::function<bool()> mayWriteTake;
        std::function<std::optional<TakeRef> (const juce::File& temp, const juce::File& takeFile)> writeTake;
        // The save dialog's take export: kind and whole-song choice.
        std::function<void (int kind, bool wholeSong)> exportTake;
        // Writes the settings file (the project name with them).
        std::function<void()> saveSettings;
    };
    void attachProjects (ProjectHost host);

    //==================================================================================================
    // Something the session keeps has changed; the main timer writes the session some seconds later.
    void markChanged() noexcept { changed = true; }
    bool hasChanges() const noexcept { return changed; }
    // The session as it stands is on disk.
    void changesWritten() noexcept { changed = false; }
    // The signal as a flow takes it at construction.
    std::function<void()> changeSignal()
    {
        return [this] { markChanged(); };
    }

    //==================================================================================================
    // The session document in the data folder.
    juce::File getSessionFile() const { return dataFolder.getChildFile ("session.kestrolin"); }
    // What the session on disk would load, if anything (nothing is applied). The session read is kept for
    // the restore that follows, so that a start reads a large session once.
    std::optional<PlaybackSettings> playbackToRestore();
    // Removes what writes killed half-way left in the data folder and the folders given, then applies the
    // last session, if there is one that reads.
    void restore (const juce::String& projectName, const juce::Array<juce::File>& documentFolders);
    // Writes the session now; a write that fails keeps the change pending and is logged, and told to the
    // user unless tellUser is false (the quit), once until a write succeeds.
    bool save (bool tellUser = true);
    // Writes the session before a risky plug-in call, unless audio is off or a project is being applied;
    // true when it was written.
    bool saveBefore (const juce::String& reason);
    // The main timer: a change is written 15 s after the last write.
    void tick (double nowMs);
    // The next tick with a change writes it, as if the last write were long past.
    void makeDue() noexcept { lastSaveMs = 0.0; }

    // While one lives, a project is being applied: no half-applied session is written.
    class Applying
    {
    public:
        explicit Applying (SessionFlow& s) : flow (s), before (s.applying) { ++flow.applying; }
        ~Applying() { flow.applying = before; }
        Applying (const Applying&) = delete;
        Applying& operator= (const Applying&) = delete;

    private:
        SessionFlow& flow;
        const int before;
    };
    bool isApplying() const { return applying > 0; }

    //==================================================================================================
    // Projects: the open one's name (empty: untitled) and what a save includes.
    const juce::String& getProjectName() const { return projectName; }
    void setProjectName (const juce::String& name) { projectName = name; }
    bool getIncludePlayback() const { return includePlayback; }
    void setIncludePlayback (bool on) { includePlayback = on; }
    bool getIncludeTake() const { return includeTake; }
    void setIncludeTake (bool on) { includeTake = on; }
    // The project a step goes to from the open one through the list given: on past the ends, else the
    // first (forward) or last (back); none when the list is empty.
    std::optional<juce::File> stepTarget (const juce::Array<juce::File>& projects, int direction) const;

    //==================================================================================================
    // The project row and its menu: the shown list travels with the answer (item 100 + i is the i-th file).
    void refreshTitle();
    void showProjectMenu (juce::Component& target);
    void handleProjectMenuResult (int id, const juce::Array<juce::File>& shownFiles);
    void stepProject (int direction);
    // Opens a project file; one that does not read is refused in a message.
    void openProject (const juce::File& file);
    // Applies a project under the name given: its sound, and its song when it has one; a missing song is
    // asked for unless quiet.
    void applyProject (const Project& project, const juce::String& name, bool quiet);
    // The missing song found elsewhere: loaded with the project's settings.
    void loadRelocatedSong (const juce::File& file, PlaybackSettings settings);
    // Plug-ins that projects applied from now on hold back (those the last run crashed or hung in).
    void holdBackWhileApplying (const juce::StringArray& identifiers) { holdBack = identifiers; }
    const juce::StringArray& getHoldBack() const { return holdBack; }
    // The save dialog, on its take tab when asked and there is a take; a save that fails says so.
    void showSaveDialog (bool takeTab);
    bool saveProject (const juce::String& name, bool includePlayback, bool includeTake);

    // What a project save wrote, or why it did not.
    enum class Written { ok, takeFailed, failed };
    // What a document saved with such plug-ins says about them: they kept the settings last read.
    static juce::String unreadStatesNote (const juce::StringArray& names);
    // Writes the project (and, when given a writer, its take beside it) so that a failure anywhere leaves
    // the old pair as it was. The writer fills the temporary file given and returns the take's reference.
    Written writeProject (const juce::File& target, Project project,
                          const std::function<std::optional<TakeRef> (const juce::File& temp, const juce::File& takeFile)>& takeWriter);

private:
    void postMissingSongChoice (int choice, const PlaybackSettings& settings);

    const juce::File dataFolder;
    Callbacks callbacks;
    std::optional<ProjectHost> projectHost;
    juce::StringArray holdBack;
    // The session as playbackToRestore read it, with the file's time and size then: used by the restore
    // only while the file is unchanged.
    struct ReadAhead
    {
        Project project;
        juce::Time modified;
        juce::int64 size = 0;
    };
    std::optional<ReadAhead> readAhead;

    bool changed = false;
    bool writeFailed = false;  // logged once until a save succeeds
    bool writeFailureTold = false;
    juce::StringArray unreadLogged;
    double lastSaveMs = 0.0;
    int applying = 0;

    juce::String projectName;
    bool includePlayback = true, includeTake = true;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
