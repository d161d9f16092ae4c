#include "backends/d3d8/D3d8VBPool.h"

#include "backends/d3d8/D3d8State.h"
#include "core/Memory.h"

namespace
{
constexpr uint32_t kAppend = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
constexpr uint32_t kRestart = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;

struct PoolState
{
    VertexBufferRecord *head;
};
PoolState gPool;

template <typename T> void ReleaseObject(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

uint32_t DynamicUsage()
{
    return bzgDX8State.hardwareVertices
               ? D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC
               : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DYNAMIC;
}

uint32_t PretransformedFvf(uint32_t format)
{
    return (format & BZ_VF_PRETRANSFORMED_MASK) ? VertexFormatToFVF(format) : 0;
}

// The record's buffer, made for its format; false when the device has none to give.
bool MakeBuffer(VertexBufferRecord *r)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!d)
        return false;
    IDirect3DVertexBuffer8 *vb = nullptr;
    if (d->methods->CreateVertexBuffer(d, r->capacity * r->stride, DynamicUsage(),
                                       PretransformedFvf(r->format), D3DPOOL_DEFAULT,
                                       &vb) != D3D_OK ||
        !vb)
        return false;
    r->buffer = vb;
    r->writePosition = 0;
    r->lockCount = 0;
    r->discard = 0;
    r->vertices = nullptr;
    return true;
}

// A new record of the format with its buffer, linked nowhere yet.
VertexBufferRecord *NewRecord(uint32_t format)
{
    const uint32_t stride = VertexFormatSize(format);
    if (stride == 0)
        return nullptr; // a format without size has no capacity
    auto *r =
        static_cast<VertexBufferRecord *>(bz_MemAlloc(sizeof(VertexBufferRecord), BZ_MEM_CLEAR));
    if (!r)
        return nullptr;
    r->format = format;
    r->stride = stride;
    r->capacity = BZ_DX8_POOL_BUFFER_BYTES / stride;
    if (!MakeBuffer(r))
    {
        bz_MemFree(r);
        return nullptr;
    }
    return r;
}

// The first record of the format in the list, whatever its buffer; null when it has none.
VertexBufferRecord *FirstOfFormat(uint32_t format)
{
    for (VertexBufferRecord *r = gPool.head; r; r = r->next)
        if (r->format == format)
            return r;
    return nullptr;
}

void ReleaseRecordBuffer(VertexBufferRecord *r)
{
    if (r->buffer && r->lockCount > 0)
        r->buffer->methods->Unlock(r->buffer);
    r->lockCount = 0;
    r->vertices = nullptr;
    if (bzgDX8State.stream == r->buffer)
        ForgetStreamAndShader();
    ReleaseObject(r->buffer);
}
} // namespace

VertexBufferRecord *VBPool_Head()
{
    return gPool.head;
}

VertexBufferRecord *VBPool_Find(uint32_t format)
{
    VertexBufferRecord *r = FirstOfFormat(format);
    if (r && !r->buffer && !MakeBuffer(r))
        return nullptr;
    return r;
}

VertexBufferRecord *VBPool_Create(uint32_t format)
{
    VertexBufferRecord *r = NewRecord(format);
    if (!r)
        return nullptr;
    r->next = gPool.head;
    gPool.head = r;
    return r;
}

VertexBufferRecord *VBPool_Reserve(uint32_t format, uint32_t n, uint32_t *first)
{
    if (first)
        *first = 0;
    uint32_t flags = kAppend;
    VertexBufferRecord *r = VBPool_Find(format);
    // VBPool_Find gives no record both when the format has none and when the buffer of its
    // first record, released for a device reset, cannot be made again. Only in the first case
    // is a chain started: a second record of the format at the head would stand apart from the
    // old chain, whose records would not be reached again until shut-down. In the second the
    // reservation is refused, as when no buffer can be made, and the next one tries again.
    if (!r && !FirstOfFormat(format))
        r = VBPool_Create(format);
    // A reservation of no vertices has nothing to draw and is answered as one that cannot be
    // made: a lock of size 0 would lock the whole buffer, and on a buffer marked for discard
    // throw away the vertices still being drawn from it.
    if (!r || n == 0 || n > r->capacity)
        return nullptr;
    if (r->discard)
    {
        r->discard = 0;
        r->writePosition = 0;
        flags = kRestart;
    }
    else if (r->writePosition + n > r->capacity)
    {
        // Walk on through the chain of this format.
        VertexBufferRecord *last = r;
        VertexBufferRecord *use = nullptr;
        for (VertexBufferRecord *c = r->next; c && c->format == format; c = c->next)
        {
            last = c;
            // Only the first record of the chain passes through VBPool_Find, which makes a buffer
            // released for a device reset again; a later record of the chain is made again here
            // before it is locked, and passed over when the device has no buffer to give.
            if (!c->buffer && !MakeBuffer(c))
                continue;
            if (c->discard)
            {
                c->discard = 0;
                c->writePosition = 0;
                flags = kRestart;
            }
            if (c->writePosition + n <= c->capacity)
            {
                use = c;
                break;
            }
            flags = kAppend;
        }
        if (!use)
        {
            use = NewRecord(format);
            if (!use)
                return nullptr;
            use->next = last->next;
            last->next = use;
            flags = kRestart;
        }
        r = use;
    }
    uint8_t *vertices = nullptr;
    r->lockFlags = flags;
    if (r->buffer->methods->Lock(r->buffer, r->writePosition * r->stride, n * r->stride, &vertices,
                                 flags) == D3D_OK &&
        vertices)
    {
        if (first)
            *first = r->writePosition;
        r->writePosition += n;
        ++r->lockCount;
    }
    else
        vertices = nullptr;
    r->vertices = vertices;
    return r;
}

