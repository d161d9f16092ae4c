// The navigation mesh file: written, read back over the same world, refused when stale, foreign
// or damaged; and the edge references.
#include "scene/NavMesh.h"

#include "FakeScene.h"
#include "NavMoveState.h"
#include "TestSupport.h"

#include "core/Bytes.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "files/File.h"
#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// Each case gives a raw 16-bit edge reference, the kind it must decode to and the number that must
// come back. The top two bits pick the kind (00 face, 01 precipice, 10 join, 11 multi-join) and
// the low 14 bits the number, so 0x8003 is join 3 and 0xFFFF is multi-join 0x3FFF. The one
// exception is 0x7FFF, whose top bits say precipice but which decodes as a bar.
TEST(NavMeshEdges, ReferencesDecodeByTheirTopBits)
{
    const struct
    {
        uint16_t reference;
        bzNavEdgeKind kind;
        int32_t number;
    } cases[] = {
        {0x0005, BZ_NAV_EDGE_FACE, 5},      {0x7FFF, BZ_NAV_EDGE_BAR_KIND, 0x3FFF},
        {0x4001, BZ_NAV_EDGE_PRECIPICE, 1}, {0x4000, BZ_NAV_EDGE_PRECIPICE, 0},
        {0x8000, BZ_NAV_EDGE_JOIN, 0},      {0x8003, BZ_NAV_EDGE_JOIN, 3},
        {0xC000, BZ_NAV_EDGE_MULTI, 0},     {0xFFFF, BZ_NAV_EDGE_MULTI, 0x3FFF},
    };
    for (const auto &c : cases)
    {
        // The number starts at -1, so a decoder that never writes it fails the cases that expect
        // 0.
        int32_t number = -1;
        // The reference is streamed into the failure message so a broken case can be told apart in
        // the loop.
        EXPECT_EQ(bz_NavMesh_DecodeEdge(c.reference, &number), c.kind) << c.reference;
        EXPECT_EQ(number, c.number) << c.reference;
    }
}

// Counts calls to Maker, so a load test can tell how many stored obstacle boxes were handed to the
// maker.
int gMade = 0;
// Returns the address of the counter, so every call yields a non-null object that the test can
// check was stored on the obstacle.
void *Maker(const bzV3 *, const bzV3 *)
{
    return &++gMade;
}

// Builds a small world and a hand-made two-region mesh over it, so writing, loading, refusing and
// querying can all be checked against known geometry.
class NavMeshFile : public ::testing::Test
{
protected:
    // Holds the working directory for the relative file names such as NAVMAP.BZN used by the
    // tests.
    ScopedTempDir dir;
    FakeModels models;
    bzLump *world = nullptr;
    // Kept so tests can compare loaded entry lumps against it and switch its active flag off and
    // on.
    bzLump *floor = nullptr;
    bzNavSetup setup{};

    // The world has two model children in order: floor (child 0) and step (child 1). The mesh's
    // group entries 0 and 1 refer to them in that order.
    void SetUp() override
    {
        world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
        // Two triangles covering the 4 by 4 square from (0,0,0) to (4,0,4) at height 0. Face 0 is
        // the half with x + z below 4; face 1 is the other half.
        floor = bz_Lump_CreateModel(models.NewMesh("floor", {{{{0, 0, 0}}},
                                                             {{{4, 0, 0}}},
                                                             {{{0, 0, 4}}},
                                                             {{{4, 0, 0}}},
                                                             {{{4, 0, 4}}},
                                                             {{{0, 0, 4}}}}));
        std::strcpy(floor->name, "floor");
        // Row 3 is the translation row, so the floor's faces sit at x 10 to 14 in the world. Tests
        // expect a box minimum x of 10 and corners such as (14,0,0).
        floor->matrix.row[3] = {{{10, 0, 0}}};
        bz_Lump_AppendChild(world, floor);
        // A single face at height 1 over the unit corner at the origin, left untranslated.
        bzLump *step = bz_Lump_CreateModel(
            models.NewMesh("step", {{{{0, 1, 0}}}, {{{1, 1, 0}}}, {{{0, 1, 1}}}}));
        std::strcpy(step->name, "step");
        bz_Lump_AppendChild(world, step);
        setup.world = world;
        // These setup values are only carried through: the load test expects 42 and 9 back, and
        // Maker is called for stored obstacles.
        setup.parameters[0] = 42;
        setup.maker = Maker;
        setup.userWord = 9;
    }
    // Destroying the root frees both children along with it. Lumps added by a test to the world
    // are freed here too.
    void TearDown() override { bz_Lump_DestroyTree(world); }

