/*
 * Opens damaged or unusable settings files and checks what is left of them. One test has JUCE
 * write valid XML, inserts stray bytes into one value and expects just that value to be lost. The
 * other puts something that is no settings file at the path and expects empty settings. Both look
 * for the original under the name ending in .damaged.
 */
#include "app/SettingsFile.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace
{
juce::PropertiesFile::Options xmlOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    return o;
}

std::string settingsText (std::initializer_list<std::pair<const char*, const char*>> values)
{
    juce::TemporaryFile temp;
    {
        juce::PropertiesFile file (temp.getFile(), xmlOptions());
        for (const auto& [key, value] : values)
            file.setValue (key, value);
        // Saved explicitly, so the values are on disk before the text is read back below.
        file.saveIfNeeded();
    }
    return temp.getFile().loadFileAsString().toStdString();
}

// Reads raw bytes, because loading the file as a string would decode it and could alter the
// invalid bytes under comparison.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}
} // namespace

// A stray byte in a stored text crashed every start (SIGSEGV in "windowPos", SIGABRT in "keys"): the
// damaged value takes its default, the others stay, and the file as it was is set aside.
TEST (SettingsFile, AValueThatIsNotUtf8IsDroppedAndTheFileSetAside)
{
    const auto seed = settingsText ({ { "scale", "1.5" }, { "windowPos", "-20,40" }, { "keys", "2\n32:0:Space\n80:0:P" } });
    struct Case { const char* key; const char* marker; const char* bytes; };
    // The bytes break UTF-8 in different ways: a continuation byte without a lead byte, lead bytes
    // followed by plain text, and an encoded surrogate.
    const Case cases[] = {
        { "windowPos", "-20,", "\xac" },
        { "keys", "32:0:", "\xac" },
        { "keys", "Space", "\xf0" },
        { "windowPos", "-20,", "\xc3" },
        { "keys", "32:0:", "\xed\xa0\x80" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key + std::string (" ") + c.bytes);
        ks::test::TempFolder folder;
        const auto file = folder / "Kestrolin.settings";
        auto text = seed;
        // Inserts the bytes directly after the marker, inside the value: "-20,40" gets its stray
        // byte between the comma and the 40.
        text.insert (text.find (c.marker) + std::strlen (c.marker), c.bytes);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));

        const auto settings = ks::openSettingsFile (file, xmlOptions());
        EXPECT_FALSE (settings->containsKey (c.key));
        EXPECT_EQ (settings->getValue ("scale"), "1.5");
        for (const auto* other : { "windowPos", "keys" })
        {
            if (std::strcmp (other, c.key) != 0)
                EXPECT_TRUE (settings->containsKey (other)) << other;
        }
        EXPECT_EQ (bytesOf (folder / "Kestrolin.settings.damaged"), text);
    }
}

// A pipe, a folder or a file far too large for settings is set aside at once; a pipe blocked the start.
TEST (SettingsFile, WhatIsNotAPlainSettingsFileIsSetAsideWithoutReading)
{
    for (const auto* what : { "fifo", "folder", "huge" })
    {
        SCOPED_TRACE (what);
        ks::test::TempFolder folder;
        const auto file = folder / "Kestrolin.settings";
        if (juce::String (what) == "fifo")
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else if (juce::String (what) == "folder")
            ASSERT_TRUE (file.createDirectory());
        else
        {
            std::string text = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"keys\" val=\"";
            // Each round adds 10 characters, about 10 MB in all. The XML stays well formed, so its
            // size is the reason to refuse it.
            for (int i = 0; i < 1000000; ++i)
                text += "2:0:x&#10;";
            text += "\"/></PROPERTIES>";
            ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        }

        const auto settings = ks::openSettingsFile (file, xmlOptions());
        EXPECT_FALSE (settings->containsKey ("keys"));
        EXPECT_TRUE ((folder / "Kestrolin.settings.damaged").exists());
        // The path must be free again, so the original has been moved away and not copied.
        EXPECT_FALSE (file.exists());
    }
}
