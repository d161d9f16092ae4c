// The matrix build's lane kernel (ConstraintMatrix.cpp): the entries 0..i of row i worked out a
// group of neighbouring columns at a time, each lane doing one entry's arithmetic, after the
// plain formula, one entry at a time. The two give the same floats bit for bit; tests compare
// them.
#pragma once

#include "maths/Types.h"

#include <cstdint>

namespace bzConstraintMatrixKernels
{
// Rows of one build at most, and the floats the lanes may read past the last one.
constexpr int32_t kRows = 256;
constexpr int32_t kColumnFloats = kRows + 8;
// A body is named by its place in the build's index as a float; no body (a row without bodyB)
// by kNoBody. idBOwn is idB, or kIgnored for a one-sided row, whose bodyB row i's own bodies do
// not see.
constexpr float kNoBody = -1.0f;
constexpr float kIgnored = -3.0f;

// The rows of one build field by field, so that the fields of neighbouring columns lie side by
// side.
struct Columns
{
    float idA[kColumnFloats];
    float idB[kColumnFloats];
    float idBOwn[kColumnFloats];
    float angular[kColumnFloats]; // 1 for an angular row, else 0
    float r[2][3][kColumnFloats]; // [side A, B][axis][row]
    float n[2][3][kColumnFloats];
};

// One body that a unit impulse on row i moves: its place (kNoBody: it moves the columns without
// a bodyB), its response (m, w) and sign, whether it is a body of row i itself (not a coupling
// partner), and the bits of the rows it is a body of (kRows bits; null for kNoBody).
struct Mover
{
    float id;
    float sign;
    bool ownBody;
    bzV3 m, w;
    const uint64_t *rows;
};

// Entry j of row i, for every j <= i, into out[j]: starting at +0, for each mover in turn, plus
// sign * Term where the mover is column j's bodyA, minus it where it is only its bodyB (for a
// body of row i itself, one-sided columns excepted). Term is the change of column j's velocity
// along its side: ((w x r) + m) . n, or w . n for an angular column.
void RowEntriesPlain(const Columns &c, const Mover *movers, int32_t count, int32_t i, float *out);

// The same in groups of four lanes, each mover only over the groups that hold a column it is a
// body of. The last group is written in full: out must have room up to the next multiple of
// four past i.
void RowEntries(const Columns &c, const Mover *movers, int32_t count, int32_t i, float *out);
} // namespace bzConstraintMatrixKernels
