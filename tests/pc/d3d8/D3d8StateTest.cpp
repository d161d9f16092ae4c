// Render states, as tables: blending, alpha test, depth functions, colour writes and stencil.
#include "D3d8TestSupport.h"
#include "pc/d3d8/D3d8Device.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
class D3d8StateTest : public D3d8Test
{
protected:
    void SetUp() override
    {
        D3d8Test::SetUp();
        if (!dev_)
            return;
        ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    }
    void TearDown() override
    {
        if (dev_)
        {
            EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        }
        D3d8Test::TearDown();
    }

    // Strip i of n vertical strips across the target.
    int32_t Strip(int i, int n, uint32_t colour, float z = 0.5f)
    {
        const float w = float(kWidth) / float(n);
        return Quad(i * w - 0.5f, -0.5f, (i + 1) * w - 0.5f, kHeight - 0.5f, colour, z);
    }
    static int StripCentre(int i, int n) { return int((i + 0.5f) * kWidth / n); }
};

// The blend kinds the back end builds from the capabilities, each on a known destination:
// {source factor, operation, destination factor} and the result worked out per channel.
TEST_F(D3d8StateTest, BlendKindsGiveTheirWorkedResultsOnAKnownDestination)
{
    const uint32_t destination = 0xFF406080, source = 0x80C0A020;
    const double a = 128.0 / 255.0;
    struct Kind
    {
        uint32_t src, op, dst;
        double (*result)(double s, double d, double a);
    };
    const Kind kinds[6] = {
        {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA,
         [](double s, double d, double a) { return s * a + d * (1 - a); }},
        {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE,
         [](double s, double d, double a) { return s * a + d; }},
        {D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ZERO,
         [](double s, double d, double) { return s * d / 255.0; }},
        {D3DBLEND_SRCALPHA, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE,
         [](double s, double d, double a) { return d - s * a; }},
        {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR,
         [](double s, double d, double) { return d * (1 - s / 255.0); }},
        {D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE,
         [](double s, double d, double) { return s + d; }},
    };
    ClearAll(destination);
    ASSERT_EQ(SetRs(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
    for (int k = 0; k < 6; ++k)
    {
        ASSERT_EQ(SetRs(D3DRS_SRCBLEND, kinds[k].src), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_BLENDOP, kinds[k].op), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_DESTBLEND, kinds[k].dst), D3D_OK);
        ASSERT_EQ(Strip(k, 6, source), D3D_OK);
    }
    const std::vector<uint32_t> frame = ReadBack();
    Save("blend_kinds", frame);
    for (int k = 0; k < 6; ++k)
        for (int shift : {0, 8, 16})
        {
            const double expected =
                std::clamp(kinds[k].result(Channel(source, shift), Channel(destination, shift), a),
                           0.0, 255.0);
            EXPECT_NEAR(double(Channel(At(frame, StripCentre(k, 6), 20), shift)), expected, 1.5)
                << "kind " << k << " channel " << shift;
        }
}

TEST_F(D3d8StateTest, AlphaTestKeepsOnlyThePassingAlphas)
{
    const uint32_t alphas[6] = {0, 126, 127, 128, 254, 255};
    struct Case
    {
        uint32_t func, ref;
        bool drawn[6];
    };
    const Case cases[] = {{D3DCMP_GREATER, 254, {false, false, false, false, false, true}},
                          {D3DCMP_GREATEREQUAL, 127, {false, false, true, true, true, true}}};
    ASSERT_EQ(SetRs(D3DRS_ALPHATESTENABLE, 1), D3D_OK);
    for (const Case &c : cases)
    {
        ClearAll(0xFF000000);
        ASSERT_EQ(SetRs(D3DRS_ALPHAFUNC, c.func), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_ALPHAREF, c.ref), D3D_OK);
        for (int i = 0; i < 6; ++i)
            ASSERT_EQ(Strip(i, 6, (alphas[i] << 24) | 0xFFFFFF), D3D_OK);
        const std::vector<uint32_t> frame = ReadBack();
        Save(c.func == D3DCMP_GREATER ? "alpha_greater_254" : "alpha_greaterequal_127", frame);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(At(frame, StripCentre(i, 6), 20), c.drawn[i] ? 0xFFFFFFu : 0u)
                << "function " << c.func << " alpha " << alphas[i];
    }
}

