// The people of the sample content on the sample level, through the game's own loaders and the
// script's person set-up: every person gets its character with its skins and named bones, those
// on foot stand on the pavement, the walkers walk on by their animations' root motion over the
// cached ground faces, the crowd turns alert on the first shot's reaction, and a reset puts
// everyone back where they started.
#include "core/Error.h"
#include "device/RenderTable.h"
#include "files/Wad.h"
#include "game/characters/CharAnim.h"
#include "game/characters/Character.h"
#include "game/characters/CameraActors.h"
#include "game/view/Camera.h"
#include "game/characters/CharDeath.h"
#include "game/shell/GameInput.h"
#include "game/characters/CharacterActors.h"
#include "game/characters/CharacterReplay.h"
#include "game/view/GameSound.h"
#include "game/forensics/KeySnapshots.h"
#include "game/common/ShotRecord.h"
#include "game/shell/Level.h"
#include "game/world/LevelLoad.h"
#include "game/characters/RagDoll.h"
#include "game/replay/ReplayControl.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/world/ShotWorld.h"
#include "game/view/ViewPorts.h"
#include "game/characters/WornAccessories.h"
#include "memdevice/MemDevice.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "pc/PcSystem.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "support/TestSupport.h"

#include "PlayingReplay.h"
#include "SampleScene.h"
#include "StandInVehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;
constexpr float kPavement = 0.15f; // the pavement's height above the road

class SampleCharactersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previousFolder_ = here;
        ASSERT_EQ(PDSetCurrentDirectory(kSampleData), 1);
        MountSampleArchives();
        scene_.Open();
        savedPersons_ = gScriptPersonCalls;
        reports_ = bz_Error_ReportCount();
        Character_RegisterDebugVariables(gGameViewPorts.world);
        CharacterActors_Install();
        Game_ReadProfile();
        Text_LoadTable();
        ASSERT_NE(gGameSettings.level, nullptr);
        level_ = scene_.LoadLevel();
        ASSERT_NE(level_, nullptr);
        gLevel.currentLevel = level_;
        Scripting_StartScript(level_->script, level_, 0);
    }
    void TearDown() override
    {
        scene_.CloseScriptedLevel(level_, savedPersons_);
        scene_.CloseLibraries();
        bz_WAD_Close();
        PDSetCurrentDirectory(previousFolder_.c_str());
    }
    static std::vector<ScriptActor *> Persons()
    {
        std::vector<ScriptActor *> persons;
        for (ScriptActor *a = gScriptActors.script ? gScriptActors.script->lastActor : nullptr; a;
             a = a->previous)
            if (a->type == SCRIPT_ACTOR_PERSON)
                persons.push_back(a);
        return persons;
    }
    static void Frames(int32_t count, float dt)
    {
        for (int32_t i = 0; i < count; ++i)
            for (ScriptActor *p : Persons())
                CharacterActors_Update(p, dt, 0.0f);
    }

    KeepAlive keep_;
    std::string previousFolder_;
    SampleScene scene_;
    ScriptPersonCalls savedPersons_{};
    GameLevel *level_ = nullptr;
    uint32_t reports_ = 0;
};

// Every event the replay holds, of all its sessions.
uint32_t RecordedEvents()
{
    uint32_t total = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        total += s->eventTotal;
    return total;
}

TEST_F(SampleCharactersTest, EveryPersonGetsItsCharacterWithTheBonesTheGameReads)
{
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    const std::vector<ScriptActor *> persons = Persons();
    ASSERT_GE(persons.size(), 18u);
    for (ScriptActor *p : persons)
    {
        Character *c = CharacterActors_Of(p);
        ASSERT_NE(c, nullptr) << p->name;
        EXPECT_EQ(c->state, CHAR_AMBIENT) << p->name;
        ASSERT_NE(c->current, nullptr) << p->name;
        EXPECT_NE(c->current->animation, nullptr) << p->name << " " << c->current->name;
        EXPECT_EQ(Scripting_GetActorLump(p), c->lump) << p->name;
        EXPECT_EQ(Scripting_ActorFromLump(c->lump), p) << p->name;
        // Every lump of the figure and of what it wears leads back to the character.
        for (bzLump *l = c->lump; l; l = bz_Lump_NextPreOrder(l, c->lump))
            EXPECT_EQ(Scripting_CharacterFromLump(l), c) << p->name << " " << l->name;
        const CharType *t = c->type;
        for (int16_t bone :
             {t->leftToe, t->rightToe, t->spine, t->spine1, t->spine2, t->headBone, t->spineBone})
            EXPECT_GE(bone, 0) << t->name;
        for (bzMaterial *skin : t->skins)
            EXPECT_NE(skin, nullptr) << t->name;
        EXPECT_GE(t->partCount, 2) << t->name;
    }
    // A lump of no person names no character.
    EXPECT_EQ(Scripting_CharacterFromLump(gGameViewPorts.world), nullptr);
    EXPECT_EQ(Scripting_CharacterFromLump(nullptr), nullptr);
    // The wound rules find the head by its name in the real figure, and its matrix stands at
    // the figure's head height (1.6 m) above the feet, whether or not the pose was updated.
    ScriptActor *standing = nullptr;
    for (ScriptActor *p : persons)
        if (!standing && std::strcmp(p->name, "Bystander 1") == 0)
            standing = p;
    ASSERT_NE(standing, nullptr);
    Character *first = CharacterActors_Of(standing);
    EXPECT_NE(first->type->shot.vitalBone, -1);
    const bzV3 feet = Character_Position(first);
    for (int32_t i = 0; i < 2; ++i)
    {
        const bzM34 *head = Character_GetBoneMatrix(first, first->type->headBone);
        ASSERT_NE(head, nullptr);
        EXPECT_NEAR(head->row[3].y - feet.y, 1.6f, 0.05f);
        EXPECT_NEAR(head->row[3].x, feet.x, 0.05f);
        EXPECT_NEAR(head->row[3].z, feet.z, 0.05f);
    }
    // The wound rules' boxes and the body parts by the names of the text table (bare nouns: the
    // wound line's link carries the article).
    const ShotCharacterType &shot = first->type->shot;
    EXPECT_NE(shot.secondKeyBone, -1);
    EXPECT_LT(shot.secondWoundBox.min.y, shot.secondWoundBox.max.y);
    const bzV3 inHead = {{{0.0f, 0.1f, 0.0f}}};
    const bzV3 inChest = {{{0.0f, 0.05f, 0.0f}}};
    const char *head =
        Character_GetBodyPartName(Character_FindBodyPart(first, first->type->headBone, &inHead));
    const char *chest =
        Character_GetBodyPartName(Character_FindBodyPart(first, first->type->spineBone, &inChest));
    ASSERT_NE(head, nullptr);
    ASSERT_NE(chest, nullptr);
    EXPECT_STREQ(head, "head");
    EXPECT_STREQ(chest, "chest");
    const bzV3 outside = {{{0.0f, 2.0f, 0.0f}}};
    EXPECT_EQ(Character_FindBodyPart(first, first->type->headBone, &outside), nullptr);
    EXPECT_TRUE(Scripting_FindActor("VESSAR") && CharacterActors_Of(Scripting_FindActor("VESSAR")));
    EXPECT_EQ(Character_Count(), static_cast<int32_t>(persons.size()));
}

