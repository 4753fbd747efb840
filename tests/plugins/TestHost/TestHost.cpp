// The test host: runs the real scan child ("--scan-vst3 <bundle> <result>", as the application does),
// or creates an instance of a bundle's first plug-in ("--create-vst3 <bundle>"), so that tests can
// watch bundles that crash or hang from a process of their own.

#include "hosting/Vst3ScanChild.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>

namespace
{
int createFirst (const juce::String& bundlePath)
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::VST3PluginFormat format;

    // First from a description that names only the file, so that a bundle that misbehaves while it
    // is scanned is still loaded.
    juce::PluginDescription description;
    description.fileOrIdentifier = bundlePath;
    description.pluginFormatName = "VST3";
    description.name = juce::File (bundlePath).getFileNameWithoutExtension();

    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    if (instance == nullptr)
    {
        // Loading the module did no harm: create the bundle's first type as a scan names it.
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundlePath);
        if (! found.isEmpty())
            instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }
    std::printf ("%s\n", instance != nullptr ? "created" : ("not created: " + error).toRawUTF8());
    std::fflush (stdout);
    return instance != nullptr ? 0 : 2;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 4 && juce::String (argv[1]) == "--scan-vst3")
        ks::runVst3ScanChild (juce::String::fromUTF8 (argv[2]), juce::String::fromUTF8 (argv[3]));
    if (argc >= 3 && juce::String (argv[1]) == "--create-vst3")
        return createFirst (juce::String::fromUTF8 (argv[2]));
    std::fprintf (stderr, "usage: %s --scan-vst3 <bundle> <result> | --create-vst3 <bundle>\n", argv[0]);
    return 64;
}
