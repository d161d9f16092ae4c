#include "backends/d3d8/D3d8Particles.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Random.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "maths/Types.h"
#include "render/SkidRibbon.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

bzDX8Particles bzgDX8Particles = {};

namespace
{
constexpr uint32_t kQuadFormat = 0x804;      // position, two colours
constexpr uint32_t kStreakFormat = 0x1404;   // position, colour, one pair
constexpr uint32_t kRandomAFormat = 0x800;   // two colours
constexpr uint32_t kRandomBFormat = 0x40000; // particle data of four shorts
constexpr float kStreakK = 65791.742f;
constexpr float kSquareK = 65536.0f;
constexpr uint32_t kFadeIn = 0x40;
constexpr uint32_t kLinearRamp = 0x800;

struct Vec
{
    float x, y, z;
};
Vec Add(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec Sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Scale(Vec a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
Vec Of(const bzV3 &v)
{
    return {v.x, v.y, v.z};
}

// The camera's axis in the drawn object's frame: column c of the world matrix's 3x3.
Vec CameraAxis(int c)
{
    const bzM34 &m = DX8_CurrentWorldMatrix();
    const float *r0 = &m.row[0].x, *r1 = &m.row[1].x, *r2 = &m.row[2].x;
    return {r0[c], r1[c], r2[c]};
}

void PutVertex(uint8_t *out, Vec p, uint32_t colour, uint32_t second)
{
    const float v[3] = {p.x, p.y, p.z};
    std::memcpy(out, v, 12);
    std::memcpy(out + 12, &colour, 4);
    std::memcpy(out + 16, &second, 4);
}

void PutStreakVertex(uint8_t *out, Vec p, uint32_t colour, float u, float v)
{
    const float xyz[3] = {p.x, p.y, p.z};
    std::memcpy(out, xyz, 12);
    std::memcpy(out + 12, &colour, 4);
    std::memcpy(out + 16, &u, 4);
    std::memcpy(out + 20, &v, 4);
}

// Stage 0 by the texture: texture x diffuse, an alpha image's colour from the diffuse alone,
// or the diffuse alone without a texture; the image bound and the stages above off.
void TextureOrDiffuseStage(const bz_IMGMAP *image, bool alphaFromDiffuseOnly)
{
    const uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
    if (!image)
        SetStageOps(0, T, D3DTOP_SELECTARG2, D, T, D3DTOP_SELECTARG2, D);
    else
    {
        const uint32_t colourOp =
            image->format == BZ_IMAGE_ALPHA ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE;
        SetStageOps(0, T, colourOp, D, T,
                    alphaFromDiffuseOnly ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE, D);
    }
    SetCachedTexture(0, image);
    DisableStagesFrom(1);
}

// Lighting and specular off, the vertex colour with its alpha, no alpha test, blended, depth
// tested without writes, no culling. Fog is left as the viewport's fog set-up made it: the
// quads are fogged like the scene around them, and nothing here would turn it back on for the
// queue items drawn after them in the same viewport.
void CommonQuadStates()
{
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedDepthStates(1, 0, D3DCMP_LESSEQUAL);
    SetKeyLighting(0, 0);
    SetKeyColourUse(1);
    bzgDX8State.key.flags[0] |= 0x80u;
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
}

// The common quad states with specular off, the clipping given and stage 0 filtered by the
// filter given, without mip-maps.
void ParticleStates(uint32_t clipping, uint32_t filter)
{
    CommonQuadStates();
    SetCachedRenderState(D3DRS_SPECULARENABLE, 0);
    SetCachedClipping(clipping);
    SetCachedStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    SetCachedStageState(0, D3DTSS_MAGFILTER, filter);
    SetCachedStageState(0, D3DTSS_MINFILTER, filter);
}

// Stage 0's coordinates from the second colour item with the atlas frame in its alpha.
// A column or row count that is not above 0 (or not a number) takes the scale of one cell, 1.0,
// the whole image, as an array has at creation: its reciprocal would be an infinity or a
// negative scale, and the shader would hand the sampler coordinates that are not numbers or
// that step outside the image.
void AtlasStage(float columns, float rows)
{
    bzgDX8State.key.stage[0] = 0xB0;
    bzgDX8State.key.flags[0] = uint8_t((bzgDX8State.key.flags[0] & ~3u) | 1u);
    SetCachedShaderConstantF(18, columns > 0.0f ? 1.0f / columns : 1.0f,
                             rows > 0.0f ? 1.0f / rows : 1.0f, 0.0f, 0.0f);
}

uint32_t Corner(bool right, bool lower, uint32_t frame)
{
    return (frame & 255u) << 24 | (right ? 0xFF0000u : 0u) | (lower ? 0xFF00u : 0u);
}

float Length2(Vec v)
{
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

Vec Normalised(Vec v, Vec fallback, float least)
{
    const float l2 = Length2(v);
    if (l2 < least || l2 == 0.0f)
        return fallback;
    return Scale(v, 1.0f / std::sqrt(l2));
}

uint8_t Channel(uint32_t base, int16_t delta, int32_t f)
{
    return uint8_t(base + uint32_t((int32_t{delta} * f) >> 16));
}
} // namespace

uint32_t DX8_ParticleColour(const bzParticle &p, uint32_t flags, float k)
{
    const float life = p.age;
    float r = 0.0f;
    if (flags & kLinearRamp)
        r = life;
    else
    {
        r = std::max(0.0f, (life - 0.75f) * 4.0f);
        if ((flags & kFadeIn) && life < 0.25f)
            r = 1.0f - std::min(1.0f, life * 4.0f);
    }
    const int32_t f = int32_t(r * k);
    const uint32_t c = p.startColour;
    const uint8_t red = Channel((c >> 16) & 0xFF, p.deltaRG[0], f);
    const uint8_t green = Channel((c >> 8) & 0xFF, p.deltaRG[1], f);
    const uint8_t blue = Channel(c & 0xFF, p.deltaBA[0], f);
    const uint8_t alpha = Channel(c >> 24, p.deltaBA[1], f);
    return uint32_t{alpha} << 24 | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

void ResetSpriteStates(const bz_IMGMAP *image)
{
    // No culling, depth tested without writes, no specular, clipping on, blended, no alpha
    // test, clamped linear-filtered stage 0 without mip-maps from the image, the stages above
    // off.
    ParticleStates(1, D3DTEXF_LINEAR);
    SetCachedStageState(0, D3DTSS_ADDRESSU, 3);
    SetCachedStageState(0, D3DTSS_ADDRESSV, 3);
    TextureOrDiffuseStage(image, false);
}

void SetupQuadBlockStates(const bzQuadBlockArray *array)
{
    if (!array)
        return;
    // Besides the array's own states the quads are depth tested without writing depth, as the
    // particles are.
    CommonQuadStates();
    SetCachedRenderState(D3DRS_SPECULARENABLE, 0);
    SetCachedClipping(1);
    SetBlendKind(array->blend);
    SetCachedStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetCachedStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetCachedStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    SetCachedStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetCachedStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    const bz_IMGMAP *image = array->image && array->image->texture ? array->image : nullptr;
    const uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
    if (!image)
        SetStageOps(0, T, D3DTOP_SELECTARG2, D, T, D3DTOP_SELECTARG2, D);
    else if (image->format == BZ_IMAGE_ALPHA)
        SetStageOps(0, T, D3DTOP_SELECTARG2, D, T, D3DTOP_MODULATE, D);
    else
        SetStageOps(0, T, D3DTOP_MODULATE, D, T, D3DTOP_MODULATE, D);
    SetCachedTexture(0, image);
    DisableStagesFrom(1);
    AtlasStage(array->columns, array->rows);
}

void DX8_DrawQuadBlockArray(bzViewport *viewport, bzLump *lump)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_QUADBLOCKARRAY || !lump->object)
        return;
    const auto *array = static_cast<const bzQuadBlockArray *>(lump->object);
    if (!array->quads || array->count == 0)
        return;
    DX8_SetWorldMatrix(&lump->worldMatrix, viewport);
    SetupQuadBlockStates(array);

    const Vec right = CameraAxis(0), up = CameraAxis(1);
    uint32_t remaining = array->count;
    uint32_t written = 0; // quads looked at
    while (remaining > 0)
    {
        const uint32_t batch = std::min(remaining, BZ_DX8_QUAD_BATCH);
        uint32_t first = 0;
        VertexBufferRecord *r = VBPool_Reserve(kQuadFormat, batch * 6, &first);
        if (!r)
            return;
        uint32_t quads = 0;
        while (quads < batch && written < array->count)
        {
            const bzQuad &q = array->quads[written++];
            if (!(q.flags & BZ_QUAD_VISIBLE))
                continue;
            if (r->vertices)
            {
                const float a = q.width * 0.5f, b = q.height * 0.5f, c = array->lift * q.height;
                const Vec p = Of(q.centre);
                const Vec tl = Sub(Add(p, Scale(up, c + b)), Scale(right, a));
                const Vec tr = Add(Add(p, Scale(up, c + b)), Scale(right, a));
                const Vec br = Add(Add(p, Scale(up, c - b)), Scale(right, a));
                const Vec bl = Sub(Add(p, Scale(up, c - b)), Scale(right, a));
                const uint32_t f = q.frame;
                uint8_t *out = r->vertices + quads * 6 * r->stride;
                const Vec corners[6] = {tl, br, bl, tl, tr, br};
                const uint32_t codes[6] = {Corner(false, false, f), Corner(true, true, f),
                                           Corner(false, true, f),  Corner(false, false, f),
                                           Corner(true, false, f),  Corner(true, true, f)};
                for (int k = 0; k < 6; ++k)
                    PutVertex(out + k * r->stride, corners[k], q.colour, codes[k]);
            }
            ++quads;
        }
        VBPool_UnlockDraw(r, D3DPT_TRIANGLELIST, first, r->vertices ? quads * 2 : 0u);
        if (written >= array->count)
            return;
        remaining = array->count - written;
    }
}

namespace
{
// The emitter lump's system with the world matrix set from the viewport, or null. The emitter
// fields these drawers read (flags, image, the two particle lists with their counts and blend
// modes, the size and streak factors) are those of the lump's object, bzParticleSystem
// (scene/ParticleSystem.h). The engine's bzParticleEmitter is another record, the pooled
// emitters' (scene/PooledEmitter.h, the object of a POOLED_EMITTER lump), which these slots never
// see, so that name is not used here.
bzParticleSystem *SpriteSystem(bzLump *lump, bzViewport *viewport)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_PARTICLE_EMITTER || !lump->object)
        return nullptr;
    if (viewport)
        DX8_SetWorldMatrix(&viewport->viewMatrix, viewport);
    return static_cast<bzParticleSystem *>(lump->object);
}
} // namespace

