// The song strip in a real window under the X server, driven by xdotool as a user would: Shift held while
// dragging makes a loop that snaps to beats, a plain click seeks.

#include "WaveformSupport.h"

#include "support/DesktopWindow.h"

#include <cmath>

namespace
{
using ks::test::makeTestGrid;
using ks::test::makeTestSong;

constexpr float zoom = 1.25f;

// The strip at 852 x 70 design pixels inside a window at zoom 1.25, as the main window scales its content.
class StripWindow : public juce::Component
{
public:
    StripWindow()
    {
        addAndMakeVisible (view);
        view.setBounds (0, 0, ks::test::viewWidth, ks::test::viewHeight);
        view.setTransform (juce::AffineTransform::scale (zoom));
        setSize (juce::roundToInt (ks::test::viewWidth * zoom), juce::roundToInt (ks::test::viewHeight * zoom));
    }

    ks::Waveform view;
};

class WaveformWindowTest : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        // The pointer is the display's: another test's window or pointer on the shared display would get in
        // the way, so this runs on a display of its own.
        if (const auto why = ks::test::whyNoWindowTest(); why.isNotEmpty())
            GTEST_SKIP() << why;

        auto& view = window.view;
        view.setSong (makeTestSong (60.0));
        view.setBeatGrid (makeTestGrid (60.0)); // 120 BPM: beats every 0.5 s, bars every 2 s
        view.onSeek = [this] (double t) { seeks.push_back (t); };
        view.onLoopChange = [this] (double s, double e) {
            loops.push_back ({ s, e });
            window.view.setLoop (true, s, e);
        };

        driver.windowId = ks::test::showOnDesktop (window, { 100, 100 });
        ASSERT_TRUE (driver.windowId.isNotEmpty());
    }

    void TearDown() override
    {
        driver.xdo ({ "keyup", "shift" });
        window.removeFromDesktop();
        LookTest::TearDown();
    }

    // xdotool at a design point of the strip, times the zoom, relative to the window.
    void moveTo (double designX, double designY) { ASSERT_TRUE (driver.moveTo (designX, designY)); }
    void xdo (const juce::StringArray& args) { ASSERT_TRUE (driver.xdo (args)) << args.joinIntoString (" "); }

    StripWindow window;
    ks::test::WindowDriver driver { {}, zoom };
    std::vector<double> seeks;
    std::vector<std::pair<double, double>> loops;
};
} // namespace

TEST_F (WaveformWindowTest, ShiftDragMakesALoopOnBeatsAndAClickSeeks)
{
    auto& view = window.view;
    // 60 s over 852 px: 14.2 px a second. From 10.3 s to 20.8 s, between beats and off the bars.
    const auto xAt = [&] (double t) { return view.timeToX (t); };

    xdo ({ "keydown", "shift" });
    moveTo (xAt (10.3), 40.0);
    xdo ({ "mousedown", "1" });
    for (const auto t : { 12.0, 15.0, 18.0, 20.8 })
        moveTo (xAt (t), 40.0);
    xdo ({ "mouseup", "1" });
    xdo ({ "keyup", "shift" });
    ks::test::runMessageLoopUntil ([&] { return view.getMode() == 0; }, 30000);

    ASSERT_FALSE (loops.empty()) << "no loop from the drag";
    const auto [s, e] = loops.back();
    // Beats: whole multiples of 0.5 s, nearest to the times under the pointer; not whole bars.
    EXPECT_NEAR (s, 10.5, 1e-9);
    EXPECT_NEAR (e, 21.0, 1e-9);
    EXPECT_TRUE (seeks.empty()) << "a drag is not a click";
    EXPECT_EQ (view.getSnapMode(), 1);

    // Without Shift the same drag snaps to bars.
    loops.clear();
    view.setLoop (false, 0.0, 0.0);
    moveTo (xAt (30.3), 40.0);
    xdo ({ "mousedown", "1" });
    moveTo (xAt (35.0), 40.0);
    moveTo (xAt (38.8), 40.0);
    xdo ({ "mouseup", "1" });
    ASSERT_FALSE (loops.empty());
    EXPECT_NEAR (loops.back().first, 30.0, 1e-9);
    EXPECT_NEAR (loops.back().second, 38.0, 1e-9);

    // A click in the body seeks to the time under the pointer, on release.
    moveTo (xAt (50.0), 45.0);
    xdo ({ "click", "1" });
    ks::test::runMessageLoopUntil ([&] { return ! seeks.empty(); }, 30000);
    ASSERT_EQ (seeks.size(), 1u);
    EXPECT_NEAR (seeks[0], 50.0, 1.0 / 14.2);
}
