/*
 * Builds two one-line texts for logs and reports, one about the computer and one about the running
 * executable. The raw facts come from uname, files under /etc and /proc, CPUID and the
 * environment; the functions of Platform::detail take them as arguments and bring each into its
 * fixed form, and systemDescription joins the results in a set order. A fact that cannot be had
 * becomes a fallback word or an empty part, so neither text reports an error. No state is kept
 * between calls.
 */
#include "platform/SystemInfo.h"
#include "platform/LoadedModules.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
 #include <cpuid.h>
#endif

namespace ks
{
namespace
{
const char* architectureName()
{
   #if defined(__x86_64__)
    return "x64";
   #elif defined(__aarch64__)
    return "arm64";
   #else
    return "unknown";
   #endif
}

juce::String processorBrand()
{
   #if defined(__x86_64__) || defined(__i386__)
    // The brand text needs the extended leaves up to 0x80000004, so the highest supported leaf is
    // asked for first; a processor without them gives an empty text.
    if (__get_cpuid_max (0x80000000u, nullptr) >= 0x80000004u)
    {
        // Three leaves of four 4-byte registers give 48 bytes; the 49th stays zero and ends the
        // text even when the brand fills all the others.
        char brand[49] = {};
        for (unsigned int leaf = 0; leaf < 3; ++leaf)
        {
            unsigned int regs[4] = {};
            __get_cpuid (0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
            std::memcpy (brand + leaf * 16, regs, 16);
        }
        return juce::String::fromUTF8 (brand).trim();
    }
    return {};
   #else
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/cpuinfo").loadFileAsString()))
        if (line.startsWith ("model name"))
            return line.fromFirstOccurrenceOf (":", false, false).trim();
    return {};
   #endif
}

juce::String userLocaleName()
{
    // The order is the one the C library uses for messages: LC_ALL overrides LC_MESSAGES, which
    // overrides LANG. A variable set to an empty text counts as unset.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && value[0] != 0)
            return juce::String::fromUTF8 (value);
    return {};
}
} // namespace

namespace Platform::detail
{
juce::String osNameFromOsRelease (const juce::String& osReleaseText)
{
    for (const auto& line : juce::StringArray::fromLines (osReleaseText))
    {
        if (! line.startsWith ("PRETTY_NAME="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        // Quotes go only as a matching pair, and the length test keeps a lone quote character from
        // being taken for both ends.
        if (value.length() >= 2 && (value.startsWithChar ('"') || value.startsWithChar ('\''))
            && value.getLastCharacter() == value[0])
            value = value.substring (1, value.length() - 1);

        // An empty name does not end the search; a later PRETTY_NAME line may still give one.
        if (value.isNotEmpty())
            return value;
    }
    return "Unknown OS";
}

juce::String kernelPart (const juce::String& kernelRelease)
{
    // "6.1.0-18-amd64" gives "6.1".
    const auto numbers = juce::StringArray::fromTokens (kernelRelease.initialSectionContainingOnly ("0123456789."), ".", "");
    // Indexing an empty StringArray gives an empty string, so a release that does not start with a
    // number ends as "Linux (Desktop)".
    juce::String version = numbers.size() >= 2 ? numbers[0] + "." + numbers[1] : numbers[0];
    return "Linux" + (version.isNotEmpty() ? " " + version : juce::String()) + " (Desktop)";
}

juce::String memoryPart (int totalMebibytes)
{
    // Whole gigabytes, rounded down after adding one, so that a total one mebibyte short still
    // counts as full: 16383 gives 16, while 15900 gives 15.
    return juce::String ((totalMebibytes + 1) / 1024) + " GB";
}

juce::String localePart (const juce::String& localeName)
{
    // "de_AT.UTF-8@euro" gives "de-AT"; "C", "POSIX" and names without a part give "en" and "US".
    const auto base = localeName.upToFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf ("@", false, false);
    auto language = base.upToFirstOccurrenceOf ("_", false, false).toLowerCase();
    auto country = base.containsChar ('_') ? base.fromFirstOccurrenceOf ("_", false, false).toUpperCase() : juce::String();

    const auto letters = "abcdefghijklmnopqrstuvwxyz";
    // Language and country are checked apart, so one can fall back while the other stays: "de"
    // gives "de-US" and "es_419" gives "es-US".
    if (language.length() < 2 || language.length() > 3 || ! language.containsOnly (letters))
        language = "en";
    if (country.length() != 2 || ! country.toLowerCase().containsOnly (letters))
        country = "US";

    return language + "-" + country;
}

juce::String joinDescription (const juce::StringArray& parts)
{
    // The separator is a middle dot in UTF-8, hence fromUTF8 and not the plain constructor, which
    // expects ASCII.
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

juce::uint32 buildStamp (const char* compilerDate, const char* compilerTime)
{
    // __DATE__ is "Mmm dd yyyy" (day space-padded), __TIME__ "hh:mm:ss"; the stamp is the build's local
    // time as seconds since 1970.
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const auto date = juce::String (compilerDate);
    std::tm t {};
    for (int m = 0; m < 12; ++m)
        if (date.startsWith (months[m]))
            t.tm_mon = m;
    // With "Jan  5 2024", characters 4 and 5 are " 5", trimmed to 5, and the text from 7 on is
    // 2024, stored as 124 because tm counts years from 1900.
    t.tm_mday = date.substring (4, 6).trim().getIntValue();
    t.tm_year = date.substring (7).getIntValue() - 1900;
    const auto time = juce::StringArray::fromTokens (compilerTime, ":", "");
    t.tm_hour = time[0].getIntValue();
    t.tm_min = time[1].getIntValue();
    t.tm_sec = time[2].getIntValue();
    // A negative value lets mktime work out whether daylight saving time applied; 0 would shift
    // summer builds by an hour where it does.
    t.tm_isdst = -1;
    const auto seconds = std::mktime (&t);
    // mktime returns -1 on failure, which becomes 0 here instead of wrapping to 0xffffffff.
    return seconds < 0 ? 0u : (juce::uint32) seconds;
}
} // namespace Platform::detail

juce::String systemDescription()
{
    using namespace Platform::detail;

    utsname names {};
    // When uname fails the release stays empty, and kernelPart leaves the version out.
    const juce::String release = ::uname (&names) == 0 ? juce::String::fromUTF8 (names.release) : juce::String();

    return joinDescription ({ osNameFromOsRelease (juce::File ("/etc/os-release").loadFileAsString()),
                              kernelPart (release),
                              processorBrand(),
                              architectureName(),
                              memoryPart (juce::SystemStats::getMemorySizeInMegabytes()),
                              localePart (userLocaleName()) });
}

juce::String binaryDescription()
{
    // The date and time are those of this source file's own compilation, so the stamp moves only
    // when it is compiled again. Only the stamp is padded and upper-cased: 1700000000 becomes
    // "6553F100", while the load base keeps its lower-case digits.
    return juce::String ("Binary ") + architectureName() + " "
         + juce::String::toHexString ((juce::int64) Platform::detail::buildStamp (__DATE__, __TIME__)).paddedLeft ('0', 8).toUpperCase()
         + " loaded at 0x" + juce::String::toHexString ((juce::int64) Platform::executableLoadBase());
}

namespace Platform
{
// The ks:: prefix is needed: without it the name would find this very function, which would call
// itself without end.
juce::String binaryDescription()      { return ks::binaryDescription(); }
juce::String fileManagerName()        { return "File Manager"; }
juce::String systemCrashReportTitle() { return "Linux crash report"; }
juce::String systemCrashReportText()  { return "(none on Linux; the crash details are in the log above)"; }
} // namespace Platform
} // namespace ks
