// The choice of renderer at start-up: the renderer setting, the Direct3D flag and the
// installed DirectX version decide which back end fills the table.
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/gl/GlRenderer.h"
#include "core/Error.h"
#include "device/RenderTable.h"
#include "models/ModelLoad.h"
#include "startup/RendererChoice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
const char *Marker()
{
    return "Direct3D stand-in";
}

void FakeInstallDirect3D(PDRenderFunctionTable *table)
{
    table->PDGetDriverName = Marker;
}

uint32_t gDirectX;
int32_t FakeDirectX(uint32_t *version)
{
    *version = gDirectX;
    return 0;
}
int32_t NoDevice()
{
    return 0;
}
int32_t SystemOk(uint32_t *version)
{
    *version = 0x501;
    return 0;
}

TEST(RendererChoice, SettingDirectXVersionAndFlagChooseTheTable)
{
    struct Case
    {
        int32_t setting;
        uint32_t directX;
        const char *driver;
        int32_t flagAfter;
        const char *report; // start of the report text, or null for none
    };
    const Case cases[] = {
        {2, 0x900, "OpenGL", 0, nullptr},
        {0, 0x800, "OpenGL", 0, nullptr},
        {1, 0x800, "Direct3D stand-in", 1,
         "Your version of DX is 8.0, this is not high enough.\nPlease install at least DX8.1 or "
         "select the OpenGL option"},
        {1, 0x801, "Direct3D stand-in", 1, nullptr},
        {0, 0x801, "Direct3D stand-in", 1, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.setting);
        SCOPED_TRACE(c.directX);
        KeepAlive keep;
        const uint32_t reportsBefore = bz_Error_ReportCount();
        gDirectX = c.directX;
        const bzRendererProbes probes = {NoDevice, SystemOk, FakeDirectX, FakeInstallDirect3D,
                                         PDInstallGLRenderer};
        PDRenderFunctionTable table = {};
        int32_t flag = 1;
        bz_ChooseRenderer(&table, c.setting, &flag, &probes);
        ASSERT_NE(table.PDGetDriverName, nullptr);
        EXPECT_STREQ(table.PDGetDriverName(), c.driver);
        EXPECT_EQ(flag, c.flagAfter);
        if (!c.report)
            EXPECT_EQ(bz_Error_ReportCount(), reportsBefore);
        else
        {
            ASSERT_EQ(bz_Error_ReportCount(), reportsBefore + 1);
            EXPECT_STREQ(bz_Error_LastReportCaption(), "DirectX version error.");
            EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind(c.report, 0), 0u)
                << bz_Error_LastReportText();
        }
    }
}

int32_t NoDirectX(uint32_t *version)
{
    *version = 0;
    return 0;
}

// The chooser fills an empty table with the back end named and leaves the flag as given.
void ExpectChosen(int32_t setting, int32_t flagIn, const bzRendererProbes &probes,
                  const char *driver, int32_t flagOut)
{
    PDRenderFunctionTable table = {};
    int32_t flag = flagIn;
    bz_ChooseRenderer(&table, setting, &flag, &probes);
    ASSERT_NE(table.PDGetDriverName, nullptr);
    EXPECT_STREQ(table.PDGetDriverName(), driver);
    EXPECT_EQ(flag, flagOut);
}

// This build's device and installers, with a device layer that reports no DirectX.
bzRendererProbes ProbesWithoutDirectX()
{
    return {bzgRendererProbes.deviceExists, bzgRendererProbes.systemVersion, NoDirectX,
            bzgRendererProbes.installDirect3D, bzgRendererProbes.installOpenGL};
}

TEST(RendererChoice, ThisBuildInstallsDirect3D8ForSettingsZeroAndOne)
{
    const struct
    {
        int32_t setting;
        const char *driver;
        int32_t flagAfter;
    } cases[] = {{0, "DX8.1", 1}, {1, "DX8.1", 1}, {2, "OpenGL", 0}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.setting);
        KeepAlive keep;
        const uint32_t reportsBefore = bz_Error_ReportCount();
        PDRenderFunctionTable table = {};
        int32_t flag = 1;
        bz_ChooseRenderer(&table, c.setting, &flag, &bzgRendererProbes);
        ASSERT_NE(table.PDGetDriverName, nullptr);
        EXPECT_STREQ(table.PDGetDriverName(), c.driver);
        EXPECT_EQ(flag, c.flagAfter);
        EXPECT_EQ(bz_Error_ReportCount(), reportsBefore);
    }
}

TEST(RendererChoice, DirectXZeroFallsBackToOpenGLSilentlyOrReportsWhenAsked)
{
    const bzRendererProbes probes = ProbesWithoutDirectX();
    KeepAlive keep;
    const uint32_t reportsBefore = bz_Error_ReportCount();
    ExpectChosen(0, 1, probes, "OpenGL", 0);
    EXPECT_EQ(bz_Error_ReportCount(), reportsBefore);

    // Setting 1 asks for Direct3D, which DirectX 0.0 cannot give: the report.
    PDRenderFunctionTable asked = {};
    int32_t flag = 1;
    bz_ChooseRenderer(&asked, 1, &flag, &probes);
    EXPECT_EQ(bz_Error_ReportCount(), reportsBefore + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "DirectX version error.");
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("Your version of DX is 0.0,", 0), 0u);
    // A caller kept alive still has the filled table it asked for, and the flag stays set.
    ASSERT_NE(asked.PDGetDriverName, nullptr);
    EXPECT_STREQ(asked.PDGetDriverName(), "DX8.1");
    EXPECT_EQ(flag, 1);
}

