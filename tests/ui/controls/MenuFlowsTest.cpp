// The main screen's side of the report, picker, slot menu and preset menu flows, driven through their real
// dialogs, pickers and pop-up menus: what each answer does, and that a late answer finds nothing it may not
// touch.

#include <gtest/gtest.h>

#include <cstdlib>
#include <typeinfo>

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "support/AppProcess.h"
#include "support/ChooserFolders.h"
#include "support/MessageLoop.h"
#include "ui/look/MessageDialog.h"
#include "ui/controls/ControlsAccess.h"

namespace
{
using Access = ks::MainComponentTestAccess;
using ks::test::runMessageLoopUntil;

// Finds a built-in plugin by its identifier. An unknown id records a test failure and gives an
// empty description, so the caller carries on and the failure names the id.
juce::PluginDescription builtin (const char* id)
{
    for (const auto& d : ks::getBuiltinPluginDescriptions())
        if (d.fileOrIdentifier == id)
            return d;
    ADD_FAILURE() << id;
    return {};
}

// The pop-up menu the main screen shows inside itself, while it is open.
juce::Component* openMenu (juce::Component& parent)
{
    juce::Component* found = nullptr; // the last one is the innermost open submenu
    for (auto* child : parent.getChildren())
        if (juce::String (typeid (*child).name()).contains ("MenuWindow") && child->isVisible())
            found = child;
    return found;
}

// Pop-up menus place themselves on a screen: the menu tests need a display.
#define KS_NEEDS_DISPLAY()                                                                                 \
    if (! ks::test::AppProcess::haveDisplay())                                                             \
        GTEST_SKIP() << "pop-up menus need a display (scripts/test starts one)";

// Picks the n-th enabled item of an open menu with the keyboard, as a player would.
void pickItem (juce::Component& menu, int n)
{
    // A fresh menu has nothing highlighted, so the first down key lands on item 1 and n presses
    // land on item n. Disabled items are passed over and don't count.
    for (int i = 0; i < n; ++i)
        menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
}

// Gives each test its own folder, log and main screen, with no song loaded. The display check is
// left to the tests that open menus, so the others can run without one.
struct MenuFlows : ::testing::Test
{
    ks::test::TempFolder folder;
    // Built from folder, so it must stay declared after it: members are initialised in order of
    // declaration.
    juce::File logs = folder / "Logs";
    std::unique_ptr<ks::MainComponent> main;

    void SetUp() override
    {
        ks::Log::open (logs);
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { folder / "data", false });
    }
    void TearDown() override
    {
        main.reset();
        ks::Log::close();
    }

    // Reads the file afresh at each call, so the tests can look again after every step.
    juce::String log() const { return logs.getChildFile ("Kestrolin.log").loadFileAsString(); }
    int logCount (const juce::String& text) const
    {
        // Counts lines, not occurrences: a line holding the text twice adds one.
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (log()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }
};
} // namespace

