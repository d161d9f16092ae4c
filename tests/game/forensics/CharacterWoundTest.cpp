// The wound rules on a character of a loaded type, and the lines the analysis tells of a
// bullet's way in and out of it.
#include "game/characters/Character.h"
#include "game/common/Settings.h"
#include "game/common/ShotRecord.h"
#include "game/common/TextTable.h"
#include "game/forensics/HitReactions.h"
#include "game/forensics/Wounds.h"
#include "game/script/Scripting.h"
#include "game/world/Impacts.h"
#include "game/world/ShotWorld.h"
#include "maths/Matrix.h"
#include "physics/Physics.h"
#include "scene/Container.h"
#include "scene/ParticleSystem.h"

#include "CharacterFixture.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using namespace character_fixture;

class CharacterWoundTest : public CharacterFixture
{
protected:
    void TearDown() override
    {
        Text_FreeTable();
        CharacterFixture::TearDown();
    }
    // Path i of the shot hits the character's bone at (0, 0, 10) with the bullet along +z, on a
    // face met head on, or from behind for an exit; the path before it is left as it is.
    int32_t Hit(ShotRecord *shot, int32_t i, Character *c, int32_t bone, const char *name,
                bool exit, float *speed, float time = 0.0f)
    {
        BulletPath &p = shot->paths[i];
        p = BulletPath{};
        p.faceNormal.n = {0.0f, 0.0f, exit ? 1.0f : -1.0f};
        p.actor = c->actor;
        p.distance = 1.0f;
        for (int32_t &b : p.bones)
            b = -1;
        p.boneCount = 1;
        p.bones[0] = bone;
        std::strncpy(p.boneNames[0], name, SHOT_BONE_NAME_SIZE - 1);
        shot->pathCount = i + 1;
        bzLump *lump = c->lump;
        bzM34 identity;
        bz_M34_SetIdentity(&identity);
        const bzV3 point = {0.0f, 0.0f, 10.0f}, direction = {0.0f, 0.0f, 1.0f};
        WoundExit out = {};
        *speed = 500.0f;
        return Forensic_RecordWound(shot, i, &lump, &identity, &point, &direction, &out, 0, speed,
                                    time);
    }
};

