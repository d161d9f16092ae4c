// The hit reactions after a flight: path sequences on fake actors (scenery before scenery or
// the open end, the entry latch, an exit after an exit in one actor, a second pass after a
// re-traced path, one accessory hit twice, vehicles, a character already down) giving the fold
// mark (bit 31), the reactions sent and the 0x800 and 0x1000 marks; and the description lines
// from a test text table that names every key by itself.
#include "game/forensics/HitReactions.h"
#include "game/common/ShotRecord.h"
#include "game/common/TextTable.h"
#include "scene/Lump.h"

#include "FakeShotWorld.h"
#include "support/TestSupport.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The fold mark is bit 31 of a path's flags; Folds reads only this bit from each path once both
// dispatches have run.
constexpr uint32_t kFold = 0x80000000u;

// Each test gets a temporary directory, a fake shot world with two persons and a vehicle, and a
// text table in which every key stands for its own name, so a description line spells out the keys
// the analysis joined, in their order.
class HitReactionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is written under DATA; if mkdir fails because the directory already exists,
        // the result is not checked.
        mkdir("DATA", 0755);
        std::string text;
        // Each key is written as "[KEY] KEY", so a line such as "VERB_HIT THE_SCENERY" reads back
        // the chosen keys directly.
        for (const char *key :
             {"VERB_HIT",    "VERB_SMASH",    "VERB_EXITED",  "VERB_NICKED", "THE_SCENERY",
              "RICOCHET",    "LODGED",        "INTO_THE_AIR", "VESSAR_LIMO", "VEHICLE",
              "IN_THE_MALE", "IN_THE_FEMALE", "IN_THE_THE",   "KILLED_HIM",  "KILLED_HER",
              "BRAIN",       "HEART",         "KNOCKED",      "SHOT",        "OFF",
              "AWAY"})
            text += std::string("[") + key + "] " + key + "\n";
        // Only the possessive and the two bone names Add writes into boneNames[0] get real text,
        // so lines show 's and the bone words instead of raw names.
        text += "[POSSESSIVE] 's\n[Bip01 R Finger0] RIGHT_FINGER\n[Bip01 Spine] SPINE\n";
        WriteWholeFile("DATA/TEXT.TXT", text);
        Text_LoadTable();
        // A new record for each test keeps one test's paths out of the next.
        shot_ = std::make_unique<ShotRecord>();
        // ricochetPlayed is shared global state; resetting it here stops one test's ricochet from
        // changing whether the next test's cue plays.
        gHitReactions.ricochetPlayed = 0;
        // The car lump belongs to the fixture and is destroyed in TearDown; limo_ is built on it
        // and is told as VESSAR_LIMO, while any other vehicle is told as VEHICLE.
        car_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Limo");
        world_.car = car_;
        a_ = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON);
        b_ = world_.Actor("Consort", SCRIPT_ACTOR_PERSON);
        limo_ = world_.Actor("Limo", SCRIPT_ACTOR_VEHICLE, car_);
    }
    void TearDown() override
    {
        // These are the two resources SetUp made that no member releases on its own.
        Text_FreeTable();
        bz_Lump_DestroyTree(car_);
    }
    // Path i: actor, flags, first bone (with its name) and a point telling the paths apart.
    BulletPath &Add(ScriptActor *actor, uint32_t flags, int32_t bone = 2,
                    const char *boneName = "Bip01 Spine")
    {
        // Paths are appended at pathCount; tests reuse the array by setting pathCount back to 0
        // first.
        BulletPath &p = shot_->paths[shot_->pathCount];
        // Clearing the slot stops flags, accessory or description left from an earlier case from
        // leaking into this path.
        p = BulletPath{};
        p.actor = actor;
        p.flags = flags;
        // A negative bone means no bone was hit: boneCount is 0, although bones[0] still holds the
        // -1.
        p.boneCount = bone >= 0 ? 1 : 0;
        p.bones[0] = bone;
        std::strncpy(p.boneNames[0], boneName, SHOT_BONE_NAME_SIZE - 1);
        // x holds the path's index (0 for the first path, 1 for the second), so a reaction's
        // point.x shows which path supplied the point.
        p.hitInBone[0] = V(static_cast<float>(shot_->pathCount), 0.0f, 0.0f);
        ++shot_->pathCount;
        return p;
    }
    // An open end has no actor and no bone, and is told as INTO_THE_AIR.
    BulletPath &AddOpenEnd() { return Add(nullptr, PATH_OPEN_END, -1); }
    // The mark of each path, the way the flight ends it: dispatched twice.
    std::vector<bool> Folds()
    {
        // The second dispatch sees the marks the first one left, so the folds and lines reflect
        // both passes, as at the end of a flight.
        Forensic_DispatchHitReactions(shot_.get(), 1.0f);
        Forensic_DispatchHitReactions(shot_.get(), 1.0f);
        std::vector<bool> out;
        for (int32_t i = 0; i < shot_->pathCount; ++i)
            out.push_back((shot_->paths[i].flags & kFold) != 0);
        return out;
    }
    std::string Line(int32_t i) const { return shot_->paths[i].description; }

    // Members are built in declaration order, so the directory exists before the others and is
    // removed after them.
    ScopedTempDir dir_;
    FakeShotWorld world_;
    std::unique_ptr<ShotRecord> shot_;
    bzLump *car_ = nullptr;
    ScriptActor *a_ = nullptr;
    ScriptActor *b_ = nullptr;
    ScriptActor *limo_ = nullptr;
};

