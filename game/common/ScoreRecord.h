// The run's score record: the one binary summary of a run that the game sends to the score
// server and takes back from it with the points filled in. The record in memory and its wire
// form, 6,592 bytes little-endian field by field, are kept apart: the writer and the reader
// here are the only code that knows the wire layout, and the score server uses them too.
//
// The reader treats every word as data: counts are clamped to what the layout holds, only the
// entries a shot uses are read, and bone names always end within their 20 bytes.
#pragma once

#include "core/Error.h"
#include "maths/Types.h"

#include <cstdint>

constexpr uint32_t SCORE_RECORD_BYTES = 6592;
constexpr uint32_t SCORE_SHOT_BYTES = 2152;
constexpr uint32_t SCORE_ENTRY_BYTES = 252;
// The record as the form field "data": each byte as two letters 'a' + nibble.
constexpr uint32_t SCORE_RECORD_LETTERS = 2 * SCORE_RECORD_BYTES;
constexpr int32_t SCORE_SHOTS = 3;              // shot blocks: the first three shots
constexpr int32_t SCORE_ENTRIES = 8;            // wound entries a shot block holds
constexpr int32_t SCORE_BONES = 4;              // bones an entry names
constexpr int32_t SCORE_BONE_NAME = 20;         // bytes of a bone name, its terminator included
constexpr int32_t SCORE_SLOTS = 4;              // judged casualty slots 0-3
constexpr int32_t SCORE_MAX_SHOTS_FIRED = 9999; // the shot count the reader keeps at most

// Hit kinds of a wound entry.
enum : int32_t
{
    SCORE_HIT_CHARACTER = 0,
    SCORE_HIT_CHARACTER_DOWN = 1,
    SCORE_HIT_EXIT_WOUND = 2,
    SCORE_HIT_SCENERY = 3,
    SCORE_HIT_TARGET_CAR = 4,
    SCORE_HIT_OTHER_VEHICLE = 5,
};

// Casualty states.
enum : uint32_t
{
    SCORE_CASUALTY_UNHURT = 0,
    SCORE_CASUALTY_WOUNDED = 1,
    SCORE_CASUALTY_DEAD = 2,
    SCORE_CASUALTY_CAR_CRASH = 3,
};

// The upload status: the low 28 bits of the record's status word. The word is negative (bit 31
// set) once a finished upload has been shown, and nothing is filled in or sent again then.
enum : int32_t
{
    SCORE_UPLOAD_DONE = 0,        // the answer replaced the record
    SCORE_UPLOAD_BUSY = 1,        // posting, or waiting for the answer
    SCORE_UPLOAD_POST_FAILED = 2, // the request could not be made or sent
    SCORE_UPLOAD_TIMED_OUT = 4,   // no answer within the wait
    SCORE_UPLOAD_FAILED = 8,      // a broken or wrong answer: the record stayed as it was
};
constexpr uint32_t SCORE_UPLOAD_STATUS_MASK = 0x0FFFFFFFu;
constexpr uint32_t SCORE_UPLOAD_SHOWN = 0x80000000u;

struct ScoreWoundEntry
{
    uint32_t characterState[4];
    int32_t slot; // casualty slot of the hit actor, or -1
    int32_t kind; // SCORE_HIT_*
    int32_t boneCount;
    char boneNames[SCORE_BONES][SCORE_BONE_NAME];
    bzV3 hitInBone[SCORE_BONES]; // the hit point in each bone's frame
    bzV3 segmentOrigin;          // the path's last segment
    bzV3 segmentDelta;
    bzV3 normalInBone;
    uint32_t flags;
    // Filled in by the server.
    int32_t correctTarget;
    int32_t points;
    int32_t possible;
    int32_t accuracy;
    int32_t accuracyPossible;
    uint32_t bonePose[8];
    uint32_t description; // the path's description text: meaningful only inside the game
};

struct ScoreShot
{
    bzM34 rifle;     // the rifle's transform at fire
    bzM34 targetCar; // the target car's transform at the first hit
    float firstImpactClock;
    float fireClock; // event clock (film frames)
    int32_t used;    // wound entries used, 0-8
    // Filled in by the server.
    int32_t timingPoints;
    int32_t timingPossible;
    int32_t shotPoints;
    int32_t shotPossible;
    ScoreWoundEntry entries[SCORE_ENTRIES];
    uint8_t frameMs;    // the frame time at fire, milliseconds, at most 255
    bzRay firstSegment; // on the wire only while entry 8 is unused
    bzV3 aim;
};

struct ScoreResult
{
    uint32_t runCode; // the run code of a practice run (four characters), kept by the scoring
    int32_t status;   // the upload status (above)
    uint32_t crc;     // the CRC word as it was read; the writer leaves it to ScoreRecord_Seal
    uint32_t contextWord;
    float sendTime; // the millisecond clock x 0.001 when the record was posted
    uint32_t casualtyState[SCORE_SLOTS];
    uint32_t spare36[3];
    int32_t casualtyPoints[SCORE_SLOTS];
    uint32_t spare64[2];
    int32_t casualtyPossible[SCORE_SLOTS];
    uint32_t spare88[2];
    int32_t casualtyScore;
    int32_t casualtyScorePossible;
    int32_t shotsFired;
    int32_t penalty;
    int32_t rating;
    int32_t ratingPossible;
    ScoreShot shots[SCORE_SHOTS];
    uint32_t contextWords[2];
    uint32_t shellWord;
    uint32_t settingsSummary;
};

// Writes the record's wire form: only the entries a shot uses (the rest zero), the first
// segment while the eighth entry is unused, the frame byte last; the CRC word as the record
// holds it.
void ScoreRecord_Write(const ScoreResult *record, uint8_t out[SCORE_RECORD_BYTES]);
// Reads a wire form of exactly SCORE_RECORD_BYTES into a zeroed record, clamping the counts.
// BZ_ERROR_NONE, or BZ_ERROR_BAD_DATA_FORMAT for another length (the record is then zeroed).
bzErrorCode ScoreRecord_Read(const uint8_t *bytes, uint32_t length, ScoreResult *out);
// The CRC-32 of a wire form with its CRC word (byte 8) taken as 0.
uint32_t ScoreRecord_Crc(const uint8_t bytes[SCORE_RECORD_BYTES]);
// Writes that CRC into the wire form's CRC word.
void ScoreRecord_Seal(uint8_t bytes[SCORE_RECORD_BYTES]);
// 1 when the wire form's CRC word matches its CRC.
int32_t ScoreRecord_CrcMatches(const uint8_t bytes[SCORE_RECORD_BYTES]);
