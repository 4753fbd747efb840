#include "ui/main/MainComponent.h"

namespace ks
{
// Playing the set's songs comes with the set-playing flow.
void MainComponent::wireSetSongPanelPlay (SetSongPanel&, int) {}
} // namespace ks
