// Wound recording: one table of hits on faces of three hardnesses and none, at angles to the
// normal and from either side, on scenery, scenery accessories, vehicles and breakable glass;
// the body rules of a character (thin exits, grazing the vital bone, the vital bone, second
// exits in one bone, other bones, the two wound boxes) on fake characters; worn accessories;
// the exit's cross vectors; and degenerate faces that must never give NaN.
#include "game/common/ShotRecord.h"
#include "game/world/Smash.h"
#include "game/forensics/Wounds.h"
#include "maths/Vector.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include "FakeShotWorld.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// Converts degrees to radians in NormalAt and back to degrees in AngleDeg.
constexpr float kPi = 3.14159265358979f;
// Record hands in this speed on every call, so each expected loss is checked as kSpeed minus a
// constant, and a hit that does not slow the bullet expects kSpeed exactly.
constexpr float kSpeed = 500.0f;

// The normal of a face met at the angle (degrees) by a bullet along +z, turned about y.
bzV3 NormalAt(float degrees)
{
    // Since the normal's z is -cos, any angle below 90 faces the bullet. 0 degrees gives (0, 0,
    // -1), a head-on entry. 70 gives about (0.940, 0, -0.342).
    const float a = degrees * kPi / 180.0f;
    return V(std::sin(a), 0.0f, -std::cos(a));
}

float AngleDeg(const bzV3 &a, const bzV3 &b)
{
    // Rounding can push the quotient of two nearly parallel vectors just past 1, so it is clamped
    // to [-1, 1] before acos, which would give NaN outside that range.
    const float c = bz_V3_Dot(&a, &b) / (bz_V3_Length(&a) * bz_V3_Length(&b));
    return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)) * 180.0f / kPi;
}

