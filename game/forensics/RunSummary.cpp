/*
 * Fills the run's score record when a run ends and readies the analysis view. Forensic_ScoreRun
 * snapshots the seven key characters into the end-of-run shot record, then
 * Forensic_ScoreCasualties fills the score through Forensic_FillScore and hands it to the upload
 * hook in gRunSummary. Forensic_FillScore turns each of the first SCORE_SHOTS shots into a
 * ScoreShot through FillShot, which makes one wound entry per bullet path with FillEntry. The
 * record carries path numbers and copied values rather than addresses. The settings words come
 * from the gRunSummary.words hook, which can be replaced.
 */
#include "game/forensics/RunSummary.h"

#include "game/common/GameState.h"
#include "game/world/Impacts.h"
#include "game/forensics/AnalysisView.h"
#include "game/view/Camera.h"
#include "game/forensics/Casualties.h"
#include "game/common/GameContext.h"
#include "game/common/ScoreRecord.h"
#include "game/common/Settings.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/forensics/Shots.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The analysis camera's view.
constexpr float kAnalysisYaw = 90.0f;
constexpr uint8_t kAnalysisEulerFlags = 18;
constexpr float kAnalysisDistance = 5.0f;

// The record's two game-context words and its shell-state word belong to no setting or state
// the game keeps, so they go to the server as 0; the summary word carries the effects switches,
// blood and the inverted mouse, and the texture size.
RunSummaryWords WordsFromSettings()
{
    RunSummaryWords w{};
    const GameSettings &s = gGameSettings;
    w.settingsFlags = (s.reg.particlesOff ? 1u : 0u) | (s.reg.enhancedVisualsOff ? 2u : 0u) |
                      (s.reg.vehicleShadowsOff ? 4u : 0u);
    w.bit8 = s.reg.blood;
    w.bit9 = s.reg.invertMouse;
    w.textureSize = s.reg.textureSize;
    return w;
}

void UploadNow(ScoreResult *score)
{
    gGameShell.uploadScore(0, score);
}

void CopyBones(const BulletPath &path, ScoreWoundEntry *e)
{
    // The bone count is clamped to the entry's capacity, and each name is cut to
    // SHOT_BONE_NAME_SIZE - 1 characters and always terminated, even when the source has no
    // terminator.
    e->boneCount = std::clamp(path.boneCount, 0, SCORE_BONES);
    for (int32_t b = 0; b < e->boneCount; ++b)
    {
        const size_t n = strnlen(path.boneNames[b], SHOT_BONE_NAME_SIZE - 1);
        std::memcpy(e->boneNames[b], path.boneNames[b], n);
        e->boneNames[b][n] = '\0';
        e->hitInBone[b] = path.hitInBone[b];
    }
}

bool HitTargetCar(const BulletPath &path)
{
    if (!path.actor || !gShotWorld.actorLump || !gShotWorld.targetCar)
        return false;
    bzLump *car = gShotWorld.targetCar();
    return car && gShotWorld.actorLump(path.actor) == car;
}

