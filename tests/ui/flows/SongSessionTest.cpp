#include <gtest/gtest.h>

#include <cstring>

#include "app/Log.h"
#include "audio/BeatSignals.h"
#include "audio/SongFixtures.h"
#include "support/MessageLoop.h"
#include "support/TakeFixtures.h"
#include "ui/flows/SongSession.h"

namespace
{
using ks::test::runMessageLoopUntil;

// The song session on an engine without a device, its callbacks written down as they come.
struct SongSessionFlow : ::testing::Test
{
    ks::test::TempFolder folder;
    ks::AudioEngine engine;
    juce::AudioFormatManager formats;

    struct Installed
    {
        std::shared_ptr<const ks::Song> song;
        std::optional<ks::PlaybackSettings> settings;
        int generation = 0;
    };
    std::vector<Installed> installed;
    std::vector<std::pair<juce::String, int>> failures;
    std::vector<std::pair<int, int>> carried;
    // What the waveform was given, with how many installs had come before.
    std::vector<std::pair<std::shared_ptr<const ks::Song>, size_t>> shown;
    juce::StringArray names;
    int changes = 0;
    std::vector<bool> takeHolds;
    int takesRestored = 0;
    std::unique_ptr<ks::SongSession> songs;

    void SetUp() override
    {
        ks::Log::open (folder / "Logs");
        formats.registerBasicFormats();
        ks::SongSession::Callbacks c;
        c.showSong = [this] (std::shared_ptr<const ks::Song> song) { shown.push_back ({ song, installed.size() }); };
        c.showName = [this] (const juce::String& name) { names.add (name); };
        c.showMessage = [] (const juce::String&) {};
        c.showBusy = [] (const juce::String&) {};
        c.gridChanged = [] {};
        c.refresh = [] {};
        c.installed = [this] (std::shared_ptr<const ks::Song> song, const std::optional<ks::PlaybackSettings>& settings,
                              int generation) { installed.push_back ({ song, settings, generation }); };
        c.failed = [this] (const juce::String& error, int generation) { failures.emplace_back (error, generation); };
        c.carried = [this] (int from, int to) { carried.emplace_back (from, to); };
        c.changed = [this] { ++changes; };
        c.holdSessionTake = [this] (bool held) { takeHolds.push_back (held); };
        c.takeRestored = [this] { ++takesRestored; };
        songs = std::make_unique<ks::SongSession> (engine, formats, c, folder / "Cache");
    }

    void TearDown() override
    {
        songs.reset();
        ks::Log::close();
    }

    // A drum pattern at a steady tempo, so the analysis has beats to find.
    juce::File writeSong (const juce::String& name, double seconds, double bpm = 120.0)
    {
        const auto file = folder / name;
        auto audio = ks::test::drumPattern (ks::test::beatTimes (bpm, 0.5, seconds - 0.5), seconds, 44100.0);
        EXPECT_TRUE (ks::test::writeWav (file, audio, 44100.0));
        return file;
    }

    bool settled() const { return ! songs->isLoading() && ! songs->isAnalysing() && ! songs->isRendering()
                                  && ! songs->isRenderPending(); }
};
} // namespace

TEST_F (SongSessionFlow, ALoadIsInstalledWithItsGenerationAndThenAnalysed)
{
    const auto file = writeSong ("Groove.wav", 20.0);
    songs->load (file, std::nullopt);
    EXPECT_TRUE (songs->isLoading());
    EXPECT_EQ (names, juce::StringArray ("Groove.wav"));
    EXPECT_EQ (engine.player.getSong(), nullptr);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    ASSERT_EQ (installed.size(), 1u);
    EXPECT_EQ (installed[0].generation, songs->getGeneration());
    EXPECT_EQ (installed[0].song, engine.player.getSong());
    EXPECT_EQ (installed[0].song->file, file);
    EXPECT_EQ (songs->getOriginalSong(), installed[0].song);
    EXPECT_EQ (songs->getRecentFiles(), juce::StringArray (file.getFullPathName()));
    ASSERT_NE (engine.player.getBeatGrid(), nullptr);
    EXPECT_NEAR (engine.player.getBeatGrid()->getBpmAt (5.0), 120.0, 1.0);
    EXPECT_GE (changes, 2);  // the install and the analysis
    EXPECT_TRUE (failures.empty());
}

