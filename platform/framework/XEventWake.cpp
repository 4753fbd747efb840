#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "../XEventWake.h"

namespace juce
{
extern ::Window juce_messageWindowHandle;
}

namespace ks::Platform
{
struct XEventWake::Timer : private juce::Timer
{
    Timer() { startTimer (15); }
    ~Timer() override { stopTimer(); }

    void timerCallback() override
    {
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;
        if (display == nullptr || juce::juce_messageWindowHandle == 0)
            return;
        auto* x = juce::X11Symbols::getInstance();
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // Only what Xlib has read already: this reads nothing from the connection itself.
        if (x->xEventsQueued (display, QueuedAlready) == 0)
            return;
        if (atom == None)
            atom = x->xInternAtom (display, "KESTROLIN_WAKE", False);
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = juce::juce_messageWindowHandle;
        event.xclient.message_type = atom;
        event.xclient.format = 32;
        // The framework's loop drops events for its message window, after it has handled the queue.
        x->xSendEvent (display, juce::juce_messageWindowHandle, False, NoEventMask, &event);
        x->xFlush (display);
    }

    Atom atom = None;
};

XEventWake::XEventWake() : timer (std::make_unique<Timer>()) {}
XEventWake::~XEventWake() = default;
} // namespace ks::Platform
