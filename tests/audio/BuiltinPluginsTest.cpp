// The built-in plug-ins: their descriptions, recognition, creation, state and the pedal switches.

#include "audio/BuiltinPlugins.h"

#include "plugins/amp/TovarinProcessor.h"
#include "plugins/pedals/FennockProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The remaining fields keep their defaults, so a lookup that needed the name or uniqueId would
// fail in these tests.
juce::PluginDescription stored (const juce::String& identifier, const juce::String& format = "Built-in")
{
    // What a project keeps of a slot's plug-in is enough: format and identifier.
    juce::PluginDescription d;
    d.pluginFormatName = format;
    d.fileOrIdentifier = identifier;
    return d;
}

TEST (BuiltinPlugins, DescriptionsAmpFirst)
{
    const auto list = ks::getBuiltinPluginDescriptions();
    // Stops here on a wrong count, since both entries are read by index below.
    ASSERT_EQ (list.size(), 2);
    const auto& amp = list.getReference (0);
    const auto& board = list.getReference (1);
    EXPECT_EQ (amp.name, "Tovarin");
    EXPECT_EQ (amp.descriptiveName, "Amp for guitar and bass");
    EXPECT_EQ (amp.category, "Amp");
    EXPECT_EQ (amp.version, "0.2.1");
    EXPECT_EQ (amp.fileOrIdentifier, "builtin:tovarin");
    EXPECT_EQ (amp.uniqueId, 0x5476726E); // 'Tvrn'
    EXPECT_EQ (amp.deprecatedUid, 0x5476726E);
    EXPECT_EQ (board.name, "Fennock");
    EXPECT_EQ (board.descriptiveName, "Comp, drive, modulation and delay");
    EXPECT_EQ (board.category, "Pedals");
    EXPECT_EQ (board.version, "1.1.1");
    EXPECT_EQ (board.fileOrIdentifier, "builtin:fennock");
    EXPECT_EQ (board.uniqueId, 0x46656E6B); // 'Fenk'
    for (const auto& d : list)
    {
        EXPECT_EQ (d.pluginFormatName, "Built-in");
        EXPECT_EQ (d.manufacturerName, "Velkaron");
        EXPECT_FALSE (d.isInstrument);
        EXPECT_EQ (d.numInputChannels, 2);
        EXPECT_EQ (d.numOutputChannels, 2);
        // A default juce::Time is a fixed value, so the descriptions do not change from run to
        // run.
        EXPECT_EQ (d.lastFileModTime, juce::Time());
        EXPECT_EQ (d.lastInfoUpdateTime, juce::Time());
        EXPECT_FALSE (d.hasSharedContainer);
        EXPECT_FALSE (d.hasARAExtension);
        EXPECT_TRUE (ks::isBuiltinPlugin (d));
    }
}

TEST (BuiltinPlugins, RecognitionIsExact)
{
    // Recognition looks at the format alone, case-sensitively, so an unknown identifier still
    // passes. Creation checks the identifier too and returns null for it; callers must handle null
    // even after a positive answer.
    EXPECT_TRUE (ks::isBuiltinPlugin (stored ("anything")));
    EXPECT_FALSE (ks::isBuiltinPlugin (stored ("builtin:fennock", "built-in")));
    EXPECT_FALSE (ks::isBuiltinPlugin (stored ("builtin:fennock", "VST3")));
    EXPECT_EQ (ks::createBuiltinPlugin (stored ("builtin:fennock", "BUILT-IN")), nullptr);
    EXPECT_EQ (ks::createBuiltinPlugin (stored ("builtin:fennock", "VST3")), nullptr);
    EXPECT_EQ (ks::createBuiltinPlugin (stored ("builtin:other")), nullptr);
    EXPECT_EQ (ks::createBuiltinPlugin (stored ("builtin:Fennock")), nullptr);
}