// What the people wear: hats on the heads of the crowd and the agents, an agent's handgun hidden
// until drawn, the shooter's rifle with the muzzle flash the game shows at a shot, and the
// target's head wound with its 20 s animation; every type's rag-doll has all its limbs.
TEST_F(SampleCharactersTest, ThePeopleWearHatsGunsTheRifleAndTheWound)
{
    EXPECT_EQ(bz_Error_ReportCount(), reports_)
        << bz_Error_LastReportCaption() << ": " << bz_Error_LastReportText();
    struct Worn
    {
        const char *person, *accessory;
        uint32_t kind;
    } const rows[] = {
        {"Bystander 1", "Hat", WORN_DETACHABLE},
        {"Walker 1", "Hat", WORN_DETACHABLE},
        {"Roadside Agent 1", "Hat", WORN_DETACHABLE},
        {"Roadside Agent 1", "Handgun", WORN_HANDGUN},
        {"Harrand", "Rifle", 0},
        {"VESSAR", "vessarwound", WORN_HEAD_WOUND},
    };
    for (const Worn &row : rows)
    {
        SCOPED_TRACE(std::string(row.person) + " " + row.accessory);
        Character *c = CharacterActors_Of(Scripting_FindActor(row.person));
        ASSERT_NE(c, nullptr);
        const WornAccessory *worn = nullptr;
        for (const WornAccessory *w = c->worn; w; w = w->next)
            if (std::strcmp(w->name, row.accessory) == 0)
                worn = w;
        ASSERT_NE(worn, nullptr);
        EXPECT_EQ(worn->kind, row.kind);
        EXPECT_NE(worn->lump->firstChild, nullptr); // its models
        EXPECT_GT(worn->bone, 0);                   // a bone of the figure, not the root
        if (row.kind == WORN_DETACHABLE)
        {
            EXPECT_EQ(worn->bone, c->type->headBone);
        }
        if (row.kind == WORN_HEAD_WOUND)
        {
            EXPECT_FLOAT_EQ(worn->length, 20.0f);
            EXPECT_NE(worn->animation, nullptr);
        }
        const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
        ASSERT_NE(t, nullptr);
        for (const RagdollLimb &limb : t->limbs)
            EXPECT_TRUE(limb.built);
    }
    Character *shooter = CharacterActors_Of(Scripting_FindActor("Harrand"));
    ASSERT_NE(shooter, nullptr);
    bzLump *flash = Character_FindAccessoryLump(shooter, "Flash");
    ASSERT_NE(flash, nullptr);
    ASSERT_EQ(gScriptActors.key[SCRIPT_KEY_SHOOTER], Scripting_FindActor("Harrand"));
    EXPECT_EQ(gGameSoundWorldDefault.muzzleFlash(), flash);
}

TEST_F(SampleCharactersTest, ThoseOnFootStandOnThePavementAndWalkersWalkOnIt)
{
    std::vector<ScriptActor *> walkers;
    std::vector<bzV3> starts;
    for (ScriptActor *p : Persons())
    {
        Character *c = CharacterActors_Of(p);
        ASSERT_NE(c, nullptr);
        if (!(c->flags & CHAR_ON_FOOT))
            continue;
        const bzV3 feet = Character_Position(c);
        if (std::strncmp(p->name, "Bystander", 9) == 0 || std::strncmp(p->name, "Walker", 6) == 0)
        {
            EXPECT_NEAR(feet.y, kPavement, 1e-3f) << p->name;
        }
        if (std::strncmp(p->name, "Walker", 6) == 0)
        {
            walkers.push_back(p);
            starts.push_back(feet);
        }
    }
    ASSERT_EQ(walkers.size(), 4u);
    const int32_t raysBefore = Character_GroundRayCount();
    // Three seconds at 25 frames a second: the walk travels 1.4 m a second along the heading.
    Frames(75, 0.04f);
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        Character *c = CharacterActors_Of(walkers[i]);
        const bzV3 feet = Character_Position(c);
        const float along =
            walkers[i]->placementHeading == 0.0f ? feet.z - starts[i].z : starts[i].z - feet.z;
        EXPECT_GT(along, 3.0f) << walkers[i]->name;
        EXPECT_LT(along, 5.0f) << walkers[i]->name;
        EXPECT_NEAR(feet.x, starts[i].x, 0.2f) << walkers[i]->name;
        EXPECT_NEAR(feet.y, kPavement, 1e-3f) << walkers[i]->name;
        EXPECT_TRUE(std::isfinite(feet.x) && std::isfinite(feet.z));
    }
    // The ground face is cached: far fewer rays than frames times people on foot.
    const int32_t rays = Character_GroundRayCount() - raysBefore;
    EXPECT_LT(rays, 75 * static_cast<int32_t>(walkers.size()) / 4) << rays;

    // A reset puts the walkers back where they started, on the pavement.
    Scripting_StartScript(level_->script, level_, 1);
    for (size_t i = 0; i < walkers.size(); ++i)
    {
        const bzV3 feet = Character_Position(CharacterActors_Of(walkers[i]));
        EXPECT_NEAR(feet.x, starts[i].x, 1e-3f);
        EXPECT_NEAR(feet.y, starts[i].y, 1e-3f);
        EXPECT_NEAR(feet.z, starts[i].z, 1e-3f);
    }
}

