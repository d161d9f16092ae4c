/*
 * Creates, prepares, measures and copies collision shapes and the forms that chain them through
 * their next links. bz_Form_Alloc and bz_Form_Create allocate zero-filled records sized by
 * ShapeSizeOfKind, giving polyhedral and box kinds their vertex, edge and face arrays as child
 * blocks of the shape. The caller fills the defining fields, then bz_Shape_Prepare derives
 * corners, hulls and bounds, and bz_Form_CalcBounds walks the chain to gather the form's bounds,
 * flags and scratch size. Volumes and clones read that prepared data. The one shared state is the
 * table of model builders that bz_Form_CreateOfKind dispatches through.
 */
#include "collision/Form.h"

#include "collision/ShapeGeometry.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"

#include <cstring>

#define REPORT(caption, ...)                                                                       \
    do                                                                                             \
    {                                                                                              \
        BZ_SET_ORIGIN();                                                                           \
        bz_ReportError(caption, __VA_ARGS__);                                                      \
    } while (0)

namespace
{
// Largest finite float; bz_Form_CalcBounds starts a form's bounds inverted with it, so the first
// union takes the shape's box whole.
constexpr float kFloatMax = 3.4028235e38f;
constexpr float kFourThirdsPi = 4.1887903f;
constexpr float kPi = 3.1415927f;
// Rounding given to every new RoundedPolyhedron by MakeHullArrays, until the caller sets its own.
constexpr float kDefaultRoundingRadius = 0.1f;
// Scratch of the world collision per transformed vertex and face, and for the round kinds.
constexpr uint32_t kWorkPerVertex = 28;
constexpr uint32_t kWorkPerFace = 32;
constexpr uint32_t kBoxWork = 416;
constexpr uint32_t kSphereWork = 28;
constexpr uint32_t kTicTacWork = 56;
// Model percentages of the polyhedra kinds 1 to 5 of bz_Form_CreateOfKind.
const float kPolyhedraPercent[5] = {1.0f, 25.0f, 50.0f, 75.0f, 100.0f};

// All entries start null, so bz_Form_CreateOfKind gives null until builders are installed.
bzFormModelBuilders gModelBuilders = {};

void *AllocChild(void *owner, size_t bytes)
{
    // The size is bounded before it is narrowed to 32 bits, and a zero request gives no block
    // rather than an empty one.
    if (bytes == 0 || bytes > BZ_MEM_MAX_BLOCK)
        return nullptr;
    // With BZ_MEM_PARENT the block hangs off the owner, so releasing the owner releases it too;
    // the error paths below rely on this to drop arrays by freeing only the shape.
    if (owner)
        return bz_MemAlloc(static_cast<uint32_t>(bytes), BZ_MEM_CLEAR | BZ_MEM_PARENT, owner);
    return bz_MemAlloc(static_cast<uint32_t>(bytes), BZ_MEM_CLEAR);
}

bool IsHullKind(bzShapeKind kind)
{
    return kind == BZ_SHAPE_POLYHEDRON || kind == BZ_SHAPE_WIRE_FRAME || kind == BZ_SHAPE_POLYGON ||
           kind == BZ_SHAPE_ROUNDED_POLYHEDRON;
}

bool IsBoxKind(bzShapeKind kind)
{
    return kind == BZ_SHAPE_ALIGNED_CUBOID || kind == BZ_SHAPE_CUBOID ||
           kind == BZ_SHAPE_CRUSHABLE_CUBOID;
}

// The counts of a polyhedral kind from the parameter block (null: none), the zero ones given
// their defaults; false, reported, when they pass the limits.
bool HullCounts(bzShapeKind kind, const uint32_t *params, int32_t *vOut, int32_t *eOut,
                int32_t *fOut)
{
    // Only the low 16 bits of each word count: a vertex word of 0x00010005 gives 5 vertices.
    const int32_t v = params ? static_cast<int32_t>(params[0] & 0xFFFF) : 0;
    int32_t e = params ? static_cast<int32_t>(params[1] & 0xFFFF) : 0;
    int32_t f = params ? static_cast<int32_t>(params[2] & 0xFFFF) : 0;
    if (v > BZ_SHAPE_MAX_VERTICES)
    {
        REPORT("bz_Form_Create", "Shape of %d vertices: at most %d", v, BZ_SHAPE_MAX_VERTICES);
        return false;
    }
    if (e == 0)
        e = v == 2 ? 1 : MaxEdgesForVertices(v); // two points make a segment of one edge
    if (f == 0)
        f = MaxFacesForVertices(v);
    // A WireFrame keeps its edges as given, so it is held to the edge count; the other kinds only
    // reserve room for the hull that bz_Hull_Build will make.
    const int32_t edgeLimit =
        kind == BZ_SHAPE_WIRE_FRAME ? BZ_SHAPE_MAX_EDGES : BZ_SHAPE_MAX_EDGE_ROOM;
    if (e > edgeLimit)
    {
        REPORT("bz_Form_Create", "Shape of %d edges: at most %d", e, edgeLimit);
        return false;
    }
    if (f > BZ_SHAPE_MAX_FACES)
    {
        REPORT("bz_Form_Create", "Shape of %d faces: at most %d", f, BZ_SHAPE_MAX_FACES);
        return false;
    }
    *vOut = v;
    *eOut = e;
    *fOut = f;
    return true;
}

// True, reported, when bz_Form_Create makes no shape of the request for a reason other than
// memory: an unknown kind, or polyhedral counts past the limits.
bool ShapeRefused(bzShapeKind kind, const uint32_t *params)
{
    // ShapeSizeOfKind reports an unknown kind itself; HullCounts reports polyhedral counts past
    // the limits, and runs only for the hull kinds.
    if (ShapeSizeOfKind(kind) == 0)
        return true;
    int32_t v, e, f;
    return IsHullKind(kind) && !HullCounts(kind, params, &v, &e, &f);
}

// Gives a polyhedral shape its arrays of the counts HullCounts gave; false when memory runs out.
bool MakeHullArrays(bzShape *shape, int32_t v, int32_t e, int32_t f)
{
    bzHull *hull = bz_Shape_Hull(shape);
    // Each array is a child of the shape, so on a false return the caller's bz_MemFree of the
    // shape also drops the arrays made so far.
    if (v > 0 && !(hull->vertices = static_cast<bzV3 *>(
                       AllocChild(shape, sizeof(bzV3) * static_cast<size_t>(v)))))
        return false;
    if (e > 0 && !(hull->edges = static_cast<bzHullEdge *>(
                       AllocChild(shape, sizeof(bzHullEdge) * static_cast<size_t>(e)))))
        return false;
    if (f > 0 && !(hull->planes = static_cast<bzPlane *>(
                       AllocChild(shape, sizeof(bzPlane) * static_cast<size_t>(f)))))
        return false;
    if (shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON)
    {
        bzPolyhedronShape *poly = bz_Shape_AsPolyhedron(shape);
        // The rounded kind needs one scratch word per edge, which PrepareHull hands to
        // bz_Hull_Build.
        if (e > 0 && !(poly->hullWork = static_cast<uint32_t *>(
                           AllocChild(shape, sizeof(uint32_t) * static_cast<size_t>(e)))))
            return false;
        poly->roundingRadius = kDefaultRoundingRadius;
    }
    // Counts and rooms are set only once every allocation has succeeded, so a shape is never left
    // claiming arrays it lacks.
    hull->vertexCount = hull->vertexRoom = static_cast<int16_t>(v);
    hull->edgeCount = hull->edgeRoom = static_cast<int16_t>(e);
    hull->faceCount = hull->faceRoom = static_cast<int16_t>(f);
    return true;
}

// The hull of a Polyhedron, Polygon or RoundedPolyhedron and what follows from it.
int32_t PrepareHull(bzShape *shape)
{
    bzPolyhedronShape *poly = bz_Shape_AsPolyhedron(shape);
    bzHull *hull = &poly->hull;
    const bool rounded = shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON;
    // Only the rounded kind passes its scratch; the other polyhedral kinds build with none.
    const int32_t result = bz_Hull_Build(hull, rounded ? poly->hullWork : nullptr, nullptr);
    bool ok = result == BZ_HULL_SOLID || result == BZ_HULL_FLAT;
    // A hull may come out with more vertices, edges or faces than the pair tests take, even when
    // the requested counts fitted.
    if (ok && (hull->vertexCount > BZ_SHAPE_MAX_VERTICES || hull->edgeCount > BZ_SHAPE_MAX_EDGES ||
               hull->faceCount > BZ_SHAPE_MAX_FACES))
    {
        REPORT("bz_Form_Create", "Hull of %d vertices, %d edges and %d faces: at most %d, %d, %d",
               hull->vertexCount, hull->edgeCount, hull->faceCount, BZ_SHAPE_MAX_VERTICES,
               BZ_SHAPE_MAX_EDGES, BZ_SHAPE_MAX_FACES);
        ok = false;
    }
    if (!ok)
    {
        // The vertices are kept but the edges and faces are emptied, so later tests see no hull;
        // the bounds are left as they were.
        hull->edgeCount = 0;
        hull->faceCount = 0;
        bzgLastError = BZ_ERROR_INVALID_CONVEX_HULL;
        return BZ_ERROR_INVALID_CONVEX_HULL;
    }
    // A Polyhedron or Polygon takes its kind from what the vertices turned out to be: a requested
    // Polygon whose points are not flat becomes a Polyhedron. A rounded one keeps its kind either
    // way.
    if (!rounded)
        shape->kind = result == BZ_HULL_SOLID ? BZ_SHAPE_POLYHEDRON : BZ_SHAPE_POLYGON;
    PointsBox(hull->vertices, hull->vertexCount, &poly->bounds);
    PolyhedronOrientedBox(shape, rounded ? poly->roundingRadius : 0.0f);
    // The tight point box feeds the oriented box first; only then are the bounds replaced by the
    // box grown by the rounding radius.
    if (rounded)
        PointsBoxGrown(hull->vertices, hull->vertexCount, poly->roundingRadius, &poly->bounds);
    return 0;
}

void BoxCorners(const bzBox *box, bzHull *hull)
{
    // Writes no more corners than the hull holds, so a hull with fewer than 8 vertices is never
    // overrun.
    for (int32_t i = 0; i < 8 && i < hull->vertexCount; i++)
        bz_Box_Corner(box, i, &hull->vertices[i]);
}

bool CopyArray(void *dest, const void *src, size_t bytes)
{
    // An empty copy succeeds even with null arrays, which is what lets shapes without faces be
    // cloned.
    if (bytes == 0)
        return true;
    if (!dest || !src)
        return false;
    std::memcpy(dest, src, bytes);
    return true;
}
} // namespace

