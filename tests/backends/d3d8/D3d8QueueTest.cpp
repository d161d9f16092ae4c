// The 2-D queue of the Direct3D 8 back end on the recording device: what the queueing slots
// store, the states and draws of the flush, and the text buffer's runs.
#include "D3d8BackendTestSupport.h"

#include "device/TextRun.h"

namespace
{
using D3d8QueueTest = D3d8BackendTest;

int32_t gFilled = 0;
int32_t FillNothing(bzTextRun *run, bzTextVertex *v)
{
    ++gFilled;
    for (int32_t i = 0; i < run->vertexCount; ++i)
        v[i] = {0.0f, 0.0f, 0.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    return run->vertexCount;
}

bzTextRun TextRun(int32_t vertices)
{
    bzTextRun run{};
    run.vertexCount = vertices;
    run.fill = FillNothing;
    return run;
}

TEST_F(D3d8QueueTest, QueuedRecordsHoldTheirGeometry)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(DX8_Draw2DBox(10, 20, 1, 5, 0xFF00FF00, 0xFFFF0000, 3), 0);
    const TwoDPrimRecord *box = DX8_2DQueueHead();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->type, uint32_t(BZ_DX8_2D_BOX));
    EXPECT_EQ(box->x[0], box->x[1]); // width 1: one column
    EXPECT_EQ(box->x[3], 24.0f);
    EXPECT_EQ(box->blend, 3);
    EXPECT_EQ(box->blended, 1u);
    // Corners at -0.5, turned about the centre.
    EXPECT_EQ(DX8_Draw2DRect(100, 50, 20, 10, 0xFFFFFFFF, 0, nullptr, nullptr), 0);
    const TwoDPrimRecord *quad = box->next;
    ASSERT_NE(quad, nullptr);
    EXPECT_FLOAT_EQ(quad->x[0], 99.5f);
    EXPECT_FLOAT_EQ(quad->y[0], 49.5f);
    EXPECT_FLOAT_EQ(quad->x[2], 119.5f);
    EXPECT_FLOAT_EQ(quad->y[2], 59.5f);
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_EQ(DX8_Draw2DImage(0, 0, 20, 10, 1, uv, 0, nullptr, 180.0f, 1.0f), 0);
    const TwoDPrimRecord *turned = quad->next;
    ASSERT_NE(turned, nullptr);
    // Half a turn about (10, 5): the top-left corner (-0.5, -0.5) lands at (20.5, 10.5).
    EXPECT_NEAR(turned->x[0], 20.5f, 1e-4f);
    EXPECT_NEAR(turned->y[0], 10.5f, 1e-4f);
    EXPECT_FLOAT_EQ(turned->u[1], 0.75f);
    EXPECT_FLOAT_EQ(turned->v[2], 1.0f);
    // Nothing to draw: nothing queued.
    EXPECT_EQ(DX8_Draw2DRectColours(0, 0, 0, 10, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(DX8_Draw2DImage(0, 0, 0, 0, 0, nullptr, 0, nullptr, 0.0f, 1.0f), 0);
    EXPECT_EQ(turned->next, nullptr);
}

// The rotated-image slot draws its quad white at the alpha it is given last, held to 0 to 1: a
// translucent one is blended, a whole one is not; the plain image slot stays white.
TEST_F(D3d8QueueTest, ARotatedImageTakesTheAlphaItIsGiven)
{
    ASSERT_EQ(Open(), 0);
    const struct
    {
        float alpha;
        uint32_t colour, blended;
    } cases[] = {{0.5f, 0x80FFFFFFu, 1},
                 {1.0f, 0xFFFFFFFFu, 0},
                 {-2.0f, 0x00FFFFFFu, 1},
                 {7.0f, 0xFFFFFFFFu, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(DX8_Draw2DImageRotated(0, 0, 20, 10, 0, nullptr, 0, nullptr, 90.0f, c.alpha), 0);
    EXPECT_EQ(DX8_Draw2DImage(0, 0, 20, 10, 0, nullptr, 0, nullptr, 90.0f, 0.5f), 0);
    const TwoDPrimRecord *r = DX8_2DQueueHead();
    for (const auto &c : cases)
    {
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r->colour[i], c.colour) << c.alpha << " " << i;
        EXPECT_EQ(r->blended, c.blended) << c.alpha;
        r = r->next;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->colour[0], 0xFFFFFFFFu);
    EXPECT_EQ(r->blended, 0u);
}

// An image's width is whole pixels once scaled (the fraction dropped), its height is not: at an
// angle of 0 the corners are left x' - 0.5, right x' + trunc(w sx) - 0.5, top y' - 0.5, bottom
// y' + h sy - 0.5, with x' = x sx and y' = y sy.
TEST_F(D3d8QueueTest, AnImagesScaledWidthIsTruncatedToWholePixels)
{
    ASSERT_EQ(Open(), 0);
    struct Restore
    {
        float x = bzgDX82DScaleX, y = bzgDX82DScaleY;
        ~Restore()
        {
            bzgDX82DScaleX = x;
            bzgDX82DScaleY = y;
        }
    } restore;
    const struct
    {
        float scale, x, y, w, h;
        float left, right, top, bottom;
    } cases[] = {
        // 5 x 1.5 = 7.5 wide: 7; 5 x 1.5 = 7.5 high, kept.
        {1.5f, 10.0f, 20.0f, 5.0f, 5.0f, 14.5f, 21.5f, 29.5f, 37.0f},
        // 20.75 wide: 20; 10.25 high, kept.
        {1.0f, 0.0f, 0.0f, 20.75f, 10.25f, -0.5f, 19.5f, -0.5f, 9.75f},
    };
    for (const auto &c : cases)
    {
        bzgDX82DScaleX = bzgDX82DScaleY = c.scale;
        EXPECT_EQ(DX8_Draw2DImage(c.x, c.y, c.w, c.h, 0, nullptr, 0, nullptr, 0.0f, 1.0f), 0);
    }
    const TwoDPrimRecord *r = DX8_2DQueueHead();
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.w);
        ASSERT_NE(r, nullptr);
        const float xs[4] = {c.left, c.right, c.right, c.left};
        const float ys[4] = {c.top, c.top, c.bottom, c.bottom};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(r->x[i], xs[i], 1e-4f) << i;
            EXPECT_NEAR(r->y[i], ys[i], 1e-4f) << i;
        }
        r = r->next;
    }
    EXPECT_EQ(r, nullptr);
}

