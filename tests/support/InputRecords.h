// The input layer's real pad records set up for a test without devices: pad 0 the keyboard
// (default key map, every key up), pad 1 the mouse, no typed keys queued. Everything is cleared
// again when the record goes, so that no test sees another's keys or mouse.
#pragma once

#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/Pad.h"

#include <cstring>

struct InputRecords
{
    InputRecords()
    {
        Clear();
        bz_Pad_MakeKeyboard(&bzgPads[0], 0);
        PadState &mouse = bzgPads[1];
        bz_Pad_SetDefaults(&mouse);
        mouse.type = BZ_PAD_TYPE_MOUSE;
        mouse.flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE;
        bzgMouseDevice = &mouse;
    }
    ~InputRecords() { Clear(); }
    InputRecords(const InputRecords &) = delete;
    InputRecords &operator=(const InputRecords &) = delete;

    static void Clear()
    {
        std::memset(bzgPads, 0, sizeof bzgPads);
        bzgKeyboardDevice = nullptr;
        bzgMouseDevice = nullptr;
        PDFlushChars();
    }

    PadState &Keyboard() { return bzgPads[0]; }
    PadState &Mouse() { return bzgPads[1]; }
    // A key down on its first frame, or up.
    void Press(int32_t key, bool down)
    {
        Keyboard().keyState[key].bits =
            down ? BZ_KEY_STATE_DOWN | BZ_KEY_STATE_REPEAT | BZ_KEY_STATE_FIRST : 0u;
    }
};
