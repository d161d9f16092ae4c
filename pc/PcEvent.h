// Events of the PC for threads that wait on several things at once: an event is set by any
// thread and stays set until a wait takes it (auto-reset), so a signal given while nobody waits
// is kept, never lost. All events share one lock, held only for a few instructions.
#pragma once

#include <cstdint>

struct PDEvent;

// The longest event name kept, in characters; a longer name is cut there.
constexpr int32_t PD_EVENT_NAME_LENGTH = 63;

// A new event, not set, with a copy of its name (null: no name) for the debug output and for
// those who look at the events; null without memory.
PDEvent *PDEvent_Create(const char *name);
// The event's name ("" without one or for a null event).
const char *PDEvent_GetName(const PDEvent *event);
void PDEvent_Destroy(PDEvent *event);
void PDEvent_Set(PDEvent *event);
void PDEvent_Reset(PDEvent *event);
// Waits until one of the events is set, takes it (clears it) and returns its index; the lowest
// index wins when several are set. A timeout in milliseconds (negative: none) gives -1.
int32_t PDEvent_WaitAny(PDEvent *const *events, int32_t count, int32_t timeoutMs);
// Waits for one event: 1 taken, 0 timed out.
int32_t PDEvent_Wait(PDEvent *event, int32_t timeoutMs);
