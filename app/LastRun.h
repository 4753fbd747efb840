#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// What the log found at start about the previous run. Every field but previousLog stays empty, false or 0
// unless endedUnexpectedly is set.
struct LastRun
{
    bool endedUnexpectedly = false;  // "running" was still there: the last run did not reach its orderly end
    bool crashDetailsLogged = false; // the previous log holds the crash handler's section
    juce::StringArray loadingIds;    // identifier strings of the plug-ins that were loading
    juce::StringArray loadingNames;  // their labels, parallel to loadingIds
    juce::String crashedInId;        // the plug-in the last crash was blamed on
    juce::String crashedInName;
    juce::File previousLog;          // "Kestrolin-previous.log" in the log folder
    juce::int64 startTimeMs = 0;     // creation time of the old "running" marker; 0 when unreadable
};
} // namespace ks
