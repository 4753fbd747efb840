#include "platform/FfmpegAudioFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/ThreadSetup.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace ks
{
namespace
{
const char* const ffmpegFormatName = "FFmpeg audio file";

// Feeds FFmpeg from the reader's own juce::InputStream.
int readPacket (void* opaque, uint8_t* buffer, int size)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto n = stream->read (buffer, size);
    return n > 0 ? n : AVERROR_EOF;
}

int64_t seekStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto total = stream->getTotalLength();
    if ((whence & AVSEEK_SIZE) != 0)
        return total >= 0 ? total : -1;
    int64_t target = -1;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = stream->getPosition() + offset; break;
        case SEEK_END: target = total >= 0 ? total + offset : -1; break;
        default: break;
    }
    if (target < 0 || ! stream->setPosition (target))
        return -1;
    return target;
}

// Only the containers of the song formats Kestrolin lists. Playlists (HLS, concat, ...) would open further
// URLs, over the network or from local files named inside them.
const char* const allowedDemuxers = "mp3,mov,aac,caf,ogg,asf,ac3,eac3,wav,w64,aiff,flac";

thread_local const std::atomic<bool>* readCancel = nullptr;

// Stops a read when its load is cancelled, or the job or thread that runs it is asked to finish.
int shouldInterrupt (void*)
{
    if (readCancel != nullptr && readCancel->load())
        return 1;
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        if (job->shouldExit())
            return 1;
    return juce::Thread::currentThreadShouldExit() ? 1 : 0;
}

// A song keeps its first two channels of however many its file has, up to the 64 the WAV and AIFF readers
// take too. FFmpeg's decoders hold state for every channel a stream names (AAC: half a megabyte for each
// element), so a damaged header that names more would cost megabytes before a sample is decoded: such a
// stream is refused.
constexpr int mostChannels = 64;

// Bits from the start of a byte span, most significant first; past its end they read as zeros.
class Bits
{
public:
    Bits (const uint8_t* bytes, size_t count) : data (bytes), size (count) {}

    unsigned read (int count)
    {
        unsigned value = 0;
        for (; count > 0; --count, ++at)
            value = value << 1 | (at < size * 8 ? (data[at / 8] >> (7 - at % 8)) & 1u : 0u);
        return value;
    }

private:
    const uint8_t* data;
    size_t size, at = 0;
};

// The channels an AAC channel table (a program config element) names, read from its tag on. Coupling
// channels count as well: the decoder holds the same state for each.
int channelsOfTable (Bits& bits)
{
    bits.read (4 + 2 + 4); // tag, profile, rate
    auto elements = bits.read (4); // front
    elements += bits.read (4);     // side
    elements += bits.read (4);     // back
    int channels = (int) bits.read (2); // low-frequency
    bits.read (3);                      // data elements
    channels += (int) bits.read (4);    // coupling
    for (const auto mixdownBits : { 4, 4, 3 })
        if (bits.read (1) != 0)
            bits.read (mixdownBits);
    for (unsigned i = 0; i < elements; ++i)
    {
        channels += bits.read (1) != 0 ? 2 : 1;
        bits.read (4);
    }
    return channels;
}

// An AAC stream states its channels in its configuration (an MP4's or CAF's) or in each ADTS frame's
// header, or else, with configuration 0, in a channel table that only the decoder reads. The decoder
// reserves state for every channel such a table names, even while the stream info is probed: the table is
// read here first. 0 when there is none.
int channelsOfConfigTable (const AVCodecParameters& par)
{
    if (par.extradata == nullptr || par.extradata_size < 2)
        return 0;
    Bits bits (par.extradata, (size_t) par.extradata_size);
    const auto objectType = [&bits] {
        const auto type = bits.read (5);
        return type == 31 ? 32 + bits.read (6) : type;
    };
    const auto rate = [&bits] {
        if (bits.read (4) == 15)
            bits.read (24);
    };
    auto type = objectType();
    rate();
    if (bits.read (4) != 0)
        return 0;
    if (type == 5 || type == 29) // band replication signalled: the core's type follows
    {
        rate();
        type = objectType();
        if (type == 22)
            bits.read (4);
    }
    constexpr unsigned generalTypes[] = { 1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23 };
    if (std::find (std::begin (generalTypes), std::end (generalTypes), type) == std::end (generalTypes))
        return 0;
    bits.read (1);           // frame length
    if (bits.read (1) != 0)  // depends on a core coder
        bits.read (14);
    bits.read (1);           // extension
    if (type == 6 || type == 20)
        bits.read (3);       // layer
    return channelsOfTable (bits);
}

