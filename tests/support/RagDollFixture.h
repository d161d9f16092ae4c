// A fixture for rag-dolls over a standing figure and the real dynamics layer on flat ground:
// the figure's type and standing animation, the level's ground, a fake joint maker that records
// the joints the limbs are hung with, and the mechanics started and stopped around each test.
#pragma once

#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/characters/RagDoll.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/world/LevelLoad.h"
#include "game/world/ShotWorld.h"

#include "CharacterFigure.h"
#include "ClockVirtualCounter.h"
#include "ConsoleCapture.h"
#include "GroundScenario.h"
#include "RagDollFigure.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "console/Console.h"
#include "core/Clock.h"
#include "dynamics/Dynamics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "scene/AnimTestSupport.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"
#include "support/MechTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace rag_doll_fixture
{
// The character type that SetUp writes as "Person": body form Figure, Stand as its ambient
// animation and Fall as its dead one, both written as files before the type.
inline const char *const kPerson =
    "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n<DEAD>\nFall\n";

// An animation that holds the figure standing: the root (the pelvis) 1 m up.
inline bool WriteStandingAnim(const std::string &name)
{
    // The save below writes under this relative path, so the directories are made first;
    // directories that already exist are left as they are.
    std::filesystem::create_directories("DATA/CHARACTERS/ANIMATIONS");
    // Four frames, with a track for each of the 14 bones of the full figure; the one-legged form
    // is given these same animations.
    bzAnimation *a = bz_CreateAnimation(0, 4, static_cast<int32_t>(RagDollFigureBones().size()));
    if (!a)
        return false;
    // Every frame holds the root at the pelvis height of the figure's bind pose, so the figure
    // stands still.
    for (int32_t f = 0; f < 4; ++f)
        a->rootPositions[f] = {0, 1.0f, 0};
    // Only a result of 0 counts as saved; the animation is released on either outcome.
    const int32_t code =
        bz_SaveAnimation(a, ("DATA/CHARACTERS/ANIMATIONS/" + name + ".ANM").c_str());
    bz_ReleaseAnimation(a, 0);
    return code == 0;
}

// The level's ground as the game would load it: a model of two faces, 200 m square at y 0,
// facing up, under a level lump.
inline bzLump *MakeLevelGround()
{
    // The half side: corners at ±100 make the square 200 m across.
    const float h = 100.0f;
    const bzV3 corners[4] = {{-h, 0, -h}, {h, 0, -h}, {h, 0, h}, {-h, 0, h}};
    bzModelFace faces[2] = {};
    // With the corners in this order, (second − first) × (third − first) points along +y; for face
    // 0 that is (2h,0,2h) × (2h,0,0) = (0,4h²,0).
    const uint32_t idx[2][3] = {{0, 2, 1}, {0, 3, 2}};
    for (int f = 0; f < 2; ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].v[k] = idx[f][k];
    // If the model is not made, the level lump is returned with no child, and SetUp's check on
    // firstChild fails.
    bzModel *model = bz_Scene_CreateModel("ground", corners, 4, faces, 2, nullptr);
    bzLump *level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
    bzLump *ground = model ? bz_Lump_CreateModel(model) : nullptr;
    if (ground)
        bz_Lump_Attach(level, ground);
    return level;
}

// The fake joint maker's record of one call.
struct JointCall
{
    int kind; // 0 frames, 1 twist, 2 cone
    bzLump *a, *b;
    // Kind 0 keeps primaryA, secondaryA, secondaryB, primaryB and four limits; kind 1 keeps
    // primaryA, primaryB and its degrees in limits[0]; kind 2 keeps hingeB, hingeA, coneA, coneB
    // and its degrees in limits[0].
    bzV3 axes[4];
    float limits[4];
};
// Shared by every fake and every test; SetUp empties it, so each test sees only its own calls.
inline std::vector<JointCall> gJointCalls;

// The unnamed vectors are not recorded; every call returns status 0.
inline bzDynStatus FakeFrames(bzLump *a, bzLump *b, const bzV3 *, const bzV3 *primaryA,
                              const bzV3 *secondaryA, const bzV3 *, const bzV3 *secondaryB,
                              const bzV3 *primaryB, float l0, float l1, float l2, float l3)
{
    gJointCalls.push_back(
        {0, a, b, {*primaryA, *secondaryA, *secondaryB, *primaryB}, {l0, l1, l2, l3}});
    return 0;
}
// Returns no limit object, so the caller gets null for every twist joint.
inline bzJointLimit *FakeTwist(bzLump *a, bzLump *b, const bzV3 *primaryA, const bzV3 *,
                               const bzV3 *primaryB, const bzV3 *, float degrees)
{
    gJointCalls.push_back({1, a, b, {*primaryA, *primaryB, {}, {}}, {degrees, 0, 0, 0}});
    return nullptr;
}
// The axes are recorded in parameter order, so hingeB comes before hingeA.
inline bzDynStatus FakeCone(bzLump *a, bzLump *b, const bzV3 *, const bzV3 *, const bzV3 *hingeB,
                            const bzV3 *hingeA, const bzV3 *coneA, const bzV3 *coneB, float degrees)
{
    gJointCalls.push_back({2, a, b, {*hingeB, *hingeA, *coneA, *coneB}, {degrees, 0, 0, 0}});
    return 0;
}

// Each component may be off by up to 1e-4; what labels the failure.
inline void ExpectNear(const bzV3 &a, const bzV3 &b, const char *what)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// False if any component is NaN or infinite.
inline bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bzM34 WorldOfLump(bzLump *l)
{
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, l, nullptr);
    return m;
}

