// The built-in editors' kit: helper texts and lookups, the look's fonts and colours, the preset dialog's
// rules and the preset box's re-choose rule, with the application look as the default look-and-feel.

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/EditorIconButton.h"
#include "plugins/amp/PresetComboBox.h"
#include "plugins/amp/PresetDialog.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// U+00D7 written as its two UTF-8 bytes; they go through CharPointer_UTF8 because a String made
// from a plain char pointer expects ASCII.
const juce::String times (juce::CharPointer_UTF8 ("\xc3\x97"));

TEST (PluginKit, VersionTexts)
{
    struct Case { const char* version; const char* shown; };
    for (const auto& c : { Case { "1.2.0", "1.2" }, Case { "1.1.0", "1.1" }, Case { "10.0.0", "10.0" }, Case { "0.2.1", "0.2.1" },
                           Case { "1.0", "1.0" }, Case { "1.2.3.0", "1.2.3.0" }, Case { "", "" }, Case { "2.0.10", "2.0.10" },
                           Case { ".0", ".0" } })
        EXPECT_EQ (makeVersionText (c.version), c.shown) << c.version;
}

// The first lines pin texts written out by hand, the next ones the handling of rows outside the
// table, and the loop ties both helpers to the rows that getModelInfo returns.
TEST (PluginKit, CabinetTextsAndModelColours)
{
    EXPECT_EQ (getCabinetText (0, 0), "4" + times + "12 closed");
    EXPECT_EQ (getCabinetText (0, 2), "2" + times + "12 open, bright");
    EXPECT_EQ (getCabinetText (1, 1), "1" + times + "15");
    // Beyond the instrument's rows: the last row; any instrument other than 1 is the guitar.
    EXPECT_EQ (getCabinetText (1, 9), getCabinetText (1, 2));
    // A negative model falls back to the first row, so the index is held at both ends.
    EXPECT_EQ (getCabinetText (0, -3), getCabinetText (0, 0));
    EXPECT_EQ (getCabinetText (5, 3), getCabinetText (0, 3));
    // Four models are tried for both instruments, though instrument 1 ends at row 2. Its model 3
    // therefore also checks that getModelInfo picks the same last row as the two helpers.
    for (int instrument = 0; instrument < 2; ++instrument)
        for (int model = 0; model < 4; ++model)
        {
            const auto& info = getModelInfo (instrument, model);
            EXPECT_EQ (getCabinetText (instrument, model), juce::String (info.cabinet).replace ("x", times));
            EXPECT_FALSE (getCabinetText (instrument, model).containsChar ('x'));
            EXPECT_EQ (getModelColour (instrument, model).getARGB(), info.colour);
        }
    // One colour written out in full, since the loop compares the helper with the table and would
    // follow a change made there.
    EXPECT_EQ (getModelColour (1, 2).getARGB(), 0xff8e3b34u);
}

// Angle 0 points straight up and angles grow clockwise, with y growing downwards. For the centre
// (10, 20), radius 5 and pi / 2 the point is x = 10 + 5 * sin = 15 and y = 20 - 5 * cos = 20.
TEST (PluginKit, PointsOnCircleAndFonts)
{
    const juce::Point<float> c (10.0f, 20.0f);
    const auto pi = juce::MathConstants<float>::pi;
    struct Case { float angle; juce::Point<float> at; };
    for (const auto& k : { Case { 0.0f, { 10.0f, 15.0f } }, Case { pi / 2, { 15.0f, 20.0f } }, Case { pi, { 10.0f, 25.0f } },
                           Case { -pi / 2, { 5.0f, 20.0f } } })
    {
        const auto p = pointOnCircle (c, 5.0f, k.angle);
        // Compared with a tolerance because pi as a float is rounded, so its sine and cosine miss
        // 0 by a tiny amount.
        EXPECT_NEAR (p.x, k.at.x, 1e-4f);
        EXPECT_NEAR (p.y, k.at.y, 1e-4f);
    }

    const auto bold = getLatoFont (13.0f, true), regular = getLatoFont (14.0f, false);
    // The face asked for is the framework's default sans-serif name; weight is carried by the
    // style name, "Bold" or "Regular".
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (bold.getHeight(), 13.0f);
    // Heights are held between 0.1 and 10000, so a layout that shrinks to nothing still gets a
    // usable font: 0 becomes 0.1 and a million becomes 10000.
    EXPECT_FLOAT_EQ (getLatoFont (0.0f, false).getHeight(), 0.1f);
    EXPECT_FLOAT_EQ (getLatoFont (1.0e6f, false).getHeight(), 10000.0f);
}

