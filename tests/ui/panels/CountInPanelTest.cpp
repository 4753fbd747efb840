/*
 * Runs the count-in panel against a real player, without a desktop window or a real mouse. The
 * fixture owns one player and a change counter; a test sets up the player, builds a panel over it,
 * works the controls through their callbacks or hand-made mouse events, then compares the player's
 * fields, the counter and what the panel shows. The beat grid has to be given before a panel is
 * built, because it decides the panel's height and which rows and texts appear. The last test
 * renders both tabs to images and checks single pixels.
 */
#include <gtest/gtest.h>

#include "ui/look/LookTestSupport.h"
#include "ui/panels/CountInPanel.h"
#include "ui/panels/PanelPictures.h"

namespace
{
using ks::CountInPanel;

// Literals with bytes above 127 must go through this, as juce::String's plain char constructor
// expects ASCII.
juce::String utf8 (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); }

struct CountIn : ks::test::LookTest
{
    ks::SongPlayer player;
    int changes = 0;

    // The callback is attached after construction, so anything reported while the panel is being
    // built isn't counted. The panel works on the fixture's player, which outlives it.
    std::unique_ptr<CountInPanel> make (int tab = 0)
    {
        auto p = std::make_unique<CountInPanel> (player, tab);
        const auto g = player.getBeatGrid();
        p->setSize (432, g != nullptr ? CountInPanel::heightWithGrid : CountInPanel::heightWithoutGrid);
        p->onChanged = [this] { ++changes; };
        return p;
    }

    void giveGrid() { player.setBeatGrid (std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 60.0, 4))); }

    // Runs the callback at once, with no message loop, so it also works on a control that is
    // hidden.
    static void choose (ks::Segmented& s, int i) { s.buttons[i]->onClick(); }
};
} // namespace