// The records' own sizes as this build lays them out, not fixed byte counts: the records hold
// pointers (the chain link, the hull's arrays) that take eight bytes here and shift and pad the
// fields behind them, so the counts of a layout with four-byte pointers fall short of the same
// fields (a polyhedral record takes 168 bytes here against 140 in such a layout) and the
// shape would be written past its block. Shapes are copied by these sizes too, so each must cover
// its whole record.
uint32_t ShapeSizeOfKind(bzShapeKind kind)
{
    switch (kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    case BZ_SHAPE_WIRE_FRAME: return sizeof(bzPolyShape);
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON: return sizeof(bzPolyhedronShape);
    case BZ_SHAPE_SPHERE: return sizeof(bzSphereShape);
    case BZ_SHAPE_TIC_TAC: return sizeof(bzTicTacShape);
    case BZ_SHAPE_CUBOID: return sizeof(bzCuboidShape);
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
    case BZ_SHAPE_HALF_SPACE: return sizeof(bzHalfSpaceShape);
    case BZ_SHAPE_CRUSHABLE_CUBOID: return sizeof(bzCrushableCuboidShape);
    default: REPORT("bz_Form_Create", "Unknown shape"); return 0;
    }
}

// A request is checked in full before anything is allocated, so a refused one costs no memory and
// reports once.
bzShape *bz_Form_Create(void *owner, bzShapeKind kind, const uint32_t *params)
{
    if (ShapeRefused(kind, params))
        return nullptr;
    const uint32_t size = ShapeSizeOfKind(kind);
    auto *shape = static_cast<bzShape *>(AllocChild(owner, size));
    if (!shape)
        return nullptr;
    shape->kind = kind;
    bool ok = true;
    if (IsBoxKind(kind))
    {
        bzHull *hull = bz_Shape_Hull(shape);
        // Box kinds get 8 corners and borrow the shared cuboid edges; they get no planes, and any
        // counts in the parameter block are ignored.
        hull->vertices = static_cast<bzV3 *>(AllocChild(shape, 8 * sizeof(bzV3)));
        // The shared table is only ever read: box kinds never build a hull.
        hull->edges = const_cast<bzHullEdge *>(CuboidEdges);
        hull->vertexCount = hull->vertexRoom = 8;
        hull->edgeCount = hull->edgeRoom = BZ_CUBOID_EDGE_COUNT;
        ok = hull->vertices != nullptr;
    }
    else if (IsHullKind(kind))
    {
        int32_t v = 0, e = 0, f = 0;
        HullCounts(kind, params, &v, &e, &f); // accepted above
        ok = MakeHullArrays(shape, v, e, f);
    }
    if (!ok)
    {
        // Frees the shape together with any child arrays already made for it.
        bz_MemFree(shape);
        return nullptr;
    }
    return shape;
}

