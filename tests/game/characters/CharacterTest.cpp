// Characters over a figure made in code and type files written into a temporary DATA: the
// rising states, the picking of animations, the blend of a change, looping and one-shot
// animations, the idle's start frame from the actor's name, the head look's spring, limit and
// decay, the lump words, the shots' character entries, and hostile frame times.
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/characters/CharacterLookAhead.h"
#include "game/characters/CharacterMount.h"
#include "game/script/ScriptActors.h"
#include "physics/Physics.h"
#include "game/characters/CharacterReplay.h"
#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/characters/WornAccessories.h"
#include "game/world/ShotWorld.h"

#include "CharacterFigure.h"
#include "CharacterFixture.h"
#include "CubeModel.h"
#include "PlayingReplay.h"
#include "StandInVehicle.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Clock.h"
#include "dynamics/Dynamics.h"
#include "collision/DynamicsLink.h"
#include "game/characters/RagDoll.h"
#include "maths/Matrix.h"
#include "core/Debug.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "game/common/LumpWords.h"
#include "models/Animation.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace character_fixture;
using CharacterTest = CharacterFixture;

TEST_F(CharacterTest, ACharacterStartsIdleUnderTheNonOctreeLumpWithItsWords)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state, CHAR_AMBIENT);
    ASSERT_NE(c->current, nullptr);
    EXPECT_STREQ(c->current->name, "Idle");
    EXPECT_EQ(c->speed, 1.0f);
    ASSERT_NE(Character_NonOctreeLump(), nullptr);
    EXPECT_STREQ(Character_NonOctreeLump()->name, "Non-octree chars");
    EXPECT_EQ(Character_NonOctreeLump()->parent, world_);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    // Type 0, piece 1, kind 4, the top bit; and the bullets' query bit.
    EXPECT_EQ(c->lump->idWord, 0x80000104u);
    EXPECT_EQ(c->lump->queryFlags & GAME_LUMP_SHOOTABLE, GAME_LUMP_SHOOTABLE);
    EXPECT_EQ(Character_Count(), 1);
    EXPECT_EQ(Character_Create("Nobody", 0.0f, nullptr, nullptr), nullptr);
}

// A body can leave the lump's matrix world-relative without the character going limp; the
// reset makes it the parent's again.
TEST_F(CharacterTest, TheResetMakesTheLumpsMatrixTheParentsAgain)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    c->lump->flags |= BZ_LUMP_WORLD;
    Character_Reset(c, 0.0f);
    EXPECT_EQ(c->lump->flags & BZ_LUMP_WORLD, 0u);
    EXPECT_EQ(c->state, CHAR_AMBIENT);
}

// A skin left physics-posed (as the replay leaves a rider it takes back into his vehicle) is
// animated again after the reset: its animations pose it and carry its root.
TEST_F(CharacterTest, TheResetMarksTheSkinAsAnimated)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    bzSkinInstance *instance = nullptr;
    bzLump *skin = nullptr;
    for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL)
        {
            skin = l;
            instance = static_cast<bzSkinInstance *>(l->object);
        }
    ASSERT_NE(instance, nullptr);
    bz_Skeleton_SetPhysicsDriven(skin);
    ASSERT_NE(instance->flags & BZ_SKIN_PHYSICS, 0);
    Character_Reset(c, 0.0f);
    EXPECT_EQ(instance->flags & BZ_SKIN_PHYSICS, 0);
    EXPECT_EQ(c->state, CHAR_AMBIENT);
    ASSERT_NE(c->current, nullptr);
    EXPECT_EQ(instance->anim, c->current->animation);
}

// A worn hat sits where its bone is in the pose of the frame just stepped, not the frame before:
// the idle moves its root 0.05 m along z a frame, so a hat placed before the step would lag
// behind the head by that much.
TEST_F(CharacterTest, AWornHatSitsOnItsBoneInThePoseOfThisFrame)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    bzLump *hat = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Hat");
    hat->matrix.row[3] = {0.0f, 0.1f, 0.0f}; // 10 cm above the head bone
    ASSERT_NE(Character_WearAccessory(c, hat, "hat", c->type->headBone, 0, 0.2f), nullptr);
    const bzV3 start = hat->matrix.row[3];
    bzV3 last = {};
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        Character_Update(c, 0.04f);
        const bzM34 *bone = Character_GetBoneMatrix(c, c->type->headBone);
        ASSERT_NE(bone, nullptr);
        bzM34 expected, world;
        bzM34 offset = {};
        offset.row[0] = {1, 0, 0};
        offset.row[1] = {0, 1, 0};
        offset.row[2] = {0, 0, 1};
        offset.row[3] = start;
        bz_MulM34Into(bone, &expected, &offset);
        bz_Lump_GetRelativeMatrix(&world, hat, nullptr);
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(world.row[r].v[k], expected.row[r].v[k], 1e-4f)
                    << "frame " << frame << " row " << r << " axis " << k;
        // The head moves from frame to frame, so a hat a frame behind would show.
        if (frame > 0)
        {
            EXPECT_GT(std::fabs(world.row[3].z - last.z), 0.01f) << frame;
        }
        last = world.row[3];
    }
}

// A figure whose skin has a lump under it, with a second skin (and one under that) and a plain
// model beside it. The reset puts every model lump of the figure back: the skins that carry the
// root at the root's matrix, the others at identity on their parents; a worn accessory keeps the
// place it has on its bone.
TEST_F(CharacterTest, TheResetPutsEveryModelLumpOfTheFigureBack)
{
    bzLump *tree = MakeFigureTree(kBones);
    ASSERT_NE(tree, nullptr);
    const auto add = [](bzLump *parent, bzLump *lump, const char *name)
    {
        std::snprintf(lump->name, sizeof lump->name, "%s", name);
        EXPECT_EQ(bz_Lump_AppendChild(parent, lump), BZ_ERROR_NONE);
        return lump;
    };
    bzModel *coatModel = MakeFigureModel(kBones);
    bzModel *liningModel = MakeFigureModel(kBones);
    std::snprintf(tree->firstChild->name, sizeof tree->firstChild->name, "Skin");
    add(tree->firstChild, bz_Lump_Create(BZ_LUMP_TYPE_MODEL, nullptr), "Belt");
    bzLump *coat = add(tree, bz_Lump_CreateSkinnedModel(coatModel), "Coat");
    add(coat, bz_Lump_CreateSkinnedModel(liningModel), "Lining");
    add(tree, bz_Lump_Create(BZ_LUMP_TYPE_MODEL, nullptr), "Holster");
    bz_ReleaseModel(coatModel);
    bz_ReleaseModel(liningModel);
    ASSERT_NE(Character_AddBodyForm("Dressed", tree), nullptr);
    WriteCharType("Dressed", "[BODYFORM]\nDressed\n[ANIMATIONS]\n<AMBIENT>\nIdle\n");
    Character *c = Make("Dressed");
    ASSERT_NE(c, nullptr);
    bzLump *hat = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, nullptr);
    std::snprintf(hat->name, sizeof hat->name, "Hat");
    ASSERT_NE(Character_WearAccessory(c, hat, "hat", c->type->headBone, 0, 0.2f), nullptr);
    Character_UpdateAccessories(c, 0.0f);
    const bzM34 onBone = hat->matrix;

    bzM34 turned;
    bz_M34_RotationY(&turned, 30.0f);
    const struct
    {
        const char *name;
        bool followsRoot;
    } figure[] = {
        {"Skin", true}, {"Belt", false}, {"Coat", true}, {"Lining", false}, {"Holster", false}};
    for (const auto &f : figure)
    {
        bzLump *l = bz_Lump_FindByName(c->lump, f.name);
        ASSERT_NE(l, nullptr) << f.name;
        l->matrix = turned;
        l->matrix.row[3] = {1.5f, -2.0f, 3.0f};
    }
    Character_Reset(c, 90.0f);
    bzM34 root;
    bz_M34_RotationY(&root, 90.0f);
    for (const auto &f : figure)
    {
        const bzM34 &want = f.followsRoot ? root : *bz_M34_Identity();
        const bzM34 &got = bz_Lump_FindByName(c->lump, f.name)->matrix;
        for (int32_t r = 0; r < 4; ++r)
        {
            EXPECT_NEAR(got.row[r].x, want.row[r].x, 1e-6f) << f.name << " row " << r;
            EXPECT_NEAR(got.row[r].y, want.row[r].y, 1e-6f) << f.name << " row " << r;
            EXPECT_NEAR(got.row[r].z, want.row[r].z, 1e-6f) << f.name << " row " << r;
        }
    }
    EXPECT_EQ(std::memcmp(&hat->matrix, &onBone, sizeof onBone), 0);
    EXPECT_FALSE(bz_M34_IsIdentity(&hat->matrix));
}

