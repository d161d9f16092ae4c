// Gathered faces against rays, spheres, planes, triangles, forms of every kind and models: the
// tolerance tables of the ray test, touching cases, the kinds without a test and the margins.
#include "CollisionModelsTest.h"
#include "PairTestShapes.h"
#include "collision/FaceQueries.h"
#include "collision/FormQuery.h"
#include "scene/ModelGeometry.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pairtest;

namespace
{
// Face gives faceIndex -1 and the flags as given, and takes the plane's unit normal from the cross
// product (b - a) × (c - a), so corners running counter-clockwise seen from above give an upward
// normal. The plane distance is n · a. For Floor's corners: e1 = (4,0,0), e2 = (0,4,0), n =
// (0,0,16), which normalizes to (0,0,1) with distance 0.
bzDynFaceHit Face(bzV3 a, bzV3 b, bzV3 c, uint32_t flags = 0)
{
    bzDynFaceHit f{};
    f.faceIndex = -1;
    f.flags = flags;
    f.vertices[0] = a;
    f.vertices[1] = b;
    f.vertices[2] = c;
    bzV3 e1 = {{{b.x - a.x, b.y - a.y, b.z - a.z}}}, e2 = {{{c.x - a.x, c.y - a.y, c.z - a.z}}};
    bzV3 n = {{{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x}}};
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = {{{n.x / len, n.y / len, n.z / len}}};
    f.plane = {n, n.x * a.x + n.y * a.y + n.z * a.z};
    return f;
}

// The floor triangle z = 0 with corners (0,0), (4,0) and (0,4), normal up.
bzDynFaceHit Floor(uint32_t flags = 0)
{
    return Face(V(0, 0, 0), V(4, 0, 0), V(0, 4, 0), flags);
}

// List owns a face list for the lifetime of one test. It creates the list with room for one more
// entry than the faces given, copies each face into entries while bumping count, and frees the
// list in the destructor.
struct List
{
    bzDynFaceList *list;
    explicit List(const std::vector<bzDynFaceHit> &faces)
        : list(bz_DynFaceList_Create((int32_t)faces.size() + 1))
    {
        for (const bzDynFaceHit &f : faces)
            static_cast<bzDynFaceHit *>(list->entries)[list->count++] = f;
    }
    ~List() { bz_DynFaceList_Free(list); }
};

// The report made since it was taken, if any.
struct Reports
{
    // Taken when the object is built, so each Reports counts only the reports of the calls that
    // follow it.
    uint32_t before = bz_Error_ReportCount();
    bool One(const char *caption, const char *text) const
    {
        // Exactly one new report is needed: none, or two or more, fail whatever the texts say.
        if (bz_Error_ReportCount() != before + 1)
            return false;
        // Only the text up to the first newline is compared; with no newline, find gives npos and
        // the whole text is used.
        const std::string got = bz_Error_LastReportText();
        return std::string(bz_Error_LastReportCaption()) == caption &&
               got.substr(0, got.find('\n')) == text;
    }
};

// Each ray runs from origin along delta, and t is the fraction of delta travelled. For "half way",
// z = 2 - 4t reaches 0 at t = 0.5. For "parameter 1.00005", the plane lies 1.00005 deltas away and
// still counts, while 1.0002 misses. For "just past the long edge", x + y = 4.002 lies beyond the
// edge x + y = 4.
TEST(DynFaceRay, ToleranceTable)
{
    struct Case
    {
        const char *name;
        bzV3 origin, delta;
        // flags goes on the face itself, while twoSided drives the global switch bzgDynTwoSided.
        uint32_t flags;
        uint32_t twoSided;
        int32_t hit;
        float t;
    } cases[] = {
        {"ends on the face", V(1, 1, 1), V(0, 0, -1), 0, 0, 1, 1.0f},
        {"parameter 1.00005", V(1, 1, 1.00005f), V(0, 0, -1), 0, 0, 1, 1.00005f},
        {"parameter 1.0002", V(1, 1, 1.0002f), V(0, 0, -1), 0, 0, 0, 0},
        {"half way", V(1, 1, 2), V(0, 0, -4), 0, 0, 1, 0.5f},
        {"from behind", V(1, 1, -1), V(0, 0, 2), 0, 0, 0, 0},
        {"from behind, double-sided material", V(1, 1, -1), V(0, 0, 2), BZ_DYNFACE_TWO_SIDED, 0, 1,
         0.5f},
        {"from behind, two-sided switch", V(1, 1, -1), V(0, 0, 2), 0, 1, 1, 0.5f},
        {"parallel in the plane", V(0.5f, 0.5f, 0), V(1, 0, 0), 0, 1, 0, 0},
        {"nearly parallel", V(0.5f, 0.5f, 1e-8f), V(1, 0, -1e-7f), 0, 1, 0, 0},
        {"away from the face", V(1, 1, 1), V(0, 0, 1), 0, 1, 0, 0},
        {"on the long edge", V(2, 2, 1), V(0, 0, -1), 0, 0, 1, 1.0f},
        {"just past the long edge", V(2.001f, 2.001f, 1), V(0, 0, -1), 0, 0, 0, 0},
        {"on a corner", V(4, 0, 1), V(0, 0, -1), 0, 0, 1, 1.0f},
        {"beside the face", V(-0.01f, 1, 1), V(0, 0, -1), 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        const bzDynFaceHit f = Floor(c.flags);
        // The global switch is set for this case only and cleared right after the call, so later
        // cases and tests see 0.
        bzgDynTwoSided = c.twoSided;
        // The third member is 0 here, unlike the unbounded ray further down.
        const bzRay ray = {c.origin, c.delta, 0};
        float t = -1;
        // A sentinel far from the plane, so a hit must really write point for the z check to pass.
        bzV3 point = V(9, 9, 9);
        EXPECT_EQ(bz_DynFace_RayHitOne(&f, &ray, &t, &point), c.hit) << c.name;
        bzgDynTwoSided = 0;
        // t and point are only checked on a hit; a miss makes no promise about them here.
        if (c.hit)
        {
            EXPECT_NEAR(t, c.t, 1e-6f) << c.name;
            EXPECT_NEAR(point.z, 0.0f, 1e-5f) << c.name;
        }
    }
    // The in/out parameter bounds the hit: a limit below it misses and leaves it.
    const bzDynFaceHit f = Floor();
    const bzV3 o = V(1, 1, 2), d = V(0, 0, -4);
    float t = 0.4f;
    // The hit would lie at t = 0.5, because z = 2 - 4t reaches 0 half way, and that is past the
    // limit 0.4.
    EXPECT_EQ(bz_DynFace_RayHitNoPoint(&f, &o, &d, &t, nullptr), 0);
    EXPECT_EQ(t, 0.4f);
    // A face of no lump gives zero texture coordinates.
    t = 1.0f;
    // Preset to 7 so the check shows uv is overwritten.
    bzV2 uv = {{{7, 7}}};
    ASSERT_EQ(bz_DynFace_RayHit(&f, &o, &d, &t, nullptr, &uv), 1);
    EXPECT_EQ(uv.x, 0.0f);
    // An unbounded ray reaches any distance; a line both ways and both sides.
    const bzRay far = {V(1, 1, 1000), V(0, 0, -1), 1};
    // t still holds whatever limit the hit above left in it, yet the hit 1000 units away is found:
    // the unbounded ray is not stopped by that limit.
    EXPECT_EQ(bz_DynFace_RayHitOne(&f, &far, &t, nullptr), 1);
    EXPECT_NEAR(t, 1000.0f, 1e-3f);
    const bzV3 below = V(1, 1, -3), up = V(0, 0, -1);
    // The line from z = -3 runs downward, away from the face, yet it meets the plane behind its
    // origin at t = -3 (z = -3 + (-1)(-3) = 0), arriving from the face's back.
    EXPECT_EQ(bz_DynFace_LineHit(&f, &below, &up, &t, nullptr), 1);
    EXPECT_NEAR(t, -3.0f, 1e-6f);
}

TEST(DynFaceRay, ListsKeepTheNearestHit)
{
    // Two triangles facing up, at z = -1 and z = 2. Both cover (0,0), since there x + y = 0 ≤ 0.
    const bzDynFaceHit low = Face(V(-5, -5, -1), V(5, -5, -1), V(-5, 5, -1));
    const bzDynFaceHit high = Face(V(-5, -5, 2), V(5, -5, 2), V(-5, 5, 2));
    List faces({low, high});
    // Going from z = 5 by -10, the ray reaches the high face at t = 0.3 and the low face at t =
    // 0.6. The nearer one, entry 1, must win.
    const bzRay down = {V(0, 0, 5), V(0, 0, -10), 0};
    float t = 0;
    const bzDynFaceHit *hit = nullptr;
    bzV3 point;
    ASSERT_EQ(bz_DynForm_TestFaces(faces.list, &down, &t, nullptr, &hit, &point, nullptr), 1);
    EXPECT_NEAR(t, 0.3f, 1e-6f);
    EXPECT_EQ(hit, bz_DynFaceList_Entry(faces.list, 1));
    EXPECT_NEAR(point.z, 2.0f, 1e-5f);
    // From below only the backs face the ray: the switch decides, and is restored.
    const bzRay upward = {V(0, 0, -5), V(0, 0, 10), 0};
    EXPECT_EQ(bz_DynFaceList_RayHit(faces.list, &upward, &hit, 0, &t), 0);
    // With the switch on, the upward ray meets the low face first, at t = (-1 - (-5)) / 10 = 0.4.
    EXPECT_EQ(bz_DynFaceList_RayHit(faces.list, &upward, &hit, 1, &t), 1);
    EXPECT_EQ(hit, bz_DynFaceList_Entry(faces.list, 0));
    // The list call restores the switch it was given to 0 afterwards.
    EXPECT_EQ(bzgDynTwoSided, 0u);
    const bzV3 s = V(0, 0, -5), e = V(0, 0, 0);
    // The segment from z = -5 to 0 reaches the low face's back at z = -1 and hits, and stops short
    // of the high face at z = 2.
    ASSERT_EQ(bz_DynFaceList_SegmentHit(faces.list, &s, &e, &point), 1);
    EXPECT_NEAR(point.z, -1.0f, 1e-5f);
    const bzV3 aside = V(20, 0, 0), dir = V(0, 0, 1);
    // The line through (0,0,-5) going up crosses both faces; the line at x = 20 lies outside both
    // triangles.
    EXPECT_EQ(bz_DynFaceList_IntersectLine(faces.list, &s, &dir), 1);
    EXPECT_EQ(bz_DynFaceList_IntersectLine(faces.list, &aside, &dir), 0);
    List empty({});
    // A list with no entries gives 0.
    EXPECT_EQ(bz_DynForm_TestFaces(empty.list, &down, &t, nullptr, &hit, nullptr, nullptr), 0);
}

TEST(DynFacePlanes, StraddleTouchAndBehind)
{
    // A tilted face whose corners lie at heights 0, 1 and 2, so each case plane z = distance can
    // be placed at, between or beyond them.
    const bzDynFaceHit f = Face(V(0, 0, 0), V(4, 0, 1), V(0, 4, 2));
    struct Case
    {
        const char *name;
        bzPlane plane;
        int32_t intersects, behind;
    } cases[] = {
        {"straddles", {V(0, 0, 1), 1.0f}, 1, 1},
        {"touches at its top corner", {V(0, 0, 1), 2.0f}, 1, 1},
        {"all below", {V(0, 0, 1), 3.0f}, 0, 1},
        {"all above", {V(0, 0, 1), -0.5f}, 0, 0},
        {"touches at its low corner", {V(0, 0, 1), 0.0f}, 1, 1},
    };
    List faces({f});
    for (const Case &c : cases)
    {
        EXPECT_EQ(bz_DynFace_IntersectPlane(&f, &c.plane), c.intersects) << c.name;
        EXPECT_EQ(bz_DynFace_BehindPlane(&f, &c.plane), c.behind) << c.name;
        const bzDynFaceHit *hit = nullptr;
        // For a one-face list, the list test must agree with the single-face test.
        EXPECT_EQ(bz_DynFaceList_IntersectPlane(faces.list, &c.plane, &hit), c.intersects)
            << c.name;
    }
}

// A sphere that touches at exactly its radius counts as a hit. Edge cases: the centre
// (1,-0.35,0.3) lies sqrt(0.35² + 0.3²) ≈ 0.461 from edge point (1,0,0), a hit, while
// (1,-0.45,0.3) lies ≈ 0.541 away, a miss. Corner cases: (-0.3,-0.3,0) lies ≈ 0.424 from the
// corner at the origin, and (-0.4,-0.4,0) lies ≈ 0.566 from it.
TEST(DynFaceSphere, InsideEdgesAndCorners)
{
    const bzDynFaceHit f = Floor();
    struct Case
    {
        const char *name;
        bzV3 centre;
        float radius;
        int32_t hit;
    } cases[] = {
        {"above the inside, touching", V(1, 1, 0.5f), 0.5f, 1},
        {"above the inside, clear", V(1, 1, 0.5001f), 0.5f, 0},
        {"below the inside, touching", V(1, 1, -0.5f), 0.5f, 1},
        {"beside an edge, reaching it", V(1, -0.35f, 0.3f), 0.5f, 1},
        {"beside an edge, short of it", V(1, -0.45f, 0.3f), 0.5f, 0},
        {"by a corner, reaching it", V(-0.3f, -0.3f, 0), 0.5f, 1},
        {"by a corner, short of it", V(-0.4f, -0.4f, 0), 0.5f, 0},
        {"past a corner along an edge's line", V(5, 0, 0.3f), 0.5f, 0},
        {"in the plane, inside", V(1, 1, 0), 0.1f, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bz_DynFace_IntersectSphere(&f, &c.centre, c.radius), c.hit) << c.name;
}

// A triangle that merely touches the face with a corner counts. In "crosses just beside an edge",
// the triangle crosses z = 0 along x from -1 to -0.5 at y = 1, which lies wholly outside the
// face's edge at x = 0. "crosses over an edge" reaches (1,1,0), which is inside.
TEST(DynFaceTriangle, CrossingTouchingAndBeside)
{
    const bzDynFaceHit f = Floor();
    struct Case
    {
        const char *name;
        bzV3 tri[3];
        int32_t hit;
    } cases[] = {
        {"crosses the inside", {V(1, 1, -1), V(1, 1, 1), V(2, 1, 1)}, 1},
        {"above", {V(1, 1, 1), V(2, 1, 1), V(1, 2, 1)}, 0},
        {"crosses the plane beside the face", {V(5, 5, -1), V(5, 5, 1), V(6, 5, 1)}, 0},
        {"touches with a corner", {V(1, 1, 0), V(1, 1, 1), V(2, 1, 1)}, 1},
        {"crosses over an edge", {V(-1, 1, -1), V(-1, 1, 1), V(1, 1, 0)}, 1},
        {"crosses just beside an edge", {V(-1, 1, -1), V(-1, 1, 1), V(-0.5f, 1, 0)}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bz_DynFace_IntersectTriangle(&f, c.tri), c.hit) << c.name;
}

// A form of each kind against a floor of two triangles, 10 by 10, at z = 0.
TEST(DynFaceForms, EveryKindAgainstAFloor)
{
    // The two triangles share the diagonal from (-5,-5) to (5,5) and together cover the square
    // from -5 to 5.
    List floor(
        {Face(V(-5, -5, 0), V(5, -5, 0), V(5, 5, 0)), Face(V(-5, -5, 0), V(5, 5, 0), V(-5, 5, 0))});
    struct Case
    {
        const char *name;
        FormPtr form;
        int32_t touches, withMargin;
    };
    // touches is the result with no margin; withMargin is the result with a margin of 0.01. So a
    // gap of 0.005 fails the first test and passes the second.
    Case cases[] = {
        {"sphere resting", Sphere(V(1, 1, 0.5f), 0.5f), 1, 1},
        {"sphere 0.005 above", Sphere(V(1, 1, 0.505f), 0.5f), 0, 1},
        {"sphere well above", Sphere(V(1, 1, 2), 0.5f), 0, 0},
        {"capsule lying on it", TicTac(V(-1, 0, 0.3f), V(1, 0, 0.3f), 0.3f), 1, 1},
        {"capsule standing through it", TicTac(V(0, 0, -1), V(0, 0, 1), 0.1f), 1, 1},
        {"capsule above", TicTac(V(-1, 0, 0.5f), V(1, 0, 0.5f), 0.3f), 0, 0},
        {"capsule beside the floor", TicTac(V(6, 0, -1), V(6, 0, 1), 0.5f), 0, 0},
        {"box through it", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, -1), V(1, 1, 1))), 1, 1},
        {"box above", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0.5f), V(1, 1, 1))), 0, 0},
        {"box wider than the floor, through it",
         Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(-20, -20, -1), V(20, 20, 1))), 1, 1},
        {"rounded box resting on its rounding",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0.1f), V(1, 1, 1)), 0.1f), 1, 1},
        {"rounded box above its rounding",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0.2f), V(1, 1, 1)), 0.1f), 0, 0},
        {"aligned box through it", AlignedCuboid(V(0, 0, -1), V(1, 1, 1)), 1, 1},
        {"aligned box 0.005 above", AlignedCuboid(V(0, 0, 0.005f), V(1, 1, 1)), 0, 1},
        {"turned box through it", Cuboid(V(-1, -1, -1), V(1, 1, 1), Translation(0, 0, 0.5f)), 1, 1},
        // The margin form takes a cuboid without the margin.
        {"turned box 0.005 above", Cuboid(V(-1, -1, -1), V(1, 1, 1), Translation(0, 0, 1.005f)), 0,
         0},
    };
    for (const Case &c : cases)
    {
        // A null placement leaves the form where it was built.
        EXPECT_EQ(bz_DynFaceList_IntersectForm(c.form.get(), floor.list, nullptr), c.touches)
            << c.name;
        EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(c.form.get(), floor.list, nullptr, 0.01f),
                  c.withMargin)
            << c.name;
    }
    // A placement moves the form: the sphere well above, brought down onto the floor.
    FormPtr high = Sphere(V(1, 1, 2), 0.5f);
    const bzM34 down = Translation(0, 0, -1.5f);
    // The centre moves from z = 2 to 0.5, so the sphere of radius 0.5 rests on the floor.
    EXPECT_EQ(bz_DynFaceList_IntersectForm(high.get(), floor.list, &down), 1);
    const bzDynFaceHit *face = bz_DynFaceList_Entry(floor.list, 0);
    EXPECT_EQ(bz_DynFace_IntersectsForm(face, high->firstShape, &down), 1);
    // Without the placement, the same sphere at z = 2 is clear of the face.
    EXPECT_EQ(bz_DynFace_IntersectsForm(face, high->firstShape, nullptr), 0);
}

