// The portal room calculation: cells, floods and joins on small box levels built from solid
// boxes, the rooms of triangles, the split of the world by room and the binary round trip of a
// calculated world.
#include "scene/Portals.h"

#include "FakePortalFaces.h"
#include "FakeScene.h"
#include "RawAllocFailure.h"
#include "TestSupport.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "files/File.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/Octree.h"
#include "scene/RayOptions.h"
#include "scene/PortalFaceServices.h"
#include "scene/PortalsCells.h"
#include "scene/PortalsMoving.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
bzBox B(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {{{{x0, y0, z0}}}, {{{x1, y1, z1}}}};
}

// A cell over the box subdivided against the level below root (the calculation's cell pool must
// stand), and the flags it should get.
bzPortalCell *Subdivided(bzBox box, bzLump *root, uint32_t flags)
{
    bzPortalCell *cell = PortalNewCell(nullptr, &box);
    EXPECT_NE(cell, nullptr);
    EXPECT_EQ(cell ? PortalSubdivideCell(cell, root) : nullptr, cell);
    EXPECT_EQ(cell ? cell->flags : 0u, flags);
    return cell;
}

// Two rooms, x in [0, 9.5] and [10.5, 20], y in [0, 4], z in [0, 10], in a shell one metre thick,
// joined by a doorway through the dividing wall at z in [4, 6], y in [0, 3]; with the second
// opening, also by the wall's gap at z in [7, 10].
void BuildTwoRooms(FakeModels &models, bzLump *level, bool secondOpening = false)
{
    const bzBox walls[] = {
        B(-1, -1, -1, 21, 0, 11),   // floor
        B(-1, 4, -1, 21, 5, 11),    // ceiling
        B(-1, 0, -1, 0, 4, 11),     // west
        B(20, 0, -1, 21, 4, 11),    // east
        B(0, 0, -1, 20, 4, 0),      // south
        B(0, 0, 10, 20, 4, 11),     // north
        B(9.5f, 0, 0, 10.5f, 4, 4), // divider beside the door
        B(9.5f, 0, 6, 10.5f, 4, secondOpening ? 7.0f : 10.0f),
        B(9.5f, 3, 4, 10.5f, 4, 6), // over the door
    };
    int i = 0;
    for (const bzBox &b : walls)
        AddFakeBox(models, level, b, "wall" + std::to_string(i++));
}

// One portal across the doorway at x = x, its normal -x (the winding of its first three
// vertices), so that its front side, room A, is the first room.
std::string DoorPortal(float x, bool opaque)
{
    const std::string at = std::to_string(x);
    return "<PORTALS>\n1\n1 0 0 " + at + "\n" + (opaque ? "Opaque\n" : "") + "4\n" + at + " 0 4\n" +
           at + " 3 4\n" + at + " 3 6\n" + at + " 0 6\n";
}

// Installs a model-load hook that gives the room models made by a split, by name.
struct RoomModels
{
    static inline bzModel **models;
    bzContainerModelHook previous;
    explicit RoomModels(bzModel **made)
    {
        models = made;
        previous = bz_Lump_SetModelLoadHook(
            [](bzLump *, const char *, const char *name) -> bzModel *
            {
                for (int r = 0; r < 2; r++)
                    if (std::strcmp(models[r]->name, name) == 0)
                    {
                        models[r]->refCount++;
                        return models[r];
                    }
                return nullptr;
            });
    }
    ~RoomModels() { bz_Lump_SetModelLoadHook(previous); }
};

class PortalsCalcTest : public ::testing::Test
{
protected:
    ScopedTempDir dir;
    FakeModels models;
    FakePortalFaces faces;
    bzLump *level = nullptr;

    void SetUp() override { level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "level"); }
    // The world, the room lists a test's joins made outside a calculation and the level go
    // whatever the test stopped at.
    void TearDown() override
    {
        bz_Portals_FreeWorld();
        FreeRoomCapacity();
        bz_Lump_DestroyTree(level);
    }

    bzErrorCode Load(const std::string &text, const char *output = nullptr)
    {
        WriteWholeFile("portals.txt", text);
        return bz_Portals_LoadText("portals.txt", level, output, nullptr);
    }

    // Loads n portals with no geometry, all in the plane x = x, their normals -x (the winding of
    // their vertices), so that their fronts lie at lower x.
    bzErrorCode LoadBarePortals(int n, float x = 0)
    {
        const std::string at = std::to_string(x);
        std::string text = std::to_string(n) + "\n";
        for (int i = 0; i < n; i++)
            text += "1 0 0 " + at + "\n3\n" + at + " 0 0\n" + at + " 1 0\n" + at + " 0 1\n";
        WriteWholeFile("bare.txt", text);
        return bz_Portals_ReadDescription("bare.txt", level, nullptr);
    }

    // Frees the room lists that joins made outside a calculation.
    static void FreeRoomCapacity()
    {
        bzPortalWork &work = PortalsWork();
        bz_MemFree(work.portalCapacity);
        work.portalCapacity = nullptr;
        work.roomCapacity = 0;
    }

    std::string Written(const char *name)
    {
        bzFileHandle *file = bz_FileOpen(name, "wb");
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(bz_Portals_Write(file), 0);
        bz_FileClose(file);
        return ReadWholeFile(name);
    }
};

// The cells of a calculation made by hand: a pool, the face list and a level to query.
class CellsTest : public PortalsCalcTest
{
protected:
    void SetUp() override
    {
        PortalsCalcTest::SetUp();
        bzPortalWork &work = PortalsWork();
        work.cellPool = bz_Pool_Create(sizeof(bzPortalCell), 64, 1, 0);
        work.faceList = bz_Portals_CreateFaceList(BZ_CELL_FACE_LIST);
        work.threshold = BZ_CELL_FINE;
        work.finest = V(0, 0, 0);
        work.cells = 0;
    }
    void TearDown() override
    {
        bzPortalWork &work = PortalsWork();
        bz_Portals_FreeFaceList(work.faceList);
        work.faceList = nullptr;
        bz_Pool_Destroy(work.cellPool);
        work.cellPool = 0;
        PortalsCalcTest::TearDown();
    }
};
// Every corner (at z = -1) is the direction of one of the chain's vertices.
void ExpectConeCorners(const std::vector<bzV3> &directions, const bzPortalConeEdge *chain,
                       int32_t n, const std::vector<bzV3> &corners, float tolerance,
                       const char *what)
{
    for (const bzV3 &corner : corners)
    {
        bool found = false;
        for (int32_t i = 0; i < n; i++)
        {
            const bzV3 &d = directions[chain[i].vertex];
            // The same direction from the eye: the vertex scaled to z = -1.
            const float s = -1.0f / d.z;
            found = found || (std::fabs(d.x * s - corner.x) < tolerance &&
                              std::fabs(d.y * s - corner.y) < tolerance);
        }
        EXPECT_TRUE(found) << what << " " << corner.x << "," << corner.y;
    }
}
} // namespace

TEST_F(CellsTest, CellsSplitAbove20AndAreSmallAtOrBelow1Point5)
{
    // A thin plate through the middle of every cell below gives it faces.
    AddFakeBox(models, level, B(-100, 0.2f, -100, 100, 0.3f, 100), "plate");
    const struct
    {
        const char *what;
        bzBox box;
        uint32_t flags; // of the cell; 0 when it is released as solid
        bool released;
    } cases[] = {
        {"20.0 long, empty: not split", B(0, 1, 0, 20, 2, 1), BZ_CELL_EMPTY, false},
        {"just over 20 on x: split on x", B(0, 1, 0, 20.01f, 2, 1), 0x1, false},
        {"over 20 on y and z", B(0, 1, 0, 1, 21.5f, 30), 0x6, false},
        {"1.5 everywhere with faces: solid", B(0, -0.5f, 0, 1.5f, 1, 1.5f), 0, true},
        {"1.5 everywhere, empty: small", B(0, 1, 0, 1.5f, 2.5f, 1.5f), BZ_CELL_SMALL, false},
        {"just over 1.5 with faces: split on all axes", B(0, -0.5f, 0, 1.51f, 1, 1.5f), 0x7, false},
    };
    for (const auto &c : cases)
    {
        bzPortalCell *cell = PortalNewCell(nullptr, &c.box);
        ASSERT_NE(cell, nullptr);
        bzPortalCell *result = PortalSubdivideCell(cell, level);
        if (c.released)
        {
            EXPECT_EQ(result, nullptr) << c.what;
            EXPECT_FLOAT_EQ(PortalsWork().finest.x, 1.5f) << c.what;
            continue;
        }
        ASSERT_EQ(result, cell) << c.what;
        EXPECT_EQ(cell->flags, c.flags) << c.what;
    }
}

TEST_F(CellsTest, APointOnTheMidpointBelongsToTheLowerHalf)
{
    bzBox box = B(0, 0, 0, 40, 10, 10);
    bzPortalCell *cell = PortalNewCell(nullptr, &box);
    ASSERT_EQ(PortalSubdivideCell(cell, level), cell);
    ASSERT_EQ(cell->flags, 0x1u);
    const bzV3 mid = V(20, 5, 5), above = V(20.001f, 5, 5), outside = V(41, 5, 5);
    EXPECT_EQ(PortalCellAtPoint(cell, &mid, nullptr), cell->children[0]);
    EXPECT_FLOAT_EQ(cell->children[0]->box.max.x, 20.0f);
    EXPECT_EQ(PortalCellAtPoint(cell, &above, nullptr), cell->children[1]);
    EXPECT_EQ(PortalCellAtPoint(cell, &outside, nullptr), nullptr);
}

