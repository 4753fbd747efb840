/*
 * Shows one plugin slot as a card and turns clicks, right-clicks and drags on it into callbacks.
 * setSlot copies a state into the card and adjusts the child buttons; painting, hit testing and
 * tooltips then read that state. User actions don't change the slot state here: they are only
 * reported, and the card looks different once setSlot brings a new state. The name and pedal areas
 * come from shared geometry helpers, so highlights and clicks agree. Cards recognise each other in
 * drag and drop by a text holding the slot index.
 */
#include "ui/look/SlotCard.h"

#include "ui/look/Colours.h"
#include "ui/look/Icons.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"
#include "ui/look/TimeText.h"

#include <cmath>

namespace ks
{
namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Reads the number behind the first colon: "slot:3" gives 3. A text without a colon gives 0, which
// is also a valid index, so the "slot:" prefix has to be checked beforehand, as
// isInterestedInDragSource does.
int slotIndexOf (const juce::var& description)
{
    return description.toString().fromFirstOccurrenceOf (":", false, false).getIntValue();
}
} // namespace

//==============================================================================
SlotCard::BypassButton::BypassButton() : juce::Button ("bypass")
{
    // The toggle state mirrors state.bypassed and is set by setSlot. If a click toggled it too,
    // the button could show a bypass that the owner has not carried out.
    setClickingTogglesState (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Font SlotCard::BypassButton::labelFont() { return makeFont (11.5f, false, 0.06f); }

void SlotCard::BypassButton::paintButton (juce::Graphics& g, bool over, bool)
{
    using namespace Palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it sharp; the
    // limits stop a tiny button from getting a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    if (over)
    {
        g.setColour (withAlphaByte (ink, 0x0d));
        g.fillRoundedRectangle (r, 5.0f);
    }
    g.setColour (colourOf (stone));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    const auto bypassed = getToggleState();
    const juce::String text (bypassed ? "BYPASSED" : "ON");
    const auto font = labelFont();
    const auto tw = std::ceil (font.getStringWidthFloat (text));
    // The dot and the text are centred together.
    const auto x = (w - 1.0f) * 0.5f + 0.5f - (tw + 14.0f) * 0.5f;
    // The top of the 8-pixel dot: at height 24 this is 8, so the dot runs from 8 to 16.
    const auto y = (h - 1.0f) * 0.5f + 0.5f - 4.0f;
    if (! bypassed)
    {
        // A translucent halo, 3 pixels wider than the dot on every side, marks the active state.
        g.setColour (withAlphaByte (0xffff6a3a, 0x59));
        g.fillEllipse (x - 3.0f, y - 3.0f, 14.0f, 14.0f);
        g.setColour (juce::Colour (0xffd64a2au));
    }
    else
    {
        g.setColour (juce::Colour (0xff8f877au));
    }
    g.fillEllipse (x, y, 8.0f, 8.0f);

    g.setColour (colourOf (muted));
    g.setFont (font);
    // The text starts 14 pixels after the dot's left edge, 8 for the dot and 6 for the gap. The 4
    // spare pixels of width keep rounding from cutting the text short.
    g.drawText (text, juce::Rectangle<float> (x + 14.0f, 0.5f, tw + 4.0f, juce::jmax (h - 1.0f, 0.0f)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void SlotCard::PresetButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The look-and-feel draws only the background. The text is drawn here because its arrow suffix
    // is replaced by a vector icon.
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), over, down);

    // Must match the suffix that setSlot appends; otherwise it stays in the text and no icon is
    // drawn.
    const auto arrow = utf8 (" \xe2\x96\xbe");
    auto text = getButtonText();
    const auto withArrow = text.endsWith (arrow);
    if (withArrow)
        text = text.dropLastCharacters (arrow.length());

    const auto colour = getButtonTextColour (getStyle (*this), getToggleState(), ! isEnabled());
    const auto font = makeFont (getStyleFontSize (*this), false);
    const auto area = getButtonTextArea (getWidth(), getHeight(), getStylePadLeft (*this)).toFloat();
    const auto arrowW = withArrow ? 7.0f : 0.0f, gap = withArrow ? 5.0f : 0.0f;
    // The arrow and gap are reserved first, so a long name shrinks instead of pushing the arrow
    // out: an area 100 wide leaves at most 88 for the text.
    const auto textW = juce::jlimit (0.0f, juce::jmax (area.getWidth() - arrowW - gap, 0.0f),
                                     std::ceil (font.getStringWidthFloat (text)));
    const auto x = area.getCentreX() - (textW + gap + arrowW) * 0.5f;
    g.setColour (colour);
    g.setFont (font);
    if (textW > 0.0f)
        g.drawFittedText (text, juce::Rectangle<float> (x, area.getY(), textW, area.getHeight()).toNearestInt(),
                          juce::Justification::centred, 1, 0.8f);
    if (withArrow)
        drawIcon (g, makeDropDownIcon(), { x + textW + gap, area.getCentreY() - 2.0f, arrowW, 4.0f }, colour.getARGB(), 0.0f);
}

//==============================================================================
SlotCard::SlotCard (int slotIndex) : index (slotIndex)
{
    setStyle (openButton, "accent", Palette::orange, 12.0f, true);
    openButton.onClick = [this] {
        if (onOpen)
            onOpen();
    };
    bypassButton.onClick = [this] {
        // Reports the wanted state, not the current one: a bypassed card passes false.
        if (onBypass)
            onBypass (! state.bypassed);
    };
    setStyle (presetButton, "outline", 0, 11.5f, false);
    presetButton.onClick = [this] {
        if (onPresets)
            onPresets();
    };
    addAndMakeVisible (openButton);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (presetButton);
    // A card that was never filled is empty: no buttons over its "Add plugin".
    setSlot (state);
}

// Replaces the whole state. The children's bounds depend on the card's width alone, so no new
// layout is needed, but the preset button's visibility also decides how tall the name area is.
void SlotCard::setSlot (const SlotCardState& newState)
{
    state = newState;
    const auto loaded = state.isLoaded();
    openButton.setVisible (loaded);
    bypassButton.setVisible (loaded);
    // No notification, since this follows the owner's state and is not a user action.
    bypassButton.setToggleState (state.bypassed, juce::dontSendNotification);
    presetButton.setVisible (loaded && state.hasPrograms);
    presetButton.setButtonText ((state.programName.isNotEmpty() ? state.programName : juce::String ("Preset"))
                                + utf8 (" \xe2\x96\xbe"));
    setMouseCursor (state.empty ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void SlotCard::resized()
{
    const auto w = getWidth();
    // This row takes the place of the name's second line, so the name is limited to one line while
    // the button is visible.
    presetButton.setBounds (10, 50, w - 20, 22);
    openButton.setBounds (10, 120, w - 20, 26);
    bypassButton.setBounds (10, 152, w - 20, 24);
    removeArea = { w - 26, 2, 24, 24 };
}

//==============================================================================
bool SlotCard::nameFitsOneLine() const
{
    // A name up to a third wider than its space still counts as fitting, because drawing may
    // squeeze it: at card width 140 there are 120 pixels, and names up to 160 stay on one line.
    const auto width = std::ceil (makeFont (15.0f, true).getStringWidthFloat (state.name));
    return width <= (float) (getWidth() - 20) / 0.75f;
}

juce::Rectangle<int> SlotCard::getNameArea() const
{
    if (state.empty)
        return {};
    // The same test as in paint, so that the clickable area has the height of the drawn name.
    const auto oneLine = presetButton.isVisible() || nameFitsOneLine();
    return { 5, 24, getWidth() - 10, oneLine ? 24 : 48 };
}

// Zero while loading, which turns off pedal clicks, hover and tooltips together, even if names are
// already set.
int SlotCard::getNumPedalCells() const { return state.empty || state.loading ? 0 : state.pedalNames.size(); }

float SlotCard::getPedalCellWidth() const
{
    // Pedals share the width inside the margins, up to 28 pixels each: at card width 140, six get
    // 20 each, while three would get 40 and are held to 28. The lower limit of 1 avoids dividing
    // by zero.
    return juce::jmin ((float) (getWidth() - 20) / (float) juce::jmax (state.pedalNames.size(), 1), 28.0f);
}

juce::Rectangle<int> SlotCard::getPedalCell (int i) const
{
    const auto cell = getPedalCellWidth();
    return { juce::roundToInt (10.0f + (float) i * cell), 70, juce::roundToInt (cell), 27 };
}

int SlotCard::pedalCellAt (juce::Point<int> p) const
{
    // Rounding can make neighbouring cells overlap by a pixel; the left one then wins.
    for (int i = 0; i < getNumPedalCells(); ++i)
        if (getPedalCell (i).contains (p))
            return i;
    return -1;
}

juce::String SlotCard::getTooltipAt (juce::Point<int> p) const
{
    // An empty text means that no tooltip appears.
    if (! showTooltips || state.empty)
        return {};
    if (getNameArea().contains (p))
        return "Click to choose another plugin";
    if (pedalCellAt (p) >= 0)
        return "Click to switch this pedal on or off";
    return "Right-click for more" + kDotSeparator + "open, bypass, replace, move, remove";
}

// The tip depends on the place within the card, so it is worked out from the current mouse
// position at each request.
juce::String SlotCard::getTooltip() { return getTooltipAt (getMouseXYRelative()); }

//==============================================================================
void SlotCard::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // While loading, the name can't be clicked and there are no pedal cells, so the hand is not
    // shown over them.
    const auto hand = state.empty || pedalCellAt (p) >= 0 || (! state.loading && getNameArea().contains (p));
    setMouseCursor (hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // The highlights of the name, cross and pedals follow the mouse position, so each move needs a
    // repaint.
    repaint();
}

void SlotCard::mouseEnter (const juce::MouseEvent&) { repaint(); }

void SlotCard::mouseExit (const juce::MouseEvent&) { repaint(); }

void SlotCard::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    // The menu opens on the press; mouseUp ignores the right button, so the same click can't also
    // trigger a left-click action.
    if (e.mods.isRightButtonDown() && ! state.empty && onMenu)
        onMenu();
}

void SlotCard::mouseDrag (const juce::MouseEvent& e)
{
    // A drag starts at 6 pixels, while mouseUp accepts a click up to 4, so a small slip of 5 does
    // neither.
    if (state.empty || state.loading || e.mods.isRightButtonDown() || dragging || e.getDistanceFromDragStart() < 6)
        return;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr)
        return;
    // Set before the snapshot, because paint then draws the translucent body that the drag image
    // should show.
    dragging = true;
    repaint();
    auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    image.multiplyAllAlphas (0.8f);
    // The description is what other cards parse: the third card sends "slot:2", as the index
    // counts from 0.
    container->startDragging ("slot:" + juce::String (index), this, juce::ScaledImage (image, 1.0), false);
}

void SlotCard::mouseUp (const juce::MouseEvent& e)
{
    // The flag is kept in a local and cleared before any return, so the card regains its normal
    // look and the end of a drag is not taken for a click.
    const auto wasDragging = dragging;
    dragging = false;
    repaint();
    if (wasDragging || e.mods.isRightButtonDown() || e.getDistanceFromDragStart() > 4)
        return;
    if (state.empty)
    {
        if (onAdd)
            onAdd();
        return;
    }
    // The areas overlap by a few pixels: one click asks for one thing, the first that matches.
    const auto p = e.getPosition();
    // Tested before the loading check, so a slot can be removed while its plugin is still loading.
    if (removeArea.contains (p))
    {
        if (onRemove)
            onRemove();
        return;
    }
    if (const auto pedal = pedalCellAt (p); pedal >= 0)
    {
        if (onPedal)
            onPedal (pedal);
        return;
    }
    if (state.loading)
        return;
    if (getNameArea().contains (p) && onChoose)
        onChoose();
}

//==============================================================================
bool SlotCard::isInterestedInDragSource (const SourceDetails& details)
{
    // Foreign drags and the card's own are refused, so a drop always names two different slots.
    const auto text = details.description.toString();
    return text.startsWith ("slot:") && slotIndexOf (details.description) != index;
}

void SlotCard::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void SlotCard::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void SlotCard::itemDropped (const SourceDetails& details)
{
    // A drop is not followed by itemDragExit, so the highlight has to be cleared here as well.
    dragOver = false;
    repaint();
    // The source index comes first, then this card's index as the destination.
    if (onMove)
        onMove (slotIndexOf (details.description), index);
}

//==============================================================================
void SlotCard::paintEmpty (juce::Graphics& g, bool hot)
{
    using namespace Palette;
    const auto w = (float) getWidth(), h = (float) getHeight();
    // Inset by half of the 2-pixel line, so the dashed border isn't clipped at the card's edge.
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f));
    const auto border = colourOf (hot ? orange : stone);
    if (hot)
    {
        g.setColour (withAlphaByte (orange, 0x0f));
        g.fillRoundedRectangle (r, 8.0f);
    }
    juce::Path outline, dashes;
    outline.addRoundedRectangle (r, 8.0f);
    const float pattern[] = { 6.0f, 4.0f };
    // The result is the outline of the dashes, 6 pixels long with gaps of 4, so it is filled
    // rather than stroked.
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createDashedStroke (dashes, outline, pattern, 2);
    g.setColour (border);
    g.fillPath (dashes);

    const auto text = colourOf (hot ? orange : faint);
    g.setColour (text);
    g.setFont (makeFont (34.0f, false));
    // The plus sign's box ends 6 pixels below the middle, where the label's begins: at height 200
    // they meet at 106.
    g.drawText ("+", juce::Rectangle<float> (0.0f, h / 2.0f + 6.0f - 40.0f, w, 40.0f), juce::Justification::centred, false);
    g.setFont (makeFont (13.0f, false));
    g.drawText ("Add plugin", juce::Rectangle<float> (0.0f, h / 2.0f + 6.0f, w, 20.0f), juce::Justification::centredTop,
                false);
}

