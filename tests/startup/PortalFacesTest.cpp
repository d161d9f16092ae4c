// The collision layer's face lists in the portal room calculation, as the start-up installs
// them: level queries and narrowed lists over real models, and the rooms of a two-room level;
// and lumps moving through its door, followed by the engine's frame update.
#include "startup/PortalFaces.h"

#include "maths/Matrix.h"
#include "collision/FaceList.h"
#include "core/Memory.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"
#include "scene/PortalFaceServices.h"
#include "physics/Physics.h"
#include "render/FrameDriver.h"
#include "scene/Portals.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
bzBox B(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return {{{{x0, y0, z0}}}, {{{x1, y1, z1}}}};
}

// A MODEL lump of a solid box below the parent, its face normals, (p0 - p1) x (p0 - p2),
// facing out; flags are ORed into the lump's.
void AddBox(bzLump *parent, const bzBox &b, uint32_t flags = 0)
{
    bzV3 c[8];
    for (int i = 0; i < 8; i++)
        c[i] = {{{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y,
                  (i & 4) ? b.max.z : b.min.z}}};
    static const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                     {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                     {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::vector<bzV3> positions;
    std::vector<bzModelFace> list(12);
    for (int f = 0; f < 12; f++)
        for (int k = 0; k < 3; k++)
        {
            positions.push_back(c[faces[f][k]]);
            list[f].v[k] = (uint32_t)(f * 3 + k);
        }
    bzModel *model = bz_Scene_CreateModel("box", positions.data(), 36, list.data(), 12, nullptr);
    ASSERT_NE(model, nullptr);
    bzLump *lump = bz_Lump_CreateModel(model);
    ASSERT_NE(lump, nullptr);
    lump->flags |= flags;
    bz_Lump_AppendChild(parent, lump);
    bz_ReleaseModel(model);
}

// Two rooms, x in [0, 9.5] and [10.5, 20], joined by a door at x = 10, z in [4, 6], y in [0, 3],
// its portal written to "portals.txt"; the dividing wall's lumps take the flags given.
void AddTwoRooms(bzLump *level, uint32_t dividerFlags)
{
    const bzBox walls[] = {
        B(-1, -1, -1, 21, 0, 11), B(-1, 4, -1, 21, 5, 11), B(-1, 0, -1, 0, 4, 11),
        B(20, 0, -1, 21, 4, 11),  B(0, 0, -1, 20, 4, 0),   B(0, 0, 10, 20, 4, 11),
    };
    for (const bzBox &b : walls)
        AddBox(level, b);
    const bzBox divider[] = {B(9.5f, 0, 0, 10.5f, 4, 4), B(9.5f, 0, 6, 10.5f, 4, 10),
                             B(9.5f, 3, 4, 10.5f, 4, 6)};
    for (const bzBox &b : divider)
        AddBox(level, b, dividerFlags);
    WriteWholeFile("portals.txt", "1\n1 0 0 10\n4\n10 0 4\n10 3 4\n10 3 6\n10 0 6\n");
}

// The two rooms calculated from the portal description and the level's walls.
void LoadTwoRooms(bzLump *level)
{
    AddTwoRooms(level, 0);
    ASSERT_EQ(bz_Portals_LoadText("portals.txt", level, nullptr, nullptr), 0);
}

class PortalFaces : public ::testing::Test
{
protected:
    ScopedTempDir dir;
    bzLump *level = nullptr;
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        bz_Startup_InstallPortalFaces();
        level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "level");
    }
    void TearDown() override
    {
        bz_Portals_FreeWorld();
        bz_Lump_DestroyTree(level);
        bz_Models_RemoveSceneServices();
    }
};
} // namespace