TEST(DynFaceForms, KindsWithoutATestAreReported)
{
    List floor({Floor()});
    FormPtr half = HalfSpace(V(0, 0, 1), 0.0f);
    FormPtr aligned = AlignedHalfSpace(BZ_DIRECTION_Z_PLUS, 0.0f);
    // The old value is kept and put back at the end, so later tests see it unchanged.
    const int32_t keep = bzgNoFatalExit;
    bzgNoFatalExit = 1;
    for (const FormPtr *f : {&half, &aligned})
    {
        Reports r;
        // Neither half-space kind is tested against faces: each call gives 0 and makes exactly one
        // report. The plain call and the margin call both use the same caption.
        EXPECT_EQ(bz_DynFaceList_IntersectForm(f->get(), floor.list, nullptr), 0);
        EXPECT_TRUE(r.One("FaceListToFormIntersection", "Unsupported shape"));
        Reports m;
        EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(f->get(), floor.list, nullptr, 0.01f), 0);
        EXPECT_TRUE(m.One("FaceListToFormIntersection", "Unsupported shape"));
    }
    FormPtr box = AlignedCuboid(V(0, 0, -1), V(1, 1, 1));
    Reports one;
    // The single-face form test reports an aligned cuboid as unsupported, although the list test
    // above handles that kind.
    EXPECT_EQ(
        bz_DynFace_IntersectsForm(bz_DynFaceList_Entry(floor.list, 0), box->firstShape, nullptr),
        0);
    EXPECT_TRUE(one.One("bz_DynFace_IntersectsForm", "Unsupported form"));
    bzgNoFatalExit = keep;
}

