// Thinning hulls by the volume each vertex's cone holds, and hulls of chosen points.
#include "collision/Hull.h"

#include "core/Debug.h"
#include "core/Memory.h"
#include "maths/Vector.h"

#include <cmath>
#include <cstddef>
#include <initializer_list>

namespace
{
constexpr int32_t kScratchStack = 1;

// One block of temporary stack 1, released when it goes (in reverse order of taking, as
// scopes nest).
class TempBlock
{
public:
    explicit TempBlock(size_t bytes)
    {
        if (bytes > 0 && bytes <= BZ_MEM_MAX_BLOCK)
            block_ = bz_TempStack_Alloc(kScratchStack, static_cast<uint32_t>(bytes), 0);
    }
    ~TempBlock()
    {
        if (block_)
            bz_TempStack_Free(kScratchStack, block_);
    }
    TempBlock(const TempBlock &) = delete;
    TempBlock &operator=(const TempBlock &) = delete;
    template <class T> T *As() const { return static_cast<T *>(block_); }

private:
    void *block_ = nullptr;
};

float SquaredDistance(const bzHullPointSource *source, int32_t i, int32_t j)
{
    return bz_V3_DistanceSq(&source->points[i].position, &source->points[j].position);
}

// The volume of the hull of the points (the origin too when withOrigin), 0 when the hull is not
// solid: tetrahedra from an inner point over a fan of each face, the fan centred on the mean of
// the face's vertices (each vertex of a face ends two of its edges).
float SolidVolume(const bzV3 *points, int32_t n, bool withOrigin)
{
    const int32_t count = n + (withOrigin ? 1 : 0);
    if (count < 4)
        return 0.0f;
    const size_t edgeRoom = static_cast<size_t>(MaxEdgesForVertices(count));
    const size_t faceRoom = static_cast<size_t>(MaxFacesForVertices(count));
    // This reserves room for the vertices, edges and planes, the build's per-edge work words, and
    // the per-face sums and counts. take() rounds each of these six areas up to 8 bytes, which
    // wastes at most 7 bytes each, 42 in all, and the 64 spare bytes cover that.
    const size_t bytes = sizeof(bzV3) * static_cast<size_t>(count) + sizeof(bzHullEdge) * edgeRoom +
                         sizeof(bzPlane) * faceRoom + sizeof(uint32_t) * edgeRoom +
                         (sizeof(bzV3) + sizeof(int32_t)) * faceRoom + 64;
    TempBlock block(bytes);
    auto *at = block.As<uint8_t>();
    if (!at)
        return 0.0f;
    // This hands out consecutive areas of the block, each starting on an 8-byte boundary. A
    // 12-byte area moves the cursor on by 16.
    auto take = [&at](size_t size)
    {
        uint8_t *here = at;
        at += (size + 7) & ~size_t(7);
        return here;
    };
    bzHull hull = {};
    hull.vertices = reinterpret_cast<bzV3 *>(take(sizeof(bzV3) * static_cast<size_t>(count)));
    hull.edges = reinterpret_cast<bzHullEdge *>(take(sizeof(bzHullEdge) * edgeRoom));
    hull.planes = reinterpret_cast<bzPlane *>(take(sizeof(bzPlane) * faceRoom));
    auto *work = reinterpret_cast<uint32_t *>(take(sizeof(uint32_t) * edgeRoom));
    auto *faceSum = reinterpret_cast<bzV3 *>(take(sizeof(bzV3) * faceRoom));
    auto *faceEnds = reinterpret_cast<int32_t *>(take(sizeof(int32_t) * faceRoom));
    for (int32_t i = 0; i < n; ++i)
        hull.vertices[i] = points[i];
    if (withOrigin)
        hull.vertices[n] = bzV3{};
    hull.vertexCount = hull.vertexRoom = static_cast<int16_t>(count);
    hull.edgeRoom = static_cast<int16_t>(edgeRoom);
    hull.faceRoom = static_cast<int16_t>(faceRoom);
    // The build fills the work words, and they are read below for the two faces of each edge. Any
    // result but a solid hull, a flat or failed one included, gives volume 0.
    if (bz_Hull_Build(&hull, work, nullptr) != BZ_HULL_SOLID)
        return 0.0f;

    // The mean of the hull's vertices lies inside the convex hull, so it serves as the common apex
    // of every tetrahedron below.
    bzV3 inner = {};
    for (int32_t v = 0; v < hull.vertexCount; ++v)
        bz_V3_Add(&inner, &hull.vertices[v]);
    bz_V3_Scale(&inner, 1.0f / static_cast<float>(hull.vertexCount));
    for (int32_t f = 0; f < hull.faceCount; ++f)
    {
        faceSum[f] = bzV3{};
        faceEnds[f] = 0;
    }
    // Each face is a closed loop, so each of its vertices is summed twice, once for each of the
    // two face edges it ends, and faceEnds counts those sums. A square face has 4 edges, 8 sums
    // and a divisor of 8, which gives its vertex mean.
    for (int32_t e = 0; e < hull.edgeCount; ++e)
        for (uint16_t f : {bz_HullWork_First(work[e]), bz_HullWork_Second(work[e])})
        {
            bz_V3_Add(&faceSum[f], &hull.vertices[hull.edges[e].a]);
            bz_V3_Add(&faceSum[f], &hull.vertices[hull.edges[e].b]);
            faceEnds[f] += 2;
        }
    // Each edge cuts one triangle (its two ends and the face centre) from each of its two faces.
    // The tetrahedron of that triangle with the inner point has volume |(a x b) . c| / 6, and
    // these volumes, summed in double, fill the hull.
    double volume = 0.0;
    for (int32_t e = 0; e < hull.edgeCount; ++e)
        for (uint16_t f : {bz_HullWork_First(work[e]), bz_HullWork_Second(work[e])})
        {
            bzV3 a, b, c, centre, x;
            bz_V3_ScaleInto(&faceSum[f], &centre, 1.0f / static_cast<float>(faceEnds[f]));
            bz_V3_SubInto(&hull.vertices[hull.edges[e].a], &inner, &a);
            bz_V3_SubInto(&hull.vertices[hull.edges[e].b], &inner, &b);
            bz_V3_SubInto(&centre, &inner, &c);
            bz_V3_CrossInto(&a, &b, &x);
            volume += std::fabs(double(bz_V3_Dot(&x, &c))) / 6.0;
        }
    return static_cast<float>(volume);
}
} // namespace

