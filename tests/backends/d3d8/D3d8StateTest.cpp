// The state mirrors of the Direct3D 8 back end on the recording device: only changed values
// reach the device, the blend kinds from the blend capabilities, the texture-format fallback
// chains, and the engine vertex-format word's size and flexible-vertex-format code.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "device/ImageRecord.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
using D3d8StateTest = D3d8BackendTest;

// After Open the mirrors are filled with a render state, a stage state and a shader constant, then
// the log is cleared, so only what the repeated sets send is checked.
TEST_F(D3d8StateTest, AfterAResetEveryFirstSetReachesTheDeviceAndEqualSetsNever)
{
    ASSERT_EQ(Open(), 0);
    SetCachedRenderState(D3DRS_ZENABLE, 1);
    SetCachedStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetCachedShaderConstantF(11, 1.0f, 0.5f, 0.25f, 1.0f);
    ClearLog();
    // Equal values: nothing reaches the device.
    SetCachedRenderState(D3DRS_ZENABLE, 1);
    SetCachedStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    SetCachedShaderConstantF(11, 1.0f, 0.5f, 0.25f, 1.0f);
    // Stage 1 already holds no texture in its mirror after Open, so unbinding it is filtered like
    // the equal values above.
    SetCachedTexture(1, nullptr);
    EXPECT_EQ(Log(), "");

    // The reset forgets every mirrored value, so the same values as before count as changes again.
    ASSERT_EQ(DX8_ResetDevice(), 0);
    ClearLog();
    // The same values again after the reset: each reaches the device once.
    for (int i = 0; i < 2; ++i)
    {
        SetCachedRenderState(D3DRS_ZENABLE, 1);
        SetCachedStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        SetCachedShaderConstantF(11, 1.0f, 0.5f, 0.25f, 1.0f);
    }
    // 7 is D3DRS_ZENABLE, stage state 1 is D3DTSS_COLOROP with 4 being D3DTOP_MODULATE, and the
    // constant goes to register 11 with a count of 1.
    EXPECT_EQ(Log(), "SetRenderState 7 0x1\nSetTextureStageState 0 1 0x4\n"
                     "SetVertexShaderConstant 11 1\n");
}

TEST_F(D3d8StateTest, BlendOperationKeepLeavesTheBlendUntouched)
{
    ASSERT_EQ(Open(), 0);
    SetCachedBlend(D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE);
    ClearLog();
    // The operation 0x7FFFFFFF makes the whole call a no-op even though both factors differ from
    // the mirror: nothing is logged and all three mirrors keep ONE, ADD, ONE.
    SetCachedBlend(D3DBLEND_ZERO, 0x7FFFFFFF, D3DBLEND_SRCCOLOR);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(GetCachedRenderState(D3DRS_SRCBLEND), uint32_t(D3DBLEND_ONE));
    EXPECT_EQ(GetCachedRenderState(D3DRS_BLENDOP), uint32_t(D3DBLENDOP_ADD));
    EXPECT_EQ(GetCachedRenderState(D3DRS_DESTBLEND), uint32_t(D3DBLEND_ONE));
    // With a real operation only the changed factors are sent: SRCBLEND (19) to ZERO (1) and
    // DESTBLEND (20) to SRCCOLOR (3); BLENDOP is already ADD and stays out of the log.
    SetCachedBlend(D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR);
    EXPECT_EQ(Log(), "SetRenderState 19 0x1\nSetRenderState 20 0x3\n");
}

