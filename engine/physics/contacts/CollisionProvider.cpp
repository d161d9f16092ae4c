// The installed collision provider.
#include "physics/contacts/CollisionProvider.h"

namespace
{
// Every slot starts null, as after installing null: pairs then find no contacts and nothing
// overlaps.
bzPhysCollisionProvider gProvider = {};
} // namespace

void bz_Phys_SetCollisionProvider(const bzPhysCollisionProvider *provider)
{
    gProvider = provider ? *provider : bzPhysCollisionProvider{};
}

const bzPhysCollisionProvider &bz_Phys_CollisionProvider()
{
    return gProvider;
}
