/*
 * Stores the plug-in picker's memory as one XML text and keeps its recent and crash lists short
 * and free of duplicates. Reading and writing both go through forEachList, so a list and its
 * attribute name are paired in a single place. Crash records are single lines of identifier, tab
 * and day; addCrash writes them and getCrashTime takes them apart, so the two must agree on that
 * form.
 */
#include "hosting/PickerState.h"
#include "platform/SafeXml.h"

#include <juce_data_structures/juce_data_structures.h>

namespace ks
{
namespace
{
// The five lists with their attribute names, in the stored order.
template <typename State, typename Fn>
void forEachList (State& s, Fn&& fn)
{
    // These strings are the stored attribute names; changing one makes the existing entries of
    // that list unreadable.
    fn ("favorites", s.favorites);
    fn ("recent", s.recent);
    fn ("hidden", s.hidden);
    fn ("open", s.open);
    fn ("crashes", s.crashes);
}

juce::StringArray readLines (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    // Runs backwards so that a removal does not shift lines still to be checked.
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].trim().isEmpty())
            lines.remove (i);
    return lines;
}

juce::String identifierPart (const juce::String& record)
{
    return record.upToFirstOccurrenceOf ("\t", false, false);
}

// Digits only: the day must not depend on the process's locale, which a hosted plug-in may change.
juce::String dayText (juce::Time t)
{
    return juce::String (t.getYear()).paddedLeft ('0', 4) + "-" + juce::String (t.getMonth() + 1).paddedLeft ('0', 2)
         + "-" + juce::String (t.getDayOfMonth()).paddedLeft ('0', 2);
}
} // namespace

PickerState PickerState::fromXml (const juce::String& text)
{
    PickerState s;
    const auto xml = SafeXml::parseText (text); // kept in the settings file, which may be damaged
    if (xml == nullptr)
        return s;
    const auto tree = juce::ValueTree::fromXml (*xml);
    // A missing attribute gives an empty text and so an empty list.
    forEachList (s, [&] (const char* name, juce::StringArray& list) { list = readLines (tree.getProperty (name).toString()); });
    return s;
}

juce::String PickerState::toXml() const
{
    juce::ValueTree tree ("PICKER");
    // One entry per line, so an entry must not contain a line break, or it would come back as two.
    forEachList (*this, [&] (const char* name, const juce::StringArray& list)
                 { tree.setProperty (name, list.joinIntoString ("\n"), nullptr); });
    return tree.toXmlString();
}

void PickerState::addRecent (const juce::String& identifier)
{
    // Removed before it is inserted, so a plug-in used again moves up instead of appearing twice.
    recent.removeString (identifier);
    recent.insert (0, identifier);
    while (recent.size() > maxRecent)
        recent.remove (recent.size() - 1);
}

void PickerState::addCrash (const juce::String& identifier, juce::Time when)
{
    // The day is ignored in the comparison, which leaves one record per plug-in.
    for (int i = crashes.size(); --i >= 0;)
        if (identifierPart (crashes[i]) == identifier)
            crashes.remove (i);
    crashes.add (identifier + "\t" + dayText (when));
    // New records go to the end, so the first one is the oldest.
    while (crashes.size() > maxCrashes)
        crashes.remove (0);
}

juce::int64 PickerState::getCrashTime (const juce::String& identifier) const
{
    for (const auto& record : crashes)
    {
        if (identifierPart (record) != identifier)
            continue;
        const auto date = record.fromFirstOccurrenceOf ("\t", false, false);
        juce::StringArray parts;
        parts.addTokens (date, "-", "");
        // A malformed day is skipped and the search goes on; with no usable record the result is
        // 0.
        if (parts.size() != 3)
            continue;
        // Months count from 0 in juce::Time, hence the -1 that undoes the +1 of dayText.
        const juce::Time noon (parts[0].getIntValue(), parts[1].getIntValue() - 1, parts[2].getIntValue(), 12, 0, 0, 0, true);
        return noon.toMilliseconds();
    }
    return 0;
}
} // namespace ks
