// The RIFF chunk reader. The reader's position always matches the file's: every move goes
// through the file hooks' seek, and a read moves it by the bytes it got.
#include "sound/RiffReader.h"

#include "core/Bytes.h"
#include "core/Memory.h"

#include <algorithm>
#include <cstdio>

namespace
{
void MoveTo(bzRiffReader *reader, uint32_t target)
{
    // Positions beyond what a file offset holds lie beyond every file: park the file at its end.
    if (target > static_cast<uint32_t>(INT32_MAX))
        bz_FileSeek(reader->file, 0, SEEK_END);
    else
        bz_FileSeek(reader->file, static_cast<int32_t>(target), SEEK_SET);
    reader->position = target;
}

uint32_t ReadBytes(bzRiffReader *reader, void *buffer, uint32_t count)
{
    if (count == 0)
        return 0;
    const uint32_t got = static_cast<uint32_t>(bz_FileReadItems(buffer, 1, count, reader->file));
    reader->position += got;
    return got;
}

// Whether count more bytes from the position stay within end.
bool Fits(uint32_t position, uint32_t count, uint32_t end)
{
    return static_cast<uint64_t>(position) + count <= end;
}

// Reads a word of count bytes inside the current chunk; 0 past its end or the file's.
uint32_t ReadWord(bzRiffReader *reader, uint32_t count)
{
    const uint32_t end = reader->top->end;
    if (!Fits(reader->position, count, end))
    {
        if (end > reader->position)
            MoveTo(reader, end);
        return 0;
    }
    uint8_t bytes[4] = {};
    if (ReadBytes(reader, bytes, count) != count)
        return 0;
    return count == 4 ? bz_GetU32LE(bytes) : bz_GetU16LE(bytes);
}
} // namespace

bzRiffReader *RiffReader_Create(bzFileHandle *file)
{
    if (!file)
        return nullptr;
    auto *reader = static_cast<bzRiffReader *>(bz_MemAlloc(sizeof(bzRiffReader), 0));
    if (reader)
        RiffReader_Init(reader, file);
    return reader;
}

void RiffReader_Init(bzRiffReader *reader, bzFileHandle *file)
{
    *reader = {};
    reader->file = file;
    reader->chunks[0] = {0, 0, BZ_RIFF_END_OF_FILE};
    reader->top = reader->chunks;
    MoveTo(reader, 0);
    RiffReader_Descend(reader);
}

bzRiffReader *RiffReader_Open(const char *path)
{
    bzFileHandle *file = bz_FileOpen(path, "rb");
    if (!file)
        return nullptr;
    bzRiffReader *reader = RiffReader_Create(file);
    if (!reader)
    {
        bz_FileClose(file);
        return nullptr;
    }
    reader->openedItself = 1;
    return reader;
}

void RiffReader_Close(bzRiffReader *reader)
{
    if (!reader)
        return;
    // A file the caller handed over stays the caller's to close: closing it here would close
    // it twice.
    if (reader->openedItself)
        bz_FileClose(reader->file);
    reader->openedItself = 0;
    bz_MemFree(reader);
}

void RiffReader_Free(void *block)
{
    if (block)
        bz_MemFree(block);
}

void RiffReader_Descend(bzRiffReader *reader)
{
    if (reader->top == reader->chunks + BZ_RIFF_MAX_DEPTH - 1)
        return;
    ++reader->top;
    *reader->top = {0, reader->position, reader->position};
}

void RiffReader_Ascend(bzRiffReader *reader)
{
    if (reader->top != reader->chunks)
        --reader->top;
}

uint32_t RiffReader_NextChunk(bzRiffReader *reader)
{
    bzRiffChunk *top = reader->top;
    // The whole-file level holds no chunk of its own: a level must be entered first.
    if (top == reader->chunks)
        return 0;
    const uint32_t enclosingEnd = (top - 1)->end;
    if (top->end != BZ_RIFF_END_UNKNOWN)
    {
        // Chunks start on even positions: an odd-sized chunk is followed by a pad byte.
        uint32_t next = top->end;
        if (((top->end - top->start) & 1u) && next < enclosingEnd)
            ++next;
        if (reader->position < next)
            MoveTo(reader, next);
    }
    top->end = BZ_RIFF_END_UNKNOWN;
    top->tag = 0;
    uint8_t header[8];
    if (!Fits(reader->position, 4, enclosingEnd) || ReadBytes(reader, header, 4) != 4)
        return 0;
    if (!Fits(reader->position, 4, enclosingEnd) || ReadBytes(reader, header + 4, 4) != 4)
        return 0;
    const uint32_t tag = bz_GetU32LE(header);
    const uint64_t end = static_cast<uint64_t>(reader->position) + bz_GetU32LE(header + 4);
    // A size that claims more than the enclosing data holds is cut at its end.
    *top = {tag, reader->position, static_cast<uint32_t>(std::min<uint64_t>(end, enclosingEnd))};
    return tag;
}

int32_t RiffReader_FindChunk(bzRiffReader *reader, uint32_t tag)
{
    for (;;)
    {
        const uint32_t found = RiffReader_NextChunk(reader);
        // A tag of four zero bytes is a chunk like any other, passed by its size: only a level
        // left without a chunk read (its end still unknown) is the end of the data. A chunk
        // read always ends past its 8-byte header, so its end is never the unknown 0. The
        // search ends all the same: every step moves at least 8 bytes forwards, and a size
        // that lies is cut at the enclosing end.
        if (reader->top->end == BZ_RIFF_END_UNKNOWN)
            return 0;
        if (found == tag)
            return 1;
    }
}

uint32_t RiffReader_ReadU32(bzRiffReader *reader)
{
    return ReadWord(reader, 4);
}

uint16_t RiffReader_ReadU16(bzRiffReader *reader)
{
    return static_cast<uint16_t>(ReadWord(reader, 2));
}

uint32_t RiffReader_Read(bzRiffReader *reader, uint32_t count, void *buffer)
{
    const uint32_t end = reader->top->end;
    const uint32_t left = end > reader->position ? end - reader->position : 0;
    return ReadBytes(reader, buffer, std::min(count, left));
}

void RiffReader_Seek(bzRiffReader *reader, uint32_t target)
{
    target = std::min(target, reader->top->end);
    if (target > reader->position)
        MoveTo(reader, target);
}

uint32_t RiffReader_ChunkSize(const bzRiffReader *reader)
{
    const bzRiffChunk *top = reader->top;
    return top->end > top->start ? top->end - top->start : 0;
}
