// The sample square's motorcade driven through the real mechanics and car physics: the level
// script's three cars load from their folders with wheels and a physics-step link, stand on
// the road at their start positions, and drive the route for 60 s of event: the limousine at
// its walking pace along the road, the follow-up and escort cars 12 m behind their leaders
// within a metre, nobody leaving the carriageway or passing its largest speed, the wheels
// turning with the car, and no step taking memory from the heap; then every car stops on
// "<HALT>".
#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "dynamics/Dynamics.h"
#include "files/Wad.h"
#include "game/forensics/AnalysisScene.h"
#include "game/forensics/AnalysisView.h"
#include "game/forensics/Casualties.h"
#include "game/view/Camera.h"
#include "game/characters/CharAccessoryTypes.h"
#include "game/characters/CharAnim.h"
#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/characters/WornAccessories.h"
#include "game/common/TextTable.h"
#include "game/shell/GameLoop.h"
#include "game/vehicles/GameVehicle.h"
#include "game/world/PhysicsHooks.h"
#include "game/world/Accessories.h"
#include "game/characters/RagDoll.h"
#include "game/replay/ReplayControl.h"
#include "game/forensics/RunSummary.h"
#include "game/common/ScoreRecord.h"
#include "game/world/ShotWorld.h"
#include "game/forensics/Shots.h"
#include "game/world/Smash.h"
#include "game/shell/Level.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptDismount.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"
#include "game/vehicles/VehicleDriving.h"
#include "game/view/ViewPorts.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "pc/PcSystem.h"
#include "models/LumpResources.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "device/ViewportRecord.h"
#include "scene/Bounds.h"
#include "scene/Path.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "CubeModel.h"
#include "PlayingReplay.h"
#include "SampleScene.h"
#include "ShellSetUp.h"
#include "ShotTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;
constexpr float kStep = 0.04f;
constexpr float kMph = 0.44704f;
constexpr float kRoadHalf = 5.0f; // the carriageway, x -5 .. 5

// The persons' calls and the characters for one test only, put back however it ends.
struct ScriptPersons
{
    ScriptPersons() : saved(gScriptPersonCalls)
    {
        Character_RegisterDebugVariables(gGameViewPorts.world);
        CharacterActors_Install();
    }
    ~ScriptPersons()
    {
        Character_RegisterDebugVariables(nullptr);
        for (ScriptActor *a = gScriptActors.script ? gScriptActors.script->lastActor : nullptr; a;
             a = a->previous)
            if (a->type == SCRIPT_ACTOR_PERSON)
                a->object = nullptr;
        gScriptPersonCalls = saved;
    }
    const ScriptPersonCalls saved;
};

class MotorcadeRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previous_ = here;
        ASSERT_EQ(PDSetCurrentDirectory(kSampleData), 1);
        MountSampleArchives();
        scene_.Open();
        ASSERT_EQ(bz_Dynamics_Init(), 0);
        // The physics' world collision, as the engine's start-up installs it.
        bz_Phys_InstallServices();
        gravity_ = bz_Medium_GetGravity();
        bz_Medium_SetGravity(10.0f);
        bz_Mech_GetHooks(&hooks_);
        Game_InstallStepHook();
        ASSERT_EQ(bz_Mech_SetStepTime(kStep), 0);
        Vehicle_InstallScriptCalls();
        reports_ = bz_Error_ReportCount();

        level_ = scene_.LoadLevel();
        ASSERT_NE(level_, nullptr);
        gLevel.currentLevel = level_;
        Scripting_StartScript(level_->script, level_, 0);
        // The mechanics clock starts at 0 with the test's frame times: the driving reads that
        // clock, and the times the frames store are compared with it, on one base as the engine
        // clock gives them in the game.
        bz_Mech_SetTime(0);
        timeMs_ = bz_Mech_GetTimeMs();
    }
    void TearDown() override
    {
        scene_.CloseLevel();
        EXPECT_EQ(gGameVehicles.count, 0);
        Vehicle_RemoveScriptCalls();
        // The level's reset fades the screen in, and no frame here draws that fade to its end:
        // left on, it would veil the frames of a later test.
        bz_Engine_ClearFade();
        bz_Mech_SetHooks(&hooks_);
        bz_Medium_SetGravity(gravity_);
        scene_.CloseLibraries();
        bz_WAD_Close();
        PDSetCurrentDirectory(previous_.c_str());
    }
    // One step of the event: the script's actors, the mechanics step (the driving and the car
    // physics), the vehicles' frame.
    void Step()
    {
        timeMs_ += 40;
        const float time = start_ + static_cast<float>(steps_++) * kStep;
        Scripting_UpdateActors(level_->script, kStep, time);
        Vehicle_PostUpdateAll(kStep, time);
        bz_Mech_Step(timeMs_);
        Vehicle_UpdateAll(kStep, time);
    }
    static GameVehicle *Car(const char *actor)
    {
        ScriptActor *a = Scripting_FindActor(actor);
        return a ? static_cast<GameVehicle *>(a->object) : nullptr;
    }
    // The world point in the car's frame.
    static bzV3 InFrameOf(bzLump *car, const bzV3 &p)
    {
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, car, nullptr);
        bzV3 local;
        bz_M34_InverseTransformPointInto(&world, &local, &p);
        return local;
    }
    static DriveCar Read(const char *actor)
    {
        DriveCar car{};
        EXPECT_EQ(gScriptDriveCalls.readCar(Scripting_FindActor(actor), &car), 1) << actor;
        return car;
    }

    // One shot from the west pavement, 8 m off the limousine, at the given height over its
    // middle, aimed across it and flown to its end.
    ShotRecord *FireFrom(GameContext *context, GameCamera *camera, float height)
    {
        const bzV3 side = Car("the State Limo")->body->matrix.row[3];
        return FireAlong(context, camera, {side.x - 8.0f, side.y + height, side.z},
                         {1.0f, 0.0f, 0.0f});
    }
    // One shot from the point along the direction, flown to its end.
    ShotRecord *FireAlong(GameContext *context, GameCamera *camera, const bzV3 &from,
                          const bzV3 &along)
    {
        ShotTestWorld::Aim(&camera->lump->matrix, from, along);
        const float aim[3] = {0.0f, 0.0f, 1.0f};
        float time = static_cast<float>(steps_) * kStep;
        Forensic_FireShot(0.04f, time, context, aim);
        ShotRecord *shot = Forensic_LatestShot();
        for (int32_t i = 0; shot && i < 100 && shot->bulletClock != 0.0f; ++i)
        {
            time += kStep;
            Forensic_UpdateShots(kStep, time, context);
        }
        return shot;
    }
    // The same with the fixture's own record and camera; null when it cannot be fired.
    const ShotRecord *ShootAcross(GameContext *context, float height)
    {
        if (!Forensic_GetRecord(context) || !(camera_ = Camera_Create(30.0f)))
            return nullptr;
        return FireFrom(context, camera_, height);
    }
    // Level with the limousine's doors.
    ShotRecord *FireIntoTheLimousinesSide(GameContext *context, GameCamera *camera)
    {
        return FireFrom(context, camera, 0.7f);
    }
    // The target gets his character, seated in the limousine, and the event runs for a second;
    // with pose set his own update poses him on his seat every step. Null without him.
    Character *SeatTheTarget(bool pose)
    {
        Character_RegisterDebugVariables(gGameViewPorts.world);
        ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
        if (!target)
            return nullptr;
        CharacterActors_Setup(target, 0);
        for (int32_t i = 0; i < 25; ++i)
        {
            Step();
            if (pose)
                CharacterActors_Update(target, kStep, static_cast<float>(i) * kStep);
        }
        return Character_OfActor(target);
    }
    // The Target killed in his seat with the rag-doll level given (0: his body one piece, 3:
    // the torso with as many limbs as the pools still hold) and followed for six seconds; see
    // the tests below.
    void KillTheSeatedTargetAndFollowHim(int32_t level)
    {
        Character *c = SeatTheTarget(true);
        ASSERT_NE(c, nullptr);
        // The level is put back however the test ends.
        const struct Level
        {
            int32_t saved = gRagdoll.level;
            ~Level() { gRagdoll.level = saved; }
        } keep;
        gRagdoll.level = level;
        ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
        bzLump *car = Car("the State Limo")->body;
        ASSERT_EQ(c->lump->parent, car);
        const BZDObject *carBody = bz_Mech_Body(car);
        ASSERT_NE(carBody, nullptr);
        ASSERT_NE(carBody->form, nullptr);
        Character_Die(c, 0, 0, -1, nullptr, 1.0f);
        Ragdoll_SwitchToPhysics(c);
        const RagdollLive *live = Ragdoll_LiveOf(c);
        ASSERT_NE(live, nullptr) << "the Target has no rag-doll";
        ASSERT_NE(live->torsoForm, nullptr);
        if (level == 0)
        {
            EXPECT_EQ(live->pieceCount, 0) << "a rag-doll of level 0 is one body";
        }
        // Each part of the rag-doll: its lump and form.
        std::vector<std::pair<bzLump *, const bzForm *>> parts = {{c->lump, live->torsoForm}};
        for (int32_t i = 0; i < live->pieceCount; ++i)
            parts.emplace_back(live->pieces[i].lump, live->pieces[i].form);
        // A point of the part's form (its box's middle, or a corner) in the car's frame.
        const auto inCar = [car](bzLump *lump, const bzForm *form, int32_t corner)
        {
            const bzBox &b = form->bounds;
            bzV3 p = {0.5f * (b.min.x + b.max.x), 0.5f * (b.min.y + b.max.y),
                      0.5f * (b.min.z + b.max.z)};
            if (corner >= 0)
                p = {corner & 1 ? b.max.x : b.min.x, corner & 2 ? b.max.y : b.min.y,
                     corner & 4 ? b.max.z : b.min.z};
            bzM34 m;
            bz_Lump_GetRelativeMatrix(&m, lump, nullptr);
            bzV3 world;
            bz_M34_TransformPointInto(&m, &world, &p);
            return InFrameOf(car, world);
        };
        const auto inSolid = [carBody](const bzV3 &p)
        {
            for (const bzShape *s = carBody->form->firstShape; s; s = s->next)
            {
                const bzBox &b = *bz_Shape_Bounds(const_cast<bzShape *>(s));
                if (p.x > b.min.x && p.x < b.max.x && p.y > b.min.y && p.y < b.max.y &&
                    p.z > b.min.z && p.z < b.max.z)
                    return true;
            }
            return false;
        };
        bzM34 m;
        bzV3 settled = {};
        for (int32_t i = 0; i < 150; ++i)
        {
            Step();
            Ragdoll_AfterMechanics();
            for (size_t k = 0; k < parts.size(); ++k)
            {
                const bzV3 p = inCar(parts[k].first, parts[k].second, -1);
                EXPECT_FALSE(inSolid(p)) << "part " << k << " at (" << p.x << ", " << p.y << ", "
                                         << p.z << ") inside the car's body at step " << i;
                EXPECT_GT(p.y, 0.25f) << "part " << k << " below the car's floor at step " << i;
            }
            if (i == 124)
            {
                bz_Lump_GetRelativeMatrix(&m, c->lump, car);
                settled = m.row[3];
            }
        }
        // At rest in the car: every corner of every part above its floor (a few cm of give),
        // between its sides, its boot and its bonnet.
        for (size_t k = 0; k < parts.size(); ++k)
            for (int32_t corner = 0; corner < 8; ++corner)
            {
                const bzV3 p = inCar(parts[k].first, parts[k].second, corner);
                EXPECT_GT(p.y, 0.25f - 0.03f) << "part " << k;
                EXPECT_LT(std::fabs(p.x), 0.8f + 0.03f) << "part " << k;
                EXPECT_GT(p.z, -2.5f - 0.03f) << "part " << k;
                EXPECT_LT(p.z, 1.4f + 0.03f) << "part " << k;
            }
        // Still for the last second.
        bz_Lump_GetRelativeMatrix(&m, c->lump, car);
        EXPECT_NEAR(m.row[3].x, settled.x, 0.02f);
        EXPECT_NEAR(m.row[3].y, settled.y, 0.02f);
        EXPECT_NEAR(m.row[3].z, settled.z, 0.02f);
        Character_RegisterDebugVariables(nullptr);
        target->object = nullptr;
    }

    void EndShots(GameContext *context)
    {
        if (camera_)
        {
            bzLump *lump = camera_->lump;
            Camera_Destroy();
            bz_Lump_DestroyTree(lump);
            camera_ = nullptr;
        }
        Forensic_FreeRecord(context);
        Forensic_ResetShotState();
    }

    KeepAlive keep_;
    GameCamera *camera_ = nullptr;
    std::string previous_;
    SampleScene scene_;
    bzMechHooks hooks_{};
    float gravity_ = 0.0f;
    uint32_t reports_ = 0;
    GameLevel *level_ = nullptr;
    uint32_t timeMs_ = 0;
    int32_t steps_ = 0;
    float start_ = 0.0f; // the frame time of the first step, seconds
};

TEST_F(MotorcadeRunTest, TheCarsLoadWithWheelsAndStandOnTheRoadAtTheirStart)
{
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    EXPECT_EQ(Vehicle_Count(), 4); // three cars and the escort bike
    int32_t listed = 0;
    for (GameVehicle *v = Vehicle_First(); v; v = Vehicle_Next(v))
        listed += v->actor && v->actor->object == v;
    EXPECT_EQ(listed, 4);
    const struct
    {
        const char *actor;
        float maxSpeedMph;
        float startZ; // the route starts at z = -110; the limousine 40 m along it
    } cars[] = {{"the State Limo", 25.0f, -70.0f},
                {"Follow-up Car", 30.0f, -82.0f},
                {"Escort", 30.0f, -94.0f},
                {"EscortBike", 40.0f, -106.0f}};
    for (const auto &c : cars)
    {
        GameVehicle *v = Car(c.actor);
        ASSERT_NE(v, nullptr) << c.actor;
        ASSERT_NE(v->dynamics, nullptr) << c.actor;
        EXPECT_NE(v->stepLink, nullptr) << c.actor;
        EXPECT_EQ(v->body->parent, gGameViewPorts.vehicles) << c.actor;
        // Its contacts sound crashes and reach the script: the cue kind with the first crash cue.
        const BZDObject *body = bz_Mech_Body(v->body);
        ASSERT_NE(body, nullptr) << c.actor;
        EXPECT_EQ(body->mech.contactKind, 1u) << c.actor;
        EXPECT_EQ(body->mech.contactCue, 29) << c.actor;
        EXPECT_EQ(body->mech.contactData, v) << c.actor;
        // From its first start the body publishes its attributes into the replay (its
        // mechanics flags include 0x40000).
        EXPECT_NE(bz_Mech_GetFlags(v->body) & 0x40000u, 0u) << c.actor;
        EXPECT_NEAR(v->maxSpeed, c.maxSpeedMph * kMph, 1e-4f) << c.actor;
        // The wheels came from the wheel models: radius 0.35 m, all four lumps found.
        ASSERT_NE(v->wheels, nullptr) << c.actor;
        for (int32_t w = 0; w < 4; ++w)
            EXPECT_NE(v->wheels->wheel[w], nullptr) << c.actor << " wheel " << w;
        EXPECT_NEAR(v->dynamics->wheelRadius, 0.35f, 0.01f) << c.actor;
        const bzM34 &m = v->body->matrix;
        EXPECT_NEAR(m.row[3].x, 1.0f, 1e-3f) << c.actor;
        EXPECT_NEAR(m.row[3].y, 0.0f, 1e-3f) << c.actor; // on the road
        EXPECT_NEAR(m.row[3].z, c.startZ, 0.5f) << c.actor;
        EXPECT_NEAR(m.row[2].z, 1.0f, 1e-4f) << c.actor; // facing up the road
    }
    // Every lump of a car is the car's, but for its shadows; its body, once the script has
    // started, carries the vehicle actor.
    GameVehicle *limo = Car("the State Limo");
    EXPECT_EQ(limo->body->appData, Scripting_FindActor("the State Limo"));
    for (bzLump *l = limo->body; l; l = bz_Lump_NextPreOrder(l, limo->body))
    {
        if (l->type == BZ_LUMP_TYPE_STENCIL_SHADOW)
            continue;
        if (l != limo->body)
        {
            EXPECT_EQ(l->appData, limo) << l->name;
        }
        EXPECT_EQ(l->queryFlags, VEHICLE_LUMP_QUERY_FLAGS) << l->name;
    }
}

