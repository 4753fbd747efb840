/*
 * Saves the current instrument's sound as an XML preset, loads such a file back into the
 * parameters and deletes it. PresetFiles does the disk work; saving reads the cached parameter
 * values, and loading sends its numbers through applySound. After a success, programIndex and
 * presetName are brought in line with what the editor should show, and a failure leaves them as
 * they were.
 */
#include "plugins/amp/TovarinProcessor.h"

#include "platform/Folders.h"
#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/AmpProgram.h"
#include "plugins/amp/PresetFiles.h"

#include <cmath>

namespace
{
const juce::String rootTag ("TovarinPreset");
const juce::String versionText ("0.2.1");
} // namespace

juce::File TovarinProcessor::getAmpPresetFolder()
{
    return ks::Platform::userProfileFolder().getChildFile ("Library/Audio/Presets/Velkaron/Tovarin");
}

juce::File TovarinProcessor::savePresetFile (const juce::String& name)
{
    const auto cleaned = sanitisePresetName (name);
    const bool bass = isBass();
    // The instrument is read once, so values, model name and slot agree even if the host switches
    // it meanwhile. Entries 3 and 5, volume and cabinet, are not saved, so loading a preset leaves
    // them alone.
    const auto& v = bass ? bassValues : guitarValues;
    const int instrument = bass ? 1 : 0;

    juce::XmlElement root (rootTag);
    root.setAttribute ("name", cleaned);
    root.setAttribute ("version", versionText);
    root.setAttribute ("instrument", bass ? "Bass" : "Guitar");
    // The model is stored by name and looked up by name on loading, so a preset does not depend on
    // the order of the model list.
    root.setAttribute ("model", getModelInfo (instrument, (int) std::lround (v[0]->load())).name);
    root.setAttribute ("gain", (double) v[1]->load());
    root.setAttribute ("tone", (double) v[2]->load());
    root.setAttribute (bass ? "comp" : "reverb", (double) v[4]->load());

    const auto file = PresetFiles::writeFile (root, getPresetFolder(), cleaned, presetExtension);
    if (file != juce::File())
    {
        // -1 marks a user preset. An empty file as the result means nothing was written, and the
        // shown preset then stays.
        programIndex[(size_t) instrument] = -1;
        presetName[(size_t) instrument] = cleaned;
    }
    return file;
}

bool TovarinProcessor::loadPresetFile (const juce::File& file)
{
    const auto root = PresetFiles::readFile (file, rootTag);
    if (root == nullptr)
        return false;

    // Any other text, or none, loads as guitar. An unknown model name gives index -1, which is
    // raised to 0, the first model.
    const bool bass = root->getStringAttribute ("instrument").equalsIgnoreCase ("Bass");
    const int instrument = bass ? 1 : 0;
    const int model = juce::jmax (0, getModelNames (instrument).indexOf (root->getStringAttribute ("model"), true));

    // Missing or non-finite numbers take the instrument's default program; the rest is clamped and snapped
    // by the parameters.
    const auto& defaults = ampPrograms[bass ? defaultBassProgram : defaultGuitarProgram];
    const auto gain = PresetFiles::readNumber (*root, "gain", defaults.gain);
    const auto tone = PresetFiles::readNumber (*root, "tone", defaults.tone);
    const auto amount = PresetFiles::readNumber (*root, bass ? "comp" : "reverb", defaults.reverbOrComp);

    applySound (instrument, model, gain, tone, amount);
    programIndex[(size_t) instrument] = -1;
    // The shown name comes from the file, not from the stored "name" attribute, so a renamed file
    // appears under its new name.
    presetName[(size_t) instrument] = file.getFileNameWithoutExtension();
    updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    return true;
}

bool TovarinProcessor::deletePresetFile (const juce::File& file)
{
    if (! PresetFiles::deleteFile (file, getPresetFolder()))
        return false;

    const auto name = file.getFileNameWithoutExtension();
    // Each instrument remembers its own preset, so both slots are checked. A slot showing a
    // factory program keeps its name even when it equals the deleted file's.
    for (size_t k = 0; k < 2; ++k)
        if (programIndex[k] < 0 && presetName[k] == name)
            presetName[k] = {};
    return true;
}
