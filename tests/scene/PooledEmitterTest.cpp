/*
 * Exercises the fixed pool of pooled particle emitter records, the reference-counted quad block
 * arrays and the cubic coefficient helper. The fixture swaps three render-table hooks for
 * recorders, opens the pool and makes a parent lump. gSlots logs the emitter-data init and release
 * hooks, and gReleased logs each object passed to the hardware-release hook. Tests take records,
 * attach their lumps under the parent and step them with bz_ParticleEmitter_UpdateAllBy, then read
 * inUse, time and the lump links. Teardown detaches every record before it destroys the parent
 * tree and frees the pool, and puts the saved table back last.
 */
#include "scene/PooledEmitter.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "RawAllocFailure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Hook codes in call order: 23 for the emitter-data init hook, 22 for its release hook.
std::vector<int> gSlots;
// Each object handed to the hardware-release hook, in order; the quad block tests compare it with
// the arrays they released.
std::vector<void *> gReleased;

class PooledTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is copied whole so TearDown can undo all three hook swaps at once.
        saved = bzgRenderTable;
        gSlots.clear();
        gReleased.clear();
        bzgRenderTable.PDInitEmitterData = []() { gSlots.push_back(23); };
        bzgRenderTable.PDReleaseEmitterData = []() { gSlots.push_back(22); };
        bzgRenderTable.PDReleaseHardwareData = [](void *o) { gReleased.push_back(o); };
        // The hooks are set first, so the pool's call to the init hook during setup lands in
        // gSlots.
        ASSERT_EQ(bz_ParticleEmitter_InitPool(), 0);
        parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "scene");
    }
    void TearDown() override
    {
        // A record whose lump still hangs under parent is unlinked and freed here, so destroying
        // parent afterwards no longer reaches that pool lump.
        bz_ParticleEmitter_DetachAll();
        bz_Lump_DestroyTree(parent);
        bz_ParticleEmitter_FreeAll();
        bzgRenderTable = saved;
    }
    PDRenderFunctionTable saved;
    bzLump *parent = nullptr;
};

TEST_F(PooledTest, ThirtyTwoThenNone)
{
    // Opening the pool called only the init hook, once.
    EXPECT_EQ(gSlots, std::vector<int>{23});
    std::vector<bzParticleEmitter *> taken;
    for (int i = 0; i < 32; i++)
    {
        // With nothing released yet, the i-th call hands out slot i.
        bzParticleEmitter *e = bz_ParticleEmitter_Create();
        ASSERT_NE(e, nullptr) << i;
        // Pool order.
        EXPECT_EQ(e, bz_ParticleEmitter_GetSlot(i));
        ASSERT_NE(e->lump, nullptr);
        EXPECT_EQ(e->lump->type, 21);
        EXPECT_STREQ(e->lump->name, "PPEMIT");
        EXPECT_EQ(e->lump->object, e);
        taken.push_back(e);
    }
    // With all 32 taken, both Create and Take return null rather than growing the pool.
    EXPECT_EQ(bz_ParticleEmitter_Create(), nullptr);
    EXPECT_EQ(bz_ParticleEmitter_Take(), nullptr);
    // Releasing the only reference frees slot 7, and the next Create hands that same record back.
    bz_ParticleEmitter_Release(taken[7]);
    EXPECT_EQ(bz_ParticleEmitter_Create(), taken[7]);
}

TEST_F(PooledTest, CreationDefaults)
{
    // Reseeding with 99 makes the record's randomValue equal to the first draw taken here.
    bz_RandomSeed(99);
    const int32_t draw = bz_RandomDraw();
    bz_RandomSeed(99);
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->randomValue, draw);
    EXPECT_EQ(e->refCount, 1);
    EXPECT_EQ(e->inUse, 1);
    EXPECT_EQ(e->visibilityRadius, 10.0f);
    EXPECT_EQ(e->parameter2, 0.001f);
    EXPECT_EQ(e->duration, 2.0f);
    EXPECT_EQ(e->time, 0.0f);
    EXPECT_EQ(e->frameNumber, 0.0f);
    EXPECT_EQ(e->flags, 0u);
}

