// Rag-dolls over a standing figure and the real dynamics layer on flat ground: the physics
// level command and table, the template's masses, radii and pelvis box, the joints the limbs
// are hung with (recorded by a fake maker), a rider thrown with a slow vehicle, a shot character
// falling to rest on the ground, and the death, skins, worn accessories and body parts that go
// with it.
#include "game/characters/CharAccessoryTypes.h"
#include "game/characters/CharAnim.h"
#include "game/characters/CharDeath.h"
#include "game/characters/CharacterActors.h"
#include "game/characters/CharacterReplay.h"
#include "game/world/LevelLoad.h"
#include "game/characters/Character.h"
#include "game/characters/RagDoll.h"
#include "game/characters/RagDollReplay.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/world/ShotWorld.h"
#include "game/view/Camera.h"
#include "game/common/TextTable.h"
#include "game/characters/WornAccessories.h"

#include "CharacterFigure.h"
#include "CubeModel.h"
#include "ClockVirtualCounter.h"
#include "GroundScenario.h"
#include "PlayingReplay.h"
#include "ConsoleCapture.h"
#include "RagDollFigure.h"
#include "scene/AnimTestSupport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "dynamics/Dynamics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/BoneLumps.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "replay/ReplayPlayback.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/ModelGeometry.h"
#include "support/MechTestSupport.h"
#include "support/TestSupport.h"

#include "AccessoryWorld.h"
#include "RagDollFixture.h"
#include "RawAllocFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using namespace rag_doll_fixture;
using RagDollTest = RagDollFixture;

TEST_F(RagDollTest, TheLevelCommandTakesZeroToThreeAndRefusesTheRest)
{
    Run("debug");
    EXPECT_EQ(gRagdoll.level, 3);
    for (const char *bad :
         {"CharPhysicsLevel 5", "CharPhysicsLevel -1", "CharPhysicsLevel x", "CharPhysicsLevel"})
    {
        EXPECT_NE(Run(bad).find("Error"), std::string::npos) << bad;
        EXPECT_EQ(gRagdoll.level, 3) << bad;
    }
    Run("CharPhysicsLevel 1");
    EXPECT_EQ(gRagdoll.level, 1);
    Run("CharPhysicsLevel 0");
    EXPECT_EQ(gRagdoll.level, 0);
    // At 0 a character goes limp on its own body alone.
    Character *c = Make();
    Ragdoll_SwitchToPhysics(c);
    EXPECT_TRUE(c->flags & CHAR_LIMP);
    EXPECT_EQ(c->physicsLevel, 0);
    EXPECT_EQ(PieceCount(c), 0);
    ASSERT_NE(bz_Mech_Body(c->lump), nullptr);
    EXPECT_FLOAT_EQ(bz_Mech_Body(c->lump)->mass, 80.0f);
}

TEST_F(RagDollTest, TheTemplateHasTheTableMassesTheRadiusRulesAndThePelvisBox)
{
    CharType *type = Character_FindType("Person");
    ASSERT_NE(type, nullptr);
    const RagdollTemplate *t = Ragdoll_GetTemplate(type);
    ASSERT_NE(t, nullptr);
    struct Row
    {
        int32_t piece;
        float mass;
        const char *label;
        float radius; // by the rules over the figure (bone |x| 0.2 for arms, 0.1 for legs)
    };
    const Row rows[] = {
        {RAGDOLL_ARM_RIGHT, 4.0f, "Char arm", 0.12f},    // 0.6 x 0.2
        {RAGDOLL_ARM_LEFT, 4.0f, "Char arm", 0.12f},     //
        {RAGDOLL_LEG_RIGHT, 16.0f, "Char leg", 0.08f},   // 0.1 - 0.02
        {RAGDOLL_LEG_LEFT, 16.0f, "Char leg", 0.08f},    //
        {RAGDOLL_THIGH_RIGHT, 10.0f, "Char leg", 0.06f}, // 0.6 x 0.1
        {RAGDOLL_THIGH_LEFT, 10.0f, "Char leg", 0.06f},  //
        {RAGDOLL_SHIN_RIGHT, 6.4f, "Char shin", 0.06f},  // 0.6 x 0.1, as the thigh
        {RAGDOLL_SHIN_LEFT, 6.4f, "Char shin", 0.06f},
    };
    for (const Row &row : rows)
    {
        const RagdollLimb &limb = t->limbs[row.piece - 2];
        ASSERT_TRUE(limb.built) << row.piece;
        EXPECT_FLOAT_EQ(limb.mass, row.mass) << row.piece;
        EXPECT_STREQ(limb.label, row.label) << row.piece;
        EXPECT_NEAR(limb.radius, row.radius, 1e-5f) << row.piece;
        // The capsule spans its bone: its ends come in by the radius.
        EXPECT_TRUE(Finite(limb.start) && Finite(limb.end)) << row.piece;
    }
    // The one-piece leg runs from the thigh to the ankle (0.87 m), the thigh to the knee.
    const RagdollLimb &leg = t->limbs[RAGDOLL_LEG_RIGHT - 2];
    EXPECT_NEAR(leg.start.y - leg.end.y, 0.87f - 2.0f * 0.08f, 1e-4f);
    const RagdollLimb &thigh = t->limbs[RAGDOLL_THIGH_RIGHT - 2];
    EXPECT_NEAR(thigh.start.y - thigh.end.y, 0.45f - 2.0f * 0.06f, 1e-4f);
    // The pelvis box from the model's bounds: x widened by 0.1, top lowered 0.2, z 0.6 deeper,
    // and the bottom the height below the new top.
    const bzModel *m =
        static_cast<bzSkinInstance *>(type->bodyForm->lump->firstChild->object)->model;
    const float h = m->boxMax.y - m->boxMin.y;
    EXPECT_FLOAT_EQ(t->height, h);
    EXPECT_FLOAT_EQ(t->pelvisBox.min.x, m->boxMin.x - 0.1f);
    EXPECT_FLOAT_EQ(t->pelvisBox.max.x, m->boxMax.x + 0.1f);
    EXPECT_FLOAT_EQ(t->pelvisBox.max.y, m->boxMax.y - 0.2f);
    EXPECT_FLOAT_EQ(t->pelvisBox.min.y, m->boxMax.y - 0.2f - h);
    EXPECT_FLOAT_EQ(t->pelvisBox.max.z, m->boxMax.z + 0.6f);
    EXPECT_FLOAT_EQ(t->pelvisBox.min.z, m->boxMin.z);
    EXPECT_FLOAT_EQ(t->outerBox.min.x, -1.5f * h);
    EXPECT_FLOAT_EQ(t->outerBox.max.y, h);
    // The whole-body radius is half the smaller of the x and z extents.
    EXPECT_NEAR(t->whole.radius,
                0.5f * std::fmin(m->boxMax.x - m->boxMin.x, m->boxMax.z - m->boxMin.z), 1e-5f);
}

TEST_F(RagDollTest, TheLimbsAreHungWithTheTableAxesAndLimits)
{
    gRagdollJoints = {FakeFrames, FakeTwist, FakeCone};
    Character *c = Make();
    Ragdoll_SwitchToPhysics(c);
    ASSERT_EQ(c->physicsLevel, 3);
    RagdollLive *r = Ragdoll_LiveOf(c);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->pieceCount, 6);
    const bzV3 down = {0, -1, 0}, x = {1, 0, 0};
    const bzV3 legTwist = {0, -0.7071068f, 0.7071068f};
    const bzV3 bend = {0, -0.8290375f, -0.5591929f};
    int frames = 0, twists = 0, cones = 0;
    for (const JointCall &call : gJointCalls)
    {
        const int32_t piece = static_cast<int32_t>(call.a->idWord >> 8);
        EXPECT_EQ(call.a->idWord & 0xFF, 4u);
        if (piece == RAGDOLL_THIGH_LEFT || piece == RAGDOLL_THIGH_RIGHT)
        {
            EXPECT_EQ(call.b, c->lump);
            if (call.kind == 0)
            {
                ++frames;
                ExpectNear(call.axes[0], down, "thigh A");
                ExpectNear(call.axes[1], x, "thigh B");
                EXPECT_EQ(call.limits[0], -45.0f);
                EXPECT_EQ(call.limits[1], 90.0f);
                EXPECT_EQ(call.limits[2], -90.0f);
                EXPECT_EQ(call.limits[3], 90.0f);
            }
            else
            {
                ++twists;
                ExpectNear(call.axes[0], legTwist, "thigh twist");
                EXPECT_EQ(call.limits[0], 45.0f);
            }
        }
        else if (piece == RAGDOLL_ARM_LEFT || piece == RAGDOLL_ARM_RIGHT)
        {
            // d = unit(s, -0.01, 0.6), s the side of the arm's start; B = unit(d x A).
            const float s = piece == RAGDOLL_ARM_LEFT ? 1.0f : -1.0f;
            const float n = std::sqrt(1.0f + 0.0001f + 0.36f);
            const bzV3 d = {s / n, -0.01f / n, 0.6f / n};
            bzV3 b = {d.y * down.z - d.z * down.y, d.z * down.x - d.x * down.z,
                      d.x * down.y - d.y * down.x};
            const float bn = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
            b = {b.x / bn, b.y / bn, b.z / bn};
            if (call.kind == 0)
            {
                ++frames;
                ExpectNear(call.axes[0], down, "arm A");
                ExpectNear(call.axes[1], b, "arm B");
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(call.limits[k], k % 2 ? 90.0f : -90.0f);
            }
            else
            {
                ++twists;
                ExpectNear(call.axes[0], d, "arm twist");
                EXPECT_EQ(call.limits[0], 90.0f);
            }
        }
        else
        {
            ASSERT_TRUE(piece == RAGDOLL_SHIN_LEFT || piece == RAGDOLL_SHIN_RIGHT) << piece;
            ASSERT_EQ(call.kind, 2);
            ++cones;
            // Hung under its thigh.
            EXPECT_EQ(call.b->idWord >> 8, static_cast<uint32_t>(piece + 2));
            ExpectNear(call.axes[0], x, "shin hinge");
            ExpectNear(call.axes[3], bend, "shin bend");
            EXPECT_EQ(call.limits[0], 35.0f);
        }
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(twists, 4);
    EXPECT_EQ(cones, 2);

    // At level 2 the one-piece legs: (0,-1,0) and (1,0,0), +-90 twice, twist 90 about the
    // leg's third axis.
    gJointCalls.clear();
    gRagdoll.live[3] = gRagdoll.limits[3];
    Character *second = Make();
    Ragdoll_SwitchToPhysics(second);
    ASSERT_EQ(second->physicsLevel, 2);
    int legs = 0;
    for (const JointCall &call : gJointCalls)
        if ((call.a->idWord >> 8) == RAGDOLL_LEG_LEFT || (call.a->idWord >> 8) == RAGDOLL_LEG_RIGHT)
        {
            ++legs;
            if (call.kind == 0)
            {
                ExpectNear(call.axes[0], down, "leg A");
                ExpectNear(call.axes[1], x, "leg B");
                EXPECT_EQ(call.limits[0], -90.0f);
            }
            else
            {
                ExpectNear(call.axes[0], legTwist, "leg twist");
                EXPECT_EQ(call.limits[0], 90.0f);
            }
        }
    EXPECT_EQ(legs, 4);
}

