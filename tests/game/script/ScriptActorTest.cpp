// The running script on scripts written into a temporary DATA: the reaction match (own before
// default, type and sub-type filters, chaos levels against the chaos class), the taking of
// actions (delays, the percentage chance, the run-for-the-car exception, the dismount, vehicles
// without a living driver, the end of the game), the death and injury cascades, the impact
// triggers, render levels, planes and boxes, chained reactions that never settle, and the
// flags recorded in the action replay and played back.
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Random.h"
#include "game/world/PhysicsHooks.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/view/GameSound.h"
#include "game/common/Settings.h"
#include "models/Material.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include "ScriptActorFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
using ScriptActorTest = ScriptActorFixture;

std::string Actions(std::initializer_list<const char *> plain)
{
    std::string s;
    for (const char *name : plain)
        s += std::string("[ACTION]\n<NAME>\n") + name + "\n";
    return s;
}

TEST_F(ScriptActorTest, ReactionsMatchOwnBeforeDefaultByFilterAndChaos)
{
    Start(Actions({"Wave", "Duck", "Hide", "Cheer"}) +
          "[ACTOR]\n<NAME>\nA\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n<REACTION>\nWave\nSHOT\n"
          "[ACTOR]\n<NAME>\nB\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n"
          "[ACTOR]\n<NAME>\nC\n<TYPE>\nPERSON\n<SUB_TYPE>\nCOP\n"
          "[ACTOR]\n<NAME>\nV\n<TYPE>\nVEHICLE\n<SUB_TYPE>\nCAR\n"
          "[DEFAULT_REACTION]\nDuck\nSHOT\n<TYPE_FILTER>\nPERSON\n"
          "[DEFAULT_REACTION]\nHide\nFIRST_SHOT\n<CHAOS_LEVEL>\n1\n"
          "[DEFAULT_REACTION]\nCheer\nSECOND_SHOT\n<SUB_TYPE_FILTER>\nCOP\n");
    ScriptActor *a = Scripting_FindActor("A");
    ScriptActor *b = Scripting_FindActor("B");
    ScriptActor *c = Scripting_FindActor("C");
    ScriptActor *v = Scripting_FindActor("V");
    ASSERT_TRUE(a && b && c && v);
    struct Case
    {
        ScriptActor *actor;
        int32_t trigger;
        int32_t percent;
        const char *expected; // null: no reaction
    } cases[] = {
        {a, SCRIPT_TRIGGER_SHOT, 0, "Wave"},         // its own first
        {b, SCRIPT_TRIGGER_SHOT, 0, "Duck"},         // the default for persons
        {v, SCRIPT_TRIGGER_SHOT, 0, nullptr},        // not a person
        {b, SCRIPT_TRIGGER_FIRST_SHOT, 0, "Hide"},   // chaos class 0
        {b, SCRIPT_TRIGGER_FIRST_SHOT, 50, "Hide"},  // class 1: not above level 1
        {b, SCRIPT_TRIGGER_FIRST_SHOT, 95, nullptr}, // class 2: above it
        {b, 3, 0, nullptr},                          // not a cop
        {c, 3, 0, "Cheer"},
        {c, SCRIPT_TRIGGER_KILLED, 0, nullptr},
    };
    for (const Case &k : cases)
    {
        gGameSettings.runtime.reactionPercent = k.percent;
        ScriptAction *action = nullptr;
        float delay = -1.0f;
        const int32_t found =
            Scripting_FindReaction(k.actor, k.trigger, 0.0f, nullptr, &action, &delay, 0.0f);
        EXPECT_EQ(found, k.expected ? 1 : 0) << k.actor->name << " " << k.trigger;
        if (k.expected && action)
        {
            EXPECT_STREQ(action->name, k.expected) << k.actor->name << " " << k.trigger;
        }
    }
    // Posting takes the action.
    gGameSettings.runtime.reactionPercent = 0;
    EXPECT_EQ(Scripting_PostActorEvent(b, SCRIPT_TRIGGER_SHOT, 0.0f, 1.0f, nullptr), 1);
    EXPECT_EQ(Current(b), "Duck");
    EXPECT_EQ(Scripting_PostActorEvent(v, SCRIPT_TRIGGER_SHOT, 0.0f, 1.0f, nullptr), 0);
}

