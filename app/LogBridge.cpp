/*
 * Hands each message to Log::write, which drops it while no log is open.
 */
#include "app/LogBridge.h"
#include "app/Log.h"

namespace ks
{
void LogBridge::logMessage (const juce::String& message) { Log::write (message); }
} // namespace ks
