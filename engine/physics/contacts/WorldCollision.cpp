// The world collision of one body: face selection, shape preparation and dispatch by kind.
#include "physics/contacts/WorldCollision.h"

#include "collision/CollisionTolerance.h"
#include "collision/FaceList.h"
#include "collision/FaceRays.h"
#include "collision/Form.h"
#include "collision/PairMaths.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "physics/body/Body.h"
#include "physics/body/PhysMemory.h"
#include "physics/contacts/ShapePoints.h"
#include "physics/contacts/WorldCollisionKernels.h"
#include "physics/contacts/WorldHandlers.h"

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace bzPairMaths;

// The gathered faces of a collision cache are the collision faces, field for field.
static_assert(sizeof(bzDynFaceHit) == sizeof(bzCollisionFace), "face records differ in size");
static_assert(offsetof(bzDynFaceHit, flags) == offsetof(bzCollisionFace, flags), "flags");
static_assert(offsetof(bzDynFaceHit, material) == offsetof(bzCollisionFace, material), "material");
static_assert(offsetof(bzDynFaceHit, plane) == offsetof(bzCollisionFace, normal), "plane");
static_assert(offsetof(bzDynFaceHit, plane) + sizeof(bzV3) == offsetof(bzCollisionFace, distance),
              "distance");
static_assert(offsetof(bzDynFaceHit, vertices) == offsetof(bzCollisionFace, corners), "corners");

namespace
{
// One shared state for the body collision in progress. bz_PhysWorld_CollideObject resets and fills
// it for each body, and the handlers reach it through bz_PhysWorld_State and the functions below.
bzWorldCollisionState gState;
// A level of 0 turns the level test off; both face selection and CollideObject check gLevel != 0
// first.
float gLevel;
// With a nonzero level, a nonzero value makes CollideObject refuse a body whose box bottom is
// above the level; face selection also masks below-level faces then.
int32_t gEveryFaceBelow;
// Read directly by point placement as a flag, and copied into each run's state.
int32_t gPushOut;

// The temporary stack that the work record is taken from and returned to.
constexpr int32_t kWorkStack = 1;
// Key slack: a later contact of another type still agrees with the first while its key is at most
// this much above the first's.
constexpr float kAgreeKey = 0.1f;
constexpr float kAgreeNormal = 0.95f;
// A starting fraction above the segment's end at 1, so a face whose test leaves it unchanged never
// wins.
constexpr float kNoHit = 2.0f;
constexpr uint32_t kCandidateMask = BZ_FACE_NEVER_COLLIDE;
// Masked bits keep a face out of selection whatever its bounds; this mask adds the below-level
// flag.
constexpr uint32_t kBelowLevelMask = BZ_FACE_NEVER_COLLIDE | BZ_FACE_BELOW_LEVEL;
// Bytes per placed vertex: a new position, a previous position and one mark word, matching the
// three arrays carved out of the work record.
constexpr uint32_t kVertexBytes = 2 * sizeof(bzV3) + sizeof(uint32_t);

typedef void (*Handler)();
// Handlers are indexed by shape kind and take no arguments, working only from the shared state. A
// kind outside the table is clamped to BZ_SHAPE_CUBOID before indexing.
const Handler kCollide[BZ_SHAPE_KIND_COUNT] = {
    bz_PhysWorld_NullForm,
    bz_PhysWorld_CollidePolyhedron,
    bz_PhysWorld_CollidePolyhedron,
    bz_PhysWorld_CollidePolyhedron,
    bz_PhysWorld_CollidePolyhedron,
    bz_PhysWorld_CollideSphere,
    bz_PhysWorld_CollideTicTac,
    bz_PhysWorld_UnsupportedCollision,
    bz_PhysWorld_UnsupportedCollision,
    bz_PhysWorld_UnsupportedCollision,
    bz_PhysWorld_CollideRoundedPolyhedron,
    bz_PhysWorld_CollidePolyhedron,
};
// Run before the collision handler for a body already intersecting the world; setting
// intersectionFound skips that shape's collision handler.
const Handler kIntersect[BZ_SHAPE_KIND_COUNT] = {
    bz_PhysWorld_NullForm,
    bz_PhysWorld_IntersectPolyhedron,
    bz_PhysWorld_IntersectPolyhedron,
    bz_PhysWorld_IntersectPolyhedron,
    bz_PhysWorld_IntersectPolyhedron,
    bz_PhysWorld_IntersectSphere,
    bz_PhysWorld_IntersectTicTac,
    bz_PhysWorld_UnsupportedIntersection,
    bz_PhysWorld_UnsupportedIntersection,
    bz_PhysWorld_UnsupportedIntersection,
    bz_PhysWorld_IntersectRoundedPolyhedron,
    bz_PhysWorld_IntersectPolyhedron,
};

// The vertices a shape has to place (8 for the box kinds).
int32_t VertexNeed(const bzShape *shape)
{
    // The hull is discarded, because only the count matters for sizing the work record.
    const bzHull *hull = nullptr;
    return bz_PhysShapePoints(shape, &hull);
}

// The arithmetic on placements in lanes (bz_PhysWorld_UseLanes), else by the plain formulas.
bool gLanes = true;

// These three pick the lane kernel or its plain formula on every call by gLanes, so
// bz_PhysWorld_UseLanes takes effect at the next call.
bool Finite(const bzM34 &m)
{
    return gLanes ? bzWorldKernels::Finite(m) : bzWorldKernels::FinitePlain(m);
}

bzM34 InverseRigid(const bzM34 &m)
{
    return gLanes ? bzWorldKernels::InverseRigid(m) : bzWorldKernels::InverseRigidPlain(m);
}

bzM34 Then(const bzM34 &a, const bzM34 &b)
{
    return gLanes ? bzWorldKernels::Then(a, b) : bzWorldKernels::ThenPlain(a, b);
}

// Clears the candidate bit of the faces the filter does not find apart from the swept box (every
// face without bounds) unless the mask excludes them; returns how many.
template <typename Filter>
int32_t MarkCandidates(const Filter *filter, bzCollisionFace *faces, int32_t count, uint32_t mask)
{
    // The bit's sense is inverted: a set BZ_FACE_CANDIDATE keeps a face out of the hit search,
    // which skips such faces. The count returned is of faces left clear.
    int32_t candidates = 0;
    for (int32_t i = 0; i < count; i++)
    {
        bzCollisionFace &face = faces[i];
        // Every face is set first, so that marks left by an earlier shape or body cannot keep a
        // face selected.
        face.flags |= BZ_FACE_CANDIDATE;
        // Mask bits are tested before the filter, so masked faces skip the bounds test; a null
        // filter keeps every unmasked face.
        if ((face.flags & mask) || (filter && filter->Apart(face)))
            continue;
        face.flags &= ~BZ_FACE_CANDIDATE;
        candidates++;
    }
    return candidates;
}
} // namespace

