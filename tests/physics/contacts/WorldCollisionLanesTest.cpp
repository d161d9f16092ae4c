// The world collision's placements, face selection, vertex placing and nearest face hit work
// three coordinates side by side. Each is checked here on random input against the plain
// formulas, one coordinate at a time, written out in this file: the floats must be equal bit
// for bit (any two not-a-number values count as equal: which operand's payload an operation
// passes on is the processor's choice).
#include "collision/CollisionTolerance.h"
#include "collision/FacePrimitives.h"
#include "collision/FaceRays.h"
#include "physics/body/PhysMemory.h"
#include "physics/contacts/WorldCollision.h"
#include "physics/contacts/WorldHandlers.h"

#include "TestSupport.h"
#include "WorldCollisionFixture.h"
#include "SameBits.h"
#include "TestRandom.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using namespace worldfixture;

namespace
{
using testvec::Dot;
using testvec::Sub;
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- The plain formulas, one coordinate at a time. ----

bzV3 Point(const bzM34 &m, const bzV3 &p)
{
    bzV3 r;
    for (int j = 0; j < 3; j++)
        r.v[j] = p.x * m.row[0].v[j] + p.y * m.row[1].v[j] + p.z * m.row[2].v[j] + m.row[3].v[j];
    return r;
}

bzV3 Direction(const bzM34 &m, const bzV3 &v)
{
    bzV3 r;
    for (int j = 0; j < 3; j++)
        r.v[j] = v.x * m.row[0].v[j] + v.y * m.row[1].v[j] + v.z * m.row[2].v[j];
    return r;
}

bzM34 PlainInverse(const bzM34 &m)
{
    bzM34 out;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out.row[i].v[j] = m.row[j].v[i];
    for (int j = 0; j < 3; j++)
        out.row[3].v[j] = -Dot(m.row[3], m.row[j]);
    return out;
}

bzM34 PlainThen(const bzM34 &a, const bzM34 &b)
{
    bzM34 out;
    for (int i = 0; i < 3; i++)
        out.row[i] = Direction(b, a.row[i]);
    out.row[3] = Point(b, a.row[3]);
    return out;
}

bool PlainFinite(const bzM34 &m)
{
    for (const bzV3 &r : m.row)
        for (float x : r.v)
            if (!std::isfinite(x))
                return false;
    return true;
}

float Least(float a, float b)
{
    return (a != a || b != b) ? std::fmin(a, b) : (a < b ? a : b);
}

float Most(float a, float b)
{
    return (a != a || b != b) ? std::fmax(a, b) : (a > b ? a : b);
}

// The box of the eight transformed corners, corner by corner.
bzBox PlainEnclose(const bzBox &box, const bzM34 &m)
{
    bzBox out{};
    for (int i = 0; i < 8; i++)
    {
        const bzV3 p = Point(m, V(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                  i & 4 ? box.max.z : box.min.z));
        if (i == 0)
            out.min = out.max = p;
        for (int k = 0; k < 3; k++)
        {
            out.min.v[k] = Least(out.min.v[k], p.v[k]);
            out.max.v[k] = Most(out.max.v[k], p.v[k]);
        }
    }
    return out;
}

// The shape's box swept from its placement under relative to where it stands, grown by the
// tolerance.
bzBox PlainSwept(const bzBox &bounds, const bzM34 &relative)
{
    bzBox swept = PlainEnclose(bounds, relative);
    for (int k = 0; k < 3; k++)
    {
        swept.min.v[k] = Least(swept.min.v[k], bounds.min.v[k]) - bzCollisionTolerance;
        swept.max.v[k] = Most(swept.max.v[k], bounds.max.v[k]) + bzCollisionTolerance;
    }
    return swept;
}

// The swept box's middle in the world and its half size.
void MiddleAndHalf(const bzBox &swept, const bzM34 &lump, bzV3 *centre, bzV3 *half)
{
    bzV3 mid;
    for (int k = 0; k < 3; k++)
    {
        mid.v[k] = (swept.min.v[k] + swept.max.v[k]) * 0.5f;
        half->v[k] = (swept.max.v[k] - swept.min.v[k]) * 0.5f;
    }
    *centre = Point(lump, mid);
}

// How far the swept box reaches along n from its middle.
float Reach(const bzV3 &n, const bzM34 &lump, const bzV3 &half)
{
    float reach = 0.0f;
    for (int k = 0; k < 3; k++)
        reach += std::fabs(Dot(n, lump.row[k])) * half.v[k];
    return reach;
}

// The face selection: per face a test on the face's normal and one on each of the box's axes.
// Returns the count of candidates.
int32_t PlainSelect(const bzBox &swept, const bzM34 &lump, std::vector<bzCollisionFace> &faces,
                    uint32_t mask)
{
    bzV3 centre, half;
    MiddleAndHalf(swept, lump, &centre, &half);
    int32_t candidates = 0;
    for (bzCollisionFace &face : faces)
    {
        face.flags |= BZ_FACE_CANDIDATE;
        if (face.flags & mask)
            continue;
        const float mid = Dot(face.normal, centre) - face.distance;
        const float reach = Reach(face.normal, lump, half);
        if (mid - reach > 0.0f || mid + reach < 0.0f)
            continue;
        bool apart = false;
        for (int k = 0; k < 3; k++)
        {
            int below = 0, above = 0;
            for (const bzV3 &corner : face.corners)
            {
                const float x = Dot(Sub(corner, lump.row[3]), lump.row[k]);
                below += x < swept.min.v[k];
                above += x > swept.max.v[k];
            }
            apart = apart || below == 3 || above == 3;
        }
        if (apart)
            continue;
        face.flags &= ~BZ_FACE_CANDIDATE;
        candidates++;
    }
    return candidates;
}

// A moving point against one face, as the sweep defines it: the end may stop up to the
// tolerance short of the plane; the back side counts only for a double-sided face.
float PlainSegmentFace(const bzV3 &start, const bzV3 &d, const bzCollisionFace &face, bzV3 *hitOut,
                       bzV3 *normalOut)
{
    for (float x : {start.x, start.y, start.z, d.x, d.y, d.z})
        if (!std::isfinite(x))
            return BZ_FRACTION_MISS;
    const bzV3 &n = face.normal;
    const float k = Dot(d, n);
    if (!(std::fabs(k) >= 2.3841858e-7f))
        return BZ_FRACTION_MISS;
    const float dist = Dot(start, n) - face.distance;
    const float tol = bzCollisionTolerance;
    const bool front = k <= 0.0f && dist >= 0.0f && dist <= tol - k;
    const bool back =
        k > 0.0f && (face.flags & BZ_FACE_DOUBLE_SIDED) && -dist >= 0.0f && -dist <= tol + k;
    if (!front && !back)
        return BZ_FRACTION_MISS;
    if (std::fabs(k) < 1.0f && std::fabs(k) * 3.4028235e38f < std::fabs(dist))
        return BZ_FRACTION_MISS;
    const float t = -dist / k > 1.0f ? 1.0f : -dist / k;
    const bzV3 hit = V(start.x + t * d.x, start.y + t * d.y, start.z + t * d.z);
    *hitOut = hit;
    if (!bz_Face_PointInside(&face, &hit, BZ_FACE_INSIDE_HIGH))
        return BZ_FRACTION_MISS;
    *normalOut = k > 0.0f ? V(-n.x, -n.y, -n.z) : n;
    return t;
}

// ---- Random input. ----

struct Random : TestRandom
{
    Random() : TestRandom(20261211) {}
    bzV3 Unit()
    {
        const bzV3 v = Vec(1.0f);
        const float l = std::sqrt(Dot(v, v));
        return l > 1e-3f ? V(v.x / l, v.y / l, v.z / l) : V(0, 1, 0);
    }
    // A rigid placement as poses are; now and then not quite a rotation.
    bzM34 Rigid(float reach)
    {
        bzM34 m = RigidPlacement(reach);
        if (Chance(0.1f))
            m.row[Uniform(0.0f, 3.99f) > 2.0f ? 0 : 1].v[1] = 0.0f; // not quite a rotation
        return m;
    }
    // Now and then one element not finite.
    void Spoil(bzM34 *m, float p)
    {
        if (Chance(p))
            m->row[int(Uniform(0.0f, 3.99f))].v[int(Uniform(0.0f, 2.99f))] =
                Chance(0.5f) ? kNaN : (Chance(0.5f) ? kInf : -kInf);
    }
    bzBox Box()
    {
        bzBox b;
        for (int k = 0; k < 3; k++)
        {
            b.min.v[k] = Uniform(-1.0f, 0.2f);
            b.max.v[k] = Chance(0.05f) ? b.min.v[k] : Uniform(b.min.v[k], 1.0f);
        }
        return b;
    }
    // Triangles about the origin, some flat, some on the box, some far off; random flags.
    bzCollisionFace Face(float reach)
    {
        const bzV3 n = Unit();
        const bzV3 c = Vec(reach);
        bzCollisionFace f{};
        f.normal = n;
        f.distance = Dot(n, c) + (Chance(0.3f) ? 0.0f : Uniform(-0.5f, 0.5f));
        for (bzV3 &v : f.corners)
            v = Chance(0.1f) ? c
                             : V(c.x + Uniform(-2, 2), c.y + Uniform(-2, 2), c.z + Uniform(-2, 2));
        f.flags = (Chance(0.1f) ? BZ_FACE_NEVER_COLLIDE : 0u) |
                  (Chance(0.1f) ? BZ_FACE_BELOW_LEVEL : 0u) |
                  (Chance(0.3f) ? BZ_FACE_DOUBLE_SIDED : 0u) |
                  (Chance(0.5f) ? uint32_t(BZ_FACE_CANDIDATE) : 0u);
        return f;
    }
};
} // namespace

