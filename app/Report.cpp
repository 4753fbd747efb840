/*
 * Turns the logs, system details and facts kept about the last run into a text file, and prepares
 * the mail that goes with it. Control starts in write, which gathers the text with readTail and
 * addSection, stores it through writeWhole, lets attachDump bundle it with a crash dump and then
 * prunes older files. The file it returns is meant for mailtoUrl, which names that file in the
 * mail body and escapes subject and body for the link. Log::lastRun supplies the facts about the
 * last run to both halves, so report and mail agree.
 */
#include "app/Report.h"

#include "app/Log.h"
#include "app/Version.h"
#include "platform/SafeFile.h"
#include "platform/SystemInfo.h"
#include "platform/TextBytes.h"

#include <cstring>

namespace ks
{
juce::String formatDateTime (juce::int64 millisecondsSince1970)
{
    return juce::Time (millisecondsSince1970).formatted ("%Y-%m-%d %H:%M:%S");
}

namespace Report
{
namespace
{
const juce::String dumpName = "Kestrolin-crash.dmp";

juce::String withCrLf (const juce::String& text)
{
    // Existing CR LF pairs are first reduced to LF; otherwise "a\r\nb" would come out with two
    // carriage returns.
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// Written whole through a temporary file beside the target; false (and the target untouched) when any
// byte could not be written.
bool writeWhole (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeBody)
{
    const auto temp = target.getSiblingFile (target.getFileName() + ".part");
    // The framework's output stream appends to an existing file, so a leftover ".part" would end
    // up in front of the new content.
    temp.deleteFile();
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! writeBody (out))
        {
            temp.deleteFile();
            return false;
        }
        // Buffered bytes reach the disk here, so a full disk shows in the status before the target
        // is replaced. The enclosing block then closes the stream ahead of the move.
        out.flush();
        if (out.getStatus().failed())
        {
            temp.deleteFile();
            return false;
        }
    }
    if (! temp.moveFileTo (target))
    {
        temp.deleteFile();
        return false;
    }
    return true;
}

// A mail link goes to the mail program as one argument, which Linux limits to 131,071 bytes: what the
// last run left behind is cut to a few lines' worth (the report holds all of it).
juce::String mailText (const juce::String& text)
{
    // At 4 bytes a character and 3 link characters for each escaped byte, 1000 characters take at
    // most 12,000 bytes. The two texts mailBody may add therefore stay far below the limit.
    constexpr int maxCharacters = 1000;
    const auto cut = Platform::firstCharacters (text, maxCharacters);
    return cut.length() < text.length() ? cut + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) : cut;
}

juce::String joinedLoadingNames()
{
    return Log::lastRun().loadingNames.joinIntoString (", ");
}
} // namespace

juce::String readTail (const juce::File& file, juce::int64 maxBytes)
{
    // Only a regular file: a pipe in the log folder would block the report.
    juce::int64 size = 0;
    // A negative limit is raised to 0, because the cast to size_t would turn it into a huge one.
    const auto block = Platform::readRegularFileTail (file, (size_t) juce::jmax<juce::int64> (0, maxBytes), size);
    if (! block)
        return {};
    const auto* data = static_cast<const char*> (block->getData());
    const auto* end = data + block->getSize();
    if (size <= maxBytes)
        return juce::String::createStringFromData (data, (int) block->getSize());

    // The cut may fall inside a character: the text starts at the next line, and bytes that are not
    // UTF-8 are shown as such.
    const auto* firstBreak = std::find (data, end, '\n');
    // A tail without any line break leaves nothing but the note below. For a log of 500,000 bytes
    // read with a limit of 409,600, the note says 90,400 bytes.
    const auto* from = firstBreak == end ? end : firstBreak + 1;
    return "(" + juce::String (size - (juce::int64) block->getSize()) + " bytes before this are left out)\n"
         + Platform::repairedUtf8 (from, (size_t) (end - from));
}

void addSection (juce::String& text, const juce::String& title, const juce::String& body)
{
    // The title brings its own leading line break and the body is made to end with one, so one
    // blank line separates sections even after an empty body.
    text << "\n==================== " << title << " ====================\n" << body;
    if (! body.endsWithChar ('\n'))
        text << "\n";
}

bool isNewer (const juce::File& a, const juce::File& b)
{
    // Equal times give false both ways round, as the sort in removeOldReports requires of its
    // comparison.
    return a.getLastModificationTime().toMilliseconds() > b.getLastModificationTime().toMilliseconds();
}

// Falls back to the plain report whenever there is no fitting dump or the zip cannot be written,
// so the caller has a file to send either way.
juce::File attachDump (const juce::File& report, bool crash, juce::int64 lastRunStartMs)
{
    // The dump is looked for in the report's own folder. One written up to 60 seconds before the
    // recorded start still counts, and a start time of 0 means unknown and skips the age test.
    const auto dump = report.getSiblingFile (dumpName);
    if (! crash || ! Platform::isRegularFile (dump))
        return report;
    // A dump of an older crash than the last run's is not that run's.
    if (lastRunStartMs != 0 && dump.getLastModificationTime().toMilliseconds() < lastRunStartMs - 60000)
        return report;

    const auto zip = report.withFileExtension ("zip");
    juce::ZipFile::Builder builder;
    // The builder reads both files from disk when it writes the zip, so the report must be
    // complete before this point.
    builder.addFile (report, 9, report.getFileName());
    builder.addFile (dump, 9, dumpName);
    if (writeWhole (zip, [&builder] (juce::OutputStream& out) { return builder.writeToStream (out, nullptr); }))
        return zip;
    return report;
}

