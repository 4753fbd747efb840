#pragma once

// Components of the test's own process in a real window, driven by xdotool as a user would. They run on a
// display of their own (tests/support/small-screen.sh): the pointer and the keyboard are the display's,
// and another test's window would get in the way.

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace ks::test
{
inline bool haveOwnDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isNotEmpty()
        && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Runs a tool while the message loop keeps going, so that the window answers what the tool does; true when
// it ended with status 0. Its output, trimmed, when asked for.
inline bool runWhileLooping (const juce::StringArray& command, juce::String* output = nullptr, int timeoutMs = 30000)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return false;
    runMessageLoopUntil ([&] { return ! child.isRunning(); }, timeoutMs);
    if (child.isRunning())
    {
        child.kill();
        return false;
    }
    const auto text = child.readAllProcessOutput().trim();
    if (output != nullptr)
        *output = text;
    return child.getExitCode() == 0;
}

// Why such a test cannot run here; empty when it can.
inline juce::String whyNoWindowTest()
{
    if (! haveOwnDisplay())
        return "runs on a display of its own (ctest runs it so)";
    if (! runWhileLooping ({ "xdotool", "version" }))
        return "needs xdotool (scripts/setup installs it)";
    return {};
}

// Content of its own size scaled into a window at a zoom, as the main window and the plug-in windows show
// theirs.
template <typename Content>
class ZoomedWindow : public juce::Component
{
public:
    template <typename... Args>
    explicit ZoomedWindow (float zoom, Args&&... args) : content (std::forward<Args> (args)...)
    {
        addAndMakeVisible (content);
        content.setTransform (juce::AffineTransform::scale (zoom));
        setSize (juce::roundToInt ((float) content.getWidth() * zoom), juce::roundToInt ((float) content.getHeight() * zoom));
    }

    Content content;
};

// Puts the component on the desktop as a window with a title bar at a screen position, waits until it
// shows and activates it; its X window id, empty when it did not show.
inline juce::String showOnDesktop (juce::Component& window, juce::Point<int> position)
{
    window.setOpaque (true);
    window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    window.setTopLeftPosition (position);
    window.setVisible (true);
    if (! runMessageLoopUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }))
        return {};
    runMessageLoopFor (300);
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle());
    runWhileLooping ({ "xdotool", "windowactivate", "--sync", id });
    runMessageLoopFor (100);
    return id;
}

// Runs the message loop until everything posted to it before this call has run.
inline bool runPostedMessages (int timeoutMs = 30000)
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    return runMessageLoopUntil ([done] { return *done; }, timeoutMs);
}

// What the components of a window were told by the pointer, noted as they handle it: a step of xdotool has
// reached the window once its event shows here.
struct PointerSeen : juce::MouseListener
{
    void mouseMove (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseDrag (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        last = e.getScreenPosition();
        ++downs;
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        last = e.getScreenPosition();
        ++ups;
    }

    juce::Point<int> last { -1, -1 };
    int downs = 0, ups = 0;
};

// xdotool steps on such a window, with the loop run a little after each so the window handles them. Once
// it follows the window, moves, presses and releases return when the window has handled them.
struct WindowDriver
{
    WindowDriver (juce::String id = {}, float zoomToUse = 1.25f, int settle = 60)
        : windowId (std::move (id)), zoom (zoomToUse), settleMs (settle)
    {
    }
    WindowDriver (const WindowDriver&) = delete;
    WindowDriver& operator= (const WindowDriver&) = delete;
    ~WindowDriver()
    {
        if (followed != nullptr)
            followed->removeMouseListener (&seen);
    }

    void follow (juce::Component& window)
    {
        followed = &window;
        window.addMouseListener (&seen, true);
    }

    bool xdo (juce::StringArray steps) const
    {
        steps.insert (0, "xdotool");
        const auto ok = runWhileLooping (steps);
        runMessageLoopFor (settleMs);
        return ok;
    }

    // The pointer to a design point, times the zoom, relative to the window.
    bool moveTo (double designX, double designY) const
    {
        const juce::Point<int> offset (juce::roundToInt (designX * zoom), juce::roundToInt (designY * zoom));
        if (! xdo ({ "mousemove", "--window", windowId, juce::String (offset.x), juce::String (offset.y) }))
            return false;
        return followed == nullptr || seenAt (followed->getScreenPosition() + offset);
    }

    bool click (int button = 1) const { return step ("click", button, seen.ups); }
    // The releases the window has handled.
    int clicks() const { return seen.ups; }
    bool press (int button = 1) const { return step ("mousedown", button, seen.downs); }
    bool release (int button = 1) const { return step ("mouseup", button, seen.ups); }

private:
    // Where the pointer already is, no event comes: the window knows it from before.
    bool seenAt (juce::Point<int> target) const
    {
        const auto near = [target] (juce::Point<int> p) { return std::abs (p.x - target.x) <= 1 && std::abs (p.y - target.y) <= 1; };
        return runMessageLoopUntil ([&] { return near (seen.last) || (seen.last.x < 0 && near (juce::Desktop::getMousePosition())); });
    }

    bool step (const char* what, int button, const int& counter) const
    {
        const auto before = counter;
        return xdo ({ what, juce::String (button) }) && (followed == nullptr || runMessageLoopUntil ([&] { return counter > before; }));
    }

public:
    juce::String windowId;
    float zoom = 1.25f;
    int settleMs = 60;

private:
    PointerSeen seen;
    juce::Component::SafePointer<juce::Component> followed;
};
} // namespace ks::test
