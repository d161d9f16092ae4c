// Accessories with bodies of their own, through the real dynamics: a type's "[DYNAMICS]" body
// becomes the template of its pool and its instances stay dormant until a bullet, a release or
// a touch wakes them; the pool's calls keep the drivable list and tell the items bound by
// "<ACTIVATE>"; a spinner trigger reads the body's angular velocity and a pressure pad its
// slider's fraction; the release, snap and make-solid effects move the body; broken substances
// stand in for a bullet's mark.
#include "AccessoryWorld.h"
#include "RawAllocFailure.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Callback.h"
#include "core/Error.h"
#include "dynamics/Dynamics.h"
#include "game/world/LevelLoad.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr const char *kCommon = kAccessoryFolder;
constexpr const char *kBody = "[DYNAMICS]\n<mass>\n5\n<shape>\nSteel\n1\nAlignedCuboid\n"
                              "-0.5,0,-0.5\n0.5,2,0.5\n";

class AccessoryBodiesTest : public AccessoryWorldTest
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        ASSERT_EQ(bz_Dynamics_Init(), 0);
        AccessoryWorldTest::SetUp();
    }
    // The dynamics stay up after the test, as the game leaves them for its whole run (and as
    // the other tests of the sample level do).
    // Places the entries and the items of the text, as the environment loading does.
    static void Load(const std::string &text)
    {
        GameTextLines lines = Lines(text);
        Accessories_LoadEntry(&lines, "Town", "Square");
        ActiveItems_ParseLines(&lines);
        TextLines_Free(&lines);
        Accessories_PlaceInstances();
        ActiveItems_Load();
    }
    static std::string Entry(const std::string &type, const std::string &name, float x)
    {
        return "[ACCESSORY]\n<NAME>\n" + type + "\n<INSTANCE_NAME>\n" + name +
               "\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n" + std::to_string(x) + " 0 3\n";
    }
    // A type with the text whose tree is a base and a top at (1, height, 1): without a body of
    // its own it gets the fixed box over the two.
    static void BoxType(const std::string &name, float height, const std::string &text)
    {
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name.c_str());
        bzLump *top = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Top");
        top->matrix.row[3] = {{{1.0f, height, 1.0f}}};
        bz_Lump_Attach(root, top);
        std::filesystem::create_directories(kCommon);
        ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + name).c_str(), root, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(root);
        Write(std::string(kCommon) + name + ".TXT", text);
    }
    static AccessoryInstanceData *Instance(const char *name)
    {
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            if (std::strcmp(gAccessories.instances[i].lump->name, name) == 0)
                return &gAccessories.instances[i];
        return nullptr;
    }

    KeepAlive keep_;
};

TEST_F(AccessoryBodiesTest, ATypesBodyServesItsInstancesFromAPool)
{
    Type("Bollard", std::string(kBody) + "[APP_DATA]\n<DRIVABLE_ON>\n");
    Type("Kerb", "[APP_DATA]\n<DRIVABLE_ON>\n"); // no body of its own
    Load(Entry("Bollard", "B1", 1.0f) + Entry("Bollard", "B2", 4.0f) + Entry("Kerb", "K1", 8.0f));
    const AccessoryType &bollard = gAccessories.types[0];
    ASSERT_STREQ(bollard.name, "Bollard");
    EXPECT_NE(bz_Mech_Body(bollard.lump), nullptr);
    EXPECT_NE(bollard.lump->idWord & ACCESSORY_BODY_BIT, 0u);
    ASSERT_NE(bollard.pool, 0u);
    ASSERT_NE(bollard.slot, 0u);
    uint32_t capacity = 0, inUse = 0, bound = 0;
    uint16_t flags = 0;
    ASSERT_EQ(bz_DynPool_Info(bollard.pool, &capacity, &inUse, &bound, &flags), 0);
    EXPECT_EQ(capacity, 2u); // one body for each instance
    EXPECT_EQ(inUse, 0u);
    // The kerb's lumps have no model and stand at its origin: no box, so no body and no pool.
    EXPECT_EQ(bz_Mech_Body(gAccessories.types[1].lump), nullptr);
    EXPECT_EQ(gAccessories.types[1].slot, 0u);

    AccessoryInstanceData *b1 = Instance("B1");
    AccessoryInstanceData *b2 = Instance("B2");
    ASSERT_TRUE(b1 && b2);
    // Dormant: bound to the slot, no body yet.
    EXPECT_EQ(bz_DynObject_GetSlot(b1->lump), bollard.slot);
    EXPECT_EQ(bz_DynObject_GetSlot(Instance("K1")->lump), 0u);
    EXPECT_EQ(bz_Mech_Body(b1->lump), nullptr);
    EXPECT_EQ(gAccessories.drivableCount, 0);

    // A bullet wakes the body; a woken drivable joins the list once.
    const bzV3 point = {0.0f, 1.5f, 0.0f}, direction = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(Accessories_ShotHit(b1->lump, &point, &direction), 0);
    EXPECT_NE(bz_Mech_Body(b1->lump), nullptr);
    EXPECT_EQ(gAccessories.drivableCount, 1);
    EXPECT_EQ(gAccessories.drivable[0], b1);
    EXPECT_EQ(bz_DynPool_Activate(b1->lump, nullptr), BZ_ACTIVATE_NOTHING_TO_DO);
    EXPECT_EQ(gAccessories.drivableCount, 1);
    EXPECT_EQ(bz_DynPool_Activate(b2->lump, nullptr), BZ_ACTIVATE_DONE);
    EXPECT_EQ(gAccessories.drivableCount, 2);
    // Back in the pool at rest: out of the list.
    EXPECT_EQ(bz_DynObject_Deactivate(b1->lump), BZ_DEACTIVATE_RETURNED);
    EXPECT_EQ(gAccessories.drivableCount, 1);
    EXPECT_EQ(gAccessories.drivable[0], b2);
    EXPECT_EQ(bz_Mech_Body(b1->lump), nullptr);
}

// Every solid type with a text file has a body, of its own description or a fixed box round it:
// sixty types of boxes placed in one environment each get their bind slot, and each instance its
// body when woken, the box of its own type, immovable; no type goes without a pool.
TEST_F(AccessoryBodiesTest, SixtyTypesWithBoxesEachGetTheirBodies)
{
    constexpr int32_t kTypes = 60;
    std::string entries;
    for (int32_t k = 0; k < kTypes; ++k)
    {
        // Each type k / 100 m taller than the one before.
        const std::string name = "Box" + std::to_string(k);
        BoxType(name, 1.0f + 0.01f * static_cast<float>(k), "[APP_DATA]\n<broken_threshold>\n10\n");
        entries += Entry(name, "I" + std::to_string(k), 2.0f * static_cast<float>(k));
    }
    const uint32_t reports = bz_Error_ReportCount();
    Load(entries);
    EXPECT_EQ(bz_Error_ReportCount(), reports) << bz_Error_LastReportText();
    ASSERT_EQ(gAccessories.instanceCount, kTypes);
    for (int32_t k = 0; k < kTypes; ++k)
    {
        AccessoryInstanceData &in = gAccessories.instances[k];
        const AccessoryType &t = gAccessories.types[in.type];
        ASSERT_NE(t.slot, 0u) << t.name;
        EXPECT_EQ(bz_DynObject_GetSlot(in.lump), t.slot) << t.name;
        ASSERT_EQ(bz_DynPool_Activate(in.lump, nullptr), BZ_ACTIVATE_DONE) << t.name;
        const BZDObject *body = bz_Mech_Body(in.lump);
        ASSERT_NE(body, nullptr) << t.name;
        ASSERT_NE(body->form, nullptr) << t.name;
        EXPECT_FLOAT_EQ(body->form->bounds.max.y, 1.0f + 0.01f * static_cast<float>(k)) << t.name;
        EXPECT_EQ(body->physicsFlags & BZ_PHYS_FIXED, BZ_PHYS_FIXED) << t.name;
    }
}

// The shapes of a type's body have their nearly coplanar faces (within 0.1 degrees) merged as
// the type loads, the form's bounds following: a roof whose ridge stands 0.6 mm above its eaves
// over a metre each side loses its ridge.
TEST_F(AccessoryBodiesTest, ABodysNearlyFlatFacesAreMergedAsTheTypeLoads)
{
    Type("Shed", "[DYNAMICS]\n<mass>\n5\n<shape>\nSteel\n1\nPolyhedron\n10\n"
                 "0,0,0\n2,0,0\n0,1,0\n2,1,0\n0,0,1\n2,0,1\n0,1,1\n2,1,1\n"
                 "1,0,1.0006\n1,1,1.0006\n");
    const int32_t row = Accessories_LoadType("Shed", "Town", "Square");
    ASSERT_GE(row, 0);
    const BZDObject *body = bz_Mech_Body(gAccessories.types[row].lump);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->form, nullptr);
    ASSERT_NE(body->form->firstShape, nullptr);
    EXPECT_EQ(bz_Shape_Hull(body->form->firstShape)->faceCount, 6) << "the ridge is gone";
    EXPECT_NEAR(body->form->bounds.max.z, 1.0003f, 1e-5f);
}

