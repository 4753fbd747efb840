/*
 * Sets window manager properties on a window that already exists, given its native handle. Both
 * public functions hand their change to changeWindow, which runs it at once on a short-lived X
 * connection. Nothing is reported back: a null handle, no display or a vanished window just leaves
 * things as they were.
 */
#include "platform/WindowProtocols.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ks::Platform
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }

// Runs the change on a connection of its own. A window that went meanwhile is an error the default handler
// would end the process for, so errors are ignored while it runs.
template <typename Change>
void changeWindow (void* nativeWindowHandle, Change&& change)
{
    if (nativeWindowHandle == nullptr)
        return;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // Xlib has one error handler for the whole process, so errors on other connections are ignored
    // too until the previous one is restored.
    const auto previousHandler = XSetErrorHandler (ignoreError);
    change (display, (Window) (std::uintptr_t) nativeWindowHandle);
    // Requests are only queued until now. Waiting for the server makes their errors arrive while
    // ignoreError is still installed.
    XSync (display, False);
    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
}
} // namespace

void advertiseWindowName (void* nativeWindowHandle, const char* utf8Title)
{
    if (utf8Title == nullptr)
        return;
    changeWindow (nativeWindowHandle, [utf8Title] (Display* display, Window window) {
        const auto title = reinterpret_cast<const unsigned char*> (utf8Title);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), XInternAtom (display, "UTF8_STRING", False),
                         8, PropModeReplace, title, (int) std::strlen (utf8Title));
    });
}

void advertiseWindowPing (void* nativeWindowHandle)
{
    changeWindow (nativeWindowHandle, [] (Display* display, Window window) {
        // The order matters: the first two are the list assumed for a window that has none, and
        // the ping must stay last.
        const Atom wanted[] { XInternAtom (display, "WM_TAKE_FOCUS", False), XInternAtom (display, "WM_DELETE_WINDOW", False),
                              XInternAtom (display, "_NET_WM_PING", False) };

        std::vector<Atom> protocols;
        Atom* current = nullptr;
        int count = 0;
        if (XGetWMProtocols (display, window, &current, &count) != 0 && current != nullptr)
        {
            // XSetWMProtocols replaces the whole list, so the window's present entries are copied
            // and kept.
            protocols.assign (current, current + count);
            XFree (current);
        }
        else
        {
            protocols.assign (wanted, wanted + 2);
        }

        bool changed = false;
        for (const auto atom : wanted)
            if (std::find (protocols.begin(), protocols.end(), atom) == protocols.end())
            {
                protocols.push_back (atom);
                changed = true;
            }
        // A window that has all three is left alone, so a repeated call writes nothing. One with
        // only WM_DELETE_WINDOW gains the other two behind it.
        if (changed)
            XSetWMProtocols (display, window, protocols.data(), (int) protocols.size());
    });
}
} // namespace ks::Platform
