// The mechanics' one state record and the calls its parts (Mechanics.cpp, MechFrame.cpp,
// MechContacts.cpp, CollisionParams.cpp) make of each other. Not for use outside the dynamics
// area.
#pragma once

#include "dynamics/controller/DynLink.h"
#include "dynamics/mechanics/MechEvents.h"
#include "physics/Physics.h"

#include <cstdint>

struct bzLump;
struct bzMechWorld;
struct bzTimerSlot;

// What goes with a body that leaves the mechanics, owned here and filled by the frame when it
// starts (MechFrame_Init), so that the element code reaches the springs, joints, volumes and
// the synchronisation above it only through these entries. An empty entry is passed over.
struct bzMechReleaseHooks
{
    // Run first when an element is destroyed, in this order: its springs removed, its joint
    // partners forgotten, its synchronisation forgotten.
    void (*removeSprings)(bzLump *lump);
    void (*forgetJointPartners)(bzLump *lump);
    void (*forgetSync)(bzLump *lump);
    // The body taken out of every volume, when its contacts are released and when it is freed.
    void (*leaveVolumes)(bzLump *lump);
};

struct bzMechState
{
    int32_t up;
    bzDynElementClass *cls;
    bzDynDependency *renderCalculator;
    bzMechWorld *worlds; // newest first
    bzMechWorld *defaultWorld;
    float packRange;
    int32_t addToRunningStep;
    // The frame.
    float stepTime; // seconds
    int32_t period; // ms
    uint32_t timeMs;
    float timeSeconds;
    float timeOrigin; // seconds the event clock counts its steps from (0 unless moved)
    float renderLag;
    bzTimerSlot *slot;
    int32_t inFrame; // bz_Mech_Frame under way
    bzMechHooks hooks;
    bzPhysStepCallBack contactHook;
    bzDynLinkHandlers *events[BZ_MECH_EVENT_COUNT];
    bzDynLinkHandlers *wakeAction;
    // The step's counters, for tests and the report.
    uint32_t stepsRun;
    uint32_t overruns;
    void (*frameEndHook)(); // after the frame-end events (the object pools' sweep)
    bzMechReleaseHooks release;
    // Sets up a child's own joint to its parent with the two pivots (the joint code's
    // bz_Joint_SetPivots), filled by the frame when it starts like the release hooks; passed over
    // when empty.
    bzDynStatus (*setUpParentJoint)(bzLump *child, bzLump *parent, const bzV3 *pivotChild,
                                    const bzV3 *pivotParent);
};
extern bzMechState bzgMech;

// The element links: the body's lump at the head of the list.
void MechLinkElement(bzLump **head, bzLump *lump);
void MechUnlinkElement(bzLump *lump);
// Visits the element and its whole subtree, pre-order.
void MechForSubtree(bzLump *lump, void (*fn)(bzLump *lump, void *user), void *user);
// The collision defaults of a new world; the registration of a body with its world's tables.
void MechCollisionWorldDefaults(bzMechWorld *world);
void MechCollisionRegister(bzLump *lump);
void MechCollisionUnregister(bzLump *lump);
// An element taken off its parent gives back a cache it took from its root, keeping the wish
// for its next parent; the bodies below it that use their root's cache take its cache.
void MechCollisionLeaveParent(bzLump *lump);
// The set of bodies the mechanics made (MechRegistry.cpp): false when the table cannot grow.
bool MechRegistry_Add(const BZDObject *body);
void MechRegistry_Remove(const BZDObject *body);
void MechRegistry_Clear();
// The action table of deferred wakes.
bzDynLinkHandlers *MechCreateWakeAction();
// Frame life (MechFrame.cpp), called by bz_Mech_Init and bz_Mech_Shutdown.
bzDynStatus MechFrame_Init();
void MechFrame_Shutdown();
// The contact pairs' step reset and processing (MechContacts.cpp).
void MechContacts_Begin();
void MechContacts_End();
