// Drawing through the device: texel-exact quads, vertex colours, culling, indexed draws, buffer
// lock modes, render targets and the presented frame.
#include "D3d8TestSupport.h"
#include "pc/d3d8/D3d8Device.h"

namespace
{
// Fills a texture the size of the target with pseudo-random opaque texels, draws it over the whole
// target, presents, and counts the pixels whose colour differs from their texel's low 24 bits; a
// single shifted row, column or blended pixel makes the count non-zero.
TEST_F(D3d8Test, PointSampledQuadOverTheTargetReproducesTheTextureTexelForTexel)
{
    std::vector<uint32_t> texels(size_t(kWidth) * kHeight);
    uint32_t state = 12345;
    for (uint32_t &t : texels)
    {
        // A 32-bit linear congruential step that relies on unsigned wraparound, so the fixed seed
        // gives the same texture on every run: from 12345 the first state is 21562465348 mod 2^32
        // = 87628868.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits of the state become the colour and alpha is forced to 0xFF; for the
        // first state, 87628868 >> 8 = 0x05391C, so the first texel is 0xFF05391C.
        t = 0xFF000000u | (state >> 8);
    }
    IDirect3DTexture8 *texture = Texture(kWidth, kHeight, texels);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, texture), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    // Only the colour operation is set here, so the stage's first argument is left as it stands
    // (the texture, by the Direct3D default for stage 0); the white vertex colour only matters if
    // that argument is the diffuse colour.
    ASSERT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    const std::vector<uint32_t> frame = PresentAndRead();
    Save("texel_quad", frame);
    int wrong = 0;
    // `At` yields the pixel without its alpha byte, which is why each texel is masked to 0xFFFFFF
    // before the comparison.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            wrong += At(frame, x, y) != (texels[size_t(y) * kWidth + x] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    // Unbinding before the release means the device no longer refers to the texture once its last
    // reference is dropped.
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(texture);
}

TEST_F(D3d8Test, FanCarriesItsCornerColoursAndAVertexWithoutColourIsWhite)
{
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    // The -0.5 offsets put each vertex on a pixel corner, so the fan covers exactly pixels
    // 0..kWidth-1 and 0..kHeight-1 with no partial rows or columns.
    const float r = kWidth - 0.5f, b = kHeight - 0.5f;
    const TlVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {r, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                           {r, b, 0.5f, 1, 0xFF0000FF, 0, 0},
                           {-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    // Four fan vertices make two triangles (a fan of n vertices draws n - 2).
    ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, v, 4, 2), D3D_OK);
    std::vector<uint32_t> frame = ReadBack();
    Save("fan_corners", frame);
    // Each corner pixel is within a few levels of its vertex's colour.
    struct Corner
    {
        int x, y;
        uint32_t colour;
    };
    // Corner pixel centres lie half a pixel inside the vertices, so interpolation pulls their
    // colour slightly towards the neighbours; hence the 12-level tolerance per channel rather than
    // an exact match.
    for (const Corner &c :
         {Corner{0, 0, 0xFF0000}, Corner{kWidth - 1, 0, 0x00FF00},
          Corner{kWidth - 1, kHeight - 1, 0x0000FF}, Corner{0, kHeight - 1, 0xFFFFFF}})
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(double(Channel(At(frame, c.x, c.y), shift)),
                        double(Channel(c.colour, shift)), 12.0)
                << c.x << "," << c.y << " channel " << shift;

    // Without a diffuse colour in the vertex format the vertex is white.
    ClearAll(0xFF000000);
    const TlVertex w[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0},
                           {r, -0.5f, 0.5f, 1, 0, 0, 0},
                           {r, b, 0.5f, 1, 0, 0, 0},
                           {-0.5f, b, 0.5f, 1, 0, 0, 0}};
    // The same bytes read as position and two texture coordinates (FVF 0x104) have no colour.
    ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, w, 4, 2, D3DFVF_XYZRHW | (1 << D3DFVF_TEXCOUNT_SHIFT)),
              D3D_OK);
    frame = ReadBack();
    // Only the centre is checked: it lies inside both triangles and well away from any edge.
    EXPECT_EQ(At(frame, kWidth / 2, kHeight / 2), 0xFFFFFFu);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
}

