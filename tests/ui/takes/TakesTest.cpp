/*
 * Drives a real MainComponent in the test's own process, without an audio device: the tests call
 * the device callback themselves, so song time passes as fast as the blocks are computed. A
 * fixture gives each test a temporary folder, a log and a prepared engine, and an access class
 * reaches into the main screen's private parts. Recording happens inside the callback, while
 * loads, renders and exports end on background threads and report back through the message loop.
 * Tests therefore alternate between running audio blocks and running the message loop until a
 * condition holds. The last two tests destroy the screen while jobs are running, to check how a
 * quit deals with them.
 */
#include <gtest/gtest.h>

#include "app/KeyMap.h"
#include "app/Log.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "support/TestPlugins.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/SaveDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/panels/SpeedKeyPanel.h"

#include <cmath>
#include <functional>
#include <map>

namespace ks
{
// What the tests read and drive inside the main screen.
class MainComponentTestAccess
{
public:
    explicit MainComponentTestAccess (MainComponent& m) : main (m) {}

    AudioEngine& engine() { return main.engine; }
    SongPlayer& player() { return main.engine.player; }
    Take& take() { return main.engine.take; }
    bool loading() const { return main.getSongs().isLoading(); }
    // Brings the take buttons and the replay offset in line with the engine at once. Tests call it
    // after changing the engine or the player directly, before they read button states.
    void refreshTakeState() { main.refreshTakeState(); }
    int buttonMode() const { return main.playbackCard.takeButton.mode; }
    bool takeButtonVisible() const { return main.playbackCard.takeButton.isVisible(); }
    bool takeButtonEnabled() const { return main.playbackCard.takeButton.isEnabled(); }
    bool clearVisible() const { return main.playbackCard.clearTakeButton.isVisible(); }
    void setSetTab (bool on) { main.getSets().setSetTab (on); }
    bool exportRunning() const { return main.getTakes().isExportRunning(); }
    // The export worker waits for the event first, so that a test can act between a request and the
    // worker's part of it.
    void holdExportWorker (juce::WaitableEvent& release)
    {
        // The job holds the caller's event by reference, so the event has to live until the job
        // has ended. Call this before exportTake, so that the wait is queued ahead of the export.
        // The wait gives up after 60 s, which keeps a test that failed before signalling from
        // blocking the worker for good.
        main.getTakes().addExportPoolJob ([&release] { release.wait (60000); });
    }
    void addSetPoolJob (std::function<void()> job) { main.getSets().addPoolJob (std::move (job)); }
    juce::String exportError() const { return main.getTakes().getExportError(); }
    juce::PropertiesFile& settings() { return *main.settings; }

    bool renderPending() const { return main.getSongs().isRenderPending(); }
    bool rendering() const { return main.getSongs().isRendering(); }
    // A count that tests compare with an earlier reading instead of a fixed number, since loading
    // a song may move it too.
    int renderGeneration() const { return main.getSongs().getRenderGeneration(); }
    double currentSpeed() const { return main.getSongs().getSpeed(); }
    double currentPitch() const { return main.getSongs().getPitch(); }
    double requestedSpeed() const { return main.getSongs().getRequestedSpeed(); }
    double requestedPitch() const { return main.getSongs().getRequestedPitch(); }
    const SpeedKeyChip& chip() const { return main.playbackCard.speedKeyChip; }
    // The song as loaded, before speed and key are applied. It stays the same object while
    // rendered versions take its place in the player.
    std::shared_ptr<const Song> originalSong() const { return main.getSongs().getOriginalSong(); }

    SpeedKeyPanel* speedKeyPanel() const
    {
        // Null both when nothing is open and when the overlay shows something else, so a test can
        // tell which content is open by the type it gets. The pointer belongs to the overlay:
        // fetch it again after anything that may have replaced the content.
        return main.overlay != nullptr ? dynamic_cast<SpeedKeyPanel*> (main.overlay->getContent()) : nullptr;
    }
    void clickChip() { main.playbackCard.speedKeyChip.onClick(); }
    juce::PopupMenu takeMenu() const { return main.getTakes().makeMenu(); }
    void chooseFromTakeMenu (int item) { main.getTakes().handleMenu (item); }
    bool saveDialogOpen() const { return main.overlay != nullptr && main.overlay->getContent() != nullptr
                                         && dynamic_cast<SaveDialog*> (main.overlay->getContent()) != nullptr; }
    void setGrid (std::shared_ptr<const BeatGrid> grid) { main.getSongs().setBeatGrid (std::move (grid)); }

    Waveform& waveform() { return main.playbackCard.waveform; }
    void refreshDisplays() { main.refreshDisplays(); }

    MessageDialog* dialog() const
    {
        // The same null rule as for the panel: a save dialog in the overlay gives null here, which
        // lets tests tell a question from a save dialog.
        return main.overlay != nullptr ? dynamic_cast<MessageDialog*> (main.overlay->getContent()) : nullptr;
    }

private:
    MainComponent& main;
};
} // namespace ks

namespace
{
using ks::test::runMessageLoopUntil;
// The songs are written at the rate the engine is prepared with, so seconds times this value are
// sample positions in the file, the take and the export alike.
constexpr double rate = 48000.0;

// A 440 Hz tone, so that the song's own level is known.
juce::File writeTone (const juce::File& file, double seconds, int channels = 2)
{
    // Twelve seconds, for example, become 576000 samples per channel. The peak of 0.3 differs from
    // the take levels the tests use (0.5, 0.25 and 0.2), so a level check cannot mistake the song
    // for the take.
    juce::AudioBuffer<float> audio (channels, (int) (seconds * rate));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns something.
    EXPECT_TRUE (ks::test::writeWav (file, audio, rate));
    return file;
}

// What the export tests check of a written file. The zeros stand for a file that could not be
// read, so comparisons with real values then fail.
struct ReadBack
{
    int channels = 0, bits = 0;
    juce::int64 length = 0;
    float peak = 0.0f;
};

// Reads a whole file into memory and keeps its format and its highest absolute sample over all
// channels. The reader takes over the released stream, and the true argument has the stream
// deleted when the format is not recognised.
ReadBack readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    ReadBack r { (int) reader->numChannels, (int) reader->bitsPerSample, reader->lengthInSamples, 0.0f };
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    for (int c = 0; c < b.getNumChannels(); ++c)
        r.peak = std::max (r.peak, b.getMagnitude (c, 0, b.getNumSamples()));
    return r;
}

// Gives the samples themselves for comparing two exports one by one. An unreadable file gives an
// empty buffer, and two empty buffers would compare as equal, so the caller checks first that the
// expected one has samples.
juce::AudioBuffer<float> readSamples (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    return b;
}

// A fresh screen, engine and data folder for each test, so that no take, setting or session file
// carries over from one test to the next. The helpers use ASSERT, which leaves only the helper
// itself: the calling test goes on after a failure inside one.
struct Takes : ::testing::Test
{
    ks::test::TempFolder folder;
    juce::File data = folder / "data";
    std::unique_ptr<ks::MainComponent> main;
    std::unique_ptr<ks::MainComponentTestAccess> a;
    juce::AudioPluginFormatManager formats;