float ConeVolume(const bzV3 *p, int32_t n)
{
    BZ_ASSERT(p || n <= 0);
    // With fewer than 3 neighbours there is no cone, so the volume is 0.
    if (!p || n < 3)
        return 0.0f;
    // What the apex adds to the hull of its cone: the region between it and the near side,
    // the volume a hull loses with that vertex. It is measured as the hull of the cone with the
    // apex less the hull without it, which is exact, rather than by a search over base
    // triangles and the points beyond their sides, which needs marks that may run out and a
    // search that may not settle.
    const float lost = SolidVolume(p, n, true) - SolidVolume(p, n, false);
    // The volume is clamped at 0, because the difference of two float volumes can come out
    // slightly below it.
    return lost > 0.0f ? lost : 0.0f;
}

int32_t RemoveLeastVolumeVertex(bzHull *hull)
{
    BZ_ASSERT(hull);
    if (!hull || hull->vertexCount < 1 || !hull->vertices)
        return 0;
    const int32_t n = hull->vertexCount;
    int32_t best = -1;
    {
        // The cone block is released at the end of this scope, before the vertex is removed and
        // the hull rebuilt. Meanwhile each ConeVolume call takes and releases its own blocks on
        // top of it.
        TempBlock coneBlock(sizeof(bzV3) * static_cast<size_t>(n));
        bzV3 *cone = coneBlock.As<bzV3>();
        if (!cone)
            return 0;
        const bzV3 *p = hull->vertices;
        float bestVolume = 3.4028235e38f;
        for (int32_t v = 0; v < n; ++v)
        {
            // This gathers the vectors from v to each neighbour along the hull's edges, so v sits
            // at the origin as the apex of its cone. Edges that name a vertex at or past n are
            // skipped, and at most n neighbours are kept.
            int32_t count = 0;
            for (int32_t e = 0; e < hull->edgeCount && count < n; ++e)
            {
                const int32_t a = hull->edges[e].a, b = hull->edges[e].b;
                if (a == v && b < n)
                    bz_V3_SubInto(&p[b], &p[v], &cone[count++]);
                else if (b == v && a < n)
                    bz_V3_SubInto(&p[a], &p[v], &cone[count++]);
            }
            const float volume = ConeVolume(cone, count);
            // The comparison is strict, so among equal volumes the lowest index wins.
            if (volume < bestVolume)
            {
                bestVolume = volume;
                best = v;
            }
        }
    }
    if (best < 0)
        return 0;
    // The last vertex moves into the freed slot, which changes vertex indices, so edges and faces
    // are rebuilt from the vertex list. The result is 0 only when the rebuild reports
    // BZ_HULL_FAILED, and the vertex has already been removed by then.
    hull->vertices[best] = hull->vertices[n - 1];
    hull->vertexCount = static_cast<int16_t>(n - 1);
    return bz_Hull_Build(hull, nullptr, nullptr) == BZ_HULL_FAILED ? 0 : 1;
}

