// The dynamic vertex-buffer pool of the Direct3D 8 back end on the recording device: appending
// reservations, restarting after a present, chains of buffers per format, device resets, and
// the debug line slots that reserve and draw through it.
#include "D3d8BackendTestSupport.h"

#include "backends/d3d8/D3d8Viewport.h"
#include "render/DebugDraw.h"

namespace
{
using D3d8PoolTest = D3d8BackendTest;

constexpr uint32_t kAppend = 0x1800;  // NOOVERWRITE | NOSYSLOCK
constexpr uint32_t kRestart = 0x2800; // DISCARD | NOSYSLOCK

TEST_F(D3d8PoolTest, ReservationsAppendAndAPresentRestartsAtVertexZero)
{
    ASSERT_EQ(Open(), 0);
    uint32_t first = 99;
    VertexBufferRecord *a = VBPool_Reserve(0x401, 4, &first);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->vertices, nullptr);
    EXPECT_EQ(first, 0u);
    // A stride of 20 holds 3,276 vertices.
    EXPECT_EQ(a->stride, 20u);
    EXPECT_EQ(a->capacity, 3276u);
    uint8_t *start = a->vertices;
    VBPool_Unlock(a);
    VertexBufferRecord *b = VBPool_Reserve(0x401, 6, &first);
    EXPECT_EQ(b, a);
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(b->lockFlags, kAppend);
    EXPECT_EQ(b->vertices, start + 4 * 20);
    VBPool_Unlock(b);

    DX8_ShowFrame();
    VertexBufferRecord *c = VBPool_Reserve(0x401, 3, &first);
    EXPECT_EQ(c, a);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(c->lockFlags, kRestart);
    EXPECT_EQ(c->writePosition, 3u);
    VBPool_Unlock(c);
}

TEST_F(D3d8PoolTest, AFullBufferGoesOnToTheNextOfItsChainAndChainsStayTogether)
{
    ASSERT_EQ(Open(), 0);
    uint32_t first = 0;
    VertexBufferRecord *a = VBPool_Reserve(0x401, 3276, &first);
    ASSERT_NE(a, nullptr);
    VBPool_Unlock(a);
    // Another format made after it stands at the head.
    VertexBufferRecord *other = VBPool_Reserve(0x1401, 1, &first);
    ASSERT_NE(other, nullptr);
    VBPool_Unlock(other);
    // The full buffer's chain grows directly behind it.
    VertexBufferRecord *a2 = VBPool_Reserve(0x401, 10, &first);
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(a2->lockFlags, kRestart);
    VBPool_Unlock(a2);
    ASSERT_EQ(VBPool_Head(), other);
    EXPECT_EQ(other->next, a);
    EXPECT_EQ(a->next, a2);

    // Next frame: the first buffer filled again, the second marked for discard.
    DX8_ShowFrame();
    VertexBufferRecord *again = VBPool_Reserve(0x401, 3276, &first);
    EXPECT_EQ(again, a);
    VBPool_Unlock(again);
    VertexBufferRecord *next = VBPool_Reserve(0x401, 10, &first);
    EXPECT_EQ(next, a2);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(next->lockFlags, kRestart);
    VBPool_Unlock(next);
    EXPECT_EQ(a2->next, nullptr);
}