// A rectangle's texture coordinates are the part of the image it is given (u0, v0, u1, v1) at
// its corners top-left, top-right, bottom-right, bottom-left; without one the whole image.
TEST_F(D3d8QueueTest, ARectangleTakesThePartOfItsImageItIsGiven)
{
    ASSERT_EQ(Open(), 0);
    const float part[4] = {0.25f, 0.125f, 0.75f, 0.5f};
    const uint32_t colours[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    struct Case
    {
        const float *uv;
        bool fourColours;
        float u[4], v[4];
    };
    const Case cases[] = {
        {part, false, {0.25f, 0.75f, 0.75f, 0.25f}, {0.125f, 0.125f, 0.5f, 0.5f}},
        {part, true, {0.25f, 0.75f, 0.75f, 0.25f}, {0.125f, 0.125f, 0.5f, 0.5f}},
        {nullptr, false, {0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
        {nullptr, true, {0.0f, 1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.fourColours ? DX8_Draw2DRectColours(10, 20, 30, 40, colours, 0, nullptr, c.uv)
                                : DX8_Draw2DRect(10, 20, 30, 40, 0xFFFFFFFF, 0, nullptr, c.uv),
                  0);
    const TwoDPrimRecord *r = DX8_2DQueueHead();
    for (const Case &c : cases)
    {
        ASSERT_NE(r, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ(r->u[i], c.u[i]) << i;
            EXPECT_FLOAT_EQ(r->v[i], c.v[i]) << i;
        }
        r = r->next;
    }
    EXPECT_EQ(r, nullptr);
}

TEST_F(D3d8QueueTest, AnEmptyQueueChangesNothingAndAFlushDrawsEveryRecord)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    ClearLog();
    DX8_Flush2D();
    EXPECT_EQ(Log(), "");
    DX8_Draw2DLine(0, 0, 10, 0, 0xFFFFFFFF, 0);
    DX8_Draw2DBox(0, 0, 10, 10, 0xFFFFFFFF, 0xFFFFFFFF, 0);
    DX8_Draw2DRect(0, 0, 10, 10, 0xFFFFFFFF, 0, nullptr, nullptr);
    DX8_Flush2D();
    EXPECT_EQ(DX8_2DQueueHead(), nullptr);
    const std::vector<std::string> draws = Calls("DrawPrimitive");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0], "DrawPrimitive 2 0 1");
    EXPECT_EQ(draws[1], "DrawPrimitive 2 2 4");
    EXPECT_EQ(draws[2], "DrawPrimitive 6 0 2");
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZFUNC), uint32_t(D3DCMP_ALWAYS));
    EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHAFUNC), uint32_t(D3DCMP_GREATER));
    EXPECT_EQ(GetCachedRenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
}

