// The name and save dialogs, driven through their own buttons, editors and keys.

#include "LookTestSupport.h"
#include "support/MessageLoop.h"

#include "ui/look/Colours.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Palette.h"
#include "ui/look/SaveDialog.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <optional>

namespace
{
using namespace ks::Palette;

// A plain char pointer is meant for ASCII text in a juce::String, so the notes with a dash written
// as UTF-8 bytes must be converted explicitly to compare equal.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

class NameSave : public ks::test::LookTest
{
};

// Types into an editor as the user would (with its change notification) and lets it arrive.
void typeText (juce::TextEditor& editor, const juce::String& text)
{
    // The second argument asks for the change notification, which the editor posts as a message.
    // Until the loop has run, the dialog has not seen the new text and its button still shows the
    // old state.
    editor.setText (text, true);
    ks::test::runMessageLoopFor (20);
}

std::unique_ptr<ks::NameDialog> makeNameDialog (bool withCheck = true)
{
    // Without the check the dialog gets an empty std::function, not one that returns false, so it
    // must test the function before calling it. With the check, exactly "Riff" counts as taken.
    auto exists = withCheck ? std::function<bool (const juce::String&)> ([] (const juce::String& n) { return n == "Riff"; })
                            : std::function<bool (const juce::String&)>();
    auto d = std::make_unique<ks::NameDialog> ("SAVE SOUND", "My sound", "Saved with its plugins and settings.", "SAVE",
                                               std::move (exists));
    // The children get their bounds when the dialog is sized, and the positions expected below
    // hold for 460 by 190 only.
    d->setSize (460, 190);
    return d;
}

TEST_F (NameSave, NameDialogLayoutAndStyles)
{
    auto d = makeNameDialog();
    EXPECT_EQ (d->title, "SAVE SOUND");
    EXPECT_EQ (d->editor.getText(), "My sound");
    // Editor, hint and OK button all end at x = 438, 22 pixels from the right edge. Cancel ends at
    // 330, which leaves a gap of 8 before OK.
    EXPECT_EQ (d->editor.getBounds(), juce::Rectangle<int> (100, 58, 338, 30));
    EXPECT_EQ (d->hint.getBounds(), juce::Rectangle<int> (100, 94, 338, 40));
    EXPECT_EQ (d->okButton.getBounds(), juce::Rectangle<int> (338, 142, 100, 30));
    EXPECT_EQ (d->cancelButton.getBounds(), juce::Rectangle<int> (230, 142, 100, 30));
    EXPECT_EQ (d->okButton.getButtonText(), "SAVE");
    EXPECT_EQ (ks::getStyle (d->okButton), "accent");
    EXPECT_EQ (ks::getStyleAccent (d->okButton), olive);
    EXPECT_EQ (ks::getStyle (d->cancelButton), "chip");
    EXPECT_EQ (d->hint.getText(), "Saved with its plugins and settings.");
    EXPECT_EQ (d->hint.getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (d->hint.findColour (juce::Label::textColourId), juce::Colour (muted));
    EXPECT_EQ (d->editor.getFont().getHeight(), 14.0f);
    EXPECT_EQ (d->editor.getLeftIndent(), 10);
    EXPECT_EQ (d->editor.getTopIndent(), 6);
    // A child that was never made visible or never added would still pass the checks of bounds and
    // text, so both are tested here.
    for (auto* c : { (juce::Component*) &d->editor, (juce::Component*) &d->hint, (juce::Component*) &d->cancelButton,
                     (juce::Component*) &d->okButton })
        EXPECT_TRUE (c->isVisible() && c->getParentComponent() == d.get());

    // "NAME" in muted left of the editor, on the cream body.
    const auto image = ks::test::paintImage (460, 190, [&] (juce::Graphics& g) { d->paint (g); });
    // Calling paint directly leaves the child components out, so the muted pixels come from the
    // panel's own drawing. Glyph edges are blended, hence a minimum count instead of exact pixels.
    EXPECT_GT (ks::test::countPixelsNear (image, { 22, 58, 70, 30 }, muted, 30), 15);
    EXPECT_TRUE (ks::test::pixelNear (image, 60, 150, cream));
}

TEST_F (NameSave, OkReadsReplaceWhileTheTrimmedNameExists)
{
    // The name is trimmed before the check but its case is kept, so " Riff " is found and "riff"
    // is not. Blank names never read REPLACE.
    const struct
    {
        const char* typed;
        bool withCheck;
        const char* ok;
    } cases[] = {
        { " Riff ", true, "REPLACE" }, { "Riff", true, "REPLACE" }, { "Riff 2", true, "SAVE" },
        { "riff", true, "SAVE" },      { "   ", true, "SAVE" },     { "", true, "SAVE" },
        { " Riff ", false, "SAVE" }, // without a check OK always reads its own text
    };
    for (const auto& c : cases)
    {
        auto d = makeNameDialog (c.withCheck);
        typeText (d->editor, c.typed);
        EXPECT_EQ (d->okButton.getButtonText(), c.ok) << "'" << c.typed << "'";
    }

    // The initial name is checked too.
    ks::NameDialog taken ("NEW SET", "Riff", "", "CREATE", [] (const juce::String& n) { return n == "Riff"; });
    // No message loop has run since the dialog was made, so the constructor itself must have
    // checked the name.
    EXPECT_EQ (taken.okButton.getButtonText(), "REPLACE");
}

TEST_F (NameSave, OkReturnAndCancelReportButNeverClose)
{
    // One dialog serves the whole test. It must stay usable after each report, since closing it is
    // left to whoever set the callbacks.
    auto d = makeNameDialog();
    std::vector<juce::String> names;
    int cancels = 0;
    d->onResult = [&] (const juce::String& n) { names.push_back (n); };
    d->onCancel = [&] { ++cancels; };

    // This name is already taken, so the button reads REPLACE, yet a single click reports it with
    // no further question.
    typeText (d->editor, " Riff ");
    d->okButton.triggerClick();
    // triggerClick only posts the click, so the result has to be waited for.
    ks::test::runMessageLoopUntil ([&] { return names.size() == 1; });
    EXPECT_EQ (names, (std::vector<juce::String> { "Riff" }));

    // Return acts as OK, once and later; the key is passed on so the overlay behind can see it too.
    typeText (d->editor, "Verse");
    EXPECT_FALSE (d->editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The report must not come from inside the key handler; it arrives once messages are
    // dispatched.
    EXPECT_EQ (names.size(), 1u);
    // A fixed time is used instead of waiting for the second name, so a Return that reported twice
    // would show up as a third entry.
    ks::test::runMessageLoopFor (50);
    EXPECT_EQ (names, (std::vector<juce::String> { "Riff", "Verse" }));
    EXPECT_FALSE (d->editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

    // A blank name is not accepted.
    typeText (d->editor, "   ");
    d->submit();
    EXPECT_EQ (names.size(), 2u);

    // The editor still holds only blanks here: cancelling does not depend on a valid name.
    d->cancelButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return cancels == 1; });
    EXPECT_EQ (cancels, 1);
}

TEST_F (NameSave, FocusMessageAfterTheCloseDoesNothing)
{
    {
        auto d = makeNameDialog();
    } // closed before its focus message arrives
    // The message posted for the destroyed dialog is delivered now and must find it gone. A
    // handler that still used the dialog would touch freed memory.
    ks::test::runMessageLoopFor (30);

    // Not on screen: the message arrives and leaves the focus alone.
    auto d = makeNameDialog();
    // This dialog is alive but was never put in a window, so taking the focus would be wrong as
    // well as impossible.
    ks::test::runMessageLoopFor (30);
    EXPECT_FALSE (d->editor.hasKeyboardFocus (false));
}

//==============================================================================
ks::SaveDialog::TakeInfo takeOf (double length, double song, int kind = 0, bool whole = false, bool include = true)
{
    // A negative takeLength means that there is no take; zero or more means there is one, however
    // short.
    ks::SaveDialog::TakeInfo t;
    t.takeLength = length;
    t.songLength = song;
    t.exportKind = kind;
    t.wholeSong = whole;
    t.includeTake = include;
    return t;
}

// Keeps the arguments of one onSave call so that they can be compared after the dialog has
// reported.
struct SaveResult
{
    juce::String name;
    bool playback = false, take = false;
};

std::unique_ptr<ks::SaveDialog> makeSaveDialog (const ks::SaveDialog::TakeInfo& take, bool takePage = false,
                                                const juce::String& song = "Intro Riff.wav, count-in off",
                                                ks::SaveDialog::ProjectFileLookup lookup = {})
{
    auto d = std::make_unique<ks::SaveDialog> ("New project", true, song, take, takePage, std::move (lookup));
    // The height has to follow the same rule as the dialog's content: a take needs the taller
    // panel, and a length of 0 still counts as a take.
    d->setSize (ks::SaveDialog::width, take.takeLength >= 0 ? ks::SaveDialog::heightWithTake : ks::SaveDialog::height);
    return d;
}

TEST_F (NameSave, SaveDialogShowsTheTakeAndSongLengthsOnItsClockLabels)
{
    auto d = makeSaveDialog (takeOf (83.6, 200.0));
    EXPECT_EQ (d->title, "SAVE");
    // 83.6 s rounds to 84 s, which reads 1:24, and 200 s reads 3:20. The label and the range
    // button must show the same rounded length.
    EXPECT_TRUE (d->takeLabel.getText().startsWith ("1:24 recorded" + ks::kDotSeparator + "saved next to the project"));
    EXPECT_EQ (d->takeRange.buttons[0]->getButtonText(), "TAKE ONLY" + ks::kDotSeparator + "1:24");
    EXPECT_EQ (d->takeRange.buttons[1]->getButtonText(), "WHOLE SONG" + ks::kDotSeparator + "3:20");
    EXPECT_EQ (d->tabs.markedTab, 1);
    EXPECT_EQ (d->tabs.markColour, red);
    EXPECT_EQ (d->exportButton.getButtonText(), "EXPORT" + ks::kEllipsis);
    EXPECT_EQ (ks::getStyleAccent (d->exportButton), teal);

    const struct
    {
        double seconds;
        const char* label;
    } clocks[] = { { 0.0, "0:00" }, { 0.49, "0:00" }, { 0.5, "0:01" }, { 59.5, "1:00" }, { -3.0, "0:00" }, { 3725.2, "62:05" } };
    // Half seconds round up, so 59.5 carries into 1:00. Negative times read 0:00, and minutes run
    // on past an hour: 3725 s is 62 * 60 + 5.
    for (const auto& c : clocks)
        EXPECT_EQ (ks::SaveDialog::clockLabel (c.seconds), c.label) << c.seconds;
}

TEST_F (NameSave, PagesShowTheirOwnChildren)
{
    // A pageAsked of -1 means that setPage is not called, so the row shows the page the dialog
    // opens on. Other values are limited to the pages there are: 5 becomes 1 and -2 becomes 0.
    // Without a take only page 0 can be reached, even when the take page is asked for at the
    // start.
    const struct
    {
        bool withTake, openOnTake;
        int pageAsked, page;
    } cases[] = {
        { true, false, -1, 0 }, { true, true, -1, 1 }, { true, false, 1, 1 }, { true, true, 0, 0 },
        { true, false, 5, 1 },  { true, true, -2, 0 }, { false, true, -1, 0 }, { false, false, 1, 0 },
    };
    for (const auto& c : cases)
    {
        auto d = makeSaveDialog (c.withTake ? takeOf (12.0, 90.0) : takeOf (-1.0, 0.0), c.openOnTake);
        if (c.pageAsked != -1)
            d->setPage (c.pageAsked);
        SCOPED_TRACE (juce::String (c.withTake ? "take " : "no take ") + juce::String (c.pageAsked));
        EXPECT_EQ (d->page, c.page);
        // The page can change through setPage as well as through a click, so the tab switch has to
        // be kept in step with it.
        EXPECT_EQ (d->tabs.selected, c.page);
        const auto project = c.page == 0;
        for (auto* child : { (juce::Component*) &d->editor, (juce::Component*) &d->includePlayback,
                             (juce::Component*) &d->songLabel, (juce::Component*) &d->projectNote,
                             (juce::Component*) &d->saveButton })
            EXPECT_EQ (child->isVisible(), project);
        // isShowing needs a window, which this dialog does not have, so the second half decides.
        // The parent is tested too because a control that was never added can still carry its
        // visible flag.
        EXPECT_EQ (d->includeTake.isShowing() || (d->includeTake.isVisible() && d->includeTake.getParentComponent() != nullptr),
                   project && c.withTake);
        EXPECT_EQ (d->takeLabel.isVisible() && d->takeLabel.getParentComponent() != nullptr, project && c.withTake);
        for (auto* child : { (juce::Component*) &d->takeKind, (juce::Component*) &d->takeRange, (juce::Component*) &d->takeNote,
                             (juce::Component*) &d->exportButton })
            EXPECT_EQ (child->isVisible() && child->getParentComponent() != nullptr, ! project);
        EXPECT_EQ (d->tabs.isVisible() && d->tabs.getParentComponent() != nullptr, c.withTake);
        EXPECT_TRUE (d->cancelButton.isVisible());
    }

    // The tab switch turns the page.
    auto d = makeSaveDialog (takeOf (12.0, 90.0));
    // The event goes straight to the tab switch, and the page is checked without running the
    // message loop, so the change must happen within the call.
    d->tabs.mouseDown (ks::test::mouseEvent (d->tabs, d->tabs.getTabBounds (1).getCentre().toFloat(),
                                             d->tabs.getTabBounds (1).getCentre().toFloat()));
    EXPECT_EQ (d->page, 1);
    EXPECT_TRUE (d->exportButton.isVisible());
}

TEST_F (NameSave, OnlyTakeAndPlaybackCanExportTheWholeSong)
{
    // The fourth and fifth columns are the results. In the last two rows the whole song is clicked
    // but must not be exported, because the kind chosen after it does not allow that.
    const struct
    {
        int kindClicked, rangeClicked;
        int kind;
        bool whole, rangeEnabled;
        const char* note;
    } cases[] = {
        { 1, 1, 1, true, true, "Your take through your plugins, mixed with the song as the blend is set now. WAV 24 bit." },
        { 1, 0, 1, false, true, "Your take through your plugins, mixed with the song as the blend is set now. WAV 24 bit." },
        { 0, 1, 0, false, false, "Your take through your plugins as they are set now, with 1 s to ring out. WAV 24 bit." },
        { 2, 1, 2, false, false, "Your take straight from the input, without plugins \xe2\x80\x93 for reamping. WAV 24 bit." },
    };
    for (const auto& c : cases)
    {
        // Each dialog opens on the take page with kind 1 and the whole song selected, so the
        // second row also proves that the range can be set back by hand.
        auto d = makeSaveDialog (takeOf (30.0, 120.0, 1, true), true);
        std::optional<std::pair<int, bool>> exported;
        d->onExport = [&] (int kind, bool whole) { exported = { kind, whole }; };
        // The range first, then the kind: a kind other than TAKE + PLAYBACK sets the range back.
        d->takeRange.buttons[c.rangeClicked]->triggerClick();
        d->takeKind.buttons[c.kindClicked]->triggerClick();
        // Both clicks are posted and arrive in the order they were made, range before kind. The
        // enabled state, the note and the export below all depend on both having been handled.
        ks::test::runMessageLoopFor (30);
        SCOPED_TRACE (c.kindClicked);
        EXPECT_EQ (d->takeRange.isEnabled(), c.rangeEnabled);
        EXPECT_EQ (d->takeNote.getText(), utf8 (c.note));
        d->exportButton.triggerClick();
        // The result is dereferenced next, so the test stops here if the export never reports.
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return exported.has_value(); }));
        EXPECT_EQ (exported->first, c.kind);
        EXPECT_EQ (exported->second, c.whole);
    }

    // The kind chosen last time, kept within the three kinds, and the whole song with it.
    const struct
    {
        int given, selected;
        // All three are given the whole song, but it survives only with kind 1. Kind 7 is limited
        // to 2 and -3 to 0, and neither of those may keep it.
        bool whole;
    } kinds[] = { { 1, 1, true }, { 7, 2, false }, { -3, 0, false } };
    for (const auto& k : kinds)
    {
        auto d = makeSaveDialog (takeOf (30.0, 120.0, k.given, true));
        EXPECT_EQ (d->takeKind.getSelectedIndex(), k.selected) << k.given;
        EXPECT_EQ (d->takeRange.getSelectedIndex() == 1, k.whole) << k.given;
    }
}

