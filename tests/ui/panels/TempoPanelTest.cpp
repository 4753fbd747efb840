#include <gtest/gtest.h>

#include "audio/Song.h"
#include "support/MessageLoop.h"
#include "ui/look/LookTestSupport.h"
#include "ui/panels/PanelPictures.h"
#include "ui/panels/TempoPanel.h"

namespace
{
using ks::BeatGrid;
using ks::TempoPanel;

juce::String utf8 (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); }

struct Tempo : ks::test::LookTest
{
    ks::SongPlayer player;
    int gridChanges = 0, reanalyses = 0;
    bool analysing = false;

    // A quiet song of the given length at 48 kHz whose first sound is at firstSound.
    std::shared_ptr<const ks::Song> loadSong (double seconds, double firstSound = 0.25)
    {
        juce::AudioBuffer<float> audio (1, (int) (seconds * 48000.0));
        audio.clear();
        for (int i = (int) (firstSound * 48000.0); i < audio.getNumSamples(); i += 24000)
            audio.setSample (0, i, 0.5f);
        auto song = ks::makeSong (std::move (audio), 48000.0, juce::File ("/songs/Test.wav"), 48000.0);
        song->songStart = firstSound;
        std::shared_ptr<const ks::Song> shared = song;
        player.setSong (shared);
        player.songStart = firstSound;
        return shared;
    }

    // A detected grid that drifts from 118 to 124 BPM over the song, as a band does.
    static BeatGrid bandGrid (double seconds, bool drift = true)
    {
        BeatGrid g;
        for (double t = 0.5, bpm = 118.0; t < seconds; t += 60.0 / bpm, bpm += drift ? 0.05 : 0.0)
            g.beats.push_back (t);
        g.detected = true;
        g.update();
        return g;
    }

    void give (const BeatGrid& g) { player.setBeatGrid (std::make_shared<const BeatGrid> (g)); }

    std::unique_ptr<TempoPanel> make()
    {
        auto p = std::make_unique<TempoPanel> (player);
        p->setSize (420, 238);
        p->onGridChanged = [this] { ++gridChanges; };
        p->onReanalyse = [this] { ++reanalyses; };
        p->isAnalysing = [this] { return analysing; };
        p->updateStatus();
        return p;
    }

    const BeatGrid* grid() const { return player.getBeatGrid().get(); }
    void playAt (double seconds)
    {
        player.publishedPlaying = true;
        player.rawPosition = (int64_t) std::llround (seconds * player.uiSampleRate.load());
    }
};
} // namespace

TEST (TempoTexts, TempoAndSongStartFormats)
{
    const std::pair<double, const char*> tempos[] = { { 120.0, "120" }, { 120.04, "120" }, { 120.5, "120.5" },
                                                      { 128.46, "128.5" }, { 99.96, "100" }, { 30.0, "30" } };
    for (auto [v, text] : tempos)
        EXPECT_EQ (ks::formatBpm (v), text) << v;

    const std::pair<double, const char*> starts[] = { { 0.0, "0:00.0" },   { 5.3, "0:05.3" },   { 83.25, "1:23.3" },
                                                      { 59.96, "1:00.0" }, { 59.94, "0:59.9" }, { 119.95, "2:00.0" },
                                                      { 600.0, "10:00.0" }, { 0.04, "0:00.0" }, { 0.05, "0:00.1" } };
    for (auto [v, text] : starts)
        EXPECT_EQ (TempoPanel::formatSongStart (v), text) << v;
}

