/*
 * Looks for a newer version on a background thread and tells the user about it. The result returns
 * to the message thread and ends up in offeredUpdate, which the badge and the update dialog both
 * read, so it has to be set before either is refreshed or opened. An automatic check shows no more
 * than the badge; a manual one always ends in a dialog once its result is in.
 */
#include "app/Log.h"
#include "ui/look/MessageDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/main/UpdateDialog.h"

namespace ks
{
void MainComponent::scheduleUpdateCheck()
{
    if (! settings->getBoolValue ("updateAuto", true))
        return;
    // The time is kept as text because milliseconds since 1970 do not fit in an int. With no check
    // stored, "0" is used.
    if (! Updater::isCheckDue (settings->getValue ("updateLastCheck", "0"), juce::Time::currentTimeMillis()))
        return;

    // A delayed call cannot be taken back, so it tests alive before it touches this.
    juce::Timer::callAfterDelay (4000, [this, weak = std::weak_ptr<bool> (alive)] {
        if (weak.lock() != nullptr)
            checkForUpdates (false);
    });
}

void MainComponent::checkForUpdates (bool manual)
{
    // One check at a time: requests return here until deliverUpdateCheckResult clears the flag.
    if (updateCheckRunning)
        return;
    updateCheckRunning = true;
    // Stored at the start, so a check that fails also counts as the last one.
    settings->setValue ("updateLastCheck", juce::String (juce::Time::currentTimeMillis()));

    // The thread is ours: the destructor cancels and joins it. Its result comes back as a copy.
    updateCheck.start ([this, weak = std::weak_ptr<bool> (alive), manual] (std::optional<UpdateInfo> result) {
        // alive is tested inside the posted call, on the message thread. Tested any earlier, the
        // component could still go before the call runs.
        juce::MessageManager::callAsync ([this, weak, manual, result] {
            if (weak.lock() != nullptr)
                deliverUpdateCheckResult (result, manual);
        });
    });
}

void MainComponent::deliverUpdateCheckResult (std::optional<UpdateInfo> result, bool manual)
{
    updateCheckRunning = false;
    updateCheckFinished (std::move (result), manual);
}

void MainComponent::updateCheckFinished (std::optional<UpdateInfo> result, bool manual)
{
    const auto current = Updater::currentVersion();
    // Only a result of exactly 1 counts as newer. An equal or older version, or no result at all,
    // withdraws an earlier offer below.
    const bool newer = result.has_value() && Updater::compareVersions (result->version, current) == 1;
    if (newer)
    {
        offeredUpdate = result;
        Log::write ("Update available: " + result->version + " (have " + current + ")");
    }
    else
        offeredUpdate.reset();

    refreshUpdateBadge();
    if (! manual)
        return;

    if (newer)
    {
        openUpdateDialog();
        return;
    }
    const auto text = result.has_value()
                          ? "You have the latest version (" + shortVersionText() + ")."
                          : juce::String (juce::CharPointer_UTF8 ("Couldn\xe2\x80\x99t reach the shop. Please try again later."));
    auto dialog = std::make_unique<MessageDialog> ("UPDATES", text, juce::StringArray { "OK" });
    dialog->onResult = [this] (int) { postCloseOverlay(); };
    showInOverlay (std::move (dialog), { 230, 150, 460, 200 }, true, false);
}

void MainComponent::openUpdateDialog()
{
    if (! offeredUpdate.has_value())
        return;

    // Stored before the badge is refreshed, so opening the dialog hides it. A later offer with
    // another version brings it back.
    settings->setValue ("updateSeen", offeredUpdate->version);
    refreshUpdateBadge();

    auto dialog = std::make_unique<UpdateDialog> (*offeredUpdate, shortVersionText());
    dialog->onClose = [this] { postCloseUpdateDialog(); };
    dialog->onInstallerStarted = [this] { onInstallerStarted(); };
    const auto height = UpdateDialog::preferredHeight (*offeredUpdate);
    // Centred, then moved up by 20, but never above 60. With 200 to spare the top is at 200 / 2 -
    // 20 = 80; with 100 to spare, 30 becomes 60.
    const juce::Rectangle<int> bounds (230, std::max (60, (designHeight - height) / 2 - 20), 460, height);
    showInOverlay (std::move (dialog), bounds, true, false);
}

void MainComponent::postCloseUpdateDialog()
{
    // Posted, so the dialog's onClose has returned before the dialog is closed.
    juce::MessageManager::callAsync ([this, weak = std::weak_ptr<bool> (alive)] {
        if (weak.lock() != nullptr)
            closeUpdateDialog();
    });
}

void MainComponent::closeUpdateDialog()
{
    closeOverlay();
}

void MainComponent::refreshUpdateBadge()
{
    const bool show = offeredUpdate.has_value() && offeredUpdate->version != settings->getValue ("updateSeen", {});
    updateBadge.setVisible (show);
    if (show)
        updateBadge.toFront (false);
}

void MainComponent::onInstallerStarted()
{
    Log::write ("Update: installer started, quitting");
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace ks
