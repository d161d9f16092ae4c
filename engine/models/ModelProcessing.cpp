/*
 * Derives a model's shading and culling data from its source polygons and render-ready part: face
 * planes, smoothed corner normals, bounding box, centre and radius, re-copied part positions,
 * recalculated part normals, per-entry centres, and the shadow-volume adjacency and seams handed
 * to the back end. Smoothing reads each polygon's faceNormal, so ComputeModelFacePlanes has to run
 * before SmoothModelCornerNormals. Work arrays come from temporary stack kWorkStack and are freed
 * in reverse order of allocation. Memory failures are reported through bzgLastError;
 * SmoothModelCornerNormals still returns 0 in that case. Optional back-end hooks in bzgRenderTable
 * receive the results.
 */
#include "models/ModelProcessing.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/RenderTable.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
// One tolerance serves corner sorting, Near grouping and weld comparison, so all three agree on
// when two positions coincide.
constexpr float kTol = BZ_MODEL_POSITION_TOLERANCE;
// Work arrays come from this temporary stack, not from the heap.
constexpr int32_t kWorkStack = 1;

bzV3 Sub(const bzV3 &a, const bzV3 &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A bad corner index asserts and then reads as the origin instead of reading past the vertex
// array.
bzV3 Position(const bzModelVertexData *data, uint32_t index)
{
    BZ_ASSERT(index < static_cast<uint32_t>(data->vertexCount));
    if (index >= static_cast<uint32_t>(data->vertexCount))
        return {0.0f, 0.0f, 0.0f};
    const bzModelDataVertex &v = data->vertices[index];
    return {v.x, v.y, v.z};
}

// The unit vector, or false for a zero length.
bool Normalise(bzV3 *v)
{
    const float length = std::sqrt(Dot(*v, *v));
    // Written as a negated comparison so that a NaN length is also rejected, leaving *v untouched.
    if (!(length > 0.0f))
        return false;
    *v = {v->x / length, v->y / length, v->z / length};
    return true;
}

// One face corner while normals are smoothed.
struct Corner
{
    bzV3 position;
    // Smoothing-group bits. While runs are merged this is OR-ed with the masks of matching
    // corners, so a corner can reach a third group through a second.
    uint32_t mask;
    bzV3 *normal; // the corner normal in its polygon
    // A copy of the face normal. Neighbours add this copy and not *normal, which is being summed
    // in place and would otherwise pass on partial sums.
    bzV3 faceNormal;
};

// Orders corners by position with the smoothing tolerance (x, then y, then z), then by mask.
int32_t CompareCorners(const Corner &a, const Corner &b)
{
    // On each axis a difference no larger than kTol counts as equal and the next axis decides.
    // Positions that are close on all three axes fall through to the mask order.
    const float d[3] = {a.position.x - b.position.x, a.position.y - b.position.y,
                        a.position.z - b.position.z};
    for (float v : d)
    {
        if (v > kTol)
            return 1;
        if (-v > kTol)
            return -1;
    }
    return a.mask < b.mask ? -1 : (a.mask > b.mask ? 1 : 0);
}

// Quicksort with the middle element as pivot; partitions of 8 or fewer are sorted by moving
// their largest element to their end. Every index stays inside the array whatever the
// comparison answers (the tolerance makes it intransitive).
void SortCorners(uint32_t *order, int32_t n, const Corner *corners)
{
    auto cmp = [&](uint32_t a, uint32_t b) { return CompareCorners(corners[a], corners[b]); };
    while (n > 8)
    {
        // The pivot is held as an index value, so swapping it to another slot does not change what
        // is compared against.
        const uint32_t pivot = order[n / 2];
        int32_t i = 0, j = n - 1;
        while (i <= j)
        {
            // The bounds checks are needed because the intransitive comparison may never stop at
            // the pivot, which would otherwise run i or j off the array.
            while (i < n && cmp(order[i], pivot) < 0)
                ++i;
            while (j >= 0 && cmp(order[j], pivot) > 0)
                --j;
            if (i <= j)
            {
                const uint32_t t = order[i];
                order[i] = order[j];
                order[j] = t;
                ++i;
                --j;
            }
        }
        // The smaller side recursively, the larger one in this loop.
        if (j + 1 < n - i)
        {
            SortCorners(order, j + 1, corners);
            order += i;
            n -= i;
        }
        else
        {
            SortCorners(order + i, n - i, corners);
            n = j + 1;
        }
    }
    // Selection by maximum. For example, with n = 3 the largest of three goes to slot 2, then the
    // larger of the first two goes to slot 1.
    for (int32_t m = n; m > 1; --m)
    {
        int32_t best = 0;
        for (int32_t k = 1; k < m; ++k)
            if (cmp(order[k], order[best]) > 0)
                best = k;
        const uint32_t t = order[best];
        order[best] = order[m - 1];
        order[m - 1] = t;
    }
}

// Inclusive box test on each axis. Runs are grown against the run's first corner, so a run never
// chains beyond kTol from its start.
bool Near(const bzV3 &a, const bzV3 &b)
{
    return std::fabs(a.x - b.x) <= kTol && std::fabs(a.y - b.y) <= kTol &&
           std::fabs(a.z - b.z) <= kTol;
}

// Sorts vertex indices with CompareWeldPositions (heap order, any comparison answer is safe).
void SortWeld(uint32_t *order, int32_t n, const bzModelPart *part)
{
    // Unlike CompareCorners, a difference exactly equal to kTol counts as distinct here.
    auto less = [&](uint32_t a, uint32_t b) { return CompareWeldPositions(part, a, b) < 0; };
    auto sift = [&](int32_t root, int32_t end)
    {
        for (;;)
        {
            int32_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && less(order[child], order[child + 1]))
                ++child;
            if (!less(order[root], order[child]))
                return;
            const uint32_t t = order[root];
            order[root] = order[child];
            order[child] = t;
            root = child;
        }
    };
    // Builds a max-heap, then swaps the maximum to the end and sifts the shrunken heap down.
    for (int32_t i = n / 2 - 1; i >= 0; --i)
        sift(i, n);
    for (int32_t end = n - 1; end > 0; --end)
    {
        const uint32_t t = order[0];
        order[0] = order[end];
        order[end] = t;
        sift(0, end);
    }
}
} // namespace

