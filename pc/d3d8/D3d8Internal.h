// The records behind the Direct3D 8 objects, shared by the files of the device layer: every
// resource, the device's live list, and the calls by which resources reach the device's
// OpenGL side (uploads, read-backs, deletion).
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>
#include <mutex>

struct PD3DDevice;
struct PD3DResource;
struct PD3DTexture;
struct PD3DSurface;
struct PD3DBuffer;
struct PD3DVertexShader;

// The byte layout of a pre-transformed vertex.
struct PD3DVertexLayout
{
    uint32_t size;
    int32_t diffuse; // offsets, -1 when absent
    int32_t specular;
    uint32_t texSets;
    uint32_t tex;
    int32_t fog;       // offset of a float fog factor, -1 when absent (no fog)
    int32_t pointSize; // offset of a float point size in pixels, -1 when absent (1)
    uint32_t stride;   // bytes from one vertex to the next
};

// What a kind of device (the OpenGL one, the recording one) does under the shared device
// methods, which check every call and keep the states and bindings.
struct PD3DBackEnd
{
    // Called first by every device method with the call's name and arguments ("SetTexture 0
    // 0x..."): 0 to go on, or the code the call fails with. Null: every call goes on.
    int32_t (*call)(PD3DDevice *device, const char *text);
    // Makes the device's drawing context current on the calling thread when another (or none)
    // is; called before anything of the device reaches the back end. May be null.
    void (*activate)(PD3DDevice *device);
    // The answers of the device.
    bool (*textureFormat)(PD3DDevice *device, uint32_t format, uint32_t usage);
    int32_t (*displayMode)(PD3DDevice *device, D3DDISPLAYMODE *out);
    int32_t (*cooperativeLevel)(PD3DDevice *device);
    // Makes the storage of a new texture (its levels are then uploaded).
    bool (*makeTexture)(PD3DDevice *device, PD3DTexture *texture);
    // Gives the back buffer and depth the size of the parameters.
    bool (*sizeBuffers)(PD3DDevice *device);
    // Draws into the current target and depth from now on.
    void (*bindTarget)(PD3DDevice *device);
    // Clears a rectangle of the target (left, top, right, bottom, inside it).
    void (*clear)(PD3DDevice *device, const D3DRECT &area, uint32_t flags, uint32_t colour, float z,
                  uint32_t stencil);
    // Draws count vertices (indices: count 16-bit indices, else vertices in order) of a
    // checked draw with the device's states.
    void (*draw)(PD3DDevice *device, const PD3DVertexLayout &layout, const uint8_t *vertices,
                 uint32_t type, uint32_t count, const uint8_t *indices);
    // Draws as draw does, the vertices (stride apart, in the shader's declaration) run through
    // the shader; false when the back end cannot run it (the device then interprets it).
    // May be null.
    bool (*drawShader)(PD3DDevice *device, PD3DVertexShader *shader, const uint8_t *vertices,
                       uint32_t type, uint32_t count, const uint8_t *indices);
    // Lets go of what the back end keeps for a shader that goes; may be null.
    void (*forgetShader)(PD3DDevice *device, PD3DVertexShader *shader);
    void (*endScene)(PD3DDevice *device);
    int32_t (*present)(PD3DDevice *device);
    // The last presented frame, back-buffer size, red, green, blue, alpha bytes, top row first.
    bool (*readFront)(PD3DDevice *device, uint8_t *rgba);
    // Sends a texture level's CPU copy to where the device samples it.
    void (*upload)(PD3DDevice *device, PD3DTexture *texture, uint32_t level);
    // Reads the pixels of the back buffer or a render target into its CPU copy.
    void (*readBack)(PD3DDevice *device, PD3DSurface *surface);
    // Lets go of what the device keeps for a resource that goes.
    void (*forget)(PD3DDevice *device, PD3DResource *resource);
    // Frees the back end's part and the record, once the shared part is released.
    void (*destroy)(PD3DDevice *device);
    // Called by LockRect of a surface or a texture level once its checks pass: 0 to go on, or
    // the code the lock fails with. A lock is no device call: nothing logs it. May be null.
    int32_t (*lock)(PD3DDevice *device);
    // Called by GetLevelDesc of a texture once its checks pass: 0 to go on, or the code the
    // description fails with. Not logged, as a lock is not. May be null.
    int32_t (*describe)(PD3DDevice *device);
};

