/*
 * Checks the text writer for projects against JUCE's own output, byte for byte. One test compares
 * single memory blocks with JUCE's base64 text, the other compares whole projects with the XML
 * that JUCE writes for them. Seeded random bytes stand in for plug-in states, so a failure repeats
 * on the next run.
 */
#include <gtest/gtest.h>

#include "documents/ProjectText.h"

namespace
{
juce::MemoryBlock frameworkText (const ks::Project& p)
{
    juce::MemoryOutputStream out;
    p.toXml()->writeTo (out, {});
    return out.getMemoryBlock();
}

juce::MemoryBlock randomBytes (size_t size, juce::int64 seed)
{
    juce::MemoryBlock b (size);
    juce::Random r (seed);
    // An empty block has no bytes to fill, so size 0 skips the generator.
    if (size > 0)
        r.fillBitsRandomly (b.getData(), size);
    return b;
}

TEST (ProjectText, StatesOfEverySizeGiveTheFrameworksBytes)
{
    // Every tail length of the three-byte groups, and blocks large enough to matter.
    for (const size_t size : { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 4095u, 4096u, 4097u, 1u << 22 })
    {
        // Each size gets its own seed, so the blocks differ in content as well as length.
        juce::MemoryBlock block = randomBytes (size, (juce::int64) size + 1);
        juce::MemoryOutputStream ours;
        ks::appendMemoryBlockText (ours, block);
        EXPECT_EQ (ours.toString(), block.toBase64Encoding()) << size;
    }
}

TEST (ProjectText, WholeDocumentsAreByteForByteTheFrameworks)
{
    ks::Project p;
    p.blend = -0.5f;
    p.hasInputFirst = true;
    p.inputFirst = 1;
    p.slots[0].hasPlugin = true;
    p.slots[0].description.name = juce::String (juce::CharPointer_UTF8 ("Fuzz \xc3\xa9 <&> \"q\""));
    p.slots[0].state = randomBytes (100001, 3);
    p.slots[2].hasPlugin = true;
    p.slots[2].bypass = true;
    p.slots[2].description.name = "Empty state";
    p.slots[3].hasPlugin = true;
    // A name that holds a marker of the fast path: the document is still right.
    p.slots[3].description.name = "@@state-3@@";
    p.slots[3].state = randomBytes (5, 4);
    p.hasPlayback = true;
    p.playback.file = juce::File ("/music/Song.wav");
    p.playback.loop = true;
    p.playback.loopEnd = 12.5;

    EXPECT_EQ (ks::projectDocumentText (p), frameworkText (p));
    // The same states are compared again with an ordinary name, so a difference here cannot come
    // from the marker text.
    p.slots[3].description.name = "Plain";
    EXPECT_EQ (ks::projectDocumentText (p), frameworkText (p));
    // A default project covers the document without any plug-in or playback set.
    EXPECT_EQ (ks::projectDocumentText (ks::Project {}), frameworkText (ks::Project {}));
}
} // namespace
