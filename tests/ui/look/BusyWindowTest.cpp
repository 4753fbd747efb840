// The framework's wait for a window's finished paints reads the X connection into Xlib's queue, and a
// click read with it waits there: its loop looks at that queue only when the connection has more to read.
// Here the test reads the connection so itself, as that wait does, right after a click of xdotool's.

#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "support/DesktopWindow.h"

namespace
{
// Everything the X server has sent is read into Xlib's queue, and nothing is handled.
void readTheConnectionIntoTheQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (BusyWindow, AClickReadIntoXlibsQueueIsHandled)
{
    if (const auto why = ks::test::whyNoWindowTest(); why.isNotEmpty())
        GTEST_SKIP() << why;
    juce::Component window;
    window.setSize (400, 300);
    window.setName ("Kestrolin busy window test");
    ks::test::WindowDriver driver (ks::test::showOnDesktop (window, { 60, 60 }), 1.0f);
    ASSERT_TRUE (driver.windowId.isNotEmpty());
    driver.follow (window);
    ASSERT_TRUE (driver.moveTo (100, 150));

    for (int i = 0; i < 3; ++i)
    {
        const auto before = driver.clicks();
        // The tool runs without the loop, so that nothing of the click is handled before the read.
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { "xdotool", "click", "1" }));
        ASSERT_TRUE (tool.waitForProcessToFinish (30000));
        readTheConnectionIntoTheQueue();
        EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return driver.clicks() > before; }, 10000)) << i;
    }
}