// Random poses, lump matrices, relative placements (some not rigid, some not finite), shape
// boxes and faces: the selection gives the plain selection's flags, count and swept box bit for
// bit, with the below-level mask on and off.
TEST(WorldCollisionLanes, FaceSelectionEqualsThePlainTestsBitForBit)
{
    Random rnd;
    FormPtr form = BoxForm(BZ_SHAPE_ALIGNED_CUBOID, 0.5f);
    bzShape *shape = form->firstShape;
    BZDObject body{};
    bzShapeWork work{};
    int32_t seen[2] = {0, 0};
    for (int n = 0; n < 20000; n++)
    {
        const bzBox bounds = rnd.Box();
        *bz_Shape_Bounds(shape) = bounds;
        bzM34 relative = rnd.Rigid(0.5f);
        rnd.Spoil(&relative, 0.02f);
        if (rnd.Chance(0.05f))
            relative.row[1].v[2] = 1e30f; // terms overflow only in their sums
        // Now and then the lump matrix is the identity: a face's corners then lie exactly on
        // the swept box's sides.
        const bool aligned = rnd.Chance(0.15f);
        bzM34 lump = rnd.Rigid(1.5f);
        if (aligned)
            lump = At(0, 0, 0);
        const bzBox swept = PlainSwept(bounds, relative);
        bzV3 centre, half;
        MiddleAndHalf(swept, lump, &centre, &half);
        std::vector<bzCollisionFace> faces, plain;
        const int count = int(rnd.Uniform(1.0f, 6.99f));
        for (int i = 0; i < count; i++)
        {
            bzCollisionFace f = rnd.Face(2.0f);
            if (rnd.Chance(0.3f)) // a plane touching the box, to the last bit or so
                f.distance = Dot(f.normal, centre) +
                             (rnd.Chance(0.5f) ? 1.0f : -1.0f) * Reach(f.normal, lump, half);
            if (aligned && rnd.Chance(0.5f))
            {
                const int k = int(rnd.Uniform(0.0f, 2.99f));
                const float side = rnd.Chance(0.5f) ? swept.min.v[k] : swept.max.v[k];
                for (bzV3 &c : f.corners)
                    c.v[k] = side;
            }
            faces.push_back(f);
        }
        plain = faces;
        const bool level = rnd.Chance(0.2f);
        body.bodyBox = {V(-1, 0.5f, -1), V(1, 1, 1)};
        bz_PhysWorld_SetLevel(level ? 0.25f : 0.0f, level ? 1 : 0);
        bzWorldCollisionState &st = bz_PhysWorld_State();
        st.previousPlacement = lump;
        st.faces = faces.data();
        st.faceCount = count;
        const int32_t got = bz_PhysWorld_SelectFaces(shape, &work, &relative, &body);
        bz_PhysWorld_SetLevel(0.0f, 0);
        const uint32_t mask = BZ_FACE_NEVER_COLLIDE | (level ? BZ_FACE_BELOW_LEVEL : 0u);
        const int32_t want = PlainSelect(swept, lump, plain, mask);
        ASSERT_EQ(got, want) << n;
        ASSERT_TRUE(SameBits(work.sweptBox.min, swept.min) &&
                    SameBits(work.sweptBox.max, swept.max))
            << n;
        for (int i = 0; i < count; i++)
        {
            ASSERT_EQ(faces[i].flags, plain[i].flags) << n << " face " << i;
            seen[(plain[i].flags & BZ_FACE_CANDIDATE) ? 0 : 1]++;
        }
    }
    // Faces were both kept and passed over in numbers.
    EXPECT_GT(seen[0], 10000);
    EXPECT_GT(seen[1], 10000);
}

