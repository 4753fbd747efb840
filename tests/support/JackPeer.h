#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

struct _jack_client;
struct _jack_port;

namespace ks::test
{
// A JACK client of the test's own on the tests' server: it plays a sine into the application's first input
// while `hz` is above 0 and keeps the last second of the application's first output.
class JackPeer
{
public:
    explicit JackPeer (const juce::String& name, double amplitude = 0.4);
    ~JackPeer();
    JackPeer (const JackPeer&) = delete;
    JackPeer& operator= (const JackPeer&) = delete;

    bool open();

    // The JUCE clients on the server now: the application's own is the one that was not there before it
    // started (other tests may have JUCE clients of their own on the same server).
    juce::StringArray clients() const;

    // Connects the sine to the first input of the application's client and its first output to the
    // recording, once the client has them. Without `before`, the first JUCE client found counts.
    bool connect (const juce::StringArray& before = {}, bool record = true);

    // The recorded output's amplitude at the sine's frequency over the last half second, and its RMS over
    // the last second.
    double toneLevel() const;
    double rms() const;

    // Samples recorded since the peer opened: a check of the last second waits until a second more than it
    // had when the state to check was seen.
    juce::int64 recorded() const { return total.load(); }
    // Waits until that many more samples (at 48 kHz) have been recorded than `since`.
    bool waitForRecorded (juce::int64 since, double seconds, int timeoutMs = 30000) const;

    std::atomic<double> hz { 0.0 };

private:
    static int process (unsigned int n, void* arg);

    const juce::String name;
    const double amplitude;
    _jack_client* client = nullptr;
    _jack_port* out = nullptr;
    _jack_port* in = nullptr;
    double phase = 0.0;
    std::vector<float> ring = std::vector<float> (48000, 0.0f);
    std::atomic<int> written { 0 };
    std::atomic<juce::int64> total { 0 };
};
} // namespace ks::test