TEST_F (NameSave, WithoutPlaybackNoTakeIsSaved)
{
    // The first save reports the starting state: playback and take are both included, and the name
    // is the one the dialog was opened with.
    auto d = makeSaveDialog (takeOf (30.0, 120.0));
    std::vector<SaveResult> saved;
    d->onSave = [&] (const juce::String& n, bool p, bool t) { saved.push_back ({ n, p, t }); };
    EXPECT_TRUE (d->includePlayback.getToggleState());
    EXPECT_TRUE (d->includeTake.getToggleState());
    EXPECT_TRUE (d->includeTake.isEnabled());
    EXPECT_EQ (d->takeLabel.getAlpha(), 1.0f);

    d->saveButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return saved.size() == 1; });

    d->includePlayback.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return ! d->includePlayback.getToggleState(); });
    EXPECT_FALSE (d->includeTake.isEnabled());
    // A component keeps its alpha in 8 bits, so 0.45 comes back as 115 / 255, about 0.451. An
    // exact comparison would fail.
    EXPECT_NEAR (d->takeLabel.getAlpha(), 0.45f, 0.005f);
    // The box keeps its tick while it is disabled, so the choice returns when playback is switched
    // on again. The save must therefore look at playback as well and not at the tick alone.
    EXPECT_TRUE (d->includeTake.getToggleState());
    d->submit();

    d->includePlayback.triggerClick();
    d->includeTake.triggerClick();
    // This waits for the first of the two clicks only; the short run after it lets the click on
    // the take box arrive too.
    ks::test::runMessageLoopUntil ([&] { return d->includePlayback.getToggleState(); });
    ks::test::runMessageLoopFor (20);
    d->submit();

    // Three saves are indexed below, so a missing one has to stop the test here.
    ASSERT_EQ (saved.size(), 3u);
    EXPECT_EQ (saved[0].name, "New project");
    EXPECT_TRUE (saved[0].playback && saved[0].take);
    EXPECT_TRUE (! saved[1].playback && ! saved[1].take);
    EXPECT_TRUE (saved[2].playback && ! saved[2].take);

    // Without a take, none is reported whatever the box says.
    auto noTake = makeSaveDialog (takeOf (-1.0, 0.0, 0, false, true));
    std::optional<SaveResult> r;
    noTake->onSave = [&] (const juce::String& n, bool p, bool t) { r = SaveResult { n, p, t }; };
    noTake->submit();
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->playback);
    EXPECT_FALSE (r->take);
}

