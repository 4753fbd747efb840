#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// One line describing the computer, for the log header and the reports, e.g.
// "Debian GNU/Linux 12 (bookworm) · Linux 6.1 (Desktop) · <cpu brand> · x64 · 16 GB · en-US".
juce::String systemDescription();

// One line describing the running executable: "Binary x64 " + build stamp as 8 upper-case hex digits +
// " loaded at 0x" + load base in lower-case hex.
juce::String binaryDescription();

namespace Platform
{
juce::String binaryDescription();
juce::String fileManagerName();
juce::String systemCrashReportTitle();
juce::String systemCrashReportText();

// The pieces of the system description, apart so that each form can be checked on its own.
namespace detail
{
    juce::String osNameFromOsRelease (const juce::String& osReleaseText);
    juce::String kernelPart (const juce::String& kernelRelease);
    juce::String memoryPart (int totalMebibytes);
    juce::String localePart (const juce::String& localeName);
    juce::String joinDescription (const juce::StringArray& parts);
    juce::uint32 buildStamp (const char* compilerDate, const char* compilerTime);
} // namespace detail
} // namespace Platform
} // namespace ks
