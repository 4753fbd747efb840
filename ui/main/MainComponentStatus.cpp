#include "ui/main/MainComponent.h"

namespace ks
{
// Load, dropout, latency and plug-in list texts come with the status flow.
void MainComponent::updateLatencyText() {}
void MainComponent::updateDropoutText (double) {}
void MainComponent::updatePluginListStatus() {}
} // namespace ks
