#pragma once

#include <functional>

namespace ks::Platform
{
// Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal, `kill`) into a call of the
// given function on the message thread, so that such a stop is an orderly quit. Install once, after the
// message manager exists.
void installQuitSignalHandler (std::function<void()> onQuitRequested);
} // namespace ks::Platform