TEST_F(CellsTest, RoomPointsComeFromEveryChangeBetweenInsideAndNotDownEachColumn)
{
    // Two portals in the plane x = -10 whose fronts (x < -10) are room 0 and backs room 1. A root
    // cell 20 on each side split along x and y: its columns (two along x, two along z, 20 apart
    // and centred) lie at x = -20 and 0, z = 0 and 20, so each x half is walked twice, bottom to
    // top: an inside cell tagged by the fronts below solid space at x < -10, a cell that is not
    // inside below an inside cell tagged by the backs at x > -10. The previous cell carries over
    // from column to column: the offers are the front cell four times and the back cell three
    // times.
    ASSERT_EQ(LoadBarePortals(2, -10), 0);
    PortalsJoinSides(0, 0, 1, 0);
    PortalsJoinSides(0, 1, 1, 1);
    bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_EQ(w->roomCount, 2);
    ASSERT_EQ(w->portals[0].roomA, 0);
    ASSERT_EQ(w->portals[0].roomB, 1);
    bzBox box = B(-20, 0, 0, 0, 20, 20);
    bzPortalCell *root = PortalNewCell(nullptr, &box);
    root->flags = 0x3;
    const bzBox fronts = B(-20, 0, 0, -10, 10, 20), notInside = B(-10, 0, 0, 0, 10, 20),
                backs = B(-10, 10, 0, 0, 20, 20);
    root->children[0] = PortalNewCell(root, &fronts);
    root->children[0]->flags = 0x300;
    root->children[0]->tag = 0;  // portal 0, side 0
    root->children[1] = nullptr; // solid space
    root->children[2] = PortalNewCell(root, &notInside);
    root->children[2]->flags = 0x100;
    root->children[3] = PortalNewCell(root, &backs);
    root->children[3]->flags = 0x300;
    root->children[3]->tag = 1; // portal 0, side 1
    const struct
    {
        const char *what;
        bool wall; // between the cells and the portals, so that no centre is confirmed
        int32_t points[2];
    } cases[] = {{"every centre sees the portals", false, {0, 0}},
                 {"a wall hides the portals", true, {4, 3}}};
    for (const auto &c : cases)
    {
        bzLump *wall =
            c.wall ? AddFakeBox(models, level, B(-12, -50, -50, -8, 50, 50), "wall") : nullptr;
        PortalsWork().pointCount = 0;
        PortalsCollectRoomPoints(root);
        const bzV3 centres[2] = {V(-15, 5, 10), V(-5, 15, 10)};
        for (int32_t r = 0; r < 2; r++)
        {
            int32_t n = 0;
            for (bzPortalPoint *p = w->rooms[r].points; p;)
            {
                EXPECT_FLOAT_EQ(p->position.x, centres[r].x) << c.what;
                EXPECT_FLOAT_EQ(p->position.y, centres[r].y) << c.what;
                EXPECT_FLOAT_EQ(p->position.z, centres[r].z) << c.what;
                bzPortalPoint *next = p->next;
                bz_MemFree(p);
                p = next;
                n++;
            }
            w->rooms[r].points = nullptr;
            EXPECT_EQ(n, c.points[r]) << c.what << " room " << r;
        }
        EXPECT_EQ(PortalsWork().pointCount, c.points[0] + c.points[1]) << c.what;
        if (wall)
            bz_Lump_Destroy(wall);
    }
}

TEST_F(CellsTest, SolidSpaceIsTouchedOnlyWhereFacesWere)
{
    // The lower half of the box is a solid block: its small cells are released.
    AddFakeBox(models, level, B(0, 0, 0, 3, 1, 3), "block");
    bzBox box = B(0, 0, 0, 3, 3, 3);
    bzPortalCell *cell = PortalNewCell(nullptr, &box);
    ASSERT_EQ(PortalSubdivideCell(cell, level), cell);
    ASSERT_EQ(cell->flags, 0x7u);
    const struct
    {
        bzBox probe;
        int32_t touches;
    } cases[] = {
        {B(0.5f, 0.5f, 0.5f, 1, 1, 1), 1}, // in the block
        {B(0.5f, 2.0f, 0.5f, 1, 2.5f, 1), 0},
        // Touching the top of the released cells (y = 1.5) counts as meeting them.
        {B(0.5f, 1.5f, 0.5f, 1, 2.5f, 1), 1},
        {B(0.5f, 1.51f, 0.5f, 1, 2.5f, 1), 0},
        {B(-5, -5, -5, -4, -4, -4), 0}, // outside the cells
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalBoxTouchesSolid(&c.probe, cell), c.touches);
}

TEST_F(PortalsCalcTest, TwoRoomsJoinedByOnePortal)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->roomCount, 2);
    const bzPortal &door = w->portals[0];
    EXPECT_FLOAT_EQ(door.plane.n.x, -1.0f);
    ASSERT_NE(door.roomA, BZ_PORTAL_NO_ROOM);
    ASSERT_NE(door.roomB, BZ_PORTAL_NO_ROOM);
    EXPECT_NE(door.roomA, door.roomB);
    for (int32_t r = 0; r < 2; r++)
    {
        ASSERT_EQ(w->rooms[r].portalCount, 1);
        EXPECT_EQ(w->rooms[r].portals[0], 0);
    }
    // The front of the portal (x < 10) is room A.
    const bzV3 west = V(3, 1, 5), east = V(15, 1, 5), beyond = V(30, 1, 5);
    EXPECT_EQ(bz_Portals_FindRoom(&west), door.roomA);
    EXPECT_EQ(bz_Portals_FindRoom(&east), door.roomB);
    EXPECT_EQ(bz_Portals_FindRoom(&beyond), -1);
    const bzBox &a = w->rooms[door.roomA].box;
    EXPECT_LE(a.min.x, 0.5f);
    EXPECT_GE(a.max.x, 10.0f);
    EXPECT_LT(a.max.x, 12.0f);
    // Each room knows the level's walls that meet its box.
    EXPECT_GT(w->rooms[door.roomA].staticCount, 0);
    // Each room's sample points lie in its own box.
    for (int32_t r = 0; r < 2; r++)
        for (const bzPortalPoint *p = w->rooms[r].points; p; p = p->next)
            EXPECT_TRUE(bz_Box_PointInside(&p->position, &w->rooms[r].box));
    // The face lists were all given back.
    EXPECT_EQ(faces.listsMade, faces.listsFreed);
    // Calculated again, the rooms come out the same and replace the first ones.
    const uint16_t roomA = door.roomA;
    ASSERT_EQ(bz_Portals_Calculate(nullptr, nullptr, level), 0);
    EXPECT_EQ(w->roomCount, 2);
    EXPECT_EQ(w->portals[0].roomA, roomA);
    EXPECT_EQ(bz_Portals_FindRoom(&east), w->portals[0].roomB);
}

// A room's fixed lumps are the level's model lumps whose boxes meet the room's box, also those
// that the lump mask and value keep out of the geometry the rooms are made from (a statue the
// walk through the rooms must still draw).
TEST_F(PortalsCalcTest, ARoomsFixedLumpsIncludeModelLumpsOutsideTheGeometryFilter)
{
    BuildTwoRooms(models, level);
    bzLump *statue = AddFakeBox(models, level, B(2, 0, 2, 3, 1, 3), "statue");
    statue->queryFlags = 0x10;
    // Mask 0x10, value 0: the statue is no part of the level's geometry.
    const uint32_t parameters[BZ_PORTAL_PARAMETER_WORDS] = {0, 0, 0, 0x10, 0, 0, 0};
    WriteWholeFile("portals.txt", DoorPortal(10, false));
    ASSERT_EQ(bz_Portals_LoadText("portals.txt", level, nullptr, parameters), 0);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_EQ(w->roomCount, 2);
    const bzPortal &door = w->portals[0];
    // The statue (x in [2, 3]) lies in the west room, room A, and not in the east one's box.
    const struct
    {
        int32_t room;
        int listed;
    } cases[] = {{door.roomA, 1}, {door.roomB, 0}};
    for (const auto &c : cases)
    {
        const bzPortalRoom &room = w->rooms[c.room];
        const int listed = static_cast<int>(
            std::count(room.staticLumps, room.staticLumps + room.staticCount, statue));
        EXPECT_EQ(listed, c.listed) << c.room;
    }
}

TEST_F(PortalsCalcTest, ListsTooShortToNarrowGiveTheSameRooms)
{
    // Each cell then gathers its own faces from the level.
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const std::string narrowed = Written("narrowed.bin");
    const int gathersNarrowed = faces.gathers;
    faces.narrowRefused = true;
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    EXPECT_EQ(Written("gathered.bin"), narrowed);
    EXPECT_GT(faces.gathers - gathersNarrowed, 2 * gathersNarrowed);
}

TEST_F(PortalsCalcTest, ACalculatedWorldWritesReadsAndWritesTheSameBytes)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const std::string first = Written("first.bin");
    const int32_t roomA = bz_Portals_GetWorld()->portals[0].roomA;
    bz_Portals_FreeWorld();
    bzFileHandle *file = bz_FileOpen("first.bin", "rb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(bz_Portals_Read(level, nullptr, file), 0);
    bz_FileClose(file);
    EXPECT_EQ(Written("second.bin"), first);
    const bzV3 west = V(3, 1, 5);
    EXPECT_EQ(bz_Portals_FindRoom(&west), roomA);
}

TEST_F(PortalsCalcTest, AnOpaquePortalIsAWallAndMakesNoRooms)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, true)), 0);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_EQ(w->portalCount, 1);
    EXPECT_EQ(w->portals[0].flags, BZ_PORTAL_OPAQUE);
    EXPECT_EQ(w->roomCount, 0);
    EXPECT_EQ(w->portals[0].roomA, BZ_PORTAL_NO_ROOM);
    EXPECT_EQ(w->portals[0].roomB, BZ_PORTAL_NO_ROOM);
    // Not written: no portals, no rooms.
    const std::string out = Written("opaque.bin");
    ASSERT_EQ(out.size(), 14u);
    EXPECT_EQ(out.substr(4, 4), std::string("\0\0\0\0", 4));
}

TEST_F(PortalsCalcTest, BothSidesOfAPortalWhoseRoomsMeetGiveOneRoom)
{
    // The flood of the door's front side comes round through the second opening.
    BuildTwoRooms(models, level, true);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    const bzPortal &p = w->portals[0];
    ASSERT_NE(p.roomA, BZ_PORTAL_NO_ROOM);
    EXPECT_EQ(p.roomA, p.roomB);
    for (int32_t r = 0; r < w->roomCount; r++)
    {
        if (r != p.roomA)
        {
            EXPECT_EQ(w->rooms[r].portalCount, -1) << r;
        }
    }
}

TEST_F(PortalsCalcTest, ALevelWithoutBoundsIsRefused)
{
    EXPECT_EQ(Load(DoorPortal(10, false)), BZ_ERROR_NO_BOUNDS);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->roomCount, 0);
    EXPECT_EQ(bz_Portals_LoadText("missing.txt", level, nullptr, nullptr), -1);
}