TEST_F(SampleCharactersTest, TheCrowdTurnsAlertOnTheFirstShotsReaction)
{
    Frames(10, 0.04f);
    Scripting_AfterShot(1, 1.0f);
    Frames(20, 0.04f);
    int32_t alert = 0;
    for (ScriptActor *p : Persons())
        if (std::strncmp(p->name, "Bystander", 9) == 0)
        {
            Character *c = CharacterActors_Of(p);
            EXPECT_EQ(c->state, CHAR_ALERTED) << p->name;
            ASSERT_NE(c->current, nullptr);
            EXPECT_STREQ(c->current->name, "Look") << p->name;
            ++alert;
        }
    EXPECT_EQ(alert, 12);
    // The bodyguard, without his car here, stood at the roadside: the first shot binds him for
    // the limousine, and with no limousine to run for his run ends at once with his gun drawn.
    Character *guard = CharacterActors_Of(Scripting_FindActor("the Bodyguard"));
    ASSERT_NE(guard, nullptr);
    EXPECT_NE(guard->flags & CHAR_BOUND_FOR_VEHICLE, 0u);
    EXPECT_NE(guard->flags & CHAR_ON_FOOT, 0u);
    EXPECT_EQ(guard->state, CHAR_DRAW_GUN);
    EXPECT_EQ(guard->skinIndex, CHAR_SKIN_ALERTED);
}
} // namespace

namespace
{
// The first shot's pass over the script, as the shots make it, puts the alerted skin on every
// one of the crowd with the look; after the second shot's panic they still wear it.
TEST_F(SampleCharactersTest, TheCrowdWearsTheAlertedSkinAfterTheFirstShot)
{
    Frames(5, 0.04f);
    std::vector<ScriptActor *> crowd;
    for (ScriptActor *p : Persons())
        if (std::strncmp(p->name, "Bystander", 9) == 0 || std::strncmp(p->name, "Walker", 6) == 0)
            crowd.push_back(p);
    ASSERT_EQ(crowd.size(), 16u);
    for (ScriptActor *p : crowd)
        ASSERT_EQ(CharacterActors_Of(p)->skinIndex, CHAR_SKIN_NORMAL) << p->name;
    const auto wearsAlerted = [](ScriptActor *p)
    {
        Character *c = CharacterActors_Of(p);
        EXPECT_EQ(c->skinIndex, CHAR_SKIN_ALERTED) << p->name;
        ASSERT_NE(c->type->skins[CHAR_SKIN_ALERTED], nullptr) << p->name;
        const bzLump *skin = Character_SkinLump(c);
        ASSERT_NE(skin, nullptr) << p->name;
        EXPECT_EQ(skin->material, c->type->skins[CHAR_SKIN_ALERTED]) << p->name;
    };
    gShotWorld.afterShotPass(1, 1.0f);
    Frames(5, 0.04f);
    for (ScriptActor *p : crowd)
    {
        EXPECT_EQ(CharacterActors_Of(p)->state, CHAR_ALERTED) << p->name;
        wearsAlerted(p);
    }
    gShotWorld.afterShotPass(2, 2.0f);
    Scripting_UpdateActors(level_->script, 0.04f, 3.0f);
    Frames(5, 0.04f);
    for (ScriptActor *p : crowd)
    {
        EXPECT_EQ(CharacterActors_Of(p)->state, CHAR_PANICKED) << p->name;
        wearsAlerted(p);
    }
}

TEST_F(SampleCharactersTest, TheCrowdsTurnIsRecordedAndPlayedBackBothWays)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    int32_t ms = 1000;
    const auto frames = [&ms](int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            ms += 40;
            RecordFrameBoundary(ms, 40);
            for (ScriptActor *p : Persons())
                CharacterActors_Update(p, 0.04f, 0.0f);
        }
    };
    frames(5);
    std::vector<Character *> crowd;
    std::vector<CharAnim *> idle;
    for (ScriptActor *p : Persons())
        if (std::strncmp(p->name, "Bystander", 9) == 0)
        {
            crowd.push_back(CharacterActors_Of(p));
            idle.push_back(crowd.back()->current);
        }
    ASSERT_EQ(crowd.size(), 12u);
    Scripting_AfterShot(1, 1.0f);
    frames(15);
    for (Character *c : crowd)
    {
        ASSERT_NE(c->current, nullptr);
        EXPECT_STREQ(c->current->name, "Look");
        EXPECT_EQ(c->blendSource, nullptr);
    }
    ms += 40;
    RecordFrameBoundary(ms, 40);
    const uint32_t recorded = RecordedEvents();

    // Rewound, everyone of the crowd is back on its idle with the look to come; stepped on, the
    // looks come again, and nothing new is recorded.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    for (size_t i = 0; i < crowd.size(); ++i)
    {
        EXPECT_EQ(crowd[i]->current, idle[i]);
        ASSERT_NE(crowd[i]->nextAnim, nullptr);
        EXPECT_STREQ(crowd[i]->nextAnim->name, "Look");
    }
    EXPECT_TRUE(Character_RequestState(crowd[0], CHAR_PANICKED, -1, nullptr));
    EXPECT_EQ(crowd[0]->state, CHAR_ALERTED);
    for (int32_t i = 0; i < 30; ++i)
        bz_Replay_StepFrame();
    for (Character *c : crowd)
    {
        EXPECT_STREQ(c->current->name, "Look");
        EXPECT_EQ(c->blendSource, nullptr);
    }
    EXPECT_EQ(RecordedEvents(), recorded);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// A person bound to a vehicle sits in it: under the vehicle's lump at its seat, riding, off the
