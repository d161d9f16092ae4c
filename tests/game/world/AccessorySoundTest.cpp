// An accessory's broken sound on the real sound layer over the in-memory device: the type's
// "<broken_sound>" bank is loaded from "DATA\sounds" once, a break plays it once at full
// volume where the accessory stands, a second hit plays nothing more, and a bank that is not
// there breaks the accessory in silence. An active item's sound effects play once each time
// their condition starts to hold: where the accessory stands, heard from 8 m to 100 m, or
// without a position; a sound that is not there is reported.
#include "AccessoryWorld.h"

#include "core/Error.h"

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
    static AccessoryInstanceData *Place(const std::string &type, const char *name, float x, float z)
    {
        GameTextLines lines = Lines("[ACCESSORY]\n<NAME>\n" + type + "\n<INSTANCE_NAME>\n" + name +
                                    "\n<POSITION>\n1 0 0\n0 1 0\n0 0 1\n" + std::to_string(x) +
                                    " 0 " + std::to_string(z) + "\n");
        Accessories_LoadEntry(&lines, "Town", "Square");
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
    AccessoryInstanceData *lamp = Place("Lamp", "Lamp1", 4.0f, -3.0f);
    ASSERT_NE(lamp, nullptr);
    const AccessoryType &type = gAccessories.types[lamp->type];
    ASSERT_NE(type.brokenSoundSet, nullptr);
    EXPECT_TRUE(Playing().empty());

    Accessories_ApplyHit(lamp->lump, 100.0f, nullptr); // equal to the threshold: whole and silent
    EXPECT_TRUE(Playing().empty());
    Accessories_ApplyHit(lamp->lump, 250.0f, nullptr);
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
    Accessories_ApplyHit(lamp->lump, 5000.0f, nullptr);
    const bzV3 point = {0.0f, 1.0f, 0.0f}, direction = {1.0f, 0.0f, 0.0f};
    Accessories_ShotHit(lamp->lump, &point, &direction);
    EXPECT_EQ(device_.Created(), created);
    EXPECT_EQ(Playing().size(), 1u);
    for (const std::string &line : device_.CallsSince(calls))
        EXPECT_EQ(line.find("play"), std::string::npos) << line;

    // Stood up again by the reset, it breaks with its sound once more.
    Accessories_ResetAll();
    Accessories_ApplyHit(lamp->lump, 250.0f, nullptr);
    EXPECT_EQ(Playing().size(), 2u);
}

TEST_F(AccessorySoundTest, ABankThatIsNotThereBreaksTheAccessoryInSilence)
{
    Type("Crate", "[APP_DATA]\n<broken_lump>\n<broken_sound>\nNoSuchSound\n"
                  "<broken_threshold>\n10\n");
    AccessoryInstanceData *crate = Place("Crate", "Crate1", 1.0f, 1.0f);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(gAccessories.types[crate->type].brokenSoundSet, nullptr);
    Accessories_ApplyHit(crate->lump, 50.0f, nullptr);
    EXPECT_NE(crate->lump->gameFlags & ACCESSORY_LUMP_BROKEN, 0);
    EXPECT_EQ(device_.Created(), 0);
}
TEST_F(AccessorySoundTest, AnItemsSoundEffectPlaysOnceEachTimeItsConditionStartsToHold)
{
    WriteToneWave("DATA/sounds/Creak", 0.5f);
    WriteToneWave("DATA/sounds/Chime", 0.5f);
    Type("Sign", "");
    AccessoryInstanceData *sign = Place("Sign", "Sign1", 4.0f, -3.0f);
    ASSERT_NE(sign, nullptr);
    // A hit of 50 sets bit 0; at bit 0 the sign creaks where it stands, a chime sounds without a
    // place, and a sound that is not there stays silent.
    GameTextLines lines = Lines("[ACTIVE_ITEM]\nCreaker\n0\n0\n"
                                "<TRIGGER>\n1\n0\n4294967295\n1\nIMPACT\nSign1\n50\n"
                                "<EFFECT>\n1\n1\nSign1\nSOUND\nCreak\n0\n"
                                "<EFFECT>\n1\n1\nSign1\nSOUND\nChime\n1\n"
                                "<EFFECT>\n1\n1\nSign1\nSOUND\nNoSuchSound\n0\n");
    ActiveItems_ParseLines(&lines);
    TextLines_Free(&lines);
    const uint32_t reports = bz_Error_ReportCount();
    ActiveItems_Load();
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't load sound");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = NoSuchSound"), std::string::npos);
    ActiveItem *item = ActiveItems_Find("Creaker");
    ASSERT_NE(item, nullptr);
    ActiveItemEffect *creak = nullptr, *chime = nullptr;
    for (ActiveItemEffect *e = item->effects; e; e = e->next)
        if (std::strcmp(e->sound, "Creak") == 0)
            creak = e;
        else if (std::strcmp(e->sound, "Chime") == 0)
            chime = e;
    ASSERT_NE(creak, nullptr);
    ASSERT_NE(chime, nullptr);
    ASSERT_NE(creak->soundSet, nullptr);
    ASSERT_NE(chime->soundSet, nullptr);

    ActiveItems_UpdateAll(0.04f, 0.04f);
    bz_Sound_Update();
    EXPECT_TRUE(Playing().empty()) << "bit 0 is clear";

    ActiveItems_ImpactTrigger(sign->lump, 60.0f, nullptr);
    ActiveItems_UpdateAll(0.04f, 0.08f);
    bz_Sound_Update();
    EXPECT_EQ(item->state, 1u);
    ASSERT_EQ(Playing().size(), 2u);
    ASSERT_NE(creak->playing, nullptr);
    ASSERT_NE(chime->playing, nullptr);
    EXPECT_NE(creak->playing->flags & BZ_SOUND_POSITION, 0u);
    EXPECT_FLOAT_EQ(creak->playing->heldPosition.x, 4.0f);
    EXPECT_FLOAT_EQ(creak->playing->heldPosition.z, -3.0f);
    EXPECT_FLOAT_EQ(creak->playing->minDistance, 8.0f);
    EXPECT_FLOAT_EQ(creak->playing->maxDistance, 100.0f);
    EXPECT_EQ(chime->playing->flags & BZ_SOUND_POSITION, 0u);

    // Still holding: nothing more starts.
    const int created = device_.Created();
    ActiveItems_UpdateAll(0.04f, 0.12f);
    bz_Sound_Update();
    EXPECT_EQ(device_.Created(), created);

    // The creak ends: its effect lets go of it, and the next time bit 0 comes on it creaks
    // again while the chime, still playing, does not start a second time.
    bz_SoundInstance_Stop(creak->playing);
    bz_Sound_Update();
    EXPECT_EQ(creak->playing, nullptr);
    item->state = 0;
    ActiveItems_UpdateAll(0.04f, 0.16f);
    ActiveItems_ImpactTrigger(sign->lump, 60.0f, nullptr);
    ActiveItems_UpdateAll(0.04f, 0.20f);
    bz_Sound_Update();
    EXPECT_NE(creak->playing, nullptr);
    EXPECT_EQ(Playing().size(), 2u);
}
} // namespace
