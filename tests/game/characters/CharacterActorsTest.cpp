// The script's person calls as the characters fill them: a death from the script is the
// character's own death (the head wound, the drift of a rag-doll death, the time, the alerted
// skin); a wound plays the injured transitions again for someone already injured and falls dead
// with the alerted skin for a type without injured animations; the alert, concern and panic put
// on the alerted skin; and the script's two tests on the key characters.
#include "game/characters/CharAnim.h"
#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/common/GameServices.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "models/Material.h"

#include "RagDollFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace
{
using namespace rag_doll_fixture;

// A person of the script whose character the test makes, and the person calls the characters
// fill, put back as they were after the test.
class CharacterActorsTest : public RagDollFixture
{
protected:
    void SetUp() override
    {
        RagDollFixture::SetUp();
        savedPersons_ = gScriptPersonCalls;
        savedActors_ = gScriptActors;
        savedServices_ = gGameServices;
        CharacterActors_Install();
        for (const char *a : {"Hurt", "Wince", "Flinch", "JPellow_2injured"})
            ASSERT_TRUE(WriteStandingAnim(a));
        // Hurt: the first wound's transition is "Wince"; a further wound while "Hurt" plays
        // takes "Flinch", which depends on it.
        WriteCharType("Wounded", "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n"
                                 "<INJURED_DEPENDENT_TRANS>\nHurt\nFlinch\n"
                                 "<INJURED_TRANS>\nWince\n<INJURED>\nHurt\n<DEAD>\nFall\n");
    }
    void TearDown() override
    {
        gScriptPersonCalls = savedPersons_;
        gScriptActors = savedActors_;
        gGameServices = savedServices_;
        RagDollFixture::TearDown();
    }
    // A person with its character of the type; the skins of the type are three materials.
    Character *Person(ScriptActor *actor, const char *type = "Person")
    {
        *actor = {};
        actor->tag = SCRIPT_ACTOR_TAG;
        actor->type = SCRIPT_ACTOR_PERSON;
        Character *c = Make(actor, type);
        actor->object = c;
        if (c && !c->type->skins[CHAR_SKIN_ALERTED])
        {
            const char *names[] = {"Normal", "Alerted", "Dead"};
            for (int32_t i = 0; i < 3; ++i)
                c->type->skins[i] =
                    bz_CreateMaterialWithColour(names[i], 0xFF000000u | uint32_t(i));
        }
        return c;
    }
    static void Frames(Character *c, int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            Character_Update(c, 0.04f);
    }

    ScriptPersonCalls savedPersons_{};
    ScriptActors savedActors_{};
    GameServices savedServices_{};
};

// "<DIE>" from the script: the hit value is the head wound, the action's rag-doll flag the
// drift; the death time is the script's time, and without blood the alerted skin goes on.
TEST_F(CharacterActorsTest, TheScriptsDeathIsTheCharactersOwn)
{
    Game_SetBlood(0);
    ScriptActor actor;
    Character *c = Person(&actor);
    ASSERT_NE(c, nullptr);
    gScriptPersonCalls.die(&actor, 1.0f, 1, 7.5f);
    EXPECT_EQ(c->state, CHAR_DEAD);
    EXPECT_FLOAT_EQ(c->deathTime, 7.5f);
    EXPECT_NE(c->flags & CHAR_HEAD_WOUND_DEATH, 0u);
    EXPECT_NE(c->flags & CHAR_DYING_WITH_DRIFT, 0u);
    EXPECT_EQ(c->pendingRagDoll, 1);
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED);
    // The fall begins and the rag-doll takes him.
    Frames(c, 1);
    EXPECT_NE(c->flags & CHAR_LIMP, 0u);
    EXPECT_EQ(c->pendingRagDoll, 0);

    // Without a head wound or the rag-doll flag: neither flag, no rag-doll to come.
    ScriptActor other;
    Character *d = Person(&other);
    ASSERT_NE(d, nullptr);
    gScriptPersonCalls.die(&other, 0.0f, 0, 2.0f);
    EXPECT_EQ(d->state, CHAR_DEAD);
    EXPECT_FLOAT_EQ(d->deathTime, 2.0f);
    EXPECT_EQ(d->flags & (CHAR_HEAD_WOUND_DEATH | CHAR_DYING_WITH_DRIFT), 0u);
    EXPECT_EQ(d->pendingRagDoll, 0);
}

