// Pictures of the dialogs, the overlay and every slot card state at zoom 1.25 and 2, written under the
// build tree for a person to look at, and checked by a few probes.

#include "LookTestSupport.h"

#include "ui/look/Colours.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/NameDialog.h"
#include "ui/look/Overlay.h"
#include "ui/look/Palette.h"
#include "ui/look/SaveDialog.h"
#include "ui/look/SlotCard.h"
#include "ui/look/TimeText.h"

#include <iostream>

namespace
{
using namespace ks::Palette;

// The overlay's dim is checked by one exact colour, so what lies under it has to be known: white
// all over.
struct WhiteHost : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
};

// The length and the song's length are all that the pages differ in here. noSong passes -1 and 0
// and is given the plain height; the two pages with a take of 83.6 are laid out in heightWithTake.
ks::SaveDialog::TakeInfo takeInfo (double length, double song)
{
    ks::SaveDialog::TakeInfo t;
    t.takeLength = length;
    t.songLength = song;
    t.exportKind = 1;
    return t;
}

// A default state is an empty card, as the first two of the gallery are, so empty has to be
// cleared for the name, maker and badge to show.
ks::SlotCardState runningCard (const juce::String& name, const juce::String& maker, const juce::String& badge)
{
    ks::SlotCardState s;
    s.empty = false;
    s.name = name;
    s.maker = maker;
    s.badge = badge;
    return s;
}

// Everything is a child of one component, so a single snapshot holds the whole picture. The
// members are public because the test maps its probe points from each child's own coordinates.
class DialogGallery : public juce::Component
{
public:
    // A step of 142 leaves 10 px between cards of 132. The tenth card starts at 20 + 9 * 142 =
    // 1298 and ends at 1430, just inside the width; one more would fall outside the picture.
    static constexpr int width = 1440, height = 1080, cardsY = 860, cardW = 132, cardH = 186, cardStep = 142;