TEST_F(ScriptActorTest, TakingActions)
{
    Start(Actions({"Wave", "Duck", "Lucky"}) +
          "[ACTION]\n<NAME>\nDrive\n<CONSTANT_SPEED>\n20\n"
          "[ACTION]\n<NAME>\nHalt\n<HALT>\n"
          "[ACTION]\n<NAME>\nHurt\n<INJURED>\n"
          "[ACTION]\n<NAME>\nRun\n<DismountAndRun>\n"
          "[ACTION]\n<NAME>\nMarlos\n<MARLOS_RUN>\n"
          "[ACTION]\n<NAME>\nMarlos2\n<MARLOS_RUN>\n"
          "[ACTION]\n<NAME>\nStop\n<END_GAME>\n2\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n"
          "<DELAYED_REACTION>\n2\nWave\nSHOT\n<DELAYED_REACTION>\n1\nDuck\nCASUALTY\n"
          "[ACTOR]\n<NAME>\nCar\n<TYPE>\nVEHICLE\n"
          "[ACTOR]\n<NAME>\nLimo\n<TYPE>\nVEHICLE\n"
          "[ACTOR]\n<NAME>\nDriver\n<TYPE>\nPERSON\n<DRIVING>\nLimo\n0 0 0\n0\n");
    ScriptActor *p = Scripting_FindActor("P");
    ASSERT_NE(p, nullptr);

    // A delayed reaction keeps its first time; a different one replaces it.
    Scripting_PostActorEvent(p, SCRIPT_TRIGGER_SHOT, 0.0f, 10.0f, nullptr);
    Scripting_PostActorEvent(p, SCRIPT_TRIGGER_SHOT, 0.0f, 11.0f, nullptr);
    ASSERT_EQ(p->pendingAction, Action("Wave"));
    EXPECT_FLOAT_EQ(p->pendingTime, 12.0f);
    Scripting_UpdateActors(script_, 0.04f, 11.9f);
    EXPECT_EQ(Current(p), "");
    Scripting_UpdateActors(script_, 0.04f, 12.0f);
    EXPECT_EQ(Current(p), "Wave");
    EXPECT_EQ(p->pendingAction, nullptr);
    Scripting_PostActorEvent(p, SCRIPT_TRIGGER_SHOT, 0.0f, 20.0f, nullptr);
    Scripting_PostActorEvent(p, SCRIPT_TRIGGER_CASUALTY, 0.0f, 20.5f, nullptr);
    EXPECT_EQ(p->pendingAction, Action("Duck"));
    EXPECT_FLOAT_EQ(p->pendingTime, 21.5f);

    // An immediate action drops the pending one, except a pending run for the car.
    Scripting_TakeAction(p, Action("Lucky"), 0.0f, 0.0f, nullptr, 0, 0, 22.0f);
    EXPECT_EQ(p->pendingAction, nullptr);
    Scripting_TakeAction(p, Action("Marlos"), 1.0f, 0.0f, nullptr, 0, 0, 22.0f);
    Scripting_TakeAction(p, Action("Wave"), 0.0f, 0.0f, nullptr, 0, 0, 22.0f);
    EXPECT_EQ(p->pendingAction, Action("Marlos"));
    Scripting_TakeAction(p, Action("Marlos2"), 0.0f, 0.0f, nullptr, 0, 0, 22.0f);
    EXPECT_EQ(p->pendingAction, nullptr);
    EXPECT_EQ(gReacted, (std::vector<std::string>{"Marlos2"}));

    // Dismounting lets only dying and injury through, unless forced.
    Scripting_TakeAction(p, Action("Run"), 0.0f, 0.0f, nullptr, 0, 0, 30.0f);
    EXPECT_GE(p->dismountTime, 30.0f);
    EXPECT_LE(p->dismountTime, 33.0f);
    Scripting_TakeAction(p, Action("Wave"), 0.0f, 0.0f, nullptr, 0, 0, 30.0f);
    EXPECT_EQ(Current(p), "Run");
    Scripting_TakeAction(p, Action("Halt"), 0.0f, 0.0f, nullptr, 0, 0, 30.0f);
    EXPECT_EQ(Current(p), "Run");
    Scripting_TakeAction(p, Action("Hurt"), 0.0f, 0.0f, nullptr, 0, 0, 30.0f);
    EXPECT_EQ(Current(p), "Hurt");
    EXPECT_TRUE(p->flags & SCRIPT_ACTOR_INJURED);
    Scripting_TakeAction(p, Action("Run"), 0.0f, 0.0f, nullptr, 0, 0, 31.0f);
    Scripting_TakeAction(p, Action("Wave"), 0.0f, 0.0f, nullptr, 0, 1, 31.0f);
    EXPECT_EQ(Current(p), "Wave");

    // A vehicle without a living driver refuses to drive but halts.
    ScriptActor *car = Scripting_FindActor("Car");
    ScriptActor *limo = Scripting_FindActor("Limo");
    ScriptActor *driver = Scripting_FindActor("Driver");
    ASSERT_TRUE(car && limo && driver);
    Scripting_TakeAction(car, Action("Drive"), 0.0f, 0.0f, nullptr, 0, 0, 40.0f);
    EXPECT_EQ(Current(car), "");
    Scripting_TakeAction(car, Action("Halt"), 0.0f, 0.0f, nullptr, 0, 0, 40.0f);
    EXPECT_EQ(Current(car), "Halt");
    Scripting_TakeAction(limo, Action("Drive"), 0.0f, 0.0f, nullptr, 0, 0, 40.0f);
    EXPECT_EQ(Current(limo), "Drive");
    Scripting_TakeAction(limo, Action("Halt"), 0.0f, 0.0f, nullptr, 0, 0, 40.0f);
    driver->flags |= SCRIPT_ACTOR_INJURED;
    Scripting_TakeAction(limo, Action("Drive"), 0.0f, 0.0f, nullptr, 0, 0, 41.0f);
    EXPECT_EQ(Current(limo), "Halt");
    Scripting_TakeAction(limo, Action("Drive"), 0.0f, 0.0f, nullptr, 0, 1, 41.0f);
    EXPECT_EQ(Current(limo), "Drive");

    // The end of the game never becomes current; it notes a disturbance after its value.
    Scripting_TakeAction(limo, Action("Stop"), 0.0f, 0.0f, nullptr, 0, 0, 50.0f);
    EXPECT_EQ(Current(limo), "Drive");
    EXPECT_EQ(ShellSetUp_PendingDisturbanceMask() & 1u, 1u);
    EXPECT_FLOAT_EQ(ShellSetUp_PendingDisturbanceTime(), 52.0f);
}