void removeOldReports()
{
    // The pattern matches text files and zips alike, and each counts by itself: three zipped crash
    // reports are six files, of which the oldest goes.
    auto reports = Log::folder().findChildFiles (juce::File::findFiles, false, "Kestrolin-Report-*");
    std::stable_sort (reports.begin(), reports.end(), [] (const juce::File& a, const juce::File& b) { return isNewer (a, b); });
    for (int i = 5; i < reports.size(); ++i)
        reports.getReference (i).deleteFile();
}

juce::File write (bool crash)
{
    // Taken once, so that the "Created" line and the file name carry the same second.
    const auto now = juce::Time::getCurrentTime();
    const auto& last = Log::lastRun();

    juce::String text;
    text << "KESTROLIN " << (crash ? "CRASH REPORT" : "PROBLEM REPORT") << "\n";
    text << "Created " << now.formatted ("%Y-%m-%d %H:%M:%S") << " with Kestrolin " << kApplicationVersion << "\n";
    text << systemDescription() << "\n";

    if (crash)
    {
        text << "The last run ended unexpectedly";
        if (last.startTimeMs != 0)
            text << " (started " << formatDateTime (last.startTimeMs) << ")";
        if (! last.loadingNames.isEmpty())
            text << " while loading " << joinedLoadingNames();
        text << ".\n";
        if (last.crashedInName.isNotEmpty())
            text << "The crash happened in the plugin " << last.crashedInName << ".\n";
        if (! last.crashDetailsLogged)
            text << "No crash details in the log (maybe it hung and was force quit).\n";
        addSection (text, "Log of the run that ended unexpectedly", readTail (last.previousLog, 409600));
        addSection (text, Platform::systemCrashReportTitle(), Platform::systemCrashReportText());
    }
    else
    {
        addSection (text, "Log of this run", readTail (Log::folder().getChildFile ("Kestrolin.log"), 409600));
        if (last.previousLog.existsAsFile())
            addSection (text, "Log of the run before", readTail (last.previousLog, 204800));
    }

    const auto report = Log::folder().getChildFile ("Kestrolin-Report-" + now.formatted ("%Y-%m-%d-%H%M%S") + ".txt");
    const auto bytes = withCrLf (text);
    if (! writeWhole (report, [&bytes] (juce::OutputStream& out) {
            return out.write (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8());
        }))
        return {};

    // The order matters: the zip needs the finished report, pruning has to see the new files as
    // the newest, and the log line comes last, so it is not part of the report it announces.
    const auto toSend = attachDump (report, crash, last.startTimeMs);
    removeOldReports();
    Log::write ("Report written: " + toSend.getFileName());
    return toSend;
}

juce::String mailSubject (bool crash)
{
    return juce::String ("Kestrolin ") + kApplicationVersion + (crash ? " crash report" : " problem report");
}

juce::String mailBody (bool crash, const juce::File& fileToSend)
{
    const auto& last = Log::lastRun();
    juce::String body;
    body << "Hello Velkaron support,\n\n";
    body << (crash ? "Kestrolin quit unexpectedly. What were you doing just before?"
                   : "What happened, and what were you doing just before?")
         << "\n\n\n\n---\n";
    body << "Kestrolin " << kApplicationVersion << "\n" << systemDescription() << "\n";
    if (crash)
    {
        if (! last.loadingNames.isEmpty())
            body << "While loading " << mailText (joinedLoadingNames()) << "\n";
        if (last.crashedInName.isNotEmpty())
            body << "Crash in plugin " << mailText (last.crashedInName) << "\n";
    }
    body << "Please attach the report: " << fileToSend.getFileName() << "\n";
    body << "(" << Platform::fileManagerName() << " shows it: " << fileToSend.getParentDirectory().getFullPathName() << ")\n";
    return body;
}

juce::String escape (const juce::String& text)
{
    // Written into one buffer: appending to a text measures it again each time.
    static const char hex[] = "0123456789ABCDEF";
    juce::MemoryOutputStream out;
    // Works on UTF-8 bytes, not characters: "é" becomes "%C3%A9", a space "%20". An "&" in a
    // plug-in's name becomes "%26" and cannot start another field of the link.
    for (const auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // Unsigned, because a byte above 127 would otherwise give a negative index into the hex
        // digits.
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr (",$_-.*!'", c) != nullptr)
            out.writeByte ((char) c);
        else
        {
            const char escaped[] = { '%', hex[c >> 4], hex[c & 15] };
            out.write (escaped, 3);
        }
    }
    return out.toString();
}

juce::URL mailtoUrl (bool crash, const juce::File& fileToSend)
{
    // Taken as it stands: subject and body are already escaped, and parsing would take the query
    // apart again.
    return juce::URL::createWithoutParsing ("mailto:" + supportAddress() + "?subject=" + escape (mailSubject (crash))
                                            + "&body=" + escape (mailBody (crash, fileToSend)));
}
} // namespace Report
} // namespace ks