// The device record: its back end's part follows it.
struct PD3DDevice
{
    const void *methods;
    uint32_t refs;
    PD3DResource *live; // the device's resources
    const PD3DBackEnd *backEnd;
    uint32_t deviceType;
    D3DPRESENT_PARAMETERS params;
    D3DCAPS8 caps;
    PD3DSurface *backBuffer;
    PD3DSurface *depth;
    PD3DSurface *target;
    PD3DSurface *targetDepth;
    uint32_t renderStates[D3D_RENDER_STATE_COUNT];
    uint32_t stageStates[D3D_STAGE_COUNT][D3D_STAGE_STATE_COUNT];
    PD3DTexture *textures[D3D_STAGE_COUNT];
    PD3DBuffer *stream;
    uint32_t stride;
    PD3DBuffer *indices;
    uint32_t baseVertex;
    uint32_t fvf;
    D3DVIEWPORT8 viewport;
    int32_t inScene;
    float constants[96][4];
    uint64_t constantsSerial; // counts the changes of the constants
    PALETTEENTRY palette[256];
    D3DMATRIX projection;
    uint8_t *scratch; // conversions of the back end (grows, never shrinks)
    uint64_t scratchSize;
    PD3DVertexShader **shaders; // by handle; null entries are free
    uint32_t shaderCapacity;
    uint8_t *shaded; // the vertices of the last draw through a shader (grows, never shrinks)
    uint64_t shadedSize;
    // Made with D3DCREATE_MULTITHREADED: every call of the device and of its resources holds
    // lock (recursive: calls call each other, a release inside a call releases resources).
    bool multithreaded;
    std::recursive_mutex lock;
    // A reset the device began failed: it is not reset, presents nothing and says so, until a
    // reset succeeds.
    bool awaitingReset = false;
};

// Holds a call of a device or of one of its resources for its length (one on the stack of each
// entry, nothing from the heap). It takes the device's lock when the device was made
// multithreaded (device null: a resource whose device went, nothing to take). And when the call
// made the device's OpenGL context current (PD3DActivate), the outermost call of the thread
// gives back, before it lets go of the lock, the context and window current when it began: the
// program's own context stays current, and a thread that had none does not keep the device's,
// which another thread could then not make current (a device made without the multithreaded
// flag keeps its context current over none: see ThreadCalls in D3d8Core.cpp).
class PD3DCallGuard
{
public:
    explicit PD3DCallGuard(PD3DDevice *device);
    ~PD3DCallGuard();
    PD3DCallGuard(const PD3DCallGuard &) = delete;
    PD3DCallGuard &operator=(const PD3DCallGuard &) = delete;

private:
    std::recursive_mutex *lock_;
};

// Notes the OpenGL context current on the thread for the outermost call to give back, when none
// is noted yet; called before anything of the layer makes another current. device: the call's
// (null: a device being made, which gives back whatever was current).
void PD3DKeepCallersContext(const PD3DDevice *device);

// The device a call belongs to: its object is the device, or a resource of it (null once the
// device went).
inline PD3DDevice *PD3DDeviceOfDevice(const void *self)
{
    return static_cast<PD3DDevice *>(const_cast<void *>(self));
}
PD3DDevice *PD3DDeviceOfResource(const void *self);

// A method wrapped in a PD3DCallGuard of the device its object belongs to: the methods tables
// hold these, so that no method takes the lock itself.
template <auto DeviceOf, auto Method> struct PD3DGuardedCall;
template <auto DeviceOf, typename Result, typename Self, typename... Args,
          Result (*Method)(Self *, Args...)>
