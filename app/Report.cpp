#include "app/Report.h"

#include "app/Log.h"
#include "app/Version.h"
#include "platform/SystemInfo.h"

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
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

// Written whole through a temporary file beside the target; false (and the target untouched) when any
// byte could not be written.
bool writeWhole (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writeBody)
{
    const auto temp = target.getSiblingFile (target.getFileName() + ".part");
    temp.deleteFile();
    {
        juce::FileOutputStream out (temp);
        if (! out.openedOk() || ! writeBody (out))
        {
            temp.deleteFile();
            return false;
        }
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

juce::String joinedLoadingNames()
{
    return Log::lastRun().loadingNames.joinIntoString (", ");
}
} // namespace

juce::String readTail (const juce::File& file, juce::int64 maxBytes)
{
    if (file == juce::File() || ! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    const auto size = in.getTotalLength();
    if (size <= maxBytes)
        return in.readEntireStreamAsString();

    in.setPosition (size - maxBytes);
    juce::MemoryBlock block;
    in.readIntoMemoryBlock (block, (::ssize_t) maxBytes);
    const auto* data = static_cast<const char*> (block.getData());
    const auto* end = data + block.getSize();
    const auto* firstBreak = std::find (data, end, '\n');
    const auto* from = firstBreak == end ? end : firstBreak + 1;
    return "(" + juce::String (size - maxBytes) + " bytes before this are left out)\n"
         + juce::String::fromUTF8 (from, (int) (end - from));
}

void addSection (juce::String& text, const juce::String& title, const juce::String& body)
{
    text << "\n==================== " << title << " ====================\n" << body;
    if (! body.endsWithChar ('\n'))
        text << "\n";
}

bool isNewer (const juce::File& a, const juce::File& b)
{
    return a.getLastModificationTime().toMilliseconds() > b.getLastModificationTime().toMilliseconds();
}

juce::File attachDump (const juce::File& report, bool crash, juce::int64 lastRunStartMs)
{
    const auto dump = report.getSiblingFile (dumpName);
    if (! crash || ! dump.existsAsFile())
        return report;
    // A dump of an older crash than the last run's is not that run's.
    if (lastRunStartMs != 0 && dump.getLastModificationTime().toMilliseconds() < lastRunStartMs - 60000)
        return report;

    const auto zip = report.withFileExtension ("zip");
    juce::ZipFile::Builder builder;
    builder.addFile (report, 9, report.getFileName());
    builder.addFile (dump, 9, dumpName);
    if (writeWhole (zip, [&builder] (juce::OutputStream& out) { return builder.writeToStream (out, nullptr); }))
        return zip;
    return report;
}

void removeOldReports()
{
    auto reports = Log::folder().findChildFiles (juce::File::findFiles, false, "Kestrolin-Report-*");
    std::stable_sort (reports.begin(), reports.end(), [] (const juce::File& a, const juce::File& b) { return isNewer (a, b); });
    for (int i = 5; i < reports.size(); ++i)
        reports.getReference (i).deleteFile();
}

juce::File write (bool crash)
{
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
            body << "While loading " << joinedLoadingNames() << "\n";
        if (last.crashedInName.isNotEmpty())
            body << "Crash in plugin " << last.crashedInName << "\n";
    }
    body << "Please attach the report: " << fileToSend.getFileName() << "\n";
    body << "(" << Platform::fileManagerName() << " shows it: " << fileToSend.getParentDirectory().getFullPathName() << ")\n";
    return body;
}

juce::String escape (const juce::String& text)
{
    juce::String out;
    const auto* p = text.toRawUTF8();
    for (; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || juce::String (",$_-.*!'").containsChar ((juce::juce_wchar) c))
            out += (char) c;
        else
            out << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
    }
    return out;
}

juce::URL mailtoUrl (bool crash, const juce::File& fileToSend)
{
    return juce::URL::createWithoutParsing ("mailto:" + supportAddress() + "?subject=" + escape (mailSubject (crash))
                                            + "&body=" + escape (mailBody (crash, fileToSend)));
}
} // namespace Report
} // namespace ks
