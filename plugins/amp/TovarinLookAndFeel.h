#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of both built-in plug-in editors: knobs, the preset box, value labels, and the colours of popup
// menus, text editors and labels. Each editor owns one and sets it as its own look-and-feel; the texts reach
// the application's typefaces through the process-wide default look.
class TovarinLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TovarinLookAndFeel();

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
};

// The kit's palette (ARGB).
namespace PluginColours
{
constexpr juce::uint32 ink = 0xff2b2621;
constexpr juce::uint32 paper = 0xfff3ecdb;
constexpr juce::uint32 teal = 0xff2f6e6a;
constexpr juce::uint32 tickGrey = 0xff6b6156;
constexpr juce::uint32 boxFill = 0xff3a352f;
constexpr juce::uint32 outline = 0xff5a5148;
constexpr juce::uint32 outlineHover = 0xffa59c8c;
constexpr juce::uint32 cream = 0xffe8dfc8;
constexpr juce::uint32 arcTrack = 0xffd3c8b0;
constexpr juce::uint32 menu = 0xff26231f;
constexpr juce::uint32 orange = 0xffb8662c;
constexpr juce::uint32 knobLight = 0xff4a433c;
constexpr juce::uint32 knobMid = 0xff25211d;
constexpr juce::uint32 knobDark = 0xff161411;
constexpr juce::uint32 knobRim = 0xff0e0c0a;
} // namespace PluginColours

// A font of the application typefaces at a height (the framework limits it to 0.1 .. 10000).
juce::Font getLatoFont (float height, bool bold);

// The point at a radius and angle (radians, clockwise from twelve o'clock) around a centre.
juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle);

// Draws a card with a coloured header holding the title (and a right-aligned subtitle) and returns the body
// below the header; a card lower than the header is all header, with an empty body.
juce::Rectangle<float> drawPluginPanel (juce::Graphics&, juce::Rectangle<float> area, juce::Colour headerColour,
                                        const juce::String& title, const juce::String& subtitle, bool centreTitle);

// A version as an editor shows it: "1.2.0" becomes "1.2"; every other text stays as it is.
juce::String makeVersionText (const juce::String& version);

// The cabinet text of a model with "x" shown as a multiplication sign, and the model's colour.
juce::String getCabinetText (int instrument, int model);
juce::Colour getModelColour (int instrument, int model);
