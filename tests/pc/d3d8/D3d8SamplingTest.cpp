// Sampling states: addressing past the texture's edge and the choice of mip level.
#include "D3d8TestSupport.h"

namespace
{
TEST_F(D3d8Test, AddressingModesRepeatClampMirrorAndBorder)
{
    // Red, green over blue, white; the quad's u runs 0 to 2 across the target.
    IDirect3DTexture8 *t = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    // Shifting every edge by half a pixel lines the quad's corners up with pixel edges, so pixel
    // centres sample the texture evenly and the quad covers the whole target.
    const float r = kWidth - 0.5f, b = kHeight - 0.5f;
    // The last two fields are u and v: u goes 0 to 2 from left to right, and v goes 0 to 1 from
    // top to bottom.
    const TlVertex v[4] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                           {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, 2, 0},
                           {r, b, 0.5f, 1, 0xFFFFFFFF, 2, 1},
                           {-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
    struct Case
    {
        uint32_t mode;
        const char *name;
        uint32_t at40, at56; // u 1.27 and 1.77 on the top row
    };
    const Case cases[] = {{D3DTADDRESS_WRAP, "wrap", 0xFF0000, 0x00FF00},
                          {D3DTADDRESS_CLAMP, "clamp", 0x00FF00, 0x00FF00},
                          {D3DTADDRESS_MIRROR, "mirror", 0x00FF00, 0xFF0000},
                          {D3DTADDRESS_BORDER, "border", 0x000000, 0x000000}};
    for (const Case &c : cases)
    {
        ASSERT_EQ(SetTss(0, D3DTSS_ADDRESSU, c.mode), D3D_OK);
        // v never leaves 0 to 1, so only the u mode changes the results, but both are set so that
        // V follows the same case.
        ASSERT_EQ(SetTss(0, D3DTSS_ADDRESSV, c.mode), D3D_OK);
        ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
        // A grey clear matches none of the expected colours, so a pixel the quad missed fails the
        // check.
        ClearAll(0xFF808080);
        ASSERT_EQ(Draw(D3DPT_TRIANGLEFAN, v, 4, 2), D3D_OK);
        ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        const std::vector<uint32_t> frame = ReadBack();
        Save(std::string("address_") + c.name, frame);
        EXPECT_EQ(At(frame, 8, 5), 0xFF0000u) << c.name;
        EXPECT_EQ(At(frame, 24, 5), 0x00FF00u) << c.name;
        EXPECT_EQ(At(frame, 40, 5), c.at40) << c.name;
        EXPECT_EQ(At(frame, 56, 5), c.at56) << c.name;
    }
    // The texture is unbound from stage 0 before it is released, so the device keeps no pointer to
    // a freed texture.
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(t);
}

// With a level count of 0 the 64 x 32 texture gets seven levels, down to 1 x 1, and each level is
// filled with its own shade of red, so the colour read back names the level that was sampled.
TEST_F(D3d8Test, MipFilterChoosesTheLevelOfTheScaleWithBiasAndLargestLevel)
{
    const uint32_t colours[7] = {0xFF000000, 0xFF200000, 0xFF400000, 0xFF600000,
                                 0xFF800000, 0xFFA00000, 0xFFC00000};
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(
        dev_->methods->CreateTexture(dev_, 64, 32, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
        D3D_OK);
    for (uint32_t level = 0; level < 7; ++level)
    {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(t->methods->GetLevelDesc(t, level, &desc), D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->methods->LockRect(t, level, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped by the locked pitch, not by width times 4, because the pitch may be
        // larger than a row.
        for (uint32_t y = 0; y < desc.Height; ++y)
            for (uint32_t x = 0; x < desc.Width; ++x)
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4,
                            &colours[level], 4);
        ASSERT_EQ(t->methods->UnlockRect(t, level), D3D_OK);
    }
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    const float bias1 = 1.0f;
    uint32_t bias1Bits;
    // The bias stage state takes a float's bit pattern in its 32-bit value, so 1.0 is passed as
    // its raw bits.
    std::memcpy(&bias1Bits, &bias1, 4);
    struct Case
    {
        uint32_t mip, maxLevel, bias;
        uint32_t level; // the level drawn
    };
    // The 64 x 32 texture on 16 x 8 pixels: four texels a pixel, level 2.
    const Case cases[] = {{D3DTEXF_NONE, 0, 0, 0},
                          {D3DTEXF_POINT, 0, 0, 2},
                          {D3DTEXF_POINT, 3, 0, 3},
                          {D3DTEXF_POINT, 0, bias1Bits, 3}};
    // With no mip filter only level 0 is drawn. With point filtering the scale picks level 2, a
    // largest level of 3 lifts that to 3, and a bias of 1 also moves it to 3.
    for (const Case &c : cases)
    {
        ASSERT_EQ(SetTss(0, D3DTSS_MIPFILTER, c.mip), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_MAXMIPLEVEL, c.maxLevel), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_MIPMAPLODBIAS, c.bias), D3D_OK);
        ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
        ClearAll(0xFF00FF00);
        ASSERT_EQ(Quad(-0.5f, -0.5f, 15.5f, 7.5f, 0xFFFFFFFF), D3D_OK);
        ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        // Pixel (8, 4) is inside the 16 x 8 quad. The alpha byte is masked off because the
        // expected colours are compared as RGB only.
        EXPECT_EQ(At(ReadBack(), 8, 4), colours[c.level] & 0xFFFFFF)
            << "mip filter " << c.mip << " largest level " << c.maxLevel;
    }
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(t);
}
} // namespace
