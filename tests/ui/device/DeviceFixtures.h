/*
 * Gives the device tests things they can compare and control: popup menus flattened into plain
 * entries, an audio device that fails in a known way, and an ALSA device set up through a
 * configuration file. The menu helpers build on each other, the text list being made from the
 * entries. The refusing device runs a thread that feeds its callback until it is stopped, and
 * counts the blocks so that a test can see the sound go on. The ALSA configuration has to be
 * written before ALSA first reads its settings in the process.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include "support/JackServer.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <cstdlib>
#include <thread>

namespace ks::test
{
// One popup menu item as the tests compare it.
struct MenuEntry
{
    juce::String text;
    int id = 0;
    bool ticked = false, header = false, enabled = true;
};

// Separators are dropped but section headers stay, so a header counts as an entry. The iterator
// doesn't descend, so a submenu appears only as its own item.
inline std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        entries.push_back ({ item.text, item.itemID, item.isTicked, item.isSectionHeader, item.isEnabled });
    }
    return entries;
}

inline juce::StringArray textsOf (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    // The tick becomes part of the text, so one comparison of lists covers wording, order and
    // ticks.
    for (const auto& e : entriesOf (menu))
        texts.add (e.text + (e.ticked ? " [x]" : ""));
    return texts;
}

// A device type of the test's own whose device refuses any setup that uses a channel above the second:
// an interface that lists four channels of which only two work.
class RefusingDeviceType : public juce::AudioIODeviceType
{
public:
    RefusingDeviceType() : juce::AudioIODeviceType ("Refusing") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Picky interface" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override { return d != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& out, const juce::String& in) override
    {
        // The caller owns the device. One name is enough, and the output's wins when both are
        // given.
        return new Device (out.isNotEmpty() ? out : in);
    }

    class Device : public juce::AudioIODevice, private juce::Thread
    {
    public:
        explicit Device (const juce::String& n) : juce::AudioIODevice (n, "Refusing"), juce::Thread ("Picky") {}
        // The thread has to end before the members it uses are destroyed.
        ~Device() override { close(); }

        juce::StringArray getOutputChannelNames() override { return { "Out A", "Out B", "Out C", "Out D" }; }
        juce::StringArray getInputChannelNames() override { return { "In A", "In B", "In C", "In D" }; }
        juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
        int getDefaultBufferSize() override { return 256; }

        juce::String open (const juce::BigInteger& in, const juce::BigInteger& out, double, int) override
        {
            close();
            // getHighestBit() is -1 for an empty set, so a side without channels passes, as do
            // bits 0 and 1. Channels 3 and 4 set bits 2 and 3 and are refused. As close() has
            // already run, a refused open leaves the device closed.
            if (in.getHighestBit() > 1 || out.getHighestBit() > 1)
                return "Channels 3 and 4 are not connected";
            inputs = in;
            outputs = out;
            isOpenNow = true;
            return {};
        }
        void close() override
        {
            stop();
            isOpenNow = false;
        }
        bool isOpen() override { return isOpenNow; }
        void start (juce::AudioIODeviceCallback* cb) override
        {
            if (cb == nullptr || ! isOpenNow)
                return;
            // The callback is prepared before it is published and the thread started, so no block
            // can reach it too early.
            cb->audioDeviceAboutToStart (this);
            callback = cb;
            startThread();
        }
        void stop() override
        {
            // The thread is stopped first, so no block follows audioDeviceStopped(). The exchange
            // makes that call happen once, even though close() and the destructor stop again.
            stopThread (2000);
            if (auto* cb = callback.exchange (nullptr))
                cb->audioDeviceStopped();
        }
        bool isPlaying() override { return callback != nullptr; }
        juce::String getLastError() override { return {}; }
        int getCurrentBufferSizeSamples() override { return 256; }
        double getCurrentSampleRate() override { return 48000.0; }
        int getCurrentBitDepth() override { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return outputs; }
        juce::BigInteger getActiveInputChannels() const override { return inputs; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        // Counts passes of the thread, with or without a callback, so a test has to check
        // isPlaying() as well.
        std::atomic<int> blocks { 0 };

    private:
        void run() override
        {
            // There are buffers for all four listed channels, while the callback is told only the
            // number of open ones, at most two a side.
            juce::AudioBuffer<float> in (4, 256), out (4, 256);
            in.clear();
            while (! threadShouldExit())
            {
                if (auto* cb = callback.load())
                    cb->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), inputs.countNumberOfSetBits(),
                                                          out.getArrayOfWritePointers(), outputs.countNumberOfSetBits(), 256, {});
                ++blocks;
                // 256 samples at 48000 Hz last 5.3 ms, so this comes close to the real pace.
                // stopThread() wakes the wait early.
                wait (5);
            }
        }

        juce::BigInteger inputs, outputs;
        bool isOpenNow = false;
        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    };
};

// The ALSA devices the tests switch to: a hinted "plug" over the JACK plug-in's PCM, which the dummy
// server paces, opened at 44100 Hz. ALSA reads the file from the home that the test process sets.
inline juce::String alsaTestDeviceName() { return "Kestrolin test plug"; }

// The file has to be in place before HOME points to it. The changed HOME then stays for the rest
// of the process.
inline void writeAlsaConfig (const juce::File& home)
{
    home.createDirectory();
    home.getChildFile (".asoundrc").replaceWithText (
        "pcm.kstestplug {\n"
        "  type plug\n"
        "  slave.pcm \"jack\"\n"
        "  hint { show on description \"" + alsaTestDeviceName() + "\" }\n"
        "}\n");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}
} // namespace ks::test
