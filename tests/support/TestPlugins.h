#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ks::test
{
// The bundle <name>.vst3 of the test plug-ins that the build makes.
inline juce::File testBundle (const juce::String& name)
{
    return juce::File (KS_TEST_PLUGIN_DIR).getChildFile (name + ".vst3");
}

inline juce::PluginDescription describeTestPlugin (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testBundle (name).getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
}

// A real instance of a test plug-in, created on the calling (message) thread.
inline std::unique_ptr<juce::AudioPluginInstance> loadTestPlugin (const juce::String& name,
                                                                  double rate = 48000.0, int block = 512)
{
    const auto description = describeTestPlugin (name);
    if (description.fileOrIdentifier.isEmpty())
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (description, rate, block, error);
}

// Sets a parameter of a plug-in by its name, as a normalised value.
inline bool setTestParameter (juce::AudioProcessor& p, const juce::String& name, float normalised)
{
    for (auto* param : p.getParameters())
        if (param->getName (64) == name)
        {
            param->setValueNotifyingHost (normalised);
            return true;
        }
    return false;
}
} // namespace ks::test
