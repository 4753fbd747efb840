/*
 * Shows a running set: a strip of songs, transport buttons, the current song's title and time, and
 * a small bar with one segment per song. A status snapshot enters through SetView::setStatus(),
 * which copies it to the strip and the bar and repaints as little as the change allows. In the
 * other direction, the bar turns mouse presses into seeks in the current song, clicks on other
 * songs or a change of its time display, and reports them through callbacks. During a count-in,
 * paintOverChildren() covers the strip with the beat numbers.
 */
#include "ui/panels/SetView.h"

#include "ui/look/Icons.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
juce::Path squareIcon()
{
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
    return p;
}

double songSeconds (const SetSong& song)
{
    // A duration that is infinite or not a number counts as 0, so one such song cannot spoil the
    // sum of all lengths.
    return std::isfinite (song.duration()) ? song.duration() : 0.0;
}
} // namespace

juce::Path previousSongIcon()
{
    // Drawn in a unit square: a bar up to 0.14, then two triangles pointing left with their tips
    // at 0.16 and 0.58.
    juce::Path p;
    p.addRectangle (0.0f, 0.0f, 0.14f, 1.0f);
    p.addTriangle (0.58f, 0.0f, 0.58f, 1.0f, 0.16f, 0.5f);
    p.addTriangle (1.0f, 0.0f, 1.0f, 1.0f, 0.58f, 0.5f);
    return p;
}

juce::Path nextSongIcon()
{
    // The mirror image of the previous icon, with x replaced by 1 - x. A change to one shape needs
    // the same in the other.
    juce::Path p;
    p.addTriangle (0.0f, 0.0f, 0.0f, 1.0f, 0.42f, 0.5f);
    p.addTriangle (0.42f, 0.0f, 0.42f, 1.0f, 0.84f, 0.5f);
    p.addRectangle (0.86f, 0.0f, 0.14f, 1.0f);
    return p;
}

//======================================================================================================
void SetBar::setStatus (const SetStatus& snapshot)
{
    status = snapshot;
    repaint();
}

void SetBar::setTimeMode (int mode)
{
    // Mode 0 shows elapsed and total time, 1 the time left, 2 the clock time of the end. The
    // callback is not called here, only on a click, so setting a stored mode does not report it
    // back.
    timeMode = juce::jlimit (0, 2, mode);
    repaint();
}

std::vector<SetBar::Segment> SetBar::segments() const
{
    // Widths follow the songs' lengths (at least 1 s, at least 2 px), 2 px apart, 150 px in all.
    std::vector<Segment> result;
    if (! hasSongs())
        return result;
    const auto& songs = status.set->songs;
    const auto n = (int) songs.size();
    double S = 0.0;
    for (const auto& s : songs)
        S += std::max (songSeconds (s), 1.0);
    // A is the width left after the gaps. Songs of 100 s and 200 s give A = 148 and widths of 49.3
    // and 98.7; the second starts at 51.3 and ends at 150. The 1 s minimum also keeps S above 0
    // for the division.
    const auto A = 150.0f - (float) (n - 1) * 2.0f;
    float left = 0.0f;
    for (const auto& s : songs)
    {
        const auto wi = std::max ((float) (std::max (songSeconds (s), 1.0) / S) * A, 2.0f);
        result.push_back ({ left, wi });
        left += wi + 2.0f;
    }
    return result;
}

// Returns the song under x, or -1 without songs or beyond 154, and sets fraction to the position
// within that song. The 4 px past the segments count as the last song, which makes its end easier
// to hit.
int SetBar::segmentAt (float x, double& fraction) const
{
    fraction = 0.0;
    if (! hasSongs() || x > 154.0f)
        return -1;
    const auto all = segments();
    const auto n = (int) all.size();
    for (int i = 0; i < n; ++i)
    {
        const auto [left, wi] = all[(size_t) i];
        // The 2 px gap is split between its neighbours. In the example of 100 s and 200 s, x = 50
        // is still the first song with fraction 1, and x = 51 is the second with fraction 0. A
        // negative x lands at the start of the first song.
        if (x < left + wi + 1.0f || i == n - 1)
        {
            fraction = juce::jlimit (0.0, 1.0, (double) ((x - left) / wi));
            return i;
        }
    }
    return -1;
}