    // Two regions: the floor's two faces with every kind of edge, one obstacle, two joins and a
    // multi-join of both; the step alone.
    bzNavMesh *Built()
    {
        // Every array below comes from bz_NavMesh_Alloc on this mesh, and the tests only ever call
        // bz_NavMesh_Free on the mesh.
        bzNavMesh *mesh = bz_NavMesh_Create(&setup);
        // Set here because the written file stores it and the loader compares it with the current
        // world: the load test reads back 3, the two floor faces plus the step's.
        mesh->worldMeasure = bz_NavMesh_WorldMeasure(world);
        bzNavRegion *regions = bz_NavMesh_AllocRegions(mesh, 2);
        bzNavRegion &a = regions[0];
        a.word = 0x11;
        a.groupCount = 1;
        a.groups = (bzNavFaceGroup *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFaceGroup));
        a.groups[0].entry = 0;
        a.groups[0].faceCount = 2;
        a.groups[0].faces = (bzNavFace *)bz_NavMesh_Alloc(mesh, 2 * sizeof(bzNavFace));
        // Floor face 0's edges: face reference 1, a bar, and join 0.
        a.groups[0].faces[0] = {0, {1, 0x7FFF, 0x8000}};
        // Floor face 1's edges: precipice 1, multi-join 0, and face reference 0. The two faces
        // share their diagonal.
        a.groups[0].faces[1] = {1, {0x4001, 0xC000, 0}};
        auto *ob = (bzNavObstacle *)bz_NavMesh_Alloc(mesh, sizeof(bzNavObstacle));
        ob->min = {{{11, 0, 1}}};
        ob->max = {{{12, 2, 2}}};
        a.groups[0].obstacles = ob;
        a.groups[0].obstacleCount = 1;
        a.joinCount = 2;
        a.joins = (bzNavJoin *)bz_NavMesh_Alloc(mesh, 2 * sizeof(bzNavJoin));
        // The fields are kind, group, a pair, face and region, so join 0 names face 0 of region 1,
        // the step.
        a.joins[0] = {BZ_NAV_JOIN_REGION, 0, {0, 0}, 0, 1};
        a.joins[1] = {BZ_NAV_JOIN_BAR, 0, {0, 0}, 7, 0};
        a.multiJoinCount = 1;
        a.multiJoins = (bzNavMultiJoin *)bz_NavMesh_Alloc(mesh, sizeof(bzNavMultiJoin));
        a.multiJoins[0].count = 2;
        // Four bytes hold the two uint16_t join indices of the multi-join.
        a.multiJoins[0].joins = (uint16_t *)bz_NavMesh_Alloc(mesh, 4);
        a.multiJoins[0].joins[0] = 0;
        a.multiJoins[0].joins[1] = 1;
        bzNavRegion &b = regions[1];
        b.word = 0x22;
        b.groupCount = 1;
        b.groups = (bzNavFaceGroup *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFaceGroup));
        b.groups[0].entry = 1;
        b.groups[0].faceCount = 1;
        b.groups[0].faces = (bzNavFace *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFace));
        // The step's face has all three edges set to precipice 0.
        b.groups[0].faces[0] = {0, {0x4000, 0x4000, 0x4000}};
        return mesh;
    }

    // Writes the built mesh and returns the exact file bytes, so tests can inspect them or corrupt
    // copies of them. The mesh is freed before the file is read.
    std::string Saved()
    {
        bzNavMesh *mesh = Built();
        EXPECT_EQ(bz_NavMesh_Write(mesh, "NAVMAP.BZN"), 0);
        bz_NavMesh_Free(mesh);
        return ReadWholeFile("NAVMAP.BZN");
    }

    // Sources and count go straight to the loader, which checks the file's age against them.
    bzNavMesh *Load(const char *const *sources = nullptr, int32_t count = 0)
    {
        return bz_NavMesh_Load("NAVMAP.BZN", &setup, sources, count);
    }
};

TEST_F(NavMeshFile, WrittenFieldByFieldAndReadBackTheSame)
{
    const std::string bytes = Saved();
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    // The file holds at least the 12-byte header and two 88-byte entry records; the checks below
    // index into that layout.
    ASSERT_GT(bytes.size(), 12u + 2 * 88);
    EXPECT_EQ(bz_GetU32LE(b), 0x213u);
    EXPECT_EQ(bz_GetU32LE(b + 4), 3u); // two floor faces and the step's one
    // The third header word is the entry count, one per model lump.
    EXPECT_EQ(bz_GetU32LE(b + 8), 2u);
    // An entry record starts with the lump's name, NUL-padded.
    EXPECT_EQ(std::string(bytes.data() + 12, 6), std::string("floor\0", 6));
    // Offsets 64 and 76 in the first record hold the world box minimum and maximum x. The floor's
    // local 0 to 4 span, moved by 10, gives 10 and 14.
    EXPECT_FLOAT_EQ(bz_GetF32LE(b + 12 + 64), 10.0f); // world box minimum x, moved by 10
    EXPECT_FLOAT_EQ(bz_GetF32LE(b + 12 + 76), 14.0f); // maximum x
    // The last four bytes are a fixed end marker, which the damaged-file test later breaks.
    EXPECT_EQ(bz_GetU32LE(b + bytes.size() - 4), 0xBEEFB00Bu);

    // Reset so that only the loader's maker calls are counted.
    gMade = 0;
    bzNavMesh *mesh = Load();
    ASSERT_NE(mesh, nullptr) << bzgLastError;
    EXPECT_EQ(mesh->worldMeasure, 3u);
    ASSERT_EQ(mesh->entryCount, 2);
    // The loader matches stored entries back to the live lumps, so entry 0 is the floor itself.
    EXPECT_EQ(mesh->entries[0].lump, floor);
    EXPECT_EQ(mesh->parameters[0], 42u);
    EXPECT_EQ(mesh->userWord, 9u);
    ASSERT_EQ(mesh->regionCount, 2);
    const bzNavRegion &a = mesh->regions[0];
    EXPECT_EQ(a.word, 0x11u);
    ASSERT_EQ(a.groupCount, 1);
    // Region data is read back unchanged, including the multi-join reference 0xC000.
    EXPECT_EQ(a.groups[0].faces[1].edges[1], 0xC000);
    ASSERT_EQ(a.groups[0].obstacleCount, 1);
    EXPECT_FLOAT_EQ(a.groups[0].obstacles->max.y, 2.0f);
    EXPECT_EQ(gMade, 1); // the stored box went to the obstacle maker
    // The loaded obstacle holds whatever the maker returned, here the counter's address.
    EXPECT_NE(a.groups[0].obstacles->object, nullptr);
    ASSERT_EQ(a.joinCount, 2);
    EXPECT_EQ(a.joins[1].face, 7);
    ASSERT_EQ(a.multiJoinCount, 1);
    EXPECT_EQ(a.multiJoins[0].joins[1], 1);
    EXPECT_EQ(mesh->regions[1].groups[0].entry, 1);

    // Written again, the file is the same bytes.
    ASSERT_EQ(bz_NavMesh_Write(mesh, "again.bzn"), 0);
    // Byte equality proves the loader kept every field the writer emits, including the maker-made
    // obstacle, which is written as a box.
    EXPECT_EQ(ReadWholeFile("again.bzn"), bytes);
    bz_NavMesh_Free(mesh);
}