// The entry at the current position takes the path; true when the path adds it.
bool FillEntry(const BulletPath &path, int32_t pathIndex, ScoreWoundEntry *e)
{
    // Fields are written before the flags decide whether the path counts; FillShot clears what a
    // rejected path leaves behind.
    std::memcpy(e->characterState, path.characterState, sizeof e->characterState);
    e->segmentOrigin = path.segment.origin;
    e->segmentDelta = path.segment.delta;
    e->normalInBone = path.normalInBone;
    static_assert(sizeof path.bonePose + sizeof path.bonePoseWord == sizeof e->bonePose);
    std::memcpy(e->bonePose, &path.bonePose, sizeof path.bonePose);
    e->bonePose[7] = path.bonePoseWord;
    e->description = static_cast<uint32_t>(pathIndex + 1);
    e->slot = -1;
    e->kind = 0;
    const uint32_t f = path.flags;
    const int32_t slot = Forensic_GetCasualtyIndex(path.actor);
    // The tests run in priority order, so a path that sent a reaction is a reaction entry even
    // when it also hit a character, and an exit wound outranks an already-down hit.
    if (f & PATH_REACTION_SENT)
    {
        // Flags are OR-ed in, keeping a SCORE_ENTRY_FOLDED mark that an earlier folded path set on
        // this entry.
        e->flags |= SCORE_ENTRY_REACTION | ((f & PATH_SECOND_BOX) ? SCORE_ENTRY_SECOND_BOX : 0u);
        e->slot = slot;
    }
    else if ((f & PATH_CHARACTER) && (f & PATH_EXIT))
    {
        e->slot = slot;
        e->kind = SCORE_HIT_EXIT_WOUND;
    }
    else if (f & PATH_ALREADY_DOWN)
    {
        e->slot = slot;
        e->kind = SCORE_HIT_CHARACTER_DOWN;
    }
    else if (f & PATH_CHARACTER)
    {
        e->slot = slot;
        e->kind = SCORE_HIT_CHARACTER;
    }
    else if (f & PATH_SCENERY)
        e->kind = SCORE_HIT_SCENERY;
    else if (f & PATH_VEHICLE)
        e->kind = HitTargetCar(path) ? SCORE_HIT_TARGET_CAR : SCORE_HIT_OTHER_VEHICLE;
    else
        return false;
    // Only entries tied to a casualty slot carry bone data; scenery and vehicle hits keep a bone
    // count of 0.
    if (e->slot >= 0)
        CopyBones(path, e);
    return true;
}

void FillShot(const ShotRecord &shot, ScoreShot *s)
{
    s->rifle = shot.rifleTransform;
    s->targetCar = shot.targetCarTransform;
    s->firstImpactClock = shot.firstImpactClock;
    s->fireClock = shot.fireClock;
    s->aim = shot.aimPoint;
    const float ms = shot.fireFrameTime * 1000.0f;
    // For example, a frame time of 0.0167 s gives 16.7 ms, which rounds to 17. Times of 255.5 ms
    // or more clamp to 255, and NaN or infinity also gives 255.
    s->frameMs = std::isfinite(ms) ? static_cast<uint8_t>(std::clamp(std::lround(ms), 0l, 255l))
                                   : uint8_t{255};
    const int32_t paths = std::clamp(shot.pathCount, 0, SHOT_PATHS);
    if (paths >= 1 && paths < SHOT_PATHS)
        s->firstSegment = shot.paths[0].segment;
    int32_t used = 0;
    for (int32_t p = 0; p < paths; ++p)
    {
        const BulletPath &path = shot.paths[p];
        // A folded path adds no entry; it marks the entry the next counting path will fill.
        if (path.flags & PATH_COUNTED_ELSEWHERE)
        {
            if (used < SCORE_ENTRIES)
                s->entries[used].flags |= SCORE_ENTRY_FOLDED;
            continue;
        }
        if ((path.flags & PATH_OPEN_END) &&
            !(path.flags & (PATH_REACTION_SENT | PATH_CHARACTER | PATH_ALREADY_DOWN | PATH_SCENERY |
                            PATH_VEHICLE)))
        {
            // An open end with no hit flag marks the previous entry; one before any entry is
            // dropped.
            if (used > 0)
                s->entries[used - 1].flags |= SCORE_ENTRY_OPEN_END;
            continue;
        }
        if (used < SCORE_ENTRIES && FillEntry(path, p, &s->entries[used]))
            ++used;
    }
    // What a path that added nothing left in the next entry is not part of the record.
    for (int32_t i = used; i < SCORE_ENTRIES; ++i)
        s->entries[i] = ScoreWoundEntry{};
    // SCORE_ENTRY_LAST and SCORE_ENTRY_OPEN_END exclude each other on the final entry.
    if (used > 0 && !(s->entries[used - 1].flags & SCORE_ENTRY_OPEN_END))
        s->entries[used - 1].flags |= SCORE_ENTRY_LAST;
    s->used = used;
}
} // namespace

// Tests may replace the hooks in gRunSummary; the default table restores them.
const RunSummary gRunSummaryDefault = {WordsFromSettings, UploadNow};
RunSummary gRunSummary = gRunSummaryDefault;