juce::String SetBar::labelText() const
{
    return timeMode == 0 ? "SET" : (timeMode == 1 ? "LEFT" : "ENDS");
}

juce::String SetBar::valueText() const
{
    if (! hasSongs())
        return {};
    // At least 1 s, so a set of songs without a length still has a total.
    const auto T = std::max (status.set->durationOfFirst (status.songCount()), 1.0);
    const auto E = status.elapsed;
    // Stays at 0 when the elapsed time runs past the total.
    const auto left = std::max (T - E, 0.0);
    if (timeMode == 0)
        return formatRoundedMinutesSeconds (E) + " / " + formatRoundedMinutesSeconds (T);
    if (timeMode == 1)
        return formatRoundedMinutesSeconds (left);
    // Worked out from the clock at each call: with 50 minutes left at 20:10 it gives 21:00. While
    // playback stands still, the end moves on with the clock at each repaint.
    const auto ends = juce::Time::getCurrentTime() + juce::RelativeTime::milliseconds ((juce::int64) (left * 1000.0));
    return ends.formatted ("%H:%M");
}

void SetBar::paint (juce::Graphics& g)
{
    if (! hasSongs())
        return;
    const auto h = (float) getHeight();
    const auto all = segments();
    for (int i = 0; i < (int) all.size(); ++i)
    {
        const auto [left, wi] = all[(size_t) i];
        // Songs before the current one get the darker colour. The current one starts light and has
        // its played part painted over it, so progress 0.25 on a 40 px segment fills 10 px.
        g.setColour (juce::Colour (i < status.currentSong ? 0xff9fb9b5u : 0xffd6cbb0u));
        g.fillRoundedRectangle (left, h * 0.5f - 4.0f, wi, 8.0f, 2.0f);
        if (i == status.currentSong)
        {
            g.setColour (juce::Colour (0xff2f6e6a));
            g.fillRoundedRectangle (left, h * 0.5f - 4.0f, std::max ((float) juce::jlimit (0.0, 1.0, status.progress) * wi, 0.0f), 8.0f, 2.0f);
        }
    }

    const auto labelFont = makeFont (9.5f, true, 0.1f);
    const auto label = labelText();
    // The value starts 5 px after the measured label, so it moves when the label changes between
    // modes.
    const auto lw = (int) std::ceil (labelFont.getStringWidthFloat (label));
    g.setColour (juce::Colour (0xff6b6156));
    g.setFont (labelFont);
    g.drawText (label, juce::Rectangle<int> (160, 0, lw + 2, getHeight()), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xff2b2621));
    g.setFont (makeFont (12.5f, false));
    g.drawText (valueText(), juce::Rectangle<int> (lw + 165, 0, getWidth() - lw - 165, getHeight()), juce::Justification::centredLeft, true);
}

void SetBar::mouseDown (const juce::MouseEvent& e)
{
    double fraction = 0.0;
    const auto i = segmentAt ((float) e.x, fraction);
    // Only a press on the current song starts a seek. The test for i >= 0 is needed because -1
    // could otherwise equal a current song of -1.
    seeking = i >= 0 && i == status.currentSong;
    if (seeking && onSeek != nullptr)
        onSeek (status.currentSong, fraction);
}

// A drag stays with the current song: left of its segment gives its start, right of it its end.
// Positions past 154 have no segment (-1) and count as the end too.
void SetBar::mouseDrag (const juce::MouseEvent& e)
{
    if (! seeking || status.set == nullptr)
        return;
    double fraction = 0.0;
    const auto i = segmentAt ((float) e.x, fraction);
    double value = fraction;
    if (i < 0 || i > status.currentSong)
        value = 1.0;
    else if (i < status.currentSong)
        value = 0.0;
    if (onSeek != nullptr)
        onSeek (status.currentSong, value);
}