TEST_F (MenuFlows, EachReportAnswerWritesWhatItSays)
{
    KS_NEEDS_DISPLAY();
    // xdg-open replaced by a script that notes what it was asked to open.
    const auto bin = folder / "bin";
    bin.createDirectory();
    const auto opened = folder / "opened";
    // The script appends each argument as a line of its own, so the number of lines tells how many
    // things were opened. Plain "\n" endings without a byte order mark keep the "#!" line valid.
    bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.getFullPathName() + "'\n",
                                                  false, false, "\n");
    bin.getChildFile ("xdg-open").setExecutePermission (true);
    // Copied into a String because setenv may invalidate the pointer getenv gave; the copy also
    // restores PATH at the end.
    const juce::String path (std::getenv ("PATH"));
    ::setenv ("PATH", (bin.getFullPathName() + ":" + path).toRawUTF8(), 1);

    // The expected number of new "Report written" lines, the number of lines the script notes, and
    // a log text to look for, or null for none.
    struct Case { const char* button; int reports; int opens; const char* logLine; };
    const Case cases[] = {
        { "NOT NOW", 0, 0, "Report: not now" },
        { "SHOW FILE", 1, 1, nullptr },
        { "SEND EMAIL", 1, 2, "Sending report by mail (mailto)" },
    };
    for (const auto& c : cases)
    {
        // Starts the script's notes at zero for this case. The log can't be reset the same way, so
        // reports are counted as a difference: one line before SEND EMAIL and two after it make 1.
        opened.deleteFile();
        const auto reportsBefore = logCount ("Report written: ");
        // Settings menu: Audio settings, Controls, Size, Rescan plugins, Send problem report.
        Access::clickSettings (*main);
        // The menu is looked up without running the message loop, so it must already be there when
        // clickSettings returns.
        auto* menu = openMenu (*main);
        ASSERT_NE (menu, nullptr);
        pickItem (*menu, 5);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) != nullptr; })) << c.button;
        auto* dialog = dynamic_cast<ks::MessageDialog*> (Access::overlay (*main)->getContent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->title, "SEND PROBLEM REPORT");
        juce::TextButton* button = nullptr;
        for (auto* b : dialog->buttons)
            if (b->getButtonText() == c.button)
                button = b;
        ASSERT_NE (button, nullptr) << c.button;
        // triggerClick posts the click instead of running it here, hence the wait for the overlay
        // to go.
        button->triggerClick();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; })) << c.button;
        // The script runs as another process and may write after the dialog has closed, so an
        // expected open is waited for. Where none is expected there is nothing to wait for; the
        // loop runs on for a while to give an unwanted one time to show.
        if (c.opens > 0)
            ASSERT_TRUE (runMessageLoopUntil ([&] { return juce::StringArray::fromLines (opened.loadFileAsString().trim()).size() == c.opens; }))
                << c.button;
        else
            ks::test::runMessageLoopFor (300);
        EXPECT_EQ (logCount ("Report written: ") - reportsBefore, c.reports) << c.button;
        if (c.logLine != nullptr)
        {
            EXPECT_TRUE (log().contains (c.logLine)) << c.button;
        }

        // A missing file reads as an empty string, which gives 0 lines. Without trim, the newline
        // after the last entry would add an empty line: "a\nb\n" would count 3 instead of 2.
        const auto lines = juce::StringArray::fromLines (opened.loadFileAsString().trim());
        ASSERT_EQ (lines.size(), c.opens) << c.button;
        if (c.opens > 0)
        {
            // SHOW FILE opens the log folder rather than the report itself. SEND EMAIL does the
            // same first and then opens the mailto address.
            EXPECT_EQ (lines[0], logs.getFullPathName()) << c.button;
        }
        if (c.opens > 1)
        {
            EXPECT_TRUE (lines[1].startsWith ("mailto:")) << lines[1];
        }
    }
    ::setenv ("PATH", path.toRawUTF8(), 1);
    EXPECT_EQ (logs.findChildFiles (juce::File::findFiles, false, "Kestrolin-Report-*").size() > 0, true);
}

