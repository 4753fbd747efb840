#include "ui/main/MainComponent.h"

namespace ks
{
// Every control's tip comes with the tips flow.
void MainComponent::refreshTooltips() {}
} // namespace ks
