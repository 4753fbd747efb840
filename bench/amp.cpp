// Cost of the built-in amp per 128-sample block at 48 kHz, per model, as a share of the block's duration;
// then the same input through an LV2 amplifier hosted with lilv, side by side.

#include "plugins/amp/AmpModelInfo.h"
#include "plugins/amp/TovarinProcessor.h"
#include "support/Report.h"

#include <juce_events/juce_events.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// At this rate a block of 128 samples lasts 2.667 ms, the time each cost is divided by. 20 s make
// 20 * 48000 / 128 = 7500 blocks with no remainder, so the input splits into whole blocks.
constexpr double rate = 48000.0;
constexpr int blockSize = 128;
constexpr double blockSeconds = blockSize / rate;
constexpr int seconds = 20;
constexpr int blocks = (int) (seconds * rate / blockSize);
constexpr int warmUpBlocks = 375; // 1 s

// Plucked notes: six decaying harmonics, a new note every half second.
std::vector<float> makeInput (bool bass)
{
    const double guitarNotes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 220.0, 164.81 };
    const int n = blocks * blockSize;
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // 24000 samples are half a second at 48 kHz. The input holds 40 notes and so goes through
        // the table of eight five times.
        const int note = i / 24000;
        const double t = (i % 24000) / rate;
        // The bass plays the same notes an octave lower, e.g. 41.205 Hz instead of 82.41.
        const double f = guitarNotes[note % 8] * (bass ? 0.5 : 1.0);
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin (2.0 * 3.141592653589793 * f * h * t) / h;
        // With weights of 1/h the six harmonics sum to at most 2.45, and 0.35 * 2.45 = 0.86 keeps
        // the signal below full scale. Time restarts with each note, so after half a second it has
        // decayed to exp (-0.83), about 0.43 of its start, when the next one strikes.
        x[(size_t) i] = (float) (0.35 * v * std::exp (-t / 0.6));
    }
    return x;
}

// Every scenario runs `passes` times over the same input. The mean is over all blocks of all passes; the
// worst is the largest per-block minimum over the passes, so that a block the machine happened to
// interrupt once does not count as the amp's own worst, while a block that is slow every time does.
constexpr int passes = 3;

// Collects the costs of one scenario over its passes, as shares of a block's duration. An instance
// has to outlive the pass loop, since the per-block minimum needs the same block index from every
// pass. If block 500 costs 0.2, 0.9 and 0.2, its best is 0.2, while the mean takes in all three.
struct Costs
{
    // The 1e9 is a start value that any real share undercuts. The counted flags keep blocks that
    // still hold it out of the worst, which matters for the model switch, where few blocks are
    // measured.
    std::vector<double> best = std::vector<double> ((size_t) blocks, 1e9);
    std::vector<bool> counted = std::vector<bool> ((size_t) blocks, false);
    double sum = 0.0;
    int count = 0;

    void add (int block, double share)
    {
        sum += share;
        ++count;
        best[(size_t) block] = std::min (best[(size_t) block], share);
        counted[(size_t) block] = true;
    }
    // The sum holds shares, so 0.05 per block becomes 5 percent. Without measurements the result
    // is 0 instead of a division by zero.
    double meanPercent() const { return count > 0 ? 100.0 * sum / count : 0.0; }
    double worstPercent() const
    {
        double worst = 0.0;
        for (size_t b = 0; b < best.size(); ++b)
            if (counted[b])
                worst = std::max (worst, best[b]);
        return 100.0 * worst;
    }
};

// The steady clock does not jump when the system time is set, so differences between two calls are
// usable as durations.
double now()
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the input through the amp block by block; `beforeBlock` may change parameters (untimed) and says
// whether this block counts.
template <typename Fn>
void runOurs (Costs& costs, TovarinProcessor& amp, const std::vector<float>& input, Fn&& beforeBlock)
{
    // Two channels because the amp is laid out mono in, stereo out, and a JUCE processor works in
    // place: the input arrives in channel 0 and the output replaces it.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // beforeBlock stands on the left of the && so that it runs for every block. Put the other
        // way round, its parameter changes would be skipped during the first 375 blocks.
        const bool counts = beforeBlock (b) && b >= warmUpBlocks;
        // Channel 0 still holds the previous block's output, so the input is copied in afresh each
        // time, before the clock starts.
        std::memcpy (buffer.getWritePointer (0), input.data() + (size_t) b * blockSize, sizeof (float) * blockSize);
        const double start = now();
        amp.processBlock (buffer, midi);
        const double elapsed = now() - start;
        if (counts)
            costs.add (b, elapsed / blockSeconds);
    }
}

