#pragma once

#include <vector>

#include "ui/look/ChipSwitch.h"
#include "ui/look/IconButton.h"
#include "ui/panels/SongStrip.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
juce::Path previousSongIcon();
juce::Path nextSongIcon();

// The whole set at a glance: a segment per song sized by its playing time, the current song's progress,
// and the set's time, time left or end time (a click on the time cycles them).
class SetBar : public juce::Component
{
public:
    void setStatus (const SetStatus& snapshot);
    void setTimeMode (int mode);
    int getTimeMode() const { return timeMode; }
    bool isSeeking() const { return seeking; }

    // The song under x (bar coordinates) and how far into its segment x lies; -1 for none.
    int segmentAt (float x, double& fraction) const;
    // Each song's segment of the bar: its left edge and width.
    struct Segment
    {
        float left, width;
    };
    std::vector<Segment> segments() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (int)> onSongClicked;
    std::function<void (int, double)> onSeek;
    std::function<void (int)> onTimeModeChanged;

    // The text the time area shows, e.g. "SET" and "1:05 / 4:30".
    juce::String labelText() const;
    juce::String valueText() const;

private:
    bool hasSongs() const { return status.songCount() > 0; }

    SetStatus status;
    int timeMode = 0;
    bool seeking = false;
};

// The SET tab: the song strip, the set's transport, the current song's title and time, the set bar,
// AUTO-NEXT and PRACTISE. While a song counts in or is about to start a veil covers the strip.
class SetView : public juce::Component
{
public:
    SetView();

    void setStatus (const SetStatus& snapshot);
    const SetStatus& getStatus() const { return status; }
    void setAutoNext (bool on);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    SongStrip strip;
    SetBar bar;
    IconButton previousButton { previousSongIcon(), {}, false };
    IconButton playButton;
    IconButton stopButton;
    IconButton nextButton { nextSongIcon(), {}, false };
    juce::TextButton autoNextChip { "AUTO-NEXT" };
    juce::TextButton practiseButton;
    ChipSwitch autoNextSwitch;

private:
    SetStatus status;
};
} // namespace ks
