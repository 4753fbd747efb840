/*
 * Writes the tooltips of the main screen in one pass, from the key map, the tips switch, the take
 * mode, the mute flag and the loaded song. The texts are fixed once set, so this has to run again
 * after any of these changes. The take refresh does so when its controls report a change.
 */
#include "ui/main/MainComponent.h"
#include "ui/main/TipTexts.h"

namespace ks
{
namespace
{
// Built through CharPointer_UTF8 because a juce::String made from a plain char pointer expects
// ASCII. Texts below with other characters do the same.
const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));
} // namespace

void MainComponent::refreshTooltips()
{
    using A = KeyAction;
    // Looks the key up in the current map on each call, so a key assigned anew shows after the
    // next refresh.
    const auto K = [this] (A a) { return keySuffixText (hotkeys->getKeyMap(), (int) a); };
    // Every tip is empty while tips are off.
    const bool tipsEnabled = headerBar.tipsOn;
    // Controls go through here on each call even while tips are off, which clears the texts set
    // earlier. A tip set directly on a control would stay visible with tips off.
    const auto setTip = [tipsEnabled] (juce::SettableTooltipClient& control, const juce::String& text) {
        control.setTooltip (tipsEnabled ? text : juce::String());
    };
    auto& p = playbackCard;

    // The tips button always says how to get the tips back.
    headerBar.tipsButton.setToggleState (tipsEnabled, juce::dontSendNotification);
    headerBar.tipsButton.setTooltip (tipsEnabled ? "Tips on / off" : "Tips are off. Click to show tips with keys.");
    // The waveform gets the switch itself instead of a text, and so do the slot cards further
    // down.
    p.waveform.setShowTooltips (tipsEnabled);

    setTip (p.toStartButton, "To the start (loop start)" + K (A::toStart) + jumpText (hotkeys->getKeyMap()));
    setTip (p.playButton, "Play / pause" + K (A::playPause));
    setTip (p.stopButton, "Stop and go to the start");
    setTip (p.loopButton, "Loop on / off" + K (A::loop) + dot + "drag in the waveform to set it");
    setTip (p.returnButton, "On pause, return to where you started");
    // The text names the present mode and, while a take is recording or playing, what the next
    // click does: from recording to playing, from playing to off. Clearing by right-click is
    // mentioned only while the take plays.
    switch (engine.take.getMode())
    {
        case Take::modeRecord:
            setTip (p.takeButton, "Recording your input while the song plays" + K (A::record) + dot + "click: play your take");
            break;
        case Take::modePlay:
            setTip (p.takeButton, "Your take plays instead of your input" + K (A::record) + dot + "click: off" + dot
                                    + "right-click: clear");
            break;
        default:
            setTip (p.takeButton, "Record your input while the song plays" + K (A::record));
            break;
    }
    setTip (p.clearTakeButton, "Clear take");
    setTip (p.tempoChip, juce::String (juce::CharPointer_UTF8 ("Tempo \xe2\x80\x93 tap, \xc2\xbd, 2\xc3\x97, detect, bar 1")));
    setTip (p.countInButton, "Count-in on / off" + K (A::countIn));
    setTip (p.clickButton, "Click on / off" + K (A::click) + dot + "follows the bars like the count-in");
    setTip (p.countInSettingsButton, "Count-in and click settings");
    // The wording follows the mute flag as it is at this moment; the key and the note about the
    // song are the same either way.
    setTip (inputCard.muteButton, juce::String (engine.muted.load() ? "Your instrument is muted" : "Mute your instrument")
                            + K (A::muteInput) + dot + "the song keeps playing");
    setTip (inputCard.tunerButton, "Tuner" + K (A::tuner) + dot + "playback pauses, you hear your instrument clean");
    // Fetched and tested in one step, so gain and loudness come from the same song even if another
    // is loaded meanwhile.
    if (const auto song = engine.player.getSong())
        setTip (p.songButton, songLevelTip (song->gainDb, song->loudness));
    else
        setTip (p.songButton, "Load a song (or drop a file onto the window)");
    setTip (headerBar.helpButton, "Manual");

    for (int i = 0; i < PluginChain::numSlots; ++i)
        slotRack->getCard (i).showTooltips = tipsEnabled;

    setTip (headerBar.settingsButton, "Audio, keys, window size");
    setTip (sets->getTabs(), "SONG: practise one song" + dot + "SET: play a whole set");
    setTip (sets->getMenuButton(), "Your set: new, open, rename, add songs, pause between songs");
    setTip (sets->getBackButton(), "Back to the set");
    setTip (sets->getView().previousButton, "Previous song" + K (A::previousSong));
    setTip (sets->getView().nextButton, "Next song" + K (A::nextSong));
    // Shows the same key as the play button on the playback card, so a new key for playPause
    // changes both tips.
    setTip (sets->getView().playButton, "Play / pause the set" + K (A::playPause));
    setTip (sets->getView().stopButton, "Stop and go to the start of the song");
    // One string for the chip and its switch, so the two halves of the control cannot say
    // different things.
    const juce::String autoNext ("After each song, go on to the next (after the pause)");
    setTip (sets->getView().autoNextChip, autoNext);
    setTip (sets->getView().autoNextSwitch, autoNext);
    setTip (sets->getView().practiseButton, "Practise this song: waveform, loop, tempo");
    setTip (p.speedKeyChip, "Speed and key: play the song slower or faster, or in another key");
}
} // namespace ks
