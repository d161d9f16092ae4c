// The force and contact queues of bodies and their two pools.
#include "physics/body/BodyContact.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyMass.h"
#include "physics/body/BodyMotion.h"
#include "physics/body/PhysSettings.h"

#include <cmath>

namespace
{
// Records and nodes, 64 to a block. The engine's pools start with one block and grow a block
// at a time when full, so each grows when it needs to rather than four blocks at once; what an
// add operation gets is the same.
constexpr uint32_t kPerBlock = 64;

// Pool handle for the records of both queues; 0 means the pools are not made, which every add and
// count tests.
int32_t gRecordPool;
// Pool handle for contact-list nodes; made only after the record pool exists.
int32_t gLinkPool;

// Rejects NaN and infinities, so no record ever holds a value that would spread through the
// velocities.
bool Finite(const bzV3 *v)
{
    return std::isfinite(v->x) && std::isfinite(v->y) && std::isfinite(v->z);
}

// Records come cleared, so a point the caller does not give stays at zero.
bzPhysContact *TakeRecord()
{
    return gRecordPool ? static_cast<bzPhysContact *>(bz_Pool_Alloc(gRecordPool, BZ_MEM_CLEAR))
                       : nullptr;
}

// Back holds the address of the field that points at this node, either the body's list head or the
// previous node's next, so the node leaves in constant time without the head; the following node
// takes over that address as its own back.
void Unlink(bzPhysContactLink *link)
{
    if (link->next)
        link->next->back = link->back;
    *link->back = link->next;
}

// The three special slots hold nodes kept by the program above the physics; loose-contact removal
// and copying pass over them.
bool IsSpecial(const BZDObject *body, const bzPhysContactLink *link)
{
    for (const bzPhysContactLink *s : body->specialContacts)
        if (s == link)
            return true;
    return false;
}

// The kind's change to one body.
void ApplyOne(BZDObject *body, const bzPhysContact *e, float dt)
{
    // References, so each case edits the body's velocities in place.
    bzV3 &v = body->linearVelocity;
    bzV3 &w = body->angularVelocity;
    bzV3 r;
    // The cached inverse mass stands for 1/m: 0 for a body of infinite mass, which no force
    // moves (bz_Body_SetInverses keeps it with the mass).
    switch (e->kind)
    {
    // Force times dt times inverse mass: force (0,10,0), dt 0.1 and inverse mass 0.5 add 0.5 to
    // v.y; a body of infinite mass gets nothing.
    case BZ_CONTACT_FORCE: bz_V3_AddScaled(&v, &e->vector, dt * body->inverseMass); break;
    case BZ_CONTACT_IMPULSE: bz_V3_AddScaled(&v, &e->vector, body->inverseMass); break;
    // The two at-point kinds hand the work to bz_Body_ApplyImpulse, scaled by dt for a force and
    // by 1 for an impulse, and return before the linear-change bit below.
    case BZ_CONTACT_FORCE_AT_POINT: bz_Body_ApplyImpulse(&e->vector, body, &e->point, dt); return;
    case BZ_CONTACT_IMPULSE_AT_POINT:
        bz_Body_ApplyImpulse(&e->vector, body, &e->point, 1.0f);
        return;
    case BZ_CONTACT_ACCELERATION: bz_V3_AddScaled(&v, &e->vector, dt); break;
    case BZ_CONTACT_DAMPING:
        // The rate is scaled by dt into r, and the velocity is brought towards zero by r.
        bz_V3_ScaleInto(&e->vector, &r, dt);
        bz_V3_ReduceTowardsZero(&v, &r);
        break;
    case BZ_CONTACT_SET_VELOCITY: v = e->vector; break;
    // Angular kinds mark the angular-change bit and return, so they never set the linear one.
    case BZ_CONTACT_ANGULAR_ACCEL:
        bz_V3_AddScaled(&w, &e->vector, dt);
        body->collisionMask |= BZ_BODY_CHANGED_ANGULAR;
        return;
    case BZ_CONTACT_ANGULAR_DAMPING:
        bz_V3_ScaleInto(&e->vector, &r, dt);
        bz_V3_ReduceTowardsZero(&w, &r);
        body->collisionMask |= BZ_BODY_CHANGED_ANGULAR;
        return;
    case BZ_CONTACT_SET_ANGULAR:
        w = e->vector;
        body->collisionMask |= BZ_BODY_CHANGED_ANGULAR;
        return;
    // An unknown kind changes nothing and marks no bit.
    default: return;
    }
    // Reached only by kinds 0, 1, 4, 5 and 6.
    body->collisionMask |= BZ_BODY_CHANGED_LINEAR;
}

void WakeWhenPermanent(BZDObject *body, float lifetime)
{
    // Only a permanent entry (lifetime 0) wakes, and only when the body carries one of the
    // BZ_MECH_CONTACT_WAKES bits.
    if (lifetime == 0.0f && (body->mechanicsFlags & BZ_MECH_CONTACT_WAKES))
        body->asleep = 0;
}

bzPhysContactLink *AddWithVector(BZDObject *body, uint32_t kind, const bzV3 *vector,
                                 const bzV3 *point, float lifetime, uint32_t subtree)
{
    BZ_ASSERT(vector);
    // Checked before any pool entry is taken, so a rejected vector or point takes nothing from the
    // pools.
    if (!vector || !Finite(vector) || (point && !Finite(point)))
        return nullptr;
    bzPhysContactLink *link = bz_Body_AddContact(body, kind, lifetime, subtree);
    if (!link)
        return nullptr;
    link->record->vector = *vector;
    if (point)
        link->record->point = *point;
    return link;
}
} // namespace

