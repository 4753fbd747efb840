#pragma once

#include <cstdint>

namespace ks
{
// One address range of a plug-in's code, in plain memory so that the crash handler can read it without
// allocating.
struct PluginModule
{
    std::uint64_t start = 0;  // first address of the module image
    std::uint64_t end = 0;    // address behind its last byte
    char identifier[512] {};  // the plug-in's identifier string, cut to 511 bytes
    char name[192] {};        // its label, cut to 191 bytes
};
} // namespace ks
