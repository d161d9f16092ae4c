// The wound rules on a character of a loaded type.
#include "game/characters/Character.h"
#include "game/common/ShotRecord.h"
#include "game/forensics/Wounds.h"
#include "game/script/Scripting.h"
#include "game/world/ShotWorld.h"
#include "maths/Matrix.h"

#include "CharacterFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using namespace character_fixture;

class CharacterWoundTest : public CharacterFixture
{
};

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
    {
        BulletPath &p = shot->paths[0];
        p = BulletPath{};
        p.faceNormal.n = {0.0f, 0.0f, -1.0f};
        p.actor = &a;
        p.distance = 1.0f;
        for (int32_t &b : p.bones)
            b = -1;
        p.boneCount = 1;
        p.bones[0] = bone;
        std::strncpy(p.boneNames[0], name, SHOT_BONE_NAME_SIZE - 1);
        bzLump *lump = c->lump;
        bzM34 identity;
        bz_M34_SetIdentity(&identity);
        const bzV3 point = {0.0f, 0.0f, 10.0f}, direction = {0.0f, 0.0f, 1.0f};
        WoundExit exit = {};
        *speed = 500.0f;
        return Forensic_RecordWound(shot.get(), 0, &lump, &identity, &point, &direction, &exit, 0,
                                    speed, 0.0f);
    };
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
} // namespace
