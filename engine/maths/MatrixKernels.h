// The general 3x3 inverse and determinant of the matrix library (Matrix.cpp): the plain
// formulas, in double one element at a time with the products summed one by one, then the same
// in two-double lanes, and the inverse with its sums taken in the quickest order, which falls
// back to the one-by-one sums where their order could matter (MatrixKernels.cpp says why).
// The lanes equal the plain formulas bit for bit; tests compare them.
#pragma once

#include "maths/Types.h"

#include <cmath>

namespace bzMatrixKernels
{
// The split-sign determinant of rows (a b c), (d e f), (g h k): the six triple products
// a e k, b f g, c d h, -c e g, -a f h, -b d k, in that order, each added to a positive sum P
// when >= 0, else to a negative sum N; det = P + N, and P - N measures cancellation.
struct SplitDet
{
    double det;
    double magnitude; // P - N
};

// What an inverse tests: nothing; the two tests of bz_InverseM33Into and bz_InverseM34Into;
// the bz_M33_Determinant flag of bz_M34_Invert.
enum class Tests
{
    None,
    TwoTests,
    Flag,
};

// The flag of bz_M33_Determinant.
inline bool TightlySingular(const SplitDet &s)
{
    return std::fabs(s.det) <= 1e-14 || std::fabs(s.det / s.magnitude) < 1e-14;
}

// Reports the failed tests of an inverse under the caller's caption.
void ReportTests(const SplitDet &s, Tests tests, const char *caption);

// ---- The plain formulas. ----

SplitDet SplitPlain(const bzV3 *m);
// The adjugate over det, each element in double (a product of two floats is exact there) and
// rounded to float once; out may be m.
void ExactInversePlain(const bzV3 *m, bzV3 *out, Tests tests, const char *caption);

// ---- The lanes. ----

SplitDet Split(const bzV3 *m);
void ExactInverse(const bzV3 *m, bzV3 *out, Tests tests, const char *caption);
// The inverse with its sums taken in the quickest order; where that order cannot be trusted,
// ExactInverse.
void Inverse(const bzV3 *rows, bzV3 *out, Tests tests, const char *caption);
} // namespace bzMatrixKernels
