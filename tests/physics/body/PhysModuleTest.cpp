// The physics memory module's further operations (element pools, block chains, child removal,
// descendant walks), the special body, and a body's substance through the controller.
#include "collision/PairTestShapes.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "physics/body/Body.h"
#include "physics/body/BodySubstance.h"
#include "physics/body/BodyTree.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "SubstanceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace
{
using pairtest::V;

bzMemStats Stats()
{
    bzMemStats s;
    bz_Mem_GetStats(&s);
    return s;
}

TEST(PhysModuleTest, ElementPoolsHandOutClearedElementsAndGrow)
{
    const bzMemStats before = Stats();
    // Before CreatePools no pool exists, so a take returns null instead of allocating.
    EXPECT_EQ(bz_PhysMem_TakeElement(0), nullptr) << "no pools yet";
    ASSERT_EQ(bz_PhysMem_CreatePools(), 0);
    ASSERT_EQ(bz_PhysMem_CreatePools(), 0) << "a second creation does nothing";
    for (int pool = 0; pool < 2; ++pool)
    {
        // Pool 1 elements are checked over 84 bytes and pool 0 over 56; the loop reads and writes
        // exactly that many bytes of each element.
        const size_t size = pool ? 84 : 56;
        std::vector<void *> taken;
        std::set<void *> distinct;
        // Past the first block of 24 or 32.
        for (int i = 0; i < 70; ++i)
        {
            void *e = bz_PhysMem_TakeElement(pool);
            ASSERT_NE(e, nullptr);
            const auto *bytes = static_cast<const unsigned char *>(e);
            for (size_t k = 0; k < size; ++k)
                ASSERT_EQ(bytes[k], 0) << "element " << i << " byte " << k;
            // Dirtying every byte gives the zero check teeth for elements handed out again later:
            // only a take that clears them passes it.
            std::memset(e, 0xAB, size);
            taken.push_back(e);
            distinct.insert(e);
        }
        // A set as large as the vector shows that no element was handed out twice while still
        // held.
        EXPECT_EQ(distinct.size(), taken.size());
        for (void *e : taken)
            bz_PhysMem_GiveElement(pool, e);
        // A given-back element comes out cleared again.
        void *again = bz_PhysMem_TakeElement(pool);
        ASSERT_NE(again, nullptr);
        // Every given-back element had this last checked byte set to 0xAB, so reading 0 shows the
        // take clears a reused element.
        EXPECT_EQ(static_cast<unsigned char *>(again)[size - 1], 0);
        bz_PhysMem_GiveElement(pool, again);
    }
    // Only indices 0 and 1 name pools; 2 and -1 return null.
    EXPECT_EQ(bz_PhysMem_TakeElement(2), nullptr);
    EXPECT_EQ(bz_PhysMem_TakeElement(-1), nullptr);
    bz_PhysMem_GiveElement(0, nullptr);
    // Destroying the pools releases their blocks, so takes return null again and the block count
    // matches the start.
    bz_PhysMem_DestroyPools();
    EXPECT_EQ(bz_PhysMem_TakeElement(1), nullptr);
    EXPECT_EQ(Stats().blockCount, before.blockCount);
}

// Raw pointers seen by the hooked freeRaw, in call order; global because the lambda stored in the
// primitive table captures nothing.
std::vector<uint8_t *> gFreed;

TEST(PhysModuleTest, BlockChainIsFreedLastBlockFirst)
{
    const bzMemStats before = Stats();
    uint8_t *blocks[4];
    void *first = nullptr;
    // Allocating from index 3 down and pushing each block onto the front leaves the chain
    // blocks[0] -> blocks[1] -> blocks[2] -> blocks[3], with first = blocks[0].
    for (int i = 3; i >= 0; --i)
    {
        blocks[i] = static_cast<uint8_t *>(bz_PhysMem_AllocBlock());
        ASSERT_NE(blocks[i], nullptr);
        for (size_t k = 0; k < BZ_PHYS_BLOCK_BYTES; ++k)
            ASSERT_EQ(blocks[i][k], 0);
        *bz_PhysMem_BlockLink(blocks[i]) = first;
        first = blocks[i];
    }
    // The link lies within the block, in its fourteenth word.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(bz_PhysMem_BlockLink(blocks[0])),
              blocks[0] + 13 * sizeof(void *));
    EXPECT_EQ(Stats().blockCount, before.blockCount + 4);

    bzMemPrimitiveTable saved;
    bz_Mem_GetPrimitives(&saved);
    // Static, so that the capture-less lambda, which converts to a plain function pointer, can
    // still reach the real free.
    static void (*realFree)(void *);
    realFree = saved.freeRaw;
    bzMemPrimitiveTable watching = saved;
    watching.freeRaw = [](void *raw)
    {
        gFreed.push_back(static_cast<uint8_t *>(raw));
        realFree(raw);
    };
    gFreed.clear();
    // The watching table is in place only around FreeBlockChain, so gFreed records exactly the
    // chain's frees and later code runs on the saved primitives.
    bz_Mem_SetPrimitives(&watching);
    bz_PhysMem_FreeBlockChain(first);
    bz_Mem_SetPrimitives(&saved);
    EXPECT_EQ(Stats().blockCount, before.blockCount);
    ASSERT_EQ(gFreed.size(), 4u);
    // Each raw block sits just below the block handed out; the last of the chain goes first.
    for (int i = 0; i < 4; ++i)
    {
        // gFreed[0] must belong to blocks[3], the chain's tail, so the frees run in the reverse of
        // link order.
        uint8_t *const block = blocks[3 - i];
        EXPECT_LE(gFreed[i], block);
        // The raw pointer lies less than 256 bytes below the block handed out.
        EXPECT_GT(gFreed[i] + 256, block) << "free " << i;
    }
    // A null chain frees nothing.
    bz_PhysMem_FreeBlockChain(nullptr);
}

