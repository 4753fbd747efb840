// The guarded parse that every XML read goes through: nesting that would overflow the framework's recursive
// parser is refused, also where the parser's own rules (a DOCTYPE skipped by counting brackets, an entity
// read up to any later ';', a closing tag ended at its first '>') would hide it from a simpler walk.
#include "platform/SafeXml.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <random>
#include <sys/stat.h>
#include <vector>

namespace
{
juce::String repeat (const juce::String& s, int n)
{
    // Built as one std::string: appending to a juce::String measures it again each time.
    std::string out;
    const auto piece = s.toStdString();
    for (int i = 0; i < n; ++i)
        out += piece;
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

// Nesting depth of a parsed tree, without recursion.
int depthOf (const juce::XmlElement& root)
{
    int deepest = 0;
    std::vector<std::pair<const juce::XmlElement*, int>> stack { { &root, 1 } };
    while (! stack.empty())
    {
        const auto [e, d] = stack.back();
        stack.pop_back();
        deepest = std::max (deepest, d);
        for (auto* child : e->getChildIterator())
            stack.emplace_back (child, d + 1);
    }
    return deepest;
}
} // namespace

TEST (SafeXml, RefusesWhatWouldNestTooDeepOrIsNotWhole)
{
    const auto deep = repeat ("<a>", 200000);
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "plain deep nesting", "<r>" + deep },
        { "deep nesting, closed", "<r>" + deep + repeat ("</a>", 200000) + "</r>" },
        { "one level too deep", repeat ("<a>", ks::SafeXml::maxDepth + 1) + repeat ("</a>", ks::SafeXml::maxDepth + 1) },
        { "tags inside a DOCTYPE", "<!DOCTYPE x [" + deep + "]><r/>" },
        { "a DOCTYPE before deep nesting", "<!DOCTYPE r><r>" + deep + "</r>" },
        { "an entity from the DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"<a>\">]><r>&e;</r>" },
        { "a quote in a closing tag", "<r><x></x '>" + deep + "'></r>" },
        { "a broken escape that eats the closing quote", "<r b=\"&#x\"'\">" + deep + "'></r>" },
        { "a broken decimal escape", "<r b=\"&#1\"'\">" + deep + "'></r>" },
        { "an unknown entity read up to a later ';'", "<r b=\"&e\"'\">" + deep + "';\"></r>" },
        { "an unquoted value ends the element", "<r><a b=c \">" + deep + "\"></a></r>" },
        { "a comment inside a tag", "<r><a <!-- \" --> >" + deep + "\"></a></r>" },
        { "a comment between '<' and the name", "<r><<!-- \" -->a>" + deep + "</r>" },
        { "a processing instruction before text, on which the parser loops", "<r><?x?>text</r>" },
        { "cut short", "<r><a>text</a>" },
        { "empty", "" },
        { "blanks only", "  \n " },
        { "not XML", "just some text" },
        { "text before the element", "x<r/>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::SafeXml::parseText (c.text), nullptr) << c.what;
}

TEST (SafeXml, ReadsPlainFilesAsTheFrameworkDoes)
{
    const juce::String cases[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"windowPos\" val=\"10,20\"/>\r\n</PROPERTIES>\r\n",
        "<r/>",
        "<!-- lead --><?pi x?><r a='1' b = \"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;\"><![CDATA[<not a tag>]]>text &amp; more<c/></r>",
        "<r>" + repeat ("<a>", ks::SafeXml::maxDepth - 1) + repeat ("</a>", ks::SafeXml::maxDepth - 1) + "</r>",
        "<r><a>x</a></r> trailing text the parser never reads <",
        "<r\n  a=\"1\"\n  b=\"2\"><BEATS>0.5 1 1.5</BEATS></r>",
        "<KNOWNPLUGINS><PLUGIN name=\"A &#8211; B\" file=\"/usr/lib/vst3/a.vst3\"/></KNOWNPLUGINS>",
        "<r a=\"&#233;t&#xe9;&#128512;&#x10FFFF;&#55296;&#10;&#0;&#99999999;\" b='&#233;&amp;'><!-- &#233; --><![CDATA[&#233;]]>&#233;</r>",
    };
    for (const auto& text : cases)
    {
        const auto ours = ks::SafeXml::parseText (text);
        const auto theirs = juce::parseXML (text);
        ASSERT_NE (ours, nullptr) << text;
        ASSERT_NE (theirs, nullptr) << text;
        EXPECT_EQ (ours->toString(), theirs->toString());
    }
}

TEST (SafeXml, FilesAndBinaryStatesGoThroughTheSameGuard)
{
    const auto file = juce::File::createTempFile (".xml");
    file.replaceWithText ("<r>" + repeat ("<a>", 100000));
    EXPECT_EQ (ks::SafeXml::parseFile (file), nullptr);
    file.replaceWithText ("<r><a/></r>");
    EXPECT_NE (ks::SafeXml::parseFile (file), nullptr);
    file.deleteFile();
    EXPECT_EQ (ks::SafeXml::parseFile (file), nullptr);
    // A FIFO in its place is not read: opening it would wait for a writer for ever.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (ks::SafeXml::parseFile (file), nullptr);
    file.deleteFile();

    juce::XmlElement state ("STATE");
    state.setAttribute ("v", 1.5);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    const auto back = ks::SafeXml::parseBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isEquivalentTo (&state, false));
    EXPECT_EQ (ks::SafeXml::parseBinary (block.getData(), 8), nullptr);
    EXPECT_EQ (ks::SafeXml::parseBinary (nullptr, 100), nullptr);
    EXPECT_EQ (ks::SafeXml::parseBinary ("garbage of some length", 20), nullptr);
}

