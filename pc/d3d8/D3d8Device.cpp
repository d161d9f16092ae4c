// The device: its states, bindings, scenes, clears and draws through one OpenGL program that
// runs the texture stages, on an off-screen back buffer whose row 0 is the top row, copied
// upside down to the window at each present.
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Pixels.h"

#include "pc/PcGL.h"
#include "pc/PcScreen.h"
#include "pc/PcWindow.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <new>

namespace
{
struct PD3DGLDevice
{
    PD3DDevice base;
    void *context;
    uint32_t deviceType;
    D3DPRESENT_PARAMETERS params;
    GLuint fbo;      // drawing: the current target and depth
    GLuint backFbo;  // the back buffer alone, read by present
    GLuint frontFbo; // the last presented frame
    GLuint frontTexture;
    GLuint program;
    GLuint samplers[D3D_STAGE_COUNT];
    GLint uView, uBound, uColourOp, uAlphaOp, uColourArg, uAlphaArg, uResult, uFactor, uSpecular,
        uAlphaFunc, uAlphaRef;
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
    PALETTEENTRY palette[256];
    D3DMATRIX projection;
    uint8_t *scratch;
    uint64_t scratchSize;
};

PD3DGLDevice *AsDevice(IDirect3DDevice8 *self)
{
    return reinterpret_cast<PD3DGLDevice *>(self);
}

// Render states the device knows, with their values at creation and reset.
struct StateDefault
{
    uint32_t state;
    uint32_t value;
};
constexpr uint32_t kOneBits = 0x3F800000; // 1.0f
const StateDefault kRenderStates[] = {
    {D3DRS_ZENABLE, 1},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0},
    {D3DRS_FOGEND, kOneBits},
    {D3DRS_FOGDENSITY, kOneBits},
    {D3DRS_ZBIAS, 0},
    {D3DRS_STENCILENABLE, 0},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_CLIPPING, 1},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_POINTSPRITEENABLE, 0},
    {D3DRS_POINTSCALEENABLE, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
};
constexpr uint32_t kUnknownState = 0xFFFFFFFF;
// The render states' index in kRenderStates, built once.
struct StateIndex
{
    uint8_t known[D3D_RENDER_STATE_COUNT];
    StateIndex()
    {
        std::memset(known, 0, sizeof known);
        for (const StateDefault &d : kRenderStates)
            known[d.state] = 1;
    }
};
const StateIndex kStateIndex;

const uint32_t kStageStates[] = {
    D3DTSS_COLOROP,     D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,   D3DTSS_ALPHAARG2, D3DTSS_ADDRESSU,  D3DTSS_ADDRESSV,
    D3DTSS_MAGFILTER,   D3DTSS_MINFILTER, D3DTSS_MIPFILTER, D3DTSS_MIPMAPLODBIAS,
    D3DTSS_MAXMIPLEVEL, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0, D3DTSS_RESULTARG,
};

bool KnownStageState(uint32_t state)
{
    for (uint32_t s : kStageStates)
        if (s == state)
            return true;
    return false;
}

bool KnownOperation(uint32_t op)
{
    switch (op)
    {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_ADD:
    case D3DTOP_SUBTRACT:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MULTIPLYADD: return true;
    default: return false;
    }
}

