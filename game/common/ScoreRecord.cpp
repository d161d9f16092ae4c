// The score record's wire layout, field by field. Every offset below is the layout's own; the
// shot block's frame byte (1995) lies inside the eighth entry's last bone name and its first
// segment (2096) inside the same entry's points words, so the writer puts them after the
// entries and the reader takes them from where they lie.
#include "game/common/ScoreRecord.h"

#include "core/Bytes.h"
#include "core/Crc32.h"

#include <algorithm>
#include <cstring>

namespace
{
// The CRC word follows the run code and status, and ScoreRecord_Crc counts it as four zero bytes
// so that sealing leaves the sum unchanged.
constexpr uint32_t kCrcOffset = 8;
// The header fills 120 bytes: five words (20), the casualty, spare, points, spare, possible and
// spare runs (76), then six score words (24).
constexpr uint32_t kShotsOffset = 120;
constexpr uint32_t kTailOffset = kShotsOffset + SCORE_SHOTS * SCORE_SHOT_BYTES; // 6576
// Within a shot block, two 48-byte transforms (96), two clocks (8) and five count words (20) put
// the entries at 124. Eight 252-byte entries then end at 2140, where the 12-byte aim closes the
// 2,152-byte block.
constexpr uint32_t kEntriesOffset = 124;
// The last byte of the eighth entry's fourth bone name, where the writer would otherwise put that
// name's terminator.
constexpr uint32_t kFrameByteOffset = 1995;
// Byte 208 of the eighth entry, which starts at 124 + 7 x 252 = 1888.
constexpr uint32_t kFirstSegmentOffset = 2096;
constexpr uint32_t kAimOffset = 2140;
// Two three-float vectors (24) and the flag word (4).
constexpr uint32_t kRayBytes = 28;
constexpr uint32_t kM34Bytes = 48;

// These checks stop the build when a field size changes and the fixed offsets no longer meet the
// field-by-field layout.
static_assert(kTailOffset == 6576);
static_assert(kEntriesOffset + SCORE_ENTRIES * SCORE_ENTRY_BYTES == kAimOffset);
static_assert(kFirstSegmentOffset + kRayBytes <= kAimOffset);
static_assert(kFrameByteOffset == kEntriesOffset + 7 * SCORE_ENTRY_BYTES + 28 + 3 * 20 + 19);

// The entry the first segment shares its bytes with.
constexpr int32_t kSegmentEntry = SCORE_ENTRIES - 1;

// A moving cursor over the wire form, for runs of words.
struct Cursor
{
    // A writer sets only out and a reader only in; at is a byte offset from that base, so a shot's
    // cursor counts from its own block's start.
    uint8_t *out;
    const uint8_t *in;
    uint32_t at;

    void U32(uint32_t v) { bz_PutU32LE(out + Step(4), v); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v) { bz_PutF32LE(out + Step(4), v); }
    void V3(const bzV3 &v)
    {
        for (float f : v.v)
            F32(f);
    }
    void M34(const bzM34 &m)
    {
        for (const bzV3 &row : m.row)
            V3(row);
    }
    void Bytes(const void *data, uint32_t n) { std::memcpy(out + Step(n), data, n); }

    uint32_t GetU32() { return bz_GetU32LE(in + Step(4)); }
    int32_t GetI32() { return static_cast<int32_t>(GetU32()); }
    float GetF32() { return bz_GetF32LE(in + Step(4)); }
    void GetV3(bzV3 *v)
    {
        for (float &f : v->v)
            f = GetF32();
    }
    void GetM34(bzM34 *m)
    {
        for (bzV3 &row : m->row)
            GetV3(&row);
    }
    void GetBytes(void *data, uint32_t n) { std::memcpy(data, in + Step(n), n); }