// Every place the replay films from or looks at is in the sample: the cars and people by their
// actors' names, the rest by the script's named positions. A name that is in neither would film
// from the world's origin.
TEST_F(MotorcadeRunTest, EveryReplayTargetNamesAnActorOrAPositionOfTheEvent)
{
    Replay_ResetModule();
    for (const ReplayTarget &t : gReplayViews.targets)
    {
        ASSERT_NE(t.actorName, nullptr);
        EXPECT_TRUE(Scripting_FindActor(t.actorName) || Scripting_FindPosition(t.actorName))
            << t.actorName;
    }
    // The follow-up car is filmed from the car itself, as it drives.
    ScriptActor *followUp = Scripting_FindActor("Follow-up Car");
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->object, Car("Follow-up Car"));
    Replay_ResetModule();
}

// The replay opens on the film camera (view 0): it stands a metre over the script's "AMBREL"
// and looks at the limousine, which is still far down the road when the replay begins. Its line
// of sight to the car must pass over the crowd on the pavements, or the first picture is a wall
// of backs a step from the lens: no person of the event stands within 0.5 m of that line below
// 2 m, and the camera is in no car's box.
TEST_F(MotorcadeRunTest, TheFilmCameraSeesTheLimousineOverTheCrowd)
{
    const bzV3 *stand = Scripting_FindPosition("AMBREL");
    ASSERT_NE(stand, nullptr);
    const bzV3 eye = {{{stand->x, stand->y + 1.0f, stand->z}}};
    GameVehicle *limo = Car("the State Limo");
    ASSERT_NE(limo, nullptr);
    const bzV3 car = limo->body->matrix.row[3];
    const bzV3 look = {{{car.x, car.y + 1.2f, car.z}}};
    // The car is at least 30 m off, so the picture holds it and the road round it.
    const float dx = look.x - eye.x, dy = look.y - eye.y, dz = look.z - eye.z;
    ASSERT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 30.0f);
    for (const char *name : {"the State Limo", "Follow-up Car", "Escort", "EscortBike"})
    {
        GameVehicle *v = Car(name);
        ASSERT_NE(v, nullptr) << name;
        const bzV3 local = InFrameOf(v->body, eye);
        EXPECT_FALSE(std::fabs(local.x) < 1.5f && local.y < 2.5f && std::fabs(local.z) < 3.5f)
            << "the film camera is inside " << name;
    }
    int32_t persons = 0;
    for (ScriptActor *a = gScriptActors.script->lastActor; a; a = a->previous)
    {
        if (a->type != SCRIPT_ACTOR_PERSON || a->boundActor)
            continue;
        ++persons;
        const bzV3 p = a->placement;
        for (int32_t i = 0; i <= 200; ++i)
        {
            const float t = static_cast<float>(i) / 200.0f;
            const float x = eye.x + dx * t, y = eye.y + dy * t, z = eye.z + dz * t;
            if (y - p.y > 2.0f)
                continue;
            const float across = std::sqrt((x - p.x) * (x - p.x) + (z - p.z) * (z - p.z));
            EXPECT_GT(across, 0.5f) << a->name << " stands in the film camera's way at t " << t;
            if (across <= 0.5f)
                break;
        }
    }
    EXPECT_GE(persons, 12); // the crowd on the pavements was there to be missed
}

// The shadow of each car's body and of its four wheels: a stencil-shadow lump "shadow" under
// the body (of the car folder's own model) and one under each wheel lump (all of the one wheel
// model), unmarked as the car's, so that nothing finds the car through them; none when the
// vehicle shadows are off.
TEST_F(MotorcadeRunTest, TheCarsCastShadowsOfTheirBodyAndWheelsUnlessTheyAreOff)
{
    const bzModel *wheelShadow = nullptr;
    for (const char *actor : {"the State Limo", "Follow-up Car", "Escort"})
    {
        SCOPED_TRACE(actor);
        GameVehicle *v = Car(actor);
        ASSERT_NE(v, nullptr);
        std::vector<bzLump *> shadows;
        for (bzLump *l = v->body; l; l = bz_Lump_NextPreOrder(l, v->body))
            if (l->type == BZ_LUMP_TYPE_STENCIL_SHADOW)
                shadows.push_back(l);
        ASSERT_EQ(shadows.size(), 5u);
        for (bzLump *s : shadows)
        {
            EXPECT_STREQ(s->name, "shadow");
            EXPECT_EQ(s->appData, nullptr);
            EXPECT_EQ(s->queryFlags, 0u);
            ASSERT_NE(bz_Lump_GetModel(s), nullptr);
        }
        // The body's: its lower box, 0.3 m up to the body's top.
        bzLump *body = nullptr;
        for (bzLump *c = v->body->firstChild; c; c = c->next)
            body = c->type == BZ_LUMP_TYPE_STENCIL_SHADOW ? c : body;
        ASSERT_NE(body, nullptr);
        const bzModel *own = bz_Lump_GetModel(body);
        EXPECT_NEAR(own->boxMin.y, 0.3f, 0.01f);
        EXPECT_NEAR(own->boxMax.x, v->boxMax.x, 0.01f);
        // The wheels': one under each wheel lump, the same model on every car.
        for (const char *name : {"WHLFL", "WHLFR", "WHLRL", "WHLRR"})
        {
            bzLump *wheel = bz_Lump_FindByName(v->body, name);
            ASSERT_NE(wheel, nullptr) << name;
            bzLump *under = nullptr;
            for (bzLump *c = wheel->firstChild; c; c = c->next)
                under = c->type == BZ_LUMP_TYPE_STENCIL_SHADOW ? c : under;
            ASSERT_NE(under, nullptr) << name;
            if (!wheelShadow)
                wheelShadow = bz_Lump_GetModel(under);
            EXPECT_EQ(bz_Lump_GetModel(under), wheelShadow) << name;
            EXPECT_NE(bz_Lump_GetModel(under), own) << name;
        }
    }
    ASSERT_NE(wheelShadow, nullptr);
    EXPECT_NEAR(wheelShadow->boxMax.y, 0.35f, 0.01f); // the tyre's radius

    // With the setting on, a car loaded afresh casts none.
    gGameSettings.reg.vehicleShadowsOff = 1;
    GameVehicle *plain = Vehicle_Load("LIMO");
    gGameSettings.reg.vehicleShadowsOff = 0;
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->body, nullptr);
    int32_t shadows = 0;
    for (bzLump *l = plain->body; l; l = bz_Lump_NextPreOrder(l, plain->body))
        shadows += l->type == BZ_LUMP_TYPE_STENCIL_SHADOW;
    EXPECT_EQ(shadows, 0);
    EXPECT_NE(bz_Lump_FindByName(plain->body, "WHLFL"), nullptr);
    Vehicle_Free(plain);
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
}

TEST_F(MotorcadeRunTest, TheMotorcadeDrivesItsRouteForAMinuteAndHaltsOnCommand)
{
    const char *const names[] = {"the State Limo", "Follow-up Car", "Escort"};
    const float limoSpeed = 6.0f * kMph;
    const float startZ = Read("the State Limo").position.z;
    float worstGap = 0.0f, fastest[3] = {}, lowest = 1e9f, highest = -1e9f, widest = 0.0f;
    int32_t gapSamples = 0;
    bzMemStats before{};
    for (int32_t i = 0; i < 1500; ++i) // 60 s
    {
        if (i == 100)
            bz_Mem_GetStats(&before);
        Step();
        DriveCar car[3];
        for (int32_t c = 0; c < 3; ++c)
        {
            car[c] = Read(names[c]);
            const bzM34 &m = Car(names[c])->body->matrix;
            // Inside the carriageway with the car's half width, upright and on the road.
            widest = std::max(widest, std::fabs(m.row[3].x) + 1.0f);
            lowest = std::min(lowest, m.row[3].y);
            highest = std::max(highest, m.row[3].y);
            fastest[c] = std::max(fastest[c], car[c].speed);
            ASSERT_GT(m.row[1].y, 0.9f) << names[c] << " tipped at step " << i;
        }
        // After the first 15 s the followers keep 12 m behind their leaders.
        if (i >= 375)
            for (int32_t c = 1; c < 3; ++c)
            {
                const bzV3 a = car[c - 1].position, b = car[c].position;
                const float gap = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                            (a.z - b.z) * (a.z - b.z));
                worstGap = std::max(worstGap, std::fabs(gap - 12.0f));
                ++gapSamples;
            }
    }
    bzMemStats after{};
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount) << "the steps took memory from the heap";
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();

    EXPECT_LT(widest, kRoadHalf) << "a car left the carriageway";
    EXPECT_GT(lowest, -0.3f);
    EXPECT_LT(highest, 0.5f);
    EXPECT_GT(gapSamples, 0);
    EXPECT_LT(worstGap, 1.0f) << "a follower strayed from its distance";
    // The limousine drove the minute at about its pace: 6 mph is 160.9 m a minute.
    const DriveCar limo = Read("the State Limo");
    EXPECT_GT(limo.position.z - startZ, 0.8f * 60.0f * limoSpeed);
    EXPECT_LT(limo.position.z - startZ, 60.0f * limoSpeed + 2.0f);
    EXPECT_LT(fastest[0], limoSpeed + 0.5f);
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LT(fastest[c], Car(names[c])->maxSpeed) << names[c];
    // The wheels turned: the spin is kept in 0..360 and the travel is the suspension's.
    const VehicleWheels *w = Car("the State Limo")->wheels;
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_GE(w->spin[i], 0.0f);
        EXPECT_LT(w->spin[i], 360.0f);
        EXPECT_LT(std::fabs(w->travel[i]), 0.35f);
    }
    EXPECT_GT(Car("the State Limo")->currentSpeed, 0.5f * limoSpeed);
    // The engine turns (its filtered revolutions) and the driver is on the pedals.
    EXPECT_GT(Vehicle_EngineValue(Car("the State Limo")), 100.0f);
    EXPECT_TRUE(std::isfinite(Vehicle_EngineValue(Car("the State Limo"))));
    EXPECT_EQ(Vehicle_IsCoasting(Car("the State Limo")), 0);

    // "<HALT>" for everyone: within 10 s every car stands.
    ScriptAction *halt = nullptr;
    for (ScriptAction *a = level_->script->actions; a; a = a->next)
        if (std::strcmp(a->name, "Halt") == 0)
            halt = a;
    ASSERT_NE(halt, nullptr);
    for (const char *name : names)
        Scripting_TakeAction(Scripting_FindActor(name), halt, 0.0f, 0.0f, nullptr, 0, 1,
                             static_cast<float>(steps_) * kStep);
    for (int32_t i = 0; i < 250; ++i)
        Step();
    for (const char *name : names)
        EXPECT_LT(Read(name).speed, 0.3f) << name;
}

// A run started 100 s after the engine clock's start: its frame times and the mechanics' steps
// are on that clock, and the step counter stands at 0 as the run's reset leaves it. The Escort,
// killed under way with death throes of 2 s, drives flat out through them and coasts once they
// have passed.
TEST_F(MotorcadeRunTest, ADeadCarsDeathThroesEndAfterTheirTimeInARunStartedLate)
{
    const KeepShell keep;
    start_ = 100.0f;
    timeMs_ = 100000;
    ShellSetUp_ResetRun();
    for (int32_t i = 0; i < 50; ++i) // 2 s under way
        Step();
    ScriptActor *escort = Scripting_FindActor("Escort");
    ASSERT_NE(escort, nullptr);
    ASSERT_GT(Read("Escort").speed, 1.0f);
    ScriptAction die{};
    die.kind = SCRIPT_ACTION_DIE;
    std::snprintf(die.name, sizeof die.name, "DieWithThroes");
    die.count = 100;
    die.value = 2.0f; // the throes' length, s
    // The throes made certain, whatever the random draw.
    escort->flags |= SCRIPT_ACTOR_DEATH_THROWS;
    const float death = start_ + static_cast<float>(steps_) * kStep;
    Scripting_TakeAction(escort, &die, 0.0f, 0.0f, nullptr, 0, 1, death);
    ASSERT_TRUE(escort->flags & SCRIPT_ACTOR_DEAD);
    ASSERT_FLOAT_EQ(escort->deathTime, death);
    const bzDynVehicle *controls = Car("Escort")->dynamics;
    ASSERT_NE(controls, nullptr);
    for (int32_t i = 0; i < 45; ++i) // 1.8 s into the throes: the accelerator to the floor
    {
        Step();
        ASSERT_EQ(controls->throttle, 1.0f) << "step " << i;
        ASSERT_EQ(controls->brake, 0.0f) << "step " << i;
    }
    for (int32_t i = 0; i < 10; ++i) // 2.2 s: the throes are over
        Step();
    EXPECT_EQ(Vehicle_IsCoasting(Car("Escort")), 1)
        << "throttle " << controls->throttle << ", brake " << controls->brake;
}

// The limousine alone halts: its followers close up and stop short of it, each well behind the
// car it follows, without touching.
TEST_F(MotorcadeRunTest, WhenTheLimousineHaltsItsFollowersStopBehindIt)
{
    const char *const names[] = {"the State Limo", "Follow-up Car", "Escort"};
    for (int32_t i = 0; i < 500; ++i) // 20 s at pace
        Step();
    ScriptAction *halt = nullptr;
    for (ScriptAction *a = level_->script->actions; a; a = a->next)
        if (std::strcmp(a->name, "Halt") == 0)
            halt = a;
    ASSERT_NE(halt, nullptr);
    Scripting_TakeAction(Scripting_FindActor(names[0]), halt, 0.0f, 0.0f, nullptr, 0, 1,
                         static_cast<float>(steps_) * kStep);
    for (int32_t i = 0; i < 500; ++i) // 20 s more
        Step();
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LT(Read(names[c]).speed, 0.3f) << names[c];
    for (int32_t c = 1; c < 3; ++c)
    {
        const bzV3 a = Read(names[c - 1]).position, b = Read(names[c]).position;
        const float gap = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
        EXPECT_GT(gap, 8.0f) << names[c];
        EXPECT_LT(gap, 12.5f) << names[c];
    }
}

// A restart of the script puts every car back at its start, standing still, and they drive
// off again.
TEST_F(MotorcadeRunTest, ARestartPutsTheCarsBackAtTheirStartStandingStill)
{
    const char *const names[] = {"the State Limo", "Follow-up Car", "Escort"};
    bzV3 start[3];
    for (int32_t c = 0; c < 3; ++c)
        start[c] = Car(names[c])->body->matrix.row[3];
    for (int32_t i = 0; i < 250; ++i) // 10 s
        Step();
    for (int32_t c = 0; c < 3; ++c)
        ASSERT_GT(Car(names[c])->body->matrix.row[3].z, start[c].z + 10.0f) << names[c];
    Scripting_StartScript(level_->script, level_, 1);
    EXPECT_EQ(gGameVehicles.count, 4); // nothing loaded again: three cars and the bike
    for (int32_t c = 0; c < 3; ++c)
    {
        const bzV3 at = Car(names[c])->body->matrix.row[3];
        EXPECT_NEAR(at.x, start[c].x, 1e-3f) << names[c];
        EXPECT_NEAR(at.z, start[c].z, 1e-3f) << names[c];
        EXPECT_LT(Read(names[c]).speed, 0.01f) << names[c];
    }
    Step();
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_LT(Read(names[c]).speed, 0.5f) << names[c];
    for (int32_t i = 0; i < 250; ++i)
        Step();
    for (int32_t c = 0; c < 3; ++c)
        EXPECT_GT(Car(names[c])->body->matrix.row[3].z, start[c].z + 10.0f) << names[c];
}

// An actor out of the scene takes its car's body out of the physics: the body's mechanics flags
// are kept in the actor and cleared, its element is suspended, and the car stands where it was
// while the rest drive on; back in the scene (the motorcade complexity raised to its render
// level again, or its hidden flag cleared) the element is resumed, the kept flags are set back
// and the car drives again.
TEST_F(MotorcadeRunTest, ACarOutOfTheSceneHasItsBodyTakenOutUntilItIsBack)
{
    ScriptActor *escort = Scripting_FindActor("Escort");
    GameVehicle *car = Car("Escort");
    ASSERT_TRUE(escort && car && car->body);
    bzLump *body = car->body;
    auto *slot = reinterpret_cast<bzDynSlot *>(&body->dynamicsElement);
    for (int32_t i = 0; i < 25; ++i)
        Step();
    const uint32_t flags = bz_Mech_GetFlags(body);
    ASSERT_NE(flags & BZ_MECH_SIMULATED, 0u);
    ASSERT_EQ(bz_DynCtl_GetElementState(slot), 1);
    const int32_t complexity = gGameSettings.reg.motorcadeComplexity;
    for (const bool byFlag : {false, true})
    {
        if (byFlag)
            Scripting_HideActor(escort);
        else
        {
            gGameSettings.reg.motorcadeComplexity = 2;
            escort->renderLevel = 3;
            Scripting_ApplyRenderLevel(escort);
        }
        EXPECT_EQ(body->flags & BZ_LUMP_ACTIVE, 0u) << byFlag;
        EXPECT_EQ(bz_Mech_GetFlags(body), 0u) << byFlag;
        EXPECT_EQ(escort->savedMechFlags, flags) << byFlag;
        EXPECT_EQ(bz_DynCtl_GetElementState(slot), 2) << byFlag;
        const bzV3 at = body->matrix.row[3];
        const float limousine = Car("the State Limo")->body->matrix.row[3].z;
        for (int32_t i = 0; i < 25; ++i)
            Step();
        EXPECT_NEAR(body->matrix.row[3].z, at.z, 1e-3f) << byFlag;
        EXPECT_GT(Car("the State Limo")->body->matrix.row[3].z, limousine + 0.5f) << byFlag;
        if (byFlag)
            Scripting_ShowActor(escort);
        else
        {
            gGameSettings.reg.motorcadeComplexity = 3;
            Scripting_ApplyRenderLevel(escort);
        }
        EXPECT_NE(body->flags & BZ_LUMP_ACTIVE, 0u) << byFlag;
        EXPECT_EQ(bz_Mech_GetFlags(body), flags) << byFlag;
        EXPECT_EQ(bz_DynCtl_GetElementState(slot), 1) << byFlag;
        for (int32_t i = 0; i < 50; ++i)
            Step();
        EXPECT_GT(body->matrix.row[3].z, at.z + 0.2f) << byFlag;
    }
    escort->renderLevel = 0;
    gGameSettings.reg.motorcadeComplexity = complexity;
}

