#pragma once

// Song files written by the tests themselves: the framework's writers for WAV, AIFF, FLAC and Ogg, the
// command-line encoders (ffmpeg, lame) for the rest.

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>
#include <cstdint>
#include <memory>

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
} // namespace ks::test
