// The entries the dynamics layer installs in the tables of the scene graph, the materials and
// the physics (as the engine's start-up does), used by those areas' own code.
#include "DynTestSupport.h"
#include "TestVectors.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/DynSync.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/SceneServices.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
// Builds on DynTest's bare controller. It installs the dynamics services and makes one handler
// table whose destroy and call callbacks log. It also makes one base class whose removal callback
// logs whether the slot was still non-null when it ran. Each test gets a fresh table and class.
class DynServicesTest : public DynTest
{
protected:
    void SetUp() override
    {
        DynTest::SetUp();
        bz_Dyn_InstallServices();
        const bzDynLinkCallbacks logging = {
            nullptr,
            [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
            { DynLog().push_back("link destroy"); },
            [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
            {
                DynLog().push_back("link call");
                return 1;
            }};
        // Kind 0, with the logging callbacks. The tests pass this one table as both handler sides
        // of every link, so each link destroy or call logs twice.
        table = bz_Dyn_CreateHandlerTable(0, &logging);
        const bzDynClassCallbacks callbacks = {
            nullptr,
            [](bzDynSlot *slot) { DynLog().push_back(*slot ? "removed held" : "removed empty"); },
            nullptr, nullptr};
        // A class of default kind 0 with only the removal callback; it starts with no attributes,
        // so the first attribute a test adds gets index 0.
        cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0), &callbacks);
    }
    void TearDown() override
    {
        // Clears the matrix attribute one test sets on cls, before the controller that holds cls
        // is shut down by DynTest::TearDown.
        bz_Dyn_SetMatrixAttribute(nullptr, 0);
        bz_Dyn_DestroyHandlerTable(table);
        DynTest::TearDown();
    }
    bzDynLinkHandlers *table = nullptr;
    bzDynElementClass *cls = nullptr;
};

// Destroying the lump must reach the element through the installed scene services: three links
// with the table on both sides give 3 × 2 = 6 destroy lines, and the removal callback sees the
// slot already emptied.
TEST_F(DynServicesTest, ALumpDestroyedTakesItsLinksAndElementDown)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bound");
    ASSERT_NE(lump, nullptr);
    // The slot is the lump's own field, which is how lump destruction finds the element.
    bzDynSlot *slot = &lump->dynamicsElement;
    ASSERT_EQ(bz_DynCtl_AddElement(slot, cls), 0);
    for (int32_t i = 0; i < 3; ++i)
        ASSERT_NE(bz_Dyn_AddLink(slot, table, table, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(bz_Lump_Destroy(lump), 0);
    const std::vector<std::string> log = TakeDynLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "link destroy"), 6);
    EXPECT_EQ(std::count(log.begin(), log.end(), "removed empty"), 1);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
    EXPECT_EQ(bz_DynCtl_Pool(0)->used, 0u);
    EXPECT_EQ(cls->elements, nullptr);
}

TEST_F(DynServicesTest, AReleasedMaterialTakesItsElementDown)
{
    bzMaterial *material = bz_CreateMaterial("DynamicTest", 0);
    ASSERT_NE(material, nullptr);
    // The material's slot is its first word, as the DynObject helper and lumps hold theirs.
    static_assert(offsetof(bzMaterial, boundElement) == 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&material->boundElement, cls), 0);
    ASSERT_NE(bz_Dyn_AddLink(&material->boundElement, table, table, 0, nullptr, nullptr), nullptr);
    // One link gives two destroy lines, and both come before the element's removal.
    bz_ReleaseMaterial(material);
    EXPECT_EQ(TakeDynLog(),
              (std::vector<std::string>{"link destroy", "link destroy", "removed empty"}));
    EXPECT_EQ(bz_DynCtl_Pool(0)->used, 0u);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
}