bool StageValueValid(uint32_t state, uint32_t value)
{
    switch (state)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return KnownOperation(value);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
        return (value & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
               (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
    case D3DTSS_RESULTARG: return value == D3DTA_CURRENT || value == D3DTA_TEMP;
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV: return value >= D3DTADDRESS_WRAP && value <= D3DTADDRESS_BORDER;
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER: return value == D3DTEXF_POINT || value == D3DTEXF_LINEAR;
    case D3DTSS_MIPFILTER: return value <= D3DTEXF_LINEAR;
    default: return true;
    }
}

bool Compare(uint32_t v)
{
    return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS;
}
bool StencilOp(uint32_t v)
{
    return v == D3DSTENCILOP_KEEP || v == D3DSTENCILOP_ZERO || v == D3DSTENCILOP_REPLACE ||
           v == D3DSTENCILOP_INCR || v == D3DSTENCILOP_DECR;
}

bool RenderValueValid(uint32_t state, uint32_t value)
{
    switch (state)
    {
    case D3DRS_FILLMODE: return value == D3DFILL_SOLID || value == D3DFILL_WIREFRAME;
    case D3DRS_SHADEMODE: return value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND: return value >= D3DBLEND_ZERO && value <= D3DBLEND_INVDESTCOLOR;
    case D3DRS_CULLMODE: return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC: return Compare(value);
    case D3DRS_ALPHAREF: return value <= 255;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: return StencilOp(value);
    case D3DRS_BLENDOP: return value >= D3DBLENDOP_ADD && value <= D3DBLENDOP_REVSUBTRACT;
    case D3DRS_COLORWRITEENABLE: return value <= 0xF;
    default: return true;
    }
}

GLenum GlCompare(uint32_t v)
{
    static const GLenum map[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                 GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return v <= D3DCMP_ALWAYS ? map[v] : GL_ALWAYS;
}

GLenum GlBlend(uint32_t v)
{
    static const GLenum map[] = {GL_ONE,
                                 GL_ZERO,
                                 GL_ONE,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR};
    return v <= D3DBLEND_INVDESTCOLOR ? map[v] : GL_ONE;
}

GLenum GlStencilOp(uint32_t v)
{
    switch (v)
    {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLint GlAddress(uint32_t v)
{
    switch (v)
    {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

const char *const kVertexShader = R"(#version 130
in vec4 aPosition;
in vec4 aDiffuse;
in vec4 aSpecular;
in vec2 aT0;
in vec2 aT1;
in vec2 aT2;
in vec2 aT3;
uniform vec4 uView;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vT0;
out vec2 vT1;
out vec2 vT2;
out vec2 vT3;
void main()
{
    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    vec2 ndc = (aPosition.xy + 0.5 - uView.xy) / uView.zw * 2.0 - 1.0;
    gl_Position = vec4(ndc, aPosition.z * 2.0 - 1.0, 1.0) * w;
    vDiffuse = aDiffuse;
    vSpecular = aSpecular;
    vT0 = aT0;
    vT1 = aT1;
    vT2 = aT2;
    vT3 = aT3;
}
)";

const char *const kFragmentShader = R"(#version 130
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform int uBound[4];
uniform int uColourOp[4];
uniform int uAlphaOp[4];
uniform int uColourArg[12];
uniform int uAlphaArg[12];
uniform int uResult[4];
uniform vec4 uFactor;
uniform int uSpecular;
uniform int uAlphaFunc;
uniform int uAlphaRef;
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vT0;
in vec2 vT1;
in vec2 vT2;
in vec2 vT3;

vec4 Arg(int a, vec4 cur, vec4 tex, vec4 temp)
{
    int s = a & 15;
    vec4 v = s == 0 ? vDiffuse : s == 1 ? cur : s == 2 ? tex : s == 3 ? uFactor
           : s == 4 ? vSpecular : temp;
    if ((a & 16) != 0)
        v = vec4(1.0) - v;
    if ((a & 32) != 0)
        v = vec4(v.a);
    return v;
}

vec4 Op(int op, vec4 a0, vec4 a1, vec4 a2, vec4 cur, vec4 tex)
{
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    if (op == 5) return 2.0 * a1 * a2;
    if (op == 7) return a1 + a2;
    if (op == 10) return a1 - a2;
    if (op == 13) return mix(a2, a1, tex.a);
    if (op == 14) return mix(a2, a1, uFactor.a);
    if (op == 18) return vec4(a1.rgb + a1.a * a2.rgb, a1.a);
    if (op == 25) return a0 + a1 * a2;
    return cur;
}

bool Passes(int f, int a, int r)
{
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}

void main()
{
    vec4 t[4];
    t[0] = texture(uTex0, vT0);
    t[1] = texture(uTex1, vT1);
    t[2] = texture(uTex2, vT2);
    t[3] = texture(uTex3, vT3);
    vec4 cur = vDiffuse;
    vec4 temp = vec4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        if (uColourOp[i] == 1)
            break;
        vec4 tex = uBound[i] != 0 ? t[i] : vec4(0.0, 0.0, 0.0, 1.0);
        vec4 c = Op(uColourOp[i], Arg(uColourArg[3 * i], cur, tex, temp),
                    Arg(uColourArg[3 * i + 1], cur, tex, temp),
                    Arg(uColourArg[3 * i + 2], cur, tex, temp), cur, tex);
        float a = cur.a;
        if (uAlphaOp[i] != 1)
            a = Op(uAlphaOp[i], Arg(uAlphaArg[3 * i], cur, tex, temp),
                   Arg(uAlphaArg[3 * i + 1], cur, tex, temp),
                   Arg(uAlphaArg[3 * i + 2], cur, tex, temp), cur, tex).a;
        vec4 r = clamp(vec4(c.rgb, a), 0.0, 1.0);
        if (uResult[i] == 5)
            temp = r;
        else
            cur = r;
    }
    if (uSpecular != 0)
        cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);
    if (!Passes(uAlphaFunc, int(floor(cur.a * 255.0 + 0.5)), uAlphaRef))
        discard;
    gl_FragColor = cur;
}
)";

enum : GLuint
{
    kAttrPosition,
    kAttrDiffuse,
    kAttrSpecular,
    kAttrTex0,
};

GLuint Compile(GLenum kind, const char *source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

GLuint BuildProgram()
{
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs)
    {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glBindAttribLocation(program, kAttrPosition, "aPosition");
    glBindAttribLocation(program, kAttrDiffuse, "aDiffuse");
    glBindAttribLocation(program, kAttrSpecular, "aSpecular");
    glBindAttribLocation(program, kAttrTex0 + 0, "aT0");
    glBindAttribLocation(program, kAttrTex0 + 1, "aT1");
    glBindAttribLocation(program, kAttrTex0 + 2, "aT2");
    glBindAttribLocation(program, kAttrTex0 + 3, "aT3");
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

bool EnsureScratch(PD3DGLDevice *d, uint64_t bytes)
{
    if (bytes <= d->scratchSize)
        return true;
    uint8_t *scratch = new (std::nothrow) uint8_t[bytes];
    if (!scratch)
        return false;
    delete[] d->scratch;
    d->scratch = scratch;
    d->scratchSize = bytes;
    return true;
}

PD3DGLDevice *AsGL(PD3DDevice *device)
{
    return reinterpret_cast<PD3DGLDevice *>(device);
}

void UploadLevel(PD3DDevice *device, PD3DTexture *t, uint32_t level)
{
    PD3DGLDevice *d = AsGL(device);
    const PD3DSurface &s = t->surfaces[level];
    if (t->base.usage & D3DUSAGE_RENDERTARGET)
        return;
    if (!EnsureScratch(d, uint64_t(s.width) * s.height * 4) ||
        !PD3DDecodeRect(s.base.format, s.bits, int32_t(s.pitch), s.width, s.height, nullptr,
                        d->scratch))
        return;
    glBindTexture(GL_TEXTURE_2D, t->glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(s.width), GLsizei(s.height), GL_RGBA,
                    GL_UNSIGNED_BYTE, d->scratch);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void ReadBack(PD3DDevice *device, PD3DSurface *s)
{
    PD3DGLDevice *d = AsGL(device);
    if (!EnsureScratch(d, uint64_t(s->width) * s->height * 4))
        return;
    glBindTexture(GL_TEXTURE_2D, s->glTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, GLint(s->level), GL_RGBA, GL_UNSIGNED_BYTE, d->scratch);
    glBindTexture(GL_TEXTURE_2D, 0);
    PD3DEncodeRect(s->base.format, d->scratch, s->width, s->height, s->bits, int32_t(s->pitch));
}

void Forget(PD3DDevice *, PD3DResource *r)
{
    if (r->kind == PD3D_KIND_TEXTURE)
    {
        PD3DTexture *t = reinterpret_cast<PD3DTexture *>(r);
        glDeleteTextures(1, &t->glTexture);
        t->glTexture = 0;
    }
    else if (r->kind == PD3D_KIND_SURFACE)
    {
        PD3DSurface *s = reinterpret_cast<PD3DSurface *>(r);
        if (s->role == PD3D_SURFACE_BACK_BUFFER || s->role == PD3D_SURFACE_DEPTH)
        {
            glDeleteTextures(1, &s->glTexture);
            s->glTexture = 0;
        }
    }
}

const PD3DBackEnd kGLBackEnd = {UploadLevel, ReadBack, Forget};

void BindTarget(PD3DGLDevice *d)
{
    glBindFramebuffer(GL_FRAMEBUFFER, d->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           d->target->glTexture, static_cast<GLint>(d->target->level));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                           d->targetDepth ? d->targetDepth->glTexture : 0, 0);
}

void FullViewport(PD3DGLDevice *d)
{
    d->viewport = {0, 0, d->target->width, d->target->height, 0.0f, 1.0f};
}

void DefaultStates(PD3DGLDevice *d)
{
    for (uint32_t &v : d->renderStates)
        v = kUnknownState;
    for (const StateDefault &s : kRenderStates)
        d->renderStates[s.state] = s.value;
    d->renderStates[D3DRS_ZENABLE] = d->params.EnableAutoDepthStencil ? 1 : 0;
    for (uint32_t stage = 0; stage < D3D_STAGE_COUNT; ++stage)
    {
        uint32_t *s = d->stageStates[stage];
        for (uint32_t i = 0; i < D3D_STAGE_STATE_COUNT; ++i)
            s[i] = kUnknownState;
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MIPMAPLODBIAS] = 0;
        s[D3DTSS_MAXMIPLEVEL] = 0;
    }
}

void ReleaseBindings(PD3DGLDevice *d)
{
    for (PD3DTexture *&t : d->textures)
    {
        PD3DRelease(t ? &t->base : nullptr);
        t = nullptr;
    }
    PD3DRelease(d->stream ? &d->stream->base : nullptr);
    d->stream = nullptr;
    PD3DRelease(d->indices ? &d->indices->base : nullptr);
    d->indices = nullptr;
}

bool ValidParameters(const D3DPRESENT_PARAMETERS *p)
{
    return p->BackBufferWidth > 0 && p->BackBufferHeight > 0 && p->BackBufferWidth <= 8192 &&
           p->BackBufferHeight <= 8192 &&
           (p->BackBufferFormat == D3DFMT_X8R8G8B8 || p->BackBufferFormat == D3DFMT_R5G6B5 ||
            p->BackBufferFormat == D3DFMT_A8R8G8B8) &&
           p->BackBufferCount <= 2 && p->MultiSampleType == D3DMULTISAMPLE_NONE &&
           (!p->EnableAutoDepthStencil || PD3DDepthFormatSupported(p->AutoDepthStencilFormat));
}

// The back buffer and depth at the size of the parameters (their OpenGL storage too).
bool SizeBuffers(PD3DGLDevice *d)
{
    const uint32_t w = d->params.BackBufferWidth, h = d->params.BackBufferHeight;
    if (!PD3DResizeSurface(d->backBuffer, w, h) || !PD3DResizeSurface(d->depth, w, h))
        return false;
    d->backBuffer->base.format = d->params.BackBufferFormat;
    glBindTexture(GL_TEXTURE_2D, d->backBuffer->glTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, d->depth->glTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h), 0, GL_DEPTH_STENCIL,
                 GL_UNSIGNED_INT_24_8, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, d->frontTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, d->backFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           d->backBuffer->glTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, d->frontFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, d->frontTexture, 0);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    PD3DRelease(&d->target->base);
    d->target = d->backBuffer;
    PD3DAddRef(&d->target->base);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    d->targetDepth = d->params.EnableAutoDepthStencil ? d->depth : nullptr;
    PD3DAddRef(d->targetDepth ? &d->targetDepth->base : nullptr);
    BindTarget(d);
    FullViewport(d);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void DestroyDevice(PD3DGLDevice *d)
{
    PDGLMakeCurrent(d->context);
    ReleaseBindings(d);
    PD3DRelease(d->target ? &d->target->base : nullptr);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    PD3DRelease(d->backBuffer ? &d->backBuffer->base : nullptr);
    PD3DRelease(d->depth ? &d->depth->base : nullptr);
    // What the program still holds outlives the device, refusing every call but Release.
    PD3DOrphanResources(&d->base);
    if (d->context)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &d->fbo);
        glDeleteFramebuffers(1, &d->backFbo);
        glDeleteFramebuffers(1, &d->frontFbo);
        glDeleteTextures(1, &d->frontTexture);
        glDeleteSamplers(D3D_STAGE_COUNT, d->samplers);
        glDeleteProgram(d->program);
        PDGLMakeCurrent(nullptr);
        PDGLDeleteContext(d->context);
    }
    delete[] d->scratch;
    delete d;
    PD3DCountObject(-1);
}

uint32_t DevAddRef(PDComObject *object)
{
    return ++reinterpret_cast<PD3DGLDevice *>(object)->base.refs;
}

uint32_t DevRelease(PDComObject *object)
{
    PD3DGLDevice *d = reinterpret_cast<PD3DGLDevice *>(object);
    if (d->base.refs == 0)
        return 0;
    if (--d->base.refs == 0)
    {
        DestroyDevice(d);
        return 0;
    }
    return d->base.refs;
}

int32_t TestCooperativeLevel(IDirect3DDevice8 *self)
{
    return self ? D3D_OK : D3DERR_INVALIDCALL;
}

int32_t ResourceManagerDiscardBytes(IDirect3DDevice8 *self, uint32_t)
{
    return self ? D3D_OK : D3DERR_INVALIDCALL;
}

int32_t DevGetDeviceCaps(IDirect3DDevice8 *self, D3DCAPS8 *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    PD3DFillCaps(AsDevice(self)->deviceType, out);
    return D3D_OK;
}

int32_t DevGetDisplayMode(IDirect3DDevice8 *self, D3DDISPLAYMODE *out)
{
    PDDisplayMode mode;
    if (!self || !out || PDGetDesktopMode(&mode) != 0)
        return D3DERR_INVALIDCALL;
    *out = {static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height),
            static_cast<uint32_t>(mode.refreshRate), AsDevice(self)->params.BackBufferFormat};
    return D3D_OK;
}

