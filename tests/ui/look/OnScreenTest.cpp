// Slot cards and dialogs in a real window, driven by xdotool on a display of the test's own (Xvfb with
// openbox, started by tests/support/small-screen.sh): a card dragged onto another, Escape on a focused
// overlay, and a name typed into the name dialog.

#include "LookTestSupport.h"
#include "support/DesktopWindow.h"

#include "ui/look/Colours.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Overlay.h"
#include "ui/look/Palette.h"
#include "ui/look/SlotCard.h"

#include <unistd.h>

namespace
{
using namespace ks::Palette;

// Design sizes times this give window pixels, so the 640 by 230 screen opens in a window of 800 by
// 288 (287.5 rounded).
constexpr float zoom = 1.25f;

// Each xdotool and import command of these tests goes through here and so shares the one limit of
// 15000. Only a caller that needs the printed text passes output.
bool run (const juce::StringArray& command, juce::String* output = nullptr)
{
    return ks::test::runWhileLooping (command, output, 15000);
}

// The window's content: a drag container holding a design-sized screen, scaled as the main window scales.
struct Board : juce::Component, juce::DragAndDropContainer
{
    Board()
    {
        // The process id makes the title unique, so the search in SetUp can't pick up the window
        // of another test process on the same display.
        setName ("ks-look-onscreen-" + juce::String ((int) ::getpid()));
        screen.setBounds (0, 0, 640, 230);
        // Only the child is transformed: the board itself counts in window pixels while the cards
        // on the screen keep design units, which is why at() has to multiply by zoom.
        screen.setTransform (juce::AffineTransform::scale (zoom));
        addAndMakeVisible (screen);
        setSize (juce::roundToInt (640 * zoom), juce::roundToInt (230 * zoom));
    }
    void paint (juce::Graphics& g) override { g.fillAll (ks::colourOf (cream)); }

