#include "platform/AlsaDevices.h"

#include <alsa/asoundlib.h>

namespace ks::Platform
{
namespace
{
juce::String hint (const void* h, const char* type)
{
    char* text = snd_device_name_get_hint (h, type);
    const auto s = juce::String::fromUTF8 (text);
    ::free (text);
    return s;
}
} // namespace

juce::StringArray alsaHardwareDeviceNames (bool input)
{
    juce::StringArray names;
    void** hints = nullptr;
    if (snd_device_name_hint (-1, "pcm", &hints) != 0 || hints == nullptr)
        return names;

    for (auto** h = hints; *h != nullptr; ++h)
    {
        const auto id = hint (*h, "NAME");
        if (! id.startsWith ("hw:"))
            continue;
        // A hint without IOID works both ways.
        const auto ioid = hint (*h, "IOID");
        if (ioid == (input ? "Output" : "Input"))
            continue;
        // The framework names a PCM by its description, its lines joined, else by its id.
        auto name = hint (*h, "DESC").replace ("\n", "; ");
        names.add (name.isNotEmpty() ? name : id);
    }
    snd_device_name_free_hint (hints);
    return names;
}
} // namespace ks::Platform
