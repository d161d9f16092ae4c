// The ray and segment queries against a lump tree.
#include "scene/LumpRay.h"

#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/LumpRayCull.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"
#include "scene/OctreeQuery.h"

#include <cfloat>
#include <cmath>

namespace
{
// Optional callback asked about each face that passes the geometry and material tests in
// MeshFaces; while it is null, no face is filtered.
bzLumpFaceFilter gFaceFilter;
// Face index and barycentric weights of the last accepted hit. bz_Lump_RayIntersect reads them
// after the walk. Each accepted hit must lie below the shared best t, so the last one written is
// the nearest hit found.
uint32_t gLastFace;
float gLastW1, gLastW2;
// Counts faces that pass the index and span checks, across all queries, until
// bz_Lump_ResetRayFacesTested clears it.
uint64_t gFacesTested;

// With null options every flag reads as zero, so no other option field is consulted.
uint32_t FlagsOf(const bzRayOptions *options)
{
    return options ? options->flags : 0;
}

// The ray in a lump's model space: through the inverse of the accumulated matrix; false when
// that matrix has no inverse.
bool IntoModelSpace(const bzM34 *accumulated, const bzRay *ray, bzRay *out)
{
    // A null accumulated matrix means the ray is already in this lump's space, as on the root
    // call.
    if (!accumulated)
    {
        *out = *ray;
        return true;
    }
    const float det = bz_M33_DeterminantPlain(accumulated);
    // A determinant within ±BZ_EPSILON counts as singular. The negated test also rejects NaN, and
    // the lump's own model is then skipped.
    if (!(det > BZ_EPSILON || det < -BZ_EPSILON))
        return false;
    bzM34 inverse;
    bz_InverseM34Into(accumulated, &inverse);
    bz_Ray_Transform(&inverse, ray, out);
    return true;
}

// Copies the matrix into its own space and the root's space, and its inverse into fromRoot. A
// singular matrix gives fromRoot the identity instead of an inverse.
void SetMatrices(const bzM34 *toRootMatrix, bzM34 *toRoot, bzM34 *fromRoot)
{
    if (toRoot)
        *toRoot = *toRootMatrix;
    if (fromRoot)
    {
        const float det = bz_M33_DeterminantPlain(toRootMatrix);
        if (det > BZ_EPSILON || det < -BZ_EPSILON)
            bz_InverseM34Into(toRootMatrix, fromRoot);
        else
            bz_M34_SetIdentity(fromRoot);
    }
}

// Interpolates the face's texture coordinates by barycentric weights. With uv0=(0,0), uv1=(1,0),
// uv2=(0,1), w1=0.25 and w2=0.5, the result is (0.25,0.5).
void TexCoordAt(const bzModel *model, uint32_t face, float w1, float w2, bzV2 *out)
{
    bzV2 uv[3];
    bz_Scene_GetFaceTexCoords(model, face, uv);
    out->x = uv[0].x + w1 * (uv[1].x - uv[0].x) + w2 * (uv[2].x - uv[0].x);
    out->y = uv[0].y + w1 * (uv[1].y - uv[0].y) + w2 * (uv[2].y - uv[0].y);
}
} // namespace

// Returns the filter it replaces, so a caller can restore it afterwards.
bzLumpFaceFilter bz_Lump_SetFaceFilter(bzLumpFaceFilter filter)
{
    const bzLumpFaceFilter previous = gFaceFilter;
    gFaceFilter = filter;
    return previous;
}

bzLumpFaceFilter bz_Lump_GetFaceFilter()
{
    return gFaceFilter;
}

void bz_Lump_GetLastHit(uint32_t *face, float *w1, float *w2)
{
    if (face)
        *face = gLastFace;
    if (w1)
        *w1 = gLastW1;
    if (w2)
        *w2 = gLastW2;
}

// Also called directly by the octree and box-only paths, which supply their own face and weights.
void bz_Lump_SetLastHit(uint32_t face, float w1, float w2)
{
    gLastFace = face;
    gLastW1 = w1;
    gLastW2 = w2;
}

uint64_t bz_Lump_GetRayFacesTested()
{
    return gFacesTested;
}

void bz_Lump_ResetRayFacesTested()
{
    gFacesTested = 0;
}

