/*
 * Reads and writes a particle system's emit record: a two-byte little-endian version (0x100 to
 * 0x106) followed by fields whose presence and layout depend on that version. Reading goes through
 * a bounded Reader that turns bad on running short or on a non-finite float, so ReadFields reads
 * straight on and refuses once at the end; the entry point then frees the system and sets the last
 * error. Writing uses the 0x106 layout, counting bytes through a Writer that notes short writes.
 * Textures and models are stored by file name and looked up under the directory given.
 */
#include "scene/ParticleEmit.h"

#include "core/Bytes.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "files/File.h"
#include "files/Stream.h"
#include "maths/Vector.h"
#include "scene/EffectServices.h"
#include "scene/ModelGeometry.h"
#include "scene/ParticleSystem.h"
#include "scene/SceneServices.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint16_t kFirstVersion = 0x100;
constexpr uint16_t kVersion = 0x106;
// The model name field is fixed at this size and need not hold a terminator.
constexpr uint32_t kModelNameBytes = 32;
constexpr int32_t kPathBytes = 260;

// A bounded reader that remembers the first failure.
struct Reader
{
    const uint8_t *p;
    const uint8_t *end;
    bool bad;

    uint32_t Left() const { return static_cast<uint32_t>(end - p); }
    // Once bad, every later Take fails as well, so the reads after a failure yield zeros and never
    // move p past end.
    const uint8_t *Take(uint32_t n)
    {
        if (bad || Left() < n)
        {
            bad = true;
            return nullptr;
        }
        const uint8_t *at = p;
        p += n;
        return at;
    }
    uint32_t U32()
    {
        const uint8_t *at = Take(4);
        return at ? bz_GetU32LE(at) : 0;
    }
    // A non-finite value is still returned but marks the reader bad, so the record is refused at
    // the end.
    float F32()
    {
        const uint8_t *at = Take(4);
        if (!at)
            return 0.0f;
        const float f = bz_GetF32LE(at);
        if (!std::isfinite(f))
            bad = true;
        return f;
    }
    void V3(bzV3 *out)
    {
        for (float &f : out->v)
            f = F32();
    }
};

// Writes through the stream writers and counts the bytes.
struct Writer
{
    bzFileHandle *file;
    int32_t bytes;
    bool shortWrite;

    // bytes counts what should have been written even on a short write; the caller then returns -1
    // instead of the count.
    void U32(uint32_t v)
    {
        if (bz_Stream_WriteUInt(file, v) != 4)
            shortWrite = true;
        bytes += 4;
    }
    void F32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Bytes(const void *data, uint32_t n)
    {
        if (n && bz_FileWrite(file, data, n) != n)
            shortWrite = true;
        bytes += static_cast<int32_t>(n);
    }
};

// False when the joined path would be cut at kPathBytes; a null directory gives the name alone,
// e.g. "fx/" and "spark.tga" give "fx/spark.tga".
bool JoinPath(char *out, const char *directory, const char *name)
{
    return std::snprintf(out, kPathBytes, "%s%s", directory ? directory : "", name) < kPathBytes;
}

// An empty name, a name starting with a zero byte or one of kPathBytes bytes or more is consumed
// but ignored; the old texture is released only once the new one is found.
void ReadTexture(Reader *r, bzParticleSystem *s, const char *directory)
{
    const uint32_t n = r->U32();
    if (r->bad)
        return;
    // A length the data left cannot hold is a lie, not a name.
    if (n > r->Left())
    {
        r->bad = true;
        return;
    }
    const uint8_t *bytes = r->Take(n);
    if (!n)
        return;
    char name[kPathBytes];
    const uint32_t kept = n < kPathBytes - 1 ? n : kPathBytes - 1;
    std::memcpy(name, bytes, kept);
    name[kept] = 0;
    char path[kPathBytes];
    if (!name[0] || n >= kPathBytes || !JoinPath(path, directory, name))
        return;
    bz_IMGMAP *texture = bz_Scene_GetImgMap(path);
    if (texture)
    {
        bz_Scene_ReleaseImgMap(s->texture);
        s->texture = texture;
    }
}

// The fixed field is consumed even when the model cannot be loaded; a failed load keeps the old
// model and material.
void ReadModel(Reader *r, bzParticleSystem *s, const char *directory)
{
    const uint8_t *bytes = r->Take(kModelNameBytes);
    if (!bytes)
        return;
    char name[kModelNameBytes + 1];
    std::memcpy(name, bytes, kModelNameBytes);
    name[kModelNameBytes] = 0;
    char path[kPathBytes];
    if (!JoinPath(path, directory, name))
        return;
    bzModel *model = bz_Scene_LoadModel(path);
    if (!model)
        return;
    bz_Scene_ReleaseModel(s->model);
    s->model = model;
    bzModelMesh mesh = {};
    bzMaterial *material = nullptr;
    // Layer 0 takes the first face's material with a reference added, or a new material of the
    // start colour, which ReadFields has already read by now.
    if (bz_Scene_GetModelMesh(model, &mesh) && mesh.faceCount)
        material = bz_Scene_GetFaceMaterial(&mesh, 0);
    if (material)
        bz_Scene_AddMaterialRef(material);
    else
        material = bz_Scene_CreateMaterialWithColour("Emitter material", s->startColour);
    bz_Scene_ReleaseMaterial(s->layers[0].material);
    s->layers[0].material = material;
    s->drawKind = BZ_PARTICLE_DRAW_MODELS;
}

