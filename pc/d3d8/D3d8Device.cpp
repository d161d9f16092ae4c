// The OpenGL back end of the device: clears and draws through an OpenGL program that runs the
// texture stages with the device's states (one made for each set of stage states, the states
// its constants, or the general one that reads them as uniforms), on an off-screen back buffer
// whose row 0 is the top row, copied upside down to the window at each present. Each device has
// a context of its own, made current by every call of the device that reaches OpenGL when
// another is current (a second device, or the program's own).
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Pixels.h"
#include "pc/d3d8/D3d8Shader.h"

#include "pc/PcGL.h"
#include "pc/PcScreen.h"
#include "pc/PcWindow.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace
{
// The stage states a fragment program variant is made for: bound textures, colour and alpha
// operations and arguments, result arguments (4 stages each), then specular, alpha function,
// fog and point sprite.
constexpr int kStateWords = 4 + 4 + 4 + 12 + 12 + 4 + 4;
struct StageStates
{
    GLint w[kStateWords];
};

// The values a program's uniforms were last given (a program keeps them while it lives).
struct SentUniforms
{
    bool known; // false: none sent yet
    StageStates states;
    GLint alphaRef;
    float view[4], factor[4], fogColour[4], depth[2];
};

// A drawing program and the places of its uniforms: the fixed one of pre-transformed vertices,
// or one of a vertex shader (which also has its constants, depth range and infinity).
struct Slots
{
    GLuint program;
    GLuint vertexShader;   // kept, to link the program's stage variants with
    uint64_t loadedSerial; // the device's constants serial last loaded, + 1 (0: never)
    GLint uView, uBound, uColourOp, uAlphaOp, uColourArg, uAlphaArg, uResult, uFactor, uSpecular,
        uAlphaFunc, uAlphaRef, uFog, uFogColour, uPointSprite, uConstants, uDepth, uInf;
    SentUniforms sent;
};

// What the device last gave OpenGL of the fixed states a draw sets, so that a draw sends only
// what changed. Whatever else changes one of them (a clear, an upload, the present) marks it.
struct GlShadow
{
    bool known; // false: nothing known, the next draw sends every state
    GLint viewport[4];
    GLint scissor[4];
    GLint scissorOn;
    GLint depthTest, depthFunc, depthMask;
    GLint offset;
    float offsetUnits;
    GLint blend, blendSrc, blendDst, blendEquation;
    GLint cull, cullFace, polygonMode;
    GLint colourMask[4];
    GLint stencil, stencilFunc, stencilRef, stencilMask, stencilWriteMask, stencilOps[3];
    GLint textures[4]; // -1: not known
    GLint program;
};

// The parameters last given to a stage's sampler object (only the draws set them).
struct SamplerShadow
{
    bool known;
    GLint wrapS, wrapT, minFilter, magFilter;
    float bias, minLod;
};

// A program of one vertex shader and one set of stage states; the table is open-addressed.
struct Variant
{
    uint8_t use; // 0 empty, 1 in use, 2 freed (probing goes past it)
    GLuint vertexShader;
    StageStates states;
    Slots slots;
};
constexpr uint32_t kVariants = 1024;
// Past this many entries new state sets draw with the general program.
constexpr uint32_t kVariantsFilled = kVariants * 3 / 4;

struct PD3DGLDevice
{
    PD3DDevice base;
    void *context;
    GLuint fbo;      // drawing: the current target and depth
    GLuint backFbo;  // the back buffer alone, read by present
    GLuint frontFbo; // the last presented frame
    GLuint frontTexture;
    Slots fixed;
    GLuint samplers[D3D_STAGE_COUNT];
    GlShadow shadow;
    SamplerShadow samplerShadow[D3D_STAGE_COUNT];
    Variant variants[kVariants];
    uint32_t variantsTaken; // in use or freed
};

// 1: draws use the stage variants of the fragment program; 0: the general program alone.
int32_t gStageVariants = 1;
// 1: the present makes the back buffer's texture the front one and draws on into the last
// front's; 0: it copies the back buffer into the front texture (the reference).
int32_t gPresentSwap = 1;
// 1: a draw sends only the states and uniforms that changed since OpenGL last had them; 0: every
// draw sends all of them (the reference).
int32_t gStateShadow = 1;
// 1: a read-back has OpenGL write the pixels in the surface's own layout; 0: it reads red, green,
// blue, alpha bytes and converts them (the reference).
int32_t gDirectReadBack = 1;

// What the device keeps for a vertex shader: its program, or failed when it cannot be made.
struct ShaderProgram
{
    Slots slots;
    bool failed;
};

PD3DGLDevice *AsGL(PD3DDevice *device)
{
    return reinterpret_cast<PD3DGLDevice *>(device);
}

// Nothing known of what OpenGL holds: the next draw sends every state.
void ForgetShadow(PD3DDevice *device)
{
    AsGL(device)->shadow.known = false;
}

// Texture unit 0 (the active one outside the draws) had another texture bound.
void UnitZeroRebound(PD3DDevice *device)
{
    AsGL(device)->shadow.textures[0] = -1;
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
in float aFog;
in float aPointSize;
uniform vec4 uView;
out vec4 vDiffuse;
out vec4 vSpecular;
out vec2 vT0;
out vec2 vT1;
out vec2 vT2;
out vec2 vT3;
out float vFog;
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
    vFog = aFog;
    gl_PointSize = aPointSize;
}
)";

// The fragment program: the stage states as uniforms (the general program, which runs every
// state), or, in a stage variant, as constants that the compiler folds away.
const char *const kFragmentStateUniforms = R"(#version 130
uniform int uBound[4];
uniform int uColourOp[4];
uniform int uAlphaOp[4];
uniform int uColourArg[12];
uniform int uAlphaArg[12];
uniform int uResult[4];
uniform int uSpecular;
uniform int uAlphaFunc;
uniform int uFog;
uniform int uPointSprite;
)";