void DX8_PrepareSprites(bzLump *lump, bzViewport *viewport)
{
    bzParticleSystem *system = SpriteSystem(lump, viewport);
    if (!system)
        return;
    ++bzgDX8Particles.emitters;
    bz_ParticleSystem_AddDrawn(0, 1);
    ParticleStates(0, D3DTEXF_POINT);
    const bz_IMGMAP *image =
        system->texture && system->texture->texture ? system->texture : nullptr;
    TextureOrDiffuseStage(image, false);
    bzgDX8State.key.stage[0] = 0;
    bzgDX8State.key.flags[0] = uint8_t((bzgDX8State.key.flags[0] & ~3u) | 1u);

    const Vec view = CameraAxis(2);
    const float baseLength = system->renderFactors[0];
    const float width = system->renderFactors[1];
    const float perSpeed2 = system->renderFactors[2];
    for (int l = 1; l >= 0; --l)
    {
        bzParticleLayer &list = system->layers[l];
        const bzParticle *p = list.head;
        while (list.count > 0)
        {
            const uint32_t n = std::min(uint32_t(list.count), BZ_DX8_QUAD_BATCH);
            list.count -= int32_t(n);
            uint32_t first = 0;
            VertexBufferRecord *r = VBPool_Reserve(kStreakFormat, n * 6, &first);
            if (!r)
            {
                // The rest of the list is not drawn this frame; its count goes to 0 as on every
                // other way out, so the counts are 0 after the streaks whatever happened. A count
                // left over would have another drawing of the emitter this frame (a second
                // viewport) start again at the list's head and draw its first particles twice.
                list.count = 0;
                break;
            }
            SetBlendKind(int32_t(list.mode));
            uint32_t written = 0;
            for (; written < n && p; p = p->next, ++written)
            {
                if (!r->vertices)
                    continue;
                const Vec v = Of(p->velocity);
                const Vec pos = Of(p->position);
                const Vec cross = {v.y * view.z - v.z * view.y, v.z * view.x - v.x * view.z,
                                   v.x * view.y - v.y * view.x};
                const Vec s = Scale(Normalised(cross, {1, 0, 0}, 1.4210855e-14f), width * 0.5f);
                const float speed2 = Length2(v);
                const Vec t = Scale(Normalised(Scale(v, -1.0f), {1, 0, 0}, 0.0f),
                                    speed2 * perSpeed2 + baseLength);
                const uint32_t head = DX8_ParticleColour(*p, system->flags, kStreakK);
                const uint32_t tail = head & 0x00FFFFFFu;
                uint8_t *out = r->vertices + written * 6 * r->stride;
                PutStreakVertex(out, Sub(pos, s), head, 0, 0);
                PutStreakVertex(out + r->stride, Add(Add(pos, t), s), tail, 1, 1);
                PutStreakVertex(out + 2 * r->stride, Sub(Add(pos, t), s), tail, 0, 1);
                PutStreakVertex(out + 3 * r->stride, Sub(pos, s), head, 0, 0);
                PutStreakVertex(out + 4 * r->stride, Add(pos, s), head, 1, 0);
                PutStreakVertex(out + 5 * r->stride, Add(Add(pos, t), s), tail, 1, 1);
            }
            VBPool_UnlockDraw(r, D3DPT_TRIANGLELIST, first, r->vertices ? written * 2 : 0u);
            bzgDX8Particles.particles += written;
            bz_ParticleSystem_AddDrawn(int32_t(written), 0);
            // Links that run out before the count (a count above the particles linked) end the
            // list here, at the count its remaining batches would reach with nothing to write:
            // 0, without reserving and drawing those empty batches.
            if (!p)
                list.count = 0;
        }
    }
}

