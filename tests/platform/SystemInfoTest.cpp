/*
 * Checks the pieces of text that describe the machine and the running binary. The small parsing
 * functions get fixed strings and numbers, so their results hold on any machine. The full
 * descriptions are built from the machine that runs the test, so only their shape is checked: part
 * count, prefixes, suffixes and lengths. A last test covers the rule that tells a laptop's own
 * analog device from other audio devices.
 */
#include <gtest/gtest.h>

#include "platform/SystemInfo.h"

using namespace ks::Platform::detail;

TEST (SystemInfo, OperatingSystemFromOsRelease)
{
    EXPECT_EQ (osNameFromOsRelease ("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
               "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ (osNameFromOsRelease ("PRETTY_NAME='Arch Linux'\n"), "Arch Linux");
    EXPECT_EQ (osNameFromOsRelease ("PRETTY_NAME=Plain\n"), "Plain");
    EXPECT_EQ (osNameFromOsRelease ("NAME=x\n"), "Unknown OS");
    EXPECT_EQ (osNameFromOsRelease (""), "Unknown OS");
}

TEST (SystemInfo, KernelMemoryAndLocaleParts)
{
    // Only the first two number groups are kept, so "6.1.0-18-amd64" and "5.15.133+" both lose the
    // patch level and the suffix. An empty release leaves out the number but keeps the words
    // around it.
    EXPECT_EQ (kernelPart ("6.1.0-18-amd64"), "Linux 6.1 (Desktop)");
    EXPECT_EQ (kernelPart ("5.15.133+"), "Linux 5.15 (Desktop)");
    EXPECT_EQ (kernelPart (""), "Linux (Desktop)");

    EXPECT_EQ (memoryPart (16384), "16 GB");
    // Gigabytes are cut, not rounded: 16264 / 1024 is about 15.9 and still gives 15.
    EXPECT_EQ (memoryPart (16264), "15 GB");
    EXPECT_EQ (memoryPart (16383), "16 GB");  // the framework's count rounds down; +1 evens it out

    struct Case { const char* locale; const char* part; };
    // The encoding after '.' and the modifier after '@' are dropped and '_' becomes '-'. A
    // language without a region gets US, and "C", "POSIX" or nothing at all becomes en-US, with or
    // without an encoding.
    for (const auto& c : { Case { "de_AT.UTF-8", "de-AT" }, Case { "en_GB.utf8", "en-GB" }, Case { "sr_RS@latin", "sr-RS" },
                           Case { "C", "en-US" }, Case { "POSIX", "en-US" }, Case { "", "en-US" }, Case { "fr", "fr-US" },
                           Case { "C.UTF-8", "en-US" } })
        EXPECT_EQ (localePart (c.locale), c.part) << c.locale;
}

TEST (SystemInfo, DescriptionsHaveTheirShapes)
{
    const auto parts = juce::StringArray::fromTokens (ks::systemDescription(), juce::String::fromUTF8 ("\xc2\xb7"), "");
    ASSERT_EQ (parts.size(), 6) << ks::systemDescription();
    EXPECT_TRUE (parts[1].trim().startsWith ("Linux "));
    EXPECT_TRUE (parts[1].trim().endsWith (" (Desktop)"));
    EXPECT_EQ (parts[3].trim(), "x64");
    EXPECT_TRUE (parts[4].trim().endsWith (" GB"));
    // Two letters of language, a hyphen and two letters of region, as in "de-AT".
    EXPECT_EQ (parts[5].trim().length(), 5);

    // Two separators in a row stay when a part is empty.
    EXPECT_EQ (joinDescription ({ "a", "", "b" }), juce::String::fromUTF8 ("a \xc2\xb7  \xc2\xb7 b"));

    const auto binary = ks::binaryDescription();
    EXPECT_TRUE (binary.startsWith ("Binary x64 ")) << binary;
    const auto stamp = binary.fromFirstOccurrenceOf ("Binary x64 ", false, false).upToFirstOccurrenceOf (" ", false, false);
    EXPECT_EQ (stamp.length(), 8);
    EXPECT_TRUE (stamp.containsOnly ("0123456789ABCDEF"));
    EXPECT_TRUE (binary.contains (" loaded at 0x"));
    EXPECT_EQ (ks::Platform::binaryDescription(), binary);
    EXPECT_EQ (ks::Platform::fileManagerName(), "File Manager");
}

TEST (SystemInfo, BuildStampReadsTheCompilerDate)
{
    const auto stamp = buildStamp ("Nov  3 2026", "14:05:09");
    // juce::Time counts milliseconds; the stamp is widened before the multiplication so that the
    // product cannot overflow 32 bits.
    const auto time = juce::Time ((juce::int64) stamp * 1000);
    EXPECT_EQ (time.getYear(), 2026);
    // juce::Time counts months from 0, so November is 10.
    EXPECT_EQ (time.getMonth(), 10);
    EXPECT_EQ (time.getDayOfMonth(), 3);
    EXPECT_EQ (time.getHours(), 14);
    EXPECT_EQ (time.getMinutes(), 5);
    EXPECT_EQ (time.getSeconds(), 9);
}

#include "platform/BuiltInAudioEndpoint.h"

TEST (BuiltInAudioEndpoint, OnlyTheAnalogDeviceOfALaptopsOwnChip)
{
    using ks::Platform::detail::isBuiltInAnalogDevice;
    struct Case { const char* driver; const char* pcm; int chassis; bool builtIn; };
    // Driver, device name and chassis must all fit: the pair that passes with chassis 10 fails
    // with 3, and HDMI or digital outputs fail on the same chip.
    for (const auto& c : { Case { "HDA-Intel", "ALC3246 Analog", 10, true }, Case { "sof-hda-dsp", "HDA Analog (*)", 9, true },
                           Case { "HDA-Intel", "ALC3246 Analog", 3, false },   // a desktop's jacks
                           Case { "HDA-Intel", "HDMI 0", 10, false }, Case { "USB-Audio", "USB Audio", 10, false },
                           Case { "HDA-Intel", "Speakers Digital", 10, false } })
        EXPECT_EQ (isBuiltInAnalogDevice (c.driver, c.pcm, c.chassis), c.builtIn) << c.driver << " " << c.pcm << " " << c.chassis;

    EXPECT_FALSE (ks::Platform::isBuiltInAudioEndpoint ("", true));
    EXPECT_FALSE (ks::Platform::isBuiltInAudioEndpoint ("system", false));  // the JACK device
}
