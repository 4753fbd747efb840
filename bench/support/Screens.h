#pragma once

#include <cmath>

// What the benchmarks of the screens share: the message loop, medians, full paints at a zoom, songs
// written for them, and the settings that put a whole main screen on the benchmark's JACK server.

#include "support/Report.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestPlugins.h"

#include "audio/BuiltinPlugins.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace ks::bench
{
// Runs the message loop until done() holds or the time is up; whether it holds.
inline bool runLoopUntil (const std::function<bool()>& done, double timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    return done();
}

inline double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The median time of a full paint of a component (children included) at a zoom, in seconds, after a few
// paints that warm the caches; within a clip region when one is given.
inline double medianPaintSeconds (juce::Component& c, float zoom, int runs, const juce::RectangleList<int>* clip = nullptr)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * zoom),
                       juce::roundToInt ((float) c.getHeight() * zoom), true);
    const auto paintOnce = [&] {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        if (clip != nullptr)
            g.reduceClipRegion (*clip);
        c.paintEntireComponent (g, true);
    };
    for (int i = 0; i < 5; ++i)
        paintOnce();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back (secondsOf (paintOnce));
    return median (times);
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// The audio as a 192 kbit/s MP3 made by lame from a WAV beside it; an empty file when lame fails.
inline juce::File writeMp3 (const juce::File& mp3, const juce::AudioBuffer<float>& audio, double rate)
{
    const auto wav = mp3.withFileExtension (".source.wav");
    if (! writeWav (wav, audio, rate))
        return {};
    juce::ChildProcess lame;
    if (! lame.start (juce::StringArray { "lame", "--quiet", "-b", "192", wav.getFullPathName(), mp3.getFullPathName() })
        || ! lame.waitForProcessToFinish (120000) || lame.getExitCode() != 0)
        return {};
    return mp3;
}

// Five minutes of a 440 Hz tone over a 120 BPM click, stereo, as "Five minutes.mp3" in the folder.
inline juce::File writeToneOverClickMp3 (const juce::File& folder)
{
    const double rate = 44100.0;
    const int n = (int) (300.0 * rate);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        const auto inBeat = std::fmod (i / rate, 0.5);
        const auto click = inBeat < 0.02 ? 0.4 * std::exp (-inBeat * 200.0) * std::sin (i * 0.6) : 0.0;
        const auto v = (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate) + click);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v * 0.9f);
    }
    return writeMp3 (folder.getChildFile ("Five minutes.mp3"), audio, rate);
}

inline juce::PluginDescription builtinPlugin (const char* identifier)
{
    for (const auto& d : ks::getBuiltinPluginDescriptions())
        if (d.fileOrIdentifier == identifier)
            return d;
    return {};
}

// Settings in a data folder that open the JACK server the benchmark runs, as a saved device choice.
inline bool writeJackSettings (const juce::File& data)
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (data.getChildFile ("Kestrolin.settings"), o);
    settings.setValue ("audioDevice", ks::test::jackDeviceSetup().get());
    return settings.saveIfNeeded();
}
} // namespace ks::bench
