/*
 * Draws a song as a strip of ruler, level bars, loop, playhead and overlays, and turns mouse input
 * into view changes and callbacks. The visible range, viewStart to viewEnd in seconds, is the
 * shared state: timeToX and xToTime convert through it and setVisibleRange keeps it inside the
 * song. paint also records where the chips, buttons and overview lie, and hitTestZone reads those
 * rectangles, so a hit test answers for the last paint. mouseDown turns the zone into a mode
 * number, mouseDrag acts on it and mouseUp clears it. Loop drags are reported through onLoopChange
 * and appear in the strip once setLoop is called.
 */
#include "ui/main/Waveform.h"

#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <algorithm>
#include <cmath>

namespace ks
{
namespace
{
using namespace Palette;

// Some drawing code uses parts of this height as plain numbers (ticks at 6 + 6 and 9 + 3, the
// closing line at 11, the hatching's clip at 12), so a change here has to be carried over to them.
constexpr float rulerHeight = 12.0f;
constexpr float overviewHeight = 12.0f;
// Room kept at the right end for the two zoom buttons. The overview maps the song to the width
// that is left, and the loop badge's centre is held clear of it.
constexpr float buttonsWidth = 46.0f;
constexpr std::uint32_t rulerFill = lightOutline;  // 0xffc9bd9f
constexpr std::uint32_t highlight = 0xffe7c08a;
constexpr std::uint32_t oddLengthText = 0xffd98a52;


// Rounds to the nearest integer, halves to even.
int64_t roundEven (double x) noexcept { return BeatGrid::toIndex (std::nearbyint (std::clamp (x, -9.0e15, 9.0e15))); }

// A grid with fewer than two beats a bar counts as one beat a bar, so callers can divide by the
// result and advance by it without a zero step.
int64_t barBeats (const BeatGrid& g) noexcept { return g.beatsPerBar < 2 ? 1 : g.beatsPerBar; }

juce::Font chipFont() { return makeFont (9.0f, true); }
juce::Font zoomChipFont() { return makeFont (8.5f, true).withExtraKerningFactor (0.06f); }
juce::Font rulerFont() { return makeFont (8.5f, true); }

float textWidth (const juce::Font& f, const juce::String& s) { return f.getStringWidthFloat (s); }

// Takes doubles so that a caller can finish its arithmetic in double and narrow to float once, at
// the draw.
void fillRect (juce::Graphics& g, double x, double y, double w, double h)
{
    g.fillRect ((float) x, (float) y, (float) w, (float) h);
}

// A rectangle rounded at one corner only.
juce::Path oneCornerRounded (juce::Rectangle<float> r, float corner, bool topLeft, bool bottomLeft, bool bottomRight)
{
    juce::Path p;
    // The flags run top left, top right, bottom left, bottom right; the top right corner is fixed
    // as square.
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, topLeft, false,
                           bottomLeft, bottomRight);
    return p;
}

// Half-open containment, as the hit test wants it.
bool containsHalfOpen (juce::Rectangle<float> r, juce::Point<float> p)
{
    // Areas that share an edge do not both claim a point on it, and an empty rectangle contains
    // nothing, so an area that paint has cleared cannot be hit.
    return p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY() && p.y < r.getBottom();
}

// How far the ruler walks: no real song has more than a
// few thousand bars, but a stored grid with beats a microsecond apart would have tens of millions.
constexpr double maxRulerBarsPerPixel = 16.0;
} // namespace

// The strip's rounded outline as a clip, used only for what reaches into one of its four corners: elsewhere
// the outline is a plain rectangle, and a path clip makes every small fill several times dearer.
class Waveform::CornerClip
{
public:
    // Keeps a reference to the Graphics, so the object must not outlive the paint call it is made
    // in. Width and height are those of the whole component, not of the body.
    CornerClip (juce::Graphics& graphics, float width, float height) : g (graphics), w (width), h (height)
    {
        outline.addRoundedRectangle (0.0f, 0.0f, w, h, radius);
    }

    const juce::Path& getOutline() const { return outline; }

    // Inside the corners and away from the edges (where a scaled outline's edge pixels are part-covered)
    // the outline clips nothing.
    bool reachesCorner (juce::Rectangle<float> r) const
    {
        // A corner is reached when the rectangle enters a side band and a top or bottom band, each
        // as wide as the radius. In a 400 x 100 strip a fill at x 2..10, y 40..60 enters the left
        // band alone and needs no clip; the same fill at y 2..10 does.
        const auto left = r.getX() < radius, right = r.getRight() > w - radius;
        const auto top = r.getY() < radius, bottom = r.getBottom() > h - radius;
        return ((left || right) && (top || bottom)) || r.getX() < 1.0f || r.getY() < 1.0f || r.getRight() > w - 1.0f
               || r.getBottom() > h - 1.0f;
    }

    // Runs fn once, at once. Only bounds is tested, so fn must paint inside it, or it could spill
    // over a corner without the clip. Colours and fonts set by fn are undone by restoreState on
    // the clipped path but stay set on the other, so code after a call has to set its own.
    template <typename Fn>
    void draw (juce::Rectangle<float> bounds, Fn&& fn)
    {
        if (! reachesCorner (bounds))
        {
            fn();
            return;
        }
        g.saveState();
        g.reduceClipRegion (outline);
        fn();
        g.restoreState();
    }

    // The rectangles of a list one by one (a single edge table of hundreds of bars sorts their edges on
    // every row, which costs more than the fills): first those the outline leaves alone, then the others
    // under one clip. They do not overlap, so the order does not show.
    void fillEach (const juce::RectangleList<float>& list)
    {
        auto clipped = 0;
        for (const auto& r : list)
        {
            if (reachesCorner (r))
                ++clipped;
            else
                g.fillRect (r);
        }
        if (clipped == 0)
            return;
        g.saveState();
        g.reduceClipRegion (outline);
        // This walk has to use the same test as the first one, so that a rectangle is drawn in
        // exactly one of the two.
        for (const auto& r : list)
            if (reachesCorner (r))
                g.fillRect (r);
        g.restoreState();
    }

private:
    // The count-in and busy overlays and the empty strip round their own rectangles with a plain
    // 6, which has to stay equal to this.
    static constexpr float radius = 6.0f;
    juce::Graphics& g;
    float w, h;
    juce::Path outline;
};

//==============================================================================
juce::String formatBarBeatLabel (const BeatGrid& g, double t, double songStart, bool startRule)
{
    const auto bpb = barBeats (g);
    // d is the position in fractional beats. The 1e-6 added before flooring lets a time that falls
    // a rounding error short of a beat count as that beat: 7.9999999 gives 8.
    const auto d = g.beatAt (t);
    if (startRule)
    {
        // The start rule names the beat that t lies in. With 4 beats a bar and barOffset 0, d =
        // 5.5 gives f = 5 and k = 1, so the label is the number of the bar starting at beat 4,
        // then ".2". At d = 4.01 the position is within 0.02 beat of the downbeat and the bar
        // number stands alone. The max covers d lying just under f.
        const auto f = BeatGrid::toIndex (std::floor (d + 1e-6));
        const auto k = BeatGrid::positiveMod (f - g.barOffset, bpb);
        const auto bar = g.getBarNumber (f - k, songStart);
        if (k == 0 && std::max (d - (double) f, 0.0) < 0.02)
            return juce::String (bar);
        return juce::String (bar) + "." + juce::String (k + 1);
    }
    // The end rule names the beat sounding 0.02 s before t, the last one a loop ending there
    // contains. With 4 beats a bar, barOffset 0 and half a second a beat, an end at beat 16 gives
    // e = 16 but h = 15, so the label is the bar that starts at beat 12. An end at beat 18 gives h
    // = 17, the second beat of its bar, and the label ends in ".2".
    const auto e = BeatGrid::toIndex (std::floor (d + 1e-6));
    const auto h = BeatGrid::toIndex (std::floor (g.beatAt (t - 0.02) + 1e-6));
    const auto k = BeatGrid::positiveMod (h - g.barOffset, bpb);
    const auto bar = g.getBarNumber (h - k, songStart);
    if (BeatGrid::positiveMod (e - g.barOffset, bpb) == 0 && std::max (d - (double) e, 0.0) < 0.02)
        return juce::String (bar);
    return juce::String (bar) + "." + juce::String (k + 1);
}

juce::String formatPositionText (const BeatGrid* g, double t, double songStart, bool startRule, bool freeSnap)
{
    if (g == nullptr)
        return formatClockLabel (t, true);
    auto text = formatBarBeatLabel (*g, t, songStart, startRule);
    // A label without a dot is a bare bar number, which says little by itself, so it gets the word
    // in front; "5.2" stays as it is.
    if (! text.containsChar ('.'))
        text = "bar " + text;
    // A freely placed position may fall between beats, where the beat label is too coarse, so the
    // clock time follows it.
    if (freeSnap)
        text << kDotSeparator << formatClockLabel (t, true);
    return text;
}

