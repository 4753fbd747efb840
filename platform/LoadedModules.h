#pragma once

#include <cstdint>
#include <vector>
#include <juce_core/juce_core.h>

namespace ks::Platform
{
// One shared object (or the executable) mapped into the process: its path as the loader holds it and the
// address range of its loaded image.
struct LoadedModule
{
    juce::String path;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The modules loaded in the process, at most maxCount of them, from dl_iterate_phdr. The executable comes
// first with an empty path.
std::vector<LoadedModule> loadedModules (int maxCount);

// The address at which the executable's image is loaded.
std::uint64_t executableLoadBase();
} // namespace ks::Platform
