// The game's physics hooks over the real mechanics: bodies with contact kinds fall and drive on
// flat ground, the mechanics' contact hook queues their contacts during the steps, and the game
// frame's dispatch hands them to the reactions (a recording table, and the game's own with the
// real sound layer for the crash cue).
#include "game/world/ContactReactions.h"
#include "game/view/GameSound.h"
#include "game/world/PhysicsHooks.h"

#include "ClockVirtualCounter.h"
#include "GroundScenario.h"
#include "SoundLayerSupport.h"
#include "collision/CollisionTolerance.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "console/Console.h"
#include "dynamics/Dynamics.h"
#include "support/MechTestSupport.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// One recorded call: the reaction's label (a cue label carries the cue number it was given) and a
// copy of the event, kept so it outlives the queue that held it.
struct Reaction
{
    std::string what;
    GameContactEvent event;
};
// Filled only by kRecording's reactions, cleared in SetUp and by a test before a phase it wants to
// examine on its own; Strongest and the tests' loops read it.
std::vector<Reaction> gReactions;

// The four reactions in the table's field order: cue, script (its float is ignored), accessory and
// ragdoll; each appends the event it receives to gReactions.
const GameContactReactions kRecording = {
    [](int32_t cue, const GameContactEvent *e) {
        gReactions.push_back({"cue " + std::to_string(cue), *e});
    },
    [](const GameContactEvent *e, float) {
        gReactions.push_back({"script", *e});
    },
    [](const GameContactEvent *e) {
        gReactions.push_back({"accessory", *e});
    },
    [](const GameContactEvent *e) {
        gReactions.push_back({"ragdoll", *e});
    },
};

class ContactDispatchTest : public MechTest
{
protected:
    // The clock is started and moved on a whole second before any mechanics frame, so every queued
    // event's time is past 1 s, which the landing test checks.
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_TRUE(ground_.Start());
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Sound_Init(), 0);
        // The hooks and the tolerance are saved before the hooks are cleared, so TearDown can
        // restore what other tests expect.
        saved_ = gGamePhysicsHooks;
        savedTolerance_ = bzCollisionTolerance;
        gGamePhysicsHooks = {};
        // Event times come from the mechanics' clock, which Frames moves 40 ms per frame.
        gGamePhysicsHooks.eventTime = [] { return bz_Mech_GetTimeSeconds(); };
        gReactions.clear();
        ResetConsole();
    }
    void TearDown() override
    {
        // The game's hooks are freed while the installed table is still in place, and only then is
        // the saved table restored.
        Game_FreePhysicsHooks();
        gGamePhysicsHooks = saved_;
        bzCollisionTolerance = savedTolerance_;
        ResetConsole();
        Sound_Reset();
        EXPECT_EQ(bz_Sound_Shutdown(), 0);
        MechTest::TearDown();
        ground_.Stop();
    }
    // The game's set-up over the real mechanics with these reactions (null: the game's own).
    void Install(const GameContactReactions *reactions)
    {
        if (reactions)
            gGamePhysicsHooks.reactions = *reactions;
        // The reactions are copied into the hooks before the set-up runs.
        Game_SetupPhysicsHooks();
    }
    // A box body of the mass over (lo)-(hi) at the position, falling under the medium's gravity
    // onto the ground.
    bzLump *Box(const char *name, bzV3 lo, bzV3 hi, bzV3 at, float mass)
    {
        bzLump *l = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
        lumps_.push_back(l);
        bzForm *form = BoxForm(lo, hi);
        // A simulated and stepped body of the given mass over the box form, placed at the
        // position; null means the body could not be made.
        EXPECT_NE(bz_Dyn_CreateObjectInWorld(l, 0, mass, 0.5f, form, &at,
                                             BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  nullptr);
        bz_Mech_SetMedium(l, BZ_MEDIUM_WEIGHT, 0);
        EXPECT_TRUE(ground_.OnGround(l));
        return l;
    }
    // Each frame moves the virtual clock 40 ms, steps the mechanics, which queue contacts through
    // the hook, and then dispatches that frame's queue, so 25 frames are 1 s.
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            counter_.AdvanceMs(40);
            bz_Timer_SmoothFrame();
            ASSERT_EQ(bz_Mech_Frame(), 0);
            Game_DispatchQueuedContacts();
        }
    }
    // Among the recorded reactions with this label whose event's self is the body, returns the one
    // with the greatest strength; an equal strength keeps the earlier one, and none gives null.
    static const Reaction *Strongest(const std::string &what, const BZDObject *self)
    {
        const Reaction *best = nullptr;
        for (const Reaction &r : gReactions)
            if (r.what == what && r.event.self == self &&
                (!best || r.event.strength > best->event.strength))
                best = &r;
        return best;
    }
    GroundScenario ground_;
    VirtualCounter counter_;
    GamePhysicsHooks saved_;
    float savedTolerance_ = 0.0f;
};

