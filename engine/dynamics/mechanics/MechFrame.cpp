#include "dynamics/mechanics/MechFrame.h"

#include "core/Clock.h"
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/controller/DynDependency.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/MechContacts.h"
#include "dynamics/mechanics/MechState.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/Springs.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "replay/ReplayUndoModes.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
constexpr int32_t kMostSteps = 5;

bool PlayingBack()
{
    return bz_Replay_GetLevel() > 1 && bz_Replay_IsPlayingBack();
}

int32_t PeriodOf(float seconds)
{
    return static_cast<int32_t>(seconds * 1000.0f + 0.0001f);
}

void Fire(int32_t first)
{
    bz_Dyn_RunHandlerLinks(bzgMech.events[first]);
    bz_Dyn_RunHandlerLinks(bzgMech.events[first + 1]);
}

bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

void Possess(bzLump *lump, void *)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body->mech.stepPossession)
        return;
    body->mech.stepPossession = bz_DynCtl_Possess(SlotOf(lump), BZ_MECH_STEP_MASK, 0);
    body->mech.possessionMask &= ~BZ_MECH_STEP_MASK;
}

// The release marks attributes 1-3 changed and their subscribers are told at once; the
// element's other changed attributes are not flushed again (its changed flags keep every
// attribute ever set, and those were told when they were read).
void Release(bzLump *lump, void *)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body->mech.stepPossession)
    {
        bz_DynCtl_Release(SlotOf(lump), body->mech.stepPossession, BZ_MECH_STEP_MASK);
        body->mech.stepPossession = nullptr;
        bz_DynCtl_FlushElement(SlotOf(lump), BZ_MECH_STEP_MASK, 0);
    }
    body->mech.lockState = 0;
}

void MoveTopLevel(bzLump *lump, float dt)
{
    // The physics' frame update of a free body: its start state saved, its forces applied, and,
    // unless the physics steps it (BZ_MECH_SIMULATED is the physics' never-sleep bit), moved.
    bz_Body_FrameUpdate(bz_Mech_Body(lump), dt);
}

void Stamp(bzLump *lump, void *)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (body->ring != body)
        body->mech.timeStamp = bzgMech.timeMs;
}

void MarkMatrixChanged(bzLump *lump, void *)
{
    bz_DynCtl_PropagateAttribute(SlotOf(lump), BZ_MECH_DYNAMICS_MATRIX);
}

// While connected, each step's states are kept under its time for the catching-up.
bool Connected()
{
    return bz_DynSync_NetworkState() == 3;
}

int32_t bz_Mech_StepCallback(int32_t, int32_t due)
{
    if (PlayingBack())
        return 1;
    if (Connected())
    {
        bz_DynSync_StoreStep(due);
        // Messages received until the next step are filed under this one.
        bz_DynSync_SetReceiveStep(due);
    }
    bz_Mech_Step(static_cast<uint32_t>(due));
    return 1;
}

// A correction received for an earlier time: back to the oldest of the last n steps whose
// states are kept, and those steps run again without contact reports; the cars' inputs are
// kept through it.
void CatchUp(int32_t steps, uint32_t now, uint32_t period)
{
    bz_DynSync_SaveVehicleInputs();
    int32_t k = steps - 1;
    while (k >= 0 && !bz_DynSync_RestoreStep(static_cast<int32_t>(now - k * period)))
        --k;
    for (int32_t j = k - 1; j >= 0; --j)
    {
        const bzPhysStepCallBack hook = bzgMech.contactHook;
        bzgMech.contactHook = bzPhysStepCallBack{};
        bz_Mech_Step(now - static_cast<uint32_t>(j) * period);
        bzgMech.contactHook = hook;
    }
    bz_DynSync_RestoreVehicleInputs();
}

void bz_Mech_BeginFrame(int32_t period, int32_t next)
{
    if (PlayingBack())
        return;
    Fire(BZ_MECH_EVENT_FRAME_START);
    if (Connected() && bzgMech.timeMs == static_cast<uint32_t>(next))
    {
        const int32_t steps = bz_DynSync_StepsToCatchUp(next + period);
        if (steps > 0)
            CatchUp(steps, bzgMech.timeMs, static_cast<uint32_t>(period));
    }
}

void bz_Mech_EndFrame(int32_t untilNext, int32_t noStep, int32_t overrun)
{
    if (PlayingBack())
        return;
    bzgMech.renderLag = static_cast<float>(untilNext) * 0.001f;
    if (overrun)
    {
        ++bzgMech.overruns;
        bz_Mech_SetTime(static_cast<uint32_t>(bz_GetTimeMs()));
    }
    bz_Mech_ForEachElement(MarkMatrixChanged, BZ_MECH_INTERPOLATE, nullptr);
    if (noStep)
        bz_Dyn_RunHandlerLinks(bzgMech.events[BZ_MECH_EVENT_NO_STEP]);
    Fire(BZ_MECH_EVENT_FRAME_END);
    // The senders do nothing unless the network session is connected.
    if (!noStep)
        bz_DynSync_SendStates();
    if (bz_DynSync_SendTimeSync())
        bz_DynSync_StampFrame();
    if (bzgMech.frameEndHook)
        bzgMech.frameEndHook();
    if (bz_Replay_IsRecording())
        bz_Replay_RecordEvent(bz_Mech_Session(), 0, &bzgMech.renderLag);
}

