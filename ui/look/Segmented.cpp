/*
 * Turns a list of labels into a row of buttons with one choice. A click first updates the
 * selection and then reports the index through onChange, while a direct call of setSelectedIndex
 * changes it without a report. The layout rounds the segments' edges rather than their widths, so
 * rounding errors don't add up along the row.
 */
#include "ui/look/Segmented.h"

#include "ui/look/Look.h"
#include "ui/look/Style.h"

#include <cmath>

namespace ks
{
namespace
{
// Rounds to the nearest integer, halves to even, so that rows of segments come out symmetric.
int roundEven (double v) { return (int) std::nearbyint (v); }
} // namespace

Segmented::Segmented (const juce::StringArray& labels, bool light, const juce::String& styleName)
    : equalWidths (styleName.isNotEmpty())
{
    for (int i = 0; i < labels.size(); ++i)
    {
        auto* b = buttons.add (new juce::TextButton (labels[i]));
        if (equalWidths)
            setStyle (*b, styleName, 0, 11.0f, true);
        else
            setStyle (*b, light ? "segLight" : "seg", 0, 12.0f, false);
        b->onClick = [this, i] {
            setSelectedIndex (i);
            if (onChange)
                onChange (i);
        };
        addAndMakeVisible (b);
    }
}

void Segmented::setSelectedIndex (int index)
{
    selectedIndex = index;
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == index, juce::dontSendNotification);
}

void Segmented::setSegmentText (int index, const juce::String& text)
{
    if (juce::isPositiveAndBelow (index, buttons.size()))
        buttons[index]->setButtonText (text);
    resized();
}

void Segmented::resized()
{
    const auto n = buttons.size();
    if (n == 0)
        return;
    const auto w = (double) getWidth();
    const auto h = getHeight();
    if (equalWidths)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = roundEven (i * (w + 4.0) / n);
            // The width plus one gap is divided, and each segment gives up 4 pixels on its right:
            // at width 100, three segments start at 0, 35 and 69 and are 31, 30 and 31 wide.
            buttons[i]->setBounds (x, 0, roundEven ((i + 1) * (w + 4.0) / n) - x - 4, h);
        }
        return;
    }

    const auto font = makeFont (12.0f, false);
    std::vector<double> weights;
    auto sum = 0.0;
    for (auto* b : buttons)
    {
        weights.push_back (std::ceil (font.getStringWidthFloat (b->getButtonText())) + 18.0);
        sum += weights.back();
    }
    auto p = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto x = roundEven (p);
        p += weights[(size_t) i] / sum * w;
        // Segments before the last reach one pixel into the next: weights 60 and 40 at width 200
        // give 0 to 121 and 120 to 200.
        buttons[i]->setBounds (x, 0, roundEven (p) - x + (i < n - 1 ? 1 : 0), h);
    }
}
} // namespace ks
