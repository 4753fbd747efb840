#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/CountBadge.h"
#include "ui/look/IconButton.h"
#include "ui/look/Icons.h"

namespace ks
{
// The bar across the top of the main screen: the name, the tips switch, the manual and the settings
// button with the update badge on it. It draws itself and lays out its buttons; the screen wires them.
class HeaderBar final : public juce::Component
{
public:
    static constexpr int height = 52;

    HeaderBar();

    void paint (juce::Graphics& g) override;
    void resized() override;

    IconButton tipsButton { makeTipsIcon(), {}, false };
    juce::TextButton helpButton;
    IconButton settingsButton { makeGearIcon(), {}, false };
    CountBadge updateBadge;
    // Whether the controls show their tips; the tips button switches it.
    bool tipsOn = true;
};
} // namespace ks