    void SetUp() override
    {
        // Opened before the screen is made, so that what the screen logs while starting goes into
        // the test's folder.
        ks::Log::open (folder / "Logs");
        formats.addDefaultFormats();
        main = std::make_unique<ks::MainComponent> (ks::MainComponent::Options { data, false });
        a = std::make_unique<ks::MainComponentTestAccess> (*main);
        // Fixes the blend so that measured levels do not depend on a default. A test that needs
        // the song mixed into an export sets 0 instead.
        a->engine().setBlend (-1.0f);
        // Stands in for a device start: 512 is also the block length that runAudio passes to the
        // callback, and the two have to agree.
        a->engine().prepare (rate, 512);
    }

    void TearDown() override
    {
        // The access object holds a reference to the screen and goes first. The log is closed last
        // so that lines written during the quit still reach the file. Tests that have already
        // destroyed the screen themselves lose nothing here, as resetting an empty pointer does
        // nothing.
        a.reset();
        main.reset();
        ks::Log::close();
    }

    juce::String log() const { return (folder / "Logs/Kestrolin.log").loadFileAsString(); }

    // Loads through the song controller directly, which replaces a recorded take without asking.
    // Dropping a file on the window does ask, so tests of the question use filesDropped or
    // requestSpeedKey. On return the song can be played, but a render for its own speed and key
    // may still be running.
    void load (const juce::File& file, std::optional<ks::PlaybackSettings> settings = std::nullopt)
    {
        main->getSongs().load (file, settings);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->loading() && a->player().getSong() != nullptr; }, 30000));
        // Without a count-in the song moves from the first block, so recordPass (0.0, 4.0) records
        // 0 to 4 s of the song and not a range shortened by the clicks.
        a->player().countInOn = false;
    }

    // The device callback with a sine of the given level on each input channel.
    void runAudio (double seconds, int inputs = 1, float level = 0.5f)
    {
        // Calls the engine on the calling thread, with the same sine on each input channel and two
        // outputs that are thrown away. The sine starts at phase zero on each call.
        constexpr int block = 512;
        std::vector<std::vector<float>> in ((size_t) inputs, std::vector<float> (block));
        std::vector<std::vector<float>> out (2, std::vector<float> (block));
        std::vector<const float*> inPtrs;
        std::vector<float*> outPtrs;
        for (auto& c : in)
            inPtrs.push_back (c.data());
        for (auto& c : out)
            outPtrs.push_back (c.data());
        const juce::AudioIODeviceCallbackContext context {};
        // Whole blocks only, so a time is rounded up: 4 s are 192000 samples and exactly 375
        // blocks, while 0.1 s are 4800 samples and take 10 blocks, 5120 samples. Range checks
        // therefore need a tolerance of at least a block.
        for (int done = 0; done < (int) (seconds * rate); done += block)
        {
            for (auto& c : in)
                for (int i = 0; i < block; ++i)
                    c[(size_t) i] = level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (done + i) / rate);
            main->getEngine().audioDeviceIOCallbackWithContext (inPtrs.data(), inputs, outPtrs.data(), 2, block, context);
        }
    }

    // Plays from a time for a while and stops; the recorder sees the pass end.
    void recordPass (double from, double seconds, int inputs = 1, float level = 0.5f)
    {
        // The order matters: the stop becomes known to the recorder only in a later callback,
        // hence the further 0.1 s of audio, and the take state is refreshed after that. Without
        // those blocks the mode would still be REC when the test reads it.
        a->player().seek (from);
        a->player().play();
        runAudio (seconds, inputs, level);
        a->player().stop();
        runAudio (0.1, inputs, level);
        a->refreshTakeState();
    }

    // Starts an export and runs the message loop until its callback reports. An empty result means
    // that nothing came within 60 s, which is why callers compare with optional true or false: a
    // timeout then differs from a reported failure.
    std::optional<bool> exportAndWait (ks::TakeExport kind, const juce::File& file, bool whole = false)
    {
        std::optional<bool> result;
        main->getTakes().onTakeExported = [&] (bool ok, double) { result = ok; };
        main->getTakes().exportTake (kind, file, whole);
        runMessageLoopUntil ([&] { return result.has_value(); }, 60000);
        // The callback refers to a local variable, so it must be taken out before this function
        // returns, also after a timeout.
        main->getTakes().onTakeExported = nullptr;
        return result;
    }

    juce::PluginDescription describe (const juce::String& name) { return ks::test::describeTestPlugin (name); }

    // Puts a live test plug-in into the slot together with its description. The export later makes
    // its own copy from that description, so a test can make the copying fail by passing one that
    // does not fit.
    void putPlugin (int slot, const juce::String& name)
    {
        auto instance = ks::test::loadTestPlugin (name, rate, 512);
        ASSERT_NE (instance, nullptr) << name;
        a->engine().chain.setSlotPlugin (slot, std::move (instance), describe (name), {});
    }
};

//======================================================================================================
TEST_F (Takes, TheButtonStepsThroughTheModesAndAPassEndingTurnsRecordingIntoTheTake)
{
    // Steps through the cycle: off goes to REC, REC goes to TAKE when something is recorded and
    // otherwise to off, and TAKE goes to off. The end of a recorded pass makes the step from REC
    // to TAKE by itself.
    load (writeTone (folder / "Song.wav", 12.0));
    EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);
    a->refreshTakeState();
    EXPECT_TRUE (a->takeButtonEnabled());
    EXPECT_FALSE (a->clearVisible());

    main->getTakes().cycleMode();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeRecord);
    EXPECT_EQ (a->buttonMode(), ks::Take::modeRecord);
    EXPECT_TRUE (log().contains ("Take: REC (latency 0 samples)")) << log();

    // Four seconds played and stopped: the take plays without a click.
    recordPass (0.0, 4.0);
    EXPECT_EQ (a->take().getMode(), ks::Take::modePlay);
    EXPECT_EQ (a->buttonMode(), ks::Take::modePlay);
    EXPECT_TRUE (a->take().hasTake.load());
    EXPECT_TRUE (a->clearVisible());
    const auto ranges = a->take().getRecordedRangesSeconds (rate);
    ASSERT_EQ (ranges.size(), 1u);
    EXPECT_NEAR (ranges[0].first, 0.0, 0.05);
    EXPECT_NEAR (ranges[0].second, 4.0, 0.1);

    // TAKE -> off -> REC keeps what was recorded; recording the first two seconds again leaves the rest.
    main->getTakes().cycleMode();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);
    main->getTakes().cycleMode();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeRecord);
    EXPECT_TRUE (a->take().hasTake.load());
    // Half the level of the first pass, so that the two recordings can be told apart in the
    // samples.
    recordPass (0.0, 2.0, 1, 0.25f);
    // The second pass lies inside the first, so the range must come out exactly equal, neither
    // split at 2 s nor shortened.
    EXPECT_EQ (a->take().getRecordedRangesSeconds (rate), ranges);
    const auto audio = a->take().copyRange (0, (int64_t) (4.0 * rate));
    // Looks at 0.5 to 1.5 s for the new level and at 2.5 to 3.5 s for the old one, keeping half a
    // second away from the seam at 2 s and from both ends.
    EXPECT_NEAR (audio.getMagnitude (0, (int) (0.5 * rate), (int) rate), 0.25f, 0.01f);
    EXPECT_NEAR (audio.getMagnitude (0, (int) (2.5 * rate), (int) rate), 0.5f, 0.01f);

    // The cross in REC empties the take and goes on recording; REC with nothing then gives off.
    main->getTakes().cycleMode();
    main->getTakes().cycleMode();
    ASSERT_EQ (a->take().getMode(), ks::Take::modeRecord);
    main->getTakes().clear();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeRecord);
    EXPECT_FALSE (a->take().hasTake.load());
    EXPECT_TRUE (a->take().getRecordedRanges().empty());
    EXPECT_FALSE (a->clearVisible());
    main->getTakes().cycleMode();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);

    // The cross in TAKE switches off.
    main->getTakes().cycleMode();
    recordPass (1.0, 1.0);
    ASSERT_EQ (a->take().getMode(), ks::Take::modePlay);
    main->getTakes().clear();
    EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);
    EXPECT_FALSE (a->take().hasTake.load());
}