TEST(DynFaceForms, MarginFormsOfPolyhedraAreTheRoundedTest)
{
    // A box whose corner dips 0.001 under the floor: both the plain and the margin test touch;
    // a plain box hanging 0.001 above touches neither (the margin form has no rounding).
    List floor(
        {Face(V(-5, -5, 0), V(5, -5, 0), V(5, 5, 0)), Face(V(-5, -5, 0), V(5, 5, 0), V(-5, 5, 0))});
    FormPtr dips = Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, -0.001f), V(1, 1, 1)));
    FormPtr hangs = Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0.001f), V(1, 1, 1)));
    EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(dips.get(), floor.list, nullptr, 0.01f), 1);
    // The gap of 0.001 is a tenth of the margin of 0.01, yet the margin form still finds no touch.
    EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(hangs.get(), floor.list, nullptr, 0.01f), 0);
    // One face at a time, with a margin far larger than the gaps: the margin is not used, so
    // only the shapes that touch without it touch; a rounded box touches through its rounding.
    FormPtr rests = Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0.1f), V(1, 1, 1)), 0.1f);
    FormPtr floats = Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0.2f), V(1, 1, 1)), 0.1f);
    FormPtr flat = Hull(BZ_SHAPE_POLYGON, {V(1, 1, 0), V(2, 1, 0), V(1, 2, 0)});
    // Identity placements, so each shape is tested where it was built.
    const bzM34 m1 = Identity(), m2 = Identity();
    const bzDynFaceHit *f = bz_DynFaceList_Entry(floor.list, 0);
    struct Case
    {
        const char *name;
        const FormPtr *form;
        int32_t touches;
    } cases[] = {
        {"box dipping 0.001 under", &dips, 1},
        {"box hanging 0.001 above", &hangs, 0},
        {"rounded box resting on its rounding", &rests, 1},
        {"rounded box 0.1 above its rounding", &floats, 0},
        {"flat triangle lying on the face", &flat, 1},
    };
    // In every case both per-face margin tests give the same result. With a margin of 0.5, gaps of
    // 0.001 and 0.1 would both fall within it, so the results show the margin is not applied.
    for (const Case &c : cases)
    {
        const bzShape *shape = (*c.form)->firstShape;
        EXPECT_EQ(bz_DynFace_IntersectPolyhedronWithMargin(f, shape, &m1, &m2, 0.5f), c.touches)
            << c.name;
        EXPECT_EQ(bz_DynFace_IntersectRoundedPolyhedronWithMargin(f, shape, &m1, &m2, 0.5f),
                  c.touches)
            << c.name;
    }
}