// The shape's vertices placed at both placements, in and out of push-out mode, for a box and for
// a hull: each is the plain p M of its local point (push-out: every new position the centre of
// mass under the pose) bit for bit.
TEST(WorldCollisionLanes, PlacedVerticesEqualThePlainProductsBitForBit)
{
    Random rnd;
    FormPtr box = BoxForm(BZ_SHAPE_ALIGNED_CUBOID, 0.5f);
    std::vector<bzV3> points;
    for (int i = 0; i < 12; i++)
        points.push_back(rnd.Vec(1.0f));
    FormPtr hull = HullForm(BZ_SHAPE_POLYHEDRON, points);
    ASSERT_TRUE(box && hull);
    bzV3 newer[16], older[16];
    uint32_t marks[16];
    BZDObject body{};
    for (int n = 0; n < 4000; n++)
    {
        const bool onBox = n % 2 == 0;
        const bool pushOut = n % 3 == 0;
        bzShape *shape = onBox ? box->firstShape : hull->firstShape;
        if (onBox)
            *bz_Shape_Bounds(shape) = rnd.Box();
        bzWorldCollisionState &st = bz_PhysWorld_State();
        st.newPlacement = rnd.Rigid(3.0f);
        st.previousPlacement = rnd.Rigid(3.0f);
        rnd.Spoil(&st.newPlacement, 0.05f);
        body.centreOfMass = rnd.Vec(0.3f);
        bzShapeWork work{};
        work.newPositions = newer;
        work.previousPositions = older;
        work.marks = marks;
        work.vertexRoom = 16;
        bz_PhysWorld_SetPushOutMode(pushOut ? 1 : 0);
        bz_PhysWorld_PrepareShape(shape, &work, &body);
        bz_PhysWorld_SetPushOutMode(0);
        std::vector<bzV3> local;
        if (onBox)
        {
            const bzBox &b = *bz_Shape_Bounds(shape);
            for (int i = 0; i < 8; i++)
                local.push_back(V(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                                  i & 4 ? b.max.z : b.min.z));
        }
        else
        {
            const bzHull *h = bz_Shape_Hull(shape);
            local.assign(h->vertices, h->vertices + h->vertexCount);
        }
        ASSERT_EQ(work.vertexCount, local.size()) << n;
        const bzM34 &before = pushOut ? st.newPlacement : st.previousPlacement;
        const bzV3 centre = Point(st.newPlacement, body.centreOfMass);
        for (size_t i = 0; i < local.size(); i++)
        {
            ASSERT_TRUE(SameBits(newer[i], pushOut ? centre : Point(st.newPlacement, local[i])))
                << n << " vertex " << i;
            ASSERT_TRUE(SameBits(older[i], Point(before, local[i]))) << n << " vertex " << i;
            ASSERT_EQ(marks[i], 0u);
        }
    }
}

