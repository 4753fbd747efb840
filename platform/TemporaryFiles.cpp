/*
 * Replaces files by way of a temporary: a new file is made beside the target, filled by
 * writeWholeFile or copyWholeFile, then moved over the target by renameOver. Each step reports
 * failure through its result and leaves the temporary where it is, so the caller must delete it.
 * What a killed process leaves behind is recognised by name and removed by
 * removeLeftoverTemporaries.
 */
#include "platform/TemporaryFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ks::Platform
{
juce::File createTemporaryBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (target.getFileName().isEmpty() || ! folder.isDirectory())
        return {};

    juce::Random random;
    for (int attempt = 0; attempt < 32; ++attempt)
    {
        // The mask clears the sign bit, so the suffix is at most eight hex digits, which
        // isLeftoverTemporary accepts.
        const auto candidate = folder.getChildFile (target.getFileName() + ".part"
                                                    + juce::String::toHexString (random.nextInt() & 0x7fffffff));
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close (fd);
            return candidate;
        }
        // Only a name already taken is worth another number; other errors, such as a missing
        // permission, would come back on each attempt.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool writeWholeFile (const juce::File& file, const void* data, size_t size)
{
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk())
            return false;
        // The file was made empty; a stream that found anything in it would append.
        if (out.getPosition() != 0)
            return false;
        const bool written = out.write (data, size);
        out.flush();
        if (! written || ! out.getStatus().wasOk())
            return false;
    }
    // The size catches a short write the stream did not report (a file size limit).
    return file.getSize() == (juce::int64) size;
}

bool copyWholeFile (const juce::File& source, const juce::File& file)
{
    juce::FileInputStream in (source);
    if (! in.openedOk())
        return false;
    // The length is taken before copying, so a source that grows or shrinks meanwhile no longer
    // matches and the copy counts as failed.
    const auto expected = in.getTotalLength();
    {
        juce::FileOutputStream out (file);
        if (! out.openedOk() || out.getPosition() != 0)
            return false;
        if (out.writeFromInputStream (in, -1) != expected)
            return false;
        out.flush();
        if (! out.getStatus().wasOk())
            return false;
    }
    return file.getSize() == expected;
}

bool renameOver (const juce::File& from, const juce::File& to)
{
    // Both names must be on one file system, which a temporary beside its target ensures; across
    // two, rename fails and changes neither file.
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

bool isLeftoverTemporary (const juce::String& fileName)
{
    static const char* const kinds[] = { ".kestrolin.part", ".kestrolinset.part", ".take.flac.part" };
    const auto lower = fileName.toLowerCase();
    for (const auto* kind : kinds)
    {
        // The last match counts, since a document's own name may contain the same text. Position 0
        // is refused too: nothing would stand before the ending.
        const auto at = lower.lastIndexOf (kind);
        if (at <= 0)
            continue;
        // Only the counter or random number a writer appends may follow.
        if (lower.substring (at + (int) std::strlen (kind)).containsOnly ("0123456789abcdef"))
            return true;
    }
    return false;
}

int removeLeftoverTemporaries (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;
    int removed = 0;
    // The name is the only test, so a temporary still being written would match as well; call this
    // while nothing writes to the folder. A file that cannot be deleted is not counted.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        if (isLeftoverTemporary (entry.getFile().getFileName()) && entry.getFile().deleteFile())
            ++removed;
    return removed;
}
} // namespace ks::Platform