void FillWindowSize(D3DPRESENT_PARAMETERS *p)
{
    PDScreenRect client;
    if ((p->BackBufferWidth == 0 || p->BackBufferHeight == 0) && PDGetClientRect(&client) == 0)
    {
        p->BackBufferWidth = p->BackBufferWidth ? p->BackBufferWidth : uint32_t(client.right);
        p->BackBufferHeight = p->BackBufferHeight ? p->BackBufferHeight : uint32_t(client.bottom);
    }
}

int32_t Reset(IDirect3DDevice8 *self, D3DPRESENT_PARAMETERS *parameters)
{
    if (!self || !parameters)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    D3DPRESENT_PARAMETERS p = *parameters;
    FillWindowSize(&p);
    if (!ValidParameters(&p) || d->inScene)
        return D3DERR_INVALIDCALL;
    // Default-pool resources do not survive a reset: the program must release them first.
    if (PD3DHasDefaultPoolResources(&d->base, &d->backBuffer->base, &d->depth->base))
        return D3DERR_INVALIDCALL;
    PDGLMakeCurrent(d->context);
    ReleaseBindings(d);
    d->params = p;
    if (!SizeBuffers(d))
        return D3DERR_OUTOFVIDEOMEMORY;
    DefaultStates(d);
    PDGLSetSwapInterval(p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return D3D_OK;
}

int32_t Present(IDirect3DDevice8 *self, const D3DRECT *, const D3DRECT *, void *, const void *)
{
    if (!self || AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    const GLint w = GLint(d->backBuffer->width), h = GLint(d->backBuffer->height);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d->backFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->frontFbo);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The window's row 0 is at the bottom: the one flip of the frame.
    PDScreenRect client = {0, 0, w, h};
    PDGetClientRect(&client);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, client.bottom, w, client.bottom - h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    PDGLSwapBuffers();
    BindTarget(d);
    return D3D_OK;
}

int32_t GetBackBuffer(IDirect3DDevice8 *self, uint32_t index, uint32_t type,
                      IDirect3DSurface8 **out)
{
    if (!self || !out || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(&AsDevice(self)->backBuffer->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(AsDevice(self)->backBuffer);
    return D3D_OK;
}

int32_t GetFrontBuffer(IDirect3DDevice8 *self, IDirect3DSurface8 *dest)
{
    if (!self || !dest)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DSurface *s = reinterpret_cast<PD3DSurface *>(dest);
    if (s->base.device != &d->base || s->role != PD3D_SURFACE_IMAGE ||
        s->base.format != D3DFMT_A8R8G8B8 || s->locked)
        return D3DERR_INVALIDCALL;
    const uint32_t w = d->backBuffer->width, h = d->backBuffer->height;
    if (!EnsureScratch(d, uint64_t(w) * h * 4))
        return D3DERR_OUTOFVIDEOMEMORY;
    glBindTexture(GL_TEXTURE_2D, d->frontTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, d->scratch);
    glBindTexture(GL_TEXTURE_2D, 0);
    int32_t left = 0, top = 0;
    PDClientToScreen(&left, &top);
    std::memset(s->bits, 0, s->bytes);
    for (uint32_t y = 0; y < h; ++y)
    {
        const int64_t sy = int64_t(top) + y;
        if (sy < 0 || sy >= int64_t(s->height))
            continue;
        for (uint32_t x = 0; x < w; ++x)
        {
            const int64_t sx = int64_t(left) + x;
            if (sx < 0 || sx >= int64_t(s->width))
                continue;
            const uint8_t *from = d->scratch + (uint64_t(y) * w + x) * 4;
            uint8_t *to = s->bits + uint64_t(sy) * s->pitch + uint64_t(sx) * 4;
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = 255;
        }
    }
    return D3D_OK;
}

int32_t CreateTexture(IDirect3DDevice8 *self, uint32_t width, uint32_t height, uint32_t levels,
                      uint32_t usage, uint32_t format, uint32_t pool, IDirect3DTexture8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || width == 0 || height == 0 || width > 4096 || height > 4096 ||
        (usage & ~D3DUSAGE_RENDERTARGET) != 0 || !PD3DTextureFormatSupported(format, usage) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) ||
        ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    const uint32_t full = PD3DFullChain(width, height);
    if (levels == 0 || levels > full)
        levels = full;
    if ((usage & D3DUSAGE_RENDERTARGET) && levels != 1)
        levels = 1;
    PD3DGLDevice *d = AsDevice(self);
    PD3DTexture *t = PD3DNewTexture(width, height, levels, usage, format, pool);
    if (!t)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(&d->base, &t->base);
    glGenTextures(1, &t->glTexture);
    glBindTexture(GL_TEXTURE_2D, t->glTexture);
    for (uint32_t i = 0; i < levels; ++i)
    {
        t->surfaces[i].glTexture = t->glTexture;
        glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(t->surfaces[i].width),
                     GLsizei(t->surfaces[i].height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    glBindTexture(GL_TEXTURE_2D, 0);
    for (uint32_t i = 0; i < levels; ++i)
        UploadLevel(&d->base, t, i);
    *out = reinterpret_cast<IDirect3DTexture8 *>(t);
    return D3D_OK;
}

bool BufferArgsValid(uint32_t length, uint32_t usage, uint32_t pool)
{
    const uint32_t known = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING;
    return length > 0 && length <= 0x7FFFFFFF && (usage & ~known) == 0 &&
           (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM) &&
           !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
}

int32_t CreateVertexBuffer(IDirect3DDevice8 *self, uint32_t length, uint32_t usage, uint32_t fvf,
                           uint32_t pool, IDirect3DVertexBuffer8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || !BufferArgsValid(length, usage, pool))
        return D3DERR_INVALIDCALL;
    PD3DBuffer *b =
        PD3DNewBuffer(PD3D_KIND_VERTEX_BUFFER, length, usage, D3DFMT_UNKNOWN, fvf, pool);
    if (!b)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(&AsDevice(self)->base, &b->base);
    *out = reinterpret_cast<IDirect3DVertexBuffer8 *>(b);
    return D3D_OK;
}

int32_t CreateIndexBuffer(IDirect3DDevice8 *self, uint32_t length, uint32_t usage, uint32_t format,
                          uint32_t pool, IDirect3DIndexBuffer8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || !BufferArgsValid(length, usage, pool) || format != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    PD3DBuffer *b = PD3DNewBuffer(PD3D_KIND_INDEX_BUFFER, length, usage, format, 0, pool);
    if (!b)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(&AsDevice(self)->base, &b->base);
    *out = reinterpret_cast<IDirect3DIndexBuffer8 *>(b);
    return D3D_OK;
}

bool ImageFormat(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

int32_t CreateImageSurface(IDirect3DDevice8 *self, uint32_t width, uint32_t height, uint32_t format,
                           IDirect3DSurface8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        !ImageFormat(format))
        return D3DERR_INVALIDCALL;
    PD3DSurface *s =
        PD3DNewSurface(PD3D_SURFACE_IMAGE, width, height, format, 0, D3DPOOL_SYSTEMMEM);
    if (!s)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(&AsDevice(self)->base, &s->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(s);
    return D3D_OK;
}

int32_t CopyRects(IDirect3DDevice8 *self, IDirect3DSurface8 *source, const D3DRECT *rects,
                  uint32_t count, IDirect3DSurface8 *dest, const D3DPOINT *points)
{
    if (!self || !source || !dest || source == dest || (count > 0 && !rects))
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DSurface *from = reinterpret_cast<PD3DSurface *>(source);
    PD3DSurface *to = reinterpret_cast<PD3DSurface *>(dest);
    if (from->base.device != &d->base || to->base.device != &d->base ||
        from->base.format != to->base.format || from->role == PD3D_SURFACE_DEPTH ||
        to->role == PD3D_SURFACE_DEPTH || to->role == PD3D_SURFACE_BACK_BUFFER ||
        (to->base.usage & D3DUSAGE_RENDERTARGET) || from->locked || to->locked)
        return D3DERR_INVALIDCALL;
    const D3DRECT whole = {0, 0, int32_t(from->width), int32_t(from->height)};
    const uint32_t n = count ? count : 1;
    const bool blocks = PD3DIsBlockFormat(from->base.format);
    const uint32_t unit = blocks ? 4 : 1;
    const uint32_t unitBytes =
        blocks ? (from->base.format == D3DFMT_DXT1 ? 8 : 16) : PD3DPixelBytes(from->base.format);
    // Check every rectangle before copying any.
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DRECT &r = count ? rects[i] : whole;
        const int64_t x = points ? points[i].x : r.left, y = points ? points[i].y : r.top;
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
            uint32_t(r.right) > from->width || uint32_t(r.bottom) > from->height || x < 0 ||
            y < 0 || x + (r.right - r.left) > to->width || y + (r.bottom - r.top) > to->height)
            return D3DERR_INVALIDCALL;
        if (blocks && (r.left % 4 || r.top % 4 || x % 4 || y % 4))
            return D3DERR_INVALIDCALL;
    }
    if (from->role == PD3D_SURFACE_BACK_BUFFER || (from->base.usage & D3DUSAGE_RENDERTARGET))
        ReadBack(&d->base, from);
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DRECT &r = count ? rects[i] : whole;
        const uint32_t x = uint32_t(points ? points[i].x : r.left);
        const uint32_t y = uint32_t(points ? points[i].y : r.top);
        const uint32_t cols = (uint32_t(r.right - r.left) + unit - 1) / unit;
        const uint32_t rows = (uint32_t(r.bottom - r.top) + unit - 1) / unit;
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(to->bits + uint64_t(y / unit + row) * to->pitch +
                            uint64_t(x / unit) * unitBytes,
                        from->bits + uint64_t(r.top / unit + row) * from->pitch +
                            uint64_t(r.left / unit) * unitBytes,
                        uint64_t(cols) * unitBytes);
    }
    PD3DSurfaceChanged(to);
    return D3D_OK;
}

int32_t SetRenderTarget(IDirect3DDevice8 *self, IDirect3DSurface8 *target, IDirect3DSurface8 *depth)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DSurface *t = target ? reinterpret_cast<PD3DSurface *>(target) : d->target;
    PD3DSurface *z = reinterpret_cast<PD3DSurface *>(depth);
    if (t->base.device != &d->base ||
        !(t->role == PD3D_SURFACE_BACK_BUFFER || (t->base.usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    if (z && (z != d->depth || t->width > z->width || t->height > z->height))
        return D3DERR_INVALIDCALL;
    PD3DAddRef(&t->base);
    PD3DAddRef(z ? &z->base : nullptr);
    PD3DRelease(&d->target->base);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    d->target = t;
    d->targetDepth = z;
    BindTarget(d);
    FullViewport(d);
    return D3D_OK;
}

int32_t GetRenderTarget(IDirect3DDevice8 *self, IDirect3DSurface8 **out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(&AsDevice(self)->target->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(AsDevice(self)->target);
    return D3D_OK;
}

int32_t GetDepthStencilSurface(IDirect3DDevice8 *self, IDirect3DSurface8 **out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    PD3DSurface *z = AsDevice(self)->targetDepth;
    if (!z)
        return D3DERR_NOTAVAILABLE;
    PD3DAddRef(&z->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(z);
    return D3D_OK;
}

int32_t BeginScene(IDirect3DDevice8 *self)
{
    if (!self || AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    AsDevice(self)->inScene = 1;
    return D3D_OK;
}

int32_t EndScene(IDirect3DDevice8 *self)
{
    if (!self || !AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    AsDevice(self)->inScene = 0;
    glFlush();
    return D3D_OK;
}

void ViewportScissor(const PD3DGLDevice *d)
{
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(d->viewport.X), GLint(d->viewport.Y), GLsizei(d->viewport.Width),
              GLsizei(d->viewport.Height));
}

int32_t Clear(IDirect3DDevice8 *self, uint32_t count, const D3DRECT *rects, uint32_t flags,
              uint32_t colour, float z, uint32_t stencil)
{
    const uint32_t known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (!self || flags == 0 || (flags & ~known) || (count > 0 && !rects) || !(z >= 0.0f) ||
        z > 1.0f)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !d->targetDepth)
        return D3DERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(float((colour >> 16) & 255) / 255.0f, float((colour >> 8) & 255) / 255.0f,
                 float(colour & 255) / 255.0f, float(colour >> 24) / 255.0f);
    glClearDepth(z);
    glClearStencil(GLint(stencil & 255));
    const D3DVIEWPORT8 &v = d->viewport;
    for (uint32_t i = 0; i < (count ? count : 1); ++i)
    {
        int64_t left = v.X, top = v.Y, right = int64_t(v.X) + v.Width,
                bottom = int64_t(v.Y) + v.Height;
        if (count)
        {
            left = rects[i].left > left ? rects[i].left : left;
            top = rects[i].top > top ? rects[i].top : top;
            right = rects[i].right < right ? rects[i].right : right;
            bottom = rects[i].bottom < bottom ? rects[i].bottom : bottom;
        }
        if (right <= left || bottom <= top)
            continue;
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(left), GLint(top), GLsizei(right - left), GLsizei(bottom - top));
        glClear(mask);
    }
    return D3D_OK;
}

int32_t SetTransform(IDirect3DDevice8 *self, uint32_t type, const D3DMATRIX *matrix)
{
    if (!self || !matrix || (type != D3DTS_PROJECTION && type != D3DTS_VIEW && type != 256))
        return D3DERR_INVALIDCALL;
    // Positions reach the device transformed: the matrices are kept, not used.
    if (type == D3DTS_PROJECTION)
        AsDevice(self)->projection = *matrix;
    return D3D_OK;
}

int32_t SetViewport(IDirect3DDevice8 *self, const D3DVIEWPORT8 *viewport)
{
    if (!self || !viewport)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    const D3DVIEWPORT8 &v = *viewport;
    if (v.Width == 0 || v.Height == 0 || uint64_t(v.X) + v.Width > d->target->width ||
        uint64_t(v.Y) + v.Height > d->target->height || !(v.MinZ >= 0.0f) || !(v.MaxZ <= 1.0f) ||
        v.MinZ > v.MaxZ)
        return D3DERR_INVALIDCALL;
    d->viewport = v;
    return D3D_OK;
}

int32_t GetViewport(IDirect3DDevice8 *self, D3DVIEWPORT8 *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->viewport;
    return D3D_OK;
}

int32_t SetRenderState(IDirect3DDevice8 *self, uint32_t state, uint32_t value)
{
    if (!self || state >= D3D_RENDER_STATE_COUNT || !kStateIndex.known[state] ||
        !RenderValueValid(state, value))
        return D3DERR_INVALIDCALL;
    AsDevice(self)->renderStates[state] = value;
    return D3D_OK;
}

int32_t GetRenderState(IDirect3DDevice8 *self, uint32_t state, uint32_t *out)
{
    if (!self || !out || state >= D3D_RENDER_STATE_COUNT || !kStateIndex.known[state])
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->renderStates[state];
    return D3D_OK;
}

int32_t SetTexture(IDirect3DDevice8 *self, uint32_t stage, IDirect3DTexture8 *texture)
{
    if (!self || stage >= D3D_STAGE_COUNT)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DTexture *t = reinterpret_cast<PD3DTexture *>(texture);
    if (t && t->base.device != &d->base)
        return D3DERR_INVALIDCALL;
    // A bound texture is held by the device until it is unbound.
    PD3DAddRef(t ? &t->base : nullptr);
    PD3DRelease(d->textures[stage] ? &d->textures[stage]->base : nullptr);
    d->textures[stage] = t;
    return D3D_OK;
}

int32_t SetTextureStageState(IDirect3DDevice8 *self, uint32_t stage, uint32_t state, uint32_t value)
{
    if (!self || stage >= D3D_STAGE_COUNT || !KnownStageState(state) ||
        !StageValueValid(state, value))
        return D3DERR_INVALIDCALL;
    AsDevice(self)->stageStates[stage][state] = value;
    return D3D_OK;
}

int32_t GetTextureStageState(IDirect3DDevice8 *self, uint32_t stage, uint32_t state, uint32_t *out)
{
    if (!self || !out || stage >= D3D_STAGE_COUNT || !KnownStageState(state))
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->stageStates[stage][state];
    return D3D_OK;
}

// Every stage set the device takes it draws in one pass.
int32_t ValidateDevice(IDirect3DDevice8 *self, uint32_t *passes)
{
    if (!self || !passes)
        return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}

// Palettised textures are refused, so palettes are kept only.
int32_t SetPaletteEntries(IDirect3DDevice8 *self, uint32_t palette, const PALETTEENTRY *entries)
{
    if (!self || !entries || palette != 0)
        return D3DERR_INVALIDCALL;
    std::memcpy(AsDevice(self)->palette, entries, sizeof AsDevice(self)->palette);
    return D3D_OK;
}

int32_t SetCurrentTexturePalette(IDirect3DDevice8 *self, uint32_t palette)
{
    return self && palette == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

// The byte layout of a pre-transformed vertex.
struct VertexLayout
{
    uint32_t size;
    int32_t diffuse; // offsets, -1 when absent
    int32_t specular;
    uint32_t texSets;
    uint32_t tex;
};

bool Layout(uint32_t fvf, VertexLayout *out)
{
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & D3DFVF_NORMAL) ||
        (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK)))
        return false;
    uint32_t offset = 16;
    out->diffuse = out->specular = -1;
    if (fvf & D3DFVF_DIFFUSE)
        out->diffuse = int32_t(offset), offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        out->specular = int32_t(offset), offset += 4;
    out->tex = offset;
    out->texSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (out->texSets > 8)
        return false;
    out->size = offset + 8 * out->texSets;
    return true;
}

int32_t SetVertexShader(IDirect3DDevice8 *self, uint32_t handle)
{
    VertexLayout layout;
    if (!self || !Layout(handle, &layout))
        return D3DERR_INVALIDCALL;
    AsDevice(self)->fvf = handle;
    return D3D_OK;
}

int32_t SetVertexShaderConstant(IDirect3DDevice8 *self, uint32_t reg, const void *data,
                                uint32_t count)
{
    if (!self || !data || uint64_t(reg) + count > 96)
        return D3DERR_INVALIDCALL;
    std::memcpy(AsDevice(self)->constants[reg], data, uint64_t(count) * 16);
    return D3D_OK;
}

int32_t SetStreamSource(IDirect3DDevice8 *self, uint32_t stream, IDirect3DVertexBuffer8 *buffer,
                        uint32_t stride)
{
    if (!self || stream != 0 || (buffer && (stride == 0 || stride > 1024)))
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DBuffer *b = reinterpret_cast<PD3DBuffer *>(buffer);
    if (b && b->base.device != &d->base)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(b ? &b->base : nullptr);
    PD3DRelease(d->stream ? &d->stream->base : nullptr);
    d->stream = b;
    d->stride = b ? stride : 0;
    return D3D_OK;
}

int32_t SetIndices(IDirect3DDevice8 *self, IDirect3DIndexBuffer8 *buffer, uint32_t baseVertex)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    PD3DBuffer *b = reinterpret_cast<PD3DBuffer *>(buffer);
    if (b && b->base.device != &d->base)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(b ? &b->base : nullptr);
    PD3DRelease(d->indices ? &d->indices->base : nullptr);
    d->indices = b;
    d->baseVertex = baseVertex;
    return D3D_OK;
}

bool VertexCount(uint32_t type, uint32_t primitives, uint64_t *out, GLenum *mode)
{
    const uint64_t n = primitives;
    switch (type)
    {
    case D3DPT_POINTLIST: *out = n, *mode = GL_POINTS; return true;
    case D3DPT_LINELIST: *out = 2 * n, *mode = GL_LINES; return true;
    case D3DPT_LINESTRIP: *out = n + 1, *mode = GL_LINE_STRIP; return true;
    case D3DPT_TRIANGLELIST: *out = 3 * n, *mode = GL_TRIANGLES; return true;
    case D3DPT_TRIANGLESTRIP: *out = n + 2, *mode = GL_TRIANGLE_STRIP; return true;
    case D3DPT_TRIANGLEFAN: *out = n + 2, *mode = GL_TRIANGLE_FAN; return true;
    default: return false;
    }
}

// A colour of the vertex (offset -1: absent, every vertex has the fallback in each channel).
void ColourAttribute(GLuint attribute, int32_t offset, GLsizei stride, const uint8_t *vertices,
                     float fallback)
{
    if (offset >= 0)
    {
        glEnableVertexAttribArray(attribute);
        glVertexAttribPointer(attribute, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                              vertices + offset);
    }
    else
    {
        glDisableVertexAttribArray(attribute);
        glVertexAttrib4f(attribute, fallback, fallback, fallback, fallback);
    }
}

void ApplyStates(PD3DGLDevice *d, const VertexLayout &layout, const uint8_t *vertices)
{
    const uint32_t *rs = d->renderStates;
    const D3DVIEWPORT8 &v = d->viewport;
    glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
    ViewportScissor(d);
    glDepthRange(0.0, 1.0);
    if (rs[D3DRS_ZENABLE] && d->targetDepth)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    }
    else
        glDisable(GL_DEPTH_TEST);
    glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (rs[D3DRS_ZBIAS])
    {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glEnable(GL_POLYGON_OFFSET_LINE);
        glPolygonOffset(0.0f, -float(rs[D3DRS_ZBIAS]));
    }
    else
    {
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (rs[D3DRS_ALPHABLENDENABLE])
    {
        glEnable(GL_BLEND);
        glBlendFunc(GlBlend(rs[D3DRS_SRCBLEND]), GlBlend(rs[D3DRS_DESTBLEND]));
        glBlendEquation(rs[D3DRS_BLENDOP] == D3DBLENDOP_REVSUBTRACT ? GL_FUNC_REVERSE_SUBTRACT
                        : rs[D3DRS_BLENDOP] == D3DBLENDOP_SUBTRACT  ? GL_FUNC_SUBTRACT
                                                                    : GL_FUNC_ADD);
    }
    else
        glDisable(GL_BLEND);
    // Row 0 is drawn at OpenGL's bottom, which mirrors the picture: a face clockwise on the
    // screen is counter-clockwise to OpenGL.
    glFrontFace(GL_CCW);
    if (rs[D3DRS_CULLMODE] == D3DCULL_NONE)
        glDisable(GL_CULL_FACE);
    else
    {
        glEnable(GL_CULL_FACE);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT);
    }
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
    const uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE);
    if (rs[D3DRS_STENCILENABLE] && d->targetDepth)
    {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GlCompare(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 255),
                      rs[D3DRS_STENCILMASK] & 255);
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 255);
        glStencilOp(GlStencilOp(rs[D3DRS_STENCILFAIL]), GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                    GlStencilOp(rs[D3DRS_STENCILPASS]));
    }
    else
        glDisable(GL_STENCIL_TEST);

    glUseProgram(d->program);
    glUniform4f(d->uView, float(v.X), float(v.Y), float(v.Width), float(v.Height));
    GLint bound[4], colourOp[4], alphaOp[4], colourArg[12], alphaArg[12], result[4];
    for (uint32_t i = 0; i < D3D_STAGE_COUNT; ++i)
    {
        const uint32_t *s = d->stageStates[i];
        bound[i] = d->textures[i] ? 1 : 0;
        colourOp[i] = GLint(s[D3DTSS_COLOROP]);
        alphaOp[i] = GLint(s[D3DTSS_ALPHAOP]);
        colourArg[3 * i] = GLint(s[D3DTSS_COLORARG0]);
        colourArg[3 * i + 1] = GLint(s[D3DTSS_COLORARG1]);
        colourArg[3 * i + 2] = GLint(s[D3DTSS_COLORARG2]);
        alphaArg[3 * i] = GLint(s[D3DTSS_ALPHAARG0]);
        alphaArg[3 * i + 1] = GLint(s[D3DTSS_ALPHAARG1]);
        alphaArg[3 * i + 2] = GLint(s[D3DTSS_ALPHAARG2]);
        result[i] = GLint(s[D3DTSS_RESULTARG]);
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(GL_TEXTURE_2D, d->textures[i] ? d->textures[i]->glTexture : 0);
        const GLuint sampler = d->samplers[i];
        glBindSampler(i, sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(s[D3DTSS_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(s[D3DTSS_ADDRESSV]));
        const bool linear = s[D3DTSS_MINFILTER] == D3DTEXF_LINEAR;
        const uint32_t mip = s[D3DTSS_MIPFILTER];
        const GLint minFilter =
            mip == D3DTEXF_NONE    ? (linear ? GL_LINEAR : GL_NEAREST)
            : mip == D3DTEXF_POINT ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                   : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            s[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        float bias;
        std::memcpy(&bias, &s[D3DTSS_MIPMAPLODBIAS], 4);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, bias == bias ? bias : 0.0f);
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DTSS_MAXMIPLEVEL]));
    }
    glActiveTexture(GL_TEXTURE0);
    glUniform1iv(d->uBound, 4, bound);
    glUniform1iv(d->uColourOp, 4, colourOp);
    glUniform1iv(d->uAlphaOp, 4, alphaOp);
    glUniform1iv(d->uColourArg, 12, colourArg);
    glUniform1iv(d->uAlphaArg, 12, alphaArg);
    glUniform1iv(d->uResult, 4, result);
    const uint32_t f = rs[D3DRS_TEXTUREFACTOR];
    glUniform4f(d->uFactor, float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f,
                float(f & 255) / 255.0f, float(f >> 24) / 255.0f);
    glUniform1i(d->uSpecular, rs[D3DRS_SPECULARENABLE] ? 1 : 0);
    glUniform1i(d->uAlphaFunc,
                rs[D3DRS_ALPHATESTENABLE] ? GLint(rs[D3DRS_ALPHAFUNC]) : GLint(D3DCMP_ALWAYS));
    glUniform1i(d->uAlphaRef, GLint(rs[D3DRS_ALPHAREF]));

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    const GLsizei stride = GLsizei(d->stride);
    glEnableVertexAttribArray(kAttrPosition);
    glVertexAttribPointer(kAttrPosition, 4, GL_FLOAT, GL_FALSE, stride, vertices);
    ColourAttribute(kAttrDiffuse, layout.diffuse, stride, vertices, 1.0f);
    ColourAttribute(kAttrSpecular, layout.specular, stride, vertices, 0.0f);
    for (uint32_t i = 0; i < D3D_STAGE_COUNT; ++i)
    {
        if (i < layout.texSets)
        {
            glEnableVertexAttribArray(kAttrTex0 + i);
            glVertexAttribPointer(kAttrTex0 + i, 2, GL_FLOAT, GL_FALSE, stride,
                                  vertices + layout.tex + 8 * i);
        }
        else
        {
            glDisableVertexAttribArray(kAttrTex0 + i);
            glVertexAttrib4f(kAttrTex0 + i, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }
}

// Checks a draw's stream: the vertex layout fits the stride.
bool StreamReady(const PD3DGLDevice *d, VertexLayout *layout)
{
    return d->inScene && d->stream && d->stream->base.device && Layout(d->fvf, layout) &&
           layout->size <= d->stride;
}

int32_t DrawPrimitive(IDirect3DDevice8 *self, uint32_t type, uint32_t startVertex,
                      uint32_t primitiveCount)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    VertexLayout layout;
    uint64_t count = 0;
    GLenum mode = GL_POINTS;
    if (!StreamReady(d, &layout) || !VertexCount(type, primitiveCount, &count, &mode))
        return D3DERR_INVALIDCALL;
    // Counts come from files: a range past the buffer is refused, not read.
    const uint64_t available = d->stream->length / d->stride;
    if (uint64_t(startVertex) + count > available)
        return D3DERR_INVALIDCALL;
    if (primitiveCount == 0)
        return D3D_OK;
    ApplyStates(d, layout, d->stream->bits + uint64_t(startVertex) * d->stride);
    glDrawArrays(mode, 0, GLsizei(count));
    return D3D_OK;
}

