/*
 * Drives the main component's update checks and its crash report offer, with a local HTTP server
 * giving the version replies. A test that needs the screen sets a reply, builds the component on a
 * temporary folder with audio off, starts a check and runs the message loop until the check ends.
 * Then it reads the badge, the overlay, the settings and the log. The reply has to be in place
 * before the check that asks for it, and the log has to be open before its text is read.
 */
#include "app/Log.h"
#include "app/Updater.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/main/UpdateDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ks
{
// Reaches the header badge and the overlay through the component itself. It holds a plain
// reference, so the component must outlive it.
class MainComponentTestAccess
{
public:
    explicit MainComponentTestAccess (MainComponent& m) : main (m) {}
    bool badgeVisible() const { return main.headerBar.updateBadge.isVisible(); }
    // Null when no overlay is open. The dynamic_casts in the tests pass that null through, so one
    // comparison covers both no dialog and the wrong kind of dialog.
    juce::Component* overlayContent() const { return main.overlay != nullptr ? main.overlay->getContent() : nullptr; }

private:
    MainComponent& main;
};
} // namespace ks

namespace
{
using ks::test::runMessageLoopUntil;
// Built from the same port the fixture's server gets, so the URLs inside the replies point back at
// it.
const juce::String site = "http://127.0.0.1:" + juce::String (KS_TEST_UPDATE_PORT);

// Only the version varies. The digest and the size are well formed but describe no real package,
// which is enough here because these tests stop at the offer and never start a download.
juce::String versionReply (const juce::String& version)
{
    return "{\"version\": \"" + version + "\", \"url\": \"" + site + "/d/k.zip\", \"sha256\": \""
         + juce::String::repeatedString ("c", 64) + "\", \"size\": 10, \"notes_en\": \"New\"}";
}

struct MainUpdates : ::testing::Test
{
    // Holds the logs, the component's data folder and, through the environment variable, the
    // downloads.
    ks::test::TempFolder folder;
    ks::test::LocalHttpServer server { KS_TEST_UPDATE_PORT };

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        ::setenv ("KESTROLIN_DOWNLOAD_DIR", folder.get().getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        ::unsetenv ("KESTROLIN_DOWNLOAD_DIR");
        // TearDown runs before the fixture's members are destroyed, so the log is closed while its
        // folder member still exists.
        ks::Log::close();
    }

    std::unique_ptr<ks::MainComponent> makeMain()
    {
        ks::MainComponent::Options options;
        options.dataFolder = folder / "data";
        options.audioEnabled = false;
        return std::make_unique<ks::MainComponent> (options);
    }

    void answer (const juce::String& version) { server.setReply ("/shop/api/version.php", ks::test::LocalHttpServer::text (versionReply (version))); }

    // Runs one check to its end and expects exactly one more request at the server. The reply must
    // be set beforehand. An ASSERT that fails in here leaves only this helper, and the calling
    // test goes on.
    void check (ks::MainComponent& main, bool manual)
    {
        const auto before = server.requests().size();
        main.getUpdates().checkForUpdates (manual);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main.getUpdates().isCheckRunning(); }, 30000));
        EXPECT_EQ (server.requests().size(), before + 1);
    }
};
} // namespace

