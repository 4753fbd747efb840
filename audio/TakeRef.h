#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <utility>
#include <vector>

namespace ks
{
// The reference to a take file kept beside a document: which part of which song the file covers, and at
// which rate it was recorded. A plain value type.
struct TakeRef
{
    juce::String file;     // bare name of the take file, no folder
    juce::String path;     // full path; filled by the document reader from the document's folder
    double rate = 0.0;     // the rate the positions below refer to
    int64_t offset = 0;    // song position of the file's first sample
    int64_t songLength = 0;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    int32_t mode = 0;      // 2 when the take was on, 0 when off
};
} // namespace ks