// Measures in beats rather than seconds, so the text follows the grid where the tempo changes. The
// second value tells whether the loop is whole bars, and paint picks the badge's colours by it.
// Without a grid the length is given in seconds and counts as whole, since there are no bars to
// miss.
LoopLengthText formatLoopLength (const BeatGrid* g, double loopStart, double loopEnd)
{
    if (g == nullptr)
        return { juce::String (loopEnd - loopStart, 1) + " s", true };

    const auto bpb = (double) barBeats (*g);
    const auto beats = g->beatAt (loopEnd) - g->beatAt (loopStart);
    const auto bars = beats / bpb;
    // The 0.001 keeps a length a hair under a whole number of bars from losing a bar to the floor.
    // With 4 beats a bar, 18 beats give bars = 4.5, whole = 4 and rest = 2: "4 BARS + 2 BEATS".
    const auto whole = std::floor (bars + 0.001);
    const auto rest = beats - bpb * whole;
    // A remainder within 0.05 beat of a bar line, on either side, counts as whole bars. 15.97
    // beats give whole = 3 and rest = 3.97, which is above 3.95, and rounding 3.9925 makes it "4
    // BARS".
    if (rest < 0.05 || rest > bpb - 0.05)
    {
        const auto n = BeatGrid::toIndex (std::round (bars));
        return { juce::String (n) + (n == 1 ? " BAR" : " BARS"), true };
    }
    // The remainder is treated like the bars: 2.04 is shown as 2, while 2.5 keeps its decimal. The
    // singular is used when the rounded figure is 1, and a loop shorter than a bar gets the beats
    // part alone.
    const auto nearest = std::round (rest);
    const auto isInteger = std::abs (rest - nearest) <= 0.05;
    const auto beatsText = isInteger ? juce::String (BeatGrid::toIndex (nearest)) : juce::String (rest, 1);
    juce::String text;
    if (whole >= 1.0)
        text << juce::String (BeatGrid::toIndex (whole)) << (whole == 1.0 ? " BAR + " : " BARS + ");
    text << beatsText << (isInteger && nearest == 1.0 ? " BEAT" : " BEATS");
    return { text, false };
}

//==============================================================================
Waveform::Waveform()
{
    setStyle (loadButton, "accent", teal, 12.0f, true);
    // onLoad is looked up at the click, so it may be set after construction; without it a click
    // does nothing.
    loadButton.onClick = [this] {
        if (onLoad)
            onLoad();
    };
    addAndMakeVisible (loadButton);
    // The pixels outside the rounded outline are left unpainted, so the parent has to be drawn
    // behind this component.
    setOpaque (false);
}

Waveform::~Waveform() = default;

// Gives 0 without a song or with a sample rate that is not positive. Code that makes a view from
// the length raises it to 0.001, so that the range is not empty.
double Waveform::songLength() const
{
    if (song == nullptr || song->sampleRate <= 0.0)
        return 0.0;
    return (double) song->audio.getNumSamples() / song->sampleRate;
}

// The same height as hb in paint: the overview strip takes its room from the body, and only while
// zoomed.
float Waveform::bodyHeight() const
{
    const auto h = (float) getHeight();
    return isZoomed() ? h - overviewHeight : h;
}

// Worked out from the view instead of being stored. The microsecond of slack absorbs rounding, so
// a view set to the full length does not count as zoomed.
bool Waveform::isZoomed() const
{
    return song != nullptr && songLength() - 0.000001 > viewEnd - viewStart;
}

// The result is not limited to the strip. With a view of 10..20 s over 500 pixels, 15 s gives 250
// and 5 s gives -250; callers clip or compare as they need.
double Waveform::timeToX (double t) const
{
    const auto v = viewEnd - viewStart;
    if (song == nullptr || v <= 0.0)
        return 0.0;
    return (t - viewStart) / v * (double) getWidth();
}

// The inverse of timeToX, but held to the song, not to the view: in a long enough song, x = 600 in
// a 500 pixel strip showing 10..20 s gives 22 s. A drag past the edge therefore still yields a
// valid time.
double Waveform::xToTime (double x) const
{
    if (song == nullptr || getWidth() <= 0)
        return 0.0;
    const auto t = viewStart + (viewEnd - viewStart) * x / (double) getWidth();
    return std::clamp (t, 0.0, songLength());
}

void Waveform::updateLoadButton()
{
    // The button belongs to the empty strip alone, and a message takes its place. It depends on
    // both song and message, so setSong and setMessage each call this.
    loadButton.setVisible (song == nullptr && message.isEmpty());
}

//==============================================================================
void Waveform::setSong (std::shared_ptr<const Song> newSong)
{
    song = std::move (newSong);
    // The view and any mouse action start afresh: with mode at 0, a press begun on the old song
    // cannot seek in the new one on release. Grid, loop, marker and playhead are not touched here
    // and have setters of their own.
    zoomToLoopMode = false;
    followPlayhead = true;
    viewStart = 0.0;
    // The view has to have a positive length, because timeToX and the rulers divide by it; hence
    // the 0.001 for a song without samples.
    viewEnd = song != nullptr ? std::max (songLength(), 0.001) : 1.0;
    mode = 0;

    // The bar heights are divided by this peak. Starting just above zero avoids a division by zero
    // for a silent song, whose bars then take their minimum height.
    overviewPeak = 1.0e-6f;
    if (song != nullptr)
        for (auto v : song->overview)
            overviewPeak = std::max (overviewPeak, std::abs (v));

    updateLoadButton();
    repaint();
}

void Waveform::setMessage (const juce::String& text)
{
    message = text;
    updateLoadButton();
    repaint();
}

void Waveform::setBusyText (const juce::String& text)
{
    if (text == busyText)
        return;
    busyText = text;
    repaint();
}

void Waveform::setBeatGrid (std::shared_ptr<const BeatGrid> newGrid)
{
    grid = std::move (newGrid);
    // The check is made once, when the grid arrives, and its result is kept beside the pointer; a
    // null grid counts as not usable.
    gridUsable = grid != nullptr && grid->isUsable();
    repaint();
}

void Waveform::setTakeRanges (std::vector<std::pair<double, double>> ranges)
{
    takeRanges = std::move (ranges);
    repaint();
}

void Waveform::setSongStart (double seconds)
{
    if (seconds == songStart)
        return;
    songStart = seconds;
    repaint();
}

void Waveform::setShowTooltips (bool show)
{
    showTooltips = show;
    repaint();
}

void Waveform::setLoop (bool on, double start, double end)
{
    if (on == loopOn && start == loopStart && end == loopEnd)
        return;
    // Taken before the fields are overwritten, as it compares against the old ends. Switching the
    // loop on or off alone does not count as a move.
    const auto moved = start != loopStart || end != loopEnd;
    loopOn = on;
    loopStart = start;
    loopEnd = end;
    // In loop zoom the view follows the loop, but not during a mouse action: the time scale would
    // shift under the mouse and feed back into the drag. mouseUp catches up afterwards. The new
    // ends must already be stored, since zoomToLoop reads them.
    if (zoomToLoopMode && moved && mode == 0)
    {
        if (end > start)
            zoomToLoop();
        else
        {
            // An empty loop leaves nothing to zoom to, so loop zoom ends and the whole song comes
            // back.
            zoomToLoopMode = false;
            followPlayhead = true;
            setVisibleRange (0.0, std::max (songLength(), 0.001));
        }
    }
    repaint();
}

void Waveform::setPlayhead (double seconds)
{
    // Steps under a tenth of a millisecond are dropped without storing them, so slow movement adds
    // up against the old value and still gets through.
    if (std::abs (seconds - playhead) < 0.0001)
        return;
    playhead = seconds;
    if (song != nullptr && isZoomed() && mode == 0)
    {
        // The view turns like a page: once the playhead leaves it, the view is moved so that the
        // playhead sits 5 % from the left. With v = 10 s and the playhead at 20.1 s the view
        // becomes 19.6..29.6. After the user has scrolled away, following stays off until the
        // playhead is inside the view again.
        const auto inside = playhead >= viewStart && playhead <= viewEnd;
        const auto v = viewEnd - viewStart;
        if (followPlayhead && ! inside)
            setVisibleRange (playhead - 0.05 * v, v);
        else if (! followPlayhead && inside)
            followPlayhead = true;
    }
    repaint();
}

void Waveform::setCountIn (int beat, int beats, bool active, bool pickUp, const juce::String& caption)
{
    // The whole count-in state comes in with each call, and an unchanged one causes no repaint.
    if (beat == countInBeat && beats == countInBeats && active == countInActive && pickUp == pickUpPlaying
        && caption == countInCaption)
        return;
    countInBeat = beat;
    countInBeats = beats;
    countInActive = active;
    pickUpPlaying = pickUp;
    countInCaption = caption;
    repaint();
}

// A negative time hides the marker, as paint draws it from 0 upwards.
void Waveform::setMarker (double seconds, const juce::String& label)
{
    if (seconds == markerTime && label == markerLabel)
        return;
    markerTime = seconds;
    markerLabel = label;
    repaint();
}

//==============================================================================
void Waveform::setVisibleRange (double start, double length)
{
    if (song == nullptr || ! std::isfinite (length))
        return;
    const auto lv = std::max (songLength(), 0.001);
    // The minimum depends on the tempo around the current view's centre, so it is read before the
    // view changes.
    const auto m = getMinimumVisibleLength();
    // The inner min lets a song shorter than the minimum be shown in full, and keeps clamp's lower
    // bound from rising above its upper one.
    length = std::clamp (length, std::min (m, lv), lv);
    if (! std::isfinite (start))
        start = 0.0;
    // At either end the start gives way and the length stays, so scrolling does not alter the
    // zoom: in a 100 s song a 10 s view asked to start at 95 shows 90..100. The length has to be
    // settled first, because the limit depends on it.
    start = start < 0.0 ? 0.0 : std::min (lv - length, start);
    viewStart = start;
    viewEnd = start + length;
    repaint();
}