TEST_F(CharacterTest, AStateNotAboveTheCurrentChangesNothing)
{
    Character *c = Make();
    ASSERT_TRUE(Character_RequestState(c, CHAR_CONCERNED, -1, nullptr));
    CharAnim *next = c->nextAnim;
    const uint32_t flags = c->flags;
    for (int32_t s : {int32_t{CHAR_CONCERNED}, int32_t{CHAR_ALERTED}, int32_t{CHAR_AMBIENT}, -5})
    {
        EXPECT_TRUE(Character_RequestState(c, s, -1, nullptr)) << s;
        EXPECT_EQ(c->state, CHAR_CONCERNED);
        EXPECT_EQ(c->nextAnim, next);
        EXPECT_EQ(c->flags, flags);
    }
}

TEST_F(CharacterTest, DeadWithoutDeadAnimationsPlaysTheHighestStateBetween)
{
    Character *c = Make("NoDead");
    EXPECT_FALSE(Character_RequestState(c, CHAR_DEAD, -1, nullptr));
    EXPECT_EQ(c->state, CHAR_DEAD);
    ASSERT_NE(c->nextAnim, nullptr);
    EXPECT_STREQ(c->nextAnim->name, "Hurt"); // INJURED (6) is above PANICKED (5)
    EXPECT_NE(c->flags & CHAR_CHANGE_PENDING, 0u);
}

TEST_F(CharacterTest, ATransitionSetPlaysFirstThenTheNormalSet)
{
    Character *c = Make();
    ASSERT_TRUE(Character_RequestState(c, CHAR_ALERTED, -1, nullptr));
    ASSERT_NE(c->nextAnim, nullptr);
    EXPECT_STREQ(c->nextAnim->name, "Turn");
    ASSERT_NE(c->afterNext, nullptr);
    EXPECT_STREQ(c->afterNext->name, "Look");
    Character_Update(c, 0.04f);
    EXPECT_STREQ(c->current->name, "Turn");
    EXPECT_STREQ(c->nextAnim->name, "Look");
    // Turn is one-shot: 0.36 s later Look takes over.
    for (int32_t i = 0; i < 10; ++i)
        Character_Update(c, 0.04f);
    EXPECT_STREQ(c->current->name, "Look");
    EXPECT_EQ(c->nextAnim, nullptr);
}

TEST_F(CharacterTest, TheGunComesLaterExceptForTheSpecialAgent)
{
    Character *c = Make();
    const float before = bz_GetCurrentTime();
    Character_RequestState(c, CHAR_DRAW_GUN, -1, nullptr);
    EXPECT_GE(c->gunTime, before + 0.7f);
    EXPECT_LE(c->gunTime, bz_GetCurrentTime() + 0.7f);
    Character *agent = Make();
    agent->special = 1;
    Character_RequestState(agent, CHAR_DRAW_GUN, -1, nullptr);
    EXPECT_GE(agent->gunTime, before);
    EXPECT_LE(agent->gunTime, bz_GetCurrentTime());
}

TEST_F(CharacterTest, PickingPrefersTheBoneThenTheDependencyAndRagDollOnlyWhenLimp)
{
    Character *c = Make();
    const int32_t head = c->type->headBone;
    const bzV3 fromLeft = {0.5f, -2.0f, 3.0f}, fromRight = {-0.5f, -2.0f, 0.0f},
               upward = {1.0f, 1.0f, 0.0f};
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_CONCERNED, 0, head, &fromLeft)->name, "HitLeft");
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_CONCERNED, 0, head, &fromRight)->name, "HitRight");
    // No entry of that bone on that side: the second pass; "AfterLook" needs Look playing.
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_CONCERNED, 0, head, &upward)->name, "Worry");
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_CONCERNED, 0, -1, nullptr)->name, "Worry");
    c->current = c->type->sets[CHAR_ALERTED][0].anims[0]; // Look
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_CONCERNED, 0, -1, nullptr)->name, "AfterLook");
    // Rag-doll-only entries.
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_DEAD, 0, -1, nullptr)->name, "Fall");
    c->flags |= CHAR_LIMP;
    EXPECT_STREQ(Character_PickAnimation(c, CHAR_DEAD, 0, -1, nullptr)->name, "Limp");
    EXPECT_EQ(Character_PickAnimation(c, CHAR_MOUNT, 0, -1, nullptr), nullptr);
}

TEST_F(CharacterTest, AChangeBlendsOverAQuarterSecond)
{
    Character *c = Make();
    c->current->flags |= CHAR_ANIM_LOOPS;
    Character_Update(c, 0.02f);
    ASSERT_TRUE(Character_RequestState(c, CHAR_PANICKED, -1, nullptr));
    Character_Update(c, 0.1f);
    EXPECT_STREQ(c->current->name, "Panic");
    ASSERT_NE(c->blendSource, nullptr);
    EXPECT_STREQ(c->blendSource->name, "Idle");
    EXPECT_NEAR(c->blend, 0.6f, 1e-6f);
    Character_Update(c, 0.1f);
    EXPECT_NEAR(c->blend, 0.2f, 1e-6f);
    EXPECT_NE(c->blendSource, nullptr);
    Character_Update(c, 0.1f);
    EXPECT_EQ(c->blendSource, nullptr);
    // frame = trunc(25 x time + 0.99): 0.3 s in gives 8.49, frame 8.
    EXPECT_NEAR(c->time, 0.3f, 1e-5f);
    EXPECT_EQ(c->frame, 8);
    EXPECT_TRUE(PoseIsFinite(c));
}

TEST_F(CharacterTest, ALoopingAnimationNeverEndsByItself)
{
    Character *c = Make();
    CharAnim *idle = c->current;
    idle->flags |= CHAR_ANIM_LOOPS;
    for (int32_t i = 0; i < 100; ++i)
    {
        Character_Update(c, 0.1f);
        ASSERT_EQ(c->current, idle);
        ASSERT_EQ(c->blendSource, nullptr);
        ASSERT_GE(c->time, 0.0f);
        ASSERT_LE(c->time, 0.4f);
    }
    // A one-shot animation restarts at its end with nothing next.
    idle->flags &= ~CHAR_ANIM_LOOPS;
    Character_Update(c, 1.0f);
    EXPECT_EQ(c->current, idle);
    EXPECT_TRUE(PoseIsFinite(c));
}

TEST_F(CharacterTest, TheActorsNameChoosesTheIdleFrame)
{
    ScriptActor a = {}, b = {}, other = {};
    std::strcpy(a.name, "Bystander");
    std::strcpy(b.name, "Bystander");
    std::strcpy(other.name, "Escort");
    Character *ca = Make("Person", &a);
    Character *cb = Make("Person", &b);
    Character *co = Make("Person", &other);
    for (Character *c : {ca, cb, co})
        Character_Update(c, 0.0f);
    const auto expected = [](const char *name)
    {
        const uint32_t h = bz_HashString(name);
        const float t = 9.0f * static_cast<float>((h >> 8) & 0xFFFF) / 65536.0f / 25.0f;
        return static_cast<int32_t>(25.0f * t + 0.99f);
    };
    EXPECT_EQ(ca->frame, cb->frame);
    EXPECT_EQ(ca->frame, expected("Bystander"));
    EXPECT_EQ(co->frame, expected("Escort"));
    EXPECT_NE(ca->frame, co->frame);
    // The actor reaches its character.
    EXPECT_EQ(Character_OfActor(&b), cb);
    EXPECT_EQ(ca->lump->appData, &a);
}