TEST_F (Takes, TheRecordHotkeyCyclesOnlyOnTheSongTabAndNothingHappensWithoutASong)
{
    // With no song loaded the action must leave the mode alone; the same action on a loaded song
    // gives REC further down.
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::record);
    EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);
    a->refreshTakeState();
    EXPECT_FALSE (a->takeButtonEnabled());

    load (writeTone (folder / "Song.wav", 5.0));
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::record);
    EXPECT_EQ (a->take().getMode(), ks::Take::modeRecord);
    recordPass (0.0, 1.0);
    ASSERT_TRUE (a->clearVisible());

    // The SET tab hides both take buttons and leaves the hotkey without effect.
    a->setSetTab (true);
    a->refreshTakeState();
    EXPECT_FALSE (a->takeButtonVisible());
    EXPECT_FALSE (a->clearVisible());
    // Were the hotkey still working here, the mode would step from TAKE to off, so finding TAKE
    // unchanged shows that the key was ignored.
    main->getHotkeys().performKeyAction ((int) ks::KeyAction::record);
    EXPECT_EQ (a->take().getMode(), ks::Take::modePlay);
    a->setSetTab (false);
    a->refreshTakeState();
    EXPECT_TRUE (a->takeButtonVisible());
    EXPECT_TRUE (a->clearVisible());
}

TEST_F (Takes, TheReplayReadsAheadByTheLatencyOfThePlugInsThatAreHeard)
{
    // KsLatency accounts for the whole offset of 64 samples and KsGain adds none. Once the first
    // slot is bypassed its delay is no longer heard, and the replay must not read ahead any more.
    load (writeTone (folder / "Song.wav", 3.0));
    putPlugin (0, "KsLatency");
    putPlugin (1, "KsGain");
    a->refreshTakeState();
    EXPECT_EQ (a->take().playbackOffset.load(), 64);

    a->engine().chain.getSlot (0).bypassed = true;
    a->refreshTakeState();
    EXPECT_EQ (a->take().playbackOffset.load(), 0);
}

//======================================================================================================
TEST_F (Takes, ExportsCoverTheRecordedSpanInEachKind)
{
    // Two passes with a gap: about 10 to 20 s and 40 to 50 s. The exported span runs from the
    // first start to the last end, about 40 s, and so includes the 20 s where nothing was
    // recorded.
    load (writeTone (folder / "Song.wav", 60.0));
    main->getTakes().cycleMode();
    recordPass (10.0, 10.0);
    main->getTakes().cycleMode();
    main->getTakes().cycleMode();
    recordPass (40.0, 10.0);
    const auto ranges = a->take().getRecordedRanges();
    ASSERT_EQ (ranges.size(), 2u);
    // Taken from the recorded ranges and not from the requested times, because passes end on block
    // borders and the file lengths below are compared to the sample.
    const auto span = ranges.back().second - ranges.front().first;
    EXPECT_NEAR ((double) ranges.front().first / rate, 10.0, 0.05);
    EXPECT_NEAR ((double) ranges.back().second / rate, 50.0, 0.1);
    const auto songLength = (juce::int64) a->player().getSong()->audio.getNumSamples();

    struct Case
    {
        ks::TakeExport kind;
        bool whole;
        int channels;
        juce::int64 length;
    };
    // The kinds other than dry get one second, 48000 samples, after the span or the song: the 60 s
    // song gives 2880000 + 48000 samples. Dry is the bare recording, with the take's own channel
    // count and no extra second. The whole flag changes the length of takeAndPlayback only.
    const Case cases[] = {
        { ks::TakeExport::take, false, 2, span + (juce::int64) rate },              // a mono take on both sides
        { ks::TakeExport::take, true, 2, span + (juce::int64) rate },               // no whole song but for kind 1
        { ks::TakeExport::takeAndPlayback, false, 2, span + (juce::int64) rate },
        { ks::TakeExport::takeAndPlayback, true, 2, songLength + (juce::int64) rate },
        { ks::TakeExport::dry, false, 1, span },
    };
    for (const auto& c : cases)
    {
        // The kind and the flag are both in the name, so no case writes over the file of another,
        // and the log check after the loop can look for export1w.wav.
        const auto file = folder / ("export" + juce::String ((int) c.kind) + (c.whole ? "w" : "") + ".wav");
        ASSERT_EQ (exportAndWait (c.kind, file, c.whole), std::optional<bool> (true)) << (int) c.kind;
        const auto r = readWav (file);
        EXPECT_EQ (r.channels, c.channels) << (int) c.kind;
        EXPECT_EQ (r.bits, 24);
        EXPECT_EQ (r.length, c.length) << (int) c.kind << " " << c.whole;
        // The success dialog is already open when the export reports its end, and the export no
        // longer counts as running.
        auto* d = a->dialog();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->title, "TAKE EXPORTED");
        EXPECT_TRUE (d->message.startsWith (file.getFileName() + ks::kDotSeparator)) << d->message;
        EXPECT_TRUE (d->message.endsWith ("\n" + folder.get().getFullPathName())) << d->message;
        EXPECT_FALSE (a->exportRunning());
    }
    EXPECT_TRUE (log().contains ("Exporting take (1): " + (folder / "export1w.wav").getFullPathName()));
    EXPECT_TRUE (log().contains ("Take exported (" + juce::String ((double) (span + (juce::int64) rate) / rate, 1) + " s)"))
        << log();
}

TEST_F (Takes, AStereoDryExportHasTheTakesExactLength)
{
    load (writeTone (folder / "Song.wav", 6.0));
    // Sets the mode on the take itself, as two channels are asked for here. The pass below must
    // then feed two inputs as well.
    a->take().setMode (ks::Take::modeRecord, (int64_t) a->player().getSong()->audio.getNumSamples(), 2);
    recordPass (1.0, 3.0, 2);
    const auto ranges = a->take().getRecordedRanges();
    ASSERT_FALSE (ranges.empty());
    const auto file = folder / "dry.wav";
    ASSERT_EQ (exportAndWait (ks::TakeExport::dry, file), std::optional<bool> (true));
    const auto r = readWav (file);
    EXPECT_EQ (r.channels, 2);
    // Compared without the extra second: a dry export is as long as the recorded span, for stereo
    // as for mono.
    EXPECT_EQ (r.length, ranges.back().second - ranges.front().first);
}