const char *const kFragmentShader = R"(
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform vec4 uFactor;
uniform int uAlphaRef;
uniform vec4 uFogColour;
in vec4 vDiffuse;
in vec4 vSpecular;
in vec2 vT0;
in vec2 vT1;
in vec2 vT2;
in vec2 vT3;
in float vFog;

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
    // A point sprite spreads every texture across the point, (0, 0) at its top left.
    bool sprite = uPointSprite != 0;
    t[0] = texture(uTex0, sprite ? gl_PointCoord : vT0);
    t[1] = texture(uTex1, sprite ? gl_PointCoord : vT1);
    t[2] = texture(uTex2, sprite ? gl_PointCoord : vT2);
    t[3] = texture(uTex3, sprite ? gl_PointCoord : vT3);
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
    if (uFog != 0)
        cur.rgb = mix(uFogColour.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));
    gl_FragColor = cur;
}
)";

enum : GLuint
{
    kAttrPosition,
    kAttrDiffuse,
    kAttrSpecular,
    kAttrTex0,
    kAttrFog = kAttrTex0 + 4,
    kAttrPointSize,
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

// Links the vertex shader with a fragment program of the given state part; 0 on failure.
GLuint LinkProgram(GLuint vs, bool shaderInputs, const char *fragmentStates)
{
    const char *sources[2] = {fragmentStates, kFragmentShader};
    GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(fs, 2, sources, nullptr);
    glCompileShader(fs);
    GLint ok = 0;
    glGetShaderiv(fs, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(fs);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    char name[8];
    for (GLuint r = 0; shaderInputs && r < PD3D_VS_INPUTS; ++r)
    {
        std::snprintf(name, sizeof name, "v%u", r);
        glBindAttribLocation(program, r, name);
    }
    glBindAttribLocation(program, kAttrPosition, "aPosition");
    glBindAttribLocation(program, kAttrDiffuse, "aDiffuse");
    glBindAttribLocation(program, kAttrSpecular, "aSpecular");
    glBindAttribLocation(program, kAttrTex0 + 0, "aT0");
    glBindAttribLocation(program, kAttrTex0 + 1, "aT1");
    glBindAttribLocation(program, kAttrTex0 + 2, "aT2");
    glBindAttribLocation(program, kAttrTex0 + 3, "aT3");
    glBindAttribLocation(program, kAttrFog, "aFog");
    glBindAttribLocation(program, kAttrPointSize, "aPointSize");
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDeleteShader(fs);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        glDeleteProgram(program);
        return 0;
    }
    // The program in use stays the one the draws last chose.
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    glUseProgram(program);
    const char *samplerNames[] = {"uTex0", "uTex1", "uTex2", "uTex3"};
    for (GLint i = 0; i < GLint(D3D_STAGE_COUNT); ++i)
        glUniform1i(glGetUniformLocation(program, samplerNames[i]), i);
    glUseProgram(GLuint(current));
    return program;
}

// The fixed program, or with vertexSource a shader's (its attributes vN at location N), with
// the general fragment program; its vertex shader is kept in *vertexShader.
GLuint BuildProgram(GLuint *vertexShader, const char *vertexSource = nullptr)
{
    *vertexShader = 0;
    const GLuint vs = Compile(GL_VERTEX_SHADER, vertexSource ? vertexSource : kVertexShader);
    if (!vs)
        return 0;
    const GLuint program = LinkProgram(vs, vertexSource != nullptr, kFragmentStateUniforms);
    if (!program)
        glDeleteShader(vs);
    else
        *vertexShader = vs;
    return program;
}

void Locate(Slots *u, GLuint program, GLuint vertexShader = 0)
{
    u->program = program;
    u->vertexShader = vertexShader;
    u->loadedSerial = 0;
    u->uView = glGetUniformLocation(program, "uView");
    u->uBound = glGetUniformLocation(program, "uBound");
    u->uColourOp = glGetUniformLocation(program, "uColourOp");
    u->uAlphaOp = glGetUniformLocation(program, "uAlphaOp");
    u->uColourArg = glGetUniformLocation(program, "uColourArg");
    u->uAlphaArg = glGetUniformLocation(program, "uAlphaArg");
    u->uResult = glGetUniformLocation(program, "uResult");
    u->uFactor = glGetUniformLocation(program, "uFactor");
    u->uSpecular = glGetUniformLocation(program, "uSpecular");
    u->uAlphaFunc = glGetUniformLocation(program, "uAlphaFunc");
    u->uAlphaRef = glGetUniformLocation(program, "uAlphaRef");
    u->uFog = glGetUniformLocation(program, "uFog");
    u->uFogColour = glGetUniformLocation(program, "uFogColour");
    u->uPointSprite = glGetUniformLocation(program, "uPointSprite");
    u->uConstants = glGetUniformLocation(program, "c");
    u->uDepth = glGetUniformLocation(program, "uDepth");
    u->uInf = glGetUniformLocation(program, "uInf");
    u->sent.known = false;
    u->sent.depth[0] = u->sent.depth[1] = std::numeric_limits<float>::quiet_NaN();
}

void UploadLevel(PD3DDevice *device, PD3DTexture *t, uint32_t level)
{
    const PD3DSurface &s = t->surfaces[level];
    if (t->base.usage & D3DUSAGE_RENDERTARGET)
        return;
    if (!PD3DEnsureScratch(device, uint64_t(s.width) * s.height * 4) ||
        !PD3DDecodeRect(s.base.format, s.bits, int32_t(s.pitch), s.width, s.height, nullptr,
                        device->scratch))
        return;
    glBindTexture(GL_TEXTURE_2D, t->glTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(s.width), GLsizei(s.height), GL_RGBA,
                    GL_UNSIGNED_BYTE, device->scratch);
    glBindTexture(GL_TEXTURE_2D, 0);
    UnitZeroRebound(device);
}

uint64_t gSurfacesReadBack = 0;

// How OpenGL writes a format's pixels as the surface lays them out: false for a format it
// cannot write so (none of the formats a back buffer or render target takes).
bool GlLayout(uint32_t format, GLenum *glFormat, GLenum *glType)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: *glFormat = GL_BGRA, *glType = GL_UNSIGNED_INT_8_8_8_8_REV; return true;
    case D3DFMT_R5G6B5: *glFormat = GL_RGB, *glType = GL_UNSIGNED_SHORT_5_6_5; return true;
    default: return false;
    }
}