// Builds an amp ready to process. Callers make a new one for each run, so no reverb tail, ramp or
// changed parameter carries over from the run before.
std::unique_ptr<TovarinProcessor> makeAmp (int instrument, int model)
{
    auto amp = std::make_unique<TovarinProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // The layout has to be set before prepareToPlay(), since a processor prepares itself for the
    // channels it has then.
    amp->setBusesLayout (layout);
    // Guitar with its reverb on, bass with the compressor at 5.
    amp->applySound (instrument, model, 6.0f, 5.5f, instrument == 1 ? 5.0f : 3.0f);
    amp->prepareToPlay (rate, blockSize);
    return amp;
}

// ---- The LV2 peer ----------------------------------------------------------------------------------

struct UridMap
{
    // Gives each distinct URI a number that holds for the life of the map. Numbers start at 1
    // because LV2 reserves 0 for "no id". The first URI gets 1 and the second 2; asking for the
    // first again finds its entry, inserts nothing and returns 1.
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map (LV2_URID_Map_Handle h, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (h)->ids;
        auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }
};

// A worker that runs requested work between blocks, outside the timed region, and hands the responses
// back before the next block.
struct Worker
{
    // Stays null when the plugin offers no worker interface, and runPending() then does nothing.
    const LV2_Worker_Interface* iface = nullptr;
    LV2_Handle handle = nullptr;
    std::vector<std::vector<char>> requests, responses;
    int jobs = 0;

    // The plugin calls this from inside its run(). The bytes are copied because its data need not
    // outlive the call, while the work is done later.
    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*> (h);
        const auto* bytes = static_cast<const char*> (data);
        w->requests.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Called by the plugin from within work(). The answer is stored here and handed over once all
    // pending work has run.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* w = static_cast<Worker*> (h);
        const auto* bytes = static_cast<const char*> (data);
        w->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Plays the part of a host's worker thread, but on the calling thread: first all work, then
    // all responses, then end_run(). The plugin's run() is not active meanwhile, so no locking is
    // needed.
    void runPending()
    {
        if (iface == nullptr)
            return;
        // The list is moved out before the loop, so a request made while the responses are
        // delivered goes into a fresh list and waits for the next call, leaving the one being
        // walked untouched. The clear() gives the moved-from vector a definite empty state.
        auto pending = std::move (requests);
        requests.clear();
        for (auto& r : pending)
        {
            ++jobs;
            iface->work (handle, respond, this, (uint32_t) r.size(), r.data());
        }
        auto answers = std::move (responses);
        responses.clear();
        for (auto& r : answers)
            if (iface->work_response != nullptr)
                iface->work_response (handle, (uint32_t) r.size(), r.data());
        // end_run() closes the cycle and is called even when there were no responses.
        if (iface->end_run != nullptr)
            iface->end_run (handle);
    }
};