TEST_F(RagDollTest, LevelsFillFromTheTopDownAndASecondSwitchDoesNothing)
{
    // Five at each of levels 3, 2 and 1, then none left: limp without limbs.
    const int32_t expected[] = {3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 0};
    const int32_t pieces[] = {6, 4, 2};
    std::vector<Character *> made;
    for (int32_t want : expected)
    {
        Character *c = Make();
        ASSERT_NE(c, nullptr);
        made.push_back(c);
        Ragdoll_SwitchToPhysics(c);
        EXPECT_EQ(c->physicsLevel, want);
        EXPECT_EQ(PieceCount(c), want ? pieces[3 - want] : 0);
    }
    EXPECT_EQ(gRagdoll.lastStatus, 10);
    EXPECT_EQ(gRagdoll.live[3], 5);
    EXPECT_EQ(gRagdoll.live[2], 5);
    EXPECT_EQ(gRagdoll.live[1], 5);
    // A level changed later leaves the limp alone; a second switch does nothing.
    Run("debug");
    Run("CharPhysicsLevel 1");
    Character *first = made.front();
    const bzLump *limb = Ragdoll_LiveOf(first)->pieces[0].lump;
    Ragdoll_SwitchToPhysics(first);
    EXPECT_EQ(first->physicsLevel, 3);
    EXPECT_EQ(PieceCount(first), 6);
    EXPECT_EQ(Ragdoll_LiveOf(first)->pieces[0].lump, limb);
    EXPECT_EQ(gRagdoll.live[3], 5);
    // A release makes room again.
    Ragdoll_Release(first);
    EXPECT_EQ(gRagdoll.live[3], 4);
    EXPECT_FALSE(first->flags & CHAR_LIMP);
    EXPECT_EQ(bz_Mech_Body(first->lump), nullptr);
}

TEST_F(RagDollTest, ARiderOnASlowVehicleIsThrownWithItsMotion)
{
    struct Case
    {
        float speed;
        bool thrown;
    };
    for (const Case k : {Case{0.5f, true}, Case{0.75f, false}})
    {
        bzLump *car = BoxBody("car", {{-1, 0, -2}, {1, 1, 2}}, 1000.0f);
        ASSERT_NE(car, nullptr);
        bz_Mech_Body(car)->linearVelocity = {0, 0, k.speed};
        bz_Mech_Body(car)->angularVelocity = {0, 0.4f, 0};
        Character *c = Make(nullptr, "Person", car);
        ASSERT_EQ(c->lump->parent, car);
        Ragdoll_SwitchToPhysics(c);
        ASSERT_TRUE(c->flags & CHAR_PHYSICS);
        EXPECT_NE(c->lump->parent, car); // it left the car
        RagdollLive *r = Ragdoll_LiveOf(c);
        ASSERT_NE(r, nullptr);
        for (bzLump *l : BodiesOf(c, *r))
        {
            const BZDObject *b = bz_Mech_Body(l);
            ASSERT_NE(b, nullptr);
            if (k.thrown)
            {
                ExpectNear(b->linearVelocity, {0, 1.0f, k.speed}, "thrown velocity");
                ExpectNear(b->angularVelocity, {0, 0.95f * 0.4f, 0}, "thrown spin");
            }
            else
                ExpectNear(b->linearVelocity, {0, 0, 0}, "not thrown");
        }
        Character_Destroy(c);
    }
}

// A rider shot when the character pool has no body to give keeps his place as well as his
// flags: still under his car, where he sat, his skin placed as before; he is killed on his
// animation and is not limp.
TEST_F(RagDollTest, ARiderThatGetsNoBodyStaysInHisSeat)
{
    bzLump *car = BoxBody("car", {{-1, 0, -2}, {1, 1, 2}}, 1000.0f);
    ASSERT_NE(car, nullptr);
    Character *c = Make(nullptr, "Person", car);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->lump->parent, car);
    Character_BindPools(c->type);
    BZDPool *pool = bz_DynPool_Get(gRagdoll.pool);
    ASSERT_NE(pool, nullptr);
    bzLump *skin = Character_SkinLump(c);
    ASSERT_NE(skin, nullptr);
    const bzM34 lumpMatrix = c->lump->matrix, skinMatrix = skin->matrix;
    const bzM34 seated = WorldOfLump(skin);
    const uint32_t worldFlag = c->lump->flags & BZ_LUMP_WORLD;
    const uint32_t freeBodies = pool->freeCount;
    pool->freeCount = 0; // every body is out
    Ragdoll_SwitchToPhysics(c);
    pool->freeCount = freeBodies;
    EXPECT_EQ(bz_Mech_Body(c->lump), nullptr);
    EXPECT_FALSE(c->flags & CHAR_LIMP);
    EXPECT_EQ(c->state, CHAR_DEAD);
    EXPECT_EQ(c->lump->parent, car);
    EXPECT_EQ(c->lump->flags & BZ_LUMP_WORLD, worldFlag);
    EXPECT_EQ(std::memcmp(&c->lump->matrix, &lumpMatrix, sizeof lumpMatrix), 0);
    EXPECT_EQ(std::memcmp(&skin->matrix, &skinMatrix, sizeof skinMatrix), 0);
    for (int32_t k = 0; k < 4; ++k)
        ExpectNear(WorldOfLump(skin).row[k], seated.row[k], "seated");
    // The car moves on and takes him along.
    car->matrix.row[3].z += 5.0f;
    EXPECT_NEAR(WorldOfLump(skin).row[3].z, seated.row[3].z + 5.0f, 1e-4f);
    // With bodies to give he goes limp after all.
    Ragdoll_SwitchToPhysics(c);
    EXPECT_TRUE(c->flags & CHAR_LIMP);
    EXPECT_NE(bz_Mech_Body(c->lump), nullptr);
    Character_Destroy(c);
}

// A man on foot shot while running falls on with his run: every body of the rag-doll takes the
// animation's root motion from its first to its last frame times frame rate / frame count,
// turned into the world with him. Killed with drift as he runs, he falls on with the drift his
// death took, the same run; marked dying with drift but with no drift taken, or standing still,
// he takes none.
TEST_F(RagDollTest, ARunningManShotFallsWithHisRunVelocity)
{
    struct Case
    {
        float angle;    // degrees about y
        uint32_t flags; // besides being on foot
        bool moving;    // the animation carries him
        bool dies;      // killed with drift before he goes limp
        bzV3 expected;  // m/s
    };
    // 0.4 m along z over four frames at 25 a second: 2.5 m/s.
    const Case cases[] = {
        {0.0f, 0, true, false, {0, 0, 2.5f}},
        {0.0f, 0, true, true, {0, 0, 2.5f}},
        {0.0f, CHAR_DYING_WITH_DRIFT, true, false, {0, 0, 0}},
        {0.0f, 0, false, false, {0, 0, 0}},
    };
    for (const Case &k : cases)
    {
        Character *c = Character_Create("Person", k.angle, nullptr, nullptr);
        ASSERT_NE(c, nullptr);
        Character_Update(c, 0.04f);
        c->flags |= CHAR_ON_FOOT | k.flags;
        ASSERT_NE(c->current, nullptr);
        bzAnimation *a = c->current->animation;
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->frameCount, 4);
        ASSERT_EQ(a->fps, 25);
        bzV3 motion[4] = {{0, 0, 0}, {0, 0, 0.1f}, {0, 0, 0.2f}, {0, 0, 0.4f}};
        bzV3 *saved = a->motionPositions;
        if (k.moving)
            a->motionPositions = motion;
        if (k.dies)
            Character_Die(c, 0, 1, -1, nullptr, 1.0f);
        Ragdoll_SwitchToPhysics(c);
        a->motionPositions = saved;
        RagdollLive *r = Ragdoll_LiveOf(c);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->pieceCount, 6);
        for (bzLump *l : BodiesOf(c, *r))
        {
            const BZDObject *b = bz_Mech_Body(l);
            ASSERT_NE(b, nullptr);
            ExpectNear(b->linearVelocity, k.expected, "run velocity");
        }
        Character_Destroy(c);
    }
    // Turned a quarter round, he runs along his own facing in the world.
    Character *c = Character_Create("Person", 90.0f, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    Character_Update(c, 0.04f);
    c->flags |= CHAR_ON_FOOT;
    ASSERT_NE(Character_SkinLump(c), nullptr);
    const bzM34 facing = WorldOfLump(Character_SkinLump(c));
    bzAnimation *a = c->current->animation;
    bzV3 motion[4] = {{0, 0, 0}, {0, 0, 0.1f}, {0, 0, 0.2f}, {0, 0, 0.4f}};
    bzV3 *saved = a->motionPositions;
    a->motionPositions = motion;
    Ragdoll_SwitchToPhysics(c);
    a->motionPositions = saved;
    const bzV3 v = bz_Mech_Body(c->lump)->linearVelocity;
    EXPECT_NEAR(std::fabs(facing.row[2].x), 1.0f, 1e-4f); // his z runs along the world's x
    ExpectNear(v, {2.5f * facing.row[2].x, 0, 2.5f * facing.row[2].z}, "turned run");
    ExpectNear(c->driftVelocity, v, "kept as his drift");
}

// A person already dead (or injured) when he goes limp plays on with the animation of his state
// that is kept for rag-dolls: next when none waits (the change asked for), else after the next;
// limp, it takes over from the standing one at the next frame and plays on.
TEST_F(RagDollTest, ADeadManGoingLimpTakesHisStatesRagDollAnimation)
{
    ASSERT_TRUE(WriteStandingAnim("Limp"));
    WriteCharType("Limper", "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n"
                            "<DEAD_RAG_DOLL>\nLimp\n<DEAD>\nFall\n");
    for (const bool waiting : {true, false})
    {
        Character *c = Make(nullptr, "Limper");
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(Character_RequestState(c, CHAR_DEAD, -1, nullptr));
        ASSERT_NE(c->nextAnim, nullptr);
        EXPECT_STREQ(c->nextAnim->name, "Fall"); // standing, the rag-doll's one is not taken
        if (!waiting)
        {
            Character_Update(c, 0.04f);
            ASSERT_EQ(c->nextAnim, nullptr);
            ASSERT_STREQ(c->current->name, "Fall");
            c->flags &= ~CHAR_CHANGE_PENDING;
        }
        const float deathTime = c->deathTime;
        Ragdoll_SwitchToPhysics(c);
        ASSERT_TRUE(c->flags & CHAR_LIMP);
        EXPECT_EQ(c->state, CHAR_DEAD);
        EXPECT_EQ(c->deathTime, deathTime); // not killed again
        const CharAnim *limp = waiting ? c->afterNext : c->nextAnim;
        ASSERT_NE(limp, nullptr) << waiting;
        EXPECT_STREQ(limp->name, "Limp");
        EXPECT_TRUE(limp->flags & CHAR_ANIM_RAG_DOLL_ONLY);
        if (waiting)
        {
            EXPECT_STREQ(c->nextAnim->name, "Fall");
        }
        else
        {
            EXPECT_TRUE(c->flags & CHAR_CHANGE_PENDING);
        }
        // And it plays, limp: at the next frame it is the skin's animation and its time runs.
        Character_Update(c, 0.04f);
        ASSERT_NE(c->current, nullptr);
        EXPECT_STREQ(c->current->name, "Limp");
        EXPECT_NEAR(c->time, 0.04f, 1e-5f);
        const auto *instance = static_cast<bzSkinInstance *>(Character_SkinLump(c)->object);
        EXPECT_EQ(instance->anim, c->current->animation);
        Character_Update(c, 0.04f);
        EXPECT_NEAR(c->time, 0.08f, 1e-5f);
        EXPECT_EQ(c->frame, 2); // 25 frames a second, rounded up
        Character_Destroy(c);
    }
}