// A 400 by 400 level of a floor and a ceiling ten apart, cut in two by a portal across the whole
// gap: its columns of 12.5 by 12.5 (400 halved until no more than 20) are halved again down to 1.5
// or less wherever a slab's faces are, so the calculation takes some 1.4 million cells; each small
// one that holds faces goes back to the pool once found solid, and about a quarter of them are
// held at once. The pool has the memory for them, and the two halves become the portal's rooms.
TEST_F(PortalsCalcTest, ALevelTakingMoreCellsThanItHoldsAtOnceGetsItsRooms)
{
    AddFakeBox(models, level, B(0, -1, 0, 400, 0, 400), "floor");
    AddFakeBox(models, level, B(0, 10, 0, 400, 11, 400), "ceiling");
    // Its normal -x, as the door's, off the cells' boundaries.
    EXPECT_EQ(Load("<PORTALS>\n1\n1 0 0 203.3\n4\n203.3 0 0\n203.3 10 0\n203.3 10 400\n"
                   "203.3 0 400\n"),
              BZ_ERROR_NONE);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->roomCount, 2);
    EXPECT_NE(w->portals[0].roomA, BZ_PORTAL_NO_ROOM);
    EXPECT_NE(w->portals[0].roomB, BZ_PORTAL_NO_ROOM);
    EXPECT_NE(w->portals[0].roomA, w->portals[0].roomB);
}

TEST_F(PortalsCalcTest, MemoryRunningOutHalfWayLeavesNoRoomsAndSavesNothing)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("out/split", 0755), 0);
    WriteWholeFile("portals.txt", DoorPortal(10, false));
    ASSERT_EQ(bz_Portals_ReadDescription("portals.txt", level, nullptr), 0);
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    // The allocations a whole calculation makes.
    int32_t all;
    {
        RawAllocFailure count(1 << 30);
        ASSERT_EQ(bz_Portals_Calculate(nullptr, nullptr, level), 0);
        all = RawAllocFailure::Calls();
    }
    ASSERT_EQ(w->roomCount, 2);
    ASSERT_GT(all, 1);
    // Memory running out after any number of them: the calculation says so and keeps no rooms,
    // nor writes the split world.
    int32_t failed = 0;
    for (int32_t made = 0; made < all; made++)
    {
        bzErrorCode result;
        {
            RawAllocFailure shortOfMemory(made);
            result = bz_Portals_Calculate(nullptr, "out/level.txt", level);
        }
        if (result == BZ_ERROR_NONE)
        {
            EXPECT_EQ(w->roomCount, 2) << made;
            std::remove("out/split/split.CNT");
            continue;
        }
        failed++;
        EXPECT_EQ(result, BZ_ERROR_NO_MEMORY) << made;
        EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY) << made;
        EXPECT_STREQ(bz_GetErrorText(bzgLastError), "Out of memory for operation") << made;
        EXPECT_EQ(w->roomCount, 0) << made;
        EXPECT_EQ(w->portals[0].roomA, BZ_PORTAL_NO_ROOM) << made;
        EXPECT_EQ(w->portals[0].roomB, BZ_PORTAL_NO_ROOM) << made;
        struct stat st;
        EXPECT_NE(stat("out/split/split.CNT", &st), 0) << made;
    }
    EXPECT_GE(failed, 2);
    // With memory back, the same calculation makes both rooms again.
    ASSERT_EQ(bz_Portals_Calculate(nullptr, nullptr, level), 0);
    EXPECT_EQ(w->roomCount, 2);
}

TEST_F(PortalsCalcTest, RoomsAndRoomPortalListsGrowPastTheirFirstSizes)
{
    // 300 portals with no geometry: joins alone make the rooms.
    std::string text = "300\n";
    for (int i = 0; i < 300; i++)
        text += "1 0 0 0\n3\n0 0 0\n0 1 0\n0 0 1\n";
    WriteWholeFile("many.txt", text);
    ASSERT_EQ(bz_Portals_ReadDescription("many.txt", level, nullptr), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    // More than 100 rooms: each portal's two sides make one.
    for (int i = 0; i < 150; i++)
        PortalsJoinSides(i, 0, i, 1);
    ASSERT_EQ(w->roomCount, 150);
    EXPECT_EQ(w->portals[149].roomA, 149);
    EXPECT_EQ(w->portals[149].roomB, 149);
    // More than 80 portals in one room.
    for (int i = 150; i < 300; i++)
        PortalsJoinSides(0, 0, i, 0);
    EXPECT_EQ(w->rooms[0].portalCount, 2 + 150);
    EXPECT_EQ(w->rooms[0].portals[151], 299);
    EXPECT_EQ(w->portals[299].roomA, 0);
    // Merging the room of portal 1 into room 0.
    PortalsJoinSides(1, 0, 0, 0);
    EXPECT_EQ(w->rooms[1].portalCount, -1);
    EXPECT_EQ(w->portals[1].roomA, 0);
    EXPECT_EQ(w->portals[1].roomB, 0);
    EXPECT_EQ(w->rooms[0].portalCount, 154);
}

TEST_F(PortalsCalcTest, JoiningTwoSidesAlreadyInOneRoomLeavesItAlive)
{
    ASSERT_EQ(LoadBarePortals(2), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    // Both sides of portal 0 make room 0; portal 1's front joins it.
    PortalsJoinSides(0, 0, 0, 1);
    PortalsJoinSides(0, 0, 1, 0);
    ASSERT_EQ(w->roomCount, 1);
    ASSERT_EQ(w->rooms[0].portalCount, 3);
    // Joined again, from either end, the room is unchanged and alive.
    PortalsJoinSides(1, 0, 0, 1);
    PortalsJoinSides(0, 0, 1, 0);
    EXPECT_EQ(w->roomCount, 1);
    EXPECT_EQ(w->rooms[0].portalCount, 3);
    EXPECT_EQ(w->portals[0].roomA, 0);
    EXPECT_EQ(w->portals[0].roomB, 0);
    EXPECT_EQ(w->portals[1].roomA, 0);
    EXPECT_EQ(w->portals[1].roomB, BZ_PORTAL_NO_ROOM);
}

TEST_F(PortalsCalcTest, RoomsStopAtTheFileFormsCountAndSaySo)
{
    ASSERT_EQ(LoadBarePortals(2), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    bzPortalWork &work = PortalsWork();
    work.shortage = 0;
    // A world that already holds the most rooms.
    w->roomCount = BZ_PORTAL_MAX_ROOMS;
    PortalsJoinSides(0, 0, 1, 0);
    EXPECT_EQ(w->portals[0].roomA, BZ_PORTAL_NO_ROOM);
    EXPECT_EQ(work.shortage, BZ_ERROR_PARAMETER_OUT_OF_RANGE);
    w->roomCount = 0;
    work.shortage = 0;
}

// The tests below load a world of bare portals and give them rooms by hand; the world goes
// whatever the test stopped at.
class PortalsTriangleRoomsTest : public ::testing::Test
{
protected:
    ScopedTempDir dir;
    void TearDown() override { bz_Portals_FreeWorld(); }
};

TEST_F(PortalsTriangleRoomsTest, TrianglesNearAPortalTakeItsRooms)
{
    // One square portal x = 0, y and z in [0, 2], rooms 3 and 4.
    WriteWholeFile("one.txt", "1\n1 0 0 0\n4\n0 0 0\n0 2 0\n0 2 2\n0 0 2\n");
    ASSERT_EQ(bz_Portals_ReadDescription("one.txt", nullptr, nullptr), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    w->portals[0].roomA = 3;
    w->portals[0].roomB = 4;
    const struct
    {
        const char *what;
        bzV3 p0, p1, p2;
        int32_t entries;
    } cases[] = {
        {"through the polygon", V(-1, 1, 1), V(1, 1, 1), V(1, 1.5f, 1), 2},
        {"across the plane within 0.001", V(-0.0005f, 0.5f, 0.5f), V(0.0005f, 1.5f, 0.5f),
         V(0.0005f, 0.5f, 1.5f), 2},
        {"in front by more than 0.001", V(0.0011f, 0.5f, 0.5f), V(0.0015f, 1.5f, 0.5f),
         V(0.0015f, 0.5f, 1.5f), 0},
        {"beside the polygon", V(-1, 5, 5), V(1, 5, 5), V(1, 5.5f, 5), 0},
        // A triangle across the portal whose own edges pass beside it: the two portal edges that
        // cross it each count.
        {"the portal crosses it", V(-1, 1, -1), V(1, 1, -1), V(0, 1, 3), 4},
    };
    for (const auto &c : cases)
    {
        uint16_t rooms[9];
        std::memset(rooms, 0xAB, sizeof rooms);
        const int32_t n = PortalsTriangleRooms(&c.p0, &c.p1, &c.p2, rooms, 8);
        EXPECT_EQ(n, c.entries) << c.what;
        for (int32_t k = 0; k < n; k++)
            EXPECT_EQ(rooms[k], k % 2 ? 4 : 3) << c.what;
        EXPECT_EQ(rooms[n], BZ_PORTAL_NO_ROOM) << c.what;
    }
}

TEST_F(PortalsTriangleRoomsTest, EntriesPastTheListAreCountedNotWritten)
{
    // Five portals through one point: a triangle across them finds ten entries.
    std::string text = "5\n";
    for (int i = 0; i < 5; i++)
    {
        const std::string x = std::to_string(i * 0.1);
        text +=
            "1 0 0 " + x + "\n4\n" + x + " -1 -1\n" + x + " 1 -1\n" + x + " 1 1\n" + x + " -1 1\n";
    }
    WriteWholeFile("five.txt", text);
    ASSERT_EQ(bz_Portals_ReadDescription("five.txt", nullptr, nullptr), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    for (int i = 0; i < 5; i++)
        w->portals[i].roomA = w->portals[i].roomB = static_cast<uint16_t>(i);
    const bzV3 p0 = V(-1, 0, 0), p1 = V(1, 0, 0), p2 = V(1, 0.1f, 0);
    uint16_t rooms[9];
    std::memset(rooms, 0xAB, sizeof rooms);
    EXPECT_EQ(PortalsTriangleRooms(&p0, &p1, &p2, rooms, 8), 10);
    EXPECT_EQ(rooms[7], 3);
    EXPECT_EQ(rooms[8], 0xABAB); // nothing past the list, not even the terminator
}

TEST_F(PortalsCalcTest, TheRoomAfterASegmentIsTheSideOfTheDoorItEndsOn)
{
    // The door at x = 10 faces -x: a point with x < 10 lies in front of it, in room A.
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    const int32_t a = w->portals[0].roomA, b = w->portals[0].roomB;
    ASSERT_NE(a, b);
    const struct
    {
        const char *what;
        bzV3 point, other;
        int32_t room, expected;
    } cases[] = {
        {"west to east through the door", V(15, 1, 5), V(3, 1, 5), a, b},
        {"east to west through the door", V(3, 1, 5), V(15, 1, 5), b, a},
        {"within the west room", V(5, 1, 5), V(3, 1, 5), a, a},
        {"within the east room", V(18, 1, 5), V(12, 1, 5), b, b},
        // Through the wall beside the door no portal is crossed: the room stays.
        {"through the wall", V(15, 1, 2), V(3, 1, 2), a, a},
        // Ending on the door's plane is not strictly in front of it: room B.
        {"ending on the door", V(10, 1, 5), V(3, 1, 5), a, b},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalsRoomAfterSegment(&c.point, &c.other, c.room), c.expected) << c.what;
    // Beyond a door that leads nowhere the point is in no room.
    w->portals[0].roomB = BZ_PORTAL_NO_ROOM;
    const bzV3 east = V(15, 1, 5), west = V(3, 1, 5);
    EXPECT_EQ(PortalsRoomAfterSegment(&east, &west, a), -1);
}

TEST_F(PortalsCalcTest, TheSplitWorldHasOneModelPerRoom)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("out/split", 0755), 0);
    ASSERT_EQ(Load(DoorPortal(10, false), "out/level.txt"), 0);
    // Saved as a container: its magic, then its version.
    const std::string saved = ReadWholeFile("out/split/split.CNT");
    ASSERT_GT(saved.size(), 16u);
    EXPECT_EQ(saved.substr(0, 4), std::string("\x45\x23\x00\x03", 4));
    EXPECT_NE(saved.find("SplitWorld"), std::string::npos);
    // Split again from the calculated world: both rooms get faces, the doorway's in both.
    bzLump *split = bz_Portals_SplitAndSave(level, "out/level.txt");
    ASSERT_NE(split, nullptr);
    EXPECT_STREQ(split->name, "SplitWorld");
    bzLump *room0 = bz_Lump_FindByName(split, "Room0");
    bzLump *room1 = bz_Lump_FindByName(split, "Room1");
    ASSERT_NE(room0, nullptr);
    ASSERT_NE(room1, nullptr);
    EXPECT_GT(bz_Lump_GetModel(room0)->faces.size(), 0u);
    EXPECT_GT(bz_Lump_GetModel(room1)->faces.size(), 0u);
    EXPECT_TRUE(split->flags & BZ_LUMP_OCTREE);
    // Read back, with the room models it was made with: the same rooms, each with its model,
    // and the octree over their faces.
    {
        bzModel *made[2] = {bz_Lump_GetModel(room0), bz_Lump_GetModel(room1)};
        RoomModels hook(made);
        bzgLastError = 0;
        bzLump *back = bz_Lump_LoadCNT("out/split/split");
        ASSERT_NE(back, nullptr) << bzgLastError;
        EXPECT_STREQ(back->name, "SplitWorld");
        ASSERT_EQ(bz_Lump_CountChildren(back), 2);
        for (int r = 0; r < 2; r++)
        {
            const bzLump *room = bz_Lump_GetChild(back, r);
            EXPECT_STREQ(room->name, r ? "Room1" : "Room0");
            EXPECT_EQ(room->type, BZ_LUMP_TYPE_MODEL);
            EXPECT_EQ(bz_Lump_GetModel(room), made[r]);
        }
        ASSERT_TRUE(back->flags & BZ_LUMP_OCTREE);
        const bzOctree *octree = reinterpret_cast<const bzOctree *>(back->octree);
        ASSERT_NE(octree, nullptr);
        ASSERT_EQ(octree->entryCount, 2);
        EXPECT_EQ(octree->entries[0].lump, bz_Lump_GetChild(back, 0));
        EXPECT_EQ(octree->entries[0].faceCount, made[0]->faces.size());
        EXPECT_EQ(octree->entries[1].faceCount, made[1]->faces.size());
        // Saved again it is the same file.
        ASSERT_EQ(bz_Lump_SaveCNT("out/again", back, 0), 0);
        EXPECT_TRUE(ReadWholeFile("out/again.CNT") == ReadWholeFile("out/split/split.CNT"));
        bz_Lump_DestroyTree(back);
    }
    // Loaded with other models (every path a two-face quad here), the stored octree does not
    // fit them: the rooms load without it.
    {
        bzLump *other = bz_Lump_LoadCNT("out/split/split");
        ASSERT_NE(other, nullptr) << bzgLastError;
        EXPECT_EQ(bz_Lump_CountChildren(other), 2);
        EXPECT_EQ(other->octree, nullptr);
        EXPECT_FALSE(other->flags & BZ_LUMP_OCTREE);
        bz_Lump_DestroyTree(other);
    }
    // A lump with no room lumps below it is not bound.
    bzLump *bare = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "bare");
    EXPECT_EQ(bz_Portals_BindSplitWorld(bare), 0);
    EXPECT_EQ(bare->type, BZ_LUMP_TYPE_NULL);
    bz_Lump_Destroy(bare);
    // Bound to the world, each room lump is in its room, and the bound lump moves from the NULL
    // lumps' counter to the portal roots'.
    ASSERT_EQ(split->type, BZ_LUMP_TYPE_NULL);
    const int32_t nullLumps = bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_NULL);
    const int32_t portalRoots = bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_PORTALS_ROOT);
    ASSERT_EQ(bz_Portals_BindSplitWorld(split), 1);
    EXPECT_EQ(split->type, BZ_LUMP_TYPE_PORTALS_ROOT);
    EXPECT_EQ(bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_NULL), nullLumps - 1);
    EXPECT_EQ(bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_PORTALS_ROOT), portalRoots + 1);
    EXPECT_EQ(bz_Portals_RoomOfLump(room0), 0);
    EXPECT_EQ(bz_Portals_RoomOfLump(room1), 1);
    bz_Portals_FreeWorld();
    bz_Lump_DestroyTree(split);
}

