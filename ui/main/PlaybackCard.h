#pragma once

#include <functional>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"
#include "ui/look/SpeedKeyChip.h"
#include "ui/look/TakeButton.h"
#include "ui/main/MainTexts.h"
#include "ui/main/Waveform.h"

namespace ks
{
// What the PLAYBACK card shows of one song: the song row (speed and key chip, song button), the waveform
// and the transport row (transport, take, tempo, count-in and click) with the readout between them. The
// card's face and the set's controls in the same card are the screen's; the screen wires the controls.
class PlaybackCard final : public juce::Component
{
public:
    PlaybackCard();

    void paint (juce::Graphics& g) override;

    // Lays out the children, the song row starting at x (in the card) and the song button after it.
    void layOut (int songRowX);
    // Where the readout goes, between the take controls and the tempo chip.
    juce::Rectangle<int> readoutArea() const;
    // Repaints the readout when its text changed.
    void refreshReadout();

    // The take button's mode and blink.
    void showTakeMode (int mode, bool blinkOn);
    // Gives the waveform the recorded ranges when the take's change count moved.
    void showTakeRanges (juce::int64 changeCount, const std::function<std::vector<std::pair<double, double>>()>& ranges);
    // Shows the take button (on the SONG tab) and the clear button; true when what they show changed.
    bool showTakeControls (bool showClear, int mode, bool songTab);
    // The take controls are worked out again from scratch at the next call.
    void forgetTakeState();
    // The view follows the playhead again each time playing starts.
    void followWhenPlayingStarts (bool playing);

    // The readout's text: "bar|beat|time|length" tokens, empty without a song.
    std::function<juce::String()> readoutText;

    juce::TextButton songButton;
    SpeedKeyChip speedKeyChip;
    Waveform waveform;
    IconButton toStartButton { makeToStartIcon(), {}, false };
    IconButton playButton { makePlayIcon(), {}, false };
    IconButton stopButton { makeStopIcon(), {}, false };
    IconButton loopButton { makeLoopIcon(), {}, true };
    IconButton returnButton { makeReturnIcon(), {}, true };
    TakeButton takeButton;
    IconButton clearTakeButton { makeCrossIcon(), {}, true };
    juce::TextButton tempoChip;
    IconButton countInButton { {}, countInButtonText(), false };
    IconButton clickButton { makeMetronomeIcon(), {}, true };
    IconButton countInSettingsButton { makeGearIcon(), {}, false };

private:
    static constexpr int transportY = 116;
    void drawReadout (juce::Graphics& g, juce::Rectangle<int> area) const;

    juce::String lastReadoutText;
    juce::int64 lastTakeCount = -1;
    int lastTakeMode = -1;
    bool lastClearShown = false;
    bool wasPlaying = false;
};
} // namespace ks