TEST_F (MenuFlows, ShowFileWithoutAFileManagerSaysWhereTheReportIs)
{
    KS_NEEDS_DISPLAY();
    const juce::String path (std::getenv ("PATH"));
    // An xdg-open that finds no program for folders (it exits non-zero), and none at all.
    struct Case { const char* name; bool script; };
    for (const auto& c : { Case { "no handler", true }, Case { "no xdg-open", false } })
    {
        // Each case has its own folder, so "bin-none" stays empty. It then becomes the whole of
        // PATH, which keeps an xdg-open installed on the machine from being found; the script case
        // only puts its folder in front.
        const auto bin = folder / (juce::String ("bin-") + (c.script ? "script" : "none"));
        bin.createDirectory();
        if (c.script)
        {
            bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nexit 3\n", false, false, "\n");
            bin.getChildFile ("xdg-open").setExecutePermission (true);
        }
        ::setenv ("PATH", (c.script ? bin.getFullPathName() + ":" + path : bin.getFullPathName()).toRawUTF8(), 1);

        Access::clickSettings (*main);
        auto* menu = openMenu (*main);
        ASSERT_NE (menu, nullptr) << c.name;
        pickItem (*menu, 5);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) != nullptr; })) << c.name;
        auto* dialog = dynamic_cast<ks::MessageDialog*> (Access::overlay (*main)->getContent());
        ASSERT_NE (dialog, nullptr) << c.name;
        for (auto* b : dialog->buttons)
            if (b->getButtonText() == "SHOW FILE")
                b->triggerClick();

        // The report's own dialog goes; a message naming the written file comes.
        ks::MessageDialog* told = nullptr;
        // The report dialog and the message that follows are both MessageDialogs in the same
        // overlay, so the type alone can't tell them apart; the start of the message does. The
        // pointer is read again on each pass because the overlay changes meanwhile.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            told = Access::overlay (*main) != nullptr ? dynamic_cast<ks::MessageDialog*> (Access::overlay (*main)->getContent()) : nullptr;
            return told != nullptr && told->message.startsWith ("The report couldn't be shown: ");
        }, 30000)) << c.name;
        // What follows the prefix must be nothing but the full path, since it is used as a file
        // name as it stands.
        const auto reported = told->message.fromFirstOccurrenceOf ("The report couldn't be shown: ", false, false);
        EXPECT_TRUE (juce::File (reported).existsAsFile()) << c.name << ": " << told->message;
        EXPECT_EQ (juce::File (reported).getParentDirectory(), logs) << c.name;
        told->onResult (0);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return Access::overlay (*main) == nullptr; })) << c.name;
    }
    ::setenv ("PATH", path.toRawUTF8(), 1);
}

TEST_F (MenuFlows, TheSongChooserOpensInTheLastFolderUsedElseTheMusicFolderElseHome)
{
    // Asks for the folder directly instead of opening a chooser, so no display is needed.
    ks::test::forEachChooserFolderCase (folder / "chooser", [&] (const ks::test::ChooserFolderCase& c) {
        main->getSongs().setRecentFiles (c.recent);
        EXPECT_EQ (main->getAudioChooserFolder(), c.expected) << c.name;
    });
}

TEST_F (MenuFlows, AChoiceClosesThePickerBeforeItApplies)
{
    const auto amp = builtin ("builtin:tovarin");
    main->getSlotRack().showPicker (0);
    auto* picker = Access::picker (*main);
    ASSERT_NE (picker, nullptr);
    // Rows mix headers and plugins, and a row's index points into getPlugins, not into the rows.
    // The header test comes first so that a header's index is never used. If nothing matches, row
    // stays -1 and the assertion below stops the test.
    int row = -1;
    for (size_t i = 0; i < picker->getRows().size(); ++i)
        if (! picker->getRows()[i].isHeader && picker->getPlugins()[(size_t) picker->getRows()[i].index].name == amp.name)
            row = (int) i;
    ASSERT_GE (row, 0);

    // The picker goes first; the slot loads only once the posted choice arrives.
    int seenWithPicker = -1;
    // The wrapper holds its own copy of the screen's handler, since onChoose is overwritten. It
    // looks at the slot right after the handler returns: 0 means still empty, 1 already loaded,
    // and -1 that the wrapper never ran.
    const auto oldChoose = picker->onChoose;
    picker->onChoose = [&, oldChoose] (const juce::PluginDescription& d) {
        oldChoose (d);
        seenWithPicker = main->getEngine().chain.getSlot (0).instance != nullptr ? 1 : 0;
    };
    picker->chooseRow (row);
    EXPECT_EQ (seenWithPicker, 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->getEngine().chain.getSlot (0).instance != nullptr; }, 30000));
    EXPECT_EQ (Access::picker (*main), nullptr);
    EXPECT_EQ (main->getEngine().chain.getSlot (0).description.name, amp.name);

    // A picker opened while the closing of the one before is still on its way stays open.
    main->getSlotRack().showPicker (1);
    picker = Access::picker (*main);
    ASSERT_NE (picker, nullptr);
    picker->onClose();
    main->getSlotRack().showPicker (2);
    auto* newer = Access::picker (*main);
    ASSERT_NE (newer, nullptr);
    // Gives the first picker's closing time to arrive; the slot number then proves that the picker
    // still open is the newer one.
    ks::test::runMessageLoopFor (200);
    EXPECT_NE (Access::picker (*main), nullptr);
    EXPECT_EQ (Access::pickerSlot (*main), 2);
}

