// A picture of the built-in editors' kit at zoom 1.25 and 2, written under the build tree for a person to
// look at, and checked by probes: knobs, preset boxes (one under the mouse, one with its popup open), icon
// buttons, cards and the preset dialog in its four forms.

#include "plugins/amp/EditorIconButton.h"
#include "plugins/amp/PresetComboBox.h"
#include "plugins/amp/PresetDialog.h"
#include "plugins/amp/TovarinLookAndFeel.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace PluginColours;

constexpr juce::uint32 background = 0xff1f1c19;
constexpr int knobY = 44, knobSize = 84, boxY = 176, cardsY = 236, dialogsY = 430;
constexpr int dialogW = 430, dialogH = 210;
const juce::Rectangle<int> knobPanel (10, 10, 600, 140);

juce::Rectangle<int> dialogArea (int i) { return { 20 + (i % 2) * (dialogW + 20), dialogsY + (i / 2) * (dialogH + 20), dialogW, dialogH }; }

class KitGallery : public juce::Component
{
public:
    static constexpr int width = 920, height = dialogsY + 2 * (dialogH + 20) + 10;

    KitGallery()
    {
        setLookAndFeel (&lf);
        setSize (width, height);

        const float values[] = { 0.0f, 0.5f, 1.0f, 0.6f };
        for (int i = 0; i < 4; ++i)
            addKnob ({ 30 + i * 100, knobY, knobSize, knobSize }, values[i]);
        addKnob ({ 430, knobY, 160, knobSize }, 0.3f); // a wide area: the knob stays round and centred

        for (int row = 0; row < 3; ++row)
            for (int kind = 0; kind < 3; ++kind)
            {
                auto* b = icons.add (new EditorIconButton (kind == 2 ? "Manual" : kind == 0 ? "Previous preset" : "Next preset", kind));
                b->setBounds (650 + kind * 44, 24 + row * 40, 32, 32);
                addAndMakeVisible (b);
                if (row == 1)
                    b->setState (juce::Button::buttonOver);
                if (row == 2)
                    b->setState (juce::Button::buttonDown);
            }
        auto* wide = icons.add (new EditorIconButton ("Next preset", EditorIconButton::next));
        wide->setBounds (782, 24, 56, 32); // not square: a centred square of the smaller side
        addAndMakeVisible (wide);

        for (int i = 0; i < 3; ++i)
        {
            auto* box = boxes.add (new PresetComboBox());
            box->addSectionHeading ("FACTORY");
            box->addItem ("British Crunch", 1);
            box->addItem ("Clean Sparkle", 2);
            box->addSeparator();
            box->addSectionHeading ("USER");
            box->addItem ("Lead 2", 3);
            box->addItem ("Lead 10", 4);
            box->setSelectedId (i == 2 ? 3 : 1, juce::dontSendNotification);
            box->setBounds (i == 2 ? 650 : 30 + i * 270, boxY, 240, 30);
            addAndMakeVisible (box);
        }

        const juce::StringArray existing { "Lead 2", "Lead 10" };
        for (int i = 0; i < 4; ++i)
        {
            auto* d = dialogs.add (new PresetDialog());
            addChildComponent (d);
            d->setBounds (dialogArea (i));
        }
        dialogs[0]->showSaveDialog ("My Crunch", existing, [] (const juce::String&) {});
        dialogs[1]->showSaveDialog ("Lead 2", existing, [] (const juce::String&) {});
        dialogs[2]->showMessageWithAction ("DELETE PRESET", "Delete the preset \"Lead 10\"? This cannot be undone.", "Delete", [] {});
        dialogs[3]->showMessage ("PRESET", "The preset could not be saved. Check that the preset folder can be written.");
    }