TEST_F(D3d8StateTest, BlendKindsFollowTheBlendCapabilities)
{
    // Builds a capability mask from blend factor numbers so each case can list just the factors
    // the device claims.
    auto caps = [](std::initializer_list<uint32_t> factors)
    {
        uint32_t bits = 0;
        for (uint32_t f : factors)
            bits |= D3DPBLENDCAPS(f);
        return bits;
    };
    const uint32_t all = caps({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    struct Kind
    {
        // Source factor, blend operation, destination factor, and whether the kind is reproduced
        // exactly (1) or approximated (0).
        uint32_t s, op, d, exact;
    };
    struct Case
    {
        const char *name;
        uint32_t source, dest, misc;
        Kind kinds[6];
    };
    // Source alpha over inverse source alpha with ADD, marked inexact: the kind a blend falls back
    // to when its own factors are not in the caps.
    const Kind alpha{5, 1, 6, 0};
    // Kinds 0 and 5 come out exact in every case, even with no caps. Kind 3 uses operation 3 and
    // needs D3DPMISCCAPS_BLENDOP; without it the kind becomes {1, 1, 4} and is marked inexact.
    // Kind 4 drops to ZERO, ADD, ZERO when its destination factor 4 is missing.
    const Case cases[] = {
        {"full caps",
         all,
         all,
         D3DPMISCCAPS_BLENDOP,
         {{5, 1, 6, 1}, {5, 1, 2, 1}, {9, 1, 1, 1}, {5, 3, 2, 1}, {1, 1, 4, 1}, {2, 1, 2, 1}}},
        {"without BLENDOP",
         all,
         all,
         0,
         {{5, 1, 6, 1}, {5, 1, 2, 1}, {9, 1, 1, 1}, {1, 1, 4, 0}, {1, 1, 4, 1}, {2, 1, 2, 1}}},
        {"source ONE only, destination ONE only",
         caps({2}),
         caps({2}),
         D3DPMISCCAPS_BLENDOP,
         {{5, 1, 6, 1}, {2, 1, 2, 0}, alpha, alpha, {1, 1, 1, 0}, {2, 1, 2, 1}}},
        {"multiplying by ZERO and SRCCOLOR",
         caps({1}),
         caps({3}),
         0,
         {{5, 1, 6, 1}, alpha, {1, 1, 3, 1}, alpha, {1, 1, 1, 0}, {2, 1, 2, 1}}},
        {"no caps", 0, 0, 0, {{5, 1, 6, 1}, alpha, alpha, alpha, {1, 1, 1, 0}, {2, 1, 2, 1}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The table is rebuilt from each case's source, destination and misc caps, so no case sees
        // the previous one's kinds.
        BuildBlendKindTable(c.source, c.dest, c.misc);
        for (int k = 0; k < 6; ++k)
        {
            SCOPED_TRACE(k);
            const bzDX8BlendKind &got = bzgDX8State.blendKinds[k];
            EXPECT_EQ(got.source, c.kinds[k].s);
            EXPECT_EQ(got.operation, c.kinds[k].op);
            EXPECT_EQ(got.dest, c.kinds[k].d);
            EXPECT_EQ(got.exact, c.kinds[k].exact);
        }
    }
}

TEST_F(D3d8StateTest, FormatFallbackChainsTryTheirFormatsInOrder)
{
    struct Case
    {
        const char *name;
        // The formats the recording device reports as usable textures, in the order listed.
        std::initializer_list<uint32_t> taken;
        uint32_t alphaPalette;
        uint32_t requested;
        int32_t noCompression;
        uint32_t want;
    };
    const uint32_t DXT5 = D3DFMT_DXT5;
    // Example: A8 (28) is not taken and noCompression is 1, so DXT5 is skipped and A8R8G8B8 (21)
    // wins before P8 (41). With noCompression 0 the same list yields DXT5. With nothing taken the
    // answer is 0.
    const Case cases[] = {
        {"A8 itself", {28, 21, DXT5}, 0, 28, 0, 28},
        {"A8 without compression: A8R8G8B8 before P8", {21, 41, DXT5}, 0x80, 28, 1, 21},
        {"A8 with compression: DXT5", {21, 41, DXT5}, 0x80, 28, 0, DXT5},
        {"A8 then P8 with the alpha palette", {41, 22}, 0x80, 28, 0, 41},
        {"A8 without the alpha palette: the default chain", {41, 22}, 0, 28, 0, 22},
        {"A8R8G8B8 to A4R4G4B4", {26, 25}, 0, 21, 0, 26},
        {"R8G8B8 to X8R8G8B8", {22, 23}, 0, 20, 0, 22},
        {"A1R5G5B5 to A8R8G8B8", {21}, 0, 25, 0, 21},
        {"DXT1 alone, then the default chain", {24, 20}, 0, D3DFMT_DXT1, 0, 24},
        {"nothing taken", {}, 0, 21, 0, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the recorder defaults plus windowed rendering, then sets its own
        // palette caps and format list before opening.
        PD3DRecorderDefaults(&Config());
        Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
        Config().caps.TextureCaps = c.alphaPalette;
        Config().textureFormatCount = 0;
        for (uint32_t f : c.taken)
            Config().textureFormats[Config().textureFormatCount++] = f;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(ChooseSupportedTextureFormat(c.requested, c.noCompression), c.want);
        // The display is shut down so the next case's Open reads the new configuration.
        DX8_ShutdownDisplay();
    }
}

// The device is asked about the resource type given: the recording device takes its listed
// formats as textures only.
TEST_F(D3d8StateTest, FormatSupportIsAskedForTheResourceTypeGiven)
{
    PD3DRecorderDefaults(&Config());
    Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
    Config().textureFormatCount = 1;
    Config().textureFormats[0] = D3DFMT_A8R8G8B8;
    ASSERT_EQ(Open(), 0);
    struct Case
    {
        uint32_t format, type;
        bool taken;
    };
    // Only the one listed format, and only as a texture, is reported supported; the same format as
    // a surface, an unlisted format and 0 are not.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, D3DRTYPE_TEXTURE, true},
        {D3DFMT_A8R8G8B8, D3DRTYPE_SURFACE, false},
        {D3DFMT_R5G6B5, D3DRTYPE_TEXTURE, false},
        {0, D3DRTYPE_TEXTURE, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsTextureFormatSupported(c.format, c.type), c.taken) << c.format << " " << c.type;
}

TEST_F(D3d8StateTest, VertexFormatWordGivesSizeAndFlexibleFormat)
{
    const struct
    {
        uint32_t format, size, fvf;
    } cases[] = {
        {0x401, 20, 0x44},   {0x1001, 24, 0x104}, {0x1401, 28, 0x144}, {0x10, 4, D3DFVF_XYZB1},
        {0x2001, 32, 0x204}, {0x4001, 48, 0x404}, {0x884, 32, 0xD2},   {0x40, 8, D3DFVF_XYZB4},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(VertexFormatSize(c.format), c.size);
        EXPECT_EQ(VertexFormatToFVF(c.format), c.fvf);
    }
}

TEST_F(D3d8StateTest, PretransformedFormatsSelectTheirCodeOnlyOnAChange)
{
    ASSERT_EQ(Open(), 0);
    ClearLog();
    // Pretransformed formats return no shader object; their FVF code is set on the device only
    // when it differs from the last one, so the repeated 0x1401 sends nothing.
    EXPECT_EQ(SelectVertexShader(0x1401, nullptr), nullptr);
    EXPECT_EQ(SelectVertexShader(0x1401, nullptr), nullptr);
    EXPECT_EQ(SelectVertexShader(0x401, nullptr), nullptr);
    EXPECT_EQ(Log(), "SetVertexShader 0x144\nSetVertexShader 0x44\n");
}

TEST_F(D3d8StateTest, DisablingStagesClearsTheKeyAndUnbindsTextures)
{
    ASSERT_EQ(Open(), 0);
    bzgDX8State.key.stage[1] = 0x13;
    bzgDX8State.key.stage[2] = 0x01;
    bzgDX8State.key.flags[0] = 0x13;
    ClearLog();
    // Stages 1 and 2 had non-zero key bytes; each gets COLOROP (1) and ALPHAOP (4) set to 1, and
    // flag byte 0 loses bit 0x02 (0x13 to 0x11).
    DisableStagesFrom(1);
    EXPECT_EQ(bzgDX8State.key.stage[1], 0);
    EXPECT_EQ(bzgDX8State.key.stage[2], 0);
    EXPECT_EQ(bzgDX8State.key.flags[0], 0x11);
    EXPECT_EQ(Log(), "SetTextureStageState 1 1 0x1\nSetTextureStageState 1 4 0x1\n"
                     "SetTextureStageState 2 1 0x1\nSetTextureStageState 2 4 0x1\n");
}

// The point-size setter: the key's bit 0 of flag byte 1 with POINTSPRITEENABLE (156) and
// POINTSCALEENABLE (157) set to the same 0 or 1 through their mirrors; a shader built with the
// bit on writes the point size from c2.w, which the setter leaves as the frame set it (5.0).
// The line set-up turns it off again.
TEST_F(D3d8StateTest, PointSizeSetterTurnsTheKeyBitAndPointSpritesOnAndOff)
{
    ASSERT_EQ(Open(), 0);
    // Sets c2.w to 5.0, the value the point-size setter must leave alone.
    DX8_SetFrameShaderConstants();
    bzgDX8State.key.flags[1] = 0x02;
    // The mirrors start at 0 so the setter's switch to 1 is a change and reaches the device.
    SetCachedRenderState(D3DRS_POINTSPRITEENABLE, 0);
    SetCachedRenderState(D3DRS_POINTSCALEENABLE, 0);
    ClearLog();
    SetKeyPointSize(1);
    EXPECT_EQ(bzgDX8State.key.flags[1], 0x03);
    EXPECT_EQ(Log(), "SetRenderState 156 0x1\nSetRenderState 157 0x1\n");
    uint32_t sizeWord = 0;
    const float five = 5.0f;
    // Constants are mirrored as 32-bit words, so the float's bit pattern is compared.
    std::memcpy(&sizeWord, &five, 4);
    EXPECT_EQ(bzgDX8State.constants[2][3], sizeWord);
    bzgDX8State.key.flags[1] = 0x01; // without skinning, for a plain positions-only shader
    ASSERT_EQ(BuildVertexShaderText(0x4), 1);
    const std::string text = bzgDX8ShaderGen.text;
    EXPECT_NE(text.find("mov oPts.x,c2.w"), std::string::npos) << text;
    ClearLog();
    SetKeyPointSize(1); // equal: nothing more reaches the device
    EXPECT_EQ(Log(), "");

    bzgDX8State.key.flags[1] = 0x03;
    // The line set-up clears bit 0 of flag byte 1 (0x03 to 0x02) and switches both point states
    // off through their mirrors.
    DX8_SetupLineDrawing(0xFFFFFFFFu);
    EXPECT_EQ(bzgDX8State.key.flags[1], 0x02);
    bzgDX8State.key.flags[1] = 0x00;
    EXPECT_EQ(GetCachedRenderState(D3DRS_POINTSPRITEENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_POINTSCALEENABLE), 0u);
    ASSERT_EQ(BuildVertexShaderText(0x4), 1);
    EXPECT_EQ(std::string(bzgDX8ShaderGen.text).find("oPts"), std::string::npos);
}

// The stage reset: stages 3 down to 0, a bound texture unbound, then every stage's texture set
// to none once more whatever the mirror held; every stage state unknown, so the next set of any
// value reaches the device.
TEST_F(D3d8StateTest, TheStageResetUnbindsEveryStageFromThreeDownAndForgetsItsStates)
{
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP image{};
    image.width = image.height = 4;
    image.format = BZ_IMAGE_8888;
    image.flags = BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
    image.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&image), 0);
    SetCachedTexture(1, &image);
    SetCachedStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    ClearLog();
    ResetTextureStages();
    char none[32];
    // The recorder prints pointers with %p, whose text for null differs between C libraries, so
    // the expected line is built the same way.
    std::snprintf(none, sizeof none, "%p", static_cast<void *>(nullptr));
    std::string want;
    for (int stage = 3; stage >= 0; --stage)
    {
        const std::string line = "SetTexture " + std::to_string(stage) + " " + none + "\n";
        // Stage 1 appears twice: once to unbind the bound image, once for the unconditional set to
        // none.
        want += stage == 1 ? line + line : line;
    }
    EXPECT_EQ(Log(), want);
    for (uint32_t stage = 0; stage < 4; ++stage)
    {
        EXPECT_EQ(bzgDX8State.stages.textures[stage], nullptr);
        for (uint32_t state = 0; state < D3D_STAGE_STATE_COUNT; ++state)
            EXPECT_EQ(bzgDX8State.stages.states[stage][state], 0x12345675u);
    }
    ClearLog();
    SetCachedStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(Log(), "SetTextureStageState 2 1 0x4\n");
    // Frees the texture created for the image above.
    DX8_FreeImgMapTexture(&image);
}
} // namespace