TEST_F (SongSessionFlow, OfTwoQuickLoadsOnlyTheNewerIsInstalled)
{
    const auto first = writeSong ("First.wav", 30.0);
    const auto second = writeSong ("Second.wav", 10.0, 96.0);
    songs->load (first, std::nullopt);
    songs->load (second, std::nullopt);

    // One worker in order: the older result, dropped, comes before the newer one.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    ASSERT_EQ (installed.size(), 1u);
    EXPECT_EQ (installed[0].song->file, second);
    EXPECT_EQ (songs->getRecentFiles(), juce::StringArray (second.getFullPathName()));
}

TEST_F (SongSessionFlow, AFileThatCannotBeReadEndsInFailureAndLeavesNoSong)
{
    const auto broken = folder / "Broken.wav";
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    songs->load (broken, std::nullopt);
    const auto generation = songs->getGeneration();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! failures.empty(); }, 30000));
    EXPECT_EQ (failures[0].second, generation);
    EXPECT_TRUE (failures[0].first.isNotEmpty());
    EXPECT_TRUE (installed.empty());
    EXPECT_FALSE (songs->isLoading());
    EXPECT_EQ (engine.player.getSong(), nullptr);
    EXPECT_EQ (names[names.size() - 1], "No file");
}

TEST_F (SongSessionFlow, ASpeedAndKeyRequestIsRenderedAsANewLoadOfTheSameSource)
{
    songs->load (writeSong ("Slow.wav", 10.0), std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    const auto source = songs->getOriginalSong();
    const auto before = songs->getGeneration();

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    songs->requestSpeedKey (0.8, 2.0);
    EXPECT_TRUE (songs->isRenderPending());
    EXPECT_DOUBLE_EQ (songs->getRequestedSpeed(), 0.8);
    EXPECT_DOUBLE_EQ (songs->getSpeed(), 1.0);
    // Nothing starts before the request is due.
    songs->tick (asked);
    EXPECT_FALSE (songs->isRendering());

    ASSERT_TRUE (runMessageLoopUntil ([&] {
        songs->tick (juce::Time::getMillisecondCounterHiRes());
        return installed.size() == 2 && settled();
    }, 60000));
    EXPECT_EQ (carried, (std::vector<std::pair<int, int>> { { before, before + 1 } }));
    EXPECT_EQ (installed[1].generation, before + 1);
    EXPECT_DOUBLE_EQ (songs->getSpeed(), 0.8);
    EXPECT_DOUBLE_EQ (songs->getPitch(), 2.0);
    EXPECT_EQ (songs->getOriginalSong(), source);
    EXPECT_NE (engine.player.getSong(), source);
    EXPECT_DOUBLE_EQ (songs->getPlaybackSettings().speed, 0.8);
}

TEST_F (SongSessionFlow, ASongDecodedAheadIsInstalledWithoutADecode)
{
    const auto file = writeSong ("Next.wav", 10.0);
    juce::String error;
    std::shared_ptr<const ks::Song> decoded = ks::loadSong (file, formats, engine.sampleRate.load(), error);
    ASSERT_NE (decoded, nullptr) << error;

    songs->offerPrepared (decoded, file.getFullPathName(), engine.sampleRate.load());
    EXPECT_TRUE (songs->isPreparedFor (file.getFullPathName(), engine.sampleRate.load()));
    EXPECT_FALSE (songs->isPreparedFor (file.getFullPathName(), 44100.0));
    songs->load (file, std::nullopt);

    // At once, in the call.
    ASSERT_EQ (installed.size(), 1u);
    EXPECT_EQ (installed[0].song, decoded);
    EXPECT_EQ (engine.player.getSong(), decoded);
    EXPECT_FALSE (songs->hasPreparedSong());
    EXPECT_FALSE (songs->isLoading());
}

// A decode started before its load (the session's song while the device opens) makes the very song of a
// load at the device's rate, at its own speed and at a stored one; one of another file is let go, and a
// file that cannot be read fails in the load's own words.
TEST_F (SongSessionFlow, ASongDecodedBeforeItsLoadIsTheSongTheLoadMakes)
{
    const auto file = writeSong ("Early.wav", 12.0);
    const auto other = writeSong ("Other.wav", 6.0, 100.0);
    const auto broken = folder / "Broken.wav";
    ASSERT_TRUE (broken.replaceWithText ("not audio at all"));
    const auto rate = engine.sampleRate.load();
    juce::String error;
    const auto reference = ks::loadSong (file, formats, rate, error);
    ASSERT_NE (reference, nullptr) << error;
    const auto same = [&] (const ks::Song& song) {
        return song.sampleRate == reference->sampleRate && song.loudness == reference->loudness
            && song.songStart == reference->songStart && song.audio.getNumSamples() == reference->audio.getNumSamples()
            && song.audio.getNumChannels() == reference->audio.getNumChannels()
            && std::memcmp (song.audio.getReadPointer (0), reference->audio.getReadPointer (0),
                            sizeof (float) * (size_t) song.audio.getNumSamples()) == 0;
    };

    songs->decodeAhead (file);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 1 && settled(); }, 60000));
    EXPECT_TRUE (same (*installed[0].song));

    ks::PlaybackSettings slower;
    slower.file = file;
    slower.speed = 0.8;
    songs->decodeAhead (file);
    songs->load (file, slower);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 2 && settled(); }, 60000));
    EXPECT_EQ (songs->getSpeed(), 0.8);
    ASSERT_NE (songs->getOriginalSong(), nullptr);
    EXPECT_TRUE (same (*songs->getOriginalSong()));

    songs->decodeAhead (other);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 3 && settled(); }, 60000));
    EXPECT_TRUE (same (*installed[2].song));

    songs->decodeAhead (broken);
    songs->load (broken, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return failures.size() == 1 && ! songs->isLoading(); }, 60000));
    EXPECT_EQ (failures[0].first, "Can't read Broken.wav");
}