TEST_F(PortalFaces, LevelQueriesFindTheFacesOfTheBoxTheyMeet)
{
    AddBox(level, B(0, 0, 0, 4, 1, 4));
    void *all = bz_Portals_CreateFaceList(10000);
    void *some = bz_Portals_CreateFaceList(10000);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(some, nullptr);
    const struct
    {
        const char *what;
        bzBox box;
        bool faces;
    } cases[] = {
        {"round the whole box", B(-1, -1, -1, 5, 2, 5), true},
        {"over its top", B(1, 0.5f, 1, 2, 1.5f, 2), true},
        {"in the air above it", B(1, 2, 1, 2, 3, 2), false},
        {"beside it", B(6, 0, 0, 7, 1, 1), false},
    };
    for (const auto &c : cases)
    {
        const int32_t n = bz_Portals_GatherFaces(all, &c.box, level, 0, 0);
        EXPECT_EQ(n > 0, c.faces) << c.what;
    }
    // Every face of the box, then the two of its top narrowed out of them.
    ASSERT_EQ(bz_Portals_GatherFaces(all, &cases[0].box, level, 0, 0), 12);
    const bzBox top = B(0.5f, 0.9f, 0.5f, 3.5f, 1.5f, 3.5f);
    EXPECT_EQ(bz_Portals_NarrowFaces(some, all, &top), 2);
    // A lump filter that the box does not pass finds nothing.
    EXPECT_EQ(bz_Portals_GatherFaces(all, &cases[0].box, level, 1, 1), 0);
    bz_Portals_FreeFaceList(some);
    bz_Portals_FreeFaceList(all);
}

TEST_F(PortalFaces, NarrowedListsAreReferencesOnTheTemporaryStack)
{
    AddBox(level, B(0, 0, 0, 4, 1, 4));
    // The level query's list: room for 10,000 faces of their own, growing by 1,000.
    auto *all = static_cast<bzDynFaceList *>(bz_Portals_CreateFaceList(10000));
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->capacity, 10000);
    EXPECT_EQ(all->growStep, 1000);
    EXPECT_EQ(all->compact, 0);
    // A narrowed list: 10,000 references, taken from temporary stack 1 and given back to it.
    const uint32_t spaceBefore = bz_TempStack_SpaceLeft(1, 0);
    auto *some = static_cast<bzDynFaceList *>(bz_Portals_CreateNarrowFaceList(10000));
    ASSERT_NE(some, nullptr);
    EXPECT_EQ(some->capacity, 10000);
    EXPECT_NE(some->compact, 0);
    EXPECT_LE(bz_TempStack_SpaceLeft(1, 0) + 10000 * sizeof(void *), spaceBefore);
    const bzBox round = B(-1, -1, -1, 5, 2, 5), top = B(0.5f, 0.9f, 0.5f, 3.5f, 1.5f, 3.5f);
    ASSERT_EQ(bz_Portals_GatherFaces(all, &round, level, 0, 0), 12);
    ASSERT_EQ(bz_Portals_NarrowFaces(some, all, &top), 2);
    const bzDynFaceHit *first = bz_DynFaceList_Entry(all, 0);
    for (int32_t i = 0; i < 2; i++)
    {
        const bzDynFaceHit *entry = bz_DynFaceList_Entry(some, i);
        EXPECT_TRUE(entry >= first && entry < first + all->count) << i;
    }
    bz_Portals_FreeNarrowFaceList(some);
    EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), spaceBefore);
    bz_Portals_FreeFaceList(all);
    // A calculation over the box, whose cells are split twice below 20 metres, gives every
    // narrowed list back.
    WriteWholeFile("side.txt", "1\n1 0 0 2\n4\n2 1 0\n2 2 0\n2 2 4\n2 1 4\n");
    ASSERT_EQ(bz_Portals_LoadText("side.txt", level, nullptr, nullptr), 0);
    EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), spaceBefore);
}

TEST_F(PortalFaces, TheRoomsOfATwoRoomLevel)
{
    // The dividing wall makes two rooms. Marked excluded (lump flag 0x8000000), its faces are
    // purged and the calculation sees one space: both sides of the door are one room.
    for (const uint32_t dividerFlags : {0u, 0x8000000u})
    {
        bzLump *rooms = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "rooms");
        AddTwoRooms(rooms, dividerFlags);
        ASSERT_EQ(bz_Portals_LoadText("portals.txt", rooms, nullptr, nullptr), 0);
        const bzPortalWorld *w = bz_Portals_GetWorld();
        ASSERT_NE(w, nullptr);
        const bzPortal &door = w->portals[0];
        ASSERT_NE(door.roomA, BZ_PORTAL_NO_ROOM) << dividerFlags;
        const bzV3 west = {{{3, 1, 5}}}, east = {{{15, 1, 5}}};
        EXPECT_EQ(bz_Portals_FindRoom(&west), door.roomA) << dividerFlags;
        if (dividerFlags)
            EXPECT_EQ(door.roomB, door.roomA);
        else
        {
            EXPECT_EQ(w->roomCount, 2);
            EXPECT_NE(door.roomB, door.roomA);
            EXPECT_EQ(bz_Portals_FindRoom(&east), door.roomB);
        }
        bz_Portals_FreeWorld();
        bz_Lump_DestroyTree(rooms);
    }
}

