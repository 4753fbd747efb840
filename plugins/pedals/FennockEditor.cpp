/*
 * Draws the pedal board and keeps its views matched to the processor. Views are stored by pedal
 * number, while order lists which pedal sits in each slot; during a drag the trial order in
 * dragOrder takes its place. A drag runs through onPedalDragStart, dragPedal and onPedalDragEnd,
 * and only the last hands the order to the processor. The timer works the other way, pulling
 * outside changes in through refreshFromProcessor, which leaves the order alone while a pedal is
 * held.
 */
#include "plugins/pedals/FennockEditor.h"

#include "app/ExcludeCovered.h"

#include <algorithm>

namespace fk
{
namespace
{
constexpr juce::uint32 background = 0xff2b2824, headerBand = 0xff26231f, separator = 0xff000000;
constexpr juce::uint32 titleColour = 0xfff3ecdb, subtitleColour = 0xffa59c8c, chevronColour = 0xcca59c8c;

// The header's layout step: takes a width at the row's right end, places the component 32 high in it, then
// leaves a gap.
void placeFromRight (juce::Rectangle<int>& row, int width, juce::Component& c, int gap)
{
    const auto taken = row.removeFromRight (std::min (width, row.getWidth()));
    c.setBounds (taken.getCentreX() - width / 2, row.getY() + (row.getHeight() - 32) / 2, width, 32);
    row.removeFromRight (std::min (gap, row.getWidth()));
}
} // namespace

FennockEditor::FennockEditor (FennockProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    previousButton.setTooltip (previousButton.getName());
    nextButton.setTooltip (nextButton.getName());

    for (int i = 0; i < 4; ++i)
    {
        auto* view = pedalViews.add (new PedalView (processor, i));
        view->onDragStart = [this, i] { onPedalDragStart (i); };
        view->onDrag = [this] (int dx) { dragPedal (dx); };
        view->onDragEnd = [this] { onPedalDragEnd(); };
        addAndMakeVisible (view);
    }
    // Read before setSize, whose call to resized places the views by this order.
    order = processor.getPedalOrder();

    presetMenu.onSoundChanged = [this] { refreshFromProcessor(); };
    addAndMakeVisible (presetBox);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addChildComponent (presetDialog);

    presetMenu.rebuild();
    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, editorHeight);
    refreshFromProcessor();
    startTimer (timerMs);
}

FennockEditor::~FennockEditor()
{
    stopTimer();
    // The look and feel is a member and is destroyed before the component base, so it is detached
    // first.
    setLookAndFeel (nullptr);
}

