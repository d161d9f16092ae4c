// The game's sound follows the casualties of the sample square: the level script finds the key
// characters, the shots' hit reaction (the shot world's entry as the game fills it) wounds or
// kills them, and the panic loop and the police-radio messages hear of it through what the game
// hands the sound. The shot count and the flow's state are the game's own words.
#include "dynamics/Dynamics.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/common/GameState.h"
#include "game/forensics/Shots.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Level.h"
#include "game/vehicles/GameVehicle.h"
#include "game/view/GameSound.h"
#include "game/view/ViewPorts.h"
#include "game/world/LevelLoad.h"
#include "game/world/ShotWorld.h"
#include "physics/Physics.h"
#include "sound/Sound.h"
#include "support/TestSupport.h"

#include "GameSoundFixture.h"
#include "SampleScene.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace game_sound_fixture;

constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;

class CasualtySoundTest : public GameSoundFixture
{
protected:
    void SetUp() override
    {
        GameSoundFixture::SetUp();
        // The cues of the fixture's folder; from here on the sound reads the game.
        Sound_LoadBanks();
        gGameSoundWorld = gGameSoundWorldDefault;
        ASSERT_TRUE(scene_.OpenInFolder(kSampleData));
        opened_ = true;
        ASSERT_EQ(bz_Dynamics_Init(), 0);
        bz_Phys_InstallServices();
        bz_Mech_GetHooks(&hooks_);
        Game_InstallStepHook();
        ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
        Vehicle_InstallScriptCalls();
        savedPersons_ = gScriptPersonCalls;
        Character_RegisterDebugVariables(gGameViewPorts.world);
        CharacterActors_Install();
        level_ = scene_.LoadLevel();
        ASSERT_NE(level_, nullptr);
        gLevel.currentLevel = level_;
        Scripting_StartScript(level_->script, level_, 0);
        // The event plays, one shot fired.
        ShellSetUp_State(GAME_STATE_PLAY);
        gGameFlow.phase = 8;
        savedShots_ = gShots.shotCount;
        gShots.shotCount = 1;
    }
    void TearDown() override
    {
        gShots.shotCount = savedShots_;
        Character_RegisterDebugVariables(nullptr);
        for (ScriptActor *a = gScriptActors.script ? gScriptActors.script->lastActor : nullptr; a;
             a = a->previous)
            if (a->type == SCRIPT_ACTOR_PERSON)
                a->object = nullptr;
        gScriptPersonCalls = savedPersons_;
        if (level_)
            scene_.CloseLevel();
        gScriptActors = ScriptActors{};
        Vehicle_RemoveScriptCalls();
        bz_Mech_SetHooks(&hooks_);
        if (opened_)
            scene_.CloseInFolder();
        GameSoundFixture::TearDown();
    }

    // Key character i (0 the target, 1 his wife, 2 the Minister, 3 the Minister's wife) hit:
    // wounded, or killed by a bullet through his vital bone.
    static void Hit(int32_t key, int32_t fatal)
    {
        ScriptActor *actor = gScriptActors.key[key];
        ASSERT_NE(actor, nullptr) << key;
        const ShotCharacterType *type = gShotWorld.characterType(actor);
        ASSERT_NE(type, nullptr) << actor->name;
        const bzV3 point = {{{0.0f, 0.05f, 0.0f}}};
        gShotWorld.shotActor(actor, type->vitalBone, fatal, 0, &point, 2.0f);
    }
    // The panic loop's volume after a frame of the event.
    static float Panic()
    {
        Sound_UpdateAmbient(0.04f, 2.0f);
        return LoopVolume(SOUND_LOOP_PANIC);
    }
    // The cues the radio plays from track 0, each message heard to its end, up to and with the
    // sombre music that follows the last.
    static std::vector<int32_t> RadioCues()
    {
        Sound_SetMusicMode(SOUND_MUSIC_SILENT);
        Sound_SetMusicMode(SOUND_MUSIC_RADIO);
        std::vector<int32_t> cues;
        for (int32_t i = 0; i < 9; ++i)
        {
            Sound_UpdateMusic(0.04f, 2.0f);
            cues.push_back(CueOf(gGameSound.music));
            if (cues.back() == SOUND_CUE_SOMBRE_MUSIC || !gGameSound.music)
                break;
            EndMusic();
        }
        return cues;
    }

    KeepAlive keep_;
    KeepShell shell_;
    SampleScene scene_;
    bool opened_ = false;
    bzMechHooks hooks_{};
    ScriptPersonCalls savedPersons_{};
    GameLevel *level_ = nullptr;
    int32_t savedShots_ = 0;
};

