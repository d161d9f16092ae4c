// The dynamics core's operations on a body's form and octree entry, and its sweeps against the
// world's faces.
#include "dynamics/objects/DynCore.h"

#include "collision/FaceList.h"
#include "collision/FaceQueries.h"
#include "collision/Form.h"
#include "collision/FormQuery.h"
#include "collision/Shape.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/Octree.h"

#include <cmath>

namespace
{
// Faces gathered for one sweep or segment; more answer "crowded".
constexpr int32_t kMostFaces = 512;
// A form sweep is sampled at this many placements, then the first touch is narrowed by halving.
constexpr int32_t kSweepSamples = 16;
constexpr int32_t kHalvings = 10;
// How far a form with a new shape must stay from the world's faces for the shape to be kept: the
// margin the face test with margin is always asked with here, so that a shape is not taken on
// that would start out touching (or all but touching) a face.
constexpr float kShapeClearance = 0.01f;

bzForm *FormOf(bzLump *lump)
{
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    return body ? body->form : nullptr;
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bzV3 Centre(const bzBox &b)
{
    return bzV3{
        {{0.5f * (b.min.x + b.max.x), 0.5f * (b.min.y + b.max.y), 0.5f * (b.min.z + b.max.z)}}};
}

bzBox Around(const bzV3 &a, const bzV3 &b)
{
    bzBox box;
    box.min = bzV3{{{std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}}};
    box.max = bzV3{{{std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}}};
    return box;
}

// The faces of the tree reaching into the world box: the gather's code (0, 140, 141 or 71).
int32_t Gather(bzLump *root, const bzBox *box, bzDynFaceList *list)
{
    list->count = 0;
    return bz_DynForm_IntersectLumpTree(box, nullptr, BZ_DYN_TOUCHER_REPORT, root, list, 0, 0, 0,
                                        0);
}

bool Crowded(int32_t code)
{
    return code == 140 || code == 141;
}

// The placement of the body moved by fraction f of the motion.
bzM34 Moved(const bzM34 &start, const bzV3 &motion, float f)
{
    bzM34 m = start;
    m.row[3].x += motion.x * f;
    m.row[3].y += motion.y * f;
    m.row[3].z += motion.z * f;
    return m;
}

// The first face of the list that the form meets at the placement (each face as a list of one,
// so that every shape kind is tested as the whole list is).
const bzDynFaceHit *TouchedFace(const bzForm *form, const bzDynFaceList *list, const bzM34 *at)
{
    for (int32_t i = 0; i < list->count; ++i)
    {
        bzDynFaceHit *face = bz_DynFaceList_Entry(list, i);
        bzDynFaceList one{};
        one.capacity = one.count = 1;
        one.entries = face;
        if (bz_DynFaceList_IntersectForm(form, &one, at))
            return face;
    }
    return nullptr;
}

// The form swept by the motion against the list: the fraction of its first touch, or -1.
float FirstTouch(const bzForm *form, const bzDynFaceList *list, const bzM34 &start,
                 const bzV3 &motion)
{
    float before = 0.0f;
    for (int32_t k = 0; k <= kSweepSamples; ++k)
    {
        const float f = static_cast<float>(k) / kSweepSamples;
        const bzM34 at = Moved(start, motion, f);
        if (!bz_DynFaceList_IntersectForm(form, list, &at))
        {
            before = f;
            continue;
        }
        if (k == 0)
            return 0.0f;
        float after = f;
        for (int32_t h = 0; h < kHalvings; ++h)
        {
            const float mid = 0.5f * (before + after);
            const bzM34 m = Moved(start, motion, mid);
            (bz_DynFaceList_IntersectForm(form, list, &m) ? after : before) = mid;
        }
        return after;
    }
    return -1.0f;
}

void CopyFace(bzDynFaceHit *out, bzLump *lump, uint32_t face, bzMaterial *material,
              const bzPlane &plane, const bzV3 *vertices)
{
    out->lump = lump;
    out->faceIndex = static_cast<int32_t>(face);
    out->flags = 0;
    out->material = material;
    out->plane = plane;
    for (int k = 0; k < 3; ++k)
        out->vertices[k] = vertices[k];
}

// Rays from the centre along the motion into the tree: one-sided faces, then two-sided.
int32_t CastRays(bzLump *root, const bzV3 &centre, const bzV3 &motion, bzDynFaceHit *contact,
                 bzV3 *point, float *fraction)
{
    const bzRay ray{centre, motion, 0};
    const bzRayOptions twoSided{BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED, 0, 0, 0, 0, 0, 0};
    const bzRayOptions *options[] = {nullptr, &twoSided};
    for (const bzRayOptions *o : options)
    {
        float t = BZ_SEGMENT_LIMIT;
        bzLumpRayHit hit{};
        if (!bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, o) || !(t <= 1.0f))
            continue;
        if (contact)
            CopyFace(contact, hit.lump, hit.face, hit.material, hit.plane, hit.vertices);
        if (point)
            *point =
                bzV3{{{centre.x + motion.x * t, centre.y + motion.y * t, centre.z + motion.z * t}}};
        if (fraction)
            *fraction = t;
        return 1;
    }
    return 0;
}
} // namespace

