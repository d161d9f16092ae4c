// Vertex and index buffers, textures and surfaces: their CPU copies, locks and references.
#include "pc/d3d8/D3d8Internal.h"
#include "pc/d3d8/D3d8Pixels.h"

#include <cstring>
#include <new>

namespace
{
// Count of live resources. Each successful PD3DNewBuffer, PD3DNewSurface and PD3DNewTexture adds
// one through PD3DCountObject, and Destroy takes one away. A texture's level surfaces are not
// counted on their own.
int32_t gLiveObjects = 0;

PD3DBuffer *AsBuffer(void *object)
{
    return reinterpret_cast<PD3DBuffer *>(object);
}
PD3DTexture *AsTexture(void *object)
{
    return reinterpret_cast<PD3DTexture *>(object);
}
PD3DSurface *AsSurface(void *object)
{
    return reinterpret_cast<PD3DSurface *>(object);
}

// Leaves the resource with one reference, for its creator, and detached: its device and list links
// stay null until PD3DLink attaches it. The lock paths refuse a resource without a device.
void InitBase(PD3DResource *base, const void *methods, uint32_t kind, uint32_t usage,
              uint32_t format, uint32_t pool)
{
    base->methods = methods;
    base->refs = 1;
    base->kind = kind;
    base->device = nullptr;
    base->prev = base->next = nullptr;
    base->usage = usage;
    base->pool = pool;
    base->format = format;
}

// Frees a resource whose count reached zero. A linked one is first dropped by the back end, with
// its device made current, and unlinked from the device's live list; an orphaned one skips that.
// The default branch receives surfaces without a container, since Owner sends a level surface's
// release to its texture, and the texture frees its levels' bytes and the level array itself.
void Destroy(PD3DResource *resource)
{
    if (resource->device)
    {
        PD3DActivate(resource->device);
        resource->device->backEnd->forget(resource->device, resource);
        PD3DResource **head = &resource->device->live;
        // A resource with no predecessor is the list head, so the head pointer moves to its
        // successor.
        if (resource->prev)
            resource->prev->next = resource->next;
        else
            *head = resource->next;
        if (resource->next)
            resource->next->prev = resource->prev;
    }
    switch (resource->kind)
    {
    case PD3D_KIND_VERTEX_BUFFER:
    case PD3D_KIND_INDEX_BUFFER:
        delete[] AsBuffer(resource)->bits;
        delete AsBuffer(resource);
        break;
    case PD3D_KIND_TEXTURE:
    {
        PD3DTexture *texture = AsTexture(resource);
        for (uint32_t i = 0; i < texture->levels; ++i)
            delete[] texture->surfaces[i].bits;
        delete[] texture->surfaces;
        delete texture;
        break;
    }
    default:
    {
        PD3DSurface *s = AsSurface(resource);
        delete[] s->bits;
        delete s;
    }
    }
    PD3DCountObject(-1);
}

// A level surface's count is its texture's.
PD3DResource *Owner(PD3DResource *resource)
{
    // Example: GetSurfaceLevel on a texture with count 1 raises it to 2, and releasing that level
    // surface brings it back to 1. The texture and all its levels go away only when the texture's
    // own count reaches 0.
    if (resource->kind == PD3D_KIND_SURFACE && AsSurface(resource)->container)
        return &AsSurface(resource)->container->base;
    return resource;
}

uint32_t AddRefMethod(PDComObject *object)
{
    PD3DResource *owner = Owner(reinterpret_cast<PD3DResource *>(object));
    return ++owner->refs;
}

uint32_t ReleaseMethod(PDComObject *object)
{
    PD3DResource *owner = Owner(reinterpret_cast<PD3DResource *>(object));
    // A count already at zero answers 0 without freeing again. The new count is kept in a local,
    // so nothing is read from the object after Destroy.
    if (owner->refs == 0)
        return 0;
    const uint32_t refs = --owner->refs;
    if (refs == 0)
        Destroy(owner);
    return refs;
}

int32_t LockBuffer(PD3DBuffer *buffer, uint32_t offset, uint32_t size, uint8_t **out,
                   uint32_t flags)
{
    // Refused when the buffer was orphaned (no device), the out pointer is null, or a lock is
    // already held: a buffer takes one lock at a time.
    if (!buffer->base.device || !out || buffer->locked)
        return D3DERR_INVALIDCALL;
    // Size 0 means up to the end: with length 100, offset 40 locks the last 60 bytes, and offset
    // 100 gives an empty lock at the end.
    if (size == 0)
    {
        if (offset > buffer->length)
            return D3DERR_INVALIDCALL;
        size = buffer->length - offset;
    }
    // The sum is taken in 64 bits, so a large offset plus size cannot wrap around and slip past
    // the length check.
    if (uint64_t(offset) + size > buffer->length)
        return D3DERR_INVALIDCALL;
    // Earlier draws have taken their vertices already, so a discarded buffer can start clean.
    if (flags & D3DLOCK_DISCARD)
        std::memset(buffer->bits, 0, buffer->length);
    buffer->locked = 1;
    *out = buffer->bits + offset;
    return D3D_OK;
}

int32_t UnlockBuffer(PD3DBuffer *buffer)
{
    if (!buffer->base.device || !buffer->locked)
        return D3DERR_INVALIDCALL;
    buffer->locked = 0;
    return D3D_OK;
}

int32_t VbLock(IDirect3DVertexBuffer8 *self, uint32_t offset, uint32_t size, uint8_t **out,
               uint32_t flags)
{
    return self ? LockBuffer(AsBuffer(self), offset, size, out, flags) : D3DERR_INVALIDCALL;
}
int32_t VbUnlock(IDirect3DVertexBuffer8 *self)
{
    return self ? UnlockBuffer(AsBuffer(self)) : D3DERR_INVALIDCALL;
}
int32_t VbGetDesc(IDirect3DVertexBuffer8 *self, D3DVERTEXBUFFER_DESC *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    const PD3DBuffer *b = AsBuffer(self);
    *out = {b->base.format, D3DRTYPE_VERTEXBUFFER, b->base.usage, b->base.pool, b->length, b->fvf};
    return D3D_OK;
}
int32_t IbLock(IDirect3DIndexBuffer8 *self, uint32_t offset, uint32_t size, uint8_t **out,
               uint32_t flags)
{
    return self ? LockBuffer(AsBuffer(self), offset, size, out, flags) : D3DERR_INVALIDCALL;
}
int32_t IbUnlock(IDirect3DIndexBuffer8 *self)
{
    return self ? UnlockBuffer(AsBuffer(self)) : D3DERR_INVALIDCALL;
}
int32_t IbGetDesc(IDirect3DIndexBuffer8 *self, D3DINDEXBUFFER_DESC *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    const PD3DBuffer *b = AsBuffer(self);
    *out = {b->base.format, D3DRTYPE_INDEXBUFFER, b->base.usage, b->base.pool, b->length};
    return D3D_OK;
}

void Describe(const PD3DSurface *s, D3DSURFACE_DESC *out)
{
    *out = {s->base.format,
            s->container ? D3DRTYPE_TEXTURE : D3DRTYPE_SURFACE,
            s->base.usage,
            s->base.pool,
            static_cast<uint32_t>(s->bytes),
            D3DMULTISAMPLE_NONE,
            s->width,
            s->height};
}

int32_t LockSurface(PD3DSurface *s, D3DLOCKED_RECT *out, const D3DRECT *rect, uint32_t flags)
{
    // Depth surfaces have no CPU bytes and render-target texture levels are refused outright, as
    // are orphaned surfaces, a surface already locked and a null output.
    if (!s->base.device || !out || s->locked || s->role == PD3D_SURFACE_DEPTH ||
        (s->role == PD3D_SURFACE_LEVEL && (s->base.usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    // Offset of the rect's corner in the surface bytes, 0 with no rect. For a 4-byte format with
    // pitch 256, left 3 and top 2 give 2 * 256 + 3 * 4 = 524.
    uint64_t offset = 0;
    if (rect)
    {
        // Right and bottom are exclusive: a 16 x 16 surface accepts {0, 0, 16, 16} but not a right
        // of 17, and an empty or inverted rect is refused.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || uint32_t(rect->right) > s->width ||
            uint32_t(rect->bottom) > s->height)
            return D3DERR_INVALIDCALL;
        // Block formats are addressed in 4 x 4 blocks of 8 bytes for DXT1 and 16 otherwise. A DXT1
        // rect at left 8, top 4 starts one row of blocks (one pitch) plus 2 blocks (16 bytes) in.
        if (PD3DIsBlockFormat(s->base.format))
        {
            if (rect->left % 4 || rect->top % 4)
                return D3DERR_INVALIDCALL;
            offset = uint64_t(rect->top / 4) * s->pitch +
                     uint64_t(rect->left / 4) * (s->base.format == D3DFMT_DXT1 ? 8 : 16);
        }
        else
            offset = uint64_t(rect->top) * s->pitch +
                     uint64_t(rect->left) * PD3DPixelBytes(s->base.format);
    }
    // Only a back buffer asked for as lockable can be read.
    if (s->role == PD3D_SURFACE_BACK_BUFFER &&
        !(s->base.device->params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
        return D3DERR_INVALIDCALL;
    // A back end with a lock hook may refuse with its own nonzero code, which is returned
    // unchanged before the surface's state changes.
    if (s->base.device->backEnd->lock)
        if (const int32_t refused = s->base.device->backEnd->lock(s->base.device))
            return refused;
    if (s->role == PD3D_SURFACE_BACK_BUFFER)
    {
        // The bytes handed out are the frame at the lock, whoever reads them and whatever is
        // drawn before they are read.
        PD3DActivate(s->base.device);
        s->base.device->backEnd->readBack(s->base.device, s);
    }
    // The flags are kept for the unlock, which skips the upload after a read-only lock.
    s->locked = 1;
    s->lockFlags = flags;
    out->Pitch = static_cast<int32_t>(s->pitch);
    out->pBits = s->bits + offset;
    return D3D_OK;
}

int32_t UnlockSurface(PD3DSurface *s)
{
    if (!s->base.device || !s->locked)
        return D3DERR_INVALIDCALL;
    s->locked = 0;
    // Only a level surface on a device uploads anything here, and only its one level (see
    // PD3DSurfaceChanged).
    if (!(s->lockFlags & D3DLOCK_READONLY))
        PD3DSurfaceChanged(s);
    return D3D_OK;
}

uint32_t TexGetLevelCount(IDirect3DTexture8 *self)
{
    return self ? AsTexture(self)->levels : 0;
}
int32_t TexGetLevelDesc(IDirect3DTexture8 *self, uint32_t level, D3DSURFACE_DESC *out)
{
    if (!self || !out || level >= AsTexture(self)->levels)
        return D3DERR_INVALIDCALL;
    // The describe hook is asked only while the texture is on a device; an orphaned texture still
    // describes its levels.
    if (const PD3DDevice *device = AsTexture(self)->base.device;
        device && device->backEnd->describe)
        if (const int32_t refused = device->backEnd->describe(AsTexture(self)->base.device))
            return refused;
    Describe(&AsTexture(self)->surfaces[level], out);
    return D3D_OK;
}
int32_t TexGetSurfaceLevel(IDirect3DTexture8 *self, uint32_t level, IDirect3DSurface8 **out)
{
    if (!self || !out || level >= AsTexture(self)->levels || !AsTexture(self)->base.device)
        return D3DERR_INVALIDCALL;
    // The texture's count is raised, not the surface's, to match Owner: releasing the returned
    // surface gives that reference back to the texture.
    ++AsTexture(self)->base.refs;
    *out = reinterpret_cast<IDirect3DSurface8 *>(&AsTexture(self)->surfaces[level]);
    return D3D_OK;
}
int32_t TexLockRect(IDirect3DTexture8 *self, uint32_t level, D3DLOCKED_RECT *out,
                    const D3DRECT *rect, uint32_t flags)
{
    // The level is checked here because LockSurface expects a valid surface.
    if (!self || level >= AsTexture(self)->levels)
        return D3DERR_INVALIDCALL;
    return LockSurface(&AsTexture(self)->surfaces[level], out, rect, flags);
}
int32_t TexUnlockRect(IDirect3DTexture8 *self, uint32_t level)
{
    if (!self || level >= AsTexture(self)->levels)
        return D3DERR_INVALIDCALL;
    return UnlockSurface(&AsTexture(self)->surfaces[level]);
}

int32_t SurfGetDesc(IDirect3DSurface8 *self, D3DSURFACE_DESC *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    Describe(AsSurface(self), out);
    return D3D_OK;
}
int32_t SurfLockRect(IDirect3DSurface8 *self, D3DLOCKED_RECT *out, const D3DRECT *rect,
                     uint32_t flags)
{
    return self ? LockSurface(AsSurface(self), out, rect, flags) : D3DERR_INVALIDCALL;
}
int32_t SurfUnlockRect(IDirect3DSurface8 *self)
{
    return self ? UnlockSurface(AsSurface(self)) : D3DERR_INVALIDCALL;
}

// Every field is set, bits to null in particular, before PD3DResizeSurface runs, because it frees
// the old bits. A false return means the layout or the allocation failed, and no bytes are held.
bool InitSurface(PD3DSurface *s, uint32_t role, uint32_t width, uint32_t height, uint32_t format,
                 uint32_t usage, uint32_t pool)
{
    InitBase(&s->base, &kPD3DSurfaceMethods, PD3D_KIND_SURFACE, usage, format, pool);
    s->role = role;
    s->container = nullptr;
    s->level = 0;
    s->locked = 0;
    s->lockFlags = 0;
    s->glTexture = 0;
    s->bits = nullptr;
    s->width = s->height = s->pitch = 0;
    s->bytes = 0;
    return PD3DResizeSurface(s, width, height);
}
} // namespace

// Each method holds its device's call guard (D3d8Internal.h).
constexpr PDComMethods kResourceCom = {PD3DResourceEntry<AddRefMethod>,
                                       PD3DResourceEntry<ReleaseMethod>};
const IDirect3DVertexBuffer8Methods kPD3DVertexBufferMethods = {
    kResourceCom, PD3DResourceEntry<VbLock>, PD3DResourceEntry<VbUnlock>,
    PD3DResourceEntry<VbGetDesc>};
const IDirect3DIndexBuffer8Methods kPD3DIndexBufferMethods = {
    kResourceCom, PD3DResourceEntry<IbLock>, PD3DResourceEntry<IbUnlock>,
    PD3DResourceEntry<IbGetDesc>};
const IDirect3DTexture8Methods kPD3DTextureMethods = {kResourceCom,
                                                      PD3DResourceEntry<TexGetLevelCount>,
                                                      PD3DResourceEntry<TexGetLevelDesc>,
                                                      PD3DResourceEntry<TexGetSurfaceLevel>,
                                                      PD3DResourceEntry<TexLockRect>,
                                                      PD3DResourceEntry<TexUnlockRect>};
const IDirect3DSurface8Methods kPD3DSurfaceMethods = {kResourceCom, PD3DResourceEntry<SurfGetDesc>,
                                                      PD3DResourceEntry<SurfLockRect>,
                                                      PD3DResourceEntry<SurfUnlockRect>};

void PD3DCountObject(int32_t delta)
{
    gLiveObjects += delta;
}

int32_t PD3DLiveObjectCount()
{
    return gLiveObjects;
}

// Levels of a full mip chain: both sides halve, rounding down and stopping at 1, until both are 1.
// 640 x 480 runs 320 x 240, 160 x 120, ..., 2 x 1, 1 x 1, for 10 levels; 8 x 2 gives 4 levels
// (8x2, 4x1, 2x1, 1x1); 1 x 1 gives 1.
uint32_t PD3DFullChain(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    while (width > 1 || height > 1)
    {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// The bytes start zeroed. If either allocation fails nothing is kept and null is returned. Any
// kind other than a vertex buffer gets the index-buffer methods, and only a buffer that was made
// is counted.
PD3DBuffer *PD3DNewBuffer(uint32_t kind, uint32_t length, uint32_t usage, uint32_t format,
                          uint32_t fvf, uint32_t pool)
{
    PD3DBuffer *buffer = new (std::nothrow) PD3DBuffer;
    uint8_t *bits = buffer ? new (std::nothrow) uint8_t[length]() : nullptr;
    if (!bits)
    {
        delete buffer;
        return nullptr;
    }
    InitBase(&buffer->base,
             kind == PD3D_KIND_VERTEX_BUFFER ? static_cast<const void *>(&kPD3DVertexBufferMethods)
                                             : &kPD3DIndexBufferMethods,
             kind, usage, format, pool);
    buffer->length = length;
    buffer->fvf = fvf;
    buffer->bits = bits;
    buffer->locked = 0;
    PD3DCountObject(1);
    return buffer;
}

// The new bytes are made before the old ones are freed, so a failure leaves the surface as it was.
// Contents are not carried over: the new bytes are zero. Depth surfaces get no bytes, pitch or
// size at all.
bool PD3DResizeSurface(PD3DSurface *s, uint32_t width, uint32_t height)
{
    uint32_t pitch = 0;
    uint64_t bytes = 0;
    uint8_t *bits = nullptr;
    if (s->role != PD3D_SURFACE_DEPTH)
    {
        if (!PD3DLevelLayout(s->base.format, width, height, &pitch, &bytes))
            return false;
        bits = new (std::nothrow) uint8_t[bytes]();
        if (!bits)
            return false;
    }
    delete[] s->bits;
    s->bits = bits;
    s->width = width;
    s->height = height;
    s->pitch = pitch;
    s->bytes = bytes;
    return true;
}

PD3DSurface *PD3DNewSurface(uint32_t role, uint32_t width, uint32_t height, uint32_t format,
                            uint32_t usage, uint32_t pool)
{
    PD3DSurface *s = new (std::nothrow) PD3DSurface;
    if (!s)
        return nullptr;
    if (!InitSurface(s, role, width, height, format, usage, pool))
    {
        delete s;
        return nullptr;
    }
    PD3DCountObject(1);
    return s;
}

PD3DTexture *PD3DNewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t pool)
{
    PD3DTexture *t = new (std::nothrow) PD3DTexture;
    PD3DSurface *surfaces = t ? new (std::nothrow) PD3DSurface[levels] : nullptr;
    if (!surfaces)
    {
        delete t;
        return nullptr;
    }
    InitBase(&t->base, &kPD3DTextureMethods, PD3D_KIND_TEXTURE, usage, format, pool);
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->surfaces = surfaces;
    t->glTexture = 0;
    bool ok = true;
    for (uint32_t i = 0; i < levels; ++i)
    {
        surfaces[i].bits = nullptr;
        // Level i is width >> i by height >> i, each side at least 1: a 64 x 16 texture with 4
        // levels has 64 x 16, 32 x 8, 16 x 4 and 8 x 2.
        const uint32_t w = width >> i ? width >> i : 1, h = height >> i ? height >> i : 1;
        // After a failure the remaining levels are still initialised, but at 1 x 1, so every level
        // has its bits and container set for the cleanup below. InitSurface stands before the &&,
        // so it is never skipped.
        ok = InitSurface(&surfaces[i], PD3D_SURFACE_LEVEL, ok ? w : 1, ok ? h : 1, format, usage,
                         pool) &&
             ok;
        surfaces[i].container = t;
        surfaces[i].level = i;
    }
    if (!ok)
    {
        for (uint32_t i = 0; i < levels; ++i)
            delete[] surfaces[i].bits;
        delete[] surfaces;
        delete t;
        return nullptr;
    }
    PD3DCountObject(1);
    return t;
}

// Pushes the resource onto the front of the device's live list. A texture's level surfaces get the
// device too, because their lock and unlock paths check the surface's own device, not the
// texture's.
void PD3DLink(PD3DDevice *device, PD3DResource *resource)
{
    PD3DResource **head = &device->live;
    resource->device = device;
    resource->prev = nullptr;
    resource->next = *head;
    if (*head)
        (*head)->prev = resource;
    *head = resource;
    if (resource->kind == PD3D_KIND_TEXTURE)
        for (uint32_t i = 0; i < AsTexture(resource)->levels; ++i)
            AsTexture(resource)->surfaces[i].base.device = device;
}

// Both accept null and go through Owner, so a reference taken on a level surface lands on its
// texture.
void PD3DAddRef(PD3DResource *resource)
{
    if (resource)
        AddRefMethod(reinterpret_cast<PDComObject *>(resource));
}

void PD3DRelease(PD3DResource *resource)
{
    if (resource)
        ReleaseMethod(reinterpret_cast<PDComObject *>(resource));
}

// Returns a new width * height * 4 RGBA copy that the caller frees with delete[]. It returns null
// when the surface has no bytes (a depth surface), is orphaned, the allocation fails or the format
// does not decode. Back buffers and render targets are read back first, so the colours are the
// current frame.
uint8_t *PD3DSurfaceColours(PD3DSurface *s, const PALETTEENTRY *palette)
{
    if (!s->bits || !s->base.device)
        return nullptr;
    if (s->role == PD3D_SURFACE_BACK_BUFFER || (s->base.usage & D3DUSAGE_RENDERTARGET))
    {
        PD3DActivate(s->base.device);
        s->base.device->backEnd->readBack(s->base.device, s);
    }
    uint8_t *rgba = new (std::nothrow) uint8_t[uint64_t(s->width) * s->height * 4];
    if (rgba && !PD3DDecodeRect(s->base.format, s->bits, static_cast<int32_t>(s->pitch), s->width,
                                s->height, palette, rgba))
    {
        delete[] rgba;
        return nullptr;
    }
    return rgba;
}

// Only a level surface of a texture on a device sends its one level to the back end; standalone
// surfaces and orphaned levels do nothing.
void PD3DSurfaceChanged(PD3DSurface *s)
{
    if (s->container && s->base.device)
    {
        PD3DActivate(s->base.device);
        s->base.device->backEnd->upload(s->base.device, s->container, s->level);
    }
}

// Detaches every resource without freeing it. The back end forgets each one, devices are cleared
// (on texture levels too) and the list is emptied. Later locks are then refused, and a final
// release skips the unlinking.
void PD3DOrphanResources(PD3DDevice *device)
{
    for (PD3DResource *r = device->live; r;)
    {
        PD3DResource *next = r->next;
        device->backEnd->forget(device, r);
        r->device = nullptr;
        if (r->kind == PD3D_KIND_TEXTURE)
            for (uint32_t i = 0; i < AsTexture(r)->levels; ++i)
                AsTexture(r)->surfaces[i].base.device = nullptr;
        r = next;
    }
    device->live = nullptr;
}

// True when any linked resource in the default pool remains other than keep1 and keep2. Either may
// be null, to exempt nothing extra.
bool PD3DHasDefaultPoolResources(PD3DDevice *device, const PD3DResource *keep1,
                                 const PD3DResource *keep2)
{
    for (const PD3DResource *r = device->live; r; r = r->next)
        if (r->pool == D3DPOOL_DEFAULT && r != keep1 && r != keep2)
            return true;
    return false;
}