// Injured: the transition, then the injured animation; a second wound, while "Hurt" plays,
// plays the transition that depends on it and goes back to "Hurt".
TEST_F(CharacterActorsTest, ASecondWoundPlaysAFurtherInjuredTransition)
{
    ScriptActor actor;
    Character *c = Person(&actor, "Wounded");
    ASSERT_NE(c, nullptr);
    gScriptPersonCalls.injure(&actor, 1.0f);
    EXPECT_EQ(c->state, CHAR_INJURED);
    Frames(c, 30);
    ASSERT_NE(c->current, nullptr);
    ASSERT_STREQ(c->current->name, "Hurt");
    ASSERT_EQ(c->nextAnim, nullptr);
    gScriptPersonCalls.injure(&actor, 2.0f);
    EXPECT_EQ(c->state, CHAR_INJURED);
    EXPECT_NE(c->flags & CHAR_CHANGE_PENDING, 0u);
    ASSERT_NE(c->nextAnim, nullptr);
    EXPECT_STREQ(c->nextAnim->name, "Flinch");
    ASSERT_NE(c->afterNext, nullptr);
    EXPECT_STREQ(c->afterNext->name, "Hurt");
    Frames(c, 1);
    EXPECT_STREQ(c->current->name, "Flinch");
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL); // a wound alone leaves the face
}

// A further wound while an animation plays that no transition may follow: what plays is queued
// to come back and nothing else changes; no change is marked pending.
TEST_F(CharacterActorsTest, AFurtherWoundWithNoTransitionToFollowOnlyQueues)
{
    WriteCharType("Grazed", "[BODYFORM]\nFigure\n[ANIMATIONS]\n<AMBIENT>\nStand\n"
                            "<INJURED_DEPENDENT_TRANS>\nHurt\nFlinch\n<INJURED>\nHurt\n"
                            "<DEAD>\nFall\n");
    ScriptActor actor;
    Character *c = Person(&actor, "Grazed");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->current, nullptr);
    ASSERT_STREQ(c->current->name, "Stand");
    c->state = CHAR_INJURED;
    c->nextAnim = nullptr;
    c->flags &= ~CHAR_CHANGE_PENDING;
    EXPECT_EQ(CharacterActors_Injure(c, CHAR_INJURED, 2.0f), 0);
    EXPECT_EQ(c->flags & CHAR_CHANGE_PENDING, 0u);
    EXPECT_EQ(c->nextAnim, nullptr);
    ASSERT_NE(c->afterNext, nullptr);
    EXPECT_STREQ(c->afterNext->name, "Stand");
    EXPECT_EQ(c->state, CHAR_INJURED);
}

