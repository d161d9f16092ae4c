// Dynamics record files: a file of every section type read into a record set and written back
// in type order, the header rules, the failures that discard the whole set, the volume-tree
// slot check, and a bounded fuzz whose property is that what reads back writes the same text.
#include "MechTestSupport.h"
#include "TextTestSupport.h"
#include "core/Error.h"
#include "files/File.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/files/DynRecordFile.h"
#include "dynamics/DynServices.h"
#include "dynamics/Dynamics.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/objects/Medium.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace
{
int32_t gFreeTreeSlots = 32;
int32_t FreeTreeSlots()
{
    return gFreeTreeSlots;
}

class DynRecordFileTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_DynObject_Init(), 0);
        bz_Substance_RegisterBuiltIns();
        startedVolumes_ = !bz_DynVolume_IsUp();
        if (startedVolumes_)
        {
            ASSERT_EQ(bz_DynVolume_Init(), 0);
        }
        gFreeTreeSlots = 32;
        const bzDynRecordServices services = {FreeTreeSlots};
        bz_DynIO_SetRecordServices(&services);
    }
    void TearDown() override
    {
        for (bzDynRecordSet *s : sets_)
            bz_DynIO_FreeRecordSet(s, 1, 1);
        bz_DynIO_SetRecordServices(nullptr);
        if (startedVolumes_)
            bz_DynVolume_Shutdown();
        bz_DynObject_Shutdown();
        bz_Substance_UnregisterAll();
        bz_Substance_ClearNamed();
        MechTest::TearDown();
        std::remove("REC.BZD");
    }
    // Reads the text; the status, and the set kept for the tear-down.
    int32_t Read(const std::string &text, bzDynRecordSet **set, bzLump *tree = nullptr)
    {
        bzTextReader *reader = ReaderOver(text, false, "REC.BZD");
        EXPECT_NE(reader, nullptr);
        const int32_t status = bz_DynIO_ReadBZD(reader, set, tree, 1, nullptr);
        bz_Text_Close(reader);
        if (*set)
            sets_.push_back(*set);
        return status;
    }
    std::vector<bzDynRecordSet *> sets_;
    KeepAlive keep_;
    bool startedVolumes_ = false;
};

const char kVolume[] = "Water\n8\nsplash zone\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n2\n"
                       "first\n0\n7\n1,0,0\n0,1,0\n0,0,1\n0,1,0\nGlass\n1\nSphere\n0,0,0\n1\n0\n"
                       "second\n0\n9\n1,0,0\n0,1,0\n0,0,1\n0,2,0\n(no_shape)\n0\n";
const char kObject[] = "crate\n10\n500\n0,0.5,0\n1,2,3\nSteel\n1\nAlignedCuboid\n0,0,0\n1,1,1\n"
                       "(no_joint)\n(no_joint)\n";

std::string EveryType()
{
    return std::string("[BZDTemplate]\n") + kObject + "pool_a\n1\n2\n3\n" + "[BZDPool]\npool_a\n" +
           kObject + "4\n77\n" +
           "[BZDJoint]\njoint\n3\n0\n0,0,0\n0,0,0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n0,1,0\n0,0,0\n0\n"
           "(no_weakness)\n" +
           "[BZDSubstancePair]\nMud\n1\n2\n3\n4\n5\n6\n7\n" +
           "[BZDSubstance]\nMagicMud\n900\n0.5\n0.4\n0.1\n0.02\n0.3\n0.7\nno_extra_data\n" +
           "[BZDObject]\n" + kObject + "[BZDVolumeTree]\nMy tree\n" + kVolume + "[BZDVolume]\n" +
           kVolume + "[BZDShape]\nRubber\n1\nSphere\n0,0,0\n2\n" +
           "[BZDForm]\nTicTac\n0,0,0\n0,1,0\n0.5\n";
}

std::vector<std::string> Headers(const std::string &text)
{
    std::vector<std::string> headers;
    for (size_t at = text.find("\n["); at != std::string::npos; at = text.find("\n[", at + 1))
        headers.push_back(text.substr(at + 2, text.find(']', at) - at - 2));
    return headers;
}

// One to most random edits of the text: cuts (to the end when cutShort), inserted pieces,
// changed bytes and runs of filler.
template <size_t N>
std::string Mutate(std::string text, std::mt19937 &random, const char *const (&pieces)[N], int most,
                   bool cutShort)
{
    const int edits = 1 + static_cast<int>(random() % static_cast<uint32_t>(most));
    for (int e = 0; e < edits; e++)
    {
        const size_t at = random() % (text.size() + 1);
        switch (random() % 4)
        {
        case 0: text.erase(at, cutShort ? std::string::npos : random() % 10); break;
        case 1: text.insert(at, pieces[random() % N]); break;
        case 2:
            if (at < text.size())
                text[at] = static_cast<char>(random() % 256);
            break;
        default: text.insert(at, std::string(random() % 300, 'q'));
        }
    }
    return text;
}

