// Checks every back end's renderer table must pass: install fills all 106 slots but 16, 81 and
// 93, which keep what they held, and slots 22-24 share one empty function.
#pragma once

#include "device/RenderTable.h"

#include <gtest/gtest.h>

#include <cstring>

inline const char *RenderTableMarker()
{
    return "marker";
}

inline void ExpectTableFilledButThree(void (*install)(PDRenderFunctionTable *))
{
    PDRenderFunctionTable table = {};
    install(&table);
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

    // The slots it does not write keep what they held.
    PDRenderFunctionTable held = {};
    auto marker = reinterpret_cast<PDGenericSlot>(&RenderTableMarker);
    held.PDMakeImgMapMipMaps = marker;
    held.PDReserved81 = marker;
    held.PDDrawIndexedOnce = marker;
    install(&held);
    EXPECT_EQ(held.PDMakeImgMapMipMaps, marker);
    EXPECT_EQ(held.PDReserved81, marker);
    EXPECT_EQ(held.PDDrawIndexedOnce, marker);
}