TEST(PhysModuleTest, RemovedChildGoesAndItsParentStays)
{
    const bzMemStats before = Stats();
    // Viewed as ints so that parent[3] can be written after the child is removed.
    auto *parent = static_cast<int *>(bz_MemAlloc(64, BZ_MEM_CLEAR));
    ASSERT_NE(parent, nullptr);
    // BZ_MEM_PARENT with the extra argument attaches the new block as a child of parent.
    void *child = bz_MemAlloc(16, BZ_MEM_CLEAR | BZ_MEM_PARENT, parent);
    void *other = bz_MemAlloc(16, BZ_MEM_CLEAR | BZ_MEM_PARENT, parent);
    ASSERT_NE(child, nullptr);
    ASSERT_NE(other, nullptr);
    // Only child is freed here: parent and other remain, hence two blocks above the start.
    bz_PhysMem_RemoveChild(parent, child);
    EXPECT_EQ(Stats().blockCount, before.blockCount + 2);
    parent[3] = 7;      // still ours
    bz_MemFree(parent); // takes the other child with it, not the removed one again
    EXPECT_EQ(Stats().blockCount, before.blockCount);
}

// root -> a, b (siblings); a -> g.
struct Family
{
    // Each object's transform points into m, so a move rewrites the matrix in place while
    // startTransform keeps a copy.
    BZDObject root = {}, a = {}, b = {}, g = {};
    bzM34 m[4];
    Family()
    {
        BZDObject *all[4] = {&root, &a, &b, &g};
        for (int i = 0; i < 4; ++i)
        {
            bz_M34_SetIdentity(&m[i]);
            // Object i sits at (i, 0, 0): root at 0, a at 1, b at 2, g at 3.
            m[i].row[3] = V(float(i), 0, 0);
            all[i]->transform = &m[i];
            all[i]->startTransform = m[i];
        }
        root.firstChild = &a;
        a.nextSibling = &b;
        a.firstChild = &g;
        a.parent = b.parent = &root;
        g.parent = &a;
    }
};