void DX8_DrawSprites(bzLump *lump, bzViewport *viewport)
{
    bzParticleSystem *system = SpriteSystem(lump, viewport);
    if (!system)
        return;
    ++bzgDX8Particles.emitters;
    bz_ParticleSystem_AddDrawn(0, 1);
    ResetSpriteStates(system->texture && system->texture->texture ? system->texture : nullptr);
    const float columns = system->frameFactors[0] > 0.0f ? system->frameFactors[0] : 1.0f;
    const float rows = system->frameFactors[1] > 0.0f ? system->frameFactors[1] : 1.0f;
    AtlasStage(columns, rows);

    const float w = system->renderFactors[0];
    const Vec x = Scale(CameraAxis(0), w), y = CameraAxis(1);
    const Vec q1 = Add(Scale(x, -1.0f), y), q2 = Add(x, y);
    const Vec q3 = Sub(Scale(x, -1.0f), y), q4 = Sub(x, y);
    for (int l = 1; l >= 0; --l)
    {
        const bzParticleLayer &list = system->layers[l];
        const bzParticle *p = list.head;
        int32_t rest = list.count;
        while (rest > 0)
        {
            const uint32_t n = std::min(uint32_t(rest), BZ_DX8_QUAD_BATCH);
            rest -= int32_t(n);
            uint32_t first = 0;
            VertexBufferRecord *r = VBPool_Reserve(kQuadFormat, n * 6, &first);
            if (!r)
                return;
            SetBlendKind(int32_t(list.mode));
            uint32_t written = 0;
            for (; written < n && p; p = p->next, ++written)
            {
                if (!r->vertices)
                    continue;
                const float h =
                    ((system->endSize - system->startSize) * p->age + system->startSize) * 0.5f;
                const uint32_t frame = uint32_t(std::max(0.0f, p->framePhase));
                const uint32_t colour = DX8_ParticleColour(*p, system->flags, kSquareK);
                const Vec pos = Of(p->position);
                const Vec corners[6] = {Add(pos, Scale(q1, h)), Add(pos, Scale(q4, h)),
                                        Add(pos, Scale(q3, h)), Add(pos, Scale(q1, h)),
                                        Add(pos, Scale(q2, h)), Add(pos, Scale(q4, h))};
                const uint32_t codes[6] = {Corner(false, false, frame), Corner(true, true, frame),
                                           Corner(false, true, frame),  Corner(false, false, frame),
                                           Corner(true, false, frame),  Corner(true, true, frame)};
                uint8_t *out = r->vertices + written * 6 * r->stride;
                for (int k = 0; k < 6; ++k)
                    PutVertex(out + k * r->stride, corners[k], colour, codes[k]);
            }
            VBPool_UnlockDraw(r, D3DPT_TRIANGLELIST, first, r->vertices ? written * 2 : 0u);
            bzgDX8Particles.particles += written;
            bz_ParticleSystem_AddDrawn(int32_t(written), 0);
            if (!p)
                rest = 0;
        }
    }
}