void SetBar::mouseUp (const juce::MouseEvent& e)
{
    if (! hasSongs())
        return;
    // The press and the drag have already reported the seek, so the release just ends it and does
    // not count as a song click.
    if (seeking)
    {
        seeking = false;
        return;
    }
    if (e.x <= 154)
    {
        double fraction = 0.0;
        const auto i = segmentAt ((float) e.x, fraction);
        if (i >= 0 && onSongClicked != nullptr)
            onSongClicked (i);
    }
    else if (e.x >= 155 && ! e.mouseWasDraggedSinceMouseDown())
    {
        // A click on the time text steps through 0, 1, 2 and back to 0. A drag that ends there is
        // ignored.
        timeMode = (timeMode + 1) % 3;
        if (onTimeModeChanged != nullptr)
            onTimeModeChanged (timeMode);
        repaint();
    }
}

//======================================================================================================
SetView::SetView() : playButton (makePlayIcon(), {}, false), stopButton (squareIcon(), {}, false)
{
    setStyle (autoNextChip, "chip", 0, 11.5f, true);
    // Leaves room for the switch that resized() lays over the chip's left end. The switch follows
    // the chip in the list below, so it lies on top and gets the mouse first.
    autoNextChip.getProperties().set ("padLeft", 30);
    practiseButton.setButtonText (juce::CharPointer_UTF8 ("PRACTISE \xe2\x96\xb8"));
    setStyle (practiseButton, "chip", 0, 11.5f, true);
    bar.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    for (auto* c : std::initializer_list<juce::Component*> { &strip, &bar, &previousButton, &playButton, &stopButton,
                                                              &nextButton, &autoNextChip, &autoNextSwitch, &practiseButton })
        addAndMakeVisible (c);
    // Sends the initial status through the usual path, so the buttons' enabled state and the play
    // icon are right before the first real snapshot.
    setStatus (status);
}

void SetView::setStatus (const SetStatus& snapshot)
{
    // Must be worked out before status is overwritten, since it compares old and new. These fields
    // change the title or the cover over the strip, which lie outside the small area repainted
    // below.
    const bool full = snapshot.currentSong != status.currentSong || snapshot.set != status.set
                   || snapshot.countingIn != status.countingIn || snapshot.countInBeat != status.countInBeat
                   || snapshot.gettingReady != status.gettingReady || snapshot.getReadyText != status.getReadyText
                   || snapshot.pickUpPlaying != status.pickUpPlaying;
    status = snapshot;
    strip.setStatus (status);
    bar.setStatus (status);

    const bool enabled = status.songCount() > 0;
    for (auto* b : std::initializer_list<juce::Component*> { &previousButton, &playButton, &stopButton, &nextButton, &practiseButton })
        b->setEnabled (enabled);
    playButton.setIcon (status.playing ? makePauseIcon() : makePlayIcon());
    playButton.setToggleState (status.playing, juce::dontSendNotification);

    if (full)
        repaint();
    else
    {
        // Otherwise just the time text has moved on, so the area between the next button and the
        // bar is enough. The limits matter before the first layout, when the positions are still 0
        // and the area comes out empty or negative.
        const auto left = std::max (nextButton.getRight(), 0);
        const juce::Rectangle<int> nowPlaying (left, 87, std::min (getWidth(), bar.getX()) - left, std::min (getHeight(), 115) - 87);
        if (nowPlaying.getWidth() > 0 && nowPlaying.getHeight() > 0)
            repaint (nowPlaying);
    }
}

void SetView::setAutoNext (bool on)
{
    // Chip and switch show the same flag and must change together. Without notification, neither
    // reports the change as a click.
    autoNextSwitch.setToggleState (on, juce::dontSendNotification);
    autoNextChip.setToggleState (on, juce::dontSendNotification);
}

void SetView::resized()
{
    const auto w = getWidth();
    strip.setBounds (14, 8, w - 28, 74);
    int i = 0;
    for (auto* b : { &previousButton, &playButton, &stopButton, &nextButton })
        b->setBounds (14 + 40 * i++, 87, 34, 28);
    // The right-hand group is placed from the right edge inwards, each position built on the one
    // before, so the order matters. With w = 1000, practise starts at 882, the chip at 750 and the
    // bar at 486.
    practiseButton.setBounds (w - 118, 87, 104, 28);
    autoNextChip.setBounds (practiseButton.getX() - 132, 87, 124, 28);
    autoNextSwitch.setBounds (autoNextChip.getX() + 6, 87, 34, 28);
    bar.setBounds (autoNextChip.getX() - 264, 87, 252, 28);
}

