#include "models/ModelCleanup.h"

#include "maths/Matrix.h"
#include "device/RenderTable.h"
#include "models/DisplayModels.h"
#include "models/Model.h"
#include "models/ModelPrepare.h"
#include "scene/Lump.h"
#include "scene/Path.h"

#include "ModelsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using ModelCleanupTest = ModelRecordsTest;

// A model of editable geometry only: the vertices and polygons given, no part.
bzModel *Editable(const std::vector<bzV3> &vertices,
                  const std::vector<std::array<uint32_t, 3>> &polygons)
{
    bzModel *m = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_CreateModelVertexData(m, static_cast<int32_t>(vertices.size()),
                                       static_cast<int32_t>(polygons.size())),
              0);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        m->vertexData->vertices[i].x = vertices[i].x;
        m->vertexData->vertices[i].y = vertices[i].y;
        m->vertexData->vertices[i].z = vertices[i].z;
    }
    for (size_t i = 0; i < polygons.size(); ++i)
        for (int32_t k = 0; k < 3; ++k)
        {
            m->vertexData->polygons[i].v[k] = polygons[i][k];
            m->vertexData->polygons[i].colours[k] = 0xFF000000u | polygons[i][k];
        }
    return m;
}

TEST_F(ModelCleanupTest, CleaningMergesDropsAndRenumbers)
{
    struct Case
    {
        const char *what;
        std::vector<bzV3> vertices;
        std::vector<std::array<uint32_t, 3>> polygons;
        int32_t removed, welded, degenerate, duplicates;
        std::vector<std::array<uint32_t, 3>> after; // empty: untouched
    };
    const float e = 0.00005f;
    const std::vector<Case> cases = {
        {"nothing to do",
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
         {{0, 1, 2}, {0, 2, 3}},
         0,
         0,
         0,
         0,
         {}},
        {"a polygon welded to one point",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {5 + e, 5, 5}, {5, 5 + e, 5}},
         {{0, 1, 2}, {3, 4, 5}},
         3,
         2,
         1,
         0,
         // Corners numbered in order of use, last corner first.
         {{2, 1, 0}}},
        {"(a, b, c) and (b, c, a)",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         {{0, 1, 2}, {1, 2, 0}},
         0,
         0,
         0,
         1,
         {{2, 1, 0}}},
        {"a corner welded into a neighbour's",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + e, 0, 0}, {1, 1, 0}},
         {{0, 1, 2}, {3, 4, 2}},
         1,
         1,
         0,
         0,
         {{2, 1, 0}, {1, 3, 0}}},
    };
    for (const Case &c : cases)
    {
        bzModel *m = Editable(c.vertices, c.polygons);
        std::vector<bzModelPolygon> before(m->vertexData->polygons,
                                           m->vertexData->polygons + c.polygons.size());
        int32_t removed = -1, welded = -1, degenerate = -1, duplicates = -1;
        ASSERT_EQ(bz_CleanModelGeometry(m, &removed, &welded, &degenerate, &duplicates), 0)
            << c.what;
        EXPECT_EQ(removed, c.removed) << c.what;
        EXPECT_EQ(welded, c.welded) << c.what;
        EXPECT_EQ(degenerate, c.degenerate) << c.what;
        EXPECT_EQ(duplicates, c.duplicates) << c.what;
        const bzModelVertexData *d = m->vertexData;
        if (c.after.empty())
        {
            EXPECT_EQ(m->part, nullptr) << c.what << ": rebuilt";
            EXPECT_EQ(
                std::memcmp(before.data(), d->polygons, before.size() * sizeof(bzModelPolygon)), 0)
                << c.what;
        }
        else
        {
            EXPECT_NE(m->part, nullptr) << c.what << ": not rebuilt";
            ASSERT_EQ(d->polygonCount, static_cast<int32_t>(c.after.size())) << c.what;
            for (size_t i = 0; i < c.after.size(); ++i)
                for (int32_t k = 0; k < 3; ++k)
                    EXPECT_EQ(d->polygons[i].v[k], c.after[i][k]) << c.what << " " << i;
            EXPECT_EQ(d->vertexCount, static_cast<int32_t>(c.vertices.size()) - c.removed);
        }
        bz_ReleaseModel(m);
    }
    // The corner's colour turns with its index: (1, 2, 0), given twice so that there is work
    // to do, starts again at vertex 0's corner.
    bzModel *turned = Editable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 0}, {1, 2, 0}});
    ASSERT_EQ(bz_CleanModelGeometry(turned, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(turned->vertexData->polygons[0].colours[0], 0xFF000000u);
    EXPECT_EQ(turned->vertexData->polygons[0].colours[1], 0xFF000001u);
    bz_ReleaseModel(turned);
}

TEST_F(ModelCleanupTest, AnalysisCountsWithoutChanging)
{
    const float e = 0.00005f;
    bzModel *m = Editable(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {5 + e, 5, 5}, {5, 5 + e, 5}, {7, 7, 7}},
        {{0, 1, 2}, {3, 4, 5}, {1, 2, 0}});
    int32_t unreferenced = -1, duplicates = -1, degenerate = -1, same = -1;
    ASSERT_EQ(bz_AnalyseModelGeometry(m, &unreferenced, &duplicates, &degenerate, &same), 0);
    EXPECT_EQ(unreferenced, 1);
    EXPECT_EQ(duplicates, 2);
    EXPECT_EQ(degenerate, 1);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(m->vertexData->vertexCount, 7);
    EXPECT_EQ(m->vertexData->polygonCount, 3);
    // A reversed winding is not the same polygon.
    m->vertexData->polygons[2].v[0] = 2;
    m->vertexData->polygons[2].v[1] = 1;
    m->vertexData->polygons[2].v[2] = 0;
    ASSERT_EQ(bz_AnalyseModelGeometry(m, nullptr, nullptr, nullptr, &same), 0);
    EXPECT_EQ(same, 0);
    bz_ReleaseModel(m);

    // No model, no vertex data, corners past the vertices: every counter 0.
    EXPECT_EQ(bz_AnalyseModelGeometry(nullptr, &unreferenced, nullptr, nullptr, nullptr),
              BZ_ERROR_NO_MODEL);
    EXPECT_EQ(unreferenced, 0);
    bzModel *bare = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_CleanModelGeometry(bare, &unreferenced, nullptr, nullptr, nullptr),
              BZ_ERROR_NO_VERTEX_DATA);
    bz_ReleaseModel(bare);
    bzModel *lying = Editable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 3}});
    EXPECT_EQ(bz_CleanModelGeometry(lying, nullptr, nullptr, nullptr, nullptr),
              BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bz_AnalyseModelGeometry(lying, nullptr, nullptr, nullptr, nullptr),
              BZ_ERROR_INVALID_PARAMETER);
    bz_ReleaseModel(lying);

    // Welding no polygons changes nothing.
    bzModel *loose = Editable({{0, 0, 0}, {0, 0, 0}}, {});
    EXPECT_EQ(bz_WeldModelVertices(loose), 0);
    EXPECT_EQ(loose->vertexData->vertexCount, 2);
    bz_ReleaseModel(loose);
}