TEST_F(NavMeshFile, AFileOlderThanASourceIsDeleted)
{
    Saved();
    WriteWholeFile("level.txt", "source");
    // Sets the map's access and modification times far in the past, so the text file just written
    // is newer.
    const timespec times[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "NAVMAP.BZN", times, 0), 0);
    // The first slot is null; the refusal comes from level.txt, the newer real file in the list.
    const char *sources[] = {nullptr, "level.txt"};
    EXPECT_EQ(Load(sources, 2), nullptr);
    // A stale file is not only refused but removed from disk.
    EXPECT_FALSE(bz_FileExists("NAVMAP.BZN"));

    // A newer file is kept and loads.
    Saved();
    // Now the source is made old instead, so the freshly saved map is the newer file and must
    // load.
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "level.txt", old, 0), 0);
    bzNavMesh *mesh = Load(sources, 2);
    EXPECT_NE(mesh, nullptr);
    bz_NavMesh_Free(mesh);
}

TEST_F(NavMeshFile, ForeignOrDamagedFilesAreRefusedAndDeleted)
{
    // The world's face count changed: another model lump.
    Saved();
    // A third model adds one face, so the world's face total no longer matches the stored 3.
    bz_Lump_AppendChild(world, bz_Lump_CreateModel(models.NewMesh(
                                   "extra", {{{{0, 0, 0}}}, {{{1, 0, 0}}}, {{{0, 0, 1}}}})));
    bzgLastError = 0;
    EXPECT_EQ(Load(), nullptr);
    // Each refusal in this test is checked for error code 59, and the file is expected to be gone
    // afterwards.
    EXPECT_EQ(bzgLastError, 59);
    EXPECT_FALSE(bz_FileExists("NAVMAP.BZN"));
    // Removes the extra model so the next checks run on the original two-child world.
    bz_Lump_Destroy(bz_Lump_GetChild(world, 2));

    // The same faces, but a model lump switched off: one entry fewer than stored.
    Saved();
    // With the floor inactive only the step counts as an entry, while the file stores two.
    floor->flags &= ~BZ_LUMP_ACTIVE;
    EXPECT_EQ(Load(), nullptr);
    EXPECT_EQ(bzgLastError, 59);
    floor->flags |= BZ_LUMP_ACTIVE;

    // The damaged cases below each change one byte of this valid file.
    const std::string good = Saved();
    const struct
    {
        const char *what;
        size_t at;
        uint8_t value;
    } lies[] = {
        {"magic", 0, 0x14},
        {"entry index past the entries", 12 + 2 * 88 + 4 + 4 + 6, 5},
        {"face count past the file", 12 + 2 * 88 + 4 + 4 + 6 + 3, 0x7F},
        {"end marker", good.size() - 1, 0},
    };
    // Each corruption is written over the map, then loaded; it must be refused with 59 and
    // deleted.
    for (const auto &l : lies)
    {
        std::string bad = good;
        bad[l.at] = static_cast<char>(l.value);
        WriteWholeFile("NAVMAP.BZN", bad);
        bzgLastError = 0;
        EXPECT_EQ(Load(), nullptr) << l.what;
        EXPECT_EQ(bzgLastError, 59) << l.what;
        EXPECT_FALSE(bz_FileExists("NAVMAP.BZN")) << l.what;
    }
    // Every prefix of the good file, from empty up to one byte short, must be refused.
    for (size_t cut = 0; cut < good.size(); cut++)
    {
        WriteWholeFile("NAVMAP.BZN", good.substr(0, cut));
        EXPECT_EQ(Load(), nullptr) << cut;
    }
    EXPECT_EQ(bz_NavMesh_Load("missing.bzn", &setup, nullptr, 0), nullptr);
    // A missing file and a null mesh give their own codes, 19 and 29, distinct from the 59 used
    // for refused files.
    EXPECT_EQ(bzgLastError, 19);
    EXPECT_EQ(bz_NavMesh_Write(nullptr, "x"), 29);
}
} // namespace

