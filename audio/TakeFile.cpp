#include "audio/TakeFile.h"

#include "app/Log.h"
#include "audio/CheckedAudioWrite.h"
#include "platform/SafeFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace ks
{
namespace
{
constexpr int flacQualityIndex = 1;  // compression level 1: fast, and a take is mostly noise floor

bool isUsable (const TakeRef& take)
{
    return take.file.isNotEmpty() && std::isfinite (take.rate) && take.rate > 0.0 && take.songLength > 0
        && ! take.ranges.empty();
}

int64_t lengthTolerance (int64_t songLength) { return std::max<int64_t> (64, songLength / 10000); }

// No take has more ranges than this; a longer list is damage, not a take.
constexpr size_t maxRanges = 1u << 16;

// The text split at single spaces, in one pass; false when it holds more tokens than a take can.
bool splitAtSpaces (const juce::String& text, std::vector<std::string>& tokens)
{
    tokens.clear();
    const auto utf8 = text.toStdString();
    if (utf8.empty())
        return true;
    size_t start = 0;
    for (;;)
    {
        if (tokens.size() >= 2 * maxRanges + 1)
            return false;
        const auto space = utf8.find (' ', start);
        tokens.push_back (utf8.substr (start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos)
            return true;
        start = space + 1;
    }
}

// A token read as the framework reads a 64-bit integer (leading blanks, a sign, digits), saturating.
int64_t tokenValue (const std::string& token)
{
    return juce::String (token).getLargeIntValue();
}

// No song is longer than this many samples (30 minutes at 768 kHz is below 2^31).
constexpr int64_t maxSongLength = int64_t (1) << 40;

void refuse (const TakeRef& take, const juce::String& why)
{
    Log::write ("Take file " + take.path + " not read: " + why);
}
} // namespace

//==============================================================================
bool writeTakeFile (const juce::File& target, const juce::AudioBuffer<float>& audio, double rate)
{
    if (audio.getNumSamples() <= 0 || audio.getNumChannels() <= 0 || ! (rate > 0.0))
        return false;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return false;

    const auto part = target.getSiblingFile (target.getFileName() + ".part");
    if (part.exists() && ! part.deleteFile())
        return false;

    juce::FlacAudioFormat flac;
    if (! writeAudioCompletely (flac, part, audio, rate, flacQualityIndex))
    {
        part.deleteFile();
        return false;
    }
    if (! part.replaceFileIn (target))  // one rename: the target is never missing
    {
        part.deleteFile();
        return false;
    }
    return true;
}

bool writeTakeFile (const juce::File& target, const TakeSnapshot& snapshot, double rate)
{
    return writeTakeFile (target, snapshot.audio, rate);
}

bool writeTakeFileInto (const juce::File& file, const TakeSnapshot& snapshot, double rate, const std::function<bool()>& stop)
{
    juce::FlacAudioFormat flac;
    return writeAudioCompletely (flac, file, snapshot.audio, rate, flacQualityIndex, stop);
}

TakeRef makeTakeInfo (const TakeSnapshot& snapshot, double rate, const juce::String& fileName)
{
    TakeRef ref;
    ref.file = fileName;
    ref.rate = rate;
    ref.offset = snapshot.offset;
    ref.songLength = snapshot.songLength;
    ref.ranges = snapshot.ranges;
    ref.mode = snapshot.mode;
    return ref;
}

//==============================================================================
//==============================================================================
std::optional<TakeSnapshot> convertTakeRate (const TakeSnapshot& take, double fromRate, double toRate, int64_t songLength)
{
    if (! (fromRate > 0.0) || ! (toRate > 0.0) || songLength <= 0 || take.songLength <= 0)
        return {};
    const auto ratio = toRate / fromRate;
    const auto recordedLength = (int64_t) std::llrint ((double) take.songLength * ratio);
    if (std::abs (recordedLength - songLength) > lengthTolerance (songLength))
        return {};  // the take belongs to another song

    TakeSnapshot snapshot;
    snapshot.songLength = songLength;
    snapshot.mode = take.mode;
    snapshot.offset = std::clamp<int64_t> (std::llrint ((double) take.offset * ratio), 0, songLength);
    for (const auto& [start, end] : take.ranges)
    {
        const auto s = std::clamp<int64_t> (std::llrint ((double) start * ratio), 0, songLength);
        const auto e = std::clamp<int64_t> (std::llrint ((double) end * ratio), 0, songLength);
        if (s < e)
            snapshot.ranges.emplace_back (s, e);
    }
    if (snapshot.ranges.empty())
        return {};

    const auto room = songLength - snapshot.offset;
    const auto sourceLength = (int64_t) take.audio.getNumSamples();
    const auto channels = take.audio.getNumChannels();
    if (room <= 0 || sourceLength <= 0 || channels <= 0)
        return {};

    if (std::abs (ratio - 1.0) < 1e-9)
    {
        const auto length = (int) std::min<int64_t> (sourceLength, room);
        snapshot.audio.setSize (channels, length);
        for (int c = 0; c < channels; ++c)
            snapshot.audio.copyFrom (c, 0, take.audio, c, 0, length);
    }
    else
    {
        // Only the part that fits the song is interpolated; the rest would be cut off below anyway.
        const auto scaled = std::max<int64_t> (1, std::llrint ((double) sourceLength * ratio));
        const auto length = std::min<int64_t> (scaled, room);
        if (length > INT_MAX)
            return {};
        // The interpolator lags by two input samples; starting it two samples in keeps the take on the
        // song positions it was recorded at.
        const auto lag = (int) juce::LagrangeInterpolator::getBaseLatency();
        const auto available = (int) sourceLength - lag;
        snapshot.audio.setSize (channels, (int) length);
        for (int c = 0; c < channels; ++c)
        {
            juce::LagrangeInterpolator interpolator;
            if (available > 0)
                interpolator.process (1.0 / ratio, take.audio.getReadPointer (c) + lag, snapshot.audio.getWritePointer (c),
                                      (int) length, available, 0);
            else
                snapshot.audio.clear (c, 0, (int) length);
        }
    }

    if (snapshot.audio.getNumSamples() <= 0)
        return {};
    return snapshot;
}

std::optional<TakeSnapshot> readTakeFile (const TakeRef& take, double sampleRate, int64_t songLength,
                                          const std::function<bool()>& stop)
{
    if (! isUsable (take) || take.path.isEmpty() || ! (sampleRate > 0.0) || songLength <= 0)
        return {};
    if (! juce::File::isAbsolutePath (take.path))
        return {};
    const juce::File file (take.path);
    // A FIFO or a device named like a take would block the reader.
    if (! Platform::isRegularFile (file))
        return {};

    juce::FlacAudioFormat flac;
    // The reader takes the stream over, and deletes it when it cannot read it.
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    if (! (reader->sampleRate > 0.0))
        return {};
    // Read at the record's rate, a file of another rate would play at the wrong speed.
    if (std::abs (reader->sampleRate - take.rate) > 0.5)
    {
        refuse (take, "its rate " + juce::String (reader->sampleRate) + " Hz is not the record's " + juce::String (take.rate) + " Hz");
        return {};
    }
    if (take.offset < 0 || take.offset > take.songLength || take.songLength > maxSongLength || ! (take.rate >= 1.0))
        return {};

    const auto fileLength = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    if (fileLength <= 0 || channels < 1 || channels > 2)
        return {};

    // A damaged or foreign file can claim billions of samples: refuse anything longer than the take
    // can be before decoding a single one.
    const auto span = (take.songLength - take.offset) + lengthTolerance (take.songLength);
    if (fileLength > span)
    {
        refuse (take, "it holds " + juce::String (fileLength) + " samples, more than its take's "
                          + juce::String (std::max<int64_t> (0, span)));
        return {};
    }
    if (fileLength > INT_MAX)
    {
        refuse (take, "it holds " + juce::String (fileLength) + " samples, more than a take can have");
        return {};
    }

    // Cheap checks first: a take of another song is refused before its audio is decoded.
    const auto ratio = sampleRate / take.rate;
    if (std::abs ((int64_t) std::llrint ((double) take.songLength * ratio) - songLength) > lengthTolerance (songLength))
        return {};

    TakeSnapshot recorded;
    recorded.songLength = take.songLength;
    recorded.mode = take.mode != 0 ? 2 : 0;
    recorded.offset = take.offset;
    recorded.ranges = take.ranges;
    recorded.audio.setSize (channels, (int) fileLength);
    // In blocks, so that a quit does not wait for a long take to be decoded whole.
    constexpr int block = 1 << 16;
    for (int done = 0; done < (int) fileLength; done += block)
    {
        if (stop != nullptr && stop())
            return {};
        const auto n = std::min (block, (int) fileLength - done);
        if (! reader->read (&recorded.audio, done, n, done, true, true))
            return {};
    }

    auto snapshot = convertTakeRate (recorded, take.rate, sampleRate, songLength);
    if (! snapshot.has_value())
        return {};
    return snapshot;
}

//==============================================================================
void writeTakeElement (juce::XmlElement& parent, const TakeRef& take)
{
    if (! isUsable (take))
        return;

    auto* element = parent.createNewChildElement ("TAKE");
    element->setAttribute ("file", take.file);
    element->setAttribute ("rate", take.rate);
    element->setAttribute ("songLength", juce::String (take.songLength));
    element->setAttribute ("offset", juce::String (take.offset));
    element->setAttribute ("mode", (int) take.mode);

    juce::StringArray numbers;
    for (const auto& [start, end] : take.ranges)
    {
        numbers.add (juce::String (start));
        numbers.add (juce::String (end));
    }
    element->addTextElement (numbers.joinIntoString (" "));
}

std::optional<TakeRef> readTakeElement (const juce::XmlElement& parent)
{
    const auto* element = parent.getChildByName ("TAKE");
    if (element == nullptr)
        return {};

    TakeRef take;
    take.file = element->getStringAttribute ("file");
    take.rate = element->getDoubleAttribute ("rate", 0.0);
    take.songLength = element->getStringAttribute ("songLength").getLargeIntValue();
    take.offset = element->getStringAttribute ("offset").getLargeIntValue();
    take.mode = juce::jlimit (0, 2, element->getIntAttribute ("mode", 0));

    std::vector<std::string> tokens;
    if (! splitAtSpaces (element->getAllSubText(), tokens))
        return {};
    for (size_t i = 0; i + 1 < tokens.size(); i += 2)
    {
        const auto start = tokenValue (tokens[i]);
        const auto end = tokenValue (tokens[i + 1]);
        if (start < end)
            take.ranges.emplace_back (start, end);
    }

    if (! isUsable (take))
        return {};
    // Numbers no take can have: a rate outside what a file may have, a song no file holds, an offset
    // outside the song (the take would shift).
    if (take.rate < 1000.0 || take.rate > 768000.0 || take.songLength > maxSongLength || take.offset < 0
        || take.offset > take.songLength)
        return {};
    // The name must stay a bare file name in the document's own folder.
    if (juce::File::createLegalFileName (take.file) != take.file)
        return {};
    if (! take.file.endsWithIgnoreCase (".flac"))
        return {};
    return take;
}
} // namespace ks
