// Waiting for speed and key on a 5-minute 44.1 kHz stereo MP3 played on JACK (its own dummy server), the
// play head mid-song, no count-in:
//   FIGURE speed_change_to_sound_5min      the request (debounce included) to the first rendered sample played
//   FIGURE key_change_to_sound_5min        the same for a key change
//   FIGURE superseded_render_to_newest_ms  ten requests in 2 s, each started at once: the last one to the
//                                          start of its render (the ones before it stop)
//   FIGURE start_to_playable_rendered_ms   the real executable with a session at 80 % and -2 semitones:
//                                          the process start to the song installed, the render kept from
//                                          the run before; _cold_ms without that
// The render cache lives in a temporary folder of the benchmark's own.

#include "support/AppProcess.h"
#include "support/Screens.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "audio/SpeedKeyRender.h"
#include "documents/Project.h"
#include "ui/main/MainComponent.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace
{
using ks::bench::runLoopUntil;

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// From a request to the device playing a rendered sample of the new song.
double requestToSound (ks::MainComponent& main, double speed, double pitch)
{
    auto& player = main.getEngine().player;
    const auto before = player.getSong();
    const auto asked = nowMs();
    main.getSongs().requestSpeedKey (speed, pitch);
    std::shared_ptr<const ks::Song> installed;
    int64_t installedAt = -1;
    const bool sounded = runLoopUntil ([&] {
        const auto song = player.getSong();
        if (installed == nullptr && song != before && song != nullptr)
        {
            installed = song;
            installedAt = player.rawPosition.load();
        }
        const auto position = player.rawPosition.load();
        return installed != nullptr && player.publishedPlaying.load() && position != installedAt && installed->has (position);
    }, 60000);
    const auto ms = nowMs() - asked;
    // The rest of it, before the next measurement.
    runLoopUntil ([&] { return ! main.getSongs().isRendering(); }, 60000);
    return sounded ? ms : -1.0;
}

double supersededToNewest (ks::MainComponent& main)
{
    auto& songs = main.getSongs();
    double last = 0.0;
    for (int i = 0; i < 10; ++i)
    {
        songs.requestSpeedKey (0.7 + 0.02 * i, i % 3 == 0 ? 0.0 : -1.0);
        last = nowMs();
        songs.tick (last + 1000.0);  // due at once: each request starts its render
        if (i < 9)
            runLoopUntil ([] { return false; }, 200);
    }
    const bool started = runLoopUntil ([&] { return songs.getRenderProgress() >= 0.0f; }, 60000);
    const auto ms = nowMs() - last;
    runLoopUntil ([&] { return ! songs.isRendering(); }, 60000);
    return started ? ms : -1.0;
}

// The process start to "Song loaded" in the log of a start whose session asks for 80 % and -2.
double startToPlayable (const juce::File& home, const juce::File& mp3, bool waitForTheCache)
{
    ks::test::AppProcess app (home);
    const auto start = nowMs();
    if (! app.start())
        return -1.0;
    const auto line = app.waitForLogLine ("Song loaded:", 60000);
    const auto ms = nowMs() - start;
    if (waitForTheCache)
    {
        const auto cache = home.getChildFile (".cache/Kestrolin");
        for (int i = 0; i < 600 && cache.findChildFiles (juce::File::findFiles, false, "*.ksrender").isEmpty(); ++i)
            juce::Thread::sleep (50);
    }
    app.sendSignal (SIGTERM);
    if (! app.waitForExit (20000).has_value())
    {
        app.sendSignal (SIGKILL);
        app.waitForExit();
    }
    juce::ignoreUnused (mp3);
    return line.isNotEmpty() ? ms : -1.0;
}
} // namespace

int main()
{
    const ks::test::OwnJackServer jack (2, 2);
    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ks-bench-speedkey-" + jack.name);
    folder.createDirectory();
    ::setenv ("XDG_CACHE_HOME", folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);
    const auto mp3 = ks::bench::writeToneOverClickMp3 (folder);
    if (! mp3.existsAsFile())
    {
        std::fprintf (stderr, "lame could not make the song\n");
        return 1;
    }
    ks::bench::writeJackSettings (folder.getChildFile ("data"));

    {
        ks::MainComponent main ({ folder.getChildFile ("data"), true });
        auto& player = main.getEngine().player;
        main.getSongs().load (mp3, std::nullopt);
        runLoopUntil ([&] { return player.getSong() != nullptr && ! main.getSongs().isAnalysing(); }, 60000);
        // Without a count-in: a restart after the change would count in first, however fast the render.
        player.countInOn = false;
        player.seek (150.0);
        player.play();
        runLoopUntil ([&] { return player.publishedPlaying.load(); }, 5000);

        {
            // The bare render's part: to the play head's stretch there, and to all of it.
            const auto source = main.getSongs().getOriginalSong();
            const auto start = nowMs();
            double head = -1.0;
            ks::renderSpeedKeyAround (*source, 0.8, 0.0, { 150.0 - 0.25, 156.0 }, nullptr,
                                      [&] (std::shared_ptr<const ks::Song>) { head = nowMs() - start; });
            const auto all = nowMs() - start;
            ks::bench::figure ("speedkey_render_head_5min", head, "ms");
            ks::bench::figure ("speedkey_render_all_5min", all, "ms");
        }
        ks::bench::figure ("speed_change_to_sound_5min", requestToSound (main, 0.8, 0.0), "ms");
        ks::bench::figure ("key_change_to_sound_5min", requestToSound (main, 0.8, -2.0), "ms");
        ks::bench::figure ("superseded_render_to_newest_ms", supersededToNewest (main), "ms");
        player.stop();
    }

    if (ks::test::AppProcess::haveDisplay())
    {
        const auto home = folder.getChildFile ("home");
        const auto data = home.getChildFile (".config/Velkaron/Kestrolin");
        data.createDirectory();
        ks::bench::writeJackSettings (data);
        ks::Project session;
        session.hasPlayback = true;
        session.playback.file = mp3;
        session.playback.speed = 0.8;
        session.playback.pitch = -2.0;
        session.playback.position = 150.0;
        session.writeToFile (data.getChildFile ("session.kestrolin"));
        ks::bench::figure ("start_to_playable_rendered_cold_ms", startToPlayable (home, mp3, true), "ms");
        ks::bench::figure ("start_to_playable_rendered_ms", startToPlayable (home, mp3, false), "ms");
    }
    else
        std::fprintf (stderr, "no display: the start is not measured\n");
    folder.deleteRecursively();
    return 0;
}
