/*
 * Reduces modules reported by dl_iterate_phdr to one address range each, gathered in a vector that
 * the callback reaches through its data pointer.
 */
#include "platform/LoadedModules.h"

#include <link.h>

namespace ks::Platform
{
namespace
{
struct Walk
{
    std::vector<LoadedModule>* out = nullptr;
    int maxCount = 0;
};

int visit (dl_phdr_info* info, size_t, void* data)
{
    auto& walk = *static_cast<Walk*> (data);
    // A non-zero return ends the iteration; a maxCount of 0 or less gives an empty list.
    if ((int) walk.out->size() >= walk.maxCount)
        return 1;

    // Inverted start values: a module without a PT_LOAD segment fails low < high and is left out.
    std::uint64_t low = UINT64_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<std::uint64_t> (low, ph.p_vaddr);
        high = std::max<std::uint64_t> (high, ph.p_vaddr + ph.p_memsz);
    }

    if (low < high)
    {
        LoadedModule module;
        module.path = juce::String::fromUTF8 (info->dlpi_name != nullptr ? info->dlpi_name : "");
        // Segment addresses are relative to dlpi_addr: segments 0x0+0x1000 and 0x2000+0x500 span
        // base to base + 0x2500, gap included.
        module.start = info->dlpi_addr + low;
        module.end = info->dlpi_addr + high;
        walk.out->push_back (std::move (module));
    }
    return 0;
}
} // namespace

std::vector<LoadedModule> loadedModules (int maxCount)
{
    std::vector<LoadedModule> modules;
    Walk walk { &modules, maxCount };
    dl_iterate_phdr (visit, &walk);
    return modules;
}

std::uint64_t executableLoadBase()
{
    const auto modules = loadedModules (1);
    return modules.empty() ? 0 : modules.front().start;
}
} // namespace ks::Platform
