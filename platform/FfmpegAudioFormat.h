#pragma once

#include "platform/SongFormats.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace ks
{
// Reads every song file that the framework's own readers do not take (MP3, M4A/AAC, CAF, Opus, ...)
// through FFmpeg's libraries. Gapless: encoder delay and padding are not part of the audio. Reading only.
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
