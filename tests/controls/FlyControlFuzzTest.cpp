// Random fly-camera text blocks: every one loads with usable numbers and key codes, leaves no
// memory behind, and the record written back in the same form reloads to the same record.
#include "controls/FlyControl.h"
#include "core/Memory.h"
#include "input/Keyboard.h"
#include "support/TestRandom.h"
#include "support/TestSupport.h"
#include "support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
std::string Number(TestRandom &r)
{
    static const char *const odd[] = {"nan", "inf",  "-inf", "1e400", "-1e39", "0",
                                      "-0",  "fast", "",     "3e38",  "1e-45", "0x10"};
    if (r.Chance(0.3f))
        return odd[r.rng() % (sizeof odd / sizeof odd[0])];
    char text[32];
    snprintf(text, sizeof text, "%g", r.Uniform(-100.0f, 100.0f));
    return text;
}

std::string KeyName(TestRandom &r)
{
    std::string name = PDGetKeyName(static_cast<int32_t>(r.rng() % 256));
    if (r.Chance(0.2f))
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (r.Chance(0.05f))
        name = "NOT_A_KEY";
    if (r.Chance(0.02f))
        name = std::string(300, 'K');
    return name;
}

std::string RandomText(TestRandom &r)
{
    std::string text;
    const int32_t sections = static_cast<int32_t>(r.rng() % 4);
    for (int32_t s = 0; s < sections; ++s)
    {
        const uint32_t kind = r.rng() % 5;
        text += kind < 2 ? "[speed]" : (kind < 4 ? "[Keys]" : "[other]");
        text += r.Chance(0.1f) ? "\r\n" : "\n";
        const int32_t lines = static_cast<int32_t>(r.rng() % 12);
        for (int32_t l = 0; l < lines; ++l)
        {
            const uint32_t what = r.rng() % 10;
            if (what == 0)
                text += "// a comment";
            else if (what == 1)
                text += std::string(1 + r.rng() % 4, static_cast<char>(r.rng() % 256));
            else if (what < 5)
                text += Number(r) + ", " + Number(r) + ", " + Number(r);
            else
                text += KeyName(r);
            text += r.Chance(0.05f) ? "\n\n" : "\n";
        }
    }
    return text;
}

// The record in the form the text block gives it. The mouse buttons have no key names, so the
// keys are written up to the first of them (only defaults follow one) and the section ends
// there, leaving the rest, the speed factor too, at their defaults.
std::string Written(const bzFlyControl &fly)
{
    char line[128];
    snprintf(line, sizeof line, "[speed]\n%.9g, %.9g, %.9g\n", fly.yawSpeed, fly.pitchSpeed,
             fly.moveSpeed);
    std::string text = line;
    std::string keys;
    for (int32_t key : fly.keys)
    {
        const char *name = key ? PDGetKeyName(key) : "NOT_A_KEY";
        if (!*name)
            return text + (keys.empty() ? "" : "[Keys]\n" + keys);
        keys += std::string(name) + "\n";
    }
    snprintf(line, sizeof line, "%.9g\n", fly.speedFactor);
    return text + "[Keys]\n" + keys + line;
}

// Creates a fly control with the text block "FLY.TXT" holding text; the creation keeps nothing
// of the memory manager's once the record is freed.
bool Load(const std::string &text, bzFlyControl *out)
{
    WriteWholeFile("FLY.TXT", text);
    bz_Text_FreeLineBuffer();
    bzMemStats before{};
    bz_Mem_GetStats(&before);
    bzFlyControl *fly = bz_FlyControl_Create(nullptr, "FLY.TXT");
    if (!fly)
        return false;
    *out = *fly;
    bz_FlyControl_Destroy(fly);
    bzMemStats after{};
    bz_Mem_GetStats(&after);
    return after.blockCount == before.blockCount;
}

void ExpectSame(const bzFlyControl &a, const bzFlyControl &b, const std::string &text)
{
    EXPECT_EQ(std::memcmp(&a.yawSpeed, &b.yawSpeed, sizeof(float)), 0) << text;
    EXPECT_EQ(std::memcmp(&a.pitchSpeed, &b.pitchSpeed, sizeof(float)), 0) << text;
    EXPECT_EQ(std::memcmp(&a.moveSpeed, &b.moveSpeed, sizeof(float)), 0) << text;
    EXPECT_EQ(std::memcmp(&a.speedFactor, &b.speedFactor, sizeof(float)), 0) << text;
    for (int32_t k = 0; k < BZ_FLY_KEY_COUNT; ++k)
        EXPECT_EQ(a.keys[k], b.keys[k]) << k << "\n" << text;
}

TEST(FlyControlFuzz, LoadsCleanlyAndRoundTrips)
{
    ScopedTempDir dir;
    TestRandom r(66);
    for (FuzzRounds rounds(1000, 100, 3000); rounds.Next();)
    {
        const std::string text = RandomText(r);
        bzFlyControl fly{};
        ASSERT_TRUE(Load(text, &fly)) << text;
        EXPECT_TRUE(std::isfinite(fly.yawSpeed) && std::isfinite(fly.pitchSpeed) &&
                    std::isfinite(fly.moveSpeed))
            << text;
        EXPECT_TRUE(std::isfinite(fly.speedFactor) && fly.speedFactor > 0.0f) << text;
        for (int32_t key : fly.keys)
            EXPECT_TRUE(key >= 0 && key < 256) << key << "\n" << text;

        const std::string again = Written(fly);
        bzFlyControl reloaded{};
        ASSERT_TRUE(Load(again, &reloaded)) << again;
        ExpectSame(fly, reloaded, again);
        if (::testing::Test::HasFailure())
            break;
    }
}
} // namespace
