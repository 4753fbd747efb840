#pragma once

#include <juce_core/juce_core.h>

namespace ks::Platform
{
// A folder only this user can enter (mode 0700), made once per run with mkdtemp under $XDG_RUNTIME_DIR, else
// the temporary folder, so that no other local user can plant a file or a link in it. Made again should it
// vanish; an empty file when it cannot be made. Removed at exit when it is empty.
juce::File getPrivateTempFolder();
} // namespace ks::Platform