// The read-back through red, green, blue, alpha bytes and our own conversion (the reference).
void ReadBackConverted(PD3DDevice *device, PD3DSurface *s)
{
    if (!PD3DEnsureScratch(device, uint64_t(s->width) * s->height * 4))
        return;
    glGetTexImage(GL_TEXTURE_2D, GLint(s->level), GL_RGBA, GL_UNSIGNED_BYTE, device->scratch);
    PD3DEncodeRect(s->base.format, device->scratch, s->width, s->height, s->bits,
                   int32_t(s->pitch));
}

// OpenGL writes the pixels straight into the surface's copy, in its layout (the texture's row 0
// is the surface's top row, so the rows come in order); the copy's pitch is its row length. An
// X8R8G8B8 pixel's unused byte then holds the alpha drawn: it is set, as the conversion sets it.
bool ReadBackDirect(PD3DSurface *s)
{
    GLenum format = 0, type = 0;
    const uint32_t pixel = PD3DPixelBytes(s->base.format);
    if (!GlLayout(s->base.format, &format, &type) || pixel == 0 || s->pitch % pixel != 0)
        return false;
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(s->pitch / pixel));
    glGetTexImage(GL_TEXTURE_2D, GLint(s->level), format, type, s->bits);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (s->base.format == D3DFMT_X8R8G8B8)
        for (uint32_t y = 0; y < s->height; ++y)
        {
            uint8_t *row = s->bits + uint64_t(y) * s->pitch;
            for (uint32_t x = 0; x < s->width; ++x)
            {
                // Whole little-endian words, which the compiler takes several at a time.
                uint32_t word;
                std::memcpy(&word, row + x * 4, 4);
                word |= 0xFF000000u;
                std::memcpy(row + x * 4, &word, 4);
            }
        }
    return true;
}

void ReadBack(PD3DDevice *device, PD3DSurface *s)
{
    ++gSurfacesReadBack;
    glBindTexture(GL_TEXTURE_2D, s->glTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!gDirectReadBack || !ReadBackDirect(s))
        ReadBackConverted(device, s);
    glBindTexture(GL_TEXTURE_2D, 0);
    UnitZeroRebound(device);
}

