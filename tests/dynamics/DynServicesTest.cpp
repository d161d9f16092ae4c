// The entries the dynamics layer installs in the tables of the scene graph, the materials and
// the physics (as the engine's start-up does), used by those areas' own code.
#include "DynTestSupport.h"

#include "dynamics/DynServices.h"
#include "dynamics/mechanics/DynSync.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/SceneServices.h"

#include <cstddef>
#include <memory>

namespace
{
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
        table = bz_Dyn_CreateHandlerTable(0, &logging);
        const bzDynClassCallbacks callbacks = {
            nullptr,
            [](bzDynSlot *slot) { DynLog().push_back(*slot ? "removed held" : "removed empty"); },
            nullptr, nullptr};
        cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0), &callbacks);
    }
    void TearDown() override
    {
        bz_Dyn_SetMatrixAttribute(nullptr, 0);
        bz_Dyn_DestroyHandlerTable(table);
        DynTest::TearDown();
    }
    bzDynLinkHandlers *table = nullptr;
    bzDynElementClass *cls = nullptr;
};

TEST_F(DynServicesTest, ALumpDestroyedTakesItsLinksAndElementDown)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bound");
    ASSERT_NE(lump, nullptr);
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
    static_assert(offsetof(bzMaterial, boundElement) == 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&material->boundElement, cls), 0);
    ASSERT_NE(bz_Dyn_AddLink(&material->boundElement, table, table, 0, nullptr, nullptr), nullptr);
    bz_ReleaseMaterial(material);
    EXPECT_EQ(TakeDynLog(),
              (std::vector<std::string>{"link destroy", "link destroy", "removed empty"}));
    EXPECT_EQ(bz_DynCtl_Pool(0)->used, 0u);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
}

TEST_F(DynServicesTest, ACarsMassIsSetThroughTheControllerAndItsSubscriberHearsOfIt)
{
    bzLump lump{};
    BZDObject body{};
    body.owner = &lump;
    body.mass = 1000.0f;
    body.principalMoments = {100.0f, 200.0f, 300.0f};
    bz_Body_SetInverses(&body);
    lump.dynamicsObject = &body;
    auto car = std::make_unique<bzDynVehicle>();
    car->object = &lump;
    // The mechanics' layout: mass is attribute 4, the moments 6, both in the body behind the
    // lump's body field.
    const uint32_t bodyField = OffsetOf(offsetof(bzLump, dynamicsObject));
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(bz_DynCtl_AddAttribute(cls, 0x3000004, nullptr, 2, bodyField,
                                         OffsetOf(offsetof(BZDObject, density))),
                  i);
    ASSERT_EQ(bz_DynCtl_AddAttribute(cls, 0x3000004, nullptr, 2, bodyField,
                                     OffsetOf(offsetof(BZDObject, mass))),
              BZ_MECH_ATTRIBUTE_MASS);
    bz_DynCtl_AddSubscriber(cls, 1u << BZ_MECH_ATTRIBUTE_MASS, LogSubscriber);
    ASSERT_EQ(bz_DynCtl_AddElement(&lump.dynamicsElement, cls), 0);
    EXPECT_EQ(bzgPhysDynamics.elementOfLump(&lump), lump.dynamicsElement);
    const float mass = 2500.0f;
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
    bz_Phys_CallLinkHandlers(&body, table);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"link call", "link call"}));
    // Without a matrix attribute the lump reads its own matrix.
    EXPECT_EQ(bz_Lump_GetMatrix(lump), &lump->matrix);
    bzM34 controlled{};
    controlled.row[3].x = 5.0f;
    static_assert(offsetof(bzLump, dynamicsElement) == 0);
    const int32_t index =
        bz_DynCtl_AddBlockAttribute(cls, sizeof(bzM34), OffsetOf(offsetof(bzLump, matrix)));
    bz_DynCtl_AddSubscriber(cls, 1u << index, LogSubscriber);
    bz_Dyn_SetMatrixAttribute(cls, index);
    ASSERT_EQ(bz_DynCtl_SetAttributeChecked(&lump->dynamicsElement, index, &controlled), 0);
    TakeDynLog();
    const bzM34 *m = bz_Lump_GetMatrix(lump);
    EXPECT_EQ(m, &lump->matrix);
    EXPECT_EQ(m->row[3].x, 5.0f);
    // The pending change was announced first.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    bz_Lump_Destroy(lump);
}
} // namespace

namespace
{
int32_t gNetworkState;
int32_t NetworkStateOf()
{
    return gNetworkState;
}
} // namespace

// The physics asks whether a network session runs; the dynamics answer from the network state
// the synchronisation sees through the table the program lends it: 3 is a session.
TEST_F(DynServicesTest, TheNetworkSessionAnswerIsTheSynchronisationsNetworkState)
{
    ASSERT_NE(bzgPhysDynamics.networkSession, nullptr);
    bz_DynSync_SetNetwork(nullptr);
    EXPECT_EQ(bzgPhysDynamics.networkSession(), 0) << "no network table";
    bzDynSyncNetwork network = {};
    network.state = NetworkStateOf;
    bz_DynSync_SetNetwork(&network);
    const struct
    {
        int32_t state, session;
    } rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}};
    for (const auto &row : rows)
    {
        gNetworkState = row.state;
        EXPECT_EQ(bz_DynSync_NetworkState(), row.state);
        EXPECT_EQ(bzgPhysDynamics.networkSession(), row.session) << "state " << row.state;
    }
    bz_DynSync_SetNetwork(nullptr);
}
