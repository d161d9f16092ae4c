/*
 * Runs the forensic analysis view, which steps through the recorded shots on the target car.
 * Entering swaps the game viewport's scene root for the analysis scene, after the car, the lights
 * and the characters on foot are moved into it. ShowShot then breaks the shot's smashed materials
 * and rebuilds a coloured trajectory line under the car. It also poses the car, its parts and the
 * key characters at the shot's first impact, and shows decals up to that time. ReplayShots steps
 * the selection on the previous and next controls, and ResetCharacters undoes it all. Calls go
 * through the hook table gAnalysisWorld, and gAnalysisView holds the selection, the line and the
 * saved scene root.
 */
#include "game/forensics/AnalysisView.h"

#include "game/forensics/AnalysisScene.h"
#include "game/world/Impacts.h"
#include "game/common/GameState.h"
#include "game/common/GameControls.h"
#include "game/common/GameContext.h"
#include "game/common/GameServices.h"
#include "game/view/GameSound.h"
#include "game/view/Hud.h"
#include "game/forensics/KeySnapshots.h"
#include "game/script/ScriptActors.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "game/forensics/Shots.h"
#include "game/world/Smash.h"
#include "game/view/ViewPorts.h"
#include "device/ViewportRecord.h"
#include "maths/Vector.h"
#include "render/Font.h"
#include "scene/Lump.h"
#include "scene/Path.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kShotNumberText = 15; // the HUD text "SCHEM_SHOT_NO"
constexpr uint32_t kPrintLeft = 1;
constexpr float kCounterX = 25.0f;
constexpr float kCounterY = 50.0f;
constexpr float kDescriptionY = 75.0f;
constexpr float kDescriptionStep = 25.0f;

// The key characters' snapshots; those on foot go into the analysis world while it is shown.
void ApplyKeySnapshot(int32_t index, const KeyCharacterSnapshot *snapshot, float)
{
    // The time is not used. The foot parent is the analysis world only while the view is in the
    // scene, and null otherwise.
    Forensic_ApplySnapshot(index, snapshot, AnalysisScene_FootParent());
}
void FlowPhase(int32_t phase)
{
    gGameShell.setPhase(phase);
}
int32_t ServicesControl(int32_t control)
{
    // Gives 0, meaning not pressed, when the services hook is not set.
    return gGameServices.controlPressed ? gGameServices.controlPressed(control) : 0;
}

void AddPoint(bzPath *path, const bzV3 &p, uint32_t colour)
{
    bz_Path_AppendPointWord(path, p.v[0], p.v[1], p.v[2], colour);
}

int32_t ShotCount()
{
    // The recorded count is held to 0..SHOT_MAX_SHOTS, so indexing record->shots stays inside the
    // array.
    return std::clamp(gShots.shotCount, 0, SHOT_MAX_SHOTS);
}

void ApplySnapshots(const ShotRecord &shot, float time)
{
    if (!gAnalysisWorld.applySnapshot)
        return;
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
        gAnalysisWorld.applySnapshot(i, &shot.keyCharacterSnapshots[i], time);
}
} // namespace

namespace
{
// Gives the game viewport its own scene tree back and the analysis lumps their place.
void LeaveAnalysisScene()
{
    AnalysisView &a = gAnalysisView;
    if (!a.inScene)
        return;
    if (gAnalysisWorld.moveAnalysisLumps)
        gAnalysisWorld.moveAnalysisLumps(0);
    if (bzViewport *v = gGameViewPorts.view[GAME_VIEW_GAME])
        v->sceneRoot = a.savedScene;
    a.savedScene = nullptr;
    // Once inScene is cleared, AnalysisScene_FootParent gives null.
    a.inScene = 0;
}
} // namespace

const AnalysisWorld gAnalysisWorldDefault = {ApplyKeySnapshot, FlowPhase, ServicesControl,
                                             AnalysisScene_MoveLumps, AnalysisScene_Root};
// Starts as a copy of the defaults, so single hooks can be swapped without changing
// gAnalysisWorldDefault.
AnalysisWorld gAnalysisWorld = gAnalysisWorldDefault;
AnalysisView gAnalysisView = {-1, nullptr, nullptr, 0.0f, nullptr, 0};