void Forget(PD3DDevice *device, PD3DResource *r)
{
    // A texture deleted is unbound wherever it was, and its name may come back.
    ForgetShadow(device);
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

// The states of a draw, through the program of u; vertexFog: the vertices carry a fog factor.
// Stage states in one form for all that draw alike: nothing of a stage at or after the first
// disabled one, and no alpha arguments of a stage whose alpha operation is disabled.
void Canonical(StageStates *k)
{
    bool off = false;
    for (int i = 0; i < 4; ++i)
    {
        off = off || k->w[4 + i] == D3DTOP_DISABLE;
        if (off)
            k->w[i] = 0, k->w[4 + i] = D3DTOP_DISABLE, k->w[36 + i] = 0;
        if (off || k->w[8 + i] == D3DTOP_DISABLE)
        {
            k->w[8 + i] = off ? 0 : GLint(D3DTOP_DISABLE);
            for (int a = 0; a < 3; ++a)
                k->w[24 + 3 * i + a] = 0;
        }
        for (int a = 0; off && a < 3; ++a)
            k->w[12 + 3 * i + a] = 0;
    }
}

uint32_t Hash(GLuint vertexShader, const StageStates &k)
{
    uint32_t h = 2166136261u ^ vertexShader;
    for (const GLint w : k.w)
        h = (h ^ uint32_t(w)) * 16777619u;
    return h;
}

// The stage variant of the general program for the states, made on first use; null when it
// cannot be made or the table is full (the general program draws then).
Slots *VariantOf(PD3DGLDevice *gl, const Slots &general, StageStates *k)
{
    if (!general.vertexShader)
        return nullptr;
    Canonical(k);
    uint32_t at = Hash(general.vertexShader, *k) % kVariants;
    Variant *free = nullptr;
    for (uint32_t n = 0; n < kVariants; ++n, at = (at + 1) % kVariants)
    {
        Variant &e = gl->variants[at];
        if (e.use == 0)
        {
            if (!free)
                free = &e;
            break;
        }
        if (e.use == 2)
        {
            if (!free)
                free = &e;
            continue;
        }
        if (e.vertexShader == general.vertexShader &&
            std::memcmp(e.states.w, k->w, sizeof k->w) == 0)
            return &e.slots;
    }
    if (!free || (free->use == 0 && gl->variantsTaken >= kVariantsFilled))
        return nullptr;
    char text[1024];
    const GLint *w = k->w;
    std::snprintf(text, sizeof text,
                  "#version 130\n"
                  "const int uBound[4] = int[4](%d, %d, %d, %d);\n"
                  "const int uColourOp[4] = int[4](%d, %d, %d, %d);\n"
                  "const int uAlphaOp[4] = int[4](%d, %d, %d, %d);\n"
                  "const int uColourArg[12] = int[12](%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, "
                  "%d, %d);\n"
                  "const int uAlphaArg[12] = int[12](%d, %d, %d, %d, %d, %d, %d, %d, %d, %d, "
                  "%d, %d);\n"
                  "const int uResult[4] = int[4](%d, %d, %d, %d);\n"
                  "const int uSpecular = %d;\nconst int uAlphaFunc = %d;\n"
                  "const int uFog = %d;\nconst int uPointSprite = %d;\n",
                  w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                  w[13], w[14], w[15], w[16], w[17], w[18], w[19], w[20], w[21], w[22], w[23],
                  w[24], w[25], w[26], w[27], w[28], w[29], w[30], w[31], w[32], w[33], w[34],
                  w[35], w[36], w[37], w[38], w[39], w[40], w[41], w[42], w[43]);
    const bool shaderInputs = &general != &gl->fixed;
    const GLuint program = LinkProgram(general.vertexShader, shaderInputs, text);
    if (!program)
        return nullptr;
    if (free->use == 0)
        ++gl->variantsTaken;
    free->use = 1;
    free->vertexShader = general.vertexShader;
    free->states = *k;
    Locate(&free->slots, program, general.vertexShader);
    return &free->slots;
}

// Frees the variants made with a vertex shader.
void FreeVariants(PD3DGLDevice *gl, GLuint vertexShader)
{
    ForgetShadow(&gl->base);
    for (Variant &e : gl->variants)
        if (e.use == 1 && e.vertexShader == vertexShader)
        {
            glDeleteProgram(e.slots.program);
            e.use = 2;
        }
}

// True when the value differs from the one sent (or none is known); it becomes the one sent.
template <typename T> bool Differs(bool known, T *sent, T now)
{
    if (known && *sent == now)
        return false;
    *sent = now;
    return true;
}

template <typename T, size_t N> bool DiffersAll(bool known, T (&sent)[N], const T (&now)[N])
{
    if (known && std::memcmp(sent, now, sizeof sent) == 0)
        return false;
    std::memcpy(sent, now, sizeof sent);
    return true;
}

void Capability(bool known, GLint *sent, GLenum cap, bool on)
{
    if (Differs(known, sent, GLint(on)))
        on ? glEnable(cap) : glDisable(cap);
}

// The fixed states of a draw (depth, blending, culling, stencil, viewport and scissor).
void ApplyFixedStates(PD3DGLDevice *gl)
{
    const PD3DDevice *d = &gl->base;
    const uint32_t *rs = d->renderStates;
    const D3DVIEWPORT8 &v = d->viewport;
    GlShadow &g = gl->shadow;
    const bool known = g.known;
    if (!known)
    {
        // Every value unknown (all ones matches no state), so that a state this draw leaves
        // alone is sent by the first draw that sets it.
        std::memset(&g, 0xFF, sizeof g);
        g.known = false;
        // Never changed by the device: sent whenever nothing is known.
        glDepthRange(0.0, 1.0);
        // Row 0 is drawn at OpenGL's bottom, which mirrors the picture: a face clockwise on the
        // screen is counter-clockwise to OpenGL.
        glFrontFace(GL_CCW);
        for (uint32_t i = 0; i < D3D_STAGE_COUNT; ++i)
            glBindSampler(i, gl->samplers[i]);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    const GLint area[4] = {GLint(v.X), GLint(v.Y), GLint(v.Width), GLint(v.Height)};
    if (DiffersAll(known, g.viewport, area))
        glViewport(area[0], area[1], area[2], area[3]);
    Capability(known, &g.scissorOn, GL_SCISSOR_TEST, true);
    if (DiffersAll(known, g.scissor, area))
        glScissor(area[0], area[1], area[2], area[3]);
    const bool depth = rs[D3DRS_ZENABLE] && d->targetDepth;
    Capability(known, &g.depthTest, GL_DEPTH_TEST, depth);
    if (depth && Differs(known, &g.depthFunc, GLint(GlCompare(rs[D3DRS_ZFUNC]))))
        glDepthFunc(GLenum(g.depthFunc));
    if (Differs(known, &g.depthMask, GLint(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE)))
        glDepthMask(GLboolean(g.depthMask));
    if (Differs(known, &g.offset, GLint(rs[D3DRS_ZBIAS] != 0)))
    {
        g.offset ? glEnable(GL_POLYGON_OFFSET_FILL) : glDisable(GL_POLYGON_OFFSET_FILL);
        g.offset ? glEnable(GL_POLYGON_OFFSET_LINE) : glDisable(GL_POLYGON_OFFSET_LINE);
    }
    if (rs[D3DRS_ZBIAS] && Differs(known, &g.offsetUnits, -float(rs[D3DRS_ZBIAS])))
        glPolygonOffset(0.0f, g.offsetUnits);
    const bool blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    Capability(known, &g.blend, GL_BLEND, blend);
    if (blend)
    {
        const bool src = Differs(known, &g.blendSrc, GLint(GlBlend(rs[D3DRS_SRCBLEND])));
        if (Differs(known, &g.blendDst, GLint(GlBlend(rs[D3DRS_DESTBLEND]))) || src)
            glBlendFunc(GLenum(g.blendSrc), GLenum(g.blendDst));
        const GLenum equation = rs[D3DRS_BLENDOP] == D3DBLENDOP_REVSUBTRACT
                                    ? GL_FUNC_REVERSE_SUBTRACT
                                : rs[D3DRS_BLENDOP] == D3DBLENDOP_SUBTRACT ? GL_FUNC_SUBTRACT
                                                                           : GL_FUNC_ADD;
        if (Differs(known, &g.blendEquation, GLint(equation)))
            glBlendEquation(equation);
    }
    const bool cull = rs[D3DRS_CULLMODE] != D3DCULL_NONE;
    Capability(known, &g.cull, GL_CULL_FACE, cull);
    if (cull &&
        Differs(known, &g.cullFace, GLint(rs[D3DRS_CULLMODE] == D3DCULL_CCW ? GL_BACK : GL_FRONT)))
        glCullFace(GLenum(g.cullFace));
    if (Differs(known, &g.polygonMode,
                GLint(rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL)))
        glPolygonMode(GL_FRONT_AND_BACK, GLenum(g.polygonMode));
    const uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
    const GLint colourMask[4] = {mask & 1 ? GL_TRUE : GL_FALSE, mask & 2 ? GL_TRUE : GL_FALSE,
                                 mask & 4 ? GL_TRUE : GL_FALSE, mask & 8 ? GL_TRUE : GL_FALSE};
    if (DiffersAll(known, g.colourMask, colourMask))
        glColorMask(GLboolean(colourMask[0]), GLboolean(colourMask[1]), GLboolean(colourMask[2]),
                    GLboolean(colourMask[3]));
    const bool stencil = rs[D3DRS_STENCILENABLE] && d->targetDepth;
    Capability(known, &g.stencil, GL_STENCIL_TEST, stencil);
    if (stencil)
    {
        const bool func = Differs(known, &g.stencilFunc, GLint(GlCompare(rs[D3DRS_STENCILFUNC])));
        const bool ref = Differs(known, &g.stencilRef, GLint(rs[D3DRS_STENCILREF] & 255));
        if (Differs(known, &g.stencilMask, GLint(rs[D3DRS_STENCILMASK] & 255)) || func || ref)
            glStencilFunc(GLenum(g.stencilFunc), g.stencilRef, GLuint(g.stencilMask));
        if (Differs(known, &g.stencilWriteMask, GLint(rs[D3DRS_STENCILWRITEMASK] & 255)))
            glStencilMask(GLuint(g.stencilWriteMask));
        const GLint ops[3] = {GLint(GlStencilOp(rs[D3DRS_STENCILFAIL])),
                              GLint(GlStencilOp(rs[D3DRS_STENCILZFAIL])),
                              GLint(GlStencilOp(rs[D3DRS_STENCILPASS]))};
        if (DiffersAll(known, g.stencilOps, ops))
            glStencilOp(GLenum(ops[0]), GLenum(ops[1]), GLenum(ops[2]));
    }
}

// The textures and sampler parameters of the stages; the active unit is left at 0.
void ApplySampling(PD3DGLDevice *gl)
{
    const PD3DDevice *d = &gl->base;
    GlShadow &g = gl->shadow;
    GLuint active = 0;
    for (uint32_t i = 0; i < D3D_STAGE_COUNT; ++i)
    {
        const uint32_t *s = d->stageStates[i];
        const GLint texture = GLint(d->textures[i] ? d->textures[i]->glTexture : 0);
        if (!g.known || g.textures[i] != texture)
        {
            if (active != i)
                glActiveTexture(GL_TEXTURE0 + i), active = i;
            glBindTexture(GL_TEXTURE_2D, GLuint(texture));
            g.textures[i] = texture;
        }
        SamplerShadow &p = gl->samplerShadow[i];
        const bool known = p.known;
        p.known = true;
        const GLuint sampler = gl->samplers[i];
        if (Differs(known, &p.wrapS, GlAddress(s[D3DTSS_ADDRESSU])))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, p.wrapS);
        if (Differs(known, &p.wrapT, GlAddress(s[D3DTSS_ADDRESSV])))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, p.wrapT);
        const bool linear = s[D3DTSS_MINFILTER] == D3DTEXF_LINEAR;
        const uint32_t mip = s[D3DTSS_MIPFILTER];
        const GLint minFilter =
            mip == D3DTEXF_NONE    ? (linear ? GL_LINEAR : GL_NEAREST)
            : mip == D3DTEXF_POINT ? (linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                   : (linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
        if (Differs(known, &p.minFilter, minFilter))
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
        if (Differs(known, &p.magFilter,
                    GLint(s[D3DTSS_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST)))
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, p.magFilter);
        float bias;
        std::memcpy(&bias, &s[D3DTSS_MIPMAPLODBIAS], 4);
        if (Differs(known, &p.bias, bias == bias ? bias : 0.0f))
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, p.bias);
        if (Differs(known, &p.minLod, float(s[D3DTSS_MAXMIPLEVEL])))
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, p.minLod);
    }
    if (active != 0)
        glActiveTexture(GL_TEXTURE0);
}

