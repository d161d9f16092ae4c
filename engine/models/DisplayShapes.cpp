// The flat, round and ground shapes of the debug display, and the small vertex helpers.
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "files/File.h"
#include "models/DisplayModels.h"
#include "models/DisplayModelsInternal.h"
#include "models/ImgMap.h"
#include "models/Material.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

using namespace bz_display_detail;

namespace
{
// Radii shorter than this count as lying on the axis, where dividing by the radius would blow up;
// the value is the single-precision machine epsilon.
constexpr float kEpsilon = 1.1920929e-7f;
// A guard on bad counts: no display object needs more than 4,096 segments (or rings), and a
// count past it is taken for a stray value rather than a request for a block that size. The
// torus, whose counts multiply, is held to about a million vertices as well.
constexpr int32_t kMaxSegments = 4096;

float Rad(float degrees)
{
    // Converts degrees to radians, so 90 gives kPi / 2; every angle below is worked out in degrees
    // first.
    return degrees * (kPi / 180.0f);
}

// Returns true, after recording BZ_ERROR_PARAMETER_OUT_OF_RANGE, for any count of zero or less or
// past kMaxSegments. Callers return null at once, so no model is allocated for such a count.
bool BadCount(int32_t segments)
{
    if (segments > 0 && segments <= kMaxSegments)
        return false;
    bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    return true;
}

// Gives every corner of every polygon the texture coordinates of its vertex from uv (four
// floats a vertex: set 0 then set 1).
void CornersFromVertices(bzModelVertexData *data, const float *uv)
{
    // Each polygon's corner k reads the four floats starting at 4 * v[k]. Because of that, uv must
    // hold four floats for every index that any polygon uses, and every polygon's v[] must be
    // written before this runs.
    for (int32_t i = 0; i < data->polygonCount; ++i)
        for (int32_t k = 0; k < 3; ++k)
            std::memcpy(data->polygons[i].uv[k], uv + 4 * data->polygons[i].v[k],
                        sizeof data->polygons[i].uv[k]);
}

float *TexCoords(int32_t vertices)
{
    // Allocates four cleared floats per vertex, so a count of 100 takes 1,600 bytes. The block is
    // scratch: the caller fills it, hands it to CornersFromVertices, then frees it.
    auto *uv = static_cast<float *>(bz_MemAlloc(
        static_cast<uint32_t>(vertices) * 4u * static_cast<uint32_t>(sizeof(float)), BZ_MEM_CLEAR));
    // Only the error code is recorded here; callers see null and release the model they already
    // made.
    if (!uv)
        bzgLastError = BZ_ERROR_NO_MEMORY;
    return uv;
}

// Rim texture coordinates of a cap: x / r and z / r of the vertex (0 and 1 on the axis).
void RimRatios(const bzModelDataVertex &v, float *xr, float *zr)
{
    // The distance from the y axis in the x-z plane. At the centre the ratios fall back to (0, 1)
    // instead of dividing by zero.
    const float r = std::sqrt(v.x * v.x + v.z * v.z);
    *xr = r < kEpsilon ? 0.0f : v.x / r;
    *zr = r < kEpsilon ? 1.0f : v.z / r;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Flat shapes

bzModel *bz_CreatePlaneModel(const char *name, float width, float height, bzMaterial *material,
                             const float *uvs)
{
    // uvs must hold eight floats, one (u, v) pair for each corner in vertex order: top left, top
    // right, bottom right, bottom left.
    BZ_ASSERT(uvs);
    bzModel *model = bz_CreateModel(2, 4);
    if (!model)
        return nullptr;
    bzModelVertexData *d = model->vertexData;
    const float w = 0.5f * width, h = 0.5f * height;
    // The quad lies in the z = 0 plane, centred on the origin, with width along x and height along
    // y.
    SetVertex(d->vertices[0], -w, h, 0);
    SetVertex(d->vertices[1], w, h, 0);
    SetVertex(d->vertices[2], w, -h, 0);
    SetVertex(d->vertices[3], -w, -h, 0);
    // Both triangles start at corner 0 and share the diagonal from 0 to 2.
    SetPolygon(d->polygons[0], 0, 1, 2);
    SetPolygon(d->polygons[1], 0, 2, 3);
    // The second texture set is fixed, not taken from uvs. It spans 0 to 5 across the quad, so a
    // second-layer texture tiles five times each way.
    static const float kSet1[2][3][2] = {{{0, 0}, {5, 0}, {5, 5}}, {{0, 0}, {5, 5}, {0, 5}}};
    for (int32_t i = 0; i < 2; ++i)
    {
        bzModelPolygon &p = d->polygons[i];
        p.material = material;
        for (int32_t k = 0; k < 3; ++k)
        {
            // Set 0 is looked up through the corner's vertex index. For example, corner 1 of
            // polygon 1 is vertex 2, so it reads uvs[4] and uvs[5].
            p.uv[k][0] = uvs[2 * p.v[k]];
            p.uv[k][1] = uvs[2 * p.v[k] + 1];
            p.uv[k][2] = kSet1[i][k][0];
            p.uv[k][3] = kSet1[i][k][1];
            p.colours[k] = 0xFFFFFFFFu;
        }
    }
    return Finish(model, name);
}

bzModel *bz_CreateHalfSpaceModel(const char *name, float width, float height, bzMaterial *material)
{
    // Maps the quad's corners onto the unit square: (0,0) top left through (0,1) bottom left.
    static const float kUVs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    return bz_CreatePlaneModel(name, width, height, material, kUVs);
}

bzModel *bz_CreateGridModel(const char *name, int32_t level, float repeat, float width,
                            float height, bzMaterial *material)
{
    // Insets the texture range by half a texel at each end. With repeat 4 and a half-texel of
    // 0.001, u and v run from 0.001 to 3.999, so edge samples stay inside the texture.
    const float e = bz_HalfTexel(material);
    const float lo = e, hi = repeat - e;
    const float uvs[8] = {lo, lo, hi, lo, hi, hi, lo, hi};
    bzModel *model = bz_CreateModel(2, 4);
    if (!model)
        return nullptr;
    bzModelVertexData *d = model->vertexData;
    const float w = 0.5f * width, h = 0.5f * height;
    SetVertex(d->vertices[0], -w, h, 0);
    SetVertex(d->vertices[1], w, h, 0);
    SetVertex(d->vertices[2], w, -h, 0);
    SetVertex(d->vertices[3], -w, -h, 0);
    SetPolygon(d->polygons[0], 0, 1, 2);
    SetPolygon(d->polygons[1], 0, 2, 3);
    for (int32_t i = 0; i < 2; ++i)
    {
        bzModelPolygon &p = d->polygons[i];
        p.material = material;
        p.smoothing = 1;
        for (int32_t k = 0; k < 3; ++k)
        {
            SetCornerUV(p, k, uvs[2 * p.v[k]], uvs[2 * p.v[k] + 1], 2.0f);
            p.colours[k] = 0xFFFFFFFFu;
        }
    }
    // Subdivision runs after the corner UVs and colours are set, so it works from them. A nonzero
    // result frees the model and becomes the last error.
    if (const int32_t result = bz_SubdivideModelPolygons(model, level))
    {
        bz_ReleaseModel(model);
        bzgLastError = result;
        return nullptr;
    }
    return Finish(model, name);
}

// ---------------------------------------------------------------------------------------------
// Round shapes

bzModel *bz_CreateDiscModel(const char *name, int32_t segments, float radius, bzMaterial *material)
{
    if (BadCount(segments))
        return nullptr;
    // One triangle per segment. The vertex count is segments + 2: index 0 is the apex that every
    // triangle shares, and segments + 1 rim points follow.
    bzModel *model = bz_CreateModel(segments, segments + 2);
    if (!model)
        return nullptr;
    bzModelVertexData *d = model->vertexData;
    const float step = 360.0f / static_cast<float>(segments);
    // The rim runs from 360 degrees downward, so the last point (k = segments, angle 0) sits where
    // the first one does. For segments = 4 the rim points are (0,0,r), (-r,0,0), (0,0,-r), (r,0,0)
    // and (0,0,r) again, at indices 1 to 5. Index 0 is not written here.
    for (int32_t k = 0; k <= segments; ++k)
    {
        const float a = Rad(360.0f - static_cast<float>(k) * step);
        SetVertex(d->vertices[k + 1], std::sin(a) * radius, 0, std::cos(a) * radius);
    }
    // Every triangle gets the same texture triangle: apex near the top centre and rim corners near
    // the bottom, inset by 1/64 of the texture.
    static const float kUV[3][2] = {
        {0.5f, 0.984375f}, {0.015625f, 0.015625f}, {0.984375f, 0.015625f}};
    for (int32_t k = 0; k < segments; ++k)
    {
        bzModelPolygon &p = d->polygons[k];
        // Rim vertices k + 2 then k + 1 come in descending-angle order, which sets the winding of
        // the face.
        SetPolygon(p, 0, static_cast<uint32_t>(k + 2), static_cast<uint32_t>(k + 1));
        p.material = material;
        p.smoothing = 1;
        for (int32_t c = 0; c < 3; ++c)
        {
            p.uv[c][0] = kUV[c][0];
            p.uv[c][1] = kUV[c][1];
        }
    }
    return Finish(model, name);
}

bzModel *bz_CreateAnnulusModel(const char *name, int32_t segments, float inner, float outer,
                               bzMaterial *material)
{
    if (BadCount(segments))
        return nullptr;
    // Inner and outer points alternate (2k inner, 2k + 1 outer) over segments + 1 angles. The last
    // pair repeats the first pair's position.
    const int32_t vertices = 2 * segments + 2;
    bzModel *model = bz_CreateModel(2 * segments, vertices);
    float *uv = model ? TexCoords(vertices) : nullptr;
    if (!uv)
    {
        bz_ReleaseModel(model);
        return nullptr;
    }
    bzModelVertexData *d = model->vertexData;
    const float e = bz_HalfTexel(material);
    const float step = 360.0f / static_cast<float>(segments);
    for (int32_t k = 0; k <= segments; ++k)
    {
        const float a = Rad(360.0f - static_cast<float>(k) * step);
        SetVertex(d->vertices[2 * k], std::sin(a) * inner, 0, std::cos(a) * inner);
        SetVertex(d->vertices[2 * k + 1], std::sin(a) * outer, 0, std::cos(a) * outer);
        // u flips between 0 and 1 from one angle to the next, so the texture runs forward across
        // one segment and backward across the next. v goes from just inside 0 at the inner edge to
        // just inside 1 at the outer edge.
        const float u = static_cast<float>(k % 2);
        const float in[4] = {u, e, u, e}, out[4] = {u, 1.0f - e, u, 1.0f - e};
        // Each angle takes eight floats of uv: four for the inner vertex at 8k, then four for the
        // outer vertex at 8k + 4. Set 1 copies set 0.
        std::memcpy(uv + 8 * k, in, sizeof in);
        std::memcpy(uv + 8 * k + 4, out, sizeof out);
    }
    for (int32_t k = 0; k < segments; ++k)
    {
        const auto b = static_cast<uint32_t>(2 * k);
        // Each segment is a quad of vertices b to b + 3, cut into two triangles along the edge
        // from b + 1 to b + 2.
        SetPolygon(d->polygons[2 * k], b, b + 1, b + 2);
        SetPolygon(d->polygons[2 * k + 1], b + 2, b + 1, b + 3);
        for (int32_t t = 0; t < 2; ++t)
        {
            d->polygons[2 * k + t].material = material;
            d->polygons[2 * k + t].smoothing = 1;
        }
    }
    CornersFromVertices(d, uv);
    bz_MemFree(uv);
    return Finish(model, name);
}

bzModel *bz_CreateConeModel(const char *name, int32_t segments, float radius, float height,
                            bzMaterial *material, int32_t base, int32_t apexAtOrigin,
                            int32_t planar)
{
    if (BadCount(segments))
        return nullptr;
    // With a base there are 2 * segments + 1 rim writes plus the apex at 0 and the base centre at
    // the last index. Without one there are segments + 1 rim points plus the apex.
    const int32_t vertices = base ? 2 * segments + 3 : segments + 2;
    bzModel *model = bz_CreateModel(base ? 2 * segments : segments, vertices);
    if (!model)
        return nullptr;
    bzModelVertexData *d = model->vertexData;
    // apexAtOrigin puts the apex at y = 0 and the rim at -height. Otherwise the rim is at 0 and
    // the apex at +height.
    const float ringY = apexAtOrigin ? -height : 0.0f;
    SetVertex(d->vertices[0], 0, apexAtOrigin ? 0.0f : height, 0);
    const float step = 360.0f / static_cast<float>(segments);
    const int32_t ring = base ? 2 * segments + 1 : segments + 1;
    // Angles keep going down past 0 for the second lap used when base is set. sin and cos wrap, so
    // those points land on the first lap's positions.
    for (int32_t k = 0; k < ring; ++k)
    {
        const float a = Rad(360.0f - static_cast<float>(k) * step);
        SetVertex(d->vertices[k + 1], std::sin(a) * radius, ringY, std::cos(a) * radius);
    }
    const float e = bz_HalfTexel(material);
    for (int32_t k = 0; k < segments; ++k)
    {
        bzModelPolygon &p = d->polygons[k];
        SetPolygon(p, 0, static_cast<uint32_t>(k + 2), static_cast<uint32_t>(k + 1));
        p.material = material;
        p.smoothing = 1;
        // Planar mapping projects the cone straight down onto the texture: apex at the centre
        // (0.5, 0.5) and rim on a circle of radius 0.5. The rim angle is rebuilt from the vertex
        // index (v - 1) times step.
        if (planar)
        {
            p.uv[0][0] = p.uv[0][1] = 0.5f;
            for (int32_t c = 1; c < 3; ++c)
            {
                const float b = Rad(360.0f - static_cast<float>(p.v[c] - 1) * step);
                p.uv[c][0] = (std::cos(b) + 1.0f) * 0.5f;
                p.uv[c][1] = (std::sin(b) + 1.0f) * 0.5f;
            }
        }
        else
        {
            // Wrapped mapping puts the apex at the top centre and spreads the rim along the
            // bottom. u comes from the rim point's direction, and the two rim u values then go
            // through FixSeam.
            p.uv[0][0] = 0.5f;
            p.uv[0][1] = e;
            for (int32_t c = 1; c < 3; ++c)
            {
                const bzModelDataVertex &v = d->vertices[p.v[c]];
                p.uv[c][0] = TurnFraction(v.x, v.z);
                p.uv[c][1] = 1.0f - e;
            }
            FixSeam(p.uv[1][0], p.uv[2][0]);
        }
    }
    if (base)
    {
        // The base centre takes the last vertex slot, 2 * segments + 2.
        const auto centre = static_cast<uint32_t>(vertices - 1);
        SetVertex(d->vertices[centre], 0, ringY, 0);
        for (int32_t k = 0; k < segments; ++k)
        {
            bzModelPolygon &p = d->polygons[segments + k];
            // The base triangles list the rim as k + 1 then k + 2, the reverse of the side
            // triangles, so they face the other way.
            SetPolygon(p, centre, static_cast<uint32_t>(k + 1), static_cast<uint32_t>(k + 2));
            p.material = material;
            // A different smoothing value from the sides keeps the base apart from the side faces.
            p.smoothing = 2;
            p.uv[0][0] = p.uv[0][1] = 0.5f;
            for (int32_t c = 1; c < 3; ++c)
            {
                const bzModelDataVertex &v = d->vertices[p.v[c]];
                const float r = std::sqrt(v.x * v.x + v.z * v.z);
                // The base texture is a disc centred at (0.5, 0.5) with radius 0.5. For example, a
                // rim point at (0,0,r) maps to (0.5, 1.0).
                p.uv[c][0] = r < kEpsilon ? 0.5f : v.x / r * 0.5f + 0.5f;
                p.uv[c][1] = r < kEpsilon ? 1.0f : v.z / r * 0.5f + 0.5f;
            }
        }
    }
    return Finish(model, name);
}

bzModel *bz_CreateCylinderModel(const char *name, int32_t segments, float radius, float height,
                                bzMaterial *material, int32_t caps, int32_t insideOut)
{
    if (BadCount(segments))
        return nullptr;
    // The side has one top and one bottom point at each of segments + 1 angles, the last pair
    // repeating the first. Caps add the two centre points after them.
    const int32_t vertices = caps ? 2 * segments + 4 : 2 * segments + 2;
    bzModel *model = bz_CreateModel(caps ? 4 * segments : 2 * segments, vertices);
    float *uv = model ? TexCoords(vertices) : nullptr;
    if (!uv)
    {
        bz_ReleaseModel(model);
        return nullptr;
    }
    bzModelVertexData *d = model->vertexData;
    const float e = bz_HalfTexel(material), h = 0.5f * height;
    const float step = 360.0f / static_cast<float>(segments);
    for (int32_t k = 0; k <= segments; ++k)
    {
        const float degrees = static_cast<float>(k) * step;
        const float a = Rad(degrees);
        SetVertex(d->vertices[2 * k], std::sin(a) * radius, h, std::cos(a) * radius);
        SetVertex(d->vertices[2 * k + 1], std::sin(a) * radius, -h, std::cos(a) * radius);
        // Set 0's u falls from 2 to 0 around the side, so the texture wraps twice. Set 1's u falls
        // from 0.5 to 0. With segments = 4, k = 1 (90 degrees) gives u0 = 1.5 and u1 = 0.375.
        const float u0 = (360.0f - degrees) / 180.0f, u1 = (360.0f - degrees) / 720.0f;
        const float top[4] = {u0, e, u1, e}, bottom[4] = {u0, 1.0f - e, u1, 1.0f - e};
        std::memcpy(uv + 8 * k, top, sizeof top);
        std::memcpy(uv + 8 * k + 4, bottom, sizeof bottom);
    }
    for (int32_t k = 0; k < segments; ++k)
    {
        const auto b = static_cast<uint32_t>(2 * k);
        SetPolygon(d->polygons[2 * k], b, b + 1, b + 2);
        SetPolygon(d->polygons[2 * k + 1], b + 2, b + 1, b + 3);
        d->polygons[2 * k].smoothing = d->polygons[2 * k + 1].smoothing = 1;
    }
    // This runs over every polygon, the cap ones included, before the caps are built. The caps
    // then clear their UVs with memset before writing their own values.
    CornersFromVertices(d, uv);
    bz_MemFree(uv);
    if (caps)
    {
        const auto topCentre = static_cast<uint32_t>(2 * segments + 2);
        const auto bottomCentre = topCentre + 1;
        SetVertex(d->vertices[topCentre], 0, h, 0);
        SetVertex(d->vertices[bottomCentre], 0, -h, 0);
        for (int32_t k = 0; k < segments; ++k)
        {
            const auto b = static_cast<uint32_t>(2 * k);
            bzModelPolygon &top = d->polygons[2 * segments + 2 * k];
            bzModelPolygon &bottom = d->polygons[2 * segments + 2 * k + 1];
            // The top cap goes centre, b, b + 2 over the top points. The bottom cap goes centre, b
            // + 3, b + 1 over the bottom points, in reverse order so the two caps face opposite
            // ways.
            SetPolygon(top, topCentre, b, b + 2);
            SetPolygon(bottom, bottomCentre, b + 3, b + 1);
            top.smoothing = 2;
            // Side, top and bottom each get their own smoothing value, 1, 2 and 4.
            bottom.smoothing = 4;
            for (bzModelPolygon *p : {&top, &bottom})
            {
                std::memset(p->uv, 0, sizeof p->uv);
                p->uv[0][0] = p->uv[0][1] = 0.5f;
                for (int32_t c = 1; c < 3; ++c)
                {
                    float xr, zr;
                    RimRatios(d->vertices[p->v[c]], &xr, &zr);
                    p->uv[c][0] = xr * 0.5f + 0.5f;
                    // Both caps map the rim onto a disc centred at (0.5, 0.5). The top flips v so
                    // that its texture is mirrored against the bottom's.
                    p->uv[c][1] = p == &top ? 1.0f - (zr * 0.5f + 0.5f) : zr * 0.5f + 0.5f;
                }
            }
        }
    }
    // Runs last so that it reaches the cap polygons as well.
    for (int32_t i = 0; i < d->polygonCount; ++i)
    {
        bzModelPolygon &p = d->polygons[i];
        p.material = material;
        if (insideOut)
        {
            // Swapping the first two corners, together with all four of their texture floats,
            // reverses each triangle's winding and keeps each UV with its vertex.
            std::swap(p.v[0], p.v[1]);
            for (int32_t t = 0; t < 4; ++t)
                std::swap(p.uv[0][t], p.uv[1][t]);
        }
    }
    return Finish(model, name);
}

bzModel *bz_CreateTorusModel(const char *name, float ringRadius, float tubeRadius, int32_t rings,
                             int32_t segments, bzMaterial *material)
{
    // Each count passes BadCount first. The product is then taken in 64 bits so that two counts of
    // up to 4,096 cannot overflow before the 1,048,576 limit is checked.
    if (BadCount(rings) || BadCount(segments) || static_cast<int64_t>(rings) * segments > 0x100000)
    {
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return nullptr;
    }
    const int32_t vertices = rings * segments;
    // The grid wraps both ways, so there is no seam copy: exactly rings * segments vertices and
    // two triangles for each one.
    bzModel *model = bz_CreateModel(2 * vertices, vertices);
    float *uv = model ? TexCoords(vertices) : nullptr;
    if (!uv)
    {
        bz_ReleaseModel(model);
        return nullptr;
    }
    bzModelVertexData *d = model->vertexData;
    auto at = [rings, segments](int32_t i, int32_t j)
    { return static_cast<uint32_t>((i % rings) * segments + j % segments); };
    for (int32_t i = 0; i < rings; ++i)
        for (int32_t j = 0; j < segments; ++j)
        {
            const float a = Rad(static_cast<float>(i) * 360.0f / static_cast<float>(rings));
            const float b = Rad(static_cast<float>(j) * 360.0f / static_cast<float>(segments));
            // across is the distance from the torus axis. Each ring circles in the x-y plane, and
            // the tube's cross-section adds z.
            const float across = ringRadius + tubeRadius * std::cos(b);
            SetVertex(d->vertices[at(i, j)], across * std::sin(a), across * std::cos(a),
                      tubeRadius * std::sin(b));
            // u mirrors across the tube. With segments = 4, j = 0 to 3 gives u = 0, 0.5, 0, 0.5.
            const float u =
                j < segments / 2 ? 0.5f - std::cos(b) * 0.5f : 0.5f + std::cos(b) * 0.5f;
            // v steps by 0.25 per ring and restarts every five rings: 0, 0.25, 0.5, 0.75, 1.0,
            // then 0 again.
            const float v = 0.25f * static_cast<float>(i % 5);
            float *w = uv + 4 * at(i, j);
            w[0] = u;
            w[1] = v;
            w[2] = 2.0f * u;
            w[3] = 2.0f * v;
            // Polygons 2n and 2n + 1 belong to the cell whose first corner is vertex n. They split
            // the cell along the diagonal from (i, j) to (i + 1, j + 1).
            bzModelPolygon &p = d->polygons[2 * at(i, j)];
            bzModelPolygon &q = d->polygons[2 * at(i, j) + 1];
            SetPolygon(p, at(i, j), at(i, j + 1), at(i + 1, j + 1));
            SetPolygon(q, at(i, j), at(i + 1, j + 1), at(i + 1, j));
            p.material = q.material = material;
            p.smoothing = q.smoothing = 1;
        }
    CornersFromVertices(d, uv);
    bz_MemFree(uv);
    return Finish(model, name);
}

// ---------------------------------------------------------------------------------------------
// Markers and the broken box

namespace
{
bzModel *FromTables(const float (*positions)[3], int32_t vertices, const uint32_t (*faces)[3],
                    int32_t polygons, bzMaterial *material, uint16_t smoothing)
{
    // Builds geometry only. Texture coordinates and colours are left to the caller, and the caller
    // runs Finish.
    bzModel *model = bz_CreateModel(polygons, vertices);
    if (!model)
        return nullptr;
    bzModelVertexData *d = model->vertexData;
    for (int32_t i = 0; i < vertices; ++i)
        SetVertex(d->vertices[i], positions[i][0], positions[i][1], positions[i][2]);
    for (int32_t i = 0; i < polygons; ++i)
    {
        SetPolygon(d->polygons[i], faces[i][0], faces[i][1], faces[i][2]);
        d->polygons[i].material = material;
        d->polygons[i].smoothing = smoothing;
    }
    return model;
}
} // namespace

bzModel *bz_CreatePointerModel(const char *name, float size, bzMaterial *material)
{
    const float s = size;
    // All seven points lie in the y = 0 plane. size scales a kite from z = -0.2s to 0.8s plus a
    // tip that reaches z = s.
    const float positions[7][3] = {{0, 0, 0},
                                   {-0.2f * s, 0, -0.2f * s},
                                   {0, 0, 0.8f * s},
                                   {0.2f * s, 0, -0.2f * s},
                                   {-0.15f * s, 0, 0.7f * s},
                                   {0.15f * s, 0, 0.7f * s},
                                   {0, 0, s}};
    // The first two triangles fan from the origin into the kite. The other two join point 2 to the
    // tip.
    static const uint32_t kFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {2, 4, 6}, {2, 6, 5}};
    bzModel *model = FromTables(positions, 7, kFaces, 4, material, 1);
    return model ? Finish(model, name) : nullptr;
}

bzModel *bz_CreateMarkerModel(const char *name, bzMaterial *material)
{
    // Point 0 is raised to y = 0.25 above a flat diamond of four points.
    static const float kPositions[5][3] = {
        {0, 0.25f, 0}, {0, 0, 0.7f}, {-0.3f, 0, 0}, {0, 0, -0.3f}, {0.3f, 0, 0}};
    // The first four triangles are the raised sides. The last two close the diamond underneath.
    static const uint32_t kFaces[6][3] = {{0, 2, 1}, {3, 2, 0}, {4, 3, 0},
                                          {4, 0, 1}, {1, 2, 4}, {4, 2, 3}};
    bzModel *model = FromTables(kPositions, 5, kFaces, 6, material, 0);
    return model ? Finish(model, name) : nullptr;
}

bzModel *bz_CreateBrokenBoxModel(bzMaterial *material)
{
    static const float kPositions[13][3] = {
        {-.5f, -.5f, -.5f},  {.5f, -.5f, -.5f},     {.5f, .5f, -.5f},     {-.5f, .5f, -.5f},
        {-.5f, -.5f, .5f},   {.5f, -.5f, .5f},      {.5f, .5f, .5f},      {-.5f, .5f, .5f},
        {-.5f, .5f, .5f},    {-1.5f, -1.5f, -1.5f}, {1.5f, -1.5f, -1.5f}, {1.5f, 1.5f, -1.5f},
        {-1.5f, 1.5f, -1.5f}};
    static const uint32_t kFaces[18][3] = {{0, 2, 1}, {0, 3, 2}, {5, 7, 4}, {5, 6, 8}, {4, 3, 0},
                                           {4, 7, 3}, {1, 6, 5}, {1, 2, 6}, {4, 1, 5}, {4, 0, 1},
                                           {3, 6, 2}, {3, 7, 6}, {1, 4, 5}, {4, 0, 1}, {2, 6, 3},
                                           {7, 3, 6}, {0, 1, 0}, {7, 7, 4}};
    bzModel *model = FromTables(kPositions, 13, kFaces, 18, material, 0);
    if (!model)
        return nullptr;
    // Odd and even triangles take the two halves of a unit square. Set 1 stretches each u and v
    // from 0..1 to -1..2 (u) and 2..-1 (v), so the second layer repeats three times and is flipped
    // in v.
    static const float kUV[2][3][2] = {{{0, 1}, {1, 0}, {1, 1}}, {{0, 1}, {0, 0}, {1, 0}}};
    for (int32_t i = 0; i < 18; ++i)
        for (int32_t k = 0; k < 3; ++k)
        {
            const float u = kUV[i % 2][k][0], v = kUV[i % 2][k][1];
            bzModelPolygon &p = model->vertexData->polygons[i];
            p.uv[k][0] = u;
            p.uv[k][1] = v;
            p.uv[k][2] = 3.0f * u - 1.0f;
            p.uv[k][3] = 2.0f - 3.0f * v;
        }
    // The name is fixed. Unlike the other builders, this one takes no name.
    return Finish(model, "Broken Box");
}

// ---------------------------------------------------------------------------------------------
// Sky box

namespace
{
bzModel *BuildSkyBox(const char (*names)[32], bz_IMGMAP *image, bzMaterial **out)
{
    bzMaterial *sides[6] = {};
    for (int32_t i = 0; i < 6; ++i)
    {
        char name[24];
        // Gives the six materials the names skybox0 to skybox5. The buffer is larger than any of
        // those names.
        std::snprintf(name, sizeof name, "skybox%i", i);
        sides[i] = bz_CreateMaterial(name, 0);
        // Stops at the first material that cannot be made, leaving the rest null.
        if (!sides[i])
            break;
        bzMaterial *m = sides[i];
        m->red = m->green = m->blue = 1.0f;
        m->flags = 0x44C04;
        // An image, when given, serves all six sides, each side taking its own reference.
        // Otherwise side i loads the texture named names[i], and with neither there is no texture.
        bz_IMGMAP *side = image ? bz_AddRefImgMap(image) : names ? bz_GetImgMap(names[i]) : nullptr;
        if (m->layerCount > 0)
            bz_SetMaterialLayerTexture(m, 0, side);
        bz_ReleaseImgMap(side);
        bz_UpdateMaterial(m, static_cast<int32_t>(0xFFFFFFEF));
    }
    // Creation stops at the first failure, so a non-null sides[5] means all six materials exist.
    // Only then is the cube built.
    bzModel *model = sides[5] ? bz_CreateModel(12, 8) : nullptr;
    if (model)
    {
        bzModelVertexData *d = model->vertexData;
        // A cube of side 100 centred on the origin. Each face is two triangles.
        const float corners[8][3] = {{-50, -50, -50}, {50, -50, -50}, {50, 50, -50}, {-50, 50, -50},
                                     {-50, -50, 50},  {50, -50, 50},  {50, 50, 50},  {-50, 50, 50}};
        static const uint32_t kFaces[12][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6},
                                               {4, 0, 3}, {4, 3, 7}, {1, 5, 6}, {1, 6, 2},
                                               {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7}};
        for (int32_t i = 0; i < 8; ++i)
            SetVertex(d->vertices[i], corners[i][0], corners[i][1], corners[i][2]);
        for (int32_t i = 0; i < 12; ++i)
        {
            bzModelPolygon &p = d->polygons[i];
            SetPolygon(p, kFaces[i][0], kFaces[i][1], kFaces[i][2]);
            // Triangles 2f and 2f + 1 make face f, so both use material f.
            p.material = sides[i / 2];
            const float e = bz_HalfTexel(p.material);
            // The two triangles cover the square in opposite halves, inset by half a texel so the
            // face edges sample no texels from outside it.
            const float first[3][2] = {{1 - e, e}, {e, 1 - e}, {e, e}};
            const float second[3][2] = {{1 - e, e}, {1 - e, 1 - e}, {e, 1 - e}};
            for (int32_t k = 0; k < 3; ++k)
            {
                const float(*uv)[2] = i % 2 == 0 ? first : second;
                p.uv[k][0] = uv[k][0];
                p.uv[k][1] = uv[k][1];
                p.colours[k] = 0xFF7F7F7Fu;
            }
        }
        // No material colour pass here, unlike the other builders: it would paint every corner
        // with the sides' colour 1.0 (0xFFFFFFFF) and wipe the mid grey just given, which the
        // sides' vertex-colour flag (0x4) blends into the sky.
        CopyName(model, "skybox");
        // kPrepareAll is used directly instead of Finish, which leaves the corner colours set
        // above in place. A failure frees the model and records its code.
        if (const int32_t result = bz_PrepareModelGeometry(model, kPrepareAll))
        {
            bz_ReleaseModel(model);
            model = nullptr;
            bzgLastError = result;
        }
    }
    // The part's entries hold the materials; the builder's references go to the caller or away.
    for (int32_t i = 0; i < 6; ++i)
    {
        // When out is given and the model was built, the six references pass to the caller. In
        // every other case they are released here.
        if (out)
            out[i] = model ? sides[i] : nullptr;
        if (!out || !model)
            bz_ReleaseMaterial(sides[i]);
    }
    return model;
}
} // namespace