TEST_F(D3d8Test, ClockwiseTriangleIsDrawnUnderCullCcwAndDroppedUnderCullCw)
{
    // Clockwise on the screen (y grows downwards): top left, top right, bottom left.
    const TlVertex v[3] = {{4, 4, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {60, 4, 0.5f, 1, 0xFFFF0000, 0, 0},
                           {4, 44, 0.5f, 1, 0xFFFF0000, 0, 0}};
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    struct Case
    {
        uint32_t cull;
        uint32_t expected;
    };
    for (const Case &c :
         {Case{D3DCULL_CCW, 0xFF0000}, Case{D3DCULL_CW, 0x000000}, Case{D3DCULL_NONE, 0xFF0000}})
    {
        ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
        ClearAll(0xFF000000);
        // D3DCULL_CCW drops counter-clockwise triangles, so this clockwise one is drawn;
        // D3DCULL_CW drops it; D3DCULL_NONE keeps it.
        ASSERT_EQ(SetRs(D3DRS_CULLMODE, c.cull), D3D_OK);
        ASSERT_EQ(Draw(D3DPT_TRIANGLELIST, v, 3, 1), D3D_OK);
        ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        const std::vector<uint32_t> frame = ReadBack();
        if (c.cull == D3DCULL_CCW)
            Save("cull_clockwise_drawn", frame);
        // Pixel (10,10) lies inside the triangle. At x = 10.5 the long edge from (60,4) to (4,44)
        // is at y ≈ 4 + 49.5 × 40 / 56 ≈ 39.4, so pixel (10,40) lies just below it and stays black
        // in every mode.
        EXPECT_EQ(At(frame, 10, 10), c.expected) << "cull mode " << c.cull;
        // The top-left corner of the triangle: row 0 is the top of the target.
        EXPECT_EQ(At(frame, 10, 40), 0u) << "cull mode " << c.cull;
    }
}

TEST_F(D3d8Test, IndexedDrawAddsTheBaseVertexAndRefusesIndicesPastTheBuffer)
{
    // Eight vertices: the second four form a green quad over the left half.
    std::vector<TlVertex> v(8);
    const float h = kHeight - 0.5f, m = kWidth / 2 - 0.5f;
    const TlVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                              {m, -0.5f, 0.5f, 1, 0xFF00FF00, 0, 0},
                              {m, h, 0.5f, 1, 0xFF00FF00, 0, 0},
                              {-0.5f, h, 0.5f, 1, 0xFF00FF00, 0, 0}};
    // Vertices 0..3 carry red and 4..7 carry the same positions in green, so the colour drawn
    // shows which half the indices reached.
    for (int i = 0; i < 4; ++i)
    {
        v[i] = quad[i];
        v[i].diffuse = 0xFFFF0000;
        v[4 + i] = quad[i];
    }
    IDirect3DVertexBuffer8 *vb = nullptr;
    IDirect3DIndexBuffer8 *ib = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 8 * sizeof(TlVertex), D3DUSAGE_WRITEONLY,
                                                kTlFvf, D3DPOOL_MANAGED, &vb),
              D3D_OK);
    // Twelve bytes hold six 16-bit indices: two triangles, and no more.
    ASSERT_EQ(dev_->methods->CreateIndexBuffer(dev_, 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_MANAGED, &ib),
              D3D_OK);
    uint8_t *p = nullptr;
    // A lock of offset 0 and size 0 covers the whole buffer.
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    std::memcpy(p, v.data(), 8 * sizeof(TlVertex));
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->methods->Unlock(ib), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kTlFvf), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    // Base vertex 4 turns indices 0..3 into vertices 4..7, so a correct draw is green; a draw that
    // ignored the base would come out red.
    ASSERT_EQ(dev_->methods->SetIndices(dev_, ib, 4), D3D_OK);
    // The arguments are minimum index 0, four vertices used, start index 0 and two triangles.
    ASSERT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    const std::vector<uint32_t> frame = ReadBack();
    Save("indexed_base_vertex", frame);
    EXPECT_EQ(At(frame, 8, 20), 0x00FF00u);
    EXPECT_EQ(At(frame, 48, 20), 0x000000u);
    // Base vertex 5 makes index 3 reach vertex 8 of 8; the index range past the buffer's six
    // indices, and three triangles from six indices, are refused.
    ASSERT_EQ(dev_->methods->SetIndices(dev_, ib, 5), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 0, 2),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->SetIndices(dev_, ib, 0), D3D_OK);
    // Starting at index 3, two triangles need indices 3..8, past the six stored.
    EXPECT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 3, 2),
              D3DERR_INVALIDCALL);
    // Three triangles need nine indices from a buffer of six.
    EXPECT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 0, 3),
              D3DERR_INVALIDCALL);
    // One triangle from vertex 6 needs vertices 6..8, while the stream holds only 0..7.
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 6, 1), D3DERR_INVALIDCALL);
    // A strip of 0xFFFFFFFF triangles needs that count plus two vertices, which wraps to 1 in 32
    // bits; the call must be refused rather than accept the wrapped count.
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLESTRIP, 0, 0xFFFFFFFF),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    Release(vb);
    Release(ib);
}

