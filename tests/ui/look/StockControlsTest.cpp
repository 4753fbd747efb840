/*
 * Checks how the application's look treats stock JUCE controls: where popup menus are parented,
 * which fonts are used, and how sliders, combo boxes, text editors and menu backgrounds are
 * painted. Most checks call the fixture's look directly, passing it options or a graphics context;
 * the combo box and the editor are painted as whole components through a snapshot. Colours are
 * sampled at chosen pixels, and zero alpha shows where nothing may be drawn.
 */
#include "LookTestSupport.h"

#include "ui/look/Palette.h"

namespace
{
using namespace ks::Palette;

class StockControls : public ks::test::LookTest
{
};

TEST_F (StockControls, MenusOpenInsideTheWindowOfTheirTargetAtItsZoom)
{
    // The children are never made visible, so the choice of parent can't depend on visibility
    // here.
    juce::Component window, panel, button, other;
    window.addChildComponent (panel);
    panel.addChildComponent (button);

    // With no transform on the way up, the outermost ancestor of the target is chosen. An explicit
    // parent wins over that, even one unrelated to the target. With neither, null lets JUCE open
    // the menu as a desktop window of its own.
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&button)), &window);
    EXPECT_EQ (look.getParentComponentForMenuOptions (
                   juce::PopupMenu::Options().withTargetComponent (&button).withParentComponent (&other)),
               &other);
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options()), nullptr);

    // Under a zoomed component the menu goes into that component, so that it is drawn at the zoom.
    panel.setTransform (juce::AffineTransform::scale (2.0f));
    // The search now stops at the panel instead of going on to the window.
    EXPECT_EQ (look.getParentComponentForMenuOptions (juce::PopupMenu::Options().withTargetComponent (&button)), &panel);
}

TEST_F (StockControls, FontsOfMenusCombosAndLabels)
{
    juce::ComboBox box;
    EXPECT_EQ (look.getComboBoxFont (box).getHeight(), 13.0f);
    EXPECT_EQ (look.getComboBoxFont (box).getTypefaceStyle(), "Regular");
    EXPECT_EQ (look.getPopupMenuFont().getHeight(), 13.5f);
    juce::TextButton b;
    EXPECT_EQ (look.getTextButtonFont (b, 40).getHeight(), 12.0f);
    EXPECT_EQ (look.getTextButtonFont (b, 40).getTypefaceStyle(), "Bold");
    juce::Label label;
    // The label's own font must come back unchanged, size 17 here, instead of being replaced by a
    // fixed one.
    label.setFont (ks::makeFont (17.0f, true));
    EXPECT_EQ (look.getLabelFont (label).getHeight(), 17.0f);
}

TEST_F (StockControls, SlidersAreAHorizontalRailWhateverTheirStyle)
{
    for (const auto style : { juce::Slider::LinearHorizontal, juce::Slider::LinearVertical })
    {
        juce::Slider slider (style, juce::Slider::NoTextBox);
        const auto image = ks::test::paintImage (120, 40, [&] (juce::Graphics& g) {
            // The area starts at x 10 and is 100 wide, so position 60 is its middle. It is read as
            // an x coordinate for the vertical style too, which is why both styles share the same
            // samples.
            look.drawLinearSlider (g, 10, 0, 100, 40, 60.0f, 10.0f, 110.0f, style, slider);
        });
        EXPECT_TRUE (ks::test::pixelNear (image, 30, 20, teal));  // filled part, left of the thumb
        EXPECT_TRUE (ks::test::pixelNear (image, 90, 20, slate)); // the rest of the rail
        EXPECT_TRUE (ks::test::pixelNear (image, 60, 15, paper)); // the thumb, above the rail
        EXPECT_EQ (image.getPixelAt (30, 16).getAlpha(), 0);      // the rail is 4 pixels high
        EXPECT_EQ (image.getPixelAt (60, 4).getAlpha(), 0);
    }
}

TEST_F (StockControls, ComboBoxEditorAndMenuColours)
{
    juce::ComboBox box;
    box.setBounds (0, 0, 120, 26);
    box.addItem ("Input 1", 1);
    auto image = ks::test::snapshot (box);
    EXPECT_TRUE (ks::test::pixelNear (image, 4, 6, paper));
    EXPECT_TRUE (ks::test::pixelNear (image, 60, 0, lightOutline, 40));
    EXPECT_TRUE (ks::test::pixelNear (image, 120 - 14, 11, muted, 10)); // the arrow, near its wide top

    juce::TextEditor editor;
    editor.setBounds (0, 0, 120, 26);
    image = ks::test::snapshot (editor);
    EXPECT_TRUE (ks::test::pixelNear (image, 60, 13, 0xfffffaf0));
    EXPECT_TRUE (ks::test::pixelNear (image, 60, 0, lightOutline, 40));

    // A menu background has no component to take a snapshot of, so the look paints straight into
    // an image. Columns 0 and 79 are the first and last, where the frame must show.
    image = ks::test::paintImage (80, 60, [&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, 80, 60); });
    EXPECT_TRUE (ks::test::pixelNear (image, 40, 30, inkDeep));
    EXPECT_TRUE (ks::test::pixelNear (image, 0, 30, popupFrame));
    EXPECT_TRUE (ks::test::pixelNear (image, 79, 30, popupFrame));
}
} // namespace