// The escort motorcycle rides last, 12 m behind the escort car: its actor is a bike, its body a
// narrow one on a narrow track, and for 20 s of event it stays upright (its up axis within 30
// degrees of the vertical) on the route's line, a metre right of the road's middle, keeping
// its distance to the car it follows.
TEST_F(MotorcadeRunTest, TheEscortBikeLoadsAsABikeAndRidesUprightAlongTheRoute)
{
    ScriptActor *actor = Scripting_FindActor("EscortBike");
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(actor->type, SCRIPT_ACTOR_VEHICLE);
    EXPECT_EQ(actor->subType, SCRIPT_SUB_BIKE);
    GameVehicle *bike = Car("EscortBike");
    ASSERT_NE(bike, nullptr);
    ASSERT_NE(bike->dynamics, nullptr);
    ASSERT_NE(bike->wheels, nullptr);
    // Narrow: its wheels within 0.3 m of its middle line, the whole of it under 0.7 m wide.
    for (int32_t w = 0; w < 4; ++w)
    {
        ASSERT_NE(bike->wheels->wheel[w], nullptr) << w;
        EXPECT_LT(std::fabs(bike->wheels->rest[w].x), 0.3f) << w;
    }
    EXPECT_LT(bike->boxMax.x - bike->boxMin.x, 0.7f);
    // The rider is on it, so it drives.
    ScriptActor *rider = Scripting_FindActor("BikeRider");
    ASSERT_NE(rider, nullptr);

    const float cosLimit = std::cos(30.0f * 3.14159265f / 180.0f);
    const float startZ = Read("EscortBike").position.z;
    float widestOff = 0.0f, worstGap = 0.0f;
    for (int32_t i = 0; i < 500; ++i) // 20 s
    {
        Step();
        const bzM34 &m = bike->body->matrix;
        ASSERT_GT(m.row[1].y, cosLimit) << "the bike leant past 30 degrees at step " << i;
        widestOff = std::max(widestOff, std::fabs(m.row[3].x - 1.0f));
        if (i >= 375) // settled behind the escort car
        {
            const bzV3 a = Read("Escort").position, b = Read("EscortBike").position;
            const float gap = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
            worstGap = std::max(worstGap, std::fabs(gap - 12.0f));
        }
    }
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    const DriveCar now = Read("EscortBike");
    // Up the road: the limousine's 6 mph for 20 s is 53.6 m; the bike starts from rest.
    EXPECT_GT(now.position.z - startZ, 40.0f);
    EXPECT_GT(bike->body->matrix.row[2].z, 0.95f); // facing up the road
    EXPECT_LT(widestOff, 0.5f) << "the bike strayed from the route's line";
    EXPECT_LT(worstGap, 1.0f) << "the bike strayed from its distance";
    EXPECT_LT(now.speed, bike->maxSpeed);
}

// A shot from the pavement into the limousine's side: the path hits the car's body, knows the
// limousine's actor through the vehicle, and the run's summary records it as a hit on the
// target car (kind 4).
TEST_F(MotorcadeRunTest, AShotIntoTheLimousineIsAHitOnTheTargetCar)
{
    for (int32_t i = 0; i < 25; ++i)
        Step();
    ScriptActor *limo = Scripting_FindActor("the State Limo");
    ASSERT_NE(limo, nullptr);
    EXPECT_EQ(gScriptActors.limousine, limo);
    ASSERT_NE(gShotWorld.targetCar(), nullptr);
    EXPECT_EQ(gShotWorld.targetCar(), Car("the State Limo")->body);
    EXPECT_EQ(Scripting_ActorIsActive(limo), 1);

    const bzV3 side = Car("the State Limo")->body->matrix.row[3];
    GameContext context{};
    // From the west pavement, 8 m off, level with the car's doors, aimed at its middle.
    const ShotRecord *shot = ShootAcross(&context, 0.7f);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    const BulletPath &hit = shot->paths[0];
    EXPECT_EQ(hit.actor, limo);
    EXPECT_NE(hit.flags & PATH_VEHICLE, 0u);
    EXPECT_NEAR(hit.hitPoint.x, side.x - 1.0f, 0.1f); // the body's west side
    ScoreResult score{};
    Forensic_FillScore(Forensic_GetRecord(&context), 1, &score, 0, RunSummaryWords{});
    EXPECT_EQ(score.shots[0].entries[0].kind, SCORE_HIT_TARGET_CAR);
    // The car's four wheels FL, FR, RL and RR are its part lumps: each is kept with the shot as
    // it hung on the car at the hit.
    const VehicleWheels *wheels = Car("the State Limo")->wheels;
    ASSERT_NE(wheels, nullptr);
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(wheels->wheel[i], nullptr);
        EXPECT_EQ(gShotWorld.targetCarPart(i), wheels->wheel[i]);
        const bzM34 &kept = shot->targetCarPartTransforms[i];
        const bzM34 &now = *bz_Lump_GetMatrix(wheels->wheel[i]);
        EXPECT_EQ(std::memcmp(&kept, &now, sizeof kept), 0);
        EXPECT_GT(std::fabs(kept.row[3].x) + std::fabs(kept.row[3].z), 0.5f); // off the centre
    }
    EXPECT_EQ(gShotWorld.targetCarPart(4), nullptr);
    EndShots(&context);
}

// A bullet coming from outside meets a face from its front, as an entry: one straight down
// over the limousine's front seats strikes the cabin's roof on its top without the exit mark,
// and one down at the target riding in the open rear seat strikes his head first, from outside.
TEST_F(MotorcadeRunTest, ShotsFromAboveStrikeTheRoofAndTheTargetFromOutside)
{
    Character *vessar = SeatTheTarget(true);
    ASSERT_NE(vessar, nullptr);
    ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
    // The drawing back end, which does not run here, hands the skeleton the bind positions that
    // the ray queries pose.
    bzModelPart *figure = bz_Lump_GetModel(Character_SkinLump(vessar))->part;
    ASSERT_NE(figure->skeleton, nullptr);
    figure->skeleton->skinnedPositionsDefault = figure->positions[0];
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, vessar->lump, nullptr);
    const bzV3 seat = m.row[3];
    ScriptActor *limo = Scripting_FindActor("the State Limo");
    bz_Lump_GetRelativeMatrix(&m, Car("the State Limo")->body, nullptr);
    const bzV3 car = m.row[3];
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);

    // Straight down over the driver's seat (0.45 m left of the car's middle, 0.6 m ahead): the
    // cabin's roof, 1.75 m up, is met first, from outside.
    const ShotRecord *shot = FireAlong(
        &context, camera_, {car.x - 0.45f, car.y + 10.0f, car.z + 0.6f}, {0.0f, -1.0f, 0.02f});
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    const BulletPath &roof = shot->paths[0];
    EXPECT_EQ(roof.actor, limo);
    EXPECT_NE(roof.flags & PATH_VEHICLE, 0u);
    EXPECT_EQ(roof.flags & PATH_EXIT, 0u);
    EXPECT_NEAR(roof.hitPoint.y, car.y + 1.75f, 0.05f);

    // Straight down onto the target's head, over his seat in the open rear: his head is met
    // from outside first.
    EXPECT_NEAR(seat.y - car.y, 0.3f, 0.05f);
    shot =
        FireAlong(&context, camera_, {seat.x, seat.y + 8.0f, seat.z - 0.1f}, {0.0f, -1.0f, 0.02f});
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    const BulletPath &entry = shot->paths[0];
    EXPECT_EQ(entry.actor, target);
    EXPECT_NE(entry.flags & PATH_CHARACTER, 0u);
    EXPECT_EQ(entry.flags & PATH_EXIT, 0u) << std::hex << entry.flags;
    EndShots(&context);
    Character_RegisterDebugVariables(nullptr);
    target->object = nullptr;
}

// The limousine's cabin windows are breakable glass: whole when the car is loaded (the cracked
// layer hidden, every lump of the car marked), smashed by a shot from the pavement, which
// passes on into the car, and whole again after the event's reset.
TEST_F(MotorcadeRunTest, AShotThroughTheLimousinesWindowSmashesIt)
{
    for (int32_t i = 0; i < 25; ++i)
        Step();
    GameVehicle *limo = Car("the State Limo");
    ASSERT_NE(limo, nullptr);
    bzMaterial *glass = bz_FindLumpMaterial(limo->body, "SMASH_LimoGlass");
    ASSERT_NE(glass, nullptr);
    ASSERT_EQ(glass->layerCount, 2);
    EXPECT_NE(glass->flags & SMASH_MATERIAL_PREPARED, 0u);
    EXPECT_EQ(glass->layers[0].flags & BZ_LAYER_OFF, 0);
    EXPECT_NE(glass->layers[1].flags & BZ_LAYER_OFF, 0);
    for (bzLump *l = limo->body; l; l = bz_Lump_NextPreOrder(l, limo->body))
        if (l->type != BZ_LUMP_TYPE_STENCIL_SHADOW)
        {
            EXPECT_NE(l->gameFlags & SMASH_LUMP_HAS_BREAKABLE, 0) << l->name;
        }
    EXPECT_EQ(glass->unsavedWord, 0u);

    GameContext context{};
    // Level with the side window (the cabin stands 1.0 to 1.75 m up).
    const ShotRecord *shot = ShootAcross(&context, 1.25f);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    EXPECT_NE(shot->paths[0].flags & PATH_SMASHED, 0u);
    EXPECT_NEAR(shot->paths[0].hitPoint.x, limo->body->matrix.row[3].x - 0.905f, 0.1f);
    EXPECT_EQ(glass->unsavedWord, 1u);
    EXPECT_EQ(glass->layers[0].flags & BZ_LAYER_OFF, BZ_LAYER_OFF);
    EXPECT_EQ(glass->layers[1].flags & BZ_LAYER_OFF, 0);
    Smash_RestoreAll(limo->body);
    EXPECT_EQ(glass->unsavedWord, 0u);
    EXPECT_NE(glass->layers[1].flags & BZ_LAYER_OFF, 0);
    EndShots(&context);
}
bzV3 WorldPlace(bzLump *lump)
{
    const bzV3 zero = {0.0f, 0.0f, 0.0f};
    bzV3 out{};
    bz_Lump_PointToWorld(lump, &zero, &out);
    return out;
}

bool HangsUnder(const bzLump *lump, const bzLump *root)
{
    for (const bzLump *l = lump; l; l = l->parent)
        if (l == root)
            return true;
    return false;
}

// The analysis of a shot into the limousine, on the sample square: the game view shows the
// analysis scene and not the square; the limousine stands at the origin in its rotation at the
// hit with the target riding in it and the shot's line under it (green, then yellow after the
// car); the driver, out of the car and on foot, stands where he stood beside the car at the hit
// (the same offset from the car). Leaving the analysis gives everything its place back.
TEST_F(MotorcadeRunTest, TheAnalysisShowsTheLimousineAtTheOriginWithItsPeopleAndTheShotsLine)
{
    // The target and the driver get their characters, seated in the limousine.
    Character_RegisterDebugVariables(gGameViewPorts.world);
    ScriptActor *people[] = {gScriptActors.key[SCRIPT_KEY_TARGET],
                             gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER]};
    for (ScriptActor *person : people)
    {
        ASSERT_NE(person, nullptr);
        CharacterActors_Setup(person, 0);
    }
    for (int32_t i = 0; i < 25; ++i)
        Step();
    Character *vessar = Character_OfActor(people[0]);
    Character *driver = Character_OfActor(people[1]);
    ASSERT_NE(vessar, nullptr);
    ASSERT_NE(driver, nullptr);
    bzLump *car = gShotWorld.targetCar();
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(vessar->lump->parent, car);
    // The driver gets out: he stands on foot at his world place.
    Character_LeaveVehicle(driver);
    ASSERT_NE(driver->lump->parent, car);
    bzLump *footLump = driver->lump->parent;

    const RunSummary savedSummary = gRunSummary;
    gRunSummary.upload = [](ScoreResult *) {};
    AnalysisScene_Create();
    GameContext context{};
    ScoreResult score{};
    context.score = &score;
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    GameCamera *camera = Camera_Create(30.0f);
    ASSERT_NE(camera, nullptr);
    bzViewport *view = bz_Viewport_Create(0, camera->lump, gGameViewPorts.world, 0, 0, 64, 48);
    ASSERT_NE(view, nullptr);
    bzViewport *savedView = gGameViewPorts.view[GAME_VIEW_GAME];
    gGameViewPorts.view[GAME_VIEW_GAME] = view;

    ShotRecord *shot = FireIntoTheLimousinesSide(&context, camera);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    ASSERT_NE(shot->paths[0].flags & PATH_VEHICLE, 0u);
    // Where things stood when the flight ended: the snapshots' moment.
    const bzV3 carAtHit = WorldPlace(car);
    const bzV3 driverAtHit = WorldPlace(driver->lump);
    const bzM34 vessarInCar = vessar->lump->matrix;
    const bzLump *carParent = car->parent;
    // The event goes on: the car drives away, the driver walks.
    for (int32_t i = 0; i < 25; ++i)
        Step();
    ASSERT_GT(std::fabs(WorldPlace(car).z - carAtHit.z), 0.5f);

    ASSERT_EQ(Forensic_ScoreRun(&context, 0, 1), 1);
    bzLump *root = AnalysisScene_Root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(view->sceneRoot, root);
    EXPECT_FALSE(HangsUnder(gLevel.world, root)); // the square is not shown
    // The car at the origin, 0.67 m down, in its rotation at the hit.
    EXPECT_EQ(car->parent, root);
    const bzM34 &m = car->matrix;
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(m.row[r].v[k], shot->targetCarTransform.row[r].v[k], 1e-5f);
    const bzV3 carHere = WorldPlace(car);
    EXPECT_NEAR(carHere.x, 0.0f, 0.05f);
    EXPECT_NEAR(carHere.y, -0.67f, 0.05f);
    EXPECT_NEAR(carHere.z, 0.0f, 0.05f);
    // The target in his seat, as at the hit.
    EXPECT_EQ(vessar->lump->parent, car);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(vessar->lump->matrix.row[3].v[k], vessarInCar.row[3].v[k], 1e-5f);
    // The driver beside the car as at the hit.
    EXPECT_EQ(driver->lump->parent, gAnalysisScene.world);
    const bzV3 driverHere = WorldPlace(driver->lump);
    EXPECT_NEAR(driverHere.x - carHere.x, driverAtHit.x - carAtHit.x, 0.01f);
    EXPECT_NEAR(driverHere.y - carHere.y, driverAtHit.y - carAtHit.y, 0.01f);
    EXPECT_NEAR(driverHere.z - carHere.z, driverAtHit.z - carAtHit.z, 0.01f);
    // The line: green from 100 m back to the car, then yellow.
    ASSERT_NE(gAnalysisView.line, nullptr);
    EXPECT_EQ(gAnalysisView.line->parent, car);
    const bzPath *line = gAnalysisView.trajectory;
    ASSERT_NE(line, nullptr);
    ASSERT_GE(line->count, 3);
    EXPECT_EQ(line->first->word, 0xFF00FF00u);
    EXPECT_EQ(line->first->next->word, 0xFF00FF00u);
    EXPECT_EQ(line->first->next->next->word, 0xFFFFFF00u);

    Forensic_ResetCharacters(&context);
    EXPECT_EQ(view->sceneRoot, gGameViewPorts.world);
    EXPECT_EQ(car->parent, carParent);
    EXPECT_EQ(driver->lump->parent, footLump);
    EXPECT_EQ(vessar->lump->parent, car);
    EXPECT_EQ(gAnalysisView.line, nullptr);
    EXPECT_EQ(root->firstChild, gAnalysisScene.world);
    EXPECT_EQ(gAnalysisScene.world->firstChild, nullptr);

    gGameViewPorts.view[GAME_VIEW_GAME] = savedView;
    bz_Viewport_Destroy(view);
    bzLump *lump = camera->lump;
    Camera_Destroy();
    bz_Lump_DestroyTree(lump);
    Forensic_FreeRecord(&context);
    Forensic_ResetShotState();
    AnalysisScene_Destroy();
    gRunSummary = savedSummary;
    Character_RegisterDebugVariables(nullptr);
    for (ScriptActor *person : people)
        person->object = nullptr;
}