// Checks that degenerate faces give no NaN or infinity in any exit vector.
bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Each test gets three freshly registered substances of hardness 0.3, 0.6 and 0.9, each bound to a
// material, plus a glass material and two bare lumps. The helpers rebuild one path and record it
// from a fixed point and direction.
class WoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The built-ins are registered first. The ASSERT below then confirms that each new row got
        // its own slot rather than the default.
        bz_Substance_RegisterBuiltIns();
        const float hardness[3] = {0.3f, 0.6f, 0.9f};
        for (int32_t i = 0; i < 3; ++i)
        {
            BZDSubstance row = {};
            row.density = 1000.0f;
            row.hardness = hardness[i];
            slots_[i] = bz_Substance_Register(&row);
            ASSERT_NE(slots_[i], BZ_SUBSTANCE_DEFAULT);
            materials_[i] = bz_CreateMaterialWithColour(kNames[i], 0xFF808080u);
            ASSERT_NE(materials_[i], nullptr);
            // A material's hardness reaches the wound code only through this slot number.
            materials_[i]->materialWord = slots_[i];
        }
        glass_ = bz_CreateMaterialWithColour("SMASH_Window", 0xFF8080FFu);
        ASSERT_NE(glass_, nullptr);
        // The glass shares the hardest substance. The hardness table would stop it head-on, yet
        // the glass test expects it to pass.
        glass_->materialWord = slots_[2];
        // lump_ stands for struck scenery, vehicles and accessories; other_ is the character's
        // body lump.
        lump_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Hit");
        other_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
        ASSERT_NE(lump_, nullptr);
        ASSERT_NE(other_, nullptr);
        // make_unique with () value-initialises the record, so every test starts from empty paths.
        shot_ = std::make_unique<ShotRecord>();
    }
    void TearDown() override
    {
        for (int32_t i = 0; i < 3; ++i)
        {
            bz_ReleaseMaterial(materials_[i]);
            bz_Substance_Unregister(slots_[i]);
        }
        bz_ReleaseMaterial(glass_);
        bz_Lump_DestroyTree(lump_);
        bz_Lump_DestroyTree(other_);
    }
    // Path i met at a face of the normal; the hit point (0, 0, 10), the bullet along +z.
    BulletPath &Path(int32_t i, const bzV3 &normal, bzMaterial *material,
                     ScriptActor *actor = nullptr)
    {
        // The whole path is reset so fields from an earlier case, such as accessory, hitInBone or
        // boneCount, cannot leak into this one.
        BulletPath &p = shot_->paths[i];
        p = BulletPath{};
        p.faceNormal.n = normal;
        p.material = material;
        p.actor = actor;
        p.distance = 1.0f;
        // -1 marks a bone slot as unused.
        for (int32_t &b : p.bones)
            b = -1;
        return p;
    }
    void Bone(BulletPath &p, int32_t bone, const char *name = "Bip01 Spine")
    {
        // strncpy copies at most size - 1 bytes. The last byte keeps the zero that Path's reset
        // left, so the name stays terminated.
        p.boneCount = 1;
        p.bones[0] = bone;
        std::strncpy(p.boneNames[0], name, SHOT_BONE_NAME_SIZE - 1);
    }
    int32_t Record(int32_t index, int32_t secondPass = 0, bzLump *lump = nullptr)
    {
        // The speed goes in by pointer and comes back reduced, so it is reset before every call.
        speed_ = kSpeed;
        // hitLump_ also goes in by pointer because the call may replace it. The helmet case
        // expects it to become the character's lump.
        hitLump_ = lump ? lump : lump_;
        // With an identity matrix the world and lump frames agree, so exit points can be checked
        // directly in world space.
        bzM34 identity;
        bz_M34_SetIdentity(&identity);
        const bzV3 point = V(0.0f, 0.0f, 10.0f);
        const bzV3 direction = V(0.0f, 0.0f, 1.0f);
        // Cleared so that a stopped bullet cannot leave a stale exit from an earlier case to be
        // read.
        exit_ = WoundExit{};
        return Forensic_RecordWound(shot_.get(), index, &hitLump_, &identity, &point, &direction,
                                    &exit_, secondPass, &speed_, 0.0f);
    }
    uint32_t Flags(int32_t i) const { return shot_->paths[i].flags; }

    static constexpr const char *kNames[3] = {"Soft", "Middle", "Hard"};
    FakeShotWorld world_;
    uint32_t slots_[3] = {};
    bzMaterial *materials_[3] = {};
    bzMaterial *glass_ = nullptr;
    bzLump *lump_ = nullptr;
    bzLump *other_ = nullptr;
    bzLump *hitLump_ = nullptr;
    std::unique_ptr<ShotRecord> shot_;
    float speed_ = 0.0f;
    WoundExit exit_ = {};
};

