#pragma once

#include <functional>

namespace ks::Platform
{
// Turns SIGTERM, SIGINT and SIGHUP (a session ending, Ctrl+C in a terminal, `kill`) into a call of
// onQuitRequested on the message thread, so that such a stop is an orderly quit. A process whose
// message thread does not take the call within 1.5 s (a plug-in hangs there), that is still there 10 s
// after the signal, or that gets a second signal, is ended by the signal after onForcedEnd ran on the
// signal thread: that function may take no lock the message thread could hold and must not wait.
// Install once, after the message manager exists.
void installQuitSignalHandler (std::function<void()> onQuitRequested, std::function<void (int signal)> onForcedEnd = {});
} // namespace ks::Platform
