// What a Linux desktop sees of Kestrolin: the window's EWMH title on a real display, and the files that
// `cmake --install` puts into a prefix, checked with the desktop's own validators.

#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

#include "support/AppScreen.h"

namespace
{
// `AppScreen` brings the running application, its window id and the start and quit calls; the
// fixture adds the skip and the cleanup.
struct DesktopApp : ::testing::Test, ks::test::AppScreen
{
    void SetUp() override
    {
        if (! available())
            GTEST_SKIP() << "runs on a display of its own with the tests' JACK server (ctest runs it so)";
        ASSERT_TRUE (ks::test::AppProcess::executable().existsAsFile());
    }

    void TearDown() override
    {
        // Reached with the application still running when an assertion ended the test early, and
        // with none after a skip. A process id of 0 would mean the caller's own process group to
        // `kill`, hence the check.
        if (app != nullptr && app->pid() > 0)
            app->sendSignal (SIGKILL);
        app.reset();
    }
};

// Installs the build into a fresh prefix; the prefix, or nothing when the install fails.
std::optional<juce::File> installInto (const juce::File& prefix)
{
    // The folder that holds the executable is taken as the CMake build tree, which `--install`
    // needs.
    const auto build = ks::test::AppProcess::executable().getParentDirectory();
    if (! ks::test::runTool ({ "cmake", "--install", build.getFullPathName(), "--prefix", prefix.getFullPathName() }).has_value())
        return std::nullopt;
    return prefix;
}
} // namespace

TEST_F (DesktopApp, TheWindowHasAnEwmhTitleThatWindowListsShow)
{
    ASSERT_TRUE (start (1.25)) << (app != nullptr ? app->logText() : juce::String());

    // The property is set after the window appears; poll for it.
    std::optional<juce::String> name;
    // Sleeps up to 600 times 50 ms, so 30 seconds. When the time runs out, the last answer is
    // still compared below and shown in the failure.
    for (int i = 0; i < 600; ++i)
    {
        name = ks::test::runTool ({ "xprop", "-id", window, "-notype", "_NET_WM_NAME" });
        if (name.has_value() && name->contains ("\"Kestrolin\""))
            break;
        juce::Thread::sleep (50);
    }
    ASSERT_TRUE (name.has_value());
    EXPECT_EQ (*name, "_NET_WM_NAME = \"Kestrolin\"");
    // Asked again without `-notype`, because EWMH wants the title as UTF8_STRING and the first
    // answer leaves the type out.
    const auto type = ks::test::runTool ({ "xprop", "-id", window, "_NET_WM_NAME" });
    ASSERT_TRUE (type.has_value());
    EXPECT_TRUE (type->startsWith ("_NET_WM_NAME(UTF8_STRING)")) << *type;

    // wmctrl lists windows by their EWMH title.
    const auto list = ks::test::runTool ({ "wmctrl", "-l" });
    ASSERT_TRUE (list.has_value());
    bool listed = false;
    // The id is decimal here, but wmctrl prints padded hex. Both become plain hex before they are
    // compared: 18874371 and 0x01200003 both give 1200003.
    const auto id = juce::String::toHexString (window.getLargeIntValue());
    for (const auto& line : juce::StringArray::fromLines (*list))
        if (line.endsWith (" Kestrolin") && juce::String::toHexString (line.upToFirstOccurrenceOf (" ", false, false).getHexValue64()) == id)
            listed = true;
    EXPECT_TRUE (listed) << *list;
    EXPECT_EQ (quit(), std::optional<int> (0));
}

TEST (DesktopInstall, InstallPutsTheExecutableEntryIconsAndMetainfoInTheirPlacesAndTheyValidate)
{
    ks::test::TempFolder temp;
    const auto prefix = installInto (temp / "prefix");
    ASSERT_TRUE (prefix.has_value());

    const auto exe = prefix->getChildFile ("bin/Kestrolin");
    ASSERT_TRUE (exe.existsAsFile());
    EXPECT_EQ (exe.getSize(), ks::test::AppProcess::executable().getSize());
    // Existence and size say nothing about permissions, so the execute bit is asked for
    // separately.
    EXPECT_EQ (::access (exe.getFullPathName().toRawUTF8(), X_OK), 0);

    const auto entry = prefix->getChildFile ("share/applications/org.kestrolin.Kestrolin.desktop");
    const auto metainfo = prefix->getChildFile ("share/metainfo/org.kestrolin.Kestrolin.metainfo.xml");
    ASSERT_TRUE (entry.existsAsFile());
    ASSERT_TRUE (metainfo.existsAsFile());
    // The line breaks on both sides make this match a whole line, so "TryExec=Kestrolin" would not
    // pass for it.
    EXPECT_TRUE (entry.loadFileAsString().contains ("\nExec=Kestrolin\n"));
    EXPECT_TRUE (entry.loadFileAsString().contains ("\nIcon=org.kestrolin.Kestrolin\n"));

    for (const int size : { 16, 24, 32, 48, 64, 128, 256 })
    {
        // The folder name promises the pixel size: the icon under 48x48 must really be 48 by 48.
        const auto icon = prefix->getChildFile ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/org.kestrolin.Kestrolin.png");
        const auto image = juce::ImageFileFormat::loadFrom (icon);
        ASSERT_TRUE (image.isValid()) << icon.getFullPathName();
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
    }

    const auto entryCheck = ks::test::runTool ({ "desktop-file-validate", entry.getFullPathName() });
    ASSERT_TRUE (entryCheck.has_value()) << "desktop-file-validate rejected the entry";
    // The validator can print warnings and still succeed, so its output must be empty too. For
    // appstreamcli only success counts.
    EXPECT_EQ (*entryCheck, "");
    EXPECT_TRUE (ks::test::runTool ({ "appstreamcli", "validate", "--no-net", metainfo.getFullPathName() }).has_value())
        << "appstreamcli rejected the metainfo";
}