// The uniforms of the chosen program that differ from what it was last given.
void ApplyUniforms(Slots &u, const PD3DDevice *d, const StageStates &k)
{
    const uint32_t *rs = d->renderStates;
    const D3DVIEWPORT8 &v = d->viewport;
    SentUniforms &sent = u.sent;
    const bool known = sent.known;
    sent.known = true;
    const float view[4] = {float(v.X), float(v.Y), float(v.Width), float(v.Height)};
    if (DiffersAll(known, sent.view, view))
        glUniform4fv(u.uView, 1, view);
    if (!known || std::memcmp(sent.states.w, k.w, sizeof k.w) != 0)
    {
        const GLint *w = k.w;
        const GLint *was = sent.states.w;
        const auto group = [&](GLint at, GLint n)
        { return !known || std::memcmp(was + at, w + at, sizeof(GLint) * size_t(n)) != 0; };
        if (group(0, 4))
            glUniform1iv(u.uBound, 4, w);
        if (group(4, 4))
            glUniform1iv(u.uColourOp, 4, w + 4);
        if (group(8, 4))
            glUniform1iv(u.uAlphaOp, 4, w + 8);
        if (group(12, 12))
            glUniform1iv(u.uColourArg, 12, w + 12);
        if (group(24, 12))
            glUniform1iv(u.uAlphaArg, 12, w + 24);
        if (group(36, 4))
            glUniform1iv(u.uResult, 4, w + 36);
        if (group(40, 1))
            glUniform1i(u.uSpecular, w[40]);
        if (group(41, 1))
            glUniform1i(u.uAlphaFunc, w[41]);
        if (group(42, 1))
            glUniform1i(u.uFog, w[42]);
        if (group(43, 1))
            glUniform1i(u.uPointSprite, w[43]);
        sent.states = k;
    }
    const uint32_t f = rs[D3DRS_TEXTUREFACTOR];
    const float factor[4] = {float((f >> 16) & 255) / 255.0f, float((f >> 8) & 255) / 255.0f,
                             float(f & 255) / 255.0f, float(f >> 24) / 255.0f};
    if (DiffersAll(known, sent.factor, factor))
        glUniform4fv(u.uFactor, 1, factor);
    if (Differs(known, &sent.alphaRef, GLint(rs[D3DRS_ALPHAREF])))
        glUniform1i(u.uAlphaRef, sent.alphaRef);
    const uint32_t fog = rs[D3DRS_FOGCOLOR];
    const float fogColour[4] = {float((fog >> 16) & 255) / 255.0f, float((fog >> 8) & 255) / 255.0f,
                                float(fog & 255) / 255.0f, 1.0f};
    if (DiffersAll(known, sent.fogColour, fogColour))
        glUniform4fv(u.uFogColour, 1, fogColour);
}

// The states of a draw, through the program of u; vertexFog: the vertices carry a fog factor.
Slots *ApplyStates(PD3DGLDevice *gl, Slots &general, bool vertexFog, uint32_t type)
{
    const PD3DDevice *d = &gl->base;
    const uint32_t *rs = d->renderStates;
    if (!gStateShadow)
    {
        gl->shadow.known = false;
        for (SamplerShadow &p : gl->samplerShadow)
            p.known = false;
    }
    ApplyFixedStates(gl);
    ApplySampling(gl);

    StageStates k = {};
    GLint *const bound = k.w, *const colourOp = k.w + 4, *const alphaOp = k.w + 8,
                 *const colourArg = k.w + 12, *const alphaArg = k.w + 24, *const result = k.w + 36;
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
    }
    k.w[40] = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
    k.w[41] = rs[D3DRS_ALPHATESTENABLE] ? GLint(rs[D3DRS_ALPHAFUNC]) : GLint(D3DCMP_ALWAYS);
    // Fog comes from the vertices (a shader's oFog); pre-transformed vertices carry none.
    k.w[42] = rs[D3DRS_FOGENABLE] && vertexFog ? 1 : 0;
    k.w[43] = type == D3DPT_POINTLIST && rs[D3DRS_POINTSPRITEENABLE] ? 1 : 0;
    Slots *chosen = gStageVariants ? VariantOf(gl, general, &k) : nullptr;
    Slots &u = chosen ? *chosen : general;
    if (!gStateShadow)
        u.sent.known = false;
    if (Differs(gl->shadow.known, &gl->shadow.program, GLint(u.program)))
        glUseProgram(u.program);
    gl->shadow.known = true;
    ApplyUniforms(u, d, k);
    return &u;
}