// "<broken_shape>" is read as the dynamics' shape text; a hit that breaks the accessory makes
// it its awake body's shape, the body taking it again when it is woken after the pool took it
// back; the reset gives the body its own shape back. A type without one keeps its body's shape.
TEST_F(AccessoryBodiesTest, ABrokenShapeIsTheBodysShapeFromTheBreakUntilTheReset)
{
    Type("Post", std::string(kBody) +
                     "[APP_DATA]\n<broken_shape>\nSteel\n1\nAlignedCuboid\n-0.5,0,-0.5\n"
                     "0.5,0.3,0.5\n<broken_threshold>\n10\n");
    Type("Pole", std::string(kBody) + "[APP_DATA]\n<broken_threshold>\n10\n");
    Load(Entry("Post", "P1", 1.0f) + Entry("Post", "P2", 4.0f) + Entry("Pole", "Q1", 8.0f));
    const AccessoryType &post = gAccessories.types[Instance("P1")->type];
    ASSERT_NE(post.replacementShape, nullptr);
    EXPECT_FLOAT_EQ(post.replacementShape->bounds.max.y, 0.3f);
    EXPECT_EQ(post.flags & (ACCESSORY_FLAG_BROKEN_SHAPE | ACCESSORY_FLAG_BREAKABLE),
              uint32_t{ACCESSORY_FLAG_BROKEN_SHAPE | ACCESSORY_FLAG_BREAKABLE});
    EXPECT_EQ(gAccessories.types[Instance("Q1")->type].replacementShape, nullptr);

    bzLump *p1 = Instance("P1")->lump;
    ASSERT_EQ(bz_DynPool_Activate(p1, nullptr), BZ_ACTIVATE_DONE);
    const bzForm *own = bz_Mech_Body(p1)->form;
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, post.replacementShape);
    Accessories_ApplyHit(p1, 500.0f, nullptr);
    EXPECT_EQ(bz_Mech_Body(p1)->form, post.replacementShape);
    EXPECT_NE(p1->gameFlags & ACCESSORY_LUMP_REPLACED_SHAPE, 0);
    // Another instance of the type, not broken, keeps its own.
    bzLump *p2 = Instance("P2")->lump;
    ASSERT_EQ(bz_DynPool_Activate(p2, nullptr), BZ_ACTIVATE_DONE);
    EXPECT_NE(bz_Mech_Body(p2)->form, post.replacementShape);
    // Back to the pool and woken again: the broken shape again.
    EXPECT_EQ(bz_DynObject_Deactivate(p1), BZ_DEACTIVATE_RETURNED);
    ASSERT_EQ(bz_DynPool_Activate(p1, nullptr), BZ_ACTIVATE_DONE);
    EXPECT_EQ(bz_Mech_Body(p1)->form, post.replacementShape);
    Accessories_ResetAll();
    ASSERT_NE(bz_Mech_Body(p1), nullptr);
    EXPECT_NE(bz_Mech_Body(p1)->form, post.replacementShape);
    EXPECT_NE(bz_Mech_Body(p1)->form, nullptr);
    EXPECT_EQ(p1->gameFlags & ACCESSORY_LUMP_REPLACED_SHAPE, 0);
    // A type without a broken shape keeps its body's shape.
    bzLump *q1 = Instance("Q1")->lump;
    ASSERT_EQ(bz_DynPool_Activate(q1, nullptr), BZ_ACTIVATE_DONE);
    const bzForm *pole = bz_Mech_Body(q1)->form;
    Accessories_ApplyHit(q1, 500.0f, nullptr);
    EXPECT_NE(q1->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(bz_Mech_Body(q1)->form, pole);
}

// A shape key's shape is the one written after it, for the type the key applies to: in a file
// whose first "<broken_shape>" belongs to another type (after "<lump_name>"), that type gets
// that shape and the file's own type the one after its own key.
TEST_F(AccessoryBodiesTest, AShapeKeyAfterALumpNameGivesItsShapeToThatLumpsType)
{
    const auto shape = [](const char *top)
    { return std::string("Steel\n1\nAlignedCuboid\n-0.5,0,-0.5\n0.5,") + top + ",0.5\n"; };
    Type("Gate", std::string(kBody) + "[APP_DATA]\n<broken_threshold>\n10\n");
    // Blank and comment lines do not move a key from its shape.
    Type("Yard", "[APP_DATA]\n// the gate's\n\n<lump_name>\nGate\n<broken_shape>\n" + shape("0.7") +
                     "\n  // the yard's own\n<lump_name>\nYard\n<broken_shape>\n" + shape("0.3"));
    Load(Entry("Gate", "G1", 1.0f) + Entry("Yard", "Y1", 4.0f));
    ASSERT_TRUE(Instance("G1") && Instance("Y1"));
    const AccessoryType &gate = gAccessories.types[Instance("G1")->type];
    const AccessoryType &yard = gAccessories.types[Instance("Y1")->type];
    ASSERT_NE(gate.replacementShape, nullptr);
    EXPECT_FLOAT_EQ(gate.replacementShape->bounds.max.y, 0.7f);
    EXPECT_NE(gate.flags & ACCESSORY_FLAG_BROKEN_SHAPE, 0u);
    ASSERT_NE(yard.replacementShape, nullptr);
    EXPECT_FLOAT_EQ(yard.replacementShape->bounds.max.y, 0.3f);
    // The gate broken by a hit stands on the shape its key was given.
    bzLump *g1 = Instance("G1")->lump;
    ASSERT_EQ(bz_DynPool_Activate(g1, nullptr), BZ_ACTIVATE_DONE);
    Accessories_ApplyHit(g1, 500.0f, nullptr);
    ASSERT_NE(bz_Mech_Body(g1), nullptr);
    ASSERT_NE(bz_Mech_Body(g1)->form, nullptr);
    EXPECT_FLOAT_EQ(bz_Mech_Body(g1)->form->bounds.max.y, 0.7f);
}

