#include "hosting/Vst3ScanChild.h"

#include "hosting/ScanResultFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

namespace ks
{
void runVst3ScanChild (const juce::String& bundlePath, const juce::String& resultPath)
{
    // Lives until the process ends: the plug-in may rely on a message manager while it is scanned.
    juce::ScopedJuceInitialiser_GUI framework;

    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());

    juce::XmlElement scan ("SCAN");
    for (auto* format : formats.getFormats())
    {
        if (format->getName() != "VST3")
            continue;
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, bundlePath);
        for (auto* description : found)
            scan.addChildElement (description->createXml().release());
    }

    // Created exclusively: an existing file or a link at that name is never written through.
    ScanResultFile::writeExclusive (resultPath, scan.toString());

    // Ends here, without shutting the framework down or unloading the plug-in: a plug-in that
    // misbehaves while it is torn down must not spoil a result already written.
    std::_Exit (0);
}
} // namespace ks
