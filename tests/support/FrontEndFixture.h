// A fixture for the front end's scripts in a temporary DATA folder: the colour table and the
// two grids written, the front end started and all its screens freed after each test; with
// helpers to write a screen script and to make a run of elements.
#pragma once

#include "game/frontend/FrontEnd.h"
#include "render/FrameDriver.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

class FrontEndFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mkdir("DATA", 0755);
        mkdir("DATA/FRONTEND", 0755);
        WriteWholeFile("DATA/COLOURS.TXT", "255 0 0 255\n0 255 0 128\n");
        WriteWholeFile("DATA/FRONTEND/XGRID.TXT", "0\n0.5\n1\n");
        WriteWholeFile("DATA/FRONTEND/YGRID.TXT", "0\n0.25\n");
        FrontEnd_Init();
    }
    void TearDown() override
    {
        FrontEnd_FreeAllScreens();
        bz_Engine_ClearFade(); // entering a screen starts a fade from black
    }
    static void Script(const std::string &name, const std::string &text)
    {
        WriteWholeFile("DATA/FRONTEND/" + name + ".TXT", text);
    }
    static std::string Elements(int32_t n)
    {
        std::string text;
        for (int32_t i = 0; i < n; ++i)
            text += "[ELEMENT]\n<METATAGTEXT>\nKEY\n";
        return text;
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
};
