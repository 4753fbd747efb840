#pragma once

#include <memory>
#include <optional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/WindowConstrainer.h"

namespace ks
{
class ScaledContent;
class MainComponent;

// The one main window: its content is the scaled main screen, kept at 5 : 3, opened at the saved zoom and
// position fitted onto the screen, and saving both again when it closes.
class MainWindow final : public juce::DocumentWindow
{
public:
    explicit MainWindow (const juce::File& dataFolder);
    ~MainWindow() override;

    void closeButtonPressed() override;
    void moved() override;

    MainComponent* getMainComponent();
    double getZoomAtOpening() const { return zoomAtOpening; }

private:
    void handleResizeEnd();
    void handleZoomRequest (double zoom);
    void placeOnScreen();
    void readFrame();
    juce::Point<int> positionToSave();

    // A window manager's own border drag does not go through the constrainer: once such a drag has
    // ended, the window is brought back to 5 : 3 within the width limits, and that counts as the end of
    // a resize by hand.
    class BorderDragSnap final : private juce::ComponentListener, private juce::Timer
    {
    public:
        explicit BorderDragSnap (MainWindow& window);
        ~BorderDragSnap() override;

    private:
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
        void timerCallback() override;
        bool needsSnap() const;

        MainWindow& window;
        bool snapping = false;
    };

    WindowConstrainer constrainer;
    double zoomAtOpening = 1.0;
    int frameReadAttempts = 0;
    std::optional<juce::Point<int>> requestedPosition;
    // The window manager has framed the window where it was asked to be: from then on a position is
    // where the user put it.
    bool placedAsAsked = false;
    std::unique_ptr<BorderDragSnap> borderDragSnap;
};
} // namespace ks