TEST_F(ModelCleanupTest, TheToleranceOrder)
{
    struct Case
    {
        bzV3 a, b;
        int32_t order;
    };
    for (const Case &c :
         {Case{{0, 0, 0}, {0.0001f, 0, 0}, 0}, Case{{0, 0, 0}, {0.00011f, 0, 0}, -1},
          Case{{0, 0.5f, 0}, {0, 0, 9}, 1}, Case{{0, 0, -0.0002f}, {0, 0, 0}, -1},
          Case{{1, 2, 3}, {1.00009f, 1.99991f, 3.00009f}, 0}})
    {
        EXPECT_EQ(CompareVerticesWithTolerance(&c.a, &c.b), c.order);
        EXPECT_EQ(CompareVerticesWithTolerance(&c.b, &c.a), -c.order);
        EXPECT_EQ(bz_VerticesEqual(&c.a, &c.b), c.order == 0 ? 1 : 0);
    }
}

TEST_F(ModelCleanupTest, TransformingAndCentring)
{
    bzModel *m = Editable({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 1, 2}, {1, 3, 2}});
    bzM34 move = *bz_M34_Identity();
    move.row[3] = {1.0f, 2.0f, 3.0f};
    ASSERT_EQ(bz_TransformModel(m, &move), 0);
    EXPECT_EQ(m->vertexData->vertices[3].x, 3.0f);
    EXPECT_EQ(m->vertexData->vertices[3].z, 3.0f);
    ASSERT_NE(m->part, nullptr);
    const bzV3 centre = m->centre;
    EXPECT_NEAR(centre.x, 2.0f, 1e-3f);
    bzV3 old{};
    ASSERT_EQ(bz_CentreModel(m, &old), 0);
    EXPECT_EQ(old.y, centre.y);
    EXPECT_NEAR(m->vertexData->vertices[0].x, 1.0f - centre.x, 1e-5f);
    EXPECT_NEAR(m->vertexData->vertices[0].z, 3.0f - centre.z, 1e-5f);

    // Without editable geometry the part's positions move and the bounds follow.
    bz_FreeModelVertexData(m);
    move.row[3] = {0.0f, 0.0f, 10.0f};
    ASSERT_EQ(bz_TransformModel(m, &move), 0);
    EXPECT_NEAR(m->boxMin.z, 10.0f, 1e-5f);
    EXPECT_NEAR(m->boxMax.z, 10.0f, 1e-5f);
    EXPECT_EQ(bz_TransformModel(nullptr, &move), BZ_ERROR_NO_MODEL);
    EXPECT_EQ(bz_TransformModel(m, nullptr), BZ_ERROR_INVALID_PARAMETER);
    bz_ReleaseModel(m);
}

