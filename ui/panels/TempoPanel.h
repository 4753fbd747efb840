#pragma once

#include "audio/SongPlayer.h"
#include "ui/look/Segmented.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

namespace ks
{
// "120.5", "120": a tempo rounded to 0.1 BPM, without decimals when whole.
juce::String formatBpm (double bpm);

// The panel in which the player checks and corrects the loaded song's beat grid: the tempo at the play
// position, automatic or steady tempo, half and double, tap, a typed tempo, bar 1, the song start and the
// time signature. Every edit builds a new grid from the player's and hands it to the player; the panel
// reads everything it shows back from the player every 200 ms.
class TempoPanel : public juce::Component, private juce::Timer
{
public:
    // 2x stops here: each press doubles the beats, and the grid is copied by every edit and the session.
    static constexpr size_t maxBeatsToDouble = size_t (1) << 19;
    // The tempos a typed or tapped tempo may have.
    static constexpr double minBpm = 30.0, maxBpm = 300.0;

    explicit TempoPanel (SongPlayer& songPlayer);
    ~TempoPanel() override;

    void updateStatus();

    // One press of TAP at the given time in seconds of the tap clock.
    void tapAt (double nowSeconds);
    // The tap clock: seconds of the high-resolution millisecond counter.
    static double tapClock();

    // "0:05.3", "1:23.3": minutes and seconds rounded to tenths, halves up.
    static juce::String formatSongStart (double seconds);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onGridChanged;
    std::function<void()> onReanalyse;
    std::function<bool()> isAnalysing;

    SongPlayer* player;
    juce::Label tempoLabel, statusLabel, songStartLabel;
    juce::TextButton halfButton, doubleButton, tapButton, autoButton, fixedButton, barOneEarlierButton,
        barOneLaterButton, songStartEarlierButton, songStartLaterButton, resetButton;
    Segmented timeSignature { juce::StringArray { "4/4", "3/4", "6/8" }, false };
    std::vector<double> tapTimes;
    bool tempoLabelHovered = false;

    // The edits, as the buttons run them.
    void halfTempo();
    void doubleTempo();
    void moveBarOne (int beats);
    void setTimeSignature (int segment);
    void tap() { tapAt (tapClock()); }
    void applyTypedTempo();
    void makeSteady();
    void useAutomaticTempo();
    void setSongStart (double seconds);
    void resetSongStart();

private:
    void timerCallback() override;
    void applyGrid (const BeatGrid& grid);
    double nextBarStart (const BeatGrid& grid) const;
    double songLength() const;
    std::shared_ptr<const BeatGrid> currentGrid() const;
    double playSeconds() const;
};
} // namespace ks
