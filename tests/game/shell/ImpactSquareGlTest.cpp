// Bullet impacts on the sample square drawn by the OpenGL back end: three shots from the high
// window into the wall of the building across the road leave a mark each where their paths
// hit, which the picture of the wall shows (and no longer shows once the marks are cleared); the
// analysis shows the marks up to each shot's first hit. The pictures are written for a person
// to look at.
#include "core/Error.h"
#include "dynamics/Dynamics.h"
#include "files/Wad.h"
#include "game/world/Accessories.h"
#include "game/common/GameServices.h"
#include "game/world/ActiveItems.h"
#include "game/view/Camera.h"
#include "game/shell/GameFlow.h"
#include "game/view/Hud.h"
#include "game/world/Impacts.h"
#include "game/shell/Level.h"
#include "game/world/LevelLoad.h"
#include "game/common/Settings.h"
#include "game/forensics/Shots.h"
#include "game/world/Smash.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "models/ImgMap.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "core/Clock.h"
#include "pc/PcSystem.h"
#include "physics/Physics.h"
#include "scene/Anim.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "FakeShotWorld.h"
#include "GameGlFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace game_gl_frame;

// The placed accessory of that name, or null.
AccessoryInstanceData *Placed(const char *name)
{
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
        if (std::strcmp(gAccessories.instances[i].lump->name, name) == 0)
            return &gAccessories.instances[i];
    return nullptr;
}

// What a test changes of the game's settings and flow, kept for its end.
struct KeptGame
{
    GameSettings settings = gGameSettings;
    GameFlow flow = gGameFlow;
};

class ImpactSquareGlTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        kept_ = std::make_unique<KeptGame>();
        // The pictures are of the square alone: no banner or message an earlier test showed
        // (a HUD message fades out some four seconds after it was shown, between two pictures).
        Hud_ClearAll();
        gGameSettings.reg = {};
        gGameSettings.reg.bits = 32; // the video mode's colour
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Models_InstallSceneServices();
    }
    void TearDown() override
    {
        if (kept_)
        {
            // The impacts' and the level's lumps first, then the screen's.
            Impacts_Free();
            Level_Destroy(gLevel.currentLevel);
            gLevel = LevelState{};
            Hud_Free();
            gHud = {};
            Text_FreeTable();
            Text_FreeFonts();
            ViewPorts_Shutdown();
            gGameFlow = kept_->flow;
            Game_ResetSettings();
            gGameSettings = kept_->settings;
            kept_.reset();
            bz_Models_RemoveSceneServices();
            bz_ReleaseMaterial(bzgMaterial_default);
        }
        GlTest::TearDown();
    }
    // The level and the impacts read from the sample tree.
    static bool LoadSample()
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        if (PDSetCurrentDirectory(TOLVANE_SAMPLE_DATA) != 1)
            return false;
        MountSampleArchives();
        Game_ReadProfile();
        Text_LoadTable();
        Hud_Load();
        Game_PrepareLevel();
        const int32_t impacts = Impacts_Load();
        bz_WAD_Close();
        PDSetCurrentDirectory(here);
        return impacts == 1 && gLevel.currentLevel;
    }
    // Pixels whose colour differs between the pictures by more than a little.
    static int64_t Differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
    {
        int64_t n = 0;
        for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
            n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) +
                     std::abs(a[i + 2] - b[i + 2]) >
                 24;
        return n;
    }

    // The camera at the place, looking east (along x).
    static void LookEast(GameCamera *camera, bzV3 at)
    {
        bzM34 &view = camera->lump->matrix;
        view.row[0] = {{{0.0f, 0.0f, -1.0f}}};
        view.row[1] = {{{0.0f, 1.0f, 0.0f}}};
        view.row[2] = {{{1.0f, 0.0f, 0.0f}}};
        view.row[3] = at;
    }
    // Shots leave impacts and strike the accessories, in play.
    static void ArmShotsAtScenery()
    {
        gShotWorld.addImpact = Impacts_AddShotImpact;
        gShotWorld.strikeAccessory = Accessories_Strike;
        Forensic_ResetShotState();
        gGameFlow.state = GAME_STATE_PLAY;
    }
    // One shot from the high window at the target, flown for two seconds at most.
    static const ShotRecord *ShootFromWindow(GameCamera *camera, bzV3 target, GameContext *context,
                                             float *time)
    {
        const bzV3 eye = gLevel.viewPoint[0];
        const bzV3 along = {{{target.x - eye.x, target.y - eye.y, target.z - eye.z}}};
        Impact_OrientFrame(&camera->lump->matrix, &eye, &along, 0.0f);
        const bzV3 &z = camera->lump->matrix.row[2];
        const float aim[3] = {z.x, z.y, z.z};
        Forensic_FireShot(0.04f, *time, context, aim);
        const ShotRecord *s = Forensic_LatestShot();
        const float end = *time + 2.0f;
        while (s && s->bulletClock != 0.0f && *time < end)
            Forensic_UpdateShots(0.04f, *time += 0.04f, context);
        return s;
    }

    std::unique_ptr<KeptGame> kept_;
};

