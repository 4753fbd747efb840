#include "ui/main/MainWindow.h"
#include "ui/main/ScaledContent.h"
#include "app/Log.h"
#include "app/WindowPlacement.h"
#include "app/ZoomText.h"

namespace ks
{
namespace
{
juce::String pointText (juce::Point<int> p) { return juce::String (p.x) + ", " + juce::String (p.y); }
} // namespace

MainWindow::MainWindow (const juce::File& dataFolder)
    : juce::DocumentWindow ("Kestrolin", juce::Colour (0xff2b2824),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    constrainer.aspect = 920.0 / 552.0;
    constrainer.minWidth = 690;
    constrainer.maxWidth = 1840;

    auto* content = new ScaledContent (dataFolder);
    setContentOwned (content, true);
    auto& main = content->getMainComponent();

    constrainer.onResizeEnd = [this] { handleResizeEnd(); };
    main.onZoomRequested = [this] (double zoom) { handleZoomRequest (zoom); };
    setConstrainer (&constrainer);
    setResizable (true, true);

    placeOnScreen();
    borderDragSnap = std::make_unique<BorderDragSnap> (*this);
}

MainWindow::BorderDragSnap::BorderDragSnap (MainWindow& w) : window (w)
{
    if (auto* content = window.getContentComponent())
        content->addComponentListener (this);
}

MainWindow::BorderDragSnap::~BorderDragSnap()
{
    if (auto* content = window.getContentComponent())
        content->removeComponentListener (this);
}

bool MainWindow::BorderDragSnap::needsSnap() const
{
    const auto* content = window.getContentComponent();
    if (content == nullptr || window.isFullScreen() || window.isMinimised())
        return false;
    const int w = content->getWidth(), h = content->getHeight();
    const auto& c = window.constrainer;
    return w < c.minWidth || w > c.maxWidth
        || (std::lrint (w / c.aspect) != h && std::lrint (h * c.aspect) != w);
}

void MainWindow::BorderDragSnap::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Every step of a drag restarts the wait; the snap comes once the border is let go.
    if (wasResized && ! snapping && needsSnap())
        startTimer (400);
}

void MainWindow::BorderDragSnap::timerCallback()
{
    stopTimer();
    if (! needsSnap())
        return;

    const auto& c = window.constrainer;
    const int width = juce::jlimit (c.minWidth, c.maxWidth, window.getContentComponent()->getWidth());
    const juce::ScopedValueSetter<bool> guard (snapping, true);
    window.setContentComponentSize (width, (int) std::lrint (width / c.aspect));
    window.handleResizeEnd();
}

void MainWindow::placeOnScreen()
{
    auto& main = *getMainComponent();
    const double savedZoom = main.getUiScale();
    const auto saved = main.getWindowPos();

    juce::String line = "Window: saved " + zoomPercentText (savedZoom);
    if (saved.has_value())
        line << " at " << pointText (*saved);

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (const auto* display = displayForWindow (displays, saved))
    {
        const auto area = display->userArea;
        const double fit = fitZoomForArea (area);
        if (savedZoom > fit)
        {
            const double zoom = std::max (fit, kMinZoom);
            const auto size = ScaledContent::contentSizeFor (zoom);
            setContentComponentSize (size.x, size.y);
            main.setUiScale (zoom);
        }

        if (saved.has_value() && savedPositionFits (*saved, getWidth(), getHeight(), area))
            setTopLeftPosition (*saved);
        else
            setTopLeftPosition (centredPosition (getWidth(), getHeight(), area));
        requestedPosition = getScreenPosition();

        line << ", screen " << area.getX() << " " << area.getY() << " " << area.getWidth() << " " << area.getHeight();
    }
    else
    {
        centreWithSize (getWidth(), getHeight());
    }

    setVisible (true);
    readFrame();

    zoomAtOpening = main.getUiScale();
    line << ", opened " << zoomPercentText (zoomAtOpening) << " at " << pointText (getScreenPosition());
    Log::write (line);
}