// A rag-doll lying still is not at rest while a moving body (a vehicle creeping over it,
// another rag-doll still falling) reaches it: that body could still push it. Once the body
// stops, the rag-doll rests after a second still.
TEST_F(RagDollTest, ARagDollIsNotAtRestWhileAMovingBodyTouchesIt)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    Ragdoll_SwitchToPhysics(c);
    ASSERT_EQ(c->physicsLevel, 3);
    RagDollOnGround(c);
    // A body creeping at 0.15 m/s over the spot where the rag-doll lies (it collides with
    // nothing, so that only its motion counts).
    bzLump *creeper = BoxBody("creeper", {{-3, 0.05f, -3}, {3, 2, 3}}, 50.0f);
    ASSERT_NE(creeper, nullptr);
    BZDObject *moving = bz_Mech_Body(creeper);
    moving->physicsFlags |= BZ_PHYS_NO_COLLISION;
    const bzV3 slide = {0.15f, 0, 0};
    ASSERT_NE(bz_Body_AddSetVelocityContact(moving, &slide, 0.0f, 0), nullptr);
    for (int32_t f = 0; f < 100; ++f) // 4 s: more than the rag-doll needs to lie still
    {
        Frame();
        ASSERT_NEAR(moving->linearVelocity.x, 0.15f, 1e-4f);
        ASSERT_FALSE(c->flags & CHAR_AT_REST) << "frame " << f;
    }
    ASSERT_NE(bz_Mech_Body(c->lump), nullptr);
    EXPECT_LT(bz_V3_Length(&bz_Mech_Body(c->lump)->linearVelocity), 0.1f); // it lies still
    // The body stops: at rest after a second, within 1.5 s.
    bz_Body_ReturnAllContacts(moving);
    moving->linearVelocity = {0, 0, 0};
    bz_Mech_Sleep(creeper);
    int32_t frames = 0;
    while (frames < 38 && !(c->flags & CHAR_AT_REST))
    {
        Frame();
        ++frames;
    }
    EXPECT_TRUE(c->flags & CHAR_AT_REST);
    EXPECT_GE(frames, 25);
    bz_Mech_DestroyElement(creeper, 1);
}

// A person set up by the level script has its type's pieces bound into the character pool:
// the whole body, the torso and each limb built, each on a slot of its own with its template
// body's form and mass; binding again changes nothing, and a type without a right leg binds
// no right-leg pieces.
TEST_F(RagDollTest, APersonOfTheScriptHasItsTypesPiecesBoundIntoTheCharacterPool)
{
    ScriptActor person{};
    person.tag = SCRIPT_ACTOR_TAG;
    person.type = SCRIPT_ACTOR_PERSON;
    std::strcpy(person.name, "Walker");
    std::strcpy(person.objectName, "Person");
    CharacterActors_Setup(&person, 0);
    Character *c = CharacterActors_Of(&person);
    ASSERT_NE(c, nullptr);
    const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(bz_DynPool_Get(gRagdoll.pool), nullptr);
    const float masses[RAGDOLL_PIECES] = {80.0f, 48.0f, 16.0f, 16.0f, 4.0f,
                                          4.0f,  6.4f,  6.4f,  10.0f, 10.0f};
    std::vector<uint32_t> seen;
    for (int32_t piece = 0; piece < RAGDOLL_PIECES; ++piece)
    {
        const bzDynBindRecord *slot = bz_DynPool_GetSlot(t->slots[piece]);
        ASSERT_NE(slot, nullptr) << piece;
        EXPECT_EQ(slot->pool, gRagdoll.pool) << piece;
        EXPECT_FLOAT_EQ(slot->mass, masses[piece]) << piece;
        EXPECT_EQ(slot->form, bz_Mech_Body(t->pieceLumps[piece])->form) << piece;
        EXPECT_EQ(slot->activated,
                  piece <= RAGDOLL_TORSO ? Ragdoll_ActivateBody : Ragdoll_ActivateLimb)
            << piece;
        EXPECT_EQ(slot->returned, piece <= RAGDOLL_TORSO ? Ragdoll_DeactivateBody : nullptr)
            << piece;
        EXPECT_EQ(slot->priority, Ragdoll_PoolPriority) << piece;
        // Each body is simulated and stepped and carries the character mark 0x40, the torso
        // also 0x8; none the top flag.
        const uint32_t want = piece <= RAGDOLL_TORSO ? 0x10848u : 0x10840u;
        EXPECT_EQ(slot->activationFlags, want) << piece;
        seen.push_back(t->slots[piece]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    // Nothing is live until someone is shot.
    EXPECT_EQ(bz_DynPool_Get(gRagdoll.pool)->inUse, 0u);
    EXPECT_EQ(bz_Mech_Body(c->lump), nullptr);
    const uint16_t torso = t->slots[RAGDOLL_TORSO];
    Character_BindPools(c->type);
    EXPECT_EQ(t->slots[RAGDOLL_TORSO], torso);
    CharType *oneLeg = Character_FindType("OneLeg");
    if (!oneLeg)
    {
        ASSERT_NE(Make(nullptr, "OneLeg"), nullptr);
        oneLeg = Character_FindType("OneLeg");
    }
    Character_BindPools(oneLeg);
    const RagdollTemplate *lame = Ragdoll_GetTemplate(oneLeg);
    ASSERT_NE(lame, nullptr);
    for (int32_t piece : {RAGDOLL_LEG_RIGHT, RAGDOLL_THIGH_RIGHT, RAGDOLL_SHIN_RIGHT})
        EXPECT_EQ(lame->slots[piece], 0u) << piece;
    EXPECT_NE(lame->slots[RAGDOLL_LEG_LEFT], 0u);
    person.object = nullptr;
}

// A person's lump struck (the contact's rag-doll) goes limp and dies at the current time: a
// standing one and an injured one alike; one already dead keeps its time of death.
TEST_F(RagDollTest, AStruckPersonGoesLimpAndDiesNowEvenWhenInjured)
{
    struct Case
    {
        int32_t state; // before the strike
        bool killedNow;
    };
    for (const Case k :
         {Case{CHAR_STATE_NONE, true}, Case{CHAR_INJURED, true}, Case{CHAR_DEAD, false}})
    {
        ScriptActor person{};
        person.tag = SCRIPT_ACTOR_TAG;
        person.type = SCRIPT_ACTOR_PERSON;
        std::strcpy(person.name, "Struck");
        std::strcpy(person.objectName, "Person");
        CharacterActors_Setup(&person, 0);
        Character *c = CharacterActors_Of(&person);
        ASSERT_NE(c, nullptr);
        Character_Update(c, 0.04f);
        if (k.state != CHAR_STATE_NONE)
        {
            Character_RequestState(c, k.state, -1, nullptr);
            ASSERT_EQ(c->state, k.state);
        }
        c->deathTime = -5.0f;
        counter_.AdvanceMs(500);
        bz_Timer_SmoothFrame();
        Ragdoll_StartRagdoll(c->lump);
        EXPECT_TRUE(c->flags & CHAR_LIMP) << k.state;
        EXPECT_EQ(c->state, CHAR_DEAD) << k.state;
        EXPECT_FLOAT_EQ(c->deathTime, k.killedNow ? bz_GetCurrentTime() : -5.0f) << k.state;
        Character_Destroy(c);
        person.object = nullptr;
    }
}

TEST_F(RagDollTest, ASkeletonWithoutALimbBuildsTheOthers)
{
    Character *c = Make(nullptr, "OneLeg");
    ASSERT_NE(c, nullptr);
    const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
    ASSERT_NE(t, nullptr);
    for (int32_t piece : {RAGDOLL_LEG_RIGHT, RAGDOLL_THIGH_RIGHT, RAGDOLL_SHIN_RIGHT})
        EXPECT_FALSE(t->limbs[piece - 2].built) << piece;
    for (int32_t piece : {RAGDOLL_LEG_LEFT, RAGDOLL_THIGH_LEFT, RAGDOLL_SHIN_LEFT, RAGDOLL_ARM_LEFT,
                          RAGDOLL_ARM_RIGHT})
        EXPECT_TRUE(t->limbs[piece - 2].built) << piece;
    Ragdoll_SwitchToPhysics(c);
    EXPECT_EQ(PieceCount(c), 4);
    // Every body is finite.
    EXPECT_TRUE(Finite(bz_Mech_Body(c->lump)->startTransform.row[3]));
    // A type without a body form has no template.
    CharType none{};
    none.index = 7;
    EXPECT_NE(Ragdoll_BuildTemplate(&none), 0);
    EXPECT_EQ(Ragdoll_GetTemplate(&none), nullptr);
}

TEST_F(RagDollTest, PoolPriorityFavoursNearAwakeAndNewestBodies)
{
    EXPECT_FLOAT_EQ(Ragdoll_PriorityValue(1, 10.0f, 0), -100.0f + 625.0f);
    EXPECT_FLOAT_EQ(Ragdoll_PriorityValue(1, 10.0f, 1), -100.0f + 3600.0f);
    EXPECT_FLOAT_EQ(Ragdoll_PriorityValue(0, 10.0f, 0), -10.0f - 2500.0f);
    EXPECT_FLOAT_EQ(Ragdoll_PriorityValue(0, 10.0f, 1), -10.0f);
}

// The pool values every piece of a live rag-doll as its character: a limb of the newest, awake,
// by minus its squared distance from the eye plus 3600; a limb of an older one plus 625.
TEST_F(RagDollTest, EveryLimbOfALiveRagDollHasItsCharactersPoolPriority)
{
    Character *older = Make();
    Character *newest = Make();
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newest, nullptr);
    Ragdoll_SwitchToPhysics(older);
    Ragdoll_SwitchToPhysics(newest);
    bzV3 eye = {0, 0, 0};
    if (const GameCamera *camera = Camera_Get(); camera && camera->lump)
        eye = WorldOfLump(camera->lump).row[3];
    for (Character *c : {older, newest})
    {
        RagdollLive *r = Ragdoll_LiveOf(c);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->pieceCount, 6);
        for (bzLump *l : BodiesOf(c, *r))
        {
            const BZDObject *b = bz_Mech_Body(l);
            ASSERT_NE(b, nullptr);
            ASSERT_FALSE(b->asleep);
            const bzV3 p = b->startTransform.row[3];
            const float d2 = (p.x - eye.x) * (p.x - eye.x) + (p.y - eye.y) * (p.y - eye.y) +
                             (p.z - eye.z) * (p.z - eye.z);
            const float want = -d2 + (c == newest ? 3600.0f : 625.0f);
            EXPECT_NEAR(Ragdoll_PoolPriority(l), want, 1e-2f) << l->name;
        }
    }
}

TEST_F(RagDollTest, DeathPutsOnTheSkinAndHeadWoundTheBloodSettingAllows)
{
    CharType *type = Character_FindType("Person");
    ASSERT_NE(type, nullptr);
    const char *names[] = {"Normal", "Alerted", "Dead"};
    for (int i = 0; i < 3; ++i)
        type->skins[i] = bz_CreateMaterialWithColour(names[i], 0xFF000000u | uint32_t(i));
    struct Case
    {
        int32_t blood, headWound, skin;
        bool wound;
    };
    for (const Case k : {Case{1, 1, CHAR_SKIN_DEAD, true}, Case{0, 1, CHAR_SKIN_ALERTED, false},
                         Case{1, 0, CHAR_SKIN_ALERTED, false}})
    {
        Game_SetBlood(k.blood);
        Character *c = Make();
        bzLump *wound = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "vessarwound");
        WornAccessory *w = Character_WearAccessory(c, wound, "vessarwound", c->type->headBone,
                                                   WORN_HEAD_WOUND, 0.0f);
        ASSERT_NE(w, nullptr);
        w->length = 2.0f;
        Character_UpdateAccessories(c, 4.0f);
        EXPECT_TRUE(wound->flags & 0x800); // hidden before death
        Character_Die(c, k.headWound, 0, c->type->headBone, nullptr, 5.0f);
        EXPECT_EQ(c->state, CHAR_DEAD);
        EXPECT_EQ(c->skinIndex, k.skin);
        EXPECT_EQ(c->deathTime, 5.0f);
        EXPECT_EQ((c->flags & CHAR_HEAD_WOUND_DEATH) != 0, k.headWound != 0);
        EXPECT_EQ((w->flags & WORN_SHOWN) != 0, k.wound);
        Character_UpdateAccessories(c, 6.0f);
        EXPECT_EQ((wound->flags & 0x800) == 0, k.wound); // shown within its length
        Character_UpdateAccessories(c, 7.5f);
        EXPECT_EQ((wound->flags & 0x800) == 0, k.wound); // and after it, until the reset
        // The dead skin stays through an alerted swap; a reset of the run puts the normal one
        // back and hides the wound.
        Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
        EXPECT_EQ(c->skinIndex, k.skin);
        EXPECT_EQ((w->flags & WORN_SHOWN) != 0, k.wound);
        Character_Reset(c, 0.0f);
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL);
        EXPECT_EQ(c->state, CHAR_AMBIENT);
        EXPECT_FALSE(w->flags & WORN_SHOWN);
        EXPECT_TRUE(wound->flags & 0x800);
        Character_Destroy(c);
    }
}