// Settings other than 0, 1 and 2 are not OpenGL's: the Direct3D flag decides, and without
// DirectX 8.1 they report as setting 1 does (only 0 falls back silently).
TEST(RendererChoice, OutOfRangeSettingsActAsDirect3DAlone)
{
    const bzRendererProbes noDirectX = ProbesWithoutDirectX();
    for (int32_t setting : {-1, 3, 255})
    {
        SCOPED_TRACE(setting);
        KeepAlive keep;
        const uint32_t before = bz_Error_ReportCount();
        ExpectChosen(setting, 1, bzgRendererProbes, "DX8.1", 1);
        // The flag cleared: OpenGL, silently.
        ExpectChosen(setting, 0, noDirectX, "OpenGL", 0);
        EXPECT_EQ(bz_Error_ReportCount(), before);

        PDRenderFunctionTable asked = {};
        int32_t flag = 1;
        bz_ChooseRenderer(&asked, setting, &flag, &noDirectX);
        EXPECT_EQ(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), "DirectX version error.");
    }
}

// A table installed over another keeps none of its slots; the ".mdx" reader, which a back end
// names when it sets up its display, is left by every installer as it was.
bzModel *MdxMarker(const char *, uint32_t)
{
    return nullptr;
}

TEST(RendererChoice, SwitchingTablesLeavesNothingOfThePreviousBackEnd)
{
    const auto savedLoader = bzgModel_mdxLoader;
    bzgModel_mdxLoader = MdxMarker;
    PDRenderFunctionTable table = {};
    PDInstallGLRenderer(&table);
    ASSERT_NE(table.PDSwapColourBytes, nullptr);
    ASSERT_NE(table.PDRebuildModelLists, nullptr);
    EXPECT_EQ(bzgModel_mdxLoader, &MdxMarker);

    PDInstallD3DRenderer(&table);
    EXPECT_STREQ(table.PDGetDriverName(), "DX8.1");
    EXPECT_EQ(table.PDSwapColourBytes, nullptr);
    EXPECT_EQ(table.PDRebuildModelLists, nullptr);
    EXPECT_NE(table.PDMakeImgMapMipMaps, nullptr);
    EXPECT_NE(table.PDDrawIndexedOnce, nullptr);
    EXPECT_EQ(bzgModel_mdxLoader, &MdxMarker);

    PDInstallGLRenderer(&table);
    EXPECT_STREQ(table.PDGetDriverName(), "OpenGL");
    EXPECT_EQ(table.PDMakeImgMapMipMaps, nullptr);
    EXPECT_EQ(table.PDDrawIndexedOnce, nullptr);
    EXPECT_NE(table.PDSwapColourBytes, nullptr);
    EXPECT_EQ(bzgModel_mdxLoader, &MdxMarker);
    bzgModel_mdxLoader = savedLoader;
}

// The platform's answer when a version cannot be read: code 29.
int32_t Unreadable(uint32_t *)
{
    return 29;
}
int32_t DeviceThere()
{
    return 1;
}

TEST(RendererChoice, UnreadableVersionsAreReportedAndAnExistingDeviceSkipsTheChecks)
{
    struct Case
    {
        int32_t (*system)(uint32_t *);
        int32_t (*directX)(uint32_t *);
        const char *caption;
        int32_t line; // of the origin "PC_PD_Misc"
    };
    const Case cases[] = {
        {Unreadable, FakeDirectX, "Windows version error, unable to detect your windows version.",
         129},
        {SystemOk, Unreadable, "DirectX version error, unable to detect direct version.", 135},
    };
    gDirectX = 0x900;
    for (const Case &c : cases)
    {
        KeepAlive keep;
        const uint32_t before = bz_Error_ReportCount();
        const bzRendererProbes probes = {NoDevice, c.system, c.directX, FakeInstallDirect3D,
                                         PDInstallGLRenderer};
        PDRenderFunctionTable table = {};
        int32_t flag = 1;
        bz_ChooseRenderer(&table, 1, &flag, &probes);
        EXPECT_EQ(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), c.caption);
        // The code's message, and where it was found.
        const std::string text = bz_Error_LastReportText();
        EXPECT_EQ(text.rfind("Invalid parameter/object", 0), 0u) << text;
        EXPECT_NE(text.find("PC_PD_Misc " + std::to_string(c.line)), std::string::npos) << text;
    }
    // With a device the versions are not asked: no report even though they cannot be read.
    KeepAlive keep;
    const uint32_t before = bz_Error_ReportCount();
    const bzRendererProbes probes = {DeviceThere, Unreadable, Unreadable, FakeInstallDirect3D,
                                     PDInstallGLRenderer};
    PDRenderFunctionTable table = {};
    int32_t flag = 1;
    bz_ChooseRenderer(&table, 1, &flag, &probes);
    EXPECT_EQ(bz_Error_ReportCount(), before);
    EXPECT_STREQ(table.PDGetDriverName(), "Direct3D stand-in");
}

} // namespace