TEST_F (Takes, AnExportWritesTheTakeAsItWasWhenAskedWhateverHappensToTheTakeMeanwhile)
{
    const auto songFile = writeTone (folder / "Song.wav", 8.0);
    load (songFile);
    a->engine().setBlend (0.0f);  // kind 1 mixes the song in
    main->getTakes().cycleMode();
    recordPass (1.0, 3.0, 1, 0.5f);
    ASSERT_EQ (a->take().getMode(), ks::Take::modePlay);
    // Kept so that each case below starts from the very same recording. Recording anew for each
    // case would leave the comparison with the undisturbed files open to small differences.
    const auto first = a->take().makeSnapshot();
    const auto firstRanges = a->take().getRecordedRanges();
    ASSERT_FALSE (firstRanges.empty());

    // Each kind exported undisturbed, to compare with.
    const ks::TakeExport kinds[] = { ks::TakeExport::take, ks::TakeExport::takeAndPlayback, ks::TakeExport::dry };
    // The reference samples for each kind, keyed by the kind's number. They are made before
    // anything interferes, through the same export path as the cases.
    std::map<int, juce::AudioBuffer<float>> expected;
    for (const auto kind : kinds)
    {
        const auto file = folder / ("undisturbed" + juce::String ((int) kind) + ".wav");
        ASSERT_EQ (exportAndWait (kind, file), std::optional<bool> (true));
        expected[(int) kind] = readSamples (file);
        ASSERT_GT (expected[(int) kind].getNumSamples(), 0);
    }

    const auto other = writeTone (folder / "Other.wav", 6.0);
    // One way of disturbing the take between the request and the worker's part of the export, and
    // the level the recorder must hold afterwards.
    struct Case
    {
        const char* what;
        ks::TakeExport kind;
        std::function<void()> change;
        float takeLevelAfter;  // the recorder's own take afterwards; 0 for none
    };
    const Case cases[] = {
        { "cleared", ks::TakeExport::dry, [&] { main->getTakes().clear(); }, 0.0f },
        { "recorded over on the same span", ks::TakeExport::take,
          [&] {
              main->getTakes().cycleMode();  // off
              main->getTakes().cycleMode();  // REC, keeping the take
              recordPass (1.0, 3.0, 1, 0.2f);
          },
          0.2f },
        { "cleared in REC and recorded anew", ks::TakeExport::dry,
          [&] {
              main->getTakes().cycleMode();
              main->getTakes().cycleMode();
              main->getTakes().clear();
              recordPass (1.0, 3.0, 1, 0.2f);
          },
          0.2f },
        { "dropped by a new song, which is recorded on", ks::TakeExport::takeAndPlayback,
          [&] {
              load (other);
              main->getTakes().cycleMode();
              recordPass (1.0, 3.0, 1, 0.2f);
          },
          0.2f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A case that has loaded another song needs the first one back before the snapshot is
        // restored, since the take belongs to that song.
        if (a->player().getSong()->file != songFile)
            load (songFile);
        ASSERT_TRUE (a->take().restore (first));

        // The order is the point of the test: hold the worker, request the export, change the
        // take, then let the worker go. If the export read the take only when the worker got to
        // it, it would find the changed one. The event lives until the end of this round, and the
        // round waits for the result first.
        juce::WaitableEvent release;
        a->holdExportWorker (release);
        std::optional<bool> result;
        main->getTakes().onTakeExported = [&] (bool ok, double) { result = ok; };
        const auto file = folder / (juce::String (c.what) + ".wav");
        main->getTakes().exportTake (c.kind, file, false);
        c.change();
        release.signal();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return result.has_value(); }, 60000));
        main->getTakes().onTakeExported = nullptr;
        ASSERT_EQ (result, std::optional<bool> (true));

        const auto written = readSamples (file);
        const auto& want = expected[(int) c.kind];
        ASSERT_EQ (written.getNumChannels(), want.getNumChannels());
        ASSERT_EQ (written.getNumSamples(), want.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < want.getNumChannels(); ++ch)
            for (int i = 0; i < want.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (written.getSample (ch, i) - want.getSample (ch, i)));
        // Exact equality, not a tolerance: both files come from the same recording by the same
        // steps, so any difference means that the change got into the export.
        EXPECT_EQ (worst, 0.0f);

        // The recorder has the new take, whole, and not the exported one.
        if (c.takeLevelAfter > 0.0f)
        {
            // Reads the span of the first recording, whose new level of 0.2 differs from the 0.5
            // of the exported one, and measures from 0.5 to 1.5 s into it, away from the start.
            const auto now = a->take().copyRange (firstRanges.front().first, firstRanges.back().second);
            ASSERT_GT (now.getNumSamples(), (int) rate);
            EXPECT_NEAR (now.getMagnitude (0, (int) (0.5 * rate), (int) rate), c.takeLevelAfter, 0.01f);
        }
        else
        {
            EXPECT_FALSE (a->take().hasTake.load());
        }
    }
}

TEST_F (Takes, TheExportPlaysTheTakeThroughFreshCopiesOfTheRunningPlugIns)
{
    load (writeTone (folder / "Song.wav", 6.0));
    main->getTakes().cycleMode();
    // Recorded before any plug-in is in place. The gain reaches the file only through the export's
    // own rendering, so the dry file keeps the peak of 0.5 while the other has 0.5 x 0.5 = 0.25.
    recordPass (1.0, 3.0, 1, 0.5f);
    putPlugin (0, "KsGain");
    ASSERT_TRUE (ks::test::setTestParameter (*a->engine().chain.getSlot (0).instance, "Gain", 0.25f));  // x 0.5
    // An active KsNaN makes an export fail, as the next test shows, so a successful export here
    // proves that the bypassed slot took no part.
    putPlugin (1, "KsNaN");
    a->engine().chain.getSlot (1).bypassed = true;  // bypassed slots are left out

    const auto through = folder / "through.wav", dry = folder / "dry.wav";
    ASSERT_EQ (exportAndWait (ks::TakeExport::take, through), std::optional<bool> (true));
    ASSERT_EQ (exportAndWait (ks::TakeExport::dry, dry), std::optional<bool> (true));
    EXPECT_NEAR (readWav (dry).peak, 0.5f, 0.01f);
    EXPECT_NEAR (readWav (through).peak, 0.25f, 0.01f);
}

