// The direct pair tests: a fast path of bz_Shape_IntersectShape (collision/ShapePair.h) for the
// pairs of spheres, tic-tacs and cuboids, beside the plain path it stands in for.
//
// The plain path brings one shape into the other's frame through the two relative transforms of
// the placements (both matrices, both ways, whatever the test reads) and calls the pair table
// through the pair globals. The direct tests take each shape's points into the world through
// its own placement, and back into the frame where the pair's distance is measured (a sphere's
// or a capsule's own frame, or a cuboid's box frame) by transposed rotations. They measure in
// that frame only when its placement (and a cuboid's own placement) is rigid, so that the
// distance is the same as in the plain path's frame; otherwise, and for every other pair, they
// leave the pair to the plain path. The tests proper are the plain path's own (CapsulesTouch,
// CapsuleBoxTouch, the strict box-sphere and sphere-sphere comparisons), the box-sphere distance
// taken without the clamp's branches.
//
// The answers agree with the plain path except for shapes within rounding (some 1e-6 of their
// size) of touching, as those of the rigid-placement switch do. Nothing here allocates or
// touches the pair globals.
#pragma once

#include "collision/Shape.h"

#include <cstdint>

// The direct test of shape a placed by pa against shape b placed by pb (null placements are the
// world frame): 1 with *touching set to 1 or 0 when the pair is sphere-sphere, sphere-cuboid,
// tic-tac-tic-tac or tic-tac-cuboid (either way round) and the frame it is measured in is rigid;
// 0, with *touching untouched, when the plain path must answer.
int32_t bz_Shape_DirectPair(const bzShape *a, const bzM34 *pa, const bzShape *b, const bzM34 *pb,
                            int32_t *touching);

// The switch of the direct tests in bz_Shape_IntersectShape, on by default; off, every pair
// takes the plain path. They run only while the rigid-placement switch is on too. Gives the
// previous setting.
int32_t bz_Shape_SetDirectPairs(int32_t on);
int32_t bz_Shape_DirectPairs();