bzShape *bz_Shape_Create(void *owner, bzShapeKind kind, uint32_t vertexCount, uint32_t edgeCount,
                         uint32_t faceCount)
{
    const uint32_t params[3] = {vertexCount, edgeCount, faceCount};
    return bz_Form_Create(owner, kind, params);
}

bzShape *bz_Shape_CreateAlignedHalfSpace(void *owner, uint32_t direction, float distance)
{
    // The direction is checked before allocating, so a bad one creates no shape.
    if (direction >= BZ_DIRECTION_COUNT)
    {
        REPORT("bz_Form_Create", "Unknown half-space direction %u", direction);
        return nullptr;
    }
    bzShape *shape = bz_Form_Create(owner, BZ_SHAPE_ALIGNED_HALF_SPACE, nullptr);
    if (!shape)
        return nullptr;
    bzHalfSpaceShape *h = bz_Shape_AsHalfSpace(shape);
    h->direction = direction;
    h->distance = distance;
    return shape;
}

bzForm *bz_Form_Alloc(void *owner, bzShapeKind kind, uint32_t vertexCount, uint32_t edgeCount,
                      uint32_t faceCount)
{
    auto *form = static_cast<bzForm *>(AllocChild(owner, sizeof(bzForm)));
    if (!form)
        return nullptr;
    if (kind != BZ_SHAPE_NULL)
    {
        // A shape that bz_Form_Create refuses (an unknown kind, counts past the limits) is
        // reported and is no shape: the form keeps no first shape, as one of kind 0. Only
        // running out of memory gives no form, rather than one short of the shape it was
        // asked for though nothing was wrong with the request.
        const uint32_t params[3] = {vertexCount, edgeCount, faceCount};
        if (ShapeRefused(kind, params))
            return form;
        // The shape is a child of the form, so freeing the form releases it.
        form->firstShape = bz_Form_Create(form, kind, params);
        if (!form->firstShape)
        {
            bz_MemFree(form);
            return nullptr;
        }
    }
    return form;
}

