/*
 * Plays a sine into another JACK client and measures what that client sends back. open() has to
 * succeed before clients() and connect(), which use its handle. From then on JACK calls process()
 * for each block, which writes the sine and stores the input in a ring, while the measuring
 * methods read that ring from the test's thread, guided by two atomic counters.
 */
#include "support/JackPeer.h"

#include <jack/jack.h>
#include "platform/JackClients.h"

#include <cmath>

namespace ks::test
{
JackPeer::JackPeer (const juce::String& n, double a) : name (n), amplitude (a) {}

JackPeer::~JackPeer()
{
    if (client != nullptr)
    {
        ks::Platform::closeJackClient (client);
    }
}

bool JackPeer::open()
{
    client = ks::Platform::openJackClient (name.toRawUTF8());
    if (client == nullptr)
        return false;
    out = jack_port_register (client, "sine", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    in = jack_port_register (client, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Set before jack_activate, which starts the calls; both ports must exist by then because
    // process() asks for their buffers.
    jack_set_process_callback (client, &JackPeer::process, this);
    return out != nullptr && in != nullptr && jack_activate (client) == 0;
}

juce::StringArray JackPeer::clients() const
{
    // Matching only in_1 lists a client once, and not before it has that input. JACK gives null
    // when nothing matches.
    const char** ports = jack_get_ports (client, "Kestrolin.*:in_1", nullptr, 0);
    juce::StringArray names;
    for (int i = 0; ports != nullptr && ports[i] != nullptr; ++i)
        names.add (juce::String (ports[i]).upToFirstOccurrenceOf (":", false, false));
    jack_free (ports);
    return names;
}

bool JackPeer::connect (const juce::StringArray& before, bool record)
{
    const auto own = juce::String (jack_get_client_name (client));
    // Waits about 10 s for a new client to appear, but a refused connection returns false at once.
    for (int attempt = 0; attempt < 200; ++attempt)
    {
        for (const auto& app : clients())
            if (! before.contains (app))
                return jack_connect (client, (own + ":sine").toRawUTF8(), (app + ":in_1").toRawUTF8()) == 0
                    && (! record || jack_connect (client, (app + ":out_1").toRawUTF8(), (own + ":record").toRawUTF8()) == 0);
        juce::Thread::sleep (50);
    }
    return false;
}

double JackPeer::toneLevel() const
{
    const auto n = 24000;
    double re = 0.0, im = 0.0;
    const auto end = written.load();
    for (int i = 0; i < n; ++i)
    {
        // The ring size keeps the index from going negative: with end at 1000, the first sample
        // read is 25000.
        const auto k = (end - n + i + (int) ring.size()) % (int) ring.size();
        const auto w = 2.0 * juce::MathConstants<double>::pi * hz.load() * i / 48000.0;
        re += ring[(size_t) k] * std::cos (w);
        im += ring[(size_t) k] * std::sin (w);
    }
    // A sine of amplitude 0.4 sums to 0.4 * 24000 / 2 = 4800, which this scales back to 0.4
    // whatever its phase.
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

double JackPeer::rms() const
{
    double sum = 0.0;
    for (auto x : ring)
        sum += (double) x * x;
    // Until a full second is recorded, the ring's initial zeros lower the result.
    return std::sqrt (sum / (double) ring.size());
}

bool JackPeer::waitForRecorded (juce::int64 since, double seconds, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (total.load() < since + (juce::int64) (seconds * 48000.0))
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

int JackPeer::process (unsigned int n, void* arg)
{
    auto& self = *static_cast<JackPeer*> (arg);
    auto* o = static_cast<float*> (jack_port_get_buffer (self.out, n));
    const auto* r = static_cast<const float*> (jack_port_get_buffer (self.in, n));
    const auto f = self.hz.load();
    auto w = self.written.load();
    for (unsigned int i = 0; i < n; ++i)
    {
        o[i] = f > 0.0 ? (float) (self.amplitude * std::sin (self.phase)) : 0.0f;
        // Carrying the phase across blocks avoids a jump at their borders.
        self.phase = std::fmod (self.phase + 2.0 * juce::MathConstants<double>::pi * f / 48000.0, 2.0 * juce::MathConstants<double>::pi);
        self.ring[(size_t) w] = r[i];
        w = (w + 1) % (int) self.ring.size();
    }
    self.written = w;
    self.total += n;
    return 0;
}
} // namespace ks::test
