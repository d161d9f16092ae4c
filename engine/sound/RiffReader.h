// A small reader of RIFF chunk files over an engine file (wave files and the like). The reader
// keeps a stack of the chunks it has entered; every read stays inside the innermost chunk and
// a read that would pass its end gives 0 and leaves the position at that end, so a truncated
// or lying file never makes the reader leave the data it was told about.
#pragma once

#include "files/File.h"

#include <cstdint>

// The four characters of a chunk tag as the little-endian word they are stored as.
constexpr uint32_t bz_RiffTag(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24);
}

constexpr int32_t BZ_RIFF_MAX_DEPTH = 12;
constexpr uint32_t BZ_RIFF_END_UNKNOWN = 0;
constexpr uint32_t BZ_RIFF_END_OF_FILE = 0xFFFFFFFFu;

// One open chunk: its tag and the file positions of its data's start and end (an end of 0
// means not known yet).
struct bzRiffChunk
{
    uint32_t tag;
    uint32_t start;
    uint32_t end;
};

struct bzRiffReader
{
    bzFileHandle *file;
    uint32_t position;     // bytes from the start of the file
    uint32_t openedItself; // 1 when the reader opened the file and closes it
    bzRiffChunk chunks[BZ_RIFF_MAX_DEPTH];
    bzRiffChunk *top; // the innermost open chunk; chunks[0] covers the whole file
};

// A reader over an open file at its start, with one level entered; null without memory.
bzRiffReader *RiffReader_Create(bzFileHandle *file);
// Starts a reader record the caller owns over an open file, as RiffReader_Create does, without
// taking memory (for a thread of its own, which must not use the memory manager).
void RiffReader_Init(bzRiffReader *reader, bzFileHandle *file);
// Opens the file for reading and makes a reader that closes it; null when it cannot be opened.
bzRiffReader *RiffReader_Open(const char *path);
// Closes the file when the reader opened it and frees the reader; null is ignored.
void RiffReader_Close(bzRiffReader *reader);
// Frees a block of the memory manager; null is ignored.
void RiffReader_Free(void *block);

// Enters a new level at the current position; ignored when 12 levels are open.
void RiffReader_Descend(bzRiffReader *reader);
// Leaves the innermost level; the whole-file level is never left.
void RiffReader_Ascend(bzRiffReader *reader);
// Moves to the next chunk of the current level: its tag, or 0 at the end of the enclosing data.
// A chunk tagged with four zero bytes also gives 0; the top entry's end tells them apart (the
// unknown 0 at the end of the data, past the header for a chunk read).
uint32_t RiffReader_NextChunk(bzRiffReader *reader);
// Moves on until a chunk with the tag: 1 found, 0 at the end of the data. A chunk whose tag is
// four zero bytes is passed by like any other.
int32_t RiffReader_FindChunk(bzRiffReader *reader, uint32_t tag);
// Little-endian words of the current chunk; 0 (position at the chunk's end) past its end.
uint32_t RiffReader_ReadU32(bzRiffReader *reader);
uint16_t RiffReader_ReadU16(bzRiffReader *reader);
// Reads at most count bytes, never past the chunk's end: the number read.
uint32_t RiffReader_Read(bzRiffReader *reader, uint32_t count, void *buffer);
// Moves forwards to the target, no further than the chunk's end; backwards is ignored.
void RiffReader_Seek(bzRiffReader *reader, uint32_t target);
// The current chunk's size in bytes.
uint32_t RiffReader_ChunkSize(const bzRiffReader *reader);
