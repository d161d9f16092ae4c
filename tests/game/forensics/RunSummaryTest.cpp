// The run summary: a score record filled from hand-made shot records with fake key actors and a
// fake target car: shot blocks and count, the eighth path and the first segment, folded paths,
// open ends, the last-entry flag, every hit kind, casualty states, the frame byte, the settings
// word, the kept run code, the untouched record while its status is negative, and lying shot
// records that must not be followed.
#include "game/forensics/AnalysisView.h"
#include "game/view/Camera.h"
#include "game/forensics/Casualties.h"
#include "game/forensics/RunSummary.h"
#include "game/common/ScoreRecord.h"
#include "game/common/Settings.h"
#include "game/common/ShotRecord.h"
#include "game/world/LevelLoad.h"
#include "game/world/ShotWorld.h"
#include "game/forensics/Shots.h"
#include "scene/Lump.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// Stand-ins: actors are the addresses of these bytes; the car is a lump address never followed.
uint8_t gActors[8];
// Each actor is the address of gActors[i] and is only compared or turned back into its index,
// never read through.
ScriptActor *Actor(int32_t i)
{
    return reinterpret_cast<ScriptActor *>(&gActors[i]);
}
// The car lumps are bytes 6 and 7, matching the actors that actorLump below places in each car.
bzLump *const kCar = reinterpret_cast<bzLump *>(&gActors[6]);
bzLump *const kOtherCar = reinterpret_cast<bzLump *>(&gActors[7]);
// Flag word per key actor, read by the actorFlags hook; tests set them before Fill.
uint32_t gFlags[6];

struct RunSummaryTest : ::testing::Test
{
    // The hook tables are copied when the fixture is built and put back in TearDown, so the hooks
    // installed in SetUp do not reach other tests.
    CasualtyWorld savedCasualties = gCasualtyWorld;
    ShotWorld savedShots = gShotWorld;
    RunSummary savedSummary = gRunSummary;
    std::unique_ptr<ForensicRecord> record = std::make_unique<ForensicRecord>();
    std::unique_ptr<ScoreResult> score = std::make_unique<ScoreResult>();
    RunSummaryWords words{};

    void SetUp() override
    {
        std::memset(gFlags, 0, sizeof gFlags);
        // Key actor slot i is Actor(i), so a slot and an actor's byte index agree.
        gCasualtyWorld.keyActor = [](int32_t slot) { return Actor(slot); };
        gCasualtyWorld.actorFlags = [](ScriptActor *a)
        { return gFlags[reinterpret_cast<uint8_t *>(a) - gActors]; };
        gCasualtyWorld.actorName = [](ScriptActor *) -> const char * { return nullptr; };
        gShotWorld.targetCar = [] { return kCar; };
        // Actor 6 drives the target car, actor 7 another car.
        gShotWorld.actorLump = [](ScriptActor *a) -> bzLump *
        {
            if (a == Actor(6))
                return kCar;
            return a == Actor(7) ? kOtherCar : nullptr;
        };
        words.textureSize = 256;
    }
    void TearDown() override
    {
        gCasualtyWorld = savedCasualties;
        gShotWorld = savedShots;
        gRunSummary = savedSummary;
    }

    // Raises pathCount to cover p, so paths can be added in any order. The segment depends on p,
    // so entries can be told apart: path 7 has origin x 7 and delta z 17.
    BulletPath &Path(int32_t shot, int32_t p, uint32_t flags, ScriptActor *actor = nullptr)
    {
        ShotRecord &s = record->shots[shot];
        s.pathCount = std::max(s.pathCount, p + 1);
        BulletPath &path = s.paths[p];
        path.flags = flags;
        path.actor = actor;
        path.segment.origin = bzV3{{{1.0f * static_cast<float>(p), 2.0f, 3.0f}}};
        path.segment.delta = bzV3{{{0.0f, 0.0f, 10.0f + static_cast<float>(p)}}};
        return path;
    }
    void Fill(int32_t shots, uint32_t contextWord = 0)
    {
        Forensic_FillScore(record.get(), shots, score.get(), contextWord, words);
    }
};

