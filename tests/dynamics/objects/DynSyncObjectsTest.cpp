// Synchronised objects: ids, the three-slot history and its restore, received base and
// difference messages as the network layer would hand them over, the minimal form, and
// damaged messages.
#include "MechTestSupport.h"

#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "dynamics/objects/DynCore.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/MechFrame.h"
#include "maths/Matrix.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
const int kSender = 1;

class DynSyncObjectsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        bz_DynSync_Reset();
        // The start makes the pool that received messages are kept in; the types register
        // through a table that takes them, which goes again, as no session runs here.
        bz_DynSync_SetNetwork(TypeTakingSyncNetwork());
        ASSERT_EQ(bz_DynSync_Init(), 0);
        bz_DynSync_SetNetwork(nullptr);
    }
    void TearDown() override
    {
        bz_DynSync_Shutdown();
        bz_DynSync_Reset();
        MechTest::TearDown();
    }
    bzLump *Synced(bzV3 at)
    {
        bzLump *l = BodyLump();
        EXPECT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SYNCHRONISED), 0);
        MoveTo(l, at);
        return l;
    }
    // A base message of the body's state: header, flags, records, optional stamp.
    static std::vector<uint8_t> Message(bzLump *l, uint8_t id, int32_t stamp = -1)
    {
        std::vector<uint8_t> m(512, 0);
        uint8_t flags = 0;
        const int32_t n = HierarchyToBuffer(bz_Mech_Body(l), m.data() + 5, 400, &flags);
        EXPECT_GT(n, 0);
        int32_t size = 5 + n;
        if (stamp >= 0)
        {
            flags |= BZ_DYNSYNC_EXTRA;
            std::memcpy(m.data() + size, &stamp, 4);
            size += 4;
        }
        m[2] = static_cast<uint8_t>(size);
        m[3] = id;
        m[4] = flags;
        m.resize(static_cast<size_t>(size));
        return m;
    }
};

TEST_F(DynSyncObjectsTest, IdsFindTheirObjects)
{
    bzLump *a = Synced(V(0, 0, 0)), *b = Synced(V(5, 0, 0));
    bzLump *plain = Lump();
    uint16_t id = 0;
    EXPECT_EQ(bz_DynSync_SetId(plain, nullptr, 3), 160);
    EXPECT_EQ(bz_DynSync_SetId(nullptr, nullptr, 3), 160);
    EXPECT_EQ(bz_DynSync_GetId(plain, &id), 160);
    EXPECT_EQ(bz_DynSync_GetId(nullptr, &id), 160);
    id = 99;
    EXPECT_EQ(bz_DynSync_GetId(a, &id), 0); // a body never given an id has 0
    EXPECT_EQ(id, 0);
    EXPECT_EQ(bz_DynSync_SetId(a, nullptr, 7), 0);
    EXPECT_EQ(bz_DynSync_SetId(b, nullptr, 300), 0);
    EXPECT_EQ(bz_DynSync_GetId(a, &id), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(bz_DynSync_FindById(7), a);
    EXPECT_EQ(bz_DynSync_FindById(300), b);
    EXPECT_EQ(bz_DynSync_FindById(8), nullptr);
    // A body kept only for the history has no id: 0 finds nothing, so no message reaches it.
    bzLump *kept = Synced(V(9, 0, 0));
    bz_DynSync_StoreStep(40);
    EXPECT_EQ(bz_DynSync_FindById(0), nullptr);
    EXPECT_EQ(bz_DynSync_GetId(kept, &id), 0);
    EXPECT_EQ(id, 0);
    // A body that goes takes its record with it.
    bz_Mech_DestroyElement(a, 1);
    EXPECT_EQ(bz_DynSync_FindById(7), nullptr);
    EXPECT_EQ(bz_DynSync_GetId(a, &id), 160);
}

// Three steps are kept: each restores its positions and velocities; a fourth store drops the
// oldest; a transform set from outside is packed into the slots again.
TEST_F(DynSyncObjectsTest, HistoryKeepsThreeStepsAndRestoresThem)
{
    bzLump *a = Synced(V(1, 2, 3));
    bzLump *loose = BodyLump(); // not synchronised: untouched
    ASSERT_EQ(bz_Mech_AddToWorld(loose, nullptr, nullptr, nullptr, 0), 0);
    MoveTo(loose, V(9, 9, 9));
    bz_Mech_Body(a)->linearVelocity = V(4, 0, 0);
    bz_DynSync_StoreStep(10);
    MoveTo(a, V(-5, 0.5f, 7));
    bz_Mech_Body(a)->linearVelocity = V(0, -3, 0);
    bz_DynSync_StoreStep(11);
    MoveTo(a, V(100, 100, 100));
    MoveTo(loose, V(8, 8, 8));
    EXPECT_EQ(bz_DynSync_RestoreStep(99), 0);
    ASSERT_EQ(bz_DynSync_RestoreStep(10), 1);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).y, 2.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).z, 3.0f, 2e-3f);
    EXPECT_NEAR(bz_Mech_Body(a)->linearVelocity.x, 4.0f, 0.01f);
    EXPECT_EQ(WhereIs(loose).x, 8.0f);
    ASSERT_EQ(bz_DynSync_RestoreStep(11), 1);
    EXPECT_NEAR(WhereIs(a).x, -5.0f, 2e-3f);
    EXPECT_NEAR(bz_Mech_Body(a)->linearVelocity.y, -3.0f, 0.01f);
    bz_DynSync_StoreStep(12);
    bz_DynSync_StoreStep(13);
    EXPECT_EQ(bz_DynSync_RestoreStep(10), 0); // its slot now holds 13
    EXPECT_EQ(bz_DynSync_RestoreStep(11), 1);

    // Moved from outside (the game writes the lump's matrix and hands it over), every slot
    // holds the new placement.
    a->matrix = *bz_M34_Identity();
    a->matrix.row[3] = V(20, 0, 0);
    ASSERT_EQ(bz_Dyn_SetObjectTransform(a, &a->matrix), 0);
    MoveTo(a, V(0, 0, 0));
    ASSERT_EQ(bz_DynSync_RestoreStep(12), 1);
    EXPECT_NEAR(WhereIs(a).x, 20.0f, 2e-3f);
}

