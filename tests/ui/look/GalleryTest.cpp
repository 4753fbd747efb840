// A picture of every style, icon and widget of the look at zoom 1 and 2, written under the build tree for a
// person to look at, and checked by a few probes.

#include "LookTestSupport.h"

#include "ui/look/Card.h"
#include "ui/look/ChipSwitch.h"
#include "ui/look/Colours.h"
#include "ui/look/CountBadge.h"
#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"
#include "ui/look/Knob.h"
#include "ui/look/LoadLamp.h"
#include "ui/look/Meter.h"
#include "ui/look/MuteButton.h"
#include "ui/look/Palette.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/Style.h"
#include "ui/look/TabSwitch.h"
#include "ui/look/TakeButton.h"
#include "ui/look/TooltipMarkup.h"

#include <iostream>

namespace
{
using namespace ks::Palette;

// The position in this list is the row number of the style throughout the gallery: the constructor
// gives row 1 its orange, paint() puts cream behind rows 2 and 5, and the probes address cells by
// the same index. Reordering it means changing all of those, and the loops count to a literal 6.
const char* const styles[] = { "chip", "accent", "outline", "pick", "seg", "segLight" };
// The index is the column. The constructor turns 1 to 4 into over, down, toggled and disabled, so
// these words are just headings and failure text.
const char* const states[] = { "normal", "over", "down", "toggled", "disabled" };
// Cells of 92 by 26 on steps of 100 by 32 leave gaps of 8 and 6. Style 3 in state 2 starts at x =
// 78 + 2 * 100 = 278, y = 24 + 3 * 32 = 120. The last column ends at 570, left of the controls
// that start at 590.
constexpr int cellW = 92, cellH = 26, gridX = 78, gridY = 24, rowStep = 32, colStep = 100;
// Top edges of the lower bands. The style grid ends at 24 + 5 * 32 + 26 = 210, so the icons start
// clear of it at 222.
constexpr int iconsY = 222, widgetsY = 286, metersY = 430;

std::vector<juce::Path> allIcons()
{
    // The test probes icons by their place here: 0 is the gear, 8 the cross, 10 the stop and 12
    // the play icon. New icons belong at the end, or the probes have to move too.
    return { ks::makeGearIcon(),     ks::makeReturnIcon(),    ks::makeMetronomeIcon(), ks::makeLoopIcon(),
             ks::makeTipsIcon(),     ks::makeTuningForkIcon(), ks::makeDropDownIcon(), ks::makeArrowRightIcon(),
             ks::makeCrossIcon(),    ks::makeToStartIcon(),   ks::makeStopIcon(),      ks::makePauseIcon(),
             ks::makePlayIcon() };
}

// Paints the look's own tooltip for a tip text.
struct TooltipView : juce::Component
{
    explicit TooltipView (juce::String t) : tip (std::move (t)) {}
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, tip, getWidth(), getHeight()); }
    juce::String tip;
};

// Paints a popup menu background with two items as the framework lays them out.
struct MenuView : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        // Three rows of 24 start at y = 4, 28 and 52 and end at 76, which leaves the same 4 pixels
        // below them in a view 80 high as above them.
        juce::Rectangle<int> item (1, 4, getWidth() - 2, 24);
        lf.drawPopupMenuItem (g, item, false, true, false, false, false, "Open", {}, nullptr, nullptr);
        // The middle item is the one drawn both highlighted and ticked; the other two are plain
        // active items.
        lf.drawPopupMenuItem (g, item.translated (0, 24), false, true, true, true, false, "Bypass", {}, nullptr, nullptr);
        lf.drawPopupMenuItem (g, item.translated (0, 48), false, true, false, false, false, "Remove", {}, nullptr, nullptr);
    }
};

// Lays out every sample once, in its constructor, at fixed places in unscaled pixels; paint() adds
// the surfaces, labels, icons and cards that are not components. The members are public because
// the test asks some of them for their bounds. A moved sample keeps its probe only where the probe
// uses those bounds; the others use written-out coordinates.
class Gallery : public juce::Component
{
public:
    static constexpr int width = 920, height = 600;

