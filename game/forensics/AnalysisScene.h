// The analysis scene: the tree the game view shows while the forensic analysis steps through
// the shots. Its root "Analysis" takes the target car (with the characters riding in it and the
// shot's trajectory line, which hang under the car) at the origin, and under it "Analysis
// world" takes the key characters on foot. The car stands at the origin in its rotation at the
// shot's first hit, so the world around it is shifted by the difference of the two places: the
// analysis world carries that shift, and the key characters on foot and the level's lights
// keep their world places in it. The level's scenery is not in the analysis scene. Main thread
// only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;

struct AnalysisScene
{
    bzLump *root;         // "Analysis"
    bzLump *world;        // "Analysis world", under the root
    bzLump *carParent;    // where the target car hung before it was moved in
    bzLump *lightsParent; // where the level's lights hung before they were moved in
};
extern AnalysisScene gAnalysisScene;

// Makes the two lumps (game start-up); nothing when they are made already.
void AnalysisScene_Create();
// Moves every lump back out and frees the two (shut-down).
void AnalysisScene_Destroy();
// The analysis scene's root, or null before it is made.
bzLump *AnalysisScene_Root();
// enter 1: the target car under the root and the key characters on foot under the analysis
// world with the level's lights; enter 0: whatever hangs in the analysis scene back where it came
// from (the car under its old parent, or the vehicles' root; the lights under theirs, or the world;
// characters under the lump of those on foot).
void AnalysisScene_MoveLumps(int32_t enter);
// The shift of the analysis world for a shot whose first hit found the target car at carAtHit:
// the car's place at the origin less its place then.
void AnalysisScene_SetShot(const bzM34 *carAtHit);
// The analysis world while the game view shows the analysis scene, else null.
bzLump *AnalysisScene_FootParent();
