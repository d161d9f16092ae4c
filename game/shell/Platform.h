// The platform checks and the choice of renderer before the engine starts: the system's and
// DirectX's versions, and the back end that fills the renderer table by the API setting.
#pragma once

#include <cstdint>

struct bzRendererProbes;

struct PDPlatformRecord
{
    int32_t family;  // 1 the 95 class, 2 the 98/ME class, 3 later of that line, 4 the NT line
    int32_t version; // major x 256 + minor
    int32_t directX; // major x 256 + minor; 0 when none was found
};

struct GamePlatform
{
    PDPlatformRecord record;
    int32_t direct3D; // 1 by default; 0 once OpenGL is chosen
};

extern GamePlatform gGamePlatform;

// 0, or 29 when the version cannot be read. This platform counts as the NT line.
int32_t PDGetOSVersion(PDPlatformRecord *record);
// 0 with the DirectX version: 0x801 when this build carries the Direct3D back end, else 0.
int32_t PDDetectDirectX(PDPlatformRecord *record);
// Fills the renderer table by the API setting and the platform's checks.
void PDSelectRenderer();
// The same with the probes given (a test's stand-ins).
void Game_SelectRenderer(const bzRendererProbes *probes);
