#include "hosting/ScanResultFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace ks::ScanResultFile
{
namespace
{
juce::File makeFolder()
{
    juce::File base (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));
    if (! juce::File::isAbsolutePath (base.getFullPathName()) || ! base.isDirectory())
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // mkdtemp makes the folder with mode 0700 and never reuses an existing one.
    auto pattern = base.getChildFile ("kestrolin-scan-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}

// Removes the folder when the process ends, if nothing was left in it.
struct PrivateFolder
{
    ~PrivateFolder()
    {
        if (folder != juce::File())
            ::rmdir (folder.getFullPathName().toRawUTF8());
    }

    std::mutex lock;
    juce::File folder;
};
} // namespace

juce::File getPrivateFolder()
{
    static PrivateFolder holder;
    const std::lock_guard<std::mutex> hold (holder.lock);
    if (holder.folder == juce::File() || ! holder.folder.isDirectory())
        holder.folder = makeFolder();
    return holder.folder;
}

juce::File chooseNew()
{
    const auto folder = getPrivateFolder();
    if (folder == juce::File())
        return {};
    return folder.getNonexistentChildFile ("temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()),
                                           ".kestrolin-scan.xml",
                                           false);
}

bool writeExclusive (const juce::String& path, const juce::String& text)
{
    const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char* data = text.toRawUTF8();
    auto left = text.getNumBytesAsUTF8();
    bool ok = true;
    while (left > 0)
    {
        const auto n = ::write (fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t> (n);
    }
    return ::close (fd) == 0 && ok;
}
} // namespace ks::ScanResultFile
