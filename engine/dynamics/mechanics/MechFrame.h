// The mechanics frame: the game calls bz_Mech_Frame once per rendered frame, and the mechanics
// runs zero to five fixed steps (40 ms by default) through a timer slot of the engine clock
// (kind 3, ticked only here). Each step possesses attributes 1-3 of every element, moves the
// stepped bodies that are not simulated, calls the pre-physics hook, runs the physics step over
// each enabled world's root bodies with the contact collector (dynamics/MechContacts.h),
// releases the possessions (publishing what the step changed), and fires the frame events.
// After the steps the render lag (time to the next step) is kept for the render matrix and
// recorded as a "MECHANICS" event, which playback applies. No step runs during playback.
//
// Frame events are handler tables of dynamics links (DynLink.h): a link whose trigger is one
// runs when the event fires. Five moments fire a pair (the first's links before the second's).
#pragma once

#include "dynamics/controller/DynController.h"
#include "dynamics/mechanics/MechEvents.h"
#include "physics/Physics.h"
#include <cstdint>

struct bzDynLinkHandlers;
struct bzReplaySession;
struct bzMechContactPair;

// The event numbers (BZ_MECH_EVENT_...) and the hook record bzMechHooks: MechEvents.h.
void bz_Mech_GetHooks(bzMechHooks *out);
void bz_Mech_SetHooks(const bzMechHooks *hooks);

// The frame event's handler table (null outside 0 to BZ_MECH_EVENT_COUNT - 1 or when down).
bzDynLinkHandlers *bz_Mech_FrameEvent(int32_t which);

// A function run at the end of every frame, whether a step ran in it or not, after the
// frame-end events (the object pools' sweep); null for none.
void bz_Mech_SetFrameEndHook(void (*hook)());
// Runs the due steps; see the top. 0, or the physics' error when its work stacks cannot be had.
int32_t bz_Mech_Frame();
// One mechanics step for the time in ms (the step callback's own; tests call it directly).
void bz_Mech_Step(uint32_t timeMs);

// The clock: the time (rounded up to a whole period, also the timer's next step), the step
// period in ms, the step time in seconds (refused with 29 when not positive; keeps the one
// "MECHANICS" session), the render lag in seconds.
void bz_Mech_SetTime(uint32_t ms);
uint32_t bz_Mech_GetTimeMs();
float bz_Mech_GetTimeSeconds();
float bz_Mech_GetRenderLag();
int32_t bz_Mech_GetStepPeriod();
float bz_Mech_GetStepTime();
bzDynStatus bz_Mech_SetStepTime(float seconds);
// Starts the step scheduler: frees the mechanics' timer slot if it holds one, takes the first
// free slot with the period of the step time (at most five steps a frame) and makes sure the
// "MECHANICS" session is registered (bz_Mech_Session). The mechanics' start and a new step time
// call it. 0, or 152 when no timer slot is free.
bzDynStatus bz_Mech_StartScheduler();
// The "MECHANICS" session, registered on the first call and the same session after.
bzReplaySession *bz_Mech_Session();
// The time origin, seconds: the moment of dynamics time a count of steps is measured from
// (0 when the mechanics comes up; a session's time adjustment may move it).
void bz_Mech_SetTimeOrigin(float seconds);
float bz_Mech_GetTimeOrigin();
// Steps run and overruns reported since the mechanics came up.
uint32_t bz_Mech_StepsRun();
uint32_t bz_Mech_Overruns();
