/*
 * Draws the tuner panel off screen from hand-made readings and checks single pixels, rows of
 * pixels and texts against fixed coordinates of the panel. The picture tests go through draw(),
 * which builds a new panel, gives it one reading and returns its snapshot. It also leaves behind
 * the panel and a function for points on its needle, so a test can look for the needle where the
 * panel itself places it. Both belong to the latest drawing only. The remaining tests set a
 * reading on a panel of their own or call the note text functions directly.
 */
#include "TunerSupport.h"

#include "ui/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using ks::test::pixelNear;
using ks::test::SteppedTuner;

// The card colour is the background, so the tests also expect it wherever nothing may be drawn.
constexpr std::uint32_t card = 0xff26231f, green = 0xff5fae6e, amber = 0xffe7c08a, cream = 0xfff3ecdb;
// Positions in the list of tunings, passed to the panel as plain numbers; they must follow if that
// list is reordered.
constexpr int chromatic = 0, guitarStandard = 1, guitarEb = 2, guitar8 = 12, bass4 = 18;

class TunerDrawing : public ks::test::LookTest
{
protected:
    // The panel at its size with a reading of note and cents on string, drawn at a zoom.
    juce::Image draw (int tuning, bool valid, int note, double cents, int string, float zoom = 1.0f, double reference = 440.0)
    {
        // Kept until the next drawing: the needle below asks it.
        lastPanel = std::make_unique<SteppedTuner> (engine, reference, false, tuning);
        auto& panel = *lastPanel;
        panel.resized();
        ks::TunerReading r;
        r.valid = valid;
        r.note = note;
        r.cents = cents;
        r.stringIndex = string;
        // Derived from note and cents so that the reading agrees with itself: note 45 at 0 cents
        // gives 440 * 2^(-24/12) = 110 Hz. It stays based on 440 even when the panel is given
        // another reference.
        r.frequency = 440.0 * std::pow (2.0, (note + cents / 100.0 - 69.0) / 12.0);
        ks::TunerPanelTestAccess (panel).setReading (r);
        // Holds a bare pointer to the panel, so it may be called only until the next draw()
        // replaces that panel.
        needle = [p = &panel] (float c, float radius) { return p->needlePoint (c, radius); };
        // A point partway along the needle. At 0 cents it is 41 pixels straight above the pivot at
        // (220, 206), which is (220, 165).
        lastNeedle = panel.needlePoint ((float) cents, 41.0f);
        return panel.createComponentSnapshot (panel.getLocalBounds(), true, zoom);
    }

    // The pixel whose centre lies nearest to a point of a drawn line.
    static juce::Point<int> pixelAt (juce::Point<float> p) { return { (int) std::floor (p.x), (int) std::floor (p.y) }; }

    // The first and last x in a row whose pixel is not the card's colour.
    static juce::Range<int> rowExtent (const juce::Image& image, int y, int from, int to)
    {
        // With nothing but card in the row both stay at -1 and the result is { -1, 0 }, so a check
        // on the start also notices an empty row.
        int first = -1, last = -1;
        for (int x = from; x < to; ++x)
            if (! ks::test::colourNear (image.getPixelAt (x, y), juce::Colour (card), 12))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        // One past the last differing pixel, so that the length counts both ends.
        return { first, last + 1 };
    }

    // Separate runs of pixels close to a colour along a row: stems of a drawn sign.
    static int runsInRow (const juce::Image& image, int y, int from, int to, std::uint32_t colour)
    {
        int runs = 0;
        bool inRun = false;
        for (int x = from; x < to; ++x)
        {
            // The wide tolerance lets the softened edge pixels of a thin stem count as the colour.
            const auto on = ks::test::colourNear (image.getPixelAt (x, y), juce::Colour (colour), 60);
            // Counts only the step from off to on: off, on, on, off, on makes two runs.
            runs += on && ! inRun ? 1 : 0;
            inRun = on;
        }
        return runs;
    }

    // Declared before the panel built on it: members are destroyed in reverse order, so the panel
    // goes first.
    ks::AudioEngine engine;
    std::unique_ptr<SteppedTuner> lastPanel;
    std::function<juce::Point<float> (float, float)> needle;
    juce::Point<float> lastNeedle;
};

