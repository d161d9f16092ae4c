#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Vector.h"
#include "models/Material.h"
#include "models/ModelCleanup.h"
#include "scene/Lump.h"
#include "scene/Path.h"

#include <cfloat>

namespace
{
constexpr uint16_t kEdgeBits[3] = {0x20, 0x40, 0x80};
constexpr uint32_t kNoLines = 0x4000;
constexpr int32_t kWorkStack = 1;

bzV3 Corner(const bzModelVertexData *data, uint32_t v)
{
    return {data->vertices[v].x, data->vertices[v].y, data->vertices[v].z};
}

// Edge k runs from corner k to corner k + 1; the corner off it is k + 2.
uint32_t Off(const bzModelPolygon &p, int32_t k)
{
    return p.v[(k + 2) % 3];
}

// A flat join or an inward fold passes; an outward ridge stays drawn.
bool Folds(const bzModelVertexData *data, const bzModelPolygon &q, int32_t qEdge,
           const bzModelPolygon &r, int32_t rEdge)
{
    const bzV3 qOff = Corner(data, Off(q, qEdge)), rOff = Corner(data, Off(r, rEdge));
    return bz_V3_Dot(&r.faceNormal, &qOff) >= r.d - FLT_EPSILON &&
           bz_V3_Dot(&q.faceNormal, &rOff) >= q.d - FLT_EPSILON &&
           bz_V3_Dot(&q.faceNormal, &r.faceNormal) >= -0.999f;
}

bool KeepsItsLines(const bzModelPolygon &p)
{
    return p.material && (p.material->flags & kNoLines);
}

// The polygons in order of their corner 0, 1 and 2 (each list by the vertex index, polygons of
// one vertex in polygon order): first[k][v] to first[k][v + 1] - 1 are the places in
// polygons[k] of the polygons whose corner k is v. The work arrays are taken from temporary
// memory stack 1 and given back newest first.
struct CornerLists
{
    uint32_t *first[3] = {};
    uint32_t *polygons[3] = {};
    uint32_t *block = nullptr;

    bool Build(const bzModelVertexData *data)
    {
        const uint32_t v = static_cast<uint32_t>(data->vertexCount);
        const uint32_t p = static_cast<uint32_t>(data->polygonCount);
        block = static_cast<uint32_t *>(
            bz_TempStack_Alloc(kWorkStack, 3 * (v + 1 + p) * sizeof(uint32_t), BZ_MEM_CLEAR));
        if (!block)
            return false;
        for (int32_t k = 0; k < 3; ++k)
        {
            first[k] = block + k * (v + 1 + p);
            polygons[k] = first[k] + v + 1;
            // Counted by vertex, the counts turned into starts, then each polygon placed.
            for (uint32_t i = 0; i < p; ++i)
                ++first[k][data->polygons[i].v[k] + 1];
            for (uint32_t n = 0; n < v; ++n)
                first[k][n + 1] += first[k][n];
            for (uint32_t i = 0; i < p; ++i)
                polygons[k][first[k][data->polygons[i].v[k]]++] = i;
            // Placing moved each start to the next vertex's: move them back.
            for (uint32_t n = v; n > 0; --n)
                first[k][n] = first[k][n - 1];
            first[k][0] = 0;
        }
        return true;
    }
    void Release()
    {
        if (block)
            bz_TempStack_Free(kWorkStack, block);
        block = nullptr;
    }
};

// The edge of Q from corner k to corner k + 1 (a to b): every other polygon that has a and b as
// two of its corners gets its own bit for that edge set, so that it does not draw it again, and
// is tested against Q; when one of them meets Q flat or folded inwards, Q's bit is set too.
//
// The search covers the whole run of polygons that have a as corner 0, 1 or 2, not only the
// part of the lists from Q's place on. A neighbour earlier in a run has not looked for this
// edge yet (had it, it would have found Q and set Q's bit, and Q would not be looking), so it
// is marked here like the others. A search from Q's place on would pass it over and leave it to
// look for the edge itself later, and whether that later search reached Q would hang on the
// order of the lists: when it did not, both polygons would draw the shared edge. Searching the
// whole run, every shared edge is settled once, by the first polygon that looks for it. Each
// run holds only the polygons of one vertex, so this costs no more than the shorter scan.
void MarkEdge(bzModelVertexData *data, const CornerLists &lists, uint32_t q, int32_t k)
{
    bzModelPolygon &from = data->polygons[q];
    const uint32_t a = from.v[k], b = from.v[(k + 1) % 3];
    bool hidden = false;
    for (int32_t c = 0; c < 3; ++c)
        for (uint32_t at = lists.first[c][a]; at < lists.first[c][a + 1]; ++at)
        {
            const uint32_t r = lists.polygons[c][at];
            if (r == q)
                continue;
            bzModelPolygon &other = data->polygons[r];
            // Corner c of the other polygon is a; its edge with b starts at c or ends there.
            int32_t m = -1;
            if (other.v[(c + 1) % 3] == b)
                m = c;
            else if (other.v[(c + 2) % 3] == b)
                m = (c + 2) % 3;
            if (m < 0)
                continue;
            other.flags |= kEdgeBits[m];
            hidden = Folds(data, from, k, other, m) || hidden;
        }
    if (hidden)
        from.flags |= kEdgeBits[k];
}
} // namespace