// Hosts one LV2 plugin through lilv: the constructor finds, instantiates, connects and activates
// it, process() runs a block, and the destructor undoes it all. The features and ports hold
// addresses of this object's own members, so it must stay where it was built. Check ok() before
// calling process(), as the constructor reports failure only through it.
class Lv2Peer
{
public:
    explicit Lv2Peer (const char* uri)
    {
        world = lilv_world_new();
        lilv_world_load_all (world);
        auto* uriNode = lilv_new_uri (world, uri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
        // The node was needed only for the lookup. The plugin itself belongs to the world and is
        // not freed separately.
        lilv_node_free (uriNode);
        if (plugin == nullptr)
            return;

        urid.handle = &uridMap;
        urid.map = UridMap::map;
        schedule.handle = &worker;
        schedule.schedule_work = Worker::schedule;

        const LV2_URID intType = UridMap::map (&uridMap, LV2_ATOM__Int);
        // Minimum, maximum and nominal block length all point to the same int32_t, which tells the
        // plugin that every run has 128 samples.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t),
                       intType, &blockLength };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t),
                       intType, &blockLength };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&uridMap, LV2_BUF_SIZE__nominalBlockLength),
                       sizeof (int32_t), intType, &blockLength };
        // An option with key 0 and no value ends the list, as LV2 expects.
        options[3] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        featureMap = { LV2_URID__map, &urid };
        featureSchedule = { LV2_WORKER__schedule, &schedule };
        // This feature is a bare promise that block lengths are bounded, so it carries no data.
        // The bounds themselves are in the options.
        featureBounded = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        featureOptions = { LV2_OPTIONS__options, options };
        features[0] = &featureMap;
        features[1] = &featureSchedule;
        features[2] = &featureBounded;
        features[3] = &featureOptions;
        // The host's feature array ends with a null pointer.
        features[4] = nullptr;

        // Gives null when the plugin cannot be instantiated, for instance because it requires a
        // feature that is not offered here. ok() is then false.
        instance = lilv_plugin_instantiate (plugin, rate, features);
        if (instance == nullptr)
            return;

        // The worker can be completed only now, as both its handle and its interface come from the
        // instance. This has to happen before the first run, which may schedule work.
        worker.handle = lilv_instance_get_handle (instance);
        worker.iface = static_cast<const LV2_Worker_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Lv2Peer()
    {
        // A non-null instance has been activated by the constructor, so deactivating it is the
        // matching step. It goes before the world, from which the plugin's description comes.
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
        lilv_world_free (world);
    }

    // Needs an audio port in each direction as well as an instance, since process() feeds one and
    // outputPeak() reads the other.
    bool ok() const { return instance != nullptr && audioIn >= 0 && audioOut >= 0; }

    // One block: returns its wall-clock seconds; pending work runs afterwards, untimed.
    double process (const float* in)
    {
        // Copying the input and resetting the atom buffers come before the clock starts, so the
        // figure covers the plugin's run() alone.
        std::memcpy (input.data(), in, sizeof (float) * blockSize);
        resetAtoms();
        const double start = now();
        lilv_instance_run (instance, blockSize);
        const double elapsed = now() - start;
        worker.runPending();
        return elapsed;
    }

    int workerJobs() const { return worker.jobs; }
    // Every run writes over the output buffer, so this is the peak of the last block. A value
    // above 0 shows that the plugin did produce a signal.
    float outputPeak() const
    {
        float peak = 0.0f;
        for (float v : output)
            peak = std::max (peak, std::abs (v));
        return peak;
    }

