// Accessories' key-frame animations: a type's "<key_frame_animation>" loads "<name>.rba" from
// its folder (a missing or damaged file leaves none, with a line on the developer text and no
// error report, the type loading on), "<play_animation>" plays
// it on each instance's parts at the animation speed, and the level reset starts it again; a
// body whose type names "RotateToFollowAnimation" follows the animation of the accessory it
// hangs under, turning at 5 rad/s at most, through the real dynamics.
#include "AccessoryWorld.h"

#include "core/Error.h"
#include "dynamics/Dynamics.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "scene/Anim.h"
#include "scene/AnimTestSupport.h"
#include "scene/Lump.h"
#include "support/PlayingReplay.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
constexpr float kDegree = 0.017453292f;

// A turn about y as a quaternion.
bzQuat AboutY(float degrees)
{
    bzQuat q;
    q.x = 0.0f;
    q.y = std::sin(degrees * kDegree * 0.5f);
    q.z = 0.0f;
    q.w = std::cos(degrees * kDegree * 0.5f);
    return q;
}

// An animation of one track turning its lump about y through the keys (time, degrees), each key
// its own control points and without easing, so that it turns evenly from key to key.
std::string TurnFile(float length, const char *track,
                     std::initializer_list<std::pair<float, float>> keys)
{
    AnimBytes f;
    f.Header(length, 1).Channel(BZ_ANIM_KIND_ROTATION, 3, static_cast<uint32_t>(keys.size()));
    for (const auto &[t, degrees] : keys)
        f.KeyRotation(t, AboutY(degrees), AboutY(degrees), AboutY(degrees), 0.0f, 0.0f);
    f.EndTrack().U32(1).Name(track);
    return std::string(f.b.begin(), f.b.end());
}

// The angle about y of a matrix's rows that turn about y alone (degrees).
float YawOf(const bzM34 &m)
{
    return std::atan2(-m.row[0].z, m.row[0].x) / kDegree;
}

