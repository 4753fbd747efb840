#pragma once

#include "audio/SongPlayer.h"
#include "ui/look/Segmented.h"
#include "ui/look/TabSwitch.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The panel for how the song player counts in (COUNT-IN tab: length, click level, starting mid-song,
// between loops, the wait without a tempo) and clicks (CLICK tab: level, where it starts, which beats,
// the accent on the 1). Each control writes one field of the player with an atomic exchange and then
// calls onChanged, with which the owner saves.
class CountInPanel : public juce::Component
{
public:
    CountInPanel (SongPlayer& songPlayer, int tabToShow);
    ~CountInPanel() override;

    void showTab (int t);
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    // One STARTING MID-SONG choice with its illustration.
    class Option : public juce::Component
    {
    public:
        ~Option() override = default;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int index = 0;
        juce::String title, subtitle;
        bool selected = false;
        std::function<void()> onClick;
    };

    // The on / off switch of the accent.
    class Switch : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    // Three bars of a song with the playhead in the middle one and what a start there does.
    static void paintOption (juce::Graphics&, juce::Rectangle<float> r, int k);

    // The height the owner gives the panel: the WITHOUT TEMPO row shows only without a grid.
    static constexpr int heightWithGrid = 318, heightWithoutGrid = 352;

    std::function<void()> onChanged;
    SongPlayer* player;
    Segmented length { juce::StringArray { "1 bar", "2 bars" }, false };
    juce::Slider level;
    juce::OwnedArray<Option> options;
    Segmented betweenLoops { juce::StringArray { "Straight on", "Count in", "Pause 2 s" }, false };
    Segmented withoutTempo { juce::StringArray { "Play at once", "Wait 2 s", "Wait 4 s" }, false };
    int tab = 0;
    TabSwitch tabs { juce::StringArray { "COUNT-IN", "CLICK" } };
    Segmented clickStartsAt { juce::StringArray { "BAR 1", "SONG START" }, false };
    Segmented clickBeats { juce::StringArray { "Every beat", "Only the 1" }, false };
    Switch accentSwitch { "on" };
    juce::Label explanation;

private:
    void changed()
    {
        if (onChanged)
            onChanged();
    }
    bool hasGrid() const;
};
} // namespace ks
