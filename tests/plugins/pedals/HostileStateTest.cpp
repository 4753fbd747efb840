#include "plugins/pedals/FennockProcessor.h"
#include "support/HostileStates.h"
#include "PedalTestSupport.h"

namespace
{
// Every pedal on, so that each value of the state reaches the audio.
std::unique_ptr<FennockProcessor> makeBoard()
{
    auto p = std::make_unique<FennockProcessor>();
    ks::test::setPedals (*p, true, true, true, true);
    return p;
}
} // namespace

TEST (FennockHostileState, EveryValueNotFiniteTakesTheDefaultAndOutOfRangeIsClamped)
{
    ks::test::expectEveryBadValueReadsFinite<FennockProcessor> (makeBoard);
}

TEST (FennockHostileState, StateNestedBeyondAnyStateIsRefused)
{
    ks::test::expectDeepStateRefused<FennockProcessor> (makeBoard);
}

TEST (FennockHostileState, MutatedStatesGiveFiniteParametersAndAudio)
{
    ks::test::expectMutatedStatesReadFinite<FennockProcessor> (makeBoard, 43, 2000);
}
