// The driving of vehicle actors over fake cars: the follower's speed through the actors
// (the leader's target, "[MAX_SPEED]"), halts, the obstacle wait that gives up after 0.3 s
// (not for the limousine), a stopped leader, the death throes of a dead vehicle, and the
// developer's drive by pad 0.
#include "console/Console.h"
#include "core/Debug.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptPaths.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"
#include "game/vehicles/VehicleDriving.h"
#include "input/Pad.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace
{
struct FakeVehicle
{
    DriveCar car{};
    bzDynVehicle dyn{};
    DriveState state{};
    int32_t index = 0;
    float maxSpeed = 0.0f;
};
std::map<const ScriptActor *, FakeVehicle> gFakes;

FakeVehicle *Fake(ScriptActor *a)
{
    auto it = gFakes.find(a);
    return it == gFakes.end() ? nullptr : &it->second;
}
int32_t ReadCar(ScriptActor *a, DriveCar *out)
{
    FakeVehicle *f = Fake(a);
    if (f)
        *out = f->car;
    return f ? 1 : 0;
}
bzDynVehicle *Car(ScriptActor *a)
{
    FakeVehicle *f = Fake(a);
    return f ? &f->dyn : nullptr;
}
DriveState *State(ScriptActor *a)
{
    FakeVehicle *f = Fake(a);
    return f ? &f->state : nullptr;
}
int32_t Index(ScriptActor *a)
{
    FakeVehicle *f = Fake(a);
    return f ? f->index : 0;
}
float MaxSpeed(ScriptActor *a)
{
    FakeVehicle *f = Fake(a);
    return f ? f->maxSpeed : 0.0f;
}

const char *const kScript = R"(
[ACTION]
<NAME>
Cruise
<CONSTANT_SPEED>
20
<PATH>
Elm
[ACTION]
<NAME>
Brake
<HALT>
[ACTION]
<NAME>
ComeToAHalt
<HALT>
[ACTION]
<NAME>
Crash
<DIE>
0
2
[ACTOR]
<NAME>
the State Limo
<TYPE>
VEHICLE
<REACTION>
Cruise
NO_SHOTS_FIRED
[ACTION]
<NAME>
Tail
<CONSTANT_FOLLOW>
the State Limo
10
<PATH>
Elm
[ACTION]
<NAME>
Shadow
<CONSTANT_FOLLOW>
the State Limo
0
<PATH>
Elm
[ACTOR]
<NAME>
Escort
<TYPE>
VEHICLE
<REACTION>
Tail
NO_SHOTS_FIRED
[ACTOR]
<NAME>
Truck
<TYPE>
VEHICLE
[ACTOR]
<NAME>
Driver
<TYPE>
PERSON
<DRIVING>
Escort
0 0 0
0
)";

class VehicleDrivingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedComplexity_ = gGameSettings.reg.motorcadeComplexity;
        savedPercent_ = gGameSettings.runtime.reactionPercent;
        gGameSettings.reg.motorcadeComplexity = 3;
        gGameSettings.runtime.reactionPercent = 0; // no erratic vehicles
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Elm.TXT",
                       "[AINODE]\n<index>\n0\n<pos>\n0 0 0\n<value>\nstart\n"
                       "[AINODE]\n<index>\n1\n<pos>\n0 0 1000\n[AILINK]\n<nodes>\n0\n1\n");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT", kScript);
        script_ = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
        Scripting_StartScript(script_, nullptr, 0);
        gScriptDriveCalls = {ReadCar, Car, State, Index, MaxSpeed};
        limo_ = Scripting_FindActor("the State Limo");
        escort_ = Scripting_FindActor("Escort");
        truck_ = Scripting_FindActor("Truck");
        Place(limo_, 100.0f, 10.0f);
        Place(escort_, 90.0f, 10.0f);
    }
    void TearDown() override
    {
        gFakes.clear();
        gScriptDriveCalls = gScriptDriveCallsDefault;
        Scripting_FreeLevelScript(script_);
        gGameSettings.reg.motorcadeComplexity = savedComplexity_;
        gGameSettings.runtime.reactionPercent = savedPercent_;
    }
    // On the road along +z at z, moving at speed.
    static void Place(ScriptActor *a, float z, float speed)
    {
        FakeVehicle &f = gFakes[a];
        f.car.position = f.car.origin = {0.0f, 0.0f, z};
        f.car.forward = {0.0f, 0.0f, 1.0f};
        f.car.right = {1.0f, 0.0f, 0.0f};
        f.car.speed = speed;
        f.car.forwardSpeed = speed;
        f.car.wheelSpeed = speed;
        f.car.velocity = {0.0f, 0.0f, speed};
        f.car.steerLimit = 0.2f;
        f.car.grip = 2.0f;
        f.car.frontExtent = 2.0f;
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
    LevelScript *script_ = nullptr;
    ScriptActor *limo_ = nullptr, *escort_ = nullptr, *truck_ = nullptr;
    int32_t savedComplexity_ = 0;
    int32_t savedPercent_ = 0;
};