TEST_F(PooledTest, KindThreeNeverAges)
{
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    // Kind 3 keeps time at 0 through 50 seconds of steps, so it never expires and stays attached.
    e->kind = 3;
    bz_Lump_Attach(parent, e->lump);
    for (int i = 0; i < 5; i++)
        bz_ParticleEmitter_UpdateAllBy(10.0f);
    EXPECT_EQ(e->inUse, 1);
    EXPECT_EQ(e->time, 0.0f);
    EXPECT_EQ(e->lump->parent, parent);
}

TEST_F(PooledTest, ExpiryDetachesInTheSameUpdate)
{
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    e->kind = 1;
    bz_Lump_Attach(parent, e->lump);
    // With the default duration of 2.0, one second gives fraction 1.0 / 2.0 = 0.5 and frameNumber
    // 60.
    bz_ParticleEmitter_UpdateAllBy(1.0f);
    EXPECT_EQ(e->inUse, 1);
    EXPECT_EQ(e->timeCopy, 1.0f);
    EXPECT_EQ(e->fraction, 0.5f);
    EXPECT_EQ(e->frameNumber, 60.0f);
    // Time reaches 2.5, past the 2.0 duration: the same update clears inUse and detaches the lump
    // from parent.
    bz_ParticleEmitter_UpdateAllBy(1.5f);
    EXPECT_EQ(e->inUse, 0);
    EXPECT_EQ(e->lump->parent, nullptr);
    EXPECT_EQ(parent->firstChild, nullptr);
}

// A disabled lump holds its emitter still; a step that is not a number ends it.
TEST_F(PooledTest, DisabledLumpsWaitAndBadStepsEnd)
{
    bzParticleEmitter *still = bz_ParticleEmitter_Create();
    bzParticleEmitter *bad = bz_ParticleEmitter_Create();
    // Only still's lump is switched off; bad keeps its active lump.
    still->lump->flags &= ~BZ_LUMP_ACTIVE;
    // The NaN step ends the emitter whose lump is active, while the inactive one keeps time 0 and
    // stays in use.
    bz_ParticleEmitter_UpdateAllBy(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(still->inUse, 1);
    EXPECT_EQ(still->time, 0.0f);
    EXPECT_EQ(bad->inUse, 0);
    bz_ParticleEmitter_UpdateAllBy(-1.0f);
    EXPECT_EQ(still->inUse, 1);
}

TEST_F(PooledTest, ReferencesAndDetachAll)
{
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    // refCount starts at 1 and AddRef makes it 2, so the first Release leaves the record in use
    // and the second frees it.
    bz_ParticleEmitter_AddRef(e);
    bz_ParticleEmitter_Release(e);
    EXPECT_EQ(e->inUse, 1);
    bz_ParticleEmitter_Release(e);
    EXPECT_EQ(e->inUse, 0);
    bzParticleEmitter *a = bz_ParticleEmitter_Create();
    bz_Lump_Attach(parent, a->lump);
    // DetachAll frees a record whose lump is attached and unlinks that lump from parent.
    bz_ParticleEmitter_DetachAll();
    EXPECT_EQ(a->inUse, 0);
    EXPECT_EQ(parent->firstChild, nullptr);
    bzParticleEmitter *c = bz_ParticleEmitter_Create();
    // ClearInUse frees a record directly, without a Release call.
    bz_ParticleEmitter_ClearInUse(c);
    EXPECT_EQ(c->inUse, 0);
}

TEST_F(PooledTest, CloneCopiesTheFieldsKeepsItsLump)
{
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    e->kind = 1;
    e->duration = 7.5f;
    e->gameWords[3] = 0xABCD;
    // The clone takes a record of its own with a lump that points back at it, and starts at one
    // reference.
    bzParticleEmitter *c = bz_ParticleEmitter_Clone(e);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c, e);
    EXPECT_EQ(c->duration, 7.5f);
    EXPECT_EQ(c->gameWords[3], 0xABCDu);
    EXPECT_NE(c->lump, e->lump);
    EXPECT_EQ(c->lump->object, c);
    EXPECT_EQ(c->refCount, 1);
}