// Whether a vertex's path may meet a face, by the plain rules: the ray test's plane tests before
// its division (a rate along the normal of at least 2^-22 in size; towards the face from within
// the tolerance of its front, or away from a double-sided face from within the tolerance behind
// it) or a start behind the face with the end still behind it. Faces marked as no candidates
// are passed over.
bool PlainMayMeet(const bzCollisionFace &face, const bzV3 &from, const bzV3 &to)
{
    if (face.flags & BZ_FACE_CANDIDATE)
        return false;
    const float tol = bzCollisionTolerance;
    const float k = Dot(Sub(to, from), face.normal);
    const float dist = Dot(from, face.normal) - face.distance;
    bool ray = false;
    if (std::fabs(k) >= std::ldexp(1.0f, -22))
    {
        if (k <= 0.0f)
            ray = dist >= 0.0f && dist <= tol - k;
        else
            ray = (face.flags & BZ_FACE_DOUBLE_SIDED) && -dist >= 0.0f && -dist <= tol + k;
    }
    const bool behind = dist < 0.0f && dist + k < 0.0f;
    return ray || behind;
}

// Random vertex paths about random faces (starting on the plane, within the tolerance on either
// side or beyond it, moving towards or away from it or not at all, at rates about the ray test's
// parallel limit, now and then not finite), one to eleven vertices: the bits of the vertices that
// may meet a face are the plain rules' bits, and no vertex left out meets a face in the nearest
// face hit.
TEST(WorldCollisionLanes, TheVerticesThatMayMeetAFaceAreThePlainRulesOnes)
{
    Random rnd;
    int32_t may = 0, left = 0, hitsKept = 0, edges = 0;
    const float tol = bzCollisionTolerance;
    for (int n = 0; n < 20000; n++)
    {
        std::vector<bzCollisionFace> faces;
        const int count = int(rnd.Uniform(1.0f, 4.99f));
        for (int i = 0; i < count; i++)
        {
            faces.push_back(rnd.Face(0.5f));
            if (rnd.Chance(0.6f))
                faces.back().flags &= ~uint32_t(BZ_FACE_CANDIDATE);
        }
        const int vertices = int(rnd.Uniform(1.0f, 11.99f));
        std::vector<bzV3> newer, older;
        for (int i = 0; i < vertices; i++)
        {
            const bzCollisionFace &aim = faces[size_t(rnd.Uniform(0.0f, float(count) - 0.01f))];
            const float gaps[] = {0.0f,        -0.0f,        tol,
                                  -tol,        tol * 0.99f,  -tol * 0.99f,
                                  tol * 1.01f, -tol * 1.01f, rnd.Uniform(-0.3f, 0.3f)};
            const float gap = gaps[int(rnd.Uniform(0.0f, 8.99f))];
            bzV3 from = rnd.Vec(1.0f);
            const float off = gap - (Dot(from, aim.normal) - aim.distance);
            from = V(from.x + off * aim.normal.x, from.y + off * aim.normal.y,
                     from.z + off * aim.normal.z);
            const float rates[] = {0.0f,
                                   2.3e-7f,
                                   2.5e-7f,
                                   -2.3e-7f,
                                   -2.5e-7f,
                                   rnd.Uniform(-0.3f, 0.3f),
                                   rnd.Uniform(-0.01f, 0.01f)};
            const float rate = rates[int(rnd.Uniform(0.0f, 6.99f))];
            bzV3 to = V(from.x + rate * aim.normal.x, from.y + rate * aim.normal.y,
                        from.z + rate * aim.normal.z);
            if (rnd.Chance(0.3f))
                to = V(to.x + rnd.Uniform(-0.05f, 0.05f), to.y, to.z + rnd.Uniform(-0.05f, 0.05f));
            if (rnd.Chance(0.02f))
                (rnd.Chance(0.5f) ? from : to).v[n % 3] =
                    rnd.Chance(0.5f) ? kNaN : (rnd.Chance(0.5f) ? kInf : -kInf);
            newer.push_back(from);
            older.push_back(to);
        }
        std::vector<uint32_t> marks(size_t(vertices), 0u);
        bzShapeWork work{};
        work.newPositions = newer.data();
        work.previousPositions = older.data();
        work.marks = marks.data();
        work.vertexCount = uint16_t(vertices);
        bzWorldCollisionState st{};
        st.faces = faces.data();
        st.faceCount = count;
        for (int first = 0; first < vertices; first += 4)
        {
            const uint32_t bits = bz_PhysWorld_VerticesThatMayMeetAFace(st, work, first);
            for (int j = 0; j < 4; j++)
            {
                const int i = first + j;
                bool want = false;
                for (const bzCollisionFace &f : faces)
                    want = want ||
                           (i < vertices && PlainMayMeet(f, newer[size_t(i)], older[size_t(i)]));
                ASSERT_EQ(((bits >> j) & 1u) != 0, want) << n << " vertex " << i;
                if (i >= vertices)
                    continue;
                (want ? may : left)++;
                const bzV3 d = Sub(older[size_t(i)], newer[size_t(i)]);
                const float k = Dot(d, faces[0].normal);
                const float dist = Dot(newer[size_t(i)], faces[0].normal) - faces[0].distance;
                edges += std::fabs(dist - tol) < 1e-3f * tol ||
                         std::fabs(dist + tol) < 1e-3f * tol ||
                         (std::fabs(k) > 2e-7f && std::fabs(k) < 3e-7f);
                float fraction = 9.0f;
                bzV3 point = V(7, 7, 7), normal = V(7, 7, 7);
                const bzCollisionFace *hit = bz_PhysWorld_NearestFaceHitAt(
                    faces.data(), count, &newer[size_t(i)], &d, &fraction, &point, &normal);
                if (!want)
                    ASSERT_EQ(hit, nullptr) << n << " vertex " << i;
                else
                    hitsKept += hit != nullptr;
            }
        }
    }
    // Both outcomes come up often, and so do paths at the rules' edges.
    EXPECT_GT(may, 20000);
    EXPECT_GT(left, 20000);
    EXPECT_GT(hitsKept, 2000);
    EXPECT_GT(edges, 5000);
}