TEST_F (TunerDrawing, TheDialTheNeedleTheArrowsAndTheLitStringFollowTheCents)
{
    struct Case
    {
        const char* what;
        bool valid;
        double cents;
        // The colours expected at fixed points of the dial, on the needle and on the A string's
        // chip.
        std::uint32_t centreTick, arc, needleColour, chip;
        int arrows; // 1 right, -1 left, 0 none
    };
    const std::uint32_t faintArc = 0xff3a543b, unlitChip = card;
    // The pairs sit on either side of the limits: 2.0 cents still counts as in tune and 2.01 does
    // not, 50 shows no arrow and 50.5 does. Both signs are tried because the arrows have a side.
    for (const auto& c : { Case { "no reading", false, 0.0, cream, faintArc, card, unlitChip, 0 },
                           Case { "+2.0", true, 2.0, green, green, green, green, 0 },
                           Case { "-2.0", true, -2.0, green, green, green, green, 0 },
                           Case { "+2.01", true, 2.01, cream, faintArc, amber, amber, 0 },
                           Case { "+50", true, 50.0, cream, faintArc, amber, amber, 0 },
                           Case { "+50.5", true, 50.5, cream, faintArc, amber, amber, 1 },
                           Case { "-50.5", true, -50.5, cream, faintArc, amber, amber, -1 },
                           Case { "+200", true, 200.0, cream, faintArc, amber, amber, 1 } })
    {
        SCOPED_TRACE (c.what);
        // Note 45 is the A string, index 1 of the standard tuning; without a reading the index is
        // -1, so no chip may light.
        const auto image = draw (guitarStandard, c.valid, 45, c.cents, c.valid ? 1 : -1);
        EXPECT_TRUE (pixelNear (image, 20, 60, card));
        EXPECT_TRUE (pixelNear (image, 220, 131, c.centreTick, 8));
        EXPECT_TRUE (pixelNear (image, 220, 120, c.arc, 8));
        // The A chip, and the low E chip never lit.
        EXPECT_TRUE (pixelNear (image, 155, 227, c.chip, 8));
        EXPECT_TRUE (pixelNear (image, 119, 227, card, 8));
        // Without a reading this is where a needle at 0 cents would lie, and the card must show
        // there. Beyond 50 cents the point is held at the limit along with the needle.
        const auto tip = pixelAt (lastNeedle);
        EXPECT_TRUE (pixelNear (image, tip.x, tip.y, c.needleColour, 8));
        if (! c.valid)
        {
            EXPECT_TRUE (pixelNear (image, 220, 165, card));
        }

        // The arrow points mirror each other about the centre at x = 220: 97 pixels out gives 317
        // and 123, 105 pixels out gives 325 and 115.
        EXPECT_TRUE (pixelNear (image, 317, 149, c.arrows > 0 ? amber : card, 8));
        EXPECT_TRUE (pixelNear (image, 325, 149, c.arrows > 0 ? amber : card, 8));
        EXPECT_TRUE (pixelNear (image, 123, 149, c.arrows < 0 ? amber : card, 8));
        EXPECT_TRUE (pixelNear (image, 115, 149, c.arrows < 0 ? amber : card, 8));
    }
}

TEST_F (TunerDrawing, TheNeedleTurnsAtMostPointNineRadiansAroundItsPivot)
{
    // Drawn only to set needle; the picture is not used.
    draw (guitarStandard, true, 45, 0.0, 1);
    struct Case
    {
        float cents, angle;
    };
    // The angle is 0.9 * cents / 50, held at 0.9 either way: 25 cents gives 0.45, and 150 gives
    // the same 0.9 as 50.
    for (const auto& c : { Case { 0.0f, 0.0f }, Case { 25.0f, 0.45f }, Case { -25.0f, -0.45f }, Case { 50.0f, 0.9f },
                           Case { 150.0f, 0.9f }, Case { -99.6f, -0.9f } })
    {
        SCOPED_TRACE (c.cents);
        const auto p = needle (c.cents, 78.0f);
        // The angle is measured from straight up and y grows downwards, hence sine for x and a
        // subtracted cosine for y. At 0.9 radians and radius 78 the point is about (281.1, 157.5).
        EXPECT_NEAR (p.x, 220.0f + std::sin (c.angle) * 78.0f, 1e-3f);
        EXPECT_NEAR (p.y, 206.0f - std::cos (c.angle) * 78.0f, 1e-3f);
    }

    // Beyond 50 cents the needle stays where 50 put it.
    const auto at50 = draw (guitarStandard, true, 45, 50.0, 1);
    const auto at150 = draw (guitarStandard, true, 45, 150.0, 1);
    // Asked of the panel drawn last, yet looked up in both pictures: the needle must cover the
    // same point in each.
    const auto tip = pixelAt (needle (50.0f, 60.0f));
    EXPECT_TRUE (pixelNear (at50, tip.x, tip.y, amber, 8));
    EXPECT_TRUE (pixelNear (at150, tip.x, tip.y, amber, 8));
}

