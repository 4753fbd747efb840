#include "app/SettingsFile.h"
#include "app/Log.h"
#include "platform/SafeXml.h"

namespace ks
{
std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    if (file.getSize() > 0 && SafeXml::parseFile (file) == nullptr)
    {
        const auto aside = file.getSiblingFile (file.getFileName() + ".damaged");
        if (file.moveFileTo (aside))
            Log::write ("Settings file " + file.getFullPathName() + " is damaged; set aside as " + aside.getFileName());
        else
            file.deleteFile();
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace ks
