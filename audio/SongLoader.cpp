#include "audio/FlacPieces.h"
#include "audio/Loudness.h"
#include "audio/ParallelRanges.h"
#include "audio/Resampler.h"
#include "audio/Song.h"
#include "platform/FfmpegAudioFormat.h"
#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace ks
{
namespace
{
bool cancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

constexpr double minFileRate = 1000.0, maxFileRate = 768000.0;

// The framework's WAV and AIFF readers map sample i to byte dataStart + i * frameBytes; two one-sample reads
// show both, and so how many samples the file really holds. Compressed readers: no bound here.
juce::int64 lengthTheFileCanHold (juce::AudioFormatReader& reader, juce::int64 fileSize)
{
    constexpr auto unbounded = std::numeric_limits<juce::int64>::max();
    const auto format = reader.getFormatName();
    if ((format != "WAV file" && format != "AIFF file") || reader.input == nullptr || reader.lengthInSamples < 2)
        return unbounded;
    if ((double) reader.lengthInSamples * reader.numChannels * (reader.bitsPerSample / 8) <= (double) fileSize)
        return unbounded; // the header's length fits the file: nothing to check
    float scratch[64] = {};
    float* one[64] = {};
    for (size_t c = 0; c < 64; ++c)
        one[c] = scratch + c;
    const auto channels = (int) std::min<unsigned> (reader.numChannels, 64);
    if (! reader.read (one, channels, 0, 1))
        return unbounded;
    const auto first = reader.input->getPosition();
    if (! reader.read (one, channels, 1, 1))
        return unbounded;
    const auto frameBytes = reader.input->getPosition() - first;
    const auto dataStart = first - frameBytes;
    if (frameBytes <= 0 || dataStart < 0)
        return unbounded;
    return std::max<juce::int64> (0, (reader.input->getTotalLength() - dataStart) / frameBytes);
}

bool isAllZero (float* const* channels, int numChannels, int count)
{
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < count; ++i)
            if (channels[c][i] != 0.0f)
                return false;
    return true;
}

bool sampleIsZero (const juce::AudioBuffer<float>& b, juce::int64 index)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        if (b.getSample (c, (int) index) != 0.0f)
            return false;
    return true;
}

// NaN and infinite samples (a float WAV, a damaged stream) would spread through the resampler and the
// loudness measurement: they become silence as they are decoded.
void replaceNonFinite (float* const* channels, int numChannels, int count)
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = channels[c];
        for (int i = 0; i < count; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, x + i, sizeof bits);
            if ((bits & 0x7f800000u) == 0x7f800000u)
                x[i] = 0.0f;
        }
    }
}

// Pieces for a stream decoded piece by piece, their memory faulted in ahead by a thread of its own, so
// that the decoding thread does not stop at every new page. A few at a time; when the helper is behind,
// or could not start, the decoder makes its own.
class PieceSupply
{
public:
    PieceSupply (int numChannels, int pieceLength) : channels (numChannels), length (pieceLength)
    {
        try
        {
            helper = std::thread ([this] {
                Platform::prepareThread();
                run();
            });
        }
        catch (const std::exception&)
        {
        }
    }

    ~PieceSupply()
    {
        {
            const std::scoped_lock sl (lock);
            ending = true;
        }
        wake.notify_all();
        if (helper.joinable())
            helper.join();
    }

    juce::AudioBuffer<float> next()
    {
        {
            const std::scoped_lock sl (lock);
            if (! ready.empty())
            {
                auto piece = std::move (ready.front());
                ready.pop_front();
                wake.notify_all();
                return piece;
            }
        }
        return juce::AudioBuffer<float> (channels, length);
    }

private:
    static constexpr size_t ahead = 8;

    void run()
    {
        std::unique_lock ul (lock);
        while (! ending)
        {
            if (ready.size() >= ahead)
            {
                wake.wait (ul);
                continue;
            }
            ul.unlock();
            juce::AudioBuffer<float> piece;
            try
            {
                piece.setSize (channels, length);
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::clear (piece.getWritePointer (c), length);
            }
            catch (const std::bad_alloc&)
            {
                return; // the decoder finds out for itself
            }
            ul.lock();
            ready.push_back (std::move (piece));
        }
    }

    const int channels, length;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<juce::AudioBuffer<float>> ready;
    bool ending = false;
    std::thread helper;
};

