// The forensic analysis view: after the run the target car stands at the origin and one shot
// at a time is shown as a coloured trajectory line (green before the first hit, yellow after
// scenery or a vehicle, magenta after a character, red after a wound reaction), with the car and
// the key characters as they were at that shot's first hit. "previous" and "next" step between
// the shots; stepping past either end leaves the view (phases 12 and 13 of the analysis state).
// The key characters' states go back through gAnalysisWorld; by default the game view shows
// the analysis scene (AnalysisScene.h) while the view is open.
// Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzPath;
struct ForensicRecord;
struct GameContext;
struct KeyCharacterSnapshot;
struct ShotRecord;

constexpr uint32_t ANALYSIS_COLOURS[4] = {0xFF00FF00u, 0xFFFFFF00u, 0xFFFF00FFu, 0xFFFF0000u};
constexpr float ANALYSIS_CAR_Y = -0.67f;   // the target car's height at the origin
constexpr float ANALYSIS_LEAD_IN = 100.0f; // the line starts this far back from the first hit
constexpr int32_t ANALYSIS_PHASE_BACK = 12;
constexpr int32_t ANALYSIS_PHASE_FORWARD = 13;

struct AnalysisWorld
{
    // Puts key character i (0-6) into the snapshot's state at the time; null does nothing.
    void (*applySnapshot)(int32_t index, const KeyCharacterSnapshot *snapshot, float time);
    // Asks the game flow for a phase of the analysis state.
    void (*requestPhase)(int32_t phase);
    // 1 when the control was pressed this frame.
    int32_t (*controlPressed)(int32_t control);
    // Moves the analysis lumps under their parent (enter 1) or back (enter 0); null: none.
    void (*moveAnalysisLumps)(int32_t enter);
    // The analysis viewport's scene tree (by default the analysis scene's root); null: none.
    bzLump *(*analysisScene)();
};
extern AnalysisWorld gAnalysisWorld;
extern const AnalysisWorld gAnalysisWorldDefault;

struct AnalysisView
{
    int32_t selected;   // the selected shot, -1 none
    bzPath *trajectory; // the selected shot's line, in the target car's frame
    bzLump *line;       // its polyline lump, under the target car
    float analysisTime; // when the key characters' end states are applied again
    bzLump *savedScene; // the game viewport's own scene tree while it shows the analysis scene
    int32_t inScene;    // 1 between entering the analysis scene and resetting the characters
};
extern AnalysisView gAnalysisView;

// Builds the shot's trajectory into the path (cleared first): the lead-in point, then each
// path's hit point in the car's frame; a change of colour doubles the point.
void Forensic_BuildTrajectory(const ShotRecord *shot, bzPath *path);
// Makes whole again every breakable material that the shot's paths broke.
void Forensic_RestoreShotSmashes(const ShotRecord *shot);
// The same for the first shotCount shots of the run.
void Forensic_RestoreAllSmashes(const ForensicRecord *record, int32_t shotCount);
// The target car at the origin: identity rotation, (0, -0.67, 0).
void Forensic_PlaceCarForAnalysis();
// Selects the last shot (mode < 0) or the first, then shows it.
void Forensic_SelectShot(ForensicRecord *record, int32_t shotCount, int32_t mode, float time);
// Shows the selected shot: its line, the car and its parts, the key characters at its first hit.
void Forensic_ShowShot(ForensicRecord *record, float time);
// Moves the analysis lumps under their parent and gives the game viewport the analysis
// viewport's scene tree, keeping its own; once until Forensic_ResetCharacters gives it back.
void Forensic_EnterAnalysisScene();
// Releases the line and forgets the selection.
void Forensic_ReleaseTrajectory();
// The analysis's frame: the shots re-run one at a time, the shot counter drawn, and the key
// characters reset (the analysis scene's tree given back).
void Forensic_ReplayShots(float delta, float time, GameContext *context);
void Forensic_DrawShotCounter(GameContext *context);
void Forensic_ResetCharacters(GameContext *context);