TEST_F (Takes, APlugInThatFailsForTheExportIsNamedAndNoFileIsWritten)
{
    load (writeTone (folder / "Song.wav", 4.0));
    main->getTakes().cycleMode();
    recordPass (0.5, 2.0);

    struct Case
    {
        juce::String plugin;
        float throwIn;  // the "Throw in" choice of KsThrowing, normalised; negative for other plug-ins
        juce::String message;
    };
    // Throw in: 0 nothing, 1 prepareToPlay, 2 reset, 3 getStateInformation, 4 setStateInformation, ...
    const auto choice = [] (int index) { return (float) index / 6.0f; };
    const Case cases[] = {
        // The copy takes the live state and with it the throw when it is got ready.
        { "KsThrowing", choice (1), "Couldn't load KsThrowing for the export." },
        // The live plug-in cannot give its state.
        { "KsThrowing", choice (3), "Couldn't load KsThrowing for the export." },
        { "KsThrowProcess", -1.0f, "KsThrowProcess failed while rendering the export." },
        { "KsNaN", -1.0f, "KsNaN failed while rendering the export." },
    };
    for (const auto& c : cases)
    {
        putPlugin (2, c.plugin);
        if (c.throwIn >= 0.0f)
        {
            ASSERT_TRUE (ks::test::setTestParameter (*a->engine().chain.getSlot (2).instance, "Throw in", c.throwIn));
        }
        // KsThrowing comes twice, so its setting goes into the name too; otherwise the check for a
        // missing file could concern the other case's file.
        const auto file = folder / (c.plugin + juce::String (c.throwIn) + ".wav");
        EXPECT_EQ (exportAndWait (ks::TakeExport::takeAndPlayback, file), std::optional<bool> (false)) << c.message;
        EXPECT_FALSE (file.exists()) << c.message;
        EXPECT_EQ (a->exportError(), c.message);
        auto* d = a->dialog();
        ASSERT_NE (d, nullptr);
        EXPECT_EQ (d->title, "CAN'T EXPORT THE TAKE");
        EXPECT_EQ (d->message, c.message);
        EXPECT_FALSE (a->exportRunning());
        // Empties the slot so that the next case, and the two missing plug-ins after the loop, are
        // judged without this failing one.
        a->engine().chain.removeSlot (2);
    }

    // Two plug-ins that cannot be made are both named.
    auto missing = describe ("KsGain");
    // The plug-in in the slot runs as usual, but its description points to a file that does not
    // exist. The live chain is fine, then, and it is making the copy for the export that fails.
    missing.name = "Gone";
    missing.fileOrIdentifier = (folder / "Gone.vst3").getFullPathName();
    a->engine().chain.setSlotPlugin (0, ks::test::loadTestPlugin ("KsGain"), missing, {});
    auto alsoMissing = missing;
    alsoMissing.name = "Lost";
    alsoMissing.fileOrIdentifier = (folder / "Lost.vst3").getFullPathName();
    a->engine().chain.setSlotPlugin (1, ks::test::loadTestPlugin ("KsGain"), alsoMissing, {});
    EXPECT_EQ (exportAndWait (ks::TakeExport::take, folder / "gone.wav"), std::optional<bool> (false));
    // The names are collected in slot order, so the first failure must not end the attempt to load
    // the rest.
    EXPECT_EQ (a->exportError(), "Couldn't load Gone, Lost for the export.");
}

TEST_F (Takes, AnUnwritableTargetIsReportedAndASecondRequestWhileOneRunsDoesNothing)
{
    load (writeTone (folder / "Song.wav", 4.0));
    main->getTakes().cycleMode();
    recordPass (0.5, 2.0);

    // A folder where the file should go stays a folder.
    const auto target = folder / "Riff.wav";
    ASSERT_TRUE (target.createDirectory());
    EXPECT_EQ (exportAndWait (ks::TakeExport::dry, target), std::optional<bool> (false));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (a->exportError(), "Kestrolin couldn't write " + target.getFullPathName());
    ASSERT_NE (a->dialog(), nullptr);
    EXPECT_EQ (a->dialog()->title, "CAN'T EXPORT THE TAKE");
    EXPECT_TRUE (log().contains ("Kestrolin couldn't write " + target.getFullPathName()));

    int finished = 0;
    main->getTakes().onTakeExported = [&] (bool, double) { ++finished; };
    main->getTakes().exportTake (ks::TakeExport::take, folder / "one.wav", false);
    // The export counts as running as soon as exportTake returns, before the worker has finished.
    // That is what the second request meets, and it is turned away without a callback or a file.
    EXPECT_TRUE (a->exportRunning());
    main->getTakes().exportTake (ks::TakeExport::take, folder / "two.wav", false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return finished > 0; }, 30000));
    // Some more time on the message loop after the first result, so that a second export, had it
    // been started, could still raise the count.
    ks::test::runMessageLoopFor (300);
    EXPECT_EQ (finished, 1);
    EXPECT_TRUE ((folder / "one.wav").existsAsFile());
    EXPECT_FALSE ((folder / "two.wav").exists());
    main->getTakes().onTakeExported = nullptr;
}

TEST_F (Takes, TheChosenNameGetsTheWavExtensionAndAFileItWouldReplaceIsAskedAbout)
{
    load (writeTone (folder / "My Song.wav", 4.0));
    main->getTakes().cycleMode();
    recordPass (0.5, 2.0);

    // The proposal: the song's name and the kind's ending, in the last export folder while it exists.
    const auto exports = folder / "Exports";
    exports.createDirectory();
    a->settings().setValue ("takeExportDir", exports.getFullPathName());
    EXPECT_EQ (main->getTakes().getExportInitialFile (1), exports.getChildFile ("My Song - Take + Playback.wav"));
    EXPECT_EQ (main->getTakes().getExportInitialFile (2).getFileName(), "My Song - Take (DI).wav");
    // The remembered folder is now gone, and the proposal must fall back to another one instead of
    // naming a folder that does not exist.
    exports.deleteRecursively();
    EXPECT_EQ (main->getTakes().getExportInitialFile (0).getFileName(), "My Song - Take.wav");
    EXPECT_NE (main->getTakes().getExportInitialFile (0).getParentDirectory(), exports);

    // A cancelled chooser does nothing.
    main->getTakes().exportToChosenFile (juce::File(), 0, false);
    EXPECT_FALSE (a->exportRunning());

    // "Riff" is written as "Riff.wav"; another extension is replaced.
    std::optional<bool> result;
    main->getTakes().onTakeExported = [&] (bool ok, double) { result = ok; };
    main->getTakes().exportToChosenFile (folder / "Riff", 2, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return result.has_value(); }, 30000));
    EXPECT_TRUE ((folder / "Riff.wav").existsAsFile());
    EXPECT_EQ (a->settings().getValue ("takeExportDir"), folder.get().getFullPathName());

    // Now "Riff" would replace "Riff.wav", which nobody was asked about: CANCEL writes nothing.
    (folder / "Riff.wav").replaceWithText ("keep me");
    result.reset();
    main->getTakes().exportToChosenFile (folder / "Riff", 2, false);
    auto* ask = a->dialog();
    ASSERT_NE (ask, nullptr);
    EXPECT_EQ (ask->title, "REPLACE THE FILE?");
    EXPECT_EQ (ask->message, "Riff.wav exists already.");
    // The result passed to onResult follows the buttons: 0 is CANCEL and 1 is REPLACE.
    ASSERT_EQ (ask->buttons.size(), 2);
    EXPECT_EQ (ask->buttons[1]->getButtonText(), "REPLACE");
    ask->onResult (0);
    ks::test::runMessageLoopFor (300);
    EXPECT_FALSE (result.has_value());
    EXPECT_EQ ((folder / "Riff.wav").loadFileAsString(), "keep me");

    // REPLACE exports.
    main->getTakes().exportToChosenFile (folder / "Riff.flac", 2, false);
    // Riff.flac becomes Riff.wav, which exists, so the question comes up for the name that would
    // really be written and not for the one that was chosen.
    ask = a->dialog();
    ASSERT_NE (ask, nullptr);
    ask->onResult (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return result.has_value(); }, 30000));
    // The file held plain text before, so reading it as 24-bit audio shows that it was replaced.
    EXPECT_EQ (readWav (folder / "Riff.wav").bits, 24);
    main->getTakes().onTakeExported = nullptr;
}