    // The name dialog starts with "Riff", the one name its check reports as taken, so its button
    // must already read REPLACE instead of SAVE. The test asserts that before it draws anything.
    DialogGallery()
        : message ("REPLACE PLUGIN", "Slot 2 holds Tovarin. Replace it with Velvet Drive? Its settings are lost.",
                   { "CANCEL", "REPLACE" }),
          name ("SAVE SOUND", "Riff", "Saved with its plugins and their settings; a sound of that name is replaced.", "SAVE",
                [] (const juce::String& n) { return n == "Riff"; }),
          noSong ("New project", true, {}, takeInfo (-1.0, 0.0), false, {}),
          takeProject ("Sunday rehearsal", true, juce::String (juce::CharPointer_UTF8 ("Intro Riff.wav, loop 0:12 \xe2\x80\x93 0:34, 120 BPM, count-in 1 bar")),
                       takeInfo (83.6, 200.0), false, {}),
          takePage ("Sunday rehearsal", true, "Intro Riff.wav, count-in off", takeInfo (83.6, 200.0), true, {})
    {
        setSize (width, height);
        message.setBounds (20, 20, 420, 190);
        addAndMakeVisible (message);
        name.setBounds (470, 20, 460, 190);
        addAndMakeVisible (name);
        noSong.setBounds (20, 240, ks::SaveDialog::width, ks::SaveDialog::height);
        addAndMakeVisible (noSong);
        takeProject.setBounds (580, 240, ks::SaveDialog::width, ks::SaveDialog::heightWithTake);
        addAndMakeVisible (takeProject);
        takePage.setBounds (20, 540, ks::SaveDialog::width, ks::SaveDialog::heightWithTake);
        addAndMakeVisible (takePage);

        host.setBounds (580, 560, 320, 220);
        addAndMakeVisible (host);
        auto content = std::make_unique<ks::DialogPanel> ("NOTICE");
        // These bounds are relative to the overlay, which covers the host. The card spans 80 ...
        // 240 by 60 ... 160 there, and the test's probes at (10, 10) and (160, 140) rely on it.
        content->setBounds (80, 60, 160, 100);
        overlay = std::make_unique<ks::Overlay> (std::move (content), true, false);
        host.addAndMakeVisible (*overlay);

        auto pedals = runningCard ("Fennock", "Velkaron", "BUILT-IN" + ks::kDotSeparator + "ST");
        pedals.hasPrograms = true;
        pedals.programName = "Edge of Breakup";
        pedals.pedalNames = { "COMP", "DRIVE", "MOD", "DELAY" };
        // Bits 1 and 2 are set, so the two middle pedals are on and the outer two off. The test
        // looks for the lamp in the second cell.
        pedals.pedalMask = 0b0110;
        // Copied before the flag is set, so the two cards differ in the bypass alone.
        auto bypassedPedals = pedals;
        bypassedPedals.bypassed = true;

        auto preset = runningCard ("Tovarin", "Velkaron", "BUILT-IN" + ks::kDotSeparator + "M" + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + "S");
        preset.hasPrograms = true;
        preset.programName = "Clean Crunch";
        auto twoLines = runningCard ("Velvet Overdrive Deluxe Plus", "Ferrous Audio Works", "VST3" + ks::kDotSeparator + "MONO");

        // Filled in by hand and not by runningCard, because this card has just a name, with
        // neither maker nor badge.
        ks::SlotCardState loading;
        loading.empty = false;
        loading.loading = true;
        loading.name = "Tovarin";
        auto notInstalled = runningCard ("Plate Reverb Pro", "Ferrous Audio Works", "VST3" + ks::kDotSeparator + "ST");
        notInstalled.notInstalled = true;
        auto couldNotLoad = runningCard ("Plate Reverb Pro", "Ferrous Audio Works", "VST3" + ks::kDotSeparator + "ST");
        couldNotLoad.errorText = "The plugin could not be loaded: its file is damaged.";
        auto pluginError = runningCard ("Velvet Drive", "Ferrous Audio Works", "VST3" + ks::kDotSeparator + "ST");
        pluginError.pluginError = true;
        pluginError.bypassed = true;
        pluginError.errorText = "Plugin error while processing audio. Bypassed. Click the name to reload it.";

        // The test finds cards by their place in this list: 0 and 1 are the empty ones, 3 is the
        // preset and 5 the pedals. A state added before those moves the probes onto other cards.
        const ks::SlotCardState states[] = { {}, {}, loading, preset, twoLines, pedals, bypassedPedals, notInstalled, couldNotLoad, pluginError };
        for (int i = 0; i < (int) std::size (states); ++i)
        {
            // The array owns the cards, and the parent only shows them. The slot index wraps to
            // stay within 0 ... 3, so the ten cards reuse four slots.
            auto* card = cards.add (new ks::SlotCard (i % 4));
            card->setBounds (20 + i * cardStep, cardsY, cardW, cardH);
            card->setSlot (states[i]);
            addAndMakeVisible (card);
        }
        // The drag mark belongs to the card and not to its state, so it is set apart from setSlot.
        cards[1]->dragOver = true; // the hot empty card, as while a card is dragged over it
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (ks::colourOf (windowBackground));
        // The cards stand on the input card's cream, as on the main screen.
        g.setColour (ks::colourOf (cream));
        // The band runs from 840 to 1066, 20 px beyond the cards above and below, and ends within
        // the height of 1080.
        g.fillRect (0, cardsY - 20, width, cardH + 40);
    }

    ks::MessageDialog message;
    ks::NameDialog name;
    ks::SaveDialog noSong, takeProject, takePage;
    WhiteHost host;
    std::unique_ptr<ks::Overlay> overlay;
    juce::OwnedArray<ks::SlotCard> cards;
};

class DialogGalleryTest : public ks::test::LookTest
{
};