// A type without injured animations falls dead at the wound, with the alerted skin, and goes
// limp as it falls: standing, and as well in each of the states above the wound's (getting out
// of a car, running, mounting, drawing a gun), where a hit man reacts all the same. Wounded again
// as he falls, he is not killed a second time: his time of death stays. A wound asking for a
// state that is none changes nothing.
TEST_F(CharacterActorsTest, AWoundWithoutInjuredAnimationsFallsDeadWithTheAlertedSkin)
{
    const int32_t states[] = {CHAR_AMBIENT, CHAR_DISMOUNT_LEFT, CHAR_DISMOUNT_RIGHT,
                              CHAR_RUNNING, CHAR_MOUNT,         CHAR_DRAW_GUN};
    // The characters live to the end of the test: their actors with them.
    ScriptActor actors[std::size(states)];
    for (size_t i = 0; i < std::size(states); ++i)
    {
        const int32_t doing = states[i];
        SCOPED_TRACE(doing);
        ScriptActor &actor = actors[i];
        Character *c = Person(&actor);
        ASSERT_NE(c, nullptr);
        Character_RequestState(c, doing, -1, nullptr);
        ASSERT_EQ(c->state, doing);
        gScriptPersonCalls.injure(&actor, 1.0f);
        EXPECT_EQ(c->state, CHAR_DEAD);
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED);
        ASSERT_NE(c->nextAnim, nullptr);
        EXPECT_STREQ(c->nextAnim->name, "Fall");
        EXPECT_EQ(gScriptPersonCalls.dying(&actor), 1);
        // Its body goes limp as the fall starts, at the next frame.
        EXPECT_FALSE(c->flags & CHAR_LIMP);
        Frames(c, 1);
        EXPECT_TRUE(c->flags & CHAR_LIMP);
        EXPECT_TRUE(c->flags & CHAR_PHYSICS);
        gScriptPersonCalls.injure(&actor, 2.0f);
        EXPECT_EQ(c->state, CHAR_DEAD);
        EXPECT_FLOAT_EQ(c->deathTime, 1.0f);
    }
    // A wound asking for no state at all changes nothing.
    ScriptActor unhurt;
    Character *c = Person(&unhurt);
    ASSERT_NE(c, nullptr);
    for (const int32_t state : {-1, int32_t{CHAR_STATE_NONE}, int32_t{CHAR_STATE_COUNT}})
    {
        CharacterActors_Injure(c, state, 1.0f);
        EXPECT_EQ(c->state, CHAR_AMBIENT) << state;
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_NORMAL) << state;
    }
}

// Alert, concern and panic put on the alerted skin with their state; the dead skin stays.
TEST_F(CharacterActorsTest, TheAlertConcernAndPanicPutOnTheAlertedSkin)
{
    for (const int32_t kind : {int32_t{SCRIPT_ACTION_ALERTED}, int32_t{SCRIPT_ACTION_CONCERNED},
                               int32_t{SCRIPT_ACTION_PANICKED}})
    {
        ScriptActor actor;
        Character *c = Person(&actor);
        ASSERT_NE(c, nullptr);
        gScriptPersonCalls.react(&actor, kind, 1.0f);
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED) << kind;
        EXPECT_EQ(c->state, kind == SCRIPT_ACTION_ALERTED     ? CHAR_ALERTED
                            : kind == SCRIPT_ACTION_CONCERNED ? CHAR_CONCERNED
                                                              : CHAR_PANICKED)
            << kind;
    }
    ScriptActor actor;
    Character *c = Person(&actor);
    Character_SetSkin(c, CHAR_SKIN_DEAD, 1);
    gScriptPersonCalls.react(&actor, SCRIPT_ACTION_PANICKED, 1.0f);
    EXPECT_EQ(c->skinIndex, CHAR_SKIN_DEAD);
}

// The alarm works as the alert, concern and panic do: the alerted skin goes on also for the
// hurt and the dead (the dead skin stays); only the living unhurt take the ALARMED state.
TEST_F(CharacterActorsTest, TheAlarmPutsOnTheAlertedSkinAlsoForTheHurtAndTheDead)
{
    const struct
    {
        int32_t state;
        int32_t skin;
        int32_t skinAfter;
        int32_t stateAfter;
    } cases[] = {
        {CHAR_AMBIENT, CHAR_SKIN_NORMAL, CHAR_SKIN_ALERTED, CHAR_ALARMED},
        {CHAR_INJURED, CHAR_SKIN_NORMAL, CHAR_SKIN_ALERTED, CHAR_INJURED},
        {CHAR_DEAD, CHAR_SKIN_NORMAL, CHAR_SKIN_ALERTED, CHAR_DEAD},
        {CHAR_DEAD, CHAR_SKIN_DEAD, CHAR_SKIN_DEAD, CHAR_DEAD},
    };
    for (const auto &k : cases)
    {
        ScriptActor actor;
        Character *c = Person(&actor);
        ASSERT_NE(c, nullptr);
        c->state = k.state;
        Character_SetSkin(c, k.skin, 1);
        gScriptPersonCalls.react(&actor, SCRIPT_ACTION_ALARMED, 1.0f);
        EXPECT_EQ(c->skinIndex, k.skinAfter) << k.state << " " << k.skin;
        EXPECT_EQ(c->state, k.stateAfter) << k.state << " " << k.skin;
    }
}