TEST_F(D3d8StateTest, DepthFunctionsCompareAgainstTheClearedDepth)
{
    const float depths[3] = {0.25f, 0.5f, 0.75f};
    struct Case
    {
        uint32_t func;
        bool drawn[3];
    };
    const Case cases[] = {
        {D3DCMP_NEVER, {false, false, false}},      {D3DCMP_LESS, {true, false, false}},
        {D3DCMP_EQUAL, {false, true, false}},       {D3DCMP_LESSEQUAL, {true, true, false}},
        {D3DCMP_GREATER, {false, false, true}},     {D3DCMP_NOTEQUAL, {true, false, true}},
        {D3DCMP_GREATEREQUAL, {false, true, true}}, {D3DCMP_ALWAYS, {true, true, true}},
    };
    ASSERT_EQ(SetRs(D3DRS_ZENABLE, 1), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_ZWRITEENABLE, 0), D3D_OK);
    for (const Case &c : cases)
    {
        ClearAll(0xFF000000, 0.5f);
        ASSERT_EQ(SetRs(D3DRS_ZFUNC, c.func), D3D_OK);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Strip(i, 3, 0xFF00FF00, depths[i]), D3D_OK);
        const std::vector<uint32_t> frame = ReadBack();
        if (c.func == D3DCMP_LESSEQUAL)
            Save("depth_lessequal", frame);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(At(frame, StripCentre(i, 3), 20), c.drawn[i] ? 0x00FF00u : 0u)
                << "function " << c.func << " depth " << depths[i];
    }
    // Depth writes: a nearer quad written first hides a farther one drawn after it.
    ClearAll(0xFF000000, 1.0f);
    ASSERT_EQ(SetRs(D3DRS_ZWRITEENABLE, 1), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(FullQuad(0xFFFF0000, 0.3f), D3D_OK);
    ASSERT_EQ(FullQuad(0xFF0000FF, 0.6f), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 30, 20), 0xFF0000u);
}

TEST_F(D3d8StateTest, ColourWritesKeepTheMaskedChannels)
{
    IDirect3DTexture8 *rt = nullptr;
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                           D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    IDirect3DSurface8 *target = nullptr, *back = nullptr, *copy = nullptr;
    ASSERT_EQ(rt->methods->GetSurfaceLevel(rt, 0, &target), D3D_OK);
    ASSERT_EQ(dev_->methods->GetRenderTarget(dev_, &back), D3D_OK);
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 16, 16, D3DFMT_A8R8G8B8, &copy), D3D_OK);
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, target, nullptr), D3D_OK);
    struct Case
    {
        uint32_t mask, expected;
    };
    for (const Case &c : {Case{0, 0x10203040}, Case{7, 0x10C0A080}, Case{15, 0xF0C0A080}})
    {
        ASSERT_EQ(dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET, 0x10203040, 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, c.mask), D3D_OK);
        ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 15.5f, 0xF0C0A080), D3D_OK);
        ASSERT_EQ(dev_->methods->CopyRects(dev_, target, nullptr, 0, copy, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(copy->methods->LockRect(copy, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        uint32_t pixel;
        std::memcpy(&pixel, static_cast<uint8_t *>(locked.pBits) + 8 * locked.Pitch + 32, 4);
        ASSERT_EQ(copy->methods->UnlockRect(copy), D3D_OK);
        EXPECT_EQ(pixel, c.expected) << "mask " << c.mask;
    }
    ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, back, nullptr), D3D_OK);
    Release(copy);
    Release(target);
    Release(back);
    Release(rt);
}

TEST_F(D3d8StateTest, StencilDecrementAndIncrementWrap)
{
    ClearAll(0xFF000000, 1.0f, 0);
    // Counting passes write no colour: the left half is decremented then incremented, the
    // right half only decremented.
    ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_ZWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILENABLE, 1), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_DECR), D3D_OK);
    ASSERT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_INCR), D3D_OK);
    ASSERT_EQ(Strip(0, 2, 0xFFFFFFFF), D3D_OK);
    // Reference 1 not above the stored value: passes on 255, fails on 0.
    ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILREF, 1), D3D_OK);
    ASSERT_EQ(FullQuad(0xFF00FF00), D3D_OK);
    const std::vector<uint32_t> frame = ReadBack();
    Save("stencil_wrap", frame);
    EXPECT_EQ(At(frame, 16, 20), 0u);
    EXPECT_EQ(At(frame, 48, 20), 0x00FF00u);
    // Stencil values past 8 bits: INCR wraps 255 back to 0 on the right half.
    ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_INCR), D3D_OK);
    ASSERT_EQ(Strip(1, 2, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL), D3D_OK);
    ASSERT_EQ(dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(FullQuad(0xFF00FF00), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 48, 20), 0u);
}
} // namespace