// What the edge walks below saw: each edge's corners with the state's face and corner.
struct WalkedEdge
{
    const bzV3 *a, *b;
    const bzCollisionFace *face;
    int32_t corner;
};
std::vector<WalkedEdge> gWalked;

void RecordEdge(const bzV3 *a, const bzV3 *b)
{
    const bzWorldCollisionState &st = bz_PhysWorld_State();
    gWalked.push_back({a, b, st.face, st.corner});
}

// Both corners beyond the same side of the box on one of the lump's axes, the corner's place on
// the axis being its offset from the lump's origin dotted with the axis.
bool PlainBeyondOneSide(const bzM34 &lump, const bzBox &box, const bzV3 &a, const bzV3 &b)
{
    for (int k = 0; k < 3; k++)
    {
        const float x = Dot(Sub(a, lump.row[3]), lump.row[k]);
        const float y = Dot(Sub(b, lump.row[3]), lump.row[k]);
        if ((x < box.min.v[k] && y < box.min.v[k]) || (x > box.max.v[k] && y > box.max.v[k]))
            return true;
    }
    return false;
}

// Random faces about random swept boxes, under turned lump matrices and under plain shifts with
// corners right on the box's sides, now and then not finite: the walk of the face edges near the
// box calls back for exactly the unmasked edges of the faces not marked as candidates that do
// not lie beyond one side of the box, in the plain walk's order, with its face and corner set,
// and leaves the state's face and corner where the plain walk leaves them.
TEST(WorldCollisionLanes, TheFaceEdgesNearTheSweptBoxAreThePlainWalksOnes)
{
    Random rnd;
    bzWorldCollisionState &st = bz_PhysWorld_State();
    const bzWorldCollisionState saved = st;
    int32_t kept = 0, passed = 0, ties = 0;
    for (int n = 0; n < 20000; n++)
    {
        bzShapeWork work{};
        work.sweptBox = rnd.Box();
        const bool shift = rnd.Chance(0.4f);
        bzM34 lump = rnd.Rigid(1.0f);
        if (shift)
        {
            lump.row[0] = V(1, 0, 0);
            lump.row[1] = V(0, 1, 0);
            lump.row[2] = V(0, 0, 1);
            lump.row[3] = V(0, 0, 0);
        }
        std::vector<bzCollisionFace> faces;
        const int count = int(rnd.Uniform(1.0f, 4.99f));
        for (int i = 0; i < count; i++)
        {
            bzCollisionFace f = rnd.Face(1.0f);
            for (bzV3 &c : f.corners)
                for (int k = 0; k < 3; k++)
                {
                    const float pick = rnd.Uniform(0.0f, 1.0f);
                    if (shift && pick < 0.3f)
                        c.v[k] = work.sweptBox.min.v[k];
                    else if (shift && pick < 0.6f)
                        c.v[k] = work.sweptBox.max.v[k];
                    else
                        c.v[k] = lump.row[3].v[k] + rnd.Uniform(-2.0f, 2.0f);
                }
            f.flags = (rnd.Chance(0.3f) ? uint32_t(BZ_FACE_CANDIDATE) : 0u) |
                      (rnd.Chance(0.2f) ? BZ_FACE_SKIP_EDGE_0 : 0u) |
                      (rnd.Chance(0.2f) ? BZ_FACE_SKIP_EDGE_1 : 0u) |
                      (rnd.Chance(0.2f) ? BZ_FACE_SKIP_EDGE_2 : 0u);
            if (rnd.Chance(0.02f))
                f.corners[n % 3].v[n % 2] = rnd.Chance(0.5f) ? kNaN : kInf;
            faces.push_back(f);
        }
        if (rnd.Chance(0.02f))
            lump.row[n % 4].v[n % 3] = kNaN;
        st.previousPlacement = lump;
        st.work = &work;
        st.faces = faces.data();
        st.faceCount = count;
        st.face = nullptr;
        st.corner = 7;

        // The plain walk.
        std::vector<WalkedEdge> want;
        const bzCollisionFace *lastFace = nullptr;
        int32_t lastCorner = 7;
        const uint32_t masks[3] = {BZ_FACE_SKIP_EDGE_0, BZ_FACE_SKIP_EDGE_1, BZ_FACE_SKIP_EDGE_2};
        for (const bzCollisionFace &f : faces)
        {
            if (f.flags & BZ_FACE_CANDIDATE)
                continue;
            lastFace = &f;
            for (int32_t k = 0; k < 3; k++)
            {
                if (f.flags & masks[k])
                    continue;
                lastCorner = k;
                const bzV3 &a = f.corners[k], &b = f.corners[(k + 1) % 3];
                for (int j = 0; j < 3; j++)
                {
                    const float x = Dot(Sub(a, lump.row[3]), lump.row[j]);
                    ties += x == work.sweptBox.min.v[j] || x == work.sweptBox.max.v[j];
                }
                if (PlainBeyondOneSide(lump, work.sweptBox, a, b))
                {
                    passed++;
                    continue;
                }
                kept++;
                want.push_back({&a, &b, &f, k});
            }
        }
        gWalked.clear();
        bz_PhysWorld_ForEachOpenFaceEdgeNear(RecordEdge);
        ASSERT_EQ(gWalked.size(), want.size()) << n;
        for (size_t i = 0; i < want.size(); i++)
        {
            ASSERT_EQ(gWalked[i].a, want[i].a) << n << " " << i;
            ASSERT_EQ(gWalked[i].b, want[i].b) << n << " " << i;
            ASSERT_EQ(gWalked[i].face, want[i].face) << n << " " << i;
            ASSERT_EQ(gWalked[i].corner, want[i].corner) << n << " " << i;
        }
        ASSERT_EQ(st.face, lastFace) << n;
        ASSERT_EQ(st.corner, lastCorner) << n;
    }
    st = saved;
    // Edges go both ways often, and corners often lie right on a side of the box.
    EXPECT_GT(kept, 10000);
    EXPECT_GT(passed, 10000);
    EXPECT_GT(ties, 5000);
}

