#include "plugins/amp/CachedPicture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace
{
// The software renderer keeps its transform to itself; a derived class may name the state stack it holds.
struct RendererTransform : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<juce::AffineTransform> of (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return {};
        const auto& stack = renderer->*(&RendererTransform::stack);
        return stack->transform.getTransform();
    }
};

struct Kept
{
    juce::String key;
    float scaleX = 0.0f, scaleY = 0.0f, phaseX = 0.0f, phaseY = 0.0f;
    juce::Rectangle<int> pixels; // the image's place relative to the whole pixel below the origin
    juce::Image image;
    juce::uint32 lastUse = 0;
};

// The copies go with the framework's other caches when it shuts down.
struct Store final : juce::DeletedAtShutdown
{
    ~Store() override { instance() = nullptr; }

    static Store*& instance()
    {
        static Store* store = nullptr;
        return store;
    }

    static Store& get()
    {
        auto*& store = instance();
        if (store == nullptr)
            store = new Store();
        return *store;
    }

    std::vector<Kept> copies;
    juce::uint32 useCounter = 0;
};
} // namespace

void CachedPicture::draw (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& key,
                          const std::function<void (juce::Graphics&)>& paint)
{
    const auto transform = RendererTransform::of (g);
    if (! transform || transform->mat01 != 0.0f || transform->mat10 != 0.0f || transform->mat00 <= 0.0f
        || transform->mat11 <= 0.0f || area.isEmpty())
    {
        paint (g);
        return;
    }

    // The origin's place in device pixels: a whole pixel and the phase within it.
    const auto t = *transform;
    const auto wholeX = std::floor (t.mat02), wholeY = std::floor (t.mat12);
    const auto phaseX = t.mat02 - wholeX, phaseY = t.mat12 - wholeY;

    auto& store = Store::get();
    auto& copies = store.copies;
    Kept* copy = nullptr;
    for (auto& c : copies)
        if (c.scaleX == t.mat00 && c.scaleY == t.mat11 && c.phaseX == phaseX && c.phaseY == phaseY && c.key == key)
        {
            copy = &c;
            break;
        }

    if (copy == nullptr)
    {
        if ((int) copies.size() >= maxKept)
            copies.erase (std::min_element (copies.begin(), copies.end(),
                                            [] (const Kept& a, const Kept& b) { return a.lastUse < b.lastUse; }));
        const auto toPixels = juce::AffineTransform::scale (t.mat00, t.mat11).translated (phaseX, phaseY);
        // A pixel more on each side for the antialiased edges.
        const auto pixels = area.transformedBy (toPixels).getSmallestIntegerContainer().expanded (1);
        juce::Image image (juce::Image::ARGB, pixels.getWidth(), pixels.getHeight(), true);
        {
            juce::Graphics ig (image);
            ig.addTransform (toPixels.translated ((float) -pixels.getX(), (float) -pixels.getY()));
            paint (ig);
        }
        copies.push_back ({ key, t.mat00, t.mat11, phaseX, phaseY, pixels, image });
        copy = &copies.back();
    }
    copy->lastUse = ++store.useCounter;

    // Placed on whole device pixels: the drawing's transform undone, the copy moved by whole pixels.
    const juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colours::black);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (copy->image,
                            juce::AffineTransform::translation (wholeX + (float) copy->pixels.getX(), wholeY + (float) copy->pixels.getY())
                                .followedBy (t.inverted()));
}