// The direction, speed and variance of two launch vectors.
void FromLaunchVectors(bzParticleSystem *s, const bzV3 &a, const bzV3 &b)
{
    bzV3 mid;
    bz_V3_AddInto(&a, &b, &mid);
    bz_V3_Scale(&mid, 0.5f);
    s->speed = bz_V3_Length(&mid);
    s->direction = mid;
    if (s->speed > 0.0f)
        bz_V3_Scale(&s->direction, 1.0f / s->speed);
    s->speedVariance = bz_V3_Distance(&a, &b);
}

// The read order must match bz_ParticleSystem_WriteEmit field for field for version 0x106; older
// versions leave out or reshape some fields as below.
bool ReadFields(Reader *r, uint16_t version, bzParticleSystem *s, const char *directory)
{
    s->shapeKind = r->U32();
    // Older versions keep the draw kind the new system had, unless a model below sets it.
    if (version == kVersion)
        s->drawKind = r->U32();
    s->boundingRadius = r->F32();
    s->attractorMinDistance = r->F32();
    s->attractorRange = r->F32();
    s->attractorStrength = r->F32();
    ReadTexture(r, s, directory);
    s->emitterLife = r->F32();
    r->V3(&s->acceleration);
    s->startSize = r->F32();
    // Version 0x100 stores one size, used for both ends.
    s->endSize = version == kFirstVersion ? s->startSize : r->F32();
    s->maxSpeed = r->F32();
    // 0x104 on stores a unit direction with its speed; 0x103 stores a direction whose length is
    // the speed, e.g. (3,4,0) gives speed 5 and direction (0.6,0.8,0); older versions store two
    // launch vectors.
    if (version >= 0x104)
    {
        r->V3(&s->direction);
        s->speed = r->F32();
        s->speedVariance = r->F32();
    }
    else if (version == 0x103)
    {
        r->V3(&s->direction);
        s->speedVariance = r->F32();
        s->speed = bz_V3_Length(&s->direction);
        if (s->speed > 0.0f)
            bz_V3_Scale(&s->direction, 1.0f / s->speed);
    }
    else
    {
        bzV3 a, b;
        r->V3(&a);
        r->V3(&b);
        FromLaunchVectors(s, a, b);
    }
    // Speed, variance and direction derived from stored vectors can overflow where the stored
    // floats did not; they are refused like any other value that is not finite.
    if (!std::isfinite(s->speed) || !std::isfinite(s->speedVariance) ||
        !std::isfinite(s->direction.x) || !std::isfinite(s->direction.y) ||
        !std::isfinite(s->direction.z))
        r->bad = true;
    s->coneMin = r->F32();
    s->coneMax = r->F32();
    // The shape words are stored twice; the second pair is the one kept.
    for (int pass = 0; pass < 2; pass++)
    {
        s->shape1.pointCount = r->U32();
        const uint32_t word2 = r->U32();
        s->shape2.points = nullptr;
        std::memcpy(&s->shape2.height, &word2, 4);
    }
    s->emissionRate = r->F32();
    s->drag = r->F32();
    s->startColour = r->U32();
    s->endColour = r->U32();
    s->layers[0].mode = r->U32();
    s->layers[1].mode = r->U32();
    s->layers[0].ageLimit = r->F32();
    s->particleLife = r->F32();
    const uint32_t flags = r->U32();
    // The system's own on-list bit stays: the list and the bit must agree. A system saved after
    // it ran may carry the bit that marks its cached world matrix valid, but the matrix is not
    // stored: kept, a static emitter would take a zero matrix for its world (its particles at
    // the origin, and a colliding one's inverse of it failing), so the cache is made anew.
    s->flags = (flags & ~(BZ_PS_LISTED | BZ_PS_CACHE_VALID)) | (s->flags & BZ_PS_LISTED);
    // Before 0x102 these fields are not stored and default to 1.
    if (version >= 0x102)
    {
        for (float &f : s->renderFactors)
            f = r->F32();
        s->scaleWord = r->F32();
    }
    else
    {
        s->renderFactors[0] = 1.0f;
        s->renderFactors[1] = 1.0f;
        s->scaleWord = 1.0f;
    }
    if (version >= 0x105)
    {
        // Only bit 0 of the word counts, and no model is read once the reader is bad.
        const uint32_t modelFlag = r->U32();
        if (!r->bad && (modelFlag & 1))
            ReadModel(r, s, directory);
    }
    if (s->shapeKind == BZ_PARTICLE_SHAPE_CLOUD || s->shapeKind == BZ_PARTICLE_SHAPE_POLYLINE)
    {
        // The payload cannot hold the points: the point shape stands in. Done before any
        // refusal: the shape's second word shares its place with the points' pointer, which a
        // system of those kinds frees.
        s->shapeKind = BZ_PARTICLE_SHAPE_POINT;
        s->shape1.pointCount = 0;
        s->shape2.points = nullptr;
    }
    if (r->bad)
        return false;
    // Checked after the cloud and polyline kinds were replaced, so only unknown kinds are refused
    // here.
    if (s->shapeKind > BZ_PARTICLE_SHAPE_POINT2)
        return false;
    return true;
}
} // namespace