// The bodyguard of the sample content, seated in the follow-up car by the script's own start,
// rides along. At the first shot he jumps out on its left, sprints up the road past its front
// and climbs onto the limousine from the left beside its rear wheel before the limousine speeds
// away; from then he rides on under its body, first climbing, then crouched on its side.
TEST_F(MotorcadeRunTest, AtTheFirstShotTheBodyguardRunsForTheLimousineAndMountsIt)
{
    ScriptActor *guard = Scripting_FindActor("the Bodyguard");
    ASSERT_NE(guard, nullptr);
    const ScriptPersons persons;
    // The script's own start: the cars on the road, then every person in its place, the
    // riders in their seats.
    Scripting_StartScript(level_->script, level_, 1);
    Character *c = Character_OfActor(guard);
    ASSERT_NE(c, nullptr);
    GameVehicle *follow = Car("Follow-up Car");
    GameVehicle *limo = Car("the State Limo");
    ASSERT_NE(follow, nullptr);
    ASSERT_NE(limo, nullptr);
    EXPECT_EQ(c->lump->parent, follow->body);
    // 15 s at the motorcade's pace: he rides along in his seat.
    for (int32_t i = 0; i < 375; ++i)
        Step();
    EXPECT_EQ(c->lump->parent, follow->body);
    EXPECT_EQ(c->flags & (CHAR_RIDING | CHAR_ON_FOOT), uint32_t{CHAR_RIDING});
    EXPECT_EQ(c->state, CHAR_AMBIENT);

    // The shot at the frame's time, on the clock the driving reads too, so that the limousine
    // speeds away 1.5 s after it.
    Scripting_AfterShot(1, static_cast<float>(steps_) * kStep);
    int32_t outAt = -1, mountedAt = -1;
    bzV3 firstOut = {};
    float lowest = 1e9f, highest = -1e9f;
    for (int32_t i = 0; i < 150 && mountedAt < 0; ++i) // up to 6 s
    {
        Step();
        if (outAt < 0 && (c->flags & CHAR_ON_FOOT))
        {
            outAt = i;
            firstOut = InFrameOf(follow->body, Character_Position(c));
        }
        if (c->flags & CHAR_ON_FOOT)
        {
            lowest = std::min(lowest, Character_Position(c).y);
            highest = std::max(highest, Character_Position(c).y);
            EXPECT_EQ(c->state, CHAR_RUNNING) << "step " << i;
        }
        if (outAt >= 0 && (c->flags & CHAR_RIDING))
            mountedAt = i;
    }
    // Out after his hop, on the follow-up car's left beside its front, on the road.
    ASSERT_GE(outAt, 0) << "he never left the follow-up car";
    EXPECT_LT(outAt, 25);
    EXPECT_LT(firstOut.x, -0.95f);
    EXPECT_GT(firstOut.z, 2.0f);
    EXPECT_NEAR(lowest, 0.0f, 0.05f);
    EXPECT_NEAR(highest, 0.0f, 0.05f);
    // Mounted on the limousine within the 1.5 s before it speeds away and a little more.
    ASSERT_GE(mountedAt, 0) << "he never caught the limousine";
    EXPECT_LT(mountedAt, 60);
    EXPECT_EQ(c->lump->parent, limo->body);
    EXPECT_EQ(c->flags & (CHAR_RIDING | CHAR_ON_FOOT | CHAR_BESIDE_VEHICLE), uint32_t{CHAR_RIDING});
    EXPECT_EQ(c->state, CHAR_MOUNT);
    // At the mounting point: beside the left rear wheel, a quarter metre out from the climb's
    // start ((-1.0, 0, -2.2) in the limousine's frame).
    const bzV3 at = InFrameOf(limo->body, Character_Position(c));
    EXPECT_NEAR(at.x, -1.25f, 0.3f);
    EXPECT_NEAR(at.z, -2.2f, 0.3f);
    // He climbs, then crouches, and goes with the limousine as it speeds away.
    for (int32_t i = 0; i < 75; ++i)
        Step();
    EXPECT_EQ(c->lump->parent, limo->body);
    ASSERT_NE(c->current, nullptr);
    EXPECT_STREQ(c->current->name, "Ride");
    const bzV3 later = InFrameOf(limo->body, Character_Position(c));
    EXPECT_NEAR(later.x, at.x, 1e-3f);
    EXPECT_NEAR(later.z, at.z, 1e-3f);
    // His figure is where he mounted, crouched on the car's side, not off it by the climb's
    // start.
    const bzM34 *head = Character_GetBoneMatrix(c, c->type->headBone);
    ASSERT_NE(head, nullptr);
    const bzV3 headAt = InFrameOf(limo->body, head->row[3]);
    EXPECT_NEAR(headAt.x, at.x, 0.2f);
    EXPECT_NEAR(headAt.z, at.z, 0.5f);
    EXPECT_GT(headAt.y, 1.5f);
    EXPECT_GT(limo->currentSpeed, 4.0f);
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
}

// Every car's driver, seated by the script's own start, sits inside his car's box (feet and
// head), hangs under its body and rides along in his seat as the motorcade drives its route.
TEST_F(MotorcadeRunTest, EveryDriverSitsInsideHisCarAsTheMotorcadeDrives)
{
    const ScriptPersons persons;
    Scripting_StartScript(level_->script, level_, 1);
    const struct
    {
        const char *driver, *car;
    } kSeats[] = {{"the Limo Driver", "the State Limo"},
                  {"FollowUpDriver", "Follow-up Car"},
                  {"EscortDriver", "Escort"}};
    const auto expectInside = [&](int32_t step)
    {
        for (const auto &seat : kSeats)
        {
            Character *c = Character_OfActor(Scripting_FindActor(seat.driver));
            GameVehicle *car = Car(seat.car);
            ASSERT_NE(c, nullptr) << seat.driver;
            ASSERT_NE(car, nullptr) << seat.car;
            EXPECT_EQ(c->lump->parent, car->body) << seat.driver << " at step " << step;
            EXPECT_EQ(c->flags & (CHAR_RIDING | CHAR_ON_FOOT), uint32_t{CHAR_RIDING})
                << seat.driver << " at step " << step;
            const bzM34 *head = Character_GetBoneMatrix(c, c->type->headBone);
            ASSERT_NE(head, nullptr) << seat.driver;
            const bzV3 headAt = InFrameOf(car->body, head->row[3]);
            const bzV3 points[] = {InFrameOf(car->body, Character_Position(c)), headAt};
            for (const bzV3 &p : points)
            {
                EXPECT_TRUE(p.x > car->boxMin.x && p.x < car->boxMax.x && p.y > car->boxMin.y &&
                            p.y < car->boxMax.y && p.z > car->boxMin.z && p.z < car->boxMax.z)
                    << seat.driver << " at (" << p.x << ", " << p.y << ", " << p.z
                    << ") in his car's frame at step " << step;
            }
            // On the driver's side, ahead of the car's middle.
            EXPECT_LT(headAt.x, 0.0f) << seat.driver;
            EXPECT_GT(headAt.z, 0.0f) << seat.driver;
        }
    };
    expectInside(0);
    const float startZ = Read("Escort").position.z;
    // 20 s at the motorcade's pace, looked at every second.
    for (int32_t i = 1; i <= 500; ++i)
    {
        Step();
        if (i % 25 == 0)
            expectInside(i);
    }
    EXPECT_GT(Read("Escort").position.z - startZ, 20.0f) << "the cars did not drive";
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
}

