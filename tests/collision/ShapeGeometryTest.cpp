// Shape geometry: point boxes, chains of shapes, face loops, polyhedron volume, oriented and
// minimum-volume boxes and the in-place transform of each kind.
#include "collision/Form.h"
#include "collision/ShapeGeometry.h"
#include "core/Error.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Ties a test's form to its scope: it is allocated with no parent and the null kind, and released
// by bz_Form_Free when the holder goes out of scope. The tests free only the form, never the
// shapes they create in h.form.
struct FormHolder
{
    bzForm *form;
    FormHolder() : form(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL)) {}
    ~FormHolder() { bz_Form_Free(form); }
};

// Corner i takes hi on x when bit 0 of i is set, on y for bit 1 and on z for bit 2. So corner 0 is
// lo, corner 7 is hi, and corner 5 (binary 101) is (hi.x, lo.y, hi.z).
std::vector<bzV3> BoxCorners(bzV3 lo, bzV3 hi)
{
    std::vector<bzV3> c;
    for (int i = 0; i < 8; i++)
        c.push_back({{{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}}});
    return c;
}

// A prepared polyhedral shape of the points, in the holder's form.
bzShape *Prepared(FormHolder &h, bzShapeKind kind, const std::vector<bzV3> &points)
{
    // Room is asked for the vertices only, with zero edges and faces. FaceLoopsOfACube expects six
    // faces after preparation, so the edges and planes come from bz_Shape_Prepare.
    bzShape *s = bz_Shape_Create(h.form, kind, (uint32_t)points.size(), 0, 0);
    for (size_t i = 0; i < points.size(); i++)
        bz_Shape_Hull(s)->vertices[i] = points[i];
    // Linking the shape into the form's chain is what lets bz_Form_TransformShapes and the form's
    // bounds reach it in TransformCarriesHullsAndTheirPlanes.
    FormAppendShape(h.form, s);
    // EXPECT rather than ASSERT: gtest's fatal assertions need a function returning void, and this
    // one returns the shape. A failed preparation is reported and the shape is still handed back.
    EXPECT_EQ(bz_Shape_Prepare(s), 0);
    return s;
}

// Moves each point in place by m. PolyhedronVolumes gives m a translation row as well as a
// rotation before calling it.
void Turn(std::vector<bzV3> &points, const bzM34 &m)
{
    for (bzV3 &p : points)
        bz_M34_TransformPoint(&m, &p);
}

TEST(ShapeGeometry, PointBoxesAndPlaneDistance)
{
    // Per axis the points span x from -1 to 1, y from -2 to 4 and z from 0 to 5, so the box is 2
    // by 6 by 5.
    const bzV3 pts[3] = {{{{1, -2, 3}}}, {{{-1, 4, 0}}}, {{{0, 0, 5}}}};
    bzBox box;
    PointsBox(pts, 3, &box);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.min.y, -2.0f);
    EXPECT_EQ(box.max.z, 5.0f);
    EXPECT_FLOAT_EQ(BoxVolume(&box), 2.0f * 6.0f * 5.0f);
    // Growing by 0.5 on every side adds 1 to each extent: 3 by 7 by 6, with min.x at -1.5 and
    // max.y at 4.5.
    PointsBoxGrown(pts, 3, 0.5f, &box);
    EXPECT_EQ(box.min.x, -1.5f);
    EXPECT_EQ(box.max.y, 4.5f);
    EXPECT_FLOAT_EQ(BoxVolume(&box), 3.0f * 7.0f * 6.0f);
    // The plane z = 2 with normal (0, 0, 1). The first point, at z = 3, lies 1 above it; the
    // second, at z = 0, lies 2 below it. Both distances come back positive.
    const bzPlane plane = {{{{0, 0, 1}}}, 2.0f};
    EXPECT_EQ(PlaneDistanceAbs(&pts[0], &plane), 1.0f);
    EXPECT_EQ(PlaneDistanceAbs(&pts[1], &plane), 2.0f);
}

