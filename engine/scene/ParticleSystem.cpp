/*
 * Keeps every particle system on one global singly linked active list and steps each one once per
 * update: a system whose lump is active and not queued for removal is gated, then stepped (ageing,
 * moving and emitting particles) or finished once it is stopping with no particles left. Particles
 * come from a shared pool of 512-particle blocks and are recycled through a global free list;
 * destroying the pool bumps a generation counter, so systems still holding particles from the old
 * pool drop their lists lazily. Systems are bound to emitter lumps through object hooks that every
 * creation installs again. A finished system whose lump subtree must go is queued on a pending
 * list and destroyed only after the walk, and the walk's saved next pointer is moved on by any
 * removal made during it. Builder functions make emitter lumps of preset shapes, and drawing hands
 * a stepped, listed system to the render table.
 */
#include "scene/ParticleSystem.h"

#include "core/Clock.h"
#include "core/Debug.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "device/RenderTable.h"
#include "maths/Matrix.h"
#include "maths/RandomVector.h"
#include "maths/Vector.h"
#include "scene/EffectServices.h"
#include "scene/Lump.h"
#include "scene/LumpClone.h"
#include "scene/SceneServices.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Passed to bz_Pool_Create as the per-block particle count; kMostPerStep is derived from it.
constexpr uint32_t kPerBlock = 512;
// The most particles one system emits in one step: 16 blocks of the pool.
constexpr uint32_t kMostPerStep = 16 * kPerBlock;

// Newest system first, because PushActive prepends; linked through next.
bzParticleSystem *gActive;    // the active list
// Linked through pendingNext rather than next, so a system can be on both lists at once.
bzParticleSystem *gPending;   // systems whose lump subtree goes after the walk
// Non-null only inside bz_ParticleSystem_UpdateBy, where it points at gWalkNextValue; RemoveActive
// and bz_ParticleSystem_Free test it before moving the walk past a system they remove.
bzParticleSystem **gWalkNext; // the walk's next system while the update runs, else null
bzParticleSystem *gWalkNextValue;
// Particles given back stay inside the pool's blocks and are linked here through next; Emit takes
// from this list before asking the pool.
bzParticle *gFree;
// Zero means no pool: Emit then creates one on first need, and FreePool sets it back to zero.
int32_t gPool;
int32_t gSystemCount;
// Reset at the start of each update and summed by Step over both layers of every stepped system.
int32_t gActiveParticles;
// Reset with gEmittersDrawn at the start of each update and raised only through
// bz_ParticleSystem_AddDrawn.
int32_t gParticlesDrawn;
int32_t gEmittersDrawn;
// While zero, bz_ParticleSystem_UpdateBy returns at once, so no particle ages, moves or is
// emitted.
int32_t gOn = 1;
// Only stored by bz_ParticleSystem_Freeze and reported by bz_ParticleSystem_IsFrozen.
int32_t gFrozen;
// Collide does nothing unless both containsPoint and rayIntersect are set here.
bzParticleFormServices gForms;

// Frees the whole system, particles and references included, when the lump hands the object back.
void ReleaseHook(bzLump *, void *object)
{
    bz_ParticleSystem_Free(static_cast<bzParticleSystem *>(object));
}
// Binds the system to the lump that takes it, so Step can read that lump's matrix.
void TakeHook(bzLump *lump, void *object)
{
    static_cast<bzParticleSystem *>(object)->lump = lump;
}
// Leaves the system without a lump; the update walk then skips it until it is bound again.
void UnlinkHook(bzLump *, void *object)
{
    static_cast<bzParticleSystem *>(object)->lump = nullptr;
}
bzModel *GetModelHook(const void *object)
{
    return static_cast<const bzParticleSystem *>(object)->model;
}

// Installed again by every creation, so that a system never lives without its release. No name
// entry: a particle system's record holds no name word, so an emitter lump has no object name
// (null, as for a system whose name is not set).
void InstallHooks()
{
    const bzLumpObjectHooks hooks = {TakeHook, ReleaseHook, UnlinkHook, GetModelHook, nullptr};
    bz_Lump_SetObjectHooks(BZ_LUMP_TYPE_PARTICLE_EMITTER, &hooks);
}

// Callers other than the two creators test BZ_PS_LISTED first, since pushing a listed system twice
// would link it into the list twice.
void PushActive(bzParticleSystem *s)
{
    s->next = gActive;
    gActive = s;
    s->flags |= BZ_PS_LISTED;
}

// Takes the system off the active list; a walk in progress steps past it.
void RemoveActive(bzParticleSystem *s)
{
    // Must run before the unlink, because s->next is cleared below; otherwise the walk would
    // resume from null and skip the rest of the list.
    if (gWalkNext && gWalkNextValue == s)
        gWalkNextValue = s->next;
    // Walking the address of each link lets the head be removed like any other node.
    for (bzParticleSystem **p = &gActive; *p; p = &(*p)->next)
        if (*p == s)
        {
            *p = s->next;
            break;
        }
    s->next = nullptr;
    s->flags &= ~BZ_PS_LISTED;
}

// The pending mark saves a list scan for systems that were never queued.
void RemovePending(bzParticleSystem *s)
{
    if (!s->pending)
        return;
    for (bzParticleSystem **p = &gPending; *p; p = &(*p)->pendingNext)
        if (*p == s)
        {
            *p = s->pendingNext;
            break;
        }
    s->pendingNext = nullptr;
    s->pending = 0;
}

// Each destruction of the pool starts a new generation of it.
uint32_t gPoolGeneration;

// The particles of a system that was off the active list when the pool was destroyed (halted,
// or finished and gone from the list) lay in that pool's blocks: they are gone with it, and the
// lists are dropped, never walked nor given back to the new pool's free list.
void DropStaleParticles(bzParticleSystem *s)
{
    // For example, a system stamped with generation 2 after the pool was freed once more
    // (generation 3) has its heads cleared on this call and is stamped 3; later calls return here
    // at once.
    if (s->poolGeneration == gPoolGeneration)
        return;
    for (bzParticleLayer &layer : s->layers)
    {
        layer.head = nullptr;
        layer.count = 0;
    }
    s->poolGeneration = gPoolGeneration;
}

// Stale lists are dropped first, so particles of a destroyed pool are never pushed onto the new
// pool's free list.
void GiveBackParticles(bzParticleSystem *s)
{
    DropStaleParticles(s);
    for (bzParticleLayer &layer : s->layers)
    {
        while (layer.head)
        {
            bzParticle *p = layer.head;
            layer.head = p->next;
            p->next = gFree;
            gFree = p;
        }
        layer.count = 0;
    }
}

