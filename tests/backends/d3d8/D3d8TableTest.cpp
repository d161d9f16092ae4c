// The Direct3D 8 renderer table: every slot filled but the three left as they were, the one
// shared empty function, and the slots that answer without a device.
#include "backends/d3d8/D3d8Renderer.h"
#include "device/RenderTable.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const char *Marker()
{
    return "marker";
}

TEST(D3d8RendererTable, FillsEverySlotButTheThreeLeftAsTheyWere)
{
    PDRenderFunctionTable table = {};
    PDInstallD3D8Renderer(&table);
    void *slots[106];
    static_assert(sizeof slots == sizeof table);
    std::memcpy(slots, &table, sizeof slots);
    for (int i = 0; i < 106; ++i)
    {
        SCOPED_TRACE(i);
        if (i == 16 || i == 81 || i == 93)
            EXPECT_EQ(slots[i], nullptr);
        else
            EXPECT_NE(slots[i], nullptr);
    }
    EXPECT_EQ(slots[22], slots[23]);
    EXPECT_EQ(slots[23], slots[24]);
    EXPECT_STREQ(table.PDGetDriverName(), "DX8.1");
    EXPECT_EQ(table.PDGetTextureMemory(), 0u);
    EXPECT_EQ(table.PDRefreshImgMapPixels(nullptr), 0);
    EXPECT_EQ(table.PDLockImgMap(nullptr, 0), 29);
    EXPECT_EQ(table.PDClearViewport(nullptr), 1);

    PDRenderFunctionTable held = {};
    auto marker = reinterpret_cast<PDGenericSlot>(&Marker);
    held.PDMakeImgMapMipMaps = marker;
    held.PDReserved81 = marker;
    held.PDDrawIndexedOnce = marker;
    PDInstallD3D8Renderer(&held);
    EXPECT_EQ(held.PDMakeImgMapMipMaps, marker);
    EXPECT_EQ(held.PDReserved81, marker);
    EXPECT_EQ(held.PDDrawIndexedOnce, marker);
}
} // namespace