TEST_F (MenuFlows, TheSlotMenuBypassesTwiceBackToWhereItWas)
{
    KS_NEEDS_DISPLAY();
    main->getSlotRack().load (1, builtin ("builtin:tovarin"), {}, false);
    auto& slot = main->getEngine().chain.getSlot (1);
    ASSERT_NE (slot.instance, nullptr);
    // Clears the changes made by loading the plugin, so hasChanges at the end can only come from
    // the bypassing.
    main->getSession().changesWritten();

    for (const bool expected : { true, false })
    {
        Access::card (*main, 1).onMenu();
        auto* menu = openMenu (*main);
        ASSERT_NE (menu, nullptr);
        pickItem (*menu, 2); // Open window, then Bypass
        ASSERT_TRUE (runMessageLoopUntil ([&] { return slot.bypassed.load() == expected; })) << expected;
        // The card has its own record of the bypass, which must already agree with the engine's
        // when the wait ends.
        EXPECT_EQ (Access::card (*main, 1).getSlot().bypassed, expected);
    }
    // Two switches that cancel out still count as changes to the session.
    EXPECT_TRUE (main->getSession().hasChanges());
    EXPECT_NE (slot.instance, nullptr);
}

TEST_F (MenuFlows, ADismissedPresetMenuSavesNoSession)
{
    KS_NEEDS_DISPLAY();
    main->getSlotRack().load (0, builtin ("builtin:tovarin"), {}, false);
    auto& slot = main->getEngine().chain.getSlot (0);
    ASSERT_NE (slot.instance, nullptr);
    ASSERT_GT (slot.instance->getNumPrograms(), 1);
    Access::enableAudio (*main);
    const auto program = slot.instance->getCurrentProgram();
    main->getSession().changesWritten();

    Access::card (*main, 0).onPresets();
    auto* menu = openMenu (*main);
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return openMenu (*main) == nullptr; }));
    // The menu's answer could still arrive after its window has gone, so the loop runs on before
    // checking that nothing was saved.
    ks::test::runMessageLoopFor (200);
    EXPECT_FALSE (log().contains ("Session saved before changing a preset"));
    EXPECT_FALSE ((folder / "data/session.kestrolin").existsAsFile());
    // Also the starting point for the second half, where the wait is for this flag to turn true.
    EXPECT_FALSE (main->getSession().hasChanges());
    EXPECT_EQ (slot.instance->getCurrentProgram(), program);

    // A preset chosen from the same menu does save first.
    Access::card (*main, 0).onPresets();
    menu = openMenu (*main);
    ASSERT_NE (menu, nullptr);
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // Down highlights the first item and right opens its submenu. The return key must go to that
    // submenu, so openMenu is called again: it gives the last visible menu, while the pointer
    // still names the outer one.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    openMenu (*main)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The flag turns true when the preset changes. As the save comes before that, the log can be
    // checked without another wait.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main->getSession().hasChanges(); }));
    EXPECT_TRUE (log().contains ("Session saved before changing a preset"));
}