// "CraneWeakness", named for dynamics descriptions at game start, turns the joint of a body
// that gave way into a slider along the body's up axis (both held axes across it) and asks for
// the rows to be rebuilt (11).
TEST_F(AccessoryBodiesTest, TheCraneWeaknessLetsTheJointRunAlongThePiecesUpAxis)
{
    Accessories_RegisterDebugVariables();
    const bzCallbackFunction named = bz_FindNamedCallback("CraneWeakness");
    ASSERT_EQ(named, reinterpret_cast<bzCallbackFunction>(Accessories_CraneWeakness));
    Accessories_RegisterDebugVariables(); // registered once
    EXPECT_EQ(bz_FindNamedCallback("CraneWeakness"), named);

    Type("Jib", kBody);
    Load(Entry("Jib", "J1", 1.0f));
    AccessoryInstanceData *jib = Instance("J1");
    ASSERT_NE(jib, nullptr);
    ASSERT_EQ(bz_DynPool_Activate(jib->lump, nullptr), BZ_ACTIVATE_DONE);
    ASSERT_NE(bz_Mech_Body(jib->lump), nullptr);
    // Tilted a quarter turn about z: its up axis lies along -x in the world.
    bzM34 m = jib->lump->matrix;
    m.row[0] = {0.0f, 1.0f, 0.0f};
    m.row[1] = {-1.0f, 0.0f, 0.0f};
    m.row[2] = {0.0f, 0.0f, 1.0f};
    bz_Dyn_SetObjectTransform(jib->lump, &m);
    BZDJoint *joint = nullptr;
    bz_Joint_GetOrCreate(jib->lump, nullptr, &joint);
    ASSERT_NE(joint, nullptr);

    const auto crane = reinterpret_cast<int32_t (*)(void *, void *, int32_t, float)>(named);
    EXPECT_EQ(crane(jib->lump, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(joint->kind & 0xFFu, 2u) << "a slider";
    for (const bzV3 &axis : joint->linearAxis)
    {
        EXPECT_NEAR(axis.x, 0.0f, 1e-5f) << "held across the up axis";
        EXPECT_NEAR(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z, 1.0f, 1e-4f);
    }
    EXPECT_NEAR(joint->linearAxis[0].y * joint->linearAxis[1].y +
                    joint->linearAxis[0].z * joint->linearAxis[1].z,
                0.0f, 1e-5f);
    // Nothing to turn without a body.
    EXPECT_EQ(crane(nullptr, nullptr, 0, 1.0f), 11);
}

// The springs and dampers on a lump's body, in list order.
std::vector<const bzSpring *> SpringsOf(bzLump *lump)
{
    std::vector<const bzSpring *> out;
    const BZDObject *body = bz_Mech_Body(lump);
    for (auto *s = body ? static_cast<const bzSpring *>(body->mech.springs) : nullptr; s;
         s = s->nextOfBody)
        out.push_back(s);
    return out;
}

TEST_F(AccessoryBodiesTest, AWokenInstanceTakesItsTypesSpringAndDamper)
{
    Type("Post",
         std::string(kBody) + "<axis_spring>\n3.000000\n0,1,0\n\n<angular_damper>\n0.500000\n\n");
    // P2 stands tilted a quarter turn about x: its own y axis along the world's z.
    Load(Entry("Post", "P1", 1.0f) + "[ACCESSORY]\n<NAME>\nPost\n<INSTANCE_NAME>\nP2\n"
                                     "<POSITION>\n1 0 0\n0 0 1\n0 -1 0\n5 0 3\n");
    const std::vector<const bzSpring *> own = SpringsOf(gAccessories.types[0].lump);
    ASSERT_EQ(own.size(), 2u);
    ASSERT_EQ(own[1]->kind, 5);

    // Each waking gives the instance one axis spring (strength 3, along y) and one angular
    // damper (0.5, the type's decay factors), held to the world, and no more.
    bzLump *p1 = Instance("P1")->lump;
    for (int wake = 0; wake < 2; ++wake)
    {
        ASSERT_EQ(bz_DynPool_Activate(p1, nullptr), BZ_ACTIVATE_DONE) << wake;
        const std::vector<const bzSpring *> got = SpringsOf(p1);
        ASSERT_EQ(got.size(), 2u) << wake;
        EXPECT_EQ(got[0]->kind, 1);
        EXPECT_FLOAT_EQ(got[0]->stiffness, 3.0f);
        EXPECT_FLOAT_EQ(got[0]->axisGiven.y, 1.0f);
        EXPECT_FLOAT_EQ(got[0]->axisA.y, 1.0f);
        EXPECT_EQ(got[1]->kind, 5);
        EXPECT_FLOAT_EQ(got[1]->coefficient, 0.5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(got[1]->reference.v[i], own[1]->reference.v[i]);
        for (const bzSpring *s : got)
        {
            EXPECT_EQ(s->a, p1);
            EXPECT_EQ(s->b, nullptr);
        }
        // Taken back by the pool: its records go with the body's element.
        EXPECT_EQ(bz_DynObject_Deactivate(p1), BZ_DEACTIVATE_RETURNED) << wake;
        for (const bzSpring *s = bz_Spring_First(); s; s = s->next)
            EXPECT_NE(s->a, p1) << wake;
    }
    // The tilted one is held along where its own axis stands, so at rest it is not misaligned.
    bzLump *p2 = Instance("P2")->lump;
    ASSERT_EQ(bz_DynPool_Activate(p2, nullptr), BZ_ACTIVATE_DONE);
    const std::vector<const bzSpring *> tilted = SpringsOf(p2);
    ASSERT_EQ(tilted.size(), 2u);
    EXPECT_NEAR(tilted[0]->axisGiven.z, 1.0f, 1e-6f);
    EXPECT_NEAR(tilted[0]->axisGiven.y, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(tilted[0]->axisA.y, 1.0f);
    bz_Spring_UpdateAll();
    EXPECT_EQ(tilted[0]->misaligned, 0u);
    EXPECT_EQ(bz_DynObject_Deactivate(p2), BZ_DEACTIVATE_RETURNED);
}

// Each kind of section of a type file is read in its own pass over the file (the body, the keys,
// the not-solid mark, the colour variations, then the headings of no kind): a type reads the same
// whatever order its sections stand in, and a heading of no kind is reported after what the
// sections themselves report.
TEST_F(AccessoryBodiesTest, EachKindOfSectionIsReadInItsOwnPass)
{
    KeepAlive keep;
    const std::string body = kBody, keys = "[APP_DATA]\n<broken_threshold>\n40\n<DRIVABLE_ON>\n",
                      colours = "[EXCITING_THINGS]\nDIFFUSE_RGB Missing 1 2 3\n", odd = "[ODD]\n";
    const std::string orders[2] = {odd + colours + keys + body, body + keys + colours + odd};
    for (int32_t k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(orders[k]);
        const std::string name = "Kind" + std::to_string(k);
        Type(name, orders[k]);
        const uint32_t reports = bz_Error_ReportCount();
        const int32_t row = Accessories_LoadType(name.c_str(), "Town", "Square");
        ASSERT_GE(row, 0);
        EXPECT_EQ(bz_Error_ReportCount(), reports + 2); // the missing material, the heading
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Accessory");
        EXPECT_NE(std::strstr(bz_Error_LastReportText(), "Unknown heading [ODD]"), nullptr)
            << bz_Error_LastReportText();
        const AccessoryType &t = gAccessories.types[row];
        EXPECT_EQ(t.flags, uint32_t{ACCESSORY_FLAG_SOLID_BODY | ACCESSORY_FLAG_BREAKABLE |
                                    ACCESSORY_FLAG_DRIVABLE});
        EXPECT_FLOAT_EQ(t.threshold, 40.0f);
        EXPECT_NE(bz_Mech_Body(t.lump), nullptr);
    }
}

TEST_F(AccessoryBodiesTest, ADynamicsSectionThatMakesNothingIsReported)
{
    Type("Ghost", "[DYNAMICS]\n<lump_name>\nNoSuchLump\n<mass>\n1\n");
    const uint32_t reports = bz_Error_ReportCount();
    Load(Entry("Ghost", "G1", 1.0f));
    EXPECT_GT(bz_Error_ReportCount(), reports);
    EXPECT_EQ(gAccessories.types[0].slot, 0u);
    EXPECT_EQ(bz_Mech_Body(gAccessories.types[0].lump), nullptr);
    ASSERT_NE(Instance("G1"), nullptr); // placed all the same, without a body
}

// A description that names a lump of the type's tree other than its master lump is no fault of
// the type file: the type loads without a report, the named lump is left without a body (none
// made for it stays behind in the world), the master gets its fixed box as a type without a
// body of its own does, and its instances are placed.
TEST_F(AccessoryBodiesTest, ADynamicsSectionNamingAnotherLumpOfTheTreeIsPassedBy)
{
    KeepAlive keep;
    DeveloperLines developer;
    BoxType("Lamp", 2.0f,
            std::string("[DYNAMICS]\n<lump_name>\nTop\n") + (kBody + std::strlen("[DYNAMICS]\n")));
    const uint32_t reports = bz_Error_ReportCount();
    Load(Entry("Lamp", "L1", 1.0f));
    EXPECT_EQ(bz_Error_ReportCount(), reports) << bz_Error_LastReportText();
    ASSERT_EQ(gAccessories.typeCount, 1);
    const AccessoryType &t = gAccessories.types[0];
    bzLump *top = t.lump->firstChild;
    ASSERT_NE(top, nullptr);
    ASSERT_STREQ(top->name, "Top");
    EXPECT_EQ(bz_Mech_Body(top), nullptr);
    EXPECT_EQ(top->dynamicsElement, nullptr);
    EXPECT_NE(t.flags & ACCESSORY_FLAG_SOLID_BODY, 0u);
    EXPECT_EQ(t.fixedBox, 1);
    AccessoryInstanceData *in = Instance("L1");
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->lump->parent, gAccessories.root);
    bool named = false;
    for (const std::string &line : developer.lines)
        named |= line.find("Lamp") != std::string::npos && line.find("Top") != std::string::npos;
    EXPECT_TRUE(named) << "a developer line names the type and the lump";
}

// A line after the description's closing bracket that is no key, heading or bracket is
// reported with the type's name and the line; the body is made all the same.
TEST_F(AccessoryBodiesTest, AStrayLineAfterTheDynamicsBlockIsReported)
{
    KeepAlive keep;
    Type("Crate", std::string(kBody) +
                      "}\n// a comment\n<mass>\n}\nstray words\n[APP_DATA]\n<DRIVABLE_ON>\n");
    Type("Bin", kBody);
    const uint32_t reports = bz_Error_ReportCount();
    Load(Entry("Crate", "C1", 1.0f) + Entry("Bin", "B1", 4.0f));
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Accessory Error");
    EXPECT_NE(std::strstr(bz_Error_LastReportText(), "Crate,stray words"), nullptr)
        << bz_Error_LastReportText();
    EXPECT_NE(bz_Mech_Body(gAccessories.types[0].lump), nullptr);
    EXPECT_NE(gAccessories.types[0].flags & ACCESSORY_FLAG_DRIVABLE, 0u);
}

TEST_F(AccessoryBodiesTest, ASpinnerFiresOnTheBodysAngularVelocity)
{
    struct Case
    {
        float w[3], t[3];
        int32_t fires;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0},      {{0, 5, 0}, {0, 5, 0}, 1},  {{0, 4.9f, 0}, {0, 5, 0}, 0},
        {{0, -6, 0}, {0, -5, 0}, 1},    {{0, 6, 0}, {0, -5, 0}, 0}, {{9, 9, 9}, {0, 0, 0}, 0},
        {{0, 0, 1}, {10, 10, 0.5f}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActiveItems_SpinnerFires(c.w, c.t), c.fires)
            << c.w[0] << " " << c.w[1] << " " << c.w[2];

    Type("Windmill", kBody);
    Load(Entry("Windmill", "Mill", 1.0f) +
         "[ACTIVE_ITEM]\nTurning\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nSPINNER\nMill\n0\n3\n0\n");
    ActiveItem *item = ActiveItems_Find("Turning");
    ASSERT_NE(item, nullptr);
    float time = 0.0f;
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(item->state, 0u); // dormant: no body, nothing turns
    AccessoryInstanceData *mill = Instance("Mill");
    ASSERT_EQ(bz_DynPool_Activate(mill->lump, nullptr), BZ_ACTIVATE_DONE);
    BZDObject *body = bz_Mech_Body(mill->lump);
    ASSERT_NE(body, nullptr);
    body->angularVelocity = {0.0f, 2.0f, 0.0f};
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(item->state, 0u);
    body->angularVelocity = {0.0f, 3.5f, 0.0f};
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(item->state, 1u);
}

// A pad on a slider: the body's world joint with a slide range of 0.2 m downwards; pressed
// below half way the pad's trigger fires.
TEST_F(AccessoryBodiesTest, APressurePadFiresOnItsSlidersFraction)
{
    Type("Pad", kBody);
    Load(Entry("Pad", "Pad1", 1.0f) + "[ACTIVE_ITEM]\nPressed\n0\n0\n<TRIGGER>\n1\n0\n"
                                      "4294967295\n1\nPRESSURE_PAD\nPad1\nBELOW\n50\n");
    ActiveItem *item = ActiveItems_Find("Pressed");
    ASSERT_NE(item, nullptr);
    AccessoryInstanceData *pad = Instance("Pad1");
    float f = 1.0f;
    EXPECT_EQ(ActiveItems_SliderFraction(nullptr, &f), 0);
    EXPECT_EQ(f, 0.0f);
    ASSERT_EQ(bz_DynPool_Activate(pad->lump, nullptr), BZ_ACTIVATE_DONE);
    BZDObject *body = bz_Mech_Body(pad->lump);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->transform, nullptr);
    EXPECT_EQ(ActiveItems_SliderFraction(body, &f), 0); // no joint
    BZDJoint joint{};
    bzPhysLimit range{};
    range.kind = BZ_LIMIT_SLIDE_RANGE;
    range.value1 = 0.0f;  // upper end: where it stands
    range.value2 = -0.2f; // lower end
    range.vectors[1] = {0.0f, 1.0f, 0.0f};
    joint.limits = &range;
    joint.parentAnchor = body->transform->row[3];
    BZDJoint *own = body->worldJoint;
    body->worldJoint = &joint;
    ASSERT_EQ(ActiveItems_SliderFraction(body, &f), 1);
    EXPECT_NEAR(f, 1.0f, 1e-5f);
    float time = 0.0f;
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(item->state, 0u);
    body->transform->row[3].y -= 0.15f;
    ASSERT_EQ(ActiveItems_SliderFraction(body, &f), 1);
    EXPECT_NEAR(f, 0.25f, 1e-5f);
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(item->state, 1u);
    range.value2 = range.value1; // a range of no length says nothing
    EXPECT_EQ(ActiveItems_SliderFraction(body, &f), 0);
    body->worldJoint = own;
}

TEST_F(AccessoryBodiesTest, EffectsAndActivationBindingsMoveTheBody)
{
    Type("Crate", kBody);
    Type("Sign", std::string(kBody) + "[APP_DATA]\n<SNAPPED_LUMP>\n");
    Load(Entry("Crate", "Crate1", 1.0f) + Entry("Crate", "Crate2", 3.0f) +
         Entry("Sign", "Sign1", 5.0f) +
         // The level's start sets bit 0, which releases the first crate; 0.1 s later bit 1
         // snaps the sign.
         "[ACTIVE_ITEM]\nDrop\n0\n0\n<TRIGGER>\n0\n0\n4294967295\n1\nSTART_LEVEL\n"
         "<TIMER>\n1\n1\n0.1\n4294967295\n2\n"
         "<EFFECT>\n1\n1\nCrate1\nRELEASE\n"
         "<EFFECT>\n2\n2\nSign1\nITEM_SNAP\n"
         // The second crate is held solid whenever it wakes while bit 0 is clear.
         "[ACTIVE_ITEM]\nHold\n0\n0\n<ACTIVATE>\nCrate2\nJOINT_ACTIVATE\n"
         "[ACTIVE_ITEM]\nBadBinding\n0\n0\n<ACTIVATE>\nCrate2\nNO_SUCH_CALLBACK\n");
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't find callback");
    ActiveItem *drop = ActiveItems_Find("Drop");
    ActiveItem *hold = ActiveItems_Find("Hold");
    ASSERT_TRUE(drop && hold);
    ASSERT_NE(gActiveItems.activations, nullptr);
    EXPECT_EQ(gActiveItems.activations->item, hold);
    EXPECT_EQ(gActiveItems.activations->lump, Instance("Crate2")->lump);

    float time = 0.0f;
    EXPECT_EQ(bz_Mech_Body(Instance("Crate1")->lump), nullptr);
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    BZDObject *crate = bz_Mech_Body(Instance("Crate1")->lump);
    ASSERT_NE(crate, nullptr); // released: it has a body, awake and still
    EXPECT_EQ(drop->state, 1u);
    EXPECT_FLOAT_EQ(crate->linearVelocity.y, 0.0f);

    AccessoryInstanceData *sign = Instance("Sign1");
    EXPECT_EQ(sign->lump->gameFlags & ACTIVE_SNAPPED_FLAG, 0);
    for (int32_t i = 0; i < 3; ++i)
        ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(drop->state, 3u);
    EXPECT_EQ(sign->lump->gameFlags & ACTIVE_SNAPPED_FLAG, ACTIVE_SNAPPED_FLAG);
    EXPECT_NE(bz_Mech_Body(sign->lump), nullptr);
    // The reset stands it up unsnapped.
    Accessories_ResetAll();
    EXPECT_EQ(sign->lump->gameFlags & ACTIVE_SNAPPED_FLAG, 0);

    // The held crate wakes (a touch, say) and is put to rest at once.
    AccessoryInstanceData *crate2 = Instance("Crate2");
    ASSERT_EQ(bz_DynPool_Activate(crate2->lump, nullptr), BZ_ACTIVATE_DONE);
    BZDObject *held = bz_Mech_Body(crate2->lump);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->asleep, 0);
}

TEST_F(AccessoryBodiesTest, ABrokenSubstanceStandsInForTheBulletsMark)
{
    std::filesystem::create_directories(kCommon);
    bzLump *broken = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "broken");
    bz_Lump_Attach(broken, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Shards"));
    ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + "broken").c_str(), broken, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(broken);
    Type("Pane", "[APP_DATA]\n<BREAKABLE>\n<broken_substance>\nSteel, 1, 7\n");
    Type("Plain", "[APP_DATA]\n<BREAKABLE>\n");
    Type("Odd", "[APP_DATA]\n<BREAKABLE>\n<broken_substance>\nNoSuchSubstance\n");
    Load(Entry("Pane", "P1", 1.0f) + Entry("Plain", "P2", 3.0f) + Entry("Odd", "P3", 5.0f));
    const AccessoryType &pane = gAccessories.types[0];
    EXPECT_EQ(pane.hasBrokenSubstance, 1);
    EXPECT_EQ(pane.brokenSubstance, bz_Substance_FindByName("Steel"));
    EXPECT_NE(pane.brokenSubstance, 0u);
    EXPECT_EQ(pane.brokenSubstanceParameters[0], 1);
    EXPECT_EQ(pane.brokenSubstanceParameters[1], 7);
    EXPECT_EQ(gAccessories.types[2].hasBrokenSubstance, 1);
    EXPECT_EQ(gAccessories.types[2].brokenSubstance, 0u); // the default substance
    const bzV3 point = {0.0f, 0.5f, 0.0f}, direction = {1.0f, 0.0f, 0.0f};
    // A break with a substance answers 1 (its impact, not the bullet's mark), once.
    EXPECT_EQ(Accessories_ShotHit(Instance("P1")->lump, &point, &direction), 1);
    EXPECT_EQ(Accessories_ShotHit(Instance("P1")->lump, &point, &direction), 0);
    EXPECT_EQ(Accessories_ShotHit(Instance("P2")->lump, &point, &direction), 0);
    EXPECT_NE(Instance("P2")->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
}

// A lift on a slider to the world (state word 0x302): free along y, a slide range from 0.2 m
// below where it stands up to where it stands, in the type's frame at its origin.
constexpr const char *kSlider =
    "<world_joint>\njoint\n770\n0.000000\n"
    "0,0,0\n0,0,0\n1,0,0\n0,0,1\n0,0,0\n0,0,0\n0,0,0\n0,-1,0\n"
    "1\n11\n0.000000\n-0.200000\n0,0,0\n0,1,0\n0.000000\n(null)\n0,0,0\n0,0,0\n"
    "(no_weakness)\n";

// Once the instances are placed, a bullet that breaks an accessory, a hit that breaks one and
// starts its particles, and a body of the world that comes near enough to wake one take nothing
// from the heap: the broken parts, the particles, the bodies' collision with the level, their
// joints and the dynamics callback's table are all made as the instances are placed.
TEST_F(AccessoryBodiesTest, AShotAHitAndATouchTakeNothingFromTheHeapAfterPlacement)
{
    std::filesystem::create_directories(kCommon);
    bzLump *broken = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "broken");
    bz_Lump_Attach(broken, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Shards"));
    ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + "broken").c_str(), broken, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(broken);
    bzParticleSystem *system = nullptr;
    bzLump *emitter = bz_Lump_CreateEmitter("sparks", &system);
    ASSERT_NE(system, nullptr);
    system->emissionRate = 40.0f;
    ASSERT_EQ(bz_Lump_SaveCNT((std::string(kCommon) + "Sparks").c_str(), emitter, 0),
              BZ_ERROR_NONE);
    bz_Lump_DestroyTree(emitter);
    Type("Sign", std::string(kBody) + "[APP_DATA]\n<BREAKABLE>\n<BROKEN_PARTICLES>\nSparks\n"
                                      "<broken_threshold>\n10\n");
    // A lift on its joint to the world, with a spring and a dynamics callback.
    Type("Lift", std::string(kBody) + kSlider +
                     "<axis_spring>\n3.000000\n0,1,0\n\n[APP_DATA]\n<dynamics_call_back>\n"
                     "RotateToFollowAnimation\n");
    // A post with no description: a fixed box.
    BoxType("Post", 1.5f, "[APP_DATA]\n<broken_threshold>\n10\n");
    bzLump *const savedLevel = gLevel.world;
    bzLump *level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
    gLevel.world = level;
    Load(Entry("Sign", "S1", 1.0f) + Entry("Sign", "S2", 4.0f) + Entry("Lift", "L1", 8.0f) +
         Entry("Post", "P1", 12.0f));
    // A crate of the world, simulated, standing against the lift.
    bzLump *crate = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Crate");
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    ASSERT_NE(form, nullptr);
    *bz_Shape_Bounds(form->firstShape) = {{{-0.5f, 0.0f, -0.5f}}, {{0.5f, 1.0f, 0.5f}}};
    bz_Form_CalcBounds(form, 1);
    const bzV3 at = {{{8.8f, 0.0f, 3.0f}}};
    ASSERT_NE(bz_Dyn_CreateObjectInWorld(crate, BZ_SUBSTANCE_DEFAULT, 1.0f, 0.5f, form, &at,
                                         BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
              nullptr);
    bz_Mech_Body(crate)->mech.sharingBits |= BZ_MECH_OWNS_FORM;

    AccessoryInstanceData *shot = Instance("S1"), *hit = Instance("S2"), *touched = Instance("L1"),
                          *post = Instance("P1");
    int calls[3] = {};
    {
        RawAllocFailure counter(INT_MAX); // counts, never fails
        const bzV3 point = {{{0.0f, 1.5f, 0.0f}}}, direction = {{{0.0f, 0.0f, 1.0f}}};
        Accessories_ShotHit(shot->lump, &point, &direction);
        Accessories_ShotHit(post->lump, &point, &direction);
        calls[0] = RawAllocFailure::Calls();
        Accessories_ApplyHit(hit->lump, 500.0f, nullptr);
        calls[1] = RawAllocFailure::Calls() - calls[0];
        Accessories_WakeTouched();
        calls[2] = RawAllocFailure::Calls() - calls[0] - calls[1];
    }
    EXPECT_EQ(calls[0], 0) << "the shot";
    EXPECT_EQ(calls[1], 0) << "the hit";
    EXPECT_EQ(calls[2], 0) << "the touch";
    // Each did what it does.
    for (AccessoryInstanceData *in : {shot, hit})
    {
        EXPECT_NE(in->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0) << in->lump->name;
        EXPECT_NE(bz_Lump_FindByName(in->lump, "Shards"), nullptr) << in->lump->name;
        EXPECT_EQ(bz_Lump_FindByName(in->lump, "Head"), nullptr) << in->lump->name;
    }
    ASSERT_NE(hit->particles, nullptr);
    EXPECT_EQ(hit->particles->parent, hit->lump);
    for (AccessoryInstanceData *in : {shot, touched, post})
    {
        const BZDObject *body = bz_Mech_Body(in->lump);
        ASSERT_NE(body, nullptr) << in->lump->name;
        ASSERT_NE(body->collisionCache, nullptr) << in->lump->name;
        EXPECT_EQ(body->collisionCache->root, level) << in->lump->name;
        EXPECT_NE(body->collisionCache->gatherList, nullptr) << in->lump->name;
    }
    EXPECT_NE(bz_Mech_Body(touched->lump)->worldJoint, nullptr);
    EXPECT_NE(touched->stepLink, nullptr);
    bz_Mech_DestroyElement(crate, 1);
    bz_Lump_Destroy(crate);
    Accessories_Free();
    Accessories_CreateRoot(world_);
    gLevel.world = savedLevel;
    bz_Lump_DestroyTree(level);
}

class AccessoryJointTest : public AccessoryBodiesTest
{
protected:
    static uint32_t Effect(const char *name, bzLump *lump, ActiveItem *item)
    {
        for (const ActiveEffectRow &row : gActiveItems.callbacks.effects)
            if (std::strcmp(row.name, name) == 0)
                return row.function(lump, item->state, item->state, item);
        ADD_FAILURE() << name;
        return 0;
    }
    // The instance's lump, woken from its pool, and its body.
    static BZDObject *Woken(const char *name, bzLump **lump)
    {
        *lump = Instance(name)->lump;
        EXPECT_EQ(bz_DynPool_Activate(*lump, nullptr), BZ_ACTIVATE_DONE);
        return bz_Mech_Body(*lump);
    }
    // The contacts on the body that are the item's drive.
    static int32_t Drives(const BZDObject *body, const ActiveItem *item)
    {
        int32_t n = 0;
        for (const bzPhysContactLink *l = body->contactList; l; l = l->next)
            n += l == item->drive;
        return n;
    }
};

TEST_F(AccessoryJointTest, AWokenLiftTakesItsJointWhereItStandsAndIsDrivenOrHeldSolid)
{
    Type("Lift", std::string(kBody) + kSlider);
    Load(Entry("Lift", "Lift1", 2.0f) +
         "[ACTIVE_ITEM]\nLifting\n0\n0\n<DATA>\n0\n1.5\n0\n0\n"
         "[ACTIVE_ITEM]\nHeld\n0\n0\n<ACTIVATE>\nLift1\nJOINT_ACTIVATE\n");
    ActiveItem *lifting = ActiveItems_Find("Lifting");
    ActiveItem *held = ActiveItems_Find("Held");
    ASSERT_TRUE(lifting && held);
    // Woken: the joint's world anchor is where the instance stands, its limit reports to us.
    bzLump *lift = nullptr;
    BZDObject *body = Woken("Lift1", &lift);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->worldJoint, nullptr);
    EXPECT_FLOAT_EQ(body->worldJoint->parentAnchor.x, 2.0f);
    EXPECT_FLOAT_EQ(body->worldJoint->parentAnchor.z, 3.0f);
    ASSERT_NE(body->worldJoint->limits, nullptr);
    EXPECT_EQ(body->worldJoint->limits->onLimit, Accessories_ContactCallback);
    // "JOINT_ACTIVATE" with bit 0 clear held it solid as it woke: at its upper end it is there.
    EXPECT_FLOAT_EQ(ActiveItems_JointTravel(body), 0.0f);
    EXPECT_NE(body->physicsFlags & BZ_PHYS_INF_MASS, 0u);
    EXPECT_EQ(body->inverseMass, 0.0f);
    EXPECT_NE(body->asleep, 0);

    // Driven: movable again, pushed down its axis (state bit 1 clear), at its anchor.
    ActiveItems_DriveJoint(lifting, lift, 0);
    ASSERT_NE(lifting->drive, nullptr);
    EXPECT_EQ(body->physicsFlags & BZ_PHYS_INF_MASS, 0u);
    EXPECT_GT(body->inverseMass, 0.0f);
    EXPECT_EQ(lifting->drive->record->kind, 4u); // an acceleration
    EXPECT_FLOAT_EQ(lifting->drive->record->vector.y, -1.5f);
    EXPECT_FLOAT_EQ(lifting->drive->record->point.x, 2.0f);
    EXPECT_FLOAT_EQ(lifting->drive->record->point.z, 3.0f);
    // State bit 1 drives it up; the first drive goes.
    ActiveItems_DriveJoint(lifting, lift, 2);
    ASSERT_NE(lifting->drive, nullptr);
    EXPECT_FLOAT_EQ(lifting->drive->record->vector.y, 1.5f);
    EXPECT_EQ(Drives(body, lifting), 1);
    int32_t contacts = 0;
    for (const bzPhysContactLink *l = body->contactList; l; l = l->next)
        ++contacts;
    EXPECT_EQ(contacts, 1);

    // Half way down it is too far from its end to be made solid; at the end it is.
    body->transform->row[3].y -= 0.1f;
    EXPECT_NEAR(ActiveItems_JointTravel(body), 0.1f, 1e-5f);
    Effect("MAKE_SOLID", lift, lifting);
    EXPECT_EQ(body->physicsFlags & BZ_PHYS_INF_MASS, 0u);
    EXPECT_NE(lifting->drive, nullptr);
    body->transform->row[3].y -= 0.1f;
    EXPECT_NEAR(ActiveItems_JointTravel(body), 0.0f, 1e-5f);
    Effect("MAKE_SOLID", lift, lifting);
    EXPECT_EQ(lifting->drive, nullptr);
    EXPECT_EQ(body->contactList, nullptr);
    EXPECT_NE(body->physicsFlags & BZ_PHYS_INF_MI, 0u);
    EXPECT_NE(body->asleep, 0);

    // Released with a drive on, then taken back by the pool: the drive goes with neither.
    ActiveItems_DriveJoint(lifting, lift, 0);
    Effect("RELEASE", lift, lifting);
    EXPECT_EQ(lifting->drive, nullptr);
    ActiveItems_DriveJoint(lifting, lift, 0);
    ASSERT_NE(lifting->drive, nullptr);
    EXPECT_EQ(bz_DynObject_Deactivate(lift), BZ_DEACTIVATE_RETURNED);
    EXPECT_EQ(lifting->drive, nullptr);
    // Handed out again, the body is as movable as its type's.
    ASSERT_EQ(bz_DynPool_Activate(Instance("Lift1")->lump, nullptr), BZ_ACTIVATE_DONE);
}

