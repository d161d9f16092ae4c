// Ten boxes and a car on real ground under the medium's gravity, stepped by the mechanics frame:
// every change of a body's dynamics matrix or velocities is announced to the subscribers, the
// car's reset and mass change go through the controller, and the frame takes no memory; the
// scene recorded and played back both ways.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "ConsoleCapture.h"
#include "CountingNew.h"
#include "PhysStepWorld.h"
#include "core/Memory.h"
#include "dynamics/objects/BodySetup.h"
#include "dynamics/controller/DynRecord.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/DynVolume.h"
#include "collision/DynamicsLink.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/objects/Medium.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"
#include "physics/vehicles/CarTestSupport.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <cmath>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace
{
// The announced attributes of each body's slot (fixed room: the subscriber takes no memory).
struct Heard
{
    bzDynSlot *slot;
    uint32_t mask;
};
Heard gHeard[16];
int gHeardCount;

uint32_t &Announced(bzDynSlot *slot)
{
    for (int i = 0; i < gHeardCount; ++i)
        if (gHeard[i].slot == slot)
            return gHeard[i].mask;
    static uint32_t stray;
    return stray;
}

void ClearHeard()
{
    for (int i = 0; i < gHeardCount; ++i)
        gHeard[i].mask = 0;
}
bzDynVehicle *gCar = nullptr;
bzLump *gReporter = nullptr;
int gGroundPairs;
float gLowestPoint;

// Counts the reporting box's contact pairs with the ground and their lowest mean point.
void Report(int32_t count, bzMechContactPair *pairs)
{
    for (int32_t i = 0; i < count; ++i)
        if (pairs[i].side[0].lump == gReporter && !pairs[i].side[1].lump)
        {
            ++gGroundPairs;
            gLowestPoint = std::min(gLowestPoint, pairs[i].side[0].sum.y);
        }
}

void Announce(bzDynSlot *slot, bzDynSubscriber *, uint32_t updated, uint32_t, bzDynDependency *)
{
    Announced(slot) |= updated;
}

// The car's own step; the bodies' weights come from the medium.
void PrePhysics()
{
    if (gCar)
        bz_DynVehicle_Update(gCar);
}

struct Snapshot
{
    bzM34 matrix;
    bzV3 v, w;
};

class MechSceneTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        physworld::StartScenario(10.0f,
                                 []
                                 {
                                     bz_Phys_InstallServices();
                                     bz_PhysWorld_SetLevel(0.0f, 0);
                                 });
        bz_PhysMem_Release();
        // The world's gravity is the medium's: 10 downwards.
        bz_Dyn_InstallServices();
        gravity_ = bz_Medium_GetGravity();
        bz_Medium_SetGravity(10.0f);
        cartest::AddGround(faces_, 0.0f, 4000.0f);
        list_.capacity = list_.count = static_cast<int32_t>(faces_.size());
        list_.entries = faces_.data();
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
        bz_Mech_SetTime(1000);
        gHeardCount = 0;
        gCar = nullptr;
    }
    void TearDown() override
    {
        bz_Mech_SetHooks(nullptr);
        if (gCar)
        {
            // The car's generated form is the test's to free, after its body.
            bzForm *form = bz_Mech_Body(gCar->object) ? bz_Mech_Body(gCar->object)->form : nullptr;
            bz_DynVehicle_Destroy(gCar);
            if (form)
                forms_.push_back(form);
        }
        gCar = nullptr;
        bz_Medium_SetGravity(gravity_);
        MechTest::TearDown();
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
        bz_Phys_InstallServices();
        bz_Dyn_InstallServices();
    }
    // The cache of the body over the ground's faces.
    void OnGround(bzLump *l)
    {
        bzCollisionCache *cache = bz_DynCollision_CreateCache(l);
        ASSERT_NE(cache, nullptr);
        cache->faces.gatherList = &list_;
        cache->faces.valid = 1;
        bz_M34_SetIdentity(&cache->faces.gatherMatrix);
        bz_M34_SetIdentity(&cache->faces.gatherInverse);
        cache->faces.gatherBox = {V(-1e4f, -1e4f, -1e4f), V(1e4f, 1e4f, 1e4f)};
        bz_Mech_Body(l)->inertiaScale = 1.0f;
    }
    // The car, 10 m along z on the ground, loaded with the default handling (gCar).
    bzLump *LoadCar()
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        l->matrix.row[3] = V(0, 0.5f, 10.0f);
        gCar = bz_DynVehicle_Load(l, nullptr, nullptr);
        return l;
    }
    void Frame()
    {
        counter_.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
    }
    // A small box just above the ground, under the medium's weight, that lands within a frame or
    // two; null when it cannot be made.
    bzLump *LandingBox()
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        const bzV3 at = V(0.0f, 0.3f, 0.0f);
        if (bz_Dyn_CreateObjectInWorld(l, 0, 1.0f, 0.5f,
                                       BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)),
                                       &at, BZ_MECH_SIMULATED | BZ_MECH_STEPPED) != l ||
            bz_Mech_SetMedium(l, BZ_MEDIUM_WEIGHT, 0) != 0)
            return nullptr;
        OnGround(l);
        return l;
    }
    static Snapshot Take(bzLump *l)
    {
        const BZDObject *b = bz_Mech_Body(l);
        return {b->startTransform, b->linearVelocity, b->angularVelocity};
    }
    std::vector<bzDynFaceHit> faces_;
    bzDynFaceList list_{};
    VirtualCounter counter_;
    float gravity_ = 0.0f;
};