    Gallery()
    {
        setSize (width, height);
        // Styles by state.
        for (int s = 0; s < 6; ++s)
            for (int st = 0; st < 5; ++st)
            {
                auto* b = buttons.add (new juce::TextButton (juce::String (styles[s]).toUpperCase()));
                // Only the accent row is handed a colour of its own, which the probe of cell (1,
                // 0) then expects as its fill. The other rows pass 0.
                ks::setStyle (*b, styles[s], s == 1 ? orange : 0);
                b->setBounds (gridX + st * colStep, gridY + s * rowStep, cellW, cellH);
                addAndMakeVisible (b);
                // Forced by hand because no mouse is involved. It has to come after
                // addAndMakeVisible(), since a JUCE button works out its state afresh from the
                // mouse when its visibility changes.
                if (st == 1)
                    b->setState (juce::Button::buttonOver);
                if (st == 2)
                    b->setState (juce::Button::buttonDown);
                if (st == 3)
                    b->setToggleState (true, juce::dontSendNotification);
                if (st == 4)
                    b->setEnabled (false);
            }

        // Toggle buttons, editor, combo box and slider on a light surface.
        for (int i = 0; i < 3; ++i)
        {
            // The three cover off, on, and on but disabled. They sit at y = 28, 54 and 80, and the
            // last ends at 102, just above the editor at 110.
            auto* t = toggles.add (new juce::ToggleButton (i == 0 ? "Return on stop" : i == 1 ? "Count-in" : "Disabled"));
            t->setToggleState (i != 0, juce::dontSendNotification);
            t->setEnabled (i != 2);
            t->setBounds (590, 28 + i * 26, 150, 22);
            addAndMakeVisible (t);
        }
        editor.setText ("Sunday rehearsal");
        editor.setFont (ks::makeFont (13.0f, false));
        editor.setBounds (590, 110, 150, 26);
        addAndMakeVisible (editor);
        // Ids count up from 1, because JUCE keeps id 0 for "nothing selected"; selecting id 1
        // shows "Input 1".
        combo.addItemList ({ "Input 1", "Input 2", "Inputs 1 + 2" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setBounds (590, 144, 150, 26);
        addAndMakeVisible (combo);
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setValue (0.6, juce::dontSendNotification);
        slider.setBounds (590, 176, 150, 20);
        addAndMakeVisible (slider);

        menu.setBounds (760, 28, 140, 80);
        addAndMakeVisible (menu);
        // The width is measured from the tip text, so the view has to be as wide as drawTooltip()
        // expects for that text. The tooltip probe at (596, 217) lies 6 pixels in and 3 down from
        // the corner set next.
        tooltip.setBounds (0, 0, ks::getTooltipWidth (tooltip.tip), 26);
        tooltip.setTopLeftPosition (590, 214);
        addAndMakeVisible (tooltip);
        tooltip2.setBounds (590, 246, ks::getTooltipWidth (tooltip2.tip), 26);
        addAndMakeVisible (tooltip2);

        // Small widgets.
        int x = 20;
        // From here x is a running cursor: each widget is placed at x, which then moves on by its
        // width and a gap. The badge takes 20 to 36, so the first mute button starts at 46.
        const int y = widgetsY;
        badge.text = "12";
        badge.setBounds (x, y + 4, 16, 16);
        addAndMakeVisible (badge);
        x += 26;
        for (int i = 0; i < 2; ++i)
        {
            auto* m = mutes.add (new ks::MuteButton());
            // Only the second button is on; the test looks for red in mutes[1].
            m->setToggleState (i == 1, juce::dontSendNotification);
            m->setBounds (x, y + 2, 22, 20);
            addAndMakeVisible (m);
            x += 30;
        }
        for (int i = 0; i < 3; ++i)
        {
            auto* l = lamps.add (new ks::LoadLamp());
            l->level = i;
            // Lamps report their own width, so the cursor advances by that instead of a fixed
            // step.
            l->setBounds (x, y, l->getIdealWidth(), 24);
            addAndMakeVisible (l);
            x += l->getIdealWidth() + 6;
        }
        x = 20;
        const int yTakes = widgetsY + 32;
        for (int i = 0; i < 4; ++i)
        {
            auto* t = takes.add (new ks::TakeButton());
            // The modes come out as 0, 1, 2, 2, and blinkOn is false only for the second button.
            // The test probes takes[2], which has mode 2 with blinkOn true, for teal.
            t->mode = juce::jmin (i, 2);
            t->blinkOn = i != 1;
            t->setBounds (x, yTakes, 72, 24);
            addAndMakeVisible (t);
            x += 78;
        }
        for (int i = 0; i < 2; ++i)
        {
            auto* s = switches.add (new ks::ChipSwitch());
            s->setToggleState (i == 1, juce::dontSendNotification);
            s->setBounds (x, yTakes, 34, 24);
            addAndMakeVisible (s);
            x += 36;
        }

        tabs.markedTab = 1;
        tabs.markColour = red;
        // Four take buttons of 78 and two switches of 36 have moved x from 20 to 404, so the tabs
        // start at 412.
        tabs.setBounds (x + 8, yTakes - 1, tabs.getIdealWidth(), 26);
        addAndMakeVisible (tabs);

        const int y2 = widgetsY + 64;
        x = 20;
        for (int i = 0; i < 3; ++i)
        {
            auto* c = chips.add (new ks::SpeedKeyChip());
            // The first chip keeps the state it was built with. State is set before the width is
            // asked for below, so the width is the one reported for the state shown.
            if (i == 1)
                c->setState (0.5, -2.25, false);
            if (i == 2)
                c->setState (0.8, 3.0, true);
            c->setBounds (x, y2, c->getIdealWidth(), 24);
            addAndMakeVisible (c);
            x += c->getIdealWidth() + 8;
        }
        const int y3 = widgetsY + 96;
        x = 20;
        // Captures x by reference, so each call places one button and moves the cursor for the
        // next: after the four 32 wide buttons the CLICK button starts at 20 + 4 * 38 = 172. The
        // icon comes by value so that it can be moved into the button.
        const auto addIconButton = [&] (juce::Path icon, const juce::String& text, bool stroked, int w, bool on, bool flat,
                                        bool enabled) {
            auto* b = iconButtons.add (new ks::IconButton (std::move (icon), text, stroked));
            b->flat = flat;
            b->setToggleState (on, juce::dontSendNotification);
            b->setEnabled (enabled);
            b->setBounds (x, y3, w, 26);
            addAndMakeVisible (b);
            x += w + 6;
        };
        addIconButton (ks::makePlayIcon(), {}, false, 32, false, false, true);
        addIconButton (ks::makeStopIcon(), {}, false, 32, false, false, true);
        addIconButton (ks::makeLoopIcon(), {}, true, 32, true, false, true);
        addIconButton (ks::makeToStartIcon(), {}, false, 32, false, false, false);
        addIconButton (ks::makeMetronomeIcon(), "CLICK", true, 76, false, false, true);
        addIconButton (ks::makeTuningForkIcon(), "TUNER", true, 76, true, false, true);
        addIconButton (ks::makeGearIcon(), {}, false, 32, false, true, true);
        addIconButton (ks::makeTipsIcon(), {}, false, 32, true, true, true);
        // An empty path gives a button with text alone.
        addIconButton ({}, "1/2", false, 32, false, false, true);

        // Meters and knobs.
        const float levels[] = { 0.0f, 0.01f, 0.1f, 0.3f, 0.6f, 1.0f };
        for (int i = 0; i < 6; ++i)
        {
            auto* m = meters.add (new ks::Meter());
            // The first and last meters, at 0 and 1, are the ones the test probes; the levels
            // between are there to be looked at.
            m->setLevel (levels[i], 0.0f);
            m->setBounds (20 + i * 14, metersY, 8, 110);
            addAndMakeVisible (m);
        }
        // The order matters to the test, which takes the last entry, the 72 pixel knob at full
        // value, as knobs[5]. With sizes plus gaps of 10 it starts at x = 494 and ends at 566,
        // left of the cards at 620.
        const struct
        {
            bool bipolar, scale;
            float value;
            int size;
        } knobSetups[] = { { false, false, 0.0f, 44 }, { false, false, 0.7f, 44 }, { true, false, -0.5f, 44 },
                          { false, true, 0.5f, 96 }, { true, true, 0.4f, 96 }, { false, false, 1.0f, 72 } };
        x = 120;
        for (const auto& k : knobSetups)
        {
            auto* knob = knobs.add (new ks::Knob (k.bipolar, k.scale));
            knob->setValue (k.value, false);
            knob->setBounds (x, metersY + 8, k.size, k.size);
            addAndMakeVisible (knob);
            x += k.size + 10;
        }
    }

    // A component paints before its children, so the surfaces filled here end up behind the
    // buttons and controls. The cell probes rely on that: cell (2, 0) is expected to show cream.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (ks::colourOf (windowBackground));
        // Light surfaces behind the styles meant for light cards, and behind the stock controls.
        g.setColour (ks::colourOf (cream));
        // The strip reaches 6 pixels left and right of the cells and 3 above and below. For row 2
        // that is y = 85 to 117 around buttons at 88 to 114.
        g.fillRect (gridX - 6, gridY + 2 * rowStep - 3, 5 * colStep + 4, rowStep);
        g.fillRect (gridX - 6, gridY + 5 * rowStep - 3, 5 * colStep + 4, rowStep);
        g.fillRoundedRectangle (580.0f, 20.0f, 170.0f, 184.0f, 8.0f);

        g.setFont (ks::makeFont (10.0f, true));
        for (int st = 0; st < 5; ++st)
        {
            g.setColour (ks::colourOf (dust));
            g.drawText (juce::String (states[st]).toUpperCase(), gridX + st * colStep, 6, cellW, 14, juce::Justification::centred);
        }
        // Uses the dust colour still set by the loop above.
        for (int s = 0; s < 6; ++s)
            g.drawText (styles[s], 8, gridY + s * rowStep, gridX - 14, cellH, juce::Justification::centredRight);

        // Every icon, filled and stroked.
        const auto icons = allIcons();
        for (int i = 0; i < (int) icons.size(); ++i)
        {
            // This is the filled row at y = 250; the stroked row reuses the same cell moved up to
            // y = 222. Icon 10 starts at x = 20 + 10 * 34 = 360, so its centre is at 369.
            const juce::Rectangle<float> cell (20.0f + (float) i * 34.0f, (float) iconsY + 28.0f, 18.0f, 18.0f);
            ks::drawIcon (g, icons[(size_t) i], cell, paper, 0.0f);
            ks::drawIcon (g, icons[(size_t) i], cell.withY ((float) iconsY), olive, 1.5f);
        }

        // Cards.
        juce::Rectangle<float> card (620.0f, 290.0f, 180.0f, 140.0f);
        // drawCard() also changes the rectangle it is given, cutting the header off, so it needs a
        // named variable and not a temporary. Here the header takes 290 to 322 and the body starts
        // at 322.
        const auto body = ks::drawCard (g, card, teal, "TUNER");
        g.setColour (ks::colourOf (ink));
        g.setFont (ks::makeFont (12.5f, false));
        g.drawText ("Card body", body.reduced (14.0f, 10.0f), juce::Justification::topLeft);
        // Only 20 high, less than the 32 of a header, so this one is drawn without any body.
        juce::Rectangle<float> small (810.0f, 290.0f, 90.0f, 20.0f);
        ks::drawCard (g, small, orange, "SHORT CARD");
        juce::Rectangle<float> wide (620.0f, 450.0f, 280.0f, 120.0f);
        ks::drawCard (g, wide, 0xff5a4f45, "A CARD WHOSE TITLE IS FAR TOO LONG TO FIT IN ITS HEADER");
    }

    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::TextEditor editor;
    juce::ComboBox combo;
    juce::Slider slider;
    MenuView menu;
    // The text holds bytes outside ASCII, which a juce::String must not be given as a plain
    // literal; CharPointer_UTF8 tells it how to read them.
    TooltipView tooltip { juce::String (juce::CharPointer_UTF8 ("Play or pause [Space] \xc2\xb7 back [Ctrl][\xe2\x86\x90]")) };
    TooltipView tooltip2 { "Snap to beats, hold [Alt] to move freely" };
    ks::CountBadge badge;
    juce::OwnedArray<ks::MuteButton> mutes;
    juce::OwnedArray<ks::LoadLamp> lamps;
    juce::OwnedArray<ks::TakeButton> takes;
    juce::OwnedArray<ks::ChipSwitch> switches;
    juce::OwnedArray<ks::SpeedKeyChip> chips;
    ks::TabSwitch tabs { { "SONG", "SET", "TAKES" } };
    juce::OwnedArray<ks::IconButton> iconButtons;
    juce::OwnedArray<ks::Meter> meters;
    juce::OwnedArray<ks::Knob> knobs;
};

class GalleryTest : public ks::test::LookTest
{
};

// One gallery is built and painted at both zooms. For each zoom the picture is written first and
// probed afterwards, so a failed probe still leaves a picture to look at.
TEST_F (GalleryTest, EveryWidgetAtZoomOneAndTwo)
{
    Gallery gallery;
    // A failure to create the folder is not checked here; it shows up when the stream below cannot
    // be opened.
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("look-gallery");
    folder.createDirectory();
    std::cout << "Gallery pictures in " << folder.getFullPathName() << std::endl;

    for (const auto zoom : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        // Paints into an image without needing a window or a display. At zoom 2 the 920 by 600
        // gallery becomes 1840 by 1200 pixels.
        const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, zoom);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (Gallery::width * zoom));

