/*
 * Edits a speed factor and a pitch in semitones through buttons, preset chips and a cents slider.
 * Each control works out new values and hands them to setValues, which stores them, brings the
 * controls into line, asks for a repaint and, if told to, calls onChange. Pitch is a single number
 * that the panel splits for display into the nearest semitone and the remaining cents. The slider
 * thus depends on the very pitch it changes, and a semitone held for the length of a drag breaks
 * that circle.
 */
#include "ui/panels/SpeedKeyPanel.h"

#include "ui/look/Card.h"
#include "ui/look/Look.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::Colour paper (0xfff3ecdb), dust (0xffa59c8c);

// The key is kept within what the main screen accepts.
constexpr double pitchLimit = 12.5;
} // namespace

SpeedKeyPanel::SpeedKeyPanel (double initialSpeed, double initialPitch, double initialBpm)
    : speed (initialSpeed), pitch (initialPitch), songBpm (initialBpm)
{
    const juce::String left (juce::CharPointer_UTF8 ("\xe2\x97\x80")), right (juce::CharPointer_UTF8 ("\xe2\x96\xb6"));
    for (auto* b : { &slowerButton, &fasterButton, &keyDownButton, &keyUpButton })
    {
        setStyle (*b, "chip", 0, 13.0f, true);
        addAndMakeVisible (*b);
    }
    slowerButton.setButtonText (left);
    keyDownButton.setButtonText (left);
    fasterButton.setButtonText (right);
    keyUpButton.setButtonText (right);
    slowerButton.setTooltip ("Slower: 5 % (Alt: 1 %)");
    fasterButton.setTooltip ("Faster: 5 % (Alt: 1 %)");

    slowerButton.onClick = [this] { stepSpeed (-1); };
    fasterButton.onClick = [this] { stepSpeed (+1); };
    keyDownButton.onClick = [this] { stepKey (-1); };
    keyUpButton.onClick = [this] { stepKey (+1); };

    speedChips.onChange = [this] (int i) {
        // Tied by index alone to the chip labels and to chipSpeeds in setValues, so all three must
        // keep the same order and length.
        static constexpr double speeds[] = { 0.5, 0.75, 1.0, 1.25 };
        if (juce::isPositiveAndBelow (i, 4))
            setValues (speeds[i], pitch, true);
    };
    addAndMakeVisible (speedChips);

    centsSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    centsSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    centsSlider.setRange (-50.0, 50.0, 1.0);
    // The last argument makes an Alt-click return the slider to 0 as well.
    centsSlider.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    centsSlider.setColour (juce::Slider::trackColourId, juce::Colour (0xff5a5148));
    centsSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff3a352f));
    centsSlider.setColour (juce::Slider::thumbColourId, juce::Colour (0xfff3ecdb));
    centsSlider.setTooltip ("Fine tune: cents (double-click = 0)");
    centsSlider.onDragStart = [this] {
        centsDragging = true;
        dragSemitone = roundKey (pitch);
    };
    centsSlider.onDragEnd = [this] {
        centsDragging = false;
        // setValues left the thumb alone during the drag, so it is now put where the pitch reads.
        // A drag from semitone 3 released at +50 gives 3.5, which rounds to 4, and the thumb lands
        // on -50.
        centsSlider.setValue (std::round ((pitch - roundKey (pitch)) * 100.0), juce::dontSendNotification);
    };
    centsSlider.onValueChange = [this] { centsMoved(); };
    addAndMakeVisible (centsSlider);

    setStyle (resetButton, "chip", 0, 10.5f, true);
    resetButton.setButtonText ("RESET");
    resetButton.onClick = [this] { setValues (1.0, 0.0, true); };
    addAndMakeVisible (resetButton);

    // Brings the controls into line with the starting values without reporting them as a change.
    setValues (speed, pitch, false);
}