// The channel table that leads an ADTS frame of configuration 0; 0 when there is none.
int channelsOfFrameTable (const uint8_t* frame, size_t size)
{
    if (size < 9 || frame[0] != 0xff || (frame[1] & 0xf6) != 0xf0)
        return 0;
    Bits bits (frame, size);
    bits.read (15);
    const auto noChecksum = bits.read (1) != 0;
    bits.read (2 + 4 + 1);
    if (bits.read (3) != 0)
        return 0;
    bits.read (4 + 13 + 11 + 2);
    if (! noChecksum)
        bits.read (16);
    if (bits.read (3) != 5)
        return 0;
    return channelsOfTable (bits);
}

bool namesTooManyChannels (const AVFormatContext& format)
{
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (const auto* par = format.streams[i]->codecpar;
            par->codec_type == AVMEDIA_TYPE_AUDIO
            && (par->ch_layout.nb_channels > mostChannels
                || (par->codec_id == AV_CODEC_ID_AAC && channelsOfConfigTable (*par) > mostChannels)))
            return true;
    return false;
}

// The first frame of a raw ADTS stream, read where the demuxer will read it and put back.
bool firstFrameNamesTooManyChannels (const AVFormatContext& format, AVIOContext* io)
{
    if (format.iformat == nullptr || std::strcmp (format.iformat->name, "aac") != 0)
        return false;
    const auto at = avio_tell (io);
    uint8_t frame[512];
    const auto got = avio_read (io, frame, (int) sizeof frame);
    if (avio_seek (io, at, SEEK_SET) != at)
        return true; // the stream could not be put back: nothing sound would be read from it
    return got > 0 && channelsOfFrameTable (frame, (size_t) got) > mostChannels;
}

// Nothing a file names is ever opened besides the file itself.
int refuseNestedOpen (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR (EPERM);
}

// One opened demuxer and decoder on the stream, from its beginning.
struct Decoder
{
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* convert = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    bool demuxEnded = false;
    bool decodeEnded = false;

    Decoder() = default;
    Decoder (const Decoder&) = delete;
    Decoder& operator= (const Decoder&) = delete;

