// The file chooser at a zoom, in windows of the test's own on a display of its own: its window's size and
// place, its answers (chosen, cancelled, replaced, gone) and the overwrite question at its scale.

#include <gtest/gtest.h>

#include <optional>

#include "app/ZoomedFileChooser.h"
#include "support/DesktopWindow.h"
#include "support/MessageLoop.h"

namespace
{
using ks::ZoomedFileChooser;

// Holds an owner window, a folder with one file that matches *.wav and one that does not, and the
// chooser under test. Tests call launch, work the dialog's buttons and let the message loop run
// until the callback has counted an answer.
struct ZoomedChooser : ::testing::Test
{
    void SetUp() override
    {
        // Each test of this program has a display of its own (ctest runs them so).
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty()
            || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            GTEST_SKIP() << "no display";
        owner.setBounds (300, 200, 1150, 690);
        owner.setOpaque (true);
        // On X11 a temporary window bypasses the window manager, so the owner stays at the bounds
        // set above.
        owner.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        owner.setVisible (true);
        ASSERT_TRUE (folder.get().getChildFile ("Riff.wav").replaceWithText ("not really a wav"));
        ASSERT_TRUE (folder.get().getChildFile ("Notes.txt").replaceWithText ("not a song"));
    }

    void TearDown() override
    {
        // The chooser goes first; the loop then handles what its end left pending while the owner
        // and the folder still exist.
        chooser.reset();
        ks::test::runMessageLoopFor (50);
    }

    // Launches the chooser; `answers` counts its callbacks and `answer` keeps the last one's files.
    void launch (int flags, double zoom, const juce::File& start, bool save = false)
    {
        // Assigning a new chooser destroys one left from an earlier launch. The save flag picks
        // only the title; the mode itself comes from flags.
        chooser = std::make_unique<ZoomedFileChooser> (save ? "Save a test file" : "Open a test file", start, "*.wav");
        chooser->launchAsync (flags, &owner, zoom, [this] (const ZoomedFileChooser& c) {
            ++answers;
            answer = c.getResults();
        });
        // The dialog must exist as soon as launchAsync returns, but its window may appear later,
        // hence the wait.
        ASSERT_NE (chooser->getDialog(), nullptr);
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return chooser->getDialog()->isShowing(); }, 10000));
    }

    // Valid only while the dialog is open, since getDialog is null once the chooser has answered.
    juce::FileBrowserComponent* browser() const { return find<juce::FileBrowserComponent> (*chooser->getDialog()); }

    // Searches depth first, testing the component itself before its children. Case is ignored, and
    // null means that no button has this text.
    juce::TextButton* button (juce::Component& in, const juce::String& text) const
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (&in); b != nullptr && b->getButtonText().equalsIgnoreCase (text))
            return b;
        for (auto* child : in.getChildren())
            if (auto* found = button (*child, text))
                return found;
        return nullptr;
    }

    template <typename Type>
    static Type* find (juce::Component& in)
    {
        if (auto* t = dynamic_cast<Type*> (&in))
            return t;
        for (auto* child : in.getChildren())
            if (auto* found = find<Type> (*child))
                return found;
        return nullptr;
    }

    // The X window's size as the server has it.
    static juce::Point<int> serverSize (juce::Component& c)
    {
        juce::String info;
        // Gives 0 x 0 when there is no native window or the tool fails, so a waiting caller simply
        // asks again.
        if (c.getPeer() == nullptr
            || ! ks::test::runWhileLooping ({ "xwininfo", "-id", juce::String ((juce::pointer_sized_int) c.getPeer()->getNativeHandle()) }, &info))
            return {};
        // Takes the number after the key: "Width: 1200" gives 1200, and a missing key gives 0.
        const auto value = [&] (const char* key) { return info.fromFirstOccurrenceOf (key, false, false).trim().getIntValue(); };
        return { value ("Width:"), value ("Height:") };
    }

    ks::test::TempFolder folder;
    juce::Component owner;
    std::unique_ptr<ZoomedFileChooser> chooser;
    // Not reset by launch, so a test with several launches counts on from the last total.
    int answers = 0;
    juce::Array<juce::File> answer;
};
} // namespace

TEST_F (ZoomedChooser, ItsWindowIsDrawnAtTheZoomOverTheComponentItOpensFrom)
{
    for (const auto zoom : { 1.0, 1.25, 2.0 })
    {
        launch (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles, zoom, folder.get());
        auto& dialog = *chooser->getDialog();
        // The logical size is the same at every zoom and only the scale factor grows: at 1.25 the
        // 600 x 500 dialog takes 750 x 625 pixels on the server.
        EXPECT_EQ (dialog.getWidth(), 600) << zoom;
        EXPECT_EQ (dialog.getHeight(), 500) << zoom;
        EXPECT_NEAR (dialog.getDesktopScaleFactor(), zoom * juce::Desktop::getInstance().getGlobalScaleFactor(), 1e-6) << zoom;
        // The server may learn the new size a little later, so the width is polled before the
        // height is compared.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return serverSize (dialog).x == juce::roundToInt (600 * zoom); }, 10000))
            << zoom << ": " << serverSize (dialog).toString();
        EXPECT_EQ (serverSize (dialog).y, juce::roundToInt (500 * zoom)) << zoom;
        const auto shown = dialog.getPeer()->getBounds();
        EXPECT_NEAR (shown.getCentreX(), owner.getScreenBounds().getCentreX(), 2) << zoom;
        EXPECT_NEAR (shown.getCentreY(), owner.getScreenBounds().getCentreY(), 2) << zoom;
        // Its modal state keeps the keys from the window it opens over.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), &dialog) << zoom;
        EXPECT_TRUE (owner.isCurrentlyBlockedByAnotherModalComponent()) << zoom;
    }
}

