// The memory manager's start and end, its settings (alignment, heap limit, temporary-stack
// size), the status words and the running statistics with the heap-limit report.
#include "core/Memory.h"

#include "core/Error.h"
#include "core/MemoryInternal.h"

// Each memory operation sets this detail code, 0 or one of the Memory.h codes, and
// bz_Mem_GetStatus returns the last one set.
int32_t bzgMemStatus;
uint32_t bzgMemDebugFlags;

namespace bzMem
{
uint32_t gBlockCount;
// Each block counts as its size plus the header. Heap.cpp adds a block's bytes when it is made and
// subtracts them when it is released, where the total is checked against gHeapLimit.
uint32_t gBytesInUse;
uint32_t gBytesAllocated;
uint32_t gHeapLimit;
uint32_t gDefaultAlign = 4;
// At 0, the test a <= gRawAlign in the heap allocation never holds for a nonzero alignment. Every
// block then takes the padded raw size until bz_Mem_SetRawAlignment raises this.
uint32_t gRawAlign;
uint32_t gTempStackSize = 262144;

// It only reports the error: the release that calls it goes on, and sets the status back to 0.
void HeapLimitExceeded()
{
    BZ_SET_ORIGIN();
    bz_ReportError("BANG!!!", "The application has just exploded (Heap limit exceeded)");
}
} // namespace bzMem

using namespace bzMem;

namespace
{
bool gInitialised;

void ReportFatal(const char *text, int line)
{
    // The error file and line are set before the report, so it names this file and the line the
    // caller passed, for example a failed temporary-stack creation in bz_Mem_Init.
    bzgErrorFile = __FILE__;
    bzgErrorLine = line;
    bz_ReportError("Memory Manager Error", "%s", text);
}
} // namespace

// --- settings and statistics ---------------------------------------------------------------

int32_t bz_Mem_GetStatus()
{
    return bzgMemStatus;
}

void bz_Mem_GetStats(bzMemStats *out)
{
    if (out)
        *out = {gBlockCount, 0, gBytesInUse, gBytesAllocated};
}

uint32_t bz_Mem_HeaderSize()
{
    return kHeaderSize;
}

uint32_t bz_Mem_GetDefaultAlignment()
{
    return gDefaultAlign;
}

int32_t bz_Mem_SetDefaultAlignment(uint32_t alignment)
{
    bzgLastError = BZ_ERROR_NO_MEMORY;
    if (alignment == 0)
        alignment = 4;
    // This accepts any multiple of 4, 12 included, while bz_Mem_Init wants a power of two. An
    // alignment of 6, or one above kMaxBlockAlign, returns status 98 and leaves gDefaultAlign as
    // it was.
    if (alignment % 4 || alignment > kMaxBlockAlign)
        return bzgMemStatus = BZ_MEM_BAD_ALIGNMENT;
    gDefaultAlign = alignment;
    return bzgMemStatus = BZ_MEM_OK;
}

uint32_t bz_Mem_AlignmentForFlags(uint32_t flags)
{
    return AlignmentForFlags(flags);
}

uint32_t bz_Mem_RoundUp(uint32_t value, uint32_t alignment)
{
    if (alignment == 0)
        return value;
    // This rounds up to a multiple of the alignment: 10 with alignment 8 gives (10 + 7) / 8 * 8 =
    // 16, and 16 stays 16.
    return (value + alignment - 1) / alignment * alignment;
}

uint32_t bz_Mem_RoundToDefaultAlignment(uint32_t size)
{
    return bz_Mem_RoundUp(size, gDefaultAlign);
}

void bz_Mem_SetRawAlignment(uint32_t alignment)
{
    gRawAlign = alignment;
}

uint32_t bz_Mem_MinAlignment()
{
    return 4;
}

uint32_t bz_Mem_GetHeapLimit()
{
    return gHeapLimit;
}

void bz_Mem_SetHeapLimit(uint32_t limit)
{
    gHeapLimit = limit;
}

// --- start and end -------------------------------------------------------------------------

void bz_Mem_Init(const bzMemSettings *settings)
{
    // A second start first destroys the pools, temporary stack 1 and child pool made by the first,
    // before making them again.
    if (gInitialised)
        bz_MemPools_DestroyAll();
    // The statistics and settings go back to their defaults before the settings are read, so
    // nothing set by an earlier start carries over.
    gBlockCount = gBytesInUse = gBytesAllocated = 0;
    bzgMemStatus = BZ_MEM_OK;
    bzgLastError = BZ_ERROR_NO_MEMORY;
    gDefaultAlign = 4;
    gHeapLimit = 0;
    gTempStackSize = 262144;
    if (settings)
    {
        if (uint32_t a = settings->defaultAlignment)
        {
            // A bad alignment returns here with status 98 before anything is created. The heap
            // limit and temporary-stack size in the settings are then not applied.
            if (a < 4 || (a & (a - 1)) || a > kMaxBlockAlign)
            {
                bzgMemStatus = BZ_MEM_BAD_ALIGNMENT;
                return;
            }
            gDefaultAlign = a;
        }
        if (settings->heapLimit)
            gHeapLimit = settings->heapLimit;
        if (settings->tempStackSize)
            gTempStackSize = settings->tempStackSize;
    }
    // The flag is set before the parts are made, so the next start destroys whatever this one
    // made, even if a step below failed.
    gInitialised = true;
    // The stack must get id 1, the id that bz_MemPools_DestroyAll destroys. A failure is reported
    // and the start goes on.
    if (bz_TempStack_Create(gTempStackSize, 1) != 1)
        ReportFatal("Cannot allocate temporary memory stack", __LINE__);
    bz_Mem_CreateBasePools();
    if (!CreateChildPool())
        ReportFatal("Cannot allocate child memory pool", __LINE__);
    bz_MemBuffer_ClearAll();
    bz_Pool_InitSizeTable();
    // The final 0 replaces any status left by a failed step above, which was already reported.
    bzgMemStatus = BZ_MEM_OK;
}

void bz_MemPools_DestroyAll()
{
    // The parts go in this order: the shared pools, stack 1 only when a stack exists, then the
    // child pool and its link index. The flag is cleared so the next bz_Mem_Init does not destroy
    // them again.
    DestroySharedPools();
    // Destroying stack 1 also forgets the inline scratch block it held.
    if (bz_TempStack_GetId() && bz_TempStack_Destroy(1) != BZ_MEM_OK)
        ReportFatal("Cannot destroy temporary memory stack", __LINE__);
    if (gChildPool && bz_Pool_Destroy(gChildPool) != BZ_MEM_OK)
        ReportFatal("Cannot destroy child memory pool", __LINE__);
    ReleaseLinkIndex();
    gInitialised = false;
}