TEST_F (DialogGalleryTest, DialogsOverlayAndSlotCardsAtZoomOneQuarterAndTwo)
{
    DialogGallery gallery;
    ASSERT_EQ (gallery.name.okButton.getButtonText(), "REPLACE");
    const auto folder = juce::File (KS_BINARY_DIR).getChildFile ("look-gallery");
    folder.createDirectory();
    std::cout << "Dialog pictures in " << folder.getFullPathName() << std::endl;

    // The picture measures 1800 x 1350 pixels at zoom 1.25 and 2880 x 2160 at zoom 2.
    for (const auto zoom : { 1.25f, 2.0f })
    {
        SCOPED_TRACE (zoom);
        const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, zoom);
        const auto file = folder.getChildFile ("dialogs-" + juce::String (zoom, 2) + ".png");
        // A JUCE file stream appends to a file that exists, so without this a second run would
        // write its picture behind the old one.
        file.deleteFile();
        {
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        }

        // Takes a point in the child's own coordinates, so the probes hold at both zooms. For
        // example (400, 20) in the message dialog is (420, 40) in the gallery, and pixel (525, 50)
        // at zoom 1.25.
        const auto probe = [&] (juce::Component& c, float x, float y, std::uint32_t expected, int tolerance = 4) {
            const auto p = gallery.getLocalPoint (&c, juce::Point<float> (x, y)) * zoom;
            return ks::test::pixelNear (image, (int) p.x, (int) p.y, expected, tolerance);
        };

        // Each dialog's dark header right of its title, and its cream body below the message.
        EXPECT_TRUE (probe (gallery.message, 400.0f, 20.0f, inkDeep));
        EXPECT_TRUE (probe (gallery.message, 210.0f, 130.0f, cream));
        EXPECT_TRUE (probe (gallery.name, 440.0f, 20.0f, inkDeep));
        EXPECT_TRUE (probe (gallery.noSong, 520.0f, 20.0f, inkDeep));
        EXPECT_TRUE (probe (gallery.noSong, 30.0f, 250.0f, cream));
        EXPECT_TRUE (probe (gallery.takePage, 520.0f, 20.0f, inkDeep));
        // The overlay's dim over the white host, and the card it holds.
        EXPECT_TRUE (probe (gallery.host, 10.0f, 10.0f, 0xff6d6c6b, 2));
        EXPECT_TRUE (probe (gallery.host, 160.0f, 140.0f, cream));
        // An on pedal's lamp at its centre, and the running cards' bypass dots.
        const auto& pedals = *gallery.cards[5];
        const auto cell = pedals.getPedalCellWidth();
        // One and a half cells past the row's left edge at 10 is the middle of the second cell,
        // whose pedal is on.
        EXPECT_TRUE (probe (*gallery.cards[5], 10.0f + 1.5f * cell, 80.0f, ks::SlotCard::lampColour, 4));
        const auto& bypass = gallery.cards[3]->bypassButton;
        const auto tw = std::ceil (ks::SlotCard::BypassButton::labelFont().getStringWidthFloat ("ON"));
        // The dot and its text form a group of tw + 14 px centred in the button, with the dot's
        // centre 4 px into it. For a button 60 px wide and a text of 16: 29.5 + 0.5 - 15 + 4 = 19.
        const auto dotX = (float) (bypass.getWidth() - 1) * 0.5f + 0.5f - (tw + 14.0f) * 0.5f + 4.0f;
        EXPECT_TRUE (probe (gallery.cards[3]->bypassButton, dotX, (float) bypass.getHeight() * 0.5f, 0xffd64a2a, 4));
        // The empty cards: cream inside, the hot one washed in orange.
        EXPECT_TRUE (probe (*gallery.cards[0], 66.0f, 150.0f, cream));
        // The expected colour is mixed here from the palette, orange at an alpha of 15 of 255 over
        // cream, so it follows a change of either colour.
        EXPECT_TRUE (probe (*gallery.cards[1], 66.0f, 150.0f, ks::colourOf (cream).overlaidWith (ks::withAlphaByte (orange, 0x0f)).getARGB()));
    }
}
} // namespace