// Plain box bodies dropped a metre over the road beside the limousine, gathering the level's
// faces through the game's call, come to rest on the road's top (y 0) within a few cm: a
// small cube, and a post taller than the gathering's margins reach round its middle.
TEST_F(MotorcadeRunTest, BoxesDroppedOnTheRoadComeToRestOnIt)
{
    struct Drop
    {
        const char *name;
        bzV3 half;
    };
    const Drop drops[] = {{"cube", {0.25f, 0.25f, 0.25f}}, {"post", {0.25f, 1.5f, 0.25f}}};
    const bzV3 limo = Car("the State Limo")->body->matrix.row[3];
    for (const Drop &d : drops)
    {
        SCOPED_TRACE(d.name);
        bzLump *box = bz_Lump_Create(BZ_LUMP_TYPE_NULL, d.name);
        bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
        static_cast<bzBoundedShape *>(form->firstShape)->bounds =
            bzBox{{-d.half.x, -d.half.y, -d.half.z}, d.half};
        bz_Form_CalcBounds(form, 1);
        const bzV3 at = {-3.0f, 1.0f + d.half.y, limo.z};
        ASSERT_EQ(bz_Dyn_CreateObjectInWorld(box, 0, 20.0f, 0.5f, form, &at,
                                             BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  box);
        bz_Mech_SetMedium(box, BZ_MEDIUM_WEIGHT, 0);
        const float gather[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        ASSERT_EQ(Game_CollideWithLevel(box, 128, gather), 1);
        float lowest = 1e9f;
        for (int32_t i = 0; i < 100; ++i)
        {
            Step();
            lowest = std::min(lowest, box->matrix.row[3].y - d.half.y);
        }
        EXPECT_NEAR(box->matrix.row[3].y - d.half.y, 0.0f, 0.03f);
        EXPECT_GT(lowest, -0.03f);
        bz_Mech_DestroyElement(box, 1);
        bz_Lump_DestroyTree(box);
        bz_Form_Free(form);
    }
}

// A lamp post on the east pavement has no body of its own in its type's file: it stands as a
// fixed box round its post and head (4.7 m high). A box dropped on it wakes it from its pool as
// it comes near, lands on its head and stays there; the post does not move, and its contacts
// are an accessory's (the contact reactions hand them to the accessory hit). The bench, whose
// type has no text file, gets no body.
TEST_F(MotorcadeRunTest, ABoxDroppedOnALampPostLandsOnItsHead)
{
    const AccessoryInstanceData *post = nullptr, *bench = nullptr;
    for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
    {
        const AccessoryInstanceData &in = gAccessories.instances[i];
        post = std::strcmp(in.lump->name, "LampPost2") == 0 ? &in : post;
        bench = std::strcmp(in.lump->name, "Bench1") == 0 ? &in : bench;
    }
    ASSERT_TRUE(post && bench);
    const AccessoryType &lamp = gAccessories.types[post->type];
    const BZDObject *own = bz_Mech_Body(lamp.lump);
    ASSERT_NE(own, nullptr) << "the lamp post's type has a body";
    EXPECT_EQ(own->physicsFlags & BZ_PHYS_FIXED, BZ_PHYS_FIXED);
    EXPECT_NE(lamp.slot, 0u);
    EXPECT_EQ(bz_Mech_Body(post->lump), nullptr) << "dormant until something comes near";
    EXPECT_EQ(bz_Mech_Body(gAccessories.types[bench->type].lump), nullptr);
    EXPECT_EQ(gAccessories.types[bench->type].slot, 0u);

    const bzV3 at = post->lump->matrix.row[3]; // (7, 0, 0)
    constexpr float kHalf = 0.2f, kHead = 4.7f;
    bzLump *box = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "box");
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds =
        bzBox{{-kHalf, -kHalf, -kHalf}, {kHalf, kHalf, kHalf}};
    bz_Form_CalcBounds(form, 1);
    const bzV3 start = {at.x, kHead + 1.5f, at.z};
    ASSERT_EQ(bz_Dyn_CreateObjectInWorld(box, 0, 20.0f, 0.5f, form, &start,
                                         BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
              box);
    bz_Mech_SetMedium(box, BZ_MEDIUM_WEIGHT, 0);
    const float gather[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(Game_CollideWithLevel(box, 128, gather), 1);
    float lowest = 1e9f;
    for (int32_t i = 0; i < 75; ++i)
    {
        Step();
        lowest = std::min(lowest, box->matrix.row[3].y - kHalf);
    }
    EXPECT_NEAR(box->matrix.row[3].y - kHalf, kHead, 0.05f) << "on the lamp's head";
    EXPECT_GT(lowest, kHead - 0.05f);
    const BZDObject *woken = bz_Mech_Body(post->lump);
    ASSERT_NE(woken, nullptr);
    EXPECT_EQ(woken->mech.contactKind & 0xFFu, static_cast<uint32_t>(GAME_CONTACT_ACCESSORY));
    bzM34 placed;
    bz_Lump_GetRelativeMatrix(&placed, post->lump, nullptr);
    EXPECT_NEAR(placed.row[3].x, at.x, 1e-4f);
    EXPECT_NEAR(placed.row[3].y, at.y, 1e-4f);
    EXPECT_NEAR(placed.row[3].z, at.z, 1e-4f);
    bz_Mech_DestroyElement(box, 1);
    bz_Lump_DestroyTree(box);
    bz_Form_Free(form);
}

// A bike whose rider dies falls where it stands: its sleeping body is woken. The escort,
// taken for a bike, stands asleep; its death wakes it.
TEST_F(MotorcadeRunTest, ADeadBikesBodyIsWoken)
{
    ScriptActor *escort = Scripting_FindActor("Escort");
    ASSERT_NE(escort, nullptr);
    GameVehicle *v = Car("Escort");
    ASSERT_NE(v, nullptr);
    const int32_t subType = escort->subType;
    escort->subType = SCRIPT_SUB_BIKE;
    ASSERT_EQ(bz_Mech_Sleep(v->body), BZ_DYN_OK);
    ASSERT_NE(bz_Mech_Body(v->body)->asleep, 0);
    gScriptVehicleCalls.bikeDies(escort);
    EXPECT_EQ(bz_Mech_Body(v->body)->asleep, 0);
    escort->subType = subType;
}

// A loose slab lying on the road ahead of the limousine, with no weight of its own so that only
// the wheels move it: while the car drives over it, each wheel standing on it pushes it back
// with the wheel's ground force (its load along the contact's normal) over the 0.04 s step, so
// the slab's momentum changes each step by the sum of those pushes, downward, and it is woken.
// Wheels on the road push nothing, and a body of infinite mass is not pushed.
TEST_F(MotorcadeRunTest, TheWheelsPushALooseSlabTheyDriveOver)
{
    GameVehicle *limo = Car("the State Limo");
    ASSERT_NE(limo, nullptr);
    const bzV3 start = limo->body->matrix.row[3];
    const bzV3 lo = {-1.6f, -0.04f, -1.5f}, hi = {1.6f, 0.04f, 1.5f};
    // The body on a plain lump, its faces on a model lump under it.
    bzLump *slab = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "slab");
    bzModel *model = MakeBoxModel("slab", nullptr, lo, hi);
    bzLump *top = bz_Lump_CreateModel(model);
    bz_ReleaseModel(model);
    ASSERT_NE(top, nullptr);
    bz_Lump_AppendChild(slab, top);
    bz_Lump_Attach(gLevel.world, slab);
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{lo, hi};
    bz_Form_CalcBounds(form, 1);
    const bzV3 where = {start.x, 0.04f, start.z + 6.0f};
    constexpr float kMass = 5000.0f;
    ASSERT_EQ(bz_Dyn_CreateObjectInWorld(slab, 0, kMass, 0.5f, form, &where,
                                         BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
              slab);
    BZDObject *body = bz_Mech_Body(slab);
    ASSERT_NE(body, nullptr);
    ASSERT_NEAR(body->mass, kMass, 1e-3f);
    // Floating, it never comes to rest by itself: only the wheels change its motion.
    body->physicsFlags |= BZ_PHYS_NO_REST_TEST;
    const float startY = slab->matrix.row[3].y;

    // The test runs the car's step itself, just before the mechanics step, to read the wheels
    // it pushed with: the touched faces are entries of the car's face cache, which the
    // physics step may gather anew.
    Vehicle_UnlinkDynamics(limo);
    int32_t pushes = 0, roadWheels = 0;
    bool infinite = false;
    float largest = 0.0f;
    for (int32_t i = 0; i < 300 && limo->body->matrix.row[3].z < where.z + 8.0f; ++i)
    {
        const bzV3 before = body->linearVelocity;
        const float pitchBefore = body->angularVelocity.x;
        timeMs_ += 40;
        const float time = static_cast<float>(steps_++) * kStep;
        Scripting_UpdateActors(level_->script, kStep, time);
        Vehicle_PostUpdateAll(kStep, time);
        Vehicle_Step(limo);
        // The pushes of this step's wheels, turned into the world by the car's matrix.
        const bzDynVehicle *dyn = limo->dynamics;
        const bzM34 m = limo->body->matrix;
        bzV3 expect = {0.0f, 0.0f, 0.0f};
        const bzV3 spin = body->angularVelocity;
        for (int32_t w = 0; w < 4; ++w)
        {
            bzLump *under = Vehicle_GroundLump(limo, w);
            if (!under)
            {
                roadWheels += dyn->wheelLoad[w] > 0.0f;
                continue;
            }
            ASSERT_EQ(under, slab) << "wheel " << w;
            // Pressed first at its near end, behind its middle, it tips that end down.
            if (pushes == 0)
            {
                EXPECT_LT(spin.x - pitchBefore, 0.0f);
            }
            ++pushes;
            const bzV3 n = dyn->contactNormal[w];
            const float k = -dyn->wheelLoad[w] * 0.04f / kMass;
            for (int32_t a = 0; a < 3; ++a)
                expect.v[a] +=
                    k * (n.x * m.row[0].v[a] + n.y * m.row[1].v[a] + n.z * m.row[2].v[a]);
            largest = std::max(largest, dyn->wheelLoad[w]);
            if (!infinite)
            {
                // A body of infinite mass under the same wheel is not one to push.
                infinite = true;
                body->physicsFlags |= BZ_PHYS_INF_MASS;
                EXPECT_EQ(Vehicle_GroundLump(limo, w), nullptr);
                body->physicsFlags &= ~BZ_PHYS_INF_MASS;
            }
        }
        bz_Mech_Step(timeMs_);
        Vehicle_UpdateAll(kStep, time);
        for (int32_t a = 0; a < 3; ++a)
            EXPECT_NEAR(body->linearVelocity.v[a] - before.v[a], expect.v[a],
                        1e-3f + 0.02f * std::fabs(expect.v[a]))
                << "axis " << a << " at step " << i;
        if (expect.y < 0.0f)
        {
            EXPECT_EQ(body->asleep, 0) << "at step " << i;
        }
    }
    EXPECT_GT(pushes, 4) << "the wheels never stood on the slab";
    EXPECT_GT(roadWheels, 0);
    // A car's wheel carries some thousands of newtons.
    EXPECT_GT(largest, 1000.0f);
    EXPECT_LT(slab->matrix.row[3].y, startY - 0.05f) << "the slab was not pushed down";
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    bz_Mech_DestroyElement(slab, 1);
    bz_Lump_Detach(slab);
    bz_Lump_DestroyTree(slab);
    bz_Form_Free(form);
}

// The target out of the limousine, two metres to its right at his seat's height, shot dead,
// goes limp: his rag-doll falls onto the road and comes to rest on it, his torso not below the
// road by more than a few cm. (Killed in his seat he stays in the open car: below.)
TEST_F(MotorcadeRunTest, TheTargetsRagDollComesToRestOnTheRoad)
{
    Character *c = SeatTheTarget(false);
    ASSERT_NE(c, nullptr);
    ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
    Character_LeaveVehicle(c);
    ASSERT_NE(c->lump->parent, Car("the State Limo")->body);
    c->lump->matrix.row[3].x += 2.0f;
    Character_Die(c, 0, 0, -1, nullptr, 1.0f);
    Ragdoll_SwitchToPhysics(c);
    // The lowest point of the torso and the limbs: their forms' boxes in the world.
    auto lowest = [c]
    {
        const RagdollLive *live = nullptr;
        for (const RagdollLive &l : gRagdoll.lives)
            live = l.character == c ? &l : live;
        float y = 1e9f;
        auto add = [&y](bzLump *lump, const bzForm *form)
        {
            bzM34 m;
            bzBox box;
            bz_Lump_GetRelativeMatrix(&m, lump, nullptr);
            bz_Box_TransformInto(&form->bounds, &m, &box);
            y = std::min(y, box.min.y);
        };
        if (live && live->torsoForm)
            add(c->lump, live->torsoForm);
        for (int32_t i = 0; live && i < live->pieceCount; ++i)
            add(live->pieces[i].lump, live->pieces[i].form);
        return y;
    };
    ASSERT_LT(lowest(), 1e9f);
    float deepest = lowest();
    bzM34 m;
    bz_Lump_GetRelativeMatrix(&m, c->lump, nullptr);
    bzV3 settled = m.row[3];
    for (int32_t i = 0; i < 150; ++i)
    {
        Step();
        Ragdoll_AfterMechanics();
        deepest = std::min(deepest, lowest());
        if (i == 124)
        {
            bz_Lump_GetRelativeMatrix(&m, c->lump, nullptr);
            settled = m.row[3];
        }
    }
    // On the road (its top at y 0) within a few cm, and still for the last second.
    EXPECT_GT(deepest, -0.08f); // the landing's impact sinks the limbs a little for a step
    EXPECT_NEAR(lowest(), 0.0f, 0.05f);
    bz_Lump_GetRelativeMatrix(&m, c->lump, nullptr);
    EXPECT_NEAR(m.row[3].y, settled.y, 0.02f);
    EXPECT_NEAR(m.row[3].x, settled.x, 0.02f);
    EXPECT_NEAR(m.row[3].z, settled.z, 0.02f);
    Character_RegisterDebugVariables(nullptr);
    target->object = nullptr;
}

// The riders of the limousine sit in an open car: no joint of the Target, the Consort, the
// Minister, the Minister's Wife or the driver lies inside a solid part of the car's collision
// body as the event begins (each shape taken by its box), and the body has solid parts round
// them (a floor and sides).
TEST_F(MotorcadeRunTest, NoRiderOfTheLimousineStartsInsideASolidPartOfItsBody)
{
    const ScriptPersons persons;
    Scripting_StartScript(level_->script, level_, 1);
    GameVehicle *limousine = Car("the State Limo");
    ASSERT_NE(limousine, nullptr);
    const BZDObject *body = bz_Mech_Body(limousine->body);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->form, nullptr);
    std::vector<bzBox> solids;
    for (const bzShape *s = body->form->firstShape; s; s = s->next)
        solids.push_back(*bz_Shape_Bounds(const_cast<bzShape *>(s)));
    // More than one solid part: a single block round the riders is what this guards against.
    EXPECT_GE(solids.size(), 3u);
    const char *const kRiders[] = {"VESSAR", "The Consort", "The Minister", "The Minister's Wife",
                                   "the Limo Driver"};
    for (const char *name : kRiders)
    {
        Character *c = Character_OfActor(Scripting_FindActor(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->lump->parent, limousine->body) << name << " does not ride in the limousine";
        int32_t joints = 0;
        for (int32_t bone = 0; bone < 64; ++bone)
        {
            const bzM34 *m = Character_GetBoneMatrix(c, bone);
            if (!m)
                break;
            ++joints;
            const bzV3 p = InFrameOf(limousine->body, m->row[3]);
            // Seated in the car: within its length and width, above the road.
            EXPECT_TRUE(std::fabs(p.x) < 1.0f && std::fabs(p.z) < 3.0f && p.y > 0.0f)
                << name << " bone " << bone << " at (" << p.x << ", " << p.y << ", " << p.z
                << ") in the car's frame";
            for (const bzBox &b : solids)
                EXPECT_FALSE(p.x > b.min.x && p.x < b.max.x && p.y > b.min.y && p.y < b.max.y &&
                             p.z > b.min.z && p.z < b.max.z)
                    << name << " bone " << bone << " at (" << p.x << ", " << p.y << ", " << p.z
                    << ") lies inside the solid (" << b.min.x << ", " << b.min.y << ", " << b.min.z
                    << ") .. (" << b.max.x << ", " << b.max.y << ", " << b.max.z << ")";
        }
        EXPECT_EQ(joints, 18) << name; // the sample figure's bones
    }
}

// The Target killed in his seat goes limp in the open car and stays in it (the sample
// limousine: its floor's top 0.25 m over the road, its sides' inner faces 0.8 m either side of
// its middle, the boot to 2.5 m behind it, the bonnet from 1.4 m ahead). Over six seconds after
// his death the middle of every part of his rag-doll keeps out of the car's solid parts and
// above its floor, and he comes to rest lying in the car between its sides, boot and bonnet.
TEST_F(MotorcadeRunTest, ATargetKilledInHisSeatStaysInsideTheOpenCar)
{
    KillTheSeatedTargetAndFollowHim(3);
}

TEST_F(MotorcadeRunTest, ATargetKilledInHisSeatAsOneBodyStaysInsideTheOpenCar)
{
    KillTheSeatedTargetAndFollowHim(0);
}

// A run of three seconds on the sample square, recorded by the real action replay with the
// camera turning every frame and three shots fired at the limousine, is played back as the tape
// transport plays it: to the oldest end, forwards at 9 to the newest, backwards at -9 to the
// oldest, and by single frames each way. Then two forward passes from the oldest end give the
// same camera matrices at five frames, bit for bit, from the "Camera" events alone.
TEST_F(MotorcadeRunTest, ARecordedRunWithThreeShotsPlaysTheSameCameraEveryPass)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Vehicle_CreateReplaySession();
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    camera_ = Camera_Create(30.0f);
    ASSERT_NE(camera_, nullptr);
    Camera_CreateSession();
    ASSERT_NE(gGameCamera.session, nullptr);

    constexpr int32_t kFrames = 75;
    const struct
    {
        int32_t frame;
        float height;
    } shots[3] = {{15, 0.7f}, {35, 1.1f}, {55, 0.4f}};
    int32_t fired = 0;
    const ShotRecord *records[3] = {};
    for (int32_t f = 0; f < kFrames; ++f)
    {
        RecordFrameBoundary(1000 + 40 * f, 40);
        Step();
        const float time = static_cast<float>(steps_) * kStep;
        Camera_UpdateUserControl(static_cast<float>(f % 5) - 2.0f, static_cast<float>(f % 3) - 1.0f,
                                 time);
        if (fired < 3 && f == shots[fired].frame)
        {
            const ShotRecord *shot = FireFrom(&context, camera_, shots[fired].height);
            ASSERT_NE(shot, nullptr) << "shot " << fired;
            EXPECT_GE(shot->pathCount, 1) << "shot " << fired;
            records[fired] = shot;
            Camera_RecordRotation(camera_);
            ++fired;
        }
    }
    RecordFrameBoundary(1000 + 40 * kFrames, 40);
    ASSERT_EQ(fired, 3);
    EXPECT_NE(records[0], records[1]);
    EXPECT_NE(records[1], records[2]);
    ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);

    // The transport: to the oldest end, at 9 to the newest, at -9 back, single frames each way.
    EXPECT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
    ASSERT_EQ(bz_Replay_SetRate(9.0f), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_Resume(), BZ_REPLAY_OK);
    int32_t calls = 0;
    for (; calls < kFrames && !bz_Replay_AtNewestEnd(); ++calls)
        bz_Replay_PlayFrame();
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    EXPECT_LE(calls, kFrames / 9 + 2); // nine recorded frames a display frame
    ASSERT_EQ(bz_Replay_SetRate(-9.0f), BZ_REPLAY_OK);
    bz_Replay_Resume();
    for (calls = 0; calls < kFrames && !bz_Replay_AtOldestEnd(); ++calls)
        bz_Replay_PlayFrame();
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
    EXPECT_LE(calls, kFrames / 9 + 2);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 0);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);

    // Five frames: before the first shot, at each shot and after the last.
    const int32_t marks[5] = {8, 16, 36, 56, 70};
    bzM34 first[5];
    ExpectTheSameMatrixEachPass(&camera_->lump->matrix, marks, kFrames, first);
    // The camera turned between the frames: the matrices are the events', not one left over.
    EXPECT_NE(std::memcmp(&first[0], &first[4], sizeof(bzM34)), 0);
    EXPECT_NE(std::memcmp(&first[0], bz_M34_Identity(), sizeof(bzM34)), 0);

    bz_Replay_Shutdown();
    gGameCamera.session = nullptr;
    EndShots(&context);
}
} // namespace

// A casualty halts the motorcade: once the escort motorcycle has come to rest and its rider's
// moment has come, he gets off on a side of the bike that is free, on foot on the road 1.5 m
// beside his seat, and draws or runs for cover; the escort car's driver gets out as well. The
// riders who have no such reaction stay in their seats.
TEST_F(MotorcadeRunTest, WhenTheMotorcadeHaltsTheBikesRiderAndTheEscortsDriverGetOff)
{
    const ScriptPersons persons;
    // The getting off watched: where the rider stood just before and just after it.
    static ScriptPersonCalls real;
    static struct
    {
        int32_t count, side;
        bzV3 before, after;
        bzM34 seat;
    } out;
    real = gScriptPersonCalls;
    out = {};
    static const auto watch = [](ScriptActor *person, int32_t side, const bzV3 *target)
    {
        Character *c = Character_OfActor(person);
        const bool rider = std::strcmp(person->name, "BikeRider") == 0;
        if (rider)
        {
            bz_Lump_GetRelativeMatrix(&out.seat, c->lump, nullptr);
            out.before = Character_Position(c);
            out.side = side;
            ++out.count;
        }
        const int32_t changed =
            target ? real.dismountAndRun(person, side, target) : real.dismountAndDraw(person, side);
        if (rider)
            out.after = Character_Position(c);
        return changed;
    };
    gScriptPersonCalls.dismountAndRun = [](ScriptActor *p, int32_t side, const bzV3 *target)
    { return watch(p, side, target); };
    gScriptPersonCalls.dismountAndDraw = [](ScriptActor *p, int32_t side)
    { return watch(p, side, nullptr); };
    Scripting_StartScript(level_->script, level_, 1);
    ScriptActor *riderActor = Scripting_FindActor("BikeRider");
    ScriptActor *driverActor = Scripting_FindActor("EscortDriver");
    ASSERT_TRUE(riderActor && driverActor);
    Character *rider = Character_OfActor(riderActor);
    Character *driver = Character_OfActor(driverActor);
    GameVehicle *bike = Car("EscortBike");
    GameVehicle *escort = Car("Escort");
    ASSERT_TRUE(rider && driver && bike && escort);
    // He rides astride the bike.
    for (int32_t i = 0; i < 250; ++i) // 10 s at pace
        Step();
    EXPECT_EQ(rider->lump->parent, bike->body);
    ASSERT_NE(rider->current, nullptr);
    EXPECT_STREQ(rider->current->name, "Straddle");

    const float haltTime = static_cast<float>(steps_) * kStep;
    Scripting_PostEventToAll(SCRIPT_TRIGGER_CASUALTY, nullptr, haltTime);
    ASSERT_NE(riderActor->currentAction, nullptr);
    EXPECT_EQ(riderActor->currentAction->kind, SCRIPT_ACTION_DISMOUNT_AND_RUN);
    ASSERT_NE(Scripting_FindActor("EscortBike")->currentAction, nullptr);
    EXPECT_EQ(Scripting_FindActor("EscortBike")->currentAction->kind, SCRIPT_ACTION_HALT);
    int32_t riderOff = -1, driverOff = -1;
    for (int32_t i = 0; i < 750 && (riderOff < 0 || driverOff < 0); ++i) // up to 30 s
    {
        // At rest: still on its wheels (the car physics holds it up, so it never sleeps).
        const BZDObject *body = static_cast<BZDObject *>(bike->body->dynamicsObject);
        const bool bikeAtRest = gScriptVehicleCalls.asleep(Scripting_FindActor("EscortBike")) &&
                                bz_V3_Length(&body->linearVelocity) < 0.05f;
        Step();
        if (riderOff < 0 && (rider->flags & CHAR_ON_FOOT))
        {
            riderOff = i;
            EXPECT_TRUE(bikeAtRest) << "off a bike that was not at rest";
            EXPECT_GE(static_cast<float>(steps_) * kStep, riderActor->dismountTime);
        }
        if (driverOff < 0 && (driver->flags & CHAR_ON_FOOT))
            driverOff = i;
    }
    ASSERT_GE(riderOff, 0) << "the rider never got off";
    ASSERT_GE(driverOff, 0) << "the escort's driver never got out";
    // Off the bike, under the world, beside his seat on a side found free, on the road.
    EXPECT_NE(rider->lump->parent, bike->body);
    EXPECT_EQ(rider->flags & CHAR_RIDING, 0u);
    // He stepped 1.5 m to the side he got off on (left: the seat's -x), found free.
    EXPECT_EQ(out.count, 1);
    const bzV3 d = {out.after.x - out.before.x, out.after.y - out.before.y,
                    out.after.z - out.before.z};
    const bzM34 &seat = out.seat;
    const float across = d.x * seat.row[0].x + d.y * seat.row[0].y + d.z * seat.row[0].z;
    EXPECT_NEAR(across, out.side ? -1.5f : 1.5f, 0.01f);
    EXPECT_EQ(gScriptDismount.sideFree[out.side ? 0 : 1], 1);
    EXPECT_NEAR(out.after.y, 0.0f, 0.02f);
    EXPECT_GE(rider->state, CHAR_DISMOUNT_LEFT);
    EXPECT_TRUE(rider->queuedState == CHAR_RUNNING || rider->queuedState == CHAR_DRAW_GUN ||
                rider->state >= CHAR_RUNNING);
    EXPECT_NE(driver->lump->parent, escort->body);
    // The drivers without the reaction stay seated.
    Character *followDriver = Character_OfActor(Scripting_FindActor("FollowUpDriver"));
    ASSERT_NE(followDriver, nullptr);
    EXPECT_EQ(followDriver->lump->parent, Car("Follow-up Car")->body);
    // A while on: he is on foot, running or with his gun drawn, still on the ground.
    for (int32_t i = 0; i < 100; ++i)
        Step();
    EXPECT_TRUE(rider->state == CHAR_RUNNING || rider->state == CHAR_DRAW_GUN) << rider->state;
    EXPECT_NEAR(Character_Position(rider).y, 0.0f, 0.2f);
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
}

