/*
 * Looks up embedded data by name and checks both results: the returned pointer and the size
 * written to the second argument. Known names are tested by the first four bytes of their data,
 * and unknown ones must give null and size 0. The name hash is checked against sums worked out in
 * the test, and JUCE decodes the logo and the bold typeface.
 */
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include "app/NamedResource.h"

TEST (NamedResource, FindsTheFiveResourcesByNameWithTheirKindOfContent)
{
    struct Case { const char* name; const char* magic; };
    for (const auto& c : { Case { "LatoRegular_ttf", "\x00\x01\x00\x00" }, Case { "LatoBold_ttf", "\x00\x01\x00\x00" },
                           Case { "KestrolinManualWindows_pdf", "%PDF" }, Case { "TovarinManual_pdf", "%PDF" },
                           Case { "ASIOCompatibleLogo_png", "\x89PNG" } })
    {
        // Starts at -1, so a lookup that leaves the size untouched fails the check below.
        int size = -1;
        const char* data = ks::getNamedResource (c.name, size);
        ASSERT_NE (data, nullptr) << c.name;
        ASSERT_GT (size, 4) << c.name;
        // Compares bytes, not strings, because the typefaces' magic begins with a zero byte; the
        // size check above makes reading four bytes valid.
        EXPECT_EQ (std::memcmp (data, c.magic, 4), 0) << c.name;
    }
}

TEST (NamedResource, UnknownOrEmptyNamesGiveNothing)
{
    for (const char* name : { "", "LatoRegular", "latoregular_ttf", "Lato-Regular.ttf", (const char*) nullptr })
    {
        int size = -1;
        EXPECT_EQ (ks::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (NamedResource, HashIsTheSigned32BitPolynomial)
{
    EXPECT_EQ (ks::resourceNameHash ("a"), 97);
    EXPECT_EQ (ks::resourceNameHash ("ab"), 97 * 31 + 98);
    // Wraps around like signed 32-bit arithmetic.
    std::int64_t h = 0;
    // h is 64 bits wide, so h * 31 + *p cannot overflow before the casts cut it to 32 bits.
    for (const char* p = "KestrolinManualWindows_pdf"; *p != 0; ++p)
        h = (std::int32_t) (std::uint32_t) (h * 31 + *p);
    EXPECT_EQ (ks::resourceNameHash ("KestrolinManualWindows_pdf"), (int) h);
}

TEST (NamedResource, LogoIsAnImageAndTheTypefacesAreLato)
{
    int size = 0;
    const char* png = ks::getNamedResource ("ASIOCompatibleLogo_png", size);
    const auto image = juce::ImageFileFormat::loadFrom (png, (size_t) size);
    ASSERT_TRUE (image.isValid());
    EXPECT_GT (image.getWidth(), image.getHeight());

    const char* bold = ks::getNamedResource ("LatoBold_ttf", size);
    auto face = juce::Typeface::createSystemTypefaceFor (bold, (size_t) size);
    ASSERT_NE (face, nullptr);
    EXPECT_EQ (face->getName(), "Lato");
    EXPECT_EQ (face->getStyle(), "Bold");
}