TEST_F(ContactDispatchTest, ABoxDroppedOnTheGroundReachesItsCueWithTheImpactAndItsFallingSpeed)
{
    Install(&kRecording);
    // The root's collision parameters are the default world's.
    uintptr_t value = 0;
    bzLump *box = Box("box", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {0, 3.0f, 0}, 1000.0f);
    bzLump *plain = Box("plain", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {5, 3.0f, 0}, 1000.0f);
    // Both parameters are read from the box, so they show what a body made by Box starts with.
    bz_DynCollision_GetParameter(box, 2, &value);
    EXPECT_EQ(value, static_cast<uintptr_t>(0xFFFFFFFFu));
    bz_DynCollision_GetParameter(box, 5, &value);
    EXPECT_EQ(value, uintptr_t{0x80000000u});
    // Strongest then looks for the label "cue 29", the number the cue reaction receives for this
    // box's contacts.
    ASSERT_EQ(Game_SetContactKind(box, GAME_CONTACT_CUE, SOUND_CUE_FIRST_CRASH, nullptr), 1);
    // A null lump is refused with 0.
    EXPECT_EQ(Game_SetContactKind(nullptr, GAME_CONTACT_CUE, 1, nullptr), 0);
    Frames(25); // 1 s: it lands after about 0.77 s at about 7.7 m/s
    const BZDObject *body = bz_Mech_Body(box);
    const Reaction *landing = Strongest("cue 29", body);
    ASSERT_NE(landing, nullptr);
    const GameContactEvent &e = landing->event;
    EXPECT_EQ(e.selfKind, GAME_CONTACT_CUE);
    EXPECT_EQ(e.selfCue, SOUND_CUE_FIRST_CRASH);
    EXPECT_EQ(e.other, nullptr);
    EXPECT_EQ(e.otherKind, GAME_CONTACT_NONE);
    EXPECT_GT(e.strength, 500.0f); // a tonne stopping from 7.7 m/s, a quarter at each corner
    EXPECT_EQ(e.workingStrength, e.strength);
    EXPECT_LT(e.selfVelocity.y, -5.0f); // before the impulse acted
    EXPECT_NEAR(e.point.y, 0.0f, 0.05f);
    EXPECT_LE(std::fabs(e.point.x), 0.55f);
    EXPECT_GT(std::fabs(e.first.y), 0.9f);
    EXPECT_GT(e.time, 1.0f);
    // Each cue event also posts the script's codes; the body without a kind reaches nothing.
    int32_t cues = 0, scripts = 0;
    for (const Reaction &r : gReactions)
    {
        EXPECT_NE(r.event.self, bz_Mech_Body(plain)) << r.what;
        cues += r.what == "cue 29";
        scripts += r.what == "script";
    }
    EXPECT_EQ(cues, scripts);
    // Once it has landed its contacts stay below a crash's impulse.
    gReactions.clear();
    Frames(25);
    for (const Reaction &r : gReactions)
        EXPECT_LT(r.event.strength, 500.0f) << r.event.time;
    // No contact was lost to a full queue in either phase.
    EXPECT_EQ(gGamePhysicsHooks.queue.dropped, 0);
}

TEST_F(ContactDispatchTest, ACarDrivingIntoAnAccessoryReachesBothSides)
{
    Install(&kRecording);
    int32_t accessoryData = 0;
    bzLump *car = Box("car", {-1, 0, -2}, {1, 1.2f, 2}, {0, 0.01f, 0}, 1000.0f);
    // The car's front face is at z = 2 and the post's near face at z = 3.7, so at 8 m/s the 1.7 m
    // gap closes in about 0.21 s, some six of the fifteen frames.
    bzLump *post = Box("post", {-0.3f, 0, -0.3f}, {0.3f, 1, 0.3f}, {0, 0.01f, 4.0f}, 50.0f);
    ASSERT_EQ(Game_SetContactKind(car, GAME_CONTACT_CUE, SOUND_CUE_FIRST_CRASH, nullptr), 1);
    ASSERT_EQ(Game_SetContactKind(post, GAME_CONTACT_ACCESSORY, 0, &accessoryData), 1);
    Frames(5); // settled on the ground
    bz_Mech_Body(car)->linearVelocity = {0, 0, 8.0f};
    bz_Mech_Wake(car);
    // Only the drive's contacts are kept, not the settling ones.
    gReactions.clear();
    Frames(15);
    const Reaction *hit = Strongest("accessory", bz_Mech_Body(post));
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->event.other, bz_Mech_Body(car));
    EXPECT_EQ(hit->event.selfKind, GAME_CONTACT_ACCESSORY);
    EXPECT_EQ(hit->event.otherKind, GAME_CONTACT_CUE);
    EXPECT_EQ(hit->event.otherCue, SOUND_CUE_FIRST_CRASH);
    EXPECT_EQ(hit->event.selfData, &accessoryData);
    EXPECT_GT(hit->event.strength, 0.0f);
    EXPECT_GT(hit->event.otherVelocity.z, 5.0f);
    // The last cue reaction whose other body is the post is taken.
    const Reaction *crash = nullptr;
    for (const Reaction &r : gReactions)
        if (r.what == "cue 29" && r.event.other == bz_Mech_Body(post))
            crash = &r;
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->event.self, bz_Mech_Body(car));
    EXPECT_EQ(crash->event.otherKind, GAME_CONTACT_ACCESSORY);
    EXPECT_EQ(crash->event.otherData, &accessoryData);
}