namespace
{
// A reaction of the test's own put first among an actor's reactions, taken out again however
// the test ends: the trigger shows as an alarm of the trigger's name.
struct SeenReaction
{
    SeenReaction(ScriptActor *who, int32_t trigger, const char *name) : actor(who)
    {
        // An alert reaches every person, the dead too (an alarm leaves the dead and hurt be).
        action.kind = SCRIPT_ACTION_ALERTED;
        std::snprintf(action.name, sizeof action.name, "%s", name);
        reaction.trigger = trigger;
        reaction.action = &action;
        reaction.next = actor->reactions;
        actor->reactions = &reaction;
    }
    ~SeenReaction() { actor->reactions = reaction.next; }
    SeenReaction(const SeenReaction &) = delete;
    SeenReaction &operator=(const SeenReaction &) = delete;
    ScriptActor *actor;
    ScriptAction action{};
    ScriptReaction reaction{};
};
} // namespace

// A shot across the limousine through the target's head, as he rides in it, reaches the level
// script through the game's own shot world: he dies by the script's "<DIE>" (the sample's
// "PersonDies", with its rag-doll), "KILLED" and "FATAL_SHOT" come to him and the first
// casualty's "CASUALTY" to everyone (the follow-up car halts by the sample's reaction, the
// limousine speeds on by its own), and his flags are in the replay's "Actor Event" session: a
// playback from the start sets them again.
TEST_F(MotorcadeRunTest, AFatalShotAtTheTargetReachesTheScriptsActorsAndTheReplay)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Scripting_RegisterDebugVariables();
    const ScriptPersons persons;
    Scripting_StartScript(level_->script, level_, 1);
    ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
    ScriptActor *bystander = Scripting_FindActor("Bystander 1");
    ASSERT_TRUE(target && bystander);
    Character *vessar = Character_OfActor(target);
    ASSERT_NE(vessar, nullptr);
    // The drawing back end, which does not run here, hands the skeleton the bind positions that
    // the ray queries pose.
    bzModelPart *figure = bz_Lump_GetModel(Character_SkinLump(vessar))->part;
    ASSERT_NE(figure->skeleton, nullptr);
    figure->skeleton->skinnedPositionsDefault = figure->positions[0];
    const SeenReaction fatal(target, SCRIPT_TRIGGER_FATAL_SHOT, "FATAL_SHOT");
    const SeenReaction killed(target, SCRIPT_TRIGGER_KILLED, "KILLED");
    const SeenReaction casualty(bystander, SCRIPT_TRIGGER_CASUALTY, "CASUALTY");
    static std::vector<std::string> sSeen;
    sSeen.clear();
    gScriptPersonCalls.react = [](ScriptActor *a, int32_t kind, float time)
    {
        sSeen.push_back(std::string(a->name) + " " + a->currentAction->name);
        return CharacterActors_React(a, kind, time);
    };
    for (int32_t i = 0; i < 25; ++i)
    {
        RecordFrameBoundary(1000 + 40 * i, 40);
        Step();
        for (ScriptActor *a = level_->script->lastActor; a; a = a->previous)
            if (a->type == SCRIPT_ACTOR_PERSON)
                CharacterActors_Update(a, kStep, static_cast<float>(steps_) * kStep);
    }
    const bzM34 *headBone = Character_GetBoneMatrix(vessar, vessar->type->headBone);
    ASSERT_NE(headBone, nullptr);
    const bzV3 head = headBone->row[3];
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
    // From the west pavement, level with his head, 6 cm above its joint.
    const ShotRecord *shot =
        FireAlong(&context, camera_, {head.x - 8.0f, head.y + 0.06f, head.z}, {1.0f, 0.0f, 0.0f});
    RecordFrameBoundary(1000 + 40 * 25, 40);
    ASSERT_NE(shot, nullptr);
    bool hit = false;
    for (int32_t i = 0; i < shot->pathCount; ++i)
        hit = hit || shot->paths[i].actor == target;
    ASSERT_TRUE(hit) << "the shot missed the target";

    EXPECT_TRUE(target->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(vessar->state, CHAR_DEAD);
    EXPECT_GT(target->deathTime, 0.0f);
    const std::vector<std::string> seen = sSeen;
    const auto has = [&seen](const std::string &what)
    { return std::find(seen.begin(), seen.end(), what) != seen.end(); };
    EXPECT_TRUE(has("VESSAR KILLED"));
    EXPECT_TRUE(has("VESSAR FATAL_SHOT"));
    EXPECT_TRUE(has("Bystander 1 CASUALTY"));
    EXPECT_LT(std::find(seen.begin(), seen.end(), "VESSAR KILLED"),
              std::find(seen.begin(), seen.end(), "VESSAR FATAL_SHOT"));
    const ScriptActor *followUp = Scripting_FindActor("Follow-up Car");
    ASSERT_NE(followUp, nullptr);
    ASSERT_NE(followUp->currentAction, nullptr);
    EXPECT_STREQ(followUp->currentAction->name, "Halt");
    ASSERT_NE(gScriptActors.limousine->currentAction, nullptr);
    EXPECT_STREQ(gScriptActors.limousine->currentAction->name, "LimoSpeedUp");

    bzReplaySession *session = nullptr;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::string(s->name) == "Actor Event")
            session = s;
    ASSERT_NE(session, nullptr);
    EXPECT_GE(session->eventTotal, 1u);
    const uint32_t flags = target->flags;
    target->flags = 0;
    ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    for (int32_t i = 0; i < 30; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(target->flags, flags);
    bz_Replay_Shutdown();
    EndShots(&context);
}

// "<ThrowOccupantsAbout>" on a car that moves: each rider dies; the limousine's driver in his
// seat, the others thrown out limp at rag-doll level 2 and flagged thrown, with three times the
// car's velocity while it rises; a car that does not rise throws them at level 3 without it, and
// one that does not move (rising at most 1 m/s, an impact of 4000 at most) throws nobody. Each
// car's death throes end, recorded in the replay's "Actor Event" session, and the rag-doll level is
// as it was.
TEST_F(MotorcadeRunTest, TheOccupantsOfAMovingCarAreThrownAbout)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Scripting_RegisterDebugVariables();
    const ScriptPersons persons;
    Scripting_StartScript(level_->script, level_, 1);
    for (int32_t i = 0; i < 25; ++i)
        Step();
    ScriptAction throwAbout{};
    throwAbout.kind = SCRIPT_ACTION_THROW_OCCUPANTS;
    std::snprintf(throwAbout.name, sizeof throwAbout.name, "ThrowThem");
    const int32_t level = gRagdoll.level;
    bzReplaySession *actorEvents = nullptr;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::string(s->name) == "Actor Event")
            actorEvents = s;
    ASSERT_NE(actorEvents, nullptr);
    // The levels' limits as the game's start sets them (10 limp, 5 at each level with limbs),
    // whatever an earlier test of the program left; put back however the test ends.
    const struct Limits
    {
        int32_t saved[RAGDOLL_LEVELS];
        Limits()
        {
            std::copy(std::begin(gRagdoll.limits), std::end(gRagdoll.limits), saved);
            const int32_t started[RAGDOLL_LEVELS] = {10, 5, 5, 5};
            std::copy(std::begin(started), std::end(started), gRagdoll.limits);
        }
        ~Limits() { std::copy(std::begin(saved), std::end(saved), gRagdoll.limits); }
    } limits;
    const float time = static_cast<float>(steps_) * kStep;
    struct Case
    {
        const char *car;
        bzV3 velocity;
        float impact;
        std::vector<const char *> thrown, inPlace, alive;
        int32_t rag;
        float times; // of the car's velocity added to a thrown rider's
    };
    const Case cases[] = {
        {"the State Limo",
         {0.5f, 2.0f, -6.0f},
         0.0f,
         {"VESSAR", "The Consort", "The Minister", "The Minister's Wife"},
         {"the Limo Driver"},
         {},
         2,
         3.0f},
        {"Follow-up Car",
         {0.0f, 0.2f, -5.0f},
         5000.0f,
         {"FollowUpDriver", "the Bodyguard"},
         {},
         {},
         3,
         0.0f},
        {"Escort", {0.0f, 1.0f, -5.0f}, 4000.0f, {}, {}, {"EscortDriver"}, 0, 0.0f},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.car);
        ScriptActor *car = Scripting_FindActor(k.car);
        ASSERT_NE(car, nullptr);
        BZDObject *body = bz_Mech_Body(Car(k.car)->body);
        ASSERT_NE(body, nullptr);
        body->linearVelocity = k.velocity;
        car->flags |= SCRIPT_ACTOR_DEATH_THROWS;
        const uint32_t recorded = actorEvents->eventTotal;
        Scripting_TakeAction(car, &throwAbout, 0.0f, k.impact, nullptr, 0, 0, time);
        EXPECT_EQ(car->flags & SCRIPT_ACTOR_DEATH_THROWS, 0u);
        // The end of the car's throes is recorded with the riders' deaths and throws (and what
        // their deaths set off); for a car that throws nobody, it alone.
        const size_t changed = k.thrown.size() * 2 + k.inPlace.size() + 1;
        if (changed == 1)
            EXPECT_EQ(actorEvents->eventTotal, recorded + 1);
        else
            EXPECT_GE(actorEvents->eventTotal, recorded + changed);
        EXPECT_EQ(gRagdoll.level, level);
        for (const char *name : k.thrown)
        {
            SCOPED_TRACE(name);
            ScriptActor *a = Scripting_FindActor(name);
            Character *c = Character_OfActor(a);
            ASSERT_NE(c, nullptr);
            EXPECT_TRUE(a->flags & SCRIPT_ACTOR_DEAD);
            EXPECT_TRUE(a->flags & SCRIPT_ACTOR_THROWN);
            ASSERT_TRUE(c->flags & CHAR_PHYSICS);
            EXPECT_EQ(c->physicsLevel, k.rag);
            const bzV3 v = bz_Mech_Body(c->lump)->linearVelocity;
            EXPECT_NEAR(v.x, k.times * k.velocity.x, 1e-4f);
            EXPECT_NEAR(v.y, k.times * k.velocity.y, 1e-4f);
            EXPECT_NEAR(v.z, k.times * k.velocity.z, 1e-4f);
        }
        for (const char *name : k.inPlace)
        {
            ScriptActor *a = Scripting_FindActor(name);
            Character *c = Character_OfActor(a);
            ASSERT_NE(c, nullptr) << name;
            EXPECT_TRUE(a->flags & SCRIPT_ACTOR_DEAD) << name;
            EXPECT_FALSE(a->flags & SCRIPT_ACTOR_THROWN) << name;
            EXPECT_FALSE(c->flags & CHAR_PHYSICS) << name;
            EXPECT_EQ(c->lump->parent, Car(k.car)->body) << name;
        }
        for (const char *name : k.alive)
            EXPECT_EQ(Scripting_FindActor(name)->flags & SCRIPT_ACTOR_DEAD, 0u) << name;
    }
    bz_Replay_Shutdown();
}

// A person who has got out of the limousine keeps the script's binding to it (a restart seats
// him there again) but no longer rides in it: the car's throes neither kill nor throw him, and
// his head does not sway with the car's motion as the riders' heads do.
TEST_F(MotorcadeRunTest, APersonOutOfTheLimousineIsNeitherThrownWithItNorSwaysWithItsRiders)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Scripting_RegisterDebugVariables();
    const ScriptPersons persons;
    Scripting_StartScript(level_->script, level_, 1);
    for (int32_t i = 0; i < 25; ++i)
        Step();
    ScriptActor *limo = Scripting_FindActor("the State Limo");
    ScriptActor *out = Scripting_FindActor("The Minister");
    ScriptActor *in = Scripting_FindActor("The Minister's Wife");
    ASSERT_NE(limo, nullptr);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    Character *walker = Character_OfActor(out);
    Character *rider = Character_OfActor(in);
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(rider, nullptr);
    Character_LeaveVehicle(walker);
    ASSERT_EQ(out->boundActor, limo);

    Scripting_UpdateLookAts(1.0f / 30.0f);
    EXPECT_EQ(rider->lookReady, 1);
    EXPECT_EQ(walker->lookReady, 0);

    BZDObject *body = bz_Mech_Body(Car("the State Limo")->body);
    ASSERT_NE(body, nullptr);
    body->linearVelocity = {0.5f, 2.0f, -6.0f};
    limo->flags |= SCRIPT_ACTOR_DEATH_THROWS;
    ScriptAction throwAbout{};
    throwAbout.kind = SCRIPT_ACTION_THROW_OCCUPANTS;
    std::snprintf(throwAbout.name, sizeof throwAbout.name, "ThrowThem");
    Scripting_TakeAction(limo, &throwAbout, 0.0f, 0.0f, nullptr, 0, 0,
                         static_cast<float>(steps_) * kStep);
    EXPECT_NE(in->flags & SCRIPT_ACTOR_DEAD, 0u);
    EXPECT_EQ(out->flags & SCRIPT_ACTOR_DEAD, 0u);
    EXPECT_EQ(out->flags & SCRIPT_ACTOR_THROWN, 0u);
    EXPECT_EQ(walker->flags & CHAR_PHYSICS, 0u);
    bz_Replay_Shutdown();
}

// A person thrown from the limousine is back in his seat after the game's reset and no longer
// marked thrown: the car throws him again when it crashes again, and a death of another kind in
// the new run is not counted as one in the car crash.
TEST_F(MotorcadeRunTest, TheResetTakesTheThrownMarkOffThePersonsThrownInTheRunBefore)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Scripting_RegisterDebugVariables();
    const ScriptPersons persons;
    Game_ResetScript(0.0f);
    for (int32_t i = 0; i < 25; ++i)
        Step();
    ScriptAction throwAbout{};
    throwAbout.kind = SCRIPT_ACTION_THROW_OCCUPANTS;
    std::snprintf(throwAbout.name, sizeof throwAbout.name, "ThrowThem");
    ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
    ScriptActor *limo = Scripting_FindActor("the State Limo");
    ASSERT_TRUE(target && limo);
    const auto crash = [&](float time)
    {
        BZDObject *body = bz_Mech_Body(Car("the State Limo")->body);
        ASSERT_NE(body, nullptr);
        body->linearVelocity = {0.5f, 2.0f, -6.0f};
        Scripting_TakeAction(limo, &throwAbout, 0.0f, 0.0f, nullptr, 0, 0, time);
    };
    crash(static_cast<float>(steps_) * kStep);
    ASSERT_TRUE(target->flags & SCRIPT_ACTOR_THROWN);
    EXPECT_EQ(Forensic_CasualtyStateOfFlags(target->flags), 3u); // killed in the car crash

    Game_ResetScript(10.0f);
    EXPECT_EQ(target->flags & (SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_THROWN), 0u);
    Character *vessar = Character_OfActor(target);
    ASSERT_NE(vessar, nullptr);
    EXPECT_FALSE(vessar->flags & CHAR_PHYSICS);
    // The second run's crash throws him again.
    for (int32_t i = 0; i < 25; ++i)
        Step();
    crash(10.0f + static_cast<float>(steps_) * kStep);
    EXPECT_TRUE(target->flags & SCRIPT_ACTOR_THROWN);
    EXPECT_TRUE(vessar->flags & CHAR_PHYSICS);
    // A run in which he is shot dead is no car crash.
    Game_ResetScript(20.0f);
    Scripting_KillActor(target, 0.0f, nullptr, 20.0f);
    EXPECT_TRUE(target->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(Forensic_CasualtyStateOfFlags(target->flags), 2u); // killed
    bz_Replay_Shutdown();
}

