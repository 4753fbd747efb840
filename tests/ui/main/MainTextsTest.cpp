/*
 * Checks the pure text and decision helpers behind the main screen: gain, position and tempo
 * texts, digit drawing, the recent-files list, loop drags, dropped files and the feedback warning.
 * No window, audio device or message loop is involved; inputs go straight into the functions and
 * the results are compared at once. Mostly tables of cases are run through one call each, with the
 * input streamed into the failure message. Two tests depend on order, because the recent-files
 * list and the remembered feedback warning are changed by one call and read by the next.
 */
#include <gtest/gtest.h>

#include "platform/SongFormats.h"
#include "ui/flows/SongSession.h"
#include "ui/flows/StatusTexts.h"
#include "ui/flows/TransportFlow.h"
#include "ui/main/MainTexts.h"

namespace
{
// The minus sign U+2212 as UTF-8 bytes, not the ASCII hyphen, so the gain texts must use this very
// character. The CharPointer_UTF8 wrapper is needed because juce::String takes a plain char
// pointer as ASCII.
const juce::String minus (juce::CharPointer_UTF8 ("\xe2\x88\x92"));

// Makes a grid with evenly spaced beats, starting at 0 s. Where a call uses steadyGrid (...).get()
// directly, the temporary lives until the end of that full expression, so the raw pointer must not
// be kept beyond it.
std::shared_ptr<ks::BeatGrid> steadyGrid (double bpm, double seconds, int beatsPerBar)
{
    return std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (bpm, 0.0, seconds, beatsPerBar));
}
} // namespace

// The expected values follow 20 * log10 (gain): 0.5011872 gives -6.0 and 0.00051 gives -65.85,
// shown as 65.8 after the minus. Gains up to and including 0.0005 read "off". 0.99999 is a tiny
// negative value in dB, but it must come out as "0.0 dB" without a minus sign.
TEST (MainTexts, GainTexts)
{
    struct Case { double gain; juce::String text; };
    for (const auto& c : { Case { 0.0, "off" }, Case { 0.0005, "off" }, Case { 1.0, "0.0 dB" },
                           Case { 0.99999, "0.0 dB" }, Case { 0.5011872, minus + "6.0 dB" },
                           Case { 1.9952623, "6.0 dB" }, Case { 0.00051, minus + "65.8 dB" } })
        EXPECT_EQ (ks::formatGainDb (c.gain), c.text) << c.gain;
}

TEST (MainTexts, ReadoutAndTempoChip)
{
    const auto grid = steadyGrid (120.0, 300.0, 4);
    // 12.3 s at 120 BPM from a song start at 0: beat 24.6 is bar 7, beat 1.
    EXPECT_EQ (ks::makeReadoutText (12.3, 300.0, grid.get(), 0.0), "7.1|0:12|5:00");
    // Without a grid the bar field is left out altogether, not shown as a placeholder.
    EXPECT_EQ (ks::makeReadoutText (41.0, 205.0, nullptr, 0.0), "0:41|3:25");
    // A length of 0 empties the whole readout, even though a grid is there.
    EXPECT_EQ (ks::makeReadoutText (5.0, 0.0, grid.get(), 0.0), "");
    // A decoded 5:00 song a hair short: the position counts on, the length reads as every other length does.
    EXPECT_EQ (ks::makeReadoutText (299.9996, 299.9996, nullptr, 0.0), "4:59|5:00");
    // The length is rounded to the nearest second, 374.6 to 375 or 6:15, while the position is cut
    // down to whole seconds.
    EXPECT_EQ (ks::makeReadoutText (10.0, 374.6, nullptr, 0.0), "0:10|6:15");
    // Bars before bar 0 are shown as "-": a song start 10 s in puts the beginning five bars before it.
    EXPECT_TRUE (ks::makeReadoutText (0.5, 300.0, grid.get(), 10.0).startsWith ("-|0:00|"));
    // One second before the song start is two beats at 120 BPM, inside the bar that runs from 8 s
    // to 10 s. That bar counts as 0, since the song start itself opens bar 1.
    EXPECT_TRUE (ks::makeReadoutText (9.0, 300.0, grid.get(), 10.0).startsWith ("0."));

    // A running analysis wins over a usable grid.
    EXPECT_EQ (ks::makeTempoText (true, grid.get(), 1.0, true), juce::String (juce::CharPointer_UTF8 ("ANALYSING\xe2\x80\xa6")));
    EXPECT_EQ (ks::makeTempoText (false, grid.get(), 1.0, true), juce::String (juce::CharPointer_UTF8 ("120 BPM \xc2\xb7 4/4")));
    // Six beats to the bar are written as 6/8, but twelve stay 12/4.
    EXPECT_EQ (ks::makeTempoText (false, steadyGrid (96.0, 60.0, 6).get(), 1.0, true),
               juce::String (juce::CharPointer_UTF8 ("96 BPM \xc2\xb7 6/8")));
    EXPECT_EQ (ks::makeTempoText (false, steadyGrid (90.0, 60.0, 12).get(), 1.0, true),
               juce::String (juce::CharPointer_UTF8 ("90 BPM \xc2\xb7 12/4")));
    // One beat alone has no distance to a next one, so no tempo can be taken from it.
    ks::BeatGrid unusable;
    unusable.beats = { 1.0 };
    EXPECT_EQ (ks::makeTempoText (false, &unusable, 1.0, true), "NO TEMPO");
    EXPECT_EQ (ks::makeTempoText (false, nullptr, 0.0, false), "TEMPO");

    // A steady 123.125 BPM song played at 80 %: 98.5 BPM wherever the play head is, one text all the way.
    const auto slowed = steadyGrid (123.125, 300.0, 4)->scaled (1.0 / 0.8);
    for (double t = 1.0; t < 370.0; t += 0.37)
        ASSERT_EQ (ks::makeTempoText (false, &slowed, t, true), juce::String (juce::CharPointer_UTF8 ("98 BPM \xc2\xb7 4/4"))) << t;
}