// A key-frame animation file of one track "Blob": x from 0 at 0 s to 0.25 at 2.5 s.
void WriteBlobAnimation(const std::string &path)
{
    AnimBytes f;
    f.Header(2.5f, 1);
    f.Channel(1, 2, 2)
        .KeyV3(0.0f, AV3(0, 0, 0), AV3(0, 0, 0), AV3(0, 0, 0))
        .KeyV3(2.5f, AV3(0.25f, 0, 0), AV3(0, 0, 0), AV3(0, 0, 0));
    f.EndTrack().U32(1).Name("Blob");
    WriteDataFile(path, std::string(f.b.begin(), f.b.end()));
}

// The type file's head wound loads its key-frame animation from the accessory's folder: the
// wound shows from the death, its lumps posed by their tracks for the animation's length, and
// stays shown after that until the reset hides it; a damaged animation leaves it shown too.
TEST_F(RagDollTest, AHeadWoundPlaysItsAnimationForItsLength)
{
    WriteBlobAnimation("DATA/CHARACTERS/COMMON/vessarwound/Wound.RBA");
    WriteDataFile("DATA/CHARACTERS/COMMON/badwound/Bad.RBA", "not an animation");
    WriteCharType("Target", std::string(kPerson) + "[ACCESSORIES]\n<HEAD_WOUND>\nvessarwound\n"
                                                   "Bip01 Head\nWound\nMist\n");
    WriteCharType("Damaged", std::string(kPerson) + "[ACCESSORIES]\n<HEAD_WOUND>\nbadwound\n"
                                                    "Bip01 Head\nBad\nMist\n");
    Game_SetBlood(1);
    Character *c = Make(nullptr, "Target");
    Character *d = Make(nullptr, "Damaged");
    ASSERT_TRUE(c && d);
    WornAccessory *wound = nullptr, *bad = nullptr;
    for (WornAccessory *w = c->worn; w; w = w->next)
        if (std::strcmp(w->name, "vessarwound") == 0)
            wound = w;
    for (WornAccessory *w = d->worn; w; w = w->next)
        if (std::strcmp(w->name, "badwound") == 0)
            bad = w;
    ASSERT_TRUE(wound && bad);
    EXPECT_EQ(wound->kind, uint32_t{WORN_HEAD_WOUND});
    EXPECT_FLOAT_EQ(wound->length, 2.5f);
    EXPECT_FLOAT_EQ(bad->length, 0.0f);
    bzLump *blob = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Blob");
    bz_Lump_Attach(wound->lump, blob);
    for (Character *k : {c, d})
        Character_Die(k, 1, 0, k->type->headBone, nullptr, 5.0f);
    float x[2] = {};
    int32_t i = 0;
    for (float time : {6.0f, 7.0f})
    {
        Character_UpdateAccessories(c, time);
        EXPECT_FALSE(wound->lump->flags & 0x800) << time; // shown within its length
        x[i++] = blob->matrix.row[3].x;
    }
    EXPECT_GT(x[0], 0.0f);
    EXPECT_GT(x[1], x[0]); // the blob moves on with the time since the death
    EXPECT_LT(x[1], 0.25f);
    for (float time : {7.6f, 65.0f})
    {
        Character_UpdateAccessories(c, time);
        EXPECT_FALSE(wound->lump->flags & 0x800) << time; // past its length: still shown
    }
    Character_ResetAccessories(c);
    Character_UpdateAccessories(c, 66.0f);
    EXPECT_TRUE(wound->lump->flags & 0x800); // the reset hides it
    Character_UpdateAccessories(d, 60.0f);
    EXPECT_FALSE(bad->lump->flags & 0x800);
}

// The type's head-wound lump ("HEAD_WOUND_DETAILS": an accessory's lump and its key-frame
// animation) is each character's own copy, out of the scene until a head-wound death with the
// blood setting on; it then hangs under the character, posed by its animation at the time since
// the death, until the animation has run its length; a reset takes it away, and the target's
// head wound ("vessarwound") takes it with it when the replay shows or hides the wound.
TEST_F(RagDollTest, AHeadWoundDeathHangsTheTypesHeadWoundLumpWhileItsAnimationRuns)
{
    WriteBlobAnimation("DATA/CHARACTERS/COMMON/skullwound/Gore.RBA");
    WriteCharType("Gored", std::string(kPerson) +
                               "[ACCESSORIES]\n<HEAD_WOUND>\nvessarwound\nBip01 Head\nWound\nMist\n"
                               "[HEAD_WOUND_DETAILS]\n-0.1, 0.0, -0.1\n0.1, 0.2, 0.1\n"
                               "skullwound\nGore\n");
    struct Case
    {
        int32_t blood, headWound;
        bool hangs;
    };
    for (const Case k : {Case{1, 1, true}, Case{0, 1, false}, Case{1, 0, false}})
    {
        Game_SetBlood(k.blood);
        Character *c = Make(nullptr, "Gored");
        ASSERT_NE(c, nullptr);
        ASSERT_NE(c->headWound, nullptr);
        ASSERT_NE(c->headWoundAnimation, nullptr);
        EXPECT_FLOAT_EQ(c->headWoundAnimation->length, 2.5f);
        EXPECT_EQ(c->headWound->parent, nullptr); // out of the scene while alive
        bzLump *blob = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Blob");
        bz_Lump_Attach(c->headWound, blob);
        Character_UpdateAccessories(c, 4.0f);
        EXPECT_EQ(c->headWound->parent, nullptr);
        Character_Die(c, k.headWound, 0, c->type->headBone, nullptr, 5.0f);
        EXPECT_EQ(c->headWound->parent == c->lump, k.hangs) << k.blood << k.headWound;
        float x[2] = {};
        int32_t i = 0;
        for (float time : {6.0f, 7.0f})
        {
            Character_UpdateAccessories(c, time);
            EXPECT_EQ(c->headWound->parent == c->lump, k.hangs) << time;
            x[i++] = blob->matrix.row[3].x;
        }
        if (k.hangs)
        {
            EXPECT_GT(x[0], 0.0f);
            EXPECT_GT(x[1], x[0]); // posed at the time since the death
            EXPECT_LT(x[1], 0.25f);
        }
        Character_UpdateAccessories(c, 4.9f); // before the death (a replay going back)
        EXPECT_EQ(c->headWound->parent, nullptr);
        Character_UpdateAccessories(c, 7.4f);
        EXPECT_EQ(c->headWound->parent == c->lump, k.hangs);
        Character_UpdateAccessories(c, 7.6f); // its animation has run its length
        EXPECT_EQ(c->headWound->parent, nullptr);
        // The replay's target wound takes the lump with it.
        WornAccessory *target = nullptr;
        for (WornAccessory *w = c->worn; w; w = w->next)
            if (std::strcmp(w->name, "vessarwound") == 0)
                target = w;
        ASSERT_NE(target, nullptr);
        Character_SetAccessoryFlags(target, WORN_SHOWN);
        EXPECT_EQ(c->headWound->parent, c->lump);
        Character_SetAccessoryFlags(target, 0);
        EXPECT_EQ(c->headWound->parent, nullptr);
        Character_Die(c, k.headWound, 0, c->type->headBone, nullptr, 10.0f);
        Character_Reset(c, 0.0f);
        EXPECT_EQ(c->headWound->parent, nullptr); // the reset takes it away
        Character_UpdateAccessories(c, 10.5f);
        EXPECT_EQ(c->headWound->parent, nullptr);
        Character_Destroy(c);
    }
}