TEST_F(ImpactSquareGlTest, ShotsIntoTheWallAcrossTheRoadLeaveMarksShownByShot)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(LoadSample()) << TOLVANE_SAMPLE_DATA;
    ASSERT_GT(gImpacts.definitionCount, 0);
    FakeShotWorld fakes;
    gShotWorld.addImpact = Impacts_AddShotImpact;
    Forensic_ResetShotState();
    gGameFlow.state = GAME_STATE_PLAY;
    GameContext context = {};

    // From the high window to the west wall of "Records" (x = 18), a metre apart.
    const bzV3 eye = gLevel.viewPoint[0];
    const bzV3 targets[3] = {
        {{{18.0f, 2.6f, -22.0f}}}, {{{18.0f, 2.6f, -23.0f}}}, {{{18.0f, 3.3f, -22.5f}}}};
    float time = 5.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const bzV3 along = {{{targets[i].x - eye.x, targets[i].y - eye.y, targets[i].z - eye.z}}};
        const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
        const float aim[3] = {along.x / length, along.y / length, along.z / length};
        // The rifle at the eye, looking along the shot.
        Impact_OrientFrame(&camera->lump->matrix, &eye, &along, 0.0f);
        Forensic_FireShot(0.04f, time, &context, aim);
        const ShotRecord *s = Forensic_LatestShot();
        ASSERT_NE(s, nullptr);
        // Two seconds of frames at most: the wall is 33 m away.
        const float end = time + 2.0f;
        while (s->bulletClock != 0.0f && time < end)
            Forensic_UpdateShots(0.04f, time += 0.04f, &context);
        ASSERT_GE(s->pathCount, 1);
        EXPECT_NEAR(s->paths[0].hitPoint.x, 18.0f, 0.01f);
        time += 1.0f;
    }
    // One mark a shot, each where its first path hit, in the world.
    const DecalDef *chip = Decal_FindOrLoad("Chip");
    ASSERT_NE(chip, nullptr);
    const ForensicRecord *record = static_cast<const ForensicRecord *>(context.forensic);
    ASSERT_NE(record, nullptr);
    for (int32_t i = 0; i < 3; ++i)
    {
        const DecalMark &m = chip->marks[i];
        EXPECT_NE(m.time, 0.0f);
        EXPECT_EQ(m.owner, nullptr);
        EXPECT_NEAR(m.point.x, record->shots[i].paths[0].hitPoint.x, 1e-4f);
        EXPECT_NEAR(m.point.z, record->shots[i].paths[0].hitPoint.z, 1e-4f);
        EXPECT_NEAR(m.normal.x, -1.0f, 1e-4f); // the wall faces the window
    }
    EXPECT_EQ(chip->marks[3].time, 0.0f);

    // The wall from across the road, with the marks and without them: the camera placed by
    // hand (no context: the game camera's own update stays out).
    LookEast(camera, {{{13.0f, 2.2f, -22.5f}}});
    Impacts_UpdatePuffs(time + 10.0f);
    const std::vector<uint8_t> marked = DrawFrame(time, nullptr);
    SavePicture("impacts_wall", kScreenW, kScreenH, marked);
    // The analysis of the first shot shows its mark alone.
    Decals_ShowUpTo(record->shots[0].firstImpactTime);
    EXPECT_NE(chip->marks[0].lump->parent, nullptr);
    EXPECT_EQ(chip->marks[1].lump->parent, nullptr);
    EXPECT_EQ(chip->marks[2].lump->parent, nullptr);
    const std::vector<uint8_t> first = DrawFrame(time + 0.1f, nullptr);
    SavePicture("impacts_wall_first_shot", kScreenW, kScreenH, first);
    Impacts_Reset();
    const std::vector<uint8_t> clean = DrawFrame(time + 0.2f, nullptr);
    SavePicture("impacts_wall_clean", kScreenW, kScreenH, clean);
    // Three marks of about 20 pixels across, and a third of that for the first alone.
    EXPECT_GT(Differing(marked, clean), 3 * 150);
    EXPECT_GT(Differing(first, clean), 150);
    EXPECT_LT(Differing(first, clean), Differing(marked, clean));
    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
}