TEST_F (ZoomedChooser, AChosenFileACancelAndAReplacedOrDestroyedChooserAnswerAsTheyShould)
{
    const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const auto riff = folder.get().getChildFile ("Riff.wav");

    // Chosen: the file named in its box, then Open.
    launch (flags, 2.0, folder.get());
    ASSERT_NE (browser(), nullptr);
    EXPECT_EQ (browser()->getRoot(), folder.get());
    browser()->setFileName (riff.getFullPathName());
    ASSERT_NE (button (*chooser->getDialog(), "Open"), nullptr);
    // triggerClick delivers the click through the message loop, so the answer has to be waited
    // for.
    button (*chooser->getDialog(), "Open")->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return answers == 1; }, 10000));
    EXPECT_EQ (answer, juce::Array<juce::File> { riff });
    EXPECT_EQ (chooser->getResult(), riff);
    EXPECT_EQ (chooser->getDialog(), nullptr);

    // Cancelled: one answer, no file.
    launch (flags, 2.0, folder.get());
    button (*chooser->getDialog(), "Cancel")->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return answers == 2; }, 10000));
    // answer still held Riff.wav from the first launch, so it is empty only because this callback
    // replaced it.
    EXPECT_TRUE (answer.isEmpty());
    EXPECT_EQ (chooser->getResult(), juce::File());

    // Launched again while open: only the second one answers.
    launch (flags, 1.25, folder.get());
    // Adds 100 instead of 1 to tell the two callbacks apart: from 2, the second alone gives 102,
    // while both together would give 103.
    chooser->launchAsync (flags, &owner, 1.25, [this] (const ZoomedFileChooser& c) {
        answers += 100;
        answer = c.getResults();
    });
    ks::test::runMessageLoopFor (200);
    // Being replaced does not count as a cancel, so the first callback stays silent.
    EXPECT_EQ (answers, 2);
    browser()->setFileName (riff.getFullPathName());
    button (*chooser->getDialog(), "Open")->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return answers == 102; }, 10000));
    // Runs on for a while after the expected answer, to catch a late one from the replaced launch.
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (answers, 102);
    EXPECT_EQ (answer, juce::Array<juce::File> { riff });

    // Destroyed while open: no answer comes, and its window goes.
    launch (flags, 1.25, folder.get());
    // A SafePointer turns null when its component is deleted, so it can still be checked after the
    // chooser has gone.
    const juce::Component::SafePointer<juce::Component> dialog (chooser->getDialog());
    chooser.reset();
    ks::test::runMessageLoopFor (300);
    EXPECT_EQ (answers, 102);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (ZoomedChooser, TheQuestionBeforeAFileIsOverwrittenIsAskedAtTheZoom)
{
    // The chooser starts on a file that already exists, so Save leads to the overwrite question
    // instead of an answer.
    const auto riff = folder.get().getChildFile ("Riff.wav");
    launch (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                | juce::FileBrowserComponent::warnAboutOverwriting,
            2.0, riff, true);
    ASSERT_NE (button (*chooser->getDialog(), "Save"), nullptr);
    button (*chooser->getDialog(), "Save")->triggerClick();

    juce::AlertWindow* question = nullptr;
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] {
        // The question is a top-level window of its own and not a child of the dialog, so it is
        // looked up among the desktop's components.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* a = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)); a != nullptr && a->isShowing())
                question = a;
        return question != nullptr;
    }, 10000));
    // No answer may come while the question is open; it follows once Overwrite is clicked.
    EXPECT_EQ (answers, 0);
    // The call through Component is virtual, so the scale is still the alert window's own.
    EXPECT_NEAR (static_cast<juce::Component*> (question)->getDesktopScaleFactor(), 2.0 * juce::Desktop::getInstance().getGlobalScaleFactor(), 1e-3);
    // The logical width depends on the question's layout, so the server's width is compared with
    // twice that value and not with a fixed number.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return serverSize (*question).x == question->getWidth() * 2; }, 10000))
        << serverSize (*question).toString() << " for " << question->getWidth();

    ASSERT_NE (button (*question, "Overwrite"), nullptr);
    button (*question, "Overwrite")->triggerClick();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return answers == 1; }, 10000));
    EXPECT_EQ (answer, juce::Array<juce::File> { riff });
}
