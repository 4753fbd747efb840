/*
 * Builds the input and output channel menus and applies the chosen item to the engine. The item id
 * carries the whole choice: channel index plus 1 for mono, 1000 plus the first index for a stereo
 * pair, 2000 for the audio settings. A result arrives later through guarded and is decoded in
 * applyRoutingChoice. The button text is then read back from the engine, so it shows the channels
 * in use even when a choice was refused.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
namespace
{
constexpr int audioSettingsItem = 2000;

// Menu results run later than the click: they do nothing once the screen is gone.
template <typename Apply>
std::function<void (int)> guarded (MainComponent* main, const std::shared_ptr<bool>& alive, Apply apply)
{
    // Only a weak pointer is kept, so a waiting menu does not hold the flag alive. main may be
    // used only after lock() has succeeded.
    return [main, weak = std::weak_ptr<bool> (alive), apply] (int result) {
        if (weak.lock() != nullptr)
            apply (main, result);
    };
}

void addNoDevice (juce::PopupMenu& menu)
{
    // The item is disabled and so cannot be chosen. Its id is not 0, which JUCE reserves for a
    // dismissed menu.
    menu.addItem (juce::PopupMenu::Item ("No audio device").setID (-1).setEnabled (false));
}
} // namespace

// Adds the driver's channel name to the base text when it says something new. A negative
// secondIndex asks for a mono item; an index past the end of names reads as an empty name and adds
// nothing.
juce::String MainComponent::channelItemText (const juce::StringArray& names, const juce::String& baseText,
                                             int firstIndex, int secondIndex)
{
    juce::String suffix;
    const auto first = names[firstIndex];
    if (secondIndex < 0)
    {
        // A name that only repeats the number, such as "1" for index 0, is dropped.
        if (first.isNotEmpty() && first != juce::String (firstIndex + 1))
            suffix = first;
    }
    else
    {
        const auto space = first.lastIndexOfChar (' ');
        const auto prefix = space >= 0 ? first.substring (0, space) : first;
        if (first.isNotEmpty() && prefix.isNotEmpty() && names[secondIndex].startsWith (prefix))
            suffix = prefix;
    }
    return suffix.isNotEmpty() ? baseText + kDotSeparator + suffix : baseText;
}

juce::String MainComponent::inputItemText (const juce::StringArray& names, int index)
{
    const auto label = "Input " + juce::String (index + 1);
    const auto name = names[index];
    // Names that already contain the label add nothing: for index 0 both "USB input 1" and "1"
    // leave plain "Input 1".
    if (name.isNotEmpty() && ! name.containsIgnoreCase (label) && name != juce::String (index + 1))
        return label + kDotSeparator + name;
    return label;
}

juce::PopupMenu MainComponent::makeOutputMenu() const
{
    juce::PopupMenu menu;
    const auto names = engine.getOutputChannelNames();
    const auto n = names.size();
    if (engine.deviceManager.getCurrentAudioDevice() == nullptr || n == 0)
    {
        addNoDevice (menu);
    }
    else
    {
        const auto current = engine.getOutputChannels();
        if (n >= 2)
        {
            menu.addSectionHeader ("STEREO");
            // i is the 1-based number of the left channel. For i = 3 the item reads "Out 3+4",
            // stands for indices 2 and 3 and gets id 1002. With an odd number of channels the last
            // one is offered only as mono.
            for (int i = 1; i < n; i += 2)
                menu.addItem (999 + i, channelItemText (names, "Out " + juce::String (i) + "+" + juce::String (i + 1), i - 1, i),
                              true, current.stereo && current.first == i - 1);
        }
        menu.addSectionHeader ("MONO (both sides mixed)");
        for (int i = 0; i < n; ++i)
            menu.addItem (i + 1, channelItemText (names, "Out " + juce::String (i + 1), i, -1), true,
                          ! current.stereo && current.first == i);
    }
    menu.addSeparator();
    menu.addItem (audioSettingsItem, "Audio settings" + kEllipsis);
    return menu;
}

juce::PopupMenu MainComponent::makeInputMenu() const
{
    juce::PopupMenu menu;
    const auto names = engine.getInputChannelNames();
    const auto n = names.size();
    if (n == 0)
    {
        addNoDevice (menu);
    }
    else
    {
        const auto current = engine.getInputChannels();
        menu.addSectionHeader ("MONO");
        for (int i = 0; i < n; ++i)
        {
            menu.addItem (i + 1, inputItemText (names, i), true, ! current.stereo && current.first == i);
        }
        if (n >= 2)
        {
            menu.addSectionHeader ("STEREO");
            // Pairs and ids are formed as in the output menu, so applyRoutingChoice can decode
            // both menus the same way.
            for (int i = 1; i < n; i += 2)
                menu.addItem (999 + i, "Input " + juce::String (i) + "+" + juce::String (i + 1), true,
                              current.stereo && current.first == i - 1);
        }
    }
    menu.addSeparator();
    menu.addItem (audioSettingsItem, "Audio settings" + kEllipsis);
    return menu;
}

void MainComponent::showOutputMenu()
{
    makeOutputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&outputButton).withParentComponent (this),
                                    guarded (this, alive, [] (MainComponent* m, int r) { m->applyOutputMenuChoice (r); }));
}

void MainComponent::showInputMenu()
{
    makeInputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&inputButton).withParentComponent (this),
                                   guarded (this, alive, [] (MainComponent* m, int r) { m->applyInputMenuChoice (r); }));
}

void MainComponent::applyOutputMenuChoice (int identifier)
{
    applyRoutingChoice (false, identifier);
    // Read back after the attempt, because the engine may have refused the new channels.
    refreshOutputLabel();
    session.markChanged();
}

void MainComponent::applyInputMenuChoice (int identifier)
{
    applyRoutingChoice (true, identifier);
    refreshInputLabel();
    session.markChanged();
}

void MainComponent::applyRoutingChoice (bool input, int identifier)
{
    // Tested before the range check, which would reject this id.
    if (identifier == audioSettingsItem)
    {
        showAudioSettings (0);
        return;
    }
    // Catches 0 from a dismissed menu as well as ids that belong to no channel.
    if (identifier < 1 || identifier >= 2000)
        return;

    // Id 4 becomes index 3 in mono, and id 1002 becomes the pair starting at index 2.
    const AudioEngine::ChannelPair pair { identifier < 1000 ? identifier - 1 : identifier - 1000, identifier >= 1000 };
    const auto error = input ? engine.setInputChannels (pair) : engine.setOutputChannels (pair);
    if (error.isEmpty())
        return;

    // The engine has gone back to the channels that worked; the player hears why nothing changed.
    Log::write ("Audio device: " + error);
    showMessage ("CAN'T USE THESE CHANNELS", error);
}

void MainComponent::refreshOutputLabel()
{
    juce::String text ("Out 1+2");
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        const auto p = engine.getOutputChannels();
        // first counts from 0, so a stereo pair with first = 2 reads "Out 3+4".
        text = p.stereo ? "Out " + juce::String (p.first + 1) + "+" + juce::String (p.first + 2)
                        : "Out " + juce::String (p.first + 1);
    }
    outputButton.setButtonText (text);
    // A new text does not change a button's size by itself, so the layout is run again.
    resized();
}

void MainComponent::refreshInputLabel()
{
    juce::String text ("No input");
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        const auto p = engine.getInputChannels();
        text = p.stereo ? "Input " + juce::String (p.first + 1) + "+" + juce::String (p.first + 2) + " (stereo)"
                        : "Input " + juce::String (p.first + 1) + " (mono)";
    }
    inputButton.setButtonText (text);
    resized();
}
} // namespace ks