void VBPool_Unlock(VertexBufferRecord *record)
{
    if (!record || !record->buffer || record->lockCount == 0)
        return;
    record->buffer->methods->Unlock(record->buffer);
    --record->lockCount;
}

void VBPool_UnlockDraw(VertexBufferRecord *record, uint32_t type, uint32_t first,
                       uint32_t primitives)
{
    if (!record || !record->buffer)
        return;
    VBPool_Unlock(record);
    if (primitives == 0)
        return;
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!d)
        return;
    SelectVertexShader(record->format, &record->hint);
    record->shader = bzgDX8State.currentShader;
    SetCachedStreamSource(0, record->buffer, record->stride);
    d->methods->DrawPrimitive(d, type, first, primitives);
}

void VBPool_MarkDiscard()
{
    for (VertexBufferRecord *r = gPool.head; r; r = r->next)
        r->discard = 1;
}

void VBPool_ReleaseBuffers()
{
    for (VertexBufferRecord *r = gPool.head; r; r = r->next)
        ReleaseRecordBuffer(r);
}

void VBPool_Destroy()
{
    VertexBufferRecord *r = gPool.head;
    gPool.head = nullptr;
    while (r)
    {
        VertexBufferRecord *next = r->next;
        ReleaseRecordBuffer(r);
        bz_MemFree(r);
        r = next;
    }
}

void VBPool_Forget()
{
    gPool.head = nullptr;
}

namespace
{
// The record's buffer of count vertices in the managed pool, with the FVF given.
int32_t CreateManaged(bzDX8StaticBuffer *record, uint32_t format, uint32_t count, uint32_t fvf)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    *record = {};
    record->format = format;
    record->stride = VertexFormatSize(format);
    record->fvf = fvf;
    record->count = count;
    if (!d || record->stride == 0 || count == 0)
        return D3DERR_INVALIDCALL;
    const uint32_t usage = bzgDX8State.hardwareVertices
                               ? D3DUSAGE_WRITEONLY
                               : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
    return d->methods->CreateVertexBuffer(d, count * record->stride, usage, record->fvf,
                                          D3DPOOL_MANAGED, &record->buffer);
}
} // namespace

int32_t StaticVB_Create(bzDX8StaticBuffer *record, uint32_t format, uint32_t count)
{
    return CreateManaged(record, format, count, VertexFormatToFVF(format));
}

bzDX8StaticBuffer *CreateVertexBufferRecord(uint32_t format, int32_t count)
{
    auto *record =
        static_cast<bzDX8StaticBuffer *>(bz_MemAlloc(sizeof(bzDX8StaticBuffer), BZ_MEM_CLEAR));
    if (!record)
        return nullptr;
    const uint32_t stride = VertexFormatSize(format);
    if (count < 1)
        count = stride ? int32_t(16384u / stride) : 0;
    // Only a format with a position (plain or pre-transformed) has a fixed-function layout;
    // any other is laid out by its vertex shader.
    const bool positioned = (format & (BZ_VF_PRETRANSFORMED_MASK | BZ_VF_POSITION_MASK)) != 0;
    CreateManaged(record, format, uint32_t(count), positioned ? VertexFormatToFVF(format) : 0u);
    return record;
}

void FreeVertexBufferRecord(bzDX8StaticBuffer *record)
{
    if (!record)
        return;
    StaticVB_Release(record);
    bz_MemFree(record);
}

int32_t StaticVB_Lock(bzDX8StaticBuffer *record, uint32_t first, uint32_t n)
{
    if (!record->buffer)
        return D3DERR_INVALIDCALL;
    const uint32_t offset = n == 0 ? 0 : first * record->stride;
    const int32_t r = record->buffer->methods->Lock(record->buffer, offset, n * record->stride,
                                                    &record->vertices, 0);
    if (r == D3D_OK)
        record->flags |= 1;
    return r;
}

void StaticVB_Unlock(bzDX8StaticBuffer *record)
{
    if (record->buffer && (record->flags & 1))
        record->buffer->methods->Unlock(record->buffer);
    record->flags &= ~1u;
    record->vertices = nullptr;
}

void StaticVB_Release(bzDX8StaticBuffer *record)
{
    StaticVB_Unlock(record);
    ReleaseObject(record->buffer);
}

void DrawFromVertexBuffer(const bzDX8StaticBuffer &record, uint32_t type, uint32_t first,
                          uint32_t primitives)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!d || !record.buffer)
        return;
    SetCachedStreamSource(0, record.buffer, record.stride);
    // The static record keeps no hint of its own (its fields are the pool's record's, and it is
    // drawn through a const reference): this draw's hint is the shader it drew with last.
    static bzDX8ShaderHint hint = {};
    SelectVertexShader(record.format, &hint);
    d->methods->DrawPrimitive(d, type, first, primitives);
}