TEST_F(PortalsCalcTest, TheSplitKeepsEachFaceItsMaterialAndTextureCoordinates)
{
    // Each wall has a material of its own, and vertex k of wall w the texture coordinates
    // (w, k): every face of a room model must come with its wall's material and its own corners'
    // coordinates, whichever face its room got first.
    BuildTwoRooms(models, level);
    const int32_t walls = bz_Lump_CountChildren(level);
    ASSERT_GT(walls, 1);
    std::vector<bzMaterial *> materials;
    for (int32_t w = 0; w < walls; w++)
    {
        bzModel *model = bz_Lump_GetModel(bz_Lump_GetChild(level, w));
        materials.push_back(models.NewMaterial("wall" + std::to_string(w), 0xFF000000u + w));
        model->materialEntries = {materials.back()};
        model->texCoords.clear();
        for (size_t k = 0; k < model->vertices.size(); k++)
            model->texCoords.push_back({{{(float)w, (float)k}}});
    }
    ASSERT_EQ(mkdir("out", 0755), 0);
    ASSERT_EQ(mkdir("out/split", 0755), 0);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    bzLump *split = bz_Portals_SplitAndSave(level, "out/level.txt");
    ASSERT_NE(split, nullptr);
    size_t facesSeen = 0;
    std::vector<bool> wallSeen(walls, false);
    for (int32_t r = 0; r < 2; r++)
    {
        const bzModel *room = bz_Lump_GetModel(bz_Lump_FindByName(split, r ? "Room1" : "Room0"));
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->texCoords.size(), room->vertices.size()) << "room " << r;
        for (const bzModelFace &face : room->faces)
        {
            ASSERT_LT(face.entry, room->materialEntries.size());
            const bzMaterial *material = room->materialEntries[face.entry];
            const bzV2 first = room->texCoords[face.v[0]];
            const int32_t w = (int32_t)first.x;
            ASSERT_GE(w, 0);
            ASSERT_LT(w, walls);
            EXPECT_EQ(material, materials[w]) << "room " << r << ", a face of wall " << w;
            // The corners are the wall's vertices k, k + 1, k + 2 of one of its triangles, with
            // their own coordinates and the wall's positions.
            const bzModel *wall = bz_Lump_GetModel(bz_Lump_GetChild(level, w));
            const uint32_t k = (uint32_t)first.y;
            ASSERT_EQ(k % 3, 0u);
            ASSERT_LT(k + 2, wall->vertices.size());
            for (int i = 0; i < 3; i++)
            {
                const bzV2 tc = room->texCoords[face.v[i]];
                EXPECT_EQ(tc.x, (float)w);
                EXPECT_EQ(tc.y, (float)(k + i));
                const bzV3 &p = room->vertices[face.v[i]], &q = wall->vertices[k + i];
                EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "wall " << w;
            }
            wallSeen[w] = true;
            facesSeen++;
        }
    }
    EXPECT_GT(facesSeen, 0u);
    for (int32_t w = 0; w < walls; w++)
        EXPECT_TRUE(wallSeen[w]) << "no face of wall " << w << " in any room";
    bz_Lump_DestroyTree(split);
}

TEST_F(PortalsCalcTest, ARoomMergedAwayHoldsNoPoint)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    const int32_t a = w->portals[0].roomA, b = w->portals[0].roomB;
    const bzV3 west = V(3, 1, 5), east = V(15, 1, 5);
    ASSERT_EQ(bz_Portals_FindRoom(&west), a);
    ASSERT_EQ(bz_Portals_FindRoom(&east), b);
    // The west room merged away (portal count -1) keeps its box, grown here over the whole
    // level: a point in it lies in no room, and one in the east room is the east room's.
    const int16_t portals = w->rooms[a].portalCount;
    const bzBox box = w->rooms[a].box;
    w->rooms[a].portalCount = -1;
    w->rooms[a].box = B(-1, -1, -1, 21, 5, 11);
    EXPECT_EQ(bz_Portals_FindRoom(&west), -1);
    EXPECT_EQ(bz_Portals_FindRoom(&east), b);
    w->rooms[a].portalCount = portals;
    w->rooms[a].box = box;
}