TEST_F (SongSessionFlow, ClosingLeavesNoSongAndSupersedesTheLoadInFlight)
{
    songs->load (writeSong ("Gone.wav", 20.0), std::nullopt);
    const auto loading = songs->getGeneration();
    songs->close();
    EXPECT_GT (songs->getGeneration(), loading);
    EXPECT_EQ (engine.player.getSong(), nullptr);
    EXPECT_EQ (names[names.size() - 1], "No file");
    EXPECT_EQ (changes, 1);

    // The closed load's result arrives first on the one worker, and is dropped.
    const auto after = writeSong ("After.wav", 5.0);
    songs->load (after, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    ASSERT_EQ (installed.size(), 1u);
    EXPECT_EQ (installed[0].song->file, after);
}

// A render that a newer request or a new song supersedes stops and posts nothing; the newest one plays.
TEST_F (SongSessionFlow, ASupersededRenderStopsAndTheNewestOnePlays)
{
    // Lines of the log that say the first render stopped.
    const auto stops = [&] {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines ((folder / "Logs/Kestrolin.log").loadFileAsString()))
            n += line.contains ("Speed & key stopped: 60 %, 0.00 semitones") ? 1 : 0;
        return n;
    };
    struct Case
    {
        const char* name;
        bool byLoad;
    };
    for (const auto& c : { Case { "a newer request", false }, Case { "a new song", true } })
    {
        SCOPED_TRACE (c.name);
        installed.clear();
        const auto stopsBefore = stops();
        songs->load (writeSong (juce::String ("Long ") + c.name + ".wav", 60.0), std::nullopt);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));

        songs->requestSpeedKey (0.6, 0.0);
        songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
        ASSERT_TRUE (songs->isRendering());
        const auto other = c.byLoad ? writeSong (juce::String ("Other ") + c.name + ".wav", 5.0) : juce::File();
        if (c.byLoad)
            songs->load (other, std::nullopt);
        else
        {
            songs->requestSpeedKey (0.7, -1.0);
            songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
        }

        ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 2 && settled(); }, 60000));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return stops() == stopsBefore + 1; }, 30000));
        EXPECT_EQ (songs->getSpeed(), c.byLoad ? 1.0 : 0.7);
        EXPECT_EQ (songs->getPitch(), c.byLoad ? 0.0 : -1.0);
        if (c.byLoad)
        {
            EXPECT_EQ (engine.player.getSong()->file, other);
        }
        // Nothing of the stopped render arrives later.
        ks::test::runMessageLoopFor (300);
        EXPECT_EQ (installed.size(), 2u);
    }
}

