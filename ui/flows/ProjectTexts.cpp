/*
 * Composes the wording for the save dialog's song description and the missing-song dialog from the
 * arguments alone, keeping no state.
 */
#include "ui/flows/ProjectTexts.h"

#include "ui/look/TimeText.h"

#include <cfenv>
#include <cmath>

namespace ks
{
juce::String describePlayback (const juce::String& fileName, bool loopOn, double loopStart, double loopEnd,
                               const BeatGrid* grid, double songStart, bool countInOn, int countInBars)
{
    auto text = fileName;
    // A loop that is switched on but empty or reversed is left out, like one that is off.
    if (loopOn && loopEnd > loopStart)
        text << ", loop " << formatMinutesSeconds (loopStart) << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 "))
             << formatMinutesSeconds (loopEnd);
    if (grid != nullptr && grid->beats.size() >= 2)
        text << ", " << formatWholeBpm (grid->getBpmAt (songStart + 5.0)) << " BPM";
    text << ", count-in ";
    // Only a count of exactly 1 reads "bar"; 2 gives "count-in 2 bars".
    if (countInOn)
        text << juce::String (countInBars) << (countInBars == 1 ? " bar" : " bars");
    else
        text << "off";
    return text;
}

juce::String missingSongText (const juce::File& file)
{
    return "Kestrolin can't find " + file.getFileName() + ". It used to be in "
         + file.getParentDirectory().getFullPathName() + ".";
}
} // namespace ks
