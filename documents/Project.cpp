/*
 * Maps a project to its XML tree and back, and reads and writes project files. Saving goes through
 * projectDocumentText, which itself calls toXml on a copy without states, so the tree built here
 * sets the layout of the saved bytes. Loading parses the file, checks the root tag, fills a
 * default project from whatever is present, and lastly turns the take's file name into a full
 * path, which needs the project file's location.
 */
#include "documents/Project.h"

#include "documents/DocumentXml.h"
#include "documents/ProjectText.h"
#include "platform/SafeFile.h"

namespace ks
{
using namespace DocumentXml;

std::unique_ptr<juce::XmlElement> Project::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("KESTROLIN");
    root->setAttribute ("version", "1");

    auto* sound = root->createNewChildElement ("SOUND");
    sound->setAttribute ("blend", (double) blend);
    sound->setAttribute ("out", (double) out);
    // Input routing is written only when it was set, so a reader can tell an unset channel from
    // channel 0.
    if (hasInputFirst)
    {
        sound->setAttribute ("inputFirst", inputFirst);
        sound->setAttribute ("inputStereo", inputStereo ? "1" : "0");
    }

    for (size_t i = 0; i < slots.size(); ++i)
    {
        const auto& slot = slots[i];
        // Empty slots leave no element; the index attribute keeps the others in place, so plug-ins
        // in slots 0 and 3 come back there.
        if (! slot.hasPlugin)
            continue;
        auto* element = sound->createNewChildElement ("SLOT");
        element->setAttribute ("index", (int) i);
        element->setAttribute ("bypass", slot.bypass ? "1" : "0");
        // The parent element takes ownership of the released description and deletes it with the
        // tree.
        element->addChildElement (slot.description.createXml().release());
        element->createNewChildElement ("STATE")->addTextElement (slot.state.toBase64Encoding());
    }

    if (hasPlayback)
        playback.writeToXml (*root->createNewChildElement ("PLAYBACK"));
    return root;
}

std::optional<Project> Project::fromXml (const juce::XmlElement& root)
{
    if (! hasTag (root, "KESTROLIN"))
        return {};

    Project project;
    if (const auto* sound = firstChildTagged (root, "SOUND"))
    {
        project.blend = (float) readFiniteDouble (*sound, "blend", 0.0);
        project.out = (float) readFiniteDouble (*sound, "out", 0.75);
        // A negative first channel would pass the device's channel check and switch the input off.
        project.inputFirst = readInt (*sound, "inputFirst", 0);
        project.hasInputFirst = sound->hasAttribute ("inputFirst") && project.inputFirst >= 0;
        if (! project.hasInputFirst)
            project.inputFirst = 0;
        project.inputStereo = sound->getBoolAttribute ("inputStereo", false);

        for (auto* element : sound->getChildIterator())
        {
            if (! hasTag (*element, "SLOT") || ! element->hasAttribute ("index"))
                continue;
            // Checked against the four slots before it is used as an array index: 3 is accepted,
            // while 4 or -1 skips the element.
            const auto index = readInt64 (*element, "index", -1);
            if (index < 0 || index >= (int64_t) project.slots.size())
                continue;

            auto& slot = project.slots[(size_t) index];
            if (const auto* plugin = firstChildTagged (*element, "PLUGIN"))
            {
                juce::PluginDescription description;
                // Loaded into a local first, so a description that fails to load leaves the slot's
                // own untouched and hasPlugin unset.
                if (description.loadFromXml (*plugin))
                {
                    slot.description = description;
                    slot.hasPlugin = true;
                }
            }
            // Bypass and state are taken even when no plug-in could be loaded, but toXml skips
            // such a slot, so they do not survive the next save.
            slot.bypass = element->getBoolAttribute ("bypass", false);
            if (const auto* state = firstChildTagged (*element, "STATE"))
                decodeMemoryBlock (state->getAllSubText().trim(), slot.state);
        }
    }

    if (const auto* playback = firstChildTagged (root, "PLAYBACK"))
    {
        project.hasPlayback = true;
        project.playback = PlaybackSettings::fromXml (*playback);
    }
    return project;
}

bool Project::writeToFile (const juce::File& file) const
{
    // The result is not checked here; without the folder the write below fails and reports it.
    file.getParentDirectory().createDirectory();
    const auto text = projectDocumentText (*this);
    return Platform::writeFileSafely (file, text.getData(), text.getSize());
}

std::optional<Project> readProjectFile (const juce::File& file)
{
    const auto root = DocumentXml::parseFile (file);
    if (root == nullptr)
        return {};

    auto project = Project::fromXml (*root);
    // fromXml knows only the element, so the take's path is worked out here, relative to the
    // folder that holds the project file.
    if (project.has_value() && project->playback.take.has_value())
        project->playback.take->path = file.getParentDirectory().getChildFile (project->playback.take->file).getFullPathName();
    return project;
}
} // namespace ks