TEST(ShapeGeometry, ChainEditing)
{
    FormHolder h;
    bzShape *a = bz_Shape_Create(h.form, BZ_SHAPE_SPHERE, 0, 0, 0);
    bzShape *b = bz_Shape_Create(h.form, BZ_SHAPE_SPHERE, 0, 0, 0);
    bzShape *c = bz_Shape_Create(h.form, BZ_SHAPE_SPHERE, 0, 0, 0);
    b->next = c; // a stale link is cleared on append
    EXPECT_EQ(FormAppendShape(h.form, a), 0);
    EXPECT_EQ(FormAppendShape(h.form, b), 0);
    // Appending cleared b's stale link to c, so the chain is a, b and c was not pulled in with it.
    EXPECT_EQ(b->next, nullptr);
    // Inserting at the head gives the order c, a, b checked below.
    EXPECT_EQ(FormInsertShapeFirst(h.form, c), 0);
    EXPECT_EQ(h.form->firstShape, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->next, b);
    // Unlinking the first makes the second first; twice gives "not in list".
    EXPECT_EQ(FormUnlinkShape(h.form, c), 0);
    EXPECT_EQ(h.form->firstShape, a);
    EXPECT_EQ(c->next, nullptr);
    // The second unlink of c fails with the code 135, and that code is also left as the last
    // error.
    EXPECT_EQ(FormUnlinkShape(h.form, c), 135);
    EXPECT_EQ(bz_GetLastError(), 135);
    EXPECT_STREQ(bz_GetErrorText(135), "dynamics: Form not in list");
    // The last one.
    EXPECT_EQ(FormUnlinkShape(h.form, b), 0);
    EXPECT_EQ(a->next, nullptr);
    // Removing the only shape left empties the chain, and a further unlink of it fails the same
    // way.
    EXPECT_EQ(FormUnlinkShape(h.form, a), 0);
    EXPECT_EQ(h.form->firstShape, nullptr);
    EXPECT_EQ(FormUnlinkShape(h.form, a), 135);
}

TEST(ShapeGeometry, FaceLoopsOfACube)
{
    FormHolder h;
    // A cube of side 2, built from the eight corners of (0,0,0)-(2,2,2).
    bzShape *cube = Prepared(h, BZ_SHAPE_POLYHEDRON, BoxCorners({{{0, 0, 0}}}, {{{2, 2, 2}}}));
    const bzHull *hull = bz_Shape_Hull(cube);
    // ASSERT rather than EXPECT: the loop below indexes the planes by face, which assumes the
    // cube's six faces.
    ASSERT_EQ(hull->faceCount, 6);
    for (int32_t f = 0; f < hull->faceCount; f++)
    {
        uint16_t loop[8];
        // FaceVertexLoop writes the face's boundary into loop, which has room for 8, and returns
        // the number of vertices; each cube face has 4. FaceVertexCount gives the same number
        // without a buffer.
        ASSERT_EQ(FaceVertexLoop(f, cube, loop, 8), 4) << f;
        EXPECT_EQ(FaceVertexCount(cube, f), 4);
        for (int32_t k = 0; k < 4; k++)
        {
            // Every loop vertex lies on its face's own plane, to within 1e-6.
            EXPECT_LT(PlaneDistanceAbs(&hull->vertices[loop[k]], &hull->planes[f]), 1e-6f);
            // Consecutive loop vertices are joined by an edge.
            const uint16_t a = loop[k], b = loop[(k + 1) % 4];
            bool joined = false;
            // Edges are unordered pairs, so a match is accepted in either direction.
            for (int32_t e = 0; e < hull->edgeCount; e++)
                joined = joined || (hull->edges[e].a == a && hull->edges[e].b == b) ||
                         (hull->edges[e].a == b && hull->edges[e].b == a);
            EXPECT_TRUE(joined) << "face " << f << " step " << k;
        }
        uint16_t small[3];
        // With room for only 3, the 4-vertex loop does not fit: the call returns -1 rather than a
        // shortened loop.
        EXPECT_EQ(FaceVertexLoop(f, cube, small, 3), -1);
    }
    uint16_t loop[8];
    // Face 6 is one past the last of the six faces, and -1 is before the first; both are refused
    // with -1.
    EXPECT_EQ(FaceVertexLoop(6, cube, loop, 8), -1);
    EXPECT_EQ(FaceVertexLoop(-1, cube, loop, 8), -1);
}