int32_t ComputeModelFacePlanes(bzModel *model)
{
    bzModelVertexData *data = model ? model->vertexData : nullptr;
    if (!data || !data->polygons)
        return 0;
    for (int32_t f = 0; f < data->polygonCount; ++f)
    {
        bzModelPolygon &poly = data->polygons[f];
        const uint32_t *c = poly.v;
        // A polygon with repeated corner indices takes the corner normal of the index that differs
        // from the other two. When all three are equal it takes normals[0]. These branches leave
        // degenerate unchanged.
        if (c[0] == c[1] || c[0] == c[2])
        {
            if (c[1] == c[2])
                poly.faceNormal = poly.normals[0];
            else if (c[0] == c[2])
                poly.faceNormal = poly.normals[1];
            else
                poly.faceNormal = poly.normals[2];
        }
        else if (c[1] == c[2])
            poly.faceNormal = poly.normals[0];
        else
        {
            const bzV3 p0 = Position(data, c[0]);
            // (p0-p1)×(p0-p2) fixes the normal's direction by winding order.
            bzV3 n = Cross(Sub(p0, Position(data, c[1])), Sub(p0, Position(data, c[2])));
            const float length = std::sqrt(Dot(n, n));
            // Zero-area triangles, or ones with nearly coincident corners, get +Z and are marked
            // degenerate instead of being divided by a tiny length.
            if (length > 1.1920929e-07f)
            {
                poly.faceNormal = {n.x / length, n.y / length, n.z / length};
                poly.degenerate = 0;
            }
            else
            {
                poly.faceNormal = {0.0f, 0.0f, 1.0f};
                poly.degenerate = 1;
            }
        }
        // Plane stored as n·x = d using corner 0, so d is consistent for every branch above.
        poly.d = Dot(poly.faceNormal, Position(data, c[0]));
    }
    return 0;
}