//======================================================================================================
TEST_F (Takes, TenChangesInASecondMakeOneRenderAndThePanelValuesShowAtOnce)
{
    load (writeTone (folder / "Song.wav", 20.0));
    // A load stops any render under way: count the renders from here.
    const auto loaded = a->renderGeneration();
    for (int i = 0; i < 10; ++i)
    {
        // The requests come about 90 ms apart, and each one puts the render off again. The chip
        // shows a requested value straight away, while the song goes on as it was.
        main->getSongs().requestSpeedKey (0.8 + 0.001 * i, 0.1 * i);
        EXPECT_TRUE (a->chip().isPreparing());
        EXPECT_NEAR (a->chip().getSpeed(), 0.8 + 0.001 * i, 1e-9);
        ks::test::runMessageLoopFor (90);
    }
    EXPECT_EQ (a->renderGeneration(), loaded);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering(); }, 60000));
    EXPECT_EQ (a->renderGeneration(), loaded + 1);
    // Equal first and last positions mean that the line is in the log once. They would also be
    // equal if it were missing, which the next check rules out.
    EXPECT_EQ (log().indexOf ("Speed & key: "), log().lastIndexOf ("Speed & key: "));
    EXPECT_TRUE (log().contains ("Speed & key: 81 %, 0.90 semitones")) << log();
    EXPECT_NEAR (a->currentSpeed(), 0.809, 1e-9);
    EXPECT_NEAR (a->currentPitch(), 0.9, 1e-9);
    EXPECT_FALSE (a->chip().isPreparing());
    // At 80.9 % the 20 s, 960000 samples, grow to about 1186650, or 24.7 s. The tolerance is 50
    // ms, as the render need not hit the length to the sample.
    EXPECT_NEAR ((double) a->player().getSong()->audio.getNumSamples(), 20.0 * rate / 0.809, rate * 0.05);

    // The same values again render nothing.
    main->getSongs().requestSpeedKey (0.809, 0.9);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending(); }, 30000));
    EXPECT_FALSE (a->rendering());
    EXPECT_EQ (a->renderGeneration(), loaded + 1);
}

TEST_F (Takes, GoingBackToTheOwnSpeedDuringARenderPlaysTheSourceSong)
{
    load (writeTone (folder / "Song.wav", 60.0));
    const auto loaded = a->renderGeneration();
    const auto source = a->originalSong();
    main->getSongs().requestSpeedKey (0.75, 0.0);
    // Waits until the render is really under way and no longer just pending, so that the return to
    // 100 % has to overtake a running one.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->rendering(); }, 30000));
    main->getSongs().requestSpeedKey (1.0, 0.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering(); }, 60000));
    ks::test::runMessageLoopFor (300);
    // The return to 100 % counts as well, after the render at 75 %, although its result is the
    // source itself. The pointers compared below show that the player has the very object that was
    // loaded and not a render at speed 1.
    EXPECT_EQ (a->renderGeneration(), loaded + 2);
    EXPECT_DOUBLE_EQ (a->currentSpeed(), 1.0);
    EXPECT_DOUBLE_EQ (a->chip().getSpeed(), 1.0);
    EXPECT_EQ (a->player().getSong(), source);
    EXPECT_EQ (a->originalSong(), source);
}

TEST_F (Takes, ANewSongKeepsPlayingOrStaysPausedAndTheTakeIsDropped)
{
    struct Case
    {
        bool playing;
    };
    for (const auto c : { Case { true }, Case { false } })
    {
        load (writeTone (folder / "Song.wav", 20.0));
        main->getTakes().cycleMode();
        recordPass (4.0, 1.0);
        ASSERT_TRUE (a->take().hasTake.load());
        a->player().seek (8.0);
        if (c.playing)
            a->player().play();
        runAudio (0.05);

        main->getSongs().requestSpeedKey (0.8, 2.0);
        // Asked first; dropping it goes on as before.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return a->dialog() != nullptr; }, 30000));
        // Result 2 is the third button, which drops the take and lets the change go ahead.
        a->dialog()->onResult (2);
        // The request passes from the question to waiting and then to rendering, so all of these
        // have to be over before the result is checked.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering() && a->dialog() == nullptr
                                                       && ! main->getSongs().isAskingToDropTake(); }, 60000));
        EXPECT_NEAR (a->currentSpeed(), 0.8, 1e-9);
        // The new song has replaced the old one in the player, yet a playing song must go on and a
        // paused one must not start by itself.
        EXPECT_EQ (a->player().playIntent.load(), c.playing) << c.playing;
        runAudio (0.05);
        // The place carries over in song time: 8 s of the song is 10 s of the slower audio.
        EXPECT_NEAR (a->player().getDisplayPosition(), 8.0 / 0.8, 0.3) << c.playing;
        EXPECT_FALSE (a->take().hasTake.load());
        EXPECT_EQ (a->take().getMode(), ks::Take::modeOff);
        a->player().stop();
        runAudio (0.05);
    }
}

