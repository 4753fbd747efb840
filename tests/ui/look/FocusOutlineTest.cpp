// Focus outlines need keyboard focus, which only components in a window on a display can take: these tests
// run under the test script's virtual display and are skipped without one.

#include "LookTestSupport.h"

#include "ui/look/Palette.h"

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
} // namespace
