#include "dynamics/DynServices.h"

#include "collision/DynamicsLink.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "models/BoneLumps.h"

#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/files/DynRecordFile.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/files/DynText.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/files/JointText.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/objects/Medium.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/Springs.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/SceneServices.h"

// The physics names the mechanics attributes it writes through the table by these handles.
static_assert(BZ_MECH_ATTRIBUTE_GLOBAL_VELOCITY == BZ_MECH_VELOCITY &&
              BZ_MECH_ATTRIBUTE_LOCAL_OMEGA == BZ_MECH_OMEGA &&
              BZ_MECH_ATTRIBUTE_MASS == BZ_MECH_MASS &&
              BZ_MECH_ATTRIBUTE_CENTRE_OF_MASS == BZ_MECH_CENTRE_OF_MASS &&
              BZ_MECH_ATTRIBUTE_MOMENTS == BZ_MECH_MOMENTS &&
              BZ_MECH_ATTRIBUTE_DENSITY == BZ_MECH_DENSITY &&
              BZ_MECH_ATTRIBUTE_SUBSTANCE == BZ_MECH_SUBSTANCE);

namespace
{
// The slot of a live element handed over by a table, or null.
bzDynSlot *SlotOf(void *element)
{
    auto *e = static_cast<bzDynElement *>(element);
    return e && e->ownerSlot && *e->ownerSlot == e ? e->ownerSlot : nullptr;
}

bzDynElement *Live(void *element)
{
    return SlotOf(element) ? static_cast<bzDynElement *>(element) : nullptr;
}

bzM34 *MatrixAttribute(void *element)
{
    bzDynElement *e = Live(element);
    int32_t matrixIndex = 0;
    const bzDynElementClass *matrixClass = bz_Dyn_MatrixClass(&matrixIndex);
    if (!e || !matrixClass || e->cls->base != matrixClass->base)
        return nullptr;
    bz_DynCtl_MarkChanged(e, matrixIndex);
    return Live(element) ? static_cast<bzM34 *>(
                               bz_DynCtl_GetAttributeAddress(e->ownerSlot, e->cls, matrixIndex))
                         : nullptr;
}

void DestroyLinks(void *element)
{
    if (bzDynSlot *slot = SlotOf(element))
        bz_Dyn_DestroyElementLinks(slot);
}

void DestroyLumpElement(bzLump *lump)
{
    if (lump)
        bz_DynCtl_DestroyElement(&lump->dynamicsElement);
}

void DestroyMaterialElement(void *element)
{
    if (bzDynSlot *slot = SlotOf(element))
        bz_DynCtl_DestroyElement(slot);
}

void *ElementOfLump(void *lump)
{
    return lump ? static_cast<bzLump *>(lump)->dynamicsElement : nullptr;
}

bool Registered(const bzDynElement *e, int32_t attribute)
{
    return e && DynAttributeOf(e->cls, attribute) != nullptr;
}

int32_t SetAttribute(void *element, int32_t attribute, const void *value)
{
    bzDynElement *e = Live(element);
    if (!e)
        return BZ_DYN_NO_ELEMENT;
    return bz_DynCtl_SetAttribute(e->ownerSlot, attribute, value, 0, 0, nullptr);
}

int32_t IsPending(void *element, int32_t attribute)
{
    const bzDynElement *e = Live(element);
    return Registered(e, attribute) && bz_DynCtl_IsOfInterest(e, attribute) ? 1 : 0;
}

void MarkChanged(void *element, int32_t attribute)
{
    bzDynElement *e = Live(element);
    if (Registered(e, attribute))
        bz_DynCtl_MarkChanged(e, attribute);
}

void *AttributeAddress(void *element, int32_t attribute)
{
    bzDynElement *e = Live(element);
    return Registered(e, attribute) ? bz_DynCtl_GetAttributeAddress(e->ownerSlot, e->cls, attribute)
                                    : nullptr;
}

// A body's owner is its lump (or another object) whose first word is the owner slot.
void CallLinkHandlers(BZDObject *body, void *event)
{
    auto *slot = body ? static_cast<bzDynSlot *>(body->owner) : nullptr;
    if (slot && *slot && event)
        bz_Dyn_CallAllLinkHandlers(slot, static_cast<bzDynLinkHandlers *>(event));
}
// A destroyed lump leaves its world and frees its body.
void DetachMechanics(bzLump *lump)
{
    if (lump && lump->dynamicsObject && bz_Mech_IsUp() && bz_Mech_IsElement(lump))
        bz_Mech_DestroyElement(lump, 1);
}

// A woken body's element publishes its changed attributes when it is recorded.
void NotifyWake(BZDObject *body)
{
    auto *slot = body ? static_cast<bzDynSlot *>(body->owner) : nullptr;
    auto *e = slot ? static_cast<bzDynElement *>(*slot) : nullptr;
    if (e && (e->flags & BZ_DYN_ELEMENT_RECORDED))
        bz_DynCtl_NotifyAttributes(slot);
}

// 1 while this machine has a network session record: the synchronisation's network state
// (through the table the program lends it, the one its messages go through) is connected (2)
// or further, the states in which the network layer answers with its session record. Every
// machine then goes on from the same rounded rotations, also before the session's messages
// flow (state 3).
int32_t NetworkSession()
{
    return bz_DynSync_NetworkState() >= 2 ? 1 : 0;
}

// The world's cache list of a body.
bzDynCollisionCache **CacheList(const BZDObject *body)
{
    return body && body->mech.world ? &body->mech.world->cacheList : nullptr;
}
// The vehicles' bodies: made by the mechanics, attached to the default world with the car's
// flags, and taken out of it again. The name the vehicles give their body ("DynVehicle") is
// not kept: a mechanics body has no field for one (bz_Mech_CreateBody takes the lump, a storage
// record and the form), and a body is known by its lump.
BZDObject *CreateVehicleBody(bzLump *lump, bzForm *form, const char *)
{
    if (!lump)
        return nullptr;
    if (!lump->dynamicsObject && bz_Mech_IsUp() && !bz_Mech_CreateBody(lump, nullptr, form))
        return nullptr;
    return static_cast<BZDObject *>(lump->dynamicsObject);
}

// 1 when the body's world holds an entry whose first word (its flag word) is set.
int32_t KeepAwake(const BZDObject *body)
{
    const bzMechWorld *w = body ? body->mech.world : nullptr;
    for (uint32_t i = 0; w && i < w->entryCount; ++i)
        if (w->entries[i] && *static_cast<const uint32_t *>(w->entries[i]))
            return 1;
    return 0;
}

// A body the mechanics did not make (no element) is left as it is.
bzLump *MechanicsLump(BZDObject *body)
{
    auto *lump = bz_Mech_IsBody(body) ? static_cast<bzLump *>(body->owner) : nullptr;
    return lump && lump->dynamicsObject == body && bz_Mech_IsElement(lump) ? lump : nullptr;
}

// A loaded car's body lives in the default medium: its weight and drag come from there.
void LinkVehicleToMedium(BZDObject *body)
{
    if (bzLump *lump = MechanicsLump(body))
        bz_Mech_SetMedium(lump, BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG, 1);
}

// The "[DYNAMICS]" text's springs, dampers and medium (its joints are the joint text's,
// JointText.h, lent beside these in bz_Dyn_TextServices).
void TextAxisSpring(bzLump *lump, float strength, const bzV3 *axis)
{
    bz_Spring_CreateAxis(lump, nullptr, axis, strength);
}

void TextAngularDamper(bzLump *lump, float value)
{
    bz_Spring_CreateAngularDamper(lump, nullptr, value);
}

// The body's springs and dampers held to the world, in list order.
int32_t TextSprings(bzLump *lump, bzDynSpringText *out, int32_t max)
{
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return 0;
    int32_t n = 0;
    for (auto *s = static_cast<const bzSpring *>(body->mech.springs); s; s = s->nextOfBody)
    {
        if (s->b)
            continue;
        if (n < max && out)
        {
            const float value = s->kind <= 2   ? s->stiffness
                                : s->kind == 3 ? s->frictionTorque
                                               : s->coefficient;
            out[n] = {s->kind, value, s->axisGiven};
        }
        ++n;
    }
    return n;
}

// A body read from text is weighed and dragged by the default medium, its child bodies with it
// (mode 1).
void TextDefaultMedium(bzLump *lump)
{
    bz_Mech_SetMedium(lump, BZ_MEDIUM_WEIGHT | BZ_MEDIUM_DRAG, 1);
}

// The world's gravity is the medium's.
void MediumGravity(const BZDObject *, bzV3 *out)
{
    bz_Medium_GravityVector(out);
}

// A loaded car's body: its cache reset with the default owner of its world (the default world
// when it is in none), which makes the cache when that owner is set, then the cache words 3 and
// 4 set on it explicitly.
void SetVehicleCollisionFields(BZDObject *body, int32_t first, int32_t second)
{
    bzLump *lump = MechanicsLump(body);
    const bzMechWorld *world = lump && body->mech.world ? body->mech.world : bz_Mech_DefaultWorld();
    if (!lump || !world)
        return;
    SetCollisionParameter(BZ_COLL_CACHE_OWNER, lump, world->collisionDefaults[BZ_COLL_CACHE_OWNER]);
    bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_3, lump, static_cast<uintptr_t>(first));
    bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_4, lump, static_cast<uintptr_t>(second));
}

