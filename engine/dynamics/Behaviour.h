// Behaviour bindings: dynamics links whose trigger class picks the moment of the engine or
// mechanics frame at which the binding runs and may hold it back. These are the trigger gates:
// - every time: a non-zero user word lets the action run; with 0, a body of the mechanics
//   class runs only while its lump carries flag 0x4000 or 0x8000, any other object always;
// - periodic: fires at its first run, then every period of the absolute time; a gate behind
//   fires once a run until it has caught up (up to five periods), and one further behind fires
//   once and takes up its rhythm from that run; period 0 is the every-time gate.
#pragma once

#include "dynamics/DynLink.h"

#include <cstdint>

// The periodic gate's data.
struct bzBehaviourPeriodic
{
    uint32_t force; // the every-time gate's user word
    float period;   // seconds
    float last;     // the last firing's time, 0 before the first run
};

// Lump flags that let a body's every-time gate run with a zero user word.
enum : uint32_t
{
    BZ_BEHAVIOUR_RUN_FLAGS = 0x4000 | 0x8000,
};

// 1 when the action may run, 0 to hold it back.
int32_t bz_Behaviour_EveryTimeGate(bzDynSlot *object, uint32_t userWord);
// The same at a given time in seconds (bz_Dyn_Now for the link handler).
int32_t bz_Behaviour_PeriodicGate(bzDynSlot *object, bzBehaviourPeriodic *gate, float now);

// The two gates as link trigger handlers: the every-time gate's data is the user word kept in
// the link (its address is handed over), the periodic gate's a bzBehaviourPeriodic.
int32_t bz_Behaviour_EveryTimeTrigger(bzDynSlot *object, bzDynLinkHandlers *action,
                                      bzDynLinkHandlers *trigger, void *data);
int32_t bz_Behaviour_PeriodicTrigger(bzDynSlot *object, bzDynLinkHandlers *action,
                                     bzDynLinkHandlers *trigger, void *data);