TEST_F (Tempo, TapsMakeASteadyGridFromTheLatestEightWithinTheTypedRange)
{
    loadSong (60.0);
    give (bandGrid (60.0));
    auto p = make();
    const auto* band = grid();

    // One tap only starts a series.
    p->tapAt (100.0);
    EXPECT_EQ (grid(), band);

    // Nine taps 0.5 s apart: 120 from the latest eight, bar 1 at the song start while stopped.
    for (int i = 1; i < 9; ++i)
        p->tapAt (100.0 + 0.5 * i);
    EXPECT_EQ (p->tapTimes.size(), 8u);
    ASSERT_NE (grid(), band);
    EXPECT_FALSE (grid()->detected);
    EXPECT_NEAR (grid()->getBpmAt (10.0), 120.0, 1e-6);
    EXPECT_TRUE (grid()->isDownbeat (grid()->nearestBeat (0.25)));
    EXPECT_NEAR (grid()->timeOfBeat (grid()->nearestBeat (0.25)), 0.25, 1e-9);
    EXPECT_TRUE (p->statusLabel.getText().endsWith (utf8 ("\xc2\xb7 set by hand"))) << p->statusLabel.getText();
    EXPECT_TRUE (p->fixedButton.getToggleState());
    EXPECT_FALSE (p->autoButton.getToggleState());

    // After a pause a double click is no tempo: the grid stays; the taps stay in the series.
    const auto* tapped = grid();
    const auto changes = gridChanges;
    p->tapAt (110.0);
    p->tapAt (110.04);
    EXPECT_EQ (grid(), tapped);
    EXPECT_EQ (gridChanges, changes);
    EXPECT_EQ (p->tapTimes.size(), 2u);

    // Taps at one instant give no tempo either.
    p->tapAt (120.0);
    p->tapAt (120.0);
    p->tapAt (120.0);
    EXPECT_EQ (grid(), tapped);
    EXPECT_NE (grid(), nullptr);

    // A series faster than 300 BPM changes nothing.
    for (int i = 0; i < 5; ++i)
        p->tapAt (130.0 + 0.19 * i);
    EXPECT_EQ (grid(), tapped);

    // Tapping while the song plays puts a beat on the play position of the last tap.
    playAt (12.34);
    for (int i = 0; i < 4; ++i)
        p->tapAt (200.0 + 0.4 * i);
    EXPECT_NEAR (grid()->getBpmAt (20.0), 150.0, 1e-6);
    EXPECT_NEAR (grid()->timeOfBeat (grid()->nearestBeat (12.34)), 12.34, 1e-6);
    EXPECT_LT (std::abs (grid()->timeOfBeat (grid()->barOffset) - 0.25), 0.2) << "bar 1 nearest the song start";
}