TEST_F(MechSceneTest, EveryChangeOfABodyIsAnnouncedAndTheFrameTakesNoMemory)
{
    std::vector<bzLump *> bodies;
    for (int i = 0; i < 10; ++i)
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        const bzV3 at = V(1.5f * float(i % 5), 0.6f + 1.2f * float(i / 5), 0.0f);
        ASSERT_EQ(bz_Dyn_CreateObjectInWorld(
                      l, 0, 1.0f, 0.5f, BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)),
                      &at,
                      BZ_MECH_SIMULATED | BZ_MECH_STEPPED |
                          (i == 0 ? uint32_t(BZ_MECH_CONTACT_REPORTS) : 0u)),
                  l);
        ASSERT_EQ(bz_Mech_SetMedium(l, BZ_MEDIUM_WEIGHT, 0), 0);
        OnGround(l);
        bodies.push_back(l);
    }
    bzLump *carLump = LoadCar();
    ASSERT_NE(gCar, nullptr);
    ASSERT_TRUE(bz_Mech_IsElement(carLump)) << "the car's body is a mechanics element";
    EXPECT_EQ(bz_Mech_GetWorld(carLump), bz_Mech_DefaultWorld());
    OnGround(carLump);
    bodies.push_back(carLump);

    for (bzLump *l : bodies)
        gHeard[gHeardCount++] = {reinterpret_cast<bzDynSlot *>(&l->dynamicsElement), 0};
    bzDynSubscriber *subscriber =
        bz_DynCtl_AddSubscriber(bz_Mech_Class(), BZ_MECH_STEP_MASK, Announce);
    ASSERT_NE(subscriber, nullptr);
    bzMechHooks hooks{};
    hooks.prePhysics = PrePhysics;
    hooks.contactReport = Report;
    gReporter = bodies[0];
    gGroundPairs = 0;
    gLowestPoint = 1e9f;
    bz_Mech_SetHooks(&hooks);

    std::map<bzLump *, Snapshot> before;
    for (bzLump *l : bodies)
        before[l] = Take(l);
    int moved = 0;
    long newCalls = 0;
    int64_t blocks = 0, bytes = 0;
    for (int frame = 0; frame < 100; ++frame)
    {
        ClearHeard();
        bzMemStats memBefore{}, memAfter{};
        bz_Mem_GetStats(&memBefore);
        const long newBefore = gNewCalls.load();
        Frame();
        bz_Mem_GetStats(&memAfter);
        // The contact pools fill in the first frames; after that nothing is taken.
        if (frame >= 10)
        {
            newCalls += gNewCalls.load() - newBefore;
            blocks += int64_t(memAfter.blockCount) - int64_t(memBefore.blockCount);
            bytes += int64_t(memAfter.bytesInUse) - int64_t(memBefore.bytesInUse);
        }
        for (bzLump *l : bodies)
        {
            const Snapshot now = Take(l);
            const Snapshot &was = before[l];
            const uint32_t said = Announced(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement));
            if (std::memcmp(&now.matrix, &was.matrix, sizeof now.matrix) != 0)
            {
                ++moved;
                EXPECT_TRUE(said & (1u << BZ_MECH_DYNAMICS_MATRIX)) << "frame " << frame;
            }
            const bool velocity = std::memcmp(&now.v, &was.v, sizeof now.v) != 0;
            const bool omega = std::memcmp(&now.w, &was.w, sizeof now.w) != 0;
            EXPECT_TRUE(!velocity || (said & (1u << BZ_MECH_VELOCITY))) << "frame " << frame;
            EXPECT_TRUE(!omega || (said & (1u << BZ_MECH_OMEGA))) << "frame " << frame;
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k)
                    ASSERT_TRUE(std::isfinite(now.matrix.row[r].v[k]));
            before[l] = now;
        }
    }
    EXPECT_EQ(newCalls, 0);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(bytes, 0);
    EXPECT_GT(moved, 100) << "the bodies fell and settled";
    // The box that reports its contacts met the ground, at the ground.
    EXPECT_GT(gGroundPairs, 0);
    EXPECT_NEAR(gLowestPoint, 0.0f, 0.1f);
    // The boxes fell and rest on the ground, not in it: the lower row at about 0.25 m, the upper
    // row lower than it started.
    for (int i = 0; i < 10; ++i)
    {
        const float y = bz_Mech_Body(bodies[size_t(i)])->startTransform.row[3].y;
        EXPECT_GT(y, 0.2f) << i;
        EXPECT_LT(y, i < 5 ? 0.3f : 1.7f) << i;
    }

    // A reset and a mass change of the car, between frames, reach the subscribers.
    bzDynSlot *carSlot = reinterpret_cast<bzDynSlot *>(&carLump->dynamicsElement);
    bz_Mech_Body(carLump)->linearVelocity = V(1, 0, 0);
    ClearHeard();
    bz_DynVehicle_Reset(gCar);
    bzV3 v;
    ASSERT_EQ(bz_DynCtl_GetAttribute(carSlot, BZ_MECH_VELOCITY, &v), 0); // a reader's update
    EXPECT_TRUE(Announced(carSlot) & (1u << BZ_MECH_VELOCITY));
    EXPECT_FLOAT_EQ(bz_Mech_Body(carLump)->linearVelocity.x, 0.0f);
    bzDynSubscriber *massWatch =
        bz_DynCtl_AddSubscriber(bz_Mech_Class(), 1u << BZ_MECH_MASS, Announce);
    ClearHeard();
    bz_DynVehicle_SetMass(gCar, 1500.0f);
    float mass = 0.0f;
    ASSERT_EQ(bz_DynCtl_GetAttribute(carSlot, BZ_MECH_MASS, &mass), 0);
    EXPECT_TRUE(Announced(carSlot) & (1u << BZ_MECH_MASS));
    EXPECT_FLOAT_EQ(bz_Mech_Body(carLump)->mass, 1500.0f);
    bz_DynCtl_RemoveSubscriber(massWatch);
    bz_DynCtl_RemoveSubscriber(subscriber);
    // The car leaves its world through the mechanics, once.
    EXPECT_EQ(bz_DynVehicle_Detach(gCar), 0);
    EXPECT_EQ(bz_Mech_GetWorld(carLump), nullptr);
    EXPECT_EQ(bz_DynVehicle_Detach(gCar), BZ_MECH_NOT_IN_WORLD);
}
} // namespace

