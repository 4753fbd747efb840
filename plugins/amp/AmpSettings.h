#pragma once

// The amp's parameters as one block's snapshot, handed from the processor to the channel.
struct AmpSettings
{
    int instrument = 0; // 0 guitar, 1 bass
    int model = 0;
    float gain = 0.5f;         // 0 to 1
    float tone = 0.5f;         // 0 to 1
    float volumeDb = 0.0f;     // -24 to +12
    float reverbOrComp = 0.0f; // reverb (guitar) or compressor (bass), 0 to 1
    bool cabOn = true;
};
