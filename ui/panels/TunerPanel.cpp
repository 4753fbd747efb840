/*
 * Listens to the instrument on a timer and turns what it hears into a note, a string and a
 * deviation in cents. A tick copies the newest samples, estimates a pitch, matches it against the
 * chosen tuning and then compares the shown state before and after, so that only the rows that
 * differ are repainted. The user's choices go through setReference, setTuning and muteClicked,
 * which store the new value before they report it through a callback. The ticks and these methods
 * share the reading, the reference, the tuning row and the held string, all on JUCE's message
 * thread.
 */
#include "ui/panels/TunerPanel.h"

#include "ui/look/Icons.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
// A damaged settings file can hand over NaN or an infinity, which a clamp lets through.
double clampReference (double hz)
{
    // For example, 451 becomes 450 and NaN becomes 440.
    return std::isfinite (hz) ? juce::jlimit (430.0, 450.0, hz) : 440.0;
}

int clampTuning (int index)
{
    // The table must hold at least one tuning: an empty one would give an upper limit of -1, below
    // the lower limit. The result indexes the table without a further check.
    return juce::jlimit (0, (int) getTunings().size() - 1, index);
}
} // namespace

//==============================================================================
void TunerPanel::TuningBox::mouseDown (const juce::MouseEvent&)
{
    if (owner != nullptr)
        owner->showTuningMenu();
}

void TunerPanel::TuningBox::mouseEnter (const juce::MouseEvent&) { repaint(); }
void TunerPanel::TuningBox::mouseExit (const juce::MouseEvent&) { repaint(); }

//==============================================================================
TunerPanel::TunerPanel (AudioEngine& engineToUse, double referenceHz, bool muted, int index)
    : engine (&engineToUse), closeButton (makeCrossIcon(), {}, true)
{
    // The fields are set directly because the setters would also repaint and call the change
    // callbacks.
    reference = clampReference (referenceHz);
    tuningIndex = clampTuning (index);
    lockedString = -1;

    tuningBox.owner = this;
    tuningBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);
    addAndMakeVisible (tuningBox);
    readingArea.owner = this;
    addAndMakeVisible (readingArea);

    muteSwitch.onColour = 0xffa8442a;
    muteSwitch.setToggleState (muted, juce::dontSendNotification);
    muteSwitch.onClick = [this] { muteClicked(); };
    addAndMakeVisible (muteSwitch);

    for (auto* b : { &referenceDownButton, &referenceUpButton })
    {
        setStyle (*b, "chip", 0, 9.0f, true);
        addAndMakeVisible (*b);
    }
    referenceDownButton.onClick = [this] { setReference (reference - 1.0); };
    referenceUpButton.onClick = [this] { setReference (reference + 1.0); };

    // The main screen switches the tuner tap on only after this, so nothing writes while the ring empties.
    engine->setTunerMute (muted);
    engine->tunerInput.clear();

    // A tick comes about every 33 ms but reads 100 ms of sound, so neighbouring windows overlap by
    // roughly two thirds.
    startTimer (33);
}

TunerPanel::~TunerPanel()
{
    // Ticks must end before the members they use are destroyed.
    stopTimer();
}

double TunerPanel::nowMs() const
{
    return juce::Time::getMillisecondCounterHiRes();
}

void TunerPanel::setReference (double hz)
{
    // The callback gets the clamped value, and it runs even when the limit leaves the reference
    // unchanged. The cents on show stay as they are until a tick measures against the new
    // reference.
    reference = clampReference (hz);
    if (onReferenceChanged)
        onReferenceChanged (reference);
    repaint();
}

void TunerPanel::setTuning (int index)
{
    tuningIndex = clampTuning (index);
    // The held string is an index into the old tuning, so it can't carry over. Clearing the
    // reading also keeps the next measurement from being blended with the old one.
    lockedString = -1;
    reading.valid = false;
    if (onTuningChanged)
        onTuningChanged (juce::String (getTunings()[(size_t) tuningIndex].id));
    repaint();
}

void TunerPanel::muteClicked()
{
    // The switch does not toggle itself: the panel decides and tells the engine.
    const auto muted = ! muteSwitch.getToggleState();
    muteSwitch.setToggleState (muted, juce::dontSendNotification);
    engine->setTunerMute (muted);
    if (onMuteChanged)
        onMuteChanged (muted);
    repaint();
}

void TunerPanel::resized()
{
    const auto w = getWidth();
    muteSwitch.setBounds (w - 50, 9, 34, 22);
    closeButton.setBounds (12, 8, 28, 24);
    tuningBox.setBounds (120, 8, 200, 24);
    // Inside the card's frame, between the top row and the divider above the bottom row.
    readingArea.setBounds (3, 33, juce::jmax (0, w - 6), 219);
    referenceDownButton.setBounds (44, 262, 22, 20);
    referenceUpButton.setBounds (118, 262, 22, 20);
}