    ~Decoder()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&convert);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    bool open (juce::InputStream& stream, const juce::String& nameHint, bool withCodec)
    {
        if (! stream.setPosition (0))
            return false;
        constexpr int ioSize = 1 << 16;
        auto* ioBuffer = static_cast<uint8_t*> (av_malloc (ioSize));
        if (ioBuffer == nullptr)
            return false;
        io = avio_alloc_context (ioBuffer, ioSize, 0, &stream, readPacket, nullptr, seekStream);
        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }
        format = avformat_alloc_context();
        if (format == nullptr)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        format->interrupt_callback = { shouldInterrupt, nullptr };
        format->io_open = refuseNestedOpen;
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", allowedDemuxers, 0);
        av_dict_set (&options, "protocol_whitelist", "file", 0);
        const auto opened = avformat_open_input (&format, nameHint.toRawUTF8(), nullptr, &options);
        av_dict_free (&options);
        if (opened < 0)
        {
            format = nullptr; // freed by the failed open
            return false;
        }
        limitPacketsToTheFile();
        // Checked before the stream info is probed (which opens decoders), and again after it, for the
        // counts only a decoder finds.
        if (namesTooManyChannels (*format) || firstFrameNamesTooManyChannels (*format, io)
            || avformat_find_stream_info (format, nullptr) < 0 || namesTooManyChannels (*format))
            return false;

        const AVCodec* decoderType = nullptr;
        streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderType, 0);
        if (streamIndex < 0 || decoderType == nullptr)
            return false;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            if ((int) i != streamIndex)
                format->streams[i]->discard = AVDISCARD_ALL;

        packet = av_packet_alloc();
        if (packet == nullptr)
            return false;
        if (! withCodec)
            return true;

        codec = avcodec_alloc_context3 (decoderType);
        if (codec == nullptr || avcodec_parameters_to_context (codec, format->streams[streamIndex]->codecpar) < 0)
            return false;
        codec->pkt_timebase = format->streams[streamIndex]->time_base;
        if (avcodec_open2 (codec, decoderType, nullptr) < 0)
            return false;
        frame = av_frame_alloc();
        return frame != nullptr && codec->sample_rate > 0 && codec->ch_layout.nb_channels > 0
               && codec->ch_layout.nb_channels <= mostChannels;
    }

    AVStream* stream() const { return format->streams[streamIndex]; }

    // A damaged sample table can state packets far larger than the file (megabytes in a file of a few
    // kilobytes), and the demuxer allocates a stated packet whole before it reads it. No packet holds more
    // than the file has after its start, so no more is reserved: the bytes read stay the same. The entry is
    // updated through av_add_index_entry, only where a search by its timestamp finds that very entry (the
    // update then stays in place: the index keeps its order and count) and no wrapping can move the stamp.
    void limitPacketsToTheFile()
    {
        const auto fileSize = avio_size (io);
        if (fileSize <= 0)
            return;
        for (unsigned s = 0; s < format->nb_streams; ++s)
        {
            auto* st = format->streams[s];
            if (st->pts_wrap_bits < 64)
                continue;
            const auto count = avformat_index_get_entries_count (st);
            for (int i = 0; i < count; ++i)
            {
                const auto* entry = avformat_index_get_entry (st, i);
                if (entry == nullptr || entry->pos < 0 || entry->size <= 1 || entry->pos + entry->size <= fileSize)
                    continue;
                const AVIndexEntry e = *entry; // the pointer lasts only until the index changes
                if (e.timestamp == AV_NOPTS_VALUE || std::abs (e.timestamp) >= ((int64_t) 1 << 62)
                    || av_index_search_timestamp (st, e.timestamp, AVSEEK_FLAG_ANY) != i)
                    continue;
                const auto cut = (int) std::max<int64_t> (1, fileSize - e.pos);
                av_add_index_entry (st, e.pos, e.timestamp, cut, e.min_distance, e.flags);
            }
        }
    }

    // The next packet of the audio stream into `packet`; false at the end (or an unreadable rest). An ADTS
    // frame whose channel table names more channels than a song has is skipped, as damage.
    bool nextPacket()
    {
        for (;;)
        {
            av_packet_unref (packet);
            if (av_read_frame (format, packet) < 0)
                return false;
            if (packet->stream_index == streamIndex
                && (stream()->codecpar->codec_id != AV_CODEC_ID_AAC || packet->size <= 0
                    || channelsOfFrameTable (packet->data, (size_t) packet->size) <= mostChannels))
                return true;
        }
    }

    // The next decoded frame into `frame`; false when the stream holds no more. Damaged packets are
    // skipped, as a player would.
    bool nextFrame()
    {
        for (;;)
        {
            const auto r = avcodec_receive_frame (codec, frame);
            if (r == 0)
                return true;
            if (r == AVERROR_EOF || decodeEnded)
                return false;
            if (r != AVERROR (EAGAIN))
            {
                decodeEnded = true;
                return false;
            }
            if (demuxEnded)
            {
                decodeEnded = true;
                return false;
            }
            if (nextPacket())
            {
                avcodec_send_packet (codec, packet);
            }
            else
            {
                demuxEnded = true;
                avcodec_send_packet (codec, nullptr);
                if (avcodec_receive_frame (codec, frame) == 0)
                    return true;
                decodeEnded = true;
                return false;
            }
        }
    }
};

class FfmpegReader : public juce::AudioFormatReader
{
public:
    FfmpegReader (juce::InputStream* in, juce::String hint)
        : juce::AudioFormatReader (in, ffmpegFormatName), nameHint (std::move (hint))
    {
    }