// A catch-up goes back to a kept step and runs the steps again: the restored placement is the
// one the step moves on from (the dynamics matrix), and the kept placement is the step's own,
// not a render matrix drawn a frame behind it.
// A body that leaves the synchronised set is not stored under the later steps: their ids go
// to the bodies stored under them alone, and no restore of them puts it back to an older place.
TEST_F(DynSyncObjectsTest, AStepIdGoesOnlyToTheBodiesStoredUnderIt)
{
    bzLump *a = Synced(V(1, 0, 0));
    bzLump *b = Synced(V(2, 0, 0));
    for (int32_t step = 10; step <= 12; ++step)
    {
        MoveTo(a, V(static_cast<float>(step), 0, 0));
        bz_DynSync_StoreStep(step);
    }
    ASSERT_EQ(bz_Mech_SetFlags(a, bz_Mech_GetFlags(a) & ~BZ_MECH_SYNCHRONISED), 0);
    MoveTo(a, V(50, 0, 0));
    MoveTo(b, V(60, 0, 0));
    bz_DynSync_StoreStep(13);
    MoveTo(a, V(70, 0, 0));
    MoveTo(b, V(80, 0, 0));
    ASSERT_EQ(bz_DynSync_RestoreStep(13), 1);
    EXPECT_NEAR(WhereIs(b).x, 60.0f, 2e-3f);
    EXPECT_EQ(WhereIs(a).x, 70.0f) << "a was not stored under step 13";
    // Its slots keep the steps they were stored for.
    ASSERT_EQ(bz_DynSync_RestoreStep(11), 1);
    EXPECT_NEAR(WhereIs(a).x, 11.0f, 2e-3f);
}

// A hierarchy too large for a history slot (15 nodes of 36 bytes, 540 of 512) is said once on
// the developer text and restored by no step; one that fits again is kept.
std::vector<std::string> gSyncLines;
TEST_F(DynSyncObjectsTest, AHierarchyLargerThanASlotIsSaidAndKeptNowhere)
{
    bzLump *root = Synced(V(0, 0, 0));
    std::vector<bzLump *> children;
    for (int32_t i = 0; i < 14; ++i)
    {
        children.push_back(BodyLump());
        ASSERT_EQ(bz_Mech_AttachChild(root, children.back(), nullptr, nullptr, BZ_MECH_SIMULATED),
                  0);
    }
    gSyncLines.clear();
    const bzDebugTextSink previous =
        bz_Debug_SetTextSink([](const char *line) { gSyncLines.push_back(line); });
    bz_DynSync_StoreStep(10);
    bz_DynSync_StoreStep(11);
    const std::vector<std::string> lines = gSyncLines;
    bz_Debug_SetTextSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("512 bytes"), std::string::npos) << lines[0];
    EXPECT_EQ(bz_DynSync_RestoreStep(10), 0);
    EXPECT_EQ(bz_DynSync_RestoreStep(11), 0);
    // Fourteen nodes, 504 bytes, fit.
    ASSERT_EQ(bz_Mech_DetachChild(children.back()), 0);
    MoveTo(root, V(3, 0, 0));
    bz_DynSync_StoreStep(12);
    MoveTo(root, V(0, 0, 0));
    ASSERT_EQ(bz_DynSync_RestoreStep(12), 1);
    EXPECT_NEAR(WhereIs(root).x, 3.0f, 2e-3f);
}