TEST_F(ScriptActorTest, PercentageChanceWithARandomStart)
{
    Start("[ACTION]\n<NAME>\nLucky\n<PERCENTAGE_CHANCE>\n25\n[ACTION]\n<NAME>\nIdle\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n");
    ScriptActor *p = Scripting_FindActor("P");
    bz_RandomSeed(12345);
    int taken = 0;
    for (int i = 0; i < 1000; ++i)
    {
        Scripting_TakeAction(p, Action("Idle"), 0.0f, 0.0f, nullptr, 0, 0, 0.0f);
        Scripting_TakeAction(p, Action("Lucky"), 0.0f, 0.0f, nullptr, 0, 0, 0.0f);
        taken += Current(p) == "Lucky";
    }
    EXPECT_GT(taken, 190);
    EXPECT_LT(taken, 310);
}

TEST_F(ScriptActorTest, DeathAndInjuryCascades)
{
    Start(Actions({"Duck", "Hide", "Shaken", "Worry", "Brake", "Wince"}) +
          "[ACTION]\n<NAME>\nFall\n<DIE>\n0\n0\n"
          "[ACTOR]\n<NAME>\nLimo\n<TYPE>\nVEHICLE\n<REACTION>\nBrake\nDRIVER_DEAD_OR_INJURED\n"
          "[ACTOR]\n<NAME>\nDriver\n<TYPE>\nPERSON\n<DRIVING>\nLimo\n0 0 0\n0\n"
          "<REACTION>\nFall\nFATAL_SHOT\n"
          "[ACTOR]\n<NAME>\nAide\n<TYPE>\nPERSON\n<REACTION>\nWince\nSHOT\n"
          "<REACTION>\nShaken\nINJURED\n"
          "[ACTOR]\n<NAME>\nWatcher\n<TYPE>\nPERSON\n"
          "<REACTION>\nDuck\nSOMEBODY_ELSE_KILLED\nDriver\n0\n"
          "<REACTION>\nWorry\nSOMEBODY_ELSE_INJURED\nAide\n0\n"
          "[ACTOR]\n<NAME>\nCrowd\n<TYPE>\nPERSON\n<REACTION>\nHide\nCASUALTY\n");
    ScriptActor *limo = Scripting_FindActor("Limo");
    ScriptActor *driver = Scripting_FindActor("Driver");
    ScriptActor *watcher = Scripting_FindActor("Watcher");
    ScriptActor *crowd = Scripting_FindActor("Crowd");
    ScriptActor *aide = Scripting_FindActor("Aide");

    // A non-fatal hit: injured, "SHOT", "SOMEBODY_ELSE_INJURED", the first "CASUALTY".
    Scripting_ShotActor(aide, 0, 1.0f, nullptr, 5.0f);
    EXPECT_TRUE(aide->flags & SCRIPT_ACTOR_INJURED);
    EXPECT_FALSE(aide->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(Current(aide), "Wince"); // "INJURED" came before "SHOT"
    EXPECT_EQ(Current(watcher), "Worry");
    EXPECT_EQ(Current(crowd), "Hide");

    // The driver's fatal shot: its "<DIE>" reaction, dead, the vehicle told, the watcher of
    // this death reacts; no second "CASUALTY".
    Scripting_TakeAction(crowd, Action("Duck"), 0.0f, 0.0f, nullptr, 0, 1, 6.0f);
    Scripting_ShotActor(driver, 1, 2.0f, nullptr, 7.0f);
    EXPECT_TRUE(driver->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_FALSE(driver->flags & SCRIPT_ACTOR_DEATH_THROWS); // its chance is 0
    EXPECT_FLOAT_EQ(driver->deathTime, 7.0f);
    EXPECT_EQ(Current(driver), "Fall");
    EXPECT_EQ(Current(limo), "Brake");
    EXPECT_EQ(Current(watcher), "Duck");
    EXPECT_EQ(Current(crowd), "Duck");
    EXPECT_EQ(gDied, (std::vector<std::string>{"Driver"}));
    // The dead take no more shots.
    Scripting_ShotActor(driver, 1, 2.0f, nullptr, 8.0f);
    EXPECT_EQ(gDied.size(), 1u);

    // A restart brings them back, a person thrown from its car among them: back in its seat, it
    // is no longer marked as thrown.
    driver->flags |= SCRIPT_ACTOR_THROWN | SCRIPT_ACTOR_DEATH_THROWS;
    Scripting_StartScript(script_, nullptr, 1);
    EXPECT_FALSE(driver->flags & (SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED |
                                  SCRIPT_ACTOR_DEATH_THROWS | SCRIPT_ACTOR_THROWN));
    EXPECT_FALSE(aide->flags & SCRIPT_ACTOR_INJURED);
}

TEST_F(ScriptActorTest, AFatalShotTakesTheDeathThatTheChaosClassLets)
{
    // The defaults are listed newest first: "Slump" (chaos level 1) is met before "Sprawl".
    Start("[ACTION]\n<NAME>\nSprawl\n<DIE>\n0\n0\n"
          "[ACTION]\n<NAME>\nSlump\n<DIE>\n0\n0\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n"
          "[ACTOR]\n<NAME>\nQ\n<TYPE>\nPERSON\n"
          "[ACTOR]\n<NAME>\nV\n<TYPE>\nVEHICLE\n"
          "[DEFAULT_REACTION]\nSprawl\nFIRST_SHOT\n<TYPE_FILTER>\nPERSON\n"
          "[DEFAULT_REACTION]\nSlump\nFIRST_SHOT\n<CHAOS_LEVEL>\n1\n");
    struct Case
    {
        const char *actor;
        int32_t percent;
        const char *expected;
    } cases[] = {
        {"P", 50, "Slump"},  // class 1: level 1 still fires
        {"Q", 95, "Sprawl"}, // class 2: level 1 no longer fires
        {"V", 95, "Slump"},  // no other death for a vehicle: it still dies
    };
    for (const Case &k : cases)
    {
        gGameSettings.runtime.reactionPercent = k.percent;
        ScriptActor *a = Scripting_FindActor(k.actor);
        ASSERT_TRUE(a);
        Scripting_ShotActor(a, 1, 1.0f, nullptr, 3.0f);
        EXPECT_TRUE(a->flags & SCRIPT_ACTOR_DEAD) << k.actor;
        EXPECT_EQ(Current(a), k.expected) << k.actor;
    }
    gGameSettings.runtime.reactionPercent = 0;
}

TEST_F(ScriptActorTest, ImpactTriggersInOrder)
{
    std::string text;
    const char *const names[] = {"Any", "Vehicle", "Front", "Rear", "World", "Character"};
    for (const char *name : names)
        text += std::string("[ACTION]\n<NAME>\n") + name + "\n<ALARMED>\n";
    text += "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n"
            "<REACTION>\nAny\nIMPACT\n0\n<REACTION>\nVehicle\nVEHICLE_IMPACT\n0\n"
            "<REACTION>\nFront\nVEHICLE_FRONT_IMPACT\n0\n"
            "<REACTION>\nRear\nVEHICLE_REAR_IMPACT\n50\n"
            "<REACTION>\nWorld\nWORLD_IMPACT\n0\n<REACTION>\nCharacter\nCHARACTER_IMPACT\n0\n";
    Start(text);
    ScriptActor *p = Scripting_FindActor("P");
    struct Case
    {
        int32_t kind;
        float side, strength;
        std::vector<std::string> expected;
    } cases[] = {
        {1, 1.0f, 60.0f, {"Rear", "Vehicle", "Any"}}, {1, 0.0f, 60.0f, {"Front", "Vehicle", "Any"}},
        {1, 1.0f, 40.0f, {"Vehicle", "Any"}}, // too weak for the rear reaction
        {0, 0.0f, 10.0f, {"World", "Any"}},           {2, 0.0f, 10.0f, {"World", "Any"}},
        {4, 0.0f, 10.0f, {"Character", "Any"}},
    };
    for (const Case &c : cases)
    {
        gReacted.clear();
        Scripting_TakeAction(p, nullptr, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
        p->currentAction = nullptr;
        Scripting_PostImpactTriggers(p, c.kind, c.side, c.strength, 1.0f);
        EXPECT_EQ(gReacted, c.expected) << c.kind << " " << c.side << " " << c.strength;
    }
}

// Impacts count from the time the script was started for the run: one of an earlier moment,
// left over from before the reset, posts nothing; one at that time or later posts its triggers.
TEST_F(ScriptActorTest, ImpactsBeforeTheScriptsStartTimePostNothing)
{
    Start("[ACTION]\n<NAME>\nAny\n<ALARMED>\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n<REACTION>\nAny\nIMPACT\n0\n");
    ScriptActor *p = Scripting_FindActor("P");
    ASSERT_NE(p, nullptr);
    Scripting_SetStartTime(50.0f);
    Scripting_StartScript(script_, nullptr, 1);
    struct Case
    {
        float time;
        bool posted;
    } cases[] = {{1.0f, false}, {49.96f, false}, {50.0f, true}, {50.04f, true}};
    for (const Case &c : cases)
    {
        gReacted.clear();
        Scripting_TakeAction(p, nullptr, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
        p->currentAction = nullptr;
        Scripting_PostImpactTriggers(p, 0, 0.0f, 10.0f, c.time);
        EXPECT_EQ(gReacted, c.posted ? std::vector<std::string>{"Any"} : std::vector<std::string>{})
            << c.time;
    }
}

// A contact event reaches the actor whose lump holds the body's lump; the impact's kind is the
// other body's and its side the point's depth behind the body (its frame turned half round, so
// that world +z is its rear).
TEST_F(ScriptActorTest, ContactEventsPostTheImpactTriggersOfTheBodysActor)
{
    Start("[ACTION]\n<NAME>\nRear\n<ALARMED>\n[ACTION]\n<NAME>\nFront\n<ALARMED>\n"
          "[ACTION]\n<NAME>\nWorld\n<ALARMED>\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n<REACTION>\nRear\nVEHICLE_REAR_IMPACT\n0\n"
          "<REACTION>\nFront\nVEHICLE_FRONT_IMPACT\n0\n<REACTION>\nWorld\nWORLD_IMPACT\n0\n");
    ScriptActor *p = Scripting_FindActor("P");
    ASSERT_NE(p, nullptr);
    static bzLump *sActorLump;
    sActorLump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "P");
    bzLump *part = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "part");
    bz_Lump_Attach(sActorLump, part);
    bzLump *stranger = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "stranger");
    gScriptPersonCalls.lump = [](ScriptActor *) { return sActorLump; };
    BZDObject body{};
    body.startTransform.row[0] = {-1, 0, 0};
    body.startTransform.row[1] = {0, 1, 0};
    body.startTransform.row[2] = {0, 0, -1}; // facing world -z
    body.startTransform.row[3] = {10, 0, 10};
    struct Case
    {
        bzLump *owner;
        int32_t otherKind;
        float pointZ;
        const char *expected; // the first reaction, "" for none
    } cases[] = {
        {part, 1, 11.0f, "Rear"},       // world z 11 is behind a body facing -z
        {part, 1, 9.0f, "Front"},       //
        {sActorLump, 2, 9.0f, "World"}, // an accessory is the world to the script
        {stranger, 1, 11.0f, ""},       // no actor holds the lump
    };
    for (const Case &c : cases)
    {
        gReacted.clear();
        Scripting_TakeAction(p, nullptr, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
        p->currentAction = nullptr;
        body.owner = c.owner;
        GameContactEvent e{};
        e.self = &body;
        e.otherKind = c.otherKind;
        e.point = {10, 0.5f, c.pointZ};
        e.workingStrength = 700.0f;
        Scripting_PostImpactEvents(&e, 1.0f);
        EXPECT_EQ(gReacted.empty() ? "" : gReacted.front(), std::string(c.expected))
            << c.pointZ << " " << c.otherKind;
    }
    Scripting_PostImpactEvents(nullptr, 1.0f); // nothing
    bz_Lump_DestroyTree(sActorLump);
    bz_Lump_Destroy(stranger);
}

TEST_F(ScriptActorTest, RenderLevelsPlanesAndBoxes)
{
    gGameSettings.reg.motorcadeComplexity = 1;
    Start(Actions({"Wave", "Duck", "Cheer"}) +
          "[ACTOR]\n<NAME>\nFar\n<TYPE>\nPERSON\n<RENDER_LEVEL>\n2\n<REACTION>\nCheer\n"
          "FIRST_SHOT\n"
          "[ACTOR]\n<NAME>\nNear\n<TYPE>\nPERSON\n<PLACEMENT>\n3 4 5\n0\n"
          "<REACTION>\nCheer\nFIRST_SHOT\n<REACTION>\nWave\nPLANE\n1, 0, 0, 2\n"
          "[ACTOR]\n<NAME>\nBoxed\n<TYPE>\nPERSON\n<PLACEMENT>\n3 4 5\n0\n"
          "<DELAYED_REACTION>\n1\nDuck\nBOX\n0 0 0\n3 4 5\n"
          "[ACTOR]\n<NAME>\nOutside\n<TYPE>\nPERSON\n<PLACEMENT>\n3 4 5\n0\n"
          "<REACTION>\nDuck\nBOX\n0 0 0\n2.9 4 5\n<REACTION>\nWave\nPLANE\n1, 0, 0, 3.5\n");
    ScriptActor *far = Scripting_FindActor("Far");
    ScriptActor *near = Scripting_FindActor("Near");
    ScriptActor *boxed = Scripting_FindActor("Boxed");
    ScriptActor *outside = Scripting_FindActor("Outside");
    EXPECT_FALSE(Scripting_ActorIsActive(far));
    EXPECT_TRUE(Scripting_ActorIsActive(near));
    Scripting_AfterShot(1, 1.0f);
    EXPECT_EQ(Current(far), "");
    EXPECT_EQ(Current(near), "Cheer");
    gGameSettings.reg.motorcadeComplexity = 2;
    Scripting_UpdateActors(script_, 0.04f, 2.0f);
    EXPECT_TRUE(Scripting_ActorIsActive(far));
    Scripting_HideActor(far);
    EXPECT_FALSE(Scripting_ActorIsActive(far));
    Scripting_ShowActor(far);
    EXPECT_TRUE(Scripting_ActorIsActive(far));
    // x = 3 is past the plane x = 2, inside the box to (3, 4, 5) (after its delay), outside
    // the plane x = 3.5 and the box to x = 2.9.
    EXPECT_EQ(Current(near), "Wave");
    EXPECT_EQ(boxed->pendingAction, Action("Duck"));
    Scripting_UpdateActors(script_, 0.04f, 3.0f);
    EXPECT_EQ(Current(boxed), "Duck");
    EXPECT_EQ(Current(outside), "");
    // Frozen: nothing moves.
    Scripting_TakeAction(boxed, Action("Wave"), 1.0f, 0.0f, nullptr, 0, 0, 3.0f);
    gScriptActors.frozen = 1;
    Scripting_UpdateActors(script_, 0.04f, 10.0f);
    EXPECT_EQ(Current(boxed), "Duck");
    gScriptActors.frozen = 0;
    Scripting_UpdateDriving(script_, 0.04f, 10.0f);
    EXPECT_EQ(Current(boxed), "Wave");
}

TEST_F(ScriptActorTest, ChainedReactionsThatNeverSettleEnd)
{
    Start("[ACTION]\n<NAME>\nStop\n<END_GAME>\n3\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n<REACTION>\nStop\nStop\n");
    ScriptActor *p = Scripting_FindActor("P");
    Scripting_TakeAction(p, Action("Stop"), 0.0f, 0.0f, nullptr, 0, 0, 1.0f);
    EXPECT_EQ(gScriptActors.depth, 0);
    EXPECT_FLOAT_EQ(ShellSetUp_PendingDisturbanceTime(), 4.0f);
    // The key actors and the limousine are found by name; absent ones stay empty.
    EXPECT_EQ(gScriptActors.limousine, nullptr);
    for (ScriptActor *key : gScriptActors.key)
        EXPECT_EQ(key, nullptr);
}

TEST_F(ScriptActorTest, FlagsAreRecordedAndPlayedBack)
{
    Start("[ACTION]\n<NAME>\nFall\n<DIE>\n0\n0\n"
          "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n<REACTION>\nFall\nFATAL_SHOT\n");
    ScriptActor *p = Scripting_FindActor("P");
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Scripting_RegisterDebugVariables();
    Scripting_RegisterDebugVariables(); // once
    bzReplaySession *session = nullptr;
    int sessions = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::string(s->name) == "Actor Event")
        {
            session = s;
            ++sessions;
        }
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(sessions, 1);
    // The actor's address (8 bytes) and its flags word, with no gap between.
    EXPECT_EQ(session->elementSize, 12u);
    auto frame = [](int32_t ms)
    {
        const uint8_t data[8] = {
            static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8), 0, 0, 40, 0, 0, 0};
        EXPECT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data),
                  BZ_REPLAY_OK);
    };
    frame(1000);
    frame(1040);
    Scripting_ShotActor(p, 1, 1.0f, nullptr, 1.0f);
    ASSERT_TRUE(p->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(gDied.size(), 1u);
    frame(1080);
    frame(1120);
    EXPECT_EQ(session->eventTotal, 1u);

    // Back to life as a restart would, then the playback kills it again, recording nothing.
    p->flags = 0;
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    for (int32_t i = 0; i < 6; ++i)
        bz_Replay_StepFrame();
    EXPECT_TRUE(p->flags & SCRIPT_ACTOR_DEAD);
    EXPECT_EQ(gDied.size(), 2u);
    EXPECT_EQ(session->eventTotal, 1u);
    bz_Replay_Shutdown();
}

