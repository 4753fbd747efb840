#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// The ALSA hardware devices (the "hw:" PCMs, not the plug-ins and bridges beside them), by the names the
// framework's ALSA type gives them, in ALSA's own order: playback devices, or capture devices.
juce::StringArray alsaHardwareDeviceNames (bool input);
} // namespace ks::Platform
