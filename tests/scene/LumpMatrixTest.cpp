/*
 * Checks how lump matrices chain into transforms between two lumps or into the world, how a
 * world-relative lump ends that chain, and how switching a lump between parent-relative and
 * world-relative keeps its world place while the action replay records each switch and plays it
 * back both ways. Further tests cover a lump bound to dynamics objects, the mirror flag, a walk
 * that hands each lump its transform into the root, and an offset of a subtree. Most tests use the
 * three-lump chain, whose numbers are traced where they are checked.
 */
#include "scene/Lump.h"

#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/SceneServices.h"

#include "support/FakeScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace
{
constexpr float kTolerance = 1e-5f;

// Expected values are row-major: rows 0 to 2 hold the turned axes, row 3 the translation.
void ExpectMatrixNear(const bzM34 &m, const float (&expected)[12])
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.row[i].v[j], expected[i * 3 + j], kTolerance)
                << "row " << i << " col " << j;
}

void ExpectV3Near(const bzV3 &v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, kTolerance);
    EXPECT_NEAR(v.y, y, kTolerance);
    EXPECT_NEAR(v.z, z, kTolerance);
}

// world: translated (10, 0, 0); parent below it: turned 90 degrees about z, then moved by
// (1, 2, 3); child below the parent: moved by (1, 0, 0).
struct Chain
{
    bzLump *world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    bzLump *parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "parent");
    bzLump *child = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "child");
    Chain()
    {
        bz_M34_Translation(&world->matrix, 10, 0, 0);
        bz_M34_RotationZ(&parent->matrix, 90.0f);
        // SetTranslation keeps the turn made just before, so the parent both turns and moves; the
        // turn sends x to (0, 1, 0) and y to (-1, 0, 0).
        bz_M34_SetTranslation(&parent->matrix, 1, 2, 3);
        bz_M34_Translation(&child->matrix, 1, 0, 0);
        bz_Lump_Attach(world, parent);
        bz_Lump_Attach(parent, child);
    }
    ~Chain() { bz_Lump_DestroyTree(world); }
};

TEST(LumpMatrix, RelativeMatrixToItselfIsIdentity)
{
    Chain c;
    for (bzLump *lump : {c.world, c.parent, c.child})
    {
        bzM34 m;
        bz_Lump_GetRelativeMatrix(&m, lump, lump);
        ExpectMatrixNear(m, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    }
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, nullptr, nullptr);
    ExpectMatrixNear(m, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
}

TEST(LumpMatrix, ChainsIntoTheWorldAndBetweenLumps)
{
    Chain c;
    bzM34 m;
    // The child's origin: (1, 0, 0) turned to (0, 1, 0), plus (1, 2, 3), plus (10, 0, 0).
    bz_Lump_GetRelativeMatrix(&m, c.child, nullptr);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 3, 3});
    bzV3 p;
    const bzV3 local = {{{0, 0, 1}}};
    bz_Lump_PointToWorld(c.child, &local, &p);
    ExpectV3Near(p, 11, 3, 4);
    const bzV3 x = {{{1, 0, 0}}};
    bz_Lump_DirectionToWorld(c.child, &x, &p);
    ExpectV3Near(p, 0, 1, 0);

    // From the world into the child and between the child and the world lump.
    bz_Lump_GetRelativeMatrix(&m, nullptr, c.child);
    const bzV3 worldPoint = {{{11, 3, 3}}};
    bz_M34_TransformPointInto(&m, &p, &worldPoint);
    ExpectV3Near(p, 0, 0, 0);
    // Relative to the world lump its own (10, 0, 0) is left out, giving (1, 3, 3).
    bz_Lump_GetRelativeMatrix(&m, c.child, c.world);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 3, 3});
    // The parent's origin (1, 2, 3) less the child's (1, 3, 3) is (0, -1, 0), which turned back by
    // 90 degrees is (-1, 0, 0).
    bz_Lump_GetRelativeMatrix(&m, c.world, c.child);
    const bzV3 parentOrigin = {{{1, 2, 3}}};
    bz_M34_TransformPointInto(&m, &p, &parentOrigin);
    ExpectV3Near(p, -1, 0, 0);

    // Between two branches: a sibling of the parent at (0, 5, 0) below the world lump.
    bzLump *other = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "other");
    bz_M34_Translation(&other->matrix, 0, 5, 0);
    bz_Lump_Attach(c.world, other);
    // The child's (1, 3, 3) less other's (0, 5, 0) gives (1, -2, 3); the turn is the parent's
    // alone.
    bz_Lump_GetRelativeMatrix(&m, c.child, other);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 1, -2, 3});
}