void MainWindow::readFrame()
{
    auto* peer = getPeer();
    const auto frameSize = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    if (! frameSize)
    {
        // The window manager reports the frame a moment after the window is mapped.
        if (++frameReadAttempts < 100)
            juce::Timer::callAfterDelay (20, [safe = juce::Component::SafePointer<MainWindow> (this)] {
                if (safe != nullptr)
                    safe->readFrame();
            });
        return;
    }

    constrainer.frame = { frameSize->getTop(), frameSize->getLeft(), frameSize->getBottom(), frameSize->getRight() };
    moved();

    // The framework's own limits include the frame; they also become the window manager's size hints.
    const int across = frameSize->getLeftAndRight(), down = frameSize->getTopAndBottom();
    constrainer.setSizeLimits (constrainer.minWidth + across, (int) std::lrint (constrainer.minWidth / constrainer.aspect) + down,
                               constrainer.maxWidth + across, (int) std::lrint (constrainer.maxWidth / constrainer.aspect) + down);
}

MainWindow::~MainWindow()
{
    borderDragSnap.reset();

    if (auto* content = dynamic_cast<ScaledContent*> (getContentComponent());
        content != nullptr && ! isFullScreen() && ! isMinimised())
    {
        auto& main = content->getMainComponent();
        const auto position = positionToSave();
        main.saveWindowPos (position);

        const double zoom = main.getUiScale();
        const bool sizeSaved = std::abs (zoom - zoomAtOpening) > 0.005 * zoomAtOpening;
        if (sizeSaved)
            main.saveWindowSize();

        Log::write ("Window at quit: " + zoomPercentText (zoom) + " at " + pointText (position)
                    + (sizeSaved ? " (size saved)" : ""));
    }

    // The constrainer goes with this object. Handing the window nullptr through setConstrainer would
    // rebuild its native window just before it closes, so only the peer's pointer is cleared.
    constrainer.onResizeEnd = nullptr;
    if (auto* peer = getPeer())
        peer->setConstrainer (nullptr);
    clearContentComponent();
}

juce::Point<int> MainWindow::positionToSave()
{
    // The window opens before its frame is known, and the window manager then puts the frame, not the
    // content, where it was asked to (the X11 default gravity). So the position that brings the window
    // back to the same place is that of the frame: the content's, less the frame's left and top border.
    // While the window is still where it was asked to be, not framed yet (a run that ends before the
    // manager placed it) or only just framed at the screen's corner, the requested position is the one to
    // keep.
    const auto position = getScreenPosition();
    auto* peer = getPeer();
    const auto frameSize = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    if (! frameSize)
        return requestedPosition.value_or (position);
    if (requestedPosition.has_value() && position == *requestedPosition)
        return position;

    const juce::Point<int> offset (frameSize->getLeft(), frameSize->getTop());
    if (requestedPosition.has_value() && position == offset && ! placedAsAsked)
        return *requestedPosition;
    return position - offset;
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    if (placedAsAsked || ! requestedPosition.has_value())
        return;
    auto* peer = getPeer();
    const auto frameSize = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();
    if (frameSize && getScreenPosition() == *requestedPosition + juce::Point<int> (frameSize->getLeft(), frameSize->getTop()))
    {
        placedAsAsked = true;
        Log::write ("Window: placed at " + pointText (*requestedPosition));
    }
}

void MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

MainComponent* MainWindow::getMainComponent()
{
    auto* content = dynamic_cast<ScaledContent*> (getContentComponent());
    return content != nullptr ? &content->getMainComponent() : nullptr;
}

void MainWindow::handleResizeEnd()
{
    if (auto* main = getMainComponent())
    {
        main->saveWindowSize();
        Log::write ("Window resized by hand: " + zoomPercentText (main->getUiScale()));
    }
}

void MainWindow::handleZoomRequest (double zoom)
{
    const auto size = ScaledContent::contentSizeFor (zoom);
    setContentComponentSize (size.x, size.y);
    if (auto* main = getMainComponent())
        main->setUiScale (clampZoom (zoom));
}
} // namespace ks
