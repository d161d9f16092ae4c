#include "models/MeshWork.h"

#include "core/Bytes.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "files/File.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/ModelCleanup.h"
#include "models/ModelFileCursor.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr uint32_t kVersion = 256;

// Positions in the model code's tolerance order (x, then y, then z, equal within 0.0001).
int32_t Compare(const bzV3 &a, const bzV3 &b)
{
    return CompareVerticesWithTolerance(&a, &b);
}

// A zero-filled block of count records from the memory manager (one record's room for none);
// null without memory, or for a count whose bytes no block can hold (rather than a size that
// wraps round to a small block).
template <typename T> T *Alloc(size_t count)
{
    const size_t n = std::max<size_t>(count, 1);
    if (n > BZ_MEM_MAX_BLOCK / sizeof(T))
        return nullptr;
    return static_cast<T *>(bz_MemAlloc(static_cast<uint32_t>(n * sizeof(T)), BZ_MEM_CLEAR));
}

uint32_t ByteSize(const bzMeshWorkData *work)
{
    uint32_t listed = 0;
    for (int32_t p = 0; p < work->pointCount; ++p)
        listed += work->pointEdges[p].count;
    return 32 + 28 * static_cast<uint32_t>(work->faceCount) +
           12 * static_cast<uint32_t>(work->pointCount + 2 * work->edgeCount) + 4 * listed;
}

// The working arrays of one build, given back when it ends.
struct Scratch
{
    bzVertexRecord *vertices = nullptr;
    uint32_t *order = nullptr;
    uint32_t *pointOf = nullptr;
    ~Scratch()
    {
        for (void *block : {static_cast<void *>(vertices), static_cast<void *>(order),
                            static_cast<void *>(pointOf)})
            if (block)
                bz_MemFree(block);
    }
};

// Frees the whole record and ends the part's access that the build began: a part left marked
// as being read would stay so for good.
int32_t Fail(bzModel *model, int32_t code)
{
    FreeMeshWorkData(model->meshWork);
    model->meshWork = nullptr;
    model->part->flags &= ~static_cast<uint32_t>(BZ_PART_ACCESSING);
    bzgLastError = code;
    return code;
}

// Adds the edge to the point's list unless it is there already. A list starts with room for two
// and then grows by one. False without memory (the list as it was).
bool AddOnce(bzMeshPointEdges &list, uint32_t edge)
{
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.edges[i] == edge)
            return true;
    if (!list.edges || list.count >= 2)
    {
        const uint32_t room = list.edges ? list.count + 1 : 2;
        auto *grown = static_cast<uint32_t *>(
            bz_MemRealloc(list.edges, room * static_cast<uint32_t>(sizeof(uint32_t)), 0));
        if (!grown)
            return false;
        list.edges = grown;
    }
    list.edges[list.count++] = edge;
    return true;
}
} // namespace

void FreeMeshWorkData(bzMeshWorkData *work)
{
    if (!work)
        return;
    bz_MemFree(work->edges);
    if (work->pointEdges)
        for (int32_t p = 0; p < work->pointCount; ++p)
            bz_MemFree(work->pointEdges[p].edges);
    bz_MemFree(work->pointEdges);
    bz_MemFree(work->faces);
    bz_MemFree(work->points);
    bz_MemFree(work);
}