    // Returns the field's offset and moves past its n bytes, so each put or get lands right after
    // the previous one; callers jump by setting at directly.
    uint32_t Step(uint32_t n)
    {
        const uint32_t here = at;
        at += n;
        return here;
    }
};

void WriteRay(Cursor *c, const bzRay &ray)
{
    c->V3(ray.origin);
    c->V3(ray.delta);
    c->I32(ray.flag);
}

void ReadRay(Cursor *c, bzRay *ray)
{
    c->GetV3(&ray->origin);
    c->GetV3(&ray->delta);
    ray->flag = c->GetI32();
}

int32_t Clamp(int32_t v, int32_t low, int32_t high)
{
    return std::min(std::max(v, low), high);
}

// Writes the 252 bytes in field order; each bone name's first 19 stored bytes are copied as they
// are, including any bytes after its terminator.
void WriteEntry(Cursor *c, const ScoreWoundEntry &e)
{
    for (uint32_t w : e.characterState)
        c->U32(w);
    c->I32(e.slot);
    c->I32(e.kind);
    c->I32(e.boneCount);
    for (const auto &name : e.boneNames)
    {
        // Always terminated on the wire: the last byte is the terminator (or, in the eighth
        // entry's last name, the frame byte written after it).
        c->Bytes(name, SCORE_BONE_NAME - 1);
        c->Bytes("", 1);
    }
    for (const bzV3 &p : e.hitInBone)
        c->V3(p);
    c->V3(e.segmentOrigin);
    c->V3(e.segmentDelta);
    c->V3(e.normalInBone);
    c->U32(e.flags);
    c->I32(e.correctTarget);
    c->I32(e.points);
    c->I32(e.possible);
    c->I32(e.accuracy);
    c->I32(e.accuracyPossible);
    for (uint32_t w : e.bonePose)
        c->U32(w);
    c->U32(e.description);
}

void ReadEntry(Cursor *c, ScoreWoundEntry *e)
{
    for (uint32_t &w : e->characterState)
        w = c->GetU32();
    e->slot = c->GetI32();
    e->kind = c->GetI32();
    // A stored count outside 0 to 4 is pulled in: 9 reads as 4 and -1 as 0.
    e->boneCount = Clamp(c->GetI32(), 0, SCORE_BONES);
    for (auto &name : e->boneNames)
    {
        c->GetBytes(name, SCORE_BONE_NAME - 1);
        // The twentieth byte is never taken from the wire: in the eighth entry it holds the frame
        // byte, which must not end up in the name, and Step(1) skips it.
        name[SCORE_BONE_NAME - 1] = 0;
        c->Step(1);
    }
    for (bzV3 &p : e->hitInBone)
        c->GetV3(&p);
    c->GetV3(&e->segmentOrigin);
    c->GetV3(&e->segmentDelta);
    c->GetV3(&e->normalInBone);
    e->flags = c->GetU32();
    e->correctTarget = c->GetI32();
    e->points = c->GetI32();
    e->possible = c->GetI32();
    e->accuracy = c->GetI32();
    e->accuracyPossible = c->GetI32();
    for (uint32_t &w : e->bonePose)
        w = c->GetU32();
    e->description = c->GetU32();
}

void WriteShot(uint8_t *block, const ScoreShot &s)
{
    Cursor c{block, nullptr, 0};
    c.M34(s.rifle);
    c.M34(s.targetCar);
    c.F32(s.firstImpactClock);
    c.F32(s.fireClock);
    // A count of 12 writes the word 8 and eight entries; a negative count writes 0 and no entries.
    const int32_t used = Clamp(s.used, 0, SCORE_ENTRIES);
    c.I32(used);
    c.I32(s.timingPoints);
    c.I32(s.timingPossible);
    c.I32(s.shotPoints);
    c.I32(s.shotPossible);
    for (int32_t i = 0; i < used; ++i)
        WriteEntry(&c, s.entries[i]);
    // With a count of 7 or less the eighth entry stays zero, so its bytes from 2096 can carry the
    // first segment; at 8 the segment is left out.
    if (used <= kSegmentEntry)
    {
        c.at = kFirstSegmentOffset;
        WriteRay(&c, s.firstSegment);
    }
    // Written after the entries so that the terminator at byte 1995 cannot overwrite it.
    block[kFrameByteOffset] = s.frameMs;
    // The aim has a fixed place whatever the entry count.
    c.at = kAimOffset;
    c.V3(s.aim);
}

void ReadShot(const uint8_t *block, ScoreShot *s)
{
    Cursor c{nullptr, block, 0};
    c.GetM34(&s->rifle);
    c.GetM34(&s->targetCar);
    s->firstImpactClock = c.GetF32();
    s->fireClock = c.GetF32();
    // Whatever the word says, no more entries are read than the block holds.
    s->used = Clamp(c.GetI32(), 0, SCORE_ENTRIES);
    s->timingPoints = c.GetI32();
    s->timingPossible = c.GetI32();
    s->shotPoints = c.GetI32();
    s->shotPossible = c.GetI32();
    for (int32_t i = 0; i < s->used; ++i)
        ReadEntry(&c, &s->entries[i]);
    // With all eight entries in use, firstSegment is not read and keeps the zero that
    // ScoreRecord_Read put there.
    if (s->used <= kSegmentEntry)
    {
        c.at = kFirstSegmentOffset;
        ReadRay(&c, &s->firstSegment);
    }
    // Read even when it lies inside a used eighth entry; ReadEntry has already kept it out of the
    // name.
    s->frameMs = block[kFrameByteOffset];
    c.at = kAimOffset;
    c.GetV3(&s->aim);
}
} // namespace

