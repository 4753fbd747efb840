// The pedal board's editor in a real window at zoom 1.25, clicked and dragged with xdotool as a user would.

#include "plugins/pedals/FennockEditor.h"
#include "support/DesktopWindow.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using fk::FennockEditor;
using Order = std::array<int, 4>;

constexpr float zoom = 1.25f;

// The editor scaled as a plug-in window at that zoom shows it.
using ZoomedWindow = ks::test::ZoomedWindow<FennockEditor>;

class PedalEditorWindow : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        if (const auto why = ks::test::whyNoWindowTest(); why.isNotEmpty())
            GTEST_SKIP() << why;
        ::setenv ("XDG_CONFIG_HOME", config.get().getFullPathName().toRawUTF8(), 1);

        window = std::make_unique<ZoomedWindow> (zoom, processor);
        window->setName ("Kestrolin pedal editor test");
        driver.windowId = ks::test::showOnDesktop (*window, { 80, 60 });
        ASSERT_TRUE (driver.windowId.isNotEmpty());
    }

    void TearDown() override
    {
        window.reset();
        ks::test::runMessageLoopFor (50);
        LookTest::TearDown();
    }

    void xdo (const juce::StringArray& args) { ASSERT_TRUE (driver.xdo (args)) << args.joinIntoString (" "); }

    // Moves the pointer to a design point of the editor, times the zoom, relative to the window.
    void moveTo (juce::Point<int> design) { ASSERT_TRUE (driver.moveTo (design.x, design.y)); }

    ks::test::TempFolder config;
    FennockProcessor processor;
    std::unique_ptr<ZoomedWindow> window;
    ks::test::WindowDriver driver { {}, zoom };
};

TEST_F (PedalEditorWindow, AClickOnAFootswitchAndADragOfAHeaderWithTheRealPointer)
{
    auto& editor = window->content;
    // The DRIVE footswitch's cap: slot 1, the footswitch at x 51 and y 324 of its view, the cap at (40, 54).
    ASSERT_FALSE (processor.isPedalOn (1));
    moveTo ({ 211 + 51 + 40, 80 + 324 + 54 });
    xdo ({ "click", "1" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.isPedalOn (1); }, 30000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.pedalViews[1]->shownOn; }, 30000));
    moveTo ({ 211 + 51 + 40, 80 + 324 + 54 });
    xdo ({ "click", "1" });
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return ! processor.isPedalOn (1); }, 30000));

    // 3 px does nothing; then the first pedal by its header to the far right: it becomes the last.
    moveTo ({ 16 + 60, 80 + 18 });
    xdo ({ "mousedown", "1" });
    moveTo ({ 16 + 60 + 3, 80 + 18 });
    EXPECT_EQ (editor.draggedPedal, -1);
    for (int dx = 20; dx <= 700; dx += 40)
        moveTo ({ 16 + 60 + dx, 80 + 18 });
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.pedalViews[0]->getX() == 601; }, 30000))
        << editor.pedalViews[0]->getX();
    xdo ({ "mouseup", "1" });
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.getPedalOrder() == Order { 1, 2, 3, 0 }; }, 30000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] {
        return editor.pedalViews[1]->getX() == 16 && editor.pedalViews[2]->getX() == 211 && editor.pedalViews[3]->getX() == 406
            && editor.pedalViews[0]->getX() == 601;
    }, 5000));

    // A press below the header never drags.
    moveTo ({ 16 + 60, 80 + 40 });
    xdo ({ "mousedown", "1" });
    for (int dx = 20; dx <= 300; dx += 70)
        moveTo ({ 16 + 60 + dx, 80 + 40 });
    xdo ({ "mouseup", "1" });
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (processor.getPedalOrder(), (Order { 1, 2, 3, 0 }));
    EXPECT_EQ (editor.draggedPedal, -1);
}
} // namespace
