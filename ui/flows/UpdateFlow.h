#pragma once
// Owns the updates: the automatic and the asked-for check with its thread, the update offered and whether
// its badge shows, and the quit once the installer has started.

#include <functional>
#include <memory>
#include <optional>

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Updater.h"
#include "ui/flows/UpdateInterface.h"

namespace ks
{
// Message thread only, but for the check's own thread, which touches nothing of the flow.
class UpdateFlow final : public UpdateInterface
{
public:
    // What the flow is handed by the screen around it.
    struct Host
    {
        // "updateAuto", "updateLastCheck" and "updateSeen".
        juce::PropertiesFile& settings;
        std::function<void (bool shown)> showBadge;
        // The screen's update dialog for the offer; its installer calls installerStarted.
        std::function<void (const UpdateInfo&)> showUpdateDialog;
        // A dimmed dialog over the screen that only its buttons close, and closing it.
        std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>)> showDialog;
        std::function<void()> closeDialog;
    };

    explicit UpdateFlow (Host host);
    // Cancels a check under way and waits for its thread.
    ~UpdateFlow() override;

    UpdateFlow (const UpdateFlow&) = delete;
    UpdateFlow& operator= (const UpdateFlow&) = delete;

    // The automatic check, 4 s from now, when it is on and due.
    void scheduleCheck();
    // A manual check answers in a message, or opens the offer.
    void checkForUpdates (bool manual) override;
    void checkFinished (std::optional<UpdateInfo> result, bool manual);
    bool isCheckRunning() const override { return checkRunning; }
    // Cancels a check under way and waits for its thread.
    void cancelCheck();

    const std::optional<UpdateInfo>& getOfferedUpdate() const override { return offeredUpdate; }
    // Shows the offer, which counts as seen from then on.
    void openUpdateDialog() override;
    void refreshBadge();
    void installerStarted();

private:
    Host host;
    std::optional<UpdateInfo> offeredUpdate;
    bool checkRunning = false;
    UpdateCheck updateCheck;
    // Last, so it is destroyed first: every callback posted earlier then finds its weak copy expired.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
} // namespace ks
