/*
 * Takes an exclusive fcntl lock without waiting when constructed, and holds it until the
 * destructor closes the descriptor.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ks::Platform
{
InstanceLock::InstanceLock (const juce::File& lockFile)
{
    lockFile.getParentDirectory().createDirectory();
    fd = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;

    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl (fd, F_SETLK, &lock) != 0)
    {
        // Just these errors mean a conflicting lock; errno is read before close can change it.
        heldElsewhere = (errno == EACCES || errno == EAGAIN);
        ::close (fd);
        fd = -1;
    }
}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}
} // namespace ks::Platform
