// The Direct3D 8 renderer table: every slot filled but slot 81, left as it was, and slots 57 and
// 97, which this back end does not have and clears; the one shared empty function, and the slots
// that answer without a device.
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "device/RenderTable.h"
#include "models/Material.h"
#include "support/RenderTableChecks.h"

#include <gtest/gtest.h>

namespace
{
// Besides the table the installer names the release of the pass records this back end hangs
// on a material (they can be made before any display), and nothing of the display's.
TEST(D3d8RendererTable, InstallingWritesTheTableAndTheMaterialReleaseAlone)
{
    ExpectInstallLeavesTheDisplaysSources(PDInstallD3DRenderer);
    const auto savedRelease = bzgMaterial_releaseBackEnd;
    bzgMaterial_releaseBackEnd = nullptr;
    PDRenderFunctionTable table = {};
    PDInstallD3DRenderer(&table);
    EXPECT_EQ(bzgMaterial_releaseBackEnd, &DX8_ReleaseMaterialBlock);
    bzgMaterial_releaseBackEnd = savedRelease;
}

TEST(D3d8RendererTable, FillsEverySlotButSlot81KeptAnd57And97Cleared)
{
    ExpectTableFilledButThree(PDInstallD3DRenderer, 57, 97);
    PDRenderFunctionTable table = {};
    PDInstallD3DRenderer(&table);
    EXPECT_STREQ(table.PDGetDriverName(), "DX8.1");
    EXPECT_EQ(table.PDGetTextureMemory(), 0u);
    EXPECT_EQ(table.PDRefreshImgMapPixels(nullptr), 0);
    EXPECT_EQ(table.PDLockImgMap(nullptr, 0), 29);
    EXPECT_EQ(table.PDClearViewport(nullptr), 1);
}

// The debug slots draw the views of a lump's model, the collision mesh and the screen image.
TEST(D3d8RendererTable, TheDebugSlotsHoldTheLumpModelViews)
{
    PDRenderFunctionTable table = {};
    PDInstallD3DRenderer(&table);
    const auto slot = [](auto *fn) { return reinterpret_cast<PDGenericSlot>(fn); };
    EXPECT_EQ(table.PDSetupMaterialPass, slot(DX8_SetupMaterialPass));
    EXPECT_EQ(table.PDDrawScreenImage, DX8_DrawScreenImage);
    EXPECT_EQ(table.PDDebugDrawForm, slot(DX8_DebugDrawForm));
    EXPECT_EQ(table.PDDebugDrawFormAt, slot(DX8_DebugDrawFormAt));
    EXPECT_EQ(table.PDDebugDrawFormMark, slot(DX8_DebugDrawFormMark));
    EXPECT_EQ(table.PDDebugDrawFormWire, slot(DX8_DebugDrawFormWire));
    EXPECT_EQ(table.PDDebugDrawFormSolid, slot(DX8_DebugDrawFormSolid));
}
} // namespace