namespace
{
// The face loop over a mesh (the model's own, or its posed positions); bounds, when given, a
// box that holds every vertex.
int32_t MeshFaces(const bzModel *model, const bzModelMesh &mesh, const bzRayOptions *options,
                  float *bestT, const bzRay *ray, bzLump *lump, const bzBox *bounds)
{
    const uint32_t flags = FlagsOf(options);
    int32_t hit = 0;
    bzLumpRaySpan span;
    // The span is prepared once from the ray, the best t on entry, and the vertices or the box.
    // Later lowering of best t does not narrow it.
    bz_Lump_RaySpanPrepare(&span, ray, *bestT, mesh.positions, mesh.vertexCount, bounds);
    // The ray words of the last face's material (faces mostly share one).
    const bzMaterial *infoOf = nullptr;
    bool haveInfo = false;
    bzMaterialRayInfo info{};
    for (uint32_t f = 0; f < mesh.faceCount; f++)
    {
        const bzModelFace &face = mesh.faces[f];
        // A face with an out-of-range vertex index is skipped rather than read.
        if (face.v[0] >= mesh.vertexCount || face.v[1] >= mesh.vertexCount ||
            face.v[2] >= mesh.vertexCount)
            continue;
        const bzV3 &p0 = mesh.positions[face.v[0]];
        const bzV3 &p1 = mesh.positions[face.v[1]];
        const bzV3 &p2 = mesh.positions[face.v[2]];
        if (bz_Lump_FaceOutOfSpan(&span, face.v, mesh.positions))
            continue;
        ++gFacesTested;
        bzPlane plane;
        bz_Scene_FacePlane(&p0, &p1, &p2, &plane);
        // One-sided faces need denom below -BZ_EPSILON, meaning the ray runs against the normal.
        // Two-sided faces accept either direction above the epsilon. The negated tests reject NaN.
        const float denom = bz_V3_Dot(&plane.n, &ray->delta);
        bzMaterial *material = bz_Scene_GetFaceMaterial(&mesh, f);
        if (!haveInfo || material != infoOf)
        {
            bz_Scene_GetMaterialRayInfo(material, &info);
            infoOf = material;
            haveInfo = true;
        }
        // The option flag overrides the material's own sidedness.
        const bool twoSided = (flags & BZ_RAY_SIDES_OVERRIDE)
                                  ? (flags & BZ_RAY_TWO_SIDED) != 0
                                  : (info.sideFlags & BZ_RAY_MATERIAL_TWO_SIDED) != 0;
        if (twoSided ? !(std::fabs(denom) >= BZ_EPSILON) : !(denom < -BZ_EPSILON))
            continue;
        bzV3 toP0;
        bz_V3_SubInto(&p0, &ray->origin, &toP0);
        // Distance along delta to the face plane, n·(p0−origin)/denom. It must fall in [0, bestT)
        // to be considered.
        const float t = bz_V3_Dot(&plane.n, &toP0) / denom;
        if (!(t >= 0) || !(t < *bestT))
            continue;
        // Drops the axis of the normal's largest component and solves in the other two, where the
        // triangle keeps the most area. For n=(0.1,0.9,0.2), y is dropped, giving i=x and j=z.
        const float ax = std::fabs(plane.n.x), ay = std::fabs(plane.n.y), az = std::fabs(plane.n.z);
        int i, j;
        if (ax >= ay && ax >= az)
            i = 1, j = 2;
        else if (ay >= az)
            i = 0, j = 2;
        else
            i = 0, j = 1;
        bzV3 point;
        bz_V3_AddScaledInto(&ray->origin, &ray->delta, t, &point);
        const float qi = point.v[i] - p0.v[i], qj = point.v[j] - p0.v[j];
        const float e1i = p1.v[i] - p0.v[i], e1j = p1.v[j] - p0.v[j];
        const float e2i = p2.v[i] - p0.v[i], e2j = p2.v[j] - p0.v[j];
        // A zero 2D cross product of the edges means the face is degenerate in this projection.
        const float det = e1i * e2j - e1j * e2i;
        if (det == 0)
            continue;
        // Solves q = w1·e1 + w2·e2 for w2 by Cramer's rule, with 0.0001 of slack so edge hits
        // count. With e1=(2,0), e2=(0,2) and q=(0.5,1): det=4, w2=0.5, then w1=0.25 and
        // w1+w2=0.75, so the point is inside.
        const float w2 = (e1i * qj - e1j * qi) / det;
        if (!(w2 >= -0.0001f))
            continue;
        // Divides by the larger component of e1. The bound check keeps |w1| within 1.0001 before
        // the division.
        const bool useI = std::fabs(e1i) >= std::fabs(e1j);
        const float num = useI ? qi - w2 * e2i : qj - w2 * e2j;
        const float den = useI ? e1i : e1j;
        if (den == 0 || !(std::fabs(num) <= 1.0001f * std::fabs(den)))
            continue;
        const float w1 = num / den;
        if (!(w1 >= -0.0001f) || !(w1 + w2 <= 1.0001f))
            continue;
        // Never-hit materials are rejected only after the geometry test, so their faces still
        // count in gFacesTested.
        if (info.flags & BZ_RAY_MATERIAL_NEVER_HIT)
            continue;
        if ((flags & BZ_RAY_MATERIAL_FILTER) &&
            (info.rayClass & options->materialMask) != options->materialValue)
            continue;
        // The filter receives the lump's user word (0 without a lump), the face, t, the point in
        // the ray's space and the interpolated texture coordinates. False rejects only this face.
        if (gFaceFilter)
        {
            bzV2 uv;
            TexCoordAt(model, f, w1, w2, &uv);
            if (!gFaceFilter(lump ? lump->userWord : 0, f, t, &point, lump, &uv))
                continue;
        }
        *bestT = t;
        bz_Lump_SetLastHit(f, w1, w2);
        hit = 1;
        // First-hit mode returns on the first accepted face, which need not be the nearest.
        if (flags & BZ_RAY_FIRST_HIT)
            return 1;
    }
    return hit;
}
} // namespace

