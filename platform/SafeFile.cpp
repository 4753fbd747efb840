#include "platform/SafeFile.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace
{
// A descriptor of the regular file, opened without waiting on a pipe; -1 for anything else.
int openRegularForReading (const juce::File& file, struct stat& info)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return -1;
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Reads in place into a block of the size the file had when opened, doubled while it goes on: appending
// chunk by chunk copies the whole block on each step wherever the allocator cannot grow it where it lies.
// One byte past the limit tells a file that is too long.
bool readFully (int fd, juce::MemoryBlock& into, size_t maxBytes, size_t expected, bool firstBytesOnly = false)
{
    const size_t limit = maxBytes < std::numeric_limits<size_t>::max() ? maxBytes + 1 : maxBytes;
    size_t used = 0;
    into.setSize (std::min (limit, std::max<size_t> (expected < limit ? expected + 1 : limit, 65536)));
    for (;;)
    {
        if (used == into.getSize())
        {
            if (used >= limit)
                break;
            into.setSize (std::min (limit, used * 2));
        }
        const auto got = ::read (fd, static_cast<char*> (into.getData()) + used, into.getSize() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        used += (size_t) got;
    }
    if (used > maxBytes)
    {
        if (! firstBytesOnly)
            return false;
        used = maxBytes;
    }
    into.setSize (used);
    return true;
}
} // namespace

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes, bool firstBytesOnly)
{
    struct stat info {};
    const int fd = openRegularForReading (file, info);
    if (fd < 0)
        return {};
    juce::MemoryBlock data;
    const bool ok = (firstBytesOnly || (size_t) info.st_size <= maxBytes) && readFully (fd, data, maxBytes, (size_t) info.st_size, firstBytesOnly);
    ::close (fd);
    if (! ok)
        return {};
    return data;
}

std::optional<juce::MemoryBlock> readRegularFileTail (const juce::File& file, size_t maxBytes, juce::int64& size)
{
    struct stat info {};
    const int fd = openRegularForReading (file, info);
    if (fd < 0)
        return {};
    size = (juce::int64) info.st_size;
    const auto from = size > (juce::int64) maxBytes ? size - (juce::int64) maxBytes : 0;
    juce::MemoryBlock data;
    const bool ok = ::lseek (fd, (off_t) from, SEEK_SET) == (off_t) from && readFully (fd, data, maxBytes, (size_t) (size - from));
    ::close (fd);
    if (! ok)
        return {};
    return data;
}

int openRegularFileForWriting (const juce::File& file, bool truncate)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return -1;
    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode) && ! S_ISDIR (info.st_mode))
        ::unlink (path.toRawUTF8());

    // No link followed, no wait on a pipe that appears meanwhile.
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (truncate ? O_TRUNC : 0), 0600);
    if (fd < 0)
        return -1;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return -1;
    }
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
} // namespace ks::Platform
