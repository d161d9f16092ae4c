// The game's physics hooks against a fake mechanics world: the start-up values, the contact
// dispatcher with fake reactions (kinds, one and two bodies, bodies outside the world, the
// swapped event field by field, the event time during playback) and the "PhysicsEdges" switch.
#include "dynamics/Dynamics.h"
#include "collision/CollisionTolerance.h"
#include "core/Memory.h"
#include "console/Console.h"
#include "game/common/GameServices.h"
#include "game/world/PhysicsHooks.h"
#include "game/view/ViewPorts.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"
#include "CubeModel.h"
#include "models/ModelCleanup.h"
#include "models/SceneLink.h"
#include "scene/Path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
// The state each fake world query returns for one body; inWorld starts at 1, so a body is inside
// the world unless a test clears it.
struct FakeBody
{
    int32_t inWorld = 1;
    uint32_t kindWord = 0;
    int32_t cue = 0;
    uint32_t value = 0;
    void *secondData = nullptr;
    bzM34 matrix = {};
};

// Records what the hooks under test pass to the world and reaction tables, so each test can read
// back what set-up or dispatch did.
struct FakeWorld
{
    std::map<const BZDObject *, FakeBody> bodies;
    std::vector<GamePhysicsContact> records;
    std::map<int32_t, uintptr_t> parameters;
    float gravity = 0.0f;
    float tuning = 0.0f;
    int32_t hasBuffer = 0;
    // Holds the contact callback that set-up registers; the start-up test expects the dispatcher
    // itself here.
    void (*callback)(int32_t, const void *) = nullptr;
    std::vector<std::string> reactions;
    std::vector<GameContactEvent> events;
    std::vector<float> times;
    // Counts the model lumps the fake edge builder has given lines, so a second run can be checked
    // to build nothing.
    int32_t edgeBuilds = 0;
};
// Points at the running fixture's world_ from SetUp to TearDown; the fake tables are captureless
// lambdas, so this global is their only way to reach test state.
FakeWorld *gWorld;

// std::map::operator[] inserts a default FakeBody for a pointer not seen before, so an unset body
// reads as inside the world with kind word 0, cue 0 and value 0.
FakeBody &Of(const BZDObject *body)
{
    return gWorld->bodies[body];
}

// Each captureless lambda converts to a plain function pointer; the setters store their argument
// in gWorld, the body queries answer from Of, and the record reader copies the i-th record out of
// the array the dispatcher was given.
const GamePhysicsWorld kFakeWorld = {
    [](void (*callback)(int32_t, const void *)) { gWorld->callback = callback; },
    [](float g) { gWorld->gravity = g; },
    [](int32_t n, uintptr_t value) { gWorld->parameters[n] = value; },
    []() { return gWorld->hasBuffer; },
    [](float value) { gWorld->tuning = value; },
    [](const void *records, int32_t i, GamePhysicsContact *out)
    { *out = static_cast<const GamePhysicsContact *>(records)[i]; },
    [](const BZDObject *b) { return Of(b).inWorld; },
    [](const BZDObject *b) { return Of(b).kindWord; },
    [](const BZDObject *b) { return Of(b).cue; },
    [](const BZDObject *b) { return Of(b).value; },
    [](const BZDObject *b) { return Of(b).secondData; },
    [](const BZDObject *b) -> const bzM34 * { return &Of(b).matrix; },
    // Every model lump of the tree gets a poly-line child, each one counted.
    [](bzLump *root)
    {
        // The lump attached during the walk is a polyline, so the walk may reach it, but the type
        // test keeps it from being counted or given lines.
        for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
            if (l->type == BZ_LUMP_TYPE_MODEL)
            {
                ++gWorld->edgeBuilds;
                bz_Lump_Attach(l, bz_Lump_Create(BZ_LUMP_TYPE_POLYLINE, "edges"));
            }
    },
};

// Reaction names and event copies are pushed together, so events[i] is the event of reactions[i].
void Record(const char *what, const GameContactEvent *e)
{
    gWorld->reactions.push_back(what);
    gWorld->events.push_back(*e);
}

