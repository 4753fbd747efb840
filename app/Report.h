#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// Local time as "%Y-%m-%d %H:%M:%S".
juce::String formatDateTime (juce::int64 millisecondsSince1970);

// Problem and crash reports: a text file in the log folder with the versions, the system, what the last run
// left behind and the tails of the logs; after a crash zipped with the dump. Nothing is sent: the user
// attaches the file to a mail the mail program prepares.
namespace Report
{
// Writes the report and returns the file to send (the zip when one was made); an empty File when the
// report could not be written, in which case nothing is logged as written.
juce::File write (bool crash);

juce::String readTail (const juce::File& file, juce::int64 maxBytes);
void addSection (juce::String& text, const juce::String& title, const juce::String& body);
juce::File attachDump (const juce::File& report, bool crash, juce::int64 lastRunStartMs);
void removeOldReports();
bool isNewer (const juce::File& a, const juce::File& b);

juce::String mailSubject (bool crash);
juce::String mailBody (bool crash, const juce::File& fileToSend);
juce::URL mailtoUrl (bool crash, const juce::File& fileToSend);
juce::String escape (const juce::String& text);
juce::String supportAddress();
} // namespace Report
} // namespace ks