void bz_Form_Free(bzForm *form)
{
    bz_MemFree(form);
}

void bz_Shape_Free(bzShape *shape)
{
    bz_MemFree(shape);
}

int32_t bz_Shape_Prepare(bzShape *shape)
{
    BZ_ASSERT(shape);
    if (!shape)
        return 0;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    {
        // An AlignedCuboid's bounds are its defining field; the corners are derived from them.
        auto *box = static_cast<bzPolyShape *>(shape);
        BoxCorners(&box->bounds, &box->hull);
        return 0;
    }
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON: return PrepareHull(shape);
    case BZ_SHAPE_WIRE_FRAME:
    {
        auto *wire = static_cast<bzPolyShape *>(shape);
        // A WireFrame builds no hull: its edges are its own, and only its bounds are derived.
        if (wire->hull.vertexCount > 0)
            PointsBox(wire->hull.vertices, wire->hull.vertexCount, &wire->bounds);
        return 0;
    }
    case BZ_SHAPE_SPHERE:
    {
        bzSphereShape *s = bz_Shape_AsSphere(shape);
        // The squared radius is cached for the pair tests.
        s->radiusSquared = s->radius * s->radius;
        PointsBoxGrown(&s->centre, 1, s->radius, &s->bounds);
        return 0;
    }
    case BZ_SHAPE_TIC_TAC:
    {
        bzTicTacShape *t = bz_Shape_AsTicTac(shape);
        const bzV3 ends[2] = {t->segmentStart, t->segmentEnd};
        PointsBoxGrown(ends, 2, t->radius, &t->bounds);
        return 0;
    }
    case BZ_SHAPE_CUBOID:
    {
        bzCuboidShape *c = bz_Shape_AsCuboid(shape);
        const bzBox local = {c->localMin, c->localMax};
        // The world bounds enclose the local box carried by the placement, and each corner goes
        // through the same placement.
        bz_Box_TransformInto(&local, &c->placement, &c->bounds);
        for (int32_t i = 0; i < 8 && i < c->hull.vertexCount; i++)
        {
            bzV3 corner;
            bz_Box_Corner(&local, i, &corner);
            bz_M34_TransformPointInto(&c->placement, &c->hull.vertices[i], &corner);
        }
        return 0;
    }
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
        // The direction is checked again here because it may have been written after creation.
        if (bz_Shape_AsHalfSpace(shape)->direction >= BZ_DIRECTION_COUNT)
        {
            REPORT("bz_Form_Create", "Unknown half-space direction %u",
                   bz_Shape_AsHalfSpace(shape)->direction);
            bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
            return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        }
        return 0;
    case BZ_SHAPE_HALF_SPACE:
    case BZ_SHAPE_CRUSHABLE_CUBOID: return 0;
    // An unknown kind is reported but still returns 0, unlike a failed hull.
    default: REPORT("bz_Form_Create", "Unknown shape"); return 0;
    }
}

