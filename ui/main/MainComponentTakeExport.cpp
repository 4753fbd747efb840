#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"
#include "platform/UserFolders.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
// The plug-ins of one export still being created; the job starts when the last one has arrived.
// Touched on the message thread only.
struct MainComponent::ExportCollect
{
    std::shared_ptr<TakeRenderJob> job;
    juce::File file;
    int pending = 0;
    juce::StringArray failed;
};

std::unique_ptr<juce::FileChooser> makeExportTakeChooser (const juce::File& initialFile)
{
    // The desktop's own dialog where zenity or kdialog is installed, the framework's otherwise.
    return std::make_unique<juce::FileChooser> ("Export take", initialFile, "*.wav", true);
}

//======================================================================================================
void MainComponent::chooseTakeExportFile (int kind, bool wholeSong)
{
    settings->setValue ("takeExport", kind);
    settings->setValue ("takeExportWhole", wholeSong);

    if (engine.player.getSong() == nullptr)
        return;

    fileChooser.reset();
    fileChooser = makeExportTakeChooser (getTakeExportInitialFile (kind));
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [this, kind, wholeSong, weak = std::weak_ptr<bool> (alive)] (const juce::FileChooser& chooser) {
                                  if (weak.lock() != nullptr)
                                      exportTakeToChosenFile (chooser.getResult(), kind, wholeSong);
                              });
}

juce::File MainComponent::getTakeExportInitialFile (int kind) const
{
    const auto song = engine.player.getSong();
    const auto lastFolder = settings->getValue ("takeExportDir");
    juce::File folder;
    if (juce::File::isAbsolutePath (lastFolder) && juce::File (lastFolder).isDirectory())
        folder = juce::File (lastFolder);
    else
        folder = Platform::musicFolder();

    const auto name = getTakeExportFileName (song != nullptr ? song->file.getFileNameWithoutExtension() : juce::String(),
                                             (TakeExport) kind);
    return (folder == juce::File() ? juce::File::getCurrentWorkingDirectory() : folder).getChildFile (name);
}

void MainComponent::exportTakeToChosenFile (const juce::File& chosen, int kind, bool wholeSong)
{
    if (chosen == juce::File())
        return;  // cancelled: the save dialog stays

    const auto file = chosen.withFileExtension ("wav");
    const auto go = [this, file, kind, wholeSong]
    {
        settings->setValue ("takeExportDir", file.getParentDirectory().getFullPathName());
        closeOverlay();
        exportTake ((TakeExport) kind, file, wholeSong);
    };

    // The chooser asked about the name it was given; a file that only the added extension hits was not
    // asked about yet.
    if (file != chosen && file.existsAsFile())
    {
        auto dialog = std::make_unique<MessageDialog> ("REPLACE THE FILE?", file.getFileName() + " exists already.",
                                                       juce::StringArray { "CANCEL", "REPLACE" });
        dialog->onResult = [this, go, weak = std::weak_ptr<bool> (alive)] (int button) {
            if (weak.lock() == nullptr)
                return;
            if (button == 1)
                go();
            else
                postCloseOverlay();
        };
        showInOverlay (std::move (dialog), { 250, 200, 420, 160 }, true, false);
        return;
    }
    go();
}

//======================================================================================================
void MainComponent::exportTake (TakeExport kind, const juce::File& file, bool wholeSong)
{
    const auto song = engine.player.getSong();
    const auto ranges = engine.take.getRecordedRanges();
    if (song == nullptr || ranges.empty() || exportRunning)
        return;

    exportRunning = true;
    exportError = {};
    waveform.setBusyText ("EXPORTING TAKE" + kEllipsis);
    Log::write ("Exporting take (" + juce::String ((int) kind) + "): " + file.getFullPathName());

    const double rate = song->sampleRate;
    const auto songLength = (int64_t) song->audio.getNumSamples();
    int64_t start = ranges.front().first, end = juce::jmin (ranges.back().second, songLength);
    if (kind == TakeExport::takeAndPlayback && wholeSong)
    {
        start = 0;
        end = songLength;
    }

    auto job = std::make_shared<TakeRenderJob>();
    job->kind = kind;
    job->sampleRate = rate;
    // The worker copies the audio: the recorder leaves a shared buffer to the export (a new take goes
    // elsewhere), and the song never changes. While a pass records into the buffer, the take is copied
    // as it is now.
    job->takeSource = engine.take.shareBuffer();
    job->takeFrom = start;
    job->takeTo = end;
    if (job->takeSource == nullptr)
        job->takeAudio = engine.take.copyRange (start, end);
    job->startSeconds = (double) start / rate;
    job->grid = engine.player.getBeatGrid();
    if (kind == TakeExport::takeAndPlayback)
    {
        const auto blend = engine.blend.load();
        job->takeGain = blendInstrumentGain (blend);
        job->songGain = blendSongGain (blend);
        job->songSource = song;
        job->songFrom = juce::jmin (start, songLength);
        job->songTo = juce::jmin (songLength, end + (int64_t) std::floor (rate));
    }

    if (kind == TakeExport::dry)
    {
        startTakeExportJob (job, file);
        return;
    }

    // The running slots, each with the state it has now.
    std::vector<ExportEntry> entries;
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        auto& slot = engine.chain.getSlot (i);
        if (slot.instance == nullptr || slot.bypassed.load())
            continue;
        const bool failedBefore = slot.failed.load();
        ExportEntry entry { i, slot.description, engine.chain.getSlotState (i), false };
        // The live plug-in failed to give its settings: a copy would not sound like it.
        entry.unusable = ! failedBefore && slot.failed.load();
        entries.push_back (std::move (entry));
    }

    job->chain = std::make_unique<PluginChain>();
    job->chain->setPlayHead (&job->playHead);
    job->chain->setStereoInput (engine.chain.isStereoInput());

    if (entries.empty())
    {
        job->chain.reset();
        startTakeExportJob (job, file);
        return;
    }

    auto collect = std::make_shared<ExportCollect>();
    collect->job = job;
    collect->file = file;
    collect->pending = (int) entries.size();

    for (const auto& entry : entries)
    {
        if (entry.unusable)
        {
            collectExportPlugin (collect, entry, nullptr);
            continue;
        }
        if (auto builtin = createBuiltinPlugin (entry.description))
        {
            collectExportPlugin (collect, entry, std::move (builtin));
            continue;
        }
        pluginFormatManager.createPluginInstanceAsync (
            entry.description, rate, 512,
            [this, weak = std::weak_ptr<bool> (alive), collect, entry] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                                        const juce::String&) mutable {
                if (weak.lock() == nullptr)
                    return;  // the instance goes with this callback
                collectExportPlugin (collect, entry, std::move (instance));
            });
    }
}

