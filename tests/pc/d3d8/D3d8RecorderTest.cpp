// The recording device: its answers set by the test, its call log, failures on demand, device
// loss and recovery, and the same checks as the drawing device, without a display.
#include "pc/d3d8/D3d8Recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Fixture for the recording device. SetUp fills config_ with the recorder defaults and opens a 320
// x 240 windowed device. TearDown releases the device before the Direct3D object, expects each to
// reach zero references, and then expects no recorder object to stay live, so a leaked texture or
// surface fails the test that made it.
class D3d8RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The defaults go into config_ before Open reads them, so a test can edit config_, release
        // both objects and open again with its own answers.
        PD3DRecorderDefaults(&config_);
        Open();
    }

    void Open()
    {
        d3d_ = PD3DCreateRecorder(&config_);
        ASSERT_NE(d3d_, nullptr);
        // params_ is cleared on each open. The lockable flag is what lets
        // ResourcesLiveOnTheProcessorWithTheSameChecks lock the back buffer.
        params_ = {};
        params_.BackBufferWidth = 320;
        params_.BackBufferHeight = 240;
        params_.BackBufferFormat = D3DFMT_X8R8G8B8;
        params_.BackBufferCount = 1;
        params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params_.Windowed = 1;
        params_.EnableAutoDepthStencil = 1;
        params_.AutoDepthStencilFormat = D3DFMT_D24S8;
        params_.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(
            d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, nullptr, 0x24, &params_, &dev_),
            D3D_OK);
    }

    // A test that releases early leaves its pointer null through Release, so these steps are
    // skipped rather than releasing twice.
    void TearDown() override
    {
        if (dev_)
        {
            EXPECT_EQ(Release(dev_), 0u);
        }
        if (d3d_)
        {
            EXPECT_EQ(Release(d3d_), 0u);
        }
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }

    // The caller's pointer is cleared before the release, whatever the count returned. A null
    // pointer gives 0 without any call, which lets tests release pointers that creation left null.
    template <typename T> static uint32_t Release(T *&object)
    {
        PDComObject *com = reinterpret_cast<PDComObject *>(object);
        object = nullptr;
        return com ? com->methods->release(com) : 0;
    }

    // Copied into a std::string so tests can compare it whole or search it with find.
    std::string Log() const { return PD3DRecorderLog(dev_); }

    PD3DRecorderConfig config_{};
    IDirect3D8 *d3d_ = nullptr;
    IDirect3DDevice8 *dev_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
};