// Counts taken records by summing inUse, which these tests only see as 0 or 1.
int32_t InUse()
{
    int32_t n = 0;
    for (int32_t i = 0; i < BZ_POOLED_EMITTERS; i++)
        n += bz_ParticleEmitter_GetSlot(i)->inUse;
    return n;
}

// Copying a tree that holds a playing pooled effect: the copy's emitter lump is the lump of a
// new pool record with the source's fields, placed like the source with its children copied,
// and it ends with its own time like any pooled effect.
TEST_F(PooledTest, ATreeCopyTakesANewPoolRecordThatAgesOnItsOwn)
{
    bzParticleEmitter *e = bz_ParticleEmitter_Create();
    e->kind = 1;
    e->duration = 7.5f;
    e->gameWords[3] = 0xABCD;
    bz_Lump_Attach(parent, e->lump);
    bz_M34_SetTranslation(&e->lump->matrix, 3, 4, 5);
    bz_Lump_Attach(e->lump, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "spark"));
    // The source holds 1.0 second of time when the copy is made; the copy starts from that same
    // time.
    bz_ParticleEmitter_UpdateAllBy(1.0f);

    // Cloning the parent reaches the emitter lump and takes a second pool record for it instead of
    // sharing e.
    bzLump *copy = bz_Lump_Clone(parent);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(InUse(), 2);
    bzLump *copied = copy->firstChild;
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, e->lump);
    EXPECT_EQ(copied->type, BZ_LUMP_TYPE_POOLED_EMITTER);
    EXPECT_STREQ(copied->name, "PPEMIT");
    EXPECT_EQ(copied->matrix.row[3].y, 4.0f);
    const bzParticleEmitter *c = static_cast<const bzParticleEmitter *>(copied->object);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, e);
    EXPECT_EQ(c->lump, copied);
    EXPECT_EQ(c->inUse, 1);
    EXPECT_EQ(c->duration, 7.5f);
    EXPECT_EQ(c->time, 1.0f);
    EXPECT_EQ(c->gameWords[3], 0xABCDu);
    ASSERT_NE(copied->firstChild, nullptr);
    EXPECT_STREQ(copied->firstChild->name, "spark");
    EXPECT_EQ(e->lump->parent, parent); // the source plays on where it was

    // Both reach their 7.5 seconds together and leave their trees.
    bz_ParticleEmitter_UpdateAllBy(7.0f);
    // After the 7.0 step both records are at 8.0, past 7.5, so both are freed and their lumps
    // leave both trees.
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(copy->firstChild, nullptr);
    EXPECT_EQ(parent->firstChild, nullptr);
    // The copied tree is not tracked by the fixture, so the test destroys it itself.
    bz_Lump_DestroyTree(copy);
}

