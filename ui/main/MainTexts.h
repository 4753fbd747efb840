#pragma once

#include <memory>
#include <optional>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/BeatGrid.h"
#include "documents/DocumentFiles.h"

namespace ks
{
// The main screen's rules that need no window: texts, the recent list, the loop range and dropped files.
// The main component calls them; the tests drive them directly.

// "off" at or below 0.0005, else the level in dB with one decimal, at least -100, a minus sign for "-"
// and no "-0.0": "0.0 dB", "−6.0 dB".
juce::String formatGainDb (double gain);

// Width of a text whose digits all take the width of "0", so changing digits do not move the rest.
float measureTabularText (const juce::String& text, const juce::Font& font);
// Draws a text right-aligned at rightX, one cell per character, every digit in a cell as wide as "0".
void drawTabularText (juce::Graphics& g, const juce::String& text, const juce::Font& font, float rightX, float y,
                      float height);

// "bar.beat|m:ss|m:ss" with a usable grid, "m:ss|m:ss" without one, "-" as bar before bar 0; empty
// without a song (length <= 0). The position counts whole seconds; the length is rounded as every length is.
juce::String makeReadoutText (double position, double length, const BeatGrid* grid, double songStart);

// The tempo chip: "ANALYSING…", "120 BPM · 4/4" (formatWholeBpm) (6 beats read 6/8), "NO TEMPO" with a song, else "TEMPO".
juce::String makeTempoText (bool analysing, const BeatGrid* grid, double position, bool haveSong);

// The count-in button's digits: "1 2 3 4" with narrow no-break spaces.
juce::String countInButtonText();

enum class DroppedKind { none, set, project, audio };
DroppedKind classifyDroppedFile (const juce::String& path, juce::AudioFormatManager& formats);

// What a drop does: the first set wins; else on the SET tab every file is for the set; else the first
// project or audio file, whichever comes first.
struct DropPlan
{
    enum class Action { nothing, openSet, addToSet, openProject, loadAudio } action = Action::nothing;
    juce::StringArray files;
};
DropPlan planDrop (const juce::StringArray& files, bool setTab, juce::AudioFormatManager& formats);

// The slot texts of plug-ins held back when the session is restored after a hang or a crash in them.
inline const juce::String kNotLoadedAfterHang { "Not loaded: Kestrolin quit while loading it last time. Click the name to retry." };
inline const juce::String kNotLoadedAfterCrash { "Not loaded: Kestrolin crashed in this plugin last time. Click the name to retry." };

} // namespace ks
