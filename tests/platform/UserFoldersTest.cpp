/*
 * Checks how the music and documents folders are found: from the user-dirs.dirs text in the
 * configuration folder, else under the usual name in the home folder, else not at all. The first
 * test gives the parser a text directly. The second points HOME and XDG_CONFIG_HOME at a temporary
 * folder and adds folders step by step, so each expectation depends on what the steps before it
 * created.
 */
#include "platform/UserFolders.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ks
{
namespace
{
// Sets an environment variable for the life of the object.
struct ScopedEnv
{
    ScopedEnv (const char* name, const juce::String& value) : name (name)
    {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv (name))
            previous = old;
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        // A variable that was not set before is removed again, since being set to an empty string
        // is a different state.
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }
    // Only the pointer is kept and the destructor reads it again, so the name must outlive the
    // object, as a literal does.
    const char* name;
    std::optional<std::string> previous;
};
} // namespace

TEST (UserFolders, UserDirsTextIsRead)
{
    const juce::File home ("/home/player");
    const auto text = "# written by xdg-user-dirs-update\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                      "XDG_MUSIC_DIR_OLD=\"/elsewhere\"\n"
                      "XDG_MUSIC_DIR=\"$HOME/Musik\"\n"
                      "  XDG_DOCUMENTS_DIR=\"/data/Dokumente\"\n"
                      "XDG_VIDEOS_DIR=\"relative/not/allowed\"\n";
    // XDG_MUSIC_DIR_OLD stands first in the text, so matching only the start of a key would give
    // /elsewhere here.
    EXPECT_EQ (Platform::userDirFromText (text, "XDG_MUSIC_DIR", home), juce::File ("/home/player/Musik"));
    EXPECT_EQ (Platform::userDirFromText (text, "XDG_DOCUMENTS_DIR", home), juce::File ("/data/Dokumente"));
    // A relative path is refused and gives the same empty File as a key that is absent.
    EXPECT_EQ (Platform::userDirFromText (text, "XDG_VIDEOS_DIR", home), juce::File());
    EXPECT_EQ (Platform::userDirFromText (text, "XDG_DOWNLOAD_DIR", home), juce::File());
    EXPECT_EQ (Platform::userDirFromText ("XDG_MUSIC_DIR=\"$HOME\"", "XDG_MUSIC_DIR", home), home);
}

TEST (UserFolders, FoldersFollowTheConfigurationThenTheHomeFolder)
{
    test::TempFolder temp;
    const auto home = temp / "home";
    const auto config = temp / "config";
    ASSERT_TRUE (home.createDirectory() && config.createDirectory());
    // Both variables are declared after temp, so they are restored before the temporary folder
    // goes away.
    ScopedEnv homeVar ("HOME", home.getFullPathName());
    ScopedEnv configVar ("XDG_CONFIG_HOME", config.getFullPathName());

    // Nothing exists: the system gives no folder.
    EXPECT_EQ (Platform::musicFolder(), juce::File());
    EXPECT_EQ (Platform::documentsFolder(), juce::File());

    ASSERT_TRUE (home.getChildFile ("Music").createDirectory());
    EXPECT_EQ (Platform::musicFolder(), home.getChildFile ("Music"));

    ASSERT_TRUE (home.getChildFile ("Musik").createDirectory());
    // The Music folder still exists, so getting Musik next shows that the configuration wins over
    // the usual name. Gone is never created, which sets up the fallback for documents.
    config.getChildFile ("user-dirs.dirs").replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ (Platform::musicFolder(), home.getChildFile ("Musik"));
    // A configured folder that does not exist falls back to the usual one, when that exists.
    EXPECT_EQ (Platform::documentsFolder(), juce::File());
    ASSERT_TRUE (home.getChildFile ("Documents").createDirectory());
    EXPECT_EQ (Platform::documentsFolder(), home.getChildFile ("Documents"));
}
} // namespace ks