// Only the cloud and polyline kinds own a points block; the set-shape functions call this before
// writing their own parameters, so the reset here never overwrites them.
void FreeShapePoints(bzParticleSystem *s)
{
    if ((s->shapeKind == BZ_PARTICLE_SHAPE_CLOUD || s->shapeKind == BZ_PARTICLE_SHAPE_POLYLINE) &&
        s->shape2.points)
        bz_MemFree(s->shape2.points);
    s->shape1.pointCount = 0;
    s->shape2.points = nullptr;
}

// Each pointer is nulled after its release, so nothing is released twice if this runs again.
void ReleaseReferences(bzParticleSystem *s)
{
    bz_Scene_ReleaseImgMap(s->texture);
    s->texture = nullptr;
    for (bzParticleLayer &layer : s->layers)
    {
        bz_Scene_ReleaseMaterial(layer.material);
        layer.material = nullptr;
    }
    bz_Scene_ReleaseModel(s->model);
    s->model = nullptr;
    if (s->auxiliary)
        bz_MemFree(s->auxiliary);
    s->auxiliary = nullptr;
    FreeShapePoints(s);
}

// A random float in [a, b] from one 15-bit draw.
float Between(float a, float b)
{
    // With b below a the result still lies between them, so Between(outer, inner) works as well.
    return a + (b - a) * bz_RandomUnit();
}

// The exponential approximation of the drag factor.
float DragFactor(float x)
{
    // At x = 0 the factor is exactly 1, so zero drag or zero dt leaves velocity unchanged; the
    // polynomial falls below zero for large negative x (x = -3 gives about -0.52), which is why
    // Step clamps it to 0.
    const float k = 0.044273783f;
    return 1.0f +
           k * x * (16.0f + k * (16.0f * x - 1.0f) * (8.0f + 0.11806342f * (16.0f * x - 2.0f)));
}

// A random blend of all points: each weighted by a random number in [0, 1].
void Blend(const bzV3 *points, uint32_t count, bzV3 *out)
{
    bzV3 sum = {};
    float weights = 0.0f;
    for (uint32_t i = 0; i < count; i++)
    {
        const float w = bz_RandomUnit();
        bz_V3_AddScaled(&sum, &points[i], w);
        weights += w;
    }
    if (weights > 0.0f)
        bz_V3_Scale(&sum, 1.0f / weights);
    else
        sum = points[0];
    *out = sum;
}

// Builds a local point by shape kind and maps it through the world matrix; the point kinds, which
// have no case, and empty point lists give the emitter's world origin directly.
void ShapePosition(const bzParticleSystem *s, const bzM34 *world, bzV3 *out)
{
    bzV3 local = {};
    switch (s->shapeKind)
    {
    case BZ_PARTICLE_SHAPE_RECTANGLE:
        // The rectangle is centred on the emitter in its local x-y plane, width along x and height
        // along y.
        local.x = Between(-s->shape1.width * 0.5f, s->shape1.width * 0.5f);
        local.y = Between(-s->shape2.height * 0.5f, s->shape2.height * 0.5f);
        break;
    case BZ_PARTICLE_SHAPE_RING:
    {
        const float angle = Between(0.0f, 360.0f);
        const float radius = Between(s->shape1.width, s->shape2.height);
        // Angle 0 gives (0, radius) and angle 90 gives (-radius, 0); the radius is drawn between
        // the inner and outer values.
        local.x = -bz_SinDeg(angle) * radius;
        local.y = bz_CosDeg(angle) * radius;
        break;
    }
    case BZ_PARTICLE_SHAPE_CLOUD:
    {
        const uint32_t n = s->shape1.pointCount;
        if (!n || !s->shape2.points)
        {
            *out = world->row[3];
            return;
        }
        Blend(s->shape2.points, n, &local);
        // With exactly eight points a second blend is drawn, and the result is a random point
        // between the two blends.
        if (n == 8)
        {
            bzV3 second;
            Blend(s->shape2.points, n, &second);
            bz_V3_Lerp(&second, &local, &local, bz_RandomUnit());
        }
        break;
    }
    case BZ_PARTICLE_SHAPE_POLYLINE:
    {
        const uint32_t n = s->shape1.pointCount;
        if (n < 2 || !s->shape2.points)
        {
            *out = world->row[3];
            return;
        }
        // An open line of n points has segments 0 to n - 2; a closed one adds segment n - 1, where
        // the modulo below joins the last point back to point 0.
        const int32_t last = static_cast<int32_t>(s->flags & BZ_PS_CLOSED ? n - 1 : n - 2);
        const uint32_t i = static_cast<uint32_t>(bz_RandomInt(0, last));
        const float t = bz_RandomUnit();
        // t weights b, so t = 0 gives point i + 1 and t = 1 gives point i.
        const bzV3 &a = s->shape2.points[(i + 1) % n];
        const bzV3 &b = s->shape2.points[i];
        for (int k = 0; k < 3; k++)
            local.v[k] = (1.0f - t) * a.v[k] + t * b.v[k];
        break;
    }
    default: *out = world->row[3]; return;
    }
    bz_M34_TransformPointInto(world, out, &local);
}

// Signed end-minus-start difference of one byte channel, from -255 to 255, so it fits the int16.
// For example, start top byte 0xFF and end top byte 0x00 give -255 at shift 24.
int16_t Delta(bzColour end, bzColour start, int shift)
{
    return static_cast<int16_t>(static_cast<int32_t>((end >> shift) & 0xFF) -
                                static_cast<int32_t>((start >> shift) & 0xFF));
}