void DX8_DrawSkidRibbon(const bzRibbonVertex *vertices, int32_t count, bz_IMGMAP *image,
                        uint32_t flags)
{
    // Bit 1 of the set's flag word would choose a second render-state set for the ribbons. No
    // skid-mark set carries it (the trail update keeps bit 0 of the word, "some trail is
    // active", and nothing else writes the word), and no second set is defined for them, so
    // every ribbon draws with the one set below, as under the OpenGL back end.
    (void)flags;
    if (!vertices || count < 3)
        return;
    const bz_IMGMAP *bound = image && image->texture ? image : nullptr;
    SetCachedTexture(0, bound);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetBlendKind(BZ_DX8_BLEND_ADD);
    SetKeyLighting(0, 0);
    SetCachedClipping(1);
    SetCachedStageState(0, D3DTSS_ADDRESSU, 3);
    SetCachedStageState(0, D3DTSS_ADDRESSV, 3);
    SetCachedStageState(0, D3DTSS_MAGFILTER, 1);
    SetCachedStageState(0, D3DTSS_MINFILTER, 1);
    SetCachedStageState(0, D3DTSS_MIPFILTER, 0);
    const uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
    if (!bound)
        SetStageOps(0, T, D3DTOP_SELECTARG2, D, T, D3DTOP_SELECTARG2, D);
    else if (bound->flags & (BZ_IMGMAP_ONE_BIT_ALPHA | BZ_IMGMAP_HAS_ALPHA))
        SetStageOps(0, T, D3DTOP_MODULATE, D, T, D3DTOP_MODULATE, D);
    else
        SetStageOps(0, T, D3DTOP_MODULATE, D, T, D3DTOP_SELECTARG2, D);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedDepthStates(1, 0, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    DisableStagesFrom(1);
    SetKeyColourUse(1);
    bzgDX8State.key.flags[0] |= 0x80u;
    // Coordinates from the second colour item: u from its red byte, v from its green byte.
    bzgDX8State.key.stage[0] = 0x80;
    bzgDX8State.key.flags[0] = uint8_t((bzgDX8State.key.flags[0] & ~3u) | 1u);

    const uint32_t whole = uint32_t(count) / 3u * 3u;
    uint32_t done = 0;
    while (done < whole)
    {
        const uint32_t n = std::min(whole - done, BZ_DX8_QUAD_BATCH * 6);
        uint32_t first = 0;
        VertexBufferRecord *r = VBPool_Reserve(kQuadFormat, n, &first);
        if (!r)
            return;
        if (r->vertices)
            for (uint32_t i = 0; i < n; ++i)
            {
                const bzRibbonVertex &v = vertices[done + i];
                PutVertex(r->vertices + i * r->stride, Of(v.position), v.colour, v.second);
            }
        VBPool_UnlockDraw(r, D3DPT_TRIANGLELIST, first, r->vertices ? n / 3 : 0u);
        done += n;
    }
}

void CreateParticleSeedBuffers()
{
    ReleaseParticleSeedBuffers();
    // The buffers take their numbers from the engine's generator, which is then put back where
    // it was: the game's own draws (a bullet's turn on leaving a body, say) come out the same
    // whichever back end draws, and however often the display is set up.
    bz_RandomSeedIfNeeded();
    const uint32_t kept = bz_RandomGetState();
    const uint32_t count = BZ_DX8_RANDOM_BYTES / 8;
    bzDX8StaticBuffer &a = bzgDX8Particles.randomA;
    if (StaticVB_Create(&a, kRandomAFormat, count) == 0 && StaticVB_Lock(&a, 0, 0) == 0)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t *out = a.vertices + i * a.stride;
            for (int k = 0; k < 3; ++k)
            {
                const float r = bz_RandomFloat(0.0f, 1.0f);
                out[k] = uint8_t(std::lround((r - 0.5f) * 127.0f + 127.0f));
            }
            out[3] = uint8_t(bz_RandomFloat(0.0f, 1.0f) * 255.0f);
            for (int k = 0; k < 3; ++k)
                out[4 + k] = uint8_t(bz_RandomFloat(0.0f, 1.0f) * 255.0f);
            out[7] = 0;
        }
        StaticVB_Unlock(&a);
    }
    bzDX8StaticBuffer &b = bzgDX8Particles.randomB;
    if (StaticVB_Create(&b, kRandomBFormat, count) == 0 && StaticVB_Lock(&b, 0, 0) == 0)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            int16_t s[4];
            s[0] = int16_t(bz_RandomFloat(0.0f, 1.0f) * 32767.0f);
            s[1] = int16_t(bz_RandomFloat(-1.0f, 1.0f) * 32767.0f);
            s[2] = int16_t(bz_RandomFloat(-1.0f, 1.0f) * 32767.0f);
            s[3] = int16_t(bz_RandomFloat(0.0f, 1.0f) * 32767.0f);
            std::memcpy(b.vertices + i * b.stride, s, sizeof s);
        }
        StaticVB_Unlock(&b);
    }
    bz_RandomPutState(kept);
}

