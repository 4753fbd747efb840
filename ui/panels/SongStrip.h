#pragma once

#include "documents/SetStatus.h"
#include "ui/look/TimeText.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A song's title on its card: the file name without folder and extension.
juce::String setSongTitle (const SetSong& song);

// The open set's songs as a scrolling row of cards, followed by an add card. It paints the snapshot it
// is given and reports what the user does through its callbacks; it never changes the set.
class SongStrip : public juce::Component, private juce::Timer
{
public:
    static constexpr int cardWidth = 132, cardHeight = 72, cardStep = 140;

    SongStrip();

    void setStatus (const SetStatus& snapshot);
    const SetStatus& getStatus() const { return status; }
    void setScroll (float x);
    float getScroll() const { return scroll; }
    float maxScroll() const;
    void scrollToCard (int k);
    int songCount() const { return status.songCount(); }

    juce::Rectangle<int> cardBounds (int k) const;
    int cardIndexAt (juce::Point<int> p) const;
    int dropIndexAt (float x) const;
    void seekAt (float x);
    static juce::Rectangle<int> menuButtonBounds (juce::Rectangle<int> card);
    static juce::Rectangle<int> progressLineBounds (juce::Rectangle<int> card);
    juce::Rectangle<int> soundChipBounds (int k, juce::Rectangle<int> card) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    std::function<void (int)> onPlay;
    std::function<void (int, juce::Rectangle<int>)> onCardMenu;
    std::function<void (int, juce::Rectangle<int>)> onSoundMenu;
    std::function<void (int, int)> onMove;
    std::function<void()> onAdd;
    std::function<void (int, double)> onSeek;

    // The drag state, for the set view's tests.
    bool isDragging() const { return dragging; }
    int getDropIndex() const { return dropIndex; }
    int getHoverIndex() const { return hoverIndex; }

private:
    void timerCallback() override;
    void paintCard (juce::Graphics&, int k, juce::Rectangle<int> r, bool lifted) const;
    bool onMenuButton (int k, juce::Point<int> p) const;
    bool onSoundChip (int k, juce::Point<int> p) const;
    bool onProgressLine (int k, juce::Point<int> p) const;

    SetStatus status;
    float scroll = 0.0f;
    int pressedIndex = -1, dragFrom = -1, dropIndex = -1, hoverIndex = -1;
    float grabOffset = 0.0f, dragX = 0.0f;
    bool dragging = false, seeking = false;
    juce::Point<int> pressPoint;
};
} // namespace ks
