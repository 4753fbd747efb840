#include "ui/main/MainComponent.h"

namespace ks
{
// The set view and playing sets come with the set flow.
void MainComponent::refreshSetView() {}
void MainComponent::restoreSet() {}
void MainComponent::storeSetSongIfChanged() {}
void MainComponent::setTick() {}
} // namespace ks
