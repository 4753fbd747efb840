#pragma once

namespace ks::Platform
{
// Gives the calling thread an alternate signal stack, so that the crash handler also runs when the thread
// overflowed its own stack. Idempotent; allocation-free and lock-free (the stacks come from a static pool),
// so the audio thread calls it on its first callback. Every thread Kestrolin starts calls it first.
void prepareThread();
} // namespace ks::Platform
