/*
 * Produces the text of a project file without sending the large plug-in states through the XML
 * writer. A copy of the project without states is written as XML with a unique marker in each
 * STATE, then the text is cut at the markers and the encoded states are put between the pieces. If
 * a marker cannot be found exactly once, the whole document is written the ordinary way instead,
 * so both paths must give the same bytes.
 */
#include "documents/ProjectText.h"

#include "documents/DocumentXml.h"

namespace ks
{
namespace
{
// The framework's own table: no character of it needs escaping in XML text.
constexpr char encodingTable[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
} // namespace

// Writes the byte count, a dot, then one character per six bits, lowest bits first. The single
// byte 1 becomes "1.A.": two characters, for the values 1 and 0.
void appendMemoryBlockText (juce::MemoryOutputStream& out, const juce::MemoryBlock& block)
{
    const auto size = block.getSize();
    out << juce::String ((juce::uint64) size) << ".";
    // Character i holds bits 6i .. 6i + 5 of the block read as one little-endian number.
    const auto numChars = ((size << 3) + 5) / 6;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    char chunk[4096];
    size_t used = 0, written = 0;
    // Three bytes fill exactly four characters. For an empty block numChars is 5 / 6 = 0, so no
    // byte is read and the text is "0.".
    for (size_t i = 0; written < numChars; i += 3)
    {
        const juce::uint32 v = (juce::uint32) bytes[i] | (i + 1 < size ? (juce::uint32) bytes[i + 1] << 8 : 0u)
                             | (i + 2 < size ? (juce::uint32) bytes[i + 2] << 16 : 0u);
        // The second condition ends a partial group early: 4 bytes need 37 / 6 = 6 characters, so
        // the second round writes only two.
        for (int k = 0; k < 4 && written < numChars; ++k, ++written)
            chunk[used++] = encodingTable[(v >> (6 * k)) & 63];
        // Flushes as soon as fewer than four places are left, so the next round always fits in the
        // chunk.
        if (used > sizeof (chunk) - 4)
        {
            out.write (chunk, used);
            used = 0;
        }
    }
    out.write (chunk, used);
}

juce::MemoryBlock projectDocumentText (const Project& project)
{
    // The document without its states, each STATE holding a marker that the framework writes unchanged.
    Project skeleton;
    // Copied field by field to leave the states out. A new field of Project that toXml writes has
    // to be added here too, or it is missing from the saved file.
    skeleton.hasInputFirst = project.hasInputFirst;
    skeleton.inputFirst = project.inputFirst;
    skeleton.inputStereo = project.inputStereo;
    skeleton.blend = project.blend;
    skeleton.out = project.out;
    skeleton.hasPlayback = project.hasPlayback;
    skeleton.playback = project.playback;
    // Only a first size for the output buffer: room for the skeleton plus four characters for
    // every three state bytes.
    size_t expected = 64 * 1024;
    for (size_t i = 0; i < project.slots.size(); ++i)
    {
        skeleton.slots[i].hasPlugin = project.slots[i].hasPlugin;
        skeleton.slots[i].description = project.slots[i].description;
        skeleton.slots[i].bypass = project.slots[i].bypass;
        expected += project.slots[i].state.getSize() * 4 / 3 + 32;
    }

    const auto marker = [] (size_t i) { return "@@state-" + juce::String ((int) i) + "@@"; };
    auto root = skeleton.toXml();
    if (auto* sound = DocumentXml::firstChildTagged (*root, "SOUND"))
        for (auto* slot : sound->getChildWithTagNameIterator ("SLOT"))
            if (auto* state = slot->getChildByName ("STATE"))
            {
                // toXml has already put the text of an empty state here; it must go so that the
                // marker stands alone.
                state->deleteAllChildElements();
                state->addTextElement (marker ((size_t) slot->getIntAttribute ("index")));
            }

    juce::MemoryOutputStream skeletonText;
    root->writeTo (skeletonText, {});
    const auto text = skeletonText.toUTF8();

    juce::MemoryOutputStream out (expected);
    int from = 0;
    for (size_t i = 0; i < project.slots.size(); ++i)
    {
        if (! project.slots[i].hasPlugin)
            continue;
        const auto m = marker (i);
        // Searching onwards from the last cut works because toXml writes the slots in ascending
        // order.
        const auto at = text.indexOf (from, m);
        // A marker the writer did not leave alone (or one a name happened to hold): the framework's way.
        if (at < 0 || text.indexOf (m) != at || text.lastIndexOf (m) != at)
        {
            juce::MemoryOutputStream slow;
            project.toXml()->writeTo (slow, {});
            return slow.getMemoryBlock();
        }
        out << text.substring (from, at);
        appendMemoryBlockText (out, project.slots[i].state);
        from = at + m.length();
    }
    out << text.substring (from);
    return out.getMemoryBlock();
}
} // namespace ks