bzWorldCollisionState &bz_PhysWorld_State()
{
    return gState;
}

// Only a gather list that is not compact, has entries and has a positive count is used. Its
// entries are read as collision faces, as the static_asserts above allow. The count is zeroed
// first, so callers see 0 on every refusal.
bzCollisionFace *bz_PhysWorld_FaceSet(const BZDObject *body, int32_t *countOut)
{
    if (countOut)
        *countOut = 0;
    if (!body || !body->collisionCache)
        return nullptr;
    const bzDynFaceList *list = body->collisionCache->gatherList;
    if (!list || list->compact || !list->entries || list->count <= 0)
        return nullptr;
    if (countOut)
        *countOut = list->count;
    return static_cast<bzCollisionFace *>(list->entries);
}

// Face selection reads these for each shape and CollideObject reads them at its start, so a change
// during a collision reaches the later shapes.
void bz_PhysWorld_SetLevel(float level, int32_t everyFaceBelow)
{
    gLevel = level;
    gEveryFaceBelow = everyFaceBelow;
}

float bz_PhysWorld_Level()
{
    return gLevel;
}

int32_t bz_PhysWorld_EveryFaceBelow()
{
    return gEveryFaceBelow;
}

void bz_PhysWorld_SetPushOutMode(int32_t on)
{
    gPushOut = on;
}

// Takes effect at the next kernel call, since every wrapper and path checks gLanes.
void bz_PhysWorld_UseLanes(bool on)
{
    gLanes = on;
}

bool bz_PhysWorld_UsesLanes()
{
    return gLanes;
}