// A head wound's effect (the impacts' puff named on its line) is the wound's own copy with its
// emitters stopped; shown, at the death or again by the replay, the wound starts it under itself
// only while the event or its replay is on screen and particles are not switched off; a reset
// stops it and takes it away.
TEST_F(RagDollTest, AHeadWoundsEffectStartsOnlyWhileTheEventOrItsReplayIsShown)
{
    {
        bzParticleSystem *system = nullptr;
        bzLump *puff = bz_Lump_CreateEmitter("puff", &system);
        ASSERT_NE(puff, nullptr);
        std::filesystem::create_directories("DATA/SFX/IMPACTS/Mist");
        ASSERT_EQ(bz_Lump_SaveCNT("DATA/SFX/IMPACTS/Mist/puff", puff, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(puff);
    }
    WriteCharType("Target", std::string(kPerson) + "[ACCESSORIES]\n<HEAD_WOUND>\nvessarwound\n"
                                                   "Bip01 Head\nWound\nMist\n");
    const int32_t savedState = *gGameShell.state, savedPhase = *gGameShell.phase;
    const int32_t savedParticles = gGameSettings.reg.particlesOff;
    struct Case
    {
        int32_t state, particlesOff;
        bool starts;
    };
    for (const Case k : {Case{GAME_STATE_PLAY, 0, true}, Case{GAME_STATE_REPLAY, 0, true},
                         Case{GAME_STATE_MENU, 0, false}, Case{GAME_STATE_PLAY, 1, false}})
    {
        gGameShell.setState(k.state, 3);
        gGameSettings.reg.particlesOff = k.particlesOff;
        Character *c = Make(nullptr, "Target");
        ASSERT_NE(c, nullptr);
        WornAccessory *w = nullptr;
        for (WornAccessory *e = c->worn; e; e = e->next)
            if (std::strcmp(e->name, "vessarwound") == 0)
                w = e;
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->effect, nullptr);
        ASSERT_EQ(w->effect->type, BZ_LUMP_TYPE_PARTICLE_EMITTER);
        auto *emitter = static_cast<bzParticleSystem *>(w->effect->object);
        EXPECT_EQ(w->effect->parent, nullptr);
        EXPECT_TRUE(emitter->flags & BZ_PS_KILLED); // stopped until shown
        Character_ShowHeadWound(w, 0, 5.0f);
        EXPECT_TRUE(w->flags & WORN_SHOWN);
        EXPECT_FLOAT_EQ(w->startTime, 5.0f);
        EXPECT_FALSE(w->lump->flags & 0x800);
        EXPECT_EQ(w->effect->parent == w->lump, k.starts) << k.state << k.particlesOff;
        EXPECT_EQ((emitter->flags & BZ_PS_KILLED) == 0, k.starts);
        Character_ShowHeadWound(w, 0, 6.0f); // once only
        EXPECT_FLOAT_EQ(w->startTime, 5.0f);
        Character_ResetAccessories(c);
        EXPECT_FALSE(w->flags & WORN_SHOWN);
        EXPECT_EQ(w->effect->parent, nullptr);
        EXPECT_TRUE(emitter->flags & BZ_PS_STOPPING);
        // The replay shows it again with its effect as the showing did, and hides it again.
        Character_SetAccessoryFlags(w, WORN_SHOWN);
        EXPECT_TRUE(w->flags & WORN_SHOWN);
        EXPECT_FALSE(w->lump->flags & 0x800);
        EXPECT_FLOAT_EQ(w->startTime, 5.0f);
        EXPECT_EQ(w->effect->parent == w->lump, k.starts) << k.state << k.particlesOff;
        EXPECT_EQ((emitter->flags & BZ_PS_STOPPING) == 0, k.starts);
        Character_SetAccessoryFlags(w, 0);
        EXPECT_EQ(w->effect->parent, nullptr);
        EXPECT_TRUE(w->lump->flags & 0x800);
        Character_Destroy(c);
    }
    gGameShell.setState(savedState, savedPhase);
    gGameSettings.reg.particlesOff = savedParticles;
}

TEST_F(RagDollTest, DyingWithDriftGivesTheBodyTheAnimationsMotion)
{
    Character *c = Make();
    ASSERT_NE(c->current, nullptr);
    bzAnimation *a = c->current->animation;
    ASSERT_NE(a, nullptr);
    // Root motion of 0.4 m along z over the animation's four frames at 25 a second.
    ASSERT_EQ(a->frameCount, 4);
    bzV3 motion[4] = {{0, 0, 0}, {0, 0, 0.1f}, {0, 0, 0.2f}, {0, 0, 0.4f}};
    bzV3 *saved = a->motionPositions;
    a->motionPositions = motion;
    Character_Die(c, 0, 1, -1, nullptr, 2.0f);
    a->motionPositions = saved;
    EXPECT_TRUE(c->flags & CHAR_DYING_WITH_DRIFT);
    ExpectNear(c->driftVelocity, {0, 0, 0.4f * 25.0f / 4.0f}, "drift");
}

TEST_F(RagDollTest, AKnockedOffHatFliesWithinTheRangesAndIsPutBackAtAReset)
{
    // Over 100 draws the velocity stays in its ranges: horizontal d s 0.2/m with s in
    // [1.5, 3.0], upward r 0.2/m with r in [2.0, 5.0].
    bz_RandomSetState(1234);
    const float mass = 0.2f, k = 0.2f / mass;
    const float n = std::sqrt(0.6f * 0.6f + 0.8f * 0.8f);
    const bzV3 d = {0.6f / n, 0.0f, 0.8f / n};
    for (int i = 0; i < 100; ++i)
    {
        bzV3 v, w;
        Character_KnockVelocity(&d, mass, 0, &v, &w);
        const float sx = v.x / (d.x * k), sz = v.z / (d.z * k);
        EXPECT_NEAR(sx, sz, 1e-4f);
        EXPECT_GE(sx, 1.5f - 1e-4f);
        EXPECT_LE(sx, 3.0f + 1e-4f);
        EXPECT_GE(v.y / k, 2.0f - 1e-4f);
        EXPECT_LE(v.y / k, 5.0f + 1e-4f);
        const float spin = std::sqrt(bz_V3_Dot(&w, &w)) / k;
        EXPECT_GE(spin, 5.0f - 1e-3f);
        EXPECT_LE(spin, 20.0f + 1e-3f);
        // A further push: upward r 0.2/m with r in [5.0, 10.0].
        Character_KnockVelocity(&d, mass, 1, &v, &w);
        EXPECT_GE(v.y / k, 5.0f - 1e-4f);
        EXPECT_LE(v.y / k, 10.0f + 1e-4f);
    }
    // Hostile directions still give finite motion.
    const float nan = std::nanf("");
    for (const bzV3 bad : {bzV3{nan, 0, 0}, bzV3{0, 0, 0}, bzV3{INFINITY, 1, 1}})
    {
        bzV3 v, w;
        Character_KnockVelocity(&bad, 0.0f, 0, &v, &w);
        EXPECT_TRUE(Finite(v) && Finite(w));
    }

    Character *c = Make();
    bzLump *hat = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "hat");
    bzLump *gun = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "gun");
    bzLump *badge = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "badge");
    hat->matrix.row[3] = {0, 0.1f, 0};
    WornAccessory *h =
        Character_WearAccessory(c, hat, "hat", c->type->headBone, WORN_DETACHABLE, 0.2f);
    WornAccessory *g =
        Character_WearAccessory(c, gun, "gun", c->type->spineBone, WORN_HANDGUN, 0.2f);
    WornAccessory *b = Character_WearAccessory(c, badge, "badge", c->type->spineBone, 0, 0.2f);
    ASSERT_TRUE(h && g && b);
    EXPECT_EQ(Character_FindWornAccessory(c, hat), h);
    EXPECT_EQ(Character_FindAccessoryLump(c, "HAT"), hat);
    // A fixed accessory does nothing.
    EXPECT_EQ(Character_HitAccessories(c, badge, &d), 0);
    EXPECT_EQ(badge->parent, c->lump);
    // The hat is knocked off: it leaves the character and flies as a body.
    EXPECT_EQ(Character_HitAccessories(c, hat, &d), 1);
    EXPECT_EQ(h->flags & (WORN_KNOCKED_OFF | WORN_FLYING), WORN_KNOCKED_OFF | WORN_FLYING);
    EXPECT_NE(hat->parent, c->lump);
    ASSERT_NE(bz_Mech_Body(hat), nullptr);
    ExpectNear(bz_Mech_Body(hat)->linearVelocity, h->velocity, "hat body");
    // A second hit while it flies does nothing.
    const bzV3 first = h->velocity;
    EXPECT_EQ(Character_HitAccessories(c, hat, &d), 0);
    ExpectNear(h->velocity, first, "still flying");
    // Lying still does not end its flight: it is still marked flying, and a hit does nothing.
    bz_Mech_Body(hat)->linearVelocity = {0, 0, 0};
    for (int i = 0; i < 20; ++i)
        Character_UpdateAccessories(c, 1.0f);
    EXPECT_TRUE(h->flags & WORN_FLYING);
    EXPECT_EQ(Character_HitAccessories(c, hat, &d), 0);
    // Once the reactions of the flight that knocked it off are sent it is pushed again.
    gShotWorld.releaseAccessory(h);
    EXPECT_FALSE(h->flags & WORN_FLYING);
    EXPECT_EQ(Character_HitAccessories(c, hat, &d), 1);
    EXPECT_GE(h->velocity.y / k, 5.0f - 1e-4f);
    // The handgun shows only once the gun-drawn time has passed.
    c->gunTime = 3.0f;
    Character_UpdateAccessories(c, 2.9f);
    EXPECT_TRUE(gun->flags & 0x800);
    Character_UpdateAccessories(c, 3.1f);
    EXPECT_FALSE(gun->flags & 0x800);
    // A reset: the hat back on its bone where it was worn, the handgun hidden again.
    Character_ResetAccessories(c);
    EXPECT_EQ(hat->parent, c->lump);
    EXPECT_EQ(bz_Mech_Body(hat), nullptr);
    EXPECT_EQ(h->flags & (WORN_KNOCKED_OFF | WORN_FLYING), 0u);
    ExpectNear(hat->matrix.row[3], {0, 0.1f, 0}, "hat back");
    EXPECT_TRUE(gun->flags & 0x800);
    // A camera cannot be worn.
    KeepAlive keep;
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 60.0f);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Character_WearAccessory(c, camera, "cam", 0, WORN_DETACHABLE, 0.2f), nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Error whilst trying to attach a lump.");
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("Attaching camera's", 0), 0u);
    EXPECT_EQ(camera->parent, nullptr);
    bz_Lump_Destroy(camera);
}

// The bodies the knocked-off hats fly with are made, each with its collision cache, when their
// pool is: the knock that hands one out in a shot's frame takes nothing from the heap.
TEST_F(RagDollTest, AKnockOffTakesNothingFromTheHeap)
{
    Character *c = Make();
    bzLump *hat = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "hat");
    WornAccessory *h =
        Character_WearAccessory(c, hat, "hat", c->type->headBone, WORN_DETACHABLE, 0.2f);
    ASSERT_NE(h, nullptr);
    const bzV3 d = {1, 0, 0};
    int calls = 0;
    {
        RawAllocFailure counter(INT_MAX); // counts, never fails
        ASSERT_EQ(Character_HitAccessories(c, hat, &d), 1);
        calls = RawAllocFailure::Calls();
    }
    EXPECT_EQ(calls, 0);
    const BZDObject *body = bz_Mech_Body(hat);
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->collisionCache, nullptr);
    Character_ResetAccessories(c);
}

// A knocked-off hat flies as the rounded box fitted to its model with the factor 0.5: a cube of
// side s rounds by min(s x 0.5 / 2, s / 2) = s / 4 and its body's bounds are the cube.
// A hat with no model flies as a small box.
TEST_F(RagDollTest, AKnockedOffHatsBodyIsTheRoundedBoxOfItsModel)
{
    Character *c = Make();
    bzModel *cube = MakeCubeModel("Brim", nullptr, -0.2f, 0.2f);
    ASSERT_NE(cube, nullptr);
    bzLump *hat = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "hat");
    bz_Lump_Attach(hat, bz_Lump_CreateModel(cube));
    bzLump *plain = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "cap");
    WornAccessory *h =
        Character_WearAccessory(c, hat, "hat", c->type->headBone, WORN_DETACHABLE, 0.2f);
    WornAccessory *p =
        Character_WearAccessory(c, plain, "cap", c->type->headBone, WORN_DETACHABLE, 0.2f);
    ASSERT_TRUE(h && p);
    const bzV3 d = {1, 0, 0};
    ASSERT_EQ(Character_HitAccessories(c, hat, &d), 1);
    ASSERT_EQ(Character_HitAccessories(c, plain, &d), 1);
    const BZDObject *body = bz_Mech_Body(hat);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->form, nullptr);
    bzShape *shape = body->form->firstShape;
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->kind, BZ_SHAPE_ROUNDED_POLYHEDRON);
    // The model's box (the cube, as the model services give it) rounded by the extent x 0.25.
    const float side = cube->boxMax.x - cube->boxMin.x;
    EXPECT_NEAR(side, 0.4f, 2e-3f);
    EXPECT_FLOAT_EQ(bz_Shape_AsPolyhedron(shape)->roundingRadius, side * 0.5f * 0.5f);
    const bzBox *b = bz_Shape_Bounds(shape);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(b->min.v[k], cube->boxMin.v[k], 1e-3f) << k;
        EXPECT_NEAR(b->max.v[k], cube->boxMax.v[k], 1e-3f) << k;
    }
    const BZDObject *capBody = bz_Mech_Body(plain);
    ASSERT_NE(capBody, nullptr);
    ASSERT_NE(capBody->form, nullptr);
    EXPECT_GT(bz_Shape_Bounds(capBody->form->firstShape)->max.x, 0.0f);
    Character_ResetAccessories(c);
    EXPECT_EQ(bz_Mech_Body(hat), nullptr);
    bz_ReleaseModel(cube);
}

