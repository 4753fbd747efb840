/*
 * Takes the update dialog through offer, download, verification and install by calling its button
 * handlers, then reads its state, its labels and the files in the download folder. The package
 * bytes come from a fixed random seed, and the UpdateInfo takes its digest and size from them, so
 * a test makes a mismatch by changing what the server sends or what lies on disk. A running
 * transfer and the installer start report back through the message loop, which has to run before
 * their outcome is read. The download folder must be set before a dialog is built, because a new
 * dialog already looks there for a finished package.
 */
#include "ui/main/UpdateDialog.h"
#include "app/Log.h"
#include "support/LocalHttpServer.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String site = "http://127.0.0.1:" + juce::String (KS_TEST_UPDATE_PORT);

// The fixed seed gives equal bytes for equal sizes, so a failing run can be repeated with the same
// package.
juce::MemoryBlock packageBytes (int size)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random (3).fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// The digest function reads a file, so the bytes pass through a temporary one that is gone on
// return. The version is fixed because package() and part() spell it out in their file names.
ks::UpdateInfo infoFor (const juce::MemoryBlock& bytes, const juce::String& notes = {})
{
    ks::UpdateInfo info;
    info.version = "2.0.0";
    info.url = site + "/files/k.zip";
    juce::TemporaryFile temp;
    temp.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    info.sha256 = ks::Updater::sha256OfFile (temp.getFile());
    info.size = (juce::int64) bytes.getSize();
    info.notes = notes;
    return info;
}

// The base class is set up first and torn down last, with the environment variable set only in
// between. Each test gets a new fixture and so an empty download folder.
class UpdateDialogTest : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        ::setenv ("KESTROLIN_DOWNLOAD_DIR", downloads.get().getFullPathName().toRawUTF8(), 1);
    }
    void TearDown() override
    {
        ::unsetenv ("KESTROLIN_DOWNLOAD_DIR");
        LookTest::TearDown();
    }

    juce::File package() const { return downloads / "Kestrolin-v2.0.0-Linux.zip"; }
    // A transfer grows this file. The name without .part appears only once the package has passed
    // its check.
    juce::File part() const { return downloads / "Kestrolin-v2.0.0-Linux.zip.part"; }

    ks::test::TempFolder downloads;
};
} // namespace

TEST_F (UpdateDialogTest, NotesAreFittedIntoTheDialog)
{
    ks::UpdateInfo info;
    EXPECT_EQ (ks::UpdateDialog::preferredHeight (info), 168);
    // A bullet alone, a line of spaces and a bullet with spaces behind it hold no text, so the
    // height equals that of a dialog without notes.
    info.notes = juce::CharPointer_UTF8 ("\xe2\x80\xa2\n  \n\xe2\x80\xa2   ");
    EXPECT_EQ (ks::UpdateDialog::preferredHeight (info), 168);

    // Ten lines remain once the empty one is dropped: First, Second and 3 to 10. The bullet and
    // the spaces after it are cut from the first. The layout takes eight and reports through more
    // that some were left out.
    info.notes = juce::CharPointer_UTF8 ("\xe2\x80\xa2   First\n\nSecond\n3\n4\n5\n6\n7\n8\n9\n10");
    const auto lines = ks::UpdateDialog::noteLines (info);
    EXPECT_EQ (lines[0], "First");
    EXPECT_EQ (lines.size(), 10);
    const auto fitted = ks::UpdateDialog::layoutNotes (lines);
    EXPECT_EQ (fitted.lines, 8);
    EXPECT_TRUE (fitted.more);

    // Two lines long enough to fill the 264 pixels leave no room for a third.
    const auto longLine = juce::String::repeatedString ("many words here ", 60);
    const auto tall = ks::UpdateDialog::layoutNotes ({ longLine, longLine, "short" });
    EXPECT_LE (tall.height, 264 + 19);
    EXPECT_LT (tall.lines, 3);
    EXPECT_TRUE (tall.more);

    // Megabytes are decimal here: 12,345,678 / 1,000,000 rounds to 12.3, while dividing by
    // 1,048,576 would give 11.8.
    EXPECT_EQ (ks::UpdateDialog::megabytesText (12345678), "12.3 MB");
}

