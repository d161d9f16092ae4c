/*
 * Builds a rigid body on a lump and gives it mass and moments of inertia. Each create function
 * makes the body through the mechanics, recomputes the form's bounds and takes the density from
 * the substance. A missing mass comes from the form's volume times density times the distribution
 * factor. When h and the mass are both non-zero, box moments are computed from the bounds and
 * written through the controller slot. Those moments read mass and centre of mass back from the
 * controller, so they must follow bz_Body_SetMassProperties; the world variants then add the lump
 * to the default world.
 */
#include "dynamics/objects/BodySetup.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <algorithm>
#include <cmath>

namespace
{
// The solid box moment m (a² + b²) / 12 uses the twelfth; the sixth limits the centre-of-mass
// offset and weights the shell terms.
constexpr float kTwelfth = 0.083333336f;
constexpr float kSixth = 0.16666667f;

// The controller calls take the address of the lump's element field as their slot.
bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}
} // namespace

// The nearer of h and 1 - h, doubled: h = 0.25 gives 0.5, h = 0.5 gives 1, and h = 0 or 1 falls to
// the floor 0.01.
float bz_Dyn_MassFactor(float h)
{
    return std::max(2.0f * std::min(h, 1.0f - h), 0.01f);
}

float bz_Dyn_MassFromDensity(const bzForm *form, float density, float h)
{
    return form ? bz_Form_Volume(form) * density * bz_Dyn_MassFactor(h) : 0.0f;
}

float bz_Dyn_MassFromNumbers(float a, float b, float h)
{
    return a * b * bz_Dyn_MassFactor(h);
}

int32_t bz_Dyn_BoxInertia(const bzForm *form, const bzV3 *centreOfMass, float mass,
                          const bzV3 *distribution, bzV3 *out)
{
    if (!out)
        return 0;
    // Without a form the box collapses onto the centre of mass with unit extents, so every offset
    // below is 0 and the moments are those of a unit cube.
    const bzV3 c = centreOfMass ? *centreOfMass : bzV3{};
    bzBox box{c, c};
    float d[3] = {1.0f, 1.0f, 1.0f};
    if (form)
    {
        box = form->bounds;
        for (int i = 0; i < 3; ++i)
            d[i] = box.max.v[i] - box.min.v[i];
    }
    const float dx = d[0], dy = d[1], dz = d[2], m = mass;
    // Worked: a unit cube of mass 12 gives ix = 12 x 2 / 12 = 2.
    float ix = m * (dy * dy + dz * dz) * kTwelfth;
    float iy = m * (dx * dx + dz * dz) * kTwelfth;
    float iz = m * (dx * dx + dy * dy) * kTwelfth;
    float o[3];
    // The offset of the centre of mass from the box centre is clamped to a sixth of the extent:
    // 0.5 off on a 1-wide axis becomes 1/6.
    for (int i = 0; i < 3; ++i)
        o[i] = std::min(std::fabs(c.v[i] - (box.min.v[i] + box.max.v[i]) * 0.5f), d[i] * kSixth);
    ix -= (o[2] * o[2] + o[1] * o[1]) * m;
    iy -= (o[2] * o[2] + o[0] * o[0]) * m;
    iz -= (o[0] * o[0] + o[1] * o[1]) * m;
    if (distribution)
    {
        const float a = distribution->y, b = distribution->z;
        const float area = dy * dx + (dy + dx) * dz;
        // Mass per unit of the box's whole surface, since area is half of it; a box with zero area
        // gives 0.
        const float s = area > 0.0f ? m / (2.0f * area) : 0.0f;
        // For distribution components in [0, 1], u and w run from 0 to 2. Below 1 they scale the
        // solid moments; above 1 they blend from solid towards the shell term. Distribution (0.5,
        // 0.5, 0.5) gives u = w = 0.5 and halves each moment; (0, 0, 0) gives u = w = 2 and leaves
        // only the shell terms.
        const float u = 2.0f * (1.0f - a) * (1.0f - b);
        const float w = 2.0f * (1.0f - b) * (1.0f - b);
        const float hx = (dy * dy + dz * dz) * dz * dy * kTwelfth +
                         (dy * dy * dy + (3 * dy * dy + (3 * dy + dz) * dz) * dz) * dx * kSixth;
        const float hy = (dx * dx + dz * dz) * dz * dx * kTwelfth +
                         (((3 * dx + dz) * dz + 3 * dx * dx) * dz + dx * dx * dx) * dy * kSixth;
        const float hz = (dx * dx + dy * dy) * dy * dx * kTwelfth +
                         (((3 * dx + dy) * dy + 3 * dx * dx) * dy + dx * dx * dx) * dz * kSixth;
        ix = u < 1.0f ? u * ix : (u - 1.0f) * hx * s + (2.0f - u) * ix;
        iy = w < 1.0f ? w * iy : (2.0f - w) * iy + (w - 1.0f) * hy * s;
        iz = u < 1.0f ? u * iz : (u - 1.0f) * hz * s + (2.0f - u) * iz;
    }
    *out = bzV3{{{ix, iy, iz}}};
    return 0;
}