// A new device rate reloads the song at that rate as a newer load, and its take comes back converted with it;
// a rate that changes during a load is followed once that load has ended.
TEST_F (SongSessionFlow, ANewDeviceRateReloadsTheSongWithItsTake)
{
    const auto file = writeSong ("Rate.wav", 10.0);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 1 && settled(); }, 60000));
    const auto first = installed[0].song;
    EXPECT_NEAR (first->sampleRate, 48000.0, 0.5);
    ASSERT_TRUE (engine.take.restore (ks::test::takeOver (*first, 2.0, 4.0)));

    songs->followDeviceRate();  // the same rate: nothing to do
    EXPECT_TRUE (carried.empty());
    EXPECT_FALSE (songs->isLoading());

    engine.sampleRate = 96000.0;
    const auto before = songs->getGeneration();
    songs->followDeviceRate();
    EXPECT_TRUE (songs->isLoading());
    ASSERT_EQ (carried.size(), 1u);
    EXPECT_EQ (carried[0], std::make_pair (before, songs->getGeneration()));
    EXPECT_EQ (takeHolds, std::vector<bool> { true });  // the session's take file stays while it is away

    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 2 && settled(); }, 60000));
    EXPECT_EQ (installed[1].generation, songs->getGeneration());
    EXPECT_NEAR (installed[1].song->sampleRate, 96000.0, 0.5);
    EXPECT_EQ (installed[1].song->file, file);
    EXPECT_EQ (takesRestored, 1);
    EXPECT_EQ (takeHolds, (std::vector<bool> { true, false }));
    const auto ranges = engine.take.getRecordedRangesSeconds (96000.0);
    ASSERT_EQ (ranges.size(), 1u);
    // In seconds of the song still (read at the old rate it would be 1 ... 2 s), give or take the resampler.
    EXPECT_NEAR (ranges[0].first, 2.0, 0.05);
    EXPECT_NEAR (ranges[0].second, 4.0, 0.05);

    // A change while a load runs: that load decodes at the rate it started with, then the song follows.
    songs->load (file, std::nullopt);
    engine.sampleRate = 44100.0;
    songs->followDeviceRate();
    EXPECT_EQ (carried.size(), 1u);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 4 && settled(); }, 60000));
    EXPECT_NEAR (installed[2].song->sampleRate, 96000.0, 0.5);
    EXPECT_NEAR (installed[3].song->sampleRate, 44100.0, 0.5);
    EXPECT_EQ (carried.size(), 2u);
    EXPECT_EQ (takesRestored, 1);  // no take went along this time
    EXPECT_TRUE (failures.empty());
}

// A finished render is kept: going back to an earlier speed and key, or loading the song at them after a
// restart, plays what was rendered before without rendering again.
TEST_F (SongSessionFlow, ARenderMadeBeforePlaysAtOnceFromTheCache)
{
    const auto file = writeSong ("Kept.wav", 12.0);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    const auto ask = [&] (double speed, double pitch) {
        const auto before = installed.size();
        songs->requestSpeedKey (speed, pitch);
        songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
        return runMessageLoopUntil ([&] { return installed.size() == before + 1 && settled(); }, 60000);
    };
    const auto entries = [&] { return (folder / "Cache").findChildFiles (juce::File::findFiles, false, "*.ksrender").size(); };
    const auto sameAudio = [] (const ks::Song& a, const ks::Song& b) {
        if (a.audio.getNumSamples() != b.audio.getNumSamples() || a.audio.getNumChannels() != b.audio.getNumChannels())
            return false;
        for (int c = 0; c < a.audio.getNumChannels(); ++c)
            if (std::memcmp (a.audio.getReadPointer (c), b.audio.getReadPointer (c), sizeof (float) * (size_t) a.audio.getNumSamples()) != 0)
                return false;
        return true;
    };

    ASSERT_TRUE (ask (0.8, -2.0));
    const auto first = installed.back().song;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return entries() == 1; }, 30000));
    ASSERT_TRUE (ask (1.0, 0.0));
    EXPECT_EQ (engine.player.getSong(), songs->getOriginalSong());
    ASSERT_TRUE (ask (0.8, -2.0));
    const auto again = installed.back().song;
    EXPECT_NE (again, first);
    EXPECT_EQ (again->rendered, nullptr);  // whole at once, nothing left to fill in
    EXPECT_TRUE (sameAudio (*again, *first));
    EXPECT_EQ (entries(), 1);

    // A restart: the session's settings ask for the same speed and key.
    auto settings = songs->getPlaybackSettings();
    songs.reset();
    installed.clear();
    SetUp();
    songs->load (file, settings);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    EXPECT_EQ (installed[0].song->rendered, nullptr);
    EXPECT_TRUE (sameAudio (*installed[0].song, *first));
    EXPECT_DOUBLE_EQ (songs->getSpeed(), 0.8);
    EXPECT_DOUBLE_EQ (songs->getPitch(), -2.0);
}

