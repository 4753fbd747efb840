// Where the picker's panel and children sit, and how the panel and the rows are drawn.

#include "hosting/PluginPicker.h"

#include "audio/BuiltinPlugins.h"
#include "ui/look/Colours.h"
#include "ui/look/Look.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
// The picker's colours by role.
namespace Role
{
inline constexpr std::uint32_t text = Palette::paper;
inline constexpr std::uint32_t muted = Palette::dust;
inline constexpr std::uint32_t dim = Palette::faint;
inline constexpr std::uint32_t gold = 0xffe7c08a;
inline constexpr std::uint32_t accent = Palette::orange;
inline constexpr std::uint32_t warning = 0xffe07a52;
inline constexpr std::uint32_t starHint = Palette::muted;
inline constexpr std::uint32_t panel = Palette::inkDeep;
inline constexpr std::uint32_t border = Palette::popupFrame;
inline constexpr std::uint32_t field = Palette::chip;
inline constexpr std::uint32_t fieldOutline = Palette::slate;
inline constexpr std::uint32_t shadow = 0x59000000;
} // namespace Role

// A header title that begins with this string is painted gold with a drawn star, so the code that
// builds such a title has to start it with this very character.
const juce::String& starText()
{
    static const auto star = juce::String::fromUTF8 ("\xe2\x98\x85");
    return star;
}

juce::Colour textAt (float alpha) { return colourOf (Role::text).withAlpha (alpha); }

// Rounded up to a whole pixel, so that what is placed after the text does not overlap its last
// fraction of a pixel.
float widthOf (const juce::Font& font, const juce::String& text) { return std::ceil (font.getStringWidthFloat (text)); }

// The application faces have no star glyph; the star is drawn as a path of the size the glyph would have.
juce::Path starPath (juce::Point<float> centre, float outerRadius)
{
    juce::Path p;
    p.addStar (centre, 5, outerRadius * 0.45f, outerRadius, 0.0f);
    return p;
}

// The star where a glyph of the font would stand, its left edge at x, on the baseline of text drawn
// bottom-aligned in a box ending at `bottom`.
float drawStarGlyph (juce::Graphics& g, const juce::Font& font, float x, float bottom)
{
    // A font height of 10.5 gives a radius of 4.41 and a returned width of 8.82, by which the
    // caller moves the text that follows.
    const auto radius = font.getHeight() * 0.42f;
    const auto baseline = bottom - font.getDescent();
    g.fillPath (starPath ({ x + radius, baseline - font.getAscent() * 0.4f }, radius));
    return radius * 2.0f;
}

// The kerning factor is a proportion of the font's height: 0.12 at height 11 adds 1.32 pixels per
// character. Widths have to be measured with this same font, or text placed after a tracked title
// would overlap it.
juce::Font trackedFont (float height, bool bold, float kerning)
{
    auto f = makeFont (height, bold);
    f.setExtraKerningFactor (kerning);
    return f;
}
} // namespace

// Sets looks and metrics; resized() places the children. juce::TextEditor applies its font and
// text colour to text entered afterwards, so both belong before the box holds text.
void PluginPicker::setupChildren()
{
    searchBox.setTextToShowWhenEmpty (juce::String::fromUTF8 ("Search\xe2\x80\xa6"), colourOf (Role::dim));
    searchBox.setColour (juce::TextEditor::backgroundColourId, colourOf (Role::field));
    searchBox.setColour (juce::TextEditor::textColourId, colourOf (Role::text));
    searchBox.setColour (juce::TextEditor::outlineColourId, colourOf (Role::fieldOutline));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, colourOf (Role::accent));
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, colourOf (Role::text));
    searchBox.setColour (juce::CaretComponent::caretColourId, colourOf (Role::text));
    searchBox.setFont (makeFont (13.0f, false));
    searchBox.setIndents (8, 5);

    list.setRowHeight (rowHeight);
    list.getViewport()->setSingleStepSizes (20, rowHeight);
    list.getViewport()->setScrollBarThickness (8);
    // Transparent, so that the panel drawn by paint() shows behind the rows.
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    list.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);

    rescanButton.setButtonText ("Rescan plugins");
    setStyle (rescanButton, "chip", 0, 11.5f, false);
}

void PluginPicker::resized()
{
    const auto p = getWidth(), q = getHeight();
    // The panel starts 10 pixels left of the anchor, then is kept 12 pixels inside both sides; 312
    // is its width plus that margin. In a parent 1000 wide, an anchor at 900 gives 890, limited to
    // 688, so the panel ends at 988. A parent narrower than 324 keeps the left margin and lets the
    // right side run out.
    const auto x = anchor.getX() - 10 < 12 ? 12 : std::min (std::max (p - 312, 12), anchor.getX() - 10);
    // The same rule vertically, 428 being the height plus an 8 pixel margin: in a parent 600 high,
    // an anchor at 400 gives 370, limited to 172.
    const auto y = anchor.getY() - 30 < 8 ? 8 : std::min (std::max (q - 428, 8), anchor.getY() - 30);
    panelBounds = { x, y, panelWidth, panelHeight };
    searchBox.setBounds (x + 10, y + 30, 280, 28);
    // 312 pixels hold exactly 13 rows of 24. The list ends at y + 376, which leaves room for the
    // separator that paint() draws at y + 380, 5 above the button.
    list.setBounds (x + 10, y + 64, 280, 312);
    rescanButton.setBounds (x + 10, y + 385, 118, 24);
}