TEST_F(ScriptActorTest, PositionsAndTheFreeze)
{
    Start("[POSITION]\nCAR_PARK\n1 2 3\n[POSITION]\nPERGOLA_NEAR\n4 5 6\n"
          "[ACTION]\n<NAME>\nWave\n[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n");
    const bzV3 *at = Scripting_FindPosition("car_park");
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->x, 1.0f);
    EXPECT_EQ(at->z, 3.0f);
    ASSERT_NE(Scripting_FindPosition("PERGOLA_NEAR"), nullptr);
    EXPECT_EQ(Scripting_FindPosition("PERGOLA_FAR"), nullptr);
    EXPECT_EQ(Scripting_FindPosition(nullptr), nullptr);

    ScriptActor *p = Scripting_FindActor("P");
    Scripting_TakeAction(p, Action("Wave"), 1.0f, 0.0f, nullptr, 0, 0, 0.0f);
    Scripting_ToggleFreeze();
    EXPECT_EQ(gScriptActors.frozen, 1);
    Scripting_UpdateDriving(script_, 0.04f, 5.0f);
    EXPECT_EQ(Current(p), "");
    Scripting_ToggleFreeze();
    EXPECT_EQ(gScriptActors.frozen, 0);
    Scripting_UpdateDriving(script_, 0.04f, 5.0f);
    EXPECT_EQ(Current(p), "Wave");
}
bzLump *gPersonLump = nullptr;

