// The front end's runtime fixture: a temporary DATA with the colour table and the screen grid,
// the front end started and the fade cleared; on leaving, the screens, the sky and the menu
// choices' pictures freed. The menu choices' record is the shell's, freed here so that the tests
// of the front end's own runtime reach the shell only through this header.
#pragma once

#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndSky.h"
#include "game/shell/FrontEndChoices.h"
#include "render/FrameDriver.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>

// In the current folder: DATA with the colour table and the screen grid, the front end started
// and the fade cleared.
inline void FrontEndRuntime_Start()
{
    mkdir("DATA", 0755);
    mkdir("DATA/FRONTEND", 0755);
    WriteWholeFile("DATA/COLOURS.TXT", "255 0 0 255\n");
    WriteWholeFile("DATA/FRONTEND/XGRID.TXT", "0\n0.5\n1\n");
    WriteWholeFile("DATA/FRONTEND/YGRID.TXT", "0\n0.5\n1\n");
    FrontEnd_Init();
    bz_Engine_ClearFade();
}
// The screens, the sky and the menu choices' pictures freed, the fade cleared.
inline void FrontEndRuntime_Stop()
{
    FrontEnd_FreeAllScreens();
    FrontEndSky_Destroy();
    FrontEnd_FreeChoices();
    bz_Engine_ClearFade();
}

class FrontEndRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override { FrontEndRuntime_Start(); }
    void TearDown() override { FrontEndRuntime_Stop(); }
    static void Script(const std::string &name, const std::string &text)
    {
        WriteWholeFile("DATA/FRONTEND/" + name + ".TXT", text);
    }
    // Enters the screen and puts its start at 10 s.
    static FrontEndScreen *Enter(int32_t slot)
    {
        FrontEnd_GotoScreen(slot, -1, -1);
        gFrontEnd.screenStartTime = 10.0f;
        return gFrontEnd.current;
    }
    // Writes the screen script of `count` plain text elements, enters its slot and checks it
    // holds them all (null when it does not).
    static FrontEndScreen *EnterPlainScreen(const std::string &name, int32_t slot, int32_t count)
    {
        std::string text;
        for (int32_t i = 0; i < count; ++i)
            text += "[ELEMENT]\n<TAGTEXT>\nX\n";
        Script(name, text);
        FrontEndScreen *s = Enter(slot);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        EXPECT_EQ(s->count, count);
        return s->count == count ? s : nullptr;
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
};