int32_t DrawIndexedPrimitive(IDirect3DDevice8 *self, uint32_t type, uint32_t, uint32_t,
                             uint32_t startIndex, uint32_t primitiveCount)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DGLDevice *d = AsDevice(self);
    VertexLayout layout;
    uint64_t count = 0;
    GLenum mode = GL_POINTS;
    if (!StreamReady(d, &layout) || !d->indices || !d->indices->base.device ||
        !VertexCount(type, primitiveCount, &count, &mode))
        return D3DERR_INVALIDCALL;
    if (uint64_t(startIndex) + count > d->indices->length / 2)
        return D3DERR_INVALIDCALL;
    const uint64_t available = d->stream->length / d->stride;
    const uint8_t *indices = d->indices->bits + uint64_t(startIndex) * 2;
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint32_t index = uint32_t(indices[2 * i] | (indices[2 * i + 1] << 8));
        if (uint64_t(index) + d->baseVertex >= available)
            return D3DERR_INVALIDCALL;
    }
    if (primitiveCount == 0)
        return D3D_OK;
    ApplyStates(d, layout, d->stream->bits + uint64_t(d->baseVertex) * d->stride);
    glDrawElements(mode, GLsizei(count), GL_UNSIGNED_SHORT, indices);
    return D3D_OK;
}

