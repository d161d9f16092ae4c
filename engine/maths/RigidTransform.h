// Relative transforms of rigid placements: when the rotation rows of both placements are
// orthonormal, the inverse of each is its transposed rotation, so the pair of transforms
// between two frames comes from dot products alone, without the general inverse and its
// determinant. The fast form of bz_M34_RelativePair (Matrix.h), which stays the reference: the
// results agree with it to within the rounding of the general inverse (about 1e-6 of the
// matrices' scale) but not bit for bit.
#pragma once

#include "maths/Types.h"

#include <cstdint>

// How far R R^T may be from the identity, entry by entry, for a placement to count as rigid.
constexpr float kRigidTolerance = 4e-6f;

// 1 when the three rotation rows of m are orthonormal within kRigidTolerance (reflections
// included); 0 otherwise, and for rows that are not finite. The translation is not read.
int32_t bz_M34_IsRigid(const bzM34 *m);
// bz_M34_RelativePair for two rigid placements (neither null): relOut = b a^-1 and invOut its
// inverse, each computed from the two placements directly. Returns 0 with nothing written
// when either placement is not rigid or a translation of the results is not finite (the
// rotations of rigid placements always are). Outputs may be null.
// Worked in lanes (RigidTransformKernels.cpp), the results and the answer bit for bit those of
// bz_M34_RigidRelativePairPlain, the same formulas element by element.
int32_t bz_M34_RigidRelativePair(const bzM34 *a, const bzM34 *b, bzM34 *relOut, bzM34 *invOut);
int32_t bz_M34_RigidRelativePairPlain(const bzM34 *a, const bzM34 *b, bzM34 *relOut, bzM34 *invOut);
// bz_InverseOrthoM34Into of a rigid m (the transposed rotation, -(t R^T)); returns 0 with
// nothing written when m is not rigid. The lanes form and its plain reference, equal bit for
// bit. out must not overlap m.
int32_t bz_M34_RigidInverse(const bzM34 *m, bzM34 *out);
int32_t bz_M34_RigidInversePlain(const bzM34 *m, bzM34 *out);
// 1 when all twelve elements of m are finite (no infinity, no NaN).
int32_t bz_M34_IsFinite(const bzM34 *m);
