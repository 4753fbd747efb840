/*
 * Gives the application its fonts, colours and widget drawing through a JUCE LookAndFeel. Two
 * process-wide holders keep the regular and the bold face: the constructor fills them when the
 * regular one is empty, makeFont asks for fonts by JUCE's default sans-serif name, and
 * getTypefaceForFont answers that name from the holders. The constructor also sets colours that
 * several draw methods look up again with findColour, which lets a single component override them.
 * Button appearance comes from the style helpers, tooltip content from the markup parser. A timer
 * measures the fonts' characters in small slices between other events.
 */
#include "ui/look/Look.h"

#include "app/NamedResource.h"
#include "ui/look/Colours.h"
#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/Style.h"
#include "ui/look/TooltipMarkup.h"

namespace ks
{
namespace
{
juce::Typeface::Ptr embeddedTypeface (const char* resourceName)
{
    int size = 0;
    if (const auto* data = ks::getNamedResource (resourceName, size); data != nullptr && size > 0)
        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    return {};
}

// Loads the application faces: two font files named by KESTROLIN_FONTS ("regular;bold"), else the
// embedded Lato faces.
void loadAppTypefaces()
{
    const auto fonts = juce::SystemStats::getEnvironmentVariable ("KESTROLIN_FONTS", {});
    juce::StringArray tokens;
    if (fonts.isNotEmpty())
        tokens.addTokens (fonts, ";", "");

    juce::Typeface::Ptr regular, bold;
    // Only an exact pair selects the files. A file that can't be loaded leaves that face null
    // here; the embedded one isn't put in its place, and getTypefaceForFont then falls back.
    if (tokens.size() == 2)
    {
        bold = loadTypefaceFile (tokens[1]);
        regular = loadTypefaceFile (tokens[0]);
    }
    else
    {
        bold = embeddedTypeface ("LatoBold_ttf");
        regular = embeddedTypeface ("LatoRegular_ttf");
    }
    installAppTypefaces (regular, bold);
}

bool isDisabled (const juce::Component& c) { return ! c.isEnabled(); }

// The height of the font's capitals: the outline of "H" as the font draws it.
float getCapHeight (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    // This is the drawn outline, not the line height. A face with no outline for H gives 0, and
    // 0.6 of the font height stands in so that triangles don't vanish.
    const auto h = glyphs.getBoundingBox (0, -1, false).getHeight();
    return h > 0.0f ? h : font.getHeight() * 0.6f;
}
} // namespace

// The holder is made on first use and never deleted, so no static destructor releases the face
// while the program is shutting down. Callers get a reference and can replace the face through it,
// as installAppTypefaces does.
juce::Typeface::Ptr& regularTypefaceHolder()
{
    static auto* holder = new juce::Typeface::Ptr();
    return *holder;
}

juce::Typeface::Ptr& boldTypefaceHolder()
{
    static auto* holder = new juce::Typeface::Ptr();
    return *holder;
}

// The default sans-serif name is the one getTypefaceForFont maps to the installed faces, and the
// style string picks between them. Another name here would bypass both.
juce::Font makeFont (float height, bool bold, float kerning)
{
    juce::Font font (juce::Font::getDefaultSansSerifFontName(), bold ? "Bold" : "Regular", height);
    if (kerning != 0.0f)
        font.setExtraKerningFactor (kerning);
    return font;
}

juce::Typeface::Ptr loadTypefaceFile (const juce::String& path)
{
    juce::MemoryBlock data;
    // A relative path is resolved against the working directory first, since juce::File expects an
    // absolute one.
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path)
                                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path));
    // An empty path and a missing, unreadable or empty file all end in a null result.
    if (path.isEmpty() || ! file.existsAsFile() || ! file.loadFileAsData (data) || data.getSize() == 0)
        return {};
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

void installAppTypefaces (juce::Typeface::Ptr regular, juce::Typeface::Ptr bold)
{
    // Swapping leaves the old faces in the by-value parameters, which hold them until after the
    // cache has been cleared. A null argument empties its holder.
    std::swap (regularTypefaceHolder(), regular);
    std::swap (boldTypefaceHolder(), bold);
    // Fonts already resolved keep their old face otherwise.
    juce::Typeface::clearTypefaceCache();
}

