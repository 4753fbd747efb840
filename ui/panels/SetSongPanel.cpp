/*
 * Shows one song of a set as a column of controls and passes the user's changes on through
 * callbacks. The constructor copies what it needs out of the set and keeps no reference to it, so
 * later changes reach the panel through refreshTempo() and setSoundName(). Controls work with
 * segment indices, which the callbacks turn into values such as beats or seconds. The tempo, the
 * bar 1 text and the captions are painted, not child labels, so paint() and resized() share one
 * row grid.
 */
#include "ui/panels/SetSongPanel.h"

#include "ui/look/Card.h"
#include "ui/look/Look.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"
#include "ui/panels/SongStrip.h"

namespace ks
{
namespace
{
// Guards the uses of the grid pointer in this panel. A single beat counts as no grid, since it
// gives no tempo.
bool hasGrid (const SetSong& song) { return song.settings.grid != nullptr && song.settings.grid->beats.size() >= 2; }

// The first label carries the set's own pause. The order matters: the constructor and the pause
// callback map these positions to values.
juce::StringArray pauseLabels (const Set& set)
{
    return { "SET " + juce::String (set.pause) + " S", "0 S", "5 S", "10 S" };
}
} // namespace

// The index counts from 0 and must name a song in the set, as it is used without a check. The
// pause control needs its labels at construction, so they are built in the initialiser list.
SetSongPanel::SetSongPanel (const Set& set, int index, bool soundMissing) : pause (pauseLabels (set), false)
{
    const auto& song = set.songs[(size_t) index];
    title = "SONG " + juce::String (index + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + setSongTitle (song).toUpperCase();

    // The bytes are UTF-8 for a left triangle, a right triangle, one half and a times sign, so
    // they need the UTF-8 wrapper.
    barOneEarlierButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x97\x80"));
    barOneLaterButton.setButtonText (juce::CharPointer_UTF8 ("\xe2\x96\xb6"));
    halfButton.setButtonText (juce::CharPointer_UTF8 ("\xc2\xbd"));
    doubleButton.setButtonText (juce::CharPointer_UTF8 ("2\xc3\x97"));
    setStyle (barOneEarlierButton, "chip", 0, 11.0f, true);
    setStyle (barOneLaterButton, "chip", 0, 11.0f, true);
    setStyle (halfButton, "chip", 0, 12.0f, true);
    setStyle (doubleButton, "chip", 0, 12.0f, true);
    halfButton.setTooltip ("Half the tempo");
    doubleButton.setTooltip ("Double the tempo");
    setStyle (soundButton, "chip", 0, 12.0f, true);
    setStyle (practiseButton, "accent", 0xff2f6e6a, 11.5f, true);
    setStyle (removeButton, "chip", 0, 11.5f, true);

    const bool grid = hasGrid (song);
    // Without a grid there are no beats to scale, shift or regroup.
    for (auto* c : std::initializer_list<juce::Component*> { &halfButton, &doubleButton, &barOneEarlierButton, &barOneLaterButton, &timeSignature })
        c->setEnabled (grid);

    const auto& s = song.settings;
    // Segment 0 is off, so the bar count serves as the index: on with 2 bars gives 2. Larger
    // counts also show as 2 BARS.
    countIn.setSelectedIndex (! s.countInOn ? 0 : juce::jlimit (1, 2, s.countInBars));
    afterSong.setSelectedIndex (song.stopAfter ? 1 : 0);
    // 0, 5 and 10 have segments of their own. Any other value, such as the -1 reported below,
    // shows as the set's pause.
    pause.setSelectedIndex (song.pauseAfter == 5 ? 2 : song.pauseAfter == 10 ? 3 : song.pauseAfter == 0 ? 1 : 0);
    refreshTempo (song);
    setSoundName (song.sound, soundMissing);

    // The callbacks are assigned after the start values are filled in, so filling them in cannot
    // report a change. The argument gives the direction, -1 for half and 1 for double, not a
    // factor.
    halfButton.onClick = [this] { if (onTempoScale) onTempoScale (-1); };
    doubleButton.onClick = [this] { if (onTempoScale) onTempoScale (1); };
    // Segments 0, 1 and 2 report 4, 3 and 6 beats, the reverse of the choice in refreshTempo().
    timeSignature.onChange = [this] (int i) { if (onBeatsPerBar) onBeatsPerBar (i == 1 ? 3 : i == 2 ? 6 : 4); };
    barOneEarlierButton.onClick = [this] { if (onShiftBarOne) onShiftBarOne (-1); };
    barOneLaterButton.onClick = [this] { if (onShiftBarOne) onShiftBarOne (1); };
    countIn.onChange = [this] (int i) { if (onCountIn) onCountIn (i); };
    afterSong.onChange = [this] (int i) { if (onStopAfter) onStopAfter (i == 1); };
    // Segment 0 reports -1 for the set's own pause, because 0 is already a real choice: no pause.
    pause.onChange = [this] (int i) { if (onPause) onPause (i == 1 ? 0 : i == 2 ? 5 : i == 3 ? 10 : -1); };
    soundButton.onClick = [this] { if (onSoundMenu) onSoundMenu (soundButton); };
    practiseButton.onClick = [this] { if (onPractise) onPractise(); };
    removeButton.onClick = [this] { if (onRemove) onRemove(); };

    for (auto* c : std::initializer_list<juce::Component*> { &barOneEarlierButton, &barOneLaterButton, &halfButton, &doubleButton,
                                                              &timeSignature, &countIn, &afterSong, &pause, &soundButton,
                                                              &practiseButton, &removeButton })
        addAndMakeVisible (c);
}

juce::String SetSongPanel::tempoText (const SetSong& song)
{
    if (! hasGrid (song))
        return "no tempo yet";
    const auto& grid = *song.settings.grid;
    // A negative song start is treated as 0.
    auto text = grid.describeStart (std::max (song.settings.songStart, 0.0));
    // The shift is added after a middle dot only when there is one to describe, so no separator is
    // left dangling.
    const auto shift = grid.describeShift();
    if (shift.isNotEmpty())
        text << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << shift;
    return text;
}

// Rebuilds both painted texts and the time signature from the song. The final repaint is needed
// because the texts are plain strings that paint() draws.
void SetSongPanel::refreshTempo (const SetSong& song)
{
    barOneText = tempoText (song);
    tempoValue = hasGrid (song) ? formatWholeBpm (song.playbackTempoAtStart()) + " BPM" : juce::String ("no tempo");
    const auto beats = hasGrid (song) ? song.settings.grid->beatsPerBar : 4;
    // Beat counts without a segment, such as 5, show as 4/4, as does a song without a grid.
    timeSignature.setSelectedIndex (beats == 3 ? 1 : beats == 6 ? 2 : 0);
    repaint();
}

void SetSongPanel::setSoundName (const juce::String& sound, bool missing)
{
    // An empty name means that the sound stays as it is, so the missing flag has no effect then.
    auto text = sound.isEmpty() ? juce::String ("Keep sound") : (missing ? sound + " (missing)" : sound);
    soundButton.setButtonText (text + juce::String (juce::CharPointer_UTF8 ("  \xe2\x96\xbe")));
}

void SetSongPanel::resized()
{
    const auto w = getWidth(), h = getHeight(), b = w - 32;
    // Rows repeat every 48 px, with each control 18 px below the top of its caption in paint().
    countIn.setBounds (16, 48, b, 24);
    halfButton.setBounds (16, 96, 30, 24);
    doubleButton.setBounds (116, 96, 30, 24);
    timeSignature.setBounds (158, 96, w - 174, 24);
    barOneEarlierButton.setBounds (16, 144, 30, 24);
    barOneLaterButton.setBounds (50, 144, 30, 24);
    afterSong.setBounds (16, 192, b, 24);
    pause.setBounds (16, 240, b, 24);
    soundButton.setBounds (16, 288, b, 24);
    // Practise takes about two thirds and remove the rest after an 8 px gap. With w = 300, b is
    // 268: practise is 173 wide, remove starts at 197 and is 87 wide, ending at 284, the right
    // margin. Practise must be placed first, as remove is measured from it.
    practiseButton.setBounds (16, h - 42, (2 * b - 16) / 3, 30);
    removeButton.setBounds (practiseButton.getRight() + 8, practiseButton.getY(),
                            b - practiseButton.getWidth() - practiseButton.getX() + 8, 30);
}

void SetSongPanel::paint (juce::Graphics& g)
{
    drawPopoverCard (g, getWidth(), getHeight());

    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (makeFont (11.0f, true, 0.14f));
    g.drawText (title, juce::Rectangle<int> (16, 10, getWidth() - 32, 18), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (makeFont (10.0f, true, 0.14f));
    for (const auto& [label, y, width] : { std::tuple { "COUNT-IN", 30, 200 }, std::tuple { "TEMPO", 78, 200 },
                                           std::tuple { "BAR 1", 126, 200 }, std::tuple { "AFTER THE SONG", 174, 200 },
                                           std::tuple { "PAUSE BEFORE THE NEXT", 222, 240 }, std::tuple { "SOUND", 270, 200 } })
        g.drawText (label, juce::Rectangle<int> (16, y, width, 16), juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0xfff3ecdb));
    g.setFont (makeFont (12.5f, true));
    // Centred in the gap between the half and double buttons, 46 to 116, so it follows them if
    // they move.
    g.drawText (tempoValue, juce::Rectangle<int> (halfButton.getRight(), 96, doubleButton.getX() - halfButton.getRight(), 24),
                juce::Justification::centred, true);

    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one. 0xd9 is about 85 percent.
    g.setColour (juce::Colour (0xfff3ecdb).withAlpha ((juce::uint8) 0xd9));
    g.setFont (makeFont (11.0f, false));
    const auto later = barOneLaterButton.getRight();
    g.drawText (barOneText, juce::Rectangle<int> (later + 10, 144, getWidth() - later - 26, 24), juce::Justification::centredLeft, true);
}
} // namespace ks