TEST_F(RunSummaryTest, FiveShotsFillThreeBlocksAndKeepTheRunCode)
{
    // The run code must survive Fill, while an old rating is cleared to 0.
    score->runCode = 0x41316232;
    score->rating = 77; // an old answer is cleared
    for (int32_t i = 0; i < 5; ++i)
    {
        record->shots[i].fireClock = 200.0f + static_cast<float>(i);
        record->shots[i].firstImpactClock = 201.0f + static_cast<float>(i);
        record->shots[i].aimPoint = bzV3{{{1.0f, 2.0f, static_cast<float>(i)}}};
        record->shots[i].rifleTransform.row[0].v[0] = 3.0f + static_cast<float>(i);
        record->shots[i].targetCarTransform.row[1].v[1] = 4.0f + static_cast<float>(i);
        Path(i, 0, PATH_SCENERY);
    }
    Fill(5, 1234);
    EXPECT_EQ(score->runCode, 0x41316232u);
    EXPECT_EQ(score->shotsFired, 5);
    EXPECT_EQ(score->contextWord, 1234u);
    EXPECT_EQ(score->rating, 0);
    // Only three score blocks exist; shots 4 and 5 show up only in shotsFired.
    for (int32_t i = 0; i < 3; ++i)
    {
        const ScoreShot &s = score->shots[i];
        EXPECT_FLOAT_EQ(s.fireClock, 200.0f + static_cast<float>(i));
        EXPECT_FLOAT_EQ(s.firstImpactClock, 201.0f + static_cast<float>(i));
        EXPECT_FLOAT_EQ(s.aim.v[2], static_cast<float>(i));
        EXPECT_FLOAT_EQ(s.rifle.row[0].v[0], 3.0f + static_cast<float>(i));
        EXPECT_FLOAT_EQ(s.targetCar.row[1].v[1], 4.0f + static_cast<float>(i));
        EXPECT_EQ(s.used, 1);
        EXPECT_EQ(s.entries[0].kind, SCORE_HIT_SCENERY);
        EXPECT_EQ(s.entries[0].slot, -1);
        // Entry flag 2 marks a shot's last entry; a lone path is its own last.
        EXPECT_EQ(s.entries[0].flags, 2u);
        // description holds the path index plus one: path 0 is 1.
        EXPECT_EQ(s.entries[0].description, 1u);
    }
    // The wire form carries the shot count and nothing of shots 4 and 5.
    uint8_t wire[SCORE_RECORD_BYTES];
    ScoreRecord_Write(score.get(), wire);
    // Byte 104 of the wire form is the shot count, and byte 0 is the low byte of the run code
    // 0x41316232.
    EXPECT_EQ(wire[104], 5);
    EXPECT_EQ(wire[0], 0x32);
}

TEST_F(RunSummaryTest, EightPathsWriteNoFirstSegmentAndFillTheEighthEntry)
{
    for (int32_t p = 0; p < 8; ++p)
        Path(0, p, PATH_SCENERY);
    Fill(1);
    EXPECT_EQ(score->shots[0].used, 8);
    // With all eight entry slots full, firstSegment stays zero.
    EXPECT_FLOAT_EQ(score->shots[0].firstSegment.delta.v[2], 0.0f);
    EXPECT_FLOAT_EQ(score->shots[0].entries[7].segmentOrigin.v[0], 7.0f);
    // Path 7's entry: origin x 7, description 8, and the last-entry flag.
    EXPECT_EQ(score->shots[0].entries[7].description, 8u);
    EXPECT_EQ(score->shots[0].entries[7].flags, 2u);

    *record = ForensicRecord{};
    Path(0, 0, PATH_SCENERY);
    Path(0, 1, PATH_SCENERY);
    Fill(1);
    // With two paths, firstSegment is path 0's segment: delta z 10 and origin y 2.
    EXPECT_FLOAT_EQ(score->shots[0].firstSegment.delta.v[2], 10.0f);
    EXPECT_FLOAT_EQ(score->shots[0].firstSegment.origin.v[1], 2.0f);
}

