// The people of the sample content on the sample level, through the game's own loaders and the
// script's person set-up: every person gets its character with its skins and named bones, those
// on foot stand on the pavement, the walkers walk on by their animations' root motion over the
// cached ground faces, the crowd turns alert on the first shot's reaction, and a reset puts
// everyone back where they started.
#include "core/Error.h"
#include "device/RenderTable.h"
#include "files/Wad.h"
#include "game/CharAnim.h"
#include "game/Character.h"
#include "game/CharacterActors.h"
#include "game/CharacterReplay.h"
#include "game/KeySnapshots.h"
#include "game/ShotRecord.h"
#include "game/Level.h"
#include "game/LevelLoad.h"
#include "game/ScriptActors.h"
#include "game/Scripting.h"
#include "game/Settings.h"
#include "game/TextTable.h"
#include "game/ViewPorts.h"
#include "memdevice/MemDevice.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "pc/PcSystem.h"
#include "scene/Lump.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "support/TestSupport.h"

#include "PlayingReplay.h"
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
        bz_WAD_Init("core/d/d/d", 0, 0, 0, nullptr);
        savedTable_ = bzgRenderTable;
        bzgRenderTable = {};
        bz_MemDevice_Install(&bzgRenderTable);
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Models_InstallSceneServices();
        savedViews_ = gGameViewPorts;
        savedSettings_ = gGameSettings;
        savedPersons_ = gScriptPersonCalls;
        gGameViewPorts = {};
        gGameViewPorts.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gGameViewPorts.level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        bz_Lump_Attach(gGameViewPorts.world, gGameViewPorts.level);
        gLevel = LevelState{};
        reports_ = bz_Error_ReportCount();
        Character_RegisterDebugVariables(gGameViewPorts.world);
        CharacterActors_Install();
        Game_ReadProfile();
        Text_LoadTable();
        ASSERT_NE(gGameSettings.level, nullptr);
        level_ = Level_Load(gGameSettings.level);
        ASSERT_NE(level_, nullptr);
        Level_LoadEnvironment(level_);
        Scripting_StartScript(level_->script, level_, 0);
    }
    void TearDown() override
    {
        Character_RegisterDebugVariables(nullptr);
        gScriptActors = ScriptActors{};
        gScriptPersonCalls = savedPersons_;
        Level_Destroy(level_);
        gLevel = LevelState{};
        Text_FreeTable();
        bz_Lump_DestroyTree(gGameViewPorts.world);
        gGameViewPorts = savedViews_;
        Game_ResetSettings();
        gGameSettings = savedSettings_;
        bz_Models_RemoveSceneServices();
        bz_ReleaseMaterial(bzgMaterial_default);
        bz_CloseImgMapLibrary();
        bzgRenderTable = savedTable_;
        bz_MemDevice_Reset();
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
    PDRenderFunctionTable savedTable_{};
    GameViewPorts savedViews_{};
    GameSettings savedSettings_{};
    ScriptPersonCalls savedPersons_{};
    GameLevel *level_ = nullptr;
    uint32_t reports_ = 0;
};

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
        const CharType *t = c->type;
        for (int16_t bone :
             {t->leftToe, t->rightToe, t->spine, t->spine1, t->spine2, t->headBone, t->spineBone})
            EXPECT_GE(bone, 0) << t->name;
        for (bzMaterial *skin : t->skins)
            EXPECT_NE(skin, nullptr) << t->name;
        EXPECT_GE(t->partCount, 2) << t->name;
    }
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
    // The wound rules' boxes and the body parts by the names of the text table.
    const ShotCharacterType &shot = first->type->shot;
    EXPECT_NE(shot.secondKeyBone, -1);
    EXPECT_LT(shot.secondWoundBox.min.y, shot.secondWoundBox.max.y);
    const bzV3 inHead = {{{0.0f, 0.1f, 0.0f}}};
    const bzV3 inChest = {{{0.0f, 0.05f, 0.0f}}};
    const char *head = CharType_FindBodyPart(first->type, first->type->headBone, &inHead);
    const char *chest = CharType_FindBodyPart(first->type, first->type->spineBone, &inChest);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(chest, nullptr);
    EXPECT_STREQ(head, "the head");
    EXPECT_STREQ(chest, "the chest");
    const bzV3 outside = {{{0.0f, 2.0f, 0.0f}}};
    EXPECT_EQ(CharType_FindBodyPart(first->type, first->type->headBone, &outside), nullptr);
    EXPECT_TRUE(Scripting_FindActor("VESSAR") && CharacterActors_Of(Scripting_FindActor("VESSAR")));
    EXPECT_EQ(Character_Count(), static_cast<int32_t>(persons.size()));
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
}
} // namespace

namespace
{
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
    uint32_t recorded = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        recorded += s->eventTotal;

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
    uint32_t after = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        after += s->eventTotal;
    EXPECT_EQ(after, recorded);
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
              uint32_t{CHAR_RIDING | CHAR_BOUND_FOR_VEHICLE});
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

    Forensic_ApplyKeySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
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
    Forensic_ApplyKeySnapshot(SCRIPT_KEY_TARGET, &snap, analysisWorld);
    EXPECT_EQ(c->lump->parent, analysisWorld);
    Forensic_ApplyKeySnapshot(SCRIPT_KEY_TARGET, &snap, nullptr);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump());
    bz_Lump_DestroyTree(analysisWorld);

    // Bad snapshots.
    c->current = other;
    c->lump->matrix.row[3].x += 5.0f;
    const bzM34 moved = c->lump->matrix;
    KeyCharacterSnapshot empty{};
    Forensic_ApplyKeySnapshot(SCRIPT_KEY_TARGET, &empty, nullptr);
    EXPECT_EQ(c->current, other);
    EXPECT_EQ(std::memcmp(&c->lump->matrix, &moved, sizeof moved), 0);
    for (const int32_t index : {-1, SHOT_KEY_CHARACTERS, 99})
    {
        Forensic_ApplyKeySnapshot(index, &snap, nullptr);
        Forensic_SnapshotKeyCharacter(index, &empty);
    }
    EXPECT_EQ(c->current, other);
    EXPECT_EQ(empty.words[KEY_SNAP_PARENT], 0u);
    KeyCharacterSnapshot lying = snap;
    lying.words[KEY_SNAP_CURRENT] = 0xFFFFFFFFu;
    lying.words[KEY_SNAP_NEXT] = static_cast<uint32_t>(CharAnim_Count()) + 1u;
    lying.words[KEY_SNAP_PARENT] = KEY_SNAP_TAKEN | 0x7Fu;
    Forensic_ApplyKeySnapshot(SCRIPT_KEY_TARGET, &lying, nullptr);
    EXPECT_EQ(c->current, other); // kept: no animation of that number
    EXPECT_EQ(c->nextAnim, nullptr);
    EXPECT_EQ(c->lump->parent, Character_NonOctreeLump()); // an unknown parent: left hanging
}
} // namespace
