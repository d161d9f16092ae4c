#include "game/shell/Platform.h"

#include "device/RenderTable.h"
#include "game/common/Settings.h"
#include "pc/PcSystem.h"
#include "startup/RendererChoice.h"

GamePlatform gGamePlatform = {{}, 1};

namespace
{
constexpr int32_t kNtFamily = 4;
constexpr int32_t kVersionUnreadable = 29;

int32_t SystemVersion(uint32_t *version)
{
    if (PDGetOSVersion(&gGamePlatform.record) != 0)
        return kVersionUnreadable;
    *version = static_cast<uint32_t>(gGamePlatform.record.version);
    return 0;
}

int32_t DirectXVersion(uint32_t *version)
{
    const int32_t result = PDDetectDirectX(&gGamePlatform.record);
    *version = static_cast<uint32_t>(gGamePlatform.record.directX);
    return result;
}
} // namespace

// This platform has no Windows version to read: the platform layer answers as the NT line
// (family 4), version 5.1, the oldest line the renderers' checks accept; 29 when the layer says
// it is not that line.
int32_t PDGetOSVersion(PDPlatformRecord *record)
{
    if (!PDIsWindowsNT())
        return kVersionUnreadable;
    record->family = kNtFamily;
    record->version = 5 * 256 + 1;
    return 0;
}

// There is no DirectX to probe here: the version is 8.1 when this build carries the Direct3D 8
// back end, else 0, as a platform without DirectX may answer.
int32_t PDDetectDirectX(PDPlatformRecord *record)
{
    record->directX = bzgRendererProbes.installDirect3D ? 0x801 : 0;
    return 0;
}

void Game_SelectRenderer(const bzRendererProbes *probes)
{
    gGamePlatform.record = {};
    // The back ends read the texture size setting when they load texture data.
    bz_SetTextureSizeLimit(gGameSettings.reg.textureSize);
    bz_ChooseRenderer(&bzgRenderTable, gGameSettings.reg.api, &gGamePlatform.direct3D, probes);
}

void PDSelectRenderer()
{
    const bzRendererProbes probes = {bzgRendererProbes.deviceExists, SystemVersion, DirectXVersion,
                                     bzgRendererProbes.installDirect3D,
                                     bzgRendererProbes.installOpenGL};
    Game_SelectRenderer(&probes);
}
