/*
 * Picks an unused file name in a private folder and creates a file with a scan's text. Choosing a
 * name reserves nothing: the file first exists when writeExclusive() opens it, and a name taken in
 * between makes that call fail instead of overwriting.
 */
#include "hosting/ScanResultFile.h"
#include "platform/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace ks::ScanResultFile
{
juce::File getPrivateFolder() { return ks::Platform::getPrivateTempFolder(); }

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
    // A single write may take only part of the text, so the loop moves on by what was accepted and
    // repeats a call that a signal interrupted.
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
