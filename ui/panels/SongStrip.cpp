/*
 * Draws a set's songs as a horizontal row of cards and turns mouse input into callbacks for
 * playing, moving, seeking, adding and menus. setStatus stores a snapshot that painting and hit
 * testing both read, so a reorder shows up once a new snapshot arrives. The geometry helpers turn
 * a slot number and the scroll position into the rectangles that the mouse handlers test. A press
 * may become a seek, a drag or a click, which mouseDown, mouseDrag and mouseUp settle through
 * seeking, dragging and pressedIndex. While a drag runs, a timer scrolls the row near its edges.
 */
#include "ui/panels/SongStrip.h"

#include "platform/SafeFile.h"
#include "ui/look/Icons.h"
#include "ui/look/Look.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
constexpr juce::uint32 teal = 0xff2f6e6a, paper = 0xfff3ecdb, ink = 0xff2b2621, orange = 0xffb5652a,
                       cream = 0xffe8dfc8, muted = 0xff6b6156;

// Scales the colour's own alpha, so text that is already translucent fades further: alpha 199 at
// 0.55 becomes 109. The cap keeps a t above 1 from wrapping round in the 8-bit cast.
juce::Colour times (juce::Colour c, float t)
{
    return c.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) c.getAlpha() * t)));
}

bool fileMissing (const juce::String& path)
{
    // The absolute path test has to come before juce::File is built, because JUCE asserts on a
    // relative path in debug builds.
    return path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! Platform::isRegularFile (juce::File (path));
}

// Serves both to measure the chip in soundChipBounds and to paint it, so the width and the text
// agree.
juce::String soundChipText (const SetSong& song)
{
    return song.sound.isNotEmpty() ? song.sound.toUpperCase() : juce::String ("+ SOUND");
}
} // namespace

juce::String setSongTitle (const SetSong& song)
{
    const auto& path = song.settings.file.getFullPathName();
    return path.isEmpty() ? juce::String() : song.settings.file.getFileNameWithoutExtension();
}

SongStrip::SongStrip() = default;

//======================================================================================================
void SongStrip::setStatus (const SetStatus& snapshot)
{
    // Compared before status is overwritten. During a drag, a snapshot with the same set and
    // current song needs no repaint here, since timerCallback repaints on each tick.
    const bool repaintNow = snapshot.set != status.set || snapshot.currentSong != status.currentSong || ! dragging;
    status = snapshot;
    // A set with fewer songs lowers the limit, and the old scroll position would leave the row
    // past its end.
    if (scroll > maxScroll())
        setScroll (maxScroll());
    if (repaintNow)
        repaint();
}

float SongStrip::maxScroll() const
{
    // The add card counts as one more card after the last song: 5 songs in a width of 600 give 5 *
    // 140 + 132 - 600 = 232. A row that fits gives 0.
    return (float) juce::jmax (0, songCount() * cardStep - getWidth() + cardWidth);
}

void SongStrip::setScroll (float x)
{
    const auto next = x < 0.0f ? 0.0f : juce::jmin (x, maxScroll());
    if (std::abs (next - scroll) >= 0.01f)
    {
        scroll = next;
        repaint();
    }
}

// Moves the row by the least distance that brings card k into view. At width 600 and scroll 0,
// card 5 starts at 700, so the scroll becomes 700 + 132 - 600 = 232.
void SongStrip::scrollToCard (int k)
{
    const auto x = k * cardStep - juce::roundToInt (scroll);
    if (x < 0)
        setScroll (scroll + (float) x);
    else if (x + cardWidth > getWidth())
        setScroll (scroll + (float) (x + cardWidth - getWidth()));
}

juce::Rectangle<int> SongStrip::cardBounds (int k) const
{
    // Rounding the scroll keeps the cards on whole pixels. paint repeats this sum for its slots,
    // so the two must change together or clicks miss what is drawn.
    return { k * cardStep - juce::roundToInt (scroll), 0, cardWidth, cardHeight };
}

