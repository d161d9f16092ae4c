// The segment against an aligned box of bz_Segment_AlignedBox (SegmentQueries.h): the plain
// formula, one axis at a time, then the three axes side by side in lanes. Both give the same
// results bit for bit; tests compare them.
#pragma once

#include "maths/Types.h"

#include <cstdint>

// bz_Segment_AlignedBox's result for a start and an end with every coordinate finite: -1 when
// the start lies inside the box (faces included), with the hit point the start; 0 no hit; else
// the face code of the entry face with t and the hit point written.
int32_t bz_Segment_AlignedBoxPlain(const bzV3 &start, const bzV3 &end, const bzBox &box,
                                   bzV3 *hitOut, float *tOut);
// The same in lanes; false when a coordinate of the start or the end is not finite (nothing is
// written then).
bool bz_Segment_AlignedBoxLanes(const bzV3 &start, const bzV3 &end, const bzBox &box, bzV3 *hitOut,
                                float *tOut, int32_t *result);
