#include "ui/main/MainComponent.h"

namespace ks
{
// Speed and key renders come with the speed and key flow.
void MainComponent::renderSpeedAndKey() { renderPending = false; }
} // namespace ks