// A model of a part only, moved by a quarter turn about z (x onto y) and 10 along x, so
// (x, y, z) goes to (10 - y, x, z): every part position moves, the box and radius follow,
// the part is not held for editing afterwards and the renderer is handed the change.
TEST_F(ModelCleanupTest, FormDataMovesEveryVertexAndTheBounds)
{
    bzModel *m = Editable({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}}, {{0, 1, 2}, {1, 3, 2}});
    ASSERT_EQ(bz_PrepareModelGeometry(m, 0xFFFFFBF), 0);
    bz_FreeModelVertexData(m);
    ASSERT_NE(m->part, nullptr);
    bzModelPart *part = m->part;
    std::vector<bzV3> before(part->positions[0], part->positions[0] + part->vertexCount);
    bzM34 turn = *bz_M34_Identity();
    turn.row[0] = {0.0f, 1.0f, 0.0f};
    turn.row[1] = {-1.0f, 0.0f, 0.0f};
    turn.row[3] = {10.0f, 0.0f, 0.0f};
    static uint32_t flagsSeen;
    flagsSeen = 0;
    for (bool renderer : {false, true})
    {
        const auto saved = bzgRenderTable.PDBuildModelBuffers;
        bzgRenderTable.PDBuildModelBuffers = nullptr;
        if (renderer)
            bzgRenderTable.PDBuildModelBuffers = [](bzModel *model) -> int32_t
            {
                flagsSeen = model->part->flags;
                return 0;
            };
        ASSERT_EQ(bz_BuildModelFormData(m, &turn), 0);
        bzgRenderTable.PDBuildModelBuffers = saved;
        for (bzV3 &p : before)
            p = {10.0f - p.y, p.x, p.z};
        for (int32_t i = 0; i < part->vertexCount; ++i)
        {
            EXPECT_NEAR(part->positions[0][i].x, before[i].x, 1e-5f) << i;
            EXPECT_NEAR(part->positions[0][i].y, before[i].y, 1e-5f) << i;
            EXPECT_NEAR(part->positions[0][i].z, before[i].z, 1e-5f) << i;
        }
        // The edit is over; a renderer was told of the change, which the end of the edit then
        // clears.
        EXPECT_EQ(part->flags & BZ_PART_ACCESSING, 0u);
        EXPECT_EQ(part->flags & BZ_PART_CHANGED, 0u);
        if (renderer)
        {
            EXPECT_NE(flagsSeen & BZ_PART_CHANGED, 0u);
        }
    }
    // Twice turned: (x, y, z) -> (10 - y, x, z) -> (10 - x, 10 - y, z), over the square [8, 10]^2
    // then [0, 2]: the box (8, 8, 0) to (10, 10, 0), its radius half the diagonal.
    EXPECT_NEAR(m->boxMin.x, 8.0f, 1e-5f);
    EXPECT_NEAR(m->boxMin.y, 8.0f, 1e-5f);
    EXPECT_NEAR(m->boxMax.x, 10.0f, 1e-5f);
    EXPECT_NEAR(m->boxMax.y, 10.0f, 1e-5f);
    EXPECT_NEAR(m->radius, std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(bz_BuildModelFormData(nullptr, &turn), BZ_ERROR_NO_MODEL);
    EXPECT_EQ(bz_BuildModelFormData(m, nullptr), BZ_ERROR_INVALID_PARAMETER);
    bz_ReleaseModel(m);
}

