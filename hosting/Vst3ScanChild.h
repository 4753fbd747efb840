#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// The body of scan mode: scans one VST3 bundle, writes the result file and ends the process.
[[noreturn]] void runVst3ScanChild (const juce::String& bundlePath, const juce::String& resultPath);
} // namespace ks