    juce::Component screen;
};

class OnScreen : public ks::test::LookTest
{
protected:
    // A skip or a failed assertion returns early and the test body does not run, but TearDown
    // still does, so it must cope with a null board.
    void SetUp() override
    {
        LookTest::SetUp();
        if (! ks::test::haveOwnDisplay())
            GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";

        board = std::make_unique<Board>();
        board->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
        board->setTopLeftPosition (100, 100);
        board->setVisible (true);
        // --sync waits for the window to be there, and ^ and $ demand the whole title, so a
        // process 12 does not match the window of a process 123.
        ASSERT_TRUE (run ({ "xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + board->getName() + "$" }, &window));
        // xdotool prints one id per line; the first one, freed of its line break, can serve as an
        // argument of later commands.
        window = window.upToFirstOccurrenceOf ("\n", false, false);
        // The key and type steps name no window, so they go to whichever one has the focus.
        // Without this step they could miss the board.
        ASSERT_TRUE (run ({ "xdotool", "windowactivate", "--sync", window }));
        ks::test::runMessageLoopFor (200);
    }

    // The board was made after the base's SetUp, so it goes before the base's TearDown. After a
    // skip the pointer is null and reset() does nothing.
    void TearDown() override
    {
        board.reset();
        LookTest::TearDown();
    }

    // A design point of the screen as a point in the window.
    static juce::StringArray at (juce::Point<float> design)
    {
        // The design point (600, 220) becomes "750", "275".
        return { juce::String (juce::roundToInt (design.x * zoom)), juce::String (juce::roundToInt (design.y * zoom)) };
    }

    // Gives the arguments without the program's name, so a caller can append presses, clicks and
    // sleeps and send them as one chain. With --window the point counts from the window's corner,
    // wherever the window manager has put it.
    juce::StringArray moveTo (juce::Point<float> design) const
    {
        juce::StringArray a { "mousemove", "--window", window };
        a.addArray (at (design));
        return a;
    }

    // Takes the list by value, so adding the program's name leaves the caller's list alone. One
    // process carries out the whole chain, and the sleep steps in it set the pace.
    bool xdotool (juce::StringArray steps)
    {
        steps.insert (0, "xdotool");
        return run (steps);
    }

    // The window as it is on the screen.
    juce::Image screenshot()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("ks-onscreen-" + juce::String ((int) ::getpid()) + ".png");
        // A failed capture gives a null image, which isValid() tells from a real one.
        if (! run ({ "import", "-window", window, file.getFullPathName() }))
            return {};
        // The pixels are in memory before the file is deleted.
        auto image = juce::ImageFileFormat::loadFrom (file);
        file.deleteFile();
        return image;
    }

    std::unique_ptr<Board> board;
    juce::String window;
};

TEST_F (OnScreen, DraggingCardThreeOntoCardOneMovesIt)
{
    juce::OwnedArray<ks::SlotCard> cards;
    juce::StringArray moves;
    for (int i = 0; i < 4; ++i)
    {
        auto* card = cards.add (new ks::SlotCard (i));
        // The cards start at x = 20, 172, 324 and 476 with gaps of 20, and the last ends at 608,
        // inside the 640 of the screen.
        card->setBounds (20 + 152 * i, 20, 132, 186);
        ks::SlotCardState s;
        s.empty = false;
        s.name = "Plugin " + juce::String (i + 1);
        s.maker = "Maker";
        card->setSlot (s);
        // Also notes which card reported, so the expected "3>1 on 1" shows that the card dropped
        // on makes the call, not the one dragged.
        card->onMove = [&moves, i] (int from, int to) { moves.add (juce::String (from) + ">" + juce::String (to) + " on " + juce::String (i)); };
        board->screen.addAndMakeVisible (card);
    }

    // Press on card 3's body, move past the 6 px the drag needs, then across to card 1 and release there.
    const juce::Point<float> from (20 + 152 * 3 + 66, 110), to (20 + 152 * 1 + 66, 110);
    juce::StringArray steps = moveTo (from);
    steps.addArray ({ "mousedown", "1", "sleep", "0.1" });
    for (int step = 1; step <= 8; ++step)
    {
        // The way from x = 542 to 238 is cut into eight steps of 38 design pixels, so the first
        // step already passes the drag's threshold and the others travel as a drag.
        steps.addArray (moveTo (from + (to - from) * ((float) step / 8.0f)));
        steps.addArray ({ "sleep", "0.05" });
    }
    steps.addArray ({ "sleep", "0.2", "mouseup", "1" });
    ASSERT_TRUE (xdotool (steps));
    // xdotool may be done before the drop has been handled here, so wait for the report. The
    // further 100 after it lets an unwanted second move show and the drag flags settle.
    ks::test::runMessageLoopUntil ([&] { return ! moves.isEmpty(); }, 30000);
    ks::test::runMessageLoopFor (100);

    EXPECT_EQ (moves.joinIntoString (","), "3>1 on 1");
    for (auto* card : cards)
    {
        EXPECT_FALSE (card->dragOver) << card->index;
        EXPECT_FALSE (card->dragging) << card->index;
    }

    // A plain click on a name is no drag: it asks for another plug-in.
    int chosen = 0;
    // Set only after the drag, so the count covers the click alone. The click lands at (40, 36)
    // within card 2, which is in its name area.
    cards[2]->onChoose = [&] { ++chosen; };
    auto click = moveTo ({ 20 + 152 * 2 + 40, 20 + 36 });
    click.addArray ({ "click", "1" });
    ASSERT_TRUE (xdotool (click));
    ks::test::runMessageLoopUntil ([&] { return chosen > 0; }, 30000);
    EXPECT_EQ (chosen, 1);
    // Still the one move of the drag: the click added none.
    EXPECT_EQ (moves.size(), 1);
}

TEST_F (OnScreen, CardsLightUpUnderThePointer)
{
    ks::SlotCard empty (0), running (1);
    empty.setBounds (20, 20, 132, 186);
    running.setBounds (172, 20, 132, 186);
    ks::SlotCardState s;
    s.empty = false;
    s.name = "Tovarin";
    s.maker = "Velkaron";
    running.setSlot (s);
    board->screen.addAndMakeVisible (empty);
    board->screen.addAndMakeVisible (running);

    const auto pixel = [&] (const juce::Image& shot, juce::Point<float> design) {
        return shot.getPixelAt (juce::roundToInt (design.x * zoom), juce::roundToInt (design.y * zoom));
    };
    // Both points avoid glyphs: the first is (66, 150) in the empty card, below its text. The
    // second is (60, 36) in the running card, and the checks shift it by (50, 8) to the end of the
    // name area, past the short name.
    const juce::Point<float> emptyInside (20 + 66, 20 + 150), nameInside (172 + 60, 20 + 36);

    // Parks the pointer off both cards, which end at x = 304 and y = 206, so the first picture has
    // no hover in it.
    ASSERT_TRUE (xdotool (moveTo ({ 600, 220 })));
    ks::test::runMessageLoopFor (300);
    const auto before = screenshot();
    ASSERT_TRUE (before.isValid());
    EXPECT_TRUE (ks::test::colourNear (pixel (before, emptyInside), ks::colourOf (cream)));
    EXPECT_TRUE (ks::test::colourNear (pixel (before, nameInside + juce::Point<float> (50, 8)), ks::colourOf (paper)));

    // Over the empty card: the orange wash.
    ASSERT_TRUE (xdotool (moveTo (emptyInside)));
    ks::test::runMessageLoopFor (300);
    const auto hot = screenshot();
    EXPECT_TRUE (ks::test::colourNear (pixel (hot, emptyInside),
                                       ks::colourOf (cream).overlaidWith (ks::withAlphaByte (orange, 0x0f))));

    // Over the running card's name: the name area darkens, and the empty card is plain again.
    ASSERT_TRUE (xdotool (moveTo (nameInside)));
    ks::test::runMessageLoopFor (300);
    const auto overName = screenshot();
    EXPECT_TRUE (ks::test::colourNear (pixel (overName, emptyInside), ks::colourOf (cream)));
    EXPECT_TRUE (ks::test::colourNear (pixel (overName, nameInside + juce::Point<float> (50, 8)),
                                       ks::colourOf (paper).overlaidWith (ks::withAlphaByte (ink, 0x14))));
}

TEST_F (OnScreen, EscapeOnAFocusedOverlayAsksToCloseShiftEscapeDoesNot)
{
    auto dialog = std::make_unique<ks::MessageDialog> ("CAN'T OPEN THE PROJECT", "The file is not a project.", juce::StringArray { "OK" });
    dialog->setBounds (170, 40, 300, 150);
    // The overlay takes ownership of the dialog, so nothing here may use the moved pointer
    // afterwards.
    ks::Overlay overlay (std::move (dialog), true, false);
    int dismissed = 0;
    overlay.onDismiss = [&] { ++dismissed; };
    board->screen.addAndMakeVisible (overlay);
    // The test gives the overlay no bounds: it fills its parent by itself when added.
    EXPECT_EQ (overlay.getBounds(), board->screen.getLocalBounds());
    overlay.grabKeyboardFocus();
    // With true, focus on a child counts too, so it doesn't matter whether the overlay or
    // something in the dialog holds it.
    ks::test::runMessageLoopUntil ([&] { return overlay.hasKeyboardFocus (true); }, 30000);
    ASSERT_TRUE (overlay.hasKeyboardFocus (true));

    ASSERT_TRUE (xdotool ({ "key", "shift+Escape" }));
    // There is no event to wait for when nothing should happen, so the loop runs for a fixed time.
    // A late reaction to Shift+Escape would still spoil the exact count of 1 below.
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (dismissed, 0);
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ks::test::runMessageLoopUntil ([&] { return dismissed > 0; }, 30000);
    EXPECT_EQ (dismissed, 1);

    // A click beside a dialog does not close it.
    auto beside = moveTo ({ 20, 20 });
    beside.addArray ({ "click", "1" });
    ASSERT_TRUE (xdotool (beside));
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (dismissed, 1);
}

TEST_F (OnScreen, TypingANameThenReturnAndEscapeInTheNameDialog)
{
    auto owned = std::make_unique<ks::NameDialog> ("SAVE SOUND", "My sound", "Saved with its plugins.", "SAVE",
                                                   [] (const juce::String& n) { return n == "Riff"; });
    // Kept because ownership moves to the overlay next; the pointer is good for as long as the
    // overlay lives.
    auto* dialog = owned.get();
    dialog->setBounds (90, 20, 460, 190);
    ks::Overlay overlay (std::move (owned), true, false);
    int dismissed = 0;
    juce::StringArray names;
    overlay.onDismiss = [&] { ++dismissed; };
    dialog->onResult = [&] (const juce::String& n) { names.add (n); };
    board->screen.addAndMakeVisible (overlay);

    // Its posted focus request gives the editor the focus, with the name selected.
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return dialog->editor.hasKeyboardFocus (false); }, 30000));
    ASSERT_TRUE (xdotool ({ "type", "--delay", "40", " Riff " }));
    // The typed text replaces the selected "My sound", so the editor holds exactly " Riff ",
    // spaces included.
    ks::test::runMessageLoopUntil ([&] { return dialog->editor.getText() == " Riff "; }, 30000);
    EXPECT_EQ (dialog->editor.getText(), " Riff ");
    ks::test::runMessageLoopFor (100);
    // Only "Riff" counts as taken, so REPLACE shows that the spaces are trimmed before the name is
    // looked up.
    EXPECT_EQ (dialog->okButton.getButtonText(), "REPLACE");

