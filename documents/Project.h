#pragma once

#include "documents/PlaybackSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

namespace ks
{
// A saved sound (four plug-in slots, input routing, blend, output level) and, optionally, the practice
// settings of one song. The session is a project too.
struct Project
{
    struct Slot
    {
        bool hasPlugin = false;
        juce::PluginDescription description;
        juce::MemoryBlock state;
        bool bypass = false;
    };

    std::array<Slot, 4> slots;
    bool hasInputFirst = false;
    int inputFirst = 0;
    bool inputStereo = false;
    float blend = 0.0f;
    float out = 0.75f;
    bool hasPlayback = false;
    PlaybackSettings playback;

    std::unique_ptr<juce::XmlElement> toXml() const;

    // Empty when the element is not a project.
    static std::optional<Project> fromXml (const juce::XmlElement& element);

    // False, with any previous file left as it was, when the file could not be written.
    bool writeToFile (const juce::File& file) const;
};

// Empty when the file is missing, is not XML or is not a project. A take is resolved beside the file.
std::optional<Project> readProjectFile (const juce::File& file);
} // namespace ks