struct PD3DGuardedCall<DeviceOf, Method>
{
    static Result Call(Self *self, Args... args)
    {
        const PD3DCallGuard guard(DeviceOf(self));
        return Method(self, args...);
    }
};
template <auto Method>
constexpr auto PD3DDeviceEntry = &PD3DGuardedCall<PD3DDeviceOfDevice, Method>::Call;
template <auto Method>
constexpr auto PD3DResourceEntry = &PD3DGuardedCall<PD3DDeviceOfResource, Method>::Call;

// Vertex shaders of the device. A handle has bit 0 set (a vertex-format code never has).
constexpr bool PD3DIsShaderHandle(uint32_t handle)
{
    return (handle & 1) != 0;
}
// D3D_OK with *handle set, INVALIDCALL for what the device cannot run, OUTOFVIDEOMEMORY.
int32_t PD3DCreateVertexShader(PD3DDevice *device, const uint32_t *declaration,
                               const uint32_t *function, uint32_t *handle);
// False for a handle that names no shader.
bool PD3DDeleteVertexShader(PD3DDevice *device, uint32_t handle);
PD3DVertexShader *PD3DFindVertexShader(const PD3DDevice *device, uint32_t handle);
// The bytes of a vertex the shader reads.
uint32_t PD3DVertexShaderStride(const PD3DVertexShader *shader);
// Runs the shader over count vertices (stride apart) into the device's shaded vertices,
// transformed to the viewport; null when out of memory. layout describes them.
const uint8_t *PD3DShadeVertices(PD3DDevice *device, const PD3DVertexShader *shader,
                                 const uint8_t *vertices, uint32_t stride, uint32_t count,
                                 PD3DVertexLayout *layout);
// Frees the device's shaders and shaded vertices.
void PD3DFreeVertexShaders(PD3DDevice *device);

// A zero back buffer size takes the window's client size.
void PD3DFillWindowSize(D3DPRESENT_PARAMETERS *p);
bool PD3DParametersValid(const D3DPRESENT_PARAMETERS *p);
// Starts a device record the back end made (zeroed, its own part ready): methods, back buffer,
// depth, states, the lock when behaviour (of CreateDevice) asks for a multithreaded device.
// D3D_OK, or a code after which the record is destroyed.
int32_t PD3DStartDevice(PD3DDevice *device, const PD3DBackEnd *backEnd, uint32_t deviceType,
                        uint32_t behaviour, const D3DPRESENT_PARAMETERS &parameters,
                        const D3DCAPS8 &caps);
// Makes a buffer of the device at least bytes long (its contents are not kept); false when out
// of memory.
bool PD3DGrowBuffer(uint8_t **buffer, uint64_t *size, uint64_t bytes);
// Makes the scratch buffer at least bytes long; false when out of memory.
bool PD3DEnsureScratch(PD3DDevice *device, uint64_t bytes);

enum : uint32_t
{
    PD3D_KIND_VERTEX_BUFFER = 1,
    PD3D_KIND_INDEX_BUFFER,
    PD3D_KIND_TEXTURE,
    PD3D_KIND_SURFACE,
};

// Where a surface's pixels live.
enum : uint32_t
{
    PD3D_SURFACE_IMAGE,       // a CPU image surface
    PD3D_SURFACE_LEVEL,       // a level of a texture
    PD3D_SURFACE_BACK_BUFFER, // the device's back buffer (its pixels are the back end's)
    PD3D_SURFACE_DEPTH,       // the device's depth-stencil buffer (never locked)
};

// The head of every resource. Resources hold no reference to their device: a device that goes
// while resources live leaves them orphaned (device null), refusing every call but Release.
struct PD3DResource
{
    const void *methods;
    uint32_t refs;
    uint32_t kind;
    PD3DDevice *device;
    PD3DResource *prev;
    PD3DResource *next;
    uint32_t usage;
    uint32_t pool;
    uint32_t format;
};