// A skeleton has up to 50 bones: look bones far down its list turn with the look as well.
TEST_F(CharacterTest, TheLookTurnsHeadNeckAndSpineBonesAnywhereInALargeSkeleton)
{
    // The names are the standing figure's, so that the engine's shared pool of bone names gains
    // none: 44 bones "pelvis" before the look bones.
    std::vector<const char *> bones(44, "pelvis");
    bones.insert(bones.end(), {"spine", "spine1", "neck", "head"}); // bones 44 to 47
    ASSERT_NE(Character_AddBodyForm("Tall", MakeFigureTree(bones)), nullptr);
    ASSERT_TRUE(WriteCharAnim("TallIdle", 10, static_cast<int32_t>(bones.size()), 0.0f));
    WriteCharType("Tall", "[BODYFORM]\nTall\n[ANIMATIONS]\n<AMBIENT>\nTallIdle\n");
    Character *c = Make("Tall");
    ASSERT_NE(c, nullptr);
    const bzV3 side = {1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 10; ++i)
        Character_UpdateLookAt(c, 0.9f, 1.0f / 30.0f, &side);
    ASSERT_LT(c->look.w, 0.9999f);
    bzSkinInstance *instance = nullptr;
    for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL)
            instance = static_cast<bzSkinInstance *>(l->object);
    ASSERT_NE(instance, nullptr);
    for (int32_t b : {44, 45, 46, 47})
        EXPECT_NE(instance->overrideMask & (uint64_t{1} << b), 0u) << b;
    EXPECT_EQ(instance->overrideMask & ((uint64_t{1} << 44) - 1), 0u);
    // The head's pose carries the look; the bone before the spine does not.
    const bzAnimation *a = c->current->animation;
    std::vector<bzBonePose> looked(bones.size()), plain(bones.size());
    bz_Skeleton_ApplyAnimFrame(instance, instance->model, a, 0, looked.data());
    bz_Skeleton_ApplyAnimFrame(nullptr, instance->model, a, 0, plain.data());
    const auto differ = [&](int32_t b)
    {
        const bzQuat &p = looked[b].rotation, &q = plain[b].rotation;
        return std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z) +
                   std::fabs(p.w - q.w) >
               1e-4f;
    };
    EXPECT_TRUE(differ(47));
    EXPECT_FALSE(differ(43));
}

TEST_F(CharacterTest, TheLookIsASpringHeldWithinItsLimitAndDecaysWhenDead)
{
    Character *c = Make();
    const bzV3 side = {1.0f, 0.0f, 0.0f};
    float lastW = 1.0f;
    for (int32_t i = 0; i < 200; ++i)
    {
        Character_UpdateLookAt(c, 0.9f, 1.0f / 30.0f, &side);
        ASSERT_GE(c->look.w, 0.985f - 1e-6f) << i;
        lastW = c->look.w;
    }
    EXPECT_LT(lastW, 0.999f); // it did turn
    // The limit is the angle of w = 0.985: 2 acos(0.985), about 19.9 degrees.
    EXPECT_NEAR(2.0f * std::acos(0.985f) * 180.0f / 3.14159265f, 19.9f, 0.05f);
    bzSkinInstance *instance = nullptr;
    for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
        if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL)
            instance = static_cast<bzSkinInstance *>(l->object);
    ASSERT_NE(instance, nullptr);
    // head 5, neck 4, spine1 2, spine 1.
    EXPECT_EQ(instance->overrideMask, (1u << 5) | (1u << 4) | (1u << 2) | (1u << 1));
    EXPECT_EQ(instance->overrideRotation.w, c->look.w);
    // Dead: the vector part shrinks by 0.9 a frame before the normalisation.
    c->state = CHAR_DEAD;
    const bzQuat before = c->look;
    Character_UpdateLookAt(c, 0.9f, 1.0f / 30.0f, &side);
    const float n =
        std::sqrt(0.81f * (before.x * before.x + before.y * before.y + before.z * before.z) +
                  before.w * before.w);
    EXPECT_NEAR(c->look.x, before.x * 0.9f / n, 1e-6f);
    EXPECT_NEAR(c->look.w, before.w / n, 1e-6f);
    // Weaker weights turn more slowly; the driver's look moves only the head and neck.
    Character *driver = Make();
    Character *wife = Make();
    const bzV3 ahead = {0.3f, 0.0f, 1.0f};
    for (int32_t i = 0; i < 5; ++i)
    {
        Character_UpdateLookAt(driver, 0.4f, 1.0f / 30.0f, &ahead);
        Character_UpdateLookAt(wife, 0.9f, 1.0f / 30.0f, &ahead);
    }
    EXPECT_GT(driver->look.w, wife->look.w);
}

TEST_F(CharacterTest, TheShotsReadTheTypeOfAnActorsCharacter)
{
    ScriptActor a = {};
    std::strcpy(a.name, "Target");
    a.type = SCRIPT_ACTOR_PERSON;
    Character *c = Make("Person", &a);
    const ShotCharacterType *shot = gShotWorld.characterType(&a);
    ASSERT_EQ(shot, &c->type->shot);
    EXPECT_EQ(shot->vitalBone, 9);
    EXPECT_EQ(shot->secondKeyBone, 8);
    ScriptActor stranger = {};
    EXPECT_EQ(gShotWorld.characterType(&stranger), nullptr);
    const bzV3 p = {0, 0, 0};
    EXPECT_EQ(gShotWorld.findBodyPart(&a, 9, &p), nullptr);
}

