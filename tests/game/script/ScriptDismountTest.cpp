// Getting off a halted vehicle, on a small world of wall boxes with a person seated at the
// origin facing +z (its left is -x): the person box and the escape line against the walls; the
// dismount's due conditions (none while a replay plays back); both sides blocked, which alerts
// the person and tells its vehicle; and the escape ring: the random start, used, missing,
// blocked-side and blocked-line positions skipped, the first drawn position for a draw, a later
// one for a run that marks it used, and a ring that comes round for a draw on the last side
// tested.
#include "core/Random.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptDismount.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "CubeModel.h"
#include "PlayingReplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
struct Getting
{
    std::string how; // "draw" or "run"
    int32_t side;    // non-zero: left
    bzV3 target;
};
std::vector<Getting> gGot;
bzLump *gSeat = nullptr;
int32_t gAsleep = 1, gLeft = 0, gPhysics = 0;

class ScriptDismountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        savedWorld_ = gLevel.world;
        savedComplexity_ = gGameSettings.reg.motorcadeComplexity;
        gGameSettings.reg.motorcadeComplexity = 3;
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
        gLevel.world = world_;
        gSeat = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Seat");
        gSeat->matrix.row[3] = {{{0.0f, 0.5f, 0.0f}}};
        gGot.clear();
        gAsleep = 1;
        gLeft = gPhysics = 0;
        gScriptPersonCalls = gScriptPersonCallsDefault;
        gScriptPersonCalls.lump = [](ScriptActor *) { return gSeat; };
        gScriptPersonCalls.leftVehicle = [](ScriptActor *) { return gLeft; };
        gScriptPersonCalls.underPhysics = [](ScriptActor *) { return gPhysics; };
        gScriptPersonCalls.dismountAndDraw = [](ScriptActor *, int32_t side)
        {
            gGot.push_back({"draw", side, {}});
            gLeft = 1;
            return 1;
        };
        gScriptPersonCalls.dismountAndRun = [](ScriptActor *, int32_t side, const bzV3 *at)
        {
            gGot.push_back({"run", side, *at});
            gLeft = 1;
            return 1;
        };
        savedVehicles_ = gScriptVehicleCalls;
        gScriptVehicleCalls.setup = [](ScriptActor *, int32_t) {};
        gScriptVehicleCalls.drive = [](ScriptActor *, float, float) {};
        gScriptVehicleCalls.asleep = [](ScriptActor *) { return gAsleep; };
    }
    void TearDown() override
    {
        gScriptActors = ScriptActors{};
        Scripting_FreeLevelScript(script_);
        gScriptPersonCalls = gScriptPersonCallsDefault;
        gScriptVehicleCalls = savedVehicles_;
        bz_Lump_DestroyTree(gSeat);
        gSeat = nullptr;
        bz_Lump_DestroyTree(world_);
        gLevel.world = savedWorld_;
        gGameSettings.reg.motorcadeComplexity = savedComplexity_;
    }
    // A wall box of the world, corners lo..hi.
    void Wall(bzV3 lo, bzV3 hi)
    {
        bzModel *model = MakeBoxModel("wall", nullptr, lo, hi);
        bzLump *lump = bz_Lump_CreateModel(model);
        bz_ReleaseModel(model);
        ASSERT_NE(lump, nullptr);
        bz_Lump_Attach(world_, lump);
    }
    // The script: the rider P on the bike V, the named positions given, and the actions the
    // dismount uses; V reacts to "DRIVER_DEATH_THROWS" after 2 s with "Warned".
    void Start(const std::string &positions)
    {
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT",
                       positions + "[ACTION]\n<NAME>\nGetOff\n<DismountAndRun>\n"
                                   "[ACTION]\n<NAME>\nHalt\n<HALT>\n"
                                   "[ACTION]\n<NAME>\nPersonAlerted\n<ALERTED>\n0\n0\n"
                                   "[ACTION]\n<NAME>\nWave\n"
                                   "[ACTION]\n<NAME>\nWarned\n"
                                   "[ACTION]\n<NAME>\nLater\n"
                                   "[ACTOR]\n<NAME>\nV\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nBIKE\n"
                                   "<DELAYED_REACTION>\n2\nWarned\nDRIVER_DEATH_THROWS\n"
                                   "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n<DRIVING>\nV\n0 0 0\n0\n");
        Scripting_FreeLevelScript(script_);
        script_ = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
        Scripting_StartScript(script_, nullptr, 0);
        person_ = Scripting_FindActor("P");
        vehicle_ = Scripting_FindActor("V");
        ASSERT_TRUE(person_ && vehicle_);
    }
    // The vehicle halted, the person dismounting from time 0 (due by 3 s at the latest).
    void Halt()
    {
        Scripting_TakeAction(vehicle_, Scripting_FindAction("Halt"), 0, 0, nullptr, 0, 1, 0.0f);
        Scripting_TakeAction(person_, Scripting_FindAction("GetOff"), 0, 0, nullptr, 0, 1, 0.0f);
        gGot.clear();
    }
    // The dismount with the escape ring starting at the index.
    int32_t DismountFrom(int32_t start)
    {
        uint32_t state = 1;
        for (;; ++state)
        {
            bz_RandomSetState(state);
            if (bz_RandomInt(0, SCRIPT_ESCAPE_COUNT - 1) == start)
                break;
        }
        bz_RandomSetState(state);
        return Scripting_Dismount(person_, 1.0f);
    }
    static std::string Current(const ScriptActor *a)
    {
        return a && a->currentAction ? a->currentAction->name : "";
    }
    static std::string Position(const char *name, bzV3 at)
    {
        return std::string("[POSITION]\n") + name + "\n" + std::to_string(at.x) + ", " +
               std::to_string(at.y) + ", " + std::to_string(at.z) + "\n";
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
    LevelScript *script_ = nullptr;
    bzLump *world_ = nullptr;
    bzLump *savedWorld_ = nullptr;
    ScriptVehicleCalls savedVehicles_{};
    int32_t savedComplexity_ = 0;
    ScriptActor *person_ = nullptr;
    ScriptActor *vehicle_ = nullptr;
};

