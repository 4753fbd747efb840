#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <thread>

namespace ks::Platform
{
// Key presses of the whole X11 desktop, observed through the RECORD extension on a thread of its own with
// two display connections. It only observes: nothing is grabbed, swallowed, logged or kept.
class GlobalKeys
{
public:
    struct Press
    {
        unsigned int xKeyCode = 0;
        unsigned int state = 0; // the X modifier state
        bool isRepeat = false;  // the key was already down
    };

    // False when no display opens, the server has no RECORD extension, or the desktop runs Wayland.
    static bool isAvailable();

    // Presses are handed to onPress on the recording thread; releases only keep the key-down table.
    explicit GlobalKeys (std::function<void (const Press&)> onPress);
    ~GlobalKeys();

    bool isRunning() const { return running.load(); }

    // The process id of the window in front (_NET_ACTIVE_WINDOW's _NET_WM_PID), -1 when it cannot be
    // read, 0 when that window names none; windowOut receives the window.
    static int activeWindowProcess (unsigned long& windowOut);

    // Hotkey modifier bits (Shift 1, Ctrl 2, Alt 4, Win 8) of an X modifier state.
    static int modifiersOf (unsigned int state);

private:
    void record();

    std::function<void (const Press&)> onPress;
    void* control = nullptr; // Display*
    void* data = nullptr;
    unsigned long context = 0;
    std::atomic<bool> running { false };
    bool down[256] {};
    std::thread thread;
};
} // namespace ks::Platform
