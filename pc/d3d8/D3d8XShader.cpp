// The extension library's shader assembly and the byte buffers it answers with.
#include "pc/d3d8/D3d8Internal.h"
#include "pc/d3d8/D3d8Shader.h"

#include <cstring>
#include <new>

namespace
{
// The method table comes first, so the object is handed out and taken back by reinterpret_cast as
// the interface.
struct Buffer
{
    const ID3DXBufferMethods *methods;
    uint32_t refs;
    uint32_t size;
    uint8_t *bytes;
};

uint32_t BufferAddRef(PDComObject *object)
{
    return ++reinterpret_cast<Buffer *>(object)->refs;
}

// A buffer already at zero references is not freed again. The last release frees the bytes and the
// object and lowers the live object count.
uint32_t BufferRelease(PDComObject *object)
{
    Buffer *b = reinterpret_cast<Buffer *>(object);
    if (b->refs == 0)
        return 0;
    if (--b->refs)
        return b->refs;
    delete[] b->bytes;
    delete b;
    PD3DCountObject(-1);
    return 0;
}

void *GetBufferPointer(ID3DXBuffer *self)
{
    return self ? reinterpret_cast<Buffer *>(self)->bytes : nullptr;
}

uint32_t GetBufferSize(ID3DXBuffer *self)
{
    return self ? reinterpret_cast<Buffer *>(self)->size : 0;
}

const ID3DXBufferMethods kBufferMethods = {
    {BufferAddRef, BufferRelease}, GetBufferPointer, GetBufferSize};

// A buffer holding a copy of size bytes, or null when out of memory.
ID3DXBuffer *NewBuffer(const void *bytes, uint32_t size)
{
    Buffer *b = new (std::nothrow) Buffer{&kBufferMethods, 1, size, nullptr};
    if (!b)
        return nullptr;
    // At least one byte is allocated, so an empty buffer still has a non-null pointer.
    b->bytes = new (std::nothrow) uint8_t[size ? size : 1];
    if (!b->bytes)
    {
        delete b;
        return nullptr;
    }
    std::memcpy(b->bytes, bytes, size);
    PD3DCountObject(1);
    return reinterpret_cast<ID3DXBuffer *>(b);
}
} // namespace

int32_t D3DXAssembleShader(const char *text, uint32_t length, uint32_t flags,
                           ID3DXBuffer **constants, ID3DXBuffer **compiled, ID3DXBuffer **errors)
{
    // All outputs are nulled first, so every failure leaves them null. Constants are never filled.
    if (constants)
        *constants = nullptr;
    if (compiled)
        *compiled = nullptr;
    if (errors)
        *errors = nullptr;
    // Only flags 0 are accepted.
    if (!text || flags != 0)
        return D3DERR_INVALIDCALL;
    uint32_t tokens[PD3D_VS_MAX_TOKENS];
    uint32_t count = 0;
    char error[256];
    if (!PD3DAssembleShader(text, length, tokens, &count, error, sizeof error))
    {
        if (errors)
            *errors = NewBuffer(error, uint32_t(std::strlen(error) + 1));
        return D3DXERR_INVALIDDATA;
    }
    if (compiled)
    {
        *compiled = NewBuffer(tokens, count * 4);
        if (!*compiled)
            return D3DERR_OUTOFVIDEOMEMORY;
    }
    return D3D_OK;
}