// Joins a semitone and the slider's cents: 3 and +25 give 3.25. Rounding the pitch afresh during a
// drag would make it run away: at +50 the pitch 3.5 rounds to 4, and the next event at +49 would
// give 4.49.
void SpeedKeyPanel::centsMoved()
{
    const auto semitone = centsDragging ? dragSemitone : roundKey (pitch);
    const auto next = juce::jlimit (-pitchLimit, pitchLimit, semitone + centsSlider.getValue() / 100.0);
    setValues (speed, next, true);
}

// Enforces no range: the step methods and centsMoved limit their values before they call, and
// other callers have to do the same.
void SpeedKeyPanel::setValues (double newSpeed, double newPitch, bool notify)
{
    speed = newSpeed;
    pitch = newPitch;

    // Stays -1 for a speed without a chip, such as 0.8. The tolerance below absorbs rounding error
    // in the speed.
    int chip = -1;
    static constexpr double chipSpeeds[] = { 0.5, 0.75, 1.0, 1.25 };
    for (int i = 0; i < 4 && chip < 0; ++i)
        if (std::abs (chipSpeeds[i] - speed) < 1e-4)
            chip = i;
    speedChips.setSelectedIndex (chip);

    // The thumb being dragged stays where the hand holds it; a move past +50 or -50 cents shows as the
    // next semitone in the texts only.
    if (! centsDragging)
        centsSlider.setValue (std::round ((pitch - roundKey (pitch)) * 100.0), juce::dontSendNotification);

    // The thresholds lie just inside 0.5 and 1.5, so a speed that misses its limit by rounding
    // error still disables the button.
    slowerButton.setEnabled (speed > 0.500001);
    fasterButton.setEnabled (speed < 1.499999);
    keyDownButton.setEnabled (roundKey (pitch) > -12);
    keyUpButton.setEnabled (roundKey (pitch) < 12);
    repaint();

    // Comes last, so the listener finds the values and controls already up to date.
    if (notify && onChange)
        onChange (speed, pitch);
}

void SpeedKeyPanel::stepSpeed (int direction)
{
    double next;
    // onClick passes no mouse event, so the Alt key is read from the current state.
    if (juce::ModifierKeys::currentModifiers.isAltDown())
        next = speed + direction * 0.01;
    else
    {
        // Steps go to the next multiple of 5 % and not by a fixed amount. From 0.93, q is 18.6:
        // slower gives 18 * 0.05 = 0.90 and faster gives 19 * 0.05 = 0.95.
        const auto q = speed / 0.05;
        // The small offset guards speeds already on a multiple. If 0.95 / 0.05 came out just under
        // 19, floor would give 18 and the step would end at 0.95 again.
        next = direction < 0 ? (std::ceil (q - 0.000001) - 1.0) * 0.05 : (std::floor (q + 0.000001) + 1.0) * 0.05;
    }
    // Rounding to whole percents keeps errors from building up over many steps.
    next = juce::jlimit (0.5, 1.5, std::round (next * 100.0) / 100.0);
    setValues (next, pitch, true);
}

void SpeedKeyPanel::stepKey (int direction)
{
    const auto n = roundKey (pitch);
    const auto target = direction < 0 ? std::max (n - 1.0, -12.0) : std::min (n + 1.0, 12.0);
    // Only the semitone changes and the cents survive: 3.2 stepped up is 3.2 - 3 + 4 = 4.2.
    setValues (speed, pitch - n + target, true);
}

// Names the nearest semitone only, so 0.4 still reads as the original key; describeCents gives the
// rest.
juce::String SpeedKeyPanel::describeKey (double p)
{
    const auto n = (int) roundKey (p);
    if (n == 0)
        return "original key";
    const juce::String direction = n > 0 ? "up" : "down";
    const auto size = std::abs (n);
    if (size == 1)
        return "a semitone " + direction;
    if (size == 2)
        return "a whole tone " + direction;
    return juce::String (size) + " semitones " + direction;
}

