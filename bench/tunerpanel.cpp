// The tuner panel: how soon the needle settles on a played note, with the real engine on JACK (a dummy
// server of the benchmark's own) and the real panel ticking on the message loop, for every note of the
// evaluation set; the panel's paint at zoom 2.0 in five states; one tick with its repaint through the
// main screen.

#include "support/Report.h"
#include "tests/support/JackServer.h"

#include <jack/jack.h>
#include "platform/JackClients.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/AudioEngine.h"
#include "ui/look/Look.h"
#include "ui/look/Overlay.h"
#include "ui/main/MainComponent.h"
#include "ui/panels/TunerPanel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace ks
{
class TunerPanelTestAccess
{
public:
    static void setReading (TunerPanel& p, const TunerReading& r) { p.reading = r; }
    static const std::vector<float>& samples (const TunerPanel& p) { return p.samples; }
};
} // namespace ks

namespace
{
constexpr double rate = 48000.0;

void runLoopUntil (const std::function<bool()>& done, double timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}

struct Note
{
    juce::String file;
    int midi = 0;
    double referenceHz = 0.0;
    std::vector<float> samples;
};

// The evaluation notes, made 48 kHz by sox.
std::vector<Note> loadNotes (const juce::File& temp)
{
    const auto folder = juce::File (KS_SHARED_DIR).getChildFile ("eval/tuner");
    juce::StringArray lines;
    lines.addLines (folder.getChildFile ("notes.csv").loadFileAsString());
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::vector<Note> notes;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], ",", "\"");
        if (fields.size() < 8)
            continue;
        Note note;
        note.file = fields[0];
        note.midi = fields[2].getIntValue();
        note.referenceHz = fields[7].getDoubleValue();
        const auto wav = temp.getChildFile ("note" + juce::String (i) + ".wav");
        const auto command = "sox '" + folder.getChildFile (note.file).getFullPathName() + "' -r 48000 -c 1 -b 32 -e floating-point '"
                           + wav.getFullPathName() + "'";
        if (std::system (command.toRawUTF8()) != 0)
            continue;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        if (reader == nullptr || reader->sampleRate != rate)
            continue;
        juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
        note.samples.assign (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
        notes.push_back (std::move (note));
    }
    return notes;
}

// A JACK client that plays, for each note, 1 s of silence and then 1.5 s of the note, and notes the JACK
// frame of each note's first sample.
class NotePlayer
{
public:
    explicit NotePlayer (const std::vector<Note>& n) : notes (n), starts (n.size()) {}
    ~NotePlayer()
    {
        if (client != nullptr)
        {
            ks::Platform::closeJackClient (client);
        }
    }

    bool open()
    {
        client = ks::Platform::openJackClient ("ks-bench-notes");
        if (client == nullptr)
            return false;
        port = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback (client, &NotePlayer::process, this);
        return port != nullptr && jack_activate (client) == 0;
    }

    bool connectTo (const char* pattern)
    {
        const char** ports = jack_get_ports (client, pattern, nullptr, 0);
        juce::String target = ports != nullptr && ports[0] != nullptr ? juce::String (ports[0]) : juce::String();
        jack_free (ports);
        return target.isNotEmpty() && jack_connect (client, jack_port_name (port), target.toRawUTF8()) == 0;
    }

    void start() { running = true; }
    bool finished() const { return done.load(); }
    // The JACK time (microseconds) of note i's first sample, converted while it played: converted later,
    // the clock's current estimate of the frame rate would be stretched back over the whole run.
    jack_time_t startOf (size_t i) const { return starts[i].load(); }

private:
    static int process (jack_nframes_t n, void* arg)
    {
        auto& self = *static_cast<NotePlayer*> (arg);
        auto* out = static_cast<float*> (jack_port_get_buffer (self.port, n));
        const auto frame0 = jack_last_frame_time (self.client);
        for (jack_nframes_t i = 0; i < n; ++i)
        {
            out[i] = 0.0f;
            if (! self.running.load() || self.index >= self.notes.size())
                continue;
            const auto& note = self.notes[self.index].samples;
            const auto noteLength = std::min<size_t> (note.size(), (size_t) (1.5 * rate));
            if (self.position >= (size_t) rate)
            {
                const auto k = self.position - (size_t) rate;
                if (k == 0)
                    self.starts[self.index] = jack_frames_to_time (self.client, frame0 + i);
                out[i] = note[k];
            }
            if (++self.position >= (size_t) rate + noteLength)
            {
                self.position = 0;
                if (++self.index >= self.notes.size())
                    self.done = true;
            }
        }
        return 0;
    }

    const std::vector<Note>& notes;
    std::vector<std::atomic<jack_time_t>> starts;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    std::atomic<bool> running { false }, done { false };
    size_t index = 0, position = 0;
};

// The real panel; every tick of its timer is logged with JACK's time and with how many samples the ring
// had handed over by then, and the ring position of each note's first sound is found in its window, so
// that the age of the newest sample a tick read can be told.
class LoggedTuner : public ks::TunerPanel
{
public:
    LoggedTuner (ks::AudioEngine& e, double reference, bool muted, int tuning)
        : TunerPanel (e, reference, muted, tuning), engine (e)
    {
    }