TEST_F(ScriptDismountTest, ThePersonBoxAndTheEscapeLineMeetTheWorldsWalls)
{
    // A wall 3 m high across x 1.0 .. 1.2, z -5 .. 5.
    Wall({1.0f, 0.0f, -5.0f}, {1.2f, 3.0f, 5.0f});
    struct Case
    {
        bzV3 at;
        float turn; // about y, degrees
        int32_t clear;
    } cases[] = {
        {{0.0f, 0.0f, 0.0f}, 0.0f, 1},  // the box reaches x 0.75
        {{0.3f, 0.0f, 0.0f}, 0.0f, 0},  // x 1.05: into the wall
        {{1.9f, 0.0f, 0.0f}, 0.0f, 0},  // x 1.15 .. 2.65 reaches the far face at 1.2
        {{2.0f, 0.0f, 0.0f}, 0.0f, 1},  // x 1.25 .. 2.75: clear of it
        {{2.0f, 0.0f, 0.0f}, 90.0f, 0}, // turned: its z along x, x 0.75 .. 2.25
        {{2.5f, 0.0f, 0.0f}, 90.0f, 1}, // turned: x 1.25 .. 2.75
        {{0.5f, 2.9f, 0.0f}, 0.0f, 1},  // its floor 0.2 m up: 3.1, over the wall's top
        {{0.5f, 2.7f, 0.0f}, 0.0f, 0},  // 2.9 .. 4.7 reaches the top
        {{0.5f, 0.0f, 6.3f}, 0.0f, 1},  // z 5.05 .. 6.55, past the wall's end at 5
        {{0.5f, 0.0f, 6.2f}, 0.0f, 0},  // z 4.95: just round its end
    };
    for (const Case &c : cases)
    {
        bzM34 m = *bz_M34_Identity();
        const float r = c.turn * 3.14159265f / 180.0f;
        m.row[0] = {{{std::cos(r), 0.0f, -std::sin(r)}}};
        m.row[2] = {{{std::sin(r), 0.0f, std::cos(r)}}};
        m.row[3] = c.at;
        EXPECT_EQ(Scripting_BoxIsClear(&m), c.clear)
            << "at (" << c.at.x << ", " << c.at.y << ", " << c.at.z << ") turned " << c.turn;
    }
    // The line: through the wall, stopping short of it, over it, round its end.
    const struct
    {
        bzV3 from, to;
        int32_t clear;
    } lines[] = {
        {{0.0f, 1.0f, 0.0f}, {5.0f, 1.0f, 0.0f}, 0}, {{0.0f, 1.0f, 0.0f}, {0.9f, 1.0f, 0.0f}, 1},
        {{5.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0}, // from the far side
        {{0.0f, 3.5f, 0.0f}, {5.0f, 3.5f, 0.0f}, 1}, {{0.0f, 1.0f, 5.1f}, {5.0f, 1.0f, 5.1f}, 1},
        {{0.0f, 1.0f, 4.9f}, {5.0f, 1.0f, 4.9f}, 0},
    };
    for (const auto &l : lines)
        EXPECT_EQ(Scripting_LineIsClear(&l.from, &l.to), l.clear)
            << "to (" << l.to.x << ", " << l.to.y << ", " << l.to.z << ")";
}

TEST_F(ScriptDismountTest, BothSidesBlockedAlertThePersonAndTellItsVehicle)
{
    // Walls 1.5 m either side of the seat.
    Wall({-1.6f, 0.0f, -3.0f}, {-1.4f, 3.0f, 3.0f});
    Wall({1.4f, 0.0f, -3.0f}, {1.6f, 3.0f, 3.0f});
    Start(Position("KELB_DOORWAY", {-10.0f, 0.0f, 0.0f}));
    Halt();
    // The vehicle waits to take "Later".
    Scripting_TakeAction(vehicle_, Scripting_FindAction("Later"), 5.0f, 0, nullptr, 0, 0, 0.0f);
    ASSERT_EQ(vehicle_->pendingAction, Scripting_FindAction("Later"));
    EXPECT_EQ(Scripting_Dismount(person_, 3.0f), 0);
    EXPECT_EQ(gScriptDismount.sideFree[0], 0);
    EXPECT_EQ(gScriptDismount.sideFree[1], 0);

    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    EXPECT_TRUE(gGot.empty()) << "nobody got off";
    EXPECT_EQ(Current(person_), "PersonAlerted");
    // Trigger 24 made "Warned" pending on the vehicle in place of "Later", and the pending action
    // was taken at once, not 2 s later.
    EXPECT_EQ(Current(vehicle_), "Warned");
    EXPECT_EQ(vehicle_->pendingAction, nullptr);
    // Alerted, the person tries no more.
    Scripting_UpdateActors(script_, 0.04f, 4.0f);
    EXPECT_EQ(Current(person_), "PersonAlerted");
}

TEST_F(ScriptDismountTest, TheDismountWaitsForTheHaltTheRestTheTimeAndNoReplay)
{
    Start(Position("KELB_DOORWAY", {-10.0f, 0.0f, 0.0f}));
    Halt();
    const float due = person_->dismountTime;
    ASSERT_GE(due, 0.0f);
    ASSERT_LE(due, 3.0f);
    // Each line keeps one condition from the dismount.
    Scripting_UpdateActors(script_, 0.04f, due - 0.01f);
    gAsleep = 0;
    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    gAsleep = 1;
    gPhysics = 1;
    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    gPhysics = 0;
    {
        const PlayingReplay replay(40);
        Scripting_UpdateActors(script_, 0.04f, 3.0f);
        Scripting_StepActor(script_, 0.04f, 3.0f);
    }
    vehicle_->currentAction = nullptr;
    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    EXPECT_TRUE(gGot.empty());
    EXPECT_EQ(Current(person_), "GetOff");
    // Until it has got off, only dying and injury reach a dismounting person.
    Scripting_TakeAction(person_, Scripting_FindAction("Wave"), 0, 0, nullptr, 0, 0, 3.0f);
    EXPECT_EQ(Current(person_), "GetOff");

    // Halted, at rest, on time: it gets off, once.
    Scripting_TakeAction(vehicle_, Scripting_FindAction("Halt"), 0, 0, nullptr, 0, 1, 3.0f);
    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    ASSERT_EQ(gGot.size(), 1u);
    Scripting_UpdateActors(script_, 0.04f, 3.1f);
    EXPECT_EQ(gGot.size(), 1u);
    // Off its vehicle it takes other actions again.
    Scripting_TakeAction(person_, Scripting_FindAction("Wave"), 0, 0, nullptr, 0, 0, 3.2f);
    EXPECT_EQ(Current(person_), "Wave");
}

TEST_F(ScriptDismountTest, TheEscapeRingDrawsRunsAndSkipsUsedMissingAndBlockedPositions)
{
    // The right side blocked; a wall in the line to CAR_PARK.
    Wall({1.4f, 0.0f, -3.0f}, {1.6f, 3.0f, 3.0f});
    Wall({-6.0f, 0.0f, 3.5f}, {-5.8f, 3.0f, 10.0f});
    const bzV3 rear = {-10.0f, 0.0f, -8.0f}, far = {-10.0f, 0.0f, 4.0f},
               doorway = {-10.0f, 0.0f, 0.0f};
    // 0 left clear, 1 right, 2 left behind the wall, 3 left clear, 4 missing, 5 left clear,
    // 6 and 7 right.
    Start(Position("KELB_DOORWAY", doorway) + Position("KELB_DOORWAY2", {10.0f, 0.0f, 0.0f}) +
          Position("CAR_PARK", {-10.0f, 0.0f, 8.0f}) + Position("REAR_OF_KELB", rear) +
          Position("PERGOLA_FAR", far) + Position("PERGOLA_NEAR2", {10.0f, 0.0f, 5.0f}) +
          Position("PERGOLA_FAR2", {10.0f, 0.0f, -5.0f}));
    const auto expectGot = [&](const char *how, int32_t side, const bzV3 *at)
    {
        ASSERT_EQ(gGot.size(), 1u);
        EXPECT_EQ(gGot[0].how, how);
        EXPECT_EQ(gGot[0].side, side);
        if (at)
        {
            EXPECT_FLOAT_EQ(gGot[0].target.x, at->x);
            EXPECT_FLOAT_EQ(gGot[0].target.z, at->z);
        }
        gGot.clear();
    };
    const auto used = [&]()
    {
        std::string s;
        for (int32_t u : gScriptDismount.used)
            s += u ? '1' : '0';
        return s;
    };

    // The first drawn position is good: out on its side (left) to draw; nothing marked.
    ASSERT_EQ(DismountFrom(0), 1);
    EXPECT_EQ(gScriptDismount.sideFree[0], 1);
    EXPECT_EQ(gScriptDismount.sideFree[1], 0);
    expectGot("draw", 1, nullptr);
    EXPECT_EQ(used(), "00000000");
    // From 1: the right side is blocked, CAR_PARK's line too; REAR_OF_KELB is run to.
    ASSERT_EQ(DismountFrom(1), 1);
    expectGot("run", 1, &rear);
    EXPECT_EQ(used(), "00010000");
    // From 3: REAR_OF_KELB is used, PERGOLA_NEAR missing; PERGOLA_FAR.
    ASSERT_EQ(DismountFrom(3), 1);
    expectGot("run", 1, &far);
    EXPECT_EQ(used(), "00010100");
    // From 6: round past the end to KELB_DOORWAY, a later one, so run to it.
    ASSERT_EQ(DismountFrom(6), 1);
    expectGot("run", 1, &doorway);
    EXPECT_EQ(used(), "10010100");
    // Nothing left: the ring comes round, out on the left (the last side tested free) to draw.
    ASSERT_EQ(DismountFrom(2), 1);
    expectGot("draw", 1, nullptr);
    EXPECT_EQ(used(), "10010100");
    // A new start of the script clears the marks.
    Scripting_StartScript(script_, nullptr, 1);
    EXPECT_EQ(used(), "00000000");
}

TEST_F(ScriptDismountTest, ARingWithEveryLineBlockedDrawsOnTheLastSideTested)
{
    // Both sides free; a wall in the line to each position.
    Wall({-6.0f, 0.0f, 3.5f}, {-5.8f, 3.0f, 10.0f});
    Wall({5.8f, 0.0f, 3.5f}, {6.0f, 3.0f, 10.0f});
    Start(Position("KELB_DOORWAY", {-10.0f, 0.0f, 8.0f}) +
          Position("CAR_PARK", {10.0f, 0.0f, 8.0f}));
    // From 0: KELB_DOORWAY (left), then CAR_PARK (right) last: out on the right.
    ASSERT_EQ(DismountFrom(0), 1);
    ASSERT_EQ(gGot.size(), 1u);
    EXPECT_EQ(gGot[0].how, "draw");
    EXPECT_EQ(gGot[0].side, 0);
    gGot.clear();
    // From 1: CAR_PARK, then round to KELB_DOORWAY last: out on the left.
    ASSERT_EQ(DismountFrom(1), 1);
    ASSERT_EQ(gGot.size(), 1u);
    EXPECT_EQ(gGot[0].how, "draw");
    EXPECT_EQ(gGot[0].side, 1);
}
} // namespace