TEST_F(RunSummaryTest, FoldedPathsOpenEndsAndTheLastEntry)
{
    Path(0, 0, PATH_CHARACTER, Actor(1));
    // A path counted elsewhere folds into the entry before it, and the open end adds none, so four
    // paths give two entries.
    Path(0, 1, PATH_CHARACTER | PATH_COUNTED_ELSEWHERE, Actor(1));
    Path(0, 2, PATH_SCENERY);
    Path(0, 3, PATH_OPEN_END);
    Fill(1);
    const ScoreShot &s = score->shots[0];
    ASSERT_EQ(s.used, 2);
    EXPECT_EQ(s.entries[0].flags, 0u);
    // The second entry describes path 2, not path 1, since path 1 was folded.
    EXPECT_EQ(s.entries[1].flags, 0x10u | 4u); // folded before it, open end after, not last
    EXPECT_EQ(s.entries[1].description, 3u);   // path 2
    // An open end first adds nothing and marks nothing.
    *record = ForensicRecord{};
    // An open end on its own yields no entry.
    Path(0, 0, PATH_OPEN_END);
    Fill(1);
    EXPECT_EQ(score->shots[0].used, 0);
    EXPECT_EQ(score->shots[0].entries[0].flags, 0u);
}

TEST_F(RunSummaryTest, EveryHitKindAndItsSlot)
{
    struct Case
    {
        uint32_t flags;
        int32_t actor; // -1 none
        int32_t kind, slot;
        uint32_t entryFlags;
    };
    // Actor 6 drives the target car and actor 7 another car; vehicle and scenery hits get slot -1,
    // and characters keep their actor index. Entry flags: 1 for a sent reaction, 8 for the second
    // box, 2 for the last entry. A character already down and an exit wound each get their own
    // kind.
    const Case cases[] = {
        {PATH_CHARACTER, 2, SCORE_HIT_CHARACTER, 2, 2},
        {PATH_CHARACTER | PATH_ALREADY_DOWN, 3, SCORE_HIT_CHARACTER_DOWN, 3, 2},
        {PATH_CHARACTER | PATH_EXIT, 0, SCORE_HIT_EXIT_WOUND, 0, 2},
        {PATH_SCENERY, -1, SCORE_HIT_SCENERY, -1, 2},
        {PATH_VEHICLE, 6, SCORE_HIT_TARGET_CAR, -1, 2},
        {PATH_VEHICLE, 7, SCORE_HIT_OTHER_VEHICLE, -1, 2},
        {PATH_CHARACTER | PATH_REACTION_SENT, 5, SCORE_HIT_CHARACTER, 5, 1 | 2},
        {PATH_CHARACTER | PATH_REACTION_SENT | PATH_SECOND_BOX, 4, SCORE_HIT_CHARACTER, 4,
         1 | 8 | 2},
    };
    for (const Case &c : cases)
    {
        *record = ForensicRecord{};
        BulletPath &p = Path(0, 0, c.flags, c.actor >= 0 ? Actor(c.actor) : nullptr);
        p.boneCount = 2;
        std::strcpy(p.boneNames[0], "Head");
        std::strcpy(p.boneNames[1], "Neck");
        p.hitInBone[1] = bzV3{{{0.5f, 0.25f, 0.125f}}};
        // The character state words are copied whatever the hit kind.
        p.characterState[0] = 0xFFFFFFFF;
        p.characterState[2] = 12;
        Fill(1);
        const ScoreWoundEntry &e = score->shots[0].entries[0];
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(score->shots[0].used, 1);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.slot, c.slot);
        EXPECT_EQ(e.flags, c.entryFlags);
        EXPECT_EQ(e.characterState[0], 0xFFFFFFFFu);
        EXPECT_EQ(e.characterState[2], 12u);
        // Bone data is kept only for character entries; others get no bones and empty names.
        if (c.slot >= 0)
        {
            EXPECT_EQ(e.boneCount, 2);
            EXPECT_STREQ(e.boneNames[1], "Neck");
            EXPECT_FLOAT_EQ(e.hitInBone[1].v[2], 0.125f);
        }
        else
        {
            EXPECT_EQ(e.boneCount, 0);
            EXPECT_STREQ(e.boneNames[0], "");
        }
    }
}