        const auto file = folder.getChildFile ("gallery-" + juce::String (zoom, 1) + ".png");
        // A juce::FileOutputStream appends to a file that exists, so an earlier run's picture
        // would otherwise stay at the front of the file.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

        // Probes are written in gallery coordinates and scaled here, so one list serves both
        // zooms: (82, 37) reads pixel (164, 74) at zoom 2.
        const auto at = [&] (float x, float y) { return juce::Point<int> (juce::roundToInt (x * zoom), juce::roundToInt (y * zoom)); };
        // The small default tolerance suits flat fills. Probes on thin strokes pass a wider one,
        // because smoothing mixes their colour with what lies behind.
        const auto probe = [&] (juce::Point<float> p, juce::Colour expected, int tolerance = 4) {
            const auto q = at (p.x, p.y);
            return ks::test::pixelNear (image, q.x, q.y, expected.getARGB(), tolerance);
        };
        const auto bg = ks::colourOf (windowBackground);
        // A point 4 pixels in from the left and halfway down the 26 high button, which is fill and
        // not text. Cell (0, 1) gives (182, 37).
        const auto cellAt = [&] (int s, int st) {
            return juce::Point<float> ((float) (gridX + st * colStep) + 4.0f, (float) (gridY + s * rowStep) + 13.0f);
        };
        // The middle 60 by 18 of a cell, 16 in from the sides and 4 from top and bottom, so that
        // marks counted there come from the text and not from the edges.
        const auto cellRect = [&] (int s, int st) {
            const auto r = juce::Rectangle<float> ((float) (gridX + st * colStep + 16), (float) (gridY + s * rowStep + 4),
                                                   (float) cellW - 32.0f, 18.0f);
            return juce::Rectangle<float> (r.getX() * zoom, r.getY() * zoom, r.getWidth() * zoom, r.getHeight() * zoom).toNearestInt();
        };