TEST(ShapeGeometry, AFaceWhoseBoundaryDoesNotCloseFails)
{
    // Vertex 0 leads into the ring 2-3-4, which never comes back to it.
    bzShape *s = bz_Shape_Create(nullptr, BZ_SHAPE_POLYHEDRON, 5, 5, 1);
    // The shape is made without a form, so it is released directly with bz_Shape_Free at the end.
    // Its hull has room for 5 vertices, 5 edges and 1 face, all filled by hand and never prepared.
    ASSERT_NE(s, nullptr);
    bzHull *hull = bz_Shape_Hull(s);
    const float heights[5] = {0.0f, 0.5f, 0.1f, 0.2f, 0.3f};
    for (int i = 0; i < 5; i++)
        hull->vertices[i] = {{{(float)i, (float)(i * i), heights[i]}}};
    const bzHullEdge edges[5] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 2}};
    for (int i = 0; i < 5; i++)
        hull->edges[i] = edges[i];
    // The only face is the plane z = 0, on which vertex 0 lies.
    hull->planes[0] = {{{{0, 0, 1}}}, 0.0f};
    uint16_t loop[64];
    EXPECT_EQ(FaceVertexLoop(0, s, loop, 64), -1);
    // FaceVertexCount fails together with FaceVertexLoop, also with -1.
    EXPECT_EQ(FaceVertexCount(s, 0), -1);
    // An open path ends without a next vertex.
    hull->edges[4] = {0, 1};
    EXPECT_EQ(FaceVertexLoop(0, s, loop, 64), -1);
    bz_Shape_Free(s);
}

TEST(ShapeGeometry, PolyhedronVolumes)
{
    FormHolder h;
    bzM34 turn;
    const bzV3 axis = {{{1, 2, 3}}};
    // A rotation about the unnormalised axis (1, 2, 3); the next line adds a move of (4, -5, 6).
    // The turned and moved cube must still have volume 1.
    bz_M34_FromAxisAngle(&turn, &axis, 37.0f);
    turn.row[3] = {{{4, -5, 6}}};
    std::vector<bzV3> turnedCube = BoxCorners({{{0, 0, 0}}}, {{{1, 1, 1}}});
    Turn(turnedCube, turn);
    struct Case
    {
        const char *what;
        std::vector<bzV3> points;
        float volume;
    };
    // The volumes worked out: the box is 2 x 3 x 4 = 24 and the tetrahedron 1/6. The octahedron is
    // two pyramids over a square of diagonal 2 (area 2) and height 1, so 2 x 2/3 = 4/3. The prism
    // is a right triangle with legs 2 (area 2) times height 3, so 6.
    const Case cases[] = {
        {"unit cube", BoxCorners({{{0, 0, 0}}}, {{{1, 1, 1}}}), 1.0f},
        {"cube of side 2", BoxCorners({{{-1, -1, -1}}}, {{{1, 1, 1}}}), 8.0f},
        {"box", BoxCorners({{{1, 2, 3}}}, {{{3, 5, 7}}}), 24.0f},
        {"turned and moved unit cube", turnedCube, 1.0f},
        {"tetrahedron", {{{{0, 0, 0}}}, {{{1, 0, 0}}}, {{{0, 1, 0}}}, {{{0, 0, 1}}}}, 0.16666667f},
        {"octahedron",
         {{{{1, 0, 0}}},
          {{{-1, 0, 0}}},
          {{{0, 1, 0}}},
          {{{0, -1, 0}}},
          {{{0, 0, 1}}},
          {{{0, 0, -1}}}},
         1.3333334f},
        {"prism",
         {{{{0, 0, 0}}}, {{{2, 0, 0}}}, {{{0, 2, 0}}}, {{{0, 0, 3}}}, {{{2, 0, 3}}}, {{{0, 2, 3}}}},
         6.0f},
    };
    for (const Case &c : cases)
    {
        bzShape *s = Prepared(h, BZ_SHAPE_POLYHEDRON, c.points);
        // The tolerance is 2e-6 of the volume: 1.6e-5 for the cube of side 2 and 4.8e-5 for the
        // box.
        EXPECT_NEAR(PolyhedronVolume(s), c.volume, 2e-6f * c.volume) << c.what;
    }
    // A flat set is a polygon of no volume.
    bzShape *flat = Prepared(h, BZ_SHAPE_POLYHEDRON,
                             {{{{0, 0, 0}}}, {{{3, 0, 0}}}, {{{3, 3, 0}}}, {{{0, 3, 0}}}});
    // Preparation turns four coplanar points into the polygon kind, whose volume is exactly 0.
    EXPECT_EQ(flat->kind, BZ_SHAPE_POLYGON);
    EXPECT_EQ(PolyhedronVolume(flat), 0.0f);
}

