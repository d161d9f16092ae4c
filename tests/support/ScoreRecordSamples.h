// Score records for tests: random records in the form the reader gives back (every count in
// range, unused entries zero, bone names terminated), and the record's bytes at a layout offset.
#pragma once

#include "core/Bytes.h"
#include "game/common/ScoreRecord.h"

#include <cstring>
#include <random>
#include <string>

class ScoreRecordSamples
{
public:
    // With one standard library, the same start gives the same series of records, so a failing
    // case can be run again.
    explicit ScoreRecordSamples(unsigned start) : rng_(start) {}

    uint32_t Word() { return static_cast<uint32_t>(rng_()); }
    // Both ends are included: Int(0, 5) can give 0 or 5.
    int32_t Int(int32_t lo, int32_t hi)
    {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    // Values lie in [-100, 100), so each float is finite.
    float Float() { return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng_); }
    bzV3 V3() { return bzV3{{{Float(), Float(), Float()}}}; }

    // A record in the reader's form: memset first, so that padding compares equal too.
    void Random(ScoreResult *r)
    {
        std::memset(r, 0, sizeof *r);
        r->runCode = Word();
        r->status = static_cast<int32_t>(Word());
        r->crc = Word();
        r->contextWord = Word();
        r->sendTime = Float();
        for (int32_t i = 0; i < SCORE_SLOTS; ++i)
        {
            r->casualtyState[i] = Word();
            r->casualtyPoints[i] = static_cast<int32_t>(Word());
            r->casualtyPossible[i] = static_cast<int32_t>(Word());
        }
        for (uint32_t &w : r->spare36)
            w = Word();
        // Only these two spare words get random values; the other words of spare64 and spare88
        // keep the memset's zero.
        r->spare64[0] = Word();
        r->spare88[1] = Word();
        r->casualtyScore = static_cast<int32_t>(Word());
        r->casualtyScorePossible = static_cast<int32_t>(Word());
        // The count stays within the reader's range, yet every element of shots is filled below,
        // not only the first shotsFired.
        r->shotsFired = Int(0, SCORE_MAX_SHOTS_FIRED);
        r->penalty = static_cast<int32_t>(Word());
        r->rating = static_cast<int32_t>(Word());
        r->ratingPossible = static_cast<int32_t>(Word());
        for (ScoreShot &s : r->shots)
            RandomShot(&s);
        r->contextWords[0] = Word();
        r->contextWords[1] = Word();
        r->shellWord = Word();
        r->settingsSummary = Word();
    }

    void RandomShot(ScoreShot *s)
    {
        for (bzV3 &row : s->rifle.row)
            row = V3();
        for (bzV3 &row : s->targetCar.row)
            row = V3();
        s->firstImpactClock = Float();
        s->fireClock = Float();
        // Entries past used are not written here and keep the zero that Random's memset left.
        s->used = Int(0, SCORE_ENTRIES);
        s->timingPoints = static_cast<int32_t>(Word());
        s->timingPossible = static_cast<int32_t>(Word());
        s->shotPoints = static_cast<int32_t>(Word());
        s->shotPossible = static_cast<int32_t>(Word());
        for (int32_t i = 0; i < s->used; ++i)
            RandomEntry(&s->entries[i]);
        // Only the low byte of the word is kept.
        s->frameMs = static_cast<uint8_t>(Word());
        // With all SCORE_ENTRIES entries used, firstSegment keeps the memset's zero.
        if (s->used < SCORE_ENTRIES)
            s->firstSegment = {V3(), V3(), static_cast<int32_t>(Word())};
        s->aim = V3();
    }

    void RandomEntry(ScoreWoundEntry *e)
    {
        for (uint32_t &w : e->characterState)
            w = Word();
        // The slot ranges over -1 to 5 and the kind over 0 to 5.
        e->slot = Int(-1, 5);
        e->kind = Int(0, 5);
        e->boneCount = Int(0, SCORE_BONES);
        for (auto &name : e->boneNames)
        {
            // Names may hold anything but must end within their bytes; bytes after the end are
            // data too.
            for (int32_t k = 0; k < SCORE_BONE_NAME - 1; ++k)
                name[k] = static_cast<char>(Word());
            // The terminator lands between 0 and SCORE_BONE_NAME - 2, and the last byte is never
            // written, so it stays zero from the memset. With a size of 16, bytes 0 to 14 are
            // filled, one of them is cleared, and byte 15 stays zero.
            name[Int(0, SCORE_BONE_NAME - 2)] = 0;
        }
        for (bzV3 &p : e->hitInBone)
            p = V3();
        e->segmentOrigin = V3();
        e->segmentDelta = V3();
        e->normalInBone = V3();
        e->flags = Word();
        e->correctTarget = static_cast<int32_t>(Word());
        e->points = static_cast<int32_t>(Word());
        e->possible = static_cast<int32_t>(Word());
        e->accuracy = static_cast<int32_t>(Word());
        e->accuracyPossible = static_cast<int32_t>(Word());
        for (uint32_t &w : e->bonePose)
            w = Word();
        e->description = Word();
    }

    // A test can draw further values from the same stream as the records.
    std::mt19937 &Engine() { return rng_; }

private:
    std::mt19937 rng_;
};

// The wire form of a record as a string.
inline std::string ScoreWire(const ScoreResult &r)
{
    // The string has exactly the record's wire size, and ScoreRecord_Write fills it in place.
    std::string bytes(SCORE_RECORD_BYTES, '\0');
    ScoreRecord_Write(&r, reinterpret_cast<uint8_t *>(bytes.data()));
    return bytes;
}

inline uint32_t WireU32(const std::string &bytes, uint32_t offset)
{
    // Reads four bytes little-endian at the offset; nothing checks that offset + 4 is within the
    // string.
    return bz_GetU32LE(reinterpret_cast<const uint8_t *>(bytes.data()) + offset);
}

inline float WireF32(const std::string &bytes, uint32_t offset)
{
    return bz_GetF32LE(reinterpret_cast<const uint8_t *>(bytes.data()) + offset);
}