// What the collision code and the skeletons read of an object: only bodies the mechanics made
// answer; anything else hung on a lump (another layer's record) is passed by.
bzDynCollisionCache *CollisionCacheOf(void *object)
{
    BZDObject *body = bz_Mech_BodyOf(object);
    return body ? body->collisionCache : nullptr;
}

int32_t CollisionFlagOf(void *object)
{
    BZDObject *body = bz_Mech_BodyOf(object);
    return body && (body->physicsFlags & BZ_COLL_FLAG_IGNORE_WORLD) ? 1 : 0;
}

bzM34 *BodyPose(void *object)
{
    BZDObject *body = bz_Mech_BodyOf(object);
    return body ? &body->startTransform : nullptr;
}

bzV3 *BodyCentre(void *object)
{
    BZDObject *body = bz_Mech_BodyOf(object);
    return body ? &body->worldCentreOfMass : nullptr;
}

const bzV3 *BodyCentreOffset(void *object)
{
    BZDObject *body = bz_Mech_BodyOf(object);
    return body ? &body->centreOfMass : nullptr;
}

int32_t AttachVehicle(BZDObject *body, uint32_t flags)
{
    bzLump *lump = MechanicsLump(body);
    return lump ? bz_Mech_AttachToJoint(lump, flags) : 0;
}

