// The amp's editor in a real window at zoom 1.25, clicked and dragged with xdotool as a user would.

#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/DesktopWindow.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr float zoom = 1.25f;

// The editor scaled as a plug-in window at that zoom shows it.
using ZoomedWindow = ks::test::ZoomedWindow<TovarinEditor>;

class AmpEditorWindow : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        if (const auto why = ks::test::whyNoWindowTest(); why.isNotEmpty())
            GTEST_SKIP() << why;
        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);

        window = std::make_unique<ZoomedWindow> (zoom, processor);
        window->setName ("Kestrolin amp editor test");
        driver.windowId = ks::test::showOnDesktop (*window, { 80, 60 });
        ASSERT_TRUE (driver.windowId.isNotEmpty());
        driver.follow (*window);
    }

    void TearDown() override
    {
        window.reset();
        ks::test::runMessageLoopFor (50);
        LookTest::TearDown();
    }

    // Each step returns once the window has handled it.
    void click() { ASSERT_TRUE (driver.click()); }
    void press() { ASSERT_TRUE (driver.press()); }
    void release() { ASSERT_TRUE (driver.release()); }

    // Moves the pointer to a design point of the editor, times the zoom, relative to the window.
    void moveTo (juce::Point<float> design) { ASSERT_TRUE (driver.moveTo (design.x, design.y)); }

    ks::test::TempFolder home;
    TovarinProcessor processor;
    std::unique_ptr<ZoomedWindow> window;
    ks::test::WindowDriver driver { {}, zoom };
};

TEST_F (AmpEditorWindow, BassATileAndAKnobDragWithTheRealPointer)
{
    auto& editor = window->content;
    // BASS: the switch's right half; the bass page shows with Vintage Bass.
    moveTo ({ 252.0f + 130.0f, 32.0f });
    click();
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.instrumentValue->load() > 0.5f; }, 30000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.bassPage.isVisible() && ! editor.guitarPage.isVisible(); }, 30000));
    EXPECT_EQ (editor.presetBox.getText(), "Vintage Bass");

    // The third bass tile (Growl): page y 64, tiles at (32, 66), each 150.667 wide with 8-px gaps.
    moveTo ({ 32.0f + 2.0f * 158.667f + 75.0f, 64.0f + 66.0f + 29.0f });
    click();
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.bassValues[0]->load() == 2.0f; }, 30000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.bassPage.modelTiles.selectedIndex == 2; }, 30000));

    // A drag up on the gain knob turns it up; 220 px is the whole range.
    const auto before = processor.bassValues[1]->load();
    const juce::Point<float> knob (45.0f + 65.0f, 64.0f + 136.0f + 16.0f + 50.0f);
    moveTo (knob);
    press();
    for (int dy = 10; dy <= 60; dy += 10)
        moveTo (knob.translated (0.0f, (float) -dy));
    release();
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.bassValues[1]->load() > before + 1.0f; }, 30000))
        << before << " -> " << processor.bassValues[1]->load();
    EXPECT_FALSE (processor.hasUserPresetName());
}
} // namespace
