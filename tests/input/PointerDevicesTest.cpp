// The pointer device table: empty in this program, so every query by index answers as for a bad
// index; the operations on a record a caller holds keep its place, enable word, value and
// effect nodes.
#include "input/PointerDevices.h"

#include <gtest/gtest.h>

namespace
{
TEST(PointerDevices, AnEmptyTableAnswersEveryIndexAsBad)
{
    bz_Pointer_Clear();
    EXPECT_EQ(bz_Pointer_Count(), 0);
    for (int32_t index : {-1, 0, 1, 3, 4})
    {
        int32_t extra = 77;
        EXPECT_EQ(bz_Pointer_GetValue(index), 0.0f) << index;
        EXPECT_EQ(bz_Pointer_GetButtonWord(index, 0), 0u) << index;
        EXPECT_EQ(bz_Pointer_ButtonHeld(index, 0), 0) << index;
        EXPECT_EQ(bz_Pointer_ButtonPressed(index, 0), 0) << index;
        EXPECT_EQ(bz_Pointer_GetExtra(index, &extra), -1) << index;
        EXPECT_EQ(extra, 77) << index;
        EXPECT_EQ(bz_Pointer_Check(index), -1) << index;
        EXPECT_EQ(bz_Pointer_Poll(index), -1) << index;
        EXPECT_EQ(bz_Pointer_SetMode(index, 1), -1) << index;
        EXPECT_EQ(bz_Pointer_GetMode(index), 0) << index;
        EXPECT_EQ(bz_Pointer_ClearMode(index), -1) << index;
    }
    EXPECT_EQ(bz_Pointer_DefaultStrength(), 0.5f);
}

TEST(PointerDevices, ARecordsPlaceEnableValueAndEffects)
{
    bzPointerDevice device{};
    device.value = 2.5f;
    bz_Pointer_SetPlace(&device, 12, -7);
    EXPECT_EQ(device.x, 12);
    EXPECT_EQ(device.y, -7);
    bz_Pointer_Enable(&device, 5);
    EXPECT_EQ(device.enabled, 1);
    bz_Pointer_Enable(&device, 0);
    EXPECT_EQ(device.enabled, 0);
    EXPECT_EQ(bz_Pointer_ReadValue(&device), 2.5f);
    EXPECT_EQ(bz_Pointer_ReadValue(nullptr), 0.0f);

    // Nodes go to the head, their values in the order second, first, third, fourth argument.
    bzPointerEffect *first = bz_Pointer_AddEffect(&device, 1, 2, 3, 4);
    bzPointerEffect *second = bz_Pointer_AddEffect(&device, 5, 6, 7, 8);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(device.effects, second);
    EXPECT_EQ(second->next, first);
    const float want[4] = {2, 1, 3, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first->values[i], want[i]) << i;
    EXPECT_EQ(first->strength, 0.5f);
    bz_Pointer_SetEffectStrength(first, 0.8f);
    EXPECT_FLOAT_EQ(first->strength, 0.8f);
    bz_Pointer_SetEffectStrength(first, 0.0f);
    EXPECT_EQ(first->strength, 0.5f) << "0 stands for the default";

    // A node of another record is not removed; the record's own one is.
    bzPointerDevice other{};
    bz_Pointer_RemoveEffect(&other, first);
    EXPECT_EQ(second->next, first);
    bz_Pointer_RemoveEffect(&device, second);
    EXPECT_EQ(device.effects, first);
    bz_Pointer_FreeEffects(&device);
    EXPECT_EQ(device.effects, nullptr);
    EXPECT_EQ(bz_Pointer_AddEffect(nullptr, 1, 2, 3, 4), nullptr);
}
} // namespace
