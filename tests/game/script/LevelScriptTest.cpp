// The level script read from a file written into a temporary DATA: every section and key,
// speeds in miles per hour, the end-game default, followers before and after their leaders,
// trigger names and chained actions, planes and boxes, list order, the chaos class, the reports
// of bad entries, and a fuzz whose every list ends and every reaction names one of the
// script's actions or none.
#include "core/Error.h"
#include "game/script/ScriptPaths.h"
#include "game/script/Scripting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Fixture whose Load writes a level script plus a two-node path named Elm into a temporary DATA
// tree and keeps the last loaded script for TearDown to free.
class LevelScriptTest : public ::testing::Test
{
protected:
    void TearDown() override { Scripting_FreeLevelScript(script_); }
    // Each call replaces script_, so any pointer taken from an earlier Load must not be used after
    // the next one; the test at the end of BadEntries reassigns s for this reason.
    LevelScript *Load(const std::string &text)
    {
        // The script is read from DATA/TRACKS/LEVELS/<level>/<name>.TXT, so the level folder must
        // exist before the files are written.
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT", text);
        // The path that the actions name.
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Elm.TXT",
                       "[AINODE]\n<index>\n0\n<pos>\n0 0 0\n<value>\nstart\n"
                       "[AINODE]\n<index>\n1\n<pos>\n0 0 100\n"
                       "[AILINK]\n<nodes>\n0\n1\n");
        // Frees the previous script first, so repeated loads in one test leave only the newest for
        // TearDown.
        Scripting_FreeLevelScript(script_);
        script_ = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
        return script_;
    }
    // Linear search by exact, case-sensitive name; returns the first match, which is the newest
    // action because the list is kept newest first, or nullptr when none matches.
    static ScriptAction *Action(LevelScript *s, const char *name)
    {
        for (ScriptAction *a = s->actions; a; a = a->next)
            if (std::string(a->name) == name)
                return a;
        return nullptr;
    }
    // Walks from firstActor along next, so a duplicate name resolves to the actor read last;
    // nullptr when absent.
    static ScriptActor *Actor(LevelScript *s, const char *name)
    {
        for (ScriptActor *a = s->firstActor; a; a = a->next)
            if (std::string(a->name) == name)
                return a;
        return nullptr;
    }

    // The temporary directory comes before script_, so it is destroyed after TearDown has already
    // freed the script.
    ScopedTempDir dir_;
    LevelScript *script_ = nullptr;
};

// Section and key names are written in mixed case ("[actor]", "<name>", "vehicle", "cop") to check
// that matching ignores case; the leading "//" line must be skipped as a comment.
const char *const kScript = R"(// every section and key
[ACTION]
<NAME>
Cruise
<CONSTANT_SPEED>
11.2
<INITIAL_POSITION>
50
<PATH>
Elm
<PERCENTAGE_CHANCE>
25
[actor]
<name>
Limo
<TYPE>
vehicle
<SUB_TYPE>
CAR
<OBJECT_NAME>
Limousine
<REACTION>
Cruise
NO_SHOTS_FIRED
<RENDER_LEVEL>
2
<MATERIAL_SWAP>
Paint
PaintBlue
[ACTION]
<NAME>
Follow
<OFFSET_PATH>
6
Elm
<CONSTANT_FOLLOW>
Limo
10
[ACTION]
<NAME>
EarlyFollow
<CONSTANT_FOLLOW>
Escort
10
[ACTION]
<NAME>
Stop
<END_GAME>
0
[ACTION]
<NAME>
Quit
<END_GAME>
[ACTION]
<NAME>
Fall
<DIE>
30
1.5
<RAGDOLL>
[ACTION]
<NAME>
Duck
<PANICKED>
2.5
7
[ACTION]
<NAME>
Brake
<HALT>
[ACTOR]
<NAME>
Escort
<TYPE>
VEHICLE
<SUB_TYPE>
cop
<REACTION>
Follow
no_shots_fired
<DELAYED_REACTION>
1.5
Brake
disabled
<REACTION>
Brake
DAMAGED
<REACTION>
Stop
Brake
<REACTION>
Brake
PLANE
1, 0, 0, 4
<REACTION>
Brake
BOX
1 2 3
4 5 6
<REACTION>
Brake
VEHICLE_IMPACT
12.5
[ACTOR]
<NAME>
Driver
<TYPE>
PERSON
<SUB_TYPE>
GENERIC
<DRIVING>
Limo
0.5 1 -0.25
90
<REACTION>
Fall
SOMEBODY_ELSE_KILLED
Escort
2
[ACTOR]
<NAME>
Rider
<TYPE>
PERSON
<BIND_CHARACTER>
Limo
1 1 1
45
<PLACEMENT>
3 4 5
180
[POSITION]
Grassy
1 2 3
[POSITION]
Depository
4 5 6
[CAMERA_BOUNDS]
-10 -20 -30
10 20 30
[DEFAULT_REACTION]
Duck
SHOT
<TYPE_FILTER>
PERSON
<SUB_TYPE_FILTER>
BIKE
<CHAOS_LEVEL>
2
)";