int32_t bz_MarkModelEdges(bzModel *model)
{
    if (!model)
        return bzgLastError = BZ_ERROR_NO_MODEL;
    bzModelVertexData *data = model->vertexData;
    if (!data)
        return BZ_ERROR_NO_VERTEX_DATA;
    const uint32_t vertexCount = static_cast<uint32_t>(data->vertexCount);
    const uint32_t polygonCount = static_cast<uint32_t>(data->polygonCount);
    for (uint32_t i = 0; i < polygonCount; ++i)
        for (uint32_t v : data->polygons[i].v)
            if (v >= vertexCount)
                return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    for (uint32_t i = 0; i < polygonCount; ++i)
        data->polygons[i].flags &= static_cast<uint16_t>(~(0x20 | 0x40 | 0x80));
    if (polygonCount > 0)
    {
        CornerLists lists;
        if (!lists.Build(data))
            return bzgLastError = BZ_ERROR_NO_MEMORY;
        // Vertex by vertex: the polygons whose corner 0 it is (their edge from corner 0 to 1,
        // then the one from corner 0 to 2), then those whose corner 1 it is (edge 1 to 2).
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            for (uint32_t at = lists.first[0][v]; at < lists.first[0][v + 1]; ++at)
            {
                const uint32_t i = lists.polygons[0][at];
                if (KeepsItsLines(data->polygons[i]))
                    continue;
                if (!(data->polygons[i].flags & kEdgeBits[0]))
                    MarkEdge(data, lists, i, 0);
                if (!(data->polygons[i].flags & kEdgeBits[2]))
                    MarkEdge(data, lists, i, 2);
            }
            for (uint32_t at = lists.first[1][v]; at < lists.first[1][v + 1]; ++at)
            {
                const uint32_t i = lists.polygons[1][at];
                if (!KeepsItsLines(data->polygons[i]) && !(data->polygons[i].flags & kEdgeBits[1]))
                    MarkEdge(data, lists, i, 1);
            }
        }
        lists.Release();
    }
    bzModelPart *part = model->part;
    if (part && part->faces && data->faceToPolygon)
        for (int32_t f = 0; f < part->faceCount; ++f)
            if (data->faceToPolygon[f] < polygonCount)
                part->faces[f].flags = data->polygons[data->faceToPolygon[f]].flags;
    return 0;
}

bzLump *bz_BuildModelLineLump(bzLump *lump)
{
    const bzModel *model =
        lump && lump->type == BZ_LUMP_TYPE_MODEL ? bz_Lump_GetModel(lump) : nullptr;
    const bzModelPart *part = model ? model->part : nullptr;
    if (!part || !part->faces || !part->positions[0])
        return nullptr;
    bzPath *path = nullptr;
    bzLump *line = bz_Lump_CreatePolyline("line", 0xFFFFFFFFu, &path);
    if (!line || !path)
    {
        if (line)
            bz_Lump_DestroyTree(line);
        return nullptr;
    }
    path->flags |= 1u;
    const bzV3 *p = part->positions[0];
    for (int32_t f = 0; f < part->faceCount; ++f)
    {
        const bzModelFace &face = part->faces[f];
        if (face.v[0] >= static_cast<uint32_t>(part->vertexCount) ||
            face.v[1] >= static_cast<uint32_t>(part->vertexCount) ||
            face.v[2] >= static_cast<uint32_t>(part->vertexCount))
            continue;
        for (int32_t k = 0; k < 3; ++k)
        {
            if (face.flags & kEdgeBits[k])
                continue;
            const bzV3 &a = p[face.v[k]], &b = p[face.v[(k + 1) % 3]];
            // The path module's append (through bz_Path_AppendPointWord, the one place that
            // links a new point at a path's end) builds exactly the line's node: a new
            // zero-filled point (next link, word -1, a zero word, x, y, z, a zero word) linked
            // at the end, the count raised by one. An appender of its own here would repeat it.
            bz_Path_AppendPoint(path, a.x, a.y, a.z);
            bz_Path_AppendPoint(path, b.x, b.y, b.z);
        }
    }
    if (path->count > 0)
        return line;
    bz_Lump_DestroyTree(line);
    return nullptr;
}

void bz_AddModelLineLumps(bzLump *root)
{
    for (bzLump *at = root; at; at = bz_Lump_NextPreOrder(at, root))
        if (!at->dynamicsElement && !at->poolSlot)
            if (bzLump *line = bz_BuildModelLineLump(at))
                bz_Lump_Attach(at, line);
}

float bzgSmoothAngle;

int32_t bz_AutoSmoothModelAngle(bzModel *model, float angle)
{
    if (!model || !model->vertexData)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    bzgSmoothAngle = angle;
    bz_ReportError("NOT DONE YET", "AutoSmoothModel");
    return 0;
}

int32_t bz_AutoSmoothModel(bzModel *model)
{
    if (!model || !model->vertexData)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    bz_ReportError("NOT DONE YET", "AutoSmoothModel");
    return 0;
}

int32_t bz_SetSmoothAngleAll(int32_t walk, bzLump *root, int32_t angle)
{
    bzgSmoothAngle = static_cast<float>(angle);
    if (walk && root)
        bz_Lump_Walk(
            root, [](bzLump *, void *) -> intptr_t { return 0; }, nullptr);
    return 0;
}