// The script's "<ALARMED>" action reaches only a person whose character is neither dead nor
// injured: the hurt and the dead keep their skin and state, while the alert still reaches them.
TEST_F(CharacterActorsTest, TheScriptsAlarmLeavesTheHurtAndTheDeadBe)
{
    const struct
    {
        int32_t state;
        int32_t kind;
        int32_t skinAfter;
        int32_t stateAfter;
    } cases[] = {
        {CHAR_AMBIENT, SCRIPT_ACTION_ALARMED, CHAR_SKIN_ALERTED, CHAR_ALARMED},
        {CHAR_INJURED, SCRIPT_ACTION_ALARMED, CHAR_SKIN_NORMAL, CHAR_INJURED},
        {CHAR_DEAD, SCRIPT_ACTION_ALARMED, CHAR_SKIN_NORMAL, CHAR_DEAD},
        {CHAR_INJURED, SCRIPT_ACTION_ALERTED, CHAR_SKIN_ALERTED, CHAR_INJURED},
    };
    for (const auto &k : cases)
    {
        ScriptActor actor;
        Character *c = Person(&actor);
        ASSERT_NE(c, nullptr);
        c->state = k.state;
        Character_SetSkin(c, CHAR_SKIN_NORMAL, 1);
        ScriptAction action{};
        action.kind = k.kind;
        std::snprintf(action.name, sizeof action.name, "Reaction");
        Scripting_TakeAction(&actor, &action, 0.0f, 0.0f, nullptr, 0, 1, 1.0f);
        EXPECT_EQ(c->skinIndex, k.skinAfter) << k.state << " " << k.kind;
        EXPECT_EQ(c->state, k.stateAfter) << k.state << " " << k.kind;
    }
}

// Key test 1: the target's wife still in her first animation, the target killed by a head
// wound, the film within 180 frames of its frame 312, and she unhurt. Key test 2: the passenger
// playing, or about to play, "JPellow_2injured". Any other test passes.
TEST_F(CharacterActorsTest, TheKeyCharacterTests)
{
    ScriptActor target, wife, passenger;
    Character *t = Person(&target);
    Character *w = Person(&wife);
    Character *p = Person(&passenger, "Wounded");
    ASSERT_TRUE(t && w && p);
    gScriptActors.key[SCRIPT_KEY_TARGET] = &target;
    gScriptActors.key[SCRIPT_KEY_TARGETS_WIFE] = &wife;
    gScriptActors.key[SCRIPT_KEY_PASSENGER] = &passenger;
    // The event clock: steps of 0.04 s; frame 226 at 30.23 s and 18.3 frames a second.
    static int32_t sSteps;
    gGameServices.dynamicsStepCount = [] { return sSteps; };
    gGameServices.dynamicsTimeOrigin = [] { return 0.0f; };
    gGameServices.replayPlayingBack = [] { return 0; };
    sSteps = 873;                                      // 34.92 s: frame 311.8
    EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), 0); // the target lives
    Character_Die(t, 0, 0, -1, nullptr, 1.0f);
    EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), 0); // not by a head wound
    t->flags |= CHAR_HEAD_WOUND_DEATH;
    EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), 1);
    struct Clock
    {
        int32_t steps, passes;
    } const clocks[] = {{629, 1}, {626, 0}, {1119, 1}, {1122, 0}}; // frames 134, 129, 491, 496
    for (const Clock &k : clocks)
    {
        sSteps = k.steps;
        EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), k.passes) << k.steps;
    }
    sSteps = 873;
    wife.flags |= SCRIPT_ACTOR_INJURED;
    EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), 0);
    wife.flags = 0;
    Character_RequestState(w, CHAR_DEAD, -1, nullptr);
    Frames(w, 2);
    ASSERT_STREQ(w->current->name, "Fall");
    EXPECT_EQ(gScriptPersonCalls.keyTest(1, 0.0f), 0); // no longer in her first animation
    EXPECT_EQ(gScriptPersonCalls.keyTest(3, 0.0f), 1);

    EXPECT_EQ(gScriptPersonCalls.keyTest(2, 0.0f), 0);
    CharAnim *second = Character_FindOrLoadAnim("JPellow_2injured", -1, nullptr, nullptr, 0, 0);
    ASSERT_NE(second, nullptr);
    p->nextAnim = second; // about to play it
    EXPECT_EQ(gScriptPersonCalls.keyTest(2, 0.0f), 1);
    p->flags |= CHAR_CHANGE_PENDING;
    Frames(p, 1);
    ASSERT_EQ(p->current, second); // playing it
    EXPECT_EQ(p->nextAnim, nullptr);
    EXPECT_EQ(gScriptPersonCalls.keyTest(2, 0.0f), 1);
}
} // namespace