namespace
{
TEST_F(NavMeshFile, FaceQueriesReadTheModelsThroughTheirLumps)
{
    bzNavMesh *mesh = Built();
    bzV3 c[3];
    // Arguments are region, group and face. Face 1 of the floor group comes back in world space
    // with the lump's move applied.
    ASSERT_EQ(bz_NavMesh_GetFaceCorners(mesh, 0, 0, 1, c), 1);
    const float expected[3][3] = {{14, 0, 0}, {14, 0, 4}, {10, 0, 4}}; // moved by the lump's 10
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(c[i].v[k], expected[i][k]) << i << k;
    // Each out-of-range index, whether face, region or group, makes the call return 0.
    EXPECT_EQ(bz_NavMesh_GetFaceCorners(mesh, 0, 0, 2, c), 0); // no third face
    EXPECT_EQ(bz_NavMesh_GetFaceCorners(mesh, 2, 0, 0, c), 0); // no third region
    EXPECT_EQ(bz_NavMesh_GetFaceCorners(mesh, 0, 1, 0, c), 0); // no second group

    const bzV3 above = {{{0.2f, 5.0f, 0.2f}}};
    bzV3 normal;
    // The step's face is flat at height 1, so a point 5 above it projects to height 1 and an
    // upward normal.
    EXPECT_FLOAT_EQ(bz_NavMesh_HeightOnFace(mesh, 1, 0, 0, &above, &normal), 1.0f);
    EXPECT_FLOAT_EQ(normal.y, 1.0f);
    EXPECT_FLOAT_EQ(bz_NavMesh_FaceTop(mesh, 1, 0, 0), 1.0f);
    int32_t over = -1;
    const bzV3 onFloor = {{{11, 2, 1}}}, beside = {{{13.9f, 0, 3.9f}}};
    // (11,2,1) lies over floor face 0 (local x + z = 2, below 4), so the offset is its height 2
    // above the face and over is set to 1.
    EXPECT_FLOAT_EQ(bz_NavMesh_FaceOffset(mesh, 0, 0, 0, &onFloor, &over), 2.0f);
    EXPECT_EQ(over, 1);
    // (13.9,0,3.9) is local (3.9,3.9), whose sum of 7.8 is past face 0's diagonal, so over drops
    // to 0.
    bz_NavMesh_FaceOffset(mesh, 0, 0, 0, &beside, &over);
    EXPECT_EQ(over, 0);
    bz_NavMesh_Free(mesh);
}

// Result 0 means the starting face still holds the point, 1 another face of the same group, 2 a
// match found by searching other regions or with no start, and 3 nowhere. On 3 the place is left
// as it was.
TEST_F(NavMeshFile, FindRegionSearchesTheFaceTheGroupTheRegionThenTheRest)
{
    bzNavMesh *mesh = Built();
    const struct
    {
        const char *what;
        bzNavPlace from;
        bzV3 at;
        int32_t result;
        int32_t region, group, face;
    } cases[] = {
        {"the same face", {0, 0, 0, nullptr}, {{{11, 0, 1}}}, 0, 0, 0, 0},
        {"another face of the group", {0, 0, 0, nullptr}, {{{13.5f, 0, 3.5f}}}, 1, 0, 0, 1},
        {"on the shared edge", {0, 0, 1, nullptr}, {{{12, 0, 2}}}, 0, 0, 0, 1},
        {"another region", {0, 0, 0, nullptr}, {{{0.2f, 1, 0.2f}}}, 2, 1, 0, 0},
        {"nothing known", {-1, -1, -1, nullptr}, {{{11, 0, 1}}}, 2, 0, 0, 0},
        {"nowhere", {0, 0, 1, nullptr}, {{{50, 0, 50}}}, 3, 0, 0, 1},
    };
    for (const auto &c : cases)
    {
        bzNavPlace place = c.from;
        EXPECT_EQ(bz_NavMesh_FindRegion(mesh, &c.at, &place), c.result) << c.what;
        EXPECT_EQ(place.region, c.region) << c.what;
        EXPECT_EQ(place.group, c.group) << c.what;
        EXPECT_EQ(place.face, c.face) << c.what;
        if (c.result != 3)
        {
            // Here region indices equal entry indices, since region 0 uses entry 0 and region 1
            // uses entry 1.
            EXPECT_EQ(place.lump, mesh->entries[c.region].lump) << c.what;
        }
    }
    bz_NavMesh_Free(mesh);
}
} // namespace