    bool open()
    {
        if (! restart())
            return false;
        sampleRate = decoder->codec->sample_rate;
        numChannels = (unsigned int) decoder->codec->ch_layout.nb_channels;
        metadataValues.set (ffmpegCodecKey, avcodec_get_name (decoder->codec->codec_id));
        bitsPerSample = 32;
        usesFloatingPointData = true;
        // Counting opens a demuxer of its own: one decoder's state at a time is held.
        decoder.reset();
        lengthInSamples = countSamples();
        return lengthInSamples >= 0 && restart();
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (startSampleInFile < position && ! restart())
            return false;
        while (position < startSampleInFile)
        {
            if (pendingCount == 0 && ! decodeMore())
                break;
            const auto skip = (int) std::min<juce::int64> (pendingCount, startSampleInFile - position);
            pendingStart += skip;
            pendingCount -= skip;
            position += skip;
        }

        auto offset = startOffsetInDestBuffer;
        while (numSamples > 0)
        {
            if (pendingCount == 0 && ! decodeMore())
                break;
            const auto n = std::min (pendingCount, numSamples);
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                {
                    auto* dest = reinterpret_cast<float*> (destSamples[c]) + offset;
                    if (c < (int) source.size())
                        std::memcpy (dest, source[(size_t) c] + pendingStart, sizeof (float) * (size_t) n);
                    else
                        std::fill (dest, dest + n, 0.0f);
                }
            pendingStart += n;
            pendingCount -= n;
            position += n;
            offset += n;
            numSamples -= n;
        }

        // Packets that could not be decoded, or durations that lie, leave the stream shorter than counted:
        // silence for the rest, and the length becomes what was decoded (a reader reading on sees it).
        if (numSamples > 0 && position < lengthInSamples)
            lengthInSamples = position;
        if (numSamples > 0)
            for (int c = 0; c < numDestChannels; ++c)
                if (destSamples[c] != nullptr)
                {
                    auto* dest = reinterpret_cast<float*> (destSamples[c]) + offset;
                    std::fill (dest, dest + numSamples, 0.0f);
                }
        return true;
    }

private:
    juce::String nameHint;
    std::unique_ptr<Decoder> decoder;
    std::vector<std::vector<float>> pending; // the current decoded frame, converted to planar float
    std::vector<const float*> source;        // where the current frame's channels are read from
    int pendingStart = 0, pendingCount = 0;
    juce::int64 position = 0;                // index of the next sample handed out

    bool restart()
    {
        decoder = std::make_unique<Decoder>();
        pendingStart = pendingCount = 0;
        position = 0;
        if (! decoder->open (*input, nameHint, true))
        {
            decoder.reset();
            return false;
        }
        return true;
    }