uint32_t bz_Shape_WorkSize(const bzShape *shape)
{
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    case BZ_SHAPE_CRUSHABLE_CUBOID: return kBoxWork;
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        // Negative counts are clamped to 0, so a failed hull needs no scratch for faces. A
        // prepared box hull of 8 vertices and 6 faces needs 28·8 + 32·6 = 416 bytes.
        const int32_t v = hull->vertexCount > 0 ? hull->vertexCount : 0;
        const int32_t f = hull->faceCount > 0 ? hull->faceCount : 0;
        return kWorkPerVertex * static_cast<uint32_t>(v) + kWorkPerFace * static_cast<uint32_t>(f);
    }
    case BZ_SHAPE_SPHERE: return kSphereWork;
    case BZ_SHAPE_TIC_TAC: return kTicTacWork;
    default: return 0;
    }
}

int32_t bz_Form_CalcBounds(bzForm *form, int32_t prepare)
{
    BZ_ASSERT(form);
    if (!form)
        return 0;
    // Flags are rebuilt from scratch each call, so a shape removed from the chain no longer marks
    // the form.
    form->flags = 0;
    if (!form->firstShape)
    {
        // A form without shapes gets zero bounds rather than the inverted start below.
        form->bounds = bzBox{};
        return 0;
    }
    form->bounds = {{{{kFloatMax, kFloatMax, kFloatMax}}},
                    {{{-kFloatMax, -kFloatMax, -kFloatMax}}}};
    uint32_t work = 0;
    for (bzShape *s = form->firstShape; s; s = s->next)
    {
        if (prepare)
            bz_Shape_Prepare(s);
        // Half-spaces add no bounds: they only mark the form unbounded, so a form of half-spaces
        // alone keeps the inverted bounds.
        if (s->kind == BZ_SHAPE_HALF_SPACE || s->kind == BZ_SHAPE_ALIGNED_HALF_SPACE)
            form->flags |= BZ_FORM_UNBOUNDED;
        else if (const bzBox *b = bz_Shape_Bounds(s))
            bz_Box_UnionInto(&form->bounds, b, &form->bounds);
        if (s->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
            form->flags |= BZ_FORM_CRUSHABLE;
        // The form needs as much scratch as its largest shape, not the sum, so the largest need is
        // kept.
        const uint32_t need = bz_Shape_WorkSize(s);
        if (need > work)
            work = need;
    }
    // workSize is 16 bits wide, so larger needs are clamped to 65535.
    form->workSize = static_cast<uint16_t>(work > 65535 ? 65535 : work);
    return 0;
}

int32_t bz_Form_RecalcBounds(bzForm *form)
{
    return bz_Form_CalcBounds(form, 0);
}

int32_t bz_Form_PrepareShapes(bzForm *form)
{
    return bz_Form_CalcBounds(form, 1);
}

// One cylinder over the segment: the capsule's true volume, so that masses from densities
// agree with those of the other kinds, whose volumes are exact as well.
float bz_TicTac_Volume(float radius, float length)
{
    const float r2 = radius * radius;
    // Sphere plus cylinder: radius 1 and length 2 give 4.18879 + 3.14159·2 ≈ 10.472.
    return kFourThirdsPi * r2 * radius + kPi * r2 * length;
}

float bz_Shape_Volume(const bzShape *shape)
{
    BZ_ASSERT(shape);
    if (!shape)
        return 0.0f;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    // These kinds measure their bounds; a Cuboid measures its local box, whatever its placement.
    case BZ_SHAPE_CRUSHABLE_CUBOID: return BoxVolume(bz_Shape_Bounds(shape));
    case BZ_SHAPE_CUBOID:
    {
        const auto *c = static_cast<const bzCuboidShape *>(shape);
        const bzBox local = {c->localMin, c->localMax};
        return BoxVolume(&local);
    }
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON: return PolyhedronVolume(shape);
    // A flat hull encloses no volume.
    case BZ_SHAPE_POLYGON: return 0.0f;
    case BZ_SHAPE_SPHERE:
    {
        const float r = static_cast<const bzSphereShape *>(shape)->radius;
        return kFourThirdsPi * r * r * r;
    }
    case BZ_SHAPE_TIC_TAC:
    {
        const auto *t = static_cast<const bzTicTacShape *>(shape);
        return bz_TicTac_Volume(t->radius, bz_V3_Distance(&t->segmentStart, &t->segmentEnd));
    }
    default: REPORT("Shape volume", "Unknown shape"); return 0.0f;
    }
}