TEST_F (UpdateDialogTest, DownloadsChecksAndFailsCleanly)
{
    ks::test::LocalHttpServer server (KS_TEST_UPDATE_PORT);
    ASSERT_TRUE (server.isListening());
    const auto bytes = packageBytes (3 * 1000 * 1000);
    const auto info = infoFor (bytes);

    struct Case
    {
        const char* what;
        int status;
        bool wrongDigest;
        // The number of body bytes after which the reply breaks off; -1 sends the whole body.
        juce::int64 cutAfter;
        bool verifies;
    };
    // The good case has to come last. Its package stays on disk for the checks after the loop, and
    // in an earlier place it would make the next dialog open as ready instead of offer.
    const Case cases[] = {
        { "404", 404, false, -1, false },
        { "wrong digest of the right size", 200, true, -1, false },
        { "cut body", 200, false, 1000000, false },
        { "good", 200, false, -1, true },
    };
    for (const auto& c : cases)
    {
        ks::test::LocalHttpServer::Reply reply;
        reply.status = c.status;
        // One byte fewer plus the appended x makes 3,000,000 bytes again, so the size matches and
        // only the digest can tell the difference.
        reply.body = c.wrongDigest ? packageBytes (3 * 1000 * 1000 - 1) : bytes;
        if (c.wrongDigest)
            reply.body.append ("x", 1);
        reply.cutAfter = c.cutAfter;
        // The full size is announced even for the cut body, which then delivers 1,000,000 of
        // 3,000,000 bytes.
        reply.announced = (juce::int64) bytes.getSize();
        server.setReply ("/files/k.zip", reply);

        ks::UpdateDialog dialog (info, "1.1.1");
        dialog.setBounds (0, 0, 460, 200);
        ASSERT_EQ (dialog.getState(), ks::UpdateDialog::offer) << c.what;
        dialog.primaryButtonClicked();
        ASSERT_EQ (dialog.getState(), ks::UpdateDialog::downloading) << c.what;
        EXPECT_FALSE (dialog.primaryButton.isEnabled());
        // Waits only for the end of the transfer, not for success, so a wrong outcome shows up at
        // once below instead of as a time-out.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return dialog.getState() != ks::UpdateDialog::downloading; }, 30000));

        EXPECT_EQ (dialog.getState() == ks::UpdateDialog::ready, c.verifies) << c.what;
        // Gone on success and on failure alike.
        EXPECT_FALSE (part().exists()) << c.what;
        EXPECT_EQ (package().existsAsFile(), c.verifies) << c.what;
        if (! c.verifies)
        {
            EXPECT_TRUE (dialog.getErrorText().contains ("check failed")) << c.what;
            EXPECT_EQ (dialog.secondaryButton.getButtonText(), "SHOP");
            EXPECT_EQ (dialog.primaryButton.getButtonText(), "TRY AGAIN");
        }
    }

    // A verified package reopens as ready, without a transfer.
    const auto before = server.requests().size();
    ks::UpdateDialog again (info, "1.1.1");
    EXPECT_EQ (again.getState(), ks::UpdateDialog::ready);
    EXPECT_EQ (server.requests().size(), before);

    // Installing a package that changed since is refused and deletes it.
    package().appendText ("x");
    // The file is now one byte longer than info.size. The press has to check it again, because the
    // ready state was set when the dialog was built.
    again.primaryButtonClicked();
    EXPECT_EQ (again.getState(), ks::UpdateDialog::failed);
    EXPECT_FALSE (package().exists());
}

TEST_F (UpdateDialogTest, ADownloadThatCannotStartSaysSoInTheDialogAndTheLog)
{
    // Nothing listens on the port: no transfer starts.
    ks::test::TempFolder logs;
    ks::Log::open (logs.get());
    // Text that does not match the digest, so the press goes on to a download. When that fails to
    // start, the file already under the final name must be left as it was.
    const auto older = juce::String ("an earlier package");
    package().replaceWithText (older);
    ks::UpdateDialog dialog (infoFor (packageBytes (1000)), "1.1.1");
    dialog.primaryButtonClicked();
    // No message loop has run since the press, so the failure is reported from within the click
    // itself.
    EXPECT_EQ (dialog.getState(), ks::UpdateDialog::failed);
    EXPECT_EQ (dialog.getErrorText(), juce::String (juce::CharPointer_UTF8 (
                                          "Couldn\xe2\x80\x99t start the download. Please try again \xe2\x80\x93 or get it from the shop.")));
    EXPECT_EQ (dialog.primaryButton.getButtonText(), "TRY AGAIN");
    EXPECT_FALSE (part().exists());
    EXPECT_EQ (package().loadFileAsString(), older);
    const auto log = logs.get().getChildFile ("Kestrolin.log").loadFileAsString();
    // Closed by hand, since this fixture's TearDown leaves the log alone.
    ks::Log::close();
    EXPECT_TRUE (log.contains ("Update: couldn't start the download")) << log;
}