// An impacts file whose one section has a puff of each set and a mark, written into DATA.
void WriteTwoPuffImpacts()
{
    for (const char *name : {"In", "Out"})
    {
        bzParticleSystem *system = nullptr;
        bzLump *puff = bz_Lump_CreateEmitter("puff", &system);
        ASSERT_NE(puff, nullptr);
        const std::string path = std::string("DATA/SFX/IMPACTS/") + name + "/puff";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(bz_Lump_SaveCNT(path.c_str(), puff, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(puff);
    }
    bzLump *decal = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "decal");
    std::filesystem::create_directories("DATA/SFX/DECALS/Wound");
    ASSERT_EQ(bz_Lump_SaveCNT("DATA/SFX/DECALS/Wound/decal", decal, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(decal);
    WriteWholeFile("DATA/SFX/IMPACTS.TXT", "[DEFAULT]\n<MAX_INSTANCES>\n2\n<LUMP>\nIn\n"
                                           "<ALTERNATIVE_LUMP>\nOut\n<MARK>\nWound\n");
}

int32_t PuffsInUse(int32_t set)
{
    int32_t n = 0;
    for (const ImpactPuff &p : gImpacts.definitions[0].sets[set])
        n += p.lump && p.startTime != 0.0f;
    return n;
}

// The wound rules on a character of a loaded type: its head is the vital bone, its upper spine
// an ordinary body hit, and its body parts name the hits.
TEST_F(CharacterWoundTest, TheWoundRulesReadTheBonesOfARealCharacter)
{
    WriteCharType("Marked", std::string(kPerson) +
                                "[BODY_PARTS]\n<BOX>\nCHEST\nBip01 Spine1\n-1 -1 -1\n1 1 1\n");
    ScriptActor a = {};
    std::strcpy(a.name, "Target");
    a.type = SCRIPT_ACTOR_PERSON;
    Character *c = Make("Marked", &a);
    ASSERT_NE(c, nullptr);
    auto shot = std::make_unique<ShotRecord>();
    const auto hit = [&](int32_t bone, const char *name, float *speed)
    { return Hit(shot.get(), 0, c, bone, name, false, speed); };
    float speed = 0.0f;
    EXPECT_EQ(hit(c->type->headBone, "Bip01 Head", &speed), WOUND_GOES_ON);
    EXPECT_FLOAT_EQ(speed, 500.0f - 182.88f); // 600 ft/s through the vital bone
    EXPECT_EQ(shot->paths[0].flags & 0x3u, 0x2u);
    EXPECT_EQ(hit(c->type->spineBone, "Bip01 Spine1", &speed), WOUND_GOES_ON);
    EXPECT_FLOAT_EQ(speed, 500.0f - 76.2f); // 250 ft/s through another bone
    EXPECT_EQ(shot->paths[0].flags & 0x3u, 0x1u);
    const bzV3 inChest = {0.5f, 0.0f, -0.5f};
    const char *part = gShotWorld.findBodyPart(&a, c->type->spineBone, &inChest);
    ASSERT_NE(part, nullptr);
    EXPECT_NE(std::string(part).find("CHEST"), std::string::npos);
    EXPECT_EQ(gShotWorld.findBodyPart(&a, c->type->headBone, &inChest), nullptr);
}

// A bullet in and out of one bone, recorded by the wound rules and told by the lines the
// analysis shows. The way out carries the same exit mark for the head as for any other bone
// gone through twice, and both send the killing wound; only the head is told as the brain.
TEST_F(CharacterWoundTest, OnlyAWayInAndOutOfTheHeadIsToldAsTheBrain)
{
    WriteWholeFile("DATA/TEXT.TXT", "[VERB_HIT] Hit\n[VERB_EXITED] Exited\n[IN_THE_THE] in the\n"
                                    "[POSSESSIVE] 's\n[BRAIN] brain\n[HEART] heart\n"
                                    "[KILLED_HIM] and killed him\n[Bip01 Head] head\n"
                                    "[Bip01 Spine1] back\n");
    Text_LoadTable();
    ScriptActor a = {};
    std::strcpy(a.name, "Bystander 7");
    a.type = SCRIPT_ACTOR_PERSON;
    Character *c = Make("Person", &a);
    ASSERT_NE(c, nullptr);
    struct Case
    {
        const char *what;
        int32_t bone;
        const char *name;
        const char *entry;
        const char *exit;
    };
    const Case cases[] = {
        {"through the head", c->type->headBone, "Bip01 Head",
         "Hit Bystander 7 in the brain and killed him", "Exited Bystander 7's head"},
        {"through another bone", c->type->spineBone, "Bip01 Spine1",
         "Hit Bystander 7 in the back and killed him", "Exited Bystander 7's back"},
    };
    auto shot = std::make_unique<ShotRecord>();
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.what);
        float speed = 0.0f;
        ASSERT_EQ(Hit(shot.get(), 0, c, k.bone, k.name, false, &speed), WOUND_GOES_ON);
        ASSERT_EQ(Hit(shot.get(), 1, c, k.bone, k.name, true, &speed), WOUND_GOES_ON);
        // Scored alike: the way out is a wound exit of 600 ft/s...
        EXPECT_FLOAT_EQ(speed, 500.0f - 182.88f);
        EXPECT_EQ(shot->paths[1].flags & 0x10206u, 0x10206u);
        // The flight's end tells the reactions twice (around the script's pass after a shot);
        // the second telling writes the lines with the marks the first one left.
        Forensic_DispatchHitReactions(shot.get(), 1.0f);
        Forensic_DispatchHitReactions(shot.get(), 1.0f);
        // ...and the killing wound is marked on the way in.
        EXPECT_NE(shot->paths[0].flags & 0x800u, 0u);
        EXPECT_EQ(shot->paths[1].flags & 0x800u, 0u);
        EXPECT_EQ(std::string(shot->paths[0].description), k.entry);
        EXPECT_EQ(std::string(shot->paths[1].description), k.exit);
    }
}

// The wounds' marks reach the game's impacts as the game wires them: a way into the body leaves
// the impact's first puff, the way out of it is flagged as an exit mark and leaves the second,
// "<ALTERNATIVE_LUMP>"; each leaves a mark.
TEST_F(CharacterWoundTest, AnExitWoundsMarkTakesTheImpactsAlternativePuff)
{
    KeepShell keepShell;
    const GameSettings savedSettings = gGameSettings;
    bz_Substance_RegisterBuiltIns();
    ShellSetUp_State(GAME_STATE_PLAY);
    gGameSettings.reg.particlesOff = 0;
    gGameSettings.runtime.blood = 1;
    gImpacts.root = world_;
    WriteTwoPuffImpacts();
    ASSERT_EQ(Impacts_Load(), 1);
    ASSERT_EQ(gImpacts.definitionCount, 1);
    ScriptActor a = {};
    std::strcpy(a.name, "Bystander 7");
    a.type = SCRIPT_ACTOR_PERSON;
    Character *c = Make("Person", &a);
    ASSERT_NE(c, nullptr);
    auto shot = std::make_unique<ShotRecord>();
    float speed = 0.0f;
    const int32_t bone = c->type->spineBone;
    ASSERT_EQ(Hit(shot.get(), 0, c, bone, "Bip01 Spine1", false, &speed, 5.0f), WOUND_GOES_ON);
    EXPECT_EQ(PuffsInUse(0), 1);
    EXPECT_EQ(PuffsInUse(1), 0);
    ASSERT_EQ(Hit(shot.get(), 1, c, bone, "Bip01 Spine1", true, &speed, 5.0f), WOUND_GOES_ON);
    ASSERT_NE(shot->paths[1].flags & 0x10000u, 0u);
    EXPECT_EQ(PuffsInUse(0), 1);
    EXPECT_EQ(PuffsInUse(1), 1);
    int32_t marks = 0;
    for (const DecalMark &m : gImpacts.definitions[0].mark->marks)
        marks += m.time != 0.0f;
    EXPECT_EQ(marks, 2);
    // The marks hang on the character: they go before it does.
    Impacts_Free();
    gImpacts.root = nullptr;
    gGameSettings = savedSettings;
}
} // namespace