TEST_F(D3d8PoolTest, ReservationsThatCannotFitAreRefused)
{
    ASSERT_EQ(Open(), 0);
    uint32_t first = 7;
    EXPECT_EQ(VBPool_Reserve(0x401, 3277, &first), nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(VBPool_Reserve(0x401, 0, &first), nullptr);
    // A format of no size has no capacity at all.
    EXPECT_EQ(VBPool_Reserve(0, 1, &first), nullptr);
    // No buffer can be made: nothing kept.
    ClearLog();
    PD3DRecorderFail(Device(), "CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
    EXPECT_EQ(VBPool_Reserve(0x1001, 4, &first), nullptr);
    EXPECT_NE(VBPool_Reserve(0x1001, 4, &first), nullptr);
    VBPool_Unlock(VBPool_Find(0x1001));
}

TEST_F(D3d8PoolTest, AResetReleasesTheBuffersAndKeepsTheRecords)
{
    // Software vertex processing: the buffers say so.
    Config().caps.VertexShaderVersion = 0;
    ASSERT_EQ(Open(), 0);
    uint32_t first = 0;
    VertexBufferRecord *a = VBPool_Reserve(0x401, 4, &first);
    ASSERT_NE(a, nullptr);
    // Still locked when the reset comes.
    ASSERT_EQ(DX8_ResetDevice(), 0);
    EXPECT_EQ(VBPool_Head(), a);
    EXPECT_EQ(a->buffer, nullptr);
    EXPECT_EQ(a->lockCount, 0u);
    ClearLog();
    VertexBufferRecord *b = VBPool_Reserve(0x401, 4, &first);
    EXPECT_EQ(b, a);
    EXPECT_NE(b->buffer, nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);
    EXPECT_EQ(Calls("CreateVertexBuffer")[0], "CreateVertexBuffer 65520 0x218 0x44 0");
    VBPool_Unlock(b);
}

// After a reset the first record of a format makes its buffer again on its next reservation;
// when the device cannot give one, the reservation is refused and no second record of the
// format is put at the head apart from the first: the format's records stay together, and the
// next reservation makes the first record's buffer again.
TEST_F(D3d8PoolTest, ABufferThatCannotBeMadeAgainAfterAResetRefusesAndKeepsTheChainTogether)
{
    ASSERT_EQ(Open(), 0);
    uint32_t first = 0;
    VertexBufferRecord *a = VBPool_Reserve(0x401, 4, &first);
    ASSERT_NE(a, nullptr);
    VBPool_Unlock(a);
    ASSERT_EQ(DX8_ResetDevice(), 0);
    ASSERT_EQ(a->buffer, nullptr);
    PD3DRecorderFail(Device(), "CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, 1);
    first = 7;
    EXPECT_EQ(VBPool_Reserve(0x401, 4, &first), nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(VBPool_Head(), a);
    EXPECT_EQ(a->next, nullptr);
    VertexBufferRecord *again = VBPool_Reserve(0x401, 4, &first);
    EXPECT_EQ(again, a);
    EXPECT_NE(a->buffer, nullptr);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(VBPool_Head(), a);
    EXPECT_EQ(a->next, nullptr);
    VBPool_Unlock(again);
}

TEST_F(D3d8PoolTest, DebugLineSlotsReserveAndDrawThroughThePool)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    ClearLog();
    auto *v = static_cast<float *>(DX8_LockLineVertices(0x401, 3));
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        v[i * 5] = float(i * 10);
        v[i * 5 + 1] = 5.0f;
        v[i * 5 + 2] = 0.0f;
        v[i * 5 + 3] = 1.0f;
        reinterpret_cast<uint32_t *>(v)[i * 5 + 4] = 0xFFFFFFFF;
    }
    DX8_UnlockLineVertices(0x401);
    const bzLineDraw draw = {nullptr, 0x401, 2};
    DX8_DrawLineStrip(&draw);
    EXPECT_EQ(Calls("SetVertexShader").size(), 1u);
    EXPECT_EQ(Calls("SetVertexShader")[0], "SetVertexShader 0x44");
    EXPECT_EQ(Calls("SetStreamSource").size(), 1u);
    ASSERT_EQ(Calls("DrawPrimitive").size(), 1u);
    EXPECT_EQ(Calls("DrawPrimitive")[0], "DrawPrimitive 3 0 2");

    // A list of the next reservation starts behind the strip.
    ASSERT_NE(DX8_LockLineVertices(0x401, 2), nullptr);
    const bzLineDraw list = {nullptr, 0x401, 1};
    DX8_DrawLineList(&list);
    EXPECT_EQ(Calls("DrawPrimitive").back(), "DrawPrimitive 2 3 1");
    // Nothing is drawn without a reservation.
    DX8_DrawLineStrip(&draw);
    EXPECT_EQ(Calls("DrawPrimitive").size(), 2u);
    EXPECT_EQ(DX8_LockLineVertices(0x401, 0), nullptr);
}

// A line lock that fails (here because another reservation holds the buffer's lock) hands out
// no vertices and keeps nothing: the line unlock leaves the other reservation's lock alone and
// the line draw that follows draws nothing.
TEST_F(D3d8PoolTest, AFailedLineLockKeepsNothingToUnlockOrDraw)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    uint32_t first = 0;
    VertexBufferRecord *held = VBPool_Reserve(0x401, 4, &first);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(held->vertices, nullptr);
    ASSERT_EQ(held->lockCount, 1u);
    ClearLog();
    EXPECT_EQ(DX8_LockLineVertices(0x401, 2), nullptr);
    DX8_UnlockLineVertices(0x401);
    EXPECT_EQ(held->lockCount, 1u);
    const bzLineDraw draw = {nullptr, 0x401, 1};
    DX8_DrawLineStrip(&draw);
    DX8_DrawLineList(&draw);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
    EXPECT_EQ(held->lockCount, 1u);
    VBPool_Unlock(held);
    EXPECT_EQ(held->lockCount, 0u);
}

TEST_F(D3d8PoolTest, StaticBuffersLockAndDrawThroughTheMirrors)
{
    ASSERT_EQ(Open(), 0);
    // 0x1001: pre-transformed with one texture set, 24 bytes, FVF 0x104.
    bzDX8StaticBuffer quad{};
    ASSERT_EQ(StaticVB_Create(&quad, 0x1001, 8), 0);
    EXPECT_EQ(quad.stride, 24u);
    EXPECT_EQ(quad.fvf, 0x104u);
    // Vertices 2 to 5 lie 48 bytes into the buffer; the locked bit is set while locked.
    ASSERT_EQ(StaticVB_Lock(&quad, 0, 0), 0);
    const uint8_t *start = quad.vertices;
    StaticVB_Unlock(&quad);
    ASSERT_EQ(StaticVB_Lock(&quad, 2, 4), 0);
    EXPECT_EQ(quad.vertices, start + 48);
    EXPECT_EQ(quad.flags & 1u, 1u);
    StaticVB_Unlock(&quad);
    EXPECT_EQ(quad.flags & 1u, 0u);

    // Drawn twice: stream and shader reach the device once, the draws each time.
    DX8_BeginScene();
    ClearLog();
    DrawFromVertexBuffer(quad, D3DPT_TRIANGLEFAN, 0, 2);
    DrawFromVertexBuffer(quad, D3DPT_TRIANGLESTRIP, 4, 2);
    const std::string drawn = Log();
    DX8_EndScene();
    char stream[64];
    std::snprintf(stream, sizeof stream, "SetStreamSource 0 %p 24",
                  static_cast<void *>(quad.buffer));
    EXPECT_EQ(drawn, std::string(stream) + "\nSetVertexShader 0x104\nDrawPrimitive 6 0 2\n"
                                           "DrawPrimitive 5 4 2\n");
    // No clipping state reaches the device twice either.
    ClearLog();
    SetCachedClipping(0);
    SetCachedClipping(0);
    SetCachedClipping(1);
    EXPECT_EQ(Log(), "SetRenderState 136 0x0\nSetRenderState 136 0x1\n");
    StaticVB_Release(&quad);
}

TEST_F(D3d8PoolTest, VertexBufferRecordsAreSizedByTheirFormatAndCount)
{
    ASSERT_EQ(Open(), 0);
    // Usage WRITEONLY (8, with SOFTWAREPROCESSING 0x10 without hardware vertex processing),
    // pool MANAGED (1); the FVF only where the format has a position.
    const uint32_t usage = bzgDX8State.hardwareVertices ? 0x8u : 0x18u;
    const struct
    {
        uint32_t format;
        int32_t count;
        uint32_t wantCount, wantStride, wantFvf;
    } cases[] = {
        {0x401, 4, 4, 20, 0x44},   // pre-transformed and coloured
        {0x4, 0, 1365, 12, 0x2},   // positions only; no count: 16384 / 12
        {0x800, -3, 2048, 8, 0x0}, // two colours, no position: no FVF; 16384 / 8
        {0x1404, 1, 1, 24, 0x142}, // position, colour, one pair
    };
    for (const auto &c : cases)
    {
        ClearLog();
        bzDX8StaticBuffer *record = CreateVertexBufferRecord(c.format, c.count);
        ASSERT_NE(record, nullptr);
        EXPECT_NE(record->buffer, nullptr) << std::hex << c.format;
        EXPECT_EQ(record->count, c.wantCount) << std::hex << c.format;
        EXPECT_EQ(record->stride, c.wantStride) << std::hex << c.format;
        EXPECT_EQ(record->fvf, c.wantFvf) << std::hex << c.format;
        char line[96];
        std::snprintf(line, sizeof line, "CreateVertexBuffer %u 0x%x 0x%x 1",
                      c.wantCount * c.wantStride, usage, c.wantFvf);
        EXPECT_EQ(Calls("CreateVertexBuffer"), std::vector<std::string>{line});
        FreeVertexBufferRecord(record);
    }
    // Freeing no record does nothing.
    FreeVertexBufferRecord(nullptr);
}

TEST_F(D3d8PoolTest, TheStreamSourceReachesTheDeviceOnlyWhenItChanges)
{
    ASSERT_EQ(Open(), 0);
    bzDX8StaticBuffer a{}, b{};
    ASSERT_EQ(StaticVB_Create(&a, 0x4, 4), 0);
    ASSERT_EQ(StaticVB_Create(&b, 0x4, 4), 0);
    ClearLog();
    SetCachedStreamSource(0, a.buffer, 12);
    SetCachedStreamSource(0, a.buffer, 12); // the same: nothing
    SetCachedStreamSource(0, nullptr, 12);  // none: the stream is left as it is
    SetCachedStreamSource(0, b.buffer, 12);
    SetCachedStreamSource(0, b.buffer, 24); // another stride
    char want[256];
    std::snprintf(want, sizeof want,
                  "SetStreamSource 0 %p 12\nSetStreamSource 0 %p 12\nSetStreamSource 0 %p 24\n",
                  static_cast<void *>(a.buffer), static_cast<void *>(b.buffer),
                  static_cast<void *>(b.buffer));
    EXPECT_EQ(Log(), want);
    EXPECT_EQ(bzgDX8State.stream, b.buffer);
    StaticVB_Release(&a);
    StaticVB_Release(&b);
}
} // namespace