TEST_F(ModelCleanupTest, StripsBecomeWordsWithJoinsMarked)
{
    uint16_t strip[] = {0, 1, 2, 2, 3, 4};
    bzMaterialEntry entry{};
    entry.stripIndices = strip;
    entry.stripIndexCount = 6;
    uint32_t out[6] = {};
    StripToIndexList(&entry, out);
    const uint32_t expected[6] = {0, 1, 2, 0x80000002u, 0x80000003u, 4};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}
// Edges still drawn as lines over all polygons.
int32_t DrawnEdges(const bzModel *m)
{
    int32_t drawn = 0;
    for (int32_t i = 0; i < m->vertexData->polygonCount; ++i)
        for (uint16_t bit : {0x20, 0x40, 0x80})
            drawn += !(m->vertexData->polygons[i].flags & bit);
    return drawn;
}

TEST_F(ModelCleanupTest, FlatJoinsHideTheirEdgesAndRidgesKeepThem)
{
    // A flat square of two polygons: four border lines, no diagonal.
    bzModel *square =
        Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_EQ(bz_PrepareModelGeometry(square, 0xFFFFFBF), 0);
    ASSERT_EQ(bz_MarkModelEdges(square), 0);
    EXPECT_EQ(DrawnEdges(square), 4);
    // The diagonal is edge 2 (corner 2 to 0) of the first and edge 0 of the second.
    EXPECT_TRUE(square->vertexData->polygons[0].flags & 0x80);
    EXPECT_TRUE(square->vertexData->polygons[1].flags & 0x20);
    // The part's faces carry the bits.
    ASSERT_NE(square->part, nullptr);
    int32_t hidden = 0;
    for (int32_t f = 0; f < square->part->faceCount; ++f)
        hidden += __builtin_popcount(square->part->faces[f].flags & 0xE0);
    EXPECT_EQ(hidden, 2);
    bz_ReleaseModel(square);

    // A cube: its twelve ridges stay, the six face diagonals go.
    bzModel *cube = bz_CreateCubeModel("Box", nullptr, 1.0f);
    ASSERT_EQ(bz_MarkModelEdges(cube), 0);
    EXPECT_EQ(DrawnEdges(cube), 12);
    bz_ReleaseModel(cube);

    // Polygons of a material that keeps its lines are not visited: all six edges stay.
    bzMaterial *lines = bz_CreateMaterial("lines", 1);
    lines->flags |= 0x4000;
    bzModel *kept = Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_EQ(bz_PrepareModelGeometry(kept, 0xFFFFFBF), 0);
    kept->vertexData->polygons[0].material = lines;
    kept->vertexData->polygons[1].material = lines;
    ASSERT_EQ(bz_MarkModelEdges(kept), 0);
    EXPECT_EQ(DrawnEdges(kept), 6);
    bz_ReleaseModel(kept);
    bz_ReleaseMaterial(lines);
    EXPECT_EQ(bz_MarkModelEdges(nullptr), BZ_ERROR_NO_MODEL);
}
// Dropping degenerate polygons keeps the others in their order, unless every polygon is
// degenerate: then all are kept. Dropping unused vertices renumbers the polygons' corners.
TEST_F(ModelCleanupTest, DegeneratePolygonsAndUnusedVerticesAreDropped)
{
    // Vertex 3 lies on the line through 0 and 1; vertex 4 is used by no polygon.
    const std::vector<bzV3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {7, 7, 7}};
    struct Case
    {
        const char *what;
        std::vector<std::array<uint32_t, 3>> polygons;
        std::vector<std::array<uint32_t, 3>> after;
    };
    const Case cases[] = {
        {"a repeated corner and a collinear triangle go",
         {{0, 1, 2}, {0, 0, 1}, {0, 1, 3}, {1, 3, 2}},
         {{0, 1, 2}, {1, 3, 2}}},
        {"all degenerate: all stay", {{0, 1, 3}, {0, 0, 1}}, {{0, 1, 3}, {0, 0, 1}}},
        {"nothing degenerate", {{0, 1, 2}}, {{0, 1, 2}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bzModel *m = Editable(points, c.polygons);
        ASSERT_EQ(bz_RemoveDegeneratePolygons(m), 0);
        ASSERT_EQ(m->vertexData->polygonCount, static_cast<int32_t>(c.after.size()));
        for (size_t i = 0; i < c.after.size(); ++i)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_EQ(m->vertexData->polygons[i].v[k], c.after[i][k]) << i << " " << k;
        bz_ReleaseModel(m);
    }

    bzModel *m = Editable(points, {{1, 3, 4}, {4, 3, 1}});
    ASSERT_EQ(bz_RemoveUnreferencedVertices(m), 0);
    ASSERT_EQ(m->vertexData->vertexCount, 3);
    EXPECT_EQ(m->vertexData->vertices[0].x, 1.0f);
    EXPECT_EQ(m->vertexData->vertices[1].x, 2.0f);
    EXPECT_EQ(m->vertexData->vertices[2].x, 7.0f);
    const uint32_t renumbered[2][3] = {{0, 1, 2}, {2, 1, 0}};
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(m->vertexData->polygons[i].v[k], renumbered[i][k]);
    // With every vertex in use nothing changes, not even the array.
    const bzModelDataVertex *kept = m->vertexData->vertices;
    ASSERT_EQ(bz_RemoveUnreferencedVertices(m), 0);
    EXPECT_EQ(m->vertexData->vertices, kept);
    EXPECT_EQ(m->vertexData->vertexCount, 3);
    bz_ReleaseModel(m);
    // Welding a model without polygons leaves its vertices as they are.
    bzModel *loose = Editable(points, {});
    ASSERT_EQ(bz_WeldModelVertices(loose), 0);
    EXPECT_EQ(loose->vertexData->vertexCount, 5);
    EXPECT_EQ(loose->vertexData->vertices[4].z, 7.0f);
    bz_ReleaseModel(loose);
    EXPECT_EQ(bz_RemoveDegeneratePolygons(nullptr), BZ_ERROR_NO_MODEL);
    EXPECT_EQ(bz_RemoveUnreferencedVertices(nullptr), BZ_ERROR_NO_MODEL);
}

// The same polygon: the same corners with the same winding from any starting corner, and the
// same plane normal.
TEST_F(ModelCleanupTest, TheSamePolygonStartsAnywhereButKeepsItsWinding)
{
    const float e = 0.00005f;
    bzModel *m = Editable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {e, 0, 0}}, {{0, 1, 2}});
    const bzModelDataVertex *v = m->vertexData->vertices;
    bzModelPolygon a{};
    a.v[0] = 0;
    a.v[1] = 1;
    a.v[2] = 2;
    a.faceNormal = {0, 0, 1};
    struct Case
    {
        const char *what;
        std::array<uint32_t, 3> corners;
        bzV3 normal;
        int32_t same;
    };
    const Case cases[] = {
        {"itself", {0, 1, 2}, {0, 0, 1}, 1},
        {"from corner 1", {1, 2, 0}, {0, 0, 1}, 1},
        {"from corner 2", {2, 0, 1}, {0, 0, 1}, 1},
        {"a corner within the tolerance", {3, 1, 2}, {0, 0, 1}, 1},
        {"the other winding", {0, 2, 1}, {0, 0, 1}, 0},
        {"another normal", {0, 1, 2}, {0, 0, -1}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bzModelPolygon b{};
        for (int32_t k = 0; k < 3; ++k)
            b.v[k] = c.corners[k];
        b.faceNormal = c.normal;
        EXPECT_EQ(bz_SamePolygon(&a, &b, v), c.same);
    }
    EXPECT_EQ(bz_SamePolygon(&a, &a, v), 1);
    bz_ReleaseModel(m);
}