// ground; once out it stands under the lump of those on foot, and a reset seats it again.
TEST_F(SampleCharactersTest, ARiderSitsInItsVehicleAndAResetSeatsItAgain)
{
    StandInVehicle car(gGameViewPorts.world, "Car");
    ASSERT_NE(car.lump, nullptr);
    car.lump->matrix.row[3] = {{{2.0f, 0.0f, 40.0f}}};
    ScriptActor vehicle = {}, rider = {};
    vehicle.tag = rider.tag = SCRIPT_ACTOR_TAG;
    vehicle.type = SCRIPT_ACTOR_VEHICLE;
    rider.type = SCRIPT_ACTOR_PERSON;
    std::strcpy(rider.name, "Rider");
    std::strcpy(rider.objectName, "Vessar");
    rider.boundActor = &vehicle;
    rider.seatOffset = {{{-0.45f, 0.3f, -1.2f}}};

    CharacterActors_Setup(&rider, 0);
    Character *c = CharacterActors_Of(&rider);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lump->parent, car.lump);
    EXPECT_EQ(c->flags & (CHAR_RIDING | CHAR_BOUND_FOR_VEHICLE | CHAR_ON_FOOT),
              uint32_t{CHAR_RIDING});
    const bzV3 seat = Character_Position(c);
    EXPECT_NEAR(seat.x, 1.55f, 1e-4f);
    EXPECT_NEAR(seat.y, 0.3f, 1e-4f);
    EXPECT_NEAR(seat.z, 38.8f, 1e-4f);
    EXPECT_STREQ(c->current->name, "Sit");
    // Riding, the animation carries no root motion and the ground is not followed.
    for (int32_t i = 0; i < 25; ++i)
        CharacterActors_Update(&rider, 0.04f, 0.0f);
    EXPECT_NEAR(Character_Position(c).y, 0.3f, 1e-4f);
    EXPECT_EQ(gScriptPersonCalls.leftVehicle(&rider), 0);

    Character_LeaveVehicle(c);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    EXPECT_EQ(gScriptPersonCalls.leftVehicle(&rider), 1);
    CharacterActors_Setup(&rider, 1);
    EXPECT_EQ(CharacterActors_Of(&rider), c);
    EXPECT_EQ(c->lump->parent, car.lump);
    EXPECT_EQ(c->flags & CHAR_ON_FOOT, 0u);
    EXPECT_NEAR(Character_Position(c).z, 38.8f, 1e-4f);

    Character_Destroy(c);
}
// The shooter stands at his window under the pivot the script's start put between him and the
// lump of those on foot; a restart puts him back under the same one pivot, at the same place.
TEST_F(SampleCharactersTest, TheShooterStandsUnderHisPivotAndARestartKeepsOne)
{
    ScriptActor *shooter = gScriptActors.key[SCRIPT_KEY_SHOOTER];
    ASSERT_NE(shooter, nullptr);
    Character *c = CharacterActors_Of(shooter);
    ASSERT_NE(c, nullptr);
    for (int32_t start = 0; start < 2; ++start)
    {
        if (start)
            Scripting_StartScript(level_->script, level_, 1);
        bzLump *pivot = c->lump->parent;
        ASSERT_NE(pivot, nullptr);
        EXPECT_STREQ(pivot->name, SCRIPT_SHOOTER_PIVOT_NAME);
        EXPECT_EQ(pivot->parent, Character_NonOctreeLump());
        int32_t pivots = 0;
        for (bzLump *l = Character_NonOctreeLump()->firstChild; l; l = l->next)
            pivots += std::strcmp(l->name, SCRIPT_SHOOTER_PIVOT_NAME) == 0 ? 1 : 0;
        EXPECT_EQ(pivots, 1) << start;
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, c->lump, nullptr);
        EXPECT_NEAR(world.row[3].x, shooter->placement.x, 1e-4f) << start;
        EXPECT_NEAR(world.row[3].y, shooter->placement.y, 1e-4f) << start;
        EXPECT_NEAR(world.row[3].z, shooter->placement.z, 1e-4f) << start;
    }
}

// An actor's status is the text table's word for dead, injured or unhurt; a name no actor has
// is "Unknown actor".
TEST_F(SampleCharactersTest, AnActorsStatusTextIsTheTextTablesWordForIt)
{
    ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
    ASSERT_NE(target, nullptr);
    const uint32_t flags = target->flags;
    const struct
    {
        const char *name;
        uint32_t flags;
        const char *text;
    } rows[] = {
        {"VESSAR", 0u, "Unhurt"},
        {"vessar", SCRIPT_ACTOR_INJURED, "Wounded"},
        {"VESSAR", SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED, "Killed"},
        {"Nobody", 0u, "Unknown actor"},
    };
    for (const auto &row : rows)
    {
        target->flags = row.flags;
        char text[64] = {};
        Scripting_ActorStatusText(row.name, text, sizeof text);
        EXPECT_STREQ(text, row.text) << row.name << " " << row.flags;
    }
    target->flags = flags;
}

