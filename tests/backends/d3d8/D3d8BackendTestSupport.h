// The fixture of the Direct3D 8 back end's tests on the recording device: the display set up
// through the back end's own slots on a recording Direct3D object (no window), the waits of
// lost-device recovery counted instead of slept, the window pump's re-activation played by the
// test, and the call log of the device read back.
#pragma once

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "device/RenderTable.h"
#include "pc/PcScreen.h"
#include "pc/PcWindow.h"
#include "pc/d3d8/D3d8Recorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

class D3d8BackendTest : public ::testing::Test
{
public:
    // What the next Direct3D object answers; tests change it before Open().
    static PD3DRecorderConfig &Config()
    {
        static PD3DRecorderConfig config;
        return config;
    }
    // Methods the next object takes in place of the recorder's (null: the recorder's own).
    static const IDirect3D8Methods *&Methods()
    {
        static const IDirect3D8Methods *methods = nullptr;
        return methods;
    }
    static uint32_t &Waits()
    {
        static uint32_t waits = 0;
        return waits;
    }
    static uint32_t &Reactivations()
    {
        static uint32_t count = 0;
        return count;
    }
    static uint32_t &ServiceStarts()
    {
        static uint32_t count = 0;
        return count;
    }

    static IDirect3D8 *MakeObject(uint32_t version)
    {
        if (version != D3D_SDK_VERSION)
            return nullptr;
        IDirect3D8 *d3d = PD3DCreateRecorder(&Config());
        if (d3d && Methods())
            d3d->methods = Methods();
        return d3d;
    }
    static int32_t Pump()
    {
        if (Reactivations() == 0)
            return 0;
        --Reactivations();
        return 1;
    }
    static void Sleep(uint32_t) { ++Waits(); }
    static void Start() { ++ServiceStarts(); }

protected:
    void SetUp() override
    {
        PD3DRecorderDefaults(&Config());
        Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
        Methods() = nullptr;
        Waits() = 0;
        Reactivations() = 0;
        ServiceStarts() = 0;
        bzgDX8DisplayHooks = {MakeObject, Pump, Start};
        PDSetSleepFunction(Sleep);
        // Every display set-up writes the display layer's windowed flag.
        savedWindowed_ = bzgWindowed;
    }

    void TearDown() override
    {
        DX8_ShutdownDisplay();
        DX8_DefaultDisplayHooks();
        PDSetSleepFunction(nullptr);
        Methods() = nullptr;
        bzgWindowed = savedWindowed_;
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }

    // The display through the slots, with no window.
    int32_t Open(uint32_t flags = BZ_DISPLAY_32BIT, int32_t width = 640, int32_t height = 480,
                 int32_t refresh = 0, int32_t adapter = 0)
    {
        if (int32_t code = DX8_CreateDisplayInterface(nullptr))
            return code;
        return DX8_SetDisplayMode(adapter, width, height, 0, 0, 0.0f,
                                  flags | BZ_DX8_DISPLAY_NO_WINDOW | BZ_DX8_DISPLAY_KEEP_WINDOW,
                                  refresh);
    }

    IDirect3DDevice8 *Device() const { return bzgDX8Display.device; }

    std::string Log() const { return Device() ? PD3DRecorderLog(Device()) : ""; }
    void ClearLog() const
    {
        if (Device())
            PD3DRecorderClearLog(Device());
    }
    // The lines of the log that begin with the call's name.
    std::vector<std::string> Calls(const std::string &name) const
    {
        std::vector<std::string> out;
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            if (line == name || line.rfind(name + " ", 0) == 0)
                out.push_back(line);
        return out;
    }

    KeepAlive keepAlive_;
    int32_t savedWindowed_ = 0;
};