TEST_F(D3d8RecorderTest, CallsThatPassTheChecksAreLoggedInOrder)
{
    // Starts from an empty log, so only the calls below are checked.
    PD3DRecorderClearLog(dev_);
    EXPECT_EQ(dev_->methods->SetRenderState(dev_, D3DRS_ZENABLE, 1), D3D_OK);
    // Render state 3 is refused, and the expected log has no line for it: only calls that pass the
    // checks are logged.
    EXPECT_EQ(dev_->methods->SetRenderState(dev_, 3, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetTextureStageState(dev_, 1, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
              D3D_OK);
    EXPECT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Each line is the call's name and then its arguments. Indices are written in decimal and
    // values in hex: ZENABLE is render state 7, COLOROP is stage state 1 and MODULATE2X is 5.
    // Clear writes count, flags, colour, z and stencil.
    EXPECT_EQ(Log(), "SetRenderState 7 0x1\n"
                     "SetTextureStageState 1 1 0x5\n"
                     "BeginScene\n"
                     "Clear 0 0x1 0xff102030 1 0\n"
                     "EndScene\n"
                     "Present\n");
    // Exactly one Present succeeded above, so the count is 1.
    EXPECT_EQ(PD3DRecorderPresentCount(dev_), 1u);
    // A drawing device keeps no log.
    EXPECT_STREQ(PD3DRecorderLog(nullptr), "");
}

TEST_F(D3d8RecorderTest, AnswersAreTheOnesTheTestSet)
{
    // Both objects go first, because the recorder reads config_ only when it is created.
    ASSERT_EQ(Release(dev_), 0u);
    ASSERT_EQ(Release(d3d_), 0u);
    config_.caps.VertexShaderVersion = 0;
    config_.caps.TextureCaps = D3DPTEXTURECAPS_ALPHAPALETTE;
    config_.identifier.VendorId = 0x10DE;
    config_.textureFormatCount = 1;
    config_.textureFormats[0] = D3DFMT_P8;
    config_.depthFormatCount = 1;
    config_.depthFormats[0] = D3DFMT_D16;
    // Bit n allows multisample type n. 1 | 1 << 4 is 0x11, so type 4 passes and type 2 is refused
    // below.
    config_.multisampleMask = 1 | 1 << 4;
    // Only entry 2 is written; with modeCount 3, entries 0 and 1 keep their default modes.
    config_.modes[2] = {1024, 768, 75, D3DFMT_X8R8G8B8};
    config_.modeCount = 3;
    d3d_ = PD3DCreateRecorder(&config_);
    ASSERT_NE(d3d_, nullptr);
    D3DCAPS8 caps;
    // The caps come back as configured, except DeviceType, which takes the type asked for (REF
    // here).
    ASSERT_EQ(d3d_->methods->GetDeviceCaps(d3d_, 0, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.VertexShaderVersion, 0u);
    EXPECT_EQ(caps.DeviceType, uint32_t(D3DDEVTYPE_REF));
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(d3d_->methods->GetAdapterIdentifier(d3d_, 0, 2, &id), D3D_OK);
    EXPECT_EQ(id.VendorId, 0x10DEu);
    EXPECT_EQ(d3d_->methods->GetAdapterModeCount(d3d_, 0), 3u);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d_->methods->EnumAdapterModes(d3d_, 0, 2, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1024u);
    EXPECT_EQ(mode.RefreshRate, 75u);
    // A format passes only if it is in textureFormats: P8 is listed, the second format is not.
    EXPECT_EQ(d3d_->methods->CheckDeviceFormat(d3d_, 0, 1, 22, 0, D3DRTYPE_TEXTURE, D3DFMT_P8),
              D3D_OK);
    EXPECT_EQ(d3d_->methods->CheckDeviceFormat(d3d_, 0, 1, 22, 0, D3DRTYPE_TEXTURE, 21),
              D3DERR_NOTAVAILABLE);
    // Depth formats are matched against depthFormats, which now holds D16 alone.
    EXPECT_EQ(d3d_->methods->CheckDepthStencilMatch(d3d_, 0, 1, 22, 22, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->methods->CheckDepthStencilMatch(d3d_, 0, 1, 22, 22, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(d3d_->methods->CheckDeviceMultiSampleType(d3d_, 0, 1, 22, 1, 4), D3D_OK);
    EXPECT_EQ(d3d_->methods->CheckDeviceMultiSampleType(d3d_, 0, 1, 22, 1, 2), D3DERR_NOTAVAILABLE);
    // Device creation fails with the code the test set.
    ASSERT_EQ(Release(d3d_), 0u);
    // With createDeviceResult set, CreateDevice returns that code and leaves dev_ null, so
    // TearDown releases only d3d_.
    config_.createDeviceResult = D3DERR_NOTAVAILABLE;
    d3d_ = PD3DCreateRecorder(&config_);
    params_.AutoDepthStencilFormat = D3DFMT_D16;
    EXPECT_EQ(d3d_->methods->CreateDevice(d3d_, 0, 1, nullptr, 0x24, &params_, &dev_),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(dev_, nullptr);
}

TEST_F(D3d8RecorderTest, NamedCallsFailTheTimesAsked)
{
    // The next single CreateTexture fails with the given code and writes nothing to its out
    // pointer. The call after it succeeds.
    PD3DRecorderFail(dev_, "CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    IDirect3DTexture8 *t = nullptr;
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    ASSERT_NE(t, nullptr);
    // A name is a whole word: SetTexture does not fail SetTextureStageState.
    PD3DRecorderFail(dev_, "SetTexture", D3DERR_INVALIDCALL, 2);
    EXPECT_EQ(dev_->methods->SetTextureStageState(dev_, 0, D3DTSS_COLOROP, D3DTOP_MODULATE),
              D3D_OK);
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3D_OK);
    // Unbinding the stage lets the Release below free the texture rather than leave the device
    // holding it.
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    Release(t);
}

// A lock is no device call: it is not logged, but "LockRect" fails the next locks of a surface
// or a texture level as asked.
TEST_F(D3d8RecorderTest, LocksFailWhenAskedWithoutEnteringTheLog)
{
    IDirect3DSurface8 *s = nullptr;
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 4, 4, D3DFMT_A8R8G8B8, &s), D3D_OK);
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    PD3DRecorderClearLog(dev_);
    // The count of 2 is shared by all locks: one surface lock and one texture-level lock use it
    // up, and the third lock passes.
    PD3DRecorderFail(dev_, "LockRect", D3DERR_INVALIDCALL, 2);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(s->methods->LockRect(s, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(t->methods->LockRect(t, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(s->methods->LockRect(s, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(s->methods->UnlockRect(s), D3D_OK);
    // Locks and unlocks add no lines to the cleared log.
    EXPECT_EQ(Log(), "");
    Release(s);
    Release(t);
}

TEST_F(D3d8RecorderTest, ALostDeviceRecoversThroughTestAndReset)
{
    // The recovery loop: present fails, the test answers lost, then not reset; the reset
    // is refused while lost, and refused while a default-pool resource lives.
    IDirect3DVertexBuffer8 *dynamic = nullptr;
    // A default-pool buffer that lives across the loss, so the reset below can be refused on its
    // account.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                0x44, D3DPOOL_DEFAULT, &dynamic),
              D3D_OK);
    // As traced below, TestCooperativeLevel answers lost on its next two calls and not reset on
    // the third.
    PD3DRecorderLoseDevice(dev_, 2);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS p = params_;
    // The buffer is released before the first Reset, so that refusal comes from the lost state
    // alone.
    Release(dynamic);
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3DERR_DEVICELOST);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3DERR_DEVICENOTRESET);
    // Creating a default-pool resource in the not-reset state is accepted, but it makes the next
    // Reset fail with INVALIDCALL.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                0x44, D3DPOOL_DEFAULT, &dynamic),
              D3D_OK);
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_INVALIDCALL);
    Release(dynamic);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The Present that failed on the lost device is not counted.
    EXPECT_EQ(PD3DRecorderPresentCount(dev_), 1u);
}

TEST_F(D3d8RecorderTest, ResourcesLiveOnTheProcessorWithTheSameChecks)
{
    IDirect3DVertexBuffer8 *vb = nullptr;
    IDirect3DIndexBuffer8 *ib = nullptr;
    // 3 vertices of stride 20 make 60 bytes; the index buffer's 6 bytes hold three 16-bit indices.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 3 * 20, D3DUSAGE_WRITEONLY, 0x44,
                                                D3DPOOL_MANAGED, &vb),
              D3D_OK);
    ASSERT_EQ(dev_->methods->CreateIndexBuffer(dev_, 6, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_MANAGED, &ib),
              D3D_OK);
    uint8_t *p = nullptr;
    // Offset 0 and size 0 lock the whole buffer.
    ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    const uint16_t indices[3] = {0, 1, 3};
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->methods->Unlock(ib), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, 20), D3D_OK);
    ASSERT_EQ(dev_->methods->SetIndices(dev_, ib, 0), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, 0x44), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    // One triangle from vertices 0 to 2 fits the three vertices in the buffer.
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
    // Index 3 reaches past the buffer's three vertices.
    EXPECT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 3, 0, 1),
              D3DERR_INVALIDCALL);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    // TRIANGLELIST is logged as 4. The refused indexed draw leaves no line at all.
    EXPECT_NE(Log().find("DrawPrimitive 4 0 1\n"), std::string::npos);
    EXPECT_EQ(Log().find("DrawIndexedPrimitive"), std::string::npos);
    // The back buffer locks as the processor's copy.
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, 0, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->methods->LockRect(back, &locked, nullptr, 0), D3D_OK);
    // 320 pixels of 4 bytes each give a pitch of 1280, with no padding.
    EXPECT_EQ(locked.Pitch, 320 * 4);
    ASSERT_EQ(back->methods->UnlockRect(back), D3D_OK);
    Release(back);
    Release(vb);
    Release(ib);
}
} // namespace