// Emits one particle; false when none can be had.
bool Emit(bzParticleSystem *s, const bzM34 *world, float cycle)
{
    // The free list is tried first; only when it is empty is the pool asked, and the pool is
    // created on the spot if FreePool or nothing has made one yet.
    bzParticle *p = gFree;
    if (p)
        gFree = p->next;
    else
    {
        if (!gPool && bz_ParticleSystem_InitPool() != BZ_ERROR_NONE)
            return false;
        p = static_cast<bzParticle *>(bz_Pool_Alloc(gPool, 0));
        if (!p)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return false;
        }
    }
    // Clearing the whole particle leaves the fields of the branch not taken below at zero: a
    // sprite has no model and a model particle no colours.
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    // New particles go to the head of layer 0; Step emits after its ageing pass, so a new particle
    // is first aged on the next step.
    p->next = s->layers[0].head;
    s->layers[0].head = p;

    // The cycle is frameFactors[0] times frameFactors[1], so a random phase lies in [0, cycle -
    // 1].
    const float phase = s->flags & BZ_PS_RANDOM_PHASE ? Between(0.0f, cycle - 1.0f) : 0.0f;
    ShapePosition(s, world, &p->position);

    bzV3 direction = s->direction;
    // The cone draw replaces the stored direction with a random one between coneMin and coneMax
    // around it.
    if (s->flags & BZ_PS_CONE)
        bz_RandomVectorInCone(&s->direction, &direction, s->coneMin, s->coneMax);
    // Directions are local unless BZ_PS_WORLD_DIRECTION is set; local ones turn with the emitter's
    // world matrix.
    if (!(s->flags & BZ_PS_WORLD_DIRECTION))
        bz_RotateV3Into(world, &direction, &direction);
    if (s->launchOffset != 0.0f)
        bz_V3_AddScaled(&p->position, &direction, s->launchOffset);
    // Speed 2 with variance 0.1 gives a launch speed anywhere in [1.8, 2.2].
    const float speed = s->speed * Between(1.0f - s->speedVariance, 1.0f + s->speedVariance);
    bz_V3_ScaleInto(&direction, &p->velocity, speed);
    // Only the pointer is stored, by the start callback, and it is read on every emission, so the
    // vector it names must stay valid while the system emits.
    if (s->inheritedVelocity)
        bz_V3_Add(&p->velocity, s->inheritedVelocity);
    p->age = s->initialAge;
    if (!s->model)
    {
        p->framePhase = phase;
        p->startColour = s->startColour;
        // Red and green go to deltaRG (shifts 16 and 8); blue and the top byte go to deltaBA
        // (shifts 0 and 24).
        p->deltaRG[0] = Delta(s->endColour, s->startColour, 16);
        p->deltaRG[1] = Delta(s->endColour, s->startColour, 8);
        p->deltaBA[0] = Delta(s->endColour, s->startColour, 0);
        p->deltaBA[1] = Delta(s->endColour, s->startColour, 24);
    }
    else
    {
        p->model = s->model;
        bzV3 axis;
        // A model particle spins about a random axis whose length is the square root of a draw in
        // [5, 15], about 2.24 to 3.87, with a starting phase in [0, length].
        bz_RandomUnitVector(&axis);
        const float length = std::sqrt(Between(5.0f, 15.0f));
        bz_V3_Scale(&axis, length);
        p->spinX = axis.x;
        p->spinY = axis.y;
        p->spinZ = axis.z;
        p->spinPhase = Between(0.0f, length);
    }
    // New particles always join layer 0, so only its count rises here.
    s->layers[0].count++;
    return true;
}

// Works in the collision form's local space: the new position goes through the inverse of the
// current world matrix, and the old one through the inverse of cachedWorld, which Step saves at
// the end of each colliding step. A point still inside the form is left alone; one outside with no
// hit is put back where it was.
void Collide(bzParticleSystem *s, bzParticle *p, const bzV3 *old, const bzM34 *world)
{
    if (!s->collisionForm || !gForms.containsPoint || !gForms.rayIntersect)
        return;
    bzM34 inverse;
    bz_InverseM34Into(world, &inverse);
    bzV3 local;
    bz_M34_TransformPointInto(&inverse, &local, &p->position);
    if (gForms.containsPoint(s->collisionForm, &local))
        return;
    bzM34 previous;
    bz_InverseM34Into(&s->cachedWorld, &previous);
    bzV3 oldLocal;
    bz_M34_TransformPointInto(&previous, &oldLocal, old);
    float t = 0.0f;
    bzV3 normal = {};
    if (!gForms.rayIntersect(s->collisionForm, &local, &oldLocal, &t, &normal))
    {
        p->position = *old;
        return;
    }
    bz_RotateV3Into(world, &normal, &normal);
    bzV3 back;
    // back runs from the new position to the old one, so t = 0 keeps the new position and t = 1
    // restores the old.
    bz_V3_SubInto(old, &p->position, &back);
    bz_V3_AddScaled(&p->position, &back, t);
    bz_V3_AddScaled(&p->position, &normal, -0.01f);
    // Removes half the velocity along the normal, assuming a unit normal: v = (0,-2,0) against n =
    // (0,1,0) gives a dot of -2 and becomes (0,-1,0).
    bz_V3_AddScaled(&p->velocity, &normal, -0.5f * bz_V3_Dot(&p->velocity, &normal));
}