// With no free record for the second of two effects the copy fails, and the record taken for
// the first goes back to the pool: nothing is left behind.
TEST_F(PooledTest, ACopyThatRunsOutOfRecordsLeavesThePoolAsItWas)
{
    // Two emitters under separate holder lumps make a copy of parent need two new records.
    for (int k = 0; k < 2; k++)
    {
        bzParticleEmitter *e = bz_ParticleEmitter_Create();
        bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "holder");
        bz_Lump_AppendChild(parent, holder);
        bz_Lump_Attach(holder, e->lump);
    }
    // Two plus BZ_POOLED_EMITTERS - 3 leaves exactly one record free, one short of what the copy
    // needs.
    for (int i = 0; i < BZ_POOLED_EMITTERS - 3; i++)
        ASSERT_NE(bz_ParticleEmitter_Create(), nullptr);
    ASSERT_EQ(InUse(), BZ_POOLED_EMITTERS - 1);
    const int32_t lumps = bz_Lump_GetTotalCount();
    bzgLastError = 0;
    // The failing copy returns null with BZ_ERROR_NO_MEMORY; the in-use and lump totals below must
    // match the counts taken before it.
    EXPECT_EQ(bz_Lump_Clone(parent), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
    EXPECT_EQ(InUse(), BZ_POOLED_EMITTERS - 1);
    EXPECT_EQ(bz_Lump_GetTotalCount(), lumps);
    // Every free record's lump must be detached and childless, so no record handed back by the
    // failed copy still holds part of the half-built tree.
    for (int32_t i = 0; i < BZ_POOLED_EMITTERS; i++)
        if (!bz_ParticleEmitter_GetSlot(i)->inUse)
        {
            EXPECT_EQ(bz_ParticleEmitter_GetSlot(i)->lump->parent, nullptr);
            EXPECT_EQ(bz_ParticleEmitter_GetSlot(i)->lump->firstChild, nullptr);
        }
}

TEST_F(PooledTest, TakingAndAgeingAllocateNothing)
{
    // RawAllocFailure makes raw allocations fail and counts them, so any allocation while taking
    // or ageing would show in Calls().
    RawAllocFailure failing;
    for (int round = 0; round < 10; round++)
    {
        // 40 requests against 32 slots: the last 8 get null, so the exhausted path runs each
        // round.
        for (int i = 0; i < 40; i++)
            if (bzParticleEmitter *e = bz_ParticleEmitter_Create())
                e->kind = 1;
        // Five steps of 0.5 reach 2.5, past the default 2.0 duration, so every kind-1 record is
        // free again before the next round.
        for (int i = 0; i < 5; i++)
            bz_ParticleEmitter_UpdateAllBy(0.5f);
    }
    failing.Restore();
    EXPECT_EQ(RawAllocFailure::Calls(), 0);
    EXPECT_EQ(bz_ParticleEmitter_GetSlot(0)->inUse, 0);
}

TEST_F(PooledTest, QuadBlockArrays)
{
    bz_IMGMAP image = {};
    image.refCount = 1;
    bzQuadBlockArray *a = bz_QuadBlockArray_Create(3, 11, 22, &image);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 3u);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(a->radius, 1.0f);
    EXPECT_EQ(a->columns, 1.0f);
    EXPECT_EQ(a->rows, 1.0f);
    EXPECT_EQ(a->lift, 0.0f);
    EXPECT_EQ(a->blend, 0);
    EXPECT_EQ(a->user1, 11u);
    EXPECT_EQ(a->user2, 22u);
    const auto *bytes = reinterpret_cast<const uint8_t *>(a->quads);
    // Three quads span 96 bytes, 32 each, and creation zeroes them all.
    for (uint32_t i = 0; i < 96; i++)
        EXPECT_EQ(bytes[i], 0);
    // The last quad's frame is the array's last word.
    a->quads[2].frame = 7;
    // Quad 2 starts at byte 64, so its frame at byte 92 fills the array's last four bytes; the
    // check reads the first of them.
    EXPECT_EQ(bytes[92], 7);
    a->radius = 12.0f;
    a->columns = 4.0f;
    a->rows = 2.0f;
    a->lift = 0.5f;
    a->blend = 3;
    // The clone keeps the values set on the source, not the creation defaults (radius 1, one
    // cell, no lift, blend 0): a cloned lump is culled and drawn as its source is.
    bzQuadBlockArray *c = bz_QuadBlockArray_Clone(a);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->quads, a->quads);
    EXPECT_EQ(c->quads[2].frame, 7u);
    // The clone shares the source's image pointer instead of copying the image.
    EXPECT_EQ(c->image, &image);
    EXPECT_EQ(c->radius, 12.0f);
    EXPECT_EQ(c->columns, 4.0f);
    EXPECT_EQ(c->rows, 2.0f);
    EXPECT_EQ(c->lift, 0.5f);
    EXPECT_EQ(c->blend, 3);
    // A lump holds one more use and gives it back when destroyed.
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_QUADBLOCKARRAY, "quads");
    // SetObject takes its own reference, raising refCount from 1 to 2.
    bz_Lump_SetObject(lump, a);
    EXPECT_EQ(a->refCount, 2);
    bz_Lump_Destroy(lump);
    EXPECT_EQ(a->refCount, 1);
    // Destroying the lump only dropped its reference; the hardware-release hook runs for an array
    // when its count reaches zero, as the two Release calls show.
    EXPECT_TRUE(gReleased.empty());
    bz_QuadBlockArray_Release(a);
    bz_QuadBlockArray_Release(c);
    EXPECT_EQ(gReleased, (std::vector<void *>{a, c}));
    bzgLastError = 0;
    // A count this large is refused: Create returns null and sets error 20.
    EXPECT_EQ(bz_QuadBlockArray_Create(0x10000000u, 0, 0, nullptr), nullptr);
    EXPECT_EQ(bzgLastError, 20);
    // A zero count still gives an array, with no quad storage.
    bzQuadBlockArray *empty = bz_QuadBlockArray_Create(0, 0, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->quads, nullptr);
    bz_QuadBlockArray_Release(empty);
}