        // Styles: fills per state over the background, and text in each cell.
        EXPECT_TRUE (probe (cellAt (0, 0), ks::colourOf (chip)));
        EXPECT_TRUE (probe (cellAt (0, 1), juce::Colour (0xff4f4a45)));
        EXPECT_TRUE (probe (cellAt (0, 2), juce::Colour (0xff302c27)));
        EXPECT_TRUE (probe (cellAt (0, 3), ks::colourOf (teal)));
        // Translucent fills are compared after blending over the window background, as the image
        // holds just the result. An alpha of 102 out of 255 is 40 percent.
        EXPECT_TRUE (probe (cellAt (0, 4), bg.overlaidWith (ks::withAlphaByte (chip, 102))));
        EXPECT_TRUE (probe (cellAt (1, 0), ks::colourOf (orange)));
        EXPECT_TRUE (probe (cellAt (2, 0), ks::colourOf (cream)));
        EXPECT_TRUE (probe (cellAt (3, 0), bg.overlaidWith (ks::withAlphaByte (black, 0x33))));
        EXPECT_TRUE (probe (cellAt (4, 1), bg.overlaidWith (ks::withAlphaByte (ink, 0x0d))));
        EXPECT_TRUE (probe (cellAt (4, 3), ks::colourOf (teal)));
        EXPECT_TRUE (probe (cellAt (5, 3), ks::colourOf (olive)));
        for (int s = 0; s < 6; ++s)
            for (int st = 0; st < 5; ++st)
            {
                // Disabled text is half transparent: look for marks that differ from the fill instead.
                const auto textColour = ks::getButtonTextColour (styles[s], st == 3, false);
                const auto fillAt = at (cellAt (s, st).x, cellAt (s, st).y);
                // Only column 4 is compared with its own fill, read from the image itself. The
                // required count grows with zoom, 10 and then 20, while the area grows fourfold,
                // so the check is looser at zoom 2.
                const auto marks = st == 4 ? ks::test::countPixelsDiffering (image, cellRect (s, st), image.getPixelAt (fillAt.x, fillAt.y), 30)
                                           : ks::test::countPixelsNear (image, cellRect (s, st), textColour.getARGB(), 70);
                EXPECT_GT (marks, 10 * zoom) << styles[s] << " " << states[st];
            }