namespace
{
// Filled by the debug text sink during resolution, one string per line, so the messages can be
// compared.
std::vector<std::string> gDebugLines;

// Copies a list into mesh-allocated memory, so fixtures can be written inline while the tests free
// only the mesh.
template <typename T> T *Array(bzNavMesh *mesh, std::initializer_list<T> items)
{
    T *out = (T *)bz_NavMesh_Alloc(mesh, (uint32_t)(items.size() * sizeof(T)));
    size_t i = 0;
    for (const T &item : items)
        out[i++] = item;
    return out;
}

// Joins and edges name model entries and model face numbers until the resolution pass turns them
// into group and face indices.
TEST_F(NavMeshFile, ResolutionTurnsNumbersIntoIndices)
{
    bzNavMesh *mesh = bz_NavMesh_Create(&setup);
    bzNavRegion *regions = bz_NavMesh_AllocRegions(mesh, 2);
    bzNavRegion &a = regions[0];
    // Group 0 is entry 1 holding model faces 7 and 3; group 1 is entry 0 holding face 5. Region
    // 1's group is entry 3 holding faces 8 and 4.
    a.groupCount = 2;
    a.groups =
        Array<bzNavFaceGroup>(mesh, {{1, 2, nullptr, 0, nullptr}, {0, 1, nullptr, 0, nullptr}});
    a.groups[0].faces = Array<bzNavFace>(mesh, {{7, {3, 9, 0x7FFF}}, {3, {7, 0x8001, 0}}});
    a.groups[1].faces = Array<bzNavFace>(mesh, {{5, {0xC000, 0x4001, 5}}});
    a.joinCount = 6;
    a.joins =
        Array<bzNavJoin>(mesh, {
                                   {BZ_NAV_JOIN_GROUP, 0, {0, 0}, 5, 0},     // entry 0's face 5
                                   {BZ_NAV_JOIN_GROUP, 2, {0, 0}, 5, 0},     // no entry 2 here
                                   {BZ_NAV_JOIN_REGION, 3, {0, 0}, 4, 0},    // in region 1
                                   {BZ_NAV_JOIN_REGION, 9, {0, 0}, 4, 0},    // nowhere
                                   {BZ_NAV_JOIN_PRECIPICE, 3, {0, 0}, 8, 0}, // region 0: found
                                   {BZ_NAV_JOIN_PRECIPICE, 3, {0, 0}, 8, 5}, // left alone
                               });
    bzNavRegion &b = regions[1];
    b.groupCount = 1;
    b.groups = Array<bzNavFaceGroup>(mesh, {{3, 2, nullptr, 0, nullptr}});
    b.groups[0].faces = Array<bzNavFace>(mesh, {{8, {4, 0, 0}}, {4, {8, 1, 1}}});

    gDebugLines.clear();
    // The sink is swapped only around Resolve and the previous one restored, so other output is
    // unaffected.
    const bzDebugTextSink previous =
        bz_Debug_SetTextSink([](const char *line) { gDebugLines.push_back(line); });
    bz_NavMesh_Resolve(mesh);
    bz_Debug_SetTextSink(previous);

    const struct
    {
        uint8_t kind, group;
        uint16_t face, region;
    } joins[] = {{0, 1, 0, 0}, {3, 2, 5, 0}, {1, 0, 1, 1},
                 {3, 9, 4, 0}, {2, 0, 0, 1}, {2, 3, 8, 5}};
    for (int j = 0; j < 6; j++)
    {
        EXPECT_EQ(a.joins[j].kind, joins[j].kind) << j;
        EXPECT_EQ(a.joins[j].group, joins[j].group) << j;
        EXPECT_EQ(a.joins[j].face, joins[j].face) << j;
        EXPECT_EQ(a.joins[j].region, joins[j].region) << j;
    }
    // Face numbers 3 and 7 are the group's faces 1 and 0; 9 is not in the group and stays; the
    // other kinds are left alone.
    const uint16_t edges0[3] = {1, 9, 0x7FFF}, edges1[3] = {0, 0x8001, 0};
    for (int e = 0; e < 3; e++)
    {
        EXPECT_EQ(a.groups[0].faces[0].edges[e], edges0[e]) << e;
        EXPECT_EQ(a.groups[0].faces[1].edges[e], edges1[e]) << e;
    }
    EXPECT_EQ(a.groups[1].faces[0].edges[0], 0xC000);
    // In the second group, model face number 5 becomes index 0 while the multi-join and precipice
    // edges stay as they were.
    EXPECT_EQ(a.groups[1].faces[0].edges[2], 0); // face number 5 is the group's face 0
    // Region 1's face 1 had model face 8, its group's first face, so the edge becomes 0.
    EXPECT_EQ(b.groups[0].faces[1].edges[0], 0);
    const std::vector<std::string> expected = {
        "New region face reference didn't appear in any other regions",
        "Same region face reference didn't appear inside region",
        "Compact face reference (9) of face (0) didn't appear inside face-group (0) of region (0)",
        "Compact face reference (0) of face (1) didn't appear inside face-group (0) of region (0)",
    };
    // Only the first four lines are compared, in this order; later output may follow.
    ASSERT_GE(gDebugLines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(gDebugLines[i], expected[i]) << i;
    bz_NavMesh_Free(mesh);
}
} // namespace

namespace
{
TEST_F(NavMeshFile, ObstaclesStandOnTheFirstFaceTheyMeet)
{
    bzNavMesh *mesh = Built(); // region 0's group holds one stored obstacle already
    bzLump *things = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "things");
    // A triangle with a bounding box from (0,0,0) to (1,1,1), standing in as a unit-sized
    // obstacle.
    const std::vector<bzV3> cube = {{{{0, 0, 0}}}, {{{1, 1, 1}}}, {{{0, 1, 0}}}};
    const struct
    {
        const char *name;
        bzV3 at;
        bool flat;
    } placed[] = {
        {"crate", {{{11.5f, 0, 1.5f}}}, false},  // across the floor's middle edge: taken
        {"high", {{{11.5f, 3, 1.5f}}}, false},   // its bottom 3 above the floor
        {"flat", {{{11.5f, 0, 1.5f}}}, true},    // no height at all
        {"inside", {{{10.2f, 0, 0.2f}}}, false}, // meets neither a corner nor an edge
        {"away", {{{50, 0, 50}}}, false},
    };
    bzLump *crate = nullptr;
    for (const auto &p : placed)
    {
        bzLump *l = bz_Lump_CreateModel(models.NewMesh(
            p.name,
            p.flat ? std::vector<bzV3>{{{{0, 0, 0}}}, {{{1, 0, 1}}}, {{{0, 0, 1}}}} : cube));
        std::strcpy(l->name, p.name);
        l->matrix.row[3] = p.at;
        bz_Lump_AppendChild(things, l);
        // Keeps the first lump, the crate, for the checks on which obstacle was taken and removed.
        if (!crate)
            crate = l;
    }
    // Only the crate is accepted; the other four are rejected for height, flatness, containment or
    // distance.
    EXPECT_EQ(bz_NavMesh_AddObstacles(mesh, things), 1);
    const bzNavFaceGroup &floorGroup = mesh->regions[0].groups[0];
    ASSERT_EQ(floorGroup.obstacleCount, 2);
    // The new obstacle comes first in the group's list, ahead of the stored one.
    EXPECT_EQ(floorGroup.obstacles->object, crate);
    EXPECT_FLOAT_EQ(floorGroup.obstacles->min.x, 11.5f);
    EXPECT_FLOAT_EQ(floorGroup.obstacles->max.z, 2.5f);
    EXPECT_EQ(mesh->regions[1].groups[0].obstacleCount, 0);