// Non-static emitters read the lump's world matrix every step and mark the cache invalid; static
// ones read it once into cachedWorld and reuse it until the cache is invalidated.
void Step(bzParticleSystem *s, float dt)
{
    bzM34 world;
    if (!(s->flags & BZ_PS_STATIC))
    {
        bz_Lump_GetRelativeMatrix(&world, s->lump, nullptr);
        s->flags &= ~BZ_PS_CACHE_VALID;
    }
    else
    {
        if (!(s->flags & BZ_PS_CACHE_VALID))
            bz_Lump_GetRelativeMatrix(&s->cachedWorld, s->lump, nullptr);
        s->flags |= BZ_PS_CACHE_VALID;
        world = s->cachedWorld;
    }
    bzV3 attractor = {};
    const bool attract = (s->flags & BZ_PS_ATTRACTOR) && s->attractor;
    if (attract)
    {
        bzM34 m;
        bz_Lump_GetRelativeMatrix(&m, s->attractor, nullptr);
        attractor = m.row[3];
    }
    // Age runs from 0 to 1 over the particle life: a 2-second life with dt 0.5 adds 0.25 a step,
    // so a particle dies on the fourth step. A life of zero or below adds nothing, so particles
    // never age out.
    const float ageStep = s->particleLife > 0.0f ? dt / s->particleLife : 0.0f;
    // Starting at 1 keeps the bounding radius at least endSize / 2 + 1, even with no particles.
    float radiusSq = 1.0f;
    const float maxSpeedSq = s->maxSpeed * s->maxSpeed;
    const float minDistSq = s->attractorMinDistance * s->attractorMinDistance;
    const float rangeSq = s->attractorRange * s->attractorRange;
    float drag = 1.0f;
    if (s->flags & BZ_PS_DRAG)
    {
        drag = DragFactor(-dt * s->drag);
        if (!(drag > 0.0f))
            drag = 0.0f;
    }
    const float cycle = s->frameFactors[0] * s->frameFactors[1];

    for (int32_t l = 0; l < 2; l++)
    {
        bzParticleLayer &layer = s->layers[l];
        // Recounted from zero as the survivors of this step are walked.
        layer.count = 0;
        bzParticle **link = &layer.head;
        while (*link)
        {
            bzParticle *p = *link;
            p->age += ageStep;
            // A dead particle goes back to the free list; link is left as it is, so the particle
            // after it is examined next.
            if (p->age > 1.0f || p->age < 0.0f || std::isnan(p->age))
            {
                *link = p->next;
                p->next = gFree;
                gFree = p;
                continue;
            }
            // With the default age limit of 1.0 nothing moves, because an age above 1 was already
            // removed above; a lower limit moves the particle to the head of layer 1, which the
            // second pass of this loop handles.
            if (l == 0 && p->age > s->layers[0].ageLimit)
            {
                *link = p->next;
                p->next = s->layers[1].head;
                s->layers[1].head = p;
                continue;
            }
            if (s->flags & BZ_PS_ACCELERATE)
                bz_V3_AddScaled(&p->velocity, &s->acceleration, dt);
            if (attract)
            {
                bzV3 towards;
                bz_V3_SubInto(&attractor, &p->position, &towards);
                const float d2 = bz_V3_LengthSq(&towards);
                // Adds dt × strength along the unit direction to the attractor, but only inside
                // the range and never for a particle sitting exactly on it.
                if (d2 < rangeSq && d2 > 0.0f)
                    bz_V3_AddScaled(&p->velocity, &towards,
                                    dt * s->attractorStrength / std::sqrt(d2));
            }
            if (s->flags & BZ_PS_MAX_SPEED)
            {
                const float v2 = bz_V3_LengthSq(&p->velocity);
                // The velocity is scaled back to exactly maxSpeed, keeping its direction.
                if (v2 > maxSpeedSq && v2 > 0.0f)
                    bz_V3_Scale(&p->velocity, s->maxSpeed / std::sqrt(v2));
            }
            if (s->flags & BZ_PS_DRAG)
                bz_V3_Scale(&p->velocity, drag);
            const bzV3 old = p->position;
            bz_V3_AddScaled(&p->position, &p->velocity, dt);
            if (attract)
            {
                bzV3 away;
                bz_V3_SubInto(&p->position, &attractor, &away);
                const float d2 = bz_V3_LengthSq(&away);
                // A particle that moved inside the minimum distance is pushed out along the same
                // line to exactly attractorMinDistance from the attractor.
                if (d2 < minDistSq && d2 > 0.0f)
                    bz_V3_AddScaledInto(&attractor, &away, s->attractorMinDistance / std::sqrt(d2),
                                        &p->position);
            }
            if (s->flags & BZ_PS_COLLIDE)
                Collide(s, p, &old, &world);
            // Only sprites animate: a model particle keeps its spin axis in the word where a
            // sprite keeps its frame phase, which the advance would turn.
            if ((s->flags & BZ_PS_ANIMATE) && !s->model)
            {
                p->framePhase += dt * s->frameRate;
                if (cycle > 0.0f)
                    while (p->framePhase > cycle)
                        p->framePhase -= cycle;
            }
            // The bounding radius is measured from the emitter's world origin and grows to the
            // farthest surviving particle.
            const float d2 = bz_V3_DistanceSq(&p->position, &world.row[3]);
            if (d2 > radiusSq)
                radiusSq = d2;
            layer.count++;
            link = &p->next;
        }
    }
    // Saved so the next step's Collide can map old positions through this step's matrix.
    if (s->flags & BZ_PS_COLLIDE)
        s->cachedWorld = world;
    s->boundingRadius = s->endSize * 0.5f + std::sqrt(radiusSq);

    // Emission needs an emitter life that is not negative (Gate counts it down), no stop under
    // way, a positive rate and a positive dt.
    if (!(s->emitterLife < 0.0f) && !(s->flags & BZ_PS_STOPPING) && s->emissionRate > 0.0f &&
        dt > 0.0f)
    {
        // A burst owes the whole rate at once and then stops, so one start emits emissionRate
        // particles in a single step.
        if (s->flags & BZ_PS_BURST)
        {
            s->accumulator = s->emissionRate;
            s->flags |= BZ_PS_STOPPING;
        }
        else
            s->accumulator += dt * s->emissionRate;
        // One step emits at most kMostPerStep particles; what is owed beyond that is dropped, so
        // that a rate no subtraction of 1 can wear down still ends the step.
        for (uint32_t n = 0; s->accumulator >= 1.0f; n++)
        {
            if (n == kMostPerStep)
            {
                s->accumulator -= std::floor(s->accumulator);
                break;
            }
            s->accumulator -= 1.0f;
            // The failed particle's unit is already spent; what remains stays owed for later
            // steps.
            if (!Emit(s, &world, cycle))
                break;
        }
    }
    gActiveParticles += s->layers[0].count + s->layers[1].count;
}

// The frame gate: false when the system is not stepped this frame.
bool Gate(bzParticleSystem *s, float dt)
{
    // A frame gate callback can veto the step; the emitter life is then not counted down.
    if (s->frameGate && !s->frameGate(s))
        return false;
    // Life is tested before it is counted down, so the stop comes on the update after the life
    // goes negative; Step already stops emitting on the update where it does.
    if (s->flags & BZ_PS_LIFE_COUNTS)
    {
        if (s->emitterLife < 0.0f)
        {
            if (s->lifeEnd)
                s->lifeEnd(s);
            else if (!(s->flags & BZ_PS_PERSISTENT))
                s->flags |= BZ_PS_STOPPING;
        }
        s->emitterLife -= dt;
    }
    return true;
}

// Called only for a stopping system with no particles left. The finished callback comes first;
// next, disable-at-end switches the lump off and clears the stop so the system can be restarted;
// next, a system that is not persistent is queued for destruction. A persistent system with
// BZ_PS_LEAVE_LIST is unlisted, and any other persistent one reaches this again on every update.
void Finish(bzParticleSystem *s)
{
    s->flags &= ~BZ_PS_STEPPED;
    if (s->finished)
        s->finished(s);
    else if (s->flags & BZ_PS_DISABLE_AT_END)
    {
        s->lump->flags &= ~BZ_LUMP_ACTIVE;
        s->flags &= ~BZ_PS_STOPPING;
    }
    else if (!(s->flags & BZ_PS_PERSISTENT))
    {
        // The subtree may hold other systems of this walk: it goes when the walk ends.
        if (!s->pending)
        {
            s->pending = 1;
            s->pendingNext = gPending;
            gPending = s;
        }
    }
    else if (s->flags & BZ_PS_LEAVE_LIST)
        RemoveActive(s);
}