TEST_F (TunerDrawing, TheInformationLineNamesFrequencyDeviationAndWhichWayToTurn)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    const auto up = juce::String::fromUTF8 ("tune up \xe2\x86\x91"), down = juce::String::fromUTF8 ("tune down \xe2\x86\x93");
    struct Case
    {
        double frequency, cents;
        juce::String text;
    };
    // The verdict uses the unrounded cents: 2.01 reads "+2 cent" but is not in tune. Halves round
    // to even, so 0.5 gives 0, 1.5 gives 2, and 250 cents gives 2 semitones where 350 gives 4. The
    // unit changes at a true 100 cents, so -99.6 still reads "-100 cent". A deviation that rounds
    // to 0 has no sign.
    for (const auto& c : { Case { 110.4, 7.0, "110.4 Hz" + dot + "+7 cent" + dot + down },
                           Case { 110.0, 2.0, "110.0 Hz" + dot + "+2 cent" + dot + "in tune" },
                           Case { 110.0, 2.01, "110.0 Hz" + dot + "+2 cent" + dot + down },
                           Case { 110.0, -0.4, "110.0 Hz" + dot + "0 cent" + dot + "in tune" },
                           Case { 110.0, 0.5, "110.0 Hz" + dot + "0 cent" + dot + "in tune" },
                           Case { 110.0, 1.5, "110.0 Hz" + dot + "+2 cent" + dot + "in tune" },
                           Case { 110.0, -12.0, "110.0 Hz" + dot + "-12 cent" + dot + up },
                           Case { 110.0, -99.6, "110.0 Hz" + dot + "-100 cent" + dot + up },
                           Case { 110.0, 100.0, "110.0 Hz" + dot + "1 semitone high" + dot + down },
                           Case { 110.0, 150.0, "110.0 Hz" + dot + "2 semitones high" + dot + down },
                           Case { 110.0, 250.0, "110.0 Hz" + dot + "2 semitones high" + dot + down },
                           Case { 110.0, -350.0, "110.0 Hz" + dot + "4 semitones low" + dot + up },
                           Case { 110.25, 3.0, "110.3 Hz" + dot + "+3 cent" + dot + down },
                           Case { 82.04, -3.0, "82.0 Hz" + dot + "-3 cent" + dot + up } })
    {
        SCOPED_TRACE (c.text);
        SteppedTuner panel (engine, 440.0, false, chromatic);
        ks::TunerReading r;
        r.valid = true;
        r.note = 45;
        r.cents = c.cents;
        // Set apart from note and cents, since here only the text made from each number matters.
        r.frequency = c.frequency;
        ks::TunerPanelTestAccess (panel).setReading (r);
        EXPECT_EQ (panel.getInfoText(), c.text);
    }

    SteppedTuner panel (engine, 440.0, false, chromatic);
    EXPECT_EQ (panel.getInfoText(), "Play a single string");
}

TEST_F (TunerDrawing, AccidentalsAreDrawnSignsAfterTheLetter)
{
    // A# in a tuning named with flats is a B with a flat sign: one stem where the sharp has two.
    struct Case
    {
        int tuning;
        int stems;
    };
    for (const auto& c : { Case { guitarEb, 1 }, Case { guitarStandard, 2 } })
    {
        SCOPED_TRACE (c.tuning);
        const auto image = draw (c.tuning, true, 46, 10.0, -1);
        // The row crosses the sign to the right of the letter, starting at x = 236 so that the
        // letter's own strokes are not counted.
        EXPECT_EQ (runsInRow (image, 44, 236, 300, cream), c.stems);
    }
    // A natural note has no sign there.
    EXPECT_EQ (runsInRow (draw (guitarStandard, true, 45, 10.0, 1), 44, 236, 300, cream), 0);

    EXPECT_EQ (ks::getNoteName (46, true), "Bb");
    EXPECT_EQ (ks::getOctave (40), 2);
    // Note 23 is the last one before octave 1 begins at 24: 23 / 12 - 1 = 0 in whole numbers.
    EXPECT_EQ (ks::getOctave (23), 0);
}