TEST_F(LevelScriptTest, EverySectionAndKeyIsRead)
{
    KeepAlive keep;
    const uint32_t before = bz_Error_ReportCount();
    // The whole script is valid, so no error report may be raised; the report text is printed if
    // one is.
    LevelScript *s = Load(kScript);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before) << bz_Error_LastReportText();

    ScriptAction *cruise = Action(s, "Cruise");
    ASSERT_NE(cruise, nullptr);
    EXPECT_EQ(cruise->kind, 1);
    // CONSTANT_SPEED is given in miles per hour: 11.2 × 0.44704 = 5.006848 m/s.
    EXPECT_NEAR(cruise->value, 5.006848f, 1e-5f);
    EXPECT_FLOAT_EQ(cruise->initialPosition, 50.0f);
    EXPECT_FLOAT_EQ(cruise->percentageChance, 25.0f);
    EXPECT_STREQ(cruise->pathName, "Elm");

    // The follower after its leader: 50 - sqrt(10 * 10 - 6 * 6) = 42.
    ScriptAction *follow = Action(s, "Follow");
    // The 50 in the existing formula is the INITIAL_POSITION of Limo's start action Cruise, 10 is
    // the CONSTANT_FOLLOW distance and 6 the OFFSET_PATH offset.
    ASSERT_NE(follow, nullptr);
    EXPECT_EQ(follow->kind, 2);
    EXPECT_EQ(follow->followed, Actor(s, "Limo"));
    EXPECT_FLOAT_EQ(follow->value, 10.0f);
    EXPECT_FLOAT_EQ(follow->offset, 6.0f);
    EXPECT_FLOAT_EQ(follow->initialPosition, 42.0f);
    // The follower before its leader's section.
    ScriptAction *early = Action(s, "EarlyFollow");
    ASSERT_NE(early, nullptr);
    // Escort's section comes later in the file, so at the time this action is read no leader is
    // found and no start position is derived from one.
    EXPECT_EQ(early->followed, nullptr);
    EXPECT_FLOAT_EQ(early->initialPosition, 0.0f);

    // END_GAME with 0 and END_GAME with no number both end up with the value 5, so 0 is treated as
    // "use the default".
    EXPECT_EQ(Action(s, "Stop")->kind, 13);
    EXPECT_FLOAT_EQ(Action(s, "Stop")->value, 5.0f);
    EXPECT_FLOAT_EQ(Action(s, "Quit")->value, 5.0f);
    ScriptAction *fall = Action(s, "Fall");
    EXPECT_EQ(fall->kind, 3);
    EXPECT_EQ(fall->count, 30);
    EXPECT_FLOAT_EQ(fall->value, 1.5f);
    EXPECT_EQ(fall->ragdoll, 1);
    EXPECT_EQ(Action(s, "Duck")->kind, 8);
    EXPECT_FLOAT_EQ(Action(s, "Duck")->value, 2.5f);
    EXPECT_EQ(Action(s, "Duck")->count, 7);
    EXPECT_EQ(Action(s, "Brake")->kind, 9);

    // Actions newest first.
    std::vector<std::string> order;
    for (ScriptAction *a = s->actions; a; a = a->next)
        order.push_back(a->name);
    // Cruise was read first and Brake last; prepending each new action gives this reversed order.
    EXPECT_EQ(order, (std::vector<std::string>{"Brake", "Duck", "Fall", "Quit", "Stop",
                                               "EarlyFollow", "Follow", "Cruise"}));

    ScriptActor *limo = Actor(s, "Limo");
    ASSERT_NE(limo, nullptr);
    // The tag is compared with a fixed constant exactly as stored.
    EXPECT_EQ(limo->tag, 0x4D414342u);
    EXPECT_EQ(limo->type, 1);
    EXPECT_EQ(limo->subType, 1);
    EXPECT_STREQ(limo->objectName, "Limousine");
    EXPECT_EQ(limo->startAction, cruise);
    EXPECT_EQ(limo->renderLevel, 2);
    EXPECT_STREQ(limo->materialFrom, "Paint");
    EXPECT_STREQ(limo->materialTo, "PaintBlue");
    ScriptActor *driver = Actor(s, "Driver");
    ASSERT_NE(driver, nullptr);
    // Only Driver's DRIVING key names Limo, yet Limo's boundActor is set too: the binding is
    // written on both actors, even though Limo was read earlier.
    EXPECT_EQ(limo->boundActor, driver);
    EXPECT_EQ(driver->boundActor, limo); // he sits in the car he drives
    // DRIVING sets flags to 0x21 while BIND_CHARACTER, used by Rider, leaves them 0; both store a
    // seat offset and heading.
    EXPECT_EQ(driver->flags, 0x21u);
    EXPECT_FLOAT_EQ(driver->seatOffset.z, -0.25f);
    EXPECT_FLOAT_EQ(driver->seatHeading, 90.0f);
    ScriptActor *rider = Actor(s, "Rider");
    ASSERT_NE(rider, nullptr);
    EXPECT_EQ(rider->boundActor, limo);
    EXPECT_EQ(rider->flags, 0u);
    EXPECT_FLOAT_EQ(rider->seatHeading, 45.0f);
    EXPECT_FLOAT_EQ(rider->placement.y, 4.0f);
    EXPECT_FLOAT_EQ(rider->placementHeading, 180.0f);

    // Actors: newest first from the head, in reading order from the tail.
    EXPECT_EQ(s->firstActor, rider);
    // Actors are prepended at firstActor and linked backwards through previous, so walking from
    // lastActor gives file order.
    EXPECT_EQ(s->lastActor, limo);
    std::vector<std::string> forwards;
    for (ScriptActor *a = s->lastActor; a; a = a->previous)
        forwards.push_back(a->name);
    EXPECT_EQ(forwards, (std::vector<std::string>{"Limo", "Escort", "Driver", "Rider"}));

    // The escort's reactions, newest first.
    ScriptActor *escort = Actor(s, "Escort");
    ASSERT_NE(escort, nullptr);
    EXPECT_EQ(escort->subType, 4);
    EXPECT_EQ(escort->startAction, follow);
    std::vector<int32_t> triggers;
    for (ScriptReaction *r = escort->reactions; r; r = r->next)
        triggers.push_back(r->trigger);
    // File order was 1 (no_shots_fired), 14 (disabled), 15 (DAMAGED), 23 (a chained action name),
    // 21 (PLANE), 22 (BOX), 9 (VEHICLE_IMPACT); the list holds them reversed.
    EXPECT_EQ(triggers, (std::vector<int32_t>{9, 22, 21, 23, 15, 14, 1}));
    ScriptReaction *impact = escort->reactions;
    EXPECT_FLOAT_EQ(impact->threshold, 12.5f);
    ScriptReaction *box = impact->next;
    EXPECT_FLOAT_EQ(box->boxMin.x, 1.0f);
    EXPECT_FLOAT_EQ(box->boxMax.z, 6.0f);
    ScriptReaction *plane = box->next;
    EXPECT_FLOAT_EQ(plane->plane[0], 1.0f);
    // The plane is written "1, 0, 0, 4" and its fourth number is stored negated, so 4 reads back
    // as -4.
    EXPECT_FLOAT_EQ(plane->plane[3], -4.0f);
    ScriptReaction *chain = plane->next;
    EXPECT_EQ(chain->action, Action(s, "Stop"));
    EXPECT_EQ(chain->chainedAction, Action(s, "Brake"));
    // chain->next is the DAMAGED reaction and the one after is the DELAYED_REACTION, the only one
    // given a delay.
    ScriptReaction *disabled = chain->next->next;
    EXPECT_FLOAT_EQ(disabled->delay, 1.5f);
    EXPECT_FLOAT_EQ(chain->delay, 0.0f);

    ScriptReaction *other = driver->reactions;
    ASSERT_NE(other, nullptr);
    // SOMEBODY_ELSE_KILLED (16) stores the named actor Escort and the following number 2 as test.
    EXPECT_EQ(other->trigger, 16);
    EXPECT_EQ(other->otherActor, escort);
    EXPECT_EQ(other->test, 2);

    // Positions are prepended too, so Depository, read second, heads the list.
    ASSERT_NE(s->positions, nullptr);
    EXPECT_STREQ(s->positions->name, "Depository");
    EXPECT_FLOAT_EQ(s->positions->position.z, 6.0f);
    ASSERT_NE(s->positions->next, nullptr);
    EXPECT_STREQ(s->positions->next->name, "Grassy");
    EXPECT_FLOAT_EQ(s->cameraMin.y, -20.0f);
    EXPECT_FLOAT_EQ(s->cameraMax.z, 30.0f);

    ScriptReaction *def = s->defaultReactions;
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->action, Action(s, "Duck"));
    // SHOT is trigger 5; PERSON and BIKE both map to 2 in their filters.
    EXPECT_EQ(def->trigger, 5);
    EXPECT_EQ(def->typeFilter, 2);
    EXPECT_EQ(def->subTypeFilter, 2);
    EXPECT_EQ(def->chaosLevel, 2);
}