// The cone launch with zero minimum and 0.1 speed variance are the preset builders' defaults; the
// lump is attached last, after every field is set.
bzLump *MakeEmitterLump(const char *name, bzLump *parent, float life, float cone, float rate,
                        const char *texture, bzColour colour)
{
    bzParticleSystem *s = nullptr;
    bzLump *lump = bz_Lump_CreateEmitter(name, &s);
    if (!lump)
        return nullptr;
    if (texture && *texture)
        s->texture = bz_Scene_GetImgMap(texture);
    s->particleLife = life;
    s->coneMax = cone;
    s->emissionRate = rate;
    s->flags |= BZ_PS_CONE;
    s->coneMin = 0.0f;
    s->speedVariance = 0.1f;
    s->scaleWord = 1.0f;
    bz_ParticleSystem_SetColour(s, colour);
    if (parent)
        bz_Lump_Attach(parent, lump);
    return lump;
}

// Setting (0, 0, speed) and normalising gives a direction of (0, 0, ±1) and a speed of |speed|; a
// zero speed leaves the direction at zero.
void SetAxisLaunch(bzParticleSystem *s, bzLump *lump, float speed)
{
    bz_V3_Set(&s->direction, 0.0f, 0.0f, speed);
    s->speed = bz_V3_Length(&s->direction);
    if (s->speed > 0.0f)
        bz_V3_Scale(&s->direction, 1.0f / s->speed);
    // The launch axis (0,0,1) turns onto the parent's +y axis.
    bzM34 turn;
    bz_M34_RotationX(&turn, -90.0f);
    // Only the translation survives: any rotation or scale already on the lump's matrix is
    // replaced by the turn.
    turn.row[3] = lump->matrix.row[3];
    lump->matrix = turn;
}

// A null launch gives a zero direction and speed; otherwise the vector's length becomes the speed
// and its unit the direction.
void SetVectorLaunch(bzParticleSystem *s, const bzV3 *launch)
{
    s->direction = launch ? *launch : bzV3{};
    s->speed = bz_V3_Length(&s->direction);
    if (s->speed > 0.0f)
        bz_V3_Scale(&s->direction, 1.0f / s->speed);
}

// Rejects a zero count, null points and sizes above BZ_MEM_MAX_BLOCK. The copy is made before the
// old points are freed, so a failure leaves the existing shape intact.
bzErrorCode CopyPoints(bzParticleSystem *s, uint32_t kind, uint32_t count, const bzV3 *points)
{
    if (!count || !points || count > BZ_MEM_MAX_BLOCK / sizeof(bzV3))
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    bzV3 *copy = static_cast<bzV3 *>(bz_MemAlloc(static_cast<uint32_t>(count * sizeof(bzV3)), 0));
    if (!copy)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    std::memcpy(copy, points, count * sizeof(bzV3));
    FreeShapePoints(s);
    s->shapeKind = kind;
    s->shape1.pointCount = count;
    s->shape2.points = copy;
    return BZ_ERROR_NONE;
}
} // namespace

void bz_ParticleSystem_SetFormServices(const bzParticleFormServices *services)
{
    // A null argument clears every service, which turns collision off.
    gForms = services ? *services : bzParticleFormServices{};
}

bzErrorCode bz_ParticleSystem_InitPool()
{
    // Hooks are installed even when the pool already exists, as every creation path also does.
    InstallHooks();
    if (gPool)
        return BZ_ERROR_NONE;
    gPool = bz_Pool_Create(sizeof(bzParticle), kPerBlock, 1, 0);
    if (!gPool)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    return BZ_ERROR_NONE;
}

void bz_ParticleSystem_FreePool()
{
    // Only listed systems are cleared here; unlisted ones still point into the old blocks and are
    // caught by the generation bump below.
    for (bzParticleSystem *s = gActive; s; s = s->next)
        for (bzParticleLayer &layer : s->layers)
        {
            layer.head = nullptr;
            layer.count = 0;
        }
    // The free list lies wholly inside the pool's blocks, so it goes with the pool.
    gFree = nullptr;
    if (gPool)
        bz_Pool_Destroy(gPool);
    gPool = 0;
    gPoolGeneration++;
}

// The new pool starts empty; particles of systems that were listed are discarded, not carried
// over.
bzErrorCode bz_ParticleSystem_Reset()
{
    bz_ParticleSystem_FreePool();
    return bz_ParticleSystem_InitPool();
}

bzParticleSystem *bz_ParticleSystem_New()
{
    InstallHooks();
    bzParticleSystem *s =
        static_cast<bzParticleSystem *>(bz_MemAlloc(sizeof(bzParticleSystem), BZ_MEM_CLEAR));
    if (!s)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bz_ParticleSystem_SetDefaults(s);
    s->lump = nullptr;
    PushActive(s);
    gSystemCount++;
    return s;
}

// lump, next and the listed bit survive the clear, so a listed system can be reset in place
// without breaking the active list or its lump binding.
void bz_ParticleSystem_SetDefaults(bzParticleSystem *s)
{
    if (!s)
        return;
    bzLump *lump = s->lump;
    bzParticleSystem *next = s->next;
    const uint32_t listed = s->flags & BZ_PS_LISTED;
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->lump = lump;
    // The active-list link stays with the list.
    s->next = next;
    s->flags = BZ_PS_LIVE | listed;
    s->layers[0].mode = 1;
    s->layers[0].ageLimit = 1.0f;
    s->particleLife = 0.0f;
    s->scaleWord = 1.0f;
    s->startSize = 0.1f;
    s->endSize = 0.2f;
    s->renderFactors[0] = 1.0f;
    s->renderFactors[1] = 0.2f;
    s->renderFactors[2] = 1.0f;
    // An accumulator of 1 makes the first emitting step emit at once.
    s->accumulator = 1.0f;
    s->boundingRadius = 1.0f;
    s->poolGeneration = gPoolGeneration;
}

// outSystem is nulled first, so on failure the caller never sees a stale system pointer.
bzLump *bz_Lump_CreateEmitter(const char *name, bzParticleSystem **outSystem)
{
    if (outSystem)
        *outSystem = nullptr;
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_PARTICLE_EMITTER, name);
    if (!lump)
        return nullptr;
    bzParticleSystem *system = bz_ParticleSystem_CreateForLump(lump);
    if (!system)
    {
        // The lump is destroyed only after the system fails to allocate, so a failed creation
        // leaves no lump behind.
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    if (outSystem)
        *outSystem = system;
    return lump;
}

