// The Direct3D 8 renderer table: every slot filled but the three left as they were, the one
// shared empty function, and the slots that answer without a device.
#include "backends/d3d8/D3d8Renderer.h"
#include "device/RenderTable.h"
#include "support/RenderTableChecks.h"

#include <gtest/gtest.h>

namespace
{
TEST(D3d8RendererTable, FillsEverySlotButTheThreeLeftAsTheyWere)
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
} // namespace
