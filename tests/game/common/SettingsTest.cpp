// The game's settings: registry values, command-line options, the general settings file and
// the run-time copies, each kept in range, over a registry store in a temporary directory.
#include "core/Memory.h"
#include "files/Wad.h"
#include "pc/PcRegistry.h"
#include "settings/Registry.h"

#include "GameTestSupport.h"
#include "RegistryStore.h"
#include "TextTestSupport.h"
#include "WadTestWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
// Every Store, read and key open below uses this root together with kKey. This is why values
// written here are the ones Game_ReadSettings finds, as the round-trip test shows.
constexpr bzRegRoot LM = BZ_REGISTRY_LOCAL_MACHINE;
const char *const kKey = "Software\\Tolvane";

// Each test starts from GameFrameTest's state with the registry store in store_. The helpers write
// the store or the general file before the game reads it.
class SettingsTest : public GameFrameTest
{
protected:
    void SetUp() override
    {
        GameFrameTest::SetUp();
        // This is set in every SetUp, so each test writes through Game_WriteSettings even when an
        // earlier test installed the logging lambda of the first-run test.
        gGameServices.writeSettings = Game_WriteSettings;
    }
    // The general settings file with the given text, read as the game start reads it.
    void ReadGeneral(const std::string &text)
    {
        // mkdir -p succeeds whether or not DATA already exists. An ASSERT failing inside this
        // helper returns only from the helper, so callers go on and their own checks then fail.
        ASSERT_EQ(system(("mkdir -p " + store_.Dir() + "/DATA").c_str()), 0);
        WriteWholeFile(store_.Dir() + "/DATA/General.TXT", text);
        // This reads DATA/General.TXT from the store's directory, the current one, the same way
        // the game start does.
        Game_ReadProfile();
    }
    void Store(const char *name, uint32_t value)
    {
        // WriteValue answers 1 on success. Negative settings are passed as their uint32_t bit
        // pattern, for example static_cast<uint32_t>(-1), and read back as negative.
        ASSERT_EQ(bz_Registry_WriteValue(kKey, LM, name, value), 1);
    }
    // Every ranged setting in its range.
    static void ExpectInRange()
    {
        const GameRegistryValues &r = gGameSettings.reg;
        EXPECT_GE(r.environmentComplexity, 0);
        EXPECT_LE(r.environmentComplexity, 3);
        EXPECT_GE(r.motorcadeComplexity, 0);
        EXPECT_LE(r.motorcadeComplexity, 3);
        // The reaction level is kept as stored; its percentage follows it.
        const int32_t percent = r.psychoLevel == 1 ? 50 : r.psychoLevel == 2 ? 95 : 0;
        EXPECT_EQ(gGameSettings.runtime.reactionPercent, percent) << r.psychoLevel;
        // The renderer choice is kept as stored; of the options only "-openGL" sets it (to 2).
        EXPECT_TRUE(r.api == 0 || r.api == 2) << r.api;
        // There is only a lower bound: a stored 0 or a "-TextureSize 8" is raised to 16, while
        // 4096 is kept.
        EXPECT_GE(r.textureSize, 16);
        for (int32_t v : {r.noVsync, r.prerender, r.blood, r.music, r.ambient, r.invertMouse,
                          r.particlesOff, r.enhancedVisualsOff, r.vehicleShadowsOff})
            EXPECT_TRUE(v == 0 || v == 1) << v;
        // The fuzz words "nan", "1e40" and "0.0" reach the field of view and magnification, so the
        // derived zoomed angle must still come out finite and strictly between 0 and 180.
        EXPECT_TRUE(std::isfinite(gGameSettings.zoomedFieldOfView));
        EXPECT_GT(gGameSettings.zoomedFieldOfView, 0.0f);
        EXPECT_LT(gGameSettings.zoomedFieldOfView, 180.0f);
    }

    ScopedRegistryStore store_;
};

TEST_F(SettingsTest, DefaultsWhenTheRegistryIsEmpty)
{
    // An empty command line still reads the registry. With nothing stored, every field keeps its
    // default.
    Game_ParseCommandLine("");
    // These are the defaults in field order, the same order as the names in the round-trip test:
    // width 1024, height 768, bits 32, refresh rate -1, texture size 2048, and blood, music and
    // ambient 1.
    const GameRegistryValues expected = {1024, 768, 32, 0, 0, -1, 2048, 0, 0, 1,
                                         1,    1,   0,  0, 0, 0,  0,    0, 0};
    // memcmp checks all nineteen int32_t fields at once. It relies on the struct being exactly
    // those fields, as the indexing in the round-trip test does too.
    EXPECT_EQ(0, std::memcmp(&gGameSettings.reg, &expected, sizeof expected));
    EXPECT_EQ(gGameSettings.runtime.reactionPercent, 0);
    EXPECT_EQ(gGameSettings.runtime.musicOn, 1);
    EXPECT_EQ(gGameSettings.runtime.blood, 1);
}