class PluginKitLook : public ks::test::LookTest
{
protected:
    // Shared by the fixtures below. Components that point at it must let go of it in TearDown,
    // since the framework expects no component to use a look-and-feel that is being destroyed.
    TovarinLookAndFeel lf;
};

TEST_F (PluginKitLook, ColoursFontsAndTheValueLabel)
{
    struct Case { int id; juce::uint32 argb; };
    // Colours are ARGB, alpha first: 0 is fully transparent, so no outline is drawn, and 0x4c in
    // the highlight is 76 of 255, about 30 % opaque. A failure prints the id in hex, the form the
    // framework's headers use for colour ids.
    for (const auto& c : { Case { juce::Slider::textBoxTextColourId, 0xff2b2621 }, Case { juce::Slider::textBoxOutlineColourId, 0 },
                           Case { juce::Slider::textBoxHighlightColourId, 0x4c2f6e6a }, Case { juce::TextEditor::backgroundColourId, 0xfff3ecdb },
                           Case { juce::CaretComponent::caretColourId, 0xff2b2621 }, Case { juce::ComboBox::arrowColourId, 0xfff3ecdb },
                           Case { juce::PopupMenu::backgroundColourId, 0xff26231f }, Case { juce::PopupMenu::headerTextColourId, 0xffa59c8c },
                           Case { juce::PopupMenu::highlightedBackgroundColourId, 0xffb8662c } })
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
    // Colours it does not set stay the framework's default scheme.
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), juce::LookAndFeel_V4().findColour (juce::TextButton::buttonColourId));

    juce::ComboBox box;
    EXPECT_EQ (lf.getComboBoxFont (box).getHeight(), 14.0f);
    EXPECT_EQ (lf.getPopupMenuFont().getTypefaceStyle(), "Regular");

    juce::Slider slider;
    // The look-and-feel hands over a new label that the caller owns, hence the unique_ptr; in use
    // the slider would take it.
    std::unique_ptr<juce::Label> label (lf.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 13.0f);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xff2b2621u);
    // Alpha alone is compared here and for the outline, because a colour with alpha 0 paints
    // nothing whatever its red, green and blue are.
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getAlpha(), 0);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId).getAlpha(), 0);

    // One constructor argument supplies both the component name and the tooltip; the second ends
    // up in kind, where help has the value 2.
    EditorIconButton help ("Manual", EditorIconButton::help);
    EXPECT_EQ (help.getName(), "Manual");
    EXPECT_EQ (help.getTooltip(), "Manual");
    EXPECT_EQ (help.kind, 2);
}

// A dialog over an editor-sized owner, with counters on both callbacks.
class PresetDialogTest : public PluginKitLook
{
protected:
    // The owner gets its size before the dialog copies its local bounds, otherwise the dialog
    // would be 0 by 0 and the panel positions below would be wrong. The look set on the owner
    // reaches the dialog as its child.
    void SetUp() override
    {
        PluginKitLook::SetUp();
        owner.setLookAndFeel (&lf);
        owner.setSize (600, 400);
        // addChildComponent leaves the dialog hidden, as GeometryOfBothModes expects before the
        // first show.
        owner.addChildComponent (dialog);
        dialog.setBounds (owner.getLocalBounds());
    }
    // The look is taken off the owner while both still exist, and before the base fixture is torn
    // down.
    void TearDown() override
    {
        owner.setLookAndFeel (nullptr);
        PluginKitLook::TearDown();
    }

