/*
 * Describes the two compiled-in plug-ins in the host's own description type, creates them from
 * such a description, and offers a few pedal-board and preset calls on a plain processor pointer.
 * A description made here carries a format name and an identifier, and createBuiltinPlugin() later
 * goes by just these two to pick the class. The calls on a processor find their type with
 * dynamic_cast, so a null pointer or another kind of processor ends in a false or empty result.
 */
#include "audio/BuiltinPlugins.h"

#include "plugins/amp/TovarinProcessor.h"
#include "plugins/amp/UserPresetStore.h"
#include "plugins/pedals/FennockProcessor.h"
#include "plugins/pedals/PedalInfo.h"

namespace ks
{
namespace
{
constexpr const char* builtinFormat = "Built-in";
constexpr const char* ampIdentifier = "builtin:tovarin";
constexpr const char* pedalsIdentifier = "builtin:fennock";

// A four-character code, first character in the most significant byte.
constexpr int fourCharCode (const char (&code)[5])
{
    // Going through unsigned keeps the shift into the top byte clear of the sign bit of int.
    // "Tvrn" gives 0x5476726E. The parameter type accepts an array of exactly five characters, so
    // a literal of any other length does not compile.
    return static_cast<int> ((static_cast<unsigned> (code[0]) << 24) | (static_cast<unsigned> (code[1]) << 16)
                             | (static_cast<unsigned> (code[2]) << 8) | static_cast<unsigned> (code[3]));
}

juce::PluginDescription makeDescription (const char* name, const char* descriptiveName, const char* category,
                                         const char* version, const char* identifier, int uid)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = descriptiveName;
    d.pluginFormatName = builtinFormat;
    d.category = category;
    d.manufacturerName = "Velkaron";
    d.version = version;
    d.fileOrIdentifier = identifier;
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    // A fixed time, not the current one, so that each call yields the same description.
    d.lastFileModTime = juce::Time();
    d.lastInfoUpdateTime = juce::Time();
    d.hasSharedContainer = false;
    d.hasARAExtension = false;
    return d;
}
} // namespace

juce::Array<juce::PluginDescription> getBuiltinPluginDescriptions()
{
    return {
        makeDescription ("Tovarin", "Amp for guitar and bass", "Amp", "0.2.1", ampIdentifier, fourCharCode ("Tvrn")),
        makeDescription ("Fennock", "Comp, drive, modulation and delay", "Pedals", "1.1.1", pedalsIdentifier, fourCharCode ("Fenk")),
    };
}

bool isBuiltinPlugin (const juce::PluginDescription& description)
{
    return description.pluginFormatName == builtinFormat;
}

std::unique_ptr<juce::AudioProcessor> createBuiltinPlugin (const juce::PluginDescription& description)
{
    if (! isBuiltinPlugin (description))
        return nullptr;
    // Only the identifier decides here; name, version and unique id are not compared.
    if (description.fileOrIdentifier == ampIdentifier)
        return std::make_unique<TovarinProcessor>();
    if (description.fileOrIdentifier == pedalsIdentifier)
        return std::make_unique<FennockProcessor>();
    return nullptr;
}

bool getFennockPedalStates (juce::AudioProcessor* processor, juce::StringArray& names, int& mask)
{
    auto* board = dynamic_cast<FennockProcessor*> (processor);
    if (board == nullptr)
        return false;

    names.clear();
    mask = 0;
    const auto order = board->getPedalOrder();
    for (int i = 0; i < 4; ++i)
    {
        const auto pedal = order[static_cast<size_t> (i)];
        if (pedal < 0 || pedal >= static_cast<int> (pedalInfos.size()))
        {
            // The empty name keeps list index and chain position equal, and the mask bit stays
            // clear. With just positions 0 and 2 on, the mask is 1 + 4 = 5.
            names.add ({});
            continue;
        }
        names.add (pedalInfos[static_cast<size_t> (pedal)].shortName);
        if (board->isPedalOn (pedal))
            mask |= 1 << i;
    }
    return true;
}

juce::String getBuiltinUserPresetName (juce::AudioProcessor* processor)
{
    if (auto* presets = dynamic_cast<UserPresetStore*> (processor))
        return presets->getUserPresetName();
    return {};
}

bool toggleFennockPedal (juce::AudioProcessor* processor, int chainPosition)
{
    auto* board = dynamic_cast<FennockProcessor*> (processor);
    if (board == nullptr || chainPosition < 0 || chainPosition >= 4)
        return false;

    const auto pedal = board->getPedalOrder()[static_cast<size_t> (chainPosition)];
    // A slot whose value lies outside pedalInfos is left alone, and the call still returns true.
    if (pedal >= 0 && pedal < static_cast<int> (pedalInfos.size()))
        board->setParameterValue (pedalInfos[static_cast<size_t> (pedal)].onParameter, board->isPedalOn (pedal) ? 0.0f : 1.0f);
    return true;
}
} // namespace ks