int32_t bz_Hull_ChoosePoints(const bzHullPointSource *source, int32_t wanted, uint16_t *indices)
{
    BZ_ASSERT(source && indices);
    if (!source || !indices || !source->points || wanted < 1)
        return BZ_HULL_NOTHING_TO_CHOOSE;
    // Only the first BZ_HULL_CHOOSE_MAX_POINTS points are considered. When no more than wanted lie
    // among them, indices is left untouched.
    const int32_t n =
        source->count < BZ_HULL_CHOOSE_MAX_POINTS ? source->count : BZ_HULL_CHOOSE_MAX_POINTS;
    if (n <= wanted)
        return BZ_HULL_NOTHING_TO_CHOOSE;
    // The table holds one distance for every unordered pair, so n = 100 gives 4950 floats.
    const size_t pairs = static_cast<size_t>(n) * static_cast<size_t>(n - 1) / 2;
    TempBlock tableBlock(sizeof(float) * pairs);
    // This one block holds n floats of nearest distances followed by n bytes of chosen flags.
    TempBlock nearestBlock((sizeof(float) + 1) * static_cast<size_t>(n));
    float *table = tableBlock.As<float>();
    float *nearest = nearestBlock.As<float>();
    if (!table || !nearest)
        return BZ_HULL_NO_DISTANCE_TABLE;
    auto *chosen = reinterpret_cast<uint8_t *>(nearest + n);
    // This gives the index of the pair (i, j) in the lower triangle, larger index first. For
    // example, (1, 0) is 0, and (3, 2) is 3 + 2 = 5, the last of the 6 pairs of 4 points.
    auto at = [](int32_t i, int32_t j)
    {
        if (i < j)
        {
            const int32_t t = i;
            i = j;
            j = t;
        }
        return static_cast<size_t>(i) * static_cast<size_t>(i - 1) / 2 + static_cast<size_t>(j);
    };

    // The two points farthest apart are the first picks. Among equal distances the first pair
    // found stays.
    int32_t first = 0, second = 1;
    float farthest = -1.0f;
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = 0; j < i; ++j)
        {
            const float d = SquaredDistance(source, i, j);
            table[at(i, j)] = d;
            if (d > farthest)
            {
                farthest = d;
                first = j;
                second = i;
            }
        }
    for (int32_t k = 0; k < n; ++k)
    {
        chosen[k] = 0;
        nearest[k] = 3.4028235e38f;
    }
    int32_t count = 0;
    // This marks k as chosen, records it, and lowers each unchosen point's distance to its nearest
    // chosen point.
    auto take = [&](int32_t k)
    {
        chosen[k] = 1;
        indices[count++] = static_cast<uint16_t>(k);
        for (int32_t m = 0; m < n; ++m)
            if (!chosen[m])
            {
                const float d = table[at(m, k)];
                if (d < nearest[m])
                    nearest[m] = d;
            }
    };
    take(first);
    if (count < wanted)
        take(second);
    // Each step takes the unchosen point whose nearest chosen point lies farthest away. Since n >
    // wanted, an unchosen point always remains, so next is never -1.
    while (count < wanted)
    {
        int32_t next = -1;
        float value = -1.0f;
        for (int32_t m = 0; m < n; ++m)
            if (!chosen[m] && (next < 0 || nearest[m] > value))
            {
                next = m;
                value = nearest[m];
            }
        take(next);
    }
    // A result of 0 means indices holds wanted point indices, the first pair first.
    return 0;
}

int32_t bz_Hull_BuildFromSubset(bzHull *hull, const bzHullPointSource *source, uint16_t *indices,
                                int32_t wanted)
{
    BZ_ASSERT(hull && source);
    if (!hull || !source || !source->points || !hull->vertices)
        return BZ_HULL_FAILED;
    int32_t count = source->count;
    // With more points than wanted, the hull is built from the chosen ones. A nonzero code from
    // the chooser is returned as it is, before the hull is touched.
    if (count > wanted)
    {
        const int32_t chosen = bz_Hull_ChoosePoints(source, wanted, indices);
        if (chosen != 0)
            return chosen;
        count = wanted;
    }
    // A count of zero, or one beyond the hull's vertex room, empties the hull.
    if (count < 1 || count > hull->vertexRoom)
    {
        hull->vertexCount = hull->edgeCount = hull->faceCount = 0;
        return BZ_HULL_FAILED;
    }
    for (int32_t i = 0; i < count; ++i)
        hull->vertices[i] = source->points[source->count > wanted ? indices[i] : i].position;
    hull->vertexCount = static_cast<int16_t>(count);
    return bz_Hull_Build(hull, nullptr, nullptr);
}