double Waveform::getMinimumVisibleLength() const
{
    if (const auto* g = usableGrid())
    {
        // The limit is two bars, measured from the beat nearest the view's centre, so it follows
        // the local tempo. With 4 beats a bar at half a second each it is 4 s. Without a usable
        // grid it is 2 s.
        const auto b = roundEven (g->beatAt ((viewStart + viewEnd) / 2.0));
        const auto len = g->timeOfBeat (b + 2 * barBeats (*g)) - g->timeOfBeat (b);
        // A broken grid's extrapolation must not make the view zoom without bound.
        return std::isfinite (len) && len > 0.0 ? len : 2.0;
    }
    return 2.0;
}

void Waveform::zoomBy (double factor, double centre)
{
    if (song == nullptr || ! std::isfinite (factor) || factor <= 0.0)
        return;
    const auto v = viewEnd - viewStart;
    // A negative centre asks for a default: the playhead if it is in view, else the middle. The
    // zoom buttons pass -1 for this, while the wheel and pinch pass the time under the mouse.
    if (centre < 0.0)
        centre = playhead >= viewStart && playhead <= viewEnd ? playhead : (viewStart + viewEnd) / 2.0;
    // Zooming by hand ends loop zoom, so a later change of the loop does not pull the view back.
    zoomToLoopMode = false;
    followPlayhead = true;
    const auto l = songLength();
    // Keeps centre at the same x. A view of 10..20 with centre 12 and factor 0.5 starts at 12 - 5
    // * 2 / 10 = 11 and shows 11..16, with 12 still a fifth of the way in. The min uses the song's
    // length once zooming out would go beyond it.
    setVisibleRange (centre - std::min (l, v * factor) * (centre - viewStart) / v, v * factor);
}

void Waveform::zoomToLoop()
{
    if (song == nullptr || ! hasLoop())
        return;
    // Some room is left on both sides so the loop's edges can be seen and grabbed: a twelfth of
    // the loop without a grid (1 s for a 12 s loop), else the length of the bar that ends at the
    // beat nearest the loop's start.
    auto margin = (loopEnd - loopStart) / 12.0;
    if (const auto* g = usableGrid())
    {
        const auto b = roundEven (g->beatAt (loopStart));
        margin = g->timeOfBeat (b) - g->timeOfBeat (b - barBeats (*g));
    }
    // Both ends are cut to the song before the length is taken, so a loop that starts at 0 gets no
    // margin on its left and does not widen the view on its right instead.
    const auto start = std::max (loopStart - margin, 0.0);
    const auto end = std::min (loopEnd + margin, songLength());
    setVisibleRange (start, end - start);
}

void Waveform::setZoomedToLoop (bool zoomed)
{
    if (song == nullptr)
        return;
    followPlayhead = true;
    // Asking for loop zoom without a loop ends in the whole song. zoomToLoopMode is what makes
    // later setLoop calls keep the view on the loop.
    if (zoomed && hasLoop())
    {
        zoomToLoopMode = true;
        zoomToLoop();
    }
    else
    {
        zoomToLoopMode = false;
        setVisibleRange (0.0, std::max (songLength(), 0.001));
    }
    repaint();
}

//==============================================================================
void Waveform::resized()
{
    const auto regular = makeFont (14.0f, false);
    const auto a = (int) std::ceil (textWidth (regular, "Drop an audio file here"));
    const auto b = (int) std::ceil (textWidth (regular, "(WAV, AIFF, MP3, M4A, FLAC)"));
    // Centres hint, formats and button as one row; 110 is the gaps of 8 and 16 plus the button's
    // 86. With a width of 800, a = 150 and b = 200, the side margin is 170 and x = 200 + 170 + 150
    // + 24 = 544, so the button ends at 630, again 170 from the edge. The strings and font must
    // match those in paintEmpty, which lays its text out from this button.
    const auto x = b + (getWidth() - b - a - 110) / 2 + a + 24;
    loadButton.setBounds (x, getHeight() / 2 - 14, 86, 28);
}

void Waveform::paintEmpty (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path outline;
    // Inset by half the 2 pixel stroke, so that its outer half is not cut off at the component's
    // edge. The max keeps a tiny component from giving a negative size.
    outline.addRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (h - 2.0f, 0.0f), 6.0f);
    juce::Path dashed;
    const float dashes[] = { 6.0f, 4.0f };
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (colourOf (stone));
    g.fillPath (dashed);

    const auto font = makeFont (14.0f, false);
    g.setFont (font);
    // A message replaces the whole row; updateLoadButton has hidden the button in this case.
    if (message.isNotEmpty())
    {
        g.setColour (colourOf (muted));
        g.drawText (message, getLocalBounds(), juce::Justification::centred, true);
        return;
    }
    const auto b = (int) std::ceil (textWidth (font, "(WAV, AIFF, MP3, M4A, FLAC)"));
    // The row is laid out backwards from the button: the formats end 16 pixels before it and the
    // hint 8 pixels before the formats, the gaps resized() allowed for.
    const auto loadX = loadButton.getX();
    g.setColour (colourOf (dust));
    g.drawText ("(WAV, AIFF, MP3, M4A, FLAC)", juce::Rectangle<int> (loadX - 16 - b, 0, b, getHeight()),
                juce::Justification::centredRight, true);
    g.setColour (colourOf (muted));
    g.drawText ("Drop an audio file here", juce::Rectangle<int> (0, 0, loadX - 16 - b - 8, getHeight()),
                juce::Justification::centredRight, true);
}

juce::String Waveform::loopChipLabel (bool start) const
{
    const auto t = start ? loopStart : loopEnd;
    // The end goes by the end rule of formatBarBeatLabel, so a loop over bars 1 to 4 reads 1 and
    // 4, not 1 and 5.
    if (const auto* g = usableGrid())
        return formatBarBeatLabel (*g, t, songStart, start);
    return formatClockLabel (t, false);
}

juce::String Waveform::snapHint() const
{
    // Without a usable grid snap() returns times unchanged, whatever keys are held, so the hint
    // does not mention them.
    if (usableGrid() == nullptr)
        return "no tempo: free";
    // The second separator loses its leading blanks because the text before it already ends in
    // one.
    if (snapMode == 0)
        return "snaps to bars" + kDotSeparator + "Shift beats " + kDotSeparator.trimStart() + "Alt free";
    if (snapMode == 1)
        return "snaps to beats (Shift)";
    return "free (Alt)";
}

bool Waveform::rulerLabelFits (float x, float width, float w, float xs, float xe) const
{
    // Keeps the numbers clear of the loop's edges: with an edge at 100, a number at 120 is left
    // out, as 20 is below 26.
    if (hasLoop() && (std::abs (x - xs) < 26.0f || std::abs (x - xe) < 26.0f))
        return false;
    const juce::Rectangle<float> box (x + 1.0f, 0.0f, width + 6.0f, rulerHeight);
    if (box.getRight() >= w - 2.0f)
        return false;
    // The chip areas have to be filled in before the ruler is painted, which is why paint places
    // the chips in steps 4 and 5 but draws them later.
    return ! box.intersects (loopStartChipArea) && ! box.intersects (loopEndChipArea)
           && ! box.intersects (zoomChipArea);
}

