/*
 * Detects which OpenGL extensions the current context offers, records them as bits of bzgOGLCaps,
 * and binds their entry points on first use. bz_OGLExtentions runs at each display set-up. It
 * first forgets every bound entry point, then tests each extension name against the context's
 * blank-separated list through ListHolds. For each extension found it sets the capability bit and
 * any state that extension needs, and it points bzgOGLBlendEquation at the real or the empty
 * equation. The OGL_ wrappers reach OpenGL through Bind, which looks a function up once after each
 * reset.
 */
#include "backends/gl/GlExtensions.h"

#include "backends/gl/GlWindowSystem.h"
#include "console/Console.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

// This file only adds bits to this word; as a global it starts at zero.
uint32_t bzgOGLCaps;

namespace
{
// Takes the place of the blend equation when blend subtract is absent, so callers of
// bzgOGLBlendEquation need no capability check.
void NoBlendEquation(uint32_t) {}

// The extension entry points, bound on first use.
enum EntryPoint
{
    kActiveTexture,
    kClientActiveTexture,
    kBlendEquation,
    kCompressedTexImage2D,
    kEntryPoints
};

struct LazyEntry
{
    const char *name;
    const char *extension;
    void *function;
    // Set by the first lookup whether or not it found a function, so a missing function is not
    // searched for again until bz_OGL_UnbindEntryPoints.
    bool tried;
};

// Rows in EntryPoint order: Bind indexes this table by the enumerator, so a new entry point needs
// a row at the matching position.
LazyEntry gEntries[kEntryPoints] = {
    {"glActiveTextureARB", "GL_ARB_multitexture", nullptr, false},
    {"glClientActiveTextureARB", "GL_ARB_multitexture", nullptr, false},
    {"glBlendEquation", "GL_EXT_blend_subtract", nullptr, false},
    {"glCompressedTexImage2DARB", "GL_ARB_texture_compression", nullptr, false},
};

void *Bind(EntryPoint which)
{
    LazyEntry &e = gEntries[which];
    if (!e.tried)
    {
        e.tried = true;
        // The extension is checked first, so a function the driver exports without listing its
        // extension stays unused.
        e.function =
            bz_OGL_HasExtension(e.extension) ? bzgOGLWindowSystem.getProcAddress(e.name) : nullptr;
    }
    return e.function;
}

void RealBlendEquation(uint32_t mode)
{
    if (auto fn = reinterpret_cast<PFNGLBLENDEQUATIONPROC>(Bind(kBlendEquation)))
        fn(mode);
}

// Whether the blank-separated list holds this whole name.
bool ListHolds(const char *list, const char *name)
{
    if (!list || !name || !*name)
        return false;
    const size_t length = std::strlen(name);
    // Each hit advances the search by the name's length. A hit that is only the front of a longer
    // name fails the word test below. Example: "GL_EXT_bgra" in "GL_EXT_bgra_x GL_EXT_bgra" is
    // rejected at the first hit (followed by '_') and accepted at the second (after a blank,
    // ending at '\0').
    for (const char *p = list; (p = std::strstr(p, name)) != nullptr; p += length)
    {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

bool CommandRegistered()
{
    const bzConsoleState *state = bz_Console_GetState();
    for (int32_t i = 0; i < state->commandCount; ++i)
        if (state->commands[i].handler == OGL_ListExtensions)
            return true;
    return false;
}
} // namespace

void (*bzgOGLBlendEquation)(uint32_t mode) = NoBlendEquation;

bool bz_OGL_HasExtension(const char *name)
{
    return ListHolds(bzgOGLWindowSystem.extensions(), name);
}

void bz_OGL_UnbindEntryPoints()
{
    for (LazyEntry &e : gEntries)
    {
        e.function = nullptr;
        e.tried = false;
    }
}

void OGL_ActiveTexture(uint32_t unit)
{
    if (auto fn = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(Bind(kActiveTexture)))
        fn(unit);
}

void OGL_ClientActiveTexture(uint32_t unit)
{
    if (auto fn = reinterpret_cast<PFNGLCLIENTACTIVETEXTUREARBPROC>(Bind(kClientActiveTexture)))
        fn(unit);
}

void OGL_CompressedTexImage2D(uint32_t target, int32_t level, uint32_t internalFormat,
                              int32_t width, int32_t height, int32_t border, int32_t size,
                              const void *data)
{
    if (auto fn = reinterpret_cast<PFNGLCOMPRESSEDTEXIMAGE2DARBPROC>(Bind(kCompressedTexImage2D)))
        fn(target, level, internalFormat, width, height, border, size, data);
}

void bz_OGLExtentions()
{
    // A new context may give other addresses, so every entry point is looked up afresh.
    bz_OGL_UnbindEntryPoints();
    if (bz_OGL_HasExtension("GL_EXT_separate_specular_color"))
    {
        bzgOGLCaps |= BZ_OGL_CAP_SEPARATE_SPECULAR;
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    }
    if (bz_OGL_HasExtension("GL_ARB_texture_env_combine"))
    {
        bzgOGLCaps |= BZ_OGL_CAP_COMBINE | BZ_OGL_CAP_COMBINE_STAGES;
        // Combine mode goes on unit 1 and then unit 0, leaving unit 0 active. Without multitexture
        // the unit switches do nothing, and both calls set the current unit.
        OGL_ActiveTexture(GL_TEXTURE1_ARB);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
        OGL_ActiveTexture(GL_TEXTURE0_ARB);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
    }
    if (bz_OGL_HasExtension("GL_EXT_blend_subtract"))
    {
        bzgOGLCaps |= BZ_OGL_CAP_BLEND_SUBTRACT;
        bzgOGLBlendEquation = RealBlendEquation;
        // Starts the equation at plain addition.
        bzgOGLBlendEquation(GL_FUNC_ADD);
    }
    else
        bzgOGLBlendEquation = NoBlendEquation;
    if (bz_OGL_HasExtension("GL_ARB_multitexture"))
        bzgOGLCaps |= BZ_OGL_CAP_MULTITEXTURE;
    if (bz_OGL_HasExtension("GL_ARB_texture_compression") &&
        bz_OGL_HasExtension("GL_EXT_texture_compression_s3tc"))
        bzgOGLCaps |= BZ_OGL_CAP_COMPRESSION;
    if (bz_OGL_HasExtension("GL_EXT_bgra"))
        bzgOGLCaps |= BZ_OGL_CAP_BGRA;
    if (bz_OGL_HasExtension("GL_ARB_matrix_palette"))
        bzgOGLCaps |= BZ_OGL_CAP_MATRIX_PALETTE;
    if (bz_OGL_HasExtension("GL_ARB_texture_env_crossbar"))
        bzgOGLCaps |= BZ_OGL_CAP_CROSSBAR;
    if (bz_OGL_HasExtension("GL_EXT_texture_lod_bias"))
    {
        bzgOGLCaps |= BZ_OGL_CAP_LOD_BIAS;
        if (bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE)
        {
            OGL_ActiveTexture(GL_TEXTURE1_ARB);
            glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, BZ_OGL_LOD_BIAS);
            OGL_ActiveTexture(GL_TEXTURE0_ARB);
        }
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, BZ_OGL_LOD_BIAS);
    }
    glEnable(GL_DEPTH_TEST);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Every display set-up runs this, and registering adds a row each time, so a second set-up
    // (a mode change) would list the command twice; it is registered only while no row has
    // its handler.
    if (!CommandRegistered())
        bz_Console_RegisterCommand("bz_OGLExtentions", "List opengl extensions\n", 0,
                                   OGL_ListExtensions);
}

int32_t OGL_ListExtensions(int32_t, char **)
{
    // At most 4000 characters are copied. A longer list is cut there, and the copy is always
    // terminated.
    constexpr size_t kMaxCopied = 4000;
    char copy[kMaxCopied + 1];
    const char *names = bzgOGLWindowSystem.extensions();
    const size_t length = names ? strnlen(names, kMaxCopied) : 0;
    if (length)
        std::memcpy(copy, names, length);
    copy[length] = '\0';
    // Each blank ends a name.
    for (size_t i = 0; i < length; ++i)
        if (copy[i] == ' ')
            copy[i] = '\0';
    // Steps from each name past its terminator; runs of blanks leave empty strings that the test
    // skips. Example: "A  B" becomes A, \0, \0, B: i = 0 prints A, i = 2 is empty, i = 3 prints B.
    for (size_t i = 0; i < length; i += std::strlen(copy + i) + 1)
        if (copy[i])
            bz_Console_Printf("%s\n", copy + i);
    return 0;
}