TEST_F(AccessoryJointTest, LimitTriggersHearTheEndTheirBodyReached)
{
    Type("Lift", std::string(kBody) + kSlider);
    Load(Entry("Lift", "Lift1", 2.0f) +
         "[ACTIVE_ITEM]\nTop\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nLIMIT\nLift1\nUPPER\nDEFAULT\n"
         "[ACTIVE_ITEM]\nBottom\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nLIMIT\nLift1\nLOWER\n"
         "CHECK_JOINT_STATE\n");
    const uint32_t reports = bz_Error_ReportCount();
    GameTextLines bad = Lines("[ACTIVE_ITEM]\nOdd\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nLIMIT\n"
                              "Lift1\nLOWER\nNO_SUCH_CHECK\n");
    ActiveItems_ParseLines(&bad);
    TextLines_Free(&bad);
    EXPECT_GT(bz_Error_ReportCount(), reports);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't find callback");
    ActiveItem *top = ActiveItems_Find("Top");
    ActiveItem *bottom = ActiveItems_Find("Bottom");
    ASSERT_TRUE(top && bottom);
    bzLump *lift = nullptr;
    BZDObject *body = Woken("Lift1", &lift);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    bzPhysLimit *range = body->worldJoint->limits;

    // The physics reports the upper end (side 1, past the range's maximum): only the upper
    // trigger fires.
    float time = 0.0f;
    range->onLimit(lift, nullptr, range, 1);
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(top->state, 1u);
    EXPECT_EQ(bottom->state, 0u);
    // The lower end (side 2): the check answers the default, 2, and the lower trigger fires.
    range->onLimit(lift, nullptr, range, 2);
    ActiveItems_UpdateAll(0.04f, time += 0.04f);
    EXPECT_EQ(bottom->state, 1u);
    // A lump that is no accessory's is passed by.
    bzLump *stranger = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Stranger");
    Accessories_ContactCallback(stranger, nullptr, range, 2);
    bz_Lump_Destroy(stranger);
    EXPECT_EQ(ActiveItems_ContactTrigger(lift, body, range, 0), 0); // no answer, nothing pending
}