// With the target down after the first shot the panic is at its full 1.0, and the radio runs
// "Information Ask", skips "Men Injured" (nobody else is hurt), then "End of info", "Target
// down" (and goes on from there), "Want ambulance", "Post mortem" and "Wheres the deputy"; the
// sombre music follows.
TEST_F(CasualtySoundTest, WithTheTargetDownThePanicIsFullAndTheRadioTellsOfHim)
{
    EXPECT_FLOAT_EQ(Panic(), 0.2f); // one shot, nobody hurt
    Hit(SCRIPT_KEY_TARGET, 1);
    ASSERT_NE(gScriptActors.key[SCRIPT_KEY_TARGET]->flags & SCRIPT_ACTOR_DEAD, 0u);
    EXPECT_FLOAT_EQ(Panic(), 1.0f);
    EXPECT_EQ(RadioCues(), (std::vector<int32_t>{18, 20, 21, 22, 23, 24, 25}));

    // The radio's state on the way: "Target down" is track 3 and the radio then goes on from it.
    Sound_SetMusicMode(SOUND_MUSIC_SILENT);
    Sound_SetMusicMode(SOUND_MUSIC_RADIO);
    Sound_UpdateMusic(0.04f, 2.0f);
    EndMusic();
    EXPECT_EQ(Sound_GetRadioTrack(), 2);
    Sound_UpdateMusic(0.04f, 2.0f);
    EndMusic();
    EXPECT_EQ(Sound_GetRadioTrack(), 3);
    EXPECT_EQ(Sound_GetMusicMode(), SOUND_MUSIC_RADIO_TARGET);
    Sound_UpdateMusic(0.04f, 2.0f);
    EXPECT_EQ(CueOf(gGameSound.music), 21);
}

// Wounds: one wounded key character after one shot puts the panic at 0.5; "Men Injured" (track
// 1) follows "Information Ask" only while the target and the Minister (key character 2) are
// both hurt; nobody down, the messages about deaths stay silent.
TEST_F(CasualtySoundTest, WoundedKeyCharactersGiveHalfPanicAndTheMenInjuredMessage)
{
    const struct
    {
        int32_t key; // hit now; -1 nobody
        float panic;
        std::vector<int32_t> cues;
    } kSteps[] = {
        {-1, 0.2f, {18, 20, 22, 25}},
        {SCRIPT_KEY_TARGET, 0.5f, {18, 20, 22, 25}},
        {SCRIPT_KEY_PASSENGER, 0.5f, {18, 19, 20, 22, 25}},
    };
    for (const auto &step : kSteps)
    {
        if (step.key >= 0)
        {
            Hit(step.key, 0);
            ASSERT_NE(gScriptActors.key[step.key]->flags & SCRIPT_ACTOR_INJURED, 0u);
            ASSERT_EQ(gScriptActors.key[step.key]->flags & SCRIPT_ACTOR_DEAD, 0u);
        }
        EXPECT_FLOAT_EQ(Panic(), step.panic) << "after key character " << step.key;
        EXPECT_EQ(RadioCues(), step.cues) << "after key character " << step.key;
    }
    // The Minister's wife wounded as well changes nothing; the Minister's death is a death
    // among the four (full panic, "Post mortem") but not the target's.
    Hit(SCRIPT_KEY_PASSENGERS_WIFE, 0);
    EXPECT_FLOAT_EQ(Panic(), 0.5f);
    Hit(SCRIPT_KEY_PASSENGER, 1);
    EXPECT_FLOAT_EQ(Panic(), 1.0f);
    EXPECT_EQ(RadioCues(), (std::vector<int32_t>{18, 19, 20, 22, 23, 25}));
}

// Each key character beside the target hurt alone after one shot: any one of the four down
// puts the panic at its full 1.0 and brings "Post mortem" (track 5); any one wounded puts it
// at 0.5 and the radio tells of no death. The Minister's wife, the last of the four, counts
// like the others.
struct AloneCase
{
    const char *what;
    int32_t key;
    int32_t fatal;
    float panic;
    std::vector<int32_t> cues;
};

class CasualtyAloneTest : public CasualtySoundTest, public ::testing::WithParamInterface<AloneCase>
{
};

TEST_P(CasualtyAloneTest, OneKeyCharacterHurtAloneMovesThePanicAndTheRadio)
{
    const AloneCase &c = GetParam();
    Hit(c.key, c.fatal);
    const uint32_t flags = gScriptActors.key[c.key]->flags;
    ASSERT_NE(flags & (c.fatal ? SCRIPT_ACTOR_DEAD : SCRIPT_ACTOR_INJURED), 0u);
    for (int32_t other = SCRIPT_KEY_TARGET; other <= SCRIPT_KEY_PASSENGERS_WIFE; ++other)
        if (other != c.key)
        {
            ASSERT_EQ(gScriptActors.key[other]->flags & (SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED),
                      0u)
                << other;
        }
    EXPECT_FLOAT_EQ(Panic(), c.panic);
    EXPECT_EQ(RadioCues(), c.cues);
}

INSTANTIATE_TEST_SUITE_P(
    KeyCharacters, CasualtyAloneTest,
    ::testing::Values(
        AloneCase{"TargetsWifeDown", SCRIPT_KEY_TARGETS_WIFE, 1, 1.0f, {18, 20, 22, 23, 25}},
        AloneCase{"MinisterDown", SCRIPT_KEY_PASSENGER, 1, 1.0f, {18, 20, 22, 23, 25}},
        AloneCase{"MinistersWifeDown", SCRIPT_KEY_PASSENGERS_WIFE, 1, 1.0f, {18, 20, 22, 23, 25}},
        AloneCase{"MinistersWifeWounded", SCRIPT_KEY_PASSENGERS_WIFE, 0, 0.5f, {18, 20, 22, 25}}),
    [](const ::testing::TestParamInfo<AloneCase> &info) { return std::string(info.param.what); });
} // namespace
