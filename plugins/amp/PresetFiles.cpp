#include "plugins/amp/PresetFiles.h"

#include "platform/Folders.h"
#include "platform/SafeFile.h"
#include "platform/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace PresetFiles
{
namespace
{
// A preset is a few hundred bytes; anything far larger is not one, and is never read whole.
constexpr juce::int64 maxFileSize = 64 * 1024;

bool isRemoved (juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f || juce::String ("/\\:*?\"<>|").containsChar (c);
}
} // namespace

juce::String cleanName (const juce::String& name)
{
    // One pass that stops soon after the kept length: a name from a state or a file may be very long.
    std::vector<juce::juce_wchar> kept;
    kept.reserve ((size_t) maxNameLength + 1);
    auto p = name.getCharPointer();
    for (; ! p.isEmpty() && (int) kept.size() < maxNameLength; ++p)
    {
        const auto c = *p;
        if (isRemoved (c) || (kept.empty() && (c == '.' || juce::CharacterFunctions::isWhitespace (c))))
            continue;
        kept.push_back (c);
    }

    // White space at the end goes, unless more of the name follows beyond the cut.
    bool moreFollows = false;
    for (; ! p.isEmpty() && ! moreFollows; ++p)
        moreFollows = ! isRemoved (*p) && ! juce::CharacterFunctions::isWhitespace (*p);
    if (! moreFollows)
        while (! kept.empty() && juce::CharacterFunctions::isWhitespace (kept.back()))
            kept.pop_back();

    kept.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (kept.data())));
}

bool presetFileLess (const juce::File& a, const juce::File& b)
{
    const auto na = a.getFileNameWithoutExtension(), nb = b.getFileNameWithoutExtension();
    if (const auto order = na.compareNatural (nb, false); order != 0)
        return order < 0;
    // Names equal but for case are two files here; keep their order fixed.
    return na.compare (nb) < 0;
}

juce::Array<juce::File> listFiles (const juce::File& folder, const juce::String& extension)
{
    if (! folder.isDirectory())
        return {};
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*" + extension);
    // A pipe or a device is no preset.
    files.removeIf ([] (const juce::File& f) { return ! ks::Platform::isRegularFile (f); });
    std::sort (files.begin(), files.end(), presetFileLess);
    return files;
}

std::unique_ptr<juce::XmlElement> readFile (const juce::File& file, const juce::String& rootTag)
{
    // Only a regular file, read with a limit: a pipe in the folder would block the reader for good.
    const auto data = ks::Platform::readRegularFile (file, (size_t) maxFileSize);
    if (! data)
        return {};

    auto root = ks::SafeXml::parseText (juce::String::createStringFromData (data->getData(), (int) data->getSize()));
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (rootTag))
        return {};
    return root;
}

float readNumber (const juce::XmlElement& element, const juce::String& name, float fallback)
{
    if (! element.hasAttribute (name))
        return fallback;
    const auto value = element.getDoubleAttribute (name, fallback);
    if (! std::isfinite (value))
        return fallback;
    constexpr auto limit = (double) std::numeric_limits<float>::max();
    return (float) std::clamp (value, -limit, limit);
}

juce::File writeFile (const juce::XmlElement& root, const juce::File& folder, const juce::String& cleanedName,
                      const juce::String& extension)
{
    if (cleanedName.isEmpty() || ! folder.createDirectory().wasOk())
        return {};
    const auto target = folder.getChildFile (cleanedName + extension);
    if (! ks::Platform::writeXmlFileSafely (root, target))
        return {};
    return target;
}

bool deleteFile (const juce::File& file, const juce::File& folder)
{
    if (! ks::Platform::liesInside (file, folder))
        return false;
    if (! file.exists() && ! file.isSymbolicLink())
        return true;
    // A folder is not a preset.
    if (file.isDirectory() && ! file.isSymbolicLink())
        return false;
    return file.deleteFile();
}
} // namespace PresetFiles
