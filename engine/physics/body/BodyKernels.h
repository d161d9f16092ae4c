// The body rotation's lane kernel (BodyRotation.cpp): a body's matrix turned by a turn in the
// body's own frame (the turn acts first), the plain formula, one coordinate at a time, then x and
// y side by side in two-double lanes. Both give the same floats bit for bit; tests compare them.
#pragma once

#include "maths/Types.h"

// Row i of the turned matrix is sum_k c_k m[k] (+ m[3] for the translation) with c the turn's
// row i (r[i], and t for the translation), each coordinate summed in k's order in double and
// rounded to float once.
void bz_Phys_TurnMatrixPlain(const double r[3][3], const double t[3], bzM34 *matrix);
void bz_Phys_TurnMatrix(const double r[3][3], const double t[3], bzM34 *matrix);
