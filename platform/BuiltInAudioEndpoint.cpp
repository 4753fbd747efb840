/*
 * Walks the ALSA sound cards and the PCM devices on each, rebuilds the framework's name for a
 * device from its card and PCM names, and stops at the first one that fits the given name and
 * passes the driver, PCM name and chassis test. The chassis type is read once per call, and
 * nothing is kept between calls.
 */
#include "platform/BuiltInAudioEndpoint.h"

#include <alsa/asoundlib.h>

namespace ks::Platform
{
namespace detail
{
bool isBuiltInAnalogDevice (const juce::String& driver, const juce::String& pcmName, int chassisType)
{
    // SMBIOS chassis types of portable machines: portable, laptop, notebook, sub-notebook, tablet,
    // convertible, detachable.
    static const int portable[] = { 8, 9, 10, 14, 30, 31, 32 };
    if (std::find (std::begin (portable), std::end (portable), chassisType) == std::end (portable))
        return false;

    // The machine's own sound chip: Intel HD Audio and Sound Open Firmware, and the ACP of AMD laptops.
    const bool onboard = driver == "HDA-Intel" || driver.startsWith ("sof-") || driver.startsWith ("acp") || driver == "snd_hda_intel";
    // The name tests ignore case, the driver tests do not: "sof-hda-dsp" with "HDA Analog" passes,
    // "USB-Audio" fails whatever its PCM name.
    return onboard && pcmName.containsIgnoreCase ("Analog") && ! pcmName.containsIgnoreCase ("HDMI");
}
} // namespace detail

namespace
{
int chassisType()
{
    // A missing or unreadable file gives an empty string and so 0, which is not a portable type.
    return juce::File ("/sys/class/dmi/id/chassis_type").loadFileAsString().trim().getIntValue();
}
} // namespace

bool isBuiltInAudioEndpoint (const juce::String& deviceName, bool isInput)
{
    if (deviceName.isEmpty())
        return false;

    const int chassis = chassisType();
    // Starting from -1 asks for the first card; ALSA sets -1 again after the last, which ends the
    // loop.
    int card = -1;
    while (snd_card_next (&card) == 0 && card >= 0)
    {
        snd_ctl_t* control = nullptr;
        if (snd_ctl_open (&control, ("hw:" + juce::String (card)).toRawUTF8(), 0) < 0)
            continue;

        snd_ctl_card_info_t* info = nullptr;
        snd_ctl_card_info_alloca (&info);
        if (snd_ctl_card_info (control, info) == 0)
        {
            const juce::String cardName (snd_ctl_card_info_get_name (info));
            const juce::String driver (snd_ctl_card_info_get_driver (info));

            snd_pcm_info_t* pcm = nullptr;
            snd_pcm_info_alloca (&pcm);
            int device = -1;
            while (snd_ctl_pcm_next_device (control, &device) == 0 && device >= 0)
            {
                snd_pcm_info_set_device (pcm, (unsigned int) device);
                snd_pcm_info_set_subdevice (pcm, 0);
                snd_pcm_info_set_stream (pcm, isInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
                // Fails when the device has no stream in the wanted direction, so a playback-only
                // device never matches an input.
                if (snd_ctl_pcm_info (control, pcm) < 0)
                    continue;

                // The framework names a device "<card>, <device>", sometimes followed by more.
                const juce::String pcmName (snd_pcm_info_get_name (pcm));
                if (deviceName.startsWith (cardName + ", " + pcmName) && detail::isBuiltInAnalogDevice (driver, pcmName, chassis))
                {
                    // This return bypasses the close below, so the handle is released here.
                    snd_ctl_close (control);
                    return true;
                }
            }
        }
        snd_ctl_close (control);
    }
    return false;
}
} // namespace ks::Platform
