#include "audio/Loudness.h"
#include "audio/Resampler.h"
#include "audio/Song.h"

#include <cmath>
#include <limits>
#include <new>

namespace ks
{
namespace
{
bool cancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

std::shared_ptr<Song> readSong (const juce::File& file, juce::AudioFormatManager& formats, double targetRate,
                                juce::String& error, const std::atomic<bool>* cancel)
{
    const auto name = file.getFileName();
    const auto cantRead = [&] {
        error = "Can't read " + name;
        return std::shared_ptr<Song>();
    };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return cantRead();

    const auto rate = (reader->sampleRate > 0 && std::isfinite (reader->sampleRate)) ? reader->sampleRate : 44100.0;
    const auto maxLength = (juce::int64) (rate * 60.0 * 30.0);
    const auto length = reader->lengthInSamples < 0 ? (juce::int64) 0 : std::min (reader->lengthInSamples, maxLength);
    const auto channels = reader->numChannels < 1 ? 1 : (reader->numChannels > 2 ? 2 : (int) reader->numChannels);

    if (length < 16)
    {
        error = name + " is empty";
        return {};
    }

    const auto resampling = targetRate > 0 && std::isfinite (targetRate) && std::abs (rate - targetRate) >= 0.5;
    // Read straight into the resampler's padded layout, so that no second copy of the source is made.
    const auto margin = resampling ? (int64_t) resamplerMargin (length, rate, targetRate) : (int64_t) 0;
    if (length + 2 * margin > std::numeric_limits<int>::max()
        || (resampling && resampledLength (length, rate, targetRate) > std::numeric_limits<int>::max()))
        return cantRead(); // a rate no real file has (the 30-minute cut cannot bound the buffer)

    const auto n = (int) length;
    juce::AudioBuffer<float> storage (channels, (int) (length + 2 * margin));
    float* pointers[2] = {};
    for (int c = 0; c < channels; ++c)
    {
        auto* data = storage.getWritePointer (c);
        std::fill (data, data + margin, 0.0f);
        std::fill (data + margin + n, data + margin + n + margin, 0.0f);
        pointers[c] = data + margin;
    }
    juce::AudioBuffer<float> source (pointers, channels, n);

    // In blocks, so that a superseded load stops within one block.
    constexpr int block = 1 << 18;
    for (int done = 0; done < n; done += block)
    {
        if (cancelled (cancel))
            return {};
        if (! reader->read (&source, done, std::min (block, n - done), done, true, channels == 2))
            return cantRead();
    }
    reader.reset();

    double peak = -120.0;
    const auto loudness = measureLoudness (source, rate, &peak);
    const auto gainDb = computeNormalisationGain (loudness, peak, -23.0);
    source.applyGain ((float) std::pow (10.0, gainDb / 20.0));

    if (cancelled (cancel))
        return {};

    std::shared_ptr<Song> song;
    if (resampling)
    {
        juce::AudioBuffer<float> audio;
        if (! resamplePadded (pointers, channels, n, rate, targetRate, audio))
        {
            error = "Can't resample " + name;
            return {};
        }
        storage.setSize (0, 0);
        song = makeSong (std::move (audio), targetRate, file, rate);
    }
    else
    {
        song = makeSong (std::move (storage), rate, file, rate);
    }
    song->loudness = loudness;
    song->gainDb = gainDb;
    return song;
}
} // namespace

std::shared_ptr<Song> loadSong (const juce::File& file, juce::AudioFormatManager& formats, double targetRate,
                                juce::String& error, const std::atomic<bool>* cancel)
{
    // A whole song is held in memory: a very long file at a high rate may not fit.
    try
    {
        return readSong (file, formats, targetRate, error, cancel);
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to load " + file.getFileName();
        return {};
    }
}
} // namespace ks