const IDirect3DDevice8Methods kDeviceMethods = {
    {DevAddRef, DevRelease},
    TestCooperativeLevel,
    ResourceManagerDiscardBytes,
    DevGetDeviceCaps,
    DevGetDisplayMode,
    Reset,
    Present,
    GetBackBuffer,
    GetFrontBuffer,
    CreateTexture,
    CreateVertexBuffer,
    CreateIndexBuffer,
    CreateImageSurface,
    CopyRects,
    SetRenderTarget,
    GetRenderTarget,
    GetDepthStencilSurface,
    BeginScene,
    EndScene,
    Clear,
    SetTransform,
    SetViewport,
    GetViewport,
    SetRenderState,
    GetRenderState,
    SetTexture,
    SetTextureStageState,
    GetTextureStageState,
    ValidateDevice,
    SetPaletteEntries,
    SetCurrentTexturePalette,
    DrawPrimitive,
    DrawIndexedPrimitive,
    SetVertexShader,
    SetVertexShaderConstant,
    SetStreamSource,
    SetIndices,
};
} // namespace

void PD3DFillCaps(uint32_t deviceType, D3DCAPS8 *out)
{
    *out = {};
    out->DeviceType = deviceType;
    out->AdapterOrdinal = 0;
    out->Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    out->PrimitiveMiscCaps = D3DPMISCCAPS_BLENDOP;
    out->RasterCaps = 0;
    uint32_t blend = 0;
    for (uint32_t f = D3DBLEND_ZERO; f <= D3DBLEND_INVDESTCOLOR; ++f)
        blend |= D3DPBLENDCAPS(f);
    out->SrcBlendCaps = out->DestBlendCaps = blend;
    out->TextureCaps = D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    out->MaxTextureWidth = out->MaxTextureHeight = 4096;
    out->MaxTextureBlendStages = out->MaxSimultaneousTextures = D3D_STAGE_COUNT;
    out->MaxActiveLights = 8;
    out->VertexShaderVersion = D3DVS_VERSION(1, 1);
    out->MaxVertexShaderConst = 96;
}