bzModel *bz_CreateSkyBoxModel(const char (*names)[32], bzMaterial **materials)
{
    // Side i's texture is the file named names[i]; the six materials go to materials when it is
    // not null.
    return BuildSkyBox(names, nullptr, materials);
}

bzModel *bz_CreateSkyBoxModelFromImage(bz_IMGMAP *image, bzMaterial **materials)
{
    // One image covers all six sides.
    return BuildSkyBox(nullptr, image, materials);
}

// ---------------------------------------------------------------------------------------------
// Ground

bzModel *bz_CreateGroundModel(const char *heightFile, const char *image, float size, float scale,
                              const char *detailImage)
{
    int32_t length = 0;
    // The file is a square block of one-byte heights, row by row. length receives its size in
    // bytes.
    auto *heights = static_cast<uint8_t *>(bz_LoadFileToMemory(heightFile, &length));
    if (!heights)
    {
        bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    // A floating square root can be one off for large values. The two loops settle n as the
    // largest integer whose square does not pass length; for example, 65,536 bytes give n = 256.
    int32_t n = static_cast<int32_t>(std::sqrt(static_cast<double>(length)));
    while (n * n > length)
        --n;
    while ((n + 1) * (n + 1) <= length)
        ++n;
    // An empty file or one that is not a square of heights gives no grid. A side over 2,048
    // heights is refused as well: at 2,048 the grid's polygon block (two 144-byte polygons a
    // cell) is already some 1.2 GB, and a little further it no longer fits the allocator's
    // 32-bit size.
    if (length <= 0 || n * n != length || n < 2 || n > 2048)
    {
        bz_MemFree(heights);
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    bzMaterial *material = nullptr;
    // Without an image, or if its texture or material cannot be made, the ground keeps a null
    // material but is still built.
    if (bz_IMGMAP *texture = image ? bz_GetImgMap(image) : nullptr)
    {
        material = bz_CreateMaterialFromTextureHandle(texture);
        // The builder's texture reference is released once the material has been made from it.
        bz_ReleaseImgMap(texture);
        if (material)
        {
            bz_RenameMaterial(material, "GroundMatt");
            if (bz_IMGMAP *detail = detailImage ? bz_GetImgMap(detailImage) : nullptr)
            {
                // The detail layer is added only if the material grows to two layers. Otherwise
                // the material keeps its single layer.
                if (bz_ResizeMaterialLayers(material, 2) == 0)
                {
                    bz_SetMaterialLayerTexture(material, 1, detail);
                    material->layers[1].blendKind = 2; // alpha source 2
                    material->layers[1].addressV = 0;
                    material->flags = (material->flags & ~0x8u) | 0x4u;
                }
                bz_ReleaseImgMap(detail);
            }
            bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
        }
    }
    const int32_t cells = (n - 1) * (n - 1);
    bzModel *model = bz_CreateModel(2 * cells, n * n);
    float *uv = model ? TexCoords(n * n) : nullptr;
    if (!uv)
    {
        bz_ReleaseModel(model);
        bz_ReleaseMaterial(material);
        bz_MemFree(heights);
        return nullptr;
    }
    bzModelVertexData *d = model->vertexData;
    // Vertex spacing is size / n, and the grid is centred on the origin. With n = 256 and size =
    // 1000, spacing is 3.90625 and points run from -498.05 to +498.05.
    const float spacing = size / static_cast<float>(n);
    const float half = 0.5f * spacing * static_cast<float>(n - 1);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c)
        {
            const int32_t v = r * n + c;
            const float x = static_cast<float>(c) * spacing - half;
            const float z = static_cast<float>(r) * spacing - half;
            // Each byte 0 to 255 maps to a height from 0 to scale.
            SetVertex(d->vertices[v], x, static_cast<float>(heights[v]) * scale / 255.0f, z);
            // Set 0 maps the full size onto 0..1, so the grid covers a little less than the whole
            // texture: about 0.002 to 0.998 in the example above. Set 1 repeats 2.3 times as
            // often, for the detail layer.
            const float u0 = (x + 0.5f * size) / size, v0 = (z + 0.5f * size) / size;
            float *w = uv + 4 * v;
            w[0] = u0;
            w[1] = v0;
            w[2] = 2.3f * u0;
            w[3] = 2.3f * v0;
        }
    // The heights are no longer needed once every vertex holds its height.
    bz_MemFree(heights);
    int32_t np = 0;
    for (int32_t r = 0; r < n - 1; ++r)
        for (int32_t c = 0; c < n - 1; ++c)
        {
            const auto v = static_cast<uint32_t>(r * n + c), m = static_cast<uint32_t>(n);
            // Each cell (r, c) gives two triangles that share the diagonal from v to v + n + 1, so
            // np ends at 2 * cells.
            SetPolygon(d->polygons[np++], v, v + m + 1, v + 1);
            SetPolygon(d->polygons[np++], v, v + m, v + m + 1);
        }
    for (int32_t i = 0; i < d->polygonCount; ++i)
    {
        d->polygons[i].material = material;
        d->polygons[i].smoothing = 1;
    }
    CornersFromVertices(d, uv);
    bz_MemFree(uv);
    // A null name is passed to Finish, so the ground is not given a name here.
    bzModel *result = Finish(model, nullptr);
    // The part's entries hold the material now; the builder's reference goes.
    bz_ReleaseMaterial(material);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Helpers

int32_t bz_FindFlaggedPolygon(const bzModel *model, int32_t first, int32_t end)
{
    // Returns -1 for a missing model or geometry, for an empty range, or when no polygon in the
    // range has the flag.
    if (!model || !model->vertexData)
        return -1;
    const bzModelVertexData *d = model->vertexData;
    // The range is clipped to the model's polygons. For example, first = -3 and end = 10 on a
    // six-polygon model search 0 to 5.
    if (first < 0)
        first = 0;
    if (end > d->polygonCount)
        end = d->polygonCount;
    for (int32_t i = first; i < end; ++i)
        if (d->polygons[i].flags & BZ_POLYGON_SEARCHED)
            return i;
    return -1;
}

int32_t bz_AddUniqueVertex(bzModelDataVertex *vertices, int32_t *count, const bzV3 *point)
{
    BZ_ASSERT(vertices && count && point);
    // A linear search. A point within 0.0001 of an existing vertex on every axis reuses that
    // vertex's index, so near-duplicates merge.
    for (int32_t i = 0; i < *count; ++i)
        if (std::fabs(vertices[i].x - point->x) <= 0.0001f &&
            std::fabs(vertices[i].y - point->y) <= 0.0001f &&
            std::fabs(vertices[i].z - point->z) <= 0.0001f)
            return i;
    // The new vertex goes at index *count. The array must have room for it, because nothing here
    // checks capacity.
    bzModelDataVertex &v = vertices[*count];
    std::memset(&v, 0, sizeof v);
    SetVertex(v, point->x, point->y, point->z);
    // Returns the new vertex's index and raises *count by one.
    return (*count)++;
}

void bz_LerpV3(const float *a, float *out, const float *b, float t)
{
    // Each output component reads only the same component of a and b, so out may be a or b. t = 0
    // gives a and t = 1 gives b; t outside 0..1 extrapolates.
    for (int32_t k = 0; k < 3; ++k)
        out[k] = a[k] + (b[k] - a[k]) * t;
}

void bz_LerpV4(const float *a, float *out, const float *b, float t)
{
    // The same blend on four components. For example, a = 0, b = 10 and t = 0.25 give 2.5.
    for (int32_t k = 0; k < 4; ++k)
        out[k] = a[k] + (b[k] - a[k]) * t;
}