// A pyramid over a regular polygon of n sides (radius 10, in z = 0) with its apex at height 5,
// made by hand: its vertex count may exceed what shape creation accepts. Face 0 is the base.
struct HandPyramid
{
    // Base vertices at indices 0 to n - 1, then the apex at index n.
    std::vector<bzV3> vertices;
    std::vector<bzHullEdge> edges;
    std::vector<bzPlane> planes;
    // The hull's vertices, edges and planes point straight into the three vectors' storage through
    // data(). The vectors must not grow once the constructor has run, and a copy of the pyramid
    // would still point into the original's storage.
    bzPolyhedronShape shape = {};
    explicit HandPyramid(int32_t n)
    {
        const double radius = 10.0, height = 5.0, pi = 3.14159265358979323846;
        for (int32_t i = 0; i < n; i++)
            vertices.push_back({{{(float)(radius * std::cos(2 * pi * i / n)),
                                  (float)(radius * std::sin(2 * pi * i / n)), 0.0f}}});
        vertices.push_back({{{0.0f, 0.0f, (float)height}}});
        // Face 0, the base, faces down: normal (0, 0, -1) with d 0, the plane z = 0.
        planes.push_back({{{{0.0f, 0.0f, -1.0f}}}, 0.0f});
        for (int32_t i = 0; i < n; i++)
        {
            // A base edge runs from vertex i to the next, with n wrapping to 0, and a side edge
            // runs from i to the apex at index n: 2n edges in all.
            edges.push_back({(uint16_t)i, (uint16_t)((i + 1) % n)});
            edges.push_back({(uint16_t)i, (uint16_t)n});
            // The side through base vertices i and i + 1: outward along the mid-edge direction.
            const double mid = 2 * pi * (i + 0.5) / n, across = radius * std::cos(pi / n);
            const double len = std::sqrt(height * height + across * across);
            const bzV3 normal = {{{(float)(height * std::cos(mid) / len),
                                   (float)(height * std::sin(mid) / len), (float)(across / len)}}};
            planes.push_back({normal, (float)(height * across / len)});
        }
        shape.kind = BZ_SHAPE_POLYHEDRON;
        bzHull &hull = shape.hull;
        // Count and room are set equal. The int16_t fields hold n + 1 vertices and 2n edges, which
        // is 321 and 640 for n = 320.
        hull.vertexCount = hull.vertexRoom = (int16_t)vertices.size();
        hull.edgeCount = hull.edgeRoom = (int16_t)edges.size();
        hull.faceCount = hull.faceRoom = (int16_t)planes.size();
        hull.vertices = vertices.data();
        hull.edges = edges.data();
        hull.planes = planes.data();
    }
    // Base area n/2 r^2 sin(2 pi / n) times the height, over 3.
    static double Volume(int32_t n)
    {
        // For n = 8: 0.5 x 8 x 100 x sin(45°) ≈ 282.84 of base area, times 5/3, gives ≈ 471.4.
        return 0.5 * n * 100.0 * std::sin(2 * 3.14159265358979323846 / n) * 5.0 / 3.0;
    }
};

TEST(ShapeGeometry, FaceLoopsAndVolumesBeyondTheCreationLimit)
{
    // The face loop is counted in a table of 512 entries and the volume keeps a value for each
    // of up to 300 vertices, both without any report.
    const struct
    {
        // baseLoop is the expected vertex count of face 0, which is n. measured is false where the
        // volume is expected to be 0: at 320 sides, that is 321 vertices.
        int32_t sides, baseLoop;
        bool measured;
    } cases[] = {{8, 8, true}, {250, 250, true}, {299, 299, true}, {320, 320, false}};
    for (const auto &c : cases)
    {
        HandPyramid pyramid(c.sides);
        // The error report count is taken before the queries and compared after them, so any
        // report the queries make fails the case.
        const uint32_t reports = bz_Error_ReportCount();
        EXPECT_EQ(FaceVertexCount(&pyramid.shape, 0), c.baseLoop) << c.sides;
        // Every side face is a triangle: two base vertices and the apex.
        EXPECT_EQ(FaceVertexCount(&pyramid.shape, 1), 3) << c.sides;
        const double expected = c.measured ? HandPyramid::Volume(c.sides) : 0.0;
        // Where expected is 0, the tolerance 1e-4 x 0 is 0 as well, so the 320-sided pyramid must
        // give exactly 0.
        EXPECT_NEAR(PolyhedronVolume(&pyramid.shape), expected, 1e-4 * expected) << c.sides;
        EXPECT_EQ(bz_Error_ReportCount(), reports) << c.sides;
    }
}

