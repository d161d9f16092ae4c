// The score server's judging: the reference record it holds (read from a small text file of
// its own) and the rules that fill the points fields of a run's score record from it. The
// rules are written down in README.md beside this file.
#pragma once

#include "game/common/ScoreRecord.h"

#include <cstdint>
#include <string>

constexpr int32_t JUDGE_MAX_PATHS = SCORE_ENTRIES;
// The largest number of points the reference may give any one item.
constexpr int32_t JUDGE_MAX_POINTS = 1000000;

struct JudgeCasualty
{
    uint32_t state; // the state the casualty should be left in
    int32_t points;
};

struct JudgePath
{
    int32_t kind;
    int32_t slot;
    char bone[SCORE_BONE_NAME]; // the first bone hit
    bzV3 hit;                   // the hit point in that bone's frame
    int32_t points;
    int32_t accuracy; // the accuracy bonus possible
    float r0;         // the whole bonus within r0 metres
    float r1;         // none beyond r1
};

struct JudgeShot
{
    float clock; // the fire clock (film frames)
    float w0;    // the whole timing points within w0 frames
    float w1;    // none beyond w1
    int32_t points;
    int32_t pathCount;
    JudgePath paths[JUDGE_MAX_PATHS];
};

struct JudgeReference
{
    JudgeCasualty casualties[SCORE_SLOTS];
    int32_t shotCount; // 1 to SCORE_SHOTS
    JudgeShot shots[SCORE_SHOTS];
    int32_t penalty; // per shot beyond the third
};

// Reads a reference from its text. True on success; false with a message that names the line.
bool Judge_ParseReference(const std::string &text, const std::string &name, JudgeReference *out,
                          std::string *error);
// Reads a reference file: as above, or false when the file cannot be read.
bool Judge_LoadReference(const std::string &path, JudgeReference *out, std::string *error);
// Fills every points field of the record from the reference (clearing what the record held in
// them); nothing else changes.
void Judge_Score(const JudgeReference &reference, ScoreResult *record);