TEST_F(SettingsTest, TheNineteenValuesRoundTripInTheirOrder)
{
    // The position in this table is the field's position in GameRegistryValues. The loop at the
    // end pairs names[i] with the i-th field.
    const char *const names[] = {"WIDTH",
                                 "HEIGHT",
                                 "BITS",
                                 "NOVSYNC",
                                 "PRERENDER",
                                 "REFRESHRATE",
                                 "TEXTURESIZE",
                                 "ENVIRONMENTCOMPLEXITY",
                                 "MOTORCADECOMPLEXITY",
                                 "BLOOD_STATE",
                                 "MUSIC_STATE",
                                 "AMBIENT_STATE",
                                 "PSYCHO_LEVEL",
                                 "INIT_STATE",
                                 "API",
                                 "INVERT_MOUSE_STATE",
                                 "PARTICLESOFF",
                                 "ENHANCEDVISUALSOFF",
                                 "VEHICLESHADOWSOFF"};
    // gGameRegistryNames must hold the same nineteen names in the same order, since writing and
    // reading go by index.
    for (int32_t i = 0; i < 19; ++i)
        EXPECT_STREQ(gGameRegistryNames[i], names[i]);

    // Every field differs from its default: psychoLevel 2, initState 14, api 2,
    // environmentComplexity 3. This way a field that failed to round-trip would show.
    const GameRegistryValues values = {800, 600, 16, 1,  1, 75, 512, 3, 1, 0,
                                       0,   1,   2,  14, 2, 1,  1,   1, 1};
    gGameSettings.reg = values;
    Game_WriteSettings();
    // The log's last entry shows that writing the settings ends with applyDetailLevel(3) for these
    // values.
    EXPECT_EQ(TakeLog().back(), "applyDetailLevel(3)");
    // Written in order: the store lists them as they were made.
    bzRegKey *key = bz_Registry_OpenKey(1, LM, kKey);
    ASSERT_NE(key, nullptr);
    // A count of nineteen means each name was written once and nothing else was added under the
    // key.
    EXPECT_EQ(key->valueCount, 19u);
    bz_Registry_CloseKey(key);
    for (int32_t i = 0; i < 19; ++i)
    {
        uint32_t v = 0;
        EXPECT_EQ(bz_Registry_ReadValue(kKey, LM, names[i], &v), 1);
        // (&values.width)[i] walks the struct as an array of int32_t starting at width, matching
        // names[i].
        EXPECT_EQ(static_cast<int32_t>(v), (&values.width)[i]) << names[i];
    }
    // Resetting first means the memcmp can pass only if every value came back from the store, not
    // from memory.
    Game_ResetSettings();
    Game_ReadSettings();
    EXPECT_EQ(0, std::memcmp(&gGameSettings.reg, &values, sizeof values));
    // The run-time copies follow the read values: psychoLevel 2 gives 95 %, music 0 turns music
    // off, and blood 0 gives blood 0.
    EXPECT_EQ(gGameSettings.runtime.reactionPercent, 95);
    EXPECT_EQ(gGameSettings.runtime.musicOn, 0);
    EXPECT_EQ(gGameSettings.runtime.ambientOn, 1);
    EXPECT_EQ(gGameSettings.runtime.invertMouse, 1);
    EXPECT_EQ(gGameSettings.runtime.blood, 0);
}