TEST_F(RunSummaryTest, CasualtyStatesFromTheActorsFlags)
{
    // Traced: 0x2 together with 0x100 gives state 3, 0x2 alone 2, 0x4 1, and 0x100 alone 0.
    gFlags[0] = 0x2 | 0x100;
    gFlags[1] = 0x2;
    gFlags[2] = 0x4;
    gFlags[3] = 0x100; // not down: the crash flag alone counts for nothing
    Fill(0);
    EXPECT_EQ(score->casualtyState[0], 3u);
    EXPECT_EQ(score->casualtyState[1], 2u);
    EXPECT_EQ(score->casualtyState[2], 1u);
    EXPECT_EQ(score->casualtyState[3], 0u);
    EXPECT_EQ(Forensic_GetCasualtyIndex(Actor(5)), 5);
    // Actor(5) is found as slot 5, while Actor(6) and null are not casualties.
    EXPECT_EQ(Forensic_GetCasualtyIndex(Actor(6)), -1);
    EXPECT_EQ(Forensic_GetCasualtyIndex(nullptr), -1);
    // Missing key actors: unhurt, and their slot's own name.
    gCasualtyWorld = gCasualtyWorldDefault;
    Fill(0);
    EXPECT_EQ(score->casualtyState[0], 0u);
    EXPECT_STREQ(Forensic_CasualtyName(3), "Minister's Wife");
    // An out-of-range slot gives an empty name.
    EXPECT_STREQ(Forensic_CasualtyName(77), "");
}

TEST_F(RunSummaryTest, TheFrameByteAndTheSettingsWord)
{
    struct Case
    {
        float frameTime;
        uint8_t ms;
    };
    // The fire frame time becomes whole milliseconds: 16.6 rounds to 17 and 16.4 to 16. 255.4 and
    // 500 both give 255, the most a byte holds.
    const Case cases[] = {{0.0166f, 17}, {0.0164f, 16}, {0.2554f, 255}, {0.5f, 255}, {0.0f, 0}};
    for (const Case &c : cases)
    {
        record->shots[0].fireFrameTime = c.frameTime;
        Fill(1);
        EXPECT_EQ(score->shots[0].frameMs, c.ms) << c.frameTime;
    }
    words.textureSize = 2048;
    words.settingsFlags = 0x5;
    words.bit8 = 1;
    Fill(1);
    // The high half holds 11 for a 2048 texture (2 to the 11th); the low bits hold the flags 5,
    // plus 0x100 for bit8.
    EXPECT_EQ(score->settingsSummary, 11u * 65536u + 0x105u);
    words.bit8 = 0;
    words.bit9 = 1;
    words.textureSize = 3000; // rounded down
    // 3000 rounds down to 2048 and still gives 11; bit9 adds 0x200.
    EXPECT_EQ(Forensic_SettingsSummary(words), 11u * 65536u + 0x205u);
}

TEST_F(RunSummaryTest, ANegativeStatusLeavesTheRecordUntouched)
{
    // A negative status makes Fill return without touching the record.
    score->status = static_cast<int32_t>(SCORE_UPLOAD_SHOWN);
    score->rating = 99;
    Path(0, 0, PATH_SCENERY);
    Fill(1);
    EXPECT_EQ(score->rating, 99);
    EXPECT_EQ(score->shotsFired, 0);
}