// Returns songCount() for the add card and -1 for a gap or a point outside the row. At scroll 100,
// x 190 gives 290, which is 10 px into card 2; x 175 gives 275, which is 135 px past the start of
// card 1 and so in the gap.
int SongStrip::cardIndexAt (juce::Point<int> p) const
{
    if (p.y < 0 || p.y > 71)
        return -1;
    const auto c = (float) p.x + scroll;
    // floor sends a point left of the first card to -1, where a plain cast would make it card 0.
    const auto k = (int) std::floor (c / (float) cardStep);
    if (k < 0 || k > songCount() || c - (float) (k * cardStep) > (float) cardWidth)
        return -1;
    return k;
}

int SongStrip::dropIndexAt (float x) const
{
    // x - grabOffset is the left edge of the lifted card, so the slot nearest that edge wins
    // wherever the card was grabbed. With x 250, a grab 30 px in and scroll 0, 220 / 140 rounds to
    // slot 2.
    const auto k = juce::roundToInt ((x - grabOffset + scroll) / (float) cardStep);
    // The add card's slot is no drop target. The inner jmax keeps the range valid when the set is
    // empty.
    return juce::jlimit (0, juce::jmax (songCount() - 1, 0), k);
}

void SongStrip::seekAt (float x)
{
    if (! status.hasSong (status.currentSong) || onSeek == nullptr)
        return;
    const auto card = cardBounds (status.currentSong);
    // The 116 px are the card width less 8 px on each side, the span of the bar in paintCard. A
    // press 66 px into the card gives 58 / 116 = 0.5. The clamp lets the pointer leave the card
    // during a seek.
    const auto fraction = juce::jlimit (0.0, 1.0, (double) (x - (float) (card.getX() + 8)) / 116.0);
    onSeek (status.currentSong, fraction);
}

juce::Rectangle<int> SongStrip::menuButtonBounds (juce::Rectangle<int> card)
{
    return { card.getRight() - 22, card.getY() + 2, 20, 18 };
}

// A target 12 px high for a bar 3 px high. It reaches 4 px past both ends of the bar, where seekAt
// clamps to 0 or 1.
juce::Rectangle<int> SongStrip::progressLineBounds (juce::Rectangle<int> card)
{
    return { card.getX() + 4, card.getBottom() - 12, card.getWidth() - 8, 12 };
}

juce::Rectangle<int> SongStrip::soundChipBounds (int k, juce::Rectangle<int> card) const
{
    if (! status.hasSong (k))
        return {};
    // Has to be the font paintCard sets for the chip, or the measured width is wrong.
    const auto f = makeFont (8.5f, true, 0.08f);
    // A text width of 45.2 gives 46 + 10 = 56. Short names are held at 36 and long ones at 62,
    // where drawing cuts them with an ellipsis.
    const auto w = juce::jlimit (36, 62, (int) std::ceil (f.getStringWidthFloat (soundChipText (status.set->songs[(size_t) k]))) + 10);
    // On the current card the chip sits 4 px higher to make room for the progress bar.
    const auto y = card.getBottom() - (k == status.currentSong ? 23 : 19);
    return { card.getRight() - w - 6, y, w, 14 };
}

// k may come straight from cardIndexAt, so -1 and the add card's index are turned away before the
// bounds are used. The two tests below do the same.
bool SongStrip::onMenuButton (int k, juce::Point<int> p) const
{
    return status.hasSong (k) && menuButtonBounds (cardBounds (k)).contains (p);
}

bool SongStrip::onSoundChip (int k, juce::Point<int> p) const
{
    return status.hasSong (k) && soundChipBounds (k, cardBounds (k)).contains (p);
}

bool SongStrip::onProgressLine (int k, juce::Point<int> p) const
{
    return status.hasSong (k) && k == status.currentSong && progressLineBounds (cardBounds (k)).contains (p);
}