TEST_F (MainUpdates, BadgeMenuOfferAndMessagesFollowTheChecks)
{
    auto main = makeMain();
    ks::MainComponentTestAccess access (*main);
    EXPECT_FALSE (access.badgeVisible());

    // The settings menu offers a check only while none runs.
    const auto checkEnabled = [&] {
        // Built anew on each call, so the item shows the state of the check at that moment.
        const auto menu = main->getMenus().makeSettingsMenu(); // the iterator keeps only a reference
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 6)
                return it.getItem().isEnabled;
        // A menu without item 6 counts as disabled, so the EXPECT_TRUE calls also prove that the
        // entry exists.
        return false;
    };
    EXPECT_TRUE (checkEnabled());

    answer ("2.0.0");
    auto& updates = main->getUpdates();
    updates.checkForUpdates (false);
    // Read before the message loop runs again, while the check still counts as running.
    EXPECT_FALSE (checkEnabled());
    updates.checkForUpdates (true); // one at a time: this one does nothing at all
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! updates.isCheckRunning(); }, 30000));
    EXPECT_TRUE (checkEnabled());
    // One request for two calls. The manual call also did not turn the running check into a manual
    // one, as the empty overlay below shows.
    EXPECT_EQ (server.requests().size(), 1);
    ASSERT_TRUE (main->getUpdates().getOfferedUpdate().has_value());
    EXPECT_TRUE (access.badgeVisible());
    EXPECT_EQ (access.overlayContent(), nullptr); // an automatic check shows nothing
    EXPECT_TRUE ((folder / "Logs/Kestrolin.log").loadFileAsString().contains ("Update available: 2.0.0 (have 1.1.1)"));

    main->getUpdates().openUpdateDialog();
    EXPECT_NE (dynamic_cast<ks::UpdateDialog*> (access.overlayContent()), nullptr);
    EXPECT_EQ (access.overlayContent()->getHeight(), ks::UpdateDialog::preferredHeight (*main->getUpdates().getOfferedUpdate()));
    // Opening the dialog marks this one version as seen. That is why 2.0.0 stays quiet at the next
    // check while 2.1.0 brings the badge back.
    EXPECT_FALSE (access.badgeVisible());
    EXPECT_EQ (main->getSettings().getValue ("updateSeen"), "2.0.0");
    main->closeOverlay();

    check (*main, false);
    EXPECT_FALSE (access.badgeVisible()); // the same version stays seen
    answer ("2.1.0");
    check (*main, false);
    EXPECT_TRUE (access.badgeVisible());

    // A failed check withdraws the offer; a manual one says so.
    server.setReply ("/shop/api/version.php", ks::test::LocalHttpServer::text ("gone", 500));
    const auto stamp = main->getSettings().getValue ("updateLastCheck");
    // The stamp counts milliseconds, so a check ending within the same millisecond could store an
    // equal value and fail the comparison below.
    juce::Thread::sleep (5);
    check (*main, true);
    EXPECT_FALSE (main->getUpdates().getOfferedUpdate().has_value());
    EXPECT_FALSE (access.badgeVisible());
    EXPECT_NE (main->getSettings().getValue ("updateLastCheck"), stamp); // stored on failure too
    auto* message = dynamic_cast<ks::MessageDialog*> (access.overlayContent());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->title, "UPDATES");
    EXPECT_TRUE (message->message.contains ("reach the shop"));

    // The running version itself: the reply is valid but offers nothing newer.
    answer ("1.1.1");
    check (*main, true);
    // Fetched again, because the earlier pointer belongs to a dialog that this check may have
    // replaced.
    message = dynamic_cast<ks::MessageDialog*> (access.overlayContent());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->message, "You have the latest version (1.1.1).");

    answer ("3.0.0");
    check (*main, true); // a manual check that finds one opens the dialog
    EXPECT_NE (dynamic_cast<ks::UpdateDialog*> (access.overlayContent()), nullptr);
}

TEST_F (MainUpdates, QuittingWhileTheServerStallsDoesNotWait)
{
    auto stalled = ks::test::LocalHttpServer::text (versionReply ("2.0.0"));
    // Six times the limit allowed for the reset below, so a destructor that waited for the reply
    // would clearly fail.
    stalled.stallMs = 30000;
    server.setReply ("/shop/api/version.php", stalled);

    auto main = makeMain();
    main->getUpdates().checkForUpdates (false);
    // Without this wait the reset could come before the request was sent, and the test would say
    // nothing about a stalled reply.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return server.requests().size() == 1; }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    main.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    ks::test::runMessageLoopFor (100); // the late result, if any, finds the screen gone
}

