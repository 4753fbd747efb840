/*
 * Mutes the input, either on request or when decideFeedback calls for it, and then asks whether to
 * keep it muted. The mute comes before the question, so it holds even when an open overlay keeps
 * the dialog from appearing.
 */
#include "ui/main/MainComponent.h"

#include "app/Log.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
void MainComponent::setInputMuted (bool muted)
{
    engine.setMuted (muted);
    muteButton.setToggleState (muted, juce::dontSendNotification);
    refreshTooltips();
    repaint (20, 228, 676, 32);
}

void MainComponent::checkFeedbackRisk()
{
    const auto setup = engine.deviceManager.getAudioDeviceSetup();
    const bool open = engine.deviceManager.getCurrentAudioDevice() != nullptr;
    if (decideFeedback (open, setup.inputDeviceName, setup.outputDeviceName, isBuiltInEndpoint, feedbackWarnedFor)
        != FeedbackDecision::muteAndWarn)
        return;

    setInputMuted (true);
    Log::write ("Built-in mic and speakers (" + feedbackWarnedFor + "): input muted to avoid feedback");

    // Another dialog or panel is not pushed aside for the warning.
    if (overlay != nullptr)
        return;

    auto dialog = std::make_unique<MessageDialog> (
        "BUILT-IN MIC AND SPEAKERS",
        juce::String (juce::CharPointer_UTF8 ("Your input is muted to avoid feedback. Use headphones \xe2\x80\x93 or unmute with M "
                                              "(the little button under the input meter) if you know what you are doing.")),
        juce::StringArray { "UNMUTE", "KEEP MUTED" });
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int choice) {
        // Runs after the dialog's handler has returned. The screen may be gone by then, so the
        // weak copy is checked before any member is touched.
        juce::MessageManager::callAsync ([this, weak, choice] {
            if (weak.lock() == nullptr)
                return;
            closeOverlay();
            // Choice 0 is UNMUTE, the first button; any other result leaves the input muted.
            if (choice == 0)
                setInputMuted (false);
        });
    };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}
} // namespace ks