void ScoreRecord_Write(const ScoreResult *r, uint8_t out[SCORE_RECORD_BYTES])
{
    // Zeroing first leaves unused entries and every byte not written below as zero on the wire.
    std::memset(out, 0, SCORE_RECORD_BYTES);
    Cursor c{out, nullptr, 0};
    c.U32(r->runCode);
    c.I32(r->status);
    // The record's value as it stands; ScoreRecord_Seal must run on these bytes afterwards to make
    // the word match.
    c.U32(r->crc);
    c.U32(r->contextWord);
    c.F32(r->sendTime);
    for (uint32_t w : r->casualtyState)
        c.U32(w);
    for (uint32_t w : r->spare36)
        c.U32(w);
    for (int32_t w : r->casualtyPoints)
        c.I32(w);
    for (uint32_t w : r->spare64)
        c.U32(w);
    for (int32_t w : r->casualtyPossible)
        c.I32(w);
    for (uint32_t w : r->spare88)
        c.U32(w);
    c.I32(r->casualtyScore);
    c.I32(r->casualtyScorePossible);
    c.I32(r->shotsFired);
    c.I32(r->penalty);
    c.I32(r->rating);
    c.I32(r->ratingPossible);
    // Each shot gets its own cursor at 120 + i x 2152 (the third at 4424), and c does not move
    // with them, hence the jump to the tail.
    for (int32_t i = 0; i < SCORE_SHOTS; ++i)
        WriteShot(out + kShotsOffset + i * SCORE_SHOT_BYTES, r->shots[i]);
    // The tail is two context words, the shell word and the settings summary: 16 bytes up to the
    // end at 6592.
    c.at = kTailOffset;
    for (uint32_t w : r->contextWords)
        c.U32(w);
    c.U32(r->shellWord);
    c.U32(r->settingsSummary);
}

bzErrorCode ScoreRecord_Read(const uint8_t *bytes, uint32_t length, ScoreResult *out)
{
    // Zeroed before the length check, so a failed read leaves an all-zero record, and entries past
    // a shot's count stay zero.
    std::memset(out, 0, sizeof *out);
    // Only the exact length is accepted, and null counts as bad data too; the error is also left
    // in bzgLastError.
    if (!bytes || length != SCORE_RECORD_BYTES)
    {
        bzgLastError = BZ_ERROR_BAD_DATA_FORMAT;
        return BZ_ERROR_BAD_DATA_FORMAT;
    }
    Cursor c{nullptr, bytes, 0};
    out->runCode = c.GetU32();
    out->status = c.GetI32();
    out->crc = c.GetU32();
    out->contextWord = c.GetU32();
    out->sendTime = c.GetF32();
    for (uint32_t &w : out->casualtyState)
        w = c.GetU32();
    for (uint32_t &w : out->spare36)
        w = c.GetU32();
    for (int32_t &w : out->casualtyPoints)
        w = c.GetI32();
    for (uint32_t &w : out->spare64)
        w = c.GetU32();
    for (int32_t &w : out->casualtyPossible)
        w = c.GetI32();
    for (uint32_t &w : out->spare88)
        w = c.GetU32();
    out->casualtyScore = c.GetI32();
    out->casualtyScorePossible = c.GetI32();
    // A count above 9999 reads as 9999, and a negative one as 0.
    out->shotsFired = Clamp(c.GetI32(), 0, SCORE_MAX_SHOTS_FIRED);
    out->penalty = c.GetI32();
    out->rating = c.GetI32();
    out->ratingPossible = c.GetI32();
    for (int32_t i = 0; i < SCORE_SHOTS; ++i)
        ReadShot(bytes + kShotsOffset + i * SCORE_SHOT_BYTES, &out->shots[i]);
    c.at = kTailOffset;
    for (uint32_t &w : out->contextWords)
        w = c.GetU32();
    out->shellWord = c.GetU32();
    out->settingsSummary = c.GetU32();
    return BZ_ERROR_NONE;
}

// Each call continues the running value: bytes 0-7, then four zero bytes in place of the stored
// word, then bytes 12 to 6591.
uint32_t ScoreRecord_Crc(const uint8_t bytes[SCORE_RECORD_BYTES])
{
    static const uint8_t kZero[4] = {};
    uint32_t crc = bz_Crc32(0, kCrcOffset, bytes);
    crc = bz_Crc32(crc, 4, kZero);
    return bz_Crc32(crc, SCORE_RECORD_BYTES - kCrcOffset - 4, bytes + kCrcOffset + 4);
}

// Runs after ScoreRecord_Write, whose CRC word is just whatever the record held.
void ScoreRecord_Seal(uint8_t bytes[SCORE_RECORD_BYTES])
{
    bz_PutU32LE(bytes + kCrcOffset, ScoreRecord_Crc(bytes));
}

// 1 for a form sealed by ScoreRecord_Seal and unchanged since, because the stored word is left out
// of its own sum.
int32_t ScoreRecord_CrcMatches(const uint8_t bytes[SCORE_RECORD_BYTES])
{
    return bz_GetU32LE(bytes + kCrcOffset) == ScoreRecord_Crc(bytes) ? 1 : 0;
}