int32_t bz_BuildMeshWorkData(bzModel *model)
{
    if (!model)
        return bzgLastError = BZ_ERROR_NO_MODEL;
    bzModelPart *part = model->part;
    if (!part)
        return bzgLastError = BZ_ERROR_NO_MODEL_PART;
    const bzV3 *positions = part->positions[0];
    const int32_t vertexCount = part->vertexCount;
    const int32_t faceCount = part->faces ? part->faceCount : 0;
    if ((!positions && vertexCount > 0) || vertexCount < 0 || faceCount < 0)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    for (int32_t f = 0; f < faceCount; ++f)
        for (uint32_t v : part->faces[f].v)
            if (v >= static_cast<uint32_t>(vertexCount))
                return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    FreeMeshWorkData(model->meshWork);
    model->meshWork = Alloc<bzMeshWorkData>(1);
    bzMeshWorkData *work = model->meshWork;
    part->flags |= BZ_PART_ACCESSING;
    if (!work)
        return Fail(model, BZ_ERROR_NO_MEMORY);
    work->faceCount = faceCount;
    work->faces = Alloc<bzMeshFace>(static_cast<size_t>(faceCount));
    if (!work->faces)
        return Fail(model, BZ_ERROR_NO_MEMORY);

    // Points: all vertices, read through the model's vertex access, in tolerance order, each
    // vertex equal to the one that opened the last point taking that point.
    const auto count = static_cast<uint32_t>(vertexCount);
    Scratch scratch;
    scratch.vertices = Alloc<bzVertexRecord>(count);
    scratch.order = Alloc<uint32_t>(count);
    scratch.pointOf = Alloc<uint32_t>(count);
    if (!scratch.vertices || !scratch.order || !scratch.pointOf)
        return Fail(model, BZ_ERROR_NO_MEMORY);
    const bzVertexRecord *vertices = scratch.vertices;
    uint32_t *order = scratch.order;
    uint32_t *pointOf = scratch.pointOf;
    if (count > 0)
        bz_GetModelVertices(model, 0, scratch.vertices, -1);
    for (uint32_t i = 0; i < count; ++i)
        order[i] = i;
    if (!bz_SortByPositionWithTolerance(order, count, vertices, sizeof(bzVertexRecord)))
        return Fail(model, BZ_ERROR_NO_MEMORY);
    uint32_t pointCount = 0;
    const bzV3 *opened = nullptr;
    for (uint32_t i = 0; i < count; ++i)
    {
        const bzV3 &at = vertices[order[i]].position;
        if (!opened || Compare(at, *opened) != 0)
        {
            opened = &at;
            ++pointCount;
        }
        pointOf[order[i]] = pointCount - 1;
    }
    work->points = Alloc<bzV3>(pointCount);
    if (!work->points)
        return Fail(model, BZ_ERROR_NO_MEMORY);
    work->pointCount = static_cast<int32_t>(pointCount);
    for (uint32_t i = 0, filled = 0; i < count; ++i)
        if (pointOf[order[i]] == filled)
            work->points[filled++] = vertices[order[i]].position;

    // Edges: an edge met against the direction of one used once is its second use.
    const size_t room = 3 * static_cast<size_t>(faceCount);
    work->edges = Alloc<bzMeshEdge>(room);
    work->pointEdges = Alloc<bzMeshPointEdges>(pointCount);
    if (!work->edges || !work->pointEdges)
        return Fail(model, BZ_ERROR_NO_MEMORY);
    bzMeshEdge *edges = work->edges;
    uint32_t edgeCount = 0;
    for (int32_t f = 0; f < faceCount; ++f)
    {
        bzMeshFace &face = work->faces[f];
        for (int32_t c = 0; c < 3; ++c)
            face.points[c] = pointOf[part->faces[f].v[c]];
        for (int32_t c = 0; c < 3; ++c)
        {
            const uint32_t a = face.points[c], b = face.points[(c + 1) % 3];
            const bzMeshPointEdges &atA = work->pointEdges[a];
            uint32_t found = UINT32_MAX;
            for (uint32_t i = 0; i < atA.count; ++i)
            {
                const bzMeshEdge &e = edges[atA.edges[i]];
                if (e.a == b && e.b == a && e.useCount == 1)
                {
                    found = atA.edges[i];
                    break;
                }
            }
            if (found == UINT32_MAX)
            {
                found = edgeCount++;
                edges[found] = {found, a, b, static_cast<uint32_t>(f), 0, 1};
            }
            else
            {
                edges[found].useCount = 2;
                edges[found].secondFace = static_cast<uint32_t>(f);
            }
            face.edges[c] = found;
            if (!AddOnce(work->pointEdges[a], found) || !AddOnce(work->pointEdges[b], found))
                return Fail(model, BZ_ERROR_NO_MEMORY);
        }
    }
    for (int32_t f = 0; f < faceCount; ++f)
        for (int32_t c = 0; c < 3; ++c)
            if (edges[work->faces[f].edges[c]].useCount == 2)
                work->faces[f].flags |= static_cast<uint8_t>(1u << c);
    work->edgeCount = static_cast<int32_t>(edgeCount);
    // The edge array is cut to the edges made. When no smaller block can be had the larger one
    // stays: it holds every edge, and only its spare room is lost.
    if (edgeCount < room)
        if (void *cut = bz_MemRealloc(
                work->edges,
                std::max<uint32_t>(edgeCount, 1) * static_cast<uint32_t>(sizeof(bzMeshEdge)), 0))
            work->edges = static_cast<bzMeshEdge *>(cut);
    work->byteSize = ByteSize(work);
    part->flags &= ~static_cast<uint32_t>(BZ_PART_ACCESSING | BZ_PART_CHANGED);
    return 0;
}

bzMeshPointEdges *bz_FindMeshPoint(bzMeshWorkData *work, const bzV3 *position)
{
    if (work && position)
        for (int32_t p = work->pointCount - 1; p >= 0; --p)
            if (Compare(work->points[p], *position) == 0)
                return &work->pointEdges[p];
    bzgLastError = BZ_ERROR_NOT_FOUND;
    return nullptr;
}

