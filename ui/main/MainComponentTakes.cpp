#include "ui/main/MainComponent.h"

#include "app/Log.h"

namespace ks
{
namespace
{
const char* takeModeName (int mode)
{
    return mode == Take::modeRecord ? "REC" : mode == Take::modePlay ? "TAKE" : "off";
}
} // namespace

int MainComponent::takeChannelCount() const
{
    return engine.getInputChannels().stereo ? 2 : 1;
}

void MainComponent::cycleTakeMode()
{
    const auto song = engine.player.getSong();
    if (song == nullptr)
        return;

    auto& take = engine.take;
    const auto mode = take.getMode();
    // The recorder turns TAKE without a recording into off.
    const auto next = mode == Take::modeOff ? Take::modeRecord : mode == Take::modeRecord ? Take::modePlay : Take::modeOff;
    take.setMode (next, (int64_t) song->audio.getNumSamples(), takeChannelCount());

    Log::write ("Take: " + juce::String (takeModeName (take.getMode())) + " (latency "
                + juce::String (take.recordLatency.load()) + " samples)");
    refreshTakeState();
}

void MainComponent::clearTake()
{
    const auto song = engine.player.getSong();
    engine.take.reset (song != nullptr ? (int64_t) song->audio.getNumSamples() : 0, takeChannelCount());
    refreshTakeState();
}

juce::PopupMenu MainComponent::makeTakeMenu() const
{
    const bool hasTake = engine.take.hasTake.load();
    juce::PopupMenu menu;
    menu.addItem (1, "Clear take", hasTake);
    menu.addItem (2, "Export take" + kEllipsis, hasTake && ! exportRunning);
    return menu;
}

void MainComponent::showTakeMenu()
{
    makeTakeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&takeButton),
                        [this, weak = std::weak_ptr<bool> (alive)] (int result) {
                            if (weak.lock() != nullptr)
                                handleTakeMenu (result);
                        });
}

void MainComponent::handleTakeMenu (int itemId)
{
    if (itemId == 1)
        clearTake();
    else if (itemId == 2)
        showSaveDialog (true);
}

void MainComponent::refreshTakeState()
{
    auto& take = engine.take;

    // What the replay reads ahead by: the latency of the plug-ins that are heard.
    int latency = 0;
    for (int i = 0; i < PluginChain::numSlots; ++i)
    {
        const auto& slot = engine.chain.getSlot (i);
        if (slot.instance != nullptr && ! slot.bypassed.load())
            latency += juce::jmax (0, slot.instance->getLatencySamples());
    }
    take.playbackOffset = juce::jmax (0, latency);

    const auto now = juce::Time::getMillisecondCounterHiRes();
    saveSessionTakeLater (now);

    const auto mode = take.getMode();
    if (mode != takeButton.mode)
    {
        takeButton.mode = mode;
        takeButton.repaint();
    }

    // 600 ms on, 400 ms off while recording.
    const bool on = std::fmod (now, 1000.0) < 600.0;
    if (on != takeButton.blinkOn)
    {
        takeButton.blinkOn = on;
        if (takeButton.mode == Take::modeRecord)
            takeButton.repaint();
    }

    const auto song = engine.player.getSong();
    takeButton.setEnabled (song != nullptr);

    const auto count = (juce::int64) take.changeCount.load();
    if (count != lastTakeCount)
    {
        lastTakeCount = count;
        waveform.setTakeRanges (song != nullptr ? take.getRecordedRangesSeconds (song->sampleRate)
                                                : std::vector<std::pair<double, double>>());
    }

    const bool showClear = take.hasTake.load() && ! setTab;
    if (showClear != lastTakeDisplay || mode != lastTakeButtonState)
    {
        lastTakeDisplay = showClear;
        lastTakeButtonState = mode;
        takeButton.setVisible (! setTab);
        clearTakeButton.setVisible (showClear);
        refreshTooltips();
        repaint (juce::Rectangle<int> (returnButton.getRight(), 180, tempoChip.getX() - returnButton.getRight(), 28));
    }

    const bool playingTake = mode == Take::modePlay && engine.player.playIntent.load() && ! tunerOpen;
    if (playingTake != playingYourTake)
    {
        playingYourTake = playingTake;
        repaint (20, 228, 676, 32);
    }
}

int MainComponent::getTakeControlsRight() const
{
    if (clearTakeButton.isVisible())
        return clearTakeButton.getRight() + 12;
    if (takeButton.isVisible())
        return takeButton.getRight() + 12;
    return returnButton.getRight() + 12;
}
} // namespace ks