    // On the screen: the dimmed board beside the dialog, and the accent button.
    const auto shot = screenshot();
    ASSERT_TRUE (shot.isValid());
    const auto dimmed = ks::colourOf (cream).overlaidWith (juce::Colour (ks::Overlay::dimColour));
    // The point (30, 200) is left of the dialog, which starts at x = 90, so it shows the dim
    // colour over the board's cream.
    EXPECT_TRUE (ks::test::pixelNear (shot, juce::roundToInt (30 * zoom), juce::roundToInt (200 * zoom), dimmed.getARGB(), 4));
    // The button's bounds count from the dialog, and the overlay fills the screen from its corner,
    // so adding the dialog's position gives design units.
    const auto ok = dialog->okButton.getBounds().translated (dialog->getX(), dialog->getY());
    EXPECT_TRUE (ks::test::pixelNear (shot, juce::roundToInt ((float) (ok.getX() + 6) * zoom),
                                      juce::roundToInt ((float) (ok.getY() + 4) * zoom), olive, 6));

    ASSERT_TRUE (xdotool ({ "key", "Return" }));
    ks::test::runMessageLoopUntil ([&] { return ! names.isEmpty(); }, 30000);
    ks::test::runMessageLoopFor (100);
    // The name is reported trimmed, and Return alone does not dismiss the overlay, which therefore
    // is still there for the Escape that follows.
    EXPECT_EQ (names.joinIntoString ("|"), "Riff");
    EXPECT_EQ (dismissed, 0);

    // Escape typed into the editor reaches the overlay.
    ASSERT_TRUE (xdotool ({ "key", "Escape" }));
    ks::test::runMessageLoopUntil ([&] { return dismissed > 0; }, 30000);
    EXPECT_EQ (dismissed, 1);
    // Escape dismisses without reporting a second name.
    EXPECT_EQ (names.size(), 1);
}
} // namespace