void Waveform::paintRuler (juce::Graphics& g, CornerClip& clip, float w, float hb)
{
    g.setColour (colourOf (rulerFill));
    clip.draw ({ 0.0f, 0.0f, w, rulerHeight }, [&] { g.fillRect (0.0f, 0.0f, w, rulerHeight); });
    const auto font = rulerFont();
    g.setFont (font);

    const auto xs = (float) timeToX (loopStart), xe = (float) timeToX (loopEnd);
    const auto mutedColour = colourOf (muted);
    const auto bodyLine = hb - rulerHeight;

    if (const auto* grid_ = usableGrid())
    {
        const auto bpb = barBeats (*grid_);
        auto i = grid_->nextDownbeat (viewStart);
        // The first bar's width in pixels sets the density for the whole ruler, so labels and
        // ticks do not switch style part of the way along.
        const auto barW = timeToX (grid_->timeOfBeat (i + bpb)) - timeToX (grid_->timeOfBeat (i));
        // The narrower the bars, the fewer the numbers: at 40 pixels every bar may have one, at 20
        // pixels bars 1, 5, 9, and at 10 pixels bars 1, 9, 17.
        const int labelEvery = barW > 34.0 ? 1 : (barW > 16.0 ? 4 : 8);
        const auto showBeats = barW / (double) bpb > 6.0;
        // Bounds the walk by width instead of by grid: a strip 1000 pixels wide visits at most
        // 16000 bars.
        const auto maxBars = (int64_t) (maxRulerBarsPerPixel * std::max (w, 1.0f));

        // A line on the same pixel column as the one before it of its kind is not drawn again.
        struct Lines
        {
            juce::RectangleList<float> list;
            float lastX = -1.0e9f;
            void add (float x, float y, float height)
            {
                // Callers pass x rounded to whole pixels and go from left to right, so an exact
                // comparison with the last one is enough.
                if (x == lastX)
                    return;
                lastX = x;
                list.addWithoutMerging ({ x, y, 1.0f, height });
            }
        };
        Lines phraseLines, barLines, phraseTicks, ticks, beatTicks, beatLines;
        struct Label
        {
            float x;
            juce::String text;
        };
        // Gathered during the walk and drawn after the lines, so that the numbers lie on top of
        // them.
        std::vector<Label> labels;
        auto labelsEnd = -1.0e9f;

        for (int64_t n = 0; n < maxBars && grid_->timeOfBeat (i) <= viewEnd; ++n, i += bpb)
        {
            const auto bar = grid_->getBarNumber (i, songStart);
            const auto x = (float) std::round (timeToX (grid_->timeOfBeat (i)));
            // Groups of four count from bar 1, so 1, 5 and 9 begin one. positiveMod keeps the
            // pattern going for bars numbered below 1: bar -3 gives -4 and so 0.
            const auto phrase = BeatGrid::positiveMod (bar - 1, 4) == 0;

            // Below 4 pixels a bar, only the lines of the four-bar groups remain; a line at every
            // bar would merge into a grey area.
            if (phrase)
                phraseLines.add (x, rulerHeight, bodyLine);
            else if (barW >= 4.0)
                barLines.add (x, rulerHeight, bodyLine);

            // Ticks stay a little longer than lines, down to 2.5 pixels a bar. The tall tick goes
            // to the bars that may carry a number or begin a group.
            if (barW >= 2.5 || phrase)
            {
                if (phrase || labelEvery == 1)
                    phraseTicks.add (x, 6.0f, rulerHeight - 6.0f);
                else
                    ticks.add (x, 9.0f, rulerHeight - 9.0f);
            }

            if (showBeats && bpb > 1)
                for (int64_t k = 1; k < bpb; ++k)
                {
                    const auto bx = (float) std::round (timeToX (grid_->timeOfBeat (i + k)));
                    beatTicks.add (bx, 9.0f, 3.0f);
                    beatLines.add (bx, rulerHeight, bodyLine);
                }

            // A number that would run into the one before it is left out: in a long song at full view the
            // bars lie closer than their numbers are wide.
            if (bar > 0 && BeatGrid::positiveMod (bar - 1, labelEvery) == 0 && x + 1.0f >= labelsEnd)
            {
                auto text = juce::String (bar);
                const auto tw = textWidth (font, text);
                if (rulerLabelFits (x, tw, w, xs, xe))
                {
                    // The same right edge as the box in rulerLabelFits. A label that did not fit
                    // leaves labelsEnd alone, so it takes no room from the next one.
                    labelsEnd = x + 1.0f + tw + 6.0f;
                    labels.push_back ({ x, std::move (text) });
                }
            }
        }

        g.setColour (mutedColour.withAlpha (0.26f));
        clip.fillEach (phraseLines.list);
        g.setColour (mutedColour.withAlpha (0.1f));
        clip.fillEach (barLines.list);
        g.setColour (mutedColour);
        clip.fillEach (phraseTicks.list);
        clip.fillEach (ticks.list);
        g.setColour (withAlphaByte (muted, 0x80));
        clip.fillEach (beatTicks.list);
        g.setColour (withAlphaByte (muted, 0x0f));
        clip.fillEach (beatLines.list);
        g.setColour (colourOf (ink));
        for (const auto& label : labels)
        {
            const juce::Rectangle<float> box (label.x + 3.0f, 0.0f, 60.0f, rulerHeight);
            clip.draw (box.withWidth (textWidth (font, label.text) + 1.0f), [&] {
                g.drawText (label.text, box, juce::Justification::centredLeft, true);
            });
        }
    }
    else
    {
        // Pairs of seconds between labelled and small ticks. The second divides the first in each
        // pair, so the walk in small steps lands on the labelled ticks too.
        static constexpr std::pair<double, double> steps[] = { { 1, 0.5 },  { 2, 1 },   { 5, 1 },
                                                               { 10, 5 },   { 15, 5 },  { 30, 10 },
                                                               { 60, 10 },  { 120, 30 }, { 300, 60 } };
        const auto v = viewEnd - viewStart;
        auto [major, minor] = steps[8];
        // Takes the first pair whose labelled ticks are at least 60 pixels apart, and the last
        // pair if none is. With 600 pixels for 60 s, 5 s is 50 pixels and fails, while 10 s is
        // 100, so 10 and 5 are used.
        for (const auto& s : steps)
            if (s.first * (double) w / v >= 60.0)
            {
                major = s.first;
                minor = s.second;
                break;
            }
        g.setColour (mutedColour);
        // Starts at the first multiple of the small step inside the view, so the ticks stay fixed
        // to the song while the view scrolls.
        for (auto t = std::ceil (viewStart / minor) * minor; t <= viewEnd; t += minor)
        {
            const auto x = (float) std::round (timeToX (t));
            const auto isMajor = std::abs (std::fmod (t, major)) < 1e-6;
            g.setColour (mutedColour);
            if (isMajor)
                g.fillRect (x, 6.0f, 1.0f, 6.0f);
            else
                g.fillRect (x, 9.0f, 1.0f, 3.0f);
            // Zero gets its tick but no number.
            if (isMajor && t > 0.0)
            {
                const auto text = formatClockLabel (t, false);
                const auto tw = textWidth (font, text);
                if (rulerLabelFits (x, tw, w, xs, xe))
                {
                    g.setColour (colourOf (ink));
                    const juce::Rectangle<float> box (x + 3.0f, 0.0f, 60.0f, rulerHeight);
                    clip.draw (box.withWidth (tw + 1.0f), [&] {
                        g.drawText (text, box, juce::Justification::centredLeft, true);
                    });
                }
            }
        }
    }

    g.setColour (withAlphaByte (ink, 0x2e));
    g.fillRect (0.0f, 11.0f, w, 1.0f);
}

void Waveform::paintOverview (juce::Graphics& g, CornerClip& clip, float w, float hb, double tp)
{
    const auto l = songLength();
    const auto stripW = w - buttonsWidth;
    // Recorded for the mouse as well: mouseDown and mouseDrag turn x into a time by this width. It
    // leaves out the button area, and so does pps, which maps the whole song and not the view.
    overviewArea = { 0.0f, hb, stripW, overviewHeight };
    const auto pps = (double) stripW / l;

    clip.draw ({ 0.0f, hb, w, overviewHeight }, [&] {
        g.setColour (colourOf (inkDeep));
        g.fillRect (0.0f, hb, w, overviewHeight);
    });

    const auto n = song->overviewPairs;
    const auto* pairs = song->overview.data();
    // The data are pairs of a low and a high value, so n pairs need 2 * n entries; with fewer, the
    // bars are left out.
    const auto havePairs = (int) song->overview.size() >= 2 * n && n > 0;
    if (havePairs)
    {
        juce::RectangleList<float> bars;
        for (float x = 0.0f; x < stripW; x += 2.0f)
        {
            // The pairs under one 2 pixel column. With a 500 pixel strip and n = 1000, x = 10
            // gives i0 = 20 and i1 = 24, so pairs 20 to 23 are searched.
            const auto i0 = (int) ((double) x / (double) stripW * n);
            const auto i1 = (int) ((double) (x + 2.0f) / (double) stripW * n);
            float m = 0.0f;
            // The inner max makes a column look at one pair at least when there are fewer pairs
            // than columns; the outer limits keep the index inside the data.
            for (int i = std::max (i0, 0); i < std::min (std::max (i0 + 1, i1), n); ++i)
                m = std::max ({ m, -pairs[2 * i], pairs[2 * i + 1] });
            // Half a bar's height: at most 4.8 on either side of the middle, which fits the 12
            // pixel strip, and at least 8 % of that, so silence shows as a thin line.
            const auto a = std::max (m / overviewPeak, 0.08f) * 4.8f;
            bars.addWithoutMerging ({ x, hb + 6.0f - a, 1.2f, 2.0f * a });
        }
        g.setColour (colourOf (dust).withAlpha (0.55f));
        clip.fillEach (bars);
    }

    const auto v = viewEnd - viewStart;
    // At least 6 pixels wide, so it can still be seen and grabbed: 4 s of a 3600 s song in 700
    // pixels would be less than one.
    overviewWindowArea = { (float) (viewStart * pps), hb, (float) std::max (v * pps, 6.0), overviewHeight };
    const auto& r = overviewWindowArea;
    const juce::Rectangle<float> loopArea ((float) (loopStart * pps), hb + 1.0f, (float) ((loopEnd - loopStart) * pps), 10.0f);
    // The union covers window, loop and playhead, because the clip decision is made once for all
    // three.
    clip.draw (r.getUnion (loopArea).getUnion ({ (float) (tp * pps) - 0.75f, hb, 1.5f, overviewHeight }), [&] {
        if (hasLoop())
        {
            g.setColour (colourOf (teal).withAlpha (0.75f));
            g.fillRect (loopArea);
        }
        g.setColour (withAlphaByte (paper, 0x38));
        g.fillRect (r.getX(), r.getY() + 1.0f, r.getWidth(), r.getHeight() - 2.0f);
        g.setColour (colourOf (paper));
        g.drawRoundedRectangle (r.getX() + 0.75f, hb + 1.25f, std::max (r.getWidth() - 1.5f, 0.0f), 9.5f, 2.0f, 1.5f);

        g.setColour (juce::Colour (highlight));
        fillRect (g, tp * pps - 0.75, hb, 1.5, overviewHeight);
    });
}