        // Icons: the filled stop, play and gear; the stroked cross.
        const auto filledY = (float) iconsY + 37.0f, strokedY = (float) iconsY + 9.0f;
        EXPECT_TRUE (probe ({ 20.0f + 10 * 34.0f + 9.0f, filledY }, ks::colourOf (paper)));
        EXPECT_TRUE (probe ({ 20.0f + 12 * 34.0f + 8.0f, filledY }, ks::colourOf (paper)));
        EXPECT_TRUE (probe ({ 20.0f + 0 * 34.0f + 9.0f, filledY }, bg)); // the gear's hole
        // The centre of the cross, where its two strokes meet.
        EXPECT_TRUE (probe ({ 20.0f + 8 * 34.0f + 9.0f, strokedY }, ks::colourOf (olive), 12));
        EXPECT_TRUE (probe ({ 20.0f + 10 * 34.0f + 9.0f, strokedY }, bg)); // a stroked stop is hollow

        // Cards: header, body, and the title's text.
        EXPECT_TRUE (probe ({ 780.0f, 306.0f }, ks::colourOf (teal)));
        EXPECT_TRUE (probe ({ 780.0f, 400.0f }, ks::colourOf (cream)));
        EXPECT_GT (ks::test::countPixelsNear (image, { at (634, 290), at (680, 322) }, paper), 20 * zoom);

