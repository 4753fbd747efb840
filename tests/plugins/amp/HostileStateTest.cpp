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
