/*
 * Shows the song player's count-in and click settings on two tabs, with the player's fields as the
 * state: a control's callback stores its new value there, and refresh() reads the fields back into
 * the controls. showTab() picks the visible controls, then refreshes, lays out and repaints,
 * because positions and captions depend on the tab. The captions are painted by hand, so their
 * coordinates in paint() must match those in resized(). The mid-song choices are components of
 * their own that draw their row and illustration and get their selected mark from refresh().
 */
#include "ui/panels/CountInPanel.h"

#include "ui/look/Card.h"
#include "ui/look/Look.h"

#include <cmath>

namespace ks
{
namespace
{
const juce::Colour paper (0xfff3ecdb), dust (0xffa59c8c), amber (0xffe7c08a), teal (0xff2f6e6a), slate (0xff5a5148),
    divider (0xff3f3933);

// Marks the bytes as UTF-8. The plain const char* constructor of juce::String expects ASCII, so
// the dashes in the explanation must come through here.
juce::String utf8 (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); }

// Each channel c becomes 255 - (255 - c) / 1.1.
juce::Colour lighter (juce::Colour c)
{
    // 0 becomes 23, 47 becomes 66 and 255 stays 255, so the result fits the uint8 cast. Alpha is
    // passed on unchanged.
    const auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0 - (255.0 - v) / 1.1); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}
} // namespace

// Keeps a plain pointer to the player, which therefore has to outlive the panel. The controls get
// their callbacks first, then become children, and the tab is chosen last.
CountInPanel::CountInPanel (SongPlayer& songPlayer, int tabToShow) : player (&songPlayer)
{
    level.setSliderStyle (juce::Slider::LinearHorizontal);
    level.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // The toggle state flips before onClick runs, so the callback below reads the new state.
    accentSwitch.setClickingTogglesState (true);

    explanation.setFont (makeFont (11.0f, false));
    explanation.setColour (juce::Label::textColourId, dust);
    explanation.setJustificationType (juce::Justification::topLeft);
    explanation.setBorderSize (juce::BorderSize<int> (0));

    length.onChange = [this] (int i) {
        player->countInBars.exchange (i + 1);
        changed();
    };
    // Dragging stores each new level at once, so the player has it during the drag, but the owner
    // is told only when the drag ends. That avoids a save for every small step.
    level.onValueChange = [this] { player->click.exchange ((float) level.getValue()); };
    level.onDragEnd = [this] { changed(); };
    betweenLoops.onChange = [this] (int i) {
        player->loopRestart.exchange (i);
        changed();
    };
    // Segments 0, 1 and 2 store 0, 2 and 4 seconds, matching their labels. refresh() does the
    // reverse.
    withoutTempo.onChange = [this] (int i) {
        player->preRoll.exchange (2.0f * (float) i);
        changed();
    };
    // Changing the tab stores nothing in the player, so changed() is not called here.
    tabs.onChange = [this] (int i) { showTab (i); };
    // refresh() is needed because the explanation text depends on where the click starts.
    clickStartsAt.onChange = [this] (int i) {
        player->clickFromSongStart.exchange (i == 1);
        refresh();
        changed();
    };
    clickBeats.onChange = [this] (int i) {
        player->clickOnlyOne.exchange (i == 1);
        changed();
    };
    accentSwitch.onClick = [this] {
        player->clickAccent.exchange (accentSwitch.getToggleState());
        changed();
    };

    // Added hidden, since showTab() decides what the current tab shows. The level slider is added
    // visible because both tabs use it.
    addChildComponent (clickStartsAt);
    addChildComponent (clickBeats);
    addChildComponent (accentSwitch);
    addChildComponent (explanation);
    addAndMakeVisible (tabs);
    addAndMakeVisible (length);
    level.setRange (0.0, 1.0, 0.0);
    addAndMakeVisible (level);

    const std::pair<const char*, const char*> texts[] = { { "Back to the bar start", "count in, replay the bar" },
                                                          { "On to the next 1", "count in, skip the rest" },
                                                          { "No count-in", "just play on" } };
    for (int k = 0; k < 3; ++k)
    {
        // The OwnedArray owns the option. Its index is at once the value stored in midSong, the
        // row in resized() and the picture chosen in paintOption().
        auto* o = options.add (new Option());
        o->index = k;
        o->title = texts[k].first;
        o->subtitle = texts[k].second;
        // The option does not mark itself as selected. refresh() compares all three with the
        // stored value, which also clears the old mark.
        o->onClick = [this, k] {
            player->midSong.exchange (k);
            refresh();
            changed();
        };
        o->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (o);
    }
    addAndMakeVisible (betweenLoops);
    addChildComponent (withoutTempo);

    // Has to come last: it loops over the options and sets visibility on controls that are added
    // above.
    showTab (tabToShow);
}

