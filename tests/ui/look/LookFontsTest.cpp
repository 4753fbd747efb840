/*
 * Checks which typefaces the look installs and which face a font then resolves to, along with the
 * look's colours. The faces sit in two holders shared by the whole process, so a test must empty
 * them before it builds a look that should load fonts. Constructing a look reads KESTROLIN_FONTS
 * and fills the holders, and fonts resolved through that look are then compared with them by
 * pointer. The later cases use the shared look fixture and take the faces as they find them.
 */
#include "LookTestSupport.h"

#include "ui/look/Look.h"
#include "ui/look/Palette.h"

#include <cstdlib>

namespace
{
const juce::String latoDir = "/usr/share/fonts/truetype/lato/";

// Each case starts with no application faces and the given KESTROLIN_FONTS, and leaves the embedded faces
// installed again for the other tests.
class FontSelection : public ::testing::Test
{
protected:
    // A regular face left by an earlier test would stop the next look from loading anything, so
    // the setting under test would have no effect.
    void SetUp() override { ks::installAppTypefaces (nullptr, nullptr); }
    void TearDown() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        ::unsetenv ("KESTROLIN_FONTS");
        // The variable and both holders must be cleared before the last look is built, because its
        // constructor is what loads the embedded faces again.
        ks::installAppTypefaces (nullptr, nullptr);
        ks::Look reload;
    }

    // The last argument makes setenv overwrite an earlier value. An empty string leaves the
    // variable set but empty, which is not the same as unsetting it.
    static void setFonts (const juce::String& value) { ::setenv ("KESTROLIN_FONTS", value.toRawUTF8(), 1); }

    // A missing face becomes the text "null", so a failed comparison prints a readable name
    // instead of dereferencing a null pointer.
    static juce::String describe (const juce::Typeface::Ptr& t)
    {
        return t == nullptr ? juce::String ("null") : t->getName() + "/" + t->getStyle();
    }
};

TEST_F (FontSelection, AnythingButTwoEntriesUsesTheEmbeddedLatoFaces)
{
    // These give no entry, one entry, and two files with a trailing semicolon. The last must not
    // count as two entries, or the regular face would come out as Lato/Italic.
    for (const auto* value : { "", "/usr/share/fonts/truetype/lato/Lato-Italic.ttf",
                               "/usr/share/fonts/truetype/lato/Lato-Italic.ttf;/usr/share/fonts/truetype/lato/Lato-Black.ttf;" })
    {
        SCOPED_TRACE (value);
        // Without this, the faces from the first pass would stay installed and the other values
        // would never be tried.
        ks::installAppTypefaces (nullptr, nullptr);
        setFonts (value);
        ks::Look look;
        EXPECT_EQ (describe (ks::regularTypefaceHolder()), "Lato/Regular");
        EXPECT_EQ (describe (ks::boldTypefaceHolder()), "Lato/Bold");
    }
}

TEST_F (FontSelection, TwoEntriesAreTheRegularThenTheBoldFile)
{
    // Italic and Black differ from the embedded Regular and Bold, so the names show that the files
    // were really used.
    setFonts (latoDir + "Lato-Italic.ttf;" + latoDir + "Lato-Black.ttf");
    ks::Look look;
    // A font finds its typeface through the default look-and-feel, so the two getTypefacePtr
    // checks need this look in place.
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    EXPECT_EQ (describe (ks::regularTypefaceHolder()), "Lato/Italic");
    EXPECT_EQ (ks::regularTypefaceHolder(), ks::makeFont (12.0f, false).getTypefacePtr());
    EXPECT_EQ (ks::boldTypefaceHolder(), ks::makeFont (12.0f, true).getTypefacePtr());
    EXPECT_NE (ks::regularTypefaceHolder(), ks::boldTypefaceHolder());
}

TEST_F (FontSelection, AnUnreadableRegularFileFallsBackToTheFrameworkAndIsRetried)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ks-look-", "");
    temp.createDirectory();
    const auto missing = temp.getChildFile ("missing.ttf");
    // This file exists but holds no font data, so loading fails on its content, while the other
    // path fails because there is no file.
    const auto empty = temp.getChildFile ("empty.ttf");
    empty.create();
    // The pointer value is a dummy: unique_ptr runs its deleter only when the pointer is not null.
    // The folder is therefore removed however the test is left.
    const std::unique_ptr<void, std::function<void (void*)>> cleanup ((void*) 1, [temp] (void*) { temp.deleteRecursively(); });

    for (const auto& regular : { missing, empty })
    {
        SCOPED_TRACE (regular.getFullPathName().toStdString());
        ks::installAppTypefaces (nullptr, nullptr);
        setFonts (regular.getFullPathName() + ";" + latoDir + "Lato-Black.ttf");
        ks::Look look;
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        EXPECT_EQ (ks::regularTypefaceHolder(), nullptr);
        EXPECT_NE (ks::boldTypefaceHolder(), nullptr);
        // Bold texts too resolve through the framework's own lookup, not the installed bold face.
        const auto boldFace = look.getTypefaceForFont (ks::makeFont (12.0f, true));
        EXPECT_NE (boldFace, nullptr);
        EXPECT_NE (boldFace, ks::boldTypefaceHolder());
        // The look is destroyed at the end of the pass, so it stops being the default while it
        // still exists.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    // The next look tries again and now finds readable files.
    setFonts (latoDir + "Lato-Italic.ttf;" + latoDir + "Lato-Black.ttf");
    // The holders are not emptied first. The bold face from the loop is still installed, so a
    // missing regular face alone is enough to make a look load again.
    ks::Look second;
    EXPECT_EQ (describe (ks::regularTypefaceHolder()), "Lato/Italic");

    // Once a regular face is installed, later looks load nothing.
    setFonts ({});
    // A reload with the empty setting would give the embedded Lato/Regular, so a result of
    // Lato/Italic shows that nothing was loaded.
    ks::Look third;
    EXPECT_EQ (describe (ks::regularTypefaceHolder()), "Lato/Italic");
}

