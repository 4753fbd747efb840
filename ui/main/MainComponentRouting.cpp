#include "ui/main/MainComponent.h"

namespace ks
{
// The input and output menus come with the routing flow.
void MainComponent::refreshInputLabel() {}
void MainComponent::refreshOutputLabel() {}
} // namespace ks