    struct Tick
    {
        jack_time_t time;
        ks::TunerReading reading;
        long long read; // samples the ring had handed over, this tick's included
    };

    void timerCallback() override
    {
        // A block written between this count and the tick's own read is counted at the next tick.
        read += engine.tunerInput.getNumReady();
        TunerPanel::timerCallback();
        ticks.push_back ({ jack_get_time(), getReading(), read });

        const auto& window = ks::TunerPanelTestAccess::samples (*this);
        const auto first = read - (long long) window.size();
        for (auto i = std::max (first, searchFrom); i < read; ++i)
            if (window[(size_t) (i - first)] != 0.0f)
            {
                sounds.push_back (i);
                // Past this note's 1.5 s, inside the silence before the next.
                searchFrom = i + (long long) (2.0 * rate);
                break;
            }
    }

    std::vector<Tick> ticks;
    std::vector<long long> sounds; // ring position of each note's first sample that is not zero

private:
    ks::AudioEngine& engine;
    long long read = 0, searchFrom = 0;
};

double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto k = (size_t) std::ceil (p * (double) v.size());
    return v[std::min (v.size() - 1, k == 0 ? 0 : k - 1)];
}

void needleLatency (const juce::File& temp)
{
    const auto notes = loadNotes (temp);
    if (notes.empty())
    {
        std::fprintf (stderr, "no evaluation notes\n");
        return;
    }

    ks::AudioEngine engine;
    {
        const auto error = engine.openDevice (ks::test::jackDeviceSetup ("1", "11").get());
        if (error.isNotEmpty())
        {
            std::fprintf (stderr, "device: %s\n", error.toRawUTF8());
            return;
        }
    }

    NotePlayer player (notes);
    if (! player.open())
    {
        std::fprintf (stderr, "no JACK client\n");
        return;
    }
    bool connected = false;
    runLoopUntil ([&] { return connected = player.connectTo ("Kestrolin.*:in_1"); }, 10000);
    if (! connected)
    {
        std::fprintf (stderr, "Kestrolin's input is not there\n");
        return;
    }

    LoggedTuner panel (engine, 440.0, true, 0);
    panel.ticks.reserve (10000);
    engine.setTunerOn (true);
    player.start();
    runLoopUntil ([&] { return player.finished(); }, 60000.0 * 10);
    runLoopUntil ([] { return false; }, 200);
    panel.stopTimer();
    engine.setTunerOn (false);

    // How regularly the message loop ran the 33 ms timer, for reading the latencies.
    std::vector<double> intervals;
    for (size_t i = 1; i < panel.ticks.size(); ++i)
        intervals.push_back ((double) (panel.ticks[i].time - panel.ticks[i - 1].time) / 1000.0);
    std::fprintf (stderr, "tick interval: median %.1f ms, p90 %.1f ms, worst %.1f ms\n", percentile (intervals, 0.5),
                  percentile (intervals, 0.9), percentile (intervals, 1.0));

    // How old the newest sample was that each tick read during a note: the tick's time less the JACK time
    // of the end of what the ring had handed over. The engine gets a whole block at its cycle's start, so
    // a tick can see samples up to one block (5.3 ms) ahead of their frames' time.
    if (panel.sounds.size() == notes.size())
    {
        std::vector<double> ages;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            const auto& x = notes[i].samples;
            const auto lead = std::find_if (x.begin(), x.end(), [] (float v) { return v != 0.0f; }) - x.begin();
            const auto ringStart = panel.sounds[i] - (long long) lead;
            const auto t0 = (double) player.startOf (i);
            for (const auto& tick : panel.ticks)
                if ((double) tick.time >= t0 && (double) tick.time <= t0 + 1.5e6)
                    ages.push_back (((double) tick.time - (t0 + (double) (tick.read - ringStart) / rate * 1.0e6)) / 1000.0);
        }
        std::fprintf (stderr, "newest sample read by a tick: median %.1f ms, p90 %.1f ms, worst %.1f ms old\n", percentile (ages, 0.5),
                      percentile (ages, 0.9), percentile (ages, 1.0));
    }
    else
        std::fprintf (stderr, "found %d of %d notes in the ring\n", (int) panel.sounds.size(), (int) notes.size());

    std::vector<double> latencies, noteLatencies;
    int wrong = 0;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const auto t0 = player.startOf (i), end = t0 + 1500000;
        // The first tick from which every tick up to 1.5 s into the note passes.
        const auto settled = [&] (auto&& passes) {
            std::optional<jack_time_t> from;
            for (const auto& tick : panel.ticks)
            {
                if (tick.time < t0 || tick.time > end)
                    continue;
                if (! passes (tick.reading))
                    from.reset();
                else if (! from)
                    from = tick.time;
            }
            return from;
        };
        const auto& note = notes[i];
        const auto rightNote = [&] (const ks::TunerReading& r) { return r.valid && r.note == note.midi; };
        // What the needle shows: the note and its (smoothed) cents, against A4 = 440 Hz.
        const auto inTune = [&] (const ks::TunerReading& r) {
            const auto shownHz = 440.0 * std::pow (2.0, (r.note + r.cents / 100.0 - 69.0) / 12.0);
            return rightNote (r) && std::abs (1200.0 * std::log2 (shownHz / note.referenceHz)) <= 5.0;
        };
        const auto a = settled (inTune), b = settled (rightNote);
        latencies.push_back (a ? (double) (*a - t0) / 1000.0 : 1500.0);
        if (b)
            noteLatencies.push_back ((double) (*b - t0) / 1000.0);
        else
            ++wrong;
        // For a wrong note, what the reading named in the note's last half second.
        juce::String named;
        for (const auto& tick : panel.ticks)
            if (! b && tick.time >= end - 500000 && tick.time <= end)
                named << " " << (tick.reading.valid ? juce::String (tick.reading.note) : juce::String ("-"));
        std::fprintf (stderr, "%-36s %6.0f ms %6.0f ms%s%s\n", note.file.toRawUTF8(), a ? (double) (*a - t0) / 1000.0 : -1.0,
                      b ? (double) (*b - t0) / 1000.0 : -1.0, b ? "" : "  wrong note:", named.toRawUTF8());
    }
    ks::bench::figure ("tuner_latency_median", percentile (latencies, 0.5), "ms");
    ks::bench::figure ("tuner_latency_p90", percentile (latencies, 0.9), "ms");
    ks::bench::figure ("tuner_latency_worst", percentile (latencies, 1.0), "ms");
    ks::bench::figure ("tuner_note_latency_median", percentile (noteLatencies, 0.5), "ms");
    ks::bench::figure ("tuner_wrong_notes", wrong, "notes");
}