//======================================================================================================
void SongStrip::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto k = cardIndexAt (p);
    // The hover look belongs to a whole card, so moves within one card cost no repaint.
    if (k != hoverIndex)
    {
        hoverIndex = k;
        repaint();
    }
    const bool hand = (k >= 0 && k == songCount()) || onMenuButton (k, p) || onSoundChip (k, p) || onProgressLine (k, p);
    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void SongStrip::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

// Notes what the press landed on and leaves the choice between click and drag to mouseDrag and
// mouseUp. Only the progress line acts at once.
void SongStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    pressPoint = p;
    pressedIndex = cardIndexAt (p);
    dragging = false;
    dragFrom = -1;
    // Tested before anything else, so a press on the line seeks and cannot go on to lift the card.
    if (pressedIndex >= 0 && pressedIndex == status.currentSong && onProgressLine (pressedIndex, p))
    {
        seeking = true;
        seekAt ((float) p.x);
        return;
    }
    seeking = false;
    // Remembers where in the card it was grabbed, so the card does not jump to the pointer when it
    // is lifted.
    if (status.hasSong (pressedIndex))
        grabOffset = (float) (p.x - cardBounds (pressedIndex).getX());
}

void SongStrip::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (seeking)
    {
        seekAt ((float) p.x);
        return;
    }
    // A press on the add card or in a gap cannot start a drag.
    if (! status.hasSong (pressedIndex))
        return;
    if (! dragging)
    {
        // A press that strays less than 6 px remains a click.
        if (juce::roundToInt (p.getDistanceFrom (pressPoint)) < 6)
            return;
        dragging = true;
        dragFrom = pressedIndex;
        // No drag events arrive while the pointer rests, so the timer keeps the row scrolling when
        // a card is held near an edge.
        startTimer (33);
    }
    dragX = (float) p.x;
    dropIndex = dropIndexAt (dragX);
    repaint();
}

void SongStrip::mouseUp (const juce::MouseEvent& e)
{
    stopTimer();
    if (seeking)
    {
        seeking = false;
        return;
    }
    if (dragging)
    {
        // Copied and cleared before the callback, so a setStatus call made from inside onMove
        // meets a strip that is no longer dragging. As paint shows it, the target is the song's
        // index after the move: 0 to 2 in A B C D gives B C A D.
        const auto from = dragFrom, to = dropIndex;
        dragFrom = -1;
        dragging = false;
        repaint();
        // A new snapshot may have arrived during the drag, so both indices are tested against the
        // present one.
        if (from != to && status.hasSong (from) && status.hasSong (to) && onMove != nullptr)
            onMove (from, to);
        return;
    }
    const auto p = e.getPosition();
    const auto k = cardIndexAt (p);
    // A click has to end on the card where it began. Gaps give -1 at both ends and would match
    // each other, hence the separate test.
    if (k == -1 || k != pressedIndex)
        return;
    if (k == songCount())
    {
        if (onAdd != nullptr)
            onAdd();
    }
    else if (onMenuButton (k, p))
    {
        if (onCardMenu != nullptr)
            onCardMenu (k, cardBounds (k));
    }
    else if (onSoundChip (k, p) && onSoundMenu != nullptr)
        onSoundMenu (k, soundChipBounds (k, cardBounds (k)));
}

void SongStrip::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const auto k = cardIndexAt (p);
    // The menu button is left out because its clicks already open the card menu through mouseUp.
    if (status.hasSong (k) && ! onMenuButton (k, p) && onPlay != nullptr)
        onPlay (k);
}

void SongStrip::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis wins, so an ordinary vertical wheel moves the row too. A delta of -0.1
    // raises the scroll by 22 px.
    const auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    setScroll (scroll - d * 220.0f);
}