TEST_F(RunSummaryTest, LyingShotRecordsAreClampedAndNotFollowed)
{
    // 99 paths are clamped to eight entries; bone counts of 77 become 4 and of -3 become 0;
    // unterminated bone names are cut to 19 characters.
    record->shots[0].pathCount = 99;
    for (int32_t p = 0; p < SHOT_PATHS; ++p)
    {
        BulletPath &path = record->shots[0].paths[p];
        path.flags = PATH_CHARACTER;
        path.actor = Actor(1);
        path.boneCount = p % 2 ? -3 : 77;
        std::memset(path.boneNames, 'x', sizeof path.boneNames);
    }
    // A negative path count gives no entries, and a negative frame time gives a frame byte of 0.
    record->shots[1].pathCount = -5;
    record->shots[2].fireFrameTime = -1.0f;
    // A huge shot count is capped at SHOT_MAX_SHOTS.
    Fill(1000000);
    EXPECT_EQ(score->shotsFired, SHOT_MAX_SHOTS);
    EXPECT_EQ(score->shots[0].used, 8);
    EXPECT_EQ(score->shots[0].entries[0].boneCount, 4);
    EXPECT_EQ(score->shots[0].entries[1].boneCount, 0);
    EXPECT_EQ(std::strlen(score->shots[0].entries[0].boneNames[3]), 19u);
    EXPECT_EQ(score->shots[1].used, 0);
    EXPECT_EQ(score->shots[2].frameMs, 0);
}