TEST(DynFaceForms, AFlatShapeLyingOnAFaceTouchesItInTheMarginForm)
{
    // The triangle (1,1), (2,1), (1,2) lies in the floor's plane, inside the floor: no edge
    // crosses the plane, so the plain test finds nothing, while the margin form tests each
    // vertex as a sphere of radius 0 and finds the contact.
    List floor({Floor()});
    FormPtr flat = Hull(BZ_SHAPE_POLYGON, {V(1, 1, 0), V(2, 1, 0), V(1, 2, 0)});
    FormPtr lifted = Hull(BZ_SHAPE_POLYGON, {V(1, 1, 0.001f), V(2, 1, 0.001f), V(1, 2, 0.001f)});
    EXPECT_EQ(bz_DynFaceList_IntersectForm(flat.get(), floor.list, nullptr), 0);
    EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(flat.get(), floor.list, nullptr, 0.01f), 1);
    // The lift of 0.001 is well inside the margin of 0.01, yet nothing touches, which fits vertex
    // spheres of radius 0.
    EXPECT_EQ(bz_DynFaceList_IntersectFormWithMargin(lifted.get(), floor.list, nullptr, 0.01f), 0);
    const bzM34 m1 = Identity(), m2 = Identity();
    const bzDynFaceHit *f = bz_DynFaceList_Entry(floor.list, 0);
    // The per-face rounded test, with identity placements, also finds the flat triangle lying on
    // the face.
    EXPECT_EQ(bz_DynFace_IntersectRoundedPolyhedron(f, flat->firstShape, &m1, &m2), 1);
}