TEST_F(ImpactSquareGlTest, AShotAtTheLampPostsHeadBreaksItOffAndTheResetPutsItBack)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    gGameSettings.reg.environmentComplexity = 1;
    ASSERT_TRUE(LoadSample()) << TOLVANE_SAMPLE_DATA;
    // The square's fifteen accessories; the bench named for level 2 hidden at level 1.
    ASSERT_EQ(gAccessories.instanceCount, 15);
    AccessoryInstanceData *lamp = nullptr;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        bzLump *l = gAccessories.instances[i].lump;
        EXPECT_EQ((l->flags & BZ_LUMP_ACTIVE) != 0, std::strcmp(l->name, "2Bench2") != 0)
            << l->name;
        if (std::strcmp(l->name, "LampPost1") == 0)
            lamp = &gAccessories.instances[i];
    }
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(bz_Lump_FindByName(lamp->lump, "LampHead"), nullptr);
    // The swinging sign's item, resolved against the placed sign.
    const ActiveItem *swing = ActiveItems_Find("SwingingSign");
    ASSERT_NE(swing, nullptr);
    for (const ActiveItemTrigger *t = swing->triggers; t; t = t->next)
        EXPECT_NE(t->object, nullptr);
    FakeShotWorld fakes;
    ArmShotsAtScenery();
    GameContext context = {};
    // From the window to the lamp's head at (7, 4.45, -20).
    float time = 5.0f;
    const ShotRecord *s = ShootFromWindow(camera, {{{7.0f, 4.45f, -20.0f}}}, &context, &time);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->pathCount, 1);
    EXPECT_NE(s->paths[0].flags & 0x80u, 0u); // a scenery accessory
    EXPECT_NE(lamp->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(bz_Lump_FindByName(lamp->lump, "LampHead"), nullptr);
    EXPECT_NE(bz_Lump_FindByName(lamp->lump, "LampStub"), nullptr);

    // The lamp from across the road, broken, then stood up by the reset.
    bzM34 &view = camera->lump->matrix;
    view.row[0] = {{{0.0f, 0.0f, 1.0f}}};
    view.row[1] = {{{0.0f, 1.0f, 0.0f}}};
    view.row[2] = {{{-1.0f, 0.0f, 0.0f}}};
    view.row[3] = {{{14.0f, 3.0f, -20.0f}}};
    const std::vector<uint8_t> broken = DrawFrame(time, nullptr);
    SavePicture("accessory_lamp_broken", kScreenW, kScreenH, broken);
    Accessories_ResetAll();
    EXPECT_EQ(lamp->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_NE(bz_Lump_FindByName(lamp->lump, "LampHead"), nullptr);
    const std::vector<uint8_t> whole = DrawFrame(time + 0.1f, nullptr);
    SavePicture("accessory_lamp_whole", kScreenW, kScreenH, whole);
    // The head: a box of 0.5 m at 7 m, some 70 pixels across.
    EXPECT_GT(Differing(broken, whole), 1500);
    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
}

// The upper windows of "Records" are breakable glass: whole when the level is loaded, smashed
// by a shot from the high window that passes on into the wall behind, and whole again after
// the event's reset.
TEST_F(ImpactSquareGlTest, AShotSmashesAWindowAcrossTheRoadAndTheResetMendsIt)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ASSERT_TRUE(LoadSample()) << TOLVANE_SAMPLE_DATA;
    bzMaterial *glass = bz_FindLumpMaterial(gLevel.world, "SMASH_Window");
    ASSERT_NE(glass, nullptr);
    ASSERT_EQ(glass->layerCount, 2);
    EXPECT_EQ(glass->unsavedWord, 0u);
    EXPECT_NE(glass->layers[1].flags & BZ_LAYER_OFF, 0); // the cracked look hidden
    FakeShotWorld fakes;
    gShotWorld.addImpact = Impacts_AddShotImpact;
    Forensic_ResetShotState();
    gGameFlow.state = GAME_STATE_PLAY;
    GameContext context = {};

    // The window across the road from the camera below: the pane at x = 17.98, 6 to 8 m up.
    LookEast(camera, {{{12.0f, 7.0f, -30.0f}}});
    const std::vector<uint8_t> whole = DrawFrame(4.0f, nullptr);
    SavePicture("window_whole", kScreenW, kScreenH, whole);

    float time = 5.0f;
    const ShotRecord *s = ShootFromWindow(camera, {{{18.0f, 7.0f, -30.0f}}}, &context, &time);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->pathCount, 2);
    EXPECT_NE(s->paths[0].flags & PATH_SMASHED, 0u);
    EXPECT_NEAR(s->paths[0].hitPoint.x, 17.98f, 0.01f);
    EXPECT_NEAR(s->paths[1].hitPoint.x, 18.0f, 0.01f); // on into the brick behind
    EXPECT_EQ(glass->unsavedWord, 1u);

    LookEast(camera, {{{12.0f, 7.0f, -30.0f}}});
    Impacts_Reset();
    const std::vector<uint8_t> smashed = DrawFrame(time, nullptr);
    SavePicture("window_smashed", kScreenW, kScreenH, smashed);
    Smash_RestoreAll(gLevel.world);
    EXPECT_EQ(glass->unsavedWord, 0u);
    const std::vector<uint8_t> mended = DrawFrame(time + 0.1f, nullptr);
    // The pane, 1.6 m wide at 6 m, is some 100 pixels across.
    EXPECT_GT(Differing(whole, smashed), 1500);
    EXPECT_LT(Differing(whole, mended), 50);
    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
}

