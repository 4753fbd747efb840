#pragma once

#include "platform/SongFormats.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace ks
{
// Reads every song file that the framework's own readers do not take (MP3, M4A/AAC, CAF, Opus, ...)
// through FFmpeg's libraries. Gapless: encoder delay and padding are not part of the audio. Reading only.
// Only the listed containers are opened, never a playlist, and nothing besides the file itself; a stream
// that names more than 64 channels is refused; a read stops when its thread or pool job is asked to exit.
// When decoding ends before the counted length, the reader lowers lengthInSamples to what it decoded.
// While one lives on a thread, FFmpeg reads on that thread stop once the flag is set.
class ScopedReadCancel
{
public:
    explicit ScopedReadCancel (const std::atomic<bool>* flag) noexcept;
    ~ScopedReadCancel();
    ScopedReadCancel (const ScopedReadCancel&) = delete;
    ScopedReadCancel& operator= (const ScopedReadCancel&) = delete;

private:
    const std::atomic<bool>* previous;
};

class FfmpegAudioFormat : public juce::AudioFormat
{
public:
    FfmpegAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace ks