TEST(DynFaceBoxes, BoxesReachIntoFaces)
{
    List floor({Floor()});
    // The box straddles z = 0 over x and y from 1 to 2. All of that lies within the floor, since x
    // + y ≤ 4 with (2,2) on the long edge.
    const bzBox through = {V(1, 1, -0.5f), V(2, 2, 0.5f)};
    const bzBox above = {V(1, 1, 0.5f), V(2, 2, 1.5f)};
    EXPECT_EQ(bz_DynFaceList_IntersectAlignedBox(floor.list, &through), 1);
    EXPECT_EQ(bz_DynFaceList_IntersectAlignedBox(floor.list, &above), 0);
    const bzM34 lower = Translation(0, 0, -1);
    // Moved down by 1, the box above spans z from -0.5 to 0.5, the same as the box that goes
    // through.
    EXPECT_EQ(bz_DynFaceList_IntersectBox(floor.list, &above, &lower), 1);
}
using DynFaceModels = CollisionModelsTest;

TEST_F(DynFaceModels, ModelTrianglesAndLumpTreesMeetTheFaces)
{
    // One upright triangle through z = 0 at x from 1 to 2.
    bzModel *model = bz_CreateModel(0, 0);
    ASSERT_NE(model, nullptr);
    models.push_back(model);
    bzModelPart *part = MakePart(model, 3);
    part->positions[0][0] = V(1, 1, -1);
    part->positions[0][1] = V(2, 1, -1);
    part->positions[0][2] = V(1, 1, 1);
    SetFaces(part, {{0, 1, 2}});
    List floor({Floor()});
    // The triangle crosses z = 0 along y = 1 with x from 1 to 2. There x + y ≤ 3, which is inside
    // the floor.
    EXPECT_EQ(bz_DynModel_IntersectFaceList(model, floor.list, nullptr), 1);
    const bzM34 away = Translation(10, 0, 0), up = Translation(0, 0, 5);
    EXPECT_EQ(bz_DynModel_IntersectFaceList(model, floor.list, &away), 0);
    // Moved by 10 in x the triangle lies beside the floor; raised by 5 it spans z from 4 to 6.
    EXPECT_EQ(bz_DynModel_IntersectFaceList(model, floor.list, &up), 0);
    // In a tree: a child lump holding the model under a parent raised by 5, then the whole tree
    // brought down again by the given matrix.
    root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    root->matrix = up;
    bzLump *child = bz_Lump_CreateModel(model);
    bz_Lump_AppendChild(root, child);
    // The root's own matrix lifts the model to z from 4 to 6, so with no extra matrix it misses.
    EXPECT_EQ(bz_DynLumpTree_IntersectFaceList(root, floor.list, nullptr), 0);
    const bzM34 down = Translation(0, 0, -5);
    // The extra matrix lowers the tree by 5 and undoes the root's lift.
    EXPECT_EQ(bz_DynLumpTree_IntersectFaceList(root, floor.list, &down), 1);
}