TEST_F (Takes, AChangeThatWouldDropTheTakeAsksFirstAndCancellingKeepsSongSpeedAndTake)
{
    enum class Change { speed, key, song };
    // The first three values are the numbers of the dialog's buttons and go to onResult as they
    // are. The fourth is no button: it closes the overlay without an answer, which must count as
    // keeping the take.
    enum Answer { cancel = 0, exportIt = 1, drop = 2, escape = 3 };
    struct Case
    {
        Change change;
        int answer;
    };
    const Case cases[] { { Change::speed, cancel }, { Change::key, exportIt }, { Change::song, cancel },
                         { Change::speed, escape }, { Change::song, exportIt }, { Change::key, drop },
                         { Change::song, drop } };
    const auto other = writeTone (folder / "Other.wav", 6.0);
    const auto takeFile = data.getChildFile ("session.take.flac");

    for (const auto& c : cases)
    {
        const auto label = juce::String ((int) c.change) + "/" + juce::String (c.answer);
        // The case before may have left the save dialog open, and it would still be in the overlay
        // when this one waits for its question.
        main->closeOverlay();
        ks::PlaybackSettings own;
        own.speed = 0.9;
        own.pitch = 1.0;
        load (writeTone (folder / "Song.wav", 12.0), own);
        // The song's own render at 90 % plays before it has finished: it must end before the change is asked.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering(); }, 60000)) << label;
        // Kept as a pointer: a new render or a reload would give another object even with the same
        // speed and key, so comparing it later shows that the song was not touched.
        const auto song = a->player().getSong();
        main->getTakes().cycleMode();
        recordPass (2.0, 1.0);
        ASSERT_TRUE (a->take().hasTake.load()) << label;
        // The session keeps its copy of the take once it has rested.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main->getTakes().isSessionTakeCurrent() && takeFile.existsAsFile(); }, 30000))
            << label;
        const auto ranges = a->take().getRecordedRanges();
        const auto generation = a->renderGeneration();

        if (c.change == Change::song)
            main->filesDropped ({ other.getFullPathName() }, 10, 10);
        else
            main->getSongs().requestSpeedKey (c.change == Change::speed ? 0.8 : 0.9, c.change == Change::key ? -1.0 : 1.0);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return a->dialog() != nullptr; }, 30000)) << label;
        EXPECT_EQ (a->dialog()->buttons.size(), 3) << label;
        EXPECT_EQ (a->dialog()->buttons[1]->getButtonText(), "EXPORT TAKE" + ks::kEllipsis) << label;
        // Nothing is rendered or loaded while the player decides.
        ks::test::runMessageLoopFor (500);
        EXPECT_EQ (a->renderGeneration(), generation) << label;
        EXPECT_FALSE (a->rendering()) << label;
        EXPECT_EQ (a->player().getSong(), song) << label;

        if (c.answer == escape)
            main->closeOverlay();
        else
            a->dialog()->onResult (c.answer);

        if (c.answer == drop)
        {
            // A different song object and nothing left to load or render. Checking for idleness
            // alone could succeed in the moment before the load or render starts.
            ASSERT_TRUE (runMessageLoopUntil ([&] {
                return a->player().getSong() != song && a->player().getSong() != nullptr && ! a->loading() && ! a->rendering()
                    && ! a->renderPending();
            }, 60000)) << label;
            EXPECT_FALSE (a->take().hasTake.load()) << label;
            if (c.change != Change::song)
                EXPECT_NEAR (a->currentPitch(), c.change == Change::key ? -1.0 : 1.0, 1e-9) << label;
            a->refreshTakeState();
            EXPECT_TRUE (runMessageLoopUntil ([&] { a->refreshTakeState(); return ! takeFile.existsAsFile(); }, 30000)) << label;
            continue;
        }

        // Kept: the song, its speed and key, the take and its file as they were.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main->getSongs().isAskingToDropTake(); }, 30000)) << label;
        // Leaves time for a render or a load that was wrongly started in spite of the answer to
        // show itself in the checks below.
        ks::test::runMessageLoopFor (800);
        a->refreshTakeState();
        EXPECT_EQ (a->player().getSong(), song) << label;
        EXPECT_EQ (a->renderGeneration(), generation) << label;
        EXPECT_DOUBLE_EQ (a->currentSpeed(), 0.9) << label;
        // What was asked for must go back as well as what plays: a leftover request would show on
        // the chip and be kept with the session.
        EXPECT_DOUBLE_EQ (a->requestedSpeed(), 0.9) << label;
        EXPECT_DOUBLE_EQ (a->currentPitch(), 1.0) << label;
        EXPECT_DOUBLE_EQ (a->requestedPitch(), 1.0) << label;
        EXPECT_DOUBLE_EQ (a->chip().getSpeed(), 0.9) << label;
        EXPECT_FALSE (a->chip().isPreparing()) << label;
        EXPECT_TRUE (a->take().hasTake.load()) << label;
        EXPECT_EQ (a->take().getRecordedRanges(), ranges) << label;
        EXPECT_TRUE (takeFile.existsAsFile()) << label;
        // The export answer also keeps the take for now, and leads on to the save dialog. With the
        // other two answers no dialog may be left.
        EXPECT_EQ (a->saveDialogOpen(), c.answer == exportIt) << label;
        EXPECT_TRUE (log().contains ("Take kept")) << label;
    }
}

TEST_F (Takes, ASpeedChangeKeepsTheViewZoomedIntoTheLoop)
{
    ks::PlaybackSettings own;
    own.loop = true;
    own.loopStart = 8.0;
    own.loopEnd = 12.0;
    own.bpm = 120.0;
    load (writeTone (folder / "Song.wav", 40.0), own);
    a->refreshDisplays();
    a->waveform().setZoomedToLoop (true);
    ASSERT_TRUE (a->waveform().isZoomed());

    main->getSongs().requestSpeedKey (0.8, 0.0);
    // The speed is part of the condition so that the wait can end only once the slower song is in
    // place, not merely because nothing is being rendered.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering() && a->currentSpeed() < 0.9; }, 60000));
    ks::test::runMessageLoopFor (100);
    // Still zoomed into the loop, which now lies at 10 to 15 s of the slower audio.
    EXPECT_TRUE (a->waveform().isZoomedToLoopMode());
    EXPECT_TRUE (a->waveform().isZoomed());
    // Times stretch by 1 / 0.8, so the loop from 8 to 12 s becomes 10 to 15 s. The view has to
    // contain all of it, with less than 5 s of margin on each side.
    EXPECT_LE (a->waveform().getViewStart(), 10.0 + 1e-6);
    EXPECT_GT (a->waveform().getViewStart(), 5.0);
    EXPECT_GE (a->waveform().getViewEnd(), 15.0 - 1e-6);
    EXPECT_LT (a->waveform().getViewEnd(), 20.0);
}

TEST_F (Takes, AFailedRenderPutsTheChipBackOnWhatPlays)
{
    load (writeTone (folder / "Song.wav", 5.0));
    main->getSongs().requestSpeedKey (0.6, -3.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->rendering(); }, 30000));
    // What comes back from a render whose threads could not run.
    main->getSongs().applySpeedKey ({ a->originalSong(), nullptr, 0.6, -3.0, a->renderGeneration() });
    EXPECT_FALSE (a->rendering());
    EXPECT_DOUBLE_EQ (a->requestedSpeed(), 1.0);
    EXPECT_DOUBLE_EQ (a->requestedPitch(), 0.0);
    EXPECT_DOUBLE_EQ (a->chip().getSpeed(), 1.0);
    EXPECT_FALSE (a->chip().isPreparing());
    EXPECT_TRUE (log().contains ("Speed & key failed"));
    // A failed render is written to the log only; it opens no dialog, and the song goes on at its
    // old speed.
    EXPECT_EQ (a->dialog(), nullptr);
}
} // namespace

TEST_F (Takes, TheChipOpensThePanelOnTheRequestedValuesWithTheSongsOwnTempo)
{
    a->clickChip();
    EXPECT_EQ (a->speedKeyPanel(), nullptr);  // nothing without a song

    load (writeTone (folder / "Song.wav", 30.0));
    a->setGrid (nullptr);
    a->clickChip();
    auto* panel = a->speedKeyPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_DOUBLE_EQ (panel->songBpm, 0.0);  // no tempo yet

    // A change from the panel waits; the panel opened again meanwhile shows what was asked for.
    panel->onChange (0.75, -2.0);
    EXPECT_TRUE (a->renderPending());
    // Opening the panel again makes new content, so the pointer from before must not be used after
    // this click.
    a->clickChip();
    panel = a->speedKeyPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_DOUBLE_EQ (panel->speed, 0.75);
    EXPECT_DOUBLE_EQ (panel->pitch, -2.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering(); }, 60000));

    // At 75 % a 90 BPM grid is the song's 120 BPM.
    a->setGrid (std::make_shared<const ks::BeatGrid> (ks::BeatGrid::makeConstant (90.0, 0.0, 40.0, 4)));
    a->clickChip();
    panel = a->speedKeyPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_NEAR (panel->songBpm, 120.0, 0.01);
}