float bz_Form_Volume(const bzForm *form)
{
    if (!form)
        return 0.0f;
    // Overlapping shapes are counted once each: two unit AlignedCuboids in the same place sum to
    // 2, and the bounds then cap the result at 1.
    float sum = 0.0f;
    for (const bzShape *s = form->firstShape; s; s = s->next)
        sum += bz_Shape_Volume(s);
    // The bounds cap the sum only when they measure a volume: a form of half-spaces alone keeps
    // its reset (inverted) bounds, and a form moved by a matrix that is not finite has bounds
    // that measure nothing; neither may give a negative or undefined volume.
    const float boundsVolume = BoxVolume(&form->bounds);
    const float volume = boundsVolume >= 0.0f && boundsVolume <= sum ? boundsVolume : sum;
    // A NaN fails both comparisons, so it gives 0 rather than an undefined volume.
    return volume >= 0.0f && volume <= kFloatMax ? volume : 0.0f;
}

bzShape *bz_Shape_Clone(void *owner, const bzShape *shape)
{
    BZ_ASSERT(shape);
    if (!shape)
        return nullptr;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        const bzHull *src = bz_Shape_Hull(shape);
        // The copy gets the source's rooms, so that preparing it again has the same space.
        bzShape *copy =
            bz_Shape_Create(owner, shape->kind, static_cast<uint32_t>(src->vertexRoom),
                            static_cast<uint32_t>(src->edgeRoom > 0 ? src->edgeRoom : 0),
                            static_cast<uint32_t>(src->faceRoom > 0 ? src->faceRoom : 0));
        if (!copy)
            return nullptr;
        bzHull *dst = bz_Shape_Hull(copy);
        // These kinds are not copied byte for byte, so the user word is carried over by hand.
        copy->userWord = shape->userWord;
        // An AlignedCuboid's edges are the shared table the copy already points at, so they are
        // neither checked nor copied.
        const bool sharedEdges = shape->kind == BZ_SHAPE_ALIGNED_CUBOID;
        const int32_t v = src->vertexCount > 0 ? src->vertexCount : 0;
        const int32_t e = src->edgeCount > 0 ? src->edgeCount : 0;
        const int32_t f = src->faceCount > 0 ? src->faceCount : 0;
        // The counts are checked against the copy's rooms before any copy, and a null array with a
        // nonzero count fails the copy; either way the half-made copy is freed.
        if (v > dst->vertexRoom || (!sharedEdges && e > dst->edgeRoom) || f > dst->faceRoom ||
            !CopyArray(dst->vertices, src->vertices, sizeof(bzV3) * static_cast<size_t>(v)) ||
            (!sharedEdges &&
             !CopyArray(dst->edges, src->edges, sizeof(bzHullEdge) * static_cast<size_t>(e))) ||
            !CopyArray(dst->planes, src->planes, sizeof(bzPlane) * static_cast<size_t>(f)))
        {
            bz_MemFree(copy);
            return nullptr;
        }
        dst->vertexCount = static_cast<int16_t>(v);
        dst->edgeCount = static_cast<int16_t>(e);
        dst->faceCount = static_cast<int16_t>(f);
        *bz_Shape_Bounds(copy) = *bz_Shape_Bounds(shape);
        // Without this the copy would keep the default rounding that MakeHullArrays gave it.
        if (shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON)
            bz_Shape_AsPolyhedron(copy)->roundingRadius =
                static_cast<const bzPolyhedronShape *>(shape)->roundingRadius;
        return copy;
    }
    case BZ_SHAPE_SPHERE:
    case BZ_SHAPE_TIC_TAC:
    {
        bzShape *copy = bz_Form_Create(owner, shape->kind, nullptr);
        if (!copy)
            return nullptr;
        // These records hold no arrays of their own, so a byte copy over the whole record size is
        // a full copy.
        std::memcpy((void *)copy, (const void *)shape, ShapeSizeOfKind(shape->kind));
        copy->next = nullptr; // the copy belongs to no chain yet
        return copy;
    }
    default: REPORT("Clone form", "Can't clone this form type yet"); return nullptr;
    }
}

