// The direct pair tests of spheres, tic-tacs and cuboids (the fast path of the pair dispatch).
#include "collision/ShapePairDirect.h"

#include "collision/PairIntersections.h"
#include "collision/PairMaths.h"
#include "collision/ShapePair.h"
#include "maths/Geometry.h"
#include "maths/RigidTransform.h"

#include <utility>

using namespace bzPairMaths;

namespace
{
int32_t gDirect = 1;

bool Rigid(const bzM34 *m)
{
    return !m || bz_M34_IsRigid(m);
}

// A point of the shape's frame in the world.
bzV3 World(const bzM34 *m, const bzV3 &p)
{
    return m ? Point(m, p) : p;
}

// A direction of the shape's frame in the world.
bzV3 WorldDirection(const bzM34 *m, const bzV3 &v)
{
    return m ? Direction(m, v) : v;
}

// A world point in the frame of a rigid placement: (w - t) R^T.
bzV3 Into(const bzM34 *m, const bzV3 &w)
{
    if (!m)
        return w;
    const bzV3 d = Sub(w, m->row[3]);
    return bzV3{{{Dot(d, m->row[0]), Dot(d, m->row[1]), Dot(d, m->row[2])}}};
}

bool Finite(const bzV3 &v)
{
    return ((v.x - v.x) + (v.y - v.y) + (v.z - v.z)) == 0.0f;
}

// The squared distance from p to the box, axis by axis the clamped point less p, as the plain
// path's clamp gives it, but without branches: the sphere's centre falls below, inside or above
// the box at random, and the clamp's branches were mispredicted a good part of the time. A NaN
// coordinate fails both comparisons and gives p - p, a NaN, as the clamp's p - p does, so that
// the comparison with the radius fails.
float BoxGapSq(const bzV3 &p, const bzV3 &lo, const bzV3 &hi)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        const float x = p.v[i];
        const float below = lo.v[i] - x, above = hi.v[i] - x, inside = x - x;
        const float e = x < lo.v[i] ? below : (x > hi.v[i] ? above : inside);
        sum += e * e;
    }
    return sum;
}

// The pair is measured in the first sphere's frame (the plain path's lower shape).
bool Spheres(const bzSphereShape *a, const bzM34 *pa, const bzSphereShape *b, const bzM34 *pb,
             int32_t *touching)
{
    if (!Rigid(pa))
        return false;
    const float r = a->radius + b->radius;
    *touching = LengthSq(Sub(World(pb, b->centre), World(pa, a->centre))) < r * r;
    return true;
}

// The pair is measured in the cuboid's box frame.
bool SphereCuboid(const bzSphereShape *s, const bzM34 *ps, const bzCuboidShape *c, const bzM34 *pc,
                  int32_t *touching)
{
    if (!Rigid(pc) || !bz_M34_IsRigid(&c->placement))
        return false;
    const bzV3 centre = Into(&c->placement, Into(pc, World(ps, s->centre)));
    *touching = BoxGapSq(centre, c->localMin, c->localMax) < s->radiusSquared;
    return true;
}

// The pair is measured in the first tic-tac's frame (the plain path's lower shape).
bool TicTacs(const bzTicTacShape *a, const bzM34 *pa, const bzTicTacShape *b, const bzM34 *pb,
             int32_t *touching)
{
    if (!Rigid(pa))
        return false;
    const bzV3 startA = World(pa, a->segmentStart), startB = World(pb, b->segmentStart);
    const bzV3 dirA = WorldDirection(pa, Sub(a->segmentEnd, a->segmentStart));
    const bzV3 dirB = WorldDirection(pb, Sub(b->segmentEnd, b->segmentStart));
    if (!Finite(startA) || !Finite(startB) || !Finite(dirA) || !Finite(dirB))
    {
        *touching = 0; // as the plain path answers placements that are not finite
        return true;
    }
    *touching = CapsulesTouch(&startB, &dirB, b->radius, &startA, &dirA, a->radius);
    return true;
}

// The ends are measured in the cuboid's box frame, the edges in its form's frame.
bool TicTacCuboid(const bzTicTacShape *t, const bzM34 *pt, const bzCuboidShape *c, const bzM34 *pc,
                  int32_t *touching)
{
    if (!Rigid(pc) || !bz_M34_IsRigid(&c->placement))
        return false;
    const bzV3 formA = Into(pc, World(pt, t->segmentStart));
    const bzV3 formB = Into(pc, World(pt, t->segmentEnd));
    if (!Finite(formA) || !Finite(formB))
    {
        *touching = 0; // as the plain path answers placements that are not finite
        return true;
    }
    const bzBox box = {c->localMin, c->localMax};
    *touching = CapsuleBoxTouch(Into(&c->placement, formA), Into(&c->placement, formB), t->radius,
                                &box, formA, Sub(formB, formA), c);
    return true;
}
} // namespace

int32_t bz_Shape_DirectPair(const bzShape *a, const bzM34 *pa, const bzShape *b, const bzM34 *pb,
                            int32_t *touching)
{
    // The direct tests are a form of the rigid placements' transposed rotations: with that
    // switch off every pair takes the general inverses.
    if (!gDirect || !bz_Shape_RigidPlacements() || !a || !b || !touching)
        return 0;
    // The lower kind first; equal kinds keep their order, as the plain dispatch does.
    if (a->kind > b->kind)
    {
        std::swap(a, b);
        std::swap(pa, pb);
    }
    if (a->kind == BZ_SHAPE_SPHERE && b->kind == BZ_SHAPE_SPHERE)
        return Spheres(static_cast<const bzSphereShape *>(a), pa,
                       static_cast<const bzSphereShape *>(b), pb, touching);
    if (a->kind == BZ_SHAPE_SPHERE && b->kind == BZ_SHAPE_CUBOID)
        return SphereCuboid(static_cast<const bzSphereShape *>(a), pa,
                            static_cast<const bzCuboidShape *>(b), pb, touching);
    if (a->kind == BZ_SHAPE_TIC_TAC && b->kind == BZ_SHAPE_TIC_TAC)
        return TicTacs(static_cast<const bzTicTacShape *>(a), pa,
                       static_cast<const bzTicTacShape *>(b), pb, touching);
    if (a->kind == BZ_SHAPE_TIC_TAC && b->kind == BZ_SHAPE_CUBOID)
        return TicTacCuboid(static_cast<const bzTicTacShape *>(a), pa,
                            static_cast<const bzCuboidShape *>(b), pb, touching);
    return 0;
}

int32_t bz_Shape_SetDirectPairs(int32_t on)
{
    const int32_t previous = gDirect;
    gDirect = on ? 1 : 0;
    return previous;
}

int32_t bz_Shape_DirectPairs()
{
    return gDirect;
}