TEST(Cubic, CoefficientsFromControlPoints)
{
    bzCubicControl r = {};
    r.points[0] = {{{1, 0, 2}}};
    r.points[1] = {{{4, 0, -1}}};
    r.points[2] = {{{2, 0, 0}}};
    r.points[3] = {{{0, 0, 5}}};
    // The coefficients are those of a cubic Bezier with ends points[0] and points[1] and inner
    // controls points[2] then points[3], highest power first. For x (1, 4, 2, 0): a = -1 + 3·2 -
    // 3·0 + 4 = 9, b = 3(1 - 2·2 + 0) = -9, c = 3(2 - 1) = 3, d = 1.
    bz_CubicFromControlPoints(&r);
    const float x[4] = {9, -9, 3, 1};
    const float z[4] = {-18, 21, -6, 2};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_FLOAT_EQ(r.x[i], x[i]) << i;
        EXPECT_FLOAT_EQ(r.z[i], z[i]) << i;
    }
    // Horner evaluation with c[0] as the cube term, so t = 0 gives points[0] and t = 1 gives
    // points[1].
    auto at = [](const float *c, float t) { return ((c[0] * t + c[1]) * t + c[2]) * t + c[3]; };
    EXPECT_FLOAT_EQ(at(r.x, 0), 1);
    EXPECT_FLOAT_EQ(at(r.x, 1), 4);
    EXPECT_FLOAT_EQ(at(r.z, 1), -1);
}
} // namespace

namespace
{
TEST_F(PooledTest, QuadBlockLumpCopyHasItsOwnArray)
{
    bzQuadBlockArray *a = bz_QuadBlockArray_Create(2, 1, 2, nullptr);
    a->quads[1].flags = 9;
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_QUADBLOCKARRAY, "quads");
    bz_Lump_SetObject(lump, a);
    bz_QuadBlockArray_Release(a); // the lump's use is the only one
    // Copying the lump builds a new array holding the same quad data, owned only by the copy's
    // lump.
    bzLump *copy = bz_Lump_Clone(lump);
    ASSERT_NE(copy, nullptr);
    bzQuadBlockArray *c = static_cast<bzQuadBlockArray *>(copy->object);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    EXPECT_EQ(c->refCount, 1);
    EXPECT_EQ(c->quads[1].flags, 9u);
    // Each destroyed lump drops the last reference to its own array, so the hook sees two
    // releases.
    bz_Lump_Destroy(lump);
    bz_Lump_Destroy(copy);
    EXPECT_EQ(gReleased.size(), 2u);
}
} // namespace