void SlotCard::paint (juce::Graphics& g)
{
    using namespace Palette;
    // Counts the child buttons too, so the card stays in its hover state while the mouse is over
    // one of them.
    const auto mouseOver = isMouseOver (true);
    const auto mouse = getMouseXYRelative();
    if (state.empty)
    {
        paintEmpty (g, mouseOver || dragOver);
        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto iw = getWidth();
    {
        // The shadow shows only around the body's edge: under an opaque body its inside is never seen, and
        // filling it would double the card's most expensive work.
        juce::Graphics::ScopedSaveState save (g);
        // A dragged card has a half-transparent body, so its shadow is filled completely. The
        // 9-pixel inset stays inside the body's 8-pixel corners, and the size check keeps the
        // excluded rectangle from being empty.
        if (! dragging && w > 20.0f && h > 20.0f)
            g.excludeClipRegion ({ 9, 9, iw - 18, getHeight() - 18 });
        g.setColour (withAlphaByte (black, dragging ? 13 : 38));
        g.fillRoundedRectangle (0.0f, 1.0f, w, h, 8.0f);
    }
    const juce::Rectangle<float> body (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (dragging ? withAlphaByte (paper, 128) : colourOf (paper));
    g.fillRoundedRectangle (body, 8.0f);
    if (dragOver)
    {
        g.setColour (colourOf (orange));
        g.drawRoundedRectangle (body, 8.0f, 2.0f);
    }
    else
    {
        g.setColour (colourOf (lightOutline));
        g.drawRoundedRectangle (body, 8.0f, 1.0f);
    }

    g.setColour (colourOf (orange));
    g.setFont (makeFont (11.0f, true, 0.1f));
    g.drawText (juce::String (index + 1), juce::Rectangle<int> (10, 6, 30, 16), juce::Justification::centredLeft, false);

    const auto crossHot = mouseOver && removeArea.contains (mouse);
    drawIcon (g, makeCrossIcon(), removeArea.toFloat().withSizeKeepingCentre (8.0f, 8.0f), crossHot ? ink : faint, 1.4f);

    // A plugin error alone doesn't dim the card; it shows only in the chip.
    const auto dim = state.bypassed || state.notInstalled || state.errorText.isNotEmpty();
    const auto nameArea = getNameArea();
    if (! state.loading && mouseOver && nameArea.contains (mouse))
    {
        g.setColour (withAlphaByte (ink, 0x14));
        g.fillRoundedRectangle (nameArea.toFloat(), 4.0f);
    }

    g.setColour (dim ? withAlphaByte (ink, 115) : colourOf (ink));
    g.setFont (makeFont (15.0f, true));
    if (presetButton.isVisible() || nameFitsOneLine())
        g.drawFittedText (state.name, { 10, 26, iw - 20, 20 }, juce::Justification::centredLeft, 1, 0.6f);
    else
        g.drawFittedText (state.name, { 10, 27, iw - 20, 44 }, juce::Justification::topLeft, 2, 0.85f);

    // The pedal row and the maker line use the same strip of the card, so one replaces the other;
    // while loading, the line shows the progress text.
    if (! state.pedalNames.isEmpty() && ! state.loading)
    {
        paintPedalRow (g, dim, mouseOver, mouse);
    }
    else
    {
        g.setColour (dim ? withAlphaByte (muted, 153) : colourOf (muted));
        g.setFont (makeFont (11.5f, false));
        g.drawFittedText (state.loading ? "Loading" + kEllipsis : state.maker, { 10, 76, iw - 20, 16 },
                          juce::Justification::centredLeft, 1, 0.9f);
    }

    juce::String chipText = state.badge;
    auto chipColour = muted;
    // Problems override the badge, in a fixed order: with both a plugin error and an error text,
    // the chip reads "PLUGIN ERROR" and the text still appears below.
    if (state.notInstalled || state.pluginError || state.errorText.isNotEmpty())
    {
        chipText = state.notInstalled ? "NOT INSTALLED" : state.pluginError ? "PLUGIN ERROR" : "COULDN'T LOAD";
        chipColour = orange;
    }
    if (chipText.isNotEmpty() && ! state.loading)
    {
        const auto font = makeFont (10.0f, false);
        const auto chipWidth = std::ceil (font.getStringWidthFloat (chipText)) + 10.0f;
        const juce::Rectangle<float> chip (10.0f, 97.0f, chipWidth, 15.0f);
        g.setColour (withAlphaByte (chipColour, 0xb2));
        g.drawRoundedRectangle (chip, 3.0f, 1.0f);
        g.setColour (colourOf (chipColour));
        g.setFont (font);
        g.drawText (chipText, chip, juce::Justification::centred, true);
    }

    if (state.notInstalled || state.errorText.isNotEmpty())
    {
        g.setColour (colourOf (muted));
        g.setFont (makeFont (11.0f, false));
        g.drawFittedText (state.notInstalled ? juce::String ("Settings are kept. Install the plugin or remove the slot.")
                                             : state.errorText,
                          { 10, 118, iw - 20, 60 }, juce::Justification::topLeft, 4, 0.9f);
    }
}

void SlotCard::paintPedalRow (juce::Graphics& g, bool dim, bool mouseOver, juce::Point<int> mouse)
{
    using namespace Palette;
    const auto cell = getPedalCellWidth();
    // Uses the same hit test as mouseUp, so the highlighted pedal is the one a click would report.
    const auto hover = mouseOver ? pedalCellAt (mouse) : -1;
    const auto lamp = juce::Colour (lampColour);
    const auto dimAlpha = [dim] (juce::Colour c) { return dim ? c.withAlpha ((juce::uint8) 153) : c; };
    const auto labelFont = makeFont (8.0f, true, 0.06f);

    for (int i = 0; i < state.pedalNames.size(); ++i)
    {
        // The centre of the cell: with cells 20 wide, the first two pedals are centred at 20 and
        // 40.
        const auto cx = 10.0f + ((float) i + 0.5f) * cell;
        // Bit i of the mask belongs to pedal i: a mask of 5 lights the first and the third.
        const auto on = (state.pedalMask & (1 << i)) != 0;
        if (i == hover)
        {
            g.setColour (withAlphaByte (ink, 0x14));
            g.fillRoundedRectangle (getPedalCell (i).toFloat(), 4.0f);
        }
        if (on && ! dim)
        {
            // A radial gradient that reaches full transparency at 9 pixels, the radius of the disc
            // below, so the glow has no visible rim.
            g.setGradientFill (juce::ColourGradient (lamp.withAlpha ((juce::uint8) 140), cx, 80.0f,
                                                     lamp.withAlpha ((juce::uint8) 0), cx + 9.0f, 80.0f, true));
            g.fillEllipse (cx - 9.0f, 71.0f, 18.0f, 18.0f);
        }
        // The dark socket is 9.6 pixels across and the lamp on it 6.8, both centred at y 80, which
        // leaves a ring of 1.4 pixels.
        g.setColour (juce::Colour (0xff3b3630u).withAlpha ((juce::uint8) (dim ? 153 : 255)));
        g.fillEllipse (cx - 4.8f, 75.2f, 9.6f, 9.6f);
        g.setColour (dimAlpha (on ? lamp : lamp.interpolatedWith (juce::Colour (0xff4a463fu), 0.78f)));
        g.fillEllipse (cx - 3.4f, 76.6f, 6.8f, 6.8f);

        g.setColour (dimAlpha (colourOf (on ? ink : faint)));
        g.setFont (labelFont);
        g.drawText (state.pedalNames[i], juce::Rectangle<float> (cx - cell / 2.0f, 85.0f, cell, 10.0f),
                    juce::Justification::centred, true);
    }
}
} // namespace ks