TEST_F (Takes, TheTakeMenuOffersWhatCanBeDoneNow)
{
    // Item ids to their enabled states.
    const auto enabled = [&] {
        std::map<int, bool> states;
        // The menu is returned by value and the iterator refers to it, so it is kept in a variable
        // for the length of the loop.
        const auto menu = a->takeMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            states[it.getItem().itemID] = it.getItem().isEnabled;
        return states;
    };
    // Item 1 clears and item 2 exports. During an export clearing stays possible, because the
    // export works on the take as it was when requested, while a second export is barred.
    const std::map<int, bool> none { { 1, false }, { 2, false } }, both { { 1, true }, { 2, true } },
        clearOnly { { 1, true }, { 2, false } };

    EXPECT_EQ (enabled(), none);  // no song
    load (writeTone (folder / "Song.wav", 6.0));
    EXPECT_EQ (enabled(), none);  // no take
    main->getTakes().cycleMode();
    recordPass (1.0, 2.0);
    EXPECT_EQ (enabled(), both);

    std::optional<bool> result;
    main->getTakes().onTakeExported = [&] (bool ok, double) { result = ok; };
    main->getTakes().exportTake (ks::TakeExport::take, folder / "running.wav", false);
    EXPECT_EQ (enabled(), clearOnly);  // while an export runs
    ASSERT_TRUE (runMessageLoopUntil ([&] { return result.has_value(); }, 30000));
    EXPECT_EQ (enabled(), both);
    main->getTakes().onTakeExported = nullptr;

    // Export opens the save dialog; Clear empties the take.
    a->chooseFromTakeMenu (2);
    EXPECT_TRUE (a->saveDialogOpen());
    a->chooseFromTakeMenu (1);
    EXPECT_FALSE (a->take().hasTake.load());
    EXPECT_EQ (enabled(), none);
}

TEST_F (Takes, ARenderForASongNoLongerLoadedIsDropped)
{
    load (writeTone (folder / "First.wav", 40.0));
    main->getSongs().requestSpeedKey (0.7, 3.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->rendering(); }, 30000));

    ks::PlaybackSettings own;
    own.speed = 1.25;
    own.pitch = -1.0;
    load (writeTone (folder / "Second.wav", 10.0), own);
    // Taken before the first song's render can have been dealt with. A late result from it would
    // replace this object or its speed and key, which the checks below would notice.
    const auto second = a->player().getSong();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->rendering(); }, 60000));
    // The worker may have finished with its result still queued as a message; this gives such a
    // message the chance to arrive.
    ks::test::runMessageLoopFor (200);
    EXPECT_EQ (a->player().getSong(), second);
    EXPECT_DOUBLE_EQ (a->currentSpeed(), 1.25);
    EXPECT_DOUBLE_EQ (a->currentPitch(), -1.0);
    EXPECT_DOUBLE_EQ (a->chip().getSpeed(), 1.25);
}

TEST_F (Takes, ASpeedStillWaitingForItsRenderIsWhatTheSessionKeeps)
{
    load (writeTone (folder / "Song.wav", 20.0));
    main->getSongs().requestSpeedKey (0.75, 2.0);
    // Makes sure that the project is captured while the request is still waiting, since after the
    // render the two speeds would be equal and prove nothing.
    ASSERT_TRUE (a->renderPending());
    // A quit now keeps what the player chose, not the speed the song still plays at.
    auto project = main->captureProject (true);
    EXPECT_DOUBLE_EQ (project.playback.speed, 0.75);
    EXPECT_DOUBLE_EQ (project.playback.pitch, 2.0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a->renderPending() && ! a->rendering(); }, 60000));
    project = main->captureProject (true);
    EXPECT_DOUBLE_EQ (project.playback.speed, 0.75);
    EXPECT_DOUBLE_EQ (project.playback.pitch, 2.0);
}

namespace
{
// The pool's request to stop reaches a job only if the job looks for it. Outside a pool thread
// there is no current job and the answer is false, so a loop on this function belongs inside a
// job.
bool toldToStop()
{
    const auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

// Sleeps in steps of 5 ms without running the message loop, so it suits flags set by other threads
// but not results delivered as messages. It returns the flag's final state, false after a timeout.
bool spinUntil (const std::atomic<bool>& flag, int timeoutMs)
{
    for (int waited = 0; ! flag.load() && waited < timeoutMs; waited += 5)
        juce::Thread::sleep (5);
    return flag.load();
}
} // namespace

TEST_F (Takes, AQuitTellsEveryJobToStopBeforeItWaitsForAny)
{
    // The export's job, once told to stop, ends only when the set's job has been told too: a quit that
    // waited for one pool before telling the next would leave it waiting in vain.
    auto started = std::make_shared<std::array<std::atomic<bool>, 2>>();
    auto setToldToStop = std::make_shared<std::atomic<bool>> (false);
    auto exportSawIt = std::make_shared<std::atomic<bool>> (false);
    a->addSetPoolJob ([=] {
        (*started)[0] = true;
        while (! toldToStop())
            juce::Thread::sleep (5);
        *setToldToStop = true;
    });
    main->getTakes().addExportPoolJob ([=] {
        (*started)[1] = true;
        while (! toldToStop())
            juce::Thread::sleep (5);
        *exportSawIt = spinUntil (*setToldToStop, 10000);
    });
    // Both jobs must be running before the quit begins: one still waiting in its queue might never
    // start, and the flags would then say nothing about the order of the quit.
    ASSERT_TRUE (spinUntil ((*started)[0], 30000) && spinUntil ((*started)[1], 30000));

    a.reset();
    main.reset();
    // Set to true only if the set's job was told to stop within 10 s of the export's job. Had the
    // quit waited for the export's pool first, the flag would have stayed false.
    EXPECT_TRUE (exportSawIt->load());
}

TEST_F (Takes, AQuitDoesNotWaitForAJobThatWillNotStop)
{
    // A job that takes no notice of the quit, as a render stuck in a plug-in: the quit goes on without it.
    auto release = std::make_shared<juce::WaitableEvent>();
    auto started = std::make_shared<std::atomic<bool>> (false);
    auto ended = std::make_shared<std::atomic<bool>> (false);
    main->getTakes().addExportPoolJob ([=] {
        *started = true;
        release->wait (15000);
        *ended = true;
    });
    ASSERT_TRUE (spinUntil (*started, 30000));

    a.reset();
    main.reset();
    // Must be read before the signal below. The job is still in its 15 s wait at this point, so a
    // false flag means that the quit came back without it.
    EXPECT_FALSE (ended->load()) << "the quit waited for the job";
    EXPECT_TRUE (log().contains ("Quit: a background job did not stop in time and ends with Kestrolin")) << log();

    // Lets the job go and waits for its end, so that its thread does not run on into the next
    // test.
    release->signal();
    EXPECT_TRUE (spinUntil (*ended, 30000));
}
