#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// A font of the application typefaces: the default sans-serif name with style "Bold" or "Regular". It
// reaches the application faces through the default look-and-feel's typeface lookup. Kerning is extra
// space between letters, as a share of the height.
juce::Font makeFont (float height, bool bold, float kerning = 0.0f);

// The typeface in a font file; null when the file cannot be read or is empty.
juce::Typeface::Ptr loadTypefaceFile (const juce::String& path);

// Puts the two application typefaces in place for the whole process (null empties a holder).
void installAppTypefaces (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold);

// The process-wide holders of the application typefaces; an empty regular holder means "not loaded".
juce::Typeface::Ptr& regularTypefaceHolder();
juce::Typeface::Ptr& boldTypefaceHolder();

// Loads the outlines of the characters the screens draw into both application faces until the budget is
// spent; true once all are loaded. A face loads an outline, with its kerning against every other glyph
// of the face, the first time it draws it: a window's first paint would pay for that. Message thread.
bool warmAppGlyphs (double budgetMs);

// The application's look-and-feel: palette colours for the stock controls, the application typefaces,
// styled buttons, editors, menus, combo boxes, sliders and tooltips with key caps.
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool over, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool over, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool over, bool down) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options&) override;
    // The framework's file chooser, its labels legible on the window's dark background.
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool buttonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                           juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    // Warms the faces' glyphs in short slices between the messages after the start.
    struct GlyphWarmer final : juce::Timer
    {
        void timerCallback() override;
    };
    std::unique_ptr<GlyphWarmer> glyphWarmer;
};
} // namespace ks
