#pragma once

// One factory program: a whole sound of one instrument, knob values as plain values from 0 to 10.
struct AmpProgram
{
    const char* name;
    int instrument; // 0 guitar, 1 bass
    int model;
    float gain, tone, reverbOrComp;
};

constexpr int ampProgramCount = 10;
constexpr int defaultGuitarProgram = 0;
constexpr int defaultBassProgram = 7;

extern const AmpProgram ampPrograms[ampProgramCount];