CountInPanel::~CountInPanel() = default;

bool CountInPanel::hasGrid() const
{
    // Fetched once, so the null test and the beat count look at the same grid. Two beats are the
    // least that have a distance between them, and so a tempo.
    const auto g = player->getBeatGrid();
    return g != nullptr && g->beats.size() >= 2;
}

void CountInPanel::showTab (int t)
{
    // Values outside 0 and 1 go to the nearer tab, so a caller's tab number needs no check.
    tab = juce::jlimit (0, 1, t);
    // Brings the tab switch in line when the change came from code and not from a click on it.
    if (tabs.selected != tab)
    {
        tabs.selected = tab;
        tabs.repaint();
    }
    const bool countIn = tab == 0;
    length.setVisible (countIn);
    betweenLoops.setVisible (countIn);
    for (auto* o : options)
        o->setVisible (countIn);
    for (auto* c : std::initializer_list<juce::Component*> { &clickStartsAt, &clickBeats, &accentSwitch, &explanation })
        c->setVisible (! countIn);
    // refresh() first, as it decides whether the row without a tempo shows. resized() is called by
    // hand because the panel keeps its size, so JUCE would not call it, yet the level slider moves
    // between tabs.
    refresh();
    resized();
    repaint();
}

// Copies the player's fields into the controls. The slider and the accent switch are set without
// notification, so reading a value does not store it again or trigger a save.
void CountInPanel::refresh()
{
    const bool on = player->countInOn.load();
    // Bars 1 and 2 become segments 0 and 1. A stored 0 shows as 1 bar and a stored 4 as 2 bars,
    // while the player's value stays as it is.
    length.setSelectedIndex (juce::jlimit (1, 2, player->countInBars.load()) - 1);
    level.setValue (player->click.load(), juce::dontSendNotification);
    const auto mid = player->midSong.load();
    for (auto* o : options)
    {
        // A stored value outside 0 to 2 matches no option and leaves all of them unselected.
        o->selected = o->index == mid;
        o->setAlpha (on ? 1.0f : 0.45f);
        o->repaint();
    }
    betweenLoops.setSelectedIndex (juce::jlimit (0, 2, player->loopRestart.load()));
    const auto pre = player->preRoll.load();
    // The limits lie halfway between the offered 0, 2 and 4 seconds, so other values show the
    // nearest choice: 2.5 gives segment 1, 0.5 gives segment 0.
    withoutTempo.setSelectedIndex (pre >= 3.0f ? 2 : pre >= 1.0f ? 1 : 0);

    const bool grid = hasGrid();
    // Needs both the count-in tab and a missing grid. paint() reads this visibility to decide on
    // the caption.
    withoutTempo.setVisible (tab == 0 && ! grid);
    length.setAlpha (on ? 1.0f : 0.45f);
    withoutTempo.setAlpha (on ? 1.0f : 0.45f);
    // Dimmed only on the count-in tab while the count-in is off, because on the click tab the same
    // slider sets the level of the click. Dimming changes the look and leaves the control usable.
    level.setAlpha (tab == 1 || on ? 1.0f : 0.45f);

    const bool fromStart = player->clickFromSongStart.load();
    clickStartsAt.setSelectedIndex (fromStart ? 1 : 0);
    clickBeats.setSelectedIndex (player->clickOnlyOne.load() ? 1 : 0);
    accentSwitch.setToggleState (player->clickAccent.load(), juce::dontSendNotification);

    if (! grid)
        explanation.setText (utf8 ("No tempo yet \xe2\x80\x93 tap it or let Kestrolin detect it in TEMPO first. Then the click "
                                   "follows the bars."),
                             juce::dontSendNotification);
    else
        explanation.setText (utf8 ("The click follows the bars Kestrolin found \xe2\x80\x93 like the count-in. ")
                                 + (fromStart ? "It clicks from the start of the song, also through an intro."
                                              : "It starts at bar 1, so a free intro stays without click (set bar 1 in TEMPO).")
                                 + " Sounds off somewhere? Fix the tempo in TEMPO.",
                             juce::dontSendNotification);
}

