/*
 * Holds the one renderer table, the 2-D target and scale, the shared empty slot functions, and two
 * helpers.
 */
#include "device/RenderTable.h"

#include "maths/Vector.h"

PDRenderFunctionTable bzgRenderTable;
bzViewport *bzg2DDrawMode;
float bzg2DScaleX = 1.0f;
float bzg2DScaleY = 1.0f;

void PDSharedEmptySlot() {}
void PDSharedEmptyItemSlot(bzViewport *, bzLump *) {}

int32_t bz_SetLight(int32_t index, const void *light, const void *matrix)
{
    if (!bzgRenderTable.PDSetLight)
        return -1;
    return bzgRenderTable.PDSetLight(index, light, matrix);
}

int32_t PolygonCornerVector(const bzV3 *corners, int32_t i, bzV3 *out, int32_t n, int32_t negate)
{
    const bzV3 *a = &corners[i];
    const bzV3 *b = &corners[i == 0 ? n - 1 : i - 1];
    bzV3 x;
    bz_V3_CrossInto(a, b, &x);
    if (negate)
        x = {{{-x.x, -x.y, -x.z}}};
    *out = x;
    // The threshold scales with both corners' squared lengths, so the test depends on the angle
    // between the corners, not on their distance from the eye.
    return bz_V3_Dot(&x, &x) > 9.9999994e-11f * bz_V3_Dot(a, a) * bz_V3_Dot(b, b) ? 1 : 0;
}