// A start at a speed and key kept from before plays the kept render, which may come before the file has
// decoded: the beats are still found in the song as it is, and a change asked for at once is made from it.
TEST_F (SongSessionFlow, AStartAtAKeptSpeedPlaysTheKeptRenderAndTheSourceFollows)
{
    const auto file = writeSong ("Kept start.wav", 60.0, 120.0);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    const auto source = songs->getOriginalSong();
    songs->requestSpeedKey (0.8, 1.0);
    songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == 2 && settled(); }, 60000));
    const auto rendered = installed.back().song;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        return (folder / "Cache").findChildFiles (juce::File::findFiles, false, "*.ksrender").size() == 1; }, 30000));

    // The next start, its settings without a grid: the tempo is found again.
    auto settings = songs->getPlaybackSettings();
    settings.grid = nullptr;
    settings.bpm = 0.0;
    settings.position = 20.0;
    songs.reset();
    installed.clear();
    SetUp();
    songs->load (file, settings);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty(); }, 60000));
    // Asked for at once, made once the source is there.
    songs->requestSpeedKey (1.0, 0.0);
    songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
    const auto start = installed[0].song;
    EXPECT_EQ (start->rendered, nullptr);
    EXPECT_EQ (start->audio.getNumSamples(), rendered->audio.getNumSamples());
    EXPECT_EQ (std::memcmp (start->audio.getReadPointer (0), rendered->audio.getReadPointer (0),
                            sizeof (float) * (size_t) rendered->audio.getNumSamples()), 0);
    // No device here: one block played by hand takes the seek to the stored place.
    float left[64] {}, right[64] {}, click[64] {};
    engine.player.render (left, right, click, 64, nullptr, nullptr);
    EXPECT_NEAR (engine.player.getDisplayPosition(), 20.0 / 0.8, 0.01);

    // The main timer's ticks.
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
        return installed.size() == 2 && settled();
    }, 60000));
    ASSERT_NE (songs->getOriginalSong(), nullptr);
    EXPECT_EQ (songs->getOriginalSong()->audio.getNumSamples(), source->audio.getNumSamples());
    EXPECT_EQ (engine.player.getSong(), songs->getOriginalSong());
    EXPECT_DOUBLE_EQ (songs->getSpeed(), 1.0);
    EXPECT_DOUBLE_EQ (songs->getPitch(), 0.0);
    const auto grid = engine.player.getBeatGrid();
    ASSERT_NE (grid, nullptr);
    EXPECT_NEAR (grid->getBpmAt (30.0), 120.0, 1.0);
}

// The waveform shows the song's outline as soon as the file is decoded, before the song is measured,
// resampled and installed; then the song itself.
TEST_F (SongSessionFlow, TheWaveformShowsTheDecodedOutlineBeforeTheSongIsInstalled)
{
    const auto file = writeSong ("Outline.wav", 30.0);
    songs->load (file, std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    const auto song = installed[0].song;
    ASSERT_EQ (shown.size(), 3u);
    EXPECT_EQ (shown[0].first, nullptr);  // the load empties it
    const auto outline = shown[1].first;
    ASSERT_NE (outline, nullptr);
    EXPECT_EQ (shown[1].second, 0u);      // before the install
    EXPECT_NE (outline, song);
    EXPECT_EQ (outline->file, file);
    EXPECT_NEAR (outline->audio.getNumSamples() / outline->sampleRate, song->audio.getNumSamples() / song->sampleRate, 0.01);
    EXPECT_EQ (shown[2].first, song);
    EXPECT_NE (engine.player.getSong(), outline);

    // Its shape is the song's: the loudest and the quietest slices are where the song has them.
    const auto peakOf = [] (const ks::Song& s) {
        float p = 0.0f;
        for (auto v : s.overview)
            p = std::max (p, std::abs (v));
        return p;
    };
    const auto a = peakOf (*outline), b = peakOf (*song);
    ASSERT_GT (a, 0.0f);
    int differing = 0;
    for (size_t i = 1; i < song->overview.size(); i += 2)
        differing += std::abs (outline->overview[i] / a - song->overview[i] / b) > 0.15f ? 1 : 0;
    EXPECT_LT (differing, (int) song->overview.size() / 40);
}

// When a change is installed, what plays next is there: the loop when one is on, else the stretch after
// the play head; the rest may still be filling in.
TEST_F (SongSessionFlow, AChangePlaysOnceTheLoopOrThePlayHeadsStretchIsThere)
{
    songs->load (writeSong ("Around.wav", 90.0), std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    struct Case
    {
        const char* name;
        bool loop;
        double speed, from, to;  // what must be there, in seconds of the song
    };
    for (const auto& c : { Case { "the play head", false, 0.8, 30.0, 35.5 }, Case { "the loop", true, 0.7, 60.0, 72.0 } })
    {
        SCOPED_TRACE (c.name);
        engine.player.setLoop ({ c.loop, 60.0 / songs->getSpeed(), 72.0 / songs->getSpeed() });
        engine.player.seek (30.0 / songs->getSpeed());
        // No device here: one block played by hand takes the seek.
        float left[64] {}, right[64] {}, click[64] {};
        engine.player.render (left, right, click, 64, nullptr, nullptr);
        ASSERT_NEAR (engine.player.getDisplayPosition(), 30.0 / songs->getSpeed(), 0.01);
        const auto before = installed.size();
        bool checked = false, there = false;
        songs->requestSpeedKey (c.speed, 0.0);
        songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            if (installed.size() == before + 1 && ! checked)
            {
                const auto& song = *installed.back().song;
                checked = there = true;
                for (auto i = (int64_t) (c.from / c.speed * song.sampleRate); i < (int64_t) (c.to / c.speed * song.sampleRate); ++i)
                    there = there && song.has (i);
                EXPECT_TRUE (there);
            }
            return installed.size() == before + 1 && settled();
        }, 60000));
        EXPECT_TRUE (installed.back().song->rendered->isComplete());
        engine.player.render (left, right, click, 64, nullptr, nullptr);
        EXPECT_NEAR (engine.player.getDisplayPosition(), 30.0 / c.speed, 0.5);
    }
}