// Measures the listed characters one by one in both faces, spread over several calls, and returns
// true once all are done. The position is kept in statics without a lock, so a call picks up where
// the last one stopped and calls must come from one thread.
bool warmAppGlyphs (double budgetMs)
{
    // Where the warming stands, for the faces it began with: new faces start again.
    static juce::Typeface* warmedRegular = nullptr;
    static juce::Typeface* warmedBold = nullptr;
    static int next = 0;
    // Built once: 95 ASCII characters and 9 others, 104 in all, so total below is 208.
    static const juce::String characters = [] {
        juce::String s;
        for (juce::juce_wchar c = 32; c < 127; ++c)
            s << juce::String::charToString (c);
        // The punctuation the screens and the built-ins' editors write besides ASCII: · × … − – — ’ ° →
        return s + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7\xc3\x97\xe2\x80\xa6\xe2\x88\x92\xe2\x80\x93"
                                                        "\xe2\x80\x94\xe2\x80\x99\xc2\xb0\xe2\x86\x92"));
    }();

    auto* regular = regularTypefaceHolder().get();
    auto* bold = boldTypefaceHolder().get();
    if (regular != warmedRegular || bold != warmedBold)
    {
        warmedRegular = regular;
        warmedBold = bold;
        next = 0;
    }
    juce::Typeface* faces[] = { regular, bold };
    const auto total = characters.length() * 2;
    const auto end = juce::Time::getMillisecondCounterHiRes() + budgetMs;
    // next counts through the regular face, then the bold one: 130 gives face 130 / 104 = 1, the
    // bold, and character 130 % 104 = 26, a colon. A null face is stepped over but still counted,
    // so the loop ends.
    while (next < total)
    {
        if (auto* face = faces[next / characters.length()])
            face->getStringWidth (characters.substring (next % characters.length(), next % characters.length() + 1));
        ++next;
        // The time is checked after the work, so even a budget of 0 moves on by one character per
        // call.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            break;
    }
    return next >= total;
}

void Look::GlyphWarmer::timerCallback()
{
    // Each tick spends about 2 ms, against the 30 ms interval set by the constructor, so the
    // message thread stays free for other events until the last character stops the timer.
    if (warmAppGlyphs (2.0))
        stopTimer();
}

Look::Look()
{
    // Faces already installed, by an earlier Look or a direct call to installAppTypefaces, are
    // kept.
    if (regularTypefaceHolder() == nullptr)
        loadAppTypefaces();
    // A JUCE timer needs a message manager to deliver its callbacks, so without one the warming is
    // skipped and glyphs are looked up when first used.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        glyphWarmer = std::make_unique<GlyphWarmer>();
        glyphWarmer->startTimer (30);
    }

    using namespace Palette;
    const std::pair<int, juce::Colour> ids[] = {
        { juce::ResizableWindow::backgroundColourId, colourOf (windowBackground) },
        { juce::Label::textColourId, colourOf (ink) },
        { juce::TextButton::textColourOffId, colourOf (paper) },
        { juce::TextButton::textColourOnId, colourOf (paper) },
        { juce::ToggleButton::textColourId, colourOf (ink) },
        { juce::TextEditor::textColourId, colourOf (ink) },
        { juce::TextEditor::backgroundColourId, colourOf (editorBackground) },
        { juce::TextEditor::highlightColourId, withAlphaByte (olive, 0x4c) },
        { juce::TextEditor::highlightedTextColourId, colourOf (ink) },
        { juce::TextEditor::outlineColourId, colourOf (lightOutline) },
        { juce::TextEditor::focusedOutlineColourId, colourOf (olive) },
        { juce::CaretComponent::caretColourId, colourOf (ink) },
        { juce::ComboBox::backgroundColourId, colourOf (paper) },
        { juce::ComboBox::textColourId, colourOf (ink) },
        { juce::ComboBox::arrowColourId, colourOf (muted) },
        { juce::ComboBox::outlineColourId, colourOf (lightOutline) },
        { juce::PopupMenu::backgroundColourId, colourOf (inkDeep) },
        { juce::PopupMenu::textColourId, colourOf (paper) },
        { juce::PopupMenu::headerTextColourId, colourOf (dust) },
        { juce::PopupMenu::highlightedBackgroundColourId, colourOf (orange) },
        { juce::PopupMenu::highlightedTextColourId, colourOf (paper) },
        { juce::ListBox::backgroundColourId, colourOf (paper) },
        { juce::ListBox::outlineColourId, colourOf (lightOutline) },
        { juce::ListBox::textColourId, colourOf (ink) },
        // The framework's file chooser lists its files on the cream list background.
        { juce::DirectoryContentsDisplayComponent::textColourId, colourOf (ink) },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, withAlphaByte (olive, 0x4c) },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, colourOf (ink) },
        { juce::ScrollBar::thumbColourId, withAlphaByte (muted, 0x99) },
        { juce::Slider::thumbColourId, colourOf (paper) },
        { juce::Slider::trackColourId, colourOf (teal) },
        { juce::Slider::backgroundColourId, colourOf (slate) },
        { juce::Slider::textBoxTextColourId, colourOf (ink) },
        { juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000u) },
        { juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000u) },
    };
    for (const auto& [id, colour] : ids)
        setColour (id, colour);
}

