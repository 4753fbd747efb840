#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// What the plug-in picker remembers between runs. Plug-ins are named by their identifier strings
// (juce::PluginDescription::createIdentifierString); lists are compared case-sensitively. Kept as the
// settings value "pluginList". Message thread only.
struct PickerState
{
    juce::StringArray favorites; // order of insertion
    juce::StringArray recent;    // newest first, at most 5
    juce::StringArray hidden;    // order of insertion
    juce::StringArray open;      // keys of the expanded groups: maker, "Unknown" or "#hidden"
    juce::StringArray crashes;   // identifier, tab, local day "YYYY-MM-DD"; oldest first, at most 50

    static constexpr int maxRecent = 5;
    static constexpr int maxCrashes = 50;

    // The stored text; an empty state when it does not parse. Lines that are empty or blank are dropped,
    // nothing else is trimmed, and the element's name does not matter.
    static PickerState fromXml (const juce::String& text);

    // The element PICKER with all five lists as attributes, one entry a line.
    juce::String toXml() const;

    // Moves the identifier to the front of `recent`, keeping at most five entries.
    void addRecent (const juce::String& identifier);

    // Replaces the plug-in's crash record by one for the day of `when` (local time), appended at the end;
    // the oldest records go beyond 50.
    void addCrash (const juce::String& identifier, juce::Time when);

    // Local noon of the day the plug-in last crashed, in ms since 1970; 0 when it never did.
    juce::int64 getCrashTime (const juce::String& identifier) const;
};
} // namespace ks
