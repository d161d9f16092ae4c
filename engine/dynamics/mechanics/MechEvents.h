// The mechanics frame's event numbers and its three hooks, apart from the frame itself
// (MechFrame.h) so that the mechanics' state record (MechState.h) can hold the event tables
// and the hooks without reaching the frame. The events and the hooks are described in
// MechFrame.h, which includes this header.
#pragma once

#include <cstdint>

struct bzPhysRow;
struct bzMechContactPair;

enum
{
    BZ_MECH_EVENT_FRAME_START, // pairs: the first and the second table
    BZ_MECH_EVENT_FRAME_START_2,
    BZ_MECH_EVENT_STEP_START,
    BZ_MECH_EVENT_STEP_START_2,
    BZ_MECH_EVENT_BEFORE_PHYSICS,
    BZ_MECH_EVENT_BEFORE_PHYSICS_2,
    BZ_MECH_EVENT_AFTER_PHYSICS, // also holds the deferred wakes
    BZ_MECH_EVENT_AFTER_PHYSICS_2,
    BZ_MECH_EVENT_FRAME_END,
    BZ_MECH_EVENT_FRAME_END_2,
    BZ_MECH_EVENT_NO_STEP,
    BZ_MECH_EVENT_CONTACT,
    BZ_MECH_EVENT_COUNT,
};

// The three hooks: the contact filter (its result is the collector's), the contact report
// (pair count, pairs) and the pre-physics hook.
struct bzMechHooks
{
    int32_t (*contactFilter)(bzPhysRow *rows, int32_t count);
    void (*contactReport)(int32_t count, bzMechContactPair *pairs);
    void (*prePhysics)();
};