namespace
{
// The bullet's flight in one step of 0.02 s at the muzzle speed (563.88 m/s), and the length of
// the closing step of 0.2 s that ends a flight entering the target car's zone.
constexpr float kFirstStep = 0.02f * 563.88f;
constexpr float kClosingStep = 0.2f * 563.88f;

float Length(const bzV3 &v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The world point of a point in the lump's frame.
bzV3 ToWorld(bzLump *lump, const bzV3 &local)
{
    bzV3 world{};
    bz_Lump_PointToWorld(lump, &local, &world);
    return world;
}

// The character's worn accessory of that name, or null.
WornAccessory *WornBy(const Character *c, const char *name)
{
    for (WornAccessory *w = c ? c->worn : nullptr; w; w = w->next)
        if (w->name && std::strcmp(w->name, name) == 0)
            return w;
    return nullptr;
}

// The skeleton of the drawing back end, which does not run here: its bind positions are what
// the ray queries pose.
void PoseForRays(Character *c)
{
    bzModelPart *figure = bz_Lump_GetModel(Character_SkinLump(c))->part;
    figure->skeleton->skinnedPositionsDefault = figure->positions[0];
}
} // namespace

// The limousine's zone box is its model box widened by 0.5 m at both x ends and by 1 m
// at the z minimum and the y and z maxima, its y minimum kept. A bullet whose step ends inside
// that box before it has hit anything is closed at once: the flight is marked closed in the
// car's zone and its last step, taken from where it entered, is one of 0.2 s. A step that ends
// past the widening flies on and hits in its next step of 0.02 s.
TEST_F(MotorcadeRunTest, ABulletEnteringTheLimousinesWidenedBoxBeforeAnyHitIsClosedAtOnce)
{
    bzLump *body = Car("the State Limo")->body;
    // The model box of the car's lumps (its body, wheels and shadows) in its frame, as the
    // script's start found it.
    bzBox car;
    bz_Lump_GetBoundingBox(body, &car);
    ASSERT_LE(car.min.x, car.max.x) << "the limousine has no models";
    const bzV3 lo = car.min, hi = car.max;
    ASSERT_EQ(gShotWorld.targetCar(), body);
    const bzBox *zone = gShotWorld.targetCarZone();
    ASSERT_NE(zone, nullptr) << "the limousine has no zone box";
    EXPECT_FLOAT_EQ(zone->min.x, lo.x - 0.5f);
    EXPECT_FLOAT_EQ(zone->max.x, hi.x + 0.5f);
    EXPECT_FLOAT_EQ(zone->min.y, lo.y);
    EXPECT_FLOAT_EQ(zone->max.y, hi.y + 1.0f);
    EXPECT_FLOAT_EQ(zone->min.z, lo.z - 1.0f);
    EXPECT_FLOAT_EQ(zone->max.z, hi.z + 1.0f);
    for (int32_t i = 0; i < 25; ++i)
        Step();

    const bzV3 mid = {0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
    const struct Case
    {
        const char *where;
        bzV3 end; // where the first step ends, in the car's frame
        bool closed;
    } cases[] = {
        {"over the roof", {mid.x, hi.y + 0.6f, mid.z}, true},
        {"past the z maximum", {mid.x, mid.y, hi.z + 0.6f}, true},
        {"past the z minimum", {mid.x, mid.y, lo.z - 0.6f}, true},
        {"past the x maximum", {hi.x + 0.3f, mid.y, mid.z}, true},
        {"past the x minimum", {lo.x - 0.3f, mid.y, mid.z}, true},
        {"over the widened roof", {mid.x, hi.y + 1.3f, mid.z}, false},
        {"past the widened x maximum", {hi.x + 0.8f, mid.y, mid.z}, false},
    };
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
    // Each shot comes down from above (nearly straight) and ends its first step at the point.
    const bzV3 along = {0.0f, -0.9998f, 0.02f};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.where);
        const bzV3 end = ToWorld(body, c.end);
        const bzV3 from = {end.x - along.x * kFirstStep, end.y - along.y * kFirstStep,
                           end.z - along.z * kFirstStep};
        const ShotRecord *shot = FireAlong(&context, camera_, from, along);
        ASSERT_NE(shot, nullptr);
        ASSERT_GE(shot->pathCount, 1);
        const BulletPath &first = shot->paths[0];
        EXPECT_EQ(shot->closedInCarZone, c.closed ? 1 : 0);
        if (c.closed)
        {
            // The closing step starts where the bullet entered the box.
            EXPECT_NEAR(first.segment.origin.x, end.x, 0.01f);
            EXPECT_NEAR(first.segment.origin.y, end.y, 0.01f);
            EXPECT_NEAR(first.segment.origin.z, end.z, 0.01f);
            EXPECT_NEAR(Length(first.segment.delta), kClosingStep, 1.5f);
        }
        else
        {
            EXPECT_NEAR(Length(first.segment.delta), kFirstStep, 0.5f);
        }
    }
    EndShots(&context);
}

// Shots at the people of the script's own start.
class MotorcadeShotTest : public MotorcadeRunTest
{
protected:
    void TearDown() override
    {
        persons_.reset();
        MotorcadeRunTest::TearDown();
    }
    // The script started again, every person with his character, and the event run for the
    // steps given: the named person's character, or null.
    Character *PersonAfter(const char *name, int32_t steps)
    {
        persons_.emplace();
        Scripting_StartScript(level_->script, level_, 1);
        for (int32_t i = 0; i < steps; ++i)
            Step();
        return Character_OfActor(Scripting_FindActor(name));
    }
    // A bullet at the point along the direction from 3 m back, flown to its end: null when it
    // cannot be fired. An exit turns by the engine's random numbers, seeded from the clock unless
    // a run seeds them: seeded here, each bullet takes the same way out whatever ran before.
    const ShotRecord *FireAt(GameContext *context, const bzV3 &at, const bzV3 &along)
    {
        if (!Forensic_GetRecord(context) || !(camera_ = Camera_Create(30.0f)))
            return nullptr;
        bz_RandomSeed(1);
        return FireAlong(context, camera_,
                         {at.x - 3.0f * along.x, at.y - 3.0f * along.y, at.z - 3.0f * along.z},
                         along);
    }
    // What a shot's paths tell of the man: whether one hit him, whether one says he was killed
    // ("killed" at all, and "and killed him"), whether one sent him a wound reaction and whether
    // one was a killing wound (a vital exit or through the heart's box); and every path's line.
    struct PathsOnHim
    {
        bool hit = false, toldAny = false, toldKilled = false, wound = false, fatal = false;
        std::string lines;
    };
    static PathsOnHim Read(const ShotRecord &shot, const ScriptActor *man)
    {
        PathsOnHim r;
        for (int32_t i = 0; i < shot.pathCount; ++i)
        {
            const BulletPath &p = shot.paths[i];
            r.lines += std::string(p.description) + " | ";
            if (p.actor != man)
                continue;
            r.hit = true;
            const std::string line = p.description;
            r.toldKilled = r.toldKilled || line.find("and killed him") != std::string::npos;
            r.toldAny = r.toldAny || line.find("killed") != std::string::npos;
            r.wound = r.wound || (p.flags & PATH_REACTION_SENT);
            r.fatal = r.fatal || (p.flags & (PATH_VITAL_EXIT | PATH_SECOND_BOX));
        }
        return r;
    }
    // Lying: his head and his hips near the ground, none below it.
    static void ExpectLying(Character *c, float ground)
    {
        for (const char *lying : {"Bip01 Head", "Bip01 Pelvis"})
        {
            const bzM34 *b = Character_GetBoneMatrix(
                c, bz_Skeleton_FindBone(c->type->bodyForm->model, nullptr, 0, lying));
            ASSERT_NE(b, nullptr);
            EXPECT_LT(b->row[3].y - ground, 0.45f) << lying;
            EXPECT_GT(b->row[3].y - ground, -0.1f) << lying;
        }
    }
    // The text table the shots' descriptions are made from, for one test, freed however it ends.
    struct Texts
    {
        Texts() { Text_LoadTable(); }
        ~Texts() { Text_FreeTable(); }
        Texts(const Texts &) = delete;
        Texts &operator=(const Texts &) = delete;
    };
    std::optional<ScriptPersons> persons_;
};

// A shot at a person of the crowd keeps, on its first path, his current and next animation and
// his two frames at the hit, and the run record's entry of that path carries them.
TEST_F(MotorcadeShotTest, AShotAtAPersonCarriesHisAnimationIntoTheRunRecord)
{
    Character *c = PersonAfter("Walker 1", 30);
    ASSERT_NE(c, nullptr);
    ScriptActor *man = c->actor;
    ASSERT_NE(c->current, nullptr);
    PoseForRays(c);
    const bzM34 *chest = Character_GetBoneMatrix(c, c->type->spineBone);
    ASSERT_NE(chest, nullptr);
    // His animation as it stands: nothing moves him between the shot and its hit.
    const CharAnim *current = c->current, *next = c->nextAnim;
    const int32_t frame = c->frame, sourceFrame = c->sourceFrame;
    EXPECT_GT(frame, 0);

    // From 3 m over his head, down at his chest.
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
    const bzV3 at = chest->row[3];
    const ShotRecord *shot =
        FireAlong(&context, camera_, {at.x + 0.3f, at.y + 3.0f, at.z}, {-0.0995f, -0.995f, 0.0f});
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    ASSERT_EQ(shot->paths[0].actor, man);
    ScoreResult score{};
    Forensic_FillScore(Forensic_GetRecord(&context), 1, &score, 0, RunSummaryWords{});
    const uint32_t *words = score.shots[0].entries[0].characterState;
    // The animations by their place in the animation table, counted from 1 (0: none).
    ASSERT_NE(words[0], 0u);
    EXPECT_EQ(CharAnim_Get(static_cast<int32_t>(words[0]) - 1), current);
    if (next)
        EXPECT_EQ(CharAnim_Get(static_cast<int32_t>(words[1]) - 1), next);
    else
        EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], static_cast<uint32_t>(frame));
    EXPECT_EQ(words[3], static_cast<uint32_t>(sourceFrame));
    EndShots(&context);
}

// A hat lets bullets through. The flight that knocks it off holds it until its reactions are
// sent: its path keeps the man's bit and tells of the hat knocked off. Hit again by a later
// shot, lying knocked off and no longer held, its path loses the man's bit: a hit on the hat
// alone.
TEST_F(MotorcadeShotTest, AShotThroughAHatKeepsTheMansBitOnlyWhileTheHatIsHeld)
{
    const Texts texts;
    Character *c = PersonAfter("Bystander 1", 5);
    ASSERT_NE(c, nullptr);
    WornAccessory *hat = WornBy(c, "Hat");
    ASSERT_NE(hat, nullptr);
    // The frame's update puts the hat on his head.
    Character_UpdateAccessories(c, static_cast<float>(steps_) * kStep);
    const bzBox box = *Scripting_GetLumpBounds(hat->lump);
    // Across the hat's crown, over his head.
    const bzV3 crown = ToWorld(hat->lump, {0.5f * (box.min.x + box.max.x),
                                           box.min.y + 0.8f * (box.max.y - box.min.y),
                                           0.5f * (box.min.z + box.max.z)});
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
    const bzV3 along = {1.0f, 0.0f, 0.0f};
    const bzV3 from = {crown.x - 3.0f, crown.y, crown.z};

    const ShotRecord *shot = FireAlong(&context, camera_, from, along);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    const BulletPath &knocked = shot->paths[0];
    ASSERT_EQ(knocked.accessory, hat);
    EXPECT_EQ(knocked.flags & (PATH_ACCESSORY | PATH_CHARACTER),
              uint32_t{PATH_ACCESSORY | PATH_CHARACTER});
    EXPECT_EQ(std::string(knocked.description).rfind("Knocked Bystander 1's ", 0), 0u)
        << knocked.description;
    EXPECT_NE(std::string(knocked.description).find(" off"), std::string::npos)
        << knocked.description;
    // Out through the hat's far side in the same flight: still held, the man's bit stays; the
    // path is counted with the first.
    ASSERT_GE(shot->pathCount, 2);
    EXPECT_EQ(shot->paths[1].accessory, hat);
    EXPECT_EQ(shot->paths[1].flags & (PATH_ACCESSORY | PATH_CHARACTER | PATH_COUNTED_ELSEWHERE),
              uint32_t{PATH_ACCESSORY | PATH_CHARACTER | PATH_COUNTED_ELSEWHERE});
    // Off his head; the reactions sent, no longer held.
    EXPECT_EQ(hat->flags & (WORN_KNOCKED_OFF | WORN_FLYING), uint32_t{WORN_KNOCKED_OFF});
    EXPECT_NE(hat->lump->parent, c->lump);

    // The same line again: the hat hangs where it was knocked (the mechanics have not stepped).
    shot = FireAlong(&context, camera_, from, along);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    const BulletPath &again = shot->paths[0];
    ASSERT_EQ(again.accessory, hat);
    EXPECT_EQ(again.flags & (PATH_ACCESSORY | PATH_CHARACTER), uint32_t{PATH_ACCESSORY});
    EXPECT_EQ(std::string(again.description).rfind("Hit Bystander 1's ", 0), 0u)
        << again.description;
    EXPECT_EQ(std::string(again.description).find(" off"), std::string::npos) << again.description;
    EXPECT_EQ(hat->flags & (WORN_KNOCKED_OFF | WORN_FLYING), uint32_t{WORN_KNOCKED_OFF});
    EndShots(&context);
}

// A hat waits as a dormant object of the character accessories' pool: worn, it has no body, and
// its type's slot, made as the type was loaded, holds a template body of its mass and of the
// DEFAULT substance. Knocked off by a shot it takes its body from that slot and flies with the
// knock's velocity and spin, its body marked with physics flag 0x200. Knocked off while the
// replay plays back, it only leaves the man: no body is handed out.
TEST_F(MotorcadeShotTest, AKnockedOffHatFliesWithTheBodyOfItsTypesPoolSlot)
{
    Character *c = PersonAfter("Bystander 1", 5);
    ASSERT_NE(c, nullptr);
    WornAccessory *hat = WornBy(c, "Hat");
    ASSERT_NE(hat, nullptr);
    const CharAccessoryType *type = nullptr;
    for (int32_t i = 0; i < gCharAccessoryTypes.count; ++i)
        if (gCharAccessoryTypes.types[i].owner == c->type &&
            std::strcmp(gCharAccessoryTypes.types[i].key, "Hat") == 0)
            type = &gCharAccessoryTypes.types[i];
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->lump, nullptr);
    EXPECT_EQ(type->lump->idWord, 0x10000000u); // loaded from its container, as worn
    ASSERT_NE(type->poolSlot, 0u);
    const bzDynBindRecord *slot = bz_DynPool_GetSlot(type->poolSlot);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->templateLump, nullptr);
    const BZDObject *model = bz_Mech_Body(slot->templateLump);
    ASSERT_NE(model, nullptr);
    EXPECT_FLOAT_EQ(model->mass, type->mass);
    EXPECT_EQ(model->substance, 0);
    EXPECT_EQ(hat->poolSlot, type->poolSlot);
    EXPECT_EQ(bz_Mech_Body(hat->lump), nullptr); // dormant while worn

    Character_UpdateAccessories(c, static_cast<float>(steps_) * kStep);
    const bzBox box = *Scripting_GetLumpBounds(hat->lump);
    const bzV3 crown = ToWorld(hat->lump, {0.5f * (box.min.x + box.max.x),
                                           box.min.y + 0.8f * (box.max.y - box.min.y),
                                           0.5f * (box.min.z + box.max.z)});
    GameContext context{};
    ASSERT_NE(Forensic_GetRecord(&context), nullptr);
    ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
    const bzV3 along = {1.0f, 0.0f, 0.0f};
    const ShotRecord *shot =
        FireAlong(&context, camera_, {crown.x - 3.0f, crown.y, crown.z}, along);
    ASSERT_NE(shot, nullptr);
    ASSERT_GE(shot->pathCount, 1);
    ASSERT_EQ(shot->paths[0].accessory, hat);
    ASSERT_NE(hat->flags & WORN_KNOCKED_OFF, 0u);
    const BZDObject *body = bz_Mech_Body(hat->lump);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(hat->lump->poolSlot, type->poolSlot);
    EXPECT_NE(body->physicsFlags & 0x200u, 0u);
    EXPECT_FLOAT_EQ(body->mass, type->mass);
    EXPECT_EQ(body->substance, 0);
    bzDynSlot *element = reinterpret_cast<bzDynSlot *>(&hat->lump->dynamicsElement);
    bzV3 v{}, w{};
    ASSERT_EQ(bz_DynCtl_GetAttribute(element, BZ_MECH_VELOCITY, &v), 0);
    ASSERT_EQ(bz_DynCtl_GetAttribute(element, BZ_MECH_OMEGA, &w), 0);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_NEAR(v.v[k], hat->velocity.v[k], 1e-5f) << k;
        EXPECT_NEAR(w.v[k], hat->spin.v[k], 1e-5f) << k;
    }
    EndShots(&context);

    // Back on his head, then knocked off again by the hit path while a recording plays back.
    Character_ResetAccessories(c);
    ASSERT_EQ(hat->lump->parent, c->lump);
    ASSERT_EQ(bz_Mech_Body(hat->lump), nullptr);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    RecordFrameBoundary(1000, 40);
    RecordFrameBoundary(1040, 40);
    ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_NE(gShotWorld.hitAccessory, nullptr);
    gShotWorld.hitAccessory(c->actor, hat, &along, 1.0f);
    EXPECT_NE(hat->flags & WORN_KNOCKED_OFF, 0u);
    EXPECT_NE(hat->lump->parent, c->lump);
    EXPECT_EQ(bz_Mech_Body(hat->lump), nullptr);
    EXPECT_EQ(hat->lump->poolSlot, 0u);
    bz_Replay_Shutdown();
}

