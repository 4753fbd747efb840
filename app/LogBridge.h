#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// Routes the framework's own log messages into the application's log.
class LogBridge final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override;
};
} // namespace ks
