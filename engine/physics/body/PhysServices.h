// What the physics needs from the layers above it, which it cannot include: the dynamics
// layer's link handlers and controller attributes, the world record of a body, and the tree
// step record of a tree woken during a step. Each is a function-pointer table that the owning layer
// fills at its start-up; an empty slot gives the neutral answer told with it, so the physics
// runs (and is tested) before those layers exist.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct BZDObject;
struct bzDynCollisionCache;
struct bzPhysStepState;

// The dynamics layer.
struct bzPhysDynamicsServices
{
    // Runs the handler of every dynamics link of the body's owner whose handler table is the
    // given event (bz_Dyn_CallAllLinkHandlers); a body without an owner runs none, not the
    // event's whole list of every element's links. Empty: nothing runs.
    void (*callLinkHandlers)(BZDObject *body, void *event);
    // The controller element of a lump, or null when it has none.
    void *(*elementOfLump)(void *lump);
    // Writes one controlled attribute of an element so that dependants and the replay see it;
    // 0 or an error code.
    int32_t (*setAttribute)(void *element, int32_t attribute, const void *value);
    // 1 when the attribute is pending in the element or its class.
    int32_t (*isPending)(void *element, int32_t attribute);
    // Brings a pending attribute up to date.
    void (*markChanged)(void *element, int32_t attribute);
    // Tells the controller that the body woke: it notifies the subscribers of the changed
    // attributes of the body's element when the owner's lump is flagged for it. Empty: nothing.
    void (*notifyWake)(BZDObject *body);
    // 1 while a network session runs (the session layer's answer, which the dynamics layer passes
    // on): jointed motion then rounds each body's rotation as it is sent. Empty: 0.
    int32_t (*networkSession)();
    // The attribute's address, or null.
    void *(*attributeAddress)(void *element, int32_t attribute);
};

// Handles of the mechanics element class's controlled attributes that the physics and the
// vehicles write or read through the dynamics controller (the slots above).
constexpr int32_t BZ_MECH_ATTRIBUTE_GLOBAL_VELOCITY = 2; // bzV3, world
constexpr int32_t BZ_MECH_ATTRIBUTE_LOCAL_OMEGA = 3;     // bzV3, body frame
constexpr int32_t BZ_MECH_ATTRIBUTE_MASS = 4;            // float
constexpr int32_t BZ_MECH_ATTRIBUTE_CENTRE_OF_MASS = 5;  // bzV3, body frame
constexpr int32_t BZ_MECH_ATTRIBUTE_MOMENTS = 6;         // bzV3, principal moments
constexpr int32_t BZ_MECH_ATTRIBUTE_DENSITY = 7;         // float
constexpr int32_t BZ_MECH_ATTRIBUTE_SUBSTANCE = 9;       // int32_t, a substance slot

// The world record of a body's owner.
struct bzPhysWorldServices
{
    // The world's gravity vector. Empty: (0, -9.80665, 0).
    void (*gravity)(const BZDObject *body, bzV3 *out);
    // Sets the world's gravity, g m/s^2 downwards, the one that the gravity slot then gives and
    // that weighs every body. Empty: the physics keeps the value itself and answers the gravity
    // slot with it (bz_Phys_SetWorldGravity).
    void (*setGravity)(float g);
    // The second reference vector of the rest test. Empty: the zero vector. The mechanics world
    // keeps no such vector, so the running program leaves this empty: the rest test's turn
    // check then always passes (a zero reference) and rest is decided by the speeds alone.
    void (*reference)(const BZDObject *body, bzV3 *out);
    // 1 when the world's keep-awake list holds an entry whose flag word is set. Empty: 0.
    int32_t (*keepAwake)(const BZDObject *body);
    // The address of the head of the world's collision-cache list (physics/body/CacheList.h).
    // Empty: the world keeps none.
    bzDynCollisionCache **(*cacheList)(const BZDObject *body);
};

// The one call that goes up from the bodies into the step: building a root's tree step record
// (bz_Phys_BuildTreeRecord, physics/step/TreeRecord.h, which has this form). A tree woken while a
// step runs (bz_Phys_WakeBody, BodySleep.cpp) needs its record, built with time 0, before the step
// solves it; the preparation (bz_Phys_PrepareBody) builds its roots' records through the same slot
// when one is installed, so that a stand-in sees every build. bz_Phys_InstallServices installs
// the step's builder at start-up. Empty: the preparation builds with the step's own, and a tree
// woken during a step has no record until the next step prepares it.
typedef void (*bzPhysTreeRecordBuilder)(BZDObject *root, float time, const bzPhysStepState *step);

extern bzPhysDynamicsServices bzgPhysDynamics;
extern bzPhysWorldServices bzgPhysWorld;
extern bzPhysTreeRecordBuilder bzgPhysTreeRecordBuilder;

// The wake and sleep events: handler tables registered by the dynamics start-up; the physics
// only passes them on. Null until set.
extern void *bzgPhysWakeEvent;
extern void *bzgPhysSleepEvent;

// The three global collision mask words ORed into the mask word of every awake body at
// preparation and at the end of a step.
extern uint32_t bzgPhysCollisionMasks[3];

// Clears every table, the events and the masks.
void bz_Phys_ResetServices();

// The world's gravity and reference vector and the keep-awake answer through the tables.
void bz_Phys_WorldGravity(const BZDObject *body, bzV3 *out);
// Sets the world's gravity through the table (see setGravity above).
void bz_Phys_SetWorldGravity(float g);
void bz_Phys_WorldReference(const BZDObject *body, bzV3 *out);
int32_t bz_Phys_KeepAwake(const BZDObject *body);
// Runs the link handlers of the event for the body (nothing without a handler or an event).
void bz_Phys_CallLinkHandlers(BZDObject *body, void *event);
