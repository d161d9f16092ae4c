#include "startup/RendererChoice.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/gl/GlImage.h"
#include "backends/gl/GlRenderer.h"
#include "core/Error.h"
#include "device/RenderTable.h"

namespace
{
// 1 once the Direct3D 8 back end has made its device.
int32_t DeviceExists()
{
    return bzgDX8Display.device != nullptr ? 1 : 0;
}

int32_t SystemVersion(uint32_t *version)
{
    *version = 0;
    return 0;
}

// This build carries the Direct3D 8 back end: DirectX 8.1.
int32_t DirectXVersion(uint32_t *version)
{
    *version = BZ_DIRECTX_MINIMUM;
    return 0;
}
} // namespace

const bzRendererProbes bzgRendererProbes = {DeviceExists, SystemVersion, DirectXVersion,
                                            PDInstallD3DRenderer, PDInstallGLRenderer};

void bz_ChooseRenderer(PDRenderFunctionTable *table, int32_t setting, int32_t *direct3D,
                       const bzRendererProbes *probes)
{
    bool filled = false;
    if (setting == BZ_RENDERER_OPENGL)
    {
        *direct3D = 0;
        probes->installOpenGL(table);
        filled = true;
    }
    else if (*direct3D)
    {
        if (probes->installDirect3D)
        {
            probes->installDirect3D(table);
            filled = true;
        }
    }
    else
    {
        probes->installOpenGL(table);
        filled = true;
    }

    // The versions are read and the DirectX check made only while no Direct3D device exists:
    // a device is there only when the renderer is chosen again while the display runs, and
    // then the checks were passed at the first choice and the running device shows the back end
    // works here; a probe failing now would stop a program that is running well.
    if (!probes->deviceExists())
    {
        uint32_t system = 0;
        uint32_t directX = 0;
        if (const int32_t code = probes->systemVersion(&system); code != 0)
        {
            bz_SetErrorOrigin("PC_PD_Misc", 0, 129);
            bz_ReportError("Windows version error, unable to detect your windows version.", "%s",
                           bz_GetErrorText(static_cast<bzErrorCode>(code)));
        }
        if (const int32_t code = probes->directXVersion(&directX); code != 0)
        {
            bz_SetErrorOrigin("PC_PD_Misc", 0, 135);
            bz_ReportError("DirectX version error, unable to detect direct version.", "%s",
                           bz_GetErrorText(static_cast<bzErrorCode>(code)));
        }
        else if (directX < BZ_DIRECTX_MINIMUM && *direct3D)
        {
            if (setting == 0)
            {
                probes->installOpenGL(table);
                *direct3D = 0;
                filled = true;
            }
            else
                bz_ReportError("DirectX version error.",
                               "Your version of DX is %d.%d, this is not high enough.\n"
                               "Please install at least DX8.1 or select the OpenGL option",
                               static_cast<int>(directX >> 8), static_cast<int>(directX & 0xFF));
        }
    }
    if (!filled)
        probes->installOpenGL(table);
}

void bz_SetTextureSizeLimit(int32_t limit)
{
    if (limit < 1)
        return;
    bzgDX8Image.sizeLimit = limit;
    bzgOGLMaxTextureSize = limit;
}