// A key character's snapshot puts it back as it was: its animation and frame, its place and its
// parent (on foot: the lump of those on foot, or the parent the analysis gives); an empty
// snapshot, a lying animation number or a key number outside 0-6 change nothing.
TEST_F(SampleCharactersTest, AKeyCharactersSnapshotPutsItBackAsItWas)
{
    Character *c = Character_OfActor(gScriptActors.key[SCRIPT_KEY_TARGET]);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->lump->parent, Character_NonOctreeLump()); // no car: he stands by the kerb
    Frames(10, 0.04f);
    KeyCharacterSnapshot snap{};
    Forensic_SnapshotKeyCharacter(SCRIPT_KEY_TARGET, &snap);
    EXPECT_EQ(snap.words[KEY_SNAP_PARENT], KEY_SNAP_TAKEN | KEY_SNAP_PARENT_FOOT);
    const CharAnim *anim = c->current;
    ASSERT_NE(anim, nullptr);
    const int32_t frame = c->frame;
    const float time = c->time;
    const bzM34 place = c->lump->matrix;

    // Time passes, he moves, plays something else and hangs nowhere.
    Frames(20, 0.04f);
    c->lump->matrix.row[3].x += 5.0f;
    ASSERT_GE(CharAnim_Count(), 2);
    CharAnim *other = CharAnim_Get(CharAnim_IndexOf(anim) == 0 ? 1 : 0);
    c->current = other;
    bz_Lump_Detach(c->lump);

    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
    EXPECT_EQ(c->current, anim);
    EXPECT_EQ(c->frame, frame);
    EXPECT_FLOAT_EQ(c->time, time);
    EXPECT_EQ(std::memcmp(&c->lump->matrix, &place, sizeof place), 0);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    const bzSkinInstance *skin = static_cast<bzSkinInstance *>(Character_SkinLump(c)->object);
    EXPECT_NE(skin->flags & BZ_SKIN_NEEDS_UPDATE, 0);
    // The analysis gives those on foot a parent of its own.
    bzLump *analysisWorld = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Analysis world");
    ASSERT_NE(analysisWorld, nullptr);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &snap, analysisWorld);
    EXPECT_EQ(c->lump->parent, analysisWorld);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    bz_Lump_DestroyTree(analysisWorld);

    // Bad snapshots.
    c->current = other;
    c->lump->matrix.row[3].x += 5.0f;
    const bzM34 moved = c->lump->matrix;
    KeyCharacterSnapshot empty{};
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &empty, nullptr);
    EXPECT_EQ(c->current, other);
    EXPECT_EQ(std::memcmp(&c->lump->matrix, &moved, sizeof moved), 0);
    for (const int32_t index : {-1, SHOT_KEY_CHARACTERS, 99})
    {
        Forensic_ApplySnapshot(index, &snap, nullptr);
        Forensic_SnapshotKeyCharacter(index, &empty);
    }
    EXPECT_EQ(c->current, other);
    EXPECT_EQ(empty.words[KEY_SNAP_PARENT], 0u);
    KeyCharacterSnapshot lying = snap;
    lying.words[KEY_SNAP_CURRENT] = 0xFFFFFFFFu;
    lying.words[KEY_SNAP_NEXT] = static_cast<uint32_t>(CharAnim_Count()) + 1u;
    lying.words[KEY_SNAP_PARENT] = KEY_SNAP_TAKEN | 0x7Fu;
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &lying, nullptr);
    EXPECT_EQ(c->current, other); // kept: no animation of that number
    EXPECT_EQ(c->nextAnim, nullptr);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump()); // an unknown parent: left hanging
}

