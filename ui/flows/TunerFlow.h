#pragma once
// Owns the tuner as the screen opens it: whether its panel shows, and the A4 reference and mute it opens
// with, read from the settings and written back as the panel changes them.

#include <functional>
#include <memory>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/AudioEngine.h"

namespace ks
{
// Message thread only.
class TunerFlow
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        AudioEngine& engine;
        // "tunerA4", "tunerMute" and "tunerTuning".
        juce::PropertiesFile& settings;
        // The panel in a light popup over the screen that a click outside closes; closing the overlay.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showPanel;
        std::function<void()> closePanel;
        // The panel asks to close: the screen closes the overlay after the current call.
        std::function<void()> postClosePanel;
        // The tuner opened or closed: the tuner button and the displays follow.
        std::function<void (bool open)> showOpen;
    };

    // Reads "tunerA4" (430 ... 450 Hz, default 440) and "tunerMute".
    explicit TunerFlow (Host host);

    TunerFlow (const TunerFlow&) = delete;
    TunerFlow& operator= (const TunerFlow&) = delete;

    // Opens the tuner over the paused song, or closes it when open.
    void toggle();
    bool isOpen() const { return open; }
    // The overlay closed, with the panel or without it: the engine stops feeding the tuner.
    void overlayClosed();

    double getReference() const { return a4; }
    bool isMuted() const { return mute; }

private:
    Host host;
    bool open = false;
    bool mute = false;
    double a4 = 440.0;
};
} // namespace ks
