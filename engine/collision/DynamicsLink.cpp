/*
 * Keeps the one dynamics services table that the collision layer calls through, and forwards each
 * query to its entry. When the table or the entry is missing it answers on its own: no cache, flag
 * 0, 1 for not woken, and no slot box.
 */
#include "collision/DynamicsLink.h"

namespace
{
bzCollisionDynamicsServices gServices = {};
} // namespace

void bz_Collision_SetDynamicsServices(const bzCollisionDynamicsServices *services)
{
    // A null table clears every entry.
    gServices = services ? *services : bzCollisionDynamicsServices{};
}

void bz_Collision_GetDynamicsServices(bzCollisionDynamicsServices *out)
{
    if (out)
        *out = gServices;
}

bzDynCollisionCache *bz_Collision_GetObjectCache(void *dynamicsObject)
{
    return dynamicsObject && gServices.getCollisionCache
               ? gServices.getCollisionCache(dynamicsObject)
               : nullptr;
}

int32_t bz_Collision_HasCollisionFlag(void *dynamicsObject)
{
    return dynamicsObject && gServices.hasCollisionFlag ? gServices.hasCollisionFlag(dynamicsObject)
                                                        : 0;
}

int32_t bz_DynObject_Activate(bzLump *lump, bzLump *toucher)
{
    return gServices.activate ? gServices.activate(lump, toucher) : 1;
}

const bzBox *bz_Collision_GetSlotBox(const bzLump *lump)
{
    return gServices.getSlotBox ? gServices.getSlotBox(lump) : nullptr;
}