Look::~Look() = default;

juce::Typeface::Ptr Look::getTypefaceForFont (const juce::Font& font)
{
    const auto& regular = regularTypefaceHolder();
    if (regular != nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const auto style = font.getTypefaceStyle().toLowerCase();
        // The style text is checked as well as isBold, so a style such as SemiBold also gets the
        // bold face. With no bold face the regular one is used.
        if (! font.isBold() && ! style.contains ("bold") && ! style.contains ("semi"))
            return regular;
        const auto& bold = boldTypefaceHolder();
        return bold != nullptr ? bold : regular;
    }
    return LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool over, bool down)
{
    const auto style = getStyle (button);
    const auto colours = getButtonColours (style, getStyleAccent (button), button.getToggleState(),
                                           isDisabled (button), over, down);
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto radius = style == "pick" ? 5.0f : 6.0f;
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (colours.fill);
    g.fillRoundedRectangle (r, radius);
    g.setColour (colours.outline);
    g.drawRoundedRectangle (r, radius, 1.0f);
}

juce::Font Look::getTextButtonFont (juce::TextButton&, int) { return makeFont (12.0f, true); }

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto style = getStyle (button);
    g.setColour (getButtonTextColour (style, button.getToggleState(), isDisabled (button)));
    const auto bold = getStyleBold (button);
    auto font = makeFont (getStyleFontSize (button), bold);
    if (bold)
        font.setExtraKerningFactor (0.06f);
    g.setFont (font);
    const auto area = getButtonTextArea (button.getWidth(), button.getHeight(), getStylePadLeft (button));
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // The application's typefaces have no triangles: a lone "◀" or "▶" is drawn as its shape, as tall as
    // the font's capitals.
    const auto text = button.getButtonText();
    if (text.length() == 1 && (text[0] == 0x25c0 || text[0] == 0x25b6))
    {
        // A width of 0.87 times the height, about half the square root of 3, makes the triangle
        // nearly equilateral: capitals 10 high give a base of 10 and a depth of 8.7.
        const auto h = getCapHeight (font), w = h * 0.87f;
        const auto c = area.toFloat().getCentre();
        juce::Path triangle;
        if (text[0] == 0x25b6)
            triangle.addTriangle (c.x - w * 0.5f, c.y - h * 0.5f, c.x - w * 0.5f, c.y + h * 0.5f, c.x + w * 0.5f, c.y);
        else
            triangle.addTriangle (c.x + w * 0.5f, c.y - h * 0.5f, c.x + w * 0.5f, c.y + h * 0.5f, c.x - w * 0.5f, c.y);
        g.fillPath (triangle);
        return;
    }
    // Within a text ("PRACTISE ▸", "◀  SET", "Keep sound  ▾") the triangles are drawn as shapes too.
    const auto isTriangle = [] (juce::juce_wchar ch) { return ch == 0x25c0 || ch == 0x25b6 || ch == 0x25b8 || ch == 0x25be; };
    bool hasTriangle = false;
    for (auto ch : text)
        hasTriangle = hasTriangle || isTriangle (ch);
    if (hasTriangle)
    {
        const auto cap = getCapHeight (font);
        const auto triangleWidth = [&] (juce::juce_wchar ch) { return (ch == 0x25b8 || ch == 0x25be ? 0.7f : 0.87f) * cap; };
        // Cuts the text at its triangles, which leaves one run more than marks: "PRACTISE ▸" gives
        // the runs "PRACTISE " and "" with one mark, and "◀  SET" gives "" and "  SET". Empty runs
        // are kept because mark i has to follow run i.
        juce::StringArray runs;
        juce::Array<juce::juce_wchar> marks;
        juce::String run;
        for (auto ch : text)
        {
            if (isTriangle (ch))
            {
                runs.add (run);
                marks.add (ch);
                run.clear();
            }
            else
                run += juce::String::charToString (ch);
        }
        runs.add (run);
        float total = 0.0f;
        for (int i = 0; i < runs.size(); ++i)
            total += font.getStringWidthFloat (runs[i]) + (i < marks.size() ? triangleWidth (marks[i]) : 0.0f);
        const auto a = area.toFloat();
        // Centres the whole line but never starts left of the area, so a text that's too long
        // loses its end: in an area from 10 to 110, a total of 60 starts at 30 and a total of 140
        // at 10.
        auto x = juce::jmax (a.getX(), a.getCentreX() - total * 0.5f);
        const auto cy = a.getCentreY();
        for (int i = 0; i < runs.size(); ++i)
        {
            const auto rw = font.getStringWidthFloat (runs[i]);
            // The spare pixel keeps rounding from shortening a run that fits, and the limit at the
            // right edge brings in the ellipsis for one that doesn't.
            g.drawText (runs[i], juce::Rectangle<float> (x, a.getY(), juce::jmin (rw + 1.0f, a.getRight() - x), a.getHeight()),
                        juce::Justification::centredLeft, true);
            x += rw;
            if (i < marks.size() && x < a.getRight())
            {
                const auto ch = marks[i];
                // For capitals 10 high, 0x25be becomes 7 wide and 5.6 high, 0x25b8 7 by 8, and the
                // large left and right ones 8.7 by 10.
                const auto w = triangleWidth (ch), h = ch == 0x25be ? w * 0.8f : cap * (ch == 0x25b8 ? 0.8f : 1.0f);
                juce::Path triangle;
                if (ch == 0x25be)
                    triangle.addTriangle (x, cy - h * 0.5f, x + w, cy - h * 0.5f, x + w * 0.5f, cy + h * 0.5f);
                else if (ch == 0x25c0)
                    triangle.addTriangle (x + w, cy - h * 0.5f, x + w, cy + h * 0.5f, x, cy);
                else
                    triangle.addTriangle (x, cy - h * 0.5f, x, cy + h * 0.5f, x + w, cy);
                g.fillPath (triangle);
                x += w;
            }
        }
        return;
    }
    // Plain text stays on one line and may be squeezed to 80% of its width before it's cut short.
    g.drawFittedText (text, area, juce::Justification::centred, 1, 0.8f);
}

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool over, bool)
{
    using namespace Palette;
    const auto f = isDisabled (button) ? 0.45f : 1.0f;
    const auto on = button.getToggleState();
    // Centres the 16-pixel box in a button up to 22 high and holds it 3 from the top in a taller
    // one, level with the 22-pixel strip the caption is centred in: at height 40 the box's middle
    // is 3 + 8 = 11.
    const auto y = juce::jmin ((float) (button.getHeight() - 16) * 0.5f, 3.0f);

    g.setColour (scaleAlpha (colourOf (on ? olive : paper), f));
    g.fillRoundedRectangle (0.0f, y, 16.0f, 16.0f, 4.0f);
    g.setColour (scaleAlpha (colourOf (on ? olive : (over ? ink : muted)), f));
    g.drawRoundedRectangle (0.75f, y + 0.75f, 14.5f, 14.5f, 4.0f, 1.5f);

    if (on)
    {
        juce::Path tick;
        tick.startNewSubPath (4.0f, y + 8.0f);
        tick.lineTo (7.0f, y + 11.5f);
        tick.lineTo (12.5f, y + 4.0f);
        g.setColour (scaleAlpha (colourOf (paper), f));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (scaleAlpha (colourOf (ink), f));
    g.setFont (makeFont (13.0f, false));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (26, 0, juce::jmax (button.getWidth() - 26, 0), 22),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void Look::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void Look::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.0f);
}

