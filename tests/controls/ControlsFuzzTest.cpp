// Random keys files, bounded in time: each loads or fails cleanly, and one that loads writes
// back a file that reloads to the same bindings and writes back the same bytes.
#include "controls/Controls.h"
#include "input/Pad.h"
#include "support/FakeInputBackEnd.h"
#include "support/TestRandom.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char *const kNames[] = {"FIRE", "SCOPE", "JUMP", "AR_PAUSE", "CHEAT_CAM"};
constexpr int32_t kCount = 5;

std::string Read(const std::string &name)
{
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string &name, const std::string &text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// A key name, now and then in lower case or not a name at all.
std::string KeyName(TestRandom &r)
{
    std::string name = bzgControlKeyNames[r.rng() % BZ_CONTROL_KEY_NAME_COUNT].name;
    if (r.Chance(0.2f))
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (r.Chance(0.01f))
        name += "Q";
    return name;
}

std::string RandomFile(TestRandom &r)
{
    std::string text;
    const int32_t sections = static_cast<int32_t>(r.rng() % 8);
    for (int32_t s = 0; s < sections; ++s)
    {
        text +=
            r.Chance(0.1f) ? "[NOT_A_CONTROL]" : "[" + std::string(kNames[r.rng() % kCount]) + "]";
        text += r.Chance(0.1f) ? "\r\n" : "\n";
        const int32_t lines = static_cast<int32_t>(r.rng() % 13);
        for (int32_t l = 0; l < lines; ++l)
        {
            const uint32_t kind = r.rng() % 20;
            if (kind == 0)
                text += "XBOX_BUTTON_A";
            else if (kind == 1)
                text += "ps2_cross,junk";
            else if (kind == 2)
                text += "// a comment";
            else if (kind == 3)
                text += std::string(1, static_cast<char>(r.rng() % 256));
            else
            {
                const int32_t keys = 1 + static_cast<int32_t>(r.rng() % 12);
                for (int32_t k = 0; k < keys; ++k)
                    text += (k ? "," : "") + KeyName(r);
            }
            text += r.Chance(0.05f) ? "  \n\n" : "\n";
        }
    }
    return text;
}

// The bindings of every player, as row, device slot and button, one line per combination.
std::string Bindings()
{
    std::string out;
    for (int32_t c = 0; c < bzgControls.nameCount; ++c)
        for (int32_t p = 0; p < BZ_CONTROL_PLAYERS; ++p)
        {
            const bzControl &control = bzgControls.controls[c];
            out += "[" + std::to_string(c) + "/" + std::to_string(p) + "]";
            for (int32_t k = 0; k < control.combinationCount[p]; ++k)
            {
                const bzControlCombination &combination = control.combinations[p][k];
                for (int32_t b = 0; b < combination.keyCount; ++b)
                {
                    const bzControlBinding &binding = combination.bindings[b];
                    out += " " + std::to_string(binding.keyName) + ":" +
                           std::to_string(binding.deviceSlot) + ":" +
                           std::to_string(binding.button);
                }
                out += ";";
            }
        }
    return out;
}

TEST(ControlsFuzz, RandomKeysFilesLoadOrFailAndRoundTrip)
{
    FakeInputBackEnd fake;
    bz_Input_Init();
    ScopedTempDir dir;
    KeepAlive keep;
    TestRandom r(66103);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
    int32_t loaded = 0, failed = 0;
    // At least 100 files whatever the machine's speed, so that both roads are taken often
    // enough; more while time allows.
    for (int32_t i = 0; i < 3000 && (i < 100 || std::chrono::steady_clock::now() < deadline); ++i)
    {
        Write("Keys.txt", RandomFile(r));
        const int32_t result = bz_Controls_LoadKeys(kNames, "Keys.txt", kCount);
        ASSERT_TRUE(result == 4 || result == 0) << i;
        if (result == 0)
        {
            ++failed;
            continue;
        }
        ++loaded;
        const std::string before = Bindings();
        ASSERT_EQ(bz_Controls_WriteKeys("Written.txt", static_cast<int32_t>(r.rng() % 8)), 1);
        ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Written.txt", kCount), 4) << i;
        ASSERT_EQ(Bindings(), before) << i << "\n" << Read("Keys.txt");
        ASSERT_EQ(bz_Controls_WriteKeys("Again.txt", 0), 1);
        ASSERT_EQ(Read("Again.txt"), Read("Written.txt")) << i;
    }
    bz_Controls_Free();
    bz_Input_ShutdownAll();
    // Both roads were taken.
    EXPECT_GT(loaded, 20);
    EXPECT_GT(failed, 20);
}
} // namespace
