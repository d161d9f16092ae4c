// The Direct3D 8 back end's dynamic vertex-buffer pool: vertices made on the processor every
// frame (2-D records, debug lines, screen quads) are written into dynamic vertex buffers of at
// most 65,535 bytes, one chain of buffers per engine vertex format. Each reservation is
// appended behind the previous one with a no-overwrite lock; a buffer starts again at vertex 0
// with a discard lock when it is full or a new frame has begun. The records of one format
// always stand together in the one list, newest chain first. Also the static vertex buffers,
// filled once and drawn many times.
#pragma once

#include "backends/d3d8/D3d8State.h"
#include "pc/d3d8/D3d8.h"

#include <cstdint>

constexpr uint32_t BZ_DX8_POOL_BUFFER_BYTES = 65535;

struct VertexBufferRecord
{
    VertexBufferRecord *next;
    IDirect3DVertexBuffer8 *buffer; // null while released for a device reset
    uint32_t shader;                // the shader or FVF code last selected for drawing from it
    bzDX8ShaderHint hint;           // its record: the next draw's hint
    uint32_t capacity;              // vertices: 65,535 / stride
    uint32_t writePosition;         // first free vertex
    uint32_t format;                // engine vertex-format word
    uint32_t stride;
    uint32_t lockCount;
    uint8_t *vertices;  // what the last lock gave, null when it failed
    uint32_t discard;   // 1: the next reservation starts at vertex 0 with a discard lock
    uint32_t lockFlags; // the flags of the last lock
};

// Reserves and locks n consecutive vertices of the format: the record (its vertices field holds
// the address, null when the lock failed; first gets the first vertex, 0 then), or null when no
// buffer can be had, the format has no size or n is 0 or more than one buffer holds.
VertexBufferRecord *VBPool_Reserve(uint32_t format, uint32_t n, uint32_t *first);
// Unlocks one lock; with a primitive count above 0 also draws from the buffer.
void VBPool_UnlockDraw(VertexBufferRecord *record, uint32_t type, uint32_t first,
                       uint32_t primitives);
void VBPool_Unlock(VertexBufferRecord *record);
// The first record of the format, its buffer made again when it was released.
VertexBufferRecord *VBPool_Find(uint32_t format);
// A new record with a new buffer at the head of the list, or null.
VertexBufferRecord *VBPool_Create(uint32_t format);
// Every record starts at vertex 0 with a discard lock next time (each present).
void VBPool_MarkDiscard();
// Releases every buffer and keeps the records (before a device reset).
void VBPool_ReleaseBuffers();
// Releases every buffer and frees every record.
void VBPool_Destroy();
// Drops the list without releasing anything (a new device).
void VBPool_Forget();
// The list's head (newest record), for inspection.
VertexBufferRecord *VBPool_Head();

// A vertex buffer filled once and drawn many times (managed pool).
struct bzDX8StaticBuffer
{
    IDirect3DVertexBuffer8 *buffer;
    uint32_t count;
    uint32_t format;
    uint32_t stride;
    uint32_t fvf;
    uint32_t unused;
    uint8_t *vertices;
    uint32_t flags; // bit 0 locked
};
// Makes the buffer of count vertices of the format; 0 or the device's code.
int32_t StaticVB_Create(bzDX8StaticBuffer *record, uint32_t format, uint32_t count);
// A static buffer record (not a pool VertexBufferRecord) of its own (engine memory) with its
// managed buffer of count vertices of the format (a count below 1: as many as fit in 16384
// bytes); the FVF only for a format with a position.
// A failed creation leaves the record without a buffer. Null only when memory runs out.
bzDX8StaticBuffer *CreateVertexBufferRecord(uint32_t format, int32_t count);
// Releases the record's buffer and frees the record.
void FreeVertexBufferRecord(bzDX8StaticBuffer *record);
// Locks n vertices from first (n 0: the whole buffer); 0 or the device's code.
int32_t StaticVB_Lock(bzDX8StaticBuffer *record, uint32_t first, uint32_t n);
void StaticVB_Unlock(bzDX8StaticBuffer *record);
void StaticVB_Release(bzDX8StaticBuffer *record);
// Draws primitives of a static buffer from its first vertex: binds it to stream 0 with its
// stride when the stream mirror differs, selects the vertex shader of its format, then draws.
void DrawFromVertexBuffer(const bzDX8StaticBuffer &record, uint32_t type, uint32_t first,
                          uint32_t primitives);