// The hanging shop sign of "Records" and the bollards on the east pavement have bodies of their
// own: placed with the square, their types pooled with one body for each instance, dormant
// until a shot from the window wakes them; the sign's body takes its type's hinge to the world
// at the bracket where it hangs, the bollard's is weighed down and collides with the level.
TEST_F(ImpactSquareGlTest, ShotsWakeTheBodiesOfTheHangingSignAndABollard)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(bz_Dynamics_Init(), 0); // the game's engine start brings the mechanics up
    ASSERT_TRUE(LoadSample()) << TOLVANE_SAMPLE_DATA;
    AccessoryInstanceData *sign = Placed("HangingSign1"), *bollard = nullptr;
    int32_t bollards = 0;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        AccessoryInstanceData &in = gAccessories.instances[i];
        if (std::strncmp(in.lump->name, "Bollard", 7) == 0 && ++bollards == 2)
            bollard = &in;
    }
    ASSERT_NE(sign, nullptr);
    ASSERT_NE(bollard, nullptr);
    EXPECT_EQ(bollards, 3);
    // Each type's pool holds a body for each of its instances, none handed out yet.
    struct Pooled
    {
        AccessoryInstanceData *in;
        uint32_t capacity;
    };
    for (const Pooled &p : {Pooled{sign, 1u}, Pooled{bollard, 3u}})
    {
        const AccessoryType &t = gAccessories.types[p.in->type];
        EXPECT_NE(t.flags & ACCESSORY_FLAG_SOLID_BODY, 0u) << t.name;
        EXPECT_EQ(p.in->lump->queryFlags & ACCESSORY_COLLIDING, ACCESSORY_COLLIDING) << t.name;
        ASSERT_NE(t.slot, 0u) << t.name;
        uint32_t capacity = 0, inUse = 0, bound = 0;
        uint16_t flags = 0;
        ASSERT_EQ(bz_DynPool_Info(t.pool, &capacity, &inUse, &bound, &flags), 0);
        EXPECT_EQ(capacity, p.capacity) << t.name;
        EXPECT_EQ(inUse, 0u) << t.name;
        EXPECT_EQ(bz_DynObject_GetSlot(p.in->lump), t.slot);
        EXPECT_EQ(bz_Mech_Body(p.in->lump), nullptr);
    }
    // The sign's pivot: 3.6 m up, a metre out from the wall of "Records".
    const bzV3 pivot = {{{17.0f, 3.6f, -34.0f}}};

    FakeShotWorld fakes;
    ArmShotsAtScenery();
    GameContext context = {};
    float time = 5.0f;
    const ShotRecord *s =
        ShootFromWindow(camera, {{{pivot.x, pivot.y - 0.4f, pivot.z}}}, &context, &time);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->pathCount, 1);
    EXPECT_NE(s->paths[0].flags & 0x80u, 0u); // a scenery accessory
    BZDObject *board = bz_Mech_Body(sign->lump);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->asleep, 0);
    ASSERT_NE(board->worldJoint, nullptr);
    EXPECT_NEAR(board->worldJoint->parentAnchor.x, pivot.x, 1e-4f);
    EXPECT_NEAR(board->worldJoint->parentAnchor.y, pivot.y, 1e-4f);
    EXPECT_NEAR(board->worldJoint->parentAnchor.z, pivot.z, 1e-4f);
    EXPECT_NEAR(board->worldJoint->parentHingeAxis.z, 1.0f, 1e-5f);
    // The type's own joint stays at its origin, for the next instance its body serves.
    const BZDObject *type = bz_Mech_Body(gAccessories.types[sign->type].lump);
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->worldJoint, nullptr);
    EXPECT_EQ(type->worldJoint->parentAnchor.x, 0.0f);
    s = ShootFromWindow(camera, {{{6.0f, 0.6f, -25.0f}}}, &context, &time);
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->pathCount, 1);
    EXPECT_NE(s->paths[0].flags & 0x80u, 0u);
    BZDObject *post = bz_Mech_Body(bollard->lump);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(post->asleep, 0);
    EXPECT_EQ(post->worldJoint, nullptr);
    EXPECT_GT(post->inertiaScale, 0.0f);
    EXPECT_NE(post->mech.mediumParameters, nullptr); // weighed down
    EXPECT_NE(post->collisionCache, nullptr);        // on the level's faces
    // The shot's push, east along its path, waits for the next step.
    bool pushed = false;
    for (const bzPhysContactLink *l = post->contactList; l; l = l->next)
        pushed |= l->record->kind == BZ_CONTACT_FORCE_AT_POINT && l->record->vector.x > 0.0f;
    EXPECT_TRUE(pushed);
    EXPECT_NEAR(board->worldAnchor.y, pivot.y, 1e-4f);

    // A second of the mechanics: the sign hangs on at its pivot, turning about z alone, and the
    // bollard stands on the pavement.
    bz_Phys_InstallServices(); // the physics' world collision, as the engine's start has it
    // The shots push east: the bollard slides east, the sign's board swings out east about its
    // hinge and back again.
    const float bollardX = bollard->lump->matrix.row[3].x;
    float boardEast = 0.0f, mostSwing = 0.0f, leastSwing = 0.0f;
    uint32_t ms = bz_Mech_GetTimeMs();
    for (int32_t step = 0; step < 25; ++step)
    {
        bz_Mech_Step(ms += 40);
        if (step == 0)
        {
            boardEast = board->linearVelocity.x;
            EXPECT_GT(post->linearVelocity.x, 0.1f);
        }
        mostSwing = std::max(mostSwing, board->angularVelocity.z);
        leastSwing = std::min(leastSwing, board->angularVelocity.z);
        bzM34 at;
        bz_Lump_GetRelativeMatrix(&at, sign->lump, nullptr);
        EXPECT_NEAR(at.row[3].x, pivot.x, 0.05f) << step;
        EXPECT_NEAR(at.row[3].y, pivot.y, 0.05f) << step;
        EXPECT_NEAR(at.row[3].z, pivot.z, 0.05f) << step;
        EXPECT_NEAR(at.row[2].z, 1.0f, 1e-3f) << step; // turning about z alone
        EXPECT_NEAR(bollard->lump->matrix.row[3].y, 0.15f, 0.05f) << step;
    }
    EXPECT_GT(boardEast, 0.5f);
    EXPECT_GT(mostSwing, 1.0f);
    EXPECT_LT(leastSwing, -1.0f);
    EXPECT_GT(bollard->lump->matrix.row[3].x - bollardX, 0.05f);

    // One body of each pool handed out; the other bollards stay dormant.
    uint32_t capacity = 0, inUse = 0, bound = 0;
    uint16_t flags = 0;
    ASSERT_EQ(
        bz_DynPool_Info(gAccessories.types[bollard->type].pool, &capacity, &inUse, &bound, &flags),
        0);
    EXPECT_EQ(inUse, 1u);
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        bzLump *l = gAccessories.instances[i].lump;
        if (std::strncmp(l->name, "Bollard", 7) == 0 && l != bollard->lump)
        {
            EXPECT_EQ(bz_Mech_Body(l), nullptr) << l->name;
        }
    }

    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
}