// A record without an image sets stage 0 to take the vertex colour (select argument 2 of the
// diffuse colour), then disables the stages from stage 0 on: stages 0 and 1 are DISABLE (1) in
// colour and alpha, and no texture stage is left counted in the shader key.
TEST_F(D3d8QueueTest, ARecordWithoutAnImageDisablesTheStagesFromStageZero)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    DX8_Draw2DRect(0, 0, 10, 10, 0xFFFFFFFF, 0, nullptr, nullptr);
    DX8_Flush2D();
    for (uint32_t stage : {0u, 1u})
    {
        SCOPED_TRACE(stage);
        EXPECT_EQ(bzgDX8State.stages.states[stage][D3DTSS_COLOROP], 1u);
        EXPECT_EQ(bzgDX8State.stages.states[stage][D3DTSS_ALPHAOP], 1u);
    }
    EXPECT_EQ(bzgDX8State.key.flags[0] & 3u, 0u);
}

TEST_F(D3d8QueueTest, TextRunsFillTheBufferAndRunsThatCannotFitAreRefused)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    gFilled = 0;
    // Larger than the whole buffer: refused even at the frame start.
    bzTextRun whole = TextRun(int32_t(BZ_DX8_TEXT_CAPACITY) + 1);
    DX8_Add2DVertexList(&whole);
    EXPECT_EQ(gFilled, 0);
    EXPECT_EQ(DX8_2DQueueHead(), nullptr);
    bzTextRun first = TextRun(30000);
    DX8_Add2DVertexList(&first);
    EXPECT_EQ(gFilled, 1);
    ASSERT_NE(DX8_2DQueueHead(), nullptr);
    EXPECT_EQ(DX8_2DQueueHead()->first, 0u);
    EXPECT_EQ(DX8_2DQueueHead()->count, 10000u);
    // Not behind the first in this frame: dropped.
    bzTextRun second = TextRun(7449);
    DX8_Add2DVertexList(&second);
    EXPECT_EQ(gFilled, 1);
    bzTextRun third = TextRun(6);
    DX8_Add2DVertexList(&third);
    EXPECT_EQ(gFilled, 2);
    EXPECT_EQ(DX8_2DQueueHead()->next->first, 30000u);
    ClearLog();
    DX8_Flush2D();
    EXPECT_EQ(Calls("DrawPrimitive").size(), 2u);
    EXPECT_EQ(Calls("DrawPrimitive")[1], "DrawPrimitive 4 30000 2");
    // After a present the buffer starts again at vertex 0, and a full-size run fits.
    DX8_EndScene();
    DX8_ShowFrame();
    bzTextRun full = TextRun(int32_t(BZ_DX8_TEXT_CAPACITY) / 3 * 3);
    DX8_Add2DVertexList(&full);
    EXPECT_EQ(gFilled, 3);
    EXPECT_EQ(DX8_2DQueueHead()->first, 0u);
}
} // namespace