    EXPECT_EQ(bz_NavMesh_RemoveObstacle(mesh, crate), 1);
    EXPECT_EQ(floorGroup.obstacleCount, 1);
    EXPECT_EQ(floorGroup.obstacles->object, nullptr); // the stored one stays
    // A second removal finds nothing and returns 0.
    EXPECT_EQ(bz_NavMesh_RemoveObstacle(mesh, crate), 0);

    // A filter that refuses the crate keeps it out and keeps it from being removed.
    mesh->filter = [](bzLump *l) -> int32_t { return std::strcmp(l->name, "crate") != 0; };
    EXPECT_EQ(bz_NavMesh_AddObstacles(mesh, things), 0);
    EXPECT_EQ(bz_NavMesh_RemoveObstacle(mesh, crate), 0);
    bz_Lump_DestroyTree(things);
    bz_NavMesh_Free(mesh);
}
} // namespace

namespace
{
// A strip of squares along x, each cut into A = (i,0), (i+1,0), (i,1) and B = (i+1,0), (i+1,1),
// (i,1) (faces 2i and 2i + 1), its bottom and top edges bars, its far end a precipice; left of
// square 0 a join into a second region: a triangle (-1,0), (0,0), (0,1).
class NavMeshMove : public ::testing::Test
{
protected:
    // Twelve squares give 24 faces, more than the 20 faces a single move may cross, so the limit
    // can be reached.
    static constexpr int kSquares = 12;
    FakeModels models;
    // Child 0 is the strip and child 1 the pad, matching group entries 0 and 1.
    bzLump *world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
    bzNavMesh *mesh = nullptr;

