// The score record's wire form: the layout field by field, the fields that share bytes in the
// eighth entry, hostile lengths and counts, the CRC word, and round trips on random records.
#include "core/Crc32.h"
#include "game/common/ScoreRecord.h"

#include "support/ScoreRecordSamples.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Fails the test if the read reports an error; the result is then filled by the reader.
ScoreResult ReadBack(const std::string &bytes)
{
    ScoreResult r;
    EXPECT_EQ(ScoreRecord_Read(reinterpret_cast<const uint8_t *>(bytes.data()),
                               static_cast<uint32_t>(bytes.size()), &r),
              BZ_ERROR_NONE);
    return r;
}
} // namespace

TEST(ScoreRecordTest, EveryFieldLiesAtItsOffsetLittleEndian)
{
    ScoreResult r = {};
    r.runCode = 0x11223344;
    // A negative status goes out in two's complement: -2 is 0xFFFFFFFE.
    r.status = -2;
    r.crc = 0xCAFEF00D;
    r.contextWord = 7;
    r.sendTime = 12.5f;
    r.casualtyState[0] = 2;
    r.casualtyState[3] = 3;
    r.casualtyPoints[1] = 500;
    r.casualtyPossible[3] = 250;
    r.casualtyScore = 1500;
    r.casualtyScorePossible = 2500;
    r.shotsFired = 5;
    r.penalty = 500;
    r.rating = 4321;
    r.ratingPossible = 9999;
    ScoreShot &s = r.shots[1];
    s.rifle.row[0].x = 1.5f;
    s.rifle.row[3].z = -3.0f;
    s.targetCar.row[0].x = 2.5f;
    s.firstImpactClock = 227.0f;
    s.fireClock = 226.0f;
    s.used = 2;
    s.timingPoints = 11;
    s.timingPossible = 12;
    s.shotPoints = 13;
    s.shotPossible = 14;
    ScoreWoundEntry &e = s.entries[1];
    e.characterState[0] = 0xA0;
    e.slot = 3;
    e.kind = SCORE_HIT_EXIT_WOUND;
    e.boneCount = 2;
    std::strcpy(e.boneNames[0], "Neck");
    std::strcpy(e.boneNames[3], "Spine2");
    e.hitInBone[1].y = 0.25f;
    e.segmentOrigin.x = 4.0f;
    e.segmentDelta.z = 5.0f;
    e.normalInBone.y = 1.0f;
    e.flags = 6;
    e.correctTarget = 1;
    e.points = 100;
    e.possible = 200;
    e.accuracy = 30;
    e.accuracyPossible = 40;
    e.bonePose[7] = 0xBEEF;
    e.description = 77;
    s.frameMs = 33;
    s.firstSegment.origin.y = 6.0f;
    s.firstSegment.flag = 9;
    s.aim.z = 8.0f;
    r.contextWords[0] = 0xC0;
    r.contextWords[1] = 0xC1;
    r.shellWord = 0xD0;
    r.settingsSummary = 0x30100;

    const std::string w = ScoreWire(r);
    // Trace: a 120-byte header, three 2152-byte shot blocks ending at 6576, then four trailing
    // words, is 6592.
    ASSERT_EQ(w.size(), 6592u);
    EXPECT_EQ(WireU32(w, 0), 0x11223344u);
    EXPECT_EQ(WireU32(w, 4), 0xFFFFFFFEu);
    EXPECT_EQ(WireU32(w, 8), 0xCAFEF00Du);
    EXPECT_EQ(WireU32(w, 12), 7u);
    EXPECT_EQ(WireF32(w, 16), 12.5f);
    EXPECT_EQ(WireU32(w, 20), 2u);
    // The casualty arrays are words: state index 3 lies at 20 + 3 × 4 = 32.
    EXPECT_EQ(WireU32(w, 32), 3u);
    EXPECT_EQ(WireU32(w, 52), 500u);
    EXPECT_EQ(WireU32(w, 84), 250u);
    EXPECT_EQ(WireU32(w, 96), 1500u);
    EXPECT_EQ(WireU32(w, 100), 2500u);
    EXPECT_EQ(WireU32(w, 104), 5u);
    EXPECT_EQ(WireU32(w, 108), 500u);
    EXPECT_EQ(WireU32(w, 112), 4321u);
    EXPECT_EQ(WireU32(w, 116), 9999u);
    // The second shot block starts at 120 + 2,152.
    const uint32_t b = 2272;
    EXPECT_EQ(WireF32(w, b + 0), 1.5f);
    // The rifle is four rows of three floats: row 3's z is at 3 × 12 + 8 = 44, and the 48-byte
    // matrix ends where targetCar begins.
    EXPECT_EQ(WireF32(w, b + 44), -3.0f);
    EXPECT_EQ(WireF32(w, b + 48), 2.5f);
    EXPECT_EQ(WireF32(w, b + 96), 227.0f);
    EXPECT_EQ(WireF32(w, b + 100), 226.0f);
    EXPECT_EQ(WireU32(w, b + 104), 2u);
    EXPECT_EQ(WireU32(w, b + 108), 11u);
    EXPECT_EQ(WireU32(w, b + 112), 12u);
    EXPECT_EQ(WireU32(w, b + 116), 13u);
    EXPECT_EQ(WireU32(w, b + 120), 14u);
    // Its second entry at 124 + 252.
    const uint32_t en = b + 376;
    EXPECT_EQ(WireU32(w, en + 0), 0xA0u);
    EXPECT_EQ(WireU32(w, en + 16), 3u);
    EXPECT_EQ(WireU32(w, en + 20), 2u);
    EXPECT_EQ(WireU32(w, en + 24), 2u);
    // Bone names are 20-byte slots from entry offset 28, so name 3 is at 28 + 60 = 88 and the
    // names end at 108.
    EXPECT_EQ(w.substr(en + 28, 5), std::string("Neck\0", 5));
    EXPECT_EQ(w.substr(en + 88, 7), std::string("Spine2\0", 7));
    // hitInBone vectors are 12 bytes: element 1's y is at 108 + 12 + 4.
    EXPECT_EQ(WireF32(w, en + 108 + 16), 0.25f);
    EXPECT_EQ(WireF32(w, en + 156), 4.0f);
    EXPECT_EQ(WireF32(w, en + 176), 5.0f);
    EXPECT_EQ(WireF32(w, en + 184), 1.0f);
    EXPECT_EQ(WireU32(w, en + 192), 6u);
    EXPECT_EQ(WireU32(w, en + 196), 1u);
    EXPECT_EQ(WireU32(w, en + 200), 100u);
    EXPECT_EQ(WireU32(w, en + 204), 200u);
    EXPECT_EQ(WireU32(w, en + 208), 30u);
    EXPECT_EQ(WireU32(w, en + 212), 40u);
    EXPECT_EQ(WireU32(w, en + 244), 0xBEEFu);
    EXPECT_EQ(WireU32(w, en + 248), 77u);
    // Trace: 124 + 7 × 252 + 88 + 19 = 1995, the last byte of the eighth entry's fourth name.
    EXPECT_EQ(static_cast<uint8_t>(w[b + 1995]), 33);
    // Trace: 2096 = 124 + 7 × 252 + 208, the eighth entry's accuracy word.
    EXPECT_EQ(WireF32(w, b + 2096 + 4), 6.0f);
    EXPECT_EQ(WireU32(w, b + 2096 + 24), 9u);
    EXPECT_EQ(WireF32(w, b + 2148), 8.0f);
    EXPECT_EQ(WireU32(w, 6576), 0xC0u);
    EXPECT_EQ(WireU32(w, 6580), 0xC1u);
    EXPECT_EQ(WireU32(w, 6584), 0xD0u);
    EXPECT_EQ(WireU32(w, 6588), 0x30100u);
    // The unused first and third blocks and the unused entries stay zero.
    EXPECT_EQ(w.substr(120, 2152), std::string(2152, '\0'));
    // The zero run starts after two entries (124 + 504 = 628) and stops at the frame byte.
    EXPECT_EQ(w.substr(b + 124 + 2 * 252, 1995 - 124 - 2 * 252),
              std::string(1995 - 124 - 2 * 252, '\0'));

    const ScoreResult back = ReadBack(w);
    // The whole struct is compared byte for byte after a round trip.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0);
}

