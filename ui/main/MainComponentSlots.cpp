#include "ui/main/MainComponent.h"

namespace ks
{
// The four slot cards and their operations come with the slot card.
void MainComponent::buildSlotCards() {}
void MainComponent::refreshSlotCards() {}
void MainComponent::pollSlotPresets() {}
} // namespace ks