TEST_F(SettingsTest, RegistryValuesOutOfRangeAreClampedOrReactWithNothingWhenRead)
{
    Store("PSYCHO_LEVEL", 7);
    // Stored as 0xFFFFFFFF, this reads as -1 and is clamped up to 0. Motorcade complexity 9 is
    // clamped down to 3.
    Store("ENVIRONMENTCOMPLEXITY", static_cast<uint32_t>(-1));
    Store("MOTORCADECOMPLEXITY", 9);
    // A texture size of 0 is raised to 16, and a blood value of 5 reads as 1.
    Store("TEXTURESIZE", 0);
    Store("BLOOD_STATE", 5);
    Store("API", 77);
    Game_ReadSettings();
    const GameRegistryValues &r = gGameSettings.reg;
    // A reaction level other than 0, 1 or 2 is no reaction at all: 0 %.
    EXPECT_EQ(r.psychoLevel, 7);
    EXPECT_EQ(gGameSettings.runtime.reactionPercent, 0);
    EXPECT_EQ(r.environmentComplexity, 0);
    EXPECT_EQ(r.motorcadeComplexity, 3);
    EXPECT_EQ(r.textureSize, 16);
    EXPECT_EQ(r.blood, 1);
    // The renderer choice is kept as stored: the chooser reads a value other than 0, 1 or 2 as
    // Direct3D 8 only.
    EXPECT_EQ(r.api, 77);
    // A value of another size is unreadable and keeps the default.
    ASSERT_EQ(bz_Registry_WriteString(kKey, LM, "WIDTH", "wide"), 1);
    // The WIDTH value is now a string. Reading after a reset can only leave 1024 if the read
    // skipped it.
    Game_ResetSettings();
    Game_ReadSettings();
    EXPECT_EQ(gGameSettings.reg.width, 1024);
}

TEST_F(SettingsTest, ADamagedRegistryFileLeavesTheDefaults)
{
    // The length 11 is given explicitly because the literal holds a NUL, which would otherwise end
    // the string early.
    WriteWholeFile(store_.File(), std::string("\x07garbage\xff\x00\x13", 11));
    // The store is reloaded from the damaged file. The command line that follows still applies,
    // while every other field keeps its default.
    PDReg_Reload();
    Game_ParseCommandLine("-w 640");
    EXPECT_EQ(gGameSettings.reg.width, 640);
    EXPECT_EQ(gGameSettings.reg.height, 768);
    EXPECT_EQ(gGameSettings.reg.textureSize, 2048);
}

TEST_F(SettingsTest, CommandLineOptionsInAnyCase)
{
    struct Case
    {
        const char *line;
        int32_t GameRegistryValues::*field; // null: a per-run value checked below
        int32_t expected;
    };
    // Option names match in any case ("-W", "-BLOOD", "-NoVsync"). Valued options are clamped the
    // same way as registry values: complexity 9 becomes 3, -1 becomes 0, and texture size 8
    // becomes 16.
    const Case cases[] = {
        {"-w 800", &GameRegistryValues::width, 800},
        {"-W 801", &GameRegistryValues::width, 801},
        {"-h 600", &GameRegistryValues::height, 600},
        {"-invert_mouse", &GameRegistryValues::invertMouse, 1},
        {"-BLOOD", &GameRegistryValues::blood, 1},
        {"-opengl", &GameRegistryValues::api, 2},
        {"-environment_complexity 2", &GameRegistryValues::environmentComplexity, 2},
        {"-environment_complexity 9", &GameRegistryValues::environmentComplexity, 3},
        {"-motorcade_complexity -1", &GameRegistryValues::motorcadeComplexity, 0},
        {"-refresh_rate 85", &GameRegistryValues::refreshRate, 85},
        {"-screen_bits 16", &GameRegistryValues::bits, 16},
        {"-NoVsync", &GameRegistryValues::noVsync, 1},
        {"-prerender", &GameRegistryValues::prerender, 1},
        {"-TextureSize 8", &GameRegistryValues::textureSize, 16},
        {"-texturesize 16", &GameRegistryValues::textureSize, 16},
        {"-TextureSize 4096", &GameRegistryValues::textureSize, 4096},
        {"-particles_off", &GameRegistryValues::particlesOff, 1},
        {"-enhanced_visuals_off", &GameRegistryValues::enhancedVisualsOff, 1},
        {"-vehicle_shadows_off", &GameRegistryValues::vehicleShadowsOff, 1},
        // Unknown tokens are skipped; the option after them still counts.
        {"foo -x 3 --w -w 320", &GameRegistryValues::width, 320},
        // A valued option without a value keeps what it had.
        {"-w", &GameRegistryValues::width, 1024},
        {"-h abc", &GameRegistryValues::height, 768},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        // Each case starts from the defaults, which the "-w" and "-h abc" cases rely on to expect
        // 1024 and 768.
        Game_ResetSettings();
        Game_ParseCommandLine(c.line);
        // The pointer to member selects the one field this case checks.
        EXPECT_EQ(gGameSettings.reg.*c.field, c.expected);
    }
    Game_ResetSettings();
    // These three options set per-run values outside reg, so they are checked on their own.
    Game_ParseCommandLine("-set_fps 30 -min_sample 11025 -MAX_SAMPLE 44100");
    EXPECT_EQ(gGameSettings.fixedFrameRate, 30);
    EXPECT_EQ(gGameSettings.minSampleRate, 11025);
    EXPECT_EQ(gGameSettings.maxSampleRate, 44100);
}

