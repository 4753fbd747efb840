#include <gtest/gtest.h>

#include "audio/Song.h"
#include "support/MessageLoop.h"
#include "ui/flows/TunerFlow.h"
#include "ui/panels/TunerPanel.h"

#include <limits>

namespace
{
// The tuner flow on an engine without a device, over settings of its own; the panel it shows is kept
// here as the screen's overlay would keep it, and what it asks of the screen is counted.
struct TunerFlowTest : ::testing::Test
{
    ks::test::TempFolder folder;
    ks::AudioEngine engine;
    juce::PropertiesFile settings { folder / "Kestrolin.settings", juce::PropertiesFile::Options() };
    std::unique_ptr<juce::Component> shown;
    juce::Rectangle<int> shownAt;
    int closes = 0, postedCloses = 0;
    std::vector<bool> opened;

    std::unique_ptr<ks::TunerFlow> make()
    {
        return std::make_unique<ks::TunerFlow> (ks::TunerFlow::Host {
            .engine = engine,
            .settings = settings,
            .showPanel = [this] (std::unique_ptr<juce::Component> panel, juce::Rectangle<int> bounds) {
                shown = std::move (panel);
                shownAt = bounds;
            },
            .closePanel = [this] { ++closes; },
            .postClosePanel = [this] { ++postedCloses; },
            .showOpen = [this] (bool open) { opened.push_back (open); } });
    }

    ks::TunerPanel* panel() const { return dynamic_cast<ks::TunerPanel*> (shown.get()); }
};
} // namespace

// The reference comes from "tunerA4" limited to 430 ... 450 Hz; what is not a finite number is 440.
TEST_F (TunerFlowTest, TheReferenceIsReadInRange)
{
    const struct
    {
        juce::var stored;
        double expected;
    } cases[] = {
        { juce::var(), 440.0 },
        { 442.5, 442.5 },
        { 420.0, 430.0 },
        { 1.0e9, 450.0 },
        { "nan", 440.0 },
        { std::numeric_limits<double>::infinity(), 440.0 },
        { "not a number", 430.0 },  // reads as 0
    };
    for (const auto& c : cases)
    {
        if (c.stored.isVoid())
            settings.removeValue ("tunerA4");
        else
            settings.setValue ("tunerA4", c.stored);
        EXPECT_DOUBLE_EQ (make()->getReference(), c.expected) << c.stored.toString();
    }

    EXPECT_FALSE (make()->isMuted());
    settings.setValue ("tunerMute", true);
    EXPECT_TRUE (make()->isMuted());
}

// Opening pauses the song, shows the panel and only then feeds the tuner; the panel's choices are kept in
// the settings, where the next start finds them; a second toggle asks the screen to close the overlay,
// and the flow is closed once the screen says the overlay went.
TEST_F (TunerFlowTest, OpeningPausesFeedsTheTunerAndKeepsThePanelsChoices)
{
    auto song = std::make_shared<ks::Song>();
    song->audio.setSize (1, 48000);
    song->audio.clear();
    engine.player.setSong (song);
    engine.player.play();

    auto tuner = make();
    EXPECT_FALSE (tuner->isOpen());
    tuner->toggle();
    EXPECT_TRUE (tuner->isOpen());
    EXPECT_FALSE (engine.player.playIntent.load());
    EXPECT_TRUE (engine.tunerOn.load());
    ASSERT_NE (panel(), nullptr);
    EXPECT_EQ (shownAt, juce::Rectangle<int> (240, 128, 440, 296));
    EXPECT_EQ (opened, std::vector<bool> { true });

    const auto& tuning = ks::getTunings().back();
    panel()->onReferenceChanged (437.0);
    panel()->onMuteChanged (true);
    panel()->onTuningChanged (tuning.id);
    EXPECT_DOUBLE_EQ (tuner->getReference(), 437.0);
    EXPECT_TRUE (tuner->isMuted());
    EXPECT_DOUBLE_EQ (settings.getDoubleValue ("tunerA4"), 437.0);
    EXPECT_TRUE (settings.getBoolValue ("tunerMute"));
    EXPECT_EQ (settings.getValue ("tunerTuning"), juce::String (tuning.id));

    // The panel's own close goes through the screen after the current call.
    panel()->onClose();
    EXPECT_EQ (postedCloses, 1);
    EXPECT_TRUE (tuner->isOpen());

    tuner->toggle();
    EXPECT_EQ (closes, 1);
    EXPECT_TRUE (tuner->isOpen());
    tuner->overlayClosed();
    shown.reset();
    EXPECT_FALSE (tuner->isOpen());
    EXPECT_FALSE (engine.tunerOn.load());

    // Opened again, the panel starts from what was chosen, and so does a new flow.
    tuner->toggle();
    EXPECT_TRUE (tuner->isOpen());
    EXPECT_EQ (closes, 1);
    ASSERT_NE (panel(), nullptr);
    EXPECT_DOUBLE_EQ (panel()->getReference(), 437.0);
    EXPECT_EQ (panel()->getTuningIndex(), ks::findTuning (tuning.id));
    EXPECT_EQ (opened, (std::vector<bool> { true, true }));
    tuner->overlayClosed();
    shown.reset();
    const auto next = make();
    EXPECT_DOUBLE_EQ (next->getReference(), 437.0);
    EXPECT_TRUE (next->isMuted());
}
