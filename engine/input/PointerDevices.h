// The pointer device table: records of further pointing devices, each with a value, 21 button
// words, a display mode, an extra value, a place, an enable word and a list of effect nodes.
// Nothing in this program adds a device: the table's count stays 0, so every query by index
// gives its answer for a bad index (0, or -1 where it returns a status). The operations on a
// given record (its place, enable word, effect nodes and value) work on any record a caller
// holds. Main thread only.
// The table's further operations whose bodies are empty or only give 0 (twenty of them) are
// not built here: nothing calls them and nothing gives their names or arguments, so empty
// functions under made-up names would be steps no one takes, which no caller could tell from
// their absence.
#pragma once

#include <cstdint>

constexpr int32_t BZ_POINTER_BUTTONS = 21;
constexpr int32_t BZ_POINTER_MOST = 4;
// Bit of a button word: the button is down.
constexpr uint32_t BZ_POINTER_BUTTON_DOWN = 0x2;
// The strength of an effect node given none.
constexpr float BZ_POINTER_DEFAULT_STRENGTH = 0.5f;

struct bzPointerEffect
{
    float values[4]; // as given: the second argument first, then the first, third and fourth
    float strength;
    bzPointerEffect *next;
};

struct bzPointerDevice
{
    float value;
    uint32_t buttons[BZ_POINTER_BUTTONS];
    int32_t modeWidth, modeHeight;
    int32_t extra;
    bzPointerEffect *effects;
    int32_t x, y;    // the place set by bz_Pointer_SetPlace
    int32_t enabled; // 0 or 1
};

// Empties the table (count 0).
void bz_Pointer_Clear();
int32_t bz_Pointer_Count();
// By index 0..count-1; a bad index gives 0 (or -1 for a status).
float bz_Pointer_GetValue(int32_t index);
uint32_t bz_Pointer_GetButtonWord(int32_t index, int32_t button);
// 1 when bit 1 of the button word is set: held, and pressed (the same test).
int32_t bz_Pointer_ButtonHeld(int32_t index, int32_t button);
int32_t bz_Pointer_ButtonPressed(int32_t index, int32_t button);
// The extra value into out; 0, or -1 for a bad index (out untouched).
int32_t bz_Pointer_GetExtra(int32_t index, int32_t *out);
// 0 for a device of the table, -1 for a bad index.
int32_t bz_Pointer_Check(int32_t index);
int32_t bz_Pointer_Poll(int32_t index);
// Mode 1: 320 x 240, 2: 640 x 480, 4, 5 and 6: 0 x 0 (others leave the mode); 0, or -1 for a
// bad index.
int32_t bz_Pointer_SetMode(int32_t index, int32_t mode);
// 1 for 320 x 240, 2 for 640 x 480, 3 for any other mode, 0 for a bad index.
int32_t bz_Pointer_GetMode(int32_t index);
// The mode 0 x 0; 0, or -1 for a bad index.
int32_t bz_Pointer_ClearMode(int32_t index);

// On a given record (null is ignored).
void bz_Pointer_SetPlace(bzPointerDevice *device, int32_t x, int32_t y);
void bz_Pointer_Enable(bzPointerDevice *device, int32_t on);
float bz_Pointer_ReadValue(const bzPointerDevice *device);
// A new node at the head of the record's list, its values in the order (b, a, c, d) and the
// default strength; null (last-error 14) when memory runs out.
bzPointerEffect *bz_Pointer_AddEffect(bzPointerDevice *device, float a, float b, float c, float d);
// Takes the node out of the record's list and frees it; a node not in the list is left alone.
void bz_Pointer_RemoveEffect(bzPointerDevice *device, bzPointerEffect *effect);
void bz_Pointer_FreeEffects(bzPointerDevice *device);
// 0.0 stands for the default strength.
void bz_Pointer_SetEffectStrength(bzPointerEffect *effect, float strength);
// The default strength.
float bz_Pointer_DefaultStrength();
