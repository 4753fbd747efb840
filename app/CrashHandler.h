#pragma once

#include "app/PluginModule.h"

#include <cstdint>

namespace ks::CrashHandler
{
// Once per process, from the thread that opens the log (the message thread): catches SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT and SIGTRAP on an alternate stack, and uncaught exceptions. A crash then writes
// its section into the log, blames the plug-in whose code crashed and writes "Kestrolin-crash.dmp"; the
// process still ends by its signal.
void install();
bool isInstalled();

// The Windows-style exception code a signal stands for, and its name; the log and the reports quote them.
std::uint32_t exceptionCode (int signal, int siCode, std::uint64_t faultAddress, std::uint64_t stackPointer);
const char* exceptionName (std::uint32_t code);

// The plug-in to blame for these return addresses, innermost first; null when the crash is not a
// plug-in's. Reads the process's mappings taken at crash time.
const PluginModule* findBlamedPlugin (const std::uint64_t* addresses, int count);

// The part of a path after its last "/".
const char* fileNamePart (const char* path);
} // namespace ks::CrashHandler
