#pragma once

#include <cstdint>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ks
{
// The base of every dialog and panel: a cream card with a dark header holding the title. Derived classes
// paint this first, then their own texts, and lay out their children themselves.
class DialogPanel : public juce::Component
{
public:
    explicit DialogPanel (juce::String title);

    void paint (juce::Graphics&) override;

    // The title's font: Bold 13, widely spaced.
    static juce::Font titleFont();

    juce::String title;
};

// The one way dialogs style their labels: the application font, a colour, centred-left, no border.
void styleLabel (juce::Label&, float size, std::uint32_t argb, bool bold, float extraKerning);
} // namespace ks
