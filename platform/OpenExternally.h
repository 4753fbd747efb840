#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ks::Platform
{
// Opens a file, a folder or a URL with the desktop's handler (xdg-open), started with an argument list and
// never through a shell. A file or folder must be given by its absolute path; anything else must be a URL
// with a scheme. Returns false when the target is refused or xdg-open cannot be started; it does not wait
// for the handler.
bool openExternally (const juce::String& target);

bool openFile (const juce::File& fileOrFolder);
// The same, and onExit is called on a thread of its own with xdg-open's exit status once it ends (-1 when
// a signal ended it): a handler that finds no program for the file exits non-zero. Not called when the
// result is false.
bool openFile (const juce::File& fileOrFolder, std::function<void (int exitStatus)> onExit);
bool openUrl (const juce::URL& url);

// Starts a program file by its absolute path, with no arguments but its own path, detached from Kestrolin
// (its own session, none of our descriptors but the standard three) in the working folder; never through
// a shell. True once the program runs.
bool startProgram (const juce::File& program, const juce::File& workingFolder);

// Shows a file in the file manager: opens the folder that holds it (a folder is opened itself).
bool revealInFileManager (const juce::File& file);
} // namespace ks::Platform