// Random segments against random faces (crossing, ending within the tolerance short of the
// plane, running along it, from behind double-sided faces, not finite): the nearest hit is the
// plain loop's face, with its fraction, point and normal bit for bit, outputs untouched on a
// miss; faces flagged as no candidates are passed over. The test of one face gives the plain
// test's fraction, plane hit and normal too.
TEST(WorldCollisionLanes, NearestFaceHitEqualsThePlainLoopBitForBit)
{
    Random rnd;
    int32_t hits = 0, misses = 0;
    for (int n = 0; n < 20000; n++)
    {
        std::vector<bzCollisionFace> faces;
        const int count = int(rnd.Uniform(1.0f, 4.99f));
        for (int i = 0; i < count; i++)
            faces.push_back(rnd.Face(0.5f));
        bzCollisionFace &aim = faces[n % count];
        aim.flags &= rnd.Chance(0.9f) ? ~uint32_t(BZ_FACE_CANDIDATE) : ~0u;
        // Mostly starts just in front of (or behind) a face about a point of its triangle,
        // moving towards it.
        const float a = rnd.Uniform(-0.1f, 0.8f), b = rnd.Uniform(-0.1f, 1.0f - a);
        bzV3 start;
        for (int k = 0; k < 3; k++)
            start.v[k] = aim.corners[0].v[k] + a * (aim.corners[1].v[k] - aim.corners[0].v[k]) +
                         b * (aim.corners[2].v[k] - aim.corners[0].v[k]);
        const float side = rnd.Chance(0.8f) ? 1.0f : -1.0f;
        const float gap = rnd.Chance(0.1f) ? 0.0f : rnd.Uniform(0.0f, 0.3f);
        const float off = side * gap - (Dot(start, aim.normal) - aim.distance);
        start = V(start.x + off * aim.normal.x, start.y + off * aim.normal.y,
                  start.z + off * aim.normal.z);
        const float depth = gap + rnd.Uniform(-0.02f, 0.3f);
        bzV3 d = V(-side * depth * aim.normal.x + rnd.Uniform(-0.1f, 0.1f),
                   -side * depth * aim.normal.y + rnd.Uniform(-0.1f, 0.1f),
                   -side * depth * aim.normal.z + rnd.Uniform(-0.1f, 0.1f));
        if (rnd.Chance(0.05f))
            d = V(0, 0, 0);
        if (rnd.Chance(0.02f))
            (rnd.Chance(0.5f) ? start : d).v[n % 3] = rnd.Chance(0.5f) ? kNaN : kInf;
        bzV3 point = V(7, 7, 7), normal = V(7, 7, 7);
        float fraction = 9.0f;
        const bzCollisionFace *got = bz_PhysWorld_NearestFaceHitAt(faces.data(), count, &start, &d,
                                                                   &fraction, &point, &normal);
        int want = -1;
        float best = 2.0f;
        bzV3 wantPoint = V(7, 7, 7), wantNormal = V(7, 7, 7);
        for (int i = 0; i < count; i++)
        {
            if (faces[i].flags & BZ_FACE_CANDIDATE)
                continue;
            bzV3 hit = V(7, 7, 7), nrm = V(7, 7, 7), alone = hit, aloneNormal = nrm;
            const float t = PlainSegmentFace(start, d, faces[i], &hit, &nrm);
            // The single face test agrees too, its plane hit outside the triangle included.
            float aloneT = 9.0f;
            bz_SegmentIntersectFace(&d, &faces[i], &start, &alone, &aloneNormal, &aloneT);
            ASSERT_TRUE(SameBits(aloneT, t) && SameBits(alone, hit) && SameBits(aloneNormal, nrm))
                << n << " face " << i;
            if (t < best)
            {
                best = t;
                want = i;
                wantPoint = hit;
                wantNormal = nrm;
            }
        }
        ASSERT_EQ(got, want < 0 ? nullptr : &faces[size_t(want)]) << n;
        ASSERT_TRUE(SameBits(fraction, best)) << n;
        ASSERT_TRUE(SameBits(point, wantPoint) && SameBits(normal, wantNormal)) << n;
        (want < 0 ? misses : hits)++;
    }
    EXPECT_GT(hits, 3000);
    EXPECT_GT(misses, 3000);
}