// Counts the leading contacts that agree with the first, stopping at the first row that fails. A
// row agrees when it has the same type or its key is no more than kAgreeKey above the first's, and
// its normal's dot product with the first's is above kAgreeNormal. Row 0 always counts. For
// example, keys 0.30, 0.35 and 0.50 of differing types with aligned normals give 2, because 0.50 -
// 0.1 = 0.40 > 0.30.
int32_t bz_PhysWorld_ConsistentCount(const bzCollisionContact *rows, int32_t count)
{
    if (!rows || count <= 0)
        return 0;
    int32_t k = 1;
    while (k < count)
    {
        const bzCollisionContact &r = rows[k];
        // Written as a negated comparison, so a NaN key counts as the same feature.
        const bool sameFeature = r.type == rows[0].type || !(r.key - kAgreeKey > rows[0].key);
        if (!(sameFeature && Dot(r.normal, rows[0].normal) > kAgreeNormal))
            break;
        k++;
    }
    return k;
}

// Computes the shape's bounds swept by the relative placement with the collision tolerance and
// stores the result in work. It then marks the faces to test. It returns how many faces stay
// candidates, and 0 lets the caller skip the shape.
int32_t bz_PhysWorld_SelectFaces(const bzShape *shape, bzShapeWork *work, const bzM34 *relative,
                                 BZDObject *body)
{
    bzWorldCollisionState &st = gState;
    // The same level rule that makes CollideObject refuse the body, here narrowing the faces
    // instead.
    const bool aboveLevel =
        gLevel != 0.0f && body && body->bodyBox.min.y > gLevel && gEveryFaceBelow;
    const uint32_t mask = aboveLevel ? kBelowLevelMask : kCandidateMask;
    const bzBox *bounds = bz_Shape_Bounds(shape);
    const float tol = bzCollisionTolerance;
    bzBox swept{};
    if (bounds)
        swept = gLanes ? bzWorldKernels::Swept(*bounds, *relative, tol)
                       : bzWorldKernels::SweptPlain(*bounds, *relative, tol);
    if (work)
        work->sweptBox = swept;
    // A shape without bounds keeps an empty swept box, and its faces are filtered by mask alone.
    if (!bounds)
        return MarkCandidates<bzWorldKernels::Faces>(nullptr, st.faces, st.faceCount, mask);
    if (gLanes)
    {
        // The lane and plain filters are built from the same swept box and previous placement and
        // go through the same template, so only their Apart test differs.
        const bzWorldKernels::Faces faces(swept, st.previousPlacement);
        return MarkCandidates(&faces, st.faces, st.faceCount, mask);
    }
    const bzWorldKernels::FacesPlain faces(swept, st.previousPlacement);
    return MarkCandidates(&faces, st.faces, st.faceCount, mask);
}

// Fills the work record with the shape's local points, placed at both the new and the previous
// placement, and its edge list. On an unknown kind, or with too little vertex room, vertexCount
// stays 0, so the handlers see no points.
void bz_PhysWorld_PrepareShape(const bzShape *shape, bzShapeWork *work, BZDObject *body)
{
    bzWorldCollisionState &st = gState;
    work->vertexCount = 0;
    work->edgeCount = 0;
    work->cleared = 0;
    work->edges = nullptr;
    bzV3 box[8];
    const bzV3 *local = nullptr;
    int32_t n = 0;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    case BZ_SHAPE_CRUSHABLE_CUBOID:
    {
        // A crushable cuboid collides as the box of its bounds.
        const bzBox &b = *bz_Shape_Bounds(shape);
        // Corner i takes the max side on x for bit 0, on y for bit 1 and on z for bit 2. For
        // example, corner 5 (binary 101) is (max.x, min.y, max.z).
        for (int32_t i = 0; i < 8; i++)
            box[i] =
                V(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
        local = box;
        n = 8;
        work->edges = CuboidEdges;
        work->edgeCount = BZ_CUBOID_EDGE_COUNT;
        break;
    }
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        // A negative vertex count is read as none.
        n = hull->vertexCount > 0 ? hull->vertexCount : 0;
        local = hull->vertices;
        work->edges = hull->edges;
        // Edges are kept only when there is both a positive count and an array; the count is
        // narrowed to 16 bits.
        work->edgeCount = uint16_t(hull->edgeCount > 0 && hull->edges ? hull->edgeCount : 0);
        break;
    }
    case BZ_SHAPE_SPHERE:
        local = &static_cast<const bzSphereShape *>(shape)->centre;
        n = 1;
        break;
    case BZ_SHAPE_TIC_TAC:
        box[0] = static_cast<const bzTicTacShape *>(shape)->segmentStart;
        box[1] = static_cast<const bzTicTacShape *>(shape)->segmentEnd;
        local = box;
        n = 2;
        break;
    // Reported with an empty text, "1) ", as the collision code's other code-1 errors are.
    default: bz_Phys_ReportError(BZ_WORLD_ERROR_UNPREPARED_KIND, ""); return;
    }
    // A shape needing more vertices than the record holds gets no points and no edges, rather than
    // writing past the arrays.
    if (!local || n > int32_t(work->vertexRoom))
    {
        work->edgeCount = 0;
        return;
    }
    // The centre of mass is passed only with a body, together with the push-out flag.
    const bzV3 *centre = body ? &body->centreOfMass : nullptr;
    if (gLanes)
        bzWorldKernels::PlacePoints(st.newPlacement, st.previousPlacement, gPushOut != 0, centre,
                                    local, n, work->newPositions, work->previousPositions);
    else
        bzWorldKernels::PlacePointsPlain(st.newPlacement, st.previousPlacement, gPushOut != 0,
                                         centre, local, n, work->newPositions,
                                         work->previousPositions);
    // Marks start at zero for each shape, and only the first n are cleared.
    for (int32_t i = 0; i < n; i++)
        work->marks[i] = 0;
    work->vertexCount = uint16_t(n);
}