TEST_F(DynServicesTest, ACarsMassIsSetThroughTheControllerAndItsSubscriberHearsOfIt)
{
    // A lump and body on the stack, not from bz_Lump_Create; they are linked only through owner
    // and dynamicsObject.
    bzLump lump{};
    BZDObject body{};
    body.owner = &lump;
    body.mass = 1000.0f;
    body.principalMoments = {100.0f, 200.0f, 300.0f};
    // Derives the inverses from mass 1000 and the moments; the later set must refresh inverseMass
    // to 1/2500.
    bz_Body_SetInverses(&body);
    lump.dynamicsObject = &body;
    auto car = std::make_unique<bzDynVehicle>();
    car->object = &lump;
    // The mechanics' layout: mass is attribute 4, the moments 6, both in the body behind the
    // lump's body field.
    const uint32_t bodyField = OffsetOf(offsetof(bzLump, dynamicsObject));
    // Four filler attributes take indices 0 to 3, so the mass attribute added next lands on the
    // index the assert expects.
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(bz_DynCtl_AddAttribute(cls, 0x3000004, nullptr, 2, bodyField,
                                         OffsetOf(offsetof(BZDObject, density))),
                  i);
    ASSERT_EQ(bz_DynCtl_AddAttribute(cls, 0x3000004, nullptr, 2, bodyField,
                                     OffsetOf(offsetof(BZDObject, mass))),
              BZ_MECH_ATTRIBUTE_MASS);
    // The mask 1 << 4 = 0x10 is what the subscriber later prints as "sub 10 0".
    bz_DynCtl_AddSubscriber(cls, 1u << BZ_MECH_ATTRIBUTE_MASS, LogSubscriber);
    ASSERT_EQ(bz_DynCtl_AddElement(&lump.dynamicsElement, cls), 0);
    EXPECT_EQ(bzgPhysDynamics.elementOfLump(&lump), lump.dynamicsElement);
    const float mass = 2500.0f;
    // Writes the body's mass and leaves the attribute in state 1, a pending change not yet
    // delivered.
    EXPECT_EQ(bz_DynVehicle_SetBodyAttribute(car.get(), BZ_MECH_ATTRIBUTE_MASS, &mass), 0);
    EXPECT_EQ(body.mass, 2500.0f);
    EXPECT_FLOAT_EQ(body.inverseMass, 1.0f / 2500.0f);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&lump.dynamicsElement, BZ_MECH_ATTRIBUTE_MASS), 1);
    // The physics' read test and update before a read flush it to the subscriber.
    auto *element = lump.dynamicsElement;
    EXPECT_EQ(bzgPhysDynamics.isPending(element, BZ_MECH_ATTRIBUTE_MASS), 1);
    bzgPhysDynamics.markChanged(element, BZ_MECH_ATTRIBUTE_MASS);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 10 0"}));
    EXPECT_EQ(bzgPhysDynamics.attributeAddress(element, BZ_MECH_ATTRIBUTE_MASS), &body.mass);
    // An attribute the class does not have is refused, not written through.
    EXPECT_EQ(bzgPhysDynamics.attributeAddress(element, 6), nullptr);
    EXPECT_EQ(bzgPhysDynamics.isPending(element, 6), 0);
    EXPECT_EQ(bz_DynVehicle_SetBodyAttribute(car.get(), BZ_MECH_ATTRIBUTE_MOMENTS,
                                             &body.principalMoments),
              BZ_DYN_BAD_ATTRIBUTE);
    // Destroying the element empties the lump's slot, so the physics lookup returns null.
    bz_DynCtl_DestroyElement(&lump.dynamicsElement);
    EXPECT_EQ(bzgPhysDynamics.elementOfLump(&lump), nullptr);
}

