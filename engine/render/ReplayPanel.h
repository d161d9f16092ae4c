// The action replay's timing panel: a small on-screen box beside the current viewport with the
// seven frame-timing values that the replay records and restores. Outside playback it shows
// the engine clock's values, while the replay plays back those of the playback clock; the
// last line is the mechanics' overrun. Drawn by the frame-statistics print each frame.
#pragma once

#include "device/ImageRecord.h"

#include <cstdint>

struct bz_IMGMAP;

// The panel's image map: its name, size and format (that of the engine's other 2-D images).
constexpr const char *BZ_TIMING_PANEL_NAME = "AR_Diagnostics";
constexpr int32_t BZ_TIMING_PANEL_WIDTH = 170;
constexpr int32_t BZ_TIMING_PANEL_HEIGHT = 84;
constexpr uint8_t BZ_TIMING_PANEL_FORMAT = BZ_IMAGE_1555;
constexpr uint32_t BZ_TIMING_PANEL_COLOUR = 0x80000080u;
constexpr int32_t BZ_TIMING_PANEL_LINES = 7;

// Makes the panel's image map "AR_Diagnostics" once: 0, or 10 when the image map cannot be
// made (no panel then). Does nothing while the panel exists; an image map of that name that
// already stands (the game's start makes one) becomes the panel's.
int32_t bz_Replay_CreateTimingPanel();
// Draws the panel for the current 2-D viewport (the whole display when none); nothing without
// a panel.
void bz_Replay_DrawTimingPanel();
// The panel is forgotten; its image map is not released here.
void bz_Replay_ForgetTimingPanel();
// The panel's image map, or null.
bz_IMGMAP *bz_Replay_GetTimingPanel();

// The source of the last line, the mechanics' render lag in seconds (installed by the engine's
// start-up, bz_Startup_InstallServiceTables, with bz_Mech_GetRenderLag; null: none, shown as 0).
void bz_Replay_SetPanelLagSource(float (*renderLag)());
float (*bz_Replay_GetPanelLagSource())();