// A person with a lump stands where the lump's chain of matrices puts it, whatever matrix the
// render walk last cached in the lump (relative to the view it drew); the box reactions go by
// that place.
TEST_F(ScriptActorTest, AnActorsPositionIsWhereItsLumpStandsInTheWorld)
{
    bzLump *parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Parent");
    gPersonLump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Person");
    ASSERT_TRUE(parent && gPersonLump);
    bz_Lump_Attach(parent, gPersonLump);
    parent->matrix.row[3] = {{{10.0f, 0.0f, 20.0f}}};
    gPersonLump->matrix.row[3] = {{{1.0f, 2.0f, 3.0f}}};
    gPersonLump->worldMatrix.row[3] = {{{-7.0f, -27.0f, 40.0f}}}; // as a drawn view leaves it
    gScriptPersonCalls.lump = [](ScriptActor *) { return gPersonLump; };
    Start(Actions({"Duck", "Wave"}) + "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n"
                                      "<REACTION>\nDuck\nBOX\n10 0 22\n12 3 24\n"
                                      "[ACTOR]\n<NAME>\nQ\n<TYPE>\nPERSON\n"
                                      "<REACTION>\nWave\nBOX\n-8 -28 39\n-6 -26 41\n");
    ScriptActor *p = Scripting_FindActor("P");
    const bzV3 at = Scripting_GetActorPosition(p);
    EXPECT_EQ(at.x, 11.0f);
    EXPECT_EQ(at.y, 2.0f);
    EXPECT_EQ(at.z, 23.0f);
    Scripting_UpdateActors(script_, 0.04f, 1.0f);
    EXPECT_EQ(Current(p), "Duck");
    EXPECT_EQ(Current(Scripting_FindActor("Q")), "");
    gScriptPersonCalls.lump = gScriptPersonCallsDefault.lump;
    bz_Lump_DestroyTree(parent);
    gPersonLump = nullptr;
}

