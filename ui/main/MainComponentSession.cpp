#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"

namespace ks
{
namespace
{
bool holdsAudio (const TakeSnapshot& snapshot)
{
    return snapshot.audio.getNumSamples() > 0 && snapshot.audio.getNumChannels() > 0 && snapshot.songLength > 0;
}
} // namespace

juce::File MainComponent::getSessionFile() const { return options.dataFolder.getChildFile ("session.kestrolin"); }
juce::File MainComponent::getSessionTakeFile() const { return options.dataFolder.getChildFile ("session.take.flac"); }

juce::int64 MainComponent::getTakeStamp() const
{
    return ((juce::int64) (juce::uint32) engine.take.changeCount.load() << 32)
         | (juce::int64) (juce::uint32) engine.take.finishedCount.load();
}

//==================================================================================================
// The session document.
void MainComponent::removeLeftoverTemporaries()
{
    // A write killed half-way leaves its temporary, as large as the document it was replacing.
    for (const auto& folder : { options.dataFolder, getProjectsFolder(), getSetsFolder() })
        if (const int removed = Platform::removeLeftoverTemporaries (folder); removed > 0)
            Log::write ("Removed " + juce::String (removed) + " unfinished file" + (removed == 1 ? "" : "s") + " in "
                        + folder.getFullPathName());
}

void MainComponent::restoreSession()
{
    removeLeftoverTemporaries();
    const auto file = getSessionFile();
    if (! Platform::isRegularFile (file))
        return;
    if (auto project = readProjectFile (file))
    {
        Log::write ("Restoring last session");
        applyProject (*project, settings->getValue ("projectName"), true);
    }
}

void MainComponent::saveSession()
{
    auto project = captureProject (true);
    if (project.hasPlayback && sessionTake.has_value() && (takeReadsPending > 0 || sessionTakeStamp == getTakeStamp()))
    {
        // While a read is pending the reference is written as it came, so the session still names its take.
        project.playback.take = sessionTake;
        if (takeReadsPending <= 0)
            project.playback.take->mode = engine.take.getMode() != Take::modeOff ? 2 : 0;
    }

    const auto file = getSessionFile();
    if (project.writeToFile (file))
    {
        sessionWriteFailed = false;
        session.changesWritten();
    }
    else if (! sessionWriteFailed)
    {
        // Stays dirty, so the timer tries again; logged once until a save succeeds.
        sessionWriteFailed = true;
        Log::write ("Session: can't write " + file.getFullPathName());
    }
    lastSessionSaveMs = juce::Time::getMillisecondCounterHiRes();
}

void MainComponent::saveSessionBefore (const juce::String& reason)
{
    if (! options.audioEnabled || applyingProject > 0)
        return;
    saveSession();
    Log::write ("Session saved before " + reason);
}

//==================================================================================================
// The session take.
void MainComponent::saveSessionTakeLater (double nowMs)
{
    if (sessionTakeSaving || takeReadsPending > 0)
        return;

    const auto stamp = getTakeStamp();
    if (stamp != takeSeenStamp)
    {
        takeSeenStamp = stamp;
        takeChangedAtMs = nowMs;
    }
    if (stamp == sessionTakeStamp || engine.take.getMode() == Take::modeRecord || nowMs - takeChangedAtMs < 500.0)
        return;

    const auto song = engine.player.getSong();
    auto snapshot = std::make_shared<const TakeSnapshot> (engine.take.makeSnapshot());
    if (song == nullptr || ! holdsAudio (*snapshot))
    {
        if (sessionTake.has_value())
        {
            sessionTake.reset();
            getSessionTakeFile().deleteFile();
            session.markChanged();
        }
        sessionTakeStamp = stamp;
        return;
    }

    // Each write has a file of its own; only the message thread renames one over the session's take.
    const auto target = getSessionTakeFile();
    const auto temp = Platform::createTemporaryBeside (target);
    const auto rate = song->sampleRate;
    const auto ref = makeTakeInfo (*snapshot, rate, target.getFileName());
    sessionTakeSaving = true;
    if (temp == juce::File())
    {
        sessionTakeSaved (false, ref, stamp, temp);
        return;
    }
    sessionTakePool.addJob ([this, weak = std::weak_ptr<bool> (alive), snapshot, rate, ref, stamp, temp] {
        const bool ok = writeTakeFileInto (temp, *snapshot, rate);
        juce::MessageManager::callAsync ([this, weak, ok, ref, stamp, temp] {
            if (weak.lock() != nullptr)
                sessionTakeSaved (ok, ref, stamp, temp);
            else
                temp.deleteFile();
        });
    });
}

void MainComponent::sessionTakeSaved (bool ok, const TakeRef& take, juce::int64 stamp, const juce::File& written)
{
    sessionTakeSaving = false;
    sessionTakeStamp = stamp;
    const auto target = getSessionTakeFile();
    if (ok && Platform::renameOver (written, target))
    {
        sessionTake = take;
        sessionTake->path = target.getFullPathName();
    }
    else
    {
        if (written != juce::File())
            written.deleteFile();
        sessionTake.reset();
        Log::write ("Take: couldn't save it with the session");
    }
    // At once: until the document names the new take's ranges, a crash would restore it misplaced.
    session.markChanged();
    saveSession();
}

void MainComponent::saveSessionTakeNow()
{
    if (takeReadsPending > 0)
        return;
    const auto stamp = getTakeStamp();
    if (! sessionTakeSaving && stamp == sessionTakeStamp)
        return;

    const auto snapshot = engine.take.makeSnapshot();
    sessionTakeStamp = stamp;
    const auto song = engine.player.getSong();
    sessionTake.reset();
    if (song != nullptr && holdsAudio (snapshot))
    {
        // A background write that was not waited for keeps its own file; this one has another.
        const auto target = getSessionTakeFile();
        const auto temp = Platform::createTemporaryBeside (target);
        if (temp != juce::File() && writeTakeFileInto (temp, snapshot, song->sampleRate) && Platform::renameOver (temp, target))
        {
            sessionTake = makeTakeInfo (snapshot, song->sampleRate, target.getFileName());
            sessionTake->path = target.getFullPathName();
        }
        else if (temp != juce::File())
            temp.deleteFile();
    }
    sessionTakeSaving = false;
}

void MainComponent::restoreSessionTake (const TakeRef& take, std::shared_ptr<const Song> song, int generation)
{
    const juce::File file = juce::File::isAbsolutePath (take.path) ? juce::File (take.path) : juce::File();
    if (file == juce::File() || ! Platform::isRegularFile (file) || song == nullptr)
    {
        Log::write ("Take not found: " + take.file);
        return;
    }
    const bool fromSession = file.getFullPathName().equalsIgnoreCase (getSessionTakeFile().getFullPathName());
    ++takeReadsPending;
    if (fromSession)
        sessionTake = take;

    sessionTakePool.addJob ([this, weak = std::weak_ptr<bool> (alive), take, song, generation, fromSession] {
        auto snapshot = std::make_shared<const std::optional<TakeSnapshot>> (
            readTakeFile (take, song->sampleRate, (int64_t) song->audio.getNumSamples()));
        juce::MessageManager::callAsync ([this, weak, snapshot, song, generation, fromSession] {
            if (weak.lock() != nullptr)
                applyRestoredTake (snapshot, song, generation, fromSession);
        });
    });
}

void MainComponent::applyRestoredTake (std::shared_ptr<const std::optional<TakeSnapshot>> snapshot,
                                       std::shared_ptr<const Song> song, int generation, bool fromSession)
{
    --takeReadsPending;
    const bool restored = generation == songs.getGeneration() && engine.player.getSong() == song && snapshot != nullptr
                       && snapshot->has_value() && engine.take.restore (**snapshot);
    Log::write (restored ? "Take restored" : "Take not restored (doesn't fit the song)");
    if (fromSession)
    {
        if (restored)
            sessionTakeStamp = takeSeenStamp = getTakeStamp();
        else
            sessionTake.reset();
    }
    session.markChanged();
    refreshTakeState();
}
} // namespace ks
