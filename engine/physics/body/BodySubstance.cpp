// A body's substance through the dynamics controller.
#include "physics/body/BodySubstance.h"

#include "core/Error.h"
#include "physics/body/PhysServices.h"
#include "physics/body/Substance.h"

namespace
{
// Gives the lump's controller element. It is null when the lump is null or the dynamics layer has
// not filled the hook; both callers read null as "no controller".
void *ElementOf(void *lump)
{
    return bzgPhysDynamics.elementOfLump && lump ? bzgPhysDynamics.elementOfLump(lump) : nullptr;
}
} // namespace

int32_t bz_Dyn_SetBodySubstance(void *lump, uint32_t slot)
{
    // The slot is checked before the controller is looked up. An unregistered slot therefore
    // reports out of range, and sets bzgLastError, even on a lump that has no controller.
    if (!bz_Substance_IsRegistered(slot))
        return bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    void *element = ElementOf(lump);
    if (!element || !bzgPhysDynamics.setAttribute)
        return BZ_DYN_NO_CONTROLLER;
    // The controller takes the new value by address as a signed 32-bit int.
    const int32_t value = static_cast<int32_t>(slot);
    return bzgPhysDynamics.setAttribute(element, BZ_MECH_ATTRIBUTE_SUBSTANCE, &value);
}

uint32_t bz_Dyn_GetBodySubstance(void *lump)
{
    void *element = ElementOf(lump);
    if (!element)
        return BZ_SUBSTANCE_DEFAULT;
    // A pending attribute is brought up to date through markChanged before its stored value is
    // read. This happens only when both hooks are filled.
    if (bzgPhysDynamics.isPending && bzgPhysDynamics.markChanged &&
        bzgPhysDynamics.isPending(element, BZ_MECH_ATTRIBUTE_SUBSTANCE))
        bzgPhysDynamics.markChanged(element, BZ_MECH_ATTRIBUTE_SUBSTANCE);
    const void *address =
        bzgPhysDynamics.attributeAddress
            ? bzgPhysDynamics.attributeAddress(element, BZ_MECH_ATTRIBUTE_SUBSTANCE)
            : nullptr;
    if (!address)
        return BZ_SUBSTANCE_DEFAULT;
    // A negative stored value, such as -1, reads as DEFAULT, and so does any slot no longer
    // registered.
    const int32_t slot = *static_cast<const int32_t *>(address);
    return slot >= 0 && bz_Substance_IsRegistered(static_cast<uint32_t>(slot))
               ? static_cast<uint32_t>(slot)
               : BZ_SUBSTANCE_DEFAULT;
}
