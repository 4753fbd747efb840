#pragma once

#include <memory>

namespace ks::Platform
{
// While a window repaints without pause, the framework's wait for its finished paints reads the X
// connection into Xlib's queue, and the clicks and keys read with it wait there unseen: its event loop
// looks at that queue only when the connection has more to read. While this lives, it sends the
// connection an event of our own whenever the queue holds some, so the loop wakes and handles them.
// Made on the message thread; nothing happens without an X server.
class XEventWake
{
public:
    XEventWake();
    ~XEventWake();

    XEventWake (const XEventWake&) = delete;
    XEventWake& operator= (const XEventWake&) = delete;

private:
    struct Timer;
    std::unique_ptr<Timer> timer;
};
} // namespace ks::Platform