TEST_F(DynRecordFileTest, EveryTypeLoadsAndIsWrittenBackInTypeOrderWithoutPairs)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(EveryType(), &set), 0);
    ASSERT_NE(set, nullptr);
    for (int32_t type = 1; type <= BZ_BZD_TYPE_COUNT; type++)
        EXPECT_EQ(set->counts[type - 1], 1u) << type;
    const std::string text = bz_DynIO_BZDText(set, 1);
    const std::vector<std::string> expected = {"BZDForm",       "BZDShape",  "BZDVolume",
                                               "BZDVolumeTree", "BZDObject", "BZDSubstance",
                                               "BZDJoint",      "BZDPool",   "BZDTemplate"};
    EXPECT_EQ(Headers(text), expected);
    EXPECT_EQ(text.find("BZDSubstancePair"), std::string::npos);
    // Values of a few records.
    const uint32_t number =
        static_cast<const bzDynPoolRecord *>(set->lists[BZ_BZD_POOL - 1]->record)->number;
    const BZDPool *pool = bz_DynPool_Get(number);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->capacity, 4u);
    EXPECT_EQ(pool->userValue, 77u);
    EXPECT_EQ(pool->ownsTemplate, 1);
    EXPECT_STREQ(bz_Lump_GetName(pool->templateLump), "crate");
    EXPECT_STREQ(bz_Substance_NameFromId(pool->label), "pool_a");
    const auto *t = static_cast<const bzDynTemplateText *>(set->lists[BZ_BZD_TEMPLATE - 1]->record);
    EXPECT_EQ(t->pool, pool->label);
    EXPECT_EQ(t->words[2], 3u);
    bzLump *object = static_cast<bzLump *>(set->lists[BZ_BZD_OBJECT - 1]->record);
    EXPECT_STREQ(bz_Lump_GetName(object), "crate");
    EXPECT_FLOAT_EQ(bz_Mech_Body(object)->mass, 10.0f);
    EXPECT_FLOAT_EQ(bz_Mech_Body(object)->density, 500.0f);
    EXPECT_FLOAT_EQ(bz_Mech_Body(object)->centreOfMass.y, 0.5f);
    const auto *pair =
        static_cast<const bzDynSubstancePairText *>(set->lists[BZ_BZD_SUBSTANCE_PAIR - 1]->record);
    EXPECT_EQ(pair->label, 33); // "Mud"
    EXPECT_FLOAT_EQ(pair->values[6], 7.0f);
    const auto *volume = static_cast<const bzDynVolume *>(set->lists[BZ_BZD_VOLUME - 1]->record);
    EXPECT_STREQ(reinterpret_cast<const char *>(volume->user), "splash zone");
    EXPECT_EQ(volume->label, 23); // "Water"
}

TEST_F(DynRecordFileTest, VolumeChildrenReverseOnEachTrip)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(std::string("[BZDVolume]\n") + kVolume, &set), 0);
    auto Children = [](const bzDynRecordSet *s)
    {
        const auto *v = static_cast<const bzDynVolume *>(s->lists[BZ_BZD_VOLUME - 1]->record);
        std::vector<std::string> names;
        for (const bzDynVolume *c = v->firstChild; c; c = c->next)
            names.push_back(bz_Substance_NameFromId(c->label));
        return names;
    };
    EXPECT_EQ(Children(set), (std::vector<std::string>{"second", "first"}));
    const std::string once = bz_DynIO_BZDText(set, 1);
    bzDynRecordSet *again = nullptr;
    ASSERT_EQ(Read(once, &again), 0);
    EXPECT_EQ(Children(again), (std::vector<std::string>{"first", "second"}));
    bzDynRecordSet *third = nullptr;
    ASSERT_EQ(Read(bz_DynIO_BZDText(again, 1), &third), 0);
    EXPECT_EQ(bz_DynIO_BZDText(third, 1), once);
}

TEST_F(DynRecordFileTest, HeadersNamesAndFailingSections)
{
    bzDynRecordSet *set = nullptr;
    // A blank after "[" ends the read with what came before; text after a name is not read.
    ASSERT_EQ(Read("[bzdshape] whatever\nRubber\n1\nSphere\n0,0,0\n2\n"
                   "[ BZDShape]\nRubber\n1\nSphere\n0,0,0\n3\n"
                   "[BZDShape]\nRubber\n1\nSphere\n0,0,0\n4\n",
                   &set),
              0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->counts[BZ_BZD_FORM - 1], 1u);
    EXPECT_FLOAT_EQ(
        bz_Shape_AsSphere(static_cast<bzForm *>(set->lists[BZ_BZD_FORM - 1]->record)->firstShape)
            ->radius,
        2.0f);
    // An unknown section is skipped.
    bzDynRecordSet *skipped = nullptr;
    ASSERT_EQ(Read("[Other]\n<x>\n1\n[BZDForm]\nSphere\n0,0,0\n1\n", &skipped), 0);
    EXPECT_EQ(skipped->counts[BZ_BZD_SHAPE - 1], 1u);

    // "(no_shape)" in a form section gives no record: no set at all.
    bzDynRecordSet *none = nullptr;
    EXPECT_EQ(Read("[BZDForm]\nSphere\n0,0,0\n1\n[BZDShape]\n(no_shape)\n", &none), 145);
    EXPECT_EQ(none, nullptr);
    // A pool without its capacity, a template without its numbers: 178.
    EXPECT_EQ(Read(std::string("[BZDPool]\np\n") + kObject, &none), 178);
    EXPECT_EQ(Read(std::string("[BZDPool]\np\n") + kObject + "4\nmany\n", &none), 178);
    EXPECT_EQ(Read(std::string("[BZDTemplate]\n") + kObject + "p\n1\n2\n", &none), 178);
    EXPECT_EQ(none, nullptr);
    // An object named in a tree that lacks it is reported and fails the read.
    bzLump *tree = Lump();
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(Read(std::string("[BZDObject]\n") + kObject, &none, tree), 145);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "bzd_IO.c");
    EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "Can't find lump crate", 21), 0);
    // Found in the tree, the lump gets its body there.
    bzLump *crate = bz_Lump_Create(0, "crate");
    bz_Lump_Attach(tree, crate);
    ASSERT_EQ(Read(std::string("[BZDObject]\n") + kObject, &set, tree), 0);
    EXPECT_EQ(set->lists[BZ_BZD_OBJECT - 1]->record, crate);
    EXPECT_NE(bz_Mech_Body(crate), nullptr);
    bz_DynIO_FreeRecordSet(set, 1, 0); // the caller's lump stays
    EXPECT_NE(bz_Mech_Body(crate), nullptr);
    bz_Mech_DestroyElement(crate, 1);
    bz_Lump_Detach(crate);
    bz_Lump_Destroy(crate);
}