TEST_F(PortalsCalcTest, MovingLumpsFollowThePortalsTheyCross)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal door = bz_Portals_GetWorld()->portals[0];
    bzLump *crate = bz_Lump_CreateModel(
        models.NewMesh("crate", FakeBoxCorners(B(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f))));
    bz_M34_SetIdentity(&crate->matrix);
    bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
    ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1);
    EXPECT_TRUE(crate->flags & BZ_LUMP_IN_PORTALS);
    EXPECT_EQ(crate->parent, level);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomA);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 1);
    bz_Portals_ReplaceMovingLumps(); // takes its position
    // Through the doorway into the other room.
    bz_M34_SetTranslation(&crate->matrix, 15, 1, 5);
    bz_Portals_ReplaceMovingLumps();
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB);
    EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, door.roomA), 0);
    // Through the wall it would not change rooms, but a lump off the moving list is not tracked.
    bz_Portals_LumpStaysPut(crate, door.roomB);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 0);
    bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
    bz_Portals_ReplaceMovingLumps();
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB);
    bz_Portals_LumpMovesAgain(crate);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 1);
    // The moving list hangs from the world.
    ASSERT_NE(bz_Portals_GetWorld()->movingLumps, nullptr);
    EXPECT_EQ(bz_Portals_GetWorld()->movingLumps->lump, crate);
    // Outside every room: in none.
    bz_Portals_PlaceInRoom(crate, -1);
    bz_M34_SetTranslation(&crate->matrix, 40, 1, 5);
    bz_Portals_TrackLump(crate);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), -1);
    bz_M34_SetTranslation(&crate->matrix, 15, 1, 5);
    bz_Portals_TrackLump(crate);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB);
    // Spanning the doorway, it is in both rooms.
    bz_M34_SetTranslation(&crate->matrix, 10.1f, 1, 5);
    bz_Portals_PlaceInRoom(crate, door.roomB);
    bz_Portals_SetSpansRooms(crate, 1);
    EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, door.roomA), 1);
    EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, door.roomB), 1);
    // Beside a portal that leads nowhere, the spread gives a record in no room.
    bz_Portals_SetSpansRooms(crate, 0);
    bz_Portals_GetWorld()->portals[0].roomA = BZ_PORTAL_NO_ROOM;
    bz_Portals_PlaceInRoom(crate, door.roomB);
    EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 0);
    EXPECT_EQ(PortalsSpreadLump(crate, nullptr, 0.0f, 1, nullptr), 1);
    EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 1);
    EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, -1), 1);
    // Destroyed, it leaves every room and the moving list.
    bz_Lump_Destroy(crate);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 0);
    EXPECT_EQ(bz_Portals_GetWorld()->movingLumps, nullptr);
    EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomA), 0);
    EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomB), 0);
    EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 0);
}

// A lump that stays put is moved to its room as a moved lump is, then taken off the moving list;
// one not yet tracked is registered there first. A tracked lump hangs from the world's root
// wherever it hung before.
TEST_F(PortalsCalcTest, LumpsThatStayPutAreMovedThenTakenOffTheMovingList)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal door = bz_Portals_GetWorld()->portals[0];
    bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "holder");
    bzLump *crate = bz_Lump_CreateModel(
        models.NewMesh("crate", FakeBoxCorners(B(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f))));
    bz_M34_SetIdentity(&crate->matrix);
    bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
    bz_Lump_AppendChild(holder, crate);
    ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1);
    EXPECT_EQ(crate->parent, level);
    EXPECT_EQ(holder->firstChild, nullptr);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomA);
    ASSERT_EQ(bz_Portals_CountMovingLumps(), 1);

    bz_Portals_LumpStaysPut(crate, door.roomB);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB);
    EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, door.roomA), 0);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 0);
    bz_Portals_LumpMovesAgain(crate);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 1);
    // A negative room leaves it where it is, off the list all the same.
    bz_Portals_LumpStaysPut(crate, -1);
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 0);

    bzLump *post = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "post");
    bz_M34_SetIdentity(&post->matrix);
    bz_M34_SetTranslation(&post->matrix, 3, 1, 5);
    bz_Portals_LumpStaysPut(post, door.roomB);
    EXPECT_TRUE(post->flags & BZ_LUMP_IN_PORTALS);
    EXPECT_EQ(post->parent, level);
    EXPECT_EQ(bz_Portals_RoomOfLump(post), door.roomB);
    EXPECT_EQ(bz_Portals_CountMovingLumps(), 0);
    bz_Lump_Destroy(holder);
}

// A child registered in its room with its parent's other children is not yet tracked: moved to a
// room, it is made tracked (a portal record on the moving list), hangs from the world's root and
// is placed in that room by its one record, none added beside it.
TEST_F(PortalsCalcTest, AMovedChildRegisteredWithItsParentBecomesTracked)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal door = bz_Portals_GetWorld()->portals[0];
    const struct
    {
        const char *what;
        void (*move)(bzLump *crate, int32_t room);
        int32_t moving;
    } cases[] = {
        {"moved", [](bzLump *crate, int32_t room) { bz_Portals_LumpMoved(crate, room); }, 1},
        {"kept put", [](bzLump *crate, int32_t room) { bz_Portals_LumpStaysPut(crate, room); }, 0},
    };
    for (const auto &c : cases)
    {
        bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "holder");
        bzLump *crate = bz_Lump_CreateModel(
            models.NewMesh("crate", FakeBoxCorners(B(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f))));
        bz_M34_SetIdentity(&crate->matrix);
        bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
        bz_Lump_AppendChild(holder, crate);
        ASSERT_EQ(bz_Portals_RegisterChildren(holder), 1) << c.what;
        ASSERT_EQ(bz_Portals_RoomOfLump(crate), door.roomA) << c.what;
        ASSERT_FALSE(crate->flags & BZ_LUMP_IN_PORTALS) << c.what;

        c.move(crate, door.roomB);
        EXPECT_TRUE(crate->flags & BZ_LUMP_IN_PORTALS) << c.what;
        EXPECT_EQ(crate->parent, level) << c.what;
        EXPECT_EQ(holder->firstChild, nullptr) << c.what;
        EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomB) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomB), 1) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomA), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountMovingLumps(), c.moving) << c.what;
        // Tracked, it follows its matrix back through the door.
        bz_Portals_LumpMovesAgain(crate);
        bz_M34_SetTranslation(&crate->matrix, 15, 1, 5);
        bz_Portals_ReplaceMovingLumps();
        bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
        bz_Portals_ReplaceMovingLumps();
        EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomA) << c.what;
        bz_Lump_Destroy(crate);
        EXPECT_EQ(bz_Portals_CountMovingLumps(), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomA), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomB), 0) << c.what;
        bz_Lump_Destroy(holder);
    }
}

// A record added for a room by registering a tracked lump again is the caller's: every way of
// moving the lump to another room takes its first record there and leaves the added one where it
// was; only the records of a spread are made again.
TEST_F(PortalsCalcTest, ARecordAddedToATrackedLumpStaysThroughItsMoves)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal door = bz_Portals_GetWorld()->portals[0];
    const int32_t east = door.roomB;
    const struct
    {
        const char *what;
        void (*move)(bzLump *crate, int32_t east);
        int32_t inWest; // spread back through the door
    } cases[] = {
        {"tracked through the door",
         [](bzLump *crate, int32_t)
         {
             bz_M34_SetTranslation(&crate->matrix, 15, 1, 5);
             bz_Portals_ReplaceMovingLumps();
         },
         0},
        {"moved by hand", [](bzLump *crate, int32_t room) { bz_Portals_LumpMoved(crate, room); },
         0},
        {"kept put", [](bzLump *crate, int32_t room) { bz_Portals_LumpStaysPut(crate, room); }, 0},
        {"placed", [](bzLump *crate, int32_t room) { bz_Portals_PlaceInRoom(crate, room); }, 0},
        {"placed astride the door, spanning rooms, twice",
         [](bzLump *crate, int32_t room)
         {
             bz_M34_SetTranslation(&crate->matrix, 10.1f, 1, 5);
             bz_Portals_SetSpansRooms(crate, 1);
             bz_Portals_PlaceInRoom(crate, room);
             bz_Portals_PlaceInRoom(crate, room);
         },
         1},
    };
    for (const auto &c : cases)
    {
        bzLump *crate = bz_Lump_CreateModel(
            models.NewMesh("crate", FakeBoxCorners(B(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f))));
        bz_M34_SetIdentity(&crate->matrix);
        bz_M34_SetTranslation(&crate->matrix, 3, 1, 5);
        ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1) << c.what;
        ASSERT_EQ(bz_Portals_RoomOfLump(crate), door.roomA) << c.what;
        bz_Portals_ReplaceMovingLumps(); // takes its position
        // Registered again: one more record, in no room.
        ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1) << c.what;
        ASSERT_EQ(bz_Portals_CountRoomLumps(-1), 1) << c.what;

        c.move(crate, east);
        EXPECT_EQ(bz_Portals_RoomOfLump(crate), east) << c.what;
        EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, -1), 1) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 1) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomA), c.inWest) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(east), 1) << c.what;
        bz_Lump_Destroy(crate);
        EXPECT_EQ(bz_Portals_CountRoomLumps(-1), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(door.roomA), 0) << c.what;
        EXPECT_EQ(bz_Portals_CountRoomLumps(east), 0) << c.what;
    }
}

// A lump that spans rooms is spread, when placed, from its box centre: a box beside the doorway,
// its plane through the box but the box clear of the door, reaches no other room.
TEST_F(PortalsCalcTest, APlacedLumpSpreadsFromItsBoxCentre)
{
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal door = bz_Portals_GetWorld()->portals[0];
    const struct
    {
        const char *what;
        bzBox box; // about the lump's origin at (10, 1.5, 5), the door's centre
        int32_t inB;
    } cases[] = {
        {"astride the door", B(-0.2f, -0.2f, -0.2f, 0.2f, 0.2f, 0.2f), 1},
        {"astride the wall beside the door", B(-0.2f, -0.2f, 4, 0.2f, 0.2f, 4.4f), 0},
    };
    for (const auto &c : cases)
    {
        bzLump *crate = bz_Lump_CreateModel(models.NewMesh("crate", FakeBoxCorners(c.box)));
        bz_M34_SetIdentity(&crate->matrix);
        bz_M34_SetTranslation(&crate->matrix, 10, 1.5f, 5);
        ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1) << c.what;
        bz_Portals_SetSpansRooms(crate, 1);
        bz_Portals_PlaceInRoom(crate, door.roomA);
        EXPECT_EQ(bz_Portals_RoomOfLump(crate), door.roomA) << c.what;
        EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, door.roomB), c.inB) << c.what;
        bz_Lump_Destroy(crate);
    }
}

