// The memory manager's primitive table (raw allocation and the copy, fill, move and compare
// loops, replaceable as a whole) and the checked copies that go through it, with the
// zero-length diagnostics.
#include "core/Memory.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/MemoryInternal.h"
#include "pc/PcDebug.h"
#include "pc/PcMemory.h"

#include <cstdio>

namespace bzMem
{
// The table starts with the platform's routines. Every raw allocation, release and checked copy in
// the manager calls through it, so a routine replaced here changes it for all callers at once.
bzMemPrimitiveTable gPrim = {PDMemAlloc, PDMemFree, PDMemCopyWords, PDMemCopy,
                             PDMemFill,  PDMemMove, PDMemCompare};
}

using namespace bzMem;

namespace
{
// The call site the diagnostics name; nothing fills the line.
const char *gDiagFile = "Memory.cpp";
int32_t gDiagLine;

void bz_MemDiagnostic(const char *text)
{
    char line[1024];
    // The call site and the text are formatted into one 1024-byte line, which snprintf cuts short
    // if longer. That line goes to the debug text, the debug output and the break message, while
    // the error report gets the bare text.
    std::snprintf(line, sizeof line, "%s Ln%d: %s", gDiagFile, static_cast<int>(gDiagLine), text);
    bz_Debug_Text(line);
    PDDebugOutput(gDiagFile, gDiagLine, "%s", line);
    PDDebugBreakMessage(line);
    bz_ReportError("Memory Manager Diagnostics", "%s", text);
}
} // namespace

// Each entry is taken only when it is not null, so one routine can be replaced alone. A table
// whose only non-null entry is copy changes gPrim.copy and keeps the other six. A null table
// changes nothing.
void bz_Mem_SetPrimitives(const bzMemPrimitiveTable *table)
{
    if (!table)
        return;
    if (table->allocRaw)
        gPrim.allocRaw = table->allocRaw;
    if (table->freeRaw)
        gPrim.freeRaw = table->freeRaw;
    if (table->copyWords)
        gPrim.copyWords = table->copyWords;
    if (table->copy)
        gPrim.copy = table->copy;
    if (table->fill)
        gPrim.fill = table->fill;
    if (table->move)
        gPrim.move = table->move;
    if (table->compare)
        gPrim.compare = table->compare;
}

// The whole table is copied out, so a caller can hand it back to bz_Mem_SetPrimitives later to
// restore every routine.
void bz_Mem_GetPrimitives(bzMemPrimitiveTable *out)
{
    if (out)
        *out = gPrim;
}

// --- checked copies ------------------------------------------------------------------------

void *MemCopy(size_t length, void *dest, const void *src)
{
    // A zero length returns null without calling the primitive. It reports a diagnostic first only
    // when bit 0x10 of the debug flags is set. MemMove and MemFill below do the same.
    if (length == 0)
    {
        if (bzgMemDebugFlags & 0x10)
            bz_MemDiagnostic("MemCopy called with zero length");
        return nullptr;
    }
    return gPrim.copy(dest, src, length);
}

void *MemMove(size_t length, void *dest, const void *src)
{
    if (length == 0)
    {
        if (bzgMemDebugFlags & 0x10)
            bz_MemDiagnostic("MemMove called with zero length");
        return nullptr;
    }
    return gPrim.move(dest, src, length);
}

void *MemFill(void *dest, int value, size_t length)
{
    if (length == 0)
    {
        if (bzgMemDebugFlags & 0x10)
            bz_MemDiagnostic("MemFill called with zero length");
        return nullptr;
    }
    return gPrim.fill(dest, value, length);
}

// Unlike the checked copies, this and bz_MemMoveRaw pass any length, zero included, straight to
// the primitive.
int bz_MemCompare(const void *a, const void *b, size_t length)
{
    return gPrim.compare(a, b, length);
}

void *bz_MemMoveRaw(void *dest, const void *src, size_t length)
{
    return gPrim.move(dest, src, length);
}

// The copy goes through MemCopy, so a zero length is reported like any other zero-length copy, and
// the cursor then moves by nothing.
void bz_MemWriteAdvance(uint8_t **cursor, const void *src, size_t length)
{
    MemCopy(length, *cursor, src);
    *cursor += length;
}

void bz_MemReadAdvance(const uint8_t **cursor, void *dest, size_t length)
{
    MemCopy(length, dest, *cursor);
    *cursor += length;
}