TEST_F(RunSummaryTest, ScoreRunKeepsTheEndStatesAndUploads)
{
    // Static, so the captureless lambda can count the uploads.
    static int32_t uploads;
    uploads = 0;
    gRunSummary.words = [] { return RunSummaryWords{}; };
    gRunSummary.upload = [](ScoreResult *) { ++uploads; };
    // Each key character's snapshot is marked 100 + slot, so slot 6 shows 106 in the end-of-run
    // record.
    gShotWorld.snapshotKeyCharacter = [](int32_t i, KeyCharacterSnapshot *s)
    { s->words[0] = 100u + static_cast<uint32_t>(i); };
    const GameCameraState savedCamera = gGameCamera;
    gGameCamera.camera.mode = CAMERA_MODE_SHOOTER;
    gGameCamera.zoomed = 1;
    GameContext context{};
    context.score = score.get();
    const int32_t savedCount = gShots.shotCount;
    gShots.shotCount = 0;
    const float savedTime = *gGameShell.time;
    // The shell's frame time becomes the analysis time.
    ShellSetUp_FrameTime(88.5f);
    // With no shots, ScoreRun returns 0 and leaves the camera alone.
    EXPECT_EQ(Forensic_ScoreRun(&context, 42, 1), 0);
    ShellSetUp_FrameTime(savedTime);
    EXPECT_FLOAT_EQ(gAnalysisView.analysisTime, 88.5f);
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(score->contextWord, 42u);
    EXPECT_EQ(gGameCamera.camera.mode, CAMERA_MODE_SHOOTER); // no shot: no analysis camera
    // ScoreRun leaves its record in context.forensic; Forensic_FreeRecord releases it at the end
    // of the test.
    ForensicRecord *r = static_cast<ForensicRecord *>(context.forensic);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->shots[SHOT_END_OF_RUN_RECORD].keyCharacterSnapshots[6].words[0], 106u);
    // With shots, the view opens on the last shot (step -1) or the first. The scoring resets
    // the field of view the replay's view left: the normal angle (70 here) halved.
    gShotWorld.targetCar = []() -> bzLump * { return nullptr; };
    gShots.shotCount = 2;
    // A camera lump on the game camera, so the reset field of view can be read back: 70 halved is
    // 35.
    bzLump *lens = bz_Lump_CreateCamera(nullptr, 12.0f);
    ASSERT_NE(lens, nullptr);
    gGameCamera.camera.lump = lens;
    const float savedFieldOfView = gGameSettings.fieldOfView;
    gGameSettings.fieldOfView = 70.0f;
    // Step -1 opens on the last shot, which is selected index 1 of two; step 1 opens on index 0.
    EXPECT_EQ(Forensic_ScoreRun(&context, 42, -1), 1);
    EXPECT_FLOAT_EQ(static_cast<bzCamera *>(lens->object)->fieldOfView, 35.0f);
    gGameSettings.fieldOfView = savedFieldOfView;
    gGameCamera.camera.lump = nullptr;
    bz_Lump_Destroy(lens);
    EXPECT_EQ(score->shotsFired, 2);
    EXPECT_EQ(gAnalysisView.selected, 1);
    // The analysis switches to the car orbit camera with yaw 90, distance 5, and zoom cleared.
    EXPECT_EQ(gGameCamera.camera.mode, CAMERA_MODE_CAR_ORBIT);
    EXPECT_FLOAT_EQ(gGameCamera.camera.yaw, 90.0f);
    EXPECT_EQ(gGameCamera.camera.eulerFlags, 18);
    EXPECT_FLOAT_EQ(gGameCamera.camera.distance, 5.0f);
    EXPECT_EQ(gGameCamera.zoomed, 0);
    EXPECT_EQ(Forensic_ScoreRun(&context, 42, 1), 1);
    EXPECT_EQ(gAnalysisView.selected, 0);
    Forensic_ReleaseTrajectory();
    // Releasing the trajectory does not change the camera mode.
    EXPECT_EQ(gGameCamera.camera.mode, CAMERA_MODE_CAR_ORBIT);
    gShots.shotCount = savedCount;
    gGameCamera = savedCamera;
    Forensic_FreeRecord(&context);
}
// The random start of a run word, worked by hand: s = 0x12345678 gives the offsets
// (8 - 7, 0x56 & 15 - 7, 0x34 & 15 - 7) = (1, -1, -3) and the direction
// ((0x78 & 127) - 64, ((s >> 11) & 127) - 64, ((s >> 21) & 127) - 64) = (56, -54, -47) normalised.
TEST(RandomStart, TheRunWordGivesThePointTheDirectionAndTheTransform)
{
    const bzV3 base = {100.0f, 2.0f, -50.0f};
    bzV3 point, direction;
    bzM34 m;
    // Offsets (1, -1, -3) are added to the base point: 101, 1 and -53.
    Forensic_RandomStart(0x12345678u, &base, &point, &direction, &m);
    EXPECT_EQ(point.x, 101.0f);
    EXPECT_EQ(point.y, 1.0f);
    EXPECT_EQ(point.z, -53.0f);
    // n = sqrt(3136 + 2916 + 2209) = sqrt(8261), about 90.89.
    const float n = std::sqrt(56.0f * 56.0f + 54.0f * 54.0f + 47.0f * 47.0f);
    EXPECT_FLOAT_EQ(direction.x, 56.0f / n);
    EXPECT_FLOAT_EQ(direction.y, -54.0f / n);
    EXPECT_FLOAT_EQ(direction.z, -47.0f / n);
    // An orthonormal frame: z the direction, x level, y upward, the point its position.
    auto dot = [](const bzV3 &a, const bzV3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    // Row 2 is the direction, row 0 is level (y 0), row 1 points up, and row 3 is the position.
    EXPECT_EQ(m.row[2].x, direction.x);
    EXPECT_EQ(m.row[0].y, 0.0f);
    EXPECT_GT(m.row[1].y, 0.0f);
    // Each row has unit length and is perpendicular to the next row, cyclically, which covers all
    // three pairs.
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(dot(m.row[i], m.row[i]), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(m.row[i], m.row[(i + 1) % 3]), 0.0f, 1e-5f);
    }
    EXPECT_EQ(m.row[3].z, point.z);
    // The extremes: the word 0 gives (-7, -7, -7) and (-64, -64, -64) normalised; the offsets
    // never leave -7 to 8.
    Forensic_RandomStart(0u, &base, &point, &direction, &m);
    // Offset -7 gives x 100 - 7 = 93; each direction part is -64, so y is -1 / sqrt(3).
    EXPECT_EQ(point.x, 93.0f);
    EXPECT_FLOAT_EQ(direction.y, -1.0f / std::sqrt(3.0f));
    Forensic_RandomStart(0xFFFFFFFFu, &base, &point, &direction, &m);
    // Offset 8 gives z -50 + 8 = -42.
    EXPECT_EQ(point.z, -42.0f);
    // A direction straight up (x and z parts 64): the x row falls back to the x axis.
    const uint32_t up = 64u | (127u << 11) | (64u << 21);
    Forensic_RandomStart(up, &base, &point, &direction, &m);
    EXPECT_EQ(direction.y, 1.0f);
    // A level x row cannot be taken from a vertical direction, so it falls back to the x axis.
    EXPECT_EQ(m.row[0].x, 1.0f);
    EXPECT_NEAR(dot(m.row[1], m.row[2]), 0.0f, 1e-6f);
}