// All cases share one panel and one player, so each starts from what the previous ones left.
TEST_F (CountIn, EachControlWritesItsFieldThenReports)
{
    giveGrid();
    auto p = make();
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<bool()> written;
    };
    // The order matters: "1 bar" follows "2 bars" and "bar 1" follows "song start", so each must
    // really change the field back, and "no count-in" needs option 1 selected before it can show
    // it deselected.
    const Case cases[] = {
        { "2 bars", [&] { choose (p->length, 1); }, [&] { return player.countInBars.load() == 2; } },
        { "1 bar", [&] { choose (p->length, 0); }, [&] { return player.countInBars.load() == 1; } },
        { "on to the next 1", [&] { p->options[1]->onClick(); }, [&] { return player.midSong.load() == 1 && p->options[1]->selected; } },
        { "no count-in", [&] { p->options[2]->onClick(); }, [&] { return player.midSong.load() == 2 && ! p->options[1]->selected; } },
        { "count in between loops", [&] { choose (p->betweenLoops, 1); }, [&] { return player.loopRestart.load() == 1; } },
        { "pause between loops", [&] { choose (p->betweenLoops, 2); }, [&] { return player.loopRestart.load() == 2; } },
        { "wait 2 s", [&] { choose (p->withoutTempo, 1); }, [&] { return player.preRoll.load() == 2.0f; } },
        { "wait 4 s", [&] { choose (p->withoutTempo, 2); }, [&] { return player.preRoll.load() == 4.0f; } },
        { "song start", [&] { choose (p->clickStartsAt, 1); }, [&] { return player.clickFromSongStart.load(); } },
        { "bar 1", [&] { choose (p->clickStartsAt, 0); }, [&] { return ! player.clickFromSongStart.load(); } },
        { "only the 1", [&] { choose (p->clickBeats, 1); }, [&] { return player.clickOnlyOne.load(); } },
        { "accent off", [&] { p->accentSwitch.triggerClick(); }, [&] { return ! player.clickAccent.load(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = changes;
        c.act();
        // triggerClick on the accent switch only posts a message; without this the check would run
        // before the click arrives.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_TRUE (c.written());
        // Compared with the count before the action, so a missing report and a double one both
        // fail.
        EXPECT_EQ (changes, before + 1);
    }
    EXPECT_FALSE (player.clickOn.load()) << "the panel never switches the click";
    EXPECT_TRUE (player.countInOn.load());
}

TEST_F (CountIn, TheLevelIsWrittenWhileDraggedAndReportedOnceAtTheEnd)
{
    auto p = make (1);
    auto& s = p->level;
    EXPECT_EQ (s.getX(), 136);
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto y = (float) s.getHeight() / 2.0f;
    const juce::Point<float> start (10.0f, y);
    // Every event carries the same press point and counts as dragged; only the position and the
    // buttons held vary.
    const auto ev = [&] (float x, juce::ModifierKeys m) {
        return juce::MouseEvent (source, { x, y }, m, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &s, &s, now, start, now, 1, true);
    };
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    s.mouseDown (ev (10.0f, left));
    std::vector<float> seen;
    for (float x : { 40.0f, 80.0f, 120.0f, 160.0f })
    {
        // The field is read after each move, so a level written only on release would fail the
        // rising check below.
        s.mouseDrag (ev (x, left));
        seen.push_back (player.click.load());
    }
    EXPECT_EQ (changes, 0);
    s.mouseUp (ev (160.0f, {}));
    EXPECT_EQ (changes, 1);
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT (seen[i], seen[i - 1]);
    EXPECT_FLOAT_EQ (player.click.load(), (float) s.getValue());
}

TEST_F (CountIn, ShowsThePlayerFieldsClampedAndDimsWhileTheCountInIsOff)
{
    struct Case
    {
        int bars, restart, mid;
        float preRoll;
        int barsShown, restartShown, waitShown;
    };
    // Out-of-range values go to the nearest end: 4 bars shows index 1, restart 7 shows 2 and -1
    // shows 0. The wait goes to the nearer choice, with ties upwards: 1.0 s shows index 1 (2 s)
    // and 3.0 s index 2 (4 s). A midSong of 5 matches no option, so none is selected.
    const Case cases[] = {
        { 1, 0, 0, 0.0f, 0, 0, 0 },  { 2, 1, 1, 1.0f, 1, 1, 1 }, { 4, 7, 5, 3.5f, 1, 2, 2 },
        { 0, -1, 2, 0.5f, 0, 0, 0 }, { 2, 2, 0, 3.0f, 1, 2, 2 },
    };
    for (const auto& c : cases)
    {
        player.countInBars = c.bars;
        player.loopRestart = c.restart;
        player.midSong = c.mid;
        player.preRoll = c.preRoll;
        auto p = make();
        EXPECT_EQ (p->length.getSelectedIndex(), c.barsShown);
        EXPECT_EQ (p->betweenLoops.getSelectedIndex(), c.restartShown);
        EXPECT_EQ (p->withoutTempo.getSelectedIndex(), c.waitShown);
        for (auto* o : p->options)
            EXPECT_EQ (o->selected, o->index == c.mid);
    }

    player.countInOn = false;
    auto p = make();
    // JUCE keeps a component's alpha in 8 bits, so 0.45 reads back as 115/255, about 0.451; hence
    // the tolerance.
    EXPECT_NEAR (p->options[0]->getAlpha(), 0.45f, 0.005f);
    EXPECT_NEAR (p->length.getAlpha(), 0.45f, 0.005f);
    EXPECT_NEAR (p->withoutTempo.getAlpha(), 0.45f, 0.005f);
    EXPECT_NEAR (p->level.getAlpha(), 0.45f, 0.005f);
    // The last case left midSong at 0, so reading 1 proves this click wrote it.
    p->options[1]->onClick();
    EXPECT_EQ (player.midSong.load(), 1) << "dimmed choices still work";
    // The level slider is shared by both tabs, and only the count-in tab dims it.
    p->showTab (1);
    EXPECT_FLOAT_EQ (p->level.getAlpha(), 1.0f);
}

TEST_F (CountIn, TheWaitAndTheExplanationFollowTheGrid)
{
    auto p = make();
    EXPECT_TRUE (p->withoutTempo.isVisible());
    p->showTab (1);
    EXPECT_FALSE (p->withoutTempo.isVisible());
    EXPECT_EQ (p->explanation.getText(),
               utf8 ("No tempo yet \xe2\x80\x93 tap it or let Kestrolin detect it in TEMPO first. Then the click follows the bars."));

    giveGrid();
    // A second panel is built because the first was made and sized without a grid.
    auto q = make (1);
    EXPECT_FALSE (q->length.isVisible());
    EXPECT_TRUE (q->explanation.getText().contains ("It starts at bar 1, so a free intro stays without click"));
    choose (q->clickStartsAt, 1);
    const auto withStart = q->explanation.getText();
    EXPECT_EQ (withStart, utf8 ("The click follows the bars Kestrolin found \xe2\x80\x93 like the count-in. It clicks from the "
                                "start of the song, also through an intro. Sounds off somewhere? Fix the tempo in TEMPO."));
    choose (q->clickBeats, 1);
    // Neither the beat choice nor the accent may alter the text; the loop below lets the posted
    // click land first.
    q->accentSwitch.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (q->explanation.getText(), withStart);
    q->showTab (0);
    EXPECT_FALSE (q->withoutTempo.isVisible());
    EXPECT_TRUE (q->length.isVisible());
    // The shared slider moves with the tab: x is 262 here and 136 on the click tab.
    EXPECT_EQ (q->level.getX(), 262);
}

TEST_F (CountIn, PaintsBothTabsAtZoomTwo)
{
    auto p = make();
    // At scale 2 panel coordinates double in the image: the switch's point (146, 167) is read at
    // (292, 334).
    const auto image = ks::test::snapshot (*p, 2.0f);
    ks::test::keepPicture (image, "countin-200.png");
    ks::test::keepPicture (ks::test::snapshot (*p, 1.25f), "countin-125.png");
    // The selected first option's teal outline at its left edge.
    EXPECT_TRUE (ks::test::pixelNear (image, 25, 2 * 102 + 42, 0xff2f6e6a, 40));
    p->showTab (1);
    ks::test::keepPicture (ks::test::snapshot (*p, 2.0f), "click-200.png");
    // The accent switch is on: teal.
    EXPECT_TRUE (ks::test::pixelNear (ks::test::snapshot (*p, 2.0f), 2 * 146, 2 * 167, 0xff2f6e6a, 8));
}
