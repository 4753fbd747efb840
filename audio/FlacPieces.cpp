/*
 * Decodes one FLAC song as several sample ranges, each with its own input stream and decoder,
 * straight into the caller's channel buffers. decodeFlacInPieces() cuts the ranges and hands them
 * to Platform::runPieces(); in each piece the decoder calls back into write(), which moves the
 * position next forward and copies the samples. Anything irregular makes a piece decline and
 * raises the shared stop flag, so the others give up too. The song counts as decoded only when
 * every piece did; after any other result the buffers may be partly filled.
 */
#include "audio/FlacPieces.h"
#include "platform/ThreadSetup.h"

#include <FLAC/stream_decoder.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace ks
{
namespace
{
// Below this many samples a piece costs more in opening and seeking than it saves.
constexpr juce::int64 minPieceLength = 1 << 18;

// What all pieces of one load have in common. It holds a reference to the caller's file and lives
// on the stack of decodeFlacInPieces(), so no piece may outlast that call. The channel buffers
// need no lock because the pieces write disjoint ranges.
struct Shared
{
    const juce::File& file;
    int numChannels;
    juce::int64 length;
    float* const* channels;
    const std::atomic<bool>* cancel;
    std::atomic<bool> stop { false }; // a piece declined or the load was cancelled: the others end too
};

// One piece [from, to): decodes every frame up to and including the one that holds sample `to` (when
// that is inside the song), so each frame whose samples any piece writes is also decoded by some piece
// from its start rather than reached by a seek; only samples below `to` are written.
class Piece
{
public:
    Piece (Shared& s, juce::int64 from, juce::int64 to) : shared (s), from (from), to (to), next (from) {}

    // Runs before the members are destroyed, so the input stream still exists while the decoder is
    // taken down.
    ~Piece()
    {
        if (decoder != nullptr)
            FLAC__stream_decoder_delete (decoder);
    }

    FlacPieces run()
    {
        // Stays at declined when decode() throws, so an exception also stops the other pieces.
        auto result = FlacPieces::declined;
        try
        {
            result = decode();
        }
        catch (...) // no memory for a stream: nothing may leave a thread
        {
        }
        if (result != FlacPieces::decoded)
            shared.stop = true;
        return result;
    }

private:
    FlacPieces decode()
    {
        input = shared.file.createInputStream();
        decoder = FLAC__stream_decoder_new();
        if (input == nullptr || decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder, readCallback, seekCallback, tellCallback, lengthCallback, eofCallback,
                                                 writeCallback, metadataCallback, errorCallback, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return FlacPieces::declined;
        // The stream info has to be read before anything else: usable() judges by it, and write()
        // refuses frames without it.
        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || ! usable())
            return ending();
        if (from > 0)
        {
            // The search for the frame reads partial frames by design; only what follows it counts.
            seeking = true;
            const auto found = FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) from);
            seeking = false;
            // A successful seek delivers the frame holding the target through write(), cut to
            // begin at that sample, so next must have moved on.
            if (! found || next == from || faulty)
                return ending();
        }
        const auto last = to >= shared.length;
        // With 4096-sample frames and to = 262144, next equals to after 64 frames. A piece inside
        // the song then decodes one more frame, of which it writes nothing; the last piece stops
        // there, as no frame follows.
        while (last ? next < to : next <= to)
        {
            if (shared.stop || (shared.cancel != nullptr && shared.cancel->load()))
                return ending();
            const auto before = next;
            // A call can succeed without delivering a frame, for instance at the end of the
            // stream. Without the test for progress the loop would then never end.
            if (! FLAC__stream_decoder_process_single (decoder) || faulty || next == before)
                return ending();
        }
        return faulty ? FlacPieces::declined : FlacPieces::decoded;
    }

    // A cancelled load is told apart from a piece that stopped because another one declined.
    FlacPieces ending() const
    {
        return shared.cancel != nullptr && shared.cancel->load() ? FlacPieces::cancelled : FlacPieces::declined;
    }

    // The framework's reader takes these from the stream's first block; a stream without its length or
    // with fewer channels than asked for is left to it.
    bool usable() const
    {
        return ! faulty && infos == 1 && totalSamples > 0 && streamChannels >= (unsigned) shared.numChannels
               && bitsPerSample >= 4 && bitsPerSample <= 32;
    }

    FLAC__StreamDecoderWriteStatus write (const FLAC__Frame& frame, const FLAC__int32* const* buffer)
    {
        const auto& h = frame.header;
        // Each frame must begin exactly where the last one ended and keep the format of the stream
        // info. A gap, a repeat or a change of format would otherwise put samples in the wrong
        // place or scale them wrongly.
        if (! usable() || h.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER || (juce::int64) h.number.sample_number != next
            || h.channels != streamChannels || h.bits_per_sample != bitsPerSample || h.blocksize == 0)
        {
            faulty = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Cuts the frame at the end of the piece: with to = 300000 and a 4096-sample frame at
        // 299008, 992 samples are written. A frame starting at or after to gives 0.
        const auto count = (int) std::clamp<juce::int64> (to - next, 0, (juce::int64) h.blocksize);
        if (count > 0)
        {
            // As the framework's reader does: left-aligned in 32 bits, then scaled to float.
            const auto shift = 32u - bitsPerSample;
            // As a float 0x7fffffff rounds to 2^31, so the scale is 2^-31. The 16-bit sample 16384
            // shifted by 16 is 2^30 and becomes 0.5.
            constexpr auto scale = 1.0f / static_cast<float> (0x7fffffff);
            for (int c = 0; c < shared.numChannels; ++c)
            {
                const auto* src = buffer[c];
                auto* dest = shared.channels[c] + next;
                for (int i = 0; i < count; ++i)
                    dest[i] = (float) (int32_t) ((uint32_t) src[i] << shift) * scale;
            }
        }
        // Counts the whole frame, not just the part written, because next follows the decoder and
        // is compared with the next frame's number.
        next += h.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderReadStatus readCallback (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        auto& self = *static_cast<Piece*> (data);
        // Lets a stopped piece end in the middle of a seek or frame, not only between frames.
        if (self.shared.stop)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        // The stream's read takes an int, so the request is capped before the cast.
        const auto got = self.input->read (buffer, (int) std::min<size_t> (*bytes, 1 << 30));
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t) got;
        return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seekCallback (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        auto& self = *static_cast<Piece*> (data);
        return offset <= (FLAC__uint64) self.input->getTotalLength() && self.input->setPosition ((juce::int64) offset)
                   ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellCallback (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) static_cast<Piece*> (data)->input->getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus lengthCallback (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        *length = (FLAC__uint64) static_cast<Piece*> (data)->input->getTotalLength();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eofCallback (const FLAC__StreamDecoder*, void* data)
    {
        return static_cast<Piece*> (data)->input->isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus writeCallback (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                         const FLAC__int32* const buffer[], void* data)
    {
        return static_cast<Piece*> (data)->write (*frame, buffer);
    }

    static void metadataCallback (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& self = *static_cast<Piece*> (data);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        // Counted so that usable() can insist on exactly one such block.
        ++self.infos;
        self.totalSamples = info.total_samples;
        self.streamChannels = info.channels;
        self.bitsPerSample = info.bits_per_sample;
    }

    static void errorCallback (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        auto& self = *static_cast<Piece*> (data);
        if (! self.seeking)
            self.faulty = true;
    }

    Shared& shared;
    const juce::int64 from, to;
    // First sample the decoder has yet to deliver; it may run past to.
    juce::int64 next;
    std::unique_ptr<juce::FileInputStream> input;
    FLAC__StreamDecoder* decoder = nullptr;
    int infos = 0;
    FLAC__uint64 totalSamples = 0;
    unsigned streamChannels = 0, bitsPerSample = 0;
    bool seeking = false, faulty = false;
};
} // namespace

int flacPiecesFor (juce::int64 length)
{
    // hardware_concurrency() may return 0 when the number is unknown, which the lower bound turns
    // into 1.
    const auto threads = (juce::int64) std::clamp<unsigned> (std::thread::hardware_concurrency(), 1u, 8u);
    // Fewer than 524288 samples give one piece. A song of 8640000 samples would allow 32, so the
    // thread limit decides.
    return (int) std::clamp<juce::int64> (length / minPieceLength, 1, threads);
}

FlacPieces decodeFlacInPieces (const juce::File& file, int numChannels, juce::int64 length, float* const* channels,
                               int pieces, const std::atomic<bool>* cancel)
{
    if (numChannels < 1 || length < 1 || pieces < 1)
        return FlacPieces::declined;
    // With no more pieces than samples, no range is empty.
    pieces = (int) std::min<juce::int64> (pieces, length);
    Shared shared { file, numChannels, length, channels, cancel };
    std::vector<std::unique_ptr<Piece>> parts;
    // Neighbours compute their common border from the same product, so rounding leaves no gap or
    // overlap and the last piece ends at length. Ten samples in 3 pieces give borders 0, 3, 6 and
    // 10.
    for (int k = 0; k < pieces; ++k)
        parts.push_back (std::make_unique<Piece> (shared, k * length / pieces, (k + 1) * length / pieces));

    std::vector<FlacPieces> results ((size_t) pieces, FlacPieces::declined);
    const bool started = Platform::runPieces (parts, results, shared.stop);

    // Asked before the results, since a cancelled load also leaves pieces that did not finish; it
    // wins even when all of them did.
    if (cancel != nullptr && cancel->load())
        return FlacPieces::cancelled;
    if (! started)
        return FlacPieces::declined;
    for (auto r : results)
        if (r != FlacPieces::decoded)
            return FlacPieces::declined;
    return FlacPieces::decoded;
}
} // namespace ks