int32_t bz_WriteMeshWorkData(const char *path, const bzMeshWorkData *work)
{
    if (!path || !work)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    std::vector<uint8_t> out;
    auto u32 = [&out](uint32_t v)
    {
        uint8_t b[4];
        bz_PutU32LE(b, v);
        out.insert(out.end(), b, b + 4);
    };
    for (uint32_t v :
         {kVersion, static_cast<uint32_t>(work->edgeCount), static_cast<uint32_t>(work->faceCount),
          static_cast<uint32_t>(work->pointCount), work->byteSize})
        u32(v);
    for (int32_t e = 0; e < work->edgeCount; ++e)
    {
        const bzMeshEdge &edge = work->edges[e];
        for (uint32_t v :
             {uint32_t{edge.useCount}, edge.a, edge.b, edge.firstFace, edge.secondFace})
            u32(v);
    }
    for (int32_t p = 0; p < work->pointCount; ++p)
    {
        u32(work->pointEdges[p].count);
        for (uint32_t i = 0; i < work->pointEdges[p].count; ++i)
            u32(work->pointEdges[p].edges[i]);
    }
    for (int32_t f = 0; f < work->faceCount; ++f)
    {
        const bzMeshFace &face = work->faces[f];
        out.push_back(face.flags);
        for (uint32_t v : face.points)
            u32(v);
        for (uint32_t v : face.edges)
            u32(v);
    }
    for (int32_t p = 0; p < work->pointCount; ++p)
        for (float v : work->points[p].v)
        {
            uint8_t b[4];
            bz_PutF32LE(b, v);
            out.insert(out.end(), b, b + 4);
        }
    bzFileHandle *file = bz_FileOpen(path, "wb");
    if (!file)
        return bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
    const bool written = bz_FileWrite(file, out.data(), out.size()) == out.size();
    const bool closed = bz_FileClose(file) == 0;
    return written && closed ? 0 : (bzgLastError = BZ_ERROR_FILE_NOT_FOUND);
}

namespace
{
// Reads the record; false when the file does not hold what its counts say (code set).
bool Parse(bzModelCursor &in, bzMeshWorkData *work, int32_t *code)
{
    *code = BZ_ERROR_BAD_DATA_FORMAT;
    in.U32(); // version
    const uint32_t edges = in.U32(), faces = in.U32(), points = in.U32();
    work->byteSize = in.U32();
    // Each record needs at least its fixed bytes: 20 an edge, 4 a list, 25 a face, 12 a point.
    if (in.bad || edges > 0x7FFFFFFF || faces > 0x7FFFFFFF || points > 0x7FFFFFFF ||
        in.Left() < 20ull * edges + 4ull * points + 25ull * faces + 12ull * points)
        return false;
    work->edgeCount = static_cast<int32_t>(edges);
    work->faceCount = static_cast<int32_t>(faces);
    work->pointCount = static_cast<int32_t>(points);
    work->edges = Alloc<bzMeshEdge>(edges);
    work->faces = Alloc<bzMeshFace>(faces);
    work->points = Alloc<bzV3>(points);
    work->pointEdges = Alloc<bzMeshPointEdges>(points);
    if (!work->edges || !work->faces || !work->points || !work->pointEdges)
    {
        *code = BZ_ERROR_NO_MEMORY;
        return false;
    }
    for (uint32_t e = 0; e < edges; ++e)
    {
        bzMeshEdge &edge = work->edges[e];
        const uint32_t use = in.U32();
        edge.a = in.U32();
        edge.b = in.U32();
        edge.firstFace = in.U32();
        edge.secondFace = in.U32();
        if (use < 1 || use > 2 || edge.a >= points || edge.b >= points || edge.firstFace >= faces ||
            (use == 2 && edge.secondFace >= faces))
            return false;
        edge.useCount = static_cast<uint8_t>(use);
    }
    for (uint32_t p = 0; p < points; ++p)
    {
        const uint32_t n = in.U32();
        if (in.bad || !in.NeedRecords(n, 4) || n > edges)
            return false;
        bzMeshPointEdges &list = work->pointEdges[p];
        list.edges = Alloc<uint32_t>(n);
        if (!list.edges)
        {
            *code = BZ_ERROR_NO_MEMORY;
            return false;
        }
        list.count = n;
        for (uint32_t i = 0; i < n; ++i)
            if ((list.edges[i] = in.U32()) >= edges)
                return false;
    }
    for (uint32_t f = 0; f < faces; ++f)
    {
        bzMeshFace &face = work->faces[f];
        face.flags = in.U8();
        for (uint32_t &v : face.points)
            if ((v = in.U32()) >= points)
                return false;
        for (uint32_t &v : face.edges)
            if ((v = in.U32()) >= edges)
                return false;
    }
    for (uint32_t p = 0; p < points; ++p)
        work->points[p] = in.V3();
    return !in.bad;
}
} // namespace

bzMeshWorkData *bz_ReadMeshWorkData(const char *path)
{
    int32_t length = 0;
    bzgLastError = BZ_ERROR_NONE;
    void *file = path ? bz_LoadFileToMemory(path, &length) : nullptr;
    if (!file)
    {
        // A load that ran out of memory says so. A file that is there but cannot be loaded
        // (empty, or shorter than it claims) holds no record: it is bad data, not a missing file.
        if (bzgLastError != BZ_ERROR_NO_MEMORY)
            bzgLastError =
                path && bz_FileExists(path) ? BZ_ERROR_BAD_DATA_FORMAT : BZ_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto *work = Alloc<bzMeshWorkData>(1);
    const auto *bytes = static_cast<const uint8_t *>(file);
    bzModelCursor in{bytes, bytes + (length > 0 ? length : 0)};
    int32_t code = BZ_ERROR_NO_MEMORY;
    const bool ok = work && Parse(in, work, &code);
    bz_MemFree(file);
    if (!ok)
    {
        FreeMeshWorkData(work);
        bzgLastError = code;
        return nullptr;
    }
    return work;
}
