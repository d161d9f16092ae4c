// The screen effects on the recording device: resources made only with four texture stages and
// only whole, the frame switched to the screen texture and back, and the prepared quads.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VertexShader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
class D3d8EffectsTest : public D3d8BackendTest
{
protected:
    void TearDown() override
    {
        ReleaseScreenEffectResources();
        bzgDX8Effects = {};
        D3d8BackendTest::TearDown();
    }

    // A vertex of a quad: x, y, then u, v of each set.
    std::vector<float> Vertex(uint32_t quad, uint32_t i)
    {
        bzDX8StaticBuffer &q = bzgDX8Effects.quads[quad];
        std::vector<float> v(q.stride / sizeof(float));
        EXPECT_EQ(StaticVB_Lock(&q, 0, 0), 0);
        std::memcpy(v.data(), q.vertices + i * q.stride, q.stride);
        StaticVB_Unlock(&q);
        return v;
    }
};

TEST_F(D3d8EffectsTest, ThreeStagesNeverMakeTargetsOrSwitchTheTarget)
{
    Config().caps.MaxSimultaneousTextures = 3;
    Config().caps.MaxTextureBlendStages = 3;
    ASSERT_EQ(Open(), 0);
    ClearLog();
    CreateScreenEffectResources();
    BeginRenderToTexture();
    EndRenderToTexture();
    EXPECT_EQ(bzgDX8Effects.available, 0u);
    EXPECT_TRUE(Calls("CreateTexture").empty());
    EXPECT_TRUE(Calls("SetRenderTarget").empty());
}

// Too few stages turn the effect off through the availability bit alone: a reset whose device
// has three stages clears bit 0 of the availability word and leaves the render-to-texture word
// as the four-stage set-up left it (render-to-texture on, resources made); with one bit of the
// two the frame stays on the back buffer.
TEST_F(D3d8EffectsTest, ThreeStagesAtAResetClearOnlyTheAvailabilityBit)
{
    ASSERT_EQ(Open(), 0); // four stages: the display set-up makes the effect
    ASSERT_EQ(bzgDX8Effects.available & 1u, 1u);
    const uint32_t word = bzgDX8Effects.renderToTexture;
    ASSERT_EQ(word & 0x11u, 0x11u);
    bzgDX8Display.caps.MaxSimultaneousTextures = 3;
    ClearLog();
    ASSERT_EQ(DX8_ResetDevice(), 0);
    EXPECT_EQ(bzgDX8Effects.available & 1u, 0u);
    EXPECT_EQ(bzgDX8Effects.renderToTexture, word);
    EXPECT_TRUE(Calls("CreateTexture").empty());
    BeginRenderToTexture();
    EndRenderToTexture();
    EXPECT_TRUE(Calls("SetRenderTarget").empty());
}

