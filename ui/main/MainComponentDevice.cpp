/*
 * Hands an audio device change to the device flow, songs and slot cards.
 */
#include "ui/main/MainComponent.h"


namespace ks
{
void MainComponent::onAudioDeviceChanged()
{
    device->deviceChanged();
    songs.followDeviceRate();
    slotRack->refreshCards();
}
} // namespace ks
