// Accessories read from type files and containers written into a temporary DATA and placed from
// "[ACCESSORY]" sections: the "[APP_DATA]" keys and their flags, "[NOT_SOLID]", the colour
// variations on an instance's own material, the folder search (level, environment, then
// "TRACKS"), the table's and the pool's limits, the reports of bad entries, nested children, the
// detail levels, breaking by strength and by bullet (with the shot filter), the replay of a
// break, the reset, and a fuzzed reader whose placed lumps only name loaded rows.
#include "AccessoryWorld.h"

#include "CubeModel.h"
#include "PlayingReplay.h"
#include "TestRandom.h"
#include "core/Error.h"
#include "game/common/Settings.h"
#include "models/Material.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/SceneLink.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr const char *kCommon = kAccessoryFolder;

class AccessoriesTest : public AccessoryWorldTest
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        AccessoryWorldTest::SetUp();
    }
    // The lines of a description holding the text.
    static void Place(const std::string &text)
    {
        GameTextLines lines = Lines(text);
        Accessories_LoadEntry(&lines, "Town", "Square");
        TextLines_Free(&lines);
    }
    // The particles "Sparks" of the common folder: an emitter of 40 a second.
    static void WriteSparks()
    {
        std::filesystem::create_directories(kCommon);
        bzParticleSystem *system = nullptr;
        bzLump *emitter = bz_Lump_CreateEmitter("sparks", &system);
        ASSERT_NE(system, nullptr);
        system->emissionRate = 40.0f;
        ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + "Sparks").c_str(), emitter, 0),
                  BZ_ERROR_NONE);
        bz_Lump_DestroyTree(emitter);
    }
    static std::string Entry(const std::string &type, const std::string &name,
                             const std::string &extra = "")
    {
        return "[ACCESSORY]\n<NAME>\n" + type + "\n<INSTANCE_NAME>\n" + name +
               "\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n5 0 7\n" + extra;
    }
};

TEST_F(AccessoriesTest, AppDataKeysSetTheirFlags)
{
    Container(kCommon, "broken", "broken", "Stub");
    Container(kCommon, "Sparks", "Sparks", "Emitter");
    struct Case
    {
        const char *keys;
        uint32_t flags; // beside the solid body every solid type gets
        uint16_t lumpFlags;
    };
    const Case cases[] = {
        {"<PART_OF_WORLD>\n", 0, 0},
        {"<DRIVABLE_ON>\n", ACCESSORY_FLAG_DRIVABLE, 0},
        {"<BREAKABLE>\n", ACCESSORY_FLAG_BREAKABLE, 0},
        {"<broken_threshold>\n250\n", ACCESSORY_FLAG_BREAKABLE, 0},
        {"<disappears_when_broken>\n", ACCESSORY_FLAG_DISAPPEARS | ACCESSORY_FLAG_BREAKABLE, 0},
        {"<broken_shape>\nbox\n", ACCESSORY_FLAG_BROKEN_SHAPE | ACCESSORY_FLAG_BREAKABLE, 0},
        {"<SNAPPED_SHAPE>\nbox\n", ACCESSORY_FLAG_SNAPPED_SHAPE, 0},
        {"<SNAP_PARTICLES>\nSparks\n", ACCESSORY_FLAG_SNAP_PARTICLES, 0},
        {"<BROKEN_PARTICLES>\nSparks\n", ACCESSORY_FLAG_BROKEN_PARTICLES | ACCESSORY_FLAG_BREAKABLE,
         0},
        {"<play_animation>\n", ACCESSORY_FLAG_PLAY_ANIMATION, 0},
        {"<STOP_SINKING_INTO_GROUND>\n", 0, ACCESSORY_LUMP_NO_SINKING},
        {"<FORCE_FACTOR>\n2.5\n", 0, 0},
    };
    int32_t i = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.keys);
        const std::string name = "T" + std::to_string(i++);
        Type(name, std::string("[APP_DATA]\n") + c.keys);
        const int32_t row = Accessories_LoadType(name.c_str(), "Town", "Square");
        ASSERT_GE(row, 0);
        const AccessoryType &t = gAccessories.types[row];
        EXPECT_EQ(t.flags, c.flags | ACCESSORY_FLAG_SOLID_BODY);
        EXPECT_EQ(t.lumpFlags, c.lumpFlags);
        EXPECT_EQ(t.lump->idWord & 3u, ACCESSORY_KIND_INSTANCE);
        EXPECT_EQ((t.lump->idWord & ACCESSORY_ROW_MASK) >> 8, static_cast<uint32_t>(row));
        EXPECT_EQ(t.lump->firstChild->idWord & 3u, ACCESSORY_KIND_PART);
    }
    EXPECT_FLOAT_EQ(gAccessories.types[3].threshold, 250.0f);
    EXPECT_NE(gAccessories.types[2].broken, nullptr);
    EXPECT_NE(gAccessories.types[7].particles, nullptr);
    EXPECT_FLOAT_EQ(gAccessories.types[11].forceFactor, 2.5f);
    EXPECT_FLOAT_EQ(gAccessories.types[0].forceFactor, 1.0f);
    // Not solid: no body, and its instances hang apart from the colliding ones.
    Type("Flag", "[NOT_SOLID]\n");
    const int32_t flag = Accessories_LoadType("Flag", "Town", "Square");
    ASSERT_GE(flag, 0);
    EXPECT_EQ(gAccessories.types[flag].flags, ACCESSORY_FLAG_NOT_SOLID);
    EXPECT_EQ(gAccessories.types[flag].lump->idWord & ACCESSORY_BODY_BIT, 0u);
    Place(Entry("Flag", "Flag1") + Entry("T0", "Post1"));
    ASSERT_EQ(gAccessories.instanceCount, 2);
    EXPECT_EQ(gAccessories.instances[0].lump->parent, gAccessories.noneCollide);
    EXPECT_EQ(gAccessories.instances[0].lump->queryFlags & 0x38000000u, 0u);
    EXPECT_EQ(gAccessories.instances[1].lump->parent, gAccessories.root);
    // The colliding instance gains bits 27-29, its parts 27-28.
    EXPECT_EQ(gAccessories.instances[1].lump->queryFlags & 0x38000000u, 0x38000000u);
    EXPECT_EQ(gAccessories.instances[1].lump->firstChild->queryFlags & 0x38000000u, 0x18000000u);
    EXPECT_FLOAT_EQ(gAccessories.instances[1].lump->matrix.row[3].z, 7.0f);
    EXPECT_STREQ(gAccessories.instances[1].lump->name, "Post1");
}

