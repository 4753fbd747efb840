#pragma once

#include <juce_core/juce_core.h>

namespace ks
{
// The full path of the running executable, recorded by the entry point before the application starts;
// the plug-in scan starts its children from it.
const juce::File& ownExecutable();
void setOwnExecutable (const juce::File& executable);
} // namespace ks
