// Time of one full repaint of a 920 x 552 screen made of the look's widgets, at zoom 1.0, 1.25 and 2.0,
// painted by the framework's software renderer as the main window does.

#include "support/Screens.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/Card.h"
#include "ui/look/ChipSwitch.h"
#include "ui/look/Colours.h"
#include "ui/look/CountBadge.h"
#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"
#include "ui/look/Knob.h"
#include "ui/look/LoadLamp.h"
#include "ui/look/Look.h"
#include "ui/look/Meter.h"
#include "ui/look/MuteButton.h"
#include "ui/look/Palette.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/Style.h"
#include "ui/look/TabSwitch.h"
#include "ui/look/TakeButton.h"

#include <algorithm>
#include <vector>

namespace
{
using namespace ks::Palette;

// A screen laid out like the main window: header, waveform card, four slot cards, a practice card,
// transport, meters and knobs.
class Screen : public juce::Component
{
public:
    // The constructor places every child at fixed pixel positions for a 920 x 552 window and
    // paint() draws the backdrop with the same numbers, so a change to a card's position has to be
    // made in both.
    Screen()
    {
        setSize (920, 552);
        int x = 14;
        for (const auto* name : { "FILE", "PROJECT", "INPUT 1", "OUTPUT 1-2" })
        {
            auto* b = add (new juce::TextButton (name));
            ks::setStyle (*b, "pick");
            b->setBounds (x, 10, 86, 26);
            // Each button is 86 wide with a gap of 6. After four of them x is 14 + 4 * 92 = 382,
            // and the tabs start 10 further on, at 392.
            x += 92;
        }
        tabs.setBounds (x + 10, 10, tabs.getIdealWidth(), 26);
        addAndMakeVisible (tabs);
        speedKey.setState (0.85, -1.5, false);
        speedKey.setBounds (560, 10, speedKey.getIdealWidth(), 26);
        addAndMakeVisible (speedKey);
        take.mode = 2;
        take.setBounds (750, 10, 76, 26);
        addAndMakeVisible (take);
        lamp.setBounds (836, 10, lamp.getIdealWidth(), 26);
        addAndMakeVisible (lamp);

        for (int i = 0; i < 4; ++i)
        {
            // This is the left edge of card i, the same 14 + i * 178 that paint() uses for the
            // card's rectangle. Card 2 starts at 370, so its OPEN button lands at 382.
            const auto cx = 14 + i * 178;
            auto* open = add (new juce::TextButton ("OPEN"));
            ks::setStyle (*open, "accent", orange);
            open->setBounds (cx + 12, 330, 70, 24);
            auto* preset = add (new juce::TextButton ("Clean Crunch"));
            ks::setStyle (*preset, "outline", 0, 11.5f, false);
            preset->setBounds (cx + 88, 330, 76, 24);
            auto* bypass = adds (new ks::ChipSwitch());
            // Cards 0 and 2 are on and cards 1 and 3 off, so both looks of the switch are part of
            // the measured paint. No notification is needed, as the state is only for show.
            bypass->setToggleState (i % 2 == 0, juce::dontSendNotification);
            bypass->setBounds (cx + 130, 266, 34, 20);
        }

        int tx = 14;
        // The flag paired with each icon is handed to IconButton as its last argument: the first
        // three icons pass false, the last three true.
        for (auto [icon, stroked] : { std::pair { ks::makeToStartIcon(), false }, std::pair { ks::makePlayIcon(), false },
                                      std::pair { ks::makeStopIcon(), false }, std::pair { ks::makeLoopIcon(), true },
                                      std::pair { ks::makeMetronomeIcon(), true }, std::pair { ks::makeTuningForkIcon(), true } })
        {
            auto* b = adds (new ks::IconButton (icon, {}, stroked));
            b->setBounds (tx, 506, 36, 30);
            tx += 42;
        }
        // Six buttons at a step of 42 leave tx at 14 + 252 = 266, which puts the mute button at
        // 276 and the badge at 306.
        mute.setBounds (tx + 10, 510, 22, 20);
        addAndMakeVisible (mute);
        badge.setBounds (tx + 40, 506, 16, 16);
        addAndMakeVisible (badge);

        for (int i = 0; i < 4; ++i)
        {
            auto* m = meters.add (new ks::Meter());
            // The four meters stand at 0.2, 0.4, 0.6 and 0.8, so the paint covers different fill
            // heights.
            m->setLevel (0.2f + 0.2f * (float) i, 0.0f);
            m->setBounds (748 + i * 12, 380, 8, 150);
            addAndMakeVisible (m);
        }
        for (int i = 0; i < 2; ++i)
        {
            auto* k = knobs.add (new ks::Knob (i == 0, true));
            k->setValue (0.3f, false);
            // Both knobs share one column at x 800, clear of the last meter, which ends at 792.
            // The second starts at 452 and ends at 532, inside the 552 high screen.
            k->setBounds (800 + 0 * i, 370 + i * 82, 80, 80);
            addAndMakeVisible (k);
        }
        for (int i = 0; i < 3; ++i)
        {
            auto* t = toggles.add (new juce::ToggleButton (i == 0 ? "Count-in" : i == 1 ? "Click" : "Return on stop"));
            t->setToggleState (i != 1, juce::dontSendNotification);
            t->setBounds (400, 400 + i * 26, 150, 22);
            addAndMakeVisible (t);
        }
        // Item ids count up from 1 because a combo box keeps 0 for "nothing selected". Id 1 below
        // is therefore "4/4".
        combo.addItemList ({ "4/4", "3/4", "6/8" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        combo.setBounds (560, 400, 150, 26);
        addAndMakeVisible (combo);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setValue (0.4, juce::dontSendNotification);
        slider.setRange (0.0, 1.0);
        slider.setBounds (560, 440, 150, 20);
        addAndMakeVisible (slider);
    }

    void paint (juce::Graphics& g) override
    {
        // The parent paints before its children, so all drawn here lies beneath the widgets placed
        // by the constructor.
        g.fillAll (ks::colourOf (windowBackground));
        g.setColour (ks::colourOf (inkDeep));
        g.fillRect (0, 0, 920, 46);

        juce::Rectangle<float> wave (14.0f, 58.0f, 892.0f, 180.0f);
        // The title holds a middle dot as the two UTF-8 bytes c2 b7, hence the explicit
        // CharPointer_UTF8: a plain char literal given to juce::String is expected to be ASCII.
        // The returned body rectangle is where the waveform goes.
        const auto body = ks::drawCard (g, wave, 0xff5a4f45, juce::String (juce::CharPointer_UTF8 ("SONG  \xc2\xb7  Sunday rehearsal")));
        g.setColour (ks::colourOf (khaki));
        for (int i = 0; i < 400; ++i)
        {
            const auto x = body.getX() + 10.0f + (float) i * 2.2f;
            // Half the bar's height swings between 20 and 60, so bars are 40 to 120 high around
            // the centre line. With 400 bars 2.2 apart, the last one starts 887.8 to the right of
            // the body's left edge.
            const auto a = 20.0f + 40.0f * std::abs (std::sin ((float) i * 0.13f));
            g.fillRect (x, body.getCentreY() - a, 1.4f, 2.0f * a);
        }
        for (int i = 0; i < 4; ++i)
        {
            // Cards are 168 wide at a step of 178, which leaves gaps of 10. The last one ends at
            // 716, before the meters at 748.
            juce::Rectangle<float> card (14.0f + (float) i * 178.0f, 250.0f, 168.0f, 114.0f);
            const auto b = ks::drawCard (g, card, i == 0 ? teal : chip, juce::String (i + 1) + "  AMP");
            g.setColour (ks::colourOf (ink));
            g.setFont (ks::makeFont (12.5f, true));
            g.drawText ("Tovarin", b.reduced (12.0f, 6.0f), juce::Justification::topLeft);
        }
        juce::Rectangle<float> practice (386.0f, 376.0f, 340.0f, 118.0f);
        ks::drawCard (g, practice, olive, "PRACTICE");
    }

private:
    // Takes ownership of a new text button and shows it. The typed pointer comes back so that the
    // caller can go on to style and place it.
    template <typename T>
    T* add (T* b)
    {
        buttons.add (b);
        addAndMakeVisible (b);
        return b;
    }
    // Does the same as add() for widgets of other types, which are kept as plain components but
    // returned with their own type.
    template <typename T>
    T* adds (T* b)
    {
        others.add (b);
        addAndMakeVisible (b);
        return b;
    }

    // addAndMakeVisible() does not take ownership of a child, so these arrays are what deletes the
    // widgets made with new.
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::Component> others;
    ks::TabSwitch tabs { { "SONG", "SET" } };
    ks::SpeedKeyChip speedKey;
    ks::TakeButton take;
    ks::LoadLamp lamp;
    ks::MuteButton mute;
    ks::CountBadge badge;
    juce::OwnedArray<ks::Meter> meters;
    juce::OwnedArray<ks::Knob> knobs;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::ComboBox combo;
    juce::Slider slider;
};

// Turns the median from seconds into milliseconds: 0.0042 s is reported as 4.2.
double millisecondsPerRepaint (Screen& screen, float zoom)
{
    return ks::bench::medianPaintSeconds (screen, zoom, 60) * 1000.0;
}
} // namespace

// With a file name as argument, also writes the screen at zoom 2.0 as a PNG, to look at.
int main (int argc, char** argv)
{
    // JUCE's GUI has to be initialised before the first component is made and shut down after the
    // last is gone, so this object comes first.
    juce::ScopedJuceInitialiser_GUI juce;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    {
        // The inner scope destroys the screen and its widgets while the look is still alive and
        // still the default.
        Screen screen;
        // The zoom is written with two decimals, so the figures end in zoom1.00, zoom1.25 and
        // zoom2.00. One screen serves all three.
        for (const auto zoom : { 1.0f, 1.25f, 2.0f })
            ks::bench::figure ("look_full_repaint_zoom" + juce::String (zoom, 2).toStdString(),
                               millisecondsPerRepaint (screen, zoom), "ms");
        if (argc > 1)
        {
            // Scale 2.0 makes the picture 1840 x 1104 pixels. It is taken after the measurements
            // and so does not add to them.
            const auto image = screen.createComponentSnapshot (screen.getLocalBounds(), true, 2.0f);
            juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1]))));
            // A FileOutputStream opens an existing file at its end, so without this a second run
            // would append its PNG to the old one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    // The default must stop pointing at the look before it is destroyed at the end of main.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