int32_t bz_Lump_RayModelFaces(const bzModel *model, const bzRayOptions *options, float *bestT,
                              const bzRay *ray, bzLump *lump)
{
    bzModelMesh mesh;
    // Without a bounds box, the span is built from the vertices alone.
    if (!bestT || !ray || !bz_Scene_GetModelMesh(model, &mesh))
        return 0;
    return MeshFaces(model, mesh, options, bestT, ray, lump, nullptr);
}

int32_t bz_Lump_RayModelFiltered(bzLump *lump, const bzRayOptions *options, float *bestT,
                                 const bzRay *ray)
{
    // Cheap reach test before any mesh or bone work.
    if (bestT && ray && bz_Lump_SkinnedRayOutOfReach(lump, ray, *bestT))
        return 0;
    const bzModel *model = bz_Lump_GetModel(lump);
    bzModelMesh mesh;
    bzBox bounds;
    if (!bestT || !ray || !bz_Scene_GetModelMesh(model, &mesh) ||
        bz_Scene_CalcSkinnedBounds(lump, &bounds) < 0)
        return 0;
    // The bone boxes first: a ray that meets none of them tests no face.
    if (!bz_Scene_RayMeetsBones(ray, lump))
        return 0;
    // Posed vertex positions replace the model's for the face loop and are released once it ends.
    bzV3 *posed = bz_Scene_ComputeSkinnedPositions(lump);
    if (!posed)
        return 0;
    mesh.positions = posed;
    bzBox posedBounds;
    const bool haveBounds = bz_Scene_CalcPosedVertexBounds(lump, &posedBounds) >= 0;
    const int32_t hit =
        MeshFaces(model, mesh, options, bestT, ray, lump, haveBounds ? &posedBounds : nullptr);
    bz_Scene_ReleaseSkinnedPositions(lump, posed);
    return hit;
}

int32_t bz_Lump_RayModel(const bzModel *model, const bzRayOptions *options, float *bestT,
                         const bzRay *ray, bzLump *lump)
{
    if (!model || !ray)
        return 0;
    // Without a best t the test runs to the default limit of the ray or segment.
    float limit = ray->flag ? FLT_MAX : BZ_SEGMENT_LIMIT;
    if (!bestT)
        bestT = &limit;
    // A model with an octree of its own is walked front to back through it.
    if (bzOctree *own = bz_Scene_GetModelOctree(model))
    {
        uint32_t face = 0;
        float uv[2] = {0, 0};
        // The octree query supplies the face and weights itself, so they are recorded here rather
        // than by MeshFaces.
        if (!bzOctree_RayQuery(options, own, ray, 1, 0, bestT, nullptr, &face, uv))
            return 0;
        bz_Lump_SetLastHit(face, uv[0], uv[1]);
        return 1;
    }
    bzBox box;
    if (!bz_Scene_GetModelBounds(model, &box, nullptr, nullptr))
        return 0;
    float entry;
    // The ray must enter the model's bounds before the current best t, or no face is tested.
    if (bz_Ray_BoxIntersect(ray, &box, &entry, nullptr, nullptr) == BZ_BOX_FACE_NONE ||
        !(entry < *bestT))
        return 0;
    return bz_Lump_RayModelFaces(model, options, bestT, ray, lump);
}