void PluginPicker::paint (juce::Graphics& g)
{
    const auto px = (float) panelBounds.getX(), py = (float) panelBounds.getY();
    const auto pw = (float) panelBounds.getWidth(), ph = (float) panelBounds.getHeight();

    // Drawn first and offset, so that the panel covers all but 2 pixels at each side and 8 below.
    g.setColour (colourOf (Role::shadow));
    g.fillRoundedRectangle (px - 2.0f, py + 4.0f, pw + 4.0f, ph + 4.0f, 8.0f);
    g.setColour (colourOf (Role::panel));
    g.fillRoundedRectangle (px, py, pw, ph, 7.0f);
    g.setColour (colourOf (Role::border));
    g.drawRoundedRectangle (px + 0.5f, py + 0.5f, pw - 1.0f, ph - 1.0f, 7.0f, 1.0f);

    // slotIndex counts from 0, so index 2 reads as slot 3. The wording depends on currentId, the
    // name after it on currentName alone.
    const auto title = juce::String (currentId.isNotEmpty() ? "REPLACE SLOT " : "ADD TO SLOT ") + juce::String (slotIndex + 1);
    const auto titleFont = trackedFont (11.0f, true, 0.12f);
    g.setFont (titleFont);
    g.setColour (colourOf (Role::muted));
    g.drawText (title, juce::Rectangle<float> (px + 14.0f, py + 8.0f, std::max (0.0f, pw - 28.0f), 16.0f),
                juce::Justification::centredLeft, true);
    if (currentName.isNotEmpty())
    {
        const auto t = widthOf (titleFont, title);
        g.setFont (makeFont (11.5f, true));
        g.setColour (colourOf (Role::text));
        g.drawText (juce::String::fromUTF8 ("\xc2\xb7 ") + currentName,
                    juce::Rectangle<float> (px + 14.0f + t + 6.0f, py + 8.0f, std::max (0.0f, pw - 28.0f - t - 6.0f), 16.0f),
                    juce::Justification::centredLeft, true);
    }

    const auto button = rescanButton.getBounds();
    g.setColour (colourOf (Role::border));
    g.fillRect (juce::Rectangle<float> (px, (float) button.getY() - 5.0f, pw, 1.0f));

    const auto status = getStatusLine();
    // The status takes the room right of the button, from panel x + 136 to x + 290. Were there
    // none, the width would stop at 0 instead of going negative.
    const auto r = button.getRight() + 8, e = panelBounds.getRight() - 10;
    g.setFont (makeFont (11.0f, false));
    g.setColour (colourOf (Role::muted));
    g.drawText (status, juce::Rectangle<int> (std::min (e, r), button.getY(), std::max (0, e - r), button.getHeight()),
                juce::Justification::centredRight, true);
}

juce::String PluginPicker::getStatusLine() const
{
    // The count covers the whole list, so searching or closing a group does not change it.
    return statusText.isNotEmpty() ? statusText : juce::String ((int) plugins.size()) + " effects";
}

void PluginPicker::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // juce::ListBox may ask for rows past the end of the model; those stay blank.
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return;
    const auto& r = rows[(size_t) row];
    if (r.isHeader)
        paintHeaderRow (g, r, width, height, row == hoveredRow);
    else
        paintPluginRow (g, r, width, height, selected, row == hoveredRow);
}

void PluginPicker::paintHeaderRow (juce::Graphics& g, const Row& r, int width, int height, bool hovered)
{
    const auto w = (float) width, h = (float) height;
    const auto collapsible = r.key.isNotEmpty();
    if (collapsible && hovered)
    {
        g.setColour (textAt (0.06f));
        g.fillRoundedRectangle (2.0f, 2.0f, w - 4.0f, h - 2.0f, 4.0f);
    }

    auto x0 = 6;
    if (collapsible)
    {
        juce::Path triangle;
        // Reads the owner's state directly, so state has to be non-null when a collapsible header
        // is drawn. An open group's triangle points down, a closed one's right.
        if (state->open.contains (r.key))
            triangle.addTriangle (6.0f, 11.0f, 13.0f, 11.0f, 9.5f, 16.0f);
        else
            triangle.addTriangle (7.0f, 9.5f, 7.0f, 16.5f, 12.0f, 13.0f);
        g.setColour (colourOf (Role::muted));
        g.fillPath (triangle);
        x0 = 18;
    }

    const auto font = trackedFont (10.5f, true, 0.12f);
    const auto starred = r.text.startsWith (starText());
    const auto colour = colourOf (starred ? Role::gold : Role::muted);
    const juce::Rectangle<int> box (x0, 0, width - x0 - 6, height - 2);
    g.setColour (colour);
    g.setFont (font);
    if (starred)
    {
        // The star as a path, the rest of the title as text after it.
        const auto rest = r.text.substring (starText().length());
        const auto starWidth = drawStarGlyph (g, font, (float) x0, (float) box.getBottom());
        g.drawText (rest, box.withTrimmedLeft ((int) std::ceil (starWidth)), juce::Justification::bottomLeft, true);
    }
    else
        g.drawText (r.text, box, juce::Justification::bottomLeft, true);

    if (collapsible)
    {
        const auto t = widthOf (font, r.text);
        g.setFont (makeFont (10.5f, false));
        g.drawText ("(" + juce::String (r.count) + ")", juce::Rectangle<float> ((float) x0 + t + 5.0f, 0.0f, 60.0f, h - 2.0f),
                    juce::Justification::bottomLeft, true);
    }

    if (r.hasClear)
    {
        g.setFont (trackedFont (10.0f, true, 0.1f));
        g.setColour (colourOf (hovered ? Role::text : Role::muted));
        g.drawText ("CLEAR", juce::Rectangle<int> (width - 56, 0, 50, height - 2), juce::Justification::bottomRight, true);
    }
}