void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (colourOf (Palette::inkDeep));
    g.setColour (colourOf (Palette::popupFrame));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

juce::Font Look::getPopupMenuFont() { return makeFont (13.5f, false); }

void Look::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list,
                                       juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                       juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    juce::LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox, goUpButton);
    // The "file:" label stands beside its box on the window's background, where the labels' ink is lost.
    for (auto* child : browser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setColour (juce::Label::textColourId, colourOf (Palette::paper));
}

juce::Component* Look::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    if (auto* parent = options.getParentComponent())
        return parent;
    // The zoom is a transform on the screen's content: a menu inside that component is zoomed with it,
    // one on the desktop or in the window would come out at scale 1.
    if (auto* target = options.getTargetComponent())
    {
        // The search starts at the target itself and stops at the nearest transformed component.
        // With no transform at all the top-level component becomes the parent, and without a
        // target the null result leaves the menu on the desktop.
        for (auto* c = target; c != nullptr; c = c->getParentComponent())
            if (! c->getTransform().isIdentity())
                return c;
        return target->getTopLevelComponent();
    }
    return nullptr;
}

void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto w = (float) width, h = (float) height;
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 5.0f);
    // Only focus on the box itself counts here, whereas the text editor's outline also counts
    // focus held by a child.
    g.setColour (box.hasKeyboardFocus (false) ? colourOf (Palette::olive) : box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
    // The icon's triangle fills the upper 0.6 of its square, so the 5-pixel target gives an arrow
    // 3 pixels deep.
    drawIcon (g, makeDropDownIcon(), { w - 18.0f, h * 0.5f - 2.5f, 8.0f, 5.0f },
              box.findColour (juce::ComboBox::arrowColourId).getARGB(), 0.0f);
}

