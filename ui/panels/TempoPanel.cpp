/*
 * Shows and edits the beat grid and the start of the song held by a SongPlayer. A button, a tap or
 * a typed tempo runs an edit that asks currentGrid() for the present grid, makes a changed copy or
 * a constant-tempo grid, and passes it to applyGrid(), which stores it in the player, refreshes
 * the display and then calls onGridChanged. The song start is a separate value in the player that
 * setSongStart() writes, and it also serves as the anchor for new steady grids. The three
 * callbacks are optional and are tested before they are called.
 */
#include "ui/panels/TempoPanel.h"

#include "ui/look/DialogPanel.h"
#include "ui/look/Card.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::Colour paper (0xfff3ecdb), dust (0xffa59c8c), amber (0xffe7c08a);

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// One beat gives no interval and so no tempo, which is why a grid with fewer than two beats is
// treated like no grid at all.
bool usable (const std::shared_ptr<const BeatGrid>& g) { return g != nullptr && g->beats.size() >= 2; }

} // namespace

juce::String formatBpm (double x)
{
    const auto r = std::round (x * 10.0) / 10.0;
    // After rounding, the distance to a whole number is either about 0 or at least about 0.1, so
    // 0.05 separates the two despite floating-point error. For example 119.96 becomes 120.0 and
    // prints "120", while 120.46 prints "120.5".
    if (std::abs (r - std::round (r)) < 0.05)
        return juce::String ((long long) std::llround (r));
    return juce::String (r, 1);
}

juce::String TempoPanel::formatSongStart (double seconds)
{
    // Rounding to whole tenths before splitting lets a carry reach the minutes: 59.96 s gives 600
    // tenths and prints "1:00.0", not "0:60.0". Negative times print as zero.
    const auto tenths = (long long) std::floor (std::max (seconds, 0.0) * 10.0 + 0.5);
    const auto minutes = tenths / 600;
    const auto rest = tenths % 600;
    return juce::String (minutes) + ":" + juce::String ((double) rest / 10.0, 1).paddedLeft ('0', 4);
}

double TempoPanel::tapClock() { return juce::Time::getMillisecondCounterHiRes() / 1000.0; }