TEST_F(HitReactionTest, SceneryBeforeAHitIsFoldedAndTheRicochetPlaysOncePerFlight)
{
    // Only the glancing scenery path ahead of further paths is folded; the plain scenery path and
    // the open end are not.
    Add(nullptr, PATH_SCENERY | PATH_GLANCED, -1);
    Add(nullptr, PATH_SCENERY, -1);
    AddOpenEnd();
    EXPECT_EQ(Folds(), (std::vector<bool>{true, false, false}));
    // A single cue is sent for the whole flight, even though dispatch ran twice.
    EXPECT_EQ(world_.CueNumbers(), std::vector<int32_t>{27});
    EXPECT_EQ(Line(0), "VERB_HIT THE_SCENERY RICOCHET ***REMOVED***");
    EXPECT_EQ(Line(1), "VERB_HIT THE_SCENERY");
    EXPECT_EQ(Line(2), "INTO_THE_AIR");
    // Scenery and open ends send no reactions.
    EXPECT_TRUE(world_.reactions.empty());
}

TEST_F(HitReactionTest, ABulletAtRestInTheSceneryPlaysNoRicochet)
{
    // At rest with no glance, the path gets no fold and no cue, and its line ends in LODGED.
    Add(nullptr, PATH_SCENERY | PATH_AT_REST, -1);
    EXPECT_EQ(Folds(), std::vector<bool>{false});
    EXPECT_TRUE(world_.cues.empty());
    EXPECT_EQ(Line(0), "VERB_HIT THE_SCENERY LODGED");
}