namespace
{
constexpr int kBodies = 11; // ten boxes and the car
using Poses = std::array<bzM34, kBodies>;

// A pose as its recorded 16-byte event gives it back.
bzM34 Recorded(const bzM34 &m)
{
    uint8_t event[16];
    bz_Mech_PackMatrix(&m, event);
    bzM34 out{};
    bz_Mech_UnpackMatrix(event, &out);
    return out;
}

bool SameBits(const bzM34 &a, const bzM34 &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The heap and the engine allocator across a span of frames.
struct MemoryWatch
{
    long newCalls = 0;
    int64_t blocks = 0;
    bzMemStats before{};
    long newBefore = 0;
    void Begin()
    {
        bz_Mem_GetStats(&before);
        newBefore = gNewCalls.load();
    }
    void End()
    {
        bzMemStats after{};
        bz_Mem_GetStats(&after);
        newCalls += gNewCalls.load() - newBefore;
        blocks += int64_t(after.blockCount) - int64_t(before.blockCount);
    }
};
} // namespace

// The collision parameters' pass-through to the physics' indexed scale sum, asked from the
// mechanics' contact filter while a box comes to rest on the ground: a sum under a limit asks
// nothing, one over a tiny limit asks the step to scale its solve; outside a step it answers 0.
struct ScaleFromFilter
{
    static inline int calls = 0;
    static inline int32_t underHuge = -1, overTiny = -1;
    static int32_t Filter(bzPhysRow *, int32_t count)
    {
        if (count < 1 || calls++ > 0)
            return 0;
        const int32_t first = 0;
        underHuge = bz_DynCollision_SumIndexedScale(1e30f, &first, 1);
        overTiny = bz_DynCollision_SumIndexedScale(1e-9f, &first, 1);
        return 0;
    }
};

// The console's Gravity sets the world's one gravity: a box falling freely speeds up at the new
// 5 m/s^2 (not the 10 it started under), the console and the cars' readers see 5, and a later
// setting of the world's gravity (as the level's start makes) reaches every reader again.
TEST_F(MechSceneTest, TheConsolesGravityIsTheGravityABodyFallsUnder)
{
    ResetConsole();
    const bzConsolePrintHook hook = bz_Console_GetState()->printHook;
    bz_Console_SetPrintHook(CaptureConsolePrint);
    EXPECT_EQ(RunConsoleLine("Gravity 5"), "Gravity 5.0");
    bzLump *l = Lump();
    bz_M34_SetIdentity(&l->matrix);
    const bzV3 at = V(0.0f, 50.0f, 0.0f);
    ASSERT_EQ(bz_Dyn_CreateObjectInWorld(l, 0, 1.0f, 0.5f,
                                         BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)),
                                         &at, BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
              l);
    ASSERT_EQ(bz_Mech_SetMedium(l, BZ_MEDIUM_WEIGHT, 0), 0);
    for (int frame = 0; frame < 2; ++frame)
        Frame();
    const float before = bz_Mech_Body(l)->linearVelocity.y;
    for (int frame = 0; frame < 10; ++frame)
        Frame();
    // Ten 40 ms frames: 5 x 0.4 = 2 m/s faster downwards.
    EXPECT_NEAR(bz_Mech_Body(l)->linearVelocity.y - before, -2.0f, 0.05f);
    bzV3 g;
    bz_Phys_WorldGravity(nullptr, &g);
    EXPECT_EQ(g.y, -5.0f);
    bz_Medium_SetGravity(10.0f);
    bz_Phys_WorldGravity(nullptr, &g);
    EXPECT_EQ(g.y, -10.0f);
    EXPECT_EQ(RunConsoleLine("Gravity"), "Gravity 10.0");
    bz_Console_SetPrintHook(hook);
}