TEST (BuiltinPlugins, BothAreCreatedFromStoredDescriptionsAndTheirStateTravels)
{
    struct Case { const char* id; const char* name; };
    for (const auto& [id, name] : { Case { "builtin:tovarin", "Tovarin" }, Case { "builtin:fennock", "Fennock" } })
    {
        auto a = ks::createBuiltinPlugin (stored (id));
        ASSERT_NE (a, nullptr) << id;
        EXPECT_EQ (a->getName(), name);

        // Move every parameter off its default, save, and restore into a fresh instance.
        for (auto* p : a->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ASSERT_NE (ranged, nullptr);
            // Values below one half go to 0.8 and the others to 0.2, so the requested value is at
            // least 0.3 away from the default: 0 becomes 0.8, 1 becomes 0.2.
            const auto target = ranged->getValue() < 0.5f ? 0.8f : 0.2f;
            // Converting to the real range and back snaps to a legal step, so a two-state switch
            // asked for 0.8 is set to exactly 1. Without this a stepped parameter could hold an
            // in-between value that the exact comparison below would not get back.
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (ranged->convertFrom0to1 (target)));
        }
        juce::MemoryBlock state;
        a->getStateInformation (state);

        auto b = ks::createBuiltinPlugin (stored (id));
        ASSERT_NE (b, nullptr);
        b->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        ASSERT_EQ (a->getParameters().size(), b->getParameters().size());
        for (int i = 0; i < a->getParameters().size(); ++i)
            EXPECT_EQ (a->getParameters()[i]->getValue(), b->getParameters()[i]->getValue()) << id << " #" << i;
        // Saving the restored copy must give the same bytes, which also covers stored state that
        // is not a parameter.
        juce::MemoryBlock again;
        b->getStateInformation (again);
        EXPECT_EQ (again, state) << id;
    }
    EXPECT_NE (dynamic_cast<TovarinProcessor*> (ks::createBuiltinPlugin (stored ("builtin:tovarin")).get()), nullptr);
    // The instance is kept in a variable because the cast pointer is used in later statements; the
    // amp above is only compared with null before its temporary owner is destroyed.
    auto board = ks::createBuiltinPlugin (stored ("builtin:fennock"));
    auto* fennock = dynamic_cast<FennockProcessor*> (board.get());
    ASSERT_NE (fennock, nullptr);
    EXPECT_EQ (fennock->getPedalOrder(), (FennockProcessor::PedalOrder { 0, 1, 2, 3 }));
    EXPECT_EQ (fennock->getProgramIndex(), 0);
}

TEST (BuiltinPlugins, PedalStatesFollowTheChainOrder)
{
    FennockProcessor board;
    // All four switches are set, so the masks below do not depend on the default program.
    for (int i = 0; i < 4; ++i)
        board.setPedalOn (i, i == 1); // only the drive

    juce::StringArray names;
    int mask = -1;
    ASSERT_TRUE (ks::getFennockPedalStates (&board, names, mask));
    EXPECT_EQ (names, juce::StringArray ({ "CMP", "DRV", "MOD", "DLY" }));
    // Bit n stands for chain position n, not for pedal n. The drive is at position 1, so the mask
    // is 1 << 1 = 2.
    EXPECT_EQ (mask, 2);

    board.setPedalOrder ({ 3, 2, 1, 0 });
    ASSERT_TRUE (ks::getFennockPedalStates (&board, names, mask));
    EXPECT_EQ (names, juce::StringArray ({ "DLY", "MOD", "DRV", "CMP" }));
    // Reversing the chain moves the drive to position 2 and the mask to 4, although no switch
    // changed.
    EXPECT_EQ (mask, 4);

    // Position 0 is now the delay.
    ASSERT_TRUE (ks::toggleFennockPedal (&board, 0));
    EXPECT_TRUE (board.isPedalOn (3));
    // Position 2 holds pedal 1, the drive, which goes off. Only the delay at position 0 remains
    // on, so the mask becomes 1.
    ASSERT_TRUE (ks::toggleFennockPedal (&board, 2));
    EXPECT_FALSE (board.isPedalOn (1));
    ASSERT_TRUE (ks::getFennockPedalStates (&board, names, mask));
    EXPECT_EQ (mask, 1);
    // Positions outside 0 to 3 and a null processor are refused by returning false.
    EXPECT_FALSE (ks::toggleFennockPedal (&board, 4));
    EXPECT_FALSE (ks::toggleFennockPedal (&board, -1));
    EXPECT_FALSE (ks::toggleFennockPedal (nullptr, 0));
}

TEST (BuiltinPlugins, AnAmpHasNoPedals)
{
    TovarinProcessor amp;
    juce::MemoryBlock before;
    amp.getStateInformation (before);
    // Both outputs start with recognisable values, to show that a refused call leaves them
    // untouched and does not clear them.
    juce::StringArray names { "keep" };
    int mask = 7;
    EXPECT_FALSE (ks::getFennockPedalStates (&amp, names, mask));
    EXPECT_EQ (names, juce::StringArray ({ "keep" }));
    EXPECT_EQ (mask, 7);
    EXPECT_FALSE (ks::toggleFennockPedal (&amp, 0));
    juce::MemoryBlock after;
    amp.getStateInformation (after);
    // Equal state bytes show that the refused toggle changed nothing saved in the amp.
    EXPECT_EQ (before, after);
}
} // namespace