TEST(LumpMatrix, WorldRelativeLumpEndsTheChain)
{
    Chain c;
    bz_M34_Translation(&c.child->matrix, 7, 8, 9);
    c.child->flags |= BZ_LUMP_WORLD;
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, c.child, nullptr);
    // With the world flag the child's own matrix is its whole world transform, the parent's turn
    // and all lumps above ignored.
    ExpectMatrixNear(m, {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9});
    // A lump below it starts from its world transform.
    bzLump *below = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "below");
    bz_M34_Translation(&below->matrix, 0, 0, 1);
    bz_Lump_Attach(c.child, below);
    bz_Lump_GetRelativeMatrix(&m, below, nullptr);
    ExpectMatrixNear(m, {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 10});
    // Into the parent's space: world (7, 8, 9) less (10, 0, 0), less (1, 2, 3), turned back.
    bz_Lump_GetRelativeMatrix(&m, c.child, c.parent);
    // (-3, 8, 9) less (1, 2, 3) is (-4, 6, 6), and turning back sends (x, y) to (y, -x): (6, 4,
    // 6).
    ExpectMatrixNear(m, {0, -1, 0, 1, 0, 0, 0, 0, 1, 6, 4, 6});
}

// What the replay holds of one session, newest first: (key, value).
int32_t CollectMatrixMode(bzReplaySession *, uintptr_t key, const void *data, void *parameter)
{
    uint32_t value;
    // Each event's data is the session's 4-byte element, read through memcpy so no alignment is
    // assumed; returning 0 lets the scan go on, since both events are expected.
    std::memcpy(&value, data, 4);
    static_cast<std::vector<std::pair<uintptr_t, uint32_t>> *>(parameter)->push_back({key, value});
    return 0;
}

// The action replay started and recording for one test, shut down after it.
struct RecordingReplay
{
    RecordingReplay()
    {
        // Clears any replay an earlier test left, so the sessions and event counts here start
        // empty.
        bz_Replay_Shutdown();
        EXPECT_EQ(bz_Replay_Start(1, 0, 1), 0);
        bz_Replay_RecordOn();
    }
    ~RecordingReplay() { bz_Replay_Shutdown(); }
};

TEST(LumpMatrix, SwitchingModesKeepsTheWorldPlaceAndIsRecorded)
{
    RecordingReplay replay;
    Chain c;
    // Going world-relative sets bit 0x40000000 and writes the child's world transform, as traced
    // in the chain test, into its own matrix.
    EXPECT_EQ(bz_Lump_MakeMatrixWorld(c.child), 0);
    EXPECT_EQ(c.child->flags & 0x40000000, 0x40000000u);
    ExpectMatrixNear(c.child->matrix, {0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 3, 3});
    // Moving the parents now leaves the child where it is.
    bz_M34_Translation(&c.world->matrix, 100, 0, 0);
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, c.child, nullptr);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 3, 3});
    EXPECT_EQ(bz_Lump_MakeMatrixWorld(c.child), 0); // already world-relative: no change

    // Back to parent-relative, the axis rows become identity, because the child's world turn is
    // the parent's own.
    EXPECT_EQ(bz_Lump_MakeMatrixRelative(c.child), 0);
    EXPECT_EQ(c.child->flags & 0x40000000, 0u);
    // (11, 3, 3) less (100, 0, 0), less (1, 2, 3), turned back by 90 degrees.
    ExpectMatrixNear(c.child->matrix, {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 90, 0});
    bz_Lump_GetRelativeMatrix(&m, c.child, nullptr);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 3, 3});
    EXPECT_EQ(bz_Lump_MakeMatrixRelative(c.child), 0);

    bzReplaySession *session =
        bz_Replay_FindSession("MAKE_MATRIX_GLOBAL", bz_Scene_ReplayMatrixMode);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->elementSize, 4u);
    EXPECT_EQ(session->undoMode, 1u);
    // Four calls but two events: the two calls that found the child already in the asked mode
    // recorded nothing.
    EXPECT_EQ(session->eventTotal, 2u);
    std::vector<std::pair<uintptr_t, uint32_t>> events;
    bz_Replay_Scan(0, CollectMatrixMode, session, BZ_REPLAY_SCAN_BACKWARDS, 0.0f, nullptr, &events);
    const uintptr_t key = reinterpret_cast<uintptr_t>(c.child);
    // Newest first: the switch to relative is stored as 0, the switch to world as 1, each keyed by
    // the lump's address.
    EXPECT_EQ(events, (std::vector<std::pair<uintptr_t, uint32_t>>{{key, 0}, {key, 1}}));

    // Played back: undone, the child is world-relative again, then parent-relative as at first.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(bz_Replay_Rewind(), 0);
    EXPECT_EQ(c.child->flags & 0x40000000, 0u);
    ASSERT_EQ(bz_Replay_PlayMany(), 0);
    EXPECT_EQ(c.child->flags & 0x40000000, 0u);
    bz_Replay_StopPlayback();
    // Nothing was recorded while playing back.
    EXPECT_EQ(session->eventTotal, 2u);
}