// The shooter ("Harrand") hangs under an empty pivot lump put between him and his parent: the
// pivot takes his translation, his own becomes zero, and he stands where he stood. A restart
// that hung him back under his parent at a new place uses the same pivot again; one that left
// him under it moves the pivot by his new translation. Other persons keep their parent.
TEST_F(ScriptActorTest, TheShooterHangsUnderAPivotThatTakesHisPlace)
{
    bzLump *parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Parent");
    gPersonLump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Harrand");
    bzLump *other = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Other");
    ASSERT_TRUE(parent && gPersonLump && other);
    static bzLump *sOther;
    sOther = other;
    bz_Lump_Attach(parent, gPersonLump);
    bz_Lump_Attach(parent, other);
    parent->matrix.row[3] = {{{10.0f, 0.0f, 20.0f}}};
    gPersonLump->matrix.row[0] = {{{0.0f, 0.0f, -1.0f}}}; // turned a quarter about y
    gPersonLump->matrix.row[2] = {{{1.0f, 0.0f, 0.0f}}};
    gPersonLump->matrix.row[3] = {{{1.0f, 2.0f, 3.0f}}};
    gScriptPersonCalls.lump = [](ScriptActor *a)
    { return std::strcmp(a->name, "Harrand") == 0 ? gPersonLump : sOther; };
    const auto pivots = [parent]
    {
        int32_t n = 0;
        for (bzLump *l = parent->firstChild; l; l = l->next)
            n += std::strcmp(l->name, "ShooterPivot") == 0 ? 1 : 0;
        return n;
    };
    bzLump *shooter = gPersonLump;
    const struct
    {
        bool rehang; // the set-up hung him back under his parent first
        bzV3 place;  // his translation before the start
        bzV3 world;  // where he stands after it
    } starts[] = {
        {false, {{{1.0f, 2.0f, 3.0f}}}, {{{11.0f, 2.0f, 23.0f}}}},
        {true, {{{4.0f, 5.0f, 6.0f}}}, {{{14.0f, 5.0f, 26.0f}}}},
        {false, {{{0.5f, 0.0f, 0.0f}}}, {{{14.5f, 5.0f, 26.0f}}}},
    };
    for (int32_t i = 0; i < 3; ++i)
    {
        if (starts[i].rehang)
            bz_Lump_Attach(parent, shooter);
        shooter->matrix.row[3] = starts[i].place;
        ScriptActor *shooterActor = nullptr, *otherActor = nullptr;
        if (i == 0)
            StartShooterAndOther(&shooterActor, &otherActor);
        else
            Scripting_StartScript(script_, nullptr, 1);
        bzLump *pivot = shooter->parent;
        ASSERT_NE(pivot, nullptr);
        EXPECT_STREQ(pivot->name, "ShooterPivot") << i;
        EXPECT_EQ(pivot->parent, parent) << i;
        EXPECT_EQ(pivots(), 1) << i;
        EXPECT_EQ(shooter->matrix.row[3].x, 0.0f) << i;
        EXPECT_EQ(shooter->matrix.row[3].y, 0.0f) << i;
        EXPECT_EQ(shooter->matrix.row[3].z, 0.0f) << i;
        EXPECT_EQ(shooter->matrix.row[0].z, -1.0f) << i; // his turn stays his own
        EXPECT_EQ(pivot->matrix.row[0].x, 1.0f) << i;
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, shooter, nullptr);
        EXPECT_EQ(world.row[3].x, starts[i].world.x) << i;
        EXPECT_EQ(world.row[3].y, starts[i].world.y) << i;
        EXPECT_EQ(world.row[3].z, starts[i].world.z) << i;
        EXPECT_EQ(other->parent, parent) << i;
    }
    gScriptPersonCalls.lump = gScriptPersonCallsDefault.lump;
    bz_Lump_DestroyTree(parent);
    gPersonLump = nullptr;
    sOther = nullptr;
}