// The markers of the sections are read in any letter case, as those of the dynamics text are.
TEST_F(DynRecordFileTest, MarkersAreReadInAnyLetterCase)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(
        Read("[BZDVolume]\nWater\n8\nNULL\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(No_Shape)\n0\n"
             "[BZDSubstance]\nOoze\n900\n0.5\n0.4\n0.1\n0.02\n0.3\n0.7\nEXTRA_DATA\n1\n2\n3\n4\n"
             "[BZDSubstance]\nSlime\n900\n0.5\n0.4\n0.1\n0.02\n0.3\n0.7\nNo_Extra_Data\n"
             "[BZDObject]\ncrate\n10\n500\n0,0.5,0\n1,2,3\n(NO_SHAPE)\n(no_joint)\n(no_joint)\n",
             &set),
        0);
    const auto *volume = static_cast<const bzDynVolume *>(set->lists[BZ_BZD_VOLUME - 1]->record);
    EXPECT_EQ(volume->user, 0u) << "no text";
    EXPECT_EQ(volume->form, nullptr);
    ASSERT_EQ(set->counts[BZ_BZD_SUBSTANCE - 1], 2u);
    const bzDynRecordNode *slime = set->lists[BZ_BZD_SUBSTANCE - 1];
    EXPECT_EQ(bz_Substance_GetExtraData(static_cast<bzDynSubstanceRecord *>(slime->record)->slot),
              nullptr);
    const auto *ooze = static_cast<bzDynSubstanceRecord *>(slime->next->record);
    const auto *extra = static_cast<const float *>(bz_Substance_GetExtraData(ooze->slot));
    ASSERT_NE(extra, nullptr);
    EXPECT_FLOAT_EQ(extra[3], 4.0f);
    EXPECT_EQ(bz_Mech_Body(static_cast<bzLump *>(set->lists[BZ_BZD_OBJECT - 1]->record))->form,
              nullptr);
}

// An object's first joint text is its joint to its parent: made on the new body, which hangs
// under no parent yet, and written back; a joint that cannot be made fails the whole read with
// 14 ("Out of memory for operation") and keeps nothing.
TEST_F(DynRecordFileTest, AnObjectsJointToItsParentIsMadeOrFailsTheRead)
{
    const bzDynIOServices before = bz_DynIO_GetServices();
    const bzDynIOServices real = bz_Dyn_TextServices();
    bz_DynIO_SetServices(&real);
    const bool poolsUp = bz_Joint_PoolsUp();
    if (!poolsUp)
    {
        ASSERT_EQ(bz_Joint_InitPools(), 0);
    }
    const std::string object =
        "arm\n10.000000\n500.000000\n0.000000,0.500000,0.000000\n1.000000,2.000000,3.000000\n"
        "Steel\n1\nAlignedCuboid\n0.000000,0.000000,0.000000\n1.000000,1.000000,1.000000\n"
        "joint\n770\n0.000000\n0.000000,1.000000,0.000000\n0.000000,-1.000000,0.000000\n"
        "1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n0.000000,0.000000,1.000000\n"
        "0.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n0.000000,0.000000,0.000000\n"
        "1\n2\n0.500000\n0.250000\n1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n"
        "0.000000\n(null)\n0.000000,0.000000,0.000000\n0.000000,0.000000,0.000000\n"
        "(no_weakness)\n(no_joint)\n";
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read("[BZDObject]\n" + object, &set), 0);
    const BZDObject *body =
        bz_Mech_Body(static_cast<bzLump *>(set->lists[BZ_BZD_OBJECT - 1]->record));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->mech.parent, nullptr);
    ASSERT_NE(body->parentJoint, nullptr);
    EXPECT_EQ(body->parentJoint->kind, 770);
    EXPECT_FLOAT_EQ(body->parentJoint->parentAnchor.y, -1.0f);
    ASSERT_NE(body->parentJoint->limits, nullptr);
    EXPECT_EQ(body->parentJoint->limits->kind, 2u);
    EXPECT_EQ(body->worldJoint, nullptr);
    EXPECT_EQ(bz_DynIO_BZDText(set, 1), "\n[BZDObject]\n" + object);
    bz_DynIO_FreeRecordSet(set, 1, 1);
    sets_.clear();

    // No limit can be had: no object, no set.
    bz_Joint_FreePools();
    bzDynRecordSet *none = nullptr;
    EXPECT_EQ(Read("[BZDObject]\n" + object, &none), 14);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(bz_Joint_InitPools(), 0);
    if (!poolsUp)
        bz_Joint_FreePools();
    bz_DynIO_SetServices(&before);
}

// A template names its pool by the pool's label: written while a live pool carries the label,
// left out with 145 once none does.
TEST_F(DynRecordFileTest, ATemplateIsWrittenWhileALivePoolCarriesItsLabel)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(std::string("[BZDTemplate]\n") + kObject + "crates\n1\n2\n3\n" +
                       "[BZDPool]\ncrates\n" + kObject + "2\n0\n",
                   &set),
              0);
    int32_t status = -1;
    const std::string text = bz_DynIO_BZDText(set, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(text.find("\n[BZDTemplate]\ncrate\n"), std::string::npos) << text;
    EXPECT_NE(text.find("(no_joint)\n(no_joint)\ncrates\n1\n2\n3\n"), std::string::npos) << text;
    auto *pool = static_cast<bzDynPoolRecord *>(set->lists[BZ_BZD_POOL - 1]->record);
    ASSERT_EQ(bz_DynPool_Destroy(pool->number), 0);
    pool->number = 0;
    EXPECT_EQ(bz_DynIO_BZDText(set, 1, &status), "");
    EXPECT_EQ(status, 145);
    const auto *t = static_cast<const bzDynTemplateText *>(set->lists[BZ_BZD_TEMPLATE - 1]->record);
    std::string none;
    EXPECT_EQ(bz_DynIO_WriteTemplate(none, t), 145);
    EXPECT_EQ(none, "");
}