TEST_F(VehicleDrivingTest, FollowerSpeedThroughTheActors)
{
    ASSERT_TRUE(limo_ && escort_ && truck_);
    ASSERT_NE(escort_->currentAction, nullptr);
    ASSERT_NE(escort_->currentAction->path, nullptr);
    // The limousine drives at 20 mph; the escort's target is twice that.
    Scripting_DriveVehicle(limo_, 0.04f, 1.0f);
    EXPECT_NEAR(limo_->commandedSpeed, 8.9408f, 1e-4f);
    struct Case
    {
        float escortZ, maxSpeed, expected;
    } cases[] = {
        {90.0f, 0.0f, 10.0f},      // at its distance behind a leader at 10 m/s
        {90.75f, 0.0f, 5.0f},      // 0.75 m too close
        {85.0f, 0.0f, 10.198039f}, // 5 m too far
        {85.0f, 8.9408f, 8.9408f}, // "[MAX_SPEED]" 20 mph
        {60.0f, 0.0f, 11.135529f}, // 30 m too far: sqrt(0.8 x 30 + 100)
        {-250.0f, 0.0f, 17.8816f}, // far behind: the target
    };
    for (const Case &c : cases)
    {
        Place(escort_, c.escortZ, 10.0f);
        gFakes[escort_].maxSpeed = c.maxSpeed;
        Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
        EXPECT_NEAR(escort_->commandedSpeed, c.expected, 1e-3f) << c.escortZ;
        EXPECT_EQ(gFakes[escort_].dyn.handbrake, 0.0f) << c.escortZ;
    }
    // A stopped leader and too close: the handbrake.
    Place(limo_, 100.0f, 0.0f);
    Place(escort_, 91.0f, 0.0f);
    Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
    EXPECT_EQ(escort_->commandedSpeed, 0.0f);
    EXPECT_EQ(gFakes[escort_].dyn.handbrake, 1.0f);
    // The vehicle found its link on the path.
    EXPECT_EQ(escort_->pathNode, 0);
    EXPECT_EQ(escort_->nextPathNode, 1);
}