// The worn accessories' states go into a snapshot and come back from it: a hat knocked off by a
// shot is on its bone again at a snapshot taken before, and off again at one taken after; the
// target's head wound hides and shows with them. (The seventh key character is a hat wearer of
// the crowd here: none of the key people wears a hat.)
TEST_F(SampleCharactersTest, AKeyCharactersSnapshotKeepsItsHatAndWoundAsTheyWere)
{
    ScriptActor *bystander = Scripting_FindActor("Bystander 1");
    ASSERT_NE(bystander, nullptr);
    gScriptActors.key[6] = bystander;
    Character *wearer = CharacterActors_Of(bystander);
    Character *target = Character_OfActor(gScriptActors.key[SCRIPT_KEY_TARGET]);
    ASSERT_TRUE(wearer && target);
    // Each one's accessory of that name, and its bit: its place among the person's entries.
    const auto find = [](const Character *c, const char *name, uint32_t *bit)
    {
        uint32_t i = 0;
        for (WornAccessory *w = c->worn; w; w = w->next, ++i)
            if (std::strcmp(w->name, name) == 0)
            {
                *bit = 1u << i;
                return w;
            }
        return static_cast<WornAccessory *>(nullptr);
    };
    uint32_t hatBit = 0, woundBit = 0;
    WornAccessory *hat = find(wearer, "Hat", &hatBit);
    WornAccessory *wound = find(target, "vessarwound", &woundBit);
    ASSERT_TRUE(hat && wound);
    constexpr uint32_t kHidden = 0x800;

    KeyCharacterSnapshot hatOn{}, woundHidden{}, hatOff{}, woundShown{};
    Forensic_SnapshotKeyCharacter(6, &hatOn);
    Forensic_SnapshotKeyCharacter(SCRIPT_KEY_TARGET, &woundHidden);
    EXPECT_EQ(hatOn.words[KEY_SNAP_OFF], 0u);
    EXPECT_EQ(woundHidden.words[KEY_SNAP_SHOWN], 0u);
    const bzV3 along = {1.0f, 0.0f, 0.0f};
    ASSERT_EQ(Character_HitAccessories(wearer, hat->lump, &along), 1);
    Character_ShowHeadWounds(target, 1.0f);
    ASSERT_NE(hat->lump->parent, wearer->lump);
    Forensic_SnapshotKeyCharacter(6, &hatOff);
    Forensic_SnapshotKeyCharacter(SCRIPT_KEY_TARGET, &woundShown);
    EXPECT_EQ(hatOff.words[KEY_SNAP_OFF], hatBit);
    EXPECT_EQ(hatOff.words[KEY_SNAP_SHOWN], 0u);
    EXPECT_EQ(woundShown.words[KEY_SNAP_SHOWN], woundBit);
    EXPECT_EQ(woundShown.words[KEY_SNAP_OFF], 0u);

    // Back to before the shot: the hat on its bone, the wound hidden.
    Forensic_ApplySnapshot(6, &hatOn, nullptr);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &woundHidden, nullptr);
    EXPECT_EQ(hat->flags & (WORN_KNOCKED_OFF | WORN_FLYING), 0u);
    EXPECT_EQ(hat->lump->parent, wearer->lump);
    EXPECT_EQ(std::memcmp(&hat->lump->matrix, &hat->start, sizeof hat->start), 0);
    EXPECT_EQ(wound->flags & WORN_SHOWN, 0u);
    EXPECT_NE(wound->lump->flags & kHidden, 0u);
    // And after it again.
    Forensic_ApplySnapshot(6, &hatOff, nullptr);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &woundShown, nullptr);
    EXPECT_NE(hat->flags & WORN_KNOCKED_OFF, 0u);
    EXPECT_NE(wound->flags & WORN_SHOWN, 0u);
    EXPECT_EQ(wound->lump->flags & kHidden, 0u);
}

// Putting a snapshot back changes the character's animation outright; the action replay keeps
// that change: played back it comes again, run backwards over it the animation the character
// had comes back. Put back during playback, nothing is recorded.
TEST_F(SampleCharactersTest, ASnapshotsAnimationChangeIsReplayedBothWays)
{
    Character *c = Character_OfActor(gScriptActors.key[SCRIPT_KEY_TARGET]);
    ASSERT_NE(c, nullptr);
    Frames(5, 0.04f);
    KeyCharacterSnapshot snap{};
    Forensic_SnapshotKeyCharacter(SCRIPT_KEY_TARGET, &snap);
    CharAnim *const anim = c->current;
    ASSERT_NE(anim, nullptr);
    ASSERT_GE(CharAnim_Count(), 2);
    CharAnim *const other = CharAnim_Get(CharAnim_IndexOf(anim) == 0 ? 1 : 0);
    const int32_t frame = c->frame;

    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    RecordFrameBoundary(1040, 40);
    c->current = other;
    c->frame = frame + 3;
    RecordFrameBoundary(1080, 40);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
    EXPECT_EQ(c->current, anim);
    RecordFrameBoundary(1120, 40);
    RecordFrameBoundary(1160, 40);
    const uint32_t recorded = RecordedEvents();
    const bzReplaySession *set = bz_Replay_FirstSession();
    while (set && std::strcmp(set->name, "Anim set") != 0)
        set = set->next;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->eventTotal, 1u);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(c->current, other);
    EXPECT_EQ(c->frame, frame + 3);
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(c->current, anim);
    EXPECT_EQ(c->frame, frame);
    for (int32_t i = 0; i < 4; ++i)
        bz_Replay_StepBack();
    EXPECT_EQ(c->current, other);
    Forensic_ApplySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
    EXPECT_EQ(c->current, anim);
    EXPECT_EQ(RecordedEvents(), recorded);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// Every person's bones in world space, in order.
std::vector<bzM34> PeoplesPoses(const std::vector<ScriptActor *> &persons)
{
    std::vector<bzM34> poses;
    for (ScriptActor *p : persons)
        if (Character *c = CharacterActors_Of(p))
            for (int32_t b = 0; b < 64; ++b)
            {
                const bzM34 *m = Character_GetBoneMatrix(c, b);
                if (!m)
                    break;
                poses.push_back(*m);
            }
    return poses;
}

// The largest difference of any figure between two sets of poses.
float PoseGap(const std::vector<bzM34> &a, const std::vector<bzM34> &b)
{
    if (a.size() != b.size())
        return INFINITY;
    float gap = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t k = 0; k < 3; ++k)
                gap = std::fmax(gap, std::fabs(a[i].row[r].v[k] - b[i].row[r].v[k]));
    return gap;
}

