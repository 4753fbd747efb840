#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/LoadLamp.h"

namespace ks
{
// The bar across the bottom of the main screen: the project row (step, title, save) on the left, the
// plug-in scan status, the load lamp and the latency line on the right. The screen wires the buttons.
class StatusStrip final : public juce::Component
{
public:
    static constexpr int height = 46;

    StatusStrip();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The latency line and its tooltip, and the load lamp's tooltip; the lamp sits just left of the text.
    void showLatency (const juce::String& text, const juce::String& tooltip, const juce::String& lampTooltip);

    juce::TextButton previousProjectButton, nextProjectButton, projectButton, saveButton;
    juce::Label latencyLabel;
    LoadLamp loadLamp;
    juce::Label scanStatusLabel;
};
} // namespace ks