std::pair<juce::String, juce::String> Waveform::getDragBoxText() const
{
    const auto* grid_ = usableGrid();
    // While the playhead is dragged the box shows the position under the mouse; the seek itself
    // waits for the release.
    if (mode == 6)
    {
        juce::String primary ("PLAYHEAD  ");
        if (grid_ != nullptr)
        {
            const auto pos = grid_->getBarPosition (dragPlayheadTime, songStart);
            primary << juce::String (pos.bar) << "." << juce::String (pos.beat) << kDotSeparator;
        }
        primary << formatClockLabel (dragPlayheadTime, true);
        return { primary, "jumps there on release" };
    }
    // The box exists for modes 3 (new loop), 4 (loop start), 5 (loop end) and 6 (playhead); the
    // others give two empty strings.
    if (mode < 3 || mode > 5)
        return {};

    const auto length = formatLoopLength (grid_, loopStart, loopEnd).text;
    const auto freeSnap = snapMode == 2;
    juce::String primary;
    if (mode == 4)
        primary = "LOOP START  " + formatPositionText (grid_, loopStart, songStart, true, freeSnap);
    else if (mode == 5)
        primary = "LOOP END  " + formatPositionText (grid_, loopEnd, songStart, false, freeSnap);
    else
        primary = "LOOP  " + loopChipLabel (true) + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 "))
                  + loopChipLabel (false);
    return { primary + kDotSeparator + length, snapHint() };
}

void Waveform::paintDragBox (juce::Graphics& g, float w, float xs, float xe, float xp)
{
    const auto [primary, secondary] = getDragBoxText();
    // The box stands beside what is being moved: the playhead, the loop's start, or its end, which
    // also serves a new loop.
    const auto anchor = mode == 6 ? xp : (mode == 4 ? xs : xe);

    const auto primaryFont = makeFont (10.0f, true), secondaryFont = makeFont (10.0f, false);
    const auto bw = std::max (textWidth (secondaryFont, secondary), textWidth (primaryFont, primary)) + 16.0f;
    // Sits to the right of the anchor and flips to its left if it would come closer than 4 pixels
    // to the strip's edge. With w = 400, an anchor at 300 and bw = 120 it would end at 430, so x
    // becomes 170.
    auto x = anchor + 10.0f;
    if (anchor + 10.0f + bw > w - 4.0f)
        x = anchor - 10.0f - bw;
    // Kept for later in the same paint, where the loop badge gives way to this box; the box
    // therefore has to be drawn before the badge.
    dragLabelArea = { x, 17.0f, bw, 34.0f };
    g.setColour (withAlphaByte (inkDeep, 0xf0));
    g.fillRoundedRectangle (dragLabelArea, 5.0f);
    g.setColour (colourOf (paper));
    g.setFont (primaryFont);
    g.drawText (primary, juce::Rectangle<float> (x + 8.0f, 19.0f, bw - 8.0f, 19.0f), juce::Justification::centredLeft,
                true);
    g.setColour (colourOf (dust));
    g.setFont (secondaryFont);
    g.drawText (secondary, juce::Rectangle<float> (x + 8.0f, 35.0f, bw - 8.0f, 13.0f), juce::Justification::centredLeft,
                true);
}

void Waveform::paintCountIn (juce::Graphics& g, float w, float h, float hb)
{
    g.setColour (colourOf (inkDeep).withAlpha (0.86f));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    // With neither a beat reached nor a grid there is nothing to count, so words stand in for the
    // numbers. With a grid the row is shown before the first beat too, all of it muted.
    if (countInBeat <= 0 && usableGrid() == nullptr)
    {
        g.setColour (colourOf (paper));
        g.setFont (makeFont (18.0f, true).withExtraKerningFactor (0.2f));
        g.drawText ("GET READY", getLocalBounds().toFloat(), juce::Justification::centred, true);
        return;
    }
    // Limits the row to between 2 and 12 numbers, which also keeps the division below away from
    // zero.
    const auto n = std::clamp (countInBeats, 2, 12);
    // The cells share the width up to 74 pixels each and are centred as a group: w = 800 with 4
    // beats gives cells of 74 and a start at 400 - 148 = 252.
    const auto cell = std::min ((w - 40.0f) / (float) n, 74.0f);
    auto x = w / 2.0f - cell * (float) n / 2.0f;
    g.setFont (makeFont (40.0f, true));
    for (int i = 1; i <= n; ++i)
    {
        // Numbers before the current beat are teal, the current one is bright and those to come
        // are muted.
        if (i == countInBeat)
            g.setColour (juce::Colour (pickUpPlaying ? highlight : paper));
        else if (i >= 1 && i < countInBeat)
            g.setColour (colourOf (teal));
        else
            g.setColour (colourOf (muted));
        g.drawText (juce::String (i), juce::Rectangle<float> (x, 0.0f, cell, hb), juce::Justification::centred, true);
        x += cell;
    }
    const auto caption = pickUpPlaying ? juce::String ("PICK-UP PLAYING") : countInCaption;
    if (caption.isNotEmpty())
    {
        g.setColour (colourOf (dust));
        g.setFont (makeFont (10.5f, true).withExtraKerningFactor (0.08f));
        g.drawText (caption, juce::Rectangle<float> (14.0f, 6.0f, w - 28.0f, h - 12.0f),
                    juce::Justification::bottomRight, true);
    }
}

