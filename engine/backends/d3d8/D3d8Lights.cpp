#include "backends/d3d8/D3d8Lights.h"

#include "backends/d3d8/D3d8State.h"
#include "core/Error.h"
#include "device/RenderTable.h"
#include "models/Model.h"
#include "models/ModelPrepare.h"
#include "models/ModelProcessing.h"
#include "models/Skeleton.h"
#include "scene/Light.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>

bzDX8Lights bzgDX8Lights = {{}, {}, BZ_DX8_FIRST_LIGHT_REGISTER, {}};

namespace
{
IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

template <typename T> void Release(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

uint32_t BufferUsage()
{
    return bzgDX8State.hardwareVertices ? D3DUSAGE_WRITEONLY
                                        : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
}

float Dot(const float a[3], const bzV3 &b)
{
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// One index buffer of count 16-bit indices filled from the array; null on failure.
IDirect3DIndexBuffer8 *MakeIndexBuffer(const uint16_t *indices, uint32_t count)
{
    IDirect3DDevice8 *d = Device();
    IDirect3DIndexBuffer8 *buffer = nullptr;
    if (!d || d->methods->CreateIndexBuffer(d, count * 2u, BufferUsage(), D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &buffer) != 0)
        return nullptr;
    uint8_t *out = nullptr;
    if (indices && buffer->methods->Lock(buffer, 0, 0, &out, D3DLOCK_NOSYSLOCK) == 0 && out)
    {
        std::memcpy(out, indices, count * 2u);
        buffer->methods->Unlock(buffer);
    }
    return buffer;
}
} // namespace

uint32_t DX8_ShadowTriangles(const bzModelPart *part)
{
    // The buffer holds six bytes (three 16-bit indices) a triangle.
    auto *ib = part ? static_cast<IDirect3DIndexBuffer8 *>(part->deviceBuffers[1]) : nullptr;
    D3DINDEXBUFFER_DESC desc = {};
    if (!ib || ib->methods->GetDesc(ib, &desc) != 0)
        return 0;
    return desc.Size / 6u;
}

int32_t DX8_SetLight(int32_t, const void *lightLump, const void *matrix)
{
    const auto *lump = static_cast<const bzLump *>(lightLump);
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    if (!lump || !lump->object || key.lightCount >= BZ_DX8_MAX_LIGHTS || key.lightCount < 0)
        return -1;
    const auto *light = static_cast<const bzLight *>(lump->object);
    if (light->type == 9 || !(lump->flags & 1u))
        return -1;
    const int32_t n = key.lightCount++;
    uint8_t &kind = key.lightKind[n];
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_DIRLIGHT: kind = uint8_t((kind & ~7u) | 0u); break;
    case BZ_LUMP_TYPE_POINTLIGHT: kind = uint8_t((kind & ~7u) | 1u); break;
    case BZ_LUMP_TYPE_SPOTLIGHT: kind = uint8_t((kind & ~7u) | 2u); break;
    case BZ_LUMP_TYPE_AMBIENTLIGHT: kind = uint8_t((kind & ~7u) | 3u); break;
    default: break;
    }
    // The specular bit. The key keeps no separate light word: its bit 0 ("a light wants
    // specular") is set by every light, so a light count above 0 stands for it.
    kind |= 8u;
    bzgDX8Lights.position[n][3] = 1.0f;
    bzgDX8Lights.direction[n][3] = 1.0f;
    if (const auto *m = static_cast<const bzM34 *>(matrix))
    {
        bzgDX8Lights.position[n][0] = m->row[3].x;
        bzgDX8Lights.position[n][1] = m->row[3].y;
        bzgDX8Lights.position[n][2] = m->row[3].z;
        const bzV3 d = m->row[2];
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float s = length > 0.0f ? 1.0f / length : 0.0f;
        bzgDX8Lights.direction[n][0] = d.x * s;
        bzgDX8Lights.direction[n][1] = d.y * s;
        bzgDX8Lights.direction[n][2] = d.z * s;
    }
    const uint32_t c = light->parameter1;
    const float range = light->range;
    SetCachedShaderConstantF(22 + 3 * uint32_t(n), float((c >> 16) & 255) / 255.0f,
                             float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                             range > 0.0f ? 1.0f / range : 0.001f);
    const float k0 = light->constantAttenuation, k1 = light->linearAttenuation,
                k2 = light->quadraticAttenuation;
    const float sum = k0 + k1 * range + k2 * range * range;
    // A light with no attenuation terms (or a range of 0 with only distance terms) has a sum of
    // 0: a guard against the division by zero, whose infinity would reach every vertex the light
    // lights as an infinity or NaN; the register gets 0 instead.
    SetCachedShaderConstantF(24 + 3 * uint32_t(n), k0, k1, k2, sum != 0.0f ? 1.0f / sum : 0.0f);
    bzgDX8Lights.nextRegister += 3;
    return n;
}

void DX8_DisableLights()
{
    bzgDX8Lights.nextRegister = BZ_DX8_FIRST_LIGHT_REGISTER;
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    key.lightCount = 0;
    std::memset(key.lightKind, 0, sizeof key.lightKind);
}

bool DX8_LightInObjectSpace(int32_t n, const bzM34 *matrix, float out[3])
{
    const bzDX8VertexShaderKey &key = bzgDX8State.key;
    if (!matrix || n < 0 || n >= key.lightCount || n >= BZ_DX8_MAX_LIGHTS)
        return false;
    const uint32_t kind = key.lightKind[n] & 7u;
    if (kind == 0)
    {
        const float *d = bzgDX8Lights.direction[n];
        for (int i = 0; i < 3; ++i)
            out[i] = Dot(d, matrix->row[i]);
        return true;
    }
    // A point or ambient light: its position from the object. A spot light gives none: the
    // generated shader adds no lighting for it, so it needs no object-space register, and with
    // no vector it draws no shadow volume.
    if (kind == 1 || kind == 3)
    {
        const float *p = bzgDX8Lights.position[n];
        const float v[3] = {p[0] - matrix->row[3].x, p[1] - matrix->row[3].y,
                            p[2] - matrix->row[3].z};
        for (int i = 0; i < 3; ++i)
            out[i] = Dot(v, matrix->row[i]);
        return true;
    }
    return false;
}

void DX8_SetObjectLighting(const bzM34 *matrix)
{
    const bzDX8VertexShaderKey &key = bzgDX8State.key;
    for (int32_t n = 0; n < key.lightCount && n < BZ_DX8_MAX_LIGHTS; ++n)
    {
        float v[3];
        if (!DX8_LightInObjectSpace(n, matrix, v))
            continue;
        const uint32_t reg = 23 + 3 * uint32_t(n);
        float *kept = bzgDX8Lights.objectSpace[n];
        kept[0] = v[0];
        kept[1] = v[1];
        kept[2] = v[2];
        const uint32_t kind = key.lightKind[n] & 7u;
        if (kind == 0)
        {
            SetCachedShaderConstantF(reg, v[0], v[1], v[2], 1.0f);
            // The half vector: the direction plus the third column of the 3x3.
            float h[3] = {1.001f * v[0] + matrix->row[0].z, 1.001f * v[1] + matrix->row[1].z,
                          1.001f * v[2] + matrix->row[2].z};
            const float l = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            const float s = l > 0.0f ? 1.0f / l : 0.0f;
            SetCachedShaderConstantF(reg + 1, h[0] * s, h[1] * s, h[2] * s, 1.0f);
        }
        else
        {
            // The fourth component is left as it was.
            uint32_t words[4];
            std::memcpy(words, bzgDX8State.constants[reg], sizeof words);
            std::memcpy(&words[0], &v[0], 4);
            std::memcpy(&words[1], &v[1], 4);
            std::memcpy(&words[2], &v[2], 4);
            SetCachedShaderConstant(reg, words);
        }
    }
}

void DX8_SetEyeConstant(const bzM34 *matrix)
{
    // The camera's origin taken back through the object's matrix (rows may carry a scale).
    float e[3];
    const bzV3 &t = matrix->row[3];
    for (int i = 0; i < 3; ++i)
    {
        const bzV3 &r = matrix->row[i];
        const float l2 = r.x * r.x + r.y * r.y + r.z * r.z;
        e[i] = l2 > 0.0f ? -(t.x * r.x + t.y * r.y + t.z * r.z) / l2 : 0.0f;
    }
    SetCachedShaderConstantF(12, e[0], e[1], e[2], 0.0f);
}

int32_t CreateModelVertexBuffers(bzModelPart *part)
{
    IDirect3DDevice8 *d = Device();
    if (!part || !d || part->vertexCount <= 0 || part->vertexStride == 0)
        return 0;
    const uint32_t bytes = uint32_t(part->vertexCount) * part->vertexStride;
    auto *&vb = reinterpret_cast<IDirect3DVertexBuffer8 *&>(part->deviceBuffers[0]);
    if (vb)
    {
        D3DVERTEXBUFFER_DESC desc = {};
        if (vb->methods->GetDesc(vb, &desc) == 0 && desc.Size >= bytes)
            return 0;
        Release(vb);
    }
    if (d->methods->CreateVertexBuffer(d, bytes, BufferUsage(), 0, D3DPOOL_MANAGED, &vb) != 0)
    {
        vb = nullptr;
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    return 0;
}

int32_t FillModelVertexBuffer(bzModelPart *part)
{
    auto *vb = part ? static_cast<IDirect3DVertexBuffer8 *>(part->deviceBuffers[0]) : nullptr;
    if (!vb)
        return 0;
    uint8_t *out = nullptr;
    if (vb->methods->Lock(vb, 0, 0, &out, D3DLOCK_NOSYSLOCK) != 0 || !out)
    {
        bzgLastError = BZ_ERROR_IMGMAP_NO_PIXELS; // the lock failure code, 12
        return 12;
    }
    // The models library's per-vertex packer is PackModelVertex: it writes the vertex in the
    // part's hardware format, bone indices and weights included, so no packer of the skin's own
    // is needed.
    for (int32_t v = 0; v < part->vertexCount; ++v)
        PackModelVertex(part, v, out + uint32_t(v) * part->vertexStride);
    vb->methods->Unlock(vb);
    return 0;
}

int32_t DX8_BuildModelBuffers(bzModel *model)
{
    if (!model || !model->part)
        return 0;
    if (int32_t code = CreateModelVertexBuffers(model->part))
        return code;
    return FillModelVertexBuffer(model->part);
}

int32_t DX8_RebuildModelIndices(bzModel *model)
{
    if (!model || !model->part)
        return 0;
    bzModelPart *part = model->part;
    if (int32_t code = DX8_BuildModelBuffers(model))
        return code;
    // The index bytes made are counted in the model module's one total of index bytes, a
    // statistic that nothing reads back, rather than in a total of each part.
    for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
    {
        bzMaterialEntry &e = part->entries[i];
        Release(reinterpret_cast<IDirect3DIndexBuffer8 *&>(e.stripBuffer));
        Release(reinterpret_cast<IDirect3DIndexBuffer8 *&>(e.listBuffer));
        if (e.stripIndexCount != 0 && e.stripIndices)
        {
            e.stripBuffer = MakeIndexBuffer(e.stripIndices, e.stripIndexCount);
            if (e.stripBuffer)
                bzgModelIndexBytes += e.stripIndexCount * 2u;
        }
        if (e.listIndexCount != 0 && e.listIndices)
        {
            e.listBuffer = MakeIndexBuffer(e.listIndices, e.listIndexCount);
            if (e.listBuffer)
                bzgModelIndexBytes += e.listIndexCount * 2u;
        }
    }
    return 0;
}

void DX8_FreeModelBuffers(bzModel *model)
{
    if (!model || !model->part)
        return;
    bzModelPart *part = model->part;
    for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
    {
        Release(reinterpret_cast<IDirect3DIndexBuffer8 *&>(part->entries[i].stripBuffer));
        Release(reinterpret_cast<IDirect3DIndexBuffer8 *&>(part->entries[i].listBuffer));
    }
    Release(reinterpret_cast<IDirect3DVertexBuffer8 *&>(part->deviceBuffers[0]));
    Release(reinterpret_cast<IDirect3DIndexBuffer8 *&>(part->deviceBuffers[1]));
}

void PackSkinWeights(bzModelPart *part)
{
    if (!part || !part->skeleton || !part->skeleton->vertexInfluences)
        return;
    const bzSkeleton &s = *part->skeleton;
    for (int32_t v = 0; v < part->vertexCount; ++v)
    {
        const bzSkinInfluences &in = s.vertexInfluences[v];
        for (int32_t slot = 0; slot < 4; ++slot)
        {
            uint8_t weight = 0, bone = 0;
            if (slot < in.count && s.influenceWeights && s.influenceBones)
            {
                const uint32_t k = uint32_t(in.first + slot);
                if (k < s.influenceCount)
                {
                    weight = uint8_t(s.influenceWeights[k] * 255.0001f);
                    bone = uint8_t(s.influenceBones[k] * 2);
                }
            }
            if (part->boneWeights[slot])
                part->boneWeights[slot][v] = weight;
            if (part->boneIndices[slot])
                part->boneIndices[slot][v] = bone;
        }
    }
}

void DX8_UpdateModelVertices(bzModel *model)
{
    if (!model || !model->part || !model->part->skeleton)
        return;
    bzModelPart *part = model->part;
    part->flags |= BZ_PART_CHANGED;
    // The models library's normal rebuild is RecalcModelPartNormals; it takes the model alone
    // and always recomputes every vertex normal from the faces, which is what passing -1 for
    // every option word of a normal generator asks for.
    RecalcModelPartNormals(model);
    PackSkinWeights(part);
    part->flags &= ~uint32_t(BZ_PART_ACCESSING);
    if (part->flags & BZ_PART_CHANGED)
    {
        const int32_t code = bzgRenderTable.PDBuildModelBuffers
                                 ? bzgRenderTable.PDBuildModelBuffers(model)
                                 : DX8_BuildModelBuffers(model);
        if (code == 0)
            part->flags &= ~uint32_t(BZ_PART_CHANGED);
    }
    if (part->positions[0])
        part->skeleton->skinnedPositionsDefault = part->positions[0];
}