TEST_F(RagDollTest, BodyPartsExcludeTheBoxMaximumAndIncludeTheSphereSurface)
{
    CharType *type = Character_FindType("Person");
    ASSERT_NE(type, nullptr);
    CharBodyPart parts[2] = {};
    std::snprintf(parts[0].name, sizeof parts[0].name, "CHEST");
    parts[0].bone = 2;
    parts[0].box = {{-0.1f, 0, -0.1f}, {0.1f, 0.3f, 0.1f}};
    std::snprintf(parts[1].name, sizeof parts[1].name, "SKULL");
    parts[1].bone = 3;
    parts[1].sphere = 1;
    parts[1].centre = {0, 0.1f, 0};
    parts[1].radius = 0.5f;
    CharBodyPart *saved = type->parts;
    const int32_t savedCount = type->partCount;
    type->parts = parts;
    type->partCount = 2;
    struct Case
    {
        int32_t bone;
        bzV3 point;
        const char *part;
    };
    const Case cases[] = {
        {2, {-0.1f, 0, -0.1f}, "CHEST"}, // the minimum corner is inside
        {2, {0.1f, 0.1f, 0}, nullptr},   // on the maximum x face: outside
        {2, {0, 0.3f, 0}, nullptr},      // on the maximum y face: outside
        {2, {0.0999f, 0.2999f, 0.0999f}, "CHEST"},
        {3, {0, 0.6f, 0}, "SKULL"}, // exactly on the sphere: inside
        {3, {0, 0.6001f, 0}, nullptr},
        {2, {0, 0.6f, 0}, nullptr}, // another bone's part
    };
    Character *c = Make();
    ASSERT_EQ(c->type, type);
    for (const Case &k : cases)
    {
        const CharBodyPart *part = Character_FindBodyPart(c, k.bone, &k.point);
        const char *got = Character_GetBodyPartName(part);
        if (part)
        {
            EXPECT_EQ(got, part->name);
        }
        if (k.part)
        {
            EXPECT_STREQ(got, k.part) << k.point.x << " " << k.point.y;
        }
        else
        {
            EXPECT_EQ(got, nullptr) << k.point.x << " " << k.point.y;
        }
    }
    type->parts = saved;
    type->partCount = savedCount;
}
} // namespace

namespace
{
bzReplaySession *FindSession(const char *name, uint32_t size)
{
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, name) == 0 && s->elementSize == size)
            return s;
    return nullptr;
}

// Recording on, the characters' sessions made and the type "Person" given its three skins; the
// type, or null when the replay cannot start or the type is missing. The "Skin change" session
// comes back through session.
CharType *RecordingWithSkins(bzReplaySession **session)
{
    bz_Replay_Shutdown();
    if (bz_Replay_Start(1, 0, 1) != BZ_REPLAY_OK)
        return nullptr;
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    *session = FindSession("Skin change", 8);
    CharType *type = Character_FindType("Person");
    if (!type)
        return nullptr;
    const char *names[] = {"Normal", "Alerted", "Dead"};
    for (int i = 0; i < 3; ++i)
        type->skins[i] = bz_CreateMaterialWithColour(names[i], 0xFF000000u | uint32_t(i));
    return type;
}

// Played back, the limb event takes the limbs off backwards and hangs them on again forwards,
// numbered 2 to 7; the matrix session clears and sets the limp flag; the frozen one freezes.
// A skin swap is recorded with the old and the new index: played backwards the old skin goes
// back on, forwards the new one, and nothing is recorded while it plays.
TEST_F(RagDollTest, ASkinChangeIsReplayedBothWays)
{
    bzReplaySession *skin = nullptr;
    CharType *type = RecordingWithSkins(&skin);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(skin, nullptr);
    Character *c = Make();
    bzLump *skinLump = Character_SkinLump(c);
    ASSERT_NE(skinLump, nullptr);
    RecordFrameBoundary(1000, 40);
    Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
    Character_SetSkin(c, CHAR_SKIN_ALERTED, 0); // no change, nothing recorded
    RecordFrameBoundary(1040, 40);
    Character_SetSkin(c, CHAR_SKIN_DEAD, 1);
    RecordFrameBoundary(1080, 40);
    EXPECT_EQ(skin->eventTotal, 2u);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL);
    EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_NORMAL]);
    for (int32_t i = 0; i < 3; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_DEAD);
    EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_DEAD]);
    EXPECT_EQ(skin->eventTotal, 2u);
    bz_Replay_Shutdown();
    Character_Destroy(c);
}

// The normal skin has an entry of its own: it goes on over the alerted and the dead skin alike,
// a swap to it is recorded ("Skin change") like any other, and a character starts with it and
// gets it back at the reset. A type without a normal skin leaves the skin on as it is.
TEST_F(RagDollTest, TheNormalSkinGoesOnOverEveryOtherSkin)
{
    bzReplaySession *session = nullptr;
    CharType *type = RecordingWithSkins(&session);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(session, nullptr);
    Character *c = Make();
    bzLump *skinLump = Character_SkinLump(c);
    ASSERT_NE(skinLump, nullptr);
    EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_NORMAL]);
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL);
    RecordFrameBoundary(1000, 40);
    for (const int32_t other : {int32_t{CHAR_SKIN_ALERTED}, int32_t{CHAR_SKIN_DEAD}})
    {
        ASSERT_TRUE(Character_SetSkin(c, other, 1));
        EXPECT_TRUE(Character_SetNormalSkin(c)) << other;
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL) << other;
        EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_NORMAL]) << other;
    }
    RecordFrameBoundary(1040, 40);
    EXPECT_EQ(session->eventTotal, 4u); // to alerted, back, to dead, back
    Character_SetSkin(c, CHAR_SKIN_DEAD, 1);
    Character_Reset(c, 0.0f);
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL);
    EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_NORMAL]);
    Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
    bzMaterial *normal = type->skins[CHAR_SKIN_NORMAL];
    type->skins[CHAR_SKIN_NORMAL] = nullptr;
    EXPECT_FALSE(Character_SetNormalSkin(c));
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED);
    EXPECT_EQ(skinLump->material, type->skins[CHAR_SKIN_ALERTED]);
    type->skins[CHAR_SKIN_NORMAL] = normal;
    bz_Replay_Shutdown();
    Character_Destroy(c);
}

// Played back, a limp body goes where the replay puts it: each frame its velocities and the
// forces given to it are cleared.
TEST_F(RagDollTest, PlayedBackALimpBodyHasItsVelocitiesAndForcesCleared)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Character *c = Make();
    Ragdoll_SwitchToPhysics(c);
    ASSERT_TRUE(c->flags & CHAR_LIMP);
    BZDObject *body = bz_Mech_Body(c->lump);
    ASSERT_NE(body, nullptr);
    RecordFrameBoundary(1000, 40);
    RecordFrameBoundary(1040, 40);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    bz_Replay_StepFrame();
    const bzV3 push = {0.0f, 500.0f, 0.0f};
    for (float dt : {0.04f, -0.04f, 0.0f})
    {
        SCOPED_TRACE(dt);
        body->linearVelocity = {1.0f, 2.0f, 3.0f};
        body->angularVelocity = {4.0f, 5.0f, 6.0f};
        ASSERT_NE(bz_Body_QueueForce(body, BZ_CONTACT_FORCE, &push, nullptr, 0), nullptr);
        Character_Update(c, dt);
        for (float v : {body->linearVelocity.x, body->linearVelocity.y, body->linearVelocity.z,
                        body->angularVelocity.x, body->angularVelocity.y, body->angularVelocity.z})
            EXPECT_EQ(v, 0.0f);
        EXPECT_EQ(body->forceList, nullptr);
    }
    bz_Replay_Shutdown();
    // Recording, the body keeps what it is given.
    body->linearVelocity = {1.0f, 2.0f, 3.0f};
    Character_Update(c, 0.04f);
    EXPECT_EQ(body->linearVelocity.y, 2.0f);
}

// A knock-off and a head wound shown are recorded with the accessory's flags before and after:
// played backwards the hat is worn again and the wound hidden, forwards the hat is off and the
// wound shows.
TEST_F(RagDollTest, AnAccessoryChangeIsReplayedBothWays)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    bzReplaySession *change = FindSession("Accessory change", 8);
    ASSERT_NE(change, nullptr);
    Character *c = Make();
    WornAccessory *hat = Character_WearAccessory(c, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "hat"), "hat",
                                                 c->type->headBone, WORN_DETACHABLE, 0.2f);
    WornAccessory *wound =
        Character_WearAccessory(c, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "vessarwound"), "vessarwound",
                                c->type->headBone, WORN_HEAD_WOUND, 0.0f);
    ASSERT_TRUE(hat && wound);
    Character_UpdateAccessories(c, 1.0f);
    ASSERT_TRUE(wound->lump->flags & 0x800);
    RecordFrameBoundary(1000, 40);
    const bzV3 d = {0, 0, 1};
    EXPECT_EQ(Character_HitAccessories(c, hat->lump, &d), 1);
    RecordFrameBoundary(1040, 40);
    Character_ShowHeadWounds(c, 1.1f);
    Character_ShowHeadWounds(c, 1.2f); // shown once: nothing more recorded
    RecordFrameBoundary(1080, 40);
    EXPECT_EQ(change->eventTotal, 2u);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_FALSE(hat->flags & WORN_KNOCKED_OFF);
    EXPECT_FALSE(wound->flags & WORN_SHOWN);
    EXPECT_TRUE(wound->lump->flags & 0x800);
    for (int32_t i = 0; i < 3; ++i)
        bz_Replay_StepFrame();
    EXPECT_TRUE(hat->flags & WORN_KNOCKED_OFF);
    EXPECT_TRUE(wound->flags & WORN_SHOWN);
    EXPECT_FALSE(wound->lump->flags & 0x800);
    EXPECT_EQ(change->eventTotal, 2u);
    bz_Replay_Shutdown();
}

// The skeletons' replay events of links and unlinks ("POOL_(UN)BIND_OBJECT"), oldest first.
struct BoneLumpRecord
{
    bzBoneLumpEvent event;
    uintptr_t key;
};
int32_t CollectBoneLumpRecord(bzReplaySession *, uintptr_t key, const void *data, void *records)
{
    BoneLumpRecord r;
    std::memcpy(&r.event, data, sizeof r.event);
    r.key = key;
    auto *all = static_cast<std::vector<BoneLumpRecord> *>(records);
    all->insert(all->begin(), r);
    return 0;
}
std::vector<BoneLumpRecord> BoneLumpRecords()
{
    std::vector<BoneLumpRecord> all;
    if (bzReplaySession *session =
            bz_Replay_FindSession("POOL_(UN)BIND_OBJECT", bz_Skeleton_ReplayBoneLumpEvent))
        bz_Replay_Scan(0, CollectBoneLumpRecord, session, BZ_REPLAY_SCAN_BACKWARDS, 0.0f, nullptr,
                       &all);
    return all;
}