// No module zero vector is kept and cleared with the pools: the zero centre and velocity that
// the stopping entries and the mass set-up use are local constants, which nothing can change
// between a start and a shut-down, so there is nothing for a start to put back.
int32_t bz_Phys_CreateContactPools()
{
    // A second create keeps the pools that exist.
    if (gRecordPool)
        return BZ_ERROR_NONE;
    gRecordPool = bz_Pool_Create(sizeof(bzPhysContact), kPerBlock, 1, 0);
    gLinkPool = gRecordPool ? bz_Pool_Create(sizeof(bzPhysContactLink), kPerBlock, 1, 0) : 0;
    if (!gLinkPool)
    {
        // A partial creation is undone, so the record pool handle, which the next create tests, is
        // 0 whenever the node pool is.
        if (gRecordPool)
            bz_Pool_Destroy(gRecordPool);
        gRecordPool = 0;
        // The error is both stored and returned.
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    }
    return BZ_ERROR_NONE;
}

int32_t bz_Phys_FreeContactPools()
{
    if (gLinkPool)
        bz_Pool_Destroy(gLinkPool);
    if (gRecordPool)
        bz_Pool_Destroy(gRecordPool);
    // Both handles go to 0, so the in-use counts read 0 and a later create makes the pools again.
    gLinkPool = gRecordPool = 0;
    return 0;
}

uint32_t bz_Phys_ContactRecordsInUse()
{
    return gRecordPool ? bz_Pool_GetUsed(gRecordPool) : 0;
}

uint32_t bz_Phys_ContactLinksInUse()
{
    return gLinkPool ? bz_Pool_GetUsed(gLinkPool) : 0;
}

