/*
 * Draws the tuner: a fixed card and, over it, a reading that changes with the detected note.
 * TunerPanel::paint() draws the card, the captions and the footer, while the ReadingArea child
 * calls back into paintReading(), which lays out the note, dial, info line and string row. This
 * split lets the reading be repainted without the card. The methods share the panel's reading and
 * tuningIndex, and both are read without being changed. Note names go through measureNoteText()
 * and drawNoteText(), whose widths must agree for centred text to come out right.
 */
#include "ui/panels/TunerPanel.h"

#include "ui/look/Look.h"

#include <cmath>

namespace ks
{
namespace
{
// The dial's centre of rotation, in panel coordinates. It lies below the area paintDial() clips
// to, so the foot of the needle stays hidden.
constexpr float pivotY = 206.0f;

float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // The arguments cover all glyphs and include white space. Without the latter a single space
    // would measure 0 and the words in drawNoteText() would run together.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

juce::Rectangle<float> rect (float x, float y, float w, float h)
{
    // Sizes computed from the panel width can go negative in a very narrow panel, and are cut to 0
    // here.
    return { x, y, juce::jmax (w, 0.0f), juce::jmax (h, 0.0f) };
}

// Halves go to the even neighbour (the default rounding mode).
double roundHalfEven (double v)
{
    return std::nearbyint (v);
}

juce::String deviationText (double cents)
{
    // From one semitone on, the distance is given in semitones: 130 cents reads "1 semitone high"
    // and -250 reads "2 semitones low", as the half goes to the even number.
    if (std::abs (cents) >= 100.0)
    {
        const auto n = (int) roundHalfEven (std::abs (cents) / 100.0);
        return juce::String (n) + (n == 1 ? " semitone " : " semitones ") + (cents > 0.0 ? "high" : "low");
    }
    const auto k = (int) roundHalfEven (cents);
    // The sign is chosen after rounding, so 0.4 prints "0 cent" without a plus. Negative numbers
    // bring their own minus.
    return (k > 0 ? "+" : "") + juce::String (k) + " cent";
}

juce::String frequencyText (double hz)
{
    // One decimal, halves away from zero.
    return juce::String (std::round (hz * 10.0) / 10.0, 1) + " Hz";
}
} // namespace

//==============================================================================
bool isNoteWithAccidental (const juce::String& token)
{
    // The test is case-sensitive and wants exactly two characters: "Bb" and "F#" pass, while "BB",
    // "b" and "Bbm" are drawn as plain text.
    return token.length() == 2 && juce::String ("ABCDEFG").containsChar (token[0])
        && (token[1] == 'b' || token[1] == '#');
}

float measureNoteText (const juce::Font& font, const juce::String& text, bool upperCase)
{
    // The scale of the drawn signs, which must match the one in drawNoteText().
    const auto s = 0.6f * font.getHeight();
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    float x = 0.0f;
    for (int i = 0; i < tokens.size(); ++i)
    {
        if (i > 0)
            x += textWidth (font, " ");
        const auto& token = tokens[i];
        // The factors are the gap plus the advance that drawNoteText() uses: 0.06 + 0.66 = 0.72
        // for a sharp and 0.06 + 0.52 = 0.58 for a flat. A font height of 20 gives s = 12, so a
        // sharp adds 8.64. Changing one side alone shifts text that is centred by this width.
        if (isNoteWithAccidental (token))
            x += textWidth (font, token.substring (0, 1)) + (token[1] == '#' ? 0.72f : 0.58f) * s;
        else
            x += textWidth (font, upperCase ? token.toUpperCase() : token);
    }
    return x;
}

// Draws in the colour already set on g and returns the x where the text ends, so a caller can
// continue from there.
float drawNoteText (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baselineY,
                    bool upperCase)
{
    g.setFont (font);
    const auto s = 0.6f * font.getHeight();
    // Text is placed at whole pixels, but x keeps its fraction, so rounding errors do not add up
    // along the line.
    const auto baseline = juce::roundToInt (baselineY);
    juce::StringArray tokens;
    tokens.addTokens (text, " ", "");
    for (int i = 0; i < tokens.size(); ++i)
    {
        if (i > 0)
            x += textWidth (font, " ");
        const auto& token = tokens[i];
        // upperCase is not applied to these tokens, since the accidental is drawn as a shape and
        // its letter is a capital already.
        if (isNoteWithAccidental (token))
        {
            const auto letter = token.substring (0, 1);
            g.drawSingleLineText (letter, juce::roundToInt (x), baseline);
            const auto x1 = x + textWidth (font, letter) + 0.06f * s;
            if (token[1] == '#')
            {
                drawSharpSign (g, { x1, baselineY - 1.02f * s, 0.58f * s, s });
                x = x1 + 0.66f * s;
            }
            else
            {
                // The box is 1.08 s high and begins 1.08 s above the baseline, so the flat stands
                // on the baseline.
                drawFlatSign (g, { x1, baselineY - 1.08f * s, 0.44f * s, 1.08f * s });
                x = x1 + 0.52f * s;
            }
        }
        else
        {
            const auto shown = upperCase ? token.toUpperCase() : token;
            g.drawSingleLineText (shown, juce::roundToInt (x), baseline);
            x += textWidth (font, shown);
        }
    }
    return x;
}

void drawFlatSign (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // The stem never gets thinner than 1.2 pixels. A sign 4 wide would otherwise have a stem of
    // 0.64 and fade away, while one 12 wide gets 1.92.
    const auto t = juce::jmax (0.16f * w, 1.2f);
    g.fillRect (juce::Rectangle<float> (x, y, t, h));

    const auto e = x + t / 2.0f;
    juce::Path bowl;
    // The bowl leaves the middle of the stem at 60 % of the height, swings out to the right and
    // comes back near the foot. Starting inside the stem hides the joint.
    bowl.startNewSubPath (e, y + 0.6f * h);
    bowl.cubicTo (e + 0.55f * w, y + 0.4f * h, x + 1.05f * w, y + 0.62f * h, e, y + h - 0.3f * t);
    g.strokePath (bowl, juce::PathStrokeType (0.95f * t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawSharpSign (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto t = juce::jmax (0.11f * w, 1.2f), b = 0.13f * h, k = 0.12f * h;
    juce::Path sign;
    // The left upright starts 8 % lower than the right one and both are 92 % high, so together
    // they span the full height.
    sign.addRectangle (x + 0.3f * w, y + 0.08f * h, t, 0.92f * h);
    sign.addRectangle (x + 0.62f * w, y, t, 0.92f * h);
    for (const auto f : { 0.3f, 0.62f })
    {
        // Each crossbar is a slanted four-sided shape whose right end is higher by k. All parts go
        // into one path and are filled once, so the crossings are not painted twice.
        const auto yb = y + f * h;
        sign.startNewSubPath (x, yb + k);
        sign.lineTo (x + w, yb);
        sign.lineTo (x + w, yb + b);
        sign.lineTo (x, yb + k + b);
        sign.closeSubPath();
    }
    g.fillPath (sign);
}

//==============================================================================
juce::Point<float> TunerPanel::needlePoint (float cents, float radius) const
{
    // Maps -50 to +50 cents onto -0.9 to +0.9 radians from straight up, so 25 cents is 0.45.
    // Larger deviations stay at the end of the scale. The cosine is subtracted because y grows
    // downwards.
    const auto a = juce::jlimit (-1.0f, 1.0f, cents / 50.0f) * 0.9f;
    return { (float) getWidth() / 2.0f + std::sin (a) * radius, pivotY - std::cos (a) * radius };
}

void TunerPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    // Card.
    g.setColour (juce::Colour (0x59000000));
    g.fillRoundedRectangle (rect (2.0f, 8.0f, w - 4.0f, h - 4.0f), 10.0f);
    g.setColour (juce::Colour (0xff26231f));
    g.fillRoundedRectangle (rect (1.0f, 1.0f, w - 2.0f, h - 2.0f), 10.0f);
    g.setColour (juce::Colour (0xff3f3933));
    g.drawRoundedRectangle (rect (1.5f, 1.5f, w - 3.0f, h - 3.0f), 10.0f, 1.0f);

    // Title and the switch's label.
    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (makeFont (12.0f, true, 0.14f));
    g.drawText ("TUNER", rect (50.0f, 8.0f, 64.0f, 24.0f), juce::Justification::centredLeft, true);
    // The switch's state picks both the colour of its label and the wording of the footer below.
    const auto muted = muteSwitch.getToggleState();
    g.setColour (juce::Colour (muted ? 0xffe06a4a : 0xffa59c8c));
    g.setFont (makeFont (11.0f, true, 0.1f));
    // The label is placed from the switch and ends 6 pixels left of it, so it follows when the
    // switch moves.
    g.drawText ("MUTE", rect ((float) muteSwitch.getX() - 60.0f, 8.0f, 54.0f, 24.0f), juce::Justification::centredRight, true);

    g.setColour (juce::Colour (0xff3f3933));
    g.fillRect (rect (1.0f, 252.0f, w - 2.0f, 1.0f));

    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (makeFont (11.5f, false));
    g.drawText ("A =", rect (18.0f, 262.0f, 26.0f, 20.0f), juce::Justification::centredLeft, true);
    // Shown as a whole number, with halves going to the even one: 442.5 reads "442 Hz".
    g.drawText (juce::String ((int) roundHalfEven (reference)) + " Hz", rect (66.0f, 262.0f, 52.0f, 20.0f),
                juce::Justification::centred, true);
    g.drawText (muted ? juce::String::fromUTF8 ("Playback paused \xc2\xb7 instrument muted")
                      : juce::String::fromUTF8 ("Playback paused \xc2\xb7 you hear your instrument clean"),
                rect (150.0f, 262.0f, w - 166.0f, 20.0f), juce::Justification::centredRight, true);
}

void TunerPanel::paintReading (juce::Graphics& g) const
{
    const auto w = (float) getWidth();
    const auto cx = w / 2.0f;
    // The index is not checked here, so tuningIndex must be a valid position in the list whenever
    // a repaint can happen.
    const auto& tuning = getTunings()[(size_t) tuningIndex];
    const auto valid = reading.valid;
    const auto cents = reading.cents;
    // The 2-cent limit also appears in getInfoText() and as the green arc of paintDial(), and the
    // three must stay equal.
    const auto inTune = valid && std::abs (cents) <= 2.0;
    const auto farOff = valid && std::abs (cents) > 50.0;

    // The note: its letter big, then a drawn accidental and the octave beside it.
    const auto name = valid ? getNoteName (reading.note, tuning.flats) : juce::String ("-");
    const auto letter = name.substring (0, 1);
    const auto bigFont = makeFont (72.0f, true);
    const auto lw = textWidth (bigFont, letter);
    // The letter alone is centred and the sign hangs to its right, so the letter does not jump
    // sideways between a note such as F and F#.
    const auto x0 = cx - lw / 2.0f;
    const auto noteColour = juce::Colour (inTune ? 0xff5fae6e : valid ? 0xfff3ecdb : 0x80a59c8c);
    g.setColour (noteColour);
    g.setFont (bigFont);
    g.drawText (letter, rect (x0, 30.0f, lw + 4.0f, 78.0f), juce::Justification::centredLeft, false);
    if (valid)
    {
        if (name.endsWithChar ('#'))
            drawSharpSign (g, { x0 + lw + 5.0f, 38.0f, 17.0f, 30.0f });
        else if (name.endsWithChar ('b'))
            drawFlatSign (g, { x0 + lw + 5.0f, 40.0f, 12.0f, 29.0f });
        g.setColour (juce::Colour (0xffa59c8c));
        g.setFont (makeFont (20.0f, true));
        g.drawText (juce::String (getOctave (reading.note)), rect (x0 + lw + 4.0f, 78.0f, 30.0f, 26.0f),
                    juce::Justification::centredLeft, false);
    }

    paintDial (g, valid, inTune, (float) cents);

    // Beyond 50 cents the needle rests at the end of the scale and no longer shows how far off the
    // note is, so two arrows mark the direction. With d = -1 the same numbers give the mirrored
    // arrows on the left.
    if (farOff)
    {
        g.setColour (juce::Colour (0xffe7c08a));
        const auto d = cents > 0.0 ? 1.0f : -1.0f;
        for (const auto k : { 0.0f, 8.0f })
        {
            const auto x = cx + d * (94.0f + k);
            juce::Path arrow;
            arrow.addTriangle (x, 144.0f, x + 9.0f * d, 149.0f, x, 154.0f);
            g.fillPath (arrow);
        }
    }

    paintInfoLine (g);
    paintStrings (g, valid, inTune);
}

void TunerPanel::paintDial (juce::Graphics& g, bool valid, bool inTune, float cents) const
{
    const auto w = getWidth();
    const auto cx = (float) w / 2.0f;
    // The clip set below has to end with this method, or the info line at y 186 and the strings at
    // y 214 would be cut away.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (0, 104, w, 78);

    for (int c = -50; c <= 50; c += 5)
    {
        // The same mapping as in needlePoint(). If one changes alone, the needle no longer points
        // at the right tick.
        const auto a = juce::jlimit (-1.0f, 1.0f, (float) c / 50.0f) * 0.9f;
        const auto major = c % 25 == 0;
        g.setColour (juce::Colour (c == 0 ? (inTune ? 0xff5fae6e : 0xfff3ecdb) : 0xff6b6156));
        // Ticks end at radius 82. Those at multiples of 25 cents are 14 long, the others 8.
        const auto inner = major ? 82.0f - 14.0f : 82.0f - 8.0f;
        const auto sx = std::sin (a), cy = std::cos (a);
        g.drawLine (cx + sx * inner, pivotY - cy * inner, cx + sx * 82.0f, pivotY - cy * 82.0f,
                    c == 0 ? 3.0f : major ? 2.0f : 1.2f);
        if (major && c != 0)
        {
            g.setColour (juce::Colour (0xff8b8172));
            g.setFont (makeFont (9.0f, false));
            g.drawText ((c > 0 ? "+" : "") + juce::String (c), rect (cx + sx * 92.0f - 14.0f, pivotY - cy * 92.0f - 6.0f, 28.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }

    juce::Path arc;
    // The arc marks the in-tune range: 2 cents out of 50, times 0.9 radians, is 0.036 to each side
    // of the top.
    arc.addCentredArc (cx, pivotY, 84.0f, 84.0f, 0.0f, -0.036f, 0.036f, true);
    g.setColour (juce::Colour (inTune ? 0xff5fae6e : 0x595fae6e));
    g.strokePath (arc, juce::PathStrokeType (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    if (valid)
    {
        g.setColour (juce::Colour (inTune ? 0xff5fae6e : 0xffe7c08a));
        const auto tip = needlePoint (cents, 78.0f);
        g.drawLine (cx, pivotY, tip.x, tip.y, 2.5f);
    }
}

juce::String TunerPanel::getInfoText() const
{
    if (! reading.valid)
        return "Play a single string";
    // The limit applies to the unrounded value, so 2.4 cents shows "+2 cent" and still asks to
    // tune down.
    const auto inTune = std::abs (reading.cents) <= 2.0;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    // A negative deviation means the string is too low, so the advice is to tune up. A reading of
    // 442.3 Hz and 9 cents gives "442.3 Hz", "+9 cent" and "tune down", joined by dots.
    const auto state = inTune ? juce::String ("in tune")
                     : reading.cents < 0.0 ? juce::String::fromUTF8 ("tune up \xe2\x86\x91")
                                           : juce::String::fromUTF8 ("tune down \xe2\x86\x93");
    return frequencyText (reading.frequency) + dot + deviationText (reading.cents) + dot + state;
}

void TunerPanel::paintInfoLine (juce::Graphics& g) const
{
    g.setColour (juce::Colour (0xffa59c8c));
    g.setFont (makeFont (12.5f, false));
    g.drawText (getInfoText(), rect (0.0f, 186.0f, (float) getWidth(), 18.0f), juce::Justification::centred, true);
}

void TunerPanel::paintStrings (juce::Graphics& g, bool valid, bool inTune) const
{
    const auto& tuning = getTunings()[(size_t) tuningIndex];
    const auto w = (float) getWidth();
    // A tuning without notes stands for free tuning, so a hint takes the place of the string row.
    if (tuning.notes.empty())
    {
        g.setColour (juce::Colour (0xff8b8172));
        g.setFont (makeFont (11.5f, false));
        g.drawText (juce::String::fromUTF8 ("Any note \xc2\xb7 pick a tuning above to tune string by string"),
                    rect (0.0f, 214.0f, w, 26.0f), juce::Justification::centred, true);
        return;
    }

    const auto k = (int) tuning.notes.size();
    // The chips are 30 wide with gaps of 6, which gives the step of 36 below. Six strings take 180
    // + 30 = 210, so at a panel width of 360 the row starts at x 75 and ends at 285.
    const auto total = 30.0f * (float) k + 6.0f * (float) (k - 1);
    const auto left = w / 2.0f - total / 2.0f;
    const auto font = makeFont (12.5f, true);
    for (int i = 0; i < k; ++i)
    {
        const auto x = left + 36.0f * (float) i;
        const auto lit = valid && reading.stringIndex == i;
        if (lit)
        {
            g.setColour (juce::Colour (inTune ? 0xff5fae6e : 0xffe7c08a));
            g.fillRoundedRectangle (x, 214.0f, 30.0f, 26.0f, 13.0f);
            // The colour set last in either branch is the one drawNoteText() uses for the name, so
            // it must follow the chip's own drawing.
            g.setColour (juce::Colour (0xff2b2621));
        }
        else
        {
            g.setColour (juce::Colour (0xff5a5148));
            g.drawRoundedRectangle (x + 0.5f, 214.5f, 29.0f, 25.0f, 12.5f, 1.0f);
            g.setColour (juce::Colour (0xffa59c8c));
        }
        const auto name = getNoteName (tuning.notes[(size_t) i], tuning.flats);
        // x + 15 is the middle of the chip, and half the measured width is taken off to centre the
        // name on it.
        drawNoteText (g, font, name, x + 15.0f - measureNoteText (font, name, false) / 2.0f, 231.5f, false);
    }
}

//==============================================================================
TunerPanel::ReadingArea::ReadingArea()
{
    // Being opaque, the area can repaint without the panel drawing its card underneath. In return
    // paint() must cover every pixel, which its fill does before anything else.
    setOpaque (true);
    // Clicks pass through to whatever lies below.
    setInterceptsMouseClicks (false, false);
}

void TunerPanel::ReadingArea::paint (juce::Graphics& g)
{
    // The card's colour, then the reading drawn in the panel's coordinates.
    g.fillAll (juce::Colour (0xff26231f));
    if (owner == nullptr)
        return;
    // Shifts the origin so that paintReading() can use panel coordinates: with the area at (1,
    // 32), the panel's point (1, 32) lands on the area's own corner. This holds while the area is
    // a direct child of the panel.
    g.setOrigin (-getPosition());
    owner->paintReading (g);
}

//==============================================================================
void TunerPanel::TuningBox::paint (juce::Graphics& g)
{
    const auto c = juce::jmax ((float) getWidth() - 1.0f, 0.0f), d = juce::jmax ((float) getHeight() - 1.0f, 0.0f);
    const juce::Rectangle<float> box (0.5f, 0.5f, c, d);
    g.setColour (juce::Colour (0xff3a352f));
    g.fillRoundedRectangle (box, 5.0f);
    g.setColour (juce::Colour (isMouseOver() ? 0xffa59c8c : 0xff5a5148));
    g.drawRoundedRectangle (box, 5.0f, 1.0f);
    if (owner == nullptr)
        return;

    const auto& tuning = getTunings()[(size_t) owner->tuningIndex];
    const auto nameFont = makeFont (11.5f, true, 0.08f);
    const auto groupFont = makeFont (11.5f, false);
    const juce::String name (tuning.name), group (tuning.group);
    const auto nameWidth = measureNoteText (nameFont, name, true);
    const auto groupWidth = group.isEmpty() ? 0.0f : textWidth (groupFont, group) + 6.0f;
    // Name and group are centred together in what remains after 14 pixels are kept for the
    // chevron. With c = 199, a name of 60 and a group of 46 including its gap, the text starts at
    // 39.5.
    const auto x = (c - 14.0f - nameWidth - groupWidth) / 2.0f;
    // The middle of the box, lowered by 4.2 because text is placed by its baseline and would
    // otherwise sit too high.
    const auto baseline = d / 2.0f + 0.5f + 4.2f;

    g.setColour (juce::Colour (0xfff3ecdb));
    const auto end = drawNoteText (g, nameFont, name, x, baseline, true);
    if (group.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffa59c8c));
        g.setFont (groupFont);
        // The gap of 6 is the one counted in groupWidth, so both must change together.
        g.drawSingleLineText (group, juce::roundToInt (end + 6.0f), juce::roundToInt (baseline));
    }

    const auto chevronX = c + 0.5f - 15.0f, top = d / 2.0f + 0.5f - 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (chevronX - 4.5f, top);
    chevron.lineTo (chevronX, top + 4.5f);
    chevron.lineTo (chevronX + 4.5f, top);
    g.setColour (juce::Colour (0xffa59c8c));
    g.strokePath (chevron, juce::PathStrokeType (1.6f));
}
} // namespace ks