TEST_F (FontSelection, AMissingBoldFileGivesBoldTextsTheRegularFace)
{
    setFonts (latoDir + "Lato-Italic.ttf;" + latoDir + "no-such-font.ttf");
    ks::Look look;
    EXPECT_EQ (ks::boldTypefaceHolder(), nullptr);
    EXPECT_EQ (look.getTypefaceForFont (ks::makeFont (12.0f, true)), ks::regularTypefaceHolder());
}

class TypefaceLookup : public ks::test::LookTest
{
};

TEST_F (TypefaceLookup, StylesPickTheFaceAndNamedTypefacesAreLeftAlone)
{
    // The cases compare pointers with the holders, which tells bold from regular only when both
    // faces exist.
    ASSERT_NE (ks::regularTypefaceHolder(), nullptr);
    ASSERT_NE (ks::boldTypefaceHolder(), nullptr);
    const auto sans = juce::Font::getDefaultSansSerifFontName();
    // The bold rows cover both spellings of semibold, and one where bold wins over italic. Italic
    // and Light have no face of their own and get the regular one.
    const struct
    {
        const char* style;
        bool bold;
    } cases[] = { { "Bold", true }, { "SemiBold", true }, { "Semibold Italic", true }, { "Regular", false },
                  { "Italic", false }, { "Light", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const auto face = look.getTypefaceForFont (juce::Font (sans, c.style, 12.0f));
        EXPECT_EQ (face, c.bold ? ks::boldTypefaceHolder() : ks::regularTypefaceHolder());
    }
    // A bold flag on a regular style selects the bold face as well.
    EXPECT_EQ (look.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold)), ks::boldTypefaceHolder());

    // Only the two installed faces are ruled out, so the test does not depend on which face the
    // framework finds for this name.
    const auto named = look.getTypefaceForFont (juce::Font ("DejaVu Sans", "Regular", 12.0f));
    EXPECT_NE (named, ks::regularTypefaceHolder());
    EXPECT_NE (named, ks::boldTypefaceHolder());
}

TEST_F (TypefaceLookup, MakeFontUsesTheDefaultSansNameAndStyle)
{
    const auto bold = ks::makeFont (11.0f, true), regular = ks::makeFont (12.5f, false);
    EXPECT_EQ (bold.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_FLOAT_EQ (regular.getHeight(), 12.5f);
    EXPECT_EQ (regular.getTypefacePtr(), ks::regularTypefaceHolder());
    EXPECT_EQ (bold.getTypefacePtr(), ks::boldTypefaceHolder());
}

TEST_F (TypefaceLookup, TheLookSetsThePaletteOnTheStockColourIds)
{
    using namespace ks::Palette;
    const struct
    {
        int id;
        // Alpha is the top byte: 0x4c is 76 of 255, about 30 percent opaque, and 0x00000000 draws
        // nothing.
        std::uint32_t argb;
    } cases[] = {
        { juce::ResizableWindow::backgroundColourId, 0xff2b2824 },
        { juce::Label::textColourId, ink },
        { juce::TextButton::textColourOffId, paper },
        { juce::TextEditor::backgroundColourId, 0xfffffaf0 },
        { juce::TextEditor::highlightColourId, 0x4c8a7a3a },
        { juce::TextEditor::focusedOutlineColourId, olive },
        { juce::ComboBox::outlineColourId, 0xffc9bd9f },
        { juce::PopupMenu::backgroundColourId, inkDeep },
        { juce::PopupMenu::highlightedBackgroundColourId, orange },
        { juce::PopupMenu::headerTextColourId, dust },
        { juce::ScrollBar::thumbColourId, 0x996b6156 },
        { juce::Slider::trackColourId, teal },
        { juce::Slider::backgroundColourId, slate },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
    EXPECT_EQ (look.getPopupMenuFont().getHeight(), 13.5f);
}
} // namespace