TEST_F(PortalsCalcTest, ASegmentCrossesAPortalOnlyThroughItsPolygon)
{
    // The door at x = 10, y in [0, 3], z in [4, 6].
    BuildTwoRooms(models, level);
    ASSERT_EQ(Load(DoorPortal(10, false)), 0);
    const bzPortal *door = &bz_Portals_GetWorld()->portals[0];
    const struct
    {
        const char *what;
        bzV3 from, to;
        int32_t crosses;
    } cases[] = {
        {"through the door", V(9, 1, 5), V(11, 1, 5), 1},
        {"back through it", V(11, 1, 5), V(9, 1, 5), 1},
        {"ending on its plane", V(9, 1, 5), V(10, 1, 5), 1},
        {"ending short of it", V(9, 1, 5), V(9.9f, 1, 5), 0},
        {"through the wall beside it", V(9, 1, 2), V(11, 1, 2), 0},
        {"over its top", V(9, 3.5f, 5), V(11, 3.5f, 5), 0},
        {"along its plane", V(10, 1, 4.5f), V(10, 1, 5.5f), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalSegmentCrosses(door, &c.from, &c.to), c.crosses) << c.what;
}

TEST_F(PortalsCalcTest, ASpreadPutsEachNewRecordRightAfterTheOneSpreadFrom)
{
    // The level with both openings, a portal in each: the door (z in [4, 6]) and the gap (z in
    // [7, 10]). The gap's portal is made to lead nowhere from the west, so that the two records a
    // spread makes are told apart by their rooms.
    BuildTwoRooms(models, level, true);
    ASSERT_EQ(Load("2\n1 0 0 10\n4\n10 0 4\n10 3 4\n10 3 6\n10 0 6\n"
                   "1 0 0 10\n4\n10 0 7\n10 4 7\n10 4 10\n10 0 10\n"),
              0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    const int32_t west = w->portals[0].roomA;
    ASSERT_NE(west, BZ_PORTAL_NO_ROOM);
    ASSERT_EQ(w->rooms[west].portalCount, 2);
    w->portals[1].roomB = BZ_PORTAL_NO_ROOM;
    // What each portal of the west room leads to, in the order of its list.
    int32_t leadsTo[2];
    for (int32_t i = 0; i < 2; i++)
    {
        const bzPortal &p = w->portals[w->rooms[west].portals[i]];
        leadsTo[i] = static_cast<int16_t>(static_cast<uint16_t>(p.roomA + p.roomB - west));
    }
    ASSERT_NE(leadsTo[0], leadsTo[1]);
    // A crate west of x = 10 whose box reaches through both openings.
    bzLump *crate = bz_Lump_CreateModel(
        models.NewMesh("crate", FakeBoxCorners(B(-0.2f, -0.2f, -1.8f, 0.2f, 0.2f, 1.8f))));
    bz_M34_SetIdentity(&crate->matrix);
    bz_M34_SetTranslation(&crate->matrix, 9.9f, 1, 6.5f);
    ASSERT_EQ(bz_Portals_RegisterLump(crate, west), 1);
    bz_Portals_PlaceInRoom(crate, west);
    ASSERT_EQ(crate->roomLink->room, west);
    ASSERT_EQ(crate->roomLink->nextOfLump, nullptr);
    for (const int32_t exact : {0, 1})
    {
        ASSERT_EQ(PortalsSpreadLump(crate, nullptr, 0.0f, exact, nullptr), 2) << exact;
        // The first record, then the one made last, then the one made first.
        const bzRoomLink *r = crate->roomLink;
        EXPECT_EQ(r->room, west);
        ASSERT_NE(r->nextOfLump, nullptr);
        EXPECT_EQ(r->nextOfLump->room, leadsTo[1]) << exact;
        ASSERT_NE(r->nextOfLump->nextOfLump, nullptr);
        EXPECT_EQ(r->nextOfLump->nextOfLump->room, leadsTo[0]) << exact;
        EXPECT_EQ(r->nextOfLump->nextOfLump->nextOfLump, nullptr);
        bz_Portals_PlaceInRoom(crate, west);
    }
    // Moved up so that its box passes over the door's top (y = 3) and into the gap: only the gap
    // is reached when the polygons count, both by the spheres alone.
    bz_M34_SetTranslation(&crate->matrix, 9.9f, 3.3f, 6.5f);
    bz_Portals_PlaceInRoom(crate, west);
    EXPECT_EQ(PortalsSpreadLump(crate, nullptr, 0.0f, 0, nullptr), 2);
    bz_Portals_PlaceInRoom(crate, west);
    EXPECT_EQ(PortalsSpreadLump(crate, nullptr, 0.0f, 1, nullptr), 1);

    // An index 0xFFFF in a room's list (a portal left out of the written file) names no portal.
    // The table is made long enough that reading entry 0xFFFF would find the gap's portal there,
    // so a spread that took it would make a second record.
    bz_M34_SetTranslation(&crate->matrix, 9.9f, 1, 6.5f);
    std::vector<bzPortal> table(0x10000);
    table[0] = w->portals[0];
    table[1] = w->portals[1];
    table[0xFFFF] = w->portals[1];
    bzPortal *const ownTable = w->portals;
    uint16_t *const list = w->rooms[west].portals;
    uint16_t &gapIndex = list[0] == 1 ? list[0] : list[1];
    ASSERT_EQ(gapIndex, 1);
    w->portals = table.data();
    gapIndex = 0xFFFF;
    bz_Portals_PlaceInRoom(crate, west);
    EXPECT_EQ(PortalsSpreadLump(crate, nullptr, 0.0f, 0, nullptr), 1);
    gapIndex = 1;
    w->portals = ownTable;
    bz_Lump_Destroy(crate);
}

TEST_F(CellsTest, OnlyEmptyCellsBesideSolidSpaceWithAFloorBelowAreInside)
{
    AddFakeBox(models, level, B(0, 0, 0, 10, 0.1f, 10), "floor");
    bzBox box = B(0, 0, 0, 10, 10, 10);
    bzPortalCell *cell = PortalNewCell(nullptr, &box);
    ASSERT_EQ(PortalSubdivideCell(cell, level), cell);
    PortalMarkInsideCells(cell, cell, level, nullptr);
    const struct
    {
        const char *what;
        bzV3 at;
        uint32_t flags;
    } cases[] = {
        // Far above the floor, with only empty space round it: a floor below is not enough.
        {"high up", V(2, 7, 2), BZ_CELL_EMPTY},
        {"just above the floor", V(0.5f, 1.5f, 0.5f), BZ_CELL_SMALL},
    };
    for (const auto &c : cases)
    {
        const bzPortalCell *at = PortalCellAtPoint(cell, &c.at, nullptr);
        ASSERT_NE(at, nullptr) << c.what;
        EXPECT_EQ(at->flags, c.flags) << c.what;
    }
}

TEST_F(CellsTest, ACellCrossedByTwoPortalsIsMarkedForBoth)
{
    // Two portals through one small cell of empty space above a floor.
    AddFakeBox(models, level, B(-1, -1, -1, 2, 0, 2), "floor");
    WriteWholeFile("two.txt", "2\n"
                              "1 0 0 0.5\n4\n0.5 0 0\n0.5 1 0\n0.5 1 1\n0.5 0 1\n"
                              "0 0 1 0.5\n4\n0 0 0.5\n1 0 0.5\n1 1 0.5\n0 1 0.5\n");
    ASSERT_EQ(bz_Portals_ReadDescription("two.txt", level, nullptr), 0);
    bzBox box = B(0, 0.25f, 0, 1, 1.25f, 1);
    bzPortalCell *cell = PortalNewCell(nullptr, &box);
    ASSERT_EQ(PortalSubdivideCell(cell, level), cell);
    ASSERT_EQ(cell->flags, BZ_CELL_SMALL);
    PortalMarkInsideCells(cell, cell, level, nullptr);
    ASSERT_EQ(PortalMarkPortalCells(cell, 0), 1);
    EXPECT_EQ(cell->tag, 0);
    EXPECT_EQ(PortalMarkPortalCells(cell, 1), 0);
    EXPECT_EQ(cell->flags & (BZ_CELL_PORTAL | BZ_CELL_PORTALS),
              (uint32_t)(BZ_CELL_PORTAL | BZ_CELL_PORTALS));
    EXPECT_EQ(cell->tag, 0);
}

TEST_F(PortalsCalcTest, DamagedDescriptionsNeverLoadBadWorlds)
{
    // Random damage to a good description: each read either refuses it with 59 or gives a world
    // that writes, reads and writes the same bytes again.
    BuildTwoRooms(models, level);
    const std::string good = DoorPortal(10, false);
    uint32_t state = 12345;
    auto next = [&]() { return state = state * 1103515245u + 12345u, state >> 8; };
    const char alphabet[] = "0123456789 ,.-\nOpaque<>x";
    for (int round = 0; round < 60; round++)
    {
        std::string text = good;
        const int edits = 1 + next() % 4;
        for (int e = 0; e < edits && !text.empty(); e++)
        {
            const size_t at = next() % text.size();
            switch (next() % 3)
            {
            case 0: text[at] = alphabet[next() % (sizeof alphabet - 1)]; break;
            case 1: text.erase(at, 1 + next() % 3); break;
            default: text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]); break;
            }
        }
        WriteWholeFile("fuzz.txt", text);
        const bzErrorCode code = bz_Portals_LoadText("fuzz.txt", level, nullptr, nullptr);
        if (code == BZ_ERROR_BAD_DATA_FORMAT)
            continue;
        ASSERT_NE(bz_Portals_GetWorld(), nullptr) << text;
        const std::string first = Written("fuzz1.bin");
        bzFileHandle *file = bz_FileOpen("fuzz1.bin", "rb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(bz_Portals_Read(level, nullptr, file), 0) << text;
        bz_FileClose(file);
        EXPECT_EQ(Written("fuzz2.bin"), first) << text;
    }
}

TEST(PortalsReduce, TheConeThroughTwoSquaresIsTheirOverlap)
{
    // Squares at z = -1 seen from the origin by a camera whose z axis is (0, 0, 1); vertices in
    // the order whose planes (vertex x previous) face into the square, winding flag 1 turning
    // them out.
    auto square = [](float x0, float y0, float x1, float y1) {
        return std::vector<bzV3>{V(x0, y0, -1), V(x1, y0, -1), V(x1, y1, -1), V(x0, y1, -1)};
    };
    const struct
    {
        const char *what;
        std::vector<bzV3> portal;
        std::vector<bzV3> corners; // of the cone left, in any order
    } cases[] = {
        {"overlapping a quarter",
         square(0, 0, 2, 2),
         {V(0, 0, -1), V(1, 0, -1), V(1, 1, -1), V(0, 1, -1)}},
        {"wholly inside",
         square(-0.5f, -0.5f, 0.5f, 0.5f),
         {V(-0.5f, -0.5f, -1), V(0.5f, -0.5f, -1), V(0.5f, 0.5f, -1), V(-0.5f, 0.5f, -1)}},
        {"beside it", square(3, 3, 4, 4), {}},
    };
    const bzV3 cameraZ = V(0, 0, 1);
    for (const auto &c : cases)
    {
        std::vector<bzV3> directions = square(-1, -1, 1, 1);
        directions.insert(directions.end(), c.portal.begin(), c.portal.end());
        directions.resize(directions.size() + BZ_PORTAL_CONE_EDGES);
        int32_t count = 0;
        bzPortalConeEdge chain[BZ_PORTAL_CONE_EDGES];
        const int32_t n =
            PortalReduceEdgePlanes(directions.data(), &count, 4, 1, 4, 1, &cameraZ, chain);
        ASSERT_EQ(n, (int32_t)c.corners.size()) << c.what;
        ExpectConeCorners(directions, chain, n, c.corners, 1e-4f, c.what);
    }
}

TEST(PortalsReduce, APortalWithMoreVerticesMakesTheChainInItsOwnWinding)
{
    // The current square (-1, -1)-(1, 1) at z = -1 (winding flag 1) and a portal of five vertices
    // at z = -1 around the view axis, from which the chain is made. Each chain entry is one vertex
    // of the cone left.
    const std::vector<bzV3> square = {V(-1, -1, -1), V(1, -1, -1), V(1, 1, -1), V(-1, 1, -1)};
    const std::vector<bzV3> house = {V(-0.5f, -0.5f, -1), V(2, -0.5f, -1), V(2, 2, -1),
                                     V(0.75f, 2.5f, -1), V(-0.5f, 2, -1)};
    // Its top edge has a bend of 3e-5 at (0.5 - 3e-5, 0.5): planes 3e-5 apart still count.
    const std::vector<bzV3> bent = {V(-0.5f, -0.5f, -1), V(0.5f, -0.5f, -1), V(0.5f, 0.5f, -1),
                                    V(0.5f - 3e-5f, 0.5f, -1), V(-0.5f, 0.5f, -1)};
    auto reversed = [](std::vector<bzV3> v) { return std::vector<bzV3>(v.rbegin(), v.rend()); };
    const std::vector<bzV3> quarter = {V(-0.5f, -0.5f, -1), V(1, -0.5f, -1), V(1, 1, -1),
                                       V(-0.5f, 1, -1)};
    const struct
    {
        const char *what;
        std::vector<bzV3> portal;
        int32_t winding;
        std::vector<bzV3> corners; // of the cone left, in any order
    } cases[] = {
        {"the house over a corner", house, 1, quarter},
        {"the house wound the other way", reversed(house), 0, quarter},
        {"the bent square inside", bent, 1, bent},
        {"the bent square wound the other way", reversed(bent), 0, bent},
    };
    const bzV3 cameraZ = V(0, 0, 1);
    for (const auto &c : cases)
    {
        std::vector<bzV3> directions = square;
        directions.insert(directions.end(), c.portal.begin(), c.portal.end());
        directions.resize(directions.size() + BZ_PORTAL_CONE_EDGES);
        int32_t count = 0;
        bzPortalConeEdge chain[BZ_PORTAL_CONE_EDGES];
        const int32_t n =
            PortalReduceEdgePlanes(directions.data(), &count, 4, 1, 5, c.winding, &cameraZ, chain);
        ASSERT_EQ(n, (int32_t)c.corners.size()) << c.what;
        ExpectConeCorners(directions, chain, n, c.corners, 1e-6f, c.what);
    }
}

TEST_F(CellsTest, APortalCellFloodsUnlessItSeesThePortalThroughTheBackOfAFace)
{
    // A portal cell beside the plane x = 0 and an inside cell beyond it; the segment from the
    // portal cell's centre (-0.75, 1.5, 1.5) to the portal's centre (0, 5, 5) crosses y = 3.25.
    // Only a cell crossed by this portal alone, and by none of its polygon's edges, seeds.
    const uint32_t portalCell = BZ_CELL_INSIDE | BZ_CELL_PORTAL;
    const struct
    {
        const char *what;
        int face; // 0 none, 1 its normal along the segment (+y), -1 against it
        int32_t rooms;
        uint32_t flags; // of the portal cell
        int16_t tag;
    } cases[] = {
        {"nothing in the way", 0, 1, portalCell, 0},
        {"the back of a face", 1, 0, portalCell, 0},
        {"a face's front", -1, 1, portalCell, 0},
        {"crossed by two portals", 0, 0, portalCell | BZ_CELL_PORTALS, 0},
        {"a polygon edge meets it", 0, 0, portalCell | BZ_CELL_EDGE, 0},
        {"another portal's cell", 0, 0, portalCell, 1},
        {"not inside", 0, 0, BZ_CELL_PORTAL | BZ_CELL_EMPTY, 0},
    };
    for (const auto &c : cases)
    {
        bzLump *world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
        if (c.face)
        {
            const bzV3 a = V(-3, 3.25f, -3), b = V(3, 3.25f, -3), d = V(0, 3.25f, 10);
            bzLump *face = bz_Lump_CreateModel(models.NewMesh(
                "face", c.face > 0 ? std::vector<bzV3>{a, d, b} : std::vector<bzV3>{a, b, d}));
            bz_Lump_AppendChild(world, face);
        }
        WriteWholeFile("big.txt", "1\n1 0 0 0\n4\n0 0 0\n0 0 10\n0 10 10\n0 10 0\n");
        ASSERT_EQ(bz_Portals_ReadDescription("big.txt", world, nullptr), 0);
        bzPortalWorld *w = bz_Portals_GetWorld();
        ASSERT_FLOAT_EQ(w->portals[0].plane.n.x, 1.0f) << c.what;
        bzBox box = B(-1.5f, 1, 1, 1.5f, 2, 2);
        bzPortalCell *root = PortalNewCell(nullptr, &box);
        root->flags = 0x1;
        bzBox halves[2] = {B(-1.5f, 1, 1, 0, 2, 2), B(0, 1, 1, 1.5f, 2, 2)};
        root->children[0] = PortalNewCell(root, &halves[0]);
        root->children[1] = PortalNewCell(root, &halves[1]);
        root->children[0]->flags = c.flags;
        root->children[0]->tag = c.tag;
        root->children[1]->flags = BZ_CELL_SMALL;
        PortalSeedRooms(root, 0, root);
        EXPECT_EQ(w->roomCount, c.rooms) << c.what;
        if (c.rooms)
        {
            EXPECT_EQ(w->portals[0].roomA, 0) << c.what; // the cell beyond lies in front
            EXPECT_EQ(root->children[1]->tag, 0) << c.what;
        }
        // Each case starts with a world and room lists of its own.
        bz_Portals_FreeWorld();
        FreeRoomCapacity();
        bz_Lump_DestroyTree(world);
    }
}

TEST_F(CellsTest, ChildrenArePackedOverTheSplitAxesWithXSlowest)
{
    // 30 long on x and z, 10 high: split along x and z only, four children.
    bzPortalCell *cell = Subdivided(B(0, 0, 0, 30, 10, 30), level, 0x5);
    ASSERT_NE(cell, nullptr);
    const struct
    {
        int slot;
        bzBox box;
    } cases[] = {
        {0, B(0, 0, 0, 15, 10, 15)},
        {1, B(0, 0, 15, 15, 10, 30)},
        {2, B(15, 0, 0, 30, 10, 15)},
        {3, B(15, 0, 15, 30, 10, 30)},
    };
    for (const auto &c : cases)
    {
        const bzPortalCell *child = cell->children[c.slot];
        ASSERT_NE(child, nullptr) << c.slot;
        EXPECT_EQ(child->parent, cell) << c.slot;
        EXPECT_EQ(child->tag, -1) << c.slot;
        for (int k = 0; k < 3; k++)
        {
            EXPECT_FLOAT_EQ(child->box.min.v[k], c.box.min.v[k]) << c.slot << " axis " << k;
            EXPECT_FLOAT_EQ(child->box.max.v[k], c.box.max.v[k]) << c.slot << " axis " << k;
        }
    }
    for (int slot = 4; slot < 8; slot++)
        EXPECT_EQ(cell->children[slot], nullptr) << slot;
}

TEST_F(CellsTest, ACellAboveAFaceTurnedDownIsNotInside)
{
    // One large triangle at y = 0.2 under a 3-metre cube: its lower cells hold it and are solid,
    // the upper ones touch them and look down on it through the rays' two-sided test.
    const bzV3 a = V(-10, 0.2f, -10), b = V(30, 0.2f, -10), d = V(-10, 0.2f, 30);
    const struct
    {
        const char *what;
        std::vector<bzV3> corners;
        uint32_t flags; // of an upper cell
    } cases[] = {
        {"a floor, its normal up", {a, d, b}, BZ_CELL_SMALL},
        {"a face turned down", {a, b, d}, BZ_CELL_EMPTY},
    };
    bzRayOptions options = {};
    options.flags = 12;
    for (const auto &c : cases)
    {
        bzLump *world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
        bz_Lump_AppendChild(world, bz_Lump_CreateModel(models.NewMesh("face", c.corners)));
        bzPortalCell *cell = Subdivided(B(0, 0, 0, 3, 3, 3), world, 0x7);
        ASSERT_NE(cell, nullptr) << c.what;
        PortalMarkInsideCells(cell, cell, world, &options);
        const bzV3 low = V(0.75f, 0.75f, 0.75f), high = V(0.75f, 2.25f, 0.75f);
        EXPECT_EQ(PortalCellAtPoint(cell, &low, nullptr), cell) << c.what; // solid
        const bzPortalCell *upper = PortalCellAtPoint(cell, &high, nullptr);
        ASSERT_NE(upper, nullptr) << c.what;
        ASSERT_NE(upper, cell) << c.what;
        EXPECT_EQ(upper->flags, c.flags) << c.what;
        bz_Lump_DestroyTree(world);
    }
}

TEST_F(CellsTest, ACellCrossesAPortalThroughItsPolygonOrAnEdge)
{
    // A 2 x 2 square in the plane x = 0, centre (0, 1, 1), radius 1.414.
    WriteWholeFile("square.txt", "1\n1 0 0 0\n4\n0 0 0\n0 0 2\n0 2 2\n0 2 0\n");
    ASSERT_EQ(bz_Portals_ReadDescription("square.txt", level, nullptr), 0);
    const bzPortal *p = &bz_Portals_GetWorld()->portals[0];
    const struct
    {
        const char *what;
        bzBox box;
        int32_t crosses;
        int32_t edge;
    } cases[] = {
        {"wholly in front of the plane", B(0.1f, 0.5f, 0.5f, 0.5f, 1.5f, 1.5f), 0, 0},
        {"round the middle of the square", B(-0.5f, 0.5f, 0.5f, 0.5f, 1.5f, 1.5f), 1, 0},
        {"over the square's edge", B(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 1.5f), 1, 1},
        {"beyond an edge but in the sphere", B(-0.1f, -0.35f, 0.9f, 0.1f, -0.05f, 1.1f), 0, 0},
        {"in the plane, far from the square", B(-0.5f, 5, 0.5f, 0.5f, 6, 1.5f), 0, 0},
    };
    for (const auto &c : cases)
    {
        int32_t edge = -1;
        EXPECT_EQ(PortalCellCrossesPortal(&c.box, p, &edge), c.crosses) << c.what;
        EXPECT_EQ(edge, c.edge) << c.what;
    }
}

TEST_F(CellsTest, APortalThroughSpaceTheCoarseCellsCalledSolidIsRefined)
{
    // Walls at x in [0, 1] and [2, 3] over a floor: every 1.5-metre cell of the 3-metre cube
    // meets a wall and is solid, but the gap between them holds empty cells of 0.375.
    AddFakeBox(models, level, B(-1, -1, -1, 4, 0, 4), "floor");
    AddFakeBox(models, level, B(0, 0, 0, 1, 3, 3), "west");
    AddFakeBox(models, level, B(2, 0, 0, 3, 3, 3), "east");
    // The door at x = 1.4 across the gap, and a second portal at z = 1.3 inside it.
    WriteWholeFile("gap.txt", "2\n"
                              "1 0 0 1.4\n4\n1.4 0.5 0.5\n1.4 0.5 2.5\n1.4 2.5 2.5\n1.4 2.5 0.5\n"
                              "0 0 1 1.3\n4\n1 0.5 1.3\n2 0.5 1.3\n2 2.5 1.3\n1 2.5 1.3\n");
    ASSERT_EQ(bz_Portals_ReadDescription("gap.txt", level, nullptr), 0);
    bzPortalCell *root = Subdivided(B(0, 0, 0, 3, 3, 3), level, 0x7);
    ASSERT_NE(root, nullptr);
    for (bzPortalCell *child : root->children)
        ASSERT_EQ(child, nullptr);
    PortalMarkInsideCells(root, root, level, nullptr);
    ASSERT_EQ(PortalMarkPortalCells(root, 0), 0);
    EXPECT_EQ(PortalRefineCells(root, 0, root), 1);
    EXPECT_FLOAT_EQ(PortalsWork().threshold, 1.5f);
    const struct
    {
        const char *what;
        bzV3 at;
        uint32_t portalFlags; // 0x400 and 0x800 of the cell holding the point
    } cases[] = {
        {"in the door and the second portal", V(1.3f, 1.3f, 1.3f), 0xC00},
        {"in the door only", V(1.3f, 1.3f, 0.6f), 0x400},
    };
    for (const auto &c : cases)
    {
        const bzPortalCell *cell = PortalInsideCellAtPoint(root, &c.at);
        ASSERT_NE(cell, nullptr) << c.what;
        EXPECT_EQ(cell->flags & 0xC00u, c.portalFlags) << c.what;
        EXPECT_EQ(cell->tag, 0) << c.what;
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(cell->box.max.v[k] - cell->box.min.v[k], 0.375f) << c.what;
    }
    // The octants on the far side of the door's plane are not crossed by it and stay solid.
    const bzV3 beyond = V(1.7f, 1.3f, 1.3f);
    EXPECT_EQ(PortalCellAtPoint(root, &beyond, nullptr), root);
    EXPECT_EQ(PortalInsideCellAtPoint(root, &beyond), nullptr);
}

TEST_F(CellsTest, ASecondFloodOfASideKeepsTheBoxOfTheFirst)
{
    // Two inside cells in front of the same side of portal 0, apart: x in [0, 1] and [2, 4].
    ASSERT_EQ(LoadBarePortals(1), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    bzBox box = B(0, 0, 0, 4, 1, 1), left = B(0, 0, 0, 2, 1, 1), near = B(0, 0, 0, 1, 1, 1),
          far = B(2, 0, 0, 4, 1, 1);
    bzPortalCell *root = PortalNewCell(nullptr, &box);
    root->flags = 0x1;
    root->children[0] = PortalNewCell(root, &left);
    root->children[0]->flags = 0x1;
    bzPortalCell *a = root->children[0]->children[0] = PortalNewCell(root->children[0], &near);
    bzPortalCell *c = root->children[1] = PortalNewCell(root, &far);
    a->flags = c->flags = BZ_CELL_SMALL;
    const bzBox inA = B(0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f),
                inC = B(3, 0.4f, 0.4f, 3.2f, 0.6f, 0.6f);
    PortalFloodFromCell(root, &inA, 0, root);
    ASSERT_EQ(w->roomCount, 1);
    EXPECT_FLOAT_EQ(w->rooms[0].box.max.x, 1.0f);
    PortalFloodFromCell(root, &inC, 0, root);
    ASSERT_EQ(w->roomCount, 1);
    EXPECT_EQ(c->tag, a->tag);
    EXPECT_FLOAT_EQ(w->rooms[0].box.min.x, 0.0f);
    EXPECT_FLOAT_EQ(w->rooms[0].box.max.x, 4.0f);
}

TEST_F(CellsTest, CellsReachedAfterAMergeGrowTheSurvivingRoom)
{
    // S (where portal 0's flood starts), U above it (portal 1's front, room 0) and D beside S.
    ASSERT_EQ(LoadBarePortals(2), 0);
    bzPortalWorld *w = bz_Portals_GetWorld();
    PortalsJoinSides(1, 0, 1, 1);
    ASSERT_EQ(w->roomCount, 1);
    bzBox box = B(0, 0, 0, 4, 2, 1),
          boxes[3] = {B(0, 0, 0, 2, 1, 1), B(0, 1, 0, 2, 2, 1), B(2, 0, 0, 4, 1, 1)};
    bzPortalCell *root = PortalNewCell(nullptr, &box);
    root->flags = 0x3;
    for (int slot = 0; slot < 3; slot++)
    {
        root->children[slot] = PortalNewCell(root, &boxes[slot]);
        root->children[slot]->flags = BZ_CELL_SMALL;
    }
    bzPortalCell *u = root->children[1], *d = root->children[2];
    u->tag = 2; // portal 1, side 0
    w->rooms[0].box = u->box;
    const bzBox inS = B(0.9f, 0.4f, 0.4f, 1.1f, 0.6f, 0.6f);
    PortalFloodFromCell(root, &inS, 0, root);
    // Portal 0's room met U's and was merged into it before the flood reached D.
    ASSERT_EQ(w->roomCount, 2);
    EXPECT_EQ(w->rooms[1].portalCount, -1);
    EXPECT_EQ(PortalsRoomOfTag(d->tag), 0);
    EXPECT_FLOAT_EQ(w->rooms[0].box.min.x, 0.0f);
    EXPECT_FLOAT_EQ(w->rooms[0].box.max.x, 4.0f);
    EXPECT_FLOAT_EQ(w->rooms[0].box.max.y, 2.0f);
}

TEST_F(CellsTest, AnOpaquePortalTurnsTheInsideCellsItCrossesIntoWall)
{
    // One small cell of empty space above a floor, and a portal through it.
    AddFakeBox(models, level, B(-1, -1, -1, 2, 0, 2), "floor");
    const struct
    {
        const char *what;
        const char *portal;
        int32_t marked;
        uint32_t flags; // of the cell afterwards
        int16_t tag;
    } cases[] = {
        // Its edges at z = 0 and z = 1 run along the cell's faces.
        {"open, through the cell", "4\n", 1, BZ_CELL_SMALL | BZ_CELL_PORTAL | BZ_CELL_EDGE, 0},
        {"opaque, through the cell", "Opaque\n4\n", 0, BZ_CELL_EMPTY, -1},
    };
    for (const auto &c : cases)
    {
        WriteWholeFile("one.txt", std::string("1\n1 0 0 0.5\n") + c.portal +
                                      "0.5 0 0\n0.5 1 0\n0.5 1 1\n0.5 0 1\n");
        ASSERT_EQ(bz_Portals_ReadDescription("one.txt", level, nullptr), 0) << c.what;
        bzPortalCell *cell = Subdivided(B(0, 0.25f, 0, 1, 1.25f, 1), level, BZ_CELL_SMALL);
        ASSERT_NE(cell, nullptr) << c.what;
        PortalMarkInsideCells(cell, cell, level, nullptr);
        ASSERT_EQ(cell->flags, BZ_CELL_SMALL) << c.what;
        EXPECT_EQ(PortalMarkPortalCells(cell, 0), c.marked) << c.what;
        EXPECT_EQ(cell->flags, c.flags) << c.what;
        EXPECT_EQ(cell->tag, c.tag) << c.what;
        // Marked a second time, the cell is newly marked by neither: the wall is no longer
        // inside, and the open portal's cell is already its portal cell.
        EXPECT_EQ(PortalMarkPortalCells(cell, 0), 0) << c.what;
        bz_Portals_FreeWorld();
    }
}

TEST_F(CellsTest, EachFloodedCellKeepsTheCellThatReachedIt)
{
    // Four inside cells in a row along x, one metre each; the flood starts in the first.
    ASSERT_EQ(LoadBarePortals(1), 0);
    bzBox box = B(0, 0, 0, 4, 1, 1), halves[2] = {B(0, 0, 0, 2, 1, 1), B(2, 0, 0, 4, 1, 1)};
    bzPortalCell *root = PortalNewCell(nullptr, &box);
    root->flags = 0x1;
    bzPortalCell *row[4];
    for (int h = 0; h < 2; h++)
    {
        bzPortalCell *half = root->children[h] = PortalNewCell(root, &halves[h]);
        half->flags = 0x1;
        for (int i = 0; i < 2; i++)
        {
            bzBox metre = B(2.0f * h + i, 0, 0, 2.0f * h + i + 1, 1, 1);
            row[2 * h + i] = half->children[i] = PortalNewCell(half, &metre);
            row[2 * h + i]->flags = BZ_CELL_SMALL;
        }
    }
    const bzBox inFirst = B(0.4f, 0.4f, 0.4f, 0.6f, 0.6f, 0.6f);
    PortalFloodFromCell(root, &inFirst, 0, root);
    // Each cell was reached from the one before it, and the queue runs along the row.
    for (int i = 1; i < 4; i++)
    {
        EXPECT_EQ(row[i]->tag, row[0]->tag) << i;
        EXPECT_EQ(row[i]->children[1], row[i - 1]) << i;
        EXPECT_EQ(row[i - 1]->children[0], row[i]) << i;
    }
    EXPECT_EQ(row[3]->children[0], nullptr);
}
