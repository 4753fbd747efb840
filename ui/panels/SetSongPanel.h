#pragma once

#include "documents/Set.h"
#include "ui/look/Segmented.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The settings of one set song: count-in, tempo grid, what follows it, the pause after it and its sound;
// also practising it alone and removing it. It reports each change and never changes the set itself.
class SetSongPanel : public juce::Component
{
public:
    SetSongPanel (const Set& set, int index, bool soundMissing);

    void refreshTempo (const SetSong& song);
    void setSoundName (const juce::String& sound, bool missing);
    static juce::String tempoText (const SetSong& song);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void (int)> onCountIn;
    std::function<void (bool)> onStopAfter;
    std::function<void (int)> onPause;
    std::function<void (int)> onShiftBarOne;
    std::function<void (int)> onTempoScale;
    std::function<void (int)> onBeatsPerBar;
    std::function<void (juce::Component&)> onSoundMenu;
    std::function<void()> onPractise;
    std::function<void()> onRemove;

    juce::String title, tempoValue, barOneText;
    juce::TextButton barOneEarlierButton, barOneLaterButton, halfButton, doubleButton;
    Segmented timeSignature { { "4/4", "3/4", "6/8" }, false };
    Segmented countIn { { "OFF", "1 BAR", "2 BARS" }, false };
    Segmented afterSong { { "NEXT SONG", "STOP" }, false };
    Segmented pause;
    juce::TextButton soundButton, practiseButton { "PRACTISE THIS SONG" }, removeButton { "REMOVE" };
};
} // namespace ks
