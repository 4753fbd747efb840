#pragma once

#include <functional>

namespace ks
{
// Owns the automatic session's change signal: whether anything the session document keeps has changed
// since it was last written. Every flow raises it through the callback it is handed at construction.
class SessionFlow
{
public:
    // Something the session keeps has changed; the main timer writes the session some seconds later.
    void markChanged() noexcept { changed = true; }
    bool hasChanges() const noexcept { return changed; }
    // The session as it stands is on disk.
    void changesWritten() noexcept { changed = false; }

    // The signal as a flow takes it at construction.
    std::function<void()> changeSignal()
    {
        return [this] { markChanged(); };
    }

private:
    bool changed = false;
};
} // namespace ks