struct PD3DSurface
{
    PD3DResource base; // a level's reference count is its texture's
    uint32_t role;
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint64_t bytes;
    uint8_t *bits; // the CPU copy (null for the depth buffer)
    PD3DTexture *container;
    uint32_t level;
    int32_t locked;
    uint32_t lockFlags;
    uint32_t glTexture; // back buffer and depth: their own; levels: the texture's
};

struct PD3DTexture
{
    PD3DResource base;
    uint32_t width;
    uint32_t height;
    uint32_t levels;
    PD3DSurface *surfaces;
    uint32_t glTexture;
};

struct PD3DBuffer
{
    PD3DResource base;
    uint32_t length;
    uint32_t fvf;
    uint8_t *bits;
    int32_t locked;
};

extern const IDirect3DVertexBuffer8Methods kPD3DVertexBufferMethods;
extern const IDirect3DIndexBuffer8Methods kPD3DIndexBufferMethods;
extern const IDirect3DTexture8Methods kPD3DTextureMethods;
extern const IDirect3DSurface8Methods kPD3DSurfaceMethods;

// A Direct3D object: its answers are its methods', and what they read hangs on extra.
struct PD3DObject
{
    const IDirect3D8Methods *methods;
    uint32_t refs;
    void *extra;
    void (*freeExtra)(void *extra);
};
// A new object with one reference (extra is freed with it), or null.
IDirect3D8 *PD3DNewObject(const IDirect3D8Methods *methods, void *extra,
                          void (*freeExtra)(void *extra));
// The reference pair of every Direct3D object.
uint32_t PD3DObjectAddRef(PDComObject *object);
uint32_t PD3DObjectRelease(PDComObject *object);

// Counts of live objects.
void PD3DCountObject(int32_t delta);

// Resources: creation (not yet linked to a device), linking, destruction.
PD3DBuffer *PD3DNewBuffer(uint32_t kind, uint32_t length, uint32_t usage, uint32_t format,
                          uint32_t fvf, uint32_t pool);
PD3DTexture *PD3DNewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                            uint32_t format, uint32_t pool);
PD3DSurface *PD3DNewSurface(uint32_t role, uint32_t width, uint32_t height, uint32_t format,
                            uint32_t usage, uint32_t pool);
// Sets a surface's size again (the back buffer after a reset); false when out of memory.
bool PD3DResizeSurface(PD3DSurface *surface, uint32_t width, uint32_t height);
void PD3DLink(PD3DDevice *device, PD3DResource *resource);
// Adds a reference (a texture level: to its texture); resource may be null.
void PD3DAddRef(PD3DResource *resource);
void PD3DRelease(PD3DResource *resource);
// The number of levels of a full chain down to 1 x 1.
uint32_t PD3DFullChain(uint32_t width, uint32_t height);

// Orphans the device's remaining resources (the device goes first): each is told to the back
// end's forget and refuses every call but Release from now on.
void PD3DOrphanResources(PD3DDevice *device);
// True while a default-pool resource other than the given ones lives (a reset is refused).
bool PD3DHasDefaultPoolResources(PD3DDevice *device, const PD3DResource *keep1,
                                 const PD3DResource *keep2);

// The pixels of a surface as red, green, blue, alpha bytes, or null when they cannot be read;
// the buffer is the caller's (delete[]).
uint8_t *PD3DSurfaceColours(PD3DSurface *surface, const PALETTEENTRY *palette);
// Marks a surface's CPU copy changed (a texture level is uploaded).
void PD3DSurfaceChanged(PD3DSurface *surface);
// Makes the device's drawing context the current one (see PD3DBackEnd::activate), noting the
// caller's for the outermost call to give back (PD3DCallGuard).
void PD3DActivate(PD3DDevice *device);
// The device's back end with the device's context made current: the way to each of its calls
// that reach OpenGL.
inline const PD3DBackEnd *PD3DActiveBackEnd(PD3DDevice *device)
{
    PD3DActivate(device);
    return device->backEnd;
}