    // Opens the save mode with the fixture's list of existing names. The callback records the name
    // it was given and whether the dialog was still visible at that moment.
    void showSave (const juce::String& suggested)
    {
        dialog.showSaveDialog (suggested, existing, [this] (const juce::String& name) {
            saved.add (name);
            visibleInCallback = dialog.isVisible();
        });
    }
    // The field reports changes and its own Return and Escape through the message loop.
    void type (const juce::String& text)
    {
        // The second argument asks the field to announce the change; without it the Save button
        // and the hint would not hear of the new text.
        dialog.nameEditor.setText (text, true);
        ks::test::runMessageLoopFor (15);
    }
    // Sends the key to the name field directly, so no keyboard focus or window is needed. It is a
    // different route from dialog.keyPressed, which covers keys that reach the dialog itself.
    void fieldKey (int keyCode)
    {
        dialog.nameEditor.keyPressed (juce::KeyPress (keyCode));
        ks::test::runMessageLoopFor (15);
    }
    // Calls the component's mouse handlers without any hit test, so the point must be in the
    // coordinates of c, and a child lying at that point does not take the click.
    void clickAt (juce::Component& c, juce::Point<int> p)
    {
        const auto e = ks::test::mouseEvent (c, p.toFloat(), p.toFloat());
        c.mouseDown (e);
        c.mouseUp (e);
    }

    juce::Component owner;
    PresetDialog dialog;
    juce::StringArray existing { "Lead", "Clean 2" };
    juce::StringArray saved;
    int oks = 0;
    // Starts as true so that the check for false in the saving test can pass only after a callback
    // has really run.
    bool visibleInCallback = true;
};

// Panels are 380 wide and centred: in 600 x 400 the save panel, 178 high, starts at ((600 - 380) /
// 2, (400 - 178) / 2) = (110, 111). The field keeps 20 on both sides, and the 100-wide buttons end
// 20 from the right edge with a gap of 10 between them.
TEST_F (PresetDialogTest, GeometryOfBothModes)
{
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (dialog.getWantsKeyboardFocus());
    showSave ("Lead 2");
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getPanelBounds(), juce::Rectangle<int> (110, 111, 380, 178));
    EXPECT_EQ (dialog.nameEditor.getBounds(), juce::Rectangle<int> (130, 185, 340, 32));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (260, 248, 100, 30));
    EXPECT_EQ (dialog.confirmButton.getBounds(), juce::Rectangle<int> (370, 248, 100, 30));
    EXPECT_EQ (dialog.title, "SAVE PRESET");
    EXPECT_EQ (dialog.message, "Name for your preset:");
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "Save");
    EXPECT_EQ (dialog.nameEditor.getText(), "Lead 2");
    // The whole suggestion is selected on opening, so the first typed letter replaces it.
    EXPECT_EQ (dialog.nameEditor.getHighlightedText(), "Lead 2");

    // With 601 x 401 the 160-high message panel starts at 110.5 and 120.5, which become 110 and
    // 120.
    dialog.setSize (601, 401); // odd sizes drop the remainder
    dialog.showMessage ("PRESET", "Could not save.");
    EXPECT_EQ (dialog.getPanelBounds(), juce::Rectangle<int> (110, 120, 380, 160));
    EXPECT_EQ (dialog.confirmButton.getBounds(), juce::Rectangle<int> (370, 239, 100, 30));
    EXPECT_FALSE (dialog.nameEditor.isVisible());
    EXPECT_FALSE (dialog.cancelButton.isVisible());
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "OK");

    // Shown straight over the plain message, without a dismissal in between: Cancel has to come
    // back and the confirm button has to take the new text.
    dialog.showMessageWithAction ("DELETE PRESET", "Delete Lead?", "Delete", [this] { ++oks; });
    EXPECT_TRUE (dialog.cancelButton.isVisible());
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "Delete");
    EXPECT_TRUE (dialog.hint.isEmpty());
}