// Going limp, a character's skin becomes physics-driven and its bone lumps are linked to the
// limbs hung on it: each physics bone (the thighs, the upper arms and the calves) to the limb of
// its piece (4 and 5 the arms, 6 and 7 the shins, 8 and 9 the thighs; left, right), the arms'
// entries (ids 4 and 5) with the second orientation (0.7071065, -0.7071065, 0, 0), the others
// with the first (0, 0, -0.7071065, 0.7071065). The link is recorded, keyed by the skin, with
// the slots as linked. Played back, the skin is unlinked and animated before the fall, linked
// and physics-driven from it. A reset gives the limbs back: the skin lets go of them first
// (recorded with the unlink mark in bit 0 of the first slot) and is animated again.
TEST_F(RagDollTest, ALimpCharactersSkinIsPhysicsDrivenWithItsLimbsLinkedAndRecorded)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    RagdollReplay_CreateSessions();
    Character *c = Make();
    bzLump *skin = Character_SkinLump(c);
    ASSERT_NE(skin, nullptr);
    auto *instance = static_cast<bzSkinInstance *>(skin->object);
    const uint8_t both = BZ_SKIN_PHYSICS | BZ_SKIN_LUMPS_LINKED;
    EXPECT_EQ(instance->flags & both, 0);
    RecordFrameBoundary(1000, 40);
    Ragdoll_SwitchToPhysics(c);
    RecordFrameBoundary(1040, 40);
    ASSERT_EQ(c->physicsLevel, 3);
    EXPECT_EQ(instance->flags & both, both);
    const RagdollLive *r = Ragdoll_LiveOf(c);
    ASSERT_NE(r, nullptr);
    const bzSkeleton *s = instance->model->part->skeleton;
    const auto *table = static_cast<const bzBoneLumpTable *>(s->boneLumps);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, 6);
    struct Row
    {
        const char *bone;
        uint8_t piece;
        bzQuat orientation;
    };
    const bzQuat general = {{0.0f, 0.0f, -0.7071065f, 0.7071065f}};
    const bzQuat arm = {{0.7071065f, -0.7071065f, 0.0f, 0.0f}};
    const Row rows[] = {{"R Thigh", 9, general}, {"L Thigh", 8, general}, {"R UpperArm", 5, arm},
                        {"L UpperArm", 4, arm},  {"R Calf", 7, general},  {"L Calf", 6, general}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.bone);
        const int32_t bone = bz_Skeleton_FindBone(instance->model, nullptr, 0, row.bone);
        ASSERT_GE(bone, 0);
        const int32_t slot = s->bones[bone].lumpSlot;
        ASSERT_GE(slot, 0);
        EXPECT_EQ(table->lumpId[slot], row.piece);
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(table->orientation[slot]->v[k], row.orientation.v[k]) << k;
        bzLump *limb = nullptr;
        for (int32_t i = 0; i < r->pieceCount; ++i)
            if (r->pieces[i].piece == row.piece)
                limb = r->pieces[i].lump;
        ASSERT_NE(limb, nullptr);
        EXPECT_EQ(instance->boneLumps[slot], limb);
    }
    std::vector<BoneLumpRecord> records = BoneLumpRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].key, reinterpret_cast<uintptr_t>(skin));
    bzLump *linked[BZ_BONE_LUMP_SLOTS];
    std::memcpy(linked, instance->boneLumps, sizeof linked);
    for (int32_t i = 0; i < BZ_BONE_LUMP_SLOTS; ++i)
        EXPECT_EQ(records[0].event.slots[i], reinterpret_cast<uintptr_t>(linked[i])) << i;

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_FALSE(c->flags & CHAR_LIMP);
    EXPECT_EQ(instance->flags & both, 0);
    bz_Replay_StepFrame();
    bz_Replay_StepFrame();
    ASSERT_TRUE(c->flags & CHAR_LIMP);
    EXPECT_EQ(instance->flags & both, both);
    for (int32_t i = 0; i < BZ_BONE_LUMP_SLOTS; ++i)
        EXPECT_EQ(instance->boneLumps[i], linked[i]) << i;
    bz_Replay_StopPlayback();

    // Recorded anew, the reset's unlinking.
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Character_Reset(c, 0.0f);
    EXPECT_EQ(instance->flags & both, 0);
    records = BoneLumpRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].key, reinterpret_cast<uintptr_t>(skin));
    EXPECT_EQ(records[0].event.slots[0], reinterpret_cast<uintptr_t>(linked[0]) | 1u);
    bz_Replay_Shutdown();
}

// A limp figure playing the animation its type keeps for rag-dolls stays posed by its bodies
// after its step: the skin holds the bodies' pose (no animation frame), its thigh where the
// mechanics frame left it.
TEST_F(RagDollTest, ALimpFigurePlayingItsRagDollAnimationStaysPosedByItsBodies)
{
    ASSERT_TRUE(WriteStandingAnim("Limp"));
    WriteCharType("Limper", "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n"
                            "<DEAD_RAG_DOLL>\nLimp\n<DEAD>\nFall\n");
    Character *c = Make(nullptr, "Limper");
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(Character_RequestState(c, CHAR_DEAD, -1, nullptr));
    Ragdoll_SwitchToPhysics(c);
    ASSERT_TRUE(c->flags & CHAR_PHYSICS);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    bzLump *skin = Character_SkinLump(c);
    auto *instance = static_cast<bzSkinInstance *>(skin->object);
    const int32_t thigh = bz_Skeleton_FindBone(instance->model, nullptr, 0, "R Thigh");
    ASSERT_GE(thigh, 0);
    bz_Skeleton_Update(skin, instance->model);
    bzM34 lying{};
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, thigh, &lying), 0);
    Character_Update(c, 0.04f);
    ASSERT_NE(c->current, nullptr);
    EXPECT_STREQ(c->current->name, "Limp");
    EXPECT_LT(instance->frame, 0);
    bz_Skeleton_Update(skin, instance->model);
    bzM34 after{};
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, thigh, &after), 0);
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(after.row[row].v[k], lying.row[row].v[k], 1e-5f) << row << k;
}

// The replayed events of one session, oldest first, with their keys.
struct ReplayedEvent
{
    std::vector<uint8_t> data;
    uintptr_t key;
};
int32_t CollectReplayedEvent(bzReplaySession *session, uintptr_t key, const void *data,
                             void *events)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    auto *all = static_cast<std::vector<ReplayedEvent> *>(events);
    all->insert(all->begin(), {{bytes, bytes + session->elementSize}, key});
    return 0;
}
std::vector<ReplayedEvent> ReplayedEvents(bzReplaySession *session)
{
    std::vector<ReplayedEvent> all;
    bz_Replay_Scan(0, CollectReplayedEvent, session, BZ_REPLAY_SCAN_BACKWARDS, 0.0f, nullptr, &all);
    return all;
}

// A rag-doll whose torso the pool takes back lies frozen in the pose its bodies left, written
// directly (frame -1) and converted once when it is drawn, and lets go of its limbs, the
// unlinking recorded. Playing that unlinking forwards, a nudge of its look and the nudge played
// back each leave the drawn pose as it stands: a pose with no animation frame to build it from is
// not marked for an update, which would convert its skinning transforms a second time.
TEST_F(RagDollTest, AFrozenRagDollKeepsItsPoseThroughItsReplayedUnlinkingAndNudges)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    RagdollReplay_CreateSessions();
    CharacterReplay_CreateSessions();
    Character *c = Make();
    Ragdoll_SwitchToPhysics(c);
    ASSERT_TRUE(c->flags & CHAR_PHYSICS);
    for (int32_t i = 0; i < 5; ++i)
        Frame();
    bz_DynObject_Deactivate(c->lump);
    ASSERT_TRUE(c->flags & CHAR_FROZEN);
    ASSERT_EQ(Ragdoll_LiveOf(c), nullptr);
    bzLump *skin = Character_SkinLump(c);
    auto *instance = static_cast<bzSkinInstance *>(skin->object);
    EXPECT_LT(instance->frame, 0);
    EXPECT_EQ(instance->flags & BZ_SKIN_LUMPS_LINKED, 0);
    bz_Skeleton_Update(skin, instance->model); // drawn
    const int32_t thigh = bz_Skeleton_FindBone(instance->model, nullptr, 0, "R Thigh");
    ASSERT_GE(thigh, 0);
    bzM34 lying{};
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, thigh, &lying), 0);
    auto expectLying = [&](const char *what)
    {
        bz_Skeleton_Update(skin, instance->model);
        bzM34 now{};
        ASSERT_EQ(bz_Skeleton_GetBoneMatrix(skin, instance->model, thigh, &now), 0);
        for (int32_t row = 0; row < 4; ++row)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(now.row[row].v[k], lying.row[row].v[k], 1e-5f) << what << row << k;
    };

    const std::vector<BoneLumpRecord> links = BoneLumpRecords();
    ASSERT_EQ(links.size(), 2u);
    ASSERT_EQ(links[1].event.slots[0] & 1u, 1u); // the unlinking
    bz_Skeleton_ReplayBoneLumpEvent(nullptr, &links[1].event, nullptr, links[1].key, 1.0f);
    expectLying("unlinking played");

    const bzV3 side = {1.0f, 0.0f, 0.0f};
    Character_UpdateLookAt(c, 0.9f, 1.0f / 30.0f, &side);
    expectLying("nudged");
    CharacterReplay_Nudge(c);
    bzReplaySession *nudges = FindSession("Char nudge", sizeof(bzQuat));
    ASSERT_NE(nudges, nullptr);
    const std::vector<ReplayedEvent> nudged = ReplayedEvents(nudges);
    ASSERT_FALSE(nudged.empty());
    nudges->apply(nudges, nudged.back().data.data(), nullptr, nudged.back().key, 1.0f);
    expectLying("nudge played");
    bz_Replay_Shutdown();
}

TEST_F(RagDollTest, ReplayedTheLimbsComeOffBackwardsAndGoBackOnForwards)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    RagdollReplay_CreateSessions();
    RagdollReplay_CreateSessions(); // registered once
    bzReplaySession *frozen = FindSession("Character dead no update", 0);
    bzReplaySession *limp = FindSession("Character dead no update", RagdollReplay_LimpSize());
    bzReplaySession *limbs =
        FindSession("Character attaching limb lumps", RagdollReplay_LimbsSize());
    ASSERT_TRUE(frozen && limp && limbs);
    EXPECT_NE(frozen, limp);
    int32_t named = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        named += std::strcmp(s->name, "Character dead no update") == 0;
    EXPECT_EQ(named, 2);

    Character *c = Make();
    RecordFrameBoundary(1000, 40);
    Ragdoll_SwitchToPhysics(c);
    RagdollReplay_RecordFrozen(c);
    c->flags |= CHAR_FROZEN;
    RecordFrameBoundary(1040, 40);
    RecordFrameBoundary(1080, 40);
    EXPECT_EQ(limp->eventTotal, 1u);
    EXPECT_EQ(limbs->eventTotal, 1u);
    EXPECT_EQ(frozen->eventTotal, 1u);
    RagdollLive *r = Ragdoll_LiveOf(c);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->pieceCount, 6);
    std::vector<bzLump *> pieces;
    for (int32_t i = 0; i < r->pieceCount; ++i)
    {
        pieces.push_back(r->pieces[i].lump);
        r->pieces[i].lump->idWord = 0xDEAD; // changed after the recording
    }

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_FALSE(c->flags & CHAR_LIMP);
    EXPECT_FALSE(c->flags & CHAR_FROZEN);
    for (bzLump *l : pieces)
        EXPECT_EQ(l->parent, nullptr);
    for (int32_t i = 0; i < 3; ++i)
        bz_Replay_StepFrame();
    EXPECT_TRUE(c->flags & CHAR_LIMP);
    EXPECT_TRUE(c->flags & CHAR_FROZEN);
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        EXPECT_EQ(pieces[i]->parent, c->lump) << i;
        EXPECT_EQ(pieces[i]->idWord, (uint32_t(i) + 2u) << 8 | 4u) << i;
    }
    // Nothing recorded while it plays.
    EXPECT_EQ(limbs->eventTotal, 1u);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// A type file's accessories dress each character: the description's mass and handgun mark, the