TEST_F(DynSyncObjectsTest, ARestoredStepIsWhereTheNextStepMovesFrom)
{
    // a is drawn where it is; b is drawn a fifth of a step behind (interpolated, render lag).
    bzLump *a = BodyLump(), *b = BodyLump();
    const uint32_t moving = BZ_MECH_SYNCHRONISED | BZ_MECH_MOVE_LINEAR;
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, moving), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(b, nullptr, nullptr, nullptr, moving | BZ_MECH_INTERPOLATE), 0);
    bzgMech.renderLag = 0.008f;
    MoveTo(a, V(1, 2, 3));
    MoveTo(b, V(0, 5, 0));
    for (bzLump *l : {a, b})
        bz_Mech_Body(l)->linearVelocity = V(4, 0, 0); // 0.16 a step of 40 ms
    const auto Dynamics = [](bzLump *l)
    {
        return static_cast<const bzM34 *>(
                   bz_DynCtl_ReadAddress(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement),
                                         BZ_MECH_DYNAMICS_MATRIX))
            ->row[3];
    };
    bz_DynSync_StoreStep(40);
    bz_Mech_Step(80);
    bz_Mech_Step(120);
    ASSERT_NEAR(Dynamics(a).x, 1.32f, 1e-4f);
    ASSERT_NEAR(Dynamics(b).x, 0.32f, 1e-4f);
    bz_DynSync_StoreStep(120);
    for (bzLump *l : {a, b})
        bz_Mech_Body(l)->linearVelocity = V(0, 0, 0);
    bz_Mech_Step(160);

    ASSERT_EQ(bz_DynSync_RestoreStep(40), 1);
    EXPECT_NEAR(Dynamics(a).x, 1.0f, 2e-3f);
    EXPECT_NEAR(Dynamics(a).y, 2.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 2e-3f) << "the render matrix follows";
    bz_Mech_Step(80); // run again from the restored step
    EXPECT_NEAR(Dynamics(a).x, 1.16f, 2e-3f);
    EXPECT_NEAR(Dynamics(a).z, 3.0f, 2e-3f);
    EXPECT_NEAR(Dynamics(b).x, 0.16f, 2e-3f);

    ASSERT_EQ(bz_DynSync_RestoreStep(120), 1);
    EXPECT_NEAR(Dynamics(a).x, 1.32f, 2e-3f);
    EXPECT_NEAR(Dynamics(b).x, 0.32f, 2e-3f) << "the step's placement, not the drawn one";
    EXPECT_NEAR(Dynamics(b).y, 5.0f, 2e-3f);
}

// A base message is filed under the receive step and applied by ApplyReceived; no sender, an
// unknown id, a refusing accept hook or a lying length byte change nothing.
TEST_F(DynSyncObjectsTest, BaseMessagesAreFiledAndApplied)
{
    bzLump *a = Synced(V(3, 4, 5));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 9), 0);
    bz_Mech_Body(a)->linearVelocity = V(0, 0, 12);
    const std::vector<uint8_t> m = Message(a, 9, 1234);
    MoveTo(a, V(0, 0, 0));
    bz_Mech_Body(a)->linearVelocity = V(0, 0, 0);

    bz_DynSync_OnDynBase(nullptr, m.data(), static_cast<int32_t>(m.size()));
    std::vector<uint8_t> other = m;
    other[3] = 10;
    bz_DynSync_OnDynBase(&kSender, other.data(), static_cast<int32_t>(other.size()));
    std::vector<uint8_t> lying = m;
    lying[2] = static_cast<uint8_t>(m.size() + 1);
    bz_DynSync_OnDynBase(&kSender, lying.data(), static_cast<int32_t>(lying.size()));
    lying[2] = 20; // shorter than its records
    bz_DynSync_OnDynBase(&kSender, lying.data(), static_cast<int32_t>(lying.size()));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0);
    EXPECT_EQ(WhereIs(a).x, 0.0f);

    EXPECT_EQ(bz_DynSync_SetHooks(1, nullptr, nullptr, nullptr), 68);
    EXPECT_EQ(bz_DynSync_SetHooks(7, nullptr, nullptr, nullptr), 29);
    ASSERT_EQ(bz_DynSync_SetHooks(2, nullptr, nullptr,
                                  [](bzLump *, const uint8_t *, int32_t) { return 0; }),
              0);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0);
    ASSERT_EQ(bz_DynSync_SetHooks(0, nullptr, nullptr, nullptr), 0);

    bz_DynSync_SetReceiveStep(4);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 3.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).z, 5.0f, 2e-3f);
    EXPECT_NEAR(bz_Mech_Body(a)->linearVelocity.z, 12.0f, 0.01f);
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0); // applied once
}

// A state taken under a step marks that step for the catching-up: the earliest of them counts,
// a refused message marks nothing, and asking clears the mark.
TEST_F(DynSyncObjectsTest, AReceivedStateMarksTheEarliestStepForTheCatchingUp)
{
    bzLump *a = Synced(V(3, 4, 5));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 9), 0);
    const std::vector<uint8_t> m = Message(a, 9, 1234);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 0); // nothing received yet
    ASSERT_EQ(bz_DynSync_SetHooks(2, nullptr, nullptr,
                                  [](bzLump *, const uint8_t *, int32_t) { return 0; }),
              0);
    bz_DynSync_SetReceiveStep(840);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 0) << "refused";
    ASSERT_EQ(bz_DynSync_SetHooks(0, nullptr, nullptr, nullptr), 0);
    for (const int32_t step : {920, 880, 960})
    {
        bz_DynSync_SetReceiveStep(step);
        bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    }
    // From the step of 880 ms to the next step at 1000 ms: three whole steps of 40 ms.
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 3);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(1000), 0) << "cleared";
}

// Each mechanics step first gives the synchronised bodies the states received for them, once.
TEST_F(DynSyncObjectsTest, AMechanicsStepAppliesTheReceivedStatesFirst)
{
    bzLump *a = Synced(V(6, 0, 2));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 5), 0);
    const std::vector<uint8_t> m = Message(a, 5, 80);
    MoveTo(a, V(0, 0, 0));
    bz_DynSync_SetReceiveStep(2);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    bz_Mech_Step(80);
    EXPECT_NEAR(WhereIs(a).x, 6.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).z, 2.0f, 2e-3f);
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0) << "taken by the step";
}