class AccessoryAnimationTest : public AccessoryWorldTest
{
protected:
    static void Load(const std::string &text)
    {
        GameTextLines lines = Lines(text);
        Accessories_LoadEntry(&lines, "Town", "Square");
        TextLines_Free(&lines);
        Accessories_PlaceInstances();
    }
    // A container in the common folder: a root and the named children under it.
    static void Parts(const std::string &name, std::initializer_list<const char *> children)
    {
        std::filesystem::create_directories(kAccessoryFolder);
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name.c_str());
        for (const char *child : children)
            bz_Lump_Attach(root, bz_Lump_Create(BZ_LUMP_TYPE_NULL, child));
        ASSERT_EQ(bz_Lump_SaveCNT((kAccessoryFolder + name).c_str(), root, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(root);
    }
    static std::string Entry(const std::string &type, const std::string &name, float x, float y,
                             const std::string &children = "")
    {
        return "[ACCESSORY]\n<NAME>\n" + type + "\n<INSTANCE_NAME>\n" + name +
               "\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n" + std::to_string(x) + " " + std::to_string(y) +
               " 3\n" + (children.empty() ? "" : "<CHILDREN>\n{\n" + children + "}\n");
    }
    static AccessoryInstanceData *Instance(const char *name)
    {
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            if (std::strcmp(gAccessories.instances[i].lump->name, name) == 0)
                return &gAccessories.instances[i];
        return nullptr;
    }
    static bzLump *Part(AccessoryInstanceData *in, const char *name)
    {
        for (bzLump *l = in->lump->firstChild; l; l = l->next)
            if (std::strcmp(l->name, name) == 0)
                return l;
        return nullptr;
    }
};

// An animation that cannot be loaded is no loader error: the type goes without one, and only
// the developer text says so. A callback of no name is reported.
TEST_F(AccessoryAnimationTest, TheAnimationKeysAreReadAndABadCallbackIsReported)
{
    DeveloperLines developer;
    Write(std::string(kAccessoryFolder) + "Turn.rba", TurnFile(2.0f, "Arrow", {{0, 0}, {2, 90}}));
    // A version the loader does not know.
    Write(std::string(kAccessoryFolder) + "Damaged.rba",
          std::string("\x01\x03", 2) + TurnFile(2.0f, "Arrow", {{0, 0}}).substr(2));
    struct Case
    {
        const char *appData;
        bool animation;
        float speed;
        bool plays;
        bool follows;
        const char *report;  // the caption of the report it makes, or null
        const char *missing; // the animation file a developer line names, or null
    };
    const Case cases[] = {
        {"<key_frame_animation>\nTurn\n", true, 1.0f, false, false, nullptr, nullptr},
        {"<key_frame_animation>\nTurn\n<play_animation>\n<animation_speed>\n2.5\n", true, 2.5f,
         true, false, nullptr, nullptr},
        {"<animation_speed>\n0.5\n<key_frame_animation>\nTurn\n", true, 0.5f, false, false, nullptr,
         nullptr},
        {"<key_frame_animation>\nNoSuchFile\n", false, 1.0f, false, false, nullptr,
         "NoSuchFile.rba"},
        {"<key_frame_animation>\nDamaged\n<play_animation>\n", false, 1.0f, true, false, nullptr,
         "Damaged.rba"},
        {"<key_frame_animation>\n<play_animation>\n", false, 1.0f, true, false, nullptr, ".rba"},
        {"<dynamics_call_back>\nRotateToFollowAnimation\n", false, 0.0f, false, true, nullptr,
         nullptr},
        {"<dynamics_call_back>\nSpinForever\n", false, 0.0f, false, false, "<dynamics_call_back>",
         nullptr},
    };
    int32_t n = 0;
    for (const Case &c : cases)
    {
        const std::string name = "Vane" + std::to_string(++n);
        Parts(name, {"Arrow"});
        Write(kAccessoryFolder + name + ".TXT", std::string("[APP_DATA]\n") + c.appData);
        const uint32_t reports = bz_Error_ReportCount();
        const size_t lines = developer.lines.size();
        const int32_t row = Accessories_LoadType(name.c_str(), "Town", "Square");
        ASSERT_GE(row, 0) << c.appData;
        const AccessoryType &t = gAccessories.types[row];
        EXPECT_EQ(t.animation != nullptr, c.animation) << c.appData;
        EXPECT_FLOAT_EQ(t.animationSpeed, c.speed) << c.appData;
        EXPECT_EQ((t.flags & ACCESSORY_FLAG_PLAY_ANIMATION) != 0, c.plays) << c.appData;
        EXPECT_EQ(t.dynamicsCallback == RotateToFollowAnimation, c.follows) << c.appData;
        if (c.report)
        {
            EXPECT_GT(bz_Error_ReportCount(), reports) << c.appData;
            EXPECT_STREQ(bz_Error_LastReportCaption(), c.report) << c.appData;
        }
        else
            EXPECT_EQ(bz_Error_ReportCount(), reports) << c.appData;
        if (c.missing)
        {
            ASSERT_EQ(developer.lines.size(), lines + 1) << c.appData;
            EXPECT_NE(developer.lines.back().find(name), std::string::npos)
                << developer.lines.back();
            EXPECT_NE(developer.lines.back().find(c.missing), std::string::npos)
                << developer.lines.back();
        }
        else
            EXPECT_EQ(developer.lines.size(), lines) << c.appData;
        if (t.animation)
        {
            EXPECT_FLOAT_EQ(t.animation->length, 2.0f);
            EXPECT_EQ(t.animation->trackCount, 1u);
        }
    }
    // Instances of a type whose animation did not load stand still, unhurt.
    Load(Entry("Vane5", "Broken5", 0.0f, 0.0f));
    ASSERT_NE(Instance("Broken5"), nullptr);
    EXPECT_EQ(Instance("Broken5")->animation, nullptr);
}

// A weather vane's arrow turns a quarter about y over the animation's 2 s. Played at speed 1.5,
// ten frames of 40 ms carry it 0.6 s on: 27 degrees. A vane of the same animation that does not
// play keeps its arrow at the start; the reset turns the played one back, and a vane broken and
// stood up again gets its new arrow turned.
TEST_F(AccessoryAnimationTest, APlayedAnimationPosesThePartsFrameByFrameAndTheResetStartsItAgain)
{
    Write(std::string(kAccessoryFolder) + "Turn.rba", TurnFile(2.0f, "Arrow", {{0, 0}, {2, 90}}));
    Parts("Vane", {"Post", "Arrow"});
    Parts("broken", {"Arrow"}); // the vane broken: a bent arrow in place of its post and arrow
    Write(std::string(kAccessoryFolder) + "Vane.TXT",
          "[APP_DATA]\n<key_frame_animation>\nTurn\n<play_animation>\n<animation_speed>\n1.5\n"
          "<BREAKABLE>\n");
    Parts("StillVane", {"Post", "Arrow"});
    Write(std::string(kAccessoryFolder) + "StillVane.TXT",
          "[APP_DATA]\n<key_frame_animation>\nTurn\n");
    Load(Entry("Vane", "Vane1", 1.0f, 0.0f) + Entry("StillVane", "Still1", 4.0f, 0.0f));
    AccessoryInstanceData *vane = Instance("Vane1");
    AccessoryInstanceData *still = Instance("Still1");
    ASSERT_TRUE(vane && still);
    ASSERT_NE(vane->animation, nullptr);
    ASSERT_NE(still->animation, nullptr);
    bzLump *arrow = Part(vane, "Arrow");
    ASSERT_NE(arrow, nullptr);
    EXPECT_NEAR(YawOf(arrow->matrix), 0.0f, 1e-3f);
    {
        PlayingReplay frames(40);
        for (int32_t frame = 0; frame < 10; ++frame)
            bz_Anim_UpdateAll();
    }
    EXPECT_NEAR(vane->animation->time, 0.6f, 1e-4f);
    EXPECT_NEAR(YawOf(arrow->matrix), 27.0f, 0.05f);
    EXPECT_NEAR(arrow->matrix.row[1].y, 1.0f, 1e-5f); // about y alone
    EXPECT_EQ(arrow->matrix.row[3].x, 0.0f);          // in its place on the vane
    EXPECT_NEAR(YawOf(Part(still, "Arrow")->matrix), 0.0f, 1e-3f);
    EXPECT_EQ(still->animation->time, 0.0f);

    // The reset: from the start again, and playing on.
    Accessories_ResetAll();
    EXPECT_EQ(vane->animation->time, 0.0f);
    EXPECT_NEAR(YawOf(Part(vane, "Arrow")->matrix), 0.0f, 1e-3f);

    // Broken, the vane's parts are the broken lump's: its arrow turns; the reset stands the
    // whole vane up again and its new arrow turns in turn.
    ASSERT_EQ(Accessories_Break(vane), 0);
    bzLump *bent = Part(vane, "Arrow");
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(Part(vane, "Post"), nullptr);
    {
        PlayingReplay frames(40);
        for (int32_t frame = 0; frame < 5; ++frame)
            bz_Anim_UpdateAll();
    }
    EXPECT_NEAR(YawOf(bent->matrix), 13.5f, 0.05f);
    Accessories_ResetAll();
    ASSERT_NE(Part(vane, "Post"), nullptr);
    {
        PlayingReplay frames(40);
        for (int32_t frame = 0; frame < 20; ++frame)
            bz_Anim_UpdateAll();
    }
    EXPECT_NEAR(YawOf(Part(vane, "Arrow")->matrix), 54.0f, 0.05f);
}

// A flag on a pole (a banner turning about the pole through its middle): the pole's animation turns
// the track "Flag1" 120 degrees about y in its first 0.2 s (600 degrees a second) and holds it
// there. The flag's body, hinged to the world about the pole, follows: at 5 rad/s while the
// animation runs ahead, then settling on it.
class AccessoryFollowBodyTest : public AccessoryAnimationTest
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        ASSERT_EQ(bz_Dynamics_Init(), 0);
        AccessoryAnimationTest::SetUp();
        bz_Phys_InstallServices();
    }
    KeepAlive keep_;
};