    void SetUp() override
    {
        std::vector<bzV3> strip;
        for (int i = 0; i < kSquares; i++)
        {
            const float x = (float)i;
            for (bzV3 v : {bzV3{{{x, 0, 0}}}, bzV3{{{x + 1, 0, 0}}}, bzV3{{{x, 0, 1}}},
                           bzV3{{{x + 1, 0, 0}}}, bzV3{{{x + 1, 0, 1}}}, bzV3{{{x, 0, 1}}}})
                strip.push_back(v);
        }
        bz_Lump_AppendChild(world, bz_Lump_CreateModel(models.NewMesh("strip", strip)));
        bz_Lump_AppendChild(world, bz_Lump_CreateModel(models.NewMesh(
                                       "pad", {{{{-1, 0, 0}}}, {{{0, 0, 0}}}, {{{0, 0, 1}}}})));
        bzNavSetup setup{};
        setup.world = world;
        mesh = bz_NavMesh_Create(&setup);
        bzNavRegion *regions = bz_NavMesh_AllocRegions(mesh, 2);
        bzNavRegion &a = regions[0];
        a.groupCount = 1;
        a.groups = (bzNavFaceGroup *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFaceGroup));
        a.groups[0].entry = 0;
        a.groups[0].faceCount = 2 * kSquares;
        a.groups[0].faces = (bzNavFace *)bz_NavMesh_Alloc(mesh, 2 * kSquares * sizeof(bzNavFace));
        for (int i = 0; i < kSquares; i++)
        {
            const uint16_t A = (uint16_t)(2 * i), B = (uint16_t)(2 * i + 1);
            // Face A's edges are the bottom bar, the diagonal to B and the left side: for i = 0
            // that side is join 0, otherwise the previous square's B, so face 2 links back to face
            // 1.
            a.groups[0].faces[A] = {A, {0x7FFF, B, (uint16_t)(i > 0 ? A - 1 : 0x8000)}};
            // Face B's edges are the right side, the top bar and the diagonal to A. The right side
            // is the next A, except on face 23, where it is precipice 1.
            a.groups[0].faces[B] = {B, {(uint16_t)(i < kSquares - 1 ? B + 1 : 0x4001), 0x7FFF, A}};
        }
        a.joinCount = 1;
        a.joins = (bzNavJoin *)bz_NavMesh_Alloc(mesh, sizeof(bzNavJoin));
        a.joins[0] = {BZ_NAV_JOIN_REGION, 0, {0, 0}, 0, 1};
        bzNavRegion &b = regions[1];
        b.groupCount = 1;
        b.groups = (bzNavFaceGroup *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFaceGroup));
        b.groups[0].entry = 1;
        b.groups[0].faceCount = 1;
        b.groups[0].faces = (bzNavFace *)bz_NavMesh_Alloc(mesh, sizeof(bzNavFace));
        // The pad's only face is barred on every side, so a walker that joined it cannot leave.
        b.groups[0].faces[0] = {0, {0x7FFF, 0x7FFF, 0x7FFF}};
    }
    void TearDown() override
    {
        // The mesh is freed before the world whose lumps its entries name.
        bz_NavMesh_Free(mesh);
        bz_Lump_DestroyTree(world);
    }
};

// Results: 0 stays on the face, 1 crossed faces, 2 entered another region, 3 hit a precipice, 6
// hit a bar, and -1 lost, with reached left untouched.
TEST_F(NavMeshMove, MovesCrossFacesUntilTheyStopOrRunOut)
{
    const struct
    {
        const char *what;
        bzV3 from, move;
        int32_t result;
        int32_t region, face;
    } cases[] = {
        {"within the face", {{{0.2f, 0, 0.3f}}}, {{{0.1f, 0, 0.1f}}}, 0, 0, 0},
        {"no horizontal movement", {{{0.2f, 0, 0.3f}}}, {{{0, 5, 0}}}, 0, 0, 0},
        {"across the diagonal", {{{0.5f, 0, 0.3f}}}, {{{0.4f, 0, 0}}}, 1, 0, 1},
        {"eighteen crossings", {{{0.5f, 0, 0.3f}}}, {{{9, 0, 0}}}, 1, 0, 18},
        {"a move over 20 faces", {{{0.5f, 0, 0.3f}}}, {{{9.3f, 0, 0}}}, 1, 0, 19},
        {"a move over 21 faces", {{{0.5f, 0, 0.3f}}}, {{{10, 0, 0}}}, -1, -1, -1},
        {"into the bottom bar", {{{0.5f, 0, 0.3f}}}, {{{0, 0, -1}}}, 6, 0, 0},
        {"off the far end", {{{11.6f, 0, 0.6f}}}, {{{1, 0, 0}}}, 3, 0, 23},
        {"into the other region", {{{0.2f, 0, 0.5f}}}, {{{-0.5f, 0, 0}}}, 2, 1, 0},
    };
    for (const auto &c : cases)
    {
        // A fresh state for each case, so every case starts unlocated.
        HeldNavState state;
        // The first call only locates.
        ASSERT_EQ(
            bz_NavMesh_MoveOnFace(mesh, &state, &c.from, &c.move, nullptr, 0, nullptr, nullptr), 0)
            << c.what;
        ASSERT_EQ(state.valid, 1) << c.what;
        bzNavPlace reached{-1, -1, -1, nullptr};
        // The second call moves from the located state and fills reached.
        EXPECT_EQ(
            bz_NavMesh_MoveOnFace(mesh, &state, &c.from, &c.move, nullptr, 0, &reached, nullptr),
            c.result)
            << c.what;
        if (c.result >= 0)
        {
            EXPECT_EQ(reached.region, c.region) << c.what;
            EXPECT_EQ(reached.face, c.face) << c.what;
            EXPECT_EQ(reached.lump, bz_Lump_GetChild(world, c.region)) << c.what;
        }
    }
    HeldNavState lost;
    const bzV3 nowhere = {{{50, 0, 50}}}, step = {{{1, 0, 0}}};
    // From a point over no face the state stays invalid and the move returns -1.
    EXPECT_EQ(bz_NavMesh_MoveOnFace(mesh, &lost, &nowhere, &step, nullptr, 0, nullptr, nullptr),
              -1);
    EXPECT_EQ(lost.valid, 0);
    // With no valid state, the height query returns 0.
    EXPECT_EQ(bz_NavMesh_StateHeight(mesh, &lost, &nowhere), 0.0f);
    const bzV3 offset = {{{0.5f, 0, 0.5f}}}, origin = {{{0, 0, 0}}};
    // Locate adds the offset to the origin, so it finds (0.5,0,0.5), which lies on face 0's
    // diagonal; face 0 is reported.
    EXPECT_EQ(bz_NavMesh_Locate(mesh, &lost, &origin, &offset), 0);
    EXPECT_EQ(lost.place.face, 0);
    EXPECT_FLOAT_EQ(lost.normal.y, 1.0f);
}
} // namespace