// The cue reaction is named "cue N" so a case can tell whose cue was played; the time entry stores
// only the time it is given, which is what the table's time counts check.
const GameContactReactions kFakeReactions = {
    [](int32_t cue, const GameContactEvent *e)
    { Record(("cue " + std::to_string(cue)).c_str(), e); },
    [](const GameContactEvent *, float time) { gWorld->times.push_back(time); },
    [](const GameContactEvent *e) { Record("accessory", e); },
    [](const GameContactEvent *e) { Record("ragdoll", e); },
};

// Saves the four globals the hooks touch (hooks, physics settings, collision tolerance, services)
// and restores them in TearDown, so each test starts from the fake tables.
class PhysicsHooksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gWorld = &world_;
        saved_ = gGamePhysicsHooks;
        savedSettings_ = bzgPhysSettings;
        savedTolerance_ = bzCollisionTolerance;
        savedServices_ = gGameServices;
        // Zeroing first leaves every hook the test does not install null, so the contact buffer
        // starts as nullptr.
        gGamePhysicsHooks = {};
        gGamePhysicsHooks.world = kFakeWorld;
        gGamePhysicsHooks.reactions = kFakeReactions;
        // A fixed time lets the dispatch table check that every posted time is 12.5.
        gGamePhysicsHooks.eventTime = []() { return 12.5f; };
        // With the console reset, a command found after set-up comes from this test's own set-up.
        ResetConsole();
    }
    void TearDown() override
    {
        // Runs while this test's hooks are still installed, before the saved ones come back.
        Game_FreePhysicsHooks();
        gGamePhysicsHooks = saved_;
        bzgPhysSettings = savedSettings_;
        bzCollisionTolerance = savedTolerance_;
        gGameServices = savedServices_;
        ResetConsole();
        gWorld = nullptr;
    }
    // The three bodies serve only as distinct addresses keying FakeWorld::bodies; the fake never
    // reads their contents.
    BZDObject *Body(int i) { return &bodies_[i]; }
    // A contact between bodies a and b (b null for one body).
    GamePhysicsContact Contact(BZDObject *a, BZDObject *b, float strength = 2.0f)
    {
        // A distinct value in every field lets the swap test tell which side each event field came
        // from; data[1] is null exactly when body[1] is.
        GamePhysicsContact c = {};
        c.strength = strength;
        c.body[0] = a;
        c.body[1] = b;
        c.point = {1, 2, 3};
        c.localPoint = {4, 5, 6};
        c.normal = {0, 1, 0};
        c.second = {0, -1, 0};
        c.data[0] = &dataA_;
        c.data[1] = b ? &dataB_ : nullptr;
        c.value = 0x11;
        c.extra = 0x22;
        c.otherSideValue = 0x33;
        c.flags = 0x5;
        return c;
    }
    // Clearing the logs first makes each check cover only this call's contacts; the vector's data
    // is the record array the fake reader indexes.
    void Dispatch(const std::vector<GamePhysicsContact> &contacts)
    {
        world_.reactions.clear();
        world_.events.clear();
        world_.times.clear();
        Game_DispatchContacts(static_cast<int32_t>(contacts.size()), contacts.data());
    }

    FakeWorld world_;
    BZDObject bodies_[3] = {};
    // Only their addresses matter: they become the contact's data pointers and a body's second
    // data.
    int dataA_ = 0, dataB_ = 0, secondData_ = 0;
    GamePhysicsHooks saved_{};
    bzPhysSettings savedSettings_{};
    float savedTolerance_ = 0.0f;
    GameServices savedServices_{};
};