// Tests the segment from origin along delta against each face whose candidate bit is clear and
// keeps the smallest fraction. With no hit it returns null, writes kNoHit as the fraction and
// leaves the point and normal unwritten.
const bzCollisionFace *bz_PhysWorld_NearestFaceHitAt(const bzCollisionFace *faces, int32_t count,
                                                     const bzV3 *origin, const bzV3 *delta,
                                                     float *fractionOut, bzV3 *pointOut,
                                                     bzV3 *normalOut)
{
    const bzCollisionFace *best = nullptr;
    float bestFraction = kNoHit;
    // A segment that is not finite hits no face.
    if (!(gLanes ? bzWorldKernels::SegmentFinite(*origin, *delta)
                 : bzWorldKernels::SegmentFinitePlain(*origin, *delta)))
        count = 0;
    for (int32_t i = 0; faces && i < count; i++)
    {
        const bzCollisionFace &face = faces[i];
        if (face.flags & BZ_FACE_CANDIDATE)
            continue;
        bzV3 hit, normal;
        float fraction = kNoHit;
        bz_SegmentIntersectFaceFinite(delta, &face, origin, &hit, &normal, &fraction);
        // The comparison is strict, so an equal fraction keeps the earlier face.
        if (fraction < bestFraction)
        {
            bestFraction = fraction;
            best = &face;
            if (pointOut)
                *pointOut = hit;
            if (normalOut)
                *normalOut = normal;
        }
    }
    if (fractionOut)
        *fractionOut = bestFraction;
    return best;
}

// The same search over the faces gathered for the current body.
const bzCollisionFace *bz_PhysWorld_NearestFaceHit(const bzV3 *origin, const bzV3 *delta,
                                                   float *fractionOut, bzV3 *pointOut,
                                                   bzV3 *normalOut)
{
    return bz_PhysWorld_NearestFaceHitAt(gState.faces, gState.faceCount, origin, delta, fractionOut,
                                         pointOut, normalOut);
}

// Takes a world point into the body's frame at time t. Each placement row is blended as new times
// (1 - t) plus previous times t; at t 0.25, for example, that is 0.75 new and 0.25 previous. It
// then solves for the coordinates on the three blended axes by Cramer's rule, using the rows'
// cross products.
bzV3 bz_PhysWorld_BodyPointAt(float t, const bzV3 *world)
{
    const bzWorldCollisionState &st = gState;
    // Clamps t to 0..1; a NaN t becomes 0 because both comparisons fail.
    t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
    bzV3 r[4];
    for (int32_t i = 0; i < 4; i++)
        r[i] = AddScaled(Scale(st.newPlacement.row[i], 1.0f - t), st.previousPlacement.row[i], t);
    const bzV3 y = Sub(*world, r[3]);
    const bzV3 c0 = Cross(r[1], r[2]), c1 = Cross(r[2], r[0]), c2 = Cross(r[0], r[1]);
    const float det = Dot(r[0], c0);
    // A blended basis whose determinant is NaN or not above 1e-6 in size falls back to the new
    // placement's inverse.
    if (!(std::fabs(det) > 1e-6f))
        return Point(&st.worldToBody, *world);
    return Scale(V(Dot(y, c0), Dot(y, c1), Dot(y, c2)), 1.0f / det);
}