TEST_F(CharacterTest, HostileFrameTimesLeaveAFinitePose)
{
    Character *c = Make();
    Character_RequestState(c, CHAR_PANICKED, -1, nullptr);
    for (float dt : {0.0f, 10.0f, 0.0f, -1.0f, NAN, 10.0f, 1e-7f})
    {
        Character_Update(c, dt);
        ASSERT_TRUE(std::isfinite(c->time)) << dt;
        ASSERT_TRUE(std::isfinite(c->blend)) << dt;
        ASSERT_TRUE(PoseIsFinite(c)) << dt;
    }
    const bzV3 nowhere = {NAN, 0, 0};
    Character_UpdateLookAt(c, 0.9f, 0.1f, &nowhere);
    EXPECT_TRUE(std::isfinite(c->look.w));
}
TEST_F(CharacterTest, AFrameOfSixtyCharactersTakesNothingFromTheHeap)
{
    std::vector<ScriptActor> actors(60);
    std::vector<Character *> people;
    for (size_t i = 0; i < actors.size(); ++i)
    {
        std::snprintf(actors[i].name, sizeof actors[i].name, "Walker%zu", i);
        people.push_back(Make("Person", &actors[i]));
        ASSERT_NE(people.back(), nullptr);
    }
    const bzV3 point = {0.2f, 0.0f, 1.0f};
    const auto frames = [&](int32_t count)
    {
        for (int32_t f = 0; f < count; ++f)
            for (size_t i = 0; i < people.size(); ++i)
            {
                if ((static_cast<size_t>(f) + i) % 7 == 0)
                {
                    people[i]->nextAnim = people[i]->type->sets[CHAR_PANICKED][0].anims[0];
                    people[i]->flags |= CHAR_CHANGE_PENDING;
                }
                Character_Update(people[i], 1.0f / 30.0f);
                Character_UpdateLookAt(people[i], 0.7f, 1.0f / 30.0f, &point);
            }
    };
    frames(2); // the looks mark their bones once
    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    frames(30);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

// The sessions' events hold pointers: their sizes follow the records.
TEST_F(CharacterTest, ReplayedBackwardsAChangeIsUndoneAndForwardsMadeAgain)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    CharacterReplay_CreateSessions(); // registered once
    bzReplaySession *start = nullptr;
    bzReplaySession *end = nullptr;
    int32_t named = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
    {
        if (std::strcmp(s->name, "Anim change start") == 0)
        {
            start = s;
            ++named;
        }
        if (std::strcmp(s->name, "Anim change end") == 0)
            end = s;
    }
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(named, 1);
    EXPECT_EQ(start->elementSize, CharacterReplay_ChangeStartSize());
    EXPECT_EQ(end->elementSize, CharacterReplay_ChangeEndSize());

    Character *c = Make();
    c->current->flags |= CHAR_ANIM_LOOPS;
    int32_t ms = 1000;
    const auto frame = [&ms](float dt)
    {
        ms += static_cast<int32_t>(dt * 1000.0f);
        RecordFrameBoundary(ms, 40);
    };
    for (int32_t i = 0; i < 3; ++i)
    {
        frame(0.04f);
        Character_Update(c, 0.04f);
    }
    CharAnim *idle = c->current;
    ASSERT_TRUE(Character_RequestState(c, CHAR_PANICKED, -1, nullptr));
    CharAnim *panic = c->nextAnim;
    const float timeBefore = c->time + 0.04f;
    const int32_t frameBefore = c->frame;
    frame(0.04f);
    Character_Update(c, 0.04f);
    EXPECT_EQ(c->current, panic);
    EXPECT_EQ(start->eventTotal, 1u);
    for (int32_t i = 0; i < 8; ++i)
    {
        frame(0.04f);
        Character_Update(c, 0.04f);
    }
    EXPECT_EQ(c->blendSource, nullptr);
    EXPECT_EQ(end->eventTotal, 1u);
    frame(0.04f);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(c->state, CHAR_PANICKED);
    EXPECT_EQ(c->current, idle);
    EXPECT_EQ(c->nextAnim, panic);
    EXPECT_EQ(c->afterNext, nullptr);
    EXPECT_EQ(c->blendSource, nullptr);
    EXPECT_EQ(c->time, timeBefore);
    EXPECT_EQ(c->frame, frameBefore);
    // No state changes while it plays back, and nothing recorded.
    EXPECT_TRUE(Character_RequestState(c, CHAR_DEAD, -1, nullptr));
    EXPECT_EQ(c->state, CHAR_PANICKED);
    for (int32_t i = 0; i < 14; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(c->current, panic);
    EXPECT_EQ(c->nextAnim, nullptr);
    EXPECT_EQ(c->blendSource, nullptr);
    EXPECT_EQ(start->eventTotal, 1u);
    EXPECT_EQ(end->eventTotal, 1u);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// A block whose top, two triangles, is the ground at y = 10 over x and z -10 .. 10.
class CharacterGroundTest : public CharacterTest
{
protected:
    void SetUp() override
    {
        CharacterTest::SetUp();
        ground_ = bz_Lump_CreateModel(MakeCubeModel("Ground", nullptr, -10.0f, 10.0f));
        ASSERT_NE(ground_, nullptr);
        Character_SetGround(ground_);
        WriteAnim("Run");
        WriteCharType("Runner", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n"
                                "<RUNNING>\nRun\n<DRAW_GUN>\nGun\n");
    }
    void TearDown() override
    {
        Character_SetGround(nullptr);
        bz_Lump_DestroyTree(ground_);
        CharacterTest::TearDown();
    }
    // A character on foot at x, z, 2 m above the ground.
    Character *OnFoot(const char *type, float x, float z)
    {
        Character *c = Make(type);
        if (!c)
            return nullptr;
        c->lump->matrix.row[3] = {{{x, 12.0f, z}}};
        c->flags |= CHAR_ON_FOOT;
        return c;
    }
    bzLump *ground_ = nullptr;
};

TEST_F(CharacterGroundTest, FeetFollowTheGroundWithOneRayPerFace)
{
    Character *c = OnFoot("Person", 2.0f, -5.0f);
    ASSERT_NE(c, nullptr);
    const int32_t before = Character_GroundRayCount();
    ASSERT_EQ(Character_FindGround(c), 1);
    EXPECT_NEAR(Character_Position(c).y, 10.0f, 1e-4f);
    EXPECT_EQ(Character_GroundRayCount(), before + 1);
    // The idle's root moves 0.05 m a frame along z, 1.25 m a second, across the top's diagonal.
    const bzV3 start = Character_Position(c);
    for (int32_t i = 0; i < 100; ++i)
        Character_Update(c, 0.04f);
    const bzV3 end = Character_Position(c);
    EXPECT_GT(end.z - start.z, 3.0f);
    EXPECT_NEAR(end.x, start.x, 1e-3f);
    EXPECT_NEAR(end.y, 10.0f, 1e-4f);
    // One more ray where the walk crossed into the top's other triangle; none per frame.
    EXPECT_LE(Character_GroundRayCount(), before + 3);
    EXPECT_GE(Character_GroundRayCount(), before + 2);

    // Off the block there is nothing below: the height is kept, a ray each frame tries again.
    c->lump->matrix.row[3].x = 40.0f;
    const float y = Character_Position(c).y;
    const int32_t rays = Character_GroundRayCount();
    Character_Update(c, 0.04f);
    Character_Update(c, 0.04f);
    EXPECT_EQ(Character_Position(c).y, y);
    EXPECT_EQ(Character_GroundRayCount(), rays + 2);
    EXPECT_TRUE(PoseIsFinite(c));
}

// Asking for the run looks for the ground at once: a runner 2 m above the block stands on it
// before any frame has run.
TEST_F(CharacterGroundTest, AskingForTheRunPutsTheCharacterOnTheGround)
{
    Character *c = OnFoot("Runner", 2.0f, -5.0f);
    ASSERT_NE(c, nullptr);
    const int32_t before = Character_GroundRayCount();
    Character_RequestState(c, CHAR_RUNNING, -1, nullptr);
    EXPECT_EQ(c->state, CHAR_RUNNING);
    EXPECT_EQ(Character_GroundRayCount(), before + 1);
    EXPECT_NEAR(Character_Position(c).y, 10.0f, 1e-4f);
    EXPECT_EQ(c->groundValid, 1);
}

TEST_F(CharacterGroundTest, ATurnFacesTheDirectionAndIsRecorded)
{
    Character *c = OnFoot("Person", 0.0f, 0.0f);
    ASSERT_NE(c, nullptr);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    bzReplaySession *turn = nullptr;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, "Char turn") == 0)
            turn = s;
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->elementSize, 96u); // two matrices of twelve floats
    const bzV3 start = Character_Position(c);
    const bzV3 east = {{{3.0f, 5.0f, 0.0f}}}; // only x and z count
    Character_Turn(c, &east);
    EXPECT_EQ(turn->eventTotal, 1u);
    for (int32_t i = 0; i < 25; ++i)
        Character_Update(c, 0.04f);
    const bzV3 end = Character_Position(c);
    EXPECT_GT(end.x - start.x, 0.5f);
    EXPECT_NEAR(end.z, start.z, 1e-3f);
    // No length in x and z: no turn.
    const bzV3 up = {{{0.0f, 1.0f, 0.0f}}};
    Character_Turn(c, &up);
    EXPECT_EQ(turn->eventTotal, 1u);
    bz_Replay_Shutdown();
}

TEST_F(CharacterGroundTest, ARunnerAtOrPastItsTargetAsksForTheGun)
{
    Character *c = OnFoot("Runner", 0.0f, 0.0f);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(Character_RequestState(c, CHAR_RUNNING, -1, nullptr));
    c->target = {{{0.0f, 0.0f, 2.0f}}};
    Character_Update(c, 0.04f);
    ASSERT_EQ(c->state, CHAR_RUNNING);
    // The run travels 1.25 m a second toward the target 2 m ahead: at about 1.6 s it arrives.
    float at = 0.0f;
    for (int32_t i = 0; i < 100 && c->state == CHAR_RUNNING; ++i)
    {
        Character_Update(c, 0.04f);
        at += 0.04f;
    }
    EXPECT_EQ(c->state, CHAR_DRAW_GUN);
    EXPECT_NEAR(Character_Position(c).z, 2.0f, 0.3f);
    EXPECT_GT(at, 1.2f);
    // A target behind the runner is past already.
    Character *d = OnFoot("Runner", 4.0f, 0.0f);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Character_RequestState(d, CHAR_RUNNING, -1, nullptr));
    d->target = {{{4.0f, 0.0f, -6.0f}}};
    Character_Update(d, 0.04f);
    Character_Update(d, 0.04f);
    EXPECT_EQ(d->state, CHAR_DRAW_GUN);
}
} // namespace

namespace
{
// One recorded frame of 40 ms: its boundary, then the character's update.
void RecordedFrame(int32_t &ms, Character *c)
{
    ms += 40;
    RecordFrameBoundary(ms, 40);
    Character_Update(c, 0.04f);
}

// The "Char change status" session of the mountings (its events a matrix), or of the other
// changes of status.
bzReplaySession *StatusSession(bool mountings)
{
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, "Char change status") == 0 &&
            (s->elementSize == sizeof(bzM34)) == mountings)
            return s;
    return nullptr;
}

