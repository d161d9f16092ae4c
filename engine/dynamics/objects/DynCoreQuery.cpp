// The dynamics core's queries: objects near a point over a lump tree or a list, and a segment
// against the live bodies' shape boxes.
#include "dynamics/objects/DynCore.h"

#include "collision/Shape.h"
#include "dynamics/mechanics/MechState.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/Octree.h"
#include "scene/OctreeQuery.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace
{
// Lump trees nest no deeper than this.
constexpr int32_t kMostDepth = 256;

// The running sphere query's arguments (the octree's callback reads them).
struct QueryState
{
    int32_t running;
    bzV3 centre;
    float radius;
    bzLump **tail;
    int32_t count;
};
QueryState gQuery;

bool Hits(const BZDObject *body, const bzV3 *centre, float radius)
{
    if (!body || !body->form)
        return false;
    bzV3 local, clamped;
    bz_M34_InverseTransformPointInto(&body->startTransform, &local, centre);
    return bz_Box_SphereOverlapRadius(&local, &body->form->bounds, &clamped, radius) != 0;
}

void Keep(bzLump *lump)
{
    lump->nearLink = nullptr;
    *gQuery.tail = lump;
    gQuery.tail = &lump->nearLink;
}

// The running query's sphere against one lump's body: 1 when it is kept.
int32_t TestLump(bzLump *lump)
{
    if (!Hits(bz_Mech_Body(lump), &gQuery.centre, gQuery.radius))
        return 0;
    Keep(lump);
    return 1;
}

void SearchOctree(bzLump *root)
{
    const bzV3 r{{{gQuery.radius, gQuery.radius, gQuery.radius}}};
    bzBox box;
    bz_V3_SubInto(&gQuery.centre, &r, &box.min);
    bz_V3_AddInto(&gQuery.centre, &r, &box.max);
    // The octree advances its query stamp (never to 0) so each object is visited once.
    int32_t found = 0;
    bzOctree_Query(nullptr, reinterpret_cast<bzOctree *>(root->octree), &box, nullptr, nullptr,
                   nullptr, bz_Dynamics_CountNodes, &found, 0, 0);
    gQuery.count += found;
}

void Walk(bzLump *lump, int32_t depth)
{
    for (; lump && depth < kMostDepth; lump = lump->next)
    {
        if ((lump->flags & BZ_LUMP_OCTREE) && lump->octree &&
            lump->octree->kind == BZ_OCTREE_KIND_TREE)
        {
            SearchOctree(lump);
            continue;
        }
        gQuery.count += TestLump(lump);
        Walk(lump->firstChild, depth + 1);
    }
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Usable(float radius)
{
    return radius >= 0.0f && std::isfinite(radius);
}

// The segment a + t (b - a), 0 <= t <= 1, against a box: the entry fraction, or a miss.
bool SegmentHitsBox(const bzV3 *a, const bzV3 *b, const bzBox *box, float *t)
{
    float lo = 0.0f, hi = 1.0f;
    const float *p = &a->x, *q = &b->x, *mn = &box->min.x, *mx = &box->max.x;
    for (int i = 0; i < 3; ++i)
    {
        const float d = q[i] - p[i];
        if (std::fabs(d) < FLT_MIN)
        {
            if (p[i] < mn[i] || p[i] > mx[i])
                return false;
            continue;
        }
        float t0 = (mn[i] - p[i]) / d, t1 = (mx[i] - p[i]) / d;
        if (t0 > t1)
            std::swap(t0, t1);
        lo = std::fmax(lo, t0);
        hi = std::fmin(hi, t1);
        if (lo > hi)
            return false;
    }
    *t = lo;
    return true;
}

struct RayState
{
    bzV3 start, end;
    uint32_t mask, value;
    bzDynRayFilter filter;
    void *user;
    bzLump *best;
    float fraction;
};

void RayTest(bzLump *lump, void *user)
{
    auto *ray = static_cast<RayState *>(user);
    const BZDObject *body = bz_Mech_Body(lump);
    if (!body || !body->form || (body->groupMask & ray->mask) != ray->value)
        return;
    if (ray->filter && !ray->filter(lump, ray->user))
        return;
    bzV3 a, b;
    bz_M34_InverseTransformPointInto(&body->startTransform, &a, &ray->start);
    bz_M34_InverseTransformPointInto(&body->startTransform, &b, &ray->end);
    for (const bzShape *s = body->form->firstShape; s; s = s->next)
    {
        const bzBox *box = bz_Shape_Bounds(s);
        float t = 0.0f;
        if (box && SegmentHitsBox(&a, &b, box, &t) && t < ray->fraction)
        {
            ray->fraction = t;
            ray->best = lump;
        }
    }
}
} // namespace

int32_t bz_Dynamics_SphereQueryTree(bzLump *root, const bzV3 *centre, float radius, bzLump **result)
{
    if (!root || !centre || !result || !Usable(radius) || gQuery.running)
        return 0;
    // Append after what the result already holds.
    bzLump **tail = result;
    for (int32_t guard = 0; *tail && guard < (1 << 20); ++guard)
        tail = &(*tail)->nearLink;
    gQuery = QueryState{1, *centre, radius, tail, 0};
    Walk(root, 0);
    const int32_t count = gQuery.count;
    gQuery = QueryState{};
    return count;
}

intptr_t bz_Dynamics_CountNodes(bzOctreeObject *node, void *accumulator)
{
    if (gQuery.running && node && node->lump && accumulator)
        *static_cast<int32_t *>(accumulator) += TestLump(node->lump);
    return 0;
}

int32_t bz_Dynamics_QueryNearPoint(bzLump *root, const bzV3 *point, float radius, bzLump **result)
{
    if (result)
        *result = nullptr;
    return bz_Dynamics_SphereQueryTree(root, point, radius, result);
}

int32_t bz_Dynamics_QueryRunning()
{
    return gQuery.running;
}

int32_t bz_Dynamics_FindObjectsNearPoint(bzLump *first, const bzV3 *point, float radius,
                                         bzLump **result)
{
    if (!result)
        return 0;
    *result = nullptr;
    if (!point || !Usable(radius))
        return 0;
    bzLump **tail = result;
    int32_t count = 0;
    int32_t guard = 0;
    for (bzLump *l = first; l && guard < (1 << 20); ++guard)
    {
        const BZDObject *body = bz_Mech_Body(l);
        if (!body)
            break;
        if (body->form)
        {
            // The world box of the form's box, then the box in the body's frame.
            bzBox world{};
            bz_Box_TransformInto(&body->form->bounds, &body->startTransform, &world);
            bzV3 clamped;
            if (bz_Box_SphereOverlapRadius(point, &world, &clamped, radius) &&
                Hits(body, point, radius))
            {
                l->nearLink = nullptr;
                *tail = l;
                tail = &l->nearLink;
                ++count;
            }
        }
        l = body->mech.nextElement;
    }
    return count;
}

int32_t bz_Dynamics_RayQuery(bzLump *root, const bzV3 *start, const bzV3 *end, uint32_t mask,
                             uint32_t value, bzDynRayFilter filter, void *user, bzLump **hitLump,
                             float *fraction)
{
    if (!start || !end || !Finite(*start) || !Finite(*end))
        return 0;
    RayState ray{*start, *end, mask, value, filter, user, nullptr, 2.0f};
    if (root)
    {
        const bzV3 delta{{{end->x - start->x, end->y - start->y, end->z - start->z}}};
        float t = 0.0f;
        bzLump *lump = nullptr;
        const int32_t world = bz_Dynamics_SegmentAgainstTree(root, start, &delta, &t, &lump);
        if (world == BZ_DYN_WORLD_CROWDED)
        {
            if (hitLump)
                *hitLump = nullptr;
            if (fraction)
                *fraction = 0.0f;
            return 1;
        }
        if (world == BZ_DYN_WORLD_HIT)
        {
            ray.fraction = t;
            ray.best = lump;
        }
    }
    if (bz_Mech_IsUp())
        bz_Mech_ForEachElement(RayTest, 0, &ray);
    if (!(ray.fraction <= 1.0f))
        return 0;
    if (hitLump)
        *hitLump = ray.best;
    if (fraction)
        *fraction = ray.fraction;
    return 1;
}

// The walk hands back no pending error code or removal of the object: the body record keeps
// none. The mechanics removes and destroys a body at once and returns its status to the caller
// there, so nothing waits on the record, and a status returned where the successor is expected
// would be walked into as an object.
BZDObject *bz_DynObject_NextInTree(BZDObject *object, const BZDObject *root)
{
    if (!object)
        return nullptr;
    if (object->firstChild)
        return object->firstChild;
    for (BZDObject *o = object; o && o != root; o = o->parent)
        if (o->nextSibling)
            return o->nextSibling;
    return nullptr;
}

void bz_DynObject_BoxPointAtFractions(const bzBox *box, const bzV3 *t, bzV3 *out)
{
    if (!box || !t || !out)
        return;
    out->x = box->min.x + t->x * (box->max.x - box->min.x);
    out->y = box->min.y + t->y * (box->max.y - box->min.y);
    out->z = box->min.z + t->z * (box->max.z - box->min.z);
}

int32_t bz_DynObject_PointOnPositiveSide(bzLump *lump, const bzPlane *plane)
{
    if (!lump || !plane)
        return 0;
    const BZDObject *body = bz_Mech_Body(lump);
    const bzV3 &p = body ? body->startTransform.row[3] : lump->matrix.row[3];
    return bz_V3_Dot(&plane->n, &p) - plane->d >= 0.0f ? 1 : 0;
}