void PluginPicker::paintPluginRow (juce::Graphics& g, const Row& r, int width, int height, bool selected, bool hovered)
{
    // The index addresses both plugins and ids, so the two have to keep the same length and order.
    // Header rows, whose index is -1, are sent to paintHeaderRow() instead.
    const auto& d = plugins[(size_t) r.index];
    const auto w = (float) width, h = (float) height;
    const auto builtin = isBuiltinPlugin (d);

    if (selected || hovered)
    {
        g.setColour (selected ? colourOf (Role::accent) : textAt (0.06f));
        g.fillRoundedRectangle (2.0f, 1.0f, w - 4.0f, h - 2.0f, 4.0f);
    }

    // juce::StringArray gives an empty string for an index out of range, so without the first test
    // an empty slot could mark a row that has no identifier.
    if (currentId.isNotEmpty() && currentId == ids[r.index])
    {
        g.setColour (colourOf (Role::gold));
        g.fillEllipse (6.0f, h * 0.5f - 2.5f, 5.0f, 5.0f);
    }

    const auto nr = width - 58;
    const auto nameFont = makeFont (13.5f, false);
    // The name starts at 16 and may reach nr at most: in a row 272 wide nr is 214, so n is capped
    // at 198. The 2 extra pixels keep a name that fits from being shortened.
    const auto n = std::min ((int) widthOf (nameFont, d.name) + 2, nr - 16);
    g.setFont (nameFont);
    g.setColour (colourOf (r.hidden && ! selected ? Role::dim : Role::text));
    g.drawText (d.name, juce::Rectangle<int> (16, 0, std::max (0, n), height), juce::Justification::centredLeft, true);

    const auto tag = builtin ? d.category.toUpperCase() : d.pluginFormatName == "AudioUnit" ? juce::String ("AU") : d.pluginFormatName;
    const auto tagFont = makeFont (11.0f, false);

    if (n + 24 < nr)
    {
        // A long tag ("PEDALS") reaches left of the name area's end; the note or subtitle stops short of it.
        const auto end = std::min (nr, width - 24 - (int) widthOf (tagFont, tag) - 6);
        // Starts 6 pixels after the name's box. With n at 102 in a row 272 wide and a tag 40 wide,
        // it runs from 124 to 202 instead of 214, leaving 78 pixels. Tags up to 28 wide do not
        // move the end.
        const juce::Rectangle<int> box (n + 22, 0, std::max (0, end - n - 22), height);
        // A crash note takes the place of the subtitle, even where the row asks for one.
        if (const auto note = getCrashNote (r.index); note.isNotEmpty())
        {
            g.setFont (makeFont (11.0f, true));
            g.setColour (selected ? colourOf (Role::text) : colourOf (Role::warning));
            g.drawText (note, box, juce::Justification::centredLeft, true);
        }
        else if (r.showSubtitle)
        {
            g.setFont (makeFont (11.0f, false));
            g.setColour (selected ? textAt (0.8f) : colourOf (Role::muted));
            g.drawText (builtin ? d.descriptiveName : d.manufacturerName, box, juce::Justification::centredLeft, true);
        }
    }

    g.setFont (tagFont);
    g.setColour (colourOf (selected ? Role::text : Role::muted));
    g.drawText (tag, juce::Rectangle<int> (width - 64, 0, 40, height), juce::Justification::centredRight, true);

    if (builtin)
        return;
    // Read from the state itself, not from favouriteFlags, which date from the last rebuild, so a
    // repaint is enough to show a changed star.
    const auto favourite = state->favorites.contains (ids[r.index]);
    if (! favourite && ! hovered)
        return;
    g.setColour (favourite ? colourOf (Role::gold) : selected ? textAt (0.6f) : colourOf (Role::starHint));
    // The glyph's box is (width - 24, 0, 24, height), centred: the click zone of the star.
    g.fillPath (starPath ({ w - 12.0f, h * 0.5f }, makeFont (14.0f, false).getHeight() * 0.36f));
}
} // namespace ks
