/*
 * Gathers the faces of a lump tree that touch a query box into face lists, wakes or reports pooled
 * lumps met on the way, keeps a body's collision cache of gathered faces, and collects model
 * vertices inside a box. bz_DynForm_SetQueryBounds stores the query box and matrix as pointers in
 * the bzgDynQuery globals, with the box's bounding sphere and the inverse matrix, and every later
 * test reads those globals, so a query must be set before each walk and its box and matrix must
 * stay alive while it runs. bz_DynForm_CollideLumpTree walks lumps recursively, through octrees by
 * callbacks, and each face that passes a plane-distance test, a box reject and an exact clip in
 * the query frame is stored in world coordinates by AddFaceHit. bz_DynForm_Contacts gathers faces
 * into a cache's wide gather list only when the body has left the gather box, then refilters them
 * into the narrow list with bz_DynForm_FaceListHit.
 */
#include "collision/FormQuery.h"

#include "collision/DynamicsLink.h"
#include "core/Debug.h"
#include "files/DebugOutput.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"
#include "scene/OctreeQuery.h"

#include <cmath>
#include <cstring>

// The box every query tests against, in the query frame; it is a pointer, so after
// bz_DynForm_SetQueryBounds it is the caller's box itself, and before any call, or after one with
// a null box, the all-space box below.
const bzBox *bzgDynQueryBox = &bzgDynQueryAllBox;
bzBox bzgDynQueryAllBox = {{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f},
                           {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
// Centre and radius of the sphere round the query box, used to pass by faces whose plane lies
// farther from the centre than the radius. bz_DynForm_SetQueryBounds sets the centre in the query
// frame; bz_DynForm_FaceListHit and bz_DynFaceList_IntersectBox move it to world coordinates in
// place before testing world-frame entries.
bzV3 bzgDynQueryCentre = {0, 0, 0};
float bzgDynQueryRadius = 3.4028235e38f;
// bzgDynQueryMatrix carries the query frame into world and is again a stored pointer;
// bzgDynQueryInverse is its inverse, kept by value, and is also the identity the matrix points at
// when no matrix is given.
const bzM34 *bzgDynQueryMatrix = &bzgDynQueryInverse;
bzM34 bzgDynQueryInverse = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
uint32_t bzgDynTwoSided = 0;
// Asked in report mode for each pooled lump found; returning 0 lets the walk go on, anything else,
// or no callback at all, stops it with BZ_ERROR_POOLED_OBJECT_FOUND.
bzDynPoolCallback bzgDynPoolCallback = nullptr;
void *bzgDynPoolCallbackData = nullptr;
// Non-zero while a lump-tree walk or a vertex collection runs; set and restored only through
// WalkMark.
int32_t bzgCollisionWalkBusy = 0;

namespace
{
// Marks a walk of the lump tree for its whole length; a walk started inside another (by what
// the outer one woke) leaves the mark as it found it.
struct WalkMark
{
    // The value found at construction, put back on destruction, so a nested walk ending does not
    // clear the outer walk's mark.
    int32_t was = bzgCollisionWalkBusy;
    WalkMark() { bzgCollisionWalkBusy = 1; }
    ~WalkMark() { bzgCollisionWalkBusy = was; }
    WalkMark(const WalkMark &) = delete;
    WalkMark &operator=(const WalkMark &) = delete;
};

// Only the face flag bits under this mask are copied into a face hit's flags.
constexpr uint32_t kFaceFlagMask = 0xE0;
// Room for a clipped triangle: each of the six clipping planes adds at most one point, so 3 points
// grow to at most 9.
constexpr int32_t kClipRoom = 11;
// Makes the face-list-full message print once per run rather than at every failed refresh.
bool gReportedFull = false;

// What the octree callbacks carry.
struct WalkContext
{
    bzLump *lump;
    bzDynFaceList *list;
    const bzM34 *matrix; // the lump's world matrix
    uint32_t lumpMask, lumpValue;
    uint32_t materialMask, materialValue;
    // The lump doing the touching, BZ_DYN_TOUCHER_REPORT for report mode, or null; pooled lumps
    // are woken for it or reported.
    bzLump *toucher;
};

bool PassesLumpFilter(const bzLump *lump, uint32_t mask, uint32_t value)
{
    // A lump passes when its query flags under mask equal value; mask 0 with value 0 passes every
    // lump.
    return (lump->queryFlags & mask) == value;
}

bzMaterial *FallbackOf(const bzLump *lump)
{
    // The lump's material stands in for faces with none of their own, except on lumps marked
    // uncounted, whose such faces get no material and so skip the material filter.
    return (lump->flags & BZ_LUMP_UNCOUNTED) ? nullptr : lump->material;
}

// x followed by y.
bzM34 Then(const bzM34 &x, const bzM34 &y)
{
    bzM34 out;
    // Points are carried by x first, then y: Then(world, bzgDynQueryInverse) takes model
    // coordinates to world and on into the query frame.
    bz_MulM34Into(&y, &out, &x);
    return out;
}

bool BoxOverlapsQuery(const bzBox &box, const bzM34 &toQuery)
{
    bzBox placed;
    // A coarse test of the box as placed in the query frame against the query box, used for whole
    // models and pooled lumps; faces are checked exactly afterwards.
    bz_Box_TransformInto(&box, &toQuery, &placed);
    return bz_Box_Overlap(&placed, bzgDynQueryBox) != 0;
}

// The triangle, in the query frame, survives clipping by the query box.
bool TriangleSurvivesClip(const bzV3 &a, const bzV3 &b, const bzV3 &c)
{
    // Clips against min then max on each axis in turn and stops as soon as fewer than 3 points
    // remain. Example: with the query box from 0 to 1 on x, the triangle (2,0,0), (3,0,0), (2,1,0)
    // keeps every point at the min-x clip and loses every point at the max-x clip, so it fails.
    bzV3 points[kClipRoom] = {a, b, c};
    int32_t n = 3;
    for (int32_t axis = 0; axis < 3 && n >= 3; axis++)
    {
        n = ClipPolygonToMin(points, n, axis, bzgDynQueryBox->min.v[axis]);
        if (n >= 3)
            n = ClipPolygonToMax(points, n, axis, bzgDynQueryBox->max.v[axis]);
    }
    return n >= 3;
}

// On some axis all three corners lie strictly below the box or strictly above it (a corner on
// the bound counts as inside).
bool AllBelowOrAbove(const bzV3 *v, const bzBox &box)
{
    for (int32_t axis = 0; axis < 3; axis++)
    {
        // A cheap reject before clipping; it only rejects, so a triangle that passes it may still
        // miss the box.
        const float lo = box.min.v[axis], hi = box.max.v[axis];
        const float a = v[0].v[axis], b = v[1].v[axis], c = v[2].v[axis];
        if ((a < lo && b < lo && c < lo) || (a > hi && b > hi && c > hi))
            return true;
    }
    return false;
}

// Adds one face (model-frame vertices) to the list: 0, or 140 when the list is full.
int32_t AddFaceHit(bzDynFaceList *list, int32_t face, bzLump *lump, const bzV3 *vertices,
                   const bzM34 *toWorld, uint32_t materialMask, uint32_t materialValue,
                   uint32_t faceFlags, bzMaterial *material)
{
    // Zeroed so that without a material the two-sided test below reads no flags.
    bzMaterialRayInfo info{};
    if (material)
    {
        bz_Scene_GetMaterialRayInfo(material, &info);
        // A face whose material's ray class under materialMask differs from materialValue, or
        // whose material never takes hits, is skipped with 0, not counted as an error.
        if ((info.rayClass & materialMask) != materialValue ||
            (info.flags & BZ_RAY_MATERIAL_NEVER_HIT))
            return 0;
    }
    // A compact list only takes addresses of entries another list holds.
    BZ_ASSERT(!list->compact);
    // A compact list takes no faces here; the face is dropped with 0.
    if (list->compact)
        return 0;
    // A full list is grown once; if that fails the face is lost and the walk is stopped with
    // BZ_ERROR_FACE_LIST_FULL.
    if (list->count >= list->capacity && MakeRoomInFaceList(list) != 0)
        return BZ_ERROR_FACE_LIST_FULL;
    bzDynFaceHit *hit = static_cast<bzDynFaceHit *>(list->entries) + list->count;
    // Entries hold world coordinates when toWorld is given, else the model-frame corners as they
    // are.
    for (int32_t k = 0; k < 3; k++)
    {
        if (toWorld)
            bz_M34_TransformPointInto(toWorld, &hit->vertices[k], &vertices[k]);
        else
            hit->vertices[k] = vertices[k];
    }
    // The entry's plane faces the way the model's face does: the face planes of a model are
    // (p0 - p1) x (p0 - p2), which is what bz_Plane_FromPoints makes of the corners taken as
    // 0, 2, 1. The physics rests bodies on the side the normal points to.
    bz_Plane_FromPoints(&hit->vertices[0], &hit->vertices[2], &hit->vertices[1], &hit->plane);
    // On a mirrored lump the plane is turned round, normal and offset both, so it describes the
    // same plane facing the other way.
    if (lump->flags & BZ_LUMP_MIRRORED)
    {
        hit->plane.n = {-hit->plane.n.x, -hit->plane.n.y, -hit->plane.n.z};
        hit->plane.d = -hit->plane.d;
    }
    hit->lump = lump;
    hit->faceIndex = face;
    hit->material = material;
    // Keeps the face flag bits under kFaceFlagMask and adds BZ_DYNFACE_TWO_SIDED when the material
    // is two-sided.
    hit->flags =
        (faceFlags & kFaceFlagMask) |
        ((material && (info.flags & BZ_RAY_MATERIAL_TWO_SIDED)) ? BZ_DYNFACE_TWO_SIDED : 0);
    list->count++;
    return 0;
}

// The three model-frame corners of a face of the mesh; false for bad indices.
bool FaceCorners(const bzModelMesh &mesh, uint32_t face, bzV3 *out)
{
    // The face index itself is not checked here; callers keep it below mesh.faceCount.
    const bzModelFace &f = mesh.faces[face];
    for (int32_t k = 0; k < 3; k++)
    {
        // One index past the vertex array makes the whole face skipped.
        if (f.v[k] >= mesh.vertexCount)
            return false;
        out[k] = mesh.positions[f.v[k]];
    }
    return true;
}

bzMaterial *FaceMaterial(const bzModelMesh &mesh, uint32_t face, bzMaterial *fallback)
{
    // A face without a material of its own takes the fallback, which may be null.
    bzMaterial *material = bz_Scene_GetFaceMaterial(&mesh, face);
    return material ? material : fallback;
}

// What bz_DynModelFaceHit reads when a model's own octree is queried; unlike WalkContext it
// carries one fixed world matrix and a fallback material.
struct ModelFaceContext
{
    bzLump *lump;
    bzDynFaceList *list;
    const bzM34 *toWorld;
    uint32_t materialMask, materialValue;
    bzMaterial *fallback;
};

// Collides one model lump's faces with the query: toQuery takes model coordinates into the query
// frame and toWorld into world. Returns 0, BZ_ERROR_NO_MODEL, or the first non-zero code of a face
// add.
int32_t CollideModelFaces(bzLump *lump, bzDynFaceList *list, const bzM34 &toQuery,
                          const bzM34 &toWorld, uint32_t materialMask, uint32_t materialValue,
                          bzMaterial *fallback)
{
    const bzModel *model = bz_Lump_GetModel(lump);
    if (!model)
        return BZ_ERROR_NO_MODEL;
    bzM34 fromQuery;
    // The query box and centre are brought into the model frame so the cheap rejects run on
    // model-frame positions before any face is transformed.
    bz_M34_Invert(&toQuery, &fromQuery);
    bzBox q;
    bz_Box_TransformInto(bzgDynQueryBox, &fromQuery, &q);
    bzV3 centre;
    bz_M34_TransformPointInto(&fromQuery, &centre, &bzgDynQueryCentre);

    // A model with an octree has its faces found by the octree query with the model-frame box,
    // each reported to bz_DynModelFaceHit.
    if (bzOctree *octree = bz_Scene_GetModelOctree(model))
    {
        ModelFaceContext context = {lump, list, &toWorld, materialMask, materialValue, fallback};
        return static_cast<int32_t>(bzOctree_Query(bz_DynModelFaceHit, octree, &q, nullptr, nullptr,
                                                   &q, nullptr, &context, 0, 0));
    }
    // The faces are read from the model's mesh part, not from separate prepared faces: in this
    // build the part holds a model's positions, faces and material entries, and the scene
    // services give them only through it (the model reader gives every model it reads a part).
    // A model without a part has no faces to collide with and is passed by.
    bzModelMesh mesh{};
    if (!bz_Scene_GetModelMesh(model, &mesh))
        return 0;
    for (uint32_t f = 0; f < mesh.faceCount; f++)
    {
        bzV3 v[3];
        if (!FaceCorners(mesh, f, v))
            continue;
        bzPlane plane;
        bz_Plane_FromPoints(&v[0], &v[1], &v[2], &plane);
        const bzV3 d = {v[0].x - centre.x, v[0].y - centre.y, v[0].z - centre.z};
        // The face is passed by when its plane lies farther from the query centre than the query
        // radius; with no query box the radius is the largest float and nothing is passed by here.
        if (std::fabs(d.x * plane.n.x + d.y * plane.n.y + d.z * plane.n.z) > bzgDynQueryRadius)
            continue;
        if (AllBelowOrAbove(v, q))
            continue;
        bzV3 w[3];
        for (int32_t k = 0; k < 3; k++)
            bz_M34_TransformPointInto(&toQuery, &w[k], &v[k]);
        // The exact test: the triangle in the query frame must keep at least three points after
        // clipping by the query box.
        if (!TriangleSurvivesClip(w[0], w[1], w[2]))
            continue;
        // The first non-zero add code ends the loop; faces already added stay in the list.
        if (const int32_t r =
                AddFaceHit(list, static_cast<int32_t>(f), lump, v, &toWorld, materialMask,
                           materialValue, mesh.faces[f].flags, FaceMaterial(mesh, f, fallback)))
            return r;
    }
    return 0;
}

// Reports a pooled lump in report mode: 0 to go on, 141 to stop.
int32_t ReportPooled(bzLump *lump)
{
    // Example: with no callback set, the first pooled lump found stops the walk with 141.
    if (bzgDynPoolCallback && bzgDynPoolCallback(lump, bzgDynPoolCallbackData) == 0)
        return 0;
    return BZ_ERROR_POOLED_OBJECT_FOUND;
}

// Octree callback for objects held in a lump's octree. In report mode the object's lump is
// reported; otherwise the lump is activated for the toucher and, unless activation returns
// non-zero, walked as a tree of its own, placed by the object's matrix followed by the walking
// lump's world matrix.
intptr_t CollideOctreeObject(bzOctreeObject *object, void *user)
{
    const auto *ctx = static_cast<const WalkContext *>(user);
    bzLump *lump = object->lump;
    if (!lump)
        return 0;
    if (ctx->toucher == BZ_DYN_TOUCHER_REPORT)
        return ReportPooled(lump);
    // A non-zero activation result skips this object but lets the octree query go on.
    if (bz_DynObject_Activate(lump, ctx->toucher) != 0)
        return 0;
    const bzM34 world = object->matrix ? Then(*object->matrix, *ctx->matrix) : *ctx->matrix;
    return bz_DynForm_CollideLumpTree(lump, ctx->list, &world, ctx->lumpMask, ctx->lumpValue,
                                      ctx->materialMask, ctx->materialValue, ctx->toucher);
}

// Step 3 of a lump: a dormant pooled lump. 0 or 141 when handled (*done set), else go on.
int32_t CollidePooled(bzLump *lump, const bzM34 &matrix, uint32_t lumpMask, uint32_t lumpValue,
                      bzLump *toucher, bool *done)
{
    *done = true;
    // A lump that already has a dynamics object ends its branch here with 0; neither its faces nor
    // its children are gathered by this walk.
    if (lump->dynamicsObject)
        return 0;
    bool touched = false;
    // First comes the lump's own object octree box, if it has one that is not walked as a lump
    // octree, placed by the octree's matrix followed by the query inverse.
    if (lump->octree && !(lump->flags & BZ_LUMP_OCTREE) &&
        lump->octree->kind == BZ_OCTREE_KIND_OBJECT && lump->octree->box)
    {
        const bzM34 toQuery = lump->octree->matrix ? Then(*lump->octree->matrix, bzgDynQueryInverse)
                                                   : bzgDynQueryInverse;
        touched = BoxOverlapsQuery(*lump->octree->box, toQuery);
    }
    // Without a hit there the slot box, placed by the lump's world matrix, decides; no slot box
    // hands the lump back to the ordinary steps with *done false.
    if (!touched)
    {
        const bzBox *slotBox = bz_Collision_GetSlotBox(lump);
        if (!slotBox)
        {
            *done = false;
            return 0;
        }
        if (!BoxOverlapsQuery(*slotBox, Then(matrix, bzgDynQueryInverse)))
            return 0;
    }
    // A real toucher wakes the lump and the walk passes on without its faces; the activation
    // result is not used here.
    if (toucher != BZ_DYN_TOUCHER_REPORT)
    {
        bz_DynObject_Activate(lump, toucher);
        return 0;
    }
    // Only report mode applies the lump filter to pooled lumps.
    if (!PassesLumpFilter(lump, lumpMask, lumpValue))
        return 0;
    return ReportPooled(lump);
}

// The same three tests as face gathering, on a list entry already in world coordinates: the caller
// must have moved bzgDynQueryCentre to world and made worldBox, the world box round the query box.
bool FaceTouchesQuery(const bzDynFaceHit &entry, const bzBox &worldBox)
{
    const bzV3 d = {entry.vertices[0].x - bzgDynQueryCentre.x,
                    entry.vertices[0].y - bzgDynQueryCentre.y,
                    entry.vertices[0].z - bzgDynQueryCentre.z};
    if (std::fabs(d.x * entry.plane.n.x + d.y * entry.plane.n.y + d.z * entry.plane.n.z) >
        bzgDynQueryRadius)
        return false;
    if (AllBelowOrAbove(entry.vertices, worldBox))
        return false;
    bzV3 w[3];
    for (int32_t k = 0; k < 3; k++)
        bz_M34_TransformPointInto(&bzgDynQueryInverse, &w[k], &entry.vertices[k]);
    return TriangleSurvivesClip(w[0], w[1], w[2]);
}

// True when the body's box, placed by its world matrix into the frame the cache gathered in, lies
// strictly inside the gather box on every axis. Example: gather box x from -1 to 3 and placed box
// x from 0 to 3 fails, because 3 is not below 3. The negated comparisons also fail on NaN.
bool CacheStillCovers(const bzDynCollisionCache *cache, const bzBox &box, const bzM34 &world)
{
    if (!bz_DynCollisionCache_IsValid(cache))
        return false;
    bzBox placed;
    const bzM34 toGather = Then(world, cache->gatherInverse);
    bz_Box_TransformInto(&box, &toGather, &placed);
    for (int32_t axis = 0; axis < 3; axis++)
        if (!(placed.min.v[axis] > cache->gatherBox.min.v[axis]) ||
            !(placed.max.v[axis] < cache->gatherBox.max.v[axis]))
            return false;
    return true;
}

void RefreshCollisionCache(bzDynCollisionCache *cache, bzLump *toucher)
{
    // Marked valid before the gather, so a full list is the one case that leaves the cache
    // invalid.
    cache->valid = 1;
    if (cache->root)
    {
        // Gathers into the gather list with the gather box and matrix as the query; this replaces
        // the query globals.
        const bzErrorCode status = bz_DynForm_IntersectLumpTree(
            &cache->gatherBox, &cache->gatherMatrix, toucher, cache->root, cache->gatherList,
            cache->lumpMask, cache->lumpValue, cache->materialMask, cache->materialValue);
        if (status == BZ_ERROR_FACE_LIST_FULL)
        {
            // Some faces were left out: gather again at the next refresh.
            cache->valid = 0;
            if (!gReportedFull)
            {
                gReportedFull = true;
                bz_DebugPrint("dynamics: Face list full");
            }
        }
    }
    else if (cache->gatherList)
        cache->gatherList->count = 0;
    // The narrow list is refiltered from the fresh gather list with the narrow box and matrix.
    if (cache->narrowList && cache->gatherList)
        bz_DynForm_FaceListHit(&cache->narrowBox, &cache->narrowMatrix, cache->narrowList,
                               cache->gatherList);
}

// Adds the model's vertices that lie inside the query box, in world coordinates, first testing
// each position against the query box brought into the model frame, then exactly in the query
// frame. When the list cannot grow it stops quietly, keeping what it has.
void CollectModelVertices(bzLump *lump, bzDynVertexList *list, const bzM34 &toQuery,
                          const bzM34 &toWorld)
{
    const bzModel *model = bz_Lump_GetModel(lump);
    bzModelMesh mesh{};
    if (!model || !bz_Scene_GetModelMesh(model, &mesh) || !mesh.positions)
        return;
    bzM34 fromQuery;
    bz_M34_Invert(&toQuery, &fromQuery);
    bzBox q;
    bz_Box_TransformInto(bzgDynQueryBox, &fromQuery, &q);
    for (uint32_t i = 0; i < mesh.vertexCount; i++)
    {
        const bzV3 &p = mesh.positions[i];
        if (!bz_Box_PointInside(&p, &q))
            continue;
        bzV3 inQuery;
        bz_M34_TransformPointInto(&toQuery, &inQuery, &p);
        if (!bz_Box_PointInside(&inQuery, bzgDynQueryBox))
            continue;
        if (list->count >= list->capacity && GrowVertexList(list) != 0)
            return;
        bzDynVertexHit &hit = list->entries[list->count++];
        hit.lump = lump;
        hit.vertexIndex = static_cast<int32_t>(i);
        bz_M34_TransformPointInto(&toWorld, &hit.position, &p);
    }
}

void CollectLumpVertices(bzLump *lump, bzDynVertexList *list, const bzM34 &matrix,
                         uint32_t lumpMask, uint32_t lumpValue)
{
    // A lump failing the filter is skipped together with all its children, unlike
    // bz_DynForm_CollideLumpTree, where children are still walked.
    if (!PassesLumpFilter(lump, lumpMask, lumpValue))
        return;
    if (lump->type == BZ_LUMP_TYPE_MODEL)
        if (const bzModel *model = bz_Lump_GetModel(lump))
        {
            bzBox box;
            bzV3 centre;
            float radius;
            const bzM34 toQuery = Then(matrix, bzgDynQueryInverse);
            if (bz_Scene_GetModelBounds(model, &box, &centre, &radius) &&
                BoxOverlapsQuery(box, toQuery))
                CollectModelVertices(lump, list, toQuery, matrix);
        }
    for (bzLump *child = lump->firstChild; child; child = child->next)
    {
        // A child flagged BZ_LUMP_WORLD holds its world matrix already; others are placed by their
        // matrix followed by the parent's world matrix.
        const bzM34 world =
            (child->flags & BZ_LUMP_WORLD) ? child->matrix : Then(child->matrix, matrix);
        CollectLumpVertices(child, list, world, lumpMask, lumpValue);
    }
}
} // namespace

// Keeps, in place, the part of the polygon whose coordinate on axis is at least value, and returns
// the new point count. For each edge from prev to cur, a crossing adds the point where the edge
// meets the plane, pinned exactly to value, then cur is kept unless beyond. Example on x with
// value 1: (0,0,0), (2,0,0), (0,2,0) becomes (1,0,0), (2,0,0), (1,1,0).
int32_t ClipPolygonToMin(bzV3 *points, int32_t count, int32_t axis, float value)
{
    bzV3 out[kClipRoom];
    int32_t n = 0;
    for (int32_t i = 0; i < count; i++)
    {
        const bzV3 &cur = points[i];
        const bzV3 &prev = points[(i + count - 1) % count];
        const bool curBeyond = cur.v[axis] < value;
        const bool prevBeyond = prev.v[axis] < value;
        // A crossing means one end is below value and the other is not, so the divisor below is
        // never zero.
        if (curBeyond != prevBeyond && n < kClipRoom)
        {
            const float t = (value - prev.v[axis]) / (cur.v[axis] - prev.v[axis]);
            bzV3 &x = out[n++];
            for (int32_t k = 0; k < 3; k++)
                x.v[k] = prev.v[k] + (cur.v[k] - prev.v[k]) * t;
            x.v[axis] = value;
        }
        // Points exactly on the plane count as kept.
        if (!curBeyond && n < kClipRoom)
            out[n++] = cur;
    }
    // The result is copied back over the input, so the caller's array must hold kClipRoom points.
    std::memcpy(points, out, static_cast<size_t>(n) * sizeof(bzV3));
    return n;
}

// Mirroring the axis turns "at most value" into "at least -value", so the min clipper does the
// work; the kept points are mirrored back.
int32_t ClipPolygonToMax(bzV3 *points, int32_t count, int32_t axis, float value)
{
    // Mirror the axis and clip against the minimum.
    for (int32_t i = 0; i < count; i++)
        points[i].v[axis] = -points[i].v[axis];
    const int32_t n = ClipPolygonToMin(points, count, axis, -value);
    for (int32_t i = 0; i < n; i++)
        points[i].v[axis] = -points[i].v[axis];
    return n;
}

// Sets the query that every later test here reads. Box and matrix are kept as pointers, not
// copied, so they must outlive the query. Centre and radius are the midpoint and half the
// diagonal: box (0,0,0) to (2,2,1) gives centre (1,1,0.5) and radius 0.5 x 3 = 1.5.
void bz_DynForm_SetQueryBounds(const bzBox *box, const bzM34 *matrix)
{
    if (!box)
    {
        bzgDynQueryAllBox = {{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f},
                             {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
        bzgDynQueryBox = &bzgDynQueryAllBox;
        bzgDynQueryCentre = {0, 0, 0};
        bzgDynQueryRadius = 3.4028235e38f;
    }
    else
    {
        bzgDynQueryBox = box;
        bzgDynQueryCentre = {(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f,
                             (box->min.z + box->max.z) * 0.5f};
        const bzV3 d = {box->max.x - box->min.x, box->max.y - box->min.y, box->max.z - box->min.z};
        bzgDynQueryRadius = 0.5f * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
    if (matrix)
    {
        bzgDynQueryMatrix = matrix;
        bz_M34_Invert(matrix, &bzgDynQueryInverse);
    }
    else
    {
        bz_M34_SetIdentity(&bzgDynQueryInverse);
        bzgDynQueryMatrix = &bzgDynQueryInverse;
    }
}

// Octree callback for a model's own octree, as queried by CollideModelFaces; a missing mesh, an
// out-of-range face or bad corners give 0 so the query goes on.
intptr_t bz_DynModelFaceHit(bzOctreeEntry *entry, uint32_t face, void *context)
{
    const auto *ctx = static_cast<const ModelFaceContext *>(context);
    bzModelMesh mesh{};
    bzV3 v[3];
    if (!bz_Scene_GetModelMesh(entry->model, &mesh) || face >= mesh.faceCount ||
        !FaceCorners(mesh, face, v))
        return 0;
    return AddFaceHit(ctx->list, static_cast<int32_t>(face), ctx->lump, v, ctx->toWorld,
                      ctx->materialMask, ctx->materialValue, mesh.faces[face].flags,
                      FaceMaterial(mesh, face, ctx->fallback));
}

// Octree callback for a lump octree's faces. The face is placed by the entry's matrix, if any,
// followed by the lump's world matrix, and belongs to the entry's lump when it has one, whose
// material is then the fallback.
intptr_t OctreeFaceHit(bzOctreeEntry *entry, uint32_t face, void *context)
{
    const auto *ctx = static_cast<const WalkContext *>(context);
    bzModelMesh mesh{};
    bzV3 v[3];
    if (!ctx->list || !bz_Scene_GetModelMesh(entry->model, &mesh) || face >= mesh.faceCount ||
        !FaceCorners(mesh, face, v))
        return 0;
    const bzM34 toWorld = entry->matrix ? Then(*entry->matrix, *ctx->matrix) : *ctx->matrix;
    bzLump *lump = entry->lump ? entry->lump : ctx->lump;
    return AddFaceHit(ctx->list, static_cast<int32_t>(face), lump, v, &toWorld, ctx->materialMask,
                      ctx->materialValue, mesh.faces[face].flags,
                      FaceMaterial(mesh, face, FallbackOf(lump)));
}

// Walks a lump and its descendants, adding touching faces to list when it is non-null and waking
// or reporting pooled lumps for toucher; the first non-zero code from any step ends the whole
// walk. matrix is the lump's world matrix, identity when null. The query globals must be set
// first.
bzErrorCode bz_DynForm_CollideLumpTree(bzLump *lump, bzDynFaceList *list, const bzM34 *matrix,
                                       uint32_t lumpMask, uint32_t lumpValue, uint32_t materialMask,
                                       uint32_t materialValue, bzLump *toucher)
{
    if (!lump)
        return 0;
    const bzM34 world = matrix ? *matrix : *bz_M34_Identity();

    // A lump with a walkable octree is handled entirely by the octree query; its children in the
    // lump tree are not walked here.
    if ((lump->flags & BZ_LUMP_OCTREE) && lump->octree)
    {
        const bzM34 toQuery = Then(world, bzgDynQueryInverse);
        WalkContext context = {lump,      list,         &world,        lumpMask,
                               lumpValue, materialMask, materialValue, toucher};
        return static_cast<bzErrorCode>(
            bzOctree_Query(list ? OctreeFaceHit : nullptr,
                           reinterpret_cast<bzOctree *>(lump->octree), bzgDynQueryBox, &toQuery,
                           nullptr, nullptr, CollideOctreeObject, &context, lumpMask, lumpValue));
    }

    // Pooled lumps are looked at only when there is a toucher; CollidePooled may settle the lump
    // and end its branch.
    if (toucher && lump->poolSlot != 0)
    {
        bool done = false;
        const int32_t r = CollidePooled(lump, world, lumpMask, lumpValue, toucher, &done);
        if (done)
            return r;
    }

    // Model faces are gathered only with a list and when the lump passes the filter; failing the
    // filter does not stop its children.
    if (lump->type == BZ_LUMP_TYPE_MODEL && PassesLumpFilter(lump, lumpMask, lumpValue) && list)
        if (const bzModel *model = bz_Lump_GetModel(lump))
        {
            bzBox box;
            bzV3 centre;
            float radius;
            const bzM34 toQuery = Then(world, bzgDynQueryInverse);
            // Bounds come back in the model frame and are placed into the query frame for a coarse
            // overlap test before any face is read.
            if (bz_Scene_GetModelBounds(model, &box, &centre, &radius) &&
                BoxOverlapsQuery(box, toQuery))
            {
                const int32_t r = CollideModelFaces(lump, list, toQuery, world, materialMask,
                                                    materialValue, FallbackOf(lump));
                // A face that cannot be kept stops the walk with 140; a lump whose model
                // object went missing keeps its own code, 71, so that the caller can tell a
                // broken lump from a full list.
                if (r)
                    return r == BZ_ERROR_NO_MODEL ? BZ_ERROR_NO_MODEL : BZ_ERROR_FACE_LIST_FULL;
            }
        }

    for (bzLump *child = lump->firstChild; child; child = child->next)
    {
        const bzM34 childWorld =
            (child->flags & BZ_LUMP_WORLD) ? child->matrix : Then(child->matrix, world);
        const bzErrorCode r = bz_DynForm_CollideLumpTree(
            child, list, &childWorld, lumpMask, lumpValue, materialMask, materialValue, toucher);
        if (r)
            return r;
    }
    return 0;
}

bzErrorCode bz_DynForm_IntersectLumpTree(const bzBox *box, const bzM34 *matrix, bzLump *toucher,
                                         bzLump *root, bzDynFaceList *list, uint32_t lumpMask,
                                         uint32_t lumpValue, uint32_t materialMask,
                                         uint32_t materialValue)
{
    // Sets the query for the walk, so box and matrix must live until this returns. Opening the
    // list's window before the walk is paired with closing it after, also when the walk fails.
    bz_DynForm_SetQueryBounds(box, matrix);
    if (list)
        bz_DynFaceList_OpenWindow(list);
    bzDynFaceList *walkList = list;
    // A toucher whose dynamics object has the collision flag gathers no faces: the walk still runs
    // with a null list, so pooled lumps are still woken.
    if (toucher && toucher != BZ_DYN_TOUCHER_REPORT &&
        bz_Collision_HasCollisionFlag(toucher->dynamicsObject))
        walkList = nullptr;
    const WalkMark walking;
    const bzErrorCode status = bz_DynForm_CollideLumpTree(
        root, walkList, nullptr, lumpMask, lumpValue, materialMask, materialValue, toucher);
    if (list)
        bz_DynFaceList_CloseWindow(list);
    return status;
}

// Keeps a body's cache current: while the body's box still fits inside the gather box only the
// narrow list is refiltered; otherwise a new gather box is built round the box, its motion, its
// previous place and the margins, and the cache is refreshed. Returns 0 in every case.
int32_t bz_DynForm_Contacts(bzDynCollisionCache *cache, const bzM34 *worldMatrix,
                            const bzBox *bounds, const bzM34 *previousMatrix, const bzV3 *motion,
                            bzLump *toucher)
{
    if (!cache || !worldMatrix || !bounds)
        return 0;
    if (cache->narrowList)
    {
        cache->narrowBox = *bounds;
        cache->narrowMatrix = *worldMatrix;
    }
    bzBox w = *bounds;
    if (CacheStillCovers(cache, w, *worldMatrix))
    {
        if (cache->narrowList)
            bz_DynForm_FaceListHit(&cache->narrowBox, &cache->narrowMatrix, cache->narrowList,
                                   cache->gatherList);
        return 0;
    }
    cache->gatherMatrix = *worldMatrix;
    // The gather frame is the body's own frame at this moment.
    bz_InverseOrthoM34Into(worldMatrix, &cache->gatherInverse);
    if (motion)
    {
        bzV3 local;
        // Only the rotation is applied to the motion, since it is a direction. Example: local
        // motion (0.5, -0.2, 0) adds 0.5 to max.x and takes 0.2 from min.y.
        bz_M33_RotateV3Into(&cache->gatherInverse, &local, motion);
        for (int32_t axis = 0; axis < 3; axis++)
        {
            if (local.v[axis] < 0)
                w.min.v[axis] += local.v[axis];
            else
                w.max.v[axis] += local.v[axis];
        }
    }
    if (previousMatrix)
    {
        // The box grown by the motion is carried, so the motion is covered at both places.
        bzBox before;
        const bzBox grown = w;
        const bzM34 toGather = Then(*previousMatrix, cache->gatherInverse);
        bz_Box_TransformInto(&grown, &toGather, &before);
        bz_Box_UnionInto(&w, &before, &w);
    }
    // Margins are added as given, 0 to 2 to the min corner and 3 to 5 to the max, so widening the
    // min side takes negative numbers.
    for (int32_t axis = 0; axis < 3; axis++)
    {
        cache->gatherBox.min.v[axis] = w.min.v[axis] + cache->margins[axis];
        cache->gatherBox.max.v[axis] = w.max.v[axis] + cache->margins[3 + axis];
    }
    RefreshCollisionCache(cache, toucher);
    return 0;
}

// Copies into destination the source entries that touch the box placed by matrix, as whole entries
// or, for a compact list, as pointers into source. It sets the query globals and moves the centre
// to world as FaceTouchesQuery needs. Returns 1 when destination cannot grow, keeping what it has,
// else 0.
int32_t bz_DynForm_FaceListHit(const bzBox *box, const bzM34 *matrix, bzDynFaceList *destination,
                               const bzDynFaceList *source)
{
    if (!destination || !source)
        return 0;
    destination->count = 0;
    bz_DynForm_SetQueryBounds(box, matrix);
    bzBox worldBox;
    bz_Box_TransformInto(bzgDynQueryBox, bzgDynQueryMatrix, &worldBox);
    bz_M34_TransformPoint(bzgDynQueryMatrix, &bzgDynQueryCentre);
    for (int32_t i = 0; i < source->count; i++)
    {
        bzDynFaceHit *entry = bz_DynFaceList_Entry(source, i);
        if (!FaceTouchesQuery(*entry, worldBox))
            continue;
        if (destination->count >= destination->capacity && MakeRoomInFaceList(destination) != 0)
            return 1;
        if (destination->compact)
            static_cast<bzDynFaceHit **>(destination->entries)[destination->count++] = entry;
        else
            static_cast<bzDynFaceHit *>(destination->entries)[destination->count++] = *entry;
    }
    return 0;
}

// 1 as soon as one entry touches the box; the query globals stay set to this box afterwards.
int32_t bz_DynFaceList_IntersectBox(const bzDynFaceList *list, const bzBox *box,
                                    const bzM34 *matrix)
{
    if (!list || !box)
        return 0;
    bz_DynForm_SetQueryBounds(box, matrix);
    bzBox worldBox;
    bz_Box_TransformInto(bzgDynQueryBox, bzgDynQueryMatrix, &worldBox);
    bz_M34_TransformPoint(bzgDynQueryMatrix, &bzgDynQueryCentre);
    for (int32_t i = 0; i < list->count; i++)
        if (FaceTouchesQuery(*bz_DynFaceList_Entry(list, i), worldBox))
            return 1;
    return 0;
}

int32_t bz_DynFaceList_IntersectAlignedBox(const bzDynFaceList *list, const bzBox *box)
{
    return bz_DynFaceList_IntersectBox(list, box, nullptr);
}

int32_t bz_DynCollisionCache_RefilterNarrow(const bzBox *box, const bzM34 *matrix,
                                            bzDynCollisionCache *cache)
{
    if (!cache)
        return 0;
    // A cache without a narrow list gets 0 from the null check in bz_DynForm_FaceListHit.
    return bz_DynForm_FaceListHit(box, matrix, cache->narrowList, cache->gatherList);
}

// Fills list with the vertices, inside the box, of model lumps in the tree under root, walking
// from the identity. The list is cleared first; returns 1 when any vertex was found.
int32_t bz_DynForm_CollectVertices(const bzBox *box, const bzM34 *matrix, bzLump *root,
                                   bzDynVertexList *list, uint32_t lumpMask, uint32_t lumpValue)
{
    if (!list)
        return 0;
    bz_DynForm_SetQueryBounds(box, matrix);
    list->count = 0;
    const WalkMark walking;
    if (root)
        CollectLumpVertices(root, list, *bz_M34_Identity(), lumpMask, lumpValue);
    return list->count > 0 ? 1 : 0;
}
