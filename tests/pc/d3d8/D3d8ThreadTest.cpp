// A device made with the multithreaded flag used from two threads at once, one drawing and
// presenting frames while the other locks and reads the back buffer: no crash, and every read
// holds one whole frame. And the OpenGL context the program had current before a device call
// (its own, or none) is current again after it, whatever the call did in the device's contex
#include "D3d8TestSupport.h"

#include "pc/PcGL.h"

#include <GL/gl.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace
{
// The two frames the drawing thread draws in turn, each one colour all over.
constexpr uint32_t kFrameA = 0xFF20A0E0;
constexpr uint32_t kFrameB = 0xFFE06010;

// Enough of each to overlap many times; the checks hold whatever the interleaving.
constexpr int kFrames = 300;
constexpr int kReads = 300;

class D3d8ThreadTest : public D3d8Test
{
protected:
    // One frame cleared and drawn over in its colour, then presented. Returns false at the
    // first call that fails.
    bool DrawAndPresent(uint32_t colour)
    {
        if (dev_->methods->Clear(dev_, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 1.0f,
                                 0) != D3D_OK ||
            dev_->methods->BeginScene(dev_) != D3D_OK)
            return false;
        const int32_t drawn = FullQuad(colour);
        return dev_->methods->EndScene(dev_) == D3D_OK && drawn == D3D_OK &&
               dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr) == D3D_OK;
    }

    // Locks the back buffer and tells whether it holds one of the two frames whole (every pixel
    // the same, that colour kFrameA or kFrameB); text says what it held otherwise.
    bool ReadWholeFrame(std::string *text)
    {
        IDirect3DSurface8 *back = nullptr;
        if (dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK ||
            !back)
        {
            *text = "no back buffer";
            return false;
        }
        D3DLOCKED_RECT locked;
        if (back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        {
            *text = "the back buffer did not lock";
            Release(back);
            return false;
        }
        const auto pixel = [&](int x, int y)
        {
            uint32_t p = 0;
            std::memcpy(&p, static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4,
                        4);
            return p | 0xFF000000u;
        };
        const uint32_t first = pixel(0, 0);
        bool whole = first == kFrameA || first == kFrameB;
        int mixed = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                mixed += pixel(x, y) != first;
        whole = whole && mixed == 0;
        if (!whole)
        {
            char line[96];
            std::snprintf(line, sizeof line, "top left %08x, %d pixels differ from it", first,
                          mixed);
            *text = line;
        }
        back->methods->UnlockRect(back);
        Release(back);
        return whole;
    }

    void DrawWhileAnotherThreadReads()
    {
        // Two frames first, so that whatever the back buffer holds from now on is a frame.
        ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_TRUE(DrawAndPresent(kFrameA));
        ASSERT_TRUE(DrawAndPresent(kFrameB));
        std::atomic<int> ready{0};
        std::atomic<int> failedFrames{0};
        // Calls after which the device's context stayed current on the thread, where the other
        // thread could not make it current.
        std::atomic<int> kept{0};
        int torn = 0;
        std::string firstTorn;
        const auto startTogether = [&]
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread drawer(
            [&]
            {
                startTogether();
                for (int i = 0; i < kFrames; ++i)
                {
                    failedFrames += DrawAndPresent(i % 2 ? kFrameB : kFrameA) ? 0 : 1;
                    kept += PDGLCurrentContext() != nullptr;
                }
            });
        startTogether();
        for (int i = 0; i < kReads; ++i)
        {
            std::string text;
            if (!ReadWholeFrame(&text) && torn++ == 0)
                firstTorn = text;
            kept += PDGLCurrentContext() != nullptr;
        }
        drawer.join();
        EXPECT_EQ(failedFrames.load(), 0);
        EXPECT_EQ(kept.load(), 0);
        EXPECT_EQ(torn, 0) << "first read that held no whole frame: " << firstTorn;
    }
};

TEST_F(D3d8ThreadTest, EveryReadOfTheBackBufferWhileAnotherThreadDrawsHoldsAWholeFrame)
{
    // Unserialised calls crash inside the driver: the threads run in a child of their own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit([this] { DrawWhileAnotherThreadReads(); }), ::testing::ExitedWithCode(0),
                "");
}

// The clear colour of the program's own context: set to a mark before a device call, it is still
// the mark after, when the context current then is the program's.
constexpr float kMark[4] = {0.25f, 0.5f, 0.75f, 1.0f};

bool ProgramContextHasMark()
{
    float colour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
    for (int i = 0; i < 4; ++i)
        if (colour[i] != kMark[i])
            return false;
    return true;
}

struct DeviceCall
{
    const char *name;
    std::function<void()> run;
};

TEST_F(D3d8ThreadTest, TheContextCurrentBeforeADeviceCallIsCurrentAfterIt)
{
    const std::vector<DeviceCall> calls = {
        {"a clear", [this] { ClearAll(0xFF102030); }},
        {"a draw",
         [this]
         {
             ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
             EXPECT_EQ(FullQuad(0xFF405060), D3D_OK);
             ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
         }},
        {"a present", [this]
         { EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK); }},
        {"a lock of the back buffer", [this] { (void)ReadBack(); }},
        {"a texture made, filled and released",
         [this]
         {
             IDirect3DTexture8 *texture = Texture(4, 4, std::vector<uint32_t>(16, 0xFF808080));
             EXPECT_NE(texture, nullptr);
             Release(texture);
         }},
    };
    void *mine = PDGLCreateContext();
    ASSERT_NE(mine, nullptr);
    // Devices made with and without the multithreaded flag give back the program's context; a
    // multithreaded one also lets go of its own when the thread had none (another thread could
    // not make it current otherwise).
    for (const uint32_t behaviour : {0x54u, 0x44u})
    {
        Release(dev_);
        ASSERT_EQ(PDGLMakeCurrent(nullptr), 0);
        ASSERT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, behaviour,
                                              &params_, &dev_),
                  D3D_OK);
        EXPECT_EQ(PDGLCurrentContext(), nullptr) << "after the device was made";
        ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        for (const bool ownCurrent : {true, false})
        {
            if (!ownCurrent && !(behaviour & D3DCREATE_MULTITHREADED))
                continue;
            for (const DeviceCall &call : calls)
            {
                SCOPED_TRACE(std::string(call.name) +
                             (ownCurrent ? ", the program's context current" : ", none current") +
                             (behaviour & D3DCREATE_MULTITHREADED ? ", multithreaded" : ""));
                ASSERT_EQ(PDGLMakeCurrent(ownCurrent ? mine : nullptr), 0);
                if (ownCurrent)
                {
                    glClearColor(kMark[0], kMark[1], kMark[2], kMark[3]);
                    ASSERT_TRUE(ProgramContextHasMark());
                }
                call.run();
                EXPECT_EQ(PDGLCurrentContext(), ownCurrent ? mine : nullptr);
                if (ownCurrent)
                {
                    EXPECT_TRUE(ProgramContextHasMark());
                }
            }
        }
    }
    ASSERT_EQ(PDGLMakeCurrent(nullptr), 0);
    PDGLDeleteContext(mine);
}
} // namespace
