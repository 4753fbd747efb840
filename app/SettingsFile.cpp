#include "app/SettingsFile.h"
#include "app/Log.h"
#include "platform/SafeFile.h"
#include "platform/SafeXml.h"
#include "platform/TextBytes.h"

namespace ks
{
namespace
{
// Settings are a few kilobytes; a file far larger is not ours and is not read whole.
constexpr size_t maxSettingsBytes = 4 << 20;

bool holdsRepairedText (const juce::XmlElement& element)
{
    static const juce::String replacement (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (element.getAttributeValue (i).contains (replacement))
            return true;
    if (element.isTextElement() && element.getText().contains (replacement))
        return true;
    for (auto* child : element.getChildIterator())
        if (holdsRepairedText (*child))
            return true;
    return false;
}

// The settings of a file whose text is not all UTF-8: every value that held a damaged sequence is left
// out, so that it takes its default; none when the rest is not readable either.
std::unique_ptr<juce::XmlElement> withoutDamagedValues (const juce::MemoryBlock& bytes)
{
    auto root = SafeXml::parseText (Platform::repairedUtf8 (bytes.getData(), bytes.getSize()));
    if (root == nullptr)
        return {};
    for (auto* child = root->getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (holdsRepairedText (*child))
            root->removeChildElement (child, true);
        child = next;
    }
    if (holdsRepairedText (*root))
        return {};
    return root;
}

void setAside (const juce::File& file)
{
    const auto aside = file.getSiblingFile (file.getFileName() + ".damaged");
    aside.deleteFile();
    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        Log::write ("Settings file " + file.getFullPathName() + " is damaged; set aside as " + aside.getFileName());
    else
        file.deleteFile();
}
} // namespace

std::unique_ptr<juce::PropertiesFile> openSettingsFile (const juce::File& file, const juce::PropertiesFile::Options& options)
{
    if (file.exists() || file.isSymbolicLink())
    {
        // A pipe or a device would block the read; a folder is no file either.
        juce::MemoryBlock bytes;
        bool readable = Platform::isRegularFile (file);
        if (readable)
        {
            juce::FileInputStream in (file);
            readable = in.openedOk() && in.readIntoMemoryBlock (bytes, (ssize_t) maxSettingsBytes + 1) <= maxSettingsBytes;
        }

        if (! readable)
            setAside (file);
        else if (bytes.getSize() > 0)
        {
            const auto* data = static_cast<const unsigned char*> (bytes.getData());
            const bool utf16 = bytes.getSize() >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
            if (utf16)
            {
                if (SafeXml::parseText (juce::String::createStringFromData (data, (int) bytes.getSize())) == nullptr)
                    setAside (file);
            }
            // The framework's settings file reads the bytes as UTF-8 unchecked and walks a damaged sequence
            // past its end.
            else if (! Platform::isValidUtf8 (bytes.getData(), bytes.getSize()))
            {
                const auto kept = withoutDamagedValues (bytes);
                setAside (file);
                if (kept != nullptr)
                    Platform::writeXmlFileSafely (*kept, file);
            }
            else if (SafeXml::parseText (juce::String::createStringFromData (data, (int) bytes.getSize())) == nullptr)
                setAside (file);
        }
    }
    return std::make_unique<juce::PropertiesFile> (file, options);
}
} // namespace ks