// bone named, a fixed one that a bullet does not move, and the types freed with the types.
TEST_F(RagDollTest, ATypesAccessoriesDressItsCharactersOnTheirBones)
{
    WriteCharType("Agent", std::string(kPerson) + "[ACCESSORIES]\n<DETACHABLE>\nhat\nBip01 Head\n"
                                                  "<FIXED>\ngun\nBip01 Spine1\n"
                                                  "<FIXED>\nbadge\nNo Such Bone\n");
    WriteDataFile("DATA/CHARACTERS/COMMON/hat/CHARACCESSORY.TXT",
                  "[NAME]\nAGENT_HAT\n[MASS]\n0.5\n");
    WriteDataFile("DATA/CHARACTERS/COMMON/gun/CHARACCESSORY.TXT", "[HANDGUN]\n[MASS]\nlots\n");
    // The display names the player reads come from the text table.
    WriteDataFile("DATA/TEXT.TXT", "[AGENT_HAT] grey felt hat\n[GUN] service pistol\n");
    Text_LoadTable();
    struct FreeTable
    {
        ~FreeTable() { Text_FreeTable(); }
    } freeTable;
    Character *c = Make(nullptr, "Agent");
    ASSERT_NE(c, nullptr);
    WornAccessory *hat = nullptr, *gun = nullptr, *badge = nullptr;
    for (WornAccessory *w = c->worn; w; w = w->next)
    {
        EXPECT_EQ(w->character, c);
        if (std::strcmp(w->name, "hat") == 0)
            hat = w;
        if (std::strcmp(w->name, "gun") == 0)
            gun = w;
        if (std::strcmp(w->name, "badge") == 0)
            badge = w;
    }
    ASSERT_TRUE(hat && gun && badge);
    EXPECT_EQ(hat->bone, c->type->headBone);
    EXPECT_EQ(hat->kind, uint32_t{WORN_DETACHABLE});
    EXPECT_FLOAT_EQ(hat->mass, 0.5f);
    EXPECT_EQ(gun->bone, c->type->spineBone);
    EXPECT_EQ(gun->kind, uint32_t{WORN_HANDGUN});
    EXPECT_FLOAT_EQ(gun->mass, 0.2f); // a mass that is no number keeps the default
    EXPECT_TRUE(gun->lump->flags & 0x800);
    EXPECT_EQ(badge->bone, 0); // a bone the skeleton lacks: the root
    EXPECT_EQ(hat->lump->parent, c->lump);
    EXPECT_EQ(hat->lump->idWord, 0x10000000u);
    EXPECT_EQ(gCharAccessoryTypes.count, 3);
    // Each type's own lump carries the accessories' id word too, a lump made for a type
    // without a container as well.
    for (int32_t i = 0; i < gCharAccessoryTypes.count; ++i)
        EXPECT_EQ(gCharAccessoryTypes.types[i].lump->idWord, 0x10000000u)
            << gCharAccessoryTypes.types[i].key;
    // A second character shares the loaded types.
    Character *second = Make(nullptr, "Agent");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(gCharAccessoryTypes.count, 3);
    EXPECT_NE(Character_FindAccessoryLump(second, "hat"), hat->lump);
    // Bullets read the entries through the shots' table.
    ShotAccessoryInfo info = {};
    ScriptActor actor{};
    c->actor = &actor;
    EXPECT_EQ(gShotWorld.findWornAccessory(&actor, hat->lump, &info), hat);
    EXPECT_EQ(info.bone, c->type->headBone);
    EXPECT_EQ(info.entryFlags, 0u); // worn: neither knocked off nor held
    EXPECT_STREQ(info.typeName, "grey felt hat");
    // Without a "[NAME]" the accessory's own name is the key.
    gShotWorld.accessoryInfo(gun, &info);
    EXPECT_STREQ(info.typeName, "service pistol");
    EXPECT_STREQ(gun->name, "gun");
    const bzV3 d = {0, 0, 1};
    gShotWorld.hitAccessory(&actor, hat, &d, 1.0f);
    EXPECT_TRUE(hat->flags & WORN_KNOCKED_OFF);
    gShotWorld.accessoryInfo(hat, &info);
    EXPECT_EQ(info.entryFlags, 0x3u); // knocked off (1) and held (2) by the hit
    // The flight's reactions release it: knocked off, no longer held.
    gShotWorld.releaseAccessory(hat);
    gShotWorld.accessoryInfo(hat, &info);
    EXPECT_EQ(info.entryFlags, 0x1u);
    c->actor = nullptr;
}

// Each character has a list of its own: a crowd of 33 wearing four accessories each (132 in
// all) wears every one, and the last character's hat is knocked off by a hit like the first's.
TEST_F(RagDollTest, EveryCharacterOfACrowdWearsEveryAccessoryOfItsType)
{
    WriteCharType("Agent", std::string(kPerson) + "[ACCESSORIES]\n<DETACHABLE>\nhat\nBip01 Head\n"
                                                  "<FIXED>\ngun\nBip01 Spine1\n"
                                                  "<FIXED>\nbadge\nBip01 Spine1\n"
                                                  "<FIXED>\nwatch\nBip01 Spine1\n");
    std::vector<Character *> crowd;
    for (int32_t i = 0; i < 33; ++i)
    {
        Character *c = Make(nullptr, "Agent");
        ASSERT_NE(c, nullptr) << i;
        crowd.push_back(c);
    }
    for (size_t i = 0; i < crowd.size(); ++i)
        for (const char *name : {"hat", "gun", "badge", "watch"})
        {
            bzLump *lump = Character_FindAccessoryLump(crowd[i], name);
            ASSERT_NE(lump, nullptr) << i << " " << name;
            EXPECT_EQ(lump->parent, crowd[i]->lump) << i << " " << name;
            const WornAccessory *w = Character_FindWornAccessory(crowd[i], lump);
            ASSERT_NE(w, nullptr) << i << " " << name;
            EXPECT_STREQ(w->name, name);
        }
    const bzV3 d = {0, 0, 1};
    for (Character *c : {crowd.front(), crowd.back()})
    {
        bzLump *hat = Character_FindAccessoryLump(c, "hat");
        EXPECT_EQ(Character_HitAccessories(c, hat, &d), 1);
        EXPECT_NE(hat->parent, c->lump);
        Character_ResetAccessories(c);
        EXPECT_EQ(hat->parent, c->lump);
    }
    // One that cannot be worn (here: the records of the level's accessories all taken) is named
    // on the developer text, not lost unseen.
    WriteCharType("Spy", std::string(kPerson) + "[ACCESSORIES]\n<FIXED>\nmonocle\nBip01 Head\n");
    DeveloperLines developer;
    const int32_t records = gCharAccessoryTypes.count;
    gCharAccessoryTypes.count = CHAR_ACCESSORY_TYPE_MAX;
    Character *spy = Make(nullptr, "Spy");
    gCharAccessoryTypes.count = records;
    ASSERT_NE(spy, nullptr);
    EXPECT_EQ(spy->worn, nullptr);
    EXPECT_EQ(std::count(developer.lines.begin(), developer.lines.end(),
                         "Character Spy: accessory monocle not worn"),
              1);
}

// Each type file's accessory is a record of its own with the kind that type file gives it: an
// accessory that one type wears fixed and another detachable stays fixed on the one (a bullet
// leaves it) and comes off the other, whichever type was dressed first; a head wound of one type
// is a plain worn accessory of another that lists it fixed, without the wound's animation.
TEST_F(RagDollTest, AnAccessoryNamedByTwoTypesHasTheKindEachTypeGivesIt)
{
    WriteBlobAnimation("DATA/CHARACTERS/COMMON/wound/Wound.RBA");
    WriteCharType("Guard", std::string(kPerson) + "[ACCESSORIES]\n<FIXED>\nhat\nBip01 Head\n"
                                                  "<DETACHABLE>\ncap\nBip01 Head\n"
                                                  "<HEAD_WOUND>\nwound\nBip01 Head\nWound\nMist\n");
    WriteCharType("Walker", std::string(kPerson) + "[ACCESSORIES]\n<DETACHABLE>\nhat\nBip01 Head\n"
                                                   "<FIXED>\ncap\nBip01 Head\n"
                                                   "<FIXED>\nwound\nBip01 Head\n");
    Character *guard = Make(nullptr, "Guard");
    Character *walker = Make(nullptr, "Walker");
    ASSERT_TRUE(guard && walker);
    struct Case
    {
        Character *who;
        const char *name;
        uint32_t kind;
        float length;
        bool comesOff;
    };
    const bzV3 d = {0, 0, 1};
    for (const Case k :
         {Case{guard, "hat", 0u, 0.0f, false},
          Case{guard, "cap", uint32_t{WORN_DETACHABLE}, 0.0f, true},
          Case{guard, "wound", uint32_t{WORN_HEAD_WOUND}, 2.5f, false},
          Case{walker, "hat", uint32_t{WORN_DETACHABLE}, 0.0f, true},
          Case{walker, "cap", 0u, 0.0f, false}, Case{walker, "wound", 0u, 0.0f, false}})
    {
        WornAccessory *w = nullptr;
        for (WornAccessory *e = k.who->worn; e; e = e->next)
            if (std::strcmp(e->name, k.name) == 0)
                w = e;
        ASSERT_NE(w, nullptr) << k.name;
        EXPECT_EQ(w->kind, k.kind) << k.who->type->name << " " << k.name;
        EXPECT_FLOAT_EQ(w->length, k.length) << k.who->type->name << " " << k.name;
        Character_HitAccessories(k.who, w->lump, &d);
        EXPECT_EQ((w->flags & WORN_KNOCKED_OFF) != 0, k.comesOff)
            << k.who->type->name << " " << k.name;
        EXPECT_EQ(w->lump->parent == k.who->lump, !k.comesOff)
            << k.who->type->name << " " << k.name;
    }
}
} // namespace

namespace
{
// More limp characters than live records: the rest go limp without bodies; bounds of no size
// give forms of the least radius, never a NaN.
TEST_F(RagDollTest, BadBoundsAndTooManyCharactersGiveNoNaNAndNoBody)
{
    Run("debug");
    Run("CharPhysicsLevel 0"); // bodies alone, quick to make
    for (int32_t i = 0; i < RAGDOLL_LIVE_MAX; ++i)
    {
        Character *c = Make();
        ASSERT_NE(c, nullptr);
        Ragdoll_SwitchToPhysics(c);
        ASSERT_NE(bz_Mech_Body(c->lump), nullptr) << i;
    }
    // With every live record in use the next still falls on a body of its own: the one the pool
    // values least (not the newest) gives its body back and lies frozen, still limp.
    Character *newest = nullptr;
    for (Character *k = Character_First(); k; k = k->next)
        if (Ragdoll_LiveOf(k) && gRagdoll.newest == k)
            newest = k;
    Character *late = Make();
    Ragdoll_SwitchToPhysics(late);
    EXPECT_TRUE(late->flags & CHAR_LIMP);
    ASSERT_NE(Ragdoll_LiveOf(late), nullptr);
    ASSERT_NE(bz_Mech_Body(late->lump), nullptr);
    EXPECT_EQ(gRagdoll.lastStatus, 0);
    int32_t lying = 0;
    for (Character *k = Character_First(); k; k = k->next)
        if (k != late && !Ragdoll_LiveOf(k))
        {
            ++lying;
            EXPECT_NE(k, newest);
            EXPECT_TRUE(k->flags & CHAR_LIMP);
            EXPECT_TRUE(k->flags & CHAR_FROZEN);
            EXPECT_EQ(bz_Mech_Body(k->lump), nullptr);
        }
    EXPECT_EQ(lying, 1);
    for (int32_t f = 0; f < 3; ++f)
        Frame();
    EXPECT_TRUE(Finite(bz_Mech_Body(late->lump)->startTransform.row[3]));
    Character_DestroyAll();

    CharType *type = Character_FindType("Person");
    ASSERT_NE(type, nullptr);
    bzModel *m = static_cast<bzSkinInstance *>(type->bodyForm->lump->firstChild->object)->model;
    const bzV3 lo = m->boxMin, hi = m->boxMax;
    m->boxMin = m->boxMax = {0, 1, 0};
    ASSERT_EQ(Ragdoll_BuildTemplate(type), 0);
    const RagdollTemplate *t = Ragdoll_GetTemplate(type);
    ASSERT_NE(t, nullptr);
    EXPECT_GT(t->whole.radius, 0.0f);
    for (const bzV3 &p : t->whole.points)
        EXPECT_TRUE(Finite(p));
    Run("CharPhysicsLevel 3");
    Character *c = Make();
    Ragdoll_SwitchToPhysics(c);
    ASSERT_NE(bz_Mech_Body(c->lump), nullptr);
    for (int32_t f = 0; f < 5; ++f)
        Frame();
    EXPECT_TRUE(Finite(bz_Mech_Body(c->lump)->startTransform.row[3]));
    m->boxMin = lo;
    m->boxMax = hi;
    m->boxMin.x = std::nanf("");
    EXPECT_NE(Ragdoll_BuildTemplate(type), 0); // bounds that are no numbers are refused
    m->boxMin = lo;
}
} // namespace