private:
    // Gives each port a buffer according to its class, while the instance is not yet active. The
    // plugin keeps the addresses, so none of the buffers may be reallocated afterwards.
    void connectPorts()
    {
        auto* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
        auto* controlClass = lilv_new_uri (world, LILV_URI_CONTROL_PORT);
        auto* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
        auto* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);

        const uint32_t n = lilv_plugin_get_num_ports (plugin);
        // Sized for all ports before the loop, because pointers to the elements are handed out in
        // it and growing the vector later would leave them dangling. The index is the port's, so
        // entries of non-control ports go unused.
        controls.assign (n, 0.0f);
        std::vector<float> mins (n), maxs (n), defaults (n);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defaults.data());
        atomBuffers.resize (n);

        for (uint32_t i = 0; i < n; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            if (lilv_port_is_a (plugin, port, audioClass))
            {
                // The first audio port in each direction is taken; -1 marks one not found yet.
                if (isInput && audioIn < 0)
                {
                    audioIn = (int) i;
                    lilv_instance_connect_port (instance, i, input.data());
                }
                else if (! isInput && audioOut < 0)
                {
                    audioOut = (int) i;
                    lilv_instance_connect_port (instance, i, output.data());
                }
            }
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                // lilv reports NaN for a port without a default, and such a control is set to 0.
                // All others run at the plugin's own defaults.
                controls[i] = std::isnan (defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, atomClass))
            {
                // 8192 elements of 8 bytes give each atom port 64 KiB. The 64-bit element type
                // provides the alignment that atoms require.
                atomBuffers[i].assign (8192, 0);
                atomPorts.push_back ({ i, isInput });
                lilv_instance_connect_port (instance, i, atomBuffers[i].data());
            }
            else
                lilv_instance_connect_port (instance, i, nullptr);
        }

        lilv_node_free (audioClass);
        lilv_node_free (controlClass);
        lilv_node_free (atomClass);
        lilv_node_free (inputClass);
        // The buffers are still all zeros here; this gives them valid headers before the plugin is
        // activated.
        resetAtoms();
    }

    // Input sequences are empty; output sequences offer their whole capacity.
    void resetAtoms()
    {
        // Must run before each block, because the plugin replaces an output's header with the size
        // and type of what it wrote. Mapping the URIs again returns the ids the plugin was given.
        const LV2_URID sequence = UridMap::map (&uridMap, LV2_ATOM__Sequence);
        const LV2_URID chunk = UridMap::map (&uridMap, LV2_ATOM__Chunk);
        for (const auto& [index, isInput] : atomPorts)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (atomBuffers[index].data());
            if (isInput)
            {
                // An atom's size leaves out its own header, so a sequence without events has
                // exactly the size of its body, 8 bytes.
                seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
                seq->atom.type = sequence;
                seq->body.unit = 0;
                seq->body.pad = 0;
            }
            else
            {
                // For an output the size says how much room there is after the header: 65536 - 8 =
                // 65528 bytes. The type Chunk marks it as space to be filled.
                seq->atom.size = (uint32_t) (atomBuffers[index].size() - sizeof (LV2_Atom));
                seq->atom.type = chunk;
            }
        }
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    UridMap uridMap;
    LV2_URID_Map urid {};
    Worker worker;
    LV2_Worker_Schedule schedule {};
    int32_t blockLength = blockSize;
    LV2_Options_Option options[4] {};
    LV2_Feature featureMap {}, featureSchedule {}, featureBounded {}, featureOptions {};
    const LV2_Feature* features[5] {};

    std::vector<float> input = std::vector<float> (blockSize), output = std::vector<float> (blockSize);
    std::vector<float> controls;
    std::vector<std::vector<uint64_t>> atomBuffers; // 64-bit aligned
    std::vector<std::pair<uint32_t, bool>> atomPorts;
    int audioIn = -1, audioOut = -1;
};

// Skips the same 375 warm-up blocks as runOurs() and divides by the same block duration, so the
// two means can be compared directly.
void runPeer (Costs& costs, Lv2Peer& peer, const std::vector<float>& input)
{
    for (int b = 0; b < blocks; ++b)
    {
        const double elapsed = peer.process (input.data() + (size_t) b * blockSize);
        if (b >= warmUpBlocks)
            costs.add (b, elapsed / blockSeconds);
    }
}