// The game's own replay: the run is recorded through the script's per-frame pass (the walkers
// walking by their root motion, the crowd turning alert with blends), then played through the
// replay control's playback start, whose callback steps the persons. Run back to the start of
// the recording and forwards again frame by frame, every bone of every person stands where it
// stood in the run (to 0.1 mm; a second pass gives the first pass's poses again), the skin
// swapped during the run comes off and on again, and nothing is recorded during playback.
TEST_F(SampleCharactersTest, PlayedBackThePeopleWalkAndTurnAsRecorded)
{
    ASSERT_EQ(gLevel.currentLevel, level_);
    // The shooter at his window is left out of playback (the replay hides him or shows him
    // still).
    std::vector<ScriptActor *> persons = Persons();
    std::erase_if(persons, [](ScriptActor *p) { return std::strcmp(p->name, "Harrand") == 0; });
    ASSERT_EQ(persons.size(), Persons().size() - 1);
    Character *bystander = CharacterActors_Of(Scripting_FindActor("Bystander 1"));
    ASSERT_NE(bystander, nullptr);
    const float step = 40 * 0.001f; // the frame time as the replay keeps it
    float time = 0.0f;
    const auto frame = [&]()
    {
        time += step;
        Scripting_UpdateActors(level_->script, step, time);
    };
    // The recording opens a while into the run.
    for (int32_t i = 0; i < 10; ++i)
        frame();
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    CharacterReplay_CreateSessions();
    const std::vector<bzM34> start = PeoplesPoses(persons);
    std::vector<std::vector<bzM34>> run;
    int32_t ms = 1000;
    for (int32_t i = 0; i < 60; ++i)
    {
        if (i == 45)
            Scripting_AfterShot(1, time);
        ms += 40;
        RecordFrameBoundary(ms, 40);
        if (i == 30) // the alerted skin goes on
        {
            EXPECT_TRUE(Character_SetSkin(bystander, CHAR_SKIN_ALERTED, 0));
        }
        frame();
        run.push_back(PeoplesPoses(persons));
    }
    const uint32_t recorded = RecordedEvents();
    // The walkers moved and the crowd changed its animation: the poses differ from the start.
    EXPECT_GT(PoseGap(start, run.back()), 1.0f);

    ASSERT_EQ(gReplayControlHooksDefault.startPlayback(), BZ_REPLAY_OK);
    const auto toStartAndForwards = [&]() -> std::vector<std::vector<bzM34>>
    {
        bz_Replay_Play(-100000000);
        EXPECT_LT(PoseGap(PeoplesPoses(persons), start), 1e-4f);
        EXPECT_EQ(bystander->skinIndex, CHAR_SKIN_NORMAL);
        EXPECT_EQ(Character_SkinLump(bystander)->material,
                  bystander->type->skins[CHAR_SKIN_NORMAL]);
        std::vector<std::vector<bzM34>> played;
        for (size_t i = 0; i < run.size(); ++i)
        {
            bz_Replay_StepFrame();
            played.push_back(PeoplesPoses(persons));
            EXPECT_LT(PoseGap(played.back(), run[i]), 1e-4f) << "frame " << i;
            EXPECT_EQ(bystander->skinIndex, i < 30 ? CHAR_SKIN_NORMAL : CHAR_SKIN_ALERTED) << i;
        }
        EXPECT_EQ(Character_SkinLump(bystander)->material,
                  bystander->type->skins[CHAR_SKIN_ALERTED]);
        return played;
    };
    const std::vector<std::vector<bzM34>> first = toStartAndForwards();
    const std::vector<std::vector<bzM34>> second = toStartAndForwards();
    // The second pass repeats the first bit for bit.
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        ASSERT_EQ(first[i].size(), second[i].size());
        EXPECT_EQ(std::memcmp(first[i].data(), second[i].data(), first[i].size() * sizeof(bzM34)),
                  0)
            << "frame " << i << ": " << PoseGap(first[i], second[i]);
    }
    EXPECT_EQ(RecordedEvents(), recorded);
    bz_Replay_Shutdown();
}
} // namespace

