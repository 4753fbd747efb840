#pragma once

namespace ks::Platform
{
// Adds _NET_WM_PING to the X window's WM_PROTOCOLS (the framework lists only WM_TAKE_FOCUS and
// WM_DELETE_WINDOW, though it answers pings): a desktop can then tell that the window hangs and offer to
// end it. The handle is the window's native one; nothing happens without an X server.
void advertiseWindowPing (void* nativeWindowHandle);
} // namespace ks::Platform