juce::Font Look::getComboBoxFont (juce::ComboBox&) { return makeFont (13.0f, false); }

juce::Font Look::getLabelFont (juce::Label& label) { return label.getFont(); }

void Look::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float, float,
                             juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto cy = (float) y + (float) height * 0.5f;
    const auto fx = (float) x;
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (fx, cy - 2.0f, (float) width, 4.0f, 2.0f);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    // sliderPos is a pixel position in the same coordinates as x, not a value, so the filled part
    // runs straight from x to it. A position left of x gives zero width.
    g.fillRoundedRectangle (juce::jmin (sliderPos, fx), cy - 2.0f, juce::jmax (sliderPos - fx, 0.0f), 4.0f, 2.0f);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);
}

//==============================================================================
namespace
{
// getTooltipBounds and drawTooltip have to split on this same test: the one-line layout and the V4
// layout size tips differently, and a mixed pair would draw a tip in bounds meant for the other.
bool isMultiLine (const juce::String& tip) { return tip.containsAnyOf ("\r\n"); }
} // namespace

juce::Rectangle<int> Look::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                             juce::Rectangle<int> parentArea)
{
    if (isMultiLine (tipText))
        return LookAndFeel_V4::getTooltipBounds (tipText, screenPos, parentArea);
    // Places the tip 12 right of and 18 below the given position, then shifts it into the parent
    // area: (100, 50) puts it at (112, 68) when there's room.
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 18, getTooltipWidth (tipText), 26)
        .constrainedWithin (parentArea);
}

void Look::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    if (isMultiLine (text))
    {
        LookAndFeel_V4::drawTooltip (g, text, width, height);
        return;
    }
    using namespace Palette;
    const auto h = (float) height;
    g.setColour (withAlphaByte (inkDeep, 0xf7));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, h, 5.0f);

    // Segments are laid side by side from a margin of 10, so their widths and getTooltipWidth,
    // which sized the tip, have to agree.
    auto x = 10.0f;
    for (const auto& segment : parseTooltipMarkup (text))
    {
        const auto sw = segment.getWidth();
        if (segment.isKey)
        {
            // The key is two layers: this lower one shows a single pixel below the face drawn over
            // it, as an edge. At height 26 it covers 6 to 22 and the face 5 to 21.
            g.setColour (colourOf (segment.secondary ? dust : cream));
            g.fillRoundedRectangle (x + 2.0f, 6.0f, sw - 4.0f, h - 10.0f, 3.5f);
            const juce::Rectangle<float> face (x + 2.0f, 5.0f, sw - 4.0f, h - 10.0f);
            g.setColour (segment.secondary ? colourOf (sand).darker (0.25f) : colourOf (paper));
            g.fillRoundedRectangle (face, 3.5f);
            g.setColour (colourOf (ink));
            g.setFont (makeFont (11.0f, true));
            g.drawText (segment.text, face, juce::Justification::centred, true);
        }
        else
        {
            g.setColour (colourOf (segment.secondary ? dust : paper));
            g.setFont (makeFont (12.5f, false));
            g.drawText (segment.text, juce::Rectangle<float> (x, 0.0f, sw + 2.0f, h), juce::Justification::centredLeft, true);
        }
        x += sw;
    }
}
} // namespace ks