// A body whose medium forces go on to its children (mode 1) asleep with an awake child under
// it: the medium does nothing for the sleeping body nor for the child below it, and the step
// leaves the child where it hangs; woken, both get their weight and the tree falls.
TEST_F(MechSceneTest, NoMediumForcesGoBelowASleepingBody)
{
    const bzV3 at = V(0.0f, 50.0f, 0.0f);
    bzLump *top = Lump();
    bz_M34_SetIdentity(&top->matrix);
    ASSERT_EQ(bz_Dyn_CreateObjectInWorld(top, 0, 1.0f, 0.5f,
                                         BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)),
                                         &at, BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
              top);
    bzLump *child = Lump();
    ASSERT_EQ(bz_Dyn_CreateObjectForLump(
                  child, 0, 1.0f, 0.5f, BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f))),
              child);
    MoveTo(child, at);
    ASSERT_EQ(bz_Mech_AttachChild(top, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_SetMedium(top, BZ_MEDIUM_WEIGHT, 1), 0);
    bz_Mech_Body(top)->asleep = 1;
    bz_Mech_Body(child)->asleep = 0;
    const float hangs = WhereIs(child).y;
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    EXPECT_EQ(bz_Mech_Body(top)->specialContacts[0], nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->specialContacts[0], nullptr);
    EXPECT_EQ(WhereIs(child).y, hangs) << "the child moved while the body above it slept";
    ASSERT_EQ(bz_Mech_Wake(top), 0);
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    for (bzLump *l : {top, child})
    {
        const bzPhysContactLink *weight = bz_Mech_Body(l)->specialContacts[0];
        ASSERT_NE(weight, nullptr);
        EXPECT_EQ(weight->record->vector.y, -10.0f);
    }
    EXPECT_LT(WhereIs(top).y, at.y);
    EXPECT_LT(WhereIs(child).y, hangs);
}