// Following at a distance of 0 asks for no speed, but the car still has its leader: behind a
// leader moving at 2.0 m/s or more it is steered back to its path with the handbrake on and no
// accelerator or brake; behind a slower leader it brakes to a halt running straight.
TEST_F(VehicleDrivingTest, FollowingAtDistanceZeroSteersAlongThePathWhileTheLeaderMoves)
{
    ScriptAction *shadow = nullptr;
    for (ScriptAction *a = script_->actions; a; a = a->next)
        if (std::string(a->name) == "Shadow")
            shadow = a;
    ASSERT_NE(shadow, nullptr);
    Scripting_TakeAction(escort_, shadow, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
    ASSERT_EQ(escort_->currentAction, shadow);
    const struct
    {
        float leaderSpeed;
        bool steered;
    } rows[] = {{10.0f, true}, {2.0f, true}, {1.9f, false}, {0.0f, false}};
    for (const auto &row : rows)
    {
        SCOPED_TRACE(row.leaderSpeed);
        Place(limo_, 100.0f, row.leaderSpeed);
        Place(escort_, 90.0f, 10.0f);
        gFakes[escort_].car.position.x = 0.6f; // off the path to the right
        gFakes[escort_].dyn = bzDynVehicle{};
        gFakes[escort_].state = DriveState{};
        escort_->pathNode = escort_->nextPathNode = -1;
        Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
        const bzDynVehicle &c = gFakes[escort_].dyn;
        EXPECT_EQ(escort_->commandedSpeed, 0.0f);
        EXPECT_EQ(c.throttle, 0.0f);
        if (row.steered)
        {
            EXPECT_EQ(c.brake, 0.0f);
            EXPECT_EQ(c.handbrake, 1.0f);
            EXPECT_LT(c.steerRight - c.steerLeft, -0.01f); // back to the left, to the path
        }
        else
        {
            EXPECT_EQ(c.brake, 1.0f);
            EXPECT_EQ(c.steerRight - c.steerLeft, 0.0f);
        }
    }
}

TEST_F(VehicleDrivingTest, HaltsAndObstacles)
{
    // "<HALT>" at 12 m/s: the brake.
    ScriptAction *brake = nullptr;
    for (ScriptAction *a = script_->actions; a; a = a->next)
        if (std::string(a->name) == "Brake")
            brake = a;
    ASSERT_NE(brake, nullptr);
    Scripting_TakeAction(limo_, brake, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
    Place(limo_, 100.0f, 12.0f);
    gFakes[limo_].dyn.steerRight = 0.6f; // left from the last steering
    gFakes[limo_].dyn.steerLeft = 0.5f;
    Scripting_DriveVehicle(limo_, 0.04f, 1.0f);
    EXPECT_EQ(gFakes[limo_].dyn.brake, 1.0f);
    EXPECT_EQ(gFakes[limo_].dyn.throttle, 0.0f);
    EXPECT_EQ(gFakes[limo_].dyn.steerRight, 0.0f); // it halts running straight
    EXPECT_EQ(gFakes[limo_].dyn.steerLeft, 0.0f);

    // A stopped truck 6 m ahead of the escort (which follows the limousine far ahead): the
    // escort waits, and after more than 0.3 s halts for good.
    Place(limo_, 300.0f, 10.0f);
    Place(escort_, 100.0f, 5.0f);
    Place(truck_, 106.0f, 0.0f);
    int steps = 0;
    while (!(escort_->flags & SCRIPT_ACTOR_HALTED) && steps < 20)
    {
        Scripting_DriveVehicle(escort_, 0.04f, 1.0f + 0.04f * static_cast<float>(steps));
        ++steps;
    }
    EXPECT_EQ(steps, 8); // 0.32 s > 0.3 s
    ASSERT_NE(escort_->currentAction, nullptr);
    EXPECT_STREQ(escort_->currentAction->name, "ComeToAHalt");
    EXPECT_EQ(gFakes[escort_].dyn.handbrake, 1.0f);
    // Halted for good: it brakes whatever it is asked.
    Place(truck_, 500.0f, 0.0f);
    Scripting_DriveVehicle(escort_, 0.04f, 2.0f);
    EXPECT_EQ(gFakes[escort_].dyn.handbrake, 1.0f);

    // The limousine takes the halt but is not halted for good; an erratic vehicle ignores it.
    Place(limo_, 100.0f, 5.0f);
    Place(truck_, 106.0f, 0.0f);
    Scripting_StartScript(script_, nullptr, 1);
    for (int i = 0; i < 10; ++i)
        Scripting_DriveVehicle(limo_, 0.04f, 1.0f);
    EXPECT_STREQ(limo_->currentAction->name, "ComeToAHalt");
    EXPECT_FALSE(limo_->flags & SCRIPT_ACTOR_HALTED);
    Scripting_StartScript(script_, nullptr, 1);
    limo_->flags |= SCRIPT_ACTOR_ERRATIC;
    for (int i = 0; i < 10; ++i)
        Scripting_DriveVehicle(limo_, 0.04f, 1.0f);
    EXPECT_STREQ(limo_->currentAction->name, "Cruise");
    EXPECT_EQ(limo_->stuckTimer, 0.0f);
}

TEST_F(VehicleDrivingTest, DeathThroes)
{
    ScriptAction *crash = nullptr;
    for (ScriptAction *a = script_->actions; a; a = a->next)
        if (std::string(a->name) == "Crash")
            crash = a;
    ASSERT_NE(crash, nullptr);
    Scripting_TakeAction(limo_, crash, 0.0f, 0.0f, nullptr, 0, 1, 10.0f);
    ASSERT_TRUE(limo_->flags & SCRIPT_ACTOR_DEAD);
    limo_->flags |= SCRIPT_ACTOR_DEATH_THROWS;
    gFakes[limo_].index = 3; // bit 1: a pull, bit 0: on the first input
    Scripting_DriveVehicle(limo_, 0.04f, 11.0f);
    EXPECT_EQ(gFakes[limo_].dyn.throttle, 1.0f);
    EXPECT_EQ(gFakes[limo_].dyn.steerRight, 0.5f);
    EXPECT_EQ(gFakes[limo_].dyn.brake, 0.0f);
    // After the action's 2 s it coasts.
    Scripting_DriveVehicle(limo_, 0.04f, 12.0f);
    EXPECT_EQ(gFakes[limo_].dyn.throttle, 0.0f);
    EXPECT_EQ(gFakes[limo_].dyn.handbrake, 0.0f);
    // Fallen off the world: it brakes.
    gFakes[limo_].car.position.y = -50.0f;
    Scripting_DriveVehicle(limo_, 0.04f, 11.0f);
    EXPECT_EQ(gFakes[limo_].dyn.brake, 1.0f);
}

// A bike steers back to its path 1.1 times harder than a car placed as it is, and holds its
// accelerator to 0.1 while its wheels spin away at high revolutions.
TEST_F(VehicleDrivingTest, ABikeSteersHarderAndHoldsItsSpinningWheel)
{
    Place(limo_, 300.0f, 10.0f); // far ahead: the escort catches up at full accelerator
    Place(escort_, 90.0f, 8.0f);
    gFakes[escort_].car.position.x = 0.6f; // off the path to the right
    gFakes[escort_].car.wheelSpeed = 12.0f;
    gFakes[escort_].car.engine = 4000.0f;
    const DriveState start = gFakes[escort_].state;
    Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
    const bzDynVehicle car = gFakes[escort_].dyn;
    const float carSteering = car.steerRight - car.steerLeft;
    ASSERT_GT(std::fabs(carSteering), 0.01f);
    ASSERT_LT(std::fabs(carSteering), 0.9f);
    ASSERT_GT(car.throttle, 0.1f);
    escort_->subType = SCRIPT_SUB_BIKE;
    gFakes[escort_].state = start;
    Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
    const bzDynVehicle &bike = gFakes[escort_].dyn;
    EXPECT_NEAR(bike.steerRight - bike.steerLeft, 1.1f * carSteering, 1e-5f);
    EXPECT_FLOAT_EQ(bike.throttle, 0.1f);
}

// The developer's vehicle, chosen by its running number through "DriveVehicle", follows pad
// 0's left stick whatever its script asks (even halted for good) and names itself on debug
// line 1; the others go on with their script; -1 drives none.
TEST_F(VehicleDrivingTest, TheDevelopersVehicleFollowsPadZero)
{
    ResetConsole();
    Scripting_RegisterDevDrive();
    EXPECT_EQ(gScriptDevDrive.vehicle, -1);
    gFakes[limo_].index = 4;
    gFakes[escort_].index = 5;
    std::snprintf(escort_->objectName, sizeof escort_->objectName, "ESCORT");
    bz_Console_ExecLine("DEBUG");
    bz_Console_ExecLine("DriveVehicle 5");
    ASSERT_EQ(gScriptDevDrive.vehicle, 5);
    PadState &pad = bzgPads[0];
    const PadState saved = pad;
    pad.value[BZ_BUTTON_LEFT_STICK_Y] = 0.6f;  // pushed up: the accelerator
    pad.value[BZ_BUTTON_LEFT_STICK_X] = -0.5f; // and across: the steering
    escort_->flags |= SCRIPT_ACTOR_HALTED;
    bz_ClearDebugMessage(1);
    Scripting_DriveVehicle(escort_, 0.04f, 1.0f);
    const bzDynVehicle &driven = gFakes[escort_].dyn;
    EXPECT_FLOAT_EQ(driven.throttle, 0.6f);
    EXPECT_EQ(driven.brake, 0.0f);
    EXPECT_EQ(driven.handbrake, 0.0f);
    EXPECT_FLOAT_EQ(driven.steerLeft - driven.steerRight, 0.5f);
    EXPECT_STREQ(bz_GetDebugMessage(1), "Driving 5 ESCORT");
    // Pulled back: the brake.
    pad.value[BZ_BUTTON_LEFT_STICK_Y] = -0.8f;
    Scripting_DriveVehicle(escort_, 0.04f, 1.04f);
    EXPECT_FLOAT_EQ(driven.brake, 0.8f);
    EXPECT_EQ(driven.throttle, 0.0f);
    // The limousine drives its own script meanwhile.
    Scripting_DriveVehicle(limo_, 0.04f, 1.0f);
    EXPECT_NEAR(limo_->commandedSpeed, 8.9408f, 1e-4f);
    // None: the escort is halted for good again, whatever the stick asks.
    bz_Console_ExecLine("DriveVehicle -1");
    EXPECT_EQ(gScriptDevDrive.vehicle, -1);
    pad.value[BZ_BUTTON_LEFT_STICK_Y] = 0.6f;
    Scripting_DriveVehicle(escort_, 0.04f, 1.08f);
    EXPECT_EQ(driven.throttle, 0.0f);
    EXPECT_GT(driven.brake + driven.handbrake, 0.0f);
    pad = saved;
    bz_ClearDebugMessage(1);
    ResetConsole();
}
} // namespace