TEST_F(DynFaceModels, ARayHitGivesTheTextureCoordinatesOfItsPoint)
{
    // One textured triangle of a real model, corners (0,0), (4,0) and (0,4) at z = 0 with the
    // texture coordinates (0,0), (1,0) and (0,1): the coordinates at a point are (x/4, y/4).
    bzMaterial *stone = bz_CreateMaterial("stone", 1);
    bz_IMGMAP *image = bz_CreateImgMap("grain", BZ_IMAGE_565, 2, 2, 0);
    bz_SetMaterialLayerTexture(stone, 0, image);
    const bzV3 corners[3] = {V(0, 0, 0), V(4, 0, 0), V(0, 4, 0)};
    const bzV2 uvs[3] = {{{{0, 0}}}, {{{1, 0}}}, {{{0, 1}}}};
    const bzModelFace face = {{0, 1, 2}, 0, 0};
    bzMaterial *const materials[1] = {stone};
    bzModel *model = bz_Scene_CreateModelFromFaces("tri", corners, uvs, 3, &face, materials, 1);
    ASSERT_NE(model, nullptr);
    models.push_back(model);
    root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bz_Lump_AppendChild(root, bz_Lump_CreateModel(model));

    // Gathered as the physics gathers it.
    bzDynFaceList *list = bz_DynFaceList_Create(4);
    const bzBox around = {V(-1, -1, -1), V(5, 5, 1)};
    // The call returns 0 here, yet it adds the one face the box surrounds to list.
    ASSERT_EQ(bz_DynForm_IntersectLumpTree(&around, nullptr, nullptr, root, list, 0, 0, 0, 0), 0);
    ASSERT_EQ(list->count, 1);

    // The ray reaches z = 0 at t = 0.5, at the point (1,2). That gives uv = (1/4, 2/4) = (0.25,
    // 0.5).
    const bzV3 origin = V(1, 2, 1), delta = V(0, 0, -2);
    const bzRay ray = {origin, delta, 0};
    float t = 0;
    bzV2 uv = {{{9, 9}}};
    // t starts at 0 here, as in the list test above, and the hit is still reported.
    ASSERT_EQ(bz_DynForm_TestFaces(list, &ray, &t, nullptr, nullptr, nullptr, &uv), 1);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    EXPECT_NEAR(uv.x, 0.25f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);
    // The test without the point gives them too.
    t = 1.0f;
    uv = {{{9, 9}}};
    ASSERT_EQ(bz_DynFace_RayHitNoPoint(bz_DynFaceList_Entry(list, 0), &origin, &delta, &t, &uv), 1);
    EXPECT_NEAR(uv.x, 0.25f, 1e-5f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-5f);

    // Everything made in this test is freed or released here. root is cleared after its tree is
    // destroyed.
    bz_DynFaceList_Free(list);
    bz_Lump_DestroyTree(root);
    root = nullptr;
    bz_ReleaseMaterial(stone);
    bz_ReleaseImgMap(image);
}
} // namespace