void Waveform::paint (juce::Graphics& g)
{
    // Cleared before anything is drawn, so a control that this pass leaves out cannot be hit where
    // an earlier pass put it.
    dragLabelArea = loopBadgeArea = zoomChipArea = loopStartChipArea = loopEndChipArea = {};
    loopChipsOutside = false;
    zoomInArea = zoomOutArea = overviewArea = overviewWindowArea = {};

    if (song == nullptr)
    {
        paintEmpty (g);
        return;
    }

    // 1. A view outside the song goes back to the whole song.
    const auto l = songLength();
    // Corrected in place rather than through setVisibleRange, which would ask for another repaint.
    // The 1e-9 tolerates rounding at the song's end.
    if (viewEnd > l + 1e-9 || viewStart >= viewEnd || ! std::isfinite (viewStart) || ! std::isfinite (viewEnd))
    {
        viewStart = 0.0;
        viewEnd = std::max (l, 0.001);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto zoomed = isZoomed();
    const auto hb = zoomed ? h - overviewHeight : h;
    const auto v = viewEnd - viewStart;
    const auto* grid_ = usableGrid();
    const auto loopExists = hasLoop();

    // 2. Background; all further drawing is clipped to its rounded outline where it reaches a corner.
    CornerClip clip (g, w, h);
    g.setColour (colourOf (sand));
    g.fillPath (clip.getOutline());

    // 3. Positions.
    const auto xs = (float) timeToX (loopStart), xe = (float) timeToX (loopEnd);
    // During a playhead drag the strip shows the dragged position, while setPlayhead goes on
    // storing the real one.
    const auto tp = mode == 6 ? dragPlayheadTime : playhead;
    const auto xp = (float) timeToX (tp);
    const auto chip = chipFont();

    // 4. Loop chips.
    juce::String startLabel, endLabel;
    if (loopExists)
    {
        startLabel = loopChipLabel (true);
        endLabel = loopChipLabel (false);
        const auto wS = std::max (textWidth (chip, startLabel) + 10.0f, 18.0f);
        const auto wE = std::max (textWidth (chip, endLabel) + 10.0f, 18.0f);
        loopStartChipArea = { xs, 0.0f, wS, rulerHeight };
        loopEndChipArea = { xe - wE, 0.0f, wE, rulerHeight };
        // Too narrow for both (a few bars on the whole song): the start chip before the loop, the end chip
        // after it, moved together as far as the view's edges ask.
        loopChipsOutside = xs + wS > xe - wE;
        if (loopChipsOutside)
        {
            // With xs = 5, xe = 15, wS = 20 and wE = 18 the chips would run from -15 to 33, a span
            // of 48. The left limit moves the pair to 0..48, so the start chip is at 0 and the end
            // chip at 30, with the 10 pixel gap between them kept.
            auto left = xs - wS;
            const auto span = (xe + wE) - left;
            left = juce::jlimit (0.0f, std::max (0.0f, (float) w - span), left);
            loopStartChipArea = { left, 0.0f, wS, rulerHeight };
            loopEndChipArea = { left + span - wE, 0.0f, wE, rulerHeight };
        }
    }

    // 5. Zoom chip.
    const auto zoomFont = zoomChipFont();
    // The text names what a click will do, not the present state; mouseDown toggles on the same
    // isZoomed().
    const juce::String zoomText = zoomed ? "FULL SONG" : "ZOOM LOOP";
    if (loopExists || zoomed)
    {
        const auto cw = textWidth (zoomFont, zoomText) + 12.0f;
        zoomChipArea = { w - cw - 3.0f, 1.0f, cw, 10.0f };
    }

    // 6. Ruler.
    paintRuler (g, clip, w, hb);

    // 7. Loop region with its hatching.
    if (loopExists && loopOn)
        clip.draw ({ xs, rulerHeight, xe - xs, hb - rulerHeight }, [&] {
            g.saveState();
            // Held near the view first: zoomed far in, the loop's ends lie beyond what an int can hold.
            const auto left = std::clamp (xs, -2.0f, w + 2.0f), right = std::clamp (xe, -2.0f, w + 2.0f);
            const auto cx = (int) std::round (left), cw = (int) std::round (right - left);
            // The hatch lines are longer than the loop is wide and are cut to it here.
            g.reduceClipRegion (cx, 12, cw, (int) std::round (hb - rulerHeight));
            g.setColour (colourOf (teal).withAlpha (0.13f));
            g.fillRect (xs, rulerHeight, xe - xs, hb - rulerHeight);

            // Only the lines that can touch the visible part: zoomed into a long loop the full walk would be
            // tens of thousands of strokes for the same picture.
            const auto visibleLeft = std::max ((float) cx, 0.0f), visibleRight = std::min ((float) (cx + cw), w);
            if (visibleRight > visibleLeft)
            {
                // A line runs at 45 degrees from (x, hb) up to (x + hb, 0), so the first has to
                // start one body height left of the loop to fill its upper left corner.
                const double first = xs - hb;
                // Skips whole steps of 8, so the pattern stays fixed to the loop while the view
                // scrolls. With xs = -1000, hb = 100 and visibleLeft = 0 it gives floor (998 / 8)
                // = 124, and the walk starts at -1100 + 992 = -108.
                const auto skip = std::max (0.0, std::floor ((visibleLeft - hb - 2.0 - first) / 8.0));
                // In paths of a few lines each: one path of a hundred parallel lines makes the renderer sort
                // hundreds of edges on every row, several times the work of filling them.
                g.setColour (colourOf (teal).withAlpha (0.22f));
                juce::Path hatch;
                int inPath = 0;
                for (auto x = first + skip * 8.0; x < xe + hb && x <= visibleRight + 2.0; x += 8.0)
                {
                    hatch.addLineSegment ({ (float) x, hb, (float) x + hb, 0.0f }, 2.0f);
                    if (++inPath == 8)
                    {
                        g.fillPath (hatch);
                        hatch.clear();
                        inPath = 0;
                    }
                }
                if (inPath > 0)
                    g.fillPath (hatch);
            }
            g.restoreState();
        });

    // 8. Body bars.
    const auto n = song->overviewPairs;
    if (n > 0 && (int) song->overview.size() >= 2 * n && l > 0.0)
    {
        const auto* pairs = song->overview.data();
        const auto cy = rulerHeight + (hb - rulerHeight) / 2.0f;
        const auto dimOutside = loopExists && loopOn;
        juce::RectangleList<float> played, ahead, playedDim, aheadDim;
        for (float x = 0.0f; x < w; x += 3.0f)
        {
            // xToTime holds the time to the song, so a column past its end does not index beyond
            // the data. As in the overview, a column covers one pair at least.
            const auto i0 = (int) (xToTime (x) / l * n);
            const auto i1 = (int) (xToTime (x + 3.0f) / l * n);
            float m = 0.0f;
            for (int i = std::max (i0, 0); i < std::min (std::max (i0 + 1, i1), n); ++i)
                m = std::max ({ m, -pairs[2 * i], pairs[2 * i + 1] });
            // Half the bar's height: up to 44 % of the body, which leaves a margin above and
            // below, and at least 4 % of that, so silence still draws a line. A body of 100 pixels
            // gives 44 each way for the loudest column.
            const auto a = std::max (m / overviewPeak, 0.04f) * (hb - rulerHeight) * 0.44f;
            // Dimmed only when the 2 pixel bar lies wholly outside a loop that is switched on.
            // Sorting into four lists lets each colour be set once.
            const auto dim = dimOutside && (xs > x + 2.0f || x > xe);
            auto& list = x < xp ? (dim ? playedDim : played) : (dim ? aheadDim : ahead);
            list.addWithoutMerging ({ x, cy - a, 2.0f, 2.0f * a });
        }
        g.setColour (colourOf (teal));
        clip.fillEach (played);
        g.setColour (colourOf (khaki));
        clip.fillEach (ahead);
        g.setColour (scaleAlpha (colourOf (teal), 0.42f));
        clip.fillEach (playedDim);
        g.setColour (scaleAlpha (colourOf (khaki), 0.42f));
        clip.fillEach (aheadDim);
    }

    // 9. Song start.
    if (songStart > 0.05)
    {
        // Reached only for a start later than 0.05 s; nearer than that the line would lie on the
        // strip's left edge.
        const auto x0 = (float) timeToX (songStart);
        clip.draw ({ x0 - 1.0f, rulerHeight, 36.0f, hb - rulerHeight }, [&] {
            g.setColour (colourOf (orange));
            g.fillRect (x0 - 1.0f, rulerHeight, 2.0f, hb - rulerHeight);
            // Near the loop's start the tag would collide with that edge, so only the line is
            // drawn.
            if (! (loopExists && std::abs (xs - x0) < 30.0f))
            {
                g.setColour (colourOf (sand).withAlpha (0.9f));
                g.fillRect (x0 + 1.0f, 14.0f, 34.0f, 12.0f);
                g.setColour (colourOf (orange));
                g.setFont (makeFont (9.0f, true).withExtraKerningFactor (0.1f));
                g.drawText ("START", juce::Rectangle<float> (x0 + 4.0f, 14.0f, 31.0f, 12.0f),
                            juce::Justification::centredLeft, true);
            }
        });
    }

    // 10. Loop edges and chips.
    if (loopExists)
    {
        // The chips may lie outside the loop, so the bounds join them with the edges.
        const auto edges = loopStartChipArea.getUnion (loopEndChipArea).getUnion ({ xs - 1.5f, 0.0f, xe - xs + 3.0f, hb });
        clip.draw (edges, [&] {
            g.setColour (loopOn ? colourOf (teal) : colourOf (teal).withAlpha (0.45f));
            g.fillRect (xs - 1.5f, 0.0f, 3.0f, hb);
            g.fillRect (xe - 1.5f, 0.0f, 3.0f, hb);
            g.setFont (chip);
            for (const auto start : { true, false })
            {
                const auto area = start ? loopStartChipArea : loopEndChipArea;
                // The rounded corner is the lower one away from the loop edge the chip hangs on.
                // Inside the loop that is the start chip's right and the end chip's left corner;
                // outside it is the other way round.
                const auto shape = loopChipsOutside ? oneCornerRounded (area, 4.0f, false, start, ! start)
                                                    : oneCornerRounded (area, 4.0f, false, ! start, start);
                if (loopOn)
                {
                    g.setColour (colourOf (teal));
                    g.fillPath (shape);
                    g.setColour (colourOf (paper));
                }
                else
                {
                    g.setColour (juce::Colour (rulerFill));
                    g.fillPath (shape);
                    g.setColour (colourOf (teal));
                    g.strokePath (shape, juce::PathStrokeType (1.0f));
                }
                g.drawText (start ? startLabel : endLabel, area.translated (0.0f, 0.5f), juce::Justification::centred,
                            true);
            }
        });
    }

    // 11. Planned-start marker.
    if (markerTime >= 0.0 && mode != 6)
    {
        // Not drawn while the playhead is dragged, when the strip shows the dragged position
        // instead.
        const auto xm = (float) timeToX (markerTime);
        const auto tw = std::ceil (textWidth (makeFont (9.0f, true), markerLabel)) + 12.0f;
        clip.draw ({ xm - 1.0f, rulerHeight, tw + 2.0f, hb - rulerHeight }, [&] {
            g.setColour (colourOf (orange));
            g.fillRect (xm - 1.0f, rulerHeight, 2.0f, hb - rulerHeight);
            g.setColour (colourOf (sand).withAlpha (0.92f));
            g.fillRect (xm + 1.0f, hb - 14.0f, tw, 12.0f);
            g.setColour (colourOf (orange));
            const auto font = makeFont (9.0f, true).withExtraKerningFactor (0.08f);
            g.setFont (font);
            juce::Rectangle<float> area (xm + 4.0f, hb - 14.0f, tw - 3.0f, 12.0f);
            auto label = markerLabel;
            // The application typefaces have no play sign: it is drawn as a triangle in the room the text gives it.
            const juce::String playSign (juce::CharPointer_UTF8 ("\xe2\x96\xb6"));
            if (label.startsWith (playSign))
            {
                const auto room = textWidth (font, playSign);
                const auto cy = area.getCentreY();
                juce::Path sign;
                sign.addTriangle (area.getX(), cy - 3.5f, area.getX(), cy + 3.5f, area.getX() + 6.0f, cy);
                g.fillPath (sign);
                // The triangle is 6 pixels wide, so at least 7 are taken off to keep the text from
                // touching it.
                area.removeFromLeft (std::max (room, 7.0f));
                // Drops one character, not one byte: the sign is three bytes in UTF-8 but a single
                // character in the string.
                label = label.substring (1);
            }
            g.drawText (label, area, juce::Justification::centredLeft, true);
        });
    }

    // 12. Take ranges.
    if (! takeRanges.empty())
    {
        g.setColour (colourOf (red).withAlpha (0.9f));
        for (const auto& [start, end] : takeRanges)
        {
            // The ends are cut to the strip, so a take outside the view ends up with x1 <= x0 and
            // is skipped below. One that is partly visible gets at least 2 pixels.
            const auto x0 = std::max ((float) timeToX (start), 0.0f);
            const auto x1 = std::min ((float) timeToX (end), w);
            const juce::Rectangle<float> bar (x0, hb - 3.0f, std::max (x1 - x0, 2.0f), 3.0f);
            if (x1 > x0)
                clip.draw (bar, [&] { g.fillRoundedRectangle (bar, 1.5f); });
        }
    }

    // 13. Playhead.
    clip.draw ({ xp - 8.0f, -2.0f, 16.0f, hb + 2.0f }, [&] {
        g.setColour (colourOf (teal));
        g.fillRect (xp - 1.0f, 0.0f, 2.0f, hb);
        juce::Path triangle;
        triangle.addTriangle (xp - 6.0f, 0.0f, xp + 6.0f, 0.0f, xp, 9.0f);
        g.setColour (colourOf (mode == 6 ? ink : teal));
        g.fillPath (triangle);
        g.setColour (colourOf (paper));
        g.strokePath (triangle, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered));
    });

    // 14. Zoom chip.
    if (! zoomChipArea.isEmpty())
        clip.draw (zoomChipArea, [&] {
            g.setColour (colourOf (zoomed ? teal : inkDeep));
            g.fillRoundedRectangle (zoomChipArea, 3.0f);
            g.setColour (colourOf (paper));
            g.setFont (zoomFont);
            g.drawText (zoomText, zoomChipArea.translated (0.0f, 0.5f), juce::Justification::centred, true);
        });

    // 15. Overview strip.
    if (zoomed)
        paintOverview (g, clip, w, hb, tp);

    // 16. Zoom buttons.
    clip.draw ({ w - buttonsWidth, h - 16.0f, buttonsWidth, 16.0f }, [&] {
        // At full view the buttons lie on the body and need a backdrop of their own. Zoomed, they
        // use the room the overview leaves free and reach 2 pixels above it.
        float y0 = 0.0f, bh = 0.0f;
        if (! zoomed)
        {
            g.setColour (withAlphaByte (inkDeep, 0xe0));
            g.fillPath (oneCornerRounded ({ w - buttonsWidth, h - 16.0f, buttonsWidth, 16.0f }, 5.0f, true, false, false));
            y0 = h - 16.0f;
            bh = 16.0f;
        }
        else
        {
            g.setColour (withAlphaByte (paper, 0x26));
            g.fillRect (w - buttonsWidth, hb + 2.0f, 1.0f, 8.0f);
            y0 = hb - 2.0f;
            bh = 14.0f;
        }
        // Also the areas that hitTestZone reads. They meet at w - 22 without overlapping.
        zoomOutArea = { w - buttonsWidth, y0, 24.0f, bh };
        zoomInArea = { w - 22.0f, y0, 22.0f, bh };
        {
            const auto cyGlyph = y0 + 2.0f + (bh - 2.0f) / 2.0f;
            const auto cxMinus = zoomOutArea.getCentreX() + 2.0f;
            // Pale when the button has no effect: zooming out at full view, and below, zooming in
            // at the minimum length. mouseDown ignores the first case and setVisibleRange stops
            // the second.
            g.setColour (zoomed ? colourOf (paper) : withAlphaByte (paper, 0x59));
            g.fillRect (cxMinus - 4.0f, cyGlyph - 0.75f, 8.0f, 1.5f);
            const auto cxPlus = zoomInArea.getCentreX() - 2.0f;
            const auto canZoomIn = v > getMinimumVisibleLength() + 0.001;
            g.setColour (canZoomIn ? colourOf (paper) : withAlphaByte (paper, 0x59));
            g.fillRect (cxPlus - 4.0f, cyGlyph - 0.75f, 8.0f, 1.5f);
            g.fillRect (cxPlus - 0.75f, cyGlyph - 4.0f, 1.5f, 8.0f);
        }
    });

    // 17. Drag information box.
    if (mode >= 3 && mode <= 6)
    {
        g.saveState();
        g.reduceClipRegion (clip.getOutline());
        paintDragBox (g, w, xs, xe, xp);
        g.restoreState();
    }

    // 18. Loop length badge.
    if (loopExists && loopOn)
    {
        // The badge needs more than 60 visible pixels of loop to the left of the zoom buttons.
        const auto left = std::max (xs, 0.0f), right = std::min (xe, w - buttonsWidth);
        if (right - left > 60.0f)
        {
            const auto length = formatLoopLength (grid_, loopStart, loopEnd);
            const auto font = makeFont (9.5f, true);
            const auto bw = textWidth (font, length.text) + 14.0f;
            // Centred on the visible part of the loop, then held 4 pixels clear of the left edge
            // and of the buttons. With w = 400, xs = 280, xe = 500 and bw = 80 the centre would be
            // 340 and is moved to 400 - 46 - 40 - 4 = 310.
            auto c = (std::max (xs, 0.0f) + std::min (xe, w)) / 2.0f;
            if (c < bw / 2.0f + 4.0f)
                c = bw / 2.0f + 4.0f;
            else
                c = std::min (c, w - buttonsWidth - bw / 2.0f - 4.0f);
            const juce::Rectangle<float> badge (c - bw / 2.0f, hb - 19.0f, bw, 15.0f);
            if (! dragLabelArea.expanded (2.0f).intersects (badge))
                clip.draw (badge, [&] {
                    g.setColour (length.wholeBars ? colourOf (teal).withAlpha (0.95f) : colourOf (inkDeep).withAlpha (0.92f));
                    g.fillRoundedRectangle (badge, 7.5f);
                    g.setColour (length.wholeBars ? colourOf (paper) : juce::Colour (oddLengthText));
                    g.setFont (font);
                    g.drawText (length.text, badge.translated (0.0f, 0.5f), juce::Justification::centred, true);
                    loopBadgeArea = badge;
                });
        }
    }

    // 19. Busy overlay.
    if (busyText.isNotEmpty() && ! countInActive)
        clip.draw (getLocalBounds().toFloat(), [&] {
            // The count-in takes precedence: while it is active the busy text is not drawn, as two
            // translucent covers would lie on each other.
            g.setColour (colourOf (inkDeep).withAlpha (0.86f));
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
            g.setColour (colourOf (paper));
            g.setFont (makeFont (15.0f, true).withExtraKerningFactor (0.2f));
            g.drawText (busyText, getLocalBounds().toFloat(), juce::Justification::centred, true);
        });

    // 20. Count-in overlay.
    if (countInActive)
        clip.draw (getLocalBounds().toFloat(), [&] { paintCountIn (g, w, h, hb); });
}