TempoPanel::TempoPanel (SongPlayer& songPlayer) : player (&songPlayer)
{
    styleLabel (tempoLabel, 30.0f, 0xfff3ecdb, true, 0.0f);
    tempoLabel.setJustificationType (juce::Justification::centred);
    // Both a single and a double click open the editor. The last argument is false, so losing the
    // focus keeps the typed text instead of discarding it.
    tempoLabel.setEditable (true, true, false);
    tempoLabel.setColour (juce::Label::textWhenEditingColourId, paper);
    tempoLabel.setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff3a352f));
    tempoLabel.setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00000000));
    tempoLabel.setTooltip ("Click to type a tempo (it stays steady: FIXED)");
    // The label covers this part of the panel and receives the mouse events itself. Listening to
    // it lets mouseEnter() and mouseExit() track the hover state that paint() uses for the frame.
    tempoLabel.addMouseListener (this, false);
    // The frame around the label is drawn by the panel, not by the label, so the panel must
    // repaint when editing begins or ends.
    tempoLabel.onEditorShow = [this] { repaint(); };
    tempoLabel.onEditorHide = [this] { repaint(); };
    tempoLabel.onTextChange = [this] { applyTypedTempo(); };

    styleLabel (statusLabel, 11.0f, 0xffa59c8c, false, 0.0f);
    styleLabel (songStartLabel, 13.0f, 0xfff3ecdb, false, 0.0f);
    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (songStartLabel);

    const juce::String left = utf8 ("\xe2\x97\x80"), right = utf8 ("\xe2\x96\xb6");
    const std::pair<juce::TextButton*, juce::String> texts[] = {
        { &halfButton, utf8 ("\xc2\xbd") }, { &doubleButton, utf8 ("2\xc3\x97") }, { &tapButton, "TAP" },
        { &autoButton, "AUTO" },            { &fixedButton, "FIXED" },             { &barOneEarlierButton, left },
        { &barOneLaterButton, right },      { &songStartEarlierButton, left },     { &songStartLaterButton, right },
        { &resetButton, "RESET" },
    };
    for (auto& [b, text] : texts)
    {
        b->setButtonText (text);
        setStyle (*b, "chip", 0, 11.5f, true);
        addAndMakeVisible (*b);
    }
    halfButton.setTooltip ("Half the tempo");
    doubleButton.setTooltip ("Double the tempo");
    tapButton.setTooltip ("Click a few times in time with the song");
    autoButton.setTooltip (utf8 ("Tempo from the song \xe2\x80\x93 follows the band. Click again to analyse anew (also "
                                 "resets bar 1 and song start)"));
    fixedButton.setTooltip (utf8 ("Keep the tempo steady \xe2\x80\x93 the click doesn\xe2\x80\x99t drift"));

    halfButton.onClick = [this] { halfTempo(); };
    doubleButton.onClick = [this] { doubleTempo(); };
    tapButton.onClick = [this] { tap(); };
    autoButton.onClick = [this] { useAutomaticTempo(); };
    fixedButton.onClick = [this] { makeSteady(); };
    barOneEarlierButton.onClick = [this] { moveBarOne (-1); };
    barOneLaterButton.onClick = [this] { moveBarOne (+1); };
    // One press moves the start by 50 ms, half of the smallest step the label can show, so a
    // single press need not move the start by a full displayed digit.
    songStartEarlierButton.onClick = [this] { setSongStart (player->songStart.load() - 0.05); };
    songStartLaterButton.onClick = [this] { setSongStart (player->songStart.load() + 0.05); };
    resetButton.onClick = [this] { resetSongStart(); };

    timeSignature.onChange = [this] (int s) { setTimeSignature (s); };
    addAndMakeVisible (timeSignature);

    updateStatus();
    startTimer (200);
}

TempoPanel::~TempoPanel() { stopTimer(); }

// The edits and the display fetch the grid here, so a null result is the one test they need for a
// missing or too short grid. The shared pointer keeps the grid alive while the caller works on it,
// even if the player is given another one meanwhile.
std::shared_ptr<const BeatGrid> TempoPanel::currentGrid() const
{
    auto g = player->getBeatGrid();
    return usable (g) ? g : nullptr;
}

double TempoPanel::playSeconds() const { return player->getPosition(); }

double TempoPanel::songLength() const
{
    const auto song = player->getSong();
    // The negated comparison also catches a sample rate that is NaN. Without a song, a steady grid
    // is laid out over ten minutes.
    if (song == nullptr || ! (song->sampleRate > 0.0))
        return 600.0;
    return song->audio.getNumSamples() / song->sampleRate;
}

// Finds the first bar line at or just after the song start, as the anchor for a steady grid that
// keeps bar 1 where it was.
double TempoPanel::nextBarStart (const BeatGrid& grid) const
{
    if (grid.beats.empty())
        return 0.0;
    const auto perBar = (int64_t) std::max (grid.beatsPerBar, 1);
    // A beat up to 80 ms before the song start still counts as being at the start. The tiny
    // subtraction stops a beat number such as 4.0000000001, a rounding error above 4, from being
    // pushed up to 5.
    auto b = (int64_t) std::ceil (grid.beatAt (player->songStart.load() - 0.08) - 1e-9);
    // Walks on to the next beat that begins a bar, at most perBar - 1 steps. With b = 5, barOffset
    // = 2 and four beats to the bar, 5 leaves remainder 3 and 6 leaves 0, so beat 6 is taken.
    while (ks::BeatGrid::positiveMod (b - grid.barOffset, perBar) != 0)
        ++b;
    return grid.timeOfBeat (b);
}