// Unlike bz_ParticleSystem_New, this starts at speed 1 and leaves scaleWord and the render factors
// at zero. poolGeneration stays 0, so the first DropStaleParticles only clears the empty lists and
// takes the current generation.
bzParticleSystem *bz_ParticleSystem_CreateForLump(bzLump *lump)
{
    InstallHooks();
    bzParticleSystem *s =
        static_cast<bzParticleSystem *>(bz_MemAlloc(sizeof(bzParticleSystem), BZ_MEM_CLEAR));
    if (!s)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    if (lump)
    {
        lump->object = s;
        s->lump = lump;
    }
    s->flags = BZ_PS_LIVE;
    s->accumulator = 1.0f;
    s->boundingRadius = 1.0f;
    s->startSize = 0.1f;
    s->endSize = 0.2f;
    s->speed = 1.0f;
    s->layers[0].mode = 1;
    s->layers[1].mode = 0;
    s->layers[0].ageLimit = 1.0f;
    PushActive(s);
    gSystemCount++;
    return s;
}

bzParticleSystem *bz_ParticleSystem_Clone(const bzParticleSystem *source)
{
    if (!source)
        return nullptr;
    // The clone is listed as soon as it is made; the points are copied before the struct copy, so
    // a failed copy frees a system that still holds its own defaults.
    bzParticleSystem *s = bz_ParticleSystem_New();
    if (!s)
        return nullptr;
    bzV3 *points = nullptr;
    if ((source->shapeKind == BZ_PARTICLE_SHAPE_CLOUD ||
         source->shapeKind == BZ_PARTICLE_SHAPE_POLYLINE) &&
        source->shape2.points && source->shape1.pointCount)
    {
        const uint32_t bytes = static_cast<uint32_t>(source->shape1.pointCount * sizeof(bzV3));
        points = static_cast<bzV3 *>(bz_MemAlloc(bytes, 0));
        if (!points)
        {
            bz_ParticleSystem_Free(s);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
        std::memcpy(points, source->shape2.points, bytes);
    }
    // The struct copy would overwrite the clone's own list link and listed bit, so both are saved
    // here and restored after it.
    bzParticleSystem *next = s->next;
    const uint32_t listed = s->flags & BZ_PS_LISTED;
    *s = *source;
    s->next = next;
    s->flags = (s->flags & ~BZ_PS_LISTED) | listed;
    // The clone starts unbound and unqueued, owns no auxiliary block and no particles, and takes
    // its own copy of any shape points.
    s->lump = nullptr;
    s->pending = 0;
    s->pendingNext = nullptr;
    s->auxiliary = nullptr;
    if (points)
        s->shape2.points = points;
    for (bzParticleLayer &layer : s->layers)
    {
        layer.head = nullptr;
        layer.count = 0;
        // Materials, texture and model are shared with the source, so each gains a reference to
        // match the release in bz_ParticleSystem_Free.
        bz_Scene_AddMaterialRef(layer.material);
    }
    bz_Scene_AddImgMapRef(s->texture);
    bz_Scene_AddModelRef(s->model);
    return s;
}

void bz_ParticleSystem_Free(bzParticleSystem *s)
{
    if (!s)
        return;
    // Clearing BZ_PS_LIVE first, then unlinking from both lists, ensures no walk or pending pass
    // reaches the memory freed at the end.
    s->flags &= ~BZ_PS_LIVE;
    if (s->flags & BZ_PS_LISTED)
        RemoveActive(s);
    else if (gWalkNext && gWalkNextValue == s)
        gWalkNextValue = s->next;
    RemovePending(s);
    gSystemCount--;
    GiveBackParticles(s);
    ReleaseReferences(s);
    bz_MemFree(s);
}

void bz_ParticleSystem_Destroy(bzLump *lump)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_PARTICLE_EMITTER || !lump->object)
        return;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    // The lump stops pointing at the system before it is freed.
    lump->object = nullptr;
    bz_ParticleSystem_Free(s);
}

void bz_ParticleSystem_SetPointShape(bzParticleSystem *s)
{
    if (!s)
        return;
    FreeShapePoints(s);
    s->shapeKind = BZ_PARTICLE_SHAPE_POINT2;
}

void bz_ParticleSystem_SetRectangleShape(bzParticleSystem *s, float width, float height)
{
    if (!s)
        return;
    FreeShapePoints(s);
    s->shapeKind = BZ_PARTICLE_SHAPE_RECTANGLE;
    s->shape1.width = width;
    s->shape2.height = height;
}

void bz_ParticleSystem_SetRingShape(bzParticleSystem *s, float inner, float outer)
{
    if (!s)
        return;
    FreeShapePoints(s);
    s->shapeKind = BZ_PARTICLE_SHAPE_RING;
    s->shape1.width = inner;
    s->shape2.height = outer;
}

bzErrorCode bz_ParticleSystem_SetPointCloudShape(bzParticleSystem *s, uint32_t count,
                                                 const bzV3 *points)
{
    if (!s)
        return BZ_ERROR_INVALID_PARAMETER;
    return CopyPoints(s, BZ_PARTICLE_SHAPE_CLOUD, count, points);
}

bzErrorCode bz_ParticleSystem_SetPolylineShape(bzParticleSystem *s, uint32_t count,
                                               const bzV3 *points)
{
    if (!s)
        return BZ_ERROR_INVALID_PARAMETER;
    if (count < 2)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return BZ_ERROR_INVALID_PARAMETER;
    }
    return CopyPoints(s, BZ_PARTICLE_SHAPE_POLYLINE, count, points);
}

// The end colour keeps the red, green and blue bytes and clears the top byte: 0x80FF0000 ends as
// 0x00FF0000.
void bz_ParticleSystem_SetColour(bzParticleSystem *s, bzColour colour)
{
    if (!s)
        return;
    s->startColour = colour;
    s->endColour = colour & 0x00FFFFFFu;
}

// The launch points along local +z, with the cone opened from 0 to cone.
void bz_ParticleSystem_SetLaunch(bzParticleSystem *s, float speed, float variance, float cone)
{
    if (!s)
        return;
    bz_V3_Set(&s->direction, 0.0f, 0.0f, 1.0f);
    s->coneMin = 0.0f;
    s->coneMax = cone;
    s->speed = speed;
    s->speedVariance = variance;
    s->flags |= BZ_PS_CONE;
}

