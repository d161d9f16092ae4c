// Locks of the back buffer: the bytes handed out are the frame at the lock, for any reader (this
// thread or another, after more drawing and a present, a system call, an OpenGL call, a program
// with fault handlers of its own), in the surface's layout by either read-back; and each of two
// devices draws and reads in its own OpenGL context, also after the other is released.
#include "D3d8TestSupport.h"

#include "pc/PcGL.h"
#include "pc/d3d8/D3d8Device.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace
{
// A fault handler of the program's own (a crash reporter, or a probe that recovers): it counts
// the faults of the guarded code and jumps back out of it.
std::atomic<int> gFaults{0};
thread_local sigjmp_buf *gJump = nullptr;

void CatchFault(int, siginfo_t *, void *)
{
    if (!gJump)
    {
        // A fault outside guarded code: nothing to return to.
        static const char text[] = "unguarded fault\n";
        (void)!write(2, text, sizeof text - 1);
        _exit(3);
    }
    ++gFaults;
    siglongjmp(*gJump, 1);
}

class FaultCatcher
{
public:
    FaultCatcher()
    {
        struct sigaction action = {};
        action.sa_sigaction = CatchFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed_ = sigaction(SIGSEGV, &action, &previous_) == 0;
    }
    ~FaultCatcher()
    {
        if (installed_)
            sigaction(SIGSEGV, &previous_, nullptr);
    }
    bool installed() const { return installed_; }

private:
    struct sigaction previous_ = {};
    bool installed_ = false;
};

// Copies bytes with a fault of the copy caught (the copy then stops, false).
bool GuardedCopy(void *to, const void *from, size_t bytes)
{
    sigjmp_buf jump;
    gJump = &jump;
    bool ok = false;
    if (sigsetjmp(jump, 1) == 0)
    {
        std::memcpy(to, from, bytes);
        ok = true;
    }
    gJump = nullptr;
    return ok;
}

// Touches a page of the program's own that it cannot read, recovering (true when it faulted).
bool ProbeFault()
{
    const long page = sysconf(_SC_PAGESIZE);
    void *p = mmap(nullptr, size_t(page), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    uint8_t byte = 0;
    const bool copied = GuardedCopy(&byte, p, 1);
    munmap(p, size_t(page));
    return !copied;
}

// How the locked bytes are read.
enum class Reader
{
    AfterDrawingAndPresent, // this thread, after the frame was drawn over and presented
    OtherThread,            // another thread
    WriteCall,              // handed to write() (into a file, then read from it)
    OpenGLUpload,           // handed to glTexImage2D in the program's context, then read from it
    AfterForeignFault,      // by a program whose own handler recovered a fault of its own
    LaterFaultHandler,      // with a fault handler installed after the lock
};

struct ReaderCase
{
    Reader reader;
    const char *name;
};

const ReaderCase kReaders[] = {
    {Reader::AfterDrawingAndPresent, "after drawing over it and a present"},
    {Reader::OtherThread, "from another thread"},
    {Reader::WriteCall, "handed to write()"},
    {Reader::OpenGLUpload, "handed to an OpenGL upload"},
    {Reader::AfterForeignFault, "after a fault of the program's own"},
    {Reader::LaterFaultHandler, "with a fault handler installed after the lock"},
};

// The frame drawn before each lock: cleared to the colour, the left half drawn over.
constexpr uint32_t kBackground = 0xFFC02040;
constexpr uint32_t kLeft = 0xFF30A050;
constexpr uint32_t kLater = 0xFF2060E0; // drawn after the lock

class D3d8BackBufferLockTest : public D3d8Test
{
protected:
    static constexpr size_t kBytes = size_t(kWidth) * kHeight * 4;

    // The frame every case locks: left half kLeft, right half kBackground.
    void DrawFrame(IDirect3DDevice8 *device, uint32_t background, uint32_t left)
    {
        IDirect3DDevice8 *keep = dev_;
        dev_ = device;
        ClearAll(background);
        ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
        ASSERT_EQ(Quad(-0.5f, -0.5f, kWidth / 2 - 0.5f, kHeight - 0.5f, left), D3D_OK);
        ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        dev_ = keep;
    }

    // Checks a copy of the locked bytes (pitch kWidth x 4) against the frame: every pixel of each
    // half, the unused byte of X8R8G8B8 set.
    static void ExpectFrame(const std::vector<uint8_t> &bytes, uint32_t background, uint32_t left)
    {
        ASSERT_EQ(bytes.size(), kBytes);
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
            {
                uint32_t p = 0;
                std::memcpy(&p, &bytes[(size_t(y) * kWidth + x) * 4], 4);
                const uint32_t want = (x < kWidth / 2 ? left : background) | 0xFF000000u;
                if (p != want && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << p
                                  << " where the frame at the lock has " << want;
            }
        EXPECT_EQ(wrong, 0);
    }

    // The locked back buffer of a device (released at unlock), or null.
    static IDirect3DSurface8 *LockBack(IDirect3DDevice8 *device, D3DLOCKED_RECT *locked,
                                       uint32_t flags = D3DLOCK_READONLY)
    {
        IDirect3DSurface8 *back = nullptr;
        EXPECT_EQ(device->methods->GetBackBuffer(device, 0, D3DBACKBUFFER_TYPE_MONO, &back),
                  D3D_OK);
        if (!back)
            return nullptr;
        if (back->methods->LockRect(back, locked, nullptr, flags) != D3D_OK)
        {
            ADD_FAILURE() << "the back buffer did not lock";
            Release(back);
        }
        return back;
    }

    static void Unlock(IDirect3DSurface8 *&back)
    {
        EXPECT_EQ(back->methods->UnlockRect(back), D3D_OK);
        Release(back);
    }

    // Locks a device's back buffer and checks its bytes against the frame.
    static void ExpectLockedFrame(IDirect3DDevice8 *device, uint32_t background, uint32_t left)
    {
        D3DLOCKED_RECT locked;
        IDirect3DSurface8 *back = LockBack(device, &locked);
        ASSERT_NE(back, nullptr);
        std::vector<uint8_t> bytes(kBytes);
        std::memcpy(bytes.data(), locked.pBits, kBytes);
        ExpectFrame(bytes, background, left);
        Unlock(back);
    }

    // The bytes of the locked frame, read the case's way; faults: the faults the reading took.
    std::vector<uint8_t> Read(Reader reader, const D3DLOCKED_RECT &locked, int *faults)
    {
        std::vector<uint8_t> out(kBytes);
        EXPECT_EQ(locked.Pitch, kWidth * 4);
        const int before = gFaults;
        switch (reader)
        {
        case Reader::AfterDrawingAndPresent:
        {
            ClearAll(kLater);
            EXPECT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
            EXPECT_EQ(FullQuad(kLater), D3D_OK);
            EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
            EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);
            std::memcpy(out.data(), locked.pBits, kBytes);
            break;
        }
        case Reader::OtherThread:
        {
            FaultCatcher catcher;
            EXPECT_TRUE(catcher.installed());
            bool copied = false;
            std::thread([&] { copied = GuardedCopy(out.data(), locked.pBits, kBytes); }).join();
            EXPECT_TRUE(copied);
            break;
        }
        case Reader::WriteCall:
        {
            FILE *file = std::tmpfile();
            if (!file)
            {
                ADD_FAILURE() << "no temporary file";
                break;
            }
            EXPECT_EQ(write(fileno(file), locked.pBits, kBytes), ssize_t(kBytes));
            std::rewind(file);
            EXPECT_EQ(std::fread(out.data(), 1, kBytes, file), kBytes);
            std::fclose(file);
            break;
        }
        case Reader::OpenGLUpload:
        {
            // In a context of the program's own: a device call leaves none of the device's.
            void *own = PDGLCreateContext();
            if (!own || PDGLMakeCurrent(own) != 0)
            {
                ADD_FAILURE() << "no context of the program's own";
                PDGLDeleteContext(own);
                break;
            }
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, locked.pBits);
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
            glDeleteTextures(1, &texture);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            EXPECT_EQ(PDGLMakeCurrent(nullptr), 0);
            PDGLDeleteContext(own);
            break;
        }
        case Reader::AfterForeignFault:
            // The program's handler was put in place before the lock.
            EXPECT_TRUE(ProbeFault());
            EXPECT_TRUE(GuardedCopy(out.data(), locked.pBits, kBytes));
            break;
        case Reader::LaterFaultHandler:
        {
            FaultCatcher catcher;
            EXPECT_TRUE(catcher.installed());
            EXPECT_TRUE(GuardedCopy(out.data(), locked.pBits, kBytes));
            break;
        }
        }
        *faults = gFaults - before - (reader == Reader::AfterForeignFault ? 1 : 0);
        return out;
    }
};

TEST_F(D3d8BackBufferLockTest, TheLockedBytesAreTheFrameAtTheLockForEveryReader)
{
    for (const int32_t direct : {1, 0})
        for (const ReaderCase &c : kReaders)
        {
            SCOPED_TRACE(std::string(c.name) +
                         (direct ? ", written by OpenGL as laid out" : ", converted"));
            PD3DGLSetDirectReadBack(direct);
            // A program whose fault handler is in place before the lock.
            std::unique_ptr<FaultCatcher> early;
            if (c.reader == Reader::AfterForeignFault)
            {
                early = std::make_unique<FaultCatcher>();
                ASSERT_TRUE(early->installed());
            }
            DrawFrame(dev_, kBackground, kLeft);
            D3DLOCKED_RECT locked;
            IDirect3DSurface8 *back = LockBack(dev_, &locked);
            ASSERT_NE(back, nullptr);
            int faults = 0;
            const std::vector<uint8_t> bytes = Read(c.reader, locked, &faults);
            EXPECT_EQ(faults, 0);
            ExpectFrame(bytes, kBackground, kLeft);
            Unlock(back);
            early.reset();
        }
    PD3DGLSetDirectReadBack(1);
}

// A 16-bit back buffer's lock holds R5G6B5 words (red in the top 5 bits), by either read-back.
TEST_F(D3d8BackBufferLockTest, ASixteenBitBackBufferLocksAsR5G6B5Words)
{
    D3DPRESENT_PARAMETERS p = params_;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    for (const int32_t direct : {1, 0})
    {
        SCOPED_TRACE(direct ? "written by OpenGL as laid out" : "converted");
        PD3DGLSetDirectReadBack(direct);
        // Channels 0xFF (31 of 31) red, 0x86 (33 of 63) green, 0x42 (8 of 31) blue on the left;
        // 0x08 (1 of 31), 0xFF (63 of 63), 0x00 (0) on the right.
        DrawFrame(dev_, 0xFF08FF00, 0xFFFF8642);
        D3DLOCKED_RECT locked;
        IDirect3DSurface8 *back = LockBack(dev_, &locked);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(locked.Pitch, kWidth * 2);
        const auto word = [&](int x, int y)
        {
            uint16_t w = 0;
            std::memcpy(&w, static_cast<const uint8_t *>(locked.pBits) + y * locked.Pitch + x * 2,
                        2);
            return w;
        };
        EXPECT_EQ(word(0, 0), uint16_t(31 << 11 | 33 << 5 | 8));
        EXPECT_EQ(word(kWidth / 2 - 1, kHeight - 1), uint16_t(31 << 11 | 33 << 5 | 8));
        EXPECT_EQ(word(kWidth / 2, 0), uint16_t(1 << 11 | 63 << 5 | 0));
        EXPECT_EQ(word(kWidth - 1, kHeight - 1), uint16_t(1 << 11 | 63 << 5 | 0));
        Unlock(back);
    }
    PD3DGLSetDirectReadBack(1);
}

// Two devices on the window: each call of a device runs in its own context, whichever was made
// or used last, and the one left after the other is released goes on drawing and reading.
TEST_F(D3d8BackBufferLockTest, EachOfTwoDevicesDrawsAndReadsItsOwnFrame)
{
    constexpr uint32_t kFirst = 0xFF106080, kFirstLeft = 0xFFE0C020;
    constexpr uint32_t kSecond = 0xFF40D010, kSecondLeft = 0xFF8020F0;
    constexpr uint32_t kAfter = 0xFFF04080, kAfterLeft = 0xFF20F0C0;
    DrawFrame(dev_, kFirst, kFirstLeft);
    D3DPRESENT_PARAMETERS p = Parameters(kWidth, kHeight);
    IDirect3DDevice8 *second = nullptr;
    ASSERT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, 0x54, &p, &second),
              D3D_OK);
    ASSERT_NE(second, nullptr);
    DrawFrame(second, kSecond, kSecondLeft);

    // Both locked at once; the first device used after the second was made.
    D3DLOCKED_RECT first, other;
    IDirect3DSurface8 *firstBack = LockBack(dev_, &first);
    IDirect3DSurface8 *secondBack = LockBack(second, &other);
    ASSERT_NE(firstBack, nullptr);
    ASSERT_NE(secondBack, nullptr);
    std::vector<uint8_t> bytes(kBytes);
    std::memcpy(bytes.data(), first.pBits, kBytes);
    ExpectFrame(bytes, kFirst, kFirstLeft);
    std::memcpy(bytes.data(), other.pBits, kBytes);
    ExpectFrame(bytes, kSecond, kSecondLeft);
    Unlock(firstBack);
    Unlock(secondBack);

    // Drawing alternately, each into its own frame.
    DrawFrame(dev_, kAfter, kAfterLeft);
    DrawFrame(second, kSecondLeft, kSecond);
    ExpectLockedFrame(dev_, kAfter, kAfterLeft);
    ExpectLockedFrame(second, kSecondLeft, kSecond);

    // The second released (its context with it): the first goes on in its own.
    EXPECT_EQ(second->methods->com.release(reinterpret_cast<PDComObject *>(second)), 0u);
    DrawFrame(dev_, kFirstLeft, kFirst);
    ExpectLockedFrame(dev_, kFirstLeft, kFirst);
    const std::vector<uint32_t> shown = PresentAndRead();
    EXPECT_EQ(At(shown, 0, 0), kFirst & 0xFFFFFFu);
    EXPECT_EQ(At(shown, kWidth - 1, kHeight - 1), kFirstLeft & 0xFFFFFFu);
}
} // namespace