void FennockEditor::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    {
        // The header band and the opaque pedals hide most of the background: left out of its fill.
        const juce::Graphics::ScopedSaveState state (g);
        g.excludeClipRegion ({ 0, 0, w, std::min (h, 64) });
        for (auto* view : pedalViews)
            if (view->isVisible())
                ks::excludeCoveredRounded (g, view->getBounds().toFloat(), 10.0f);
        // The exclusions end with this scope; without that the header drawn next would be clipped
        // away.
        g.fillAll (juce::Colour (background));
    }
    g.setColour (juce::Colour (headerBand));
    g.fillRect (0, 0, w, std::min (h, 64));
    g.setColour (juce::Colour (separator));
    g.fillRect (0, 63, w, 1);

    const auto hh = std::max (std::min (h, 64), 0);
    const auto th = std::min (hh, 38);
    const auto tw = std::max (w - 44, 0);
    g.setColour (juce::Colour (titleColour));
    g.setFont (getLatoFont (24.0f, true).withExtraKerningFactor (0.26f));
    g.drawText ("FENNOCK", 22, 12, tw, std::max (th - 12, 0), juce::Justification::bottomLeft, true);
    g.setColour (juce::Colour (subtitleColour));
    g.setFont (getLatoFont (10.0f, false).withExtraKerningFactor (0.16f));
    g.drawText (juce::String (juce::CharPointer_UTF8 ("VELKARON  \xc2\xb7  PEDALS")), 22, th + 4, tw,
                std::max (std::min (hh - th, 18) - 4, 0), juce::Justification::topLeft, true);

    g.setColour (juce::Colour (chevronColour));
    for (int slot = 1; slot < 4; ++slot)
    {
        // Centres the arrow in the 12 pixel gap left of the slot: for slot 1 x is 211, the gap
        // runs from 199 to 211 and the arrow from 203 to 207.
        const auto x = (float) slotX (slot);
        juce::Path chevron;
        chevron.startNewSubPath (x - 8.0f, 94.0f);
        chevron.lineTo (x - 4.0f, 98.0f);
        chevron.lineTo (x - 8.0f, 102.0f);
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

void FennockEditor::resized()
{
    const auto w = getWidth(), h = getHeight();
    juce::Rectangle<int> row (0, 0, std::max (w - 18, 0), std::min (h, 64));
    // At the full width of 800 the next button lands at 750, the box at 526 and the previous
    // button at 490.
    placeFromRight (row, 32, nextButton, 4);
    placeFromRight (row, 220, presetBox, 4);
    placeFromRight (row, 32, previousButton, 0);

    for (int slot = 0; slot < 4; ++slot)
    {
        const auto p = pedalInSlot (slot);
        // The held pedal follows the mouse, not its slot.
        if (p == draggedPedal)
            continue;
        auto* view = pedalViews[p];
        animator.cancelAnimation (view, false);
        view->setBounds (getSlotBounds (slot));
    }
    presetDialog.setBounds (0, 0, w, h);
}

void FennockEditor::layoutPedals (bool animate)
{
    for (int slot = 0; slot < 4; ++slot)
    {
        const auto p = pedalInSlot (slot);
        if (p == draggedPedal)
            continue;
        auto* view = pedalViews[p];
        const auto target = getSlotBounds (slot);
        if (! animate)
        {
            animator.cancelAnimation (view, false);
            view->setBounds (target);
        }
        else if (animator.isAnimating (view) && animator.getComponentDestination (view) == target)
        {
            // Already on its way there. Starting again on each mouse move would restart the 140 ms
            // and hold the pedal back.
            continue;
        }
        else if (view->getBounds() != target)
        {
            animator.animateComponent (view, target, 1.0f, othersSlideMs, false, 1.0, 1.0);
        }
    }
}

void FennockEditor::onPedalDragStart (int pedal)
{
    dragOrder = order;
    draggedPedal = pedal;
    auto* view = pedalViews[pedal];
    // Jumps to the end of a running slide, so dragStartX is the slot's own position.
    animator.cancelAnimation (view, true);
    dragStartX = view->getX();
    view->toFront (false);
    // The dialog, hidden or not, stays above every pedal.
    presetDialog.toFront (false);
}

void FennockEditor::dragPedal (int dx)
{
    if (draggedPedal < 0)
        return;
    auto* view = pedalViews[draggedPedal];
    const auto x = juce::jlimit (slotX (0), slotX (3), dragStartX + dx);
    view->setTopLeftPosition (x, 80);

    // The slot changes once the pedal is more than half a pitch across: at x = 120 the distance is
    // 104 of 195, which rounds to slot 1.
    const auto slot = juce::jlimit (0, 3, juce::roundToInt ((float) (x - slotX (0)) / 195.0f));
    std::array<int, 4> others {};
    int n = 0;
    // Built from order, which stays put during the drag, so moving back undoes the trial. With 0 1
    // 2 3 and pedal 0 over slot 2, the others are 1 2 3 and the result is 1 2 0 3.
    for (auto p : order)
        if (p != draggedPedal)
            others[(size_t) n++] = p;
    for (int s = 0, k = 0; s < 4; ++s)
        dragOrder[(size_t) s] = s == slot ? draggedPedal : others[(size_t) k++];
    layoutPedals (true);
}

void FennockEditor::onPedalDragEnd()
{
    if (draggedPedal < 0)
        return;
    order = dragOrder;
    const auto d = draggedPedal;
    // Cleared before the layout below, so pedalInSlot reads order again and the dropped pedal
    // takes part.
    draggedPedal = -1;
    if (FennockProcessor::isValidOrder (order))
        processor.setPedalOrder (order);

    const auto slot = (int) (std::find (order.begin(), order.end(), d) - order.begin());
    // Started before layoutPedals, which then sees the pedal heading for its slot and keeps this
    // shorter glide.
    if (slot < 4)
        animator.animateComponent (pedalViews[d], getSlotBounds (slot), 1.0f, droppedGlideMs, false, 1.0, 1.0);
    layoutPedals (true);
}

void FennockEditor::refreshFromProcessor()
{
    for (auto* view : pedalViews)
        view->refresh();

    if (draggedPedal < 0)
    {
        const auto current = processor.getPedalOrder();
        if (current != order)
        {
            order = current;
            layoutPedals (isShowing());
        }
    }
    presetMenu.refresh();
}

void FennockEditor::timerCallback()
{
    refreshFromProcessor();
    // At 66 ms a tick, 30 ticks make this about every 2 seconds.
    if (++tickCount % rescanTicks == 0)
        presetMenu.rescan();
}
} // namespace fk
