// What the views reach in the folders above them: the bullet camera that may hold the game
// camera in the replay, the rifle's state word that keeps the scope open while it reloads, the
// menu's mouse screens and the replay's tape panel that the HUD draws over, the analysis scene
// the game view shows, and the bullet impacts' puffs and marks that follow the frame.
// shell/Wiring.cpp fills it.
#pragma once

#include <cstdint>

struct bzLump;
struct ForensicRecord;

struct ViewSeam
{
    // 1 while the bullet camera holds the camera's lump at the replay time.
    int32_t (*followBullet)(bzLump *cameraLump, int32_t ignored, float replayTime,
                            const ForensicRecord *record);
    const int32_t *rifleState; // the rifle's state word (SHOT_PHASE_*)
    int32_t (*mouseScreen)();  // 1 while the menu shows a screen that takes the mouse
    void (*drawTapePanel)();
    void (*createAnalysisScene)();
    void (*destroyAnalysisScene)();
    void (*updatePuffs)(float time);
    void (*followDecalOwners)();
    void (*showDecalsUpTo)(float time);
};
extern const ViewSeam gViewSeam;
