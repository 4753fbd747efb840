#pragma once

// Song files written by the tests themselves: the framework's writers for WAV, AIFF, FLAC and Ogg, the
// command-line encoders (ffmpeg, lame) for the rest.

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ks::test
{
// A private temporary folder for song files, removed with the object.
class SongFolder
{
public:
    SongFolder()
        // A unique name: tests run as parallel processes, and numbered names would collide.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-songs-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~SongFolder() { folder.deleteRecursively(); }
    SongFolder (const SongFolder&) = delete;
    SongFolder& operator= (const SongFolder&) = delete;

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

// A deterministic programme: a few partials with a slow tremolo, different per channel, at amplitude a.
inline juce::AudioBuffer<float> makeProgramme (int channels, int numSamples, double rate, float a = 0.3f,
                                               int leadInSamples = 0)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    b.clear();
    for (int c = 0; c < channels; ++c)
    {
        auto* x = b.getWritePointer (c);
        for (int i = leadInSamples; i < numSamples; ++i)
        {
            const auto t = (double) i / rate;
            const auto tw = juce::MathConstants<double>::twoPi;
            const auto env = 0.6 + 0.4 * std::sin (tw * 0.7 * t + c);
            const auto v = 0.5 * std::sin (tw * (220.0 + 55.0 * c) * t) + 0.3 * std::sin (tw * 1330.0 * t + c)
                           + 0.2 * std::sin (tw * 5170.0 * t);
            x[i] = (float) (a * env * v);
        }
    }
    return b;
}

inline bool writeWithFormat (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& b,
                             double rate, int bits = 24)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) b.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b, double rate, int bits = 24)
{
    juce::WavAudioFormat wav;
    return writeWithFormat (wav, file, b, rate, bits);
}

// Bits written most significant first.
struct BitWriter
{
    std::vector<uint8_t> bytes;
    int bits = 0;

    void put (unsigned value, int count)
    {
        for (int b = count - 1; b >= 0; --b, ++bits)
        {
            if (bits % 8 == 0)
                bytes.push_back (0);
            bytes.back() |= (uint8_t) (((value >> b) & 1u) << (7 - bits % 8));
        }
    }
    void align() { bits = (int) bytes.size() * 8; }
};

// An AAC channel table (program config element) from its tag on, up to its comment: `pairs` front channel
// pairs (the first the stream's own), `singles` side channels, `backPairs` back channel pairs, `lfes`
// low-frequency channels.
inline void putChannelTable (BitWriter& w, unsigned rateIndex, int pairs, int singles, int lfes, int backPairs = 0)
{
    w.put (0, 4);         // tag
    w.put (1, 2);         // AAC LC
    w.put (rateIndex, 4);
    w.put ((unsigned) pairs, 4);
    w.put ((unsigned) singles, 4);
    w.put ((unsigned) backPairs, 4);
    w.put ((unsigned) lfes, 2);
    w.put (0, 3 + 4 + 3); // no data or coupling elements, no mixdowns
    for (int i = 0; i < pairs; ++i)
        w.put (0x10u | (unsigned) i, 5);
    for (int i = 0; i < singles; ++i)
        w.put ((unsigned) i, 5);
    for (int i = 0; i < backPairs; ++i)
        w.put (0x10u | (unsigned) (pairs + i), 5);
    for (int i = 0; i < lfes; ++i)
        w.put ((unsigned) i, 4);
    w.align();
}

// An ADTS stream (as ffmpeg writes stereo AAC with "-f adts") whose every frame has channel configuration 0
// and a channel table ahead of its audio.
inline juce::MemoryBlock adtsWithChannelTable (const juce::MemoryBlock& adts, int pairs, int singles, int lfes,
                                               int backPairs = 0)
{
    const auto* in = static_cast<const uint8_t*> (adts.getData());
    if (adts.getSize() < 7)
        return {};
    BitWriter table;
    table.put (5, 3); // a channel table element
    putChannelTable (table, (in[2] >> 2) & 15u, pairs, singles, lfes, backPairs);
    table.put (0, 8); // no comment

    juce::MemoryOutputStream out;
    for (size_t at = 0; at + 7 <= adts.getSize();)
    {
        uint8_t header[7];
        std::memcpy (header, in + at, 7);
        const auto length = (size_t) ((header[3] & 3) << 11 | header[4] << 3 | header[5] >> 5);
        if (length < 7 || at + length > adts.getSize())
            break;
        const auto grown = length + table.bytes.size();
        header[2] &= 0xfe; // configuration 0: the table says
        header[3] = (uint8_t) ((header[3] & 0x3c) | (grown >> 11));
        header[4] = (uint8_t) (grown >> 3);
        header[5] = (uint8_t) ((header[5] & 0x1f) | ((grown & 7) << 5));
        out.write (header, 7);
        out.write (table.bytes.data(), table.bytes.size());
        out.write (in + at + 7, length - 7);
        at += length;
    }
    return out.getMemoryBlock();
}