void TempoPanel::applyGrid (const BeatGrid& grid)
{
    // The player receives its own constant copy, so the caller's grid may be a local that ends
    // with the edit. The player must have the grid before updateStatus() runs, since that reads it
    // back from there.
    player->setBeatGrid (std::make_shared<const BeatGrid> (grid));
    updateStatus();
    if (onGridChanged)
        onGridChanged();
}

//==================================================================================================
void TempoPanel::halfTempo()
{
    if (auto g = currentGrid())
    {
        auto half = g->halfTempo();
        // A grid of two or three beats would halve to none at all.
        if (half.beats.size() >= 2)
            applyGrid (half);
    }
}

void TempoPanel::doubleTempo()
{
    // The limit is tested on the grid before doubling, so a grid that has already reached it is
    // left unchanged.
    if (auto g = currentGrid(); g != nullptr && g->beats.size() < maxBeatsToDouble)
        applyGrid (g->doubleTempo());
}

void TempoPanel::moveBarOne (int beats)
{
    if (auto g = currentGrid())
    {
        auto moved = *g;
        // The offset is not wrapped to the bar length here, as nextBarStart() reduces it modulo
        // the bar. barShift moves by the same amount, so the two must be changed together.
        moved.barOffset += beats;
        moved.barShift += beats;
        applyGrid (moved);
    }
}

void TempoPanel::setTimeSignature (int segment)
{
    // The order matches the segments "4/4", "3/4" and "6/8" of the control, and updateStatus()
    // maps the values back. In 6/8 a bar has six beats.
    static constexpr int perBar[] = { 4, 3, 6 };
    if (auto g = currentGrid(); g != nullptr && juce::isPositiveAndBelow (segment, 3))
    {
        auto changed = *g;
        changed.beatsPerBar = perBar[segment];
        changed.update();
        applyGrid (changed);
    }
}

void TempoPanel::tapAt (double now)
{
    // A pause of more than two seconds begins a new series. Two seconds is one beat at minBpm, so
    // tapping at the slowest accepted tempo still holds together.
    if (! tapTimes.empty() && now - tapTimes.back() > 2.0)
        tapTimes.clear();
    tapTimes.push_back (now);
    // Keeping the last eight taps, thus seven intervals, lets the result follow a player who
    // changes speed.
    if (tapTimes.size() > 8)
        tapTimes.erase (tapTimes.begin());
    if (tapTimes.size() < 2)
        return;

    // The mean interval depends on just the first and last kept tap, so unevenness between them
    // cancels out. Taps at 10.0, 10.52, 10.98 and 11.5 give 1.5 / 3 = 0.5 s, which is 120 BPM.
    const auto interval = (tapTimes.back() - tapTimes.front()) / (double) (tapTimes.size() - 1);
    const auto bpm = std::round (60.0 / interval * 10.0) / 10.0;
    // A double click, or taps at one instant, is no tempo: the song's grid stays.
    if (! (bpm >= minBpm && bpm <= maxBpm))
        return;

    const auto g = currentGrid();
    const auto perBar = g != nullptr ? g->beatsPerBar : 4;
    const auto start = player->songStart.load();
    auto anchor = start;
    // While the song plays, a beat must fall on the play position at this tap. Whole intervals are
    // taken off until the anchor lies within half an interval of the song start: with p = 30.2,
    // start = 1.0 and interval = 0.5, 58 intervals come off and the anchor is 1.2. When stopped, a
    // tap says nothing about the position, so the start itself is used.
    if (player->publishedPlaying.load())
    {
        const auto p = playSeconds();
        anchor = p - std::round ((p - start) / interval) * interval;
    }
    applyGrid (BeatGrid::makeConstant (bpm, anchor, songLength(), perBar));
}

