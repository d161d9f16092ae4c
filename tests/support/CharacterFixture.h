// A fixture for characters over a figure made in code and type files written into a temporary
// DATA folder: the figure's bones, its animations (every one of the same frames), the "Person"
// type with an animation for every state and the "NoDead" type without dead animations, and
// helpers to make a character of a type and to check that its pose is finite.
#pragma once

#include "game/characters/CharType.h"
#include "game/characters/Character.h"
#include "game/world/ShotWorld.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "CharacterFigure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace character_fixture
{
// Ten bone names make the figure a ten-vertex fan whose bone b hangs under bone b - 1. The same
// count is the bone count of every animation WriteAnim saves and the number of poses PoseIsFinite
// checks. "Bip01 Head" is the bone kPerson's specific entries name.
inline const std::vector<const char *> kBones = {"pelvis",       "spine",     "spine1", "spine2",
                                                 "neck",         "head",      "L Toe",  "R Toe",
                                                 "Bip01 Spine1", "Bip01 Head"};
// With WriteAnim's step of 0.05, the root sits at z = 0.05 * 9 = 0.45 on the last frame.
inline constexpr int32_t kFrames = 10; // at 25 frames a second: 0.36 s to the last frame

// Every animation this text names is written in SetUp, and its [BODYFORM] names the "Man" body
// form that SetUp adds. The two <CONCERNED_SPECIFIC> entries differ only in their vector line.
inline const char *const kPerson = "[BODYFORM]\nMan\n[ANIMATIONS]\n"
                                   "<AMBIENT>\nIdle\n"
                                   "<ALERTED_TRANS>\nTurn\n<ALERTED>\nLook\n"
                                   "<CONCERNED_SPECIFIC>\nBip01 Head\n1 -1 0\nHitLeft\n"
                                   "<CONCERNED_SPECIFIC>\nBip01 Head\n-1 -1 0\nHitRight\n"
                                   "<CONCERNED_DEPENDENT>\nLook\nAfterLook\n"
                                   "<CONCERNED>\nWorry\n"
                                   "<PANICKED>\nPanic\n"
                                   "<DRAW_GUN>\nGun\n"
                                   "<DEAD_RAG_DOLL>\nLimp\n<DEAD>\nFall\n";
// It has no <DEAD> or <DEAD_RAG_DOLL> key, and its "Hurt" animation is also written in SetUp.
inline const char *const kNoDead = "[BODYFORM]\nMan\n[ANIMATIONS]\n<AMBIENT>\nIdle\n"
                                   "<PANICKED>\nPanic\n<INJURED>\nHurt\n";
} // namespace character_fixture

class CharacterFixture : public ::testing::Test
{
protected:
    // Scene services go in before any lump is made, and the body form is added before the type
    // files are written. An ASSERT failure here ends SetUp early.
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        Character_RegisterDebugVariables(world_);
        ASSERT_NE(Character_AddBodyForm("Man", MakeFigureTree(character_fixture::kBones)), nullptr);
        for (const char *a : {"Idle", "Turn", "Look", "HitLeft", "HitRight", "AfterLook", "Worry",
                              "Panic", "Gun", "Limp", "Fall", "Hurt"})
            WriteAnim(a);
        WriteCharType("Person", character_fixture::kPerson);
        WriteCharType("NoDead", character_fixture::kNoDead);
    }
    // This undoes SetUp in reverse. Characters go before their types, the world tree goes next,
    // and the scene services installed first go last. The shot world is put back to its default.
    void TearDown() override
    {
        Character_DestroyAll();
        CharType_Clear();
        bz_Lump_DestroyTree(world_);
        gShotWorld = gShotWorldDefault;
        bz_Models_RemoveSceneServices();
    }
    static void WriteAnim(const std::string &name)
    {
        // Each animation has one track per figure bone, so its bone count matches the skeleton.
        ASSERT_TRUE(WriteCharAnim(name, character_fixture::kFrames,
                                  static_cast<int32_t>(character_fixture::kBones.size()), 0.05f));
    }
    // A failed creation is only an EXPECT failure, so the caller gets null and must check it.
    Character *Make(const char *type = "Person", ScriptActor *actor = nullptr)
    {
        Character *c = Character_Create(type, 0.0f, nullptr, actor);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // It walks the character's lump tree in pre-order. For each skinned-model lump it updates the
    // skeleton, then checks the first kBones.size() poses and the lump's matrix rows. It returns
    // false at the first NaN or infinity, and true when no skinned lump is found.
    static bool PoseIsFinite(Character *c)
    {
        for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
            if (l->type == BZ_LUMP_TYPE_SKINNED_MODEL)
            {
                auto *instance = static_cast<bzSkinInstance *>(l->object);
                bz_Skeleton_Update(l, instance->model);
                for (int32_t b = 0; b < static_cast<int32_t>(character_fixture::kBones.size()); ++b)
                {
                    const bzBonePose &p = instance->poses[b];
                    for (float v : {p.rotation.x, p.rotation.y, p.rotation.z, p.rotation.w,
                                    p.position.x, p.position.y, p.position.z})
                        if (!std::isfinite(v))
                            return false;
                }
                for (const bzV3 &r : l->matrix.row)
                    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z))
                        return false;
            }
        return true;
    }

    ScopedTempDir dir_;
    bzLump *world_ = nullptr;
};