TEST(ShapeGeometry, PolyhedronVolumeOfACountPastItsArraysIsZero)
{
    bzShape *s = bz_Shape_Create(nullptr, BZ_SHAPE_POLYHEDRON, 192, 0, 0);
    ASSERT_NE(s, nullptr);
    bz_Shape_Hull(s)->vertexCount = 193; // a count written over by its user
    const uint32_t reports = bz_Error_ReportCount();
    // With the count one past the 192 vertices created, the volume is 0 and nothing is reported.
    EXPECT_EQ(PolyhedronVolume(s), 0.0f);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    bz_Shape_Free(s);
}

TEST(ShapeGeometry, OrientedBoxFollowsTheLongestEdge)
{
    FormHolder h;
    // A 4 x 1 x 0.5 plank, turned 45° about z so that its long edge runs along (√½, √½, 0), up to
    // sign.
    std::vector<bzV3> plank = BoxCorners({{{0, 0, 0}}}, {{{4, 1, 0.5f}}});
    bzM34 turn;
    bz_M34_RotationZ(&turn, 45.0f);
    Turn(plank, turn);
    bzShape *s = Prepared(h, BZ_SHAPE_POLYHEDRON, plank);
    const bzPolyhedronShape *p = bz_Shape_AsPolyhedron(s);
    // Frame row 0 follows the long edge, so both components are near 0.70710678 in magnitude.
    // Their sign is not fixed, hence fabs.
    EXPECT_NEAR(std::fabs(p->orientedFrame.row[0].x), 0.70710678f, 1e-6f);
    EXPECT_NEAR(std::fabs(p->orientedFrame.row[0].y), 0.70710678f, 1e-6f);
    // Measured in the frame, the box has the plank's own extents: 4, 1 and 0.5.
    EXPECT_NEAR(p->orientedBox.max.x - p->orientedBox.min.x, 4.0f, 1e-5f);
    EXPECT_NEAR(p->orientedBox.max.y - p->orientedBox.min.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p->orientedBox.max.z - p->orientedBox.min.z, 0.5f, 1e-5f);
    EXPECT_NEAR(bz_V3_Length(&p->orientedFrame.row[2]), 1.0f, 1e-6f);
    // The frame carries no translation along x.
    EXPECT_EQ(p->orientedFrame.row[3].x, 0.0f);
}

TEST(ShapeGeometry, MinimumVolumeBoxOfAnAlignedBoxDoesNotTurn)
{
    const std::vector<bzV3> pts = BoxCorners({{{1, 2, 3}}}, {{{3, 5, 7}}});
    bzM34 rotation;
    bzBox box;
    // An aligned 2 x 3 x 4 box is already the smallest: volume exactly 24, the identity rotation,
    // and the box in the points' own coordinates, from (1, 2, 3) to (3, 5, 7).
    EXPECT_EQ(FitMinimumVolumeBox(pts.data(), 8, &rotation, &box), 24.0f);
    EXPECT_EQ(bz_M34_IsIdentity(&rotation), 1);
    EXPECT_EQ(box.min.x, 1.0f);
    EXPECT_EQ(box.max.z, 7.0f);
    EXPECT_EQ(RotatedPointsBoxVolume(bz_M34_Identity(), pts.data(), 8, &box), 24.0f);
}