// A step stamps the elements that ask for it with the mechanics time while the session is up
// (bit 0 of its state), never a body ringed with itself; outside a session nothing is stamped.
TEST_F(DynSyncObjectsTest, AStepStampsItsElementsOnlyInASession)
{
    bzLump *a = BodyLump(), *ringed = BodyLump();
    for (bzLump *l : {a, ringed})
        ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_STAMPED), 0);
    bz_Mech_Body(ringed)->ring = bz_Mech_Body(ringed);
    bz_Mech_Step(120);
    EXPECT_EQ(bz_Mech_Body(a)->mech.timeStamp, 0u) << "no session";
    static int32_t state;
    bzDynSyncNetwork table{};
    table.state = [] { return state; };
    bz_DynSync_SetNetwork(&table);
    const int32_t states[] = {3, 1, 2};
    const uint32_t times[] = {160, 200, 240};
    for (int i = 0; i < 3; ++i)
    {
        state = states[i];
        bz_Mech_Step(times[i]);
        const uint32_t want = (states[i] & 1) ? times[i] : times[i - 1];
        EXPECT_EQ(bz_Mech_Body(a)->mech.timeStamp, want) << states[i];
        EXPECT_EQ(bz_Mech_Body(ringed)->mech.timeStamp, 0u) << states[i];
    }
    bz_DynSync_SetNetwork(nullptr);
    bz_Mech_Body(ringed)->ring = nullptr;
}

// A difference coded against a filed base rebuilds the new state; one naming a step no base
// holds lowers the time-sync value by 5000 and changes nothing.
TEST_F(DynSyncObjectsTest, DifferenceMessagesRebuildAgainstTheirBase)
{
    bzLump *a = Synced(V(1, 1, 1));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 2), 0);
    const std::vector<uint8_t> base = Message(a, 2);
    bz_DynSync_SetReceiveStep(7);
    bz_DynSync_OnDynBase(&kSender, base.data(), static_cast<int32_t>(base.size()));
    ASSERT_EQ(bz_DynSync_ApplyReceived(), 1);

    MoveTo(a, V(1, 6, 1)); // only the y position changes
    const std::vector<uint8_t> next = Message(a, 2);
    ASSERT_EQ(next.size(), base.size());
    std::vector<uint8_t> diff(10 + 2 * next.size(), 0);
    const int32_t bits = bz_DynSync_DeltaEncode(
        next.data() + 4, base.data() + 4, static_cast<int32_t>(next.size()) - 4, diff.data() + 10,
        static_cast<int32_t>(diff.size()) - 10);
    ASSERT_GT(bits, 0);
    const int32_t size = 10 + bits / 8;
    EXPECT_LT(size, static_cast<int32_t>(next.size())); // it is smaller than the message
    diff.resize(static_cast<size_t>(size));
    diff[2] = static_cast<uint8_t>(size);
    diff[3] = 2;
    diff[4] = 1; // keep the base's form
    const int32_t step = 7;
    std::memcpy(diff.data() + 6, &step, 4);

    MoveTo(a, V(0, 0, 0));
    const int32_t before = bz_DynSync_TimeSyncValue();
    std::vector<uint8_t> stale = diff;
    stale[6] = 8;
    bz_DynSync_OnDynDiff(&kSender, stale.data(), static_cast<int32_t>(stale.size()));
    EXPECT_EQ(bz_DynSync_TimeSyncValue(), before - 5000);
    std::vector<uint8_t> cut = diff;
    cut.pop_back();
    cut[2] = static_cast<uint8_t>(cut.size());
    bz_DynSync_OnDynDiff(&kSender, cut.data(), static_cast<int32_t>(cut.size()));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0);

    bz_DynSync_SetReceiveStep(8);
    bz_DynSync_OnDynDiff(&kSender, diff.data(), static_cast<int32_t>(diff.size()));
    ASSERT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 2e-3f);
    EXPECT_NEAR(WhereIs(a).y, 6.0f, 2e-3f);
}

// A single-body message to the minimal form and back keeps its placement and extra bytes,
// carries the vertical velocity byte, and comes back with still velocities.
TEST_F(DynSyncObjectsTest, MinimalFormRoundTrip)
{
    bzLump *a = Synced(V(2, -3, 4));
    bz_Mech_Body(a)->linearVelocity = V(0, 0, 40);
    const std::vector<uint8_t> m = Message(a, 1, 77);
    uint8_t minimal[512], full[512];
    const int32_t n =
        ConvertMessageToMinimal(minimal, 512, m.data(), static_cast<int32_t>(m.size()), a);
    ASSERT_EQ(n, 5 + 20 + 1 + 4);
    EXPECT_EQ(minimal[2], n);
    EXPECT_EQ(minimal[4] & BZ_DYNSYNC_FORM_MASK, BZ_DYNSYNC_FORM_MINIMAL);
    EXPECT_EQ(minimal[25], static_cast<uint8_t>((40.0f + 60.0f) * 1.5875f + 0.5f));
    EXPECT_EQ(std::memcmp(minimal + 5, m.data() + 5 + 12, 20), 0);
    EXPECT_EQ(ConvertMessageToMinimal(full, 512, minimal, n, a), -1); // already minimal
    const int32_t back = bz_DynSync_ConvertMinimalToFull(full, 512, minimal, n);
    ASSERT_EQ(back, static_cast<int32_t>(m.size()));
    EXPECT_EQ(std::memcmp(full + 5 + 12, m.data() + 5 + 12, 20 + 4), 0);
    bzLump *b = Synced(V(0, 0, 0));
    bz_Mech_Body(b)->linearVelocity = V(9, 9, 9);
    ASSERT_EQ(
        BufferToHierarchy(full + 5, back - 5, bz_Mech_Body(b), BZ_DYNSYNC_VELOCITIES, full[4]), 32);
    EXPECT_NEAR(bz_Mech_Body(b)->linearVelocity.x, 0.0f, 0.01f);
    EXPECT_NEAR(WhereIs(b).y, -3.0f, 2e-3f);
    EXPECT_EQ(ConvertMessageToMinimal(minimal, 20, m.data(), static_cast<int32_t>(m.size()), a),
              -1);
}