TEST_F(DynServicesTest, ABodysEventRunsItsOwnersLinksAndABoundLumpReadsTheControlledMatrix)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
    BZDObject body{};
    body.owner = lump;
    ASSERT_EQ(bz_DynCtl_AddElement(&lump->dynamicsElement, cls), 0);
    ASSERT_NE(bz_Dyn_AddLink(&lump->dynamicsElement, table, table, 0, nullptr, nullptr), nullptr);
    // The body's owner is the lump, so its event runs the lump's single link, which logs twice
    // because the table is on both sides.
    bz_Phys_CallLinkHandlers(&body, table);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"link call", "link call"}));
    // Without a matrix attribute the lump reads its own matrix.
    EXPECT_EQ(bz_Lump_GetMatrix(lump), &lump->matrix);
    bzM34 controlled{};
    controlled.row[3].x = 5.0f;
    // With the slot at offset 0, the lump's field offsets are also offsets from the slot, which
    // the block attribute is given.
    static_assert(offsetof(bzLump, dynamicsElement) == 0);
    const int32_t index =
        bz_DynCtl_AddBlockAttribute(cls, sizeof(bzM34), OffsetOf(offsetof(bzLump, matrix)));
    // The class is fresh, so the block attribute has index 0 and the mask is 1; hence "sub 1 0".
    bz_DynCtl_AddSubscriber(cls, 1u << index, LogSubscriber);
    bz_Dyn_SetMatrixAttribute(cls, index);
    ASSERT_EQ(bz_DynCtl_SetAttributeChecked(&lump->dynamicsElement, index, &controlled), 0);
    // Drops whatever the set itself logged, so only what the matrix read triggers is checked next.
    TakeDynLog();
    const bzM34 *m = bz_Lump_GetMatrix(lump);
    EXPECT_EQ(m, &lump->matrix);
    EXPECT_EQ(m->row[3].x, 5.0f);
    // The pending change was announced first.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    bz_Lump_Destroy(lump);
}

// Compares axis by axis and names the failing axis.
void ExpectNear(const bzV3 &got, const bzV3 &want, float tolerance)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got.v[i], want.v[i], tolerance) << "axis " << i;
}