// Welding corners that crowd within the tolerance of each other (where equality is not
// transitive) still gives every corner a vertex of the new array, within the tolerance of the
// corner's own position on every axis, and leaves no vertex unnamed.
TEST_F(ModelCleanupTest, WeldingCrowdedCornersKeepsEachWithinTheTolerance)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> step(0, 12);
    for (int32_t round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        const int32_t polygons = 30;
        std::vector<bzV3> corners;
        std::vector<std::array<uint32_t, 3>> faces;
        for (int32_t i = 0; i < polygons; ++i)
        {
            // Positions on a grid of 0.00004: neighbours weld, but not always their neighbours.
            for (int32_t k = 0; k < 3; ++k)
                corners.push_back({0.00004f * static_cast<float>(step(random)),
                                   0.00004f * static_cast<float>(step(random)),
                                   static_cast<float>(k)});
            const uint32_t base = static_cast<uint32_t>(3 * i);
            faces.push_back({base, base + 1, base + 2});
        }
        bzModel *m = Editable(corners, faces);
        ASSERT_EQ(bz_WeldModelVertices(m), 0);
        const bzModelVertexData *d = m->vertexData;
        ASSERT_GT(d->vertexCount, 0);
        ASSERT_LT(d->vertexCount, 3 * polygons); // some corners welded
        std::vector<bool> named(static_cast<size_t>(d->vertexCount));
        for (int32_t i = 0; i < polygons; ++i)
            for (int32_t k = 0; k < 3; ++k)
            {
                const uint32_t v = d->polygons[i].v[k];
                ASSERT_LT(v, static_cast<uint32_t>(d->vertexCount));
                named[v] = true;
                const bzV3 &was = corners[static_cast<size_t>(3 * i + k)];
                EXPECT_LE(std::fabs(d->vertices[v].x - was.x), 0.0001f);
                EXPECT_LE(std::fabs(d->vertices[v].y - was.y), 0.0001f);
                EXPECT_EQ(d->vertices[v].z, was.z);
            }
        EXPECT_EQ(std::count(named.begin(), named.end(), false), 0);
        bz_ReleaseModel(m);
    }
}

