#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "platform/XEventWake.h"

// Every test program runs with the framework initialised on its main thread, so tests can use the
// message manager, timers and callAsync.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // Windows the tests make take clicks and keys as the application's do.
    const ks::Platform::XEventWake xEventWake;
    // The framework runs threads of its own: a death test's child is started afresh, never forked from a
    // process whose other threads may hold a lock the child then waits on for ever.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