TEST_F(CharacterGroundTest, AtTheEndOfItsDismountARiderLeavesItsCarToRunAtItsTarget)
{
    WriteAnim("Hop");
    WriteCharType("Rider", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n"
                           "<DISMOUNT_LEFT>\nHop\n<RUNNING>\nRun\n");
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    bzReplaySession *status = StatusSession(false);
    ASSERT_NE(status, nullptr);

    // The car stands at x = 5, turned a quarter round; the rider sits 1 m to its side.
    bzLump *car = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Car");
    ASSERT_NE(car, nullptr);
    bz_M34_RotationY(&car->matrix, 90.0f);
    car->matrix.row[3] = {{{5.0f, 10.0f, 0.0f}}};
    bz_Lump_Attach(world_, car);
    ScriptActor vehicle = {}, rider = {};
    rider.boundActor = &vehicle;
    Character *c = Character_Create("Rider", 0.0f, car, &rider);
    ASSERT_NE(c, nullptr);
    c->lump->matrix.row[3] = {{{1.0f, 0.0f, 0.0f}}};
    c->flags |= CHAR_BOUND_FOR_VEHICLE | CHAR_RIDING;
    int32_t ms = 1000;
    const auto frame = [&]() { RecordedFrame(ms, c); };
    frame();
    ASSERT_TRUE(Character_RequestState(c, CHAR_DISMOUNT_LEFT, -1, nullptr));
    c->queuedState = CHAR_RUNNING;
    c->target = {{{5.0f, 10.0f, -20.0f}}};
    const bzV3 seated = Character_Position(c);
    for (int32_t i = 0; i < 30 && c->state != CHAR_RUNNING; ++i)
        frame();
    ASSERT_EQ(c->state, CHAR_RUNNING);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    EXPECT_EQ(rider.boundActor, &vehicle); // kept for the next run's seating
    EXPECT_EQ(c->flags & (CHAR_ON_FOOT | CHAR_RIDING), uint32_t{CHAR_ON_FOOT});
    EXPECT_EQ(status->eventTotal, 1u);
    // Out where it sat (the hop carried it less than half a metre), and facing its target.
    const bzV3 out = Character_Position(c);
    EXPECT_LT(std::hypot(out.x - seated.x, out.z - seated.z), 0.5f);
    for (int32_t i = 0; i < 3; ++i)
        frame();
    bzLump *skin = c->lump->firstChild;
    ASSERT_NE(skin, nullptr);
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin, nullptr);
    const bzV3 to = {{{5.0f - out.x, 0.0f, -20.0f - out.z}}};
    const float length = std::hypot(to.x, to.z);
    EXPECT_NEAR(world.row[2].x, to.x / length, 0.05f);
    EXPECT_NEAR(world.row[2].z, to.z / length, 0.05f);
    // And the run goes there.
    const bzV3 before = Character_Position(c);
    for (int32_t i = 0; i < 10; ++i)
        frame();
    EXPECT_LT(Character_Position(c).z, before.z - 0.3f);
    ms += 40;
    RecordFrameBoundary(ms, 40);

    // Played back to its start, the rider is in the car again; forwards, out of it.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(c->lump->parent, car);
    EXPECT_EQ(c->flags & (CHAR_ON_FOOT | CHAR_RIDING), uint32_t{CHAR_RIDING});
    const bzV3 back = Character_Position(c);
    EXPECT_NEAR(back.x, out.x, 1e-3f);
    EXPECT_NEAR(back.z, out.z, 1e-3f);
    for (int32_t i = 0; i < 40; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    EXPECT_EQ(status->eventTotal, 1u);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
std::vector<std::string> gTraceLines;
void KeepTraceLine(const char *line)
{
    gTraceLines.emplace_back(line);
}

TEST_F(CharacterTest, TheChangeTraceWritesFourIndentedLines)
{
    Character *c = Make();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(Character_RequestState(c, CHAR_PANICKED, -1, nullptr));
    gTraceLines.clear();
    const bzDebugTextSink previous = bz_Debug_SetTextSink(KeepTraceLine);
    Character_TraceAnimChange(c, c->current, c->nextAnim);
    Character_TraceAnimChange(c, nullptr, c->current);
    bz_Debug_SetTextSink(previous);
    ASSERT_EQ(gTraceLines.size(), 8u);
    const auto hex = [](const void *p)
    {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08x",
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
        return std::string(text);
    };
    const std::string pad(12, ' ');
    EXPECT_EQ(gTraceLines[0], pad + "Start of anim change");
    EXPECT_EQ(gTraceLines[1], pad + "Character " + c->lump->name + " (" + hex(c) + ")");
    EXPECT_EQ(gTraceLines[2], pad + "Changing from Idle (" + hex(c->current) + ") to Panic (" +
                                  hex(c->nextAnim) + ")");
    EXPECT_EQ(gTraceLines[3], pad + "End of anim change");
    EXPECT_EQ(gTraceLines[6],
              pad + "Changing from <NONE> (0x00000000) to Idle (" + hex(c->current) + ")");
}
} // namespace

namespace
{
TEST_F(CharacterGroundTest, SixtyWalkersOnTheGroundTakeNothingFromTheHeap)
{
    std::vector<Character *> people;
    for (int32_t i = 0; i < 60; ++i)
    {
        people.push_back(OnFoot("Person", -8.0f + 0.25f * static_cast<float>(i), -8.0f));
        ASSERT_NE(people.back(), nullptr);
    }
    const auto frames = [&](int32_t count)
    {
        for (int32_t f = 0; f < count; ++f)
            for (Character *c : people)
                Character_Update(c, 1.0f / 30.0f);
    };
    frames(2);
    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    frames(60);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    for (Character *c : people)
        EXPECT_NEAR(Character_Position(c).y, 10.0f, 1e-4f);
}
} // namespace

namespace
{
// The riders of the limousine driver's car look with the car's velocity, each with its weight;
// a person in another car, or without a character, is left alone.
TEST_F(CharacterTest, TheRidersOfTheDriversCarLookWithItsVelocity)
{
    const ScriptActors savedActors = gScriptActors;
    auto *body = static_cast<BZDObject *>(bz_MemAlloc(sizeof(BZDObject), BZ_MEM_CLEAR));
    ASSERT_NE(body, nullptr);
    StandInVehicle limo(world_, "Limo");
    ASSERT_NE(limo.lump, nullptr);
    limo.lump->dynamicsObject = body;
    // The car faces +x and moves along it with a little sideways drift.
    bz_M34_RotationY(&limo.lump->matrix, 90.0f);
    body->linearVelocity = {{{10.0f, 0.0f, -2.0f}}};

    ScriptActor car = {}, other = {}, driver = {}, target = {}, stranger = {};
    car.type = other.type = SCRIPT_ACTOR_VEHICLE;
    driver.type = target.type = stranger.type = SCRIPT_ACTOR_PERSON;
    driver.boundActor = target.boundActor = &car;
    stranger.boundActor = &other;
    Character *cd = Make("Person", &driver);
    Character *ct = Make("Person", &target);
    Character *cs = Make("Person", &stranger);
    ASSERT_TRUE(cd && ct && cs);
    driver.object = cd;
    target.object = ct;
    stranger.object = cs;
    gScriptActors = ScriptActors{};
    gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER] = &driver;
    gScriptActors.key[SCRIPT_KEY_TARGET] = &target;
    gScriptActors.key[SCRIPT_KEY_LIMO_AGENT] = &stranger;

    for (int32_t i = 0; i < 10; ++i)
        Scripting_UpdateLookAts(1.0f / 30.0f);
    EXPECT_TRUE(cd->lookReady && ct->lookReady);
    EXPECT_FALSE(cs->lookReady);
    // Compared with a look driven by hand: the velocity in the car's frame, the target's 0.6.
    Character *reference = Make("Person");
    ASSERT_NE(reference, nullptr);
    // The car's x axis is world -z, its z axis world +x: (10, 0, -2) is (2, 0, 10) in its frame.
    const bzV3 inCar = {{{2.0f, 0.0f, 10.0f}}};
    for (int32_t i = 0; i < 10; ++i)
        Character_UpdateLookAt(reference, 0.6f, 1.0f / 30.0f, &inCar);
    EXPECT_NEAR(ct->look.x, reference->look.x, 1e-5f);
    EXPECT_NEAR(ct->look.y, reference->look.y, 1e-5f);
    EXPECT_NEAR(ct->look.z, reference->look.z, 1e-5f);
    EXPECT_NEAR(ct->look.w, reference->look.w, 1e-5f);
    EXPECT_FALSE(cd->look.x == ct->look.x && cd->look.y == ct->look.y); // the driver's is 0.4