TEST_F(D3d8Test, NoOverwriteKeepsEarlierRangesDrawnAndDiscardStartsClean)
{
    IDirect3DVertexBuffer8 *vb = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 8 * sizeof(TlVertex),
                                                D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kTlFvf,
                                                D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kTlFvf), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    auto quad = [](float x0, float x1, uint32_t colour, TlVertex *out)
    {
        const float b = kHeight - 0.5f;
        const TlVertex v[4] = {{x0, -0.5f, 0.5f, 1, colour, 0, 0},
                               {x1, -0.5f, 0.5f, 1, colour, 0, 0},
                               {x1, b, 0.5f, 1, colour, 0, 0},
                               {x0, b, 0.5f, 1, colour, 0, 0}};
        std::memcpy(out, v, sizeof v);
    };
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    uint8_t *p = nullptr;
    // The first range, vertices 0..3, gets a red strip from x = -0.5 to 15.5, which covers pixels
    // 0..15.
    ASSERT_EQ(vb->methods->Lock(vb, 0, 4 * sizeof(TlVertex), &p, 0x2800), D3D_OK);
    quad(-0.5f, 15.5f, 0xFFFF0000, reinterpret_cast<TlVertex *>(p));
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    // The second range starts four vertices in, so the draw below starts at vertex 4; the red
    // strip, already drawn, must keep its pixels.
    ASSERT_EQ(vb->methods->Lock(vb, 4 * sizeof(TlVertex), 4 * sizeof(TlVertex), &p, 0x1800),
              D3D_OK);
    quad(15.5f, 31.5f, 0xFF00FF00, reinterpret_cast<TlVertex *>(p));
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 4, 2), D3D_OK);
    // A discarding lock: the earlier draws stay, the buffer's old contents are gone.
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0x2800), D3D_OK);
    const std::vector<uint8_t> zeros(8 * sizeof(TlVertex), 0);
    EXPECT_EQ(std::memcmp(p, zeros.data(), zeros.size()), 0);
    quad(31.5f, 47.5f, 0xFF0000FF, reinterpret_cast<TlVertex *>(p));
    ASSERT_EQ(vb->methods->Unlock(vb), D3D_OK);
    // This draw reads the fresh contents from vertex 0; the red and green strips drawn earlier in
    // the scene stay in the frame.
    ASSERT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    const std::vector<uint32_t> frame = ReadBack();
    Save("lock_modes", frame);
    // One pixel from each strip: 8 in 0..15, 24 in 16..31 and 40 in 32..47. Pixel 56 lies past
    // 47.5, where nothing was drawn.
    EXPECT_EQ(At(frame, 8, 20), 0xFF0000u);
    EXPECT_EQ(At(frame, 24, 20), 0x00FF00u);
    EXPECT_EQ(At(frame, 40, 20), 0x0000FFu);
    EXPECT_EQ(At(frame, 56, 20), 0x000000u);
    // Locks outside the buffer, double locks and stray unlocks are refused.
    EXPECT_EQ(vb->methods->Lock(vb, 8 * sizeof(TlVertex), 1, &p, 0), D3DERR_INVALIDCALL);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, which would look like an in-range end; the lock
    // must be refused.
    EXPECT_EQ(vb->methods->Lock(vb, 0xFFFFFFF0u, 0x20, &p, 0), D3DERR_INVALIDCALL);
    // The buffer is not locked here, so there is nothing to unlock.
    EXPECT_EQ(vb->methods->Unlock(vb), D3DERR_INVALIDCALL);
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0), D3D_OK);
    EXPECT_EQ(vb->methods->Lock(vb, 0, 0, &p, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(vb->methods->Unlock(vb), D3D_OK);
    // The stream source is cleared before the release, so the device holds no binding to the
    // released buffer.
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, nullptr, 0), D3D_OK);
    Release(vb);
}

