/*
 * Runs an update check from request to answer: the timer or a manual request reaches
 * checkForUpdates, a worker thread produces the result, and a posted message hands it to
 * checkFinished on the message thread. That stores or clears the offer, from which the badge and
 * the dialogs follow. Delayed callbacks hold a weak copy of alive and touch the flow only while it
 * can still be locked.
 */
#include "ui/flows/UpdateFlow.h"

#include "app/Log.h"
#include "ui/look/MessageDialog.h"

namespace ks
{
UpdateFlow::UpdateFlow (Host h) : host (std::move (h)) {}

UpdateFlow::~UpdateFlow()
{
    cancelCheck();
}

void UpdateFlow::cancelCheck()
{
    updateCheck.cancelAndWait();
}

void UpdateFlow::scheduleCheck()
{
    if (! host.settings.getBoolValue ("updateAuto", true))
        return;
    if (! Updater::isCheckDue (host.settings.getValue ("updateLastCheck", "0"), juce::Time::currentTimeMillis()))
        return;

    juce::Timer::callAfterDelay (4000, [this, weak = std::weak_ptr<bool> (alive)] {
        if (weak.lock() != nullptr)
            checkForUpdates (false);
    });
}

void UpdateFlow::checkForUpdates (bool manual)
{
    if (checkRunning)
        return;
    checkRunning = true;
    // Stored before the answer is known, so a failed check also counts as the latest one when the
    // next is judged due.
    host.settings.setValue ("updateLastCheck", juce::String (juce::Time::currentTimeMillis()));

    // The thread is ours: the destructor cancels and joins it. Its result comes back as a copy.
    updateCheck.start ([this, weak = std::weak_ptr<bool> (alive), manual] (std::optional<UpdateInfo> result) {
        juce::MessageManager::callAsync ([this, weak, manual, result] {
            if (weak.lock() == nullptr)
                return;
            checkRunning = false;
            checkFinished (result, manual);
        });
    });
}

void UpdateFlow::checkFinished (std::optional<UpdateInfo> result, bool manual)
{
    const auto current = Updater::currentVersion();
    // Any comparison result but 1, or no result at all, withdraws an earlier offer, and
    // refreshBadge then hides the badge.
    const bool newer = result.has_value() && Updater::compareVersions (result->version, current) == 1;
    if (newer)
    {
        offeredUpdate = result;
        Log::write ("Update available: " + result->version + " (have " + current + ")");
    }
    else
        offeredUpdate.reset();

    refreshBadge();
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
    // Closing is posted because doing it inside onResult could destroy the dialog while its
    // callback still runs.
    dialog->onResult = [this, weak = std::weak_ptr<bool> (alive)] (int) {
        juce::MessageManager::callAsync ([this, weak] {
            if (weak.lock() != nullptr)
                host.closeDialog();
        });
    };
    host.showDialog (std::move (dialog), { 230, 150, 460, 200 });
}

void UpdateFlow::openUpdateDialog()
{
    if (! offeredUpdate.has_value())
        return;

    // Must precede refreshBadge, which compares against it: with 1.3 offered and 1.3 seen the
    // badge hides, and a later 1.4 brings it back.
    host.settings.setValue ("updateSeen", offeredUpdate->version);
    refreshBadge();
    host.showUpdateDialog (*offeredUpdate);
}

void UpdateFlow::refreshBadge()
{
    host.showBadge (offeredUpdate.has_value() && offeredUpdate->version != host.settings.getValue ("updateSeen", {}));
}

void UpdateFlow::installerStarted()
{
    Log::write ("Update: installer started, quitting");
    // Without an application instance nothing is asked to quit.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace ks