// "MECHANICS": the render lag of the frame, and every render matrix recomputed.
void ApplyMechanics(bzReplaySession *, const void *data, void *, uintptr_t, float)
{
    if (!data)
        return;
    std::memcpy(&bzgMech.renderLag, data, sizeof(float));
    bz_Mech_ForEachElement(MarkMatrixChanged, 0, nullptr);
}

// The clock's reset frees every slot, and another owner may have the slot since: only a slot
// that is still the mechanics' own is freed.
bool OwnSlot()
{
    return bzgMech.slot && bzgMech.slot->kind == 3 && bzgMech.slot->step == bz_Mech_StepCallback;
}

void FreeSlot()
{
    if (OwnSlot())
        bzgMech.slot->kind = 0;
    bzgMech.slot = nullptr;
}
} // namespace

bzDynStatus bz_Mech_StartScheduler()
{
    FreeSlot();
    bzgMech.period = PeriodOf(bzgMech.stepTime);
    bzgMech.slot = bz_TimerSlot_Set(kMostSteps, bzgMech.period, 3, bz_Mech_StepCallback,
                                    bz_Mech_BeginFrame, bz_Mech_EndFrame);
    if (!bzgMech.slot)
        return BZ_DYN_NO_MEMORY;
    bz_Mech_Session();
    return BZ_DYN_OK;
}

bzDynStatus MechFrame_Init()
{
    // What goes with a body that leaves the mechanics (the element code calls these).
    bzgMech.release.removeSprings = [](bzLump *lump) { bz_Spring_RemoveAllOfLump(lump); };
    bzgMech.release.forgetJointPartners = bz_Joint_ForgetPartner;
    bzgMech.release.forgetSync = bz_DynSync_Forget;
    bzgMech.release.leaveVolumes = bz_DynVolume_RemoveBody;
    bzgMech.setUpParentJoint = bz_Joint_SetPivots;
    bzgMech.hooks = bzMechHooks{};
    bzgMech.timeOrigin = 0.0f;
    bzgMech.contactHook.function = bz_Mech_CollectContacts;
    // The events are behaviour trigger classes: each pair's first an every-time gate, its
    // second a periodic one; the contact event the contact gate. They live with the mechanics,
    // which hangs links of its own on them, rather than with the behaviour tables
    // (dynamics/Behaviour.h says why).
    for (int32_t i = 0; i < BZ_MECH_EVENT_COUNT; ++i)
    {
        const int32_t gate = i == BZ_MECH_EVENT_CONTACT   ? 2
                             : i == BZ_MECH_EVENT_NO_STEP ? 0
                                                          : i & 1;
        bzgMech.events[i] = bz_Behaviour_MakeGate(gate);
        if (!bzgMech.events[i])
            return BZ_DYN_NO_MEMORY;
    }
    bzgMech.wakeAction = MechCreateWakeAction();
    if (!bzgMech.wakeAction)
        return BZ_DYN_NO_MEMORY;
    bzgPhysTimeStep = bzgMech.stepTime;
    return bz_Mech_StartScheduler();
}

void MechFrame_Shutdown()
{
    FreeSlot();
    for (auto &event : bzgMech.events)
    {
        if (event)
            bz_Dyn_DestroyHandlerTable(event);
        event = nullptr;
    }
    if (bzgMech.wakeAction)
        bz_Dyn_DestroyHandlerTable(bzgMech.wakeAction);
    bzgMech.wakeAction = nullptr;
    bz_DynCollision_FreeWorkBlock();
}

void bz_Mech_GetHooks(bzMechHooks *out)
{
    if (out)
        *out = bzgMech.hooks;
}

void bz_Mech_SetHooks(const bzMechHooks *hooks)
{
    bzgMech.hooks = hooks ? *hooks : bzMechHooks{};
}

bzDynLinkHandlers *bz_Mech_FrameEvent(int32_t which)
{
    return which >= 0 && which < BZ_MECH_EVENT_COUNT ? bzgMech.events[which] : nullptr;
}