// A contact point's substance on a body's side is that of the body's shape in contact when the
// shape carries one, else the body's own: a box of substance 3 whose shape is of substance 9
// lands on the ground, and the impacts heard are substance 9's.
TEST_F(MechSceneTest, AContactsSubstanceIsItsShapesWhenTheShapeCarriesOne)
{
    bzLump *box = LandingBox();
    ASSERT_NE(box, nullptr);
    BZDObject *body = bz_Mech_Body(box);
    body->substance = 3;
    body->form->firstShape->userWord = 9;
    ASSERT_EQ(bz_Mech_SetFlags(box, bz_Mech_GetFlags(box) | BZ_MECH_CONTACT_REPORTS), 0);
    static int heard[2];
    heard[0] = heard[1] = 0;
    bz_Mech_SetSubstanceImpact(3, [](const bzMechContactPair *, int32_t) { ++heard[0]; });
    bz_Mech_SetSubstanceImpact(9, [](const bzMechContactPair *, int32_t) { ++heard[1]; });
    for (int frame = 0; frame < 25 && heard[1] == 0; ++frame)
        Frame();
    bz_Mech_ClearImpacts();
    EXPECT_GT(heard[1], 0) << "the shape's substance";
    EXPECT_EQ(heard[0], 0) << "the body's substance";
}

TEST_F(MechSceneTest, TheIndexedScaleSumIsReachedFromTheStepsContactFilter)
{
    ASSERT_NE(LandingBox(), nullptr);
    const int32_t first = 0;
    EXPECT_EQ(bz_DynCollision_SumIndexedScale(1e-9f, &first, 1), 0);
    ScaleFromFilter::calls = 0;
    ScaleFromFilter::underHuge = ScaleFromFilter::overTiny = -1;
    bzMechHooks hooks{};
    hooks.contactFilter = ScaleFromFilter::Filter;
    bz_Mech_SetHooks(&hooks);
    for (int frame = 0; frame < 25 && ScaleFromFilter::calls == 0; ++frame)
        Frame();
    bz_Mech_SetHooks(nullptr);
    ASSERT_GE(ScaleFromFilter::calls, 1) << "the box never touched the ground";
    EXPECT_EQ(ScaleFromFilter::underHuge, 0);
    EXPECT_EQ(ScaleFromFilter::overTiny, 1);
    EXPECT_EQ(bz_DynCollision_SumIndexedScale(1e-9f, &first, 1), 0);
}

// Inside a running step (the mechanics' contact filter, while a box lands on the ground): a
// pooled lump woken with the step switch off has its children woken through the step variant,
// and then the lump's body joins the running step once, prepared for it, while its children's
// bodies are not added on their own; the switch is as it was afterwards.
struct InStepWake
{
    static inline bzLump *top = nullptr;
    static inline int calls = 0;
    static inline int32_t stepping = -1, inFrame = -1, switchAfter = -1, topResult = -1;
    static inline float topScale = 0.0f;
    static inline BZDObject *childRing[2] = {};
    static inline bool childBodies = false;
    static int32_t Filter(bzPhysRow *, int32_t count)
    {
        if (count < 1 || calls++ > 0 || !top)
            return 0;
        stepping = bz_DynCollision_InPhysicsStep();
        inFrame = bz_Mech_InFrame();
        bz_Mech_SetAddToRunningStep(0);
        topResult = bz_DynObject_Activate(top, nullptr);
        bz_Mech_SetAddToRunningStep(1);
        BZDObject *body = bz_Mech_Body(top);
        if (!body)
            return 0;
        body->contactSpeedScale = 0.25f; // the step's preparation makes it 1 again
        bz_DynObject_ActivateChildrenInStep(top);
        switchAfter = bz_Mech_GetAddToRunningStep();
        topScale = body->contactSpeedScale;
        bzLump *a = top->firstChild, *b = a ? a->next : nullptr;
        childBodies = a && b && bz_Mech_Body(a) && bz_Mech_Body(b);
        if (childBodies)
        {
            childRing[0] = bz_Mech_Body(a)->ring;
            childRing[1] = bz_Mech_Body(b)->ring;
        }
        return 0;
    }
};