TEST_F (TunerDrawing, TheStringRowIsCentredThirtySixPixelsAString)
{
    struct Case
    {
        int tuning, width;
    };
    // Each string takes 36 pixels and the last has no gap of 6 after it: 8 * 36 - 6 = 282, 4 * 36
    // - 6 = 138, 6 * 36 - 6 = 210.
    for (const auto& c : { Case { guitar8, 282 }, Case { bass4, 138 }, Case { guitarStandard, 210 } })
    {
        SCOPED_TRACE (c.width);
        for (const auto zoom : { 1.0f, 2.0f })
        {
            const auto image = draw (c.tuning, false, 0, 0.0, -1, zoom);
            // The row and its limits are panel coordinates, so they grow with the zoom; starting
            // at 5 and ending at 435 keeps the card's border out of the measurement.
            const auto row = rowExtent (image, (int) (227 * zoom), (int) (5 * zoom), (int) (435 * zoom));
            EXPECT_NEAR (row.getLength(), c.width * zoom, 1.5f * zoom);
            EXPECT_NEAR ((row.getStart() + row.getEnd()) / 2.0f, 220.0f * zoom, 1.0f);
        }
    }
    // Chromatic has no strings: a centred hint, nothing at the chips' edges (inside the card's border).
    const auto image = draw (chromatic, false, 0, 0.0, -1);
    const auto row = rowExtent (image, 227, 5, 435);
    // Fails too if no hint is drawn, because an empty row starts at -1.
    EXPECT_GT (row.getStart(), 60);
    EXPECT_NEAR ((row.getStart() + row.getEnd()) / 2.0f, 220.0f, 3.0f);
}

TEST_F (TunerDrawing, TheReferenceShowsWholeHertzWithHalvesToEven)
{
    const juce::Rectangle<int> label (66, 262, 52, 20);
    const auto shown = [&] (double reference) { return draw (chromatic, false, 0, 0.0, -1, 1.0f, reference).getClippedImage (label); };
    // Compares pixel for pixel without a tolerance; both pictures are cut to the same rectangle,
    // so their sizes agree.
    const auto same = [] (const juce::Image& a, const juce::Image& b) {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    // 440.5 goes down to 440 and 441.5 up to 442, the even neighbour each time.
    EXPECT_TRUE (same (shown (440.5), shown (440.0)));
    EXPECT_TRUE (same (shown (441.5), shown (442.0)));
    // Shows that the label's picture does change with the number, without which the two matches
    // above would prove nothing.
    EXPECT_FALSE (same (shown (441.0), shown (442.0)));
}

TEST_F (TunerDrawing, NoteTextsMeasureWhatTheyDraw)
{
    struct Token
    {
        const char* text;
        bool accidental;
    };
    // Only a capital note letter followed by exactly one # or b counts; H, a second sign, a small
    // letter or a lone b does not.
    for (const auto& t : { Token { "C#", true }, Token { "Bb", true }, Token { "G#", true }, Token { "H#", false },
                           Token { "C", false }, Token { "C##", false }, Token { "cb", false }, Token { "Cx", false },
                           Token { "", false }, Token { "b", false } })
        EXPECT_EQ (ks::isNoteWithAccidental (t.text), t.accidental) << t.text;

    const auto font = ks::makeFont (11.5f, true);
    for (const auto* text : { "Drop C#", "Eb Standard", "DADGAD", "Bb", "C# G# C#" })
        for (const auto upper : { false, true })
        {
            SCOPED_TRACE (juce::String (text) + (upper ? " upper" : ""));
            // Starts fully transparent, so any pixel with alpha was drawn by the text.
            juce::Image image (juce::Image::ARGB, 200, 30, true);
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            const auto end = ks::drawNoteText (g, font, text, 10.0f, 20.0f, upper);
            EXPECT_NEAR (end - 10.0f, ks::measureNoteText (font, text, upper), 1e-3f);
            // The drawn pixels end where the returned x says, within a glyph's side bearing.
            int last = 0;
            // Goes column by column from the left, so the last hit is the rightmost drawn column.
            for (int x = 0; x < image.getWidth(); ++x)
                for (int y = 0; y < image.getHeight(); ++y)
                    if (image.getPixelAt (x, y).getAlpha() > 100)
                        last = x;
            EXPECT_NEAR ((float) last, end, 3.0f);
        }
    // Upper-casing reaches words, not the letters of note names.
    EXPECT_GT (ks::measureNoteText (font, "Drop", true), ks::measureNoteText (font, "Drop", false));
    // Exactly equal: the b is a flat sign and must not become a capital B.
    EXPECT_EQ (ks::measureNoteText (font, "Eb", true), ks::measureNoteText (font, "Eb", false));
}
} // namespace
