// The relative transforms of two rigid placements in lanes, beside the plain formulas of
// RigidTransform.cpp. Every element is the plain Dot (x products, then y, then z, summed in
// that order), so the results are the plain ones bit for bit. Each output row is stored as
// its x and y together and its z alone, the widths in which the pair tests read a row back,
// so that the reads are served from the stores at once.
#include "maths/Lanes.h"
#include "maths/RigidTransform.h"

namespace
{
// The three rotation rows turned: lane j of x holds row j's x, and so on; lane 3 is 0.
struct Turned
{
    bzLanes x, y, z;
};

Turned Turn(const bzLanes r[3])
{
    Turned t;
    bz_TransposeLanes(r[0], r[1], r[2], bz_Splat(0.0f), &t.x, &t.y, &t.z);
    return t;
}

// Lane j: Dot(v, row j) in Dot's order.
bzLanes DotRows(bzLanes v, const Turned &t)
{
    return bz_Splat(v[0]) * t.x + bz_Splat(v[1]) * t.y + bz_Splat(v[2]) * t.z;
}

// The rows orthonormal within the tolerance (a NaN fails): lanes 0 to 2 of the squared lengths
// less 1 (row j in lane j) and of the products of rows 0.1, 1.2 and 2.0, each in Dot's order.
int32_t Rigid(const Turned &t)
{
    const bzLanes tolerance = bz_Splat(kRigidTolerance);
    const bzLanes x = __builtin_shufflevector(t.x, t.x, 1, 2, 0, 3);
    const bzLanes y = __builtin_shufflevector(t.y, t.y, 1, 2, 0, 3);
    const bzLanes z = __builtin_shufflevector(t.z, t.z, 1, 2, 0, 3);
    const bzLanes lengths = t.x * t.x + t.y * t.y + t.z * t.z - bz_Splat(1.0f);
    const bzLanes products = t.x * x + t.y * y + t.z * z;
    const bzLaneMask within =
        (bz_MagnitudeLanes(lengths) <= tolerance) & (bz_MagnitudeLanes(products) <= tolerance);
    return bz_LanesHeld(within) == 7 ? 1 : 0;
}
} // namespace

int32_t bz_M34_RigidRelativePair(const bzM34 *a, const bzM34 *b, bzM34 *relOut, bzM34 *invOut)
{
    const bzLanes ra[3] = {bz_Lanes(a->row[0]), bz_Lanes(a->row[1]), bz_Lanes(a->row[2])};
    const bzLanes rb[3] = {bz_Lanes(b->row[0]), bz_Lanes(b->row[1]), bz_Lanes(b->row[2])};
    const Turned ta = Turn(ra), tb = Turn(rb);
    if (!(Rigid(ta) & Rigid(tb)))
        return 0;
    const bzLanes d = bz_Lanes(b->row[3]) - bz_Lanes(a->row[3]);
    const bzLanes relT = DotRows(d, ta);
    const bzLanes invT = -DotRows(d, tb);
    if (bz_LanesHeld(bz_FiniteLanes(relT) & bz_FiniteLanes(invT)) != 7)
        return 0;
    // rel row i = b_i R_a^T; inv row j = a_j R_b^T, which is rel turned (a_j . b_i and
    // b_i . a_j are the same sum of the same products).
    const bzLanes rel[3] = {DotRows(rb[0], ta), DotRows(rb[1], ta), DotRows(rb[2], ta)};
    bzLanes inv[3];
    bz_TransposeLanes(rel[0], rel[1], rel[2], bz_Splat(0.0f), &inv[0], &inv[1], &inv[2]);
    if (relOut)
    {
        for (int i = 0; i < 3; i++)
            relOut->row[i] = bz_LanesV3(rel[i]);
        relOut->row[3] = bz_LanesV3(relT);
    }
    if (invOut)
    {
        for (int i = 0; i < 3; i++)
            invOut->row[i] = bz_LanesV3(inv[i]);
        invOut->row[3] = bz_LanesV3(invT);
    }
    return 1;
}

int32_t bz_M34_RigidInverse(const bzM34 *m, bzM34 *out)
{
    const bzLanes r[3] = {bz_Lanes(m->row[0]), bz_Lanes(m->row[1]), bz_Lanes(m->row[2])};
    const Turned t = Turn(r);
    if (!Rigid(t))
        return 0;
    // bz_InverseOrthoM34Into: the rows turned, then -(t R^T).
    const bzLanes translation = -DotRows(bz_Lanes(m->row[3]), t);
    out->row[0] = bz_LanesV3(t.x);
    out->row[1] = bz_LanesV3(t.y);
    out->row[2] = bz_LanesV3(t.z);
    out->row[3] = bz_LanesV3(translation);
    return 1;
}