// Each of these names has nothing left once forbidden characters, outer blanks and dots are gone.
TEST_F (PresetDialogTest, AnEmptyCleanedNameDisablesSaveAndReturn)
{
    for (const auto* name : { "", "   ", "/?*:", ". .", "\t" })
    {
        SCOPED_TRACE (name);
        // Opening with "x" makes Save start enabled and guarantees that typing, even of an empty
        // text, is a change that gets reported.
        showSave ("x");
        type (name);
        EXPECT_FALSE (dialog.confirmButton.isEnabled());
        // The key counts as handled although nothing is saved, so it does not travel on to a
        // parent. The next two lines try the field's own Return and a direct confirm, which must
        // refuse as well and not rely on the disabled button.
        EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        fieldKey (juce::KeyPress::returnKey);
        dialog.confirm();
        EXPECT_TRUE (dialog.isVisible());
        EXPECT_TRUE (saved.isEmpty());
    }

    // A message shown after that has its button enabled.
    dialog.showMessage ("PRESET", "Nothing saved.");
    EXPECT_TRUE (dialog.confirmButton.isEnabled());
}

// Cleaning removes "/" and "?" and trims the blanks, so "  My/Lead?  " arrives as "MyLead".
TEST_F (PresetDialogTest, SavingPassesTheCleanedNameWithTheDialogHidden)
{
    showSave ("x");
    type ("  My/Lead?  ");
    EXPECT_TRUE (dialog.confirmButton.isEnabled());
    fieldKey (juce::KeyPress::returnKey); // the field's own Return
    ASSERT_EQ (saved.size(), 1);
    EXPECT_EQ (saved[0], "MyLead");
    // The dialog hides before it calls back. The last block of this test depends on that order:
    // hiding afterwards would close the message that the callback has just opened.
    EXPECT_FALSE (visibleInCallback);
    EXPECT_FALSE (dialog.isVisible());
    // The callback is released once used, along with whatever it captured.
    EXPECT_FALSE (dialog.onSave);

    // The field takes at most 60 characters; a longer suggestion is cut when saved.
    showSave (juce::String::repeatedString ("b", 75));
    // setText goes past the field's length limit, which applies to text inserted at the caret: 70
    // inserted letters become 60, while a suggestion of 75 stays whole in the field until it is
    // saved.
    EXPECT_EQ (dialog.nameEditor.getText().length(), 75);
    dialog.nameEditor.setText ({}, true);
    dialog.nameEditor.insertTextAtCaret (juce::String::repeatedString ("a", 70));
    EXPECT_EQ (dialog.nameEditor.getText().length(), 60);
    showSave (juce::String::repeatedString ("b", 75));
    // triggerClick posts the click instead of running it, so the message loop has to turn before
    // the name arrives.
    dialog.confirmButton.triggerClick();
    ks::test::runMessageLoopUntil ([this] { return saved.size() == 2; }, 30000);
    ASSERT_EQ (saved.size(), 2);
    EXPECT_EQ (saved[1], juce::String::repeatedString ("b", 60));

    // A callback may show the dialog again, with a message.
    dialog.showSaveDialog ("Again", existing, [this] (const juce::String&) { dialog.showMessage ("PRESET", "Could not save."); });
    dialog.confirm();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_FALSE (dialog.saveMode);
}

// The typed text is cleaned before it is looked up, so "Le:ad" and " Lead " both count as "Lead".
// Names must then match in full and in case: "lead" and "Lead 1" are other presets, and an empty
// name replaces nothing.
TEST_F (PresetDialogTest, TheOverwriteHintComparesCleanedNamesCaseSensitively)
{
    const auto warning = juce::String ("A preset with this name exists and will be replaced.");
    struct Case { const char* typed; bool warns; };
    for (const auto& c : { Case { "Lead", true }, Case { "Lead?", true }, Case { " Lead ", true }, Case { "Le:ad", true },
                           Case { "lead", false }, Case { "LEAD", false }, Case { "Lead 1", false }, Case { "Clean 2|", true },
                           Case { "clean 2", false }, Case { "", false } })
    {
        showSave ("x");
        type (c.typed);
        EXPECT_EQ (dialog.hint, c.warns ? warning : juce::String()) << c.typed;
    }
    // The suggestion itself is checked when the dialog opens; saving is still allowed.
    showSave ("Lead");
    EXPECT_EQ (dialog.hint, warning);
    EXPECT_TRUE (dialog.confirmButton.isEnabled());
}

