/*
 * Builds, copies, stores and frees light records, and tests a point against a spotlight cone.
 * Creation fills a cleared block with the type's defaults, then sets the two parameters and, given
 * a template, builds a flare; if the flare cannot be had, the light is freed too. Cloning goes
 * through creation, so the copy gets a flare of its own built from the same words. Reading and
 * writing use the same four words in the same order: the two parameters, then the inner and outer
 * angles as float bits.
 */
#include "scene/Light.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "files/Stream.h"
#include "maths/Approx.h"
#include "maths/Vector.h"
#include "scene/Flare.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
// Moves the float's bytes into a word unchanged, so an angle goes through the stream bit for bit;
// memcpy avoids reading one type through a pointer to another.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

bzLight *bz_Light_Create(uint32_t type, uint32_t parameter1, uint32_t parameter2,
                         const uint32_t *flareTemplate)
{
    bzLight *light = static_cast<bzLight *>(bz_MemAlloc(sizeof(bzLight), BZ_MEM_CLEAR));
    if (!light)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    *light = bz_Light_Defaults(type);
    light->parameter1 = parameter1;
    light->parameter2 = parameter2;
    if (flareTemplate)
    {
        bzFlare *flare = static_cast<bzFlare *>(bz_MemAlloc(sizeof(bzFlare), BZ_MEM_CLEAR));
        if (!flare)
        {
            // The light is given back when its flare fails, so the caller never gets a light
            // without the flare it asked for.
            bz_MemFree(light);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
        std::memcpy(flare->words, flareTemplate, sizeof flare->words);
        flare->cleared = 0;
        bz_Flare_Init(flare);
        light->flare = flare;
    }
    return light;
}

bzLight *bz_Light_Clone(const bzLight *light)
{
    if (!light)
        return nullptr;
    bzLight *copy = bz_Light_Create(light->type, light->parameter1, light->parameter2,
                                    light->flare ? light->flare->words : nullptr);
    if (!copy)
        return nullptr;
    // The copy's own flare is kept here because the struct copy below overwrites the pointer with
    // the source's, which would leave two lights freeing one flare.
    bzFlare *flare = copy->flare;
    *copy = *light;
    copy->flare = flare;
    return copy;
}

bzLight *bz_Light_Read(uint32_t type, const uint8_t **cursor)
{
    if (!cursor || !*cursor)
        return nullptr;
    // The payload holds no flare, so none is built.
    bzLight *light = bz_Light_Create(type, 0, 0, nullptr);
    if (!light)
        return nullptr;
    light->parameter1 = bz_Stream_ReadUInt(cursor);
    light->parameter2 = bz_Stream_ReadUInt(cursor);
    light->innerAngle = BitsFloat(bz_Stream_ReadUInt(cursor));
    light->outerAngle = BitsFloat(bz_Stream_ReadUInt(cursor));
    return light;
}

int32_t bz_Light_Write(const bzLight *light, bzFileHandle *file)
{
    if (!light || !file)
        return 0;
    int32_t written = bz_Stream_WriteUInt(file, light->parameter1);
    written += bz_Stream_WriteUInt(file, light->parameter2);
    written += bz_Stream_WriteUInt(file, FloatBits(light->innerAngle));
    written += bz_Stream_WriteUInt(file, FloatBits(light->outerAngle));
    return written;
}

bzLight bz_Light_Defaults(uint32_t type)
{
    bzLight light{};
    light.type = type;
    light.innerAngle = 22.5f;
    light.outerAngle = 45.0f;
    light.linearAttenuation = 0.4f;
    return light;
}

void bz_Light_FreeFlareOf(bzLight *light)
{
    if (!light || !light->flare)
        return;
    bz_MemFree(light->flare);
    light->flare = nullptr;
}

void bz_Light_FreeFlare(bzLump *lump)
{
    if (lump && lump->type >= BZ_LUMP_TYPE_DIRLIGHT && lump->type <= BZ_LUMP_TYPE_AMBIENTLIGHT)
        bz_Light_FreeFlareOf(static_cast<bzLight *>(lump->object));
}

void bz_Light_Free(bzLight *light)
{
    if (!light)
        return;
    bz_Light_FreeFlareOf(light);
    bz_MemFree(light);
}

int32_t bz_Light_PointInCone(const bzV3 *point, const bzM34 *matrix, float range, float angle)
{
    if (!point || !matrix)
        return 0;
    bzV3 d;
    bz_V3_SubInto(point, &matrix->row[3], &d);
    const float lengthSq = bz_V3_LengthSq(&d);
    // The negated test also turns away a NaN length. Range is checked against the true length.
    if (!(bz_V3_Length(&d) <= range))
        return 0;
    // The apex itself has no direction; it belongs to the cone.
    if (lengthSq <= BZ_SQ_EPSILON)
        return 1;
    // A negative dot product puts the point behind the plane of the apex.
    if (bz_V3_Dot(&d, &matrix->row[2]) < 0.0f)
        return 0;
    bzV3 l;
    // In the light's own frame the normalised z is the cosine of the angle off the axis: a local
    // (1, 0, 1) gives 0.7071, which is 45 degrees and lies inside a 45-degree cone.
    bz_M34_InverseRotateV3Into(matrix, &l, &d);
    bz_V3_Normalise(&l);
    float c = l.z;
    // Rounding can push the cosine just past 1, outside acos's domain.
    if (c > 1.0f)
        c = 1.0f;
    return bz_ACos(c) * BZ_RAD_TO_DEG <= angle ? 1 : 0;
}
