/*
 * Offers the player a problem report and carries out the answer. offerProblemReport() words the
 * question, adding what the last run was doing after a crash, and shows it as a dialog; the chosen
 * button comes back through a posted call to handleReportChoice(), which writes the report and
 * shows its folder, with a mail on request. Plug-in names gathered by noteNotLoaded() must arrive
 * before the offer, which empties the list.
 */
#include "ui/flows/ReportFlow.h"

#include "app/Log.h"
#include "app/Report.h"
#include "platform/OpenExternally.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
ReportFlow::ReportFlow (Host h) : host (std::move (h)) {}

ReportFlow::~ReportFlow() = default;

void ReportFlow::noteNotLoaded (const juce::String& pluginName)
{
    // A plug-in held back in several slots is named once in the report text.
    notLoadedPlugins.addIfNotAlreadyThere (pluginName);
}

void ReportFlow::offerProblemReport (bool crash)
{
    juce::String text;
    if (crash)
    {
        const auto& last = Log::lastRun();
        text << "Kestrolin quit unexpectedly last time";
        if (! last.loadingNames.isEmpty())
            text << " while loading " << last.loadingNames.joinIntoString (", ");
        text << ".";
        if (last.crashedInName.isNotEmpty())
        {
            // The name is stored as "Maker: Plugin". The maker is the part before the first colon,
            // the plug-in name the part after the first colon and space.
            const auto maker = last.crashedInName.upToFirstOccurrenceOf (":", false, false);
            const auto name = last.crashedInName.fromFirstOccurrenceOf (": ", false, false);
            text << " The crash happened in the plugin " << name << " (" << maker << "), not in Kestrolin.";
        }
        if (! notLoadedPlugins.isEmpty())
            text << " " << notLoadedPlugins.joinIntoString (", ") << " was not loaded again (click its name to retry).";
        text << "\n\n";
    }
    text << "Send a report to " << Report::supportAddress()
         << "? It contains the log: versions, audio device, plugin and song names. No audio.";

    Log::write (crash ? "Offering crash report" : "Problem report dialog");
    auto dialog = std::make_unique<MessageDialog> (crash ? "KESTROLIN QUIT UNEXPECTEDLY" : "SEND PROBLEM REPORT", text,
                                                   juce::StringArray { "NOT NOW", "SHOW FILE", "SEND EMAIL" });
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive), crash] (int choice) {
        // Posted rather than called directly, so that closing the dialog happens after its own
        // callback has returned.
        juce::MessageManager::callAsync ([this, weak, crash, choice] {
            if (weak.lock() != nullptr)
                handleReportChoice (crash, choice);
        });
    };
    host.showDialog (std::move (dialog), { 230, 130, 460, crash ? 230 : 200 });
    notLoadedPlugins.clear();
}

void ReportFlow::handleReportChoice (bool crash, int choice)
{
    host.closeDialog();
    if (choice == 0)
    {
        Log::write ("Report: not now");
        return;
    }

    const auto file = Report::write (crash);
    // An empty file means the report could not be written, so there is nothing to show or mail.
    if (file == juce::File())
    {
        host.showMessage ("CAN'T WRITE THE REPORT",
                     juce::String (juce::CharPointer_UTF8 ("Kestrolin couldn\xe2\x80\x99t write the report into "))
                         + Log::folder().getFullPathName() + ".");
        return;
    }
    if (choice == 2)
        Log::write ("Sending report by mail (mailto)");
    // Without a file manager (xdg-open missing, or finding no program for folders) the player is told
    // where the report lies.
    const auto cannotShow = [this, weak = std::weak_ptr<bool> (alive), file] {
        juce::MessageManager::callAsync ([this, weak, file] {
            if (weak.lock() == nullptr)
                return;
            Log::write ("Report: no file manager to show it");
            host.showMessage ("SEND PROBLEM REPORT", "The report couldn't be shown: " + file.getFullPathName());
        });
    };
    // The folder is opened for SEND EMAIL as well as for SHOW FILE, so the player has the report
    // at hand beside the mail.
    const auto folder = file.getParentDirectory();
    // Two ways to fail: the opener cannot be started, which the return value tells at once, or it
    // starts and later ends with a status other than 0.
    if (! Platform::openFile (folder, [cannotShow] (int status) {
            if (status != 0)
                cannotShow();
        }))
        cannotShow();
    if (choice == 2)
        Platform::openUrl (Report::mailtoUrl (crash, file));
}
} // namespace ks