// The first start sets bit 0 of the flags of every material whose name begins with "RUN_"
// (any letter case) and of no other; a restart sets none again.
TEST_F(ScriptActorTest, TheFirstStartMarksTheRunMaterials)
{
    const struct
    {
        const char *name;
        uint32_t marked;
    } rows[] = {{"RUN_Lamp", 1u}, {"run_sign", 1u}, {"RUNWAY", 0u}, {"Street", 0u}, {"RUN", 0u}};
    std::vector<bzMaterial *> made;
    for (const auto &row : rows)
    {
        bzMaterial *m = bz_CreateMaterialWithColour(row.name, 0xFF405060u);
        ASSERT_NE(m, nullptr) << row.name;
        m->flags &= ~1u;
        made.push_back(m);
    }
    Start("[ACTOR]\n<NAME>\nOther\n<TYPE>\nPERSON\n");
    for (size_t i = 0; i < made.size(); ++i)
    {
        EXPECT_EQ(made[i]->flags & 1u, rows[i].marked) << rows[i].name;
        made[i]->flags &= ~1u;
    }
    Scripting_StartScript(script_, nullptr, 1);
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->flags & 1u, 0u) << rows[i].name;
    for (bzMaterial *m : made)
        bz_ReleaseMaterial(m);
}

// The debug dump of the selected actor on lines 1 to 7: a following vehicle with its driver,
// then a seated person without a character, then nothing selected (the lines stay as they were).
TEST_F(ScriptActorTest, TheDumpPrintsTheSelectedActor)
{
    bz_ClearDebugMessages();
    ScriptActor driver = {};
    std::strcpy(driver.name, "the Limo Driver");
    ScriptActor leader = {};
    std::strcpy(leader.name, "Pilot Car");
    ScriptAction follow = {};
    follow.kind = SCRIPT_ACTION_CONSTANT_FOLLOW;
    std::strcpy(follow.name, "Follow");
    follow.followed = &leader;
    follow.value = 12.5f;
    ScriptActor car = {};
    std::strcpy(car.name, "the State Limo");
    std::strcpy(car.objectName, "Limo");
    car.type = SCRIPT_ACTOR_VEHICLE;
    car.subType = SCRIPT_SUB_CAR;
    car.flags = SCRIPT_ACTOR_DRIVING | SCRIPT_ACTOR_INJURED;
    car.boundActor = &driver;
    car.currentAction = &follow;
    car.commandedSpeed = 4.4704f;
    car.speedTarget = 5.0f;
    gScriptActors.debugActor = &car;
    Scripting_DumpActor();
    auto line = [](int32_t i)
    {
        const char *text = bz_GetDebugMessage(i);
        return std::string(text ? text : "");
    };
    EXPECT_EQ(line(1), "Name = 'the State Limo'");
    EXPECT_EQ(line(2), "Action = 'Follow'");
    EXPECT_EQ(line(3), "Flags = DRIVING  INJURED  ");
    EXPECT_EQ(line(4), "Type = 'VEHICLE', Sub_type = 'CAR', Object = 'Limo'");
    EXPECT_EQ(line(5), "Driven by = 'the Limo Driver'");
    EXPECT_EQ(line(6), "Speed = 4.470, Target speed = 5.000");
    EXPECT_EQ(line(7), "Following 'Pilot Car' at 12.50m");
    car.currentAction = nullptr;
    car.boundActor = nullptr;
    Scripting_DumpActor();
    EXPECT_EQ(line(2), "Action = '[None]'");
    EXPECT_EQ(line(5), "Driven by = '<NONE>'");
    EXPECT_EQ(line(7), "Driving at 10.000mph");

    ScriptActor person = {};
    std::strcpy(person.name, "VESSAR");
    person.type = SCRIPT_ACTOR_PERSON;
    person.subType = SCRIPT_SUB_GENERIC;
    person.flags = SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_DEATH_THROWS;
    person.boundActor = &car;
    gScriptActors.debugActor = &person;
    Scripting_DumpActor();
    EXPECT_EQ(line(3), "Flags = DEAD  DEATH_THROWS  ");
    EXPECT_EQ(line(4), "Type = 'PERSON', Sub_type = 'GENERIC', Object = ''");
    EXPECT_EQ(line(5), "Sat on/in = 'the State Limo'");
    EXPECT_EQ(line(6), "Current Anim = '<NONE>'");
    EXPECT_EQ(line(7), "");
    gScriptActors.debugActor = nullptr;
    Scripting_DumpActor();
    EXPECT_EQ(line(1), "Name = 'VESSAR'");
    bz_ClearDebugMessages();
}