// Both points are placed at the contact's key as the time, while the normal is turned by the new
// placement's inverse alone.
void bz_PhysWorld_ContactToBody(bzCollisionContact *contact)
{
    const bzWorldCollisionState &st = gState;
    contact->point = bz_PhysWorld_BodyPointAt(contact->key, &contact->point);
    contact->otherPoint = bz_PhysWorld_BodyPointAt(contact->key, &contact->otherPoint);
    contact->normal = Direction(&st.worldToBody, contact->normal);
}

// Records the current shape and corner as the contact's feature, then inserts at st.out with the
// run's count. Without an output or a body it inserts nothing and returns the count unchanged.
int32_t bz_PhysWorld_AddContact(float key, const bzV3 *point, const bzV3 *normal,
                                uint32_t featureCode, const bzCollisionFace *face,
                                const bzV3 *secondPoint)
{
    bzWorldCollisionState &st = gState;
    if (!st.out || !st.body)
        return st.count;
    bz_PhysContacts_SetFeature(st.shape, st.corner);
    st.count = bz_PhysContacts_Insert(st.out, key, point, normal, st.count, st.body, featureCode,
                                      face, secondPoint);
    return st.count;
}

// The contact is attributed to the face under test, st.face, and has no second point.
int32_t bz_PhysWorld_InsertRecord(const bzCollisionContact *record, uint32_t featureCode)
{
    if (!record)
        return gState.count;
    return bz_PhysWorld_AddContact(record->key, &record->point, &record->normal, featureCode,
                                   gState.face, nullptr);
}

