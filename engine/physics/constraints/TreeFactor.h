// The envelope form of a tree's factored joint rows: each row of the matrix and of its Cholesky
// factor is kept only from the first column where it can be non-zero (the first row that shares
// a body with it, a coupling partner counted), so that a chain's rows make a band and the
// matrix build, the factorisation and both substitutions visit a number of elements that grows
// with the rows, not with their square. In a tree the rows come depth first, so a row's
// envelope reaches back over the branches between its joint and its parent's: a tree with short
// side branches stays near linear, one with long side branches grows with their square.
//
// The envelope form gives the packed form's factor and solution bit for bit: each row keeps
// BZ_TREE_ENVELOPE_LEAD zeros before its first column, so that every sum starts where the packed
// form's sums in groups of four start, and only whole groups of zero products are skipped.
// bzgFastPaths.bandedTreeFactor (core/FastPaths.h) chooses it; the packed form is the plain
// reference.
#pragma once

#include <cstdint>

struct bzPhysRow;
struct bzPhysTreeStep;

constexpr int32_t BZ_TREE_ENVELOPE_LEAD = 3;

// Bytes of scratch bz_Phys_TreeEnvelope needs for n rows.
uint32_t bz_Phys_TreeEnvelopeScratchBytes(int32_t n);
// The envelope of the matrix of n rows: from[r], the first column kept of row r; at[r], so that
// element (r, c) lies at band[at[r] + c]; reach[c], the last row that keeps column c. Returns
// the floats of the band, or -1 when the scratch is too small.
int64_t bz_Phys_TreeEnvelope(bzPhysRow *const *rows, int32_t n, int32_t *from, int32_t *at,
                             int32_t *reach, void *scratch, uint32_t scratchBytes);
// In-place Cholesky factorisation of the matrix in the envelope form; the same arithmetic as
// bz_Phys_FactorPackedMatrix (ConstraintSolver.h), with the same dependent rows retired.
// Returns the number of rows retired.
int32_t bz_Phys_FactorEnvelope(float *band, const int32_t *at, const int32_t *from, int32_t n);
// Solves L L^T x = b with the factor in the envelope form, as bz_Phys_SolvePackedFactor does.
void bz_Phys_SolveEnvelopeFactor(int32_t n, const float *band, const int32_t *at,
                                 const int32_t *from, const int32_t *reach, const float *b,
                                 float *x);

// The packed factor of a record: the factor itself in the packed form; in the envelope form the
// factor unpacked into room taken from the work area on first need (null after error 6), kept
// until the record is factored again.
float *bz_Phys_TreeStepPackedFactor(bzPhysTreeStep *record);

// Elements visited by the joint-row matrix builds, factorisations and solves of tree records
// (both forms) since the program started: entries built, products summed, entries walked.
uint64_t bz_Phys_TreeFactorWork();
void bz_Phys_AddTreeFactorWork(uint64_t elements);