int32_t DetachVehicle(BZDObject *body)
{
    bzLump *lump = MechanicsLump(body);
    return lump ? bz_Mech_Detach(lump) : 0;
}
} // namespace

namespace
{
// Fills the entries, or empties them.
void SetEntries(bool on)
{
    bzSceneDynamicsServices scene{};
    scene.getMatrixAttribute = MatrixAttribute;
    // hasOverride stays empty: the body record has no override word (nothing in the dynamics
    // sets one), so a bound lump's matrix is always the controller's attribute while its element
    // is of the controller's matrix class, and the lump's own field otherwise.
    scene.destroyLinks = DestroyLinks;
    scene.destroyElement = DestroyLumpElement;
    scene.detachMechanics = DetachMechanics;
    bz_Scene_SetDynamicsServices(on ? &scene : nullptr);
    bzgMaterial_destroyElement = on ? DestroyMaterialElement : nullptr;
    bzgPhysDynamics.callLinkHandlers = on ? CallLinkHandlers : nullptr;
    bzgPhysDynamics.elementOfLump = on ? ElementOfLump : nullptr;
    bzgPhysDynamics.setAttribute = on ? SetAttribute : nullptr;
    bzgPhysDynamics.isPending = on ? IsPending : nullptr;
    bzgPhysDynamics.markChanged = on ? MarkChanged : nullptr;
    bzgPhysDynamics.attributeAddress = on ? AttributeAddress : nullptr;
    bzgPhysDynamics.notifyWake = on ? NotifyWake : nullptr;
    bzgPhysDynamics.networkSession = on ? NetworkSession : nullptr;
    bzgPhysWorld.cacheList = on ? CacheList : nullptr;
    bzgPhysWorld.keepAwake = on ? KeepAwake : nullptr;
    bzgVehicleServices.createBody = on ? CreateVehicleBody : nullptr;
    bzgVehicleServices.attachToWorld = on ? AttachVehicle : nullptr;
    bzgVehicleServices.detachFromJoint = on ? DetachVehicle : nullptr;
    bzgVehicleServices.setCollisionFields = on ? SetVehicleCollisionFields : nullptr;
    bzgVehicleServices.linkDefaultVolume = on ? LinkVehicleToMedium : nullptr;
    bzgPhysWorld.gravity = on ? MediumGravity : nullptr;
    // The one gravity: setting it sets the medium's, which weighs every body.
    bzgPhysWorld.setGravity = on ? bz_Medium_SetGravity : nullptr;
    const bzDynIOServices text = bz_Dyn_TextServices();
    bz_DynIO_SetServices(on ? &text : nullptr);
    // The record files count the volume-tree slots still free.
    const bzDynRecordServices records = {bz_DynVolumeTree_FreeSlots};
    bz_DynIO_SetRecordServices(on ? &records : nullptr);
    bzCollisionDynamicsServices collision{};
    bz_Collision_GetDynamicsServices(&collision);
    collision.getCollisionCache = on ? CollisionCacheOf : nullptr;
    collision.hasCollisionFlag = on ? CollisionFlagOf : nullptr;
    bz_Collision_SetDynamicsServices(&collision);
    const bzSkeletonBodyServices bodies = {BodyPose, BodyCentre, BodyCentreOffset};
    bz_Skeleton_SetBodyServices(on ? &bodies : nullptr);
}
} // namespace

bzDynIOServices bz_Dyn_TextServices()
{
    bzDynIOServices text{};
    text.setJoint = bz_Joint_SetFromText;
    text.getJoint = bz_Joint_GetText;
    text.createAxisSpring = TextAxisSpring;
    text.createAngularDamper = TextAngularDamper;
    text.getSprings = TextSprings;
    text.placeInDefaultMedium = TextDefaultMedium;
    return text;
}

void bz_Dyn_InstallServices()
{
    SetEntries(true);
}

void bz_Dyn_RemoveServices()
{
    SetEntries(false);
}
