// The matrix build's lane kernel: the plain formula first, then the lanes.
#include "physics/constraints/ConstraintMatrixKernels.h"

#include "maths/Lanes.h"

#include <cstring>

namespace bzConstraintMatrixKernels
{
// ---- The plain formula. ----

void RowEntriesPlain(const Columns &c, const Mover *movers, int32_t count, int32_t i, float *out)
{
    for (int32_t j = 0; j <= i; ++j)
    {
        float entry = 0.0f;
        for (int32_t k = 0; k < count; ++k)
        {
            const Mover &x = movers[k];
            const float idB = x.ownBody ? c.idBOwn[j] : c.idB[j];
            const bool onA = c.idA[j] == x.id;
            if (!onA && idB != x.id)
                continue;
            const int32_t side = onA ? 0 : 1;
            const float r[3] = {c.r[side][0][j], c.r[side][1][j], c.r[side][2][j]};
            const float n[3] = {c.n[side][0][j], c.n[side][1][j], c.n[side][2][j]};
            bzV3 v = x.w;
            if (c.angular[j] == 0.0f)
            {
                v.x = (x.w.y * r[2] - x.w.z * r[1]) + x.m.x;
                v.y = (x.w.z * r[0] - x.w.x * r[2]) + x.m.y;
                v.z = (x.w.x * r[1] - x.w.y * r[0]) + x.m.z;
            }
            const float term = x.sign * (v.x * n[0] + v.y * n[1] + v.z * n[2]);
            entry = onA ? entry + term : entry - term;
        }
        out[j] = entry;
    }
}

// ---- The lanes. ----

namespace
{
template <typename V> [[gnu::always_inline]] inline void LoadLanes(V *v, const float *p)
{
    std::memcpy(v, p, sizeof *v);
}

// A value in every lane (x - 0 is x for every x, -0 included).
template <typename V> [[gnu::always_inline]] inline void Spread(V *v, float x)
{
    *v = x - V{};
}

// A mover's response in every lane, its place, and the column ids its bodyB is matched on.
template <typename V> struct MoverSpread
{
    V id, wx, wy, wz, mx, my, mz, sign;
    const float *idB;

    [[gnu::always_inline]] MoverSpread(const Columns &c, const Mover &x)
        : idB(x.ownBody ? c.idBOwn : c.idB)
    {
        Spread(&id, x.id);
        Spread(&wx, x.w.x);
        Spread(&wy, x.w.y);
        Spread(&wz, x.w.z);
        Spread(&mx, x.m.x);
        Spread(&my, x.m.y);
        Spread(&mz, x.m.z);
        Spread(&sign, x.sign);
    }
};

// Adds what mover x does to the entries of columns j.. (one group of V's lanes) at: in each
// lane, the entry plus the term where x is the column's bodyA, minus it where x is only its
// bodyB, else plus and minus +0, which leaves the entry as it is (a sum that starts at +0 is
// never -0). Each lane's arithmetic is the plain formula's.
template <typename V>
[[gnu::always_inline]] inline void MoverGroup(const Columns &c, const MoverSpread<V> &x, int32_t j,
                                              float *at)
{
    using M = decltype(V{} == V{});
    V idA, idB, flag;
    LoadLanes(&idA, c.idA + j);
    LoadLanes(&idB, x.idB + j);
    LoadLanes(&flag, c.angular + j);
    const M onA = idA == x.id;
    const M onB = (idB == x.id) & ~onA;
    const M angular = flag != V{};
    V r[3], n[3];
    for (int32_t a = 0; a < 3; ++a)
    {
        V sideA, sideB;
        LoadLanes(&sideA, c.r[0][a] + j);
        LoadLanes(&sideB, c.r[1][a] + j);
        r[a] = onA ? sideA : sideB;
        LoadLanes(&sideA, c.n[0][a] + j);
        LoadLanes(&sideB, c.n[1][a] + j);
        n[a] = onA ? sideA : sideB;
    }
    // w x r, then + m; an angular column takes w itself.
    V vx = (x.wy * r[2] - x.wz * r[1]) + x.mx;
    V vy = (x.wz * r[0] - x.wx * r[2]) + x.my;
    V vz = (x.wx * r[1] - x.wy * r[0]) + x.mz;
    vx = angular ? x.wx : vx;
    vy = angular ? x.wy : vy;
    vz = angular ? x.wz : vz;
    const V term = x.sign * (vx * n[0] + vy * n[1] + vz * n[2]);
    V entry;
    LoadLanes(&entry, at);
    entry = (entry + (onA ? term : V{})) - (onB ? term : V{});
    std::memcpy(at, &entry, sizeof entry);
}

template <typename V>
[[gnu::always_inline]] inline void Entries(const Columns &c, const Mover *movers, int32_t count,
                                           int32_t i, float *out)
{
    constexpr int32_t kLanes = sizeof(V) / sizeof(float);
    constexpr uint64_t kFirstOfGroup = ~uint64_t{0} / ((uint64_t{1} << kLanes) - 1);
    for (int32_t j = 0; j <= i; j += kLanes)
    {
        const V zero = V{};
        std::memcpy(out + j, &zero, sizeof zero);
    }
    for (int32_t k = 0; k < count; ++k)
    {
        const MoverSpread<V> x(c, movers[k]);
        if (!movers[k].rows)
        {
            // No body: every column without a bodyB.
            for (int32_t j = 0; j <= i; j += kLanes)
                MoverGroup(c, x, j, out + j);
            continue;
        }
        const uint64_t *bits = movers[k].rows;
        for (int32_t w = 0; w <= i / 64; ++w)
        {
            // The first bit of each group that holds one of the body's rows, up to row i.
            uint64_t m = bits[w];
            for (int32_t shift = 1; shift < kLanes; shift *= 2)
                m |= m >> shift;
            m &= kFirstOfGroup;
            if (i - 64 * w < 63)
                m &= (uint64_t{2} << (i - 64 * w)) - 1;
            for (; m != 0; m &= m - 1)
            {
                const int32_t j = 64 * w + __builtin_ctzll(m);
                MoverGroup(c, x, j, out + j);
            }
        }
    }
}
} // namespace

void RowEntries(const Columns &c, const Mover *movers, int32_t count, int32_t i, float *out)
{
    Entries<bzLanes>(c, movers, count, i, out);
}

} // namespace bzConstraintMatrixKernels