namespace
{
// Each reaction the script sends a person answers whether it changed the character's state: 1
// the first time, 0 when asked again once it took effect, and 0 for one already dead.
TEST_F(CharacterActorsTest, EachReactionAnswersWhetherTheStateChanged)
{
    // The limousine, mountable, for the run for the car.
    ScriptActor limo{}, driver{};
    limo.tag = driver.tag = SCRIPT_ACTOR_TAG;
    limo.type = SCRIPT_ACTOR_VEHICLE;
    driver.type = SCRIPT_ACTOR_PERSON;
    driver.boundActor = &limo;
    gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER] = &driver;
    const bzV3 target = {5, 0, 5};
    struct Call
    {
        const char *name;
        int32_t (*call)(ScriptActor *person);
    };
    static const bzV3 *sTarget;
    sTarget = &target;
    const Call calls[] = {
        {"die", [](ScriptActor *p) { return gScriptPersonCalls.die(p, 0.0f, 0, 1.0f); }},
        {"injure", [](ScriptActor *p) { return gScriptPersonCalls.injure(p, 1.0f); }},
        {"alert",
         [](ScriptActor *p) { return gScriptPersonCalls.react(p, SCRIPT_ACTION_ALERTED, 1.0f); }},
        {"alarm",
         [](ScriptActor *p) { return gScriptPersonCalls.react(p, SCRIPT_ACTION_ALARMED, 1.0f); }},
        {"car", [](ScriptActor *p)
         { return gScriptPersonCalls.react(p, SCRIPT_ACTION_MARLOS_RUN, 1.0f); }},
        {"draw", [](ScriptActor *p) { return gScriptPersonCalls.dismountAndDraw(p, 1); }},
        {"run", [](ScriptActor *p) { return gScriptPersonCalls.dismountAndRun(p, 0, sTarget); }},
    };
    ScriptActor actors[std::size(calls)][2];
    for (size_t i = 0; i < std::size(calls); ++i)
    {
        SCOPED_TRACE(calls[i].name);
        Character *c = Person(&actors[i][0]);
        ASSERT_NE(c, nullptr);
        const int32_t before = c->state;
        EXPECT_EQ(calls[i].call(&actors[i][0]), 1);
        EXPECT_NE(c->state != before || (c->flags & CHAR_BOUND_FOR_VEHICLE), 0);
        EXPECT_EQ(calls[i].call(&actors[i][0]), 0);
        // One already dead: nothing changes.
        Character *dead = Person(&actors[i][1]);
        ASSERT_NE(dead, nullptr);
        Character_Die(dead, 0, 0, -1, nullptr, 0.5f);
        ASSERT_EQ(dead->state, CHAR_DEAD);
        EXPECT_EQ(calls[i].call(&actors[i][1]), 0);
    }
    // A further wound of one already injured is a change when one of its transitions follows
    // what plays.
    ScriptActor wounded;
    Character *c = Person(&wounded, "Wounded");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(gScriptPersonCalls.injure(&wounded, 1.0f), 1);
    Frames(c, 30);
    ASSERT_STREQ(c->current->name, "Hurt");
    EXPECT_EQ(gScriptPersonCalls.injure(&wounded, 2.0f), 1);
    ASSERT_NE(c->nextAnim, nullptr);
    EXPECT_STREQ(c->nextAnim->name, "Flinch");
}
} // namespace
