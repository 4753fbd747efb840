#pragma once

#include <array>
#include <cstdint>

// One pedal of the board; the row's position is its pedal index (0 compressor, 1 drive, 2 modulation,
// 3 delay).
struct PedalInfo
{
    const char* title;
    const char* shortName;
    const char* description;
    std::uint32_t colour; // ARGB
    const char* onParameter;
};

inline constexpr std::array<PedalInfo, 4> pedalInfos { {
    { "COMP", "CMP", "Even and longer notes", 0xFF8A7F3C, "comp_on" },
    { "DRIVE", "DRV", "Crunch and solo boost", 0xFFB5652A, "drive_on" },
    { "MODULATION", "MOD", "Flanger, chorus, phaser", 0xFF2F6E6A, "chorus_on" },
    { "DELAY", "DLY", "Echo", 0xFF566B80, "delay_on" },
} };
