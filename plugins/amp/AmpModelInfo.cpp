/*
 * Keeps the models' display data in one table and finds a row from an instrument and an index
 * clamped to that instrument's range, so an out-of-range index still yields a valid row; the name
 * list is built through the same lookup.
 */
#include "plugins/amp/AmpModelInfo.h"

#include "plugins/amp/AmpModelRecord.h"

#include <algorithm>

namespace
{
// Bass 0 to 2, then guitar 0 to 3.
const AmpModelInfo modelInfo[bassModelCount + guitarModelCount] = {
    { "Vintage", "Warm, round tubes", "8x10", 0xffb8662c },
    { "Studio", "Clean DI, even", "1x15", 0xff2f6e6a },
    { "Growl", "Grit over clean lows", "4x10", 0xff8e3b34 },
    { "British", "Mid-forward crunch", "4x12 closed", 0xffb8662c },
    { "American", "Clean and sparkly", "2x12 open", 0xff2f6e6a },
    { "Chime", "Glassy jangle", "2x12 open, bright", 0xff8a7f3c },
    { "Modern", "Tight high gain", "4x12 closed, tight", 0xff8e3b34 },
};
} // namespace

const AmpModelInfo& getModelInfo (int instrument, int index)
{
    if (instrument == 1)
        return modelInfo[std::clamp (index, 0, bassModelCount - 1)];
    // Guitar rows follow the bass rows: index 2 reads row 3 + 2 = 5, Chime.
    return modelInfo[bassModelCount + std::clamp (index, 0, guitarModelCount - 1)];
}

juce::StringArray getModelNames (int instrument)
{
    juce::StringArray names;
    const int count = instrument == 1 ? bassModelCount : guitarModelCount;
    for (int i = 0; i < count; ++i)
        names.add (getModelInfo (instrument, i).name);
    return names;
}
