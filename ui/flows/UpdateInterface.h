#pragma once
// What another flow may ask of the updates: the update offered, whether a check runs, a check asked for,
// and the offer shown.

#include <optional>

#include "app/Updater.h"

namespace ks
{
class UpdateInterface
{
public:
    virtual ~UpdateInterface() = default;

    virtual const std::optional<UpdateInfo>& getOfferedUpdate() const = 0;
    virtual bool isCheckRunning() const = 0;
    // A manual check answers in a message, or opens the offer.
    virtual void checkForUpdates (bool manual) = 0;
    virtual void openUpdateDialog() = 0;
};
} // namespace ks
