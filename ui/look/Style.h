#pragma once

#include <cmath>
#include <cstdint>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// Chooses how the look draws a text button: the style name ("chip", "accent", "outline", "pick", "seg",
// "segLight"), the accent colour of "accent", the text size and weight. Also gives the button the
// pointing-hand cursor. "padLeft" is left alone; it is set directly by owners that draw left of the text.
void setStyle (juce::Component&, const juce::String& style, std::uint32_t accent = 0, float fontSize = 12.0f,
               bool bold = true);

juce::String getStyle (const juce::Component&);
std::uint32_t getStyleAccent (const juce::Component&);
float getStyleFontSize (const juce::Component&);
bool getStyleBold (const juce::Component&);
int getStylePadLeft (const juce::Component&);

// A styled button's fill and outline for its state.
struct ButtonColours
{
    juce::Colour fill, outline;
};

ButtonColours getButtonColours (const juce::String& style, std::uint32_t accent, bool on, bool disabled, bool over,
                                bool down);
juce::Colour getButtonTextColour (const juce::String& style, bool on, bool disabled);

// Where a styled button's text goes: 6 pixels in on both sides, then "padLeft" more on the left.
juce::Rectangle<int> getButtonTextArea (int width, int height, int padLeft);

// The width a text takes in a font, in whole pixels, rounded up so that it never clips.
inline int textWidth (const juce::String& text, const juce::Font& font)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace ks