//==============================================================================
void TunerPanel::timerCallback()
{
    const auto rate = engine->sampleRate.load();
    // At 48000 Hz this is 4800 samples. A rate of 0 gives 0, and the tick then only lets the
    // current reading expire.
    const auto n = (int) (rate * 0.1);
    engine->tunerInput.readLatest (samples, n);
    const auto now = nowMs();
    // Must be taken before the reading changes below, or there would be nothing to compare with.
    const auto before = getShown();

    if (n > 0 && (int) samples.size() >= n)
    {
        const auto estimate = detectPitch (samples.data(), n, rate, 27.0, 1400.0);
        if (estimate.frequency > 0.0 && estimate.confidence > 0.8)
        {
            auto m = matchTuningNote (getTunings()[(size_t) tuningIndex], estimate.frequency, reference, lockedString);
            // While one note is held the needle moves 40 % of the way to each new measurement.
            if (reading.valid && m.note == reading.note)
                m.cents = 0.6 * reading.cents + 0.4 * m.cents;
            reading = m;
            // Fed back into the next match. Expiry of the reading leaves it set; setTuning resets
            // it.
            lockedString = m.stringIndex;
            holdUntilMs = now + 700.0;
        }
    }

    // Each accepted pitch renews the 700 ms, so short dropouts don't blank the display.
    if (now > holdUntilMs && reading.valid)
        reading.valid = false;

    repaintChanged (before, getShown());
}

TunerPanel::Shown TunerPanel::getShown() const
{
    // Expiry clears only the valid flag, so the old note and cents are still stored. Returning the
    // defaults makes two empty states compare equal, and silence repaints nothing.
    if (! reading.valid)
        return {};
    return { true, reading.note, reading.stringIndex, reading.cents, getInfoText() };
}

void TunerPanel::repaintChanged (const Shown& before, const Shown& after)
{
    if (before == after)
        return;

    const auto inTune = [] (const Shown& s) { return s.valid && std::abs (s.cents) <= 2.0; };
    // Going from 2.4 to 1.9 cents crosses the limit, so the note and string rows are redrawn
    // although neither the note nor the string changed.
    const auto tuneChanged = inTune (before) != inTune (after);
    const auto w = getWidth();
    const auto repaintRows = [&] (int y, int h) {
        // Rows are given in the panel's coordinates and shifted into the reading area's own: with
        // its top at 33, row 104 becomes 71. What falls outside the area is clipped.
        readingArea.repaint (juce::Rectangle<int> (0, y, w, h).translated (-readingArea.getX(), -readingArea.getY()));
    };

    if (before.valid != after.valid || before.note != after.note || tuneChanged)
        repaintRows (30, 78);
    if (before.valid != after.valid || before.cents != after.cents)
        repaintRows (104, 78);
    if (before.info != after.info)
        repaintRows (186, 18);
    if (before.valid != after.valid || before.stringIndex != after.stringIndex || tuneChanged)
        repaintRows (212, 30);
}

//==============================================================================
juce::PopupMenu TunerPanel::makeTuningMenu() const
{
    const auto& table = getTunings();
    juce::PopupMenu menu;
    // Item ids are the table row plus one, because JUCE reports 0 when a menu is dismissed. Row 0
    // is the chromatic entry, so the groups start at row 1.
    menu.addItem (1, "Chromatic", true, tuningIndex == 0);
    menu.addSeparator();

    for (size_t row = 1; row < table.size();)
    {
        const auto& group = table[row].group;
        juce::PopupMenu sub;
        bool ticked = false;
        // Neighbouring rows of one group share a submenu, so a group's rows must stand together in
        // the table or it would appear twice. This loop advances the outer loop's row, and its
        // first pass always matches.
        for (; row < table.size() && table[row].group == group; ++row)
        {
            juce::PopupMenu::Item item (juce::String (table[row].name));
            item.itemID = (int) row + 1;
            item.isTicked = (int) row == tuningIndex;
            item.shortcutKeyDescription = table[row].getNotesText();
            ticked = ticked || item.isTicked;
            sub.addItem (std::move (item));
        }
        if (group == "Bass 4")
            menu.addSeparator();
        // Passing the tick on marks the group that holds the current tuning.
        menu.addSubMenu (juce::String (group), sub, true, nullptr, ticked);
    }
    return menu;
}

void TunerPanel::showTuningMenu()
{
    makeTuningMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tuningBox),
                        [safe = juce::Component::SafePointer<TunerPanel> (this)] (int id) { tuningMenuResult (safe, id); });
}

void TunerPanel::tuningMenuResult (juce::Component::SafePointer<TunerPanel> panel, int id)
{
    if (panel == nullptr || id <= 0)
        return;
    // Undoes the offset of the item ids: id 3 selects row 2.
    panel->setTuning (id - 1);
}
} // namespace ks