// A pool section makes a live pool with the object as its template; the set's contents take
// it down again, and a pool record whose pool has gone writes no section (145).
TEST_F(DynRecordFileTest, PoolSectionsMakeLivePools)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(std::string("[BZDPool]\nbarrels\n") + kObject + "3\n5\n", &set), 0);
    const uint32_t number =
        static_cast<const bzDynPoolRecord *>(set->lists[BZ_BZD_POOL - 1]->record)->number;
    ASSERT_NE(bz_DynPool_Get(number), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(number), 3u);
    int32_t status = -1;
    const std::string text = bz_DynIO_BZDText(set, 1, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, std::string("\n[BZDPool]\nbarrels\ncrate\n10.000000\n500.000000\n"
                                "0.000000,0.500000,0.000000\n1.000000,2.000000,3.000000\n"
                                "Steel\n1\nAlignedCuboid\n0.000000,0.000000,0.000000\n"
                                "1.000000,1.000000,1.000000\n(no_joint)\n(no_joint)\n3\n5\n"));
    // A pool from the caller's tree leaves the template to the caller.
    bzLump *tree = Lump();
    bzLump *crate = bz_Lump_Create(0, "crate");
    bz_Lump_Attach(tree, crate);
    bzDynRecordSet *own = nullptr;
    ASSERT_EQ(Read(std::string("[BZDPool]\nbarrels\n") + kObject + "2\n0\n", &own, tree), 0);
    const uint32_t second =
        static_cast<const bzDynPoolRecord *>(own->lists[BZ_BZD_POOL - 1]->record)->number;
    EXPECT_EQ(bz_DynPool_Get(second)->ownsTemplate, 0);
    bz_DynIO_FreeRecordSet(own, 1, 1);
    sets_.pop_back();
    EXPECT_EQ(bz_DynPool_Get(second), nullptr);
    EXPECT_NE(bz_Mech_Body(crate), nullptr);
    bz_Mech_DestroyElement(crate, 1);
    bz_Lump_Detach(crate);
    bz_Lump_Destroy(crate);

    ASSERT_EQ(bz_DynPool_Destroy(number), 0);
    EXPECT_EQ(bz_DynIO_BZDText(set, 1, &status), "");
    EXPECT_EQ(status, 145);
    std::string none;
    EXPECT_EQ(bz_DynIO_WritePool(none, number), 145);
    EXPECT_EQ(none, "");
    static_cast<bzDynPoolRecord *>(set->lists[BZ_BZD_POOL - 1]->record)->number = 0;
    // More bodies than a pool may hold: refused, and the whole read with it.
    bzDynRecordSet *huge = nullptr;
    EXPECT_EQ(Read(std::string("[BZDPool]\nbig\n") + kObject + "70000\n0\n", &huge),
              BZ_ERROR_PARAMETER_OUT_OF_RANGE);
    EXPECT_EQ(huge, nullptr);
}

// The file writers: the user's substances and the live pools, and a tree's bodies, read back.
TEST_F(DynRecordFileTest, DynamicsDataAndObjectsWrittenToFilesReadBack)
{
    BZDSubstance s{};
    s.density = 321.0f;
    s.labelId = bz_Substance_AddNamed("Jelly");
    const uint32_t slot = bz_Substance_Register(&s);
    ASSERT_NE(slot, 0u);
    bzDynRecordSet *made = nullptr;
    ASSERT_EQ(Read(std::string("[BZDPool]\nbarrels\n") + kObject + "2\n9\n", &made), 0);
    ASSERT_EQ(bz_DynIO_WriteDynamicsData("DATA.BZD"), 0);
    bz_Substance_Unregister(slot);
    bz_DynIO_FreeRecordSet(made, 1, 1);
    sets_.clear();
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(bz_DynIO_LoadBZD("DATA.BZD", &set, nullptr), 0);
    sets_.push_back(set);
    ASSERT_EQ(set->counts[BZ_BZD_SUBSTANCE - 1], 1u);
    ASSERT_EQ(set->counts[BZ_BZD_POOL - 1], 1u);
    BZDSubstance back{};
    bz_Substance_GetProperties(
        static_cast<bzDynSubstanceRecord *>(set->lists[BZ_BZD_SUBSTANCE - 1]->record)->slot, &back);
    EXPECT_FLOAT_EQ(back.density, 321.0f);
    EXPECT_EQ(back.labelId, s.labelId);
    const BZDPool *pool =
        bz_DynPool_Get(static_cast<bzDynPoolRecord *>(set->lists[BZ_BZD_POOL - 1]->record)->number);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->capacity, 2u);
    EXPECT_EQ(pool->userValue, 9u);
    std::remove("DATA.BZD");
    EXPECT_EQ(bz_DynIO_WriteDynamicsData("NO_SUCH_DIR/X.BZD"), 146);

    // A tree's bodies: only lumps with one are written, in the walk's order, newest first.
    bzLump *tree = Lump();
    bzLump *a = BodyLump();
    bzLump *bare = bz_Lump_Create(0, "bare");
    bz_Lump_Attach(tree, bare);
    bzFileHandle *file = bz_FileOpen("OBJS.BZD", "wb");
    ASSERT_NE(file, nullptr);
    bz_DynIO_WriteObjects(file, a, 1);
    bz_DynIO_WriteObjects(file, tree, 1);
    bz_FileClose(file);
    bzDynRecordSet *objects = nullptr;
    ASSERT_EQ(bz_DynIO_LoadBZD("OBJS.BZD", &objects, nullptr), 0);
    sets_.push_back(objects);
    EXPECT_EQ(objects->counts[BZ_BZD_OBJECT - 1], 1u);
    std::remove("OBJS.BZD");
    bz_Lump_Detach(bare);
    bz_Lump_Destroy(bare);
}