TEST_F (NameSave, SaveReadsReplaceForAnExistingProjectFileOnly)
{
    ks::test::TempFolder folder;
    ASSERT_TRUE ((folder / "Riff.kestrolin").replaceWithText ("<KESTROLIN/>"));
    // A folder that carries a project file's name. Saving "Band" would not replace a project file,
    // so the button has to stay on SAVE.
    ASSERT_TRUE ((folder / "Band.kestrolin").createDirectory());
    // The lambda holds its own copy of the folder path, so it can be handed to the dialog without
    // a reference to a local variable.
    const auto lookup = [root = folder.get()] (const juce::String& name) { return root.getChildFile (name + ".kestrolin"); };
    const struct
    {
        const char* typed;
        const char* button;
    } cases[] = { { "Riff", "REPLACE" }, { "  Riff  ", "REPLACE" }, { "Band", "SAVE" }, { "Riff 2", "SAVE" }, { " ", "SAVE" } };
    auto d = makeSaveDialog (takeOf (-1.0, 0.0), false, "Song.wav", lookup);
    EXPECT_EQ (d->saveButton.getButtonText(), "SAVE");
    // One dialog goes through all the rows, so the step from "  Riff  " to "Band" also shows that
    // the button returns from REPLACE to SAVE.
    for (const auto& c : cases)
    {
        typeText (d->editor, c.typed);
        EXPECT_EQ (d->saveButton.getButtonText(), c.button) << c.typed;
    }
    // Without a lookup there is nothing to replace.
    auto bare = makeSaveDialog (takeOf (-1.0, 0.0));
    // "Riff" exists in the folder above, but this dialog was given no lookup and must not call the
    // empty function.
    typeText (bare->editor, "Riff");
    EXPECT_EQ (bare->saveButton.getButtonText(), "SAVE");
}

