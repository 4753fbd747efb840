#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// What the editor, the parameter choices and the preset files show of a model.
struct AmpModelInfo
{
    const char* name;
    const char* description;
    const char* cabinet;
    uint32_t colour; // ARGB
};

// Instrument 1 is bass, any other value guitar; the index is clamped to the instrument's models.
const AmpModelInfo& getModelInfo (int instrument, int index);

// The model names of one instrument, in model order.
juce::StringArray getModelNames (int instrument);