    gScriptActors = savedActors;
    limo.lump->dynamicsObject = nullptr;
    bz_MemFree(body);
}
} // namespace

namespace
{
// Every vehicle actor's lump is its object here.
bzLump *ObjectLump(ScriptActor *vehicle)
{
    return static_cast<bzLump *>(vehicle->object);
}

// Two cars on the ground at y 10, each a 2 m cube about its origin: the character's own car at
// the origin, the limousine (the limousine driver's car) 6 m ahead; the script's actors and
// vehicle calls point at them for the life of the record, and are put back after it.
struct TwoCars
{
    explicit TwoCars(bzLump *world)
        : savedActors(gScriptActors), savedCalls(gScriptVehicleCalls),
          box(MakeCubeModel("CarBox", nullptr, -1.0f, 1.0f))
    {
        const auto car = [&](const char *name, float z)
        {
            bzLump *l = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
            l->matrix.row[3] = {{{0.0f, 10.0f, z}}};
            bz_Lump_Attach(world, l);
            bz_Lump_Attach(l, bz_Lump_CreateModel(box));
            return l;
        };
        own = car("Own", 0.0f);
        limo = car("Limo", 6.0f);
        ownActor.type = limoActor.type = SCRIPT_ACTOR_VEHICLE;
        driver.type = guard.type = SCRIPT_ACTOR_PERSON;
        ownActor.object = own;
        limoActor.object = limo;
        driver.boundActor = &limoActor;
        guard.boundActor = &ownActor;
        gScriptActors = ScriptActors{};
        gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER] = &driver;
        gScriptVehicleCalls.lump = ObjectLump;
    }
    ~TwoCars()
    {
        gScriptVehicleCalls = savedCalls;
        gScriptActors = savedActors;
        bz_ReleaseModel(box);
    }
    TwoCars(const TwoCars &) = delete;
    TwoCars &operator=(const TwoCars &) = delete;

    const ScriptActors savedActors;
    const ScriptVehicleCalls savedCalls;
    bzModel *box;
    bzLump *own = nullptr, *limo = nullptr;
    ScriptActor ownActor = {}, limoActor = {}, driver = {}, guard = {};
};

// The bodyguard's run for the car: bound by the go-for-the-car reaction, he gets out of the
// follow-up car on the left at its end, runs beside it while it is beside him, then for the
// limousine's side, and mounts it within 0.25 m: under its lump, riding, in MOUNT, recorded as
// a 48-byte "Char change status" that the replay takes back and makes again.
TEST_F(CharacterGroundTest, TheBodyguardRunsBesideHisCarAndMountsTheLimousine)
{
    WriteAnim("Hop");
    WriteAnim("Climb");
    WriteCharType("Guard", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n"
                           "<DISMOUNT_LEFT>\nHop\n<RUNNING>\nRun\n<MOUNT>\nClimb\n"
                           "<DRAW_GUN>\nGun\n");
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    bzReplaySession *mount = StatusSession(true);
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->elementSize, 48u);

    // The follow-up car at the origin, the limousine 6 m ahead.
    TwoCars cars(world_);
    ASSERT_NE(cars.box, nullptr);
    bzLump *follow = cars.own;
    bzLump *limoLump = cars.limo;
    ScriptActor &limo = cars.limoActor;
    ScriptActor &guard = cars.guard;
    bzBox measured;
    ASSERT_TRUE(Character_VehicleBox(follow, &measured));
    EXPECT_NEAR(measured.min.x, -1.0f, 2e-3f); // the model's box has its small margin
    EXPECT_NEAR(measured.max.z, 1.0f, 2e-3f);

    Character *c = Character_Create("Guard", 0.0f, follow, &guard);
    ASSERT_NE(c, nullptr);
    c->flags |= CHAR_RIDING;
    // The characters in a car are no part of its box.
    ASSERT_TRUE(Character_VehicleBox(follow, &measured));
    EXPECT_NEAR(measured.max.z, 1.0f, 2e-3f);
    int32_t ms = 1000;
    const auto frame = [&]() { RecordedFrame(ms, c); };
    frame();
    EXPECT_EQ(c->state, CHAR_AMBIENT); // a rider not bound for a car stays
    EXPECT_EQ(Character_GoForTheCar(c), 1);
    EXPECT_EQ(c->flags & (CHAR_BOUND_FOR_VEHICLE | CHAR_BESIDE_VEHICLE),
              uint32_t{CHAR_BOUND_FOR_VEHICLE | CHAR_BESIDE_VEHICLE});
    EXPECT_EQ(Character_GoForTheCar(c), 0); // once bound, no more
    frame();
    EXPECT_EQ(c->state, CHAR_DISMOUNT_LEFT);
    EXPECT_EQ(c->queuedState, CHAR_RUNNING);
    for (int32_t i = 0; i < 30 && c->state != CHAR_RUNNING; ++i)
        frame();
    ASSERT_EQ(c->state, CHAR_RUNNING);
    // Out on the car's left, at its front corner: (-1.2, 0, 1.25) from the car, on the ground.
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    EXPECT_EQ(c->flags & (CHAR_ON_FOOT | CHAR_RIDING), uint32_t{CHAR_ON_FOOT});
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, c->lump, nullptr);
    EXPECT_NEAR(world.row[3].x, -1.2f, 0.05f);
    EXPECT_NEAR(world.row[3].z, 1.25f, 0.5f); // the hop and the first step carry it a little
    EXPECT_NEAR(Character_Position(c).y, 10.0f, 1e-3f);

    // Beside the car (z between its back - 1.0 and its front - 0.25) it keeps to the car's side.
    c->lump->matrix.row[3] = {{{-1.2f, 10.0f, -0.5f}}};
    Character_RunForTheCar(c);
    EXPECT_NE(c->flags & CHAR_BESIDE_VEHICLE, 0u);
    EXPECT_NEAR(c->target.x, -1.2f, 2e-3f);
    EXPECT_NEAR(c->target.z, 1.25f, 2e-3f);
    EXPECT_EQ(c->state, CHAR_RUNNING);
    // Past the car's front it leaves it for the start of the mounting's root track (the
    // climb starts at the limousine's origin), less 0.25 in x: (-0.25, 0, 0) from the limousine.
    c->lump->matrix.row[3] = {{{-1.2f, 10.0f, 2.0f}}};
    Character_RunForTheCar(c);
    EXPECT_EQ(c->flags & CHAR_BESIDE_VEHICLE, 0u);
    EXPECT_NEAR(c->target.x, -0.25f, 1e-4f);
    EXPECT_NEAR(c->target.z, 6.0f, 1e-4f);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    // Within 0.25 m of it, but the limousine dead: not mounted.
    const bzV3 feet = Character_Position(c);
    bzV3 &place = c->lump->matrix.row[3];
    place = {{{place.x + c->target.x - feet.x, place.y, place.z + c->target.z - feet.z + 0.2f}}};
    limo.flags |= SCRIPT_ACTOR_DEAD;
    Character_RunForTheCar(c);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    limo.flags &= ~SCRIPT_ACTOR_DEAD;
    const uint32_t mountsBefore = mount->eventTotal;
    ms += 40;
    RecordFrameBoundary(ms, 40);
    const bzV3 at = Character_Position(c);
    Character_RunForTheCar(c);
    EXPECT_EQ(c->lump->parent, limoLump);
    EXPECT_EQ(c->flags & (CHAR_ON_FOOT | CHAR_RIDING), uint32_t{CHAR_RIDING});
    EXPECT_EQ(c->state, CHAR_MOUNT);
    EXPECT_EQ(mount->eventTotal, mountsBefore + 1);
    const bzV3 mounted = Character_Position(c);
    EXPECT_NEAR(mounted.x, at.x, 1e-4f);
    EXPECT_NEAR(mounted.z, at.z, 1e-4f);
    // Riding, the character goes with the limousine.
    for (int32_t i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(c->lump->parent, limoLump);

    // Played back to the start and forwards again: on foot before the mounting, on the
    // limousine after it; nothing more is recorded.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_NE(c->lump->parent, limoLump);
    for (int32_t i = 0; i < 60; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(c->lump->parent, limoLump);
    EXPECT_EQ(c->flags & (CHAR_ON_FOOT | CHAR_RIDING), uint32_t{CHAR_RIDING});
    EXPECT_EQ(mount->eventTotal, mountsBefore + 1);
    bz_Replay_Shutdown();
    Character_Destroy(c);
}
} // namespace