int32_t bz_Dynamics_SegmentAgainstTree(bzLump *root, const bzV3 *start, const bzV3 *delta, float *t,
                                       bzLump **lump)
{
    if (!root || !start || !delta || !Finite(*start) || !Finite(*delta))
        return BZ_DYN_WORLD_CLEAR;
    const bzV3 end{{{start->x + delta->x, start->y + delta->y, start->z + delta->z}}};
    const bzBox box = Around(*start, end);
    bzDynFaceList *list = bz_DynFaceList_Create(kMostFaces);
    if (!list)
        return BZ_DYN_WORLD_CROWDED;
    int32_t answer = BZ_DYN_WORLD_CLEAR;
    const int32_t code = Gather(root, &box, list);
    if (Crowded(code))
        answer = BZ_DYN_WORLD_CROWDED;
    else if (code == 0 && list->count > 0)
    {
        const bzRay ray{*start, *delta, 0};
        float best = BZ_SEGMENT_LIMIT;
        const bzDynFaceHit *face = nullptr;
        if (bz_DynForm_TestFaces(list, &ray, &best, nullptr, &face, nullptr, nullptr) &&
            best <= BZ_SEGMENT_LIMIT)
        {
            answer = BZ_DYN_WORLD_HIT;
            if (t)
                *t = std::fmin(std::fmax(best, 0.0f), 1.0f);
            if (lump)
                *lump = face ? face->lump : nullptr;
        }
    }
    bz_DynFaceList_Free(list);
    return answer;
}

int32_t bz_DynObject_RemoveShapeFromForm(bzLump *lump, bzShape *shape)
{
    bzForm *form = FormOf(lump);
    if (!form || !shape)
        return 0;
    for (bzShape **link = &form->firstShape; *link; link = &(*link)->next)
        if (*link == shape)
        {
            *link = shape->next;
            shape->next = nullptr;
            bz_Form_CalcBounds(form, 1);
            return 1;
        }
    return 0;
}

int32_t bz_DynObject_TryAddShapeToForm(bzLump *lump, bzShape *shape, bzLump *root)
{
    bzForm *form = FormOf(lump);
    if (!form || !shape || shape->next)
        return 0;
    bzShape **tail = &form->firstShape;
    for (; *tail; tail = &(*tail)->next)
        if (*tail == shape)
            return 0;
    *tail = shape;
    bz_Form_CalcBounds(form, 1);
    BZDObject *body = bz_Mech_Body(lump);
    bool meets = false;
    if (root)
    {
        bzDynFaceList *list = bz_DynFaceList_Create(kMostFaces);
        bzBox world{};
        bz_Box_TransformInto(&form->bounds, &body->startTransform, &world);
        const bzV3 grow{{{kShapeClearance, kShapeClearance, kShapeClearance}}};
        bz_V3_SubInto(&world.min, &grow, &world.min);
        bz_V3_AddInto(&world.max, &grow, &world.max);
        const int32_t code = list ? Gather(root, &world, list) : 140;
        // Faces that cannot all be gathered count as meeting them: the shape is not risked.
        meets = code != 0 || bz_DynFaceList_IntersectFormWithMargin(
                                 form, list, &body->startTransform, kShapeClearance);
        if (list)
            bz_DynFaceList_Free(list);
    }
    if (meets)
    {
        bz_DynObject_RemoveShapeFromForm(lump, shape);
        return 0;
    }
    body->mechanicsFlags |= BZ_MECH_RESHAPED;
    return 1;
}

