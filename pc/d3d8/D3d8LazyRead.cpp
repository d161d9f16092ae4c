// The read-back of a locked back buffer left until its bytes are first touched. A lock whose
// bytes nobody reads (the display's once-a-frame lock, which only waits for the frame) then
// costs no read-back from OpenGL and no conversion. The back buffer's CPU copy lies in whole
// pages of its own; the lock hands them out unreadable, and the first touch of any of them
// faults into the handler here, which makes them readable again and reads the surface back
// before the touching instruction runs again. An unlock that comes first only makes them
// readable. Switched off, every lock reads back at once (the reference).
//
// The bytes must be touched by the thread that locked (the one drawing with the device); the
// system does not fault for a call that hands them to it (a write to a file from the pointer
// fails with EFAULT): touch them first.
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Internal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace
{
// The one lock whose read-back waits (the device's back buffer); one at a time.
struct LazyRead
{
    int32_t on = 1;                // the switch: 1 defers the read-back, 0 reads at the lock
    PD3DSurface *volatile surface; // the surface waiting, or null
    uint8_t *begin, *end;          // its pages
    pthread_t thread;              // the thread that locked it
    bool installed;                // the fault handler is in place
    struct sigaction previous;     // the handler before it
};
LazyRead gLazy;

uint64_t PageBytes()
{
    static const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
    return page;
}

uint64_t Pages(uint64_t bytes)
{
    const uint64_t page = PageBytes();
    return (bytes + page - 1) / page * page;
}

void OnFault(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    PD3DSurface *s = gLazy.surface;
    uint8_t *at = static_cast<uint8_t *>(info->si_addr);
    if (s && at >= gLazy.begin && at < gLazy.end && pthread_equal(gLazy.thread, pthread_self()))
    {
        gLazy.surface = nullptr;
        mprotect(gLazy.begin, size_t(gLazy.end - gLazy.begin), PROT_READ | PROT_WRITE);
        // A surface whose device has gone keeps the bytes it had.
        if (s->base.device)
            s->base.device->backEnd->readBack(s->base.device, s);
        errno = savedErrno;
        return;
    }
    // Not ours: the handler before takes the fault when the instruction runs again.
    sigaction(SIGSEGV, &gLazy.previous, nullptr);
    gLazy.installed = false;
    (void)signal;
    (void)context;
    errno = savedErrno;
}

bool Install()
{
    if (gLazy.installed)
        return true;
    struct sigaction action = {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    gLazy.installed = sigaction(SIGSEGV, &action, &gLazy.previous) == 0;
    return gLazy.installed;
}
} // namespace

uint8_t *PD3DAllocPages(uint64_t bytes)
{
    void *p = mmap(nullptr, size_t(Pages(bytes)), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

void PD3DFreePages(uint8_t *bits, uint64_t bytes)
{
    if (bits)
        munmap(bits, size_t(Pages(bytes)));
}

bool PD3DDeferReadBack(PD3DSurface *s)
{
    if (!gLazy.on || gLazy.surface || !s->bits || !Install())
        return false;
    gLazy.begin = s->bits;
    gLazy.end = s->bits + Pages(s->bytes);
    gLazy.thread = pthread_self();
    if (mprotect(gLazy.begin, size_t(gLazy.end - gLazy.begin), PROT_NONE) != 0)
        return false;
    gLazy.surface = s;
    return true;
}

bool PD3DSettleReadBack(PD3DSurface *s)
{
    if (!s || gLazy.surface != s)
        return false;
    gLazy.surface = nullptr;
    mprotect(gLazy.begin, size_t(gLazy.end - gLazy.begin), PROT_READ | PROT_WRITE);
    return true;
}

void PD3DGLSetLazyReadBack(int32_t on)
{
    gLazy.on = on ? 1 : 0;
}
