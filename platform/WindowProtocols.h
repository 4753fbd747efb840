#pragma once

namespace ks::Platform
{
// Adds _NET_WM_PING to the X window's WM_PROTOCOLS (the framework lists only WM_TAKE_FOCUS and
// WM_DELETE_WINDOW, though it answers pings): a desktop can then tell that the window hangs and offer to
// end it. The handle is the window's native one; nothing happens without an X server.
void advertiseWindowPing (void* nativeWindowHandle);

// Sets the EWMH title _NET_WM_NAME (UTF8_STRING) beside the framework's WM_NAME, which is all it sets:
// window lists and task bars read the EWMH one. The title is UTF-8; nothing happens without an X server.
void advertiseWindowName (void* nativeWindowHandle, const char* utf8Title);
} // namespace ks::Platform