// The two records are held inline in the module's record and made again in place by each
// display set-up (CreateParticleSeedBuffers), not allocated from the pool
// (CreateVertexBufferRecord): a release lets go of each buffer and clears its record, and has
// no record to free.
void ReleaseParticleSeedBuffers()
{
    StaticVB_Release(&bzgDX8Particles.randomA);
    StaticVB_Release(&bzgDX8Particles.randomB);
    bzgDX8Particles.randomA = {};
    bzgDX8Particles.randomB = {};
}

namespace
{
// The point-size factor: half the back buffer's width, over tan(fov / 2) for a perspective
// camera (the pixels a unit spans at depth 1).
float PointSizeFactor(const bzCamera *camera)
{
    const float half = float(bzgDX8Display.width > 0 ? bzgDX8Display.width : 640) * 0.5f;
    if (!camera || !camera->perspective || !(camera->fieldOfView > 0.0f) ||
        !(camera->fieldOfView < 180.0f))
        return half;
    return half / std::tan(camera->fieldOfView * 0.5f * 3.14159265f / 180.0f);
}

// The particle constants c66-c72 of the emitter: start and end colours, sizes and the
// point-size factor. c71 holds the reciprocals (1/a, 1/b, c/a, c/b) of the two sizes, a at
// birth and b at death, and a scale c: the emitter's scale word, the one scale the particle
// system keeps for the sprite drawing (1.0 unless its file or its maker sets another).
void LoadParticleConstants(const bzParticleSystem &s, float pointSizeFactor)
{
    auto colour = [](uint32_t c, uint32_t reg)
    {
        SetCachedShaderConstantF(reg, float((c >> 16) & 255) / 255.0f,
                                 float((c >> 8) & 255) / 255.0f, float(c & 255) / 255.0f,
                                 float(c >> 24) / 255.0f);
    };
    const float size = s.startSize != 0.0f ? s.startSize : 1.0f;
    const float end = s.endSize != 0.0f ? s.endSize : 1.0f;
    SetCachedShaderConstantF(66, 0.0f, 0.0f, 0.0f, 1.0f);
    SetCachedShaderConstantF(67, s.speed / 128.0f, s.speed / 128.0f, s.speed / 128.0f, 0.0f);
    SetCachedShaderConstantF(68, 0.0f, 0.0f, 0.0f, 0.0f);
    colour(s.startColour, 69);
    colour(s.endColour, 70);
    SetCachedShaderConstantF(71, 1.0f / size, 1.0f / end, s.scaleWord / size, s.scaleWord / end);
    SetCachedShaderConstantF(72, pointSizeFactor, size, 1.0f / 32767.0f, 0.0f);
}

void DrawRandomBuffer(bzParticleSystem *s, bzDX8StaticBuffer &values, uint32_t mode, uint32_t batch,
                      float pointSizeFactor)
{
    if (!s || !values.buffer)
        return;
    uint32_t count = 0;
    for (const bzParticleLayer &l : s->layers)
        count += l.count > 0 ? uint32_t(l.count) : 0u;
    count = std::min(count, values.count);
    if (count == 0)
        return;
    bzgDX8State.key.flags[2] = uint8_t((bzgDX8State.key.flags[2] & ~6u) | (mode << 1));
    SetKeyLighting(0, 0);
    LoadParticleConstants(*s, pointSizeFactor);
    SetCachedStreamSource(0, values.buffer, values.stride);
    static bzDX8ShaderHint hints[2] = {}; // the shader of each mode's last draw
    bzDX8VertexShaderRecord *record = SelectVertexShader(values.format, &hints[mode & 1]);
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (d && (!record || record->handle != 0))
        for (uint32_t first = 0; first < count; first += batch)
            d->methods->DrawPrimitive(d, D3DPT_POINTLIST, first, std::min(batch, count - first));
    bzgDX8State.key.flags[2] &= uint8_t(~6u);
}
} // namespace

void DrawParticlesMode1(bzParticleSystem *system, const bzLump *camera)
{
    const bzCamera *c = camera && camera->type == BZ_LUMP_TYPE_CAMERA
                            ? static_cast<const bzCamera *>(camera->object)
                            : nullptr;
    // Four constant sets a batch.
    DrawRandomBuffer(system, bzgDX8Particles.randomA, 1, 4 * BZ_DX8_QUAD_BATCH, PointSizeFactor(c));
}

void DrawParticlesMode2(bzParticleSystem *system)
{
    DrawRandomBuffer(system, bzgDX8Particles.randomB, 2, bzgDX8Particles.randomB.count,
                     PointSizeFactor(nullptr));
}