void CountInPanel::resized()
{
    const auto w = getWidth();
    tabs.setBounds (14, 7, tabs.getIdealWidth(), 24);
    length.setBounds (80, 40, 120, 26);
    // On the count-in tab the slider shares its row with the length and starts right of the CLICK
    // caption, which ends at 260. On the other tab it starts at 136 like the rows below it. Both
    // end 16 px before the right edge.
    if (tab == 0)
        level.setBounds (262, 40, w - 278, 26);
    else
    {
        level.setBounds (136, 40, w - 152, 26);
        clickStartsAt.setBounds (136, 82, w - 152, 26);
        clickBeats.setBounds (136, 118, w - 152, 26);
        accentSwitch.setBounds (136, 157, 38, 20);
        explanation.setBounds (16, 196, w - 32, 60);
    }
    // Rows of 42 px with 4 px between them, at 102, 148 and 194. The last ends at 236, above the
    // divider at 244.
    for (int k = 0; k < options.size(); ++k)
        options[k]->setBounds (12, 102 + 46 * k, w - 24, 42);
    betweenLoops.setBounds (136, 270, 250, 26);
    // Ends at 330 and the row above it at 296, which leaves 22 px below the last row with either
    // of the two panel heights.
    withoutTempo.setBounds (136, 304, 250, 26);
}

void CountInPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    drawPopoverCard (g, w, h);

    const auto text = [&g] (const char* t, int x, int y, int width, int height) {
        g.drawText (t, x, y, width, height, juce::Justification::centredLeft, true);
    };
    if (tab == 1)
    {
        g.setColour (dust);
        g.setFont (makeFont (10.5f, true, 0.12f));
        text ("LEVEL", 16, 40, 118, 26);
        text ("STARTS AT", 16, 82, 118, 26);
        text ("BEATS", 16, 118, 118, 26);
        text ("ACCENT ON THE 1", 16, 154, 118, 26);
        g.setColour (divider);
        g.fillRect (16, 188, w - 32, 1);
        return;
    }
    g.setColour (dust);
    g.setFont (makeFont (10.5f, true, 0.12f));
    text ("LENGTH", 16, 40, 60, 26);
    text ("CLICK", 214, 40, 46, 26);
    g.setColour (divider);
    g.fillRect (16, 78, w - 32, 1);
    g.fillRect (16, 244, w - 32, 1);
    g.setColour (dust);
    g.setFont (makeFont (10.0f, true, 0.14f));
    text ("STARTING MID-SONG", 16, 82, 300, 16);
    text ("LOOP", 16, 248, 200, 16);
    g.setFont (makeFont (10.5f, true, 0.12f));
    text ("BETWEEN LOOPS", 16, 270, 118, 26);
    // Follows the control itself, so caption and control appear together.
    if (withoutTempo.isVisible())
        text ("WITHOUT TEMPO", 16, 304, 118, 26);
}

//==================================================================================================
void CountInPanel::Option::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void CountInPanel::Option::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    if (selected)
    {
        // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
        // component.
        g.setColour (juce::Colour (0x2e2f6e6a));
        g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f);
        g.setColour (teal);
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);
    }
    g.setColour (selected ? paper : dust);
    // Ring and dot share the centre x = 17, y = h / 2; when one changes size, its offset has to
    // change too.
    g.drawEllipse (10.75f, h / 2.0f - 6.25f, 12.5f, 12.5f, 1.5f);
    if (selected)
        g.fillEllipse (14.0f, h / 2.0f - 3.0f, 6.0f, 6.0f);

    g.setColour (paper);
    g.setFont (makeFont (12.5f, false));
    g.drawText (title, 32, 4, 160, 18, juce::Justification::centredLeft, true);
    g.setColour (dust);
    g.setFont (makeFont (10.5f, false));
    g.drawText (subtitle, 32, 21, 160, 16, juce::Justification::centredLeft, true);

    // The picture ends 8 px before the right edge. The texts end at 192, so the row must be at
    // least 406 px wide to keep them apart.
    paintOption (g, { w - 214.0f, 2.0f, 206.0f, h - 4.0f }, index);
}

