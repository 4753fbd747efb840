// Verifying a downloaded update blocks the message thread: our SHA-256 of a 100 MB package against
// sha256sum on the same file, best of three each.
#include "app/Updater.h"

#include <cstdio>

namespace
{
// Wall-clock seconds of the fastest of three runs, so one slowed by other load or a cold cache
// does not count.
double seconds (const std::function<void()>& work)
{
    double best = 1.0e9;
    for (int i = 0; i < 3; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        work();
        best = std::min (best, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    }
    return best;
}
} // namespace

int main()
{
    juce::TemporaryFile temp;
    {
        // The inner scope closes the stream, so all 100 blocks of 1 MiB are on disk before either
        // side reads the file.
        juce::FileOutputStream out (temp.getFile());
        juce::Random random (7);
        juce::HeapBlock<char> block (1 << 20);
        for (int i = 0; i < 100; ++i)
        {
            random.fillBitsRandomly (block.get(), 1 << 20);
            out.write (block.get(), 1 << 20);
        }
    }

    juce::String ours, peer;
    const auto oursSeconds = seconds ([&] { ours = ks::Updater::sha256OfFile (temp.getFile()); });
    const auto peerSeconds = seconds ([&] {
        juce::ChildProcess child;
        // The tool prints the digest, blanks and the path, so the text before the first blank is
        // kept. If it does not start, peer stays empty and the comparison below decides.
        if (child.start (juce::StringArray { "sha256sum", temp.getFile().getFullPathName() }))
            peer = child.readAllProcessOutput().upToFirstOccurrenceOf (" ", false, false);
    });

    if (ours != peer)
    {
        std::printf ("digests differ: %s %s\n", ours.toRawUTF8(), peer.toRawUTF8());
        return 1;
    }
    // A ratio above 1 means ours was slower.
    std::printf ("RATIO verify_100mb %.3f %.3f %.3f\n", oursSeconds, peerSeconds, oursSeconds / peerSeconds);
    return 0;
}