// A lift let go at the top of its slider slides down under its weight to the lower end of its
// range: the physics' limit hit is heard by the lower end's trigger, not the upper's.
TEST_F(AccessoryJointTest, ALiftThatSlidesToItsLowerEndFiresTheLowerTrigger)
{
    Type("Lift", std::string(kBody) + kSlider);
    Load(Entry("Lift", "Lift1", 2.0f) +
         "[ACTIVE_ITEM]\nTop\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nLIMIT\nLift1\nUPPER\nDEFAULT\n"
         "[ACTIVE_ITEM]\nBottom\n0\n0\n<TRIGGER>\n1\n0\n4294967295\n1\nLIMIT\nLift1\nLOWER\n"
         "DEFAULT\n");
    ActiveItem *top = ActiveItems_Find("Top");
    ActiveItem *bottom = ActiveItems_Find("Bottom");
    ASSERT_TRUE(top && bottom);
    bzLump *lift = nullptr;
    BZDObject *body = Woken("Lift1", &lift);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    bz_Mech_Wake(lift);
    const float start = lift->matrix.row[3].y;
    uint32_t ms = bz_Mech_GetTimeMs();
    for (int32_t step = 0; step < 10; ++step)
        bz_Mech_Step(ms += 40);
    ActiveItems_UpdateAll(0.04f, 0.04f);
    // Its range runs from 0.2 m below where it stands to where it stands.
    EXPECT_NEAR(lift->matrix.row[3].y, start - 0.2f, 0.02f);
    EXPECT_EQ(bottom->state, 1u);
    EXPECT_EQ(top->state, 0u);
}