TEST_F (MainUpdates, AutomaticChecksWaitTwentyHours)
{
    // A fixed clock makes the limit exact. Twenty hours are 20 * 3600 * 1000 = 72,000,000 ms: a
    // stamp of just that age is not yet due, one a millisecond older is.
    const juce::int64 now = 1800000000000;
    EXPECT_FALSE (ks::Updater::isCheckDue (juce::String (now - 72000000), now));
    EXPECT_TRUE (ks::Updater::isCheckDue (juce::String (now - 72000001), now));
    EXPECT_TRUE (ks::Updater::isCheckDue ("not a number", now));
    // Beyond the 64-bit range (this overflowed and turned the checks off for good), below it, or ahead of
    // the clock.
    for (const auto* text : { "99999999999999999999999", "9223372036854775808", "-99999999999999999999999", "-5" })
        EXPECT_TRUE (ks::Updater::isCheckDue (text, now)) << text;
    EXPECT_TRUE (ks::Updater::isCheckDue (juce::String (now + 1), now));
    // Spaces around the number are tolerated: this stamp is one second old, so no check is due.
    EXPECT_FALSE (ks::Updater::isCheckDue (" " + juce::String (now - 1000) + " ", now));
    EXPECT_EQ (ks::shortVersionText(), "1.1.1");
    ::setenv ("KESTROLIN_VERSION_OVERRIDE", "1.2.0", 1);
    // A last part of zero is dropped for display, while 1.1.1 keeps all three parts.
    EXPECT_EQ (ks::shortVersionText(), "1.2");
    ::unsetenv ("KESTROLIN_VERSION_OVERRIDE");
}

TEST_F (MainUpdates, TheCrashReportOfferShowsFilesAndMails)
{
    // The run before ended in a crash blamed on a plug-in.
    ks::Log::close();
    // The log is reopened only after both files exist, so that opening it finds the folder as a
    // crashed run leaves it.
    const auto logs = folder / "Logs";
    logs.getChildFile ("running").create();
    // A tab separates the id from the name. "Acme: Wobble" comes back in the message as "Wobble
    // (Acme)".
    logs.getChildFile ("crashed-in").replaceWithText ("id\tAcme: Wobble\n");
    ks::Log::open (logs);

    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto recorded = folder / "opened";
    // Appends its first argument as one line per call. The explicit "\n" matters, since
    // replaceWithText writes "\r\n" by default and a carriage return would spoil the interpreter
    // line.
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\necho \"$1\" >> '" + recorded.getFullPathName() + "'\n", false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);
    // Copied into a string, because setenv may replace the storage that getenv points to.
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    auto main = makeMain();
    ks::MainComponentTestAccess access (*main);
    main->getReports().offerProblemReport (true);
    auto* dialog = dynamic_cast<ks::MessageDialog*> (access.overlayContent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->title, "KESTROLIN QUIT UNEXPECTEDLY");
    EXPECT_TRUE (dialog->message.startsWith ("Kestrolin quit unexpectedly last time. The crash happened in the plugin Wobble (Acme), not in Kestrolin.\n\nSend a report to "));
    EXPECT_EQ (access.overlayContent()->getBounds(), juce::Rectangle<int> (230, 130, 460, 230));

    dialog->onResult (2); // SEND EMAIL
    // The log folder and the mail link are opened by separate processes, so PATH is put back only
    // after both lines have arrived.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return juce::StringArray::fromLines (recorded.loadFileAsString().trim()).size() == 2; }));
    ::setenv ("PATH", path.toRawUTF8(), 1);
    const auto opened = juce::StringArray::fromLines (recorded.loadFileAsString().trim());
    EXPECT_EQ (opened[0], logs.getFullPathName()); // the folder with the report
    EXPECT_TRUE (opened[1].startsWith ("mailto:"));
    EXPECT_EQ (access.overlayContent(), nullptr);
    const auto log = logs.getChildFile ("Kestrolin.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("Offering crash report"));
    EXPECT_TRUE (log.contains ("Sending report by mail (mailto)"));
}
