/*
 * Finds embedded data by name through a switch over name hashes. The case labels come from the
 * same constexpr function that hashes the requested name, so both sides always agree. A new
 * resource needs a case here, an entry at the same position in both lists, and a higher
 * namedResourceCount.
 */
#include "app/NamedResource.h"

#include <cstdint>
#include "KsBinaryData.h"

namespace ks
{
namespace
{
constexpr int hashOf (const char* name)
{
    // Unsigned arithmetic wraps like the signed 32-bit form without its overflow being undefined.
    std::uint32_t h = 0;
    // Bytes above 127 count as negative, as the signed char cast demands. "ab" gives 97 * 31 + 98
    // = 3105; null and empty names give 0.
    for (; name != nullptr && *name != 0; ++name)
        h = h * 31u + (std::uint32_t) (signed char) *name;
    return (int) h;
}
} // namespace

const char* const namedResourceList[namedResourceCount] = { "LatoRegular_ttf", "LatoBold_ttf", "TovarinManual_pdf",
                                                            "KestrolinManualWindows_pdf", "ASIOCompatibleLogo_png" };
const char* const originalFilenames[namedResourceCount] = { "Lato-Regular.ttf", "Lato-Bold.ttf", "Tovarin-Manual.pdf",
                                                            "Kestrolin-Manual-Windows.pdf", "ASIO-Compatible-Logo.png" };

int resourceNameHash (const char* resourceName) { return hashOf (resourceName); }

const char* getNamedResource (const char* resourceName, int& dataSizeInBytes)
{
    // Set first, so every path that returns null leaves the size at 0.
    dataSizeInBytes = 0;
    if (resourceName == nullptr || resourceName[0] == 0)
        return nullptr;

    // Two known names with equal hashes would be duplicate case labels and fail to compile.
    switch (hashOf (resourceName))
    {
        case hashOf ("LatoRegular_ttf"):            dataSizeInBytes = KsBinaryData::LatoRegular_ttfSize;            return KsBinaryData::LatoRegular_ttf;
        case hashOf ("LatoBold_ttf"):               dataSizeInBytes = KsBinaryData::LatoBold_ttfSize;               return KsBinaryData::LatoBold_ttf;
        case hashOf ("KestrolinManualWindows_pdf"): dataSizeInBytes = KsBinaryData::KestrolinManualWindows_pdfSize; return KsBinaryData::KestrolinManualWindows_pdf;
        case hashOf ("TovarinManual_pdf"):          dataSizeInBytes = KsBinaryData::TovarinManual_pdfSize;          return KsBinaryData::TovarinManual_pdf;
        case hashOf ("ASIOCompatibleLogo_png"):     dataSizeInBytes = KsBinaryData::ASIOCompatibleLogo_pngSize;     return KsBinaryData::ASIOCompatibleLogo_png;
        default: break;
    }
    return nullptr;
}
} // namespace ks