void SongStrip::timerCallback()
{
    // mouseDown clears dragging without stopping the timer, so a timer still running then ends
    // itself here.
    if (! dragging)
    {
        stopTimer();
        return;
    }
    const auto w = (float) getWidth();
    // The speed grows with the depth in the 40 px edge zone: at dragX 10, (40 - 10) * 0.4 = 12 px
    // per tick. It keeps growing beyond the edge, and setScroll stops the row at its ends.
    if (dragX < 40.0f)
        setScroll (scroll - (40.0f - dragX) * 0.4f);
    else if (dragX > w - 40.0f)
        setScroll (scroll + (dragX - (w - 40.0f)) * 0.4f);
    // The row may have moved under a resting pointer, so the drop slot is worked out again.
    dropIndex = dropIndexAt (dragX);
    repaint();
}

//======================================================================================================
void SongStrip::paint (juce::Graphics& g)
{
    if (status.set == nullptr)
        return;
    const auto count = songCount();
    const auto width = getWidth();

    // Slot order: during a drag the dragged song leaves its slot and a placeholder opens at the drop slot.
    const bool lifting = dragging && status.hasSong (dragFrom);
    const auto placeholder = lifting ? juce::jlimit (0, count - 1, dropIndex) : -1;
    int song = 0;
    // s counts slots and song counts songs, and the two part during a drag. With song 0 of 4
    // lifted over slot 2, the slots show song 1, song 2, the placeholder and song 3.
    for (int s = 0; s < count; ++s)
    {
        const auto x = s * cardStep - juce::roundToInt (scroll);
        int k = -1;
        if (s != placeholder)
        {
            if (lifting && song == dragFrom)
                ++song;
            k = song++;
        }
        // Comes after song has advanced. Skipping a hidden slot earlier would put the wrong songs
        // on the visible cards.
        if (x + cardWidth < 0 || x > width)
            continue;
        if (k < 0)
        {
            g.setColour (juce::Colour (0xffb9ad92).withAlpha ((juce::uint8) 0x99));
            g.drawRoundedRectangle ((float) x + 1.0f, 1.0f, 130.0f, 70.0f, 7.0f, 1.2f);
        }
        else
            paintCard (g, k, { x, 0, cardWidth, cardHeight }, false);
    }

    // The add card stays in its place during a drag.
    {
        const auto x = count * cardStep - juce::roundToInt (scroll);
        const bool hovered = hoverIndex == count;
        juce::Path outline;
        outline.addRoundedRectangle ((float) x + 1.0f, 1.0f, 130.0f, 70.0f, 7.0f);
        juce::Path dashed;
        const float dashes[] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.4f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (hovered ? 0xff6b6156u : 0xffb9ad92u));
        g.fillPath (dashed);
        const auto textColour = juce::Colour (hovered ? 0xff2b2621u : 0xff8b8172u);
        g.setColour (textColour);
        g.setFont (makeFont (20.0f, false));
        // A little higher than the rest of the layout would put it, so that it clears "Add songs".
        g.drawText ("+", juce::Rectangle<int> (x, 0, cardWidth, 44), juce::Justification::centredBottom, false);
        g.setFont (makeFont (11.0f, false));
        g.drawText (count == 0 ? "Add songs" + kEllipsis : juce::String ("Add songs"), juce::Rectangle<int> (x, 40, cardWidth, 16),
                    juce::Justification::centred, false);
    }

    if (count == 0)
    {
        // The hint starts one step along, just right of the add card.
        const auto x0 = cardStep - juce::roundToInt (scroll);
        g.setColour (juce::Colour (muted));
        g.setFont (makeFont (12.5f, false));
        g.drawText ("Build a set: click + or drop audio files here. Then drag the cards into order.",
                    juce::Rectangle<int> (x0 + 6, 0, juce::jmax (0, width - x0 - 6), cardHeight),
                    juce::Justification::centredLeft, true);
    }

    // Drawn last so that it lies over the other cards. Its x follows the pointer and not the
    // scroll, so it stays in the hand while the row moves beneath it.
    if (lifting)
    {
        const auto x = juce::roundToInt (dragX - grabOffset);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle ((float) x, 1.0f, (float) cardWidth, (float) cardHeight, 8.0f);
        paintCard (g, dragFrom, { x, -3, cardWidth, cardHeight }, true);
    }
}

