/*
 * Builds a JUCE typeface from each embedded Lato file, read straight from KsBinaryData, because
 * data can be present and still not load as a font.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>
#include "KsBinaryData.h"

TEST (EmbeddedResources, LatoTypefacesLoad)
{
    for (auto* name : { "LatoRegular_ttf", "LatoBold_ttf" })
    {
        int size = 0;
        auto* data = KsBinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        auto face = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (face, nullptr) << name;
        EXPECT_EQ (face->getName(), "Lato") << name;
    }
}