TEST_F(PortalFaces, FacesOfLumpsMarkedExcludedArePurgedFromLevelQueries)
{
    // Four boxes of 12 faces each inside one query box; the marked ones (lump flag 0x8000000)
    // lose their faces wherever they lie in the list, a run of them at its end included.
    const uint32_t excluded = 0x8000000;
    const struct
    {
        const char *what;
        bool marked[4];
        int32_t faces;
    } cases[] = {
        {"none marked", {false, false, false, false}, 48},
        {"the first", {true, false, false, false}, 36},
        {"the last", {false, false, false, true}, 36},
        {"the first and the last two", {true, false, true, true}, 12},
        {"all", {true, true, true, true}, 0},
    };
    for (const auto &c : cases)
    {
        bzLump *boxes = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "boxes");
        for (int i = 0; i < 4; i++)
            AddBox(boxes, B(2.0f * i, 0, 0, 2.0f * i + 1, 1, 1), c.marked[i] ? excluded : 0);
        void *list = bz_Portals_CreateFaceList(10000);
        ASSERT_NE(list, nullptr);
        const bzBox all = B(-1, -1, -1, 9, 2, 2);
        EXPECT_EQ(bz_Portals_GatherFaces(list, &all, boxes, 0, 0), c.faces) << c.what;
        bz_Portals_FreeFaceList(list);
        bz_Lump_DestroyTree(boxes);
    }
}

// A lump registered with the portal world changes rooms when its matrix carries it through the
// door and the engine's frame update runs; one whose rigid body is asleep is passed over until
// it wakes.
TEST_F(PortalFaces, TheFrameUpdateFollowsALumpThroughTheDoor)
{
    LoadTwoRooms(level);
    if (HasFatalFailure())
        return;
    const bzPortalWorld *w = bz_Portals_GetWorld();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->roomCount, 2);
    const int32_t west = w->portals[0].roomA, east = w->portals[0].roomB;
    ASSERT_NE(west, east);

    bzLump *crate = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "crate");
    bzM34 *m = bz_Lump_GetMatrix(crate);
    bz_M34_SetIdentity(m);
    bz_M34_SetTranslation(m, 3, 1, 5);
    ASSERT_EQ(bz_Portals_RegisterLump(crate, -1), 1);
    ASSERT_EQ(bz_Portals_RoomOfLump(crate), west);
    bz_Engine_FrameUpdate();
    EXPECT_EQ(bz_Portals_RoomOfLump(crate), west);

    const struct
    {
        const char *what;
        bzV3 to;
        int asleep;
        int32_t room;
    } steps[] = {
        {"through the door", {{{15, 1, 5}}}, 0, east},
        {"back through it, asleep", {{{3, 1, 5}}}, 1, east},
        {"woken where it lies", {{{3, 1, 5}}}, 0, west},
        {"about its room", {{{6, 2, 8}}}, 0, west},
    };
    BZDObject body{};
    crate->dynamicsObject = &body;
    for (const auto &s : steps)
    {
        body.asleep = static_cast<uint8_t>(s.asleep);
        bz_M34_SetTranslation(bz_Lump_GetMatrix(crate), s.to.x, s.to.y, s.to.z);
        bz_Engine_FrameUpdate();
        EXPECT_EQ(bz_Portals_RoomOfLump(crate), s.room) << s.what;
        EXPECT_EQ(bz_Portals_IsLumpInRoom(crate, s.room == west ? east : west), 0) << s.what;
    }
    crate->dynamicsObject = nullptr;
    bz_Lump_Destroy(crate);
}
