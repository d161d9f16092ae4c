// The on-screen frame-statistics panel: the renderer's counters and every timing statistics
// record, drawn over the whole screen in the default font. Its print also draws the action
// replay's timing panel (render/ReplayPanel.h) when one was made.
#pragma once

#include <cstdint>

// The renderer's statistics counters shown by the frame-statistics panel.
struct bzRenderStats
{
    float framesPerSecond;
    int32_t facesPerFrame;      // triangles drawn, each pass counted
    int32_t vertsPerFrame;      // vertices the drawn triangle runs span
    int32_t matGroupsPerFrame;  // material groups drawn (a model instance: each of its groups)
    int32_t texStates;          // per-unit texture states changed on the device
    int32_t texChangesPerFrame; // textures bound on the device
};

// The front end's drawing statistics: the frame driver sets them to 0 at the start of each
// frame's render and puts its frame-rate meter's reading in framesPerSecond; both render back
// ends add to the counts where they draw a material group, draw its triangles, change a
// texture-stage state (Direct3D 8: a stage state past its cache; OpenGL: a unit's generated
// coordinates or texture matrix) and bind a texture. The engine's start installs them for the
// panel.
extern bzRenderStats bzgRenderStats;

// Installs the renderer's statistics counters (null: none, the panel shows zeros).
void bz_FrameStats_SetRenderStats(const bzRenderStats *stats);
const bzRenderStats *bz_FrameStats_GetRenderStats();

// The on-screen frame-statistics panel.
void bz_FrameStats_Enable();
void bz_FrameStats_Disable();
void bz_FrameStats_Toggle();
int32_t bz_FrameStats_IsEnabled();
// Once a frame: the replay's frame timing, the statistics panel while enabled, then the
// replay's timing panel.
void bz_PrintFrameStats();
