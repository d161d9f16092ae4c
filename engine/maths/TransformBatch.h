// Points through one 3x4 transform in a batch: each exactly as bz_M34_TransformPointInto gives
// it. With the batch switch on (the default) the matrix is held in locals, so that several
// points are worked at once; off, the points go through bz_M34_TransformPointInto one by one,
// the reference.
#pragma once

#include "maths/Types.h"

#include <cstdint>

// out[i] = in[i] M for count points. out may be in itself but must not otherwise overlap it.
void bz_M34_TransformPointsInto(const bzM34 *m, const bzV3 *in, bzV3 *out, int32_t count);
// The batch switch; gives the previous setting.
int32_t bz_M34_SetBatchTransform(int32_t on);