// An M4A whose AAC configuration already holds a channel table (ffmpeg's for an octagonal layout), that
// table replaced in place by one naming other channels; its comment takes up the rest. Empty when the
// configuration has no room.
inline juce::MemoryBlock m4aWithChannelTable (const juce::MemoryBlock& m4a, int pairs, int singles, int lfes,
                                              int backPairs = 0)
{
    auto data = m4a;
    auto* bytes = static_cast<uint8_t*> (data.getData());
    const auto size = data.getSize();
    const uint8_t esds[] = { 'e', 's', 'd', 's' }, info[] = { 0x05, 0x80, 0x80, 0x80 };
    auto* box = std::search (bytes, bytes + size, esds, esds + 4);
    auto* tag = std::search (box, bytes + size, info, info + 4);
    if (tag + 5 >= bytes + size)
        return {};
    const auto length = (size_t) tag[4];
    auto* config = tag + 5;
    if (config + length > bytes + size || length < 2)
        return {};
    const auto rateIndex = (unsigned) ((config[0] & 7) << 1 | config[1] >> 7);
    BitWriter w;
    w.put (2, 5); // AAC LC
    w.put (rateIndex, 4);
    w.put (0, 4); // configuration 0: the table says
    w.put (0, 3); // frame length, no core coder, no extension
    putChannelTable (w, rateIndex, pairs, singles, lfes, backPairs);
    if (w.bytes.size() + 1 > length)
        return {};
    w.put ((unsigned) (length - w.bytes.size() - 1), 8);
    w.bytes.resize (length);
    std::memcpy (config, w.bytes.data(), length);
    return data;
}

// Runs a tool with an argument list (no shell); true when it exits with 0.
inline bool runTool (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    process.waitForProcessToFinish (60000);
    return process.getExitCode() == 0;
}

// Encodes a WAV file with ffmpeg into the given file, the codec chosen by extra arguments.
inline bool ffmpegEncode (const juce::File& wav, const juce::File& out, const juce::StringArray& codecArgs)
{
    juce::StringArray args { "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav.getFullPathName() };
    args.addArray (codecArgs);
    args.add (out.getFullPathName());
    return runTool (args);
}

inline bool lameEncode (const juce::File& wav, const juce::File& out)
{
    return runTool ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), out.getFullPathName() });
}
// The i-th of a run of damaged copies of a song file: a few bytes changed, flipped, set or cut off, most
// near the start, where the headers (Vorbis setup, STREAMINFO, fmt) live.
template <typename Random>
juce::MemoryBlock damagedCopy (const juce::MemoryBlock& clean, int i, Random& random)
{
    auto data = clean;
    auto* bytes = static_cast<uint8_t*> (data.getData());
    const auto span = (size_t) std::min<size_t> (data.getSize(), i % 2 == 0 ? 4096 : data.getSize());
    const int edits = 1 + (int) (random() % 8);
    for (int e = 0; e < edits; ++e)
    {
        const auto at = (size_t) (random() % std::min (span, data.getSize()));
        switch (random() % 4)
        {
            case 0: bytes[at] = (uint8_t) random(); break;
            case 1: bytes[at] ^= (uint8_t) (1u << (random() % 8)); break;
            case 2: bytes[at] = (random() % 2) ? 0xff : 0x00; break;
            default: data.setSize (std::max<size_t> (at, 1)); bytes = static_cast<uint8_t*> (data.getData()); break;
        }
    }
    return data;
}
} // namespace ks::test
