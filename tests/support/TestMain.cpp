#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with the framework initialised on its main thread, so tests can use the
// message manager, timers and callAsync.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