// The attributes of pre-transformed vertices.
void FixedAttributes(const PD3DVertexLayout &layout, const uint8_t *vertices)
{
    const GLsizei stride = GLsizei(layout.stride);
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
    if (layout.fog >= 0)
    {
        glEnableVertexAttribArray(kAttrFog);
        glVertexAttribPointer(kAttrFog, 1, GL_FLOAT, GL_FALSE, stride, vertices + layout.fog);
    }
    else
    {
        glDisableVertexAttribArray(kAttrFog);
        glVertexAttrib1f(kAttrFog, 1.0f);
    }
    if (layout.pointSize >= 0)
    {
        glEnableVertexAttribArray(kAttrPointSize);
        glVertexAttribPointer(kAttrPointSize, 1, GL_FLOAT, GL_FALSE, stride,
                              vertices + layout.pointSize);
    }
    else
    {
        glDisableVertexAttribArray(kAttrPointSize);
        glVertexAttrib1f(kAttrPointSize, 1.0f);
    }
    for (GLuint a = kAttrPointSize + 1; a < PD3D_VS_INPUTS; ++a)
        glDisableVertexAttribArray(a);
}

void Activate(PD3DDevice *device)
{
    void *context = AsGL(device)->context;
    if (PDGLCurrentContext() != context)
        PDGLMakeCurrent(context);
}

bool TextureFormat(PD3DDevice *, uint32_t format, uint32_t usage)
{
    return PD3DTextureFormatSupported(format, usage);
}

int32_t DisplayMode(PD3DDevice *device, D3DDISPLAYMODE *out)
{
    PDDisplayMode mode;
    if (PDGetDesktopMode(&mode) != 0)
        return D3DERR_INVALIDCALL;
    *out = {static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height),
            static_cast<uint32_t>(mode.refreshRate), device->params.BackBufferFormat};
    return D3D_OK;
}

// Our device is never lost by itself.
int32_t CooperativeLevel(PD3DDevice *)
{
    return D3D_OK;
}

bool MakeTexture(PD3DDevice *device, PD3DTexture *t)
{
    UnitZeroRebound(device);
    glGenTextures(1, &t->glTexture);
    glBindTexture(GL_TEXTURE_2D, t->glTexture);
    // A render target is read back; given as blue, green, red, alpha words, OpenGL keeps it so
    // and writes a read-back as a copy.
    const bool target = (t->base.usage & D3DUSAGE_RENDERTARGET) != 0;
    for (uint32_t i = 0; i < t->levels; ++i)
    {
        t->surfaces[i].glTexture = t->glTexture;
        glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(t->surfaces[i].width),
                     GLsizei(t->surfaces[i].height), 0, target ? GL_BGRA : GL_RGBA,
                     target ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE, nullptr);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(t->levels - 1));
    glBindTexture(GL_TEXTURE_2D, 0);
    return t->glTexture != 0;
}