TEST(ScoreRecordTest, TheEighthEntrySharesItsBytesWithTheFrameByteAndTheFirstSegment)
{
    ScoreResult r = {};
    ScoreShot &s = r.shots[0];
    s.used = 8;
    // The 19 letters and their terminator fill the 20-byte slot; the terminator's byte is the one
    // frameMs takes on the wire.
    std::strcpy(s.entries[7].boneNames[3], "ABCDEFGHIJKLMNOPQRS"); // 19 letters: byte 19 ends it
    s.entries[7].accuracy = 0x5A5A;
    s.frameMs = 200;
    s.firstSegment.origin.x = 1.0f; // not on the wire: the eighth entry is used
    std::string w = ScoreWire(r);
    // The frame byte is byte 19 of the eighth entry's last name; the entry's own words hold
    // where the first segment would lie.
    EXPECT_EQ(static_cast<uint8_t>(w[120 + 1995]), 200);
    // On the wire the name has no terminator, since byte 19 holds 200; the reader must end it
    // itself.
    EXPECT_EQ(w.substr(120 + 124 + 7 * 252 + 88, 19), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(WireU32(w, 120 + 2096), 0x5A5Au);
    ScoreResult back = ReadBack(w);
    EXPECT_STREQ(back.shots[0].entries[7].boneNames[3], "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(back.shots[0].frameMs, 200);
    // With eight entries in use the first segment is not carried, so it reads back as zero.
    EXPECT_EQ(back.shots[0].firstSegment.origin.x, 0.0f);

    // Seven entries: the first segment is written into the unused eighth.
    s.used = 7;
    w = ScoreWire(r);
    // With seven entries the first segment occupies the eighth entry's bytes, and that entry's
    // accuracy reads back as zero.
    EXPECT_EQ(WireF32(w, 120 + 2096), 1.0f);
    back = ReadBack(w);
    EXPECT_EQ(back.shots[0].firstSegment.origin.x, 1.0f);
    EXPECT_EQ(back.shots[0].entries[7].accuracy, 0);
}

TEST(ScoreRecordTest, WrongLengthsAreRefusedAndLyingCountsClamped)
{
    const std::string good(SCORE_RECORD_BYTES, '\0');
    // Short, one-off and double lengths are all refused.
    for (uint32_t length : {0u, 1u, 6591u, 6593u, 13184u})
    {
        std::string bytes(length, '\x7F');
        ScoreResult r;
        r.runCode = 99;
        EXPECT_EQ(ScoreRecord_Read(reinterpret_cast<const uint8_t *>(bytes.data()), length, &r),
                  BZ_ERROR_BAD_DATA_FORMAT)
            << length;
        // The output is cleared even when reading fails.
        EXPECT_EQ(r.runCode, 0u);
    }
    ScoreResult r;
    EXPECT_EQ(ScoreRecord_Read(nullptr, SCORE_RECORD_BYTES, &r), BZ_ERROR_BAD_DATA_FORMAT);

    struct Case
    {
        uint32_t offset;
        uint32_t value;
        // A pointer to member lets one loop check different fields.
        int32_t ScoreResult::*field;
        int32_t expected;
    };
    const Case shots[] = {
        {104, 0xFFFFFFFFu, &ScoreResult::shotsFired, 0},
        {104, 0x7FFFFFFFu, &ScoreResult::shotsFired, SCORE_MAX_SHOTS_FIRED},
        {104, 5u, &ScoreResult::shotsFired, 5},
    };
    for (const Case &c : shots)
    {
        std::string bytes = good;
        bz_PutU32LE(reinterpret_cast<uint8_t *>(bytes.data()) + c.offset, c.value);
        EXPECT_EQ(ReadBack(bytes).*c.field, c.expected) << c.value;
    }
    // Entries used: -5 reads none, 1,000 reads eight; bone counts above 4 read 4.
    const struct
    {
        uint32_t used;
        int32_t expected;
    } used[] = {{0xFFFFFFFBu, 0}, {1000u, 8}, {3u, 3}};
    for (const auto &c : used)
    {
        std::string bytes = good;
        uint8_t *p = reinterpret_cast<uint8_t *>(bytes.data());
        // The used count sits at block offset 104, as in the layout test.
        bz_PutU32LE(p + 120 + 104, c.used);
        bz_PutU32LE(p + 120 + 124 + 24, 99);      // the first entry's bone count
        // The 80 bytes are four 20-byte names with no terminator; the reader cuts each to 19
        // characters.
        std::memset(p + 120 + 124 + 28, 'X', 80); // its four names without an end
        const ScoreResult back = ReadBack(bytes);
        EXPECT_EQ(back.shots[0].used, c.expected) << c.used;
        if (c.expected > 0)
        {
            EXPECT_EQ(back.shots[0].entries[0].boneCount, SCORE_BONES);
            EXPECT_EQ(std::strlen(back.shots[0].entries[0].boneNames[3]), 19u);
        }
        else
            EXPECT_EQ(back.shots[0].entries[0].boneCount, 0);
    }
}

TEST(ScoreRecordTest, TheCrcWordCoversTheRecordWithItselfTakenAsZero)
{
    // The standard CRC-32 check value confirms which CRC variant bz_Crc32 computes with seed 0.
    EXPECT_EQ(bz_Crc32(0, 9, "123456789"), 0xCBF43926u);
    ScoreRecordSamples samples(5);
    ScoreResult r;
    samples.Random(&r);
    std::string w = ScoreWire(r);
    uint8_t *p = reinterpret_cast<uint8_t *>(w.data());
    std::string zeroed = w;
    // The CRC word at offset 8 is zeroed before summing, so sealing does not depend on its own old
    // value.
    bz_PutU32LE(reinterpret_cast<uint8_t *>(zeroed.data()) + 8, 0);
    const uint32_t expected = bz_Crc32(0, SCORE_RECORD_BYTES, zeroed.data());
    EXPECT_EQ(ScoreRecord_Crc(p), expected);
    ScoreRecord_Seal(p);
    EXPECT_EQ(WireU32(w, 8), expected);
    EXPECT_EQ(ScoreRecord_CrcMatches(p), 1);
    // Bits are flipped in the first byte, inside the CRC word, mid-record and in the last byte;
    // each flip must break the match.
    for (uint32_t at : {0u, 8u, 11u, 3000u, 6591u})
    {
        std::string bad = w;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        EXPECT_EQ(ScoreRecord_CrcMatches(reinterpret_cast<const uint8_t *>(bad.data())), 0) << at;
    }
}

// Bounded by count and time: random records come back whole, and random bytes read to a form
// that writes and reads back to itself with every count in range.
TEST(ScoreRecordTest, RandomRecordsAndRandomBytesRoundTrip)
{
    ScoreRecordSamples samples(1234);
    FuzzRounds rounds(5000, 60, 400);
    for (int32_t runs = 0; rounds.Next(); ++runs)
    {
        ScoreResult r;
        samples.Random(&r);
        const std::string w = ScoreWire(r);
        const ScoreResult back = ReadBack(w);
        ASSERT_EQ(std::memcmp(&back, &r, sizeof r), 0) << "run " << runs;

        // Arbitrary bytes of the correct length must still read without error.
        std::string noise(SCORE_RECORD_BYTES, '\0');
        for (char &c : noise)
            c = static_cast<char>(samples.Word());
        const ScoreResult once = ReadBack(noise);
        ASSERT_GE(once.shotsFired, 0);
        ASSERT_LE(once.shotsFired, SCORE_MAX_SHOTS_FIRED);
        for (const ScoreShot &s : once.shots)
        {
            ASSERT_GE(s.used, 0);
            ASSERT_LE(s.used, SCORE_ENTRIES);
            for (const ScoreWoundEntry &e : s.entries)
            {
                ASSERT_GE(e.boneCount, 0);
                ASSERT_LE(e.boneCount, SCORE_BONES);
                for (const auto &name : e.boneNames)
                    ASSERT_EQ(name[SCORE_BONE_NAME - 1], 0);
            }
        }
        // A second write and read must reproduce both the record and its bytes.
        const std::string rewritten = ScoreWire(once);
        const ScoreResult twice = ReadBack(rewritten);
        ASSERT_EQ(std::memcmp(&twice, &once, sizeof once), 0) << "run " << runs;
        ASSERT_EQ(ScoreWire(twice), rewritten);
    }
}