// A received state in the minimal form reaches the body's dynamics matrix and its main matrix
// alike, as one in the full form does.
TEST_F(DynSyncObjectsTest, AMinimalStateReachesTheMainMatrixToo)
{
    bzLump *a = Synced(V(2, -3, 4));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 9), 0);
    const std::vector<uint8_t> m = Message(a, 9, 77);
    uint8_t minimal[512];
    const int32_t n =
        ConvertMessageToMinimal(minimal, 512, m.data(), static_cast<int32_t>(m.size()), a);
    ASSERT_EQ(n, 5 + 20 + 1 + 4);
    MoveTo(a, V(0, 0, 0));
    ASSERT_NE(bz_Mech_Body(a)->transform, nullptr);
    bz_DynSync_SetReceiveStep(3);
    bz_DynSync_OnDynBase(&kSender, minimal, n);
    ASSERT_EQ(bz_DynSync_ApplyReceived(), 1);
    const bzV3 want = V(2, -3, 4);
    const bzV3 *places[] = {&bz_Mech_Body(a)->startTransform.row[3], &WhereIs(a)};
    for (const bzV3 *at : places)
    {
        EXPECT_NEAR(at->x, want.x, 2e-3f);
        EXPECT_NEAR(at->y, want.y, 2e-3f);
        EXPECT_NEAR(at->z, want.z, 2e-3f);
    }
}

// Random and mutated messages through the handlers and the converters: nothing read past a
// buffer, and every minimal form that comes out converts back with its placement unchanged.
// Another machine's base message that claims the minimal form for several bodies is refused
// with the report, is not filed, and the body keeps its place; the program goes on.
TEST_F(DynSyncObjectsTest, AMinimalMessageForSeveralBodiesIsRefusedAndChangesNothing)
{
    bzLump *a = Synced(V(3, 4, 5));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 9), 0);
    std::vector<uint8_t> m = Message(a, 9, 1234);
    m[4] = static_cast<uint8_t>((m[4] & ~BZ_DYNSYNC_SINGLE & ~BZ_DYNSYNC_FORM_MASK) |
                                BZ_DYNSYNC_FORM_MINIMAL);
    MoveTo(a, V(0, 0, 0));
    const uint32_t refusals = bz_Error_RefusalCount();
    const uint32_t fatal = bz_Error_ReportCount();
    bz_DynSync_SetReceiveStep(4);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(bz_Error_RefusalCount(), refusals + 1);
    EXPECT_EQ(bz_Error_ReportCount(), fatal);
    EXPECT_STREQ(bz_Error_LastRefusalCaption(), "GetBufferSize");
    EXPECT_STREQ(bz_Error_LastRefusalText(), "Not done yet");
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0);
    EXPECT_EQ(WhereIs(a).x, 0.0f);
    EXPECT_EQ(WhereIs(a).z, 0.0f);
    // The same message in its full form is filed and applied.
    m = Message(a, 9, 1235);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
}

TEST_F(DynSyncObjectsTest, HandlersSurviveRandomMessages)
{
    bzLump *a = Synced(V(1, 2, 3));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 5), 0);
    const std::vector<uint8_t> good = Message(a, 5, 3);
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 3000; ++i)
    {
        std::vector<uint8_t> m = good;
        if (i % 2)
            m.resize(static_cast<size_t>(byte(rng) % 80));
        for (int k = byte(rng) % 6; k >= 0 && !m.empty(); --k)
            m[static_cast<size_t>(byte(rng)) % m.size()] = static_cast<uint8_t>(byte(rng));
        if (m.size() > 3)
            m[3] = 5;
        const int32_t len = static_cast<int32_t>(m.size());
        bz_DynSync_SetReceiveStep(i % 5);
        bz_DynSync_OnDynBase(&kSender, m.data(), len);
        bz_DynSync_OnDynDiff(&kSender, m.data(), len);
        uint8_t minimal[512], full[512];
        const int32_t n = ConvertMessageToMinimal(minimal, 512, m.data(), len, a);
        if (n > 0)
        {
            const int32_t back = bz_DynSync_ConvertMinimalToFull(full, 512, minimal, n);
            ASSERT_GT(back, 0) << i;
            EXPECT_EQ(std::memcmp(full + 5 + 12, minimal + 5, 20), 0) << i;
        }
        bz_DynSync_ConvertMinimalToFull(full, 512, m.data(), len);
        bz_DynSync_ApplyReceived();
        const bzV3 &p = WhereIs(a);
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    }
}
} // namespace