// Edges are visited vertex by vertex, and for one vertex polygon by polygon: both edges from a
// polygon's corner 0 before the next polygon's. Two polygons that share a vertex as corner 0
// and meet at an outward ridge: the first (0, 2, 1) reaches the shared edge as its edge from
// corner 2 to 0 before the second (0, 1, 3) reaches it as its edge from corner 0 to 1, so the
// first keeps the line and the second's bit 0x20 is set.
TEST_F(ModelCleanupTest, EdgesFromOneCornerAreVisitedPolygonByPolygon)
{
    bzModel *roof =
        Editable({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 1}}, {{0, 2, 1}, {0, 1, 3}});
    // The solid lies where y and z are positive: the planes face away from it.
    bzModelPolygon *p = roof->vertexData->polygons;
    p[0].faceNormal = {0, 0, -1};
    p[0].d = 0;
    p[1].faceNormal = {0, -1, 0};
    p[1].d = 0;
    ASSERT_EQ(bz_MarkModelEdges(roof), 0);
    EXPECT_EQ(p[0].flags & 0xE0, 0);
    EXPECT_EQ(p[1].flags & 0xE0, 0x20);
    EXPECT_EQ(DrawnEdges(roof), 5);
    bz_ReleaseModel(roof);
}

TEST_F(ModelCleanupTest, VertexRecordsAndTextureGradients)
{
    bzVertexRecord a{}, b{};
    a.colour = 1;
    b.colour = 2;
    b.v1 = 0.0001f;
    EXPECT_EQ(CompareVertexRecords(&a, &b), 0); // colour ignored, within the tolerance
    b.v1 = 0.0002f;
    EXPECT_EQ(CompareVertexRecords(&a, &b), -1);
    b.normal.z = -1.0f;
    EXPECT_EQ(CompareVertexRecords(&a, &b), 1); // the normal before the texture
    b.position.x = 1.0f;
    EXPECT_EQ(CompareVertexRecords(&a, &b), -1);

    // u grows with x, v with y: s = (1, 0, 0), t = (0, 1, 0).
    bzVertexRecord p0{}, p1{}, p2{};
    p1.position = {2.0f, 0.0f, 0.0f};
    p1.u0 = 2.0f;
    p2.position = {0.0f, 4.0f, 0.0f};
    p2.v0 = 4.0f;
    bzV3 s{9.0f, 9.0f, 9.0f}, t{9.0f, 9.0f, 9.0f};
    bz_TriangleTextureGradients(&p0, &p1, &p2, &s, &t);
    EXPECT_FLOAT_EQ(s.x, 1.0f);
    EXPECT_FLOAT_EQ(t.x, 0.0f);
    EXPECT_FLOAT_EQ(s.y, 0.0f);
    EXPECT_FLOAT_EQ(t.y, 1.0f);
    EXPECT_EQ(s.z, 0.0f);
    EXPECT_EQ(t.z, 0.0f);
    // Texture coordinates along one line give no gradient: nothing is written.
    p2.u0 = 4.0f;
    p2.v0 = 0.0f;
    s = t = {9.0f, 9.0f, 9.0f};
    bz_TriangleTextureGradients(&p0, &p1, &p2, &s, &t);
    EXPECT_EQ(s.x, 9.0f);
    EXPECT_EQ(t.z, 9.0f);

    bzM34 move = *bz_M34_Identity();
    EXPECT_EQ(bz_TransformLumpModel(nullptr, &move), BZ_ERROR_INVALID_PARAMETER);
}
TEST_F(ModelCleanupTest, LineLumpsThroughTheVisibleEdges)
{
    bzModel *square =
        Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    ASSERT_EQ(bz_PrepareModelGeometry(square, 0xFFFFFBF), 0);
    ASSERT_EQ(bz_MarkModelEdges(square), 0);
    bzModel *cube = bz_CreateCubeModel("Box", nullptr, 1.0f);
    ASSERT_EQ(bz_MarkModelEdges(cube), 0);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *flat = bz_Lump_CreateModel(square);
    bzLump *box = bz_Lump_CreateModel(cube);
    bzLump *pooled = bz_Lump_CreateModel(cube);
    pooled->poolSlot = 3;
    bz_Lump_Attach(root, pooled);
    // A lump bound to the dynamics is passed over too, but not its children.
    static int32_t element;
    bzLump *bound = bz_Lump_CreateModel(cube);
    bound->dynamicsElement = &element;
    bzLump *underBound = bz_Lump_CreateModel(cube);
    bz_Lump_Attach(bound, underBound);
    bz_Lump_Attach(root, bound);
    bz_Lump_Attach(root, box);
    bz_Lump_Attach(box, flat);
    bz_AddModelLineLumps(root);
    // Four border edges of the square, twelve ridges of the cube, two points each.
    for (const auto &[lump, points] : {std::pair{flat, 8}, std::pair{box, 24}})
    {
        bzLump *line = lump->firstChild;
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line->name, "line");
        EXPECT_EQ(line->type, BZ_LUMP_TYPE_POLYLINE);
        const auto *path = static_cast<const bzPath *>(line->object);
        EXPECT_EQ(path->count, points);
        EXPECT_EQ(path->flags & 1u, 1u);
    }
    EXPECT_EQ(box->firstChild->next, flat);
    EXPECT_EQ(pooled->firstChild, nullptr);
    EXPECT_EQ(bound->firstChild, underBound);
    ASSERT_NE(underBound->firstChild, nullptr);
    EXPECT_STREQ(underBound->firstChild->name, "line");
    bound->dynamicsElement = nullptr;
    // Every edge hidden: no line lump.
    for (int32_t f = 0; f < square->part->faceCount; ++f)
        square->part->faces[f].flags |= 0xE0;
    bzLump *hidden = bz_Lump_CreateModel(square);
    bz_AddModelLineLumps(hidden);
    EXPECT_EQ(hidden->firstChild, nullptr);
    bz_Lump_DestroyTree(hidden);
    bz_Lump_DestroyTree(root);
    bz_ReleaseModel(square);
    bz_ReleaseModel(cube);
}
TEST_F(ModelCleanupTest, MergingATreeWeldsItsModelsInTheRootsSpace)
{
    bzModel *square =
        Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "floor");
    bzLump *left = bz_Lump_CreateModel(square);
    bzLump *right = bz_Lump_CreateModel(square);
    right->matrix.row[3] = {1.0f, 0.0f, 0.0f};
    bz_Lump_Attach(root, left);
    bz_Lump_Attach(left, right); // below the first: placed in the root's space by both
    left->matrix.row[3] = {0.0f, 0.0f, 2.0f};
    bzLump *merged = bz_MergeLumpModels(root, "both");
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged->name, "floor");
    bzModel *m = bz_Lump_GetModel(merged);
    ASSERT_EQ(m, bzgMergeModel);
    EXPECT_STREQ(m->name, "both");
    // Two squares side by side share an edge: 6 vertices, 4 polygons, all at z = 2.
    EXPECT_EQ(m->vertexData->vertexCount, 6);
    EXPECT_EQ(m->vertexData->polygonCount, 4);
    float maxX = 0.0f;
    for (int32_t v = 0; v < 6; ++v)
    {
        EXPECT_EQ(m->vertexData->vertices[v].z, 2.0f);
        maxX = std::max(maxX, m->vertexData->vertices[v].x);
    }
    EXPECT_EQ(maxX, 2.0f);
    EXPECT_NE(m->part, nullptr);
    merged->object = nullptr;
    bz_Lump_Destroy(merged);
    bz_ReleaseModel(m);

    // A tree without models merges to nothing.
    bzLump *empty = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "empty");
    EXPECT_EQ(bz_MergeLumpModels(empty, "none"), nullptr);
    EXPECT_EQ(bz_MergeLumpModels(nullptr, "none"), nullptr);
    bz_Lump_Destroy(empty);
    bz_Lump_DestroyTree(root);
    bz_ReleaseModel(square);
}
// A model whose editable geometry has no polygons, or nothing at all, adds no faces to the
// merge; the models beside it are merged all the same, before it or after it.
TEST_F(ModelCleanupTest, MergingATreeWithAnEmptyArrayMergesTheRest)
{
    bzModel *square =
        Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    bzModel *points = Editable({{5, 5, 5}, {6, 6, 6}}, {});
    bzModel *nothing = Editable({}, {});
    const struct
    {
        const char *what;
        bzModel *empty;
        bool emptyFirst;
    } cases[] = {{"points before", points, true},
                 {"points after", points, false},
                 {"nothing before", nothing, true},
                 {"nothing after", nothing, false}};
    for (const auto &c : cases)
    {
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "floor");
        bz_Lump_Attach(root, bz_Lump_CreateModel(c.emptyFirst ? c.empty : square));
        bz_Lump_Attach(root->firstChild, bz_Lump_CreateModel(c.emptyFirst ? square : c.empty));
        bzgLastError = 0;
        bzLump *merged = bz_MergeLumpModels(root, "square");
        ASSERT_NE(merged, nullptr) << c.what << " " << bzgLastError;
        bzModel *m = bz_Lump_GetModel(merged);
        ASSERT_NE(m, nullptr) << c.what;
        // The square alone: its four corners (the points named by no polygon are dropped).
        EXPECT_EQ(m->vertexData->vertexCount, 4) << c.what;
        EXPECT_EQ(m->vertexData->polygonCount, 2) << c.what;
        EXPECT_NE(m->part, nullptr) << c.what;
        merged->object = nullptr;
        bz_Lump_Destroy(merged);
        bz_ReleaseModel(m);
        bz_Lump_DestroyTree(root);
    }
    bz_ReleaseModel(nothing);
    bz_ReleaseModel(points);
    bz_ReleaseModel(square);
}
TEST_F(ModelCleanupTest, MergingATreeWithADamagedModelGivesNothing)
{
    bzModel *square =
        Editable({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
    // A triangle whose polygon names a vertex it does not have: merged before the square, the
    // index would name one of the square's vertices, and alone it lies past the array.
    bzModel *damaged = Editable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    damaged->vertexData->polygons[0].v[2] = 4;
    const struct
    {
        const char *what;
        bool withSquare;
    } cases[] = {{"alone", false}, {"before a sound model", true}};
    for (const auto &c : cases)
    {
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "floor");
        bz_Lump_Attach(root, bz_Lump_CreateModel(damaged));
        if (c.withSquare)
            bz_Lump_Attach(root->firstChild, bz_Lump_CreateModel(square));
        const int32_t models = bzgModelCount;
        bzgLastError = 0;
        EXPECT_EQ(bz_MergeLumpModels(root, "both"), nullptr) << c.what;
        EXPECT_EQ(bzgLastError, BZ_ERROR_INVALID_PARAMETER) << c.what;
        EXPECT_EQ(bzgModelCount, models) << c.what;
        EXPECT_EQ(bzgMergeModel, nullptr) << c.what;
        bz_Lump_DestroyTree(root);
    }
    bz_ReleaseModel(damaged);
    bz_ReleaseModel(square);
}
TEST_F(ModelCleanupTest, AutomaticSmoothingIsReportedAsNotDone)
{
    bzModel *m = Editable({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    bzgFatalErrorHappened = 0;
    EXPECT_EQ(bz_AutoSmoothModelAngle(m, 45.0f), 0);
    EXPECT_EQ(bzgSmoothAngle, 45.0f);
    EXPECT_EQ(bzgFatalErrorHappened, 1);
    bzgFatalErrorHappened = 0;
    EXPECT_EQ(bz_AutoSmoothModel(m), 0);
    EXPECT_EQ(bzgFatalErrorHappened, 1);
    bzgFatalErrorHappened = 0;
    bzModel *bare = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_AutoSmoothModel(bare), BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bz_AutoSmoothModelAngle(bare, 10.0f), BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bzgFatalErrorHappened, 0);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    EXPECT_EQ(bz_SetSmoothAngleAll(1, root, 30), 0);
    EXPECT_EQ(bzgSmoothAngle, 30.0f);
    bz_Lump_Destroy(root);
    bz_ReleaseModel(bare);
    bz_ReleaseModel(m);
}
} // namespace
