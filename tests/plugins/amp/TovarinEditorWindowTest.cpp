// The amp's editor in a real window at zoom 1.25, clicked and dragged with xdotool as a user would.

#include "plugins/amp/TovarinEditor.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
constexpr float zoom = 1.25f;

// Runs a tool while the message loop keeps going, so that the window answers what the tool does.
bool run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command, 0))
        return false;
    ks::test::runMessageLoopUntil ([&] { return ! child.isRunning(); }, 30000);
    if (child.isRunning())
    {
        child.kill();
        return false;
    }
    return child.getExitCode() == 0;
}

// The editor scaled as a plug-in window at that zoom shows it.
class ZoomedWindow : public juce::Component
{
public:
    explicit ZoomedWindow (TovarinProcessor& p) : editor (p)
    {
        addAndMakeVisible (editor);
        editor.setTransform (juce::AffineTransform::scale (zoom));
        setSize (juce::roundToInt (760 * zoom), juce::roundToInt (438 * zoom));
    }

    TovarinEditor editor;
};

class AmpEditorWindow : public ks::test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        if (juce::SystemStats::getEnvironmentVariable ("KS_TEST_OWN_DISPLAY", {}).isEmpty()
            || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "runs on a display of its own (ctest runs it so)";
        if (! run ({ "xdotool", "version" }))
            GTEST_SKIP() << "needs xdotool (scripts/setup installs it)";
        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);

        window = std::make_unique<ZoomedWindow> (processor);
        window->setName ("Kestrolin amp editor test");
        window->setOpaque (true);
        window->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window->setTopLeftPosition (80, 60);
        window->setVisible (true);
        ASSERT_TRUE (ks::test::runMessageLoopUntil ([this] { return window->isShowing() && window->getPeer() != nullptr; }));
        ks::test::runMessageLoopFor (300);
        windowId = juce::String ((juce::int64) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle());
        run ({ "xdotool", "windowactivate", "--sync", windowId });
    }

    void TearDown() override
    {
        window.reset();
        ks::test::runMessageLoopFor (50);
        LookTest::TearDown();
    }

    void xdo (const juce::StringArray& args)
    {
        auto command = args;
        command.insert (0, "xdotool");
        ASSERT_TRUE (run (command)) << command.joinIntoString (" ");
        ks::test::runMessageLoopFor (60);
    }

    // Moves the pointer to a design point of the editor, times the zoom, relative to the window.
    void moveTo (juce::Point<float> design)
    {
        xdo ({ "mousemove", "--window", windowId, juce::String (juce::roundToInt (design.x * zoom)),
               juce::String (juce::roundToInt (design.y * zoom)) });
    }

    ks::test::TempFolder home;
    TovarinProcessor processor;
    std::unique_ptr<ZoomedWindow> window;
    juce::String windowId;
};

TEST_F (AmpEditorWindow, BassATileAndAKnobDragWithTheRealPointer)
{
    auto& editor = window->editor;
    // BASS: the switch's right half; the bass page shows with Vintage Bass.
    moveTo ({ 252.0f + 130.0f, 32.0f });
    xdo ({ "click", "1" });
    ASSERT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.instrumentValue->load() > 0.5f; }, 5000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.bassPage.isVisible() && ! editor.guitarPage.isVisible(); }, 5000));
    EXPECT_EQ (editor.presetBox.getText(), "Vintage Bass");

    // The third bass tile (Growl): page y 64, tiles at (32, 66), each 150.667 wide with 8-px gaps.
    moveTo ({ 32.0f + 2.0f * 158.667f + 75.0f, 64.0f + 66.0f + 29.0f });
    xdo ({ "click", "1" });
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.bassValues[0]->load() == 2.0f; }, 5000));
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return editor.bassPage.modelTiles.selectedIndex == 2; }, 5000));

    // A drag up on the gain knob turns it up; 220 px is the whole range.
    const auto before = processor.bassValues[1]->load();
    const juce::Point<float> knob (45.0f + 65.0f, 64.0f + 136.0f + 16.0f + 50.0f);
    moveTo (knob);
    xdo ({ "mousedown", "1" });
    for (int dy = 10; dy <= 60; dy += 10)
        moveTo (knob.translated (0.0f, (float) -dy));
    xdo ({ "mouseup", "1" });
    EXPECT_TRUE (ks::test::runMessageLoopUntil ([&] { return processor.bassValues[1]->load() > before + 1.0f; }, 5000))
        << before << " -> " << processor.bassValues[1]->load();
    EXPECT_FALSE (processor.hasUserPresetName());
}
} // namespace