void TempoPanel::applyTypedTempo()
{
    // Units and spaces are dropped and a decimal comma is accepted, so "120,5 BPM" reads as 120.5.
    // Text without digits gives 0 and fails the range test below.
    const auto text = tempoLabel.getText().retainCharacters ("0123456789.,").replace (",", ".");
    const auto value = text.getDoubleValue();
    if (value >= minBpm && value <= maxBpm)
    {
        const auto g = currentGrid();
        const auto perBar = g != nullptr ? g->beatsPerBar : 4;
        const auto anchor = g != nullptr ? nextBarStart (*g) : player->songStart.load();
        applyGrid (BeatGrid::makeConstant (value, anchor, songLength(), perBar));
    }
    // A rejected entry changes no grid, so this call is what puts the current tempo back in place
    // of the typed text.
    updateStatus();
}

void TempoPanel::makeSteady()
{
    const auto g = currentGrid();
    // With no grid there is no tempo to hold, so the user is asked to type one.
    if (g == nullptr)
    {
        tempoLabel.showEditor();
        return;
    }
    // The grid is steady already, and rebuilding it would gain nothing.
    if (! g->detected)
        return;
    // The tempo at the play position is the one on display, so pressing FIXED there keeps the
    // number the user sees.
    const auto bpm = std::round (g->getBpmAt (playSeconds()) * 10.0) / 10.0;
    applyGrid (BeatGrid::makeConstant (bpm, nextBarStart (*g), songLength(), g->beatsPerBar));
}

// From a steady grid, the first press brings back the stored analysis without running it again. A
// press while the detected grid is in use, or with no usable analysis stored, asks for a new one.
void TempoPanel::useAutomaticTempo()
{
    const auto g = currentGrid();
    if (g != nullptr && g->detected)
    {
        if (onReanalyse)
            onReanalyse();
        return;
    }
    if (auto analysed = player->getAnalysedGrid(); usable (analysed))
    {
        applyGrid (*analysed);
        return;
    }
    if (onReanalyse)
        onReanalyse();
}

void TempoPanel::setSongStart (double t)
{
    // The start stays at least 0.1 s before the end. The inner max keeps the limit from going
    // negative for a song shorter than that, which then starts at 0.
    t = t < 0.0 ? 0.0 : std::min (t, std::max (songLength() - 0.1, 0.0));
    // This must come before applyGrid(), whose refresh reads the start back from the player.
    player->songStart.exchange (t);
    // A steady grid is laid out again so that it is anchored at the new start. A detected grid
    // follows the recording and keeps its beats.
    if (auto g = currentGrid(); g != nullptr && ! g->detected)
        applyGrid (BeatGrid::makeConstant (g->getBpmAt (t), t, songLength(), g->beatsPerBar));
    // With a detected grid applyGrid() has not run, so the display and the listener learn of the
    // new start here.
    updateStatus();
    if (onGridChanged)
        onGridChanged();
}

void TempoPanel::resetSongStart()
{
    if (const auto song = player->getSong())
        setSongStart (song->songStart);
}