namespace
{
// The far end of the strip as a precipice join: a move over it reports the face below the drop
// that the join names, while the walker's state stays on the face it did not leave. A join that
// names no face of the mesh (as an unchecked file may hold) reports the face left.
TEST_F(NavMeshMove, APrecipiceJoinReportsTheFaceBelowTheDrop)
{
    // Replaces region 0's joins with a two-entry array, keeping the pad join as join 0, so face
    // 23's far edge can point at a new join 1.
    bzNavRegion &a = mesh->regions[0];
    const bzNavJoin other = a.joins[0];
    a.joins = (bzNavJoin *)bz_NavMesh_Alloc(mesh, 2 * sizeof(bzNavJoin));
    a.joins[0] = other;
    a.joinCount = 2;
    // 0x8001 decodes as join 1, replacing the plain precipice edge.
    a.groups[0].faces[2 * kSquares - 1].edges[0] = 0x8001; // face 23's far end: join 1
    const struct
    {
        const char *what;
        uint16_t face, region; // the join's
        int32_t reachedRegion, reachedFace;
    } cases[] = {
        {"onto the second region's face", 0, 1, 1, 0},
        {"a face past the group", 5, 1, 0, 2 * kSquares - 1},
        {"a region past the mesh", 0, 7, 0, 2 * kSquares - 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Join 1 is rewritten for each case with the face and region it names.
        a.joins[1] = {BZ_NAV_JOIN_PRECIPICE, 0, {0, 0}, c.face, c.region};
        HeldNavState state;
        const bzV3 from = {{{11.6f, 0, 0.6f}}}, ahead = {{{1, 0, 0}}};
        // A null offset locates at the point itself.
        ASSERT_EQ(bz_NavMesh_Locate(mesh, &state, &from, nullptr), 0);
        bzNavPlace reached{-1, -1, -1, nullptr};
        EXPECT_EQ(bz_NavMesh_MoveOnFace(mesh, &state, &from, &ahead, nullptr, 0, &reached, nullptr),
                  BZ_NAV_LA_PRECIPICE);
        // If the named face or region does not exist, reached falls back to region 0's face 23,
        // the face being left.
        EXPECT_EQ(reached.region, c.reachedRegion);
        EXPECT_EQ(reached.group, 0);
        EXPECT_EQ(reached.face, c.reachedFace);
        EXPECT_EQ(reached.lump, bz_Lump_GetChild(world, c.reachedRegion));
        EXPECT_EQ(state.place.region, 0);
        // Whatever the join names, the walker's own place stays on face 23.
        EXPECT_EQ(state.place.face, 2 * kSquares - 1);
    }
}

// Along the strip at z = 0.5 the two sides of a walker 0.6 wide run at z = 0.2 and 0.8; one wider
// than the strip has a side off it.
TEST_F(NavMeshMove, ProbesRunBothSidesOfTheMovement)
{
    HeldNavState state;
    const bzV3 from = {{{0.5f, 0, 0.5f}}}, ahead = {{{2, 0, 0}}}, down = {{{0, 0, -1}}};
    // (0.5,0,0.5) lies on face 0's diagonal, so the walker starts on face 0.
    ASSERT_EQ(bz_NavMesh_Locate(mesh, &state, &from, nullptr), 0);
    // A copy taken before probing, to show that probing leaves the state unchanged.
    const bzNavMoveState before = state;
    // The last argument is half the width: 0.3 runs the sides at z 0.2 and 0.8, both inside the
    // strip, and crossing faces gives 1.
    EXPECT_EQ(bz_NavMesh_ProbeWidth(mesh, &state, &from, &ahead, 0.3f), 1);
    EXPECT_EQ(state.place.face, before.place.face); // left as it was
    // Half-width 0.7 puts the sides at z -0.2 and 1.2, off the strip, so the probe fails with -1.
    EXPECT_EQ(bz_NavMesh_ProbeWidth(mesh, &state, &from, &ahead, 0.7f), -1);
    // Sideways towards the bottom bar: the sides run along x, both within the face, then barred.
    EXPECT_EQ(bz_NavMesh_ProbeWidth(mesh, &state, &from, &down, 0.1f), 6);
    const bzV3 none = {{{0, 1, 0}}};
    // A movement with no horizontal part probes nothing and returns 0.
    EXPECT_EQ(bz_NavMesh_ProbeWidth(mesh, &state, &from, &none, 0.3f), 0);
}
} // namespace
