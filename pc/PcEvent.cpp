// Events on one shared lock and condition: few events exist (the streaming thread's), and a
// set or a wait holds the lock only to read and write the flags.
#include "pc/PcEvent.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>

struct PDEvent
{
    bool set;
    char name[PD_EVENT_NAME_LENGTH + 1];
};

namespace
{
struct EventState
{
    std::mutex lock;
    std::condition_variable changed;
};
EventState gEvents;

// The index of the first set event, taken, or -1.
int32_t TakeFirst(PDEvent *const *events, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (events[i] && events[i]->set)
        {
            events[i]->set = false;
            return i;
        }
    }
    return -1;
}
} // namespace

PDEvent *PDEvent_Create(const char *name)
{
    auto *event = new (std::nothrow) PDEvent{};
    if (event && name)
        std::snprintf(event->name, sizeof event->name, "%s", name);
    return event;
}

const char *PDEvent_GetName(const PDEvent *event)
{
    return event ? event->name : "";
}

void PDEvent_Destroy(PDEvent *event)
{
    delete event;
}

void PDEvent_Set(PDEvent *event)
{
    if (!event)
        return;
    {
        std::lock_guard<std::mutex> guard(gEvents.lock);
        event->set = true;
    }
    gEvents.changed.notify_all();
}

void PDEvent_Reset(PDEvent *event)
{
    if (!event)
        return;
    std::lock_guard<std::mutex> guard(gEvents.lock);
    event->set = false;
}

int32_t PDEvent_WaitAny(PDEvent *const *events, int32_t count, int32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(gEvents.lock);
    int32_t taken = -1;
    auto ready = [&] { return (taken = TakeFirst(events, count)) >= 0; };
    if (timeoutMs < 0)
        gEvents.changed.wait(guard, ready);
    else
        gEvents.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    return taken;
}

int32_t PDEvent_Wait(PDEvent *event, int32_t timeoutMs)
{
    return PDEvent_WaitAny(&event, 1, timeoutMs) == 0 ? 1 : 0;
}