juce::String SpeedKeyPanel::describeCents (double p)
{
    const auto c = (int) std::round ((p - roundKey (p)) * 100.0);
    // A negative number brings its own sign, so only the plus is added. Pitch 2.63 lies below
    // semitone 3 and gives -37 ct.
    return (c > 0 ? "+" : "") + juce::String (c) + " ct";
}

juce::String SpeedKeyPanel::describeTempo (double bpm, double s)
{
    // Written as a negation so that a NaN tempo ends here too, along with zero and negative ones.
    if (! (bpm > 0.0))
        return "no tempo yet";
    return formatWholeBpm (bpm) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + formatWholeBpm (bpm * s) + " BPM";
}

void SpeedKeyPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    drawPopoverCard (g, w, h);

    g.setColour (paper);
    g.setFont (makeFont (11.0f, true, 0.14f));
    g.drawText ("SPEED & KEY", 16, 10, 200, 22, juce::Justification::centredLeft, true);

    g.setColour (dust);
    g.setFont (makeFont (10.0f, true, 0.14f));
    g.drawText ("SPEED", 16, 40, 200, 16, juce::Justification::centredLeft, true);
    g.drawText ("KEY", 16, 146, 200, 16, juce::Justification::centredLeft, true);
    g.drawText ("FINE", 16, 226, 50, 16, juce::Justification::centredLeft, true);

    // The values are centred between their buttons, so their place follows the bounds set in
    // resized().
    const auto speedX = slowerButton.getRight(), speedW = fasterButton.getX() - speedX;
    g.setColour (paper);
    g.setFont (makeFont (18.0f, true));
    g.drawText (juce::String ((long long) std::nearbyint (speed * 100.0)) + " %", speedX, 58, speedW, 22,
                juce::Justification::centred, true);
    g.setColour (dust);
    g.setFont (makeFont (11.0f, false));
    g.drawText (describeTempo (songBpm, speed), speedX, 78, speedW, 16, juce::Justification::centred, true);

    const auto keyX = keyDownButton.getRight(), keyW = keyUpButton.getX() - keyX;
    g.setColour (paper);
    g.setFont (makeFont (18.0f, true));
    // Shows the rounded semitone alone: 2.63 appears as 3 here, with -37 ct beside the slider.
    g.drawText (SpeedKeyChip::formatKeyShift (roundKey (pitch)), keyX, 164, keyW, 22, juce::Justification::centred, true);
    g.setColour (dust);
    g.setFont (makeFont (11.0f, false));
    g.drawText (describeKey (pitch), keyX, 184, keyW, 16, juce::Justification::centred, true);
    g.drawText (describeCents (pitch), w - 66, 222, 50, 24, juce::Justification::centredRight, true);

    // Wraps to at most two lines, and the scale of 1.0 forbids squeezing the letters to fit.
    g.drawFittedText ("Kestrolin prepares the song in a moment. Count-in, loop and bars follow the new tempo.",
                      juce::Rectangle<int> (16, 254, w - 32, 34), juce::Justification::topLeft, 2, 1.0f);
}

// The headings in paint use fixed heights that match these rows, so a row moved here has to move
// there too. The right-hand step buttons stay at x 200, while the reset button, chips and slider
// follow the width.
void SpeedKeyPanel::resized()
{
    const auto w = getWidth();
    resetButton.setBounds (w - 80, 10, 64, 22);
    slowerButton.setBounds (16, 60, 34, 34);
    fasterButton.setBounds (200, 60, 34, 34);
    speedChips.setBounds (16, 102, w - 32, 26);
    keyDownButton.setBounds (16, 166, 34, 34);
    keyUpButton.setBounds (200, 166, 34, 34);
    // Ends at w - 70, which leaves 4 px before the cents text that paint starts at w - 66.
    centsSlider.setBounds (68, 222, w - 138, 24);
}
} // namespace ks
