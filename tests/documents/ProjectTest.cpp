/*
 * Checks that a Project, with its plug-in slots, input routing, gains and optional playback
 * settings, survives the way to XML or to a file and back. fullProject supplies a filled document,
 * and readText sends literal XML through the parser and Project::fromXml to test single reading
 * rules. The file tests use writeToFile and readProjectFile in a temporary folder and also count
 * the files there, so leftovers of a write are noticed. Input that is no project must give an
 * empty optional, while bad values inside a project cost only the value concerned.
 */
#include "documents/Project.h"

#include "audio/BuiltinPlugins.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

namespace ks
{
namespace
{
// Filled in by hand rather than taken from the built-in list, so a slot can be tested with a
// plug-in that nothing here provides.
juce::PluginDescription unknownEffect()
{
    juce::PluginDescription d;
    d.name = "Nowhere Delay";
    d.descriptiveName = "Nowhere Delay Stereo";
    d.pluginFormatName = "VST3";
    d.category = "Fx|Delay";
    d.manufacturerName = "Nobody";
    d.version = "2.1.0";
    d.fileOrIdentifier = "/usr/lib/vst3/NowhereDelay.vst3";
    d.uniqueId = 0x1234abcd;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

// Slots 1 and 3 stay empty, so the gaps show whether slots come back by their index and not merely
// in sequence.
Project fullProject()
{
    Project p;
    p.slots[0].hasPlugin = true;
    p.slots[0].description = getBuiltinPluginDescriptions()[0];
    // The length is given because the data holds a zero byte: 10 characters, the zero and 12 more
    // make 23. Measuring it as a C string would stop after 10.
    p.slots[0].state.append ("amp state \0 with a zero", 23);
    p.slots[2].hasPlugin = true;
    p.slots[2].description = unknownEffect();
    p.slots[2].bypass = true;
    // Appends one byte of the counter per step. On a little-endian machine that is the low byte,
    // so 3000 steps run through all 256 byte values 11 times and then 184 more, which tests the
    // state encoding with each of them.
    for (int i = 0; i < 3000; ++i)
        p.slots[2].state.append (&i, 1);
    p.hasInputFirst = true;
    p.inputFirst = 3;
    p.inputStereo = true;
    p.blend = -0.35f;
    p.out = 0.9f;
    p.hasPlayback = true;
    p.playback.file = juce::File ("/music/Song.wav");
    p.playback.speed = 0.8;
    p.playback.click = 0.4f;
    TakeRef take;
    take.file = "Song.take.flac";
    take.rate = 44100.0;
    take.songLength = 441000;
    take.ranges = { { 100, 5000 } };
    take.mode = 2;
    p.playback.take = take;
    return p;
}

// Text that does not parse and a root element that is refused both come back as an empty optional.
std::optional<Project> readText (const juce::String& text)
{
    auto xml = juce::parseXML (text);
    return xml != nullptr ? Project::fromXml (*xml) : std::nullopt;
}
} // namespace

TEST (Project, DefaultProjectWritesOnlyTheSound)
{
    const auto xml = Project().toXml();
    EXPECT_EQ (xml->getTagName(), "KESTROLIN");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* sound = xml->getChildElement (0);
    EXPECT_EQ (sound->getTagName(), "SOUND");
    // Only the two gains are written: input routing is left out while no first channel is set, and
    // empty slots and unset playback add no elements.
    EXPECT_EQ (sound->getNumAttributes(), 2);
    EXPECT_EQ (sound->getAttributeName (0), "blend");
    EXPECT_EQ (sound->getAttributeName (1), "out");
    EXPECT_EQ (sound->getNumChildElements(), 0);
}

TEST (Project, FileRoundTripKeepsEverySlotAndTheUnknownPlugin)
{
    test::TempFolder temp;
    // Neither folder exists yet, so writeToFile has to create them.
    const auto file = temp / "nested/folder/Song.kestrolin";
    const auto written = fullProject();
    ASSERT_TRUE (written.writeToFile (file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
    // Exactly one entry means that writing left no temporary file beside the project.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    const auto p = readProjectFile (file);
    ASSERT_TRUE (p.has_value());
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (p->slots[i].hasPlugin, written.slots[i].hasPlugin);
        EXPECT_EQ (p->slots[i].bypass, written.slots[i].bypass);
        EXPECT_EQ (p->slots[i].state, written.slots[i].state);
        // isDuplicateOf compares only what identifies a plug-in, its file and ids. Maker and
        // category are outside that, so they are checked separately below.
        EXPECT_TRUE (p->slots[i].description.isDuplicateOf (written.slots[i].description));
        EXPECT_EQ (p->slots[i].description.createIdentifierString(), written.slots[i].description.createIdentifierString());
    }
    EXPECT_EQ (p->slots[2].description.manufacturerName, "Nobody");
    EXPECT_EQ (p->slots[2].description.category, "Fx|Delay");
    EXPECT_TRUE (p->hasInputFirst);
    EXPECT_EQ (p->inputFirst, 3);
    EXPECT_TRUE (p->inputStereo);
    EXPECT_EQ (p->blend, -0.35f);
    EXPECT_EQ (p->out, 0.9f);
    ASSERT_TRUE (p->hasPlayback);
    EXPECT_EQ (p->playback.file, juce::File ("/music/Song.wav"));
    EXPECT_EQ (p->playback.speed, 0.8);
    EXPECT_EQ (p->playback.click, 0.4f);
    ASSERT_TRUE (p->playback.take.has_value());
    // The take is found beside the project file.
    EXPECT_EQ (p->playback.take->path, (temp / "nested/folder/Song.take.flac").getFullPathName());

    // Rewriting what was read gives the same document.
    const auto again = temp / "again.kestrolin";
    // The take now holds a resolved path and the copy goes to another folder. Equal text therefore
    // also shows that the path is not written, only the file name.
    ASSERT_TRUE (p->writeToFile (again));
    auto original = file.loadFileAsString();
    EXPECT_EQ (again.loadFileAsString(), original);
}

TEST (Project, ReaderRules)
{
    // The root tag matches in either case but only as a whole: a longer name that begins the same
    // is refused.
    EXPECT_TRUE (readText ("<kestrolin/>").has_value());
    EXPECT_FALSE (readText ("<KESTROLINSET/>").has_value());
    EXPECT_FALSE (readText ("<PLAYBACK/>").has_value());

    const auto empty = readText ("<KESTROLIN/>");
    ASSERT_TRUE (empty.has_value());
    EXPECT_EQ (empty->out, 0.75f);
    EXPECT_FALSE (empty->hasPlayback);

    // Slots without an index or with one outside 0 to 3 are skipped, not moved to the nearest
    // slot, so slot 0 stays empty. When an index repeats, the later slot wins. A state is its byte
    // count, a point and characters of 6 bits each: "3.abcd" claims 3 bytes, and 4 characters
    // carry exactly 24 bits.
    const auto slots = readText (R"(<KESTROLIN><sound blend="0.5" out="5" inputStereo="1">
        <SLOT bypass="1"><PLUGIN name="NoIndex"/></SLOT>
        <SLOT index="4"><PLUGIN name="Four"/></SLOT>
        <SLOT index="-1"><PLUGIN name="MinusOne"/></SLOT>
        <SLOT index="99999999999999999999999"><PLUGIN name="Huge"/></SLOT>
        <SLOT index="1" bypass="1"><STATE>3.abcd</STATE></SLOT>
        <SLOT index="2"><PLUGIN name="First"/></SLOT>
        <SLOT index="2" bypass="1"><plugin name="Second"/><STATE> 0. </STATE></SLOT>
        <SLOT index="3"><PLUGIN name="Third"/></SLOT>
        </sound><playback speed="2"/></KESTROLIN>)");
    ASSERT_TRUE (slots.has_value());
    EXPECT_EQ (slots->blend, 0.5f);
    EXPECT_EQ (slots->out, 5.0f);  // out of range stays as read: the engine clamps
    EXPECT_FALSE (slots->hasInputFirst);
    EXPECT_FALSE (slots->slots[0].hasPlugin);
    EXPECT_FALSE (slots->slots[1].hasPlugin);  // state and bypass without a plug-in: still empty
    EXPECT_TRUE (slots->slots[1].bypass);
    EXPECT_EQ (slots->slots[1].state.getSize(), 3u);
    EXPECT_TRUE (slots->slots[2].hasPlugin);
    EXPECT_EQ (slots->slots[2].description.name, "Second");
    EXPECT_TRUE (slots->slots[2].bypass);
    EXPECT_EQ (slots->slots[2].state.getSize(), 0u);
    EXPECT_EQ (slots->slots[3].description.name, "Third");
    EXPECT_TRUE (slots->hasPlayback);
    // Playback inside a project follows the limits of PlaybackSettings, so a speed of 2 becomes
    // 1.5, unlike the out gain above.
    EXPECT_EQ (slots->playback.speed, 1.5);
}

TEST (Project, InputRoutingIsTakenOnlyForAUsableFirstChannel)
{
    struct Case
    {
        const char* attributes;
        bool has;
        int first;
    };
    // A negative first channel means no routing at all, even when inputStereo is present. Large
    // numbers are kept, and one too long for an int stops at its maximum. Text that is no number
    // reads as channel 0 and still counts as set, whereas inputStereo alone sets nothing.
    const Case cases[] = {
        { "inputFirst=\"0\"", true, 0 },
        { "inputFirst=\"40\"", true, 40 },
        { "inputFirst=\"-1\" inputStereo=\"1\"", false, 0 },
        { "inputFirst=\"-99999999999999\"", false, 0 },
        { "inputFirst=\"99999999999999\"", true, std::numeric_limits<int>::max() },
        { "inputFirst=\"x\"", true, 0 },
        { "inputStereo=\"1\"", false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto p = readText (juce::String ("<KESTROLIN><SOUND ") + c.attributes + "/></KESTROLIN>");
        ASSERT_TRUE (p.has_value());
        EXPECT_EQ (p->hasInputFirst, c.has);
        EXPECT_EQ (p->inputFirst, c.first);
    }
}

// Finite gains are kept as read, even 5, but nan and infinity are replaced by the defaults.
TEST (Project, NonFiniteGainsReadAsTheDefaults)
{
    const auto p = readText ("<KESTROLIN><SOUND blend=\"nan\" out=\"inf\"/></KESTROLIN>");
    ASSERT_TRUE (p.has_value());
    EXPECT_EQ (p->blend, 0.0f);
    EXPECT_EQ (p->out, 0.75f);
}

TEST (Project, EmptyStateIsWrittenAsZeroPoint)
{
    Project p;
    p.slots[1].hasPlugin = true;
    p.slots[1].description = unknownEffect();
    const auto xml = p.toXml();
    const auto* state = xml->getChildByName ("SOUND")->getChildByName ("SLOT")->getChildByName ("STATE");
    ASSERT_NE (state, nullptr);
    // A count of zero, the point and no characters: the same form as any other state, so an empty
    // one needs no special case in the file.
    EXPECT_EQ (state->getAllSubText(), "0.");
    const auto back = Project::fromXml (*xml);
    ASSERT_TRUE (back.has_value());
    EXPECT_TRUE (back->slots[1].hasPlugin);
    EXPECT_EQ (back->slots[1].state.getSize(), 0u);
}

TEST (Project, HostileStatesAreNeverAllocated)
{
    // Sizes the characters cannot hold, negative sizes and text without a point give an empty state.
    for (const char* text : { "2000000000.abc", "-5.abcdef", "99999999999999999999.", "abc", ".xyz", "1e9.abc" })
    {
        SCOPED_TRACE (text);
        // The first text claims 2000000000 bytes, but its three characters hold 18 bits, enough
        // for 2 whole bytes. The count has to be checked against the text before memory is set
        // aside for it.
        const auto p = readText (juce::String ("<KESTROLIN><SOUND><SLOT index=\"0\"><PLUGIN name=\"A\"/><STATE>")
                                 + text + "</STATE></SLOT></SOUND></KESTROLIN>");
        ASSERT_TRUE (p.has_value());
        // A bad state costs only the state; the slot keeps its plug-in.
        EXPECT_TRUE (p->slots[0].hasPlugin);
        EXPECT_EQ (p->slots[0].state.getSize(), 0u);
    }
}

TEST (Project, FilesThatAreNotProjectsReadAsNothing)
{
    test::TempFolder temp;
    // Returns the file it wrote, so each case can be passed straight to readProjectFile.
    const auto write = [&] (const char* name, const juce::String& text)
    {
        const auto f = temp / name;
        f.replaceWithText (text);
        return f;
    };
    EXPECT_FALSE (readProjectFile (temp / "missing.kestrolin").has_value());
    EXPECT_FALSE (readProjectFile (temp.get()).has_value());
    EXPECT_FALSE (readProjectFile (write ("empty.kestrolin", "")).has_value());
    EXPECT_FALSE (readProjectFile (write ("text.kestrolin", "just some words")).has_value());
    EXPECT_FALSE (readProjectFile (write ("truncated.kestrolin", "<KESTROLIN version=\"1\"><SOUND blend=\"0")).has_value());
    EXPECT_FALSE (readProjectFile (write ("set.kestrolin", "<KESTROLINSET name=\"x\"/>")).has_value());
    EXPECT_FALSE (readProjectFile (write ("deep.kestrolin", "<KESTROLIN>" + juce::String::repeatedString ("<a>", 200000))).has_value());
    // Unlike the file before it, this one closes all its tags, so it must be refused for its depth
    // alone. The quoted "/>" belongs to an attribute value; a depth count that took it for the end
    // of a tag would see each element closed at once and miss the nesting.
    EXPECT_FALSE (readProjectFile (write ("deep2.kestrolin", "<KESTROLIN>" + juce::String::repeatedString ("<a x='/>'>", 100000)
                                                               + juce::String::repeatedString ("</a>", 100000) + "</KESTROLIN>")).has_value());
    // A bundle of 10 MB in one attribute is still read.
    const auto big = readProjectFile (write ("big.kestrolin", "<KESTROLIN><SOUND blend=\"0.25\"><SLOT index=\"0\"><PLUGIN name=\""
                                                                  + juce::String::repeatedString ("n", 10'000'000) + "\"/></SLOT></SOUND></KESTROLIN>"));
    ASSERT_TRUE (big.has_value());
    EXPECT_EQ (big->blend, 0.25f);
    EXPECT_EQ (big->slots[0].description.name.length(), 10'000'000);
}

TEST (Project, FailedWriteLeavesTheOldFile)
{
    test::TempFolder temp;
    const auto file = temp / "Keep.kestrolin";
    Project old;
    old.blend = 0.5f;
    ASSERT_TRUE (old.writeToFile (file));
    const auto before = file.loadFileAsString();

    // A project much larger than the size limit set below, so the write stops part-way.
    auto big = fullProject();
    big.slots[1].hasPlugin = true;
    big.slots[1].description = unknownEffect();
    // One mebibyte of zeros, against a limit of 4096 bytes.
    big.slots[1].state.setSize (1 << 20, true);

    // The limit applies to a whole process, and a lowered hard limit cannot normally be raised
    // again. Setting it in a child leaves the test process able to write.
    const auto pid = fork();
    ASSERT_GE (pid, 0);
    if (pid == 0)
    {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write call fail with an error that writeToFile can report.
        std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit { 4096, 4096 };
        setrlimit (RLIMIT_FSIZE, &limit);
        // Exit code 0 means that the write failed as expected. _exit leaves at once, without
        // running destructors or exit handlers in the child, which shares the temporary folder
        // with the parent.
        _exit (big.writeToFile (file) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    // A child ended by a signal has no exit code, so this has to hold before the code is read.
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0) << "the write reported success";
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "a partial file was left";

    // A target that cannot be replaced (a folder in its place) fails the same way and stays.
    const auto blocked = temp / "Blocked.kestrolin";
    ASSERT_TRUE (blocked.createDirectory());
    // A file inside keeps the folder from being replaced as if it were empty.
    blocked.getChildFile ("inside.txt").replaceWithText ("x");
    EXPECT_FALSE (old.writeToFile (blocked));
    EXPECT_TRUE (blocked.getChildFile ("inside.txt").existsAsFile());
    // The kept project and the blocking folder are the two entries; a third would be a leftover of
    // the failed write.
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
} // namespace ks
