#include "dynamics/Behaviour.h"

#include "dynamics/Mechanics.h"
#include "dynamics/TimeRange.h"
#include "scene/Lump.h"

namespace
{
// Further behind than this many periods a periodic gate starts its rhythm again.
constexpr float kMostPeriodsBehind = 5.0f;

bool IsMechanicsBody(bzDynSlot *object)
{
    const auto *element = object ? static_cast<const bzDynElement *>(*object) : nullptr;
    const bzDynElementClass *mech = bz_Mech_Class();
    return element && element->cls && mech && element->cls->kind == mech->kind;
}
} // namespace

int32_t bz_Behaviour_EveryTimeGate(bzDynSlot *object, uint32_t userWord)
{
    if (userWord)
        return 1;
    if (!IsMechanicsBody(object))
        return 1;
    // A lump holds its owner slot as its first field.
    const auto *lump = reinterpret_cast<const bzLump *>(object);
    return (lump->flags & BZ_BEHAVIOUR_RUN_FLAGS) ? 1 : 0;
}

int32_t bz_Behaviour_PeriodicGate(bzDynSlot *object, bzBehaviourPeriodic *gate, float now)
{
    if (!gate)
        return 0;
    if (!(gate->period > 0.0f))
        return bz_Behaviour_EveryTimeGate(object, gate->force);
    if (gate->last == 0.0f)
    {
        gate->last = now + gate->period;
        return bz_Behaviour_EveryTimeGate(object, gate->force);
    }
    const float elapsed = now - gate->last;
    if (elapsed < gate->period)
        return 0;
    if (elapsed / gate->period <= kMostPeriodsBehind)
        gate->last += gate->period;
    else
        gate->last = now; // far behind: fire once and keep time from here
    return bz_Behaviour_EveryTimeGate(object, gate->force);
}

int32_t bz_Behaviour_EveryTimeTrigger(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *,
                                      void *data)
{
    // The word lives in the link's own field, whose address the handler gets.
    return bz_Behaviour_EveryTimeGate(object, data ? *static_cast<const uint32_t *>(data) : 0);
}

int32_t bz_Behaviour_PeriodicTrigger(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *,
                                     void *data)
{
    return bz_Behaviour_PeriodicGate(object, static_cast<bzBehaviourPeriodic *>(data),
                                     bz_Dyn_Now());
}