// The system holds one reference to its texture: the new one gains a reference and the old one
// loses its own.
void bz_ParticleSystem_SetTexture(bzParticleSystem *s, bz_IMGMAP *texture)
{
    if (!s || s->texture == texture)
        return;
    bz_Scene_AddImgMapRef(texture);
    bz_Scene_ReleaseImgMap(s->texture);
    s->texture = texture;
}

void bz_ParticleSystem_Resume(bzParticleSystem *s, float rate)
{
    if (!s)
        return;
    // Clearing BZ_PS_LEAVE_LIST keeps a later finish from unlisting the resumed system.
    s->flags &= ~(BZ_PS_STOPPING | BZ_PS_LEAVE_LIST);
    s->emissionRate = rate;
    if (!(s->flags & BZ_PS_LISTED))
        PushActive(s);
}

// The particles stay in their layers; an unlisted system is neither stepped nor drawn until it is
// listed again.
void bz_ParticleSystem_Halt(bzParticleSystem *s)
{
    if (!s)
        return;
    s->emissionRate = 0.0f;
    bz_ParticleSystem_Unlist(s);
}

void bz_ParticleSystem_Unlist(bzParticleSystem *s)
{
    if (s && (s->flags & BZ_PS_LISTED))
        RemoveActive(s);
}

void bz_ParticleSystem_List(bzParticleSystem *s)
{
    if (s && !(s->flags & BZ_PS_LISTED))
        PushActive(s);
}

// Once its particles die, Finish takes the persistent system off the list instead of destroying
// it, unless a finished callback or disable-at-end takes precedence.
void bz_ParticleSystem_StopAndRelease(bzParticleSystem *s)
{
    if (!s)
        return;
    s->flags |= BZ_PS_STOPPING | BZ_PS_LEAVE_LIST | BZ_PS_PERSISTENT;
    s->emissionRate = 0.0f;
}

// Draw requires this flag, but each update sets or clears it again for every system whose lump is
// active.
void bz_ParticleSystem_Show(bzParticleSystem *s)
{
    if (s)
        s->flags |= BZ_PS_STEPPED;
}

void bz_ParticleSystem_Hide(bzParticleSystem *s)
{
    if (s)
        s->flags &= ~BZ_PS_STEPPED;
}

intptr_t bz_ParticleEmitter_StopCallback(bzLump *lump, void *)
{
    if (lump->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && lump->object)
    {
        bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
        s->flags |= BZ_PS_STOPPING;
        // An accumulator of 1 makes a restarted system emit on its first step.
        s->accumulator = 1.0f;
    }
    return 0;
}

intptr_t bz_ParticleEmitter_StartCallback(bzLump *lump, void *velocity)
{
    if (lump->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && lump->object)
    {
        bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
        // A start is a burst: the next step emits emissionRate particles and stops. A null
        // velocity adds nothing to the particles.
        s->flags |= BZ_PS_BURST;
        s->flags &= ~BZ_PS_STOPPING;
        lump->flags |= BZ_LUMP_ACTIVE;
        s->inheritedVelocity = static_cast<const bzV3 *>(velocity);
    }
    return 0;
}

// The kill mark is BZ_PS_KILLED, a bit of its own, not 0x800: that bit is the emitter's linear
// colour ramp, which the sprite colour of both back ends reads (see ParticleSystem.h).
intptr_t bz_ParticleEmitter_KillCallback(bzLump *lump, void *)
{
    if (lump->type == BZ_LUMP_TYPE_PARTICLE_EMITTER && lump->object)
        static_cast<bzParticleSystem *>(lump->object)->flags |=
            BZ_PS_PERSISTENT | BZ_PS_DISABLE_AT_END | BZ_PS_KILLED | BZ_PS_STOPPING;
    return 0;
}

void bz_ParticleSystem_StopTree(bzLump *root)
{
    if (root)
        bz_Lump_Walk(root, bz_ParticleEmitter_StopCallback, nullptr);
}

void bz_ParticleSystem_StartTree(const bzV3 *velocity, bzLump *root)
{
    if (root)
        bz_Lump_Walk(root, bz_ParticleEmitter_StartCallback, const_cast<bzV3 *>(velocity));
}

void bz_Lump_DisableTree(bzLump *root)
{
    // The walk stays inside root's subtree, in pre-order.
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        l->flags &= ~BZ_LUMP_ACTIVE;
}

void bz_Lump_EnableTree(bzLump *root)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        l->flags |= BZ_LUMP_ACTIVE;
}

void bz_ParticleSystem_GetWorldMatrix(bzLump *lump, bzM34 *out)
{
    if (out)
        bz_Lump_GetRelativeMatrix(out, lump, nullptr);
}

bzLump *bz_ParticleSystem_CreateRing(bzLump *parent, float life, float speed, float cone,
                                     float rate, float inner, float outer, const char *texture,
                                     bzColour colour)
{
    bzLump *lump = MakeEmitterLump("ring_emitter", parent, life, cone, rate, texture, colour);
    if (!lump)
        return nullptr;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    bz_ParticleSystem_SetRingShape(s, inner, outer);
    SetAxisLaunch(s, lump, speed);
    return lump;
}

bzLump *bz_ParticleSystem_CreateRectangle(bzLump *parent, float life, float speed, float cone,
                                          float rate, float width, float height,
                                          const char *texture, bzColour colour)
{
    bzLump *lump = MakeEmitterLump("plane_emitter", parent, life, cone, rate, texture, colour);
    if (!lump)
        return nullptr;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    bz_ParticleSystem_SetRectangleShape(s, width, height);
    SetAxisLaunch(s, lump, speed);
    return lump;
}

bzLump *bz_ParticleSystem_CreatePoint(bzLump *parent, float life, float speed, float cone,
                                      float rate, const char *texture, bzColour colour)
{
    bzLump *lump = MakeEmitterLump("point_emitter", parent, life, cone, rate, texture, colour);
    if (!lump)
        return nullptr;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    s->shapeKind = BZ_PARTICLE_SHAPE_POINT;
    SetAxisLaunch(s, lump, speed);
    return lump;
}