void MainComponent::collectExportPlugin (std::shared_ptr<ExportCollect> collect, const ExportEntry& entry,
                                         std::unique_ptr<juce::AudioProcessor> instance)
{
    auto& job = *collect->job;
    if (instance != nullptr && job.chain != nullptr)
    {
        job.chain->setSlotPlugin (entry.slot, std::move (instance), entry.description, entry.state);
        // The guard caught the copy refusing its settings.
        if (job.chain->getSlot (entry.slot).failed.load())
            collect->failed.add (entry.description.name);
    }
    else
    {
        collect->failed.add (entry.description.name);
    }

    if (--collect->pending > 0)
        return;

    if (collect->failed.isEmpty() && job.chain != nullptr)
    {
        prepareTakeRenderJob (job);
        for (int i = 0; i < PluginChain::numSlots; ++i)
        {
            const auto& slot = job.chain->getSlot (i);
            if (slot.instance != nullptr && slot.failed.load())
                collect->failed.addIfNotAlreadyThere (slot.description.name);
        }
    }

    if (! collect->failed.isEmpty())
    {
        // Instances made so far go here, on the message thread.
        job.chain.reset();
        finishExportWithError ("Couldn't load " + collect->failed.joinIntoString (", ") + " for the export.");
        return;
    }
    startTakeExportJob (collect->job, collect->file);
}

void MainComponent::finishExportWithError (const juce::String& error)
{
    exportRunning = false;
    waveform.setBusyText ({});
    exportError = error;
    Log::write (error);
    showMessage ("CAN'T EXPORT THE TAKE", error);
    if (onTakeExported)
        onTakeExported (false, 0.0);
}

void MainComponent::startTakeExportJob (std::shared_ptr<TakeRenderJob> job, const juce::File& file)
{
    takeExportPool.addJob ([this, weak = std::weak_ptr<bool> (alive), job, file] { runTakeExportJob (weak, job, file); });
}

void MainComponent::runTakeExportJob (std::weak_ptr<bool> weak, std::shared_ptr<TakeRenderJob> job, juce::File file)
{
    fillTakeRenderAudio (*job);
    const auto result = renderTake (*job);

    // A copied plug-in that threw or went non-finite rendered something other than the take.
    juce::String failure;
    if (job->chain != nullptr)
        for (int i = 0; i < PluginChain::numSlots && failure.isEmpty(); ++i)
        {
            const auto& slot = job->chain->getSlot (i);
            if (slot.instance != nullptr && (slot.failed.load() || slot.nonFinite.load()))
                failure = slot.description.name + " failed while rendering the export.";
        }

    const bool ok = failure.isEmpty() && writeTakeWav (file, result, job->sampleRate);
    const double seconds = result.getNumSamples() / job->sampleRate;
    juce::MessageManager::callAsync ([this, weak, job, file, ok, seconds, failure] {
        // The copied plug-ins are destroyed on the message thread, also when the screen is gone.
        job->chain.reset();
        if (weak.lock() != nullptr)
            takeExportFinished (job, file, ok, seconds, failure);
    });
}

void MainComponent::takeExportFinished (std::shared_ptr<TakeRenderJob> job, const juce::File& file, bool ok,
                                        double seconds, const juce::String& failure)
{
    job->chain.reset();
    exportRunning = false;
    waveform.setBusyText ({});
    exportError = ok ? juce::String() : failure.isNotEmpty() ? failure : "Kestrolin couldn't write " + file.getFullPathName();
    Log::write (ok ? "Take exported (" + juce::String (seconds, 1) + " s)" : exportError);

    if (ok)
        showMessage ("TAKE EXPORTED", file.getFileName() + kDotSeparator + formatMinutesSeconds (seconds) + "\n"
                                          + file.getParentDirectory().getFullPathName());
    else
        showMessage ("CAN'T EXPORT THE TAKE", exportError);

    if (onTakeExported)
        onTakeExported (ok, seconds);
}
} // namespace ks