void SetView::paint (juce::Graphics& g)
{
    if (! status.hasSong (status.currentSong))
        return;
    const auto& song = status.set->songs[(size_t) status.currentSong];
    const auto left = nextButton.getRight() + 12;
    const auto space = bar.getX() - left - 10;
    // A speed of 0 or less counts as 1, which keeps the division valid.
    const auto speed = song.settings.speed > 0.0 ? song.settings.speed : 1.0;
    // Playing time from the song start at the set speed: a length of 200 s with a start at 20 s
    // and speed 0.9 gives 180 / 0.9 = 200 s.
    const auto P = std::max (song.length - std::max (song.settings.songStart, 0.0), 0.0) / speed;
    const auto timeText = formatRoundedMinutesSeconds (P * status.progress) + " / " + formatRoundedMinutesSeconds (P);

    const auto timeFont = makeFont (12.5f, false);
    // The time gets its width first and the title what remains after an 8 px gap, so in a narrow
    // window the title is shortened before the time.
    const auto tw = std::min (space, (int) std::ceil (timeFont.getStringWidthFloat (timeText)) + 4);
    g.setColour (juce::Colour (0xff6b6156));
    g.setFont (timeFont);
    g.drawText (timeText, juce::Rectangle<int> (left + space - tw, 87, tw, 28), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff2b2621));
    g.setFont (makeFont (13.0f, true));
    g.drawText (setSongTitle (song), juce::Rectangle<int> (left, 87, std::max (space - tw - 8, 0), 28), juce::Justification::centredLeft, true);
}

// Runs after the children are painted, which lets it cover the strip; anything drawn there in
// paint() would lie beneath it.
void SetView::paintOverChildren (juce::Graphics& g)
{
    if (! status.countingIn && ! status.gettingReady)
        return;
    const auto s = strip.getBounds().toFloat();
    g.setColour (juce::Colour (0xff26231f).withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (s.getX(), s.getY(), s.getWidth(), 72.0f, 7.0f);

    if (status.countingIn && status.countInBeat > 0)
    {
        const auto n = juce::jlimit (2, 12, status.beatsPerBar);
        // Cells are at most 74 px wide and the row is centred: 4 beats on a wide strip take 296
        // px, 148 on either side of the middle. Many beats on a narrow strip get smaller cells.
        const auto cell = std::min ((s.getWidth() - 40.0f) / (float) n, 74.0f);
        const auto x0 = s.getX() + s.getWidth() * 0.5f - (float) n * cell * 0.5f;
        g.setFont (makeFont (40.0f, true));
        for (int i = 1; i <= n; ++i)
        {
            // Grey for beats to come, teal for those already counted. The current one is light, or
            // amber while the pick-up plays.
            juce::uint32 colour = 0xff6b6156;
            if (i == status.countInBeat)
                colour = status.pickUpPlaying ? 0xffe7c08a : 0xfff3ecdb;
            else if (i < status.countInBeat)
                colour = 0xff2f6e6a;
            g.setColour (juce::Colour (colour));
            g.drawText (juce::String (i), juce::Rectangle<float> (x0 + (float) (i - 1) * cell, s.getY(), cell, 72.0f),
                        juce::Justification::centred, false);
        }
        const auto caption = status.pickUpPlaying ? juce::String ("PICK-UP PLAYING") : status.thenBarText;
        if (caption.isNotEmpty())
        {
            g.setColour (juce::Colour (0xffa59c8c));
            g.setFont (makeFont (10.5f, true, 0.08f));
            g.drawText (caption, juce::Rectangle<float> (s.getX() + 14.0f, s.getY() + 6.0f, std::max (s.getWidth() - 28.0f, 0.0f), 60.0f),
                        juce::Justification::bottomRight, true);
        }
        // The beat numbers take precedence when both states are set.
        return;
    }
    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (makeFont (18.0f, true, 0.2f));
    // Also reached by a count-in that is still at beat 0, which shows the fixed text unless the
    // status is getting ready.
    g.drawText (status.gettingReady ? status.getReadyText : juce::String ("GET READY"),
                juce::Rectangle<float> (s.getX(), s.getY(), s.getWidth(), 72.0f), juce::Justification::centred, true);
}
} // namespace ks