    ~KitGallery() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (background));
        drawPluginPanel (g, knobPanel.toFloat(), juce::Colour (teal), "KNOBS",
                         juce::String (juce::CharPointer_UTF8 ("start \xc2\xb7 middle \xc2\xb7 end \xc2\xb7 hovered \xc2\xb7 wide")), false);

        // Cards: with a subtitle, centred, lower than their header, and with a title too long for it.
        drawPluginPanel (g, { 20.0f, (float) cardsY, 250.0f, 170.0f }, juce::Colour (teal), "GUITAR AMP",
                         juce::String (juce::CharPointer_UTF8 ("British \xc2\xb7 ")) + getCabinetText (0, 0), false);
        drawPluginPanel (g, { 290.0f, (float) cardsY, 250.0f, 70.0f }, juce::Colour (orange), "CENTRED", {}, true);
        drawPluginPanel (g, { 290.0f, (float) cardsY + 90.0f, 250.0f, 24.0f }, juce::Colour (0xff8e3b34), "LOW CARD", "24 px", false);
        drawPluginPanel (g, { 290.0f, (float) cardsY + 134.0f, 160.0f, 36.0f }, juce::Colour (0xff8a7f3c),
                         "A TITLE FAR TOO LONG FOR ITS CARD", "and a subtitle", false);

        // What the dialogs dim: a piece of an editor.
        for (int i = 0; i < 4; ++i)
        {
            const auto area = dialogArea (i).toFloat();
            g.setColour (juce::Colour (cream));
            g.fillRect (area);
            drawPluginPanel (g, area.reduced (12.0f).withHeight (60.0f), juce::Colour (orange), "BEHIND", {}, false);
        }
    }

    juce::Slider* knob (int i) { return knobs[i]; }

    TovarinLookAndFeel lf;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<EditorIconButton> icons;
    juce::OwnedArray<PresetComboBox> boxes;
    juce::OwnedArray<PresetDialog> dialogs;

private:
    void addKnob (juce::Rectangle<int> bounds, float value)
    {
        auto* s = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        s->setRange (0.0, 1.0);
        s->setValue (value, juce::dontSendNotification);
        s->setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (orange));
        s->setBounds (bounds);
        addAndMakeVisible (s);
    }
};

class KitGalleryTest : public ks::test::LookTest
{
};