TEST_F(HitReactionTest, PathSequencesGiveTheirFoldMarks)
{
    const uint32_t entry = PATH_CHARACTER | PATH_BODY_PASSED;
    // An exit is an entry with PATH_EXIT added, so it keeps the character and body-passed bits.
    const uint32_t exit = PATH_EXIT | entry;
    struct Step
    {
        int32_t actor; // 0 a, 1 b, 2 the limousine, -1 none
        uint32_t flags;
    };
    struct Case
    {
        const char *what;
        std::vector<Step> steps;
        std::vector<bool> folds;
    };
    // Each case lists its paths and the fold bit expected on each; for example, in the first case
    // the second entry into a_ is folded, but the first entry and the exit are not.
    const Case cases[] = {
        {"an entry after the latch is set",
         {{0, entry}, {0, entry}, {0, exit}, {-1, PATH_OPEN_END}},
         {false, true, false, false}},
        {"an entry before a vital exit clears the latch",
         {{0, entry}, {0, entry | PATH_VITAL_BONE}, {0, exit | 0x202}, {-1, PATH_OPEN_END}},
         {false, false, false, false}},
        {"an entry as the last path changes nothing", {{0, entry}, {1, entry}}, {false, false}},
        {"an exit followed by an exit in the same actor",
         {{0, entry}, {0, exit}, {0, exit}, {-1, PATH_OPEN_END}},
         {false, true, false, false}},
        {"an exit followed by an exit in another actor",
         {{0, entry}, {0, exit}, {1, exit}, {-1, PATH_OPEN_END}},
         {false, false, false, false}},
        {"a second pass after a re-traced second pass",
         {{0, entry | PATH_RETRACED | PATH_SECOND_PASS},
          {0, exit | PATH_SECOND_PASS},
          {-1, PATH_OPEN_END}},
         {false, true, false}},
        {"a second pass as the last path",
         {{0, entry | PATH_RETRACED | PATH_SECOND_PASS}, {0, exit | PATH_SECOND_PASS}},
         {false, false}},
        {"one vehicle twice",
         {{2, PATH_VEHICLE}, {2, PATH_VEHICLE}, {-1, PATH_OPEN_END}},
         {true, false, false}},
        {"a vehicle after a character's entry",
         {{0, entry}, {2, PATH_VEHICLE}, {-1, PATH_OPEN_END}},
         {false, true, false}},
    };
    // Step.actor indexes this array; -1 gives a null actor and no bone.
    ScriptActor *actors[3] = {a_, b_, limo_};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case rebuilds its paths from index 0 in the same record.
        shot_->pathCount = 0;
        for (const Step &s : c.steps)
            Add(s.actor < 0 ? nullptr : actors[s.actor], s.flags, s.actor < 0 ? -1 : 2);
        EXPECT_EQ(Folds(), c.folds);
    }
}