// Paints song k into r, which for a lifted card differs from its cardBounds. The index is not
// checked here: the caller makes sure that the set exists and holds song k.
void SongStrip::paintCard (juce::Graphics& g, int k, juce::Rectangle<int> r, bool lifted) const
{
    const auto& song = status.set->songs[(size_t) k];
    const auto& s = song.settings;
    const auto c = status.currentSong;
    const bool current = k == c;
    const bool played = c >= 0 && k < c && ! lifted;
    // Without the c >= 0 test, a current index of -1 would mark song 0 as next.
    const bool next = c >= 0 && k == c + 1 && ! lifted;
    const bool hovered = k == hoverIndex;
    const auto path = s.file.getFullPathName();
    const bool missing = fileMissing (path);
    const bool finding = status.analysing.contains (path);
    const bool soundMissing = song.sound.isNotEmpty() && status.missingSounds.contains (song.sound);
    const float t = played ? 0.55f : 1.0f;
    const auto x = (float) r.getX(), y = (float) r.getY(), w = (float) r.getWidth(), h = (float) r.getHeight();
    const auto rf = r.toFloat();

    const auto secondary = times (current ? juce::Colour (paper).withAlpha ((juce::uint8) 0xc7) : juce::Colour (muted), t);

    g.setColour (juce::Colour (current ? teal : paper));
    g.fillRoundedRectangle (rf, 7.0f);
    g.setColour (juce::Colour (current ? teal : 0xffc9bd9fu));
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 7.0f, 1.0f);
    if (played)
    {
        g.setColour (juce::Colour (cream).withAlpha ((juce::uint8) 0x73));
        g.fillRoundedRectangle (rf, 7.0f);
    }

    g.setColour (times (juce::Colour (current ? paper : orange), t));
    g.setFont (makeFont (10.5f, true));
    g.drawText (juce::String (k + 1), juce::Rectangle<float> (x + 8.0f, y + 4.0f, 30.0f, 13.0f), juce::Justification::centredLeft, true);

    const auto gearColour = hovered ? juce::Colour (current ? paper : ink)
                                    : secondary.withAlpha ((juce::uint8) juce::roundToInt ((float) secondary.getAlpha() * 0.7f));
    // The icon sits in the middle of menuButtonBounds, which reaches 4 to 5 px further on each
    // side. Move the two together.
    drawIcon (g, makeGearIcon(), { x + w - 17.0f, y + 6.0f, 10.0f, 10.0f }, gearColour.getARGB(), 0.0f);

    if (next)
    {
        g.setColour (juce::Colour (teal));
        g.setFont (makeFont (8.5f, true, 0.1f));
        g.drawText ("NEXT", juce::Rectangle<float> (x + w - 52.0f, y + 4.0f, 28.0f, 13.0f), juce::Justification::centredRight, true);
    }

    g.setColour (times (juce::Colour (current ? paper : ink), t));
    g.setFont (makeFont (13.5f, true));
    g.drawText (setSongTitle (song), juce::Rectangle<float> (x + 8.0f, y + 16.0f, w - 16.0f, 18.0f), juce::Justification::centredLeft, true);

    juce::String line;
    auto lineColour = secondary;
    // A missing file takes precedence over an analysis under way, and the tempo and length appear
    // only when neither applies.
    if (missing)
    {
        line = "FILE NOT FOUND";
        lineColour = juce::Colour (orange);
    }
    else if (finding)
        line = "Finding the tempo" + kEllipsis;
    else
    {
        const auto bpm = song.playbackTempoAtStart();
        line = bpm > 0.0 ? formatWholeBpm (bpm) + " BPM" : juce::String ("No tempo");
        // A speed of zero or less counts as 1, which keeps the division defined. The length is the
        // time as played: 180 s at speed 0.75 becomes 240 s.
        const auto speed = s.speed > 0.0 ? s.speed : 1.0;
        line << kDotSeparator << formatRoundedMinutesSeconds (song.length / speed);
        if (std::abs (s.speed - 1.0) > 0.000001)
            line << kDotSeparator << juce::String (juce::roundToInt (s.speed * 100.0)) << "%";
        if (std::abs (s.pitch) > 0.000001)
            line << kDotSeparator << SpeedKeyChip::formatKeyShift (s.pitch);
    }
    g.setColour (lineColour);
    g.setFont (makeFont (11.0f, false));
    g.drawText (line, juce::Rectangle<float> (x + 8.0f, y + 34.0f, w - 16.0f, 15.0f), juce::Justification::centredLeft, true);

    // Count-in: a note glyph and the bars.
    const auto ry = y + h - 13.0f - (current ? 9.0f : 5.0f);
    // On the current card ry is 4 px higher, as the chip is, so that both leave room for the
    // progress bar.
    g.setColour (secondary);
    g.fillEllipse (x + 8.0f, ry + 8.0f, 4.6f, 3.4f);
    g.fillRect (x + 11.6f, ry + 2.0f, 1.0f, 8.0f);
    const auto countIn = ! s.countInOn ? juce::String ("OFF")
                                       : juce::String (s.countInBars) + (s.countInBars == 1 ? " BAR" : " BARS");
    g.setFont (makeFont (9.0f, true, 0.08f));
    g.drawText (countIn, juce::Rectangle<float> (x + 17.0f, ry, 50.0f, 13.0f), juce::Justification::centredLeft, true);

    // Sound chip: the sound's name, or "+ SOUND" while the pointer is over a card without one.
    if (song.sound.isNotEmpty() || hovered)
    {
        // Built from r and not from cardBounds, so the chip travels with a lifted card.
        const auto chip = soundChipBounds (k, r).toFloat();
        auto colour = juce::Colour (soundMissing ? orange : (current ? paper : teal));
        colour = times (colour, song.sound.isNotEmpty() ? t : 0.55f);
        g.setColour (colour);
        const auto box = juce::Rectangle<float> (chip.getX() + 0.5f, chip.getY() + 0.5f, juce::jmax (chip.getWidth() - 1.0f, 0.0f),
                                                 juce::jmax (chip.getHeight() - 1.0f, 0.0f));
        if (song.sound.isNotEmpty())
            g.drawRoundedRectangle (box, 3.0f, 1.0f);
        else
        {
            juce::Path outline, dashed;
            outline.addRoundedRectangle (box, 3.0f);
            const float dashes[] = { 2.0f, 2.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.fillPath (dashed);
        }
        g.setFont (makeFont (8.5f, true, 0.08f));
        g.drawText (soundChipText (song), juce::Rectangle<float> (chip.getX() + 4.0f, chip.getY(), juce::jmax (chip.getWidth() - 8.0f, 0.0f), chip.getHeight()),
                    juce::Justification::centred, true);
    }

    if (current)
    {
        g.setColour (juce::Colour (paper).withAlpha ((juce::uint8) 0x40));
        g.fillRoundedRectangle (x + 8.0f, y + h - 6.0f, w - 16.0f, 3.0f, 1.5f);
        g.setColour (juce::Colour (0xffe7c08a));
        // A share of the same 116 px that seekAt measures, so the bar ends where the user pressed:
        // a progress of 0.25 gives 29 px.
        g.fillRoundedRectangle (x + 8.0f, y + h - 6.0f, juce::jmax ((float) juce::jlimit (0.0, 1.0, status.progress) * (w - 16.0f), 0.0f), 3.0f, 1.5f);
    }
}
} // namespace ks