// "CHECK_JOINT_STATE" on a hinge's cone: the side the body's axis passed the limit's axis on,
// about the hinge; a slide range takes the default; other limits and joints answer 0.
TEST_F(AccessoryJointTest, TheJointStateCheckTellsTheSideOfTheHinge)
{
    Type("Flap", kBody);
    Load(Entry("Flap", "Flap1", 0.0f));
    bzLump *flap = nullptr;
    BZDObject *body = Woken("Flap1", &flap);
    ASSERT_TRUE(body && body->transform);
    const bzM34 kept = *body->transform;
    BZDJoint hinge{};
    hinge.kind = 0x203;
    hinge.parentHingeAxis = {0.0f, 0.0f, 1.0f};
    bzPhysLimit cone{};
    cone.kind = BZ_LIMIT_CONE;
    cone.joint = &hinge;
    cone.value1 = std::cos(0.5f);
    cone.vectors[0] = {0.0f, -1.0f, 0.0f};
    cone.vectors[1] = {0.0f, -1.0f, 0.0f};
    hinge.limits = &cone;
    BZDJoint *own = body->worldJoint;
    body->worldJoint = &hinge;
    struct Case
    {
        float turn; // about z
        uint32_t limitKind;
        uint16_t jointKind;
        int32_t answer;
        float travel;
    };
    const Case cases[] = {
        {0.3f, BZ_LIMIT_CONE, 0x203, 2, 0.0f},
        {-0.3f, BZ_LIMIT_CONE, 0x203, 1, 0.0f},
        {0.8f, BZ_LIMIT_CONE, 0x203, 2, (std::cos(0.5f) - std::cos(0.8f)) * 100.0f},
        {-0.8f, BZ_LIMIT_CONE, 0x203, 1, (std::cos(0.5f) - std::cos(0.8f)) * 100.0f},
        {0.3f, BZ_LIMIT_SLIDE_RANGE, 0x203, 7, -1.0f},
        {0.3f, BZ_LIMIT_TWIST, 0x203, 0, 0.0f},
        {0.3f, BZ_LIMIT_CONE, 0x303, 0, 0.0f},
    };
    for (const Case &c : cases)
    {
        body->transform->row[0] = {std::cos(c.turn), std::sin(c.turn), 0.0f};
        body->transform->row[1] = {-std::sin(c.turn), std::cos(c.turn), 0.0f};
        cone.kind = c.limitKind;
        hinge.kind = c.jointKind;
        EXPECT_EQ(ActiveItems_CheckJointState(flap, body, &cone, 7), c.answer) << c.turn;
        if (c.travel >= 0.0f)
        {
            EXPECT_NEAR(ActiveItems_JointTravel(body), c.travel, 1e-4f) << c.turn;
        }
    }
    EXPECT_EQ(ActiveItems_CheckJointState(flap, nullptr, &cone, 7), 0);
    EXPECT_EQ(ActiveItems_CheckJointState(flap, body, nullptr, 7), 0);
    body->worldJoint = own;
    *body->transform = kept;
}

// A sign hung on a hinge whose cone limit breaks the joint ("BreakJoint"): woken, its limit
// hears the break through the accessories, and when the joint has let go the sign snaps (its
// snapped look in place). A type with nothing to show when it snaps keeps the default handler.
TEST_F(AccessoryJointTest, AJointThatBreaksSnapsTheAccessory)
{
    const std::string hinge = "<world_joint>\njoint\n515\n0.000000\n"
                              "0,0,0\n0,0,0\n0,0,0\n0,0,0\n1,0,0\n0,-1,0\n0,0,1\n0,0,1\n"
                              "1\n1\n0.866000\n0.000000\n0,-1,0\n0,-1,0\n0.000000\nBreakJoint\n"
                              "0,0,0\n0,0,0\n(no_weakness)\n";
    Container(kCommon, "snapped", "snapped", "Shard");
    Type("Hanging", std::string(kBody) + hinge + "[APP_DATA]\n<SNAPPED_LUMP>\n");
    Type("Plain", std::string(kBody) + hinge);
    Load(Entry("Hanging", "H1", 1.0f) + Entry("Plain", "P1", 4.0f));
    bzLump *sign = nullptr, *plain = nullptr;
    BZDObject *body = Woken("H1", &sign);
    BZDObject *other = Woken("P1", &plain);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    ASSERT_TRUE(other && other->worldJoint && other->worldJoint->limits);
    EXPECT_EQ(other->worldJoint->limits->weakness, BreakJointOnLimit);
    bzPhysLimit *cone = body->worldJoint->limits;
    ASSERT_EQ(cone->weakness, Accessories_JointCallback);
    EXPECT_EQ(sign->gameFlags & ACTIVE_SNAPPED_FLAG, 0);
    EXPECT_EQ(cone->weakness(sign, nullptr, cone, 10.0f, 900.0f), BZ_JOINT_BREAK_HANDLED);
    EXPECT_TRUE(!body->worldJoint || body->worldJoint->kind == 0);
    EXPECT_EQ(sign->gameFlags & ACTIVE_SNAPPED_FLAG, ACTIVE_SNAPPED_FLAG);
    EXPECT_NE(gAccessories.types[Instance("H1")->type].snapped, nullptr);
    // The plain one's joint breaks the default way, and it does not snap.
    bzPhysLimit *own = other->worldJoint->limits;
    EXPECT_EQ(own->weakness(plain, nullptr, own, 10.0f, 900.0f), BZ_JOINT_BREAK_HANDLED);
    EXPECT_EQ(plain->gameFlags & ACTIVE_SNAPPED_FLAG, 0);
}