TEST_F(MechSceneTest, ChildrenWokenInARunningStepJoinItWithTheirLumpsBodyOnce)
{
    ASSERT_EQ(bz_DynObject_Init(), 0);
    ASSERT_NE(LandingBox(), nullptr);
    bzLump *t = BodyLump();
    bz_Mech_Body(t)->mass = 2.0f;
    const int32_t pool = bz_DynPool_Create(t, 3, 0, 0, 0);
    ASSERT_GE(pool, 1);
    bzLump *top = bz_Lump_Create(0, "top");
    bzLump *a = bz_Lump_Create(0, "a");
    bzLump *b = bz_Lump_Create(0, "b");
    bz_Lump_Attach(top, a);
    bz_Lump_Attach(top, b);
    top->matrix.row[3] = V(20, 5, 0);
    const uint32_t slot = bz_DynPool_BindObject(t, top, 0, 0, static_cast<uint32_t>(pool), nullptr,
                                                0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(slot, 0u);
    InStepWake::top = top;
    InStepWake::calls = 0;
    InStepWake::childBodies = false;
    bz_Mech_SetAddToRunningStep(1);
    bzMechHooks hooks{};
    hooks.contactFilter = InStepWake::Filter;
    bz_Mech_SetHooks(&hooks);
    for (int frame = 0; frame < 25 && InStepWake::calls == 0; ++frame)
        Frame();
    bz_Mech_SetHooks(nullptr);
    InStepWake::top = nullptr;
    ASSERT_GE(InStepWake::calls, 1) << "the box never touched the ground";
    EXPECT_EQ(InStepWake::stepping, 1);
    EXPECT_EQ(InStepWake::inFrame, 1);
    EXPECT_EQ(InStepWake::topResult, 3);
    EXPECT_EQ(InStepWake::switchAfter, 1);
    EXPECT_EQ(InStepWake::topScale, 1.0f) << "the lump's body was not added to the running step";
    ASSERT_TRUE(InStepWake::childBodies);
    EXPECT_EQ(InStepWake::childRing[0], nullptr) << "a child's body joined the step on its own";
    EXPECT_EQ(InStepWake::childRing[1], nullptr) << "a child's body joined the step on its own";
    bz_DynPool_UnbindSlot(slot);
    bz_Lump_DestroyTree(top);
    bz_DynObject_Shutdown();
}

TEST_F(MechSceneTest, ARecordedSceneIsPlayedBackBothWaysPoseForPose)
{
    // The packing range holds the car's run (some 300 m); a translation comes back within
    // R / 2^21 of the simulated one.
    constexpr float kRange = 400.0f;
    bz_Mech_SetPackRange(kRange);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(3, BZ_REPLAY_DEFAULT_CHUNK, 5000000), BZ_REPLAY_OK);
    bz_Replay_RecordOn();

    std::vector<bzLump *> bodies;
    for (int i = 0; i < 10; ++i)
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        // Five in a row from 1 m to 3 m, five in a pile from 1 m up.
        const bzV3 at = i < 5 ? V(1.5f * float(i), 1.0f + 0.5f * float(i), 0.0f)
                              : V(10.0f, 1.0f + 0.6f * float(i - 5), 0.0f);
        ASSERT_EQ(bz_Dyn_CreateObjectInWorld(
                      l, 0, 50.0f, 0.5f, BoxForm(V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)),
                      &at, BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  l);
        ASSERT_EQ(bz_Mech_SetMedium(l, BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG, 0), 0);
        OnGround(l);
        bodies.push_back(l);
    }
    bzLump *carLump = LoadCar();
    ASSERT_NE(gCar, nullptr);
    EXPECT_EQ(bz_DynVolume_IsInTree(carLump, bz_Medium_Tree()), 1) << "the car's medium";
    OnGround(carLump);
    bodies.push_back(carLump);
    gCar->throttle = 1.0f;
    bzMechHooks hooks{};
    hooks.prePhysics = PrePhysics;
    bz_Mech_SetHooks(&hooks);
    for (bzLump *l : bodies)
        ASSERT_EQ(bz_DynCtl_StartRecording(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement)), 0);
    const float carStart = bz_Mech_Body(carLump)->startTransform.row[3].z;

    // Ten seconds of display frames at 60 a second; the pose each boundary records.
    constexpr int kFrames = 600;
    std::vector<Poses> recorded;
    recorded.reserve(kFrames + 1);
    Poses poses{};
    for (int i = 0; i < kBodies; ++i)
        poses[size_t(i)] = Recorded(bz_Mech_Body(bodies[size_t(i)])->startTransform);
    recorded.push_back(poses); // the snapshots, before the first boundary
    Poses simulated{};
    MemoryWatch recording;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        if (frame >= 30)
            recording.Begin();
        counter_.AdvanceMs(frame % 3 == 2 ? 16 : 17);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
        bz_Replay_Frame();
        if (frame >= 30)
            recording.End();
        for (int i = 0; i < kBodies; ++i)
        {
            simulated[size_t(i)] = bz_Mech_Body(bodies[size_t(i)])->startTransform;
            poses[size_t(i)] = Recorded(simulated[size_t(i)]);
        }
        recorded.push_back(poses);
    }
    EXPECT_EQ(recording.newCalls, 0);
    EXPECT_EQ(recording.blocks, 0);
    // The boxes came to rest asleep, on the ground or on another box of the pile; the car drove
    // off forwards.
    for (int i = 0; i < 10; ++i)
    {
        const BZDObject *b = bz_Mech_Body(bodies[size_t(i)]);
        const float level = (b->startTransform.row[3].y - 0.25f) / 0.5f;
        EXPECT_NEAR(level, std::round(level), 0.1f) << i;
        EXPECT_GE(level, i < 5 ? -0.1f : -0.1f) << i;
        EXPECT_LT(level, i < 5 ? 0.1f : 5.0f) << i;
        EXPECT_TRUE(b->asleep) << i;
    }
    EXPECT_GT(bz_Mech_Body(carLump)->startTransform.row[3].z - carStart, 5.0f);

    // Back frame by frame to the oldest end, then forwards to the newest: at every boundary
    // each body holds its recorded pose, bit for bit, and no step runs.
    const uint32_t steps = bz_Mech_StepsRun();
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    int at = kFrames;
    int mismatches = 0;
    auto Check = [&](int index)
    {
        for (int i = 0; i < kBodies; ++i)
            if (!SameBits(bz_Mech_Body(bodies[size_t(i)])->startTransform,
                          recorded[size_t(index)][size_t(i)]))
                ++mismatches;
    };
    MemoryWatch playing;
    // The first step back reaches the newest boundary, where the bodies still hold the
    // simulated poses.
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    while (at > 0)
    {
        playing.Begin();
        const bzReplayStatus s = bz_Replay_StepBack();
        bz_Mech_Frame();
        playing.End();
        if (s != BZ_REPLAY_OK)
            break;
        Check(--at);
    }
    EXPECT_LE(at, 1) << "the whole recording is in the ring";
    const int oldest = at;
    while (at < kFrames)
    {
        playing.Begin();
        const bzReplayStatus s = bz_Replay_StepFrame();
        bz_Mech_Frame();
        playing.End();
        ASSERT_EQ(s, BZ_REPLAY_OK) << at;
        Check(++at);
    }
    EXPECT_EQ(mismatches, 0) << "from " << oldest;
    EXPECT_EQ(bz_Mech_StepsRun(), steps);
    EXPECT_EQ(playing.newCalls, 0);
    EXPECT_EQ(playing.blocks, 0);
    // At the newest end the recorded pose is the simulated one within the packing step (half a
    // code, plus the single-precision rounding of the unpacking at the range's magnitude).
    for (int i = 0; i < kBodies; ++i)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(bz_Mech_Body(bodies[size_t(i)])->startTransform.row[r].v[k],
                            simulated[size_t(i)].row[r].v[k],
                            r == 3 ? kRange / 2097152.0f + 4.0f * kRange * 1.1920929e-07f : 1e-3f)
                    << i;

    // Stopped: recording goes on from the newest end.
    ASSERT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
    bzReplaySession *bzd = bz_Replay_FirstSession();
    while (bzd && std::strcmp(bzd->name, "BZD") != 0)
        bzd = bzd->next;
    ASSERT_NE(bzd, nullptr);
    const uint32_t events = bzd->eventTotal;
    for (int frame = 0; frame < 30; ++frame)
    {
        counter_.AdvanceMs(17);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
        bz_Replay_Frame();
    }
    EXPECT_GT(bz_Mech_StepsRun(), steps);
    EXPECT_GT(bzd->eventTotal, events) << "the car goes on and is recorded";
    EXPECT_GT(bz_Mech_Body(carLump)->startTransform.row[3].z, simulated[10].row[3].z)
        << "on from where it was";

    bz_Replay_Shutdown();
    bz_Mech_SetPackRange(10000.0f);
}
