// A host-given state whose preset names are 200,000 "é" each (800 KB of text in all, well inside what a
// host stores) read by each built-in: the best of three setStateInformation calls. Goal: at most 50 ms.
//   FIGURE state_long_names_ms/tovarin, state_long_names_ms/fennock
#include "plugins/amp/TovarinProcessor.h"
#include "plugins/pedals/FennockProcessor.h"
#include "support/Report.h"

#include <algorithm>
#include <string>

namespace
{
// The framework's binary state form around a text written as raw UTF-8.
juce::MemoryBlock binaryState (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// The processor's own state with each named attribute set to the long name, in raw UTF-8.
juce::MemoryBlock longNameState (juce::AudioProcessor& p, const juce::StringArray& keys, int letters)
{
    juce::MemoryBlock own;
    p.getStateInformation (own);
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    for (const auto& key : keys)
        xml->setAttribute (key, "@" + key + "@");
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
    std::string name;
    for (int i = 0; i < letters; ++i)
        name += "\xc3\xa9";
    for (const auto& key : keys)
    {
        const auto marker = ("@" + key + "@").toStdString();
        text.replace (text.find (marker), marker.size(), name);
    }
    return binaryState (text);
}

double bestMs (juce::AudioProcessor& p, const juce::MemoryBlock& state)
{
    double best = 1.0e9;
    for (int i = 0; i < 3; ++i)
        best = std::min (best, 1000.0 * ks::bench::secondsOf ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); }));
    return best;
}
} // namespace

int main()
{
    {
        TovarinProcessor amp;
        const auto state = longNameState (amp, { "presetName0", "presetName1" }, 200000);
        ks::bench::figure ("state_long_names_ms/tovarin", bestMs (amp, state), "ms");
    }
    {
        FennockProcessor board;
        const auto state = longNameState (board, { "presetName" }, 400000);
        ks::bench::figure ("state_long_names_ms/fennock", bestMs (board, state), "ms");
    }
    return 0;
}
