// The song player's and the take recorder's cost per audio block, and what the screen's reads cost the
// audio thread.
//
//   FIGURE render_block_pct   render() per 128-sample block at 48 kHz, stereo song, click on, % of the block
//   FIGURE record_block_pct   record() per block while recording, % of the block
//   FIGURE busy_chunks_screen chunks of one simulated hour in which render found the lock busy while the
//                             screen read the player every 33 ms (getBeatPosition and the published values)
//   FIGURE busy_chunks_locked the same with a reader that try-enters the player's lock for each reading

#include "support/Report.h"

#include "audio/SongPlayer.h"
#include "audio/Take.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 128;
constexpr double blockSeconds = block / rate;

std::shared_ptr<const ks::Song> makeNoiseSong (double seconds)
{
    auto s = std::make_shared<ks::Song>();
    s->audio.setSize (2, (int) (seconds * rate));
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < s->audio.getNumSamples(); ++i)
            s->audio.setSample (c, i, d (rng));
    return s;
}

struct Chunk
{
    std::vector<float> left = std::vector<float> (block), right = std::vector<float> (block),
                       click = std::vector<float> (block), gains = std::vector<float> (block);
    std::vector<int64_t> positions = std::vector<int64_t> (block);

    void render (ks::SongPlayer& p)
    {
        p.render (left.data(), right.data(), click.data(), block, positions.data(), gains.data());
    }
};

// A player looping a whole 60 s stereo song with the metronome on, so every chunk plays song samples.
void startLooping (ks::SongPlayer& player, const std::shared_ptr<const ks::Song>& song)
{
    player.setSampleRate (rate);
    player.setSong (song);
    player.setBeatGrid (std::make_shared<ks::BeatGrid> (ks::BeatGrid::makeConstant (120.0, 0.0, 60.0, 4)));
    player.countInOn = false;
    player.clickOn = true;
    player.setLoop ({ true, 0.0, (double) song->audio.getNumSamples() / rate });
    player.play();
}

double percentOfBlock (double seconds, int64_t blocks) { return 100.0 * seconds / (double) blocks / blockSeconds; }

int64_t busyChunksInAnHour (const std::shared_ptr<const ks::Song>& song, bool readUnderLock)
{
    ks::SongPlayer player;
    startLooping (player, song);
    Chunk chunk;
    chunk.render (player);  // the play command runs

    const int64_t blocks = (int64_t) (3600.0 / blockSeconds);
    std::atomic<int64_t> progress { 0 };
    std::atomic<bool> done { false };

    std::thread screen ([&] {
        double next = 12.4;  // 33 ms of audio time
        double sink = 0.0;
        while (! done.load (std::memory_order_relaxed))
        {
            if ((double) progress.load (std::memory_order_relaxed) < next)
                continue;
            next += 12.4;
            double seconds = 0, bpm = 0, ppq = 0, barStart = 0;
            int bpb = 0;
            if (readUnderLock)
            {
                ks::SongPlayer::GridReading r;
                if (player.tryReadGrid (player.getPosition(), r))
                    sink += r.bpm;
            }
            else if (player.getBeatPosition (seconds, bpm, ppq, barStart, bpb))
            {
                sink += bpm;
            }
            sink += player.getDisplayPosition() + (player.publishedPlaying.load() ? 1 : 0)
                    + (player.inCountIn.load() ? 1 : 0) + player.publishedCountInBeat.load();
        }
        if (sink < 0)
            std::printf ("%g\n", sink);
    });

    int64_t busy = 0;
    for (int64_t b = 0; b < blocks; ++b)
    {
        chunk.render (player);
        if (chunk.positions[0] < 0)
            ++busy;  // the song plays throughout, so a chunk without song samples found the lock busy
        progress.store (b + 1, std::memory_order_relaxed);
    }
    done = true;
    screen.join();
    return busy;
}
} // namespace

int main()
{
    const auto song = makeNoiseSong (60.0);

    // render: 20 minutes of audio.
    {
        ks::SongPlayer player;
        startLooping (player, song);
        Chunk chunk;
        for (int i = 0; i < 1000; ++i)
            chunk.render (player);
        const int64_t blocks = (int64_t) (1200.0 / blockSeconds);
        const auto s = ks::bench::secondsOf ([&] {
            for (int64_t b = 0; b < blocks; ++b)
                chunk.render (player);
        });
        ks::bench::figure ("render_block_pct", percentOfBlock (s, blocks), "percent");
    }

    // record: the player's positions of a steady recording pass, stereo input, 256 samples of latency.
    {
        ks::SongPlayer player;
        player.setSampleRate (rate);
        player.setSong (song);
        player.countInOn = false;
        player.play();
        ks::Take take;
        take.prepare (rate);
        take.recordLatency = 256;
        const auto length = (int64_t) song->audio.getNumSamples();
        take.setMode (ks::Take::modeRecord, length, 2);

        Chunk chunk;
        std::vector<float> inL (block), inR (block);
        std::mt19937 rng (3);
        std::uniform_real_distribution<float> d (-0.3f, 0.3f);
        for (int i = 0; i < block; ++i)
            inL[(size_t) i] = d (rng), inR[(size_t) i] = d (rng);
        float* io[2] = { inL.data(), inR.data() };

        const int64_t blocks = (int64_t) (1200.0 / blockSeconds);
        double seconds = 0.0;
        int64_t timed = 0;
        for (int64_t b = 0; b < blocks; ++b)
        {
            chunk.render (player);
            if (! player.publishedPlaying.load())
            {
                // The song ended: start a new pass over the same take.
                player.play();
                take.setMode (ks::Take::modeRecord, length, 2);
                continue;
            }
            const auto t0 = std::chrono::steady_clock::now();
            take.record (io, 2, block, chunk.positions.data(), chunk.gains.data(), true);
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
            ++timed;
        }
        ks::bench::figure ("record_block_pct", percentOfBlock (seconds, timed), "percent");
    }

    ks::bench::figure ("busy_chunks_screen", (double) busyChunksInAnHour (song, false), "chunks");
    ks::bench::figure ("busy_chunks_locked", (double) busyChunksInAnHour (song, true), "chunks");
    return 0;
}
