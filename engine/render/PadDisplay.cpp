/*
 * Draws one pad record as debug text and bars: a header line with its type and device, its
 * emulation speed when set, and then the logical buttons in pairs, with even buttons in the left
 * column and odd ones 600 units to the right. Each button line's y is the result of the font
 * print, and the next pair starts below the lower of its two lines.
 */
#include "render/PadDisplay.h"

#include "device/RenderTable.h"
#include "input/Pad.h"
#include "render/Font.h"

namespace
{
constexpr float kColumnStep = 600.0f;
constexpr float kBarWidth = 64.0f;
constexpr float kBarHeight = 8.0f;
constexpr float kTextIndent = 72.0f;
constexpr uint32_t kBackground = 0xFF404040;
constexpr uint32_t kAnalogBar = 0xFF20E020;
constexpr uint32_t kDigitalBar = 0xFFE0E020;

bool IsAxis(int32_t button)
{
    return button == 0 || button == 3 || button == 7 || button == 10 || button == 14 ||
           button == 17;
}

void Rect(float x, float y, float w, float h, uint32_t colour)
{
    // Nothing is drawn while the renderer has no rectangle slot, or for a zero or negative width,
    // so a value of 0 shows only the background bar.
    if (bzgRenderTable.PDDraw2DRect && w > 0.0f)
        bzgRenderTable.PDDraw2DRect(x, y, w, h, colour, 0, nullptr, nullptr);
}

const char *Flag(uint32_t word, int32_t button)
{
    return (word >> button) & 1u ? "1" : "0";
}

float DrawButton(const PadState &p, int32_t button, float x, float y)
{
    Rect(x, y, kBarWidth, kBarHeight, kBackground);
    const uint32_t colour = (p.analogCaps >> button) & 1u ? kAnalogBar : kDigitalBar;
    const int32_t i8 = p.valueI8[button];
    // Axes grow from the bar's centre at a quarter of the value: -64 gives a length of -16, so the
    // rect runs from x+16 to x+32. Other buttons grow from the left edge at half the value's
    // magnitude.
    if (IsAxis(button))
    {
        // From the bar's middle, left for negative values.
        float length = static_cast<float>(i8) / 4.0f;
        float middle = x + kBarWidth / 2.0f;
        Rect(length < 0.0f ? middle + length : middle, y, length < 0.0f ? -length : length,
             kBarHeight, colour);
    }
    else
    {
        float length = static_cast<float>(i8 < 0 ? -i8 : i8) / 2.0f;
        Rect(x, y, length, kBarHeight, colour);
    }
    return static_cast<float>(bz_Font_Printf(
        nullptr, 0, x + kTextIndent, y, 0.0f, "[%d]%s %s %s\t%.4f\t\t%d\t\t%d %s", button,
        Flag(p.down, button), Flag(p.pressed, button), Flag(p.repeat, button),
        static_cast<double>(p.value[button]), i8, p.valueI16[button], bz_Input_ButtonName(button)));
}
} // namespace

float bz_Input_DrawPad(int32_t pad, float x, float y)
{
    if (pad < 0 || pad >= BZ_INPUT_PADS)
        return y;
    const PadState &p = bzgPads[pad];
    y = static_cast<float>(
        bz_Font_Printf(nullptr, 0, x, y, 0.0f, "type:%s - Device %d", bz_Input_TypeName(pad), pad));
    // The speed is printed as its reciprocal, so a zero speed is skipped rather than divided by.
    if (p.type != BZ_PAD_TYPE_NOT_CONNECTED && p.emulationSpeed != 0.0f)
        y = static_cast<float>(bz_Font_Printf(nullptr, 0, x, y, 0.0f, "Emulation speed:%f",
                                              static_cast<double>(1.0f / p.emulationSpeed)));
    for (int32_t button = 0; button < BZ_INPUT_BUTTONS; button += 2)
    {
        float left = DrawButton(p, button, x, y);
        float right = DrawButton(p, button + 1, x + kColumnStep, y);
        y = left > right ? left : right;
    }
    return y;
}
