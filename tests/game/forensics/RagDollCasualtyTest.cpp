// A shot character falls as a rag-doll and comes to rest on the ground, and the casualties read
// the target killed.
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/forensics/Casualties.h"
#include "game/forensics/CasualtyActors.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/world/ShotWorld.h"

#include "RagDollFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
using namespace rag_doll_fixture;

class RagDollCasualtyTest : public RagDollFixture
{
};

TEST_F(RagDollCasualtyTest, AShotCharacterFallsAsARagDollAndComesToRestOnTheGround)
{
    ScriptActor actor{};
    actor.tag = SCRIPT_ACTOR_TAG;
    actor.type = SCRIPT_ACTOR_PERSON;
    Character *c = Make(&actor);
    ASSERT_NE(c, nullptr);
    actor.object = c;
    ASSERT_NE(gShotWorld.shotActor, nullptr);
    // The script's persons die by a "<DIE>" action with the rag-doll flag, through the
    // characters' own person calls.
    ScriptAction die{};
    die.kind = SCRIPT_ACTION_DIE;
    die.ragdoll = 1;
    ScriptReaction dies{};
    dies.trigger = SCRIPT_TRIGGER_FATAL_SHOT;
    dies.action = &die;
    LevelScript script{};
    script.defaultReactions = &dies;
    const ScriptActors savedActors = gScriptActors;
    const ScriptPersonCalls savedPersons = gScriptPersonCalls;
    gScriptActors.script = &script;
    CharacterActors_Install();
    // A killing wound in the chest: he falls, and goes limp as his fall begins.
    const bzV3 point = {0, 0, 0};
    gShotWorld.shotActor(&actor, c->type->spineBone, 1, 0, &point, 1.0f);
    Character_Update(c, 0.04f);
    gScriptActors = savedActors;
    gScriptPersonCalls = savedPersons;
    // The target killed: his casualty slot reads dead, by his name.
    std::snprintf(actor.name, sizeof actor.name, "Target");
    ScriptActor *savedKey = gScriptActors.key[SCRIPT_KEY_TARGET];
    gScriptActors.key[SCRIPT_KEY_TARGET] = &actor;
    Casualties_InstallKeyActors();
    EXPECT_EQ(Forensic_CasualtyState(0), 2u);
    EXPECT_STREQ(Forensic_CasualtyName(0), "Target");
    EXPECT_EQ(Forensic_CasualtyState(1), 0u);
    gScriptActors.key[SCRIPT_KEY_TARGET] = savedKey;
    gCasualtyWorld = gCasualtyWorldDefault;
    EXPECT_TRUE(actor.flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(c->state, CHAR_DEAD);
    ASSERT_TRUE(c->flags & CHAR_LIMP);
    ASSERT_TRUE(c->flags & CHAR_PHYSICS);
    ASSERT_EQ(c->physicsLevel, 3);
    RagDollOnGround(c);
    bz_Mech_Body(c->lump)->linearVelocity = {0.6f, 0, 0.3f};
    RagdollLive *r = Ragdoll_LiveOf(c);
    const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
    bzLump *skin = c->lump;
    while (skin && skin->type != BZ_LUMP_TYPE_SKINNED_MODEL)
        skin = bz_Lump_NextPreOrder(skin, c->lump);
    ASSERT_NE(skin, nullptr);
    auto *instance = static_cast<bzSkinInstance *>(skin->object);
    const int32_t foot = bz_Skeleton_FindBone(instance->model, nullptr, 0, "R Foot");
    ASSERT_GE(foot, 0);
    bzM34 footBefore;
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, foot, &footBefore), 0);

    // The torso and the six limbs are bodies of the character pool.
    const BZDPool *pool = bz_DynPool_Get(gRagdoll.pool);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->inUse, 7u);
    auto pooled = [pool](const BZDObject *b)
    { return b && b >= pool->bodies && b < pool->bodies + pool->capacity; };
    EXPECT_TRUE(pooled(bz_Mech_Body(c->lump)));
    for (int32_t i = 0; i < r->pieceCount; ++i)
        EXPECT_TRUE(pooled(bz_Mech_Body(r->pieces[i].lump))) << r->pieces[i].piece;

    int64_t blocks = 0;
    int32_t frames = 0;
    for (; frames < 75 && !(c->flags & CHAR_AT_REST); ++frames) // 3 s
    {
        bzMemStats before{}, after{};
        bz_Mem_GetStats(&before);
        Frame();
        bz_Mem_GetStats(&after);
        if (frames > 2)
            blocks += int64_t(after.blockCount) - int64_t(before.blockCount);
    }
    EXPECT_EQ(blocks, 0);
    // It came to rest within the 3 s: its bodies sleep.
    EXPECT_TRUE(c->flags & CHAR_AT_REST);
    EXPECT_TRUE(bz_Mech_Body(c->lump)->asleep);
    for (int32_t i = 0; i < r->pieceCount; ++i)
        EXPECT_TRUE(bz_Mech_Body(r->pieces[i].lump)->asleep) << r->pieces[i].piece;
    // It fell and lies still: the torso has stopped, and no limb stands up or has gone through
    // the ground.
    const BZDObject *torso = bz_Mech_Body(c->lump);
    ASSERT_TRUE(Finite(torso->startTransform.row[3]));
    EXPECT_LT(bz_V3_Length(&torso->linearVelocity), 0.1f);
    for (int32_t i = 0; i < r->pieceCount; ++i)
    {
        const BZDObject *b = bz_Mech_Body(r->pieces[i].lump);
        ASSERT_NE(b, nullptr);
        const RagdollLimb &limb = t->limbs[r->pieces[i].piece - 2];
        bzV3 ends[2];
        bz_M34_TransformPointInto(&b->startTransform, &ends[0], &limb.start);
        bz_M34_TransformPointInto(&b->startTransform, &ends[1], &limb.end);
        for (const bzV3 &e : ends)
        {
            ASSERT_TRUE(Finite(e));
            EXPECT_LT(e.y, 0.9f) << "piece " << r->pieces[i].piece; // below the standing hip
            // The legs lie on the ground, sunk by 2 cm at most. An arm's capsule (radius 0.12,
            // 0.6 of the shoulder's 0.2 m from the mid-line) is thicker than the chest's half
            // depth (0.08), so its joint holds its shoulder end pressed into the ground of a
            // body lying on its face or back: it stays above the ground with its axis.
            const bool arm =
                r->pieces[i].piece == RAGDOLL_ARM_LEFT || r->pieces[i].piece == RAGDOLL_ARM_RIGHT;
            EXPECT_GT(e.y - limb.radius, arm ? -limb.radius : -0.02f)
                << "piece " << r->pieces[i].piece;
        }
    }
    // The torso rests on the ground, sunk by 2 cm at most.
    for (const bzV3 &point : t->upper.points)
    {
        bzV3 w;
        bz_M34_TransformPointInto(&torso->startTransform, &w, &point);
        EXPECT_GT(w.y - t->upper.radius, -0.02f);
    }
    // The knees bend within their cone (35 degrees about the bend axis, 5 degrees spare).
    for (int32_t side : {RAGDOLL_SHIN_LEFT, RAGDOLL_SHIN_RIGHT})
    {
        RagdollLivePiece *shin = nullptr, *thigh = nullptr;
        for (int32_t i = 0; i < r->pieceCount; ++i)
        {
            if (r->pieces[i].piece == side)
                shin = &r->pieces[i];
            if (r->pieces[i].piece == side + 2)
                thigh = &r->pieces[i];
        }
        ASSERT_TRUE(shin && thigh);
        const bzM34 &s = bz_Mech_Body(shin->lump)->startTransform;
        const bzM34 &th = bz_Mech_Body(thigh->lump)->startTransform;
        // The shin's long axis in the thigh's frame against the bend axis.
        const bzV3 along = {-s.row[1].x, -s.row[1].y, -s.row[1].z};
        const bzV3 local = {bz_V3_Dot(&along, &th.row[0]), bz_V3_Dot(&along, &th.row[1]),
                            bz_V3_Dot(&along, &th.row[2])};
        const bzV3 bend = {0, -0.8290375f, -0.5591929f};
        const float cosine = bz_V3_Dot(&local, &bend);
        EXPECT_GT(cosine, std::cos((35.0f + 5.0f) * 3.14159265f / 180.0f)) << side;
    }
    // The skeleton follows: the foot moved with its shin and every pose is finite.
    bz_Skeleton_Update(skin, instance->model);
    bzM34 footAfter;
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, foot, &footAfter), 0);
    for (const bzV3 &row : footAfter.row)
        EXPECT_TRUE(Finite(row));
    const bzM34 world = bz_Mech_Body(c->lump)->startTransform;
    bzV3 footWorld;
    bz_M34_TransformPointInto(&world, &footWorld, &footAfter.row[3]);
    bzV3 shinEnd;
    RagdollLivePiece *rightShin = nullptr;
    for (int32_t i = 0; i < r->pieceCount; ++i)
        if (r->pieces[i].piece == RAGDOLL_SHIN_RIGHT)
            rightShin = &r->pieces[i];
    ASSERT_NE(rightShin, nullptr);
    const RagdollLimb &shinLimb = t->limbs[RAGDOLL_SHIN_RIGHT - 2];
    bz_M34_TransformPointInto(&bz_Mech_Body(rightShin->lump)->startTransform, &shinEnd,
                              &shinLimb.end);
    EXPECT_LT(bz_V3_Distance(&footWorld, &shinEnd), shinLimb.radius + 0.05f);

    // At rest the pool takes the bodies back within a few frames (its sweep visits a quarter
    // of its bodies a frame): the limbs go back to the free list, the level's count falls and
    // the character stays frozen where it lies, its skeleton as the bodies left it.
    const int32_t freeBefore = gRagdoll.freeCount;
    for (int32_t f = 0; f < 8 && bz_Mech_Body(c->lump); ++f)
        Frame();
    EXPECT_EQ(bz_Mech_Body(c->lump), nullptr);
    EXPECT_EQ(pool->inUse, 0u);
    EXPECT_EQ(Ragdoll_LiveOf(c), nullptr);
    EXPECT_EQ(gRagdoll.freeCount, freeBefore + 6);
    EXPECT_EQ(gRagdoll.live[3], 0);
    EXPECT_TRUE(c->flags & CHAR_LIMP);
    EXPECT_TRUE(c->flags & CHAR_FROZEN);
    EXPECT_FALSE(c->flags & (CHAR_PHYSICS | CHAR_LIVE_BODY));
    bz_Skeleton_Update(skin, instance->model);
    bzM34 footLying;
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, foot, &footLying), 0);
    bzV3 footLyingWorld;
    const bzM34 lying = WorldOfLump(c->lump);
    bz_M34_TransformPointInto(&lying, &footLyingWorld, &footLying.row[3]);
    EXPECT_LT(bz_V3_Distance(&footLyingWorld, &footWorld), 0.01f);
    // A reset gives the character back to animation; shot again it takes bodies anew.
    Ragdoll_Release(c);
    EXPECT_FALSE(c->flags & (CHAR_LIMP | CHAR_FROZEN));
    EXPECT_EQ(c->lump->poolSlot, 0u);
    Character_Reset(c, 0.0f);
    Character_Update(c, 0.04f);
    Ragdoll_SwitchToPhysics(c);
    EXPECT_EQ(c->physicsLevel, 3);
    EXPECT_EQ(PieceCount(c), 6);
    EXPECT_EQ(pool->inUse, 7u);
    Ragdoll_Release(c);
    EXPECT_EQ(pool->inUse, 0u);
    EXPECT_EQ(gRagdoll.freeCount, RAGDOLL_LIMB_LUMPS);
}
} // namespace