int32_t bz_Lump_RayIntersectTree(bzLump *lump, const bzRay *ray, const bzRayOptions *options,
                                 float *bestT, const bzM34 *accumulated, bzM34 *toRoot,
                                 bzM34 *fromRoot, bzLump **hitLump)
{
    if (!lump || !ray || !bestT)
        return 0;
    // An inactive or hidden lump is skipped together with its whole subtree.
    if (!(lump->flags & BZ_LUMP_ACTIVE) || (lump->flags & BZ_LUMP_HIDDEN))
        return 0;
    const uint32_t flags = FlagsOf(options);
    if ((lump->flags & BZ_LUMP_OCTREE) && lump->octree &&
        (reinterpret_cast<bzOctree *>(lump->octree))->kind == BZ_OCTREE_KIND_TREE)
    {
        // The octree covers the whole subtree: the children are not visited.
        bzRay local;
        if (!IntoModelSpace(accumulated, ray, &local))
            return 0;
        // The query works on a copy, so best t is unchanged on a miss.
        float t = *bestT;
        bzLump *hl = nullptr;
        uint32_t face = 0;
        float uv[2] = {0, 0};
        if (!bzOctree_RayQuery(options, reinterpret_cast<bzOctree *>(lump->octree), &local,
                               (flags & BZ_RAY_NO_OCTREE_FACES) ? 0 : 1, 1, &t, &hl, &face, uv))
            return 0;
        *bestT = t;
        if (hitLump)
            *hitLump = hl;
        bz_Lump_SetLastHit(face, uv[0], uv[1]);
        if (toRoot || fromRoot)
        {
            bzM34 m;
            // The returned matrices describe the hit lump found inside the octree, carried up to
            // this lump and then to the root.
            bz_Lump_GetRelativeMatrix(&m, hl, lump);
            if (accumulated)
                bz_M34_PostMul(&m, accumulated);
            SetMatrices(&m, toRoot, fromRoot);
        }
        return 1;
    }
    int32_t hit = 0;
    const bzModel *model = bz_Lump_GetModel(lump);
    if (model && (!(flags & BZ_RAY_LUMP_FILTER) ||
                  (lump->queryFlags & options->lumpMask) == options->lumpValue))
    {
        bzRay local;
        if (IntoModelSpace(accumulated, ray, &local))
        {
            int32_t modelHit = 0;
            // Box-only mode records a bounds hit as face 0 with zero weights. A later texture
            // lookup then reads face 0's first vertex.
            if ((flags & BZ_RAY_BOX_ONLY) &&
                (lump->queryFlags & options->boxMask) == options->boxValue)
            {
                bzBox box;
                float t;
                if (bz_Scene_GetModelBounds(model, &box, nullptr, nullptr) &&
                    bz_Ray_BoxIntersect(&local, &box, &t, nullptr, nullptr) != BZ_BOX_FACE_NONE &&
                    t < *bestT)
                {
                    *bestT = t;
                    bz_Lump_SetLastHit(0, 0, 0);
                    modelHit = 1;
                }
            }
            else if (lump->type == BZ_LUMP_TYPE_SKINNED_MODEL && bz_Scene_IsPosed(lump))
                modelHit = bz_Lump_RayModelFiltered(lump, options, bestT, &local);
            else
                modelHit = bz_Lump_RayModel(model, options, bestT, &local, lump);
            if (modelHit)
            {
                hit = 1;
                if (hitLump)
                    *hitLump = lump;
                // At the root the accumulated matrix is null, so the identity stands in for it.
                SetMatrices(accumulated ? accumulated : bz_M34_Identity(), toRoot, fromRoot);
                if (flags & BZ_RAY_FIRST_HIT)
                    return 1;
            }
        }
    }
    // A negative result means the nearest-first visit did not run, and children are walked in list
    // order below.
    const int32_t nearestFirst = bz_Lump_RayChildrenNearestFirst(
        lump, ray, options, bestT, accumulated, toRoot, fromRoot, hitLump);
    if (nearestFirst >= 0)
        return hit | nearestFirst;
    for (bzLump *child = lump->firstChild; child; child = child->next)
    {
        bzM34 m;
        // A world-relative child's own matrix does not lead into this lump, so its transform is
        // derived through the chain. Either way it is then carried on to the root's space.
        if (child->flags & BZ_LUMP_WORLD)
            bz_Lump_GetRelativeMatrix(&m, child, lump);
        else
            m = *bz_Lump_GetMatrix(child);
        if (accumulated)
            bz_M34_PostMul(&m, accumulated);
        // Children share best t, so only nearer hits replace the outputs. toRoot and fromRoot
        // follow the latest accepted hit.
        if (bz_Lump_RayIntersectTree(child, ray, options, bestT, &m, toRoot, fromRoot, hitLump))
        {
            hit = 1;
            if (flags & BZ_RAY_FIRST_HIT)
                return 1;
        }
    }
    return hit;
}

