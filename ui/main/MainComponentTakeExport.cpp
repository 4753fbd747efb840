#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "audio/BuiltinPlugins.h"

namespace ks
{
namespace
{
// The plug-ins of one export still being created; the job starts when the last one has arrived.
struct ExportLoad
{
    std::shared_ptr<TakeRenderJob> job;
    juce::File file;
    int waiting = 0;
    juce::StringArray failed;
};
} // namespace

void MainComponent::exportTake (TakeExport kind, const juce::File& file, bool wholeSong)
{
    const auto song = engine.player.getSong();
    const auto ranges = engine.take.getRecordedRanges();
    if (song == nullptr || ranges.empty() || exportRunning)
        return;

    const double rate = song->sampleRate;
    const auto songLength = (int64_t) song->audio.getNumSamples();
    int64_t start = ranges.front().first, end = ranges.back().second;
    if (kind == TakeExport::takeAndPlayback && wholeSong)
    {
        start = 0;
        end = songLength;
    }

    auto job = std::make_shared<TakeRenderJob>();
    job->kind = kind;
    job->sampleRate = rate;
    job->takeAudio = engine.take.copyRange (start, end);
    job->startSeconds = (double) start / rate;
    job->grid = engine.player.getBeatGrid();
    if (kind == TakeExport::takeAndPlayback)
    {
        const auto blend = engine.blend.load();
        job->takeGain = blendInstrumentGain (blend);
        job->songGain = blendSongGain (blend);
        const auto songEnd = juce::jmin (songLength, end + (int64_t) std::llround (rate));
        const auto count = (int) juce::jmax<int64_t> (0, songEnd - start);
        job->songAudio.setSize (song->audio.getNumChannels(), count);
        for (int ch = 0; ch < song->audio.getNumChannels(); ++ch)
            job->songAudio.copyFrom (ch, 0, song->audio, ch, (int) juce::jmin (start, songLength), count);
    }

    Log::write ("Exporting take (" + juce::String ((int) kind) + "): " + file.getFullPathName());
    exportRunning = true;
    exportError = {};

    auto load = std::make_shared<ExportLoad>();
    load->job = job;
    load->file = file;

    auto finishLoad = [this, load]
    {
        if (--load->waiting > 0)
            return;
        if (! load->failed.isEmpty())
        {
            // Instances made so far go here, on the message thread.
            load->job->chain.reset();
            exportRunning = false;
            showMessage ("CAN'T EXPORT THE TAKE", "Couldn't load " + load->failed.joinIntoString (", ") + " for the export.");
            if (onTakeExported)
                onTakeExported (false, 0.0);
            return;
        }
        if (load->job->chain != nullptr)
            prepareTakeRenderJob (*load->job);
        startTakeRender (load->job, load->file);
    };

    std::vector<int> qualifying;
    if (kind != TakeExport::dry)
        for (int i = 0; i < 4; ++i)
        {
            const auto& s = engine.chain.getSlot (i);
            if (s.instance != nullptr && ! s.bypassed.load())
                qualifying.push_back (i);
        }

    load->waiting = 1 + (int) qualifying.size();
    if (! qualifying.empty())
    {
        job->chain = std::make_unique<PluginChain>();
        job->chain->setStereoInput (engine.chain.isStereoInput());
    }

    for (const auto i : qualifying)
    {
        const auto description = engine.chain.getSlot (i).description;
        const auto state = engine.chain.getSlotState (i);
        if (auto builtin = createBuiltinPlugin (description))
        {
            job->chain->setSlotPlugin (i, std::move (builtin), description, state);
            --load->waiting;
            continue;
        }
        pluginFormatManager.createPluginInstanceAsync (
            description, rate, 512,
            [weak = std::weak_ptr<bool> (alive), load, finishLoad, i, description, state] (
                std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&) mutable {
                if (weak.expired())
                    return;
                if (instance == nullptr)
                    load->failed.add (description.name);
                else if (load->job->chain != nullptr)
                    load->job->chain->setSlotPlugin (i, std::move (instance), description, state);
                finishLoad();
            });
    }
    finishLoad();
}

void MainComponent::startTakeRender (std::shared_ptr<TakeRenderJob> job, const juce::File& file)
{
    takeExportPool.addJob ([this, weak = std::weak_ptr<bool> (alive), job, file] {
        const auto result = renderTake (*job);
        const bool ok = writeTakeWav (file, result, job->sampleRate);
        const double seconds = result.getNumSamples() / job->sampleRate;
        juce::MessageManager::callAsync ([this, weak, ok, seconds, job] {
            if (weak.expired())
                return;
            exportRunning = false;
            if (onTakeExported)
                onTakeExported (ok, seconds);
        });
    });
}
} // namespace ks