//==============================================================================
int Waveform::hitTestZone (juce::Point<float> p) const
{
    // Zones: 1 zoom chip, 2 zoom in, 3 zoom out, 4 overview beside the window, 5 the window
    // itself, 6 playhead, 7 loop start, 8 loop end, 0 everything else. The tests run from the
    // topmost control down, so their order settles overlaps.
    if (song == nullptr || countInActive)
        return 0;
    if (containsHalfOpen (zoomInArea, p))
        return 2;
    if (containsHalfOpen (zoomOutArea, p))
        return 3;
    if (overviewArea.getWidth() > 0.0f && overviewArea.getHeight() > 0.0f && p.y >= overviewArea.getY())
    {
        // Two extra pixels on either side make a narrow window easier to catch.
        const auto window = overviewWindowArea.withX (overviewWindowArea.getX() - 2.0f)
                                .withWidth (overviewWindowArea.getWidth() + 4.0f);
        return containsHalfOpen (window, p) ? 5 : 4;
    }
    if (zoomChipArea.getWidth() > 0.0f && zoomChipArea.getHeight() > 0.0f && containsHalfOpen (zoomChipArea, p))
        return 1;

    const auto tp = mode == 6 ? dragPlayheadTime : playhead;
    const auto d = std::abs ((double) p.x - timeToX (tp));
    const auto grownX = [] (juce::Rectangle<float> r) {
        return r.withX (r.getX() - 2.0f).withWidth (r.getWidth() + 4.0f);
    };
    // In the ruler the playhead has a tighter reach of 6 pixels, so it leaves more of the chips
    // free. A point that hits neither goes on to the wider tests below.
    if (p.y < rulerHeight)
    {
        if (d <= 6.0)
            return 6;
        if (hasLoop())
        {
            if (containsHalfOpen (grownX (loopStartChipArea), p))
                return 7;
            if (containsHalfOpen (grownX (loopEndChipArea), p))
                return 8;
        }
    }
    // The playhead wins over the loop's edges: with the playhead at 100 and the loop's start at
    // 105, a press at 104 in the body takes the playhead.
    if (d <= 8.0)
        return 6;
    if (hasLoop())
    {
        if (std::abs ((double) p.x - timeToX (loopStart)) <= 8.0)
            return 7;
        if (std::abs ((double) p.x - timeToX (loopEnd)) <= 8.0)
            return 8;
    }
    return 0;
}