TEST_F(SettingsTest, OptionsApplyOverTheRegistryAndAnEmptyLineStillReadsIt)
{
    Store("WIDTH", 1280);
    Store("HEIGHT", 1024);
    // With only the registry to go on, the empty line gives the stored 1280.
    Game_ParseCommandLine("");
    EXPECT_EQ(gGameSettings.reg.width, 1280);
    Game_ResetSettings();
    // A line with no known option still reads the registry first.
    Game_ParseCommandLine("only unknown tokens");
    EXPECT_EQ(gGameSettings.reg.width, 1280);
    EXPECT_EQ(gGameSettings.reg.height, 1024);
    Game_ResetSettings();
    // The option replaces only the height; the width still comes from the store.
    Game_ParseCommandLine("-h 720");
    EXPECT_EQ(gGameSettings.reg.width, 1280);
    EXPECT_EQ(gGameSettings.reg.height, 720);
    // Options stay in memory until the settings are written.
    uint32_t stored = 0;
    EXPECT_EQ(bz_Registry_ReadValue(kKey, LM, "HEIGHT", &stored), 1);
    EXPECT_EQ(stored, 1024u);
}

TEST_F(SettingsTest, ALongCommandLineIsCutAtABlank)
{
    // 250 characters of padding, then "-w 12345": the value would be cut to "1", so the whole
    // token goes and the width keeps its default; an option wholly inside still counts.
    std::string line = "-h 700 " + std::string(243, 'x') + " -w 12345";
    // The line is 7 + 243 + 9 = 259 characters. The "1" of 12345 sits at index 254, the last of
    // the 255 kept.
    ASSERT_GT(line.size(), 255u);
    Game_ParseCommandLine(line.c_str());
    EXPECT_EQ(gGameSettings.reg.height, 700);
    EXPECT_EQ(gGameSettings.reg.width, 1024);

    Game_ResetSettings();
    std::string many;
    // Sixty copies of "-w 1 " give 300 characters. Every option sets width 1, so whichever one the
    // cut ends on, the width read is 1.
    while (many.size() < 300)
        many += "-w 1 ";
    Game_ParseCommandLine(many.c_str());
    EXPECT_EQ(gGameSettings.reg.width, 1);
}

// The default zoomed angle is 2 atan(tan(45°) / 4) = 2 × 14.036 = 28.07 degrees. With
// magnification 1.0 below it equals the field of view, 60.
TEST_F(SettingsTest, GeneralFileSectionsAndTheZoomedFieldOfView)
{
    // Defaults: 90 degrees at magnification 4.
    EXPECT_NEAR(gGameSettings.zoomedFieldOfView, 28.07f, 0.005f);

    // Each value line fills the section's next slot, and only its first number counts. "800, 1"
    // sets farClip[0] to 800, and "900" sets farClip[1].
    const std::string text = "[FIELD_OF_VIEW]\n60.0\n"
                             "[NEAR_CLIP]\n0.5\n"
                             "[FAR_CLIP]\n800, 1\n900\n"
                             "[LEVEL]\nSquare\n"
                             "[MAGNIFICATION_LEVEL]\n1.0\n";
    ReadGeneral(text);
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 60.0f);
    EXPECT_FLOAT_EQ(gGameSettings.nearClip[0], 0.5f);
    EXPECT_FLOAT_EQ(gGameSettings.nearClip[1], 0.2f); // one line sets only the first
    EXPECT_FLOAT_EQ(gGameSettings.farClip[0], 800.0f);
    EXPECT_FLOAT_EQ(gGameSettings.farClip[1], 900.0f);
    ASSERT_NE(gGameSettings.level, nullptr);
    EXPECT_STREQ(gGameSettings.level, "Square");
    EXPECT_FLOAT_EQ(gGameSettings.magnification, 1.0f);
    EXPECT_NEAR(gGameSettings.zoomedFieldOfView, 60.0f, 1e-4f);

    // Key lines, empty values and bad numbers leave the defaults.
    Game_ResetSettings();
    // The key line "<FOV>", the empty line, " , " and "abc" set nothing. A section with no lines,
    // like FAR_CLIP here, keeps 700.
    const std::string odd = "[FIELD_OF_VIEW]\n<FOV>\n[NEAR_CLIP]\n\n , \nabc\n[FAR_CLIP]\n";
    ReadGeneral(odd);
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 90.0f);
    EXPECT_FLOAT_EQ(gGameSettings.nearClip[0], 0.2f);
    EXPECT_FLOAT_EQ(gGameSettings.farClip[0], 700.0f);
}

