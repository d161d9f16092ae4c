// The force solve's lane kernels (ConstraintSolver.cpp), each after the plain formula it
// equals bit for bit: the sparse inner products of the factorisation (here, to be inlined into
// it), the residuals of the pushing rows, the lowest open residual and the search of the inactive
// list (SolverKernels.cpp). The plain formulas say what is computed; tests hold every lane
// kernel to its plain formula.
#pragma once

#include "maths/Lanes.h"

#include <cstdint>
#include <cstring>

namespace bzSolverKernels
{
// The bits below bit k.
inline uint64_t BitsBelow(int32_t k)
{
    return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1;
}

// The residuals of the pushing rows: residual[k] = -b[k] + sum over the active positions p of
// columns[perm[p] * np + k] f[p], for k < np, each row summed in the order of the positions.
struct PushSums
{
    const float *columns; // the pushing rows' matrix entries by column (np floats a column)
    const float *b;       // the pushing rows' right-hand sides
    const uint8_t *perm;  // the rows of the active positions
    const float *f;       // the forces of the active positions
    int32_t count;        // active positions
    int32_t np;           // pushing rows
};

// The inner product of count floats four at a time, term k going to sum k % 4, then the last
// count % 4 terms to the first sum, (s0 + s1) + (s2 + s3). The factorisations and substitutions
// sum with it; a sum that starts past whole groups of zero products gives the same float.
inline float GroupDot(const float *a, const float *b, int32_t count)
{
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int32_t k = 0;
    for (; k + 4 <= count; k += 4)
    {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < count; ++k)
        s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

// A quotient over a pivot; a retired row (pivot not positive) gives 0.
inline float OverPivot(float s, float pivot)
{
    return pivot > 0.0f ? s / pivot : 0.0f;
}

// True when the pivot's square s is at or below epsilon times the row's diagonal: the row
// depends on the rows before it (or the matrix is not positive there). Relative, since in float
// a dependent row's s is a few units of rounding either side of 0, not 0
// (physics/constraints/ConstraintSolver.h).
inline bool PivotFails(float s, float diagonal, float epsilon)
{
    return !(s > epsilon * diagonal) || !(s > 0.0f);
}

// ---- The plain formulas. ----

// The inner product of count floats in four sums, term k going to sum k % 4 (to the first sum
// from the last multiple of four on), (s0 + s1) + (s2 + s3), with only the terms of the set bits
// of m (all below count) added: the others are zero products, and adding a zero product leaves a
// sum as it is (a sum that starts at +0 never becomes -0).
float SparseDotPlain(const float *a, const float *b, uint64_t m, int32_t count);
void ResidualsPlain(const PushSums &s, float *residual);
// The lowest residual below limit of the first pushing rows whose bit in active is clear, +0
// when none is below it.
float LowestOpenPlain(const float *residual, int32_t pushing, uint64_t active, float limit);
// The place in the list of the row, which it must hold.
int32_t PlaceInListPlain(const uint8_t *list, uint8_t row);

// ---- The lanes. ----

// SparseDotPlain with the four sums in the lanes of one register: each group of four terms adds
// its products, the lanes without a term adding +0, so the newest term is one product and one
// addition from the result.
inline float SparseDot(const float *a, const float *b, uint64_t m, int32_t count)
{
    const int32_t tail = count & ~3; // terms from here on go to the first sum
    uint64_t groups = m & BitsBelow(tail);
    bzLanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
    while (groups != 0)
    {
        const int32_t k = __builtin_ctzll(groups) & ~3;
        const bzLaneMask take = bz_NibbleMask(static_cast<uint32_t>(groups >> k));
        groups &= ~(uint64_t{15} << k);
        bzLanes x, y;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        sum += bz_KeepLanes(x * y, take);
    }
    float first = sum[0];
    for (uint64_t rest = m & ~BitsBelow(tail); rest != 0; rest &= rest - 1)
    {
        const int32_t k = __builtin_ctzll(rest);
        first += a[k] * b[k];
    }
    return (first + sum[1]) + (sum[2] + sum[3]);
}

// SparseDot(a, b, m, count) and SparseDot(a, c, m, count) in one walk over the bits.
inline void SparseDotPair(const float *a, const float *b, const float *c, uint64_t m, int32_t count,
                          float *ab, float *ac)
{
    const int32_t tail = count & ~3;
    uint64_t groups = m & BitsBelow(tail);
    bzLanes sumB = {0.0f, 0.0f, 0.0f, 0.0f};
    bzLanes sumC = {0.0f, 0.0f, 0.0f, 0.0f};
    while (groups != 0)
    {
        const int32_t k = __builtin_ctzll(groups) & ~3;
        const bzLaneMask take = bz_NibbleMask(static_cast<uint32_t>(groups >> k));
        groups &= ~(uint64_t{15} << k);
        bzLanes x, y, z;
        std::memcpy(&x, a + k, sizeof x);
        std::memcpy(&y, b + k, sizeof y);
        std::memcpy(&z, c + k, sizeof z);
        sumB += bz_KeepLanes(x * y, take);
        sumC += bz_KeepLanes(x * z, take);
    }
    float firstB = sumB[0], firstC = sumC[0];
    for (uint64_t rest = m & ~BitsBelow(tail); rest != 0; rest &= rest - 1)
    {
        const int32_t k = __builtin_ctzll(rest);
        firstB += a[k] * b[k];
        firstC += a[k] * c[k];
    }
    *ab = (firstB + sumB[1]) + (sumB[2] + sumB[3]);
    *ac = (firstC + sumC[1]) + (sumC[2] + sumC[3]);
}

// ResidualsPlain in groups of four lanes, then one row at a time.
void ResidualsLanes(const PushSums &s, float *residual);
// LowestOpenPlain four rows at a time; the floats from pushing to the next multiple of four are
// set to 0.
float LowestOpenLanes(float *residual, int32_t pushing, uint64_t active, float limit);
// PlaceInListPlain eight entries at a time.
int32_t PlaceInList(const uint8_t *list, int32_t count, uint8_t row);
} // namespace bzSolverKernels