void Waveform::updateCursor (juce::Point<float> p)
{
    const auto zone = hitTestZone (p);
    if (zone >= 1 && zone <= 4)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (zone == 5)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (zone >= 6)
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Waveform::mouseMove (const juce::MouseEvent& e) { updateCursor (e.position); }

void Waveform::mouseExit (const juce::MouseEvent&)
{
    // During a drag the mouse may leave the strip, and the cursor should keep showing the action.
    if (mode == 0)
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

namespace
{
int snapModeOf (const juce::ModifierKeys& mods)
{
    // 0 snaps to bars, 1 to beats and 2 not at all. Alt wins if both keys are held.
    if (mods.isAltDown())
        return 2;
    return mods.isShiftDown() ? 1 : 0;
}
} // namespace

double Waveform::nearestIndexTime (double t) const
{
    // Needs a usable grid; snap(), which calls this, has already checked for one.
    const auto& g = *usableGrid();
    const auto x = g.beatAt (t);
    if (snapMode == 0)
    {
        const auto b = barBeats (g);
        // Rounds in whole bars counted from barOffset. With b = 4, barOffset = 1 and x = 6.2, 5.2
        // / 4 = 1.3 rounds to 1, and the index is 1 + 4 = 5, a downbeat.
        const auto index = g.barOffset + roundEven ((x - (double) g.barOffset) / (double) b) * b;
        return g.timeOfBeat (index);
    }
    return g.timeOfBeat (roundEven (x));
}

double Waveform::snap (double t) const
{
    if (snapMode == 2 || usableGrid() == nullptr)
        return t;
    // The nearest bar may begin before the song does, hence the lower limit.
    return std::max (nearestIndexTime (t), 0.0);
}

double Waveform::step (double t, int dir) const
{
    const auto* g = usableGrid();
    // Moves to the neighbouring snap point in direction dir, or by a tenth of a second without
    // snapping. mouseDrag uses it to keep a loop from collapsing. The result is not held to the
    // song here.
    if (snapMode == 2 || g == nullptr)
        return t + dir * 0.1;
    const auto x = g->beatAt (t);
    if (snapMode == 0)
    {
        const auto b = barBeats (*g);
        const auto index = g->barOffset + roundEven ((x - (double) g->barOffset) / (double) b) * b;
        return g->timeOfBeat (index + dir * b);
    }
    return g->timeOfBeat (roundEven (x) + dir);
}

void Waveform::mouseDown (const juce::MouseEvent& e)
{
    mode = 0;
    if (song == nullptr)
        return;
    if (e.mods.isRightButtonDown() && ! takeRanges.empty() && onTakeMenu)
    {
        // mode is still 0, so the drag and release that follow this press do not move anything.
        onTakeMenu();
        return;
    }
    snapMode = snapModeOf (e.mods);
    const auto p = e.position;
    const auto l = songLength();
    const auto zone = hitTestZone (p);
    switch (zone)
    {
        case 0:
            // Both turn into a new loop once dragged. They differ on a plain click: in the body it
            // seeks on release, in the ruler it does not.
            mode = p.y < rulerHeight ? 2 : 1;
            break;
        case 1:
            setZoomedToLoop (! isZoomed());
            return;
        case 2:
            zoomBy (0.5, -1.0);
            return;
        case 3:
            if (isZoomed())
                zoomBy (2.0, -1.0);
            return;
        case 4:
        case 5:
        {
            const auto v = viewEnd - viewStart;
            // The overview has its own scale, so the time under the mouse comes from its width and
            // not from xToTime.
            const auto t = l * (double) p.x / (double) overviewArea.getWidth();
            if (zone == 4)
                setVisibleRange (t - v / 2.0, v);
            // Taken after the view may have been centred on the press, since that changes
            // viewStart. In a 100 s song with a 20 s view, a press at 50 s outside the window
            // shows 40..60 and gives an offset of 10; dragging to 60 s then starts the view at 50,
            // without a jump.
            dragOffset = t - viewStart;
            zoomToLoopMode = false;
            // Otherwise the next playhead update would pull the view back from where the user
            // scrolled.
            followPlayhead = false;
            mode = 7;
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
            return;
        }
        case 6:
            mode = 6;
            // Starting from the real position means that a press and release without a drag seeks
            // to where the playhead was.
            dragPlayheadTime = playhead;
            break;
        case 7:
            mode = 4;
            break;
        case 8:
            mode = 5;
            break;
        default:
            break;
    }
    // The fixed end of a new loop, kept unsnapped so that mouseDrag can snap it by the keys held
    // at that moment.
    anchorTime = xToTime (p.x);
    repaint();
}

void Waveform::mouseDrag (const juce::MouseEvent& e)
{
    if (song == nullptr)
        return;
    const auto l = songLength();
    if (mode == 7)
    {
        if (overviewArea.getWidth() > 0.0f)
            setVisibleRange (l * (double) e.position.x / (double) overviewArea.getWidth() - dragOffset,
                             viewEnd - viewStart);
        return;
    }
    // Read again on every move, so pressing Shift or Alt part of the way through a drag takes
    // effect.
    snapMode = snapModeOf (e.mods);
    const auto t = xToTime (e.position.x);
    if (mode == 1 || mode == 2)
    {
        // Under 4 pixels the press is still a click, so a slight tremble does not replace the
        // loop.
        if (e.getDistanceFromDragStart() < 4)
            return;
        mode = 3;
    }
    if (mode == 3)
    {
        // Ordering the two times first lets the drag go either way from the anchor.
        const auto s = snap (std::min (t, anchorTime));
        auto end = snap (std::max (t, anchorTime));
        // If both ends snap to the same point, the loop gets one step: a short drag within a bar
        // makes a loop of one bar, or of 0.1 s when free.
        if (end <= s + 0.05)
            end = step (s, 1);
        if (onLoopChange)
            onLoopChange (s, end);
    }
    else if (mode == 4)
    {
        auto s = snap (t);
        // The start cannot pass the end or come within 0.05 s of it; it stops one step before. The
        // max guards against that step leading before the song's beginning.
        if (s >= loopEnd - 0.05)
            s = step (loopEnd, -1);
        if (onLoopChange)
            onLoopChange (std::max (s, 0.0), loopEnd);
    }
    else if (mode == 5)
    {
        auto end = snap (t);
        // The mirror of the start's case, with the song's length as the outer limit.
        if (end <= loopStart + 0.05)
            end = step (loopStart, 1);
        if (onLoopChange)
            onLoopChange (loopStart, std::min (end, l));
    }
    else if (mode == 6)
    {
        // Shown only; onSeek is called once, in mouseUp, so playback does not jump about during
        // the drag.
        dragPlayheadTime = t;
    }
    repaint();
}

void Waveform::mouseUp (const juce::MouseEvent& e)
{
    const auto old = mode;
    // Cleared before the callbacks, as they may lead back into setLoop or setPlayhead, which move
    // the view only when mode is 0.
    mode = 0;
    if (song == nullptr)
        return;
    // mode is still 1 only if the press was not dragged far enough to become a loop.
    if (old == 1 && onSeek)
        onSeek (xToTime (e.position.x));
    else if (old == 6 && onSeek)
        onSeek (dragPlayheadTime);
    // Makes up for the zoom that setLoop held back during the drag, but only if an edge now lies
    // outside the view; otherwise the picture stays still.
    if (zoomToLoopMode && hasLoop() && (viewStart > loopStart || loopEnd > viewEnd))
        zoomToLoop();
    updateCursor (e.position);
    repaint();
}

void Waveform::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only free parts of the ruler count, so a double click on a chip or the playhead does not
    // also switch the zoom.
    if (song == nullptr || e.position.y >= rulerHeight || hitTestZone (e.position) != 0)
        return;
    if (hasLoop() || isZoomed())
        setZoomedToLoop (! isZoomed());
}

void Waveform::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (song == nullptr || countInActive)
        return;
    if (e.mods.isCtrlDown())
    {
        // The exponential makes equal turns in opposite directions cancel out: deltaY = 0.2 gives
        // a factor of about 0.61, and -0.2 about 1.65, its inverse.
        zoomBy (std::exp (-2.5 * (double) wheel.deltaY), xToTime (e.position.x));
        return;
    }
    if (! isZoomed())
        return;
    // The stronger axis scrolls, so a vertical wheel works as well as a sideways swipe.
    const auto d = (double) (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY);
    zoomToLoopMode = false;
    followPlayhead = false;
    const auto v = viewEnd - viewStart;
    // A delta of 1 moves the view by 60 % of its length, so the movement on screen is alike at
    // every zoom.
    setVisibleRange (viewStart - d * v * 0.6, v);
}

void Waveform::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    // Written as a negated comparison so that a NaN scale is turned away along with zero and
    // negative ones.
    if (song == nullptr || countInActive || ! (scaleFactor > 0.0f))
        return;
    // Inverted, as zoomBy scales the visible length: a pinch scale of 2 shows half as much time.
    zoomBy (1.0 / (double) scaleFactor, xToTime (e.position.x));
}

juce::String Waveform::getTooltip() { return getTooltipAt (getMouseXYRelative().toFloat()); }

juce::String Waveform::getTooltipAt (juce::Point<float> p) const
{
    // No tooltip during a mouse action, where the drag box already explains what happens.
    if (! showTooltips || song == nullptr || mode != 0)
        return {};
    switch (hitTestZone (p))
    {
        case 1:
            return isZoomed() ? juce::String ("Whole song") : "Zoom into the loop" + kDotSeparator + "or double-click the ruler";
        case 2:
            return "Zoom in" + kDotSeparator + "pinch or [Ctrl] + scroll";
        case 3:
            return "Zoom out";
        case 4:
        case 5:
            return "Drag to scroll through the song";
        default:
            return {};
    }
}
} // namespace ks