// A sign on a hinge whose cone breaks the joint ("BreakJoint") above the force its text gives
// (the limit's float): woken, its limit keeps that threshold, and the sign standing on its
// hinge tips over onto its cone and rests there, whole, the push of its weight being well
// below it.
TEST_F(AccessoryJointTest, ABreakableHingeHoldsBelowItsThreshold)
{
    const std::string hinge = "<world_joint>\njoint\n515\n0.000000\n"
                              "0,0,0\n0,0,0\n0,0,0\n0,0,0\n1,0,0\n0,-1,0\n0,0,1\n0,0,1\n"
                              "1\n1\n0.866000\n0.000000\n0,-1,0\n0,-1,0\n1000.000000\nBreakJoint\n"
                              "0,0,0\n0,0,0\n(no_weakness)\n";
    Container(kCommon, "snapped", "snapped", "Shard");
    Type("Hanging", std::string(kBody) + hinge + "[APP_DATA]\n<SNAPPED_LUMP>\n");
    Load(Entry("Hanging", "H1", 1.0f));
    bzLump *sign = nullptr;
    BZDObject *body = Woken("H1", &sign);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    const bzPhysLimit *cone = body->worldJoint->limits;
    ASSERT_EQ(cone->weakness, Accessories_JointCallback);
    EXPECT_FLOAT_EQ(cone->threshold, 1000.0f);
    // Tipped about its hinge: it falls onto its cone.
    bz_Mech_Wake(sign);
    body->angularVelocity = {0.0f, 0.0f, 2.0f};
    uint32_t ms = bz_Mech_GetTimeMs();
    for (int32_t step = 0; step < 25; ++step)
        bz_Mech_Step(ms += 40);
    ASSERT_NE(body->worldJoint, nullptr);
    EXPECT_EQ(body->worldJoint->kind, 515);
    EXPECT_EQ(sign->gameFlags & ACTIVE_SNAPPED_FLAG, 0);
    bzV3 down;
    bz_M33_RotateV3Into(&body->startTransform, &down, &cone->vectors[0]);
    EXPECT_GT(down.y, -0.95f) << "it tipped over";
    EXPECT_LT(down.y, -0.8f) << "it leans on its cone";
}

// A door's "<child_joint>" is its body's joint to its parent: read with the type, whose body
// hangs under no parent, and kept; the woken door hangs under its woken frame on that joint.
TEST_F(AccessoryJointTest, AChildJointHangsTheWokenChildOnItsParentsBody)
{
    const std::string hinge = "<child_joint>\njoint\n515\n0.000000\n"
                              "0,0,0\n0,0,0\n0,0,0\n0,0,0\n1,0,0\n0,-1,0\n0,0,1\n0,0,1\n"
                              "0\n(no_weakness)\n";
    Type("Frame", kBody);
    Type("Door", std::string(kBody) + hinge);
    Load("[ACCESSORY]\n<NAME>\nFrame\n<INSTANCE_NAME>\nF1\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n"
         "2 0 3\n<CHILDREN>\n{\n" +
         Entry("Door", "D1", 1.0f) + "}\n");
    const BZDObject *door = bz_Mech_Body(gAccessories.types[Instance("D1")->type].lump);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(door->parentJoint, nullptr);
    EXPECT_EQ(door->parentJoint->kind, 515);
    EXPECT_FLOAT_EQ(door->parentJoint->childHingeAxis.z, 1.0f);
    bzLump *frame = nullptr, *hung = nullptr;
    ASSERT_NE(Woken("F1", &frame), nullptr);
    const BZDObject *body = Woken("D1", &hung);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->mech.parent, frame);
    EXPECT_EQ(body->parentJoint, door->parentJoint);
}

// A sign on a hinge that an item holds solid whenever it wakes: immovable while its joint holds,
// let go when the joint breaks and the sign snaps, so that it falls.
TEST_F(AccessoryJointTest, AHeldPieceThatSnapsFalls)
{
    const std::string hinge = "<world_joint>\njoint\n515\n0.000000\n"
                              "0,0,0\n0,0,0\n0,0,0\n0,0,0\n1,0,0\n0,-1,0\n0,0,1\n0,0,1\n"
                              "1\n1\n0.866000\n0.000000\n0,-1,0\n0,-1,0\n0.000000\nBreakJoint\n"
                              "0,0,0\n0,0,0\n(no_weakness)\n";
    Container(kCommon, "snapped", "snapped", "Shard");
    Type("Hanging", std::string(kBody) + hinge + "[APP_DATA]\n<SNAPPED_LUMP>\n");
    Load(Entry("Hanging", "H1", 1.0f) +
         "[ACTIVE_ITEM]\nHeld\n0\n0\n<ACTIVATE>\nH1\nJOINT_ACTIVATE\n");
    bzLump *sign = nullptr;
    BZDObject *body = Woken("H1", &sign);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    constexpr uint32_t kImmovable = BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI;
    EXPECT_EQ(body->physicsFlags & kImmovable, kImmovable); // held solid as it woke
    const float top = sign->matrix.row[3].y;
    bzPhysLimit *cone = body->worldJoint->limits;
    ASSERT_EQ(cone->weakness, Accessories_JointCallback);
    EXPECT_EQ(cone->weakness(sign, nullptr, cone, 10.0f, 900.0f), BZ_JOINT_BREAK_HANDLED);
    EXPECT_EQ(sign->gameFlags & ACTIVE_SNAPPED_FLAG, ACTIVE_SNAPPED_FLAG);
    EXPECT_EQ(body->physicsFlags & kImmovable, 0u);
    EXPECT_GT(body->inverseMass, 0.0f);
    EXPECT_EQ(body->asleep, 0);
    // 0.4 s of free fall is 0.78 m.
    uint32_t ms = bz_Mech_GetTimeMs();
    for (int32_t step = 0; step < 10; ++step)
        bz_Mech_Step(ms += 40);
    EXPECT_LT(sign->matrix.row[3].y, top - 0.5f);
}

// Lifts that an item holds solid whenever they wake (at the upper end of their slider), let go
// by a release: the release takes the hold off, so they slide down their joints under their
// weight. The first is released by a "RELEASE" effect after a touch woke it; the second by the
// release of an item bound to it with "JOINT_ACTIVATE_NON_SOLID", heard after the holding
// item's binding in the same wake (the later item's binding stands first in the level's list).
TEST_F(AccessoryJointTest, ABodyMadeSolidAndThenReleasedMovesAgain)
{
    Type("Lift", std::string(kBody) + kSlider);
    Load(Entry("Lift", "Lift1", 2.0f) + Entry("Lift", "Lift2", 6.0f) +
         "[ACTIVE_ITEM]\nHeld1\n0\n0\n<ACTIVATE>\nLift1\nJOINT_ACTIVATE\n"
         "[ACTIVE_ITEM]\nDrop\n0\n0\n<TRIGGER>\n0\n0\n4294967295\n1\nSTART_LEVEL\n"
         "<EFFECT>\n1\n1\nLift1\nRELEASE\n"
         "[ACTIVE_ITEM]\nFree\n0\n0\n<ACTIVATE>\nLift2\nJOINT_ACTIVATE_NON_SOLID\n"
         "[ACTIVE_ITEM]\nHeld2\n0\n0\n<ACTIVATE>\nLift2\nJOINT_ACTIVATE\n");
    constexpr uint32_t kImmovable = BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI;
    bzLump *first = nullptr, *second = nullptr;
    BZDObject *one = Woken("Lift1", &first);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->physicsFlags & kImmovable, kImmovable); // held solid as it woke
    EXPECT_NE(one->asleep, 0);
    ActiveItems_UpdateAll(0.04f, 0.04f); // the level's start: the release
    EXPECT_EQ(ActiveItems_Find("Drop")->state, 1u);
    BZDObject *two = Woken("Lift2", &second);
    ASSERT_NE(two, nullptr);
    for (BZDObject *body : {one, two})
    {
        EXPECT_EQ(body->physicsFlags & kImmovable, 0u);
        EXPECT_GT(body->inverseMass, 0.0f);
        EXPECT_EQ(body->asleep, 0);
    }
    const float top[2] = {first->matrix.row[3].y, second->matrix.row[3].y};
    // 0.4 s of free fall would be 0.78 m; the slider stops them 0.2 m down.
    uint32_t ms = bz_Mech_GetTimeMs();
    for (int32_t step = 0; step < 10; ++step)
        bz_Mech_Step(ms += 40);
    EXPECT_LT(first->matrix.row[3].y, top[0] - 0.1f);
    EXPECT_LT(second->matrix.row[3].y, top[1] - 0.1f);
}