TEST_F(ContactDispatchTest, TheGamesReactionsSoundOneCrashForALanding)
{
    std::filesystem::create_directories("data/sounds");
    // One tone wave per crash cue, numbered from 1, so whichever crash cue is chosen has a sound
    // to play.
    for (int32_t i = SOUND_CUE_FIRST_CRASH; i <= SOUND_CUE_LAST_CRASH; ++i)
        WriteToneWave("data/sounds/CRASH" + std::to_string(i - SOUND_CUE_FIRST_CRASH + 1), 5.0f);
    Sound_Reset();
    // Banks are loaded after the reset, so they read the waves just written.
    Sound_LoadBanks();
    Install(nullptr);
    EXPECT_EQ(gGamePhysicsHooks.reactions.playCue, gGameContactReactions.playCue);
    bzLump *box = Box("box", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {0, 3.0f, 0}, 1000.0f);
    ASSERT_EQ(Game_SetContactKind(box, GAME_CONTACT_CUE, SOUND_CUE_FIRST_CRASH, nullptr), 1);
    const int32_t before = bz_Sound_GetInstanceCount();
    // 15 frames are 0.6 s, before the landing at about 0.77 s; the further 35 take the box to 2 s,
    // past the landing and its settling contacts.
    Frames(15); // still falling
    EXPECT_EQ(bz_Sound_GetInstanceCount(), before);
    Frames(35); // lands and comes to rest
    // Many contacts over the landing and rest, yet exactly one sound instance.
    EXPECT_EQ(bz_Sound_GetInstanceCount() - before, 1);
    const bzSoundInstance *crash = bz_Sound_FirstInstance();
    ASSERT_NE(crash, nullptr);
    int32_t cue = 0;
    // The instance's set is matched against each crash cue's set; 0 remains if none matches.
    for (int32_t i = SOUND_CUE_FIRST_CRASH; i <= SOUND_CUE_LAST_CRASH; ++i)
        cue = crash->set == gGameSound.cues[i] ? i : cue;
    EXPECT_NE(cue, 0);
}

TEST_F(ContactDispatchTest, TheQueueKeepsAtMostItsCapacityAndCountsTheRest)
{
    Install(&kRecording);
    bzLump *box = Box("box", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}, {0, 0.0f, 0}, 10.0f);
    ASSERT_EQ(Game_SetContactKind(box, GAME_CONTACT_CHARACTER, 0, nullptr), 1);
    // Seven rows more than the queue holds; rows 0 to 2 are not contacts, so capacity + 4 contacts
    // arrive and 4 of them are counted as dropped.
    std::vector<bzPhysRow> rows(GAME_CONTACT_BUFFER_CONTACTS + 7);
    for (bzPhysRow &row : rows)
    {
        row = {};
        row.bodyA = static_cast<BZDObject *>(static_cast<void *>(box)); // rows name the lumps
        row.type = BZ_ROW_CONTACT_PULLED;
        row.value = 3.0f;
        row.nA = {0, 1, 0};
    }
    rows[0].type |= BZ_ROW_OFF; // switched off: not a contact
    rows[1].type = BZ_ROW_FRICTION;
    rows[2].value = 0.0f; // no impulse
    rows[3].type = 0;     // a plain contact counts
    rows[4].type = BZ_ROW_CONTACT_TURN;
    Game_QueueContactRows(rows.data(), static_cast<int32_t>(rows.size()));
    EXPECT_EQ(gGamePhysicsHooks.queue.count, GAME_CONTACT_BUFFER_CONTACTS);
    EXPECT_EQ(gGamePhysicsHooks.queue.dropped, 4); // 507 rows, 3 not contacts
    Game_DispatchQueuedContacts();
    EXPECT_EQ(gGamePhysicsHooks.queue.count, 0);
    ASSERT_EQ(gReactions.size(), static_cast<size_t>(GAME_CONTACT_BUFFER_CONTACTS));
    // A character kind reaches the ragdoll reaction, and the first row kept is row 3 with its
    // impulse of 3.
    EXPECT_EQ(gReactions[0].what, "ragdoll");
    EXPECT_EQ(gReactions[0].event.strength, 3.0f);
    // Null rows queue nothing, whatever the count.
    Game_QueueContactRows(nullptr, 3); // nothing
    EXPECT_EQ(gGamePhysicsHooks.queue.count, 0);
}
} // namespace