// The weather vane on the west pavement swings its arrow and fin in the wind as the game draws
// its frames (its animation turns them evenly through 0, 70, 20, -40 and 0 degrees about y at 0,
// 2, 4, 6 and 8 s); the reset stands it at the start again. The banner on the pole beside it is
// woken by the level's start and turns with the pole's animation (0, 50, 0, -50 and 0 degrees
// at 0, 1.5, 3, 4.5 and 6 s) step by step on its hinge.
TEST_F(ImpactSquareGlTest, TheWeatherVaneSwingsInPlayAndTheBannerTurnsWithItsPole)
{
    KeepAlive keep;
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    // The level's loading frames move the vane on by the time each took, as every frame does:
    // here they are as slow as on a loaded machine, and nothing below may depend on it.
    static void (*drawn)(float, float, GameContext *);
    drawn = gGameServices.renderFrame;
    gGameServices.renderFrame = [](float delta, float time, GameContext *context)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (drawn)
            drawn(delta, time, context);
    };
    const bool loaded = LoadSample();
    gGameServices.renderFrame = drawn;
    ASSERT_TRUE(loaded) << TOLVANE_SAMPLE_DATA;
    AccessoryInstanceData *vane = Placed("WeatherVane1");
    AccessoryInstanceData *pole = Placed("FlagPole1");
    AccessoryInstanceData *banner = Placed("Banner1");
    ASSERT_TRUE(vane && pole && banner);
    ASSERT_NE(vane->animation, nullptr);
    ASSERT_NE(pole->animation, nullptr);
    EXPECT_FLOAT_EQ(vane->animation->speed, 1.0f); // it plays
    EXPECT_EQ(pole->animation->speed, 0.0f);       // its banner's steps move it on
    EXPECT_EQ(banner->followed, pole);
    EXPECT_EQ(banner->lump->parent, pole->lump);
    bzLump *arrow = bz_Lump_FindByName(vane->lump, "VaneArrow");
    bzLump *fin = bz_Lump_FindByName(vane->lump, "VaneFin");
    ASSERT_TRUE(arrow && fin);
    const auto yaw = [](const bzM34 &m) { return std::atan2(-m.row[0].z, m.row[0].x) * 57.29578f; };
    const auto wind = [](float t)
    {
        t = std::fmod(t, 8.0f); // the wind's round starts again every 8 s
        const float keys[5][2] = {{0, 0}, {2, 70}, {4, 20}, {6, -40}, {8, 0}};
        for (int32_t k = 1; k < 5; ++k)
            if (t <= keys[k][0])
                return keys[k - 1][1] + (keys[k][1] - keys[k - 1][1]) * (t - keys[k - 1][0]) / 2.0f;
        return 0.0f;
    };
    // Wherever the loading frames left it, it stands as the wind has carried it by then.
    EXPECT_NEAR(yaw(arrow->matrix), wind(vane->animation->time), 0.1f) << vane->animation->time;
    // A run starts with the reset, which stands the vane at the wind's start.
    Accessories_ResetAll();
    const float start = vane->animation->time;
    EXPECT_EQ(start, 0.0f);
    EXPECT_NEAR(yaw(arrow->matrix), 0.0f, 1e-3f);

    // Looking east at the vane from 5 m off, level with its arrow.
    LookEast(camera, {{{-12.5f, 3.1f, -44.0f}}});
    GameContext context = {};
    float time = 1.0f;
    const std::vector<uint8_t> still = DrawFrame(time, &context);
    SavePicture("vane_still", kScreenW, kScreenH, still);
    // That frame moved it on by the last frame's time (about half a second at most: a longer
    // frame counts as an average one); frames of play, as the game draws them, until the wind
    // has carried the arrow round from there.
    const float stillAt = vane->animation->time;
    std::vector<uint8_t> swung;
    for (int32_t frame = 0; frame < 400 && vane->animation->time < stillAt + 0.8f; ++frame)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bz_Timer_SmoothFrame();
        swung = DrawFrame(time += 0.033f, &context);
    }
    const float t = vane->animation->time;
    ASSERT_GE(t, stillAt + 0.8f);
    SavePicture("vane_swung", kScreenW, kScreenH, swung);
    EXPECT_NEAR(yaw(arrow->matrix), wind(t), 0.1f) << t;
    EXPECT_NEAR(yaw(fin->matrix), wind(t), 0.1f) << t;
    EXPECT_NEAR(arrow->matrix.row[1].y, 1.0f, 1e-5f); // about y alone
    EXPECT_GT(Differing(still, swung), 200);
    // The reset: the vane stands at the wind's start.
    Accessories_ResetAll();
    EXPECT_EQ(vane->animation->time, 0.0f);
    EXPECT_NEAR(yaw(arrow->matrix), 0.0f, 1e-3f);

    // The level's start (the items' first update) wakes the banner's body.
    EXPECT_EQ(bz_Mech_Body(banner->lump), nullptr);
    ActiveItems_UpdateAll(0.04f, 0.04f);
    BZDObject *body = bz_Mech_Body(banner->lump);
    ASSERT_NE(body, nullptr);
    EXPECT_NE(banner->stepLink, nullptr);
    bz_Phys_InstallServices();
    const auto gusts = [](float s)
    {
        const float u = std::fmod(s, 6.0f) / 1.5f; // quarters of the round
        const float k[5] = {0, 50, 0, -50, 0};
        const int32_t i = std::min(static_cast<int32_t>(u), 3);
        return k[i] + (k[i + 1] - k[i]) * (u - static_cast<float>(i));
    };
    uint32_t ms = bz_Mech_GetTimeMs();
    float most = 0.0f;
    for (int32_t step = 1; step <= 50; ++step)
    {
        bz_Mech_Step(ms += 40);
        const float s = pole->animation->time;
        EXPECT_NEAR(s, 0.04f * static_cast<float>(step), 1e-3f);
        EXPECT_NEAR(yaw(body->startTransform), gusts(s), 1.5f) << step;
        // On its hinge: 2.4 m up the pole, which stands on the pavement at (-7.3, -50).
        EXPECT_NEAR(body->startTransform.row[3].x, -7.3f, 0.02f) << step;
        EXPECT_NEAR(body->startTransform.row[3].y, 2.55f, 0.02f) << step;
        EXPECT_NEAR(body->startTransform.row[3].z, -50.0f, 0.02f) << step;
        most = std::max(most, yaw(body->startTransform));
    }
    EXPECT_GT(most, 48.0f); // round to 50 degrees at 1.5 s
    // The reset takes the body back and stands the banner as it was.
    bz_DynPool_ResetAll();
    Accessories_ResetAll();
    EXPECT_EQ(banner->stepLink, nullptr);
    EXPECT_NEAR(yaw(banner->lump->matrix), 0.0f, 1e-4f);
    EXPECT_EQ(pole->animation->time, 0.0f);
}
} // namespace