TEST_F(PhysicsHooksTest, StartUpSetsGravityParametersBufferTolerancesAndTuning)
{
    Game_SetupPhysicsHooks();
    // The callback set-up hands to the world is the dispatcher itself.
    EXPECT_EQ(world_.callback, Game_DispatchContacts);
    EXPECT_FLOAT_EQ(world_.gravity, 10.0f);
    EXPECT_EQ(world_.parameters[5], 0x80000000u);
    EXPECT_EQ(world_.parameters[6], 0x80000000u);
    EXPECT_EQ(world_.parameters[2], static_cast<uintptr_t>(-1));
    ASSERT_NE(world_.parameters.count(15), 0u);
    // Parameter 15 carries the contact buffer's address as an integer.
    const auto *buffer = reinterpret_cast<const uint8_t *>(world_.parameters[15]);
    ASSERT_EQ(buffer, gGamePhysicsHooks.contactBuffer);
    int32_t capacity = 0;
    // The buffer's first four bytes hold the record capacity; memcpy reads them without relying on
    // alignment.
    std::memcpy(&capacity, buffer, sizeof capacity);
    EXPECT_EQ(capacity, 500);
    // Room for 500 records of 68 bytes each: at least 34000 bytes.
    EXPECT_GE(bz_MemSize(buffer), 500u * 68u);
    EXPECT_FLOAT_EQ(bzgPhysSettings.contactDistance, 0.001f);
    EXPECT_FLOAT_EQ(bzCollisionTolerance, 0.001f);
    EXPECT_FLOAT_EQ(bzgPhysSettings.contactSpeedTolerance, 0.025f);
    EXPECT_FLOAT_EQ(bzgPhysSettings.restFactor, 10.0f);
    EXPECT_EQ(bzgPhysSettings.frictionPassLimit, 3);
    EXPECT_FLOAT_EQ(world_.tuning, 700.0f);
    const bzConsoleState *console = bz_Console_GetState();
    bool found = false;
    // Searching by name keeps the check independent of where among the commands it was registered.
    for (int32_t i = 0; i < console->commandCount; ++i)
        if (std::strcmp(console->commands[i].name, "PhysicsEdges") == 0)
        {
            found = true;
            EXPECT_STREQ(console->commands[i].help,
                         "Display the edges of the track that physics objects collide with");
            EXPECT_EQ(console->commands[i].kind, 2);
        }
    EXPECT_TRUE(found);
}

TEST_F(PhysicsHooksTest, WithoutAWorldTableOfItsOwnTheGameSetsTheMediumsGravity)
{
    // The medium's gravity is a global outside the fixture's saved set, so the test saves it here
    // and restores it at its end.
    const float before = bz_Medium_GetGravity();
    // A value other than 10 makes the set-up's write visible.
    bz_Medium_SetGravity(9.80665f);
    // With an empty world table, set-up sets the medium's gravity instead of calling a table
    // entry.
    gGamePhysicsHooks.world = {};
    Game_SetupPhysicsHooks();
    EXPECT_EQ(bz_Medium_GetGravity(), 10.0f);
    bz_Medium_SetGravity(before);
}

TEST_F(PhysicsHooksTest, ARootWithABufferKeepsIt)
{
    // With the fake reporting a buffer already present, set-up neither allocates one nor passes
    // parameter 15.
    world_.hasBuffer = 1;
    Game_SetupPhysicsHooks();
    EXPECT_EQ(world_.parameters.count(15), 0u);
    EXPECT_EQ(gGamePhysicsHooks.contactBuffer, nullptr);
}

