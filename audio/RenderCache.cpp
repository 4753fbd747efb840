/*
 * Keeps rendered songs as files in one folder, each keyed by its source file, sample rate, speed
 * and semitones, so that a render can be loaded instead of made again. Storing writes a temporary
 * file, renames it to the entry's name and then trims the folder to its byte limit. Finding
 * rebuilds the same key, checks header, size and samples before it builds a Song, and deletes an
 * entry that fails a check. An entry's modification time doubles as its last use: finding renews
 * it, trimming removes the oldest first.
 */
#include "audio/RenderCache.h"

#include "app/Log.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace ks
{
namespace
{
constexpr char magic[8] = { 'K', 'S', 'R', 'E', 'N', 'D', 'E', 'R' };
// Goes into every entry, and find removes an entry with another number. Raise it whenever the
// layout or the meaning of a stored value changes.
constexpr uint32_t version = 2;
constexpr const char* extension = ".ksrender";
// Samples of one channel moved per read or write, 65536 or 262144 bytes; cancellation is checked
// between these pieces.
constexpr int chunk = 1 << 16;

bool cancelled (const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Everything that makes an entry the render of this file at this rate: a file changed since is another
// source. Nothing of the decoded song, so that an entry can be found while the file still decodes.
juce::String identityOf (const juce::File& f, double rate, double speed, double semitones)
{
    // Speed and semitones are rounded to millionths, so 1.1 becomes 1100000 and tiny
    // floating-point differences still give the same key. The line breaks keep neighbouring
    // numbers from running together.
    return f.getFullPathName() + "\n" + juce::String (f.getSize()) + "\n"
         + juce::String (f.getLastModificationTime().toMilliseconds()) + "\n" + juce::String (rate, 3) + "\n"
         + juce::String (std::llround (speed * 1.0e6)) + "\n" + juce::String (std::llround (semitones * 1.0e6));
}

// The fixed values that follow the identity in an entry; samples counts one channel. find reads
// them one by one in the order store writes them, so both must change together.
struct Header
{
    uint32_t channels = 0;
    int64_t samples = 0;
    double sampleRate = 0.0, fileSampleRate = 0.0, songStart = 0.0, loudness = 0.0, gainDb = 0.0;
};

// Magic, version, identity length, identity, channels, samples and five doubles: 68 bytes plus the
// identity, so 168 for one of 100 bytes. store and find both compare the real file size with this.
int64_t headerBytes (int64_t identityBytes) { return 8 + 4 + 4 + identityBytes + 4 + 8 + 5 * 8; }
} // namespace

RenderCache::RenderCache (juce::File f, int64_t limitBytes) : folder (std::move (f)), limit (limitBytes) {}

juce::File RenderCache::defaultFolder() { return Platform::cacheFolder().getChildFile ("Kestrolin"); }

juce::File RenderCache::entryFor (const Song& source, double speed, double semitones) const
{
    return entryFor (source.file, source.sampleRate, speed, semitones);
}

juce::File RenderCache::entryFor (const juce::File& sourceFile, double rate, double speed, double semitones) const
{
    const auto id = identityOf (sourceFile, rate, speed, semitones);
    // The name is only a hash, padded to 16 digits. Two identities could share it, which is why
    // the entry also holds the full identity for find to compare.
    return folder.getChildFile (juce::String::toHexString (id.hashCode64()).paddedLeft ('0', 16) + extension);
}

bool RenderCache::fits (const Song& source, const Song& rendered, double speed)
{
    // A render lasts the source length divided by the speed: 480000 samples at 1.25 give 384000.
    // One sample either way is accepted for rounding.
    const auto expected = std::llrint ((double) source.audio.getNumSamples() / std::clamp (speed, 0.5, 1.5));
    return rendered.audio.getNumChannels() == source.audio.getNumChannels() && rendered.sampleRate == source.sampleRate
        && std::abs ((int64_t) rendered.audio.getNumSamples() - expected) <= 1;
}

std::shared_ptr<Song> RenderCache::find (const Song& source, double speed, double semitones,
                                         const std::atomic<bool>* cancel) const
{
    auto song = find (source.file, source.sampleRate, speed, semitones, cancel);
    if (song != nullptr && ! fits (source, *song, speed))
    {
        // The file decodes to something else than it did (another decoder): the entry is no use any more.
        Log::write ("Render cache: " + entryFor (source, speed, semitones).getFileName() + " is not of this song, removed");
        entryFor (source, speed, semitones).deleteFile();
        return {};
    }
    return song;
}

// Needs only the file and its rate, not the decoded song, so it cannot check the length against
// the source; the overload taking a Song does that afterwards. A null result means no usable
// entry, a cancelled read or too little memory.
std::shared_ptr<Song> RenderCache::find (const juce::File& sourceFile, double rate, double speed, double semitones,
                                         const std::atomic<bool>* cancel) const
{
    if (folder == juce::File() || ! sourceFile.existsAsFile())
        return {};
    const auto file = entryFor (sourceFile, rate, speed, semitones);
    if (! file.existsAsFile())
        return {};

    const auto damaged = [&] (const char* why) {
        Log::write ("Render cache: " + file.getFileName() + " is damaged (" + why + "), removed");
        file.deleteFile();
        return std::shared_ptr<Song>();
    };

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    const auto identity = identityOf (sourceFile, rate, speed, semitones).toStdString();
    char m[8] = {};
    if (in.read (m, 8) != 8 || std::memcmp (m, magic, 8) != 0)
        return damaged ("not an entry");
    if ((uint32_t) in.readInt() != version)
        return damaged ("another version");
    // The length is compared before the string is allocated, so a corrupt value cannot ask for a
    // huge block.
    const auto idLength = (int64_t) (uint32_t) in.readInt();
    if (idLength != (int64_t) identity.size())
        return damaged ("another source");
    std::string id ((size_t) idLength, '\0');
    if (in.read (id.data(), (int) idLength) != (int) idLength || id != identity)
        return damaged ("another source");

    Header h;
    h.channels = (uint32_t) in.readInt();
    h.samples = in.readInt64();
    h.sampleRate = in.readDouble();
    h.fileSampleRate = in.readDouble();
    h.songStart = in.readDouble();
    h.loudness = in.readDouble();
    h.gainDb = in.readDouble();
    // The upper bound on samples is there because the buffer takes its size as an int. A NaN
    // sample rate fails too, as it is unequal to any rate.
    if (h.channels < 1 || h.channels > 2 || h.samples < 1 || h.samples > std::numeric_limits<int>::max()
        || h.sampleRate != rate || ! std::isfinite (h.fileSampleRate)
        || ! std::isfinite (h.songStart) || ! std::isfinite (h.loudness) || ! std::isfinite (h.gainDb))
        return damaged ("header");
    // Checked before the buffer is allocated, so a wrong count in the header never sizes it. Two
    // channels of 48000 samples must leave exactly 384000 bytes after the header.
    if (file.getSize() != headerBytes (idLength) + (int64_t) h.channels * h.samples * (int64_t) sizeof (float))
        return damaged ("size");

    juce::AudioBuffer<float> audio;
    try
    {
        audio.setSize ((int) h.channels, (int) h.samples);
    }
    catch (const std::bad_alloc&)
    {
        // Lack of memory says nothing about the entry, so it stays on disk, as it does after a
        // cancel.
        return {};
    }
    for (int c = 0; c < (int) h.channels; ++c)
    {
        auto* x = audio.getWritePointer (c);
        for (int64_t done = 0; done < h.samples;)
        {
            if (cancelled (cancel))
                return {};
            const auto n = (int) std::min<int64_t> (chunk, h.samples - done);
            if (in.read (x + done, n * (int) sizeof (float)) != n * (int) sizeof (float))
                return damaged ("short");
            done += n;
        }
    }
    // Samples the render could never have made (NaN or infinite: every exponent bit set).
    for (int c = 0; c < (int) h.channels; ++c)
    {
        const auto* x = audio.getReadPointer (c);
        uint32_t all = 0;
        for (int64_t i = 0; i < h.samples; ++i)
        {
            uint32_t bits;
            std::memcpy (&bits, x + i, sizeof bits);
            // Flags are gathered without leaving the loop early; one bad sample makes the result
            // nonzero. 1.0f is 0x3f800000 and passes, infinity is 0x7f800000 and does not.
            all |= (uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
        }
        if (all != 0)
            return damaged ("samples");
    }

    auto song = makeSong (std::move (audio), h.sampleRate, sourceFile, h.fileSampleRate);
    song->songStart = h.songStart;
    song->loudness = h.loudness;
    song->gainDb = h.gainDb;
    // Used now: the last to go when the folder is trimmed.
    file.setLastModificationTime (juce::Time::getCurrentTime());
    return song;
}

// Returns true only once the entry is in place under its final name. On failure or cancel an
// earlier entry of that name is left as it was.
bool RenderCache::store (const Song& source, const Song& rendered, double speed, double semitones,
                         const std::atomic<bool>* cancel) const
{
    if (folder == juce::File() || ! source.file.existsAsFile() || ! folder.createDirectory())
        return false;
    const auto target = entryFor (source, speed, semitones);
    // The random suffix keeps two writers of the same entry apart, and the shared folder lets the
    // rename stay within one file system. trim recognises leftovers by the ".tmp-" part.
    const auto temporary = folder.getChildFile (target.getFileNameWithoutExtension() + ".tmp-"
                                                + juce::String::toHexString (juce::Random().nextInt64()));
    const auto identity = identityOf (source.file, source.sampleRate, speed, semitones).toStdString();
    const auto channels = rendered.audio.getNumChannels();
    const auto samples = (int64_t) rendered.audio.getNumSamples();

    bool ok = true;
    {
        // This scope closes the stream before the size is checked and the file renamed.
        juce::FileOutputStream out (temporary);
        ok = out.openedOk();
        ok = ok && out.write (magic, 8) && out.writeInt ((int) version) && out.writeInt ((int) identity.size())
          && out.write (identity.data(), identity.size()) && out.writeInt (channels) && out.writeInt64 (samples)
          && out.writeDouble (rendered.sampleRate) && out.writeDouble (rendered.fileSampleRate)
          && out.writeDouble (rendered.songStart) && out.writeDouble (rendered.loudness) && out.writeDouble (rendered.gainDb);
        for (int c = 0; c < channels && ok; ++c)
            for (int64_t done = 0; done < samples && ok;)
            {
                const auto n = (int) std::min<int64_t> (chunk, samples - done);
                ok = ! cancelled (cancel) && out.write (rendered.audio.getReadPointer (c) + done, (size_t) n * sizeof (float));
                done += n;
            }
        // Buffered data may fail only when it is flushed, so the status is read after this.
        out.flush();
        ok = ok && out.getStatus().wasOk();
    }
    ok = ok && temporary.getSize() == headerBytes ((int64_t) identity.size()) + (int64_t) channels * samples * (int64_t) sizeof (float);
    // rename() replaces the entry in one step: a reader sees the old file or the new one, never half of it.
    ok = ok && std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
    {
        temporary.deleteFile();
        if (! cancelled (cancel))
            Log::write ("Render cache: could not write " + target.getFileName());
        return false;
    }
    trim();
    return true;
}

// Removes least recently used entries until the total is within the limit. With three entries of
// 40 and a limit of 100, the oldest goes and 80 remain. A new entry larger than the limit on its
// own is removed as well.
void RenderCache::trim() const
{
    struct Entry
    {
        juce::File file;
        int64_t size;
        juce::int64 used;
    };
    std::vector<Entry> entries;
    int64_t total = 0;
    const auto now = juce::Time::getCurrentTime().toMilliseconds();
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto used = f.getLastModificationTime().toMilliseconds();
        if (f.getFileName().contains (".tmp-"))
        {
            // Left by a write that never ended (a crash, a kill).
            if (now - used > 3600 * 1000)
                f.deleteFile();
            // Temporary files never count towards the total; one younger than an hour may still be
            // being written.
            continue;
        }
        if (! f.getFileName().endsWith (extension))
            continue;
        entries.push_back ({ f, f.getSize(), used });
        total += f.getSize();
    }
    std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const auto& e : entries)
    {
        if (total <= limit)
            break;
        // Only a successful delete lowers the total, so a file that cannot be removed makes the
        // loop go on to the next oldest.
        if (e.file.deleteFile())
            total -= e.size;
    }
}
} // namespace ks
