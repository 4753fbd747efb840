/*
 * Turns levels, positions and tempo into the texts of the main screen, draws text whose digits
 * keep their place, and decides what dropped files lead to. The functions work from their
 * arguments and keep no state between calls. planDrop relies on classifyDroppedFile, which judges
 * a file by its extension and does not open it.
 */
#include "ui/main/MainTexts.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
juce::String formatGainDb (double gain)
{
    // Written as a negation so that NaN also reads "off". Zero and negative gains stop here too
    // and never reach the logarithm.
    if (! (gain > 0.0005))
        return "off";
    const auto db = std::max (20.0 * std::log10 (gain), -100.0);
    auto text = juce::String (db, 1);
    // A gain of 0.999 is about -0.009 dB and rounds to "-0.0", which would show a sign on a zero.
    if (text == "-0.0")
        text = "0.0";
    return text.replace ("-", juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92"))) + " dB";
}

float measureTabularText (const juce::String& text, const juce::Font& font)
{
    // "12:34" counts as four widths of "0" plus the width of ":", so "11:11" measures the same.
    int digits = 0;
    juce::String rest;
    for (auto c : text)
    {
        if (juce::CharacterFunctions::isDigit (c))
            ++digits;
        else
            rest += juce::String::charToString (c);
    }
    return (float) digits * font.getStringWidthFloat ("0") + font.getStringWidthFloat (rest);
}

void drawTabularText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float rightX, float y,
                      float height)
{
    g.setFont (font);
    const auto digitWidth = font.getStringWidthFloat ("0");
    auto x = rightX;
    // Goes from the last character to the first because the right edge is the fixed one. After the
    // subtraction, x is the left edge of the current cell.
    for (int i = text.length(); --i >= 0;)
    {
        const auto c = juce::String::charToString (text[i]);
        const auto w = juce::CharacterFunctions::isDigit (text[i]) ? digitWidth : font.getStringWidthFloat (c);
        x -= w;
        // The last argument turns off the ellipsis, which could otherwise replace a character
        // slightly wider than its cell.
        g.drawText (c, juce::Rectangle<float> (x, y, w, height), juce::Justification::centred, false);
    }
}

juce::String makeReadoutText (double position, double length, const BeatGrid* grid, double songStart)
{
    if (! (length > 0.0))
        return {};
    juce::String text;
    if (grid != nullptr && grid->isUsable())
    {
        // Bar 12, beat 3 at 65 s of a 200 s song reads "12.3|1:05|3:20". The "|" separates the
        // fields.
        const auto where = grid->getBarPosition (position, songStart);
        text << (where.bar < 0 ? juce::String ("-") : juce::String (where.bar) + "." + juce::String (where.beat)) << "|";
    }
    return text + formatMinutesSeconds (position) + "|" + formatRoundedMinutesSeconds (length);
}

juce::String makeTempoText (bool analysing, const BeatGrid* grid, double position, bool haveSong)
{
    // Comes first, so a tempo from an existing grid is not shown while the analysis runs.
    if (analysing)
        return "ANALYSING" + kEllipsis;
    // Six beats read as eighths, other counts as quarters: 3 gives "3/4".
    if (grid != nullptr && grid->isUsable())
        return formatWholeBpm (grid->getBpmAt (position)) + " BPM" + kDotSeparator
             + juce::String (grid->beatsPerBar) + (grid->beatsPerBar == 6 ? "/8" : "/4");
    return haveSong ? "NO TEMPO" : "TEMPO";
}

juce::String countInButtonText()
{
    const juce::String gap (juce::CharPointer_UTF8 ("\xe2\x80\xaf"));
    return "1" + gap + "2" + gap + "3" + gap + "4";
}

DroppedKind classifyDroppedFile (const juce::String& path, juce::AudioFormatManager& formats)
{
    const auto extension = droppedFileExtension (path);
    if (extension.isEmpty())
        return DroppedKind::none;
    // The app's own types are tested before the audio formats. The extension has to come with its
    // dot, as in these literals, and its case does not matter.
    if (extension.equalsIgnoreCase (".kestrolinset"))
        return DroppedKind::set;
    if (extension.equalsIgnoreCase (".kestrolin"))
        return DroppedKind::project;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        for (const auto& known : formats.getKnownFormat (i)->getFileExtensions())
            if (known.equalsIgnoreCase (extension))
                return DroppedKind::audio;
    return DroppedKind::none;
}

DropPlan planDrop (const juce::StringArray& files, bool setTab, juce::AudioFormatManager& formats)
{
    DropPlan plan;
    // A full pass of its own, so a set wins even when it is last in the drop; the other files are
    // then ignored.
    for (const auto& f : files)
        if (classifyDroppedFile (f, formats) == DroppedKind::set)
            return { DropPlan::Action::openSet, juce::StringArray (f) };

    // The kinds are not checked here: files of unknown type are passed on with the rest.
    if (setTab)
        return files.isEmpty() ? plan : DropPlan { DropPlan::Action::addToSet, files };

    // One file is taken and the rest are left. With notes.txt, a.wav and b.kestrolin, the text
    // file is skipped and a.wav is loaded, provided the formats know .wav.
    for (const auto& f : files)
    {
        const auto kind = classifyDroppedFile (f, formats);
        if (kind == DroppedKind::project)
            return { DropPlan::Action::openProject, juce::StringArray (f) };
        if (kind == DroppedKind::audio)
            return { DropPlan::Action::loadAudio, juce::StringArray (f) };
    }
    return plan;
}
} // namespace ks