TEST_F(PhysicsHooksTest, DispatchTable)
{
    // One row per contact: each body's kind word and cue, whether there is a second body, whether
    // each body is outside the world, the strength, the expected reactions in order and the number
    // of time posts.
    struct Case
    {
        const char *name;
        uint32_t kindA, kindB;
        int32_t cueA, cueB;
        bool twoBodies, outsideA, outsideB;
        float strength;
        std::vector<std::string> reactions;
        size_t times; // script-code posts
    };
    // By these rows kind 1 plays the cue, 2 an accessory reaction and 4 a ragdoll; 0x100 has low
    // byte 0, so cue 7 is never played; strength 0 or a body outside the world gives no reaction
    // at all, even for the body inside.
    const Case cases[] = {
        {"strength 0", 1, 0, 7, 0, false, false, false, 0.0f, {}, 0},
        {"one body cue", 1, 0, 7, 0, false, false, false, 2.0f, {"cue 7"}, 1},
        {"cue word of a kind-0 body is not read", 0x100, 0, 7, 0, false, false, false, 2.0f, {}, 0},
        {"one body accessory", 2, 0, 0, 0, false, false, false, 2.0f, {"accessory"}, 0},
        {"one body character", 4, 0, 0, 0, false, false, false, 2.0f, {"ragdoll"}, 0},
        {"two bodies, both sides", 1, 4, 3, 0, true, false, false, 1.0f, {"cue 3", "ragdoll"}, 1},
        {"two cues", 1, 1, 3, 9, true, false, false, 1.0f, {"cue 3", "cue 9"}, 2},
        {"accessory and nothing", 2, 0, 0, 0, true, false, false, 1.0f, {"accessory"}, 0},
        {"second body outside the world", 1, 2, 3, 0, true, false, true, 1.0f, {}, 0},
        {"first body outside the world", 1, 2, 3, 0, true, true, false, 1.0f, {}, 0},
    };
    for (const Case &c : cases)
    {
        // Both bodies are reset so that no field set by an earlier case leaks into the next.
        Of(Body(0)) = {};
        Of(Body(1)) = {};
        Of(Body(0)).kindWord = c.kindA;
        Of(Body(0)).cue = c.cueA;
        Of(Body(0)).inWorld = !c.outsideA;
        Of(Body(1)).kindWord = c.kindB;
        Of(Body(1)).cue = c.cueB;
        Of(Body(1)).inWorld = !c.outsideB;
        Dispatch({Contact(Body(0), c.twoBodies ? Body(1) : nullptr, c.strength)});
        EXPECT_EQ(world_.reactions, c.reactions) << c.name;
        EXPECT_EQ(world_.times.size(), c.times) << c.name;
        for (const GameContactEvent &e : world_.events)
        {
            // Each event's working strength is the contact's strength, and the contact's flags 0x5
            // arrive as 0x4.
            EXPECT_FLOAT_EQ(e.workingStrength, c.strength) << c.name;
            EXPECT_EQ(e.flags, 0x4u) << c.name; // bit 0 cleared
        }
        for (float t : world_.times)
            EXPECT_FLOAT_EQ(t, 12.5f);
    }
    // Several records: each is dispatched on its own.
    Of(Body(0)) = {};
    // Of three kind-4 one-body records, the middle one has strength 0 and is skipped; the other
    // two still each give a ragdoll reaction.
    Of(Body(0)).kindWord = 4;
    Dispatch(
        {Contact(Body(0), nullptr), Contact(Body(0), nullptr, 0.0f), Contact(Body(0), nullptr)});
    EXPECT_EQ(world_.reactions, (std::vector<std::string>{"ragdoll", "ragdoll"}));
}

TEST_F(PhysicsHooksTest, TheSecondBodysEventIsTheFirstsSwapped)
{
    Of(Body(0)).kindWord = 0x301; // kind 1 in the low byte
    Of(Body(0)).cue = 5;
    Of(Body(0)).value = 0x44;
    Of(Body(1)).kindWord = 2;
    Of(Body(1)).value = 0x55;
    const GamePhysicsContact c = Contact(Body(0), Body(1));
    GameContactEvent a, b;
    // Index 0 builds the event as seen from body 0, index 1 as seen from body 1.
    Game_BuildContactEvent(&c, 0, &a);
    Game_BuildContactEvent(&c, 1, &b);
    // The first body's event.
    EXPECT_EQ(a.otherHasKind, 1);
    EXPECT_EQ(a.self, Body(0));
    EXPECT_EQ(a.other, Body(1));
    EXPECT_EQ(a.selfKind, 1);
    EXPECT_EQ(a.otherKind, 2);
    EXPECT_EQ(a.selfCue, 5);
    EXPECT_EQ(a.otherCue, 0);
    EXPECT_FLOAT_EQ(a.strength, 2.0f);
    EXPECT_FLOAT_EQ(a.point.z, 3.0f);
    EXPECT_FLOAT_EQ(a.localPoint.x, 4.0f);
    EXPECT_FLOAT_EQ(a.first.y, 1.0f);
    EXPECT_FLOAT_EQ(a.second.y, -1.0f);
    EXPECT_EQ(a.selfData, &dataA_);
    EXPECT_EQ(a.otherData, &dataB_);
    EXPECT_EQ(a.value, 0x11u);
    EXPECT_EQ(a.extra, 0x22u);
    // Body 1's value 0x55 is read through the world, whereas body 1's own event gets the contact's
    // otherSideValue 0x33 rather than body 0's 0x44.
    EXPECT_EQ(a.otherValue, 0x55u);
    // Both stay zero for a two-body contact; the one-body test shows them filled.
    EXPECT_EQ(a.valueAgain, 0u);
    EXPECT_EQ(a.firstSecondData, nullptr);
    // Fields 2-7 and 10-23 change places, 26 is the other side's value.
    EXPECT_EQ(b.self, a.other);                 // 2
    EXPECT_EQ(b.other, a.self);                 // 3
    EXPECT_EQ(b.selfKind, a.otherKind);         // 4
    EXPECT_EQ(b.otherKind, a.selfKind);         // 5
    EXPECT_EQ(b.selfCue, a.otherCue);           // 6
    EXPECT_EQ(b.otherCue, a.selfCue);           // 7
    EXPECT_FLOAT_EQ(b.point.x, a.localPoint.x); // 10-12
    EXPECT_FLOAT_EQ(b.point.y, a.localPoint.y);
    EXPECT_FLOAT_EQ(b.point.z, a.localPoint.z);
    EXPECT_FLOAT_EQ(b.localPoint.x, a.point.x); // 13-15
    EXPECT_FLOAT_EQ(b.localPoint.y, a.point.y);
    EXPECT_FLOAT_EQ(b.localPoint.z, a.point.z);
    EXPECT_FLOAT_EQ(b.first.y, a.second.y); // 16-18
    EXPECT_FLOAT_EQ(b.second.y, a.first.y); // 19-21
    EXPECT_EQ(b.selfData, a.otherData);     // 22
    EXPECT_EQ(b.otherData, a.selfData);     // 23
    EXPECT_EQ(b.otherValue, 0x33u);         // 26
    // Fields outside the swapped ranges are the same in both events.
    EXPECT_EQ(b.value, a.value);
    EXPECT_EQ(b.extra, a.extra);
    EXPECT_FLOAT_EQ(b.strength, a.strength);
}

