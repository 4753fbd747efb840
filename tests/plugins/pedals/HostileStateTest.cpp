/*
 * Feeds damaged saved state to a board with its four pedals on and checks what the board makes of
 * it. Most tests pass the makeBoard factory to a shared helper, with a lambda where the bad bytes
 * need a certain place. The order test does the round trip itself: it takes the state as XML text,
 * replaces one attribute, packs the text as binary and loads it.
 */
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

TEST (FennockHostileState, TextThatIsNotUtf8IsRefused)
{
    // The pedal order is the text the board parses; a lone byte there corrupted the heap.
    ks::test::expectInvalidUtf8Refused<FennockProcessor> (makeBoard, [] (const std::string& seed, const std::string& bytes) {
        auto text = seed;
        const auto at = text.find ("order=\"");
        // The 7 skips order=" and the 3 lands inside the digits, after "0,1" of "0,1,2,3". Text
        // without the attribute comes back unchanged.
        return at == std::string::npos ? text : text.insert (at + 7 + 3, bytes);
    });
    ks::test::expectInvalidUtf8Refused<FennockProcessor> (makeBoard, [] (const std::string& seed, const std::string& bytes) {
        auto text = seed;
        const auto at = text.find ("order=\"");
        return at == std::string::npos ? text : text.insert (at + 7 + 7, bytes); // at the order's end
    });
    ks::test::expectInvalidUtf8Refused<FennockProcessor> (makeBoard, [] (const std::string& seed, const std::string& bytes) {
        auto text = seed;
        const auto at = text.find ("presetName=\"");
        return at == std::string::npos ? text : text.insert (at + 12, "Lead" + bytes);
    });
}

// 1,500,000 characters each: quadratic work on such a name ran for many minutes.
TEST (FennockHostileState, LongPresetNamesAreCutInOnePass)
{
    ks::test::expectLongNamesCut<FennockProcessor> (makeBoard, { "presetName" }, 1500000, 60);
}

TEST (FennockHostileState, AnOrderThatIsNotFourDigitsKeepsTheBoardsOrder)
{
    for (const auto* text : { "1,0,2,3,", "1,0,2", "1,,0,2,3", "+1,0,2,3", "1,0,2,3,4", "10,0,2,3", "1,1,2,3", "1 0,2,3" })
    {
        auto p = makeBoard();
        // Starting from 3,2,1,0 tells the outcomes apart: a refused order must give 0,1,2,3,
        // neither the order held before the load nor a partly parsed one.
        ASSERT_TRUE (p->setPedalOrder ({ 3, 2, 1, 0 }));
        auto xml = juce::parseXML (ks::test::stateText (*p));
        xml->setAttribute ("order", text);
        const auto state = ks::test::binaryState (xml->toString());
        p->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (p->getPedalOrder(), (FennockProcessor::PedalOrder { 0, 1, 2, 3 })) << text;
    }
    // A well-formed order must still be taken, or a parser that refuses everything would pass the
    // loop above.
    auto p = makeBoard();
    auto xml = juce::parseXML (ks::test::stateText (*p));
    xml->setAttribute ("order", "2,0,3,1");
    const auto state = ks::test::binaryState (xml->toString());
    p->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (p->getPedalOrder(), (FennockProcessor::PedalOrder { 2, 0, 3, 1 }));
}