// The bytes of a file, or "<none>" when it cannot be read.
std::string FileBytes(const char *name)
{
    std::FILE *f = std::fopen(name, "rb");
    if (!f)
        return "<none>";
    std::string bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// One record at a time to a file: each writer gives its record's text as the whole set's
// writer does; a text longer than the 10,000-byte area, a shape of a kind without text or a pool
// number without a live pool is refused with 145 and leaves the file as it was; no file, or a
// write that falls short, gives 146.
TEST_F(DynRecordFileTest, EachRecordIsWrittenToAFileWholeOrNotAtAll)
{
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(EveryType(), &set), 0);
    const char *name = "ONE.BZD";
    bzFileHandle *file = bz_FileOpen(name, "wb");
    ASSERT_NE(file, nullptr);
    for (int32_t type : {1, 2, 3, 4, 7, 5, 8, 9, 10})
        for (const bzDynRecordNode *n = set->lists[type - 1]; n; n = n->next)
        {
            const std::string header = std::string("\n[") + bz_DynIO_SectionName(type) + "]\n";
            ASSERT_EQ(bz_FileWrite(file, header.data(), header.size()), header.size());
            int32_t status = -1;
            switch (type)
            {
            case 1: status = bz_DynIO_FileWriteShape(file, (const bzShape *)n->record); break;
            case 2: status = bz_DynIO_FileWriteForm(file, (const bzForm *)n->record); break;
            case 3: status = bz_DynIO_FileWriteVolume(file, (const bzDynVolume *)n->record); break;
            case 4:
                status = bz_DynIO_FileWriteVolumeTree(file, (const bzDynVolumeTree *)n->record);
                break;
            case 5:
                status = bz_DynIO_FileWriteSubstance(
                    file, static_cast<const bzDynSubstanceRecord *>(n->record)->slot);
                break;
            case 7: status = bz_DynIO_FileWriteObject(file, (bzLump *)n->record); break;
            case 8:
                status = bz_DynIO_FileWriteJoint(file, (const bzDynJointText *)n->record);
                break;
            case 9:
                status = bz_DynIO_FileWritePool(
                    file, static_cast<const bzDynPoolRecord *>(n->record)->number);
                break;
            case 10:
                status = bz_DynIO_FileWriteTemplate(file, (const bzDynTemplateText *)n->record);
                break;
            }
            EXPECT_EQ(status, 0) << bz_DynIO_SectionName(type);
        }
    bz_FileClose(file);
    const std::string whole = bz_DynIO_BZDText(set, 1);
    ASSERT_GT(whole.size(), 100u);
    EXPECT_EQ(FileBytes(name), whole);

    // Refused texts leave the file as it was.
    file = bz_FileOpen(name, "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(bz_DynIO_FileWriteObject(file, nullptr), 0);
    const std::string first = "(unnamed_object)\n";
    // A volume of 100 children writes more than 10,000 bytes (four matrix rows of 27 each).
    std::string big = "big\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n100\n";
    for (int i = 0; i < 100; ++i)
        big += "c\n0\n0\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n0\n";
    bzDynRecordSet *bigSet = nullptr;
    ASSERT_EQ(Read("[BZDVolume]\n" + big, &bigSet), 0);
    const auto *volume = static_cast<const bzDynVolume *>(bigSet->lists[BZ_BZD_VOLUME - 1]->record);
    std::string text;
    bz_DynIO_WriteVolume(text, volume);
    ASSERT_GT(text.size(), 10000u);
    EXPECT_EQ(bz_DynIO_FileWriteVolume(file, volume), 145);
    EXPECT_EQ(bz_GetLastError(), 145);
    bzShape nullKind{};
    nullKind.kind = BZ_SHAPE_NULL;
    EXPECT_EQ(bz_DynIO_FileWriteShape(file, &nullKind), 145);
    EXPECT_EQ(bz_DynIO_FileWritePool(file, 50), 145);
    EXPECT_EQ(bz_DynIO_FileWritePool(file, 0), 145);
    bz_FileClose(file);
    const std::string kept = FileBytes(name);
    EXPECT_EQ(kept.substr(0, first.size()), first);
    EXPECT_EQ(kept.find("big"), std::string::npos);
    EXPECT_EQ(kept.find("Null"), std::string::npos);

    // No file; a file that takes no writes.
    EXPECT_EQ(bz_DynIO_FileWriteJoint(nullptr, nullptr), 146);
    file = bz_FileOpen(name, "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bz_DynIO_FileWriteJoint(file, nullptr), 146);
    EXPECT_EQ(bz_GetLastError(), 146);
    bz_FileClose(file);
    EXPECT_EQ(FileBytes(name), kept);
    std::remove(name);
}

TEST_F(DynRecordFileTest, ASubstanceLosesItsFifthFieldAndKeepsItsExtraData)
{
    BZDSubstance s{};
    s.density = 800.0f;
    s.staticFriction = 0.7f;
    s.slidingFriction = 0.6f;
    s.restitution = 0.2f;
    s.restitutionUnbounded = 1;
    s.bumpHeight = 0.01f;
    s.bumpSpacing = 0.5f;
    s.bumpWeight = 0.25f;
    s.labelId = bz_Substance_AddNamed("Treacle");
    const uint32_t slot = bz_Substance_Register(&s);
    ASSERT_NE(slot, 0u);
    auto *extra = static_cast<float *>(bz_Substance_AllocExtraData(slot, 5 * sizeof(float)));
    extra[0] = 1, extra[1] = 2, extra[2] = 3, extra[3] = 4;
    std::string text;
    bz_DynIO_WriteSubstance(text, slot);
    EXPECT_EQ(text, "Treacle\n800.000000\n0.700000\n0.600000\n0.200000\n0.010000\n0.500000\n"
                    "0.250000\nextra_data\n1.000000\n2.000000\n3.000000\n4.000000\n");
    bz_Substance_Unregister(slot);
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read("[BZDSubstance]\n" + text, &set), 0);
    const uint32_t back =
        static_cast<bzDynSubstanceRecord *>(set->lists[BZ_BZD_SUBSTANCE - 1]->record)->slot;
    BZDSubstance read{};
    ASSERT_EQ(bz_Substance_GetProperties(back, &read), 0);
    EXPECT_EQ(read.restitutionUnbounded, 0u);
    EXPECT_FLOAT_EQ(read.bumpWeight, 0.25f);
    EXPECT_EQ(read.labelId, s.labelId);
    const auto *block = static_cast<const float *>(bz_Substance_GetExtraData(back));
    ASSERT_NE(block, nullptr);
    EXPECT_FLOAT_EQ(block[3], 4.0f);
    EXPECT_FLOAT_EQ(block[4], 0.0f);
    // Freed with its contents, the set unregisters the substance.
    bz_DynIO_FreeRecordSet(set, 1, 1);
    sets_.clear();
    EXPECT_EQ(bz_Substance_IsRegistered(back), 0);
}

// A pair row whose label names two substances ("First+Second", by a registered substance's
// label or a built-in row's name) is entered in the pair table for that ordered key while its
// set holds it; other rows are kept and entered nowhere.
TEST_F(DynRecordFileTest, PairRowsNamingTwoSubstancesEnterThePairTable)
{
    BZDSubstance s{};
    s.density = 1200.0f;
    s.labelId = bz_Substance_AddNamed("Treacle");
    const uint32_t treacle = bz_Substance_Register(&s);
    ASSERT_NE(treacle, 0u);
    const uint32_t rubber = bz_Substance_FindByName("RUBBER");
    const uint32_t tarmac = bz_Substance_FindByName("ROAD_TARMAC");
    ASSERT_NE(rubber, 0u);
    ASSERT_NE(tarmac, 0u);
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read("[BZDSubstancePair]\nRubber+RoadTarmac\n1500\n1.1\n0.9\n0.3\n1\n0.02\n0.4\n"
                   "[BZDSubstancePair]\ntreacle+Rubber\n1\n2\n3\n0.5\n0\n0\n0\n"
                   "[BZDSubstancePair]\nRubber+NoSuchThing\n1\n2\n3\n4\n5\n6\n7\n"
                   "[BZDSubstancePair]\nMud\n1\n2\n3\n4\n5\n6\n7\n",
                   &set),
              0);
    ASSERT_EQ(set->counts[BZ_BZD_SUBSTANCE_PAIR - 1], 4u);
    const BZDSubstancePair *row = bz_SubstancePair_Find(rubber, tarmac);
    ASSERT_NE(row, nullptr);
    EXPECT_FLOAT_EQ(row->density, 1500.0f);
    EXPECT_FLOAT_EQ(row->staticFriction, 1.1f);
    EXPECT_FLOAT_EQ(row->slidingFriction, 0.9f);
    EXPECT_FLOAT_EQ(row->restitution, 0.3f);
    EXPECT_EQ(row->restitutionUnbounded, 1u);
    EXPECT_FLOAT_EQ(row->bumpHeight, 0.02f);
    EXPECT_FLOAT_EQ(row->bumpSpacing, 0.4f);
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(rubber, tarmac), 1.1f);
    EXPECT_EQ(bz_SubstancePair_Find(tarmac, rubber), nullptr); // the key is ordered
    ASSERT_NE(bz_SubstancePair_Find(treacle, rubber), nullptr);
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(treacle, rubber), 0.5f);
    // Freed with its contents, the set takes its rows out of the table.
    bz_DynIO_FreeRecordSet(set, 1, 1);
    sets_.clear();
    EXPECT_EQ(bz_SubstancePair_Find(rubber, tarmac), nullptr);
    EXPECT_EQ(bz_SubstancePair_Find(treacle, rubber), nullptr);
    bz_Substance_Unregister(treacle);
}