TEST_F(WoundTest, SceneryFollowsTheSurfaceRuleByHardnessAndAngle)
{
    enum Outcome
    {
        PASSES,
        GLANCES,
        STOPS
    };
    struct Case
    {
        int32_t material; // 0 soft, 1 middle, 2 hard, -1 none
        float degrees;
        Outcome outcome;
    };
    // Each hardness is tested on both sides of its angle threshold. Middle stops at 59 and glances
    // at 70; hard stops at 44 and glances at 46; with no material, 0 stops and 80 glances. Soft
    // passes even at 80.
    const Case cases[] = {
        {0, 0.0f, PASSES},   {0, 80.0f, PASSES}, {1, 0.0f, STOPS},     {1, 59.0f, STOPS},
        {1, 70.0f, GLANCES}, {2, 0.0f, STOPS},   {2, 44.0f, STOPS},    {2, 46.0f, GLANCES},
        {2, 80.0f, GLANCES}, {-1, 0.0f, STOPS},  {-1, 80.0f, GLANCES},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "material " << c.material << " at " << c.degrees);
        const bzV3 n = NormalAt(c.degrees);
        Path(0, n, c.material < 0 ? nullptr : materials_[c.material]);
        const int32_t r = Record(0);
        // Scenery costs the same 30.48 whether the bullet passes, glances or stops.
        EXPECT_FLOAT_EQ(speed_, kSpeed - 30.48f);
        EXPECT_EQ(Flags(0) & 0xFFFFFFu, 0x10u);
        if (c.outcome == STOPS)
        {
            EXPECT_EQ(r, WOUND_STOPS);
            // In this table the 0x4000000 bit appears only on glances.
            EXPECT_EQ(Flags(0) & 0x4000000u, 0u);
            continue;
        }
        ASSERT_EQ(r, WOUND_GOES_ON);
        if (c.outcome == PASSES)
        {
            // Straight on, 1 mm behind the face.
            EXPECT_EQ(Flags(0) & 0x4000000u, 0u);
            EXPECT_FLOAT_EQ(exit_.direction.z, 1.0f);
            // The exit lies 1 mm behind the face, against the normal. For n = (0, 0, -1) the exit
            // z is 10.001.
            EXPECT_NEAR(exit_.point.x, -n.x * 0.001f, 1e-6f);
            EXPECT_NEAR(exit_.point.z, 10.0f - n.z * 0.001f, 1e-6f);
        }
        else
        {
            // Mirrored in the face, 1 mm in front of it.
            EXPECT_EQ(Flags(0) & 0x4000000u, 0x4000000u);
            const float dn = n.z; // d = (0, 0, 1)
            // Mirror reflection d - 2(d·n)n with d = (0, 0, 1). At 70 degrees this gives x = 0.643
            // and z = 1 - 2·0.117 = 0.766.
            EXPECT_NEAR(exit_.direction.x, -2.0f * dn * n.x, 1e-5f);
            EXPECT_NEAR(exit_.direction.z, 1.0f - 2.0f * dn * n.z, 1e-5f);
            // Here the point moves along the normal, to the bullet's side. At 70 degrees z is 10 -
            // 0.000342.
            EXPECT_NEAR(exit_.point.z, 10.0f + n.z * 0.001f, 1e-6f);
        }
    }
    // Scenery leaves an impact mark of the material's kind at the world point.
    ASSERT_FALSE(world_.impacts.empty());
    // The first mark comes from the first case, the soft material at 0 degrees, so its kind is
    // that material's slot. Scenery marks carry no lump.
    EXPECT_EQ(world_.impacts[0].lump, nullptr);
    EXPECT_EQ(world_.impacts[0].kind, static_cast<int32_t>(slots_[0]));
}

TEST_F(WoundTest, AFaceMetFromBehindIsAnExitAndADegenerateFaceIsMetHeadOn)
{
    // A normal along the bullet's direction means the face is met from behind. The middle material
    // still stops it.
    Path(0, V(0.0f, 0.0f, 1.0f), materials_[1]);
    EXPECT_EQ(Record(0), WOUND_STOPS);
    EXPECT_EQ(Flags(0), 0x10010u);
    // A face of zero normal has no glance direction: head-on, stopped on hard surfaces.
    for (const bzV3 &bad : {V(0.0f, 0.0f, 0.0f), V(NAN, 0.0f, 0.0f), V(INFINITY, 1.0f, 0.0f)})
    {
        Path(0, bad, materials_[2]);
        EXPECT_EQ(Record(0), WOUND_STOPS);
        Path(0, bad, nullptr);
        EXPECT_EQ(Record(0), WOUND_STOPS);
        Path(0, bad, materials_[0]);
        ASSERT_EQ(Record(0), WOUND_GOES_ON);
        EXPECT_TRUE(Finite(exit_.point) && Finite(exit_.direction) && Finite(exit_.across) &&
                    Finite(exit_.side));
        EXPECT_FLOAT_EQ(exit_.direction.z, 1.0f);
    }
}

