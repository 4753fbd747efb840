#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatGrid.h"
#include "audio/Song.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ks
{
// Bar and beat texts of the song strip, for a usable grid (at least two beats).
// startRule: the bar or beat a loop starting at t begins with ("5", "5.3"); otherwise the last bar or
// beat inside a loop ending at t (an end on the downbeat of bar 9 gives "8").
juce::String formatBarBeatLabel (const BeatGrid& grid, double t, double songStart, bool startRule);

// Where an edge lies while it is dragged: the bar/beat label ("bar " before a bare bar number), and in free
// snapping also the clock with tenths. Without a grid (null) the clock with tenths alone.
juce::String formatPositionText (const BeatGrid* grid, double t, double songStart, bool startRule, bool freeSnap);

// The loop's length: "4 BARS", "3 BARS + 3.9 BEATS", "1 BAR + 1 BEAT", "2.5 BEATS"; "x.x s" without a
// grid. wholeBars is true for a whole number of bars (and always without a grid).
struct LoopLengthText
{
    juce::String text;
    bool wholeBars = true;
};
LoopLengthText formatLoopLength (const BeatGrid* grid, double loopStart, double loopEnd);

// The song strip of the main screen: the song as bars over a ruler of bars and beats (or clock time), with
// the loop, playhead, song start, planned start, take ranges, the overview strip while zoomed, and
// full-size overlays for the count-in and long jobs. It owns no audio and never moves its own loop or
// playhead: the owner pushes state in through the setters and answers the callbacks.
class Waveform : public juce::Component, public juce::TooltipClient
{
public:
    Waveform();
    ~Waveform() override;

    std::function<void (double)> onSeek;
    std::function<void (double, double)> onLoopChange; // also called continuously during loop drags
    std::function<void()> onLoad;
    std::function<void()> onTakeMenu;

    // Setters; each repaints unless it returns early for an unchanged value.
    void setSong (std::shared_ptr<const Song> newSong);
    const std::shared_ptr<const Song>& getSong() const { return song; }
    void setMessage (const juce::String& text);
    void setBusyText (const juce::String& text);
    void setBeatGrid (std::shared_ptr<const BeatGrid> newGrid);
    void setTakeRanges (std::vector<std::pair<double, double>> ranges);
    void setSongStart (double seconds);
    void setShowTooltips (bool show);
    bool getShowTooltips() const { return showTooltips; }
    void setLoop (bool on, double start, double end);
    void setPlayhead (double seconds);
    void setCountIn (int beat, int beats, bool active, bool pickUp, const juce::String& caption);
    void setMarker (double seconds, const juce::String& label);

    // The visible range.
    void setVisibleRange (double start, double length);
    double getMinimumVisibleLength() const;
    void zoomBy (double factor, double centre);
    void zoomToLoop();
    void setZoomedToLoop (bool zoomed);
    bool isZoomed() const;

    double getViewStart() const { return viewStart; }
    double getViewEnd() const { return viewEnd; }
    bool isZoomedToLoopMode() const { return zoomToLoopMode; }
    bool isFollowingPlayhead() const { return followPlayhead; }
    // The main timer turns following on when playback starts.
    void setFollowPlayhead (bool on) { followPlayhead = on; }
    int getMode() const { return mode; }
    int getSnapMode() const { return snapMode; }
    double getDragPlayheadTime() const { return dragPlayheadTime; }
    juce::TextButton& getLoadButton() { return loadButton; }

    // What the drag information box says in the current pointer mode (primary and secondary line): the
    // values and the snapping in force; empty outside the drags that show it.
    std::pair<juce::String, juce::String> getDragBoxText() const;

    // Where the parts were drawn by the last paint; empty for a part not drawn.
    juce::Rectangle<float> getDragLabelArea() const { return dragLabelArea; }
    juce::Rectangle<float> getLoopBadgeArea() const { return loopBadgeArea; }
    juce::Rectangle<float> getZoomChipArea() const { return zoomChipArea; }
    juce::Rectangle<float> getLoopStartChipArea() const { return loopStartChipArea; }
    juce::Rectangle<float> getLoopEndChipArea() const { return loopEndChipArea; }
    juce::Rectangle<float> getZoomInArea() const { return zoomInArea; }
    juce::Rectangle<float> getZoomOutArea() const { return zoomOutArea; }
    juce::Rectangle<float> getOverviewArea() const { return overviewArea; }
    juce::Rectangle<float> getOverviewWindowArea() const { return overviewWindowArea; }

    double timeToX (double t) const;
    double xToTime (double x) const;

    // What lies under a point: 0 body or ruler, 1 zoom chip, 2 zoom in, 3 zoom out, 4 overview strip,
    // 5 the view window in it, 6 playhead, 7 loop start, 8 loop end.
    int hitTestZone (juce::Point<float> p) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scaleFactor) override;

    juce::String getTooltip() override;
    // The tip for a point of the view (getTooltip asks it for the mouse position).
    juce::String getTooltipAt (juce::Point<float> p) const;

private:
    std::shared_ptr<const Song> song;
    juce::String message;
    juce::String busyText;
    std::shared_ptr<const BeatGrid> grid;
    double songStart = 0.0;
    bool loopOn = false;
    double loopStart = 0.0, loopEnd = 0.0;
    double playhead = 0.0;
    int countInBeat = 0;
    int countInBeats = 4;
    bool countInActive = false;
    bool pickUpPlaying = false;
    juce::String countInCaption;
    juce::String markerLabel;
    double markerTime = -1.0;
    std::vector<std::pair<double, double>> takeRanges;
    bool zoomToLoopMode = false;
    bool followPlayhead = true;
    bool showTooltips = true;
    double viewStart = 0.0, viewEnd = 1.0;
    juce::Rectangle<float> dragLabelArea;
    juce::Rectangle<float> loopBadgeArea;
    juce::Rectangle<float> zoomChipArea;
    juce::Rectangle<float> loopStartChipArea, loopEndChipArea;
    // A loop too narrow for both chips inside it has them outside its edges.
    bool loopChipsOutside = false;
    juce::Rectangle<float> zoomInArea, zoomOutArea;
    juce::Rectangle<float> overviewArea;
    juce::Rectangle<float> overviewWindowArea;
    double dragOffset = 0.0;
    int mode = 0;
    int snapMode = 0;
    double anchorTime = 0.0;
    double dragPlayheadTime = 0.0;
    juce::TextButton loadButton { "LOAD" };

    // Worked out once per song and grid: both are immutable.
    float overviewPeak = 1.0e-6f;
    bool gridUsable = false;

    double songLength() const;
    const BeatGrid* usableGrid() const { return gridUsable ? grid.get() : nullptr; }
    bool hasLoop() const { return loopEnd > loopStart; }
    float bodyHeight() const;
    void updateLoadButton();
    void updateCursor (juce::Point<float> p);

    double snap (double t) const;
    double step (double t, int dir) const;
    double nearestIndexTime (double t) const;

    class CornerClip;
    void paintEmpty (juce::Graphics&);
    void paintRuler (juce::Graphics&, CornerClip&, float w, float hb);
    void paintOverview (juce::Graphics&, CornerClip&, float w, float hb, double tp);
    void paintDragBox (juce::Graphics&, float w, float xs, float xe, float xp);
    void paintCountIn (juce::Graphics&, float w, float h, float hb);
    bool rulerLabelFits (float x, float textWidth, float w, float xs, float xe) const;
    juce::String loopChipLabel (bool start) const;
    juce::String snapHint() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Waveform)
};
} // namespace ks
