#pragma once

#include <functional>
#include <optional>

#include <juce_core/juce_core.h>

#include "documents/Project.h"

namespace ks
{
// Owns projects and the automatic session: the open project's name and save choices, the session document
// (when it is written, a write that failed) and the one change signal every flow raises.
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

    // What a project save wrote, or why it did not.
    enum class Written { ok, takeFailed, failed };
    // What a document saved with such plug-ins says about them: they kept the settings last read.
    static juce::String unreadStatesNote (const juce::StringArray& names);
    // Writes the project (and, when given a writer, its take beside it) so that a failure anywhere leaves
    // the old pair as it was. The writer fills the temporary file given and returns the take's reference.
    Written writeProject (const juce::File& target, Project project,
                          const std::function<std::optional<TakeRef> (const juce::File& temp, const juce::File& takeFile)>& takeWriter);

private:
    const juce::File dataFolder;
    Callbacks callbacks;

    bool changed = false;
    bool writeFailed = false;  // logged once until a save succeeds
    bool writeFailureTold = false;
    juce::StringArray unreadLogged;
    double lastSaveMs = 0.0;
    int applying = 0;

    juce::String projectName;
    bool includePlayback = true, includeTake = true;
};
} // namespace ks