void Forensic_EnterAnalysisScene()
{
    AnalysisView &a = gAnalysisView;
    bzViewport *v = gGameViewPorts.view[GAME_VIEW_GAME];
    if (a.inScene || !v)
        return;
    // The lumps are moved in before the root is swapped. inScene is set even when there is no
    // analysis scene, so a later leave still moves them back and restores the saved root.
    if (gAnalysisWorld.moveAnalysisLumps)
        gAnalysisWorld.moveAnalysisLumps(1);
    a.savedScene = v->sceneRoot;
    a.inScene = 1;
    // Without an analysis scene the game viewport keeps showing its own.
    if (bzLump *scene = gAnalysisWorld.analysisScene ? gAnalysisWorld.analysisScene() : nullptr)
        v->sceneRoot = scene;
}

void Forensic_BuildTrajectory(const ShotRecord *shot, bzPath *path)
{
    bz_Path_Clear(path);
    // Each point carries its own colour word.
    path->flags |= BZ_PATH_COLOURS;
    const int32_t paths = std::clamp(shot->pathCount, 0, SHOT_PATHS);
    if (paths == 0)
        return;
    // The colour is an index into ANALYSIS_COLOURS and it never falls along a shot. It is 0 before
    // anything is hit, 1 after a plain hit, 2 after a character and 3 once a reaction was sent.
    int32_t colour = 0;
    bzV3 back = shot->paths[0].startInCar;
    bz_V3_Sub(&back, &shot->paths[0].hitInCar);
    bz_V3_Normalise(&back);
    // The line starts ANALYSIS_LEAD_IN along the normalised direction from the first hit back
    // toward the shot's start.
    bzV3 lead = shot->paths[0].hitInCar;
    for (int32_t k = 0; k < 3; ++k)
        lead.v[k] += back.v[k] * ANALYSIS_LEAD_IN;
    AddPoint(path, lead, ANALYSIS_COLOURS[colour]);
    for (int32_t p = 0; p < paths; ++p)
    {
        const BulletPath &bp = shot->paths[p];
        AddPoint(path, bp.hitInCar, ANALYSIS_COLOURS[colour]);
        int32_t next = colour;
        if (bp.flags & PATH_REACTION_SENT)
        {
            next = 3;
            // The wound that struck the target: the radio goes on from the message about him.
            const ScriptActor *target = gScriptActors.key[SCRIPT_KEY_TARGET];
            if (target && bp.actor == target && Sound_GetMusicMode() != SOUND_MUSIC_RADIO_TARGET)
                Sound_SetMusicMode(SOUND_MUSIC_RADIO_TARGET);
        }
        else if (bp.flags & PATH_CHARACTER)
            next = colour == 3 ? 3 : 2;
        else if (colour < 2)
            next = 1;
        // When the colour changes, the same hit is added again in the new colour, so the colour
        // switches at the hit. For a plain hit, then a character, then a reaction, the points are
        // lead(0), hit0(0), hit0(1), hit1(1), hit1(2), hit2(2), hit2(3).
        if (next != colour)
        {
            colour = next;
            AddPoint(path, bp.hitInCar, ANALYSIS_COLOURS[colour]);
        }
    }
}

void Forensic_RestoreShotSmashes(const ShotRecord *shot)
{
    if (!shot)
        return;
    for (int32_t p = 0; p < std::clamp(shot->pathCount, 0, SHOT_PATHS); ++p)
        if (shot->paths[p].flags & PATH_SMASHED)
            Smash_RestoreIfBreakable(shot->paths[p].material);
}

void Forensic_RestoreAllSmashes(const ForensicRecord *record, int32_t shotCount)
{
    if (!record)
        return;
    for (int32_t i = 0; i < std::clamp(shotCount, 0, SHOT_MAX_SHOTS); ++i)
        Forensic_RestoreShotSmashes(&record->shots[i]);
}

void Forensic_PlaceCarForAnalysis()
{
    bzLump *car = gShotWorld.targetCar ? gShotWorld.targetCar() : nullptr;
    if (!car)
        return;
    bzM34 *m = bz_Lump_GetMatrix(car);
    bz_M34_SetIdentity(m);
    // The car stands at the origin, unrotated and lifted by ANALYSIS_CAR_Y.
    m->row[3].v[1] = ANALYSIS_CAR_Y;
}

void Forensic_ReleaseTrajectory()
{
    // The view's own reference to the path is released here, and the line lump's reference goes
    // with the lump's tree. selected returns to -1, so ShowShot does nothing until a new
    // selection.
    if (gAnalysisView.trajectory)
        bz_Path_Release(gAnalysisView.trajectory);
    gAnalysisView.trajectory = nullptr;
    if (gAnalysisView.line)
        bz_Lump_DestroyTree(gAnalysisView.line);
    gAnalysisView.line = nullptr;
    gAnalysisView.selected = -1;
}

