// The check that a program was compiled with the build settings of the engine library it links:
// the switches that change the engine's records and the sizes of the records both sides share.
#pragma once

#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

#include <cstdint>

// One side's build settings.
struct bzBuildSettings
{
    int32_t hardwareVector; // compiled with the hardware vector forms (BZ_HARDWARE_VECTOR)
    int32_t debugBuild;     // compiled without NDEBUG
    uint32_t sizeofV3;
    uint32_t sizeofM34;
    uint32_t sizeofLump;
};

// The settings of the code that calls it, as that code was compiled.
inline bzBuildSettings bz_BuildSettingsHere()
{
    bzBuildSettings s{};
#ifdef BZ_HARDWARE_VECTOR
    s.hardwareVector = 1;
#endif
#ifndef NDEBUG
    s.debugBuild = 1;
#endif
    s.sizeofV3 = sizeof(bzV3);
    s.sizeofM34 = sizeof(bzM34);
    s.sizeofLump = sizeof(bzLump);
    return s;
}

// Compares the game's settings with the library's, between the banner lines "***** Testing
// build settings *****" and "***** Done *****" in the debug output. Each difference is reported
// fatally under the caption "bz_TestBuildSettings" ("HardwareVector defined in game but not in
// lib", "DebugBuild defined in game but not in lib", "sizeof(bzV3) miss match", "sizeof(bzM34)
// miss match", "sizeof(bzLump) miss match"); with the keep-alive switch set each is reported in
// turn. Returns the number of differences (a null record counts as none compared: 0).
int32_t bz_TestBuildSettings(const bzBuildSettings *game);

// The library's own settings.
bzBuildSettings bz_LibraryBuildSettings();