    // The exact gapless length: packet durations less the encoder delay and padding that the demuxer
    // marks for the decoder to drop, cut to the stream's stated duration (AAC's trailing padding is only
    // stated there). Without durations on every packet, the samples are counted by decoding.
    juce::int64 countSamples()
    {
        Decoder scan;
        if (! scan.open (*input, nameHint, false))
            return -1;
        const auto timeBase = scan.stream()->time_base;
        const AVRational perSample { 1, (int) sampleRate };
        int64_t units = 0, dropped = 0, longest = 0;
        bool durationsKnown = true;
        while (scan.nextPacket())
        {
            const auto duration = scan.packet->duration;
            if (duration <= 0)
            {
                durationsKnown = false;
                break;
            }
            units += duration;
            size_t size = 0;
            if (const auto* skip = av_packet_get_side_data (scan.packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
                skip != nullptr && size >= 8)
            {
                const auto le32 = [skip] (int at) {
                    return (int64_t) (uint32_t) (skip[at] | (skip[at + 1] << 8) | (skip[at + 2] << 16)
                                                 | ((uint32_t) skip[at + 3] << 24));
                };
                dropped += le32 (0);
                // Some demuxers (Ogg) state the trimmed duration of a last packet as well as the samples
                // to drop from it; others (MP3) state the whole frame. A packet shorter than the ones
                // before it has been trimmed already.
                if (duration >= longest)
                    dropped += le32 (4);
            }
            longest = std::max (longest, duration);
        }

        juce::int64 total = 0;
        if (durationsKnown)
        {
            total = std::max<int64_t> (0, av_rescale_q (units, timeBase, perSample) - dropped);
        }
        else
        {
            if (! restart())
                return -1;
            while (decodeMore())
            {
                total += pendingCount;
                pendingCount = 0;
            }
        }

        // A duration guessed from the bit rate (a plain MP3 stream) states nothing.
        const auto* st = scan.stream();
        if (st->duration > 0 && st->duration != AV_NOPTS_VALUE
            && scan.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        {
            const auto stated = av_rescale_q (st->duration, st->time_base, perSample);
            if (stated > 0 && stated < total)
                total = stated;
        }
        return total;
    }

    // Decodes the next frame (into `pending` when it needs converting); false at the end of the stream.
    bool decodeMore()
    {
        if (decoder == nullptr)
            return false;
        for (;;)
        {
            if (! decoder->nextFrame())
                return false;
            auto* f = decoder->frame;
            const auto n = f->nb_samples;
            if (n <= 0)
                continue;
            const auto channels = std::min ((int) numChannels, f->ch_layout.nb_channels);
            pending.resize (numChannels);
            for (auto& p : pending)
                if ((int) p.size() < n)
                    p.resize ((size_t) n);

            source.resize (numChannels);
            for (size_t c = 0; c < source.size(); ++c)
                source[c] = pending[c].data();
            if (f->format == AV_SAMPLE_FMT_FLTP)
            {
                // Already planar float: read straight from the frame, which lives until the next decode.
                for (int c = 0; c < channels; ++c)
                    source[(size_t) c] = reinterpret_cast<const float*> (f->extended_data[c]);
            }
            else if (! convertFrame (*f, channels))
            {
                return false;
            }
            for (int c = channels; c < (int) numChannels; ++c)
                std::fill (pending[(size_t) c].begin(), pending[(size_t) c].begin() + n, 0.0f);
            pendingStart = 0;
            pendingCount = n;
            return true;
        }
    }

    // Sample-format conversion only (same rate, same layout) to planar float.
    bool convertFrame (const AVFrame& f, int channels)
    {
        auto& convert = decoder->convert;
        // A damaged stream can change its layout midway: the converter must match every frame.
        if (convert != nullptr
            && (f.format != convertedFormat || f.sample_rate != convertedRate || f.ch_layout.nb_channels != convertedChannels))
            swr_free (&convert);
        if (convert == nullptr)
        {
            convertedFormat = f.format;
            convertedRate = f.sample_rate;
            convertedChannels = f.ch_layout.nb_channels;
            AVChannelLayout layout {};
            if (av_channel_layout_copy (&layout, &f.ch_layout) < 0)
                return false;
            const auto made = swr_alloc_set_opts2 (&convert, &layout, AV_SAMPLE_FMT_FLTP, f.sample_rate, &layout,
                                                   (AVSampleFormat) f.format, f.sample_rate, 0, nullptr);
            av_channel_layout_uninit (&layout);
            if (made < 0 || swr_init (convert) < 0)
                return false;
        }
        std::vector<uint8_t*> out ((size_t) f.ch_layout.nb_channels);
        scratch.resize ((size_t) f.ch_layout.nb_channels);
        for (size_t c = 0; c < out.size(); ++c)
        {
            scratch[c].resize ((size_t) f.nb_samples);
            out[c] = reinterpret_cast<uint8_t*> (scratch[c].data());
        }
        const auto got = swr_convert (convert, out.data(), f.nb_samples, (const uint8_t**) f.extended_data, f.nb_samples);
        if (got < 0)
            return false;
        for (int c = 0; c < channels; ++c)
        {
            std::copy (scratch[(size_t) c].begin(), scratch[(size_t) c].begin() + got, pending[(size_t) c].begin());
            std::fill (pending[(size_t) c].begin() + got, pending[(size_t) c].begin() + f.nb_samples, 0.0f);
        }
        return true;
    }

    std::vector<std::vector<float>> scratch;
    int convertedFormat = -1, convertedRate = 0, convertedChannels = 0;
};

//======================================================================================================
// MP3 in pieces. A frame's samples depend on the frames just before it (the bit reservoir, the overlap of
// the transform, the synthesis filter's memory), and on nothing further back: a decoder started a few
// frames early has caught up by the frame its piece begins with.
constexpr int warmUpPackets = 10;  // decoded before a piece's first packet, their samples dropped
constexpr int checkedPackets = 4;  // the last of those, compared with what the piece before wrote there
constexpr int minPiecePackets = 256; // below this a piece costs more in opening than it saves

struct PacketList
{
    std::vector<AVPacket*> packets;
    PacketList() = default;
    PacketList (const PacketList&) = delete;
    PacketList& operator= (const PacketList&) = delete;
    ~PacketList()
    {
        for (auto*& p : packets)
            av_packet_free (&p);
    }
};

struct Mp3Shared
{
    const AVCodecParameters* parameters = nullptr;
    const AVCodec* codecType = nullptr;
    AVRational timeBase {};
    const std::vector<AVPacket*>* packets = nullptr;
    std::vector<int64_t> samples; // per packet, from its duration
    std::vector<int64_t> starts;  // per packet from `exactFrom` on: where its first sample lands
    int exactFrom = 0, exactTo = 0; // packets in [exactFrom, exactTo) are trimmed by nothing
    int numChannels = 0;
    int64_t length = 0;
    float* const* channels = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::atomic<bool> stop { false };
};

class Mp3Piece
{
public:
    Mp3Piece (Mp3Shared& s, int firstPacket, int endPacket, bool first, bool last, bool streamEnds)
        : shared (s), begin (firstPacket), end (endPacket), isFirst (first), isLast (last), flushes (streamEnds)
    {
    }

    ~Mp3Piece()
    {
        av_frame_free (&frame);
        avcodec_free_context (&codec);
    }

    Mp3Pieces run()
    {
        auto result = Mp3Pieces::declined;
        try
        {
            result = decode();
        }
        catch (...) // no memory: nothing may leave a thread
        {
        }
        if (result != Mp3Pieces::decoded)
            shared.stop = true;
        return result;
    }

    // After every piece has run: the samples this piece's early frames gave match the piece before's.
    bool caughtUp() const
    {
        if (isFirst)
            return true;
        for (int c = 0; c < shared.numChannels; ++c)
        {
            const auto count = (int64_t) check[(size_t) c].size();
            if (checkStart + count != shared.starts[(size_t) begin] || checkStart + count > shared.length
                || std::memcmp (check[(size_t) c].data(), shared.channels[c] + checkStart, sizeof (float) * (size_t) count) != 0)
                return false;
        }
        return true;
    }

private:
    Mp3Pieces decode()
    {
        codec = avcodec_alloc_context3 (shared.codecType);
        if (codec == nullptr || avcodec_parameters_to_context (codec, shared.parameters) < 0)
            return Mp3Pieces::declined;
        codec->pkt_timebase = shared.timeBase;
        frame = av_frame_alloc();
        if (frame == nullptr || avcodec_open2 (codec, shared.codecType, nullptr) < 0)
            return Mp3Pieces::declined;

        const auto& packets = *shared.packets;
        const auto from = isFirst ? 0 : begin - warmUpPackets;
        const auto checkFrom = begin - checkedPackets;
        check.resize ((size_t) shared.numChannels);
        if (! isFirst)
            checkStart = shared.starts[(size_t) checkFrom];
        position = isFirst ? 0 : shared.starts[(size_t) begin];

        for (int i = from; i < end; ++i)
        {
            if (shared.stop || (shared.cancel != nullptr && shared.cancel->load()))
                return ending();
            const bool exact = i >= shared.exactFrom && i < shared.exactTo;
            const auto use = i >= begin ? Use::write : i >= checkFrom ? Use::check : Use::drop;
            int64_t got = 0;
            // A packet the decoder refuses gives no samples, as in a read from the start.
            if (avcodec_send_packet (codec, packets[(size_t) i]) >= 0 && ! receive (use, got))
                return Mp3Pieces::declined;
            if (use != Use::drop && exact && got != shared.samples[(size_t) i])
                return Mp3Pieces::declined;
        }
        if (flushes)
        {
            int64_t got = 0;
            if (avcodec_send_packet (codec, nullptr) >= 0 && ! receive (Use::write, got))
                return Mp3Pieces::declined;
        }
        if (isLast ? position < shared.length : position != shared.starts[(size_t) end])
            return Mp3Pieces::declined;
        return Mp3Pieces::decoded;
    }

    enum class Use { drop, check, write };

    // The frames the packet just sent gave: dropped or kept aside before the piece's first packet, else
    // written where they land. False on a frame the song cannot take as it is.
    bool receive (Use use, int64_t& got)
    {
        for (;;)
        {
            const auto r = avcodec_receive_frame (codec, frame);
            if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0 || frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels < shared.numChannels
                || frame->nb_samples < 0)
                return false;
            const auto n = (int64_t) frame->nb_samples;
            got += n;
            if (use == Use::check)
            {
                for (int c = 0; c < shared.numChannels; ++c)
                {
                    const auto* x = reinterpret_cast<const float*> (frame->extended_data[c]);
                    check[(size_t) c].insert (check[(size_t) c].end(), x, x + n);
                }
            }
            else if (use == Use::write)
            {
                const auto count = std::clamp<int64_t> (shared.length - position, 0, n);
                for (int c = 0; c < shared.numChannels; ++c)
                    std::memcpy (shared.channels[c] + position, frame->extended_data[c], sizeof (float) * (size_t) count);
                position += n;
            }
            av_frame_unref (frame);
        }
    }

    Mp3Pieces ending() const
    {
        return shared.cancel != nullptr && shared.cancel->load() ? Mp3Pieces::cancelled : Mp3Pieces::declined;
    }

    Mp3Shared& shared;
    const int begin, end;
    const bool isFirst, isLast, flushes;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    int64_t position = 0, checkStart = 0;
    std::vector<std::vector<float>> check;
};
} // namespace