// A body's collision with random poses and lump matrices, now and then not finite: the call's
// placements are the plain inverses and products bit for bit, and a pose that is not finite
// raises physics error 10 and gives nothing, as the plain check says.
TEST(WorldCollisionLanes, TheCallsPlacementsEqualThePlainProductsBitForBit)
{
    static std::vector<int32_t> codes;
    KeepAlive alive;
    bz_Phys_SetErrorHook([](int32_t code, const char *) { codes.push_back(code); });
    Random rnd;
    World w;
    int32_t spoiled = 0;
    for (int n = 0; n < 3000; n++)
    {
        bzM34 pose = rnd.Rigid(2.0f), lump = rnd.Rigid(2.0f);
        rnd.Spoil(n % 2 ? &pose : &lump, 0.1f);
        w.Place(BoxForm(BZ_SHAPE_ALIGNED_CUBOID, 0.5f), pose, lump);
        codes.clear();
        w.Collide();
        const bool finite = PlainFinite(pose) && PlainFinite(lump);
        ASSERT_EQ(codes.size(), finite ? 0u : 1u) << n;
        if (!finite)
        {
            ASSERT_EQ(codes[0], BZ_WORLD_ERROR_NAN);
            spoiled++;
            continue;
        }
        const bzWorldCollisionState &st = bz_PhysWorld_State();
        const bzM34 inverseLump = PlainInverse(lump);
        ASSERT_TRUE(SameBits(st.inverseLump, inverseLump)) << n;
        ASSERT_TRUE(SameBits(st.relative, PlainThen(pose, inverseLump))) << n;
        ASSERT_TRUE(SameBits(st.worldToBody, PlainInverse(pose))) << n;
    }
    bz_Phys_SetErrorHook(nullptr);
    EXPECT_GT(spoiled, 100);
}
