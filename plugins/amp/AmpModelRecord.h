#pragma once

#include <cstdint>

// One cabinet filter: 'h' high-pass, 'l' low-pass, 'p' peak, anything else no filter.
struct CabinetRow
{
    char filterType;
    float hz, q, db;
};

constexpr int cabinetRowCount = 7;
constexpr int maxStageCount = 3;

struct AmpStage
{
    float gainAtZeroDb, gainAtFullDb, bias, lowPassHz, highPassHz;
};

// Everything that makes one amp model, as constant data.
struct AmpModelRecord
{
    float inputHighPassHz;
    float prePeakHz, prePeakQ, prePeakDb;
    float preShelfHz, preShelfDbPerGain;
    int32_t stageCount;
    AmpStage stages[maxStageCount];
    float toneLowHz, toneLowAtZeroDb, toneLowAtFullDb;
    float toneMidHz, toneMidQ, toneMidAtZeroDb, toneMidAtFullDb;
    float toneHighHz, toneHighAtZeroDb, toneHighAtFullDb;
    float driveAtZeroDb, driveAtFullDb;
    float sag;
    float postShelfHz, postShelfDb;
    float postPeakHz, postPeakDb;
    float splitHz;
    float trimDb;
    CabinetRow cabinet[cabinetRowCount];
};

constexpr int bassModelCount = 3;
constexpr int guitarModelCount = 4;

// Bass: Vintage, Studio, Growl. Guitar: British, American, Chime, Modern.
extern const AmpModelRecord bassModelRecords[bassModelCount];
extern const AmpModelRecord guitarModelRecords[guitarModelCount];

// The record for an instrument (1 bass, anything else guitar) and a model index, clamped to its range.
const AmpModelRecord& getModelRecord (int instrument, int model);