void Storage(GLuint *texture, GLenum internal, GLenum format, GLenum type, uint32_t w, uint32_t h)
{
    if (!*texture)
        glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(w), GLsizei(h), 0, format, type,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

bool SizeBuffers(PD3DDevice *device)
{
    PD3DGLDevice *gl = AsGL(device);
    ForgetShadow(device);
    const uint32_t w = device->params.BackBufferWidth, h = device->params.BackBufferHeight;
    // As for render targets: kept as blue, green, red, alpha words, which a lock reads back.
    Storage(&device->backBuffer->glTexture, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, w, h);
    Storage(&device->depth->glTexture, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
            w, h);
    Storage(&gl->frontTexture, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, gl->backFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           device->backBuffer->glTexture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, gl->frontFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->frontTexture,
                           0);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    PDGLSetSwapInterval(
        device->params.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void BindTarget(PD3DDevice *device)
{
    glBindFramebuffer(GL_FRAMEBUFFER, AsGL(device)->fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           device->target->glTexture, static_cast<GLint>(device->target->level));
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                           device->targetDepth ? device->targetDepth->glTexture : 0, 0);
}

void Clear(PD3DDevice *device, const D3DRECT &area, uint32_t flags, uint32_t colour, float z,
           uint32_t stencil)
{
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & D3DCLEAR_ZBUFFER)
        mask |= GL_DEPTH_BUFFER_BIT;
    if (flags & D3DCLEAR_STENCIL)
        mask |= GL_STENCIL_BUFFER_BIT;
    GlShadow &g = AsGL(device)->shadow;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    const GLint all[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    std::memcpy(g.colourMask, all, sizeof all);
    g.depthMask = GL_TRUE;
    g.stencilWriteMask = 0xFF;
    g.scissorOn = 1;
    g.scissor[0] = GLint(area.left);
    g.scissor[1] = GLint(area.top);
    g.scissor[2] = GLint(area.right - area.left);
    g.scissor[3] = GLint(area.bottom - area.top);
    glClearColor(float((colour >> 16) & 255) / 255.0f, float((colour >> 8) & 255) / 255.0f,
                 float(colour & 255) / 255.0f, float(colour >> 24) / 255.0f);
    glClearDepth(z);
    glClearStencil(GLint(stencil & 255));
    glEnable(GL_SCISSOR_TEST);
    glScissor(GLint(area.left), GLint(area.top), GLsizei(area.right - area.left),
              GLsizei(area.bottom - area.top));
    glClear(mask);
}

GLenum GlPrimitive(uint32_t type)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

void Draw(PD3DDevice *device, const PD3DVertexLayout &layout, const uint8_t *vertices,
          uint32_t type, uint32_t count, const uint8_t *indices)
{
    PD3DGLDevice *gl = AsGL(device);
    ApplyStates(gl, gl->fixed, layout.fog >= 0, type);
    FixedAttributes(layout, vertices);
    if (indices)
        glDrawElements(GlPrimitive(type), GLsizei(count), GL_UNSIGNED_SHORT, indices);
    else
        glDrawArrays(GlPrimitive(type), 0, GLsizei(count));
}

constexpr uint32_t kGlslSize = 48 * 1024;

// The program of a shader, made at its first draw; null when out of memory.
ShaderProgram *ProgramOf(PD3DVertexShader *shader)
{
    if (shader->backEnd)
        return static_cast<ShaderProgram *>(shader->backEnd);
    ShaderProgram *p = new (std::nothrow) ShaderProgram();
    char *text = p ? new (std::nothrow) char[kGlslSize] : nullptr;
    if (!text)
    {
        delete p;
        return nullptr;
    }
    shader->backEnd = p;
    GLuint vs = 0;
    const GLuint program =
        PD3DTranslateShader(shader->program, false, text, kGlslSize) ? BuildProgram(&vs, text) : 0;
    delete[] text;
    p->failed = program == 0;
    if (program)
        Locate(&p->slots, program, vs);
    return p;
}

// Points the attributes of a shader's inputs at the vertices (stride apart).
void ShaderAttributes(const PD3DVertexShader *shader, const uint8_t *vertices, GLsizei stride)
{
    const PD3DDeclaration &d = shader->declaration;
    for (GLuint r = 0; r < PD3D_VS_INPUTS; ++r)
    {
        if (!(shader->program.inputsRead >> r & 1) || d.offset[r] < 0)
        {
            glDisableVertexAttribArray(r);
            continue;
        }
        const uint8_t *at = vertices + d.offset[r];
        glEnableVertexAttribArray(r);
        switch (d.type[r])
        {
        case D3DVSDT_FLOAT2: glVertexAttribPointer(r, 2, GL_FLOAT, GL_FALSE, stride, at); break;
        case D3DVSDT_FLOAT3: glVertexAttribPointer(r, 3, GL_FLOAT, GL_FALSE, stride, at); break;
        case D3DVSDT_D3DCOLOR:
            glVertexAttribPointer(r, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at);
            break;
        case D3DVSDT_SHORT2: glVertexAttribPointer(r, 2, GL_SHORT, GL_FALSE, stride, at); break;
        default: glVertexAttribPointer(r, 4, GL_SHORT, GL_FALSE, stride, at); break;
        }
    }
}

void ShaderUniforms(const PD3DDevice *d, const Slots &u)
{
    glUniform4fv(u.uConstants, GLsizei(PD3D_VS_CONSTANTS), &d->constants[0][0]);
    glUniform2f(u.uDepth, d->viewport.MinZ, d->viewport.MaxZ);
    glUniform1f(u.uInf, std::numeric_limits<float>::infinity());
}

bool DrawShader(PD3DDevice *device, PD3DVertexShader *shader, const uint8_t *vertices,
                uint32_t type, uint32_t count, const uint8_t *indices)
{
    PD3DGLDevice *gl = AsGL(device);
    ShaderProgram *p = ProgramOf(shader);
    if (!p || p->failed)
        return false;
    Slots *u = ApplyStates(gl, p->slots, true, type);
    // The constants reach the program only when they changed since it last had them.
    if (u->loadedSerial != device->constantsSerial + 1)
    {
        ShaderUniforms(device, *u);
        u->loadedSerial = device->constantsSerial + 1;
    }
    const float depth[2] = {device->viewport.MinZ, device->viewport.MaxZ};
    if (!gStateShadow || std::memcmp(u->sent.depth, depth, sizeof depth) != 0)
    {
        glUniform2fv(u->uDepth, 1, depth);
        std::memcpy(u->sent.depth, depth, sizeof depth);
    }
    ShaderAttributes(shader, vertices, GLsizei(device->stride));
    if (indices)
        glDrawElements(GlPrimitive(type), GLsizei(count), GL_UNSIGNED_SHORT, indices);
    else
        glDrawArrays(GlPrimitive(type), 0, GLsizei(count));
    return true;
}

void ForgetShader(PD3DDevice *device, PD3DVertexShader *shader)
{
    const ShaderProgram *p = static_cast<const ShaderProgram *>(shader->backEnd);
    ForgetShadow(device);
    if (p && !p->failed)
    {
        FreeVariants(AsGL(device), p->slots.vertexShader);
        glDeleteProgram(p->slots.program);
        glDeleteShader(p->slots.vertexShader);
    }
    delete p;
    shader->backEnd = nullptr;
}

void EndScene(PD3DDevice *)
{
    glFlush();
}

int32_t Present(PD3DDevice *device)
{
    PD3DGLDevice *gl = AsGL(device);
    const GLint w = GLint(device->backBuffer->width), h = GLint(device->backBuffer->height);
    const bool swap = gPresentSwap && device->params.SwapEffect == D3DSWAPEFFECT_DISCARD;
    glDisable(GL_SCISSOR_TEST);
    gl->shadow.scissorOn = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl->backFbo);
    if (!swap)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl->frontFbo);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // The window's row 0 is at the bottom: the one flip of the frame.
    PDScreenRect client = {0, 0, w, h};
    PDGetClientRect(&client);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, client.bottom, w, client.bottom - h, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    if (swap)
    {
        // The presented frame's texture becomes the front, the last front's the back buffer
        // (whose pixels a discarding swap leaves undefined).
        std::swap(device->backBuffer->glTexture, gl->frontTexture);
        glBindFramebuffer(GL_FRAMEBUFFER, gl->backFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               device->backBuffer->glTexture, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, gl->frontFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               gl->frontTexture, 0);
    }
    PDGLSwapBuffers();
    BindTarget(device);
    return D3D_OK;
}

bool ReadFront(PD3DDevice *device, uint8_t *rgba)
{
    glBindTexture(GL_TEXTURE_2D, AsGL(device)->frontTexture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    UnitZeroRebound(device);
    return true;
}

void Destroy(PD3DDevice *device)
{
    PD3DGLDevice *gl = AsGL(device);
    if (gl->context)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &gl->fbo);
        glDeleteFramebuffers(1, &gl->backFbo);
        glDeleteFramebuffers(1, &gl->frontFbo);
        glDeleteTextures(1, &gl->frontTexture);
        glDeleteSamplers(D3D_STAGE_COUNT, gl->samplers);
        for (Variant &e : gl->variants)
            if (e.use == 1)
                glDeleteProgram(e.slots.program);
        glDeleteProgram(gl->fixed.program);
        glDeleteShader(gl->fixed.vertexShader);
        PDGLMakeCurrent(nullptr);
        PDGLDeleteContext(gl->context);
    }
    delete gl;
}

