#include "ui/look/TimeText.h"

#include <gtest/gtest.h>

#include <limits>

TEST (TimeText, ClockLabelsTruncateAndPad)
{
    struct Case { double seconds; bool tenths; const char* expected; };
    const Case cases[] = {
        { 65.3, false, "1:05" },   { 65.3, true, "1:05.3" }, { 65.9, false, "1:05" },
        { 59.99, true, "0:59.9" }, { 0.0, true, "0:00.0" },  { -4.0, false, "0:00" },
        { 3605.0, false, "60:05" }, { std::numeric_limits<double>::quiet_NaN(), false, "0:00" },
        { 600.0, true, "10:00.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ks::formatClockLabel (c.seconds, c.tenths), juce::String (c.expected)) << c.seconds;
    EXPECT_EQ (ks::formatMinutesSeconds (65.9), "1:05");
}