void Forensic_SelectShot(ForensicRecord *record, int32_t shotCount, int32_t mode, float time)
{
    const int32_t count = std::clamp(shotCount, 0, SHOT_MAX_SHOTS);
    if (count == 0)
        return;
    // A negative mode selects the last shot and leaves the smashes as they are. Otherwise every
    // recorded shot's smashes are restored and the first shot is shown.
    if (mode >= 0)
        Forensic_RestoreAllSmashes(record, count);
    gAnalysisView.selected = mode < 0 ? count - 1 : 0;
    Forensic_ShowShot(record, time);
}

void Forensic_ShowShot(ForensicRecord *record, float time)
{
    const int32_t s = gAnalysisView.selected;
    if (!record || s < 0 || s >= SHOT_MAX_SHOTS)
        return;
    const ShotRecord &shot = record->shots[s];
    // Breaks are not undone here. Stepping forward leaves earlier shots' breaks in place, and
    // stepping back first restores the shot being left, so the breaks shown are those of the shots
    // up to the selected one.
    for (int32_t p = 0; p < std::clamp(shot.pathCount, 0, SHOT_PATHS); ++p)
        if (shot.paths[p].flags & PATH_SMASHED)
            Smash_BreakMaterial(shot.paths[p].material);
    bzLump *car = gShotWorld.targetCar ? gShotWorld.targetCar() : nullptr;
    // The line's lump is made once and its points made anew for each shot below, which shows
    // what releasing the old line and starting a new one would, without a new lump per step.
    if (!gAnalysisView.line)
    {
        // The line lump holds one reference of its path, the view another.
        gAnalysisView.line =
            bz_Lump_CreatePolyline("Trajectory", 0xFFFFFFFFu, &gAnalysisView.trajectory);
        if (!gAnalysisView.line)
            return;
        bz_Path_AddRef(gAnalysisView.trajectory);
        // Its points are in the target car's frame.
        if (car)
            bz_Lump_Attach(car, gAnalysisView.line);
    }
    Forensic_BuildTrajectory(&shot, gAnalysisView.trajectory);
    if (car)
    {
        bzM34 *m = bz_Lump_GetMatrix(car);
        *m = shot.targetCarTransform;
        // The car stays at the origin: its translation is the rotation applied to (0, -0.67, 0).
        for (int32_t k = 0; k < 3; ++k)
            m->row[3].v[k] = shot.targetCarTransform.row[1].v[k] * ANALYSIS_CAR_Y;
    }
    // The key characters on foot keep their places around the car.
    AnalysisScene_SetShot(&shot.targetCarTransform);
    // At most four parts are posed, and each only when the hook gives its lump.
    for (int32_t i = 0; i < 4 && gShotWorld.targetCarPart; ++i)
        if (bzLump *part = gShotWorld.targetCarPart(i))
            *bz_Lump_GetMatrix(part) = shot.targetCarPartTransforms[i];
    (void)time;
    // Characters and decals are shown as they were at the shot's first impact. The time passed in
    // is not used.
    ApplySnapshots(shot, shot.firstImpactTime);
    Decals_ShowUpTo(shot.firstImpactTime);
}

void Forensic_ReplayShots(float, float time, GameContext *context)
{
    ForensicRecord *record = static_cast<ForensicRecord *>(context ? context->forensic : nullptr);
    const int32_t count = ShotCount();
    if (!record || count == 0)
        return;
    int32_t &s = gAnalysisView.selected;
    // Previous restores the breaks of the shot being left before stepping. At shot 0 the index is
    // held at 0, the back phase is requested and shot 0 is shown again, which breaks its materials
    // once more.
    if (gAnalysisWorld.controlPressed(CONTROL_SCHEM_PREV_SHOT))
    {
        if (s >= 0 && s < SHOT_MAX_SHOTS)
            Forensic_RestoreShotSmashes(&record->shots[s]);
        --s;
        if (s < 0)
        {
            s = 0;
            gAnalysisWorld.requestPhase(ANALYSIS_PHASE_BACK);
        }
        Forensic_ShowShot(record, time);
    }
    else if (gAnalysisWorld.controlPressed(CONTROL_SCHEM_NEXT_SHOT))
    {
        // Next leaves the current breaks in place. Past the last shot, for example with count 3
        // and selected 2, the index stays at 2 and the forward phase is requested.
        ++s;
        if (s >= count)
        {
            s = count - 1;
            gAnalysisWorld.requestPhase(ANALYSIS_PHASE_FORWARD);
        }
        Forensic_ShowShot(record, time);
    }
}

