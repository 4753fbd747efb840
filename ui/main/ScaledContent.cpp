/*
 * Fits a child of fixed design size into whatever size this component gets: resized() derives the
 * scale, centres the child through a transform and tells it the scale.
 */
#include "ui/main/ScaledContent.h"

#include <cmath>

namespace ks
{
ScaledContent::ScaledContent (const juce::File& dataFolder)
{
    mainComponent = std::make_unique<MainComponent> (MainComponent::Options { dataFolder });
    addAndMakeVisible (*mainComponent);

    // The child must exist by now, as setSize() leads to resized(), which uses it.
    const auto size = contentSizeFor (mainComponent->getUiScale());
    setSize (size.x, size.y);
}

ScaledContent::~ScaledContent()
{
    mainComponent.reset();
}

juce::Point<int> ScaledContent::contentSizeFor (double zoom)
{
    return { (int) std::lrint (MainComponent::designWidth * zoom), (int) std::lrint (MainComponent::designHeight * zoom) };
}

void ScaledContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2824));
}

void ScaledContent::resized()
{
    const double w = getWidth(), h = getHeight();
    // The smaller ratio wins, so nothing is cut off: at 1840 x 552 the scale is 1, with 460 px
    // free on both sides.
    const double s = std::min (h / MainComponent::designHeight, w / MainComponent::designWidth);

    mainComponent->setBounds (0, 0, MainComponent::designWidth, MainComponent::designHeight);
    mainComponent->setTransform (juce::AffineTransform::scale ((float) s)
                                     .translated ((float) ((w - MainComponent::designWidth * s) / 2.0),
                                                  (float) ((h - MainComponent::designHeight * s) / 2.0)));
    mainComponent->setUiScale (s);
}
} // namespace ks