bzDynStatus bz_Dyn_SetBoxInertia(bzLump *lump, const bzV3 *distribution)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body || !lump->dynamicsElement)
        return BZ_MECH_NOT_ELEMENT;
    bzV3 c{};
    float mass = 0.0f;
    bz_DynCtl_GetAttribute(SlotOf(lump), BZ_MECH_CENTRE_OF_MASS, &c);
    bz_DynCtl_GetAttribute(SlotOf(lump), BZ_MECH_MASS, &mass);
    bzV3 moments;
    if (bz_Dyn_BoxInertia(body->form, &c, mass, distribution, &moments) != 0)
        return BZ_DYN_OK;
    return bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_MOMENTS, &moments, 0, 0, nullptr);
}

bzLump *bz_Dyn_CreateObjectForLump(bzLump *lump, uint32_t substance, float mass, float h,
                                   bzForm *form)
{
    if (!bz_Mech_CreateBody(lump, nullptr, form))
        return nullptr;
    // Bounds are recomputed first because the box moments later read form->bounds.
    if (form)
        bz_Form_CalcBounds(form, 1);
    float density = 0.0f;
    if (substance)
    {
        BZDSubstance properties{};
        bz_Substance_GetProperties(substance, &properties);
        density = properties.density;
    }
    // An explicit mass wins. A zero mass without a form stays 0, and then no moments are set.
    if (mass == 0.0f && form)
        mass = bz_Dyn_MassFromDensity(form, density, h);
    BZDObject *body = bz_Mech_Body(lump);
    bz_Body_SetMassProperties(body, mass, density, nullptr, nullptr,
                              static_cast<int32_t>(substance));
    // h = 0 skips the moments too, even though its mass factor is 0.01.
    if (h != 0.0f && mass != 0.0f)
    {
        const bzV3 distribution{{{h, h, h}}};
        bz_Dyn_SetBoxInertia(lump, &distribution);
    }
    return lump;
}

bzLump *bz_Dyn_CreateObjectInWorld(bzLump *lump, uint32_t substance, float mass, float h,
                                   bzForm *form, const bzV3 *position, uint32_t flags)
{
    if (!bz_Dyn_CreateObjectForLump(lump, substance, mass, h, form))
        return nullptr;
    bz_Mech_AddToWorld(lump, nullptr, position, nullptr, flags);
    return lump;
}

bzLump *bz_Dyn_CreateObjectWithLump(uint32_t substance, float mass, float h, bzForm *form)
{
    bzLump *lump = bz_Lump_Create(0, "");
    if (!lump)
        return nullptr;
    if (!bz_Dyn_CreateObjectForLump(lump, substance, mass, h, form))
    {
        // The lump made here is destroyed when the body cannot be built, so a null return leaves
        // nothing behind.
        bz_Lump_Destroy(lump);
        return nullptr;
    }
    return lump;
}

bzLump *bz_Dyn_CreateObjectForModelLump(bzLump *lump, uint32_t substance, int32_t formKind, float h,
                                        const bzV3 *position, uint32_t flags)
{
    if (!lump)
        return nullptr;
    float density = BZ_DYN_MODEL_DENSITY;
    if (substance)
    {
        BZDSubstance properties{};
        bz_Substance_GetProperties(substance, &properties);
        density = properties.density;
    }
    bzForm *form = bz_Form_CreateOfKind(nullptr, bz_Lump_GetModel(lump), formKind);
    if (!form)
        return nullptr;
    bz_Form_CalcBounds(form, 1);
    const float mass = bz_Dyn_MassFromDensity(form, density, h);
    if (!bz_Dyn_CreateObjectForLump(lump, substance, mass, h, form))
    {
        // The form was made here, so it is freed on failure; on success the body is marked as its
        // owner instead.
        bz_Form_Free(form);
        return nullptr;
    }
    bz_Mech_Body(lump)->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    // The density is the one chosen here, whatever the mass rule made of it.
    bz_DynCtl_SetAttribute(SlotOf(lump), BZ_MECH_DENSITY, &density, 0, 0, nullptr);
    bz_Mech_AddToWorld(lump, nullptr, position, nullptr, flags);
    return lump;
}