// A type with no text file is only marked as an accessory of its row: no solid body, no body
// bit, no part marks; its instances hang under "NoneCollideAccories" where bullets never look.
TEST_F(AccessoriesTest, ATypeWithoutATextFileIsNeitherSolidNorShootable)
{
    Type("Plain", "");
    const int32_t row = Accessories_LoadType("Plain", "Town", "Square");
    ASSERT_GE(row, 0);
    const AccessoryType &t = gAccessories.types[row];
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(t.lump->idWord & 3u, ACCESSORY_KIND_INSTANCE);
    EXPECT_EQ((t.lump->idWord & ACCESSORY_ROW_MASK) >> 8, static_cast<uint32_t>(row));
    EXPECT_EQ(t.lump->idWord & ACCESSORY_BODY_BIT, 0u);
    EXPECT_EQ(t.lump->firstChild->queryFlags & ACCESSORY_PART_MARKS, 0u);
    Place(Entry("Plain", "Plain1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    const bzLump *placed = gAccessories.instances[0].lump;
    EXPECT_EQ(placed->parent, gAccessories.noneCollide);
    for (const bzLump *l = placed; l; l = bz_Lump_NextPreOrder(l, placed))
        EXPECT_EQ(l->queryFlags & 0x10000000u, 0u) << l->name << ": no bullet hits it";
}

TEST_F(AccessoriesTest, BadEntriesAndUnknownKeysAreReported)
{
    KeepAlive keep;
    Type("Post", "[APP_DATA]\n<NO_SUCH_KEY>\n[ODD_HEADING]\n");
    struct Case
    {
        std::string text;
        const char *caption;
    };
    const Case cases[] = {
        {"", "Accessory"}, // the type's unknown key and heading come first
        {"[ACCESSORY]\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n", "Huh?"},
        {"[ACCESSORY]\n<NAME>\nPost\n", "Accessory with no position"},
        {Entry("Nowhere", "X"), "Couldn't find accessory"},
    };
    const uint32_t before = bz_Error_ReportCount();
    EXPECT_GE(Accessories_LoadType("Post", "Town", "Square"), 0);
    EXPECT_EQ(bz_Error_ReportCount(), before + 2);
    for (const Case &c : cases)
    {
        if (c.text.empty())
            continue;
        SCOPED_TRACE(c.caption);
        const uint32_t n = bz_Error_ReportCount();
        Place(c.text);
        EXPECT_EQ(bz_Error_ReportCount(), n + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), c.caption);
    }
    // Kept alive past the report, the entry without a position carries on with what it has: the
    // post stands at the place of no move and no turn, the identity.
    ASSERT_EQ(gAccessories.instanceCount, 1);
    const bzLump *unplaced = gAccessories.instances[0].lump;
    ASSERT_NE(unplaced, nullptr);
    EXPECT_STREQ(unplaced->name, "Post");
    EXPECT_EQ(unplaced->parent, gAccessories.root);
    const bzV3 identity[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 3; ++k)
        {
            EXPECT_EQ(unplaced->matrix.row[r].v[k], identity[r].v[k]) << r << " " << k;
            EXPECT_EQ(gAccessories.instances[0].initial.row[r].v[k], identity[r].v[k]);
        }
    Accessories_Free();
    Accessories_CreateRoot(world_);
    // The 101st instance is refused and not placed.
    std::string many;
    for (int32_t i = 0; i < 101; ++i)
        many += Entry("Post", "P" + std::to_string(i));
    Place(many);
    EXPECT_EQ(gAccessories.instanceCount, 100);
    EXPECT_EQ(bz_Lump_CountChildren(gAccessories.root), 1 + 100);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Too many accessories");
    // The 501st type is refused.
    Accessories_Free();
    Accessories_CreateRoot(world_);
    gAccessories.typeCount = ACCESSORY_TYPE_MAX;
    const uint32_t n = bz_Error_ReportCount();
    Type("Bench", "");
    EXPECT_EQ(Accessories_LoadType("Bench", "Town", "Square"), -1);
    EXPECT_EQ(bz_Error_ReportCount(), n + 1);
    EXPECT_NE(std::strstr(bz_Error_LastReportText(), "Too many accessory types!"), nullptr);
    gAccessories.typeCount = 0;
}

// "<lump_name>" in "[APP_DATA]" sends the keys after it to the type whose master lump has that
// name; with none of that name it is reported and the keys apply to no type.
TEST_F(AccessoriesTest, AppDataKeysAfterALumpNameGoToThatLumpsType)
{
    KeepAlive keep;
    Type("Post", "[APP_DATA]\n<lump_name>\nPost\n<DRIVABLE_ON>\n");
    Type("Gate", "[APP_DATA]\n<lump_name>\nNoSuchLump\n<DRIVABLE_ON>\n<lump_name>\nPost\n"
                 "<FORCE_FACTOR>\n3\n");
    const int32_t post = Accessories_LoadType("Post", "Town", "Square");
    ASSERT_GE(post, 0);
    EXPECT_NE(gAccessories.types[post].flags & ACCESSORY_FLAG_DRIVABLE, 0u);
    const uint32_t before = bz_Error_ReportCount();
    const int32_t gate = Accessories_LoadType("Gate", "Town", "Square");
    ASSERT_GE(gate, 0);
    EXPECT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Accessories");
    EXPECT_NE(
        std::strstr(bz_Error_LastReportText(), "Could not find lump NoSuchLump for accessory Gate"),
        nullptr)
        << bz_Error_LastReportText();
    EXPECT_EQ(gAccessories.types[gate].flags & ACCESSORY_FLAG_DRIVABLE, 0u);
    EXPECT_FLOAT_EQ(gAccessories.types[gate].forceFactor, 1.0f);
    EXPECT_FLOAT_EQ(gAccessories.types[post].forceFactor, 3.0f);
}

// "<PART_OF_WORLD>" after "<lump_name>" makes that type solid: its master lump gets the body
// bit (and its parts their marks), so instances placed from then on collide as well.
TEST_F(AccessoriesTest, PartOfWorldAfterALumpNameGivesThatTypesLumpTheBodyBit)
{
    Type("Rail", ""); // no text file: loaded neither solid nor with the bit
    Type("Fence", "[APP_DATA]\n<lump_name>\nRail\n<PART_OF_WORLD>\n");
    const int32_t rail = Accessories_LoadType("Rail", "Town", "Square");
    ASSERT_GE(rail, 0);
    ASSERT_EQ(gAccessories.types[rail].lump->idWord & ACCESSORY_BODY_BIT, 0u);
    ASSERT_GE(Accessories_LoadType("Fence", "Town", "Square"), 0);
    const AccessoryType &t = gAccessories.types[rail];
    EXPECT_NE(t.flags & ACCESSORY_FLAG_SOLID_BODY, 0u);
    EXPECT_EQ(t.lump->idWord & ACCESSORY_BODY_BIT, ACCESSORY_BODY_BIT);
    EXPECT_EQ(t.lump->firstChild->queryFlags & 0x18000000u, 0x18000000u);
    Place(Entry("Rail", "Rail1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    EXPECT_EQ(gAccessories.instances[0].lump->parent, gAccessories.root);
    EXPECT_EQ(gAccessories.instances[0].lump->idWord & ACCESSORY_BODY_BIT, ACCESSORY_BODY_BIT);
}

TEST_F(AccessoriesTest, TypesAreFoundInTheLevelThenTheEnvironmentThenTheCommonFolder)
{
    const std::string level = "DATA/TRACKS/LEVELS/Square/ACCESSORIES/";
    const std::string environment = "DATA/TRACKS/ENVIRONMENTS/Town/ACCESSORIES/";
    Container(level, "Bench", "FromLevel", "Seat");
    Container(environment, "Bench", "FromTown", "Seat");
    Container(kCommon, "Bench", "FromTracks", "Seat");
    Container(environment, "Bin", "FromTown", "Lid");
    Container(kCommon, "Bin", "FromTracks", "Lid");
    Container(kCommon, "Kerb", "FromTracks", "Top");
    const int32_t bench = Accessories_LoadType("Bench", "Town", "Square");
    const int32_t bin = Accessories_LoadType("bin", "Town", "Square");
    const int32_t kerb = Accessories_LoadType("Kerb", "Town", "Square");
    ASSERT_GE(bench, 0);
    ASSERT_GE(bin, 0);
    ASSERT_GE(kerb, 0);
    EXPECT_STREQ(gAccessories.types[bench].lump->name, "FromLevel");
    EXPECT_STREQ(gAccessories.types[bin].lump->name, "FromTown");
    EXPECT_STREQ(gAccessories.types[kerb].lump->name, "FromTracks");
    // Loaded once.
    EXPECT_EQ(Accessories_LoadType("BENCH", nullptr, nullptr), bench);
    EXPECT_EQ(gAccessories.typeCount, 3);
}

TEST_F(AccessoriesTest, ChildrenNestUnderTheirParentEightDeepAtMost)
{
    KeepAlive keep;
    Type("Post", "[APP_DATA]\n<FORCE_FACTOR>\n1\n");
    // Nine levels of children below the top instance: the ninth block is refused.
    std::string text = Entry("Post", "L0");
    std::string close;
    for (int32_t d = 1; d <= 9; ++d)
    {
        text += "<CHILDREN>\n{\n" + Entry("Post", "L" + std::to_string(d));
        close += "}\n";
    }
    const uint32_t before = bz_Error_ReportCount();
    Place(text + close + Entry("Post", "After"));
    EXPECT_EQ(bz_Error_ReportCount(), before + 1);
    ASSERT_EQ(gAccessories.instanceCount, 10);
    for (int32_t d = 1; d <= 8; ++d)
        EXPECT_EQ(gAccessories.instances[d].lump->parent, gAccessories.instances[d - 1].lump) << d;
    EXPECT_NE(gAccessories.instances[0].lump->gameFlags & ACCESSORY_LUMP_HAS_CHILDREN, 0);
    EXPECT_STREQ(gAccessories.instances[9].lump->name, "After");
    EXPECT_EQ(gAccessories.instances[9].lump->parent, gAccessories.root);
}

// One entry read on its own gives its instance lump, placed under the parent given (or the root
// of its kind without one) with its children below it, and says where the next entry starts:
// past its "<CHILDREN>" block. An entry that places nothing gives no lump and is passed by.
TEST_F(AccessoriesTest, AnEntryGivesItsInstanceLumpAndWhereTheNextOneStarts)
{
    KeepAlive keep;
    Type("Post", "[APP_DATA]\n<FORCE_FACTOR>\n1\n");
    GameTextLines lines =
        Lines("[ACCESSORY]\n<NAME>\nPost\n<CHILDREN>\n{\n" + Entry("Post", "Kid") +
              "}\n<INSTANCE_NAME>\nParent\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n2 0 9\n" +
              Entry("Post", "Next") + "[ACCESSORY]\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n0 0 0\n");
    std::vector<int32_t> headings;
    for (int32_t i = 0; i < lines.count; ++i)
        if (TextLines_Is(lines.line[i], '[', "ACCESSORY"))
            headings.push_back(i);
    ASSERT_EQ(headings.size(), 4u);
    int32_t next = -1;
    bzLump *placed = Accessories_LoadInstance(lines, headings[0], "Town", "Square", nullptr, &next);
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->name, "Parent");
    EXPECT_EQ(placed->parent, gAccessories.root);
    EXPECT_EQ(next, headings[2]);
    ASSERT_EQ(gAccessories.instanceCount, 2);
    EXPECT_EQ(gAccessories.instances[0].lump, placed);
    EXPECT_EQ(gAccessories.instances[1].lump->parent, placed);
    bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Holder");
    bz_Lump_Attach(world_, holder);
    placed = Accessories_LoadInstance(lines, next, "Town", "Square", holder, &next);
    ASSERT_NE(placed, nullptr);
    EXPECT_STREQ(placed->name, "Next");
    EXPECT_EQ(placed->parent, holder);
    EXPECT_EQ(next, headings[3]);
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(Accessories_LoadInstance(lines, next, "Town", "Square", nullptr, &next), nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Huh?");
    EXPECT_EQ(next, lines.count);
    EXPECT_EQ(gAccessories.instanceCount, 3);
    TextLines_Free(&lines);
}

// The reset at the start of every run stands broken instances up again, but what the environment
// complexity hides stays hidden: at complexity 0 the part "2Leaves" is not drawn before the
// first run, nor after the reset, whether its tree was broken or not.
TEST_F(AccessoriesTest, TheRunsResetKeepsWhatTheDetailLevelHides)
{
    const int32_t complexity = gGameSettings.reg.environmentComplexity;
    gGameSettings.reg.environmentComplexity = 0;
    Type("Tree", "[APP_DATA]\n<BREAKABLE>\n<broken_threshold>\n10\n");
    Container(kCommon, "Tree", "Tree", "2Leaves");
    Container(kCommon, "broken", "broken", "Stub");
    Place(Entry("Tree", "Tree1") + Entry("Tree", "Tree2"));
    Accessories_PlaceInstances();
    ASSERT_EQ(gAccessories.instanceCount, 2);
    Accessories_ApplyHit(gAccessories.instances[1].lump, 50.0f, nullptr);
    ASSERT_NE(gAccessories.instances[1].lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    for (int32_t run = 0; run < 2; ++run)
    {
        Accessories_ResetAll(); // what the level reset calls at the start of every run
        for (int32_t i = 0; i < 2; ++i)
        {
            bzLump *tree = gAccessories.instances[i].lump;
            const bzLump *leaves = bz_Lump_FindByName(tree, "2Leaves");
            ASSERT_NE(leaves, nullptr) << i;
            EXPECT_NE(tree->flags & BZ_LUMP_ACTIVE, 0u) << i << " run " << run;
            EXPECT_EQ(leaves->flags & BZ_LUMP_ACTIVE, 0u) << i << " run " << run;
        }
    }
    gGameSettings.reg.environmentComplexity = complexity;
}

// A child's stump stands where the child stands: the child's matrix is relative to its parent,
// the stump hangs under the stumps' own "Accessories" lump, so the parent's place is combined.
TEST_F(AccessoriesTest, AChildsStumpStandsWhereTheChildStands)
{
    Container(kCommon, "stump", "stump", "Base");
    Type("Post", "[APP_DATA]\n<STUMP_LUMP>\n");
    // The parent at (5, 0, 7) turned a quarter about y; the child 2 along the parent's x.
    Place("[ACCESSORY]\n<NAME>\nPost\n<INSTANCE_NAME>\nTop\n<POSITION>\n0 0 -1\n0 1 0\n1 0 0\n"
          "5 0 7\n<CHILDREN>\n{\n[ACCESSORY]\n<NAME>\nPost\n<INSTANCE_NAME>\nKid\n"
          "<POSITION>\n1 0 0\n0 1 0\n0 0 1\n2 0 0\n}\n");
    ASSERT_EQ(gAccessories.instanceCount, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        const AccessoryInstanceData &in = gAccessories.instances[i];
        ASSERT_NE(in.stump, nullptr) << i;
        bzM34 lump, stump;
        bz_Lump_GetRelativeMatrix(&lump, in.lump, nullptr);
        bz_Lump_GetRelativeMatrix(&stump, in.stump, nullptr);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t c = 0; c < 3; ++c)
                EXPECT_NEAR(stump.row[r].v[c], lump.row[r].v[c], 1e-5f) << i << " " << r << c;
    }
    // The child: 2 along the parent's x, which the parent's turn lays along -z.
    bzM34 kid;
    bz_Lump_GetRelativeMatrix(&kid, gAccessories.instances[1].stump, nullptr);
    EXPECT_NEAR(kid.row[3].x, 5.0f, 1e-5f);
    EXPECT_NEAR(kid.row[3].z, 5.0f, 1e-5f);
}

// Keys after a "<CHILDREN>" block belong to the section that holds it: the parent is named and
// placed by them, and its children hang under it.
TEST_F(AccessoriesTest, KeysAfterTheChildrenBlockBelongToItsSection)
{
    Type("Post", "[APP_DATA]\n<FORCE_FACTOR>\n1\n");
    Place("[ACCESSORY]\n<NAME>\nPost\n<CHILDREN>\n{\n" + Entry("Post", "Kid") +
          "}\n<INSTANCE_NAME>\nParent\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n2 0 9\n" +
          Entry("Post", "Next"));
    ASSERT_EQ(gAccessories.instanceCount, 3);
    const AccessoryInstanceData &parent = gAccessories.instances[0];
    EXPECT_STREQ(parent.lump->name, "Parent");
    EXPECT_FLOAT_EQ(parent.lump->matrix.row[3].z, 9.0f);
    EXPECT_EQ(parent.lump->parent, gAccessories.root);
    EXPECT_NE(parent.lump->gameFlags & ACCESSORY_LUMP_HAS_CHILDREN, 0);
    EXPECT_STREQ(gAccessories.instances[1].lump->name, "Kid");
    EXPECT_EQ(gAccessories.instances[1].lump->parent, parent.lump);
    EXPECT_STREQ(gAccessories.instances[2].lump->name, "Next");
    EXPECT_EQ(gAccessories.instances[2].lump->parent, gAccessories.root);
    // The reset keeps the mark: the children still hang below it.
    Accessories_ResetAll();
    EXPECT_NE(parent.lump->gameFlags & ACCESSORY_LUMP_HAS_CHILDREN, 0);
    EXPECT_EQ(gAccessories.instances[1].lump->gameFlags & ACCESSORY_LUMP_HAS_CHILDREN, 0);
}

TEST_F(AccessoriesTest, DetailLevelsShowNamesByTheirLeadingDigit)
{
    Type("Post", "");
    Place(Entry("Post", "2Bench") + Entry("Post", "Lamp") + Entry("Post", "0Sign") +
          Entry("Post", "3Kerb") + Entry("Post", "7Odd"));
    ASSERT_EQ(gAccessories.instanceCount, 5);
    // Shown at levels 0 to 3, one row a name.
    const bool want[5][4] = {{false, false, true, true},
                             {true, true, true, true},
                             {true, true, true, true},
                             {false, false, false, true},
                             {true, true, true, true}};
    for (int32_t level = 0; level < 4; ++level)
    {
        Accessories_ApplyDetailLevel(level);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_EQ((gAccessories.instances[i].lump->flags & BZ_LUMP_ACTIVE) != 0, want[i][level])
                << gAccessories.instances[i].lump->name << " at " << level;
    }
}

// The parts of an accessory go by their names' leading digits as the accessories themselves do.
TEST_F(AccessoriesTest, DetailLevelsShowPartsByTheirLeadingDigit)
{
    Container(kCommon, "Tree", "Tree", "2Leaves");
    Place(Entry("Tree", "Tree1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    bzLump *tree = gAccessories.instances[0].lump;
    bzLump *leaves = bz_Lump_FindByName(tree, "2Leaves");
    ASSERT_NE(leaves, nullptr);
    const bool shown[4] = {false, false, true, true};
    for (int32_t level = 0; level < 4; ++level)
    {
        Accessories_ApplyDetailLevel(level);
        EXPECT_NE(tree->flags & BZ_LUMP_ACTIVE, 0u) << level;
        EXPECT_EQ((leaves->flags & BZ_LUMP_ACTIVE) != 0, shown[level]) << level;
    }
}

TEST_F(AccessoriesTest, HitsBreakAboveTheThresholdOnceAndTheResetStandsThemUp)
{
    Container(kCommon, "broken", "broken", "Stub");
    Type("Sign", "[APP_DATA]\n<BREAKABLE>\n<broken_threshold>\n100\n<shot_filter>\nHead 0\n");
    Place(Entry("Sign", "Sign1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    AccessoryInstanceData &in = gAccessories.instances[0];
    bzLump *head = bz_Lump_FindByName(in.lump, "Head");
    ASSERT_NE(head, nullptr);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Accessories_RegisterDebugVariables();
    ASSERT_NE(gAccessories.session, nullptr);
    // A break carries no data: the instance lump is the event's key.
    EXPECT_EQ(bz_Replay_EventSize(gAccessories.session, 1, nullptr), 0u);
    RecordFrameBoundary(1000, 40);
    Accessories_ApplyHit(head, 100.0f, nullptr); // equal: stands
    EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    Accessories_ApplyHit(head, 100.5f, nullptr);
    EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(bz_Lump_FindByName(in.lump, "Head"), nullptr);
    const bzLump *stub = bz_Lump_FindByName(in.lump, "Stub");
    ASSERT_NE(stub, nullptr);
    // The broken pieces are parts: bits 27 and 28, the bullets' 0x10000000 among them.
    EXPECT_EQ(stub->queryFlags & 0x18000000u, 0x18000000u);
    Accessories_ApplyHit(in.lump, 900.0f, nullptr); // once
    RecordFrameBoundary(1040, 40);
    RecordFrameBoundary(1080, 40);
    EXPECT_EQ(gAccessories.session->eventTotal, 1u);

    // The replay rewinds to the whole sign and breaks it again without recording.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_NE(bz_Lump_FindByName(in.lump, "Head"), nullptr);
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepFrame();
    EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(gAccessories.session->eventTotal, 1u);
    bz_Replay_Shutdown();
    gAccessories.session = nullptr;

    // The reset: whole and back at its place.
    in.lump->matrix.row[3] = {{{40.0f, 3.0f, 2.0f}}};
    Accessories_ResetAll();
    EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_FLOAT_EQ(in.lump->matrix.row[3].x, 5.0f);
    EXPECT_FLOAT_EQ(in.lump->matrix.row[3].z, 7.0f);
    head = bz_Lump_FindByName(in.lump, "Head");
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->queryFlags & 0x18000000u, 0x18000000u) << "the stood-up parts take bullets";
    EXPECT_EQ(bz_Lump_FindByName(in.lump, "Stub"), nullptr);

    // A bullet counts on the filtered part only.
    const bzV3 impulse = {{{300.0f, 0, 0}}}, point = {{{0, 0, 0}}};
    EXPECT_EQ(Accessories_Strike(in.lump, &impulse, &point), 0);
    EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    Accessories_Strike(head, &impulse, &point);
    EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
}

// Played back and forth over a break, an accessory swaps the same parts in and out: taken back,
// the break gives back the parts the accessory stood with (the lumps a bullet's mark was keyed
// on), played again it takes back its broken ones, so scrubbing makes no lumps. The reset then
// stands it up afresh, and it breaks and stands up again as in a new run.
TEST_F(AccessoriesTest, ScrubbingAReplayOverABreakSwapsTheSamePartsInAndOut)
{
    Container(kCommon, "broken", "broken", "Stub");
    Type("Sign", "[APP_DATA]\n<BREAKABLE>\n<broken_threshold>\n100\n");
    Place(Entry("Sign", "Sign1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    AccessoryInstanceData &in = gAccessories.instances[0];
    bzLump *head = bz_Lump_FindByName(in.lump, "Head");
    ASSERT_NE(head, nullptr);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Accessories_RegisterDebugVariables();
    RecordFrameBoundary(1000, 40);
    Accessories_ApplyHit(head, 500.0f, nullptr);
    RecordFrameBoundary(1040, 40);
    RecordFrameBoundary(1080, 40);
    bzLump *stub = bz_Lump_FindByName(in.lump, "Stub");
    ASSERT_NE(stub, nullptr);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    int32_t lumps = 0;
    for (int32_t pass = 0; pass < 6; ++pass)
    {
        while (!bz_Replay_AtOldestEnd() && bz_Replay_StepBack() == BZ_REPLAY_OK)
            ;
        EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << pass;
        EXPECT_EQ(bz_Lump_FindByName(in.lump, "Head"), head) << pass;
        EXPECT_EQ(bz_Lump_FindByName(in.lump, "Stub"), nullptr) << pass;
        for (int32_t i = 0; i < 4; ++i)
            bz_Replay_StepFrame();
        EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << pass;
        EXPECT_EQ(bz_Lump_FindByName(in.lump, "Stub"), stub) << pass;
        EXPECT_EQ(bz_Lump_FindByName(in.lump, "Head"), nullptr) << pass;
        if (pass == 0)
            lumps = bz_Lump_GetTotalCount();
        EXPECT_EQ(bz_Lump_GetTotalCount(), lumps) << pass;
    }
    bz_Replay_Shutdown();
    gAccessories.session = nullptr;
    for (int32_t run = 0; run < 2; ++run)
    {
        Accessories_ResetAll();
        EXPECT_EQ(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << run;
        ASSERT_NE(head = bz_Lump_FindByName(in.lump, "Head"), nullptr) << run;
        EXPECT_EQ(bz_Lump_FindByName(in.lump, "Stub"), nullptr) << run;
        Accessories_ApplyHit(head, 500.0f, nullptr);
        EXPECT_NE(bz_Lump_FindByName(in.lump, "Stub"), nullptr) << run;
    }
}

// A hit breaks a type without a broken lump by its look alone: the broken material, hidden when
// it disappears, its particles going where it stood. The replay shows the same: rewound past the
// hit it stands whole, played on past it it looks as it did when it was hit, and again after a
// step back and on over the hit, recording nothing while it plays.
TEST_F(AccessoriesTest, TheReplayShowsAHitOnATypeWithoutABrokenLumpBothWays)
{
    KeepAlive keep;
    WriteSparks();
    bzMaterial *charred = bz_CreateMaterialWithColour("Charred", 0xFF101010u);
    ASSERT_NE(charred, nullptr);
    Type("Hut", "[APP_DATA]\n<broken_material>\nCharred\n<broken_threshold>\n10\n");
    Type("Bin", "[APP_DATA]\n<disappears_when_broken>\n<broken_threshold>\n10\n");
    Type("Urn", "[APP_DATA]\n<disappears_when_broken>\n<BROKEN_PARTICLES>\nSparks\n"
                "<broken_threshold>\n10\n");
    Place(Entry("Hut", "H") + Entry("Bin", "B") + Entry("Urn", "U"));
    ASSERT_EQ(gAccessories.instanceCount, 3);
    struct Look
    {
        bool broken, shown, headShown, charred, particles;
        bool operator==(const Look &) const = default;
    };
    auto look = [&](int32_t i)
    {
        const AccessoryInstanceData &in = gAccessories.instances[i];
        const bzLump *head = bz_Lump_FindByName(in.lump, "Head");
        return Look{(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN) != 0,
                    (in.lump->flags & BZ_LUMP_ACTIVE) != 0,
                    head && (head->flags & BZ_LUMP_ACTIVE) != 0, in.lump->material == charred,
                    in.particles != nullptr};
    };
    const Look whole = {false, true, true, false, false};
    const Look hit[3] = {{true, true, true, true, false},
                         {true, false, false, false, false},
                         {true, true, false, false, true}};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(look(i) == whole) << "placed " << i;
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Accessories_RegisterDebugVariables();
    RecordFrameBoundary(1000, 40);
    for (int32_t i = 0; i < 3; ++i)
        Accessories_ApplyHit(gAccessories.instances[i].lump, 500.0f, nullptr);
    RecordFrameBoundary(1040, 40);
    RecordFrameBoundary(1080, 40);
    const uint32_t events = gAccessories.session->eventTotal;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(look(i) == hit[i]) << "hit " << i;
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    // Every instance as its own look of the table, or all as the one look given.
    auto expectAll = [&](const Look *want, bool each, const char *when)
    {
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_TRUE(look(i) == want[each ? i : 0])
                << when << " " << gAccessories.instances[i].lump->name;
    };
    bz_Replay_Rewind();
    expectAll(&whole, false, "rewound");
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepFrame();
    expectAll(hit, true, "played on");
    while (!bz_Replay_AtOldestEnd() && bz_Replay_StepBack() == BZ_REPLAY_OK)
        ;
    expectAll(&whole, false, "stepped back");
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepFrame();
    expectAll(hit, true, "played on again");
    EXPECT_EQ(gAccessories.session->eventTotal, events);
    bz_Replay_Shutdown();
    gAccessories.session = nullptr;
    Accessories_Free();
    bz_ReleaseMaterial(charred);
    Accessories_CreateRoot(world_);
}

TEST_F(AccessoriesTest, ColourVariationsGoOnTheInstancesOwnMaterial)
{
    KeepAlive keep;
    bzMaterial *paint = bz_CreateMaterialWithColour("Paint", 0xFF808080u);
    ASSERT_NE(paint, nullptr);
    Type("Box", "[EXCITING_THINGS]\nRANDOM_DIFFUSE_RGB Paint 100 0 0 200 0 0\n"
                "DIFFUSE_RGB Missing 1 2 3\n");
    const int32_t row = Accessories_LoadType("Box", "Town", "Square");
    ASSERT_GE(row, 0);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Accessory material not found");
    ASSERT_EQ(gAccessories.types[row].colourCount, 1);
    Place(Entry("Box", "B1") + Entry("Box", "B2") +
          Entry("Box", "B3", "<INSTANCE_COLOUR>\n0 255 0\n"));
    ASSERT_EQ(gAccessories.instanceCount, 3);
    for (int32_t i = 0; i < 2; ++i)
    {
        const bzMaterial *m = Accessories_ColourCopy(&gAccessories.instances[i], "Paint");
        ASSERT_NE(m, nullptr);
        EXPECT_NE(m, paint);
        EXPECT_GE(m->red * 255.0f, 99.5f);
        EXPECT_LE(m->red * 255.0f, 200.5f);
        EXPECT_EQ(m->green, 0.0f);
    }
    ASSERT_NE(Accessories_ColourCopy(&gAccessories.instances[2], "Paint"), nullptr);
    EXPECT_FLOAT_EQ(Accessories_ColourCopy(&gAccessories.instances[2], "Paint")->green, 1.0f);
    EXPECT_FLOAT_EQ(paint->red, 128.0f / 255.0f); // the type's material is left alone
    Accessories_Free();
    bz_ReleaseMaterial(paint);
    Accessories_CreateRoot(world_);
}

// An instance whose own lump draws the varied material stands up from a break with its own
// coloured model again, not the master's: when the replay takes the break back and at the reset.
TEST_F(AccessoriesTest, AStoodUpInstanceDrawsItsOwnColourAgain)
{
    KeepAlive keep;
    // The type's lump is a model drawing with "CrateCoat", each loaded from its file as the game
    // loads them; its broken lump has no model.
    {
        const std::string folder = kCommon;
        std::filesystem::create_directories(folder);
        bzMaterial *written = bz_CreateMaterialWithColour("CrateCoat", 0xFF808080u);
        ASSERT_NE(written, nullptr);
        ASSERT_EQ(bz_SaveMaterial((folder + "CrateCoat.MTL").c_str(), written), 0);
        bzModel *model = MakeCubeModel("Crate", written, -1.0f, 1.0f);
        bz_ReleaseMaterial(written);
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(bz_SaveModelToFile((folder + "Crate.MDL").c_str(), model, 1, 1), 0);
        bzLump *made = bz_Lump_CreateModel(model);
        bz_ReleaseModel(model);
        ASSERT_NE(made, nullptr);
        std::strcpy(made->name, "Crate");
        ASSERT_EQ(bz_Lump_SaveCNT((folder + "Crate").c_str(), made, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(made);
    }
    ASSERT_EQ(bz_FindMaterial("CrateCoat"), nullptr);
    Write(std::string(kCommon) + "Crate.TXT", "[APP_DATA]\n<BREAKABLE>\n<broken_threshold>\n100\n"
                                              "[EXCITING_THINGS]\nDIFFUSE_RGB CrateCoat 255 0 0\n");
    Container(kCommon, "broken", "broken", "Stub");
    Place(Entry("Crate", "C1") + Entry("Crate", "C2", "<INSTANCE_COLOUR>\n0 255 0\n"));
    ASSERT_EQ(gAccessories.instanceCount, 2);
    const bzMaterial *paint = bz_FindMaterial("CrateCoat"); // the master's, held by its model
    ASSERT_NE(paint, nullptr);
    // The variation's colour, and the instance colour in its place.
    const float want[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    auto expectOwnColour = [&](const char *when)
    {
        for (int32_t i = 0; i < 2; ++i)
        {
            const AccessoryInstanceData &in = gAccessories.instances[i];
            const bzModel *drawn = bz_Lump_GetModel(in.lump);
            ASSERT_NE(drawn, nullptr) << when << " " << i;
            ASSERT_TRUE(drawn->part && drawn->part->entryCount > 0) << when << " " << i;
            const bzMaterial *m = drawn->part->entries[0].material;
            ASSERT_NE(m, nullptr) << when << " " << i;
            EXPECT_NE(m, paint) << when << " " << i;
            EXPECT_EQ(m, Accessories_ColourCopy(&in, "CrateCoat")) << when << " " << i;
            EXPECT_FLOAT_EQ(m->red, want[i][0]) << when << " " << i;
            EXPECT_FLOAT_EQ(m->green, want[i][1]) << when << " " << i;
            EXPECT_FLOAT_EQ(m->blue, want[i][2]) << when << " " << i;
        }
    };
    expectOwnColour("placed");
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Accessories_RegisterDebugVariables();
    RecordFrameBoundary(1000, 40);
    for (int32_t i = 0; i < 2; ++i)
        Accessories_ApplyHit(gAccessories.instances[i].lump, 500.0f, nullptr);
    RecordFrameBoundary(1040, 40);
    RecordFrameBoundary(1080, 40);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_NE(gAccessories.instances[i].lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << i;
        EXPECT_EQ(bz_Lump_GetModel(gAccessories.instances[i].lump), nullptr) << i;
    }
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    expectOwnColour("rewound");
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(bz_Lump_GetModel(gAccessories.instances[0].lump), nullptr);
    bz_Replay_Shutdown();
    gAccessories.session = nullptr;
    Accessories_ResetAll();
    expectOwnColour("reset");
}

// A type takes every colour variation its file lists, each on a copy of its own material.
TEST_F(AccessoriesTest, EveryColourVariationOfATypeColoursItsOwnMaterial)
{
    KeepAlive keep;
    const char *const names[6] = {"PaintA", "PaintB", "PaintC", "PaintD", "PaintE", "PaintF"};
    std::string text = "[EXCITING_THINGS]\n";
    bzMaterial *paints[6];
    for (int32_t i = 0; i < 6; ++i)
    {
        paints[i] = bz_CreateMaterialWithColour(names[i], 0xFF808080u);
        ASSERT_NE(paints[i], nullptr);
        text +=
            std::string("DIFFUSE_RGB ") + names[i] + " " + std::to_string(10 * (i + 1)) + " 0 0\n";
    }
    Type("Crate", text);
    Place(Entry("Crate", "C1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    EXPECT_EQ(gAccessories.types[0].colourCount, 6);
    for (int32_t i = 0; i < 6; ++i)
    {
        const bzMaterial *m = Accessories_ColourCopy(&gAccessories.instances[0], names[i]);
        ASSERT_NE(m, nullptr) << names[i];
        EXPECT_NE(m, paints[i]);
        EXPECT_NEAR(m->red * 255.0f, 10.0f * static_cast<float>(i + 1), 0.01f) << names[i];
    }
    Accessories_Free();
    for (bzMaterial *m : paints)
        bz_ReleaseMaterial(m);
    Accessories_CreateRoot(world_);
}

// The broken material is drawn from the break until the reset, which takes it off again.
TEST_F(AccessoriesTest, TheBrokenMaterialLastsUntilTheReset)
{
    KeepAlive keep;
    bzMaterial *charred = bz_CreateMaterialWithColour("Charred", 0xFF101010u);
    ASSERT_NE(charred, nullptr);
    Type("Hut", "[APP_DATA]\n<broken_material>\nCharred\n<broken_threshold>\n10\n");
    Place(Entry("Hut", "H1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    bzLump *hut = gAccessories.instances[0].lump;
    Accessories_ApplyHit(hut, 50.0f, nullptr);
    for (bzLump *l = hut; l; l = bz_Lump_NextPreOrder(l, hut))
        EXPECT_EQ(l->material, charred) << l->name;
    Accessories_ResetAll();
    for (bzLump *l = hut; l; l = bz_Lump_NextPreOrder(l, hut))
    {
        EXPECT_EQ(l->material, nullptr) << l->name;
        EXPECT_EQ(l->flags & BZ_LUMP_HAS_MATERIAL, 0u) << l->name;
    }
    Accessories_Free();
    bz_ReleaseMaterial(charred);
    Accessories_CreateRoot(world_);
}

// "<unbroken_material>" puts the material on the master lump's tree (on the lumps of the name
// after it when one follows), so every instance draws with it, also after a break and a reset.
TEST_F(AccessoriesTest, TheUnbrokenMaterialIsDrawnByEveryInstance)
{
    KeepAlive keep;
    bzMaterial *gold = bz_CreateMaterialWithColour("Gold", 0xFFFFD700u);
    bzMaterial *charred = bz_CreateMaterialWithColour("Charred", 0xFF101010u);
    ASSERT_NE(gold, nullptr);
    ASSERT_NE(charred, nullptr);
    Type("Lamp", "[APP_DATA]\n<unbroken_material>\nGold\nHead\n<broken_material>\nCharred\n"
                 "<broken_threshold>\n10\n");
    Type("Bell", "[APP_DATA]\n<unbroken_material>\nGold\n");
    Place(Entry("Lamp", "L1") + Entry("Bell", "B1"));
    ASSERT_EQ(gAccessories.instanceCount, 2);
    bzLump *lamp = gAccessories.instances[0].lump;
    bzLump *bell = gAccessories.instances[1].lump;
    EXPECT_EQ(lamp->material, nullptr);
    ASSERT_NE(bz_Lump_FindByName(lamp, "Head"), nullptr);
    EXPECT_EQ(bz_Lump_FindByName(lamp, "Head")->material, gold);
    for (bzLump *l = bell; l; l = bz_Lump_NextPreOrder(l, bell))
        EXPECT_EQ(l->material, gold) << l->name;
    Accessories_ApplyHit(lamp, 50.0f, nullptr);
    EXPECT_EQ(bz_Lump_FindByName(lamp, "Head")->material, charred);
    Accessories_ResetAll();
    EXPECT_EQ(bz_Lump_FindByName(lamp, "Head")->material, gold);
    EXPECT_EQ(lamp->material, nullptr);
    Accessories_Free();
    bz_ReleaseMaterial(gold);
    bz_ReleaseMaterial(charred);
    Accessories_CreateRoot(world_);
}

// An "<unbroken_material>" of no known material is passed by: no loader error, only a line on
// the developer text; the keys after it are read and the lumps keep their own material.
TEST_F(AccessoriesTest, AnUnknownUnbrokenMaterialIsPassedBy)
{
    KeepAlive keep;
    DeveloperLines developer;
    Type("Urn", "[APP_DATA]\n<unbroken_material>\nNoSuchGlaze\nHead\n<broken_threshold>\n10\n");
    const uint32_t reports = bz_Error_ReportCount();
    const int32_t row = Accessories_LoadType("Urn", "Town", "Square");
    ASSERT_GE(row, 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    const AccessoryType &t = gAccessories.types[row];
    EXPECT_FLOAT_EQ(t.threshold, 10.0f);
    for (bzLump *l = t.lump; l; l = bz_Lump_NextPreOrder(l, t.lump))
        EXPECT_EQ(l->material, nullptr) << l->name;
    ASSERT_EQ(developer.lines.size(), 1u);
    EXPECT_NE(developer.lines[0].find("Urn"), std::string::npos) << developer.lines[0];
    EXPECT_NE(developer.lines[0].find("NoSuchGlaze"), std::string::npos) << developer.lines[0];
}

TEST_F(AccessoriesTest, FuzzedEntriesOnlyEverPlaceLoadedRows)
{
    KeepAlive keep;
    Type("Post", "[APP_DATA]\n<BREAKABLE>\n");
    Type("Sign", "[NOT_SOLID]\n");
    TestRandom random(86);
    const char *const pieces[] = {"[ACCESSORY]\n",
                                  "<NAME>\n",
                                  "Post\n",
                                  "Sign\n",
                                  "Gone\n",
                                  "<POSITION>\n",
                                  "1 0 0\n0 1 0\n0 0 1\n1 2 3\n",
                                  "<CHILDREN>\n",
                                  "{\n",
                                  "}\n",
                                  "<INSTANCE_NAME>\n",
                                  "2Deep\n",
                                  "[OTHER]\n",
                                  "<INSTANCE_COLOUR>\n",
                                  "1 2\n"};
    for (FuzzRounds rounds(3000, 20); rounds.Next();)
    {
        Accessories_Free();
        Accessories_CreateRoot(world_);
        std::string text;
        const int32_t n = std::uniform_int_distribution<int32_t>(0, 60)(random.rng);
        for (int32_t i = 0; i < n; ++i)
            text +=
                pieces[std::uniform_int_distribution<size_t>(0, std::size(pieces) - 1)(random.rng)];
        Place(text);
        ASSERT_LE(gAccessories.typeCount, ACCESSORY_TYPE_MAX);
        ASSERT_LE(gAccessories.instanceCount, ACCESSORY_INSTANCE_MAX);
        for (bzLump *l = world_; l; l = bz_Lump_NextPreOrder(l, world_))
        {
            if ((l->idWord & 3u) >= ACCESSORY_KIND_INSTANCE)
            {
                ASSERT_LT((l->idWord & ACCESSORY_ROW_MASK) >> 8,
                          static_cast<uint32_t>(gAccessories.typeCount))
                    << text;
            }
        }
    }
}
TEST_F(AccessoriesTest, ABreakStartsParticlesAtARateScaledByTheStrength)
{
    // The type's particles: an emitter of 40 a second.
    WriteSparks();
    Type("Box", "[APP_DATA]\n<BROKEN_PARTICLES>\nSparks\n<broken_threshold>\n10\n");
    Place(Entry("Box", "A") + Entry("Box", "B") + Entry("Box", "C"));
    ASSERT_EQ(gAccessories.instanceCount, 3);
    ASSERT_FLOAT_EQ(gAccessories.types[0].particleRate, 40.0f);
    // clamp(strength x 0.0005, 0.3, 1.0) x 40.
    const float strengths[3] = {100.0f, 1000.0f, 5000.0f};
    const float rates[3] = {12.0f, 20.0f, 40.0f};
    for (int32_t i = 0; i < 3; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        Accessories_ApplyHit(in.lump, strengths[i], nullptr);
        EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << i;
        ASSERT_NE(in.particles, nullptr) << i;
        EXPECT_EQ(in.particles->parent, in.lump);
        const auto *s = static_cast<const bzParticleSystem *>(in.particles->object);
        ASSERT_NE(s, nullptr);
        EXPECT_FLOAT_EQ(s->emissionRate, rates[i]) << i;
    }
    Accessories_ResetAll();
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(gAccessories.instances[i].particles, nullptr);
}
// Started particles burst once from an emitter that lives a quarter of a second, its life counted
// and kept after it has run, its directions the world's, spread over 0.4 of the accessory's x and
// z sizes.
TEST_F(AccessoriesTest, StartedParticlesBurstOnceOverTheAccessorysGroundPlan)
{
    WriteSparks();
    // A crate 10 wide (x) and 4 deep (z): two lumps at its corners.
    bzLump *crate = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Crate");
    const bzV3 corners[2] = {{{-5.0f, 0.0f, -2.0f}}, {{5.0f, 3.0f, 2.0f}}};
    for (const bzV3 &at : corners)
    {
        bzLump *corner = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Corner");
        corner->matrix.row[3] = at;
        bz_Lump_Attach(crate, corner);
    }
    ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + "Crate").c_str(), crate, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(crate);
    Write(std::string(kCommon) + "Crate.TXT",
          "[APP_DATA]\n<BROKEN_PARTICLES>\nSparks\n<broken_threshold>\n10\n");
    Place(Entry("Crate", "C1"));
    ASSERT_EQ(gAccessories.instanceCount, 1);
    AccessoryInstanceData &in = gAccessories.instances[0];
    Accessories_ApplyHit(in.lump, 2000.0f, nullptr);
    ASSERT_NE(in.particles, nullptr);
    const auto *s = static_cast<const bzParticleSystem *>(in.particles->object);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->flags & 0x21204u, 0x21204u); // 4, 0x200, 0x1000 and 0x20000
    EXPECT_FLOAT_EQ(s->emitterLife, 0.25f);
    EXPECT_EQ(s->shapeKind, static_cast<uint32_t>(BZ_PARTICLE_SHAPE_RECTANGLE));
    EXPECT_FLOAT_EQ(s->shape1.width, 4.0f);
    EXPECT_FLOAT_EQ(s->shape2.height, 1.6f);
    EXPECT_FLOAT_EQ(s->emissionRate, 40.0f); // clamp(2000 x 0.0005, 0.3, 1) x 40
}
// A disappearing accessory broken by a hit is hidden whole; one that also has broken particles
// keeps them going where it stood: it loses its model and only its other children are hidden. A
// reset shows both again.
TEST_F(AccessoriesTest, ADisappearingAccessoryLeavesOnlyItsBrokenParticlesShown)
{
    WriteSparks();
    Type("Bin", "[APP_DATA]\n<disappears_when_broken>\n<broken_threshold>\n10\n");
    Type("Urn", "[APP_DATA]\n<disappears_when_broken>\n<BROKEN_PARTICLES>\nSparks\n"
                "<broken_threshold>\n10\n");
    Place(Entry("Bin", "B") + Entry("Urn", "U"));
    ASSERT_EQ(gAccessories.instanceCount, 2);
    struct Case
    {
        bool rootShown, childShown, particles;
    };
    const Case cases[2] = {{false, false, false}, {true, false, true}};
    for (int32_t i = 0; i < 2; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        ASSERT_NE(in.lump->firstChild, nullptr);
        Accessories_ApplyHit(in.lump, 500.0f, nullptr);
        EXPECT_NE(in.lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << i;
        EXPECT_EQ((in.lump->flags & BZ_LUMP_ACTIVE) != 0, cases[i].rootShown) << i;
        bzLump *child = in.lump->firstChild;
        while (child && child == in.particles)
            child = child->next;
        ASSERT_NE(child, nullptr);
        EXPECT_EQ((child->flags & BZ_LUMP_ACTIVE) != 0, cases[i].childShown) << i;
        EXPECT_EQ(in.particles != nullptr, cases[i].particles) << i;
        if (in.particles)
        {
            EXPECT_EQ(in.particles->parent, in.lump);
            EXPECT_NE(in.particles->flags & BZ_LUMP_ACTIVE, 0u);
            EXPECT_EQ(in.lump->object, nullptr);
        }
    }
    Accessories_ResetAll();
    for (int32_t i = 0; i < 2; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        for (bzLump *l = in.lump; l; l = bz_Lump_NextPreOrder(l, in.lump))
            EXPECT_NE(l->flags & BZ_LUMP_ACTIVE, 0u) << i << " " << l->name;
    }
}
} // namespace
