// The device's vertex shaders: creation from a declaration and assembled tokens, handles, and
// the run of the bound shader over a draw's vertices, which become pre-transformed vertices of
// the viewport that the back end draws as any others.
#include "pc/d3d8/D3d8Internal.h"
#include "pc/d3d8/D3d8Shader.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The module's state: whether every device interprets its shaders.
struct ShaderState
{
    bool interpreter;
};
ShaderState gShaderState = {false};

// A shaded vertex: x, y, z, 1/w of the viewport; diffuse and specular words; fog factor; four
// sets of two texture coordinates; point size.
constexpr uint32_t kShadedSize = 64;
constexpr uint32_t kMaxShaders = 1u << 16;

uint32_t Word(const float c[4])
{
    uint32_t word = 0;
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i)
        word |= uint32_t(std::lround(c[i] * 255.0f)) << shifts[i];
    return word;
}
} // namespace

void PD3DUseShaderInterpreter(int32_t on)
{
    gShaderState.interpreter = on != 0;
}

bool PD3DShaderInterpreterUsed()
{
    return gShaderState.interpreter;
}

int32_t PD3DCreateVertexShader(PD3DDevice *d, const uint32_t *declaration, const uint32_t *function,
                               uint32_t *handle)
{
    PD3DVertexShader *shader = new (std::nothrow) PD3DVertexShader;
    if (shader)
        shader->backEnd = nullptr;
    if (!shader)
        return D3DERR_OUTOFVIDEOMEMORY;
    uint32_t used = 0;
    if (!PD3DParseDeclaration(declaration, PD3D_VS_MAX_DECLARATION, &shader->declaration) ||
        !PD3DDecodeShader(function, PD3D_VS_MAX_TOKENS, &shader->program, &used))
    {
        delete shader;
        return D3DERR_INVALIDCALL;
    }
    // Every input the shader reads must come from the declaration.
    for (uint32_t r = 0; r < PD3D_VS_INPUTS; ++r)
        if ((shader->program.inputsRead >> r & 1) && shader->declaration.offset[r] < 0)
        {
            delete shader;
            return D3DERR_INVALIDCALL;
        }
    uint32_t slot = 0;
    while (slot < d->shaderCapacity && d->shaders[slot])
        ++slot;
    if (slot == d->shaderCapacity)
    {
        const uint32_t capacity = d->shaderCapacity ? d->shaderCapacity * 2 : 64;
        PD3DVertexShader **grown =
            capacity <= kMaxShaders ? new (std::nothrow) PD3DVertexShader *[capacity]() : nullptr;
        if (!grown)
        {
            delete shader;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        if (d->shaderCapacity)
            std::memcpy(grown, d->shaders, sizeof(PD3DVertexShader *) * d->shaderCapacity);
        delete[] d->shaders;
        d->shaders = grown;
        d->shaderCapacity = capacity;
    }
    d->shaders[slot] = shader;
    *handle = 2 * slot + 1;
    return D3D_OK;
}

PD3DVertexShader *PD3DFindVertexShader(const PD3DDevice *d, uint32_t handle)
{
    if (!PD3DIsShaderHandle(handle) || handle / 2 >= d->shaderCapacity)
        return nullptr;
    return d->shaders[handle / 2];
}

bool PD3DDeleteVertexShader(PD3DDevice *d, uint32_t handle)
{
    PD3DVertexShader *shader = PD3DFindVertexShader(d, handle);
    if (!shader)
        return false;
    if (d->backEnd->forgetShader)
        PD3DActiveBackEnd(d)->forgetShader(d, shader);
    delete shader;
    d->shaders[handle / 2] = nullptr;
    return true;
}

uint32_t PD3DVertexShaderStride(const PD3DVertexShader *shader)
{
    return shader->declaration.stride;
}

const uint8_t *PD3DShadeVertices(PD3DDevice *d, const PD3DVertexShader *shader,
                                 const uint8_t *vertices, uint32_t stride, uint32_t count,
                                 PD3DVertexLayout *layout)
{
    if (!PD3DGrowBuffer(&d->shaded, &d->shadedSize, uint64_t(count) * kShadedSize))
        return nullptr;
    const D3DVIEWPORT8 &v = d->viewport;
    float inputs[PD3D_VS_INPUTS][4];
    PD3DShaderOutput o;
    for (uint32_t i = 0; i < count; ++i)
    {
        PD3DReadInputs(shader->declaration, vertices + uint64_t(i) * stride, inputs);
        PD3DRunShader(shader->program, d->constants, inputs, &o);
        // Clip space to the viewport; 1/w goes with it so that the rasteriser gets the clip
        // position back and clips and interpolates as it would have.
        const float w = o.position[3];
        const float rhw = w != 0.0f ? 1.0f / w : 0.0f;
        float out[4];
        out[0] = float(v.X) + (o.position[0] * rhw + 1.0f) * 0.5f * float(v.Width);
        out[1] = float(v.Y) + (1.0f - o.position[1] * rhw) * 0.5f * float(v.Height);
        out[2] = v.MinZ + o.position[2] * rhw * (v.MaxZ - v.MinZ);
        out[3] = rhw;
        uint8_t *p = d->shaded + uint64_t(i) * kShadedSize;
        std::memcpy(p, out, 16);
        const uint32_t diffuse = Word(o.diffuse), specular = Word(o.specular);
        std::memcpy(p + 16, &diffuse, 4);
        std::memcpy(p + 20, &specular, 4);
        std::memcpy(p + 24, &o.fog, 4);
        for (uint32_t t = 0; t < PD3D_VS_TEXCOORDS; ++t)
            std::memcpy(p + 28 + 8 * t, o.tex[t], 8);
        std::memcpy(p + 60, &o.pointSize, 4);
    }
    layout->size = kShadedSize;
    layout->stride = kShadedSize;
    layout->diffuse = 16;
    layout->specular = 20;
    layout->fog = 24;
    layout->tex = 28;
    layout->texSets = PD3D_VS_TEXCOORDS;
    layout->pointSize = 60;
    return d->shaded;
}

void PD3DFreeVertexShaders(PD3DDevice *d)
{
    for (uint32_t i = 0; i < d->shaderCapacity; ++i)
        if (d->shaders[i])
        {
            if (d->backEnd->forgetShader)
                PD3DActiveBackEnd(d)->forgetShader(d, d->shaders[i]);
            delete d->shaders[i];
        }
    delete[] d->shaders;
    d->shaders = nullptr;
    d->shaderCapacity = 0;
    delete[] d->shaded;
    d->shaded = nullptr;
    d->shadedSize = 0;
}
