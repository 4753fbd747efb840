#pragma once

#include <atomic>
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
    char file[256] {};        // the module's file name, to tell it from a library mapped there later
    // Set once its module is no longer loaded: a library loaded later at the same address is not blamed.
    std::atomic<bool> gone { false };
};
} // namespace ks