class RagDollFixture : public MechTest
{
protected:
    // The clock is started and moved a second on, then smoothed once, before any character is
    // made; the console print hook captures output from here on.
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_Joint_InitPools(), 0);
        ASSERT_EQ(bz_DynObject_Init(), 0);
        ASSERT_TRUE(ground_.Start());
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        ResetConsole();
        bz_Console_SetPrintHook(CaptureConsolePrint);
        bz_Models_InstallSceneServices();
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        // The rag-dolls gather the level's faces as in the game.
        savedLevel_ = gLevel.world;
        gLevel.world = MakeLevelGround();
        ASSERT_NE(gLevel.world->firstChild, nullptr);
        Character_RegisterDebugVariables(world_);
        Ragdoll_RegisterDebugVariables();
        // Set to the defaults here and again in TearDown, so a test that changes the joints does
        // not pass them to the next.
        gRagdollJoints = gRagdollJointsDefault;
        gJointCalls.clear();
        // The blood setting is saved here and restored in TearDown.
        blood_ = Game_GetBlood();
        ASSERT_NE(Character_AddBodyForm("Figure", MakeRagDollFigureTree()), nullptr);
        // Without the right thigh, the right calf hangs on the pelvis.
        ASSERT_NE(Character_AddBodyForm("NoRightLeg", MakeRagDollFigureTree({"Bip01 R Thigh"})),
                  nullptr);
        ASSERT_TRUE(WriteStandingAnim("Stand"));
        ASSERT_TRUE(WriteStandingAnim("Fall"));
        WriteCharType("Person", kPerson);
        WriteCharType("OneLeg",
                      "[BODYFORM]\nNoRightLeg\n[ANIMATIONS]\n<AMBIENT>\nStand\n<DEAD>\nFall\n");
    }
    void TearDown() override
    {
        // Characters go before the rag-doll shutdown and the type table, and the dynamics objects
        // are shut down before the joint pools are freed.
        Character_DestroyAll();
        Ragdoll_Shutdown();
        CharType_Clear();
        bz_Lump_DestroyTree(world_);
        bz_Lump_DestroyTree(gLevel.world);
        gLevel.world = savedLevel_;
        gShotWorld = gShotWorldDefault;
        gRagdollJoints = gRagdollJointsDefault;
        Game_SetBlood(blood_);
        bz_Models_RemoveSceneServices();
        ResetConsole();
        bz_DynObject_Shutdown();
        MechTest::TearDown();
        bz_Joint_FreePools();
        ground_.Stop();
    }
    Character *Make(ScriptActor *actor = nullptr, const char *type = "Person",
                    bzLump *parent = nullptr)
    {
        // One 0.04 s update right after creation, the same step that Frame advances.
        Character *c = Character_Create(type, 0.0f, parent, actor);
        EXPECT_NE(c, nullptr);
        if (c)
            Character_Update(c, 0.04f);
        return c;
    }
    // The character's own lump and every piece of its rag-doll.
    static std::vector<bzLump *> BodiesOf(Character *c, const RagdollLive &r)
    {
        // The character's lump comes first, so piece i is at index i + 1.
        std::vector<bzLump *> bodies = {c->lump};
        for (int32_t i = 0; i < r.pieceCount; ++i)
            bodies.push_back(r.pieces[i].lump);
        return bodies;
    }
    // Every body of the rag-doll gathers the level's faces (the game's link, a metre round
    // it, at most 128 faces).
    static void RagDollOnGround(Character *c)
    {
        RagdollLive *r = Ragdoll_LiveOf(c);
        ASSERT_NE(r, nullptr);
        for (bzLump *l : BodiesOf(c, *r))
        {
            // Each body's cache gathers from the level tree, with a list of 128 faces and 1.0 in
            // margins[3].
            const bzCollisionCache *cache = bz_DynCollision_GetCache(l);
            ASSERT_NE(cache, nullptr);
            EXPECT_EQ(cache->faces.root, gLevel.world);
            ASSERT_NE(cache->faces.gatherList, nullptr);
            EXPECT_EQ(cache->faces.gatherList->capacity, 128);
            EXPECT_EQ(cache->faces.margins[3], 1.0f);
        }
    }
    void Frame()
    {
        // Each frame is 40 ms; the rag-dolls' after-mechanics pass runs only once the mechanics
        // step has returned 0, since a failed assert leaves the function.
        counter_.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
        Ragdoll_AfterMechanics();
    }
    static int32_t PieceCount(Character *c)
    {
        RagdollLive *r = Ragdoll_LiveOf(c);
        // −1 tells a character with no rag-doll apart from one with zero pieces.
        return r ? r->pieceCount : -1;
    }
    static std::string Run(const char *line) { return RunConsoleLine(line); }
    // A simulated body on a box at the origin, owned by the fixture; null when not made.
    bzLump *BoxBody(const char *name, const bzBox &bounds, float mass)
    {
        bzLump *l = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
        lumps_.push_back(l);
        // The form's one shape is an axis-aligned box; its bounds are set before the form's own
        // bounds are worked out from them.
        bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
        static_cast<bzBoundedShape *>(form->firstShape)->bounds = bounds;
        bz_Form_CalcBounds(form, 1);
        forms_.push_back(form);
        const bzV3 at = {0, 0, 0};
        // Returns whatever the dynamics layer gives back, null included.
        return bz_Dyn_CreateObjectInWorld(l, 0, mass, 0.5f, form, &at,
                                          BZ_MECH_SIMULATED | BZ_MECH_STEPPED);
    }

    // Started in SetUp and stopped last in TearDown.
    GroundScenario ground_;
    // The virtual clock that SetUp and Frame advance.
    VirtualCounter counter_;
    int32_t blood_ = 0;
    ScopedTempDir dir_;
    // The root given to the character debug variables; TearDown destroys its tree.
    bzLump *world_ = nullptr;
    bzLump *savedLevel_ = nullptr;
};
} // namespace rag_doll_fixture
