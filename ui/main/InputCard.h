#pragma once

#include <atomic>

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"
#include "ui/look/Meter.h"
#include "ui/look/MuteButton.h"

namespace ks
{
// The controls of the INPUT card around the plug-in slots: the input device and tuner buttons, the input
// meter with its mute, the IN caption, the arrows between the slots and the badge that says the input is
// muted or the take plays. The card's face and the slots are the screen's; the screen wires the controls.
class InputCard final : public juce::Component
{
public:
    // The mute whose badge it shows, as the engine holds it.
    explicit InputCard (const std::atomic<bool>& muted);

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The badge says "PLAYING YOUR TAKE" while the take plays instead of the input.
    void showPlayingYourTake (bool playing);
    void repaintBadge();

    juce::TextButton inputButton;
    IconButton tunerButton { makeTuningForkIcon(), "TUNER", true };
    Meter inputMeter;
    MuteButton muteButton;

private:
    const std::atomic<bool>& muted;
    bool playingYourTake = false;
};
} // namespace ks
