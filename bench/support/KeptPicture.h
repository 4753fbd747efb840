#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ks::bench
{
// A full paint of a component and its children at a zoom into a picture made once, as a window paints
// into the buffer it keeps. The picture is made and its memory written before any paint is timed, so a
// paint's figure holds the component's own work and not the page faults of a fresh buffer.
class KeptPicture
{
public:
    KeptPicture (const juce::Component& c, float zoomToUse)
        : zoom (zoomToUse),
          image (juce::Image::ARGB, juce::roundToInt ((float) c.getWidth() * zoom), juce::roundToInt ((float) c.getHeight() * zoom), true)
    {
        image.clear (image.getBounds(), juce::Colours::black);
    }

    void paint (juce::Component& c)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (zoom));
        c.paintEntireComponent (g, true);
    }

    const float zoom;
    juce::Image image;
};
} // namespace ks::bench
