/*
 * Turns the state of the engine and its audio device into menus, labels and status texts, which go
 * out through the callbacks in host, and turns menu choices back into channel settings. A menu
 * item's id carries the channels it stands for: the two make functions encode it, and
 * applyRoutingChoice decodes it and hands the pair to the engine. Labels are then read back from
 * the engine, not taken from the choice. deviceChanged redoes what depends on the device, while
 * updateDropoutText is polled with the time. The last texts, level and listing hash are
 * remembered, so unchanged ones are not logged or shown again. Callbacks that run later hold a
 * weak copy of alive and test it before they touch the flow.
 */
#include "ui/flows/DeviceFlow.h"

#include "app/Log.h"
#include "app/Updater.h"
#include "platform/BuiltInAudioEndpoint.h"
#include "ui/look/MessageDialog.h"
#include "ui/look/TimeText.h"

namespace ks
{
namespace
{
// Lies above both id ranges of the routing menus: mono items count from 1, stereo items from 1000,
// and applyRoutingChoice turns down anything from 2000 up that is not this item.
constexpr int audioSettingsItem = 2000;

// Menu results run later than the click: they do nothing once the flow is gone.
template <typename Apply>
std::function<void (int)> guarded (DeviceFlow* flow, const std::shared_ptr<bool>& alive, Apply apply)
{
    // The raw flow pointer may dangle by the time the menu closes, so it is used only after the
    // weak pointer locks. Capturing the shared pointer itself would keep the flag alive and defeat
    // the test.
    return [flow, weak = std::weak_ptr<bool> (alive), apply] (int result) {
        if (weak.lock() != nullptr)
            apply (flow, result);
    };
}

void addNoDevice (juce::PopupMenu& menu)
{
    // The id is negative because a PopupMenu reports 0 for a dismissed menu. applyRoutingChoice
    // ignores both values.
    menu.addItem (juce::PopupMenu::Item ("No audio device").setID (-1).setEnabled (false));
}
} // namespace

juce::String DeviceFlow::channelItemText (const juce::StringArray& names, const juce::String& baseText,
                                             int firstIndex, int secondIndex)
{
    juce::String suffix;
    // StringArray gives an empty string for an index out of range, so a missing name simply leaves
    // the base text.
    const auto first = names[firstIndex];
    if (secondIndex < 0)
    {
        // A driver that names its third channel just "3" adds nothing to "Out 3".
        if (first.isNotEmpty() && first != juce::String (firstIndex + 1))
            suffix = first;
    }
    else
    {
        // For a pair, the last word of the first name is dropped and the rest must also begin the
        // second name. "Speakers 1" and "Speakers 2" give "Speakers"; "Left" and "Right" share
        // nothing, so the base text stands alone.
        const auto space = first.lastIndexOfChar (' ');
        const auto prefix = space >= 0 ? first.substring (0, space) : first;
        if (first.isNotEmpty() && prefix.isNotEmpty() && names[secondIndex].startsWith (prefix))
            suffix = prefix;
    }
    return suffix.isNotEmpty() ? baseText + kDotSeparator + suffix : baseText;
}

juce::String DeviceFlow::inputItemText (const juce::StringArray& names, int index)
{
    const auto label = "Input " + juce::String (index + 1);
    const auto name = names[index];
    // A name that already holds the label, such as "Mic input 1" for index 0, is left out, as is a
    // bare channel number.
    if (name.isNotEmpty() && ! name.containsIgnoreCase (label) && name != juce::String (index + 1))
        return label + kDotSeparator + name;
    return label;
}

juce::PopupMenu DeviceFlow::makeOutputMenu() const
{
    juce::PopupMenu menu;
    const auto names = host.engine.getOutputChannelNames();
    const auto n = names.size();
    if (host.engine.deviceManager.getCurrentAudioDevice() == nullptr || n == 0)
    {
        addNoDevice (menu);
    }
    else
    {
        const auto current = host.engine.getOutputChannels();
        if (n >= 2)
        {
            menu.addSectionHeader ("STEREO");
            // Pairs start at the zero-based channels 0, 2, 4 and so on, with id 1000 plus the
            // first channel. Five channels give ids 1000 and 1002, and the fifth can be picked
            // only as mono.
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

juce::PopupMenu DeviceFlow::makeInputMenu() const
{
    juce::PopupMenu menu;
    const auto names = host.engine.getInputChannelNames();
    const auto n = names.size();
    if (n == 0)
    {
        addNoDevice (menu);
    }
    else
    {
        const auto current = host.engine.getInputChannels();
        menu.addSectionHeader ("MONO");
        for (int i = 0; i < n; ++i)
        {
            menu.addItem (i + 1, inputItemText (names, i), true, ! current.stereo && current.first == i);
        }
        if (n >= 2)
        {
            menu.addSectionHeader ("STEREO");
            // Uses the same ids as the output menu's pairs, since one function decodes both menus.
            for (int i = 1; i < n; i += 2)
                menu.addItem (999 + i, "Input " + juce::String (i) + "+" + juce::String (i + 1), true,
                              current.stereo && current.first == i - 1);
        }
    }
    menu.addSeparator();
    menu.addItem (audioSettingsItem, "Audio settings" + kEllipsis);
    return menu;
}

void DeviceFlow::showOutputMenu (juce::Component& target)
{
    makeOutputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withParentComponent (&host.screen),
                                    guarded (this, alive, [] (DeviceFlow* f, int r) { f->applyOutputMenuChoice (r); }));
}

void DeviceFlow::showInputMenu (juce::Component& target)
{
    makeInputMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withParentComponent (&host.screen),
                                   guarded (this, alive, [] (DeviceFlow* f, int r) { f->applyInputMenuChoice (r); }));
}

void DeviceFlow::applyOutputMenuChoice (int identifier)
{
    // The label is refreshed after the engine has answered, so a refused choice shows the channels
    // really in use. The steps below run for every result, a dismissed menu's 0 included.
    applyRoutingChoice (false, identifier);
    refreshOutputLabel();
    host.changed();
}

void DeviceFlow::applyInputMenuChoice (int identifier)
{
    applyRoutingChoice (true, identifier);
    refreshInputLabel();
    host.changed();
}

void DeviceFlow::applyRoutingChoice (bool input, int identifier)
{
    if (identifier == audioSettingsItem)
    {
        host.showAudioSettings();
        return;
    }
    if (identifier < 1 || identifier >= 2000)
        return;

    // Id 3 becomes mono channel 2, shown as "Out 3"; id 1002 becomes the stereo pair starting at
    // channel 2, shown as "Out 3+4". A change to the ids in the menus must be matched here.
    const AudioEngine::ChannelPair pair { identifier < 1000 ? identifier - 1 : identifier - 1000, identifier >= 1000 };
    const auto error = input ? host.engine.setInputChannels (pair) : host.engine.setOutputChannels (pair);
    if (error.isEmpty())
        return;

    // The engine has gone back to the channels that worked; the player hears why nothing changed.
    Log::write ("Audio device: " + error);
    host.showMessage ("CAN'T USE THESE CHANNELS", error);
}

void DeviceFlow::refreshOutputLabel()
{
    juce::String text ("Out 1+2");
    if (host.engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        // The engine counts channels from 0 and the label from 1, so a stereo pair with first 2
        // reads "Out 3+4".
        const auto p = host.engine.getOutputChannels();
        text = p.stereo ? "Out " + juce::String (p.first + 1) + "+" + juce::String (p.first + 2)
                        : "Out " + juce::String (p.first + 1);
    }
    host.showOutput (text);
}

void DeviceFlow::refreshInputLabel()
{
    juce::String text ("No input");
    if (host.engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        const auto p = host.engine.getInputChannels();
        text = p.stereo ? "Input " + juce::String (p.first + 1) + "+" + juce::String (p.first + 2) + " (stereo)"
                        : "Input " + juce::String (p.first + 1) + " (mono)";
    }
    host.showInput (text);
}

//==================================================================================================
DeviceFlow::DeviceFlow (Host h) : isBuiltInEndpoint (&Platform::isBuiltInAudioEndpoint), host (std::move (h)) {}

DeviceFlow::~DeviceFlow() = default;

void DeviceFlow::deviceChanged()
{
    updateDeviceText();
    checkFeedbackRisk();
    refreshInputLabel();
    refreshOutputLabel();
    updateLatencyText();
}

//==================================================================================================
// Input mute and the feedback guard.
void DeviceFlow::setInputMuted (bool muted)
{
    // The engine and the mute button are set together here, so the guard, too, mutes through this
    // method.
    host.engine.setMuted (muted);
    host.showMuted (muted);
}

void DeviceFlow::checkFeedbackRisk()
{
    const auto setup = host.engine.deviceManager.getAudioDeviceSetup();
    const bool open = host.engine.deviceManager.getCurrentAudioDevice() != nullptr;
    // This class assigns feedbackWarnedFor nowhere itself; the log line below prints what
    // decideFeedback leaves in it.
    if (decideFeedback (open, setup.inputDeviceName, setup.outputDeviceName, isBuiltInEndpoint, feedbackWarnedFor)
        != FeedbackDecision::muteAndWarn)
        return;

    // Muting comes before the overlay test, so the input is silenced even when the warning can't
    // be shown.
    setInputMuted (true);
    Log::write ("Built-in mic and speakers (" + feedbackWarnedFor + "): input muted to avoid feedback");

    // Another dialog or panel is not pushed aside for the warning.
    if (host.isOverlayOpen())
        return;

    auto dialog = std::make_unique<MessageDialog> (
        "BUILT-IN MIC AND SPEAKERS",
        juce::String (juce::CharPointer_UTF8 ("Your input is muted to avoid feedback. Use headphones \xe2\x80\x93 or unmute with M "
                                              "(the little button under the input meter) if you know what you are doing.")),
        juce::StringArray { "UNMUTE", "KEEP MUTED" });
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int choice) {
        // The dialog is closed in a later message, because closing it here could destroy the
        // callback that is still running. The flow may go in the meantime, hence the second weak
        // test.
        juce::MessageManager::callAsync ([this, weak, choice] {
            if (weak.lock() == nullptr)
                return;
            host.closeDialog();
            // Choice 0 is UNMUTE; any other result leaves the input muted.
            if (choice == 0)
                setInputMuted (false);
        });
    };
    host.showDialog (std::move (dialog), { 230, 150, 460, 200 });
}

//==================================================================================================
// Status texts.
void DeviceFlow::updateDropoutText (double now)
{
    if (! loadMonitor.isDue (now))
        return;

    const auto report = loadMonitor.run (now, host.engine.takeLoad(), host.engine.getDropoutCount(), host.engine.getDeviceStartCount());
    if (report > 0)
        Log::write ("Dropouts: " + juce::String (report) + " (buffer " + juce::String (host.engine.blockSize.load())
                    + " samples at " + juce::String (juce::roundToInt (host.engine.sampleRate.load())) + " Hz, peak load "
                    + juce::String (juce::roundToInt (loadMonitor.getPeak() * 100.0f)) + " %)");

    auto* catalog = host.catalog();
    // Without a catalog the text is empty, which clears a status shown earlier.
    const auto scan = catalog != nullptr ? catalog->getScanStatusText() : juce::String();
    if (scan != scanText)
    {
        scanText = scan;
        host.showScanStatus (scan);
    }

    const auto level = loadMonitor.getLevel();
    if (level != loadLevel)
    {
        // Stored before updateLatencyText runs, because that method builds the lamp's tooltip from
        // loadLevel.
        loadLevel = level;
        host.showLoad (level);
        updateLatencyText();
    }
}

void DeviceFlow::updateLatencyText()
{
    // The device's share comes first, then the plug-in chain's is added to the same figures, so
    // the label and its tooltip agree.
    auto figures = deviceLatency (host.engine.deviceManager.getCurrentAudioDevice());
    addPluginLatency (figures, host.engine.chain, host.engine.sampleRate.load());
    host.showLatency (latencyLabelText (figures, shortVersionText()), latencyTooltip (figures), loadLampTooltip (loadLevel));
}

void DeviceFlow::updateDeviceText()
{
    const auto line = deviceLine (host.engine.deviceManager.getCurrentAudioDevice());
    if (line == deviceText)
        return;
    deviceText = line;
    Log::write (line);
}

void DeviceFlow::updatePluginListStatus()
{
    auto* catalog = host.catalog();
    if (catalog == nullptr)
        return;
    // The listing also depends on whether the scan thread is running. Its hash is compared, so
    // repeated notices about an unchanged listing write nothing.
    const auto listing = makePluginListing (catalog->visible, catalog->isThreadRunning());
    if (listing.hash == pluginListState)
        return;
    pluginListState = listing.hash;
    Log::write (listing.text);
}

juce::String DeviceFlow::latencyText (double rate, int buffer, int inputLatency, int outputLatency)
{
    // Written as a negation so that NaN is caught along with zero and negative rates, before the
    // division.
    if (! (rate > 0.0))
        return "No audio device";
    // The buffer counts once in each direction. At 48000 Hz, a buffer of 256 with 32 samples of
    // input latency gives 288 * 1000 / 48000 = 6.0 ms; 64 samples of output latency give 6.7 ms,
    // and the total reads 12.7 ms.
    const auto in = (buffer + inputLatency) * 1000.0 / rate;
    const auto out = (buffer + outputLatency) * 1000.0 / rate;
    if (! (in + out > 0.0))
        return "No audio device";
    return "Latency: " + juce::String (in, 1) + " ms in + " + juce::String (out, 1) + " ms out = "
         + juce::String (in + out, 1) + " ms. Smaller buffer = less delay, more CPU.";
}

// Covers the device alone; the plug-in chain's latency enters only in updateLatencyText.
juce::String DeviceFlow::latencyText() const
{
    auto* device = host.engine.deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return "No audio device";
    return latencyText (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples(),
                        device->getInputLatencyInSamples(), device->getOutputLatencyInSamples());
}
} // namespace ks