namespace
{
// The runner's look-ahead against live bodies, with the mechanics up: a box 2 m tall and 1 m
// square stands ahead of a runner facing +z; as the run's pass ends, a slow body within the
// step and a metre more ends the run with DRAW_GUN; a body moving at 1 m/s or more, one beyond
// the reach, one beside the way and one of the runner's own car do not.
TEST_F(CharacterGroundTest, ASlowBodyAheadEndsTheRun)
{
    ASSERT_EQ(bz_DynCtl_Init(), 0);
    ASSERT_EQ(bz_Dyn_InitLinkPools(), 0);
    ASSERT_EQ(bz_Phys_CreateContactPools(), 0);
    ASSERT_EQ(bz_Mech_Init(), 0);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = {{{-0.5f, 0.0f, -0.5f}},
                                                               {{0.5f, 2.0f, 0.5f}}};
    bz_Form_CalcBounds(form, 1);
    bzLump *car = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "OwnCar");
    bz_Lump_Attach(world_, car);
    ScriptActor vehicle = {}, runner = {};
    vehicle.type = SCRIPT_ACTOR_VEHICLE;
    vehicle.object = car;
    runner.boundActor = &vehicle;
    const ScriptVehicleCalls savedCalls = gScriptVehicleCalls;
    gScriptVehicleCalls.lump = ObjectLump;

    struct Case
    {
        const char *what;
        bzV3 at;
        float speed;
        bool ownCar;
        bool blocks;
    };
    const Case cases[] = {
        {"slow, ahead", {{{0.0f, 10.0f, 1.2f}}}, 0.5f, false, true},
        {"fast, ahead", {{{0.0f, 10.0f, 1.2f}}}, 1.0f, false, false},
        {"beyond the reach", {{{0.0f, 10.0f, 3.0f}}}, 0.0f, false, false},
        {"beside the way", {{{1.5f, 10.0f, 1.0f}}}, 0.0f, false, false},
        {"behind", {{{0.0f, 10.0f, -1.5f}}}, 0.0f, false, false},
        {"the runner's car", {{{0.0f, 10.0f, 1.2f}}}, 0.0f, true, false},
    };
    for (const Case &k : cases)
    {
        bzLump *body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
        ASSERT_EQ(bz_Mech_CreateBody(body, nullptr, form), body);
        bz_Mech_Body(body)->startTransform = *bz_M34_Identity();
        bz_Mech_Body(body)->startTransform.row[3] = k.at;
        bz_Mech_Body(body)->linearVelocity = {{{0.0f, 0.0f, k.speed}}};
        if (k.ownCar)
            bz_Lump_Attach(car, body);
        ASSERT_EQ(bz_Mech_AddToWorld(body, nullptr, nullptr, nullptr, 0), 0);

        Character *c = OnFoot("Runner", 0.0f, 0.0f);
        ASSERT_NE(c, nullptr);
        c->actor = &runner;
        Character_Update(c, 0.04f);
        ASSERT_TRUE(Character_RequestState(c, CHAR_RUNNING, -1, nullptr));
        c->target = {{{0.0f, 10.0f, 50.0f}}};
        // Until the pass ends nothing is looked for; then the body decides.
        Character_Update(c, 0.04f);
        EXPECT_EQ(c->state, CHAR_RUNNING) << k.what;
        EXPECT_EQ(Character_FindBlockingBody(c) != nullptr, k.blocks) << k.what;
        for (int32_t i = 0; i < 12 && c->state == CHAR_RUNNING; ++i)
            Character_Update(c, 0.04f);
        EXPECT_EQ(c->state, k.blocks ? CHAR_DRAW_GUN : CHAR_RUNNING) << k.what;
        Character_Destroy(c);
        if (k.ownCar)
            bz_Lump_Detach(body);
        bz_Mech_DestroyElement(body, 1);
        bz_Lump_Destroy(body);
    }
    gScriptVehicleCalls = savedCalls;
    bz_Form_Free(form);
    bz_Mech_Shutdown();
    bz_Phys_FreeContactPools();
    bz_Dyn_DestroyLinkPools();
    bz_DynCtl_Shutdown();
}
} // namespace

namespace
{
// The mechanics up for a test, with the pools of loose bodies; shut down again at its end.
struct MechanicsUp
{
    MechanicsUp()
    {
        up = bz_DynCtl_Init() == 0 && bz_Dyn_InitLinkPools() == 0 &&
             bz_Phys_CreateContactPools() == 0 && bz_Mech_Init() == 0 && bz_DynObject_Init() == 0;
    }
    ~MechanicsUp()
    {
        bz_DynObject_Shutdown();
        bz_Mech_Shutdown();
        bz_Phys_FreeContactPools();
        bz_Dyn_DestroyLinkPools();
        bz_DynCtl_Shutdown();
    }
    bool up = false;
};

// A character running for its car whose body was handed to it from a pool, with a collision
// callback (its contact words): the callback stays while it runs beside its car and is cleared
// once it leaves the car's side; mounting the limousine unbinds the body, which goes back to
// its pool.
TEST_F(CharacterGroundTest, LeavingTheCarsSideClearsTheCallbackAndMountingUnbindsTheBody)
{
    WriteAnim("Climb");
    WriteCharType("Guard", "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n"
                           "<RUNNING>\nRun\n<MOUNT>\nClimb\n");
    MechanicsUp mechanics;
    ASSERT_TRUE(mechanics.up);
    // The pool: one body on a small box.
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = {{{-0.2f, 0.0f, -0.2f}},
                                                               {{0.2f, 1.8f, 0.2f}}};
    bz_Form_CalcBounds(form, 1);
    const int32_t pool =
        bz_DynPool_CreateObject("Char body", form, 80.0f, nullptr, nullptr, 0, 0, 1, 0);
    ASSERT_GE(pool, 1);
    bzLump *templateLump = bz_DynPool_Get(static_cast<uint32_t>(pool))->templateLump;
    ASSERT_NE(templateLump, nullptr);
    bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Holder");
    const uint32_t slot =
        bz_DynPool_BindObject(templateLump, holder, 0, 0, static_cast<uint32_t>(pool), nullptr, 0,
                              0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(slot, 0u);

    // The car at the origin, the limousine 6 m ahead.
    TwoCars cars(world_);
    ASSERT_NE(cars.box, nullptr);
    bzLump *limo = cars.limo;
    ScriptActor &guard = cars.guard;

    Character *c = OnFoot("Guard", -1.2f, -0.5f);
    ASSERT_NE(c, nullptr);
    c->actor = &guard;
    bz_DynPool_Bind(c->lump, slot);
    ASSERT_EQ(bz_DynObject_Activate(c->lump, nullptr), 3);
    ASSERT_NE(bz_Mech_Body(c->lump), nullptr);
    int32_t callbackData = 0;
    ASSERT_EQ(bz_Mech_SetContactWords(c->lump, 1, 29, 7, &callbackData), 0);
    Character_Update(c, 0.04f);
    ASSERT_TRUE(Character_RequestState(c, CHAR_RUNNING, -1, nullptr));
    c->flags |= CHAR_BOUND_FOR_VEHICLE | CHAR_BESIDE_VEHICLE;

    // Beside its car: the callback stays.
    EXPECT_EQ(Character_RunForTheCar(c), 1);
    EXPECT_NE(c->flags & CHAR_BESIDE_VEHICLE, 0u);
    EXPECT_EQ(bz_Mech_Body(c->lump)->mech.contactKind, 1u);
    EXPECT_EQ(bz_Mech_Body(c->lump)->mech.contactData, &callbackData);
    // Past the car's front: no longer beside it, the callback cleared, the body kept.
    c->lump->matrix.row[3] = {{{-1.2f, 10.0f, 2.0f}}};
    EXPECT_EQ(Character_RunForTheCar(c), 1);
    EXPECT_EQ(c->flags & CHAR_BESIDE_VEHICLE, 0u);
    ASSERT_NE(bz_Mech_Body(c->lump), nullptr);
    EXPECT_EQ(bz_Mech_Body(c->lump)->mech.contactKind, 0u);
    EXPECT_EQ(bz_Mech_Body(c->lump)->mech.contactCue, 0);
    EXPECT_EQ(bz_Mech_Body(c->lump)->mech.contactData, nullptr);
    EXPECT_EQ(bz_DynObject_GetSlot(c->lump), slot);
    EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(pool)), 0u);
    // Mounted: unbound, the body back in its pool. The body had left the lump's matrix
    // world-relative: mounted, the matrix is the limousine's frame and the lump stays where it
    // stood.
    c->lump->flags |= BZ_LUMP_WORLD;
    bzM34 stood;
    bz_Lump_GetRelativeMatrix(&stood, c->lump, nullptr);
    Character_Mount(c, limo);
    EXPECT_EQ(c->lump->parent, limo);
    EXPECT_EQ(c->lump->flags & BZ_LUMP_WORLD, 0u);
    bzM34 mounted;
    bz_Lump_GetRelativeMatrix(&mounted, c->lump, nullptr);
    for (int32_t axis = 0; axis < 3; ++axis)
        EXPECT_NEAR((&mounted.row[3].x)[axis], (&stood.row[3].x)[axis], 1e-4f) << axis;
    EXPECT_EQ(bz_DynObject_GetSlot(c->lump), 0u);
    EXPECT_EQ(bz_Mech_Body(c->lump), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(pool)), 1u);

    Character_Destroy(c);
    bz_DynPool_UnbindSlot(slot);
    bz_Lump_Destroy(holder);
}