// Trigger names match without regard to case; KILLED and DISABLED share 14, INJURED and DAMAGED
// share 15, and an unknown or empty name gives 0.
TEST_F(LevelScriptTest, TriggerNamesAndTheChaosClass)
{
    const struct
    {
        const char *name;
        int32_t code;
    } cases[] = {{"NO_SHOTS_FIRED", 1},
                 {"first_shot", 2},
                 {"Killed", 14},
                 {"DISABLED", 14},
                 {"injured", 15},
                 {"damaged", 15},
                 {"PLANE", 21},
                 {"CHAIN_REACTION", 23},
                 {"FOLLOWED_VEHICLE_STOPPED", 25},
                 {"NOPE", 0},
                 {"", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Scripting_TriggerCode(c.name), c.code) << c.name;
    // Only these points are checked: 0 gives class 0, 50 through 94 give 1, and 95 gives 2.
    EXPECT_EQ(Scripting_ChaosClass(0), 0);
    EXPECT_EQ(Scripting_ChaosClass(50), 1);
    EXPECT_EQ(Scripting_ChaosClass(94), 1);
    EXPECT_EQ(Scripting_ChaosClass(95), 2);
}

// Each bad file must raise a report with the expected caption and detail, yet still return a
// script.
TEST_F(LevelScriptTest, BadEntriesAreReportedAndReadingGoesOn)
{
    KeepAlive keep;
    const std::string longLine(500, 'v');
    const struct
    {
        std::string text;
        const char *caption;
        const char *detail;
    } cases[] = {
        {"[ACTOR]\n<WINGS>\n[ACTION]\n<NAME>\nGo\n", "Bad entry in actor script",
         "Actor = (Unnamed); Entry = <WINGS>"},
        {"[ACTOR]\n<NAME>\nBob\n<WINGS>\n", "Bad entry in actor script",
         "Actor = Bob; Entry = <WINGS>"},
        {"[ACTION]\n<FLY>\n", "Bad entry in action script", "Action = (Unnamed); Entry = <FLY>"},
        {"[ACTION]\n<NAME>\nGo\n<FLY>\n", "Bad entry in action script",
         "Action = Go; Entry = <FLY>"},
        {"[DEFAULT_REACTION]\n\n<WHEN>\n", "Bad entry in default reaction script",
         "Entry = <WHEN>"},
        {"[WEATHER]\nrain\n", "Bad entry in script", "Entry = [WEATHER]"},
        {"[ACTOR]\n<REACTION>\nMissing\nSHOT\n", "Can't find action in reaction",
         "Action = 'Missing'"},
        {"[ACTION]\n<NAME>\nGo\n[ACTOR]\n<REACTION>\nGo\nWHENEVER\n",
         "Can't find trigger type/action in reaction", "Trigger/Action = 'WHENEVER'"},
        {"[ACTION]\n<NAME>\n" + longLine + "\n<CONSTANT_SPEED>\n" + longLine + "\n<FLY>\n",
         "Bad entry in action script", "Entry = <FLY>"},
    };
    // script_ is replaced on every pass, and the last case's 500-character name and speed must not
    // stop the later <FLY> key from being reported.
    for (const auto &c : cases)
    {
        const uint32_t before = bz_Error_ReportCount();
        LevelScript *s = Load(c.text);
        ASSERT_NE(s, nullptr);
        // The count has to grow; a single case may raise more than one report, so only the last
        // report's caption and text are compared.
        EXPECT_GT(bz_Error_ReportCount(), before) << c.text;
        EXPECT_STREQ(bz_Error_LastReportCaption(), c.caption) << c.text;
        EXPECT_NE(std::string(bz_Error_LastReportText()).find(c.detail), std::string::npos)
            << bz_Error_LastReportText();
    }
    // The first case read on after the bad key: its action is there.
    LevelScript *s = Load(cases[0].text);
    ASSERT_NE(s->actions, nullptr);
    EXPECT_STREQ(s->actions->name, "Go");
    // A reaction naming an unknown action keeps no action; a line naming an action as the
    // trigger gives code 23.
    s = Load("[ACTION]\n<NAME>\nGo\n[ACTOR]\n<REACTION>\nNone\nGo\n");
    // The reaction is kept with no action, and because "Go" is an action name rather than a
    // trigger it becomes the chained-action trigger 23.
    ASSERT_NE(s->firstActor, nullptr);
    ASSERT_NE(s->firstActor->reactions, nullptr);
    EXPECT_EQ(s->firstActor->reactions->action, nullptr);
    EXPECT_EQ(s->firstActor->reactions->trigger, 23);
    // A missing script is an empty one.
    Scripting_FreeLevelScript(script_);
    // No Absent.TXT exists; loading still returns an allocated script whose action and actor lists
    // are empty.
    script_ = Scripting_LoadLevelScript("Dealey", "Absent", nullptr);
    ASSERT_NE(script_, nullptr);
    EXPECT_EQ(script_->actions, nullptr);
    EXPECT_EQ(script_->firstActor, nullptr);
    // A script named with its extension is opened under that name, nothing added.
    Scripting_FreeLevelScript(script_);
    // Opens Event.TXT as given and must not try Event.TXT.TXT; it still holds the "Go" action from
    // the last Load.
    script_ = Scripting_LoadLevelScript("Dealey", "Event.TXT", nullptr);
    ASSERT_NE(script_, nullptr);
    ASSERT_NE(script_->actions, nullptr);
    EXPECT_STREQ(script_->actions->name, "Go");
}

// Each path key looks its path up as it is read: a name that finds none is reported even when
// a later key of the section names one that is found, and the last key gives the action its
// path (or none).
TEST_F(LevelScriptTest, EveryPathKeyIsLookedUpAsItIsRead)
{
    // A path name that is not found is reported at once with the caption "Can't find path", even
    // if a later key finds a path.
    KeepAlive keep;
    const struct
    {
        const char *keys;
        int32_t reports;
        const char *detail; // of the last report
        bool kept;          // a path is kept
        float offset;       // its offset
    } cases[] = {
        {"<PATH>\nNowhere\n<OFFSET_PATH>\n6\nElm\n", 1,
         "Action = Go; Path = Nowhere in script file TRACKS\\LEVELS\\Dealey\\Event", true, 6.0f},
        {"<OFFSET_PATH>\n2\nNowhere\n<PATH>\nElm\n", 1, "Action = Go; Path = Nowhere", true, 0.0f},
        {"<PATH>\nElm\n<PATH>\nNowhere\n", 1, "Action = Go; Path = Nowhere in script file", false,
         0.0f},
        {"<PATH>\nAbsent\n<PATH>\nNowhere\n", 2, "Path = Nowhere", false, 0.0f},
        {"<PATH>\nElm\n<OFFSET_PATH>\n-3\nElm\n", 0, nullptr, true, -3.0f},
    };
    // In the first case the report text includes the script's location written with backslashes;
    // in the third, the failing last key leaves the action with no path although Elm was found
    // earlier.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.keys);
        const uint32_t before = bz_Error_ReportCount();
        LevelScript *s = Load(std::string("[ACTION]\n<NAME>\nGo\n") + c.keys);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->actions, nullptr);
        // Exact count: case 4 has two failing keys and must report twice, and the valid negative
        // offset in case 5 must report nothing.
        EXPECT_EQ(bz_Error_ReportCount(), before + static_cast<uint32_t>(c.reports));
        if (c.detail)
        {
            EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't find path");
            EXPECT_NE(std::string(bz_Error_LastReportText()).find(c.detail), std::string::npos)
                << bz_Error_LastReportText();
        }
        if (!c.kept)
            EXPECT_EQ(s->actions->path, nullptr);
        else
        {
            ASSERT_NE(s->actions->path, nullptr);
            EXPECT_FLOAT_EQ(s->actions->path->offset, c.offset);
        }
    }
}

