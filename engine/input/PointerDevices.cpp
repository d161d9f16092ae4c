/*
 * Keeps a fixed table of up to BZ_POINTER_MOST device records in file-scope state, where only the
 * first count entries are valid. Every index-based query goes through At, so an index outside [0,
 * count) falls back to the query's bad-index answer. With count at 0 that fallback is what every
 * index query gives. The pointer-based operations skip the table and act on whatever record the
 * caller passes. Effects hang off a record as a singly linked list that grows at the head;
 * RemoveEffect and FreeEffects unlink the nodes and give them back with bz_MemFree.
 */
#include "input/PointerDevices.h"

#include "core/Error.h"
#include "core/Memory.h"

namespace
{
// Backing store for every index query; only devices[0..count-1] count as present.
struct PointerState
{
    bzPointerDevice devices[BZ_POINTER_MOST];
    int32_t count;
};
// As a namespace-scope object it starts zero-initialised, so count is 0 before any call.
PointerState gPointers;

// Every index entry point relies on this range check against count. With count 0, index 0 already
// gives null.
bzPointerDevice *At(int32_t index)
{
    return index >= 0 && index < gPointers.count ? &gPointers.devices[index] : nullptr;
}

// Keeps reads inside the 21 button words: button 21 or -1 gives false, so the caller gets 0
// instead of a read past the array.
bool GoodButton(int32_t button)
{
    return button >= 0 && button < BZ_POINTER_BUTTONS;
}
} // namespace

void bz_Pointer_Clear()
{
    // Only the count is reset: the records' fields, effect lists included, stay in memory
    // untouched.
    gPointers.count = 0;
}

int32_t bz_Pointer_Count()
{
    return gPointers.count;
}

float bz_Pointer_GetValue(int32_t index)
{
    const bzPointerDevice *d = At(index);
    return d ? d->value : 0.0f;
}

uint32_t bz_Pointer_GetButtonWord(int32_t index, int32_t button)
{
    const bzPointerDevice *d = At(index);
    // Both checks must pass: a present device asked for button 21 still gives 0.
    return d && GoodButton(button) ? d->buttons[button] : 0u;
}

int32_t bz_Pointer_ButtonHeld(int32_t index, int32_t button)
{
    // Tests the 0x2 bit alone: a word of 3 gives 1, a word of 1 gives 0.
    return (bz_Pointer_GetButtonWord(index, button) & BZ_POINTER_BUTTON_DOWN) ? 1 : 0;
}

int32_t bz_Pointer_ButtonPressed(int32_t index, int32_t button)
{
    // Pressed reuses the held test, so it reports the same value on every call while the bit stays
    // set, with no edge between calls.
    return bz_Pointer_ButtonHeld(index, button);
}

int32_t bz_Pointer_GetExtra(int32_t index, int32_t *out)
{
    const bzPointerDevice *d = At(index);
    if (!d)
        return -1;
    // A null out is allowed; the status still reports whether the index was valid.
    if (out)
        *out = d->extra;
    return 0;
}

int32_t bz_Pointer_Check(int32_t index)
{
    return At(index) ? 0 : -1;
}

// Reads nothing from the device; like Check, it only validates the index.
int32_t bz_Pointer_Poll(int32_t index)
{
    return At(index) ? 0 : -1;
}

int32_t bz_Pointer_SetMode(int32_t index, int32_t mode)
{
    bzPointerDevice *d = At(index);
    if (!d)
        return -1;
    // Modes 0, 3 and anything above 6 match no branch: the previous size stays and 0 is still
    // returned.
    if (mode == 1)
    {
        d->modeWidth = 320;
        d->modeHeight = 240;
    }
    else if (mode == 2)
    {
        d->modeWidth = 640;
        d->modeHeight = 480;
    }
    else if (mode >= 4 && mode <= 6)
        d->modeWidth = d->modeHeight = 0;
    return 0;
}

int32_t bz_Pointer_GetMode(int32_t index)
{
    const bzPointerDevice *d = At(index);
    if (!d)
        return 0;
    // Any other size reads back as 3, including the 0 x 0 that ClearMode or modes 4 to 6 leave.
    if (d->modeWidth == 320 && d->modeHeight == 240)
        return 1;
    return d->modeWidth == 640 && d->modeHeight == 480 ? 2 : 3;
}

int32_t bz_Pointer_ClearMode(int32_t index)
{
    bzPointerDevice *d = At(index);
    if (!d)
        return -1;
    d->modeWidth = d->modeHeight = 0;
    return 0;
}

void bz_Pointer_SetPlace(bzPointerDevice *device, int32_t x, int32_t y)
{
    if (!device)
        return;
    device->x = x;
    device->y = y;
}

void bz_Pointer_Enable(bzPointerDevice *device, int32_t on)
{
    if (device)
        device->enabled = on ? 1 : 0;
}

float bz_Pointer_ReadValue(const bzPointerDevice *device)
{
    return device ? device->value : 0.0f;
}

bzPointerEffect *bz_Pointer_AddEffect(bzPointerDevice *device, float a, float b, float c, float d)
{
    if (!device)
        return nullptr;
    // BZ_MEM_CLEAR gives a zeroed node before the fields below are filled.
    auto *e = static_cast<bzPointerEffect *>(bz_MemAlloc(sizeof(bzPointerEffect), BZ_MEM_CLEAR));
    if (!e)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // The first two arguments land swapped: b goes to slot 0 and a to slot 1.
    e->values[0] = b;
    e->values[1] = a;
    e->values[2] = c;
    e->values[3] = d;
    e->strength = BZ_POINTER_DEFAULT_STRENGTH;
    // Head insertion makes the newest node first; it stays on the record's list until RemoveEffect
    // unlinks and frees it.
    e->next = device->effects;
    device->effects = e;
    return e;
}

void bz_Pointer_RemoveEffect(bzPointerDevice *device, bzPointerEffect *effect)
{
    if (!device || !effect)
        return;
    // link holds the address of the pointer that refers to the current node, so unlinking the head
    // and unlinking a later node are the same assignment.
    for (bzPointerEffect **link = &device->effects; *link; link = &(*link)->next)
        if (*link == effect)
        {
            *link = effect->next;
            bz_MemFree(effect);
            return;
        }
}

void bz_Pointer_FreeEffects(bzPointerDevice *device)
{
    // Each pass removes the current head, so the search in RemoveEffect stops at once; the loop
    // ends with effects null.
    while (device && device->effects)
        bz_Pointer_RemoveEffect(device, device->effects);
}

void bz_Pointer_SetEffectStrength(bzPointerEffect *effect, float strength)
{
    if (effect)
        effect->strength = strength == 0.0f ? BZ_POINTER_DEFAULT_STRENGTH : strength;
}

float bz_Pointer_DefaultStrength()
{
    return BZ_POINTER_DEFAULT_STRENGTH;
}