// Up to the rate: margins around the samples for targetRate (none when it is the file's own), or with
// targetRate 0, for any rate down to an eighth of the file's.
std::shared_ptr<DecodedSong> readSong (const juce::File& file, juce::AudioFormatManager& formats, double targetRate,
                                       juce::String& error, const std::atomic<bool>* cancel,
                                       const std::function<void (std::shared_ptr<const Song>)>& decoded)
{
    const auto name = file.getFileName();
    const auto cantRead = [&] {
        error = "Can't read " + name;
        return std::shared_ptr<DecodedSong>();
    };

    const ScopedReadCancel stopOnCancel (cancel);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return cantRead();

    // Rates no real file has would make the resampler build an enormous filter, or measure nonsense.
    if (! std::isfinite (reader->sampleRate) || (reader->sampleRate > 0 && (reader->sampleRate < minFileRate || reader->sampleRate > maxFileRate)))
        return cantRead();
    const auto rate = reader->sampleRate > 0 ? reader->sampleRate : 44100.0;
    const auto maxLength = (juce::int64) (rate * 60.0 * 30.0);
    const auto channels = reader->numChannels < 1 ? 1 : (reader->numChannels > 2 ? 2 : (int) reader->numChannels);
    // What the header claims, cut to what the file can hold; the length is what is decoded.
    const auto holdable = lengthTheFileCanHold (*reader, file.getSize());
    const auto claimed = std::min ({ std::max<juce::int64> (0, reader->lengthInSamples), maxLength, holdable });
    // A FLAC header claiming more than its file could hold even of silence-like audio: where the file is
    // used up and only the reader's zero padding follows, the song ends.
    const auto endsWhereTheFileDoes = reader->getFormatName() == "FLAC file" && claimed / 16 > file.getSize();

    const auto rateKnown = targetRate > 0 && std::isfinite (targetRate);
    const auto resampling = ! rateKnown || std::abs (rate - targetRate) >= 0.5;
    const auto marginRate = rateKnown ? targetRate : rate / 8.0;
    const auto marginFor = [&] (juce::int64 n) { return resampling ? (juce::int64) resamplerMargin (n, rate, marginRate) : (juce::int64) 0; };

    // Read straight into the resampler's padded layout, so that no second copy of the source is made. The
    // buffer starts at the claimed length (no more than the file can plausibly hold) and grows with what is
    // read, so a header's length never becomes an allocation by itself.
    // Only a length checked against the file (WAV, AIFF, a FLAC whose claim its file can hold) sizes the
    // buffer at once; a compressed stream's length comes from what it says of its packets, so its buffer
    // starts small and grows with what is decoded.
    const auto format = reader->getFormatName();
    const auto lengthIsChecked = format == "WAV file" || format == "AIFF file" || (format == "FLAC file" && ! endsWhereTheFileDoes);
    // An MP3 decodes in pieces at once, straight into its place, when its length is one its file could
    // hold (no MP3 frame gives 64 samples for each of its bytes).
    const auto threads = (int) std::clamp<unsigned> (std::thread::hardware_concurrency(), 1u, 8u);
    const auto mp3InPieces = format == "FFmpeg audio file" && reader->metadataValues[ffmpegCodecKey] == "mp3"
                          && threads > 1 && claimed >= (juce::int64) 1 << 18 && claimed / 64 <= file.getSize();
    // Another stream is decoded into pieces of one block each, laid out once its length is known: a buffer
    // grown as it decodes would be copied and its memory faulted in several times over.
    const auto pieced = ! lengthIsChecked && ! endsWhereTheFileDoes && ! mp3InPieces;
    constexpr int block = 1 << 16;
    std::vector<juce::AudioBuffer<float>> pieces;
    std::optional<PieceSupply> supply;
    if (pieced)
        supply.emplace (channels, block);
    constexpr juce::int64 firstCapacity = 1 << 14;
    const auto reserved = lengthIsChecked || mp3InPieces ? claimed : std::min (claimed, firstCapacity);
    auto front = pieced ? 0 : marginFor (std::max<juce::int64> (reserved, 16));
    juce::int64 capacity = pieced ? 0 : std::min<juce::int64> (reserved, std::numeric_limits<int>::max() - 4 * front - 1);
    juce::AudioBuffer<float> storage (channels, (int) (front + capacity + front));
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (storage.getWritePointer (c), (int) front);

    juce::int64 done = 0;
    // A long FLAC decodes in pieces at once; anything a plain read could see differently (damage, an early
    // end) is read again the ordinary way below.
    if (reader->getFormatName() == "FLAC file" && ! endsWhereTheFileDoes && capacity >= claimed)
        if (const auto pieces = flacPiecesFor (claimed); pieces > 1)
        {
            float* at[2] = {};
            for (int c = 0; c < channels; ++c)
                at[c] = storage.getWritePointer (c) + front;
            const auto result = decodeFlacInPieces (file, channels, claimed, at, pieces, cancel);
            if (result == FlacPieces::cancelled)
                return {};
            if (result == FlacPieces::decoded)
                done = claimed;
        }

    if (mp3InPieces && capacity >= claimed)
    {
        float* at[2] = {};
        for (int c = 0; c < channels; ++c)
            at[c] = storage.getWritePointer (c) + front;
        const auto result = decodeMp3InPieces (file, channels, claimed, at, threads, cancel);
        if (result == Mp3Pieces::cancelled)
            return {};
        if (result == Mp3Pieces::decoded)
        {
            forEachRange (claimed, 1 << 19, [&] (int64_t from, int64_t to) {
                float* part[2] = {};
                for (int c = 0; c < channels; ++c)
                    part[c] = at[c] + from;
                replaceNonFinite (part, channels, (int) (to - from));
            });
            done = claimed;
        }
    }

    for (;;)
    {
        // A reader may lower its length once it finds where its decoding ends.
        const auto end = std::min ({ reader->lengthInSamples, maxLength, holdable });
        if (done >= end)
            break;
        if (cancelled (cancel))
            return {};
        // Unchecked, the blocks grow with what was decoded, so the buffer never runs far ahead of it.
        auto count = (int) std::min<juce::int64> (lengthIsChecked ? block : std::clamp<juce::int64> (done, 4096, block), end - done);
        float* at[2] = {};
        if (pieced)
        {
            const auto within = (int) (done % block);
            if (within == 0)
                pieces.push_back (supply->next());
            count = std::min (count, block - within);
            for (int c = 0; c < channels; ++c)
                at[c] = pieces.back().getWritePointer (c) + within;
        }
        else if (front + done + count + front > storage.getNumSamples())
        {
            const auto grown = std::max<juce::int64> (done + count, capacity + capacity / 2);
            capacity = std::min<juce::int64> ({ grown, maxLength, std::numeric_limits<int>::max() - 4 * front - 1 });
            if (capacity < done + count)
                return cantRead();
            storage.setSize (channels, (int) (front + capacity + front), true, false, false);
        }
        const auto exhaustedBefore = endsWhereTheFileDoes && reader->input != nullptr && reader->input->isExhausted();
        if (! pieced)
            for (int c = 0; c < channels; ++c)
                at[c] = storage.getWritePointer (c) + front + done;
        if (! reader->read (at, channels, done, count))
            return cantRead();
        if (exhaustedBefore && isAllZero (at, channels, count))
        {
            // The file was used up before this block: the rest is the reader's padding, and so are the
            // zeros that end the block before it.
            const auto blockStart = std::max<juce::int64> (0, done - block);
            while (done > blockStart && sampleIsZero (storage, front + done - 1))
                --done;
            break;
        }
        replaceNonFinite (at, channels, count);
        done += count;
    }
    reader.reset();
    supply.reset();

    if (done < 16)
    {
        error = name + " is empty";
        return {};
    }
    const auto margin = marginFor (done);
    if (done + 2 * margin > std::numeric_limits<int>::max()
        || (resampling && resampledLength (done, rate, marginRate) > std::numeric_limits<int>::max()))
        return cantRead();
    bool outlined = false;
    if (pieced)
    {
        // Shown before the pieces are laid out in the resampler's padded buffer.
        if (decoded && ! cancelled (cancel))
            decoded (makeSongOutline (pieces, block, channels, done, rate, file));
        outlined = true;
        front = margin;
        storage.setSize (channels, (int) (margin + done + margin), false, false, false);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::clear (storage.getWritePointer (c), (int) margin);
        // Its memory is faulted in by several threads; each piece goes once it is copied.
        forEachRange ((int64_t) pieces.size(), 16, [&] (int64_t from, int64_t to) {
            for (auto k = from; k < to; ++k)
            {
                const auto length = (int) std::min<juce::int64> (block, done - k * block);
                for (int c = 0; c < channels; ++c)
                    juce::FloatVectorOperations::copy (storage.getWritePointer (c) + margin + k * block,
                                                       pieces[(size_t) k].getReadPointer (c), length);
                pieces[(size_t) k].setSize (0, 0);
            }
        });
        pieces.clear();
    }
    auto start = front;
    if (margin > front || front + done + margin > storage.getNumSamples())
    {
        // Rare (a tiny or lying file): lay the samples out again with the margins they need.
        juce::AudioBuffer<float> wider (channels, (int) (done + 2 * margin));
        for (int c = 0; c < channels; ++c)
        {
            wider.clear (c, 0, (int) margin);
            wider.copyFrom (c, (int) margin, storage, c, (int) front, (int) done);
        }
        storage = std::move (wider);
        start = margin;
    }
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clear (storage.getWritePointer (c) + start + done,
                                            (int) std::min<juce::int64> (margin, storage.getNumSamples() - start - done));
    if (! resampling)
        storage.setSize (channels, (int) (start + done), true, false, true);

    const auto n = (int) done;
    float* pointers[2] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = storage.getWritePointer (c) + start;
    juce::AudioBuffer<float> source (pointers, channels, n);
    if (decoded && ! outlined && ! cancelled (cancel))
        decoded (makeSongOutline (pointers, channels, n, rate, file));

    double peak = -120.0;
    const auto loudness = measureLoudness (source, rate, &peak);
    const auto gainDb = computeNormalisationGain (loudness, peak, -23.0);
    const auto gain = (float) std::pow (10.0, gainDb / 20.0);
    forEachRange (n, 1 << 19, [&] (int64_t from, int64_t to) {
        for (int c = 0; c < channels; ++c)
            source.applyGain (c, (int) from, (int) (to - from), gain);
    });

    if (cancelled (cancel))
        return {};

    auto result = std::make_shared<DecodedSong>();
    result->file = file;
    result->storage = std::move (storage);
    result->start = (int) start;
    result->numSamples = n;
    result->rate = rate;
    result->loudness = loudness;
    result->gainDb = gainDb;
    return result;
}

