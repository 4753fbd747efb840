/*
 * Keeps one process-wide file, created on first use and empty until setOwnExecutable assigns it.
 */
#include "app/OwnExecutable.h"

namespace ks
{
namespace
{
juce::File& executableFile()
{
    static juce::File file;
    return file;
}
} // namespace

const juce::File& ownExecutable() { return executableFile(); }
void setOwnExecutable (const juce::File& executable) { executableFile() = executable; }
} // namespace ks
