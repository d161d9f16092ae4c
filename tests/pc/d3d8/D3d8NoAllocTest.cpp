// A frame through the device takes nothing from the heap once its resources exist.
#include "D3d8TestSupport.h"

#include "support/CountingNew.h"

namespace
{
TEST_F(D3d8Test, AFrameTakesNothingFromTheHeap)
{
    // The 2 x 2 texture of four colours is created before counting starts, so its allocation never
    // counts against a frame.
    IDirect3DTexture8 *t = Texture(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    IDirect3DVertexBuffer8 *vb = nullptr;
    IDirect3DIndexBuffer8 *ib = nullptr;
    // This dynamic default-pool buffer holds 64 transformed vertices, and each frame fills 32 of
    // them as eight quads of four vertices.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64 * sizeof(TlVertex),
                                                D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kTlFvf,
                                                D3DPOOL_DEFAULT, &vb),
              D3D_OK);
    // Twelve bytes hold the six 16-bit indices of two triangles over vertices 0 to 3.
    ASSERT_EQ(dev_->methods->CreateIndexBuffer(dev_, 12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                               D3DPOOL_MANAGED, &ib),
              D3D_OK);
    uint8_t *p = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(p, indices, sizeof indices);
    ASSERT_EQ(ib->methods->Unlock(ib), D3D_OK);
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    // A declared shader drawing position-and-colour vertices from a buffer of its own.
    const char text[] = "vs.1.1\nm4x4 oPos, v0, c4\nmov oD0, v1\nmov oFog.x, c8.x\n";
    ID3DXBuffer *compiled = nullptr;
    // The length is sizeof text - 1, so the terminating zero is not handed to the assembler.
    ASSERT_EQ(D3DXAssembleShader(text, sizeof text - 1, 0, nullptr, &compiled, nullptr), D3D_OK);
    const uint32_t declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                    D3DVSD_REG(1, D3DVSDT_D3DCOLOR), D3DVSD_END()};
    uint32_t shader = 0;
    ASSERT_EQ(dev_->methods->CreateVertexShader(
                  dev_, declaration,
                  static_cast<const uint32_t *>(compiled->methods->GetBufferPointer(compiled)),
                  &shader, 0),
              D3D_OK);
    // After the vertex shader is created, the frame uses only the handle in shader, so the
    // assembled buffer can be released here.
    compiled->methods->com.release(reinterpret_cast<PDComObject *>(compiled));
    IDirect3DVertexBuffer8 *shaded = nullptr;
    // Each vertex takes 16 bytes: a float3 position of 12 bytes, then a 4-byte colour, in the
    // order of the declaration's registers 0 and 1. One triangle needs 3 x 16 = 48 bytes.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 3 * 16, D3DUSAGE_WRITEONLY, 0,
                                                D3DPOOL_MANAGED, &shaded),
              D3D_OK);
    ASSERT_EQ(shaded->methods->Lock(shaded, 0, 0, &p, 0), D3D_OK);
    const float corners[3][3] = {{-1, -1, 0.5f}, {0, 1, 0.5f}, {1, -1, 0.5f}};
    for (int i = 0; i < 3; ++i)
    {
        // Vertex i starts at byte 16 * i. For example, vertex 2 has its position at bytes 32 to 43
        // and its colour at bytes 44 to 47.
        std::memcpy(p + 16 * i, corners[i], 12);
        const uint32_t colour = 0xFF20C040;
        std::memcpy(p + 16 * i + 12, &colour, 4);
    }
    ASSERT_EQ(shaded->methods->Unlock(shaded), D3D_OK);
    // The nine rows are loaded from constant 4 onward. Rows 0 to 3 form the identity matrix that
    // m4x4 reads from c4 to c7. Row 4 fills c8, whose x (0 here) goes to fog. Row 8 lands in c12.
    const float rows[9][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},   {},
                              {},           {},           {},           {0.5f, 0, 0, 0}};
    // The frame is true only if every call answered D3D_OK. Because &= does not short-circuit,
    // every later call still runs after a failure.
    auto frame = [&]()
    {
        bool ok = dev_->methods->BeginScene(dev_) == D3D_OK;
        ok &= dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000,
                                   1.0f, 0) == D3D_OK;
        ok &= dev_->methods->SetTexture(dev_, 0, t) == D3D_OK;
        ok &= SetRs(D3DRS_ALPHABLENDENABLE, 1) == D3D_OK;
        ok &= SetTss(0, D3DTSS_COLOROP, D3DTOP_MODULATE) == D3D_OK;
        ok &= dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(TlVertex)) == D3D_OK;
        ok &= dev_->methods->SetIndices(dev_, ib, 0) == D3D_OK;
        ok &= dev_->methods->SetVertexShader(dev_, kTlFvf) == D3D_OK;
        // Each of the eight quads is locked as its own 4-vertex range at byte offset i * 4 *
        // sizeof(TlVertex). The first lock passes different flags from the later ones.
        for (uint32_t i = 0; i < 8; ++i)
        {
            uint8_t *v = nullptr;
            ok &= vb->methods->Lock(vb, i * 4 * sizeof(TlVertex), 4 * sizeof(TlVertex), &v,
                                    i == 0 ? 0x2800u : 0x1800u) == D3D_OK;
            // Quad i spans x from 8i to 8i + 8 and y from 0 to 8. For example, quad 7 covers x 56
            // to 64.
            const float x = float(i * 8);
            const TlVertex quad[4] = {{x, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                      {x + 8, 0, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                      {x + 8, 8, 0.5f, 1, 0xFFFFFFFF, 1, 1},
                                      {x, 8, 0.5f, 1, 0xFFFFFFFF, 0, 1}};
            std::memcpy(v, quad, sizeof quad);
            ok &= vb->methods->Unlock(vb) == D3D_OK;
            // Starting at vertex i * 4 with two fan triangles draws exactly the quad just written.
            ok &= dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, i * 4, 2) == D3D_OK;
        }
        // The two indexed triangles reuse vertices 0 to 3 of the dynamic buffer, which belong to
        // the first quad.
        ok &= dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 4, 0, 2) == D3D_OK;
        ok &= dev_->methods->SetVertexShaderConstant(dev_, 4, rows, 9) == D3D_OK;
        ok &= dev_->methods->SetStreamSource(dev_, 0, shaded, 16) == D3D_OK;
        // After the vertex shader is bound by handle, the one shaded triangle is drawn from the
        // 16-byte stream.
        ok &= dev_->methods->SetVertexShader(dev_, shader) == D3D_OK;
        ok &= dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1) == D3D_OK;
        ok &= dev_->methods->EndScene(dev_) == D3D_OK;
        D3DLOCKED_RECT locked;
        ok &= back->methods->LockRect(back, &locked, nullptr, 0x8810) == D3D_OK;
        ok &= back->methods->UnlockRect(back) == D3D_OK;
        ok &= dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr) == D3D_OK;
        return ok;
    };
    // The first frame runs before the count is read, so allocations the device makes on first use
    // are not counted.
    ASSERT_TRUE(frame());
    const long before = gNewCalls.load();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame());
    // The three counted frames must add no operator new calls.
    EXPECT_EQ(gNewCalls.load(), before);
    // The texture, stream and index bindings are cleared before their objects are released.
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, nullptr, 0), D3D_OK);
    ASSERT_EQ(dev_->methods->SetIndices(dev_, nullptr, 0), D3D_OK);
    EXPECT_EQ(dev_->methods->DeleteVertexShader(dev_, shader), D3D_OK);
    Release(back);
    Release(shaded);
    Release(vb);
    Release(ib);
    Release(t);
}
} // namespace