TEST(PhysModuleTest, WalkDescendantsStopsAtTheFirstNonzeroAnswer)
{
    Family f;
    // Static because the visitor lambda must be capture-less to pass as a plain callback.
    static std::vector<BZDObject *> seen;
    static BZDObject *stopAt;
    auto visit = [](BZDObject *b, void *user) -> int32_t
    {
        seen.push_back(b);
        // Returns the user value (42) only at stopAt, and 0 elsewhere to keep the walk going.
        return b == stopAt ? *static_cast<int32_t *>(user) : 0;
    };
    int32_t answer = 42;
    seen.clear();
    stopAt = nullptr;
    EXPECT_EQ(bz_Phys_WalkDescendants(&f.root, visit, &answer), 0);
    // Depth first: a's child g comes before a's sibling b, and the root itself is not visited.
    EXPECT_EQ(seen, (std::vector<BZDObject *>{&f.a, &f.g, &f.b}));
    seen.clear();
    stopAt = &f.g;
    // Stopping at g returns the visitor's 42, and b is never visited.
    EXPECT_EQ(bz_Phys_WalkDescendants(&f.root, visit, &answer), 42);
    EXPECT_EQ(seen, (std::vector<BZDObject *>{&f.a, &f.g}));
    seen.clear();
    // g has no children, so nothing is visited and the result is 0.
    EXPECT_EQ(bz_Phys_WalkDescendants(&f.g, visit, &answer), 0);
    EXPECT_TRUE(seen.empty());
}

TEST(PhysModuleTest, CarryDescendantsMovesTheTreeRigidly)
{
    Family f;
    // The root turns a quarter about z and moves by (0, 5, 0).
    bz_M34_RotationZ(&f.m[0], 90.0f);
    // The root's startTransform still holds the identity at x = 0, so its change is the quarter
    // turn plus the move to (0, 5, 0).
    f.m[0].row[3] = V(0, 5, 0);
    bz_Phys_CarryDescendants(&f.root);
    // g stood at (3, 0, 0): 3 from the root's old origin; now it stands 3 along the root's
    // turned x axis from the root's new origin.
    bzV3 origin = V(0, 0, 0), g;
    bz_M34_TransformPointInto(&f.m[3], &g, &origin);
    bzV3 expected;
    const bzV3 local = V(3, 0, 0);
    // g began 3 along x from the root's old origin, so its offset in the root's frame is (3, 0,
    // 0), mapped here through the root's new matrix.
    bz_M34_TransformPointInto(&f.m[0], &expected, &local);
    EXPECT_NEAR(g.x, expected.x, 1e-5);
    EXPECT_NEAR(g.y, expected.y, 1e-5);
    for (int i = 0; i < 4; ++i)
    {
        BZDObject *b = i == 0 ? &f.root : i == 1 ? &f.a : i == 2 ? &f.b : &f.g;
        // After the carry each startTransform matches the object's present matrix.
        EXPECT_EQ(bz_Phys_MatricesEqual(&b->startTransform, &f.m[i]), 1) << i;
    }
    // Unmoved root: nothing moves.
    Family still;
    // Each startTransform already equals its transform, so the carry changes nothing and g keeps x
    // = 3.
    bz_Phys_CarryDescendants(&still.root);
    EXPECT_EQ(still.m[3].row[3].x, 3.0f);
}

TEST(PhysModuleTest, SpecialBodyIsFixed)
{
    // The global special body is dirtied first so that the reset is seen to overwrite velocity and
    // flags.
    bzgPhysSpecialBody.linearVelocity = V(1, 1, 1);
    bzgPhysSpecialBody.physicsFlags = 0;
    bz_Phys_ResetSpecialBody();
    EXPECT_TRUE(bz_Phys_IsFixed(bzgPhysSpecialBody.physicsFlags));
    EXPECT_EQ(bzgPhysSpecialBody.inverseMass, 0.0f);
    EXPECT_EQ(bz_V3_LengthSq(&bzgPhysSpecialBody.linearVelocity), 0.0f);
    EXPECT_EQ(bz_M34_IsIdentity(&bzgPhysSpecialBody.startTransform), 1);
}

