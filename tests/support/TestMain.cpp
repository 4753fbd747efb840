#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/XEventWake.h"

#include <X11/Xlib.h>

namespace
{
XErrorHandler previousXErrorHandler = nullptr;

// The framework installs an X error handler only in an application of its own; Xlib's default one ends the
// process. A test's window asks about windows the window manager may have just destroyed (when the focus
// falls back to a closed window's frame, asking whether that frame is ours), so a window that went away is
// answered as the application's handler answers it, and every other error still ends the run.
int toleratingGoneWindows (Display* display, XErrorEvent* event)
{
    if (event->error_code == BadWindow)
        return 0;
    return previousXErrorHandler != nullptr ? previousXErrorHandler (display, event) : 0;
}
} // namespace

// Every test program runs with the framework initialised on its main thread, so tests can use the
// message manager, timers and callAsync.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    previousXErrorHandler = XSetErrorHandler (toleratingGoneWindows);
    // Windows the tests make take clicks and keys as the application's do.
    const ks::Platform::XEventWake xEventWake;
    // The framework runs threads of its own: a death test's child is started afresh, never forked from a
    // process whose other threads may hold a lock the child then waits on for ever.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