TEST_F(PhysicsHooksTest, AOneBodyContactTakesThePointIntoTheBody)
{
    FakeBody &body = Of(Body(0));
    // Kind 4, so the body is a ragdoll body.
    body.kindWord = 4;
    body.secondData = &secondData_;
    // A quarter turn about y: x axis (0, 0, -1), y axis (0, 1, 0), z axis (1, 0, 0).
    body.matrix.row[0] = {0, 0, -1};
    body.matrix.row[1] = {0, 1, 0};
    body.matrix.row[2] = {1, 0, 0};
    // The translation (10, 20, 30) takes no part in the values checked: (1,2,3)·(0,0,-1) = -3
    // gives 3, ·(0,1,0) = 2 gives -2, ·(1,0,0) = 1 gives -1.
    body.matrix.row[3] = {10, 20, 30};
    GamePhysicsContact c = Contact(Body(0), nullptr);
    c.normal = {1, 0, 0};
    GameContactEvent e;
    Game_BuildContactEvent(&c, 0, &e);
    EXPECT_EQ(e.other, nullptr);
    EXPECT_EQ(e.otherHasKind, 0);
    // Negated products of the point (1, 2, 3) with the rotation rows.
    EXPECT_FLOAT_EQ(e.localPoint.x, 3.0f);
    EXPECT_FLOAT_EQ(e.localPoint.y, -2.0f);
    EXPECT_FLOAT_EQ(e.localPoint.z, -1.0f);
    // The first vector through the body's rotation: (1, 0, 0) M = the x axis row.
    EXPECT_FLOAT_EQ(e.second.x, 0.0f);
    EXPECT_FLOAT_EQ(e.second.z, -1.0f);
    // Contact leaves data[1] null for one body, so the event has no other data.
    EXPECT_EQ(e.otherData, nullptr);
    EXPECT_EQ(e.otherValue, 0u);
    // For one body, valueAgain carries the contact's value 0x11.
    EXPECT_EQ(e.valueAgain, 0x11u);
    // Filled from the body's second data query.
    EXPECT_EQ(e.firstSecondData, &secondData_);
}

TEST_F(PhysicsHooksTest, TheEventTimeIsTheReplaysDuringPlayback)
{
    gGamePhysicsHooks.eventTime = nullptr;
    Game_SetupPhysicsHooks(); // puts the game's own event time in
    Of(Body(0)).kindWord = 1;
    Of(Body(0)).cue = 2;
    // Static, so the captureless lambda below can read it; it is set back to 1 at the end.
    static int32_t playing = 1;
    // During playback the replay's frame time, 42.25, is posted as it is.
    gGameServices.replayPlayingBack = []() { return playing; };
    gGameServices.replayFrameTime = []() { return 42.25f; };
    gGameServices.milliseconds = []() { return uint32_t{7500}; };
    Dispatch({Contact(Body(0), nullptr)});
    EXPECT_EQ(world_.times, std::vector<float>{42.25f});
    playing = 0;
    Dispatch({Contact(Body(0), nullptr)});
    ASSERT_EQ(world_.times.size(), 1u);
    EXPECT_FLOAT_EQ(world_.times[0], 7.5f); // the clock's milliseconds x 0.001
    playing = 1;
}