// Returns how many contacts from contactArray + startIndex are kept, and 0 on every refusal.
int32_t bz_PhysWorld_CollideObject(int32_t startIndex, BZDObject *body,
                                   bzCollisionContact *contactArray)
{
    if (!body || !body->collisionCache || !contactArray)
        return 0;
    int32_t faceCount = 0;
    bzCollisionFace *faces = bz_PhysWorld_FaceSet(body, &faceCount);
    if (!faces || faceCount <= 0)
        return 0;
    if (gLevel != 0.0f && body->bodyBox.min.y > gLevel && gEveryFaceBelow)
        return 0;
    if (startIndex < 0 || startIndex > BZ_WORLD_START_INDEX_LIMIT)
        return 0;
    const bzForm *form = body->form;
    if (!form || !form->firstShape)
    {
        // No shape, so no intersection handler runs: the body no longer intersects the world.
        body->worldIntersecting = 0;
        return 0;
    }

    bzWorldCollisionState &st = gState;
    // Fresh state for this body: any earlier body's run, faces and count are dropped.
    st = bzWorldCollisionState{};
    st.newPlacement = body->startTransform;
    // Without a stored transform both placements are the start transform, so the shape does not
    // move between them.
    st.previousPlacement = body->transform ? *body->transform : body->startTransform;
    if (!Finite(st.newPlacement) || !Finite(st.previousPlacement))
    {
        bz_Phys_ReportError(BZ_WORLD_ERROR_NAN, BZ_CONTACT_ERROR_NAN_TEXT);
        return 0;
    }
    // The shape's bounds are swept by relative; worldToBody turns contact normals and is
    // BodyPointAt's fallback.
    st.inverseLump = InverseRigid(st.previousPlacement);
    st.relative = Then(st.newPlacement, st.inverseLump);
    st.worldToBody = InverseRigid(st.newPlacement);
    st.body = body;
    // This body's contacts are written from startIndex on, and st.count counts from zero.
    st.out = contactArray + startIndex;
    st.faces = faces;
    st.faceCount = faceCount;
    st.pushOut = gPushOut;

    // The work record: the header and the vertex data of the largest shape. The header is the
    // record's own size, its pointers being this platform's, in place of a fixed 52 bytes; the
    // vertex room is what the form's work size asks, and never less than a shape of the form
    // needs, so that a work size written short (it is capped at 65535 bytes) cannot let the
    // placed vertices run past the record.
    uint32_t room = form->workSize / kVertexBytes;
    // For example, if a vertex takes 28 bytes, a work size of 100 gives room 3, which a box shape
    // raises to 8.
    for (const bzShape *s = form->firstShape; s; s = s->next)
    {
        const uint32_t need = uint32_t(VertexNeed(s));
        if (need > room)
            room = need;
    }
    // The header followed by three arrays of room entries each.
    const uint32_t bytes = uint32_t(sizeof(bzShapeWork)) + room * kVertexBytes;

    // Most lone shapes select no face (a body clear of the ground): a lone shape's faces are
    // selected first, with its swept box kept in a record on this stack, and the work record is
    // taken only when some face is a candidate. The temporary stack is only asked whether it has
    // the room, so that a stack too full for the record still refuses the body before any
    // selection; the memory status words are left as the record's allocation and its release
    // leave them.
    int32_t selected = -1;
    bzBox sweptBox{};
    // The probe is taken only for a form with exactly one shape, and only when the stack has room
    // for the full record.
    if (!form->firstShape->next && bytes <= bz_TempStack_SpaceLeft(kWorkStack, 0))
    {
        const bzShape *s = form->firstShape;
        bzShapeWork probe{};
        st.shape = s;
        st.corner = 0;
        st.face = nullptr;
        selected = bz_PhysWorld_SelectFaces(s, &probe, &st.relative, body);
        // With no candidate face nothing is allocated, and clearing worldIntersecting matches what
        // the full loop would leave when no shape intersects.
        if (selected == 0)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            bzgMemStatus = BZ_MEM_OK;
            body->worldIntersecting = 0;
            return 0;
        }
        sweptBox = probe.sweptBox;
    }

    // If the allocation fails, the function returns 0 and leaves worldIntersecting as it was.
    auto *work = static_cast<bzShapeWork *>(bz_TempStack_Alloc(kWorkStack, bytes, 0));
    if (!work)
        return 0;
    *work = bzShapeWork{};
    // The vertex data follows the header: room new positions, then room previous positions, then
    // room marks.
    auto *data = reinterpret_cast<bzV3 *>(work + 1);
    work->newPositions = data;
    work->previousPositions = data + room;
    work->marks = reinterpret_cast<uint32_t *>(data + 2 * room);
    work->vertexRoom = room;
    st.work = work;

    int32_t intersected = 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
    {
        st.shape = s;
        st.corner = 0;
        st.face = nullptr;
        // Only the probed lone shape has selected > 0. Its marks on the faces are still in place,
        // so only its swept box is copied. Resetting to -1 keeps any later pass from reusing it.
        if (selected > 0)
        {
            // The lone shape's selection above, with its swept box.
            work->sweptBox = sweptBox;
            selected = -1;
        }
        else if (bz_PhysWorld_SelectFaces(s, work, &st.relative, body) == 0)
            continue;
        bz_PhysWorld_PrepareShape(s, work, body);
        // A kind outside the tables uses the cuboid handlers instead of indexing past them.
        const uint32_t kind = s->kind < BZ_SHAPE_KIND_COUNT ? s->kind : BZ_SHAPE_CUBOID;
        // An intersecting body tries the intersection handler first. If that handler finds an
        // intersection, the shape's collision handler is skipped and the body stays intersecting.
        if (body->worldIntersecting)
        {
            st.intersectionFound = 0;
            kIntersect[kind]();
            if (st.intersectionFound)
            {
                intersected = 1;
                continue;
            }
        }
        kCollide[kind]();
    }
    // Reflects only this pass, so it clears when no shape found an intersection.
    body->worldIntersecting = uint8_t(intersected);
    bz_TempStack_Free(kWorkStack, work);
    st.work = nullptr;

    const int32_t count = st.count;
    if (count <= 0)
        return 0;
    // Only the leading consistent contacts are reported; the rest stay in the array past the
    // returned count.
    const int32_t used = bz_PhysWorld_ConsistentCount(st.out, count);
    // The saved angular velocity is restored only when the run produced contacts.
    body->angularVelocity = body->savedAngularVelocity;
    return used;
}
