// The renderer choice at start-up by the API setting and the DirectX version found.
#include "backends/d3d8/D3d8Image.h"
#include "backends/gl/GlImage.h"
#include "backends/gl/GlRenderer.h"
#include "core/Error.h"
#include "device/RenderTable.h"
#include "models/ModelLoad.h"
#include "settings/Registry.h"
#include "game/shell/Platform.h"
#include "game/common/Settings.h"
#include "startup/RendererChoice.h"

#include "RegistryStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The string this returns marks the Direct3D back end, so the driver-name check shows which
// install probe the selection ran.
const char *Direct3DMarker()
{
    return "Direct3D 8";
}
// Stands in for the Direct3D installer: it fills only the driver-name entry, which is enough for
// the cases to tell it apart from the OpenGL table.
void InstallDirect3D(PDRenderFunctionTable *table)
{
    table->PDGetDriverName = Direct3DMarker;
}
// The version the DirectX probe reports, set by each case: major in the high byte and minor in the
// low byte, so 0x800 is reported as "8.0" and 0x801 as 8.1.
uint32_t gDirectX;
int32_t DirectX(uint32_t *version)
{
    *version = gDirectX;
    return 0;
}
int32_t NoDevice()
{
    return 0;
}
// Reports one fixed system version, so only the DirectX version and the API setting vary between
// cases.
int32_t SystemVersion(uint32_t *version)
{
    *version = 0x501;
    return 0;
}

class RendererSelectTest : public ::testing::Test
{
protected:
    // The selection overwrites the global render table, so it and the model loader are saved here
    // and put back in TearDown.
    void SetUp() override
    {
        saved_ = bzgRenderTable;
        savedLoader_ = bzgModel_mdxLoader;
        Game_ResetSettings();
    }
    // The cases lower the Direct3D flag and the texture-size test writes 7 into both limits, so
    // these are reset for the next test.
    void TearDown() override
    {
        bzgRenderTable = saved_;
        bzgModel_mdxLoader = savedLoader_;
        gGamePlatform.direct3D = 1;
        Game_ResetSettings();
        bzgDX8Image.sizeLimit = 2048;
        bzgOGLMaxTextureSize = 2048;
    }
    PDRenderFunctionTable saved_ = {};
    bzModel *(*savedLoader_)(const char *, uint32_t) = nullptr;
};

TEST_F(RendererSelectTest, ApiAndDirectXVersionChooseTheTableTheFlagAndTheReport)
{
    const char *const kTooOld = "Your version of DX is %d.%d, this is not high enough.\nPlease "
                                "install at least DX8.1 or select the OpenGL option";
    struct Case
    {
        int32_t api;
        uint32_t directX;
        const char *driver;
        int32_t direct3D;
        const char *version; // the version the report shows, or null for no report
    };
    // Read as API then DirectX: API 0 falls back to OpenGL silently below 8.1, API 1 keeps
    // Direct3D but reports any version below 8.1, API 2 always gives OpenGL, and 8.1 under API 0
    // or 1 gives Direct3D with no report.
    const Case cases[] = {
        {0, 0, "OpenGL", 0, nullptr},         {0, 0x800, "OpenGL", 0, nullptr},
        {0, 0x801, "Direct3D 8", 1, nullptr}, {1, 0, "Direct3D 8", 1, "0.0"},
        {1, 0x800, "Direct3D 8", 1, "8.0"},   {1, 0x801, "Direct3D 8", 1, nullptr},
        {2, 0, "OpenGL", 0, nullptr},         {2, 0x800, "OpenGL", 0, nullptr},
        {2, 0x801, "OpenGL", 0, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "API " << c.api << " DirectX " << c.directX);
        KeepAlive keep;
        const uint32_t before = bz_Error_ReportCount();
        gGameSettings.reg.api = c.api;
        // An OpenGL choice clears this flag, so each case starts it at 1 again.
        gGamePlatform.direct3D = 1;
        gDirectX = c.directX;
        // Zeroing the table means a non-null driver name afterwards proves an installer ran in
        // this case.
        bzgRenderTable = {};
        const bzRendererProbes probes = {NoDevice, SystemVersion, DirectX, InstallDirect3D,
                                         PDInstallGLRenderer};
        Game_SelectRenderer(&probes);
        ASSERT_NE(bzgRenderTable.PDGetDriverName, nullptr);
        EXPECT_STREQ(bzgRenderTable.PDGetDriverName(), c.driver);
        EXPECT_EQ(gGamePlatform.direct3D, c.direct3D);
        if (!c.version)
            EXPECT_EQ(bz_Error_ReportCount(), before);
        else
        {
            ASSERT_EQ(bz_Error_ReportCount(), before + 1);
            EXPECT_STREQ(bz_Error_LastReportCaption(), "DirectX version error.");
            // The expected version is written as "M.m", so the digits sit at index 0 and 2; "8.0"
            // gives major 8 and minor 0.
            int major = c.version[0] - '0';
            int minor = c.version[2] - '0';
            char text[256];
            std::snprintf(text, sizeof text, kTooOld, major, minor);
            // rfind with position 0 returns 0 only when the formatted message is a prefix of the
            // report text.
            EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind(text, 0), 0u)
                << bz_Error_LastReportText();
        }
    }
}

