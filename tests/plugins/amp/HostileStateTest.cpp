/*
 * Runs the shared checks for damaged saved states on the amp processor. Each check receives a
 * factory instead of a processor, so it can make instances itself.
 */
#include "plugins/amp/TovarinProcessor.h"
#include "support/HostileStates.h"

namespace
{
std::unique_ptr<TovarinProcessor> makeAmp() { return std::make_unique<TovarinProcessor>(); }
} // namespace

TEST (TovarinHostileState, EveryValueNotFiniteTakesTheDefaultAndOutOfRangeIsClamped)
{
    ks::test::expectEveryBadValueReadsFinite<TovarinProcessor> (makeAmp);
}

TEST (TovarinHostileState, StateNestedBeyondAnyStateIsRefused)
{
    ks::test::expectDeepStateRefused<TovarinProcessor> (makeAmp);
}

TEST (TovarinHostileState, MutatedStatesGiveFiniteParametersAndAudio)
{
    ks::test::expectMutatedStatesReadFinite<TovarinProcessor> (makeAmp, 21, 2000);
}

TEST (TovarinHostileState, TextThatIsNotUtf8IsRefused)
{
    ks::test::expectInvalidUtf8Refused<TovarinProcessor> (makeAmp, [] (const std::string& seed, const std::string& bytes) {
        auto text = seed;
        // The search text is 13 characters long, so at + 13 is the first character of the name,
        // just inside the quote. A seed without that attribute comes back unchanged.
        const auto at = text.find ("presetName0=\"");
        return at == std::string::npos ? text : text.insert (at + 13, "Lead" + bytes);
    });
}

// 1,500,000 characters each: quadratic work on such a name ran for many minutes.
TEST (TovarinHostileState, LongPresetNamesAreCutInOnePass)
{
    ks::test::expectLongNamesCut<TovarinProcessor> (makeAmp, { "presetName0", "presetName1" }, 1500000, 60);
}