// A man of the crowd shot dead where he stands falls as a rag-doll and comes to rest, as the
// game runs it: the rag-dolls started as the game's start sets them up (limbs at the top
// level), each mechanics frame ended by the character pool's sweep, which takes the bodies of
// a rag-doll at rest back, and then by the rag-dolls' pass. On every frame, before he comes
// to rest, at the freeze and after the pool has taken his bodies, the skin drawn holds the
// pose of his bodies: each bone where its limb (or the torso) carries it, and once the bodies
// are gone where they left it; lying, his head is within 0.3 m of the pavement.
TEST_F(MotorcadeShotTest, AManShotDeadIsDrawnAsHisBodiesLieBeforeAndAfterHeComesToRest)
{
    Text_LoadTable();
    // The rag-dolls' state of the game's start, freed however the test ends (the characters
    // first).
    const struct RagDolls
    {
        std::optional<ScriptPersons> &persons;
        ~RagDolls()
        {
            persons.reset();
            Ragdoll_Shutdown();
            Text_FreeTable();
        }
    } ragDolls{persons_};
    constexpr float kSame = 0.01f; // m, and the rows' difference of a bone's turn
    constexpr float kNearGround = 0.3f;
    constexpr int32_t kAfter = 25; // frames followed after the pool took his bodies
    // The west pavement's men who fall backwards onto the paving.
    for (const char *person : {"Bystander 2", "Bystander 7"})
    {
        SCOPED_TRACE(person);
        Ragdoll_RegisterDebugVariables();
        Character *c = PersonAfter(person, 30);
        ASSERT_NE(c, nullptr);
        PoseForRays(c);
        Step();
        const float ground = Character_Position(c).y;
        const bzSkeleton *skeleton = c->type->bodyForm->model->part->skeleton;
        const int32_t head =
            bz_Skeleton_FindBone(c->type->bodyForm->model, nullptr, 0, "Bip01 Head");
        ASSERT_GE(head, 0);
        // Through the head from 3 m in front of him, along his facing: he is killed.
        const bzM34 *m = Character_GetBoneMatrix(c, head);
        ASSERT_NE(m, nullptr);
        const bzV3 at = m->row[3];
        bzV3 along = {-m->row[2].x, -m->row[2].y, -m->row[2].z};
        bz_V3_Normalise(&along);
        GameContext context{};
        ASSERT_NE(Forensic_GetRecord(&context), nullptr);
        ASSERT_NE(camera_ = Camera_Create(30.0f), nullptr);
        bz_RandomSeed(1);
        FireAlong(&context, camera_,
                  {at.x - 3.0f * along.x, at.y - 3.0f * along.y, at.z - 3.0f * along.z}, along);
        EXPECT_TRUE(c->actor->flags & SCRIPT_ACTOR_DEAD) << std::hex << c->actor->flags;

        // The drawn world matrix of each bone, and the pose his bodies give it.
        const auto drawn = [c](int32_t b)
        {
            const bzM34 *d = Character_GetBoneMatrix(c, b);
            return d ? *d : bzM34{};
        };
        const auto held = [](const RagdollLive &r, int32_t b)
        {
            bzLump *holder = r.boneLimb[b] < 0 ? r.character->lump : r.pieces[r.boneLimb[b]].lump;
            const BZDObject *body = bz_Mech_Body(holder);
            bzM34 out;
            bz_MulM34Into(&body->startTransform, &out, &r.boneOffset[b]);
            return out;
        };
        const auto apart = [](const bzM34 &a, const bzM34 &b)
        {
            float most = 0.0f;
            for (int32_t i = 0; i < 4; ++i)
                for (int32_t k = 0; k < 3; ++k)
                    most = std::fmax(most, std::fabs(a.row[i].v[k] - b.row[i].v[k]));
            return most;
        };
        std::vector<bzM34> bodies(static_cast<size_t>(skeleton->boneCount));
        int32_t frozenAt = -1, takenAt = -1, limbs = 0;
        for (int32_t i = 0; i < 500 && (takenAt < 0 || i < takenAt + kAfter); ++i)
        {
            Step();
            bz_DynPool_Sweep();
            Ragdoll_AfterMechanics();
            if (const RagdollLive *r = Ragdoll_LiveOf(c))
            {
                limbs = std::max(limbs, r->pieceCount);
                for (int32_t b = 0; b < skeleton->boneCount; ++b)
                    bodies[static_cast<size_t>(b)] = held(*r, b);
            }
            else if (takenAt < 0 && frozenAt >= 0)
                takenAt = i;
            if (frozenAt < 0 && (c->flags & CHAR_AT_REST))
                frozenAt = i;
            for (int32_t b = 0; b < skeleton->boneCount; ++b)
                ASSERT_LT(apart(drawn(b), bodies[static_cast<size_t>(b)]), kSame)
                    << "bone " << skeleton->bones[b].name << " at frame " << i << " (at rest from "
                    << frozenAt << ", bodies taken at " << takenAt << ")";
        }
        EXPECT_EQ(limbs, 6) << "his rag-doll is not of the top level";
        ASSERT_GE(frozenAt, 0) << "he never came to rest";
        ASSERT_GE(takenAt, 0) << "the pool never took his bodies";
        EXPECT_TRUE(c->flags & CHAR_FROZEN);
        const float lying = drawn(head).row[3].y - ground;
        EXPECT_LT(lying, kNearGround);
        EXPECT_GT(lying, -0.1f);
        EndShots(&context);
        persons_.reset();
        Ragdoll_Shutdown();
    }
}

// People of the crowd shot as the game runs them, through the game's own shot world and the
// script's reactions. A path that sent a wound (a vital exit, 0x200, or through the heart's box,
// 0x100) kills the man: his actor is dead and the analysis says "and killed him"; a bullet
// through the head always does. Otherwise the hits are plain, as is the plain hit sent here to
// a hit handler (the reaction of a path that sent no wound): the man is injured, and a type
// without wounded animations falls dead at that. Each goes limp at once, a walker running with
// the speed he ran at, and lies on the pavement two seconds on, his face showing it with the
// alerted skin (the sample's people have no head-wound box: no death by a head wound, no dead
// skin).
TEST_F(MotorcadeShotTest, ShotPeopleOfTheCrowdFallAndLieOnThePavement)
{
    const Texts texts;
    struct Case
    {
        const char *what;
        const char *person;
        const char *bone;
        bzV3 inBone;  // the aim point in the bone's frame
        bool running; // set running before the shot
        bool fired;   // a bullet fired at him, else a plain hit sent to his hit handler
        bool killed;  // sure to be killed (a fired shot kills by its paths' wound flags)
    };
    // The men of the west pavement: they fall backwards onto the open paving.
    const Case cases[] = {
        {"through the head", "Bystander 4", "Bip01 Head", {0.0f, 0.08f, 0.0f}, false, true, true},
        // The heart's box in the chest bone's frame: (0.0015, -0.036, -0.06) .. (0.12, 0.084,
        // 0.06).
        {"through the heart",
         "Bystander 6",
         "Bip01 Spine1",
         {0.06f, 0.024f, 0.0f},
         false,
         true,
         false},
        {"through the thigh",
         "Bystander 10",
         "Bip01 R Thigh",
         {0.0f, -0.2f, 0.0f},
         false,
         true,
         false},
        {"running, through the hips",
         "Walker 1",
         "Bip01 Pelvis",
         {0.0f, 0.0f, 0.0f},
         true,
         true,
         false},
        {"a plain hit on the thigh",
         "Bystander 12",
         "Bip01 R Thigh",
         {0.0f, -0.2f, 0.0f},
         false,
         false,
         false},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.what);
        Character *c = PersonAfter(k.person, 30);
        ASSERT_NE(c, nullptr);
        ScriptActor *man = c->actor;
        PoseForRays(c);
        if (k.running)
        {
            ASSERT_TRUE(Character_RequestState(c, CHAR_PANICKED, -1, nullptr));
            for (int32_t i = 0; i < 25; ++i)
                Step();
        }
        // Where he stands, and how fast he goes: his last step.
        const bzV3 before = Character_Position(c);
        Step();
        const bzV3 feet = Character_Position(c);
        const bzV3 pace = {(feet.x - before.x) / kStep, 0.0f, (feet.z - before.z) / kStep};
        const float ground = feet.y;
        const int32_t bone = bz_Skeleton_FindBone(c->type->bodyForm->model, nullptr, 0, k.bone);
        ASSERT_GE(bone, 0);
        const bzM34 *m = Character_GetBoneMatrix(c, bone);
        ASSERT_NE(m, nullptr);
        bzV3 at;
        bz_M34_TransformPointInto(m, &at, &k.inBone);
        GameContext context{};
        bool fatal = !k.fired && k.killed;
        if (k.fired)
        {
            // From 3 m in front of him, back along his facing (the bone's z axis).
            bzV3 along = {-m->row[2].x, -m->row[2].y, -m->row[2].z};
            bz_V3_Normalise(&along);
            // Each bullet takes the same way out whatever ran before (some ways out of the chest
            // meet the chest again first, a second plain hit that kills the injured man before
            // the heart's wound can reach him).
            const ShotRecord *shot = FireAt(&context, at, along);
            ASSERT_NE(shot, nullptr);
            const PathsOnHim on = Read(*shot, man);
            const std::string &lines = on.lines;
            fatal = fatal || on.fatal;
            ASSERT_TRUE(on.hit) << "the shot missed " << k.person << ": " << lines;
            EXPECT_EQ(fatal || !k.killed, true) << "not killed: " << lines;
            EXPECT_EQ(on.toldKilled, fatal) << lines;
            EXPECT_EQ(on.toldAny, fatal) << lines;
            // A wound reaction went to him for a killing wound only.
            EXPECT_EQ(on.wound, fatal) << lines;
        }
        else
        {
            const bzV3 inBone = k.inBone;
            gShotWorld.shotActor(man, bone, 0, 0, &inBone, static_cast<float>(steps_) * kStep);
        }
        // Killed by a wound; else injured, or killed all the same when a second plain hit of the
        // same bullet found him already falling dead (the script's rule for a person in its
        // dying states). The plain hit alone only injures.
        if (fatal)
        {
            EXPECT_TRUE(man->flags & SCRIPT_ACTOR_DEAD) << std::hex << man->flags;
        }
        else if (k.fired)
        {
            EXPECT_TRUE(man->flags & (SCRIPT_ACTOR_INJURED | SCRIPT_ACTOR_DEAD))
                << std::hex << man->flags;
        }
        else
        {
            EXPECT_EQ(man->flags & (SCRIPT_ACTOR_INJURED | SCRIPT_ACTOR_DEAD),
                      uint32_t{SCRIPT_ACTOR_INJURED});
        }
        EXPECT_EQ(c->state, CHAR_DEAD);
        // He goes limp at once, and a running man goes on at the pace he ran.
        Step();
        ASSERT_TRUE(c->flags & CHAR_LIMP);
        if (k.running)
        {
            const BZDObject *body = bz_Mech_Body(c->lump);
            ASSERT_NE(body, nullptr);
            const float speed = std::sqrt(pace.x * pace.x + pace.z * pace.z);
            ASSERT_GT(speed, 1.0f) << "he was not running";
            const bzV3 v = body->linearVelocity;
            EXPECT_GT((v.x * pace.x + v.z * pace.z) / speed, 0.6f * speed)
                << "(" << v.x << ", " << v.z << ") against (" << pace.x << ", " << pace.z << ")";
        }
        for (int32_t i = 0; i < 50; ++i)
        {
            Step();
            Ragdoll_AfterMechanics();
        }
        ExpectLying(c, ground);
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED);
        if (k.fired)
            EndShots(&context);
    }
}

// The escort car's driver, out of his halted car and running for cover, shot from in front and
// above down through his chest: a wound that does not kill, so his actor is only injured. His
// type has nothing to play for a wound, and a man hit whatever he is doing reacts: he falls dead
// at the wound though he was running, and is down, limp with his head and hips on the road,
// within 3 s of the shot.
TEST_F(MotorcadeShotTest, ARunningDriverWoundedThroughTheChestIsDownWithinThreeSeconds)
{
    const Texts texts;
    Character *c = PersonAfter("EscortDriver", 25);
    ASSERT_NE(c, nullptr);
    ScriptActor *man = c->actor;
    ASSERT_EQ(c->type->sets[CHAR_INJURED][0].count, 0)
        << "the driver's type has injured animations";
    // A casualty halts the escort car; stopped, its driver gets out and runs (at most 30 s).
    Scripting_PostEventToAll(SCRIPT_TRIGGER_CASUALTY, nullptr, static_cast<float>(steps_) * kStep);
    for (int32_t i = 0; i < 750 && !(c->state == CHAR_RUNNING && (c->flags & CHAR_ON_FOOT)); ++i)
        Step();
    ASSERT_EQ(c->state, CHAR_RUNNING) << "the escort's driver never ran";
    ASSERT_TRUE(c->flags & CHAR_ON_FOOT);
    // Into his stride.
    for (int32_t i = 0; i < 5; ++i)
        Step();
    ASSERT_EQ(c->state, CHAR_RUNNING) << "he stopped running before the shot";
    const bzV3 before = Character_Position(c);
    Step();
    const bzV3 feet = Character_Position(c);
    ASSERT_GT(std::hypot(feet.x - before.x, feet.z - before.z) / kStep, 1.0f)
        << "he was not running";
    const float ground = feet.y;
    PoseForRays(c);
    const int32_t bone = bz_Skeleton_FindBone(c->type->bodyForm->model, nullptr, 0, "Bip01 Spine1");
    ASSERT_GE(bone, 0);
    const bzM34 *m = Character_GetBoneMatrix(c, bone);
    ASSERT_NE(m, nullptr);
    // From the front and above, as from a window, down through the chest (its box spans x
    // -0.21 .. 0.21 and y -0.18 .. 0.28 in the bone's frame) and out of his back.
    const bzV3 inBone = {-0.12f, 0.2f, 0.0f};
    bzV3 at;
    bz_M34_TransformPointInto(m, &at, &inBone);
    bzV3 along = {-m->row[2].x, -m->row[2].y - 1.0f, -m->row[2].z};
    bz_V3_Normalise(&along);
    GameContext context{};
    const ShotRecord *shot = FireAt(&context, at, along);
    ASSERT_NE(shot, nullptr);
    // His paths: plain hits, none a killing wound; they injure him. (Once he falls dead, a
    // further plain hit of the same bullet finds him dying and the script counts him dead.)
    const PathsOnHim on = Read(*shot, man);
    const std::string &lines = on.lines;
    ASSERT_TRUE(on.hit) << "the shot missed him: " << lines;
    ASSERT_FALSE(on.wound || on.fatal || on.toldAny) << "a killing wound: " << lines;
    ASSERT_TRUE(man->flags & SCRIPT_ACTOR_INJURED) << std::hex << man->flags;

    // Down within 3 s: limp, his head and hips near the road, none below it.
    int32_t down = -1;
    for (int32_t i = 0; i < 75; ++i)
    {
        Step();
        Ragdoll_AfterMechanics();
        if (down < 0 && (c->flags & CHAR_LIMP))
            down = i;
    }
    ASSERT_GE(down, 0) << "still up 3 s after the wound, in state " << c->state << ": " << lines;
    EXPECT_EQ(c->state, CHAR_DEAD);
    ExpectLying(c, ground);
    EndShots(&context);
}
