/*
 * Saves the processor's parameters as attributes of one XML element and reads them back, keyed by
 * parameter ID. A successful save or load also marks the sound as a user preset through
 * programIndex and presetName.
 */
#include "plugins/pedals/FennockProcessor.h"

#include "platform/Folders.h"
#include "plugins/amp/PresetFiles.h"

namespace
{
const juce::String rootTag ("FennockPreset");

template <typename Fn>
void forEachParameter (juce::AudioProcessor& processor, Fn&& fn)
{
    // Parameters that are not ranged offer no value range to convert with and are skipped.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            fn (*ranged);
}
} // namespace

juce::File FennockProcessor::getPedalPresetFolder()
{
    return ks::Platform::roamingAppDataFolder().getChildFile ("Velkaron").getChildFile ("Fennock").getChildFile ("Presets");
}

juce::File FennockProcessor::savePresetFile (const juce::String& name)
{
    const auto cleaned = sanitisePresetName (name);

    juce::XmlElement root (rootTag);
    root.setAttribute ("name", cleaned);
    forEachParameter (*this, [&root] (juce::RangedAudioParameter& p) {
        const auto& range = p.getNormalisableRange();
        // Stored in the parameter's own units rather than 0 to 1, and snapped to a legal step.
        const auto plain = range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, p.getValue())));
        root.setAttribute (p.getParameterID(), (double) plain);
    });

    const auto file = PresetFiles::writeFile (root, getPresetFolder(), cleaned, presetExtension);
    if (file != juce::File())
    {
        programIndex = -1;
        presetName = cleaned;
    }
    return file;
}

bool FennockProcessor::loadPresetFile (const juce::File& file)
{
    const auto root = PresetFiles::readFile (file, rootTag);
    if (root == nullptr)
        return false;

    // An unreadable number, "nan" included, reads as 0; the rest is clamped and snapped by the parameter.
    forEachParameter (*this, [this, &root] (juce::RangedAudioParameter& p) {
        const auto id = p.getParameterID();
        // A parameter the file lacks keeps its present value.
        if (root->hasAttribute (id))
            setParameterValue (id, PresetFiles::readNumber (*root, id, 0.0f));
    });

    programIndex = -1;
    // Taken from the file's name, not its name attribute, so a renamed file shows its new name and
    // deletePresetFile can match it.
    presetName = file.getFileNameWithoutExtension();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    return true;
}

bool FennockProcessor::deletePresetFile (const juce::File& file)
{
    if (! PresetFiles::deleteFile (file, getPresetFolder()))
        return false;

    // Deleting the preset in use drops only its name: the sound stays and hasUserPresetName turns
    // false.
    if (programIndex == -1 && presetName == file.getFileNameWithoutExtension())
        presetName = {};
    return true;
}