TEST_F(HitReactionTest, OneAccessoryHitTwiceIsCountedOnceAndSendsNoReaction)
{
    // The one hat is knocked off and held, and two paths hit it.
    FakeShotWorld::Accessory *hat = world_.AddAccessory(
        a_, nullptr, SHOT_ACCESSORY_KNOCKED_OFF | SHOT_ACCESSORY_HELD, 1, "HAT", 9);
    Add(a_, PATH_ACCESSORY).accessory = hat;
    Add(a_, PATH_ACCESSORY).accessory = hat;
    AddOpenEnd();
    // The second hit on the same accessory is folded, so it counts once, and accessory hits send
    // no reaction.
    EXPECT_EQ(Folds(), (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(world_.reactions.empty());
    // After two paths and two dispatches, releases stands at 4, and the entry flags keep only
    // KNOCKED_OFF of the two flags given at creation.
    EXPECT_EQ(hat->releases, 4);
    EXPECT_EQ(hat->info.entryFlags, SHOT_ACCESSORY_KNOCKED_OFF);
    EXPECT_EQ(Line(0), "VERB_HIT Vessar's HAT");
    // Accessories that stop the bullet are knocked off or shot away.
    hat->info.typeFlags = 0;
    // With the type flags cleared, the path is described alone with no next path; the SHOT_AWAY
    // type then turns KNOCKED...OFF into SHOT...AWAY.
    shot_->paths[0].flags = PATH_CHARACTER | PATH_BODY_PASSED;
    Forensic_DescribePath(&shot_->paths[0], nullptr);
    EXPECT_EQ(Line(0), "KNOCKED Vessar's HAT OFF");
    hat->info.typeFlags = SHOT_ACCESSORY_TYPE_SHOT_AWAY;
    Forensic_DescribePath(&shot_->paths[0], nullptr);
    EXPECT_EQ(Line(0), "SHOT Vessar's HAT AWAY");
}

TEST_F(HitReactionTest, WoundsAreSentWithThePreviousPathsBoneAndMarkIt)
{
    // Through the vital bone: the exit sends the wound with the entry's bone and point.
    world_.bodyPart = "SKULL";
    // Both paths go through bone 5 of a_; the entry's point.x is 0 and the exit's is 1.
    Add(a_, PATH_CHARACTER | PATH_VITAL_BONE, 5, "Bip01 Head");
    Add(a_, PATH_CHARACTER | PATH_EXIT | PATH_VITAL_BONE | PATH_VITAL_EXIT | PATH_FIRST_BOX, 5,
        "Bip01 Head");
    Folds();
    // Two dispatches give four reactions: the first is plain, and the second is the wound with the
    // second flag, carrying bone 5 and the entry's point.x of 0.
    ASSERT_EQ(world_.reactions.size(), 4u);
    const FakeShotWorld::Reaction &first = world_.reactions[0];
    EXPECT_EQ(first.actor, a_);
    EXPECT_EQ(first.wound, 0);
    EXPECT_EQ(first.second, 0);
    const FakeShotWorld::Reaction &wound = world_.reactions[1];
    EXPECT_EQ(wound.bone, 5);
    EXPECT_EQ(wound.wound, 1);
    EXPECT_EQ(wound.second, 1);
    EXPECT_FLOAT_EQ(wound.point.x, 0.0f);
    // The wound is marked on the entry, not on the exit that sent it, and that mark ends the
    // entry's line with KILLED_HIM.
    EXPECT_NE(shot_->paths[0].flags & PATH_REACTION_SENT, 0u);
    EXPECT_EQ(shot_->paths[1].flags & PATH_REACTION_SENT, 0u);
    // The fake world's body part SKULL replaces the bone name in both lines.
    EXPECT_EQ(Line(0), "VERB_HIT Vessar IN_THE_THE SKULL KILLED_HIM");
    EXPECT_EQ(Line(1), "VERB_EXITED Vessar's SKULL");

    // Through the second wound box: a wound without the second flag. The second entry after
    // the latch is set is counted with the first.
    shot_->pathCount = 0;
    // Clearing the reactions and the body part leaves only this half's sends and names.
    world_.reactions.clear();
    world_.bodyPart = nullptr;
    Add(b_, PATH_CHARACTER | PATH_BODY_PASSED, 2);
    Add(b_, PATH_CHARACTER | PATH_BODY_PASSED | PATH_SECOND_BOX, 2);
    AddOpenEnd();
    // Only one dispatch runs here: two reactions, the second a wound without the second flag.
    Forensic_DispatchHitReactions(shot_.get(), 1.0f);
    ASSERT_EQ(world_.reactions.size(), 2u);
    EXPECT_EQ(world_.reactions[1].wound, 1);
    EXPECT_EQ(world_.reactions[1].second, 0);
    EXPECT_NE(shot_->paths[0].flags & PATH_REACTION_SENT, 0u);
    // The entry told before the path that marked it: the second telling sees the mark.
    world_.types[b_].female = 1;
    // This dispatch re-describes the paths using the REACTION_SENT mark from the one before.
    Forensic_DispatchHitReactions(shot_.get(), 1.0f);
    EXPECT_EQ(Line(0), "VERB_HIT Consort IN_THE_THE HEART KILLED_HER");
    EXPECT_EQ(Line(1), "VERB_HIT Consort IN_THE_THE HEART ***REMOVED***");
}

TEST_F(HitReactionTest, ACharacterAlreadyDownGetsAPlainHitAndTheMark)
{
    // With 0x2 in a_'s flags, both paths send plain reactions instead of a wound.
    a_->flags |= 0x2;
    Add(a_, PATH_CHARACTER | PATH_VITAL_BONE, 5);
    Add(a_, PATH_CHARACTER | PATH_EXIT | PATH_VITAL_BONE | PATH_VITAL_EXIT, 5);
    Forensic_DispatchHitReactions(shot_.get(), 1.0f);
    ASSERT_EQ(world_.reactions.size(), 2u);
    for (const FakeShotWorld::Reaction &r : world_.reactions)
        EXPECT_EQ(r.wound, 0);
    // Unlike the wound case, the second reaction carries the exit's own point (x of 1).
    EXPECT_FLOAT_EQ(world_.reactions[1].point.x, 1.0f);
    EXPECT_NE(shot_->paths[1].flags & PATH_ALREADY_DOWN, 0u);
    // The entry gets no REACTION_SENT mark, so its line would not tell a kill.
    EXPECT_EQ(shot_->paths[0].flags & PATH_REACTION_SENT, 0u);
}

TEST_F(HitReactionTest, DescriptionsNameTheThingHitAndTheWay)
{
    struct Case
    {
        const char *what;
        ScriptActor *actor;
        uint32_t flags;
        const char *bone;
        int32_t female;
        const char *line;
    };
    // Each case describes one path with no next path; the actor defaults to a_, so Vessar is
    // named, and female is set on a_'s type.
    const Case cases[] = {
        {"a finger", nullptr, PATH_CHARACTER | PATH_BODY_PASSED, "Bip01 R Finger0", 0,
         "VERB_HIT Vessar IN_THE_MALE RIGHT_FINGER"},
        {"a woman's finger", nullptr, PATH_CHARACTER | PATH_BODY_PASSED, "Bip01 R Finger0", 1,
         "VERB_HIT Vessar IN_THE_FEMALE RIGHT_FINGER"},
        {"a nick", nullptr, PATH_CHARACTER | PATH_RETRACED | PATH_SECOND_PASS, "Bip01 Spine", 0,
         "VERB_NICKED Vessar's SPINE"},
        {"a glance off the head", nullptr, PATH_CHARACTER | PATH_GLANCED, "Bip01 Spine", 0,
         "VERB_HIT Vessar IN_THE_THE SPINE RICOCHET"},
        {"a killing wound", nullptr, PATH_CHARACTER | PATH_REACTION_SENT, "Bip01 Spine", 1,
         "VERB_HIT Vessar IN_THE_THE SPINE KILLED_HER"},
        {"the limousine's window", limo_, PATH_VEHICLE | PATH_SMASHED, "", 0,
         "VERB_SMASH VESSAR_LIMO"},
        {"the limousine's body", limo_, PATH_VEHICLE | PATH_AT_REST, "", 0,
         "VERB_HIT VESSAR_LIMO LODGED"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        shot_->pathCount = 0;
        BulletPath &p = Add(c.actor ? c.actor : a_, c.flags, 2, c.bone);
        world_.types[a_].female = c.female;
        Forensic_DescribePath(&p, nullptr);
        EXPECT_EQ(Line(0), c.line);
    }
    // Another car is a vehicle; the brain is named from the next path's exit through the vital
    // bone.
    ScriptActor *bike = world_.Actor("Bike", SCRIPT_ACTOR_VEHICLE);
    // A vehicle other than the car is told as VEHICLE, not VESSAR_LIMO.
    shot_->pathCount = 0;
    Forensic_DescribePath(&Add(bike, PATH_VEHICLE), nullptr);
    EXPECT_EQ(Line(0), "VERB_HIT VEHICLE");
    BulletPath &entry = Add(a_, PATH_CHARACTER | PATH_VITAL_BONE, 5, "Bip01 Head");
    const BulletPath &next = Add(a_, PATH_CHARACTER | PATH_EXIT | PATH_VITAL_EXIT, 5);
    // The next path's vital exit is what makes the entry name BRAIN instead of the bone.
    Forensic_DescribePath(&entry, &next);
    EXPECT_EQ(Line(1), "VERB_HIT Vessar IN_THE_THE BRAIN");
    // Long lines are cut at the field's size.
    const std::string longPart(300, 'P');
    world_.bodyPart = longPart.c_str();
    Forensic_DescribePath(&entry, &next);
    EXPECT_EQ(Line(1).size(), static_cast<size_t>(SHOT_DESCRIPTION_SIZE - 1));
}
} // namespace