namespace
{
// A synchronised body that is a car: its car record rides in the history and in received
// messages (not into a car driven here), its inputs are kept around a catching-up, and the
// frame stamps note which frame a received stamp belongs to.
class DynSyncCarTest : public DynSyncObjectsTest
{
protected:
    void TearDown() override
    {
        if (car_)
            bz_DynVehicle_Destroy(car_);
        DynSyncObjectsTest::TearDown();
    }
    bzDynVehicle *Car(bzLump *l)
    {
        car_ = bz_DynVehicle_Alloc(l);
        EXPECT_NE(car_, nullptr);
        car_->maxCurvature = 0.2f;
        for (int i = 0; i < 4; ++i)
            car_->suspLength[i] = 0.3f;
        return car_;
    }
    static void Drive(bzDynVehicle *c, float throttle, float brake, float left, float spin)
    {
        c->throttle = throttle;
        c->brake = brake;
        c->steerLeft = left;
        c->steerRight = 0.0f;
        c->handbrake = 0.0f;
        c->driveSpin = spin;
        c->wheelSpin[2] = spin;
        c->suspPrev[1] = 0.15f;
        c->steerCurvature = -0.1f;
    }
    bzDynVehicle *car_ = nullptr;
};

TEST_F(DynSyncCarTest, TheCarRecordRidesInTheHistory)
{
    bzLump *a = Synced(V(1, 0, 0));
    bzDynVehicle *c = Car(a);
    Drive(c, 0.5f, 0.0f, 1.0f, 120.0f);
    c->drive->gear = 3;
    bz_DynSync_StoreStep(20);
    Drive(c, 0.0f, 1.0f, 0.0f, -40.0f);
    c->drive->gear = -1;
    MoveTo(a, V(9, 0, 0));
    // The cars only: the body stays where it is.
    ASSERT_EQ(bz_DynSync_RestoreVehiclesFromStep(20), 1);
    EXPECT_NEAR(c->throttle, 0.5f, 1.0f / 254);
    EXPECT_EQ(c->brake, 0.0f);
    EXPECT_NEAR(c->driveSpin, 120.0f, 0.02f);
    EXPECT_NEAR(c->wheelSpin[2], 120.0f, 0.02f);
    EXPECT_NEAR(c->suspPrev[1], 0.15f, 1e-4f);
    EXPECT_NEAR(c->steerCurvature, -0.1f, 0.2f / 8000);
    EXPECT_EQ(c->drive->gear, 3);
    EXPECT_EQ(WhereIs(a).x, 9.0f);
    EXPECT_EQ(bz_DynSync_RestoreVehiclesFromStep(21), 0);
    // The whole step: the body too.
    Drive(c, 0.0f, 1.0f, 0.0f, -40.0f);
    ASSERT_EQ(bz_DynSync_RestoreStep(20), 1);
    EXPECT_NEAR(c->driveSpin, 120.0f, 0.02f);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 2e-3f);

    // The inputs kept and put back; a car gone meanwhile is not written through.
    Drive(c, 0.25f, 0.75f, 0.0f, 0.0f);
    bz_DynSync_SaveVehicleInputs();
    Drive(c, 1.0f, 0.0f, 1.0f, 0.0f);
    c->handbrake = 1.0f;
    bz_DynSync_RestoreVehicleInputs();
    EXPECT_EQ(c->throttle, 0.25f);
    EXPECT_EQ(c->brake, 0.75f);
    EXPECT_EQ(c->steerLeft, 0.0f);
    EXPECT_EQ(c->handbrake, 0.0f);
    bz_DynSync_SaveVehicleInputs();
    bz_DynVehicle_Destroy(c);
    car_ = nullptr;
    bz_DynSync_RestoreVehicleInputs();
}

