#pragma once

namespace ks
{
// The resources embedded in the executable, by name: "LatoRegular_ttf", "LatoBold_ttf",
// "KestrolinManualWindows_pdf", "TovarinManual_pdf", "ASIOCompatibleLogo_png". Gives the data and sets
// dataSizeInBytes, or null and 0 for an empty or unknown name.
const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);

// The hash the lookup selects by: h = h * 31 + byte over the name's bytes, in signed 32-bit arithmetic.
int resourceNameHash (const char* resourceName);

// The embedded resources' names and, at the same positions, the file names they were made from.
constexpr int namedResourceCount = 5;
extern const char* const namedResourceList[namedResourceCount];
extern const char* const originalFilenames[namedResourceCount];
} // namespace ks
