/*
 * Creates the folder on first request and keeps its path in a function-local static, whose
 * destructor tries to remove it at exit.
 */
#include "platform/PrivateFolder.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace ks::Platform
{
namespace
{
juce::File makeFolder()
{
    juce::File base (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}));
    if (! juce::File::isAbsolutePath (base.getFullPathName()) || ! base.isDirectory())
        base = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // mkdtemp makes the folder with mode 0700 and never reuses an existing one.
    auto pattern = base.getChildFile ("kestrolin-XXXXXX").getFullPathName().toStdString();
    // mkdtemp replaces the six X in place, so pattern holds the real path afterwards.
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}

struct Holder
{
    ~Holder()
    {
        if (folder != juce::File())
            ::rmdir (folder.getFullPathName().toRawUTF8());
    }

    std::mutex lock;
    juce::File folder;
};
} // namespace

juce::File getPrivateTempFolder()
{
    static Holder holder;
    // Held over both check and creation, so simultaneous first calls get one folder.
    const std::lock_guard<std::mutex> hold (holder.lock);
    // A failed attempt leaves the path empty, so the next call tries again.
    if (holder.folder == juce::File() || ! holder.folder.isDirectory())
        holder.folder = makeFolder();
    return holder.folder;
}
} // namespace ks::Platform
