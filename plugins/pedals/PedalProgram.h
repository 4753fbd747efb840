#pragma once

#include <array>

// One factory sound of the pedal board, in plain parameter values.
struct PedalProgram
{
    const char* name;
    bool compOn;
    float compSustain, compLevel;
    bool driveOn;
    int driveMode;
    float driveAmount, driveTone, driveLevel;
    bool modOn;
    int modType;
    float modRate, modDepth;
    bool delayOn, delaySync;
    int delayNote;
    float delayTime, delayMix, delayRepeats;
};

const std::array<PedalProgram, 13>& getPedalPrograms() noexcept;