TEST_F (Tempo, TypedTemposSetASteadyGridOnlyWithinThirtyToThreeHundred)
{
    loadSong (60.0);
    player.songStart = 1.0;
    give (bandGrid (60.0));
    auto p = make();

    struct Case
    {
        const char* text;
        double expected; // 0: the grid stays
    };
    const Case cases[] = { { "128,5", 128.5 }, { "29", 0 },      { "abc", 0 },  { "", 0 },       { "300", 300.0 },
                           { "301", 0 },       { "30", 30.0 },   { "90 BPM", 90.0 }, { "1e9", 0 }, { "-120", 120.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto* before = grid();
        const auto shownBefore = p->tempoLabel.getText();
        p->tempoLabel.setText (c.text, juce::dontSendNotification);
        p->applyTypedTempo();
        if (c.expected == 0)
        {
            EXPECT_EQ (grid(), before);
            EXPECT_EQ (p->tempoLabel.getText(), shownBefore) << "the old tempo comes back";
            continue;
        }
        ASSERT_NE (grid(), before);
        EXPECT_FALSE (grid()->detected);
        EXPECT_NEAR (grid()->getBpmAt (30.0), c.expected, 1e-6);
        EXPECT_EQ (p->tempoLabel.getText(), ks::formatBpm (c.expected));
    }

    // "128,5" on the band's grid: bar 1 is the band's first bar line at or after the song start.
    give (bandGrid (60.0));
    const auto band = *grid();
    p->tempoLabel.setText ("128,5", juce::dontSendNotification);
    p->applyTypedTempo();
    auto b = (int64_t) std::ceil (band.beatAt (1.0 - 0.08) - 1e-9);
    while ((b - band.barOffset) % band.beatsPerBar != 0)
        ++b;
    const auto barOne = band.timeOfBeat (b);
    EXPECT_TRUE (grid()->isDownbeat (grid()->nearestBeat (barOne)));
    EXPECT_NEAR (grid()->timeOfBeat (grid()->nearestBeat (barOne)), barOne, 1e-9);
    EXPECT_NEAR (grid()->timeOfBeat (grid()->nearestBeat (barOne) + 1) - barOne, 60.0 / 128.5, 1e-9);
}

TEST_F (Tempo, FixedAndAutoMoveBetweenSteadyAndAutomatic)
{
    const auto song = loadSong (60.0);
    auto p = make();

    // FIXED without a grid opens the tempo editor.
    EXPECT_EQ (p->statusLabel.getText(), utf8 ("No steady beat found \xe2\x80\x93 type or tap the tempo."));
    EXPECT_EQ (p->tempoLabel.getText(), utf8 ("\xe2\x80\x93 \xe2\x80\x93 \xe2\x80\x93"));
    p->makeSteady();
    EXPECT_TRUE (p->tempoLabel.isBeingEdited());
    p->tempoLabel.hideEditor (true);

    analysing = true;
    p->updateStatus();
    EXPECT_EQ (p->statusLabel.getText(), utf8 ("analysing the song\xe2\x80\xa6"));
    analysing = false;

    give (bandGrid (60.0));
    const auto* band = grid();
    const auto bandBeats = band->beats;
    p->updateStatus();
    EXPECT_EQ (p->statusLabel.getText(), utf8 ("tempo here \xc2\xb7 song 118 \xe2\x86\x92 ") + juce::String (std::llround (band->tempoMax))
                                             + utf8 (" \xc2\xb7 follows the band"));
    EXPECT_TRUE (p->autoButton.getToggleState());

    // FIXED on the automatic grid: steady at the tempo at the play position, rounded to 0.1 BPM.
    player.rawPosition = (int64_t) (30.0 * 48000.0);
    const auto here = std::round (band->getBpmAt (30.0) * 10.0) / 10.0;
    p->makeSteady();
    ASSERT_FALSE (grid()->detected);
    EXPECT_NEAR (grid()->getBpmAt (30.0), here, 1e-6);
    EXPECT_EQ (p->statusLabel.getText(), "steady " + ks::formatBpm (here) + utf8 (" BPM \xc2\xb7 set by hand"));

    // FIXED on a steady grid does nothing.
    const auto* steady = grid();
    p->makeSteady();
    EXPECT_EQ (grid(), steady);

    // AUTO brings back the song's automatic grid, with its edits; AUTO on it asks for a new analysis.
    p->useAutomaticTempo();
    EXPECT_TRUE (grid()->detected);
    EXPECT_EQ (grid()->beats, bandBeats);
    EXPECT_EQ (reanalyses, 0);
    p->useAutomaticTempo();
    EXPECT_EQ (reanalyses, 1);

    give (bandGrid (60.0, false));
    p->updateStatus();
    EXPECT_EQ (p->statusLabel.getText(), utf8 ("tempo here \xc2\xb7 detected \xc2\xb7 follows the band"));

    // After another song the old automatic grid is not brought back.
    p->makeSteady();
    loadSong (50.0);
    give (BeatGrid::makeConstant (100.0, 0.0, 50.0, 4));
    p->useAutomaticTempo();
    EXPECT_EQ (reanalyses, 2);
    EXPECT_FALSE (grid()->detected);
}

TEST_F (Tempo, HalfDoubleBarOneAndTimeSignature)
{
    loadSong (60.0);
    give (BeatGrid::makeConstant (120.0, 0.25, 60.0, 4));
    auto p = make();
    p->doubleTempo();
    EXPECT_NEAR (grid()->getBpmAt (10.0), 240.0, 1e-6);
    p->halfTempo();
    p->halfTempo();
    EXPECT_NEAR (grid()->getBpmAt (10.0), 60.0, 1e-6);

    // Bar 1 moved 5 beats later in 4/4 reads as one beat later; 3 later as one earlier.
    give (BeatGrid::makeConstant (120.0, 0.25, 60.0, 4));
    for (int i = 0; i < 5; ++i)
        p->moveBarOne (+1);
    EXPECT_EQ (grid()->describeShift(), "moved 1 beat later");
    give (BeatGrid::makeConstant (120.0, 0.25, 60.0, 4));
    for (int i = 0; i < 3; ++i)
        p->moveBarOne (+1);
    EXPECT_EQ (grid()->describeShift(), "moved 1 beat earlier");
    EXPECT_EQ (grid()->barShift, 3);

    p->setTimeSignature (1);
    EXPECT_EQ (grid()->beatsPerBar, 3);
    EXPECT_EQ (p->timeSignature.getSelectedIndex(), 1);
    p->setTimeSignature (2);
    EXPECT_EQ (p->timeSignature.getSelectedIndex(), 2);
    auto five = *grid();
    five.beatsPerBar = 5;
    give (five);
    p->updateStatus();
    EXPECT_EQ (p->timeSignature.getSelectedIndex(), 0) << "5/4 shows as 4/4";

    // 2x stops at half a million beats; half never halves a grid away.
    BeatGrid huge;
    for (size_t i = 0; i < TempoPanel::maxBeatsToDouble; ++i)
        huge.beats.push_back ((double) i * 0.001);
    huge.update();
    give (huge);
    const auto* before = grid();
    p->doubleTempo();
    EXPECT_EQ (grid(), before);
    huge.beats.pop_back();
    give (huge);
    p->doubleTempo();
    EXPECT_EQ (grid()->beats.size(), 2 * huge.beats.size() - 1);

    BeatGrid three;
    three.beats = { 1.0, 1.5, 2.0 };
    three.barOffset = 1;
    three.update();
    give (three);
    before = grid();
    p->halfTempo();
    EXPECT_EQ (grid(), before);
    EXPECT_EQ (grid()->beats.size(), 3u);

    // Without a grid the grid edits are disabled and do nothing.
    player.setBeatGrid (nullptr);
    p->updateStatus();
    for (auto* c : std::initializer_list<juce::Component*> { &p->halfButton, &p->doubleButton, &p->barOneEarlierButton,
                                                              &p->barOneLaterButton, &p->timeSignature })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (p->tapButton.isEnabled());
    p->doubleTempo();
    p->moveBarOne (1);
    p->setTimeSignature (1);
    EXPECT_EQ (grid(), nullptr);
}

TEST_F (Tempo, SongStartMovesBarOneOfASteadyGridOnly)
{
    const auto song = loadSong (60.0, 0.4);
    player.songStart = 0.4;
    give (BeatGrid::makeConstant (100.0, 0.4, 60.0, 4));
    auto p = make();
    EXPECT_EQ (p->songStartLabel.getText(), "0:00.4");

    p->setSongStart (2.0);
    EXPECT_DOUBLE_EQ (player.songStart.load(), 2.0);
    EXPECT_TRUE (grid()->isDownbeat (grid()->nearestBeat (2.0)));
    EXPECT_NEAR (grid()->timeOfBeat (grid()->nearestBeat (2.0)), 2.0, 1e-9);
    EXPECT_NEAR (grid()->getBpmAt (10.0), 100.0, 1e-6);
    EXPECT_EQ (p->songStartLabel.getText(), "0:02.0");

    // The clamps: never below 0, never past the length less 0.1 s.
    p->setSongStart (-3.0);
    EXPECT_DOUBLE_EQ (player.songStart.load(), 0.0);
    p->setSongStart (100.0);
    EXPECT_NEAR (player.songStart.load(), 59.9, 1e-9);
    p->resetSongStart();
    EXPECT_DOUBLE_EQ (player.songStart.load(), 0.4);

    // With an automatic grid only the song start moves.
    give (bandGrid (60.0));
    const auto* band = grid();
    const auto changes = gridChanges;
    p->songStartLaterButton.onClick();
    EXPECT_NEAR (player.songStart.load(), 0.45, 1e-9);
    EXPECT_EQ (grid(), band);
    EXPECT_EQ (gridChanges, changes + 1);

    // Without a song the limit is 599.9 s.
    player.setSong (nullptr);
    p->setSongStart (1000.0);
    EXPECT_NEAR (player.songStart.load(), 599.9, 1e-9);
    p->updateStatus();
    EXPECT_FALSE (p->autoButton.isEnabled());
    EXPECT_FALSE (p->fixedButton.isEnabled());
}

TEST_F (Tempo, PaintsTheCardAtZoomTwo)
{
    loadSong (60.0);
    give (bandGrid (60.0));
    auto p = make();
    p->moveBarOne (1);
    const auto image = ks::test::snapshot (*p, 2.0f);
    ks::test::keepPicture (image, "tempo-200.png");
    ks::test::keepPicture (ks::test::snapshot (*p, 1.25f), "tempo-125.png");
    EXPECT_TRUE (ks::test::pixelNear (image, 60, 460, 0xff26231f));
    // The divider under the tempo row.
    EXPECT_TRUE (ks::test::pixelNear (image, 400, 224, 0xff3f3933, 12));
}
