#include "startup/BuildSettings.h"

#include "core/Error.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

// A program built as the library was passes without a report; each setting that differs is
// reported on its own, in order, under the check's caption.
TEST(BuildSettings, AProgramBuiltAsTheLibraryPassesAndEachDifferenceIsReported)
{
    KeepAlive keep;
    const bzBuildSettings same = bz_BuildSettingsHere();
    EXPECT_EQ(same.sizeofV3, 12u);
    EXPECT_EQ(same.sizeofM34, 48u);
    uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(bz_TestBuildSettings(&same), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    EXPECT_EQ(bz_TestBuildSettings(nullptr), 0);

    const bzBuildSettings lib = bz_LibraryBuildSettings();
    struct Case
    {
        void (*change)(bzBuildSettings &);
        const char *text; // null: no report
    };
    const Case cases[] = {
        {[](bzBuildSettings &s) { s.sizeofV3 = 16; }, "sizeof(bzV3) miss match"},
        {[](bzBuildSettings &s) { s.sizeofM34 = 64; }, "sizeof(bzM34) miss match"},
        {[](bzBuildSettings &s) { s.sizeofLump -= 8; }, "sizeof(bzLump) miss match"},
        {[](bzBuildSettings &s) { s.hardwareVector = 1; },
         lib.hardwareVector ? nullptr : "HardwareVector defined in game but not in lib"},
        // Only a game that has a switch the library lacks is refused, not the other way round.
        {[](bzBuildSettings &s) { s.hardwareVector = 0; }, nullptr},
        {[](bzBuildSettings &s) { s.debugBuild = 1; },
         lib.debugBuild ? nullptr : "DebugBuild defined in game but not in lib"},
        {[](bzBuildSettings &s) { s.debugBuild = 0; }, nullptr},
    };
    for (const Case &c : cases)
    {
        bzBuildSettings game = lib;
        c.change(game);
        reports = bz_Error_ReportCount();
        EXPECT_EQ(bz_TestBuildSettings(&game), c.text ? 1 : 0);
        if (!c.text)
        {
            EXPECT_EQ(bz_Error_ReportCount(), reports);
            continue;
        }
        ASSERT_EQ(bz_Error_ReportCount(), reports + 1) << c.text;
        EXPECT_STREQ(bz_Error_LastReportCaption(), "bz_TestBuildSettings");
        EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind(c.text, 0), 0u)
            << bz_Error_LastReportText();
    }

    // Every size wrong at once: three reports, the last for the lump.
    bzBuildSettings all = lib;
    all.sizeofV3 = all.sizeofM34 = all.sizeofLump = 1;
    reports = bz_Error_ReportCount();
    EXPECT_EQ(bz_TestBuildSettings(&all), 3);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 3);
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("sizeof(bzLump) miss match", 0), 0u);
}