TEST_F (NameSave, ReturnActsAsSaveAndABlankNameIsRefused)
{
    auto d = makeSaveDialog (takeOf (-1.0, 0.0));
    std::vector<juce::String> names;
    d->onSave = [&] (const juce::String& n, bool, bool) { names.push_back (n); };
    int cancels = 0;
    d->onCancel = [&] { ++cancels; };

    typeText (d->editor, "  Sunday  ");
    // The key is reported as not handled even though it starts a save, so a parent component can
    // still react to it.
    EXPECT_FALSE (d->editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ks::test::runMessageLoopFor (50);
    // Comparing the whole list after a fixed wait checks the trimming and also that a single
    // Return saves just once.
    EXPECT_EQ (names, (std::vector<juce::String> { "Sunday" }));

    typeText (d->editor, "   ");
    // The click goes through the same refusal as Return. The count stays at 1 because a name of
    // blanks is empty once trimmed.
    d->saveButton.triggerClick();
    ks::test::runMessageLoopFor (30);
    EXPECT_EQ (names.size(), 1u);

    d->cancelButton.triggerClick();
    ks::test::runMessageLoopUntil ([&] { return cancels == 1; });
    EXPECT_EQ (cancels, 1);
}

TEST_F (NameSave, WithoutASongPlaybackIsOffAndDisabled)
{
    // An empty song text stands for no song loaded. The take page is requested as well, but with
    // no take the dialog must still open on the project page.
    auto d = makeSaveDialog (takeOf (-1.0, 0.0), true, {});
    EXPECT_EQ (d->title, "SAVE PROJECT");
    EXPECT_FALSE (d->songLoaded);
    EXPECT_EQ (d->songLabel.getText(), "No audio file loaded.");
    EXPECT_FALSE (d->includePlayback.getToggleState());
    EXPECT_FALSE (d->includePlayback.isEnabled());
    EXPECT_EQ (d->page, 0);
    // Without a take the tab switch is not merely hidden: it is never added to the dialog.
    EXPECT_EQ (d->tabs.getParentComponent(), nullptr);

    auto withSong = makeSaveDialog (takeOf (-1.0, 0.0), false, "Intro Riff.wav, count-in off");
    EXPECT_TRUE (withSong->includePlayback.getToggleState());
    EXPECT_TRUE (withSong->includePlayback.isEnabled());
    EXPECT_EQ (withSong->songLabel.getText(), "Intro Riff.wav, count-in off");
}

TEST_F (NameSave, LayoutAtBothSizes)
{
    using R = juce::Rectangle<int>;
    // Both sizes run through the same expectations, so a position that does not mention withTake
    // must be the same with and without a take.
    for (const auto withTake : { false, true })
    {
        auto d = makeSaveDialog (withTake ? takeOf (10.0, 20.0) : takeOf (-1.0, 0.0));
        // The take row adds 26 pixels. The project note moves down by the same amount, from 154 to
        // 180, and the buttons keep their distance from the bottom edge.
        const auto h = withTake ? 288 : 262;
        EXPECT_EQ (d->getHeight(), h);
        // The tabs start 34 pixels after the title's width rounded up. The title reads SAVE or
        // SAVE PROJECT depending on the take, so the width is measured for each dialog.
        const auto t = (int) std::ceil (ks::DialogPanel::titleFont().getStringWidthFloat (d->title));
        EXPECT_EQ (d->tabs.getBounds(), R (t + 34, 8, d->tabs.getIdealWidth(), 24));
        // The dialog is 540 wide with margins of 22, so full rows end at x = 518: 172 + 346 here,
        // 22 + 496 for the wide rows and 418 + 100 for the button.
        EXPECT_EQ (d->editor.getBounds(), R (172, 58, 346, 30));
        EXPECT_EQ (d->includePlayback.getBounds(), R (22, 104, 496, 22));
        EXPECT_EQ (d->songLabel.getBounds(), R (48, 126, 470, 18));
        EXPECT_EQ (d->includeTake.getBounds(), R (22, 150, 116, 22));
        // The label starts exactly where the tick box ends, at 22 + 116 = 138, so neither covers
        // the other's clicks.
        EXPECT_EQ (d->takeLabel.getBounds(), R (138, 152, 380, 18));
        EXPECT_EQ (d->projectNote.getBounds(), R (48, withTake ? 180 : 154, 470, 60));
        EXPECT_EQ (d->takeKind.getBounds(), R (22, 76, 496, 28));
        EXPECT_EQ (d->takeRange.getBounds(), R (22, 136, 330, 28));
        EXPECT_EQ (d->takeNote.getBounds(), R (22, 174, 496, 36));
        EXPECT_EQ (d->saveButton.getBounds(), R (418, h - 48, 100, 30));
        // Save and export share one place because they belong to different pages and are never
        // visible together.
        EXPECT_EQ (d->exportButton.getBounds(), d->saveButton.getBounds());
        EXPECT_EQ (d->cancelButton.getBounds(), R (310, h - 48, 100, 30));
        // The tab switch sits in the header, clear of the title and of the right edge.
        if (withTake)
        {
            EXPECT_LE (d->tabs.getBottom(), 40);
            EXPECT_LT (d->tabs.getRight(), 540 - 18);
        }
    }
}
} // namespace