TEST_F(DynRecordFileTest, LoadingChecksTheFreeTreeSlots)
{
    const std::string trees =
        std::string("[BZDVolumeTree]\nA\n") + kVolume + "[BZDVolumeTree]\nB\n" + kVolume;
    WriteWholeFile("REC.BZD", trees);
    bzDynRecordSet *set = nullptr;
    gFreeTreeSlots = 1;
    EXPECT_EQ(bz_DynIO_LoadBZD("REC.BZD", &set, nullptr), 170);
    EXPECT_EQ(set, nullptr);
    gFreeTreeSlots = 2;
    ASSERT_EQ(bz_DynIO_LoadBZD("REC.BZD", &set, nullptr), 0);
    sets_.push_back(set);
    EXPECT_EQ(set->counts[BZ_BZD_VOLUME_TREE - 1], 2u);
    EXPECT_EQ(bz_DynIO_LoadBZD("NO_SUCH.BZD", &set, nullptr), 146);
    EXPECT_EQ(bz_DynIO_LoadBZDSet("NO_SUCH.BZD"), nullptr);
}

// A tree section makes a live tree: the first free slot, inactive, every volume of it given the
// tree, the children at the head of their parent's, forms and user texts kept with the volumes;
// freeing the set with its contents gives the slot back, and a table without a free slot
// fails the read with 14.
TEST_F(DynRecordFileTest, ATreeSectionMakesALiveVolumeTree)
{
    const int32_t freeBefore = bz_DynVolumeTree_FreeSlots();
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read(std::string("[BZDVolumeTree]\nMy tree\n") + kVolume, &set), 0);
    EXPECT_EQ(bz_DynVolumeTree_FreeSlots(), freeBefore - 1);
    auto *tree = static_cast<bzDynVolumeTree *>(set->lists[BZ_BZD_VOLUME_TREE - 1]->record);
    bool live = false;
    for (bzDynVolumeTree *t = bz_DynVolumeTree_First(); t; t = bz_DynVolumeTree_Next(t))
        live = live || t == tree;
    ASSERT_TRUE(live);
    EXPECT_STREQ(bz_Substance_NameFromId(tree->label), "My tree");
    EXPECT_EQ(tree->active, 0);
    EXPECT_EQ(tree->period, 0.0f);
    EXPECT_EQ(tree->enter, nullptr);
    const bzDynVolume *root = tree->root;
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->tree, tree);
    EXPECT_EQ(root->label, 23); // "Water"
    EXPECT_EQ(root->flags & 0xFFFFu, 8u);
    EXPECT_STREQ(reinterpret_cast<const char *>(root->user), "splash zone");
    EXPECT_EQ(root->form, nullptr);
    // "first" then "second" in the file: "second" is first now.
    const bzDynVolume *second = root->firstChild;
    ASSERT_NE(second, nullptr);
    const bzDynVolume *first = second->next;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_STREQ(bz_Substance_NameFromId(first->label), "first");
    EXPECT_STREQ(bz_Substance_NameFromId(second->label), "second");
    for (const bzDynVolume *v : {first, second})
    {
        EXPECT_EQ(v->tree, tree);
        EXPECT_EQ(v->parent, root);
    }
    EXPECT_EQ(first->user, 7u);
    EXPECT_EQ(second->user, 9u);
    EXPECT_FLOAT_EQ(first->matrix.row[3].y, 1.0f);
    EXPECT_FLOAT_EQ(second->matrix.row[3].y, 2.0f);
    ASSERT_NE(first->form, nullptr);
    EXPECT_EQ(first->form->firstShape->kind, BZ_SHAPE_SPHERE);
    EXPECT_EQ(second->form, nullptr);
    EXPECT_EQ(first->firstChild, nullptr);

    bz_DynIO_FreeRecordSet(set, 1, 1);
    sets_.clear();
    EXPECT_EQ(bz_DynVolumeTree_FreeSlots(), freeBefore);

    // No free slot: the read fails with 14 and keeps nothing.
    std::vector<bzDynVolumeTree *> held;
    while (bz_DynVolumeTree_FreeSlots() > 0)
        held.push_back(bz_DynVolumeTree_Create(nullptr, 1, 0.0f, nullptr, nullptr, nullptr, 0));
    bzDynRecordSet *none = nullptr;
    EXPECT_EQ(
        Read(std::string("[BZDVolume]\n") + kVolume + "[BZDVolumeTree]\nT\n" + kVolume, &none), 14);
    EXPECT_EQ(none, nullptr);
    for (bzDynVolumeTree *t : held)
        bz_DynVolumeTree_Destroy(t);
    EXPECT_EQ(bz_DynVolumeTree_FreeSlots(), freeBefore);
}