// The per-frame passes end with the dump: the actor's pass shows the action it took that frame,
// the replay's step shows the selected actor too, and a frozen script still shows it.
TEST_F(ScriptActorTest, ThePassesDumpTheSelectedActorAsTheirFrameLeftIt)
{
    Start(Actions({"Wave"}) + "[ACTOR]\n<NAME>\nP\n<TYPE>\nPERSON\n"
                              "<DELAYED_REACTION>\n2\nWave\nSHOT\n");
    ScriptActor *p = Scripting_FindActor("P");
    ASSERT_NE(p, nullptr);
    auto line = [](int32_t i)
    {
        const char *text = bz_GetDebugMessage(i);
        return std::string(text ? text : "");
    };
    bz_ClearDebugMessages();
    gScriptActors.debugActor = p;
    Scripting_PostActorEvent(p, SCRIPT_TRIGGER_SHOT, 0.0f, 10.0f, nullptr);
    ASSERT_EQ(p->pendingAction, Action("Wave"));
    Scripting_UpdateActors(script_, 0.04f, 12.0f);
    EXPECT_EQ(Current(p), "Wave");
    EXPECT_EQ(line(1), "Name = 'P'");
    EXPECT_EQ(line(2), "Action = 'Wave'");

    bz_ClearDebugMessages();
    Scripting_StepActor(script_, 0.04f, 12.04f);
    EXPECT_EQ(line(1), "Name = 'P'");
    EXPECT_EQ(line(2), "Action = 'Wave'");

    bz_ClearDebugMessages();
    gScriptActors.frozen = 1;
    Scripting_UpdateActors(script_, 0.04f, 12.08f);
    gScriptActors.frozen = 0;
    EXPECT_EQ(line(1), "Name = 'P'");
    gScriptActors.debugActor = nullptr;
    bz_ClearDebugMessages();
}

} // namespace
