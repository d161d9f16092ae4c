// Car surface blocks of the substances, the default block and the bump height of a surface.
#include "physics/vehicles/CarSurface.h"

#include "core/Error.h"
#include "physics/body/Substance.h"

#include <cmath>

bzCarSurface bzgDefaultCarSurface = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f};

const bzCarSurface *bz_PhysCar_GetSurface(uint32_t slot)
{
    // DEFAULT's slot is answered before any lookup, so a block stored on DEFAULT's substance is
    // never returned here; the default is changed through bz_PhysCar_SetDefaultSurface.
    if (slot == BZ_SUBSTANCE_DEFAULT)
        return &bzgDefaultCarSurface;
    auto *block = static_cast<const bzCarSurface *>(bz_Substance_GetExtraData(slot));
    return block ? block : &bzgDefaultCarSurface;
}

const bzCarSurface *bz_PhysCar_GetOwnerSurface(const bzMaterial *owner)
{
    return bz_PhysCar_GetSurface(bz_Substance_SlotOf(owner));
}

void bz_PhysCar_SetDefaultSurface(float slip, float friction, float bmagnitude, float bwavelength,
                                  float rollingresistance)
{
    // The global is overwritten in place, so pointers already taken from bz_PhysCar_GetSurface see
    // the new values at once.
    bzgDefaultCarSurface = {slip, friction, bmagnitude, bwavelength, rollingresistance};
}

int32_t bz_PhysCar_SetSubstanceSurface(uint32_t slot, float slip, float friction, float bmagnitude,
                                       float bwavelength, float rollingresistance)
{
    // The registration check comes first, so no block is made for a slot that names no registered
    // substance.
    if (!bz_Substance_IsRegistered(slot))
        return bzgLastError = BZ_ERROR_INVALID_HANDLE;
    auto *block = static_cast<bzCarSurface *>(bz_Substance_GetExtraData(slot));
    // An existing block is reused, so repeated calls overwrite it and pointers to it stay valid.
    if (!block)
        block = static_cast<bzCarSurface *>(bz_Substance_AllocExtraData(slot, sizeof *block));
    if (!block)
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    *block = {slip, friction, bmagnitude, bwavelength, rollingresistance};
    return BZ_ERROR_NONE;
}

int32_t bz_PhysCar_SetSurface(bzMaterial *owner, float slip, float friction, float bmagnitude,
                              float bwavelength, float rollingresistance)
{
    if (!owner)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    uint32_t slot = bz_Substance_SlotOf(owner);
    if (slot == BZ_SUBSTANCE_DEFAULT || !bz_Substance_IsRegistered(slot))
    {
        BZDSubstance values;
        bz_Substance_GetProperties(BZ_SUBSTANCE_DEFAULT, &values);
        // A full table answers DEFAULT's slot, whose block is never a car's own.
        const bool defaultTaken = bz_Substance_IsRegistered(BZ_SUBSTANCE_DEFAULT) != 0;
        slot = bz_Substance_Register(&values);
        // When DEFAULT was not yet registered, a returned 0 is a new registration and the material
        // takes it.
        if (slot == BZ_SUBSTANCE_DEFAULT && defaultTaken)
            return bzgLastError;
        bz_Substance_SetSlotOf(slot, owner);
    }
    return bz_PhysCar_SetSubstanceSurface(slot, slip, friction, bmagnitude, bwavelength,
                                          rollingresistance);
}

float bz_PhysCar_BumpWave(float u)
{
    if (!std::isfinite(u))
        return 0.0f;
    // The fraction is folded into [0, 1): u = -0.25 gives -0.25 + 1 = 0.75, then 1.5, then 0.5,
    // which matches u = 0.25.
    float f = u - std::trunc(u);
    if (f < 0.0f)
        f += 1.0f;
    f = 2.0f * f;
    if (f > 1.0f)
        f = 2.0f - f;
    return f;
}

float bz_PhysCar_BumpRise(const bzCarSurface *surface, float x, float z)
{
    // These checks keep the reciprocal below finite and avoid a division by zero.
    if (surface->bmagnitude == 0.0f || !std::isfinite(surface->bwavelength) ||
        surface->bwavelength == 0.0f)
        return 0.0f;
    float k = 1.0f / surface->bwavelength;
    // For example, bmagnitude 0.1, wavelength 2, x 0.5 and z 1 give k 0.5, waves 0.5 and 1, and a
    // rise of 0.05. The product is 0 wherever x or z is a whole wavelength.
    return bz_PhysCar_BumpWave(k * x) * bz_PhysCar_BumpWave(k * z) * surface->bmagnitude;
}

float bz_PhysCar_BumpedDistance(const bzCarSurface *surface, const bzV3 *p, float d)
{
    // A shorter distance means the wheel meets the ground higher up on a bump.
    return d - bz_PhysCar_BumpRise(surface, p->x, p->z);
}