// A seek into a part of a change that the render has not reached yet: the play head waits there, silent,
// and the song plays on from that very place once the render, asked for it, has it.
TEST_F (SongSessionFlow, ASeekIntoWhatIsNotRenderedYetWaitsThereAndPlaysOnFromIt)
{
    songs->load (writeSong ("Far.wav", 240.0), std::nullopt);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! installed.empty() && settled(); }, 60000));
    auto& player = engine.player;
    player.countInOn = false;
    player.seek (200.0);
    // No device here: blocks played by hand, as the device would play them.
    float left[512] {}, right[512] {}, click[512] {};
    int64_t positions[512] {};
    player.render (left, right, click, 512, positions, nullptr);

    const auto before = installed.size();
    songs->requestSpeedKey (0.8, 0.0);
    songs->tick (juce::Time::getMillisecondCounterHiRes() + 1000.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return installed.size() == before + 1; }, 60000));
    const auto song = installed.back().song;
    ASSERT_EQ (player.getSong(), song);
    // The song's start comes last when the render goes from the play head on.
    const auto target = (int64_t) std::llrint (5.0 / 0.8 * song->sampleRate);
    ASSERT_FALSE (song->has (target));

    player.seek (5.0 / 0.8);
    player.play();
    int64_t firstPlayed = -1;
    bool silent = true, held = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        player.render (left, right, click, 512, positions, nullptr);
        for (int i = 0; i < 512 && firstPlayed < 0; ++i)
        {
            if (positions[i] >= 0)
                firstPlayed = positions[i];
            else
                silent = silent && left[i] == 0.0f && right[i] == 0.0f;
        }
        if (firstPlayed < 0)
            held = held && player.displayPosition.load() == target && player.publishedPlaying.load();
        return firstPlayed >= 0;
    }, 60000));
    EXPECT_TRUE (silent);
    EXPECT_TRUE (held);
    EXPECT_EQ (firstPlayed, target);

    // From there on it plays the song through, sample after sample; where the render has not caught up
    // yet it waits again, and skips nothing.
    int64_t expected = firstPlayed;
    bool skipped = false;
    const auto playOn = [&] {
        player.render (left, right, click, 512, positions, nullptr);
        for (int i = 0; i < 512; ++i)
            if (positions[i] >= 0)
            {
                skipped = skipped || positions[i] != expected + 1;
                expected = positions[i];
            }
    };
    for (int i = 0; i < 512; ++i)
        expected = std::max (expected, positions[i]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { playOn(); return settled(); }, 60000));
    for (int k = 0; k < 100; ++k)
        playOn();
    EXPECT_FALSE (skipped);
    EXPECT_GT (expected, firstPlayed + 100 * 512);
    EXPECT_TRUE (song->rendered->isComplete());
}