bool PD3DTextureFormatSupported(uint32_t format, uint32_t usage)
{
    if (usage & D3DUSAGE_RENDERTARGET)
        return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

bool PD3DDepthFormatSupported(uint32_t format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X8 || format == D3DFMT_D16;
}

int32_t PD3DCreateDevice(uint32_t deviceType, void *window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice8 **out)
{
    if (!parameters || !window || window != bzgWindow ||
        !(behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    FillWindowSize(&p);
    if (!ValidParameters(&p))
        return D3DERR_INVALIDCALL;
    void *context = PDGLCreateContext();
    if (!context)
        return D3DERR_NOTAVAILABLE;
    if (PDGLMakeCurrent(context) != 0)
    {
        PDGLDeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    const GLuint program = BuildProgram();
    PD3DGLDevice *d = program ? new (std::nothrow) PD3DGLDevice() : nullptr;
    if (!d)
    {
        glDeleteProgram(program);
        PDGLMakeCurrent(nullptr);
        PDGLDeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    PD3DCountObject(1);
    d->base.methods = &kDeviceMethods;
    d->base.backEnd = &kGLBackEnd;
    d->base.refs = 1;
    d->context = context;
    d->deviceType = deviceType;
    d->params = p;
    d->program = program;
    d->uView = glGetUniformLocation(program, "uView");
    d->uBound = glGetUniformLocation(program, "uBound");
    d->uColourOp = glGetUniformLocation(program, "uColourOp");
    d->uAlphaOp = glGetUniformLocation(program, "uAlphaOp");
    d->uColourArg = glGetUniformLocation(program, "uColourArg");
    d->uAlphaArg = glGetUniformLocation(program, "uAlphaArg");
    d->uResult = glGetUniformLocation(program, "uResult");
    d->uFactor = glGetUniformLocation(program, "uFactor");
    d->uSpecular = glGetUniformLocation(program, "uSpecular");
    d->uAlphaFunc = glGetUniformLocation(program, "uAlphaFunc");
    d->uAlphaRef = glGetUniformLocation(program, "uAlphaRef");
    glUseProgram(program);
    const char *samplerNames[] = {"uTex0", "uTex1", "uTex2", "uTex3"};
    for (GLint i = 0; i < GLint(D3D_STAGE_COUNT); ++i)
        glUniform1i(glGetUniformLocation(program, samplerNames[i]), i);
    glGenSamplers(D3D_STAGE_COUNT, d->samplers);
    glGenFramebuffers(1, &d->fbo);
    glGenFramebuffers(1, &d->backFbo);
    glGenFramebuffers(1, &d->frontFbo);
    glGenTextures(1, &d->frontTexture);
    d->backBuffer = PD3DNewSurface(PD3D_SURFACE_BACK_BUFFER, p.BackBufferWidth, p.BackBufferHeight,
                                   p.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    d->depth = PD3DNewSurface(PD3D_SURFACE_DEPTH, p.BackBufferWidth, p.BackBufferHeight,
                              p.EnableAutoDepthStencil ? p.AutoDepthStencilFormat : D3DFMT_D24S8,
                              D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    if (!d->backBuffer || !d->depth)
    {
        PD3DRelease(d->backBuffer ? &d->backBuffer->base : nullptr);
        PD3DRelease(d->depth ? &d->depth->base : nullptr);
        d->backBuffer = d->depth = nullptr;
        DestroyDevice(d);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    PD3DLink(&d->base, &d->backBuffer->base);
    PD3DLink(&d->base, &d->depth->base);
    glGenTextures(1, &d->backBuffer->glTexture);
    glGenTextures(1, &d->depth->glTexture);
    d->target = d->backBuffer;
    PD3DAddRef(&d->target->base);
    if (!SizeBuffers(d))
    {
        DestroyDevice(d);
        return D3DERR_NOTAVAILABLE;
    }
    DefaultStates(d);
    PDGLSetSwapInterval(p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    *parameters = p;
    *out = reinterpret_cast<IDirect3DDevice8 *>(d);
    return D3D_OK;
}
