/*
 * Compares the build settings a program was compiled with against this library's own, reporting
 * each mismatch and counting them.
 */
#include "startup/BuildSettings.h"

#include "core/Error.h"
#include "pc/PcDebug.h"

bzBuildSettings bz_LibraryBuildSettings()
{
    // Being inline, bz_BuildSettingsHere expands in this file, so the result holds the switches
    // and sizes the library itself was compiled with.
    return bz_BuildSettingsHere();
}

int32_t bz_TestBuildSettings(const bzBuildSettings *game)
{
    if (!game)
        return 0;
    const bzBuildSettings lib = bz_LibraryBuildSettings();
    // A switch counts as a difference only when the game has it and the library lacks it; a size
    // counts on any inequality.
    const struct
    {
        bool differs;
        const char *text;
    } checks[] = {
        {game->hardwareVector && !lib.hardwareVector,
         "HardwareVector defined in game but not in lib"},
        {game->debugBuild && !lib.debugBuild, "DebugBuild defined in game but not in lib"},
        {game->sizeofV3 != lib.sizeofV3, "sizeof(bzV3) miss match"},
        {game->sizeofM34 != lib.sizeofM34, "sizeof(bzM34) miss match"},
        {game->sizeofLump != lib.sizeofLump, "sizeof(bzLump) miss match"},
    };
    PDDebugWrite("\r\n***** Testing build settings *****\r\n");
    int32_t differences = 0;
    for (const auto &c : checks)
        if (c.differs)
        {
            ++differences;
            bz_ReportError("bz_TestBuildSettings", "%s", c.text);
        }
    PDDebugWrite("***** Done *****\r\n\r\n");
    return differences;
}
