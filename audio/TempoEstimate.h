#pragma once

#include "audio/OnsetEnvelope.h"

namespace ks
{
// Tempo in BPM of the frames [firstFrame, endFrame) of the envelopes, 0 when there is none (a window
// shorter than 4 s or without onsets). The confidence, when asked for, belongs to the tempo before its
// final refinement.
double estimateTempo (const OnsetEnvelopes& envelopes, int firstFrame, int endFrame, double* confidence = nullptr);
} // namespace ks
