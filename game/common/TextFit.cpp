#include "game/common/TextFit.h"

#include "render/Font.h"

#include <cmath>

namespace
{
constexpr int32_t kSteps = 8; // sizes tried from 1 down to the smallest
constexpr uint32_t kLeftTop = 1u | 8u;

// The size the text covers at scale k of the screen's scales, wrapped inside width (0: one
// line), in 2-D units.
void SizeAt(bzFont *font, const char *text, float k, float width, float *size)
{
    const float sx = bzTextScaleX, sy = bzTextScaleY;
    bzTextScaleX = k;
    bzTextScaleY = k;
    int32_t rect[4] = {};
    bz_Font_MeasureText(font, text, kLeftTop, width > 0.0f ? width / k : 0.0f, rect);
    bzTextScaleX = sx;
    bzTextScaleY = sy;
    size[0] = static_cast<float>(rect[0] + rect[2]);
    size[1] = static_cast<float>(rect[1] + rect[3]);
}
} // namespace

float TextFit_Measure(bzFont *font, const char *text, float width, float height, float *wrap,
                      float *size)
{
    float k = 1.0f;
    *wrap = 0.0f;
    for (int32_t i = 0; i <= kSteps; ++i)
    {
        k = 1.0f - (1.0f - TEXT_FIT_SMALLEST) * static_cast<float>(i) / kSteps;
        SizeAt(font, text, k, 0.0f, size);
        if (size[0] <= width + 0.5f)
            return k;
    }
    // No size holds it on one line: the largest size whose wrapped lines fit the height.
    for (int32_t i = 0; i <= kSteps; ++i)
    {
        k = 1.0f - (1.0f - TEXT_FIT_SMALLEST) * static_cast<float>(i) / kSteps;
        SizeAt(font, text, k, width, size);
        if (size[1] <= height + 0.5f)
            break;
    }
    *wrap = width;
    return k;
}

float TextFit_Print(bzFont *font, const char *text, uint32_t flags, float x, float y, float width,
                    float height)
{
    if (!text || !text[0])
        return y;
    float wrap = 0.0f;
    float size[2] = {};
    const float k = TextFit_Measure(font, text, width, height, &wrap, size);
    float left = x;
    if (wrap > 0.0f)
    {
        // A wrapped text is laid out in the whole room, aligned inside it.
        if (flags & BZ_TEXT_CENTRE)
            left = x - width * 0.5f;
        else if (flags & BZ_TEXT_RIGHT)
            left = x - width;
        flags &= ~static_cast<uint32_t>(BZ_TEXT_RIGHT);
    }
    const float sx = bzTextScaleX, sy = bzTextScaleY;
    bzTextScaleX = sx * k;
    bzTextScaleY = sy * k;
    const int32_t below = bz_Font_PrintString(font, text, flags, left / k, y / k, wrap / k);
    bzTextScaleX = sx;
    bzTextScaleY = sy;
    // The printer answers in screen pixels.
    return sy > 0.0f ? static_cast<float>(below) / sy : y;
}
