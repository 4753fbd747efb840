/*
 * Holds the factory sounds as one constant table and hands out a reference to it, so that a call
 * copies and allocates nothing.
 */
#include "plugins/pedals/PedalProgram.h"

// The table has static storage, so the reference and the name pointers in its rows stay valid for
// the whole run.
const std::array<PedalProgram, 13>& getPedalPrograms() noexcept
{
    // Rows fill PedalProgram by position, so a new or moved field must be changed in each row too:
    // neighbours of one type, such as delayTime and delayMix, would swap without an error.
    // "Slapback" ends in false, 2, 110, 30, 1: sync off, note 2, time 110, mix 30, repeats 1.
    static constexpr std::array<PedalProgram, 13> programs { {
        { "Clean Ambient",   true,  5.0f, 0.0f, false, 1, 4.0f, 5.0f, 0.0f, true,  1, 0.6f,  4.0f, true,  true,  3, 380.0f, 25.0f, 4.0f },
        { "Clean Comp",      true,  5.5f, 0.0f, false, 1, 4.0f, 5.0f, 0.0f, false, 1, 0.8f,  4.5f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "80s Chorus",      true,  4.0f, 0.0f, false, 1, 4.0f, 5.0f, 0.0f, true,  1, 0.9f,  6.0f, true,  true,  2, 380.0f, 20.0f, 3.0f },
        { "Crunch",          false, 5.0f, 0.0f, true,  1, 4.0f, 5.5f, 0.0f, false, 1, 0.8f,  4.5f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "Solo Boost",      false, 5.0f, 0.0f, true,  1, 6.5f, 6.0f, 4.0f, false, 1, 0.8f,  4.5f, true,  true,  2, 380.0f, 22.0f, 3.5f },
        { "Dotted Eighth",   true,  5.0f, 0.0f, false, 1, 4.0f, 5.0f, 0.0f, false, 1, 0.8f,  4.5f, true,  true,  2, 380.0f, 35.0f, 5.0f },
        { "Slapback",        false, 5.0f, 0.0f, true,  0, 5.0f, 6.0f, 0.0f, false, 1, 0.8f,  4.5f, true,  false, 2, 110.0f, 30.0f, 1.0f },
        { "Bass Squeeze",    true,  6.0f, 2.0f, false, 1, 4.0f, 5.0f, 0.0f, false, 1, 0.8f,  4.5f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "Bass Grit",       true,  5.0f, 0.0f, true,  1, 3.0f, 4.0f, 0.0f, false, 1, 0.8f,  4.5f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "Heavy",           false, 5.0f, 0.0f, true,  2, 6.0f, 5.0f, 0.0f, false, 1, 0.8f,  4.5f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "Lead Distortion", false, 5.0f, 0.0f, true,  2, 7.5f, 6.0f, 2.0f, false, 1, 0.8f,  4.5f, true,  true,  2, 380.0f, 22.0f, 4.0f },
        { "Jet Flanger",     false, 5.0f, 0.0f, true,  1, 5.0f, 5.5f, 0.0f, true,  0, 0.25f, 8.0f, false, true,  2, 380.0f, 30.0f, 3.5f },
        { "Phase Funk",      true,  5.0f, 0.0f, false, 1, 4.0f, 5.0f, 0.0f, true,  2, 1.2f,  5.0f, false, true,  2, 380.0f, 30.0f, 3.5f },
    } };
    return programs;
}
