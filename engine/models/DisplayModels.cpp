/*
 * Builds and reshapes the triangle meshes of display models: boxes, cubes, octahedra, spheres and
 * capsules are laid out in a model's vertex data, and a polygon outline can be cut into triangles.
 * Subdivision is the shared step: it replaces a model's polygon and vertex arrays with s × s
 * smaller triangles per polygon, each with its own three corners, and then welds them. The box and
 * sphere builders call it before finishing; the sphere then pushes the welded vertices onto a
 * sphere. A builder whose step fails releases its model and leaves the error in bzgLastError; a
 * completed model goes to Finish with its name.
 */
#include "models/DisplayModels.h"
#include "models/DisplayModelsInternal.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "maths/Approx.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"
#include "models/ModelCleanup.h"
#include "models/ModelPrepare.h"

#include <cmath>
#include <cstring>

using namespace bz_display_detail;

namespace
{
// A corner carried through subdivision: its position and its four texture values, so both are
// interpolated by the same weights.
struct Lerp
{
    float p[3];
    float uv[4];
};

// Straight-line blend: t 0 gives a, t 1 gives b, 0.5 the midpoint, for each position and texture
// value alike.
Lerp Mix(const Lerp &a, const Lerp &b, float t)
{
    Lerp out;
    for (int32_t k = 0; k < 3; ++k)
        out.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
    for (int32_t k = 0; k < 4; ++k)
        out.uv[k] = a.uv[k] + (b.uv[k] - a.uv[k]) * t;
    return out;
}

// Vertex (r, c) of the subdivision of one polygon with s rows.
Lerp SubPoint(const Lerp corners[3], int32_t s, int32_t r, int32_t c)
{
    // Row r lies r/s of the way from corner 0 along both edges that leave it; left is on the edge
    // to corner 1, right on the edge to corner 2.
    const Lerp left = Mix(corners[0], corners[1], static_cast<float>(r) / static_cast<float>(s));
    const Lerp right = Mix(corners[0], corners[2], static_cast<float>(r) / static_cast<float>(s));
    // Row 0 is corner 0 alone, and taking it directly avoids dividing by r there. Otherwise column
    // c is c/r across the row: with s 2, vertex (1, 1) is the midpoint of the edge from corner 0
    // to corner 2.
    return r == 0 ? left : Mix(left, right, static_cast<float>(c) / static_cast<float>(r));
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Shared operations

int32_t bz_SubdivideModelPolygons(bzModel *model, int32_t level)
{
    // Level 0 asks for no change and returns before the model is looked at, so even a null model
    // gives 0.
    if (level == 0)
        return 0;
    if (!model)
        return BZ_ERROR_NO_MODEL;
    if (!model->vertexData)
        return BZ_ERROR_NO_VERTEX_DATA;
    bzModelVertexData *data = model->vertexData;
    if (level < 0 || level > 255)
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    // Each polygon is cut into s rows; row r holds r + 1 triangles pointing like the original and
    // r turned the other way, 2r + 1 in all, so s × s per polygon: level 1 gives 4, level 3 gives
    // 16.
    const int64_t s = level + 1;
    const int64_t perPolygon = s * s;
    const int64_t polygons = perPolygon * data->polygonCount;
    const int64_t vertices = 3 * polygons; // every new polygon gets its own corners
    // Counts are checked in 64 bits before anything is allocated: the polygon count stays low
    // enough that three vertices per polygon still fits an int32_t, and neither array's byte size
    // may pass BZ_MEM_MAX_BLOCK.
    if (polygons > INT32_MAX / 4 ||
        vertices * static_cast<int64_t>(sizeof(bzModelDataVertex)) > BZ_MEM_MAX_BLOCK ||
        polygons * static_cast<int64_t>(sizeof(bzModelPolygon)) > BZ_MEM_MAX_BLOCK)
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    auto *newPolygons = static_cast<bzModelPolygon *>(
        bz_MemAlloc(static_cast<uint32_t>(polygons) * static_cast<uint32_t>(sizeof(bzModelPolygon)),
                    BZ_MEM_CLEAR));
    auto *newVertices = static_cast<bzModelDataVertex *>(bz_MemAlloc(
        static_cast<uint32_t>(vertices) * static_cast<uint32_t>(sizeof(bzModelDataVertex)),
        BZ_MEM_CLEAR));
    // A model without polygons asks for empty arrays, so a null block is a failure only when
    // something was to be held in it; on failure the model keeps its old arrays.
    if ((polygons > 0 && !newPolygons) || (vertices > 0 && !newVertices))
    {
        bz_MemFree(newPolygons);
        bz_MemFree(newVertices);
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    }
    uint32_t np = 0;
    for (int32_t i = 0; i < data->polygonCount; ++i)
    {
        const bzModelPolygon &source = data->polygons[i];
        Lerp corners[3];
        for (int32_t k = 0; k < 3; ++k)
        {
            const bzModelDataVertex &v = data->vertices[source.v[k]];
            corners[k] = {{v.x, v.y, v.z},
                          {source.uv[k][0], source.uv[k][1], source.uv[k][2], source.uv[k][3]}};
        }
        // Writes the next new polygon: every other field of the source polygon (its material among
        // them) is copied, then it gets three fresh vertices, numbered 3·np to 3·np + 2, and the
        // interpolated texture values.
        auto emit = [&](const Lerp &a, const Lerp &b, const Lerp &c)
        {
            bzModelPolygon &p = newPolygons[np];
            p = source;
            const Lerp *points[3] = {&a, &b, &c};
            for (int32_t k = 0; k < 3; ++k)
            {
                SetVertex(newVertices[3 * np + static_cast<uint32_t>(k)], points[k]->p[0],
                          points[k]->p[1], points[k]->p[2]);
                p.v[k] = 3 * np + static_cast<uint32_t>(k);
                std::memcpy(p.uv[k], points[k]->uv, sizeof p.uv[k]);
            }
            ++np;
        };
        const int32_t rows = static_cast<int32_t>(s);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c <= r; ++c)
            {
                // The triangle pointing like the original: one point on row r, two on the row
                // below.
                emit(SubPoint(corners, rows, r, c), SubPoint(corners, rows, r + 1, c),
                     SubPoint(corners, rows, r + 1, c + 1));
                // Between two such triangles of a row lies one turned the other way, sharing their
                // edges; the last column of a row has none.
                if (c < r)
                    emit(SubPoint(corners, rows, r, c), SubPoint(corners, rows, r + 1, c + 1),
                         SubPoint(corners, rows, r, c + 1));
            }
    }
    // Only now, with the new arrays complete, are the old ones let go and replaced.
    bz_MemFree(data->polygons);
    bz_MemFree(data->vertices);
    data->polygons = newPolygons;
    data->vertices = newVertices;
    data->polygonCount = static_cast<int32_t>(polygons);
    data->vertexCount = static_cast<int32_t>(vertices);
    // Every new polygon has its own corners, so neighbours repeat the same positions; the weld's
    // result is the function's result.
    return bz_WeldModelVertices(model);
}

void bz_ApplyMaterialColour(bzModel *model)
{
    // Nothing for a model without vertex data; polygons without a material keep their colours.
    if (!model || !model->vertexData)
        return;
    bzModelVertexData *data = model->vertexData;
    for (int32_t i = 0; i < data->polygonCount; ++i)
    {
        bzModelPolygon &p = data->polygons[i];
        if (!p.material)
            continue;
        // A colour read from a material file may lie outside 0..1 or not be a number at all;
        // its channel is held to 0..255 (nothing for a value that is not a number) rather than
        // converted out of range, which is undefined, or wrapped into an unrelated shade.
        auto channel = [](float f) -> uint32_t
        {
            const float scaled = f * 255.0f;
            if (!(scaled > 0.0f))
                return 0;
            return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
        };
        // Packed with a full alpha byte and red highest: red 1, green 0.5 and blue 0 give channels
        // 255, 127 (127.5 cut down) and 0, so 0xFFFF7F00.
        const uint32_t colour = 0xFF000000u | channel(p.material->red) << 16 |
                                channel(p.material->green) << 8 | channel(p.material->blue);
        for (uint32_t &c : p.colours)
            c = colour;
    }
}

float bz_HalfTexel(const bzMaterial *material)
{
    // Half of one texel row of the first layer's image: a 256-pixel-high image gives 0.5 / 256 =
    // 1/512, the same as the value used without an image or with a height of 0.
    if (material && material->layerCount > 0 && material->layers && material->layers[0].image &&
        material->layers[0].image->height > 0)
        return 0.5f / static_cast<float>(material->layers[0].image->height);
    return 1.0f / 512.0f;
}

// ---------------------------------------------------------------------------------------------
// Builders

bzModel *bz_CreateBoxModel(const char *name, const float *box, int32_t level, bzMaterial *material)
{
    BZ_ASSERT(box);
    // Twelve polygons and eight vertices: two triangles for each of the six faces.
    bzModel *model = bz_CreateModel(12, 8);
    if (!model)
        return nullptr;
    bzModelVertexData *data = model->vertexData;
    const float x0 = box[0], y0 = box[1], z0 = box[2], x1 = box[3], y1 = box[4], z1 = box[5];
    // box holds the minimum corner, then the maximum; corners 0 to 3 lie on the z0 face and 4 to 7
    // on the z1 face, in the same order round each.
    const float corners[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                 {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    for (int32_t i = 0; i < 8; ++i)
        SetVertex(data->vertices[i], corners[i][0], corners[i][1], corners[i][2]);
    static const uint32_t kFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {5, 7, 4}, {5, 6, 7},
                                           {4, 3, 0}, {4, 7, 3}, {1, 6, 5}, {1, 2, 6},
                                           {4, 1, 5}, {4, 0, 1}, {3, 6, 2}, {3, 7, 6}};
    // Each face's first triangle takes the even set and its second the odd one; the sets share (0,
    // 0) and (1, 1), so the pair covers the whole texture square, split along that diagonal.
    static const float kEvenUV[3][2] = {{0, 0}, {1, 1}, {0, 1}};
    static const float kOddUV[3][2] = {{0, 0}, {1, 0}, {1, 1}};
    for (int32_t i = 0; i < 12; ++i)
    {
        bzModelPolygon &p = data->polygons[i];
        SetPolygon(p, kFaces[i][0], kFaces[i][1], kFaces[i][2]);
        p.material = material;
        p.smoothing = 0;
        const float(*uv)[2] = (i % 2 == 0) ? kEvenUV : kOddUV;
        for (int32_t k = 0; k < 3; ++k)
            SetCornerUV(p, k, uv[k][0], uv[k][1], 5.0f);
    }
    // Subdivision comes after the texture values are set, so the cut-up faces still map one
    // texture square per face; on failure the model is released and the error left in
    // bzgLastError.
    if (const int32_t result = bz_SubdivideModelPolygons(model, level))
    {
        bz_ReleaseModel(model);
        bzgLastError = result;
        return nullptr;
    }
    return Finish(model, name);
}

bzModel *bz_CreateCubeModel(const char *name, bzMaterial *material, float edge)
{
    // A box centred on the origin: an edge of 2 spans -1 to 1 on each axis, with no subdivision.
    const float h = 0.5f * edge;
    const float box[6] = {-h, -h, -h, h, h, h};
    return bz_CreateBoxModel(name, box, 0, material);
}

namespace
{
// The octahedron's vertices and polygons, without the common end.
bzModel *BuildDiamond(float width, float height, float depth, bzMaterial *material)
{
    // Eight polygons and six vertices: an apex above, one below and four round the middle.
    bzModel *model = bz_CreateModel(8, 6);
    if (!model)
        return nullptr;
    bzModelVertexData *data = model->vertexData;
    // The sizes are full extents, halved to reach from the centre.
    const float w = 0.5f * width, h = 0.5f * height, d = 0.5f * depth;
    SetVertex(data->vertices[0], 0, h, 0);
    SetVertex(data->vertices[1], -w, 0, -d);
    SetVertex(data->vertices[2], w, 0, -d);
    SetVertex(data->vertices[3], -w, 0, d);
    SetVertex(data->vertices[4], w, 0, d);
    SetVertex(data->vertices[5], 0, -h, 0);
    // The first four triangles share the top vertex 0, the last four the bottom vertex 5.
    static const uint32_t kFaces[8][3] = {{0, 2, 1}, {0, 4, 2}, {0, 3, 4}, {0, 1, 3},
                                          {5, 1, 2}, {5, 2, 4}, {5, 4, 3}, {5, 3, 1}};
    // Every face is mapped onto the same triangle of the texture, its apex corner at (0.5, 0).
    static const float kUV[3][2] = {{0.5f, 0}, {1, 1}, {0, 1}};
    for (int32_t i = 0; i < 8; ++i)
    {
        bzModelPolygon &p = data->polygons[i];
        SetPolygon(p, kFaces[i][0], kFaces[i][1], kFaces[i][2]);
        p.material = material;
        for (int32_t k = 0; k < 3; ++k)
            SetCornerUV(p, k, kUV[k][0], kUV[k][1], 5.0f);
    }
    return model;
}
} // namespace

bzModel *bz_CreateDiamondModel(const char *name, float width, float height, float depth,
                               bzMaterial *material)
{
    bzModel *model = BuildDiamond(width, height, depth, material);
    return model ? Finish(model, name) : nullptr;
}

bzModel *bz_CreateSphereModel(const char *name, bzMaterial *material, int32_t level, float radius)
{
    // The starting octahedron's size is of no account: every vertex is moved onto the unit sphere
    // below.
    bzModel *model = BuildDiamond(10.0f, 10.0f, 10.0f, material);
    if (!model)
        return nullptr;
    if (const int32_t result = bz_SubdivideModelPolygons(model, level))
    {
        bz_ReleaseModel(model);
        bzgLastError = result;
        return nullptr;
    }
    bzModelVertexData *data = model->vertexData;
    // Projected after subdivision and its weld, so the new points bulge out onto the sphere; the
    // octahedron's faces never pass through the centre, so no vertex has zero length.
    for (int32_t i = 0; i < data->vertexCount; ++i)
    {
        bzV3 p = {data->vertices[i].x, data->vertices[i].y, data->vertices[i].z};
        bz_V3_Normalise(&p);
        SetVertex(data->vertices[i], p.x, p.y, p.z);
    }
    for (int32_t i = 0; i < data->polygonCount; ++i)
    {
        bzModelPolygon &p = data->polygons[i];
        // Smoothing group 1 over the whole sphere, unlike the box's 0.
        p.smoothing = 1;
        // Texture values are made per polygon corner from the unit-sphere position, so they do not
        // depend on the radius, and a vertex shared across the seam can take different values in
        // the polygons on either side.
        for (int32_t k = 0; k < 3; ++k)
        {
            const bzModelDataVertex &v = data->vertices[p.v[k]];
            p.uv[k][0] = TurnFraction(v.x, v.z);
            p.uv[k][1] = TurnFraction(v.y, v.z);
        }
        static const int32_t kPairs[3][2] = {{0, 1}, {1, 2}, {0, 2}};
        // Each of the three edges is checked in both texture directions.
        for (const auto &pair : kPairs)
            for (int32_t t = 0; t < 2; ++t)
                FixSeam(p.uv[pair[0]][t], p.uv[pair[1]][t]);
    }
    // Scaling comes last, after the texture values were read from the unit sphere.
    for (int32_t i = 0; i < data->vertexCount; ++i)
        SetVertex(data->vertices[i], data->vertices[i].x * radius, data->vertices[i].y * radius,
                  data->vertices[i].z * radius);
    return Finish(model, name);
}

namespace
{
// Positions and texture coordinates of the capsule's two caps.
void FillTicTacVertices(bzModelVertexData *data, int32_t n, float radius, float a, float b,
                        float *uvs)
{
    // n steps round the axis and m = n / 2 along it; column i = n repeats column 0 at a full turn,
    // so a cap holds (n + 1)(m + 1) vertices: n 8 gives 45, 90 for both caps.
    const int32_t m = n / 2;
    const int32_t capSize = (n + 1) * (m + 1);
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= m; ++j)
        {
            const float t = static_cast<float>(i) / static_cast<float>(n) * 2.0f * kPi;
            const float p = static_cast<float>(j) / static_cast<float>(n) * 2.0f * kPi;
            // Angle p runs from the cap's tip, where sin p is 0 and every column meets at one
            // point; t turns round the x axis, which the capsule lies along.
            const float y = std::sin(p) * std::cos(t) * radius;
            const float z = std::sin(p) * std::sin(t) * radius;
            const int32_t index = i * (m + 1) + j;
            // The first cap's tip sits at b + radius, beyond the larger end, and the mirrored
            // second cap's at a - radius, beyond the smaller.
            SetVertex(data->vertices[index], std::cos(p) * radius + b, y, z);
            SetVertex(data->vertices[index + capSize], a - std::cos(p) * radius, y, z);
            if (uvs)
            {
                const float across = static_cast<float>(j) / static_cast<float>(n) * 0.5f;
                const float around = static_cast<float>(i) / static_cast<float>(n);
                // across grows from 0 at the first tip and is mirrored to 1 - across on the second
                // cap; around follows the turn from 0 to 1.
                uvs[2 * index] = across;
                uvs[2 * index + 1] = around;
                uvs[2 * (index + capSize)] = 1.0f - across;
                uvs[2 * (index + capSize) + 1] = around;
            }
        }
}
} // namespace

bzModel *bz_CreateTicTacModel(float radius, float firstEnd, float secondEnd, int32_t segments,
                              bzModel *model)
{
    // The ends are taken in order whichever way they are given, so a ≤ b.
    const float a = firstEnd < secondEnd ? firstEnd : secondEnd;
    const float b = firstEnd < secondEnd ? secondEnd : firstEnd;
    // -1 refills an existing capsule model's positions for a new radius and ends, leaving its
    // polygons and texture values as they are.
    if (segments == -1)
    {
        if (!model || !model->vertexData)
        {
            bzgLastError = model ? BZ_ERROR_NO_VERTEX_DATA : BZ_ERROR_NO_MODEL;
            return nullptr;
        }
        // The segment count is the one whose vertex count the model has.
        int32_t n = 1;
        // A capsule of n segments has 2(n + 1)(n / 2 + 1) vertices: 90 for 8.
        while (n < 4096 && 2 * (n + 1) * (n / 2 + 1) != model->vertexData->vertexCount)
            ++n;
        if (n == 4096)
        {
            bzgLastError = BZ_ERROR_INVALID_PARAMETER;
            return nullptr;
        }
        FillTicTacVertices(model->vertexData, n, radius, a, b, nullptr);
        // The moved positions go through bz_PrepareModelGeometry; its failure is left in
        // bzgLastError and gives null, without the model being released.
        if (const int32_t result = bz_PrepareModelGeometry(model, kPrepareAll))
        {
            bzgLastError = result;
            return nullptr;
        }
        return model;
    }
    // A guard on bad counts: at 1,024 segments the capsule already has about a million
    // vertices and polygons (some 150 MB of polygon records); a larger count is refused as a
    // stray value. The refill above looks further, up to 4,096, so it never refuses a model
    // this builder made.
    if (segments <= 0 || segments > 1024)
    {
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return nullptr;
    }
    // q = n / 4 is how far along each cap the polygons reach: for n a multiple of 4, a quarter
    // turn from the tip, where cos p is 0 and the rims lie at x = b and x = a.
    const int32_t n = segments, m = n / 2, q = n / 4;
    const int32_t capSize = (n + 1) * (m + 1);
    bzModel *made = bz_CreateModel((n + 2) * n, 2 * capSize);
    if (!made)
        return nullptr;
    bzModelVertexData *data = made->vertexData;
    // Two texture values per vertex, held only until the polygons have copied them at their
    // corners.
    auto *uvs = static_cast<float *>(
        bz_MemAlloc(static_cast<uint32_t>(4 * capSize) * static_cast<uint32_t>(sizeof(float)), 0));
    if (!uvs)
    {
        bz_ReleaseModel(made);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    FillTicTacVertices(data, n, radius, a, b, uvs);
    // Vertex index of column i, step j on the first cap, and on the second, whose vertices follow
    // the first's.
    auto cap1 = [m](int32_t i, int32_t j) { return static_cast<uint32_t>(i * (m + 1) + j); };
    auto cap2 = [m, capSize](int32_t i, int32_t j)
    { return static_cast<uint32_t>(i * (m + 1) + j + capSize); };
    int32_t np = 0;
    auto emit = [&](uint32_t x, uint32_t y, uint32_t z)
    {
        bzModelPolygon &p = data->polygons[np++];
        SetPolygon(p, x, y, z);
        for (int32_t k = 0; k < 3; ++k)
        {
            p.uv[k][0] = uvs[2 * p.v[k]];
            p.uv[k][1] = uvs[2 * p.v[k] + 1];
        }
    };
    for (int32_t i = 0; i < n; ++i)
    {
        // The triangle at the first cap's tip, where step 0 of every column is the same point.
        emit(cap1(i + 1, 0), cap1(i, 1), cap1(i + 1, 1));
        // Two triangles for each quad between steps k and k + 1 of neighbouring columns.
        for (int32_t k = 1; k < q; ++k)
        {
            emit(cap1(i + 1, k), cap1(i, k), cap1(i, k + 1));
            emit(cap1(i + 1, k), cap1(i, k + 1), cap1(i + 1, k + 1));
        }
        // The two triangles of the straight band joining the caps' rims at step q.
        emit(cap2(i, q), cap2(i + 1, q), cap1(i, q));
        emit(cap2(i + 1, q), cap1(i + 1, q), cap1(i, q));
        // The second cap, wound the other way since it is mirrored.
        emit(cap2(i + 1, 0), cap2(i + 1, 1), cap2(i, 1));
        for (int32_t k = 1; k < q; ++k)
        {
            emit(cap2(i + 1, k), cap2(i, k + 1), cap2(i, k));
            emit(cap2(i + 1, k), cap2(i + 1, k + 1), cap2(i, k + 1));
        }
    }
    bz_MemFree(uvs);
    return Finish(made, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Triangulation

uint16_t *bz_TriangulatePolygon2D(int32_t winding, int32_t count, const uint16_t *indices,
                                  const float *points, int32_t earTests, int32_t *outCount)
{
    // Ears are clipped one corner at a time, the outline closing over each clipped corner, and
    // passes repeat until a pass cuts nothing. This takes the place of fanning several ears from
    // one corner per pass over an outline with its first two indices repeated at its end: that
    // scheme cuts a zero-area ear that returns to the fan's own corner on every convex outline
    // (three triangles for a square), and a pass over five or more corners none of which is
    // convex hands the next pass an outline just as long, so it never ends. Here every outline
    // comes out as at most count - 2 triangles covering its area, and an outline without a
    // convex corner gives none. The blocks are sized by the outline's length rather than fixed
    // at 4,000 bytes, which a long outline would overrun.
    BZ_ASSERT(outCount);
    *outCount = 0;
    // Fewer than three corners make no triangle; *outCount is already 0.
    if (count < 3 || !indices || !points)
        return nullptr;
    const auto n = static_cast<uint32_t>(count);
    // The outline shrinks by one corner per ear: at most n - 2 triangles.
    auto *outline = static_cast<uint16_t *>(bz_MemAlloc(n * 2u, 0));
    // Three indices per triangle, two bytes each.
    auto *out = static_cast<uint16_t *>(bz_MemAlloc(3u * (n - 2u) * 2u, 0));
    if (!outline || !out)
    {
        bz_MemFree(outline);
        bz_MemFree(out);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    std::memcpy(outline, indices, n * 2u);
    auto point = [points](uint16_t i) { return bzV2{points[2 * i], points[2 * i + 1]}; };
    // The sign of the cross product of the corner's two edges tells which way the outline turns
    // there; winding 0 takes a negative turn as convex, any other value a positive one.
    auto convex = [&](uint16_t ia, uint16_t ib, uint16_t ic)
    {
        const bzV2 a = point(ia), b = point(ib), c = point(ic);
        const float cross = (c.y - b.y) * (a.x - b.x) - (a.y - b.y) * (c.x - b.x);
        return winding == 0 ? cross < 0.0f : cross > 0.0f;
    };
    auto empty = [&](uint16_t ia, uint16_t ib, uint16_t ic)
    {
        const bzV2 a = point(ia), b = point(ib), c = point(ic);
        // Points 0 to earTests - 1 of the point array, other than the ear's own corners, must lie
        // outside it; earTests 0 tests none.
        for (int32_t k = 0; k < earTests; ++k)
        {
            const auto pk = static_cast<uint16_t>(k);
            if (pk == ia || pk == ib || pk == ic)
                continue;
            const bzV2 p = point(pk);
            if (bz_PointInTriangle2D(&p, &a, &b, &c))
                return false;
        }
        return true;
    };
    uint32_t left = n;
    int32_t written = 0;
    while (left >= 3)
    {
        bool cut = false;
        // The corner that moves into slot i after a clip is not tried as an ear until the next
        // pass.
        for (uint32_t i = 0; i < left && left >= 3; ++i)
        {
            const uint16_t prev = outline[(i + left - 1) % left];
            const uint16_t cur = outline[i];
            const uint16_t next = outline[(i + 1) % left];
            if (!convex(prev, cur, next) || !empty(prev, cur, next))
                continue;
            // A convex square 0 1 2 3 gives ear 3 0 1, leaving 1 2 3, which is then cut whole: 6
            // indices, two triangles.
            out[written++] = prev;
            out[written++] = cur;
            out[written++] = next;
            std::memmove(outline + i, outline + i + 1, (left - i - 1) * 2u);
            --left;
            cut = true;
        }
        // A pass that cuts nothing would repeat unchanged, so the loop stops and the remaining
        // corners are left without triangles.
        if (!cut)
            break;
    }
    bz_MemFree(outline);
    // No triangle gives null with *outCount 0; otherwise *outCount counts indices, three per
    // triangle, and the caller receives the block.
    if (written == 0)
    {
        bz_MemFree(out);
        return nullptr;
    }
    *outCount = written;
    return out;
}