// The live trees but the medium's are written to a file, byte for byte as laid out; the file
// loads back into live trees that write the same text after two trips.
// A file's flags above the low 16 bits are the volume's own book-keeping and are not taken: a
// volume claiming to be part of another block would never be freed.
TEST_F(DynRecordFileTest, AVolumesFlagsAboveTheFilesSixteenBitsAreNotTaken)
{
    bzDynRecordSet *set = nullptr;
    std::string text = std::string("[BZDVolumeTree]\nOther\n") + kVolume;
    text.replace(text.find("\n8\n"), 3, "\n65544\n");
    ASSERT_EQ(Read(text, &set), 0);
    const auto *tree = static_cast<bzDynVolumeTree *>(set->lists[BZ_BZD_VOLUME_TREE - 1]->record);
    EXPECT_EQ(tree->root->flags, 8u);
}

TEST_F(DynRecordFileTest, LiveVolumeTreesAreWrittenToAFileAndLoadBack)
{
    const bool mediumUp = bz_Medium_IsUp();
    if (!mediumUp)
    {
        ASSERT_EQ(bz_Medium_Init(), 0);
    }
    ASSERT_NE(bz_Medium_Tree(), nullptr);
    bzM34 placed = *bz_M34_Identity();
    placed.row[3] = V(1, 2, 3);
    bzDynVolume *root = bz_DynVolume_New(nullptr, &placed, nullptr);
    ASSERT_NE(root, nullptr);
    root->label = 23; // "Water"
    root->flags |= BZ_BZD_VOLUME_TEXT_VALUE;
    root->user = reinterpret_cast<uintptr_t>("pond");
    bzDynVolume *child = bz_DynVolume_New(nullptr, nullptr, root);
    ASSERT_NE(child, nullptr);
    child->user = 7;
    bz_DynVolume_AddChild(root, child);
    bzDynVolumeTree *tree = bz_DynVolumeTree_Create(root, 0, 0.0f, nullptr, nullptr, nullptr, 41);
    ASSERT_NE(tree, nullptr);

    ASSERT_EQ(bz_DynIO_WriteVolumeTrees("REC.BZD"), 0);
    const std::string expected = "\n[BZDVolumeTree]\nSticky\n"
                                 "Water\n8\npond\n"
                                 "1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n"
                                 "0.000000,0.000000,1.000000\n1.000000,2.000000,3.000000\n"
                                 "(no_shape)\n1\n"
                                 "(default label)\n0\n7\n"
                                 "1.000000,0.000000,0.000000\n0.000000,1.000000,0.000000\n"
                                 "0.000000,0.000000,1.000000\n0.000000,0.000000,0.000000\n"
                                 "(no_shape)\n0\n";
    EXPECT_EQ(ReadWholeFile("REC.BZD"), expected);
    bz_DynVolumeTree_Destroy(tree);
    EXPECT_EQ(bz_DynIO_WriteVolumeTrees(nullptr), 146);

    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(bz_DynIO_LoadBZD("REC.BZD", &set, nullptr), 0);
    sets_.push_back(set);
    ASSERT_EQ(set->counts[BZ_BZD_VOLUME_TREE - 1], 1u);
    std::string text;
    bz_DynIO_WriteVolumeTree(
        text, static_cast<const bzDynVolumeTree *>(set->lists[BZ_BZD_VOLUME_TREE - 1]->record));
    EXPECT_EQ("\n[BZDVolumeTree]\n" + text, expected);
    EXPECT_EQ(bz_DynIO_BZDText(set, 1), expected);
    if (!mediumUp)
        bz_Medium_Shutdown();
}

// Mutated tree sections (cut short, lying child counts, nesting past the limit, binary bytes):
// an error or a set; what reads back writes the same text after two trips, and freeing it gives
// every tree slot back, a failed read keeping none.
TEST_F(DynRecordFileTest, FuzzedTreeSectionsReadSafelyAndGiveTheirSlotsBack)
{
    std::string deep = "[BZDVolumeTree]\nDeep\n";
    for (int k = 0; k <= BZ_BZD_MAX_VOLUME_DEPTH + 1; k++)
        deep += "v\n0\n1\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n1\n";
    bzDynRecordSet *set = nullptr;
    const int32_t freeBefore = bz_DynVolumeTree_FreeSlots();
    EXPECT_EQ(Read(deep, &set), 145);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(bz_DynVolumeTree_FreeSlots(), freeBefore);
    const std::string good =
        std::string("[BZDVolumeTree]\nMy tree\n") + kVolume + "[BZDVolumeTree]\nOther\n" + kVolume;
    const char *pieces[] = {"\n",           "5\n",           "-1\n",     "99999\n",
                            "(no_shape)\n", "(no_volume)\n", "\x01\xfe", "[BZDVolumeTree]\n",
                            "8\n",          "null\n"};
    std::mt19937 random(11u);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0, sets = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(2) && rounds < 2000)
    {
        rounds++;
        const std::string text = Mutate(good, random, pieces, 4, true);
        const int32_t status = Read(text, &set);
        ASSERT_EQ(status == 0, set != nullptr) << text;
        if (set)
        {
            sets++;
            const std::string first = bz_DynIO_BZDText(set, 1);
            bzDynRecordSet *again = nullptr;
            ASSERT_EQ(Read(first, &again), 0) << first;
            bzDynRecordSet *third = nullptr;
            ASSERT_EQ(Read(bz_DynIO_BZDText(again, 1), &third), 0);
            ASSERT_EQ(bz_DynIO_BZDText(third, 1), first) << text;
        }
        for (bzDynRecordSet *s : sets_)
            bz_DynIO_FreeRecordSet(s, 1, 1);
        sets_.clear();
        ASSERT_EQ(bz_DynVolumeTree_FreeSlots(), freeBefore) << text;
        bz_Substance_ClearNamed();
    }
    EXPECT_GT(sets, rounds / 20);
}