int32_t SmoothModelCornerNormals(bzModel *model)
{
    bzModelVertexData *data = model ? model->vertexData : nullptr;
    if (!data || !data->polygons || data->polygonCount <= 0)
        return 0;
    // Radial normals point from the origin through each vertex and ignore smoothing groups.
    if (model->flags & BZ_MODEL_RADIAL_NORMALS)
    {
        for (int32_t f = 0; f < data->polygonCount; ++f)
        {
            bzModelPolygon &poly = data->polygons[f];
            for (int32_t k = 0; k < 3; ++k)
            {
                bzV3 n = Position(data, poly.v[k]);
                // A vertex at the origin has no direction; it takes the face normal.
                if (!Normalise(&n))
                    n = poly.faceNormal;
                poly.normals[k] = n;
            }
        }
        return 0;
    }
    const int32_t n = 3 * data->polygonCount;
    auto *corners = static_cast<Corner *>(bz_TempStack_Alloc(
        kWorkStack, static_cast<uint32_t>(n) * static_cast<uint32_t>(sizeof(Corner)), 0));
    auto *order = static_cast<uint32_t *>(
        corners ? bz_TempStack_Alloc(kWorkStack, static_cast<uint32_t>(n) * 4u, 0) : nullptr);
    // On failure the function still returns 0; callers learn of it only from bzgLastError.
    if (!corners || !order)
    {
        // Without work memory every corner keeps its face normal.
        for (int32_t f = 0; f < data->polygonCount; ++f)
            for (bzV3 &c : data->polygons[f].normals)
                c = data->polygons[f].faceNormal;
        bz_TempStack_Free(kWorkStack, corners);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    // With this bit every corner gets mask 1, so all coincident corners blend regardless of
    // polygon smoothing groups.
    const bool oneGroup = data->userWord & BZ_VDATA_ONE_SMOOTHING_GROUP;
    for (int32_t f = 0; f < data->polygonCount; ++f)
    {
        bzModelPolygon &poly = data->polygons[f];
        for (int32_t k = 0; k < 3; ++k)
        {
            // Each corner normal starts as its own face normal and then accumulates neighbours'
            // face normals.
            poly.normals[k] = poly.faceNormal;
            Corner &c = corners[3 * f + k];
            c.position = Position(data, poly.v[k]);
            c.mask = oneGroup ? 1u : poly.smoothing;
            c.normal = &poly.normals[k];
            c.faceNormal = poly.faceNormal;
            order[3 * f + k] = static_cast<uint32_t>(3 * f + k);
        }
    }
    SortCorners(order, n, corners);
    // A run is a set of corners within Near of the run's first sorted corner. Only corners inside
    // one run can share normals.
    for (int32_t start = 0; start < n;)
    {
        int32_t end = start + 1;
        while (end < n && Near(corners[order[end]].position, corners[order[start]].position))
            ++end;
        for (int32_t i = start; i < end; ++i)
        {
            Corner &ci = corners[order[i]];
            for (int32_t j = start; j < end; ++j)
            {
                if (j == i)
                    continue;
                const Corner &cj = corners[order[j]];
                // Merging depends on order because masks grow. With masks 1, 3 and 2, the mask-1
                // corner first takes 3, becomes 3, and then also accepts the mask-2 corner.
                if (!(ci.mask & cj.mask))
                    continue;
                ci.mask |= cj.mask;
                ci.normal->x += cj.faceNormal.x;
                ci.normal->y += cj.faceNormal.y;
                ci.normal->z += cj.faceNormal.z;
            }
        }
        start = end;
    }
    for (int32_t i = 0; i < n; ++i)
        if (!Normalise(corners[i].normal))
            *corners[i].normal = corners[i].faceNormal;
    bz_TempStack_Free(kWorkStack, order);
    bz_TempStack_Free(kWorkStack, corners);
    return 0;
}

int32_t ComputeModelBounds(bzModel *model)
{
    BZ_ASSERT(model);
    if (!model)
        return 0;
    const bzModelVertexData *data = model->vertexData;
    // The box starts at the first source vertex; a model without one has no point to start
    // from (reading vertex 0 would read past an empty array), so its box, centre and radius
    // are all zero: a point at the origin, which is what an empty model draws and is hit as.
    if (!data || !data->vertices || data->vertexCount <= 0)
    {
        model->boxMin = model->boxMax = model->centre = {0.0f, 0.0f, 0.0f};
        model->radius = 0.0f;
        return 0;
    }
    const bzV3 first = Position(data, 0);
    // Padding by 0.001 gives a single-vertex model a box of non-zero size.
    bzV3 lo = {first.x - 0.001f, first.y - 0.001f, first.z - 0.001f};
    bzV3 hi = {first.x + 0.001f, first.y + 0.001f, first.z + 0.001f};
    for (int32_t i = 0; i < data->vertexCount; ++i)
    {
        const bzV3 p = Position(data, static_cast<uint32_t>(i));
        const float pv[3] = {p.x, p.y, p.z};
        float *lv[3] = {&lo.x, &lo.y, &lo.z};
        float *hv[3] = {&hi.x, &hi.y, &hi.z};
        for (int32_t a = 0; a < 3; ++a)
        {
            // Because padding keeps lo below hi, a value above hi cannot also be below lo, so the
            // else is enough.
            if (pv[a] > *hv[a])
                *hv[a] = pv[a];
            else if (pv[a] < *lv[a])
                *lv[a] = pv[a];
        }
    }
    model->boxMin = lo;
    model->boxMax = hi;
    // The centre is the box middle. The radius below is the farthest vertex from it, which
    // encloses every vertex.
    model->centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    float largest = 0.0f;
    for (int32_t i = 0; i < data->vertexCount; ++i)
    {
        const bzV3 d = Sub(Position(data, static_cast<uint32_t>(i)), model->centre);
        const float d2 = Dot(d, d);
        largest = d2 > largest ? d2 : largest;
    }
    model->radius = std::sqrt(largest);
    return 0;
}

int32_t CompareWeldPositions(const bzModelPart *part, uint32_t a, uint32_t b)
{
    const bzV3 &pa = part->positions[0][a];
    const bzV3 &pb = part->positions[0][b];
    const float d[3] = {pa.x - pb.x, pa.y - pb.y, pa.z - pb.z};
    // The first axis whose difference reaches kTol decides the sign; all axes within kTol give 0.
    for (float v : d)
        if (std::fabs(v) >= kTol)
            return v > 0.0f ? 1 : -1;
    return 0;
}

int32_t bz_BuildModelShadowEdges(bzModel *model)
{
    bzModelPart *part = model ? model->part : nullptr;
    if (!part)
        return BZ_ERROR_NO_MODEL_PART;
    // Set before allocation, so the flag is present even when the function returns
    // BZ_ERROR_NO_MEMORY.
    part->flags |= BZ_PART_SHADOW_WELDED;
    const int32_t vertices = part->positions[0] ? part->vertexCount : 0;
    const int32_t faceCount = part->faces ? part->faceCount : 0;
    // The work arrays are taken from the temporary stack and given back in reverse order.
    auto *order = static_cast<uint32_t *>(
        bz_TempStack_Alloc(kWorkStack, static_cast<uint32_t>(vertices) * 4u + 4u, 0));
    auto *weld = static_cast<uint32_t *>(
        order ? bz_TempStack_Alloc(kWorkStack, static_cast<uint32_t>(vertices) * 4u + 4u, 0)
              : nullptr);
    auto *faces = static_cast<bzShadowFace *>(
        weld ? bz_TempStack_Alloc(kWorkStack,
                                  static_cast<uint32_t>(faceCount) *
                                          static_cast<uint32_t>(sizeof(bzShadowFace)) +
                                      4u,
                                  BZ_MEM_CLEAR)
             : nullptr);
    int32_t result = 0;
    if (!order || !weld || !faces)
        result = bzgLastError = BZ_ERROR_NO_MEMORY;
    else
    {
        for (int32_t i = 0; i < vertices; ++i)
            order[i] = static_cast<uint32_t>(i);
        SortWeld(order, vertices, part);
        // Each vertex maps to the first vertex of its sorted run. For example, sorted a, b, c with
        // a within kTol of b and c far away gives weld[a]=a, weld[b]=a, weld[c]=c.
        for (int32_t start = 0; start < vertices;)
        {
            int32_t end = start;
            // A run: the following vertices within the tolerance of its first.
            while (end < vertices && CompareWeldPositions(part, order[end], order[start]) == 0)
                weld[order[end++]] = order[start];
            start = end;
        }
        // Corners naming a vertex outside the part weld to themselves and match nothing.
        auto welded = [&](uint32_t v)
        {
            BZ_ASSERT(v < static_cast<uint32_t>(vertices));
            return v < static_cast<uint32_t>(vertices) ? weld[v] : 0xFFFFFFFFu;
        };
        for (int32_t f = 0; f < faceCount; ++f)
            for (int32_t k = 0; k < 3; ++k)
            {
                faces[f].corners[k] = part->faces[f].v[k];
                faces[f].welded[k] = welded(part->faces[f].v[k]);
            }
        int32_t seamTriangles = 0;
        // Pairs every face with each later face. The inner loop stops once all three of fi's edges
        // have neighbours.
        for (int32_t i = 0; i < faceCount; ++i)
        {
            bzShadowFace &fi = faces[i];
            for (int32_t j = i + 1; j < faceCount; ++j)
            {
                if (fi.neighbours[0] && fi.neighbours[1] && fi.neighbours[2])
                    break;
                bzShadowFace &fj = faces[j];
                for (int32_t e = 0; e < 3; ++e)
                {
                    if (fi.neighbours[e])
                        continue;
                    // Edge e runs from corner e to corner e+1.
                    const int32_t s = e, t = (e + 1) % 3; // start and end corner
                    if (fi.welded[s] == 0xFFFFFFFFu || fi.welded[t] == 0xFFFFFFFFu)
                        continue;
                    for (int32_t g = 0; g < 3; ++g)
                    {
                        const int32_t gs = g, gt = (g + 1) % 3;
                        // A neighbour must run the same welded edge in the opposite direction,
                        // which is what consistently wound faces sharing an edge do.
                        if (fj.welded[gs] != fi.welded[t] || fj.welded[gt] != fi.welded[s])
                            continue;
                        fj.neighbours[g] = &fi;
                        fi.neighbours[e] = &fj;
                        // c shares a welded position with b, and d with a. A seam is recorded only
                        // when both ends use different vertex indices, meaning the edge is split
                        // in the part. Its two triangles a,b,c and a,c,d bridge the gap.
                        const uint32_t a = fi.corners[t], b = fi.corners[s];
                        const uint32_t c = fj.corners[gt], d = fj.corners[gs];
                        if (a != d && b != c)
                        {
                            const uint32_t quad[6] = {a, b, c, a, c, d};
                            std::memcpy(fi.seams[e], quad, sizeof quad);
                            fi.seamFlags[e] = 1;
                        }
                        break;
                    }
                }
            }
        }
        // Each recorded seam contributes two triangles to the count passed to the back end.
        for (int32_t f = 0; f < faceCount; ++f)
            for (uint32_t flag : faces[f].seamFlags)
                seamTriangles += flag ? 2 : 0;
        if (bzgRenderTable.PDSetShadowVolumeData)
            bzgRenderTable.PDSetShadowVolumeData(model, faces, seamTriangles);
    }
    // Freed in the reverse order of allocation, as the temporary stack requires.
    for (void *block :
         {static_cast<void *>(faces), static_cast<void *>(weld), static_cast<void *>(order)})
        bz_TempStack_Free(kWorkStack, block);
    return result;
}

void UpdateModelPartPositions(bzModel *model)
{
    bzModelPart *part = model ? model->part : nullptr;
    const bzModelVertexData *data = model ? model->vertexData : nullptr;
    if (!part || !data || !part->positions[0] || !data->vertices)
        return;
    part->flags |= BZ_PART_CHANGED;
    for (int32_t i = 0; i < data->vertexCount; ++i)
    {
        const bzModelDataVertex &v = data->vertices[i];
        // Each source vertex lists, in run, the part vertices built from it. Its position is
        // copied into every one of them.
        for (int32_t k = 0; v.run && k < v.runCount; ++k)
        {
            const uint32_t out = v.run[k];
            BZ_ASSERT(out < static_cast<uint32_t>(part->vertexCount));
            if (out < static_cast<uint32_t>(part->vertexCount))
                part->positions[0][out] = {v.x, v.y, v.z};
        }
    }
    part->flags &= ~BZ_PART_ACCESSING;
    // BZ_PART_CHANGED is cleared only when the back end rebuilds the buffers successfully, so a
    // failed rebuild leaves the part marked for a later attempt.
    if ((part->flags & BZ_PART_CHANGED) && bzgRenderTable.PDBuildModelBuffers &&
        bzgRenderTable.PDBuildModelBuffers(model) == 0)
        part->flags &= ~BZ_PART_CHANGED;
}

int32_t RecalcModelPartNormals(bzModel *model)
{
    bzModelPart *part = model ? model->part : nullptr;
    if (!part || !part->normals[0] || !part->positions[0])
        return 0;
    const uint32_t count = static_cast<uint32_t>(part->vertexCount);
    bzV3 *normals = part->normals[0];
    const bzV3 *positions = part->positions[0];
    for (uint32_t i = 0; i < count; ++i)
        normals[i] = {0.0f, 0.0f, 0.0f};
    for (int32_t f = 0; part->faces && f < part->faceCount; ++f)
    {
        const uint32_t *v = part->faces[f].v;
        BZ_ASSERT(v[0] < count && v[1] < count && v[2] < count);
        if (v[0] >= count || v[1] >= count || v[2] >= count)
            continue;
        const bzV3 n =
            Cross(Sub(positions[v[0]], positions[v[1]]), Sub(positions[v[0]], positions[v[2]]));
        for (int32_t k = 0; k < 3; ++k)
            normals[v[k]] = {normals[v[k]].x + n.x, normals[v[k]].y + n.y, normals[v[k]].z + n.z};
    }
    // A vertex no face uses keeps a zero normal.
    for (uint32_t i = 0; i < count; ++i)
        Normalise(&normals[i]);
    // Three times the vertex count, the number of normal components written; 0 is returned when
    // the part lacks normals or positions.
    return 3 * part->vertexCount;
}

int32_t RecalcModelEntryCentres(bzModel *model)
{
    bzModelPart *part = model ? model->part : nullptr;
    if (!part || !part->positions[0])
        return BZ_ERROR_NO_MODEL_PART;
    const bzV3 *positions = part->positions[0];
    // Each entry's centre is the middle of the box around the vertices its strip and list indices
    // reach, each index offset by its base vertex. An entry with no valid index keeps the origin.
    for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
    {
        bzMaterialEntry &entry = part->entries[i];
        entry.centre = {0.0f, 0.0f, 0.0f};
        bool any = false;
        bzV3 lo{}, hi{};
        auto take = [&](uint32_t vertex)
        {
            BZ_ASSERT(vertex < static_cast<uint32_t>(part->vertexCount));
            if (vertex >= static_cast<uint32_t>(part->vertexCount))
                return;
            const bzV3 &p = positions[vertex];
            if (!any)
            {
                // The first valid vertex seeds both corners of the box, so no sentinel values are
                // needed.
                lo = hi = p;
                any = true;
                return;
            }
            lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
            hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
        };
        for (uint32_t k = 0; entry.stripIndices && k < entry.stripIndexCount; ++k)
            take(entry.baseVertex + entry.stripIndices[k]);
        for (uint32_t k = 0; entry.listIndices && k < entry.listIndexCount; ++k)
            take(entry.listBaseVertex + entry.listIndices[k]);
        if (any)
            entry.centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    }
    return 0;
}
