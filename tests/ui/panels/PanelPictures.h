#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks::test
{
// With KS_TEST_PICTURES naming a folder, a test's picture is written there as PNG to be looked at.
inline void keepPicture (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("KS_TEST_PICTURES", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace ks::test