// Every digit takes the width of "0" and the colon keeps its own, so a running time display
// doesn't jitter as its digits change.
TEST (MainTexts, TabularTextKeepsDigitsInEqualCells)
{
    const auto font = juce::Font (13.0f);
    EXPECT_FLOAT_EQ (ks::measureTabularText ("1:11", font), ks::measureTabularText ("8:88", font));
    EXPECT_FLOAT_EQ (ks::measureTabularText ("10:05", font), 4 * font.getStringWidthFloat ("0") + font.getStringWidthFloat (":"));

    // Right-aligned: the last digit ends at the given x, whatever the digits are.
    for (const auto* text : { "1.1", "88.8" })
    {
        // The image starts out cleared to transparent, so any pixel with alpha above 0 was drawn
        // by the text.
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        ks::drawTabularText (g, text, juce::Font (20.0f, juce::Font::bold), 150.0f, 0.0f, 30.0f);
        int rightmost = -1;
        for (int x = 0; x < 200; ++x)
            for (int y = 0; y < 30; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    rightmost = x;
        // Both bounds are needed: if nothing were drawn, rightmost would stay -1 and pass the
        // first check. The lower bound leaves room for the gap between a glyph and the edge of its
        // cell.
        EXPECT_LE (rightmost, 150) << text;
        EXPECT_GT (rightmost, 140) << text;
    }
}

// The list is newest first and holds eight entries: of the nine files added, number 0 falls out.
// Adding a known file moves it to the front instead of listing it twice.
TEST (MainTexts, RecentFilesAndLoopDrags)
{
    juce::StringArray recent;
    for (int i = 0; i < 9; ++i)
        ks::addToRecentFiles (recent, "/songs/" + juce::String (i) + ".wav");
    EXPECT_EQ (recent.size(), 8);
    EXPECT_EQ (recent[0], "/songs/8.wav");
    EXPECT_EQ (recent[7], "/songs/1.wav");
    ks::addToRecentFiles (recent, "/songs/4.wav");
    EXPECT_EQ (recent.size(), 8);
    EXPECT_EQ (recent[0], "/songs/4.wav");
    // The search starts at index 1 and respects case, so -1 means that no second copy is left
    // behind the front entry.
    EXPECT_EQ (recent.indexOf ("/songs/4.wav", false, 1), -1);
    ks::addToRecentFiles (recent, "/songs/4.WAV");  // another file: names compare exactly
    EXPECT_EQ (recent[1], "/songs/4.wav");

    struct Case { double start, end; std::optional<juce::Range<double>> loop; };
    // A start before 0 is pulled up to 0. A drag of 0.09 s is too short for a loop while 0.1 s is
    // enough, and a backwards drag gives no loop; its ends aren't swapped.
    for (const auto& c : { Case { -2.0, 5.0, juce::Range<double> (0.0, 5.0) }, Case { 3.0, 3.09, std::nullopt },
                           Case { 3.0, 3.1, juce::Range<double> (3.0, 3.1) }, Case { 8.0, 2.0, std::nullopt },
                           Case { 10.0, 20.0, juce::Range<double> (10.0, 20.0) } })
        EXPECT_EQ (ks::loopRangeFromDrag (c.start, c.end), c.loop) << c.start << ".." << c.end;
}

// A set or project file wins over audio in the same drop, wherever it stands in the list. The set
// tab matters for audio: with it all audio files are added, without it just the first is loaded.
// Extensions match in any case, and the chosen path keeps its spelling.
TEST (MainTexts, DroppedFiles)
{
    juce::AudioFormatManager formats;
    ks::registerSongFormats (formats);
    using A = ks::DropPlan::Action;
    struct Case { juce::StringArray files; bool setTab; A action; juce::StringArray chosen; };
    const std::vector<Case> cases {
        { { "/a/song.wav", "/a/list.kestrolinset" }, false, A::openSet, { "/a/list.kestrolinset" } },
        { { "/a/song.wav", "/a/list.KestrolinSet" }, true, A::openSet, { "/a/list.KestrolinSet" } },
        { { "/a/one.wav", "/a/two.mp3" }, false, A::loadAudio, { "/a/one.wav" } },
        { { "/a/one.wav", "/a/two.mp3" }, true, A::addToSet, { "/a/one.wav", "/a/two.mp3" } },
        { { "/a/notes.txt", "/a/two.flac" }, false, A::loadAudio, { "/a/two.flac" } },
        { { "/a/x.KESTROLIN", "/a/two.flac" }, false, A::openProject, { "/a/x.KESTROLIN" } },
        { { "/a/x.kestrolin.bak", "/a/notes.txt" }, false, A::nothing, {} },
        { { "/a.b/noextension" }, false, A::nothing, {} },
        { {}, false, A::nothing, {} },
    };
    for (const auto& c : cases)
    {
        const auto plan = ks::planDrop (c.files, c.setTab, formats);
        EXPECT_EQ (plan.action, c.action) << c.files.joinIntoString (" ");
        EXPECT_EQ (plan.files, c.chosen) << c.files.joinIntoString (" ");
    }
    // The dot belongs to the folder name here, so the file has no extension.
    EXPECT_EQ (ks::droppedFileExtension ("/a.b/noextension"), "");
    EXPECT_EQ (ks::droppedFileExtension ("/a/x.kestrolin.bak"), ".bak");
    EXPECT_EQ (ks::classifyDroppedFile ("/a/t.m4a", formats), ks::DroppedKind::audio);
}

TEST (MainTexts, FeedbackGuardWarnsOncePerBuiltInPair)
{
    // Built-in: the laptop's own mic and speakers; the interface and headphones are not.
    const auto builtIn = [] (const juce::String& name, bool input) {
        // The flag tells which side is asked about, so a name counts as built-in just for its own
        // direction.
        return name == (input ? "Internal Mic" : "Speakers");
    };
    using D = ks::FeedbackDecision;
    juce::String warned;
    struct Step { bool open; const char* in; const char* out; D decision; };
    // The steps share the warned string and must run in this order. The first mute stores the
    // pair, the repeat finds it stored, and a step that decides none clears it, which is why step
    // five warns again.
    for (const auto& s : { Step { true, "Internal Mic", "Headphones", D::none },
                           Step { true, "Internal Mic", "Speakers", D::muteAndWarn },
                           Step { true, "Internal Mic", "Speakers", D::alreadyWarned },  // a buffer change, say
                           Step { true, "Interface", "Speakers", D::none },
                           Step { true, "Internal Mic", "Speakers", D::muteAndWarn },    // back again: warns again
                           Step { false, "Internal Mic", "Speakers", D::none },
                           Step { true, "", "", D::none } })
        EXPECT_EQ (ks::decideFeedback (s.open, s.in, s.out, builtIn, warned), s.decision) << s.in << " / " << s.out;
    // The step with the device closed cleared the pair stored by the second warning.
    EXPECT_TRUE (warned.isEmpty());

    // Empty names never count as built-in, whatever the test says.
    warned = {};
    EXPECT_EQ (ks::decideFeedback (true, "", "", [] (const juce::String&, bool) { return true; }, warned), D::none);
}