// A hinge to the world about y through the type's origin (two pivots pinned together, turning
// about one axis), no limits.
constexpr const char *kHingeAboutY = "<world_joint>\njoint\n515\n0.000000\n"
                                     "0,0,0\n0,0,0\n0,0,0\n0,0,0\n"
                                     "1,0,0\n0,0,1\n0,1,0\n0,1,0\n"
                                     "0\n(no_weakness)\n";

TEST_F(AccessoryFollowBodyTest, AWokenBodyTurnsToItsParentsAnimationAtTheClampedRateAndSettles)
{
    Write(std::string(kAccessoryFolder) + "Wave.rba",
          TurnFile(2.0f, "Flag1", {{0.0f, 0.0f}, {0.2f, 120.0f}, {2.0f, 120.0f}}));
    Parts("Pole", {"PoleShaft"});
    Write(std::string(kAccessoryFolder) + "Pole.TXT", "[APP_DATA]\n<key_frame_animation>\nWave\n");
    Parts("Flag", {"Cloth"});
    Write(std::string(kAccessoryFolder) + "Flag.TXT",
          std::string("[DYNAMICS]\n<mass>\n2\n<shape>\nSteel\n1\nAlignedCuboid\n"
                      "-0.5,0,-0.02\n0.5,0.6,0.02\n") +
              kHingeAboutY + "[APP_DATA]\n<dynamics_call_back>\nRotateToFollowAnimation\n");
    // The flag 2 m up the pole at (2, 0, 3), its middle on the pole: (2, 2, 6) in the world.
    Load(Entry("Pole", "Pole1", 2.0f, 0.0f, Entry("Flag", "Flag1", 0.0f, 2.0f)));
    AccessoryInstanceData *pole = Instance("Pole1");
    AccessoryInstanceData *flag = Instance("Flag1");
    ASSERT_TRUE(pole && flag);
    ASSERT_NE(pole->animation, nullptr);
    EXPECT_EQ(flag->lump->parent, pole->lump);
    // The pole's animation does not pose the flag: its body follows the track.
    EXPECT_EQ(flag->followed, pole);
    EXPECT_EQ(flag->followTrack, 0);
    EXPECT_EQ(pole->animation->targets[0], nullptr);
    EXPECT_EQ(pole->animation->speed, 0.0f); // it does not play by itself
    // Its body's matrix is the world's.
    EXPECT_NE(flag->lump->flags & BZ_LUMP_WORLD, 0u);
    EXPECT_FLOAT_EQ(flag->lump->matrix.row[3].x, 2.0f);
    EXPECT_FLOAT_EQ(flag->lump->matrix.row[3].y, 2.0f);
    EXPECT_FLOAT_EQ(flag->initial.row[3].y, 2.0f);

    // Dormant: no body and no callback; woken, the callback's link is on its body.
    EXPECT_EQ(flag->stepLink, nullptr);
    ASSERT_EQ(bz_DynPool_Activate(flag->lump, nullptr), BZ_ACTIVATE_DONE);
    BZDObject *body = bz_Mech_Body(flag->lump);
    ASSERT_NE(body, nullptr);
    bz_Mech_Wake(flag->lump);
    EXPECT_NE(flag->stepLink, nullptr);
    ASSERT_NE(body->worldJoint, nullptr);
    EXPECT_NEAR(body->worldJoint->parentAnchor.y, 2.0f, 1e-5f);

    uint32_t ms = bz_Mech_GetTimeMs();
    float yaw = 0.0f;
    for (int32_t step = 1; step <= 5; ++step)
    {
        bz_Mech_Step(ms += 40);
        // The animation ran 0.04 s on a step; the target runs ahead at 600 degrees a second,
        // the body turns at 5 rad/s (11.46 degrees a step).
        EXPECT_NEAR(pole->animation->time, 0.04f * static_cast<float>(step), 1e-4f);
        bzM34 target;
        ASSERT_EQ(Accessories_FollowTarget(flag, &target), 1);
        EXPECT_NEAR(YawOf(target), 24.0f * static_cast<float>(step), 0.05f);
        const float now = YawOf(body->startTransform);
        EXPECT_NEAR(now - yaw, 11.46f, 0.6f) << step;
        EXPECT_NEAR(body->angularVelocity.y, 5.0f, 0.3f) << step;
        yaw = now;
    }
    // Held at 120 degrees, the body reaches it and settles there, still on its pivot.
    for (int32_t step = 0; step < 20; ++step)
        bz_Mech_Step(ms += 40);
    EXPECT_NEAR(YawOf(body->startTransform), 120.0f, 1.0f);
    EXPECT_NEAR(body->angularVelocity.y, 0.0f, 0.1f);
    EXPECT_NEAR(body->startTransform.row[3].x, 2.0f, 0.02f);
    EXPECT_NEAR(body->startTransform.row[3].y, 2.0f, 0.02f);
    EXPECT_NEAR(body->startTransform.row[3].z, 6.0f, 0.02f);
    EXPECT_NEAR(body->startTransform.row[1].y, 1.0f, 1e-3f); // about y alone

    // The reset: the body goes back to the pool with its link, the flag to where it stood and
    // the pole's animation to its start.
    bz_DynPool_ResetAll();
    Accessories_ResetAll();
    EXPECT_EQ(flag->stepLink, nullptr);
    EXPECT_EQ(bz_Mech_Body(flag->lump), nullptr);
    EXPECT_NEAR(YawOf(flag->lump->matrix), 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(flag->lump->matrix.row[3].y, 2.0f);
    EXPECT_EQ(pole->animation->time, 0.0f);
}
} // namespace