TEST(LumpMatrix, MatrixModeEventsPlayBothWays)
{
    Chain c;
    const uintptr_t key = reinterpret_cast<uintptr_t>(c.child);
    struct Case
    {
        uint32_t value;
        float weight;
        bool world;
    };
    // Each case runs on the state the one before left; here value 1 with weight 1, or value 0 with
    // weight -1, makes the child world-relative, the other pairs parent-relative, and 3 and 2 act
    // as 1 and 0.
    const Case cases[] = {{1, 1.0f, true}, {1, -1.0f, false}, {0, -1.0f, true}, {0, 1.0f, false},
                          {3, 1.0f, true}, {2, -1.0f, true},  {2, 1.0f, false}};
    for (const Case &k : cases)
    {
        const uint8_t type = c.child->type;
        bz_Scene_ReplayMatrixMode(nullptr, &k.value, nullptr, key, k.weight);
        EXPECT_EQ((c.child->flags & 0x40000000) != 0, k.world) << k.value << " " << k.weight;
        EXPECT_EQ(c.child->type, type);
    }
    // Whatever the mode, the child stays where it is in the world.
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, c.child, nullptr);
    ExpectMatrixNear(m, {0, 1, 0, -1, 0, 0, 0, 0, 1, 11, 3, 3});
}

TEST(LumpMatrix, NothingIsRecordedWithoutARecordingReplay)
{
    bz_Replay_Shutdown();
    Chain c;
    EXPECT_EQ(bz_Lump_MakeMatrixWorld(c.child), 0);
    EXPECT_EQ(bz_Replay_FindSession("MAKE_MATRIX_GLOBAL", bz_Scene_ReplayMatrixMode), nullptr);
}

TEST(LumpMatrix, BoundLumpReadsTheControllerAttribute)
{
    FakeDynamics dynamics;
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "body");
    FakeElement element = {};
    bz_M34_Translation(&element.attribute, 3, 3, 3);
    element.currentClass = 1;
    FakeBody body = {};
    lump->dynamicsElement = &element;
    lump->dynamicsObject = &body;
    // While currentClass is 1 and overrideWord is 0, the lump's matrix is the element's attribute,
    // and each such read raises the element's announced count.
    EXPECT_EQ(bz_Lump_GetMatrix(lump), &element.attribute);
    EXPECT_EQ(element.announced, 1);
    body.overrideWord = 1;
    // A nonzero overrideWord, or a currentClass of 0, sends the read back to the lump's own
    // matrix.
    EXPECT_EQ(bz_Lump_GetMatrix(lump), &lump->matrix);
    body.overrideWord = 0;
    element.currentClass = 0;
    EXPECT_EQ(bz_Lump_GetMatrix(lump), &lump->matrix);
    element.currentClass = 1;
    bzV3 p;
    const bzV3 origin = {{{0, 0, 0}}};
    // PointToWorld follows the same choice, so the origin lands on the attribute's (3, 3, 3).
    bz_Lump_PointToWorld(lump, &origin, &p);
    ExpectV3Near(p, 3, 3, 3);

    bz_Lump_Destroy(lump);
    // Destroying the bound lump calls the fake dynamics for links, mechanics, then element.
    EXPECT_EQ(dynamics.calls, (std::vector<std::string>{"links", "mechanics", "element"}));
}

TEST(LumpMatrix, MirrorFlagFollowsTheDeterminant)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "m");
    struct Case
    {
        uint32_t axes;
        uint32_t mirrored;
    };
    // Applied one after another to the same matrix.
    const Case cases[] = {{1, 2}, {2, 0}, {4, 2}, {7, 0}, {0, 0}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(bz_Lump_SetMirror(lump, c.axes), 0);
        EXPECT_EQ(lump->flags & 2, c.mirrored) << c.axes;
    }
    ExpectMatrixNear(lump->matrix, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    bz_Lump_Destroy(lump);
}

TEST(LumpMatrix, WalkHandsEachLumpItsTransformIntoTheRoot)
{
    Chain c;
    bzLump *free = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "free");
    bz_M34_Translation(&free->matrix, 20, 0, 0);
    free->flags |= BZ_LUMP_WORLD;
    bz_Lump_Attach(c.parent, free);
    struct Seen
    {
        std::vector<std::string> names;
        std::vector<bzV3> origins;
    } seen;
    // The matrix handed over takes each lump into the root's space with the root's own (10, 0, 0)
    // left out, so World's origin is zero.
    bz_Lump_WalkFromRoot(
        c.world,
        [](bzLump *lump, const bzM34 *m, void *user) -> intptr_t
        {
            Seen *s = (Seen *)user;
            s->names.push_back(lump->name);
            s->origins.push_back(m->row[3]);
            return 0;
        },
        &seen);
    ASSERT_EQ(seen.names, (std::vector<std::string>{"World", "parent", "free", "child"}));
    ExpectV3Near(seen.origins[0], 0, 0, 0);
    ExpectV3Near(seen.origins[1], 1, 2, 3);
    ExpectV3Near(seen.origins[2], 10, 0, 0); // world (20, 0, 0) in the root's space
    ExpectV3Near(seen.origins[3], 1, 3, 3);

    const bzV3 offset = {{{1, 1, 1}}};
    // The offset is added as given to the translations of parent and child, not turned into the
    // parent's space: the child's (1, 0, 0) becomes (2, 1, 1), and the world lump above is
    // untouched.
    bz_Lump_OffsetTree(c.parent, &offset);
    ExpectV3Near(c.parent->matrix.row[3], 2, 3, 4);
    ExpectV3Near(c.child->matrix.row[3], 2, 1, 1);
    ExpectV3Near(c.world->matrix.row[3], 10, 0, 0);
}
} // namespace