const PD3DBackEnd kGLBackEnd = {
    nullptr,    Activate,    TextureFormat, DisplayMode, CooperativeLevel, MakeTexture, SizeBuffers,
    BindTarget, Clear,       Draw,          DrawShader,  ForgetShader,     EndScene,    Present,
    ReadFront,  UploadLevel, ReadBack,      Forget,      Destroy,          nullptr,     nullptr,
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

void PD3DGLSetStageVariants(int32_t on)
{
    gStageVariants = on ? 1 : 0;
}

void PD3DGLSetStateShadow(int32_t on)
{
    gStateShadow = on ? 1 : 0;
}

void PD3DGLSetDirectReadBack(int32_t on)
{
    gDirectReadBack = on ? 1 : 0;
}

uint64_t PD3DGLSurfacesReadBack()
{
    return gSurfacesReadBack;
}

void PD3DGLSetPresentSwap(int32_t on)
{
    gPresentSwap = on ? 1 : 0;
}

bool PD3DGLShaderProgramMade(IDirect3DDevice8 *device, uint32_t handle)
{
    const PD3DCallGuard guard(PD3DDeviceOfDevice(device));
    const PD3DVertexShader *shader =
        PD3DFindVertexShader(reinterpret_cast<PD3DDevice *>(device), handle);
    const ShaderProgram *p = shader ? static_cast<const ShaderProgram *>(shader->backEnd) : nullptr;
    return p && !p->failed;
}

bool PD3DGLRunShaderOnce(IDirect3DDevice8 *device, uint32_t handle, const uint8_t *vertex,
                         PD3DShaderOutput *out)
{
    const PD3DCallGuard guard(PD3DDeviceOfDevice(device));
    PD3DDevice *d = reinterpret_cast<PD3DDevice *>(device);
    PD3DVertexShader *shader = d && vertex && out ? PD3DFindVertexShader(d, handle) : nullptr;
    char *text = shader ? new (std::nothrow) char[kGlslSize] : nullptr;
    if (!text)
        return false;
    PD3DActivate(d);
    // The run takes its own program, attributes and buffers.
    ForgetShadow(d);
    const GLuint vs = PD3DTranslateShader(shader->program, true, text, kGlslSize)
                          ? Compile(GL_VERTEX_SHADER, text)
                          : 0;
    delete[] text;
    if (!vs)
        return false;
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    char name[8];
    for (GLuint r = 0; r < PD3D_VS_INPUTS; ++r)
    {
        std::snprintf(name, sizeof name, "v%u", r);
        glBindAttribLocation(program, r, name);
    }
    const char *captured[] = {"xPos", "xD0", "xD1", "xT0", "xT1", "xT2", "xT3", "xMisc"};
    glTransformFeedbackVaryings(program, 8, captured, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(program);
    glDeleteShader(vs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    float result[8][4] = {};
    if (ok)
    {
        glUseProgram(program);
        Slots u;
        Locate(&u, program);
        glUniform4f(u.uView, float(d->viewport.X), float(d->viewport.Y), float(d->viewport.Width),
                    float(d->viewport.Height));
        ShaderUniforms(d, u);
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buffer);
        glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, sizeof result, nullptr, GL_STATIC_READ);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buffer);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        ShaderAttributes(shader, vertex, GLsizei(shader->declaration.stride));
        glEnable(GL_RASTERIZER_DISCARD);
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, 1);
        glEndTransformFeedback();
        glDisable(GL_RASTERIZER_DISCARD);
        glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, sizeof result, result);
        glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
        glDeleteBuffers(1, &buffer);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    if (!ok)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        out->position[i] = result[0][i];
        out->diffuse[i] = result[1][i];
        out->specular[i] = result[2][i];
        for (uint32_t t = 0; t < PD3D_VS_TEXCOORDS; ++t)
            out->tex[t][i] = result[3 + t][i];
    }
    out->fog = result[7][0];
    out->pointSize = result[7][1];
    return true;
}

int32_t PD3DCreateDevice(uint32_t deviceType, void *window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice8 **out)
{
    if (!parameters || !window || window != bzgWindow ||
        !(behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *parameters;
    PD3DFillWindowSize(&p);
    if (!PD3DParametersValid(&p))
        return D3DERR_INVALIDCALL;
    // The device is made in its own context; the caller's is current again after.
    const PD3DCallGuard call(nullptr);
    PD3DKeepCallersContext(nullptr);
    void *context = PDGLCreateContext();
    if (!context)
        return D3DERR_NOTAVAILABLE;
    if (PDGLMakeCurrent(context) != 0)
    {
        PDGLDeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    GLuint vs = 0;
    const GLuint program = BuildProgram(&vs);
    PD3DGLDevice *gl = program ? new (std::nothrow) PD3DGLDevice() : nullptr;
    if (!gl)
    {
        glDeleteProgram(program);
        glDeleteShader(vs);
        PDGLMakeCurrent(nullptr);
        PDGLDeleteContext(context);
        return D3DERR_NOTAVAILABLE;
    }
    gl->context = context;
    Locate(&gl->fixed, program, vs);
    // Points take their size from the vertices; sprite coordinates start at the top row,
    // which is OpenGL's bottom here.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_POINT_SPRITE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glGenSamplers(D3D_STAGE_COUNT, gl->samplers);
    glGenFramebuffers(1, &gl->fbo);
    glGenFramebuffers(1, &gl->backFbo);
    glGenFramebuffers(1, &gl->frontFbo);
    D3DCAPS8 caps;
    PD3DFillCaps(deviceType, &caps);
    const int32_t result = PD3DStartDevice(&gl->base, &kGLBackEnd, deviceType, behaviour, p, caps);
    if (result != D3D_OK)
        return result;
    *parameters = p;
    *out = reinterpret_cast<IDirect3DDevice8 *>(&gl->base);
    return D3D_OK;
}