// The model's name becomes part of the figures' names, so renaming a model renames its figures.
std::string label (int instrument, int model)
{
    return getModelInfo (instrument, model).name;
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;

    const auto guitarInput = makeInput (false);
    const auto bassInput = makeInput (true);

    struct Row
    {
        int instrument, model;
    };
    // Instrument 0 is the guitar with models 0 to 3, instrument 1 the bass with models 0 to 2. A
    // model added to the amp needs a row here and a new count in the switching scenario.
    const Row rows[] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 0 }, { 1, 1 }, { 1, 2 } };

    for (const auto& r : rows)
    {
        const auto& input = r.instrument == 1 ? bassInput : guitarInput;
        const auto name = label (r.instrument, r.model);
        const juce::String prefix = r.instrument == 1 ? "b_" : "g_";

        // Declared outside the pass loop so that all three passes add to the same blocks.
        Costs plain, ramping, switching;
        for (int pass = 0; pass < passes; ++pass)
        {
            {
                auto amp = makeAmp (r.instrument, r.model);
                runOurs (plain, *amp, input, [] (int) { return true; });
            }
            {
                // The gain knob moves every 32 ms, so the gain ramps all the time.
                auto amp = makeAmp (r.instrument, r.model);
                int step = 0;
                runOurs (ramping, *amp, input, [&] (int b)
                {
                    // 12 blocks are 1536 samples, or 32 ms. Even steps set 9 and odd steps 2,
                    // starting with 9 at block 0, and every block counts.
                    if (b % 12 == 0)
                        amp->setParameterValue (prefix + "gain", (step++ % 2) == 0 ? 9.0f : 2.0f);
                    return true;
                });
            }
            {
                // A switch to the next model and back about every 100 ms. Only the blocks in which the
                // new model is loaded count: the 384-sample fade-out ends in the third block after the
                // change.
                auto amp = makeAmp (r.instrument, r.model);
                // Has to match the number of models per instrument in rows, as it wraps the last
                // model round to the first: guitar model 3 switches to 0, bass model 2 also to 0.
                const int models = r.instrument == 1 ? 3 : 4;
                int changedAt = -1;
                bool toOther = true;
                runOurs (switching, *amp, input, [&] (int b)
                {
                    // 37 blocks are 98.7 ms. Changes go on during the warm-up too, so the amp is
                    // already in the pattern when counting begins.
                    if (b % 37 == 0)
                    {
                        amp->setParameterValue (prefix + "model",
                                                (float) (toOther ? (r.model + 1) % models : r.model));
                        toOther = ! toOther;
                        changedAt = b;
                    }
                    // With a change at block 407, the fade-out fills blocks 407, 408 and 409, and
                    // 409 is the one counted. That gives 192 blocks per pass once the warm-up is
                    // left out.
                    return changedAt >= 0 && b == changedAt + 2;
                });
            }
        }
        ks::bench::figure ("amp_" + name + "_block_cost_mean", plain.meanPercent(), "%");
        ks::bench::figure ("amp_" + name + "_block_cost_worst", plain.worstPercent(), "%");
        ks::bench::figure ("amp_" + name + "_gain_ramp_cost_mean", ramping.meanPercent(), "%");
        ks::bench::figure ("amp_" + name + "_gain_ramp_cost_worst", ramping.worstPercent(), "%");
        ks::bench::figure ("amp_" + name + "_model_switch_cost_mean", switching.meanPercent(), "%");
        ks::bench::figure ("amp_" + name + "_model_switch_cost_worst", switching.worstPercent(), "%");
    }

    // The figures above are already reported by now, so a machine without this plugin still gets
    // them before the program ends with 1.
    Lv2Peer peer ("http://guitarix.sourceforge.net/plugins/gx_amp#GUITARIX");
    if (! peer.ok())
    {
        std::printf ("gx_amp could not be hosted; is guitarix-lv2 installed?\n");
        return 1;
    }
    // Side by side: each pass runs one of our models and then the peer on the same input, so that both
    // see the same load on the machine.
    struct Pair
    {
        Row row;
        Costs ours, peer;
    };
    // The first and last model of each instrument. Every pair keeps its own costs for the peer, so
    // each ratio compares runs made one right after the other.
    Pair pairs[] = { { { 0, 0 }, {}, {} }, { { 0, 3 }, {}, {} }, { { 1, 0 }, {}, {} }, { { 1, 2 }, {}, {} } };
    for (int pass = 0; pass < passes; ++pass)
        for (auto& p : pairs)
        {
            const auto& input = p.row.instrument == 1 ? bassInput : guitarInput;
            // The amp is new for each run, while the one peer instance goes on through all 12 of
            // its runs and keeps its state between them.
            auto amp = makeAmp (p.row.instrument, p.row.model);
            runOurs (p.ours, *amp, input, [] (int) { return true; });
            runPeer (p.peer, peer, input);
        }

    // These two figures come from the first pair alone, so they describe the peer on the guitar
    // input.
    ks::bench::figure ("gx_amp_block_cost_mean", pairs[0].peer.meanPercent(), "%");
    ks::bench::figure ("gx_amp_block_cost_worst", pairs[0].peer.worstPercent(), "%");
    // Counts the jobs of all 12 runs, warm-up blocks included.
    ks::bench::figure ("gx_amp_worker_jobs", peer.workerJobs(), "jobs");
    ks::bench::figure ("gx_amp_last_block_peak", peer.outputPeak(), "linear");
    // Each ratio uses the peer's mean from the same pair, so a bass model is set against the peer
    // playing the bass input.
    for (auto& p : pairs)
        ks::bench::ratio ("amp_" + label (p.row.instrument, p.row.model) + "_vs_gx_amp_block_cost",
                          p.ours.meanPercent(), p.peer.meanPercent());
    return 0;
}