int32_t bz_Lump_RayIntersect(bzLump *root, const bzRay *ray, const bzRayOptions *options, float *t,
                             bzLump **lump, uint32_t *face, bzV3 *point, bzM34 *toRoot,
                             bzM34 *fromRoot, bzV2 *texCoord)
{
    // Outputs get their miss values before input checks, so they hold them on every failure.
    const float limit = ray && ray->flag ? FLT_MAX : BZ_SEGMENT_LIMIT;
    float best = limit;
    bzLump *hitLump = nullptr;
    if (t)
        *t = limit;
    if (lump)
        *lump = nullptr;
    if (face)
        *face = 0;
    if (point)
        *point = bzV3{};
    if (!root || !ray)
        return 0;
    // A success without a hit lump is still treated as a miss.
    if (!bz_Lump_RayIntersectTree(root, ray, options, &best, nullptr, toRoot, fromRoot, &hitLump) ||
        !hitLump)
        return 0;
    if (t)
        *t = best;
    if (lump)
        *lump = hitLump;
    if (face)
        *face = gLastFace;
    if (point)
        bz_V3_AddScaledInto(&ray->origin, &ray->delta, best, point);
    // The texture coordinate is rebuilt from the stored weights on the hit lump's model.
    if (texCoord)
        TexCoordAt(bz_Lump_GetModel(hitLump), gLastFace, gLastW1, gLastW2, texCoord);
    return 1;
}

int32_t bz_Lump_RayHitsAnything(bzLump **lump, float *t, const bzRay *ray, bzLump *root,
                                const bzRayOptions *options)
{
    float best;
    // t is always written, so best holds the limit on any miss.
    bz_Lump_RayIntersect(root, ray, options, &best, lump, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
    if (t)
        *t = best;
    const float limit = ray && ray->flag ? FLT_MAX : BZ_SEGMENT_LIMIT;
    // A hit is any t short of the limit. A segment hit at t=0.4 returns 1 when 0.4 is below
    // BZ_SEGMENT_LIMIT.
    return best < limit ? 1 : 0;
}

int32_t bz_Lump_RayIntersectFirst(float *t, bzLumpRayHit *hit, const bzRay *ray, bzLump *root,
                                  const bzRayOptions *options)
{
    bzM34 toRoot;
    bzLump *lump = nullptr;
    uint32_t face = 0;
    if (hit)
        *hit = bzLumpRayHit{};
    // toRoot receives the hit model's transform into root space.
    if (!bz_Lump_RayIntersect(root, ray, options, t, &lump, &face, nullptr, &toRoot, nullptr,
                              nullptr))
        return 0;
    if (hit)
    {
        hit->lump = lump;
        hit->face = face;
        bzModelMesh mesh;
        if (bz_Scene_GetModelMesh(bz_Lump_GetModel(lump), &mesh) && face < mesh.faceCount)
        {
            hit->material = bz_Scene_GetFaceMaterial(&mesh, face);
            const bzModelFace &f = mesh.faces[face];
            for (int i = 0; i < 3; i++)
            {
                // Vertices are carried into root space, and the plane is rebuilt from them. An
                // out-of-range index yields the origin.
                hit->vertices[i] = f.v[i] < mesh.vertexCount ? mesh.positions[f.v[i]] : bzV3{};
                bz_M34_TransformPoint(&toRoot, &hit->vertices[i]);
            }
            bz_Scene_FacePlane(&hit->vertices[0], &hit->vertices[1], &hit->vertices[2],
                               &hit->plane);
        }
    }
    return 1;
}