std::shared_ptr<Song> finishSong (DecodedSong& decoded, double targetRate, juce::String& error, const std::atomic<bool>* cancel)
{
    const auto rate = decoded.rate;
    const auto n = decoded.numSamples;
    const auto channels = decoded.storage.getNumChannels();
    auto& storage = decoded.storage;
    const auto resampling = targetRate > 0 && std::isfinite (targetRate) && std::abs (rate - targetRate) >= 0.5;
    if (resampling && resampledLength (n, rate, targetRate) > std::numeric_limits<int>::max())
    {
        error = "Can't read " + decoded.file.getFileName();
        return {};
    }
    if (cancelled (cancel))
        return {};

    float* pointers[2] = {};
    for (int c = 0; c < channels; ++c)
        pointers[c] = storage.getWritePointer (c) + decoded.start;
    std::shared_ptr<Song> song;
    if (resampling)
    {
        juce::AudioBuffer<float> audio;
        const auto margin = resamplerMargin (n, rate, targetRate);
        const bool padded = margin <= decoded.start && storage.getNumSamples() - decoded.start - n >= margin;
        if (! (padded ? resamplePadded (pointers, channels, n, rate, targetRate, audio)
                      : resample (juce::AudioBuffer<float> (pointers, channels, n), audio, rate, targetRate)))
        {
            error = "Can't resample " + decoded.file.getFileName();
            return {};
        }
        storage.setSize (0, 0);
        song = makeSong (std::move (audio), targetRate, decoded.file, rate);
    }
    else if (decoded.start == 0)
    {
        storage.setSize (channels, n, true, false, true);
        song = makeSong (std::move (storage), rate, decoded.file, rate);
    }
    else
    {
        // Decoded before the rate was known, with room for a resampling it turns out not to need.
        juce::AudioBuffer<float> audio (channels, n);
        forEachRange (n, 1 << 19, [&] (int64_t from, int64_t to) {
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::copy (audio.getWritePointer (c) + from, pointers[c] + from, (int) (to - from));
        });
        storage.setSize (0, 0);
        song = makeSong (std::move (audio), rate, decoded.file, rate);
    }
    song->loudness = decoded.loudness;
    song->gainDb = decoded.gainDb;
    return song;
}
} // namespace

std::shared_ptr<Song> loadSong (const juce::File& file, juce::AudioFormatManager& formats, double targetRate,
                                juce::String& error, const std::atomic<bool>* cancel,
                                const std::function<void (std::shared_ptr<const Song>)>& decoded)
{
    // A whole song is held in memory: a very long file at a high rate may not fit.
    try
    {
        if (const auto read = readSong (file, formats, targetRate, error, cancel, decoded))
            return finishSong (*read, targetRate, error, cancel);
        return {};
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to load " + file.getFileName();
        return {};
    }
}

std::shared_ptr<DecodedSong> decodeSong (const juce::File& file, juce::AudioFormatManager& formats, juce::String& error,
                                         const std::atomic<bool>* cancel)
{
    try
    {
        return readSong (file, formats, 0.0, error, cancel, {});
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to load " + file.getFileName();
        return {};
    }
}

std::shared_ptr<Song> songAtRate (DecodedSong& decoded, double targetRate, juce::String& error, const std::atomic<bool>* cancel)
{
    try
    {
        return finishSong (decoded, targetRate, error, cancel);
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to load " + decoded.file.getFileName();
        return {};
    }
}
} // namespace ks
