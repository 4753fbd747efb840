#include "ui/main/MainComponent.h"

namespace ks
{
// The take controls come with the take flow.
void MainComponent::refreshTakeState() {}
} // namespace ks