// The box ahead is as wide and as high as the runner's upper body (its type's rag-doll form):
// a slow body reaching 2 cm into it at either side or from above blocks, one 2 cm clear of it
// does not.
TEST_F(CharacterGroundTest, TheBoxAheadIsTheUpperBodysCrossSection)
{
    MechanicsUp mechanics;
    ASSERT_TRUE(mechanics.up);
    Character *probe = OnFoot("Runner", 0.0f, 0.0f);
    ASSERT_NE(probe, nullptr);
    const RagdollTemplate *t = Ragdoll_GetTemplate(probe->type);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->built);
    float left = INFINITY, right = -INFINITY, high = -INFINITY;
    for (const bzV3 &p : t->upper.points)
    {
        left = std::fmin(left, p.x - t->upper.radius);
        right = std::fmax(right, p.x + t->upper.radius);
        high = std::fmax(high, p.y + t->upper.radius);
    }
    Character_Destroy(probe);
    // The figure differs from the box of a type without a template by more than the margins.
    ASSERT_GT(std::fabs(right - CHAR_LOOK_AHEAD_HALF_WIDTH), 0.05f);
    ASSERT_GT(std::fabs(high - CHAR_LOOK_AHEAD_HIGH), 0.05f);

    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = {{{-0.5f, 0.0f, -0.5f}},
                                                               {{0.5f, 1.0f, 0.5f}}};
    bz_Form_CalcBounds(form, 1);
    struct Case
    {
        const char *what;
        float x, y; // the body's place beside the way and its height (its box 1 m up from y)
        bool blocks;
    };
    const Case cases[] = {
        {"overlapping the right edge by 2 cm", right + 0.48f, 10.0f, true},
        {"clear of the right edge by 2 cm", right + 0.52f, 10.0f, false},
        {"overlapping the left edge by 2 cm", left - 0.48f, 10.0f, true},
        {"clear of the left edge by 2 cm", left - 0.52f, 10.0f, false},
        {"its bottom 2 cm below the head's top", 0.0f, 10.0f + high - 0.02f, true},
        {"its bottom 2 cm above the head's top", 0.0f, 10.0f + high + 0.02f, false},
    };
    for (const Case &k : cases)
    {
        bzLump *body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
        ASSERT_EQ(bz_Mech_CreateBody(body, nullptr, form), body);
        bz_Mech_Body(body)->startTransform = *bz_M34_Identity();
        bz_Mech_Body(body)->startTransform.row[3] = {{{k.x, k.y, 1.2f}}};
        ASSERT_EQ(bz_Mech_AddToWorld(body, nullptr, nullptr, nullptr, 0), 0);
        Character *c = OnFoot("Runner", 0.0f, 0.0f);
        ASSERT_NE(c, nullptr);
        Character_Update(c, 0.04f); // on the ground at y 10
        ASSERT_TRUE(Character_RequestState(c, CHAR_RUNNING, -1, nullptr));
        c->target = {{{0.0f, 10.0f, 50.0f}}};
        Character_Update(c, 0.04f);
        EXPECT_EQ(Character_FindBlockingBody(c) != nullptr, k.blocks) << k.what;
        Character_Destroy(c);
        bz_Mech_DestroyElement(body, 1);
        bz_Lump_Destroy(body);
    }
    bz_Form_Free(form);
}

// A head wound shown and hidden again at a reset is recorded as "Accessory change" events of
// its flags: played back from the start it is hidden, its shown flag comes back at its frame
// and goes at the reset's; nothing is recorded while it plays back.
TEST_F(CharacterTest, AHeadWoundShownAndHiddenIsReplayed)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    bzReplaySession *session = nullptr;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, "Accessory change") == 0)
            session = s;
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->elementSize, 8u);

    Character *c = Make();
    ASSERT_NE(c, nullptr);
    bzLump *wound = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "wound");
    WornAccessory *w =
        Character_WearAccessory(c, wound, "wound", c->type->headBone, WORN_HEAD_WOUND, 0.1f);
    ASSERT_NE(w, nullptr);
    Character_ResetAccessories(c);
    ASSERT_TRUE(wound->flags & 0x800);
    const uint32_t before = session->eventTotal;
    int32_t ms = 1000;
    std::vector<bool> shown;
    for (int32_t i = 0; i < 12; ++i)
    {
        RecordedFrame(ms, c);
        if (i == 3)
        {
            Character_ShowHeadWounds(c, 0.0f);
            EXPECT_FALSE(wound->flags & 0x800);
        }
        if (i == 8)
            Character_ResetAccessories(c);
        shown.push_back((w->flags & WORN_SHOWN) != 0);
    }
    EXPECT_TRUE(wound->flags & 0x800);
    EXPECT_EQ(session->eventTotal, before + 2);
    // A reset that changes nothing records nothing.
    Character_ResetAccessories(c);
    EXPECT_EQ(session->eventTotal, before + 2);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(w->flags & WORN_SHOWN, 0u);
    EXPECT_TRUE(wound->flags & 0x800);
    for (size_t i = 0; i < shown.size(); ++i)
    {
        bz_Replay_StepFrame();
        EXPECT_EQ((w->flags & WORN_SHOWN) != 0, shown[i]) << i;
    }
    EXPECT_TRUE(wound->flags & 0x800);
    EXPECT_EQ(session->eventTotal, before + 2);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// A character already on foot and running asks for no second dismount, but an order to dismount
// and draw still queues the draw and gives it a target on the ground within 1000 m; one to
// dismount and run still queues the run and takes its target.
TEST_F(CharacterGroundTest, ARunnerToldToDismountQueuesTheDrawOrTheRunWithItsTarget)
{
    Character *c = OnFoot("Runner", 0.0f, 0.0f);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(Character_RequestState(c, CHAR_RUNNING, -1, nullptr));
    const bzV3 unset = {{{12345.0f, 7.0f, 12345.0f}}};
    for (const int32_t side : {0, 1})
    {
        c->queuedState = 0;
        c->target = unset;
        EXPECT_EQ(Character_DismountAndDraw(c, side), 0);
        EXPECT_EQ(c->state, CHAR_RUNNING);
        EXPECT_EQ(c->queuedState, CHAR_DRAW_GUN);
        EXPECT_EQ(c->target.y, 0.0f);
        EXPECT_LE(std::fabs(c->target.x), 1000.0f);
        EXPECT_LE(std::fabs(c->target.z), 1000.0f);

        c->queuedState = 0;
        const bzV3 to = {{{3.0f, 10.0f, -4.0f}}};
        EXPECT_EQ(Character_DismountAndRun(c, side, &to), 0);
        EXPECT_EQ(c->state, CHAR_RUNNING);
        EXPECT_EQ(c->queuedState, CHAR_RUNNING);
        EXPECT_EQ(c->target.x, 3.0f);
        EXPECT_EQ(c->target.z, -4.0f);
        EXPECT_EQ(c->flags & CHAR_ON_FOOT, uint32_t{CHAR_ON_FOOT});
    }
}
} // namespace