bzForm *bz_Form_Clone(void *owner, const bzForm *form)
{
    if (!form)
        return nullptr;
    // Made empty; the shapes are cloned as children of the copy, so freeing the copy on failure
    // also drops the clones already made.
    bzForm *copy = bz_Form_Alloc(owner, BZ_SHAPE_NULL);
    if (!copy)
        return nullptr;
    // Flags, bounds and scratch size are taken from the source, not recomputed, since the shapes
    // are copied as prepared.
    copy->flags = form->flags;
    copy->substance = form->substance;
    copy->workSize = form->workSize;
    copy->bounds = form->bounds;
    // link always points at the slot for the next clone, which keeps the source's order without
    // walking the chain again.
    bzShape **link = &copy->firstShape;
    for (const bzShape *s = form->firstShape; s; s = s->next)
    {
        bzShape *c = bz_Shape_Clone(copy, s);
        if (!c)
        {
            bz_MemFree(copy);
            return nullptr;
        }
        *link = c;
        link = &c->next;
    }
    *link = nullptr;
    return copy;
}

void bz_Form_SetModelBuilders(const bzFormModelBuilders *builders)
{
    // A null argument clears every entry instead of leaving the old builders installed.
    gModelBuilders = builders ? *builders : bzFormModelBuilders{};
}

void bz_Form_GetModelBuilders(bzFormModelBuilders *out)
{
    if (out)
        *out = gModelBuilders;
}

bzForm *bz_Form_CreateOfKind(void *owner, const bzModel *model, int32_t kind)
{
    switch (kind)
    {
    case 0:
        return gModelBuilders.alignedCuboid ? gModelBuilders.alignedCuboid(owner, model) : nullptr;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return gModelBuilders.polyhedra
                   ? gModelBuilders.polyhedra(owner, model, kPolyhedraPercent[kind - 1])
                   : nullptr;
    case 6: return gModelBuilders.sphere ? gModelBuilders.sphere(owner, model) : nullptr;
    case 7: return gModelBuilders.ticTac ? gModelBuilders.ticTac(owner, model) : nullptr;
    default: return nullptr;
    }
}

void bz_Form_TransformShapes(bzForm *form, const bzM34 *m, int32_t ortho)
{
    BZ_ASSERT(form);
    if (!form)
        return;
    for (bzShape *s = form->firstShape; s; s = s->next)
        bz_Shape_Transform(s, m, ortho);
    // Flags, bounds and scratch size are gathered again from each shape as the transform left it;
    // no shape is prepared here.
    bz_Form_CalcBounds(form, 0);
}
