/*
 * Checks the text made from times and tempos, using tables of inputs and expected strings. Each
 * function has its own rounding rule, and input that is negative or not finite must read as zero.
 */
#include "ui/look/TimeText.h"

#include <gtest/gtest.h>

#include <limits>

// Values are cut, never rounded up, so 59.99 shows as 0:59.9. Minutes run past 59 without an hours
// part: 3605 s is 60:05.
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

// Rounding comes before the split into minutes and seconds, so 3599.5 becomes 3600 and reads
// 60:00, not 59:60.
TEST (TimeText, LengthsRoundToTheNearestSecond)
{
    // A decoded 5:00 song may come out a hair short; 374.6 s (a 4:59.7 song at 80 %) is one 6:15 everywhere.
    const std::pair<double, const char*> cases[] = {
        { 300.0, "5:00" },  { 299.9996, "5:00" }, { 299.4, "4:59" }, { 374.6, "6:15" }, { 374.4, "6:14" },
        { 0.5, "0:01" },    { 0.49, "0:00" },     { -2.0, "0:00" },  { std::numeric_limits<double>::infinity(), "0:00" },
        { 3599.5, "60:00" },
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ (ks::formatRoundedMinutesSeconds (seconds), juce::String (expected)) << seconds;
}

// In the second step a half goes to the even number: 98.5 gives 98 but 99.5 gives 100. Rounding to
// tenths first matters for 98.5001, which would otherwise read 99.
TEST (TimeText, TempoTextRoundsToTenthsThenToTheWhole)
{
    // 98.4999 and 98.5001 are one steady 98.5 BPM grid: both read the same, never 98 on one frame and 99 on the next.
    const std::pair<double, const char*> cases[] = {
        { 120.0, "120" }, { 104.56, "105" }, { 104.4, "104" }, { 98.4999, "98" }, { 98.5001, "98" },
        { 98.5, "98" },   { 99.5, "100" },   { 98.46, "98" },  { 98.56, "99" },   { 0.0, "0" },
        { -5.0, "0" },    { std::numeric_limits<double>::quiet_NaN(), "0" },
    };
    for (const auto& [bpm, expected] : cases)
        EXPECT_EQ (ks::formatWholeBpm (bpm), juce::String (expected)) << bpm;
}