// INSTALL unpacks a package of thousands of entries and starts its installer off the message thread: the
// press returns at once with the button disabled, a second press unpacks nothing more, and the start
// comes back through the message loop (a 20,000-entry package held the screen for 38 s).
TEST_F (UpdateDialogTest, InstallingUnpacksWhileTheScreenRuns)
{
    const auto marker = downloads / "started";
    const auto script = "#!/bin/sh\necho started > '" + marker.getFullPathName() + "'\n";
    juce::ZipFile::Builder builder;
    const auto add = [&] (const juce::String& path, const juce::String& text) {
        // The true asks the stream to keep its own copy: the builder reads it only in
        // writeToStream, when the text passed in is gone. The builder takes ownership of the
        // stream.
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, path,
                          juce::Time::getCurrentTime());
    };
    // Enough files for unpacking to take noticeable time. The last of them, data/2999.txt, is
    // looked for at the end to show that the whole row was written.
    for (int i = 0; i < 3000; ++i)
        add ("data/" + juce::String (i) + ".txt", "entry " + juce::String (i));
    add ("Kestrolin-Setup.sh", script);
    juce::MemoryOutputStream zip;
    ASSERT_TRUE (builder.writeToStream (zip, nullptr));
    const auto bytes = zip.getMemoryBlock();
    ASSERT_TRUE (package().replaceWithData (bytes.getData(), bytes.getSize()));

    ks::UpdateDialog dialog (infoFor (bytes), "1.1.1");
    // The matching package is already in place, so no server is needed.
    ASSERT_EQ (dialog.getState(), ks::UpdateDialog::ready);
    int starts = 0;
    // True only while the two presses run. The callback copies it, which catches a start reported
    // from inside a press.
    bool pressing = false, startedWhilePressed = false;
    dialog.onInstallerStarted = [&] {
        ++starts;
        startedWhilePressed = pressing;
    };
    pressing = true;
    dialog.primaryButtonClicked();
    EXPECT_FALSE (dialog.primaryButton.isEnabled());
    dialog.primaryButtonClicked();
    pressing = false;
    EXPECT_FALSE (startedWhilePressed);

    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return starts > 0; }, 60000));
    EXPECT_EQ (starts, 1);
    EXPECT_EQ (dialog.getState(), ks::UpdateDialog::ready);
    EXPECT_TRUE ((downloads / "Kestrolin-v2.0.0-Linux/data/2999.txt").existsAsFile());
    // A second unpacking would find the first folder's name taken and go to one ending in -2.
    EXPECT_FALSE ((downloads / "Kestrolin-v2.0.0-Linux-2").exists());
    // The callback reports the start, not the end, of the installer, so the script's own output is
    // awaited separately.
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return marker.loadFileAsString().trim() == "started"; }, 30000));
}

TEST_F (UpdateDialogTest, ClosingMidTransferLeavesNoPartFile)
{
    ks::test::LocalHttpServer server (KS_TEST_UPDATE_PORT);
    const auto bytes = packageBytes (2 * 1000 * 1000);
    ks::test::LocalHttpServer::Reply slow;
    slow.body = bytes;
    // Enough to pass the 300,000 bytes awaited further down, yet far short of the 2,000,000
    // announced.
    slow.cutAfter = 500000;
    slow.holdMs = 30000; // the transfer never finishes by itself
    slow.announced = (juce::int64) bytes.getSize();
    server.setReply ("/files/k.zip", slow);

    int closes = 0;
    {
        auto dialog = std::make_unique<ks::UpdateDialog> (infoFor (bytes), "1.1.1");
        dialog->onClose = [&] { ++closes; };
        dialog->primaryButtonClicked();
        // The part file exists as soon as the press returns, before the message loop has run.
        ASSERT_TRUE (part().exists());
        // Closing and removing the part file both happen within this call.
        dialog->secondaryButtonClicked(); // CANCEL
        EXPECT_EQ (closes, 1);
        EXPECT_FALSE (part().exists());

    }
    {
        ks::UpdateDialog dialog (infoFor (bytes), "1.1.1"); // the overlay goes while it downloads
        dialog.primaryButtonClicked();
        // Waits until data has really arrived, so that the destructor at the end of this block
        // interrupts a transfer in full flow.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return part().getSize() >= 300000; }));
    }
    EXPECT_FALSE (part().exists());
    EXPECT_FALSE (package().exists());
}

TEST_F (UpdateDialogTest, PicturesOfTheFourStates)
{
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("update-gallery");
    folder.createDirectory();
    auto info = infoFor (packageBytes (1000));
    info.notes = "Faster song loading\nA clearer tuner needle\nPresets for the pedal board, with a longer line that wraps onto a second one";

    // Sets each state directly, so no server, package or installer is needed for the pictures.
    for (int s = 0; s < 4; ++s)
    {
        ks::UpdateDialog dialog (info, "1.1.1");
        dialog.setBounds (0, 0, 460, ks::UpdateDialog::preferredHeight (info));
        dialog.setState (s);
        for (const auto zoom : { 1.25f, 2.0f })
        {
            const auto image = ks::test::snapshot (dialog, zoom);
            juce::PNGImageFormat png;
            const auto file = folder.getChildFile ("update-" + juce::String (s) + "-" + juce::String (zoom) + ".png");
            // FileOutputStream appends to an existing file, so the picture of an earlier run has
            // to go first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            png.writeImageToStream (image, out);
            // The cream body below the header, the dark header right of the title.
            EXPECT_TRUE (ks::test::pixelNear (image, (int) (450 * zoom), (int) (20 * zoom), 0xff26231f)) << s;
        }
    }
    std::printf ("pictures in %s\n", folder.getFullPathName().toRawUTF8());
}