namespace
{
// The lump's entry in an octree. Adding a lump as an octree object clears its octree flag (the
// flag marks a lump whose field holds a whole tree), so the entry is told by its kind alone.
bzOctreeObject *OctreeObjectOf(bzLump *lump)
{
    if (!lump || !lump->octree)
        return nullptr;
    return lump->octree->kind == BZ_OCTREE_KIND_OBJECT ? lump->octree : nullptr;
}
} // namespace

void bz_DynObject_RemoveFromOctree(bzLump *lump)
{
    if (bzOctreeObject *object = OctreeObjectOf(lump))
        bzOctree_RemoveObject(object);
}

void bz_DynObject_PlaceInOctree(bzLump *lump)
{
    if (bzOctreeObject *object = OctreeObjectOf(lump))
        bzOctree_UpdateObject(object);
}

int32_t bz_Dynamics_SettleAgainstWorld(bzLump *lump, bzLump *root, float time,
                                       bzDynFaceHit *contact, bzV3 *point, float *fraction)
{
    bzForm *form = FormOf(lump);
    if (!form || !root || !(time > 0.0f) || !std::isfinite(time))
        return 0;
    const BZDObject *body = bz_Mech_Body(lump);
    const bzV3 motion{{{body->linearVelocity.x * time, body->linearVelocity.y * time,
                        body->linearVelocity.z * time}}};
    if (!Finite(motion) || bz_V3_IsZero(&motion))
        return 0;
    const bzM34 start = body->startTransform;
    const bzM34 end = Moved(start, motion, 1.0f);
    bzBox from{}, to{};
    bz_Box_TransformInto(&form->bounds, &start, &from);
    bz_Box_TransformInto(&form->bounds, &end, &to);
    const bzBox swept = Around(from.min, to.min);
    const bzBox upper = Around(from.max, to.max);
    const bzBox box{swept.min, upper.max};
    const bzV3 mid = Centre(form->bounds);
    bzV3 centre;
    bz_M34_TransformPointInto(&start, &centre, &mid);
    bzDynFaceList *list = bz_DynFaceList_Create(kMostFaces);
    const int32_t code = list ? Gather(root, &box, list) : 140;
    int32_t found = 0;
    if (code == 0)
    {
        const float f = list->count > 0 ? FirstTouch(form, list, start, motion) : -1.0f;
        const bzM34 at = Moved(start, motion, f);
        const bzDynFaceHit *face = f >= 0.0f ? TouchedFace(form, list, &at) : nullptr;
        if (face)
        {
            found = 1;
            if (contact)
                *contact = *face;
            if (point)
            {
                // The placed form's centre dropped onto the face's plane.
                bzV3 c;
                bz_M34_TransformPointInto(&at, &c, &mid);
                const float s = bz_V3_Dot(&face->plane.n, &c) - face->plane.d;
                *point = bzV3{{{c.x - face->plane.n.x * s, c.y - face->plane.n.y * s,
                                c.z - face->plane.n.z * s}}};
            }
            if (fraction)
                *fraction = f;
        }
    }
    if (list)
        bz_DynFaceList_Free(list);
    if (found)
        return 1;
    return CastRays(root, centre, motion, contact, point, fraction);
}