TEST(ShapeGeometry, MinimumVolumeBoxFindsATurnedBox)
{
    // A 1 x 2 x 3 box, volume 6, turned 30° about z. Its aligned box is (cos 30 + 2 sin 30) by
    // (sin 30 + 2 cos 30), that is 1.866 x 2.232 in x and y, times 3: about 12.5, which start
    // holds.
    std::vector<bzV3> pts = BoxCorners({{{0, 0, 0}}}, {{{1, 2, 3}}});
    bzM34 turn;
    bz_M34_RotationZ(&turn, 30.0f);
    Turn(pts, turn);
    bzBox aligned;
    const float start = RotatedPointsBoxVolume(bz_M34_Identity(), pts.data(), 8, &aligned);
    bzM34 rotation;
    bzBox box;
    const float found = FitMinimumVolumeBox(pts.data(), 8, &rotation, &box);
    EXPECT_LT(found, start);
    // The search need not land on 6 exactly; anything within 0.06 (1%) is accepted. The returned
    // box must have the returned volume.
    EXPECT_NEAR(found, 6.0f, 0.06f);
    EXPECT_NEAR(BoxVolume(&box), found, 1e-5f);
}

TEST(ShapeGeometry, TransformMovesEachKind)
{
    FormHolder h;
    bzM34 m;
    // A quarter turn about z, then a move of (5, 0, 2). A point (x, y, z) goes to (5 - y, x, z +
    // 2), as the sphere's centre (1, 0, 0) going to (5, 1, 2) shows.
    bz_M34_RotationZ(&m, 90.0f);
    m.row[3] = {{{5, 0, 2}}};

    bzShape *sphere = bz_Shape_Create(h.form, BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(sphere)->centre = {{{1, 0, 0}}};
    bz_Shape_AsSphere(sphere)->radius = 0.5f;
    EXPECT_EQ(bz_Shape_Transform(sphere, &m, 1), 0);
    const bzV3 &c = bz_Shape_AsSphere(sphere)->centre;
    EXPECT_NEAR(c.x, 5.0f, 1e-6f);
    EXPECT_NEAR(c.y, 1.0f, 1e-6f);
    EXPECT_NEAR(c.z, 2.0f, 1e-6f);
    // The transform refreshes the bounds: the centre's y of 1 less the radius 0.5 gives min.y 0.5,
    // and its z of 2 plus 0.5 gives max.z 2.5.
    EXPECT_NEAR(bz_Shape_Bounds(sphere)->min.y, 0.5f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(sphere)->max.z, 2.5f, 1e-6f);

    bzShape *tt = bz_Shape_Create(h.form, BZ_SHAPE_TIC_TAC, 0, 0, 0);
    bz_Shape_AsTicTac(tt)->radius = 1.0f;
    bz_Shape_AsTicTac(tt)->segmentEnd = {{{0, 3, 0}}};
    bz_Shape_Transform(tt, &m, 1);
    // The end (0, 3, 0) goes to (2, 0, 2). Bounds along x from 1 to 6 are the ends at x = 2 and x
    // = 5, widened by the radius 1.
    EXPECT_NEAR(bz_Shape_AsTicTac(tt)->segmentEnd.x, 2.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(tt)->min.x, 1.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(tt)->max.x, 6.0f, 1e-6f);

    bzShape *box = bz_Shape_Create(h.form, BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(box) = {{{{0, 0, 0}}}, {{{1, 2, 3}}}};
    // A quarter turn keeps the box aligned: x from 3 to 5, y from 0 to 1 and z from 2 to 5. The
    // box's hull vertices move with it, and vertex 7 reaches z = 5.
    bz_Shape_Transform(box, &m, 1);
    EXPECT_NEAR(bz_Shape_Bounds(box)->min.x, 3.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(box)->max.x, 5.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(box)->max.y, 1.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Hull(box)->vertices[7].z, 5.0f, 1e-6f);

    bzShape *cub = bz_Shape_Create(h.form, BZ_SHAPE_CUBOID, 0, 0, 0);
    bz_Shape_AsCuboid(cub)->localMin = {{{-1, -1, -1}}};
    bz_Shape_AsCuboid(cub)->localMax = {{{1, 1, 1}}};
    // Through m the placement's translation (3, 0, 0) goes to (5, 3, 2). The cube of half size 1
    // around it gives min.y 2 and max.x 6, and the hull built by bz_Shape_Prepare moves too.
    bz_M34_Translation(&bz_Shape_AsCuboid(cub)->placement, 3, 0, 0);
    bz_Shape_Prepare(cub);
    bz_Shape_Transform(cub, &m, 1);
    EXPECT_NEAR(bz_Shape_AsCuboid(cub)->placement.row[3].y, 3.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(cub)->min.y, 2.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Bounds(cub)->max.x, 6.0f, 1e-6f);
    EXPECT_NEAR(bz_Shape_Hull(cub)->vertices[0].y, 2.0f, 1e-6f);

    // An XMinus half-space x >= -2 moved by +1 along x becomes the plane -x <= 1.
    bzShape *half = bz_Shape_CreateAlignedHalfSpace(h.form, BZ_DIRECTION_X_MINUS, 2.0f);
    bzM34 shift;
    bz_M34_Translation(&shift, 1, 0, 0);
    EXPECT_EQ(bz_Shape_Transform(half, &shift, 1), 0);
    // The aligned kind is rewritten as a general half-space.
    EXPECT_EQ(half->kind, BZ_SHAPE_HALF_SPACE);
    EXPECT_EQ(bz_Shape_AsHalfSpace(half)->plane.n.x, -1.0f);
    EXPECT_FLOAT_EQ(bz_Shape_AsHalfSpace(half)->plane.d, 1.0f);
    // Turned a quarter about z, the normal (-1, 0, 0) becomes (0, -1, 0).
    bz_Shape_Transform(half, &m, 1);
    EXPECT_NEAR(bz_Shape_AsHalfSpace(half)->plane.n.y, -1.0f, 1e-6f);
}

TEST(ShapeGeometry, TransformCarriesHullsAndTheirPlanes)
{
    // Runs once with ortho 1 and a pure turn, and once with 0, where the matrix is also stretched.
    for (int32_t ortho : {1, 0})
    {
        FormHolder h;
        bzShape *cube = Prepared(h, BZ_SHAPE_POLYHEDRON, BoxCorners({{{0, 0, 0}}}, {{{1, 1, 1}}}));
        bzShape *round =
            Prepared(h, BZ_SHAPE_ROUNDED_POLYHEDRON, BoxCorners({{{0, 0, 0}}}, {{{1, 1, 1}}}));
        bzM34 m;
        bz_M34_RotationX(&m, 30.0f);
        if (!ortho)
            bz_M34_ScaleRows(&m, 2.0f, 1.0f,
                             1.0f); // stretched along x: planes need the general rule
        m.row[3] = {{{-1, 2, 0.5f}}};
        // Moves every shape in the form's chain, both hulls included. The last argument is the
        // loop's ortho flag.
        bz_Form_TransformShapes(h.form, &m, ortho);
        for (bzShape *s : {cube, round})
        {
            const bzHull *hull = bz_Shape_Hull(s);
            for (int32_t f = 0; f < hull->faceCount; f++)
            {
                // Face normals stay at unit length after the transform.
                EXPECT_NEAR(bz_V3_Length(&hull->planes[f].n), 1.0f, 1e-6f);
                int on = 0;
                for (int32_t v = 0; v < hull->vertexCount; v++)
                {
                    const float d =
                        bz_V3_Dot(&hull->planes[f].n, &hull->vertices[v]) - hull->planes[f].d;
                    // Every vertex is on or below each face plane, and exactly four lie on each
                    // face, as on a cube.
                    EXPECT_LE(d, 1e-5f) << "ortho " << ortho << " face " << f;
                    on += std::fabs(d) < 1e-5f;
                }
                EXPECT_EQ(on, 4) << "ortho " << ortho << " face " << f;
            }
        }
        // Stretching x by 2 doubles the unit cube's volume.
        EXPECT_NEAR(PolyhedronVolume(cube), ortho ? 1.0f : 2.0f, 1e-5f);
        // Bounds follow the vertices, grown by the rounding.
        const bzBox *b = bz_Shape_Bounds(cube), *r = bz_Shape_Bounds(round);
        // The rounded hull's bounds are 0.1 wider on each side than the plain hull's, although
        // Prepared never sets a rounding.
        EXPECT_NEAR(r->min.x, b->min.x - 0.1f, 1e-6f);
        EXPECT_NEAR(r->max.z, b->max.z + 0.1f, 1e-6f);
        // min.x is -1: the turn about x leaves x alone, the stretch keeps x = 0 at 0, and the move
        // adds -1.
        EXPECT_NEAR(b->min.x, -1.0f, 1e-6f);
        // The form's bounds take in the rounded shape, the wider of the two.
        EXPECT_NEAR(h.form->bounds.max.x, r->max.x, 1e-6f);
    }
}
} // namespace