// A controller of one element per lump: the lump is an int whose value is the element index.
struct FakeController
{
    // One controller element: its substance attribute, a pending flag, and the value markChanged
    // installs.
    struct Element
    {
        int32_t substance;
        int32_t pending;
        int32_t pendingValue;
    };
    // Static inline so the capture-less lambdas set up in the constructor can reach them.
    static inline Element elements[2];
    static inline int marks;
    FakeController()
    {
        elements[0] = {0, 0, 0};
        elements[1] = {0, 0, 0};
        marks = 0;
        // Earlier hooks are cleared before the fakes go in; the destructor resets again so later
        // tests see no controller.
        bz_Phys_ResetServices();
        bzgPhysDynamics.elementOfLump = [](void *lump) -> void *
        {
            // The lump's int picks the element; any value outside 0..1, such as the orphan's 5,
            // gives null.
            const int i = *static_cast<int *>(lump);
            return i >= 0 && i < 2 ? &elements[i] : nullptr;
        };
        bzgPhysDynamics.setAttribute = [](void *e, int32_t attribute, const void *value)
        {
            // "substance" is attribute 9 of the mechanics element class.
            if (attribute != 9)
                return 29;
            static_cast<Element *>(e)->substance = *static_cast<const int32_t *>(value);
            return 0;
        };
        bzgPhysDynamics.isPending = [](void *e, int32_t)
        { return static_cast<Element *>(e)->pending; };
        bzgPhysDynamics.markChanged = [](void *e, int32_t)
        {
            auto *el = static_cast<Element *>(e);
            // The pending value is copied in and pending is cleared; each call is counted so tests
            // see when an update ran.
            el->substance = el->pendingValue;
            el->pending = 0;
            ++marks;
        };
        bzgPhysDynamics.attributeAddress = [](void *e, int32_t attribute) -> void *
        { return attribute == 9 ? &static_cast<Element *>(e)->substance : nullptr; };
    }
    ~FakeController() { bz_Phys_ResetServices(); }
};

TEST(PhysModuleTest, BodySubstanceGoesThroughTheController)
{
    // The registered substances go back to their start-up set, so which slots are valid is known.
    ResetSubstancesToStartUp();
    int lump0 = 0, lump1 = 1, orphan = 5;
    {
        // No controller at all.
        bz_Phys_ResetServices();
        // With services reset there is no elementOfLump hook: a set gives 150 and a get reads 0.
        EXPECT_EQ(bz_Dyn_SetBodySubstance(&lump0, 3), 150);
        EXPECT_EQ(bz_Dyn_GetBodySubstance(&lump0), 0u);
    }
    FakeController controller;
    EXPECT_EQ(bz_Dyn_SetBodySubstance(&lump1, 40), 0);
    EXPECT_EQ(FakeController::elements[1].substance, 40);
    EXPECT_EQ(bz_Dyn_GetBodySubstance(&lump1), 40u);
    // Setting and reading an element that is not pending never calls markChanged.
    EXPECT_EQ(FakeController::marks, 0);
    // A lump without an element.
    EXPECT_EQ(bz_Dyn_SetBodySubstance(&orphan, 3), 150);
    EXPECT_EQ(bz_Dyn_GetBodySubstance(&orphan), 0u);
    // Slots that name no registered substance are refused and read as DEFAULT.
    for (uint32_t bad : {41u, 63u, 64u, 1000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(bz_Dyn_SetBodySubstance(&lump1, bad), BZ_ERROR_PARAMETER_OUT_OF_RANGE) << bad;
        EXPECT_EQ(FakeController::elements[1].substance, 40);
        // Element 0 is given the bad value directly, showing that a get maps an unregistered
        // stored slot to 0 instead of returning it.
        FakeController::elements[0].substance = int32_t(bad);
        EXPECT_EQ(bz_Dyn_GetBodySubstance(&lump0), 0u) << bad;
    }
    // A pending attribute is brought up to date before it is read.
    FakeController::elements[0] = {5, 1, 12};
    // Element 0 is pending with 12 waiting: the get calls markChanged once and reads 12, not the
    // stale 5.
    EXPECT_EQ(bz_Dyn_GetBodySubstance(&lump0), 12u);
    EXPECT_EQ(FakeController::marks, 1);
    // Pending is now 0, so a second read does not mark again.
    EXPECT_EQ(bz_Dyn_GetBodySubstance(&lump0), 12u);
    EXPECT_EQ(FakeController::marks, 1);
}
} // namespace
