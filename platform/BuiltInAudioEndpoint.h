#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// Whether an audio device, by the name the framework's ALSA type shows ("<card>, <device>..."), is a
// laptop's built-in microphone (input) or built-in speakers (output): an analog device of the machine's
// own sound chip, on a portable computer. False whenever nothing decides it (JACK, USB and HDMI devices,
// desktops, no such card).
bool isBuiltInAudioEndpoint (const juce::String& deviceName, bool isInput);

namespace detail
{
    // The decision from what the system tells: the card's driver, its device's name, the chassis type.
    bool isBuiltInAnalogDevice (const juce::String& driver, const juce::String& pcmName, int chassisType);
} // namespace detail
} // namespace ks::Platform
