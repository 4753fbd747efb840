/*
 * Checks how typed titles become project and set paths, where a take is stored, and which entries
 * the project list shows in what order. Tests that use the default folders first point
 * XDG_CONFIG_HOME at a temporary folder, since those folders are expected beneath it. The variable
 * belongs to the whole process, so the redirection must be in place before a path is requested and
 * is undone when the test's scope ends.
 */
#include "documents/DocumentFiles.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ks
{
namespace
{
// Points the roaming data folder at a temporary one for the life of the object.
struct ConfigHome
{
    // Declare this after the TempFolder: locals are destroyed in reverse order, so the variable is
    // restored before the folder object goes. The old value is copied before setenv, which may
    // invalidate the pointer getenv returned.
    explicit ConfigHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ConfigHome()
    {
        if (previous.has_value())
            ::setenv ("XDG_CONFIG_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }
    // Empty means the variable was not set at all, so the destructor removes it; a variable set to
    // an empty string is kept apart and put back as such.
    std::optional<std::string> previous;
};
} // namespace

TEST (DocumentFiles, FoldersLieUnderTheRoamingDataFolder)
{
    test::TempFolder temp;
    ConfigHome home (temp.get());
    EXPECT_EQ (getProjectsFolder(), temp / "Velkaron/Kestrolin/Projects");
    EXPECT_EQ (getSetsFolder(), temp / "Velkaron/Kestrolin/Sets");
    EXPECT_EQ (projectFileExtension(), ".kestrolin");
    EXPECT_EQ (setFileExtension(), ".kestrolinset");
}

TEST (DocumentFiles, TypedNamesBecomeFileNames)
{
    test::TempFolder temp;
    ConfigHome home (temp.get());
    const auto longName = juce::String::repeatedString ("a", 200);
    const auto longDotted = juce::String::repeatedString ("b", 200) + ".v2";
    struct Case
    {
        juce::String typed, project, set;
    };
    // Slash and colon turn into hyphens, other illegal characters vanish, and a title with nothing
    // left gets the default name. The limit is 128 characters before the document extension: the
    // 203-character dotted title keeps its ending, as 125 + 3 = 128.
    const Case cases[] = {
        { "  Intro/Verse: Take 2  ", "Intro-Verse- Take 2.kestrolin", "Intro-Verse- Take 2.kestrolinset" },
        { "", "Untitled.kestrolin", "Untitled set.kestrolinset" },
        { "???", "Untitled.kestrolin", "Untitled set.kestrolinset" },
        { " \t ", "Untitled.kestrolin", "Untitled set.kestrolinset" },
        { "a\\b|c*d\"e<f>g#h@i,j;k^l", "abcdefghijkl.kestrolin", "abcdefghijkl.kestrolinset" },
        { "../../etc/passwd", "..-..-etc-passwd.kestrolin", "..-..-etc-passwd.kestrolinset" },
        { "Friday gig", "Friday gig.kestrolin", "Friday gig.kestrolinset" },
        { longName, juce::String::repeatedString ("a", 128) + ".kestrolin", juce::String::repeatedString ("a", 128) + ".kestrolinset" },
        { longDotted, juce::String::repeatedString ("b", 125) + ".v2.kestrolin", juce::String::repeatedString ("b", 125) + ".v2.kestrolinset" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (projectFileFor (c.typed), getProjectsFolder().getChildFile (c.project));
        EXPECT_EQ (setFileFor (c.typed), getSetsFolder().getChildFile (c.set));
        // Always directly inside its folder.
        EXPECT_EQ (projectFileFor (c.typed).getParentDirectory(), getProjectsFolder());
    }
}

TEST (DocumentFiles, TakeFileLiesBesideItsDocument)
{
    test::TempFolder temp;
    EXPECT_EQ (takeFileFor (temp / "session.kestrolin"), temp / "session.take.flac");
    EXPECT_EQ (takeFileFor (temp / "My song.kestrolin"), temp / "My song.take.flac");
}

TEST (DocumentFiles, ProjectListIsSortedNaturallyAndHoldsOnlyProjectFiles)
{
    test::TempFolder temp;
    ConfigHome home (temp.get());
    EXPECT_TRUE (listProjects().isEmpty());  // the folder does not exist yet

    const auto folder = getProjectsFolder();
    ASSERT_TRUE (folder.createDirectory());
    // The near misses matter here: an upper-case extension counts, but a longer extension or a
    // further suffix does not.
    for (const char* name : { "Song 10.kestrolin", "song 2.kestrolin", "Bass.kestrolinset", "Loud.KESTROLIN",
                              "notes.txt", "Song 10.kestrolin.part", "alpha.kestrolin" })
        folder.getChildFile (name).replaceWithText ("x");
    // A folder with a project's extension must not be listed, nor a project inside a subfolder.
    ASSERT_TRUE (folder.getChildFile ("Old.kestrolin").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Sub").createDirectory());
    folder.getChildFile ("Sub/Inner.kestrolin").replaceWithText ("x");

    juce::StringArray names;
    for (const auto& f : listProjects())
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString ("|"), "alpha.kestrolin|Loud.KESTROLIN|song 2.kestrolin|Song 10.kestrolin");

    EXPECT_TRUE (fileBaseNameLess (juce::File ("/x/Song 2.kestrolin"), juce::File ("/y/song 10.kestrolin")));
    // Names that differ only in case are equal, so neither sorts first; a case-sensitive
    // comparison would return true here.
    EXPECT_FALSE (fileBaseNameLess (juce::File ("/x/Song 2.kestrolin"), juce::File ("/x/song 2.kestrolin")));
}
} // namespace ks
