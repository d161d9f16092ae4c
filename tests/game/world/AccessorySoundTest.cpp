// An accessory's broken sound on the real sound layer over the in-memory device: the type's
// "<broken_sound>" bank is loaded from "DATA\sounds" once, a break plays it once at full
// volume where the accessory stands, a second hit plays nothing more, and a bank that is not
// there breaks the accessory in silence.
#include "AccessoryWorld.h"

#include "game/view/GameSound.h"
#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "ClockVirtualCounter.h"
#include "FakeSoundDevice.h"
#include "SoundLayerSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
class AccessorySoundTest : public AccessoryWorldTest
{
protected:
    void SetUp() override
    {
        AccessoryWorldTest::SetUp();
        counter_.StartTimer();
        ASSERT_EQ(bz_Sound_Init(), 0);
        Sound_Reset();
        std::filesystem::create_directories("DATA/sounds");
        WriteToneWave("DATA/sounds/GlassBreak", 0.5f);
        // The broken look both types share: a null root with one shard.
        Container(kAccessoryFolder, "broken", "broken", "Shards");
    }
    void TearDown() override
    {
        // The types hold their banks until they go.
        AccessoryWorldTest::TearDown();
        Sound_Reset();
        EXPECT_EQ(bz_Sound_Shutdown(), 0);
    }
    static AccessoryInstance *Place(const std::string &type, const char *name, float x, float z)
    {
        GameTextLines lines = Lines("[ACCESSORY]\n<NAME>\n" + type + "\n<INSTANCE_NAME>\n" + name +
                                    "\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n" + std::to_string(x) +
                                    " 0 " + std::to_string(z) + "\n");
        Accessories_LoadEntries(&lines, "Town", "Square");
        TextLines_Free(&lines);
        for (int32_t i = 0; i < gAccessories.instanceCount; ++i)
            if (std::strcmp(gAccessories.instances[i].lump->name, name) == 0)
                return &gAccessories.instances[i];
        return nullptr;
    }
    // The buffers that play now.
    std::vector<const FakeSoundBuffer *> Playing() const
    {
        std::vector<const FakeSoundBuffer *> out;
        for (const auto &b : device_.buffers)
            if (b->playing && !b->released)
                out.push_back(b.get());
        return out;
    }

    VirtualCounter counter_;
    FakeSoundDevice device_;
};

TEST_F(AccessorySoundTest, ABreakPlaysTheBrokenSoundOnceWhereTheAccessoryStands)
{
    Type("Lamp", "[APP_DATA]\n<broken_lump>\n<broken_sound>\nGlassBreak\n"
                 "<broken_threshold>\n100\n");
    AccessoryInstance *lamp = Place("Lamp", "Lamp1", 4.0f, -3.0f);
    ASSERT_NE(lamp, nullptr);
    const AccessoryType &type = gAccessories.types[lamp->type];
    ASSERT_NE(type.brokenSoundSet, nullptr);
    EXPECT_TRUE(Playing().empty());

    Accessories_ApplyHit(lamp->lump, 100.0f); // equal to the threshold: whole and silent
    EXPECT_TRUE(Playing().empty());
    Accessories_ApplyHit(lamp->lump, 250.0f);
    ASSERT_NE(lamp->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    const std::vector<const FakeSoundBuffer *> playing = Playing();
    ASSERT_EQ(playing.size(), 1u);
    const FakeSoundBuffer *sound = playing[0];
    EXPECT_EQ(sound->volume, 0); // full volume: no attenuation
    EXPECT_FLOAT_EQ(sound->place[0], 4.0f);
    EXPECT_FLOAT_EQ(sound->place[1], 0.0f);
    EXPECT_FLOAT_EQ(sound->place[2], -3.0f);

    // Broken already: another hit, or a shot, plays nothing more.
    const size_t calls = device_.calls.size();
    const int created = device_.Created();
    Accessories_ApplyHit(lamp->lump, 5000.0f);
    const bzV3 point = {0.0f, 1.0f, 0.0f}, direction = {1.0f, 0.0f, 0.0f};
    Accessories_ShotHit(lamp->lump, &point, &direction);
    EXPECT_EQ(device_.Created(), created);
    EXPECT_EQ(Playing().size(), 1u);
    for (const std::string &line : device_.CallsSince(calls))
        EXPECT_EQ(line.find("play"), std::string::npos) << line;

    // Stood up again by the reset, it breaks with its sound once more.
    Accessories_ResetAll();
    Accessories_ApplyHit(lamp->lump, 250.0f);
    EXPECT_EQ(Playing().size(), 2u);
}

TEST_F(AccessorySoundTest, ABankThatIsNotThereBreaksTheAccessoryInSilence)
{
    Type("Crate", "[APP_DATA]\n<broken_lump>\n<broken_sound>\nNoSuchSound\n"
                  "<broken_threshold>\n10\n");
    AccessoryInstance *crate = Place("Crate", "Crate1", 1.0f, 1.0f);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(gAccessories.types[crate->type].brokenSoundSet, nullptr);
    Accessories_ApplyHit(crate->lump, 50.0f);
    EXPECT_NE(crate->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(device_.Created(), 0);
}
} // namespace