// The screen-quad states put the blend back to source alpha over the rest, whatever a pass
// left, with fog, alpha test and culling off and solid fill.
TEST_F(D3d8EffectsTest, ScreenQuadStatesResetTheBlend)
{
    ASSERT_EQ(Open(), 0);
    SetBlendKind(1); // additive
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    SetScreenQuadStates();
    const uint32_t *rs = bzgDX8State.renderStates;
    EXPECT_EQ(rs[D3DRS_SRCBLEND], uint32_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(rs[D3DRS_DESTBLEND], uint32_t(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(rs[D3DRS_BLENDOP], uint32_t(D3DBLENDOP_ADD));
    EXPECT_EQ(rs[D3DRS_FILLMODE], uint32_t(D3DFILL_SOLID));
    EXPECT_EQ(rs[D3DRS_CULLMODE], uint32_t(D3DCULL_NONE));
    EXPECT_EQ(rs[D3DRS_FOGENABLE], 0u);
    EXPECT_EQ(rs[D3DRS_ALPHATESTENABLE], 0u);
}

TEST_F(D3d8EffectsTest, OddBackBuffersGiveTruncatedHalvesAndTheFrameGoesThroughTheTexture)
{
    Config().modes[0] = {641, 479, 60, D3DFMT_X8R8G8B8};
    Config().displayMode = Config().modes[0];
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 641, 479), 0);
    ClearLog();
    CreateScreenEffectResources();
    ASSERT_EQ(bzgDX8Effects.available, 1u);
    const uint32_t format = bzgDX8Display.params.BackBufferFormat;
    char blur[64], work[64];
    std::snprintf(blur, sizeof blur, "CreateTexture 320x239 1 0x1 %u 0", format);
    std::snprintf(work, sizeof work, "CreateTexture 641x479 1 0x1 %u 0", format);
    EXPECT_EQ(Calls("CreateTexture"),
              (std::vector<std::string>{"CreateTexture 641x479 1 0x1 21 0", blur, blur, work}));
    // Cleared to black once, the target put back.
    EXPECT_EQ(Calls("Clear"), std::vector<std::string>{"Clear 0 0x1 0x00000000 1 0"});
    EXPECT_EQ(Calls("SetRenderTarget").size(), 2u);

    ClearLog();
    EXPECT_EQ(RenderToTextureActive(), 1);
    BeginRenderToTexture();
    EXPECT_EQ(Calls("SetRenderTarget").size(), 1u);
    DX8_BeginScene();
    EndRenderToTexture();
    DX8_EndScene();
    EXPECT_EQ(Calls("SetRenderTarget").size(), 2u);
    // The screen texture drawn as two triangles, then unbound.
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 4 0 2"});
    EXPECT_EQ(bzgDX8State.stages.textures[0], nullptr);
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], 0xFFFFFFFFu);

    // Quads from -0.5 to size - 0.5; the four taps scaled about the centre by 3 / 320, 3 / 239.
    EXPECT_EQ(Vertex(BZ_DX8_QUAD_ONE_SET, 0)[0], -0.5f);
    EXPECT_EQ(Vertex(BZ_DX8_QUAD_ONE_SET, 4)[0], 640.5f);
    EXPECT_EQ(Vertex(BZ_DX8_QUAD_ONE_SET, 4)[1], 478.5f);
    EXPECT_EQ(Vertex(BZ_DX8_QUAD_HALF_STRIP, 3)[0], 319.5f);
    EXPECT_EQ(Vertex(BZ_DX8_QUAD_HALF_STRIP, 3)[1], 238.5f);
    const std::vector<float> first = Vertex(BZ_DX8_QUAD_FOUR_TAP, 0);
    const std::vector<float> last = Vertex(BZ_DX8_QUAD_FOUR_TAP, 3);
    const float du = 3.0f / 320.0f, dv = 3.0f / 239.0f;
    EXPECT_FLOAT_EQ(first[4], -du);
    EXPECT_FLOAT_EQ(last[4], 1.0f + du);
    EXPECT_FLOAT_EQ(first[5], -dv);
    EXPECT_FLOAT_EQ(first[6], 0.0f);
    EXPECT_FLOAT_EQ(last[7], 1.0f);
    EXPECT_FLOAT_EQ(first[8], du);
    EXPECT_FLOAT_EQ(last[9], 1.0f - dv);
    EXPECT_FLOAT_EQ(first[10], 2 * du);
    EXPECT_FLOAT_EQ(last[11], 1.0f - 2 * dv);
}

TEST_F(D3d8EffectsTest, WithOneEffectBitTheFrameStaysOnTheBackBuffer)
{
    ASSERT_EQ(Open(), 0);
    CreateScreenEffectResources();
    ASSERT_EQ(bzgDX8Effects.available, 1u);
    bzgDX8Effects.renderToTexture &= ~1u;
    ClearLog();
    BeginRenderToTexture();
    EndRenderToTexture();
    EXPECT_EQ(Log(), "");
    bzgDX8Effects.renderToTexture |= 1u;
    bzgDX8Effects.available = 0;
    BeginRenderToTexture();
    EndRenderToTexture();
    EXPECT_EQ(Log(), "");
}

TEST_F(D3d8EffectsTest, ATargetThatCannotBeMadeLeavesTheEffectOffAndNothingHeld)
{
    // The screen texture refused.
    ASSERT_EQ(Open(), 0);
    PD3DRecorderFail(Device(), "CreateTexture", D3DERR_INVALIDCALL, 1);
    ClearLog();
    CreateScreenEffectResources();
    EXPECT_EQ(bzgDX8Effects.available, 0u);
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);
    BeginRenderToTexture();
    EXPECT_TRUE(Calls("SetRenderTarget").empty());
    EXPECT_EQ(bzgDX8Effects.screen, nullptr);
}

