// Relative transforms of rigid placements, apart from the general form they stand in for: the
// plain formulas, which the lanes of RigidTransformKernels.cpp equal bit for bit.
#include "maths/RigidTransform.h"

#include "maths/Matrix.h"

#include <cmath>
#include <cstring>

static_assert(sizeof(bzM34) == 12 * sizeof(float), "a bzM34 is twelve packed floats");

namespace
{
float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Each comparison is written so that a NaN fails it; the results are combined without
// branches and kept in registers (a small array stored and read back again in a wider load
// stalls the store forwarding).
int32_t Within(float e)
{
    return std::fabs(e) <= kRigidTolerance ? 1 : 0;
}

int32_t Rigid(const bzV3 *r)
{
    return Within(Dot(r[0], r[0]) - 1.0f) & Within(Dot(r[1], r[1]) - 1.0f) &
           Within(Dot(r[2], r[2]) - 1.0f) & Within(Dot(r[0], r[1])) & Within(Dot(r[0], r[2])) &
           Within(Dot(r[1], r[2]));
}

// x - x is 0 for a finite x and NaN for an infinity or a NaN.
int32_t Finite3(const bzV3 &v)
{
    return ((v.x - v.x) + (v.y - v.y) + (v.z - v.z)) == 0.0f ? 1 : 0;
}
} // namespace

int32_t bz_M34_IsRigid(const bzM34 *m)
{
    return Rigid(m->row);
}

int32_t bz_M34_RigidRelativePairPlain(const bzM34 *a, const bzM34 *b, bzM34 *relOut, bzM34 *invOut)
{
    if (!(Rigid(a->row) & Rigid(b->row)))
        return 0;
    // rel = b a^-1: rotation rows b_i R_a^T, translation (t_b - t_a) R_a^T; its inverse
    // a b^-1 has the transposed rotation and translation (t_a - t_b) R_b^T. Rigid rotations
    // keep every rotation element finite, so only the translations need the test.
    const bzV3 *ra = a->row, *rb = b->row;
    bzV3 d, relT, invT;
    for (int j = 0; j < 3; j++)
        d.v[j] = rb[3].v[j] - ra[3].v[j];
    for (int j = 0; j < 3; j++)
    {
        relT.v[j] = Dot(d, ra[j]);
        invT.v[j] = -Dot(d, rb[j]);
    }
    if (!(Finite3(relT) & Finite3(invT)))
        return 0;
    bzM34 rel, inv;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            const float e = Dot(rb[i], ra[j]);
            rel.row[i].v[j] = e;
            inv.row[j].v[i] = e;
        }
    rel.row[3] = relT;
    inv.row[3] = invT;
    if (relOut)
        *relOut = rel;
    if (invOut)
        *invOut = inv;
    return 1;
}

int32_t bz_M34_RigidInversePlain(const bzM34 *m, bzM34 *out)
{
    if (!Rigid(m->row))
        return 0;
    bz_InverseOrthoM34Into(m, out);
    return 1;
}

int32_t bz_M34_IsFinite(const bzM34 *m)
{
    int32_t finite = 1;
    for (int r = 0; r < 4; r++)
        finite &= Finite3(m->row[r]);
    return finite;
}