        // Tooltip background and its key cap faces.
        EXPECT_TRUE (probe ({ 596.0f, 217.0f }, bg.overlaidWith (ks::withAlphaByte (inkDeep, 0xf7))));
        // Small widgets.
        EXPECT_TRUE (probe (gallery.mutes[1]->getBounds().getTopLeft().toFloat() + juce::Point<float> (3.0f, 10.0f), ks::colourOf (red)));
        EXPECT_TRUE (probe (gallery.takes[2]->getBounds().getTopLeft().toFloat() + juce::Point<float> (3.0f, 12.0f), ks::colourOf (teal)));
        EXPECT_TRUE (probe (gallery.chips[1]->getBounds().getTopLeft().toFloat() + juce::Point<float> (3.0f, 12.0f), ks::colourOf (paper)));
        // Tab bounds are relative to the switch, so they are shifted by its position to become
        // gallery coordinates.
        const auto tab0 = gallery.tabs.getTabBounds (0).translated (gallery.tabs.getX(), gallery.tabs.getY());
        EXPECT_TRUE (probe (tab0.getTopLeft().toFloat() + juce::Point<float> (2.0f, 11.0f), ks::colourOf (paper)));
        // Meters: the empty one and the full one.
        EXPECT_TRUE (probe ({ 24.0f, (float) metersY + 100.0f }, ks::colourOf (chip)));
        // The sixth meter starts at x = 90 and is 8 wide, so x = 94 is its middle. Full level must
        // show red near the top and teal near the bottom.
        EXPECT_TRUE (probe ({ 20.0f + 5 * 14 + 4.0f, (float) metersY + 5.0f }, ks::colourOf (red)));
        EXPECT_TRUE (probe ({ 20.0f + 5 * 14 + 4.0f, (float) metersY + 90.0f }, ks::colourOf (teal)));
        // The full knob's pointer, straight from the 135 degree end.
        const auto k = gallery.knobs[5]->getBounds().toFloat();
        // The knob's centre is (530, 474). Since 0.7071 is the cosine and sine of 45 degrees, the
        // point 14 pixels out, down and to the right, is about (539.9, 483.9).
        EXPECT_TRUE (probe ({ k.getCentreX() + 14.0f * 0.7071f, k.getCentreY() + 14.0f * 0.7071f }, ks::colourOf (paper), 40));
    }
}
} // namespace