uint32_t Forensic_SettingsSummary(const RunSummaryWords &words)
{
    uint32_t log2 = 0;
    // Counts halvings down to 1, so 512 gives 9 and 600 gives 9; a size of 0 or less counts as 1
    // and gives 0.
    for (uint32_t size = static_cast<uint32_t>(std::max(words.textureSize, 1)); size > 1;
         size >>= 1)
        ++log2;
    // For example, flags 5 with bit8 set and a size of 512 give 0x105 + 9 * 65536 = 0x90105.
    return (words.settingsFlags | (words.bit8 ? 0x100u : 0u) | (words.bit9 ? 0x200u : 0u)) +
           65536u * log2;
}

void Forensic_FillScore(const ForensicRecord *record, int32_t shotsFired, ScoreResult *score,
                        uint32_t contextWord, const RunSummaryWords &words)
{
    // A negative status leaves the whole record untouched, including the shots.
    if (score->status < 0)
        return;
    // The run code survives the reset; every other word starts from its default.
    const uint32_t runCode = score->runCode;
    *score = ScoreResult{};
    score->runCode = runCode;
    for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
        score->casualtyState[slot] = Forensic_CasualtyState(slot);
    const int32_t shots = std::clamp(shotsFired, 0, SHOT_MAX_SHOTS);
    score->shotsFired = shots;
    score->contextWord = contextWord;
    score->contextWords[0] = words.contextWords[0];
    score->contextWords[1] = words.contextWords[1];
    score->shellWord = words.shellWord;
    score->settingsSummary = Forensic_SettingsSummary(words);
    // Without a forensic record only the casualty states, shot count and words are filled.
    if (!record)
        return;
    // Shots past SCORE_SHOTS are counted in shotsFired but get no ScoreShot.
    for (int32_t i = 0; i < std::min(shots, SCORE_SHOTS); ++i)
        FillShot(record->shots[i], &score->shots[i]);
}

void Forensic_ScoreCasualties(GameContext *, const ForensicRecord *record, ScoreResult *score,
                              uint32_t contextWord)
{
    if (!score)
        return;
    // The status is read before the fill, so a record that Forensic_FillScore skipped for a
    // negative status is not uploaded either.
    const int32_t status = score->status;
    Forensic_FillScore(record, gShots.shotCount, score, contextWord, gRunSummary.words());
    if (status >= 0 && gRunSummary.upload)
        gRunSummary.upload(score);
}

int32_t Forensic_ScoreRun(GameContext *context, int32_t pausedMs, int32_t enterView)
{
    ForensicRecord *record = Forensic_GetRecord(context);
    if (!record)
        return 0;
    Impacts_ResetPuffs();
    // The end states are taken now, and put back at this time when the view is left.
    gAnalysisView.analysisTime = *gGameShell.time;
    ShotRecord &end = record->shots[SHOT_END_OF_RUN_RECORD];
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
        if (gShotWorld.snapshotKeyCharacter)
            gShotWorld.snapshotKeyCharacter(i, &end.keyCharacterSnapshots[i]);
    // The paused milliseconds become the record's context word.
    Forensic_ScoreCasualties(context, record, context->score, static_cast<uint32_t>(pausedMs));
    // Without shots the record is still filled and uploaded, but the camera and the analysis view
    // are left alone.
    if (gShots.shotCount <= 0)
        return 0;
    // The car orbit at zoom 0 and the normal field of view, looking at the car from the side.
    Camera_SetMode(CAMERA_MODE_CAR_ORBIT);
    GameCamera &camera = gGameCamera.camera;
    camera.yaw = kAnalysisYaw;
    camera.pitch = 0.0f;
    camera.roll = 0.0f;
    camera.eulerFlags = kAnalysisEulerFlags;
    camera.sideOffset = 0.0f;
    camera.heightOffset = 0.0f;
    camera.distance = kAnalysisDistance;
    if (enterView != 0)
    {
        // The car is placed before a shot is selected and the scene is entered last.
        Forensic_PlaceCarForAnalysis();
        Forensic_SelectShot(record, gShots.shotCount, enterView, 0.0f);
        Forensic_EnterAnalysisScene();
    }
    return 1;
}