TEST_F(SettingsTest, ReactionPercentages)
{
    // Each pair is a level and its percentage, including the out-of-range levels 7 and -1.
    const int32_t expected[][2] = {{0, 0}, {1, 50}, {2, 95}, {7, 0}, {-1, 0}};
    for (const auto &e : expected)
        EXPECT_EQ(Game_ReactionPercent(e[0]), e[1]) << e[0];
}

TEST_F(SettingsTest, TheFirstRunMeasurementRunsOnceAndIsWritten)
{
    // The stub records the write in the log, so the order of the benchmark and the write can be
    // checked.
    gGameServices.writeSettings = [] { FakeLog("writeSettings"); };
    world_.benchmark = 3;
    Game_MeasureFirstRun();
    // The first run sets initState to 12 (4 | 8). With that state, the second call neither
    // benchmarks nor writes.
    EXPECT_EQ(gGameSettings.reg.initState, 4 | 8);
    EXPECT_EQ(gGameSettings.reg.environmentComplexity, 3);
    EXPECT_EQ(gGameSettings.reg.motorcadeComplexity, 3);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"renderBenchmark", "writeSettings"}));
    Game_MeasureFirstRun();
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(SettingsTest, FuzzedCommandLinesAndGeneralFilesKeepEverySettingInRange)
{
    // The fixed seed makes every round reproducible; SCOPED_TRACE names the failing round.
    std::mt19937 rng(71);
    // The words mix options, values at the limits of int32_t and past them, section headers,
    // "nan", "1e40", key lines and separators. The same text is used as a command line and as a
    // general file.
    const char *const words[] = {"-w",
                                 "-h",
                                 "-TextureSize",
                                 "-environment_complexity",
                                 "-motorcade_complexity",
                                 "-openGL",
                                 "-blood",
                                 "-novsync",
                                 "-1",
                                 "0",
                                 "8",
                                 "99999999999",
                                 "-2147483648",
                                 "x",
                                 "",
                                 "[NEAR_CLIP]",
                                 "[FIELD_OF_VIEW]",
                                 "[MAGNIFICATION_LEVEL]",
                                 "0.0",
                                 "-0",
                                 "1e40",
                                 "nan",
                                 "<KEY>",
                                 "\t",
                                 ",",
                                 "\n",
                                 "180"};
    const int32_t wordCount = static_cast<int32_t>(sizeof words / sizeof words[0]);
    for (int32_t round = 0; round < 400; ++round)
    {
        std::string line;
        const int32_t n = std::uniform_int_distribution<int32_t>(0, 80)(rng);
        for (int32_t i = 0; i < n; ++i)
        {
            // One word in ten is a random byte from 1 to 255. It is never 0, so c_str() passes the
            // whole line.
            if (std::uniform_int_distribution<int32_t>(0, 9)(rng) == 0)
                line += static_cast<char>(std::uniform_int_distribution<int32_t>(1, 255)(rng));
            else
                line += words[std::uniform_int_distribution<int32_t>(0, wordCount - 1)(rng)];
            // One separator in four is a newline, so the text also splits into lines when read as
            // a file.
            line += std::uniform_int_distribution<int32_t>(0, 3)(rng) ? " " : "\n";
        }
        SCOPED_TRACE(round);
        Game_ResetSettings();
        Game_ParseCommandLine(line.c_str());
        ReadGeneral(line);
        ExpectInRange();
        // Stopping at the first failing round keeps one bad case from repeating four hundred
        // times.
        if (HasFailure())
            break;
    }
}
} // namespace

namespace
{
TEST_F(SettingsTest, TheGeneralFileIsReadFromTheDataFolderAndGarbageLeavesDefaults)
{
    // The temporary directory is the current one: DATA\General.TXT under it.
    ASSERT_EQ(system(("mkdir -p " + store_.Dir() + "/DATA").c_str()), 0);
    WriteWholeFile(store_.Dir() + "/DATA/General.TXT",
                   "[FIELD_OF_VIEW]\r\n75\r\n[MAGNIFICATION_LEVEL]\r\n2.0\r\n");
    Game_ReadProfile();
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 75.0f);
    EXPECT_FLOAT_EQ(gGameSettings.magnification, 2.0f);

