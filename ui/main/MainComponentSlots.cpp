#include "ui/main/MainComponent.h"

namespace ks
{
// The slot operations and the cards' callbacks come with the slot flow.
void MainComponent::buildSlotCards()
{
    for (int i = 0; i < 4; ++i)
    {
        slotCards[(size_t) i] = std::make_unique<SlotCard> (i);
        addAndMakeVisible (*slotCards[(size_t) i]);
    }
}
void MainComponent::refreshSlotCards() {}
void MainComponent::pollSlotPresets() {}
} // namespace ks