// The dynamics started as the engine starts it: the mass properties the physics sets on a
// body reach the controller as changes of the element's attributes (mass, density, centre of
// mass, moments, substance, velocity, angular velocity), so a subscriber hears of every one.
// Mass 12 on a 1 x 2 x 3 box with no density given: density 2, moments 13, 10, 5, the centre
// the box's, both velocities 0.
TEST(BodyMassThroughTheController, EveryMassPropertyIsAChangeOfItsAttribute)
{
    // A plain TEST: the whole dynamics layer is restarted as the engine starts it, instead of
    // using the fixture's bare controller.
    bz_Dynamics_Shutdown();
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    // Static because a captureless lambda, which the subscriber must be, can only reach it that
    // way; it is cleared in case the test is repeated.
    static std::vector<int32_t> heard;
    heard.clear();
    const int32_t order[] = {BZ_MECH_MASS,    BZ_MECH_DENSITY,   BZ_MECH_CENTRE_OF_MASS,
                             BZ_MECH_MOMENTS, BZ_MECH_SUBSTANCE, BZ_MECH_VELOCITY,
                             BZ_MECH_OMEGA};
    uint32_t watched = 0;
    for (int32_t a : order)
        watched |= 1u << a;
    bzDynSubscriber *subscriber = bz_DynCtl_AddSubscriber(
        bz_Mech_Class(), watched,
        [](bzDynSlot *, bzDynSubscriber *, uint32_t updated, uint32_t, bzDynDependency *)
        {
            // Bits are walked from 0 upward, so heard comes out sorted; that is why the expected
            // list is sorted before the compare.
            for (int32_t a = 0; a < 32; ++a)
                if (updated & (1u << a))
                    heard.push_back(a);
        });
    ASSERT_NE(subscriber, nullptr);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    // The box runs from the origin to (1, 2, 3): centre (0.5, 1, 1.5), volume 6, so density is 12
    // / 6 = 2. The moments are m/12 × (b² + c²), for example 1 × (4 + 9) = 13.
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{V(0, 0, 0), V(1, 2, 3)};
    bzLump *lump = bz_Lump_Create(0, "weighed");
    ASSERT_EQ(bz_Mech_CreateBody(lump, nullptr, form), lump);
    BZDObject *body = bz_Mech_Body(lump);
    // Nonzero velocities, so the zeros read back show the mass change reset them.
    body->linearVelocity = V(1, 2, 3);
    body->angularVelocity = V(4, 5, 6);
    bzDynSlot *slot = &lump->dynamicsElement;
    for (int32_t a : order)
        ASSERT_EQ(bz_DynCtl_GetAttributeState(slot, a), 0) << a;

    // Mass 12, density 0 (not given), no centre or moments given, substance 3 (read back below).
    EXPECT_EQ(bz_Body_SetMassProperties(body, 12.0f, 0.0f, nullptr, nullptr, 3), 0);
    for (int32_t a : order)
        EXPECT_EQ(bz_DynCtl_GetAttributeState(slot, a), 1) << "attribute " << a;
    // One notify delivers every pending attribute to the subscriber in a single call.
    EXPECT_EQ(bz_DynCtl_NotifyAttributes(slot), 0);
    std::vector<int32_t> expected(std::begin(order), std::end(order));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(heard, expected);
    EXPECT_FLOAT_EQ(bz_DynCtl_GetFloat(slot, BZ_MECH_MASS), 12.0f);
    EXPECT_FLOAT_EQ(bz_DynCtl_GetFloat(slot, BZ_MECH_DENSITY), 2.0f);
    EXPECT_EQ(bz_DynCtl_GetInt32(slot, BZ_MECH_SUBSTANCE), 3);
    bzV3 v{};
    ASSERT_EQ(bz_DynCtl_GetAttribute(slot, BZ_MECH_CENTRE_OF_MASS, &v), 0);
    ExpectNear(v, V(0.5f, 1.0f, 1.5f), 1e-5f);
    ASSERT_EQ(bz_DynCtl_GetAttribute(slot, BZ_MECH_MOMENTS, &v), 0);
    ExpectNear(v, V(13, 10, 5), 1e-4f);
    ASSERT_EQ(bz_DynCtl_GetAttribute(slot, BZ_MECH_VELOCITY, &v), 0);
    ExpectNear(v, V(0, 0, 0), 0.0f);
    ASSERT_EQ(bz_DynCtl_GetAttribute(slot, BZ_MECH_OMEGA, &v), 0);
    ExpectNear(v, V(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(body->inverseMass, 1.0f / 12.0f);

    // Removes the subscriber first so the teardown changes are not heard. The form is freed last,
    // after the body that uses it is gone.
    bz_DynCtl_RemoveSubscriber(subscriber);
    bz_Mech_DestroyElement(lump, 1);
    bz_Lump_Destroy(lump);
    bz_Form_Free(form);
}
} // namespace

namespace
{
// Global because the network table takes a plain function with no context argument.
int32_t gNetworkState;
int32_t NetworkStateOf()
{
    return gNetworkState;
}
} // namespace

// The physics asks whether a network session runs; the dynamics answer from the network state
// the synchronisation sees through the table the program lends it: a session runs while the
// network layer gives a session record, from the connected state (2) on.
TEST_F(DynServicesTest, TheNetworkSessionAnswerIsTheSynchronisationsNetworkState)
{
    ASSERT_NE(bzgPhysDynamics.networkSession, nullptr);
    // With no table, the answer is no session.
    bz_DynSync_SetNetwork(nullptr);
    EXPECT_EQ(bzgPhysDynamics.networkSession(), 0) << "no network table";
    bzDynSyncNetwork network = {};
    network.state = NetworkStateOf;
    bz_DynSync_SetNetwork(&network);
    const struct
    {
        int32_t state, session;
    } rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}};
    for (const auto &row : rows)
    {
        gNetworkState = row.state;
        // The synchronisation reports the state exactly as the lent function returns it.
        EXPECT_EQ(bz_DynSync_NetworkState(), row.state);
        EXPECT_EQ(bzgPhysDynamics.networkSession(), row.session) << "state " << row.state;
    }
    bz_DynSync_SetNetwork(nullptr);
}