// Reports the pointer over a point of the window as the system would; the real pointer, which other
// test programs on the display use, is left where it is.
void movePointer (juce::Component& window, juce::Point<int> local)
{
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local.toFloat(), {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
}

// Moves the pointer over a component and waits until the framework sees it there.
bool hover (juce::Component& window, juce::Component& c)
{
    movePointer (window, window.getLocalPoint (&c, c.getLocalBounds().getCentre()));
    return ks::test::runMessageLoopUntil ([&c] { return c.isMouseOverOrDragging (true); }, 30000);
}

// The open menu is the modal window; a closing menu's fading copy on the desktop is not.
juce::Component* openPopup (juce::Component& window)
{
    auto* c = juce::Component::getCurrentlyModalComponent();
    return c != &window && c != nullptr && c->isShowing() ? c : nullptr;
}

// Other test programs share the display and may move the real pointer over the window or take the focus:
// each picture is taken again until the component was under the pointer before and after it, or the popup
// stayed open.
juce::Image snapshotHovering (juce::Component& window, juce::Component& c, float zoom)
{
    for (int attempt = 0; attempt < 20; ++attempt)
        if (hover (window, c))
        {
            auto image = window.createComponentSnapshot (window.getLocalBounds(), true, zoom);
            if (c.isMouseOverOrDragging (true))
                return image;
        }
    return {};
}

// A menu closes as soon as this process loses the focus, which another test's window on the shared display
// may take at any moment: the picture is taken as soon as the popup shows, and again after a pause when it
// closed first.
juce::Image snapshotPopup (juce::Component& window, PresetComboBox& box, float zoom, juce::Rectangle<int>& area)
{
    for (int attempt = 0; attempt < 40; ++attempt)
    {
        if (attempt > 0)
            ks::test::runMessageLoopFor (100);
        box.showPopup();
        juce::Component::SafePointer<juce::Component> popup;
        if (! ks::test::runMessageLoopUntil ([&] { return (popup = openPopup (window)) != nullptr; }, 30000))
            continue;
        if (popup == nullptr)
            continue;
        // Drawn where it opens on a screen: below the box (the window itself lies off the screen).
        area = popup->getLocalBounds().withPosition (box.getX(), box.getBottom());
        auto image = popup->createComponentSnapshot (popup->getLocalBounds(), true, zoom);
        if (popup == nullptr || ! image.isValid())
            continue;
        popup->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        ks::test::runMessageLoopUntil ([&] { return openPopup (window) == nullptr; }, 30000);
        return image;
    }
    return {};
}

TEST_F (KitGalleryTest, EveryPartAtZoomOneAndAQuarterAndTwo)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    KitGallery gallery;
    // Off the screen: other test programs click and type into windows of their own on the same display.
    gallery.setTopLeftPosition (-5000, -5000);
    gallery.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    gallery.setVisible (true);
    ks::test::runMessageLoopFor (100);

    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("plugin-kit-gallery");
    folder.createDirectory();
    std::cout << "Plug-in kit pictures in " << folder.getFullPathName() << std::endl;

    auto* hoveredKnob = gallery.knob (3);
    auto* restingBox = gallery.boxes[0];
    auto* hoveredBox = gallery.boxes[1];
    auto* popupBox = gallery.boxes[2];

    for (const auto zoom : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        const auto scaled = [zoom] (juce::Rectangle<int> r) { return (r.toFloat() * zoom).getSmallestIntegerContainer(); };

        // The whole picture with the pointer over the fourth knob, then the second box's area taken again
        // with the pointer over the box, then the third box's popup drawn where it opened.
        auto image = snapshotHovering (gallery, *hoveredKnob, zoom);
        ASSERT_TRUE (image.isValid());
        {
            const auto withBox = snapshotHovering (gallery, *hoveredBox, zoom);
            ASSERT_TRUE (withBox.isValid());
            const auto area = scaled (hoveredBox->getBounds().expanded (2));
            juce::Graphics g (image);
            g.drawImageAt (withBox.getClippedImage (area), area.getX(), area.getY());
        }
        juce::Rectangle<int> popupArea;
        {
            const auto popupImage = snapshotPopup (gallery, *popupBox, zoom, popupArea);
            ASSERT_TRUE (popupImage.isValid());
            juce::Graphics g (image);
            g.drawImageAt (popupImage, juce::roundToInt ((float) popupArea.getX() * zoom), juce::roundToInt ((float) popupArea.getY() * zoom));
        }

        const auto file = folder.getChildFile ("plugin-kit-" + juce::String (zoom, 2) + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        const auto probe = [&] (juce::Point<float> p, juce::Colour expected, int tolerance = 4) {
            return ks::test::pixelNear (image, juce::roundToInt (p.x * zoom), juce::roundToInt (p.y * zoom), expected.getARGB(), tolerance);
        };
        const auto count = [&] (juce::Rectangle<int> area, juce::uint32 argb, int tolerance = 40) {
            return ks::test::countPixelsNear (image, scaled (area), argb, tolerance);
        };

        // Knobs: no value arc at the start, a full one at the end, half of one in the middle.
        const auto pi = juce::MathConstants<float>::pi;
        const float a0 = pi * 1.2f, a1 = pi * 2.8f;
        const auto onArc = [&] (int i, float fraction) {
            const auto b = gallery.knob (i)->getBounds().toFloat();
            return pointOnCircle (b.getCentre(), 0.43f * knobSize, a0 + fraction * (a1 - a0));
        };
        for (const auto fraction : { 0.05f, 0.3f, 0.7f, 0.95f })
        {
            EXPECT_TRUE (probe (onArc (0, fraction), juce::Colour (arcTrack), 8)) << fraction;
            EXPECT_TRUE (probe (onArc (2, fraction), juce::Colour (orange), 8)) << fraction;
            EXPECT_TRUE (probe (onArc (1, fraction), juce::Colour (fraction < 0.5f ? orange : arcTrack), 8)) << fraction;
        }
        // The hover ring shows only on the knob under the pointer.
        const auto ringPoint = [&] (int i) {
            const auto b = gallery.knob (i)->getBounds().toFloat();
            return b.getCentre().translated (0.32f * knobSize + 2.0f, 0.0f);
        };
        EXPECT_TRUE (probe (ringPoint (3), juce::Colour (cream).overlaidWith (juce::Colour (orange).withAlpha ((juce::uint8) 0x59)), 12));
        EXPECT_TRUE (probe (ringPoint (2), juce::Colour (cream), 4));
        // The wide knob keeps its size: cream left and right of the track.
        const auto wideKnob = gallery.knob (4)->getBounds().toFloat();
        EXPECT_TRUE (probe (wideKnob.getCentre().translated (-0.5f * knobSize - 6.0f, 0.0f), juce::Colour (cream)));
        EXPECT_TRUE (probe (wideKnob.getCentre().translated (0.5f * knobSize + 6.0f, 0.0f), juce::Colour (cream)));

        // Preset boxes: fill, outline at rest and under the pointer, text, and the arrow.
        const auto restB = restingBox->getBounds().toFloat(), hoverB = hoveredBox->getBounds().toFloat();
        EXPECT_TRUE (probe (restB.getTopLeft().translated (120.0f, 15.0f).translated (60.0f, 0.0f), juce::Colour (boxFill)));
        EXPECT_TRUE (probe (restB.getTopLeft().translated (120.0f, 0.3f), juce::Colour (outline), 12));
        EXPECT_TRUE (probe (hoverB.getTopLeft().translated (120.0f, 0.3f), juce::Colour (outlineHover), 12));
        EXPECT_GT (count (restingBox->getBounds().withWidth (150), paper), 30 * zoom);
        EXPECT_GT (count ({ (int) restB.getRight() - 21, (int) restB.getY() + 12, 10, 5 }, paper, 60), 8);

        // Icon buttons: normal, over and down fills, and the outline that follows only the hover.
        const auto fillAt = [&] (int i) { return gallery.icons[i]->getBounds().toFloat().getTopLeft().translated (5.0f, 16.0f); };
        EXPECT_TRUE (probe (fillAt (0), juce::Colour (boxFill)));
        EXPECT_TRUE (probe (fillAt (3), juce::Colour (boxFill).brighter (0.15f)));
        EXPECT_TRUE (probe (fillAt (6), juce::Colour (boxFill).darker (0.3f)));
        EXPECT_GT (count (gallery.icons[2]->getBounds().reduced (8), paper, 60), 10 * zoom); // the "?"
        EXPECT_GT (count (gallery.icons[0]->getBounds().reduced (8), paper, 60), 6 * zoom);  // a chevron
        const auto wideB = gallery.icons[9]->getBounds().toFloat();
        EXPECT_TRUE (probe (wideB.getTopLeft().translated (4.0f, 16.0f), juce::Colour (background)));
        EXPECT_TRUE (probe (wideB.getCentre().translated (-12.0f, 0.0f), juce::Colour (boxFill)));

        // Cards: header colours, the body, and the low card that is all header.
        EXPECT_TRUE (probe ({ 145.0f, (float) cardsY + 30.0f }, juce::Colour (teal)));
        EXPECT_TRUE (probe ({ 145.0f, (float) cardsY + 120.0f }, juce::Colour (cream)));
        EXPECT_TRUE (probe ({ 300.0f, (float) cardsY + 30.0f }, juce::Colour (orange)));
        EXPECT_TRUE (probe ({ 300.0f, (float) cardsY + 90.0f + 20.0f }, juce::Colour (0xff8e3b34)));
        EXPECT_TRUE (probe ({ 300.0f, (float) cardsY + 90.0f + 25.5f }, juce::Colour (background).overlaidWith (juce::Colour (0x40000000)), 8));
        EXPECT_GT (count ({ 36, cardsY, 100, 36 }, paper), 40 * zoom);

        // Dialogs: the dim over what lies behind, the teal header, the hint only where the name exists.
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE (i);
            const auto area = dialogArea (i);
            const auto panel = gallery.dialogs[i]->getPanelBounds() + area.getPosition();
            EXPECT_TRUE (probe (area.getTopLeft().toFloat().translated (3.0f, 3.0f), juce::Colour (cream).overlaidWith (juce::Colour (0x8c000000))));
            EXPECT_TRUE (probe (panel.getTopLeft().toFloat().translated (12.0f, 30.0f), juce::Colour (teal)));
            EXPECT_TRUE (probe (panel.getTopLeft().toFloat().translated (8.0f, (float) panel.getHeight() - 8.0f), juce::Colour (cream)));
            EXPECT_GT (count ({ panel.getX() + 120, panel.getY() + 4, 140, 28 }, paper), 20 * zoom); // the title
            EXPECT_GT (count ({ panel.getX() + 20, panel.getY() + 50, 340, 20 }, ink), 20 * zoom);    // the message
            const auto hints = count ({ panel.getX() + 20, panel.getY() + 112, 340, 18 }, orange, 30);
            if (i == 1)
                EXPECT_GT (hints, 40 * zoom);
            else
                EXPECT_EQ (hints, 0);
            // The confirm button in teal; Cancel beside it except for a plain message.
            EXPECT_TRUE (probe (panel.getTopLeft().toFloat().translated (264.0f, (float) panel.getHeight() - 38.0f), juce::Colour (teal), 12));
            const auto cancelAt = panel.getTopLeft().toFloat().translated (154.0f, (float) panel.getHeight() - 38.0f);
            EXPECT_TRUE (probe (cancelAt, juce::Colour (i == 3 ? cream : arcTrack), 12));
        }

        // The popup: the menu's own background, the selected item highlighted and ticked.
        EXPECT_GE (popupArea.getWidth(), popupBox->getWidth());
        EXPECT_GT (count (popupArea, menu, 6), popupArea.getWidth() * popupArea.getHeight() * zoom * zoom / 3);
        EXPECT_GT (count (popupArea, orange, 10), popupArea.getWidth() * 10 * zoom * zoom);
    }
    gallery.removeFromDesktop();
}
} // namespace