TEST_F(WoundTest, ScenerySurfacesAndVehiclesLoseTheirSpeedAndLeaveTheirMarks)
{
    // A scenery accessory is struck; without taking the hit it is marked in its own frame.
    lump_->idWord = 2;
    // hitInLump is the mark's point in the accessory's own frame, checked through its y of 2.
    Path(0, NormalAt(0.0f), materials_[0]).hitInLump = V(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(Record(0), WOUND_GOES_ON);
    EXPECT_EQ(Flags(0), 0x90u);
    EXPECT_EQ(world_.strikes, 1);
    ASSERT_EQ(world_.impacts.size(), 1u);
    EXPECT_EQ(world_.impacts[0].lump, lump_);
    EXPECT_FLOAT_EQ(world_.impacts[0].point.y, 2.0f);
    // With the fake world set to take the strike, the strike is still counted but no second mark
    // is made.
    world_.strikeTakes = 1;
    lump_->idWord = 3;
    Path(0, NormalAt(0.0f), materials_[0]);
    Record(0);
    EXPECT_EQ(world_.strikes, 2);
    EXPECT_EQ(world_.impacts.size(), 1u);
    lump_->idWord = 0;

    // A vehicle actor costs 91.44 of speed and leaves mark kind 27 on its lump, whatever the
    // material.
    ScriptActor *car = world_.Actor("Limo", SCRIPT_ACTOR_VEHICLE, lump_);
    Path(0, NormalAt(0.0f), materials_[0], car);
    EXPECT_EQ(Record(0), WOUND_GOES_ON);
    EXPECT_FLOAT_EQ(speed_, kSpeed - 91.44f);
    EXPECT_EQ(Flags(0), 0x8u);
    EXPECT_EQ(world_.impacts.back().kind, 27);
    EXPECT_EQ(world_.impacts.back().lump, lump_);
    // At 80 degrees on the hard material the vehicle hit glances and adds the 0x4000000 bit to its
    // 0x8.
    Path(0, NormalAt(80.0f), materials_[2], car);
    EXPECT_EQ(Record(0), WOUND_GOES_ON);
    EXPECT_EQ(Flags(0), 0x4000008u);
}

TEST_F(WoundTest, BreakableGlassBreaksOnceAndLetsEveryBulletThroughUnslowed)
{
    glass_->layerCount = 0;
    // Both shots pass unslowed, straight on and 1 mm behind the face. Only the first sets 0x40,
    // and only one cue (26) is played across both shots.
    for (int32_t shot = 0; shot < 2; ++shot)
    {
        Path(0, NormalAt(0.0f), glass_);
        ASSERT_EQ(Record(0), WOUND_GOES_ON);
        EXPECT_FLOAT_EQ(speed_, kSpeed);
        EXPECT_FLOAT_EQ(exit_.direction.z, 1.0f);
        EXPECT_NEAR(exit_.point.z, 10.001f, 1e-5f);
        EXPECT_EQ(Flags(0), shot == 0 ? 0x40u : 0u);
    }
    EXPECT_EQ(world_.CueNumbers(), std::vector<int32_t>{26});
    Smash_RestoreMaterial(glass_);
}

TEST_F(WoundTest, BodyRulesOfACharacterTakeTheFirstThatApplies)
{
    ScriptActor *man = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON, other_);
    const bzV3 behind = V(0.0f, 0.0f, 1.0f);
    struct Case
    {
        const char *what;
        int32_t index;
        bzV3 normal;
        int32_t bone;
        float distance;
        int32_t secondPass;
        int32_t result;
        float loss;
        uint32_t flags; // without 0x4, the character bit every case has
    };
    const Case cases[] = {
        {"a: thin exit, first pass", 1, behind, 2, 0.05f, 0, WOUND_CALLER_DECIDES, 0.0f, 0x10000},
        {"a: thin exit, second pass", 1, behind, 2, 0.05f, 1, WOUND_GOES_ON, 45.72f, 0x10001},
        {"a does not apply on the first path", 0, behind, 2, 0.05f, 0, WOUND_GOES_ON, 76.2f,
         0x10001},
        {"b: grazing the vital bone", 0, NormalAt(85.0f), 5, 1.0f, 0, WOUND_GOES_ON, 60.96f,
         0x4000002},
        {"c: steep, first pass", 1, NormalAt(70.0f), 2, 1.0f, 0, WOUND_CALLER_DECIDES, 0.0f, 0},
        {"c: steep, second pass", 1, NormalAt(70.0f), 2, 1.0f, 1, WOUND_GOES_ON, 45.72f, 0x1},
        {"c does not apply on the first path", 0, NormalAt(70.0f), 2, 1.0f, 0, WOUND_GOES_ON, 76.2f,
         0x1},
        {"d: the vital bone", 0, NormalAt(0.0f), 5, 1.0f, 0, WOUND_GOES_ON, 182.88f, 0x2},
        {"d: the vital bone at 70 degrees", 1, NormalAt(70.0f), 5, 1.0f, 0, WOUND_GOES_ON, 182.88f,
         0x2},
        {"f: another bone", 0, NormalAt(0.0f), 2, 1.0f, 0, WOUND_GOES_ON, 76.2f, 0x1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Path 0 is given no actor, so rules that look at an earlier path see a different actor.
        if (c.index > 0)
        {
            // A previous path in another actor, far from every box.
            Path(0, NormalAt(0.0f), nullptr);
        }
        BulletPath &p = Path(c.index, c.normal, nullptr, man);
        Bone(p, c.bone);
        p.distance = c.distance;
        // This segment stays far from the unit wound box about the origin, so the box bits cannot
        // appear in these cases.
        p.startInLump = V(5.0f, 5.0f, 5.0f);
        p.hitInLump = V(6.0f, 5.0f, 5.0f);
        const int32_t r = Record(c.index, c.secondPass, other_);
        EXPECT_EQ(r, c.result);
        EXPECT_FLOAT_EQ(speed_, kSpeed - c.loss);
        // 0x4 is added because every case here hits a character.
        EXPECT_EQ(Flags(c.index), c.flags | 0x4u);
        for (const float v : {exit_.direction.x, exit_.direction.y, exit_.direction.z})
            EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(WoundTest, ExitsThroughTheVitalBoneAndTheSameBoneAndTheWoundBoxes)
{
    ScriptActor *man = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON, other_);
    ScriptActor *woman = world_.Actor("Consort", SCRIPT_ACTOR_PERSON, lump_);
    const bzV3 behind = V(0.0f, 0.0f, 1.0f);
    struct Case
    {
        const char *what;
        ScriptActor *previousActor;
        int32_t previousBone;
        bzV3 previousPoint; // first-bone hit points; the box is the unit cube about 0
        int32_t bone;
        bzV3 point;
        uint32_t flags;
        float loss;
    };
    // The first two cases differ only in 0x400. The segment (0,0,-2)→(0,0,2) between the two hits
    // crosses the unit box, while (2,2,-2)→(2,2,2) stays beside it. An earlier hit on another
    // actor loses the bit.
    const Case cases[] = {
        {"vital exit crossing the first box", man, 5, V(0, 0, -2), 5, V(0, 0, 2), 0x10606, 182.88f},
        {"vital exit beside the first box", man, 5, V(2, 2, -2), 5, V(2, 2, 2), 0x10206, 182.88f},
        {"vital exit after another actor", woman, 5, V(0, 0, -2), 5, V(0, 0, 2), 0x10206, 182.88f},
        {"second exit in the same bone", man, 2, V(0, 0, 0), 2, V(0, 0, 0), 0x10206, 182.88f},
        {"exit in another bone", man, 3, V(0, 0, 0), 2, V(0, 0, 0), 0x10005, 76.2f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        BulletPath &previous = Path(0, NormalAt(0.0f), nullptr, c.previousActor);
        Bone(previous, c.previousBone);
        previous.hitInBone[0] = c.previousPoint;
        BulletPath &p = Path(1, behind, nullptr, man);
        Bone(p, c.bone);
        p.hitInBone[0] = c.point;
        p.startInLump = V(5.0f, 5.0f, 5.0f);
        p.hitInLump = V(6.0f, 5.0f, 5.0f);
        EXPECT_EQ(Record(1, 0, other_), WOUND_GOES_ON);
        EXPECT_EQ(Flags(1), c.flags);
        EXPECT_FLOAT_EQ(speed_, kSpeed - c.loss);
    }
    // Another bone on a later path through the second wound box (the lump's frame here, the
    // fake character has no posed skeleton).
    Path(0, NormalAt(0.0f), nullptr);
    BulletPath &p = Path(1, NormalAt(0.0f), nullptr, man);
    Bone(p, 2);
    p.startInLump = V(0.0f, 0.0f, -2.0f);
    p.hitInLump = V(0.0f, 0.0f, 2.0f);
    EXPECT_EQ(Record(1, 0, other_), WOUND_GOES_ON);
    EXPECT_EQ(Flags(1), 0x105u);
}

TEST_F(WoundTest, BodyExitsLeaveWithinThirtyDegreesOfTheNormal)
{
    ScriptActor *man = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON, other_);
    // Each angle up to 59 degrees is recorded fifty times, alternating bones 5 and 2. Every exit
    // must stay within 30 degrees of the reversed normal, be of unit length and lie 1 mm behind
    // the face.
    for (const float degrees : {0.0f, 20.0f, 45.0f, 59.0f})
        for (int32_t i = 0; i < 50; ++i)
        {
            const bzV3 n = NormalAt(degrees);
            Bone(Path(0, n, nullptr, man), i % 2 ? 5 : 2);
            ASSERT_EQ(Record(0, 0, other_), WOUND_GOES_ON);
            // The reversed normal: for n = (0, 0, -1) it is (0, 0, 1), the bullet's own direction.
            const bzV3 back = V(-n.x, -n.y, -n.z);
            EXPECT_LE(AngleDeg(exit_.direction, back), 30.01f) << degrees;
            EXPECT_NEAR(bz_V3_Length(&exit_.direction), 1.0f, 1e-4f);
            EXPECT_NEAR(exit_.point.z, 10.0f - n.z * 0.001f, 1e-6f);
        }
}

TEST_F(WoundTest, WornAccessoriesLetBulletsThroughOrAddTheirBone)
{
    ScriptActor *man = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON, other_);
    // A hat that lets bullets through: knocked, the bullet goes on unslowed.
    FakeShotWorld::Accessory *hat = world_.AddAccessory(man, lump_, SHOT_ACCESSORY_KNOCKED_OFF,
                                                        SHOT_ACCESSORY_TYPE_PASS_THROUGH, "HAT", 9);
    Bone(Path(0, NormalAt(10.0f), nullptr, man), 2);
    EXPECT_EQ(Record(0, 0, lump_), WOUND_GOES_ON);
    EXPECT_FLOAT_EQ(speed_, kSpeed);
    EXPECT_EQ(Flags(0), 0x20u);
    EXPECT_EQ(shot_->paths[0].accessory, hat);
    EXPECT_EQ(hat->knocks, 1);
    EXPECT_FLOAT_EQ(exit_.direction.z, 1.0f);
    // Knocked off and still held by the flight: the character bit stays.
    hat->info.entryFlags = SHOT_ACCESSORY_KNOCKED_OFF | SHOT_ACCESSORY_HELD;
    Bone(Path(0, NormalAt(10.0f), nullptr, man), 2);
    Record(0, 0, lump_);
    EXPECT_EQ(Flags(0), 0x24u);
    EXPECT_TRUE(world_.impacts.empty());

    // A helmet that stops nothing by itself: its bone is listed, the character's lump is hit.
    hat->info.typeFlags = 0;
    BulletPath &p = Path(0, NormalAt(0.0f), nullptr, man);
    Bone(p, 2);
    EXPECT_EQ(Record(0, 0, lump_), WOUND_GOES_ON);
    EXPECT_EQ(hitLump_, other_);
    EXPECT_EQ(p.boneCount, 2);
    EXPECT_EQ(p.bones[1], 9);
    EXPECT_EQ(Flags(0), 0x5u);
    EXPECT_FLOAT_EQ(speed_, kSpeed - 76.2f);
}

TEST_F(WoundTest, BodyMarksAreHeadMarksForTheHeadAndHandsAndExitMarksFromBehind)
{
    ScriptActor *man = world_.Actor("Vessar", SCRIPT_ACTOR_PERSON, other_);
    // Three hits in order: finger and head marks are kind 6 and the spine mark is kind 8. The head
    // hit is met from behind, so it is the one exit mark.
    Bone(Path(0, NormalAt(0.0f), nullptr, man), 2, "Bip01 R Finger0");
    Record(0, 0, other_);
    Bone(Path(0, NormalAt(0.0f), nullptr, man), 2, "Bip01 Spine1");
    Record(0, 0, other_);
    Bone(Path(0, V(0.0f, 0.0f, 1.0f), nullptr, man), 2, "Bip01 Head");
    Record(0, 0, other_);
    ASSERT_EQ(world_.impacts.size(), 3u);
    EXPECT_EQ(world_.impacts[0].kind, 6);
    EXPECT_EQ(world_.impacts[1].kind, 8);
    EXPECT_EQ(world_.impacts[2].kind, 6);
    EXPECT_FALSE(world_.impacts[1].exit);
    EXPECT_TRUE(world_.impacts[2].exit);
    EXPECT_EQ(world_.impacts[2].lump, other_);
    // The exit mark faces along the face met from behind, that is with the bullet (+z).
    EXPECT_NEAR(world_.impacts[2].exitNormal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(world_.impacts[2].exitNormal.x, 0.0f, 1e-5f);
}

TEST_F(WoundTest, ExitCrossVectorsAreOrthonormal)
{
    // Axis directions, one near the x axis and a diagonal, all of unit length. Each must give
    // across and side of unit length and at right angles to each other and to d.
    const bzV3 directions[] = {V(1, 0, 0),
                               V(-1, 0, 0),
                               V(0, 1, 0),
                               V(0, 0, -1),
                               V(0.995f, 0.0998749f, 0),
                               V(0.6f, 0.8f, 0),
                               V(0.57735f, 0.57735f, 0.57735f)};
    for (const bzV3 &d : directions)
    {
        bzV3 across, side;
        Wound_CrossVectors(&d, &across, &side);
        EXPECT_NEAR(bz_V3_Length(&across), 1.0f, 1e-5f);
        EXPECT_NEAR(bz_V3_Length(&side), 1.0f, 1e-5f);
        EXPECT_NEAR(bz_V3_Dot(&across, &side), 0.0f, 1e-5f);
        EXPECT_NEAR(bz_V3_Dot(&across, &d), 0.0f, 1e-5f);
        EXPECT_NEAR(bz_V3_Dot(&side, &d), 0.0f, 1e-5f);
    }
    // Along x the auxiliary axis is z: side = d x (0, 0, 1).
    const bzV3 x = V(1, 0, 0);
    bzV3 across, side;
    Wound_CrossVectors(&x, &across, &side);
    EXPECT_FLOAT_EQ(side.y, -1.0f);
    EXPECT_FLOAT_EQ(across.z, 1.0f);
    // The exit record carries them.
    Path(0, NormalAt(0.0f), materials_[0]);
    ASSERT_EQ(Record(0), WOUND_GOES_ON);
    EXPECT_NEAR(bz_V3_Dot(&exit_.across, &exit_.direction), 0.0f, 1e-5f);
    EXPECT_NEAR(bz_V3_Dot(&exit_.side, &exit_.direction), 0.0f, 1e-5f);
}
} // namespace