namespace
{
TEST_F(D3d8StateTest, LinesPointsWireframeAndDepthBias)
{
    // A line along row 10, a point at (5, 30): pixel centres sit on integer coordinates.
    ClearAll(0xFF000000);
    const TlVertex line[2] = {{2, 10, 0.5f, 1, 0xFFFF0000, 0, 0},
                              {60, 10, 0.5f, 1, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(Draw(D3DPT_LINELIST, line, 2, 1), D3D_OK);
    const TlVertex point[1] = {{5, 30, 0.5f, 1, 0xFF00FF00, 0, 0}};
    ASSERT_EQ(Draw(D3DPT_POINTLIST, point, 1, 1), D3D_OK);
    std::vector<uint32_t> frame = ReadBack();
    Save("line_and_point", frame);
    EXPECT_EQ(At(frame, 30, 10), 0xFF0000u);
    EXPECT_EQ(At(frame, 30, 9), 0u);
    EXPECT_EQ(At(frame, 30, 11), 0u);
    EXPECT_EQ(At(frame, 5, 30), 0x00FF00u);
    EXPECT_EQ(At(frame, 6, 30), 0u);

    // Wireframe draws the edges only.
    ClearAll(0xFF000000);
    ASSERT_EQ(SetRs(D3DRS_FILLMODE, D3DFILL_WIREFRAME), D3D_OK);
    ASSERT_EQ(Quad(10, 10, 50, 40, 0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(SetRs(D3DRS_FILLMODE, D3DFILL_SOLID), D3D_OK);
    frame = ReadBack();
    Save("wireframe", frame);
    EXPECT_EQ(At(frame, 20, 32), 0u);
    EXPECT_EQ(At(frame, 30, 10), 0xFFFFFFu);

    // A coplanar quad drawn second with LESS fails, with a depth bias it passes.
    ClearAll(0xFF000000, 1.0f);
    ASSERT_EQ(SetRs(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
    ASSERT_EQ(FullQuad(0xFFFF0000, 0.5f), D3D_OK);
    ASSERT_EQ(FullQuad(0xFF0000FF, 0.5f), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 30, 20), 0xFF0000u);
    ASSERT_EQ(SetRs(D3DRS_ZBIAS, 2), D3D_OK);
    ASSERT_EQ(FullQuad(0xFF0000FF, 0.5f), D3D_OK);
    EXPECT_EQ(At(ReadBack(), 30, 20), 0x0000FFu);
}
} // namespace

namespace
{
// A frame of sixteen cells (8 x 24 pixels, eight to a row), each cleared and drawn after one
// state change from the cell before: the states left from the previous cell must not leak into
// the next, whether the device sends only what changed or everything on every draw.
class D3d8StateChangeTest : public D3d8StateTest
{
protected:
    static D3DRECT CellRect(int i)
    {
        return {(i % 8) * 8, (i / 8) * 24, (i % 8) * 8 + 8, (i / 8) * 24 + 24};
    }
    static std::pair<int, int> CellCentre(int i) { return {(i % 8) * 8 + 4, (i / 8) * 24 + 12}; }
    void ClearCell(int i, uint32_t colour, float z = 1.0f)
    {
        const D3DRECT r = CellRect(i);
        ASSERT_EQ(dev_->methods->Clear(dev_, 1, &r,
                                       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                       colour, z, 0),
                  D3D_OK);
    }
    int32_t CellQuad(int i, uint32_t colour, float z = 0.5f)
    {
        const D3DRECT r = CellRect(i);
        return Quad(float(r.left) - 0.5f, float(r.top) - 0.5f, float(r.right) - 0.5f,
                    float(r.bottom) - 0.5f, colour, z);
    }
    IDirect3DTexture8 *Solid(uint32_t argb) { return Texture(2, 2, {argb, argb, argb, argb}); }

    // Draws the sixteen cells from the same starting states; the frame read back.
    std::vector<uint32_t> DrawCells()
    {
        const D3DVIEWPORT8 whole = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
        EXPECT_EQ(dev_->methods->SetViewport(dev_, &whole), D3D_OK);
        for (const auto &[state, value] : {std::pair<uint32_t, uint32_t>{D3DRS_ZENABLE, 0u},
                                           {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                                           {D3DRS_CULLMODE, D3DCULL_NONE},
                                           {D3DRS_ALPHABLENDENABLE, 0},
                                           {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                                           {D3DRS_COLORWRITEENABLE, 15},
                                           {D3DRS_ALPHATESTENABLE, 0},
                                           {D3DRS_STENCILENABLE, 0}})
            EXPECT_EQ(SetRs(state, value), D3D_OK);
        EXPECT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        EXPECT_EQ(SetTss(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
        ClearAll(0xFF000000);
        // 0: a plain draw.
        ClearCell(0, 0xFF000000);
        EXPECT_EQ(CellQuad(0, 0xFF2040C0), D3D_OK);
        // 1: red written alone (a clear writes every channel).
        EXPECT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 1), D3D_OK);
        ClearCell(1, 0xFF102030);
        EXPECT_EQ(CellQuad(1, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
        // 2: one plus one added; 3: the source taken off the destination.
        EXPECT_EQ(SetRs(D3DRS_ALPHABLENDENABLE, 1), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_SRCBLEND, D3DBLEND_ONE), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_DESTBLEND, D3DBLEND_ONE), D3D_OK);
        ClearCell(2, 0xFF202020);
        EXPECT_EQ(CellQuad(2, 0xFF404040), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT), D3D_OK);
        ClearCell(3, 0xFF808080);
        EXPECT_EQ(CellQuad(3, 0xFF203040), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_BLENDOP, D3DBLENDOP_ADD), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ALPHABLENDENABLE, 0), D3D_OK);
        // 4: behind the cleared depth, 5: in front of it, 6: depth off.
        EXPECT_EQ(SetRs(D3DRS_ZENABLE, 1u), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
        ClearCell(4, 0xFF000080, 0.5f);
        EXPECT_EQ(CellQuad(4, 0xFFFF0000, 0.7f), D3D_OK);
        ClearCell(5, 0xFF000080, 0.5f);
        EXPECT_EQ(CellQuad(5, 0xFF00FF00, 0.3f), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ZENABLE, 0u), D3D_OK);
        ClearCell(6, 0xFF000000, 0.1f);
        EXPECT_EQ(CellQuad(6, 0xFF0000FF, 0.9f), D3D_OK);
        // 7: a clockwise quad culled.
        EXPECT_EQ(SetRs(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
        ClearCell(7, 0xFF123456);
        EXPECT_EQ(CellQuad(7, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
        // 8: a texture on the second stage; 9: it released while bound there, and another
        // made and bound in its place.
        IDirect3DTexture8 *first = Solid(0xFF30C050);
        EXPECT_EQ(dev_->methods->SetTexture(dev_, 1, first), D3D_OK);
        EXPECT_EQ(SetTss(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        EXPECT_EQ(SetTss(1, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
        ClearCell(8, 0xFF000000);
        EXPECT_EQ(CellQuad(8, 0xFFFFFFFF), D3D_OK);
        Release(first);
        IDirect3DTexture8 *second = Solid(0xFFC05030);
        EXPECT_EQ(dev_->methods->SetTexture(dev_, 1, second), D3D_OK);
        ClearCell(9, 0xFF000000);
        EXPECT_EQ(CellQuad(9, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(dev_->methods->SetTexture(dev_, 1, nullptr), D3D_OK);
        EXPECT_EQ(SetTss(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
        Release(second);
        // 10, 11: the texture factor, then another; both cells cleared first, so that the
        // draw into 10 comes after a clear that narrowed the scissor to 11.
        EXPECT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_TFACTOR), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_TEXTUREFACTOR, 0xFF405060), D3D_OK);
        ClearCell(10, 0xFF000000);
        ClearCell(11, 0xFF000000);
        EXPECT_EQ(CellQuad(10, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_TEXTUREFACTOR, 0xFF607080), D3D_OK);
        EXPECT_EQ(CellQuad(11, 0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        // 12: alpha 0x40 fails "greater than 0x80"; 13: alpha 0xC0 passes.
        EXPECT_EQ(SetRs(D3DRS_ALPHATESTENABLE, 1), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ALPHAREF, 0x80), D3D_OK);
        ClearCell(12, 0xFF0A0B0C);
        EXPECT_EQ(CellQuad(12, 0x40FFFFFF), D3D_OK);
        ClearCell(13, 0xFF0A0B0C);
        EXPECT_EQ(CellQuad(13, 0xC0112233), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_ALPHATESTENABLE, 0), D3D_OK);
        // 14: the cleared stencil 0 fails "equal to 1", then passes "equal to 0".
        EXPECT_EQ(SetRs(D3DRS_STENCILENABLE, 1), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_STENCILREF, 1), D3D_OK);
        ClearCell(14, 0xFF000000);
        EXPECT_EQ(CellQuad(14, 0xFFFF0000), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_STENCILREF, 0), D3D_OK);
        EXPECT_EQ(CellQuad(14, 0xFF445566), D3D_OK);
        EXPECT_EQ(SetRs(D3DRS_STENCILENABLE, 0), D3D_OK);
        // 15: a quad over the whole target cut to a viewport of the cell's left half, after a
        // clear of the whole cell moved the scissor.
        ClearCell(15, 0xFF000000);
        const D3DVIEWPORT8 half = {56, 24, 5, 24, 0.0f, 1.0f};
        EXPECT_EQ(dev_->methods->SetViewport(dev_, &half), D3D_OK);
        EXPECT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(dev_->methods->SetViewport(dev_, &whole), D3D_OK);
        return ReadBack();
    }
};

TEST_F(D3d8StateChangeTest, EachCellShowsItsOwnStatesWithAndWithoutTheStateShadow)
{
    // The worked colour at each cell's centre.
    const uint32_t want[16] = {0x2040C0, 0xFF2030, 0x606060, 0x605040, 0x000080, 0x00FF00,
                               0x0000FF, 0x123456, 0x30C050, 0xC05030, 0x405060, 0x607080,
                               0x0A0B0C, 0x112233, 0x445566, 0xFFFFFF};
    std::vector<uint32_t> frames[2];
    for (const int32_t shadow : {1, 0})
    {
        SCOPED_TRACE(shadow ? "only changes sent" : "every state sent");
        PD3DGLSetStateShadow(shadow);
        frames[shadow] = DrawCells();
        for (int i = 0; i < 16; ++i)
        {
            const auto [x, y] = CellCentre(i);
            EXPECT_EQ(At(frames[shadow], x, y), want[i]) << "cell " << i;
        }
        // The viewport's right edge cuts cell 15 in half.
        EXPECT_EQ(At(frames[shadow], 62, 36), 0u);
    }
    PD3DGLSetStateShadow(1);
    Save("state_changes", frames[1]);
    EXPECT_EQ(frames[0], frames[1]);
}
// The same kind of cells drawn from one vertex buffer that stays bound, so that nothing between
// the draws makes the device forget what OpenGL holds: each clear writes with every channel,
// depth and stencil bit and its own scissor, and the draw after it, whose states are those of
// the draw before the clear, must not take the clear's for its own.
TEST_F(D3d8StateChangeTest, ClearsBetweenDrawsFromOneBoundBufferLeaveTheDrawsStatesAsSet)
{
    constexpr uint32_t kSlots = 16;
    IDirect3DVertexBuffer8 *vb = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, kSlots * 4 * sizeof(TlVertex),
                                                D3DUSAGE_WRITEONLY, kTlFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kTlFvf), D3D_OK);
    uint32_t used = 0;
    // Cell i's rectangle at depth z, written into the next four vertices of the bound buffer
    // and drawn from there.
    const auto cellQuad = [&](int i, uint32_t colour, float z = 0.5f)
    {
        const D3DRECT r = CellRect(i);
        const float x0 = float(r.left) - 0.5f, y0 = float(r.top) - 0.5f, x1 = float(r.right) - 0.5f,
                    y1 = float(r.bottom) - 0.5f;
        const TlVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                               {x1, y0, z, 1, colour, 1, 0},
                               {x1, y1, z, 1, colour, 1, 1},
                               {x0, y1, z, 1, colour, 0, 1}};
        ASSERT_LT(used, kSlots);
        uint8_t *p = nullptr;
        ASSERT_EQ(vb->methods->Lock(vb, used * sizeof v, sizeof v, &p, 0), D3D_OK);
        std::memcpy(p, v, sizeof v);
        ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
        EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, used * 4, 2), D3D_OK);
        ++used;
    };
    // The worked colour at the centres of cells 0 to 8.
    const uint32_t want[9] = {0xFF0000, 0xFF2030, 0x304050, 0x102030, 0x506070,
                              0x000000, 0x60C020, 0x000000, 0x40A0E0};
    std::vector<uint32_t> frames[2];
    for (const int32_t shadow : {1, 0})
    {
        SCOPED_TRACE(shadow ? "only changes sent" : "every state sent");
        PD3DGLSetStateShadow(shadow);
        used = 0;
        const D3DVIEWPORT8 whole = {0, 0, kWidth, kHeight, 0.0f, 1.0f};
        ASSERT_EQ(dev_->methods->SetViewport(dev_, &whole), D3D_OK);
        for (const auto &[state, value] : {std::pair<uint32_t, uint32_t>{D3DRS_ZENABLE, 0u},
                                           {D3DRS_ZWRITEENABLE, 1},
                                           {D3DRS_CULLMODE, D3DCULL_NONE},
                                           {D3DRS_ALPHABLENDENABLE, 0},
                                           {D3DRS_COLORWRITEENABLE, 15},
                                           {D3DRS_ALPHATESTENABLE, 0},
                                           {D3DRS_STENCILENABLE, 0}})
            ASSERT_EQ(SetRs(state, value), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(SetTss(1, D3DTSS_COLOROP, D3DTOP_DISABLE), D3D_OK);
        ClearAll(0xFF000000);
        // 0, 1: red written alone, before and after a clear of cell 1 (which writes every
        // channel): white over (0x10, 0x20, 0x30) gives (0xFF, 0x20, 0x30).
        ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 1), D3D_OK);
        cellQuad(0, 0xFFFFFFFF);
        ClearCell(1, 0xFF102030);
        cellQuad(1, 0xFFFFFFFF);
        ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
        // 2, 3, 4: the whole viewport for drawing before and after a clear of cell 3 alone
        // (which cuts to that cell): the draw into 4 shows.
        cellQuad(2, 0xFF304050);
        ClearCell(3, 0xFF102030);
        cellQuad(4, 0xFF506070);
        // 5, 6: depth tested "less" and not written, before and after a clear of cell 6 to depth
        // 1 (which writes depth): a near quad leaves the depth as cleared, so a farther one
        // drawn over it still passes.
        ASSERT_EQ(SetRs(D3DRS_ZENABLE, 1u), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_ZFUNC, D3DCMP_LESS), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_ZWRITEENABLE, 0), D3D_OK);
        ClearCell(5, 0xFF000000);
        cellQuad(5, 0xFFFFFFFF, 1.0f); // not less than the cleared 1: hidden
        ClearCell(6, 0xFF000000);
        cellQuad(6, 0xFFE02060, 0.2f);
        cellQuad(6, 0xFF60C020, 0.6f);
        ASSERT_EQ(SetRs(D3DRS_ZWRITEENABLE, 1), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_ZENABLE, 0u), D3D_OK);
        // 7, 8: the stencil replaced by 1 on every pass but through a write mask of 0, before
        // and after a clear of cell 8 to stencil 0 (which writes every stencil bit): the
        // stencil stays 0, and a draw asking for "equal to 0" passes.
        ASSERT_EQ(SetRs(D3DRS_STENCILENABLE, 1), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILREF, 1), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILWRITEMASK, 0), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
        cellQuad(7, 0xFFFFFFFF);
        ClearCell(8, 0xFF000000);
        cellQuad(8, 0xFFFFFFFF);
        ASSERT_EQ(SetRs(D3DRS_COLORWRITEENABLE, 15), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILFUNC, D3DCMP_EQUAL), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILREF, 0), D3D_OK);
        cellQuad(8, 0xFF40A0E0);
        ASSERT_EQ(SetRs(D3DRS_STENCILWRITEMASK, 0xFF), D3D_OK);
        ASSERT_EQ(SetRs(D3DRS_STENCILENABLE, 0), D3D_OK);
        frames[shadow] = ReadBack();
        for (int i = 0; i < 9; ++i)
        {
            const auto [x, y] = CellCentre(i);
            EXPECT_EQ(At(frames[shadow], x, y), want[i]) << "cell " << i;
        }
    }
    PD3DGLSetStateShadow(1);
    Save("state_changes_one_buffer", frames[1]);
    EXPECT_EQ(frames[0], frames[1]);
    Release(vb);
}
} // namespace
