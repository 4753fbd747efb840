#pragma once

#include "audio/BeatGrid.h"
#include "audio/PluginChain.h"
#include "audio/Song.h"
#include "audio/TakeBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace ks
{
// What a take export holds.
enum class TakeExport : int
{
    take = 0,             // the take through the plug-in slots
    takeAndPlayback = 1,  // the same, mixed with the song
    dry = 2               // the input as recorded
};

// The play head the export's own plug-ins see: the song time of the sample being rendered, with tempo
// and bars from the song's beat grid.
class TakePlayHead : public juce::AudioPlayHead
{
public:
    ~TakePlayHead() override = default;
    juce::Optional<PositionInfo> getPosition() const override;

    const BeatGrid* grid = nullptr;  // not owned; may be none
    double startSeconds = 0.0;
    double sampleRate = 48000.0;
    int64_t position = 0;            // samples rendered so far
};

// One export, filled on the message thread. The chain copy lives its whole life on the message thread
// except for the offline processing: its plug-ins are created, restored and prepared there
// (prepareTakeRenderJob), renderTake only runs their processBlock on the export worker, and a job
// destroyed anywhere else hands its chain back to the message thread to be destroyed.
struct TakeRenderJob
{
    TakeRenderJob() = default;
    ~TakeRenderJob();

    TakeExport kind = TakeExport::take;
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> takeAudio;  // 1 or 2 channels
    juce::AudioBuffer<float> songAudio;  // kind 1: the song from the take's start, a second longer
    float takeGain = 1.0f;
    float songGain = 0.0f;
    mutable TakePlayHead playHead;       // moved along by the render
    std::unique_ptr<PluginChain> chain;  // none for kind 2, or when no slot qualifies
    std::shared_ptr<const BeatGrid> grid;
    double startSeconds = 0.0;

    // What the worker copies takeAudio and songAudio from (fillTakeRenderAudio), so that a long take is
    // not copied on the message thread: the recorder's buffer as shared at the request, the song, and
    // the spans in samples.
    std::shared_ptr<const TakeBuffer> takeSource;
    int64_t takeFrom = 0, takeTo = 0;
    std::shared_ptr<const Song> songSource;
    int64_t songFrom = 0, songTo = 0;

    // Set from any thread to stop the render within a block; a render on a pool thread also stops when
    // its pool job is asked to exit (as a quit does).
    std::atomic<bool> cancelled { false };
    bool shouldStop() const noexcept;

    JUCE_DECLARE_NON_COPYABLE (TakeRenderJob)
};

// Export worker, before renderTake: copies the take's span out of takeSource and the song's out of
// songSource, then lets both go. Audio given without a source stays as it is.
void fillTakeRenderAudio (TakeRenderJob& job);

// Message thread: points the chain copy at the job's play head and prepares it at the job's rate with
// 512-sample blocks. Call after the copy's plug-ins are installed and its stereo-input flag is set.
void prepareTakeRenderJob (TakeRenderJob& job);

// Export worker: renders the job offline. The output starts with the chain's answer to the take's first
// sample (the chain's latency is taken out), rings out for a second except for a dry export, fades in
// and out, and is kept below -1 dBFS. A cancelled render returns an empty buffer (no channels), which
// writeTakeWav refuses: nothing is written.
juce::AudioBuffer<float> renderTake (const TakeRenderJob& job);

// Writes a 24-bit WAV to a temporary file beside the target and moves it into place only when complete;
// on failure an existing file of that name is left untouched. A job given is asked between blocks and
// ends the write, as a failure, once it should stop.
bool writeTakeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
                   const TakeRenderJob* job = nullptr);

// The default file name of an export: base (or "Kestrolin") + " - Take.wav" etc.
juce::String getTakeExportFileName (const juce::String& baseName, TakeExport kind);
} // namespace ks