TEST_F(DynSyncCarTest, ReceivedCarDataReachesACarNotDrivenHere)
{
    bzLump *a = Synced(V(0, 0, 0));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 4), 0);
    bzDynVehicle *c = Car(a);
    // A full-form message with the car record after the body's record.
    bzDynSyncCar sent{};
    sent.input[0] = 1.0f;
    sent.input[1] = 0.5f;
    sent.input[4] = 1.0f;
    sent.speed = -300.0f;
    sent.steering = 0.05f;
    sent.steeringLimit = 0.2f;
    sent.gear = 2;
    for (int i = 0; i < 4; ++i)
        sent.wheelMax[i] = 0.3f;
    std::vector<uint8_t> m = Message(a, 4);
    m.resize(m.size() + BZ_DYNSYNC_CAR_SIZE);
    bz_DynSync_PackVehicle(&sent, m.data() + m.size() - BZ_DYNSYNC_CAR_SIZE);
    m[2] = static_cast<uint8_t>(m.size());
    m[4] |= BZ_DYNSYNC_CAR_DATA;

    c->driven = 1; // driven here: the message's car data is not taken
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(c->throttle, 0.0f);
    c->driven = 0;
    bz_DynSync_SetReceiveStep(1);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    EXPECT_EQ(c->throttle, 1.0f);
    EXPECT_NEAR(c->brake, 0.5f, 1.0f / 126);
    EXPECT_EQ(c->handbrake, 1.0f);
    EXPECT_NEAR(c->driveSpin, -300.0f, 0.02f);
    EXPECT_NEAR(c->steerCurvature, 0.05f, 0.2f / 8000);
    EXPECT_EQ(c->drive->gear, 2);

    // The minimal form carries only the control byte: inputs A, B and E and the steering.
    uint8_t minimal[512];
    const int32_t n =
        ConvertMessageToMinimal(minimal, 512, m.data(), static_cast<int32_t>(m.size()), a);
    ASSERT_GT(n, 0);
    c->throttle = c->brake = c->handbrake = 0.0f;
    c->driveSpin = 7.0f;
    c->steerCurvature = 0.0f;
    bz_DynSync_SetReceiveStep(2);
    bz_DynSync_OnDynBase(&kSender, minimal, n);
    EXPECT_EQ(c->throttle, 1.0f);
    EXPECT_EQ(c->brake, 1.0f);
    EXPECT_EQ(c->handbrake, 1.0f);
    // The steering in 30 steps over the car's limit of 0.2: 0.05 is step 19 of 30.
    EXPECT_EQ(minimal[5 + 20 + 1] & 0x1F, 19);
    EXPECT_NEAR(c->steerCurvature, -0.2f + 0.4f * 19.0f / 30.0f, 1e-6f);
    EXPECT_EQ(c->driveSpin, 7.0f) << "not carried by the minimal form";
    // A car record cut short by the length byte is refused whole.
    std::vector<uint8_t> cut(m.begin(), m.end() - 3);
    cut[2] = static_cast<uint8_t>(cut.size());
    c->throttle = 0.0f;
    bz_DynSync_OnDynBase(&kSender, cut.data(), static_cast<int32_t>(cut.size()));
    EXPECT_EQ(c->throttle, 0.0f);
}

TEST_F(DynSyncCarTest, FrameStampsNoteTheFrameOfTheLastReceivedStamp)
{
    bzLump *a = Synced(V(0, 0, 0));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 6), 0);
    EXPECT_EQ(bz_DynSync_FrameEntry(a), -1);
    bz_Mech_SetTime(2000);
    bz_DynSync_StampFrame();
    const std::vector<uint8_t> m = Message(a, 6, 2000);
    bz_DynSync_SetReceiveStep(1);
    bz_DynSync_OnDynBase(&kSender, m.data(), static_cast<int32_t>(m.size()));
    bz_Mech_SetTime(2040);
    bz_DynSync_StampFrame();
    const int32_t entry = bz_DynSync_FrameEntry(a);
    ASSERT_GE(entry, 0);
    EXPECT_EQ(bz_DynSync_FrameStamp(entry), 2000);
    // Six frames later the stamp has left the ring.
    for (int i = 0; i < 6; ++i)
    {
        bz_Mech_SetTime(2080 + 40 * static_cast<uint32_t>(i));
        bz_DynSync_StampFrame();
    }
    EXPECT_EQ(bz_DynSync_FrameEntry(a), -1);
    EXPECT_EQ(bz_DynSync_FrameStamp(6), 0);
    EXPECT_EQ(bz_DynSync_FrameEntry(Lump()), -1);
}
} // namespace

namespace
{
// A time adjustment ahead of the engine clock's base moves the base up to it; by more than
// 40 ms it also takes the mechanics time back by the difference.
TEST_F(DynSyncObjectsTest, TimeAdjustmentsMoveTheClocksForward)
{
    const uint32_t mark = bz_GetMark();
    bz_Mech_SetTime(4000);
    auto message = [](int32_t t)
    {
        std::vector<uint8_t> m(8, 0);
        m[2] = 8;
        std::memcpy(m.data() + 4, &t, 4);
        return m;
    };
    const int32_t small = static_cast<int32_t>(mark) + 20;
    std::vector<uint8_t> m = message(small);
    bz_DynSync_OnTimeAdjustment(nullptr, m.data(), 8); // no sender
    EXPECT_EQ(bz_GetMark(), mark);
    bz_DynSync_OnTimeAdjustment(&kSender, m.data(), 7); // short
    EXPECT_EQ(bz_GetMark(), mark);
    bz_DynSync_OnTimeAdjustment(&kSender, m.data(), 8);
    EXPECT_EQ(bz_GetMark(), mark + 20);
    EXPECT_EQ(bz_Mech_GetTimeMs(), 4000u) << "20 ms: the mechanics time stays";
    EXPECT_EQ(bz_DynSync_TimeAdjusted(), 0);
    // 200 ms beyond the base: the mechanics time goes back 200 ms.
    m = message(small + 200);
    bz_DynSync_SetCorrectionTime(3000);
    bz_DynSync_OnTimeAdjustment(&kSender, m.data(), 8);
    EXPECT_EQ(bz_GetMark(), mark + 220);
    EXPECT_EQ(bz_Mech_GetTimeMs(), 3800u);
    EXPECT_EQ(bz_DynSync_TimeAdjusted(), 1);
    EXPECT_EQ(bz_DynSync_StepsToCatchUp(5000), 0) << "the pending correction is dropped";
    // A time behind the base changes nothing.
    m = message(small);
    bz_DynSync_OnTimeAdjustment(&kSender, m.data(), 8);
    EXPECT_EQ(bz_GetMark(), mark + 220);
    bz_SetTimeMark(-220); // the engine clock as it was
    EXPECT_EQ(bz_GetMark(), mark);
}

// Times up to the largest an i32 holds are taken without overflow, the highest ones within
// 500 ms of it too; behind the clock's base they move nothing. The base is put half the 32-bit
// range ahead for this, and back after, by moves that leave the smoothed time alone.
TEST_F(DynSyncObjectsTest, TimeAdjustmentsUpToTheLargestTimeAreTaken)
{
    bz_Mech_SetTime(4000);
    const uint32_t mark = bz_GetMark();
    bz_SetTimeMark(INT32_MIN);
    const uint32_t far = bz_GetMark();
    ASSERT_GT(far, static_cast<uint32_t>(INT32_MAX));
    // The first time puts the deadline (500 ms past it) beyond the largest time; the later
    // ones find it there.
    for (const int32_t t : {2147483148, INT32_MAX - 1, INT32_MAX, 2147483000})
    {
        SCOPED_TRACE(t);
        std::vector<uint8_t> m(8, 0);
        m[2] = 8;
        std::memcpy(m.data() + 4, &t, 4);
        bz_DynSync_OnTimeAdjustment(&kSender, m.data(), 8);
        EXPECT_EQ(bz_GetMark(), far);
        EXPECT_EQ(bz_Mech_GetTimeMs(), 4000u);
        EXPECT_EQ(bz_DynSync_TimeAdjusted(), 0);
    }
    bz_SetTimeMark(INT32_MIN);
    EXPECT_EQ(bz_GetMark(), mark);
}
} // namespace