double medianMs (const std::function<void()>& once, int runs = 60)
{
    for (int i = 0; i < 5; ++i)
        once();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back (ks::bench::secondsOf (once) * 1000.0);
    return percentile (ms, 0.5);
}

void paints()
{
    ks::AudioEngine engine;
    struct State
    {
        const char* name;
        int tuning;
        bool valid;
        int note, string;
        double cents;
    };
    for (const auto& s : { State { "none", 1, false, 0, -1, 0.0 }, State { "intune", 1, true, 45, 1, 1.0 },
                           State { "faroff", 1, true, 45, 1, 200.0 }, State { "chromatic", 0, true, 46, -1, -12.0 },
                           State { "eight", 12, true, 30, 0, -20.0 } })
    {
        ks::TunerPanel panel (engine, 440.0, false, s.tuning);
        panel.stopTimer();
        panel.setSize (440, 296);
        ks::TunerReading r;
        r.valid = s.valid;
        r.note = s.note;
        r.cents = s.cents;
        r.stringIndex = s.string;
        r.frequency = 440.0 * std::pow (2.0, (s.note + s.cents / 100.0 - 69.0) / 12.0);
        ks::TunerPanelTestAccess::setReading (panel, r);
        juce::Image image (juce::Image::ARGB, 880, 592, true);
        ks::bench::figure (std::string ("tuner_paint_") + s.name + "_200", medianMs ([&] {
                               juce::Graphics g (image);
                               g.addTransform (juce::AffineTransform::scale (2.0f));
                               panel.paintEntireComponent (g, true);
                           }),
                           "ms");
    }
}

void tick (const juce::File& temp)
{
    ks::MainComponent main ({ temp.getChildFile ("data"), false });
    main.stopTimer();
    main.getTuner().toggle();
    ks::TunerPanel* panel = nullptr;
    for (auto* child : main.getChildren())
        if (auto* overlay = dynamic_cast<ks::Overlay*> (child))
            panel = dynamic_cast<ks::TunerPanel*> (overlay->getContent());
    if (panel == nullptr)
    {
        std::fprintf (stderr, "no tuner\n");
        return;
    }
    panel->stopTimer();
    auto& engine = main.getEngine();
    std::vector<float> block (1584);
    double phase = 0.0;
    juce::Image image (juce::Image::ARGB, 1840, 1104, true);
    const auto area = panel->getBounds();
    ks::bench::figure ("tuner_tick_200", medianMs ([&] {
                           for (auto& x : block)
                           {
                               x = 0.4f * (float) std::sin (phase);
                               phase += 2.0 * juce::MathConstants<double>::pi * 110.0 / rate;
                           }
                           engine.tunerInput.write (block.data(), nullptr, (int) block.size());
                           panel->timerCallback();
                           juce::Graphics g (image);
                           g.addTransform (juce::AffineTransform::scale (2.0f));
                           g.reduceClipRegion (area);
                           main.paintEntireComponent (g, true);
                       }),
                       "ms");
    if (! panel->getReading().valid)
        std::fprintf (stderr, "the tick found no note\n");
}
} // namespace

int main()
{
    // A JACK server of the benchmark's own, on the dummy driver, ended with it on every way out.
    const ks::test::OwnJackServer jack (2, 2);
    const auto server = jack.name;

    juce::ScopedJuceInitialiser_GUI gui;
    ks::Look look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-tuner-" + server);
    temp.createDirectory();

    paints();
    tick (temp);
    needleLatency (temp);

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    temp.deleteRecursively();
    return 0;
}