TEST_F(D3d8EffectsTest, BlurTargetsRefusedOrWithoutHalvesLeaveTheEffectOff)
{
    struct Case
    {
        const char *name;
        int32_t width, height;
        bool backBufferTargets;
    };
    const Case cases[] = {{"back-buffer format not a target", 640, 480, false},
                          {"one pixel high", 640, 1, true},
                          {"one pixel wide", 1, 480, true}};
    // The sizes are set on the kept parameters: the display itself asks for more.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        PD3DRecorderDefaults(&Config());
        Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
        if (!c.backBufferTargets)
        {
            Config().targetFormats[0] = D3DFMT_A8R8G8B8;
            Config().targetFormatCount = 1;
        }
        ASSERT_EQ(Open(), 0);
        bzgDX8Display.params.BackBufferWidth = uint32_t(c.width);
        bzgDX8Display.params.BackBufferHeight = uint32_t(c.height);
        ClearLog();
        CreateScreenEffectResources();
        EXPECT_EQ(bzgDX8Effects.available, 0u);
        EXPECT_EQ(bzgDX8Effects.screen, nullptr);
        EXPECT_EQ(bzgDX8Effects.blurA, nullptr);
        EXPECT_EQ(bzgDX8Effects.blurB, nullptr);
        EXPECT_EQ(bzgDX8Effects.work, nullptr);
        for (const bzDX8StaticBuffer &q : bzgDX8Effects.quads)
            EXPECT_EQ(q.buffer, nullptr);
        BeginRenderToTexture();
        EndRenderToTexture();
        EXPECT_EQ(Calls("SetRenderTarget").size(), 2u); // the black clear's only
        DX8_ShutdownDisplay();
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }
}
TEST_F(D3d8EffectsTest, EveryFrameOfAFourStageDeviceGoesThroughTheScreenTexture)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(bzgDX8Effects.available, 1u); // made with the display
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        ClearLog();
        DX8_StartFrame();
        DX8_BeginScene();
        DX8_ShowFrame();
        std::vector<std::string> order;
        for (const char *name : {"SetRenderTarget", "DrawPrimitive", "EndScene", "Present"})
            for (const std::string &line : Calls(name))
                order.push_back(std::to_string(Log().find(line + "\n")) + " " + name);
        std::sort(order.begin(), order.end(),
                  [](const std::string &a, const std::string &b)
                  { return std::stoul(a) < std::stoul(b); });
        std::vector<std::string> names;
        for (const std::string &o : order)
            names.push_back(o.substr(o.find(' ') + 1));
        // The second SetRenderTarget puts the back buffer back before the quad is drawn.
        EXPECT_EQ(names, (std::vector<std::string>{"SetRenderTarget", "SetRenderTarget",
                                                   "DrawPrimitive", "EndScene", "Present"}));
        EXPECT_EQ(bzgDX8Effects.savedTarget, nullptr);
    }
    // A reset makes them again.
    ClearLog();
    ASSERT_EQ(DX8_ResetDevice(), 0);
    EXPECT_EQ(Calls("CreateTexture").size(), 4u);
    EXPECT_EQ(bzgDX8Effects.available, 1u);
}
TEST_F(D3d8EffectsTest, SoftShadowOverlayMasksBlursAndDarkensTheScreen)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    ClearLog();
    DrawSoftShadowOverlay();
    // Mask, reduction, four blur passes, the second reduction, the combine and the overlay.
    EXPECT_EQ(Calls("DrawPrimitive"),
              (std::vector<std::string>{
                  "DrawPrimitive 5 0 2", "DrawPrimitive 5 0 2", "DrawPrimitive 5 0 2",
                  "DrawPrimitive 5 0 2", "DrawPrimitive 5 0 2", "DrawPrimitive 5 0 2",
                  "DrawPrimitive 5 0 2", "DrawPrimitive 4 0 2", "DrawPrimitive 5 0 2"}));
    EXPECT_EQ(Calls("Clear").size(), 3u); // the mask and the two reductions
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_STENCILENABLE], 0u);
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], 0x1FFFF989u);
    // The overlay, after the combine's triangle list, is taken off the frame (source alpha,
    // reverse subtract, one); the blend goes back to source alpha over the rest after it.
    const std::string log = Log();
    const size_t combine = log.rfind("DrawPrimitive 4 0 2");
    const size_t overlay = log.rfind("DrawPrimitive 5 0 2");
    ASSERT_NE(combine, std::string::npos);
    ASSERT_NE(overlay, std::string::npos);
    ASSERT_LT(combine, overlay);
    const std::string before = log.substr(combine, overlay - combine);
    for (const char *state : {"SetRenderState 171 0x3", "SetRenderState 20 0x2"})
        EXPECT_NE(before.find(state), std::string::npos) << state << "\n" << before;
    // The source factor is cached: the last one set before the overlay.
    const size_t source = log.rfind("SetRenderState 19 ", overlay);
    ASSERT_NE(source, std::string::npos);
    EXPECT_EQ(log.substr(source, log.find('\n', source) - source), "SetRenderState 19 0x5");
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_BLENDOP], uint32_t(D3DBLENDOP_ADD));
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_DESTBLEND], uint32_t(D3DBLEND_INVSRCALPHA));
    for (IDirect3DTexture8 *t : bzgDX8State.stages.textures)
        EXPECT_EQ(t, nullptr);
    DX8_EndScene();

    // Without the effect: nothing.
    bzgDX8Effects.available = 0;
    ClearLog();
    DrawSoftShadowOverlay();
    EXPECT_EQ(Log(), "");
}
} // namespace