ScopedReadCancel::ScopedReadCancel (const std::atomic<bool>* flag) noexcept : previous (readCancel)
{
    readCancel = flag;
}

ScopedReadCancel::~ScopedReadCancel() { readCancel = previous; }

FfmpegAudioFormat::FfmpegAudioFormat()
    : juce::AudioFormat (ffmpegFormatName,
                         juce::StringArray { ".mp3", ".m4a", ".aac", ".mp4", ".caf", ".opus", ".wma", ".ac3",
                                             ".3gp", ".adts", ".ogg", ".wav", ".aif", ".aiff", ".flac" })
{
    // Damaged files are reported through the reader's result, not as library chatter on stderr.
    av_log_set_level (AV_LOG_QUIET);
}

juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    juce::String hint;
    if (auto* fileStream = dynamic_cast<juce::FileInputStream*> (sourceStream))
        hint = fileStream->getFile().getFullPathName();

    auto reader = std::make_unique<FfmpegReader> (sourceStream, hint);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}
} // namespace ks

namespace ks
{
Mp3Pieces decodeMp3InPieces (const juce::File& file, int numChannels, juce::int64 length, float* const* channels,
                             int pieces, const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
    if (numChannels < 1 || length < 1 || pieces < 2)
        return Mp3Pieces::declined;
    const ScopedReadCancel stopOnCancel (cancel);
    auto input = file.createInputStream();
    if (input == nullptr)
        return Mp3Pieces::declined;
    Decoder demuxer;
    if (! demuxer.open (*input, file.getFullPathName(), false))
        return cancelled() ? Mp3Pieces::cancelled : Mp3Pieces::declined;
    const auto* parameters = demuxer.stream()->codecpar;
    const auto rate = parameters->sample_rate;
    if (parameters->codec_id != AV_CODEC_ID_MP3 || rate <= 0 || parameters->ch_layout.nb_channels < numChannels)
        return Mp3Pieces::declined;

    // Every packet, with what it lasts and what the decoder trims from it.
    Mp3Shared shared;
    PacketList list;
    std::vector<int64_t> skips, discards;
    const auto timeBase = demuxer.stream()->time_base;
    for (;;)
    {
        auto* packet = av_packet_alloc();
        if (packet == nullptr)
            return Mp3Pieces::declined;
        list.packets.push_back (packet);
        if (av_read_frame (demuxer.format, packet) < 0)
        {
            list.packets.pop_back();
            av_packet_free (&packet);
            break;
        }
        if (packet->stream_index != demuxer.streamIndex)
        {
            av_packet_unref (packet);
            list.packets.pop_back();
            av_packet_free (&packet);
            continue;
        }
        // Only whole samples: a duration that is not is nothing the pieces could be placed by.
        const auto units = (int64_t) packet->duration * rate * timeBase.num;
        if (packet->duration <= 0 || timeBase.den <= 0 || units % timeBase.den != 0)
            return Mp3Pieces::declined;
        shared.samples.push_back (units / timeBase.den);
        int64_t skip = 0, discard = 0;
        size_t size = 0;
        if (const auto* side = av_packet_get_side_data (packet, AV_PKT_DATA_SKIP_SAMPLES, &size); side != nullptr && size >= 8)
        {
            skip = (int64_t) juce::ByteOrder::littleEndianInt (side);
            discard = (int64_t) juce::ByteOrder::littleEndianInt (side + 4);
        }
        skips.push_back (skip);
        discards.push_back (discard);
    }
    if (cancelled())
        return Mp3Pieces::cancelled;

    // Trimmed are the packets that the skip at the start reaches into and those from the first padded
    // one on; the pieces meet only between the others.
    const auto count = (int) list.packets.size();
    int exactFrom = 0;
    int64_t skipped = 0, before = 0;
    for (int i = 0; i < count; ++i)
        if (skips[(size_t) i] > 0)
        {
            skipped += skips[(size_t) i];
            exactFrom = i + 1;
        }
    for (int i = 0; i < exactFrom; ++i)
        before += shared.samples[(size_t) i];
    while (exactFrom < count && before < skipped)
        before += shared.samples[(size_t) exactFrom++];
    int exactTo = exactFrom;
    while (exactTo < count && discards[(size_t) exactTo] == 0)
        ++exactTo;
    for (int i = exactTo; i < count; ++i)
        if (skips[(size_t) i] > 0)
            return Mp3Pieces::declined;
    if (before < skipped)
        return Mp3Pieces::declined;

    shared.starts.assign ((size_t) count + 1, 0);
    shared.starts[(size_t) exactFrom] = before - skipped;
    for (int i = exactFrom; i < count; ++i)
        shared.starts[(size_t) i + 1] = shared.starts[(size_t) i] + shared.samples[(size_t) i];

    // Packets past the one that holds the last sample wanted are not decoded.
    auto needed = count;
    for (int i = exactFrom; i < exactTo; ++i)
        if (shared.starts[(size_t) i + 1] >= length)
        {
            needed = i + 1;
            break;
        }
    pieces = std::min (pieces, needed / minPiecePackets);
    if (pieces < 2)
        return Mp3Pieces::declined;
    std::vector<int> borders { 0 };
    for (int k = 1; k < pieces; ++k)
    {
        const auto at = (int) ((int64_t) needed * k / pieces);
        if (at - warmUpPackets < exactFrom || at >= exactTo || shared.starts[(size_t) at] >= length)
            return Mp3Pieces::declined;
        borders.push_back (at);
    }
    borders.push_back (needed);

    shared.parameters = parameters;
    shared.codecType = avcodec_find_decoder (parameters->codec_id);
    if (shared.codecType == nullptr)
        return Mp3Pieces::declined;
    shared.timeBase = timeBase;
    shared.packets = &list.packets;
    shared.exactFrom = exactFrom;
    shared.exactTo = exactTo;
    shared.numChannels = numChannels;
    shared.length = length;
    shared.channels = channels;
    shared.cancel = cancel;

    std::vector<std::unique_ptr<Mp3Piece>> parts;
    for (int k = 0; k < pieces; ++k)
        parts.push_back (std::make_unique<Mp3Piece> (shared, borders[(size_t) k], borders[(size_t) k + 1], k == 0,
                                                     k == pieces - 1, k == pieces - 1 && needed == count));
    std::vector<Mp3Pieces> results ((size_t) pieces, Mp3Pieces::declined);
    const bool started = Platform::runPieces (parts, results, shared.stop);

    if (cancelled())
        return Mp3Pieces::cancelled;
    if (! started)
        return Mp3Pieces::declined;
    for (auto r : results)
        if (r != Mp3Pieces::decoded)
            return Mp3Pieces::declined;
    for (const auto& part : parts)
        if (! part->caughtUp())
            return Mp3Pieces::declined;
    return Mp3Pieces::decoded;
}
} // namespace ks