bzPhysContactLink *bz_Body_AddContact(BZDObject *body, uint32_t kind, float lifetime,
                                      uint32_t subtree)
{
    BZ_ASSERT(body);
    // Everything is rejected before a pool entry is taken; lifetime 0 means permanent, and a
    // positive one counts down in seconds.
    if (!body || kind >= BZ_CONTACT_KIND_COUNT || !std::isfinite(lifetime) || lifetime < 0.0f ||
        !gLinkPool)
        return nullptr;
    bzPhysContact *record = TakeRecord();
    if (!record)
        return nullptr;
    auto *link = static_cast<bzPhysContactLink *>(bz_Pool_Alloc(gLinkPool, BZ_MEM_CLEAR));
    if (!link)
    {
        // The record goes back; the memory manager's status keeps telling why.
        const int32_t status = bzgMemStatus;
        bz_Pool_FreeElement(gRecordPool, record);
        bzgMemStatus = status;
        return nullptr;
    }
    record->kind = kind;
    record->subtree = subtree;
    link->body = body;
    link->record = record;
    link->lifetime = lifetime;
    // Pushed at the head: on a list holding A, the new node N gets next A and back the list head,
    // and A's back becomes the address of N's next.
    link->next = body->contactList;
    link->back = &body->contactList;
    if (link->next)
        link->next->back = &link->next;
    body->contactList = link;
    // Damping kinds only slow a body, and adding one leaves a sleeping body asleep.
    if (kind != BZ_CONTACT_DAMPING && kind != BZ_CONTACT_ANGULAR_DAMPING)
        body->asleep = 0;
    return link;
}

