#pragma once

// Where a song chooser opens: the last song's folder, else the music folder, else home. The same cases for
// each chooser that follows the rule.

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>

namespace ks::test
{
struct ChooserFolderCase
{
    const char* name;
    juce::StringArray recent; // the recent songs to set before the chooser opens
    juce::File expected;
};

// Calls check once per case, with HOME at a fresh folder below `folder` (put back afterwards) and the
// music and song folders there or not as the case says.
inline void forEachChooserFolderCase (const juce::File& folder, const std::function<void (const ChooserFolderCase&)>& check)
{
    struct HomeBack
    {
        juce::String home { std::getenv ("HOME") };
        ~HomeBack() { ::setenv ("HOME", home.toRawUTF8(), 1); }
    } homeBack;
    const auto fresh = folder.getChildFile ("home");
    fresh.createDirectory();
    ::setenv ("HOME", fresh.getFullPathName().toRawUTF8(), 1);
    const auto music = fresh.getChildFile ("Music"), songs = folder.getChildFile ("Songs");
    const auto riff = songs.getChildFile ("Riff.wav").getFullPathName();

    struct Case { const char* name; bool musicThere; juce::String recent; bool recentThere; juce::File expected; };
    const Case cases[] {
        { "nothing", false, {}, false, fresh },
        { "music folder", true, {}, false, music },
        { "last song's folder", true, riff, true, songs },
        { "last song's folder gone", true, riff, false, music },
        { "gone and no music", false, riff, false, fresh },
    };
    for (const auto& c : cases)
    {
        music.deleteRecursively();
        songs.deleteRecursively();
        if (c.musicThere)
            music.createDirectory();
        if (c.recentThere)
            songs.createDirectory();
        check ({ c.name, c.recent.isEmpty() ? juce::StringArray() : juce::StringArray { c.recent }, c.expected });
    }
}
} // namespace ks::test