namespace
{
struct ExtraSeen
{
    int calls = 0;
    bzLump *object = nullptr;
    std::vector<uint8_t> data;
    uint32_t kind = 0;
    int32_t step = 0;
};
ExtraSeen gExtraSeen;
int32_t SendThreeBytes(bzLump *, uint8_t *out, int32_t room, uint8_t *kind)
{
    if (room < 3)
        return 0;
    out[0] = 0xA1;
    out[1] = 0xB2;
    out[2] = 0xC3;
    *kind = 0x10;
    return 3;
}
void KeepExtra(bzLump *object, const uint8_t *data, int32_t length, uint32_t kind, int32_t step)
{
    ++gExtraSeen.calls;
    gExtraSeen.object = object;
    gExtraSeen.data.assign(data, data + length);
    gExtraSeen.kind = kind;
    gExtraSeen.step = step;
}
} // namespace

// A sender's extra data rides on the base message between the records and the time stamp,
// marked by its kind in flag bits 3-4; the receiver's hook gets the object, the bytes, the
// kind and the receive step, and the message is filed and applied as ever. Without the
// sender hook no bits are set; without the receiver hook the bytes are passed by.
TEST_F(DynSyncObjectsTest, ExtraDataRidesOnABaseMessageToTheReceiversHook)
{
    gExtraSeen = {};
    bzLump *a = Synced(V(3, 4, 5));
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 9), 0);
    uint8_t plain[255] = {};
    const int32_t plainLength = bz_DynSync_BuildBase(a, 1234, plain, sizeof plain);
    ASSERT_GT(plainLength, 9);
    EXPECT_EQ(plain[4] & BZ_DYNSYNC_EXTRA_KIND, 0);

    bz_DynSync_SetExtraHook(SendThreeBytes, nullptr, KeepExtra);
    uint8_t m[255] = {};
    const int32_t length = bz_DynSync_BuildBase(a, 1234, m, sizeof m);
    ASSERT_EQ(length, plainLength + 3);
    EXPECT_EQ(m[2], length);
    EXPECT_EQ(m[4] & BZ_DYNSYNC_EXTRA_KIND, 0x10);
    EXPECT_EQ(m[length - 7], 0xA1);
    EXPECT_EQ(m[length - 5], 0xC3);
    int32_t stamp = 0;
    std::memcpy(&stamp, m + length - 4, 4);
    EXPECT_EQ(stamp, 1234) << "the time stamp stays last";

    MoveTo(a, V(0, 0, 0));
    bz_DynSync_SetReceiveStep(6);
    bz_DynSync_OnDynBase(&kSender, m, length);
    EXPECT_EQ(gExtraSeen.calls, 1);
    EXPECT_EQ(gExtraSeen.object, a);
    EXPECT_EQ(gExtraSeen.data, (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(gExtraSeen.kind, 0x10u);
    EXPECT_EQ(gExtraSeen.step, 6);
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 3.0f, 2e-3f);

    // A message without extra data does not call the hook; without the hook, extra data is
    // passed by and the message still applies.
    bz_DynSync_SetReceiveStep(7);
    bz_DynSync_OnDynBase(&kSender, plain, plainLength);
    EXPECT_EQ(gExtraSeen.calls, 1);
    bz_DynSync_SetExtraHook(nullptr, nullptr, nullptr);
    MoveTo(a, V(0, 0, 0));
    bz_DynSync_SetReceiveStep(8);
    bz_DynSync_OnDynBase(&kSender, m, length);
    EXPECT_EQ(gExtraSeen.calls, 1);
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 3.0f, 2e-3f);
}