namespace
{
std::string PointerText(const void *p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// The soft overlay's passes replayed from the device log: no draw reads the target it draws
// into on any stage, and the copy of the blurred mask into the second blur target (the draw
// into it after the last blur pass) samples stage 0 alone, every stage above turned off.
TEST_F(D3d8EffectsTest, NoSoftShadowPassSamplesTheTargetItDrawsInto)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(bzgDX8Effects.available, 1u);
    DX8_BeginScene();
    for (IDirect3DTexture8 *t : bzgDX8State.stages.textures)
        ASSERT_EQ(t, nullptr);
    ClearLog();
    DrawSoftShadowOverlay();

    // Each target's level 0 surface as the log names it, beside its texture.
    std::vector<std::pair<std::string, std::string>> targets;
    for (IDirect3DTexture8 *t : {bzgDX8Effects.blurA, bzgDX8Effects.blurB, bzgDX8Effects.work})
    {
        IDirect3DSurface8 *level = nullptr;
        ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &level), D3D_OK);
        targets.emplace_back(PointerText(level), PointerText(t));
        reinterpret_cast<PDComObject *>(level)->methods->release(
            reinterpret_cast<PDComObject *>(level));
    }
    const std::string blurB = targets[1].first;

    std::string bound[4] = {PointerText(nullptr), PointerText(nullptr), PointerText(nullptr),
                            PointerText(nullptr)};
    uint32_t colourOp[4] = {};
    std::string target;
    int drawsIntoB = 0;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream words(line);
        std::string call;
        words >> call;
        if (call == "SetRenderTarget")
            words >> target;
        else if (call == "SetTexture")
        {
            uint32_t stage = 0;
            words >> stage;
            if (stage < 4)
                words >> bound[stage];
        }
        else if (call == "SetTextureStageState")
        {
            uint32_t stage = 0, state = 0;
            std::string value;
            words >> stage >> state >> value;
            if (stage < 4 && state == D3DTSS_COLOROP)
                colourOp[stage] = uint32_t(std::stoul(value, nullptr, 16));
        }
        else if (call == "DrawPrimitive")
        {
            for (const auto &[surface, texture] : targets)
            {
                if (surface != target)
                    continue;
                for (int s = 0; s < 4; ++s)
                    EXPECT_NE(bound[s], texture) << "stage " << s << " at " << line;
            }
            // Two blur passes, then the copy: stage 1 off (and with it every stage above), no
            // texture on stages 1 to 3.
            if (target == blurB && ++drawsIntoB == 3)
            {
                EXPECT_EQ(colourOp[1], uint32_t(D3DTOP_DISABLE));
                for (int s = 1; s < 4; ++s)
                    EXPECT_EQ(bound[s], PointerText(nullptr)) << "stage " << s;
            }
        }
    }
    EXPECT_EQ(drawsIntoB, 3);
    DX8_EndScene();
}
} // namespace
