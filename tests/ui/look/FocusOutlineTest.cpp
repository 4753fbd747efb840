// Focus outlines need keyboard focus, which only components in a window on a display can take: these tests
// run under the test script's virtual display and are skipped without one.

#include "LookTestSupport.h"

#include "support/MessageLoop.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Palette.h"
#include "ui/look/SaveDialog.h"

#include <cstdlib>

namespace
{
using namespace ks::Palette;

class FocusOutline : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display";
        LookTest::SetUp();
        window.setBounds (100, 100, 300, 120);
        window.setOpaque (true);
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }
    void TearDown() override
    {
        window.removeFromDesktop();
        LookTest::TearDown();
    }

    // Whether the outline is drawn in the focused colour, judged from the top edge.
    static bool outlineIsOlive (juce::Component& c)
    {
        const auto image = ks::test::snapshot (c);
        return ks::test::colourNear (image.getPixelAt (c.getWidth() / 2, 0), juce::Colour (olive), 40);
    }

    juce::Component window;
};

TEST_F (FocusOutline, EditorsShowFocusInsideThemComboBoxesOnlyOnThemselves)
{
    juce::TextEditor editor;
    editor.setBounds (10, 10, 120, 26);
    window.addAndMakeVisible (editor);
    juce::ComboBox box;
    box.setEditableText (true);
    box.addItem ("Input 1", 1);
    box.setBounds (10, 60, 120, 26);
    window.addAndMakeVisible (box);
    ASSERT_TRUE (window.isShowing());

    EXPECT_FALSE (outlineIsOlive (editor));
    editor.grabKeyboardFocus();
    ASSERT_TRUE (editor.hasKeyboardFocus (true));
    EXPECT_TRUE (outlineIsOlive (editor));

    // The editable combo box's label takes the focus: the box keeps its plain outline.
    box.showEditor();
    auto* child = box.getChildComponent (0);
    ASSERT_NE (child, nullptr);
    child->grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (true));
    ASSERT_FALSE (box.hasKeyboardFocus (false));
    EXPECT_FALSE (outlineIsOlive (box));

    box.setEditableText (false);
    box.grabKeyboardFocus();
    ASSERT_TRUE (box.hasKeyboardFocus (false));
    EXPECT_TRUE (outlineIsOlive (box));
    EXPECT_FALSE (outlineIsOlive (editor));
}

TEST_F (FocusOutline, TheNameFieldsOfTheNameAndSaveDialogsHaveTheFocusAsTheyOpenWithTheWholeOutline)
{
    window.setBounds (100, 100, 500, 300);
    ks::SaveDialog::TakeInfo noTake;
    noTake.takeLength = -1.0;
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::Component>()> make;
        std::function<juce::TextEditor& (juce::Component&)> field;
    };
    const Case cases[] {
        { "name dialog", [] { return std::make_unique<ks::NameDialog> ("RENAME SET", "Set 1", "", "RENAME", nullptr); },
          [] (juce::Component& c) -> juce::TextEditor& { return dynamic_cast<ks::NameDialog&> (c).editor; } },
        { "save dialog", [&] { return std::make_unique<ks::SaveDialog> ("New project", true, "Riff.wav", noTake, false, nullptr); },
          [] (juce::Component& c) -> juce::TextEditor& { return dynamic_cast<ks::SaveDialog&> (c).editor; } },
    };
    for (const auto& c : cases)
    {
        // Shown as the overlay shows a dialog: made, then put on the screen, which holds the focus itself.
        auto dialog = c.make();
        dialog->setBounds (10, 10, 460, 230);
        window.addAndMakeVisible (*dialog);
        window.setWantsKeyboardFocus (true);
        window.grabKeyboardFocus();
        auto& field = c.field (*dialog);
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return field.hasKeyboardFocus (true); }, 5000)) << c.name;

        // The focused colour runs along the whole top and bottom edges and down both sides.
        const auto image = ks::test::snapshot (field);
        const auto olive = juce::Colour (ks::Palette::olive);
        for (const double f : { 0.1, 0.3, 0.5, 0.7, 0.9 })
        {
            const auto x = (int) (f * image.getWidth());
            EXPECT_TRUE (ks::test::colourNear (image.getPixelAt (x, 0), olive, 40)) << c.name << " top at " << f;
            EXPECT_TRUE (ks::test::colourNear (image.getPixelAt (x, image.getHeight() - 1), olive, 40)) << c.name << " bottom at " << f;
        }
        for (const auto x : { 0, image.getWidth() - 1 })
            EXPECT_TRUE (ks::test::colourNear (image.getPixelAt (x, image.getHeight() / 2), olive, 40)) << c.name << " side " << x;
        window.removeChildComponent (dialog.get());
    }
}
} // namespace