//==================================================================================================
void TempoPanel::updateStatus()
{
    const auto g = currentGrid();
    const bool hasGrid = g != nullptr;
    const auto bpm = hasGrid ? g->getBpmAt (playSeconds()) : 0.0;

    if (! tempoLabel.isBeingEdited())
    {
        // Without dontSendNotification, this refresh would fire onTextChange and run
        // applyTypedTempo(), turning a detected grid into a steady one.
        tempoLabel.setText (hasGrid ? formatBpm (std::round (bpm * 10.0) / 10.0) : utf8 ("\xe2\x80\x93 \xe2\x80\x93 \xe2\x80\x93"),
                            juce::dontSendNotification);
        tempoLabel.setColour (juce::Label::textColourId, juce::Colour (hasGrid ? 0xfff3ecdb : 0xff6b6156));
    }

    // The callback is asked just when no grid exists, so a new analysis over an existing grid
    // leaves the tempo status showing.
    const bool analysing = ! hasGrid && isAnalysing && isAnalysing();
    const juce::String dot = utf8 (" \xc2\xb7 ");
    juce::String status;
    juce::uint32 colour = 0xffa59c8c;
    if (analysing)
        status = utf8 ("analysing the song\xe2\x80\xa6");
    else if (! hasGrid)
    {
        status = utf8 ("No steady beat found \xe2\x80\x93 type or tap the tempo.");
        colour = 0xffe7c08a;
    }
    else if (g->detected && g->tempoMax - g->tempoMin > 3.0)
        status = "tempo here" + dot + "song " + juce::String ((long long) std::llround (g->tempoMin)) + utf8 (" \xe2\x86\x92 ")
               + juce::String ((long long) std::llround (g->tempoMax)) + dot + "follows the band";
    else if (g->detected)
        status = "tempo here" + dot + "detected" + dot + "follows the band";
    else
        status = "steady " + formatBpm (std::round (bpm * 10.0) / 10.0) + " BPM" + dot + "set by hand";
    statusLabel.setText (status, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (colour));

    // With no grid both buttons are off, otherwise exactly one is on.
    autoButton.setToggleState (hasGrid && g->detected, juce::dontSendNotification);
    fixedButton.setToggleState (hasGrid && ! g->detected, juce::dontSendNotification);

    songStartLabel.setText (formatSongStart (player->songStart.load()), juce::dontSendNotification);

    const bool haveSong = player->getSong() != nullptr;
    for (auto* c : std::initializer_list<juce::Component*> { &halfButton, &doubleButton, &barOneEarlierButton,
                                                              &barOneLaterButton, &timeSignature })
        c->setEnabled (hasGrid);
    // These two need a song but no grid: without one, AUTO can request an analysis and FIXED opens
    // the tempo editor.
    autoButton.setEnabled (haveSong);
    fixedButton.setEnabled (haveSong);

    const auto perBar = hasGrid ? g->beatsPerBar : 4;
    timeSignature.setSelectedIndex (perBar == 3 ? 1 : perBar == 6 ? 2 : 0);
    repaint();
}

void TempoPanel::timerCallback()
{
    if (! tempoLabel.isBeingEdited())
        updateStatus();
}

void TempoPanel::mouseEnter (const juce::MouseEvent& e)
{
    // The panel gets its own mouse events through this method too, so the source has to be
    // checked.
    if (e.eventComponent == &tempoLabel)
    {
        tempoLabelHovered = true;
        repaint (tempoLabel.getBounds().expanded (2));
    }
}

void TempoPanel::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == &tempoLabel)
    {
        tempoLabelHovered = false;
        repaint (tempoLabel.getBounds().expanded (2));
    }
}

void TempoPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    drawPopoverCard (g, w, h);

    g.setColour (paper);
    g.setFont (makeFont (11.0f, true, 0.14f));
    g.drawText ("TEMPO", 16, 10, 200, 18, juce::Justification::centredLeft, true);

    const auto editing = tempoLabel.isBeingEdited();
    // Shifting by half a pixel and shrinking by one centres the one-pixel outline on pixel
    // middles, which keeps it sharp and within the label's bounds.
    auto r = tempoLabel.getBounds().toFloat().translated (0.5f, 0.5f);
    r.setSize (std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f));
    if (tempoLabelHovered || editing)
    {
        g.setColour (juce::Colour (0x0affffff));
        g.fillRoundedRectangle (r, 6.0f);
    }
    g.setColour (juce::Colour (editing ? 0xffe7c08a : tempoLabelHovered ? 0xff8a7f6e : 0xff5a5148));
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
    // A small pencil, a slanted line with a filled tip, hints that the number can be edited.
    if (tempoLabelHovered && ! editing)
    {
        const auto x0 = r.getRight() - 12.0f, y0 = r.getY() + 4.0f;
        g.setColour (dust);
        g.drawLine (x0, y0 + 7.0f, x0 + 7.0f, y0, 1.6f);
        juce::Path tip;
        tip.addTriangle (x0 - 1.0f, y0 + 8.0f, x0 + 1.4f, y0 + 8.6f, x0 - 0.4f, y0 + 5.6f);
        g.fillPath (tip);
    }

    g.setColour (dust);
    g.setFont (makeFont (11.0f, false));
    g.drawText ("BPM", tempoLabel.getRight() + 6, 46, 40, 16, juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xff3f3933));
    g.fillRect (16, 112, w - 32, 1);

    g.setColour (dust);
    g.setFont (makeFont (10.0f, true, 0.14f));
    g.drawText ("FINE TUNE", 16, 116, 200, 16, juce::Justification::centredLeft, true);
    g.setFont (makeFont (10.5f, true, 0.12f));
    const char* rows[] = { "BAR 1", "SONG START", "TIME SIGNATURE" };
    // The rows are 32 high, at y 136, 168 and 200. The controls placed in resized() are 26 high
    // and start 3 lower, so they sit centred on their captions, and both places must change
    // together.
    for (int k = 0; k < 3; ++k)
        g.drawText (rows[k], 16, 136 + 32 * k, 118, 32, juce::Justification::centredLeft, true);

    const auto grid = currentGrid();
    const auto startText = grid != nullptr ? grid->describeStart (player->songStart.load())
                                           : juce::String ("move the 1 in the song (pick-up)");
    const auto shiftText = grid != nullptr ? grid->describeShift() : juce::String();
    g.setFont (makeFont (11.0f, false));
    if (shiftText.isEmpty())
        g.drawText (startText, 214, 136, w - 230, 32, juce::Justification::centredLeft, true);
    else
    {
        g.drawText (startText, 214, 137, w - 230, 18, juce::Justification::bottomLeft, true);
        g.setColour (amber);
        g.drawText (shiftText, 214, 155, w - 230, 13, juce::Justification::topLeft, true);
    }
    g.setColour (dust);
    g.drawText ("first sound", resetButton.getRight() + 8, 168, 90, 32, juce::Justification::centredLeft, true);
}

void TempoPanel::resized()
{
    const auto w = getWidth();
    // The buttons on this row hang on the right edge, with a margin of 16 and gaps of 4, while the
    // tempo stays at the left.
    tempoLabel.setBounds (12, 35, 104, 36);
    statusLabel.setBounds (16, 74, w - 32, 16);
    fixedButton.setBounds (w - 74, 40, 58, 26);
    autoButton.setBounds (w - 128, 40, 50, 26);
    doubleButton.setBounds (w - 162, 40, 30, 26);
    halfButton.setBounds (w - 196, 40, 30, 26);
    tapButton.setBounds (w - 242, 40, 42, 26);

    // A row: items left to right from x 136, each its width or what is left of the strip.
    const auto strip = [w] (int y, std::initializer_list<std::pair<juce::Component*, int>> items) {
        int x = 136;
        const int end = 136 + std::max (w - 152, 0);
        for (auto [c, width] : items)
        {
            // A null component is a gap. At a panel width of 300 the strip ends at x 284, so the
            // song start row reaches RESET at x 256 and gives it 28 instead of 56. Items past the
            // end get width 0, not a negative one.
            const int got = std::max (std::min (width, end - x), 0);
            if (c != nullptr)
                c->setBounds (x, y, got, 26);
            x += got;
        }
    };
    strip (139, { { &barOneEarlierButton, 30 }, { nullptr, 4 }, { &barOneLaterButton, 30 } });
    strip (171, { { &songStartLabel, 52 }, { &songStartEarlierButton, 30 }, { nullptr, 4 }, { &songStartLaterButton, 30 },
                  { nullptr, 4 }, { &resetButton, 56 } });
    timeSignature.setBounds (136, 203, 150, 26);
}
} // namespace ks