// The framework's writer gives each character beyond ASCII as a reference, and its parser copies an
// attribute value anew for each one: a long name took minutes to read.
TEST (SafeXml, LongValuesAreReadInOnePassOrRefused)
{
    const auto letter = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"));
    juce::XmlElement state ("STATE");
    state.setAttribute ("name", repeat (letter, 1500000));
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    ASSERT_NE (std::string (static_cast<const char*> (block.getData()), block.getSize()).find ("&#233;"), std::string::npos);
    const auto back = ks::SafeXml::parseBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->getStringAttribute ("name") == state.getStringAttribute ("name"));

    // References the parser must resolve itself, many in one long value, are refused.
    for (const auto* entity : { "&#10;", "&amp;", "&#1;" })
        EXPECT_EQ (ks::SafeXml::parseText ("<r a=\"" + repeat (juce::String ("xxxx") + entity, 1000000) + "\"/>"), nullptr) << entity;
    // A thousand in a short value, far more than a keys text holds, are read.
    EXPECT_NE (ks::SafeXml::parseText ("<r a=\"" + repeat ("32:0:Space&#10;", 1000) + "\"/>"), nullptr);
}

TEST (SafeXml, BytesThatAreNotUtf8AreRefused)
{
    for (const std::string bytes : { "\xac", "\xc3", "\xf0\x9f", "\xed\xa0\x80", "\xc0\xae", "\xf8\x88\x80\x80\x80", "\xff" })
    {
        const std::string text = "<STATE order=\"0,1" + bytes + "\" name=\"x\"/>";
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size() + 1);
        out.write (text.data(), text.size());
        out.writeByte (0);
        EXPECT_EQ (ks::SafeXml::parseBinary (out.getData(), (int) out.getDataSize()), nullptr);
        EXPECT_EQ (ks::SafeXml::parseText (juce::String::fromUTF8 (text.data(), (int) text.size())), nullptr);
    }
}

TEST (SafeXml, NothingAcceptedNestsDeeperThanTheLimit)
{
    // Seeded mutations built from the pieces that make the parser and a simple walk disagree; each insert
    // of nesting is 100 levels, shallow enough for the framework to parse when the guard lets it through.
    const juce::String pieces[] = {
        repeat ("<a>", 100), repeat ("</a>", 100), "\"", "'", "&#x", "&#1", "&e", ";", "<!--", "-->", "<?", "?>",
        "<![CDATA[", "]]>", "<!DOCTYPE x [", "]>", "=", " b=", "</x '>", "/>", "<", ">", "&amp;", " ",
    };
    const juce::String seed = "<?xml version=\"1.0\"?><r a=\"1\"><b c='2'>text</b><d/><e f=\"x\">more</e></r>";
    std::mt19937 random (7);
    int accepted = 0;
    for (int i = 0; i < 4000; ++i)
    {
        auto text = seed;
        const int edits = 1 + (int) (random() % 5);
        for (int e = 0; e < edits; ++e)
        {
            const auto at = (int) (random() % (unsigned) (text.length() + 1));
            if (random() % 4 == 0)
                text = text.substring (0, at) + text.substring (at + 1 + (int) (random() % 6));
            else
                text = text.substring (0, at) + pieces[random() % std::size (pieces)] + text.substring (at);
        }
        if (const auto xml = ks::SafeXml::parseText (text))
        {
            ++accepted;
            ASSERT_LE (depthOf (*xml), ks::SafeXml::maxDepth) << text;
        }
    }
    EXPECT_GT (accepted, 200);
}
