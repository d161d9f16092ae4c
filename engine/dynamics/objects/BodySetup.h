// Body set-up from shapes: a lump gets a complete rigid body in one call - collision form,
// mass, density and moments of inertia from the form's shapes, a mass distribution and a
// substance. A distribution h in [0, 1] has the mass factor 2 min(h, 1 - h), never below 0.01:
// h = 0.5 is a solid body, 0 and 1 a hundredth of its mass.
#pragma once

#include "dynamics/mechanics/Mechanics.h"

#include <cstdint>

struct bzForm;
struct bzLump;

constexpr float BZ_DYN_MODEL_DENSITY = 1000.0f;

float bz_Dyn_MassFactor(float h);
// The form's volume x density x factor(h); the variant without form a x b x factor(h).
float bz_Dyn_MassFromDensity(const bzForm *form, float density, float h);
float bz_Dyn_MassFromNumbers(float a, float b, float h);
// Box moments of the form (a unit box centred on the centre of mass without one) for the mass,
// the centre of mass clamped to a sixth of each extent, and with a distribution (its y and z)
// the shell terms. Returns 0.
int32_t bz_Dyn_BoxInertia(const bzForm *form, const bzV3 *centreOfMass, float mass,
                          const bzV3 *distribution, bzV3 *outMoments);
// From the element's centre of mass and mass, written through the controller; 160 without body.
bzDynStatus bz_Dyn_SetBoxInertia(bzLump *lump, const bzV3 *distribution);
// The body with the form, the substance's density (0 without), the mass (from the density when
// 0 and a form is given), box moments with the distribution (h, h, h) when h and the mass are
// not 0. The lump, or null.
bzLump *bz_Dyn_CreateObjectForLump(bzLump *lump, uint32_t substance, float mass, float h,
                                   bzForm *form);
// The same, then into the default world at the position with the flags.
bzLump *bz_Dyn_CreateObjectInWorld(bzLump *lump, uint32_t substance, float mass, float h,
                                   bzForm *form, const bzV3 *position, uint32_t flags);
// A new lump of type 0 with such a body.
bzLump *bz_Dyn_CreateObjectWithLump(uint32_t substance, float mass, float h, bzForm *form);
// A model lump: density of the substance or 1000, the form of the kind from its model, the
// mass from the form's volume; into the default world.
bzLump *bz_Dyn_CreateObjectForModelLump(bzLump *lump, uint32_t substance, int32_t formKind, float h,
                                        const bzV3 *position, uint32_t flags);