// The "API" value as the registry holds it reaches the choice through the game's settings: only 0
// lets an old DirectX fall back to OpenGL without a word, only 2 forces OpenGL, and any other
// value (one the options screen never writes) leaves the choice to the Direct3D flag, so on
// DirectX 8.0 it stops with the version message.
TEST_F(RendererSelectTest, AnApiValueOutsideTheThreeKnownOnesActsAsDirect3DOnly)
{
    struct Case
    {
        int32_t stored;
        const char *driver;
        int32_t direct3D;
        bool reported;
    };
    const Case cases[] = {
        {0, "OpenGL", 0, false},     {1, "Direct3D 8", 1, true}, {2, "OpenGL", 0, false},
        {-1, "Direct3D 8", 1, true}, {3, "Direct3D 8", 1, true}, {77, "Direct3D 8", 1, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.stored);
        ScopedRegistryStore store;
        // Casting -1 stores 0xFFFFFFFF; the settings are then reset and an empty command line is
        // parsed, so the value reaches the choice through the settings.
        ASSERT_EQ(bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "API",
                                         static_cast<uint32_t>(c.stored)),
                  1);
        Game_ResetSettings();
        Game_ParseCommandLine("");
        KeepAlive keep;
        const uint32_t before = bz_Error_ReportCount();
        gGamePlatform.direct3D = 1;
        gDirectX = 0x800;
        bzgRenderTable = {};
        const bzRendererProbes probes = {NoDevice, SystemVersion, DirectX, InstallDirect3D,
                                         PDInstallGLRenderer};
        Game_SelectRenderer(&probes);
        ASSERT_NE(bzgRenderTable.PDGetDriverName, nullptr);
        EXPECT_STREQ(bzgRenderTable.PDGetDriverName(), c.driver);
        EXPECT_EQ(gGamePlatform.direct3D, c.direct3D);
        EXPECT_EQ(bz_Error_ReportCount(), before + (c.reported ? 1 : 0));
        // Checks the caption only if a report was made, so a missing report fails only the count
        // check above.
        if (c.reported && bz_Error_ReportCount() > before)
        {
            EXPECT_STREQ(bz_Error_LastReportCaption(), "DirectX version error.");
        }
    }
}

// Uses the real platform probes. On this build they give family 4 and DirectX 0x801, so both API 0
// and 1 install the "DX8.1" table without a report.
TEST_F(RendererSelectTest, ThisBuildIsTheNtLineWithDirectX81AndInstallsDirect3D8)
{
    PDPlatformRecord record = {};
    EXPECT_EQ(PDGetOSVersion(&record), 0);
    EXPECT_EQ(record.family, 4);
    EXPECT_EQ(PDDetectDirectX(&record), 0);
    EXPECT_EQ(record.directX, 0x801);

    KeepAlive keep;
    const uint32_t before = bz_Error_ReportCount();
    for (int32_t api : {0, 1})
    {
        SCOPED_TRACE(api);
        gGameSettings.reg.api = api;
        gGamePlatform.direct3D = 1;
        bzgRenderTable = {};
        PDSelectRenderer();
        ASSERT_NE(bzgRenderTable.PDGetDriverName, nullptr);
        EXPECT_STREQ(bzgRenderTable.PDGetDriverName(), "DX8.1");
        EXPECT_EQ(gGamePlatform.direct3D, 1);
        EXPECT_EQ(bz_Error_ReportCount(), before);
    }
    // "-openGL" never reports.
    const uint32_t reports = bz_Error_ReportCount();
    // The OpenGL switch overrides the Direct3D flag, and its OpenGL choice never reports.
    Game_ParseCommandLine("-openGL");
    gGamePlatform.direct3D = 1;
    PDSelectRenderer();
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    EXPECT_STREQ(bzgRenderTable.PDGetDriverName(), "OpenGL");
}
TEST_F(RendererSelectTest, TheTextureSizeSettingReachesBothBackEnds)
{
    // "-TextureSize" on the command line, the registry default, and a value below the
    // smallest the settings keep (16).
    struct Case
    {
        const char *commandLine;
        int32_t limit;
    };
    // A value of 2 is below the smallest limit the settings keep, so it comes back as 16.
    const Case cases[] = {{"-TextureSize 512", 512}, {"", 2048}, {"-TextureSize 2", 16}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        KeepAlive keep;
        Game_ResetSettings();
        Game_ParseCommandLine(c.commandLine);
        // A value of 7 matches no case, so an unchanged 7 would show a back end that the selection
        // never set.
        bzgDX8Image.sizeLimit = 7;
        bzgOGLMaxTextureSize = 7;
        gGamePlatform.direct3D = 1;
        bzgRenderTable = {};
        PDSelectRenderer();
        EXPECT_EQ(bzgDX8Image.sizeLimit, c.limit);
        EXPECT_EQ(bzgOGLMaxTextureSize, c.limit);
    }
}
} // namespace