namespace
{
// The game camera takes its actor data from the script's actors: the car orbit the limousine's
// body, the tracking anchor a metre above the top of the actor's box, each actor's frame where
// its figure walks, the actor orbit about the actor chosen for it (none past the end of the
// list: the overhead view), and the box of the script as its bounds.
TEST_F(SampleCharactersTest, TheCameraTakesItsActorDataFromTheScript)
{
    const GameCameraState saved = gGameCamera;
    GameCamera *camera = Camera_Create(30.0f);
    ASSERT_NE(camera, nullptr);
    CameraActors_Install();
    CameraActors_AtScriptStart();
    ScriptActor *limo = Scripting_FindActor(SCRIPT_LIMOUSINE_NAME);
    ASSERT_NE(limo, nullptr);
    {
        // The limousine's vehicle (a stand-in here) is the car orbit's centre.
        StandInVehicle car(gGameViewPorts.world, "Limo");
        CameraActors_AtScriptStart();
        EXPECT_EQ(gGameCamera.limousine, car.lump);
    }
    // The sample script's camera box.
    ASSERT_EQ(gGameCamera.boundsSet, 1);
    EXPECT_FLOAT_EQ(gGameCamera.bounds.min.y, 0.5f);
    EXPECT_FLOAT_EQ(gGameCamera.bounds.max.x, 110.0f);

    ScriptActor *walker = Scripting_FindActor("Walker 1");
    ASSERT_NE(walker, nullptr);
    Character *c = CharacterActors_Of(walker);
    ASSERT_NE(c, nullptr);
    bzBox box;
    bz_Lump_GetBoundsOrEmpty(&box, c->lump, nullptr);
    EXPECT_GT(box.max.y, 1.5f); // the figure stands about 1.8 m tall
    Camera_SetAnchor(walker, 1, nullptr, nullptr);
    EXPECT_EQ(gGameCamera.anchor, walker);
    EXPECT_NEAR(gGameCamera.anchorOffset.y, box.max.y + 1.0f, 1e-4f);

    // The walker's frame goes with its figure.
    const bzV3 before = Character_Position(c);
    Frames(25, 0.04f);
    const bzV3 feet = Character_Position(c);
    EXPECT_GT(std::hypot(feet.x - before.x, feet.z - before.z), 1.0f);
    const bzM34 *frame = gGameCamera.actorMatrix(walker);
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(frame->row[3].x, feet.x, 1e-4f);
    EXPECT_NEAR(frame->row[3].z, feet.z, 1e-4f);

    // The actor orbit about the walker, 6 m away; past the end of the actors, the overhead view.
    for (int32_t i = 0; i < 100 && Scripting_DebugActor() != walker; ++i)
        CameraActors_CycleOrbitActor(1);
    ASSERT_EQ(gGameCamera.orbitActor, walker);
    Camera_SetMode(CAMERA_MODE_ACTOR_ORBIT);
    camera->distance = 6.0f;
    gGameInput.pointerX = 512;
    gGameInput.pointerY = 384;
    Camera_UpdateFrame(camera, 0.1f, 1.0f, nullptr);
    const bzV3 eye = camera->lump->matrix.row[3];
    EXPECT_NEAR(std::sqrt((eye.x - feet.x) * (eye.x - feet.x) +
                          (eye.y - feet.y) * (eye.y - feet.y) +
                          (eye.z - feet.z) * (eye.z - feet.z)),
                6.0f, 1e-3f);
    // The selected walker's character lump stayed at his place while the figure walked on, which
    // is why the orbit goes about the figure.
    const bzM34 *placed = Scripting_GetDebugActorMatrix();
    ASSERT_NE(placed, nullptr);
    EXPECT_GT(std::hypot(placed->row[3].x - feet.x, placed->row[3].z - feet.z), 1.0f);
    for (int32_t i = 0; i < 100 && Scripting_DebugActor(); ++i)
        CameraActors_CycleOrbitActor(1);
    EXPECT_EQ(gGameCamera.orbitActor, nullptr);
    CameraActors_CycleOrbitActor(-1); // backwards from none: the last actor
    EXPECT_NE(gGameCamera.orbitActor, nullptr);
    bzLump *lens = camera->lump; // the camera's lump stays its creator's
    Camera_Destroy();
    bz_Lump_DestroyTree(lens);
    gGameInput.pointerX = gGameInput.pointerY = 0;
    gGameCamera = saved;
}
} // namespace
namespace
{
// The tracking camera that the user moves in the replay never sinks within a metre of the
// square's ground: the ground comes from the loaded level through the camera's hook, filled as
// the game's start fills it. A camera put 0.2 m above the pavement beside a walker rises to
// 1.0 m above the ground below it.
TEST_F(SampleCharactersTest, TheUserMovedTrackingCameraStaysAMetreAboveTheSquaresGround)
{
    const GameCameraState saved = gGameCamera;
    GameCamera *camera = Camera_Create(30.0f);
    ASSERT_NE(camera, nullptr);
    CameraActors_Install();
    CameraActors_AtScriptStart();
    ScriptActor *walker = Scripting_FindActor("Walker 1");
    ASSERT_NE(walker, nullptr);
    Character *c = CharacterActors_Of(walker);
    ASSERT_NE(c, nullptr);
    const bzV3 feet = Character_Position(c);
    bzV3 ground;
    ASSERT_EQ(Level_FindGround(&feet, &ground, nullptr), 1);
    Camera_SetMode(CAMERA_MODE_TRACK);
    // The user has not yet moved it: no turn, lift or pan, and no wheel notches waiting.
    Camera_ClearUserOffsets();
    const int32_t wheel = gGameInput.wheel;
    gGameInput.wheel = 0;
    // No anchor: the camera stands at the offset plus the up vector, 0.2 m above the ground.
    const bzV3 offset = {{{feet.x, ground.y + 0.2f - 1.0f, feet.z}}};
    Camera_SetAnchor(nullptr, 1, nullptr, &offset);
    const bzV3 look = {{{feet.x + 10.0f, ground.y + 1.5f, feet.z}}};
    Camera_SetLookAt(nullptr, 1, &look);
    gGameCamera.userCamera = [] { return 1; };
    Camera_UpdateFrame(camera, 0.04f, 1.0f, nullptr);
    const bzV3 eye = camera->lump->matrix.row[3];
    EXPECT_NEAR(eye.x, feet.x, 1e-4f);
    EXPECT_NEAR(eye.z, feet.z, 1e-4f);
    EXPECT_NEAR(eye.y, ground.y + 1.0f, 1e-4f);
    gGameInput.wheel = wheel;
    bzLump *lens = camera->lump;
    Camera_Destroy();
    bz_Lump_DestroyTree(lens);
    gGameCamera = saved;
}
} // namespace
namespace
{
// The walk's travel is carried once: the root motion moves the figure's feet, and its head goes
// along with them, a few centimetres ahead for the walk's lean, frame after frame and across
// the ends of the walk's passes (the head never runs ahead of the feet nor snaps back).
TEST_F(SampleCharactersTest, AWalkersHeadGoesAlongWithItsFeet)
{
    Character *c = CharacterActors_Of(Scripting_FindActor("Walker 1"));
    ASSERT_NE(c, nullptr);
    bzV3 lastHead = {};
    float widest = 0.0f, longestStep = 0.0f;
    for (int32_t i = 0; i < 60; ++i) // 2.4 s: two passes of the walk and more
    {
        Frames(1, 0.04f);
        const bzV3 feet = Character_Position(c);
        const bzM34 *head = Character_GetBoneMatrix(c, c->type->headBone);
        ASSERT_NE(head, nullptr);
        const bzV3 h = head->row[3];
        widest = std::fmax(widest, std::hypot(h.x - feet.x, h.z - feet.z));
        if (i > 0)
            longestStep = std::fmax(longestStep, std::hypot(h.x - lastHead.x, h.z - lastHead.z));
        lastHead = h;
    }
    EXPECT_LT(widest, 0.1f);
    // 1.4 m a second is 5.6 cm a frame.
    EXPECT_LT(longestStep, 0.08f);
    EXPECT_GT(longestStep, 0.04f);
}
} // namespace