// The four ways are Escape on the dialog, the Cancel button, a click beside the card and Escape in
// the name field. Way 1 uses the message mode, the others the save mode, so both kinds of callback
// are shown to stay silent.
TEST_F (PresetDialogTest, EscapeCancelAndAClickOutsideCallNothing)
{
    // A function and not a value, because the panel is laid out when the dialog is shown and its
    // height depends on the mode.
    const auto panelCentre = [this] { return dialog.getPanelBounds().getCentre(); };
    for (int way = 0; way < 4; ++way)
    {
        SCOPED_TRACE (way);
        if (way != 1)
            showSave ("Lead 3");
        else
            dialog.showMessageWithAction ("DELETE PRESET", "Delete?", "Delete", [this] { ++oks; });

        // A click inside the card does nothing.
        clickAt (dialog, panelCentre().translated (0, -40));
        EXPECT_TRUE (dialog.isVisible());

        if (way == 0)
            EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else if (way == 1)
            dialog.cancelButton.triggerClick();
        else if (way == 2)
            clickAt (dialog, { 5, 5 });
        else
            fieldKey (juce::KeyPress::escapeKey);
        // The Cancel click and the field's Escape arrive through the message loop; the other two
        // ways have already closed the dialog.
        ks::test::runMessageLoopFor (30);
        EXPECT_FALSE (dialog.isVisible());
    }
    EXPECT_TRUE (saved.isEmpty());
    EXPECT_EQ (oks, 0);

    // The action's button runs the callback once.
    dialog.showMessageWithAction ("DELETE PRESET", "Delete?", "Delete", [this] { ++oks; });
    dialog.confirm();
    EXPECT_EQ (oks, 1);
    EXPECT_FALSE (dialog.isVisible());
    // OK of a plain message has no callback to run.
    dialog.showMessage ("PRESET", "Saved.");
    // Return acts like the OK button here. The count stays at 1, which shows that the action of
    // the earlier message is not kept and run again.
    EXPECT_TRUE (dialog.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (oks, 1);
}

// Three modifiers, two keys and two modes give twelve presses. Returning false lets a shortcut
// such as Ctrl+Return travel on to other handlers, and the dialog has to stay open with no
// callback run.
TEST_F (PresetDialogTest, ModifiedEscapeAndReturnAreNotConsumed)
{
    for (const auto mods : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        for (const auto key : { juce::KeyPress::escapeKey, juce::KeyPress::returnKey })
        {
            showSave ("Lead 4");
            dialog.showMessageWithAction ("DELETE PRESET", "Delete?", "Delete", [this] { ++oks; });
            // The last argument is the text character; 0 leaves it out, so the key code and the
            // modifiers describe the press.
            EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mods), 0)));
            EXPECT_TRUE (dialog.isVisible());
            showSave ("Lead 4");
            EXPECT_FALSE (dialog.keyPressed (juce::KeyPress (key, juce::ModifierKeys (mods), 0)));
            EXPECT_TRUE (dialog.isVisible());
        }
    EXPECT_FALSE (dialog.keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (oks, 0);
    EXPECT_TRUE (saved.isEmpty());
}

// The box's re-choose rule, on the popup's result handler.
class PresetBoxTest : public PluginKitLook
{
protected:
    // Item 2 is selected without a notification, so changes starts empty. The separator has no id
    // and lies between items 2 and 3, which the key test below has to cross.
    void SetUp() override
    {
        PluginKitLook::SetUp();
        box.setLookAndFeel (&lf);
        box.addItem ("Clean", 1);
        box.addItem ("Lead", 2);
        box.addSeparator();
        box.addItem ("Heavy", 3);
        box.setSelectedId (2, juce::dontSendNotification);
        box.setSize (240, 30);
        // Stores the id selected at the moment of the call, so the list shows how often onChange
        // ran as well as what it saw.
        box.onChange = [this] { changes.push_back (box.getSelectedId()); };
    }
    void TearDown() override
    {
        box.setLookAndFeel (nullptr);
        PluginKitLook::TearDown();
    }

    PresetComboBox box;
    std::vector<int> changes;
};