TEST_F(PhysicsHooksTest, PhysicsEdgesTwiceBuildsTheLinesOnce)
{
    GameViewPorts saved = gGameViewPorts;
    // World holds model a and a null group holding model b, so a count of 2 shows the builder
    // reaches the nested model too.
    bzLump *track = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    bzLump *a = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, "a");
    bzLump *b = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, "b");
    bzLump *group = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "group");
    bz_Lump_Attach(track, a);
    bz_Lump_Attach(track, group);
    bz_Lump_Attach(group, b);
    gGameViewPorts.level = track;
    Game_ShowPhysicsEdges(0, nullptr);
    EXPECT_EQ(world_.edgeBuilds, 2);
    // The second call builds nothing more; the count stays at 2.
    Game_ShowPhysicsEdges(0, nullptr);
    EXPECT_EQ(world_.edgeBuilds, 2);
    // a's first child is the "edges" polyline the fake attached.
    ASSERT_NE(a->firstChild, nullptr);
    EXPECT_EQ(a->firstChild->type, BZ_LUMP_TYPE_POLYLINE);
    bz_Lump_DestroyTree(track);
    gGameViewPorts = saved;
}

// The real builder, as the game's set-up installs it, through the console command: a cube
// model lump of the track gets a white line lump through the visible edges of its faces (the
// diagonals of its sides lie flat and stay hidden), and a lump that is not a model none. The
// track's moving objects, a model lump bound to the dynamics and one bound to a pooled object,
// get no lines either: the switch shows what stands still for the physics to collide with.
TEST_F(PhysicsHooksTest, PhysicsEdgesBuildsTheLinesOfTheTracksStandingModels)
{
    bz_Models_InstallSceneServices();
    GameViewPorts saved = gGameViewPorts;
    // With no builder in the table, set-up installs the game's own.
    gGamePhysicsHooks.world.addEdgeLines = nullptr;
    Game_SetupPhysicsHooks();
    bzModel *cube = MakeCubeModel("cube", nullptr, 0.0f, 1.0f);
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(bz_MarkModelEdges(cube), 0);
    bzLump *track = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    // All three lumps share the one cube model.
    bzLump *model = bz_Lump_CreateModel(cube);
    bzLump *bound = bz_Lump_CreateModel(cube);
    bzLump *pooled = bz_Lump_CreateModel(cube);
    // Static, so its address stays valid for the whole test.
    static int32_t element;
    bound->dynamicsElement = &element;
    pooled->poolSlot = 2;
    bz_Lump_Attach(track, pooled);
    bz_Lump_Attach(track, bound);
    bz_Lump_Attach(track, model);
    gGameViewPorts.level = track;
    // Runs the command twice through the console, which returns 1 each time.
    EXPECT_EQ(bz_Console_ExecLine("PhysicsEdges"), 1);
    EXPECT_EQ(bz_Console_ExecLine("PhysicsEdges"), 1);
    ASSERT_NE(model->firstChild, nullptr);
    EXPECT_EQ(model->firstChild->next, nullptr); // built once
    EXPECT_EQ(model->firstChild->type, BZ_LUMP_TYPE_POLYLINE);
    EXPECT_STREQ(model->firstChild->name, "line");
    const auto *path = static_cast<const bzPath *>(model->firstChild->object);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->count, 24); // twelve edges, two points each
    EXPECT_EQ(bound->firstChild, nullptr);
    EXPECT_EQ(pooled->firstChild, nullptr);
    // The track's root is no model: its children are the three model lumps and nothing more.
    int32_t children = 0;
    for (bzLump *c = track->firstChild; c; c = c->next)
        children += c->type == BZ_LUMP_TYPE_MODEL ? 1 : 100;
    EXPECT_EQ(children, 3);
    bound->dynamicsElement = nullptr;
    bz_Lump_DestroyTree(track);
    bz_ReleaseModel(cube);
    gGameViewPorts = saved;
    bz_Models_RemoveSceneServices();
}
} // namespace