bzLump *bz_ParticleSystem_CreatePolyline(bzLump *parent, float life, const bzV3 *launch, float cone,
                                         float rate, bzColour colour, const char *texture,
                                         uint32_t count, const bzV3 *points, int32_t closed)
{
    if (count < 2 || !points)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // The lump is attached only once the shape succeeds, so a failed one is destroyed while still
    // detached.
    bzLump *lump = MakeEmitterLump("polyline_emitter", nullptr, life, cone, rate, texture, colour);
    if (!lump)
        return nullptr;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    if (bz_ParticleSystem_SetPolylineShape(s, count, points) != BZ_ERROR_NONE)
    {
        bz_Lump_Destroy(lump);
        return nullptr;
    }
    SetVectorLaunch(s, launch);
    if (closed)
        s->flags |= BZ_PS_CLOSED;
    if (parent)
        bz_Lump_Attach(parent, lump);
    return lump;
}

bzLump *bz_ParticleSystem_CreatePointCloud(bzLump *parent, float life, const bzV3 *launch,
                                           float cone, float rate, bzColour colour,
                                           const char *texture, uint32_t count, const bzV3 *points)
{
    if (!count || !points)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    bzLump *lump =
        MakeEmitterLump("polyhedron_emitter", nullptr, life, cone, rate, texture, colour);
    if (!lump)
        return nullptr;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    if (bz_ParticleSystem_SetPointCloudShape(s, count, points) != BZ_ERROR_NONE)
    {
        bz_Lump_Destroy(lump);
        return nullptr;
    }
    SetVectorLaunch(s, launch);
    if (parent)
        bz_Lump_Attach(parent, lump);
    return lump;
}

bzLump *bz_ParticleSystem_Instance(bzLump *parent, const bzLump *source)
{
    // A failed clone returns null and attaches nothing.
    bzLump *copy = bz_Lump_Clone(source);
    if (copy && parent)
        bz_Lump_Attach(parent, copy);
    return copy;
}

float bz_ParticleSystem_FrameTime()
{
    float dt = 0.0f;
    // A fixed frame time from the clock takes precedence; otherwise the frame's milliseconds
    // become seconds, 16 ms giving 0.016.
    if (!bz_Clock_GetFixedFrameTime(&dt))
        dt = static_cast<float>(bz_GetFrameMs()) * 0.001f;
    return dt;
}

void bz_ParticleSystem_Update()
{
    bz_ParticleSystem_UpdateBy(bz_ParticleSystem_FrameTime());
}

void bz_ParticleSystem_UpdateBy(float dt)
{
    if (!gOn)
        return;
    // Negative, NaN and infinite steps become 0; with dt 0 particles neither age nor move, and
    // nothing is emitted.
    if (!(dt >= 0.0f) || std::isinf(dt))
        dt = 0.0f;
    gActiveParticles = 0;
    gParticlesDrawn = 0;
    gEmittersDrawn = 0;
    gWalkNext = &gWalkNextValue;
    for (bzParticleSystem *s = gActive; s; s = gWalkNextValue)
    {
        // Taken before the system is handled; whatever removes it from the list moves it on.
        gWalkNextValue = s->next;
        // Stale lists are dropped even for systems skipped below, so later readers never follow a
        // freed pool.
        DropStaleParticles(s);
        // Systems without a lump, with an inactive lump, or already queued for destruction are
        // passed over.
        if (!s->lump || !(s->lump->flags & BZ_LUMP_ACTIVE) || s->pending)
            continue;
        if (!(s->flags & BZ_PS_STOPPING))
        {
            if (Gate(s, dt))
            {
                s->flags |= BZ_PS_STEPPED;
                Step(s, dt);
            }
            else
                s->flags &= ~BZ_PS_STEPPED;
        }
        else if (s->layers[0].head || s->layers[1].head)
        {
            s->flags |= BZ_PS_STEPPED;
            Step(s, dt);
        }
        else
            Finish(s);
    }
    // Cleared before the pending pass, so removals made there no longer touch the walk.
    gWalkNext = nullptr;
    gWalkNextValue = nullptr;
    while (gPending)
    {
        bzParticleSystem *s = gPending;
        gPending = s->pendingNext;
        s->pendingNext = nullptr;
        s->pending = 0;
        // Destroying the subtree releases this system and takes any other pending one in it
        // off the pending list.
        bz_Lump_DestroyTree(s->lump);
    }
}

void bz_ParticleSystem_Draw(bzLump *lump)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_PARTICLE_EMITTER || !lump->object)
        return;
    bzParticleSystem *s = static_cast<bzParticleSystem *>(lump->object);
    // A halted system and one the last update did not step draw nothing.
    if (!(s->flags & BZ_PS_LISTED) || !(s->flags & BZ_PS_STEPPED))
        return;
    DropStaleParticles(s);
    switch (s->drawKind)
    {
    case BZ_PARTICLE_DRAW_SPRITES:
        if (bzgRenderTable.PDDrawSprites)
            bzgRenderTable.PDDrawSprites(lump, nullptr);
        break;
    case BZ_PARTICLE_DRAW_PREPARED:
        if (bzgRenderTable.PDPrepareSprites)
            bzgRenderTable.PDPrepareSprites(lump, nullptr);
        break;
    // Other draw kinds draw nothing here.
    default: break;
    }
}

void bz_ParticleSystem_Render(bzLump *lump)
{
    bz_ParticleSystem_Draw(lump);
}

void bz_ParticleSystem_GetStats(bzParticleStats *out)
{
    if (!out)
        return;
    out->systems = gSystemCount;
    out->activeParticles = gActiveParticles;
    out->particlesDrawn = gParticlesDrawn;
    out->emittersDrawn = gEmittersDrawn;
}

void bz_ParticleSystem_AddDrawn(int32_t particles, int32_t emitters)
{
    gParticlesDrawn += particles;
    gEmittersDrawn += emitters;
}

int32_t bz_ParticleSystem_PrintStats(int32_t line)
{
    bz_ShowDebugMessage(line, "Number of emitters %d", gSystemCount);
    bz_ShowDebugMessage(line + 1, "Number of active particles %d", gActiveParticles);
    bz_ShowDebugMessage(line + 2, "Number of particles drawn %d", gParticlesDrawn);
    bz_ShowDebugMessage(line + 3, "Number of particle emitters drawn %d", gEmittersDrawn);
    return line + 4;
}

void bz_ParticleSystem_Disable()
{
    gOn = 0;
}

void bz_ParticleSystem_Enable()
{
    gOn = 1;
}

void bz_ParticleSystem_Freeze(int32_t on)
{
    gFrozen = on;
}

int32_t bz_ParticleSystem_IsFrozen()
{
    return gFrozen;
}