// Random streams of section headers, keys, names and numbers check that loading never makes a
// cyclic or dangling list, whatever order or junk the keys come in.
TEST_F(LevelScriptTest, FuzzEveryListEndsAndEveryReactionNamesAScriptAction)
{
    KeepAlive keep;
    // A fixed seed keeps every run reproducible; the failing text is printed with each failed
    // expectation.
    std::mt19937 random(20261212u);
    const char *const pieces[] = {"[ACTOR]",
                                  "[ACTION]",
                                  "[POSITION]",
                                  "[CAMERA_BOUNDS]",
                                  "[DEFAULT_REACTION]",
                                  "[X]",
                                  "<NAME>",
                                  "<REACTION>",
                                  "<DELAYED_REACTION>",
                                  "<CONSTANT_FOLLOW>",
                                  "<DRIVING>",
                                  "<BIND_CHARACTER>",
                                  "<END_GAME>",
                                  "<PLACEMENT>",
                                  "<OFFSET_PATH>",
                                  "A",
                                  "B",
                                  "C",
                                  "PLANE",
                                  "BOX",
                                  "SHOT",
                                  "1 2 3",
                                  "5",
                                  "-7.5",
                                  "SOMEBODY_ELSE_KILLED",
                                  "}",
                                  "// x"};
    for (FuzzRounds rounds(2000, 50, 300); rounds.Next();)
    {
        std::string text;
        // From 0 to 79 lines, each picked uniformly from the pieces, so empty files and sections
        // without their values are included.
        const int lines = static_cast<int>(random() % 80);
        for (int i = 0; i < lines; ++i)
            text += std::string(pieces[random() % std::size(pieces)]) + "\n";
        LevelScript *s = Load(text);
        ASSERT_NE(s, nullptr);
        // nullptr is in the set so that reactions and actors with no action pass; any other
        // pointer must be one of this script's own actions.
        std::set<const ScriptAction *> actions = {nullptr};
        int n = 0;
        // The 10000 cap stops the walk if the list loops back on itself; reaching it fails the
        // round.
        for (ScriptAction *a = s->actions; a && n < 10000; a = a->next, ++n)
            actions.insert(a);
        ASSERT_LT(n, 10000) << text;
        auto checkReactions = [&](const ScriptReaction *r)
        {
            int m = 0;
            for (; r && m < 10000; r = r->next, ++m)
            {
                EXPECT_TRUE(actions.count(r->action)) << text;
                EXPECT_TRUE(actions.count(r->chainedAction)) << text;
                // Trigger codes must stay within 0 to 25, the range seen in
                // TriggerNamesAndTheChaosClass.
                EXPECT_GE(r->trigger, 0);
                EXPECT_LE(r->trigger, 25);
            }
            EXPECT_LT(m, 10000) << text;
        };
        checkReactions(s->defaultReactions);
        int actors = 0;
        for (ScriptActor *a = s->firstActor; a && actors < 10000; a = a->next, ++actors)
        {
            EXPECT_TRUE(actions.count(a->startAction)) << text;
            checkReactions(a->reactions);
        }
        ASSERT_LT(actors, 10000) << text;
        // Counting back from lastActor along previous must give the same number as counting
        // forward, so both link directions agree.
        int backwards = 0;
        for (ScriptActor *a = s->lastActor; a && backwards < 10000; a = a->previous)
            ++backwards;
        EXPECT_EQ(backwards, actors) << text;
        // Every followed actor must be one that is in the actor list, not a pointer left over from
        // something else.
        for (ScriptAction *a = s->actions; a; a = a->next)
            if (a->followed)
            {
                bool found = false;
                for (ScriptActor *b = s->firstActor; b; b = b->next)
                    found = found || b == a->followed;
                EXPECT_TRUE(found) << text;
            }
    }
}
} // namespace