// The event reset takes the run word of the run's score record.
TEST(RandomStart, TheEventResetUsesTheRunsScoreRecord)
{
    // The shell's score record is swapped for a local one and put back at the end.
    ScoreResult *saved = gGameShell.context->score;
    ScoreResult score = {};
    score.runCode = 0x12345678u;
    ShellSetUp_Score(&score);
    const ShotState keep = gShots;
    // With the base at the origin, the start point is just the offsets: x 1 and z -3.
    gShots.basePoint = {0.0f, 0.0f, 0.0f};
    Forensic_ResetShotState();
    EXPECT_EQ(gShots.startPoint.x, 1.0f);
    EXPECT_EQ(gShots.startPoint.z, -3.0f);
    // The reset also clears the shot count.
    EXPECT_EQ(gShots.shotCount, 0);
    gShots = keep;
    ShellSetUp_Score(saved);
}

// The random start lies about the level's base point, where the level's lump stands; with no
// level loaded it lies about the world's origin.
TEST(RandomStart, TheStartLiesAboutTheLevelsBasePoint)
{
    ScoreResult *saved = gGameShell.context->score;
    ScoreResult score = {};
    score.runCode = 0x12345678u; // offsets (1, -1, -3)
    ShellSetUp_Score(&score);
    const ShotState keep = gShots;
    bzLump *const keptLevel = gLevel.level;
    bzLump *level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Level");
    ASSERT_NE(level, nullptr);
    // The level lump's translation row is the new base point.
    bz_Lump_GetMatrix(level)->row[3] = {100.0f, 5.0f, -20.0f};
    gShots.basePoint = {7.0f, 7.0f, 7.0f}; // left from an earlier level
    gLevel.level = level;
    Forensic_ResetShotState();
    // The base point is taken from the level, replacing the 7s left from earlier.
    EXPECT_EQ(gShots.basePoint.x, 100.0f);
    EXPECT_EQ(gShots.startPoint.x, 101.0f);
    EXPECT_EQ(gShots.startPoint.y, 4.0f);
    // The start is the base plus the offsets: (100 + 1, 5 - 1, -20 - 3).
    EXPECT_EQ(gShots.startPoint.z, -23.0f);
    gLevel.level = nullptr;
    Forensic_ResetShotState();
    // With no level loaded, the base point is the origin, so the start is the offsets alone.
    EXPECT_EQ(gShots.startPoint.x, 1.0f);
    EXPECT_EQ(gShots.startPoint.y, -1.0f);
    EXPECT_EQ(gShots.startPoint.z, -3.0f);
    gLevel.level = keptLevel;
    bz_Lump_Destroy(level);
    gShots = keep;
    ShellSetUp_Score(saved);
}
} // namespace
