// A scripted stand-in for the window system under the input device layer: controllers are
// attached, detached and moved by the test, and keys, mouse and focus are fed straight into the
// layer's feed. Install it before PDInput_Open; it puts the system's back end back when it goes.
#pragma once

#include "pc/PcInput.h"
#include "pc/PcInputBackEnd.h"

#include <cstdio>
#include <cstring>

class FakeInputBackEnd
{
public:
    static constexpr int32_t kMaxJoysticks = 8;

    struct Joystick
    {
        bool attached;
        bool opened;
        PDJoystickInfo info;
        PDJoyState2 state; // native: axes -32768..32767
    };

    FakeInputBackEnd()
    {
        Self() = this;
        static constexpr PDInputBackEnd table = {
            Open,          Close,        nullptr,  Count,     Info,     OpenJoystick,
            CloseJoystick, ReadJoystick, Relative, GetCursor, SetCursor};
        PDInput_SetBackEnd(&table);
    }
    ~FakeInputBackEnd()
    {
        PDInput_Close();
        PDInput_SetBackEnd(nullptr);
        Self() = nullptr;
    }
    FakeInputBackEnd(const FakeInputBackEnd &) = delete;
    FakeInputBackEnd &operator=(const FakeInputBackEnd &) = delete;

    bool failOpen = false;
    // The window cursor, in client coordinates; every move the program makes is counted.
    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t cursorMoves = 0;
    int32_t relativeMouse = 0;
    int32_t joystickCount = 0;
    Joystick joysticks[kMaxJoysticks] = {};

    // Attaches a controller at the next index; returns the index.
    int32_t Attach(uint16_t vendor, uint16_t product, const char *name, int32_t joystickId,
                   int32_t controller = 0, int32_t axes = 6, int32_t buttons = 16, int32_t povs = 1)
    {
        Joystick &j = joysticks[joystickCount];
        j = {};
        j.attached = true;
        j.info.vendor = vendor;
        j.info.product = product;
        j.info.joystickId = joystickId;
        j.info.controller = controller;
        j.info.axes = axes;
        j.info.buttons = buttons;
        j.info.povs = povs;
        std::snprintf(j.info.name, sizeof j.info.name, "%s", name);
        for (uint32_t &p : j.state.pov)
            p = PD_DI_POV_CENTRED;
        return joystickCount++;
    }
    void Unplug(int32_t index) { joysticks[index].attached = false; }
    // Installs the stand-in without its start entry, as on a system that has no input layer.
    static void Unload()
    {
        static constexpr PDInputBackEnd table = {
            nullptr,       Close,        nullptr,  Count,     Info,     OpenJoystick,
            CloseJoystick, ReadJoystick, Relative, GetCursor, SetCursor};
        PDInput_SetBackEnd(&table);
    }

    static void Key(uint32_t code, bool down, uint32_t time = 0)
    {
        PDInput_FeedKey(code, down, time);
    }
    static void Move(int32_t dx, int32_t dy)
    {
        PDInput_FeedMouseAxis(PD_DIMOFS_X, dx, 0);
        PDInput_FeedMouseAxis(PD_DIMOFS_Y, dy, 0);
    }
    static void Wheel(int32_t counts) { PDInput_FeedMouseAxis(PD_DIMOFS_Z, counts, 0); }
    static void Button(int32_t button, bool down) { PDInput_FeedMouseButton(button, down, 0); }
    static void Focus(bool has) { PDInput_FeedFocus(has, 0); }

private:
    static FakeInputBackEnd *&Self()
    {
        static FakeInputBackEnd *self;
        return self;
    }
    static int32_t Open() { return Self() && !Self()->failOpen; }
    static void Close() {}
    static int32_t Count() { return Self() ? Self()->joystickCount : 0; }
    static int32_t Info(int32_t index, PDJoystickInfo *info)
    {
        if (!Self() || index < 0 || index >= Self()->joystickCount ||
            !Self()->joysticks[index].attached)
            return 0;
        *info = Self()->joysticks[index].info;
        return 1;
    }
    static void *OpenJoystick(int32_t index)
    {
        PDJoystickInfo info;
        if (!Info(index, &info))
            return nullptr;
        Self()->joysticks[index].opened = true;
        return &Self()->joysticks[index];
    }
    static void CloseJoystick(void *handle) { static_cast<Joystick *>(handle)->opened = false; }
    static int32_t ReadJoystick(void *handle, PDJoyState2 *state)
    {
        auto *j = static_cast<Joystick *>(handle);
        if (!j->attached)
            return 0;
        *state = j->state;
        return 1;
    }
    static int32_t GetCursor(int32_t *x, int32_t *y)
    {
        if (!Self())
            return 0;
        *x = Self()->cursorX;
        *y = Self()->cursorY;
        return 1;
    }
    static void SetCursor(int32_t x, int32_t y)
    {
        if (!Self())
            return;
        Self()->cursorX = x;
        Self()->cursorY = y;
        ++Self()->cursorMoves;
    }
    static void Relative(int32_t on)
    {
        if (Self())
            Self()->relativeMouse = on;
    }
};