// A record's text is not staged in a fixed area: a volume of many children, larger than
// 10,000 characters, comes back whole; a half-space of an unknown axis is refused.
TEST_F(DynRecordFileTest, LargeRecordsRoundTripAndAnUnknownAxisIsRefused)
{
    std::string volume = "big\n0\n5\n1,0,0\n0,1,0\n0,0,1\n0,0,0\n(no_shape)\n60\n";
    for (int k = 0; k < 60; k++)
        volume += "child" + std::to_string(k) +
                  "\n0\n1\n1,0,0\n0,1,0\n0,0,1\n0,0,0\nStone\n1\nSphere\n0,0,0\n1\n0\n";
    bzDynRecordSet *set = nullptr;
    ASSERT_EQ(Read("[BZDVolume]\n" + volume, &set), 0);
    const std::string once = bz_DynIO_BZDText(set, 1);
    ASSERT_GT(once.size(), 10000u);
    bzDynRecordSet *again = nullptr;
    ASSERT_EQ(Read(once, &again), 0);
    bzDynRecordSet *third = nullptr;
    ASSERT_EQ(Read(bz_DynIO_BZDText(again, 1), &third), 0);
    EXPECT_EQ(bz_DynIO_BZDText(third, 1), once);

    bzDynRecordSet *none = nullptr;
    EXPECT_EQ(Read("[BZDForm]\nAlignedHalfSpace\nWPlus\n1\n", &none), 145);
    EXPECT_EQ(Read("[BZDShape]\nStone\n1\nAlignedHalfSpace\nUp\n1\n", &none), 145);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(Read("[BZDForm]\nAlignedHalfSpace\nzminus\n1\n", &set), 0);
    EXPECT_NE(bz_DynIO_BZDText(set, 1).find("AlignedHalfSpace\nZMinus\n1.000000\n"),
              std::string::npos);
}

// Random and mutated files: an error or a set, every loop ends, and whatever reads back writes
// the same text after two trips (volumes' children and joints' limits turn round on each).
TEST_F(DynRecordFileTest, FuzzedFilesReadSafelyAndRoundTrip)
{
    const std::string good = EveryType();
    const char *pieces[] = {"[",
                            "]",
                            "\n",
                            "[BZDVolume]\n",
                            "(no_shape)",
                            "(no_joint)",
                            "999999999999",
                            "-3",
                            "65536",
                            "1e39",
                            "\x01\xfe",
                            "Polyhedron\n70000\n",
                            "[ x]\n",
                            "extra_data\n",
                            "8\n",
                            "1000\n"};
    std::mt19937 random(7u);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0, sets = 0;
    // At least 300 rounds whatever the machine's speed, so that the share of files that read
    // is measured on enough of them; more while the time allows.
    while (rounds < 300 ||
           (std::chrono::steady_clock::now() - start < std::chrono::seconds(3) && rounds < 3000))
    {
        rounds++;
        const std::string text = Mutate(good, random, pieces, 5, false);
        bzDynRecordSet *set = nullptr;
        const int32_t status = Read(text, &set);
        ASSERT_EQ(status == 0, set != nullptr);
        if (!set)
            continue;
        sets++;
        const std::string first = bz_DynIO_BZDText(set, 1);
        bzDynRecordSet *again = nullptr;
        ASSERT_EQ(Read(first, &again), 0) << first;
        const std::string second = bz_DynIO_BZDText(again, 1);
        ASSERT_EQ(second.size(), first.size()) << text;
        bzDynRecordSet *third = nullptr;
        ASSERT_EQ(Read(second, &third), 0) << second;
        ASSERT_EQ(bz_DynIO_BZDText(third, 1), first) << text;
        for (bzDynRecordSet *s : sets_)
            bz_DynIO_FreeRecordSet(s, 1, 1);
        sets_.clear();
        bz_Substance_ClearNamed();
    }
    EXPECT_GT(sets, rounds / 10);
}
} // namespace

// With the dynamics layer's services in place the load counts the volume module's free slots.
TEST_F(DynRecordFileTest, TheDynamicsServicesCountTheVolumeTreeSlots)
{
    // The whole system may be up already (the start-up tests leave it so): then it stays.
    const bool systemUp = bz_Dynamics_IsUp();
    const bool volumesUp = bz_DynVolume_IsUp();
    if (!volumesUp)
    {
        ASSERT_EQ(bz_DynVolume_Init(), 0);
    }
    bz_Dyn_InstallServices();
    const std::string trees =
        std::string("[BZDVolumeTree]\nA\n") + kVolume + "[BZDVolumeTree]\nB\n" + kVolume;
    WriteWholeFile("REC.BZD", trees);
    std::vector<bzDynVolumeTree *> held;
    while (bz_DynVolumeTree_FreeSlots() > 1)
    {
        bzDynVolumeTree *t =
            bz_DynVolumeTree_Create(nullptr, 1, 0.0f, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(t, nullptr);
        held.push_back(t);
    }
    bzDynRecordSet *set = nullptr;
    EXPECT_EQ(bz_DynIO_LoadBZD("REC.BZD", &set, nullptr), 170);
    EXPECT_EQ(set, nullptr);
    bz_DynVolumeTree_Destroy(held.back());
    held.pop_back();
    ASSERT_EQ(bz_DynIO_LoadBZD("REC.BZD", &set, nullptr), 0);
    sets_.push_back(set);
    for (bzDynVolumeTree *t : held)
        bz_DynVolumeTree_Destroy(t);
    if (!systemUp)
        bz_Dyn_RemoveServices();
    if (!volumesUp)
        bz_DynVolume_Shutdown();
}
