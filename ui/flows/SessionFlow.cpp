#include "ui/flows/SessionFlow.h"

#include "app/Log.h"
#include "documents/DocumentFiles.h"
#include "documents/ProjectText.h"
#include "platform/SafeFile.h"
#include "platform/TemporaryFiles.h"

namespace ks
{
SessionFlow::SessionFlow (juce::File folder, Callbacks c)
    : dataFolder (std::move (folder)), callbacks (std::move (c))
{
}

//==================================================================================================
void SessionFlow::restore (const juce::String& name, const juce::Array<juce::File>& documentFolders)
{
    // A write killed half-way leaves its temporary, as large as the document it was replacing.
    auto folders = documentFolders;
    folders.insert (0, dataFolder);
    for (const auto& folder : folders)
        if (const int removed = Platform::removeLeftoverTemporaries (folder); removed > 0)
            Log::write ("Removed " + juce::String (removed) + " unfinished file" + (removed == 1 ? "" : "s") + " in "
                        + folder.getFullPathName());

    const auto file = getSessionFile();
    if (! Platform::isRegularFile (file))
        return;
    if (auto project = readProjectFile (file))
    {
        Log::write ("Restoring last session");
        callbacks.apply (*project, name);
    }
}

bool SessionFlow::save (bool tellUser)
{
    auto project = callbacks.capture (true);
    if (project.hasPlayback)
        if (auto take = callbacks.sessionTake())
            project.playback.take = take;

    const auto file = getSessionFile();
    lastSaveMs = juce::Time::getMillisecondCounterHiRes();
    if (! project.writeToFile (file))
    {
        // Stays changed, so the timer tries again; logged and told once until a save succeeds. The file
        // on disk is the last session written.
        if (! writeFailed)
            Log::write ("Session: can't write " + file.getFullPathName());
        writeFailed = true;
        if (tellUser && ! writeFailureTold && callbacks.showMessage != nullptr)
        {
            writeFailureTold = true;
            callbacks.showMessage ("CAN'T SAVE THE SESSION",
                                   "Kestrolin couldn't write " + file.getFullPathName()
                                       + ". The session saved before stays as it was; Kestrolin tries again with your next change.");
        }
        return false;
    }

    writeFailed = writeFailureTold = false;
    changed = false;
    const auto unread = callbacks.unreadStates != nullptr ? callbacks.unreadStates() : juce::StringArray();
    if (unread != unreadLogged && ! unread.isEmpty())
        Log::write ("Session saved: " + unreadStatesNote (unread));
    unreadLogged = unread;
    return true;
}

bool SessionFlow::saveBefore (const juce::String& reason)
{
    if (! callbacks.audioEnabled() || applying > 0)
        return false;
    if (! save())
        return false;
    Log::write ("Session saved before " + reason);
    return true;
}

void SessionFlow::tick (double nowMs)
{
    if (changed && nowMs - lastSaveMs > 15000.0)
        save();
}

//==================================================================================================
juce::String SessionFlow::unreadStatesNote (const juce::StringArray& names)
{
    auto list = names[names.size() - 1];
    if (names.size() > 1)
    {
        juce::StringArray first (names);
        first.remove (names.size() - 1);
        list = first.joinIntoString (", ") + " and " + list;
    }
    const bool one = names.size() == 1;
    return list + " couldn't give " + (one ? "its" : "their") + " current settings after " + (one ? "it" : "they")
         + " failed: the last settings Kestrolin read from " + (one ? "it" : "them") + " are kept.";
}

std::optional<juce::File> SessionFlow::stepTarget (const juce::Array<juce::File>& files, int direction) const
{
    const int count = files.size();
    if (count == 0)
        return std::nullopt;
    int position = -1;
    for (int i = 0; i < count; ++i)
        if (files[i].getFileNameWithoutExtension() == projectName)
            position = i;
    int target;
    if (position >= 0)
        target = (position + count + (direction < 0 ? -1 : 1)) % count;
    else
        target = direction < 0 ? count - 1 : 0;
    return files[target];
}

SessionFlow::Written SessionFlow::writeProject (
    const juce::File& target, Project project,
    const std::function<std::optional<TakeRef> (const juce::File& temp, const juce::File& takeFile)>& takeWriter)
{
    const auto folder = target.getParentDirectory();
    const auto takeFile = takeFileFor (target);
    const bool saveTake = takeWriter != nullptr;

    // Take and document are both written to temporaries first and only then renamed into place, so a
    // failure anywhere leaves the old pair as it was.
    if (! folder.isDirectory())
        folder.createDirectory();
    juce::File takeTemp;
    if (saveTake)
    {
        std::optional<TakeRef> ref;
        takeTemp = Platform::createTemporaryBeside (takeFile);
        if (takeTemp != juce::File())
            ref = takeWriter (takeTemp, takeFile);
        if (! ref.has_value())
        {
            if (takeTemp != juce::File())
                takeTemp.deleteFile();
            return Written::takeFailed;
        }
        project.playback.take = ref;
    }

    const auto cantSave = [&] {
        if (takeTemp != juce::File())
            takeTemp.deleteFile();
        return Written::failed;
    };

    const auto text = projectDocumentText (project);
    const auto projectTemp = Platform::createTemporaryBeside (target);
    if (projectTemp == juce::File())
        return cantSave();
    if (! Platform::writeWholeFile (projectTemp, text.getData(), text.getSize()))
    {
        projectTemp.deleteFile();
        return cantSave();
    }

    // The old take steps aside until the new document is in place, so that it can come back.
    juce::File oldTake;
    if (saveTake)
    {
        if (Platform::isRegularFile (takeFile))
        {
            oldTake = Platform::createTemporaryBeside (takeFile);
            if (oldTake == juce::File() || ! Platform::renameOver (takeFile, oldTake))
            {
                if (oldTake != juce::File())
                    oldTake.deleteFile();
                projectTemp.deleteFile();
                return cantSave();
            }
        }
        if (! Platform::renameOver (takeTemp, takeFile))
        {
            if (oldTake != juce::File())
                Platform::renameOver (oldTake, takeFile);
            projectTemp.deleteFile();
            return cantSave();
        }
        takeTemp = juce::File();
    }
    if (! Platform::renameOver (projectTemp, target))
    {
        projectTemp.deleteFile();
        if (saveTake)
        {
            if (oldTake != juce::File())
                Platform::renameOver (oldTake, takeFile);
            else
                takeFile.deleteFile();
        }
        return cantSave();
    }
    if (oldTake != juce::File())
        oldTake.deleteFile();

    // No older take stays beside a project saved without one.
    if (! saveTake && takeFile.existsAsFile())
        takeFile.deleteFile();

    Log::write ("Project saved: " + target.getFileName() + (saveTake ? " with take" : ""));
    projectName = target.getFileNameWithoutExtension();
    return Written::ok;
}
} // namespace ks