// The cursor moves past the record only on success; on a refusal it stays put, and on allocation
// failure null comes back without setting the last error.
bzParticleSystem *bz_ParticleSystem_ReadEmit(const uint8_t **cursor, const uint8_t *end,
                                             const char *directory)
{
    if (!cursor || !*cursor || !end || *cursor > end || end - *cursor < 2)
    {
        bzgLastError = BZ_ERROR_BAD_DATA_FORMAT;
        return nullptr;
    }
    Reader r = {*cursor, end, false};
    // Take cannot fail here: at least two bytes were checked above.
    const uint16_t version = bz_GetU16LE(r.Take(2));
    bzParticleSystem *s = bz_ParticleSystem_New();
    if (!s)
        return nullptr;
    // A version outside the known range reads no fields: the new system comes back as created,
    // with the cursor just past the version word.
    if (version >= kFirstVersion && version <= kVersion && !ReadFields(&r, version, s, directory))
    {
        bz_ParticleSystem_Free(s);
        bzgLastError = BZ_ERROR_BAD_DATA_FORMAT;
        return nullptr;
    }
    *cursor = r.p;
    return s;
}

// Returns the bytes written, or -1 when any write came up short; writing goes on to the end either
// way.
int32_t bz_ParticleSystem_WriteEmit(const bzParticleSystem *s, bzFileHandle *file)
{
    if (!s || !file)
        return -1;
    Writer w = {file, 0, false};
    if (bz_Stream_WriteUShort(file, kVersion) != 2)
        w.shortWrite = true;
    w.bytes += 2;
    const bool pointsOnly =
        s->shapeKind == BZ_PARTICLE_SHAPE_CLOUD || s->shapeKind == BZ_PARTICLE_SHAPE_POLYLINE;
    w.U32(pointsOnly ? BZ_PARTICLE_SHAPE_POINT : s->shapeKind);
    w.U32(s->drawKind);
    w.F32(s->boundingRadius);
    w.F32(s->attractorMinDistance);
    w.F32(s->attractorRange);
    w.F32(s->attractorStrength);
    // Only the file-name part of the texture's name is stored, so the reader can join it with its
    // own directory.
    char name[kPathBytes] = {};
    if (s->texture && s->texture->name)
    {
        const char *base = bz_GetPathFileName(s->texture->name);
        std::snprintf(name, sizeof name, "%s", base ? base : "");
    }
    const uint32_t n = static_cast<uint32_t>(std::strlen(name));
    w.U32(n);
    w.Bytes(name, n);
    w.F32(s->emitterLife);
    for (float f : s->acceleration.v)
        w.F32(f);
    w.F32(s->startSize);
    w.F32(s->endSize);
    w.F32(s->maxSpeed);
    for (float f : s->direction.v)
        w.F32(f);
    w.F32(s->speed);
    w.F32(s->speedVariance);
    w.F32(s->coneMin);
    w.F32(s->coneMax);
    uint32_t word1 = s->shape1.pointCount;
    uint32_t word2 = 0;
    std::memcpy(&word2, &s->shape2.height, 4);
    if (pointsOnly)
        word1 = word2 = 0;
    // Written twice because the reader reads the pair twice and keeps the second.
    for (int pass = 0; pass < 2; pass++)
    {
        w.U32(word1);
        w.U32(word2);
    }
    w.F32(s->emissionRate);
    w.F32(s->drag);
    w.U32(s->startColour);
    w.U32(s->endColour);
    w.U32(s->layers[0].mode);
    w.U32(s->layers[1].mode);
    w.F32(s->layers[0].ageLimit);
    w.F32(s->particleLife);
    // Written as held; the reader drops the listed and cache-valid bits itself.
    w.U32(s->flags);
    for (float f : s->renderFactors)
        w.F32(f);
    w.F32(s->scaleWord);
    // The model block follows only for the model draw kind; the name is padded with zeros, or cut
    // at 32 bytes with no terminator, which the reader adds.
    const bool model = s->drawKind == BZ_PARTICLE_DRAW_MODELS;
    w.U32(model ? 1 : 0);
    if (model)
    {
        uint8_t field[kModelNameBytes] = {};
        const char *modelName = bz_Scene_GetModelName(s->model);
        if (modelName)
            std::memcpy(field, modelName, strnlen(modelName, sizeof field));
        w.Bytes(field, sizeof field);
    }
    return w.shortWrite ? -1 : w.bytes;
}
