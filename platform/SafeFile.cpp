#include "platform/SafeFile.h"

#include <cstdio>
#include <sys/stat.h>

namespace ks::Platform
{
bool writeFileSafely (const juce::File& target, const void* data, size_t size)
{
    const auto folder = target.getParentDirectory();
    if (target.getFullPathName().isEmpty() || ! folder.isDirectory() || target.isDirectory())
        return false;

    // A name that no listing of documents or presets picks up, should a crash leave it behind.
    const auto part = folder.getNonexistentChildFile (target.getFileName() + ".part", "", false);
    bool written = false;
    {
        juce::FileOutputStream out (part);
        if (out.openedOk())
        {
            written = out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // The size catches a short write that the stream did not report. rename replaces the target in one
    // step and never falls back to copying.
    if (! written || part.getSize() != (juce::int64) size
        || std::rename (part.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        part.deleteFile();
        return false;
    }
    return true;
}

bool writeXmlFileSafely (const juce::XmlElement& root, const juce::File& target)
{
    juce::MemoryOutputStream text;
    root.writeTo (text, {});
    return writeFileSafely (target, text.getData(), text.getDataSize());
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace ks::Platform