void Forensic_ResetCharacters(GameContext *context)
{
    ForensicRecord *record = static_cast<ForensicRecord *>(context ? context->forensic : nullptr);
    // The end-of-run snapshots are applied while the view is still in the scene, with the analysis
    // world as the foot parent. The leave that follows moves the analysis world's children back
    // out.
    if (record)
        ApplySnapshots(record->shots[SHOT_END_OF_RUN_RECORD], gAnalysisView.analysisTime);
    LeaveAnalysisScene();
    Forensic_ReleaseTrajectory();
}

namespace
{
// Whether a text of the table holds "%a" before its end (a control character, "//" or "<").
bool NamesTheShot(const char *text)
{
    // The end rule matches the text table's, so a "%a" after "//" or "<" is not taken as naming
    // the shot. Either letter case counts, as it does in the lookup.
    for (const char *p = text; *p && static_cast<unsigned char>(*p) >= 32 && *p != '<'; ++p)
    {
        if (p[0] == '/' && p[1] == '/')
            break;
        if (p[0] == '%' && (p[1] == 'a' || p[1] == 'A'))
            return true;
    }
    return false;
}
} // namespace

void Forensic_DrawShotCounter(GameContext *context)
{
    ForensicRecord *record = static_cast<ForensicRecord *>(context ? context->forensic : nullptr);
    const int32_t s = gAnalysisView.selected;
    if (*gGameShell.state != GAME_STATE_ANALYSIS || !record || s < 0 || s >= SHOT_MAX_SHOTS)
        return;
    bzFont *font = Hud_GetFont();
    if (!font)
        return;
    // The counter's text names the shot by "%a" (looked up with the shot's number); without one
    // the number follows the HUD's copy of the text.
    const TextEntry *entry = Text_Find(gHudTextKeys[kShotNumberText]);
    if (entry && NamesTheShot(entry->text))
    {
        char label[TEXT_LINE_SIZE];
        // The shot's number, counted from 1, is put into %a only for this lookup, and both poll
        // values are then restored. With selected 2, the shot prints as 3.
        const int32_t pollA = Text_GetPollValueA(), pollB = Text_GetPollValueB();
        Text_SetPollValues(s + 1, pollB);
        Text_Lookup(label, gHudTextKeys[kShotNumberText], sizeof label);
        Text_SetPollValues(pollA, pollB);
        bz_Font_PrintString(font, label, kPrintLeft, kCounterX, kCounterY, 0.0f);
    }
    else
    {
        // Without %a in the text, the HUD's copy is printed followed by a space and the number,
        // for example "LABEL 3".
        const char *label = gHud.texts[kShotNumberText] ? gHud.texts[kShotNumberText] : "";
        bz_Font_Printf(font, kPrintLeft, kCounterX, kCounterY, 0.0f, "%s %d", label, s + 1);
    }
    const ShotRecord &shot = record->shots[s];
    float y = kDescriptionY;
    for (int32_t p = 0; p < std::clamp(shot.pathCount, 0, SHOT_PATHS); ++p)
    {
        const BulletPath &path = shot.paths[p];
        // Paths flagged as counted elsewhere get no description line.
        if (path.flags & PATH_COUNTED_ELSEWHERE)
            continue;
        char text[SHOT_DESCRIPTION_SIZE + 1];
        // The copy is bounded by SHOT_DESCRIPTION_SIZE and terminated, because the description
        // field is read with strnlen and may fill its whole size.
        const size_t n = strnlen(path.description, SHOT_DESCRIPTION_SIZE);
        std::memcpy(text, path.description, n);
        text[n] = '\0';
        // A long description wraps inside the screen, two lines at the most.
        const float below = TextFit_Print(font, text, kPrintLeft, kCounterX, y,
                                          1024.0f - 2.0f * kCounterX, 2.0f * kDescriptionStep);
        // Each description starts at least 25 below the previous one, and a description that
        // wrapped pushes the next one below its last line. The wrap width is 1024 - 2 x 25 = 974
        // and the height at most 2 x 25 = 50.
        y = std::max(y + kDescriptionStep, below);
    }
}
