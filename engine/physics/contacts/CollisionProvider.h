// The collision provider: the world and object collision that the step gathers its contacts
// from and the overlap search tests pairs with, as a record of call backs. bz_Phys_InstallServices
// installs the physics' own (physics/step/PhysInstall.h); tests install stand-ins. Without one (or
// with an empty slot) no contact is found and nothing overlaps.
#pragma once

#include "physics/body/Body.h"

#include <cstdint>

struct bzCollisionContact;

// Size of the contact array handed to the collision provider; a provider writes its rows from
// the start index on and never past the end.
constexpr int32_t BZ_PHYS_CONTACT_ARRAY = 60;

// The collision provider. world: appends the contact rows of the body against the world faces
// of its collision cache; pair: appends the contact rows between two bodies. Both write at
// contacts[start] onwards and return the number of rows added. markFacesBelowLevel (may be
// empty): marks the body's collision faces below its level before its contacts are gathered.
// The contact rows are the physics rows under the collision code's name (same record).
struct bzPhysCollisionProvider
{
    int32_t (*world)(int32_t start, BZDObject *body, bzCollisionContact *contacts);
    int32_t (*pair)(BZDObject *a, BZDObject *b, bzCollisionContact *contacts, int32_t start);
    void (*markFacesBelowLevel)(BZDObject *body);
};
// Installs a copy of the provider (null: none, no contacts).
void bz_Phys_SetCollisionProvider(const bzPhysCollisionProvider *provider);
// The installed provider (its slots may be empty).
const bzPhysCollisionProvider &bz_Phys_CollisionProvider();