    std::string garbage;
    // The 5000 random bytes may hold NULs and stray brackets. They are followed by a FAR_CLIP
    // value of 600 nines, which must leave everything in range.
    std::mt19937 rng(3);
    for (int32_t i = 0; i < 5000; ++i)
        garbage += static_cast<char>(std::uniform_int_distribution<int32_t>(0, 255)(rng));
    garbage += "\n[FAR_CLIP]\n" + std::string(600, '9') + "\n";
    WriteWholeFile(store_.Dir() + "/DATA/General.TXT", garbage);
    Game_ResetSettings();
    Game_ReadProfile();
    ExpectInRange();
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 90.0f);

    // No file: the defaults.
    ASSERT_EQ(system(("rm -rf " + store_.Dir() + "/DATA").c_str()), 0);
    // With no DATA folder left, reading the profile keeps the defaults.
    Game_ResetSettings();
    Game_ReadProfile();
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 90.0f);
}
} // namespace

namespace
{
// The general settings file is a text data file like every other: comment lines are no value
// lines, and a copy in an enciphered archive reads as the plain one does.
TEST_F(SettingsTest, TheGeneralFileReadsCommentsAndEncipheredArchivesAsTextDataFiles)
{
    // Comment lines and trailing "// ..." text are not values. The second NEAR_CLIP and FAR_CLIP
    // lines still fill slot 1 after a comment.
    const std::string text = "// Camera settings\n"
                             "[FIELD_OF_VIEW]\n"
                             "// degrees\n"
                             "60.0 // wide\n"
                             "[NEAR_CLIP]\n"
                             "0.5\n"
                             "// the second camera\n"
                             "0.75\n"
                             "[FAR_CLIP]\n"
                             "800\n"
                             "// the second camera\n"
                             "900\n"
                             "[LEVEL]\n"
                             "// the square\n"
                             "Square // the one level\n"
                             "[MAGNIFICATION_LEVEL]\n"
                             "// times\n"
                             "2.0\n";
    // One check serves both reads, so the plain file and the archive copy must give identical
    // settings.
    const auto expectRead = [&](const char *how)
    {
        SCOPED_TRACE(how);
        EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 60.0f);
        EXPECT_FLOAT_EQ(gGameSettings.nearClip[0], 0.5f);
        EXPECT_FLOAT_EQ(gGameSettings.nearClip[1], 0.75f);
        EXPECT_FLOAT_EQ(gGameSettings.farClip[0], 800.0f);
        EXPECT_FLOAT_EQ(gGameSettings.farClip[1], 900.0f);
        ASSERT_NE(gGameSettings.level, nullptr);
        EXPECT_STREQ(gGameSettings.level, "Square");
        EXPECT_FLOAT_EQ(gGameSettings.magnification, 2.0f);
        // 2 atan(tan(30 degrees) / 2) = 32.204 degrees.
        EXPECT_NEAR(gGameSettings.zoomedFieldOfView, 32.204f, 0.005f);
    };

    ASSERT_EQ(system(("mkdir -p " + store_.Dir() + "/DATA").c_str()), 0);
    WriteWholeFile(store_.Dir() + "/DATA/General.TXT", text);
    Game_ResetSettings();
    Game_ReadProfile();
    expectRead("plain file");
    // Removing the plain folder means the second read can only come from the archive.
    ASSERT_EQ(system(("rm -rf " + store_.Dir() + "/DATA").c_str()), 0);

    // The same file enciphered in a mounted archive, its key set, no copy on the disk.
    WadTree tree = {"DATA", {}, {{"GENERAL.TXT", Encipher(text)}}};
    WriteWholeFile(store_.Dir() + "/GAME.WAD", BuildWad(tree, 0x0101, BZ_WAD_FLAG_ENCIPHERED));
    // This mounts GAME.WAD from the current directory, which was written just above.
    bz_WAD_Init("GAME", 0, 0, 0, nullptr);
    ASSERT_EQ(bz_WAD_SetKey(TestKey().data(), static_cast<uint32_t>(TestKey().size())), 1);
    Game_ResetSettings();
    Game_ReadProfile();
    expectRead("enciphered archive");
    // Clearing the key and closing the archive ensures no later test reads through this archive.
    bz_WAD_SetKey(nullptr, 0);
    bz_WAD_Close();
}
} // namespace