bzPhysContactLink *bz_Body_AddAngularDampingContact(BZDObject *body, const bzV3 *rate,
                                                    float lifetime, uint32_t subtree)
{
    return AddWithVector(body, BZ_CONTACT_ANGULAR_DAMPING, rate, nullptr, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddAngularAccelerationContact(BZDObject *body, const bzV3 *accel,
                                                         float lifetime, uint32_t subtree)
{
    return AddWithVector(body, BZ_CONTACT_ANGULAR_ACCEL, accel, nullptr, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddSetAngularVelocityContact(BZDObject *body, const bzV3 *omega,
                                                        float lifetime, uint32_t subtree)
{
    return AddWithVector(body, BZ_CONTACT_SET_ANGULAR, omega, nullptr, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddDampingContact(BZDObject *body, const bzV3 *rate, float lifetime,
                                             uint32_t subtree)
{
    return AddWithVector(body, BZ_CONTACT_DAMPING, rate, nullptr, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddForceContact(BZDObject *body, const bzV3 *force, float lifetime,
                                           uint32_t subtree)
{
    return AddWithVector(body, BZ_CONTACT_FORCE, force, nullptr, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddAccelerationContact(BZDObject *body, const bzV3 *accel,
                                                  float lifetime, uint32_t subtree)
{
    bzPhysContactLink *link =
        AddWithVector(body, BZ_CONTACT_ACCELERATION, accel, nullptr, lifetime, subtree);
    // The wake test runs only when the add succeeded.
    if (link)
        WakeWhenPermanent(body, lifetime);
    return link;
}

bzPhysContactLink *bz_Body_AddSetVelocityContact(BZDObject *body, const bzV3 *velocity,
                                                 float lifetime, uint32_t subtree)
{
    bzPhysContactLink *link =
        AddWithVector(body, BZ_CONTACT_SET_VELOCITY, velocity, nullptr, lifetime, subtree);
    if (link)
        WakeWhenPermanent(body, lifetime);
    return link;
}

bzPhysContactLink *bz_Body_AddForceAtPointContact(BZDObject *body, const bzV3 *force,
                                                  const bzV3 *point, float lifetime,
                                                  uint32_t subtree)
{
    BZ_ASSERT(point);
    // The point is required here, unlike the optional point of AddWithVector.
    if (!point)
        return nullptr;
    return AddWithVector(body, BZ_CONTACT_FORCE_AT_POINT, force, point, lifetime, subtree);
}

bzPhysContactLink *bz_Body_AddContactCopy(BZDObject *body, const bzPhysContact *record,
                                          float lifetime)
{
    BZ_ASSERT(record);
    if (!record)
        return nullptr;
    bzPhysContactLink *link = bz_Body_AddContact(body, record->kind, lifetime, record->subtree);
    if (!link)
        return nullptr;
    // Only vector and point are copied; the copy's next field stays as the pool gave it.
    link->record->vector = record->vector;
    link->record->point = record->point;
    return link;
}

bzPhysContactLink *bz_Body_AddContactAtPoint(BZDObject *body, const bzV3 *accel, const bzV3 *point,
                                             float lifetime, uint32_t subtree)
{
    bzPhysContactLink *link =
        AddWithVector(body, BZ_CONTACT_ACCELERATION, accel, point, lifetime, subtree);
    if (link)
        WakeWhenPermanent(body, lifetime);
    return link;
}

bzPhysContactLink *bz_Body_AddContactWake(BZDObject *body, const bzV3 *accel, const bzV3 *point,
                                          float lifetime, uint32_t subtree)
{
    bzPhysContactLink *link = bz_Body_AddContactAtPoint(body, accel, point, lifetime, subtree);
    // Unlike bz_Body_AddContactAtPoint, this wakes whatever the lifetime and flags.
    if (link)
        body->asleep = 0;
    return link;
}

void bz_Body_SetContactVector(bzPhysContactLink *link, const bzV3 *vector)
{
    BZ_ASSERT(link && vector);
    if (!link || !vector || !Finite(vector))
        return;
    link->record->vector = *vector;
    // Changing the vector of a timed contact leaves a sleeping body asleep.
    WakeWhenPermanent(link->body, link->lifetime);
}

int32_t bz_Body_ReturnContact(bzPhysContactLink *link, BZDObject *body)
{
    BZ_ASSERT(link && body && link->body == body);
    if (!link || !body)
        return 0;
    Unlink(link);
    // Every special slot naming the node is cleared, so none keeps a pointer to a returned node.
    for (bzPhysContactLink *&s : body->specialContacts)
        if (s == link)
            s = nullptr;
    bz_Pool_FreeElement(gRecordPool, link->record);
    bz_Pool_FreeElement(gLinkPool, link);
    // Returning any kind wakes the body, damping kinds included.
    body->asleep = 0;
    return 0;
}

void bz_Body_ReturnLooseContacts(BZDObject *body)
{
    BZ_ASSERT(body);
    bzPhysContactLink *link = body ? body->contactList : nullptr;
    while (link)
    {
        // The next node is read before this one may be returned to its pool.
        bzPhysContactLink *next = link->next;
        if (!IsSpecial(body, link))
            bz_Body_ReturnContact(link, body);
        link = next;
    }
}

int32_t bz_Body_ReturnAllContacts(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    // Returning the head makes its successor the new head, so the loop ends when the list is
    // empty.
    while (body->contactList)
        bz_Body_ReturnContact(body->contactList, body);
    for (bzPhysContactLink *&s : body->specialContacts)
        s = nullptr;
    return 0;
}

void bz_Body_CopyContacts(BZDObject *destination, const BZDObject *source)
{
    BZ_ASSERT(destination && source);
    // A body copied onto itself is left as it is.
    if (!destination || !source || destination == source)
        return;
    // Each copy is pushed at the destination's head, so the copies stand in reverse order: source
    // A, B, C gives C, B, A.
    for (const bzPhysContactLink *link = source->contactList; link; link = link->next)
        if (!IsSpecial(source, link) &&
            !bz_Body_AddContactCopy(destination, link->record, link->lifetime))
            return;
}

int32_t bz_Body_ClearContacts(BZDObject *body, uint32_t subtree)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    bz_Body_ReturnAllContacts(body);
    const bzV3 zero = {};
    // The stops go to the force list, so they act at the next bz_Body_ApplyForceList;
    // bz_Body_DropQueuedStops finds them by kind and zero vector.
    bz_Body_QueueForce(body, BZ_CONTACT_SET_VELOCITY, &zero, nullptr, subtree);
    bz_Body_QueueForce(body, BZ_CONTACT_SET_ANGULAR, &zero, nullptr, subtree);
    return 0;
}

bzPhysContact *bz_Body_AddForce(BZDObject *body, uint32_t kind, uint32_t subtree)
{
    BZ_ASSERT(body);
    if (!body || kind >= BZ_CONTACT_KIND_COUNT)
        return nullptr;
    bzPhysContact *record = TakeRecord();
    if (!record)
        return nullptr;
    record->kind = kind;
    record->subtree = subtree;
    // The force list is singly linked with the newest entry first, and it is applied in that
    // order.
    record->next = body->forceList;
    body->forceList = record;
    return record;
}

bzPhysContact *bz_Body_QueueForce(BZDObject *body, uint32_t kind, const bzV3 *vector,
                                  const bzV3 *point, uint32_t subtree)
{
    BZ_ASSERT(vector);
    if (!vector || !Finite(vector) || (point && !Finite(point)))
        return nullptr;
    bzPhysContact *record = bz_Body_AddForce(body, kind, subtree);
    if (!record)
        return nullptr;
    record->vector = *vector;
    if (point)
        record->point = *point;
    return record;
}

bzPhysContact *bz_Body_AddForceCopy(BZDObject *body, const bzPhysContact *record)
{
    BZ_ASSERT(record);
    if (!record)
        return nullptr;
    bzPhysContact *copy = bz_Body_AddForce(body, record->kind, record->subtree);
    if (!copy)
        return nullptr;
    copy->vector = record->vector;
    copy->point = record->point;
    return copy;
}

void bz_Body_FreeForceList(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    while (bzPhysContact *e = body->forceList)
    {
        body->forceList = e->next;
        bz_Pool_FreeElement(gRecordPool, e);
    }
}

void bz_Body_DropQueuedStops(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    // Walking by the address of each link lets an entry be cut out without tracking the previous
    // one.
    for (bzPhysContact **at = &body->forceList; *at;)
    {
        bzPhysContact *e = *at;
        // Only exact-zero vectors of kinds 6 and 9 count as stops; a nonzero set-velocity entry is
        // kept.
        const bool stop =
            (e->kind == BZ_CONTACT_SET_VELOCITY || e->kind == BZ_CONTACT_SET_ANGULAR) &&
            e->vector.x == 0.0f && e->vector.y == 0.0f && e->vector.z == 0.0f;
        if (!stop)
        {
            at = &e->next;
            continue;
        }
        *at = e->next;
        bz_Pool_FreeElement(gRecordPool, e);
    }
}

void bz_Body_ReturnRecord(bzPhysContact *record)
{
    // A null record, or no pool, is ignored.
    if (record && gRecordPool)
        bz_Pool_FreeElement(gRecordPool, record);
}

void bz_Body_ApplyEntry(BZDObject *body, const bzPhysContact *entry, float dt, int32_t siblings)
{
    BZ_ASSERT(entry);
    // The finite test runs once for the whole walk over siblings and children.
    if (!entry || !Finite(&entry->vector) ||
        ((entry->kind == BZ_CONTACT_FORCE_AT_POINT || entry->kind == BZ_CONTACT_IMPULSE_AT_POINT) &&
         !Finite(&entry->point)))
        return;
    // Without siblings the loop runs once; with them it follows the nextSibling chain.
    for (BZDObject *b = body; b; b = siblings ? b->nextSibling : nullptr)
    {
        ApplyOne(b, entry, dt);
        // Children are walked with siblings on, so every descendant is reached: for A with
        // children B and C and B with child D, the order is A, B, D, C.
        if (entry->subtree && b->firstChild)
            bz_Body_ApplyEntry(b->firstChild, entry, dt, 1);
    }
}

void bz_Body_ApplyForceList(BZDObject *body, float dt, int32_t siblings)
{
    for (BZDObject *b = body; b; b = siblings ? b->nextSibling : nullptr)
    {
        while (bzPhysContact *e = b->forceList)
        {
            // Each entry is unlinked before it is applied and freed after; its subtree flag
            // spreads it to the children, which also apply their own lists through the call below.
            b->forceList = e->next;
            bz_Body_ApplyEntry(b, e, dt, 0);
            bz_Pool_FreeElement(gRecordPool, e);
        }
        if (b->firstChild)
            bz_Body_ApplyForceList(b->firstChild, dt, 1);
    }
}

void bz_Body_SaveFrameStartState(BZDObject *body, float dt, int32_t siblings)
{
    for (BZDObject *b = body; b; b = siblings ? b->nextSibling : nullptr)
    {
        // Snapshot taken before any contact acts, for the change worked out below.
        b->frameStartLinearVelocity = b->linearVelocity;
        b->frameStartAngularVelocity = b->angularVelocity;
        bzPhysContactLink *link = b->contactList;
        while (link)
        {
            bzPhysContactLink *next = link->next;
            // An asleep body, or one in the pair-call-back mode, gets no contact applied, but its
            // contacts still age.
            if (!b->asleep && b->mode != BZ_PHYS_MODE_PAIR_CALLBACK)
                bz_Body_ApplyEntry(b, link->record, dt, 0);
            // Permanent contacts (lifetime 0) never age.
            if (link->lifetime != 0.0f)
            {
                // Applied, then aged: lifetime 0.25 with dt 0.1 goes to 0.15, then 0.05, then
                // -0.05, and the node is returned in that third frame after acting in it.
                link->lifetime -= dt;
                if (link->lifetime <= 0.0f)
                    bz_Body_ReturnContact(link, b);
            }
            link = next;
        }
        // The frame-start fields now hold the velocity change made by the contacts: a start v.y of
        // 2 that ends at 1.5 leaves -0.5.
        bz_V3_SubInto(&b->linearVelocity, &b->frameStartLinearVelocity,
                      &b->frameStartLinearVelocity);
        bz_V3_SubInto(&b->angularVelocity, &b->frameStartAngularVelocity,
                      &b->frameStartAngularVelocity);
        if (b->firstChild)
            bz_Body_SaveFrameStartState(b->firstChild, dt, 1);
    }
}

void bz_Body_FrameUpdate(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    // Only a body carrying any of the free-body bits is updated.
    if (!body || !(body->mechanicsFlags & BZ_MECH_FREE_BODY))
        return;
    // Contacts run before the force list, so force entries are not part of the frame's recorded
    // velocity change.
    bz_Body_SaveFrameStartState(body, dt, 0);
    bz_Body_ApplyForceList(body, dt, 0);
    // A body that never sleeps skips bz_Body_SetMotion.
    if (!(body->mechanicsFlags & BZ_MECH_NEVER_SLEEP))
    {
        const uint32_t m = body->mechanicsFlags;
        // Each motion bit is passed as 0 or 1.
        bz_Body_SetMotion(body, m & BZ_MECH_MOVE_LINEAR ? 1 : 0, dt,
                          m & BZ_MECH_MOVE_ANGULAR ? 1 : 0, m & BZ_MECH_SUBSTEPS ? 1 : 0);
    }
}

void bz_Body_GetFrameVelocityChange(const BZDObject *body, bzV3 *linear, bzV3 *angular)
{
    BZ_ASSERT(body);
    if (linear)
        *linear = body->frameStartLinearVelocity;
    if (angular)
        *angular = body->frameStartAngularVelocity;
}

void bz_Body_GetFrameAcceleration(const BZDObject *body, float dt, bzV3 *linear, bzV3 *angular)
{
    BZ_ASSERT(body);
    // The change is divided by dt: with dt 0.02 the scale is 50, so a change of 0.5 reads as 25; a
    // dt of zero or less gives zero.
    const float s = dt > 0.0f ? 1.0f / dt : 0.0f;
    if (linear)
        bz_V3_ScaleInto(&body->frameStartLinearVelocity, linear, s);
    if (angular)
        bz_V3_ScaleInto(&body->frameStartAngularVelocity, angular, s);
}

bzV3 *bz_Body_FrameLinearVelocityChange(BZDObject *body)
{
    BZ_ASSERT(body);
    // The pointer stays valid only as long as the body does.
    return body ? &body->frameStartLinearVelocity : nullptr;
}

bzV3 *bz_Body_FrameAngularVelocityChange(BZDObject *body)
{
    BZ_ASSERT(body);
    return body ? &body->frameStartAngularVelocity : nullptr;
}
