#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/main/MainComponent.h"

namespace ks
{
// The main window's content: owns the main screen, lays it out at its design size and draws it scaled to
// the window and centred.
class ScaledContent final : public juce::Component
{
public:
    explicit ScaledContent (const juce::File& dataFolder);
    ~ScaledContent() override;

    MainComponent& getMainComponent() { return *mainComponent; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The content size for a zoom: round(920 x zoom) by round(552 x zoom), halves to even.
    static juce::Point<int> contentSizeFor (double zoom);

private:
    std::unique_ptr<MainComponent> mainComponent;
};
} // namespace ks