TEST_F(D3d8Test, RenderTargetIsDrawnIntoAndSampledBack)
{
    IDirect3DTexture8 *rt = nullptr;
    // A 16×16 target is enough to show its top and bottom halves after it is stretched over the
    // back buffer.
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                           D3DPOOL_DEFAULT, &rt),
              D3D_OK);
    // The Get calls below each add a reference, which must be released before the final reset can
    // succeed.
    IDirect3DSurface8 *rtSurface = nullptr, *back = nullptr, *depth = nullptr;
    ASSERT_EQ(rt->methods->GetSurfaceLevel(rt, 0, &rtSurface), D3D_OK);
    ASSERT_EQ(dev_->methods->GetRenderTarget(dev_, &back), D3D_OK);
    ASSERT_EQ(dev_->methods->GetDepthStencilSurface(dev_, &depth), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, rtSurface, depth), D3D_OK);
    ClearAll(0xFF0000FF);
    // The top half of the target red: row 0 is the top of a render target too.
    ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 7.5f, 0xFFFF0000), D3D_OK);
    ASSERT_EQ(dev_->methods->SetRenderTarget(dev_, back, depth), D3D_OK);
    ClearAll(0xFF000000);
    // The full-screen quad samples the target, so its top half lands in the upper half of the
    // frame, red, and its bottom half lower down, blue.
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, rt), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
    ASSERT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    const std::vector<uint32_t> frame = ReadBack();
    Save("render_target", frame);
    EXPECT_EQ(At(frame, 30, 5), 0xFF0000u);
    EXPECT_EQ(At(frame, 30, 40), 0x0000FFu);
    // A render target cannot be locked, and a default-pool resource blocks a reset.
    D3DLOCKED_RECT locked;
    EXPECT_EQ(rt->methods->LockRect(rt, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    D3DPRESENT_PARAMETERS p = params_;
    // While the default-pool target exists the reset is refused; once every reference the test
    // took is released, the same parameters reset successfully.
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(rtSurface);
    Release(rt);
    Release(back);
    Release(depth);
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
}

TEST_F(D3d8Test, FrontBufferHoldsTheLastPresentedFrame)
{
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF204060);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    std::vector<uint32_t> frame = PresentAndRead();
    EXPECT_EQ(At(frame, 5, 5), 0x204060u);
    // Drawing the next frame does not change what was presented.
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFFFFFFFF);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    IDirect3DSurface8 *front = nullptr;
    D3DDISPLAYMODE mode;
    // The front-buffer copy goes into a surface the size of the display mode, not of the window.
    ASSERT_EQ(d3d_->methods->GetAdapterDisplayMode(d3d_, 0, &mode), D3D_OK);
    ASSERT_EQ(
        dev_->methods->CreateImageSurface(dev_, mode.Width, mode.Height, D3DFMT_A8R8G8B8, &front),
        D3D_OK);
    ASSERT_EQ(dev_->methods->GetFrontBuffer(dev_, front), D3D_OK);
    int32_t left = 0, top = 0;
    // The client origin in screen coordinates locates the window's pixel (5,5) at (left + 5, top +
    // 5) in that surface.
    PDClientToScreen(&left, &top);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(front->methods->LockRect(front, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint32_t pixel;
    std::memcpy(&pixel,
                static_cast<uint8_t *>(locked.pBits) + size_t(top + 5) * locked.Pitch +
                    size_t(left + 5) * 4,
                4);
    EXPECT_EQ(pixel & 0xFFFFFF, 0x204060u);
    ASSERT_EQ(front->methods->UnlockRect(front), D3D_OK);
    Release(front);
    // Presenting the white frame only now shows that the front stayed unchanged until this
    // present.
    frame = PresentAndRead();
    EXPECT_EQ(At(frame, 5, 5), 0xFFFFFFu);
}

// Frames presented one after another, whether the present hands the back buffer to the front
// or copies it there: each read of the front gives the frame just presented, and the frame
// drawn next goes into the back buffer (read back) without reaching the front before its
// present.
TEST_F(D3d8Test, EachPresentShowsItsFrameWhetherTheBackBufferIsHandedOverOrCopied)
{
    const uint32_t colours[3] = {0xFF204060, 0xFF806040, 0xFF10C030};
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    for (const int32_t swap : {1, 0})
    {
        SCOPED_TRACE(swap ? "handed over" : "copied");
        // 1 hands the back buffer over at a present and 0 copies it, as the trace labels say.
        PD3DGLSetPresentSwap(swap);
        for (int k = 0; k < 3; ++k)
        {
            ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
            ClearAll(colours[k]);
            // The white square covers pixels 10..19 on both axes; (5,5) and (30,30) fall outside
            // it, on the background.
            ASSERT_EQ(Quad(9.5f, 9.5f, 19.5f, 19.5f, 0xFFFFFFFF), D3D_OK);
            ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
            const std::vector<uint32_t> back = ReadBack();
            EXPECT_EQ(At(back, 5, 5), colours[k] & 0xFFFFFF) << "frame " << k;
            EXPECT_EQ(At(back, 15, 15), 0xFFFFFFu) << "frame " << k;
            const std::vector<uint32_t> front = PresentAndRead();
            EXPECT_EQ(At(front, 5, 5), colours[k] & 0xFFFFFF) << "frame " << k;
            EXPECT_EQ(At(front, 15, 15), 0xFFFFFFu) << "frame " << k;
            EXPECT_EQ(At(front, 30, 30), colours[k] & 0xFFFFFF) << "frame " << k;
        }
    }
    // Leaves hand-over selected, the mode the loop's first pass used.
    PD3DGLSetPresentSwap(1);
}
} // namespace