void CountInPanel::paintOption (juce::Graphics& g, juce::Rectangle<float> r, int k)
{
    // With the 206 px that Option passes, a bar is (206 - 14) / 3 = 64 px wide. The 12 px kept
    // free at the bottom hold the bar numbers.
    const auto cell = (r.getWidth() - 14.0f) / 3.0f;
    const auto left = r.getX() + 6.0f, top = r.getY() + 4.0f, bottom = r.getBottom() - 12.0f;
    const auto mid = (top + bottom) / 2.0f;

    for (int i = 0; i <= 3; ++i)
    {
        const auto x = left + (float) i * cell;
        g.setColour (dust);
        g.fillRect (x, top, 1.2f, bottom - top);
        // The fourth line only closes the third bar, so it gets no number and no beat marks.
        if (i == 3)
            break;
        g.setFont (makeFont (8.0f, false));
        g.drawText (juce::String (36 + i), juce::Rectangle<float> (x + 2.0f, bottom, 20.0f, 10.0f),
                    juce::Justification::centredLeft, true);
        g.setColour (slate);
        for (int j = 1; j <= 3; ++j)
            g.fillRect (x + (float) j * cell / 4.0f, mid - 5.0f, 1.0f, 10.0f);
    }

    // One and a half beats into the middle bar: with 64 px bars, 64 + 24 = 88 px from the left
    // line.
    const auto playhead = left + cell + 1.5f * cell / 4.0f;
    juce::Path line, dashed;
    line.startNewSubPath (playhead, top - 2.0f);
    line.lineTo (playhead, bottom + 2.0f);
    const float dashes[] = { 2.0f, 2.0f };
    // The dashed stroke comes back as an outline, which is why it is filled below and not stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, line, dashes, 2);
    g.setColour (amber);
    g.fillPath (dashed);

    // Four count-in dots in bar c, counted from 0, with the first beat in amber.
    const auto drawBeatDots = [&] (int c) {
        for (int i = 0; i < 4; ++i)
        {
            g.setColour (i == 0 ? amber : paper);
            g.fillEllipse (left + (float) c * cell + (float) i * cell / 4.0f + 1.0f, mid - 3.2f, 6.4f, 6.4f);
        }
    };
    // The music that plays, from x0 to the end of the third bar.
    const auto drawBar = [&] (float x0) {
        g.setColour (teal);
        g.fillRoundedRectangle (x0, mid - 2.0f, left + 3.0f * cell - x0, 4.0f, 2.0f);
    };
    // Choice 0 counts in the first bar and plays from the start of the playhead's bar. Choice 1
    // counts in the middle bar and plays from the next one. Otherwise the music runs on from the
    // playhead without dots.
    if (k == 0)
    {
        drawBeatDots (0);
        drawBar (left + cell);
    }
    else if (k == 1)
    {
        drawBeatDots (1);
        drawBar (left + 2.0f * cell);
    }
    else
        drawBar (playhead);
}

void CountInPanel::Switch::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    auto colour = juce::Colour (on ? 0xff2f6e6a : 0xff3a352f);
    if (highlighted || down)
        colour = lighter (colour);
    // The lower limit of 0 keeps the size from going negative in a component narrower or lower
    // than 2 px.
    const juce::Rectangle<float> r (1.0f, 1.0f, std::max ((float) getWidth() - 2.0f, 0.0f),
                                    std::max ((float) getHeight() - 2.0f, 0.0f));
    g.setColour (colour);
    g.fillRoundedRectangle (r, r.getHeight() / 2.0f);
    if (! on)
    {
        g.setColour (slate);
        g.drawRoundedRectangle (r, r.getHeight() / 2.0f, 1.0f);
    }
    const auto d = r.getHeight() - 4.0f;
    g.setColour (paper);
    // At 38 x 20 the track is 36 x 18 and the knob 14 wide. It sits at x = 3 when off and 36 - 18
    // + 3 = 21 when on, 2 px from the track's end both times.
    g.fillEllipse (on ? r.getWidth() - r.getHeight() + 3.0f : 3.0f, 3.0f, d, d);
}
} // namespace ks