int32_t bz_Mech_Frame()
{
    if (!bzgMech.up)
        return 0;
    // No floating-point control word is set here: on this platform float arithmetic runs in the
    // SSE unit, in single precision and rounding to nearest already, and the x87 control word
    // would govern none of the step's sums.
    MechContacts_Begin();
    const int32_t status = bz_PhysMem_Reserve();
    if (status != 0)
    {
        MechContacts_End();
        return status;
    }
    bzgMech.inFrame = 1;
    // A reset of the clock frees every timer slot: the mechanics takes a new one.
    if (!OwnSlot())
        bz_Mech_StartScheduler();
    // The slot runner keeps the engine clock's own name (bz_TimerSlot_Tick, its kind-3 form).
    if (OwnSlot())
        bz_TimerSlot_TickKind3(bzgMech.slot);
    bzgMech.inFrame = 0;
    bz_PhysMem_Release();
    MechContacts_End();
    return 0;
}

void bz_Mech_Step(uint32_t timeMs)
{
    bz_Mech_SetTime(timeMs);
    // The synchronised bodies take the states received for them since the last step.
    bz_DynSync_ApplyReceived();
    Fire(BZ_MECH_EVENT_STEP_START);
    bz_Mech_ForEachElement(Possess, 0, nullptr);
    bz_DynVolume_UpdateAll();
    const float dt = static_cast<float>(bzgMech.period) * 0.001f;
    for (bzMechWorld *w = bzgMech.worlds; w; w = w->next)
    {
        if (!w->enabled)
            continue;
        for (bzLump *e = w->firstElement; e;)
        {
            bzLump *next = bz_Mech_Body(e)->mech.nextElement;
            MoveTopLevel(e, dt);
            e = next;
        }
    }
    // The joints are the physics' to enforce; springs and dampers act here.
    bz_Spring_UpdateAll();
    if (bzgMech.hooks.prePhysics)
        bzgMech.hooks.prePhysics();
    Fire(BZ_MECH_EVENT_BEFORE_PHYSICS);
    for (bzMechWorld *w = bzgMech.worlds; w; w = w->next)
        if (w->enabled)
            bz_DynCollision_RunPhysicsStep(w, &bzgMech.contactHook);
    bz_Mech_ForEachElement(Release, 0, nullptr);
    Fire(BZ_MECH_EVENT_AFTER_PHYSICS);
    // Stamps are wanted while the session is up (bit 0 of its state).
    if (bz_DynSync_NetworkState() & 1)
        bz_Mech_ForEachElement(Stamp, BZ_MECH_STAMPED, nullptr);
    bz_Mech_ProcessContactPairs();
    ++bzgMech.stepsRun;
}

void bz_Mech_SetTime(uint32_t ms)
{
    const uint32_t p = bzgMech.period > 0 ? static_cast<uint32_t>(bzgMech.period) : 40u;
    const uint32_t t = (ms + p - 1) / p * p;
    bzgMech.timeMs = t;
    bzgMech.timeSeconds = static_cast<float>(t) * 0.001f;
    if (OwnSlot())
        bzgMech.slot->next = static_cast<int32_t>(t);
}

uint32_t bz_Mech_GetTimeMs()
{
    return bzgMech.timeMs;
}

float bz_Mech_GetTimeSeconds()
{
    return bzgMech.timeSeconds;
}

void bz_Mech_SetTimeOrigin(float seconds)
{
    bzgMech.timeOrigin = seconds;
}

float bz_Mech_GetTimeOrigin()
{
    return bzgMech.timeOrigin;
}

float bz_Mech_GetRenderLag()
{
    return bzgMech.renderLag;
}

int32_t bz_Mech_GetStepPeriod()
{
    return bzgMech.period;
}

float bz_Mech_GetStepTime()
{
    return bzgMech.stepTime;
}

bzDynStatus bz_Mech_SetStepTime(float seconds)
{
    if (!(seconds > 0.0f) || PeriodOf(seconds) <= 0)
        return BZ_DYN_BAD_ATTRIBUTE;
    FreeSlot();
    bzgMech.stepTime = seconds;
    bzgPhysTimeStep = seconds;
    return bzgMech.up ? bz_Mech_StartScheduler() : BZ_DYN_OK;
}

void bz_Mech_SetFrameEndHook(void (*hook)())
{
    bzgMech.frameEndHook = hook;
}

// The session is looked up each time: a replay shut down and started again frees and forgets
// its sessions, and one "MECHANICS" session is ever registered at a time.
// A new step time (or a reset clock's new timer slot) finds the session registered before
// instead of registering another: the frame records through one session, and every
// registration holds one of the replay's 256 session entries until the replay shuts down, so
// a game that changed its step time often would fill the table and no later session could be
// registered.
bzReplaySession *bz_Mech_Session()
{
    bzReplaySession *s = bz_Replay_FindSession("MECHANICS", ApplyMechanics);
    if (!s)
        s = bz_Replay_CreateSession("MECHANICS", 4, nullptr, nullptr, ApplyMechanics,
                                    BZ_REPLAY_NO_KEY, BZ_REPLAY_UNDO_APPLY_EARLIER_OR_OWN, nullptr);
    return s;
}

uint32_t bz_Mech_StepsRun()
{
    return bzgMech.stepsRun;
}

uint32_t bz_Mech_Overruns()
{
    return bzgMech.overruns;
}