namespace
{
TEST_F(D3d8Test, ViewportBoundsClearsAndDrawsAndRectanglesNarrowClears)
{
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF000000);
    // The viewport is X 16, Y 8, width 32, height 24, so it covers pixels 16..47 across and 8..31
    // down.
    const D3DVIEWPORT8 viewport = {16, 8, 32, 24, 0.0f, 1.0f};
    ASSERT_EQ(dev_->methods->SetViewport(dev_, &viewport), D3D_OK);
    // With no rectangles the clear covers only the viewport, leaving the rest black from the full
    // clear.
    ASSERT_EQ(dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
    // Pre-transformed positions are target pixels: a quad over (20, 10) to (60, 40) is cut at
    // the viewport's right (48) and bottom (32) edges.
    ASSERT_EQ(Quad(19.5f, 9.5f, 59.5f, 39.5f, 0xFFFF0000), D3D_OK);
    // One rectangle, partly outside the viewport: only its inside is cleared.
    const D3DRECT rect = {40, 0, 64, 12};
    // The rectangle (40,0)-(64,12) intersected with the viewport leaves x 40..47 and y 8..11, the
    // only part turned green.
    ASSERT_EQ(dev_->methods->Clear(dev_, 1, &rect, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    const std::vector<uint32_t> frame = ReadBack();
    Save("viewport", frame);
    // Pixel (17,9) lies inside the viewport but left of the quad's first column (20) and above its
    // first row (10), so it keeps the viewport's blue.
    EXPECT_EQ(At(frame, 17, 9), 0x0000FFu);  // viewport, cleared blue
    EXPECT_EQ(At(frame, 30, 20), 0xFF0000u); // the quad inside the viewport
    EXPECT_EQ(At(frame, 52, 20), 0x000000u); // the quad past the viewport's right edge
    EXPECT_EQ(At(frame, 30, 36), 0x000000u); // and past its bottom edge
    EXPECT_EQ(At(frame, 44, 10), 0x00FF00u); // the rectangle inside the viewport
    EXPECT_EQ(At(frame, 44, 4), 0x000000u);  // the rectangle above the viewport
    EXPECT_EQ(At(frame, 56, 10), 0x000000u); // the rectangle right of the viewport
}
} // namespace