// A combo box reports nothing when the id it already has is set again, so the handler must call
// onChange itself. It does so directly, and the loop then runs to catch a second, posted call.
TEST_F (PresetBoxTest, ChoosingTheSelectedItemAgainCallsOnChangeOnceAtOnce)
{
    EXPECT_EQ (box.getName(), "");
    PresetComboBox::popupFinished (2, &box);
    EXPECT_EQ (changes, std::vector<int> { 2 });
    ks::test::runMessageLoopFor (50);
    EXPECT_EQ (changes, std::vector<int> { 2 });
}

TEST_F (PresetBoxTest, AnotherItemChangesAsynchronouslyAndADismissedPopupNever)
{
    // The new id is in place at once, but onChange follows through the message loop, so the list
    // is still empty on the next line.
    PresetComboBox::popupFinished (3, &box);
    EXPECT_TRUE (changes.empty());
    EXPECT_EQ (box.getSelectedId(), 3);
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([this] { return ! changes.empty(); }, 30000));
    EXPECT_EQ (changes, std::vector<int> { 3 });

    // A result of 0 means that the popup closed without a choice.
    PresetComboBox::popupFinished (0, &box);
    ks::test::runMessageLoopFor (50);
    EXPECT_EQ (changes, std::vector<int> { 3 });

    // A box deleted while its popup was open is left alone.
    auto gone = std::make_unique<PresetComboBox>();
    // A SafePointer turns null when its component is deleted, so the handler is given null here
    // and has to return without touching a box.
    juce::Component::SafePointer<PresetComboBox> safe (gone.get());
    gone.reset();
    PresetComboBox::popupFinished (1, safe);
}

// The real popup on the display: its copy of the menu ticks the selected item, and keys choose from it.
TEST_F (PresetBoxTest, TheRealPopupTicksTheSelectedItemAndReturnsTheChoice)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    juce::Component window;
    // Off the screen: other test programs click and type into windows of their own on the same display.
    window.setBounds (-5000, -5000, 300, 200);
    window.addAndMakeVisible (box);
    box.setTopLeftPosition (20, 20);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);

    // The open menu is the modal window; a closing menu's fading copy on the desktop is not.
    const auto findPopup = [&window]() -> juce::Component* {
        auto* c = juce::Component::getCurrentlyModalComponent();
        return c != &window && c != nullptr && c->isShowing() ? c : nullptr;
    };

    struct Case { juce::KeyPress key; std::vector<int> expected; bool async; };
    // The popup opens with the selected item highlighted. Return alone therefore re-chooses 2 and
    // reports it, Escape reports nothing, and Down moves past the separator to 3.
    const Case cases[] = {
        { juce::KeyPress (juce::KeyPress::returnKey), { 2 }, false },
        { juce::KeyPress (juce::KeyPress::escapeKey), {}, false },
        { juce::KeyPress (juce::KeyPress::downKey), { 3 }, true }, // then Return: the next item
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        changes.clear();
        // Puts the box back on item 2 silently, so that a case does not depend on where the one
        // before it ended.
        box.setSelectedId (2, juce::dontSendNotification);
        box.showPopup();
        juce::Component* popup = nullptr;
        // The popup appears some time after showPopup returns, and the condition stores it in
        // popup as soon as it is found.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return (popup = findPopup()) != nullptr; }, 30000));
        EXPECT_EQ (box.getRootMenu()->getNumItems(), 3); // separators not counted

        // Keys go to the popup component directly, so the result does not depend on which window
        // has the keyboard focus.
        popup->keyPressed (c.key);
        if (c.key.getKeyCode() == juce::KeyPress::downKey)
            popup->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        ks::test::runMessageLoopUntil ([&] { return findPopup() == nullptr; }, 30000);
        // The popup may be gone before the posted onChange arrives, and this also leaves time for
        // an unwanted second call to show up in changes.
        ks::test::runMessageLoopFor (100);
        EXPECT_EQ (changes, c.expected);
    }

    // The menu the editor filled stays unticked: the popup ticks a copy.
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        EXPECT_FALSE (it.getItem().isTicked);
    window.removeFromDesktop();
}
} // namespace