// "<SNAPPED_SHAPE>" alone makes the joint's break a snap: the snapped accessory's body takes
// the snapped shape.
TEST_F(AccessoryJointTest, ASnappedShapeIsTheBodysShapeOnceItsJointBreaks)
{
    const std::string hinge = "<world_joint>\njoint\n515\n0.000000\n"
                              "0,0,0\n0,0,0\n0,0,0\n0,0,0\n1,0,0\n0,-1,0\n0,0,1\n0,0,1\n"
                              "1\n1\n0.866000\n0.000000\n0,-1,0\n0,-1,0\n0.000000\nBreakJoint\n"
                              "0,0,0\n0,0,0\n(no_weakness)\n";
    Type("Swing", std::string(kBody) + hinge +
                      "[APP_DATA]\n<SNAPPED_SHAPE>\nSteel\n1\nAlignedCuboid\n"
                      "-0.5,0,-0.5\n0.5,0.3,0.5\n");
    Load(Entry("Swing", "S1", 1.0f));
    const AccessoryType &t = gAccessories.types[Instance("S1")->type];
    ASSERT_NE(t.replacementShape, nullptr);
    EXPECT_NE(t.flags & ACCESSORY_FLAG_SNAPPED_SHAPE, 0u);
    bzLump *swing = nullptr;
    BZDObject *body = Woken("S1", &swing);
    ASSERT_TRUE(body && body->worldJoint && body->worldJoint->limits);
    bzPhysLimit *cone = body->worldJoint->limits;
    ASSERT_EQ(cone->weakness, Accessories_JointCallback);
    EXPECT_NE(body->form, t.replacementShape);
    EXPECT_EQ(cone->weakness(swing, nullptr, cone, 10.0f, 900.0f), BZ_JOINT_BREAK_HANDLED);
    EXPECT_EQ(swing->gameFlags & ACTIVE_SNAPPED_FLAG, ACTIVE_SNAPPED_FLAG);
    EXPECT_EQ(bz_Mech_Body(swing)->form, t.replacementShape);
    Accessories_ResetAll();
    EXPECT_NE(bz_Mech_Body(swing)->form, t.replacementShape);
}

// The car physics' wheel hook: a woken drivable's body under a wheel ray gives that wheel a
// nearer ground (its face, normal up, the default surface, the kerb's own velocity); a ground
// already nearer stays; a dormant drivable gives nothing.
TEST_F(AccessoryJointTest, AWheelRayStandsOnTheNearerOfAKerbAndItsGround)
{
    // The game's start installs the hook (put back as it was for the other tests).
    const bzPhysCarRayProbeHook before = bz_PhysCar_SetRayProbeHook(nullptr);
    Accessories_RegisterDebugVariables();
    EXPECT_EQ(bz_PhysCar_SetRayProbeHook(before), Accessories_WheelContacts);
    Type("Kerb", std::string(kBody) + "[APP_DATA]\n<DRIVABLE_ON>\n");
    Load(Entry("Kerb", "K1", 1.0f) + Entry("Kerb", "K2", 6.0f));
    bzLump *kerb = nullptr;
    BZDObject *body = Woken("K1", &kerb); // 1 m square, 2 m high, at (1, 0, 3)
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(gAccessories.drivableCount, 1);
    body->linearVelocity = {0.0f, 0.0f, 1.5f};
    body->angularVelocity = {0.0f, 0.0f, 0.0f};
    const bzV3 down = {0.0f, -1.0f, 0.0f};
    // A car whose wheel rays have met no ground yet.
    const auto unprobed = []
    {
        bzDynVehicle car{};
        for (float &d : car.probeDist)
            d = BZ_CAR_PROBE_MISS;
        return car;
    };

    // A car before it with all four wheels on the kerb.
    bzDynVehicle before4 = unprobed();
    const bzV3 onKerb[4] = {
        {0.8f, 3.0f, 2.8f}, {1.2f, 3.0f, 2.8f}, {0.8f, 3.0f, 3.2f}, {1.2f, 3.0f, 3.2f}};
    const bzDynFaceHit *all[4] = {};
    Accessories_WheelContacts(&before4, 4, onKerb, &down, all);
    ASSERT_EQ(before4.floorVelocities, gAccessories.wheelFloor);
    for (int32_t j = 0; j < 4; ++j)
        EXPECT_NEAR(before4.floorVelocities[j].z, 1.5f, 1e-5f) << j;

    bzDynVehicle car = unprobed();
    car.probeDist[1] = 0.5f;   // its ground is nearer than the kerb's top
    car.probeOffset[2] = 0.1f; // the wheel's mount stands 0.1 m off its ray's origin
    const bzV3 origins[4] = {
        {1.0f, 3.0f, 3.0f}, {1.2f, 3.0f, 3.0f}, {1.1f, 2.5f, 3.2f}, {6.0f, 3.0f, 3.0f}};
    const bzDynFaceHit *faces[4] = {};
    Accessories_WheelContacts(&car, 4, origins, &down, faces);
    EXPECT_NEAR(car.probeDist[0], 1.0f, 1e-4f);
    ASSERT_EQ(faces[0], &gAccessories.wheelFaces[0]);
    EXPECT_EQ(faces[0]->lump, kerb);
    EXPECT_NEAR(faces[0]->plane.n.y, 1.0f, 1e-5f);
    EXPECT_NEAR(faces[0]->plane.d, 2.0f, 1e-4f); // the kerb's top, 2 m up
    EXPECT_EQ(car.wheelSurface[0], &bzgDefaultCarSurface);
    EXPECT_FLOAT_EQ(car.probeDist[1], 0.5f);
    EXPECT_EQ(faces[1], nullptr);
    EXPECT_NEAR(car.probeDist[2], 0.6f, 1e-4f);
    EXPECT_EQ(faces[2], &gAccessories.wheelFaces[2]);
    EXPECT_FLOAT_EQ(car.probeDist[3], BZ_CAR_PROBE_MISS); // over the dormant kerb
    EXPECT_EQ(faces[3], nullptr);
    ASSERT_EQ(car.floorVelocities, gAccessories.wheelFloor);
    EXPECT_NEAR(car.floorVelocities[0].z, 1.5f, 1e-5f);
    // The wheels that stand on their own ground have a floor at rest, not the last car's kerb.
    for (int32_t j : {1, 3})
    {
        EXPECT_EQ(car.floorVelocities[j].x, 0.0f) << j;
        EXPECT_EQ(car.floorVelocities[j].y, 0.0f) << j;
        EXPECT_EQ(car.floorVelocities[j].z, 0.0f) << j;
    }

    // A car whose wheels miss every kerb keeps its own floor.
    bzDynVehicle away = unprobed();
    const bzV3 far[4] = {
        {9.0f, 3.0f, 9.0f}, {9.0f, 3.0f, 9.0f}, {9.0f, 3.0f, 9.0f}, {9.0f, 3.0f, 9.0f}};
    const bzDynFaceHit *none[4] = {};
    Accessories_WheelContacts(&away, 4, far, &down, none);
    EXPECT_EQ(away.floorVelocities, nullptr);
    EXPECT_FLOAT_EQ(away.probeDist[0], BZ_CAR_PROBE_MISS);
    EXPECT_EQ(none[0], nullptr);
}

// "RotateToFollowAnimation": the turn from the body's orientation to the animation's within one
// step of 0.04 s, about the turn's axis, at 5 rad/s at most.
TEST(AccessoryFollowTest, TheTurnToTheAnimationWithinAStepIsClampedToFiveRadiansASecond)
{
    const auto aboutY = [](float a)
    {
        bzM34 m{};
        m.row[0] = {std::cos(a), 0.0f, -std::sin(a)};
        m.row[1] = {0.0f, 1.0f, 0.0f};
        m.row[2] = {std::sin(a), 0.0f, std::cos(a)};
        return m;
    };
    const auto aboutX = [](float a)
    {
        bzM34 m{};
        m.row[0] = {1.0f, 0.0f, 0.0f};
        m.row[1] = {0.0f, std::cos(a), std::sin(a)};
        m.row[2] = {0.0f, -std::sin(a), std::cos(a)};
        return m;
    };
    struct Case
    {
        bzM34 from, to;
        bzV3 expected;
    };
    const Case cases[] = {
        {aboutY(0.0f), aboutY(0.0f), {0.0f, 0.0f, 0.0f}},
        {aboutY(0.0f), aboutY(0.1f), {0.0f, 2.5f, 0.0f}},
        {aboutY(0.0f), aboutY(-0.1f), {0.0f, -2.5f, 0.0f}},
        {aboutY(0.3f), aboutY(0.35f), {0.0f, 1.25f, 0.0f}},
        {aboutX(0.0f), aboutX(1.0f), {5.0f, 0.0f, 0.0f}},   // 25 rad/s, clamped
        {aboutX(0.5f), aboutX(-0.5f), {-5.0f, 0.0f, 0.0f}}, // clamped the other way
    };
    for (const Case &c : cases)
    {
        bzV3 w{};
        Accessories_FollowRotation(&c.from, &c.to, &w);
        EXPECT_NEAR(w.x, c.expected.x, 1e-3f);
        EXPECT_NEAR(w.y, c.expected.y, 1e-3f);
        EXPECT_NEAR(w.z, c.expected.z, 1e-3f);
    }
    // Half a turn: 5 rad/s about the one axis there is.
    bzV3 w{};
    const bzM34 from = aboutY(0.0f), to = aboutY(3.14159265f);
    Accessories_FollowRotation(&from, &to, &w);
    EXPECT_NEAR(std::fabs(w.y), 5.0f, 1e-3f);
    EXPECT_NEAR(w.x, 0.0f, 1e-3f);
    EXPECT_NEAR(w.z, 0.0f, 1e-3f);
}
} // namespace
